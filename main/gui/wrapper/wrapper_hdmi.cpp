/*
 * Links the GUI to the HDMI transmitter driver, the state manager and the TV. Requests from the
 * GUI become ioctls on the driver's device or source messages to the state manager. Reports from
 * the TV come in through callbacks, which filter them by GUI state, update one shared object and
 * then post a GUI event or arm one of three timers that act later. The routing kept in that object
 * lets repeated reports be dropped, with 255 standing for none. Initialisation has to come first,
 * since it opens the power GPIO and creates the timers; exit releases both.
 */
#include "main/gui/wrapper/wrapper_hdmi.h"

#include "main/am/aee/aee.h"
#include "main/am/am.h"
#include "main/cec/msg/cec_opcode.h"
#include "main/gui/link/wrapper_hdmi_upgrade.h"
#include "main/gui/msg/gui_msg.h"
#include "main/gui/wrapper/gui_wrapper_setting.h"
#include "main/gui/wrapper/wrapper_ezplay.h"
#include "main/gui/wrapper/wrapper_gpio.h"
#include "main/gui/wrapper/wrapper_log.h"
#include "main/gui/wrapper/wrapper_music.h"
#include "main/gui/wrapper/wrapper_power.h"
#include "main/gui/wrapper/wrapper_roku.h"
#include "main/gui/wrapper/wrapper_usb.h"
#include "main/state_mngr/msg/sm_msg.h"
#include "main/timerd/gui_timer.h"
#include "platform/sbdev/hdmitx_ioctl.h"
#include "platform/sbdev/sb_dev.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <thread>

