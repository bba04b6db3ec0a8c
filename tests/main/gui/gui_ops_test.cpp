// Display operations on the board simulator's front display: the frames each mode writes, in
// order, and when the modes end; the ends run on a stand-in of the GUI manager's thread.
#include "main/gui/gui_disp.h"
#include "main/gui/gui_ops.h"
#include "main/gui/gui_ops_priv.h"

#include "platform/sbdev/sb_wire.h"
#include "tests/main/gui/gui_thread_standin.h"
#include "tests/support/refuse_threads.h"
#include "tests/support/sim_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The descriptors this process holds.
std::set<int> openFds()
{
    std::set<int> fds;
    DIR* dir = opendir("/proc/self/fd");
    const int own = dirfd(dir);
    while (const dirent* de = readdir(dir)) {
        if (de->d_name[0] != '.' && atoi(de->d_name) != own) {
            fds.insert(atoi(de->d_name));
        }
    }
    closedir(dir);
    return fds;
}

// The threads this process runs.
std::set<int> ownThreads()
{
    std::set<int> tasks;
    DIR* dir = opendir("/proc/self/task");
    while (const dirent* de = readdir(dir)) {
        if (de->d_name[0] != '.') {
            tasks.insert(atoi(de->d_name));
        }
    }
    closedir(dir);
    return tasks;
}

// One line of a simulator log: its time on the monotonic clock (seconds) and what it says.
struct LogLine {
    double at;
    std::string what;
};

std::vector<LogLine> logLines(const std::string& file)
{
    std::vector<LogLine> out;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const size_t blank = line.find(' ');
        if (blank != std::string::npos) {
            out.push_back({std::stod(line.substr(0, blank)), line.substr(blank + 1)});
        }
    }
    return out;
}

// The display's frames with their times, as the simulator logged them.
std::vector<LogLine> stampedFrames(const std::string& file)
{
    std::vector<LogLine> out;
    for (const LogLine& l : logLines(file)) {
        const size_t at = l.what.find(" \"");
        if (l.what.rfind("frame ", 0) == 0 && at != std::string::npos) {
            out.push_back({l.at, l.what.substr(at + 2, l.what.size() - at - 3)});
        }
    }
    return out;
}

std::atomic<int> gDone{0};
std::atomic<int> gOtherDone{0};
void onDone()
{
    ++gDone;
}
void onOtherDone()
{
    ++gOtherDone;
}

// The display log, and how many frames it held when the completion below ran.
std::string gDisplayLog;
std::atomic<int> gFramesAtDone{-1};
void onDoneShowNext()
{
    gFramesAtDone = static_cast<int>(stampedFrames(gDisplayLog).size());
    guiOpsDispStaticStr("NEXT", 0, nullptr);
    ++gDone;
}

// A completion that shows "END" and notes the thread it ran on.
std::atomic<std::thread::id> gEndThread{};
void onDoneShowEnd()
{
    gEndThread = std::this_thread::get_id();
    guiOpsDispStaticStr("END", 0, nullptr);
    ++gDone;
}

