// Source arbitration driven directly: each case sets the records up, runs one request, inform or
// walk, and checks the orders the recording sources received and the records afterwards.
#include "main/acfg/acfg_accessor.h"
#include "main/state_mngr/sm_context_priv.h"
#include "tests/main/state_mngr/sm_peers.h"
#include "tests/support/child_process.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using smtest::PeerMsg;
using smtest::Peers;

using smtest::Rec;
using smtest::setUpRecords;

// Present records before a case; every other record is absent.
using Records = std::vector<Rec>;
// A record after a case: absent when `present` is false.
struct After {
    uint32_t source;
    bool present;
    // Compared as a number, not as a flag: a queued Bluetooth record shows what it waits to do,
    // such as SM_BT_WAIT_PLAY, while the other queued sources in the table show 1.
    uint32_t waiting;
    // A source that has just been permitted may still show 0: spdif-in turns P only when its own
    // play inform arrives, while Bluetooth and the uri are P as soon as the permit goes out.
    uint32_t status;
};
using Sent = std::map<std::string, std::vector<uint32_t>>;

// One row of the table, run in member order: records, flags, the act under test, then the
// comparisons. An empty prepare is skipped, but act is called without a check, so a row has to
// supply it.
struct Case {
    const char* name;
    Records setup;
    std::function<void()> prepare;  // flags beside the records
    std::function<void()> act;
    Sent sent;  // state-manager words per peer; peers not named get none
    std::vector<After> after;
    // The code the configuration store holds afterwards. It is not the SM_SOURCE number:
    // Bluetooth, the uri and a tts inform leave 6, while usb leaves 5 and spdif-in 2.
    int storedSource;  // -1: not checked
};

// Packs group, body and play id into one word, as a source reports it. The id decides whether the
// report still counts: a line-in record with id 4 ignores a pause inform carrying 3 and obeys one
// carrying 4. firstData lands in payload byte 0, which the tts stop row sets to 1.
appmsg_t inform(uint32_t sender, uint32_t body, uint32_t id, uint8_t firstData = 0)
{
    appmsg_t msg{};
    msg.ui4_sender_id = sender;
    msg.ui4_msg_type = smMsgWord(SM_INFORM_GRP, body, id);
    msg.aui1_data[0] = firstData;
    return msg;
}

void informMsg(uint32_t sender, uint32_t body, uint32_t id, uint8_t firstData = 0)
{
    const appmsg_t msg = inform(sender, body, id, firstData);
    smProcessInformMsg(&msg);
}

// Takes the request entry that looks at the body, which the pause and stop rows need; the play
// rows call smProcessRequestPlayMsg with the sender directly.
void requestMsg(uint32_t sender, uint32_t body)
{
    appmsg_t msg{};
    msg.ui4_sender_id = sender;
    msg.ui4_msg_type = smMsgWord(SM_REQUEST_GRP, body, 0);
    smProcessRequestMsg(&msg);
}

constexpr uint32_t P = SM_PLAY_STATUS_PLAY;
constexpr uint32_t PA = SM_PLAY_STATUS_PAUSE;
// The low half of a permit carries the play id, so rows OR it in: 11111 for the uri is 0x2B67 and
// makes 0x01012B67.
constexpr uint32_t kPermit = 0x01010000;
constexpr uint32_t kForbid = 0x02010000;
// A stop is a zero word without a play id, even for a Bluetooth record whose id is 3. An expected
// {kStop} means one message arrived, which differs from a peer missing from the map.
constexpr uint32_t kStop = 0;
constexpr uint32_t kPause = 0x00030000;
constexpr uint32_t kResume = 0x00040000;

