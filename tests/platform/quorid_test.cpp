#include "platform/quorid/quorid.h"
#include "platform/sbroot/sb_root.h"
#include "tests/support/child_process.h"
#include "tests/support/sandbox.h"

#include <gmock/gmock.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using sbtest::SandboxTest;
using ::testing::AnyOf;
using ::testing::EndsWith;
using ::testing::Eq;

namespace {

class QuoridTest : public SandboxTest {};

TEST_F(QuoridTest, LogsEveryCommandInOrderAndRunsNoShell)
{
    EXPECT_EQ(0, quorid_exec("reboot", 0));
    EXPECT_EQ(0, quorid_exec("reboot; touch /tmp/b", 0));
    EXPECT_EQ(0, quorid_exec("systemctl stop x && touch /tmp/c", 1));
    EXPECT_EQ((std::vector<std::string>{"reboot", "reboot; touch /tmp/b", "systemctl stop x && touch /tmp/c"}),
              sandbox.quoridLog());
    // No shell: separators are not interpreted, so nothing after them runs.
    EXPECT_FALSE(sandbox.exists("/tmp/b"));
    EXPECT_FALSE(sandbox.exists("/tmp/c"));
}

TEST_F(QuoridTest, FileCommandsActInsideTheRoot)
{
    EXPECT_EQ(0, quorid_exec("mkdir -p /data/tmp/download", 0));
    EXPECT_EQ(0, quorid_exec("touch /data/tmp/download/x", 0));
    EXPECT_EQ(0, quorid_exec("echo ac3 > /tmp/codec_type.config", 0));
    EXPECT_EQ(0, quorid_exec("echo more >> /tmp/codec_type.config", 0));
    EXPECT_EQ(0, quorid_exec("cp -rf /data/tmp /data/copy", 0));
    EXPECT_EQ(0, quorid_exec("mv /data/copy/download/x /data/moved", 0));
    EXPECT_EQ(0, quorid_exec("chmod 600 /data/moved", 0));
    EXPECT_EQ(0, quorid_exec("rm -rf /data/tmp/*", 0));

    EXPECT_EQ("ac3\nmore\n", sandbox.read("/tmp/codec_type.config"));
    EXPECT_TRUE(sandbox.exists("/data/tmp"));
    EXPECT_FALSE(sandbox.exists("/data/tmp/download"));
    EXPECT_TRUE(sandbox.exists("/data/copy/download"));
    EXPECT_FALSE(sandbox.exists("/data/copy/download/x"));
    struct stat st {};
    ASSERT_EQ(0, stat(sandbox.path("/data/moved").c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777);
}

TEST_F(QuoridTest, FailuresOfFileCommandsGiveNonZero)
{
    EXPECT_NE(0, quorid_exec("rm /data/none", 0));
    EXPECT_EQ(0, quorid_exec("rm -f /data/none", 0));
    EXPECT_NE(0, quorid_exec("mv /data/none /data/other", 0));
    EXPECT_NE(0, quorid_exec("cp /data/none /data/other", 0));
    EXPECT_EQ(-1, quorid_exec(nullptr, 0));
}

TEST_F(QuoridTest, ConfiguredStatusByPrefixSkipsTheEffect)
{
    sandbox.setQuoridStatus(-1, "touch /tmp/fail");
    sandbox.setQuoridStatus(3, "reboot");
    EXPECT_EQ(-1, quorid_exec("touch /tmp/fail", 0));
    EXPECT_EQ(3, quorid_exec("reboot now", 0));
    EXPECT_EQ(0, quorid_exec("touch /tmp/ok", 0));
    EXPECT_FALSE(sandbox.exists("/tmp/fail"));
    EXPECT_TRUE(sandbox.exists("/tmp/ok"));
    EXPECT_EQ(3u, sandbox.quoridLog().size());
}

TEST_F(QuoridTest, CannedReportGoesWhereTheLineRedirectsIt)
{
    sandbox.setQuoridReport("wpa_cli", "wpa_state=COMPLETED\n");
    EXPECT_EQ(0, quorid_exec("wpa_cli -iwlan0 status > /tmp/a", 0));
    EXPECT_EQ(0, quorid_exec("wpa_cli -iwlan0 status > tmp/b", 0));  // relative to "/"
    EXPECT_EQ(0, quorid_exec("wpa_cli -iwlan0 status", 0));
    EXPECT_EQ("wpa_state=COMPLETED\n", sandbox.read("/tmp/a"));
    EXPECT_EQ("wpa_state=COMPLETED\n", sandbox.read("/tmp/b"));

    sandbox.setQuoridStatus(255, "wpa_cli");
    EXPECT_EQ(255, quorid_exec("wpa_cli -iwlan0 status > /tmp/c", 0));
    EXPECT_FALSE(sandbox.exists("/tmp/c")) << "a failing command writes no report";
    EXPECT_EQ(4u, sandbox.quoridLog().size());
}

TEST_F(QuoridTest, QuotedWordsStayWhole)
{
    EXPECT_EQ(0, quorid_exec("echo 'a  b' \"c\" > /tmp/q", 0));
    EXPECT_EQ("a  b c\n", sandbox.read("/tmp/q"));
}

TEST_F(QuoridTest, FlashingProgramLinesRunItsStandInWhichRecordsAndAnswers)
{
    sandbox.write("/data/misc/update.zip", "abc");
    sandbox.write("/tmp/update/update.bin", "unit");
    sandbox.write("/sim/quellip.results", "7 'boot.img' 4\n3 boot.img 4\n");
    EXPECT_EQ(0, quorid_exec("quellip /data/misc/update.zip", 0));
    EXPECT_EQ(0, quorid_exec("quellip 'boot.img' 0 4 0", 0));
    EXPECT_EQ(3, quorid_exec("quellip 'boot.img' 4 4 1", 0));
    EXPECT_EQ(0, quorid_exec("quellip reboot-recovery", 0));
    // Lines of the stand-in's log: arguments, file, length, SHA-256.
    EXPECT_EQ(sandbox.read("/sim/quellip.log"), "/data/misc/update.zip\t/data/misc/update.zip\t3\t"
                                                "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n"
                                                "boot.img 0 4 0\t/tmp/update/update.bin\t4\t"
                                                "385cfdbc00ec32031699460779c15099b2bba3cad0e440fffb08e10df0acb9e1\n"
                                                "boot.img 4 4 1\t/tmp/update/update.bin\t4\t"
                                                "385cfdbc00ec32031699460779c15099b2bba3cad0e440fffb08e10df0acb9e1\n"
                                                "reboot-recovery\t-\t-\t-\n");
}

// The main program's reaper collects any child of the process once a second; a command still
// answers its own program's status, whenever that reaper runs. Here one runs without pause beside
// every call, and the programs answer other statuses in turn, so a status lost or mixed up shows.
TEST_F(QuoridTest, EveryCommandAnswersItsProgramsStatusWhileAnotherThreadReapsAnyChild)
{
    sandbox.write("/sim/quorid.results", "3 /sbin/mount.exfat-fuse /dev/sda1\n0 /sbin/mount.exfat-fuse /dev/sdb1\n");
    struct Case {
        const char* line;
        int status;
    };
    const Case cases[] = {
        {"/sbin/mount.exfat-fuse /dev/sda1 /data/mnt/sda1", 3},
        {"/sbin/mount.exfat-fuse /dev/sdb1 /data/mnt/sdb1", 0},
        {"unzip -o /data/none.zip -d /data/out", 9},  // unzip's "archive not found"
    };
    std::atomic<bool> stop{false};
    std::atomic<int> reaped{0};
    std::thread reaper([&] {
        while (!stop.load()) {
            if (waitpid(-1, nullptr, WNOHANG) > 0) {
                reaped.fetch_add(1);
            }
        }
    });
    constexpr int kCalls = 200;
    int wrong = 0;
    std::string first;
    for (int i = 0; i < kCalls; ++i) {
        const Case& c = cases[i % std::size(cases)];
        const int status = quorid_exec(c.line, 0);
        if (status != c.status && wrong++ == 0) {
            first = std::string(c.line) + " answered " + std::to_string(status) + ", not " + std::to_string(c.status);
        }
    }
    stop.store(true);
    reaper.join();
    EXPECT_EQ(0, wrong) << wrong << " of " << kCalls << " calls answered another status; first: " << first;
    EXPECT_GT(reaped.load(), 0) << "the reaper took no child: the race was not run";
}

// With SIGCHLD ignored the kernel reaps every child of the process at once; the program's status
// still comes back.
TEST_F(QuoridTest, AnIgnoredSigchldCostsNoStatus)
{
    sandbox.write("/sim/quellip.results", "3 boot.img 4\n");
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGCHLD, &ignore, &previous);
    const int status = quorid_exec("quellip boot.img 4 4 1", 0);
    sigaction(SIGCHLD, &previous, nullptr);
    EXPECT_EQ(3, status);
}

// A program killed by a signal did not do its work (a flash or an unpack may be left half done),
// whatever its wait status reads as when taken for an exit code. The stand-ins of the flasher and
// the mounter are killed by the first tool they run, as a crash of their own would end them; unzip
// kills itself. Each would answer 0 had it gone on.
TEST_F(QuoridTest, AProgramKilledByASignalIsAFailure)
{
    sandbox.write("/sim/quorid.results", "0 /sbin/mount.exfat-fuse\n");
    const std::string bin = sandbox.dir() + "/bin";
    std::filesystem::create_directories(bin);
    const auto tool = [&](const char* name, const std::string& body) {
        const std::string file = bin + "/" + name;
        std::ofstream(file) << "#!/bin/sh\n" << body << "\nexit 0\n";
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    };
    const char* const saved = std::getenv("PATH");
    const std::string path = saved != nullptr ? saved : "";
    ASSERT_EQ(0, setenv("PATH", (bin + ":" + path).c_str(), 1));
    // A shell ended by SIGSEGV would otherwise leave a core file wherever the tests run.
    rlimit core{};
    getrlimit(RLIMIT_CORE, &core);
    const rlimit noCore{0, core.rlim_max};
    setrlimit(RLIMIT_CORE, &noCore);
    const char* const lines[] = {
        "quellip /data/misc/update.zip",
        "quellip boot.img 0 4 0",
        "/sbin/mount.exfat-fuse /dev/sda1 /data/mnt/sda1",
        "unzip -o /data/misc/update.zip -d /tmp/update",
    };
    for (const char* signal : {"KILL", "SEGV"}) {
        tool("mkdir", std::string("kill -") + signal + " $PPID");  // both stand-ins begin with mkdir -p
        tool("unzip", std::string("kill -") + signal + " $$");
        for (const char* line : lines) {
            EXPECT_EQ(1, quorid_exec(line, 0)) << line << ", its program killed by SIG" << signal;
        }
    }
    setrlimit(RLIMIT_CORE, &core);
    setenv("PATH", path.c_str(), 1);
}

// A command that hangs must fail its test, not hold the program to the test run's time limit.
// The bound only guards against a hang: it is far past any wait the command may take at load.
constexpr std::chrono::seconds kHangBound{30};

// The pids of this process's children, and whether a process is gone (a zombie counts: it has
// ended, only its parent has not collected it).
std::vector<pid_t> children()
{
    const std::string self = std::to_string(getpid());
    std::vector<pid_t> pids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        if (!std::getline(in, stat)) {
            continue;
        }
        // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
        std::istringstream rest(stat.substr(stat.rfind(')') + 1));
        std::string state;
        std::string ppid;
        if (rest >> state >> ppid && ppid == self) {
            pids.push_back(std::stoi(entry.path().filename().string()));
        }
    }
    return pids;
}

