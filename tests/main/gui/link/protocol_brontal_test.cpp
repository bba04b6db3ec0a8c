// The phone app's protocol without the line: the parser on bursts of exactly their size, the
// framer and both senders, every row of the command table and of the four value tables from frame
// to reply and module event, the EQ conversions, the usage report, and the notification calls.
#include "main/gui/link/protocol_brontal.h"
#include "main/gui/link/wireless_drv.h"
#include "main/gui/wrapper/gui_wrapper.h"
#include "main/gui/link/wrapper_brontal.h"
#include "main/gui/wrapper/gui_wrapper_setting.h"
#include "main/gui/wrapper/wrapper_bt.h"
#include "main/gui/wrapper/wrapper_music.h"
#include "tests/main/gui/link/brontal_report_check.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace {

// The usage counters the report reads: (category + 1) * 100 + item unless a case sets one; none
// beyond the 18 categories, as the tracking's getter.
std::map<std::pair<uint32_t, uint8_t>, uint32_t> gCounters;

uint32_t countersGet(uint32_t category, uint8_t item)
{
    // The report's last category has index 18 and ends here, which is why its text is expected to
    // hold a zero.
    if (category >= 18) {
        return 0;
    }
    const auto at = gCounters.find({category, item});
    // The default differs for each category and item used here, so a mixed-up counter shows:
    // category 3, item 2 gives 402.
    return at != gCounters.end() ? at->second : (category + 1) * 100 + item;
}

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// The equality operator lets whole lists of events be compared at once, in number, order and
// parameter.
struct Event {
    uint16_t evt;
    Bytes param;
    bool operator==(const Event& o) const { return evt == o.evt && param == o.param; }
};

std::vector<Bytes> gWrites;
// Runs parallel to gWrites, one entry per write. SetUp does not clear it, so a test that reads the
// times must empty both lists together, as the chunk test does.
std::vector<Clock::time_point> gWriteTimes;
std::vector<Event> gEvents;
uint8_t gPowerOn = 0;

// Also notes when each write came, since the pause between packets is part of what is tested.
int32_t recordWrite(uint16_t, const uint8_t* buf, uint32_t len)
{
    gWrites.emplace_back(buf, buf + len);
    gWriteTimes.push_back(Clock::now());
    return static_cast<int32_t>(len);
}

// As many bytes of the parameter as the hub reads for the event.
size_t paramSize(uint16_t evt)
{
    // The callback is given no length, so the size has to follow from the event number. A new
    // event with a parameter wider than one byte needs a case here, or only its first byte is
    // compared.
    switch (evt) {
    case 0: case 1: case 85: case 97:
        return 0;
    case 3: case 4: case 5:
        return 2;
    case 15:
        return sizeof(BrontalCusEq);
    default:
        return 1;
    }
}

void recordEvent(uint16_t evt, const uint8_t* param)
{
    // For a null pointer the size is forced to 0, so the range built from it below is empty and
    // nothing is read.
    const size_t n = param != nullptr ? paramSize(evt) : 0;
    gEvents.push_back({evt, Bytes(param, param + n)});
}

void guiSetting(GuiWidgetSetting* out)
{
    *out = GuiWidgetSetting{};
    // Only the power state follows the test; the rest of the structure is zero.
    out->pwr_on = gPowerOn;
}

// A second implementation of the checksum, kept apart from the one under test. It starts at 0xAA
// for both directions and leaves out the length bytes: group 2, id 3 and payload 0x14 give
// AA+02+03+14 = 0xC3, even in a frame that starts with 0xBB.
uint8_t sum(uint8_t group, uint8_t id, const Bytes& payload)
{
    unsigned s = 0xAA + group + id;
    for (uint8_t b : payload) {
        s += b;
    }
    return static_cast<uint8_t>(s);
}

// The length is 16 bits, low byte first, and counts the payload alone, so a frame is six bytes
// longer than its payload.
Bytes frame(uint8_t head, uint8_t group, uint8_t id, const Bytes& payload)
{
    Bytes f = {head, static_cast<uint8_t>(payload.size() & 0xFF), static_cast<uint8_t>(payload.size() >> 8), group, id};
    f.insert(f.end(), payload.begin(), payload.end());
    f.push_back(sum(group, id, payload));
    return f;
}

// 0xAA heads the frames that go to the soundbar.
Bytes in(uint8_t group, uint8_t id, const Bytes& payload = {})
{
    return frame(0xAA, group, id, payload);
}

// 0xBB heads the frames that go to the app.
Bytes out(uint8_t group, uint8_t id, const Bytes& payload)
{
    return frame(0xBB, group, id, payload);
}

// The burst in a heap block of exactly its size, so a read past it is caught.
void receive(const Bytes& burst)
{
    auto block = std::make_unique<uint8_t[]>(burst.size());
    std::memcpy(block.get(), burst.data(), burst.size());
    guiWrapperProtocolBrontalPacketRcv(block.get(), static_cast<uint32_t>(burst.size()));
}

// Rounds down to whole milliseconds, so a pause that was too short cannot pass a lower bound by
// rounding.
int64_t msSince(Clock::time_point t0)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