// A setup record reads source, waiting, status, paused-by-the-state-manager flag, play id. So
// {SM_SOURCE_USB, 0, PA, 1, 0} is a usb the state manager paused, which a walk resumes; with flag
// 0 it stays paused. In the wired rows a playing rival is sent a stop and keeps its record until
// its stop inform comes, so the requester waits. A rival that only waits has nothing to stop, so
// it is cleared at once without an order.
const std::vector<Case>& cases()
{
    // Built once on first use, so the returned reference stays valid. A worked row: a stop inform
    // with id 0 meets a spdif-in record with id 5. The ids differ, so that record stays at P, yet
    // the walk still runs, finds line-in waiting, sends it 0x01010000, sets its waiting to 0 and
    // stores code 14.
    static const std::vector<Case> all = {
        {"wired request without rivals is permitted",
         {},
         nullptr,
         [] { smProcessRequestPlayMsg(MSG_FROM_SPDIF_IN); },
         {{"pb_spdif_in", {kPermit}}},
         {{SM_SOURCE_SPDIF_IN, true, 0, 0}},
         2},
        {"wired request of a playing source only tells the GUI",
         {{SM_SOURCE_HDMI_IN, 0, P, 0, 0}},
         nullptr,
         [] { smProcessRequestPlayMsg(MSG_FROM_HDMI_IN); },
         {},
         {{SM_SOURCE_HDMI_IN, true, 0, P}},
         -1},
        {"wired request stops a playing rival and waits",
         {{SM_SOURCE_LINE_IN, 0, P, 0, 0}},
         nullptr,
         [] { smProcessRequestPlayMsg(MSG_FROM_SPDIF_IN); },
         {{"playback_line_in", {kStop}}},
         {{SM_SOURCE_SPDIF_IN, true, 1, 0}, {SM_SOURCE_LINE_IN, true, 0, P}},
         -1},
        {"clearing a waiting usb rival walks and permits the request at once",
         {{SM_SOURCE_USB, 1, 0, 0, 0}},
         nullptr,
         [] { smProcessRequestPlayMsg(MSG_FROM_ARC_IN); },
         {{"pb_spdif_in", {kPermit}}},
         {{SM_SOURCE_ARC_IN, true, 0, 0}, {SM_SOURCE_USB, false, 0, 0}},
         0},
        {"clearing a waiting line-in rival does not walk",
         {{SM_SOURCE_LINE_IN, 1, 0, 0, 0}},
         nullptr,
         [] { smProcessRequestPlayMsg(MSG_FROM_ARC_IN); },
         {},
         {{SM_SOURCE_ARC_IN, true, 1, 0}, {SM_SOURCE_LINE_IN, false, 0, 0}},
         -1},
        {"a repeated request restarts the waiting source",
         {{SM_SOURCE_USB, 1, 0, 0, 7}, {SM_SOURCE_BT, 0, P, 0, 3}},
         nullptr,
         [] { smProcessRequestPlayMsg(MSG_FROM_USB); },
         {{"bluetooth", {kStop}}},
         {{SM_SOURCE_USB, true, 1, 0}, {SM_SOURCE_BT, true, 0, P}},
         -1},
        {"bt request while bt-ext-in plays is permitted at once",
         {{SM_SOURCE_BT_EXT_IN, 0, P, 0, 0}},
         nullptr,
         [] { smProcessRequestPlayMsg(MSG_FROM_BT); },
         {{"bluetooth", {kPermit | 1}}},
         {{SM_SOURCE_BT, true, 0, P}, {SM_SOURCE_BT_EXT_IN, true, 0, P}},
         6},
        {"bt-ext-in request stops bt",
         {{SM_SOURCE_BT, 0, P, 0, 1}},
         nullptr,
         [] { smProcessRequestPlayMsg(MSG_FROM_BT_EXT_IN); },
         {{"bluetooth", {kStop}}},
         {{SM_SOURCE_BT_EXT_IN, true, 1, 0}},
         -1},
        {"bt request while usb plays stops usb and queues play",
         {{SM_SOURCE_USB, 0, P, 0, 0}},
         nullptr,
         [] { smProcessRequestPlayMsg(MSG_FROM_BT); },
         {{"playback_usb", {kStop}}},
         {{SM_SOURCE_BT, true, SM_BT_WAIT_PLAY, 0}, {SM_SOURCE_USB, true, 0, P}},
         -1},
        {"speech forbids airplay2",
         {},
         [] { smCtx().fgSpeech = 1; },
         [] { smProcessRequestPlayMsg(MSG_FROM_AIRPLAY2); },
         {{"airplay_stub", {kForbid}}},
         {{SM_SOURCE_AIRPLAY2, false, 0, 0}},
         -1},
        {"speech clears a uri request",
         {{SM_SOURCE_URI, 1, 0, 0, 11111}},
         [] { smCtx().fgSpeech = 1; },
         [] { smProcessRequestPlayMsg(MSG_FROM_URI); },
         {},
         {{SM_SOURCE_URI, false, 0, 0}},
         -1},
        {"dlna request stops airplay2",
         {{SM_SOURCE_AIRPLAY2, 0, P, 0, 0}},
         nullptr,
         [] { smProcessRequestPlayMsg(MSG_FROM_DLNA); },
         {{"airplay_stub", {kStop}}},
         {{SM_SOURCE_DLNA, true, 1, 0}},
         -1},
        {"uri request stops an active tts",
         {{SM_SOURCE_TTS, 0, 0, 0, 2}},
         nullptr,
         [] { smProcessRequestPlayMsg(MSG_FROM_URI); },
         {{"playback_tts", {kStop}}},
         {{SM_SOURCE_URI, true, 1, 0}},
         -1},
        {"uri request without rivals plays at once",
         {},
         nullptr,
         [] { smProcessRequestPlayMsg(MSG_FROM_URI); },
         {{"playback_uri", {kPermit | 11111}}},
         {{SM_SOURCE_URI, true, 0, P}},
         6},
        {"bt hfp request while bt plays is permitted and leaves bt alone",
         {{SM_SOURCE_BT, 0, P, 0, 1}},
         nullptr,
         [] { smProcessRequestPlayMsg(MSG_FROM_BT_HFP); },
         {},
         {{SM_SOURCE_BT_HFP, true, 0, 0}, {SM_SOURCE_BT, true, 0, P}},
         6},
        {"bt hfp request stops dlna but not a wired source",
         {{SM_SOURCE_DLNA, 0, P, 0, 0}, {SM_SOURCE_SPDIF_IN, 0, P, 0, 0}},
         nullptr,
         [] { smProcessRequestPlayMsg(MSG_FROM_BT_HFP); },
         {{"playback_dlna", {kStop}}},
         {{SM_SOURCE_BT_HFP, true, 1, 0}, {SM_SOURCE_SPDIF_IN, true, 0, P}},
         -1},
        {"an unknown requester is refused", {}, nullptr, [] { smProcessRequestPlayMsg(MSG_FROM_SM); }, {}, {}, -1},
        {"pause request pauses a playing source",
         {{SM_SOURCE_USB, 0, P, 0, 0}},
         nullptr,
         [] { requestMsg(MSG_FROM_USB, SM_BODY_PAUSE); },
         {{"playback_usb", {kPause}}},
         {{SM_SOURCE_USB, true, 0, PA}},
         -1},
        {"pause request from bt is refused",
         {{SM_SOURCE_BT, 0, P, 0, 1}},
         nullptr,
         [] { requestMsg(MSG_FROM_BT, SM_BODY_PAUSE); },
         {},
         {{SM_SOURCE_BT, true, 0, P}},
         -1},
        {"stop request clears a playing source",
         {{SM_SOURCE_DLNA, 0, P, 0, 0}},
         nullptr,
         [] { requestMsg(MSG_FROM_DLNA, SM_BODY_STOP); },
         {{"playback_dlna", {kStop}}},
         {{SM_SOURCE_DLNA, true, 0, P}},
         -1},
        {"inform play with the play id marks playing and stores the source",
         {{SM_SOURCE_SPDIF_IN, 0, 0, 0, 0}},
         nullptr,
         [] { informMsg(MSG_FROM_SPDIF_IN, SM_BODY_PLAY, 0); },
         {},
         {{SM_SOURCE_SPDIF_IN, true, 0, P}},
         -1},
        {"inform play of an absent usb changes nothing",
         {},
         nullptr,
         [] { informMsg(MSG_FROM_USB, SM_BODY_PLAY, 0); },
         {},
         {{SM_SOURCE_USB, false, 0, 0}},
         -1},
        {"inform play from tts stores the other-source code",
         {{SM_SOURCE_USB, 0, P, 0, 0}},
         nullptr,
         [] { informMsg(MSG_FROM_TTS, SM_BODY_PLAY, 0); },
         {},
         {{SM_SOURCE_USB, true, 0, P}},
         6},
        {"inform pause with a stale id changes nothing",
         {{SM_SOURCE_LINE_IN, 0, P, 0, 4}},
         nullptr,
         [] { informMsg(MSG_FROM_LINE_IN, SM_BODY_PAUSE, 3); },
         {},
         {{SM_SOURCE_LINE_IN, true, 0, P}},
         -1},
        {"inform pause with the play id marks paused",
         {{SM_SOURCE_LINE_IN, 0, P, 0, 4}},
         nullptr,
         [] { informMsg(MSG_FROM_LINE_IN, SM_BODY_PAUSE, 4); },
         {},
         {{SM_SOURCE_LINE_IN, true, 0, PA}},
         -1},
        {"stop inform with a stale id keeps the record but still walks",
         {{SM_SOURCE_SPDIF_IN, 0, P, 0, 5}, {SM_SOURCE_LINE_IN, 1, 0, 0, 0}},
         nullptr,
         [] { informMsg(MSG_FROM_SPDIF_IN, SM_BODY_STOP, 0); },
         {{"playback_line_in", {kPermit}}},
         {{SM_SOURCE_SPDIF_IN, true, 0, P}, {SM_SOURCE_LINE_IN, true, 0, 0}},
         14},
        {"stop inform hands the output to the waiting source",
         {{SM_SOURCE_USB, 0, P, 0, 0}, {SM_SOURCE_BT, 3, 0, 0, 9}},
         nullptr,
         [] { informMsg(MSG_FROM_USB, SM_BODY_STOP, 0); },
         {{"bluetooth", {0x00060000 | 9}}},
         {{SM_SOURCE_USB, false, 0, 0}, {SM_SOURCE_BT, true, 0, P}},
         -1},
        {"tts stop with speech set walks no further than tts",
         {{SM_SOURCE_TTS, 0, 0, 0, 2}, {SM_SOURCE_USB, 1, 0, 0, 0}},
         nullptr,
         [] { informMsg(MSG_FROM_TTS, SM_BODY_STOP, 2, 1); },
         {},
         {{SM_SOURCE_TTS, false, 0, 0}, {SM_SOURCE_USB, true, 1, 0}},
         -1},
        {"walk resumes a source the state manager paused",
         {{SM_SOURCE_USB, 0, PA, 1, 0}},
         nullptr,
         [] { smProcessPriorityPlay(0); },
         {{"playback_usb", {kResume}}},
         {{SM_SOURCE_USB, true, 0, P}},
         -1},
        {"walk leaves a source paused by its own user",
         {{SM_SOURCE_USB, 0, PA, 0, 0}},
         nullptr,
         [] { smProcessPriorityPlay(0); },
         {},
         {{SM_SOURCE_USB, true, 0, PA}},
         -1},
        {"walk permits a mixed tts and goes on to the next source",
         {{SM_SOURCE_TTS, 1, 0, 0, 3}, {SM_SOURCE_USB, 1, 0, 0, 0}},
         [] { smCtx().aui1TtsPayload[SM_TTS_NEED_MIX_AT] = 1; },
         [] { smProcessPriorityPlay(0); },
         {{"playback_tts", {kPermit | 3}}, {"playback_usb", {kPermit}}},
         {{SM_SOURCE_TTS, true, 0, 0}, {SM_SOURCE_USB, true, 0, 0}},
         5},
        {"walk ends while bt hfp plays",
         {{SM_SOURCE_BT_HFP, 0, P, 0, 1}, {SM_SOURCE_USB, 1, 0, 0, 0}},
         nullptr,
         [] { smProcessPriorityPlay(0); },
         {},
         {{SM_SOURCE_USB, true, 1, 0}},
         -1},
        {"walk permits a waiting bt it was asked to play",
         {{SM_SOURCE_BT, 1, 0, 0, 4}},
         [] { smVars().gFBtRequest = 1; },
         [] { smProcessPriorityPlay(0); },
         {{"bluetooth", {kPermit | 4}}},
         {{SM_SOURCE_BT, true, 0, P}},
         6},
    };
    return all;
}