bool gone(pid_t pid)
{
    std::istringstream in(sbtest::procText("/proc/" + std::to_string(pid) + "/stat"));
    std::string stat;
    if (!std::getline(in, stat)) {
        return true;
    }
    std::istringstream rest(stat.substr(stat.rfind(')') + 1));
    std::string state;
    return (rest >> state) && state == "Z";
}

// Waits until `done` holds, at most kHangBound; whether it held.
template <typename Condition>
bool waitFor(Condition done)
{
    const auto bound = std::chrono::steady_clock::now() + kHangBound;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= bound) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// quorid_exec on a thread of its own. status() waits for it at most kHangBound: the command's
// status, or nothing when it was still running then (its children are killed so that it returns
// and its thread ends).
class Exec {
public:
    explicit Exec(const char* line) : runner_([this, line] { done_.set_value(quorid_exec(line, 0)); }) {}
    ~Exec()
    {
        if (runner_.joinable()) {
            status();
        }
    }
    std::optional<int> status()
    {
        const bool finished = status_.wait_for(kHangBound) == std::future_status::ready;
        if (!finished) {
            for (const pid_t child : children()) {
                kill(child, SIGKILL);
            }
        }
        runner_.join();
        return finished ? std::optional<int>(status_.get()) : std::nullopt;
    }

private:
    std::promise<int> done_;
    std::future<int> status_ = done_.get_future();
    std::thread runner_;
};