namespace {

constexpr const char* kDevPath = "/dev/hdmitx";
constexpr uint32_t kGpioI2cPwr = 449;
constexpr uint32_t kSources = 6;
constexpr uint8_t kSrcArc = 0;
constexpr uint8_t kSrcBt = 3;
constexpr uint32_t kRoutingArc = 0;
constexpr uint32_t kRoutingEarc = 1;
constexpr uint32_t kRoutingHdmiIn = 2;
constexpr uint32_t kRoutingNone = 255;
constexpr uint32_t kEarcArc = 1;
constexpr uint32_t kEarcEarc = 2;
constexpr uint8_t kPowerFlag = 0x01;
constexpr uint8_t kTvMuteBit = 0x80;
constexpr uint8_t kTvVolMask = 0x7F;
constexpr uint8_t kKeepMuteAbove = 81;
constexpr uint32_t kSrcStsRetries = 5;
constexpr std::chrono::milliseconds kSrcStsRetry{100};
constexpr std::chrono::milliseconds kI2cPwrSettle{10};
constexpr int64_t kPowerDebounceMs = 25;
constexpr uint32_t kTxHotplugMs = 10;
constexpr uint32_t kTxHotplugAgainMs = 1000;
constexpr uint32_t kArcShowMs = 1500;
constexpr uint32_t kRoutingSrcMs = 1500;
constexpr uint32_t kRoutingAfterTxMs = 1000;
constexpr uint8_t kCecFrameMax = 16;
constexpr uint32_t kUpgradeModuleHdmi = 1;
constexpr uint32_t kUpgradeFromOta = 1;

// The state manager's manual-source key of each source (ARC, HDMI in, optical, BT, AUX, USB).
constexpr std::array<uint32_t, kSources> kSrcKey = {SM_BODY_UI_SRC_ARC_IN,  SM_BODY_UI_SRC_HDMI_IN,
                                                    SM_BODY_UI_SRC_SPDIF_IN, SM_BODY_UI_SRC_BT_EXT_IN,
                                                    SM_BODY_UI_SRC_AUX_IN,   SM_BODY_UI_SRC_USB};

// GUI states in which the TV's reports are not for the user.
constexpr uint32_t kStandbyOrTest = GUI_SYS_STATE_OFF | GUI_SYS_STATE_TRANSIT | GUI_SYS_STATE_IDLE |
                                    GUI_SYS_STATE_PDT | GUI_SYS_STATE_UPGRADE;
// The state constants are single bits that combine into masks, so one AND tests for several
// states.
constexpr uint32_t kTvSources = GUI_SYS_STATE_SRC_ARC | GUI_SYS_STATE_SRC_HDMI | GUI_SYS_STATE_SHOP;
// In ON an ARC report is dropped outright, whereas the timer callbacks wait that state out by
// arming themselves again.
constexpr uint32_t kNoArcToggle = kStandbyOrTest | GUI_SYS_STATE_ON | GUI_SYS_STATE_SHOP;

// The upgrade-percent payload as the display reads it.
struct UpgradePercent {
    uint32_t module;
    uint16_t percent;
    uint8_t reboot;
    uint8_t factory_reset;
};
// 4 + 2 + 1 + 1 bytes leave no padding, so the struct can be copied into the message as it stands.
static_assert(sizeof(UpgradePercent) == 8, "the upgrade-percent payload is 8 bytes");

// Fields read by the status thread, the timers and the GUI thread are atomic, each written whole.
struct HdmiObj {
    // Bit 0 is the power flag, changed by atomic OR and AND so that the other bits keep their
    // value.
    std::atomic<uint8_t> flags{0};
    std::atomic<uint32_t> online{0};
    std::atomic<uint8_t> aud_src{0};
    // Status of the last accepted ARC report, kept until the ARC show timer displays it.
    std::atomic<uint32_t> eArc_sts{0};
    // Last volume sent to the driver or reported by the TV. Both directions compare against it,
    // which keeps a volume from bouncing back to where it came from.
    std::atomic<uint8_t> sb_vol{0};
    std::atomic<uint8_t> sb_mute{0};
    std::atomic<uint8_t> shop_mode_en{0};
    std::atomic<uint8_t> usr_pwr_off_en{0};
    // 0 ARC, 1 eARC, 2 HDMI in, 255 none. It is set when a switch is scheduled, not when it is
    // carried out.
    std::atomic<uint32_t> routing_src{0};
    // Time of the last power idle or off, in microseconds of the monotonic clock (0: never).
    std::atomic<int64_t> power_down_us{0};
    std::atomic<uint32_t> timer_tx_hotplug_fd{0};
    std::atomic<uint32_t> timer_arc_show_fd{0};
    std::atomic<uint32_t> timer_routing_src_fd{0};
    // Owned from initialisation to exit; null when the line could not be opened.
    std::atomic<GuiWrapperGpioHandle> gpio{nullptr};
    std::atomic<uint8_t> init{0};
};

HdmiObj gGuiWrapperHdmiThisObj;
// The last upgrade percent posted, for the whole process.
std::atomic<uint32_t> gLastUpgradePercent{0};

HdmiObj& obj()
{
    return gGuiWrapperHdmiThisObj;
}

int64_t nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void postByte(uint16_t id, uint8_t value)
{
    GuiMsg msg{};
    msg.msg_id = id;
    msg.msg_size = 1;
    msg.data[0] = value;
    guiManagerAppMsgSnd(&msg);
}

void musicCountersReset()
{
    guiWrapperMusicTimerReset(0);
}

void timerArm(const std::atomic<uint32_t>& timer, uint32_t ms)
{
    // The callbacks arm their timer again themselves when they need another run.
    guiTimerSet(timer.load(), ms, 0);
}

void timerStop(const std::atomic<uint32_t>& timer)
{
    guiTimerSet(timer.load(), 0, 0);
}

// Stops the timer when it runs, saying so.
void timerStopActive(const std::atomic<uint32_t>& timer, const char* name)
{
    if (guiTimerActiveStsGet(timer.load()) != 0) {
        DBG_MOD_ERR(gHdmiDbg, "%s is active!", name);
        timerStop(timer);
    }
}

void timersStop()
{
    timerStop(obj().timer_tx_hotplug_fd);
    timerStop(obj().timer_arc_show_fd);
    timerStop(obj().timer_routing_src_fd);
}

void timersStopActive()
{
    timerStopActive(obj().timer_tx_hotplug_fd, "timer_tx_hotplug_fd");
    timerStopActive(obj().timer_arc_show_fd, "timer_arc_show_fd");
    timerStopActive(obj().timer_routing_src_fd, "timer_routing_src_fd");
}

void powerFlagSet(uint8_t on)
{
    if (on != 0) {
        obj().flags.fetch_or(kPowerFlag);
    } else {
        obj().flags.fetch_and(static_cast<uint8_t>(~kPowerFlag));
    }
}

uint8_t powerFlag()
{
    return (obj().flags.load() & kPowerFlag) != 0 ? 1 : 0;
}

// Power idle and off: no timer outlives the source, and a TV power-on report that follows at once
// is taken for the echo of our own.
void powerDown()
{
    // A routing timer left running would post the 255 stored next as if it were a source.
    timersStop();
    obj().routing_src = kRoutingNone;
    powerFlagSet(0);
    obj().power_down_us = nowUs();
}

// Start the source: {12, key}.
int32_t sendSrcSet(uint8_t audSrc)
{
    // The key table is indexed unchecked, so callers must pass a source below 6.
    return guiWrapperHdmiMsgSnd(kSrcKey[audSrc], MSG_FROM_UI);
}

// Clear the source: {key, 51}.
int32_t sendSrcClr(uint8_t audSrc)
{
    // Here the key travels in the sender field and the clear command is the message type, the
    // reverse of starting a source.
    return guiWrapperHdmiMsgSnd(SM_BODY_UI_SRCIN_CLR, kSrcKey[audSrc]);
}

// A failure is only logged, so a caller that uses the byte should preset it, as the hotplug
// timeout does with 0.
void byteGet(uint32_t request, uint8_t* out, const char* failure)
{
    if (out == nullptr) {
        DBG_MOD_ERR(gHdmiDbg, "Param Error!");
        return;
    }
    if (guiWrapperHdmiCecIoctl(request, out) != 0) {
        DBG_MOD_ERR(gHdmiDbg, "%s", failure);
    }
}

// The driver gets the address of this call's own copy, which is valid only until the ioctl
// returns.
int32_t byteSet(uint32_t request, uint8_t value)
{
    return guiWrapperHdmiCecIoctl(request, &value);
}

// Checked here only to spare the post; the GUI thread checks again and decides.
void arcShow(uint32_t earcSts)
{
    if ((guiManagerAppStateGet() & GUI_SYS_STATE_ARC_SHOW) == 0) {
        return;
    }
    musicCountersReset();
    postByte(E_GUI_SYS_EVT_HDMI_OUT_ARC_SHOW, static_cast<uint8_t>(earcSts));
}

// Second step after the transmitter is plugged in: picks ARC or eARC from the driver's status and
// leaves the post to the routing timer. Counting both delays, the GUI hears of it about 1010 ms
// after the plug-in, or later if the state is still ON.
void txHotplugTimeout(uint32_t)
{
    if (guiManagerAppStateGet() == GUI_SYS_STATE_ON) {
        timerArm(obj().timer_tx_hotplug_fd, kTxHotplugAgainMs);
        return;
    }
    uint8_t sts = 0;
    guiWrapperHdmiEArcStsGet(&sts);
    DBG_MOD_ERR(gHdmiDbg, "eArc_sts=0x%x!", sts);
    // Status 0, which is also what a failed read leaves, and status 2 both choose eARC (1); status
    // 1 chooses ARC (0).
    obj().routing_src = (sts == 0 || sts == kEarcEarc) ? kRoutingEarc : kRoutingArc;
    timerStopActive(obj().timer_arc_show_fd, "timer_arc_show_fd");
    timerArm(obj().timer_routing_src_fd, kRoutingAfterTxMs);
}

void arcShowTimeout(uint32_t)
{
    if (guiManagerAppStateGet() == GUI_SYS_STATE_ON) {
        timerArm(obj().timer_arc_show_fd, kArcShowMs);
        return;
    }
    // The source may have changed during the 1500 ms wait, so it is checked again before ARC is
    // shown and started.
    if (obj().aud_src.load() == kSrcArc) {
        arcShow(obj().eArc_sts.load());
        sendSrcSet(kSrcArc);
    }
}

void routingSrcTimeout(uint32_t)
{
    musicCountersReset();
    if (guiManagerAppStateGet() == GUI_SYS_STATE_ON) {
        timerArm(obj().timer_routing_src_fd, kRoutingSrcMs);
        return;
    }
    // Posts the routing as it is now, not as it was when the timer was armed, so the latest report
    // wins.
    postByte(E_GUI_SYS_EVT_HDMI_OUT_ROUTING_SRC, static_cast<uint8_t>(obj().routing_src.load()));
}

// 0 marks a failed creation; initialisation carries on without that timer.
uint32_t timerCreate(GuiTimerCbk cbk)
{
    const uint32_t t = guiTimerCreate(cbk, 0);
    if (t != 0) {
        DBG_MOD_ERR(gHdmiDbg, "Timer Create Success!");
    } else {
        DBG_MOD_ERR(gHdmiDbg, "Timer Create failed!");
    }
    return t;
}

}  // namespace

