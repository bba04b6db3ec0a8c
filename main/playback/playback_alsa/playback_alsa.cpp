/*
 * Opens, configures, feeds, reads and closes ALSA PCM streams, each held in one heap-allocated
 * PcmContainer. Opening sets the hardware parameters first, which also allocates data_buf at one
 * period, and then the start threshold. Audio passes through data_buf: a write sends what the
 * caller put there, and a read leaves a period there for the caller. Transfers retry after short
 * counts, xruns and suspends, and end early only on other errors. A failed hardware setup closes
 * the PCM and nulls its pointers, which the later calls check before they touch the device.
 */
#include "main/playback/playback_alsa/playback_alsa.h"

#include "main/cli/dbg_level.h"
#include "platform/quorid/quorid.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// Printed whatever the console's verbosity.
DbgModule gPcmDbg{"<playback_alsa>", {DbgPrefix::Tag, DbgEnd::None}, dbgAlways};

// A suspended device that keeps answering "try again" is given up after this many seconds and
// prepared instead, so a write or read never hangs on it for ever.
constexpr int kResumeRetries = 10;
// Limit of one snd_pcm_wait. The transfer loops ignore its result and simply try the transfer
// again, so a timeout costs a second but no data.
constexpr int kWaitMs = 1000;

// The sizing step of a hardware-parameter call: sets buffer and period on `params`; 0 or -1
// (after its own log line).
using SizingFct = int (*)(snd_pcm_t*, snd_pcm_hw_params_t*, uint32_t, uint32_t);

// Step 9 of every hardware-parameter call: nothing of the failed configuration stays behind.
int32_t failHw(PcmContainer* pcm)
{
    // The container outlives this failure, so both pointers must be nulled: validStream then
    // refuses transfers, failOpen does not close the PCM a second time, and uAlsaPcmClose still
    // frees the rest.
    std::free(pcm->data_buf);
    pcm->data_buf = nullptr;
    snd_pcm_close(pcm->handle);
    pcm->handle = nullptr;
    return -1;
}

// Asks for the smaller of the device's longest buffer and limitUs, split into `divisor` periods.
// With a device maximum of 500000 us, a limit of 100000 and a divisor of 4, it requests a 100000
// us buffer and 25000 us periods. Both are "near" requests, so the device may settle on
// neighbouring values.
int sizeByTime(snd_pcm_t* h, snd_pcm_hw_params_t* params, uint32_t limitUs, uint32_t divisor)
{
    unsigned int maxTime = 0;
    int err = snd_pcm_hw_params_get_buffer_time_max(params, &maxTime, nullptr);
    if (err < 0) {
        DBG_MOD_INFO(gPcmDbg, "Error snd_pcm_hw_params_get_buffer_time_max : %s\n", snd_strerror(err));
        return -1;
    }
    DBG_MOD_INFO(gPcmDbg, "snd_pcm_hw_params_get_buffer_time_max : %ul (us)\n", maxTime);
    unsigned int bufferTime = maxTime < limitUs ? maxTime : limitUs;
    // Neither a zero buffer time nor a zero divisor gives a period; leaving the period unset would
    // let the device choose one the callers never expect.
    if (bufferTime == 0 || divisor == 0) {
        DBG_MOD_INFO(gPcmDbg, "Error buffer time %u us, period divisor %u\n", bufferTime, divisor);
        return -1;
    }
    // Computed before the next call, which overwrites bufferTime with the time the device
    // accepted; the period is thus a fraction of the requested buffer.
    unsigned int periodTime = bufferTime / divisor;
    err = snd_pcm_hw_params_set_buffer_time_near(h, params, &bufferTime, nullptr);
    if (err < 0) {
        DBG_MOD_INFO(gPcmDbg, "Error snd_pcm_hw_params_set_buffer_time_near : %s\n", snd_strerror(err));
        return -1;
    }
    err = snd_pcm_hw_params_set_period_time_near(h, params, &periodTime, nullptr);
    if (err < 0) {
        DBG_MOD_INFO(gPcmDbg, "Error snd_pcm_hw_params_set_period_time_near : %s\n", snd_strerror(err));
        return -1;
    }
    return 0;
}

// Fixes the split at four periods per buffer. The unnamed last parameter is there only to match
// SizingFct.
int sizeByQuarterTime(snd_pcm_t* h, snd_pcm_hw_params_t* params, uint32_t limitUs, uint32_t)
{
    return sizeByTime(h, params, limitUs, 4);
}