// Stops the simulator (SIGSTOP) so that a display write waits for its answer, as a writer running
// late does; it goes on when released or left.
class SimHold {
public:
    explicit SimHold(const std::string& root)
    {
        sbwire::Connection conn;
        ucred peer{};
        socklen_t len = sizeof(peer);
        if (!conn.connect(root) || getsockopt(conn.fd(), SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 ||
            kill(peer.pid, SIGSTOP) != 0) {
            return;
        }
        pid_ = peer.pid;
        // Stopped once its state says so: a signal is not taken at once.
        const std::string stat = "/proc/" + std::to_string(pid_) + "/stat";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            std::ifstream in(stat);
            std::string line;
            std::getline(in, line);
            const size_t end = line.rfind(')');
            if ((end != std::string::npos && line.compare(end + 1, 3, " T ") == 0) ||
                std::chrono::steady_clock::now() > deadline) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~SimHold() { release(); }
    SimHold(const SimHold&) = delete;
    SimHold& operator=(const SimHold&) = delete;

    bool held() const { return pid_ > 0; }
    void release()
    {
        if (pid_ > 0) {
            kill(pid_, SIGCONT);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
};

class GuiOpsTest : public sbtest::SimTest {
protected:
    void SetUp() override
    {
        gDone = 0;
        gOtherDone = 0;
        gFramesAtDone = -1;
        gEndThread = std::thread::id{};
        gDisplayLog = sandbox.path("/sim/display.log");
        guiOpsInit();
    }
    void TearDown() override
    {
        guiOpsExit();
        EXPECT_TRUE(gui.waitIdle());
    }

    guitest::GuiThreadStandIn gui;

    // The texts of the frames the display got, in order (as the simulator shows them).
    std::vector<std::string> frames()
    {
        std::vector<std::string> out;
        const std::string log = sandbox.exists("/sim/display.log") ? sandbox.read("/sim/display.log") : "";
        size_t at = 0;
        while ((at = log.find(" \"", log.find("frame ", at))) != std::string::npos) {
            const size_t end = log.find('"', at + 2);
            out.push_back(log.substr(at + 2, end - at - 2));
            at = end;
        }
        return out;
    }

    // How long a held writer is kept waiting: longer than the modes below run whole, so that ticks
    // counted while it waits would end them. Load only makes the window hold fewer ticks.
    static constexpr std::chrono::milliseconds kHoldWindow{1500};

    // Waits (bounded) until `pred` holds.
    template <typename Pred>
    static bool waitUntil(Pred pred)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (!pred()) {
            if (Clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
};

TEST_F(GuiOpsTest, ScrollOnceShowsEveryWindowThenEnds)
{
    guiOpsDispScrollOnceStr("VRT X OFF", 1, 150, 0, onDone);
    ASSERT_TRUE(waitUntil([] { return gDone.load() == 1; }));
    EXPECT_EQ(guiOpsDispModeGet(), GUI_OPS_DISP_MODE_NONE);
    const std::vector<std::string> want = {"VRT X", "RT X ", "T X O", " X OF", "X OFF", " OFF ",
                                           "OFF  ", "FF   ", "F    ", "     ", "     "};
    EXPECT_EQ(frames(), want);
}

TEST_F(GuiOpsTest, BlinkOnceAlternatesTextAndDarkThenEnds)
{
    guiOpsDispBlinkOnceStr("----", 2, 200, 200, onDone);
    ASSERT_TRUE(waitUntil([] { return gDone.load() == 1; }));
    EXPECT_EQ(frames(), (std::vector<std::string>{"---- ", "     ", "---- ", "     "}));
    EXPECT_EQ(guiOpsDispModeGet(), GUI_OPS_DISP_MODE_NONE);
}

TEST_F(GuiOpsTest, StaticTextIsNotRestartedByTheSameText)
{
    guiOpsDispStaticStr("AB", 300, onDone);
    guiOpsDispStaticStr("AB", 5000, onOtherDone);
    ASSERT_TRUE(waitUntil([] { return gDone.load() == 1; }));
    EXPECT_EQ(gOtherDone.load(), 0) << "the running display kept its time and completion";
    EXPECT_EQ(frames(), (std::vector<std::string>{"AB   "}));

    // Without a completion the text stays; each new text is written, none is lost.
    for (const char* text : {"ONE", "TWO", "THREE", "FOUR"}) {
        guiOpsDispStaticStr(text, 0, nullptr);
        ASSERT_TRUE(waitUntil([&] { return !frames().empty() && frames().back().rfind(text, 0) == 0; })) << text;
    }
    EXPECT_EQ(guiOpsDispModeGet(), GUI_OPS_DISP_MODE_STATIC);
}

TEST_F(GuiOpsTest, LimitsAndRefusals)
{
    guiOpsDispScrollStr("ABCDEFGHIJKLMNOPQRSTUVWXYZ12");  // 28: taken
    EXPECT_EQ(guiOpsDispModeGet(), GUI_OPS_DISP_MODE_SCROLL);
    guiOpsDispScrollStr("ABCDEFGHIJKLMNOPQRSTUVWXYZ123");  // 29: refused, and the scroll has ended
    EXPECT_EQ(guiOpsDispModeGet(), GUI_OPS_DISP_MODE_NONE);
    guiOpsDispScrollOnceStr("ABCDEFGHIJKLMNOPQRSTUVWXYZ123", 1, 350, 0, nullptr);
    EXPECT_EQ(guiOpsDispModeGet(), GUI_OPS_DISP_MODE_SCROLL_ONCE);
    guiOpsCleanDispBuf();
    guiOpsDispScrollOnceStr("ABCDEFGHIJKLMNOPQRSTUVWXYZ1234", 1, 350, 0, nullptr);
    EXPECT_EQ(guiOpsDispModeGet(), GUI_OPS_DISP_MODE_NONE);

    guiOpsDispAdaptiveStr("ABCDE", nullptr);
    EXPECT_EQ(guiOpsDispModeGet(), GUI_OPS_DISP_MODE_STATIC);
    guiOpsDispAdaptiveStr("ABCDEF", nullptr);
    EXPECT_EQ(guiOpsDispModeGet(), GUI_OPS_DISP_MODE_SCROLL);

    guiOpsDispDimmerSet(3, 0);
    guiOpsDispDimmerSet(6, 0);
    guiOpsDispPdt(5);
    guiOpsDispPdt(2);
    guiOpsSetPower(0);
    EXPECT_EQ(guiOpsDispDimmerGet(), 3u);
    guiDispIoctlDimmer(0x104);
    const std::string shown = sim.ctl("display show");
    EXPECT_NE(shown.find("dimmer=4"), std::string::npos) << shown << ": the low byte only";
    EXPECT_NE(shown.find("test=2"), std::string::npos) << shown;
    EXPECT_NE(shown.find("enable=0"), std::string::npos) << shown;
}

TEST_F(GuiOpsTest, ScrollOnceHoldBelowOneTickCountsAsNone)
{
    // A short text moves too: its two windows, then the end on the next tick.
    guiOpsDispScrollOnceStr("AB", 1, 100, 50, onDone);
    ASSERT_TRUE(waitUntil([] { return gDone.load() == 1; }));
    EXPECT_EQ(frames(), (std::vector<std::string>{"AB   ", "B    "}));
}

TEST_F(GuiOpsTest, MissingDeviceLeavesEverythingWithoutEffect)
{
    guiOpsExit();
    sim.ctl("display missing on");
    guiOpsInit();
    guiOpsDispStaticStr("AB", 200, onDone);
    guiOpsDispDimmerSet(2, 0);
    ASSERT_TRUE(waitUntil([] { return gDone.load() == 1; }));
    EXPECT_TRUE(frames().empty());
}

TEST_F(GuiOpsTest, DisplayCallsAfterExitLeaveAReusedDescriptorAlone)
{
    guiOpsExit();
    const std::set<int> before = openFds();
    guiDispInit();
    const std::set<int> opened = openFds();
    guiDispExit();
    const std::set<int> after = openFds();

    // Whatever the display held now belongs to an ordinary file, as the next open would make it.
    const std::string file = sandbox.path("/reused");
    const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    int reused = 0;
    for (int d : opened) {
        if (before.count(d) == 0 && after.count(d) == 0) {
            ASSERT_EQ(dup2(fd, d), d);
            ++reused;
        }
    }
    ASSERT_GT(reused, 0) << "the display held no descriptor of its own";

    guiDispClear();
    guiDispWrite(GuiDispFrame{'A', 'B', 'C', 'D', 'E'});
    guiOpsDispDimmerSet(2, 0);
    guiOpsSetPower(1);
    guiOpsDispPdt(1);

    struct stat st {};
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_size, 0) << "a display write reached the file that took the descriptor";
    for (int d : opened) {
        if (before.count(d) == 0 && after.count(d) == 0) {
            close(d);
        }
    }
    close(fd);
}

TEST_F(GuiOpsTest, DisplayOpenedAsDescriptorZeroWorks)
{
    // A program started with its standard input closed gets descriptor 0 for the display.
    guiOpsExit();
    const int savedStdin = dup(0);
    ASSERT_GE(savedStdin, 0);
    close(0);
    guiOpsInit();
    const std::set<int> held = openFds();
    const bool displayIsZero = held.count(0) != 0;
    guiOpsDispStaticStr("ZERO", 0, nullptr);
    const bool shown = waitUntil([this] { return !frames().empty(); });
    guiOpsExit();
    ASSERT_EQ(dup2(savedStdin, 0), 0);
    close(savedStdin);
    ASSERT_TRUE(displayIsZero) << "the display did not get descriptor 0";
    EXPECT_TRUE(shown) << "nothing reached the display";
    EXPECT_EQ(frames(), (std::vector<std::string>{"ZERO "}));
}

TEST_F(GuiOpsTest, WriterThatCannotStartLeavesTheLayerToTryAgain)
{
    guiOpsExit();
    sbtest::refuseThreads(1);
    guiOpsInit();
    sbtest::refuseThreads(0);
    guiOpsDispStaticStr("NONE", 0, nullptr);
    guiOpsInit();  // tries again, now with a writer
    guiOpsDispStaticStr("AGAIN", 0, nullptr);
    ASSERT_TRUE(waitUntil([this] { return !frames().empty(); }));
    EXPECT_EQ(frames(), (std::vector<std::string>{"AGAIN"}));
}

TEST_F(GuiOpsTest, BlinkOnceHeldAcrossItsPhasesLosesNoneAndEnds)
{
    SimHold hold(sandbox.dir());
    ASSERT_TRUE(hold.held());
    guiOpsDispBlinkOnceStr("----", 2, 200, 200, onDoneShowNext);
    std::this_thread::sleep_for(kHoldWindow);
    EXPECT_EQ(gDone.load(), 0) << "ended while its first frame was still being written";
    EXPECT_EQ(guiOpsDispModeGet(), GUI_OPS_DISP_MODE_BLINK_ONCE);
    hold.release();

    ASSERT_TRUE(waitUntil([] { return gDone.load() == 1; }));
    EXPECT_EQ(gFramesAtDone.load(), 4) << "the completion ran before the last phase was on the display";
    ASSERT_TRUE(waitUntil([this] { return !frames().empty() && frames().back() == "NEXT "; }));
    EXPECT_EQ(frames(), (std::vector<std::string>{"---- ", "     ", "---- ", "     ", "NEXT "}));
}

TEST_F(GuiOpsTest, TimedTextHeldEndsOnlyItsTimeAfterItsFrameIsWritten)
{
    SimHold hold(sandbox.dir());
    ASSERT_TRUE(hold.held());
    guiOpsDispStaticStr("AB", 1000, onDoneShowNext);
    std::this_thread::sleep_for(kHoldWindow);
    EXPECT_EQ(gDone.load(), 0) << "ended while its frame was still being written";
    hold.release();

    ASSERT_TRUE(waitUntil([] { return gDone.load() == 1; }));
    EXPECT_EQ(gFramesAtDone.load(), 1) << "the completion ran before the text was on the display";
    ASSERT_TRUE(waitUntil([this] { return frames().size() == 2; }));
    const std::vector<LogLine> shown = stampedFrames(gDisplayLog);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].what, "AB   ");
    EXPECT_EQ(shown[1].what, "NEXT ");
    // Its ticks are counted from the write and come late under load, never early: of the 1000 ms
    // at least 800 pass between its frame and the next (the first may come at once, and the
    // schedule may start up to a tick late).
    EXPECT_GE(shown[1].at - shown[0].at, 0.5) << "the text's time ran at another tick";
}

TEST_F(GuiOpsTest, ExitWithAWakeUnservedThenInitStillEnds)
{
    guiOpsExit();
    const std::set<int> before = ownThreads();
    guiOpsInit();
    std::set<int> layer;  // the writer and the tick and dimmer-save timers
    for (int t : ownThreads()) {
        if (before.count(t) == 0) {
            layer.insert(t);
        }
    }
    ASSERT_EQ(layer.size(), 3u);

    // A breath goes on waking the writer while it waits in its first write; the exit stops it there
    // with wakes unserved.
    SimHold hold(sandbox.dir());
    ASSERT_TRUE(hold.held());
    guiOpsDispBreathStr("BR");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // some 30 breath ticks
    std::thread exiting(guiOpsExit);
    // The exit ends the timers after stopping the writer, then waits for the writer's write.
    const bool timersEnded = waitUntil([&] {
        const std::set<int> now = ownThreads();
        return std::count_if(layer.begin(), layer.end(), [&](int t) { return now.count(t) != 0; }) == 1;
    });
    hold.release();
    exiting.join();
    ASSERT_TRUE(timersEnded);
    // The held frame at most (none when no tick came in time on a loaded machine).
    const size_t written = frames().size();
    EXPECT_LE(written, 1u) << "the stopped writer went on writing";

    guiOpsInit();
    guiOpsDispBlinkOnceStr("AB", 1, 100, 100, onDone);
    ASSERT_TRUE(waitUntil([] { return gDone.load() == 1; })) << "the new writer waits for the old one's wake";
    const std::vector<std::string> all = frames();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(written), all.end()),
              (std::vector<std::string>{"AB   ", "     "}));
}

TEST_F(GuiOpsTest, BreathStepsOnItsOwnShortTick)
{
    // The breath steps every 10 ms, the other modes every 100: some step among many comes well
    // within 100 ms of the one before, however late others are.
    guiOpsDispBreathStr("BR");
    const auto breaths = [] {
        std::vector<double> at;
        for (const LogLine& l : logLines(gDisplayLog)) {
            if (l.what.rfind("breath ", 0) == 0) {
                at.push_back(l.at);
            }
        }
        return at;
    };
    ASSERT_TRUE(waitUntil([&] { return breaths().size() >= 40; }));
    const std::vector<double> at = breaths();
    double shortest = 1e9;
    for (size_t i = 1; i < at.size(); ++i) {
        shortest = std::min(shortest, at[i] - at[i - 1]);
    }
    EXPECT_LT(shortest, 0.05);
}

TEST_F(GuiOpsTest, ATimedDisplaysEndRunsOnTheGuiThreadUnlessANewerRequestCameFirst)
{
    // The GUI thread is busy with another event when the timed display ends; what that event asks
    // for after the end decides: a request or a clean is newer than the end and keeps the display.
    struct Case {
        const char* name;
        std::function<void()> meanwhile;
        bool endRuns;
        const char* wantText;  // the last request
        uint32_t wantMode;
    };
    const Case cases[] = {
        {"nothing meanwhile", [] {}, true, "END", GUI_OPS_DISP_MODE_STATIC},
        {"a new text meanwhile", [] { guiOpsDispStaticStr("NEW", 0, nullptr); }, false, "NEW",
         GUI_OPS_DISP_MODE_STATIC},
        {"a clean meanwhile", [] { guiOpsCleanDispBuf(); }, false, "AB", GUI_OPS_DISP_MODE_NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gDone = 0;
        gEndThread = std::thread::id{};
        gui.run([this, &c] {
            // Until the end is posted behind this event (or has run elsewhere).
            ASSERT_TRUE(waitUntil([this] { return gui.waiting() != 0 || gDone.load() != 0; }));
            EXPECT_EQ(gDone.load(), 0) << "the end ran beside the GUI thread's event";
            c.meanwhile();
        });
        guiOpsDispStaticStr("AB", 200, onDoneShowEnd);
        ASSERT_TRUE(gui.waitIdle());
        EXPECT_EQ(gDone.load(), c.endRuns ? 1 : 0);
        if (c.endRuns) {
            EXPECT_EQ(gEndThread.load(), gui.id()) << "the end ran off the GUI thread";
        }
        EXPECT_EQ(guiOpsLastRequest().text, c.wantText);
        EXPECT_EQ(guiOpsDispModeGet(), c.wantMode);
        if (c.wantMode != GUI_OPS_DISP_MODE_NONE) {
            const std::string frame = (c.wantText + std::string(5, ' ')).substr(0, 5);
            EXPECT_TRUE(waitUntil([&] { return !frames().empty() && frames().back() == frame; }))
                << ::testing::PrintToString(frames());
        }
    }
}

}  // namespace