int32_t guiWrapperHdmiMsgSnd(uint32_t cmd, uint32_t word0)
{
    handle_t handle = 0;
    if (u_am_get_app_handle_from_name(&handle, SM_APP_NAME) != 0) {
        DBG_MOD_ERR(gHdmiDbg, "fail to get handle!");
    }
    appmsg_t body{};
    body.ui4_sender_id = word0;
    body.ui4_msg_type = cmd;
    const int32_t ret = u_app_send_msg(handle, E_APP_MSG_TYPE_USER_CMD, &body, sizeof(body), nullptr, 0);
    if (ret != 0) {
        DBG_MOD_ERR(gHdmiDbg, "guiWrapperHdmiMsgSnd failed, ret[%d]", static_cast<int>(ret));
        return -1;
    }
    return 0;
}

// Opens and closes the device for each request, so threads share no descriptor. Failure is 1, not
// -1, and a failing close counts as one even though the ioctl itself went through.
int32_t guiWrapperHdmiCecIoctl(uint32_t request, void* arg)
{
    const int fd = sb_dev_open(kDevPath, O_RDWR);
    if (fd < 0) {
        DBG_MOD_ERR(gHdmiDbg, "open %s device failed!", kDevPath);
        return 1;
    }
    if (sb_dev_ioctl_ptr(fd, request, arg) != 0) {
        DBG_MOD_ERR(gHdmiDbg, "ioctl cmd=0x%x failed!", request);
        sb_dev_close(fd);
        return 1;
    }
    if (sb_dev_close(fd) != 0) {
        DBG_MOD_ERR(gHdmiDbg, "close %s device failed!", kDevPath);
        return 1;
    }
    return 0;
}

// The version is a 32-bit value, so it cannot go through the one-byte getter used by the status
// reads.
void guiWrapperHdmiVersionGet(uint32_t* out)
{
    if (out == nullptr) {
        DBG_MOD_ERR(gHdmiDbg, "Param Error!");
        return;
    }
    if (guiWrapperHdmiCecIoctl(KVX_HDMI_GET_VERSION, out) != 0) {
        DBG_MOD_ERR(gHdmiDbg, "get hdmi version failed!");
    }
}

