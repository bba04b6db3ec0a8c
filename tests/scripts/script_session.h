// The scripts as a person or a script meets them: started through a pipe or at a terminal of their
// own, from the source tree or from a checkout with stand-in commands first on PATH.
#pragma once

#include "tests/support/sandbox.h"

#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace sbtest {

// Generous: the whole system starts, under sanitizers, on a loaded machine.
constexpr int kLimitMs = 120000;
// A run ends within this once its input is closed or a signal came (a stop takes seconds): one
// that never does fails the case, with what the run said, well before ctest's bound of a case
// (600 s) would end it without a word.
constexpr int kFinishLimitMs = 240000;

// How a run is started: as the tests run it (the source tree's scripts/run on this build tree), or
// as the README says (`scripts/run` from the top of a checkout, which builds first).
struct RunWay {
    // From a caller that ignores SIGINT (which the run inherits).
    bool ignoreInt = false;
    // The build tree it runs from (SOUNDBAR_RUN_BUILD); empty: none given, the run builds.
    std::string build = sbtest::buildDir();
    // When set: the checkout whose top the run starts from, as `script` ("scripts/run").
    std::string checkout;
    std::string script = "scripts/run";
    // When set: a folder put first on PATH (stand-ins of the commands the run uses).
    std::string pathFirst;
    // When set: the file the run reads as its input, instead of the test's pipe; "-": none (its
    // standard input closed).
    std::string inputFile;
    // When set: the size of the pipe the run's output goes into (a reader that takes it slowly).
    int outputPipeSize = 0;
    // Started as a person starts it at a terminal: a session of its own on a new pseudo-terminal
    // (its input, output and controlling terminal), every signal at its default. What the test
    // sends is typed (control characters act as the terminal's keys) and what it reads is the
    // screen, typed lines echoed.
    bool terminal = false;
    // More "NAME=value" words for its environment.
    std::vector<std::string> env;
};

class RunSession {
public:
    RunSession(const std::string& tmpDir, std::vector<std::string> args, const RunWay& way = RunWay());
    ~RunSession();
    RunSession(const RunSession&) = delete;
    RunSession& operator=(const RunSession&) = delete;

    void send(const std::string& text);
    // Writes `text` to the run's input; false when the run has closed it. A run that has stopped
    // leaves the pipe without a reader: the write's signal is taken here, not by the test.
    bool offer(const std::string& text);
    void closeInput();
    // At a terminal: closes it as a window closed, so the run, its session's leader, is hung up.
    // What the run says from then on is not read.
    void closeTerminal();
    // Reads until `text` shows at or after `from` (true) or the output ends, or (when given) `limitMs`
    // have passed.
    bool waitFor(const std::string& text, size_t from = 0, int limitMs = -1);
    // Reads what the run says until `ok` holds (true), the run ends or `limitMs` have passed.
    template <typename F>
    bool waitUntil(F ok, int limitMs)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
        while (!ok()) {
            if (ended() || Clock::now() >= deadline) {
                return ok();
            }
            if (output_ < 0 || !readSome(100, true)) {
                usleep(20000);
            }
        }
        return true;
    }
    // Reads to the end and returns the exit status; -1 (and a failure) when the run did not end
    // within `limitMs`: it is then terminated, and killed if that does not end it either. -1 too
    // when a signal ended it: waitStatus() tells which.
    int finish(int limitMs = kFinishLimitMs);
    // The wait status finish() reaped; -1 when it reaped none.
    int waitStatus() const { return waitStatus_; }
    // As waitFor, reading the output slowly: at most `chunk` bytes every `pauseMs`.
    bool waitForSlowly(const std::string& text, size_t chunk, int pauseMs);
    const std::string& said() const { return said_; }
    pid_t pid() const { return pid_; }
    int input() const { return input_; }
    // True once the run has ended (it is left to finish() to reap).
    bool ended() const;
    // `signal` to the run's process group (as from a terminal), or to the script alone.
    bool signalGroup(int signal) const;
    bool signalScript(int signal) const;
    // At a terminal: its foreground process group and whether its keys signal, for a failure.
    std::string terminalState() const;

private:
    using Clock = std::chrono::steady_clock;

    void startOnTerminal(std::vector<char*>& argv, std::vector<char*>& envp, const std::string& dir);
    // Reads what the run says and reaps it, then reads what is left of its output (until its end,
    // or a pause: a process the run left behind may hold it open); false when `deadline` came
    // before the run ended.
    bool reapBy(Clock::time_point deadline, int& status);
    // Reads what came within `limitMs`; false at the output's end, or (unless `quietIsOk`) when
    // nothing came.
    bool readSome(int limitMs = kLimitMs, bool quietIsOk = false);

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int waitStatus_ = -1;
    std::string said_;
    char readBuffer_[4096];
    size_t readChunk_ = sizeof(readBuffer_);
};

std::string fileText(const std::string& path);

// The scripts linked into each checkout: the source tree's, or those of SOUNDBAR_TEST_SCRIPTS (an
// older tree's, say).
std::string scriptsFolder();
// How process `raw` (a wait status; -1: none) ended, as a failure shows it.
std::string ending(int raw);
// The processes (not zombies) of session `session`, whose environment holds `mark`, or whose
// command line names `folder` when one is given (what sudo runs: its environment reset, in a
// session of sudo's).
std::vector<pid_t> processesOf(pid_t session, const std::string& mark, const std::string& folder = "");
// A process's line of /proc/PID/stat, read once: false when it has ended.
struct ProcStat {
    std::string name;
    char state = 0;
    long parent = 0;
    long group = 0;
    long session = 0;
};
bool readProcStat(pid_t p, ProcStat& out);
// The pids of /proc: every process of the machine now.
std::vector<pid_t> allProcesses();
// A process's pid and command line, for a failure.
std::string commandLine(pid_t p);
// Processes `roots` and all they started, one line each (pid, parent, group, session, state, what
// it waits in, command line): what a run that never ended was doing.
std::string processTree(const std::vector<pid_t>& roots);

// Waits (at most `limitMs`, a generous bound by default) until `ok`; false when it never held.
template <typename F>
bool eventually(F ok, int limitMs = kLimitMs)
{
    for (int i = 0; i < limitMs / 100; ++i) {
        if (ok()) {
            return true;
        }
        usleep(100000);
    }
    return ok();
}

// A checkout as a person has it, to run `scripts/run` (or another script) from its top the
// README's way: the scripts themselves (links to those of `scriptsFrom` named in `scripts`, the
// ones that exist there), `scripts/install-deps` (a stand-in, or a link when none is given) and
// `cmake` (first on PATH: the run's RunWay::pathFirst) standing in for the install and the build,
// and any more stand-in commands beside it. A stand-in's text is a sh script's unless it starts
// with a "#!" line of its own.
struct Checkout {
    std::string top;
    std::string standIns;  // the folder of the stand-in commands
};
Checkout makeCheckout(const std::string& dir, const std::string& installDeps, const std::string& cmake,
                      const std::map<std::string, std::string>& moreStandIns = {},
                      const std::string& scriptsFrom = std::string(SOUNDBAR_SOURCE_DIR) + "/scripts",
                      const std::vector<std::string>& scripts = {"run", "test", "lib"});

}  // namespace sbtest
