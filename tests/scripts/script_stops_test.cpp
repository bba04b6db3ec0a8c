// Every script stopped at a terminal in each of its steps: Ctrl-C, the quit key, a TERM to the
// script alone, the terminal closed. The commands its steps run are stand-ins on PATH, the step
// under test one that never ends by itself and whose jobs run in process groups of their own.
#include "tests/scripts/script_session.h"
#include "tests/support/child_process.h"
#include "tests/support/sandbox.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using ::testing::AnyOf;
using ::testing::Eq;
using ::testing::HasSubstr;
using ::testing::Not;
using sbtest::fileText;
using sbtest::RunSession;
using sbtest::RunWay;

namespace {

// Stands in for apt-get, dpkg-query, cmake, Ninja, ctest and a fuzz target alike: the name it is
// called by says which.
const char* const kStandIn = R"STANDIN(#!/bin/bash
# Stands in for the command it is called as. Every call is recorded in $ROW_DIR/record. The step
# named by ROW_SLOW (check, install, configure, compile, test, fuzz) never ends by itself: once
# all it started runs, it writes its pid to $ROW_DIR/running and waits for a signal.
name=${0##*/}
# (at a person's terminal a shell leads the session, and the script's end hangs nothing up: here
# the script leads it, and the hang-up its end sends must not end what the stop should have)
trap '' HUP
# (a step deaf to TERM: only the KILL after the bound ends it)
[[ -z ${ROW_DEAF:-} ]] || trap '' TERM
if [[ $name == ninja && ${ROW_NINJA:-} == dies-of-quit && -z ${ROW_NINJA_QUIT:-} ]]; then
  # (Ninja leaves the quit key at its default: it dies of it, and its jobs run on)
  ulimit -c 0
  ROW_NINJA_QUIT=1 exec env --default-signal=QUIT "$0" "$@"
fi
printf '%s\n' "$name $*" >>"$ROW_DIR/record"

running() {
  echo $$ >"$ROW_DIR/running.new" && mv "$ROW_DIR/running.new" "$ROW_DIR/running"
}
# A job as Ninja runs one: a process group of its own, a child, a temporary file (its path added
# to $ROW_DIR/temps), all until a signal; its pid is added to $1 once it runs.
job() {
  printf 'job of %s\n' "$name" >>"$ROW_DIR/record"
  perl -e 'setpgrp(0, 0);
    my $t = "$ENV{TMPDIR}/job.$$";
    open(my $f, ">", $t) or die "$t: $!"; close $f;
    open(my $l, ">>", "$ENV{ROW_DIR}/temps") or die; print $l "$t\n"; close $l;
    if (fork() == 0) { sleep while 1; }
    open(my $r, ">>", $ARGV[0]) or die; print $r "$$\n"; close $r;
    sleep while 1;' "$1" &
}
# Three jobs; a job that ends is followed by the next, as Ninja goes on: only a stop that reaches
# a job before Ninja starts one more.
busy() {
  local ready="$ROW_DIR/ready.$$" started=() n
  for n in 1 2 3; do job "$ready"; done
  until { mapfile -t started <"$ready"; } 2>/dev/null && (( ${#started[@]} >= 3 )); do sleep 0.05; done
  running
  # (bash ignores the quit key whatever it was given: a Ninja that dies of it is another program,
  # and its jobs are left to init)
  [[ -z ${ROW_NINJA_QUIT:-} ]] || exec perl -e 'sleep while 1'
  while :; do
    wait -n
    (( $? != 127 )) || exit 1
    job "$ready"
  done
}

case $name in
  dpkg-query)
    [[ ${ROW_CHECK:-} != fail ]] || exit 2
    if [[ ${ROW_SLOW:-} == check && ! -e $ROW_DIR/running ]]; then
      running
      exec sleep infinity
    fi
    # (answers as dpkg-query -W does for the format given, a line for each package named after the
    # options; one it does not know makes its status 1)
    format='${binary:Package}\t${Version}\n' status=0 native=$(dpkg --print-architecture)
    while (( $# )); do
      case $1 in
        -W|--show) ;;
        -f|--showformat) format=$2; shift ;;
        -f=*|--showformat=*) format=${1#*=} ;;
        *) break ;;
      esac
      shift
    done
    for p; do
      if [[ $p == "${ROW_MISSING:-}" ]]; then
        echo "dpkg-query: no packages found matching $p" >&2
        status=1
        continue
      fi
      arch=$native
      [[ $p != *:* ]] || arch=${p#*:}
      line=${format//'${Package}'/${p%%:*}}
      line=${line//'${binary:Package}'/$p}
      line=${line//'${Architecture}'/$arch}
      line=${line//'${Status}'/install ok installed}
      printf '%b' "$line"
    done
    exit $status ;;
  apt-get)
    # (a plan (-s) has nothing to upgrade; a run sleeps as a long install does, and ends of a
    # Ctrl-C as apt does; it sleeps under another name, as a process named apt-get makes every
    # install-deps of the machine wait, other rows' and a person's own)
    [[ " $* " != *" -s "* ]] || exit 0
    if [[ ${ROW_SLOW:-} == install ]]; then
      running
      exec sleep infinity
    fi ;;
  sudo) exec "$@" ;;
  apt-cache) printf 'linux-image-amd64\n  Depends: linux-image-%s\n' "$ROW_KERNEL" ;;
  cmake)
    if [[ $1 == --build ]]; then
      [[ -e $2/build.ninja || -e $2/Makefile ]] || { echo "ninja: error: loading 'build.ninja'" >&2; exit 1; }
      "${0%/*}/ninja" -C "$2" "${@:3}"
      exit
    fi
    dir="" generator="Unix Makefiles"
    while (( $# )); do
      case $1 in
        -B) dir=$2; shift ;;
        -G) generator=$2; shift ;;
      esac
      shift
    done
    mkdir -p "$dir" && printf 'CMAKE_GENERATOR:INTERNAL=%s\n' "$generator" >"$dir/CMakeCache.txt" || exit 1
    # (the cache is written first; the build files only at the end)
    [[ ${ROW_SLOW:-} != configure ]] || busy
    if [[ $generator == Ninja ]]; then : >"$dir/build.ninja"; else : >"$dir/Makefile"; fi ;;
  ninja)
    [[ ${ROW_SLOW:-} != compile ]] || busy
    for target; do
      if [[ $target == fuzz_* ]]; then mkdir -p "$2/tests/fuzz" && cp "$0" "$2/tests/fuzz/$target"; fi
    done ;;
  ctest) [[ ${ROW_SLOW:-} != test ]] || busy ;;
  fuzz_*) [[ ${ROW_SLOW:-} != fuzz ]] || busy ;;
esac
)STANDIN";