class SmArbitrationTest : public sbtest::SandboxTest {
protected:
    // Drops messages the recording peers still hold from before, which would otherwise be counted
    // against this test.
    void SetUp() override { Peers::get().collect(); }
};

TEST_F(SmArbitrationTest, CasesOfTheArbitrationTable)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        setUpRecords(c.setup);
        // Runs after setUpRecords, so that nothing reset there can undo the flags. The loop itself
        // never lowers a flag a row raised, so a new flag must be one setUpRecords puts back, or
        // it leaks into the next row.
        if (c.prepare) {
            c.prepare();
        }
        // 15 is a marker that no row expects, so a match on storedSource proves the act wrote the
        // code. Without it the previous row's value could pass: the uri row and the hands-free row
        // after it both expect 6.
        ASSERT_EQ(uAcfgSetSource(15), 0);
        c.act();
        const auto got = Peers::get().collect();
        Sent sent;
        for (const auto& [peer, msgs] : got) {
            std::vector<uint32_t> stateMngrWords;
            for (const PeerMsg& m : msgs) {
                // Messages with other ids, such as a notice to the GUI, are left out, and a peer
                // that got nothing else gets no entry, so it compares equal to a peer the row does
                // not name.
                if (m.msgId == E_APP_MSG_TYPE_STATE_MNGR) {
                    stateMngrWords.push_back(m.word);
                }
            }
            if (!stateMngrWords.empty()) {
                sent[peer] = stateMngrWords;
            }
        }
        EXPECT_EQ(sent, c.sent);
        for (const After& a : c.after) {
            SCOPED_TRACE("source " + std::to_string(a.source));
            EXPECT_EQ(smIsPresent(a.source), a.present);
            if (a.present) {
                EXPECT_EQ(smRec(a.source).waiting.load(), a.waiting);
                EXPECT_EQ(smRec(a.source).status.load(), a.status);
            }
        }
        if (c.storedSource >= 0) {
            uint8_t stored = 0;
            ASSERT_EQ(uAcfgGetSource(&stored), 0);
            EXPECT_EQ(stored, c.storedSource);
        }
    }
}

