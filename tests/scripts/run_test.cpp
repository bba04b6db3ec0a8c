// The simulated soundbar as a person or a script meets it: scripts/run fed through a pipe.
#include "main/gui/wrapper/wrapper_amp_tables.h"
#include "platform/sbroot/sb_layout.h"
#include "platform/sbroot/sb_root.h"
#include "tests/scripts/script_session.h"
#include "tests/scripts/syscall_hold.h"
#include "tests/support/child_process.h"
#include "tests/support/sandbox.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <poll.h>
#include <regex>
#include <sstream>
#include <thread>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/msg.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using sbtest::Checkout;
using sbtest::eventually;
using sbtest::fileText;
using sbtest::kFinishLimitMs;
using sbtest::kLimitMs;
using sbtest::makeCheckout;
using sbtest::RunSession;
using sbtest::RunWay;

size_t occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) {
        ++n;
    }
    return n;
}

// The roots a run made under the test's temporary folder.
std::vector<std::string> runRoots(const std::string& dir)
{
    std::vector<std::string> roots;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().filename().string().rfind("soundbar.", 0) == 0) {
            roots.push_back(entry.path());
        }
    }
    return roots;
}

// The parent of the process whose /proc folder is `dir`, or -1.
pid_t parentOf(const std::string& dir)
{
    std::istringstream status(sbtest::procText(dir + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("PPid:", 0) == 0) {
            return static_cast<pid_t>(std::atoi(line.c_str() + 5));
        }
    }
    return -1;
}

// The process of `program` running in `root`, found by its environment.
pid_t findProgram(const std::string& root, const std::string& program)
{
    DIR* proc = opendir("/proc");
    pid_t found = -1;
    for (dirent* e = proc ? readdir(proc) : nullptr; e != nullptr && found < 0; e = readdir(proc)) {
        const std::string dir = std::string("/proc/") + e->d_name;
        if (sbtest::procText(dir + "/comm") != program + "\n") {
            continue;
        }
        const std::string all = sbtest::procText(dir + "/environ");
        if (all.find(std::string("SOUNDBAR_ROOT=") + root + '\0') != std::string::npos) {
            found = static_cast<pid_t>(std::atoi(e->d_name));
        }
    }
    if (proc != nullptr) {
        closedir(proc);
    }
    return found;
}

// The run's sentinel: its child "sleep infinity" (see scripts/run), or -1.
pid_t sentinelOf(pid_t run)
{
    DIR* proc = opendir("/proc");
    pid_t found = -1;
    for (dirent* e = proc ? readdir(proc) : nullptr; e != nullptr && found < 0; e = readdir(proc)) {
        const std::string dir = std::string("/proc/") + e->d_name;
        if (sbtest::procText(dir + "/cmdline") == std::string("sleep\0infinity\0", 15) && parentOf(dir) == run) {
            found = static_cast<pid_t>(std::atoi(e->d_name));
        }
    }
    if (proc != nullptr) {
        closedir(proc);
    }
    return found;
}

class RunScriptTest : public sbtest::SandboxTest {
protected:
    std::string tmp() const { return sandbox.path("/tmp"); }
    // The root of `run` once its console is ready; empty (a failure said) when it never got ready
    // or there is not exactly one root.
    std::string readyRoot(RunSession& run) const
    {
        if (!run.waitFor("soundbar: console ready")) {
            ADD_FAILURE() << "the run did not get ready\n" << run.said();
            return {};
        }
        const auto roots = runRoots(tmp());
        if (roots.size() != 1) {
            ADD_FAILURE() << roots.size() << " roots, not one";
            return {};
        }
        return roots[0];
    }
};

TEST_F(RunScriptTest, EveryPipedLineIsAnsweredAndEndOfInputStopsCleanly)
{
    RunSession run(tmp(), {});
    run.send("app.acfg.get_volume\napp.td.gdl\n");
    run.closeInput();
    EXPECT_EQ(0, run.finish()) << run.said();
    EXPECT_THAT(run.said(), HasSubstr("get_volume(50) success"));
    EXPECT_THAT(run.said(), HasSubstr("Debug level"));
    EXPECT_THAT(run.said(), HasSubstr("soundbar: console ready"));
    EXPECT_THAT(run.said(), HasSubstr("soundbar: stopped"));
    EXPECT_THAT(run.said(), Not(HasSubstr("Termination signal")));
    EXPECT_THAT(run.said(), Not(HasSubstr("No record of process")));
    EXPECT_TRUE(runRoots(tmp()).empty());
}

TEST_F(RunScriptTest, ThirtyLinesWithoutQuitAreAllAnsweredAndALastLineWithoutNewlineToo)
{
    RunSession run(tmp(), {});
    std::string lines;
    for (int i = 0; i < 29; ++i) {
        lines += "ls\n";
    }
    run.send(lines + "ls");
    run.closeInput();
    // The start as every case waits for it (while the run says what it does: under sanitizers at a
    // load of 45 it took 3 minutes), then each answer within kLimitMs of the one before and the end
    // within kFinishLimitMs of the last: bounds that follow the work (the whole at a load of 40 took
    // longer than kFinishLimitMs).
    ASSERT_TRUE(run.waitFor("soundbar: console ready")) << run.said();
    size_t at = run.said().find("soundbar: console ready");
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(run.waitFor("[Help]", at, kLimitMs)) << "answer " << i + 1 << "\n" << run.said();
        at = run.said().find("[Help]", at) + 1;
    }
    EXPECT_EQ(0, run.finish()) << run.said();
    EXPECT_EQ(30u, occurrences(run.said(), "[Help]"));
    EXPECT_THAT(run.said(), Not(HasSubstr("Invalid command")));  // no two lines run together
}

TEST_F(RunScriptTest, QuitStopsEveryProgramWithoutTerminationLines)
{
    RunSession run(tmp(), {});
    run.send("ls\nquit\napp.acfg.get_volume\n");
    EXPECT_EQ(0, run.finish()) << run.said();
    EXPECT_THAT(run.said(), HasSubstr("[Help]"));
    EXPECT_THAT(run.said(), HasSubstr("Exit cli prog"));
    EXPECT_THAT(run.said(), Not(HasSubstr("get_volume(")));
    EXPECT_THAT(run.said(), Not(HasSubstr("Termination signal")));
    EXPECT_THAT(run.said(), Not(HasSubstr("died")));
}

TEST_F(RunScriptTest, HelpPrintsUsageAndStartsNothing)
{
    RunSession run(tmp(), {"--help"});
    EXPECT_EQ(0, run.finish());
    EXPECT_THAT(run.said(), HasSubstr("usage: scripts/run"));
    EXPECT_THAT(run.said(), HasSubstr(":key KEY"));
    EXPECT_THAT(run.said(), Not(HasSubstr("starting in")));
    EXPECT_TRUE(runRoots(tmp()).empty());

    RunSession wrong(tmp(), {"--bogus"});
    EXPECT_EQ(2, wrong.finish());
}

