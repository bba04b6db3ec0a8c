/*
 * Talks to a separate player program over one System V queue and turns its replies into flags,
 * posts and status calls. The functions in usb_player check the flags, encode a body and send it
 * without waiting for an answer. A command leaves the flags as they are: they change when
 * handleReply sees the matching DONE reply, so a pause straight after a start is refused until
 * PLAY_DONE has arrived. player_deinit removes the queue, which also ends the blocked receive, and
 * then joins the thread. The queue id, flags and sink pointers are atomics because both threads
 * use them.
 */
#include "main/playback/usb/usb_player.h"

#include "main/gui/wrapper/wrapper_usb.h"
#include "main/gui/wrapper/wrapper_music.h"
#include "main/playback/usb/usb_pb_log.h"
#include "platform/quorid/quorid.h"
#include "platform/sbroot/sb_root.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <thread>

namespace {

// The queue message: the type word, then the body.
struct PlayerQueueMsg {
    long mtype;
    uint8_t body[PLAYER_MSG_BODY_SIZE];
};

constexpr int kStopLooks = 20;
constexpr auto kStopLookGap = std::chrono::milliseconds(100);
constexpr auto kReceiveGap = std::chrono::milliseconds(5);
// A full queue means nobody reads it; the broker's rule for its own queues: 11 tries 10 ms apart.
constexpr int kSendTries = 11;
constexpr auto kSendGap = std::chrono::milliseconds(10);

struct Player {
    // corvand never exits its applications: at the end of the process a reply thread that
    // player_deinit did not join ends with it.
    ~Player()
    {
        // Destroying a std::thread that is still joinable calls std::terminate, so the handle is
        // let go first.
        if (rx.joinable()) {
            rx.detach();
        }
    }

