// The GUI manager's two event tables: what each user event and each system event runs. A new event
// is its id in main/gui/msg/gui_msg.h and one row here.
#include "main/gui/gui_event_priv.h"

#include "common/support/support.h"
#include "main/gui/gui_menu.h"
#include "main/gui/gui_ops.h"
#include "main/gui/gui_tracking.h"
#include "main/gui/gui_widget.h"
#include "main/gui/gui_widget_core.h"
#include "main/gui/tone/gui_tone.h"
#include "main/timerd/gui_log.h"

#include <cstddef>
#include <cstring>

namespace {

// Milliseconds between shop mode being switched on and the follow-up message that shopModeOn
// sends.
constexpr uint16_t kShopSetDelayMs = 100;

// A handler gets the whole message; most read at most data[0].
using GuiEvtHandler = void (*)(const GuiMsg& msg);

// Ids are unique within a table and handlers are not null, both proved at compile time by
// rowsSound. That is why dispatch can stop at the first match and call the handler without testing
// it.
struct GuiEvtRow {
    uint16_t id;
    // A plain function pointer. The lambdas in the tables convert to it only because they capture
    // nothing, so a handler that needs more than the message has to get it from the functions it
    // calls.
    GuiEvtHandler handler;
};

// Takes a little-endian number from the first four payload bytes: 10 27 00 00 in hex gives 0x2710,
// which is 10000.
uint32_t payloadU32(const GuiMsg& msg)
{
    return sb::loadLe32(msg.data);
}

// The same for the first two bytes: 2C 01 in hex gives 0x012C, which is 300.
uint16_t payloadU16(const GuiMsg& msg)
{
    return sb::loadLe16(msg.data);
}

// Serves the ids whose preset is fixed by their table row, EQ_SEL_0 to EQ_SEL_5. The mode is not
// always the number in the id: EQ_SEL_2 passes 3 and EQ_SEL_3 passes 2.
void eqSelect(uint32_t mode)
{
    // The empty braces zero the custom values too, so a fixed preset does not carry stray stack
    // bytes to the widget.
    GuiWidgetEqSel sel{};
    sel.eq_mode = mode;
    guiWidgetEqSelProcess(&sel);
}

// Handlers with more than one step, and those that several ids share.

// Power on opens every allow window before the power-on widget runs.
void powerOn(const GuiMsg&)
{
    // The counterpart is the row of E_GUI_SYS_EVT_ALLOW_TIMEOUT, which passes 0 to the same
    // function.
    guiManagerAllowWindowsSet(1);
    guiWidgetPowerOnProcess();
}

// guiManagerAppMsgSndStop comes before the widget's own power-off work; sysPowerOff keeps the same
// order for the system event.
void powerOff(const GuiMsg&)
{
    guiManagerAppMsgSndStop();
    guiWidgetPowerOffProcess();
}

void autoStandbyDisp(const GuiMsg&)
{
    guiMenuAutoStandbyDispEnterProcess();
    // Set after the enter call, so guiMenuAutoStandbyDispEnterProcess starts while the manager
    // still has its earlier state. menuEnter uses the same order and the same state.
    guiManagerAppStateSet(GUI_SYS_STATE_MENU);
}

// Argument 0 steps up and 1 steps down. The height, bass, center, treble, tone volume and volume
// events follow the same convention, so a swapped number reverses a key.
void surAdd(const GuiMsg&)
{
    guiWidgetSurOnceProcess(0);
}
void surSub(const GuiMsg&)
{
    guiWidgetSurOnceProcess(1);
}
// Like the other add and sub handlers here, this one stands in two rows, for the plain id and for
// the one ending in _2. A change to it therefore reaches both events.
void heightAdd(const GuiMsg&)
{
    guiWidgetHeightOnceProcess(0);
}
void heightSub(const GuiMsg&)
{
    guiWidgetHeightOnceProcess(1);
}
void bassAdd(const GuiMsg&)
{
    guiWidgetBassOnceProcess(0);
}
void bassSub(const GuiMsg&)
{
    guiWidgetBassOnceProcess(1);
}
void centerAdd(const GuiMsg&)
{
    guiWidgetCenterOnceProcess(0);
}
void centerSub(const GuiMsg&)
{
    guiWidgetCenterOnceProcess(1);
}
void trebleAdd(const GuiMsg&)
{
    guiWidgetTrebleOnceProcess(0);
}
void trebleSub(const GuiMsg&)
{
    guiWidgetTrebleOnceProcess(1);
}

// Serves EQ_SEL_6 and EQ_SEL_7. Here the mode comes from the payload and not from the id, so a
// sender has to fill in the mode as well as the custom values; the two ids are handled alike.
void eqSelectFromPayload(const GuiMsg& msg)
{
    GuiWidgetEqSel sel{};
    sel.eq_mode = payloadU32(msg);
    // The custom values follow directly behind the mode and are copied as raw bytes. Changing the
    // size of eq_mode or custom in GuiWidgetEqSel therefore changes the message layout that
    // senders have to produce.
    memcpy(sel.custom, msg.data + sizeof(sel.eq_mode), sizeof(sel.custom));
    guiWidgetEqSelProcess(&sel);
}

// Works in two stages: shop mode is switched on at once, and E_GUI_SYS_EVT_HOME_SHOP_SET follows
// with a delay. That message is a system event, whose row runs guiWidgetHomeShopSetProcess.
void shopModeOn(const GuiMsg&)
{
    guiWidgetShopModeProcess(1);
    // Zeroed first, so everything but the id goes out as 0 and not as leftover stack content.
    GuiMsg shopSet{};
    shopSet.msg_id = E_GUI_SYS_EVT_HOME_SHOP_SET;
    guiManagerAppMsgSndDly(&shopSet, kShopSetDelayMs);
}

void menuEnter(const GuiMsg&)
{
    guiMenuDispEnterProcess();
    // menuExit makes no matching state call of its own; it only runs the menu's and the widget's
    // exit functions.
    guiManagerAppStateSet(GUI_SYS_STATE_MENU);
}

// The menu key's exit and the menu timeout's.
void menuExit(const GuiMsg&)
{
    guiMenuDispExitProcess();
    guiWidgetExitMenuModeProcess();
}

void menuParamReset(const GuiMsg&)
{
    // The reset has to come first, so that the display call after it shows the values as they are
    // after the reset.
    guiMenuParamResetProcess();
    guiWidgetDispMenuParam();
}

void uuidWrite(const GuiMsg& msg)
{
    // Zeroed over its full size because only the first three bytes come from the message; any byte
    // behind them reaches the widget as 0.
    uint8_t buffer[GUI_UUID_WRITE_SIZE] = {};
    // The 3 must not exceed GUI_UUID_WRITE_SIZE, or the copy would run past the buffer.
    memcpy(buffer, msg.data, 3);
    guiWidgetUuidWriteProcess(buffer);
}

// Like power on, the wake-up opens every allow window first.
void sysPowerOn(const GuiMsg& msg)
{
    guiManagerAllowWindowsSet(1);
    // Unlike powerOn, this passes on the first payload byte, so the sender has to set it.
    guiWidgetSysPowerOnProcess(msg.data[0]);
}

void sysPowerOff(const GuiMsg&)
{
    guiManagerAppMsgSndStop();
    guiWidgetSysPowerOffProcess();
}

void otaPermitChk(const GuiMsg& msg)
{
    // The message is const, so the widget gets a writable copy. It lives on this handler's stack,
    // which means the pointer is good only during the call. GUI_OTA_PERMIT_CHK_SIZE bytes are
    // copied however many the sender filled in.
    uint8_t copy[GUI_OTA_PERMIT_CHK_SIZE] = {};
    memcpy(copy, msg.data, sizeof(copy));
    guiWidgetOtaPermitChkProcess(copy);
}

// The payload layout is module in bytes 0 to 3, percent in 4 and 5, reboot in 6 and factory_reset
// in 7. The hex bytes 02 00 00 00 32 00 01 00 give module 2, percent 50, reboot 1 and
// factory_reset 0.
void upgradePercent(const GuiMsg& msg)
{
    GuiUpgradePercent percent{};
    percent.module = payloadU32(msg);
    // Each field is read from its own offset instead of copying the struct, so the padding and
    // member order of GuiUpgradePercent do not affect the message layout.
    percent.percent = sb::loadLe16(msg.data + 4);
    percent.reboot = msg.data[6];
    percent.factory_reset = msg.data[7];
    guiWidgetUpgradePercentProcess(&percent);
}

// The tone is requested in every state here, while btConnected makes it depend on the state. The
// status numbers passed to the widget are 2 for pairing, 3 for disconnected and 4 for connected.
void btDisconnected(const GuiMsg&)
{
    guiToneBtStsProcess(E_GUI_SYS_EVT_BT_DISCONNECTED);
    guiWidgetBtStsProcess(3);
}

void btConnected(const GuiMsg&)
{
    // No tone while off, idle or waking.
    if (guiManagerAppStateGet() > GUI_SYS_STATE_ON) {
        // The comparison depends on the numeric order of the states: values up to GUI_SYS_STATE_ON
        // get no tone. Where a new state is placed in that order decides whether a connection is
        // heard in it.
        guiToneBtStsProcess(E_GUI_SYS_EVT_BT_CONNECTED);
    }
    // Outside the condition, so the widget learns of the connection in every state, with or
    // without the tone.
    guiWidgetBtStsProcess(4);
}

// A disconnect without the tone.
void btStsDisconnect(const GuiMsg&)
{
    // The same status as in btDisconnected, so the widget cannot tell the two cases apart. Both
    // BT_STS_8021 and BT_STS_8022 come here.
    guiWidgetBtStsProcess(3);
}

void btMac(const GuiMsg& msg)
{
    // Filled completely from the start of the payload, with the bytes in the order the sender put
    // them. The widget gets a pointer to this local array and can use it only during the call.
    uint8_t mac[GUI_BT_MAC_SIZE] = {};
    memcpy(mac, msg.data, sizeof(mac));
    guiWidgetBtMacProcess(mac);
}

// The first payload byte is only logged; the widget is told "unlinked" whatever the connection
// type is.
void wirelessAudSts3(const GuiMsg& msg)
{
    DBG_MOD_INFO(gGuiDbg, "conn_type: %d", msg.data[0]);
    guiWidgetWirelessAudioStsProcess(GUI_WIRELESS_AUD_STS_UNLINKED);
}

// The widget's status is updated before the tone, the reverse of the order in btConnected and
// btDisconnected.
void wirelessAudSts4(const GuiMsg& msg)
{
    DBG_MOD_INFO(gGuiDbg, "conn_type: %d", msg.data[0]);
    guiWidgetWirelessAudioStsProcess(GUI_WIRELESS_AUD_STS_LINKED);
    // Only the tone receives the connection type; the widget call above gets the plain linked
    // status.
    guiToneWirlessStsProcess(msg.data[0]);
}

// Both TV_SETTING_UPDATE ids come here and pass on the same 16-bit value, so the widget is not
// told which of the two arrived.
void tvSettingUpdate(const GuiMsg& msg)
{
    guiWidgetTvSettingUpdateProcess(payloadU16(msg));
}

void sysReboot(const GuiMsg&)
{
    // Logged before the call, as nothing after a reboot request can be counted on to run.
    DBG_MOD_INFO(gGuiDbg, "########System Reboot#########!");
    guiWidgetSysReboot();
}

// The user events, 0x1000..0x107D; an id without a row does nothing.
constexpr GuiEvtRow kUsrEvents[] = {
    {E_GUI_USR_EVT_POWER_ON, powerOn},
    {E_GUI_USR_EVT_POWER_OFF, powerOff},
    {E_GUI_USR_EVT_POWER_IDLE, [](const GuiMsg&) { guiWidgetPowerIdleProcess(); }},
    {E_GUI_USR_EVT_FACTORY_RESET, [](const GuiMsg&) { guiWidgetFactoryResetProcess(1); }},
    {E_GUI_USR_EVT_AUTO_STANDBY_SET, [](const GuiMsg& m) { guiWidgetAutoStandbySetProcess(m.data[0]); }},
    {E_GUI_USR_EVT_AUTO_STANDBY_DISP, autoStandbyDisp},
    {E_GUI_USR_EVT_AUTO_SCREENSAVER_SET, [](const GuiMsg& m) { guiWidgetAutoScreensaverSetProcess(m.data[0]); }},
    {E_GUI_USR_EVT_SRC_SEL, [](const GuiMsg& m) { guiWidgetSrcSelProcess(m.data[0], 1); }},
    {E_GUI_USR_EVT_SRC_TOGGLE, [](const GuiMsg&) { guiWidgetSrcToggleProcess(); }},
    {E_GUI_USR_EVT_SRC_BT, [](const GuiMsg&) { guiWidgetSrcBtProcess(); }},
    {E_GUI_USR_EVT_SRC_ARC, [](const GuiMsg&) { guiWidgetSrcSelProcess(0, 1); }},
    {E_GUI_USR_EVT_SRC_HDMI, [](const GuiMsg&) { guiWidgetSrcSelProcess(1, 1); }},
    {E_GUI_USR_EVT_SRC_OPT, [](const GuiMsg&) { guiWidgetSrcSelProcess(2, 1); }},
    {E_GUI_USR_EVT_SRC_AUX, [](const GuiMsg&) { guiWidgetSrcSelProcess(4, 1); }},
    {E_GUI_USR_EVT_SRC_USB, [](const GuiMsg&) { guiWidgetSrcSelProcess(5, 1); }},
    {E_GUI_USR_EVT_RESERVED_100F, [](const GuiMsg&) {}},
    {E_GUI_USR_EVT_BT_PAIR, [](const GuiMsg&) { guiWidgetBtPairProcess(); }},
    {E_GUI_USR_EVT_WIRELESS_AUD_START_PAIR, [](const GuiMsg&) { guiWidgetWirelessAudStartPairProcess(); }},
    {E_GUI_USR_EVT_WIRELESS_AUD_FACTORY_PAIR, [](const GuiMsg&) { guiWidgetWirelessAudFactoryPairProcess(); }},
    {E_GUI_USR_EVT_XUPMIX_TOGGLE, [](const GuiMsg&) { guiWidgetXupmixToggleProcess(); }},
    {E_GUI_USR_EVT_XUPMIX_SET, [](const GuiMsg& m) { guiWidgetXupmixSetProcess(m.data[0]); }},
    {E_GUI_USR_EVT_VIRTUALX_TOGGLE, [](const GuiMsg&) { guiWidgetVirtualXToggleProcess(); }},
    {E_GUI_USR_EVT_SUR_SET, [](const GuiMsg& m) { guiWidgetSurSetProcess(m.data[0]); }},
    {E_GUI_USR_EVT_SUR_DISP, [](const GuiMsg&) { guiWidgetSurDispProcess(); }},
    {E_GUI_USR_EVT_SUR_EN_TOGGLE, [](const GuiMsg&) { guiWidgetSurEnToggleProcess(); }},
    {E_GUI_USR_EVT_SUR_ADD, surAdd},
    {E_GUI_USR_EVT_SUR_ADD_2, surAdd},
    {E_GUI_USR_EVT_SUR_SUB, surSub},
    {E_GUI_USR_EVT_SUR_SUB_2, surSub},
    {E_GUI_USR_EVT_HEIGHT_SET, [](const GuiMsg& m) { guiWidgetHeightSetProcess(m.data[0]); }},
    {E_GUI_USR_EVT_HEIGHT_DISP, [](const GuiMsg&) { guiWidgetHeightDispProcess(); }},
    {E_GUI_USR_EVT_HEIGHT_ADD, heightAdd},
    {E_GUI_USR_EVT_HEIGHT_ADD_2, heightAdd},
    {E_GUI_USR_EVT_HEIGHT_SUB, heightSub},
    {E_GUI_USR_EVT_HEIGHT_SUB_2, heightSub},
    {E_GUI_USR_EVT_EQ_DISP, [](const GuiMsg&) { guiWidgetEqDispProcess(); }},
    {E_GUI_USR_EVT_EQ_TOGGLE, [](const GuiMsg&) { guiWidgetEqToggleProcess(); }},
    // The presets of the EQ keys: voice before game.
    {E_GUI_USR_EVT_EQ_SEL_0, [](const GuiMsg&) { eqSelect(0); }},
    {E_GUI_USR_EVT_EQ_SEL_1, [](const GuiMsg&) { eqSelect(1); }},
    {E_GUI_USR_EVT_EQ_SEL_2, [](const GuiMsg&) { eqSelect(3); }},
    {E_GUI_USR_EVT_EQ_SEL_3, [](const GuiMsg&) { eqSelect(2); }},
    {E_GUI_USR_EVT_EQ_SEL_4, [](const GuiMsg&) { eqSelect(4); }},
    {E_GUI_USR_EVT_EQ_SEL_5, [](const GuiMsg&) { eqSelect(5); }},
    {E_GUI_USR_EVT_EQ_SEL_6, eqSelectFromPayload},
    {E_GUI_USR_EVT_EQ_SEL_7, eqSelectFromPayload},
    {E_GUI_USR_EVT_EQ_RESET, [](const GuiMsg&) { guiWidgetEqResetProcess(); }},
    {E_GUI_USR_EVT_MUSIC_PLAY_MODE_SEL, [](const GuiMsg& m) { guiWidgetMusicPlayModeSelProcess(m.data[0]); }},
    {E_GUI_USR_EVT_MUSIC_PLAY_MODE_TOGGLE, [](const GuiMsg&) { guiWidgetMusicPlayModeToggleProcess(); }},
    {E_GUI_USR_EVT_MUSIC_USB_PLAY, [](const GuiMsg&) { guiWidgetMusicUsbProcess(1); }},
    {E_GUI_USR_EVT_MUSIC_USB_PREV, [](const GuiMsg&) { guiWidgetMusicUsbProcess(2); }},
    {E_GUI_USR_EVT_MUSIC_USB_NEXT, [](const GuiMsg&) { guiWidgetMusicUsbProcess(3); }},
    {E_GUI_USR_EVT_MUSIC_BT_PLAY, [](const GuiMsg&) { guiWidgetMusicBtProcess(1); }},
    {E_GUI_USR_EVT_MUSIC_BT_PREV, [](const GuiMsg&) { guiWidgetMusicBtProcess(2); }},
    {E_GUI_USR_EVT_MUSIC_BT_NEXT, [](const GuiMsg&) { guiWidgetMusicBtProcess(3); }},
    {E_GUI_USR_EVT_TONE_VOL_SET, [](const GuiMsg& m) { guiWidgetToneVolSetProcess(m.data[0]); }},
    {E_GUI_USR_EVT_TONE_VOL_DISP, [](const GuiMsg&) { guiWidgetToneVolDispProcess(); }},
    {E_GUI_USR_EVT_TONE_VOL_ADD, [](const GuiMsg&) { guiWidgetToneVolOnceProcess(0); }},
    {E_GUI_USR_EVT_TONE_VOL_SUB, [](const GuiMsg&) { guiWidgetToneVolOnceProcess(1); }},
    {E_GUI_USR_EVT_MUTE_SET, [](const GuiMsg& m) { guiWidgetMuteSetProcess(m.data[0]); }},
    {E_GUI_USR_EVT_MUTE_TOGGLE, [](const GuiMsg&) { guiWidgetMuteToggleProcess(); }},
    {E_GUI_USR_EVT_VOL_SET, [](const GuiMsg& m) { guiWidgetVolumeSetProcess(m.data[0]); }},
    {E_GUI_USR_EVT_VOL_UP, [](const GuiMsg&) { guiWidgetVolumeOnceProcess(0); }},
    {E_GUI_USR_EVT_VOL_DOWN, [](const GuiMsg&) { guiWidgetVolumeOnceProcess(1); }},
    {E_GUI_USR_EVT_VOL_UP_REPEAT, [](const GuiMsg&) { guiWidgetVolumeRepeatProcess(0, 8); }},
    {E_GUI_USR_EVT_VOL_DOWN_REPEAT, [](const GuiMsg&) { guiWidgetVolumeRepeatProcess(1, 8); }},
    {E_GUI_USR_EVT_BASS_SET, [](const GuiMsg& m) { guiWidgetBassSetProcess(m.data[0]); }},
    {E_GUI_USR_EVT_BASS_DISP, [](const GuiMsg&) { guiWidgetBassDispProcess(); }},
    {E_GUI_USR_EVT_BASS_ADD, bassAdd},
    {E_GUI_USR_EVT_BASS_ADD_2, bassAdd},
    {E_GUI_USR_EVT_BASS_SUB, bassSub},
    {E_GUI_USR_EVT_BASS_SUB_2, bassSub},
    {E_GUI_USR_EVT_CENTER_SET, [](const GuiMsg& m) { guiWidgetCenterSetProcess(m.data[0]); }},
    {E_GUI_USR_EVT_CENTER_DISP, [](const GuiMsg&) { guiWidgetCenterDispProcess(); }},
    {E_GUI_USR_EVT_CENTER_ADD, centerAdd},
    {E_GUI_USR_EVT_CENTER_ADD_2, centerAdd},
    {E_GUI_USR_EVT_CENTER_SUB, centerSub},
    {E_GUI_USR_EVT_CENTER_SUB_2, centerSub},
    {E_GUI_USR_EVT_TREBLE_SET, [](const GuiMsg& m) { guiWidgetTrebleSetProcess(m.data[0]); }},
    {E_GUI_USR_EVT_TREBLE_DISP, [](const GuiMsg&) { guiWidgetTrebleDispProcess(); }},
    {E_GUI_USR_EVT_TREBLE_ADD, trebleAdd},
    {E_GUI_USR_EVT_TREBLE_ADD_2, trebleAdd},
    {E_GUI_USR_EVT_TREBLE_SUB, trebleSub},
    {E_GUI_USR_EVT_TREBLE_SUB_2, trebleSub},
    {E_GUI_USR_EVT_LCD_DIMMER_SET, [](const GuiMsg& m) { guiWidgetLcdDimmerSetProcess(m.data[0]); }},
    {E_GUI_USR_EVT_LCD_DIMMER_DISP, [](const GuiMsg&) { guiWidgetLcdDimmerDispProcess(0, 0); }},
    {E_GUI_USR_EVT_LCD_DIMMER_TOGGLE_0, [](const GuiMsg&) { guiWidgetLcdDimmerToggleProcess(0); }},
    {E_GUI_USR_EVT_LCD_DIMMER_TOGGLE_1, [](const GuiMsg&) { guiWidgetLcdDimmerToggleProcess(1); }},
    {E_GUI_USR_EVT_LED_DIMMER_SET, [](const GuiMsg& m) { guiWidgetLedDimmerSetProcess(m.data[0]); }},
    {E_GUI_USR_EVT_BYPASS_MODE, [](const GuiMsg&) { guiWidgetBypassModeProcess(1); }},
    {E_GUI_USR_EVT_SHOP_MODE_ON, shopModeOn},
    {E_GUI_USR_EVT_SHOP_MODE_OFF, [](const GuiMsg&) { guiWidgetShopModeProcess(0); }},
    {E_GUI_USR_EVT_PDT_MODE_ON, [](const GuiMsg&) { guiWidgetPdtModeProcess(1); }},
    {E_GUI_USR_EVT_PDT_MODE_KEY_LED, [](const GuiMsg&) { guiWidgetPdtModeKeyLedProcess(); }},
    {E_GUI_USR_EVT_PDT_MODE_OFF, [](const GuiMsg&) { guiWidgetPdtModeProcess(0); }},
    {E_GUI_USR_EVT_PCBA_TEST_ON, [](const GuiMsg&) { guiWidgetPcbaTestModeProcess(1); }},
    {E_GUI_USR_EVT_PCBA_TEST_OFF, [](const GuiMsg&) { guiWidgetPcbaTestModeProcess(0); }},
    {E_GUI_USR_EVT_MACHINE_TEST_ON, [](const GuiMsg&) { guiWidgetMachineTestModeProcess(1); }},
    {E_GUI_USR_EVT_MACHINE_TEST_OFF, [](const GuiMsg&) { guiWidgetMachineTestModeProcess(0); }},
    {E_GUI_USR_EVT_ERP_MODE_ON, [](const GuiMsg&) { guiWidgetErpModeProcess(1); }},
    {E_GUI_USR_EVT_ERP_MODE_OFF, [](const GuiMsg&) { guiWidgetErpModeProcess(0); }},
    {E_GUI_USR_EVT_USB_CONN_SET, [](const GuiMsg&) { guiWidgetUsbConnSetProcess(); }},
    {E_GUI_USR_EVT_USB_TUNING, [](const GuiMsg&) { guiWidgetUsbTuningProcess(); }},
    {E_GUI_USR_EVT_MENU_ENTER, menuEnter},
    {E_GUI_USR_EVT_MENU_SEL_0, [](const GuiMsg&) { guiMenuDispSelProcess(0); }},
    {E_GUI_USR_EVT_MENU_SEL_1, [](const GuiMsg&) { guiMenuDispSelProcess(1); }},
    {E_GUI_USR_EVT_MENU_SET_0, [](const GuiMsg&) { guiMenuDispSetProcess(0); }},
    {E_GUI_USR_EVT_MENU_SET_1, [](const GuiMsg&) { guiMenuDispSetProcess(1); }},
    {E_GUI_USR_EVT_MENU_EXIT, menuExit},
    {E_GUI_USR_EVT_MENU_PARAM_RESET, menuParamReset},
    {E_GUI_USR_EVT_BT_USB_UPGRADE, [](const GuiMsg&) { guiWidgetBtUsbUpgradeProcess(); }},
    {E_GUI_USR_EVT_WIRELESS_TX_UDISK_UPGRADE, [](const GuiMsg&) { guiWidgetWirelessTxUdiskUpgradeProcess(); }},
    {E_GUI_USR_EVT_WIRELESS_RX_UDISK_UPGRADE, [](const GuiMsg&) { guiWidgetWirelessRxUdiskUpgradeProcess(); }},
    {E_GUI_USR_EVT_HDMI_UDISK_UPGRADE, [](const GuiMsg&) { guiWidgetHdmiUDiskUpgradeProcess(); }},
    {E_GUI_USR_EVT_DSP_UDISK_UPGRADE, [](const GuiMsg&) { guiWidgetDspUDiskUpgradeProcess(); }},
    {E_GUI_USR_EVT_BT_UDISK_UPGRADE, [](const GuiMsg&) { guiWidgetBtUDiskUpgradeProcess(); }},
    {E_GUI_USR_EVT_DSP_VER_READ, [](const GuiMsg&) { guiWidgetDspVerReadProcess(0); }},
    {E_GUI_USR_EVT_ROKU_PVID_READ, [](const GuiMsg&) { guiWidgetRokuPVidReadProcess(); }},
    {E_GUI_USR_EVT_EZPLAY_SYMPHONY_FUNC, [](const GuiMsg&) { guiWidgetEzPlaySymphonyFuncProcess(); }},
    {E_GUI_USR_EVT_STANDARD_TEST, [](const GuiMsg&) { guiWidgetStandardTestProcess(1); }},
    {E_GUI_USR_EVT_EQ_TEST, [](const GuiMsg&) { guiWidgetEqTestProcess(1); }},
    {E_GUI_USR_EVT_SALES_AREA_TOGGLE, [](const GuiMsg&) { guiWidgetSalesAreaToggleProcess(); }},
    {E_GUI_USR_EVT_AMP_STS_READ, [](const GuiMsg&) { guiWidgetAmpStsReadProcess(); }},
    {E_GUI_USR_EVT_5P8_CONN_STS_READ, [](const GuiMsg&) { guiWidget5p8ConnStsReadProcess(); }},
    {E_GUI_USR_EVT_TRACKING_RESET, [](const GuiMsg&) { guiTrackingReset(); }},
    {E_GUI_USR_EVT_UUID_READ, [](const GuiMsg&) { guiWidgetUuidReadProcess(); }},
    {E_GUI_USR_EVT_UUID_WRITE, uuidWrite},
};

// The system events, 0x8000..0x8038; an id without a row does nothing.
constexpr GuiEvtRow kSysEvents[] = {
    {E_GUI_SYS_EVT_HOME_SHOW, [](const GuiMsg&) { guiWidgetHomeShowProcess(); }},
    {E_GUI_SYS_EVT_HOME_HIDE, [](const GuiMsg&) { guiWidgetHomeHideProcess(); }},
    {E_GUI_SYS_EVT_HOME_SRC_SET, [](const GuiMsg&) { guiWidgetHomeSrcSetProcess(); }},
    {E_GUI_SYS_EVT_HOME_SHOP_SET, [](const GuiMsg&) { guiWidgetHomeShopSetProcess(); }},
    {E_GUI_SYS_EVT_SRC_TOGGLE_DONE, [](const GuiMsg& m) { guiWidgetSrcToggleDoneProcess(m.data[0]); }},
    {E_GUI_SYS_EVT_SYS_POWER_ON, sysPowerOn},
    {E_GUI_SYS_EVT_SYS_POWER_OFF, sysPowerOff},
    {E_GUI_SYS_EVT_AUTO_STANDBY, [](const GuiMsg&) { guiWidgetAutoStandbyProcess(); }},
    {E_GUI_SYS_EVT_AUTO_SCREENSAVER_ON, [](const GuiMsg&) { guiWidgetAutoScreensaverProcess(1); }},
    {E_GUI_SYS_EVT_AUTO_SCREENSAVER_OFF, [](const GuiMsg&) { guiWidgetAutoScreensaverProcess(0); }},
    {E_GUI_SYS_EVT_EXIT_MENU_MODE, menuExit},
    {E_GUI_SYS_EVT_PDT_MODE_EXIT, [](const GuiMsg&) { guiWidgetPdtModeProcess(0); }},
    // Closes every allow window that power on opened.
    {E_GUI_SYS_EVT_ALLOW_TIMEOUT, [](const GuiMsg&) { guiManagerAllowWindowsSet(0); }},
    {E_GUI_SYS_EVT_PLAY_TIME, [](const GuiMsg& m) { guiWidgetPlayTimeProcess(m.data[0], m.data[1]); }},
    {E_GUI_SYS_EVT_OTA_PERMIT_CHK, otaPermitChk},
    {E_GUI_SYS_EVT_OTA_DOWNLOAD_ON, [](const GuiMsg&) { guiWidgetOtaDownloadProcess(1, 0); }},
    {E_GUI_SYS_EVT_OTA_DOWNLOAD_OFF, [](const GuiMsg& m) { guiWidgetOtaDownloadProcess(0, m.data[0]); }},
    {E_GUI_SYS_EVT_OTA_UPGRADE_DONE, [](const GuiMsg& m) { guiWidgetOtaUpgradeDoneProcess(m.data[0]); }},
    {E_GUI_SYS_EVT_UDISK_UPGRADE_DONE, [](const GuiMsg& m) { guiWidgetUdiskUpgradeDoneProcess(m.data[0]); }},
    {E_GUI_SYS_EVT_UPGRADE_PERCENT, upgradePercent},
    {E_GUI_SYS_EVT_UDISK_HOTPLUG_OFF, [](const GuiMsg&) { guiWidgetUDiskHotplugProcess(0); }},
    {E_GUI_SYS_EVT_UDISK_HOTPLUG_ON, [](const GuiMsg&) { guiWidgetUDiskHotplugProcess(1); }},
    {E_GUI_SYS_EVT_UDISK_MUSIC_STS_0, [](const GuiMsg&) { guiWidgetUDiskMusicStsProcess(0, 0); }},
    {E_GUI_SYS_EVT_UDISK_MUSIC_STS_1, [](const GuiMsg& m) { guiWidgetUDiskMusicStsProcess(payloadU32(m), 1); }},
    {E_GUI_SYS_EVT_UDISK_MUSIC_STS_2, [](const GuiMsg& m) { guiWidgetUDiskMusicStsProcess(payloadU32(m), 2); }},
    {E_GUI_SYS_EVT_UDISK_MUSIC_STS_3, [](const GuiMsg& m) { guiWidgetUDiskMusicStsProcess(payloadU32(m), 3); }},
    {E_GUI_SYS_EVT_BT_PAIRING, [](const GuiMsg&) { guiWidgetBtStsProcess(2); }},
    {E_GUI_SYS_EVT_BT_DISCONNECTED, btDisconnected},
    {E_GUI_SYS_EVT_BT_CONNECTED, btConnected},
    {E_GUI_SYS_EVT_BT_STS_5, [](const GuiMsg&) { guiWidgetBtStsProcess(5); }},
    {E_GUI_SYS_EVT_BT_STS_6, [](const GuiMsg&) { guiWidgetBtStsProcess(6); }},
    {E_GUI_SYS_EVT_BT_STS_8021, btStsDisconnect},
    {E_GUI_SYS_EVT_BT_STS_8022, btStsDisconnect},
    {E_GUI_SYS_EVT_BT_VOL, [](const GuiMsg& m) { guiWidgetBtVolProcess(m.data[0]); }},
    {E_GUI_SYS_EVT_BT_MAC, btMac},
    {E_GUI_SYS_EVT_WIRELESS_AUD_STS_1,
     [](const GuiMsg&) { guiWidgetWirelessAudioStsProcess(GUI_WIRELESS_AUD_STS_PAIRING); }},
    {E_GUI_SYS_EVT_WIRELESS_AUD_STS_2,
     [](const GuiMsg&) { guiWidgetWirelessAudioStsProcess(GUI_WIRELESS_AUD_STS_PAIR_ENDED); }},
    {E_GUI_SYS_EVT_WIRELESS_AUD_STS_3, wirelessAudSts3},
    {E_GUI_SYS_EVT_WIRELESS_AUD_STS_4, wirelessAudSts4},
    {E_GUI_SYS_EVT_WIRELESS_AUD_STS_5,
     [](const GuiMsg&) { guiWidgetWirelessAudioStsProcess(GUI_WIRELESS_AUD_STS_ALL_LINKED); }},
    {E_GUI_SYS_EVT_DECODER_AUD_FMT_SHOW, [](const GuiMsg& m) { guiWidgetDecoderAudFmtShowProcess(m.data[0]); }},
    {E_GUI_SYS_EVT_HDMI_OUT_ROUTING_POWER, [](const GuiMsg& m) { guiWidgetHdmiOutRoutingPowerProcess(m.data[0]); }},
    {E_GUI_SYS_EVT_HDMI_OUT_ROUTING_SRC, [](const GuiMsg& m) { guiWidgetHdmiOutRoutingSrcProcess(m.data[0]); }},
    {E_GUI_SYS_EVT_HDMI_OUT_VOL_SET, [](const GuiMsg& m) { guiWidgetHdmiOutVolSetProcess(m.data[0]); }},
    {E_GUI_SYS_EVT_HDMI_OUT_MUTE_SET, [](const GuiMsg& m) { guiWidgetHdmiOutMuteSetProcess(m.data[0]); }},
    {E_GUI_SYS_EVT_HDMI_OUT_ARC_SHOW, [](const GuiMsg& m) { guiWidgetHdmiOutArcShowProcess(m.data[0]); }},
    {E_GUI_SYS_EVT_NAND_PARAM_SET, [](const GuiMsg& m) { guiWidgetNandParamSetProcess(&m); }},
    {E_GUI_SYS_EVT_TV_SETTING_UPDATE_0, tvSettingUpdate},
    {E_GUI_SYS_EVT_TV_SETTING_UPDATE_1, tvSettingUpdate},
    {E_GUI_SYS_EVT_SYS_REBOOT, sysReboot},
    {E_GUI_SYS_EVT_DSP_VER_READ, [](const GuiMsg&) { guiWidgetDspVerReadProcess(1); }},
    {E_GUI_SYS_EVT_DISP_END, [](const GuiMsg&) { guiOpsDispEndProcess(); }},
    {E_GUI_SYS_EVT_WIDGET_TIMER, [](const GuiMsg& m) { guiWidgetTimerProcess(m.data[0], sb::loadLe32(&m.data[1])); }},
};

// A second row for an id would never run, and a row outside its range is never reached: the
// manager routes by range before it looks here.
template <size_t N>
constexpr bool rowsSound(const GuiEvtRow (&rows)[N], uint16_t first, uint16_t last)
{
    // Runs during compilation through the static_asserts below, so comparing all pairs costs
    // nothing on the device. For N rows it is N * (N - 1) / 2 comparisons, for example 1225 for 50
    // rows.
    for (size_t i = 0; i < N; ++i) {
        // Both ends belong to the range, so a row may use the first or the last id itself.
        if (rows[i].id < first || rows[i].id > last || rows[i].handler == nullptr) {
            return false;
        }
        // Starts behind row i: the pairs with earlier rows were compared in earlier rounds, and
        // starting at i would find each row equal to itself.
        for (size_t j = i + 1; j < N; ++j) {
            if (rows[i].id == rows[j].id) {
                return false;
            }
        }
    }
    return true;
}
// A faulty row stops the build here. The message speaks of repeated or out-of-range ids, but a
// null handler fails the same check and shows the same text.
static_assert(rowsSound(kUsrEvents, GUI_USR_EVT_FIRST, GUI_USR_EVT_LAST),
              "a user event row is repeated or out of range");
// Each table is compared only with itself. An id placed in the wrong table is caught by the range
// test, since user ids start at 0x1000 and system ids at 0x8000.
static_assert(rowsSound(kSysEvents, GUI_SYS_EVT_FIRST, GUI_SYS_EVT_LAST),
              "a system event row is repeated or out of range");

// Searches the rows in order and takes N from the array itself, so a new row needs no count to be
// updated. As ids are unique, the order of the rows does not change the result. When no row
// matches, the function returns silently, and the caller's log line is the only trace of the
// event.
template <size_t N>
void dispatch(const GuiEvtRow (&rows)[N], const GuiMsg& msg)
{
    for (const GuiEvtRow& row : rows) {
        if (row.id == msg.msg_id) {
            // The handler runs inside this call, so the message has to stay valid and unchanged
            // until it returns.
            row.handler(msg);
            return;
        }
    }
}

}  // namespace

void guiManagerAppUsrEvtProcess(const GuiMsg* msg)
{
    // Null has to be stopped here: dispatch and the handlers take the message by reference and do
    // not test it again.
    if (msg == nullptr) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    // guiManagerAppUsrEvtCusProcess sees each user event first. By returning 1 it takes the event
    // over, and then neither the log line nor the table row below runs; with any other result the
    // table handles the event as well. A row that seems to have no effect may have been overridden
    // there.
    if (guiManagerAppUsrEvtCusProcess(msg) == 1) {
        return;
    }
    DBG_MOD_INFO(gGuiDbg, "usr_evt = 0x%x", msg->msg_id);
    dispatch(kUsrEvents, *msg);
}

// System events have no first stage like the one for user events: after the null test the message
// goes straight to its table, so a row in kSysEvents is reached whenever its id arrives here.
void guiManagerAppSysEvtProcess(const GuiMsg* msg)
{
    if (msg == nullptr) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    DBG_MOD_INFO(gGuiDbg, "sys_evt = 0x%x", msg->msg_id);
    dispatch(kSysEvents, *msg);
}
