// corvand on the board simulator: TV-partner frames played as the input daemon's CEC reports on
// its reply queue are answered through the CEC application's transmit path.
#include "tests/main/program_runner.h"
#include "tests/support/run_program.h"
#include "tests/support/sim_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using sbtest::ProgramRunner;
using TvPartnerCorvandTest = sbtest::SimTest;

// One CEC report (reply 28) to corvand, as the queue peer tool sends it.
void cecReport(const std::string& bytes, int len)
{
    const auto run = sbtest::runProgram("platform/sbqpeer/sbqpeer", {"send", "sileth", "1", "cmd=28", "cec=" + bytes,
                                                                    "cec_len=" + std::to_string(len)});
    ASSERT_EQ(0, run.status) << run.output;
}

TEST_F(TvPartnerCorvandTest, FramesOfBothProtocolsAreAnsweredAndOthersDropped)
{
    sandbox.write("/tmp/vesk_ipc_app_ready", "");
    ProgramRunner corvand("main/corvand");
    ASSERT_TRUE(corvand.waitFor("<GUI>Power Idle!")) << corvand.output();

    size_t from = corvand.output().size();
    cecReport("0x05,0xA0,0xA8,0x82,0x00,0xA2,0x03,0x7E", 8);
    ASSERT_TRUE(corvand.waitFor("cec snd len=8: 50 a0 a8 82 00 a4 03 7e", from)) << corvand.output().substr(from);

    // A frame longer than CEC allows and a frame of another vendor get nothing; the next request is
    // answered, and its answer is the next one sent.
    from = corvand.output().size();
    cecReport("0x05,0xA0,0xA8,0x82,0x00,0xA8", 17);
    cecReport("0x05,0xA0,0x00,0x00,0x01,0xA8", 6);
    cecReport("0x05,0xA0,0x8A,0xC7,0x2E,0x12", 6);
    ASSERT_TRUE(corvand.waitFor("cec snd len=11: 50 a0 8a c7 2e 34 30 2e 33 2e 33", from))
        << corvand.output().substr(from);
    EXPECT_EQ(corvand.output().find("cec snd", from), corvand.output().find("cec snd len=11", from));

    // The device id is the record's MAC (a fresh store's), after the wait for a module that has not
    // reported one while the soundbar is idle.
    from = corvand.output().size();
    cecReport("0x05,0xA0,0x8A,0xC7,0x2E,0x10,0x30", 7);
    ASSERT_TRUE(corvand.waitFor("cec snd len=15: 50 a0 8a c7 2e 11 30 81 31 11 11 11 11 11 11", from))
        << corvand.output().substr(from);

    // The answers leave through the CEC stack: a vendor command from the audio system to the TV.
    EXPECT_NE(sim.ctl("log cec").find("tx 05 00 a0 00 a8 82 00 a4 03 7e"), std::string::npos) << sim.ctl("log cec");
}

}  // namespace
