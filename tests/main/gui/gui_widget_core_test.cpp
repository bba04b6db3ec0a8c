// The widget core and the wrapper table: registration, the record read through slot 0, the
// timers, and the stop before a power change.
#include "main/timerd/gui_timer.h"
#include "main/gui/gui_widget_core.h"
#include "main/gui/wrapper/gui_wrapper.h"

#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Filled by the two fakes below in the order they are called. It is a global because the table's
// slots hold plain function pointers, which cannot capture a test's local state, so a test has to
// clear it before the calls it wants to count.
std::vector<std::pair<uint32_t, uint32_t>> gCalls;  // (slot, value behind the pointer or 0)

int32_t musicPowerOff(void*)
{
    gCalls.push_back({GUI_WIDGET_CBK_MUSIC_POWER_OFF, 0});
    return 0;
}

// The argument is read as a pointer to a 32-bit value without a null check, so the core must pass
// a valid one; the value is stored so that a test can check which source was handed over.
int32_t forceSrcInClr(void* arg)
{
    gCalls.push_back({GUI_WIDGET_CBK_FORCE_SRC_IN_CLR, *static_cast<uint32_t*>(arg)});
    return 0;
}

using WidgetCoreTest = sbtest::SandboxTest;

TEST_F(WidgetCoreTest, WrapperTableFillsTheRecordThroughSlotZero)
{
    // Each slot is checked both ways, so filling a new slot in the table or emptying one also
    // needs a change to the conditions below.
    const GuiWidgetCbkTable table = guiWrapperCbkTableBuild();
    for (uint32_t i = 0; i < GUI_WIDGET_CBK_SLOTS; ++i) {
        const bool sound = i == GUI_WIDGET_CBK_MUSIC_AUTO_SCREENSAVER_ENTER ||
                           i == GUI_WIDGET_CBK_MUSIC_AUTO_SCREENSAVER_EXIT || i == GUI_WIDGET_CBK_VIRTUAL_XSET ||
                           i == GUI_WIDGET_CBK_XUPMIX_GET || i == GUI_WIDGET_CBK_XUPMIX_SET ||
                           i == GUI_WIDGET_CBK_AUTO_WAKE_SET || i == GUI_WIDGET_CBK_SUR_EN_SET ||
                           i == GUI_WIDGET_CBK_SUR_VOL_SET || i == GUI_WIDGET_CBK_EQ_SET ||
                           i == GUI_WIDGET_CBK_CUS_EQ_SET || i == GUI_WIDGET_CBK_SRC_TOGGLE_EQ_SET ||
                           i == GUI_WIDGET_CBK_MUSIC_NOISE_CLR || i == GUI_WIDGET_CBK_MUSIC_TIMER_RESET ||
                           i == GUI_WIDGET_CBK_POP_MUTE_RESET || i == GUI_WIDGET_CBK_BASS_SET ||
                           i == GUI_WIDGET_CBK_TREBLE_SET || i == GUI_WIDGET_CBK_CENTER_SET ||
                           i == GUI_WIDGET_CBK_SURRIGHT_SET || i == GUI_WIDGET_CBK_SURLEFT_SET ||
                           i == GUI_WIDGET_CBK_HEIGHT_SET || i == GUI_WIDGET_CBK_ERP_SET;
        // The ranges here and below include both ends and follow the enum's order: an enumerator
        // inserted between two ends is expected to be filled as well.
        const bool bt = i == GUI_WIDGET_CBK_BT_SRC_IN_SET ||
                        (i >= GUI_WIDGET_CBK_BT_STS_GET && i <= GUI_WIDGET_CBK_BT_PAUSE) ||
                        i == GUI_WIDGET_CBK_MUSIC_BT_CTRL || i == GUI_WIDGET_CBK_SHOP_SET ||
                        i == GUI_WIDGET_CBK_PCBA_TEST_SET || i == GUI_WIDGET_CBK_MACHINE_TEST_SET ||
                        i == GUI_WIDGET_CBK_USB_CONN_SET;
        const bool wireless =
            (i >= GUI_WIDGET_CBK_WIRELESS_AUD_HOME_SET && i <= GUI_WIDGET_CBK_WIRELESS_AUD_FACTORY_PAIR) ||
            (i >= GUI_WIDGET_CBK_UUID_GET && i <= GUI_WIDGET_CBK_UUID_SET);
        const bool hdmiOrSource = i == GUI_WIDGET_CBK_HDMI_USR_POWER_OFF ||
                                  (i >= GUI_WIDGET_CBK_HDMI_SRC_IN_SET && i <= GUI_WIDGET_CBK_HDMI_EARC_STS_GET) ||
                                  (i >= GUI_WIDGET_CBK_FORCE_SRC_IN_CLR && i <= GUI_WIDGET_CBK_MANUAL_SRC_IN_SET) ||
                                  (i >= GUI_WIDGET_CBK_ROUTING_SRC_IN_CLR && i <= GUI_WIDGET_CBK_SIGNAL_INPUT_GET);
        const bool testModes =
            (i >= GUI_WIDGET_CBK_BYPASS_SET && i <= GUI_WIDGET_CBK_PDT_KEY) || i == GUI_WIDGET_CBK_USB_TUNING;
        // The named groups only split up a long condition; a slot counts as filled as soon as one
        // of them matches.
        const bool filled = sound || bt || wireless || hdmiOrSource || testModes || i == GUI_WIDGET_CBK_WIDGET_SETTING_GET ||
                            i == GUI_WIDGET_CBK_POWER_ON_FLASH_PARAM_GET || i == GUI_WIDGET_CBK_MUSIC_POWER_OFF ||
                            i == GUI_WIDGET_CBK_POP_MUTE_SET ||
                            (i >= GUI_WIDGET_CBK_ROUTING_MUTE_SET && i <= GUI_WIDGET_CBK_VOL_WIRELESS_SET) ||
                            i == GUI_WIDGET_CBK_SYS_REBOOT || i == GUI_WIDGET_CBK_POWER_IDLE_PREPARE ||
                            i == GUI_WIDGET_CBK_POWER_IDLE ||
                            (i >= GUI_WIDGET_CBK_POWER_ON_PREPARE && i <= GUI_WIDGET_CBK_POWER_OFF) ||
                            i == GUI_WIDGET_CBK_FACTORY_RESET || i == GUI_WIDGET_CBK_AMP_STS_GET ||
                            (i >= GUI_WIDGET_CBK_UPGRADE_BT_USB && i <= GUI_WIDGET_CBK_EZ_PLAY_SYMPHONY_FUNC_SET) ||
                            i == GUI_WIDGET_CBK_OTA_PERMIT_SET || i == GUI_WIDGET_CBK_DOWNLOAD_SET ||
                            (i >= GUI_WIDGET_CBK_USB_UDISK_PLUG_STS_GET && i <= GUI_WIDGET_CBK_MUSIC_USB_CTRL);
        // Comparing two booleans catches a missing callback as well as an unexpected one, and
        // EXPECT lets the loop go on to report every wrong slot.
        EXPECT_EQ(table.slot[i] != nullptr, filled) << "slot " << i;
    }
    EXPECT_EQ(table.slot[GUI_WIDGET_CBK_RESERVED21], nullptr);
    // The setter is a member of its own outside the slot array, so the loop above does not cover
    // it.
    EXPECT_NE(table.WidgetSettingSet, nullptr);

    // The record is edited in place through the pointer, before the wrapper and the core start.
    // The whole-struct copy has to come first, or it would overwrite the night mode.
    GuiWrapperSetting* rec = guiWrapperSettingRecord();
    *rec = gGuiWrapperDefaultSetting[1];
    rec->eq_mode = GUI_EQ_MODE_NIGHT;
    guiWrapperInit();
    guiWrapperInit();  // a second start does nothing
    guiWidgetInit();
    // Zeroed first, so the nonzero values expected below cannot be leftovers.
    GuiWidgetSetting w{};
    guiWidgetSettingGet(&w);
    EXPECT_EQ(w.sales_area, 1u);
    EXPECT_EQ(w.vol, 20) << "night volume in night mode";
    EXPECT_EQ(w.lcd_dimmer_lvl, 1u);
    for (uint32_t t = GUI_WIDGET_TIMER_VER_DISP; t <= GUI_WIDGET_TIMER_WIRELESS_PAIR; ++t) {
        EXPECT_NE(guiWidgetTimerGet(static_cast<GuiWidgetTimer>(t)), 0u) << t;
    }
    // 17 lies outside the range just walked; the lookup has to answer 0, the same value as for a
    // timer that does not exist.
    EXPECT_EQ(guiWidgetTimerGet(static_cast<GuiWidgetTimer>(17)), 0u);
    guiWidgetExit();
    // Ids fetched before the exit are no longer valid after it.
    EXPECT_EQ(guiWidgetTimerGet(GUI_WIDGET_TIMER_VOL), 0u);
    guiWrapperExit();
    // Neither null call has a result to check; the test passes if they return without crashing.
    guiWidgetSettingGet(nullptr);
    guiWidgetRegisterCbk(nullptr);
}

