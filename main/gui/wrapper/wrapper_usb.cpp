/*
 * Carries USB music requests from the GUI to the playback application as key messages, and turns
 * status, progress and hot-plug callbacks into GUI messages. One static object holds the state
 * both sides share: atomics for single values, and a mutex for the hot-plug kept during power-on.
 * The last reported music status steers the play-time tick, the progress report and the play/pause
 * key. Init must run before a role change can drive the GPIO or the tick can run; the player's
 * functions are registered separately and may be absent.
 */
#include "main/gui/wrapper/wrapper_usb.h"

#include "common/remote_keys/remote_keys.h"
#include "main/am/aee/aee.h"
#include "main/am/am.h"
#include "main/device_mngr/dmh_attr.h"
#include "main/gui/msg/gui_msg.h"
#include "main/gui/wrapper/gui_wrapper_setting.h"
#include "main/gui/wrapper/wrapper_gpio.h"
#include "main/gui/wrapper/wrapper_log.h"
#include "main/gui/wrapper/wrapper_music.h"
#include "main/state_mngr/msg/sm_msg.h"
#include "main/timerd/gui_timer.h"
#include "platform/quorid/quorid.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

namespace {

constexpr const char* kMountRoot = "/data/mnt";
constexpr const char* kResumeFile = "/data/misc/Music.play";

// Word 0 of the keys that carry no file index.
constexpr uint32_t kNoFileWord = 12;

constexpr uint32_t kPlayTimeFirstMs = 500;
constexpr uint32_t kPlayTimeTickMs = 50;
constexpr uint16_t kPlayTimeShowTicks = 4;
constexpr std::chrono::milliseconds kTrackPopMute{100};
constexpr std::chrono::milliseconds kRoleSettle{10};
constexpr uint32_t kMusicStsCount = 5;
// GUI states up to IDLE's group, and the production-test and upgrade bits, take no hot-plug.
constexpr uint32_t kLastStandbyState = 0xF;
constexpr uint32_t kNoHotplugStates = GUI_SYS_STATE_PDT | GUI_SYS_STATE_UPGRADE;

// Indexed by the reported status, so the order is fixed: status 2 posts the third entry.
// kMusicStsCount sizes the table and also bounds the status before it is used as an index.
constexpr std::array<uint16_t, kMusicStsCount> kStsEvents = {
    E_GUI_SYS_EVT_UDISK_MUSIC_STS_0, E_GUI_SYS_EVT_UDISK_MUSIC_STS_1, E_GUI_SYS_EVT_UDISK_MUSIC_STS_2,
    E_GUI_SYS_EVT_UDISK_MUSIC_STS_3, E_GUI_SYS_EVT_DSP_VER_READ};

struct UsbObj {
    std::atomic<uint8_t> udiskSts{0};
    std::atomic<GuiWrapperGpioHandle> gpio{nullptr};
    std::atomic<uint32_t> role{0};
    std::atomic<uint32_t> musicSts{0};
    std::atomic<uint16_t> timerCnt{0};
    // Seconds; one 64-bit word, read and written whole.
    std::atomic<uint64_t> progress{0};
    std::atomic<uint32_t> timer{0};
    std::atomic<uint8_t> init{0};

    std::atomic<void (*)(uint32_t)> playModeSet{nullptr};
    std::atomic<int32_t (*)(char*, size_t)> mountPathGet{nullptr};
    std::atomic<uint32_t (*)(const char*)> fileCount{nullptr};

