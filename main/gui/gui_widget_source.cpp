/*
 * Switches the audio source and brings the home picture up after power on. A selection first
 * updates the GUI state, display and shared setting record, then hands the audio path to
 * guiWidgetSrcSelTimeoutCbk, at once or from a timer while an earlier switch is still pending.
 * Bluetooth takes its own route through guiWidgetSrcBtProcess and a longer timer. The field
 * src_gst_sts ties the steps together: manualSrcInSet marks a switch pending and
 * guiWidgetSrcToggleDoneProcess marks it done. Record changes are made under the record lock, and
 * the slots are called after it is released.
 */
#include "main/gui/gui_widget_source.h"

#include "main/gui/gui_manager.h"
#include "main/gui/gui_ops.h"
#include "main/gui/gui_tracking.h"
#include "main/gui/gui_widget.h"
#include "main/gui/gui_widget_core.h"
#include "main/gui/gui_widget_disp.h"
#include "main/gui/link/wrapper_brontal.h"
#include "main/gui/tone/gui_tone.h"
#include "main/timerd/gui_log.h"

#include <chrono>
#include <cstring>
#include <initializer_list>
#include <thread>

const uint32_t gGuiWidgetSrcState[6] = {GUI_SYS_STATE_SRC_ARC, GUI_SYS_STATE_SRC_HDMI, GUI_SYS_STATE_SRC_OPT,
                                        GUI_SYS_STATE_SRC_BT,  GUI_SYS_STATE_SRC_AUX,  GUI_SYS_STATE_SRC_USB};

