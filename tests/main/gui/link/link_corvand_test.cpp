// corvand on the board simulator with the Bluetooth module played by the simulator on
// "/dev/ttyS2": the line set up at start, frames raised with the simulator's serial verb reaching
// the GUI manager, the CEC name stored by the GUI, and the version reply on the line.
#include "tests/main/program_runner.h"
#include "tests/support/child_process.h"
#include "tests/support/sim_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <csignal>
#include <sstream>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using sbtest::ProgramRunner;
using LinkCorvandTest = sbtest::SimTest;

constexpr const char* kRcvThread = "wl_rcv0";  // the Bluetooth module's receive thread

// One burst from the module (hex bytes). corvand's receive thread ends a burst at a read that finds
// nothing over 6 ms after its last byte, and a loaded host may run that thread late: the next burst
// waits until the thread has read these bytes and then read again.
void burst(const sbtest::SimProcess& sim, const ProgramRunner& corvand, const std::string& bytes)
{
    long long count = 0;
    std::istringstream words(bytes);
    for (std::string word; words >> word;) {
        ++count;
    }
    const sbtest::ThreadReads before = sbtest::threadReads(corvand.pid(), kRcvThread);
    sim.ctl("serial write /dev/ttyS2 " + bytes);
    if (before.bytes < 0) {
        usleep(100 * 1000);  // the counts cannot be read here: the silence alone ends the burst
        return;
    }
    ASSERT_TRUE(sbtest::waitBurstRead(corvand.pid(), kRcvThread, before, count, std::chrono::seconds(30)));
}

TEST_F(LinkCorvandTest, TheBluetoothModuleTalksToTheGui)
{
    EXPECT_NE(std::string::npos, sim.ctl("help").find("serial write PORT HEX... [pause-after N MS]"));
    sandbox.write("/tmp/vesk_ipc_app_ready", "");
    ProgramRunner corvand("main/corvand");
    ASSERT_TRUE(corvand.waitFor("<GUI>Power Idle!")) << corvand.output();
    ASSERT_TRUE(corvand.waitFor("open dev success!")) << corvand.output();
    const std::vector<std::string> shell = sandbox.quoridLog();
    for (const char* want : {"chown system:system /dev/ttyS2", "chmod 666 /dev/ttyS2"}) {
        EXPECT_NE(std::find(shell.begin(), shell.end(), want), shell.end()) << want;
    }
    const int fd = ::open(sandbox.path("/dev/ttyS2").c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios t{};
    ASSERT_EQ(0, tcgetattr(fd, &t));
    ::close(fd);
    EXPECT_EQ(static_cast<speed_t>(B230400), cfgetispeed(&t));
    EXPECT_EQ(static_cast<tcflag_t>(CS8), t.c_cflag & CSIZE);
    EXPECT_EQ(0u, t.c_cflag & (PARENB | CSTOPB));
    EXPECT_EQ(0, t.c_cc[VMIN]);
    EXPECT_EQ(0, t.c_cc[VTIME]);
    EXPECT_EQ(std::string::npos, sim.ctl("log i2c").find("bus 3 addr 0x63")) << "slot 1 sleeps";

    corvand.send("app.gui_manager.sdl all");
    size_t from = corvand.output().size();
    // A frame cut by silence: its two parts are bursts of their own.
    burst(sim, corvand, "28 06 21 02");
    burst(sim, corvand, "00 AE");
    burst(sim, corvand, "28 06 21 AA 00 00");
    burst(sim, corvand, "28 06 21 02 00 AF");
    burst(sim, corvand, "28 05 21 02 AF");
    burst(sim, corvand, "28 06 21 04 00 AC");
    ASSERT_TRUE(corvand.waitFor("evt = 0x801c", from)) << corvand.output().substr(from);
    EXPECT_EQ(std::string::npos, corvand.output().find("evt = 0x801e", from))
        << "cut, id-0xAA and bad frames post nothing";

    // A 20-character name: the GUI stores the first 13.
    from = corvand.output().size();
    burst(sim, corvand, "28 19 21 1A 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 51 52 53 54 B1");
    ASSERT_TRUE(corvand.waitFor("evt = 0x8032", from)) << corvand.output().substr(from);
    EXPECT_TRUE(corvand.waitFor("cec name: ABCDEFGHIJKLM\n", from)) << corvand.output().substr(from);

    burst(sim, corvand, "28 06 21 F5 00 BB");
    // (the simulator logs what it read at once as one line: on a loaded machine the answer can
    // share its line with the frame written before it)
    const auto answerWritten = [&] {
        std::istringstream log(sim.ctl("log serial"));
        for (std::string line; std::getline(log, line);) {
            if (line.find(" /dev/ttyS2 ") != std::string::npos && line.find(" 82 11 8f 06 00 33 33") != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    bool answered = false;
    for (int i = 0; i < 100 && !answered; ++i) {
        answered = answerWritten();
        if (!answered) {
            usleep(50 * 1000);
        }
    }
    EXPECT_TRUE(answered) << sim.ctl("log serial");

    corvand.signal(SIGTERM);
    corvand.wait();
}

}  // namespace
