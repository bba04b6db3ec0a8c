// Pairing and playback-control widgets through the real widget core, with a recording wrapper table.
#include "main/gui/gui_ops_priv.h"
#include "main/gui/gui_widget.h"
#include "main/gui/gui_widget_cbk_priv.h"
#include "tests/main/gui/widget_status_recorder.h"

#include <gtest/gtest.h>

namespace {

using statustest::Call;

// Adds nothing to the recorder's fixture; it only gives these cases a suite name of their own.
class PairWidgetTest : public statustest::WidgetTest {};

TEST_F(PairWidgetTest, PreviousAndNextWrapAroundTheFilesAndOnlyTheLastStepIsSent)
{
    // from is the last file index, ctrl the command (2 steps back, 3 forward), and to the index
    // expected in usb_file_idx.
    struct Case {
        uint32_t files;
        uint32_t from;
        uint8_t ctrl;
        uint32_t to;
        const char* text;
    };
    // With 12 files, back from 1 and back from 0 both land on 12, and forward from 12 lands on 1.
    // With a single file both directions stay on 1.
    for (const Case& c : {Case{12, 1, 2, 12, "PREV"}, Case{12, 0, 2, 12, "PREV"}, Case{12, 12, 3, 1, "NEXT"},
                          Case{12, 5, 3, 6, "NEXT"}, Case{1, 1, 3, 1, "NEXT"}, Case{1, 1, 2, 1, "PREV"}}) {
        statustest::recorder().fileCount = c.files;
        set([&c](GuiWidgetSetting& s) {
            s.aud_src = 5;
            s.last_usb_file_idx = c.from;
        });
        guiWidgetMusicUsbProcess(c.ctrl);
        EXPECT_EQ(rec().usb_file_idx, c.to) << c.files << "/" << c.from;
        EXPECT_EQ(guiOpsLastRequest().text, c.text);
        EXPECT_TRUE(armed(GUI_WIDGET_TIMER_USB_CTRL));
        // Left running, the timer could send this case's step during the next one.
        disarm(GUI_WIDGET_TIMER_USB_CTRL);
    }

    // Three quick nexts from file 4: one request, for file 7.
    statustest::recorder().fileCount = 12;
    set([](GuiWidgetSetting& s) { s.last_usb_file_idx = 4; });
    calls();
    // Each press builds on the step still waiting, not on the last file index: 4 becomes 5, then
    // 6, then 7.
    for (int i = 0; i < 3; ++i) {
        guiWidgetMusicUsbProcess(3);
    }
    // Other slots may be called while stepping; only the control request has to wait for the
    // timer.
    for (const Call& c : calls()) {
        EXPECT_NE(c.slot, GUI_WIDGET_CBK_MUSIC_USB_CTRL) << "sent before the step timer ran out";
    }
    disarm(GUI_WIDGET_TIMER_USB_CTRL);
    guiWidgetMusicUsbCtrlTimeoutCbk(0);
    // One request carries the final index, 7, and the command, 3.
    EXPECT_EQ(calls(), (std::vector<Call>{{GUI_WIDGET_CBK_MUSIC_USB_CTRL, 7, 3}}));
}

TEST_F(PairWidgetTest, UsbControlsNeedTheUsbSourceAndAStickWithFiles)
{
    // udiskSts is the stick status expected in the record; it is checked only for rows with source
    // 5.
    struct Case {
        uint32_t src;
        int32_t search;
        uint32_t files;
        bool sent;
        uint32_t udiskSts;
    };
    // In order: another source, a failed search, a stick without files, and a usable one. A failed
    // search leaves the status at 0, while an empty stick still counts as present with 1.
    for (const Case& c : {Case{2, 0, 3, false, 0}, Case{5, -1, 3, false, 0}, Case{5, 0, 0, false, 1},
                          Case{5, 0, 3, true, 1}}) {
        statustest::recorder().searchResult = c.search;
        statustest::recorder().fileCount = c.files;
        set([&c](GuiWidgetSetting& s) { s.aud_src = c.src; });
        calls();
        guiWidgetMusicUsbProcess(1);
        const std::vector<Call> got = calls();
        // The empty check must come first, since back() on an empty vector is undefined.
        EXPECT_EQ(!got.empty() && got.back() == (Call{GUI_WIDGET_CBK_MUSIC_USB_CTRL, 0, 1}), c.sent) << c.src << c.search;
        if (c.src == 5) {
            EXPECT_EQ(rec().udisk_sts, c.udiskSts);
        }
    }
}

TEST_F(PairWidgetTest, BluetoothControlsNeedAConnectedModule)
{
    set([](GuiWidgetSetting& s) {
        s.aud_src = 3;
        // Status 3 is one short of the connected value, 4, so even the right source sends nothing.
        s.bt_sts = 3;
    });
    guiWidgetMusicBtProcess(1);
    EXPECT_TRUE(calls().empty());
    set([](GuiWidgetSetting& s) { s.bt_sts = 4; });
    guiWidgetMusicBtProcess(2);
    EXPECT_EQ(calls(), (std::vector<Call>{{GUI_WIDGET_CBK_MUSIC_BT_CTRL, 2}}));
    // The module is still connected, so it is the command 4 itself that is refused.
    guiWidgetMusicBtProcess(4);
    EXPECT_TRUE(calls().empty());
}

TEST_F(PairWidgetTest, ASecondPairingRequestInsideTheWindowChangesNothing)
{
    guiWidgetWirelessAudStartPairProcess();
    EXPECT_EQ(calls(), (std::vector<Call>{{GUI_WIDGET_CBK_WIRELESS_AUD_START_PAIR, 0}}));
    EXPECT_TRUE(armed(GUI_WIDGET_TIMER_WIRELESS_PAIR));
    // The pairing timer is still armed, which is what makes this second request do nothing.
    guiWidgetWirelessAudStartPairProcess();
    EXPECT_TRUE(calls().empty());

    // Stopped first, so the timeout runs only through the direct call below.
    disarm(GUI_WIDGET_TIMER_WIRELESS_PAIR);
    guiWidgetWirelessPairTimeoutCbk(0);
    EXPECT_EQ(rec().wireless_aud_sts, 2u);
    const std::vector<Call> ended = calls();
    ASSERT_FALSE(ended.empty());
    // Only the last call is fixed: the end of the window has to finish by stopping the pairing.
    EXPECT_EQ(ended.back(), (Call{GUI_WIDGET_CBK_WIRELESS_AUD_STOP_PAIR, 0}));
}

TEST_F(PairWidgetTest, PlayModeTogglesOnlyOnUsbAndIsStored)
{
    guiWidgetMusicPlayModeToggleProcess();
    EXPECT_TRUE(calls().empty());
    set([](GuiWidgetSetting& s) { s.aud_src = 5; });
    guiWidgetMusicPlayModeToggleProcess();
    EXPECT_EQ(rec().usb_play_mode, 1u);
    EXPECT_EQ(calls(), (std::vector<Call>{{GUI_WIDGET_CBK_USB_PLAY_MODE_SET, 1}}));
    EXPECT_EQ(settings(), (std::vector<GuiWrapperSettingId>{GUI_WRAPPER_SETTING_USB_PLAY_MODE}));
    // The source is still USB, so mode 2 is refused for its value: the record keeps 1 and nothing
    // is sent.
    guiWidgetMusicPlayModeSelProcess(2);
    EXPECT_EQ(rec().usb_play_mode, 1u);
    EXPECT_TRUE(calls().empty());
}

}  // namespace