// The pid the stalled mounter's stand-in wrote, when it got so far before it was stopped.
std::optional<pid_t> stalledHelper(const sbtest::Sandbox& sandbox)
{
    std::istringstream in(sandbox.read("/sim/mount.exfat-fuse.helper"));
    pid_t pid = 0;
    return in >> pid && pid > 0 ? std::optional<pid_t>(pid) : std::nullopt;
}

// A stand-in that never finishes (as a child can hang before it runs under emulation) is stopped
// after its time, with every process of its group, and the command fails; the caller goes on.
// Only the outcome is checked: on a busy machine the stand-in may be stopped before it has even
// written its log or started its helper.
TEST_F(QuoridTest, AStandInThatNeverFinishesIsStoppedAndFails)
{
    sandbox.write("/sim/mount.exfat-fuse.stall", "");
    sandbox.write("/sim/quorid.results", "0 /sbin/mount.exfat-fuse\n");
    ASSERT_EQ(0, setenv("QUORID_STANDIN_LIMIT_MS", "1000", 1));
    const std::optional<int> status = Exec("/sbin/mount.exfat-fuse /dev/sda1 /data/mnt/sda1").status();
    unsetenv("QUORID_STANDIN_LIMIT_MS");
    ASSERT_TRUE(status) << "the command was still waiting for its stand-in after " << kHangBound.count()
                        << " s, far past the stand-in's limit of 1 s";
    EXPECT_EQ(1, *status);
    EXPECT_THAT(sandbox.read("/sim/mount.exfat-fuse.log"), AnyOf(Eq(""), Eq("/dev/sda1 /data/mnt/sda1\n")));
    // Killed and reaped: no child of ours is left, nor the stand-in's helper.
    EXPECT_EQ(-1, waitpid(-1, nullptr, WNOHANG));
    EXPECT_EQ(ECHILD, errno);
    if (const std::optional<pid_t> helper = stalledHelper(sandbox)) {
        EXPECT_TRUE(waitFor([&] { return gone(*helper); })) << "the stand-in's helper " << *helper << " still runs";
        kill(*helper, SIGKILL);
    }

    std::filesystem::remove(sandbox.path("/sim/mount.exfat-fuse.stall"));
    EXPECT_EQ(0, quorid_exec("/sbin/mount.exfat-fuse /dev/sda1 /data/mnt/sda1", 0));
    EXPECT_THAT(sandbox.read("/sim/mount.exfat-fuse.log"), EndsWith("/dev/sda1 /data/mnt/sda1\n"));
}

