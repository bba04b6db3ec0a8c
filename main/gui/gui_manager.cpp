// The application "gui_namager": registration, start and exit, the message entry and the allow
// windows. The event tables are in gui_event.cpp; posting, the system-state word and the single
// delayed slot are the message interface's (main/gui/msg).
#include "main/gui/gui_manager.h"

#include "main/am/aee/aee.h"
#include "main/am/am.h"
#include "main/cli/cli.h"
#include "main/gui/gui_event_priv.h"
#include "main/gui/gui_key.h"
#include "main/gui/gui_menu.h"
#include "main/gui/gui_pdt.h"
#include "main/gui/gui_tracking.h"
#include "main/gui/gui_widget.h"
#include "main/gui/gui_widget_core.h"
#include "main/gui/link/protocol_brontal.h"
#include "main/gui/link/wireless_protocol.h"
#include "main/gui/tone/gui_tone.h"
#include "main/gui/wrapper/wrapper_bt.h"
#include "main/timerd/gui_log.h"
#include "main/timerd/gui_timer.h"

#include <atomic>
#include <cstring>

namespace {

constexpr amb_app_sizes_t kSizes = {131072, 130, 64, 128, 4096};
constexpr uint16_t kInitialDbgLevel = 511;
constexpr uint32_t kBroadcastLast = 0x1003F;
constexpr uint32_t kBroadcastSystemKey = 0x10000;
// Offset of the GuiMsg in a message 35: behind the sender-id and message-type words.
constexpr uint32_t kGuiMsgOffset = 8;
// Bits 0 to 5, one for each upgrade event that guiManagerAppUsrEvtCusProcess checks (masks 0x01 to
// 0x20). A new upgrade window needs its bit added here too, or opening the windows would leave it
// shut.
constexpr uint8_t kAllUpgradeBits = 0x3F;

struct GuiManager {
    handle_t hApp = 0;
    // Allow windows, touched only on the manager's thread.
    uint8_t ui1UpgradeAllow = 0;
    uint8_t ui1PdtAllow = 0;
    uint8_t ui1BypassAllow = 0;
    // Gate for the whole application: while it is 0, guiManagerAppProcessMsg refuses messages and
    // a_gui_manager_register fills in its info; once it is 1, registering and starting again do
    // nothing.
    std::atomic<uint8_t> ui1Inited{0};
};

GuiManager gGuiManagerThisObj;

using GuiLevelCmds = CliDbgLevelCmds<guiManagerGetDbgLevel, guiManagerSetDbgLevel>;

// CLI_LAST_CMD ends the table, so new commands go before it.
const cli_cmd_t kGuiManagerCmds[] = {
    GuiLevelCmds::gdlRow(),
    GuiLevelCmds::sdlRow(),
    CLI_LAST_CMD,
};

const cli_cmd_t kGuiManagerTbl[] = {
    {"gui_manager", nullptr, nullptr, kGuiManagerCmds, "gui_manager commands", CLI_ACCESS_NORMAL},
    CLI_LAST_CMD,
};

int32_t guiManagerCliAttachCmdTbl(void)
{
    return u_cli_attach_cmd_tbl(kGuiManagerTbl, CLI_GRP_APP, 2, 0);
}

// The widgets' hook sees every non-null message first, whatever its id. The id range then picks at
// most one further handler, and an id outside the user, system and product ranges goes no further
// than the hook.
void guiManagerAppMsgRcv(const GuiMsg* msg)
{
    if (msg == nullptr) {
        return;
    }
    guiWidgetEvtCusProcess(msg);
    const uint16_t id = msg->msg_id;
    if (id >= GUI_USR_EVT_FIRST && id <= GUI_USR_EVT_LAST) {
        guiManagerAppUsrEvtProcess(msg);
    } else if (id >= GUI_SYS_EVT_FIRST && id <= GUI_SYS_EVT_LAST) {
        guiManagerAppSysEvtProcess(msg);
    } else if (id >= GUI_PDT_EVT_FIRST && id <= GUI_PDT_EVT_LAST) {
        guiPdtEvtProcess(msg);
    }
}

}  // namespace

void a_gui_manager_register(amb_register_info_t* info)
{
    if (gGuiManagerThisObj.ui1Inited.load() != 0) {
        DBG_MOD_API(gGuiDbg, "a_gui_manager_register done,just return");
        return;
    }
    if (info == nullptr) {
        return;
    }
    amb_fill_register_info(info, GUI_MANAGER_APP_NAME, {guiManagerAppInit, guiManagerAppExit, guiManagerAppProcessMsg}, kSizes);
}

