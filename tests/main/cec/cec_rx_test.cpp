// The receive side inside the running `cec` application: frames from the TV queued in the
// simulated transmitter and announced as the device manager will, the answers the soundbar sends,
// the transmit statuses, and what the TV's keys do to the store.
#include "main/acfg/acfg_accessor.h"
#include "main/acfg/acfg_item_accessor.h"
#include "main/cec/cec_handler.h"
#include "main/cec/cec_msg.h"
#include "main/cec/cec_parser.h"
#include "main/cec/cec_pool.h"
#include "main/cec/cec_state.h"
#include "main/cli/cli.h"
#include "main/state_mngr/state_mngr.h"
#include "tests/main/cec/cec_fixture.h"
#include "tests/support/app_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <set>

namespace {

using cectest::frame;
using cectest::frameText;
using cectest::poolCounts;
using cectest::sentFrames;
using cectest::simSeconds;
using Answers = std::vector<std::string>;

// The opcodes are the bytes on the CEC line, for the parser and for the TV-partner protocols
// alike: a name moved to another number fails to build here.
struct OpcodePin {
    // Sixteen bits wide because a frame's opcode field is, so a name moved above 0xFF is compared
    // whole instead of being cut down to a matching low byte.
    uint16_t named;
    uint16_t wire;
};
constexpr OpcodePin kOpcodePins[] = {
    {CEC_OP_FEATURE_ABORT, 0x00}, {CEC_OP_GIVE_TUNER_DEVICE_STATUS, 0x08}, {CEC_OP_RECORD_ON, 0x09},
    {CEC_OP_TEXT_VIEW_ON, 0x0D}, {CEC_OP_GIVE_DECK_STATUS, 0x1A}, {CEC_OP_SET_MENU_LANGUAGE, 0x32},
    {CEC_OP_CLEAR_ANALOGUE_TIMER, 0x33}, {CEC_OP_SET_ANALOGUE_TIMER, 0x34}, {CEC_OP_STANDBY, 0x36},
    {CEC_OP_USER_CONTROL_PRESSED, 0x44}, {CEC_OP_USER_CONTROL_RELEASED, 0x45}, {CEC_OP_GIVE_OSD_NAME, 0x46},
    {CEC_OP_SET_OSD_NAME, 0x47}, {CEC_OP_SET_OSD_STRING, 0x64}, {CEC_OP_SYSTEM_AUDIO_MODE_REQUEST, 0x70},
    {CEC_OP_GIVE_AUDIO_STATUS, 0x71}, {CEC_OP_SET_SYSTEM_AUDIO_MODE, 0x72}, {CEC_OP_REPORT_AUDIO_STATUS, 0x7A},
    {CEC_OP_GIVE_SYSTEM_AUDIO_MODE_STATUS, 0x7D}, {CEC_OP_SYSTEM_AUDIO_MODE_STATUS, 0x7E},
    {CEC_OP_ROUTING_CHANGE, 0x80}, {CEC_OP_ROUTING_INFORMATION, 0x81}, {CEC_OP_ACTIVE_SOURCE, 0x82},
    {CEC_OP_GIVE_PHYSICAL_ADDRESS, 0x83}, {CEC_OP_REPORT_PHYSICAL_ADDRESS, 0x84},
    {CEC_OP_REQUEST_ACTIVE_SOURCE, 0x85}, {CEC_OP_SET_STREAM_PATH, 0x86}, {CEC_OP_DEVICE_VENDOR_ID, 0x87},
    {CEC_OP_GIVE_DEVICE_VENDOR_ID, 0x8C}, {CEC_OP_MENU_REQUEST, 0x8D}, {CEC_OP_GIVE_DEVICE_POWER_STATUS, 0x8F},
    {CEC_OP_REPORT_POWER_STATUS, 0x90}, {CEC_OP_GET_MENU_LANGUAGE, 0x91}, {CEC_OP_SET_DIGITAL_TIMER, 0x97},
    {CEC_OP_CLEAR_DIGITAL_TIMER, 0x99}, {CEC_OP_SET_AUDIO_RATE, 0x9A}, {CEC_OP_CEC_VERSION, 0x9E},
    {CEC_OP_VENDOR_COMMAND_WITH_ID, 0xA0}, {CEC_OP_GET_CEC_VERSION, 0x9F}, {CEC_OP_CLEAR_EXTERNAL_TIMER, 0xA1},
    {CEC_OP_SET_EXTERNAL_TIMER, 0xA2}, {CEC_OP_REPORT_SHORT_AUDIO_DESCRIPTOR, 0xA3},
    {CEC_OP_REQUEST_SHORT_AUDIO_DESCRIPTOR, 0xA4}, {CEC_OP_INITIATE_ARC, 0xC0}, {CEC_OP_REPORT_ARC_INITIATED, 0xC1},
    {CEC_OP_REPORT_ARC_TERMINATED, 0xC2}, {CEC_OP_REQUEST_ARC_INITIATION, 0xC3},
    {CEC_OP_REQUEST_ARC_TERMINATION, 0xC4}, {CEC_OP_TERMINATE_ARC, 0xC5}
};
// Walks the table at compile time for the static_assert below. If CEC_OP_STANDBY became 0x37, its
// row would hold 0x37 against 0x36, the function would return false and the build would stop. An
// opcode without a row is not checked.
constexpr bool opcodesPinned()
{
    for (const OpcodePin& p : kOpcodePins) {
        if (p.named != p.wire) {
            return false;
        }
    }
    return true;
}
static_assert(opcodesPinned(), "every CEC opcode keeps its number");

// Every test here starts from volume 40 with mute on, so a changed level and a cleared mute both
// show. In an audio status that state reads 0xA8: 0x80 for mute plus 0x28 for 40.
class CecRxTest : public cectest::CecAppTest {
protected:
    void SetUp() override
    {
        cectest::CecAppTest::SetUp();
        ASSERT_EQ(0, uAcfgSetVolume(40, 0));
        ASSERT_EQ(0, uAcfgSetMute(1));
    }
    // Polls the first of the pool's counts until it equals n and returns false if it never does.
    // The application works on its own threads, so one immediate reading could come too early.
    static bool pendingCount(int n)
    {
        return apptest::eventually([n] { return poolCounts().first == n; });
    }
    // Returns nothing because the ASSERT macros need a void function. The source changes some time
    // after the command, hence the wait: TV key presses count only once ARC is the current source.
    static void playArc()
    {
        u_cli_parser_arg("app.sm.request_play %u", SM_SOURCE_ARC_IN);
        ASSERT_TRUE(apptest::eventually([] { return uSmGetCurrentSource() == SM_SOURCE_ARC_IN; }));
    }
};

TEST_F(CecRxTest, EachQueryIsAnsweredAndEveryOtherOpcodeRefusedUnlessBroadcast)
{
    // A received frame is written as initiator, destination, opcode and then operands in hex,
    // while frame() takes destination, opcode and operands. A refusal is opcode 0x00 carrying the
    // refused opcode and a reason, sent back to whoever asked: 0xC6 from device 4 is refused to 4.
    // For 0xA4, codes without a descriptor are skipped, so 41 0D still answers for 0D, and reason
    // 3 comes only when none is left.
    const struct {
        const char* rx;
        Answers answers;
    } cases[] = {
        {"0 5 0x8C", {frame(15, 0x87, {0x08, 0x00, 0x46})}},
        {"0 5 0x9F", {frame(0, 0x00, {0x9F, 0x00})}},
        {"0 5 0x91", {frame(0, 0x00, {0x91, 0x00})}},
        {"0 5 0xFF", {frame(0, 0x00, {0xFF, 0x00})}},
        {"4 5 0xC6", {frame(4, 0x00, {0xC6, 0x00})}},
        {"0 15 0xFE", {}},
        {"0 15 0x85", {}},
        {"0 5 0x83", {frame(15, 0x84, {0x00, 0x00, 0x05})}},
        {"0 5 0x7D", {frame(0, 0x7E, {0x01})}},
        {"0 5 0xC3", {frame(0, 0xC0)}},
        {"0 5 0xC4", {frame(0, 0xC5)}},
        {"0 5 0x46", {frame(0, 0x47, {'s', 'o', 'u', 'n', 'd', 'b', 'a', 'r'})}},
        {"0 5 0xA4 0B 02", {frame(0, 0xA3, {0x5F, 0x7F, 0x00, 0x15, 0x07, 0x50})}},
        {"0 5 0xA4 0D", {frame(0, 0xA3, {0x6F, 0x7F, 0x00})}},
        {"0 5 0xA4 3F", {frame(0, 0x00, {0xA4, 0x03})}},
        {"0 5 0xA4 41", {frame(0, 0x00, {0xA4, 0x03})}},
        {"0 5 0xA4 41 0D", {frame(0, 0xA3, {0x6F, 0x7F, 0x00})}},
        {"0 5 0xA4 01 02 03 04 05", {}},
        {"0 5 0x87 01 02 03", {}},
        {"0 5 0x45", {}},
        {"0 5 0x84 20 00 04", {}},
        {"0 5 0x80 00 00 10 00", {frame(15, 0x81, {0x00, 0x00})}},
    };
    // Each answer list is compared whole, so an extra frame fails a row just as a missing one
    // does. An empty list means that nothing may be sent.
    for (const auto& c : cases) {
        EXPECT_EQ(c.answers, answersTo(c.rx)) << c.rx;
    }
}

TEST_F(CecRxTest, OperandCountsBeyondTheStoredSixteenAreReadNoFurther)
{
    // Statuses are held back so that no transmit result arrives while the frames are being
    // counted.
    sim.ctl("hdmitx tx-status hold");
    CecFrame in{};
    in.ui1Initiator = 0;
    in.ui1Destination = 5;
    // No handler takes this opcode, so a refusal is the one answer a well-formed count can bring.
    in.ui2Opcode = 0xF0;
    memset(in.aui1Operand, 0x11, sizeof in.aui1Operand);
    // All four counts exceed the sixteen operand bytes the frame stores. 20 and 30 are still
    // refused with an answer each; 31 and 200 are dropped.
    for (uint32_t count : {20u, 30u, 31u, 200u}) {
        in.ui4OperandCount = count;
        cecPsrProcessFrameMessage(&in);
    }
    // A null frame must be ignored too. It is passed before the sent frames are read, so an answer
    // to it would raise the count below.
    cecPsrProcessFrameMessage(nullptr);
    const auto sent = sentFrames(sim);
    ASSERT_EQ(2u, sent.size());  // counts of 31 and more get no answer
    EXPECT_EQ(frame(0, 0x00, {0xF0, 0x00}), frameText(sent[0].frame));
}

TEST_F(CecRxTest, AFrameOneOperandShortIsIgnoredAndNothingPastItsCountIsRead)
{
    playArc();  // the TV's keys count
    // Inputs 0 and 1 own the branches 1.1 and 1.2, so a half-read address would find a match.
    // Opcode 0x82 carrying only 0x11, followed by the filler 0x00, would read as 0x1100 and select
    // input 0.
    gHDMIRxInfo[0].physicalAddr = 0x1100;
    gHDMIRxInfo[0].mask = 0xFF00;
    gHDMIRxInfo[1].physicalAddr = 0x1200;
    gHDMIRxInfo[1].mask = 0xFF00;
    // Lies outside both branches, so a stream path wrongly put together from 0x11 and the filler
    // would visibly replace it.
    gTVInfo.ui2StreamPath = 0x4000;
    gTVInfo.ui1Support = 1;
    // Differs from "fra", which the two carried letters and the filler 'a' would spell if the
    // third byte were read.
    ASSERT_EQ(0, uAcfgCecMenuLanguSet("deu"));
    sim.ctl("hdmitx tx-status hold");

    // A request to the TV, acknowledged and waiting for its reply.
    const auto awaitReply = [this](int32_t (*send)(uint32_t)) {
        // The inner lambda is stored in the table and runs later, so it keeps its own copy of the
        // function pointer. The newest sent frame's tag leads to its event; the lock covers that
        // look-up and is released before status 0 moves the event on to waiting for a reply.
        return [this, send] {
            ASSERT_EQ(0, send(CEC_LA_TV));
            cecSemaMtxLock();
            CecEvent* event = cecCtrlEventFromTag(sentFrames(sim).back().tag);
            cecSemaMtxNulock();
            cecPsrProcessAckMessage(0, event);
        };
    };
    const auto pending = [](uint32_t request) {
        // A reply that is one operand short must not complete its request, so the event has to be
        // found still waiting under the request's opcode, not the reply's.
        return [request] { return cecCtrlSearchActionEvent(request, CEC_LA_TV, CEC_EVT_WAIT_REPLY) != nullptr; };
    };
    const auto language = [] {
        // One byte longer than the stored code and zeroed, so the text is terminated whatever
        // length is read.
        char stored[ACFG_CEC_MENULANGU_SIZE + 1] = {};
        return uAcfgCecMenuLanguGet(stored) == 0 && std::string(stored) == "deu";
    };
    const auto none = [] {};
    const auto nothingElse = [] { return true; };
    // Every handled opcode that needs operands (the others read none): the operands one short of
    // what the message needs, and past the count bytes that would act if they were read.
    const struct {
        uint16_t opcode;
        // The operands inside the count. The rest of the operand array is filled with the poison
        // byte, chosen to complete a valid message: for 0x44 it is 0x41, which would raise the
        // volume from 40 to 46 and clear the mute.
        std::vector<uint8_t> carried;
        uint8_t poison;
        std::function<void()> setUp;
        std::function<bool()> unchanged;  // besides nothing sent and no input switched
        // Text the parser must print. It proves that the frame reached the length check, and was
        // not dropped earlier for some other reason. Rows that name no text expect this one.
        const char* logged = "too few operands";
    } rows[] = {
        {0x00, {0xC0}, 0x00, awaitReply(cecCtrlInitiateARC),
         [&] { return gTVInfo.ui1Support.load() == 1 && pending(0xC0)(); }},
        {0x32, {'f', 'r'}, 'a', none, language},
        {0x44, {}, 0x41, none, [] { return cectest::storedVolume() == 40 && cectest::storedMute() == 1; },
         "invalid arguments"},
        {0x47, {}, 'T', awaitReply(cecCtrlGiveOSDName), pending(0x46)},
        {0x70, {0x10}, 0x00, none,
         [] { return gPlatformInfo.ui1SysAudioOpen.load() == 0 && gPlatformInfo.ui1FakePlugIn.load() == 0; }},
        {0x80, {0x00, 0x00, 0x12}, 0x00, none, nothingElse},
        {0x81, {0x12}, 0x00, none, nothingElse},
        {0x82, {0x11}, 0x00, none, nothingElse},
        {0x84, {0x20, 0x00}, 0x05, none, nothingElse},
        {0x86, {0x11}, 0x00, none, [] { return gTVInfo.ui2StreamPath.load() == 0x4000; }},
        {0x87, {0x08, 0x00}, 0x46, none, nothingElse, "invalid data"},
        {0x90, {}, 0x00, awaitReply(cecCtrlGiveDevicePowerStatus), pending(0x8F)},
        {0x9E, {}, 0x05, awaitReply(cecCtrlGetCecVersion), pending(0x9F)},
        {0xA4, {}, 0x0B, none, nothingElse},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << "opcode 0x" << std::hex << r.opcode);
        // Rows that expect a reply leave their request waiting on purpose. Emptying the pool keeps
        // such an event from being found by a later row.
        cectest::drainPool();
        gPlatformInfo.ui4ActiveRx = CEC_RX_PORT_1;
        gPlatformInfo.ui1SysAudioOpen = 0;
        gPlatformInfo.ui1FakePlugIn = 0;
        // Runs before the two counts are taken, because some rows send a request here that must
        // not be mistaken for an answer.
        r.setUp();
        const size_t sent = sentFrames(sim).size();
        const size_t switched = cectest::requests(sim, {"SWITCH_RX"}).size();
        CecFrame in{};
        in.ui1Initiator = CEC_LA_TV;
        in.ui1Destination = CEC_LA_AUDIO_SYSTEM;
        in.ui2Opcode = r.opcode;
        // The whole array is filled first and the carried bytes are laid over its start, so every
        // byte past the count is poison.
        memset(in.aui1Operand, r.poison, sizeof in.aui1Operand);
        std::copy(r.carried.begin(), r.carried.end(), in.aui1Operand);
        in.ui4OperandCount = static_cast<uint32_t>(r.carried.size());
        testing::internal::CaptureStdout();
        cecPsrProcessFrameMessage(&in);
        // Pushes buffered log text into the capture before it is read.
        fflush(stdout);
        EXPECT_THAT(testing::internal::GetCapturedStdout(), testing::HasSubstr(r.logged));
        EXPECT_EQ(sent, sentFrames(sim).size()) << "nothing answered";
        EXPECT_EQ(switched, cectest::requests(sim, {"SWITCH_RX"}).size()) << "no input switched";
        EXPECT_EQ(CEC_RX_PORT_1, gPlatformInfo.ui4ActiveRx.load());
        EXPECT_TRUE(r.unchanged());
    }