void guiWrapperHdmiSrcStsGet(uint8_t* out)
{
    byteGet(KVX_HDMI_GET_SRC_STS, out, "get src mode failed!");
}

void guiWrapperHdmiTxPlugStsGet(uint8_t* out)
{
    byteGet(KVX_HDMI_GET_TX_PLUG_STS, out, "get tx plug sts failed!");
}

void guiWrapperHdmiRxPlugStsGet(uint8_t* out)
{
    byteGet(KVX_HDMI_GET_RX_PLUG_STS, out, "get rx plug sts failed!");
}

void guiWrapperHdmiPwrSrcGet(uint8_t* out)
{
    byteGet(KVX_HDMI_GET_PWR_SRC, out, "get arc/earc mode failed!");
}

void guiWrapperHdmiEArcStsGet(uint8_t* out)
{
    byteGet(KVX_HDMI_GET_EARC_STS, out, "get arc/earc mode failed!");
}

// Answers from the last transmitter hotplug report without asking the driver: 1 after a plug-in, 0
// after an unplug or initialisation.
void guiWrapperHdmiCecStsGet(uint32_t* out)
{
    if (out == nullptr) {
        DBG_MOD_ERR(gHdmiDbg, "Param Error!");
        return;
    }
    *out = obj().online.load();
}

void guiWrapperHdmiSrcStsSet(uint32_t audSrc)
{
    if (audSrc >= kSources) {
        DBG_MOD_ERR(gHdmiDbg, "Param Error!");
        return;
    }
    int32_t ret = byteSet(KVX_HDMI_SET_SRC_STS, static_cast<uint8_t>(audSrc));
    // One first try and up to five more, 100 ms apart. With the closing wait, the worst case is
    // six ioctls and 600 ms of sleep on the calling thread. No result is returned.
    for (uint32_t i = 0; ret != 0 && i < kSrcStsRetries; ++i) {
        DBG_MOD_ERR(gHdmiDbg, "i4Ret=%d, aud_src=%d, try again!", static_cast<int>(ret), static_cast<int>(audSrc));
        std::this_thread::sleep_for(kSrcStsRetry);
        ret = byteSet(KVX_HDMI_SET_SRC_STS, static_cast<uint8_t>(audSrc));
    }
    // The driver takes a while to switch; the next request waits for it.
    std::this_thread::sleep_for(kSrcStsRetry);
}

void guiWrapperHdmiVolSet(const uint8_t* vol)
{
    if (vol == nullptr) {
        DBG_MOD_ERR(gHdmiDbg, "Param Error!");
        return;
    }
    const uint8_t value = *vol;
    const uint8_t was = obj().sb_vol.load();
    if (value == was) {
        return;
    }
    // Stepping up from 0 to 1 lifts the driver's mute before the new volume goes out.
    if (was == 0 && value == 1 && byteSet(KVX_HDMI_SET_MUTE, 0) != 0) {
        DBG_MOD_ERR(gHdmiDbg, "ioctl mute cmd failed!");
    }
    // Stored ahead of the ioctl, so a TV report of the same volume arriving meanwhile compares
    // equal and posts no event.
    obj().sb_vol = value;
    if (byteSet(KVX_HDMI_SET_VOLUME, value) != 0) {
        DBG_MOD_ERR(gHdmiDbg, "ioctl volume cmd failed!");
    }
}

void guiWrapperHdmiMuteSet(const uint8_t* mute)
{
    if (mute == nullptr) {
        DBG_MOD_ERR(gHdmiDbg, "Param Error!");
        return;
    }
    // The TV's mute reports update the same field, so setting the mute the TV has just reported
    // sends nothing back to the driver.
    if (*mute == obj().sb_mute.load()) {
        return;
    }
    obj().sb_mute = *mute;
    if (byteSet(KVX_HDMI_SET_MUTE, *mute) != 0) {
        DBG_MOD_ERR(gHdmiDbg, "ioctl mute cmd failed!");
    }
}

void guiWrapperHdmiShopModeSet(uint8_t en)
{
    // Kept here as well as in the driver, because the routing, ARC and receiver hotplug callbacks
    // refuse to act while it is set.
    obj().shop_mode_en = en;
    if (byteSet(KVX_HDMI_SET_SHOP_MODE, en) != 0) {
        DBG_MOD_ERR(gHdmiDbg, "set shop mode failed!");
    }
}

void guiWrapperHdmiI2cPwrSet(uint8_t on)
{
    const GuiWrapperGpioHandle gpio = obj().gpio.load();
    // Without an open line there is nothing to switch, and the settling wait is skipped too.
    if (gpio == nullptr) {
        return;
    }
    const GuiWrapperGpioSetting s{0, on != 0 ? 1u : 0u};
    guiWrapperGpioSet(gpio, &s);
    std::this_thread::sleep_for(kI2cPwrSettle);
}