namespace {

constexpr uint32_t kSrcArc = 0;
constexpr uint32_t kSrcHdmi = 1;
constexpr uint32_t kSrcBt = 3;
constexpr uint32_t kSrcUsb = 5;
constexpr uint32_t kSrcCount = 6;
constexpr uint32_t kGstPending = 1;
constexpr uint32_t kGstDone = 2;
constexpr uint32_t kBtConnected = 4;
// Each retry is one more 1000 ms wait. With 3 the callback runs at about 1, 2, 3 and 4 seconds:
// the first three runs count 3 down to 0 and the fourth goes ahead even if the old switch is still
// pending.
constexpr uint8_t kSrcSelRetries = 3;

// Timers stopped before a source change (the Bluetooth path leaves the USB offline timer running).
constexpr GuiWidgetTimer kSelStops[] = {
    GUI_WIDGET_TIMER_SRC_TOGGLE,  GUI_WIDGET_TIMER_SRC_BT,   GUI_WIDGET_TIMER_MUTE_DISP,
    GUI_WIDGET_TIMER_MUTE_TOGGLE, GUI_WIDGET_TIMER_UNMUTE,   GUI_WIDGET_TIMER_VOL,
    GUI_WIDGET_TIMER_VOL_SYNC,    GUI_WIDGET_TIMER_VOL_BT,   GUI_WIDGET_TIMER_VOL_WIRELESS,
    GUI_WIDGET_TIMER_USB_OFFLINE, GUI_WIDGET_TIMER_USB_CTRL, GUI_WIDGET_TIMER_USB_PLAY};

void timerStop(GuiWidgetTimer t)
{
    guiWidgetTimerArm(t, 0);
}

void timerArm(GuiWidgetTimer t, uint32_t ms)
{
    guiWidgetTimerArm(t, ms);
}

// The payload is copied into the message, so callers may pass the address of a local. It may be
// null when size is 0, and size must not exceed what msg.data holds.
void post(uint16_t id, const void* payload, uint8_t size, uint16_t delayMs)
{
    GuiMsg msg{};
    msg.msg_id = id;
    msg.msg_size = size;
    if (size != 0) {
        std::memcpy(msg.data, payload, size);
    }
    if (delayMs == 0) {
        guiManagerAppMsgSnd(&msg);
    } else {
        guiManagerAppMsgSndDly(&msg, delayMs);
    }
}

// The copy does not follow later changes. Take a new one after anything that writes the record, or
// keep the old one on purpose, as the source selection does to remember the previous source.
GuiWidgetSetting snapshot()
{
    GuiWidgetSetting copy{};
    guiWidgetSettingGet(&copy);
    return copy;
}

// Runs f on the live record with the lock held. The mutex is not recursive, so f must only touch
// fields and never call back into code that takes the record lock.
template <typename F>
void change(F f)
{
    std::lock_guard<std::mutex> lock(guiWidgetRecordLock());
    f(guiWidgetRecord());
}

void setSrcState(uint32_t src)
{
    if (src < kSrcCount) {
        guiManagerAppStateSet(gGuiWidgetSrcState[src]);
    }
}

// Source changes made during these two modes must not replace the mode's GUI state, so the
// selection paths ask here before setting the state of the new source.
bool testState()
{
    const uint32_t s = guiManagerAppStateGet();
    return s == GUI_SYS_STATE_BYPASS || s == GUI_SYS_STATE_STANDARD_TEST;
}

// Slot 24 with the source when it is set; the switch is then pending until the player confirms.
void manualSrcInSet(uint32_t src)
{
    // With no slot there is no player to confirm the switch, so the status must not become
    // pending; otherwise the next selection would wait through all its retries.
    if (guiWidgetCbkGet().slot[GUI_WIDGET_CBK_MANUAL_SRC_IN_SET] == nullptr) {
        return;
    }
    // Pending is written before the slot call, so a confirmation that arrives during the call is
    // not overwritten afterwards.
    change([](GuiWidgetSetting& s) { s.src_gst_sts = kGstPending; });
    guiWidgetSlotCall<GUI_WIDGET_CBK_MANUAL_SRC_IN_SET>(&src);
}

// Slot 50's file search: 0 means a readable stick.
uint32_t udiskSearch()
{
    // Starts at 0 so that a search which writes nothing counts as no files. Callers check
    // udisk_sts first, because a count of 0 alone does not tell a missing stick from an empty one.
    uint32_t count = 0;
    const int32_t ret = guiWidgetSlotCall<GUI_WIDGET_CBK_USB_UDISK_FILELIST_SEARCH>(&count);
    change([ret](GuiWidgetSetting& s) { s.udisk_sts = ret == 0 ? 1 : 0; });
    return count;
}

void unmuteNow()
{
    change([](GuiWidgetSetting& s) { s.mute_sts = 0; });
    DBG_MOD_INFO(gGuiDbg, "mute_sts=%d", 0);
    guiWidgetSlotSettingSet(GUI_WRAPPER_SETTING_MUTE);
    uint8_t mute = 0;
    guiWidgetSlotCall<GUI_WIDGET_CBK_MUTE_SET>(&mute);
}

void popMuteOrDelayedUnmute()
{
    if (snapshot().mute_sts == 0) {
        uint8_t on = 1;
        guiWidgetSlotCall<GUI_WIDGET_CBK_POP_MUTE_SET>(&on);
    } else {
        // Only the record is cleared here; the setting and the mute slot follow 1500 ms later in
        // guiWidgetUnMuteTimeoutCbk. Until then a snapshot already reads as unmuted.
        change([](GuiWidgetSetting& s) { s.mute_sts = 0; });
        timerArm(GUI_WIDGET_TIMER_UNMUTE, 1500);
    }
}

void tellPhoneApp(uint32_t src)
{
    const uint8_t low = static_cast<uint8_t>(src & 0xFF);
    guiWrapperBrontalManualSrcInSet(&low);
}

}  // namespace

void guiWidgetHomeShowProcess(void)
{
    // Outside shop mode the HDMI slots can override the stored source. With source 4 stored, a
    // first answer of 1 gives ARC and 2 gives HDMI; otherwise the second query decides, where 1 or
    // 2 gives ARC and anything else keeps 4.
    GuiWidgetSetting s = snapshot();
    if (s.shop_mode_en == 0) {
        uint32_t src = s.aud_src;
        uint8_t pwrSrc = 0;
        guiWidgetSlotCall<GUI_WIDGET_CBK_HDMI_PWR_SRC_GET>(&pwrSrc);
        DBG_MOD_INFO(gGuiDbg, "pwr_src=%d", pwrSrc);
        if (pwrSrc == 1) {
            src = kSrcArc;
        } else if (pwrSrc == 2) {
            src = kSrcHdmi;
        } else {
            // Reusing pwrSrc is harmless: it is neither 1 nor 2 here, so a slot that leaves it
            // alone does not change the source.
            guiWidgetSlotCall<GUI_WIDGET_CBK_HDMI_SRC_STS_GET>(&pwrSrc);
            if (pwrSrc == 1 || pwrSrc == 2) {
                src = kSrcArc;
            }
        }
        guiWidgetDispSrc(src);
        if (src != s.aud_src) {
            change([src](GuiWidgetSetting& r) { r.aud_src = src; });
            guiWidgetSlotSettingSet(GUI_WRAPPER_SETTING_AUD_SRC);
        }
        if (src == kSrcBt) {
            // Bluetooth can only be the stored choice here, since the overrides give 0 or 1. A
            // bt_sts of 3 still plays the pairing tone, 4 the connected one.
            guiToneBtStsProcess(s.bt_sts < kBtConnected ? E_GUI_SYS_EVT_BT_PAIRING : E_GUI_SYS_EVT_BT_CONNECTED);
        }
    } else {
        guiWidgetShopModeProcess(1);
    }
    guiWidgetSlotCall<GUI_WIDGET_CBK_POWER_ON>(nullptr);
    post(E_GUI_SYS_EVT_HOME_SRC_SET, nullptr, 0, 10);
}