TEST_F(RunScriptTest, KeepLeavesTheRootWithEveryLogAndSaysWhere)
{
    RunSession run(tmp(), {"--keep"});
    run.send("ls\n:key volup\n:panel power press\n:sim input list\n:bogus\n");
    run.closeInput();
    EXPECT_EQ(0, run.finish()) << run.said();
    const auto roots = runRoots(tmp());
    ASSERT_EQ(1u, roots.size());
    EXPECT_THAT(run.said(), HasSubstr("the root is kept at " + roots[0]));
    for (const char* log : {"/sim/corvand.log", "/sim/pellant.log", "/sim/input.log"}) {
        EXPECT_TRUE(std::filesystem::exists(roots[0] + log)) << log;
    }
    std::ifstream input(roots[0] + "/sim/input.log");
    const std::string keys((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    EXPECT_THAT(keys, HasSubstr("\"KVX_Remote_Controller\" type 1 code 103 value 1"));
    EXPECT_THAT(keys, HasSubstr("\"kvx-kpd\" type 1 code 116 value 1"));
    EXPECT_THAT(run.said(), HasSubstr("/dev/input/event1 \"kvx-kpd\""));
    EXPECT_THAT(run.said(), HasSubstr("unknown :bogus"));
}

// Powered on first: a soundbar left in standby powers itself off after 30 s, which a loaded
// machine's start and play can outlast. On, it plays its home source, the TV input; line-in is
// chosen, then the TV input again.
TEST_F(RunScriptTest, ChoosingTheTvInputPlaysItThroughTheDaemon)
{
    RunSession run(tmp(), {});
    run.send(":key power\n");
    ASSERT_TRUE(run.waitFor("source switch=9, current_source=9!")) << run.said();
    run.send("app.sm.request_play 14\n");
    ASSERT_TRUE(run.waitFor("source switch=14, current_source=14!")) << run.said();
    const size_t from = run.said().size();
    run.send("app.sm.request_play 9\n");
    ASSERT_TRUE(run.waitFor("recv GST_PLAY_DONE by Sileth", from)) << run.said();
    ASSERT_TRUE(run.waitFor("source switch=9, current_source=9!", from)) << run.said();
    run.send("app.sm.show_source\n");
    run.closeInput();
    EXPECT_EQ(0, run.finish()) << run.said();
    EXPECT_THAT(run.said(), HasSubstr("source:[9] status:[1]"));
}

// The indented lines of the README's code block that follows the paragraph holding `anchor`, each
// without its "# ..." note.
std::vector<std::string> readmeBlock(const std::string& anchor)
{
    std::ifstream in(std::string(SOUNDBAR_SOURCE_DIR) + "/README.md");
    std::string line;
    bool found = false;
    bool inBlock = false;
    std::vector<std::string> commands;
    while (std::getline(in, line)) {
        if (!found) {
            found = line.find(anchor) != std::string::npos;
            continue;
        }
        if (line.rfind("    ", 0) == 0) {
            inBlock = true;
            std::string command = line.substr(4, line.find(" #") == std::string::npos ? std::string::npos
                                                                                     : line.find(" #") - 4);
            command.erase(command.find_last_not_of(' ') + 1);
            commands.push_back(command);
        } else if (inBlock) {
            break;
        }
    }
    return commands;
}

// Runs a second terminal's command, verbatim, in a folder where "build/run" is this build tree;
// its output, and its exit status in `status`.
std::string shell(const std::string& dir, const std::string& root, const std::string& command, int& status)
{
    const std::string line = "cd '" + dir + "' && SOUNDBAR_ROOT='" + root + "' bash -c '" + command + "' 2>&1";
    FILE* p = popen(line.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n = 0;
    while (p != nullptr && (n = fread(buf, 1, sizeof(buf), p)) > 0) {
        out.append(buf, n);
    }
    const int raw = p != nullptr ? pclose(p) : -1;
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

// The README's first session pasted as one block, as it stands: every note comes true in order,
// no key is dropped and no wait runs out.
TEST_F(RunScriptTest, TheReadmesFirstSessionPastedAsOneBlockDoesWhatItsNotesSay)
{
    const std::vector<std::string> session = readmeBlock("A first session");
    ASSERT_FALSE(session.empty());
    ASSERT_EQ("quit", session.back());
    std::string block;
    for (const std::string& line : session) {
        block += line + "\n";
    }
    RunSession run(tmp(), {"--keep"});
    run.send(block);
    // The block takes minutes on a loaded machine: the run's end is timed from its last line.
    EXPECT_TRUE(run.waitFor("Exit cli prog")) << run.said();
    EXPECT_EQ(0, run.finish()) << run.said();
    const auto roots = runRoots(tmp());
    ASSERT_EQ(1u, roots.size());
    const std::string root = roots[0];
    const std::string& said = run.said();

    // The notes that follow each other are found in their order in what the run said.
    size_t at = said.find("soundbar: console ready");
    const auto next = [&](const std::string& text) {
        const size_t found = at == std::string::npos ? at : said.find(text, at);
        if (found != std::string::npos) {
            at = found + text.size();
        }
        return found != std::string::npos;
    };
    const auto shown = [&](const std::string& text) { return next("[display] display \"" + text + "\""); };
    std::string register50;
    for (const uint8_t byte : gGuiWrapperAmpAcm8625SLrVolTab[50]) {
        char hex[8];
        std::snprintf(hex, sizeof(hex), "%s0x%02x", register50.empty() ? "" : " ", byte);
        register50 += hex;
    }
    const auto played = [&](const std::string& file) {
        std::error_code ec;
        return std::filesystem::file_size(file, ec) + std::filesystem::file_size(file + ".1", ec) > 0;
    };
    const std::map<std::string, std::function<bool()>> checks{
        {":key power", [&] { return shown(" ARC "); }},
        {":wait display ARC", [] { return true; }},
        {":sleep 5", [] { return true; }},
        {":key volup", [&] { return shown("  51 "); }},
        {":wait display 51", [] { return true; }},
        {":key voldown", [&] { return shown("  50 "); }},
        {":wait display 50", [] { return true; }},
        {":key hdmi", [&] { return shown("HDIN "); }},
        {":wait display HDIN", [] { return true; }},
        {":sim i2c get 3 0x2d 4 0x7c 4", [&] { return next("\n" + register50 + "\n"); }},
        {"app.acfg.get_volume", [&] { return next("get_volume(50) success"); }},
        {":key volup hold 6", [&] { return shown(" 100 "); }},
        {"app.sm.request_play 14", [&] { return played(root + "/sim/alsa/main.out"); }},
        {"app.sm.show_source", [&] { return next("source:[14] status:[1]"); }},
        {"ls", [&] { return next("[Help]"); }},
        {"cd app", [&] { return next("Command.app>"); }},
        {"sm.show_source", [&] { return next("source:[14] status:[1]"); }},
        {"cd ..", [&] { return next("\rCommand>"); }},
        {"quit", [&] { return next("Exit cli prog") && next("soundbar: stopped"); }},
    };
    for (const std::string& line : session) {
        ASSERT_TRUE(checks.count(line)) << "no check for the README's example " << line;
        EXPECT_TRUE(checks.at(line)()) << line << "\n" << said;
    }
    EXPECT_EQ(checks.size(), session.size());
    EXPECT_THAT(said, Not(HasSubstr("[key] ")));
    EXPECT_THAT(said, Not(HasSubstr("did not show")));
    EXPECT_THAT(said, Not(HasSubstr("Invalid command")));
    sb::releaseRootIpc(root);
    std::filesystem::remove_all(root);
}

// The README's second terminal, each command as it stands, beside `scripts/run --no-console`:
// the console fed through its fifo, the simulator's and the queues' commands, and the stop.
TEST_F(RunScriptTest, TheReadmesSecondTerminalWorksBesideARunWithoutConsole)
{
    const std::vector<std::string> terminal = readmeBlock("From the second terminal");
    ASSERT_FALSE(terminal.empty());
    RunSession run(tmp(), {"--no-console"});
    ASSERT_TRUE(run.waitFor("soundbar: ready without a console")) << run.said();
    const auto roots = runRoots(tmp());
    ASSERT_EQ(1u, roots.size());
    const std::string root = roots[0];
    const auto inLog = [&](const std::string& log, const std::string& text) {
        return eventually([&] { return fileText(root + log).find(text) != std::string::npos; });
    };
    const auto any = [](const std::string&) { return true; };
    const auto has = [](const char* text) {
        return [text](const std::string& out) { return out.find(text) != std::string::npos; };
    };
    const std::string sbsimctl = "build/run/platform/sbsim/sbsimctl ";
    const std::string sbqpeer = "build/run/platform/sbqpeer/sbqpeer ";
    const std::map<std::string, std::function<bool(const std::string&)>> checks{
        {"export SOUNDBAR_ROOT=/tmp/soundbar.XXXXXX", any},
        {"echo app.acfg.get_volume >$SOUNDBAR_ROOT/sim/console",
         [&](const std::string&) { return run.waitFor("get_volume(50) success"); }},
        {sbsimctl + "help", has("input keys")},
        {sbsimctl + "input keys", has("volup=103")},
        // A person waits until the soundbar plays its source before the next key.
        {sbsimctl + "input key KVX_Remote_Controller power",
         [&](const std::string&) { return inLog("/sim/display.log", "\" ARC \"") && inLog("/sim/corvand.log", "is playing now"); }},
        {sbsimctl + "input key KVX_Remote_Controller volup hold 1",
         [&](const std::string&) { return inLog("/sim/display.log", "\"  58 \""); }},
        {sbsimctl + "input list", has("\"kvx-kpd\"")},
        {sbsimctl + "log display", has("\"  58 \"")},
        {sbsimctl + "i2c fail 3 0x2c 2", any},
        {sbsimctl + "uevent switch eARC 1", any},
        {sbqpeer + "send sileth 2 cmd=9 drc_percent=25",
         [&](const std::string&) { return inLog("/res/sileth.cfg", "drc-percent=25"); }},
        {sbqpeer + "send sileth 3 cmd=1", any},
        {sbqpeer + "recv sileth 3 --wait 1000", has("type=3 cmd=1")},
        {"echo quit >$SOUNDBAR_ROOT/sim/console", [&](const std::string&) { return run.finish() == 0; }},
    };
    // "build/run" is this build tree, SOUNDBAR_ROOT the run's root.
    const std::string dir = sandbox.path("/tmp/terminal");
    std::filesystem::create_directories(dir + "/build");
    std::filesystem::create_directory_symlink(sbtest::buildDir(), dir + "/build/run");
    for (const std::string& command : terminal) {
        ASSERT_TRUE(checks.count(command)) << "no check for the README's example " << command;
        if (command.rfind("export SOUNDBAR_ROOT=", 0) == 0) {
            continue;  // the run's own root stands for the one it printed
        }
        int status = -1;
        const std::string out = shell(dir, root, command, status);
        EXPECT_EQ(0, status) << command << "\n" << out;
        EXPECT_TRUE(checks.at(command)(out)) << command << "\n" << out << "\n" << run.said();
    }
    EXPECT_EQ(checks.size(), terminal.size());
    EXPECT_THAT(run.said(), HasSubstr("soundbar: stopped"));
    EXPECT_TRUE(runRoots(tmp()).empty());
}

// The queues a run's programs made, by the root's key files: found while the run lives.
std::vector<key_t> queuesOfRoot(const std::string& root)
{
    std::vector<key_t> keys;
    for (const char* file : {"/usr/bin/sileth", "/usr/bin/velmor", "/usr/bin/mervane", "/usr/bin/upgrade"}) {
        for (int id = 1; id <= 4; ++id) {
            const key_t key = sb::rootKey(root + file, id);
            if (key != -1 && msgget(key, 0) >= 0) {
                keys.push_back(key);
            }
        }
    }
    return keys;
}

// A stop by a signal, while line-in plays, always finishes: every program ends, "stopped" is said
// with the documented status, the root and its queues are gone. Ctrl-C reaches the whole process
// group, as from a terminal. SOUNDBAR_STOP_TRIES repeats it (on demand, best under load).
TEST_F(RunScriptTest, EverySignalStopsTheRunWhileLineInPlays)
{
    const char* triesText = std::getenv("SOUNDBAR_STOP_TRIES");
    const int tries = triesText != nullptr && std::atoi(triesText) > 0 ? std::atoi(triesText) : 2;
    const struct {
        int signal;
        bool toGroup;
        int status;
    } cases[] = {{SIGINT, true, 130}, {SIGTERM, false, 143}, {SIGHUP, true, 0}};
    for (int t = 0; t < tries; ++t) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(strsignal(c.signal)) + ", try " + std::to_string(t + 1));
            RunSession run(tmp(), {});
            const std::string root = readyRoot(run);
            ASSERT_FALSE(root.empty());
            run.send("app.sm.request_play 14\n");
            ASSERT_TRUE(eventually([&] {
                std::error_code ec;
                return std::filesystem::file_size(root + "/sim/alsa/main.out", ec) > 0 && !ec;
            })) << run.said();
            std::vector<pid_t> programs;
            for (const char* name : {"sbsim", "pellant", "sileth", "velmor", "corvand"}) {
                programs.push_back(findProgram(root, name));
                EXPECT_GT(programs.back(), 0) << name;
            }
            const std::vector<key_t> queues = queuesOfRoot(root);
            EXPECT_FALSE(queues.empty());

            ASSERT_TRUE(c.toGroup ? run.signalGroup(c.signal) : run.signalScript(c.signal));
            EXPECT_EQ(c.status, run.finish()) << run.said();
            EXPECT_THAT(run.said(), HasSubstr("soundbar: stopped"));
            EXPECT_THAT(run.said(), Not(HasSubstr("died")));
            EXPECT_THAT(run.said(), Not(HasSubstr("Termination signal")));
            for (const pid_t p : programs) {
                EXPECT_TRUE(p <= 0 || kill(p, 0) != 0) << "process " << p << " outlived the run";
            }
            EXPECT_TRUE(runRoots(tmp()).empty());
            for (const key_t key : queues) {
                EXPECT_LT(msgget(key, 0), 0) << "queue " << key << " left";
            }
        }
    }
}

// A caller that ignores SIGINT hands that on: Ctrl-C then does nothing (the programs, in sessions
// of their own, never see it), and the run goes on to its ordinary end.
TEST_F(RunScriptTest, ACtrlCIgnoredByTheCallerEndsNoProgram)
{
    RunWay ignoring;
    ignoring.ignoreInt = true;
    RunSession run(tmp(), {}, ignoring);
    ASSERT_TRUE(run.waitFor("soundbar: console ready")) << run.said();
    ASSERT_TRUE(run.signalGroup(SIGINT));
    run.send("app.acfg.get_volume\n");
    run.closeInput();
    EXPECT_EQ(0, run.finish()) << run.said();
    EXPECT_THAT(run.said(), HasSubstr("get_volume(50) success"));
    EXPECT_THAT(run.said(), Not(HasSubstr("died")));
    EXPECT_THAT(run.said(), Not(HasSubstr("Termination signal")));
}

// A Ctrl-C that the trap misses (it landed on a child of the script, a command substitution, before
// the child dropped the trap, and the child took it) leaves only the sentinel's end behind: sent
// to the sentinel alone, it stops the run as Ctrl-C does. A sentinel ended otherwise (a KILL) is
// replaced and the run goes on.
TEST_F(RunScriptTest, ACtrlCTheTrapMissedStopsTheRunThroughTheSentinel)
{
    RunSession run(tmp(), {});
    ASSERT_TRUE(run.waitFor("soundbar: console ready")) << run.said();
    const pid_t first = sentinelOf(run.pid());
    ASSERT_GT(first, 0);
    ASSERT_EQ(0, kill(first, SIGKILL));
    // (gone from /proc once the script has reaped it: its next check sees the end)
    ASSERT_TRUE(eventually([&] { return kill(first, 0) != 0; }));
    run.send("app.acfg.get_volume\n");
    ASSERT_TRUE(run.waitFor("get_volume(50) success")) << run.said();
    pid_t second = -1;
    ASSERT_TRUE(eventually([&] {
        second = sentinelOf(run.pid());
        return second > 0 && second != first;
    })) << run.said();

    ASSERT_EQ(0, kill(second, SIGINT));
    ASSERT_TRUE(eventually([&] { return kill(second, 0) != 0; }));
    // A line and the end of input after the Ctrl-C: the Ctrl-C decides the end. (The stop may
    // have closed the input already: the line is then not taken.)
    run.offer("app.acfg.get_volume\n");
    run.closeInput();
    EXPECT_EQ(130, run.finish()) << run.said();
    EXPECT_THAT(run.said(), HasSubstr("soundbar: stopped"));
    EXPECT_TRUE(runRoots(tmp()).empty());
}

// A build tree in `tree` of links to this one, but for the programs in `standIns` (a path in the
// tree, and the script standing in for it). Only the folders on the way to a stand-in are made.
void linkedBuildTree(const std::string& tree, const std::map<std::string, std::string>& standIns,
                     const std::string& real = sbtest::buildDir(), const std::string& at = "")
{
    std::filesystem::create_directories(tree + "/" + at);
    for (const auto& entry : std::filesystem::directory_iterator(real + "/" + at)) {
        const std::string path = at + entry.path().filename().string();
        const std::string file = tree + "/" + path;
        const auto standIn = standIns.find(path);
        const auto below = standIns.lower_bound(path + "/");
        if (standIn != standIns.end()) {
            std::ofstream(file) << standIn->second;
            std::filesystem::permissions(file, std::filesystem::perms::owner_all);
        } else if (below != standIns.end() && below->first.rfind(path + "/", 0) == 0) {
            linkedBuildTree(tree, standIns, real, path + "/");
        } else {
            std::filesystem::create_symlink(entry.path(), file);
        }
    }
}

// A Ctrl-C that lands on a start-up step before the programs (the root's files, sileth's
// configuration, the ALSA configuration) ends that step: the failure is the Ctrl-C's own doing, so
// the run stops as Ctrl-C asks, with no error said. The step is held open by a stand-in in a build
// tree of links to this one, which marks that it runs and waits for the Ctrl-C.
TEST_F(RunScriptTest, ACtrlCThatEndsAStartUpStepStopsTheRunAsCtrlCDoes)
{
    const std::string real = sbtest::buildDir();
    for (const char* held : {"platform/sbroot/sbroot-init", "sileth/sileth-cfg-init", "platform/sbalsa/sb_alsa_conf"}) {
        SCOPED_TRACE(held);
        const std::string tree = tmp() + "/held-build";
        const std::string mark = tmp() + "/held";
        std::filesystem::remove_all(tree);
        std::filesystem::remove(mark);
        // (the stop releases the root's queues through the real sbroot-init)
        linkedBuildTree(tree, {{held, "#!/bin/sh\n[ \"$1\" = --release-ipc ] && exec '" + real + "/" + held + "' \"$@\"\n"
                                          ": >'" + mark + "'\nexec sleep 600\n"}});
        RunWay way;
        way.build = tree;
        RunSession run(tmp(), {}, way);
        const bool reached = eventually([&] { return std::filesystem::exists(mark); });
        ASSERT_TRUE(run.signalGroup(SIGINT));
        EXPECT_TRUE(reached) << run.said();
        EXPECT_EQ(130, run.finish()) << run.said();
        EXPECT_EQ("soundbar: stopped\n", run.said());
        EXPECT_TRUE(runRoots(tmp()).empty());
    }
}

// The README's first command as it stands: `scripts/run` from the top of a checkout installs what
// it needs (--run), builds build/run (here a stand-in cmake whose build links it to this build
// tree) and runs the system from there.
TEST_F(RunScriptTest, TheReadmesWayInstallsBuildsAndRunsFromTheCheckoutsTop)
{
    const std::string installed = tmp() + "/installed";
    const Checkout checkout = makeCheckout(tmp(), "echo \"$@\" >'" + installed + "'\n",
                                           "[ \"$1\" = --build ] && ln -s '" + sbtest::buildDir() + "' \"$2\"\nexit 0\n");
    RunWay way;
    way.build = "";
    way.checkout = checkout.top;
    way.pathFirst = checkout.standIns;
    RunSession run(tmp(), {}, way);
    run.send("app.acfg.get_volume\n");
    run.closeInput();
    EXPECT_EQ(0, run.finish()) << run.said();
    EXPECT_EQ("--run\n", fileText(installed));
    EXPECT_THAT(run.said(), HasSubstr(" build/run/platform/sbsim/sbsimctl help"));
    EXPECT_THAT(run.said(), HasSubstr("get_volume(50) success"));
    EXPECT_THAT(run.said(), HasSubstr("soundbar: stopped"));
    EXPECT_TRUE(runRoots(tmp()).empty());
}

// A stop asked while the first run installs or builds (a person's Ctrl-C or quit key, a hang-up, a
// TERM to the script alone or to its whole process group) ends the run at once, as it asks:
// "stopped" said, the documented status, the sentinel gone. The step is a stand-in that marks that
// it runs and then never ends by itself: the stop must reach it.
TEST_F(RunScriptTest, AStopAskedDuringTheInstallOrTheBuildEndsTheRunAsItAsks)
{
    const std::string mark = tmp() + "/step";
    const std::string held = ": >'" + mark + "'\nwhile :; do sleep 0.05; done\n";
    const struct {
        const char* step;
        int signal;
        bool toGroup;
        int status;
    } cases[] = {{"install", SIGTERM, false, 143}, {"install", SIGINT, true, 130}, {"install", SIGTERM, true, 143},
                 {"install", SIGQUIT, false, 131}, {"build", SIGHUP, true, 0},     {"build", SIGHUP, false, 0},
                 {"build", SIGTERM, false, 143},   {"build", SIGQUIT, true, 131}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.toGroup ? " to the group" : " to the script") + " during the " + c.step);
        std::filesystem::remove(mark);
        const bool install = std::string(c.step) == "install";
        const Checkout checkout = makeCheckout(tmp(), install ? held : "exit 0\n", install ? "exit 0\n" : held);
        RunWay way;
        way.build = "";
        way.checkout = checkout.top;
        way.pathFirst = checkout.standIns;
        RunSession run(tmp(), {}, way);
        ASSERT_TRUE(eventually([&] { return std::filesystem::exists(mark); })) << run.said();
        // (started before the step, it may still be on its way to "sleep infinity" on a busy machine)
        pid_t sentinel = -1;
        EXPECT_TRUE(eventually([&] { return (sentinel = sentinelOf(run.pid())) > 0; }));
        ASSERT_TRUE(c.toGroup ? run.signalGroup(c.signal) : run.signalScript(c.signal));
        EXPECT_EQ(c.status, run.finish()) << run.said();
        EXPECT_EQ("soundbar: stopped\n", run.said());
        if (sentinel > 0 && kill(sentinel, 0) == 0) {
            ADD_FAILURE() << "the sentinel " << sentinel << " outlived the run";
            kill(sentinel, SIGKILL);
        }
        EXPECT_TRUE(runRoots(tmp()).empty());
        EXPECT_FALSE(std::filesystem::exists(checkout.top + "/build/run"));
    }
}

