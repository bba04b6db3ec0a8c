/*
 * Joins the GUI's widgets, the link protocols and the hardware wrappers, which reach each other
 * through function pointers registered here. Initialisation first hands the modules their
 * callbacks, then gives the menu pair and the widget table to the two receivers, and last runs the
 * init function of each table row in order; exit walks the rows backwards. A widget's call arrives
 * at a table slot as an untyped pointer, is cast back to the slot's argument type and goes through
 * a small adaptor to the wrapper. Both receivers have to be set before initialisation, which reads
 * them once.
 */
#include "main/gui/wrapper/gui_wrapper.h"

#include "main/gui/link/protocol_ats2853.h"
#include "main/gui/link/protocol_brontal.h"
#include "main/gui/link/protocol_wavrel.h"
#include "main/gui/link/wireless_protocol.h"
#include "main/gui/link/wrapper_brontal.h"
#include "main/gui/link/wrapper_dsp_upgrade.h"
#include "main/gui/link/wrapper_hdmi_upgrade.h"
#include "main/gui/link/wrapper_ota.h"
#include "main/gui/link/wrapper_wavrel_upgrade.h"
#include "main/gui/link/wrapper_wireless.h"
#include "main/gui/wrapper/wrapper_amp.h"
#include "main/gui/wrapper/wrapper_bt.h"
#include "main/gui/wrapper/wrapper_dolby.h"
#include "main/gui/wrapper/wrapper_dts.h"
#include "main/gui/wrapper/wrapper_ezplay.h"
#include "main/gui/tone/gui_tone.h"
#include "main/gui/wrapper/wrapper_gain.h"
#include "main/gui/wrapper/wrapper_general.h"
#include "main/gui/wrapper/wrapper_hdmi.h"
#include "main/gui/wrapper/wrapper_music.h"
#include "main/gui/wrapper/wrapper_nand.h"
#include "main/gui/wrapper/wrapper_power.h"
#include "main/gui/wrapper/wrapper_roku.h"
#include "main/gui/wrapper/wrapper_test_modes.h"
#include "main/gui/wrapper/wrapper_tv.h"
#include "main/gui/wrapper/wrapper_upgrade.h"
#include "main/gui/wrapper/wrapper_usb.h"
#include "main/timerd/gui_log.h"

#include <atomic>
#include <type_traits>

namespace {

// Becomes 1 only after the last row's init has returned, and 0 again at the end of exit; it keeps
// a second initialisation from registering and starting everything twice.
std::atomic<uint8_t> gWrapperInit{0};
// Null means that nobody wants the table, and initialisation then skips the hand-over. The menu
// receiver below works the same way.
std::atomic<GuiWrapperCbkReceiver> gWrapperCbkReceiver{nullptr};
std::atomic<GuiWrapperMenuCbkReceiver> gWrapperMenuCbkReceiver{nullptr};

// The wrapper reports nothing back, so the slot answers 0 in any case; many adaptors below exist
// for this reason alone.
int32_t widgetSettingGetSlot(GuiWidgetSetting* arg)
{
    guiWrapperWidgetSettingGet(arg);
    return 0;
}

// The widget's argument is ignored: the values are loaded into the general wrapper's own setting
// record, not into a buffer of the widget.
int32_t powerOnFlashParamGetSlot(void*)
{
    guiWrapperPowerOnFlashParamGet(guiWrapperSettingRecord());
    return 0;
}

// A slot whose wrapper takes a pointer to the widget's one byte.
template <void (*F)(const uint8_t*)>
int32_t byteSlot(const uint8_t* arg)
{
    // The pointer is passed on unchecked, so a null argument reaches F as null. Adaptors that read
    // the byte themselves test it first.
    F(arg);
    return 0;
}

// A slot whose wrapper ignores the widget's argument.
template <typename T, int32_t (*F)(uint32_t)>
int32_t ignoredSlot(const T*)
{
    // F gets 0 whatever the widget passed, and its result becomes the slot's. T serves only to
    // match the slot's argument type.
    return F(0);
}

// Does what ignoredSlot would do, with a log line added to mark the factory pairing.
int32_t wirelessFactoryPairSlot(const uint32_t*)
{
    DBG_MOD_INFO(gGuiDbg, "factory test pairing");
    return guiWrapperWirelessAuFactorydPair(0);
}

int32_t popMuteSetSlot(const uint8_t* arg)
{
    // The byte is read here, so null has to be refused first; the wrapper is then not called and
    // the widget gets -1.
    if (arg == nullptr) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return -1;
    }
    guiWrapperMusicPopMuteSet(*arg);
    return 0;
}

