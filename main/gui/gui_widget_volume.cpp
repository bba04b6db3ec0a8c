// The volume and mute widgets: volume keys, volume set events and the Bluetooth module's volume
// change the widget record, show the level for five seconds, store it and reach the wrapper table's
// VolSet (or, while a prompt tone plays, the volume timer that waits for it); the mute events change
// the mute state the same way through MuteSet. They run on the GUI manager's thread.
#include "main/timerd/gui_log.h"
#include "main/gui/gui_ops.h"
#include "main/gui/gui_tracking.h"
#include "main/gui/gui_widget.h"
#include "main/gui/gui_widget_cbk_priv.h"
#include "main/gui/gui_widget_core.h"
#include "main/gui/gui_widget_disp.h"
#include "main/gui/gui_widget_util_priv.h"
#include "main/gui/gui_widget_volume_priv.h"
#include "main/gui/tone/gui_tone.h"
#include "main/timerd/gui_timer.h"

#include <mutex>
#include <tuple>

namespace {

constexpr uint16_t kVolDispMs = 5000;
constexpr uint32_t kVolDeferMs = 500;
constexpr uint32_t kBlinkMs = 500;
constexpr uint16_t kMuteBlinkTimes = 5;
constexpr uint32_t kAudSrcBt = 3;
constexpr uint32_t kAudSrcUsb = 5;
constexpr uint32_t kMusicPaused = 3;
constexpr uint32_t kBtPaused = 5;
constexpr uint32_t kTrackMute = 4;
constexpr uint32_t kTrackUnmute = 5;

// The lock is held for the call of f and no longer, and the result comes back by value, so a
// caller works on a copy that later changes do not reach. The mutex is not recursive: f must not
// call anything that takes the record lock again, so displays, timers and slots are called only
// after withRecord has returned.
template <typename F>
auto withRecord(F&& f)
{
    std::lock_guard<std::mutex> lock(guiWidgetRecordLock());
    return f(guiWidgetRecord());
}

// A handle of 0 means there is no such timer, and a timer that is not active is left alone.
void timerStop(GuiWidgetTimer timer)
{
    const uint32_t handle = guiWidgetTimerGet(timer);
    if (handle != 0 && guiTimerActiveStsGet(handle) != 0) {
        guiTimerSet(handle, 0, 0);
    }
}

// A send still waiting belongs to an earlier volume event. It is stopped before the new one is
// worked out, and sendVolume arms a timer again if the new value has to wait too.
void stopVolumeTimers()
{
    for (GuiWidgetTimer t :
         {GUI_WIDGET_TIMER_VOL, GUI_WIDGET_TIMER_VOL_SYNC, GUI_WIDGET_TIMER_VOL_BT, GUI_WIDGET_TIMER_VOL_WIRELESS}) {
        timerStop(t);
    }
}

void callByteSlot(GuiWidgetSlotOf<uint8_t> slot, uint8_t value)
{
    uint8_t copy = value;
    guiWidgetSlotCall(slot, &copy);
}

void showVolume(uint8_t vol)
{
    guiWidgetVolDispHistorySet(vol, kVolDispMs);
}

// The three values are read in one locked step, so they belong together. Unmuting shows the
// volume; muting blinks the text when music or Bluetooth is paused and shows it without blinking
// otherwise. While pairing, the variants that take guiWidgetDispHistory as callback are used.
void showMute(uint8_t mute)
{
    const auto [vol, paused, pairing] = withRecord([](const GuiWidgetSetting& s) {
        return std::make_tuple(s.vol, s.music_sts == kMusicPaused || s.bt_sts == kBtPaused,
                               s.wireless_aud_sts == GUI_WIRELESS_AUD_STS_PAIRING);
    });
    if (mute == 0) {
        showVolume(vol);
    } else if (paused) {
        if (pairing) {
            guiOpsDispBlinkOnceStr("MUTE", kMuteBlinkTimes, kBlinkMs, kBlinkMs, guiWidgetDispHistory);
        } else {
            guiOpsDispBlinkStr("MUTE", kBlinkMs, kBlinkMs);
        }
    } else if (pairing) {
        guiOpsDispStaticOnceStr("MUTE", 1, kVolDispMs, guiWidgetDispHistory);
    } else {
        guiOpsDispAdaptiveStr("MUTE", guiWidgetDispHome);
    }
}

// The sound modes' mute step with 0; a volume key also resumes Bluetooth.
void muteOff(bool withBtPlay)
{
    guiWidgetMuteProcess(0);
    const uint32_t audSrc = withRecord([](const GuiWidgetSetting& s) { return s.aud_src; });
    if (withBtPlay && audSrc == kAudSrcBt) {
        guiWidgetSlotCall<GUI_WIDGET_CBK_BT_PLAY>(nullptr);
    }
}

// The current volume and its day or night copy; the setting id that stores it.
GuiWrapperSettingId storeVolume(GuiWidgetSetting& s, uint8_t v)
{
    // The caller holds the record lock. With v = 30 in night mode, vol and night_vol become 30 and
    // day_vol keeps its value; in the other modes vol and day_vol change and night_vol stays.
    s.vol = v;
    if (s.eq_mode == GUI_EQ_MODE_NIGHT) {
        s.night_vol = v;
        return GUI_WRAPPER_SETTING_NIGHT_VOL;
    }
    s.day_vol = v;
    return GUI_WRAPPER_SETTING_VOL;
}

// Send now, or once the playing prompt tone has ended (the volume timer sends the then current
// volume).
void sendVolume(GuiWidgetSlotOf<uint8_t> slot, GuiWidgetTimer timer, uint8_t v)
{
    if (guiTonePlayDoneGet() != 0) {
        callByteSlot(slot, v);
    } else {
        guiTimerSet(guiWidgetTimerGet(timer), kVolDeferMs, 0);
    }
}

// Show; when the value changed, store it and send it.
void showStoreSend(uint8_t v)
{
    // Display and tracking come before the comparison, so a press at the limit still shows the
    // level although nothing is stored or sent.
    showVolume(v);
    guiWidgetTrackVolSetProcess(v);
    bool changed = false;
    GuiWrapperSettingId id = GUI_WRAPPER_SETTING_VOL;
    withRecord([&](GuiWidgetSetting& s) {
        // Comparing and storing happen under one lock, so no other writer can change the volume
        // between the two.
        changed = s.vol != v;
        if (changed) {
            id = storeVolume(s, v);
        }
        return 0;
    });
    if (!changed) {
        return;
    }
    // The setting id and the changed flag were carried out of the locked step, because the slots
    // run without the lock.
    guiWidgetSlotSettingSet(id);
    sendVolume(guiWidgetSlot<GUI_WIDGET_CBK_VOL_SET>(), GUI_WIDGET_TIMER_VOL, v);
}

// Mute state and volume taken in one locked read, the volume already limited to 100, so the step
// rules start from a valid level.
struct MuteView {
    uint8_t muted;
    uint8_t vol;
};

MuteView muteView()
{
    return withRecord([](const GuiWidgetSetting& s) { return MuteView{s.mute_sts, guiWidgetVolClamp(s.vol)}; });
}

void stopMuteTimers()
{
    const uint32_t unmute = guiWidgetTimerGet(GUI_WIDGET_TIMER_UNMUTE);
    if (unmute != 0 && guiTimerActiveStsGet(unmute) != 0) {
        DBG_MOD_INFO(gGuiDbg, "timer_unmute_fd is active!");
        guiTimerSet(unmute, 0, 0);
    }
    timerStop(GUI_WIDGET_TIMER_MUTE_TOGGLE);
    stopVolumeTimers();
    timerStop(GUI_WIDGET_TIMER_USB_CTRL);
}

}  // namespace

