// HDMI-routing and link-status widgets through the real widget core, with a recording wrapper
// table and the real display operations.
#include "main/gui/gui_ops.h"
#include "main/gui/gui_ops_priv.h"
#include "main/gui/gui_widget.h"
#include "main/gui/gui_widget_cbk_priv.h"
#include "tests/main/gui/widget_status_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using statustest::Call;

// The recorder's fixture supplies rec, set, calls, settings, armed and disarm. Reading calls() or
// settings() also empties the list, so a bare call to either throws away what earlier steps left
// behind.
class LinkStsWidgetTest : public statustest::WidgetTest {
protected:
    // Matches on the slot alone, so a call with whatever value counts.
    static bool called(const std::vector<Call>& got, uint32_t slot)
    {
        return std::any_of(got.begin(), got.end(), [slot](const Call& c) { return c.slot == slot; });
    }
};

TEST_F(LinkStsWidgetTest, TvRoutingFollowsTheLinkTheChipReports)
{
    // The first two fields and the state go in; src, earcSts, text, routingSent and stateAfter are
    // what must come out.
    struct Case {
        uint8_t routing;
        uint8_t chipEarc;
        uint32_t state;  // before
        uint32_t src;
        uint32_t earcSts;
        const char* text;
        uint32_t routingSent;
        uint32_t stateAfter;
    };
    // Under routing 1 the chip's value decides: 1 gives " ARC" and sends 0, while 0 gives "EARC"
    // and sends 1. Routing 2 goes to HDMI in even though the chip reports 1. In the last row the
    // standard-test state survives the change of source, where the ARC state would be replaced.
    const Case cases[] = {
        {0, 2, GUI_SYS_STATE_SRC_HDMI, 0, 2, "EARC", 1, GUI_SYS_STATE_SRC_ARC},
        {1, 0, GUI_SYS_STATE_SRC_HDMI, 0, 2, "EARC", 1, GUI_SYS_STATE_SRC_ARC},
        {1, 1, GUI_SYS_STATE_SRC_HDMI, 0, 1, " ARC", 0, GUI_SYS_STATE_SRC_ARC},
        {2, 1, GUI_SYS_STATE_SRC_ARC, 1, 0, "HDIN", 2, GUI_SYS_STATE_SRC_HDMI},
        {2, 1, GUI_SYS_STATE_STANDARD_TEST, 1, 0, "HDIN", 2, GUI_SYS_STATE_STANDARD_TEST},
    };
    for (const Case& c : cases) {
        // The chip's answer has to be in place before the routing call that depends on it.
        statustest::recorder().earc = c.chipEarc;
        set([](GuiWidgetSetting& s) { s = GuiWidgetSetting{}; s.aud_src = 4; });
        guiManagerAppStateSet(c.state);
        // Empties both lists so that front() and back() below belong to the routing call.
        calls();
        settings();
        guiWidgetHdmiOutRoutingSrcProcess(c.routing);
        const GuiWidgetSetting s = rec();
        EXPECT_EQ(s.aud_src, c.src) << int(c.routing) << "/" << int(c.chipEarc);
        EXPECT_EQ(s.eArc_sts, c.earcSts) << int(c.routing) << "/" << int(c.chipEarc);
        EXPECT_EQ(guiOpsLastRequest().text, c.text);
        EXPECT_EQ(guiManagerAppStateGet(), c.stateAfter);
        const std::vector<Call> got = calls();
        // front() and back() on an empty vector are undefined, so the case must stop here.
        ASSERT_FALSE(got.empty());
        // The clear carries the old source, 4, and comes first; the new routing goes out last.
        // Calls in between are left open.
        EXPECT_EQ(got.front(), (Call{GUI_WIDGET_CBK_FORCE_SRC_IN_CLR, 4}));
        EXPECT_EQ(got.back(), (Call{GUI_WIDGET_CBK_ROUTING_SRC_IN_SET, c.routingSent}));
        // Only the source is stored. The link's kind changes in the record without a setting of
        // its own.
        EXPECT_EQ(settings(), (std::vector<GuiWrapperSettingId>{GUI_WRAPPER_SETTING_AUD_SRC}));
    }

    // Shop mode keeps the source; a muted bar is unmuted a little later through the routing mute.
    set([](GuiWidgetSetting& s) { s.shop_mode_en = 1; s.aud_src = 4; });
    guiWidgetHdmiOutRoutingSrcProcess(2);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(rec().aud_src, 4u);
    set([](GuiWidgetSetting& s) { s.shop_mode_en = 0; s.mute_sts = 1; });
    // The source is still 4 from the shop-mode step, so this routing is a real change.
    guiWidgetHdmiOutRoutingSrcProcess(2);
    EXPECT_TRUE(armed(GUI_WIDGET_TIMER_UNMUTE_HDMI));
    // The timer is stopped and its callback run by hand, so the unmute happens exactly once and at
    // a known point.
    disarm(GUI_WIDGET_TIMER_UNMUTE_HDMI);
    calls();
    guiWidgetHdmiOutUnMuteTimeoutCbk(0);
    EXPECT_EQ(rec().mute_sts, 0);
    EXPECT_EQ(calls(), (std::vector<Call>{{GUI_WIDGET_CBK_ROUTING_MUTE_SET, 0}}));
}

