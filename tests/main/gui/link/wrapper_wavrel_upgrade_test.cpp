// The 5.8 GHz module's firmware upgrade against the simulated module at 3/0x63, through the whole
// link stack: the transfers on the bus, what lands in the module's program and parameter memory,
// the progress posted to the GUI, the end event handed to the callback and the recorded result,
// for both sides, the module's faults and refused starts.
#include "common/support/support.h"
#include "main/gui/link/wireless_drv.h"
#include "main/gui/link/wrapper_wavrel_upgrade.h"
#include "main/gui/link/wrapper_wavrel_upgrade_priv.h"
#include "tests/main/gui/link/link_stack_fixture.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using linktest::Bytes;
using linktest::Xfer;
using linktest::kPoll;
using linktest::kStatusRead;

namespace {

using namespace std::chrono_literals;

constexpr const char* kTxFw = "/data/mnt/sda1/wavrel_TX_FW_file.bin";
constexpr const char* kRxFw = "/data/mnt/sda1/wavrel_RX_FW_file.bin";

// The end events handed to the callback: {module, result}.
std::mutex gEndsLock;
std::vector<std::pair<uint32_t, uint32_t>> gEnds;

void recordEnd(uint16_t id, const uint8_t* data, uint16_t len)
{
    ASSERT_EQ(E_GUI_SYS_EVT_UDISK_UPGRADE_DONE, id);
    ASSERT_EQ(GUI_WRAPPER_WAVREL_UPG_END_SIZE, len);
    std::lock_guard<std::mutex> guard(gEndsLock);
    gEnds.emplace_back(sb::loadLe32(data), sb::loadLe32(data + 4));
}

std::vector<std::pair<uint32_t, uint32_t>> ends()
{
    std::lock_guard<std::mutex> guard(gEndsLock);
    return gEnds;
}

// Bytes without 0xFF, different on every page.
Bytes image(size_t len)
{
    Bytes b(len);
    for (size_t i = 0; i < len; ++i) {
        b[i] = static_cast<uint8_t>(i * 13 % 251);
    }
    return b;
}

std::string hex(const Bytes& b)
{
    std::string out;
    for (uint8_t v : b) {
        char t[4];
        std::snprintf(t, sizeof(t), out.empty() ? "%02x" : " %02x", v);
        out += t;
    }
    return out;
}

// The bus lines of one page as the module must see them: the coded data, the page command and
// the ready read; then, unless it is the last page, the next sequence number's request and read.
std::vector<std::string> pageLines(const std::string& pageReg, const Bytes& data, uint16_t seq, bool last,
                                   const std::string& seqCmd)
{
    Bytes coded;
    uint8_t sum = 0;
    uint8_t x = 0;
    for (size_t k = 0; k < data.size(); ++k) {
        coded.push_back(static_cast<uint8_t>(data[k] ^ (k + 1)));
        sum = static_cast<uint8_t>(sum + data[k]);
        x ^= data[k];
    }
    const uint8_t hi = static_cast<uint8_t>(seq >> 8);
    const uint8_t lo = static_cast<uint8_t>(seq);
    std::vector<std::string> out = {
        "W " + pageReg + " " + hex(coded),
        "W 14 60 " + hex({0x11, hi, lo, static_cast<uint8_t>(sum + hi + lo), static_cast<uint8_t>(x ^ hi ^ lo), 0x01}),
        "W 10 b0", "R 03"};
    if (!last) {
        out.insert(out.end(), {"W 14 60 " + seqCmd, "W 14 61", "R " + hex({0, static_cast<uint8_t>(seq + 1)})});
    }
    return out;
}

Bytes sums(const Bytes& data)
{
    uint8_t sum = 0;
    uint8_t x = 0;
    for (uint8_t b : data) {
        sum = static_cast<uint8_t>(sum + b);
        x ^= b;
    }
    return {sum, x};
}

class WavrelUpgradeTest : public linktest::LinkStackTest {
protected:
    void SetUp() override
    {
        LinkStackTest::SetUp();
        guiWrapperWavrelUpgradePausesShorten(100);
        guiWrapperWavrelUpgradeInit();
        std::lock_guard<std::mutex> guard(gEndsLock);
        gEnds.clear();
    }
    void TearDown() override
    {
        guiWrapperWavrelUpgradeExit();
        guiWrapperWavrelUpgradePausesShorten(1);
        LinkStackTest::TearDown();
    }