    // The last hot-plug while the soundbar powered on, kept for the end of power-on. The lock
    // orders the keeping, and a later hot-plug's forgetting, against the end's taking and posting:
    // a hot-plug that misses the end sees its state, and one that comes during it is heard after.
    std::mutex powerOnLock;
    uint8_t powerOnPlug = GUI_WRAPPER_USB_NO_PLUG;
};

UsbObj gGuiWrapperUsbThisObj;

// Builds a zeroed message with word0 in the sender field, arg0 in data bytes 0 to 3 and arg1 in
// bytes 4 to 7. The callers here ignore the result, so a key that could not be sent shows only in
// the log.
int32_t sendKey(uint32_t word0, uint32_t key, uint32_t arg0 = 0, uint32_t arg1 = 0)
{
    appmsg_t body{};
    body.ui4_sender_id = word0;
    body.ui4_msg_type = key;
    std::memcpy(body.aui1_data, &arg0, sizeof arg0);
    std::memcpy(body.aui1_data + sizeof arg0, &arg1, sizeof arg1);
    return guiWrapperUsbMsgSnd(&body);
}

void post(uint16_t id, const void* data = nullptr, uint8_t size = 0)
{
    GuiMsg msg{};
    msg.msg_id = id;
    msg.msg_size = size;
    if (size != 0) {
        std::memcpy(msg.data, data, size);
    }
    guiManagerAppMsgSnd(&msg);
}

void playTimeTimerSet(uint32_t ms)
{
    const uint32_t timer = gGuiWrapperUsbThisObj.timer.load();
    if (timer != 0) {
        guiTimerSet(timer, ms, 0);
    }
}

// One tick of the play-time display. A round starts at count 0 with a request to the player, whose
// progress reports arrive through guiWrapperUsbUDiskMusicPlayTimeCbk. Four ticks later, about 200
// ms, the newest value is posted, whether or not a new report came in between.
void playTimeTimeoutCbk(uint32_t)
{
    UsbObj& o = gGuiWrapperUsbThisObj;
    const uint32_t sts = o.musicSts.load();
    DBG_MOD_ERR(gUsbDbg, "music_sts=%u, timer_cnt=%u!", sts, o.timerCnt.load());
    if (sts != GUI_WRAPPER_USB_MUSIC_PLAYING) {
        return;
    }
    if (o.timerCnt.load() == 0) {
        sendKey(kNoFileWord, USB_PB_KEY_PLAY_TIME);
    }
    // fetch_add returns the old count, so 1 is added to compare the new one: counts 0 to 3 become
    // 1 to 4 and pass by, 4 becomes 5 and posts. At 50 ms a tick the time goes out about every 250
    // ms.
    if (o.timerCnt.fetch_add(1) + 1 > kPlayTimeShowTicks) {
        o.timerCnt = 0;
        const uint64_t seconds = o.progress.load();
        // Minutes first, then the seconds left over: 125 s is sent as 2 and 5.
        const std::array<uint8_t, 2> time = {static_cast<uint8_t>(seconds / 60), static_cast<uint8_t>(seconds % 60)};
        post(E_GUI_SYS_EVT_PLAY_TIME, time.data(), time.size());
    }
    playTimeTimerSet(kPlayTimeTickMs);
}

// What the GUI hears of a stick mounted or removed.
void hotplugPost(uint8_t mounted)
{
    if (mounted != 0) {
        guiWrapperMusicTimerReset(0);
        post(E_GUI_SYS_EVT_UDISK_HOTPLUG_ON);
    } else {
        post(E_GUI_SYS_EVT_UDISK_HOTPLUG_OFF);
    }
}

}  // namespace

void guiWrapperUsbPlayerRegister(const GuiWrapperUsbPlayer* player)
{
    UsbObj& o = gGuiWrapperUsbThisObj;
    o.playModeSet = player != nullptr ? player->playModeSet : nullptr;
    o.mountPathGet = player != nullptr ? player->mountPathGet : nullptr;
    o.fileCount = player != nullptr ? player->fileCount : nullptr;
}

void guiWrapperUsbInit(void)
{
    UsbObj& o = gGuiWrapperUsbThisObj;
    if (o.init.load() != 0) {
        return;
    }
    // A failed open does not stop init: the handle stays null, and guiWrapperUsbRoleSet then only
    // records the role.
    GuiWrapperGpioHandle gpio = guiWrapperGpioOpen(GUI_WRAPPER_USB_PWR_GPIO);
    if (gpio == nullptr) {
        DBG_MOD_ERR(gUsbDbg, "open gpio%u failed!", GUI_WRAPPER_USB_PWR_GPIO);
    }
    o.gpio = gpio;
    const uint32_t timer = guiTimerCreate(playTimeTimeoutCbk, 0);
    if (timer != 0) {
        DBG_MOD_ERR(gUsbDbg, "Timer Create Success!");
    }
    o.timer = timer;
    dmhUdiskPlugStsCbkSet(guiWrapperUsbUdiskPlugStsSet);
    o.init = 1;
}

