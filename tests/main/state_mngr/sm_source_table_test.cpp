// What the state manager does for each source, written out as text and compared with a table kept
// here: its names, sender and stored code, what its request clears and in which order, what its
// senders, informs and walk steps send, and the orders across all sources (priority walk, resume,
// current source, standby). Each fact is observed through the running code (log lines, messages,
// records), so a change to any source's row or to the code reading it shows up as a diff.
#include "main/acfg/acfg_accessor.h"
#include "main/state_mngr/sm_context_priv.h"
#include "tests/main/state_mngr/sm_peers.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using smtest::Peers;
using smtest::PeerMsg;
using smtest::Rec;
using smtest::setUpRecords;

// In the expected text these appear as the third number of a rec part: playing prints 1 and
// paused, PA below, prints 3.
constexpr uint32_t P = SM_PLAY_STATUS_PLAY;
constexpr uint32_t PA = SM_PLAY_STATUS_PAUSE;

// Gives lowercase digits without a prefix or leading zeros, so a permit word of 0x1010005 is
// written 1010005 and a stop word is written 0. A 32-bit value needs at most eight digits and the
// terminator, which the buffer holds with room to spare.
std::string hex(uint32_t v)
{
    char buf[16];
    snprintf(buf, sizeof(buf), "%x", v);
    return buf;
}

// The state manager's log lines without their "<SM>[function,line]:" head, joined with " | ".
std::string smLines(const std::string& out)
{
    // The captured text may hold output from other parts of the process, so it is taken line by
    // line and filtered by its head. A log message with a line break inside would lose its second
    // half here, since the continuation carries no head.
    std::istringstream in(out);
    std::string line;
    std::string joined;
    while (std::getline(in, line)) {
        // With position 0, rfind can match at the start of the line only, so a line that merely
        // mentions <SM> further on is dropped.
        if (line.rfind("<SM>", 0) != 0) {
            continue;
        }
        // Cuts behind the first "]:", which keeps function names and line numbers out of the
        // table, so moving code in the state manager does not change the expected text. For
        // example <SM>[f,12]:stop bt! becomes stop bt!. A later "]:" inside the message stays, and
        // a line without one is kept whole.
        const size_t head = line.find("]:");
        line = head == std::string::npos ? line : line.substr(head + 2);
        if (line == "current mode is not standby." || line == "current mode is not suspend standby.") {
            continue;  // every request says it
        }
        joined += (joined.empty() ? "" : " | ") + line;
    }
    return joined;
}

// Every message the peers got since the last collect: "peer:msgId:word/payload size", by peer.
std::string sent()
{
    // collect returns a map sorted by peer name, so peers appear alphabetically and not in the
    // order of sending; only the messages of one peer keep their arrival order. The uri request
    // among all sources logs stop tts! first, yet its sent part begins with bluetooth. The order
    // across peers is therefore held by the log part of a fact.
    std::string out;
    for (const auto& [peer, msgs] : Peers::get().collect()) {
        for (const PeerMsg& m : msgs) {
            // A dlna permit with id 5 reads playback_dlna:14:1010005/512: message id 14, the word
            // in hex, and 512 bytes behind sender and word. The sender and the payload's content
            // are left out, so a change in those does not show in the table.
            out += (out.empty() ? "" : " ") + peer + ":" + std::to_string(m.msgId) + ":" + hex(m.word) + "/" +
                   std::to_string(m.data.size());
        }
    }
    return out;
}

// Writes exists, waiting, status and paused_by_sm in that order. As exists holds the source
// number, rec 5,0,3,1 is dlna, not waiting, paused, with the paused_by_sm mark set. play_id is not
// part of this text; the tables show it through the word of a sent permit.
std::string record(uint32_t source)
{
    const SmSourceRecord& r = smRec(source);
    return "rec " + std::to_string(r.exists.load()) + "," + std::to_string(r.waiting.load()) + "," +
           std::to_string(r.status.load()) + "," + std::to_string(r.paused_by_sm.load());
}

// GoogleTest allows one stdout capture at a time, so act must not call logged or observe itself.
// Reading the captured text also ends the capture, so later failure messages reach the console
// again.
std::string logged(const std::function<void()>& act)
{
    testing::internal::CaptureStdout();
    act();
    return smLines(testing::internal::GetCapturedStdout());
}

// Runs `act` and says what it logged, sent and left in `source`'s record.
std::string observe(uint32_t source, const std::function<void()>& act)
{
    // Drains what earlier calls left behind, so the sent part holds this action's messages alone.
    Peers::get().collect();
    // The action runs in its own statement before the string is built: sent and record read its
    // effects, and the operands of + have no fixed order of evaluation.
    const std::string lines = logged(act);
    return lines + " => " + sent() + " => " + record(source);
}

// Passing SM_SOURCE_NONE leaves nothing out, because the loop starts at SM_SOURCE_URI, and yields
// all 14 sources as playing. Passing a source yields the 13 others and leaves that one absent, as
// it is before its first request.
std::vector<Rec> everyOtherPlaying(uint32_t except)
{
    std::vector<Rec> recs;
    for (uint32_t s = SM_SOURCE_URI; s < SM_SOURCE_COUNT; ++s) {
        if (s != except) {
            recs.push_back({s, 0, P, 0, 0});
        }
    }
    return recs;
}

// Builds the message a source application would send and hands it straight to the handler on the
// test's own thread, so the record can be read as soon as the call returns. The sender id tells
// the handler which source is meant; the body says only what is asked for.
void requestMsg(uint32_t sender, uint32_t body)
{
    appmsg_t msg{};
    msg.ui4_sender_id = sender;
    msg.ui4_msg_type = smMsgWord(SM_REQUEST_GRP, body, 0);
    smProcessRequestMsg(&msg);
}

// The same direct path for informs, in their own message group. firstData goes into the first
// payload byte: the play and pause informs below pass 0 and the stop informs pass 1.
void informMsg(uint32_t sender, uint32_t body, uint8_t firstData)
{
    appmsg_t msg{};
    msg.ui4_sender_id = sender;
    msg.ui4_msg_type = smMsgWord(SM_INFORM_GRP, body, 0);
    msg.aui1_data[0] = firstData;
    smProcessInformMsg(&msg);
}

// Each test gathers its facts as text in dump_ and compares the whole with one literal at the end,
// so a single run shows every line that differs instead of stopping at the first. GoogleTest
// builds a new fixture object for each test, so dump_ starts empty.
class SmSourceTableTest : public sbtest::SandboxTest {
protected:
    void SetUp() override
    {
        // The first use of Peers::get starts the framework and the recorders; the collect then
        // discards whatever arrived before this test.
        Peers::get().collect();
        // Log lines are part of the facts, so the level has to let all of them through; a lower
        // one would remove text from the table.
        smSetDbgLevel(DBG_LEVEL_ALL);
    }

    // Appends one line to the table, with the source's name first. An empty value still leaves a
    // blank behind the colon, as in uri's inform stop shell line, so the expected text has
    // trailing blanks that an editor must not strip.
    void fact(uint32_t s, const std::string& what, const std::string& value)
    {
        dump_ += smSourceName(s) + std::string(" / ") + what + ": " + value + "\n";
    }

    std::string dump_;
};

// Stores a source through the state manager and reads the code back from the configuration store:
// arc in gives 0, usb 5 and line in 14, while the seven sources from uri to bt hfp share 6. The
// start value 0xFF would print as 255 if the read left it untouched. The last code stays in the
// store afterwards.
uint8_t storedCode(uint32_t source)
{
    smStoreCurrentSource(source);
    uint8_t code = 0xFF;
    EXPECT_EQ(uAcfgGetSource(&code), 0);
    return code;
}

