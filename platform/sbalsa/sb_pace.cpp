// sbpace: an ALSA PCM that takes and gives frames at the stream's rate and nothing else, as the
// board's codec does. It is the slave under the file plugin of the host's configuration (see
// sb_alsa.h): the file plugin keeps what is played, this end makes a writer block while its
// buffer is full and a drain last until the buffer has been played, so a 3 s track takes 3 s.
// A capture gives silence at the stream's rate (the file plugin puts its input file over it).
//
// A device that runs dry waits for the writer instead of reporting an underrun, and one that is
// not read waits for the reader: the host is loaded at times, and an xrun there would be noise
// the board does not make.
//
// Loaded by libasound from the configuration's pcm_type definition; built without sanitizers,
// since uninstrumented programs (aplay) load it too.
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <memory>
#include <new>
#include <string_view>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace {

constexpr int64_t kNsPerSecond = 1000000000;

struct Pace {
    snd_pcm_ioplug_t io{};
    int timer = -1;
    bool running = false;
    int64_t lastNs = 0;          // when `done` was last brought up to the clock
    int64_t carryNs = 0;         // time not yet worth a whole frame
    uint64_t done = 0;           // frames played (or captured) since prepare
    uint64_t moved = 0;          // frames written (or read) by the application since prepare
    snd_pcm_uframes_t availMin = 1;
    snd_pcm_uframes_t boundary = 0;  // where the position wraps (a multiple of the buffer)
};

int64_t nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * kNsPerSecond + ts.tv_nsec;
}

Pace* of(snd_pcm_ioplug_t* io)
{
    return static_cast<Pace*>(io->private_data);
}

// What the device holds: frames written and not yet played, or captured and not yet read.
uint64_t held(const Pace& p)
{
    return p.io.stream == SND_PCM_STREAM_PLAYBACK ? p.moved - p.done : p.done - p.moved;
}

// Brings `done` up to the clock. A playback never plays what was not written, a capture never
// holds more than its buffer: the time beyond that is lost, as a starved device waits.
void advance(Pace& p)
{
    if (!p.running) {
        return;
    }
    const int64_t now = nowNs();
    p.carryNs += now - p.lastNs;
    p.lastNs = now;
    uint64_t due = static_cast<uint64_t>(p.carryNs / kNsPerSecond * p.io.rate +
                                         p.carryNs % kNsPerSecond * p.io.rate / kNsPerSecond);
    const uint64_t room = p.io.stream == SND_PCM_STREAM_PLAYBACK ? p.moved - p.done
                                                                 : p.io.buffer_size - (p.done - p.moved);
    if (due >= room) {
        due = room;
        p.carryNs = 0;
    } else {
        p.carryNs -= static_cast<int64_t>(due) * kNsPerSecond / p.io.rate;
    }
    p.done += due;
}

// Running: a tick every period. Stopped: expired at once and kept readable while the device is
// ready (paceRevents), so that a poll on a prepared device with room returns, as a driver's does.
void armTimer(Pace& p, bool on)
{
    itimerspec when{};
    when.it_value.tv_nsec = 1;
    if (on) {
        const int64_t periodNs = static_cast<int64_t>(p.io.period_size) * kNsPerSecond / p.io.rate;
        when.it_interval.tv_sec = periodNs / kNsPerSecond;
        when.it_interval.tv_nsec = periodNs % kNsPerSecond;
        when.it_value = when.it_interval;
        if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) {
            when.it_value.tv_nsec = 1;
        }
    }
    timerfd_settime(p.timer, 0, &when, nullptr);
}

int paceStart(snd_pcm_ioplug_t* io)
{
    Pace& p = *of(io);
    p.running = true;
    p.lastNs = nowNs();
    p.carryNs = 0;
    armTimer(p, true);
    return 0;
}

int paceStop(snd_pcm_ioplug_t* io)
{
    Pace& p = *of(io);
    advance(p);
    p.running = false;
    armTimer(p, false);
    return 0;
}

snd_pcm_sframes_t pacePointer(snd_pcm_ioplug_t* io)
{
    Pace& p = *of(io);
    advance(p);
    // Up to the boundary, not the buffer: a whole buffer played between two calls still counts.
    return static_cast<snd_pcm_sframes_t>(p.done % (p.boundary > 0 ? p.boundary : io->buffer_size));
}

snd_pcm_sframes_t paceTransfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                               snd_pcm_uframes_t offset, snd_pcm_uframes_t size)
{
    Pace& p = *of(io);
    if (io->stream == SND_PCM_STREAM_CAPTURE) {
        snd_pcm_areas_silence(areas, offset, io->channels, size, io->format);
    }
    p.moved += size;
    return static_cast<snd_pcm_sframes_t>(size);
}

int pacePrepare(snd_pcm_ioplug_t* io)
{
    Pace& p = *of(io);
    p.running = false;
    p.done = 0;
    p.moved = 0;
    p.carryNs = 0;
    armTimer(p, false);
    return 0;
}

