// The power and standby widgets: power idle, power on by the user or the system, power off,
// factory reset, and the auto-standby, screensaver and auto-wake settings.
#include "main/timerd/gui_log.h"
#include "main/gui/gui_manager.h"
#include "main/gui/gui_ops.h"
#include "main/gui/gui_tracking.h"
#include "main/gui/gui_widget.h"
#include "main/gui/gui_widget_core.h"
#include "main/gui/gui_widget_disp.h"
#include "main/gui/link/wrapper_brontal.h"
#include "main/gui/tone/gui_tone.h"

#include <chrono>
#include <cstring>
#include <sys/time.h>
#include <thread>

namespace {

constexpr uint16_t kHomeShowDelayMs = 3000;
constexpr uint16_t kSysHomeShowDelayMs = 1500;
constexpr uint32_t kNoWakeSource = 6;
constexpr auto kWarmIdlePause = std::chrono::seconds(3);

// The states from which the user's power-on may start; ON is not among them, so a repeated request
// is dropped.
bool isOffTransitOrIdle(uint32_t state)
{
    return state == GUI_SYS_STATE_OFF || state == GUI_SYS_STATE_TRANSIT || state == GUI_SYS_STATE_IDLE;
}

timeval gPwrOnTime{};

// The home picture is requested by a delayed message, so the power-on call returns without waiting
// for it.
void postHomeShow(uint16_t delayMs)
{
    GuiMsg msg{};
    msg.msg_id = E_GUI_SYS_EVT_HOME_SHOW;
    guiManagerAppMsgSndDly(&msg, delayMs);
}

// Copies the level under the lock and releases it before the display call, so the record is not
// blocked during display work. Call it after guiWidgetSettingRefresh, or it applies the level from
// before the refresh.
void dimmerToRecordLevel()
{
    uint32_t level = 0;
    {
        std::lock_guard<std::mutex> lock(guiWidgetRecordLock());
        level = guiWidgetRecord().lcd_dimmer_lvl;
    }
    DBG_MOD_INFO(gGuiDbg, "lcd_dimmer_lvl=%d!", static_cast<int>(level));
    guiOpsDispDimmerSet(level, 1);
}

}  // namespace

// Brings the device to idle by one of two ways: a running device is stopped with picture and tone,
// and one coming from a state below ON is first set up from its stored settings. State ON itself
// is left alone. Both ways hand the cold flag, 0 or 1, to the prepare and idle callbacks, and IDLE
// is set last, once everything else is done.
void guiWidgetPowerIdleProcess(void)
{
    const uint32_t state = guiManagerAppStateGet();
    DBG_MOD_INFO(gGuiDbg, "sys_state=0x%x!", state);
    if (state == GUI_SYS_STATE_ON) {
        return;
    }
    uint8_t coldPowerOn = 0;
    if (state > GUI_SYS_STATE_ON) {
        // TRANSIT is set before the player stops, so a power-off request that finds this state
        // does not start a second shutdown.
        guiManagerAppStateSet(GUI_SYS_STATE_TRANSIT);
        guiWrapperBrontalPowerOff(0);
        guiWidgetDispPlayerStop();
        guiWidgetSlotCall<GUI_WIDGET_CBK_POWER_IDLE_PREPARE>(&coldPowerOn);
        guiWidgetDispPowerIdle();
        guiTonePowerOff();
        // The power-off picture and tone run their course before the idle state.
        std::this_thread::sleep_for(kWarmIdlePause);
    } else {
        coldPowerOn = 1;
        guiWidgetSlotCall<GUI_WIDGET_CBK_POWER_ON_FLASH_PARAM_GET>(nullptr);
        // The refresh follows the fetch of the flash parameters and precedes the dimmer choice
        // below, which must see the loaded mode and levels.
        guiWidgetSettingRefresh();
        guiWidgetSlotCall<GUI_WIDGET_CBK_POWER_IDLE_PREPARE>(&coldPowerOn);
        guiOpsSetPower(1);
        uint32_t level = 0;
        {
            std::lock_guard<std::mutex> lock(guiWidgetRecordLock());
            const GuiWidgetSetting& s = guiWidgetRecord();
            // The night level is taken from its own field. With eq_mode 5, a night level of 20 and
            // a current level of 80, the display gets 20.
            level = s.eq_mode == GUI_EQ_MODE_NIGHT ? s.night_lcd_dimmer_lvl : s.lcd_dimmer_lvl;
        }
        guiOpsDispDimmerSet(level, 1);
        guiToneStop();
        guiTrackingPowerOn(0);
        guiTrackingPrint(0, 0);
    }
    guiWidgetSlotCall<GUI_WIDGET_CBK_POWER_IDLE>(&coldPowerOn);
    DBG_MOD_INFO(gGuiDbg, "Power Idle!");
    guiManagerAppStateSet(GUI_SYS_STATE_IDLE);
}

