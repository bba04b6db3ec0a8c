// Source and home widgets through the real widget core, with a wrapper table that records the
// slots it is given.
#include "main/gui/gui_manager.h"
#include "main/timerd/gui_timer.h"
#include "main/gui/gui_widget.h"
#include "main/gui/gui_widget_core.h"
#include "main/gui/gui_widget_source.h"
#include "main/gui/wrapper/gui_wrapper.h"

#include "tests/main/gui/widget_slot_recorder.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <vector>

namespace {

using widgettest::Call;
using widgettest::calls;
using widgettest::rec;
using widgettest::record;
using widgettest::set;

// The HDMI power source that the table reports; a case sets it before it shows the home widget.
uint8_t gPwrSrc = 0;

// Writes a single byte through the untyped argument, so the widget's variable has to be a uint8_t.
// It records nothing, which keeps this query out of calls().
int32_t pwrSrcGet(void* arg)
{
    *static_cast<uint8_t*>(arg) = gPwrSrc;
    return 0;
}

// The GUI state a fresh process starts in, taken before any case changes it.
const uint32_t kFirstState = guiManagerAppStateGet();

// Setup and cleanup sit in the constructor and destructor, so the widgets start after the sandbox
// base is built and exit before it is taken down.
class SourceWidgetTest : public sbtest::SandboxTest {
protected:
    SourceWidgetTest()
    {
        // Value-initialised, so slots not filled in below do not hold stray pointers.
        GuiWidgetCbkTable t{};
        t.slot[GUI_WIDGET_CBK_POWER_ON] = record<GUI_WIDGET_CBK_POWER_ON, uint32_t>;
        t.slot[GUI_WIDGET_CBK_HDMI_SRC_IN_SET] = record<GUI_WIDGET_CBK_HDMI_SRC_IN_SET, uint32_t>;
        t.slot[GUI_WIDGET_CBK_HDMI_PWR_SRC_GET] = pwrSrcGet;
        t.slot[GUI_WIDGET_CBK_FORCE_SRC_IN_CLR] = record<GUI_WIDGET_CBK_FORCE_SRC_IN_CLR, uint32_t>;
        t.slot[GUI_WIDGET_CBK_MANUAL_SRC_IN_SET] = record<GUI_WIDGET_CBK_MANUAL_SRC_IN_SET, uint32_t>;
        t.slot[GUI_WIDGET_CBK_BT_SRC_IN_SET] = record<GUI_WIDGET_CBK_BT_SRC_IN_SET, uint32_t>;
        t.slot[GUI_WIDGET_CBK_MUSIC_NOISE_CLR] = record<GUI_WIDGET_CBK_MUSIC_NOISE_CLR, uint32_t>;
        t.slot[GUI_WIDGET_CBK_POP_MUTE_SET] = record<GUI_WIDGET_CBK_POP_MUTE_SET, uint8_t>;
        t.slot[GUI_WIDGET_CBK_MUTE_SET] = record<GUI_WIDGET_CBK_MUTE_SET, uint8_t>;
        t.WidgetSettingSet = widgettest::settingSet;
        // The record outlives the widgets' exit: each case starts from the fresh process's record.
        set([](GuiWidgetSetting& s) { s = GuiWidgetSetting{}; });
        // The GUI state belongs to the process, so without this a case would start in whatever
        // state the one before it left.
        guiManagerAppStateSet(kFirstState);
        guiWidgetRegisterCbk(&t);
        guiWidgetInit();
        // Drops what registration and init may have recorded, so each case sees only its own
        // calls.
        calls();
        gPwrSrc = 0;
    }
    ~SourceWidgetTest() override { guiWidgetExit(); }