// When the process that waits for the program is killed by someone, its status cannot be read:
// the command fails at once, never succeeds, and does not wait for the time limit.
TEST_F(QuoridTest, AStatusThatCannotBeReadIsAFailure)
{
    sandbox.write("/sim/mount.exfat-fuse.stall", "");
    sandbox.write("/sim/quorid.results", "0 /sbin/mount.exfat-fuse\n");
    ASSERT_EQ(0, setenv("QUORID_STANDIN_LIMIT_MS", "3600000", 1));
    Exec exec("/sbin/mount.exfat-fuse /dev/sda1 /data/mnt/sda1");
    const bool started = waitFor([&] { return stalledHelper(sandbox).has_value(); });
    const std::vector<pid_t> waiters = children();
    for (const pid_t waiter : waiters) {
        kill(waiter, SIGKILL);
    }
    const std::optional<int> status = exec.status();
    unsetenv("QUORID_STANDIN_LIMIT_MS");
    for (const pid_t waiter : waiters) {
        kill(-waiter, SIGKILL);  // the stalled stand-in and its helper, in the waiter's group
    }
    if (const std::optional<pid_t> helper = stalledHelper(sandbox)) {
        kill(*helper, SIGKILL);
    }
    ASSERT_TRUE(started) << "the stand-in did not start in " << kHangBound.count() << " s";
    ASSERT_TRUE(status) << "the command still waited " << kHangBound.count() << " s after its waiter was killed";
    EXPECT_EQ(1, *status);
}