// For each source this writes its fixed data, then sends its play request in three situations and
// its pause and stop requests while it plays. Each situation begins with setUpRecords, so no fact
// depends on the records of the one before. The sender id is what identifies the source to the
// handlers, and having one is not enough to be accepted: tts and prompt, with ids 15 and 16, end
// in invalid play request id!.
TEST_F(SmSourceTableTest, RowsAndRequestsOfEverySource)
{
    for (uint32_t s = SM_SOURCE_URI; s < SM_SOURCE_COUNT; ++s) {
        const uint32_t from = smGetMsgFromSource(s);
        // The row is built outside observe, so the store's own log line is not part of it. The
        // granted requests do show that line, for example eSource=8,aSource=2! for spdif in, and
        // its second number agrees with the code printed here.
        fact(s, "row", std::string(smSourceAppName(s)) + " sender " + std::to_string(from) + " store " +
                           std::to_string(storedCode(s)));
        // With no other source present the request is granted at once: spdif in gets word 1010000
        // and its code is stored. uri and bt come out with status 1 straight away, while the
        // others granted here stay at 0 until a play inform moves them on.
        setUpRecords({});
        fact(s, "request alone", observe(s, [&] { smProcessRequestPlayMsg(static_cast<int32_t>(from)); }));
        // Here the requester has to wait: others are told to stop with word 0, and its own record
        // becomes waiting, as in rec 8,1,0,0, with no permit sent and no code stored. Who is
        // stopped depends on the requester. usb stops bt, airplay2 and the other inputs but leaves
        // uri, dlna, tts and prompt alone; uri stops tts, prompt, bt hfp, bt and dlna.
        setUpRecords(everyOtherPlaying(s));
        fact(s, "request among all", observe(s, [&] { smProcessRequestPlayMsg(static_cast<int32_t>(from)); }));
        // A repeated request splits the sources. The seven inputs, spdif in to line in, log that
        // it is ignored and get no permit, while the GUI manager gets message 35. uri, bt, dlna,
        // airplay2 and bt hfp are handled as if they had asked for the first time, and their
        // status stays at playing.
        setUpRecords({{s, 0, P, 0, 0}});
        fact(s, "request while playing", observe(s, [&] { smProcessRequestPlayMsg(static_cast<int32_t>(from)); }));
        // A pause request is accepted from dlna, airplay2 and the seven inputs: the application
        // gets word 30000 and the status goes from 1 to 3 at once. uri, bt, tts, prompt and bt hfp
        // log an invalid id and keep status 1.
        setUpRecords({{s, 0, P, 0, 0}});
        fact(s, "pause request", observe(s, [&] { requestMsg(from, SM_BODY_PAUSE); }));
        // An accepted stop request sends word 0 but leaves the record as playing, rec 5,0,1,0 for
        // dlna. The record is emptied by the later stop inform, so in between the source still
        // counts as present.
        setUpRecords({{s, 0, P, 0, 0}});
        fact(s, "stop request", observe(s, [&] { requestMsg(from, SM_BODY_STOP); }));
    }
    // dump_ gets a line break in front because the raw string begins with one after its opening
    // parenthesis. In spdif in / pause request nothing was logged, then pb_spdif_in received word
    // 30000, then the record was left paused; an empty part leaves two blanks side by side.
    // Sources that share an application make its name repeat: the hdmi in request among all lists
    // pb_spdif_in twice, once for spdif in and once for arc in.
    EXPECT_EQ("\n" + dump_, R"(
uri / row: playback_uri sender 14 store 6
uri / request alone: Uri request play! | smStoreCurrentSource, eSource=1,aSource=6! => playback_uri:14:1012b67/1008 => rec 1,0,1,0
uri / request among all: Uri request play! | [source switch]another source is exist now! First, stop. | stop tts! | stop prompt! | stop bt hfp! | u_am_get_app_handle_from_name failed! psName: | u_app_send_msg failed! h_app:(nil) | stop bt! | stop dlna! => bluetooth:14:0/512 playback_dlna:14:0/512 playback_prompt:14:0/512 playback_tts:14:0/512 => rec 1,1,0,0
uri / request while playing: Uri request play! | smStoreCurrentSource, eSource=1,aSource=6! => playback_uri:14:1012b67/1008 => rec 1,0,1,0
uri / pause request: [14] is invalid pause request id! =>  => rec 1,0,1,0
uri / stop request: [14] is invalid stop request id! =>  => rec 1,0,1,0
bt / row: bluetooth sender 1 store 6
bt / request alone: Bt request play! | smStoreCurrentSource, eSource=2,aSource=6! => bluetooth:14:1010001/512 => rec 2,0,1,0
bt / request among all: Bt request play! | [source switch]there is a source exist now! First, stop. | stop airplay2! | stop tts! | stop prompt! | stop uri! | stop dlna! | stop spdif in! | stop arc in! | stop hdmi in! | stop line in! | stop usb! => airplay_stub:14:0/512 pb_spdif_in:14:0/512 pb_spdif_in:14:0/512 pb_spdif_in:14:0/512 playback_dlna:14:0/512 playback_line_in:14:0/512 playback_prompt:14:0/512 playback_tts:14:0/512 playback_uri:14:0/512 playback_usb:14:0/512 => rec 2,1,0,0
bt / request while playing: Bt request play! | smStoreCurrentSource, eSource=2,aSource=6! => bluetooth:14:1010001/512 => rec 2,0,1,0
bt / pause request: [1] is invalid pause request id! =>  => rec 2,0,1,0
bt / stop request: [1] is invalid stop request id! =>  => rec 2,0,1,0
tts / row: playback_tts sender 15 store 6
tts / request alone: [15] is invalid play request id! =>  => rec 0,0,0,0
tts / request among all: [15] is invalid play request id! =>  => rec 0,0,0,0
tts / request while playing: [15] is invalid play request id! =>  => rec 3,0,1,0
tts / pause request: [15] is invalid pause request id! =>  => rec 3,0,1,0
tts / stop request: [15] is invalid stop request id! =>  => rec 3,0,1,0
prompt / row: playback_prompt sender 16 store 6
prompt / request alone: [16] is invalid play request id! =>  => rec 0,0,0,0
prompt / request among all: [16] is invalid play request id! =>  => rec 0,0,0,0
prompt / request while playing: [16] is invalid play request id! =>  => rec 4,0,1,0
prompt / pause request: [16] is invalid pause request id! =>  => rec 4,0,1,0
prompt / stop request: [16] is invalid stop request id! =>  => rec 4,0,1,0
dlna / row: playback_dlna sender 25 store 6
dlna / request alone: Dlna request play! | smStoreCurrentSource, eSource=5,aSource=6! => playback_dlna:14:1010000/512 => rec 5,0,0,0
dlna / request among all: Dlna request play! | [source switch]there is a source exist now! First, stop. | stop airplay2! | stop tts! | stop prompt! | stop uri! | stop bt! | stop spdif in! | stop arc in! | stop hdmi in! | stop line in! | stop usb! => airplay_stub:14:0/512 bluetooth:14:0/512 pb_spdif_in:14:0/512 pb_spdif_in:14:0/512 pb_spdif_in:14:0/512 playback_line_in:14:0/512 playback_prompt:14:0/512 playback_tts:14:0/512 playback_uri:14:0/512 playback_usb:14:0/512 => rec 5,1,0,0
dlna / request while playing: Dlna request play! | smStoreCurrentSource, eSource=5,aSource=6! => playback_dlna:14:1010000/512 => rec 5,0,1,0
dlna / pause request:  => playback_dlna:14:30000/512 => rec 5,0,3,0
dlna / stop request: stop dlna! => playback_dlna:14:0/512 => rec 5,0,1,0
airplay2 / row: airplay_stub sender 31 store 6
airplay2 / request alone: Airplay2 request play! | smStoreCurrentSource, eSource=6,aSource=6! => airplay_stub:14:1010000/512 => rec 6,0,0,0
airplay2 / request among all: Airplay2 request play! | [source switch]there is a source exist now! First, stop. | stop tts! | stop prompt! | stop uri! | stop bt! | stop dlna! | stop spdif in! | stop arc in! | stop hdmi in! | stop line in! | stop usb! => bluetooth:14:0/512 pb_spdif_in:14:0/512 pb_spdif_in:14:0/512 pb_spdif_in:14:0/512 playback_dlna:14:0/512 playback_line_in:14:0/512 playback_prompt:14:0/512 playback_tts:14:0/512 playback_uri:14:0/512 playback_usb:14:0/512 => rec 6,1,0,0
airplay2 / request while playing: Airplay2 request play! | smStoreCurrentSource, eSource=6,aSource=6! => airplay_stub:14:1010000/512 => rec 6,0,1,0
airplay2 / pause request:  => airplay_stub:14:30000/512 => rec 6,0,3,0
airplay2 / stop request: stop airplay2! => airplay_stub:14:0/512 => rec 6,0,1,0
bt hfp / row:  sender 24 store 6
bt hfp / request alone: Bt hfp request play! | u_am_get_app_handle_from_name failed! psName: | u_app_send_msg failed! h_app:(nil) | smStoreCurrentSource, eSource=7,aSource=6! =>  => rec 7,0,0,0
bt hfp / request among all: Bt hfp request play! | [source switch]uri/tts/prompt/dlna is exist now! First, stop. | stop airplay2! | stop tts! | stop prompt! | stop uri! | stop dlna! => airplay_stub:14:0/512 playback_dlna:14:0/512 playback_prompt:14:0/512 playback_tts:14:0/512 playback_uri:14:0/512 => rec 7,1,0,0
bt hfp / request while playing: Bt hfp request play! | u_am_get_app_handle_from_name failed! psName: | u_app_send_msg failed! h_app:(nil) | smStoreCurrentSource, eSource=7,aSource=6! =>  => rec 7,0,1,0
bt hfp / pause request: [24] is invalid pause request id! =>  => rec 7,0,1,0
bt hfp / stop request: [24] is invalid stop request id! =>  => rec 7,0,1,0
spdif in / row: pb_spdif_in sender 4 store 2
spdif in / request alone: Spdif in request play! | smStoreCurrentSource, eSource=8,aSource=2! => pb_spdif_in:14:1010000/512 => rec 8,0,0,0
spdif in / request among all: Spdif in request play! | [source switch]there is a source exist now! First, stop. | stop bt! | stop airplay2! | stop arc in! | stop hdmi in! | stop bt ext in! | stop aux in! | stop line in! | stop usb! => airplay_stub:14:0/512 bluetooth:14:0/512 pb_spdif_in:14:0/512 pb_spdif_in:14:0/512 playback_line_in:14:0/512 playback_line_in:14:0/512 playback_line_in:14:0/512 playback_usb:14:0/512 => rec 8,1,0,0
spdif in / request while playing: Spdif in request play! | [source switch]spdif in is playing now, ignore request! => gui_namager:35:0/580 => rec 8,0,1,0
spdif in / pause request:  => pb_spdif_in:14:30000/512 => rec 8,0,3,0
spdif in / stop request: stop spdif in! => pb_spdif_in:14:0/512 => rec 8,0,1,0
arc in / row: pb_spdif_in sender 5 store 0
arc in / request alone: Arc in request play! | smStoreCurrentSource, eSource=9,aSource=0! => pb_spdif_in:14:1010000/512 => rec 9,0,0,0
arc in / request among all: Arc in request play! | [source switch]there is a source exist now! First, stop. | stop bt! | stop airplay2! | stop spdif in! | stop hdmi in! | stop bt ext in! | stop aux in! | stop line in! | stop usb! => airplay_stub:14:0/512 bluetooth:14:0/512 pb_spdif_in:14:0/512 pb_spdif_in:14:0/512 playback_line_in:14:0/512 playback_line_in:14:0/512 playback_line_in:14:0/512 playback_usb:14:0/512 => rec 9,1,0,0
arc in / request while playing: Arc in request play! | [source switch]arc in is playing now, ignore request! => gui_namager:35:0/580 => rec 9,0,1,0
arc in / pause request:  => pb_spdif_in:14:30000/512 => rec 9,0,3,0
arc in / stop request: stop arc in! => pb_spdif_in:14:0/512 => rec 9,0,1,0
hdmi in / row: pb_spdif_in sender 6 store 1
hdmi in / request alone: Hdmi in request play! | smStoreCurrentSource, eSource=10,aSource=1! => pb_spdif_in:14:1010000/512 => rec 10,0,0,0
hdmi in / request among all: Hdmi in request play! | [source switch]there is a source exist now! First, stop. | stop bt! | stop airplay2! | stop spdif in! | stop arc in! | stop bt ext in! | stop aux in! | stop line in! | stop usb! => airplay_stub:14:0/512 bluetooth:14:0/512 pb_spdif_in:14:0/512 pb_spdif_in:14:0/512 playback_line_in:14:0/512 playback_line_in:14:0/512 playback_line_in:14:0/512 playback_usb:14:0/512 => rec 10,1,0,0
hdmi in / request while playing: Hdmi in request play! | [source switch]hdmi in is playing now, ignore request! => gui_namager:35:0/580 => rec 10,0,1,0
hdmi in / pause request:  => pb_spdif_in:14:30000/512 => rec 10,0,3,0
hdmi in / stop request: stop hdmi in! => pb_spdif_in:14:0/512 => rec 10,0,1,0
bt ext in / row: playback_line_in sender 7 store 3
bt ext in / request alone: Bt ext in request play! | smStoreCurrentSource, eSource=11,aSource=3! => playback_line_in:14:1010000/512 => rec 11,0,0,0
bt ext in / request among all: Bt ext in request play! | [source switch]there is a source exist now! First, stop. | stop bt! | stop airplay2! | stop spdif in! | stop arc in! | stop hdmi in! | stop aux in! | stop line in! | stop usb! => airplay_stub:14:0/512 bluetooth:14:0/512 pb_spdif_in:14:0/512 pb_spdif_in:14:0/512 pb_spdif_in:14:0/512 playback_line_in:14:0/512 playback_line_in:14:0/512 playback_usb:14:0/512 => rec 11,1,0,0
bt ext in / request while playing: Bt ext in request play! | [source switch]bt ext in is playing now, ignore request! => gui_namager:35:0/580 => rec 11,0,1,0
bt ext in / pause request:  => playback_line_in:14:30000/512 => rec 11,0,3,0
bt ext in / stop request: stop bt ext in! => playback_line_in:14:0/512 => rec 11,0,1,0
aux in / row: playback_line_in sender 8 store 4
aux in / request alone: Aux in request play! | smStoreCurrentSource, eSource=12,aSource=4! => playback_line_in:14:1010000/512 => rec 12,0,0,0
aux in / request among all: Aux in request play! | [source switch]there is a source exist now! First, stop. | stop bt! | stop airplay2! | stop spdif in! | stop arc in! | stop hdmi in! | stop bt ext in! | stop line in! | stop usb! => airplay_stub:14:0/512 bluetooth:14:0/512 pb_spdif_in:14:0/512 pb_spdif_in:14:0/512 pb_spdif_in:14:0/512 playback_line_in:14:0/512 playback_line_in:14:0/512 playback_usb:14:0/512 => rec 12,1,0,0
aux in / request while playing: Aux in request play! | [source switch]aux in is playing now, ignore request! => gui_namager:35:0/580 => rec 12,0,1,0
aux in / pause request:  => playback_line_in:14:30000/512 => rec 12,0,3,0
aux in / stop request: stop aux in! => playback_line_in:14:0/512 => rec 12,0,1,0
usb / row: playback_usb sender 28 store 5
usb / request alone: Usb request play! | smStoreCurrentSource, eSource=13,aSource=5! => playback_usb:14:1010000/512 => rec 13,0,0,0
usb / request among all: Usb request play! | [source switch]there is a source exist now! First, stop. | stop bt! | stop airplay2! | stop spdif in! | stop arc in! | stop hdmi in! | stop bt ext in! | stop aux in! | stop line in! => airplay_stub:14:0/512 bluetooth:14:0/512 pb_spdif_in:14:0/512 pb_spdif_in:14:0/512 pb_spdif_in:14:0/512 playback_line_in:14:0/512 playback_line_in:14:0/512 playback_line_in:14:0/512 => rec 13,1,0,0
usb / request while playing: Usb request play! | [source switch]usb is playing now, ignore request! => gui_namager:35:0/580 => rec 13,0,1,0
usb / pause request:  => playback_usb:14:30000/512 => rec 13,0,3,0
usb / stop request: stop usb! => playback_usb:14:0/512 => rec 13,0,1,0
line in / row: playback_line_in sender 3 store 14
line in / request alone: Line in request play! | smStoreCurrentSource, eSource=14,aSource=14! => playback_line_in:14:1010000/512 => rec 14,0,0,0
line in / request among all: Line in request play! | [source switch]there is a source exist now! First, stop. | stop bt! | stop airplay2! | stop spdif in! | stop arc in! | stop hdmi in! | stop bt ext in! | stop aux in! | stop usb! => airplay_stub:14:0/512 bluetooth:14:0/512 pb_spdif_in:14:0/512 pb_spdif_in:14:0/512 pb_spdif_in:14:0/512 playback_line_in:14:0/512 playback_line_in:14:0/512 playback_usb:14:0/512 => rec 14,1,0,0
line in / request while playing: Line in request play! | [source switch]line in is playing now, ignore request! => gui_namager:35:0/580 => rec 14,0,1,0
line in / pause request:  => playback_line_in:14:30000/512 => rec 14,0,3,0
line in / stop request: stop line in! => playback_line_in:14:0/512 => rec 14,0,1,0
)");
}