void guiWidgetHomeSrcSetProcess(void)
{
    if (snapshot().mute_sts != 0) {
        change([](GuiWidgetSetting& s) { s.mute_sts = 0; });
        guiWidgetSlotSettingSet(GUI_WRAPPER_SETTING_MUTE);
    }
    uint8_t on = 1;
    guiWidgetSlotCall<GUI_WIDGET_CBK_POP_MUTE_SET>(&on);
    // This blocks the calling thread for half a second after pop mute goes on and before the stick
    // is looked at.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Zero means product test has just been entered, so no source is started and the GUI state
    // stays with that mode.
    if (guiWidgetPdtModeChk() == 0) {
        return;
    }
    // The search must come before the snapshot, because it writes the udisk_sts that the USB
    // branch reads.
    const uint32_t count = udiskSearch();
    GuiWidgetSetting s = snapshot();
    uint32_t src = s.aud_src;
    if (src == kSrcUsb) {
        if (s.udisk_sts == 0) {
            guiWidgetSlotCall<GUI_WIDGET_CBK_HDMI_SRC_IN_SET>(&src);
            timerArm(GUI_WIDGET_TIMER_USB_OFFLINE, 1000);
        } else if (count == 0) {
            guiWidgetSlotCall<GUI_WIDGET_CBK_HDMI_SRC_IN_SET>(&src);
            post(E_GUI_SYS_EVT_UDISK_MUSIC_STS_1, &count, sizeof(count), 0);
        } else {
            guiTonePlayDoneWait(0);
            timerArm(GUI_WIDGET_TIMER_USB_PLAY, 1000);
        }
    } else {
        guiTonePlayDoneWait(0);
        manualSrcInSet(src);
    }
    if (s.shop_mode_en == 0) {
        uint32_t zero = 0;
        guiWidgetSlotCall<GUI_WIDGET_CBK_WIRELESS_AUD_HOME_SET>(&zero);
        setSrcState(snapshot().aud_src);
    } else {
        // In shop mode the GUI state is left as it is, and the shop sound settings are sent by a
        // message two seconds later.
        post(E_GUI_SYS_EVT_HOME_SHOP_SET, nullptr, 0, 2000);
    }
    guiWidgetUDiskPowerOnEndProcess();
    DBG_MOD_INFO(gGuiDbg, "sys_state=0x%x Power On Done!", static_cast<unsigned>(guiManagerAppStateGet()));
}

void guiWidgetHomeHideProcess(void)
{
    DBG_MOD_INFO(gGuiDbg, "Home Hide!");
    // These timers would otherwise fire after the power-off preparation and start a source or USB
    // action again.
    for (GuiWidgetTimer t : {GUI_WIDGET_TIMER_SRC_TOGGLE, GUI_WIDGET_TIMER_SRC_BT, GUI_WIDGET_TIMER_USB_CTRL}) {
        timerStop(t);
    }
    uint32_t zero = 0;
    guiWidgetSlotCall<GUI_WIDGET_CBK_POWER_OFF_PREPARE>(&zero);
    post(E_GUI_SYS_EVT_SYS_POWER_OFF, nullptr, 0, 0);
}