void guiWidgetVolumeSetProcess(uint8_t level)
{
    stopVolumeTimers();
    // The volume tables end at 100: a larger value never reaches the record.
    level = guiWidgetVolClamp(level);
    const MuteView m = muteView();
    // The mute is judged against the old volume, so this must run before showStoreSend overwrites
    // it. Muted at 90, a set to 85 keeps the mute, while a set to 80 or to 95 ends it.
    if (m.muted != 0 && guiWidgetVolSetUnmutes(level, m.vol)) {
        muteOff(true);
    }
    showStoreSend(level);
}

void guiWidgetVolumeOnceProcess(uint8_t dir)
{
    if (dir > GUI_WIDGET_VOL_DIR_DOWN) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    stopVolumeTimers();
    const MuteView m = muteView();
    bool atLimit = false;
    // If the record held 120, m.vol is 100: an up press reports the limit and returns 100, and
    // showStoreSend then stores 100 because it differs from 120.
    const uint8_t v = guiWidgetVolOnceStep(m.vol, dir, &atLimit);
    if (atLimit) {
        DBG_MOD_INFO(gGuiDbg, "%s", dir == GUI_WIDGET_VOL_DIR_UP ? "Volume is Max!" : "Volume is Min!");
    }
    // The level after the step decides. Muted at 82, one down press gives 81 and stays muted; the
    // next gives 80 and ends the mute.
    if (m.muted != 0 && guiWidgetVolKeyUnmutes(dir, v)) {
        muteOff(true);
    }
    showStoreSend(v);
}