void guiWrapperUsbExit(void)
{
    UsbObj& o = gGuiWrapperUsbThisObj;
    guiTimerDelete(o.timer.exchange(0));
    GuiWrapperGpioHandle gpio = o.gpio.exchange(nullptr);
    if (gpio != nullptr) {
        guiWrapperGpioClose(gpio);
    }
    o.init = 0;
}

void guiWrapperUsbPowerOn(const GuiWrapperSetting* s)
{
    // Done before the record is checked, so the port takes role 1 even when s is null and no play
    // mode can be passed on.
    guiWrapperUsbRoleSet(1);
    if (s == nullptr) {
        DBG_MOD_ERR(gUsbDbg, "Param Error!");
        return;
    }
    DBG_MOD_ERR(gUsbDbg, "usb_play_mode=%u", s->usb_play_mode);
    guiWrapperUsbMusicPlayModeSet(static_cast<int32_t>(s->usb_play_mode));
}

void guiWrapperUsbPowerOff(uint32_t)
{
    guiWrapperUsbRoleSet(0);
    // A power-on that never reached its source leaves nothing for the next one: its search finds
    // the stick.
    UsbObj& o = gGuiWrapperUsbThisObj;
    std::lock_guard<std::mutex> lock(o.powerOnLock);
    o.powerOnPlug = GUI_WRAPPER_USB_NO_PLUG;
}

void guiWrapperUsbFactoryReset(uint32_t)
{
    DBG_MOD_ERR(gUsbDbg, "factory reset clear play music infomation.");
    std::array<char, 64> cmd{};
    snprintf(cmd.data(), cmd.size(), "rm %s", kResumeFile);
    quorid_exec(cmd.data(), 0);
}

int32_t guiWrapperUsbMsgSnd(const void* body520)
{
    if (body520 == nullptr) {
        DBG_MOD_ERR(gUsbDbg, "Param Error!");
        return -1;
    }
    handle_t handle = 0;
    // A failed look-up is logged but does not return; the result of the send below decides what
    // the caller gets.
    if (u_am_get_app_handle_from_name(&handle, PLAYBACK_USB_APP_NAME) != 0) {
        DBG_MOD_ERR(gUsbDbg, "fail to get handle!");
    }
    const int32_t ret = u_app_send_msg(handle, E_APP_MSG_TYPE_USER_CMD, body520, sizeof(appmsg_t), nullptr, 0);
    if (ret != 0) {
        DBG_MOD_ERR(gUsbDbg, "guiWrapperUsbMsgSnd failed, ret[%d]", static_cast<int>(ret));
        return -1;
    }
    return 0;
}

void guiWrapperUsbMusicPlay(const uint32_t* fileIdx)
{
    if (fileIdx == nullptr) {
        DBG_MOD_ERR(gUsbDbg, "Param Error!");
        return;
    }
    sendKey(*fileIdx, USB_PB_KEY_PLAY);
}

// The player pauses on its playback key by its own state.
void guiWrapperUsbMusicPause(const uint32_t* fileIdx)
{
    guiWrapperUsbMusicPlay(fileIdx);
}

void guiWrapperUsbMusicCtrl(const uint32_t arg[2])
{
    if (arg == nullptr) {
        DBG_MOD_ERR(gUsbDbg, "Param Error!");
        return;
    }
    const uint32_t fileIdx = arg[0];
    const uint32_t ctrl = arg[1];
    DBG_MOD_ERR(gUsbDbg, "ctl_cmd=%u, file_idx=%u", ctrl, fileIdx);
    switch (ctrl) {
    case GUI_WRAPPER_USB_CTRL_STOP:
        sendKey(kNoFileWord, USB_PB_KEY_STOP);
        return;
    case GUI_WRAPPER_USB_CTRL_PLAY_PAUSE:
        // The toggle follows the last status the player reported: 2 (playing) sends pause, any
        // other status sends play.
        sendKey(fileIdx, gGuiWrapperUsbThisObj.musicSts.load() == GUI_WRAPPER_USB_MUSIC_PLAYING ? USB_PB_KEY_PAUSE : USB_PB_KEY_PLAY);
        return;
    case GUI_WRAPPER_USB_CTRL_PREV:
    case GUI_WRAPPER_USB_CTRL_NEXT:
        sendKey(fileIdx, ctrl == GUI_WRAPPER_USB_CTRL_PREV ? REMOTE_KEY_PREVIOUS : REMOTE_KEY_NEXT, 0, 0);
        // A short mute over the track change keeps its click out.
        if (guiWrapperMusicMuteGet() == 0) {
            // Skipped when a mute is already on; otherwise the calling thread is held for 100 ms
            // until the pop mute is lifted.
            guiWrapperMusicPopMuteSet(1);
            std::this_thread::sleep_for(kTrackPopMute);
            guiWrapperMusicPopMuteSet(0);
        }
        return;
    default:
        return;
    }
}