// The package check of a first run, or of a test run, as a person meets it at a terminal: a stop
// during it (Ctrl-C, the quit key, which the scripts' shell itself ignores, or a TERM to scripts/run
// alone) ends the run with its status and "stopped", or the test run with a failure, and no package
// manager starts: a check cut short never counts a package as missing. dpkg-query's stand-in marks
// its first call and answers it only after a long while (its others at once), "install ok
// installed"; the package manager's (apt-get, and sudo before it) records any call.
TEST_F(RunScriptTest, AStopDuringThePackageCheckEndsTheRunAndStartsNoPackageManager)
{
    const std::string checking = tmp() + "/checking";
    const std::string called = tmp() + "/package-manager-called";
    const std::string record = "echo \"$0 $*\" >>'" + called + "'\n";
    const struct {
        const char* script;
        const char* key;  // typed; none: `signal` to scripts/run alone
        int signal;
        int status;  // -1: any failure
    } cases[] = {{"scripts/run", "\x1c", 0, 131},
                 {"scripts/run", "\x03", 0, 130},
                 {"scripts/run", nullptr, SIGTERM, 143},
                 {"scripts/test", "\x1c", 0, -1},
                 {"scripts/test", "\x03", 0, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.script) + (c.key != nullptr ? (c.key[0] == '\x1c' ? ", the quit key" : ", Ctrl-C")
                                                               : std::string(", ") + strsignal(c.signal)));
        std::filesystem::remove(checking);
        std::filesystem::remove(called);
        const Checkout checkout = makeCheckout(
            tmp(), "", record + "exit 1\n",
            {{"dpkg-query", "[ -e '" + checking + "' ] || { : >'" + checking + "'; sleep 600; }\n"
                            "printf '%s install ok installed\\n' \"$(dpkg --print-architecture)\"\n"},
             {"apt-get", record},
             {"sudo", record},
             {"ctest", record}});
        RunWay way;
        way.build = "";
        way.checkout = checkout.top;
        way.script = c.script;
        way.pathFirst = checkout.standIns;
        way.terminal = true;
        RunSession run(tmp(), {}, way);
        ASSERT_TRUE(eventually([&] { return std::filesystem::exists(checking); })) << run.said();
        if (c.key != nullptr) {
            run.send(c.key);
        } else {
            ASSERT_TRUE(run.signalScript(c.signal));
        }
        const int status = run.finish();
        if (c.status >= 0) {
            EXPECT_EQ(c.status, status) << run.said();
            EXPECT_THAT(run.said(), HasSubstr("soundbar: stopped")) << run.said();
        } else {
            EXPECT_NE(0, status) << run.said();
        }
        EXPECT_FALSE(std::filesystem::exists(called)) << fileText(called) << run.said();
        EXPECT_TRUE(runRoots(tmp()).empty());
    }
}