// Connects the protocol to recorders instead of a port and gives it a known settings record to
// answer from. That record is shared by the whole process, so it is saved before the first change
// and put back in TearDown.
class BrontalTest : public sbtest::SandboxTest {
protected:
    void SetUp() override
    {
        gWrites.clear();
        gEvents.clear();
        gPowerOn = 1;
        gCounters.clear();
        const GuiWirelessDevOps ops{nullptr, nullptr, nullptr, recordWrite};
        guiWrapperWirelessDrvRegister(WIRELESS_DEV_E_ATS2853, &ops);
        guiWrapperProtocolBrontalRcvRegisterCbk(recordEvent);
        guiWrapperProtocolBrontalGuiGetRegister(guiSetting, countersGet);
        guiWrapperLinkCbkRegister();
        saved = *guiWrapperSettingRecord();
        GuiWrapperSetting& s = *guiWrapperSettingRecord();
        // The rows of the command table rely on these values. Source 2, standby 2, screensaver 1
        // and EQ mode 0 reach the app as 1, 3, 2 and 2, and the dimmer's 0x103 is there to show
        // that only its low byte is sent.
        s.eq_mode = 0;
        s.vol = 20;
        s.aud_src = 2;
        s.mute_sts = 0;
        s.tone_vol = 7;
        s.lcd_dimmer_lvl = 0x103;
        s.led_dimmer_lvl = 2;
        s.auto_standby = 2;
        s.auto_screensaver = 1;
    }
    void TearDown() override
    {
        *guiWrapperSettingRecord() = saved;
        // Removes the test's two getters, so the protocol does not keep pointers to them after the
        // test.
        guiWrapperProtocolBrontalGuiGetRegister(nullptr, nullptr);
        guiWrapperWirelessDrvUnRegister(WIRELESS_DEV_E_ATS2853);
    }

    GuiWrapperSetting saved{};
};

TEST_F(BrontalTest, ParserTakesOnlyTheFrameAtTheStartWithinTheBytesReceived)
{
    Bytes full = in(0x02, 0x03, Bytes(255, 0x01));
    Bytes tooLong = full;
    // Changes the length from 255 to 256, low byte first. The extra byte makes the burst 262 bytes
    // long, enough for a frame of that length, so the case is not simply a cut one.
    tooLong[1] = 0x00;
    tooLong[2] = 0x01;  // 256
    tooLong.push_back(0x00);
    Bytes wraps = in(0x02, 0x03, {0x14});
    // 0xFFFF plus the six bytes around a payload would be 5 in 16 bits, and a size check on that
    // sum would accept this burst of 7 bytes.
    wraps[1] = 0xFF;
    wraps[2] = 0xFF;
    Bytes badSum = in(0x02, 0x03, {0x14});
    badSum.back() ^= 1;
    Bytes two = in(0x01, 0x07);
    const Bytes second = in(0x01, 0x06);
    two.insert(two.end(), second.begin(), second.end());
    // Two payload bytes need a frame of 8; without the checksum only 7 are there.
    Bytes cut = in(0x02, 0x03, {0x14, 0x15});
    cut.pop_back();
    struct Case {
        const char* what;
        Bytes burst;
        int32_t ret;
        uint8_t id;
        uint16_t len;
    };
    // Unlike the Bluetooth module's protocol, an empty payload is allowed here, so the shortest
    // frame has 6 bytes and the case with 5 is refused.
    const std::vector<Case> cases = {
        {"one payload byte", in(0x02, 0x03, {0x14}), 0, 0x03, 1},
        {"no payload: the fifth byte is the checksum", in(0x01, 0x07), 0, 0x07, 0},
        {"255 payload bytes", full, 0, 0x03, 255},
        {"256 payload bytes", tooLong, -1, 0, 0},
        {"a length of 0xFFFF does not wrap", wraps, -1, 0, 0},
        {"bad checksum", badSum, -1, 0, 0},
        {"two frames: the first", two, 0, 0x07, 0},
        {"cut before its checksum", cut, -1, 0, 0},
        {"shorter than any frame", {0xAA, 0x00, 0x00, 0x01, 0x07}, -1, 0, 0},
        {"all garbage", Bytes(40, 0x55), -1, 0, 0},
    };
    for (const Case& c : cases) {
        auto block = std::make_unique<uint8_t[]>(c.burst.size());
        std::memcpy(block.get(), c.burst.data(), c.burst.size());
        BrontalPacket pkt{};
        EXPECT_EQ(c.ret, guiWrapperProtocolBrontalUnPack(&pkt, block.get(), static_cast<uint32_t>(c.burst.size())))
            << c.what;
        if (c.ret == 0) {
            EXPECT_EQ(c.id, pkt.id) << c.what;
            EXPECT_EQ(c.len, pkt.len) << c.what;
            // The checksum follows the payload directly, so its index moves with the length: 5
            // without payload, 6 with one byte.
            EXPECT_EQ(c.burst[5 + c.len], pkt.chk) << c.what;
        }
    }
    // The first argument picks the direction: 0 expects 0xAA from the app, 1 expects 0xBB towards
    // it.
    EXPECT_EQ(1u, guiWrapperProtocolBrontalHeadChk(0, Bytes{0xAA}.data()));
    EXPECT_EQ(1u, guiWrapperProtocolBrontalHeadChk(1, Bytes{0xBB}.data()));
    EXPECT_EQ(0u, guiWrapperProtocolBrontalHeadChk(1, Bytes{0xAA}.data()));
    // With no buffer, or with fewer bytes than reach the group, nothing is added and the starting
    // value 0xAA comes back.
    EXPECT_EQ(0xAA, guiWrapperProtocolBrontalChkSum(nullptr, 6));
    EXPECT_EQ(0xAA, guiWrapperProtocolBrontalChkSum(Bytes{0xBB, 0, 0}.data(), 3));
}