TEST_F(WidgetCoreTest, DispPlayerStopHaltsEverythingButTheShopDisplay)
{
    // A local copy of the real table: two slots are swapped for the recording fakes and the others
    // keep their wrapper callbacks.
    GuiWidgetCbkTable table = guiWrapperCbkTableBuild();
    table.slot[GUI_WIDGET_CBK_MUSIC_POWER_OFF] = musicPowerOff;
    table.slot[GUI_WIDGET_CBK_FORCE_SRC_IN_CLR] = forceSrcInClr;
    GuiWrapperSetting* rec = guiWrapperSettingRecord();
    *rec = gGuiWrapperDefaultSetting[0];
    // This 4 is expected back as the value behind the pointer given to forceSrcInClr.
    rec->aud_src = 4;
    guiWidgetRegisterCbk(&table);
    guiWidgetInit();
    // The ids can be fetched only after the init, as they are 0 without it.
    const uint32_t vol = guiWidgetTimerGet(GUI_WIDGET_TIMER_VOL);
    const uint32_t shop = guiWidgetTimerGet(GUI_WIDGET_TIMER_SHOP_DISP);
    // Both timers get a long time so that they do not run out during the test: an inactive one
    // afterwards was halted by the stop.
    guiTimerSet(vol, 60000, 0);
    guiTimerSet(shop, 60000, 0);
    // Drops whatever was recorded earlier, so that only the stop's own calls are compared.
    gCalls.clear();
    guiWidgetDispPlayerStop();
    EXPECT_EQ(guiTimerActiveStsGet(vol), 0);
    EXPECT_EQ(guiTimerActiveStsGet(shop), 1) << "the shop display keeps running";
    // The whole list is compared, so the order counts (music off first, then the source cleared)
    // and an extra or repeated call to either fake fails too.
    EXPECT_EQ(gCalls, (std::vector<std::pair<uint32_t, uint32_t>>{{GUI_WIDGET_CBK_MUSIC_POWER_OFF, 0},
                                                                  {GUI_WIDGET_CBK_FORCE_SRC_IN_CLR, 4}}));
    // The shop display's timer has a stop of its own, which is what finally makes it inactive.
    guiWidgetShopDispTimerStop();
    EXPECT_EQ(guiTimerActiveStsGet(shop), 0);
    EXPECT_EQ(guiWidgetMuteStsGet(), 0);
    guiWidgetEvtCusProcess(nullptr);
    guiWidgetExit();
}

}  // namespace