// The lines of `said` in which bash speaks of a child of the script (a command it waited for killed
// by a signal: "Terminated", "Hangup", "Killed"; or the script's own errors, "scripts/run: line N").
std::vector<std::string> bashNotes(const std::string& said)
{
    static const std::regex note("(Terminated|Hangup|Killed|Quit)( \\(core dumped\\))?\r?$|scripts/run: ");
    std::vector<std::string> notes;
    std::istringstream lines(said);
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_search(line, note)) {
            notes.push_back(line);
        }
    }
    return notes;
}

// A run whose standard input is closed (as some callers start a command) takes it as an empty input:
// it starts, stops and says nothing of it.
TEST_F(RunScriptTest, AClosedInputIsTheEndOfInput)
{
    RunWay way;
    way.inputFile = "-";
    RunSession run(tmp(), {}, way);
    EXPECT_EQ(0, run.finish()) << run.said();
    EXPECT_THAT(run.said(), HasSubstr("soundbar: console ready"));
    EXPECT_THAT(run.said(), HasSubstr("soundbar: stopped"));
    EXPECT_THAT(run.said(), Not(HasSubstr("Bad file descriptor")));
    EXPECT_THAT(bashNotes(run.said()), ::testing::IsEmpty()) << run.said();
}

// A TERM or a hang-up sent to the run's whole process group (as a service manager or
// `kill -- -PGID` sends it) reaches whatever child the script is waiting for at that moment too: the
// run stops as the README says, and says nothing of the children. Sent at moments of the start (its
// first commands, pellant's start, corvand's) and after it, while lines are answered.
TEST_F(RunScriptTest, ATermOrHangUpToTheWholeGroupStopsTheRunWithoutAWordOfItsChildren)
{
    for (const char* moment : {"soundbar: starting in", "[pellant] ", "<corvand>", "[Help]"}) {
        for (const int signal : {SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(strsignal(signal)) + " at " + moment);
            RunSession run(tmp(), {});
            if (std::string(moment) == "[Help]") {
                run.send("ls\nls\nls\nls\nls\n");
            }
            ASSERT_TRUE(run.waitFor(moment)) << run.said();
            ASSERT_TRUE(run.signalGroup(signal));
            EXPECT_EQ(signal == SIGTERM ? 143 : 0, run.finish()) << run.said();
            EXPECT_THAT(run.said(), HasSubstr("soundbar: stopped"));
            EXPECT_THAT(bashNotes(run.said()), ::testing::IsEmpty()) << run.said();
            // Every program takes its orderly end, also one started a moment before.
            EXPECT_THAT(run.said(), Not(HasSubstr("did not end"))) << run.said();
            EXPECT_TRUE(runRoots(tmp()).empty());
        }
    }
}

