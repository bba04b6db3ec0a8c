/*
 * Runs a capture device into a playback device under the control of an application's messages.
 * process passes a message to handle, which starts, pauses or stops the stream; start creates a
 * loop thread, and that thread opens the ring, creates the record and play threads, waits for both
 * and frees the ring. The two sides meet only in link_: its running flag keeps them going, and a
 * side that fails to set up clears it so that the other ends as well. A stop merely clears the
 * flag, and the loop thread is joined by the next start or by exit.
 */
#include "main/source_in/capture_loop/capture_loop.h"

#include "main/am/am.h"
#include "main/cli/dbg_level.h"
#include "main/playback/playback_alsa/playback_alsa.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kCaptureDevice = "hw:0,1";
constexpr uint32_t kFormat = SND_PCM_FORMAT_S16_LE;
constexpr uint16_t kChannels = 2;
constexpr uint32_t kRate = 44100;
// 80 ms, which at 44100 Hz is 3528 frames, or 14112 bytes of 16-bit stereo.
constexpr uint32_t kBufferTimeUs = 80000;
// The capture device settles before it is opened; a stop cuts the wait short.
constexpr std::chrono::milliseconds kBeforeCaptureOpen{500};
// A failed read is retried after this pause rather than at once.
constexpr std::chrono::milliseconds kReadRetry{10};

PcmContainer* newContainer()
{
    // calloc leaves the remaining fields zero, among them the handle and the data buffer.
    auto* pcm = static_cast<PcmContainer*>(calloc(1, sizeof(PcmContainer)));
    if (pcm != nullptr) {
        pcm->format = kFormat;
        pcm->channels = kChannels;
        pcm->rate = kRate;
    }
    return pcm;
}

// Needs an open PCM, as it drains and closes the handle. After a failed uAlsaSetHwParams the PCM
// is closed already, so those paths free only the container.
void closeContainer(PcmContainer* pcm)
{
    snd_pcm_drain(pcm->handle);
    free(pcm->data_buf);
    snd_pcm_close(pcm->handle);
    free(pcm);
}

}  // namespace

void CaptureLoop::init(handle_t app)
{
    app_ = app;
    initialised_.store(0);
    link_.setPaused(false);
}

int32_t CaptureLoop::exit()
{
    if (!inited()) {
        return -1;
    }
    // Nothing the loop uses may be torn down under it.
    link_.stop();
    // stop only clears the flags; the join is what ensures that the record and play threads have
    // ended too.
    joinEnded();
    initialised_.store(0);
    return 0;
}

int32_t CaptureLoop::process(uint32_t msgId, const void* data, uint32_t size)
{
    if (!inited() || data == nullptr) {
        return -1;
    }
    if (msgId >= AM_BRDCST_MSG_BASE || msgId != E_APP_PRI_ALSA_PB_MSG) {
        return 0;
    }
    DBG_MOD_INFO(*config_.dbg, "E_APP_PRI_ALSA_PB_MSG");
    CaptureLoopMsg msg{};
    // Copies 16 bytes at most; a shorter body leaves the rest of msg zero.
    memcpy(&msg, data, size < sizeof(msg) ? size : sizeof(msg));
    // A body under 4 bytes holds no whole id. Without this test the zeroed id would pass for
    // CAPTURE_LOOP_START, which is 0.
    if (size >= sizeof(msg.ui4Id)) {
        handle(msg.ui4Id);
    }
    return 0;
}

int32_t CaptureLoop::send(const CaptureLoopMsg* msg)
{
    if (!inited() || msg == nullptr) {
        return -1;
    }
    const int32_t res = u_app_send_msg(app_, E_APP_PRI_ALSA_PB_MSG, msg, sizeof(*msg), nullptr, 0);
    if (res != 0) {
        DBG_MOD_ERR(*config_.dbg, "_app_send_msg sent E_APP_PRI_ALSA_PB_MSG failed, i4Ret[%d]\n",
                    static_cast<int>(res));
        return -1;
    }
    return 0;
}

