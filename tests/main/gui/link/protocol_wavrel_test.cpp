// The 5.8 GHz module on the simulated board's I2C bus, through the whole link stack: what the
// wireless-audio wrapper's calls send to the module, what its status polls raise as GUI events and
// Bluetooth frames, pairing, the link-state read and the user id; and the second module's slot,
// which has no device, fed status blocks directly.
#include "main/gui/link/protocol_ats2835.h"
#include "main/gui/link/protocol_wavrel.h"
#include "main/gui/link/wireless_drv.h"
#include "main/gui/link/wrapper_wireless.h"
#include "tests/main/gui/link/link_stack_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using linktest::Bytes;
using linktest::Posted;
using linktest::Xfer;
using linktest::kPoll;
using linktest::kStatusRead;

namespace {

// The messages the wireless-audio wrapper hands to the hub for slot 1.
struct HubRecord {
    // Several threads can reach the recorder at once: the test's own and those that drive the
    // link. Touch `msgs` only with `lock` held.
    std::mutex lock;
    std::vector<Bytes> msgs;
} gHub;

}  // namespace

extern "C" {
// The names follow the linker's wrap option: a call to the mangled symbol lands in `__wrap_` plus
// that symbol, and `__real_` plus it reaches the wrapped function. The part after the prefix
// encodes the 35-letter name and its three parameter types, so a changed signature needs a new
// name here. C linkage keeps the compiler from mangling it a second time.
void __real__Z35guiWrapperWirelessProtocolPacketSndjPKhj(uint32_t slot, const uint8_t* msg, uint32_t len);

void __wrap__Z35guiWrapperWirelessProtocolPacketSndjPKhj(uint32_t slot, const uint8_t* msg, uint32_t len)
{
    // Messages for other slots and null ones are passed on but not recorded; a null pointer could
    // not serve as the start of the copied range.
    if (slot == WIRELESS_DEV_E_WAVREL && msg != nullptr) {
        std::lock_guard<std::mutex> guard(gHub.lock);
        gHub.msgs.emplace_back(msg, msg + len);
    }
    // The guard has gone out of scope by now, so the bus work behind this call never runs with the
    // recorder locked. Forwarding is unconditional, which is why a test can compare the hub
    // message with the resulting transfers.
    __real__Z35guiWrapperWirelessProtocolPacketSndjPKhj(slot, msg, len);
}
}

namespace {

using namespace std::chrono_literals;


class WavrelTest : public linktest::LinkStackTest {
protected:
    void SetUp() override
    {
        LinkStackTest::SetUp();
        // The records outlive a case: start each from a module just powered on.
        WavrelDb* db = guiWrapperProtocolWavrelDBget();
        db->pairing_sts = 0;
        db->sub_conn_sts = 0;
        // A count left by an earlier case would let a link change be taken before its third
        // differing poll.
        db->change_count = 0;
        std::lock_guard<std::mutex> guard(gHub.lock);
        gHub.msgs.clear();
    }