// A caller that outlives its root (a thread or a child still running after its test removed the
// root) is refused: neither its log line nor its effect makes the root's folders again.
TEST_F(QuoridTest, ARootThatIsGoneTakesNoCommandAndIsNotMadeAgain)
{
    const std::string gone = sandbox.path("/gone");
    sb::setRoot(gone);
    const int made = quorid_exec("mkdir -p /data/tmp/download", 0);
    const int echoed = quorid_exec("echo x > /tmp/y", 0);
    sb::setRoot(sandbox.dir());
    EXPECT_EQ(-1, made);
    EXPECT_EQ(-1, echoed);
    EXPECT_FALSE(std::filesystem::exists(gone));
    EXPECT_TRUE(sandbox.quoridLog().empty());
}

TEST(SbRoot, MapsFixedPathsUnderTheRoot)
{
    sbtest::Sandbox box;
    EXPECT_EQ(box.dir() + "/data/misc/app.cfg", sb::path("/data/misc/app.cfg"));
    EXPECT_EQ(box.dir() + "/tmp/wifi_status", sb::path("tmp/wifi_status"));
    EXPECT_NE(-1, sb::ftokKey("/usr/bin/sileth", 1));
    EXPECT_EQ(-1, sb::ftokKey("/usr/bin/none", 1));
    sb::setRoot("/");
    EXPECT_EQ("/dev/ttyS0", sb::path("/dev/ttyS0"));
    sb::setRoot(box.dir() + "/");
    EXPECT_EQ(box.dir() + "/x", sb::path("/x"));
}

TEST(SbRoot, IpcKeysOfRootsAliveAtOnceDifferAndTheBoardKeepsFtok)
{
    sbtest::Sandbox first;
    const std::string firstDir = first.dir();
    sbtest::Sandbox second;
    std::set<key_t> keys;
    for (const std::string& dir : {firstDir, second.dir()}) {
        sb::setRoot(dir);
        for (int id = 1; id <= 4; ++id) {
            const key_t key = sb::ftokKey("/usr/bin/sileth", id);
            EXPECT_EQ(key, sb::rootKey(dir + "/usr/bin/sileth", id));
            EXPECT_NE(key, IPC_PRIVATE);
            EXPECT_TRUE(keys.insert(key).second) << "key " << key << " of " << dir << " id " << id << " taken";
        }
    }
    EXPECT_EQ(-1, sb::rootKey(second.dir() + "/usr/bin/none", 1));
    sb::setRoot("/");
    EXPECT_EQ(ftok("/etc/passwd", 3), sb::ftokKey("/etc/passwd", 3));
    sb::setRoot(second.dir());
}

}  // namespace