void guiWrapperHdmiUpgradePercentDisp(uint32_t percent)
{
    if (guiWrapperHdmiUpgradeOriginGet() == kUpgradeFromOta) {
        return;
    }
    // Exchange and comparison are one atomic step, so two threads reporting the same percent post
    // it once. The reports 41, 41, 42 give two posts, and a first report of 0 gives none, as the
    // stored value starts at 0.
    if (gLastUpgradePercent.exchange(percent) == percent) {
        return;
    }
    const UpgradePercent payload{kUpgradeModuleHdmi, static_cast<uint16_t>(percent), 1, 0};
    GuiMsg msg{};
    msg.msg_id = E_GUI_SYS_EVT_UPGRADE_PERCENT;
    msg.msg_size = sizeof(payload);
    std::memcpy(msg.data, &payload, sizeof(payload));
    guiManagerAppMsgSnd(&msg);
}

// Carries out the user's choice of source. The driver is switched, with its wait, before the state
// manager is told to start the source.
void guiWrapperHdmiManualSrcInSet(const uint32_t* audSrc)
{
    if (audSrc == nullptr || *audSrc >= kSources) {
        DBG_MOD_ERR(gHdmiDbg, "Param Error!");
        return;
    }
    if (guiManagerAppStateGet() > GUI_SYS_STATE_ON) {
        // A TV routing still waiting on a timer would otherwise override the user's choice. With
        // the routing forgotten, the TV's next report counts as new even if it names the same
        // input.
        timersStop();
        obj().routing_src = kRoutingNone;
    }
    guiWrapperHdmiSrcStsSet(*audSrc);
    guiWrapperMusicPopUnMuteReset();
    obj().aud_src = static_cast<uint8_t>(*audSrc);
    sendSrcSet(static_cast<uint8_t>(*audSrc));
}

void guiWrapperHdmiRoutingSrcInSet(const uint32_t* routing)
{
    if (routing == nullptr || *routing > kRoutingHdmiIn) {
        DBG_MOD_ERR(gHdmiDbg, "Param Error!");
        return;
    }
    obj().routing_src = *routing;
    // ARC and eARC are both source 0 and send the same key; only HDMI in becomes source 1. The
    // driver's source status is not set on this path.
    const uint8_t audSrc = *routing == kRoutingHdmiIn ? 1 : kSrcArc;
    obj().aud_src = audSrc;
    guiWrapperMusicPopUnMuteReset();
    sendSrcSet(audSrc);
}

int32_t guiWrapperHdmiSrcInClr(const uint32_t* audSrc)
{
    if (audSrc == nullptr || *audSrc >= kSources) {
        DBG_MOD_ERR(gHdmiDbg, "Param Error!");
        return -1;
    }
    // Sources above 1 are the ones that do not come from the TV. Clearing ARC or HDMI in leaves
    // the timers alone, so a switch between the two that is already scheduled survives.
    if (*audSrc > 1) {
        timersStop();
    }
    return sendSrcClr(static_cast<uint8_t>(*audSrc));
}

void guiWrapperHdmiRoutingSrcInClr(uint32_t)
{
    if (guiManagerAppStateGet() > GUI_SYS_STATE_ON) {
        timersStop();
        obj().routing_src = kRoutingNone;
    }
}

// Loads the driver and the shared object from the stored settings. The record must have a valid
// pointer, or nothing is changed.
void guiWrapperHdmiPowerOn(const GuiWrapperPwrObj* pwr)
{
    if (pwr == nullptr || pwr->setting == nullptr) {
        DBG_MOD_ERR(gHdmiDbg, "Param Error!");
        return;
    }
    const GuiWrapperSetting* s = pwr->setting;
    // Night mode has a volume of its own: with vol 40 and night_vol 15, the night EQ mode starts
    // at 15.
    const uint8_t vol = s->eq_mode == GUI_EQ_MODE_NIGHT ? s->night_vol : s->vol;
    guiWrapperHdmiVolSet(&vol);
    obj().usr_pwr_off_en = 0;
    obj().shop_mode_en = s->shop_mode_en;
    obj().aud_src = static_cast<uint8_t>(s->aud_src);
    // The driver is given the shop mode only on a cold start; on other starts just the field here
    // is refreshed.
    if (pwr->is_cold_pwr_on != 0 && byteSet(KVX_HDMI_SET_SHOP_MODE, s->shop_mode_en) != 0) {
        DBG_MOD_ERR(gHdmiDbg, "set shop mode failed!");
    }
    powerFlagSet(1);
    DBG_MOD_ERR(gHdmiDbg, "pwr_en=%d, aud_src=%d", powerFlag(), static_cast<int>(s->aud_src));
}

void guiWrapperHdmiPowerIdle(const GuiWrapperSetting*)
{
    timersStop();
    if (byteSet(KVX_HDMI_SET_POWER_IDLE, 0) != 0) {
        DBG_MOD_ERR(gHdmiDbg, "ioctl power off cmd failed!");
    }
    // Runs after the ioctl, so the debounce time counts from the moment the driver has answered.
    powerDown();
    DBG_MOD_ERR(gHdmiDbg, "power idle");
}