    std::atomic<int32_t> msgId{-1};
    std::atomic<uint8_t> init{0};
    std::atomic<uint8_t> threadRunning{0};
    std::atomic<uint8_t> playing{0};
    std::atomic<uint8_t> paused{0};
    std::thread rx;  // started by player_init, joined by player_deinit, both on the app thread
    std::atomic<int32_t (*)(const usb_pb_msg_t*)> post{nullptr};
    std::atomic<int32_t (*)(uint32_t)> inform{nullptr};
};
Player g;

int32_t openQueue()
{
    const key_t key = sb::ftokKey(USB_PLAYER_PROGRAM, PLAYER_QUEUE_KEY_ID);
    if (key == -1) {
        return -1;
    }
    return msgget(key, IPC_CREAT | 0666);
}

// Sends without blocking: a queue that stays full costs 11 tries with 10 sleeps between them,
// about 100 ms, before -1. EINTR repeats at once and uses up no try; other errors, such as EIDRM
// for a removed queue, end the loop immediately.
int32_t sendBody(int32_t id, long type, const PlayerMsgBody& body)
{
    PlayerQueueMsg msg{};
    msg.mtype = type;
    std::memcpy(msg.body, body.data(), body.size());
    for (int tries = 0; tries < kSendTries;) {
        if (msgsnd(id, &msg, sizeof msg.body, IPC_NOWAIT) == 0) {
            return 0;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN) {
            break;
        }
        if (++tries < kSendTries) {
            std::this_thread::sleep_for(kSendGap);
        }
    }
    DBG_MOD_ERR(gUsbPbDbg, "msgsnd to player failed, errno=%d\n", errno);
    return -1;
}

int32_t sendCommand(int32_t cmd, const char* url = nullptr, int32_t word0 = 0, int32_t word1 = 0)
{
    PlayerMsgBody body{};
    if (!playerMsgEncode(&body, cmd, url, word0, word1)) {
        DBG_MOD_ERR(gUsbPbDbg, "url too long for the player: %s\n", url);
        return -1;
    }
    return sendBody(g.msgId.load(), PLAYER_MSG_TO_PLAYER, body);
}

int32_t requirePlaying()
{
    if (g.playing.load() == 0) {
        DBG_MOD_ERR(gUsbPbDbg, "player not running!\n");
        return -1;
    }
    return 0;
}

void post(usb_pb_id id, int64_t value)
{
    usb_pb_msg_t msg{};
    msg.ui4Path = USB_PB_PATH_PLAYER;
    msg.ui4Id = id;
    msg.i8Value = value;
    // The pointer is loaded once and called through the copy, so a sink cleared by another thread
    // in between cannot turn this into a call on null.
    if (auto fn = g.post.load()) {
        fn(&msg);
    }
}

void inform(uint32_t body)
{
    if (auto fn = g.inform.load()) {
        fn(body);
    }
}

// `value` is the position or duration last reported; posts carry it.
void handleReply(const PlayerMsg& reply, int64_t* value)
{
    // `value` outlives the call in the thread's loop: after a progress reply of 42 an EOS is
    // posted with 42, and a duration reply of 180 in between makes it 180. A command without a
    // case is dropped.
    switch (reply.i4Cmd) {
    case USB_PB_GET_PROGRESS_DONE:
        DBG_MOD_INFO(gUsbPbDbg, "receive get progress done msg\n");
        *value = reply.i4Word0;
        post(USB_PB_GET_PROGRESS_DONE, *value);
        break;
    case USB_PB_GET_DURATION_DONE:
        DBG_MOD_INFO(gUsbPbDbg, "receive get duration done msg\n");
        *value = reply.i4Word0;
        post(USB_PB_GET_DURATION_DONE, *value);
        break;
    case USB_PB_EOS:
        DBG_MOD_INFO(gUsbPbDbg, "receive eos msg\n");
        post(USB_PB_EOS, *value);
        break;
    case USB_PB_STREAM_ERROR:
        DBG_MOD_INFO(gUsbPbDbg, "receive stream error msg\n");
        post(USB_PB_STREAM_ERROR, *value);
        break;
    case USB_PB_PLAY_ERROR:
        DBG_MOD_INFO(gUsbPbDbg, "receive play error msg\n");
        break;
    case USB_PB_PLAY_DONE:
        DBG_MOD_INFO(gUsbPbDbg, "receive play done msg\n");
        // The flags change before the post and the status call, so whoever reacts to either
        // already finds playing set.
        usb_play_set_flag();
        post(USB_PB_PLAY_DONE, *value);
        inform(1);
        break;
    case USB_PB_PAUSE_DONE:
        DBG_MOD_INFO(gUsbPbDbg, "receive pause done msg\n");
        set_pause_flag(1);
        inform(3);
        break;
    case USB_PB_RESUME_DONE:
        DBG_MOD_INFO(gUsbPbDbg, "receive resume done msg\n");
        set_pause_flag(0);
        inform(1);
        break;
    case USB_PB_STOP_DONE:
        DBG_MOD_INFO(gUsbPbDbg, "receive stop done msg\n");
        usb_stop_set_flag();
        inform(0);
        break;
    case USB_PB_MUTE:
        DBG_MOD_INFO(gUsbPbDbg, "USB_PB_MUTE:sig_flow_mute=0x%x\n", static_cast<unsigned>(reply.i4Word0));
        guiWrapperMusicPopMuteSet(static_cast<uint8_t>(reply.i4Word0 & 0xff));
        break;
    case USB_PB_STREAM_INFO:
        DBG_MOD_INFO(gUsbPbDbg, "USB_PB_STREAM_INFO:chn_num=0x%x\n", static_cast<unsigned>(reply.i4Word0));
        guiWrapperMusicFmtChnNumSet(reply.i4Word0 == 2 ? 1 : 0);
        break;
    default:
        break;
    }
}

void pvGstMsgThread(int32_t id)
{
    DBG_MOD_INFO(gUsbPbDbg, "pvGstMsgThread enter \n");
    DBG_MOD_INFO(gUsbPbDbg, "MSG_ID:%d \n", id);
    int64_t value = 0;
    // The flag is looked at between receives, so clearing it does not end a blocked msgrcv;
    // player_deinit has to wake the thread as well.
    while (g.threadRunning.load() == 1) {
        PlayerQueueMsg msg{};
        // Both directions share the queue, and the type filter keeps this thread from taking
        // commands meant for the player. MSG_NOERROR cuts an oversized message; without it msgrcv
        // would fail with E2BIG and leave the message queued.
        const ssize_t got = msgrcv(id, &msg, sizeof msg.body, PLAYER_MSG_FROM_PLAYER, MSG_NOERROR);
        if (got >= 0) {
            const PlayerMsg reply = playerMsgDecode(msg.body, static_cast<size_t>(got));
            DBG_MOD_INFO(gUsbPbDbg, "msg:%d\n", reply.i4Cmd);
            handleReply(reply, &value);
        }
        // Also reached after a failed receive, which keeps the loop from spinning while msgrcv
        // returns errors at once.
        std::this_thread::sleep_for(kReceiveGap);
    }
    DBG_MOD_INFO(gUsbPbDbg, "pvGstMsgThread exit \n");
}

}  // namespace

void playerSetReplySink(const UsbPlayerReplySink* sink)
{
    g.post.store(sink != nullptr ? sink->pfPost : nullptr);
    g.inform.store(sink != nullptr ? sink->pfInform : nullptr);
}

