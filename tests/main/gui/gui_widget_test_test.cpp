// Test, shop and factory-mode widgets through the real widget core, with a wrapper table that
// records the slots it is given and the settings it is asked to store, and a mount record filled as
// the device manager fills it.
#include "main/device_mngr/dm_mount.h"
#include "main/gui/gui_manager.h"
#include "main/gui/gui_ops.h"
#include "main/gui/gui_widget.h"
#include "main/gui/gui_widget_core.h"
#include "main/gui/wrapper/gui_wrapper.h"

#include "tests/main/gui/widget_slot_recorder.h"
#include "tests/support/app_support.h"
#include "tests/support/sandbox.h"
#include "tests/support/sim_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace {

using widgettest::Call;
using widgettest::Calls;
using widgettest::calls;
using widgettest::rec;
using widgettest::record;
using widgettest::set;
using widgettest::Settings;
using widgettest::taken;

std::atomic<uint32_t> gRefreshes{0};

int32_t refresh(void*)
{
    ++gRefreshes;
    return 0;
}

class TestWidgetTest : public sbtest::SandboxTest {
protected:
    // The mount record's lock comes from the framework's services.
    static void SetUpTestSuite() { apptest::startFramework(); }
    TestWidgetTest()
    {
        GuiWidgetCbkTable t{};
        t.slot[GUI_WIDGET_CBK_WIDGET_SETTING_GET] = refresh;
        t.slot[GUI_WIDGET_CBK_FACTORY_RESET] = record<GUI_WIDGET_CBK_FACTORY_RESET, uint8_t>;
        t.slot[GUI_WIDGET_CBK_MANUAL_SRC_IN_SET] = record<GUI_WIDGET_CBK_MANUAL_SRC_IN_SET, uint32_t>;
        t.slot[GUI_WIDGET_CBK_SUR_EN_SET] = record<GUI_WIDGET_CBK_SUR_EN_SET, uint8_t>;
        t.slot[GUI_WIDGET_CBK_EQ_SET] = record<GUI_WIDGET_CBK_EQ_SET, uint8_t>;
        t.slot[GUI_WIDGET_CBK_VOL_SET] = record<GUI_WIDGET_CBK_VOL_SET, uint8_t>;
        t.slot[GUI_WIDGET_CBK_SHOP_SET] = record<GUI_WIDGET_CBK_SHOP_SET, uint8_t>;
        t.slot[GUI_WIDGET_CBK_BYPASS_SET] = record<GUI_WIDGET_CBK_BYPASS_SET, uint8_t>;
        t.slot[GUI_WIDGET_CBK_1D8_POWER_SET] = record<GUI_WIDGET_CBK_1D8_POWER_SET, uint8_t>;
        t.slot[GUI_WIDGET_CBK_STANDARD_TEST_SET] = record<GUI_WIDGET_CBK_STANDARD_TEST_SET, uint8_t>;
        t.slot[GUI_WIDGET_CBK_EQ_TEST_SET] = record<GUI_WIDGET_CBK_EQ_TEST_SET, uint8_t>;
        t.slot[GUI_WIDGET_CBK_PDT_SET] = record<GUI_WIDGET_CBK_PDT_SET, uint32_t>;
        t.slot[GUI_WIDGET_CBK_PDT_KEY] = record<GUI_WIDGET_CBK_PDT_KEY, uint8_t>;
        t.slot[GUI_WIDGET_CBK_PCBA_TEST_SET] = record<GUI_WIDGET_CBK_PCBA_TEST_SET, uint8_t>;
        t.slot[GUI_WIDGET_CBK_MACHINE_TEST_SET] = record<GUI_WIDGET_CBK_MACHINE_TEST_SET, uint8_t>;
        t.slot[GUI_WIDGET_CBK_ERP_SET] = record<GUI_WIDGET_CBK_ERP_SET, uint8_t>;
        t.slot[GUI_WIDGET_CBK_USB_CONN_SET] = record<GUI_WIDGET_CBK_USB_CONN_SET, uint32_t>;
        t.slot[GUI_WIDGET_CBK_USB_TUNING] = record<GUI_WIDGET_CBK_USB_TUNING, uint8_t>;
        t.WidgetSettingSet = widgettest::settingSet;
        set([](GuiWidgetSetting& s) { s = GuiWidgetSetting{}; });
        guiWidgetRegisterCbk(&t);
        guiWidgetInit();
        taken();
        gRefreshes = 0;
        dmModifyMntInfo(0, nullptr);
    }
    ~TestWidgetTest() override
    {
        dmModifyMntInfo(0, nullptr);
        guiWidgetExit();
    }