// The log must hold exactly two lines, so the test also proves that usb runs no script: aux-in
// gives start on its permit and stop on its stop inform, and the usb pair adds nothing.
TEST_F(SmArbitrationTest, WiredPermitAndStopRunTheCpuPerformanceScript)
{
    setUpRecords({});
    smProcessRequestPlayMsg(MSG_FROM_AUX_IN);
    informMsg(MSG_FROM_AUX_IN, SM_BODY_STOP, 0);
    setUpRecords({});
    smProcessRequestPlayMsg(MSG_FROM_USB);
    informMsg(MSG_FROM_USB, SM_BODY_STOP, 0);
    EXPECT_EQ(sandbox.quoridLog(), (std::vector<std::string>{"sh /usr/bin/cpu_performance_mode.sh start",
                                                             "sh /usr/bin/cpu_performance_mode.sh stop"}));
}

TEST_F(SmArbitrationTest, UsbAndBtExtInRequestsSetTheUsbFlags)
{
    setUpRecords({});
    // Raised by hand so that the usb request can be seen to lower it.
    gIsPowerOnFromSuspend = 1;
    smProcessRequestPlayMsg(MSG_FROM_USB);
    EXPECT_EQ(gIsPowerOnFromSuspend.load(), 0);
    EXPECT_EQ(gIsSourceSwitchSeekPlay.load(), 1);
    EXPECT_EQ(gIsSourceSwitchSendPlayMessage.load(), 1);
    // The usb permitted above is present but never reported playing, so this request clears it
    // instead of sending it a stop. The two switch flags fall back to 0 and the stop-message flag
    // rises.
    smProcessRequestPlayMsg(MSG_FROM_BT_EXT_IN);
    EXPECT_EQ(gIsSourceSwitchSeekPlay.load(), 0);
    EXPECT_EQ(gIsSourceSwitchSendPlayMessage.load(), 0);
    EXPECT_EQ(gIsSourceSwitchSendStopMessage.load(), 1) << "the present usb was cleared";
}