void guiWidgetAutoStandbyProcess(void)
{
    // Takes the same path as an idle request, so it also does nothing while the state is ON.
    guiWidgetPowerIdleProcess();
}

// Order matters here: the state check, then ON to block a repeat, then the refresh of the record,
// and only then the reads of autowake, source, dimmer and volumes that depend on it.
void guiWidgetPowerOnProcess(void)
{
    const uint32_t state = guiManagerAppStateGet();
    DBG_MOD_INFO(gGuiDbg, "sys_state:0x%x Powering On!", state);
    if (!isOffTransitOrIdle(state)) {
        return;
    }
    guiManagerAppStateSet(GUI_SYS_STATE_ON);
    guiOpsSetPower(1);
    guiWidgetSlotCall<GUI_WIDGET_CBK_POWER_ON_PREPARE>(nullptr);
    guiWidgetSettingRefresh();
    uint8_t autowake = 0;
    uint32_t audSrc = 0;
    {
        std::lock_guard<std::mutex> lock(guiWidgetRecordLock());
        autowake = guiWidgetRecord().autowake;
        audSrc = guiWidgetRecord().aud_src;
    }
    // The source comes from the record just refreshed. The system's power-on gets its source from
    // the caller instead, and can therefore hand it over before its refresh.
    if (autowake != 0) {
        guiWidgetSlotCall<GUI_WIDGET_CBK_FORCE_SRC_IN_CLR>(&audSrc);
    }
    guiTrackingPowerOn(0);
    guiTrackingPrint(1, 0);
    dimmerToRecordLevel();
    guiWidgetDispPowerOnBlink();
    {
        // Clears what belongs to the last session. Most fields go to 0, but eArc_sts starts at 1.
        // With last_usb_file_idx at 0, the first "next" on a disk with several files picks file 1.
        std::lock_guard<std::mutex> lock(guiWidgetRecordLock());
        GuiWidgetSetting& s = guiWidgetRecord();
        s.pwr_on = 1;
        s.ver_disp_reset = 0;
        s.ver_sts = 0;
        s.src_gst_sts = 0;
        s.eArc_sts = 1;
        s.usb_conn = 0;
        s.udisk_sts = 0;
        s.last_usb_file_idx = 0;
        s.music_sts = 0;
        s.play_min = 0;
        s.play_sec = 0;
        s.bt_sts = 0;
        s.wireless_aud_sts = 0;
        s.aud_fmt_shown = 0;
        s.tv_symphony = 0;
        s.aud_fmt = 0;
        // The working volume follows the loaded mode: with night_vol 10 and day_vol 30, mode 5
        // starts at 10 and the others at 30.
        s.vol = s.eq_mode == GUI_EQ_MODE_NIGHT ? s.night_vol : s.day_vol;
        memset(s.bt_mac, 0, sizeof(s.bt_mac));
    }
    gettimeofday(&gPwrOnTime, nullptr);
    postHomeShow(kHomeShowDelayMs);
}

// Refuses only the ON state, so it also runs from states that the user's power-on ignores. The
// home picture follows after 1.5 seconds instead of 3.
void guiWidgetSysPowerOnProcess(uint8_t source)
{
    const uint32_t state = guiManagerAppStateGet();
    DBG_MOD_INFO(gGuiDbg, "sys_state:0x%x Powering On!", state);
    DBG_MOD_INFO(gGuiDbg, "wakeup_aud_src=%d!", source);
    if (state == GUI_SYS_STATE_ON) {
        return;
    }
    guiManagerAppStateSet(GUI_SYS_STATE_ON);
    guiWidgetSlotCall<GUI_WIDGET_CBK_POWER_ON_PREPARE>(nullptr);
    // Sources 0 to 5 are forced; 6 and above mean that no source caused the wake-up. The byte is
    // widened first because the callback is given a 32-bit value by address.
    if (source < kNoWakeSource) {
        uint32_t src = source;
        guiWidgetSlotCall<GUI_WIDGET_CBK_FORCE_SRC_IN_CLR>(&src);
    }
    guiWidgetSettingRefresh();
    guiTrackingPowerOn(0);
    guiTrackingPrint(1, 0);
    dimmerToRecordLevel();
    guiWidgetDispPowerOnBlink();
    {
        // A shorter reset than for the user's power-on: volume, USB file index, wireless status
        // and version fields keep their values.
        std::lock_guard<std::mutex> lock(guiWidgetRecordLock());
        GuiWidgetSetting& s = guiWidgetRecord();
        s.src_gst_sts = 0;
        s.eArc_sts = 1;
        s.udisk_sts = 0;
        s.music_sts = 0;
        s.play_min = 0;
        s.play_sec = 0;
        s.bt_sts = 0;
        s.aud_fmt_shown = 0;
        s.tv_symphony = 0;
        memset(s.bt_mac, 0, sizeof(s.bt_mac));
    }
    gettimeofday(&gPwrOnTime, nullptr);
    postHomeShow(kSysHomeShowDelayMs);
}

