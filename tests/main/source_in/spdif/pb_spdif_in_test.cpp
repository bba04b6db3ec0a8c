// pb_spdif_in under the real state manager, with the board simulator's HDMI transmitter, recording
// applications in the places of "cec" and "gui_namager", and the test playing the audio-input
// daemon on its queue.
#include "main/acfg/acfg_accessor.h"
#include "main/am/am.h"
#include "tests/support/call_log/wrapper_call_log.h"
#include "main/source_in/spdif/pb_spdif_in.h"
#include "main/source_in/spdif/sileth_link.h"
#include "main/source_in/spdif/spdif_hdmi_mode.h"
#include "main/source_in/spdif/spdif_in_priv.h"
#include "main/state_mngr/state_mngr.h"
#include "tests/main/am/app_harness.h"
#include "tests/main/source_in/spdif/sileth_peer.h"
#include "tests/main/source_in/spdif/spdif_test_support.h"
#include "tests/support/dbg_line.h"
#include "tests/support/sim_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sys/msg.h>

namespace {

using namespace spdiftest;

// Fixture for the tests that run the application. The state manager is driven by console lines,
// the test answers as the daemon through peer_, and results are read back from three places:
// commands on the queue, the logged driver and wrapper calls, and the state manager's own view of
// source and status. Because the application works on threads of its own, most checks wait for a
// result instead of reading it once.
class PbSpdifInTest : public sbtest::SimTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.started());
        registerApps();
    }

    void TearDown() override
    {
        // Runs even when an assertion ended the test early, so the application is exited here
        // before the recording applications are stopped.
        if (started_) {
            EXPECT_EQ(u_amb_sync_exit_app(SPDIF_IN_APP_NAME), 0);
        }
        stopApps();
    }

    void start()
    {
        ASSERT_EQ(u_amb_sync_start_app(SPDIF_IN_APP_NAME), 0);
        // Reached only when the start succeeded, because the assertion above returns from this
        // function on failure.
        started_ = true;
    }

    static apptest::TestApp& cec() { return cecApp(); }
    // These members hide the imported helpers of the same name, so the calls inside have to be
    // qualified with the namespace.
    std::vector<std::string> inputModes() const { return spdiftest::inputModes(sandbox); }
    std::vector<std::string> wrapperCalls() const { return spdiftest::wrapperCalls(sandbox); }
    bool wrapperGets(const std::string& line) const { return spdiftest::wrapperGets(sandbox, line); }

    // Plays `source` through the state manager and the daemon's PLAY_DONE; the PLAY command.
    std::optional<sileth_msg_t> playing(uint32_t source)
    {
        console("app.sm.request_play " + std::to_string(source));
        // Asks for PLAY by name instead of taking the next command: when another source was
        // playing, a STOP for it comes first in the queue.
        std::optional<sileth_msg_t> play = peer_.commandWith(SILETH_CMD_PLAY);
        // The order matters: PLAY_DONE answers a PLAY that has gone out, and only after that
        // answer is the state manager expected to show the source as playing.
        if (play && peer_.reply(GST_PLAY_DONE) && smSees(source, SM_PLAY_STATUS_PLAY)) {
            return play;
        }
        return std::nullopt;
    }

    // Sends a request straight to the application's queue as if it came from the state manager, so
    // a test can give a pause or stop order without asking for another source. It returns void
    // because the ASSERT macros need that.
    static void order(uint32_t body)
    {
        handle_t app = 0;
        ASSERT_EQ(u_am_get_app_handle_from_name(&app, SPDIF_IN_APP_NAME), 0);
        ASSERT_EQ(u_app_send_appmsg(app, E_APP_MSG_TYPE_STATE_MNGR, MSG_FROM_SM, smMsgWord(SM_REQUEST_GRP, body, 0),
                                    nullptr, 0),
                  0);
    }

    SilethPeer peer_;
    // True while the application runs. A test that exits it by itself must clear this, or TearDown
    // would exit it a second time.
    bool started_ = false;
};