// Calls the sending functions directly, past the request handlers. The records are chosen so that
// a change is visible, with the field in question starting at another value, and the id is 5
// throughout so that it can be found again in the words sent.
TEST_F(SmSourceTableTest, SendersOfEverySource)
{
    for (uint32_t s = SM_SOURCE_URI; s < SM_SOURCE_COUNT; ++s) {
        // waiting and paused_by_sm both start at 1 to show what a permit resets. Each source loses
        // the waiting mark; uri and bt also go to playing and lose the paused mark, rec 1,0,1,0,
        // while the others end like rec 8,0,0,1. The id sits in the low digits of the word:
        // 1010000 with id 5 gives 1010005.
        setUpRecords({{s, 1, 0, 1, 5}});
        fact(s, "permit", observe(s, [&] { smSendPermit(s); }));
        // A forbid leaves the record waiting, a state from which the priority walk can still
        // permit the source. Its word, 2010000, does not carry the id. uri, tts and prompt get no
        // message.
        setUpRecords({{s, 1, 0, 0, 5}});
        fact(s, "forbid", observe(s, [&] { smSendForbid(s); }));
        // The paused mark starts at 1 to show that a plain pause clears it: dlna goes from 0,1,1
        // to 0,3,0. tts, prompt and bt hfp keep their record, and nothing is sent.
        setUpRecords({{s, 0, P, 1, 5}});
        fact(s, "pause", observe(s, [&] { smSendPause(s); }));
        // Suspend sends the same word 30000 as pause, so only the record tells them apart: it sets
        // paused_by_sm, as in rec 5,0,3,1, the state from which the walk resumes dlna in the
        // informs test. It acts on uri, bt, dlna and airplay2; the other ten sources get nothing
        // and keep their record.
        setUpRecords({{s, 0, P, 0, 5}});
        fact(s, "suspend", observe(s, [&] { smSendSuspend(s); }));
        // Word 40000 goes out and the record ends as playing without the paused mark, except for
        // tts, prompt and bt hfp. The status starts at 0 rather than paused, so the fact also
        // shows that smSendResume does not insist on a paused record.
        setUpRecords({{s, 0, 0, 1, 5}});
        fact(s, "resume", observe(s, [&] { smSendResume(s); }));
        // A source that only waits has not been permitted yet, so clearing it sends no message and
        // just zeroes the record. For spdif in, arc in, hdmi in, bt ext in, aux in and usb the
        // priority walk runs as well, seen as priority nothing play!; line in is the one input
        // without it.
        setUpRecords({{s, 1, 0, 0, 5}});
        fact(s, "clear waiting", observe(s, [&] { smClear(s); }));
        // The same call on a playing source sends word 0 and keeps the record, since the
        // application still has to report its stop. smClear chooses by the record's state, which
        // is why both states are tried.
        setUpRecords({{s, 0, P, 0, 5}});
        fact(s, "clear playing", observe(s, [&] { smClear(s); }));
    }
    // The number behind the slash matters most in the permits: 1008 bytes for uri, 564 for tts,
    // 828 for prompt and 512 for the rest, so a changed payload structure alters this table. For
    // bt hfp the middle part is empty even where a send was tried, because the handle lookup
    // fails; its log lines are the only trace of the attempt.
    EXPECT_EQ("\n" + dump_, R"(
uri / permit: smStoreCurrentSource, eSource=1,aSource=6! => playback_uri:14:1010005/1008 => rec 1,0,1,0
uri / forbid:  =>  => rec 1,1,0,0
uri / pause:  => playback_uri:14:30000/512 => rec 1,0,3,0
uri / suspend:  => playback_uri:14:30000/512 => rec 1,0,3,1
uri / resume:  => playback_uri:14:40000/512 => rec 1,0,1,0
uri / clear waiting: stop uri permit! =>  => rec 0,0,0,0
uri / clear playing: stop uri! => playback_uri:14:0/512 => rec 1,0,1,0
bt / permit: smStoreCurrentSource, eSource=2,aSource=6! => bluetooth:14:1010005/512 => rec 2,0,1,0
bt / forbid:  => bluetooth:14:2010000/512 => rec 2,1,0,0
bt / pause:  => bluetooth:14:30000/512 => rec 2,0,3,0
bt / suspend:  => bluetooth:14:30000/512 => rec 2,0,3,1
bt / resume:  => bluetooth:14:40000/512 => rec 2,0,1,0
bt / clear waiting: stop bt permit! =>  => rec 0,0,0,0
bt / clear playing: stop bt! => bluetooth:14:0/512 => rec 2,0,1,0
tts / permit: smStoreCurrentSource, eSource=3,aSource=6! => playback_tts:14:1010005/564 => rec 3,0,0,1
tts / forbid:  =>  => rec 3,1,0,0
tts / pause:  =>  => rec 3,0,1,1
tts / suspend:  =>  => rec 3,0,1,0
tts / resume:  =>  => rec 3,0,0,1
tts / clear waiting: stop tts permit! =>  => rec 0,0,0,0
tts / clear playing: stop tts! => playback_tts:14:0/512 => rec 3,0,1,0
prompt / permit: smStoreCurrentSource, eSource=4,aSource=6! => playback_prompt:14:1010005/828 => rec 4,0,0,1
prompt / forbid:  =>  => rec 4,1,0,0
prompt / pause:  =>  => rec 4,0,1,1
prompt / suspend:  =>  => rec 4,0,1,0
prompt / resume:  =>  => rec 4,0,0,1
prompt / clear waiting: stop prompt permit! =>  => rec 0,0,0,0
prompt / clear playing: stop prompt! => playback_prompt:14:0/512 => rec 4,0,1,0
dlna / permit: smStoreCurrentSource, eSource=5,aSource=6! => playback_dlna:14:1010005/512 => rec 5,0,0,1
dlna / forbid:  => playback_dlna:14:2010000/512 => rec 5,1,0,0
dlna / pause:  => playback_dlna:14:30000/512 => rec 5,0,3,0
dlna / suspend:  => playback_dlna:14:30000/512 => rec 5,0,3,1
dlna / resume:  => playback_dlna:14:40000/512 => rec 5,0,1,0
dlna / clear waiting: stop dlna permit! =>  => rec 0,0,0,0
dlna / clear playing: stop dlna! => playback_dlna:14:0/512 => rec 5,0,1,0
airplay2 / permit: smStoreCurrentSource, eSource=6,aSource=6! => airplay_stub:14:1010005/512 => rec 6,0,0,1
airplay2 / forbid:  => airplay_stub:14:2010000/512 => rec 6,1,0,0
airplay2 / pause:  => airplay_stub:14:30000/512 => rec 6,0,3,0
airplay2 / suspend:  => airplay_stub:14:30000/512 => rec 6,0,3,1
airplay2 / resume:  => airplay_stub:14:40000/512 => rec 6,0,1,0
airplay2 / clear waiting: stop airplay2 permit! =>  => rec 0,0,0,0
airplay2 / clear playing: stop airplay2! => airplay_stub:14:0/512 => rec 6,0,1,0
bt hfp / permit: u_am_get_app_handle_from_name failed! psName: | u_app_send_msg failed! h_app:(nil) | smStoreCurrentSource, eSource=7,aSource=6! =>  => rec 7,0,0,1
bt hfp / forbid: u_am_get_app_handle_from_name failed! psName: | u_app_send_msg failed! h_app:(nil) =>  => rec 7,1,0,0
bt hfp / pause:  =>  => rec 7,0,1,1
bt hfp / suspend:  =>  => rec 7,0,1,0
bt hfp / resume:  =>  => rec 7,0,0,1
bt hfp / clear waiting: stop bt hfp permit! =>  => rec 0,0,0,0
bt hfp / clear playing: stop bt hfp! | u_am_get_app_handle_from_name failed! psName: | u_app_send_msg failed! h_app:(nil) =>  => rec 7,0,1,0
spdif in / permit: smStoreCurrentSource, eSource=8,aSource=2! => pb_spdif_in:14:1010005/512 => rec 8,0,0,1
spdif in / forbid:  => pb_spdif_in:14:2010000/512 => rec 8,1,0,0
spdif in / pause:  => pb_spdif_in:14:30000/512 => rec 8,0,3,0
spdif in / suspend:  =>  => rec 8,0,1,0
spdif in / resume:  => pb_spdif_in:14:40000/512 => rec 8,0,1,0
spdif in / clear waiting: stop spdif in permit! | priority nothing play! =>  => rec 0,0,0,0
spdif in / clear playing: stop spdif in! => pb_spdif_in:14:0/512 => rec 8,0,1,0
arc in / permit: smStoreCurrentSource, eSource=9,aSource=0! => pb_spdif_in:14:1010005/512 => rec 9,0,0,1
arc in / forbid:  => pb_spdif_in:14:2010000/512 => rec 9,1,0,0
arc in / pause:  => pb_spdif_in:14:30000/512 => rec 9,0,3,0
arc in / suspend:  =>  => rec 9,0,1,0
arc in / resume:  => pb_spdif_in:14:40000/512 => rec 9,0,1,0
arc in / clear waiting: stop arc in permit! | priority nothing play! =>  => rec 0,0,0,0
arc in / clear playing: stop arc in! => pb_spdif_in:14:0/512 => rec 9,0,1,0
hdmi in / permit: smStoreCurrentSource, eSource=10,aSource=1! => pb_spdif_in:14:1010005/512 => rec 10,0,0,1
hdmi in / forbid:  => pb_spdif_in:14:2010000/512 => rec 10,1,0,0
hdmi in / pause:  => pb_spdif_in:14:30000/512 => rec 10,0,3,0
hdmi in / suspend:  =>  => rec 10,0,1,0
hdmi in / resume:  => pb_spdif_in:14:40000/512 => rec 10,0,1,0
hdmi in / clear waiting: stop hdmi in permit! | priority nothing play! =>  => rec 0,0,0,0
hdmi in / clear playing: stop hdmi in! => pb_spdif_in:14:0/512 => rec 10,0,1,0
bt ext in / permit: smStoreCurrentSource, eSource=11,aSource=3! => playback_line_in:14:1010005/512 => rec 11,0,0,1
bt ext in / forbid:  => playback_line_in:14:2010000/512 => rec 11,1,0,0
bt ext in / pause:  => playback_line_in:14:30000/512 => rec 11,0,3,0
bt ext in / suspend:  =>  => rec 11,0,1,0
bt ext in / resume:  => playback_line_in:14:40000/512 => rec 11,0,1,0
bt ext in / clear waiting: stop bt ext in permit! | priority nothing play! =>  => rec 0,0,0,0
bt ext in / clear playing: stop bt ext in! => playback_line_in:14:0/512 => rec 11,0,1,0
aux in / permit: smStoreCurrentSource, eSource=12,aSource=4! => playback_line_in:14:1010005/512 => rec 12,0,0,1
aux in / forbid:  => playback_line_in:14:2010000/512 => rec 12,1,0,0
aux in / pause:  => playback_line_in:14:30000/512 => rec 12,0,3,0
aux in / suspend:  =>  => rec 12,0,1,0
aux in / resume:  => playback_line_in:14:40000/512 => rec 12,0,1,0
aux in / clear waiting: stop aux in permit! | priority nothing play! =>  => rec 0,0,0,0
aux in / clear playing: stop aux in! => playback_line_in:14:0/512 => rec 12,0,1,0
usb / permit: smStoreCurrentSource, eSource=13,aSource=5! => playback_usb:14:1010005/512 => rec 13,0,0,1
usb / forbid:  => playback_usb:14:2010000/512 => rec 13,1,0,0
usb / pause:  => playback_usb:14:30000/512 => rec 13,0,3,0
usb / suspend:  =>  => rec 13,0,1,0
usb / resume:  => playback_usb:14:40000/512 => rec 13,0,1,0
usb / clear waiting: stop usb permit! | priority nothing play! =>  => rec 0,0,0,0
usb / clear playing: stop usb! => playback_usb:14:0/512 => rec 13,0,1,0
line in / permit: smStoreCurrentSource, eSource=14,aSource=14! => playback_line_in:14:1010005/512 => rec 14,0,0,1
line in / forbid:  => playback_line_in:14:2010000/512 => rec 14,1,0,0
line in / pause:  => playback_line_in:14:30000/512 => rec 14,0,3,0
line in / suspend:  =>  => rec 14,0,1,0
line in / resume:  => playback_line_in:14:40000/512 => rec 14,0,1,0
line in / clear waiting: stop line in permit! =>  => rec 0,0,0,0
line in / clear playing: stop line in! => playback_line_in:14:0/512 => rec 14,0,1,0
)");
}