TEST_F(SmArbitrationTest, CurrentSourceAndStatusFollowTheRecords)
{
    // The three answers are separate: current names one source, status belongs to that source, and
    // playing may be due to another one. With spdif-in playing and Bluetooth paused, current is
    // Bluetooth and status PA, yet playing is 1.
    struct Q {
        Records setup;
        uint32_t current;
        int32_t status;
        uint8_t playing;
    };
    // A waiting uri already counts as current, a waiting spdif-in does not. Line-in comes before
    // usb when both play. An active tts gives playing 1 although no source is current, so the
    // status stays 0.
    const Q qs[] = {
        {{}, SM_SOURCE_NONE, 0, 0},
        {{{SM_SOURCE_SPDIF_IN, 0, P, 0, 0}, {SM_SOURCE_BT, 0, PA, 0, 1}}, SM_SOURCE_BT, PA, 1},
        {{{SM_SOURCE_URI, 1, 0, 0, 11111}}, SM_SOURCE_URI, 0, 0},
        {{{SM_SOURCE_SPDIF_IN, 1, 0, 0, 0}}, SM_SOURCE_NONE, 0, 0},
        {{{SM_SOURCE_BT_EXT_IN, 0, P, 0, 0}}, SM_SOURCE_BT_EXT_IN, 0, 0},
        // AUX, like the external Bluetooth input, has no status of its own to report; the digital
        // inputs report theirs.
        {{{SM_SOURCE_AUX_IN, 0, P, 0, 0}}, SM_SOURCE_AUX_IN, 0, 0},
        {{{SM_SOURCE_ARC_IN, 0, P, 0, 0}}, SM_SOURCE_ARC_IN, P, 1},
        {{{SM_SOURCE_HDMI_IN, 0, PA, 0, 0}}, SM_SOURCE_HDMI_IN, PA, 0},
        {{{SM_SOURCE_LINE_IN, 0, P, 0, 0}, {SM_SOURCE_USB, 0, P, 0, 0}}, SM_SOURCE_LINE_IN, P, 1},
        {{{SM_SOURCE_TTS, 0, 0, 0, 1}}, SM_SOURCE_NONE, 0, 1},
    };
    for (const Q& q : qs) {
        setUpRecords(q.setup);
        EXPECT_EQ(uSmGetCurrentSource(), q.current);
        EXPECT_EQ(uSmGetCurrentPlaybackStatus(), q.status);
        EXPECT_EQ(uSmIsCurrentSourcePlaying(), q.playing);
    }
}