TEST_F(BrontalTest, BurstsOfOtherProtocolsCutFramesAndRowsWithoutHandlerAreDropped)
{
    receive({0x28, 0x06, 0x21, 0x02, 0x00, 0xAE});
    // A frame cut across two bursts: neither half is parsed, and the next good frame is.
    const Bytes whole = in(0x02, 0x03, {0x30});
    // The whole frame has 7 bytes, cut here into 4 and 3. Joined they would be valid, so the empty
    // event list below shows that bursts are not glued together.
    receive(Bytes(whole.begin(), whole.begin() + 4));
    receive(Bytes(whole.begin() + 4, whole.end()));
    // These three frames are well formed, but their commands have no handler; they must raise no
    // event and get no reply.
    receive(in(0x01, 0x01));
    receive(in(0x02, 0x01, {0x01}));
    receive(in(0x03, 0x01, {0x01}));
    EXPECT_TRUE(gEvents.empty());
    EXPECT_TRUE(gWrites.empty());
    receive(whole);
    // Volume 0x30 is 48 and the record holds 20, so the command raises an event instead of being
    // echoed.
    EXPECT_EQ((std::vector<Event>{{13, {0x30}}}), gEvents);
}

TEST_F(BrontalTest, FramerAndDirectSenderWriteOneFrameOfAtMost255PayloadBytes)
{
    guiWrapperProtocolBrontalSndPacket(0x02, 0x03, 1, Bytes{0x14}.data());
    ASSERT_EQ(1u, gWrites.size());
    EXPECT_EQ((Bytes{0xBB, 0x01, 0x00, 0x02, 0x03, 0x14, 0xC3}), gWrites[0]);

    const Bytes big(255, 0x02);
    guiWrapperProtocolBrontalSndPacket(0x01, 0x08, 255, big.data());
    ASSERT_EQ(2u, gWrites.size());
    // The largest payload allowed gives a frame of 261 bytes, and its length bytes are FF 00.
    EXPECT_EQ(out(0x01, 0x08, big), gWrites[1]);

    BrontalPacket pkt{};
    pkt.len = 256;
    __guiWrapperProtocolBrontalPacketSnd(&pkt);
    // As long as the largest length claimed below, so that even a sender which read all of it
    // would stay inside the buffer.
    const Bytes huge(1024, 0x01);
    guiWrapperProtocolBrontalSndPacket(0x01, 0x08, 1023, huge.data());
    guiWrapperProtocolBrontalSndPacket(0x01, 0x08, 1024, huge.data());
    EXPECT_EQ(2u, gWrites.size()) << "256 bytes and more are refused";
}

// This sender has a lower limit than the framer: 42 payload bytes pass and 43 give -1 with nothing
// written. The time is taken around each call because the pause of at least 50 ms is part of the
// call itself.
TEST_F(BrontalTest, TheHubSenderPacesEverySlot0MessageAndTakesOnlyItsOwn)
{
    const Bytes payload(42, 0x11);
    auto t0 = Clock::now();
    EXPECT_EQ(0, guiWrapperBrontalSndPacket(0x02, 0x03, 42, payload.data()));
    EXPECT_GE(msSince(t0), 50);
    ASSERT_EQ(1u, gWrites.size());
    EXPECT_EQ(out(0x02, 0x03, payload), gWrites[0]);

    EXPECT_EQ(-1, guiWrapperBrontalSndPacket(0x02, 0x03, 43, Bytes(43, 0x11).data()));
    EXPECT_EQ(1u, gWrites.size());

    // The Bluetooth module's own message is framed by its protocol only, and paced here too.
    t0 = Clock::now();
    EXPECT_EQ(0, guiWrapperBtSndPacket(0x81, 0x2D, 1, Bytes{1}.data()));
    EXPECT_GE(msSince(t0), 50);
    // One new write and not two: the message was not framed a second time with 0xBB. The first
    // byte 0x82 shows which protocol took it.
    ASSERT_EQ(2u, gWrites.size());
    EXPECT_EQ(0x82, gWrites[1][0]);
}

// One row of the command table as the app drives it.
struct Row {
    const char* what;
    Bytes frameIn;
    std::vector<Bytes> replies;
    std::vector<Event> events;
};

void runRows(const std::vector<Row>& rows)
{
    // Both lists are emptied for each row and compared in full, so a row also fails on a reply or
    // event that it does not name.
    for (const Row& r : rows) {
        gWrites.clear();
        gEvents.clear();
        receive(r.frameIn);
        EXPECT_EQ(r.replies, gWrites) << r.what;
        EXPECT_EQ(r.events, gEvents) << r.what;
    }
}