// A slot whose wrapper takes the widget's one byte by value.
template <void (*F)(uint8_t)>
int32_t byteValueSlot(const uint8_t* arg)
{
    // Tested because the value is read here and F never sees the pointer; a null argument gives -1
    // and leaves the setting as it was.
    if (arg == nullptr) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return -1;
    }
    F(*arg);
    return 0;
}

// A slot whose wrapper takes the widget's variable as a pointer of its own type.
template <typename T, void (*F)(T*)>
int32_t typedSlot(T* arg)
{
    // T carries the constness: a setter is bound with a const type, while a getter such as the DSP
    // version read gets a writable pointer and fills the widget's variable.
    F(arg);
    return 0;
}

// A slot whose wrapper is handed the widget's pointer untyped and ignores it: the adaptor names the
// slot's type.
template <typename T, void (*F)(const void*)>
int32_t unusedArgSlot(const T* arg)
{
    // The conversion to an untyped pointer is implicit and would accept any argument; naming T is
    // what lets slotSet check the slot's type.
    F(arg);
    return 0;
}

// A slot whose wrapper reads the widget's pointer untyped (the power sequences, the OTA permit):
// the adaptor names the type the slot hands it.
template <typename T, int32_t (*F)(void*)>
int32_t untypedSlot(T* arg)
{
    // F's own result is returned, so a power sequence's answer reaches the widget, unlike in the
    // adaptors that return a fixed 0. T cannot be const here, because F takes a writable untyped
    // pointer.
    return F(arg);
}

// The OTA download switch answers whether a download was opened.
int32_t downloadSetSlot(const GuiWrapperDownloadRecord* arg)
{
    return guiWrapperWidgetDownloadSet(arg);
}

int32_t cusEqSetSlot(const GuiWrapperMusicCusEq* arg)
{
    guiWrapperWidgetCusEqSet(arg);
    return 0;
}

// The wrapper wants a value, which is 0 here; the widget's pointer is not looked at.
int32_t popMuteResetSlot(void*)
{
    guiWrapperMusicPopMuteReset(0);
    return 0;
}

int32_t screensaverEnterSlot(const uint8_t* arg)
{
    guiWrapperMusicAutoScreensaverEnter(arg);
    return 0;
}

int32_t screensaverExitSlot(void*)
{
    guiWrapperMusicAutoScreensaverExit();
    return 0;
}

int32_t musicPowerOffSlot(void*)
{
    guiWrapperMusicPowerOff(0);
    return 0;
}

int32_t sysRebootSlot(const void* arg)
{
    guiWrapperWidgetSysReboot(arg);
    return 0;
}

// A slot whose wrapper takes a pointer to the widget's source word.
template <void (*F)(const uint32_t*)>
int32_t srcSlot(const uint32_t* arg)
{
    F(arg);
    return 0;
}

// An HDMI getter slot: the widget's one byte is the output.
template <void (*F)(uint8_t*)>
int32_t hdmiGetSlot(uint8_t* arg)
{
    F(arg);
    return 0;
}

int32_t hdmiUsrPowerOffSlot(void*)
{
    guiWrapperHdmiUsrPowerOff(0);
    return 0;
}

// Although the slot is a getter, its argument is input only; the answer is the return value.
int32_t signalInputGetSlot(const uint32_t* arg)
{
    return guiWrapperWidgetSignalInputGet(arg);
}

int32_t usbPlayModeSetSlot(const uint32_t* arg)
{
    if (arg == nullptr) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return -1;
    }
    // Logged as unsigned but handed on as signed: a stored 0xFFFFFFFF prints as 4294967295 and
    // arrives at the wrapper as -1.
    const uint32_t mode = *arg;
    DBG_MOD_INFO(gGuiDbg, "play_mode = %u!", mode);
    guiWrapperUsbMusicPlayModeSet(static_cast<int32_t>(mode));
    return 0;
}

int32_t musicUsbCtrlSlot(const GuiWidgetUsbCtrl* arg)
{
    // The wrapper takes the bare elements, not the container. Null is passed on as null, since
    // calling data() through a null pointer would be undefined.
    guiWrapperUsbMusicCtrl(arg != nullptr ? arg->data() : nullptr);
    return 0;
}

int32_t wirelessAudStsSetSlot(const uint32_t* sts)
{
    guiWrapperWirelessAudStsProcess(sts);
    return 0;
}

// The write's result is passed on, so the widget can tell whether the identifier was stored.
int32_t uuidSetSlot(const uint8_t* id)
{
    return guiWrapperWirelessAudUuidWrite(id);
}

int32_t ampStsGetSlot(uint8_t* out)
{
    guiWrapperAmpStsGet(out);
    return 0;
}