// A nonzero sameCheck turns a repeated choice into a redraw of the home picture.
// guiWidgetSrcToggleProcess passes 0 to skip that test. Bluetooth leaves before the check, since
// its own path handles a repeat.
void guiWidgetSrcSelProcess(uint8_t src, uint8_t sameCheck)
{
    if (src == kSrcBt) {
        if (snapshot().mute_sts != 0) {
            unmuteNow();
        }
        guiWidgetSrcBtProcess();
        return;
    }
    guiToneStop();
    const GuiWidgetSetting s = snapshot();
    if (sameCheck != 0 && src == s.aud_src) {
        DBG_MOD_INFO(gGuiDbg, "The current aud src is the same as the set aud src");
        guiWidgetDispHome();
        return;
    }
    if (s.aud_src == kSrcBt) {
        change([](GuiWidgetSetting& r) { r.bt_sts = 1; });
    }
    for (GuiWidgetTimer t : kSelStops) {
        timerStop(t);
    }
    // The slot gets the source being left, so this value comes from the snapshot taken before the
    // record is changed.
    uint32_t old = s.aud_src;
    guiWidgetSlotCall<GUI_WIDGET_CBK_FORCE_SRC_IN_CLR>(&old);
    popMuteOrDelayedUnmute();
    guiWidgetDispSrc(src);
    tellPhoneApp(src);
    guiTrackingPrint(15, src);
    if (!testState()) {
        setSrcState(src);
    }
    // The new source and the resets of per-source values go in under one lock, so no reader
    // holding it sees the new source with the old format or file index.
    change([src](GuiWidgetSetting& r) {
        r.aud_src = src;
        r.aud_fmt = 0;
        r.last_usb_file_idx = 0;
        r.tv_symphony = 0;
        r.eArc_sts = 0;
    });
    guiWidgetSlotSettingSet(GUI_WRAPPER_SETTING_AUD_SRC);
    // Starting a second switch while the player has not confirmed the first is put off; with
    // nothing pending the callback is simply called on this thread.
    if (snapshot().src_gst_sts == kGstPending) {
        change([](GuiWidgetSetting& r) { r.src_sel_retry_cnt = kSrcSelRetries; });
        timerArm(GUI_WIDGET_TIMER_SRC_TOGGLE, 1000);
    } else {
        guiWidgetSrcSelTimeoutCbk(0);
    }
}

void guiWidgetSrcSelTimeoutCbk(uint32_t)
{
    // The source is read from the record when the callback runs, so a delayed run follows the
    // latest choice and not the one that armed the timer.
    GuiWidgetSetting s = snapshot();
    if (s.src_gst_sts == kGstPending && s.src_sel_retry_cnt != 0) {
        const uint8_t left = static_cast<uint8_t>(s.src_sel_retry_cnt - 1);
        change([left](GuiWidgetSetting& r) { r.src_sel_retry_cnt = left; });
        DBG_MOD_INFO(gGuiDbg, "src_sel_retry_cnt=%d!", left);
        timerArm(GUI_WIDGET_TIMER_SRC_TOGGLE, 1000);
        return;
    }
    if (s.src_gst_sts != kGstPending) {
        change([](GuiWidgetSetting& r) { r.src_sel_retry_cnt = 0; });
    }
    uint32_t src = s.aud_src;
    if (src == kSrcUsb) {
        const uint32_t count = udiskSearch();
        guiWidgetSlotCall<GUI_WIDGET_CBK_ROUTING_SRC_IN_CLR>(&src);
        // A new snapshot is needed, as s was taken before udiskSearch updated udisk_sts.
        if (snapshot().udisk_sts == 0) {
            guiWidgetSlotCall<GUI_WIDGET_CBK_HDMI_SRC_IN_SET>(&src);
            timerArm(GUI_WIDGET_TIMER_USB_OFFLINE, 1000);
        } else if (count == 0) {
            guiWidgetSlotCall<GUI_WIDGET_CBK_HDMI_SRC_IN_SET>(&src);
            post(E_GUI_SYS_EVT_UDISK_MUSIC_STS_1, &count, sizeof(count), 1000);
        } else {
            timerArm(GUI_WIDGET_TIMER_USB_PLAY, 1000);
        }
    } else if (src == kSrcBt) {
        change([](GuiWidgetSetting& r) { r.bt_sts = 1; });
        guiWidgetSlotCall<GUI_WIDGET_CBK_HDMI_SRC_IN_SET>(&src);
        guiWidgetSlotCall<GUI_WIDGET_CBK_MUSIC_NOISE_CLR>(&src);
        timerArm(GUI_WIDGET_TIMER_SRC_BT, 3500);
    } else {
        manualSrcInSet(src);
    }
}

void guiWidgetSrcToggleProcess(void)
{
    const uint32_t cur = snapshot().aud_src;
    // Wraps after the last source: 5 gives 0, while 2 gives 3 and so ends up on the Bluetooth
    // path.
    const uint32_t next = cur + 1 >= kSrcCount ? 0 : cur + 1;
    DBG_MOD_INFO(gGuiDbg, "aud_src=%u!", next);
    guiWidgetSrcSelProcess(static_cast<uint8_t>(next), 0);
}