    static Call lastCall()
    {
        const Calls c = calls();
        return c.empty() ? Call{} : c.back();
    }
    static uint32_t state() { return guiManagerAppStateGet(); }

    // A stick mounted at `mountPath` (under the root) as the device manager records it.
    void mount(const std::string& mountPath)
    {
        DmMntInfo info{};
        info.bMnt = 1;
        ASSERT_LT(mountPath.size(), sizeof(info.acMntPath));
        std::memcpy(info.acMntPath, mountPath.c_str(), mountPath.size() + 1);
        dmModifyMntInfo(1, &info);
    }
    void marker(const std::string& mountPath, const char* name) { sandbox.write(mountPath + name + "/.keep", ""); }
};

TEST_F(TestWidgetTest, EachModeSetsItsStateAndSlotAndLeavesToTheSourceState)
{
    struct Mode {
        const char* name;
        void (*handler)(uint8_t);
        uint32_t state;
        uint32_t slot;
    };
    const Mode modes[] = {
        {"bypass", guiWidgetBypassModeProcess, GUI_SYS_STATE_BYPASS, GUI_WIDGET_CBK_BYPASS_SET},
        {"standard test", guiWidgetStandardTestProcess, GUI_SYS_STATE_STANDARD_TEST, GUI_WIDGET_CBK_STANDARD_TEST_SET},
        {"EQ test", guiWidgetEqTestProcess, GUI_SYS_STATE_STANDARD_TEST, GUI_WIDGET_CBK_EQ_TEST_SET},
        {"PCBA test", guiWidgetPcbaTestModeProcess, GUI_SYS_STATE_PCBA_TEST, GUI_WIDGET_CBK_PCBA_TEST_SET},
        {"machine test", guiWidgetMachineTestModeProcess, GUI_SYS_STATE_PDT, GUI_WIDGET_CBK_MACHINE_TEST_SET},
        {"1/8 power", guiWidget1D8PowerModeProcess, GUI_SYS_STATE_1D8_POWER, GUI_WIDGET_CBK_1D8_POWER_SET},
    };
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.name);
        set([](GuiWidgetSetting& s) { s.aud_src = 2; });
        guiManagerAppStateSet(GUI_SYS_STATE_SRC_OPT);
        m.handler(1);
        EXPECT_EQ(state(), m.state);
        EXPECT_EQ(lastCall(), Call(m.slot, 1));
        // (Leaving the machine test redraws home while still in the product-test state, whose home
        // picture steps the key pattern first.)
        m.handler(0);
        EXPECT_EQ(state(), static_cast<uint32_t>(GUI_SYS_STATE_SRC_OPT));
        const auto [left, stored] = taken();
        ASSERT_FALSE(left.empty());
        EXPECT_EQ(left.back(), Call(m.slot, 0));
        EXPECT_TRUE(stored.empty());
    }
}

TEST_F(TestWidgetTest, OneEighthPowerPlaysUnmutedAtFullVolumeAndKeepsTheStoredVolume)
{
    set([](GuiWidgetSetting& s) {
        s.mute_sts = 1;
        s.vol = s.day_vol = 30;
    });
    guiWidget1D8PowerModeProcess(1);
    EXPECT_EQ(taken(), std::make_pair(Calls{{GUI_WIDGET_CBK_VOL_SET, 100}, {GUI_WIDGET_CBK_1D8_POWER_SET, 1}},
                                      Settings{}));
    EXPECT_EQ(rec().mute_sts, 0);
    EXPECT_EQ(rec().vol, 100);
    EXPECT_EQ(rec().day_vol, 30);
}