void guiWrapperUsbMusicPlayModeSet(int32_t mode)
{
    DBG_MOD_ERR(gUsbDbg, "play_mode=%d", static_cast<int>(mode));
    // Without a registered player the mode is dropped, not kept, so it has to be set again after a
    // later registration.
    const auto set = gGuiWrapperUsbThisObj.playModeSet.load();
    if (set != nullptr) {
        set(static_cast<uint32_t>(mode));
    }
}

void guiWrapperUsbMusicStsGet(uint32_t* out)
{
    if (out == nullptr) {
        DBG_MOD_ERR(gUsbDbg, "Param Error!");
        return;
    }
    *out = gGuiWrapperUsbThisObj.musicSts.load();
}

// Starts or stops the tick rather than returning a time; the time reaches the GUI as
// E_GUI_SYS_EVT_PLAY_TIME. The tick ends at its first run unless the status is playing by then.
void guiWrapperUsbMusicPlayTimeGet(const uint8_t* en)
{
    if (en == nullptr) {
        DBG_MOD_ERR(gUsbDbg, "Param Error!");
        return;
    }
    DBG_MOD_ERR(gUsbDbg, "play_time_en = %d", *en);
    playTimeTimerSet(*en != 0 ? kPlayTimeFirstMs : 0);
}

int32_t guiWrapperUsbUDiskFilelistSearch(uint32_t* count)
{
    if (count == nullptr) {
        DBG_MOD_ERR(gUsbDbg, "Param Error!");
        return -1;
    }
    const UsbObj& o = gGuiWrapperUsbThisObj;
    const auto mountPathGet = o.mountPathGet.load();
    const auto fileCount = o.fileCount.load();
    if (mountPathGet == nullptr || fileCount == nullptr) {
        DBG_MOD_ERR(gUsbDbg, "no USB player");
        return -1;
    }
    std::array<char, 128> path{};
    // This call serves as the test for a mounted stick, and its error is returned before the count
    // is written. The path goes only into the log line; the counting starts at kMountRoot.
    const int32_t ret = mountPathGet(path.data(), path.size());
    if (ret != 0) {
        DBG_MOD_ERR(gUsbDbg, "get mnt info failed(ret:%d)!", static_cast<int>(ret));
        return ret;
    }
    *count = fileCount(kMountRoot);
    DBG_MOD_ERR(gUsbDbg, "udisk_path=%s, fileNum=%u", path.data(), *count);
    return 0;
}

void guiWrapperUsbUdiskPlugStsSet(uint8_t online)
{
    DBG_MOD_ERR(gUsbDbg, "online_sts=%d!", online);
    gGuiWrapperUsbThisObj.udiskSts = online;
}

void guiWrapperUsbUdiskPlugStsGet(uint8_t* out)
{
    if (out == nullptr) {
        DBG_MOD_ERR(gUsbDbg, "Param Error!");
        return;
    }
    *out = gGuiWrapperUsbThisObj.udiskSts.load();
}

void guiWrapperUsbUdiskHotplugCbk(uint8_t mounted)
{
    UsbObj& o = gGuiWrapperUsbThisObj;
    // Stored before the state tests, so the getter also knows of a hot-plug that is kept or
    // dropped below.
    o.udiskSts = mounted;
    uint32_t state = 0;
    {
        std::lock_guard<std::mutex> lock(o.powerOnLock);
        // Read under the lock. Read earlier, the state could still be GUI_SYS_STATE_ON while
        // guiWrapperUsbPowerOnEnd runs and finds nothing, and the hot-plug would then be kept with
        // no one left to post it.
        state = guiManagerAppStateGet();
        if (state == GUI_SYS_STATE_ON) {
            // Overwrites the one kept before: a stick mounted and then removed during power-on
            // leaves only 0.
            o.powerOnPlug = mounted;
            DBG_MOD_ERR(gUsbDbg, "powering on, kept for its end!");
            return;
        }
        // Power-on is over and its end has not posted what it kept: this hot-plug is newer, and
        // the end must not post the older one after it.
        o.powerOnPlug = GUI_WRAPPER_USB_NO_PLUG;
    }
    if (state <= kLastStandbyState || (state & kNoHotplugStates) != 0) {
        DBG_MOD_ERR(gUsbDbg, "standby status!");
        return;
    }
    hotplugPost(mounted);
}

