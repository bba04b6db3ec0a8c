/*
 * Carries out production-test commands that arrive as GUI events: guiPdtEvtProcess picks the
 * action from the message id and, where a command needs an argument, takes it from the first data
 * byte. Most commands go straight to the widget, display or link functions, while an EQ choice is
 * posted as a new user event. The display test keeps its position between events in
 * gGuiPdtThisObj, which guiPdtInit sets to its starting pattern. A volume command changes the
 * display, the shared widget record and the sound volume, in that order.
 */
#include "main/gui/gui_pdt.h"

#include "main/gui/gui_disp.h"
#include "main/gui/gui_manager.h"
#include "main/gui/gui_ops.h"
#include "main/gui/gui_widget.h"
#include "main/gui/gui_widget_core.h"
#include "main/gui/gui_widget_disp.h"
#include "main/gui/link/wireless_evt.h"
#include "main/gui/link/wireless_protocol.h"
#include "main/gui/link/wrapper_wireless.h"
#include "main/gui/wrapper/wrapper_bt.h"
#include "main/gui/wrapper/wrapper_hdmi.h"
#include "main/timerd/gui_log.h"

#include <array>
#include <cstdio>
#include <mutex>

namespace {

constexpr uint8_t kPatternLast = 4;
constexpr uint8_t kTestDimmer = 5;
constexpr uint8_t kVolMax = 100;
constexpr uint16_t kVolShowMs = 5000;
constexpr uint8_t kEqBypass = 255;
// The EQ selection event of each preset the tester may pick.
constexpr std::array<uint16_t, 6> kEqEvents = {E_GUI_USR_EVT_EQ_SEL_0, E_GUI_USR_EVT_EQ_SEL_1, E_GUI_USR_EVT_EQ_SEL_2,
                                               E_GUI_USR_EVT_EQ_SEL_3, E_GUI_USR_EVT_EQ_SEL_4, E_GUI_USR_EVT_EQ_SEL_5};
// The Bluetooth module's production-test group and its commands.
constexpr uint8_t kBtGroupPdt = 0x8F;
constexpr uint8_t kBtCmdPdtPacket = 1;
constexpr uint8_t kBtCmdHdmiVersion = 2;
constexpr uint8_t kWirelessSlot2 = 2;

struct GuiPdt {
    uint8_t init = 0;
    // The pattern the next display-test event shows, not the one on the display now.
    uint8_t pattern = kPatternLast;
};

GuiPdt gGuiPdtThisObj;

void post(uint16_t id)
{
    // The braces zero the whole message, so a handler that looks at its data bytes finds zeros
    // instead of leftovers from the stack.
    GuiMsg msg{};
    msg.msg_id = id;
    guiManagerAppMsgSnd(&msg);
}

// Patterns 4, 0, 1, 2, 3, 4, 0, ... on successive events.
void dispTestStep()
{
    // The running mode is ended before the pattern is drawn. The dimmer goes to 5 with save 0, so
    // the test does not put its level into the boot-parameter record.
    guiOpsCleanDispBuf();
    guiOpsDispDimmerSet(kTestDimmer, 0);
    uint8_t& pattern = gGuiPdtThisObj.pattern;
    if (pattern > kPatternLast) {
        pattern = kPatternLast;
    }
    guiOpsDispPdt(pattern);
    pattern = pattern >= kPatternLast ? 0 : static_cast<uint8_t>(pattern + 1);
}

void volPercentSet(uint8_t vol)
{
    // A value of 101 or more is dropped without a log line, before the display, the record or the
    // volume is touched.
    if (vol > kVolMax) {
        return;
    }
    // The three formats give four characters with the number at the right: 0 gives three blanks
    // and 0, 7 gives two blanks and 07, 100 gives one blank and 100.
    char text[8];
    if (vol == kVolMax) {
        std::snprintf(text, sizeof(text), " 100");
    } else if (vol == 0) {
        std::snprintf(text, sizeof(text), "   0");
    } else {
        std::snprintf(text, sizeof(text), "  %02u", vol);
    }
    guiOpsDispStaticOnceStr(text, 1, kVolShowMs, guiWidgetDispHome);
    {
        // The record only: the tester sets no stored setting.
        std::lock_guard<std::mutex> lock(guiWidgetRecordLock());
        guiWidgetDerivedSet(guiWidgetRecord(), &GuiWidgetSetting::vol, &GuiWidgetSetting::day_vol,
                            GUI_WRAPPER_SETTING_VOL, &GuiWidgetSetting::night_vol, GUI_WRAPPER_SETTING_NIGHT_VOL, vol);
    }
    // Sent after the block above has released the record lock, so the lock is not held during the
    // send.
    guiWidgetVolSend(vol);
}

void hdmiVersionReport()
{
    uint32_t version = 0;
    guiWrapperHdmiVersionGet(&version);
    // The low 16 bits go out high byte first: 0x00012345 is sent as 0x23, 0x45. The upper half of
    // the version is not reported.
    const uint8_t payload[2] = {static_cast<uint8_t>(version >> 8), static_cast<uint8_t>(version)};
    guiWrapperBtSndPacket(kBtGroupPdt, kBtCmdHdmiVersion, sizeof(payload), payload);
}

}  // namespace