    // Writes `file`, starts the upgrade with the callback registered and waits for its end; the
    // recorded result.
    uint32_t upgrade(uint32_t side, const Bytes& file, uint32_t origin = GUI_WRAPPER_WAVREL_UPG_ORIGIN_UDISK)
    {
        const char* path = side == GUI_WRAPPER_WAVREL_UPG_SIDE_TX ? kTxFw : kRxFw;
        sandbox.write(path, std::string(file.begin(), file.end()));
        const size_t before = ends().size();
        guiWrapperWavrelUpgradeRegisterCbk(recordEnd);
        EXPECT_EQ(0, guiWrapperWavrelUpgradeStart(origin, side, path));
        return waitEnd(before + 1);
    }

    // Waits for the worker's end, its `endsWanted`th end event and its last percent in the GUI's
    // record; the recorded result.
    uint32_t waitEnd(size_t endsWanted) const
    {
        EXPECT_TRUE(sbtest::waitFor([&] { return ends().size() >= endsWanted && guiWrapperWavrelUpgradeStsGet() == 0; },
                                    60s, 5ms))
            << "the end";
        guiSettled();
        EXPECT_EQ(endsWanted, ends().size());
        return guiWrapperWavrelUpgradeResultGet();
    }


    size_t count(size_t from, const std::string& prefix) const
    {
        const std::vector<std::string> all = commands(from);
        return static_cast<size_t>(
            std::count_if(all.begin(), all.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
    }

    // The percents posted since the case began, as {module, percent}.
    std::vector<std::pair<uint32_t, uint32_t>> percents() const
    {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const linktest::Posted& p : posted()) {
            if (p.id == E_GUI_SYS_EVT_UPGRADE_PERCENT) {
                EXPECT_EQ(8u, p.payload.size());
                out.emplace_back(sb::loadLe32(p.payload.data()), sb::loadLe16(p.payload.data() + 4));
                EXPECT_EQ(0, p.payload[6] | p.payload[7]) << "no reboot, no factory reset";
            }
        }
        return out;
    }

    Bytes dump(const std::string& area, size_t from, size_t len) const
    {
        std::istringstream text(sim.ctl("wavrel dump " + area + " " + std::to_string(from) + " " + std::to_string(len)));
        Bytes out;
        for (std::string line; std::getline(text, line);) {
            std::istringstream bytes(line.substr(line.find(':') + 1));
            unsigned v = 0;
            while (bytes >> std::hex >> v) {
                out.push_back(static_cast<uint8_t>(v));
            }
        }
        return out;
    }
};

// At the real pauses, with the status poll running before the start.
TEST_F(WavrelUpgradeTest, TransmitterPagesAreCodedCheckedAndVerifiedWhileThePollRests)
{
    guiWrapperWavrelUpgradePausesShorten(1);
    const size_t polls = mark();
    guiWrapperWirelessDrvSleepSet(WIRELESS_DEV_E_WAVREL, 0);
    ASSERT_TRUE(apptest::eventually([&] {
        const std::vector<Xfer> log = xfers(polls);
        return std::any_of(log.begin(), log.end(), [](const Xfer& x) { return x.text == kStatusRead; });
    })) << "the poll runs";
    const size_t from = mark();
    const Bytes file = image(300);
    ASSERT_EQ(GUI_WRAPPER_WAVREL_UPG_RESULT_DONE, upgrade(GUI_WRAPPER_WAVREL_UPG_SIDE_TX, file));

    std::vector<std::string> want = {"W 14 60 10 17 00 00 00 01", "W 14 62", "R 01", "W 14 60 10 16 00 00 00 01",
                                     "W 14 60 10 17 00 00 00 01", "W 14 62", "R 00", "W 14 60 10 11 00 02 00 01"};
    const size_t len[] = {128, 128, 44};
    for (uint16_t p = 0; p < 3; ++p) {
        const Bytes page(file.begin() + p * 128, file.begin() + p * 128 + static_cast<long>(len[p]));
        const std::vector<std::string> lines = pageLines("20 30", page, static_cast<uint16_t>(p + 1), p == 2,
                                                         "10 15 00 00 00 01");
        want.insert(want.end(), lines.begin(), lines.end());
    }
    // The file is too short for the parameter block: nothing is restored.
    want.insert(want.end(), {"W 14 60 10 12 00 00 00 01", "W 10 b0", "R 03", "W 14 60 10 15 00 00 00 01", "W 14 63",
                             "R " + hex(sums(file))});
    EXPECT_EQ(want, commands(from));
    EXPECT_EQ(file, dump("program", 0, 300));
    EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{3, 10}, {3, 30}, {3, 60}, {3, 90}, {3, 100}}), percents());
    EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{2, GUI_WRAPPER_WAVREL_UPG_RESULT_DONE}}), ends());

    // The poll's round under way when the upgrade began may finish; none follows until the end.
    const std::vector<Xfer> log = xfers(from);
    const double begin = log.front().at;
    double end = begin;
    for (const Xfer& x : log) {
        end = x.text != kPoll && x.text != kStatusRead && x.text.rfind("R ", 0) != 0 ? x.at : end;
    }
    ASSERT_GT(end - begin, 1.5) << "the upgrade outlasts a poll round";
    for (const Xfer& x : log) {
        if (x.text == kStatusRead || x.text == kPoll) {
            EXPECT_FALSE(x.at > begin + 1.1 && x.at < end) << x.at;
        }
    }
    const size_t after = mark();
    EXPECT_TRUE(apptest::eventually([&] {
        const std::vector<Xfer> again = xfers(after);
        return std::any_of(again.begin(), again.end(), [](const Xfer& x) { return x.text == kStatusRead; });
    })) << "the poll resumes";

    // The module now runs bank 2: the next upgrade programs bank 1.
    guiWrapperWavrelUpgradePausesShorten(100);
    const size_t next = mark();
    ASSERT_EQ(GUI_WRAPPER_WAVREL_UPG_RESULT_DONE, upgrade(GUI_WRAPPER_WAVREL_UPG_SIDE_TX, file));
    EXPECT_EQ(1u, count(next, "W 14 60 10 11 00 01 00 01"));
}