// Follows one full change of source. Source 9 is ARC and goes to the daemon as SrcType 1; source 8
// is the optical input and goes as SrcType 0. Only ARC brings system-audio messages to "cec": word
// 0 switches it on and 0x00010000 switches it off.
TEST_F(PbSpdifInTest, ArcPlaysWithSystemAudioThenTheOpticalInputTakesOver)
{
    ASSERT_TRUE(peer_.ready());
    start();

    console("app.sm.request_play 9");
    const std::optional<sileth_msg_t> play = peer_.command();
    ASSERT_TRUE(play);
    EXPECT_EQ(play->cmd, SILETH_CMD_PLAY);
    EXPECT_EQ(play->SrcType, 1);
    EXPECT_EQ(play->DrcMode, 8);
    // The input is selected before PLAY goes out, and system audio was ordered before that.
    EXPECT_EQ(inputModes(), std::vector<std::string>{"0,0,0,1,0"});
    // The wait also guards the index: messages()[0] may be read only once one message has arrived.
    ASSERT_TRUE(cec().waitMessages(1));
    EXPECT_EQ(cec().messages()[0].msgId, E_APP_PRI_ALSA_PB_MSG);
    EXPECT_EQ(wordOf(cec().messages()[0]), 0u);
    EXPECT_EQ(cec().messages()[0].data.size(), sizeof(appmsg_t));

    ASSERT_TRUE(peer_.reply(GST_PLAY_DONE));
    ASSERT_TRUE(smSees(SM_SOURCE_ARC_IN, SM_PLAY_STATUS_PLAY));
    EXPECT_NE(console("app.sm.show_source").find("source:[9] status:[1]"), std::string::npos);
    EXPECT_TRUE(guiGets(0x8004));

    // S/PDIF chosen: STOP to the daemon, then system audio off, then the walk plays the optical input.
    console("app.sm.request_play 8");
    ASSERT_TRUE(cec().waitMessages(2));
    EXPECT_EQ(wordOf(cec().messages()[1]), 0x00010000u);
    // Taken without waiting: the system-audio message has been seen already, so a STOP sent before
    // it must be in the queue by now.
    const std::optional<sileth_msg_t> stop = peer_.commandNow();
    ASSERT_TRUE(stop) << "STOP is sent before the system-audio order";
    EXPECT_EQ(stop->cmd, SILETH_CMD_STOP);
    EXPECT_EQ(stop->SrcType, 1);
    const std::optional<sileth_msg_t> optical = peer_.command();
    ASSERT_TRUE(optical);
    EXPECT_EQ(optical->cmd, SILETH_CMD_PLAY);
    EXPECT_EQ(optical->SrcType, 0);
    EXPECT_EQ(inputModes(), (std::vector<std::string>{"0,0,0,1,0", "4,0,0,1,0"}));
    // Still the on and off messages of ARC. The optical PLAY has already been received here, so an
    // order sent ahead of it, as ARC's was, would have been counted.
    EXPECT_EQ(cec().messages().size(), 2u) << "the optical input has no system audio";
    ASSERT_TRUE(peer_.reply(GST_PLAY_DONE));
    EXPECT_TRUE(smSees(SM_SOURCE_SPDIF_IN, SM_PLAY_STATUS_PLAY));
}

// A stop answer carries no hint here of which source it belongs to. It arrives while the optical
// input is current, and must not be taken as the end of that input; the PLAY_DONE after it still
// has to lead to the playing status.
TEST_F(PbSpdifInTest, TheAnswerToAStopThatTheNextPlayOvertookLeavesTheNewSourcePlaying)
{
    ASSERT_TRUE(peer_.ready());
    start();
    ASSERT_TRUE(playing(SM_SOURCE_ARC_IN));
    console("app.sm.request_play 8");
    ASSERT_TRUE(peer_.commandWith(SILETH_CMD_PLAY));
    // A slow daemon: its answer to ARC's STOP comes only after the optical input's PLAY went out.
    ASSERT_TRUE(peer_.reply(GST_STOP_DONE_BY_REQUEST));
    ASSERT_TRUE(peer_.reply(GST_PLAY_DONE));
    EXPECT_TRUE(smSees(SM_SOURCE_SPDIF_IN, SM_PLAY_STATUS_PLAY));
}