// Needs player_deinit before a second successful call: assigning to g.rx while it still holds a
// thread terminates the process.
int32_t player_init(void)
{
    const int32_t id = openQueue();
    g.msgId.store(id);
    if (id < 0) {
        DBG_MOD_ERR(gUsbPbDbg, "ERR: msgget fail\n");
        g.init.store(0);
        return -1;
    }
    DBG_MOD_INFO(gUsbPbDbg, "i4MsgID:%d \n", id);
    // Done before the thread exists, so the reset cannot overwrite a flag set by a first reply.
    usb_stop_set_flag();
    // Set before the thread starts, so a deinit that comes at once still ends it.
    g.threadRunning.store(1);
    g.rx = std::thread(pvGstMsgThread, id);
    g.init.store(1);
    return 0;
}

// Must not be called from a sink callback: those run on the reply thread, which cannot join
// itself.
int32_t player_deinit(void)
{
    quorid_exec(USB_PLAYER_STOP_COMMAND, 0);
    const int32_t id = g.msgId.load();
    int32_t result = 0;
    // Cleared before the queue is removed: IPC_RMID makes the blocked msgrcv return with EIDRM,
    // and the thread must then find 0 to leave its loop.
    g.threadRunning.store(0);
    if (id >= 0 && msgctl(id, IPC_RMID, nullptr) != 0) {
        DBG_MOD_ERR(gUsbPbDbg, "msgctl(IPC_RMID) failed \n");
        result = -1;
        // The queue is still there: wake the blocked receive with a message of its own type.
        PlayerMsgBody wake{};
        sendBody(id, PLAYER_MSG_FROM_PLAYER, wake);
    }
    if (g.rx.joinable()) {
        g.rx.join();
    }
    g.msgId.store(-1);
    g.init.store(0);
    return result;
}

int32_t playerGetMsgId(void)
{
    return g.msgId.load();
}

namespace usb_player {

// Looks at the queue id and not at the playing flag, because that flag is set by the reply to this
// very command.
int32_t start(const char* url, uint8_t flag)
{
    if (url == nullptr) {
        DBG_MOD_ERR(gUsbPbDbg, "processStart: url error \n");
        return -2;
    }
    if (g.msgId.load() < 0) {
        return -1;
    }
    DBG_MOD_INFO(gUsbPbDbg, "set filename is %s\n", url);
    return sendCommand(USB_PB_PLAY, url, flag != 0 ? 1 : 0, 0);
}

int32_t pause(void)
{
    if (requirePlaying() != 0) {
        return -1;
    }
    if (g.paused.load() != 0) {
        DBG_MOD_ERR(gUsbPbDbg, "player is pause!\n");
        return -1;
    }
    return sendCommand(USB_PB_PAUSE);
}

int32_t resume(void)
{
    if (requirePlaying() != 0) {
        return -1;
    }
    if (g.paused.load() == 0) {
        DBG_MOD_ERR(gUsbPbDbg, "player is playing!\n");
        return -1;
    }
    return sendCommand(USB_PB_RESUME);
}

int32_t seek(int64_t position, int32_t whence)
{
    if (requirePlaying() != 0) {
        return -1;
    }
    DBG_MOD_INFO(gUsbPbDbg, "seekTo %lld, whence %d\n", static_cast<long long>(position), whence);
    return sendCommand(USB_PB_SEEK, nullptr, static_cast<int32_t>(static_cast<uint32_t>(position)), whence);
}

int32_t getCurrentPosition(void)
{
    return requirePlaying() != 0 ? -1 : sendCommand(USB_PB_GET_PROGRESS);
}

int32_t getCurrentDuration(void)
{
    return requirePlaying() != 0 ? -1 : sendCommand(USB_PB_GET_DURATION);
}

int32_t getDuration(void)
{
    return getCurrentDuration();
}

// Allows for a PLAY still on its way: a stop right after start finds playing 0 until PLAY_DONE is
// handled. Twenty looks have nineteen sleeps between them, so the calling thread can be held for
// about 1.9 s before -1.
int32_t stop(void)
{
    for (int left = kStopLooks; left > 0;) {
        if (g.playing.load() != 0) {
            return sendCommand(USB_PB_STOP);
        }
        if (--left == 0) {
            DBG_MOD_INFO(gUsbPbTraceDbg, "player not running,do not stop usb player.");
            break;
        }
        DBG_MOD_INFO(gUsbPbTraceDbg, "player not running,wait timeout_cnt=%d", left);
        std::this_thread::sleep_for(kStopLookGap);
    }
    return -1;
}

}  // namespace usb_player

uint8_t get_playing_flag(void)
{
    return g.playing.load();
}

void set_playing_flag(uint8_t playing)
{
    g.playing.store(playing);
}

uint8_t get_pause_flag(void)
{
    return g.paused.load();
}

void set_pause_flag(uint8_t paused)
{
    g.paused.store(paused);
}

void usb_play_set_flag(void)
{
    g.paused.store(0);
    g.playing.store(1);
}

void usb_stop_set_flag(void)
{
    g.paused.store(0);
    g.playing.store(0);
}