TEST_F(TestWidgetTest, ShopModeStoresItsSettingsInOrderWithTheDimmerInTheCopyInUse)
{
    // From night mode: the shop EQ comes first, so the dimmer lands in the day copy it stores.
    set([](GuiWidgetSetting& s) {
        s.aud_src = 4;
        s.eq_mode = 5;
        s.lcd_dimmer_lvl = s.night_lcd_dimmer_lvl = s.day_lcd_dimmer_lvl = 1;
    });
    guiWidgetShopModeProcess(1);
    EXPECT_EQ(taken(), std::make_pair(Calls{{GUI_WIDGET_CBK_SHOP_SET, 1}},
                                      Settings{GUI_WRAPPER_SETTING_LCD_DIMMER, GUI_WRAPPER_SETTING_SHOP,
                                               GUI_WRAPPER_SETTING_EQ_MODE, GUI_WRAPPER_SETTING_SUR_EN}));
    EXPECT_EQ(state(), static_cast<uint32_t>(GUI_SYS_STATE_SHOP));
    const GuiWidgetSetting on = rec();
    EXPECT_EQ(on.eq_mode, 1u);
    EXPECT_EQ(on.sur_en, 1);
    EXPECT_EQ(on.shop_mode_en, 1);
    EXPECT_EQ(on.lcd_dimmer_lvl, 5u);
    EXPECT_EQ(on.day_lcd_dimmer_lvl, 5u);
    EXPECT_EQ(on.night_lcd_dimmer_lvl, 1u);

    // The delayed half applies the shop sound.
    guiWidgetHomeShopSetProcess();
    EXPECT_EQ(calls(), (Calls{{GUI_WIDGET_CBK_EQ_SET, 1}, {GUI_WIDGET_CBK_SUR_EN_SET, 1}}));

    // Left in night mode, the dimmer goes to the night copy and its own item.
    set([](GuiWidgetSetting& s) { s.eq_mode = 5; });
    guiWidgetShopModeProcess(0);
    EXPECT_EQ(taken(), std::make_pair(Calls{{GUI_WIDGET_CBK_SHOP_SET, 0}},
                                      Settings{GUI_WRAPPER_SETTING_NIGHT_LCD_DIMMER, GUI_WRAPPER_SETTING_SHOP}));
    EXPECT_EQ(rec().night_lcd_dimmer_lvl, 5u);
    EXPECT_EQ(rec().shop_mode_en, 0);
    EXPECT_EQ(state(), static_cast<uint32_t>(GUI_SYS_STATE_SRC_AUX));
}

TEST_F(TestWidgetTest, StickMarkersEnterProductTestOrTheOneEighthPowerTest)
{
    set([](GuiWidgetSetting& s) { s.aud_src = 5; });
    guiManagerAppStateSet(GUI_SYS_STATE_SRC_USB);
    EXPECT_EQ(guiWidgetPdtModeChk(), DMR_NOT_MOUNTED);

    const std::string stick = "/data/mnt/sda1";
    mount(stick);
    EXPECT_EQ(guiWidgetPdtModeChk(), -1);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(state(), static_cast<uint32_t>(GUI_SYS_STATE_SRC_USB));

    marker(stick, "/POWER_1D8");
    EXPECT_EQ(guiWidgetPdtModeChk(), -1) << "not the product test";
    EXPECT_EQ(state(), static_cast<uint32_t>(GUI_SYS_STATE_1D8_POWER));
    EXPECT_EQ(lastCall(), Call(GUI_WIDGET_CBK_1D8_POWER_SET, 1));

    marker(stick, "/PDT_20190314");
    EXPECT_EQ(guiWidgetPdtModeChk(), 0);
    EXPECT_EQ(state(), static_cast<uint32_t>(GUI_SYS_STATE_PDT));
    EXPECT_EQ(calls(), (Calls{{GUI_WIDGET_CBK_PDT_SET, 5}}));

    // Leaving product test is a factory reset with the wireless link (and a reboot posted).
    guiWidgetPdtModeProcess(0);
    EXPECT_EQ(calls(), (Calls{{GUI_WIDGET_CBK_FACTORY_RESET, 1}}));
}

TEST_F(TestWidgetTest, AMountPathTooLongForTheMarkerPathHasNoMarker)
{
    guiManagerAppStateSet(GUI_SYS_STATE_SRC_USB);
    // 90 characters: with "/PDT_20190314" the path would need 104 bytes of the 96.
    const std::string stick = "/data/mnt/" + std::string(80, 'd');
    mount(stick);
    marker(stick, "/PDT_20190314");
    marker(stick, "/POWER_1D8");
    EXPECT_EQ(guiWidgetPdtModeChk(), -1);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(state(), static_cast<uint32_t>(GUI_SYS_STATE_SRC_USB));
}