// Covers what moves a record after the request: the application's own informs, and the priority
// walk, which decides who plays next. Each walk finds a single source present, so it shows how
// that source is treated and not which one wins; OrdersAcrossAllSources covers the competition.
TEST_F(SmSourceTableTest, InformsAndWalkStepsOfEverySource)
{
    for (uint32_t s = SM_SOURCE_URI; s < SM_SOURCE_COUNT; ++s) {
        const uint32_t from = smGetMsgFromSource(s);
        // An inform for an absent source does not create a record: it stays 0,0,0,0, although the
        // GUI manager still gets message 35. From dlna on, the log says does not exist!; uri and
        // bt log nothing, and tts and prompt store their code all the same.
        setUpRecords({});
        fact(s, "inform play absent", observe(s, [&] { informMsg(from, SM_BODY_PLAY, 0); }));
        // The play report moves the status from 0 to 1, except for tts and prompt, which stay at
        // 0. The log also shows when the code is stored: if the two numbers differ, as in source
        // switch=5, current_source=0!, a store follows; for uri, bt and the inputs they agree and
        // none is logged.
        setUpRecords({{s, 0, 0, 0, 0}});
        fact(s, "inform play", observe(s, [&] { informMsg(from, SM_BODY_PLAY, 0); }));
        // A pause report sets status 3 and sends nothing. tts, prompt and bt hfp are not accepted
        // as its senders and stay at 1.
        setUpRecords({{s, 0, P, 0, 0}});
        fact(s, "inform pause", observe(s, [&] { informMsg(from, SM_BODY_PAUSE, 0); }));
        setUpRecords({{s, 0, P, 0, 0}});
        // The shell log keeps growing during the test, so its length is noted before the inform
        // runs, and only the entries behind that point belong to this source.
        const size_t shellBefore = sandbox.quoridLog().size();
        // The stop report empties the record and then runs the priority walk, whose log ends in
        // priority nothing play! as no other source is present. After tts it reads speech enable
        // instead, and bt hfp also sends message 9 to assistant_stub.
        fact(s, "inform stop", observe(s, [&] { informMsg(from, SM_BODY_STOP, 1); }));
        std::string shell;
        const std::vector<std::string> shellLog = sandbox.quoridLog();
        // spdif in, arc in, hdmi in, bt ext in and aux in each run one script on stop; for the
        // others, usb and line in included, the text stays empty. The semicolon would keep several
        // commands apart.
        for (size_t i = shellBefore; i < shellLog.size(); ++i) {
            shell += shellLog[i] + ";";
        }
        fact(s, "inform stop shell", shell);
        // A walk over a source that already plays sends nothing and changes nothing, but the log
        // differs: bt reads priority bt play!, tts and prompt read prompt or tts playing!, bt hfp
        // reads bt HFP running, return!, and uri, bt ext in and aux in end in priority nothing
        // play!.
        setUpRecords({{s, 0, P, 0, 0}});
        fact(s, "walk playing", observe(s, [] { smProcessPriorityPlay(0); }));
        // The walk permits a waiting source: spdif in gets 1010000, with id 0 in the low digits,
        // and its code is stored. bt takes another path, because setUpRecords has set gFBtRequest
        // to 0: it is sent 10000 and nothing is stored.
        setUpRecords({{s, 1, 0, 0, 0}});
        fact(s, "walk waiting", observe(s, [] { smProcessPriorityPlay(0); }));
        // With the argument 1 only tts, prompt and bt hfp are still permitted. The others keep
        // waiting, rec 1,1,0,0 for uri. The logged text names bt/uri but appears for dlna,
        // airplay2 and the inputs as well.
        setUpRecords({{s, 1, 0, 0, 0}});
        fact(s, "walk waiting speech", observe(s, [] { smProcessPriorityPlay(1); }));
        // This is the state smSendSuspend leaves behind. The walk answers with 40000 and a playing
        // record for nine sources. tts and prompt are taken as still playing, and bt hfp, bt ext
        // in and aux in are passed over, so these five keep status 3 and the mark.
        setUpRecords({{s, 0, PA, 1, 0}});
        fact(s, "walk paused by sm", observe(s, [] { smProcessPriorityPlay(0); }));
    }
    // Each source has nine lines here, in the order of the facts above, so a new source adds a
    // block of nine. bt ext in and aux in are the two inputs whose walk lines differ from the
    // rest: the walk permits them when they wait but names neither when it is playing or paused.
    EXPECT_EQ("\n" + dump_, R"(
uri / inform play absent:  => gui_namager:35:0/580 => rec 0,0,0,0
uri / inform play: [source switch]uri is playing now! | source switch=1, current_source=1! => gui_namager:35:0/580 => rec 1,0,1,0
uri / inform pause: [source switch]uri is pause now! =>  => rec 1,0,3,0
uri / inform stop: stop msg comming, sender id:[14] msg id:[0] | [source switch]uri is stop now! | priority nothing play! =>  => rec 0,0,0,0
uri / inform stop shell: 
uri / walk playing: priority nothing play! =>  => rec 1,0,1,0
uri / walk waiting: smStoreCurrentSource, eSource=1,aSource=6! | priority uri play! => playback_uri:14:1010000/1008 => rec 1,0,1,0
uri / walk waiting speech: speech enable, don't resume or permit bt/uri! =>  => rec 1,1,0,0
uri / walk paused by sm: priority uri play! => playback_uri:14:40000/512 => rec 1,0,1,0
bt / inform play absent:  => gui_namager:35:0/580 => rec 0,0,0,0
bt / inform play: [source switch]bt is playing now! | source switch=2, current_source=2! => gui_namager:35:0/580 => rec 2,0,1,0
bt / inform pause: [source switch]bt is pause now! =>  => rec 2,0,3,0
bt / inform stop: stop msg comming, sender id:[1] msg id:[0] | [source switch]bt is stop now! | priority nothing play! =>  => rec 0,0,0,0
bt / inform stop shell: 
bt / walk playing: priority bt play! =>  => rec 2,0,1,0
bt / walk waiting: gFBtRequest is FALSE, smSendPlayToBt! | priority bt play! => bluetooth:14:10000/512 => rec 2,0,1,0
bt / walk waiting speech: speech enable, don't resume or permit bt/uri! =>  => rec 2,1,0,0
bt / walk paused by sm: priority bt play! => bluetooth:14:40000/512 => rec 2,0,1,0
tts / inform play absent: source switch=3, current_source=0! | smStoreCurrentSource, eSource=3,aSource=6! => gui_namager:35:0/580 => rec 0,0,0,0
tts / inform play: source switch=3, current_source=0! | smStoreCurrentSource, eSource=3,aSource=6! => gui_namager:35:0/580 => rec 3,0,0,0
tts / inform pause: 15 is not valid sender pause id! =>  => rec 3,0,1,0
tts / inform stop: stop msg comming, sender id:[15] msg id:[0] | [source switch]tts is stop now! | speech enable, don't resume or permit bt/uri! =>  => rec 0,0,0,0
tts / inform stop shell: 
tts / walk playing: prompt or tts playing! =>  => rec 3,0,1,0
tts / walk waiting: smStoreCurrentSource, eSource=3,aSource=6! | priority tts play! => playback_tts:14:1010000/564 => rec 3,0,0,0
tts / walk waiting speech: smStoreCurrentSource, eSource=3,aSource=6! | priority tts play! => playback_tts:14:1010000/564 => rec 3,0,0,0
tts / walk paused by sm: prompt or tts playing! =>  => rec 3,0,3,1
prompt / inform play absent: source switch=4, current_source=0! | smStoreCurrentSource, eSource=4,aSource=6! => gui_namager:35:0/580 => rec 0,0,0,0
prompt / inform play: source switch=4, current_source=0! | smStoreCurrentSource, eSource=4,aSource=6! => gui_namager:35:0/580 => rec 4,0,0,0
prompt / inform pause: 16 is not valid sender pause id! =>  => rec 4,0,1,0
prompt / inform stop: stop msg comming, sender id:[16] msg id:[0] | [source switch]prompt is stop now! | priority nothing play! =>  => rec 0,0,0,0
prompt / inform stop shell: 
prompt / walk playing: prompt or tts playing! =>  => rec 4,0,1,0
prompt / walk waiting: smStoreCurrentSource, eSource=4,aSource=6! | priority prompt play! => playback_prompt:14:1010000/828 => rec 4,0,0,0
prompt / walk waiting speech: smStoreCurrentSource, eSource=4,aSource=6! | priority prompt play! => playback_prompt:14:1010000/828 => rec 4,0,0,0
prompt / walk paused by sm: prompt or tts playing! =>  => rec 4,0,3,1
dlna / inform play absent: [source switch]dlna does not exist! => gui_namager:35:0/580 => rec 0,0,0,0
dlna / inform play: [source switch]dlna is playing now! | source switch=5, current_source=0! | smStoreCurrentSource, eSource=5,aSource=6! => gui_namager:35:0/580 => rec 5,0,1,0
dlna / inform pause: [source switch]dlna is pause now! =>  => rec 5,0,3,0
dlna / inform stop: stop msg comming, sender id:[25] msg id:[0] | [source switch]dlna is stop now! | priority nothing play! =>  => rec 0,0,0,0
dlna / inform stop shell: 
dlna / walk playing: priority dlna play! =>  => rec 5,0,1,0
dlna / walk waiting: smStoreCurrentSource, eSource=5,aSource=6! | priority dlna play! => playback_dlna:14:1010000/512 => rec 5,0,0,0
dlna / walk waiting speech: speech enable, don't resume or permit bt/uri! =>  => rec 5,1,0,0
dlna / walk paused by sm: priority dlna play! => playback_dlna:14:40000/512 => rec 5,0,1,0
airplay2 / inform play absent: [source switch]airplay2 does not exist! => gui_namager:35:0/580 => rec 0,0,0,0
airplay2 / inform play: [source switch]airplay2 is playing now! | source switch=6, current_source=0! | smStoreCurrentSource, eSource=6,aSource=6! => gui_namager:35:0/580 => rec 6,0,1,0
airplay2 / inform pause: [source switch]airplay2 is pause now! =>  => rec 6,0,3,0
airplay2 / inform stop: stop msg comming, sender id:[31] msg id:[0] | [source switch]airplay2 is stop now! | priority nothing play! =>  => rec 0,0,0,0
airplay2 / inform stop shell: 
airplay2 / walk playing: priority airplay2 play! =>  => rec 6,0,1,0
airplay2 / walk waiting: smStoreCurrentSource, eSource=6,aSource=6! | priority airplay2 play! => airplay_stub:14:1010000/512 => rec 6,0,0,0
airplay2 / walk waiting speech: speech enable, don't resume or permit bt/uri! =>  => rec 6,1,0,0
airplay2 / walk paused by sm: priority airplay2 play! => airplay_stub:14:40000/512 => rec 6,0,1,0
bt hfp / inform play absent: [source switch]bt hfp does not exist! => gui_namager:35:0/580 => rec 0,0,0,0
bt hfp / inform play: [source switch]bt hfp is playing now! | source switch=7, current_source=0! | smStoreCurrentSource, eSource=7,aSource=6! => gui_namager:35:0/580 => rec 7,0,1,0
bt hfp / inform pause: 24 is not valid sender pause id! =>  => rec 7,0,1,0
bt hfp / inform stop: stop msg comming, sender id:[24] msg id:[0] | [source switch]bt hfp is stop now! | priority nothing play! => assistant_stub:9:2d/562 => rec 0,0,0,0
bt hfp / inform stop shell: 
bt hfp / walk playing: bt HFP running, return! =>  => rec 7,0,1,0
bt hfp / walk waiting: u_am_get_app_handle_from_name failed! psName: | u_app_send_msg failed! h_app:(nil) | smStoreCurrentSource, eSource=7,aSource=6! | priority bt hfp play! =>  => rec 7,0,0,0
bt hfp / walk waiting speech: u_am_get_app_handle_from_name failed! psName: | u_app_send_msg failed! h_app:(nil) | smStoreCurrentSource, eSource=7,aSource=6! | priority bt hfp play! =>  => rec 7,0,0,0
bt hfp / walk paused by sm: priority nothing play! =>  => rec 7,0,3,1
spdif in / inform play absent: [source switch]spdif in does not exist! => gui_namager:35:0/580 => rec 0,0,0,0
spdif in / inform play: [source switch]spdif in is playing now! | source switch=8, current_source=8! => gui_namager:35:0/580 => rec 8,0,1,0
spdif in / inform pause: [source switch]spdif in is pause now! =>  => rec 8,0,3,0
spdif in / inform stop: stop msg comming, sender id:[4] msg id:[0] | [source switch]spdif in is stop now! | priority nothing play! =>  => rec 0,0,0,0
spdif in / inform stop shell: sh /usr/bin/cpu_performance_mode.sh stop;
spdif in / walk playing: priority spdif in play! =>  => rec 8,0,1,0
spdif in / walk waiting: smStoreCurrentSource, eSource=8,aSource=2! | priority spdif in play! => pb_spdif_in:14:1010000/512 => rec 8,0,0,0
spdif in / walk waiting speech: speech enable, don't resume or permit bt/uri! =>  => rec 8,1,0,0
spdif in / walk paused by sm: priority spdif in play! => pb_spdif_in:14:40000/512 => rec 8,0,1,0
arc in / inform play absent: [source switch]arc in does not exist! => gui_namager:35:0/580 => rec 0,0,0,0
arc in / inform play: [source switch]arc in is playing now! | source switch=9, current_source=9! => gui_namager:35:0/580 => rec 9,0,1,0
arc in / inform pause: [source switch]arc in is pause now! =>  => rec 9,0,3,0
arc in / inform stop: stop msg comming, sender id:[5] msg id:[0] | [source switch]arc in is stop now! | priority nothing play! =>  => rec 0,0,0,0
arc in / inform stop shell: sh /usr/bin/cpu_performance_mode.sh stop;
arc in / walk playing: priority arc in play! =>  => rec 9,0,1,0
arc in / walk waiting: smStoreCurrentSource, eSource=9,aSource=0! | priority arc in play! => pb_spdif_in:14:1010000/512 => rec 9,0,0,0
arc in / walk waiting speech: speech enable, don't resume or permit bt/uri! =>  => rec 9,1,0,0
arc in / walk paused by sm: priority arc in play! => pb_spdif_in:14:40000/512 => rec 9,0,1,0
hdmi in / inform play absent: [source switch]hdmi in does not exist! => gui_namager:35:0/580 => rec 0,0,0,0
hdmi in / inform play: [source switch]hdmi in is playing now! | source switch=10, current_source=10! => gui_namager:35:0/580 => rec 10,0,1,0
hdmi in / inform pause: [source switch]hdmi in is pause now! =>  => rec 10,0,3,0
hdmi in / inform stop: stop msg comming, sender id:[6] msg id:[0] | [source switch]hdmi in is stop now! | priority nothing play! =>  => rec 0,0,0,0
hdmi in / inform stop shell: sh /usr/bin/cpu_performance_mode.sh stop;
hdmi in / walk playing: priority hdmi in play! =>  => rec 10,0,1,0
hdmi in / walk waiting: smStoreCurrentSource, eSource=10,aSource=1! | priority hdmi in play! => pb_spdif_in:14:1010000/512 => rec 10,0,0,0
hdmi in / walk waiting speech: speech enable, don't resume or permit bt/uri! =>  => rec 10,1,0,0
hdmi in / walk paused by sm: priority hdmi in play! => pb_spdif_in:14:40000/512 => rec 10,0,1,0
bt ext in / inform play absent: [source switch]bt ext in does not exist! => gui_namager:35:0/580 => rec 0,0,0,0
bt ext in / inform play: [source switch]bt ext in is playing now! | source switch=11, current_source=11! => gui_namager:35:0/580 => rec 11,0,1,0
bt ext in / inform pause: [source switch]bt ext in is pause now! =>  => rec 11,0,3,0
bt ext in / inform stop: stop msg comming, sender id:[7] msg id:[0] | [source switch]bt ext in is stop now! | priority nothing play! =>  => rec 0,0,0,0
bt ext in / inform stop shell: sh /usr/bin/cpu_performance_mode.sh stop;
bt ext in / walk playing: priority nothing play! =>  => rec 11,0,1,0
bt ext in / walk waiting: smStoreCurrentSource, eSource=11,aSource=3! | priority bt ext in play! => playback_line_in:14:1010000/512 => rec 11,0,0,0
bt ext in / walk waiting speech: speech enable, don't resume or permit bt/uri! =>  => rec 11,1,0,0
bt ext in / walk paused by sm: priority nothing play! =>  => rec 11,0,3,1
aux in / inform play absent: [source switch]aux in does not exist! => gui_namager:35:0/580 => rec 0,0,0,0
aux in / inform play: [source switch]aux in is playing now! | source switch=12, current_source=12! => gui_namager:35:0/580 => rec 12,0,1,0
aux in / inform pause: [source switch]aux in is pause now! =>  => rec 12,0,3,0
aux in / inform stop: stop msg comming, sender id:[8] msg id:[0] | [source switch]aux in is stop now! | priority nothing play! =>  => rec 0,0,0,0
aux in / inform stop shell: sh /usr/bin/cpu_performance_mode.sh stop;
aux in / walk playing: priority nothing play! =>  => rec 12,0,1,0
aux in / walk waiting: smStoreCurrentSource, eSource=12,aSource=4! | priority aux in play! => playback_line_in:14:1010000/512 => rec 12,0,0,0
aux in / walk waiting speech: speech enable, don't resume or permit bt/uri! =>  => rec 12,1,0,0
aux in / walk paused by sm: priority nothing play! =>  => rec 12,0,3,1
usb / inform play absent: [source switch]usb does not exist! => gui_namager:35:0/580 => rec 0,0,0,0
usb / inform play: [source switch]usb is playing now! | source switch=13, current_source=13! => gui_namager:35:0/580 => rec 13,0,1,0
usb / inform pause: [source switch]usb is pause now! =>  => rec 13,0,3,0
usb / inform stop: stop msg comming, sender id:[28] msg id:[0] | [source switch]usb is stop now! | priority nothing play! =>  => rec 0,0,0,0
usb / inform stop shell: 
usb / walk playing: priority usb play! =>  => rec 13,0,1,0
usb / walk waiting: smStoreCurrentSource, eSource=13,aSource=5! | priority usb play! => playback_usb:14:1010000/512 => rec 13,0,0,0
usb / walk waiting speech: speech enable, don't resume or permit bt/uri! =>  => rec 13,1,0,0
usb / walk paused by sm: priority usb play! => playback_usb:14:40000/512 => rec 13,0,1,0
line in / inform play absent: [source switch]line in does not exist! => gui_namager:35:0/580 => rec 0,0,0,0
line in / inform play: [source switch]line in is playing now! | source switch=14, current_source=14! => gui_namager:35:0/580 => rec 14,0,1,0
line in / inform pause: [source switch]line in is pause now! =>  => rec 14,0,3,0
line in / inform stop: stop msg comming, sender id:[3] msg id:[0] | [source switch]line in is stop now! | priority nothing play! =>  => rec 0,0,0,0
line in / inform stop shell: 
line in / walk playing: priority line in play! =>  => rec 14,0,1,0
line in / walk waiting: smStoreCurrentSource, eSource=14,aSource=14! | priority line in play! => playback_line_in:14:1010000/512 => rec 14,0,0,0
line in / walk waiting speech: speech enable, don't resume or permit bt/uri! =>  => rec 14,1,0,0
line in / walk paused by sm: priority line in play! => playback_line_in:14:40000/512 => rec 14,0,1,0
)");
}