// The same late answer as in the test before, but placed in the gap between the change of source
// and the new PLAY. The hold on the chip keeps that gap open for as long as the test needs it.
TEST_F(PbSpdifInTest, TheAnswerToAStopThatComesBeforeTheNextPlayLeavesTheNewSourcePlaying)
{
    ASSERT_TRUE(peer_.ready());
    start();
    ASSERT_TRUE(playing(SM_SOURCE_ARC_IN));
    // A slow chip holds the optical input's selection: the state manager has moved on to it, and
    // its PLAY waits, when the daemon answers ARC's STOP.
    sim.ctl("hdmitx hold SET_INPUT_MODE");
    console("app.sm.request_play 8");
    ASSERT_TRUE(peer_.commandWith(SILETH_CMD_STOP));
    // Waits until the selection is really blocked in the simulator; answering earlier could hit
    // the time before the state manager moved on.
    ASSERT_TRUE(eventually([&] { return sandbox.read("/sim/hdmitx.log").find("SET_INPUT_MODE held") != std::string::npos; }));
    ASSERT_TRUE(peer_.reply(GST_STOP_DONE_BY_REQUEST));
    // The answer must have left the queue before the hold is released, otherwise the new PLAY
    // could overtake it and this would become the previous case.
    ASSERT_TRUE(peer_.taken());
    sim.ctl("hdmitx release SET_INPUT_MODE");
    ASSERT_TRUE(peer_.commandWith(SILETH_CMD_PLAY));
    ASSERT_TRUE(peer_.reply(GST_PLAY_DONE));
    EXPECT_TRUE(smSees(SM_SOURCE_SPDIF_IN, SM_PLAY_STATUS_PLAY));
}

// Shows which stops a lock report may undo. After the pipeline ended by itself, or after a pause
// order, the lock leads to a new PLAY; after a stop order it leads to nothing.
TEST_F(PbSpdifInTest, SourceSideStopsInformPauseAndALockedInputAsksToPlayAgain)
{
    ASSERT_TRUE(peer_.ready());
    start();
    ASSERT_TRUE(playing(SM_SOURCE_ARC_IN));

    // The daemon's pipeline ended by itself: the state manager sees ARC paused.
    ASSERT_TRUE(peer_.reply(GST_STOP_DONE_BY_SILETH));
    ASSERT_TRUE(smSees(SM_SOURCE_ARC_IN, SM_PLAY_STATUS_PAUSE));
    // Not the plain stop status: the state manager sees a pause, while the application remembers
    // that the source side ended the stream.
    EXPECT_EQ(gSilethPlayStatus.load(), SPDIF_PLAY_STS_SOURCE_STOP);
    // Locked again: a play request, which the state manager answers with play.
    ASSERT_TRUE(peer_.reply(SRC_LOCK));
    const std::optional<sileth_msg_t> again = peer_.commandWith(SILETH_CMD_PLAY);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->SrcType, 1);
    ASSERT_TRUE(peer_.reply(GST_PLAY_DONE));
    ASSERT_TRUE(smSees(SM_SOURCE_ARC_IN, SM_PLAY_STATUS_PLAY));

    // A pause order: STOP, inform pause; the lock report asks again.
    order(SM_BODY_PAUSE);
    ASSERT_TRUE(peer_.commandWith(SILETH_CMD_STOP));
    ASSERT_TRUE(smSees(SM_SOURCE_ARC_IN, SM_PLAY_STATUS_PAUSE));
    ASSERT_TRUE(peer_.reply(SRC_LOCK));
    ASSERT_TRUE(peer_.commandWith(SILETH_CMD_PLAY));

    // After a stop order the same report asks nothing.
    order(SM_BODY_STOP);
    ASSERT_TRUE(peer_.commandWith(SILETH_CMD_STOP));
    // The STOP command alone does not show that the order was finished, so the lock report is held
    // back until the status has changed.
    ASSERT_TRUE(eventually([] { return gSilethPlayStatus.load() == SPDIF_PLAY_STS_STOP; }));
    ASSERT_TRUE(peer_.reply(SRC_LOCK));
    ASSERT_TRUE(peer_.reply(HDMITX_PLUG_IN_CBK));  // a marker: handled after the lock report
    ASSERT_TRUE(wrapperGets("guiWrapperHdmiTxHotplug 1"));
    // Looked at only after the marker's wrapper call is logged. Without the marker, an empty queue
    // could just mean that the lock report had not been read yet.
    EXPECT_FALSE(peer_.commandNow());
}

