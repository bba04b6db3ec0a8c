/*
 * Runs the power-on, idle, power-off and factory-reset sequences by calling the peripheral
 * wrappers one after another. Apart from the flash load, which gets the live record, the steps
 * work on a copy of the settings, so all peripherals in a sequence see the same values. A state
 * that lasts as long as the process tells the first power-on preparation from later ones. Settings
 * are saved in the power-off preparation and not in the power off itself, so the preparation has
 * to run first.
 */
#include "main/gui/wrapper/wrapper_power.h"
#include "main/gui/wrapper/wrapper_power_priv.h"

#include "main/gui/link/wrapper_brontal.h"
#include "main/gui/link/wrapper_wireless.h"
#include "main/gui/msg/gui_msg.h"
#include "main/gui/tone/gui_tone.h"
#include "main/gui/wrapper/wrapper_amp.h"
#include "main/gui/wrapper/wrapper_bt.h"
#include "main/gui/wrapper/wrapper_dolby.h"
#include "main/gui/wrapper/wrapper_dts.h"
#include "main/gui/wrapper/wrapper_general.h"
#include "main/gui/wrapper/wrapper_hdmi.h"
#include "main/gui/wrapper/wrapper_log.h"
#include "main/gui/wrapper/wrapper_music.h"
#include "main/gui/wrapper/wrapper_nand.h"
#include "main/gui/wrapper/wrapper_usb.h"
#include "main/state_mngr/msg/sm_msg.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

constexpr uint32_t kNightMode = 5;
constexpr uint32_t kSalesAreas = 2;

struct {
    GuiWrapperPwrObj obj{};
} gWrapperPower;