TEST_F(WavrelUpgradeTest, ReceiverPagesOfEightBytesAndItsVerify)
{
    sim.ctl("wavrel status 6 1");  // the receiver is linked
    const size_t from = mark();
    const Bytes file = image(20);
    ASSERT_EQ(GUI_WRAPPER_WAVREL_UPG_RESULT_DONE, upgrade(GUI_WRAPPER_WAVREL_UPG_SIDE_RX, file));

    std::vector<std::string> want = {"W 14 60 88 00 00 00 00 01", "W 14 61", "R 01",
                                     "W 14 60 10 01 01 00 00 01"};
    const size_t len[] = {8, 8, 4};
    for (uint16_t p = 0; p < 3; ++p) {
        const Bytes page(file.begin() + p * 8, file.begin() + p * 8 + static_cast<long>(len[p]));
        const std::vector<std::string> lines = pageLines("10 b1", page, static_cast<uint16_t>(p + 1), p == 2,
                                                         "10 05 01 00 00 01");
        want.insert(want.end(), lines.begin(), lines.end());
    }
    want.insert(want.end(), {"W 14 60 10 02 00 00 00 01", "W 10 b0", "R 03", "W 14 60 10 05 01 00 00 01",
                             "W 14 63", "R " + hex(sums(file)), "W 14 60 10 03 00 00 00 01",
                             "W 14 60 10 00 00 00 00 01", "W 14 60 10 04 01 00 00 01"});
    EXPECT_EQ(want, commands(from));
    EXPECT_EQ(file, dump("rx-program", 0, 20));
    EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{4, 10}, {4, 35}, {4, 60}, {4, 90}, {4, 100}}), percents());
    EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{1, GUI_WRAPPER_WAVREL_UPG_RESULT_DONE}}), ends());

    // An unlinked receiver never answers 1: the entry is tried five times.
    sim.ctl("wavrel status 6 0");
    const size_t unlinked = mark();
    EXPECT_EQ(GUI_WRAPPER_WAVREL_UPG_RESULT_FAILED, upgrade(GUI_WRAPPER_WAVREL_UPG_SIDE_RX, file));
    EXPECT_EQ(5u, count(unlinked, "W 14 60 88"));
    EXPECT_EQ(0u, count(unlinked, "W 10 b1"));
}