// Requests sizes in frames and adjusts them rather than failing. For a maximum of 2048, a request
// of 4096/512 becomes 2048/1024; within the maximum, 1000/300 becomes 1000/500, because 300 does
// not divide 1000.
int sizeByFrames(snd_pcm_t* h, snd_pcm_hw_params_t* params, uint32_t bufferFrames, uint32_t periodFrames)
{
    snd_pcm_uframes_t maxSize = 0;
    int err = snd_pcm_hw_params_get_buffer_size_max(params, &maxSize);
    if (err < 0) {
        DBG_MOD_INFO(gPcmDbg, "Error snd_pcm_hw_params_get_buffer_size_max : %s\n", snd_strerror(err));
        return -1;
    }
    DBG_MOD_INFO(gPcmDbg, "snd_pcm_hw_params_get_buffer_size_max : %d\n", static_cast<int>(maxSize));
    snd_pcm_uframes_t buffer = bufferFrames;
    snd_pcm_uframes_t period = periodFrames;
    // Once the buffer is cut, the requested period may no longer divide it or even fit in it, so
    // it is replaced too.
    if (buffer > maxSize) {
        buffer = maxSize;
        period = buffer / 2;
    }
    // Zero is tested first because a remainder by zero is undefined. Despite the wording of the
    // log line, this case goes on with two periods per buffer.
    if (period == 0 || buffer % period != 0) {
        DBG_MOD_INFO(gPcmDbg, "Error Please make sure PeiordSize can be divisible by BufferSize");
        period = buffer / 2;
    }
    err = snd_pcm_hw_params_set_buffer_size_near(h, params, &buffer);
    if (err < 0) {
        DBG_MOD_INFO(gPcmDbg, "Error snd_pcm_hw_params_set_buffer_size_near : %s\n", snd_strerror(err));
        return -1;
    }
    err = snd_pcm_hw_params_set_period_size_near(h, params, &period, nullptr);
    if (err < 0) {
        DBG_MOD_INFO(gPcmDbg, "Error snd_pcm_hw_params_set_period_size_near : %s\n", snd_strerror(err));
        return -1;
    }
    return 0;
}

