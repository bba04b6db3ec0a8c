// Test, shop and factory-mode widgets: each sets the GUI state the key tables and the other widgets
// follow while the mode runs, shows the mode and calls its wrapper slot, which does the hardware
// work. Leaving a mode returns to the state of the current source. Product test is left only through
// a factory reset and a reboot.
#include "main/gui/gui_widget.h"

#include "main/device_mngr/dm_mount.h"
#include "main/gui/gui_manager.h"
#include "main/gui/gui_ops.h"
#include "main/gui/gui_widget_core.h"
#include "main/gui/gui_widget_disp.h"
#include "main/gui/gui_widget_source.h"
#include "main/timerd/gui_log.h"
#include "platform/sbroot/sb_root.h"

#include <cstdio>
#include <mutex>
#include <utility>
#include <unistd.h>

namespace {

// Source numbers index gGuiWidgetSrcState, so this value and the count must stay in step with that
// table.
constexpr uint32_t kAudSrcAux = 4;
constexpr uint32_t kAudSrcCount = 6;
constexpr uint32_t kGstPending = 1;
constexpr uint8_t kShopDimmer = 5;
constexpr uint32_t kShopEq = 1;
constexpr uint8_t kVolMax = 100;
constexpr uint8_t kPatternLast = 4;
// The marker path buffer: a mount path that does not fit with its marker means no marker.
constexpr size_t kMarkerPathSize = 96;
// Both markers begin with a slash because they are joined straight onto the mount path.
constexpr const char* kPdtMarker = "/PDT_20190314";
constexpr const char* k1D8Marker = "/POWER_1D8";

// One of the modes that share the enter and leave pattern.
struct TestMode {
    void (*show)(uint8_t enter);
    // Used on entering only; on leaving, the state comes from the current source instead.
    uint32_t state;
    // Called on both entering and leaving, with the address of the enter flag.
    GuiWidgetSlotOf<uint8_t> slot;
};

constexpr TestMode kBypass{guiWidgetDispBypass, GUI_SYS_STATE_BYPASS, guiWidgetSlot<GUI_WIDGET_CBK_BYPASS_SET>()};
constexpr TestMode kStandardTest{guiWidgetDispStandardTest, GUI_SYS_STATE_STANDARD_TEST,
                                 guiWidgetSlot<GUI_WIDGET_CBK_STANDARD_TEST_SET>()};
// The EQ test shares the standard test's state, the machine test product test's.
constexpr TestMode kEqTest{guiWidgetDispEqTest, GUI_SYS_STATE_STANDARD_TEST,
                           guiWidgetSlot<GUI_WIDGET_CBK_EQ_TEST_SET>()};
constexpr TestMode kPcbaTest{guiWidgetDispPcbaTest, GUI_SYS_STATE_PCBA_TEST,
                             guiWidgetSlot<GUI_WIDGET_CBK_PCBA_TEST_SET>()};
constexpr TestMode kMachineTest{guiWidgetDispMachineTest, GUI_SYS_STATE_PDT,
                                guiWidgetSlot<GUI_WIDGET_CBK_MACHINE_TEST_SET>()};

// The product-test key's display pattern (GUI thread only).
uint8_t gKeyLedPattern = kPatternLast;

// Returns f's result by value, so it stays valid after the lock is released. As the mutex is not
// recursive, f must not call withRecord or setSourceState.
template <typename F>
auto withRecord(F&& f)
{
    std::lock_guard<std::mutex> lock(guiWidgetRecordLock());
    return f(guiWidgetRecord());
}

void setSourceState()
{
    // The lock covers only the read and is free again before the state is set. A source outside
    // 0..5 leaves the GUI state unchanged.
    const uint32_t src = withRecord([](const GuiWidgetSetting& s) { return s.aud_src; });
    if (src < kAudSrcCount) {
        guiManagerAppStateSet(gGuiWidgetSrcState[src]);
    }
}

// Display and GUI state are changed before the slot is called, so the hardware work begins with
// the state already in place. The slot gets the address of this call's own copy of enter, which is
// gone once runMode returns.
void runMode(const TestMode& mode, uint8_t enter)
{
    mode.show(enter);
    DBG_MOD_INFO(gGuiDbg, "enter_en = %d", enter);
    if (enter != 0) {
        guiManagerAppStateSet(mode.state);
    } else {
        setSourceState();
    }
    guiWidgetSlotCall(mode.slot, &enter);
}

// Must run with the record lock held. It returns the id of the setting that was changed, day or
// night, and the caller saves that id once the lock is free.
GuiWrapperSettingId lcdDimmerSet(GuiWidgetSetting& s, uint32_t level)
{
    return guiWidgetDerivedSet(s, &GuiWidgetSetting::lcd_dimmer_lvl, &GuiWidgetSetting::day_lcd_dimmer_lvl,
                               GUI_WRAPPER_SETTING_LCD_DIMMER, &GuiWidgetSetting::night_lcd_dimmer_lvl,
                               GUI_WRAPPER_SETTING_NIGHT_LCD_DIMMER, level);
}

// 1 when the current stick carries `marker`; the mount-information error (logged) when there is
// no stick to look at.
int32_t markerFound(const char* marker)
{
    DmMntInfo info{};
    const int32_t ret = uDmGetMntInfo(&info);
    if (ret != 0) {
        DBG_MOD_ERR(gGuiDbg, "get mnt info failed(ret:%d)!", ret);
        return ret;
    }
    // Ends the path by force, since the %s below reads up to a terminator.
    info.acMntPath[sizeof(info.acMntPath) - 1] = '\0';
    char path[kMarkerPathSize];
    const int n = std::snprintf(path, sizeof(path), "%s%s", info.acMntPath, marker);
    // snprintf returns the length it needed, so a result equal to the buffer size is already cut
    // short. With the 13-character product-test marker, a mount path of 82 characters gives 95 and
    // fits in 96; one of 83 gives 96 and is refused.
    if (n < 0 || static_cast<size_t>(n) >= sizeof(path)) {
        DBG_MOD_ERR(gGuiDbg, "mount path too long for %s", marker);
        return 0;
    }
    return guiWidgetDirIsExist(path);
}

}  // namespace

