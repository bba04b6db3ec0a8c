/*
 * Plays the line input through two worker threads joined by a ring buffer. Orders from the state
 * manager and the console become private messages to the application itself, which
 * playbackLineInProcessMsg carries out. A start creates a stream thread, which opens the ring,
 * starts the capture and playback workers, joins both and reports stopped. The threads share
 * gPlaybackLineInThisObj, whose link holds the running and paused flags that the workers test on
 * each pass. Clearing the running flag is what ends a stream, so it must come before a join.
 */
#include "main/source_in/line_in/playback_line_in.h"

#include "main/am/aee/aee.h"
#include "main/am/am.h"
#include "main/cli/cli.h"
#include "main/cli/dbg_level.h"
#include "main/playback/playback_alsa/playback_alsa.h"
#include "main/playback/usb/playback_usb.h"
#include "main/source_in/capture_link/capture_link.h"
#include "main/source_in/line_in/line_in_level.h"
#include "main/state_mngr/msg/sm_msg.h"
#include "main/state_mngr/state_mngr.h"
#include "platform/quorid/quorid.h"
#include "platform/sbroot/sb_root.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

namespace {

DbgModule gLineInDbg{"<line_in>", LINE_IN_APP_NAME, DBG_LAYER_APP, 0x01FF, {DbgPrefix::TagFuncColon, DbgEnd::None}};

constexpr amb_app_sizes_t kSizes = {131072, 130, 64, 128, 4096};
constexpr uint32_t kCliMask = 2;

// Both devices: S16_BE, stereo, 48 kHz, a buffer of at most 80 ms.
constexpr uint32_t kFormat = SND_PCM_FORMAT_S16_BE;
constexpr uint16_t kChannels = 2;
constexpr uint32_t kRate = 48000;
constexpr uint32_t kBufferTimeUs = 80000;
// 48000 frames x 2 channels x 2 bytes = 192000, so a change of rate, channels or format changes
// this figure too.
constexpr uint32_t kRingBytes = 192000;  // one second of the stream
constexpr const char* kCaptureDevice = "line_in";
constexpr const char* kPlaybackDevice = "main";
constexpr const char* kMainMarker = "/tmp/kvxac0_opened";
// A failed read is retried after this pause rather than at once.
constexpr std::chrono::milliseconds kReadRetry{10};
// Playback waits this long after a pause before it plays again.
constexpr std::chrono::milliseconds kAfterPause{1000};

constexpr uint32_t smWord(uint32_t group, uint32_t body)
{
    return smMsgWord(group, body, 0);
}

constexpr uint8_t kStatusStopped = SM_PLAY_STATUS_STOP;
constexpr uint8_t kStatusPlaying = SM_PLAY_STATUS_PLAY;
constexpr uint8_t kStatusPaused = SM_PLAY_STATUS_PAUSE;

struct PlaybackLineIn {
    handle_t ui4AppHandle = 0;  // touched only on the application's thread
    // Set last in init and cleared last in exit; while it is 0, messages are neither posted nor
    // processed.
    std::atomic<uint8_t> fgInited{0};
    // The mean magnitude divided by 100, not the raw mean; stored by the capture worker and read
    // by playbackLineInGetSampleAverage, hence atomic.
    std::atomic<int32_t> i4SampleAverage{0};
    // The running stream: its flags, ring and the lock both threads wait on.
    CaptureLink link;
    // The stream's own thread, which starts and joins the two workers; joined before a new stream
    // starts and by the exit function.
    pthread_t tLineInThread{};
    // True while tLineInThread names a thread not yet joined, even one that has already ended.
    bool fgLineInThread = false;
    pthread_t tRecordThread{};
    pthread_t tPlayThread{};
};

PlaybackLineIn gPlaybackLineInThisObj;

// --- state manager ---------------------------------------------------------------------------

int32_t sendToSm(uint32_t sender, uint32_t word)
{
    appmsg_t msg{};
    msg.ui4_sender_id = sender;
    msg.ui4_msg_type = word;
    handle_t sm = 0;
    u_am_get_app_handle_from_name(&sm, SM_APP_NAME);
    return u_app_send_msg(sm, E_APP_MSG_TYPE_STATE_MNGR, &msg, sizeof(msg), nullptr, 0);
}

int32_t playbackineInSendPlayRequestToSm()
{
    if (sendToSm(MSG_FROM_LINE_IN, smWord(SM_REQUEST_GRP, SM_BODY_PLAY)) != 0) {
        DBG_MOD_ERR(gLineInDbg, "playbackineInSendPlayRequestToSm failed ");
        return -1;
    }
    return 0;
}

// Reports under the sender id of the source that is current at this moment, because one stream
// serves external Bluetooth, aux and line-in; with any other source the sender id stays 0. Called
// on both the application's thread and the stream thread.
int32_t playbackLineInSendPbStatusToSm(uint8_t status)
{
    const uint32_t source = uSmGetCurrentSource();
    DBG_MOD_INFO(gLineInDbg, "eCurrentSource=%d\n", static_cast<int>(source));
    uint32_t sender = 0;
    if (source == SM_SOURCE_BT_EXT_IN) {
        sender = MSG_FROM_BT_EXT_IN;
    } else if (source == SM_SOURCE_AUX_IN) {
        sender = MSG_FROM_AUX_IN;
    } else if (source == SM_SOURCE_LINE_IN) {
        sender = MSG_FROM_LINE_IN;
    }
    if (sendToSm(sender, smWord(SM_INFORM_GRP, status)) != 0) {
        DBG_MOD_ERR(gLineInDbg, "playbackLineInSendPbStatusToSm failed");
        return -1;
    }
    DBG_MOD_INFO(gLineInDbg, "playback send %d status to sm!\n", status);
    return 0;
}

void postToSelf(uint32_t id)
{
    const LineInMsg msg{id, {0, 0, 0}};
    uPlaybackLineInSendMsg(&msg);
}

// A request and a permit are obeyed alike: play, stop, pause and resume each become a private
// message. A forbid is only logged, and other groups are ignored.
void playbackLineInSmMsgProcess(const appmsg_t& msg)
{
    const uint32_t group = SM_MSG_GRP(msg.ui4_msg_type);
    const uint32_t body = SM_MSG_BDY(msg.ui4_msg_type);
    if (group == SM_REQUEST_GRP || group == SM_PERMIT_GRP) {
        if (body == SM_BODY_PLAY) {
            postToSelf(LINE_IN_CREATE_THREAD);
        } else if (body == SM_BODY_STOP) {
            postToSelf(LINE_IN_STOP);
        } else if (body == SM_BODY_PAUSE || body == SM_BODY_RESUME) {
            // Both orders post the same toggle, so the outcome depends on whether the stream is
            // paused when the message is handled.
            postToSelf(LINE_IN_PLAY_PAUSE);
        }
    } else if (group == SM_FORBID_GRP) {
        DBG_MOD_INFO(gLineInDbg, "forbid msg body[%d]\n", static_cast<int>(body));
    }
}

// --- stream ----------------------------------------------------------------------------------

// A container for the stream's format with its PCM opened on `device`; nullptr after the failure's
// log lines, with the stream stopped.
PcmContainer* openStream(const char* device, snd_pcm_stream_t stream, const char* allocFailure)
{
    CaptureLink& link = gPlaybackLineInThisObj.link;
    auto* pcm = static_cast<PcmContainer*>(calloc(1, sizeof(PcmContainer)));
    if (pcm == nullptr) {
        DBG_MOD_ERR(gLineInDbg, "%s", allocFailure);
        // Stopping the link here lets the other worker leave its loop too, so the stream thread
        // can join both and report stopped.
        link.stop();
        return nullptr;
    }
    pcm->format = kFormat;
    pcm->channels = kChannels;
    pcm->rate = kRate;
    const int err = snd_pcm_open(&pcm->handle, device, stream, 0);
    if (err < 0) {
        if (stream == SND_PCM_STREAM_CAPTURE) {
            DBG_MOD_ERR(gLineInDbg, "snd_pcm_open failed!");
            DBG_MOD_ERR(gLineInDbg, "i4Ret is %d ,errno is %s\n", err, snd_strerror(err));
        } else {
            DBG_MOD_ERR(gLineInDbg, "snd_pcm_open failed!, i4Ret = %d\n", err);
        }
        free(pcm);
        link.stop();
        return nullptr;
    }
    if (uAlsaSetHwParams(pcm, kBufferTimeUs) != 0) {
        // The PCM is closed already.
        DBG_MOD_ERR(gLineInDbg, "uAlsaSetHwParams failed!");
        free(pcm);
        link.stop();
        return nullptr;
    }
    return pcm;
}

void closeStream(PcmContainer* pcm)
{
    // Drain lets the queued playback frames sound before the close. The buffer hangs off the
    // container, so it is freed first.
    snd_pcm_drain(pcm->handle);
    const int res = snd_pcm_close(pcm->handle);
    free(pcm->data_buf);
    free(pcm);
    DBG_MOD_INFO(gLineInDbg, "<LINE_IN> i4Ret=%d!\n", res);
}

void* playbackLineInRecordProcess(void*)
{
    CaptureLink& link = gPlaybackLineInThisObj.link;
    PcmContainer* pcm = openStream(kCaptureDevice, SND_PCM_STREAM_CAPTURE, "malloc pcmParams failed!");
    if (pcm == nullptr) {
        return nullptr;
    }
    // Kept on this thread's stack, so the counters start at zero with each stream and need no
    // lock.
    LineInLevel level{};
    lineInLevelReset(&level);
    while (link.running.load() != 0) {
        if (link.paused.load() != 0) {
            link.waitWhilePaused();
            continue;
        }
        // Only a whole chunk is used; a short or failed read is dropped and tried again after the
        // pause, unless the stream stops meanwhile.
        if (uAlsaReadPcm(pcm, pcm->chunk_size) != static_cast<int32_t>(pcm->chunk_size)) {
            link.waitUnlessStopped(kReadRetry);
            continue;
        }
        gPlaybackLineInThisObj.i4SampleAverage.store(lineInLevelStep(&level, pcm->data_buf, pcm->chunk_bytes));
        link.put(pcm->data_buf, pcm->chunk_bytes);
    }
    closeStream(pcm);
    return nullptr;
}

void* playbackLineInPlayProcess(void*)
{
    CaptureLink& link = gPlaybackLineInThisObj.link;
    if (access(sb::path(kMainMarker).c_str(), F_OK) == 0) {
        quorid_exec("rm -rf /tmp/kvxac0_opened", 0);
    }
    quorid_exec("vesk_dbg bufrule 6 6 24 0 0", 0);
    quorid_exec("vesk_dbg mixminbuf 1", 0);
    usleep(5 * 1000);
    PcmContainer* pcm = openStream(kPlaybackDevice, SND_PCM_STREAM_PLAYBACK, "malloc failed!");
    if (pcm == nullptr) {
        return nullptr;
    }
    bool wasPaused = false;
    while (link.running.load() != 0) {
        if (link.paused.load() != 0) {
            // What was captured before the pause is not played after it.
            wasPaused = true;
            link.clear();
            link.waitWhilePaused();
            continue;
        }
        // First pass after a pause: the ring was emptied, so the capture worker gets up to a
        // second to refill it. The continue tests the flags again, since a stop or a new pause may
        // have come during the wait.
        if (wasPaused) {
            wasPaused = false;
            link.waitUnlessStopped(kAfterPause);
            continue;
        }
        if (link.take(pcm->data_buf, pcm->chunk_bytes) < pcm->chunk_bytes) {
            continue;  // stopped or paused while the period filled
        }
        uAlsaWritePcm(pcm, pcm->chunk_size);
    }
    closeStream(pcm);
    return nullptr;
}

// Owns the ring and both workers for one stream. Every way out reports stopped, and the ring is
// closed only once no worker can be using it.
void* playbackLineInThread(void*)
{
    PlaybackLineIn& self = gPlaybackLineInThisObj;
    CaptureLink& link = self.link;
    if (!link.open(kRingBytes)) {
        DBG_MOD_ERR(gLineInDbg, "ringbuf malloc failed!");
        link.stop();
        playbackLineInSendPbStatusToSm(kStatusStopped);
        return nullptr;
    }
    if (pthread_create(&self.tRecordThread, nullptr, playbackLineInRecordProcess, nullptr) != 0) {
        DBG_MOD_ERR(gLineInDbg, "line_in record thread create failed!");
        link.stop();
        link.close();
        playbackLineInSendPbStatusToSm(kStatusStopped);
        return nullptr;
    }
    if (pthread_create(&self.tPlayThread, nullptr, playbackLineInPlayProcess, nullptr) != 0) {
        DBG_MOD_ERR(gLineInDbg, "line_in play thread create failed!");
        // The capture worker is already running: without the stop its loop would not end and the
        // join would wait for good.
        link.stop();
        pthread_join(self.tRecordThread, nullptr);
        link.close();
        playbackLineInSendPbStatusToSm(kStatusStopped);
        return nullptr;
    }
    DBG_MOD_INFO(gLineInDbg, "create record and play thread!");
    // Blocks here for the life of the stream; both workers return once the running flag clears,
    // whether by an order or by a failed open.
    pthread_join(self.tRecordThread, nullptr);
    pthread_join(self.tPlayThread, nullptr);
    link.close();
    playbackLineInSendPbStatusToSm(kStatusStopped);
    return nullptr;
}

// Joins the thread of an earlier stream; its running flag is clear, so it is ending.
void joinEndedStream()
{
    PlaybackLineIn& self = gPlaybackLineInThisObj;
    // Without a thread to join this does nothing; the flag is cleared so that one thread is never
    // joined twice.
    if (self.fgLineInThread) {
        pthread_join(self.tLineInThread, nullptr);
        self.fgLineInThread = false;
    }
}

int32_t playbackLineInCreateThread()
{
    PlaybackLineIn& self = gPlaybackLineInThisObj;
    // Must come before setRunning: an old worker that saw the flag set again would go on looping,
    // and this join would not return.
    joinEndedStream();
    // Running from here on, so that a second start before the thread runs is not taken.
    self.link.setRunning();
    const int err = pthread_create(&self.tLineInThread, nullptr, playbackLineInThread, nullptr);
    if (err != 0) {
        DBG_MOD_ERR(gLineInDbg, "pthread_create error!");
        // Takes the running flag back, or the next start would be answered as already running.
        self.link.stop();
        playbackLineInSendPbStatusToSm(kStatusStopped);
        return -1;
    }
    self.fgLineInThread = true;
    playbackLineInSendPbStatusToSm(kStatusPlaying);
    return 0;
}

// Stops a stream and waits until its threads have ended.
void stopAndJoinStream()
{
    gPlaybackLineInThisObj.link.stop();
    joinEndedStream();
}

const char* msgName(uint32_t id)
{
    // Indexed by message id, so the order must follow LineInMsgId: 3 gives "LINE_IN_STOP", while 5
    // is past the end and gives "UNKNOWN".
    static constexpr const char* kNames[] = {"LINE_IN_REQUEST_PLAY", "LINE_IN_CREATE_THREAD", "LINE_IN_PLAY_PAUSE",
                                             "LINE_IN_STOP", "LINE_IN_SHOW_SAMPLE_AVERAGE"};
    return id < sizeof(kNames) / sizeof(kNames[0]) ? kNames[id] : "UNKNOWN";
}

void playbackLineInAlsaMsgProcess(uint32_t id)
{
    CaptureLink& link = gPlaybackLineInThisObj.link;
    DBG_MOD_INFO(gLineInDbg, "msg id [%d]\n", static_cast<int>(id));
    DBG_MOD_INFO(gLineInDbg, "%s\n", msgName(id));
    switch (id) {
    case LINE_IN_REQUEST_PLAY:
        // Starts nothing itself: the stream starts when the state manager's play order arrives and
        // is posted back as LINE_IN_CREATE_THREAD.
        playbackineInSendPlayRequestToSm();
        break;
    case LINE_IN_CREATE_THREAD:
        if (!playbackLineInIsRunning()) {
            playbackLineInCreateThread();
            break;
        }
        DBG_MOD_INFO(gLineInDbg, "thread is running!!!");
        if (playbackLineInIsPaused()) {
            // A start during a pause resumes the existing stream instead of creating a second one.
            link.setPaused(false);
            playbackLineInSendPbStatusToSm(kStatusPlaying);
        } else {
            DBG_MOD_INFO(gLineInDbg, "linein is playing!!!");
        }
        break;
    case LINE_IN_PLAY_PAUSE:
        if (!playbackLineInIsRunning()) {
            DBG_MOD_INFO(gLineInDbg, "thread not running!");
            break;
        }
        link.setPaused(!playbackLineInIsPaused());
        // Read back after the toggle, so a playing stream is reported as paused (3) and a paused
        // one as playing (1).
        playbackLineInSendPbStatusToSm(playbackLineInIsPaused() ? kStatusPaused : kStatusPlaying);
        break;
    case LINE_IN_STOP:
        if (playbackLineInIsRunning()) {
            DBG_MOD_INFO(gLineInDbg, "playbackLineInStop");
            // No status is sent here: the stream thread reports stopped after both workers have
            // ended. With no stream running nobody else would answer, so the other branch reports
            // itself.
            link.stop();
        } else {
            DBG_MOD_INFO(gLineInDbg, "line in already stop, just infrom status to sm ");
            playbackLineInSendPbStatusToSm(kStatusStopped);
        }
        break;
    case LINE_IN_SHOW_SAMPLE_AVERAGE: {
        const int32_t level = playbackLineInGetSampleAverage();
        if (level < 0) {
            DBG_MOD_INFO(gLineInDbg, "playbackLineInGetSampleAverage error");
        } else {
            DBG_MOD_INFO(gLineInDbg, "SampleAverage %d \n", static_cast<int>(level));
        }
        break;
    }
    default:
        break;
    }
}

// --- application -----------------------------------------------------------------------------

int32_t playbackLineInInit(const char*, handle_t app)
{
    PlaybackLineIn& self = gPlaybackLineInThisObj;
    self.ui4AppHandle = app;
    // Stays 0 until the end of init, so a failed attach leaves the application refusing messages.
    self.fgInited.store(0);
    self.link.setPaused(false);
    self.i4SampleAverage.store(0);
    const int32_t attached = playbackLineInCliAttachCmdTbl();
    if (attached != CLIR_OK && attached != CLIR_NOT_INIT) {
        DBG_MOD_ERR(gLineInDbg, "Err: playbackLineInCliAttachCmdTbl() failed \r");
        return -1;
    }
    self.fgInited.store(1);
    return 0;
}

int32_t playbackLineInExit(handle_t, uint32_t)
{
    PlaybackLineIn& self = gPlaybackLineInThisObj;
    if (self.fgInited.load() == 0) {
        return -1;
    }
    // Nothing of a running stream may outlive the application.
    stopAndJoinStream();
    self.fgInited.store(0);
    return 0;
}

int32_t playbackLineInProcessMsg(handle_t, uint32_t msgId, const void* data, uint32_t size)
{
    if (gPlaybackLineInThisObj.fgInited.load() == 0 || data == nullptr) {
        return -1;
    }
    if (msgId >= AM_BRDCST_MSG_BASE) {
        return 0;
    }
    switch (msgId) {
    case E_APP_PRI_ALSA_PB_MSG: {
        DBG_MOD_INFO(gLineInDbg, "E_APP_PRI_ALSA_PB_MSG");
        LineInMsg msg{};
        // Copied into a zeroed message, at most 16 bytes: 4 bytes are enough for the id, fewer are
        // ignored, and a longer body is cut.
        memcpy(&msg, data, size < sizeof(msg) ? size : sizeof(msg));
        if (size >= sizeof(msg.ui4Id)) {
            playbackLineInAlsaMsgProcess(msg.ui4Id);
        }
        return 0;
    }
    case E_APP_MSG_TYPE_USER_CMD:
        // Keys act on the USB player only; its handler refuses anything but a whole key record.
        uPlaybackUiMsgProcess(static_cast<const appmsg_t*>(data), size);
        return 0;
    case E_APP_MSG_TYPE_STATE_MNGR: {
        DBG_MOD_INFO(gLineInDbg, "E_APP_MSG_TYPE_STATE_MNGR");
        // Two 32-bit words, 8 bytes, are the least accepted; fields beyond the end of a shorter
        // message stay zero in the copy.
        if (size < 2 * sizeof(uint32_t)) {
            return 0;
        }
        appmsg_t msg{};
        memcpy(&msg, data, size < sizeof(msg) ? size : sizeof(msg));
        playbackLineInSmMsgProcess(msg);
        return 0;
    }
    default:
        return 0;
    }
}

// --- console ---------------------------------------------------------------------------------

using LineInLevelCmds = CliDbgLevelCmds<playbackLineInGetDbgLevel, playbackLineInSetDbgLevel>;

// The id is not checked here: an argument of 3 posts LINE_IN_STOP, and text without a number
// becomes 0, LINE_IN_REQUEST_PLAY. An unknown id is logged and otherwise ignored by the handler.
int playbackLineInCliMsg(int argc, char** argv)
{
    if (argc < 2) {
        return CLIR_INV_ARG;
    }
    const LineInMsg msg{static_cast<uint32_t>(atoi(argv[1])), {0, 0, 0}};
    uPlaybackLineInSendMsg(&msg);
    return 0;
}

const cli_cmd_t kLineInCmds[] = {
    LineInLevelCmds::gdlRow(),
    LineInLevelCmds::sdlRow(),
    {"linein_msg", "msg", playbackLineInCliMsg, nullptr, "[linein]line_in_play_start", CLI_ACCESS_NORMAL},
    CLI_LAST_CMD,
};

const cli_cmd_t kLineInTable[] = {
    {LINE_IN_APP_NAME, "linein", nullptr, kLineInCmds, "playback_line_in commands", CLI_ACCESS_NORMAL},
    CLI_LAST_CMD,
};

}  // namespace