    // The store, the current source and these globals outlive the test within the process, so each
    // is put back for the tests that follow.
    ASSERT_EQ(0, uAcfgCecMenuLanguSetDefault());
    u_cli_parser_arg("app.sm.inform_stop %u", SM_SOURCE_ARC_IN);
    ASSERT_TRUE(apptest::eventually([] { return uSmGetCurrentSource() != SM_SOURCE_ARC_IN; }));
    gPlatformInfo.ui4ActiveRx = CEC_RX_PORT_0;
    gTVInfo.ui2StreamPath = 0;
    gTVInfo.ui1Support = 0;
    for (CecHdmiRxInfo& rx : gHDMIRxInfo) {
        rx.physicalAddr = 0;
        rx.mask = 0;
    }
}

TEST_F(CecRxTest, TransmitStatusesReleaseOrKeepTheirEvents)
{
    sim.ctl("hdmitx tx-status hold");
    // Acknowledged requests wait for their reply; everything else ends with its status, and an
    // ack other than 0 and 1 leaves the event to its time-out.
    const struct {
        int32_t (*send)();
        // 0 means the frame was acknowledged and 1 that it was not. A broadcast or a poll ends
        // with either, while a request to the TV goes on to wait after 0.
        uint32_t ack;
        uint32_t state;  // of the event afterwards; CEC_EVT_FREE when released
    } cases[] = {
        {[] { return cecCtrlGiveOSDName(CEC_LA_TV); }, 1, CEC_EVT_FREE},
        {[] { return cecCtrlGiveOSDName(CEC_LA_TV); }, 0, CEC_EVT_WAIT_REPLY},
        {[] { return cecCtrlGiveOSDName(CEC_LA_TV); }, 2, CEC_EVT_SENT},
        {[] { return cecCtrlReportPowerStatus(0, CEC_LA_TV); }, 0, CEC_EVT_FREE},
        {[] { return cecCtrlStandby(CEC_LA_BROADCAST); }, 1, CEC_EVT_FREE},
        {[] { return cecCtrlStandby(CEC_LA_BROADCAST); }, 0, CEC_EVT_FREE},
        {[] { return cecCtrlPollingDevice(CEC_LA_AUDIO_SYSTEM); }, 1, CEC_EVT_FREE},
        {[] { return cecCtrlPollingDevice(CEC_LA_AUDIO_SYSTEM); }, 0, CEC_EVT_FREE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "case " << (&c - cases) << " ack " << c.ack);
        // The second and third cases leave their events in use, so each case begins by emptying
        // the pool.
        cectest::drainPool();
        ASSERT_EQ(0, c.send());
        const auto sent = sentFrames(sim);
        // Identifies this case's event after later frames have been sent.
        const uint32_t tag = sent.back().tag;
        releaseStatuses(c.ack);
        // Handled in order: once the answer to a later query is out, the status has been taken.
        receive("0 5 0x8F");
        ASSERT_TRUE(apptest::eventually([&] {
            const auto now = sentFrames(sim);
            return now.size() > sent.size() && frameText(now.back().frame) == frame(0, 0x90, {0x00});
        }));
        // The one additional frame is the power status answer, so a second attempt at the
        // unacknowledged frame would show here.
        EXPECT_EQ(sent.size() + 1, sentFrames(sim).size()) << "no resend";
        cecSemaMtxLock();
        // Copied while the lock is held, so the checks below read one consistent state even if the
        // application goes on using the pool.
        const CecEvent event = *cecCtrlEventFromTag(tag);
        cecSemaMtxNulock();
        EXPECT_EQ(c.state, event.ui4State);
        EXPECT_EQ(c.state == CEC_EVT_FREE, event.ui4Kind == CEC_KIND_FREE);
        // Polling its own address must leave address 5 in place whatever the status says.
        EXPECT_EQ(CEC_LA_AUDIO_SYSTEM, gHDMITXInfo[0].logicalAddr.load());
        releaseStatuses(1);  // the answer's, so the next case's status is the only one waiting
    }
    // The poll as it was handed over: initiator 5, destination 5, then the opcode 0xFFFF, low byte
    // first.
    EXPECT_NE(std::string::npos, sim.ctl("log cec").find("tx 05 05 ff ff 00"));
}