// Asks the queries and runs the device-wide commands with one source present, then tries the UI
// bodies that request a source, clear one or step through the switch ring. Those last groups are
// filed under SM_SOURCE_NONE, whose record stays 0,0,0,0, so their effect has to be read from the
// log and the messages.
TEST_F(SmSourceTableTest, QueriesAndKeysOfEverySource)
{
    for (uint32_t s = SM_SOURCE_URI; s < SM_SOURCE_COUNT; ++s) {
        setUpRecords({{s, 0, P, 0, 0}});
        // Set after the reset, so each source is asked from the same ring position. In the text,
        // ring 0 means not in the switch ring; its members are spdif in 1, hdmi in 2, arc in 3, bt
        // ext in 4, aux in 5, usb 6 and line in 7, which is not the order of the source numbers.
        smVars().ui4SwitchPos = 0;
        // The queries do not cover the same sources. bt ext in is reported as current 11 yet has
        // status 0 and playing 0, as has aux in with 12, while tts gives playing 1 with current 0.
        fact(s, "queries playing",
             "current " + std::to_string(uSmGetCurrentSource()) + " status " +
                 std::to_string(uSmGetCurrentPlaybackStatus()) + " playing " +
                 std::to_string(uSmIsCurrentSourcePlaying()) + " ring " + std::to_string(smWhichSwitchSourceIsPlaying()));
        // uri counts as current even while it only waits; the other 13 give 0.
        setUpRecords({{s, 1, 0, 0, 0}});
        fact(s, "queries waiting", "current " + std::to_string(uSmGetCurrentSource()));
        // There are three outcomes: uri, bt, dlna, airplay2 and usb get 30000 and go to status 3;
        // tts and prompt get a stop, word 0, and keep their record for now; bt hfp and the other
        // six inputs are left playing, the inputs with a log line that says so.
        setUpRecords({{s, 0, P, 0, 0}});
        fact(s, "pause all", observe(s, [] { smProcessPauseMsg(); }));
        // For most sources this key ends in the pause above, and the log shows both entries. bt
        // hfp is refused before that, and for bt ext in and aux in, the two that answer playing 0
        // in the queries, nothing follows the key's own line.
        setUpRecords({{s, 0, P, 0, 0}});
        fact(s, "play/pause key", observe(s, [] { smProcessLongVolumedownMsg(); }));
        // paused_by_sm is 0 here, and resume does not need it: 40000 goes out and the status
        // returns to 1. tts and prompt are sent a stop instead and keep status 3, and bt hfp is
        // left alone.
        setUpRecords({{s, 0, PA, 0, 0}});
        fact(s, "resume all", observe(s, [] { smProcessResumeMsg(); }));
    }
    // The bodies that request a source lie in two runs, 45 to 50 and 69 to 73, and the continue
    // skips what is between them. The loop relies on the numeric order of the enumerators, so a
    // body inserted into a run adds a line to the table.
    for (uint32_t body = SM_BODY_UI_SRC_ARC_IN; body <= SM_BODY_UI_PLAY_ARC_IN; ++body) {
        if (body > SM_BODY_UI_SRC_BT_EXT_IN && body < SM_BODY_UI_PLAY_LINE_IN) {
            continue;
        }
        setUpRecords({});
        appmsg_t key{};
        key.ui4_sender_id = MSG_FROM_UI;
        // A key carries its bare body number as the whole word, where requests and informs combine
        // it with a group through smMsgWord. Different keys can ask for the same source: 45 and 73
        // both request arc in, the first with an extra Manual Source line.
        key.ui4_msg_type = body;
        fact(SM_SOURCE_NONE, "key " + std::to_string(body), observe(SM_SOURCE_NONE, [&] { smProcessKeyMsg(&key, 0); }));
    }
    // Only the bodies that clear something are listed.
    std::string clears;
    for (uint32_t body = SM_BODY_UI_EXIT_SUSPEND; body <= SM_BODY_CEC_EXIT_SUSPEND; ++body) {
        setUpRecords(everyOtherPlaying(SM_SOURCE_NONE));
        const std::string got = observe(SM_SOURCE_NONE, [&] { smProcessSourceInClear(body); });
        // A body without effect gives exactly this text and is left out, which leaves 45 to 50.
        // Each of those stops one source and sends nothing to the rest, as 49 does for usb. The
        // whole text is compared, so one more log line in smProcessSourceInClear would list every
        // body.
        if (got != "cur_src = " + std::to_string(body) + " =>  => rec 0,0,0,0") {
            clears += "\n    " + std::to_string(body) + ": " + got;
        }
    }
    fact(SM_SOURCE_NONE, "source clear keys", clears);
    for (uint32_t pos = 0; pos <= 8; ++pos) {
        setUpRecords({});
        // With nothing playing, the switch goes by this position, set after setUpRecords so that
        // the reset cannot undo it. 0 leads to spdif in, 1 to hdmi in, and so on to 6 for line in,
        // each one less than the ring number in the queries. 7 starts again at spdif in, and 8
        // logs something wrong and sends nothing.
        smVars().ui4SwitchPos = pos;
        fact(SM_SOURCE_NONE, "switch from " + std::to_string(pos),
             observe(SM_SOURCE_NONE, [] { smProcessSourceSwitchMsg(); }));
    }
    // Five lines for each source are followed by eleven keys, the clear bodies and nine switch
    // positions. Each clear entry brings its own line break and indent, so the source clear keys:
    // line itself ends in a blank.
    EXPECT_EQ("\n" + dump_, R"(
uri / queries playing: current 1 status 1 playing 1 ring 0
uri / queries waiting: current 1
uri / pause all: sm process pause msg! => playback_uri:14:30000/512 => rec 1,0,3,0
uri / play/pause key: sm process long volumedown msg! | sm process pause msg! => playback_uri:14:30000/512 => rec 1,0,3,0
uri / resume all:  => playback_uri:14:40000/512 => rec 1,0,1,0
bt / queries playing: current 2 status 1 playing 1 ring 0
bt / queries waiting: current 0
bt / pause all: sm process pause msg! => bluetooth:14:30000/512 => rec 2,0,3,0
bt / play/pause key: sm process long volumedown msg! | sm process pause msg! => bluetooth:14:30000/512 => rec 2,0,3,0
bt / resume all:  => bluetooth:14:40000/512 => rec 2,0,1,0
tts / queries playing: current 0 status 0 playing 1 ring 0
tts / queries waiting: current 0
tts / pause all: sm process pause msg! | stop tts! => playback_tts:14:0/512 => rec 3,0,1,0
tts / play/pause key: sm process long volumedown msg! | sm process pause msg! | stop tts! => playback_tts:14:0/512 => rec 3,0,1,0
tts / resume all: stop tts! => playback_tts:14:0/512 => rec 3,0,3,0
prompt / queries playing: current 0 status 0 playing 1 ring 0
prompt / queries waiting: current 0
prompt / pause all: sm process pause msg! | stop prompt! => playback_prompt:14:0/512 => rec 4,0,1,0
prompt / play/pause key: sm process long volumedown msg! | sm process pause msg! | stop prompt! => playback_prompt:14:0/512 => rec 4,0,1,0
prompt / resume all: stop prompt! => playback_prompt:14:0/512 => rec 4,0,3,0
dlna / queries playing: current 0 status 0 playing 1 ring 0
dlna / queries waiting: current 0
dlna / pause all: sm process pause msg! => playback_dlna:14:30000/512 => rec 5,0,3,0
dlna / play/pause key: sm process long volumedown msg! | sm process pause msg! => playback_dlna:14:30000/512 => rec 5,0,3,0
dlna / resume all:  => playback_dlna:14:40000/512 => rec 5,0,1,0
airplay2 / queries playing: current 0 status 0 playing 1 ring 0
airplay2 / queries waiting: current 0
airplay2 / pause all: sm process pause msg! => airplay_stub:14:30000/512 => rec 6,0,3,0
airplay2 / play/pause key: sm process long volumedown msg! | sm process pause msg! => airplay_stub:14:30000/512 => rec 6,0,3,0
airplay2 / resume all:  => airplay_stub:14:40000/512 => rec 6,0,1,0
bt hfp / queries playing: current 0 status 0 playing 1 ring 0
bt hfp / queries waiting: current 0
bt hfp / pause all: sm process pause msg! =>  => rec 7,0,1,0
bt hfp / play/pause key: sm process long volumedown msg! | BT HFP running, long volumedown key down command is invalid! =>  => rec 7,0,1,0
bt hfp / resume all:  =>  => rec 7,0,3,0
spdif in / queries playing: current 8 status 1 playing 1 ring 1
spdif in / queries waiting: current 0
spdif in / pause all: sm process pause msg! | current source is spdif-in/arc-in/hdmi-in/line-in, ignore pause operation! =>  => rec 8,0,1,0
spdif in / play/pause key: sm process long volumedown msg! | sm process pause msg! | current source is spdif-in/arc-in/hdmi-in/line-in, ignore pause operation! =>  => rec 8,0,1,0
spdif in / resume all:  => pb_spdif_in:14:40000/512 => rec 8,0,1,0
arc in / queries playing: current 9 status 1 playing 1 ring 3
arc in / queries waiting: current 0
arc in / pause all: sm process pause msg! | current source is spdif-in/arc-in/hdmi-in/line-in, ignore pause operation! =>  => rec 9,0,1,0
arc in / play/pause key: sm process long volumedown msg! | sm process pause msg! | current source is spdif-in/arc-in/hdmi-in/line-in, ignore pause operation! =>  => rec 9,0,1,0
arc in / resume all:  => pb_spdif_in:14:40000/512 => rec 9,0,1,0
hdmi in / queries playing: current 10 status 1 playing 1 ring 2
hdmi in / queries waiting: current 0
hdmi in / pause all: sm process pause msg! | current source is spdif-in/arc-in/hdmi-in/line-in, ignore pause operation! =>  => rec 10,0,1,0
hdmi in / play/pause key: sm process long volumedown msg! | sm process pause msg! | current source is spdif-in/arc-in/hdmi-in/line-in, ignore pause operation! =>  => rec 10,0,1,0
hdmi in / resume all:  => pb_spdif_in:14:40000/512 => rec 10,0,1,0
bt ext in / queries playing: current 11 status 0 playing 0 ring 4
bt ext in / queries waiting: current 0
bt ext in / pause all: sm process pause msg! | current source is spdif-in/arc-in/hdmi-in/line-in, ignore pause operation! =>  => rec 11,0,1,0
bt ext in / play/pause key: sm process long volumedown msg! =>  => rec 11,0,1,0
bt ext in / resume all:  => playback_line_in:14:40000/512 => rec 11,0,1,0
aux in / queries playing: current 12 status 0 playing 0 ring 5
aux in / queries waiting: current 0
aux in / pause all: sm process pause msg! | current source is spdif-in/arc-in/hdmi-in/line-in, ignore pause operation! =>  => rec 12,0,1,0
aux in / play/pause key: sm process long volumedown msg! =>  => rec 12,0,1,0
aux in / resume all:  => playback_line_in:14:40000/512 => rec 12,0,1,0
usb / queries playing: current 13 status 1 playing 1 ring 6
usb / queries waiting: current 0
usb / pause all: sm process pause msg! => playback_usb:14:30000/512 => rec 13,0,3,0
usb / play/pause key: sm process long volumedown msg! | sm process pause msg! => playback_usb:14:30000/512 => rec 13,0,3,0
usb / resume all:  => playback_usb:14:40000/512 => rec 13,0,1,0
line in / queries playing: current 14 status 1 playing 1 ring 7
line in / queries waiting: current 0
line in / pause all: sm process pause msg! | current source is spdif-in/arc-in/hdmi-in/line-in, ignore pause operation! =>  => rec 14,0,1,0
line in / play/pause key: sm process long volumedown msg! | sm process pause msg! | current source is spdif-in/arc-in/hdmi-in/line-in, ignore pause operation! =>  => rec 14,0,1,0
line in / resume all:  => playback_line_in:14:40000/512 => rec 14,0,1,0
none / key 45: pt_msg->ui4_msg_type = 45 | Manual Source ARC In mode! | Arc in request play! | smStoreCurrentSource, eSource=9,aSource=0! => pb_spdif_in:14:1010000/512 => rec 0,0,0,0
none / key 46: pt_msg->ui4_msg_type = 46 | Manual Source HDMI In mode! | Hdmi in request play! | smStoreCurrentSource, eSource=10,aSource=1! => pb_spdif_in:14:1010000/512 => rec 0,0,0,0
none / key 47: pt_msg->ui4_msg_type = 47 | Manual Source SPDIF In mode! | Spdif in request play! | smStoreCurrentSource, eSource=8,aSource=2! => pb_spdif_in:14:1010000/512 => rec 0,0,0,0
none / key 48: pt_msg->ui4_msg_type = 48 | Manual Source AUX In mode! | Aux in request play! | smStoreCurrentSource, eSource=12,aSource=4! => playback_line_in:14:1010000/512 => rec 0,0,0,0
none / key 49: pt_msg->ui4_msg_type = 49 | Manual Source USB In mode! | Usb request play! | smStoreCurrentSource, eSource=13,aSource=5! => playback_usb:14:1010000/512 => rec 0,0,0,0
none / key 50: pt_msg->ui4_msg_type = 50 | Manual Source BT In mode! | Bt ext in request play! | smStoreCurrentSource, eSource=11,aSource=3! => playback_line_in:14:1010000/512 => rec 0,0,0,0
none / key 69: pt_msg->ui4_msg_type = 69 | Line in request play! | smStoreCurrentSource, eSource=14,aSource=14! => playback_line_in:14:1010000/512 => rec 0,0,0,0
none / key 70: pt_msg->ui4_msg_type = 70 | Usb request play! | smStoreCurrentSource, eSource=13,aSource=5! => playback_usb:14:1010000/512 => rec 0,0,0,0
none / key 71: pt_msg->ui4_msg_type = 71 | Spdif in request play! | smStoreCurrentSource, eSource=8,aSource=2! => pb_spdif_in:14:1010000/512 => rec 0,0,0,0
none / key 72: pt_msg->ui4_msg_type = 72 | Hdmi in request play! | smStoreCurrentSource, eSource=10,aSource=1! => pb_spdif_in:14:1010000/512 => rec 0,0,0,0
none / key 73: pt_msg->ui4_msg_type = 73 | Arc in request play! | smStoreCurrentSource, eSource=9,aSource=0! => pb_spdif_in:14:1010000/512 => rec 0,0,0,0
none / source clear keys: 
    45: cur_src = 45 | stop arc in! => pb_spdif_in:14:0/512 => rec 0,0,0,0
    46: cur_src = 46 | stop hdmi in! => pb_spdif_in:14:0/512 => rec 0,0,0,0
    47: cur_src = 47 | stop spdif in! => pb_spdif_in:14:0/512 => rec 0,0,0,0
    48: cur_src = 48 | stop aux in! => playback_line_in:14:0/512 => rec 0,0,0,0
    49: cur_src = 49 | stop usb! => playback_usb:14:0/512 => rec 0,0,0,0
    50: cur_src = 50 | stop bt ext in! => playback_line_in:14:0/512 => rec 0,0,0,0
none / switch from 0: there is no switch source playing! turn to recorded source 0! | Spdif in request play! | smStoreCurrentSource, eSource=8,aSource=2! => pb_spdif_in:14:1010000/512 => rec 0,0,0,0
none / switch from 1: there is no switch source playing! turn to recorded source 1! | Hdmi in request play! | smStoreCurrentSource, eSource=10,aSource=1! => pb_spdif_in:14:1010000/512 => rec 0,0,0,0
none / switch from 2: there is no switch source playing! turn to recorded source 2! | Arc in request play! | smStoreCurrentSource, eSource=9,aSource=0! => pb_spdif_in:14:1010000/512 => rec 0,0,0,0
none / switch from 3: there is no switch source playing! turn to recorded source 3! | Bt ext in request play! | smStoreCurrentSource, eSource=11,aSource=3! => playback_line_in:14:1010000/512 => rec 0,0,0,0
none / switch from 4: there is no switch source playing! turn to recorded source 4! | Aux in request play! | smStoreCurrentSource, eSource=12,aSource=4! => playback_line_in:14:1010000/512 => rec 0,0,0,0
none / switch from 5: there is no switch source playing! turn to recorded source 5! | Usb request play! | smStoreCurrentSource, eSource=13,aSource=5! => playback_usb:14:1010000/512 => rec 0,0,0,0
none / switch from 6: there is no switch source playing! turn to recorded source 6! | Line in request play! | smStoreCurrentSource, eSource=14,aSource=14! => playback_line_in:14:1010000/512 => rec 0,0,0,0
none / switch from 7: there is no switch source playing! turn to recorded source 7! | Spdif in request play! | smStoreCurrentSource, eSource=8,aSource=2! => pb_spdif_in:14:1010000/512 => rec 0,0,0,0
none / switch from 8: there is no switch source playing! turn to recorded source 8! | [source switch]there is something wrong! =>  => rec 0,0,0,0
)");
}