// Pulling the HDMI input sends the daemon its own plug-out command with SrcType 2, not the general
// STOP. The state manager is told of a pause, and that is what lets the later plug-in bring the
// source back with a new PLAY.
TEST_F(PbSpdifInTest, HdmiInputUnplugStopsThePipelineAndPlugInAsksAgain)
{
    ASSERT_TRUE(peer_.ready());
    start();
    const std::optional<sileth_msg_t> play = playing(SM_SOURCE_HDMI_IN);
    ASSERT_TRUE(play);
    EXPECT_EQ(play->SrcType, 2);
    EXPECT_EQ(inputModes(), std::vector<std::string>{"1,0,1,1,0"});

    ASSERT_TRUE(peer_.reply(HDMIRX0_PLUG_OUT_CBK));
    const std::optional<sileth_msg_t> plugOut = peer_.command();
    ASSERT_TRUE(plugOut);
    EXPECT_EQ(plugOut->cmd, HDMIRX0_PLUG_OUT);
    EXPECT_EQ(plugOut->SrcType, 2);
    EXPECT_TRUE(smSees(SM_SOURCE_HDMI_IN, SM_PLAY_STATUS_PAUSE));
    EXPECT_TRUE(wrapperGets("guiWrapperHdmiRxHotplug 0"));

    ASSERT_TRUE(peer_.reply(HDMIRX0_PLUG_IN_CBK));
    EXPECT_TRUE(wrapperGets("guiWrapperHdmiRxHotplug 1"));
    EXPECT_TRUE(peer_.commandWith(SILETH_CMD_PLAY));
}

// The same unplug report is given twice. With the optical input current it reaches the wrapper and
// nothing else; with ARC current it also sends STOP and informs the state manager of a pause.
TEST_F(PbSpdifInTest, TvLinkUnplugStopsOnlyArc)
{
    ASSERT_TRUE(peer_.ready());
    start();
    ASSERT_TRUE(playing(SM_SOURCE_SPDIF_IN));
    ASSERT_TRUE(peer_.reply(HDMITX_PLUG_OUT_CBK));
    ASSERT_TRUE(wrapperGets("guiWrapperHdmiTxHotplug 0"));
    // The wrapper call has been seen and the optical input is still to be shown as playing below,
    // so no STOP is expected in the queue.
    EXPECT_FALSE(peer_.commandNow());
    EXPECT_TRUE(smSees(SM_SOURCE_SPDIF_IN, SM_PLAY_STATUS_PLAY));

    ASSERT_TRUE(playing(SM_SOURCE_ARC_IN));
    ASSERT_TRUE(peer_.reply(HDMITX_PLUG_OUT_CBK));
    const std::optional<sileth_msg_t> stop = peer_.commandWith(SILETH_CMD_STOP);
    ASSERT_TRUE(stop);
    EXPECT_TRUE(smSees(SM_SOURCE_ARC_IN, SM_PLAY_STATUS_PAUSE));
}