// Finds the parameter type of an adaptor. The general form is only declared, so an adaptor that
// does not take exactly one parameter stops the build in slotSet.
template <typename F>
struct AdaptorParam;
template <typename R, typename P>
struct AdaptorParam<R (*)(P)> {
    using type = P;
};

// Fills slot S with the adaptor A, which is handed the widget's pointer as the slot's own argument
// type: an adaptor that reads another type, or reads it untyped, fails to compile here.
template <GuiWidgetCbkSlot S, auto A>
void slotSet(GuiWidgetCbkTable& t)
{
    using Param = typename AdaptorParam<decltype(A)>::type;
    // Constness is stripped from the pointed-to type before the comparison: an adaptor taking
    // const uint8_t* matches a slot whose argument type is uint8_t. An adaptor taking its argument
    // by value fails the pointer test.
    static_assert(std::is_pointer_v<Param> &&
                      std::is_same_v<std::remove_cv_t<std::remove_pointer_t<Param>>, GuiWidgetSlotArgT<S>>,
                  "the slot's adaptor must take the slot's own argument type");
    // S and A are template arguments, so the lambda captures nothing and each slot gets a function
    // of its own. The cast is valid only if the widget passes a pointer to the slot's declared
    // type; the check above covers the adaptor's side, not the caller's.
    t.slot[S] = [](void* arg) -> int32_t { return A(static_cast<GuiWidgetSlotArgT<S>*>(arg)); };
}

// The settings, power and volume slots.
void generalSlotsSet(GuiWidgetCbkTable& t)
{
    slotSet<GUI_WIDGET_CBK_WIDGET_SETTING_GET, widgetSettingGetSlot>(t);
    // This member lies outside the slot array and is assigned directly, so it has no adaptor and
    // the compiler checks the wrapper's full signature.
    t.WidgetSettingSet = guiWrapperWidgetSettingSet;
    slotSet<GUI_WIDGET_CBK_POWER_ON_FLASH_PARAM_GET, powerOnFlashParamGetSlot>(t);
    slotSet<GUI_WIDGET_CBK_MUSIC_POWER_OFF, musicPowerOffSlot>(t);
    // This setter refuses a null argument with -1, while the mute and volume slots below pass null
    // on to their wrappers.
    slotSet<GUI_WIDGET_CBK_POP_MUTE_SET, popMuteSetSlot>(t);
    slotSet<GUI_WIDGET_CBK_ROUTING_MUTE_SET, byteSlot<guiWrapperWidgetRoutingMuteSet>>(t);
    slotSet<GUI_WIDGET_CBK_MUTE_SET, byteSlot<guiWrapperWidgetMuteSet>>(t);
    slotSet<GUI_WIDGET_CBK_VOL_SET, byteSlot<guiWrapperWidgetVolSet>>(t);
    slotSet<GUI_WIDGET_CBK_VOL_SYNC, byteSlot<guiWrapperWidgetVolSync>>(t);
    slotSet<GUI_WIDGET_CBK_VOL_BT_SET, byteSlot<guiWrapperWidgetVolBtSet>>(t);
    slotSet<GUI_WIDGET_CBK_VOL_WIRELESS_SET, byteSlot<guiWrapperWidgetVolWirelessSet>>(t);
    slotSet<GUI_WIDGET_CBK_SYS_REBOOT, sysRebootSlot>(t);
    // The wrapper writes text through the widget's pointer. No length travels with it, so both
    // sides have to agree on the size of the buffer.
    slotSet<GUI_WIDGET_CBK_DSP_VER_READ, typedSlot<char, guiWrapperWidgetDspVerRead>>(t);
}