// Steps 2 to 9 shared by the three hardware-parameter calls; `sizing` fills in buffer and period.
int32_t setHwParams(const char* caller, PcmContainer* pcm, SizingFct sizing, uint32_t a, uint32_t b)
{
    // This return leaves the container untouched, whereas every failure below goes through failHw
    // and closes the PCM.
    if (pcm == nullptr || pcm->handle == nullptr) {
        DBG_MOD_INFO(gPcmDbg, "%s -- Invail pcm handle fail\n", caller);
        return -1;
    }
    snd_pcm_t* h = pcm->handle;
    snd_pcm_hw_params_t* params = nullptr;
    // Allocated on this function's stack, so no return path has to free it, and the pointer must
    // not be kept after the call.
    snd_pcm_hw_params_alloca(&params);

    // Starts from everything the device can do; each set call below narrows that space. Sizing
    // comes last so that the maximum it queries already reflects the access, format, channels and
    // rate.
    int err = snd_pcm_hw_params_any(h, params);
    if (err < 0) {
        DBG_MOD_INFO(gPcmDbg, "Error snd_pcm_hw_params_any : %s\n", snd_strerror(err));
        return failHw(pcm);
    }
    err = snd_pcm_hw_params_set_access(h, params, SND_PCM_ACCESS_RW_INTERLEAVED);
    if (err < 0) {
        DBG_MOD_INFO(gPcmDbg, "Error snd_pcm_hw_params_set_access : %s\n", snd_strerror(err));
        return failHw(pcm);
    }
    const auto format = static_cast<snd_pcm_format_t>(pcm->format);
    err = snd_pcm_hw_params_set_format(h, params, format);
    if (err < 0) {
        DBG_MOD_INFO(gPcmDbg, "Error snd_pcm_hw_params_set_format : %s\n", snd_strerror(err));
        return failHw(pcm);
    }
    err = snd_pcm_hw_params_set_channels(h, params, pcm->channels);
    if (err < 0) {
        DBG_MOD_INFO(gPcmDbg, "Error snd_pcm_hw_params_set_channels : %s\n", snd_strerror(err));
        return failHw(pcm);
    }
    // A copy, because set_rate_near writes the accepted rate back into it.
    unsigned int rate = pcm->rate;
    err = snd_pcm_hw_params_set_rate_near(h, params, &rate, nullptr);
    if (err < 0) {
        DBG_MOD_INFO(gPcmDbg, "Error snd_pcm_hw_params_set_rate_near : %s\n", snd_strerror(err));
        return failHw(pcm);
    }
    // A different rate is accepted and only logged; pcm->rate keeps the requested value.
    if (rate != pcm->rate) {
        DBG_MOD_INFO(gPcmDbg, "The rate %d Hz is not supported by your hardware.\n ==> Using %d Hz instead.\n",
                     static_cast<int>(pcm->rate), static_cast<int>(rate));
    }
    if (sizing(h, params, a, b) != 0) {
        return failHw(pcm);
    }
    // Installs the configuration on the device; on success ALSA also leaves the PCM prepared.
    err = snd_pcm_hw_params(h, params);
    if (err < 0) {
        DBG_MOD_INFO(gPcmDbg, "Error snd_pcm_hw_params: %s at line->%d\n", snd_strerror(err), __LINE__);
        return failHw(pcm);
    }

    snd_pcm_uframes_t chunk = 0;
    snd_pcm_uframes_t buffer = 0;
    // Read back because the "near" requests may have been moved. Everything derived below must use
    // the granted sizes, not the requested ones.
    snd_pcm_hw_params_get_period_size(params, &chunk, nullptr);
    snd_pcm_hw_params_get_buffer_size(params, &buffer);
    // With a single period in the buffer, the next one could not be queued while the current one
    // plays, so this layout is refused.
    if (chunk == buffer) {
        DBG_MOD_INFO(gPcmDbg, "Can't use period equal to buffer size (%lu == %lu)\n", static_cast<unsigned long>(chunk),
                     static_cast<unsigned long>(buffer));
        return failHw(pcm);
    }
    pcm->chunk_size = static_cast<uint32_t>(chunk);
    pcm->buffer_size = static_cast<uint32_t>(buffer);
    DBG_MOD_INFO(gPcmDbg, "chunk_size is %lu, buffer size is %lu\n", static_cast<unsigned long>(chunk),
                 static_cast<unsigned long>(buffer));
    // The physical width counts padding: S24_LE has 24 significant bits but occupies 32. In stereo
    // that makes 64 bits per frame, so a period of 1024 frames needs 8192 bytes.
    pcm->bits_per_sample = static_cast<uint32_t>(snd_pcm_format_physical_width(format));
    pcm->bits_per_frame = pcm->bits_per_sample * pcm->channels;
    pcm->chunk_bytes = pcm->chunk_size * pcm->bits_per_frame / 8;
    // A container can be configured again with another period size, so the old buffer is replaced.
    // The first time the pointer is null and free does nothing.
    std::free(pcm->data_buf);
    pcm->data_buf = static_cast<uint8_t*>(std::malloc(pcm->chunk_bytes));
    if (pcm->data_buf == nullptr) {
        DBG_MOD_INFO(gPcmDbg, "Error malloc: [data_buf] at line-> %d\n", __LINE__);
        return failHw(pcm);
    }
    return 0;
}

// A non-null data_buf shows that setHwParams ran to its end, so chunk_size and bits_per_frame,
// which the transfer loops depend on, are set as well.
bool validStream(const char* caller, const PcmContainer* pcm)
{
    if (pcm == nullptr || pcm->handle == nullptr || pcm->data_buf == nullptr) {
        DBG_MOD_INFO(gPcmDbg, "%s -- Invail pcm handle fail\n", caller);
        return false;
    }
    return true;
}

// Brings a suspended device back: resume while it asks to be tried again (a second apart, a
// bounded number of times), else prepare. False when prepare fails too.
bool recoverSuspend(snd_pcm_t* h)
{
    // One attempt at once and up to ten more after sleeps, so the calling thread can be held here
    // for about ten seconds.
    int err = snd_pcm_resume(h);
    for (int tries = 0; err == -EAGAIN && tries < kResumeRetries; ++tries) {
        sleep(1);
        err = snd_pcm_resume(h);
    }
    // Reached both when the retries run out and when the driver cannot resume at all; prepare
    // resets the stream so that transfers can start afresh.
    if (err < 0) {
        return snd_pcm_prepare(h) >= 0;
    }
    return true;
}