// Pages of 128 (TX) or 8 (RX) bytes; images padded to more than 16384 bytes are refused.
TEST_F(WavrelUpgradeTest, PagesAndProgressBySideAndFileSize)
{
    struct Case {
        uint32_t side;
        size_t size;
        uint32_t result;
        size_t pages;
        std::vector<uint32_t> percents;
    };
    const std::vector<Case> cases = {
        // Ten pages: 80 x (i + 1) / 10 down to tens, plus 10; equal values are posted once.
        {GUI_WRAPPER_WAVREL_UPG_SIDE_TX, 1280, GUI_WRAPPER_WAVREL_UPG_RESULT_DONE, 10,
         {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
        {GUI_WRAPPER_WAVREL_UPG_SIDE_TX, 16384, GUI_WRAPPER_WAVREL_UPG_RESULT_DONE, 128, {}},
        {GUI_WRAPPER_WAVREL_UPG_SIDE_TX, 16385, GUI_WRAPPER_WAVREL_UPG_RESULT_FAILED, 0, {}},
        {GUI_WRAPPER_WAVREL_UPG_SIDE_RX, 16385, GUI_WRAPPER_WAVREL_UPG_RESULT_FAILED, 0, {}},
        {GUI_WRAPPER_WAVREL_UPG_SIDE_RX, 0, GUI_WRAPPER_WAVREL_UPG_RESULT_FAILED, 0, {}},
        // Steps of 5 on the receiver.
        {GUI_WRAPPER_WAVREL_UPG_SIDE_RX, 7 * 8 - 1, GUI_WRAPPER_WAVREL_UPG_RESULT_DONE, 7,
         {10, 20, 30, 40, 55, 65, 75, 90, 100}},
    };
    sim.ctl("wavrel status 6 1");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.side) + " " + std::to_string(c.size));
        gui_->clearMessages();
        const size_t from = mark();
        const Bytes file = image(c.size);
        EXPECT_EQ(c.result, upgrade(c.side, file));
        const std::string pageReg = c.side == GUI_WRAPPER_WAVREL_UPG_SIDE_TX ? "W 20 30" : "W 10 b1";
        EXPECT_EQ(c.pages, count(from, pageReg));
        EXPECT_EQ(c.pages == 0 ? 0u : 1u, count(from, c.side == GUI_WRAPPER_WAVREL_UPG_SIDE_TX ? "W 14 60 10 12" : "W 14 60 10 02"));
        if (c.pages == 0) {
            EXPECT_TRUE(commands(from).empty()) << "a refused file is not entered";
            EXPECT_TRUE(percents().empty());
            continue;
        }
        EXPECT_EQ(file, dump(c.side == GUI_WRAPPER_WAVREL_UPG_SIDE_TX ? "program" : "rx-program", 0, c.size));
        std::vector<uint32_t> got;
        for (const auto& p : percents()) {
            got.push_back(p.second);
        }
        if (!c.percents.empty()) {
            EXPECT_EQ(c.percents, got);
        } else {
            EXPECT_EQ(10u, got.front());
            EXPECT_EQ(100u, got.back());
        }
    }
}