// The sound slots.
void soundSlotsSet(GuiWidgetCbkTable& t)
{
    slotSet<GUI_WIDGET_CBK_MUSIC_AUTO_SCREENSAVER_ENTER, screensaverEnterSlot>(t);
    slotSet<GUI_WIDGET_CBK_MUSIC_AUTO_SCREENSAVER_EXIT, screensaverExitSlot>(t);
    slotSet<GUI_WIDGET_CBK_VIRTUAL_XSET, byteSlot<guiWrapperMusicVirtualXSet>>(t);
    // The type is not const because the wrapper writes the current value into the widget's byte;
    // the matching setter on the next line only reads it.
    slotSet<GUI_WIDGET_CBK_XUPMIX_GET, typedSlot<uint8_t, guiWrapperWidgetXupmixGet>>(t);
    slotSet<GUI_WIDGET_CBK_XUPMIX_SET, byteSlot<guiWrapperMusicXupmixSet>>(t);
    slotSet<GUI_WIDGET_CBK_AUTO_WAKE_SET, byteSlot<guiWrapperWidgetAutoWakeSet>>(t);
    slotSet<GUI_WIDGET_CBK_SUR_EN_SET, byteSlot<guiWrapperWidgetSurEnSet>>(t);
    slotSet<GUI_WIDGET_CBK_SUR_VOL_SET, byteSlot<guiWrapperMusicSurVolSet>>(t);
    slotSet<GUI_WIDGET_CBK_EQ_SET, byteSlot<guiWrapperWidgetEqSet>>(t);
    slotSet<GUI_WIDGET_CBK_CUS_EQ_SET, cusEqSetSlot>(t);
    slotSet<GUI_WIDGET_CBK_SRC_TOGGLE_EQ_SET, byteSlot<guiWrapperWidgetSrcToggleEqSet>>(t);
    slotSet<GUI_WIDGET_CBK_MUSIC_NOISE_CLR, typedSlot<const uint32_t, guiWrapperMusicNoiseClr>>(t);
    slotSet<GUI_WIDGET_CBK_MUSIC_TIMER_RESET, byteSlot<__guiWrapperMusicTimerReset>>(t);
    slotSet<GUI_WIDGET_CBK_POP_MUTE_RESET, popMuteResetSlot>(t);
    slotSet<GUI_WIDGET_CBK_TONE_VOL_SET, byteSlot<guiWrapperWidgetToneVolSet>>(t);
    slotSet<GUI_WIDGET_CBK_BASS_SET, byteSlot<guiWrapperWidgetBassSet>>(t);
    slotSet<GUI_WIDGET_CBK_TREBLE_SET, byteSlot<guiWrapperWidgetTrebleSet>>(t);
    slotSet<GUI_WIDGET_CBK_CENTER_SET, byteSlot<guiWrapperMusicCenterSet>>(t);
    // The two surround sides and the height take their level by value, so a null argument ends in
    // the adaptor with -1; the centre setter above gets the pointer itself.
    slotSet<GUI_WIDGET_CBK_SURRIGHT_SET, byteValueSlot<guiWrapperMusicSurRightSet>>(t);
    slotSet<GUI_WIDGET_CBK_SURLEFT_SET, byteValueSlot<guiWrapperMusicSurLeftSet>>(t);
    slotSet<GUI_WIDGET_CBK_HEIGHT_SET, byteValueSlot<guiWrapperMusicHeightSet>>(t);
    slotSet<GUI_WIDGET_CBK_ERP_SET, byteSlot<guiWrapperMusicErpSet>>(t);
    // The power and factory-reset slots return the wrapper's own result. The type named in each
    // must be the one its slot declares, since the wrappers take an untyped pointer and could not
    // detect a mix-up.
    slotSet<GUI_WIDGET_CBK_POWER_IDLE_PREPARE, untypedSlot<uint8_t, guiWrapperWidgetPowerIdlePrepare>>(t);
    slotSet<GUI_WIDGET_CBK_POWER_IDLE, untypedSlot<uint8_t, guiWrapperWidgetPowerIdle>>(t);
    slotSet<GUI_WIDGET_CBK_POWER_ON_PREPARE, untypedSlot<void, guiWrapperWidgetPowerOnPrepare>>(t);
    slotSet<GUI_WIDGET_CBK_POWER_ON, untypedSlot<void, guiWrapperWidgetPowerOn>>(t);
    slotSet<GUI_WIDGET_CBK_POWER_OFF_PREPARE, untypedSlot<uint32_t, guiWrapperWidgetPowerOffPrepare>>(t);
    slotSet<GUI_WIDGET_CBK_POWER_OFF, untypedSlot<void, guiWrapperWidgetPowerOff>>(t);
    slotSet<GUI_WIDGET_CBK_FACTORY_RESET, untypedSlot<uint8_t, guiWrapperWidgetFactoryReset>>(t);
}

// The USB music slots.
void usbSlotsSet(GuiWidgetCbkTable& t)
{
    slotSet<GUI_WIDGET_CBK_USB_UDISK_PLUG_STS_GET, typedSlot<uint8_t, guiWrapperUsbUdiskPlugStsGet>>(t);
    // Bound without an adaptor, because the wrapper already takes the slot's argument type and
    // returns a result.
    slotSet<GUI_WIDGET_CBK_USB_UDISK_FILELIST_SEARCH, guiWrapperUsbUDiskFilelistSearch>(t);
    slotSet<GUI_WIDGET_CBK_USB_PLAY_MODE_SET, usbPlayModeSetSlot>(t);
    // Despite the name the byte is input: the const type keeps the wrapper from being handed a
    // pointer to write through.
    slotSet<GUI_WIDGET_CBK_PLAY_TIME_GET, typedSlot<const uint8_t, guiWrapperUsbMusicPlayTimeGet>>(t);
    slotSet<GUI_WIDGET_CBK_USB_MUSIC_PLAY, typedSlot<const uint32_t, guiWrapperUsbMusicPlay>>(t);
    slotSet<GUI_WIDGET_CBK_USB_MUSIC_PAUSE, typedSlot<const uint32_t, guiWrapperUsbMusicPause>>(t);
    slotSet<GUI_WIDGET_CBK_MUSIC_USB_CTRL, musicUsbCtrlSlot>(t);
}

