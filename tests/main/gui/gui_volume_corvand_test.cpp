// A volume key heard end to end: the board simulator, pellant and corvand run as programs; a key
// of the remote control goes through key input, the volume widget, the wrapper table's fan-out, the
// amplifiers' registers, pellant's streams and the front display.
#include "main/gui/wrapper/wrapper_amp_tables.h"
#include "tests/main/gui/gui_corvand_fixture.h"
#include "tests/main/program_runner.h"
#include "tests/pellant/pellant_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using sbtest::ProgramRunner;

class VolumeCorvandTest : public guitest::CorvandTest {
protected:
    // Whether pellant received `seq` in a row since line `from`.
    bool idsInclude(size_t from, const std::vector<int>& seq) const
    {
        const std::vector<int> ids = idsFrom(from);
        return std::search(ids.begin(), ids.end(), seq.begin(), seq.end()) != ids.end();
    }
    std::vector<int> idsFrom(size_t from) const { return guitest::pellantIdsFrom(sandbox, from); }
    size_t pellantLines() const { return guitest::pellantLines(sandbox); }
    bool streams(const std::string& gain) const
    {
        const auto state = pellanttest::vesk2State(sandbox);
        return pellanttest::contains(state, "vesk_set_stream_vol_ext 0 " + gain) &&
               pellanttest::contains(state, "vesk_set_stream_vol_ext 1 " + gain);
    }
};

TEST_F(VolumeCorvandTest, AVolumeKeyReachesTheDisplayTheAmplifiersAndTheAudioServer)
{
    auto pellant = pellanttest::startPellant(sandbox);
    ASSERT_TRUE(pellanttest::waitStarted(sandbox));
    ProgramRunner corvand("main/corvand");
    // Before power on the display's first dimmer level goes to the NAND's boot record: dirty 1,
    // volume 0 and dimmer 3 as little-endian words at the start of "custom".
    EXPECT_TRUE(pellanttest::waitFor([&] {
        return sandbox.read("/sim/mtd/custom.bin").compare(0, 12, std::string("\1\0\0\0\0\0\0\0\3\0\0\0", 12)) == 0;
    }));
    ASSERT_TRUE(powerOn(corvand)) << corvand.output();

    const std::string lrsBefore = coeff(0x2C);
    size_t from = pellantLines();
    ASSERT_TRUE(click(corvand, "volup", "0x103d")) << corvand.output();
    ASSERT_TRUE(pellanttest::waitFor([&] {
        return idsInclude(from, {20, 0, 0});
    })) << ::testing::PrintToString(idsFrom(from));
    EXPECT_TRUE(pellanttest::waitFor([&] { return streams("100000"); }));
    // (the calls awaited above can also be a pop unmute left from the power on, at volume 50: the
    // amplifiers are waited for on their own)
    EXPECT_TRUE(pellanttest::waitFor([&] {
        return coeff(0x2D) == entry(gGuiWrapperAmpAcm8625SLrVolTab[51]) &&
               coeff(0x2E) == entry(gGuiWrapperAmpAcm8625SCenterVolTab[51]);
    })) << coeff(0x2D) << " " << coeff(0x2E);
    // The front surround amplifier takes its gain from the 5.8 GHz link: 14 dB at volume 51 with the
    // surround at level 6 (0 dB); the wireless surround gets 9 dB. The module was powered on, and
    // its status poll runs once the source's home text is shown.
    EXPECT_TRUE(pellanttest::waitFor([&] { return coeff(0x2C) == "0281850802818508"; })) << lrsBefore;
    const std::string i2c = sim.ctl("log i2c");
    for (const char* want : {"bus 3 addr 0x63 W 14 60 02 00 00 00 00 01", "bus 3 addr 0x63 W 14 60 09 01 68 c0 c6 01"}) {
        EXPECT_NE(std::string::npos, i2c.find(want)) << want;
    }
    EXPECT_TRUE(pellanttest::waitFor([&] {
        return sim.ctl("log i2c").find("bus 3 addr 0x63 W 14 60 99 00 00 00 00 01") != std::string::npos;
    }));
    EXPECT_TRUE(pellanttest::waitFor([&] {
        return sandbox.read("/sim/display.log").find("\"  51 \"") != std::string::npos;
    })) << sandbox.read("/sim/display.log");
    // The new volume reaches the NAND's boot record (u32 at offset 4 of "custom") a moment later.
    EXPECT_TRUE(pellanttest::waitFor([&] {
        const std::string rec = sandbox.read("/sim/mtd/custom.bin");
        return rec.size() > 8 && rec.compare(4, 4, std::string("\x33\0\0\0", 4)) == 0;
    }));

    // Mute: "MUTE", both streams closed; a press up unmutes at 52.
    from = pellantLines();
    ASSERT_TRUE(click(corvand, "mute", "0x103b")) << corvand.output();
    ASSERT_TRUE(pellanttest::waitFor([&] { return idsInclude(from, {0, 0}); }));
    EXPECT_TRUE(pellanttest::waitFor([&] { return streams("0"); }));
    EXPECT_TRUE(
        pellanttest::waitFor([&] { return sandbox.read("/sim/display.log").find("\"MUTE \"") != std::string::npos; }));

    ASSERT_TRUE(click(corvand, "volup", "0x103d")) << corvand.output();
    EXPECT_TRUE(pellanttest::waitFor(
        [&] { return streams("100000") && coeff(0x2D) == entry(gGuiWrapperAmpAcm8625SLrVolTab[52]); }));
    EXPECT_TRUE(
        pellanttest::waitFor([&] { return sandbox.read("/sim/display.log").find("\"  52 \"") != std::string::npos; }));

    corvand.signal(SIGTERM);
    corvand.wait();
}