TEST_F(BrontalTest, EveryCommandRowAnswersOrRaisesItsEvent)
{
    // The reply starts with the minutes in use (60, 16 bits) and the number of choices (9). Then
    // come the choices, 16 bits each with the low byte first: 0 for never, followed by the eight
    // of the loop. That makes 21 bytes.
    Bytes standbyChoices = {60, 0, 9, 0, 0};
    for (uint16_t m : {15, 30, 60, 240, 480, 720, 1440, 2880}) {
        standbyChoices.push_back(static_cast<uint8_t>(m & 0xFF));
        standbyChoices.push_back(static_cast<uint8_t>(m >> 8));
    }
    // Setting the source or volume already in use is answered with an echo and no event, while
    // another value raises the event and gets no reply. The standby commands do both. Minutes that
    // are not among the choices, such as 100, fall back to never: the reply is 0 and the event
    // carries 8.
    const std::vector<Row> rows = {
        {"get source", in(1, 0x06), {out(1, 0x06, {1})}, {}},
        {"get volume", in(1, 0x07), {out(1, 0x07, {20})}, {}},
        {"get EQ of a preset: its mode", in(1, 0x08), {out(1, 0x08, {2})}, {}},
        {"get tone volume", in(1, 0x0A), {out(1, 0x0A, {7})}, {}},
        {"get standby code", in(1, 0x0B), {out(1, 0x0B, {3})}, {}},
        {"get screensaver", in(1, 0x0C), {out(1, 0x0C, {2})}, {}},
        {"get power", in(1, 0x0D), {out(1, 0x0D, {1})}, {}},
        {"get sound on", in(1, 0x0E), {out(1, 0x0E, {1})}, {}},
        {"get display dimmer: its low byte", in(1, 0x0F), {out(1, 0x0F, {3})}, {}},
        {"get LED dimmer", in(1, 0x10), {out(1, 0x10, {2})}, {}},
        {"get standby minutes and choices", in(1, 0x17), {out(1, 0x17, standbyChoices)}, {}},
        {"get upmix", in(1, 0x18), {out(1, 0x18, {0})}, {}},
        {"set the source in use: echoed", in(2, 0x02, {1}), {out(2, 0x02, {1})}, {}},
        {"set another source", in(2, 0x02, {5}), {}, {{10, {1}}}},
        {"set the volume in use: echoed", in(2, 0x03, {20}), {out(2, 0x03, {20})}, {}},
        {"set another volume", in(2, 0x03, {30}), {}, {{13, {30}}}},
        {"set tone volume", in(2, 0x06, {9}), {}, {{14, {9}}}},
        {"set standby code", in(2, 0x07, {6}), {out(2, 0x07, {6})}, {{2, {3}}}},
        {"set screensaver", in(2, 0x08, {0}), {}, {{3, {3, 0}}}},
        {"power on", in(2, 0x09, {1}), {}, {{0, {}}}},
        {"power idle", in(2, 0x09, {0}), {}, {{1, {}}}},
        {"sound on", in(2, 0x0A, {1}), {}, {{12, {0}}}},
        {"sound off", in(2, 0x0A, {0}), {}, {{12, {1}}}},
        {"factory reset", in(2, 0x0B), {}, {{85, {}}}},
        {"set display dimmer", in(2, 0x0C, {4}), {}, {{4, {4, 0}}}},
        {"set LED dimmer", in(2, 0x0E, {1}), {}, {{5, {1, 0}}}},
        {"100 minutes: never", in(2, 0x15, {100, 0}), {out(2, 0x15, {0, 0})}, {{2, {8}}}},
        {"2880 minutes", in(2, 0x15, {0x40, 0x0B}), {out(2, 0x15, {0x40, 0x0B})}, {{2, {7}}}},
        {"set upmix", in(2, 0x16, {1}), {}, {{95, {1}}}},
        {"number of report categories", in(4, 0x01), {out(4, 0x01, {19, 0})}, {}},
        {"clear usage counters", in(4, 0x03), {}, {{97, {}}}},
    };
    runRows(rows);

    gPowerOn = 0;
    // Sound on is the opposite of the stored mute flag, so a muted record has to answer 0.
    guiWrapperSettingRecord()->mute_sts = 1;
    runRows({{"get power while idle", in(1, 0x0D), {out(1, 0x0D, {0})}, {}},
             {"get sound on while muted", in(1, 0x0E), {out(1, 0x0E, {0})}, {}}});
}

// {device, app} rows as the app's documentation gives them; the unknown pair last.
struct Pair {
    uint8_t device;
    uint8_t app;
};

// Written out here instead of taken from the code under test, so that a wrong row there cannot
// confirm itself. A new value in the protocol's tables needs its pair here too.
const std::vector<Pair> kSrcPairs = {{0, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {1, 5}};
const std::vector<Pair> kStandbyPairs = {{8, 0}, {0, 1}, {1, 2}, {2, 3}, {3, 6}, {4, 7}, {5, 8}, {6, 4}, {7, 5}};
const std::vector<Pair> kScreensaverPairs = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};
const std::vector<Pair> kEqPairs = {{0, 2}, {1, 1}, {2, 6}, {3, 3}, {4, 4}, {5, 5}, {6, 7}, {7, 8}};

// Gives -1 when no pair matches, which the callers turn into "no reply expected". The device value
// is 32 bits wide like the loop variable, so it is not cut before the comparison.
int appOf(const std::vector<Pair>& pairs, uint32_t device)
{
    for (const Pair& p : pairs) {
        if (p.device == device) {
            return p.app;
        }
    }
    return -1;
}

// The opposite direction, also with -1 for a value the app may send but the table does not hold.
int deviceOf(const std::vector<Pair>& pairs, uint8_t app)
{
    for (const Pair& p : pairs) {
        if (p.app == app) {
            return p.device;
        }
    }
    return -1;
}