const char* const kStandInNames[] = {"dpkg-query", "apt-get", "sudo", "apt-cache", "ninja", "ctest"};
// The guest's kernel, as apt-cache names it and as the cache holds it.
const std::string kKernel = "6.1.0-99-amd64";

enum class Stop { CtrlC, QuitKey, Term, Close };
enum class Step { Check, Install, Configure, Compile, CompileNinjaDiesOfQuit, TestRun, FuzzJob };

struct Script {
    std::string name;
    std::vector<std::string> args;
    std::string stopLine;  // empty: it says none
    int termStatus;        // after a TERM to the script alone
    int hupStatus;         // after the terminal closed
    std::vector<Step> steps;
};

const std::vector<Script>& scripts()
{
    using S = Step;
    static const std::vector<Script> all{
        {"run", {}, "soundbar: stopped", 143, 0, {S::Check, S::Install, S::Configure, S::Compile}},
        {"test", {}, "test: stopped", 143, 129, {S::Check, S::Install, S::Configure, S::Compile, S::TestRun}},
        {"fuzz", {}, "fuzz: stopped", 143, 129, {S::Check, S::Install, S::Configure, S::Compile, S::FuzzJob}},
        {"torture", {"store", "1"}, "torture: stopped by a signal", 130, 129, {S::Check, S::Install, S::Configure, S::Compile}},
        {"cec-compliance", {}, "cec-compliance: stopped", 143, 129, {S::Check, S::Install, S::Configure, S::Compile}},
        {"install-deps", {}, "", 143, 129, {S::Check, S::Install}},
    };
    return all;
}

const Script& script(const std::string& name)
{
    return *std::find_if(scripts().begin(), scripts().end(), [&](const Script& s) { return s.name == name; });
}

// The scripts linked into each checkout: the source tree's, or those of SOUNDBAR_TEST_SCRIPTS (an
// older tree's, say).
std::string scriptsFolder()
{
    const char* given = std::getenv("SOUNDBAR_TEST_SCRIPTS");
    return given != nullptr && *given != '\0' ? given : std::string(SOUNDBAR_SOURCE_DIR) + "/scripts";
}