    size_t count(const std::vector<Xfer>& log, const std::string& text) const
    {
        return static_cast<size_t>(
            std::count_if(log.begin(), log.end(), [&text](const Xfer& x) { return x.text == text; }));
    }
    // Byte `index` of a status block's read ("R 00 0c ..."), as two hex digits; empty if it has none.
    static std::string statusByte(const std::string& read, size_t index)
    {
        // Two characters for "R ", then three for each byte before the wanted one. For index 4
        // that is 2 + 12 = 14, so the text needs at least 16 characters.
        const size_t at = 2 + 3 * index;
        return read.rfind("R ", 0) == 0 && read.size() >= at + 2 ? read.substr(at, 2) : std::string();
    }
    bool waitXfer(const std::string& text, size_t from, size_t times = 1) const
    {
        // The log is read afresh on each try. Reaching `times` is enough, so further repeats from
        // the poll do no harm; a timeout gives false, which the caller has to check.
        return apptest::eventually([&] { return count(xfers(from), text) >= times; });
    }
    std::vector<Bytes> hubMsgs() const
    {
        // Returns a copy made under the lock, so the caller can compare it while other threads go
        // on sending.
        std::lock_guard<std::mutex> guard(gHub.lock);
        return gHub.msgs;
    }
    void clearHub() const
    {
        std::lock_guard<std::mutex> guard(gHub.lock);
        gHub.msgs.clear();
    }
    // Hands the same block to the receiver `polls` times on the calling thread, with no bus and no
    // delay. Bytes not listed are zero, and zero polls feed nothing. An index must be below
    // WAVREL_STATUS_LEN, as the array access is unchecked.
    static void status(std::initializer_list<std::pair<size_t, uint8_t>> bytes, size_t polls)
    {
        std::array<uint8_t, WAVREL_STATUS_LEN> block{};
        for (const auto& b : bytes) {
            block[b.first] = b.second;
        }
        for (size_t i = 0; i < polls; ++i) {
            guiWrapperProtocolWavrelPacketRcv(block.data(), static_cast<uint32_t>(block.size()));
        }
    }
    size_t postedCount(uint16_t id) const
    {
        const std::vector<uint16_t> all = ids();
        return static_cast<size_t>(std::count(all.begin(), all.end(), id));
    }
};

// Each row makes one wrapper call and checks both ends: the message at the hub and the exact
// commands on the bus. A message is its id, the data length and the data, with the id alone when
// there is no data; on the bus the byte after "14 60" is the command, followed by its parameters.
TEST_F(WavrelTest, WrapperCallsBecomeMessagesAndRegisterCommands)
{
    struct Case {
        const char* name;
        std::function<int32_t()> call;
        Bytes msg;  // empty: nothing reaches the hub
        std::vector<std::string> bus;
    };
    // The rows' lambdas hold these by reference, so they must stay in scope until the loop has
    // run.
    const uint8_t one = 1;
    const uint8_t zero = 0;
    const uint8_t five = 5;
    const uint8_t thirteen = 13;
    const uint8_t id[3] = {1, 2, 3};
    const uint8_t seven[7] = {};
    // Some values change on the way: bypass 5 goes out as 1, LED state 1 as 0, and LED states 0
    // and 5 both as 2. The user id takes one e0 command per byte, for 3f b0 to 3f b2, before the
    // closing commands. Rows with an empty bus list reach the hub at most.
    const std::vector<Case> cases = {
        {"power on", [] { return guiWrapperWirelessAudPowerOn(); }, {0}, {"W 14 60 02 00 00 00 00 01"}},
        {"stop pairing", [] { return guiWrapperWirelessAudStopPair(0); }, {8}, {"W 14 60 08 00 00 00 00 01"}},
        {"mute", [&] { return guiWrapperWirelessAudMuteSet(&one); }, {12, 1, 1}, {"W 14 60 f1 00 00 00 00 01"}},
        {"unmute", [&] { return guiWrapperWirelessAudMuteSet(&zero); }, {12, 1, 0}, {"W 14 60 f2 00 00 00 00 01"}},
        {"bypass on", [&] { return guiWrapperWirelessAudBypassSet(&five); }, {15, 1, 1}, {"W 14 60 0d 01 00 00 00 01"}},
        {"bypass off", [&] { return guiWrapperWirelessAudBypassSet(&zero); }, {15, 1, 0}, {"W 14 60 0d 00 00 00 00 01"}},
        {"factory reset", [] { return guiWrapperWirelessAudFactoryReset(0); }, {83}, {"W 14 60 03 00 00 00 00 01"}},
        {"RF band", [] { return guiWrapperWirelesRfBandSet(3); }, {89, 1, 3}, {"W 14 60 f6 03 00 00 00 01"}},
        {"LED on", [] { return guiWrapperWirelesRxLedStsSet(1); }, {92, 1, 0}, {"W 14 60 f5 00 00 00 00 01"}},
        {"LED off", [] { return guiWrapperWirelesRxLedStsSet(0); }, {92, 1, 2}, {"W 14 60 f5 02 00 00 00 01"}},
        {"LED other", [] { return guiWrapperWirelesRxLedStsSet(5); }, {92, 1, 2}, {"W 14 60 f5 02 00 00 00 01"}},
        {"receiver auto-pair", [] { return guiWrapperWirelesRxAutoPairFlagClr(); }, {93}, {"W 14 60 f7 00 00 00 00 01"}},
        {"transmitter auto-pair", [] { return guiWrapperWirelesTxAutoPairFlagClr(); }, {94},
         {"W 14 60 f8 00 00 00 00 01"}},
        {"band get", [] { return guiWrapperWirelesRfBandGet(); }, {90}, {}},
        {"LED get", [] { return guiWrapperWirelesRxLedStsGet(); }, {91}, {}},
        {"USB upgrade", [] { return guiWrapperWirelessAudUsbUpgrade(0); }, {54}, {}},
        {"OTA upgrade", [] { return guiWrapperWirelessAudOtaUpgrade(0); }, {55}, {}},
        {"bass 13", [&] { return guiWrapperWirelessAudBassSet(&thirteen); }, {}, {}},
        {"LED dimmer", [] { return guiWrapperWirelessAudLedDimmerSet(3); }, {}, {}},
        {"user id write", [&] { return guiWrapperWirelessAudUuidWrite(id); }, {87, 3, 1, 2, 3},
         {"W 14 60 e0 3f b0 01 00 01", "W 14 60 e0 3f b1 02 00 01", "W 14 60 e0 3f b2 03 00 01",
          "W 14 60 e2 00 00 00 00 01", "W 14 60 03"}},
        {"six data bytes", [&] { return guiWrapperWirelessAudSndPacket(92, 6, seven); }, {92, 6, 0, 0, 0, 0, 0, 0},
         {"W 14 60 f5 00 00 00 00 01"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearHub();
        // The mark is taken just before the call, so that only transfers this row caused are
        // compared.
        const size_t from = mark();
        // Zero comes back even for bass 13 and the LED dimmer, which send nothing, so the result
        // alone does not tell whether a message went out.
        EXPECT_EQ(0, c.call());
        // An empty `msg` stands for no message at all, not for one message without bytes.
        EXPECT_EQ(c.msg.empty() ? std::vector<Bytes>{} : std::vector<Bytes>{c.msg}, hubMsgs());
        EXPECT_EQ(c.bus, commands(from));
    }

    clearHub();
    const size_t from = mark();
    // Six data bytes were accepted in the last row; a seventh is refused before anything reaches
    // the hub or the bus.
    EXPECT_EQ(-1, guiWrapperWirelessAudSndPacket(92, 7, seven));
    EXPECT_EQ(-1, guiWrapperWirelessAudUuidWrite(nullptr));
    EXPECT_TRUE(hubMsgs().empty());
    EXPECT_TRUE(commands(from).empty());
}

TEST_F(WavrelTest, VolumeSetsKeepTheGainRecordAndHonourTheEqMode)
{
    const uint8_t vol = 50;
    const uint8_t flat = 0;
    const uint8_t style = 6;
    // A starting gain other than the expected one, so that the -89 below can only come from the
    // volume call.
    g_wavrel_vol_gain.sur_gain = 4;
    // Set before the mark, so that whatever the EQ call sends is not counted with the volume's
    // commands.
    guiWrapperWirelessAudEqSet(&flat);
    const size_t from = mark();
    // A level becomes a gain by subtracting 6, so bass 9 gives 3 dB; surround level 0 is the
    // exception with -89. The command's four bytes match the linear gain times 2^23, high byte
    // first: -80 dB is 0.0001, which gives 839 or 0x347, and 15 dB is 5.6234, which gives
    // 0x02CFCC01.
    guiWrapperWirelessAudVolSet(&vol, 0, 9);
    EXPECT_EQ(-89, g_wavrel_vol_gain.sur_gain.load()) << "level 0 switches the surround off";
    EXPECT_EQ(3, g_wavrel_vol_gain.sub_gain.load());
    EXPECT_EQ(50, g_wavrel_vol_gain.sub_volume.load());
    // -89 + 9 dB at volume 50 on the surround, 3 + 12 dB on the subwoofer.
    EXPECT_EQ((std::vector<std::string>{"W 14 60 09 00 00 03 47 01", "W 14 60 0a 02 cf cc 01 01"}), commands(from));

    guiWrapperWirelessAudEqSet(&style);
    clearHub();
    // The bass level 2 passed here is replaced by 6, in the message as well as in the record,
    // where 6 - 6 leaves a gain of 0. Surround level 13 is sent as it is, but the -89 of the
    // earlier call stays, so the order of the two calls matters.
    guiWrapperWirelessAudVolSet(&vol, 13, 2);
    EXPECT_EQ((std::vector<Bytes>{{13, 3, 50, 13, 6}}), hubMsgs()) << "EQ mode 6 always sends bass level 6";
    EXPECT_EQ(-89, g_wavrel_vol_gain.sur_gain.load()) << "level 13 keeps the gain";
    EXPECT_EQ(0, g_wavrel_vol_gain.sub_gain.load());
    // Back to mode 0, so that the fixed bass level does not carry over to later calls.
    guiWrapperWirelessAudEqSet(&flat);

    // The single-channel setters use the same mapping: 12 - 6 = 6, and below 1 - 6 = -5.
    guiWrapperWirelesRxSurVolSet(12);
    EXPECT_EQ(6, g_wavrel_vol_gain.sur_gain.load());
    guiWrapperWirelesRxSubVolSet(1);
    EXPECT_EQ(-5, g_wavrel_vol_gain.sub_gain.load());
}

TEST_F(WavrelTest, PollRunsFromTheHomeTextAndItsLinkChangesBecomeEvents)
{
    // Link events are posted in this GUI state; the table in
    // LinkEventsNeedThreeDifferingPollsAndASourceState has states in which they are not.
    guiManagerAppStateSet(0x10);
    const size_t from = mark();
    guiWrapperWirelessAudPowerOn();
    // The poll runs only while the module's slot is awake.
    EXPECT_EQ(1, guiWrapperWirelessDrvSleepGet(WIRELESS_DEV_E_WAVREL)) << "power on does not start the poll";
    EXPECT_EQ(0u, count(xfers(from), kPoll));

    // The module is set up before the poll starts, so the very first poll already differs from the
    // cleared link record and the count of three is exact.
    sim.ctl("wavrel status 6 1");
    // The value is decimal: 12 shows up as 0c in the block read and as the text "12" in the
    // version.
    sim.ctl("wavrel status 1 12");
    guiWrapperWirelessAudHomeSet(0);
    waitPosted(E_GUI_SYS_EVT_WIRELESS_AUD_STS_4);
    const std::vector<Xfer> log = xfers(from);
    // The log was taken right after the event. The next status read is at least a second away, so
    // a fourth one here would mean that the change was taken late.
    EXPECT_EQ(3u, count(log, kStatusRead)) << "taken on the third differing poll";
    for (size_t i = 0; i + 1 < log.size(); ++i) {
        // The log can end in the middle of a poll, so only polls with both their read command and
        // its answer in the log are checked.
        if (log[i].text == kPoll && i + 2 < log.size()) {
            EXPECT_EQ(kStatusRead, log[i + 1].text);
            // The margin below one second allows for timestamp jitter. There is no upper bound,
            // because a busy machine may delay the read.
            EXPECT_GE(log[i + 1].at - log[i].at, 0.95) << "the block is read a second after the poll";
            EXPECT_EQ("R 00 0c 00 00 00 00 01 00 00 00", log[i + 2].text);
        }
    }
    // The frame goes out twice. Its second byte is the length, 6, the fifth the link state, and
    // the last the inverted low byte of the sum of the others: they add up to 0x137, and the
    // inverse of 0x37 is 0xC8.
    EXPECT_EQ((Bytes{0x82, 0x06, 0x81, 0x2D, 0x01, 0xC8, 0x82, 0x06, 0x81, 0x2D, 0x01, 0xC8}), line(12));
    EXPECT_TRUE(waitXfer("W 14 60 f6 00 00 00 00 01", from)) << "a linked subwoofer resets the RF band";
    // Filled with a letter, so that the zero bytes after "12" prove that all ten places were
    // written. The eleventh is just the terminator and is not compared.
    char ver[11] = "xxxxxxxxxx";
    guiWrapperWirelessAudTxVersionGet(ver);
    EXPECT_EQ(0, std::memcmp("12\0\0\0\0\0\0\0\0", ver, 10));
}

// The simulated subwoofer answers a pairing, an ordinary one or the factory's, as a real one does:
// it links a few seconds later and the pairing ends, so the GUI hears of the link and stops the
// " SUB" blink.
TEST_F(WavrelTest, TheSubwooferAnswersAPairingByLinking)
{
    guiManagerAppStateSet(0x10);
    // With this parameter already at 5, a pairing goes straight to its pairing command, as
    // PairingChecksTheModuleParameterFirst shows.
    sim.ctl("wavrel mem 0x3FEA 5");
    guiWrapperWirelessAudHomeSet(0);
    const std::vector<std::pair<const char*, std::function<void()>>> pairings = {
        {"start pairing", [] { guiWrapperWirelessAudStartPair(0); }},
        {"factory pairing", [] { guiWrapperWirelessAuFactorydPair(0); }},
    };
    // Events pile up over both rounds, so the second round must wait for the second link event;
    // the first would satisfy it at once.
    size_t nth = 0;
    for (const auto& pairing : pairings) {
        SCOPED_TRACE(pairing.first);
        sim.ctl("wavrel status 6 0");
        // The poll has to take the dropped link first. Otherwise the new link would not differ
        // from the record and no event would follow.
        ASSERT_TRUE(apptest::eventually([] { return guiWrapperProtocolWavrelDBget()->sub_conn_sts.load() == 0; }));
        pairing.second();
        waitPosted(E_GUI_SYS_EVT_WIRELESS_AUD_STS_4, ++nth);
        // Byte 4, the pairing state, is back at 0 and byte 6, the link, is 1.
        EXPECT_EQ("00 00 00 00 00 00 01 00 00 00\n", sim.ctl("wavrel status"));
        EXPECT_EQ(1, guiWrapperProtocolWavrelDBget()->sub_conn_sts.load());
    }
    guiWrapperWirelessAudPowerOff();
}

// Blocks go straight to the receiver, which makes the number of polls exact. A change needs three
// differing polls, and a drop is reported as STS_3, or as STS_1 when byte 4 says 2. In the last
// two GUI states the same three polls post nothing.
TEST_F(WavrelTest, LinkEventsNeedThreeDifferingPollsAndASourceState)
{
    struct Case {
        const char* name;
        uint32_t guiState;
        uint8_t pairing;  // status byte 4 while the link drops
        size_t linkedPolls;
        size_t droppedPolls;
        std::vector<uint16_t> posted;
    };
    const std::vector<Case> cases = {
        {"two polls only", 0x10, 0, 2, 0, {}},
        {"linked", 0x10, 0, 3, 0, {E_GUI_SYS_EVT_WIRELESS_AUD_STS_4}},
        {"linked, dropped", 0x10, 0, 3, 3, {E_GUI_SYS_EVT_WIRELESS_AUD_STS_4, E_GUI_SYS_EVT_WIRELESS_AUD_STS_3}},
        {"linked, dropped while pairing", 0x10, 2, 3, 3,
         {E_GUI_SYS_EVT_WIRELESS_AUD_STS_4, E_GUI_SYS_EVT_WIRELESS_AUD_STS_1}},
        {"waking: no source yet", GUI_SYS_STATE_ON, 0, 3, 0, {}},
        {"module upgrade", 0x2000, 0, 3, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gui_->clearMessages();
        // The previous row leaves its link state behind, and the first one also a count of two;
        // either would shift the number of polls this row needs.
        guiWrapperProtocolWavrelDBget()->sub_conn_sts = 0;
        guiWrapperProtocolWavrelDBget()->change_count = 0;
        guiManagerAppStateSet(c.guiState);
        // Byte 1 is a version, byte 6 the link and byte 8 the RF band. The drop block on the next
        // line keeps the version but leaves link and band at 0.
        status({{1, 7}, {6, 1}, {8, 2}}, c.linkedPolls);
        status({{1, 7}, {4, c.pairing}}, c.droppedPolls);
        // Waits for the last expected event before the list is read, since posting may lag behind
        // the calls. Rows that expect nothing rely on settledIds alone.
        if (!c.posted.empty()) {
            waitPosted(c.posted.back());
        }
        std::vector<uint16_t> wireless;
        for (uint16_t id : settledIds()) {
            // Other GUI events may be posted meanwhile, so only the wireless status range is
            // compared, in order.
            if (id >= E_GUI_SYS_EVT_WIRELESS_AUD_STS_1 && id <= E_GUI_SYS_EVT_WIRELESS_AUD_STS_5) {
                wireless.push_back(id);
            }
        }
        EXPECT_EQ(c.posted, wireless);
        EXPECT_EQ(7, guiWrapperProtocolWavrelDBget()->version[1].load()) << "versions follow every poll";
        // The band follows the latest block without the three-poll delay: 2 while the linked block
        // was the last, 0 after a drop.
        EXPECT_EQ(c.droppedPolls == 0 ? 2 : 0, guiWrapperProtocolWavrelDBget()->rf_band.load());
    }
    // The frames of the one drop with byte 4 not 2.
    const Bytes frames = line(48);
    // With link state 0 the other bytes add up to 0x136, so the last byte is 0xC9. The pair is
    // searched for, not compared in place, because the link-up frames of the other rows share the
    // line.
    const Bytes down = {0x82, 0x06, 0x81, 0x2D, 0x00, 0xC9, 0x82, 0x06, 0x81, 0x2D, 0x00, 0xC9};
    EXPECT_NE(frames.end(), std::search(frames.begin(), frames.end(), down.begin(), down.end()));
}

TEST_F(WavrelTest, PairingChecksTheModuleParameterFirst)
{
    guiManagerAppStateSet(0x10);
    // Any value but 5 would not do as well for the end of the test: the first pairing must find 4,
    // replace it with 5 and leave 5 for the second one.
    sim.ctl("wavrel mem 0x3FEA 4");
    size_t from = mark();
    guiWrapperWirelessAudStartPair(0);
    // The parameter is asked for with e1, and its answer is fetched through 14 61. As it reads 4,
    // the value 5 is written with e0, followed by e2 and command 03, and only then does 07 start
    // the pairing.
    EXPECT_EQ((std::vector<std::string>{"W 14 60 e1 3f ea 00 00 01", "W 14 61", "R 04", "W 14 60 e0 3f ea 05 00 01",
                                        "W 14 60 e2 00 00 00 00 01", "W 14 60 03 00 00 00 00 01",
                                        "W 14 60 07 00 00 00 00 01"}),
              commands(from));
    waitPosted(E_GUI_SYS_EVT_WIRELESS_AUD_STS_1);
    uint32_t sts = 0;
    guiWrapperWirelessAudStsGet(&sts);
    EXPECT_EQ(1u, sts);
    EXPECT_EQ("0x05\n", sim.ctl("wavrel mem 0x3FEA"));

    from = mark();
    // The parameter now reads 5, so the write, e2 and 03 are left out and 07 follows the check
    // directly.
    guiWrapperWirelessAudStartPair(0);
    EXPECT_EQ((std::vector<std::string>{"W 14 60 e1 3f ea 00 00 01", "W 14 61", "R 05", "W 14 60 07 00 00 00 00 01"}),
              commands(from));
}

// Runs the power-off twice: once with a module that ends its pairing when told to, once with one
// that is held in it. Both must send the exit command before the power-off command; they differ in
// how long the wait between them lasts.
TEST_F(WavrelTest, PowerOffEndsAPairingFirstAndStopsThePoll)
{
    for (const bool hold : {false, true}) {
        SCOPED_TRACE(hold ? "held" : "ended");
        sim.ctl(std::string("wavrel hold-pairing ") + (hold ? "on" : "off"));
        sim.ctl("wavrel status 4 2");
        const size_t from = mark();
        guiWrapperWirelessAudHomeSet(0);
        // The power-off is to start from a record that shows the pairing, and the record gets
        // there only through the poll.
        ASSERT_TRUE(apptest::eventually([] { return guiWrapperProtocolWavrelDBget()->pairing_sts.load() == 2; }));
        guiWrapperWirelessAudPowerOff();
        const std::vector<Xfer> log = xfers(from);
        auto exitPair = std::find_if(log.begin(), log.end(), [](const Xfer& x) { return x.text == "W 00 08 00"; });
        auto powerOff =
            std::find_if(log.begin(), log.end(), [](const Xfer& x) { return x.text == "W 14 60 01 00 00 00 00 01"; });
        ASSERT_NE(log.end(), exitPair);
        ASSERT_NE(log.end(), powerOff);
        EXPECT_LT(exitPair, powerOff);
        // Three seconds are nominal for the full wait; 2.5 leaves room below that.
        if (hold) {
            // Thirty checks 100 ms apart; a loaded machine can only stretch them.
            EXPECT_GE(powerOff->at - exitPair->at, 2.5);
        } else {
            // The first poll that shows the pairing ended ends the wait: the power-off comes before
            // the poll's next status read (a second later), however late a loaded machine runs it.
            auto ended = exitPair;
            // Walks from the exit command to the first status read whose answer has 00 in byte 4.
            // The test for a following entry keeps the look-ahead inside the log.
            while (ended != powerOff && !(ended->text == kStatusRead && ended + 1 != log.end() &&
                                          statusByte((ended + 1)->text, 4) == "00")) {
                ++ended;
            }
            ASSERT_NE(powerOff, ended) << "no poll showed the pairing ended before the power-off";
            // The count includes the read found above, so exactly one means that no further poll
            // was read before the power-off.
            EXPECT_EQ(1, std::count_if(ended, powerOff, [](const Xfer& x) { return x.text == kStatusRead; }))
                << "the wait went on after the poll showed the pairing ended";
            EXPECT_EQ(0, guiWrapperProtocolWavrelDBget()->pairing_sts.load());
        }
        EXPECT_EQ(1, guiWrapperWirelessDrvSleepGet(WIRELESS_DEV_E_WAVREL)) << "no poll after power off";
    }
    sim.ctl("wavrel hold-pairing off");
}

TEST_F(WavrelTest, LinkStateReadTriesFiveRoundsThenTellsTheBluetoothModule)
{
    struct Case {
        uint8_t link;
        size_t rounds;
        Bytes frame;
    };
    // Unlinked, each of the five rounds is three transfers, fifteen in all; linked, the first
    // round settles it. The answer's first byte is the link state.
    for (const Case& c : {Case{0, 5, {0x82, 0x06, 0x81, 0x2D, 0x00, 0xC9}}, Case{1, 1, {0x82, 0x06, 0x81, 0x2D, 0x01, 0xC8}}}) {
        SCOPED_TRACE(static_cast<int>(c.link));
        sim.ctl("wavrel status 6 " + std::to_string(c.link));
        const size_t from = mark();
        guiWrapperWireless5p8ConnectStateRead(0);
        std::vector<std::string> want;
        for (size_t i = 0; i < c.rounds; ++i) {
            want.insert(want.end(), {"W 14 60 88 00 00 00 00 01", "W 14 61",
                                     c.link != 0 ? "R 01 00 00" : "R 00 00 00"});
        }
        EXPECT_EQ(want, commands(from));
        // One frame is sent here, not the pair that a link change found by the poll sends.
        EXPECT_EQ(c.frame, line(6));
        EXPECT_EQ(c.link, guiWrapperProtocolWavrelDBget()->sub_conn_sts.load());
    }
}

TEST_F(WavrelTest, UserIdIsReadFromRamAndTheParameterStore)
{
    sim.ctl("wavrel mem 0x100C 1 2 3");
    sim.ctl("wavrel mem 0x3FB0 7 8 9");
    const size_t from = mark();
    guiWrapperWirelessAudUuidRead(0);
    // Register addresses go out low byte first, so 0x100C is "0c 10" and its three bytes come in
    // one read. The parameter store is read a byte at a time through e1, where the address goes
    // high byte first: 3f b0.
    EXPECT_EQ((std::vector<std::string>{"W 0c 10", "R 01 02 03", "W 14 60 e1 3f b0 00 00 01", "W 14 61", "R 07",
                                        "W 14 60 e1 3f b1 00 00 01", "W 14 61", "R 08", "W 14 60 e1 3f b2 00 00 01",
                                        "W 14 61", "R 09"}),
              commands(from));
    // The frame carries the id from RAM, 1 2 3, not the stored 7 8 9. The bytes before the last
    // add up to 0x123, and the inverse of 0x23 is 0xDC.
    EXPECT_EQ((Bytes{0x82, 0x08, 0x8F, 0x04, 0x01, 0x02, 0x03, 0xDC}), line(8));
    const WavrelDb* db = guiWrapperProtocolWavrelDBget();
    EXPECT_EQ(3, db->ram_uuid[2].load());
    EXPECT_EQ(9, db->flash_uuid[2].load());
}

// Each answer read at 0x6114 has the length of the command it answers: no other thread's command
// came between.
TEST_F(WavrelTest, ThreeThreadsNeverReadAnotherThreadsAnswer)
{
    guiManagerAppStateSet(0x10);
    // A linked module answers the link read in its first round, which keeps the expected number of
    // answers at one per call.
    sim.ctl("wavrel status 6 1");
    sim.ctl("wavrel mem 0x3FEA 5");
    const size_t from = mark();
    // Starts the poll, so its thread uses the bus as well while the three below do.
    guiWrapperWirelessAudHomeSet(0);
    std::thread pairing([] {
        for (int i = 0; i < 3; ++i) {
            guiWrapperWirelessAudStartPair(0);
            guiWrapperWirelessAudStopPair(0);
        }
    });
    std::thread volume([] {
        for (uint8_t v = 0; v < 20; ++v) {
            guiWrapperWirelessAudVolSet(&v, 6, 6);
            guiWrapperProtocolWavrelVersionRead();
        }
    });
    std::thread link([] {
        for (int i = 0; i < 10; ++i) {
            guiWrapperWireless5p8ConnectStateRead(0);
            guiWrapperWirelessAudUuidRead(0);
        }
    });
    pairing.join();
    volume.join();
    link.join();
    // Stops the poll before the log is taken.
    guiWrapperWirelessAudPowerOff();

    const std::vector<Xfer> log = xfers(from);
    size_t answered = 0;
    size_t want = 0;
    for (size_t i = 0; i < log.size(); ++i) {
        const std::string& t = log[i].text;
        // Remembers how many bytes the latest asking command is owed: two for the version, three
        // for the link state, one for a parameter. Commands without an answer leave it as it is.
        if (t.rfind("W 14 60 81", 0) == 0) {
            want = 2;
        } else if (t.rfind("W 14 60 88", 0) == 0) {
            want = 3;
        } else if (t.rfind("W 14 60 e1", 0) == 0) {
            want = 1;
        } else if (t == "W 14 61") {
            ASSERT_LT(i + 1, log.size());
            // The text is "R" and three characters per byte, so "R 01 00 00" with its 10
            // characters gives (10 - 1) / 3 = 3.
            const size_t got = (log[i + 1].text.size() - 1) / 3;
            EXPECT_EQ(want, got) << "read " << log[i + 1].text << " at transfer " << i;
            // An answer uses up its command. A second answer read without a new command would be
            // compared with 0 and fail.
            want = 0;
            ++answered;
        }
    }
    // Three pairing checks, twenty version reads, ten link reads, and ten user id reads of three
    // parameters each: 63 answers.
    EXPECT_EQ(3u + 20u + 10u + 30u, answered);
    EXPECT_GT(count(log, kPoll), 0u);
}

TEST_F(WavrelTest, ModuleModelIsOnTheBusFromTheStart)
{
    EXPECT_NE(std::string::npos, sim.ctl("help").find("wavrel hold-pairing on|off"));
    sim.ctl("i2c remove 3 0x63");
    std::string out;
    EXPECT_FALSE(sim.control("wavrel status 6 1", &out));
    // This call returns 1 when the module acknowledges and 0 when it does not, unlike the wrapper
    // calls, where 0 is success.
    EXPECT_EQ(0, guiWrapperProtocolWavrelCmdSet(0x02, nullptr)) << "not acknowledged";
    sim.ctl("i2c add 3 0x63 wavrel");
    sim.ctl("wavrel status 1 3");
    // Byte 6 is still 0: the status command refused while the device was off the bus left nothing
    // behind.
    EXPECT_EQ("00 03 00 00 00 00 00 00 00 00\n", sim.ctl("wavrel status"));
    EXPECT_EQ(1, guiWrapperProtocolWavrelCmdSet(0x02, nullptr));
}

class Ats2835Test : public linktest::LinkStackTest {
protected:
    void SetUp() override
    {
        LinkStackTest::SetUp();
        Ats2835Db* db = guiWrapperProtocolAts2835DBget();
        // The same care as for the other module: pairing, upgrade, link and debounce state live in
        // a record that outlasts a case.
        db->pairing = 0;
        db->ota = 0;
        for (size_t r = 0; r < 3; ++r) {
            db->connected[r] = 0;
            db->debounce[r] = 0;
            db->progress[r] = 0;
        }
    }
    // Builds a zeroed block of `len` bytes and hands it to the receiver directly. Each index must
    // be below `len`, also when a test shortens the block.
    static void block(std::initializer_list<std::pair<size_t, uint8_t>> bytes, size_t len = ATS2835_STATUS_LEN)
    {
        Bytes b(len, 0);
        for (const auto& v : bytes) {
            b[v.first] = v.second;
        }
        guiWrapperProtocolAts2835PacketRcv(b.data(), static_cast<uint32_t>(b.size()));
    }
};

TEST_F(Ats2835Test, PairingKeyWithTheFlagClearReportsPairingWithoutABusTransfer)
{
    guiManagerAppStateSet(0x10);
    // The whole I2C log is kept as text, so any transfer at all would show as a difference.
    const std::string before = sim.ctl("log i2c");
    const uint8_t pair = 7;
    guiWrapperWirelessProtocolPacketSnd(WIRELESS_DEV_E_ATS2835, &pair, 1);
    waitPosted(E_GUI_SYS_EVT_WIRELESS_AUD_STS_1);
    EXPECT_EQ(before, sim.ctl("log i2c"));

    // Pairing with every receiver linked reports them all linked and nothing else.
    block({{5, 1}, {6, 1}, {7, 1}, {9, 1}}, ATS2835_STATUS_LEN);
    // The block is repeated on purpose, as a connection is taken only from the second one in a
    // row.
    block({{5, 1}, {6, 1}, {7, 1}, {9, 1}}, ATS2835_STATUS_LEN);
    waitPosted(E_GUI_SYS_EVT_WIRELESS_AUD_STS_5);
    gui_->clearMessages();
    guiWrapperWirelessProtocolPacketSnd(WIRELESS_DEV_E_ATS2835, &pair, 1);
    waitPosted(E_GUI_SYS_EVT_WIRELESS_AUD_STS_5);
    EXPECT_EQ(std::vector<uint16_t>{E_GUI_SYS_EVT_WIRELESS_AUD_STS_5}, ids());
}

// Byte 5 belongs to receiver 0 and byte 6 to receiver 1; byte 15 marks a new connection. The empty
// block breaks the first run, and the short one neither counts nor carries its mark over, so the
// fourth call starts a new run.
TEST_F(Ats2835Test, ConnectionsNeedTwoBlocksAndTheNewConnectionMark)
{
    guiManagerAppStateSet(0x10);
    block({{5, 1}});
    block({});
    block({{5, 1}, {15, 1}}, ATS2835_STATUS_LEN - 1);  // a short burst is dropped
    block({{5, 1}});
    EXPECT_TRUE(settledIds().empty()) << "one block only, never two in a row";
    EXPECT_EQ(0, guiWrapperProtocolAts2835DBget()->connected[0].load());

    // Second linked block in a row, this time with the mark: the link is taken and the event
    // posted.
    block({{5, 1}, {15, 1}});
    EXPECT_EQ(1, guiWrapperProtocolAts2835DBget()->connected[0].load());
    EXPECT_EQ(Bytes{0}, waitPosted(E_GUI_SYS_EVT_WIRELESS_AUD_STS_4).payload);
    EXPECT_EQ((Bytes{0x82, 0x06, 0x81, 0x2D, 0x01, 0xC8, 0x82, 0x06, 0x81, 0x2D, 0x01, 0xC8}), line(12));

    // Linked without the mark: taken, but no event.
    gui_->clearMessages();
    block({{5, 1}, {6, 1}});
    block({{5, 1}, {6, 1}});
    EXPECT_EQ(1, guiWrapperProtocolAts2835DBget()->connected[1].load());
    EXPECT_TRUE(settledIds().empty());
}

TEST_F(Ats2835Test, OtaProgressIsOneEventPerBlock)
{
    guiManagerAppStateSet(0x10);
    // 0x37 is 55, the message id the OTA upgrade call sends in the wrapper table above.
    const uint8_t otaStart = 0x37;
    guiWrapperWirelessProtocolPacketSnd(WIRELESS_DEV_E_ATS2835, &otaStart, 1);
    // SetUp left 0 here, so 0xFF shows that the start itself reset the progress.
    EXPECT_EQ(0xFF, guiWrapperProtocolAts2835DBget()->progress[1].load());
    block({{12, 10}, {13, 20}, {14, 0xFF}});
    const Posted first = waitPosted(E_GUI_SYS_EVT_UPGRADE_PERCENT);
    EXPECT_EQ(1u, settledIds().size()) << "one event for the block";
    // The same block again: the subwoofer's 10 has been reported, so it is now the turn of the
    // next receiver.
    block({{12, 10}, {13, 20}, {14, 0xFF}});
    const Posted second = waitPosted(E_GUI_SYS_EVT_UPGRADE_PERCENT, 2);
    // The payload is two 32-bit numbers, low byte first: 4 with 10 percent here, 5 with 20 percent
    // in the next.
    EXPECT_EQ((Bytes{4, 0, 0, 0, 10, 0, 0, 0}), first.payload) << "subwoofer first";
    EXPECT_EQ((Bytes{5, 0, 0, 0, 20, 0, 0, 0}), second.payload) << "left surround one block later";

    // A second start changes nothing while the upgrade runs.
    guiWrapperWirelessProtocolPacketSnd(WIRELESS_DEV_E_ATS2835, &otaStart, 1);
    // Still the reported 20; a restart would have put 0xFF back.
    EXPECT_EQ(20, guiWrapperProtocolAts2835DBget()->progress[1].load());
}

}  // namespace