// The 5.8 GHz link's slots.
void wirelessSlotsSet(GuiWidgetCbkTable& t)
{
    // The word passed by the widget has no effect in the home, start-pair and stop-pair slots:
    // their wrappers are called with 0.
    slotSet<GUI_WIDGET_CBK_WIRELESS_AUD_HOME_SET, ignoredSlot<uint32_t, guiWrapperWirelessAudHomeSet>>(t);
    slotSet<GUI_WIDGET_CBK_WIRELESS_AUD_STS_SET, wirelessAudStsSetSlot>(t);
    slotSet<GUI_WIDGET_CBK_WIRELESS_AUD_START_PAIR, ignoredSlot<uint32_t, guiWrapperWirelessAudStartPair>>(t);
    slotSet<GUI_WIDGET_CBK_WIRELESS_AUD_STOP_PAIR, ignoredSlot<uint32_t, guiWrapperWirelessAudStopPair>>(t);
    slotSet<GUI_WIDGET_CBK_WIRELESS_AUD_FACTORY_PAIR, wirelessFactoryPairSlot>(t);
    // Nothing comes back through the argument of this slot or the next; the widget sees only the
    // wrapper's return value.
    slotSet<GUI_WIDGET_CBK_UUID_GET, ignoredSlot<void, guiWrapperWirelessAudUuidRead>>(t);
    slotSet<GUI_WIDGET_CBK_5P8_CONNECT_STATE_GET, ignoredSlot<void, guiWrapperWireless5p8ConnectStateRead>>(t);
    slotSet<GUI_WIDGET_CBK_UUID_SET, uuidSetSlot>(t);
}

// The HDMI and source slots.
void hdmiSlotsSet(GuiWidgetCbkTable& t)
{
    slotSet<GUI_WIDGET_CBK_HDMI_USR_POWER_OFF, hdmiUsrPowerOffSlot>(t);
    slotSet<GUI_WIDGET_CBK_HDMI_SRC_IN_SET, srcSlot<guiWrapperWidgetHdmiSrcInSet>>(t);
    // The five plug, power and status getters from here write their answer into the widget's byte,
    // and the slot's 0 says nothing about its value.
    slotSet<GUI_WIDGET_CBK_HDMI_TX_PLUG_STS_GET, hdmiGetSlot<guiWrapperHdmiTxPlugStsGet>>(t);
    slotSet<GUI_WIDGET_CBK_HDMI_RX_PLUG_STS_GET, hdmiGetSlot<guiWrapperHdmiRxPlugStsGet>>(t);
    slotSet<GUI_WIDGET_CBK_HDMI_PWR_SRC_GET, hdmiGetSlot<guiWrapperHdmiPwrSrcGet>>(t);
    slotSet<GUI_WIDGET_CBK_HDMI_SRC_STS_GET, hdmiGetSlot<guiWrapperHdmiSrcStsGet>>(t);
    slotSet<GUI_WIDGET_CBK_HDMI_EARC_STS_GET, hdmiGetSlot<guiWrapperHdmiEArcStsGet>>(t);
    slotSet<GUI_WIDGET_CBK_FORCE_SRC_IN_CLR, srcSlot<guiWrapperWidgetForceSrcInClr>>(t);
    slotSet<GUI_WIDGET_CBK_MANUAL_SRC_IN_CLR, srcSlot<guiWrapperWidgetManualSrcInClr>>(t);
    slotSet<GUI_WIDGET_CBK_MANUAL_SRC_IN_SET, srcSlot<guiWrapperWidgetManualSrcInSet>>(t);
    slotSet<GUI_WIDGET_CBK_ROUTING_SRC_IN_CLR, srcSlot<guiWrapperWidgetRoutingSrcInClr>>(t);
    slotSet<GUI_WIDGET_CBK_ROUTING_SRC_IN_SET, srcSlot<guiWrapperWidgetRoutingSrcInSet>>(t);
    // Unlike the neighbouring source slots, this one returns the wrapper's result, which is its
    // answer.
    slotSet<GUI_WIDGET_CBK_SIGNAL_INPUT_GET, signalInputGetSlot>(t);
    slotSet<GUI_WIDGET_CBK_AMP_STS_GET, ampStsGetSlot>(t);
}

