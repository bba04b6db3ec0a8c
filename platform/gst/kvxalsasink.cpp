// The board's ALSA playback sink: here it appends what it receives to a data file of its process
// and keeps its settings in the properties file. In parse mode 1 (PCM) it reports IEC 61937
// bursts found in the "PCM" as a codec change, as the board's sink does, and with a level-upload
// time the stream's level once per that much of the stream (the mean magnitude of its 16-bit
// samples / 100, the scale of the line input's detector), as the energy message of the parser.
#include "platform/gst/gst_sb.h"
#include "platform/gst/gst_sb_priv.h"

#include <gst/base/gstbasesink.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kPcmParseMode = 1;
// A pipeline may run for hours: its data file keeps the last of it, then moves to ".1".
constexpr size_t kDataLimit = 2 * 1024 * 1024;
// The folder keeps its newest files up to this much (a pipeline's own always): a run of hours
// changes source many times, and every pipeline is a process of its own.
constexpr off_t kFolderLimit = 8 * 1024 * 1024;
constexpr gulong kStallPollUs = 5000;
constexpr guint kParseMsgEnergy = 34;
constexpr guint64 kLevelDivisor = 100;

}  // namespace

struct Kvxalsasink {
    GstBaseSink parent;
    gchar* device;
    gchar* chmap;
    gint silenceDetect;
    gint parseMode;
    gint thresHold;
    gint periodTime;
    gint bufferTime;
    gint levelUploadTime;
    gint rate;
    gint channels;
    gint headerBufctl;
    gint headerPrependZeroConf;
    gint headerPrependZeroValue;
    gint timeoutLevel;
    gint timeoutBufctl;
    gint timeoutPadZero;
    gboolean started;
    gboolean reported;
    FILE* data;
    size_t dataSize;
    sbgst::IecFinder* finder;
    guint64 levelSum;      // magnitudes of the samples since the last level report
    guint64 levelSamples;
    GstClockTime levelTime;  // stream time since the last level report
};

struct KvxalsasinkClass {
    GstBaseSinkClass parent_class;
};

G_DEFINE_TYPE(Kvxalsasink, kvxalsasink, GST_TYPE_BASE_SINK)

namespace {

std::string dataPath()
{
    return sbgst::rootPath(SB_GST_OUT_DIR) + "/" + std::to_string(getpid()) + ".kvxalsasink.data";
}

// Removes the folder's oldest files of other processes beyond its limit.
void boundFolder()
{
    const std::string dir = sbgst::rootPath(SB_GST_OUT_DIR);
    const std::string own = std::to_string(getpid()) + ".";
    struct Entry {
        std::string path;
        timespec mtime;
        off_t size;
        bool own;
    };
    std::vector<Entry> entries;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            struct stat st{};
            const std::string path = dir + "/" + e->d_name;
            if (e->d_name[0] != '.' && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                entries.push_back({path, st.st_mtim, st.st_size, std::strncmp(e->d_name, own.c_str(), own.size()) == 0});
            }
        }
        closedir(d);
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.own != b.own) {
            return a.own;
        }
        return a.mtime.tv_sec != b.mtime.tv_sec ? a.mtime.tv_sec > b.mtime.tv_sec : a.mtime.tv_nsec > b.mtime.tv_nsec;
    });
    off_t total = 0;
    for (const Entry& e : entries) {
        total += e.size;
        if (!e.own && total > kFolderLimit) {
            unlink(e.path.c_str());
        }
    }
}

// Appends to the data file, starting it again (the old one becomes ".1") at its limit.
void keepData(Kvxalsasink* self, const uint8_t* data, size_t size)
{
    if (self->data != nullptr && self->dataSize + size > kDataLimit) {
        std::fclose(self->data);
        const std::string file = dataPath();
        std::rename(file.c_str(), (file + ".1").c_str());
        self->data = std::fopen(file.c_str(), "wb");
        self->dataSize = 0;
        boundFolder();
    }
    if (self->data != nullptr) {
        self->dataSize += std::fwrite(data, 1, size, self->data);
        std::fflush(self->data);
    }
}