// The transmitter keeps its user id and RF bytes, takes the file's other parameters and the new
// bank, when the module marks its parameters readable and the file holds the block.
TEST_F(WavrelUpgradeTest, TransmitterParametersAreRestoredFromTheFile)
{
    Bytes file = image(16384);
    for (size_t i = 0; i < 256; ++i) {
        file[0x3F00 + i] = static_cast<uint8_t>(0x80 + i / 2);
    }
    sim.ctl("wavrel mem 0x3FB0 0x11 0x12 0x13 0x14");
    sim.ctl("wavrel mem 0x3FF0 0x21");
    sim.ctl("wavrel mem 0x3FA0 0x31");
    sim.ctl("wavrel mem 0x3FFE 0x77");

    // Not marked readable: nothing is written.
    size_t from = mark();
    ASSERT_EQ(GUI_WRAPPER_WAVREL_UPG_RESULT_DONE, upgrade(GUI_WRAPPER_WAVREL_UPG_SIDE_TX, file));
    EXPECT_EQ((std::vector<std::string>{"W 14 60 e1 3f fd 00 00 01"}), [&] {
        std::vector<std::string> out;
        for (const std::string& c : commands(from)) {
            if (c.rfind("W 14 60 e", 0) == 0) {
                out.push_back(c);
            }
        }
        return out;
    }());
    EXPECT_EQ(0u, count(from, "W 14 60 10 14"));

    sim.ctl("wavrel mem 0x3FFD 0x5A");
    const Bytes before = dump("param", 0, 256);
    from = mark();
    ASSERT_EQ(GUI_WRAPPER_WAVREL_UPG_RESULT_DONE, upgrade(GUI_WRAPPER_WAVREL_UPG_SIDE_TX, file));
    std::vector<std::string> param;
    for (const std::string& c : commands(from)) {
        if (c.rfind("W 14 60 e", 0) == 0 || c.rfind("W 14 60 10 14", 0) == 0) {
            param.push_back(c);
        }
    }
    std::vector<std::string> want;
    for (uint8_t low : {0xFD, 0xB0, 0xB1, 0xB2, 0xB3, 0xF0, 0xA0}) {
        want.push_back("W 14 60 " + hex({0xE1, 0x3F, low, 0x00, 0x00, 0x01}));
    }
    Bytes restored(file.begin() + 0x3F00, file.begin() + 0x3F00 + 253);
    for (const auto& kept : {std::pair<int, uint8_t>{0xB0, 0x11}, {0xB1, 0x12}, {0xB2, 0x13}, {0xB3, 0x14},
                             {0xF0, 0x21}, {0xA0, 0x31}}) {
        restored[static_cast<size_t>(kept.first)] = kept.second;
    }
    for (size_t i = 0; i < restored.size(); ++i) {
        want.push_back("W 14 60 " + hex({0xE0, 0x3F, static_cast<uint8_t>(i), restored[i], 0x00, 0x01}));
    }
    // The first upgrade left the module on bank 2.
    want.insert(want.end(), {"W 14 60 e0 3f c0 01 00 01", "W 14 60 e2 00 00 00 00 01", "W 14 60 10 14 00 00 00 01"});
    EXPECT_EQ(want, param);

    Bytes after = restored;
    after[0xC0] = 1;
    after.insert(after.end(), before.begin() + 253, before.end());
    EXPECT_EQ(after, dump("param", 0, 256)) << "0x3FFD to 0x3FFF are the module's";
}

TEST_F(WavrelUpgradeTest, ModuleFaults)
{
    struct Case {
        const char* fault;
        uint32_t side;
        uint32_t result;
        size_t firstPageSends;  // page 1's commands, or its refused data transfers
        size_t verifies;
    };
    const std::vector<Case> cases = {
        // Refused every time: 6 tries of the first page in each of 4 writing passes, each a
        // transfer the I2C layer tries 5 times.
        {"page", GUI_WRAPPER_WAVREL_UPG_SIDE_TX, GUI_WRAPPER_WAVREL_UPG_RESULT_FAILED, 24 * 5, 0},
        {"page", GUI_WRAPPER_WAVREL_UPG_SIDE_RX, GUI_WRAPPER_WAVREL_UPG_RESULT_FAILED, 24 * 5, 0},
        {"never-ready", GUI_WRAPPER_WAVREL_UPG_SIDE_TX, GUI_WRAPPER_WAVREL_UPG_RESULT_FAILED, 24, 0},
        {"never-ready 1", GUI_WRAPPER_WAVREL_UPG_SIDE_TX, GUI_WRAPPER_WAVREL_UPG_RESULT_DONE, 2, 1},
        {"sequence 1", GUI_WRAPPER_WAVREL_UPG_SIDE_TX, GUI_WRAPPER_WAVREL_UPG_RESULT_DONE, 2, 1},
        // A wrong checksum costs a whole rewrite; the fourth verify is the last.
        {"checksum 1", GUI_WRAPPER_WAVREL_UPG_SIDE_TX, GUI_WRAPPER_WAVREL_UPG_RESULT_DONE, 2, 2},
        {"checksum 4", GUI_WRAPPER_WAVREL_UPG_SIDE_TX, GUI_WRAPPER_WAVREL_UPG_RESULT_FAILED, 4, 4},
        {"checksum 4", GUI_WRAPPER_WAVREL_UPG_SIDE_RX, GUI_WRAPPER_WAVREL_UPG_RESULT_FAILED, 4, 4},
    };
    sim.ctl("wavrel status 6 1");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fault) + " side " + std::to_string(c.side));
        sim.ctl("wavrel fault none");
        sim.ctl(std::string("wavrel fault ") + c.fault);
        const bool tx = c.side == GUI_WRAPPER_WAVREL_UPG_SIDE_TX;
        const size_t before = ends().size();
        const size_t from = mark();
        EXPECT_EQ(c.result, upgrade(c.side, image(300)));
        const size_t pageOne = std::string(c.fault) == "page" ? count(from, "W failed") : count(from, "W 14 60 11 00 01");
        EXPECT_EQ(c.firstPageSends, pageOne);
        EXPECT_EQ(c.verifies, count(from, tx ? "W 14 60 10 12" : "W 14 60 10 02"));
        if (tx && std::string(c.fault).rfind("checksum", 0) == 0) {
            EXPECT_EQ(c.verifies - (c.result == GUI_WRAPPER_WAVREL_UPG_RESULT_DONE ? 1 : 0), count(from, "W 14 60 10 14"))
                << "each failed verify ends with 10 14";
        }
        const std::vector<std::pair<uint32_t, uint32_t>> got = ends();
        ASSERT_EQ(before + 1, got.size());
        EXPECT_EQ(std::make_pair(tx ? 2u : 1u, c.result), got.back());
    }
    sim.ctl("wavrel fault none");
}