void guiWidgetBypassModeProcess(uint8_t enter)
{
    runMode(kBypass, enter);
}

void guiWidgetStandardTestProcess(uint8_t enter)
{
    runMode(kStandardTest, enter);
}

// Because it borrows the standard test's state, a source change during the EQ test also leaves the
// GUI state alone.
void guiWidgetEqTestProcess(uint8_t enter)
{
    runMode(kEqTest, enter);
}

void guiWidgetPcbaTestModeProcess(uint8_t enter)
{
    runMode(kPcbaTest, enter);
}

// Although it shares product test's state, this mode is left like the others, by going back to the
// source's state, with no factory reset or reboot.
void guiWidgetMachineTestModeProcess(uint8_t enter)
{
    runMode(kMachineTest, enter);
}

// Does not use runMode, because this mode has no picture of its own and must set mute and volume
// on entering.
void guiWidget1D8PowerModeProcess(uint8_t enter)
{
    if (enter != 0) {
        guiManagerAppStateSet(GUI_SYS_STATE_1D8_POWER);
        // Full power for the measurement; the stored volume stays the user's.
        withRecord([](GuiWidgetSetting& s) {
            s.mute_sts = 0;
            s.vol = kVolMax;
        });
        // Sent after the lock is released. No setting save is called here, so the full volume is
        // put in the record and sent on without being stored.
        guiWidgetVolSend(kVolMax);
    } else {
        setSourceState();
    }
    guiWidgetSlotCall<GUI_WIDGET_CBK_1D8_POWER_SET>(&enter);
}

void guiWidget1D8PowerModeChk(void)
{
    if (markerFound(k1D8Marker) == 1) {
        DBG_MOD_INFO(gGuiDbg, "Enter Power 1/8 Test Mode!");
        guiWidget1D8PowerModeProcess(1);
    }
}

