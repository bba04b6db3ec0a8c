// USB-disk and play-time widgets through the real widget core, with a recording wrapper table and
// the real display operations.
#include "main/gui/gui_ops.h"
#include "main/gui/gui_ops_priv.h"
#include "main/gui/gui_widget.h"
#include "main/gui/gui_widget_cbk_priv.h"
#include "tests/main/gui/widget_status_recorder.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using statustest::Call;

// Adds nothing of its own: it gives these tests their suite name, while set, rec, calls and armed
// come from the shared fixture.
class UsbWidgetTest : public statustest::WidgetTest {};

TEST_F(UsbWidgetTest, AStickArrivingDuringASourceSwitchWaitsForItThenSelectsUsb)
{
    set([](GuiWidgetSetting& s) {
        s.aud_src = 2;
        // 1 is a source switch still running and 2 a finished one. The file index of 9 is there to
        // show that the arrival sets it back to 0.
        s.src_gst_sts = 1;
        s.last_usb_file_idx = 9;
    });
    // The switch ends on another thread once the arrival (which first takes the stick) waits for it.
    std::thread done([] {
        // This loop has no limit. If the widget waited for the switch without first setting
        // udisk_sts to 1, both threads would wait for each other.
        while (rec().udisk_sts != 1) {
            std::this_thread::yield();
        }
        set([](GuiWidgetSetting& s) { s.src_gst_sts = 2; });
    });
    guiWidgetUDiskHotplugProcess(1);
    done.join();
    const GuiWidgetSetting s = rec();
    EXPECT_EQ(s.udisk_sts, 1u);
    EXPECT_EQ(s.aud_src, 5u);
    EXPECT_EQ(s.last_usb_file_idx, 0u);
    EXPECT_EQ(guiManagerAppStateGet(), static_cast<uint32_t>(GUI_SYS_STATE_SRC_USB));
    const std::vector<Call> got = calls();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), (Call{GUI_WIDGET_CBK_MUSIC_TIMER_RESET, 0}));

    // Plugged again: nothing.
    guiWidgetUDiskHotplugProcess(1);
    EXPECT_TRUE(calls().empty());

    // Removed while playing: the step and play timers stop, the removal is shown.
    guiManagerAppStateSet(GUI_SYS_STATE_SRC_USB);
    set([](GuiWidgetSetting& s) { s.music_sts = 2; });
    // Armed with a long interval, so that finding it disarmed below comes from the removal and not
    // from the timer running out.
    guiTimerSet(guiWidgetTimerGet(GUI_WIDGET_TIMER_USB_CTRL), 60000, 0);
    guiWidgetUDiskHotplugProcess(0);
    EXPECT_FALSE(armed(GUI_WIDGET_TIMER_USB_CTRL));
    EXPECT_EQ(rec().udisk_sts, 0u);
    EXPECT_EQ(rec().music_sts, 0u);
    EXPECT_EQ(guiOpsLastRequest().text, "NO USB");
}

TEST_F(UsbWidgetTest, MusicStatusNeedsAPluggedUsbSourceAndPlayingStartsThePlayTime)
{
    set([](GuiWidgetSetting& s) {
        s.aud_src = 5;
        s.udisk_sts = 1;
    });
    guiManagerAppStateSet(GUI_SYS_STATE_MENU);
    guiWidgetUDiskMusicStsProcess(1, 2);
    EXPECT_EQ(rec().music_sts, 0u);
    guiManagerAppStateSet(GUI_SYS_STATE_SRC_USB);
    // The state is right this time, but 4 is not taken as a play status.
    guiWidgetUDiskMusicStsProcess(1, 4);
    EXPECT_EQ(rec().music_sts, 0u);
    guiWidgetUDiskMusicStsProcess(1, 2);
    EXPECT_EQ(rec().music_sts, 2u);
    EXPECT_EQ(guiOpsLastRequest().text, "0001");
    // A single entry for all three requests: the two refused ones made no call.
    EXPECT_EQ(calls(), (std::vector<Call>{{GUI_WIDGET_CBK_PLAY_TIME_GET, 1}}));
}

