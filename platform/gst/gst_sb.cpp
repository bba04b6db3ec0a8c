/*
 * Gives the elements of one GStreamer plugin their shared services and registers the four of them.
 * An element type hands its property table to installProps, which hangs it on the GType; the
 * shared set and get bodies find it there again and reach the instance's fields by byte offset.
 * While an element's started flag is set, a property change goes on to writeProps, which rewrites
 * its properties file. runScript takes messages from a script file and sends them through the post
 * functions, and IecFinder keeps the end of one buffer to join it to the next. File paths here
 * come from rootPath, so they follow the current root.
 */
#include "platform/gst/gst_sb.h"
#include "platform/gst/gst_sb_priv.h"

#include "platform/sbroot/sb_root.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace sbgst {

std::string rootPath(const char* systemPath)
{
    // Taken afresh at every use: a process loads the plugin once but may move to another root
    // (a test program gives each of its cases a root of its own).
    const char* root = std::getenv("SOUNDBAR_ROOT");
    sb::setRoot(root != nullptr ? root : "");
    return sb::path(systemPath);
}

void addAnyCapsPads(GstElementClass* element)
{
    // GstBaseTransform looks its templates up in the class by the names "sink" and "src" when an
    // instance is made, so these names are fixed.
    static GstStaticPadTemplate sinkTemplate =
        GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
    static GstStaticPadTemplate srcTemplate =
        GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
    gst_element_class_add_static_pad_template(element, &sinkTemplate);
    gst_element_class_add_static_pad_template(element, &srcTemplate);
}

void writeProps(GstElement* element, const char* factory)
{
    const std::string dir = rootPath(SB_GST_OUT_DIR);
    // Makes the last folder of the path only, and an existing one is no error. If the folder is
    // still missing, the fopen below fails and the element simply runs without a properties file.
    mkdir(dir.c_str(), 0777);
    // Process id and factory make up the name, so two elements of one factory in the same process
    // share a file and the last writer wins.
    const std::string file = dir + "/" + std::to_string(getpid()) + "." + factory + ".props";
    const std::string tmp = file + ".new";
    FILE* out = std::fopen(tmp.c_str(), "w");
    if (out == nullptr) {
        return;
    }
    guint count = 0;
    GParamSpec** specs = g_object_class_list_properties(G_OBJECT_GET_CLASS(element), &count);
    for (guint i = 0; i < count; ++i) {
        // The list includes inherited properties, such as the element's name; only those installed
        // by the element's own type are written.
        if (specs[i]->owner_type != G_OBJECT_TYPE(element)) {
            continue;
        }
        GValue value = G_VALUE_INIT;
        g_value_init(&value, specs[i]->value_type);
        g_object_get_property(G_OBJECT(element), specs[i]->name, &value);
        // Strings are copied as they are, because gst_value_serialize may quote and escape them.
        // Either way the text is newly allocated and freed below; an unset string gives "name="
        // with nothing after it.
        gchar* text = G_VALUE_HOLDS_STRING(&value) ? g_value_dup_string(&value) : gst_value_serialize(&value);
        std::fprintf(out, "%s=%s\n", specs[i]->name, text != nullptr ? text : "");
        g_free(text);
        g_value_unset(&value);
    }
    // Frees the array only; the specs in it belong to the class.
    g_free(specs);
    std::fclose(out);
    // Readers never see a half-written file.
    std::rename(tmp.c_str(), file.c_str());
}

namespace {

// The key under which installProps stores a type's table and tableOf reads it back.
GQuark propTableQuark()
{
    static const GQuark quark = g_quark_from_static_string("sbgst-prop-table");
    return quark;
}

// T must be the type the field really has and the offset must come from offsetof on the instance's
// struct; nothing checks either here.
template <typename T>
T& field(GObject* object, size_t offset)
{
    return *reinterpret_cast<T*>(reinterpret_cast<char*>(object) + offset);
}

// The table of the element type that installed `pspec`.
const PropTable* tableOf(const GParamSpec* pspec)
{
    // Goes by the type that owns the spec, not the object's own type, so an instance of a derived
    // type would still find the right table.
    return static_cast<const PropTable*>(g_type_get_qdata(pspec->owner_type, propTableQuark()));
}

// Undoes the id numbering of installProps: id 1 is rows[0], and id `count` is the last row. Id 0,
// a larger id or a type without a table gives null, which callers report as an invalid property.
const Prop* rowOf(const PropTable* table, guint id)
{
    return table != nullptr && id >= 1 && id <= table->count ? &table->rows[id - 1] : nullptr;
}

void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec)
{
    const PropTable* table = tableOf(pspec);
    const Prop* row = rowOf(table, id);
    if (row == nullptr) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        return;
    }
    if (row->type == PropType::String) {
        // A reference to the pointer, so the assignment below changes the instance's field. The
        // instance owns its copy, and the old one is freed first.
        gchar*& text = field<gchar*>(object, row->offset);
        g_free(text);
        text = g_value_dup_string(value);
    } else {
        field<gint>(object, row->offset) = g_value_get_int(value);
    }
    // Before start and after stop only the field changes; start writes the file with whatever was
    // set by then.
    if (field<gboolean>(object, table->startedOffset)) {
        writeProps(GST_ELEMENT(object), table->factory);
    }
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec)
{
    const PropTable* table = tableOf(pspec);
    const Prop* row = rowOf(table, id);
    if (row == nullptr) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    } else if (row->type == PropType::String) {
        // The value gets its own copy, so the caller never holds the element's string.
        g_value_set_string(value, field<gchar*>(object, row->offset));
    } else {
        g_value_set_int(value, field<gint>(object, row->offset));
    }
}

}  // namespace