// How process `raw` (a wait status) ended, as a failure shows it.
std::string ending(int raw)
{
    if (raw == -1) {
        return "not ended";
    }
    return WIFEXITED(raw) ? "exit " + std::to_string(WEXITSTATUS(raw)) : "signal " + std::to_string(WTERMSIG(raw));
}

// The processes (not zombies) of session `session`, or whose environment holds `mark`.
std::vector<pid_t> processesOf(pid_t session, const std::string& mark)
{
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    for (dirent* e = proc != nullptr ? readdir(proc) : nullptr; e != nullptr; e = readdir(proc)) {
        const pid_t p = static_cast<pid_t>(std::atoi(e->d_name));
        if (p <= 0 || p == getpid()) {
            continue;
        }
        const std::string dir = std::string("/proc/") + e->d_name;
        const std::string stat = sbtest::procText(dir + "/stat");
        const size_t name = stat.rfind(')');
        if (name == std::string::npos) {
            continue;
        }
        std::istringstream fields(stat.substr(name + 1));
        char state = 0;
        long parent = 0;
        long group = 0;
        long sid = 0;
        fields >> state >> parent >> group >> sid;
        if (state == 'Z' || state == 'X') {
            continue;
        }
        const std::string environment = '\0' + sbtest::procText(dir + "/environ");
        if (sid == session || environment.find('\0' + mark + '\0') != std::string::npos) {
            found.push_back(p);
        }
    }
    if (proc != nullptr) {
        closedir(proc);
    }
    return found;
}

std::string commandLine(pid_t p)
{
    std::string line = sbtest::procText("/proc/" + std::to_string(p) + "/cmdline");
    std::replace(line.begin(), line.end(), '\0', ' ');
    return std::to_string(p) + ": " + line;
}

class ScriptStopsTest : public sbtest::SandboxTest {
protected:
    // A checkout of the scripts with the stand-ins first on PATH, a TMPDIR and a record of its own,
    // in the folder `name`; the row's settings (NAME=value) go to the script's environment.
    void prepare(const std::string& name, const std::vector<std::string>& settings)
    {
        dir_ = sandbox.path("/tmp") + "/" + name;
        fs::create_directories(dir_ + "/tmp");
        std::map<std::string, std::string> standIns;
        for (const char* n : kStandInNames) {
            standIns[n] = kStandIn;
        }
        checkout_ = sbtest::makeCheckout(dir_, "", kStandIn, standIns, scriptsFolder(),
                                         {"run", "test", "fuzz", "torture", "cec-compliance", "lib"});
        // A fuzz target (scripts/fuzz finds them in tests/fuzz); the guest's kernel and tools in the cache.
        fs::create_directories(checkout_.top + "/tests/fuzz/probe/corpus");
        std::ofstream(checkout_.top + "/tests/fuzz/probe/probe.cpp");
        const std::string kernel = dir_ + "/cache/unpacked/linux-image-" + kKernel;
        fs::create_directories(kernel + "/lib/modules/" + kKernel);
        fs::create_directories(kernel + "/boot");
        std::ofstream(kernel + "/boot/vmlinuz-" + kKernel);
        fs::create_directories(dir_ + "/cache/unpacked/v4l-utils/usr/bin");
        way_.build = "";
        way_.checkout = checkout_.top;
        way_.pathFirst = checkout_.standIns;
        way_.terminal = true;
        way_.env = {mark(), "ROW_KERNEL=" + kKernel, "CEC_COMPLIANCE_CACHE=" + dir_ + "/cache"};
        way_.env.insert(way_.env.end(), settings.begin(), settings.end());
    }
    std::unique_ptr<RunSession> start(const Script& s)
    {
        way_.script = "scripts/" + s.name;
        auto run = std::make_unique<RunSession>(dir_ + "/tmp", s.args, way_);
        session_ = run->pid();
        return run;
    }
    // Each row's environment carries it: how its processes are found once their session is left.
    std::string mark() const { return "ROW_DIR=" + dir_; }
    std::string record() const { return fileText(dir_ + "/record"); }
    std::string running() const { return dir_ + "/running"; }
    // Waits until the slow step runs (every process it started running).
    ::testing::AssertionResult stepRuns(RunSession& run)
    {
        if (run.waitUntil([&] { return fs::exists(running()); }, sbtest::kLimitMs)) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "the step never ran (" << (run.ended() ? "the script ended" : "time out")
                                             << ")\n--- said:\n" << run.said() << "\n--- record:\n" << record();
    }
    // Fails, naming each, for the processes of the row still running once they had a while to end
    // (scripts/run's writer of its output ends just after the script); ends them.
    void expectNoneLeft()
    {
        std::vector<pid_t> left;
        for (int i = 0; i < 300 && !(left = processesOf(session_, mark())).empty(); ++i) {
            usleep(100000);
        }
        for (const pid_t p : left) {
            ADD_FAILURE() << "left running: " << commandLine(p);
            kill(p, SIGKILL);
        }
    }
    void TearDown() override
    {
        if (!dir_.empty()) {
            for (const pid_t p : processesOf(session_, mark())) {
                kill(p, SIGKILL);
            }
        }
    }