// The Bluetooth module's slots.
void btSlotsSet(GuiWidgetCbkTable& t)
{
    // The source word is required by the slot's type but plays no part; the same holds for the
    // pairing slot below.
    slotSet<GUI_WIDGET_CBK_BT_SRC_IN_SET, unusedArgSlot<uint32_t, guiWrapperWidgetBtSrcInSet>>(t);
    slotSet<GUI_WIDGET_CBK_BT_STS_GET, typedSlot<uint32_t, guiWrapperBtStsGet>>(t);
    slotSet<GUI_WIDGET_CBK_BT_STS_SET_PROCESS, typedSlot<const uint16_t, guiWrapperWidgetBtStsSetProcess>>(t);
    slotSet<GUI_WIDGET_CBK_BT_MAC_SET, byteSlot<guiWrapperWidgetBtMacSet>>(t);
    slotSet<GUI_WIDGET_CBK_BT_PAIR, unusedArgSlot<uint32_t, guiWrapperWidgetBtPair>>(t);
    slotSet<GUI_WIDGET_CBK_BT_PLAY, unusedArgSlot<void, guiWrapperWidgetBtPlay>>(t);
    slotSet<GUI_WIDGET_CBK_BT_PAUSE, unusedArgSlot<void, guiWrapperWidgetBtPause>>(t);
    // The control word reaches the wrapper as a pointer, unlike play and pause, whose argument is
    // unused.
    slotSet<GUI_WIDGET_CBK_MUSIC_BT_CTRL, typedSlot<const uint32_t, guiWrapperWidgetMusicBtCtrl>>(t);
    slotSet<GUI_WIDGET_CBK_SHOP_SET, byteSlot<guiWrapperWidgetShopSet>>(t);
    slotSet<GUI_WIDGET_CBK_PCBA_TEST_SET, byteSlot<guiWrapperWidgetPcbaTestSet>>(t);
    slotSet<GUI_WIDGET_CBK_MACHINE_TEST_SET, byteSlot<guiWrapperWidgetMachineTestSet>>(t);
    slotSet<GUI_WIDGET_CBK_USB_CONN_SET, typedSlot<const uint32_t, guiWrapperWidgetUsbConnSet>>(t);
}

// The test-mode, OTA and upgrade slots.
void testAndUpgradeSlotsSet(GuiWidgetCbkTable& t)
{
    // The test-mode slots.
    slotSet<GUI_WIDGET_CBK_BYPASS_SET, byteSlot<guiWrapperWidgetBypassSet>>(t);
    slotSet<GUI_WIDGET_CBK_1D8_POWER_SET, byteSlot<guiWrapperWidget1D8PowerSet>>(t);
    slotSet<GUI_WIDGET_CBK_STANDARD_TEST_SET, byteSlot<guiWrapperWidgetStandardTestSet>>(t);
    slotSet<GUI_WIDGET_CBK_EQ_TEST_SET, byteSlot<guiWrapperWidgetEqTestSet>>(t);
    // Uses the source-word adaptor because the argument is also a const 32-bit word behind a
    // pointer; the adaptor does nothing specific to sources.
    slotSet<GUI_WIDGET_CBK_PDT_SET, srcSlot<guiWrapperWidgetPdtSet>>(t);
    slotSet<GUI_WIDGET_CBK_PDT_KEY, unusedArgSlot<void, guiWrapperWidgetPdtKey>>(t);
    slotSet<GUI_WIDGET_CBK_USB_TUNING, unusedArgSlot<void, guiWrapperWidgetUsbTuning>>(t);
    // The OTA transfer's slot.
    slotSet<GUI_WIDGET_CBK_OTA_PERMIT_SET, untypedSlot<uint8_t, guiWrapperWidgetOtaPermitSet>>(t);
    // The upgrade, TV-symphony and download slots.
    slotSet<GUI_WIDGET_CBK_UPGRADE_BT_USB, unusedArgSlot<void, guiWrapperWidgetUpgradeBtUsb>>(t);
    // The upgrade slots from the disk take no parameters from the widget and answer 0 once the
    // wrapper returns, so the 0 does not tell whether an upgrade succeeded.
    slotSet<GUI_WIDGET_CBK_UPGRADE_WIRELESS_TX_UDISK, unusedArgSlot<void, guiWrapperWidgetUpgradeWirelessTxUdisk>>(t);
    slotSet<GUI_WIDGET_CBK_UPGRADE_WIRELESS_RX_UDISK, unusedArgSlot<void, guiWrapperWidgetUpgradeWirelessRxUdisk>>(t);
    slotSet<GUI_WIDGET_CBK_UPGRADE_HDMI_UDISK, unusedArgSlot<void, guiWrapperWidgetUpgradeHdmiUdisk>>(t);
    slotSet<GUI_WIDGET_CBK_UPGRADE_DSP_UDISK, unusedArgSlot<void, guiWrapperWidgetUpgradeDspUdisk>>(t);
    slotSet<GUI_WIDGET_CBK_UPGRADE_BT_UDISK, unusedArgSlot<void, guiWrapperWidgetUpgradeBtUdisk>>(t);
    slotSet<GUI_WIDGET_CBK_EZ_PLAY_SYMPHONY_FUNC_SET, byteSlot<guiWrapperWidgetEzPlaySymphonyFuncSet>>(t);
    slotSet<GUI_WIDGET_CBK_DOWNLOAD_SET, downloadSetSlot>(t);
}

}  // namespace