TEST_F(SmArbitrationTest, StopToAllSourcesLeavesTheWiredSources)
{
    // Three situations at once: Bluetooth plays and must be told, tts only waits and loses its
    // record, spdif-in plays but is wired and must hear nothing.
    setUpRecords({{SM_SOURCE_BT, 0, P, 0, 1}, {SM_SOURCE_TTS, 1, 0, 0, 1}, {SM_SOURCE_SPDIF_IN, 0, P, 0, 0}});
    uSmSendStopToAllSource();
    const auto got = Peers::get().collect();
    // at() throws on a missing key, so the count is asked first; a stop that was not sent then
    // shows as a mismatch against an empty list, not as an exception.
    EXPECT_EQ(smtest::words(got.count("bluetooth") ? got.at("bluetooth") : std::vector<PeerMsg>{}),
              std::vector<uint32_t>{kStop});
    EXPECT_EQ(got.count("pb_spdif_in"), 0u);
    EXPECT_FALSE(smIsPresent(SM_SOURCE_TTS));
}

// The round trip alone would pass if both maps swapped the same two sources, so two pairs are
// pinned by name. The last two checks cover the fallbacks: source 15 gives MSG_FROM_SM, and a
// sender without a source gives SM_SOURCE_NONE.
TEST_F(SmArbitrationTest, SenderAndSourceMapsAreInverse)
{
    for (uint32_t source = SM_SOURCE_URI; source < SM_SOURCE_COUNT; ++source) {
        EXPECT_EQ(smGetSourceFromMsgFrom(smGetMsgFromSource(source)), source) << source;
    }
    EXPECT_EQ(smGetMsgFromSource(SM_SOURCE_BT_EXT_IN), MSG_FROM_BT_EXT_IN);
    EXPECT_EQ(smGetMsgFromSource(SM_SOURCE_AUX_IN), MSG_FROM_AUX_IN);
    EXPECT_EQ(smGetMsgFromSource(15), MSG_FROM_SM);
    EXPECT_EQ(smGetSourceFromMsgFrom(MSG_FROM_CEC), SM_SOURCE_NONE);
}