TEST_F(CecRxTest, AReplyReleasesItsRequestAndItsAbsenceTimesOut)
{
    sim.ctl("hdmitx tx-status hold");
    ASSERT_EQ(0, cecCtrlGiveOSDName(CEC_LA_TV));
    releaseStatuses(0);
    ASSERT_TRUE(apptest::eventually([] { return cecCtrlSearchActionEvent(0x46, 0, CEC_EVT_WAIT_REPLY) != nullptr; }));
    // A reply from another device is not this request's.
    receive("4 5 0x47 54 56");
    receive("0 5 0x47 54 56");
    EXPECT_TRUE(pendingCount(0));

    // The second request is acknowledged but gets no reply, so only the time-out can release it.
    ASSERT_EQ(0, cecCtrlGiveOSDName(CEC_LA_TV));
    const double sentAt = sentFrames(sim).back().time;
    releaseStatuses(0);
    // Seen pending first, so the zero on the next line can only be its release.
    ASSERT_TRUE(pendingCount(1));
    ASSERT_TRUE(pendingCount(0));
    // Measured on the simulator's clock, as the sending time is. Together with the count below it
    // shows that the request was neither dropped early nor sent again.
    EXPECT_GE(simSeconds() - sentAt, 1.75);
    EXPECT_EQ(2u, sentFrames(sim).size());
}