    std::string dir_;
    sbtest::Checkout checkout_;
    RunWay way_;
    pid_t session_ = -1;
};

// ---------------------------------------------------------------------------------------------
// The table: every script x every stop x every step it has.

struct Row {
    const Script* script;
    Stop stop;
    Step step;
};

std::string stopName(Stop s)
{
    switch (s) {
    case Stop::CtrlC: return "CtrlC";
    case Stop::QuitKey: return "QuitKey";
    case Stop::Term: return "Term";
    case Stop::Close: return "Close";
    }
    return "";
}

std::string stepName(Step s)
{
    switch (s) {
    case Step::Check: return "Check";
    case Step::Install: return "Install";
    case Step::Configure: return "Configure";
    case Step::Compile: return "Compile";
    case Step::CompileNinjaDiesOfQuit: return "CompileNinjaDiesOfQuit";
    case Step::TestRun: return "TestRun";
    case Step::FuzzJob: return "FuzzJob";
    }
    return "";
}

void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.script->name << ", " << stopName(row.stop) << ", " << stepName(row.step);
}

std::vector<Row> rows()
{
    std::vector<Row> all;
    for (const Script& s : scripts()) {
        for (const Stop stop : {Stop::CtrlC, Stop::QuitKey, Stop::Term, Stop::Close}) {
            for (const Step step : s.steps) {
                all.push_back({&s, stop, step});
            }
            // (only the quit key tells a Ninja that takes it at its default from one that ignores it)
            if (stop == Stop::QuitKey && std::count(s.steps.begin(), s.steps.end(), Step::Compile) != 0) {
                all.push_back({&s, stop, Step::CompileNinjaDiesOfQuit});
            }
        }
    }
    return all;
}