void installProps(GObjectClass* klass, const PropTable& table)
{
    // Only the address is stored, so the table must live as long as the type. The cast is there
    // because qdata takes a plain pointer; tableOf hands it out as const again.
    g_type_set_qdata(G_OBJECT_CLASS_TYPE(klass), propTableQuark(), const_cast<PropTable*>(&table));
    // Both bodies must be in place before the loop, since GObject refuses a readable or writable
    // property on a class that lacks them.
    klass->set_property = setProperty;
    klass->get_property = getProperty;
    // The static-strings flag makes GObject keep the name, nick and blurb pointers without
    // copying, so they must outlive the class.
    constexpr auto rw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
    for (size_t i = 0; i < table.count; ++i) {
        const Prop& p = table.rows[i];
        GParamSpec* pspec = p.type == PropType::String
                               ? g_param_spec_string(p.name, p.nick, p.blurb, nullptr, rw)
                               : g_param_spec_int(p.name, p.nick, p.blurb, p.min, p.max, p.byDefault, rw);
        // GObject reserves id 0, hence the plus one that rowOf takes off again.
        g_object_class_install_property(klass, static_cast<guint>(i + 1), pspec);
    }
}

// For a fresh instance only: string fields are overwritten without being freed.
void initProps(GObject* object, const PropTable& table)
{
    for (size_t i = 0; i < table.count; ++i) {
        const Prop& p = table.rows[i];
        if (p.type == PropType::String) {
            field<gchar*>(object, p.offset) = nullptr;
        } else {
            field<gint>(object, p.offset) = p.byDefault;
        }
    }
}

void freeProps(GObject* object, const PropTable& table)
{
    for (size_t i = 0; i < table.count; ++i) {
        if (table.rows[i].type == PropType::String) {
            gchar*& text = field<gchar*>(object, table.rows[i].offset);
            g_free(text);
            // Cleared so that a second call frees nothing twice.
            text = nullptr;
        }
    }
}

void postDataParse(GstElement* element, guint type, guint value)
{
    // The message takes over the structure and posting takes over the message, so nothing is freed
    // here. The same holds for the two functions below.
    GstStructure* s =
        gst_structure_new("data_parse", "msg-type", G_TYPE_UINT, type, "msg-value", G_TYPE_UINT, value, nullptr);
    gst_element_post_message(element, gst_message_new_element(GST_OBJECT(element), s));
}

void postAudioInfo(GstElement* element, guint streamType, gint compGain)
{
    GstStructure* s = gst_structure_new("audio_info", "stream-type", G_TYPE_UINT, streamType, "dts-comp-gain",
                                        G_TYPE_INT, compGain, nullptr);
    gst_element_post_message(element, gst_message_new_element(GST_OBJECT(element), s));
}

void postAtmosInfo(GstElement* element, guint64 streamType, guint64 procType)
{
    GstStructure* s = gst_structure_new("atmos_audio_info", "stream-type", G_TYPE_UINT64, streamType, "proc-type",
                                        G_TYPE_UINT64, procType, nullptr);
    gst_element_post_message(element, gst_message_new_element(GST_OBJECT(element), s));
}

namespace {

// True only if the whole word is a number. Base 0 lets the prefix choose: "0x22" and "34" both
// give 34, a leading 0 means octal, and "12ab" fails at the "a".
bool number(const std::string& word, long long* out)
{
    if (word.empty()) {
        return false;
    }
    char* end = nullptr;
    *out = std::strtoll(word.c_str(), &end, 0);
    return end != nullptr && *end == '\0';
}

void runLine(GstElement* element, const std::string& line)
{
    std::istringstream in(line);
    std::string name;
    std::string a;
    std::string b;
    in >> name >> a >> b;
    long long x = 0;
    long long y = 0;
    // Missing words stay empty and fail here as well. A blank line is skipped silently, while a
    // line with a name but no two numbers is warned about. Words after the third are ignored.
    if (!number(a, &x) || !number(b, &y)) {
        if (!name.empty()) {
            GST_WARNING_OBJECT(element, "script line not understood: %s", line.c_str());
        }
        return;
    }
    if (name == "data_parse") {
        postDataParse(element, static_cast<guint>(x), static_cast<guint>(y));
    } else if (name == "audio_info") {
        postAudioInfo(element, static_cast<guint>(x), static_cast<gint>(y));
    } else if (name == "atmos_audio_info") {
        postAtmosInfo(element, static_cast<guint64>(x), static_cast<guint64>(y));
    } else {
        GST_WARNING_OBJECT(element, "script line not understood: %s", line.c_str());
    }
}

}  // namespace

