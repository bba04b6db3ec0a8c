// The status and usage widgets end to end: the board simulator, pellant and corvand run as
// programs; keys of the remote, the TV's reports as sileth's replies (sbqpeer) and the console
// drive them, and the display, the boot record and the store are read back.
#include "tests/main/program_runner.h"
#include "tests/pellant/pellant_harness.h"
#include "tests/support/sim_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

namespace {

using sbtest::ProgramRunner;

class StatusCorvandTest : public sbtest::SimTest {
protected:
    bool click(ProgramRunner& corvand, const std::string& key, const std::string& evt)
    {
        for (int i = 0; i < 100; ++i) {
            const size_t from = corvand.output().size();
            sim.ctl("input key KVX_Remote_Controller " + key + " click");
            if (corvand.waitFor("<GUI>evt = " + evt, from, std::chrono::milliseconds(300))) {
                return true;
            }
        }
        return false;
    }
    // Powered on from the first idle, then ARC selected from the console.
    bool arcCurrent(ProgramRunner& corvand)
    {
        if (!corvand.waitFor("<GUI>Power Idle!")) {
            return false;
        }
        sim.ctl("input add KVX_Remote_Controller");
        if (!click(corvand, "power", "0x1000") || !corvand.waitFor("<GUI>sys_evt = 0x8000")) {
            return false;
        }
        corvand.send("app.sm.request_play 9");
        return displayShows(" ARC");
    }
    bool displayShows(const std::string& text) const
    {
        return pellanttest::waitFor(
            [&] { return sandbox.read("/sim/display.log").find("\"" + text) != std::string::npos; });
    }
    static bool storeReads(ProgramRunner& corvand, int item, const std::string& value)
    {
        const size_t asked = corvand.output().size();
        corvand.send("app.acfg.get " + std::to_string(item));
        return corvand.waitFor("INT: " + value, asked);
    }
    // A reply of sileth's, as the TV's report reaches the soundbar.
    static bool silethSays(const std::vector<std::string>& fields)
    {
        std::vector<std::string> args = {"send", "sileth", "1"};
        args.insert(args.end(), fields.begin(), fields.end());
        ProgramRunner qpeer("platform/sbqpeer/sbqpeer", args);
        const int status = qpeer.wait();
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
};

TEST_F(StatusCorvandTest, TheDimmerKeyStepsUpWrapsToOneAndIsSavedOnce)
{
    auto pellant = pellanttest::startPellant(sandbox);
    ASSERT_TRUE(pellanttest::waitStarted(sandbox));
    ProgramRunner corvand("main/corvand");
    ASSERT_TRUE(arcCurrent(corvand)) << corvand.output();
    EXPECT_TRUE(storeReads(corvand, 44, "1")) << "one start counted";

    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(click(corvand, "dimmer", "0x1056")) << corvand.output();
    }
    EXPECT_TRUE(pellanttest::waitFor([&] {
        return sbtest::containsInOrder(sandbox.read("/sim/display.log"), {"dimmer 4", "dimmer 5", "dimmer 1"});
    })) << sandbox.read("/sim/display.log");
    // The boot record's dirty word and dimmer word (little-endian words 0 and 2 of "custom"), a
    // second after the last press.
    EXPECT_TRUE(pellanttest::waitFor([&] {
        const std::string rec = sandbox.read("/sim/mtd/custom.bin");
        return rec.size() >= 12 && rec.compare(0, 4, std::string("\1\0\0\0", 4)) == 0 &&
               rec.compare(8, 4, std::string("\1\0\0\0", 4)) == 0;
    })) << sim.ctl("log mtd");
    EXPECT_TRUE(storeReads(corvand, 18, "1")) << corvand.output();
    corvand.signal(SIGTERM);
    corvand.wait();
}

TEST_F(StatusCorvandTest, TheTvRoutesToTheHdmiInputAndSetsTheVolume)
{
    auto pellant = pellanttest::startPellant(sandbox);
    ASSERT_TRUE(pellanttest::waitStarted(sandbox));
    ProgramRunner corvand("main/corvand");
    ASSERT_TRUE(arcCurrent(corvand)) << corvand.output();

    ASSERT_TRUE(silethSays({"cmd=26", "source_volume=0x46"}));
    EXPECT_TRUE(displayShows("  70")) << sandbox.read("/sim/display.log");
    EXPECT_TRUE(pellanttest::waitFor([&] {
        return pellanttest::contains(pellanttest::vesk2State(sandbox), "vesk_set_stream_vol_ext 0 100000");
    }));

    ASSERT_TRUE(silethSays({"cmd=24", "src_type=2"}));
    EXPECT_TRUE(displayShows("HDIN")) << sandbox.read("/sim/display.log");
    EXPECT_TRUE(storeReads(corvand, 3, "1")) << corvand.output();
    corvand.signal(SIGTERM);
    corvand.wait();
}

}  // namespace