// Key 41 raises and 42 lowers the volume by 6. Raising stops at 100, so 97 gives 100. Lowering
// stops at 6, so 11 gives 6, and a level already below that, such as 3, stays as it is.
TEST_F(CecRxTest, TvVolumeKeysMoveTheStoredVolumeWhileItsAudioPlays)
{
    playArc();
    const struct {
        uint8_t from;
        const char* key;
        uint8_t to;
    } cases[] = {
        {40, "41", 46}, {97, "41", 100}, {100, "41", 100}, {12, "42", 6}, {11, "42", 6}, {6, "42", 6}, {3, "42", 3},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(0, uAcfgSetVolume(c.from, 0));
        // Muted again for every row, because a volume key clears the mute even when the level
        // cannot move.
        ASSERT_EQ(0, uAcfgSetMute(1));
        EXPECT_EQ(Answers{}, answersTo(std::string("0 5 0x44 ") + c.key)) << int{c.from} << " " << c.key;
        EXPECT_EQ(c.to, cectest::storedVolume()) << int{c.from} << " " << c.key;
        EXPECT_EQ(0, cectest::storedMute());
    }

    // Two operands do nothing.
    ASSERT_EQ(0, uAcfgSetMute(1));
    EXPECT_EQ(Answers{}, answersTo("0 5 0x44 41 41"));
    EXPECT_EQ(1, cectest::storedMute());

    ASSERT_EQ(0, uAcfgSetVolume(40, 0));
    // Key 43 toggles the mute and, unlike the volume keys, is answered with an audio status. From
    // muted, the first press gives 0x28, volume 40 unmuted; the second gives 0xA8, the same volume
    // with the mute bit set.
    EXPECT_EQ(Answers{frame(0, 0x7A, {0x28})}, answersTo("0 5 0x44 43"));
    EXPECT_EQ(std::make_pair(uint8_t{40}, uint8_t{0}), std::make_pair(cectest::storedVolume(), cectest::storedMute()));
    EXPECT_EQ(Answers{frame(0, 0x7A, {0xA8})}, answersTo("0 5 0x44 43"));
    EXPECT_EQ(1, cectest::storedMute());

    // Another source's audio: the TV's keys are not the soundbar's.
    u_cli_parser_arg("app.sm.inform_stop %u", SM_SOURCE_ARC_IN);
    ASSERT_TRUE(apptest::eventually([] { return uSmGetCurrentSource() != SM_SOURCE_ARC_IN; }));
    EXPECT_EQ(Answers{}, answersTo("0 5 0x44 41"));
    // Still 40 and muted: had the key counted, this would read 46 and unmuted.
    EXPECT_EQ(std::make_pair(uint8_t{40}, uint8_t{1}), std::make_pair(cectest::storedVolume(), cectest::storedMute()));
}