void aPlaybackLineInRegister(amb_register_info_t* info)
{
    if (gPlaybackLineInThisObj.fgInited.load() == 1) {
        return;
    }
    amb_fill_register_info(info, LINE_IN_APP_NAME, {playbackLineInInit, playbackLineInExit, playbackLineInProcessMsg}, kSizes);
}

int32_t uPlaybackLineInSendMsg(const LineInMsg* msg)
{
    // The handle is stored only by init, so it is not used before fgInited is set.
    if (gPlaybackLineInThisObj.fgInited.load() == 0 || msg == nullptr) {
        return -1;
    }
    if (u_app_send_msg(gPlaybackLineInThisObj.ui4AppHandle, E_APP_PRI_ALSA_PB_MSG, msg, sizeof(*msg), nullptr, 0) !=
        0) {
        DBG_MOD_ERR(gLineInDbg, "_app_send_msg sent E_APP_PRI_ALSA_PB_MSG failed ");
        return -1;
    }
    return 0;
}

int32_t playbackLineInGetSampleAverage(void)
{
    // A level is never negative, so -1 is distinct; it stands for no current measurement, since
    // the stored value is only renewed while the capture worker reads.
    if (!playbackLineInIsRunning() || playbackLineInIsPaused()) {
        return -1;
    }
    return gPlaybackLineInThisObj.i4SampleAverage.load();
}

// False as soon as a stop is ordered, while the threads may still be ending; joinEndedStream is
// what waits for them.
bool playbackLineInIsRunning(void)
{
    return (gPlaybackLineInThisObj.link.running.load() & 0xFF) != 0;
}

bool playbackLineInIsPaused(void)
{
    return gPlaybackLineInThisObj.link.paused.load() != 0;
}

uint16_t playbackLineInGetDbgLevel(void)
{
    return gLineInDbg.level();
}

void playbackLineInSetDbgLevel(uint16_t level)
{
    gLineInDbg.setLevel(level);
}

int32_t playbackLineInCliAttachCmdTbl(void)
{
    return u_cli_attach_cmd_tbl(kLineInTable, CLI_GRP_APP, kCliMask, 0);
}