    // Looks the timer up by its widget id and reports whether it is running.
    static bool armed(GuiWidgetTimer t) { return guiTimerActiveStsGet(guiWidgetTimerGet(t)) != 0; }
};

TEST_F(SourceWidgetTest, TheSameSourceOnlyRedrawsWhileTheToggleAlwaysSwitches)
{
    set([](GuiWidgetSetting& s) { s.aud_src = 2; });
    guiWidgetSrcSelProcess(2, 1);
    EXPECT_TRUE(calls().empty());

    // Matches the current source, 2, so that the AUX state checked below can only come from the
    // switch.
    guiManagerAppStateSet(GUI_SYS_STATE_SRC_OPT);
    guiWidgetSrcSelProcess(4, 1);
    // The order matters: the old source, 2, is cleared first, then the pop mute goes on, and only
    // then is the new source, 4, selected.
    EXPECT_EQ(calls(), (std::vector<Call>{{GUI_WIDGET_CBK_FORCE_SRC_IN_CLR, 2},
                                          {GUI_WIDGET_CBK_POP_MUTE_SET, 1},
                                          {GUI_WIDGET_CBK_MANUAL_SRC_IN_SET, 4}}));
    EXPECT_EQ(rec().aud_src, 4u);
    // 1 marks a switch that was sent but not yet confirmed; the done callback turns it into 2.
    EXPECT_EQ(rec().src_gst_sts, 1u);
    EXPECT_EQ(guiManagerAppStateGet(), static_cast<uint32_t>(GUI_SYS_STATE_SRC_AUX));

    // USB (5) wraps round to ARC (0), even onto the current source.
    set([](GuiWidgetSetting& s) {
        s.aud_src = 5;
        // 2 means the last switch is finished, so the toggle goes out at once and does not wait.
        s.src_gst_sts = 2;
    });
    guiWidgetSrcToggleProcess();
    EXPECT_EQ(rec().aud_src, 0u);
    EXPECT_EQ(calls().back(), Call(GUI_WIDGET_CBK_MANUAL_SRC_IN_SET, 0));
}

TEST_F(SourceWidgetTest, APendingSwitchWaitsThreeRetriesThenGoesAhead)
{
    set([](GuiWidgetSetting& s) {
        s.aud_src = 0;
        // An unfinished switch makes the selection below wait on the toggle timer.
        s.src_gst_sts = 1;
    });
    guiWidgetSrcSelProcess(1, 1);
    EXPECT_TRUE(armed(GUI_WIDGET_TIMER_SRC_TOGGLE));
    EXPECT_EQ(rec().src_sel_retry_cnt, 3);
    calls();
    guiTimerSet(guiWidgetTimerGet(GUI_WIDGET_TIMER_SRC_TOGGLE), 0, 0);  // driven by hand below
    // Each timeout uses up one retry, from 3 down to 0. The timer is stopped again after each so
    // that it cannot take a retry by itself.
    for (uint8_t left : {2, 1, 0}) {
        guiWidgetSrcSelTimeoutCbk(0);
        EXPECT_EQ(rec().src_sel_retry_cnt, left);
        guiTimerSet(guiWidgetTimerGet(GUI_WIDGET_TIMER_SRC_TOGGLE), 0, 0);
    }
    EXPECT_TRUE(calls().empty());
    // With no retries left, the fourth timeout sends the selection although the first switch was
    // never confirmed.
    guiWidgetSrcSelTimeoutCbk(0);
    EXPECT_EQ(calls(), (std::vector<Call>{{GUI_WIDGET_CBK_MANUAL_SRC_IN_SET, 1}}));
    guiWidgetSrcToggleDoneProcess(1);
    EXPECT_EQ(rec().src_gst_sts, 2u);
}

TEST_F(SourceWidgetTest, MutedSelectionsUnmuteLaterExceptBluetoothAtOnce)
{
    set([](GuiWidgetSetting& s) {
        s.aud_src = 0;
        s.mute_sts = 1;
    });
    guiWidgetSrcSelProcess(2, 1);
    // The record is unmuted at once, while the unmute call itself waits for the timer.
    EXPECT_EQ(rec().mute_sts, 0);
    EXPECT_TRUE(armed(GUI_WIDGET_TIMER_UNMUTE));
    // The bar was already muted, so this switch has no pop mute, unlike one from an unmuted bar.
    for (const Call& c : calls()) {
        EXPECT_NE(c.first, GUI_WIDGET_CBK_POP_MUTE_SET);
    }
    guiWidgetUnMuteTimeoutCbk(0);
    EXPECT_EQ(calls(), (std::vector<Call>{{GUI_WIDGET_CBK_MUTE_SET, 0}}));

    set([](GuiWidgetSetting& s) { s.mute_sts = 1; });
    guiWidgetSrcSelProcess(3, 1);
    const std::vector<Call> bt = calls();
    // The two lookups below need at least two entries.
    ASSERT_GE(bt.size(), 2u);
    // For Bluetooth the unmute goes out before the old source, 2, is cleared, without waiting for
    // the timer.
    EXPECT_EQ(bt[0], Call(GUI_WIDGET_CBK_MUTE_SET, 0));
    EXPECT_EQ(bt[1], Call(GUI_WIDGET_CBK_FORCE_SRC_IN_CLR, 2));
    EXPECT_EQ(rec().aud_src, 3u);
    EXPECT_EQ(guiManagerAppStateGet(), static_cast<uint32_t>(GUI_SYS_STATE_SRC_BT));
    EXPECT_TRUE(armed(GUI_WIDGET_TIMER_SRC_BT));
    guiWidgetSrcBtProcess();  // already Bluetooth: the module is only asked for its source
    EXPECT_EQ(calls(), (std::vector<Call>{{GUI_WIDGET_CBK_BT_SRC_IN_SET, 0}}));
}

TEST_F(SourceWidgetTest, HomeShowTakesTheHdmiPowerSourceAndPowersTheRestOn)
{
    // stored is the source in the record beforehand, shown the one the home widget must leave
    // there.
    struct Case {
        uint8_t pwrSrc;
        uint32_t stored;
        uint32_t shown;
    };
    // Power source 2 gives source 1, and 1 gives source 0, both replacing the stored 4. With 0 the
    // stored source stays.
    for (const Case& c : {Case{2, 4, 1}, Case{1, 4, 0}, Case{0, 4, 4}}) {
        gPwrSrc = c.pwrSrc;
        set([&c](GuiWidgetSetting& s) { s.aud_src = c.stored; });
        calls();
        guiWidgetHomeShowProcess();
        EXPECT_EQ(rec().aud_src, c.shown) << int(c.pwrSrc);
        // Powering on is the only recorded call; a changed source does not send a source selection
        // as well.
        EXPECT_EQ(calls(), (std::vector<Call>{{GUI_WIDGET_CBK_POWER_ON, 0}}));
    }
}

TEST_F(SourceWidgetTest, ProductTestNeedsAMountedStick)
{
    // No stick is mounted in the sandbox, so the check must return something other than 0.
    EXPECT_NE(guiWidgetPdtModeChk(), 0);
    EXPECT_EQ(guiWidgetDirIsExist(nullptr), 0);
    // The marker is a plain file and still gives 1, so the check is for a path that exists, not
    // for a directory.
    sandbox.write("/tmp/marker", "");
    EXPECT_EQ(guiWidgetDirIsExist("/tmp/marker"), 1);
}

}  // namespace