uint8_t guiWidgetDirIsExist(const char* path)
{
    if (path == nullptr) {
        DBG_MOD_ERR(gGuiDbg, "param error!");
        return 0;
    }
    // Only existence is tested, so a plain file counts as well as a directory. The path goes
    // through sb::path first.
    return access(sb::path(path).c_str(), F_OK) == 0 ? 1 : 0;
}

// Returns 0 only when product test was entered, which guiWidgetHomeSrcSetProcess takes as the sign
// to stop. A negative result is either the mount error or -1 for no product-test marker.
int32_t guiWidgetPdtModeChk(void)
{
    const int32_t found = markerFound(kPdtMarker);
    if (found < 0) {
        return found;
    }
    if (found == 0) {
        // The one-eighth power test's marker is looked for where the product test's is.
        guiWidget1D8PowerModeChk();
        // Also returned when the one-eighth power mode has just been entered, so the caller still
        // goes on to set up the source.
        return -1;
    }
    DBG_MOD_INFO(gGuiDbg, "Enter Product Test Mode!");
    guiWidgetPdtModeProcess(1);
    return 0;
}

void guiWidgetShopModeProcess(uint8_t on)
{
    guiWidgetDispShopMode(on);
    // The display goes to the shop level on leaving as well as on entering, matching the level
    // written to the record in both branches.
    guiOpsDispDimmerSet(kShopDimmer, 1);
    if (on != 0) {
        // The shop EQ is set first, so the dimmer lands in the copy that EQ mode uses.
        const GuiWrapperSettingId dimmer = withRecord([](GuiWidgetSetting& s) {
            s.shop_mode_en = 1;
            s.eq_mode = kShopEq;
            s.sur_en = 1;
            return lcdDimmerSet(s, kShopDimmer);
        });
        // The saves wait until all fields are written and the lock is free, and each passes only a
        // setting id.
        guiWidgetSlotSettingSet(dimmer);
        guiWidgetSlotSettingSet(GUI_WRAPPER_SETTING_SHOP);
        guiWidgetSlotSettingSet(GUI_WRAPPER_SETTING_EQ_MODE);
        guiWidgetSlotSettingSet(GUI_WRAPPER_SETTING_SUR_EN);
        guiManagerAppStateSet(GUI_SYS_STATE_SHOP);
    } else {
        // Leaving clears only the shop flag: eq_mode and sur_en keep their shop values, and the
        // dimmer is saved in the copy that belongs to the present EQ mode.
        guiWidgetSlotSettingSet(withRecord([](GuiWidgetSetting& s) { return lcdDimmerSet(s, kShopDimmer); }));
        withRecord([](GuiWidgetSetting& s) { s.shop_mode_en = 0; });
        guiWidgetSlotSettingSet(GUI_WRAPPER_SETTING_SHOP);
        setSourceState();
    }
    // The slot gets the flag from the record and not the argument, so it sees 0 or 1 even if on
    // was, say, 7.
    uint8_t shop = withRecord([](const GuiWidgetSetting& s) { return s.shop_mode_en; });
    guiWidgetSlotCall<GUI_WIDGET_CBK_SHOP_SET>(&shop);
}

void guiWidgetHomeShopSetProcess(void)
{
    // Both values are copied under one lock so they belong together, then the slots are called
    // without it. The record itself is not changed; this only passes on what
    // guiWidgetShopModeProcess stored.
    auto [eq, sur] = withRecord([](const GuiWidgetSetting& s) {
        return std::make_pair(static_cast<uint8_t>(s.eq_mode), s.sur_en);
    });
    guiWidgetSlotCall<GUI_WIDGET_CBK_EQ_SET>(&eq);
    guiWidgetSlotCall<GUI_WIDGET_CBK_SUR_EN_SET>(&sur);
}