void guiPdtInit(void)
{
    GuiPdt& p = gGuiPdtThisObj;
    // A repeated call leaves a running pattern sequence where it is; a call after guiPdtExit
    // starts it again.
    if (p.init != 0) {
        return;
    }
    p.init = 1;
    p.pattern = kPatternLast;
}

void guiPdtExit(void)
{
    gGuiPdtThisObj.init = 0;
}

void guiPdtSetSalesCountry(uint8_t country)
{
    DBG_MOD_INFO(gGuiDbg, "Default Sales Country: %d", country);
}

void guiPdtSetEq(uint8_t eq)
{
    if (eq == kEqBypass) {
        post(E_GUI_USR_EVT_BYPASS_MODE);
    } else if (eq < kEqEvents.size()) {
        // The preset number is the index into kEqEvents, so the order of that table decides which
        // event a preset posts; 3 posts E_GUI_USR_EVT_EQ_SEL_3.
        post(kEqEvents[eq]);
    } else {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
    }
}

void guiPdtEvtProcess(const GuiMsg* msg)
{
    if (msg == nullptr) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    DBG_MOD_INFO(gGuiDbg, "pdt_evt = 0x%x", msg->msg_id);
    const uint8_t d0 = msg->data[0];
    switch (msg->msg_id) {
    case E_GUI_PDT_EVT_SRC_BT:
        guiWidgetSrcBtProcess();
        break;
    case E_GUI_PDT_EVT_SRC_AUX:
        guiWidgetSrcSelProcess(4, 1);
        break;
    case E_GUI_PDT_EVT_SRC_OPT:
        guiWidgetSrcSelProcess(2, 1);
        break;
    case E_GUI_PDT_EVT_SRC_ARC:
        guiWidgetSrcSelProcess(0, 1);
        break;
    case E_GUI_PDT_EVT_SRC_USB:
        guiWidgetSrcSelProcess(5, 1);
        break;
    case E_GUI_PDT_EVT_SRC_HDMI:
        guiWidgetSrcSelProcess(1, 1);
        break;
    case E_GUI_PDT_EVT_SALES_COUNTRY_SET:
        guiPdtSetSalesCountry(d0);
        break;
    case E_GUI_PDT_EVT_ERP_MODE_ON:
        guiWidgetErpModeProcess(1);
        break;
    case E_GUI_PDT_EVT_WIRELESS_PACKET: {
        // An empty message: the second module's link drops it, so nothing reaches a device.
        const uint8_t code = WIRELESS_AUD_MSG_FACTORY_PAIR;
        guiWrapperWirelessProtocolPacketSnd(kWirelessSlot2, &code, 0);
        break;
    }
    case E_GUI_PDT_EVT_DISP_TEST:
        dispTestStep();
        break;
    case E_GUI_PDT_EVT_VOL_PERCENT_SET:
        volPercentSet(d0);
        break;
    case E_GUI_PDT_EVT_FACTORY_RESET:
        guiWidgetFactoryResetProcess(1);
        break;
    case E_GUI_PDT_EVT_BT_PACKET: {
        const uint8_t payload[2] = {0x00, 0x33};
        guiWrapperBtSndPacket(kBtGroupPdt, kBtCmdPdtPacket, sizeof(payload), payload);
        break;
    }
    case E_GUI_PDT_EVT_HDMI_VERSION_REPORT:
        hdmiVersionReport();
        break;
    case E_GUI_PDT_EVT_BYPASS_MODE_ON:
        guiWidgetBypassModeProcess(1);
        break;
    case E_GUI_PDT_EVT_EQ_SET:
        guiPdtSetEq(d0);
        break;
    case E_GUI_PDT_EVT_DIMMER_SET:
        guiDispIoctlDimmer(d0);
        break;
    case E_GUI_PDT_EVT_DISP_PDT:
        guiOpsDispPdt(d0);
        break;
    case E_GUI_PDT_EVT_WIRELESS_AUD_PACKET:
        // The length of 1 matches d0, a single byte on this function's stack.
        guiWrapperWirelessAudSndPacket(WIRELESS_AUD_MSG_RX_LED_SET, 1, &d0);
        break;
    default:  // 0xF003, 0xFF05 and the ids between the two blocks
        break;
    }
}