TEST_F(UsbWidgetTest, PlayTimeIsShownOnlyWhenNothingElseOwnsTheDisplay)
{
    // Each case makes one change to a record that would show the play time, so a hidden time is
    // due to that change alone.
    struct Case {
        const char* what;
        void (*change)(GuiWidgetSetting&);
        bool shown;
    };
    const Case cases[] = {
        {"plain", [](GuiWidgetSetting&) {}, true},
        {"muted", [](GuiWidgetSetting& s) { s.mute_sts = 1; }, false},
        {"shop", [](GuiWidgetSetting& s) { s.shop_mode_en = 1; }, false},
        {"version", [](GuiWidgetSetting& s) { s.ver_sts = 3; }, false},
        {"pairing", [](GuiWidgetSetting& s) { s.wireless_aud_sts = 1; }, false},
        {"no stick", [](GuiWidgetSetting& s) { s.udisk_sts = 0; }, false},
        {"not usb", [](GuiWidgetSetting& s) { s.aud_src = 2; }, false},
        {"dark", [](GuiWidgetSetting& s) { s.lcd_dimmer_lvl = 0; }, false},
    };
    for (const Case& c : cases) {
        set([&c](GuiWidgetSetting& s) {
            // Rebuilt for each case, so that the change made by the previous one does not carry
            // over.
            s = GuiWidgetSetting{};
            s.aud_src = 5;
            s.udisk_sts = 1;
            s.lcd_dimmer_lvl = 3;
            s.music_sts = 2;
            c.change(s);
        });
        guiOpsCleanDispBuf();
        // Without this, a "01:07" left from an earlier case would pass for a new request.
        guiOpsLastRequestClear();
        guiWidgetPlayTimeProcess(1, 7);
        EXPECT_EQ(guiOpsLastRequest().text == "01:07", c.shown) << c.what;
        // The time is stored even when it is not shown; 1 and 7 would be displayed as "01:07".
        EXPECT_EQ(rec().play_sec, 7u);
    }
    // A scrolling text keeps the display.
    set([](GuiWidgetSetting& s) { s = GuiWidgetSetting{}; s.aud_src = 5; s.udisk_sts = 1; s.lcd_dimmer_lvl = 3; s.music_sts = 2; });
    guiOpsDispScrollOnceStr("DOLBY ATMOS", 1, 180, 0, nullptr);
    guiWidgetPlayTimeProcess(1, 8);
    EXPECT_EQ(guiOpsLastRequest().text, "DOLBY ATMOS");
    guiManagerAppStateSet(GUI_SYS_STATE_MENU);
    guiOpsCleanDispBuf();
    guiWidgetPlayTimeProcess(1, 9);
    // The last request was not cleared, so still finding the scrolled text means that the play
    // time made no request in the menu state.
    EXPECT_EQ(guiOpsLastRequest().text, "DOLBY ATMOS");
}

TEST_F(UsbWidgetTest, TheUsbTimersRestartTheSourceOrShowTheMissingStick)
{
    set([](GuiWidgetSetting& s) { s.aud_src = 5; });
    // The callbacks are called directly, so the test does not wait for a timer.
    guiWidgetUDiskMusicPlayTimeoutCbk(0);
    // The source is started again as a new switch: the status goes to 1 and the slot gets the
    // current source, 5.
    EXPECT_EQ(rec().src_gst_sts, 1u);
    EXPECT_EQ(calls(), (std::vector<Call>{{GUI_WIDGET_CBK_MANUAL_SRC_IN_SET, 5}}));

    guiManagerAppStateSet(GUI_SYS_STATE_SRC_USB);
    set([](GuiWidgetSetting& s) { s.music_sts = 3; });
    guiWidgetUDiskOfflineTimeoutCbk(0);
    EXPECT_EQ(guiOpsLastRequest().text, "NO USB");
    EXPECT_EQ(rec().music_sts, 0u);

    statustest::recorder().plugged = 1;
    statustest::recorder().fileCount = 3;
    EXPECT_EQ(guiWidgetUdiskIsExist(), 1);
    EXPECT_EQ(guiWidgetUdiskFileIsExist(), 1);
    statustest::recorder().fileCount = 0;
    EXPECT_EQ(guiWidgetUdiskFileIsExist(), 0);
    // A failed search counts as no file, even though the file count says 3.
    statustest::recorder().searchResult = -1;
    statustest::recorder().fileCount = 3;
    EXPECT_EQ(guiWidgetUdiskFileIsExist(), 0);
    // The queries above answer from the wrappers and leave the record's own stick status alone.
    EXPECT_EQ(rec().udisk_sts, 0u);
}

}  // namespace