TEST_F(CecRxTest, AudioStatusCarriesMuteAndVolume)
{
    EXPECT_EQ(Answers{frame(0, 0x7A, {0xA8})}, answersTo("0 5 0x71"));
    ASSERT_EQ(0, uAcfgSetVolume(100, 0));
    ASSERT_EQ(0, uAcfgSetMute(0));
    // 0x64 is 100 with the mute bit clear.
    EXPECT_EQ(Answers{frame(0, 0x7A, {0x64})}, answersTo("0 5 0x71"));
}

TEST_F(CecRxTest, SystemAudioModeRequestOnStartsArcAndOffGuardsThePlugIn)
{
    // Frames are found by their position after this mark, which makes the order checkable: the
    // broadcast of the mode comes first, and the ARC request to the TV follows at least 20 ms
    // later.
    const size_t mark = sentFrames(sim).size();
    receive("0 5 0x70 00 00");
    ASSERT_TRUE(apptest::eventually([&] { return sentFrames(sim).size() >= mark + 2; }));
    const auto on = sentFrames(sim);
    EXPECT_EQ(frame(15, 0x72, {0x01}), frameText(on[mark].frame));
    EXPECT_EQ(frame(0, 0xC0), frameText(on[mark + 1].frame));
    EXPECT_GE(on[mark + 1].time - on[mark].time, 0.02);
    EXPECT_EQ(1, gPlatformInfo.ui1SysAudioOpen.load());

    // The request carries an address to switch the mode on and no operand at all to switch it off.
    EXPECT_EQ(Answers{frame(15, 0x72, {0x00})}, answersTo("0 5 0x70"));
    double offAt = 0;
    for (const auto& s : sentFrames(sim)) {
        // Overwritten at each match, so the time kept is that of the last "off" broadcast.
        offAt = frameText(s.frame) == frame(15, 0x72, {0x00}) ? s.time : offAt;
    }
    EXPECT_EQ(0, gPlatformInfo.ui1SysAudioOpen.load());
    double guardedAt = 0;  // the last time the guard was seen up
    ASSERT_TRUE(apptest::eventually([&] {
        // The time is read before the flag, so guardedAt is never later than a moment when the
        // guard was really up. If it is never seen up, guardedAt stays 0 and the check below
        // fails.
        const double now = simSeconds();
        if (gPlatformInfo.ui1FakePlugIn.load() == 0) {
            return true;
        }
        guardedAt = now;
        return false;
    }));
    // The guard holds two seconds; a loaded machine may let this poll see it up last a little
    // early, while a guard of a second, or none, still fails.
    EXPECT_GE(guardedAt - offAt, 1.5);
}