constexpr std::array<sbgst::Prop, 16> kProps{{
    sbgst::stringProp("alsa-device", "ALSA device", "Playback device name", offsetof(Kvxalsasink, device)),
    sbgst::stringProp("alsa-chmap", "Channel map", "Playback channel map", offsetof(Kvxalsasink, chmap)),
    sbgst::intProp("silence-detect", "silence-detect", "Silence detection flags", 0,
                   offsetof(Kvxalsasink, silenceDetect)),
    sbgst::intProp("parse-mode", "parse-mode", "How the received data is framed (1 PCM)", 0,
                   offsetof(Kvxalsasink, parseMode)),
    sbgst::intProp("alsa-thres-hold", "alsa-thres-hold", "Start threshold", 0, offsetof(Kvxalsasink, thresHold)),
    sbgst::intProp("alsa-period-time", "alsa-period-time", "ALSA period time in us", 0,
                   offsetof(Kvxalsasink, periodTime)),
    sbgst::intProp("alsa-buffer-time", "alsa-buffer-time", "ALSA buffer time in us", 0,
                   offsetof(Kvxalsasink, bufferTime)),
    sbgst::intProp("level-upload-time", "level-upload-time", "Level report interval in ms", 0,
                   offsetof(Kvxalsasink, levelUploadTime)),
    sbgst::intProp("alsa-sample-rate", "alsa-sample-rate", "Playback rate in Hz", 0, offsetof(Kvxalsasink, rate)),
    sbgst::intProp("alsa-channels", "alsa-channels", "Playback channel count", 0, offsetof(Kvxalsasink, channels)),
    sbgst::intProp("extra-header-bufctl", "extra-header-bufctl", "Header buffer control", 0,
                   offsetof(Kvxalsasink, headerBufctl)),
    sbgst::intProp("extra-header-prepend-zero-conf", "extra-header-prepend-zero-conf", "Header zero-prepend switch", 0,
                   offsetof(Kvxalsasink, headerPrependZeroConf)),
    sbgst::intProp("extra-header-prepend-zero-value", "extra-header-prepend-zero-value", "Header zero-prepend amount",
                   0, offsetof(Kvxalsasink, headerPrependZeroValue)),
    sbgst::intProp("extra-timeout-level", "extra-timeout-level", "Timeout level", 0,
                   offsetof(Kvxalsasink, timeoutLevel)),
    sbgst::intProp("extra-timeout-bufctl", "extra-timeout-bufctl", "Timeout buffer control", 0,
                   offsetof(Kvxalsasink, timeoutBufctl)),
    sbgst::intProp("extra-timeout-pad-zero", "extra-timeout-pad-zero", "Timeout zero padding", 0,
                   offsetof(Kvxalsasink, timeoutPadZero)),
}};
constexpr sbgst::PropTable kPropTable{"kvxalsasink", offsetof(Kvxalsasink, started), kProps.data(), kProps.size()};

void finalize(GObject* object)
{
    auto* self = reinterpret_cast<Kvxalsasink*>(object);
    sbgst::freeProps(object, kPropTable);
    delete self->finder;
    G_OBJECT_CLASS(kvxalsasink_parent_class)->finalize(object);
}

gboolean start(GstBaseSink* base)
{
    auto* self = reinterpret_cast<Kvxalsasink*>(base);
    sbgst::writeProps(GST_ELEMENT(self), "kvxalsasink");
    self->data = std::fopen(dataPath().c_str(), "ab");
    self->dataSize = self->data != nullptr ? static_cast<size_t>(std::ftell(self->data)) : 0;
    *self->finder = sbgst::IecFinder();
    self->reported = FALSE;
    self->levelSum = 0;
    self->levelSamples = 0;
    self->levelTime = 0;
    self->started = TRUE;
    boundFolder();
    return self->data != nullptr;
}