// The write loop of both write calls over `frames` frames from the start of data_buf.
int32_t writeFrames(PcmContainer* pcm, snd_pcm_uframes_t frames, const char* suspendLine)
{
    snd_pcm_t* h = pcm->handle;
    const uint8_t* pos = pcm->data_buf;
    int32_t written = 0;
    // Runs until the device has taken every frame. After a recoverable error nothing has advanced,
    // so the same frames are offered again.
    while (frames > 0) {
        const snd_pcm_sframes_t r = snd_pcm_writei(h, pos, frames);
        // The sign is checked before the cast, since a negative result would turn into a huge
        // unsigned count. A short write waits here and is then counted below: if 600 of 1024
        // frames are taken, 424 remain and, in 16-bit stereo, pos moves on 2400 bytes.
        if (r == -EAGAIN || (r >= 0 && static_cast<snd_pcm_uframes_t>(r) < frames)) {
            DBG_MOD_INFO(gPcmDbg, "snd_pcm_writei r:%d\n", static_cast<int>(r));
            snd_pcm_wait(h, kWaitMs);
        } else if (r == -EPIPE) {
            DBG_MOD_INFO(gPcmDbg, "<<<<<<<<<<<<<<< Buffer Underrun >>>>>>>>>>>>>>>");
            // After an underrun the PCM refuses data until it is prepared again.
            const int err = snd_pcm_prepare(h);
            if (err < 0) {
                DBG_MOD_INFO(gPcmDbg, "Can't recovery from underrun, prepare failed: [%s]\n", snd_strerror(err));
            }
        } else if (r == -ESTRPIPE) {
            // suspendLine is used as the printf format, so callers must pass a string with exactly
            // one %s.
            printf(suspendLine, snd_strerror(static_cast<int>(r)));
            if (!recoverSuspend(h)) {
                DBG_MOD_INFO(gPcmDbg, "resume write from suspend");
            }
        } else if (r < 0) {
            // Other errors end the call with -1, even if part of the frames was already accepted.
            DBG_MOD_INFO(gPcmDbg, "snd_pcm_writei err: [%s]\n", snd_strerror(static_cast<int>(r)));
            return -1;
        }
        if (r > 0) {
            written += static_cast<int32_t>(r);
            frames -= static_cast<snd_pcm_uframes_t>(r);
            pos += static_cast<size_t>(r) * pcm->bits_per_frame / 8;
        }
    }
    return written;
}

// The marker file the platform's PCM plug-in keeps for `device`, as an "rm -f" command line;
// false for a device that has none.
bool markerRemoval(const char* device, char* cmd, size_t size)
{
    const char* node = nullptr;
    // Room for two digits and the terminator that the zero fill supplies. "track:7" gives "7",
    // "track:123" gives "12", and "track:x" stays empty, which means no marker.
    char trackNode[3] = {};
    if (strcmp(device, "main") == 0) {
        node = "0";
    } else if (strcmp(device, "sub0") == 0) {
        node = "1";
    } else if (strcmp(device, "sub1") == 0) {
        node = "2";
    } else if (strncmp(device, "track:", 6) == 0) {
        // Only digits reach the command line.
        for (size_t i = 0; i < 2 && device[6 + i] >= '0' && device[6 + i] <= '9'; ++i) {
            trackNode[i] = device[6 + i];
        }
        node = trackNode[0] != '\0' ? trackNode : nullptr;
    }
    if (node == nullptr) {
        return false;
    }
    snprintf(cmd, size, "rm -f /tmp/kvxac%s_opened", node);
    return true;
}

// Undoes a partly finished open and always returns null, so uAlsaPcmOpen can return its result
// directly. It serves both failing steps: after failHw the handle and data_buf are already null,
// after a software-parameter failure both are still live.
PcmContainer* failOpen(PcmContainer* pcm, const char* device)
{
    // The sw-parameter step leaves the PCM open; nothing of the failed open may stay behind.
    if (pcm->handle != nullptr) {
        snd_pcm_close(pcm->handle);
        pcm->handle = nullptr;
    }
    // The longest command, with a two-digit node, takes 26 bytes including the terminator.
    char cmd[48];
    if (markerRemoval(device, cmd, sizeof(cmd))) {
        if (strncmp(device, "track", 5) == 0) {
            DBG_MOD_INFO(gPcmDbg, "buffer=%s.\r\n", cmd);
        }
        quorid_exec(cmd, 0);
    } else {
        DBG_MOD_INFO(gPcmDbg, "Not node of vesk.line:%d.\r\n", __LINE__);
    }
    std::free(pcm->data_buf);
    std::free(pcm);
    return nullptr;
}

}  // namespace