// A console fifo that cannot be made (here a stand-in mkfifo that fails for it, as on a full disk)
// fails the start with mkfifo's error and status 1, leaving nothing behind: a plain file in its
// place would be read to its end at once, every line typed lost without a word.
TEST_F(RunScriptTest, AConsoleFifoThatCannotBeMadeFailsTheStartAndLeavesNothing)
{
    const std::string standIns = tmp() + "/stand-ins";
    std::filesystem::create_directories(standIns);
    std::ofstream(standIns + "/mkfifo") << "#!/bin/sh\n"
                                        << "case \"$1\" in */sim/console)\n"
                                        << "  echo \"mkfifo: cannot create fifo '$1': No space left on device\" >&2; exit 1 ;;\n"
                                        << "esac\nexec /usr/bin/mkfifo \"$@\"\n";
    std::filesystem::permissions(standIns + "/mkfifo", std::filesystem::perms::owner_all);
    RunWay way;
    way.pathFirst = standIns;
    RunSession run(tmp(), {}, way);
    run.closeInput();
    EXPECT_EQ(1, run.finish()) << run.said();
    EXPECT_THAT(run.said(), HasSubstr("/sim/console': No space left on device\nsoundbar: stopped\n"));
    EXPECT_THAT(run.said(), Not(HasSubstr("console ready")));
    const std::smatch root = [&] {
        std::smatch m;
        std::regex_search(run.said(), m, std::regex("soundbar: starting in (\\S+) "));
        return m;
    }();
    ASSERT_EQ(2u, root.size()) << run.said();
    for (const char* program : {"sbsim", "sbpcm"}) {
        EXPECT_LT(findProgram(root[1], program), 0) << program << " outlived the run";
    }
    EXPECT_TRUE(runRoots(tmp()).empty());
}

// sileth opens its log a moment after it starts: the readiness check that looks for its first
// line meanwhile says nothing of a log not there yet ("tail: cannot open"). The stand-in removes the
// log the run made for it and runs the real sileth on a new one a second later.
TEST_F(RunScriptTest, ALogItsProgramOpensLateIsWaitedForWithoutAWord)
{
    const std::string tree = tmp() + "/late-log-build";
    linkedBuildTree(tree, {{"sileth/sileth", "#!/bin/sh\nrm -f \"$SOUNDBAR_ROOT/sim/sileth.log\"\nsleep 1\n"
                                             "exec '" + sbtest::buildDir() + "/sileth/sileth' \"$@\" >>\"$SOUNDBAR_ROOT/sim/sileth.log\" 2>&1\n"}});
    RunWay way;
    way.build = tree;
    RunSession run(tmp(), {}, way);
    run.send("app.acfg.get_volume\n");
    run.closeInput();
    EXPECT_EQ(0, run.finish()) << run.said();
    EXPECT_THAT(run.said(), HasSubstr("get_volume(50) success"));
    EXPECT_THAT(run.said(), Not(HasSubstr("cannot open")));
    EXPECT_THAT(run.said(), Not(HasSubstr("tail: ")));
}

// The pacing lines: a wait that runs out says so and the run goes on; wrong ones are named.
TEST_F(RunScriptTest, WaitAndSleepLinesPaceTheRunAndSayWhenAWaitRunsOut)
{
    RunSession run(tmp(), {});
    run.send(":wait display \"NO SUCH\" 0.5\n:sleep 0.2\n:sleep soon\n:wait display\n:key volup hold x\n"
             "app.acfg.get_volume\n");
    run.closeInput();
    EXPECT_EQ(0, run.finish()) << run.said();
    EXPECT_THAT(run.said(), HasSubstr("the display did not show \"NO SUCH\" within 0.5 s"));
    EXPECT_THAT(run.said(), HasSubstr("usage: :sleep SECONDS"));
    EXPECT_THAT(run.said(), HasSubstr("usage: :wait display TEXT [SECONDS]"));
    EXPECT_THAT(run.said(), HasSubstr("usage: :key KEY hold SECONDS"));
    EXPECT_THAT(run.said(), HasSubstr("get_volume(50) success"));
}

// ":wait display TEXT" after a line that showed TEXT for a moment succeeds however late it looks:
// here the power key's "----" blink is over (the source shows) before the wait starts. What was
// shown before the line before is forgotten.
TEST_F(RunScriptTest, AWaitForTextShownSinceTheLineBeforeSucceedsAfterTheDisplayMovedOn)
{
    RunSession run(tmp(), {});
    run.send(":key power\n");
    ASSERT_TRUE(run.waitFor("[display] display \" ARC \"")) << run.said();
    run.send(":wait display ---- 1\n:sleep 0.1\n:wait display ---- 0.5\n");
    run.closeInput();
    EXPECT_EQ(0, run.finish()) << run.said();
    EXPECT_THAT(run.said(), HasSubstr("[display] display \"---- \""));
    EXPECT_THAT(run.said(), Not(HasSubstr("did not show \"----\" within 1 s")));
    EXPECT_THAT(run.said(), HasSubstr("did not show \"----\" within 0.5 s"));
}