// 255 is a refusal, kept apart from 0 for a program that is not running. The name becomes part of
// a shell command, so one with a semicolon and blanks is refused, and so is an empty one.
TEST(SmProcessCheckTest, AbsentOrUnsafeNames)
{
    EXPECT_EQ(smIsProcessExist("Aispeech"), 0);
    EXPECT_EQ(smIsProcessExist("a;rm -rf x"), 255);
    EXPECT_EQ(smIsProcessExist(""), 255);
}

// Programs running under a name of this test's own, so that parallel tests never see them: each
// is `sleep` started through a link of that name, which is the name ps shows.
class NamedSleepers {
public:
    // The name is five letters plus the process id, at most 7 digits on Linux. Those 12 characters
    // fit the 15 the kernel keeps of a process name, so it is shown uncut.
    explicit NamedSleepers(const sbtest::Sandbox& sandbox)
        : name_("smchk" + std::to_string(getpid())), link_(sandbox.path("/bin/" + name_))
    {
        // symlink() makes no directories, so a placeholder file is written first to have /bin
        // exist inside the sandbox.
        sandbox.write("/bin/.keep", "");
        EXPECT_EQ(symlink("/bin/sleep", link_.c_str()), 0) << link_;
    }
    ~NamedSleepers()
    {
        // Killing is not enough: a child that is not waited for stays in the process list under
        // its name, where a later count could still find it.
        for (pid_t pid : pids_) {
            kill(pid, SIGKILL);
            std::optional<int> status;
            sbtest::waitChildExit(pid, status, std::chrono::seconds(30), std::chrono::milliseconds(5));
        }
    }
    NamedSleepers(const NamedSleepers&) = delete;
    NamedSleepers& operator=(const NamedSleepers&) = delete;

    const std::string& name() const { return name_; }
    void start()
    {
        const pid_t pid = sbtest::spawnChild({link_, "600"}, -1);
        ASSERT_GT(pid, 0);
        // Recorded before the wait, so that the destructor also ends a child that never shows its
        // name. A failed assertion leaves only this method, not the calling test.
        pids_.push_back(pid);
        // Running once its process carries the link's name.
        ASSERT_TRUE(sbtest::waitFor(
            [&] {
                // Until its exec the child still carries the test program's name, and a count
                // taken then would miss it. A file that cannot be opened or read counts as not
                // yet.
                std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
                std::string shown;
                return std::getline(comm, shown) && shown == name_;
            },
            std::chrono::seconds(30), std::chrono::milliseconds(2)));
    }

private:
    // Declared before link_, whose initialiser reads it; members are initialised in declaration
    // order.
    std::string name_;
    std::string link_;
    std::vector<pid_t> pids_;
};

using SmProcessCheckRunningTest = sbtest::SandboxTest;

// The check counts the lines of "ps | grep NAME": above two is running. The board's ps shows
// command lines, where the grep and its shell add two lines to the program's own; this host's ps
// shows process names only, so three programs of the name are what crosses the line here.
TEST_F(SmProcessCheckRunningTest, AnswersOneAboveTwoLinesOfTheName)
{
    NamedSleepers sleepers(sandbox);
    EXPECT_EQ(smIsProcessExist(sleepers.name().c_str()), 0);
    sleepers.start();
    sleepers.start();
    EXPECT_EQ(smIsProcessExist(sleepers.name().c_str()), 0) << "two lines";
    sleepers.start();
    // Three is the first count above two: the same call gave 0 with two sleepers.
    EXPECT_EQ(smIsProcessExist(sleepers.name().c_str()), 1);
}

}  // namespace