// Starts the power-off and leaves its end to others: dimming, clearing the display and the
// POWER_OFF callback are in guiWidgetSysPowerOffProcess. The tone needs a state above IDLE, the
// rest a state above TRANSIT, so the two checks can differ for one request.
void guiWidgetPowerOffProcess(void)
{
    const uint32_t state = guiManagerAppStateGet();
    if (state > GUI_SYS_STATE_IDLE) {
        guiTonePowerOff();
    }
    DBG_MOD_INFO(gGuiDbg, "sys_state=0x%x, Powering Off!", state);
    if (state <= GUI_SYS_STATE_TRANSIT) {
        return;
    }
    // From here on a second request stops at the check above, so the player stop, tracking and
    // hide message are not repeated.
    guiManagerAppStateSet(GUI_SYS_STATE_TRANSIT);
    guiWidgetDispPlayerStop();
    guiTrackingPowerOff(0);
    guiTrackingPrint(2, 0);
    GuiMsg hide{};
    hide.msg_id = E_GUI_SYS_EVT_HOME_HIDE;
    guiManagerAppMsgSnd(&hide);
}

// Darkens the display, clears its buffer and only then switches power off, so no picture is left
// while power goes. It neither checks nor changes the system state.
void guiWidgetSysPowerOffProcess(void)
{
    guiOpsDispDimmerSet(0, 0);
    guiOpsCleanDispBuf();
    guiOpsSetPower(0);
    guiWidgetSlotCall<GUI_WIDGET_CBK_POWER_OFF>(nullptr);
}

// Runs from whatever state the system is in. The player stops and the reset picture is up before
// the callback begins the reset.
void guiWidgetFactoryResetProcess(uint8_t withWireless)
{
    guiManagerAppStateSet(GUI_SYS_STATE_TRANSIT);
    DBG_MOD_INFO(gGuiDbg, "Factory Reset!");
    guiWidgetDispPlayerStop();
    guiWidgetDispFactoryReset(0);
    guiWidgetSlotCall<GUI_WIDGET_CBK_FACTORY_RESET>(&withWireless);
}

void guiWidgetAutoStandbySetProcess(uint8_t choice)
{
    guiWidgetDispAutoStandby(choice, 5000);
    DBG_MOD_INFO(gGuiDbg, "auto_standby=%d!", choice);
    {
        std::lock_guard<std::mutex> lock(guiWidgetRecordLock());
        // The record is written before the store call, which gets only the id. The lock ends with
        // this block: std::mutex is not recursive, so a callee that took it again would hang.
        guiWidgetRecord().auto_standby = choice;
    }
    guiWidgetSlotSettingSet(GUI_WRAPPER_SETTING_AUTO_STANDBY);
}

void guiWidgetAutoScreensaverSetProcess(uint8_t choice)
{
    DBG_MOD_INFO(gGuiDbg, "auto_screensaver=%d!", choice);
    guiWidgetDispAutoScreensaver(choice, 5000);
    {
        std::lock_guard<std::mutex> lock(guiWidgetRecordLock());
        // Same order as for auto-standby: record first, lock released, then the store by id.
        guiWidgetRecord().auto_screensaver = choice;
    }
    guiWidgetSlotSettingSet(GUI_WRAPPER_SETTING_AUTO_SCREENSAVER);
}

// Switching on sends level 0, switching off sends the recorded level. The record is not changed,
// so a recorded level of 60 is still there to return to.
void guiWidgetAutoScreensaverProcess(uint8_t on)
{
    uint32_t level = 0;
    if (on == 0) {
        std::lock_guard<std::mutex> lock(guiWidgetRecordLock());
        level = guiWidgetRecord().lcd_dimmer_lvl;
    }
    guiWrapperBrontalLcdDimmerSet(&level);
    guiOpsDispDimmerSet(level, 0);
}

// The flag also decides at the next power-on by the user whether the recorded source is forced.
// Switching it off makes one more call, for the HDMI side.
void guiWidgetAutoWakeSetProcess(uint8_t on)
{
    {
        std::lock_guard<std::mutex> lock(guiWidgetRecordLock());
        guiWidgetRecord().autowake = on;
    }
    guiWidgetSlotSettingSet(GUI_WRAPPER_SETTING_AUTO_WAKE);
    guiWidgetSlotCall<GUI_WIDGET_CBK_AUTO_WAKE_SET>(&on);
    if (on == 0) {
        guiWidgetSlotCall<GUI_WIDGET_CBK_HDMI_USR_POWER_OFF>(nullptr);
    }
}