void guiWrapperHdmiPowerOff(const GuiWrapperSetting* s)
{
    // A missing record counts as auto wake off. The driver is then moved to Bluetooth; with auto
    // wake on it keeps its source.
    const uint8_t autoWake = s != nullptr ? s->auto_wake_en : 0;
    DBG_MOD_ERR(gHdmiDbg, "auto_wake_en = %d", autoWake);
    if (autoWake == 0) {
        guiWrapperHdmiSrcStsSet(kSrcBt);
    }
    powerDown();
    DBG_MOD_ERR(gHdmiDbg, "power_off");
}

void guiWrapperHdmiFactoryReset(const GuiWrapperSetting* s)
{
    if (s == nullptr) {
        DBG_MOD_ERR(gHdmiDbg, "Param Error!");
        return;
    }
    // Uses the normal volume whatever the EQ mode, then powers off by the same record's auto wake
    // setting.
    guiWrapperHdmiVolSet(&s->vol);
    guiWrapperHdmiPowerOff(s);
}

void guiWrapperHdmiUsrPowerOff(uint32_t)
{
    obj().usr_pwr_off_en = 1;
}

// Follows the TV's power. Reports in TRANSIT are dropped before the flag is touched, and one that
// matches the flag ends there, so the GUI hears of changes only.
void guiWrapperHdmiRoutingPowerCbk(uint8_t tvPowerOn)
{
    const uint32_t state = guiManagerAppStateGet();
    DBG_MOD_ERR(gHdmiDbg, "sys_state=0x%x, tv_pwr_en=%d, sb_pwr_en=%d", state, tvPowerOn, powerFlag());
    if (state == GUI_SYS_STATE_TRANSIT) {
        DBG_MOD_ERR(gHdmiDbg, "sys_state=0x%x!", state);
        return;
    }
    const uint8_t on = tvPowerOn != 0 ? 1 : 0;
    if (on == powerFlag()) {
        return;
    }
    powerFlagSet(on);
    if (on != 0) {
        // Microseconds to whole milliseconds: a report 20,000 us after our own power-down gives 20
        // and is dropped as an echo, while 30,000 us gives 30 and passes the limit of 25.
        const int64_t offsetMs = (nowUs() - obj().power_down_us.load()) / 1000;
        DBG_MOD_ERR(gHdmiDbg, "offset_ms=%d ms", static_cast<int>(offsetMs));
        if (offsetMs < kPowerDebounceMs) {
            DBG_MOD_ERR(gHdmiDbg, "debounce power on!");
            return;
        }
        if ((state & (GUI_SYS_STATE_OFF | GUI_SYS_STATE_IDLE)) != 0) {
            musicCountersReset();
            postByte(E_GUI_SYS_EVT_HDMI_OUT_ROUTING_POWER, 1);
        }
        return;
    }
    // A TV going off matters only while the soundbar plays a TV source or is in shop mode; with
    // Bluetooth playing, for example, nothing is posted.
    if ((state & kTvSources) != 0) {
        musicCountersReset();
        postByte(E_GUI_SYS_EVT_HDMI_OUT_ROUTING_POWER, 0);
    }
}

// Schedules the TV's input choice instead of posting it at once. Each different value restarts the
// 1500 ms, so ARC followed 500 ms later by HDMI in gives one event, for HDMI in, about 2000 ms
// after the first report.
void guiWrapperHdmiRoutingSrcCbk(int32_t tvSource)
{
    if ((guiManagerAppStateGet() & kStandbyOrTest) != 0) {
        DBG_MOD_ERR(gHdmiDbg, "standby or pdt status!");
        return;
    }
    if (obj().shop_mode_en.load() != 0) {
        DBG_MOD_ERR(gHdmiDbg, "forbid routing src in shop state!");
        return;
    }
    const uint32_t routing = static_cast<uint32_t>(tvSource);
    if (routing == obj().routing_src.load()) {
        return;
    }
    obj().routing_src = routing;
    // Either of these timers could still replace the routing or start ARC after the TV has made
    // its choice.
    timerStopActive(obj().timer_tx_hotplug_fd, "timer_tx_hotplug_fd");
    timerStopActive(obj().timer_arc_show_fd, "timer_arc_show_fd");
    timerArm(obj().timer_routing_src_fd, kRoutingSrcMs);
}

