// The simulator's board context: its logs in memory stay a bounded tail while their files keep
// every line, so a run of hours does not grow the simulator.
#include "platform/sbsim/sim_board_priv.h"
#include "tests/support/sandbox.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

using sbsim::Board;

class SimBoardTest : public sbtest::SandboxTest {};

TEST_F(SimBoardTest, LogKeepsABoundedTailInMemoryAndEveryLineInItsFile)
{
    Board board(sandbox.dir());
    // Far past the bound: about four times it, in lines of varying length.
    const int lines = static_cast<int>(Board::kLogTailBytes / 16);
    for (int i = 0; i < lines; ++i) {
        board.log("i2c", "write 3 0x2c reg " + std::to_string(i) + std::string(static_cast<size_t>(i % 40), 'x'));
    }
    board.log("cec", "one line");

    const std::string tail = board.logTail("i2c");
    EXPECT_LE(tail.size(), Board::kLogTailBytes + Board::kLogTailBytes / 4);
    EXPECT_GE(tail.size(), Board::kLogTailBytes / 2);
    // Whole lines, the newest last, nothing of the first.
    ASSERT_FALSE(tail.empty());
    EXPECT_EQ(tail.back(), '\n');
    const std::string last = "write 3 0x2c reg " + std::to_string(lines - 1) + std::string(static_cast<size_t>((lines - 1) % 40), 'x') + "\n";
    EXPECT_EQ(tail.substr(tail.size() - last.size()), last);
    EXPECT_THAT(tail.substr(0, tail.find('\n')), ::testing::MatchesRegex("[0-9]+\\.[0-9]{6} write 3 0x2c reg [0-9]+x*"));
    EXPECT_EQ(tail.find(" reg 0x"), std::string::npos);
    EXPECT_EQ(tail.find(" reg 0\n"), std::string::npos);
    // Another facility's log is its own.
    EXPECT_THAT(board.logTail("cec"), ::testing::EndsWith(" one line\n"));

    std::ifstream file(sandbox.path("/sim/i2c.log"));
    int count = 0;
    std::string line;
    std::string first;
    while (std::getline(file, line)) {
        if (count++ == 0) {
            first = line;
        }
    }
    EXPECT_EQ(count, lines);
    EXPECT_THAT(first, ::testing::EndsWith(" write 3 0x2c reg 0"));
    // The control command's log is the whole file, or the tail once the file is gone.
    EXPECT_EQ(sandbox.read("/sim/i2c.log"), board.logText("i2c"));
    std::remove(sandbox.path("/sim/i2c.log").c_str());
    EXPECT_EQ(tail, board.logText("i2c"));
}

}  // namespace