// Plays out what was written, then returns: the drain lasts as long as the device's buffer.
int paceDrain(snd_pcm_ioplug_t* io)
{
    Pace& p = *of(io);
    if (io->stream != SND_PCM_STREAM_PLAYBACK) {
        return 0;
    }
    if (!p.running) {
        paceStart(io);
    }
    for (advance(p); p.done < p.moved; advance(p)) {
        const int64_t waitNs = static_cast<int64_t>(p.moved - p.done) * kNsPerSecond / io->rate + 1000;
        const timespec ts{static_cast<time_t>(waitNs / kNsPerSecond), static_cast<long>(waitNs % kNsPerSecond)};
        nanosleep(&ts, nullptr);
    }
    return 0;
}

int pacePause(snd_pcm_ioplug_t* io, int enable)
{
    return enable ? paceStop(io) : paceStart(io);
}

int paceSwParams(snd_pcm_ioplug_t* io, snd_pcm_sw_params_t* params)
{
    snd_pcm_uframes_t v = 1;
    snd_pcm_sw_params_get_avail_min(params, &v);
    of(io)->availMin = v > 0 ? v : 1;
    if (snd_pcm_sw_params_get_boundary(params, &v) == 0) {
        of(io)->boundary = v;
    }
    return 0;
}

// Ready once the application can move at least avail_min frames.
int paceRevents(snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned int nfds, unsigned short* revents)
{
    Pace& p = *of(io);
    advance(p);
    const uint64_t room = io->stream == SND_PCM_STREAM_PLAYBACK ? io->buffer_size - held(p) : held(p);
    const bool ready = room >= p.availMin;
    // A tick is used up, except a stopped device's while it stays ready.
    uint64_t ticks = 0;
    if (nfds > 0 && (pfd[0].revents & POLLIN) != 0 && (p.running || !ready)) {
        (void)!read(p.timer, &ticks, sizeof(ticks));
    }
    *revents = ready ? (io->stream == SND_PCM_STREAM_PLAYBACK ? POLLOUT : POLLIN) : 0;
    return 0;
}

int paceClose(snd_pcm_ioplug_t* io)
{
    const std::unique_ptr<Pace> p(of(io));
    close(p->timer);
    return 0;
}

const snd_pcm_ioplug_callback_t kCallbacks = [] {
    snd_pcm_ioplug_callback_t c{};
    c.start = paceStart;
    c.stop = paceStop;
    c.pointer = pacePointer;
    c.transfer = paceTransfer;
    c.close = paceClose;
    c.sw_params = paceSwParams;
    c.prepare = pacePrepare;
    c.drain = paceDrain;
    c.pause = pacePause;
    c.poll_revents = paceRevents;
    return c;
}();

int setConstraints(snd_pcm_ioplug_t* io)
{
    static const unsigned int kAccess[] = {SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_ACCESS_RW_NONINTERLEAVED,
                                           SND_PCM_ACCESS_MMAP_INTERLEAVED, SND_PCM_ACCESS_MMAP_NONINTERLEAVED};
    unsigned int formats[SND_PCM_FORMAT_LAST + 1];
    unsigned int count = 0;
    for (int f = 0; f <= SND_PCM_FORMAT_LAST; ++f) {
        if (snd_pcm_format_physical_width(static_cast<snd_pcm_format_t>(f)) > 0) {
            formats[count++] = static_cast<unsigned int>(f);
        }
    }
    int err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 4, kAccess);
    if (err == 0) {
        err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, count, formats);
    }
    if (err == 0) {
        err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 64);
    }
    if (err == 0) {
        err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, 1000, 768000);
    }
    if (err == 0) {
        err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 16, 1024 * 1024);
    }
    if (err == 0) {
        err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 1024);
    }
    if (err == 0) {
        err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 64, 4 * 1024 * 1024);
    }
    return err;
}

}  // namespace

extern "C" SND_PCM_PLUGIN_DEFINE_FUNC(sbpace)
{
    (void)root;
    snd_config_iterator_t i;
    snd_config_iterator_t next;
    snd_config_for_each(i, next, conf)
    {
        snd_config_t* n = snd_config_iterator_entry(i);
        const char* id = nullptr;
        if (snd_config_get_id(n, &id) < 0) {
            continue;
        }
        const std::string_view key(id);
        if (key == "comment" || key == "type" || key == "hint") {
            continue;
        }
        SNDERR("Unknown field %s", id);
        return -EINVAL;
    }
    std::unique_ptr<Pace> p(new (std::nothrow) Pace);
    if (!p) {
        return -ENOMEM;
    }
    p->timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (p->timer < 0) {
        return -errno;
    }
    p->io.version = SND_PCM_IOPLUG_VERSION;
    p->io.name = "sbpace";
    p->io.flags = SND_PCM_IOPLUG_FLAG_MONOTONIC | SND_PCM_IOPLUG_FLAG_BOUNDARY_WA;
    p->io.poll_fd = p->timer;
    p->io.poll_events = POLLIN;
    p->io.mmap_rw = 0;
    p->io.callback = &kCallbacks;
    p->io.private_data = p.get();
    int err = snd_pcm_ioplug_create(&p->io, name, stream, mode);
    if (err < 0) {
        close(p->timer);
        return err;
    }
    // From here the PCM owns it: its close callback frees it.
    Pace* owned = p.release();
    err = setConstraints(&owned->io);
    if (err < 0) {
        snd_pcm_ioplug_delete(&owned->io);
        return err;
    }
    *pcmp = owned->io.pcm;
    return 0;
}

extern "C" {
SND_PCM_PLUGIN_SYMBOL(sbpace);
}