void CaptureLoop::handle(uint32_t id)
{
    dbgPrint(config_.dbg->level(), DBG_LEVEL_INFO, config_.msgIdLine, static_cast<int>(id));
    switch (id) {
    case CAPTURE_LOOP_START:
        if (running()) {
            DBG_MOD_INFO(*config_.dbg, "thread is running!!!");
        } else {
            start();
        }
        break;
    case CAPTURE_LOOP_PAUSE_RESUME:
        if (!running()) {
            DBG_MOD_INFO(*config_.dbg, "thread not running!");
        } else {
            // One message serves both directions: it pauses a running stream and resumes a paused
            // one.
            link_.setPaused(!paused());
        }
        break;
    case CAPTURE_LOOP_STOP:
        // Does not wait for the threads, so the message is dealt with at once.
        link_.stop();
        break;
    default:
        break;
    }
}

void CaptureLoop::joinEnded()
{
    // A thread may be joined only once, and loopStarted_ keeps a second call from trying.
    if (loopStarted_) {
        pthread_join(loop_, nullptr);
        loopStarted_ = false;
    }
}

void CaptureLoop::start()
{
    // A loop that was stopped may still be winding down: it ends before a new one shares its state.
    joinEnded();
    // Running from here on, so that a second start before the thread runs is refused.
    link_.setRunning();
    if (pthread_create(&loop_, nullptr, loopThread, this) != 0) {
        DBG_MOD_ERR(*config_.dbg, "pthread_create error!");
        // Takes back setRunning, or every later start would be refused as already running.
        link_.stop();
        return;
    }
    loopStarted_ = true;
}

void* CaptureLoop::loopThread(void* self)
{
    static_cast<CaptureLoop*>(self)->runLoop();
    return nullptr;
}

void* CaptureLoop::recordThread(void* self)
{
    static_cast<CaptureLoop*>(self)->record();
    return nullptr;
}

void* CaptureLoop::playThread(void* self)
{
    static_cast<CaptureLoop*>(self)->play();
    return nullptr;
}

void CaptureLoop::runLoop()
{
    if (!link_.open(config_.ringBytes)) {
        DBG_MOD_ERR(*config_.dbg, "ringbuf malloc failed!");
        // Clearing the flag lets a later start message through; that start joins this thread
        // first.
        link_.stop();
        return;
    }
    if (pthread_create(&record_, nullptr, recordThread, this) != 0) {
        DBG_MOD_ERR(*config_.dbg, "%s", config_.recordCreateFailure);
        link_.stop();
        link_.close();
        return;
    }
    if (pthread_create(&play_, nullptr, playThread, this) != 0) {
        DBG_MOD_ERR(*config_.dbg, "%s", config_.playCreateFailure);
        // The stop must come before the join, as record would otherwise go on capturing and never
        // return.
        link_.stop();
        pthread_join(record_, nullptr);
        link_.close();
        return;
    }
    pthread_join(record_, nullptr);
    // A play side still waiting for data learns that no more comes.
    link_.wake();
    pthread_join(play_, nullptr);
    // Both threads use the ring, so it is freed only after both joins.
    link_.close();
}