// The order matters: rows are initialised from top to bottom and shut down from bottom to top, so
// "nand" comes up first and goes down last. A new row belongs after the rows it relies on. The row
// count must match as well: an extra row does not compile, while a missing one leaves null
// functions that the loops would call.
const GuiWrapperRow gGuiWrapperTable[GUI_WRAPPER_ROWS] = {
    {"nand", guiWrapperNandInit, guiWrapperNandExit},
    {"amp", guiWrapperAmpInit, guiWrapperAmpExit},
    {"music", guiWrapperMusicInit, guiWrapperMusicExit},
    {"bt", guiWrapperBtInit, guiWrapperBtExit},
    {"wireless audio", guiWrapperWirelessAudInit, guiWrapperWirelessAudExit},
    {"usb", guiWrapperUsbInit, guiWrapperUsbExit},
    {"hdmi", guiWrapperHdmiInit, guiWrapperHdmiExit},
    {"hdmi upgrade", guiWrapperHdmiUpgradeInit, guiWrapperHdmiUpgradeExit},
    {"roku", guiWrapperRokuInit, guiWrapperRokuExit},
    {"ezplay", guiWrapperEzplayInit, guiWrapperEzplayExit},
    {"brontal", guiWrapperBrontalInit, guiWrapperBrontalExit},
    {"dolby", guiWrapperDolbyInit, guiWrapperDolbyExit},
    {"dts", guiWrapperDtsInit, guiWrapperDtsExit},
    {"dsp upgrade", guiWrapperDspUpgradeInit, guiWrapperDspUpgradeExit},
    {"wavrel upgrade", guiWrapperWavrelUpgradeInit, guiWrapperWavrelUpgradeExit},
    {"ota", guiWrapperOtaInit, guiWrapperOtaExit},
};

// Call this before guiWrapperInit, which reads the pointer once. A receiver set later gets no
// table until an exit and a new initialisation; null withdraws the receiver.
void guiWrapperCbkReceiverSet(GuiWrapperCbkReceiver receiver)
{
    gWrapperCbkReceiver = receiver;
}

// Has the same timing rule as the table's receiver, but is handed the pair of functions that read
// and write menu items.
void guiWrapperMenuCbkReceiverSet(GuiWrapperMenuCbkReceiver receiver)
{
    gWrapperMenuCbkReceiver = receiver;
}

// Only fills and returns a table; it registers nothing and starts no wrapper, so it can be called
// on its own. The groups write to different slots, so their order does not matter.
GuiWidgetCbkTable guiWrapperCbkTableBuild(void)
{
    // Value-initialised, so a slot that none of the groups fills stays empty instead of holding a
    // random address.
    GuiWidgetCbkTable t{};
    generalSlotsSet(t);
    soundSlotsSet(t);
    usbSlotsSet(t);
    wirelessSlotsSet(t);
    hdmiSlotsSet(t);
    btSlotsSet(t);
    testAndUpgradeSlotsSet(t);
    return t;
}