TEST_F(BrontalTest, EveryRowOfTheValueTablesBothWays)
{
    std::vector<Row> rows;
    auto name = [](const char* what, int v) { return std::string(what) + " " + std::to_string(v); };
    std::vector<std::string> names;  // the rows keep pointers to these
    // The rows keep c_str() pointers, and a reallocation could move the strings and leave them
    // dangling. Thirty names are added, well below the 200 reserved.
    names.reserve(200);
    // Runs past the end of each table; the longest one, standby, ends at device value 8. An
    // unmapped value in the record must give no reply at all.
    for (uint32_t d = 0; d < 10; ++d) {
        guiWrapperSettingRecord()->aud_src = d;
        guiWrapperSettingRecord()->auto_standby = d;
        guiWrapperSettingRecord()->auto_screensaver = d;
        const int src = appOf(kSrcPairs, d);
        const int standby = appOf(kStandbyPairs, d);
        const int saver = appOf(kScreensaverPairs, d);
        names.push_back(name("get device source/standby/screensaver", static_cast<int>(d)));
        runRows({{names.back().c_str(), in(1, 0x06), src < 0 ? std::vector<Bytes>{} : std::vector<Bytes>{out(1, 0x06, {uint8_t(src)})}, {}},
                 {names.back().c_str(), in(1, 0x0B), standby < 0 ? std::vector<Bytes>{} : std::vector<Bytes>{out(1, 0x0B, {uint8_t(standby)})}, {}},
                 {names.back().c_str(), in(1, 0x0C), saver < 0 ? std::vector<Bytes>{} : std::vector<Bytes>{out(1, 0x0C, {uint8_t(saver)})}, {}}});
    }
    guiWrapperSettingRecord()->aud_src = 99;  // every mapped source differs from it
    for (uint8_t a = 0; a < 20; ++a) {
        // App value 16 is a second name for device source 0 and stands outside the pairs, since
        // deviceOf would find no row for it.
        const int src = a == 16 ? 0 : deviceOf(kSrcPairs, a);
        const int standby = deviceOf(kStandbyPairs, a);
        const int saver = deviceOf(kScreensaverPairs, a);
        names.push_back(name("set app value", a));
        const char* what = names.back().c_str();
        rows.push_back({what, in(2, 0x02, {a}), {}, src < 0 ? std::vector<Event>{} : std::vector<Event>{{10, {uint8_t(src)}}}});
        // Only the standby command is answered at once, with the app's own code. Source and
        // screensaver raise their event alone.
        rows.push_back({what, in(2, 0x07, {a}), standby < 0 ? std::vector<Bytes>{} : std::vector<Bytes>{out(2, 0x07, {a})},
                        standby < 0 ? std::vector<Event>{} : std::vector<Event>{{2, {uint8_t(standby)}}}});
        rows.push_back({what, in(2, 0x08, {a}), {}, saver < 0 ? std::vector<Event>{} : std::vector<Event>{{3, {uint8_t(saver), 0}}}});
    }
    runRows(rows);

    // The first argument is the direction: 1 turns the device's mode into the app's, 0 does the
    // reverse. The output starts as 0xEE to prove that it is written even on failure, where it
    // becomes 9 for the app or 8 for the device and the call returns -1.
    for (uint8_t v = 0; v < 12; ++v) {
        uint8_t device = v;
        uint8_t app = 0xEE;
        const int wantApp = appOf(kEqPairs, v);
        EXPECT_EQ(wantApp < 0 ? -1 : 0, guiWrapperProtocolBrontalEqModePareScaler(1, &device, &app)) << int(v);
        EXPECT_EQ(wantApp < 0 ? 9 : wantApp, app) << int(v);
        app = v;
        device = 0xEE;
        const int wantDevice = deviceOf(kEqPairs, v);
        EXPECT_EQ(wantDevice < 0 ? -1 : 0, guiWrapperProtocolBrontalEqModePareScaler(0, &device, &app)) << int(v);
        EXPECT_EQ(wantDevice < 0 ? 8 : wantDevice, device) << int(v);
    }
}

// The gain rises by one per band, so a band that is skipped or swapped changes the result: a base
// of -3 gives -3 up to 6.
BrontalCusEq curve(uint32_t mode, int16_t base)
{
    BrontalCusEq eq{};
    eq.mode = mode;
    for (uint32_t i = 0; i < BRONTAL_EQ_BANDS; ++i) {
        eq.band[i] = {gBrontalEqFreq[i], static_cast<int16_t>(base + static_cast<int16_t>(i))};
    }
    return eq;
}

// Builds the app's EQ payload: the mode byte, then four bytes per point, frequency before gain and
// low byte first. A gain of -5 becomes FB FF.
Bytes points(const std::vector<std::pair<uint16_t, int16_t>>& pts, uint8_t appMode)
{
    Bytes p = {appMode};
    for (const auto& [f, g] : pts) {
        p.push_back(static_cast<uint8_t>(f & 0xFF));
        p.push_back(static_cast<uint8_t>(f >> 8));
        p.push_back(static_cast<uint8_t>(static_cast<uint16_t>(g) & 0xFF));
        p.push_back(static_cast<uint8_t>(static_cast<uint16_t>(g) >> 8));
    }
    return p;
}