TEST_F(LinkStsWidgetTest, TvVolumeKeepsALoudMuteButAlwaysStoresAndShows)
{
    // mutedAfter and sent go together: as long as the mute holds, no volume is sent.
    struct Case {
        uint8_t muted;
        uint8_t tvVol;
        uint8_t mutedAfter;
        bool sent;
    };
    // From volume 90.
    for (const Case& c : {Case{1, 85, 1, false}, Case{1, 95, 0, true}, Case{1, 70, 0, true}, Case{1, 80, 0, true},
                          Case{0, 85, 0, true}}) {
        set([&c](GuiWidgetSetting& s) {
            s = GuiWidgetSetting{};
            s.vol = 90;
            s.mute_sts = c.muted;
        });
        calls();
        settings();
        guiWidgetHdmiOutVolSetProcess(c.tvVol);
        const GuiWidgetSetting s = rec();
        EXPECT_EQ(s.mute_sts, c.mutedAfter) << int(c.tvVol);
        // Checked for the kept mute too: 85 lands in the record and in the day volume although no
        // call goes out.
        EXPECT_EQ(s.vol, c.tvVol);
        EXPECT_EQ(s.day_vol, c.tvVol);
        // Only the number has to appear, so the text around it may change freely.
        EXPECT_EQ(guiOpsLastRequest().text.find(std::to_string(c.tvVol)) != std::string::npos, true);
        const std::vector<Call> got = calls();
        // The mute ends without a mute call of its own; the volume call is the only one sent.
        EXPECT_FALSE(called(got, GUI_WIDGET_CBK_MUTE_SET)) << int(c.tvVol);
        const std::vector<Call> sent = {{GUI_WIDGET_CBK_VOL_SET, c.tvVol}};
        EXPECT_EQ(got, c.sent ? sent : std::vector<Call>{}) << int(c.tvVol);
    }

    // The current volume, or a source that is not the TV's: nothing at all.
    settings();
    // With the last request cleared, mode NONE below proves that neither call drew anything.
    guiOpsLastRequestClear();
    // The loop's last case left the volume at 85, which makes this the current volume.
    guiWidgetHdmiOutVolSetProcess(85);
    set([](GuiWidgetSetting& s) { s.aud_src = 2; });
    guiWidgetHdmiOutVolSetProcess(30);
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(settings().empty());
    EXPECT_EQ(guiOpsLastRequest().mode, static_cast<uint32_t>(GUI_OPS_DISP_MODE_NONE));
    EXPECT_EQ(rec().vol, 85);
}

TEST_F(LinkStsWidgetTest, LinksThatConnectGetTheVolumeOfTheRunningMode)
{
    set([](GuiWidgetSetting& s) {
        s.vol = 30;
        s.night_vol = 12;
    });
    guiWidgetBtStsProcess(4);
    // The volume goes out before the status. The EQ mode is not 5 here, so it is the plain volume
    // of 30 and not the night volume of 12.
    EXPECT_EQ(calls(), (std::vector<Call>{{GUI_WIDGET_CBK_VOL_BT_SET, 30}, {GUI_WIDGET_CBK_BT_STS_SET_PROCESS, 0x0404}}));
    EXPECT_EQ(rec().bt_sts, 4u);
    guiWidgetBtStsProcess(7);
    EXPECT_TRUE(calls().empty());

    set([](GuiWidgetSetting& s) { s.eq_mode = 5; });
    // Starting a pairing first arms its timer, so the check below shows that the connection stops
    // it.
    guiWidgetWirelessAudStartPairProcess();
    calls();
    guiWidgetWirelessAudioStsProcess(4);
    EXPECT_FALSE(armed(GUI_WIDGET_TIMER_WIRELESS_PAIR));
    // EQ mode 5 is now running, so the new link gets the night volume of 12 although vol is still
    // 30.
    EXPECT_EQ(calls(),
              (std::vector<Call>{{GUI_WIDGET_CBK_VOL_WIRELESS_SET, 12}, {GUI_WIDGET_CBK_WIRELESS_AUD_STS_SET, 4}}));
    EXPECT_EQ(rec().wireless_aud_sts, 4u);

    guiManagerAppStateSet(GUI_SYS_STATE_IDLE);
    // In the idle state a new status is dropped whole: nothing is sent, and both the current and
    // the last status keep their values.
    guiWidgetWirelessAudioStsProcess(3);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(rec().wireless_aud_sts, 4u);
    EXPECT_EQ(rec().wireless_last_aud_sts, 0u);

    const uint8_t mac[6] = {1, 2, 3, 4, 5, 6};
    guiWidgetBtMacProcess(mac);
    const GuiWidgetSetting s = rec();
    // Comparing the arrays directly would compare their addresses, so both are copied into vectors
    // to check all six bytes.
    EXPECT_EQ(std::vector<uint8_t>(s.bt_mac, s.bt_mac + 6), std::vector<uint8_t>(mac, mac + 6));
    EXPECT_EQ(calls(), (std::vector<Call>{{GUI_WIDGET_CBK_BT_MAC_SET, 1}}));
}