// The first source of `remaining` that `pick` names each time, until none is left or it names none.
std::string order(const std::function<void(const std::vector<uint32_t>&)>& setUp,
                  const std::function<uint32_t()>& pick)
{
    // Finds a priority order by elimination: in each round all remaining sources get the same
    // state, the code under test picks one, and that one is taken out. The list therefore runs
    // from highest to lowest priority, after at most 14 rounds.
    std::vector<uint32_t> remaining;
    for (uint32_t s = SM_SOURCE_URI; s < SM_SOURCE_COUNT; ++s) {
        remaining.push_back(s);
    }
    std::string out;
    while (!remaining.empty()) {
        setUp(remaining);
        // pick has to name a member of remaining or SM_SOURCE_NONE, since only the erase below
        // brings the loop closer to its end.
        const uint32_t got = pick();
        Peers::get().collect();
        // Ends the list early when the sources left do not take part. For resume all this happens
        // with tts, prompt and bt hfp left, so that line holds 11 names.
        if (got == SM_SOURCE_NONE) {
            break;
        }
        out += std::string(out.empty() ? "" : ", ") + smSourceName(got);
        remaining.erase(std::remove(remaining.begin(), remaining.end(), got), remaining.end());
    }
    return out;
}

// Gives each listed source the same waiting and status, so nothing but the state manager's own
// order can decide between them. Sources not listed are absent, because setUpRecords resets the
// context first.
void allIn(const std::vector<uint32_t>& sources, uint32_t waiting, uint32_t status)
{
    std::vector<Rec> recs;
    for (uint32_t s : sources) {
        recs.push_back({s, waiting, status, 0, 0});
    }
    setUpRecords(recs);
}