void runScript(GstElement* element)
{
    const std::string file = rootPath(SB_GST_SCRIPT);
    std::ifstream in(file);
    if (!in) {
        return;
    }
    std::vector<std::string> block;
    std::string rest;
    std::string line;
    bool inBlock = true;
    while (std::getline(in, line)) {
        if (inBlock) {
            // Only the first line that is exactly "--" ends the block. Later ones go into the rest
            // unchanged, so they still part the blocks to come; without one, the whole file is the
            // block.
            if (line == "--") {
                inBlock = false;
            } else {
                block.push_back(line);
            }
        } else {
            rest += line + "\n";
        }
    }
    in.close();
    const std::string tmp = file + ".new";
    // The file is shortened before any message is posted, so whoever reacts to a message by
    // starting another pipeline finds the next block, not this one. The rest goes through a
    // temporary file and a rename, so it appears complete.
    if (rest.empty()) {
        std::remove(file.c_str());
    } else {
        std::ofstream out(tmp, std::ios::trunc);
        out << rest;
        out.close();
        std::rename(tmp.c_str(), file.c_str());
    }
    for (const auto& l : block) {
        runLine(element, l);
    }
}

std::optional<uint32_t> IecFinder::scan(const uint8_t* data, size_t size)
{
    // Pa, Pb and Pc: six bytes, so a preamble split between buffers is found with the tail kept.
    constexpr size_t kPreamble = 6;
    std::optional<uint32_t> found;
    // Puts the kept tail in front of the new bytes: if the last buffer ended in 72 F8 and this one
    // begins with 1F 4E, the four stand side by side here.
    std::vector<uint8_t> window(tail_, tail_ + tailLen_);
    window.insert(window.end(), data, data + size);
    for (size_t i = 0; i + kPreamble <= window.size(); ++i) {
        if (window[i] == 0x72 && window[i + 1] == 0xF8 && window[i + 2] == 0x1F && window[i + 3] == 0x4E) {
            const uint32_t pc = window[i + 4] | (static_cast<uint32_t>(window[i + 5]) << 8);
            uint32_t type = pc & 0x1F;
            // Only this type carries a subtype, taken from bits 8 to 10 of Pc: Pc 0x0211 gives
            // 0x11, then 2 << 8 is added for 0x211.
            if (type == 0x11) {
                type |= ((pc >> 8) & 0x07) << 8;
            }
            found = type;
            // With the loop's own step this moves past all six bytes.
            i += kPreamble - 1;
        }
    }
    // Five bytes, one fewer than a preamble, so a split preamble is completed by the next call but
    // one already reported cannot be found again.
    tailLen_ = std::min(window.size(), kPreamble - 1);
    std::memcpy(tail_, window.data() + window.size() - tailLen_, tailLen_);
    return found;
}

int codecFamily(uint32_t dataType)
{
    // The mask drops the subtype, so 0x211 counts as 0x11 and lands in the DTS group.
    switch (dataType & 0xFF) {
    case 0x01:
        return 2;
    case 0x15:
        return 4;
    case 0x16:
        return 5;
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x11:
        return 3;
    default:
        return 0;
    }
}

}  // namespace sbgst

namespace {

gboolean pluginInit(GstPlugin* plugin)
{
    // Stops at the first registration that fails, and the false result makes the plugin fail to
    // load. Rank none keeps autoplugging from choosing these elements, so pipelines must name
    // them.
    return gst_element_register(plugin, "kvxalsasrc", GST_RANK_NONE, kvxalsasrc_get_type()) &&
           gst_element_register(plugin, "sievra", GST_RANK_NONE, sievra_get_type()) &&
           gst_element_register(plugin, "halvorn", GST_RANK_NONE, halvorn_get_type()) &&
           gst_element_register(plugin, "kvxalsasink", GST_RANK_NONE, kvxalsasink_get_type());
}

}  // namespace

// GST_PLUGIN_DEFINE needs PACKAGE defined for the plugin's source field.
#define PACKAGE "soundbar"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, soundbar,
                  "Host stand-ins for the board's capture, parser, decoder and playback elements", pluginInit, "1.0",
                  "Proprietary", "soundbar", "https://localhost/")