TEST_F(LinkStsWidgetTest, DecoderFormatsSkipPcmAndOneDisplayRightAfterTheUpmix)
{
    set([](GuiWidgetSetting& s) { s.xupmix_shown = 1; });
    guiOpsLastRequestClear();
    // Format 4 is recorded but not shown, and it does not use up the upmix flag: the next format
    // is still held back by it.
    guiWidgetDecoderAudFmtShowProcess(4);
    EXPECT_EQ(guiOpsLastRequest().mode, static_cast<uint32_t>(GUI_OPS_DISP_MODE_NONE));
    EXPECT_EQ(rec().aud_fmt, 4u);
    // This one display is skipped and the flag cleared, so the same format sent again is shown.
    guiWidgetDecoderAudFmtShowProcess(1);
    EXPECT_EQ(guiOpsLastRequest().mode, static_cast<uint32_t>(GUI_OPS_DISP_MODE_NONE));
    EXPECT_EQ(rec().xupmix_shown, 0);
    guiWidgetDecoderAudFmtShowProcess(1);
    EXPECT_EQ(guiOpsLastRequest().mode, static_cast<uint32_t>(GUI_OPS_DISP_MODE_SCROLL_ONCE));
    EXPECT_EQ(guiOpsLastRequest().text, "DOLBY ATMOS");
    EXPECT_EQ(rec().aud_fmt_shown, 1);

    set([](GuiWidgetSetting& s) { s.aud_src = 5; });
    guiOpsLastRequestClear();
    // Format 2 differs from the one shown before, yet with source 5 it stays off the display.
    guiWidgetDecoderAudFmtShowProcess(2);
    EXPECT_EQ(guiOpsLastRequest().mode, static_cast<uint32_t>(GUI_OPS_DISP_MODE_NONE));
}

TEST_F(LinkStsWidgetTest, ArcShowOnlyOnAChangeAndWhileTheStateShowsIt)
{
    set([](GuiWidgetSetting& s) { s.eArc_sts = 1; });
    guiOpsLastRequestClear();
    // The record already holds 1, so this is no change and nothing is drawn.
    guiWidgetHdmiOutArcShowProcess(1);
    EXPECT_EQ(guiOpsLastRequest().mode, static_cast<uint32_t>(GUI_OPS_DISP_MODE_NONE));
    guiWidgetHdmiOutArcShowProcess(2);
    EXPECT_EQ(guiOpsLastRequest().text, "EARC");
    EXPECT_EQ(rec().eArc_sts, 2u);

    // Another source became current after the wrapper's check: the link's kind is kept, the
    // display and the mute are the current source's.
    guiManagerAppStateSet(GUI_SYS_STATE_SRC_HDMI);
    set([](GuiWidgetSetting& s) { s.mute_sts = 1; });
    guiOpsLastRequestClear();
    // The kind really changes here, from 2 to 1, so the missing display is due to the state and
    // not to an equal value.
    guiWidgetHdmiOutArcShowProcess(1);
    EXPECT_EQ(guiOpsLastRequest().mode, static_cast<uint32_t>(GUI_OPS_DISP_MODE_NONE));
    EXPECT_FALSE(armed(GUI_WIDGET_TIMER_UNMUTE_HDMI));
    EXPECT_EQ(rec().eArc_sts, 1u);
}

}  // namespace