void guiWrapperHdmiRoutingVolCbk(uint8_t volMute)
{
    const uint32_t state = guiManagerAppStateGet();
    if ((state & (GUI_SYS_STATE_OFF | GUI_SYS_STATE_IDLE)) != 0) {
        DBG_MOD_ERR(gHdmiDbg, "system diable status!");
        return;
    }
    if ((state & kTvSources) == 0) {
        return;
    }
    // The low seven bits are the volume and the top bit is the mute: 0x94 gives volume 20, muted.
    const uint8_t vol = volMute & kTvVolMask;
    uint8_t mute = (volMute & kTvMuteBit) != 0 ? 1 : 0;
    const uint8_t sbVol = obj().sb_vol.load();
    // While muted at a volume above 81, turning the TV down does not lift the mute. With 90
    // stored, an unmuted report of 85 mutes the driver again and the GUI gets only the new volume.
    // From a stored 80 the same kind of report would unmute.
    if (obj().sb_mute.load() != 0 && sbVol > kKeepMuteAbove && sbVol > vol) {
        DBG_MOD_ERR(gHdmiDbg, "Don't unmute in mute state when decreasing volumn!");
        mute = 1;
        byteSet(KVX_HDMI_SET_MUTE, 1);
    }
    if (vol != sbVol) {
        obj().sb_vol = vol;
        musicCountersReset();
        postByte(E_GUI_SYS_EVT_HDMI_OUT_VOL_SET, vol);
    }
    if (mute != obj().sb_mute.load()) {
        obj().sb_mute = mute;
        musicCountersReset();
        postByte(E_GUI_SYS_EVT_HDMI_OUT_MUTE_SET, mute);
    }
}

void guiWrapperHdmiRoutingMuteCbk(uint8_t mute)
{
    // Goes straight to the music wrapper and leaves the stored mute alone, so no mute event
    // reaches the GUI from here.
    if ((guiManagerAppStateGet() & (GUI_SYS_STATE_SRC_ARC | GUI_SYS_STATE_SRC_HDMI)) != 0) {
        guiWrapperMusicHdmiSrcMute(mute);
    }
}

// Handles a change between ARC and eARC. A status that matches the current routing is already
// playing and is ignored; otherwise the status is stored and shown after 1500 ms, provided that
// ARC is still the source.
void guiWrapperHdmiArcToggleCbk(int32_t earcSts)
{
    const uint32_t state = guiManagerAppStateGet();
    if ((state & kNoArcToggle) != 0) {
        DBG_MOD_ERR(gHdmiDbg, "sys_state=0x%x!", state);
        return;
    }
    const uint32_t routing = obj().routing_src.load();
    if (earcSts == static_cast<int32_t>(kEarcArc) && routing == kRoutingArc) {
        DBG_MOD_ERR(gHdmiDbg, "ARC Source has been Played!");
        return;
    }
    if (earcSts == static_cast<int32_t>(kEarcEarc) && routing == kRoutingEarc) {
        DBG_MOD_ERR(gHdmiDbg, "EARC Source has been Played!");
        return;
    }
    if (routing == kRoutingHdmiIn) {
        DBG_MOD_ERR(gHdmiDbg, "HDMI In Source has been Played!");
        sendSrcClr(kSrcArc);
    }
    if (obj().shop_mode_en.load() != 0) {
        DBG_MOD_ERR(gHdmiDbg, "forbid arc show in shop state!");
        return;
    }
    if (obj().aud_src.load() != kSrcArc) {
        return;
    }
    obj().eArc_sts = static_cast<uint32_t>(earcSts);
    // With the routing forgotten, a routing report that follows is not dropped as a repeat.
    obj().routing_src = kRoutingNone;
    timerStopActive(obj().timer_tx_hotplug_fd, "timer_tx_hotplug_fd");
    timerStopActive(obj().timer_routing_src_fd, "timer_routing_src_fd");
    timerArm(obj().timer_arc_show_fd, kArcShowMs);
}

void guiWrapperHdmiTxHotplug(uint8_t online)
{
    const uint32_t state = guiManagerAppStateGet();
    if ((state & kStandbyOrTest) != 0) {
        DBG_MOD_ERR(gHdmiDbg, "sys_state=0x%x!", state);
        return;
    }
    // Every plug or unplug starts afresh, so a quick replug cannot leave a step of the earlier
    // sequence pending.
    timersStopActive();
    const bool arc = obj().aud_src.load() == kSrcArc;
    if (online != 0) {
        obj().online = 1;
        if (arc) {
            // Only the first step is armed here; its timeout reads the eARC status and arms the
            // routing timer.
            timerArm(obj().timer_tx_hotplug_fd, kTxHotplugMs);
        }
        return;
    }
    obj().online = 0;
    obj().routing_src = kRoutingNone;
    // The music wrapper is told that ARC has no input signal even when another source is playing;
    // the display changes only when ARC is the source.
    guiWrapperMusicSrcInputSet(kSrcArc, 0);
    if (arc) {
        arcShow(0);
    }
}

void guiWrapperHdmiRxHotplug(uint8_t online)
{
    if ((guiManagerAppStateGet() & kStandbyOrTest) != 0) {
        DBG_MOD_ERR(gHdmiDbg, "standby or pdt status!");
        return;
    }
    if (obj().shop_mode_en.load() != 0) {
        DBG_MOD_ERR(gHdmiDbg, "forbid routing src in shop state!");
        return;
    }
    if (online != 0) {
        uint32_t usb = 0;
        guiWrapperUsbMusicStsGet(&usb);
        if (usb == 2) {
            DBG_MOD_ERR(gHdmiDbg, "usb is playing status!");
        }
        return;
    }
    // After an unplug the TV's next routing report counts as new even if it names the same input.
    obj().routing_src = kRoutingNone;
}