// Starts the message interface, the command table and the callbacks, then the GUI parts in
// dependency order. A repeated call returns 0 without touching anything.
int32_t guiManagerAppInit(const char*, handle_t app)
{
    GuiManager& m = gGuiManagerThisObj;
    if (m.ui1Inited.load() != 0) {
        return 0;
    }
    // The windows start closed, so the events they guard are refused until
    // guiManagerAllowWindowsSet opens them.
    m.ui1UpgradeAllow = 0;
    m.ui1PdtAllow = 0;
    m.ui1BypassAllow = 0;
    guiManagerMsgInit();
    m.hApp = app;
    const int32_t ret = guiManagerCliAttachCmdTbl();
    // A result of -1 is tolerated and the start goes on; any other nonzero result stops it here,
    // before the GUI parts start and with the init flag still 0.
    if (ret != 0 && ret != -1) {
        DBG_MOD_ERR(gGuiDbg, "Err: guiManagerCliAttachCmdTbl() faigui, ret=%ld", static_cast<long>(ret));
        return -1;
    }
    guiManagerSetDbgLevel(kInitialDbgLevel);
    // The module links' start registers the touch-key handler with the Bluetooth module.
    guiWrapperWirelessProtocolKeyCbkSet(guiKeyTouchProcess);
    // The Bluetooth module's machine test reads and writes the 5.8 GHz user id through the widgets.
    guiWrapperBtUuidCbkSet(guiWidgetUuidReadProcess, guiWidgetUuidWriteProcess);
    // The phone app's queries read the power word and the usage counters.
    guiWrapperProtocolBrontalGuiGetRegister(guiWidgetSettingGet, guiTrackingGet);
    // The widgets read the wrapper table, so the wrappers start first.
    guiWrapperInit();
    guiOpsInit();
    guiMenuInit();
    guiWidgetInit();
    guiTrackingInit();
    guiToneMuteStsGetRegister(guiWidgetMuteStsGet);
    guiToneInit();
    guiPdtInit();
    guiKeyInit();
    // Set last, so messages are refused until every part above has started.
    m.ui1Inited = 1;
    return 0;
}

// After the message interface, the parts stop in the reverse of their start order: key input goes
// first, and the wrappers last because the widgets read their table.
int32_t guiManagerAppExit(handle_t, uint32_t)
{
    GuiManager& m = gGuiManagerThisObj;
    guiManagerMsgExit();
    guiKeyExit();
    guiPdtExit();
    guiToneExit();
    guiTrackingExit();
    guiWidgetExit();
    guiMenuExit();
    guiOpsExit();
    guiWrapperExit();
    m.ui1Inited = 0;
    return 0;
}

// Returns -1 only before the start has finished. Anything else returns 0, including malformed,
// unknown and merely logged messages, so the result does not tell whether an event was handled.
int32_t guiManagerAppProcessMsg(handle_t, uint32_t msgType, const void* data, uint32_t size)
{
    if (gGuiManagerThisObj.ui1Inited.load() == 0) {
        return -1;
    }
    DBG_MOD_INFO(gGuiDbg, "ui4Type = %d", static_cast<int>(msgType));
    // Types fall into three bands: below AM_BRDCST_MSG_BASE the application's own messages, from
    // there up to and including 0x1003F the broadcasts, and above that the rest. Only the first
    // band has an effect beyond logging; 0x10040, for example, just logs "other message".
    if (msgType < AM_BRDCST_MSG_BASE) {
        if (msgType == E_APP_MSG_TYPE_TIMER) {
            uint32_t timerEvt = 0;
            if (data == nullptr || size < sizeof(timerEvt)) {
                return 0;
            }
            memcpy(&timerEvt, data, sizeof(timerEvt));
            DBG_MOD_INFO(gGuiDbg, "timer_evt = %d", static_cast<int>(timerEvt));
            // Timer event 0 belongs to the message interface's delayed slot and posts what it
            // holds; other timer events are only logged.
            if (timerEvt == 0) {
                guiManagerMsgSlotPost();
            }
        } else if (msgType == E_APP_MSG_TYPE_GUI) {
            // Shorter messages than a whole GuiMsg are not GUI events.
            if (data == nullptr || size < kGuiMsgOffset + sizeof(GuiMsg)) {
                return 0;
            }
            GuiMsg msg{};
            // Copied into a local because the payload is untyped bytes at an offset; the handlers
            // then get a properly aligned GuiMsg that lives only for this call.
            memcpy(&msg, static_cast<const uint8_t*>(data) + kGuiMsgOffset, sizeof(msg));
            DBG_MOD_INFO(gGuiDbg, "evt = 0x%x", msg.msg_id);
            guiManagerAppMsgRcv(&msg);
        }
    } else if (msgType <= kBroadcastLast) {
        if (msgType == kBroadcastSystemKey) {
            DBG_MOD_INFO(gGuiDbg, "AM_BRDCST_MSG_SYSTEM_KEY");
        }
    } else {
        DBG_MOD_INFO(gGuiDbg, "other message");
    }
    return 0;
}