TEST_F(CecRxTest, OsdNameIsTheStoredOne)
{
    // Fourteen characters, the most operands a CEC frame has room for beside its header and
    // opcode, so the name must arrive uncut.
    ASSERT_EQ(0, uAcfgCecOsdNameSet("Living Room TV"));
    EXPECT_EQ(Answers{frame(0, 0x47, {'L', 'i', 'v', 'i', 'n', 'g', ' ', 'R', 'o', 'o', 'm', ' ', 'T', 'V'})},
              answersTo("0 5 0x46"));
    // An empty name is still answered, with a frame that has no operands.
    ASSERT_EQ(0, uAcfgCecOsdNameSet(""));
    EXPECT_EQ(Answers{frame(0, 0x47)}, answersTo("0 5 0x46"));
    // Other tests expect the default name in the answer, and the store keeps what was set.
    ASSERT_EQ(0, uAcfgCecOsdNameSetDefault());
}

TEST_F(CecRxTest, MenuLanguageIsStoredAndArcFollowsTheTv)
{
    // The operands are the ASCII letters of "eng".
    EXPECT_EQ(Answers{}, answersTo("0 5 0x32 65 6E 67"));
    char language[ACFG_CEC_MENULANGU_SIZE + 1] = {};
    ASSERT_EQ(0, uAcfgCecMenuLanguGet(language));
    EXPECT_STREQ("eng", language);

    // The TV's report that ARC has started switches the hardware on and sets the flag, and 0xC2
    // undoes both. Neither report is answered.
    EXPECT_EQ(Answers{}, answersTo("0 5 0xC1"));
    EXPECT_EQ("01\n", sim.ctl("hdmitx last ARC_ENABLE"));
    EXPECT_EQ(1, gHDMITXInfo[0].openARC.load());
    EXPECT_EQ(Answers{}, answersTo("0 5 0xC2"));
    EXPECT_EQ("00\n", sim.ctl("hdmitx last ARC_ENABLE"));
    EXPECT_EQ(0, gHDMITXInfo[0].openARC.load());
}

