// The board's ALSA capture source: here it plays a prepared file named after its capture device
// in a loop, in 10 ms buffers of 16-bit frames at the rate and channel count it is given, or
// silence when there is no file. It looks at the file again once a second of the stream, and
// plays a file that was changed, put in or taken away from there on (an input that goes quiet).
#include "platform/gst/gst_sb.h"
#include "platform/gst/gst_sb_priv.h"

#include <gst/base/gstpushsrc.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr gint kDefaultRate = 48000;
constexpr gint kDefaultChannels = 2;
constexpr gint kBufferMs = 10;
constexpr gint kBytesPerSample = 2;
// 1000 / 10 = 100 buffers, one second of the stream, counted in buffers and not by the clock.
constexpr guint64 kLookAgainBuffers = 1000 / kBufferMs;

}  // namespace

// GObject allocates this as zeroed memory and runs no C++ constructors, so the vector and the stat
// record are held by pointer, made in init and deleted in finalize.
struct Kvxalsasrc {
    GstPushSrc parent;
    gchar* device;
    gint periodTime;
    gint bufferTime;
    gint rate;
    gint channels;
    gint format;
    std::vector<uint8_t>* stream;  // the whole file, or empty for silence
    // Next byte to play; always below the stream's size, or 0 when the stream is empty.
    size_t readPos;
    // Frames handed out since start, from which the timestamps are worked out.
    guint64 frames;
    guint64 buffers;
    struct stat* loaded;  // the file as it was read; st_ino 0 when there was none
    gboolean started;
};

struct KvxalsasrcClass {
    GstPushSrcClass parent_class;
};

G_DEFINE_TYPE(Kvxalsasrc, kvxalsasrc, GST_TYPE_PUSH_SRC)

namespace {

constexpr std::array<sbgst::Prop, 6> kProps{{
    sbgst::stringProp("alsa-device", "ALSA device", "Capture device name", offsetof(Kvxalsasrc, device)),
    sbgst::intProp("alsa-period-time", "Period time", "ALSA period time in us", 0, offsetof(Kvxalsasrc, periodTime)),
    sbgst::intProp("alsa-buffer-time", "Buffer time", "ALSA buffer time in us", 0, offsetof(Kvxalsasrc, bufferTime)),
    sbgst::intProp("alsa-sample-rate", "Sample rate", "Capture rate in Hz", 0, offsetof(Kvxalsasrc, rate)),
    sbgst::intProp("alsa-channels", "Channels", "Capture channel count", 0, offsetof(Kvxalsasrc, channels)),
    sbgst::intProp("format", "Format", "Capture data format", 0, offsetof(Kvxalsasrc, format)),
}};
constexpr sbgst::PropTable kPropTable{"kvxalsasrc", offsetof(Kvxalsasrc, started), kProps.data(), kProps.size()};

// The property's default of 0 means not set. The fallback is applied only on use, so the
// properties file still shows 0.
gint usedRate(const Kvxalsasrc* self)
{
    return self->rate > 0 ? self->rate : kDefaultRate;
}

gint usedChannels(const Kvxalsasrc* self)
{
    return self->channels > 0 ? self->channels : kDefaultChannels;
}

void finalize(GObject* object)
{
    auto* self = reinterpret_cast<Kvxalsasrc*>(object);
    sbgst::freeProps(object, kPropTable);
    delete self->stream;
    delete self->loaded;
    // Last, because the parent's finalize ends with the instance itself no longer usable.
    G_OBJECT_CLASS(kvxalsasrc_parent_class)->finalize(object);
}

// The capture file of the device; empty for a device name that is not a plain file name.
std::string captureFile(const Kvxalsasrc* self)
{
    // A name such as "hw:0,0" is taken as it stands, while "a/b" gives an empty path, which load
    // and fileChanged treat as no file.
    if (self->device == nullptr || self->device[0] == '\0' || std::string(self->device).find('/') != std::string::npos) {
        return {};
    }
    return sbgst::rootPath(SB_GST_CAPTURE_DIR) + "/" + self->device;
}

// Clears everything first, so a file that cannot be opened leaves an empty stream, which plays as
// silence, and inode 0. Playing starts again from the first byte.
void load(Kvxalsasrc* self)
{
    self->stream->clear();
    self->readPos = 0;
    *self->loaded = {};
    const std::string file = captureFile(self);
    FILE* in = file.empty() ? nullptr : std::fopen(file.c_str(), "rb");
    if (in == nullptr) {
        return;
    }
    // Asks the open file, not the path, so the record fits the bytes read even if the path is
    // replaced meanwhile. As it is taken before reading, a later write shows up as a change at the
    // next look.
    fstat(fileno(in), self->loaded);
    uint8_t chunk[4096];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof(chunk), in)) > 0) {
        self->stream->insert(self->stream->end(), chunk, chunk + n);
    }
    std::fclose(in);
}