std::string rowName(const ::testing::TestParamInfo<Row>& info)
{
    std::string name = info.param.script->name + "_" + stopName(info.param.stop) + "_" + stepName(info.param.step);
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

// The stand-ins' settings that hold the row's step: it never ends by itself.
std::vector<std::string> slowStep(Step step)
{
    switch (step) {
    case Step::Check: return {"ROW_SLOW=check"};
    case Step::Install: return {"ROW_SLOW=install", "ROW_MISSING=cmake"};
    case Step::Configure: return {"ROW_SLOW=configure"};
    case Step::Compile: return {"ROW_SLOW=compile"};
    case Step::CompileNinjaDiesOfQuit: return {"ROW_SLOW=compile", "ROW_NINJA=dies-of-quit"};
    case Step::TestRun: return {"ROW_SLOW=test"};
    case Step::FuzzJob: return {"ROW_SLOW=fuzz"};
    }
    return {};
}

class ScriptStopTableTest : public ScriptStopsTest, public ::testing::WithParamInterface<Row> {};

// The stop ends the script within a bound, with its documented status and line; no package
// manager, build or test command starts after it (the stand-in build starts a job only when
// another ended: none ends but of the stop), no process of the session is left, and nothing the
// step wrote stays in a temporary folder (its jobs write there and are killed).
TEST_P(ScriptStopTableTest, EndsAsTheStopAsksAndLeavesNothing)
{
    const Row& row = GetParam();
    const Script& s = *row.script;
    prepare("row", slowStep(row.step));
    auto run = start(s);
    ASSERT_TRUE(stepRuns(*run));
    const std::string before = record();
    switch (row.stop) {
    case Stop::CtrlC: run->send("\x03"); break;
    case Stop::QuitKey: run->send("\x1c"); break;
    case Stop::Term: ASSERT_TRUE(run->signalScript(SIGTERM)); break;
    case Stop::Close: run->closeTerminal(); break;
    }
    run->finish(sbtest::kLimitMs);
    const std::string ended = ending(run->waitStatus());
    switch (row.stop) {
    case Stop::CtrlC: EXPECT_THAT(ended, AnyOf(Eq("exit 130"), Eq("signal " + std::to_string(SIGINT)))); break;
    case Stop::QuitKey: EXPECT_EQ("exit 131", ended); break;
    case Stop::Term: EXPECT_EQ("exit " + std::to_string(s.termStatus), ended); break;
    case Stop::Close: EXPECT_EQ("exit " + std::to_string(s.hupStatus), ended); break;
    }
    // (a closed terminal shows nothing more)
    if (row.stop != Stop::Close && !s.stopLine.empty()) {
        EXPECT_THAT(run->said(), HasSubstr(s.stopLine));
    }
    expectNoneLeft();
    const std::string after = record();
    EXPECT_EQ(before, after.substr(0, before.size()));
    EXPECT_EQ("", after.substr(std::min(before.size(), after.size()))) << "started after the stop";
    for (const auto& entry : fs::directory_iterator(dir_ + "/tmp")) {
        ADD_FAILURE() << "left in TMPDIR: " << entry.path();
    }
    std::istringstream temps(fileText(dir_ + "/temps"));
    for (std::string temp; std::getline(temps, temp);) {
        EXPECT_FALSE(fs::exists(temp)) << "a killed job's temporary file is left: " << temp;
    }
    if (::testing::Test::HasFailure()) {
        ADD_FAILURE() << "--- said:\n" << run->said() << "\n--- record:\n" << after;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, ScriptStopTableTest, ::testing::ValuesIn(rows()), rowName);

// ---------------------------------------------------------------------------------------------

// A package check that could not be made (dpkg-query failing, or killed on its own) counts no
// package as missing: no package manager starts and the set-up does not end as if all were there.
TEST_F(ScriptStopsTest, InstallDepsWhoseCheckFailsOrIsKilledStartsNoPackageManager)
{
    for (const std::string how : {"fail", "killed"}) {
        SCOPED_TRACE("dpkg-query " + how);
        prepare(how, {how == "fail" ? "ROW_CHECK=fail" : "ROW_SLOW=check"});
        auto run = start(script("install-deps"));
        if (how == "killed") {
            ASSERT_TRUE(stepRuns(*run));
            kill(static_cast<pid_t>(std::atoi(fileText(running()).c_str())), SIGKILL);
        }
        run->finish();
        EXPECT_NE("exit 0", ending(run->waitStatus())) << run->said();
        EXPECT_THAT(record(), Not(HasSubstr("apt-get"))) << run->said();
        EXPECT_THAT(record(), Not(HasSubstr("sudo"))) << run->said();
        expectNoneLeft();
    }
}

// A step deaf to TERM (every process of it) is killed once its bound has passed, and the script
// says only that it stopped: bash's own word of the killed step ("Killed ...") is no news.
TEST_F(ScriptStopsTest, AStepDeafToTermIsKilledAndOnlyTheStopIsSaid)
{
    const Script& s = script("test");
    prepare("deaf", {"ROW_SLOW=compile", "ROW_DEAF=1"});
    auto run = start(s);
    ASSERT_TRUE(stepRuns(*run));
    ASSERT_TRUE(run->signalScript(SIGTERM));
    run->finish(sbtest::kLimitMs);
    EXPECT_EQ("exit 143", ending(run->waitStatus()));
    EXPECT_THAT(run->said(), HasSubstr(s.stopLine));
    EXPECT_THAT(run->said(), Not(HasSubstr("Killed")));
    expectNoneLeft();
}

// ---------------------------------------------------------------------------------------------

// A configure cut short leaves a cache without build files (no build.ninja, no mark of a whole
// configure); the next run configures again before it builds: a build of such a tree could never
// work.
class ConfigureCutShortTest : public ScriptStopsTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(ConfigureCutShortTest, IsConfiguredAgainByTheNextRun)
{
    const std::string tree = GetParam() == "cec-compliance" ? "build/cec-bed" : "build/run";
    prepare("again", {});
    fs::create_directories(checkout_.top + "/" + tree);
    std::ofstream(checkout_.top + "/" + tree + "/CMakeCache.txt") << "CMAKE_GENERATOR:INTERNAL=Ninja\n";
    auto run = start(script(GetParam()));
    run->finish();
    const std::string calls = record();
    const size_t configure = calls.find("cmake -S . -B " + tree + " ");
    const size_t build = calls.find("cmake --build " + tree + " ");
    EXPECT_NE(std::string::npos, configure) << calls << run->said();
    EXPECT_NE(std::string::npos, build) << calls << run->said();
    EXPECT_LT(configure, build) << calls;
}

INSTANTIATE_TEST_SUITE_P(Scripts, ConfigureCutShortTest, ::testing::Values("run", "torture", "cec-compliance"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