// Configures by time with four periods: a limit of 200000 us requests periods of 50000 us at most.
// As with the two calls below, a failed setup closes the PCM, so the caller has to open it anew
// rather than try other values.
int32_t uAlsaSetHwParams(PcmContainer* pcm, uint32_t maxBufferTimeUs)
{
    return setHwParams(__func__, pcm, sizeByQuarterTime, maxBufferTimeUs, 0);
}

int32_t uAlsaSetHwParamsBySize(PcmContainer* pcm, uint32_t bufferFrames, uint32_t periodFrames)
{
    return setHwParams(__func__, pcm, sizeByFrames, bufferFrames, periodFrames);
}

// A divisor of 0 is refused. A divisor of 1 requests a period as long as the buffer, which
// setHwParams rejects if the device grants it.
int32_t uAlsaSetHwParamsAdjustPeroidTime(PcmContainer* pcm, uint32_t maxBufferTimeUs, uint32_t divisor)
{
    return setHwParams(__func__, pcm, sizeByTime, maxBufferTimeUs, divisor);
}

// Sets how many frames must be queued before playback starts by itself. Unlike the hardware calls,
// a failure here leaves the PCM open, and cleaning up is the caller's job.
int32_t uAlsaSetSwParams(PcmContainer* pcm, uint32_t startThreshold)
{
    if (pcm == nullptr || pcm->handle == nullptr) {
        DBG_MOD_INFO(gPcmDbg, "%s -- Invail pcm handle fail\n", __func__);
        return -1;
    }
    snd_pcm_sw_params_t* params = nullptr;
    snd_pcm_sw_params_alloca(&params);
    // Loads the settings in force, so that writing the set back changes only the start threshold.
    int err = snd_pcm_sw_params_current(pcm->handle, params);
    if (err < 0) {
        DBG_MOD_INFO(gPcmDbg, "snd_pcm_sw_params_current error ret:[%d]!\n", err);
        return -1;
    }
    err = snd_pcm_sw_params_set_start_threshold(pcm->handle, params, startThreshold);
    if (err < 0) {
        DBG_MOD_INFO(gPcmDbg, "snd_pcm_sw_params_set_start_threshold error ret:[%d]!\n", err);
        return -1;
    }
    err = snd_pcm_sw_params(pcm->handle, params);
    if (err < 0) {
        DBG_MOD_INFO(gPcmDbg, "snd_pcm_sw_params error ret:[%d]!\n", err);
        return -1;
    }
    return 0;
}

// Fills data_buf with one whole period whatever `frames` says; `frames` is only handed back as the
// success result.
int32_t uAlsaReadPcm(PcmContainer* pcm, uint32_t frames)
{
    if (!validStream(__func__, pcm)) {
        return -1;
    }
    snd_pcm_t* h = pcm->handle;
    uint8_t* pos = pcm->data_buf;
    snd_pcm_uframes_t remaining = pcm->chunk_size;
    while (remaining > 0) {
        const snd_pcm_sframes_t r = snd_pcm_readi(h, pos, remaining);
        // A short read keeps what arrived and waits for more: with 1000 of 1024 frames read, the
        // next pass asks for 24.
        if (r == -EAGAIN || (r >= 0 && static_cast<snd_pcm_uframes_t>(r) < remaining)) {
            snd_pcm_wait(h, kWaitMs);
        } else if (r == -EPIPE) {
            // Capture restarts after the overrun, but frames already read stay in data_buf, so one
            // period can join audio from before and after the gap.
            snd_pcm_prepare(h);
            DBG_MOD_INFO(gPcmDbg, "<<<<<<<<<<<<<<< Buffer Overrun >>>>>>>>>>>>>>>");
        } else if (r == -ESTRPIPE) {
            DBG_MOD_INFO(gPcmDbg, "<<<<<<<<<<<<<<<Read Need suspend >>>>>>>>>>>>>>>");
            if (!recoverSuspend(h)) {
                DBG_MOD_INFO(gPcmDbg, "resume read from suspend fail");
            }
        } else if (r < 0) {
            DBG_MOD_INFO(gPcmDbg, "Error snd_pcm_readi: [%s]\n", snd_strerror(static_cast<int>(r)));
            return -1;
        }
        if (r > 0) {
            remaining -= static_cast<snd_pcm_uframes_t>(r);
            pos += static_cast<size_t>(r) * pcm->bits_per_frame / 8;
        }
    }
    return static_cast<int32_t>(frames);
}