// Hands the link, upgrade and tone modules the wrapper functions they call back. The structs are
// locals, so their addresses are good only during each setter call and a module can keep the
// contents only by copying them. Members are filled by position: the order must follow each
// struct's declaration, as two entries of the same signature could be swapped without a compile
// error.
void guiWrapperLinkCbkRegister(void)
{
    const WirelessProtocolWrapperCbk hub{guiWrapperBtSndPacket,   guiWrapperWirelesConnStateReport,
                                         guiWrapperWirelesDisconnStateReport, guiWrapperWirelesRfBandSet,
                                         guiWrapperOtaDisconnHandle, guiWrapperOtaDownloadContinue,
                                         guiWrapperOtaUpgradeStop, guiWrapperMusicTimerReset,
                                         guiWrapperMusicAutoScreensaverLock};
    guiWrapperWirelessProtocolWrapperCbkSet(&hub);
    // The packet sender is the one already given to the hub; the ATS2853 protocol below gets it
    // too, so all three send through the same function.
    const WavrelWrapperCbk wavrel{guiWrapperBtSndPacket, gui_wrapper_sur_gain_parament_set,
                                  gui_wrapper_sub_gain_parament_set, gui_wrapper_front_sur_gain_parament_set};
    guiWrapperProtocolWavrelWrapperCbkSet(&wavrel);
    const Ats2853WrapperCbk bt{guiWrapperBtSndPacket, guiWrapperWidgetDspVerRead};
    guiWrapperProtocolAts2853WrapperCbkSet(&bt);
    const BrontalWrapperCbk app{guiWrapperWidgetSettingGet, guiWrapperVolGet, guiWrapperWidgetXupmixGet,
                                guiWrapperMusicCusEqGet, guiWrapperMusicCusEqPointGet};
    guiWrapperProtocolBrontalWrapperCbkSet(&app);
    // The custom equaliser getter is registered a second time because the protocol, served above,
    // and the wrapper each keep a registration of their own.
    guiWrapperBrontalCusEqGetRegister(guiWrapperMusicCusEqGet);
    // The upgrade gets both the mute setter and the getter; the DSP upgrade below receives the
    // same two functions through separate calls.
    const GuiWrapperHdmiUpgradeCbk hdmi{guiWrapperMusicMuteSet, guiWrapperHdmiI2cPwrSet,
                                        guiWrapperHdmiUpgradePercentDisp, guiWrapperMusicMuteGet};
    guiWrapperHdmiUpgradeCbkSet(&hdmi);
    guiWrapperDspUpgradeMuteSetRegister(guiWrapperMusicMuteSet);
    guiWrapperDspUpgradeMuteGetRegister(guiWrapperMusicMuteGet);
    // The same function also serves the widget's factory-reset slot, so a change to it affects
    // both ways in.
    guiWrapperOtaFactoryResetRegister(guiWrapperWidgetFactoryReset);
    const GuiToneWrapperCbk tone{guiWrapperAmpVolSet, guiWrapperMusicVolGet, guiWrapperMusicDelayShowFmtSet};
    guiToneWrapperCbkSet(&tone);
}

// Does nothing on a repeated call until guiWrapperExit has run. The callbacks are registered
// before the rows are initialised, so a wrapper's init can already rely on them.
void guiWrapperInit(void)
{
    if (gWrapperInit.load() != 0) {
        DBG_MOD_INFO(gGuiDbg, "wrapper already initialised");
        return;
    }
    DBG_MOD_INFO(gGuiDbg, "*************begin ");
    guiWrapperLinkCbkRegister();
    // The decoder wrappers reach the state manager through the general wrapper's sender, and the
    // music thread asks the USB wrapper whether its source plays.
    guiWrapperDolbyMsgSndRegister(guiWrapperMsgSnd);
    guiWrapperDtsMsgSndRegister(guiWrapperMsgSnd);
    guiWrapperMusicUsbStsGetRegister(guiWrapperUsbMusicStsGet);
    guiWrapperTvCbkRegister();
    // Loaded once into a local so that the null test and the call use the same pointer, even if
    // the receiver is changed in between.
    const GuiWrapperMenuCbkReceiver menu = gWrapperMenuCbkReceiver.load();
    if (menu != nullptr) {
        // Lives only inside this block, so the receiver has to copy the two functions rather than
        // keep the pointer.
        const GuiWrapperMenuCbk pair{guiWrapperMenuItemGet, guiWrapperMenuItemSet};
        menu(&pair);
    }
    // Also a local: the receiver must copy the table before it returns. It gets the table before
    // any row below has been initialised.
    const GuiWidgetCbkTable table = guiWrapperCbkTableBuild();
    const GuiWrapperCbkReceiver receiver = gWrapperCbkReceiver.load();
    if (receiver != nullptr) {
        receiver(&table);
    }
    for (const GuiWrapperRow& row : gGuiWrapperTable) {
        // No result is looked at, so a wrapper that could not start does not stop the rows after
        // it.
        row.init();
    }
    // Set last, so the flag is still 0 while the rows are being initialised.
    gWrapperInit = 1;
    DBG_MOD_INFO(gGuiDbg, "*************end ");
}

// Does not test the flag: each row's exit function runs even if initialisation never did, so the
// rows have to cope with that. Registered callbacks and both receivers stay in place, and a later
// guiWrapperInit uses the same receivers again.
void guiWrapperExit(void)
{
    // Counts from the row count down to 1 and indexes with i - 1: 16 rows give indexes 15 to 0.
    // The counter is unsigned, so a loop testing for i >= 0 would never end.
    for (uint32_t i = GUI_WRAPPER_ROWS; i > 0; --i) {
        gGuiWrapperTable[i - 1].exit();
    }
    // Cleared after the last exit function, so an initialisation attempted while the rows are
    // still closing is turned away.
    gWrapperInit = 0;
}
