// The user interface's GPIO functions on the board simulator's sysfs, and the source-switch stress
// test against a test clock.
#include "main/gui/gui_gpio.h"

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

std::atomic<int> gPauses{0};
std::atomic<uint32_t> gPausedSeconds{0};

void testClock(uint32_t seconds)
{
    ++gPauses;
    gPausedSeconds = seconds;
}

// Without a playing source the first switch ends the test: one round, one 10 s wait.
TEST(SourceSwitchTest, EndsAfterARoundThatLeavesNothingPlaying)
{
    uiSourceSwicthTestPauseSet(testClock);
    uiSourceSwicthTest();
    EXPECT_TRUE(apptest::eventually([] { return uiSourceSwicthTestFinishedGet() == 1; }));
    uiSourceSwicthTestStop();
    EXPECT_EQ(uiSourceSwicthTestFinishedGet(), 1);
    EXPECT_EQ(gPauses.load(), 1);
    EXPECT_EQ(gPausedSeconds.load(), 10u);
    uiSourceSwicthTestPauseSet(nullptr);
}

TEST(SourceSwitchTest, TimeExceededAfterFiveSeconds)
{
    timeval now{};
    gettimeofday(&now, nullptr);
    EXPECT_EQ(timeExceed(now.tv_sec, now.tv_usec), 0);
    EXPECT_EQ(timeExceed(now.tv_sec - 4, now.tv_usec), 0);
    EXPECT_EQ(timeExceed(now.tv_sec - 6, now.tv_usec), 1);
}

}  // namespace