void guiWidgetVolumeRepeatProcess(uint8_t dir, uint8_t step)
{
    if (dir > GUI_WIDGET_VOL_DIR_DOWN) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    stopVolumeTimers();
    const MuteView m = muteView();
    const uint8_t v = guiWidgetVolRepeatStep(m.vol, dir, step);
    if (m.muted != 0 && guiWidgetVolKeyUnmutes(dir, v)) {
        muteOff(true);
    }
    showStoreSend(v);
}

void guiWidgetBtVolProcess(uint8_t level)
{
    // A level from the module counts only while Bluetooth is the audio source; otherwise it is
    // logged and dropped before anything changes.
    const uint32_t audSrc = withRecord([](const GuiWidgetSetting& s) { return s.aud_src; });
    if (audSrc != kAudSrcBt) {
        DBG_MOD_INFO(gGuiDbg, "aud_src=%u!", static_cast<unsigned>(audSrc));
        return;
    }
    guiToneStop();
    level = guiWidgetVolClamp(level);
    const MuteView m = muteView();
    if (m.muted != 0 && guiWidgetVolBtUnmutes(level, m.vol)) {
        // With false no play command goes to Bluetooth, unlike for volume keys and set events.
        muteOff(false);
    }
    showVolume(level);
    guiWidgetTrackVolSetProcess(level);
    // Stored and passed on without comparing with the old volume, so an equal level also reaches
    // the setting and the sync slot.
    const GuiWrapperSettingId id = withRecord([&](GuiWidgetSetting& s) { return storeVolume(s, level); });
    guiWidgetSlotSettingSet(id);
    sendVolume(guiWidgetSlot<GUI_WIDGET_CBK_VOL_SYNC>(), GUI_WIDGET_TIMER_VOL_SYNC, level);
}

void guiWidgetMuteSetProcess(uint8_t mute)
{
    stopMuteTimers();
    // Any nonzero argument becomes 1, so the record and the slot see only 0 or 1.
    const uint8_t muted = mute != 0 ? 1 : 0;
    withRecord([&](GuiWidgetSetting& s) { return s.mute_sts = muted; });
    showMute(muted);
    guiTrackingPrint(muted != 0 ? kTrackMute : kTrackUnmute, 0);
    guiWidgetSlotSettingSet(GUI_WRAPPER_SETTING_MUTE);
    // Kept for guiWidgetMuteToggleTimeoutCbk, which picks pause on 0 and play on 1.
    withRecord([&](GuiWidgetSetting& s) { return s.mute_toggle_play = muted != 0 ? 0 : 1; });
    callByteSlot(guiWidgetSlot<GUI_WIDGET_CBK_MUTE_SET>(), muted);
}

void guiWidgetMuteToggleProcess(void)
{
    stopMuteTimers();
    // Reading and inverting are one locked step, and the assignment's value is the new state used
    // for display, tracking and the slot.
    const uint8_t muted = withRecord([](GuiWidgetSetting& s) { return s.mute_sts = s.mute_sts != 0 ? 0 : 1; });
    showMute(muted);
    if (muted != 0) {
        guiToneStop();
        guiTrackingPrint(kTrackMute, 0);
    } else {
        guiTrackingPrint(kTrackUnmute, 0);
    }
    guiWidgetSlotSettingSet(GUI_WRAPPER_SETTING_MUTE);
    callByteSlot(guiWidgetSlot<GUI_WIDGET_CBK_MUTE_SET>(), muted);
}

void guiWidgetMuteToggleTimeoutCbk(uint32_t)
{
    // Source, direction and file index are one consistent copy, and the slots are called after the
    // lock is released. Sources other than USB and Bluetooth do nothing here.
    const auto [source, play, fileIdx] = withRecord(
        [](GuiWidgetSetting& s) { return std::make_tuple(s.aud_src, s.mute_toggle_play, s.usb_file_idx); });
    if (source == kAudSrcUsb) {
        if (play != 0) {
            // The slot gets the address of a copy of the index, so writing through it leaves the
            // record unchanged.
            guiWidgetSlotCallWith<GUI_WIDGET_CBK_USB_MUSIC_PLAY>(fileIdx);
        } else {
            guiWidgetSlotCallWith<GUI_WIDGET_CBK_USB_MUSIC_PAUSE>(fileIdx);
        }
    } else if (source == kAudSrcBt) {
        if (play != 0) {
            guiWidgetSlotCall<GUI_WIDGET_CBK_BT_PLAY>(nullptr);
        } else {
            guiWidgetSlotCall<GUI_WIDGET_CBK_BT_PAUSE>(nullptr);
        }
    }
}
