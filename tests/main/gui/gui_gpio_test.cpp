// The user interface's GPIO functions on the board simulator's sysfs, and the source-switch stress
// test against a test clock.
#include "main/gui/gui_gpio.h"
#include "main/state_mngr/msg/sm_msg.h"

#include "tests/support/app_support.h"
#include "tests/support/sim_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <string>
#include <sys/time.h>

namespace {

using GuiGpioTest = sbtest::SimTest;

TEST_F(GuiGpioTest, ConfigExportsTheLineThenSetsDirectionAndLevel)
{
    EXPECT_EQ(uiGpioConfig(5, 1, 0), 0);
    const std::string log = sim.ctl("log sysfs");
    // The closing newline keeps a longer number that begins with 392 from matching.
    EXPECT_NE(log.find("/sys/class/gpio/export 392\n"), std::string::npos) << log;
    EXPECT_LT(log.find("/sys/class/gpio/export 392"), log.find("/sys/class/gpio/gpio392/direction out"));
    EXPECT_LT(log.find("/sys/class/gpio/gpio392/direction out"), log.find("/sys/class/gpio/gpio392/value 0"));
    EXPECT_EQ(uiGpioGetValue(392), 0);
    EXPECT_EQ(uiGpioSetValue(392, 1), 0);
    EXPECT_EQ(uiGpioGetValue(392), 1);

    const int32_t fd = uiGpioFdOpen(392);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(uiGpioFdClose(fd), 0);
    EXPECT_EQ(uiGpioUnexport(392), 0);
    // The log is fetched again, since `log` above is a copy taken before the unexport.
    EXPECT_NE(sim.ctl("log sysfs").find("/sys/class/gpio/unexport 392"), std::string::npos);
}

TEST_F(GuiGpioTest, ALineThatIsNotExportedReportsItsOpenFailure)
{
    EXPECT_LT(uiGpioSetDir(400, 1), 0);
    EXPECT_LT(uiGpioSetValue(400, 1), 0);
    EXPECT_LT(uiGpioGetValue(400), 0);
    EXPECT_LT(uiGpioSetEdge(400, "both"), 0);
    EXPECT_LT(uiGpioFdOpen(400), 0);
}

// Atomic because the stress run may call the hooks from another thread while the test body polls
// for the end.
std::atomic<int> gPauses{0};
std::atomic<uint32_t> gPausedSeconds{0};
std::atomic<size_t> gSourceReads{0};

// Stands in for the wait between switches: it notes the length and returns at once, so a 10 s
// pause costs no time.
void testClock(uint32_t seconds)
{
    ++gPauses;
    gPausedSeconds = seconds;
}

// The source before and after each switch: two switches change it, the third does not.
uint32_t switchingSource()
{
    // Read in pairs: 8 to 9 and 9 to 13 are changes, 13 to 13 is none, so the run ends in its
    // third round.
    constexpr uint32_t kSeen[] = {8, 9, 9, 13, 13, 13};
    const size_t i = gSourceReads++;
    // Reads past the table stay on its last value, 13, which counts as no change.
    return kSeen[i < 6 ? i : 5];
}

int32_t playing()
{
    return SM_PLAY_STATUS_PLAY;
}

class SourceSwitchTest : public ::testing::Test {
protected:
    SourceSwitchTest()
    {
        gPauses = 0;
        gSourceReads = 0;
        uiSourceSwicthTestPauseSet(testClock);
    }
    ~SourceSwitchTest() override
    {
        // Stopped before the pause hook and the queries are taken away, so a run still going does
        // not lose them midway.
        uiSourceSwicthTestStop();
        uiSourceSwicthTestPauseSet(nullptr);
        smSetCurrentQueries(nullptr, nullptr);
    }
    static void runToItsEnd()
    {
        uiSourceSwicthTest();
        // The start returns before the run is over, so the finished flag is polled.
        EXPECT_TRUE(apptest::eventually([] { return uiSourceSwicthTestFinishedGet() == 1; }));
    }
};

// Without a playing source the first switch ends the test: one round, one 10 s wait.
TEST_F(SourceSwitchTest, EndsAfterARoundThatLeavesNothingPlaying)
{
    runToItsEnd();
    EXPECT_EQ(gPauses.load(), 1);
    EXPECT_EQ(gPausedSeconds.load(), 10u);
}

TEST_F(SourceSwitchTest, GoesOnWhileEachSwitchChangesThePlayingSource)
{
    smSetCurrentQueries(switchingSource, playing);
    runToItsEnd();
    EXPECT_EQ(gPauses.load(), 3);
    // A second start after the end runs again.
    gSourceReads = 4;
    // With the read count at 4 the pair is 13 and 13: no change, one round, and the pauses go from
    // 3 to 4.
    runToItsEnd();
    EXPECT_EQ(gPauses.load(), 4);
}

TEST(SourceSwitchTime, ExceededAfterFiveSeconds)
{
    timeval now{};
    gettimeofday(&now, nullptr);
    // The start times lie a second or more away from the five second limit, so the moment that
    // passes between these calls cannot tip a result.
    EXPECT_EQ(timeExceed(now.tv_sec, now.tv_usec), 0);
    EXPECT_EQ(timeExceed(now.tv_sec - 4, now.tv_usec), 0);
    EXPECT_EQ(timeExceed(now.tv_sec - 6, now.tv_usec), 1);
}

}  // namespace