TEST_F(PbSpdifInTest, StreamAndTvReportsReachTheWrappers)
{
    ASSERT_TRUE(peer_.ready());
    start();
    // Builds a reply from a code and a function that sets just the fields this report carries; the
    // others keep the defaults of the message type.
    auto msg = [](int32_t code, auto fill) {
        sileth_msg_t m;
        m.cmd = code;
        fill(m);
        return m;
    };
    // The rows depend on their order, since the decoder format is kept from one report to the
    // next. The DTS row sets the second value to 5 and the fourth to 7, and the next row, codec 0
    // with 2 channels, gives "1 5 3 7 2": only the first and last values change. Codec 4 then
    // resets the second and third to 1 and 0 but keeps gain 7 and 2 channels. A row moved or added
    // in the middle changes the expected text of the rows after it.
    const struct {
        sileth_msg_t reply;
        const char* call;
    } cases[] = {
        // The decoder format: each report sets only its own fields.
        {msg(GST_CODEC_INFO, [](sileth_msg_t& m) { m.codec_type = 3; }), "guiWrapperMusicDecoderFmtSet 3 0 0 0 0"},
        {msg(ATMOS_STREAM_INFO, [](sileth_msg_t& m) { m.atmos_stream_type = 3, m.proc_type = 3; }),
         "guiWrapperMusicDecoderFmtSet 2 3 3 0 0"},
        {msg(GST_CODEC_INFO, [](sileth_msg_t& m) { m.codec_type = 3; }), "guiWrapperMusicDecoderFmtSet 3 3 3 0 0"},
        {msg(DTS_STREAM_INFO, [](sileth_msg_t& m) { m.dts_stream_type = 5, m.dts_comp_gain = 7; }),
         "guiWrapperMusicDecoderFmtSet 3 5 3 7 0"},
        {msg(GST_CODEC_INFO, [](sileth_msg_t& m) { m.codec_type = 0, m.channels = 2; }),
         "guiWrapperMusicDecoderFmtSet 1 5 3 7 2"},
        {msg(GST_CODEC_INFO, [](sileth_msg_t& m) { m.codec_type = 4; }), "guiWrapperMusicDecoderFmtSet 2 1 0 7 2"},
        {msg(GST_CODEC_INFO, [](sileth_msg_t& m) { m.codec_type = 2, m.channels = 6; }),
         "guiWrapperMusicDecoderFmtSet 1 1 0 7 6"},
        {msg(GST_CODEC_INFO, [](sileth_msg_t& m) { m.codec_type = 0xff; }), "guiWrapperMusicDecoderFmtSet 0 1 0 7 6"},
        {msg(GST_ENERGY_INFO, [](sileth_msg_t& m) { m.energy = 9; }), "guiWrapperMusicEnergySet 9"},
        {msg(CEC_STREAM_MUTE_CBK, [](sileth_msg_t& m) { m.sig_flow_mute = 1; }), "guiWrapperMusicStreamMuteCbk 1"},
        {msg(CEC_ROUTING_POWER_CBK, [](sileth_msg_t& m) { m.power_en = 5; }), "guiWrapperHdmiRoutingPowerCbk 1"},
        {msg(CEC_ROUTING_SOURCE_CBK, [](sileth_msg_t& m) { m.SrcType = 200; }), "guiWrapperHdmiRoutingSrcCbk 200"},
        {msg(CEC_ROUTING_ARC_STS_CBK, [](sileth_msg_t& m) { m.eArc_sts = 2; }), "guiWrapperHdmiArcToggleCbk 2"},
        {msg(CEC_ROUTING_VOLUME_CBK, [](sileth_msg_t& m) { m.source_volume = 0x9e; }),
         "guiWrapperHdmiRoutingVolCbk 0x9e"},
        {msg(CEC_ROUTING_MUTE_CBK, [](sileth_msg_t& m) { m.sig_flow_mute = 1; }), "guiWrapperHdmiRoutingMuteCbk 1"},
        // The frame with its own length.
        {msg(CEC_IND_RCV_CB,
             [](sileth_msg_t& m) {
                 m.cec = {0x05, 0x72, 0x01}, m.cec_len = 3;
             }),
         "guiWrapperHdmiCecRcvCbk 3 05 72 01"},
    };
    // Each reply is sent only after the call of the one before was seen, so a failure names the
    // row that caused it.
    for (const auto& c : cases) {
        ASSERT_TRUE(peer_.reply(c.reply));
        ASSERT_TRUE(wrapperGets(c.call)) << c.call;
    }
    // Codes that are not replies change nothing.
    const size_t before = wrapperCalls().size();
    // Numbers between, below and above the known replies. The marker sent after them makes exactly
    // one wrapper call, which is the + 1 in the count below.
    for (int32_t code : {0, 3, 16, 29, 99, -1}) {
        ASSERT_TRUE(peer_.reply(code));
    }
    ASSERT_TRUE(peer_.reply(HDMITX_PLUG_IN_CBK));
    ASSERT_TRUE(wrapperGets("guiWrapperHdmiTxHotplug 1"));
    EXPECT_EQ(wrapperCalls().size(), before + 1);
    EXPECT_FALSE(peer_.commandNow());

    // A new source: its first report does not carry the previous stream's fields.
    ASSERT_TRUE(playing(SM_SOURCE_SPDIF_IN));
    ASSERT_TRUE(peer_.reply(msg(GST_CODEC_INFO, [](sileth_msg_t& m) { m.codec_type = 1; })));
    EXPECT_TRUE(wrapperGets("guiWrapperMusicDecoderFmtSet 2 0 0 0 0"));
}