TEST_F(BrontalTest, EqPointsFromTheAppAreMatchedByOrderOrFrequency)
{
    std::vector<std::pair<uint16_t, int16_t>> ten;
    // The frequencies 7 to 16 are none of the bands' own, so these gains can only land by their
    // position.
    for (int i = 0; i < 10; ++i) {
        ten.emplace_back(static_cast<uint16_t>(7 + i), static_cast<int16_t>(-20 - i));
    }
    auto eleven = ten;
    // 31 is a real band frequency, yet with eleven points neither the order nor the frequency is
    // used and -99 must not appear anywhere.
    eleven.emplace_back(31, -99);
    struct Case {
        const char* what;
        Bytes payload;
        uint32_t mode;
        std::vector<int16_t> gains;
    };
    const std::vector<Case> cases = {
        {"mode only", {8}, 7, {100, 101, 102, 103, 104, 105, 106, 107, 108, 109}},
        {"three points by frequency", points({{31, -5}, {1000, 6}, {16000, -7}}, 8), 7,
         {-5, 101, 102, 103, 104, 6, 106, 107, 108, -7}},
        {"an unknown frequency is passed over", points({{33, -5}, {62, -3}}, 8), 7,
         {100, -3, 102, 103, 104, 105, 106, 107, 108, 109}},
        {"ten points in order, frequencies ignored", points(ten, 7), 6,
         {-20, -21, -22, -23, -24, -25, -26, -27, -28, -29}},
        {"eleven points keep every gain", points(eleven, 8), 7, {100, 101, 102, 103, 104, 105, 106, 107, 108, 109}},
        {"a preset mode", points({{31, -5}}, 2), 0, {-5, 101, 102, 103, 104, 105, 106, 107, 108, 109}},
    };
    for (const Case& c : cases) {
        // Mode 0xFF and gains from 100 up are values no payload carries, so it is visible which
        // fields the conversion wrote and which it kept.
        BrontalCusEq eq = curve(0xFF, 100);
        for (auto& b : eq.band) {
            b.freq = 0;  // the conversion writes the band frequencies itself
        }
        BrontalPacket pkt{};
        pkt.len = static_cast<uint16_t>(c.payload.size());
        std::memcpy(pkt.payload, c.payload.data(), c.payload.size());
        // Direction 0 reads the packet into the record. The mode is translated on the way: the
        // app's 8, 7 and 2 become 7, 6 and 0.
        guiWrapperProtocolBrontalEqGainPareScaler(0, &eq, &pkt);
        EXPECT_EQ(c.mode, eq.mode) << c.what;
        for (uint32_t i = 0; i < BRONTAL_EQ_BANDS; ++i) {
            EXPECT_EQ(gBrontalEqFreq[i], eq.band[i].freq) << c.what;
            EXPECT_EQ(c.gains[i], eq.band[i].gain) << c.what << " band " << i;
        }
    }
}

// The layout of points, filled from a full record: the mode byte and four bytes for each of the
// ten bands, 41 in all. The caller gives the app's mode because the record holds the device's.
Bytes appEq(uint8_t appMode, const BrontalCusEq& eq)
{
    Bytes p = {appMode};
    for (const auto& b : eq.band) {
        p.push_back(static_cast<uint8_t>(b.freq & 0xFF));
        p.push_back(static_cast<uint8_t>(b.freq >> 8));
        p.push_back(static_cast<uint8_t>(static_cast<uint16_t>(b.gain) & 0xFF));
        p.push_back(static_cast<uint8_t>(static_cast<uint16_t>(b.gain) >> 8));
    }
    return p;
}

TEST_F(BrontalTest, EqRecordGoesToTheAppInItsLayout)
{
    const BrontalCusEq eq = curve(7, -3);
    uint8_t raw[BRONTAL_EQ_PAYLOAD_SIZE] = {};
    // This conversion copies the mode byte as it is (7 stays 7), while the scaler below translates
    // it to 8.
    DspEqAnaly2BrontalEq(raw, &eq);
    EXPECT_EQ(appEq(7, eq), Bytes(raw, raw + sizeof(raw))) << "the record's own mode byte";

    struct Case {
        uint32_t mode;
        Bytes payload;
    };
    // Only modes 6 and 7 carry their curve to the app. The others send one byte, the translated
    // mode: 2 goes out as 6, and 5 happens to stay 5.
    for (const Case& c : std::vector<Case>{{7, appEq(8, curve(7, -3))}, {6, appEq(7, curve(6, -3))}, {5, {5}}, {2, {6}}}) {
        BrontalCusEq rec = curve(c.mode, -3);
        BrontalPacket pkt{};
        guiWrapperProtocolBrontalEqGainPareScaler(1, &rec, &pkt);
        EXPECT_EQ(c.payload, Bytes(pkt.payload, pkt.payload + pkt.len)) << c.mode;
    }
}