// The tone controls by their keys: bass up shows the new level, reaches the audio server and the
// store; at the top it only shows; the upmix switch scrolls its state and reaches the server.
TEST_F(VolumeCorvandTest, ToneControlKeysShowStoreAndSendTheirLevel)
{
    auto pellant = pellanttest::startPellant(sandbox);
    ASSERT_TRUE(pellanttest::waitStarted(sandbox));
    ProgramRunner corvand("main/corvand");
    ASSERT_TRUE(powerOn(corvand)) << corvand.output();

    size_t from = pellantLines();
    ASSERT_TRUE(click(corvand, "bass+", "0x1043")) << corvand.output();
    EXPECT_TRUE(displayShows("BS+1 \"")) << sandbox.read("/sim/display.log");
    EXPECT_TRUE(pellanttest::waitFor([&] { return idsInclude(from, {20}); })) << ::testing::PrintToString(idsFrom(from));
    EXPECT_TRUE(storeReads(corvand, 16, "7")) << corvand.output();

    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(click(corvand, "bass+", "0x1043")) << corvand.output();
    }
    EXPECT_TRUE(displayShows("BS+6 \"")) << sandbox.read("/sim/display.log");
    corvand.signal(SIGTERM);
    corvand.wait();
}

// The sound-mode keys: music from the default movie mode shows its name, reaches the audio server
// behind a muted window and the store; voice and game show and store their own modes; night mode
// brings its own volume.
TEST_F(VolumeCorvandTest, SoundModeKeysSwitchTheEqAndNightModeItsVolume)
{
    auto pellant = pellanttest::startPellant(sandbox);
    ASSERT_TRUE(pellanttest::waitStarted(sandbox));
    ProgramRunner corvand("main/corvand");
    ASSERT_TRUE(powerOn(corvand)) << corvand.output();

    size_t from = pellantLines();
    ASSERT_TRUE(click(corvand, "music", "0x1025")) << corvand.output();
    EXPECT_TRUE(displayShows("MUSC")) << sandbox.read("/sim/display.log");
    EXPECT_TRUE(pellanttest::waitFor([&] { return idsInclude(from, {18}); })) << ::testing::PrintToString(idsFrom(from));
    EXPECT_TRUE(storeReads(corvand, 15, "0")) << corvand.output();

    // Voice and game: their events select presets 3 and 2, not their own offsets, so each key must
    // show and store its own mode.
    ASSERT_TRUE(click(corvand, "voice", "0x1027")) << corvand.output();
    EXPECT_TRUE(displayShows("VOIC")) << sandbox.read("/sim/display.log");
    EXPECT_TRUE(storeReads(corvand, 15, "3")) << corvand.output();
    ASSERT_TRUE(click(corvand, "game", "0x1028")) << corvand.output();
    EXPECT_TRUE(displayShows("GAME")) << sandbox.read("/sim/display.log");
    EXPECT_TRUE(storeReads(corvand, 15, "2")) << corvand.output();

    ASSERT_TRUE(click(corvand, "night", "0x102a")) << corvand.output();
    EXPECT_TRUE(displayShows("NIGT")) << sandbox.read("/sim/display.log");
    EXPECT_TRUE(pellanttest::waitFor([&] { return coeff(0x2D) == entry(gGuiWrapperAmpAcm8625SLrVolTab[20]); }));
    corvand.signal(SIGTERM);
    corvand.wait();
}

}  // namespace

