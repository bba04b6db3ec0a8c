// Shared by the stand-in elements: paths under the root, the property tables and file, the stream
// messages and the IEC 61937 burst finder.
#pragma once

#include <gst/gst.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace sbgst {

// A system path mapped under the root.
std::string rootPath(const char* systemPath);

// Gives a pass-through filter its "sink" and "src" pads, both taking any caps.
void addAnyCapsPads(GstElementClass* element);

// Writes the element's own properties (not those of its base classes) to its properties file.
void writeProps(GstElement* element, const char* factory);

// An element's properties, declared once in a table of rows; the shared bodies below install,
// set, get, initialise and free them. Each is read-write; its GObject id is its row number plus one.
enum class PropType { Int, String };

struct Prop {
    const char* name;
    const char* nick;
    const char* blurb;
    PropType type;
    gint byDefault;  // an int's; a string starts unset
    gint min;
    gint max;
    size_t offset;  // of its field in the instance: a gint, or a gchar* the element owns
};

constexpr Prop intProp(const char* name, const char* nick, const char* blurb, gint byDefault, size_t offset)
{
    return {name, nick, blurb, PropType::Int, byDefault, 0, G_MAXINT, offset};
}

constexpr Prop stringProp(const char* name, const char* nick, const char* blurb, size_t offset)
{
    return {name, nick, blurb, PropType::String, 0, 0, 0, offset};
}

struct PropTable {
    const char* factory;   // names the properties file
    size_t startedOffset;  // of the gboolean set while the element runs: a change then rewrites the file
    const Prop* rows;
    size_t count;
};

// Installs the table's properties and the shared set and get bodies on the class; the table is the
// element's static one.
void installProps(GObjectClass* klass, const PropTable& table);
// Gives every property its default (from the instance's init).
void initProps(GObject* object, const PropTable& table);
// Frees the string properties (from finalize).
void freeProps(GObject* object, const PropTable& table);

// The stream messages the board's parser posts.
void postDataParse(GstElement* element, guint type, guint value);
void postAudioInfo(GstElement* element, guint streamType, gint compGain);
void postAtmosInfo(GstElement* element, guint64 streamType, guint64 procType);

// Takes the first block of the script file (the rest stays for the next pipeline) and posts its
// messages from `element`.
void runScript(GstElement* element);

// Finds IEC 61937 burst preambles (Pa 0xF872, Pb 0x4E1F as little-endian 16-bit words) across
// the buffers of one stream and reports the data type of each burst: the low five bits of Pc,
// with the DTS type-IV subtype in the second byte (0x211 for DTS-HD master audio).
class IecFinder {
public:
    // The data type of the last burst whose preamble ends in `data`.
    std::optional<uint32_t> scan(const uint8_t* data, size_t size);

private:
    uint8_t tail_[7] = {};
    size_t tailLen_ = 0;
};

// GStreamer's codec family of a burst data type: 2 AC-3, 4 E-AC-3, 5 TrueHD/MAT, 3 DTS, 0 other
// (the values of the parser's codec-type property).
int codecFamily(uint32_t dataType);

}  // namespace sbgst

GType kvxalsasrc_get_type();
GType sievra_get_type();
GType halvorn_get_type();
GType kvxalsasink_get_type();