// With no source current, a play or stop answer has nobody to speak for. Each of the four must be
// logged as dropped, post no inform and leave the play status at stop.
TEST_F(PbSpdifInTest, AnswersThatFindNoSourceOfTheirsCurrentSpeakForNone)
{
    ASSERT_TRUE(peer_.ready());
    start();
    ASSERT_EQ(uSmGetCurrentSource(), SM_SOURCE_NONE);
    testing::internal::CaptureStdout();
    for (int32_t code : {GST_PLAY_DONE, GST_PLAY_NONE, GST_STOP_DONE_BY_SILETH, GST_STOP_DONE_BY_REQUEST}) {
        ASSERT_TRUE(peer_.reply(code));
    }
    ASSERT_TRUE(peer_.reply(HDMITX_PLUG_IN_CBK));  // a marker: handled after the answers
    // Kept in a variable and asserted after the capture has ended, so that a missing marker is
    // reported on the real output and not swallowed by the capture.
    const bool marker = wrapperGets("guiWrapperHdmiTxHotplug 1");
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(marker);
    for (int32_t code : {GST_PLAY_DONE, GST_PLAY_NONE, GST_STOP_DONE_BY_SILETH, GST_STOP_DONE_BY_REQUEST}) {
        EXPECT_NE(out.find("reply " + std::to_string(code) + " arrived with source 0 current, dropped"),
                  std::string::npos)
            << code;
    }
    EXPECT_EQ(out.find("PB_BODY="), std::string::npos) << "no inform was posted";
    EXPECT_EQ(gSilethPlayStatus.load(), SPDIF_PLAY_STS_STOP);
}

// Sends a row of messages that must have no effect on the playing optical input, then one pause
// order that must. The order works as the end mark: if an earlier message had caused a command,
// that command would come out of the queue first.
TEST_F(PbSpdifInTest, OrdersAndReportsThatAreNotForTheCurrentInputChangeNothing)
{
    ASSERT_TRUE(peer_.ready());
    start();
    ASSERT_TRUE(playing(SM_SOURCE_SPDIF_IN));
    handle_t app = 0;
    ASSERT_EQ(u_am_get_app_handle_from_name(&app, SPDIF_IN_APP_NAME), 0);
    appmsg_t power{};
    power.ui4_msg_type = smMsgWord(SM_REQUEST_GRP, SM_BODY_POWER, 0);
    // 14 bytes are the 13 letters of the text and its closing zero.
    std::memcpy(power.aui1_data, "ENTER_SUSPEND", 14);
    ASSERT_EQ(u_app_send_msg(app, E_APP_MSG_TYPE_STATE_MNGR, &power, sizeof power, nullptr, 0), 0);
    // Each word differs from a real order in one respect: a request with a status body, the right
    // body in the forbid or inform group, and a group number of 0xFF.
    for (uint32_t word : {smMsgWord(SM_REQUEST_GRP, SM_BODY_PLAY_STS, 0), smMsgWord(SM_FORBID_GRP, SM_BODY_PLAY, 0),
                          smMsgWord(SM_INFORM_GRP, SM_BODY_STOP, 0), smMsgWord(0xFF, SM_BODY_STOP, 0)}) {
        ASSERT_EQ(u_app_send_appmsg(app, E_APP_MSG_TYPE_STATE_MNGR, MSG_FROM_SM, word, nullptr, 0), 0);
    }
    ASSERT_EQ(u_app_send_appmsg(app, 0x10003, 0, 0, nullptr, 0), 0);
    // The HDMI input plugged in while the optical input plays: only the wrapper hears of it.
    ASSERT_TRUE(peer_.reply(HDMIRX0_PLUG_IN_CBK));
    ASSERT_TRUE(wrapperGets("guiWrapperHdmiRxHotplug 1"));
    // Orders are handled in turn: the first command after them is the pause order's STOP.
    order(SM_BODY_PAUSE);
    // Takes the very next command, whatever it is; asking for STOP by name could pass over a stray
    // command and hide it.
    const std::optional<sileth_msg_t> next = peer_.command();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->cmd, SILETH_CMD_STOP);
    EXPECT_TRUE(smSees(SM_SOURCE_SPDIF_IN, SM_PLAY_STATUS_PAUSE));
}

// The console commands act without the state manager. "ss 1" selects the input again and sends
// PLAY, which is why the same selection is logged twice; "gp 0" sends STOP alone.
TEST_F(PbSpdifInTest, ConsoleSwitchesTheOpticalInputOnAndOff)
{
    ASSERT_TRUE(peer_.ready());
    start();
    ASSERT_TRUE(playing(SM_SOURCE_SPDIF_IN));
    console("app.spdifin.ss 1");
    // Console commands run on the calling thread: the command is queued when the call returns.
    const std::optional<sileth_msg_t> play = peer_.commandNow();
    ASSERT_TRUE(play);
    EXPECT_EQ(play->cmd, SILETH_CMD_PLAY);
    EXPECT_EQ(play->SrcType, 0);
    EXPECT_EQ(inputModes(), (std::vector<std::string>{"4,0,0,1,0", "4,0,0,1,0"}));
    console("app.spdifin.gp 0");
    const std::optional<sileth_msg_t> stop = peer_.commandNow();
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->cmd, SILETH_CMD_STOP);
    EXPECT_EQ(cec().messages().size(), 0u);
    // The arguments are read as decimal and printed in hex, so 10 comes out as 0xa, and the
    // fourth, not given, prints as 0.
    EXPECT_NE(console("app.spdifin.dbg 1 2 10").find("Cmd(0x1  0x2  0xa 0x0)"), std::string::npos);
}