uint8_t guiWrapperUsbPowerOnEnd(void)
{
    UsbObj& o = gGuiWrapperUsbThisObj;
    // Posted under the lock: a hot-plug that comes meanwhile waits, and reaches the GUI after the
    // one kept. The post only queues (it never waits for the GUI) and takes no lock of this file.
    std::lock_guard<std::mutex> lock(o.powerOnLock);
    const uint8_t plug = std::exchange(o.powerOnPlug, GUI_WRAPPER_USB_NO_PLUG);
    if (plug != GUI_WRAPPER_USB_NO_PLUG) {
        DBG_MOD_ERR(gUsbDbg, "mounted=%u while powering on", static_cast<unsigned>(plug));
        hotplugPost(plug);
    }
    return plug;
}

int32_t guiWrapperUsbUDiskMusicStsCbk(uint32_t status, uint32_t index)
{
    if (status >= kMusicStsCount) {
        DBG_MOD_ERR(gUsbDbg, "Param Error!");
        return 0;
    }
    // Without a track the reported status does not count: status 2 with index 0xFFFFFFFF posts the
    // status 1 event and stores 1, which ends a running tick at its next run.
    if (index == GUI_WRAPPER_USB_NO_INDEX) {
        DBG_MOD_ERR(gUsbDbg, "unknown file index!");
        status = 1;
    }
    UsbObj& o = gGuiWrapperUsbThisObj;
    // A report of playing stops the tick and clears its count, so the round begun by the next
    // guiWrapperUsbMusicPlayTimeGet opens with a fresh request to the player.
    if (status == GUI_WRAPPER_USB_MUSIC_PLAYING) {
        playTimeTimerSet(0);
        o.timerCnt = 0;
    }
    post(kStsEvents[status], &index, sizeof index);
    o.musicSts = status;
    return 0;
}

void guiWrapperUsbUDiskMusicPlayTimeCbk(uint64_t seconds)
{
    UsbObj& o = gGuiWrapperUsbThisObj;
    // A report that arrives while the status is not playing is ignored, and the last value stays.
    if (o.musicSts.load() == GUI_WRAPPER_USB_MUSIC_PLAYING) {
        o.progress = seconds;
    }
}

void guiWrapperUsbRoleSet(uint32_t role)
{
    if (role >= 2) {
        DBG_MOD_ERR(gUsbDbg, "Param Error!");
        return;
    }
    UsbObj& o = gGuiWrapperUsbThisObj;
    // The exchange stores the new role and returns the old one in one step, so of two calls with
    // the same new role only one drives the line. The role is recorded even when there is no GPIO
    // to drive.
    const uint32_t last = o.role.exchange(role);
    DBG_MOD_ERR(gUsbDbg, "role = %u, last_role = %u", role, last);
    if (role == last) {
        return;
    }
    const GuiWrapperGpioHandle gpio = o.gpio.load();
    if (gpio == nullptr) {
        return;
    }
    const uint32_t level = role == 0 ? 1 : 0;
    const GuiWrapperGpioSetting setting{0, level};
    guiWrapperGpioSet(gpio, &setting);
    DBG_MOD_ERR(gUsbDbg, "gpio_pwr_en = %u", level);
    std::this_thread::sleep_for(kRoleSettle);
}

uint32_t guiWrapperUsbRoleGet(void)
{
    return gGuiWrapperUsbThisObj.role.load();
}

void guiWrapperUsbAdbStart(void)
{
    // The node passes through idle before it is set to device. The recorded role is not touched,
    // so guiWrapperUsbRoleGet still returns the one set before.
    quorid_exec("chown system:system /sys/devices/platform/kv_usb/swmode", 0);
    quorid_exec("echo 'idle' > /sys/devices/platform/kv_usb/swmode", 0);
    quorid_exec("echo 'device' > /sys/devices/platform/kv_usb/swmode", 0);
}