// Opens or closes all windows together. Any nonzero argument is stored as exactly 1, because the
// check compares the product and bypass windows with 1: a raw 5 would count as closed.
void guiManagerAllowWindowsSet(uint8_t open)
{
    GuiManager& m = gGuiManagerThisObj;
    m.ui1PdtAllow = open != 0 ? 1 : 0;
    m.ui1BypassAllow = open != 0 ? 1 : 0;
    m.ui1UpgradeAllow = open != 0 ? kAllUpgradeBits : 0;
}

// Returns 1 when the event must be dropped because its window is closed, else 0. The message must
// not be null. The state-dependent steps run before the window check, so even an event that is
// then refused has had their effect.
int32_t guiManagerAppUsrEvtCusProcess(const GuiMsg* msg)
{
    const uint32_t state = guiManagerAppStateGet();
    const uint16_t id = msg->msg_id;
    if (state == GUI_SYS_STATE_SHOP) {
        // Any user event in the shop state stops this timer, whatever its id.
        guiWidgetShopDispTimerStop();
    } else if (state == GUI_SYS_STATE_BYPASS) {
        if (id == E_GUI_USR_EVT_POWER_OFF) {
            guiWidgetBypassModeProcess(0);
        }
    } else if (state == GUI_SYS_STATE_STANDARD_TEST) {
        // Source, mute and volume events leave the standard test alone; every other user event
        // calls guiWidgetStandardTestProcess(0), including one that the window check below
        // refuses.
        switch (id) {
        case E_GUI_USR_EVT_SRC_TOGGLE:
        case E_GUI_USR_EVT_SRC_BT:
        case E_GUI_USR_EVT_MUTE_TOGGLE:
        case E_GUI_USR_EVT_VOL_UP:
        case E_GUI_USR_EVT_VOL_DOWN:
        case E_GUI_USR_EVT_VOL_UP_REPEAT:
        case E_GUI_USR_EVT_VOL_DOWN_REPEAT:
            break;
        default:
            guiWidgetStandardTestProcess(0);
            break;
        }
    }

    const GuiManager& m = gGuiManagerThisObj;
    struct Window {
        uint16_t id;
        bool open;
        const char* line;
    };
    // Built anew on each call so that open reflects the current flags. With ui1UpgradeAllow at
    // 0x3F, the HDMI row tests 0x3F & 0x08 and is open; at 0 it is closed.
    const Window windows[] = {
        {E_GUI_USR_EVT_PDT_MODE_ON, m.ui1PdtAllow == 1, "PDT MODE ALLOW TIMEOUT!"},
        {E_GUI_USR_EVT_BYPASS_MODE, m.ui1BypassAllow == 1, "PDT MODE ALLOW TIMEOUT!"},
        {E_GUI_USR_EVT_BT_USB_UPGRADE, (m.ui1UpgradeAllow & 0x01) != 0, "BT USB UPGRADE ALLOW TIMEOUT!"},
        {E_GUI_USR_EVT_WIRELESS_TX_UDISK_UPGRADE, (m.ui1UpgradeAllow & 0x02) != 0,
         "WIRELESS AUDIO USB UPGRADE ALLOW TIMEOUT!"},
        {E_GUI_USR_EVT_WIRELESS_RX_UDISK_UPGRADE, (m.ui1UpgradeAllow & 0x04) != 0,
         "WIRELESS AUDIO OTA UPGRADE ALLOW TIMEOUT!"},
        {E_GUI_USR_EVT_HDMI_UDISK_UPGRADE, (m.ui1UpgradeAllow & 0x08) != 0, "HDMI UDISK UPGRADE ALLOW TIMEOUT!"},
        {E_GUI_USR_EVT_DSP_UDISK_UPGRADE, (m.ui1UpgradeAllow & 0x10) != 0, "DSP UDISK UPGRADE ALLOW TIMEOUT!"},
        {E_GUI_USR_EVT_BT_UDISK_UPGRADE, (m.ui1UpgradeAllow & 0x20) != 0, "BT UDISK UPGRADE ALLOW TIMEOUT!"},
    };
    // An event without a row here is never limited and falls through to 0.
    for (const Window& w : windows) {
        if (w.id == id && !w.open) {
            DBG_MOD_ERR(gGuiDbg, "Evt=%d Limited, %s", id, w.line);
            return 1;
        }
    }
    return 0;
}