TEST_F(BrontalTest, UsageTextGoesInChunksOf30BytesEachWithItsMd5Tail)
{
    struct Case {
        uint32_t len;
        std::vector<uint32_t> chunks;
    };
    // The lengths sit around multiples of 30, where an extra empty packet or a lost last byte
    // would show.
    const std::vector<Case> cases = {
        {29, {29}}, {30, {30}}, {31, {30, 1}}, {60, {30, 30}}, {61, {30, 30, 1}},
    };
    // Stands for the app's request. Its group 4 and id 2 matter, because reassemble passes over
    // frames with other numbers.
    const BrontalPacket req{0, 0x04, 0x02, {}, 0};
    for (const Case& c : cases) {
        gWrites.clear();
        gWriteTimes.clear();
        std::string text(c.len, 'x');
        for (uint32_t i = 0; i < c.len; ++i) {
            // The pattern repeats after 43 characters, longer than a chunk of 30, so the chunks
            // differ and a repeated or swapped one is noticed: the first starts with '0', the
            // second with 'N'.
            text[i] = static_cast<char>('0' + i % 43);
        }
        guiWrapperProtocolBrontalSndTrackingstr(&req, 5, text.data(), c.len);
        ASSERT_EQ(c.chunks.size(), gWrites.size()) << c.len;
        for (size_t n = 0; n < gWrites.size(); ++n) {
            // Around each chunk are 8 bytes of packet header, the 4-byte tail and the 6 bytes of
            // the frame, so a full chunk travels in 48 bytes.
            EXPECT_EQ(c.chunks[n] + 12 + 6, gWrites[n].size()) << c.len;
            // The payload begins at index 5. Count, number and chunk length are 16-bit fields with
            // the low byte first, and the values here are small enough for the low bytes at 7, 9
            // and 11 to suffice.
            EXPECT_EQ(5, gWrites[n][5]);
            EXPECT_EQ(c.chunks.size(), gWrites[n][7]) << "count";
            EXPECT_EQ(n, gWrites[n][9]) << "number";
            EXPECT_EQ(c.chunks[n], gWrites[n][11]) << "chunk length";
        }
        const brontal_check::Report r = brontal_check::reassemble(gWrites);
        EXPECT_EQ("", r.error) << c.len;
        EXPECT_EQ(text, r.text.at(5)) << c.len;
        // Starts with the second packet, since each gap is measured from the packet before it.
        for (size_t n = 1; n < gWriteTimes.size(); ++n) {
            EXPECT_GE(gWriteTimes[n] - gWriteTimes[n - 1], std::chrono::milliseconds(100)) << "100 ms after each packet";
        }
    }
}

// The counters of a category as Python prints them, from the getter.
std::string expectedCounters(int index, const std::vector<std::string>& keys)
{
    // The keys are not simply the index plus one: 17 is left out, so index 16 has key "18" and
    // index 18 has key "20".
    static const char* const kKeys[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10",
                                        "11", "12", "13", "14", "15", "16", "18", "19", "20"};
    std::vector<std::string> lines;
    // A category without item keys is a single number, read as item 0.
    if (keys.empty()) {
        lines.push_back(std::string(kKeys[index]) + " " + std::to_string(countersGet(index, 0)));
    }
    for (size_t i = 0; i < keys.size(); ++i) {
        // The getter wants the item's position, not its key: in a category that runs from -6 to 6,
        // "-6" is item 0 and "6" is item 12.
        lines.push_back(std::string(kKeys[index]) + "/" + keys[i] + " " +
                        std::to_string(countersGet(index, static_cast<uint8_t>(i))));
    }
    // parseJson sorts its lines as text, so "9/10" comes before "9/2"; the same order is needed
    // here for the two strings to match.
    std::sort(lines.begin(), lines.end());
    std::string s;
    for (const std::string& l : lines) {
        s += (s.empty() ? "" : "\n") + l;
    }
    // Python's print ends its output with a newline.
    return s + "\n";
}

// Both ends are included, so -6 to 6 gives 13 keys.
std::vector<std::string> range(int from, int to)
{
    std::vector<std::string> v;
    for (int i = from; i <= to; ++i) {
        v.push_back(std::to_string(i));
    }
    return v;
}

TEST_F(BrontalTest, UsageReportSendsEveryCategoryInOrderAndEndsWithKey20AtZero)
{
    // The largest 32-bit value would come out as -1 if it were printed as signed. The zero in the
    // next line checks that an item without any use is still listed.
    gCounters[{0, 0}] = 4294967295u;
    gCounters[{8, 12}] = 0;
    // One entry per category index, empty where the category is a plain number. The position in
    // each list is also the item number handed to the getter.
    const std::vector<std::vector<std::string>> items = {
        {}, {}, {}, range(0, 5), {}, {}, {}, range(1, 8), range(-6, 6), range(-6, 6), range(-6, 6), range(-6, 6),
        range(-3, 3), range(0, 3), range(0, 10), range(1, 6), {}, {}, {}};
    // A single request brings the whole report, and it has been written in full when this call
    // returns.
    receive(in(0x04, 0x02));
    const brontal_check::Report r = brontal_check::reassemble(gWrites);
    EXPECT_EQ("", r.error);
    std::vector<int> order(19);
    std::iota(order.begin(), order.end(), 0);
    EXPECT_EQ(order, r.order);
    for (int i = 0; i < 19; ++i) {
        // Comparing parsed values checks the content whatever the spacing; the two literal texts
        // below pin the exact form as well.
        EXPECT_EQ(expectedCounters(i, items[i]), brontal_check::parseJson(r.text.at(i))) << r.text.at(i);
    }
    EXPECT_EQ("{\"20\":0}", r.text.at(18));
    EXPECT_EQ("{\"1\":4294967295}", r.text.at(0));
    EXPECT_TRUE(gEvents.empty());
}