// All four values are handed over each time, but only the byte that belongs to the command may be
// filled in. For the DRC percent row, at is 1, so the bytes must be 0, 22, 0, 0.
TEST_F(PbSpdifInTest, SettingsGoOutWithTheirOneByte)
{
    ASSERT_TRUE(peer_.ready());
    start();
    const uint8_t values[4] = {11, 22, 33, 1};
    const struct {
        uint32_t cmd;
        int at;  // the byte expected set: 64 + at
    } cases[] = {{SILETH_CMD_SET_DTS_DIRECT_MODE, 0},
                 {SILETH_CMD_SET_DRC_PERCENT, 1},
                 {SILETH_CMD_SET_DIALOG_CONTROL, 2},
                 {SILETH_CMD_SET_XUPMIX, 3},
                 {40, -1}};
    // The last row, with at = -1, matches no index: a command without a byte of its own still goes
    // out, with all four bytes zero.
    for (const auto& c : cases) {
        vSpdifInGstSet(c.cmd, values);
        const std::optional<sileth_msg_t> m = peer_.commandNow();
        ASSERT_TRUE(m) << c.cmd;
        EXPECT_EQ(m->cmd, static_cast<int32_t>(c.cmd));
        EXPECT_EQ(m->SrcType, 0);
        EXPECT_EQ(m->DrcMode, 0);
        const uint8_t got[4] = {m->dts_direct_mode, m->drc_percent, m->dialog_control, m->xupmix};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(got[i], i == c.at ? values[i] : 0) << c.cmd << " byte " << i;
        }
    }
}

// Calls the selection directly, so the application is not started. Types 3, 6 and 0xFFFFFFFF have
// no input: they return 0 like a success but must send no request to the driver.
TEST_F(PbSpdifInTest, InputSelectionByTypeAndDriverFailure)
{
    const struct {
        uint32_t type;
        const char* words;  // nullptr: no request
    } cases[] = {{0, "4,0,0,1,0"}, {1, "0,0,0,1,0"}, {2, "1,0,1,1,0"}, {3, nullptr},
                 {4, "3,0,0,1,0"}, {5, "2,0,0,1,0"}, {6, nullptr},     {0xFFFFFFFF, nullptr}};
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        EXPECT_EQ(vSetHdmiModeCtrl(c.type), 0) << c.type;
        if (c.words != nullptr) {
            expected.push_back(c.words);
        }
        // Compares the whole log after each type, so a type without an input must leave the list
        // exactly as it was.
        EXPECT_EQ(inputModes(), expected) << c.type;
    }
    sim.ctl("hdmitx fail SET_INPUT_MODE 1");
    // The simulator is told to fail one request: the first call reports it as 1, and the next one
    // succeeds again.
    EXPECT_EQ(vSetHdmiModeCtrl(1), 1);
    EXPECT_EQ(vSetHdmiModeCtrl(1), 0);
    HdmiInputModeArg arg{};
    EXPECT_EQ(earcIoctl(0xC0044899u, arg.data()), 1) << "a request the driver does not know";
}

// Sends key messages as the user interface would and reads the result from the stored settings.
// Code 103 adds 6 to the volume, 108 takes 6 away and 113 flips the mute.
TEST_F(PbSpdifInTest, KeysChangeTheStoredVolumeAndMute)
{
    start();
    ASSERT_EQ(uAcfgSetMute(0), 0);
    ASSERT_EQ(uAcfgSetVolume(20, 0), 0);
    auto key = [](uint32_t code) {
        handle_t app = 0;
        ASSERT_EQ(u_am_get_app_handle_from_name(&app, SPDIF_IN_APP_NAME), 0);
        appmsg_t msg{};
        msg.ui4_sender_id = MSG_FROM_UI;
        msg.ui4_msg_type = code;
        ASSERT_EQ(u_app_send_msg(app, E_APP_MSG_TYPE_USER_CMD, &msg, sizeof msg, nullptr, 0), 0);
    };
    // Reads both settings together, so each check also shows that a volume key leaves the mute
    // alone and the mute key leaves the volume alone.
    auto stored = [] {
        uint8_t volume = 0;
        uint8_t mute = 0;
        uAcfgGetVolume(&volume);
        uAcfgGetMute(&mute);
        return std::pair<int, int>{volume, mute};
    };
    key(103);
    ASSERT_TRUE(eventually([&] { return stored() == std::pair{26, 0}; }));
    // Two presses before one check: 26 - 6 - 6 = 14, so neither may be lost.
    key(108);
    key(108);
    ASSERT_TRUE(eventually([&] { return stored() == std::pair{14, 0}; }));
    key(113);
    ASSERT_TRUE(eventually([&] { return stored() == std::pair{14, 1}; }));
    key(113);
    ASSERT_TRUE(eventually([&] { return stored() == std::pair{14, 0}; }));
}