namespace {

// Null until a transmit function is registered; atomic because it can be replaced while another
// thread sends.
std::atomic<GuiWrapperHdmiCecVendorSnd> gCecVendorSnd{nullptr};

std::string cecBytes(const uint8_t* frame, uint8_t len)
{
    std::string bytes;
    for (uint8_t i = 0; i < len; ++i) {
        // Room for a space, two hex digits and the terminator. The bytes 0x04 and 0x8F come out as
        // "04 8f".
        char hex[4];
        std::snprintf(hex, sizeof hex, i == 0 ? "%02x" : " %02x", frame[i]);
        bytes += hex;
    }
    return bytes;
}

}  // namespace

void guiWrapperHdmiCecRcvCbk(const uint8_t* frame, uint8_t len)
{
    if (frame == nullptr || len > kCecFrameMax) {
        DBG_MOD_ERR(gHdmiDbg, "Param Error!");
        return;
    }
    DBG_MOD_ERR(gHdmiDbg, "cec rcv len=%d: %s", len, cecBytes(frame, len).c_str());
    musicCountersReset();
    // The first matching check takes the frame, so Roku is asked only when the other has declined.
    // A frame that neither accepts has only been logged.
    if (guiWrapperEzplayloadChk(frame, len) != 0) {
        guiWrapperEzplayRead(frame, len);
    } else if (guiWrapperRokuPayloadChk(frame, len) != 0) {
        guiWrapperRokuRead(frame, len);
    }
}

void guiWrapperHdmiCecSndCbk(const uint8_t* frame, uint8_t len)
{
    constexpr uint8_t kHeaderLen = 2;  // initiator and destination, opcode
    if (frame == nullptr || len <= kHeaderLen || len > kCecFrameMax || frame[1] != CEC_OP_VENDOR_COMMAND_WITH_ID) {
        DBG_MOD_ERR(gHdmiDbg, "Param Error!");
        return;
    }
    DBG_MOD_ERR(gHdmiDbg, "cec snd len=%d: %s", len, cecBytes(frame, len).c_str());
    // Loaded once, so the null check and the call use the same pointer even if another is
    // registered in between.
    const GuiWrapperHdmiCecVendorSnd snd = gCecVendorSnd.load();
    if (snd == nullptr) {
        DBG_MOD_ERR(gHdmiDbg, "no cec transmit!");
        return;
    }
    // The low half of the first byte is the destination. A 5-byte frame starting with 0x50 goes to
    // address 0 with 3 payload bytes; neither the initiator nor the opcode is passed on.
    const int32_t ret = snd(frame[0] & 0x0F, frame + kHeaderLen, len - kHeaderLen);
    if (ret != 0) {
        DBG_MOD_ERR(gHdmiDbg, "cec snd failed, ret=%d", static_cast<int>(ret));
    }
}

void guiWrapperHdmiCecVendorSndSet(GuiWrapperHdmiCecVendorSnd fn)
{
    gCecVendorSnd = fn;
}

// Does nothing when already initialised, which keeps a second call from creating timers and a GPIO
// handle over the first ones.
void guiWrapperHdmiInit(void)
{
    HdmiObj& o = obj();
    if (o.init.load() != 0) {
        return;
    }
    o.flags = 0;
    o.online = 0;
    o.aud_src = 0;
    o.eArc_sts = 0;
    o.sb_vol = 0;
    o.sb_mute = 0;
    o.shop_mode_en = 0;
    o.usr_pwr_off_en = 0;
    o.power_down_us = 0;
    o.gpio = guiWrapperGpioOpen(kGpioI2cPwr);
    if (o.gpio.load() == nullptr) {
        DBG_MOD_ERR(gHdmiDbg, "open gpio%d failed!", static_cast<int>(kGpioI2cPwr));
    }
    // Comes after the open because it uses the stored handle; if the open failed, it does nothing.
    guiWrapperHdmiI2cPwrSet(0);
    o.timer_tx_hotplug_fd = timerCreate(txHotplugTimeout);
    o.timer_arc_show_fd = timerCreate(arcShowTimeout);
    o.timer_routing_src_fd = timerCreate(routingSrcTimeout);
    // 0 would mean ARC, and the first ARC report would then be dropped as already playing.
    o.routing_src = kRoutingNone;
    o.init = 1;
}

void guiWrapperHdmiExit(void)
{
    HdmiObj& o = obj();
    // Taking the handle out in one step means a second exit finds null and cannot close it twice.
    const GuiWrapperGpioHandle gpio = o.gpio.exchange(nullptr);
    if (gpio != nullptr) {
        guiWrapperGpioClose(gpio);
    }
    guiTimerDelete(o.timer_tx_hotplug_fd.exchange(0));
    guiTimerDelete(o.timer_arc_show_fd.exchange(0));
    guiTimerDelete(o.timer_routing_src_fd.exchange(0));
    // Lets a later initialisation build everything again.
    o.init = 0;
}