gboolean stop(GstBaseSink* base)
{
    auto* self = reinterpret_cast<Kvxalsasink*>(base);
    // The switch makes a sink that never lets go of its device, for the daemon's kill path.
    const std::string stall = sbgst::rootPath(SB_GST_SINK_STALL);
    while (access(stall.c_str(), F_OK) == 0) {
        g_usleep(kStallPollUs);
    }
    if (self->data != nullptr) {
        std::fclose(self->data);
        self->data = nullptr;
    }
    self->started = FALSE;
    return TRUE;
}

// The buffer's length in stream time: its duration, or its bytes at the configured rate and
// channels of 16-bit samples.
GstClockTime bufferTime(const Kvxalsasink* self, GstBuffer* buffer, size_t bytes)
{
    if (GST_BUFFER_DURATION_IS_VALID(buffer)) {
        return GST_BUFFER_DURATION(buffer);
    }
    const gint rate = self->rate;
    const gint channels = self->channels;
    if (rate <= 0 || channels <= 0) {
        return 0;
    }
    return gst_util_uint64_scale(bytes / 2 / static_cast<guint64>(channels), GST_SECOND, static_cast<guint64>(rate));
}

// Adds the buffer's 16-bit samples to the level and reports it once a level-upload time of the
// stream has gone by.
void measureLevel(Kvxalsasink* self, GstBuffer* buffer, const uint8_t* data, size_t size)
{
    const gint uploadMs = self->levelUploadTime;
    if (uploadMs <= 0) {
        return;
    }
    for (size_t i = 0; i + 1 < size; i += 2) {
        const auto sample = static_cast<int16_t>(static_cast<uint16_t>(data[i] | data[i + 1] << 8));
        self->levelSum += static_cast<guint64>(std::abs(static_cast<int>(sample)));
    }
    self->levelSamples += size / 2;
    self->levelTime += bufferTime(self, buffer, size);
    if (self->levelTime < static_cast<GstClockTime>(uploadMs) * GST_MSECOND || self->levelSamples == 0) {
        return;
    }
    const guint level = static_cast<guint>(self->levelSum / self->levelSamples / kLevelDivisor);
    self->levelSum = 0;
    self->levelSamples = 0;
    self->levelTime = 0;
    sbgst::postDataParse(GST_ELEMENT(self), kParseMsgEnergy, level);
}

GstFlowReturn render(GstBaseSink* base, GstBuffer* buffer)
{
    auto* self = reinterpret_cast<Kvxalsasink*>(base);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        return GST_FLOW_ERROR;
    }
    keepData(self, map.data, map.size);
    std::optional<uint32_t> type;
    const bool pcm = self->parseMode == kPcmParseMode;
    if (pcm && !self->reported) {
        type = self->finder->scan(map.data, map.size);
    }
    if (pcm) {
        measureLevel(self, buffer, map.data, map.size);
    }
    gst_buffer_unmap(buffer, &map);
    if (type) {
        self->reported = TRUE;
        sbgst::postDataParse(GST_ELEMENT(self), 1, *type);
    }
    return GST_FLOW_OK;
}

}  // namespace

static void kvxalsasink_init(Kvxalsasink* self)
{
    sbgst::initProps(G_OBJECT(self), kPropTable);
    self->started = FALSE;
    self->reported = FALSE;
    self->data = nullptr;
    self->dataSize = 0;
    self->finder = new sbgst::IecFinder();
    self->levelSum = 0;
    self->levelSamples = 0;
    self->levelTime = 0;
}

static void kvxalsasink_class_init(KvxalsasinkClass* klass)
{
    GObjectClass* object = G_OBJECT_CLASS(klass);
    object->finalize = finalize;
    sbgst::installProps(object, kPropTable);

    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_set_static_metadata(element, "Playback sink", "Sink/Audio",
                                          "Writes what it receives and its settings to files under the root",
                                          "soundbar");
    static GstStaticPadTemplate sinkTemplate =
        GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
    gst_element_class_add_static_pad_template(element, &sinkTemplate);

    GstBaseSinkClass* base = GST_BASE_SINK_CLASS(klass);
    base->start = start;
    base->stop = stop;
    base->render = render;
}