TEST_F(TestWidgetTest, SmallerModesAndToggles)
{
    // ERP: the AUX source is stored and started; leaving changes no source.
    set([](GuiWidgetSetting& s) { s.aud_src = 0; });
    guiWidgetErpModeProcess(1);
    EXPECT_EQ(taken(), std::make_pair(Calls{{GUI_WIDGET_CBK_MANUAL_SRC_IN_SET, 4}, {GUI_WIDGET_CBK_ERP_SET, 1}},
                                      Settings{GUI_WRAPPER_SETTING_AUD_SRC}));
    EXPECT_EQ(rec().aud_src, 4u);
    EXPECT_EQ(rec().src_gst_sts, 1u);
    guiWidgetErpModeProcess(0);
    EXPECT_EQ(taken(), std::make_pair(Calls{{GUI_WIDGET_CBK_ERP_SET, 0}}, Settings{}));

    // USB connection: any non-zero flag becomes 0, 0 becomes 1; never stored.
    for (const auto& [from, to] : {std::pair<uint32_t, uint32_t>{5, 0}, {0, 1}, {1, 0}}) {
        set([from = from](GuiWidgetSetting& s) { s.usb_conn = from; });
        guiWidgetUsbConnSetProcess();
        EXPECT_EQ(taken(), std::make_pair(Calls{{GUI_WIDGET_CBK_USB_CONN_SET, to}}, Settings{})) << from;
    }

    // Sales area: 0 and 1 swap, another value stays; each is stored.
    for (const auto& [from, to] : {std::pair<uint32_t, uint32_t>{0, 1}, {1, 0}, {2, 2}}) {
        set([from = from](GuiWidgetSetting& s) { s.sales_area = from; });
        guiWidgetSalesAreaToggleProcess();
        EXPECT_EQ(rec().sales_area, to) << from;
        EXPECT_EQ(taken(), std::make_pair(Calls{}, Settings{GUI_WRAPPER_SETTING_SALES_AREA})) << from;
    }

    guiWidgetUsbTuningProcess();
    EXPECT_EQ(calls(), (Calls{{GUI_WIDGET_CBK_USB_TUNING, 0}}));
    guiWidgetPdtModeKeyLedProcess();
    EXPECT_EQ(calls(), (Calls{{GUI_WIDGET_CBK_PDT_KEY, 0}}));

    // Leaving the menu: the source state and a fresh record from the wrappers.
    set([](GuiWidgetSetting& s) { s.aud_src = 1; });
    guiManagerAppStateSet(GUI_SYS_STATE_MENU);
    guiWidgetExitMenuModeProcess();
    EXPECT_EQ(state(), static_cast<uint32_t>(GUI_SYS_STATE_SRC_HDMI));
    EXPECT_EQ(gRefreshes.load(), 1u);
}

// The key-LED display test on the simulator's front display: each press shows the next pattern and
// calls PdtKey.
class KeyLedTest : public sbtest::SimTest {
protected:
    KeyLedTest()
    {
        guiOpsInit();
        GuiWidgetCbkTable t{};
        t.slot[GUI_WIDGET_CBK_PDT_KEY] = record<GUI_WIDGET_CBK_PDT_KEY, uint8_t>;
        guiWidgetRegisterCbk(&t);
        guiWidgetInit();
        taken();
    }
    ~KeyLedTest() override
    {
        guiWidgetExit();
        guiOpsExit();
    }

    // The pattern a press shows.
    int press()
    {
        guiWidgetPdtModeKeyLedProcess();
        const std::string shown = sim.ctl("display show");
        const size_t at = shown.find("test=");
        return at == std::string::npos ? -1 : std::stoi(shown.substr(at + 5));
    }
};

TEST_F(KeyLedTest, PressesStepThroughThePatternsAndBackToTheFirst)
{
    // Other cases of this program step the patterns too: first press up to pattern 3, which a
    // fresh start shows on its fifth press.
    int shown = -1;
    for (int i = 0; i < 5 && shown != 3; ++i) {
        shown = press();
    }
    ASSERT_EQ(shown, 3) << "the patterns never reached 3";
    taken();
    std::vector<int> patterns;
    for (int i = 0; i < 6; ++i) {
        patterns.push_back(press());
    }
    EXPECT_EQ(patterns, (std::vector<int>{4, 0, 1, 2, 3, 4}));
    EXPECT_EQ(calls(), Calls(6, Call{GUI_WIDGET_CBK_PDT_KEY, 0}));
}

}  // namespace