// A remote key the soundbar dropped is told with the state it came in: the GUI's ON state is its
// way up, TRANSIT its way down. The way down lasts a few seconds, and a key sent during it on a
// loaded machine may come once the soundbar is in standby, which is as right: the GUI's own line
// for a key dropped on the way down, written into its log, is where that answer is checked.
TEST_F(RunScriptTest, ADroppedKeyIsToldAsIgnoredWhilePoweringOnOrOff)
{
    RunSession run(tmp(), {});
    const std::string root = readyRoot(run);
    ASSERT_FALSE(root.empty());
    // The way up waits on the audio server while it powers the amplifiers on: the server is held
    // here from before the power key until the key has come, however long a loaded machine takes
    // to bring it (left alone, the way up is over some 3 s after the key).
    const pid_t pellant = findProgram(root, "pellant");
    ASSERT_GT(pellant, 0);
    ASSERT_EQ(0, kill(pellant, SIGSTOP));
    run.send(":key power\n");
    // On the way up once the power-on restores its settings, right after it set its state.
    ASSERT_TRUE(run.waitFor("Powering On!")) << run.said();
    ASSERT_TRUE(run.waitFor("Restore Param From Flash, After Power On!", run.said().find("Powering On!")))
        << run.said();
    run.send(":key volup\n");
    EXPECT_TRUE(run.waitFor("[key] volup ignored while powering on")) << run.said();
    ASSERT_EQ(0, kill(pellant, SIGCONT));
    // The source plays: the GUI has set its state, and takes the power key.
    run.send(":wait display ARC\n");
    EXPECT_TRUE(run.waitFor("is playing now")) << run.said();
    const std::string console = root + "/sim/corvand.log";
    const std::string up = fileText(console);
    const size_t dropped = up.find("sys_state=0x8, key dropped");
    ASSERT_NE(std::string::npos, dropped) << up;
    const size_t begin = up.rfind('\n', dropped) + 1;
    std::string line = up.substr(begin, up.find('\n', dropped) + 1 - begin);  // with its line end

    size_t from = run.said().size();
    run.send(":sleep 1\n:key power\n:wait display ----\n:key volup\n");
    ASSERT_TRUE(run.waitFor("[key] volup ignored ", from)) << run.said();
    from = run.said().find("[key] volup ignored ", from);
    EXPECT_TRUE(run.waitFor("\n", from)) << run.said();
    const std::string down = run.said().substr(from, run.said().find('\n', from) - from);
    EXPECT_THAT(down, ::testing::AnyOf("[key] volup ignored while powering off", "[key] volup ignored in standby"));

    line.replace(line.find("sys_state=0x8"), 13, "sys_state=0x2");
    from = run.said().size();
    std::ofstream(console, std::ios::app) << line << std::flush;
    EXPECT_TRUE(run.waitFor("[key] volup ignored while powering off", from)) << line << "\n" << run.said().substr(from);
    run.closeInput();
    EXPECT_EQ(0, run.finish()) << run.said();
    EXPECT_THAT(run.said(), Not(HasSubstr("did not show")));
}

// A factory reset ends in a reboot: the programs start again in the same root and the store
// answers its defaults.
TEST_F(RunScriptTest, AnInsertedStickIsMountedAndUsbPlaybackSendsItsFirstTrackToThePlayer)
{
    const std::string music = tmp() + "/music";
    std::filesystem::create_directories(music);
    for (const char* f : {"a.mp3", "b.mp3", "c.mp3"}) {
        std::ofstream(music + "/" + f) << "ID3";
    }
    RunSession run(tmp(), {});
    const std::string root = readyRoot(run);
    ASSERT_FALSE(root.empty());
    run.send(":key power\n:sim usb insert 0x0781 0x5567 8G 8G --files " + music + "\n");
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(root + "/data/mnt/sda1/c.mp3"); })) << run.said();
    run.send("app.sm.request_play 13\n");
    ASSERT_TRUE(eventually([&] { return fileText(root + "/sim/velmor.log").find("PLAY 0 /data/mnt/sda1/") != std::string::npos; }))
        << fileText(root + "/sim/velmor.log");
    run.closeInput();
    EXPECT_EQ(0, run.finish()) << run.said();
}

TEST_F(RunScriptTest, AFactoryResetRebootsTheSystemWhichComesBackWithDefaults)
{
    RunSession run(tmp(), {});
    run.send("app.acfg.set_volume 30\napp.acfg.factory_reset\n");
    ASSERT_TRUE(run.waitFor("soundbar: rebooting")) << run.said();
    ASSERT_TRUE(run.waitFor("soundbar: console ready again")) << run.said();
    run.send("app.acfg.get_volume\n");
    run.closeInput();
    EXPECT_EQ(0, run.finish()) << run.said();
    EXPECT_THAT(run.said(), HasSubstr("get_volume(50) success"));
    EXPECT_THAT(run.said(), Not(HasSubstr("died")));
}

TEST_F(RunScriptTest, AProgramThatDiesIsReportedAndTheRunFails)
{
    RunSession run(tmp(), {});
    const std::string root = readyRoot(run);
    ASSERT_FALSE(root.empty());
    const pid_t corvand = findProgram(root, "corvand");
    ASSERT_GT(corvand, 0);
    ASSERT_EQ(0, kill(corvand, SIGKILL));
    EXPECT_EQ(1, run.finish()) << run.said();
    EXPECT_THAT(run.said(), HasSubstr("soundbar: corvand died of signal 9"));
    EXPECT_TRUE(runRoots(tmp()).empty());
}

// What a run reads, fed from a thread of the test while the run lives: a line that never ends
// (64 KB at a time), or `lines` lines of `width` characters and then nothing, the input left open.
class Feeder {
public:
    Feeder(int fd, int lines, size_t width) : thread_([this, fd, lines, width] { feed(fd, lines, width); }) {}
    ~Feeder()
    {
        done_ = true;
        thread_.join();
    }
    Feeder(const Feeder&) = delete;
    Feeder& operator=(const Feeder&) = delete;
    size_t fed() const { return fed_.load(); }

private:
    void feed(int fd, int lines, size_t width)
    {
        // (the run's end leaves the pipe without a reader: its signal is taken here, not by the test)
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        const std::string chunk = lines > 0 ? std::string(width, 'b') + '\n' : std::string(65536, 'a');
        size_t at = 0;
        for (int n = 0; !done_ && (lines == 0 || n < lines);) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 100) <= 0) {
                continue;
            }
            const ssize_t wrote = write(fd, chunk.data() + at, chunk.size() - at);
            if (wrote < 0 && errno != EAGAIN && errno != EINTR) {
                break;
            }
            if (wrote > 0) {
                fed_ += static_cast<size_t>(wrote);
                at += static_cast<size_t>(wrote);
                if (at == chunk.size()) {
                    at = 0;
                    ++n;
                }
            }
        }
        const timespec none{};
        sigtimedwait(&pipeSignal, nullptr, &none);
    }

    std::atomic<bool> done_{false};
    std::atomic<size_t> fed_{0};
    std::thread thread_;
};