void CaptureLoop::record()
{
    if (config_.progressLines) {
        DBG_MOD_INFO(*config_.dbg, "tdmInRecordProcess begin!");
    }
    PcmContainer* pcm = newContainer();
    if (pcm == nullptr) {
        DBG_MOD_ERR(*config_.dbg, "malloc pcmParams failed!");
        link_.stop();
        return;
    }
    // A stop during this wait does not skip the open: the device is still set up, the loop below
    // does not run, and the container is closed in the usual way.
    link_.waitUnlessStopped(kBeforeCaptureOpen);
    const int err = snd_pcm_open(&pcm->handle, kCaptureDevice, SND_PCM_STREAM_CAPTURE, 0);
    if (err < 0) {
        if (config_.openFailureWithError) {
            DBG_MOD_ERR(*config_.dbg, "snd_pcm_open failed!i4Ret:%d\n", err);
        } else {
            DBG_MOD_ERR(*config_.dbg, "snd_pcm_open failed!");
        }
        free(pcm);
        link_.stop();
        return;
    }
    if (config_.progressLines) {
        DBG_MOD_INFO(*config_.dbg, "tdmInRecordProcess snd_pcm_open successfully!");
    }
    if (uAlsaSetHwParams(pcm, kBufferTimeUs) != 0) {
        DBG_MOD_ERR(*config_.dbg, "uAlsaSetHwParams failed!");  // the PCM is closed already
        free(pcm);
        link_.stop();
        return;
    }
    if (config_.progressLines) {
        DBG_MOD_INFO(*config_.dbg, "tdmInRecordProcess uAlsaSetHwParams successfully!");
    }
    while (link_.running.load() != 0) {
        if (link_.paused.load() != 0) {
            link_.waitWhilePaused();
        }
        // After a pause (or a stop during one) the ring starts empty, so playback goes on with
        // what is captured from now on.
        if (link_.clearPending()) {
            link_.clearIfPending();
            if (config_.progressLines && link_.running.load() == 0) {
                DBG_MOD_INFO(*config_.dbg, "receive stop cli and clear ring buffer!");
            }
            // Back to the top, because the stream may have been stopped or paused again while the
            // ring was being emptied.
            continue;
        }
        if (uAlsaReadPcm(pcm, pcm->chunk_size) != static_cast<int32_t>(pcm->chunk_size)) {
            // The incomplete period is dropped. The wait keeps a failing device from spinning this
            // loop, yet ends at once on a stop.
            link_.waitUnlessStopped(kReadRetry);
            continue;
        }
        // A read that waited through a pause and its resume brings audio from after the resume:
        // it goes into the emptied ring.
        link_.clearIfPending();
        // The result can be ignored: put gives up only when the stream stopped or paused, and the
        // next round checks both.
        link_.put(pcm->data_buf, pcm->chunk_bytes);
    }
    // The loop can end with a pause not yet cleared, for instance when the stop came during put.
    link_.clearIfPending();
    closeContainer(pcm);
}

void CaptureLoop::play()
{
    PcmContainer* pcm = newContainer();
    if (pcm == nullptr) {
        DBG_MOD_ERR(*config_.dbg, "malloc failed!");
        link_.stop();
        return;
    }
    const int err = snd_pcm_open(&pcm->handle, config_.playDevice, SND_PCM_STREAM_PLAYBACK, 0);
    if (err < 0) {
        DBG_MOD_ERR(*config_.dbg, "snd_pcm_open failed!, i4Ret = %d\n", err);
        free(pcm);
        link_.stop();
        return;
    }
    DBG_MOD_INFO(*config_.dbg, "snd_pcm_open success!");
    if (uAlsaSetHwParams(pcm, kBufferTimeUs) != 0) {
        DBG_MOD_ERR(*config_.dbg, "uAlsaSetHwParams failed!");
        free(pcm);
        link_.stop();
        return;
    }
    // Playback starts only once the device buffer is full.
    if (uAlsaSetSwParams(pcm, pcm->buffer_size) != 0) {
        DBG_MOD_ERR(*config_.dbg, "uAlsaSetSwParams failed!");
        // Unlike in the branch above, the PCM is still open here and has to be closed.
        closeContainer(pcm);
        link_.stop();
        return;
    }
    while (link_.running.load() != 0) {
        // Being resumed is not enough: until record has emptied the ring, it may still hold audio
        // from before the pause.
        if (link_.paused.load() != 0 || link_.clearPending()) {
            link_.waitUntilCleared();
            continue;
        }
        const uint32_t got = link_.take(pcm->data_buf, pcm->chunk_bytes);
        if (got < pcm->chunk_bytes) {
            if (link_.running.load() != 0) {
                continue;  // paused: that period is not played
            }
            // The stream stopped in mid-period. The device is given whole periods, so the rest
            // becomes silence, which is 0 for signed 16-bit samples: with 1000 of 4096 bytes
            // taken, 3096 are zeroed. The loop ends after this write.
            memset(pcm->data_buf + got, 0, pcm->chunk_bytes - got);
        }
        uAlsaWritePcm(pcm, pcm->chunk_size);
    }
    if (config_.progressLines) {
        DBG_MOD_INFO(*config_.dbg, "tdmInPlayProcess end!");
    }
    // Draining lets the periods already queued play out before the device closes.
    closeContainer(pcm);
}