TEST_F(WavrelUpgradeTest, RefusedStartsAndTheOtaOrigin)
{
    const std::string longPath = "/data/mnt/sda1/" + std::string(96 - 15, 'x');
    ASSERT_EQ(96u, longPath.size());
    sandbox.write(longPath, "x");
    const Bytes file = image(300);
    sandbox.write(kTxFw, std::string(file.begin(), file.end()));
    const size_t from = mark();
    guiWrapperWavrelUpgradeRegisterCbk(recordEnd);
    EXPECT_EQ(-1, guiWrapperWavrelUpgradeStart(0, 0, nullptr));
    EXPECT_EQ(-1, guiWrapperWavrelUpgradeStart(0, 0, longPath.c_str()));
    guiWrapperWavrelUpgradeRegisterCbk(recordEnd);
    EXPECT_EQ(-2, guiWrapperWavrelUpgradeStart(0, 0, longPath.substr(0, 95).c_str()));
    EXPECT_EQ(0, guiWrapperWavrelUpgradeStsGet());
    EXPECT_TRUE(commands(from).empty()) << "nothing started";

    // The refusal forgot the callback: this upgrade ends unheard.
    EXPECT_EQ(0, guiWrapperWavrelUpgradeStart(0, 0, kTxFw));
    EXPECT_TRUE(sbtest::waitFor([] { return guiWrapperWavrelUpgradeStsGet() == 0; }, 60s, 5ms));
    EXPECT_EQ(GUI_WRAPPER_WAVREL_UPG_RESULT_DONE, guiWrapperWavrelUpgradeResultGet());
    EXPECT_TRUE(ends().empty());
    // Its last percent lands before the record is cleared.
    guiSettled();
    const auto last = percents();
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(100u, last.back().second);

    // Once it shows ended, the next may start at once. From OTA: no percent, but the end event; a
    // second start meanwhile is refused and the first worker keeps its callback.
    gui_->clearMessages();
    guiWrapperWavrelUpgradePausesShorten(1);
    const size_t ota = mark();
    guiWrapperWavrelUpgradeRegisterCbk(recordEnd);
    ASSERT_EQ(0, guiWrapperWavrelUpgradeStart(GUI_WRAPPER_WAVREL_UPG_ORIGIN_OTA, 0, kTxFw));
    guiWrapperWavrelUpgradeRegisterCbk(recordEnd);
    EXPECT_EQ(-3, guiWrapperWavrelUpgradeStart(0, 1, kTxFw));
    EXPECT_EQ(1, guiWrapperWavrelUpgradeStsGet());
    EXPECT_EQ(GUI_WRAPPER_WAVREL_UPG_RESULT_DONE, waitEnd(1));
    EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{2, GUI_WRAPPER_WAVREL_UPG_RESULT_DONE}}), ends());
    EXPECT_TRUE(percents().empty());
    EXPECT_EQ(3u, count(ota, "W 20 30")) << "one worker";
}

}  // namespace