// A stop ends the run whatever keeps coming in, as it does with nothing coming: a line that never
// ends (read and dropped meanwhile: the console takes 1027 bytes of a line), or line after
// line too long for the console, each refused as it ends. Ctrl-C and a hang-up reach the group.
TEST_F(RunScriptTest, AStopEndsTheRunWhateverIsBeingPipedIn)
{
    const struct {
        const char* input;
        int lines;
        int signal;
        bool toGroup;
        int status;
    } cases[] = {{"a line without end", 0, SIGTERM, false, 143},
                 {"a line without end", 0, SIGHUP, true, 0},
                 {"500 lines of 4 KB", 500, SIGINT, true, 130}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + " while piped in: " + c.input);
        RunSession run(tmp(), {});
        const std::string root = readyRoot(run);
        ASSERT_FALSE(root.empty());
        std::vector<pid_t> programs;
        for (const char* name : {"sbsim", "pellant", "sileth", "velmor", "corvand"}) {
            programs.push_back(findProgram(root, name));
        }
        {
            Feeder feeder(run.input(), c.lines, 4096);
            if (c.lines > 0) {
                ASSERT_TRUE(run.waitFor(" bytes was not sent")) << run.said();
            } else {
                ASSERT_TRUE(eventually([&] { return feeder.fed() > (1u << 20); }));
            }
            ASSERT_TRUE(c.toGroup ? run.signalGroup(c.signal) : run.signalScript(c.signal));
            EXPECT_EQ(c.status, run.finish()) << run.said();
        }
        EXPECT_THAT(run.said(), HasSubstr("soundbar: stopped"));
        EXPECT_THAT(run.said(), Not(HasSubstr("died")));
        EXPECT_THAT(bashNotes(run.said()), ::testing::IsEmpty());
        if (c.lines > 0) {
            EXPECT_THAT(run.said(), HasSubstr("soundbar: a line of 4096 bytes was not sent: the console takes at most 1027 bytes\n"));
        }
        for (const pid_t p : programs) {
            EXPECT_TRUE(p <= 0 || kill(p, 0) != 0) << "process " << p << " outlived the run";
        }
        EXPECT_TRUE(runRoots(tmp()).empty());
    }
}

// A line longer than the console takes (it keeps the first 1027 bytes, at 40 ms each) is refused
// with its length in bytes, however long, and the lines after it run; 1027 bytes still go, also
// with a carriage return before the line's end (never sent). Read from a file, which the shell
// reads otherwise than a pipe, in a UTF-8 locale, where 600 "é" are 600 characters but 1200 bytes.
TEST_F(RunScriptTest, ALineLongerThanTheConsoleTakesIsRefusedWithItsLengthAndTheLinesAfterItRun)
{
    const std::string input = tmp() + "/input";
    std::string longest = ":sleep 0";  // (words after it the simulator side would name)
    longest.resize(1027, ' ');
    std::string accents;
    for (int i = 0; i < 600; ++i) {
        accents += "\xc3\xa9";
    }
    std::ofstream(input) << "app.acfg.get_volume\n"
                         << longest << "\n"
                         << longest << "\r\n"
                         << longest << " \n"
                         << std::string(1 << 20, 'a') << "\n"
                         << std::string(4096, 'b') << "\n"
                         << accents << "\n"
                         << "app.acfg.get_volume";
    RunWay way;
    way.inputFile = input;
    way.env = {"LC_ALL=C.UTF-8"};
    RunSession run(tmp(), {}, way);
    EXPECT_EQ(0, run.finish()) << run.said();
    const std::string refused = " bytes was not sent: the console takes at most 1027 bytes\n";
    for (const char* length : {"1028", "1048576", "4096", "1200"}) {
        EXPECT_THAT(run.said(), HasSubstr(std::string("soundbar: a line of ") + length + refused));
    }
    EXPECT_EQ(4u, occurrences(run.said(), refused));
    EXPECT_THAT(run.said(), Not(HasSubstr("usage: :sleep")));
    EXPECT_EQ(2u, occurrences(run.said(), "get_volume(50) success"));
}

// At a terminal, as a person types: a line too long for the console is refused on its own, with
// its own length (at least the terminal's 4095 bytes for one the terminal itself cut), and the
// line typed after it runs; the terminal's line editing works (a typo
// erased with Backspace); Ctrl-D at the start of a line is the end of input.
TEST_F(RunScriptTest, AtATerminalEachLineStandsAloneLineEditingWorksAndCtrlDEnds)
{
    RunWay way;
    way.terminal = true;
    RunSession run(tmp(), {}, way);
    ASSERT_TRUE(run.waitFor("soundbar: console ready")) << run.said();
    run.send(std::string(1100, 'x') + "\n");
    run.send("app.acfg.get_volume\n");
    ASSERT_TRUE(run.waitFor("get_volume(50) success")) << run.said();
    // (the terminal keeps 4095 bytes of a line and drops the rest: the script cannot tell its length)
    run.send(std::string(5000, 'y') + "\n");
    ASSERT_TRUE(run.waitFor("soundbar: a line of at least 4095 bytes was not sent")) << run.said();
    run.send("lx\x7fs\n");
    ASSERT_TRUE(run.waitFor("[Help]")) << run.said();
    run.send("\x04");
    EXPECT_EQ(0, run.finish()) << run.said();
    EXPECT_EQ(2u, occurrences(run.said(), "bytes was not sent")) << run.said();
    EXPECT_THAT(run.said(), HasSubstr("soundbar: a line of 1100 bytes was not sent"));
    EXPECT_THAT(run.said(), Not(HasSubstr("Invalid command")));
    EXPECT_THAT(run.said(), HasSubstr("soundbar: stopped"));
    EXPECT_THAT(bashNotes(run.said()), ::testing::IsEmpty()) << run.said();
    EXPECT_TRUE(runRoots(tmp()).empty());
}

// The terminal's Ctrl-C and quit key (Ctrl-\) reach the whole foreground group, the script's
// writer of its output and its followers too: each stops the run with its own status, says
// "stopped" (the writer lives on to write it) and leaves nothing running.
TEST_F(RunScriptTest, AtATerminalCtrlCAndTheQuitKeyStopTheRunWithTheirStatus)
{
    const struct {
        const char* key;
        const char* name;
        int status;
    } cases[] = {{"\x03", "Ctrl-C", 130}, {"\x1c", "the quit key", 131}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunWay way;
        way.terminal = true;
        RunSession run(tmp(), {}, way);
        const std::string root = readyRoot(run);
        ASSERT_FALSE(root.empty());
        std::vector<pid_t> programs;
        for (const char* name : {"sbsim", "pellant", "sileth", "velmor", "corvand"}) {
            programs.push_back(findProgram(root, name));
        }
        run.send("app.acfg.get_volume\n");
        ASSERT_TRUE(run.waitFor("get_volume(50) success")) << run.said();
        run.send(c.key);
        EXPECT_EQ(c.status, run.finish()) << run.said();
        EXPECT_THAT(run.said(), HasSubstr("soundbar: stopped"));
        EXPECT_THAT(bashNotes(run.said()), ::testing::IsEmpty()) << run.said();
        for (const pid_t p : programs) {
            EXPECT_TRUE(p <= 0 || kill(p, 0) != 0) << "process " << p << " outlived the run";
        }
        EXPECT_TRUE(runRoots(tmp()).empty());
    }
}