void guiWidgetSrcBtProcess(void)
{
    GuiWidgetSetting s = snapshot();
    if (s.aud_src == kSrcBt) {
        DBG_MOD_INFO(gGuiDbg, "cur is BT Src!");
        uint32_t zero = 0;
        guiWidgetSlotCall<GUI_WIDGET_CBK_BT_SRC_IN_SET>(&zero);
        return;
    }
    guiToneStop();
    for (GuiWidgetTimer t : kSelStops) {
        if (t != GUI_WIDGET_TIMER_USB_OFFLINE) {
            timerStop(t);
        }
    }
    uint32_t old = s.aud_src;
    guiWidgetSlotCall<GUI_WIDGET_CBK_FORCE_SRC_IN_CLR>(&old);
    if (!testState()) {
        guiManagerAppStateSet(GUI_SYS_STATE_SRC_BT);
    }
    if (old == kSrcBt) {
        guiWidgetDispBtSts(s.bt_sts);
        uint32_t zero = 0;
        guiWidgetSlotCall<GUI_WIDGET_CBK_BT_SRC_IN_SET>(&zero);
        return;
    }
    guiToneBtStsProcess(E_GUI_SYS_EVT_BT_PAIRING);
    // The status is reset before the Bluetooth picture is drawn, while aud_src still names the old
    // source until the later change.
    change([](GuiWidgetSetting& r) {
        r.aud_fmt = 0;
        r.bt_sts = 1;
    });
    guiWidgetDispSrc(kSrcBt);
    tellPhoneApp(kSrcBt);
    guiTrackingPrint(6, 0);
    guiTrackingPrint(15, kSrcBt);
    change([](GuiWidgetSetting& r) {
        r.aud_src = kSrcBt;
        r.last_usb_file_idx = 0;
        r.tv_symphony = 0;
        r.eArc_sts = 0;
    });
    guiWidgetSlotSettingSet(GUI_WRAPPER_SETTING_AUD_SRC);
    uint32_t src = kSrcBt;
    guiWidgetSlotCall<GUI_WIDGET_CBK_HDMI_SRC_IN_SET>(&src);
    guiWidgetSlotCall<GUI_WIDGET_CBK_MUSIC_NOISE_CLR>(&src);
    // The player is told of the new source only when this timer fires, in
    // guiWidgetSrcBtTimeoutCbk.
    timerArm(GUI_WIDGET_TIMER_SRC_BT, 3500);
}

void guiWidgetSrcBtTimeoutCbk(uint32_t)
{
    DBG_MOD_INFO(gGuiDbg, "mute_sts=%d!", snapshot().mute_sts);
    // Pop mute or the delayed unmute comes just before the player switches, unlike the other
    // sources, where it runs at selection time.
    popMuteOrDelayedUnmute();
    manualSrcInSet(kSrcBt);
}

void guiWidgetSrcToggleDoneProcess(uint8_t playSts)
{
    const GuiWidgetSetting s = snapshot();
    DBG_MOD_INFO(gGuiDbg, "aud_src=%u, src_gst_sts=%u, play_sts=%d!", s.aud_src, s.src_gst_sts, playSts);
    // Whatever playSts says, the switch counts as finished; the value is only logged. A selection
    // waiting on its retries goes ahead at its next timer run.
    change([](GuiWidgetSetting& r) { r.src_gst_sts = kGstDone; });
}

void guiWidgetUnMuteTimeoutCbk(uint32_t)
{
    unmuteNow();
}

void guiWidgetMuteDispTimeoutCbk(uint32_t)
{
    // The mute state is read when the timer fires, so the display shows the present value even if
    // it changed after arming. At or below the ON state nothing is drawn, which relies on the
    // numeric order of the GUI states.
    const uint8_t mute = snapshot().mute_sts;
    if (guiManagerAppStateGet() > GUI_SYS_STATE_ON) {
        DBG_MOD_INFO(gGuiDbg, "mute_sts=%d", mute);
        guiWidgetDispMute(mute);
    } else {
        DBG_MOD_INFO(gGuiDbg, "standby exit mute disp");
    }
}

void guiWidgetShopDispTimeoutCbk(uint32_t)
{
    const uint8_t on = snapshot().shop_mode_en;
    DBG_MOD_INFO(gGuiDbg, "shop_mode_en=%d", on);
    guiWidgetDispShopMode(on);
}