// The source whose record `act` changed from `status` to something else.
uint32_t changed(const std::vector<uint32_t>& sources, uint32_t status, const std::function<void()>& act)
{
    // The caller has to set the records up with waiting 0 and the given status; then a difference
    // in either field marks the source that was acted on. If several had changed, the first in the
    // list would be returned.
    act();
    for (uint32_t s : sources) {
        if (smRec(s).status != status || smRec(s).waiting != 0) {
            return s;
        }
    }
    return SM_SOURCE_NONE;
}

// The other tests mostly look at one source at a time; here all compete, and the order is read off
// by removing each winner. Then come the commands that address every source, and last the lookups
// between stored code, sender id, source number and application name, which have to agree with the
// rows of the first test.
TEST_F(SmSourceTableTest, OrdersAcrossAllSources)
{
    // pick takes no arguments, so the setUp lambda copies the remaining sources into current for
    // the pick lambda to search.
    std::vector<uint32_t> current;
    dump_ += "walk: " + order([&](const std::vector<uint32_t>& r) { current = r; allIn(r, 1, 0); },
                              [&] {
                                  // A permit clears the waiting mark, so the source whose mark is
                                  // gone is the one the walk chose. The first round gives bt hfp;
                                  // with that removed the next gives prompt, then tts, down to
                                  // uri. The argument is 0 because 1 would hold back the sources
                                  // other than these first three.
                                  smProcessPriorityPlay(0);
                                  for (uint32_t s : current) {
                                      if (smRec(s).waiting == 0) {
                                          return s;
                                      }
                                  }
                                  return static_cast<uint32_t>(SM_SOURCE_NONE);
                              }) +
             "\n";
    // The chosen source is the one whose status has left 3. airplay2 comes first although uri,
    // with the lowest number, was paused too and did not change in that round, so a resume does
    // not wake everything at once.
    dump_ += "resume all: " + order([&](const std::vector<uint32_t>& r) { current = r; allIn(r, 0, PA); },
                                    [&] { return changed(current, PA, [] { smProcessResumeMsg(); }); }) +
             "\n";
    // The query returns the source itself, so no records need comparing. dlna, airplay2, tts,
    // prompt and bt hfp are not reported as current, and the line stops after nine names.
    dump_ += "current: " + order([](const std::vector<uint32_t>& r) { allIn(r, 0, P); },
                                 [] { return uSmGetCurrentSource(); }) +
             "\n";
    // All 14 sources are told to stop before standby. bt stands out: no stop bt! is logged, and
    // its message has 532 bytes instead of 512, so it does not get the usual stop message.
    setUpRecords(everyOtherPlaying(SM_SOURCE_NONE));
    dump_ += "standby: " + observe(SM_SOURCE_BT, [] { smSendStopBeforeEnterStandby(); }) + "\n";
    // uSmSendStopToAllSource reaches tts, prompt, bt, uri, bt hfp and dlna; airplay2 and the seven
    // inputs get nothing from it.
    setUpRecords(everyOtherPlaying(SM_SOURCE_NONE));
    dump_ += "stop all: " + observe(SM_SOURCE_BT, [] { uSmSendStopToAllSource(); }) + "\n";
    // With everything playing at once, the inputs make the pause be ignored, so not even uri or bt
    // gets a message, although each is paused when it plays alone.
    setUpRecords(everyOtherPlaying(SM_SOURCE_NONE));
    dump_ += "pause all: " + observe(SM_SOURCE_BT, [] { smProcessPauseMsg(); }) + "\n";
    // Whichever source is present is sent its stop and keeps its record, since the stop report is
    // still to come. bt again gets the 532-byte message.
    for (uint32_t s = SM_SOURCE_URI; s < SM_SOURCE_COUNT; ++s) {
        setUpRecords({{s, 0, P, 0, 0}});
        dump_ += std::string("clear source with ") + smSourceName(s) + ": " +
                 observe(s, [] { smClearSource(); }) + "\n";
    }
    dump_ += "stored code to sender:\n";
    // Tries all codes from 0 to 15, so the unused ones are recorded too. The result reverses the
    // store column of the first test: arc in stores 0, and 0 leads back to its sender 5. Code 6 is
    // shared by seven sources, cannot be reversed and gives sender 0, as do 7 to 13 and 15.
    for (uint8_t code = 0; code < 16; ++code) {
        // This is an ASSERT because a code that was not stored would make the lines that follow
        // describe an older one.
        ASSERT_EQ(uAcfgSetSource(code), 0);
        dump_ += "    " + logged([] { uSmAutoPlaySource(); }) + "\n";
    }
    dump_ += "sender to source:";
    // Lists only the ids below 64 that map to a source. Each pair reverses smGetMsgFromSource:
    // 28>13 is usb, whose row in the first test has sender 28. A second id for the same source
    // would show up as an extra pair.
    for (uint32_t sender = 0; sender < 64; ++sender) {
        if (smGetSourceFromMsgFrom(sender) != SM_SOURCE_NONE) {
            dump_ += " " + std::to_string(sender) + ">" + std::to_string(smGetSourceFromMsgFrom(sender));
        }
    }
    dump_ += "\n";
    // The list has rows past the last source, 15 to 17 after line in at 14, hence its own bound.
    // Row number and ui4_id are both written because they do not agree everywhere: row 7 holds id
    // 0.
    for (uint32_t row = 0; row < SM_SOURCE_LIST_ROWS; ++row) {
        dump_ += "list row " + std::to_string(row) + ": " + std::to_string(g_t_source_list[row].ui4_id) + " \"" +
                 g_t_source_list[row].ac_app_name + "\"\n";
    }
    // Without bt hfp, prompt and tts, the walk order is the same as the resume order. The current
    // line keeps the inputs in that order too but puts bt and uri in front of them. A source that
    // is added or moved has to be placed in each of the three lines separately.
    EXPECT_EQ("\n" + dump_, R"(
walk: bt hfp, prompt, tts, airplay2, line in, usb, spdif in, arc in, hdmi in, bt ext in, aux in, bt, dlna, uri
resume all: airplay2, line in, usb, spdif in, arc in, hdmi in, bt ext in, aux in, bt, dlna, uri
current: bt, uri, line in, usb, spdif in, arc in, hdmi in, bt ext in, aux in
standby: stop tts! | stop prompt! | stop uri! | stop bt hfp! | u_am_get_app_handle_from_name failed! psName: | u_app_send_msg failed! h_app:(nil) | stop dlna! | stop airplay2! | stop line in! | stop spdif in! | stop arc in! | stop hdmi in! | stop bt ext in! | stop aux in! | stop usb! => airplay_stub:14:0/512 bluetooth:14:0/532 pb_spdif_in:14:0/512 pb_spdif_in:14:0/512 pb_spdif_in:14:0/512 playback_dlna:14:0/512 playback_line_in:14:0/512 playback_line_in:14:0/512 playback_line_in:14:0/512 playback_prompt:14:0/512 playback_tts:14:0/512 playback_uri:14:0/512 playback_usb:14:0/512 => rec 2,0,1,0
stop all: stop tts! | stop prompt! | stop bt! | stop uri! | stop bt hfp! | u_am_get_app_handle_from_name failed! psName: | u_app_send_msg failed! h_app:(nil) | stop dlna! => bluetooth:14:0/512 playback_dlna:14:0/512 playback_prompt:14:0/512 playback_tts:14:0/512 playback_uri:14:0/512 => rec 2,0,1,0
pause all: sm process pause msg! | current source is spdif-in/arc-in/hdmi-in/line-in, ignore pause operation! =>  => rec 2,0,1,0
clear source with uri: current some source is playing, wait stop! | stop uri! => playback_uri:14:0/512 => rec 1,0,1,0
clear source with bt: current some source is playing, wait stop! => bluetooth:14:0/532 => rec 2,0,1,0
clear source with tts: current some source is playing, wait stop! | stop tts! => playback_tts:14:0/512 => rec 3,0,1,0
clear source with prompt: current some source is playing, wait stop! | stop prompt! => playback_prompt:14:0/512 => rec 4,0,1,0
clear source with dlna: current some source is playing, wait stop! | stop dlna! => playback_dlna:14:0/512 => rec 5,0,1,0
clear source with airplay2: current some source is playing, wait stop! | stop airplay2! => airplay_stub:14:0/512 => rec 6,0,1,0
clear source with bt hfp: current some source is playing, wait stop! | stop bt hfp! | u_am_get_app_handle_from_name failed! psName: | u_app_send_msg failed! h_app:(nil) =>  => rec 7,0,1,0
clear source with spdif in: current some source is playing, wait stop! | stop spdif in! => pb_spdif_in:14:0/512 => rec 8,0,1,0
clear source with arc in: current some source is playing, wait stop! | stop arc in! => pb_spdif_in:14:0/512 => rec 9,0,1,0
clear source with hdmi in: current some source is playing, wait stop! | stop hdmi in! => pb_spdif_in:14:0/512 => rec 10,0,1,0
clear source with bt ext in: current some source is playing, wait stop! | stop bt ext in! => playback_line_in:14:0/512 => rec 11,0,1,0
clear source with aux in: current some source is playing, wait stop! | stop aux in! => playback_line_in:14:0/512 => rec 12,0,1,0
clear source with usb: current some source is playing, wait stop! | stop usb! => playback_usb:14:0/512 => rec 13,0,1,0
clear source with line in: current some source is playing, wait stop! | stop line in! => playback_line_in:14:0/512 => rec 14,0,1,0
stored code to sender:
    ui1LastSource =0, msgSender=5!
    ui1LastSource =1, msgSender=6!
    ui1LastSource =2, msgSender=4!
    ui1LastSource =3, msgSender=7!
    ui1LastSource =4, msgSender=8!
    ui1LastSource =5, msgSender=28!
    ui1LastSource =6, msgSender=0!
    ui1LastSource =7, msgSender=0!
    ui1LastSource =8, msgSender=0!
    ui1LastSource =9, msgSender=0!
    ui1LastSource =10, msgSender=0!
    ui1LastSource =11, msgSender=0!
    ui1LastSource =12, msgSender=0!
    ui1LastSource =13, msgSender=0!
    ui1LastSource =14, msgSender=3!
    ui1LastSource =15, msgSender=0!
sender to source: 1>2 3>14 4>8 5>9 6>10 7>11 8>12 14>1 15>3 16>4 24>7 25>5 28>13 31>6
list row 0: 0 ""
list row 1: 1 "playback_uri"
list row 2: 2 "bluetooth"
list row 3: 3 "playback_tts"
list row 4: 4 "playback_prompt"
list row 5: 5 "playback_dlna"
list row 6: 6 "airplay_stub"
list row 7: 0 ""
list row 8: 8 "pb_spdif_in"
list row 9: 9 "pb_spdif_in"
list row 10: 10 "pb_spdif_in"
list row 11: 11 "playback_line_in"
list row 12: 12 "playback_line_in"
list row 13: 13 "playback_usb"
list row 14: 14 "playback_line_in"
list row 15: 15 ""
list row 16: 0 ""
list row 17: 0 ""
)");
}

}  // namespace