void sleepMs(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A null argument reads as 0, which the callers take as a warm power on or as a reset without the
// wireless part.
uint8_t byteArg(const void* arg)
{
    return arg != nullptr ? *static_cast<const uint8_t*>(arg) : 0;
}

GuiWrapperSetting* record()
{
    // Looked up again on each call, so that the pointer in the state object is current whenever
    // guiWrapperPwrObjGet hands it out, even before any power on.
    gWrapperPower.obj.setting = guiWrapperSettingRecord();
    return gWrapperPower.obj.setting;
}

void logMac(const uint8_t* mac)
{
    DBG_MOD_API(gWrapperDbg, "MAC: %02x %02x %02x %02x %02x %02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}

}  // namespace

void guiWrapperPwrObjResetForTest(void)
{
    gWrapperPower.obj = GuiWrapperPwrObj{};
}

const GuiWrapperPwrObj* guiWrapperPwrObjGet(void)
{
    record();
    return &gWrapperPower.obj;
}

int32_t guiWrapperWidgetPowerIdlePrepare(void* isColdPwrOn)
{
    const uint8_t cold = byteArg(isColdPwrOn);
    const GuiWrapperSetting s = guiWrapperSettingCopy();
    DBG_MOD_API(gWrapperDbg, "is_cold_pwr_on=%d!", cold);
    // Only a cold start leaves HDMI in its idle state; otherwise HDMI and the wireless audio are
    // switched off.
    if (cold == 0) {
        guiWrapperHdmiPowerOff(&s);
        guiWrapperWirelessAudPowerOff();
    } else {
        guiWrapperHdmiPowerIdle(&s);
    }
    return 0;
}

int32_t guiWrapperWidgetPowerIdle(void* isColdPwrOn)
{
    const uint8_t cold = byteArg(isColdPwrOn);
    DBG_MOD_API(gWrapperDbg, "is_cold_pwr_on=%d!", cold);
    if (cold != 0) {
        // Comes before the copy is taken, so that the copy includes whatever the flash load
        // changes in the live record.
        guiWrapperPowerOnFlashParamGet(record());
    }
    const GuiWrapperSetting s = guiWrapperSettingCopy();
    if (cold == 0) {
        guiWrapperPowerOffFlashParamSet(&s);
        guiWrapperBtPowerOff(&s);
    }
    guiWrapperMusicPowerIdle(&s);
    return 0;
}

int32_t guiWrapperWidgetPowerOnPrepare(void*)
{
    GuiWrapperPwrObj& obj = gWrapperPower.obj;
    // The first call sets is_cold_pwr_on to 1 and pwr_on_state to 1. From the second call on this
    // test fails and the flag is 0, as nothing in normal running sets the state back.
    if (obj.pwr_on_state == 0) {
        // The cold boot: the state manager has not been in standby.
        obj.is_cold_pwr_on = 1;
        obj.pwr_on_state = 1;
    } else {
        obj.is_cold_pwr_on = 0;
        // Read before the flash load below. guiWrapperWidgetPowerOff picks the kind of standby by
        // this same field, so the wake-up has to match it: 1 leaves fake standby, 0 leaves
        // suspend.
        const uint8_t autoWake = guiWrapperSettingCopy().auto_wake_en;
        DBG_MOD_API(gWrapperDbg, "auto_wake_en = %d", autoWake);
        if (autoWake != 0) {
            DBG_MOD_API(gWrapperDbg, "Exit Fake Standby Mode!");
            smPmStateWakeUp(1);
        } else {
            DBG_MOD_API(gWrapperDbg, "Exit Suspend Standby Mode!");
            smPmStateWakeUp(0);
        }
    }
    guiWrapperPowerOnFlashParamGet(record());
    // The peripherals start from one copy: the volume timers may change the record meanwhile.
    GuiWrapperSetting copy = guiWrapperSettingCopy();
    // A read-only view of `copy`, not a second copy: the MAC that the sync below stores in `copy`
    // is seen by the later calls that take `s`.
    const GuiWrapperSetting* const s = &copy;
    // Night mode has its own pair of volumes. With eq_mode 5, vol 30 and night_vol 10, Bluetooth
    // gets 10, and the tones get night_tone_vol.
    const bool night = s->eq_mode == kNightMode;
    const uint8_t vol = night ? s->night_vol : s->vol;
    const uint32_t toneVol = night ? s->night_tone_vol : s->tone_vol;
    guiWrapperBtVolSet(vol);
    // A MAC the module reported since the last power on lands in the copy; the record takes it back.
    guiWrapperBtMacAddrSync(&copy);
    guiWrapperRecordBtMacSet(copy.bt_mac);
    guiWrapperNandPowerOn(s);
    guiWrapperAmpPowerOn(s);
    guiWrapperMusicPowerOn(s);
    // HDMI gets a state object whose setting points at the local copy, so it starts from the same
    // values as the others. The shared object keeps its pointer to the live record, since `copy`
    // is gone once this function returns.
    GuiWrapperPwrObj pwr = obj;
    pwr.setting = &copy;
    guiWrapperHdmiPowerOn(&pwr);
    guiWrapperBtPowerOn(s);
    guiToneEnableSet(s->beep_en);
    guiToneVolSet(toneVol);
    guiTonePowerOn();
    DBG_MOD_API(gWrapperDbg, "Prepare After Power On!");
    return 0;
}

int32_t guiWrapperWidgetPowerOn(void*)
{
    guiWrapperWirelessAudPowerOn();
    const GuiWrapperSetting s = guiWrapperSettingCopy();
    guiWrapperUsbPowerOn(&s);
    guiWrapperDolbyPowerOn(nullptr);
    guiWrapperDtsPowerOn(nullptr);
    return 0;
}

int32_t guiWrapperWidgetPowerOffPrepare(void*)
{
    const GuiWrapperSetting copy = guiWrapperSettingCopy();
    const GuiWrapperSetting* const s = &copy;
    DBG_MOD_API(gWrapperDbg, "Prepare Before Power Off!");
    // Writes the partition only if volume or dimmer level differs from the values cached at power
    // on.
    guiWrapperNandPowerOff(s);
    guiWrapperPowerOffFlashParamSet(s);
    return 0;
}

int32_t guiWrapperWidgetPowerOff(void*)
{
    const GuiWrapperSetting copy = guiWrapperSettingCopy();
    const GuiWrapperSetting* const s = &copy;
    DBG_MOD_API(gWrapperDbg, "##########Power Off!##########");
    // Comes before the amplifier and the other outputs are switched off, so that a prompt tone can
    // finish.
    guiTonePlayDoneWait(0);
    guiWrapperUsbPowerOff(0);
    guiWrapperHdmiPowerOff(s);
    guiWrapperDolbyPowerOff(nullptr);
    guiWrapperDtsPowerOff(nullptr);
    guiWrapperWirelessAudPowerOff();
    guiWrapperAmpPowerOff(nullptr);
    guiWrapperBtPowerOff(s);
    DBG_MOD_API(gWrapperDbg, "auto_wake_en = %d", s->auto_wake_en);
    if (s->auto_wake_en != 0) {
        DBG_MOD_API(gWrapperDbg, "Enter Fake Standby Mode!");
        guiWrapperMsgSnd(SM_BODY_UI_ENTER_FAKE_STANDBY);
    } else {
        DBG_MOD_API(gWrapperDbg, "Enter Suspend Standby Mode!");
        guiWrapperMsgSnd(SM_BODY_UI_ENTER_SUSPEND);
    }
    // Has to follow the message that asks for standby. The GUI state changes to off only after
    // this wait returns.
    smPmStateDoneWait();
    guiManagerAppStateSet(GUI_SYS_STATE_OFF);
    DBG_MOD_API(gWrapperDbg, "##########Power Off End!##########");
    return 0;
}

int32_t guiWrapperWidgetFactoryReset(void* withWireless)
{
    const uint8_t wireless = byteArg(withWireless);
    GuiWrapperSetting copy = guiWrapperSettingCopy();
    GuiWrapperSetting* const s = &copy;
    guiWrapperHdmiPowerOff(s);
    DBG_MOD_API(gWrapperDbg, "Factory Reset Start! sales_area=%u", s->sales_area);
    uint8_t mac[sizeof(s->bt_mac)];
    // The row assigned below overwrites the whole record, including the MAC, which belongs to the
    // device and not to the defaults. It is saved here and put back afterwards.
    std::memcpy(mac, s->bt_mac, sizeof(mac));
    logMac(mac);
    // A sales area without a default row takes row 0 rather than reading past the table.
    *s = gGuiWrapperDefaultSetting[s->sales_area < kSalesAreas ? s->sales_area : 0];
    std::memcpy(s->bt_mac, mac, sizeof(mac));
    logMac(s->bt_mac);
    // Stored before the peripherals are reset, so that one which reads the shared record finds the
    // defaults there.
    guiWrapperSettingPut(s);
    guiWrapperBrontalFactoryReset(0);
    sleepMs(20);
    guiWrapperBtFactoryReset(0);
    if (wireless != 0) {
        guiWrapperWirelessAudFactoryReset(0);
    }
    guiWrapperUsbFactoryReset(0);
    guiWrapperHdmiFactoryReset(s);
    guiWrapperAmpFactoryReset(nullptr);
    guiWrapperMusicFactoryReset(0);
    guiWrapperDolbyFactoryReset(nullptr);
    guiWrapperDtsFactoryReset(nullptr);
    DBG_MOD_API(gWrapperDbg, "write param to nand when dsp reboot!");
    // Saved after the resets and from the same copy, so both stores receive the default values.
    guiWrapperNandPowerOff(s);
    guiWrapperPowerOffFlashParamSet(s);
    sleepMs(1200);
    DBG_MOD_API(gWrapperDbg, "Factory Reset Waiting!");
    // With the 20 ms and 1200 ms sleeps above, the sequence blocks the calling thread for at least
    // 6.02 seconds before the state becomes idle.
    sleepMs(4800);
    guiManagerAppStateSet(GUI_SYS_STATE_IDLE);
    DBG_MOD_API(gWrapperDbg, "Factory Reset End!");
    return 0;
}