void guiWidgetPdtModeProcess(uint8_t on)
{
    DBG_MOD_INFO(gGuiDbg, "pdt_mode_en = %d", on);
    if (on != 0) {
        guiOpsCleanDispBuf();
        guiWidgetDispPdtMode();
        guiManagerAppStateSet(GUI_SYS_STATE_PDT);
        uint32_t src = withRecord([](const GuiWidgetSetting& s) { return s.aud_src; });
        guiWidgetSlotCall<GUI_WIDGET_CBK_PDT_SET>(&src);
        return;
    }
    // Turning the mode off resets to factory settings before the reboot message is sent. The GUI
    // state is not set back to a source, since the reboot follows.
    uint8_t withWireless = 1;
    guiWidgetSlotCall<GUI_WIDGET_CBK_FACTORY_RESET>(&withWireless);
    GuiMsg reboot{};
    reboot.msg_id = E_GUI_SYS_EVT_SYS_REBOOT;
    guiManagerAppMsgSnd(&reboot);
}

void guiWidgetPdtModeKeyLedProcess(void)
{
    if (gKeyLedPattern > kPatternLast) {
        gKeyLedPattern = kPatternLast;
    }
    guiOpsDispPdt(gKeyLedPattern);
    // Steps after showing, so the first key press shows pattern 4 and the next ones 0, 1, 2, 3 and
    // 4 again.
    gKeyLedPattern = gKeyLedPattern >= kPatternLast ? 0 : static_cast<uint8_t>(gKeyLedPattern + 1);
    guiWidgetSlotCall<GUI_WIDGET_CBK_PDT_KEY>(nullptr);
}

// Entering forces the AUX source, both stored and sent to the player. Leaving only updates the
// display and the slot, so the source stays on AUX. Neither direction changes the GUI state.
void guiWidgetErpModeProcess(uint8_t on)
{
    guiWidgetDispErp(on);
    if (on != 0) {
        withRecord([](GuiWidgetSetting& s) { s.aud_src = kAudSrcAux; });
        guiWidgetSlotSettingSet(GUI_WRAPPER_SETTING_AUD_SRC);
        // Follows the same rule as a normal source change: the switch is marked pending only if a
        // slot exists to carry it out, and before that slot is called.
        if (guiWidgetCbkGet().slot[GUI_WIDGET_CBK_MANUAL_SRC_IN_SET] != nullptr) {
            withRecord([](GuiWidgetSetting& s) { s.src_gst_sts = kGstPending; });
            uint32_t aux = kAudSrcAux;
            guiWidgetSlotCall<GUI_WIDGET_CBK_MANUAL_SRC_IN_SET>(&aux);
        }
    }
    guiWidgetSlotCall<GUI_WIDGET_CBK_ERP_SET>(&on);
}

void guiWidgetUsbConnSetProcess(void)
{
    // The flip and the read share one lock, so the slot gets exactly the value that was stored.
    // Any nonzero value becomes 0.
    uint32_t conn = withRecord([](GuiWidgetSetting& s) {
        s.usb_conn = s.usb_conn != 0 ? 0 : 1;
        return s.usb_conn;
    });
    DBG_MOD_INFO(gGuiDbg, "usb_conn = %d!", conn);
    guiWidgetSlotCall<GUI_WIDGET_CBK_USB_CONN_SET>(&conn);
}

void guiWidgetUsbTuningProcess(void)
{
    DBG_MOD_INFO(gGuiDbg, "Usb Tuning!");
    guiWidgetSlotCall<GUI_WIDGET_CBK_USB_TUNING>(nullptr);
}

void guiWidgetSalesAreaToggleProcess(void)
{
    const uint32_t area = withRecord([](GuiWidgetSetting& s) {
        // Only areas 0 and 1 swap. An area of 2 or more is kept, yet it is still shown and saved
        // below.
        if (s.sales_area <= 1) {
            s.sales_area = s.sales_area == 0 ? 1 : 0;
        }
        return s.sales_area;
    });
    guiWidgetDispSalesArea(area);
    guiWidgetSlotSettingSet(GUI_WRAPPER_SETTING_SALES_AREA);
}

void guiWidgetExitMenuModeProcess(void)
{
    // The state returns to the current source before the settings refresh and the redraw, so the
    // home picture is drawn last.
    setSourceState();
    guiWidgetSettingRefresh();
    guiWidgetDispHome();
}