TEST_F(CecRxTest, ActiveSourceAndStreamPathChooseTheInputOfTheirBranch)
{
    // An address belongs to an input when its masked part equals the input's own address. With
    // 0xFF00 the first two digits decide: 0x1234 masks to 0x1200 and so selects input 1.
    gHDMIRxInfo[0].physicalAddr = 0x1100;
    gHDMIRxInfo[0].mask = 0xFF00;
    gHDMIRxInfo[1].physicalAddr = 0x1200;
    gHDMIRxInfo[1].mask = 0xFF00;
    gPlatformInfo.ui4ActiveRx = CEC_RX_PORT_1;

    // 0x2000 lies in neither branch, so the input stays as it was.
    EXPECT_EQ(Answers{}, answersTo("0 15 0x82 20 00"));
    EXPECT_EQ(CEC_RX_PORT_1, gPlatformInfo.ui4ActiveRx.load());
    EXPECT_EQ(Answers{}, answersTo("0 15 0x82 11 00"));
    EXPECT_EQ("00\n", sim.ctl("hdmitx last SWITCH_RX"));
    EXPECT_EQ(CEC_RX_PORT_0, gPlatformInfo.ui4ActiveRx.load());

    EXPECT_EQ(Answers{}, answersTo("0 15 0x86 12 34"));
    EXPECT_EQ("01\n", sim.ctl("hdmitx last SWITCH_RX"));
    EXPECT_EQ(CEC_RX_PORT_1, gPlatformInfo.ui4ActiveRx.load());
    // The path is stored in full, although only its masked part chose the input.
    EXPECT_EQ(0x1234, gTVInfo.ui2StreamPath.load());
    EXPECT_EQ(Answers{frame(15, 0x81, {0x12, 0x00})}, answersTo("0 15 0x80 11 00 12 00"));

    gPlatformInfo.ui4ActiveRx = CEC_RX_PORT_0;
    gHDMIRxInfo[0].physicalAddr = 0;
    gHDMIRxInfo[0].mask = 0;
    gHDMIRxInfo[1].physicalAddr = 0;
    gHDMIRxInfo[1].mask = 0;
}