// Sends exactly one period, filling a shorter one with silence, so success returns chunk_size
// rather than the caller's count. With a period of 1024, 600 frames get 424 of silence and the
// result is 1024; 0 frames send a period of pure silence.
int32_t uAlsaWritePcm(PcmContainer* pcm, uint32_t frames)
{
    if (!validStream(__func__, pcm)) {
        return -1;
    }
    // data_buf holds one period; more would be read from past its end.
    if (frames > pcm->chunk_size) {
        DBG_MOD_INFO(gPcmDbg, "%s -- %u frames above the period of %u\n", __func__, frames, pcm->chunk_size);
        return -1;
    }
    if (frames < pcm->chunk_size) {
        // The length is in samples, not frames, hence the channel factor: 424 stereo frames are
        // 848 samples. The format is passed because silence is not zero bytes in unsigned formats.
        snd_pcm_format_set_silence(static_cast<snd_pcm_format_t>(pcm->format),
                                   pcm->data_buf + static_cast<size_t>(frames) * pcm->bits_per_frame / 8,
                                   (pcm->chunk_size - frames) * pcm->channels);
        frames = pcm->chunk_size;
    }
    return writeFrames(pcm, frames, "<playback_alsa><<<<<<<<<<<<<<<Write Need suspend [%s]>>>>>>>>>>>>>>>\n");
}

// Sends only the given frames, without padding, and returns that count. With 0 frames the loop
// never runs, so the device is not touched and the result is 0.
int32_t uAlsaWritePcmForAnysize(PcmContainer* pcm, uint32_t frames)
{
    if (!validStream(__func__, pcm)) {
        return -1;
    }
    if (frames > pcm->chunk_size) {
        DBG_MOD_INFO(gPcmDbg, "%s -- %u frames above the period of %u\n", __func__, frames, pcm->chunk_size);
        return -1;
    }
    return writeFrames(pcm, frames, "<playback_alsa><<<<<<<<<<<<<<< Need suspend [%s]>>>>>>>>>>>>>>>\n");
}

int32_t uAlsaGetPcmState(snd_pcm_t* handle)
{
    // Indexed by the numeric state, so the order must match ALSA's snd_pcm_state_t from 0 to 8. A
    // state outside the table is logged as unknown but still returned.
    static constexpr const char* kNames[] = {
        "SND_PCM_STATE_OPEN",    "SND_PCM_STATE_SETUP",     "SND_PCM_STATE_PREPARED",
        "SND_PCM_STATE_RUNNING", "SND_PCM_STATE_XRUN",      "SND_PCM_STATE_DRAINING",
        "SND_PCM_STATE_PAUSED",  "SND_PCM_STATE_SUSPENDED", "SND_PCM_STATE_DISCONNECTED",
    };
    if (handle == nullptr) {
        DBG_MOD_INFO(gPcmDbg, "%s -- Invail pcm handle fail\n", __func__);
        return -1;
    }
    const int state = snd_pcm_state(handle);
    if (state >= 0 && state < static_cast<int>(sizeof(kNames) / sizeof(kNames[0]))) {
        DBG_MOD_INFO(gPcmDbg, "Current PCM state is %s %d\n", kNames[state], state);
    } else {
        DBG_MOD_INFO(gPcmDbg, "Current PCM state is UNKNOW %d\n", state);
    }
    return state;
}

// Stops at once by dropping the queued frames, which are lost. The PCM then takes no data until
// uAlsaResume prepares it.
int32_t uAlsaPause(snd_pcm_t* handle)
{
    if (handle == nullptr) {
        DBG_MOD_INFO(gPcmDbg, "%s -- Invail pcm handle fail\n", __func__);
        return -1;
    }
    const int err = snd_pcm_drop(handle);
    if (err < 0) {
        DBG_MOD_INFO(gPcmDbg, "uAlsaPause -- drop fail %d\n", err);
        return err;
    }
    return 0;
}