// What process `p` waits to write to its standard output or error: the bytes of that write, or
// nothing when it waits in no such write.
std::string writeToOutput(pid_t p)
{
    std::istringstream call(sbtest::procText("/proc/" + std::to_string(p) + "/syscall"));
    long nr = -1;
    std::string fd;
    unsigned long long address = 0;
    size_t count = 0;
    if (!(call >> nr >> fd >> std::hex >> address >> count) || nr != SYS_write || (fd != "0x1" && fd != "0x2")) {
        return {};
    }
    std::string bytes(std::min<size_t>(count, 1 << 16), '\0');
    const int mem = open(("/proc/" + std::to_string(p) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t got = mem >= 0 ? pread(mem, bytes.data(), bytes.size(), static_cast<off_t>(address)) : -1;
    if (mem >= 0) {
        close(mem);
    }
    return got > 0 ? bytes.substr(0, static_cast<size_t>(got)) : "(its bytes could not be read)";
}

// A stop that comes right after a program was started, while the script's copy has not yet become
// the program (held here at its first system call after the fork, its traps still the script's),
// still ends the program in order: the hang-up reaches the program, not the copy, and nothing
// waits out the orderly end. pellant's start is the one that follows the size of its log taken.
TEST_F(RunScriptTest, AStopRightAfterAProgramStartsEndsTheProgramInOrder)
{
    RunSession run(tmp(), {});
    const pid_t script = run.pid();
    std::atomic<bool> armed{false};
    std::atomic<pid_t> held{0};
    std::atomic<bool> released{false};
    sbtest::SyscallHold hold(
        {script}, true, false,
        [&](const sbtest::SyscallHold::Stop& s) {
            if (s.forked && s.entry && s.nr == SYS_execve && held.load() == 0) {
                const auto words = sbtest::SyscallHold::peekWords(s.tid, s.args[1]);
                const std::string log = "/sim/pellant.log";
                if (words.size() == 4 && words[0] == "stat" && words[3].size() > log.size() &&
                    words[3].compare(words[3].size() - log.size(), log.size(), log) == 0) {
                    armed = true;
                }
                return false;
            }
            if (armed.load() && s.forked && s.first && sbtest::SyscallHold::parentOf(s.tid) == script) {
                armed = false;
                held = s.tid;
                return true;
            }
            return false;
        },
        // (let go once the stop's hang-up has come; where it never comes, after a while)
        [&](pid_t tid, std::chrono::milliseconds waited) {
            released = sbtest::SyscallHold::pending(tid, SIGHUP) || waited >= std::chrono::seconds(5);
            return released.load();
        });
    if (!hold.attached()) {
        GTEST_SKIP() << "this machine lets no test hold the run's children (ptrace)";
    }
    ASSERT_TRUE(eventually([&] { return held.load() != 0; })) << run.said();
    ASSERT_TRUE(run.signalScript(SIGTERM));
    ASSERT_TRUE(eventually([&] { return released.load(); }));
    hold.stop();
    EXPECT_EQ(143, run.finish()) << run.said();
    EXPECT_THAT(run.said(), HasSubstr("soundbar: stopped"));
    EXPECT_THAT(run.said(), Not(HasSubstr("did not end"))) << run.said();
    EXPECT_THAT(bashNotes(run.said()), ::testing::IsEmpty());
    EXPECT_TRUE(runRoots(tmp()).empty());
}

// The script answers each line of the slow-reader cases with a few processes of its own, and its
// output fills only after some 70 answers: minutes on a loaded machine. (A bound only ends a hang.)
constexpr int kSlowReaderLimitMs = 600000;

// A signal that comes while the script waits to write a line of its own (the run's output read
// slowly: here not at all until the stop) costs no line and brings none of bash's errors: every
// line said before the stop is there, whole, the one in the write that the signal cut short too.
TEST_F(RunScriptTest, ASignalWhileALineWaitsForASlowReaderLosesNoLine)
{
    RunWay way;
    way.outputPipeSize = 4096;
    RunSession run(tmp(), {}, way);
    ASSERT_TRUE(run.waitFor("soundbar: console ready")) << run.said();
    // Lines whose answers name them (long ones fill what lies between sooner), sent while the
    // input takes them, until the script waits in a write.
    int sent = 0;
    std::string waiting;
    ASSERT_TRUE(eventually([&] {
        for (pollfd p{run.input(), POLLOUT, 0}; poll(&p, 1, 0) == 1 && writeToOutput(run.pid()).empty();) {
            run.send(":x" + std::to_string(++sent) + std::string(900, 'y') + "\n");
        }
        waiting = writeToOutput(run.pid());
        return !waiting.empty();
    }, kSlowReaderLimitMs));
    ASSERT_TRUE(run.signalScript(SIGTERM));
    EXPECT_EQ(143, run.finish()) << run.said();
    EXPECT_THAT(run.said(), HasSubstr("soundbar: stopped"));
    EXPECT_THAT(bashNotes(run.said()), ::testing::IsEmpty());
    const std::regex unknown("soundbar: unknown :x([0-9]+)y{900} \\(:help lists what there is\\)\n");
    int said = 0;
    for (std::sregex_iterator it(run.said().begin(), run.said().end(), unknown), end; it != end; ++it) {
        EXPECT_EQ(said + 1, std::stoi((*it)[1])) << "a line lost before it";
        said = std::stoi((*it)[1]);
    }
    EXPECT_GT(said, 0);
    std::smatch cut;
    ASSERT_TRUE(std::regex_search(waiting, cut, std::regex(":x([0-9]+)y"))) << "waiting to write: " << waiting;
    EXPECT_LE(std::stoi(cut[1]), said) << "the line in the write when the signal came was lost";
}

// The script's reader of the input (the child that hands its lines on through ROOT/sim/.input), or
// -1.
pid_t readerOf(pid_t script, const std::string& root)
{
    DIR* proc = opendir("/proc");
    pid_t found = -1;
    for (dirent* e = proc ? readdir(proc) : nullptr; e != nullptr && found < 0; e = readdir(proc)) {
        const std::string dir = std::string("/proc/") + e->d_name;
        std::error_code ec;
        if (std::filesystem::read_symlink(dir + "/fd/1", ec) == root + "/sim/.input" && parentOf(dir) == script) {
            found = static_cast<pid_t>(std::atoi(e->d_name));
        }
    }
    if (proc != nullptr) {
        closedir(proc);
    }
    return found;
}

// Whether process `p` has ended (reaped, or waiting to be).
bool ended(pid_t p)
{
    const std::string line = sbtest::procText("/proc/" + std::to_string(p) + "/stat");
    return line.empty() || line.compare(line.rfind(')') + 1, 3, " Z ") == 0;
}

// The input's reader ends with the run: a quit with the input still open ends the run, its reader
// and so its output at once. A reader ended from outside ends the run as the end of input does,
// where it would otherwise wait for lines that can no longer come.
TEST_F(RunScriptTest, TheInputsReaderEndsWithTheRunAndARunWhoseReaderEndedEnds)
{
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "the reader killed" : "quit with the input open");
        RunSession run(tmp(), {});
        const std::string root = readyRoot(run);
        ASSERT_FALSE(root.empty());
        pid_t reader = -1;
        ASSERT_TRUE(eventually([&] { return (reader = readerOf(run.pid(), root)) > 0; }));
        if (killed) {
            ASSERT_EQ(0, kill(reader, SIGKILL));
        } else {
            run.send("quit\n");
        }
        EXPECT_EQ(0, run.finish()) << run.said();
        EXPECT_THAT(run.said(), HasSubstr("soundbar: stopped"));
        EXPECT_TRUE(eventually([&] { return ended(reader); })) << "the reader outlived the run";
        EXPECT_TRUE(runRoots(tmp()).empty());
    }
}

// The bytes waiting in the pipe or fifo `fd` or `path` (opened here without reading from it).
int pending(int fd)
{
    int n = -1;
    return ioctl(fd, FIONREAD, &n) == 0 ? n : -1;
}
int pending(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const int n = fd >= 0 ? pending(fd) : -1;
    if (fd >= 0) {
        close(fd);
    }
    return n;
}

// The script's own lines reach a slow reader whole while the console prints (the power key sets off
// a few hundred of its lines): the console's lines come between two of the script's, never inside
// one. The output is not read until the script has taken every line, so that its lines wait
// together for the reader, beside the console's.
TEST_F(RunScriptTest, TheScriptsLinesStayWholeBesideTheConsoleForASlowReader)
{
    RunWay way;
    way.outputPipeSize = 4096;
    RunSession run(tmp(), {}, way);
    const std::string root = readyRoot(run);
    ASSERT_FALSE(root.empty());
    std::string lines = ":key power\n";
    for (int i = 1; i <= 60; ++i) {
        lines += ":x" + std::to_string(i) + std::string(900, 'y') + "\n";
    }
    run.send(lines);
    ASSERT_TRUE(eventually([&] { return pending(run.input()) == 0 && pending(root + "/sim/.input") == 0; },
                           kSlowReaderLimitMs));
    EXPECT_TRUE(run.waitForSlowly("unknown :x60y", 256, 20)) << run.said();
    run.closeInput();
    EXPECT_EQ(0, run.finish()) << run.said();
    const std::regex unknown("soundbar: unknown :x([0-9]+)y{900} \\(:help lists what there is\\)\n");
    int said = 0;
    for (std::sregex_iterator it(run.said().begin(), run.said().end(), unknown), end; it != end; ++it) {
        EXPECT_EQ(said + 1, std::stoi((*it)[1])) << "the line before it was cut";
        said = std::stoi((*it)[1]);
    }
    EXPECT_EQ(60, said) << run.said();
}

}  // namespace