TEST_F(CecRxTest, BuildersRefuseWhatTheyCannotSend)
{
    const struct {
        const char* name;
        int32_t (*send)();
    } refused[] = {
        {"feature abort", [] { return cecCtrlFeatureAbort(16, 0x9F, 0); }},
        {"power status", [] { return cecCtrlReportPowerStatus(0, 16); }},
        {"system audio", [] { return cecCtrlSetSystemAudioMode(16, 1); }},
        {"poll 15", [] { return cecCtrlPollingDevice(15); }},
        {"osd name", [] { return cecCtrlSetOSDName(16); }},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(-3, r.send()) << r.name;
    }
    // With transmitter 1 active even well-formed requests are refused, so it has to go back to 0
    // before the sends further down.
    gPlatformInfo.ui4ActiveTx = 1;
    EXPECT_EQ(-3, cecCtrlBroadcastPA());
    EXPECT_EQ(-3, cecCtrlGiveOSDName(0));
    gPlatformInfo.ui4ActiveTx = 0;
    EXPECT_EQ(0u, sentFrames(sim).size());

    sim.ctl("hdmitx tx-status hold");
    // The control byte 0x40 takes one of the fourteen operands, so the text is cut to its first
    // thirteen characters.
    EXPECT_EQ(0, cecCtrlSetOSDString(0, 0x40, "twenty characters!!!"));
    EXPECT_EQ(frame(0, 0x64, {0x40, 't', 'w', 'e', 'n', 't', 'y', ' ', 'c', 'h', 'a', 'r', 'a', 'c'}),
              frameText(sentFrames(sim).back().frame));
    const uint8_t sads[] = {0x5F, 0x7F, 0x00, 0x15, 0x07, 0x50};
    EXPECT_EQ(0, cecCtrlReportShortAudioDescriptor(4, sads, sizeof sads));
    EXPECT_EQ(frame(4, 0xA3, {0x5F, 0x7F, 0x00, 0x15, 0x07, 0x50}), frameText(sentFrames(sim).back().frame));
    // Addresses go out high byte first: 0x1000 becomes 10 00.
    EXPECT_EQ(0, cecCtrlRoutingChange(0x1000, 0x1100));
    EXPECT_EQ(frame(15, 0x80, {0x10, 0x00, 0x11, 0x00}), frameText(sentFrames(sim).back().frame));
    EXPECT_EQ(0, cecCtrlActiveSource(15));
    EXPECT_EQ(frame(15, 0x82, {0x00, 0x00}), frameText(sentFrames(sim).back().frame));
}

TEST(CecSad, CodesOneToFourteenHaveADescriptor)
{
    const struct {
        uint32_t code;
        uint8_t valid;
        std::array<uint8_t, 3> bytes;
    } cases[] = {
        {0, 0, {0xEE, 0xEE, 0xEE}}, {1, 1, {0x0F, 0x7F, 0x07}}, {2, 1, {0x15, 0x07, 0x50}},
        {10, 1, {0x57, 0x06, 0x03}}, {13, 1, {0x6F, 0x7F, 0x00}}, {14, 1, {0x77, 0x7F, 0x00}},
        {15, 0, {0xEE, 0xEE, 0xEE}},
    };
    for (const auto& c : cases) {
        // The 9 and the 0xEE bytes are markers. The valid flag must be overwritten with 0 or 1,
        // and codes 0 and 15 must leave the descriptor bytes untouched.
        CecSadRequest request{c.code, 9, {0xEE, 0xEE, 0xEE}};
        GetShortAudioDescriptor(&request);
        EXPECT_EQ(c.valid, request.ui1Valid) << c.code;
        // Bits 3 to 6 of the first byte hold the code: 0x6F shifted right by three is 13.
        EXPECT_EQ(c.bytes, (std::array<uint8_t, 3>{request.aui1Descriptor[0], request.aui1Descriptor[1],
                                                     request.aui1Descriptor[2]}))
            << c.code;
    }
}

TEST(CecPsr, TheTwentyFourRequestsExpectAReply)
{
    const std::set<uint32_t> requests = {0x08, 0x09, 0x1A, 0x33, 0x34, 0x46, 0x70, 0x71, 0x7D, 0x80, 0x83, 0x85,
                                         0x86, 0x8C, 0x8D, 0x8F, 0x91, 0x97, 0x99, 0x9F, 0xA1, 0xA2, 0xC0, 0xC5};
    // A set drops duplicates, so a number listed twice by mistake would show up here as a smaller
    // size.
    ASSERT_EQ(24u, requests.size());
    // Every opcode the frame's 16-bit field can hold, the poll's 0xFFFF among them, and one past.
    for (uint32_t op = 0; op <= 0x10000; ++op) {
        // count() on a set gives 0 or 1, so the function has to return exactly those values and
        // not just something non-zero.
        ASSERT_EQ(requests.count(op), cecPsrIsHaveResponse(op)) << std::hex << op;
    }
}

}  // namespace