// Makes the PCM ready again but does not start it or bring back dropped audio; playback begins
// once newly written frames reach the start threshold.
int32_t uAlsaResume(snd_pcm_t* handle)
{
    if (handle == nullptr) {
        DBG_MOD_INFO(gPcmDbg, "%s -- Invail pcm handle fail\n", __func__);
        return -1;
    }
    const int err = snd_pcm_prepare(handle);
    if (err < 0) {
        DBG_MOD_INFO(gPcmDbg, "uAlsaResume -- prepare fail %d\n", err);
        return err;
    }
    return 0;
}

// Returns a container that the caller owns and must release with uAlsaPcmClose, or null when a
// step fails. The hardware step has to precede the software step, whose default threshold is the
// buffer size it found.
PcmContainer* uAlsaPcmOpen(PcmOpenParam param)
{
    // The zero fill matters: the cleanup paths and the first data_buf replacement rely on unset
    // pointers being null.
    auto* pcm = static_cast<PcmContainer*>(std::calloc(1, sizeof(PcmContainer)));
    if (pcm == nullptr) {
        puts("malloc pcmParams error!\r");
        return nullptr;
    }
    pcm->format = param.format;
    pcm->channels = param.channels;
    pcm->rate = param.rate;
    // One byte longer than the field and zeroed, so a name that fills param.device completely is
    // still terminated.
    char device[sizeof(param.device) + 1] = {};
    memcpy(device, param.device, sizeof(param.device));

    usleep(500 * 1000);
    const int err = snd_pcm_open(&pcm->handle, device, static_cast<snd_pcm_stream_t>(param.stream), 0);
    if (err < 0) {
        DBG_MOD_INFO(gPcmDbg, "snd_pcm_open %s error! line:%d.\r\n", device, __LINE__);
        // Nothing but the container exists yet, so it is freed here without failOpen and its
        // marker removal.
        pcm->handle = nullptr;
        std::free(pcm);
        return nullptr;
    }
    if (param.buffer_frames != 0) {
        DBG_MOD_INFO(gPcmDbg, "uAlsaSetHwParamsBySize %d,%d! line:%d.\r\n", static_cast<int>(param.buffer_frames),
                     static_cast<int>(param.period_frames), __LINE__);
        if (uAlsaSetHwParamsBySize(pcm, param.buffer_frames, param.period_frames) != 0) {
            DBG_MOD_INFO(gPcmDbg, "uAlsaSetHwParamsBySize error! line:%d.\r\n", __LINE__);
            return failOpen(pcm, device);
        }
    }
    int32_t res = 0;
    if (param.start_threshold != 0) {
        DBG_MOD_INFO(gPcmDbg, "uAlsaSetSwParams %d frame! line:%d.\r\n", static_cast<int>(param.start_threshold),
                     __LINE__);
        res = uAlsaSetSwParams(pcm, param.start_threshold);
    } else {
        DBG_MOD_INFO(gPcmDbg, "uAlsaSetSwParams default! line:%d.\r\n", __LINE__);
        // buffer_size is the size the device granted, so by default playback starts only once the
        // whole buffer is full.
        res = uAlsaSetSwParams(pcm, pcm->buffer_size);
    }
    if (res != 0) {
        DBG_MOD_INFO(gPcmDbg, "uAlsaSetSwParams error! line:%d.\r\n", __LINE__);
        return failOpen(pcm, device);
    }
    return pcm;
}

// Ends the stream and frees the container, which must not be used afterwards. A non-zero `drain`
// waits until the queued frames have played; 0 discards them. A container whose hardware setup
// failed has a null handle and is only freed.
int32_t uAlsaPcmClose(PcmContainer* pcm, uint8_t drain)
{
    if (pcm == nullptr) {
        return -1;
    }
    if (pcm->handle != nullptr) {
        if (drain != 0) {
            snd_pcm_drain(pcm->handle);
        } else {
            snd_pcm_drop(pcm->handle);
        }
        snd_pcm_close(pcm->handle);
    }
    std::free(pcm->data_buf);
    std::free(pcm);
    return 0;
}