// Each notification call as the widgets and wrappers make it, and the frame it puts on the line.
TEST_F(BrontalTest, NotificationCallsSendTheirFrame)
{
    // The calls take pointers and the lambdas capture by reference, so these values must outlive
    // the loop that runs the cases.
    const uint8_t zero = 0;
    const uint8_t one = 1;
    const uint8_t three = 3;
    const uint8_t six = 6;
    const uint8_t eight = 8;
    const uint8_t nine = 9;
    const uint8_t four = 4;
    const uint8_t seven = 7;
    // Wider than a byte on purpose: the frame is expected to carry only the low byte, 2.
    const uint32_t dimmer = 0x102;
    struct Case {
        const char* what;
        std::function<int32_t()> call;
        std::vector<Bytes> frames;
    };
    // Some frames are spelled out in full so that their checksum does not depend on this file's
    // own helper: source HDMI is AA+02+02+05 = 0xB3. Mute goes out inverted, as "sound on", so
    // muting sends 0. An unknown EQ mode is still sent, as 9, while an unknown source, standby or
    // screensaver value sends nothing.
    const std::vector<Case> cases = {
        {"usage reset", [] { return guiWrapperTrackingReset(5); }, {out(4, 0x03, {1})}},
        {"power on", [] { return guiWrapperBrontalPowerOn(0); }, {out(2, 0x09, {1})}},
        {"power off", [] { return guiWrapperBrontalPowerOff(0); }, {out(2, 0x09, {0})}},
        {"factory reset", [] { return guiWrapperBrontalFactoryReset(0); }, {out(2, 0x0B, {1})}},
        {"display dimmer", [&] { return guiWrapperBrontalLcdDimmerSet(&dimmer); }, {out(2, 0x0C, {2})}},
        {"LED dimmer", [&] { return guiWrapperBrontalLedDimmerSet(&three); }, {out(2, 0x0E, {3})}},
        {"source HDMI", [&] { return guiWrapperBrontalManualSrcInSet(&one); }, {{0xBB, 1, 0, 2, 2, 5, 0xB3}}},
        {"source ARC", [&] { return guiWrapperBrontalManualSrcInSet(&zero); }, {out(2, 0x02, {0})}},
        {"source 6", [&] { return guiWrapperBrontalManualSrcInSet(&six); }, {}},
        {"mute", [&] { return guiWrapperBrontalMuteSet(&one); }, {{0xBB, 1, 0, 2, 0x0A, 0, 0xB6}}},
        {"unmute", [&] { return guiWrapperBrontalMuteSet(&zero); }, {out(2, 0x0A, {1})}},
        {"volume", [&] { return guiWrapperBrontalVolSet(&nine); }, {out(2, 0x03, {9})}},
        {"upmix", [&] { return guiWrapperBrontalXupmixSet(&one); }, {out(2, 0x16, {1})}},
        {"upmix null", [] { return guiWrapperBrontalXupmixSet(nullptr); }, {}},
        {"EQ custom", [&] { return guiWrapperBrontalEqSet(&seven); }, {out(2, 0x04, {8})}},
        {"EQ unknown", [&] { return guiWrapperBrontalEqSet(&nine); }, {out(2, 0x04, {9})}},
        {"tone volume", [] { return guiWrapperBrontalToneVolSet(0x10F); }, {out(2, 0x06, {0x0F})}},
        {"standby never", [&] { return guiWrapperBrontalAutoStandbySet(&eight); }, {{0xBB, 1, 0, 2, 7, 0, 0xB3}}},
        {"standby 9", [&] { return guiWrapperBrontalAutoStandbySet(&nine); }, {}},
        {"screensaver 3", [&] { return guiWrapperBrontalAutoScreensaverSet(&three); }, {{0xBB, 1, 0, 2, 8, 0, 0xB4}}},
        {"screensaver 4", [&] { return guiWrapperBrontalAutoScreensaverSet(&four); }, {}},
    };
    for (const Case& c : cases) {
        gWrites.clear();
        const int32_t ret = c.call();
        EXPECT_EQ(c.frames, gWrites) << c.what;
        // An empty frame list in the table also means that the call must return -1.
        EXPECT_EQ(c.frames.empty() ? -1 : 0, ret) << c.what;
    }
    // The music wrapper holds a preset mode: the EQ frame carries the mode and no curve.
    gWrites.clear();
    auto t0 = Clock::now();
    EXPECT_EQ(0, guiWrapperBrontalCusEqPointSet(nullptr));
    EXPECT_GE(msSince(t0), 150);
    // The frame has the full size of a custom curve even for a preset: the app's mode 2 comes
    // first and the rest stays zero.
    Bytes preset(BRONTAL_EQ_PAYLOAD_SIZE, 0);
    preset[0] = 2;
    EXPECT_EQ((std::vector<Bytes>{out(2, 0x04, preset)}), gWrites);
    // The minimum pause depends on the call: 150 ms for the EQ curve above, 50 ms for the source
    // and 70 ms for mute.
    t0 = Clock::now();
    guiWrapperBrontalManualSrcInSet(&one);
    EXPECT_GE(msSince(t0), 50);
    t0 = Clock::now();
    guiWrapperBrontalMuteSet(&one);
    EXPECT_GE(msSince(t0), 70);
}

}  // namespace