// True when the file is not the one that was read (another, changed, new or gone).
bool fileChanged(const Kvxalsasrc* self)
{
    const std::string file = captureFile(self);
    struct stat now {};
    if (file.empty() || stat(file.c_str(), &now) != 0) {
        // With no file now, this is a change only if one was loaded before; otherwise silence
        // would be reloaded every second.
        return self->loaded->st_ino != 0;
    }
    const struct stat& was = *self->loaded;
    // The inode tells a file moved into place from the old one even at equal size, and nanoseconds
    // catch a rewrite within the same second. A new file after none differs from inode 0.
    return now.st_ino != was.st_ino || now.st_size != was.st_size || now.st_mtim.tv_sec != was.st_mtim.tv_sec ||
           now.st_mtim.tv_nsec != was.st_mtim.tv_nsec;
}

gboolean start(GstBaseSrc* base)
{
    auto* self = reinterpret_cast<Kvxalsasrc*>(base);
    self->frames = 0;
    self->buffers = 0;
    load(self);
    // The flag goes up before the file is written, so a property set in between is not lost.
    self->started = TRUE;
    sbgst::writeProps(GST_ELEMENT(self), "kvxalsasrc");
    return TRUE;
}

// The loaded stream stays in memory; the next start replaces it, or finalize frees it.
gboolean stop(GstBaseSrc* base)
{
    auto* self = reinterpret_cast<Kvxalsasrc*>(base);
    self->started = FALSE;
    return TRUE;
}

// Offers exactly one rate and channel count, so downstream must accept the configured format or
// negotiation fails. The caller owns the returned caps, hence the unref of the first set once the
// intersection replaces it.
GstCaps* getCaps(GstBaseSrc* base, GstCaps* filter)
{
    auto* self = reinterpret_cast<Kvxalsasrc*>(base);
    GstCaps* caps =
        gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING, "interleaved",
                            "rate", G_TYPE_INT, usedRate(self), "channels", G_TYPE_INT, usedChannels(self), nullptr);
    if (filter != nullptr) {
        GstCaps* both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(caps);
        caps = both;
    }
    return caps;
}

GstFlowReturn create(GstPushSrc* src, GstBuffer** out)
{
    auto* self = reinterpret_cast<Kvxalsasrc*>(src);
    // Counted up before the test, so the first look comes at buffer 100 and not right after start
    // has loaded the file.
    if (++self->buffers % kLookAgainBuffers == 0 && fileChanged(self)) {
        load(self);
    }
    const gint rate = usedRate(self);
    // At 48000 Hz this is 480 frames, and with 2 channels 480 * 2 * 2 = 1920 bytes. A rate that
    // does not divide evenly is rounded down: 11025 Hz gives 110 frames.
    const guint64 frames = static_cast<guint64>(rate) * kBufferMs / 1000;
    const gsize size = frames * usedChannels(self) * kBytesPerSample;
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    const std::vector<uint8_t>& stream = *self->stream;
    // Wraps byte by byte within a buffer: a 1000-byte file fills a 1920-byte buffer with all its
    // bytes and then its first 920, leaving readPos at 920. Frame borders are not regarded, so a
    // file that is not a whole number of frames shifts them at each wrap.
    for (gsize i = 0; i < size; ++i) {
        if (stream.empty()) {
            map.data[i] = 0;
            continue;
        }
        map.data[i] = stream[self->readPos];
        self->readPos = (self->readPos + 1) % stream.size();
    }
    gst_buffer_unmap(buffer, &map);
    // Worked out from the total, not by adding up durations, so rounding does not build up. The
    // second buffer at 48000 Hz starts at 480 / 48000 s, which is 10 ms.
    GST_BUFFER_PTS(buffer) = gst_util_uint64_scale_int(self->frames, GST_SECOND, rate);
    GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale_int(frames, GST_SECOND, rate);
    self->frames += frames;
    *out = buffer;
    // Nothing here waits for real time; buffers are made as fast as they are asked for.
    return GST_FLOW_OK;
}

}  // namespace

static void kvxalsasrc_init(Kvxalsasrc* self)
{
    sbgst::initProps(G_OBJECT(self), kPropTable);
    self->stream = new std::vector<uint8_t>();
    // The parentheses zero the record, so it starts with inode 0, meaning no file.
    self->loaded = new struct stat();
    self->readPos = 0;
    self->frames = 0;
    self->buffers = 0;
    self->started = FALSE;
    // The base class works in bytes by default; time format makes its segment match the timestamps
    // set in create.
    gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_TIME);
}

static void kvxalsasrc_class_init(KvxalsasrcClass* klass)
{
    GObjectClass* object = G_OBJECT_CLASS(klass);
    object->finalize = finalize;
    sbgst::installProps(object, kPropTable);

    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_set_static_metadata(element, "Capture source", "Source/Audio",
                                          "Plays a prepared stream file named after its capture device", "soundbar");
    // Left open in rate and channels because the class is set up before any instance has its
    // properties; getCaps narrows it for each instance.
    static GstStaticPadTemplate srcTemplate =
        GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS("audio/x-raw"));
    gst_element_class_add_static_pad_template(element, &srcTemplate);

    GstBaseSrcClass* base = GST_BASE_SRC_CLASS(klass);
    base->start = start;
    base->stop = stop;
    base->get_caps = getCaps;
    GST_PUSH_SRC_CLASS(klass)->create = create;
}