TEST_F(PbSpdifInTest, ExitEndsWithoutADaemonEvenWhenTheQueueIsFull)
{
    ASSERT_TRUE(peer_.ready());
    start();
    // Nobody reads the commands: they pile up until the queue is full, and then no send waits for
    // room and the exit finds none for its wake-up.
    while (peer_.fillWithCommand()) {
    }
    // Sends a STOP into the full queue; the call has to return even though nobody will make room.
    console("app.spdifin.gp 0");
    ASSERT_EQ(u_amb_sync_exit_app(SPDIF_IN_APP_NAME), 0);
    started_ = false;

    // Started again with room in the queue: one status thread answers, and exits once more.
    while (peer_.commandNow()) {
    }
    start();
    ASSERT_TRUE(playing(SM_SOURCE_SPDIF_IN));
    ASSERT_EQ(u_amb_sync_exit_app(SPDIF_IN_APP_NAME), 0);
    started_ = false;
    // Called directly, past the application's queue: once the exit is done the handler answers -1
    // and does not touch the message.
    EXPECT_EQ(i4SpdifInProcessMsg(0, E_APP_MSG_TYPE_STATE_MNGR, "x", 1), -1) << "refused after exit";
}

// The sandbox's /usr/bin/sileth is removed before the start, and peer_ is not asked to be ready,
// unlike in the tests that need the daemon. Play requests from the console must then leave the
// driver untouched, and the exit must still succeed.
TEST_F(PbSpdifInTest, WithoutAQueueNothingIsSelectedOrSent)
{
    ASSERT_EQ(std::remove(sandbox.path("/usr/bin/sileth").c_str()), 0);
    start();
    console("app.spdifin.gp 1");
    console("app.spdifin.ss 1");
    EXPECT_TRUE(inputModes().empty());
    ASSERT_EQ(u_amb_sync_exit_app(SPDIF_IN_APP_NAME), 0);
    started_ = false;
}

// Registration fills the record only while the application is not running. The first call, before
// the start, gives the full set of values; the second, after it, must leave a zeroed record
// zeroed, which the empty name shows.
TEST_F(PbSpdifInTest, RegistrationLeavesARunningApplicationsRecordAlone)
{
    amb_register_info_t info{};
    aPlaybackSpdifInRegister(&info);
    EXPECT_STREQ(info.acName, "pb_spdif_in");
    EXPECT_EQ(info.ui4StackSize, 131072u);
    EXPECT_EQ(info.ui1Priority, 130);
    EXPECT_EQ(info.ui2QueueLen, 128);
    EXPECT_EQ(info.ui2MaxPayload, 4096);
    // The handler refuses a message at both ends of its range: here a well-formed type before the
    // application is up, and below a null message of length 0 while it runs.
    EXPECT_EQ(i4SpdifInProcessMsg(0, E_APP_MSG_TYPE_STATE_MNGR, "x", 1), -1) << "refused before init";
    start();
    amb_register_info_t untouched{};
    aPlaybackSpdifInRegister(&untouched);
    EXPECT_EQ(untouched.acName[0], '\0');
    EXPECT_EQ(i4SpdifInProcessMsg(0, E_APP_MSG_TYPE_STATE_MNGR, nullptr, 0), -1);
}

// Needs neither simulator nor application, so it does not use the fixture; it pins the prefix, the
// function name and the line number of the debug output.
TEST(PbSpdifInLog, PrintsItsLineInItsShape)
{
    EXPECT_EQ(apptest::dbgLinePrinted(gSpdifInDbg), "<playback_spdif_in>[fn:42] text");
}

}  // namespace
