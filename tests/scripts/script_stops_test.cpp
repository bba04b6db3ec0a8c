// Every script stopped at a terminal in each of its steps: Ctrl-C, the quit key, a TERM to the
// script alone, the terminal closed. The commands its steps run are stand-ins on PATH, the step
// under test one that never ends by itself and whose jobs run in process groups of their own.
#include "tests/scripts/script_session.h"
#include "tests/scripts/syscall_hold.h"
#include "tests/support/child_process.h"
#include "tests/support/sandbox.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using ::testing::AnyOf;
using ::testing::Eq;
using ::testing::HasSubstr;
using ::testing::Not;
using sbtest::commandLine;
using sbtest::ending;
using sbtest::fileText;
using sbtest::processesOf;
using sbtest::scriptsFolder;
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
running() {
  echo $$ >"$ROW_DIR/running.new" && /bin/mv "$ROW_DIR/running.new" "$ROW_DIR/running"
}
# The runner itself, held before it runs (ROW_SLOW runner: the script's first step's runner) until
# the test has sent the stop; and the reading of install-deps' plan (ROW_SLOW between: install-deps
# between two steps), until a signal comes.
case $name in
  perl|sed)
    if [[ $name == perl && ${ROW_SLOW:-} == runner && " $* " == *"/lib/run-step "* && ! -e $ROW_DIR/running ]]; then
      running
      until [[ -e $ROW_DIR/stopped ]]; do sleep 0.05; done
    elif [[ $name == perl && ${ROW_SLOW:-} == nested-runner && " $* " == *"/lib/run-step "*" --name install-deps "* ]]; then
      # (a nested script's runner, held until the runner around it has begun its stop)
      running
      until compgen -G "$ROW_DIR/tmp/step.*/stopping" >/dev/null; do sleep 0.05; done
    elif [[ $name == sed && ${ROW_SLOW:-} == between && " $* " == *"/plan "* && ! -e $ROW_DIR/running ]]; then
      running
      exec /usr/bin/perl -e '$SIG{$_} = sub { exit 0 } for qw(INT TERM HUP); sleep 1 while 1'
    fi
    exec "/usr/bin/$name" "$@" ;;
esac
# (a step deaf to TERM: only the KILL after the bound ends it)
[[ -z ${ROW_DEAF:-} ]] || trap '' TERM
if [[ $name == ninja && ${ROW_NINJA:-} == dies-of-quit && -z ${ROW_NINJA_QUIT:-} ]]; then
  # (Ninja leaves the quit key at its default: it dies of it, and its jobs run on)
  ulimit -c 0
  ROW_NINJA_QUIT=1 exec env --default-signal=QUIT "$0" "$@"
fi
printf '%s\n' "$name $*" >>"$ROW_DIR/record"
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
  # (one that takes the first TERM and ends of the second, as a program that cleans up first)
  if [[ -n ${ROW_TWICE:-} ]]; then
    trap 'echo "$name TERM" >>"$ROW_DIR/signals"; trap '"'"'echo "$name TERM again" >>"$ROW_DIR/signals"; exit 143'"'"' TERM' TERM
  fi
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
    # (a plan (-s) has nothing to upgrade; an install runs as a long one does, under another name)
    [[ " $* " != *" -s "* ]] || exit 0
    # (the package lists' update, held until the test lets it go (ROW_GATE), while it attaches to
    # what comes after)
    if [[ " $* " == *" update "* && -n ${ROW_GATE:-} ]]; then
      : >"$ROW_DIR/gated"
      until [[ -e $ROW_DIR/gate ]]; do sleep 0.05; done
    fi
    # (the package lists' update, held until the test has sent the stop, then ending by itself)
    if [[ " $* " == *" update "* && ${ROW_SLOW:-} == update ]]; then
      running
      until [[ -e $ROW_DIR/stopped ]]; do sleep 0.05; done
      exit 0
    fi
    if [[ " $* " == *" install "* ]]; then
      [[ ${ROW_FAIL:-} != install ]] || exit 100
      [[ ${ROW_SLOW:-} != install ]] || exec "${0%/*}/apt-install"
    fi ;;
  sudo) exec env "$@" ;;
  apt-cache) printf 'linux-image-amd64\n  Depends: linux-image-%s\n' "$ROW_KERNEL" ;;
  cmake)
    if [[ $1 == --build ]]; then
      [[ -e $2/build.ninja || -e $2/Makefile ]] || { echo "ninja: error: loading 'build.ninja'" >&2; exit 1; }
      # (the build step's own command, killed)
      [[ ${ROW_FAIL:-} != compile-killed ]] || exec "${0%/*}/ninja" -C "$2" "${@:3}"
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
    [[ ${ROW_FAIL:-} != configure ]] || exit 3
    if [[ $generator == Ninja ]]; then : >"$dir/build.ninja"; else : >"$dir/Makefile"; fi ;;
  ninja)
    [[ ${ROW_SLOW:-} != compile ]] || busy
    [[ ${ROW_FAIL:-} != compile ]] || exit "${ROW_FAIL_STATUS:-3}"
    [[ ${ROW_FAIL:-} != compile-killed ]] || kill -KILL $$
    for target; do
      if [[ $target == fuzz_* ]]; then mkdir -p "$2/tests/fuzz" && cp "$0" "$2/tests/fuzz/$target"; fi
    done ;;
  ctest)
    [[ ${ROW_SLOW:-} != test ]] || busy
    [[ ${ROW_FAIL:-} != test ]] || exit 8 ;;
  fuzz_*) [[ ${ROW_SLOW:-} != fuzz ]] || busy ;;
esac
)STANDIN";

// apt-get's long install, under a name of its own (see above): a dpkg run below it, which it ends
// before itself on a terminal's Ctrl-C (INT), as apt does. Every signal it and what it runs get is
// written to $ROW_DIR/signals. ROW_DPKG says where its dpkg runs: "session", a session of its own
// (apt's pty); "cleared", in apt's group with a cleared environment, ending of INT alone (as sudo's
// env_reset leaves a command); "service", a session of its own, having started a service in
// another that never ends (a maintainer script's); "grouped", apt's group, having started such a
// service in a process group of its own in apt's session; "deaf", apt's group, having started a
// daemon there that takes Ctrl-C and goes on (a maintainer script's `daemon &`), which outlives it;
// "deaf-orphaned", the same daemon left to the subreaper (or init) at once; none: no dpkg.
// ROW_APT=stops: apt stops itself (job control) once it runs; ROW_APT=slow: apt ends 7 s after
// its Ctrl-C, as one whose dpkg cleans up first.
const char* const kAptInstall = R"STANDIN(#!/usr/bin/perl
use strict;
use warnings;
use POSIX ();

my ($role, $dir, $mode) = @ARGV;
$role //= 'apt';
$dir //= $ENV{ROW_DIR};
$mode //= $ENV{ROW_DPKG} // '';
my $told = 0;

sub note
{
    open(my $f, '>>', "$dir/signals") or die "$dir/signals: $!";
    print $f "@_\n";
    close $f;
}
sub nap { select(undef, undef, undef, 0.05); }
sub made
{
    my ($path, $text) = @_;
    open(my $f, '>', "$path.new") or die "$path: $!";
    print $f $text;
    close $f;
    rename("$path.new", $path) or die "$path: $!";
}
sub wait_for { nap() until -e $_[0]; }
sub tell_of
{
    my ($who, $ends) = @_;
    for my $s (qw(INT TERM HUP QUIT)) {
        # (one ignored from the start stays so, as a program that handles none of its own)
        next if ($SIG{$s} // '') eq 'IGNORE';
        $SIG{$s} = sub { note("$who $s"); $told = 1; exit 1 if $ends->($s); };
    }
}

if ($role eq 'service') {
    if ($mode eq 'grouped') { POSIX::setpgid(0, 0); } else { POSIX::setsid(); }
    tell_of('service', sub { 0 });
    made("$dir/service", "$$\n");
    nap() while 1;
}
if ($role eq 'daemon') {
    tell_of('daemon', sub { 0 });
    made("$dir/service", "$$\n");
    nap() while 1;
}
if ($role eq 'dpkg') {
    POSIX::setsid() if $mode ne 'cleared' && $mode ne 'grouped' && $mode !~ /^deaf/;
    tell_of('dpkg', sub { $mode eq 'cleared' && $_[0] eq 'INT' });
    if ($mode =~ /^deaf/) {
        if (fork() == 0) {
            exit 0 if $mode eq 'deaf-orphaned' && fork() != 0;
            exec($0, 'daemon', $dir);
        }
        wait if $mode eq 'deaf-orphaned';
        wait_for("$dir/service");
    }
    if ($mode eq 'service' || $mode eq 'grouped') {
        if (fork() == 0) {
            exec($0, 'service', $dir) if fork() == 0;
            exit 0;
        }
        wait;
        wait_for("$dir/service");
    }
    made("$dir/dpkg.ready", '');
    # (one with a cleared environment ends of INT alone: what started it waits for it, as sudo waits
    # for its command)
    nap() until $mode ne 'cleared' && -e "$dir/finish";
    exit 0;
}

# apt-get itself
tell_of('apt-get', sub { $_[0] ne 'INT' });
my $dpkg = 0;
if ($mode ne '') {
    $dpkg = fork();
    if ($dpkg == 0) {
        %ENV = () if $mode eq 'cleared';
        exec($0, 'dpkg', $dir, $mode);
    }
    wait_for("$dir/dpkg.ready");
}
made("$dir/running", "$$\n");
kill('STOP', $$) if ($ENV{ROW_APT} // '') eq 'stops';
nap() until $told;
made("$dir/finish", '');
waitpid($dpkg, 0) if $dpkg;
# (one that takes its time to end, cleaning up as dpkg's configure would)
if (($ENV{ROW_APT} // '') eq 'slow') {
    my $until = time() + 7;
    sleep 1 while time() < $until;
}
note('apt-get ends');
exit 130;
)STANDIN";

const char* const kStandInNames[] = {"dpkg-query", "apt-get", "sudo", "apt-cache", "ninja", "ctest", "perl", "sed"};
// The guest's kernel, as apt-cache names it and as the cache holds it.
const std::string kKernel = "6.1.0-99-amd64";

enum class Stop { CtrlC, QuitKey, Term, Close };
enum class Step {
    Check,
    Install,
    Configure,
    Compile,
    // (a build that dies of a KILL of its own, for a failure)
    CompileKilled,
    CompileNinjaDiesOfQuit,
    TestRun,
    FuzzJob,
    // The runner's own start, for the script's first step: before it has set its handlers.
    RunnerStarts,
    // install-deps, a step of the script, between two steps of its own.
    BetweenInstallSteps,
};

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
        standIns["apt-install"] = kAptInstall;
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
    // A program of the case's own (a script of the checkout, a stand-in).
    static void writeFile(const std::string& path, const std::string& text)
    {
        std::ofstream(path) << text;
        fs::permissions(path, fs::perms::owner_all);
    }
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
    // A TERM to a script whose step runs a nested install-deps, once its apt-get runs: the script
    // ends as the TERM asks, and apt-get was told only as a terminal's Ctrl-C tells it.
    void expectNestedAptToldAsCtrlC(std::unique_ptr<RunSession> run)
    {
        ASSERT_TRUE(stepRuns(*run));
        ASSERT_TRUE(run->signalScript(SIGTERM));
        run->finish(sbtest::kLimitMs);
        EXPECT_EQ("exit 143", ending(run->waitStatus())) << run->said();
        const std::string signals = fileText(dir_ + "/signals");
        EXPECT_THAT(signals, HasSubstr("apt-get INT\napt-get ends\n"));
        EXPECT_THAT(signals, Not(HasSubstr("apt-get TERM")));
        expectNoneLeft();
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
    case Step::CompileKilled: return "CompileKilled";
    case Step::CompileNinjaDiesOfQuit: return "CompileNinjaDiesOfQuit";
    case Step::TestRun: return "TestRun";
    case Step::FuzzJob: return "FuzzJob";
    case Step::RunnerStarts: return "RunnerStarts";
    case Step::BetweenInstallSteps: return "BetweenInstallSteps";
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
            // (the runner's own start: what the keys reach of it, and TERM, which reaches only the
            // script)
            if (stop != Stop::Close) {
                all.push_back({&s, stop, Step::RunnerStarts});
            }
            // (what reaches the script alone: its steps hear of it only from the script)
            if ((stop == Stop::Term || stop == Stop::Close) && s.name != "install-deps") {
                all.push_back({&s, stop, Step::BetweenInstallSteps});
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
    case Step::Install: return {"ROW_SLOW=install", "ROW_MISSING=cmake", "ROW_DPKG=session"};
    case Step::Configure: return {"ROW_SLOW=configure"};
    case Step::Compile:
    case Step::CompileKilled: return {"ROW_SLOW=compile"};
    case Step::CompileNinjaDiesOfQuit: return {"ROW_SLOW=compile", "ROW_NINJA=dies-of-quit"};
    case Step::TestRun: return {"ROW_SLOW=test"};
    case Step::FuzzJob: return {"ROW_SLOW=fuzz"};
    case Step::RunnerStarts: return {"ROW_SLOW=runner"};
    case Step::BetweenInstallSteps: return {"ROW_SLOW=between", "ROW_MISSING=cmake"};
    }
    return {};
}

class ScriptStopTableTest : public ScriptStopsTest, public ::testing::WithParamInterface<Row> {};

// The stop ends the script within a bound, with its documented status and line and no word of a
// failure; no package manager, build or test command starts after it (the stand-in build starts a
// job only when another ended: none ends but of the stop), no process of the session is left, and
// nothing the step wrote stays in a temporary folder (its jobs write there and are killed). A
// package manager is told as a terminal's Ctrl-C tells it (INT, and only where the key reaches:
// not its dpkg, in a session of its own) and ends of it, never of a harsher signal.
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
    // (a runner's command held for the stop goes on)
    std::ofstream(dir_ + "/stopped");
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
    EXPECT_THAT(run->said(), Not(HasSubstr("failed")));
    const std::string signals = fileText(dir_ + "/signals");
    if (row.step == Step::Install) {
        EXPECT_THAT(signals, HasSubstr("apt-get INT\napt-get ends\n"));
        EXPECT_THAT(signals, Not(HasSubstr("apt-get TERM")));
        EXPECT_THAT(signals, Not(HasSubstr("dpkg")));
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
        ADD_FAILURE() << "--- said:\n" << run->said() << "\n--- record:\n" << after << "\n--- signals:\n" << signals;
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
        EXPECT_THAT(record(), Not(HasSubstr("\nsudo "))) << run->said();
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

// A step whose output goes to a file of its own (cec-compliance's guest, to its log): the stop's
// line comes to the script's own standard error all the same, and never into that file.
TEST_F(ScriptStopsTest, AStopDuringARedirectedStepSaysItsLineToTheScript)
{
    for (const Stop stop : {Stop::CtrlC, Stop::QuitKey, Stop::Term}) {
        SCOPED_TRACE(stopName(stop));
        prepare("redirected-" + stopName(stop), {"ROW_SLOW=compile"});
        const std::string log = dir_ + "/step.log";
        {
            std::ofstream script(checkout_.top + "/scripts/redirected");
            script << "#!/usr/bin/env bash\n"
                      "cd \"$(dirname \"$0\")/..\"\n"
                      "source scripts/lib/steps\n"
                      "step_stop_line=\"redirected: stopped\"\n"
                      "step_traps\n"
                      "step ninja -C build >\"$1\" 2>&1\n";
        }
        fs::permissions(checkout_.top + "/scripts/redirected", fs::perms::owner_all);
        auto run = start(Script{"redirected", {log}, "redirected: stopped", 143, 129, {}});
        ASSERT_TRUE(stepRuns(*run));
        switch (stop) {
        case Stop::CtrlC: run->send("\x03"); break;
        case Stop::QuitKey: run->send("\x1c"); break;
        default: ASSERT_TRUE(run->signalScript(SIGTERM)); break;
        }
        run->finish(sbtest::kLimitMs);
        EXPECT_NE("not ended", ending(run->waitStatus()));
        EXPECT_THAT(run->said(), HasSubstr("redirected: stopped"));
        EXPECT_THAT(fileText(log), Not(HasSubstr("stopped")));
        expectNoneLeft();
    }
}

// A Ctrl-C can reach the step and not the script's trap: bash takes one that lands on a child it
// has just forked as handled there. Here it reaches every process of the script's group but the
// script: the step's runner hears it, and the script stops with the key's status and line; what
// the step left is ended, never reported as a failed step.
TEST_F(ScriptStopsTest, AStepThatDiesOfAKeyTheScriptMissedStopsItAsTheKey)
{
    const Script& s = script("test");
    prepare("missed-key", {"ROW_SLOW=compile"});
    auto run = start(s);
    ASSERT_TRUE(stepRuns(*run));
    for (const pid_t p : sbtest::allProcesses()) {
        sbtest::ProcStat stat;
        if (p != session_ && sbtest::readProcStat(p, stat) && stat.group == session_) {
            kill(p, SIGINT);
        }
    }
    run->finish(sbtest::kLimitMs);
    EXPECT_THAT(ending(run->waitStatus()), AnyOf(Eq("exit 130"), Eq("signal " + std::to_string(SIGINT))));
    EXPECT_THAT(run->said(), HasSubstr(s.stopLine));
    EXPECT_THAT(run->said(), Not(HasSubstr("failed")));
    EXPECT_THAT(record(), Not(HasSubstr("ctest"))) << "the tests ran after the stop";
    expectNoneLeft();
}

// Each second, every process of the step is told again: one that takes the first TERM (to clean
// up, say) ends of the second, never of the KILL at the bound.
TEST_F(ScriptStopsTest, AProcessThatTakesTheFirstTermIsToldAgain)
{
    prepare("twice", {"ROW_SLOW=compile", "ROW_TWICE=1"});
    auto run = start(script("test"));
    ASSERT_TRUE(stepRuns(*run));
    ASSERT_TRUE(run->signalScript(SIGTERM));
    run->finish(sbtest::kLimitMs);
    EXPECT_EQ("exit 143", ending(run->waitStatus()));
    EXPECT_THAT(fileText(dir_ + "/signals"), HasSubstr("ninja TERM\nninja TERM again\n")) << run->said();
    expectNoneLeft();
}

// A step's bash that runs a command in a loop, as a subshell of the step's command or as a script
// of its own started through env (each named bash, as the script that runs the step is): the stop
// ends it, and it starts nothing after it. (The step's command takes TERM to clean up once what it
// waits for has ended: the loop's parent stays meanwhile, as a nested script does.)
TEST_F(ScriptStopsTest, ABashLoopOfAStepStartsNothingAfterTheStop)
{
    const std::vector<std::pair<std::string, std::string>> loops{
        {"subshell", "( while :; do napper; done )"},
        {"script", "scripts/looper"},
    };
    for (const auto& [how, command] : loops) {
        SCOPED_TRACE(how);
        prepare("loop-" + how, {});
        writeFile(checkout_.standIns + "/napper", "#!/bin/sh\n"
                                                  "echo napper >>\"$ROW_DIR/record\"\n"
                                                  "echo $$ >\"$ROW_DIR/running.new\" && /bin/mv \"$ROW_DIR/running.new\" \"$ROW_DIR/running\"\n"
                                                  "exec sleep 30\n");
        writeFile(checkout_.top + "/scripts/looper", "#!/usr/bin/env bash\nwhile :; do napper; done\n");
        writeFile(checkout_.top + "/scripts/looping", "#!/usr/bin/env bash\n"
                                                      "cd \"$(dirname \"$0\")/..\"\n"
                                                      "source scripts/lib/steps\n"
                                                      "step_stop_line=\"looping: stopped\"\n"
                                                      "step_traps\n"
                                                      "loop() {\n"
                                                      "  trap ': cleans up' TERM\n"
                                                      "  " + command + "\n"
                                                      "}\n"
                                                      "step loop\n");
        auto run = start(Script{"looping", {}, "looping: stopped", 143, 129, {}});
        ASSERT_TRUE(stepRuns(*run));
        const std::string before = record();
        ASSERT_TRUE(run->signalScript(SIGTERM));
        run->finish(sbtest::kLimitMs);
        EXPECT_EQ("exit 143", ending(run->waitStatus())) << run->said();
        EXPECT_THAT(run->said(), HasSubstr("looping: stopped"));
        EXPECT_EQ(before, record()) << "started after the stop";
        expectNoneLeft();
    }
}

// The script of session `session` (not a zombie) whose command line holds `words`, or 0: the one
// whose parent's does not, not one of its subshells (which share it, and may come first once the
// pids have wrapped round). A script started through env is named bash: only its command line names
// it.
pid_t scriptRunning(pid_t session, const std::string& words)
{
    for (const pid_t p : sbtest::allProcesses()) {
        sbtest::ProcStat stat;
        if (sbtest::readProcStat(p, stat) && stat.session == session && stat.state != 'Z' &&
            commandLine(p).find(words) != std::string::npos &&
            commandLine(static_cast<pid_t>(stat.parent)).find(words) == std::string::npos) {
            return p;
        }
    }
    return 0;
}

// A stop that comes while a nested script has forked its package manager's step and the fork has
// not yet run apt-get (held here at its exec): the calling script's runner meets a process below
// install-deps that is no package manager yet. It is told as a package manager is (INT, by the
// nested script's runner, which owns it), never TERM, which would land on apt-get once it runs.
TEST_F(ScriptStopsTest, APackageManagerAboutToStartIsNeverToldTerm)
{
    prepare("about-to-start", {"ROW_SLOW=install", "ROW_MISSING=cmake", "ROW_GATE=1"});
    auto run = start(script("fuzz"));
    // (install-deps waits at its update until the hold is in place: its install comes after)
    ASSERT_TRUE(run->waitUntil([&] { return fs::exists(dir_ + "/gated"); }, sbtest::kLimitMs))
        << "install-deps never ran its update; the run's processes:\n"
        << sbtest::processTree({session_}) << "--- record:\n" << record();
    const pid_t deps = scriptRunning(session_, "scripts/install-deps");
    ASSERT_GT(deps, 0) << sbtest::processTree({session_});

    using Clock = std::chrono::steady_clock;
    std::atomic<pid_t> held{0};
    std::atomic<bool> toldTerm{false};
    std::atomic<bool> released{false};
    std::atomic<Clock::rep> stopAt{0};
    sbtest::SyscallHold hold(
        {deps}, true, false,
        [&](const sbtest::SyscallHold::Stop& s) {
            if (!s.forked || !s.entry || s.nr != SYS_execve || held.load() != 0) {
                return false;
            }
            const auto words = sbtest::SyscallHold::peekWords(s.tid, s.args[1]);
            if (words.empty() || words[0] != "apt-get" || std::find(words.begin(), words.end(), "-y") == words.end()) {
                return false;
            }
            held = s.tid;
            return true;
        },
        // (let go once a TERM waits for it, or once the runners have had a while to tell it)
        [&](pid_t tid, std::chrono::milliseconds) {
            if (stopAt.load() == 0) {
                return false;
            }
            toldTerm = toldTerm.load() || sbtest::SyscallHold::pending(tid, SIGTERM);
            const auto since = Clock::now() - Clock::time_point(Clock::duration(stopAt.load()));
            released = toldTerm.load() || since >= std::chrono::seconds(3);
            return released.load();
        });
    if (!hold.attached()) {
        GTEST_SKIP() << "this machine lets no test hold the run's children (ptrace)";
    }
    std::ofstream(dir_ + "/gate");
    ASSERT_TRUE(run->waitUntil([&] { return held.load() != 0; }, sbtest::kLimitMs)) << run->said() << record();
    stopAt = Clock::now().time_since_epoch().count();
    ASSERT_TRUE(run->signalScript(SIGTERM));
    ASSERT_TRUE(run->waitUntil([&] { return released.load(); }, sbtest::kLimitMs)) << run->said();
    hold.stop();
    run->finish(sbtest::kLimitMs);
    EXPECT_FALSE(toldTerm.load()) << "apt-get's fork was told TERM before it ran";
    EXPECT_EQ("exit 143", ending(run->waitStatus())) << run->said();
    EXPECT_THAT(fileText(dir_ + "/signals"), Not(HasSubstr("apt-get TERM")));
    expectNoneLeft();
}

// A nested install-deps started with a cleared environment (env -i, but for the stand-ins' own
// settings): nothing of the calling script reaches it but its ancestry, and its package manager is
// still told as a terminal's Ctrl-C tells it (INT), never TERM.
TEST_F(ScriptStopsTest, ANestedInstallDepsWithAClearedEnvironmentIsStillItsPackageManagersOwner)
{
    prepare("no-environment", {});
    writeFile(checkout_.top + "/scripts/bare", "#!/usr/bin/env bash\n"
                                               "cd \"$(dirname \"$0\")/..\"\n"
                                               "source scripts/lib/steps\n"
                                               "step_stop_line=\"bare: stopped\"\n"
                                               "step_traps\n"
                                               "install() {\n"
                                               "  env -i PATH=\"$PATH\" ROW_DIR=\"$ROW_DIR\" ROW_SLOW=install ROW_MISSING=cmake \\\n"
                                               "    ROW_DPKG=session scripts/install-deps\n"
                                               "}\n"
                                               "step install\n");
    expectNestedAptToldAsCtrlC(start(Script{"bare", {}, "bare: stopped", 143, 129, {}}));
}

// The quit key while a script's nested install-deps runs a step of its own (the package lists'
// update, which then ends by itself), the calling script held still meanwhile (at load its
// runner's nap may outlast the nested script's next moves): the nested script hears the key
// itself and starts no further step (not the plan's `apt-get -s install`); the caller, let go,
// ends with the key's status and line. Callers: one that runs it as its step's command, and
// scripts/run, through a function.
TEST_F(ScriptStopsTest, TheQuitKeyReachesANestedInstallDepsAtOnce)
{
    for (const std::string name : {"fuzz", "run"}) {
        SCOPED_TRACE(name);
        const Script& s = script(name);
        prepare("nested-quit-" + name, {"ROW_SLOW=update", "ROW_MISSING=cmake"});
        auto run = start(s);
        ASSERT_TRUE(stepRuns(*run));
        ASSERT_GT(scriptRunning(session_, "scripts/install-deps"), 0) << sbtest::processTree({session_});
        const std::string before = record();
        ASSERT_EQ(0, kill(session_, SIGSTOP));
        run->send("\x1c");
        std::ofstream(dir_ + "/stopped");
        // (it ends, having heard the key, or having gone on to its end)
        const bool nestedEnded =
            sbtest::eventually([&] { return scriptRunning(session_, "scripts/install-deps") == 0; });
        kill(session_, SIGCONT);
        EXPECT_TRUE(nestedEnded) << sbtest::processTree({session_});
        run->finish(sbtest::kLimitMs);
        EXPECT_EQ("exit 131", ending(run->waitStatus())) << run->said();
        EXPECT_THAT(run->said(), HasSubstr(s.stopLine));
        const std::string after = record();
        EXPECT_EQ("", after.substr(std::min(before.size(), after.size()))) << "started after the key";
        expectNoneLeft();
    }
}

// A TMPDIR where the runner cannot make a step's folder (a file, a folder that is not there): the
// step fails, the script with it, and it says so and why.
TEST_F(ScriptStopsTest, AStepWhoseFolderCannotBeMadeSaysWhy)
{
    for (const std::string how : {"file", "missing"}) {
        SCOPED_TRACE(how);
        prepare("no-folder-" + how, {});
        fs::remove_all(dir_ + "/tmp");
        if (how == "file") {
            std::ofstream(dir_ + "/tmp") << "not a folder\n";
        }
        auto run = start(script("test"));
        run->finish(sbtest::kLimitMs);
        EXPECT_EQ("exit 1", ending(run->waitStatus())) << run->said();
        EXPECT_THAT(run->said(), HasSubstr("test: cannot make the step's folder under " + dir_ + "/tmp"));
        EXPECT_THAT(run->said(), HasSubstr(how == "file" ? "Not a directory" : "No such file or directory"));
        EXPECT_EQ("", record()) << "a step ran";
    }
}

// Core files on while it lives (the runs inherit the limit), as a person may have them.
struct CoreFilesOn {
    CoreFilesOn()
    {
        getrlimit(RLIMIT_CORE, &old);
        rlimit on{RLIM_INFINITY, RLIM_INFINITY};
        if (setrlimit(RLIMIT_CORE, &on) != 0) {
            on.rlim_cur = old.rlim_max;
            setrlimit(RLIMIT_CORE, &on);
        }
    }
    ~CoreFilesOn() { setrlimit(RLIMIT_CORE, &old); }
    CoreFilesOn(const CoreFilesOn&) = delete;
    CoreFilesOn& operator=(const CoreFilesOn&) = delete;
    // Whether a process's core file lands in its working folder (not a pipe, nor a folder of its own).
    static bool writtenToTheWorkingFolder()
    {
        const std::string pattern = sbtest::fileText("/proc/sys/kernel/core_pattern");
        return !pattern.empty() && pattern[0] != '|' && pattern.find('/') == std::string::npos;
    }
    rlimit old{};
};

// The quit key, pressed until the script has ended, where core files are written to the working
// folder: it leaves none there (what it ends of the script's own processes has no core limit).
TEST_F(ScriptStopsTest, TheQuitKeyLeavesNoCoreFile)
{
    if (!CoreFilesOn::writtenToTheWorkingFolder()) {
        GTEST_SKIP() << "core files are not written to the working folder here";
    }
    const CoreFilesOn coreFiles;
    prepare("core", {"ROW_SLOW=compile"});
    auto run = start(script("test"));
    const bool runs = stepRuns(*run);
    while (runs && !run->ended()) {
        run->offer("\x1c");
        usleep(20000);
    }
    run->finish(sbtest::kLimitMs);
    ASSERT_TRUE(runs);
    EXPECT_EQ("exit 131", ending(run->waitStatus())) << run->said();
    for (const auto& entry : fs::directory_iterator(checkout_.top)) {
        EXPECT_NE(0u, entry.path().filename().string().rfind("core", 0)) << "left: " << entry.path();
    }
    expectNoneLeft();
}

// The package manager's own processes, however the runner meets them. Each case: install-deps
// stopped in its install, its package manager told INT (Ctrl-C at the terminal, or a TERM to the
// script alone, which the runner turns into that) and the script's end with its status.
struct PackageCase {
    const char* name;
    std::vector<std::string> settings;
    Stop stop;
    // The script stopped: install-deps, or one that runs it as a step of its own.
    const char* script = "install-deps";
};

void PrintTo(const PackageCase& c, std::ostream* os)
{
    *os << c.name;
}

class PackageManagerTest : public ScriptStopsTest, public ::testing::WithParamInterface<PackageCase> {};

// - a dpkg with a cleared environment (sudo's env_reset) in apt's group, which apt waits for: found
//   below apt, told, and ended;
// - apt stopped by job control (as sudo's password prompt in a script started with `&`): let go
//   on with its INT, so it ends (else it is told for ever);
// - a service a maintainer script started in a session of its own, or in a process group of its
//   own in apt's session (beyond a terminal's Ctrl-C), which never ends: once apt and dpkg have
//   ended it is theirs, neither waited for nor told;
// - a daemon a maintainer script started in apt's own process group, which takes Ctrl-C and goes
//   on: told with apt, then left once apt has ended, whether it was below dpkg at the stop or
//   already left to the runner.
TEST_P(PackageManagerTest, IsToldAsAtATerminalAndEnds)
{
    const PackageCase& c = GetParam();
    std::vector<std::string> settings{"ROW_SLOW=install", "ROW_MISSING=cmake"};
    settings.insert(settings.end(), c.settings.begin(), c.settings.end());
    prepare("pm", settings);
    auto run = start(script(c.script));
    ASSERT_TRUE(stepRuns(*run));
    if (c.stop == Stop::CtrlC) {
        run->send("\x03");
    } else {
        ASSERT_TRUE(run->signalScript(SIGTERM));
    }
    run->finish(sbtest::kLimitMs);
    const std::string ended = ending(run->waitStatus());
    if (c.stop == Stop::CtrlC) {
        EXPECT_THAT(ended, AnyOf(Eq("exit 130"), Eq("signal " + std::to_string(SIGINT))));
    } else {
        EXPECT_EQ("exit 143", ended);
    }
    const std::string signals = fileText(dir_ + "/signals");
    EXPECT_THAT(signals, HasSubstr("apt-get ends\n"));
    EXPECT_THAT(signals, Not(HasSubstr("apt-get TERM")));
    EXPECT_THAT(signals, Not(HasSubstr("service"))) << "the service was told";
    // (a daemon in apt's group hears the Ctrl-C with apt, and nothing harsher, nor anything once apt
    // has ended)
    EXPECT_THAT(signals, Not(HasSubstr("daemon TERM")));
    EXPECT_THAT(signals, Not(HasSubstr("daemon HUP")));
    const size_t aptEnds = signals.find("apt-get ends\n");
    if (aptEnds != std::string::npos) {
        EXPECT_THAT(signals.substr(aptEnds), Not(HasSubstr("daemon"))) << "told once apt had ended";
    }
    const std::string service = fileText(dir_ + "/service");
    if (!service.empty()) {
        const auto pid = static_cast<pid_t>(std::atoi(service.c_str()));
        EXPECT_EQ(0, kill(pid, 0)) << "the service was ended";
        kill(pid, SIGKILL);
    }
    expectNoneLeft();
    if (HasFailure()) {
        ADD_FAILURE() << "--- said:\n" << run->said() << "\n--- signals:\n" << signals;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PackageManagerTest,
                         ::testing::Values(PackageCase{"DpkgWithAClearedEnvironment", {"ROW_DPKG=cleared"}, Stop::Term},
                                           PackageCase{"AptStoppedByJobControl", {"ROW_APT=stops"}, Stop::Term},
                                           PackageCase{"AptStoppedByJobControlCtrlC", {"ROW_APT=stops"}, Stop::CtrlC},
                                           PackageCase{"ServiceInASessionOfItsOwn", {"ROW_DPKG=service"}, Stop::Term},
                                           PackageCase{"ServiceInASessionOfItsOwnCtrlC", {"ROW_DPKG=service"}, Stop::CtrlC},
                                           PackageCase{"ServiceInAGroupOfItsOwn", {"ROW_DPKG=grouped"}, Stop::Term},
                                           PackageCase{"ServiceInAGroupOfItsOwnCtrlC", {"ROW_DPKG=grouped"}, Stop::CtrlC},
                                           PackageCase{"DeafDaemonInAptsGroup", {"ROW_DPKG=deaf"}, Stop::CtrlC},
                                           PackageCase{"DeafDaemonInAptsGroupTerm", {"ROW_DPKG=deaf"}, Stop::Term},
                                           PackageCase{"DeafDaemonInAptsGroupOrphaned", {"ROW_DPKG=deaf-orphaned"}, Stop::CtrlC},
                                           PackageCase{"DeafDaemonInAptsGroupOrphanedTerm", {"ROW_DPKG=deaf-orphaned"}, Stop::Term},
                                           // (a nested script's runner, and what is above it, are
                                           // never killed while its package manager ends)
                                           PackageCase{"NestedAptEndingLongAfterItsCtrlC", {"ROW_APT=slow", "ROW_DPKG=session"},
                                                       Stop::Term, "test"}),
                         [](const ::testing::TestParamInfo<PackageCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// A step that fails: the script ends with its documented failure status, and no later step runs
// (the failing command is the last one called).

struct Failure {
    const Script* script;
    Step step;
    int status;
};

void PrintTo(const Failure& f, std::ostream* os)
{
    *os << f.script->name << ", " << stepName(f.step);
}

std::vector<Failure> failures()
{
    using S = Step;
    // (test ends with the failing step's own status; the others with their own)
    const std::vector<std::pair<std::string, std::vector<std::pair<Step, int>>>> table{
        {"test", {{S::Install, 100}, {S::Configure, 3}, {S::Compile, 3}, {S::CompileKilled, 128 + SIGKILL}, {S::TestRun, 8}}},
        {"run", {{S::Install, 1}, {S::Configure, 1}, {S::Compile, 1}}},
        {"fuzz", {{S::Install, 2}, {S::Configure, 2}, {S::Compile, 2}}},
        {"torture", {{S::Install, 1}, {S::Configure, 1}, {S::Compile, 1}}},
        {"cec-compliance", {{S::Install, 1}, {S::Configure, 1}, {S::Compile, 1}}},
        {"install-deps", {{S::Install, 100}}},
    };
    std::vector<Failure> all;
    for (const auto& [name, steps] : table) {
        for (const auto& [step, status] : steps) {
            all.push_back({&script(name), step, status});
        }
    }
    return all;
}

// The stand-in's setting that fails the step, and the last call it makes, as the record has it.
std::pair<std::string, std::string> failingStep(Step step)
{
    switch (step) {
    // (apt waits for dpkg's lock for the time install-deps has left of its wait)
    case Step::Install: return {"install", "apt-get -o DPkg::Lock::Timeout="};
    case Step::Configure: return {"configure", "cmake -S . "};
    case Step::Compile: return {"compile", "ninja "};
    case Step::CompileKilled: return {"compile-killed", "ninja "};
    case Step::TestRun: return {"test", "ctest "};
    default: return {};
    }
}

class FailingStepTest : public ScriptStopsTest, public ::testing::WithParamInterface<Failure> {};

TEST_P(FailingStepTest, EndsTheScriptWithItsStatusAndNothingRunsAfter)
{
    const Failure& f = GetParam();
    const auto [setting, lastCall] = failingStep(f.step);
    std::vector<std::string> settings{"ROW_FAIL=" + setting};
    if (f.step == Step::Install) {
        settings.push_back("ROW_MISSING=cmake");
    }
    prepare("fails", settings);
    auto run = start(*f.script);
    run->finish(sbtest::kLimitMs);
    EXPECT_EQ("exit " + std::to_string(f.status), ending(run->waitStatus())) << run->said();
    std::istringstream calls(record());
    std::string last;
    for (std::string line; std::getline(calls, line);) {
        last = line;
    }
    EXPECT_EQ(0u, last.find(lastCall)) << "--- record:\n" << record() << "\n--- said:\n" << run->said();
    if (f.step == Step::Install) {
        EXPECT_THAT(last, HasSubstr(" install ")) << record();
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, FailingStepTest, ::testing::ValuesIn(failures()),
                         [](const ::testing::TestParamInfo<Failure>& info) {
                             std::string name = info.param.script->name + "_" + stepName(info.param.step);
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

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

// ---------------------------------------------------------------------------------------------
// A service apt's maintainer script started as root, which rewrote its title over its environment,
// in a session of its own and orphaned (left to the runner, its subreaper); apt itself ends of the
// Ctrl-C at once. Once apt has ended the service is left to run: never told, never waited for, and
// the script ends.

const char* const kAptWithService = R"STANDIN(#!/bin/bash
( setsid env -i /bin/bash -c '
    for s in INT TERM HUP; do trap "echo service \$s >>$1/signals" $s; done
    echo $$ >"$1/service"
    while :; do sleep 0.2; done' - "$ROW_DIR" </dev/null >/dev/null 2>&1 &
  sleep 3 )
echo $$ >"$ROW_DIR/running.new" && mv "$ROW_DIR/running.new" "$ROW_DIR/running"
exec sleep infinity
)STANDIN";

TEST_F(ScriptStopsTest, AServiceWhoseTitleHidesItsMarkIsLeftOnceAptHasEnded)
{
    for (const std::string name : {"install-deps", "test"}) {
        SCOPED_TRACE(name);
        prepare("service-" + name, {"ROW_SLOW=install", "ROW_MISSING=cmake"});
        std::ofstream(checkout_.standIns + "/apt-install") << kAptWithService;
        auto run = start(script(name));
        ASSERT_TRUE(stepRuns(*run));
        run->send("\x03");
        run->finish(sbtest::kLimitMs);
        EXPECT_THAT(ending(run->waitStatus()), AnyOf(Eq("exit 130"), Eq("signal " + std::to_string(SIGINT))));
        const auto service = static_cast<pid_t>(std::atoi(fileText(dir_ + "/service").c_str()));
        ASSERT_GT(service, 0) << "the service never started";
        EXPECT_THAT(fileText(dir_ + "/signals"), Not(HasSubstr("service"))) << "the service was told";
        EXPECT_EQ(0, kill(service, 0)) << "the service was ended";
        kill(service, SIGKILL);
        expectNoneLeft();
        if (HasFailure()) {
            ADD_FAILURE() << "--- said:\n" << run->said() << "\n--- signals:\n" << fileText(dir_ + "/signals");
            return;
        }
    }
}


// ---------------------------------------------------------------------------------------------
// What the step's runner owns: found by ancestry alone, however the processes look.

// A script of the test's own that runs `body` as its one step (a function), from the checkout.
Script stepScript(const std::string& dir, const std::string& name, const std::string& body)
{
    std::ofstream(dir + "/scripts/" + name) << "#!/usr/bin/env bash\n"
                                                "cd \"$(dirname \"$0\")/..\"\n"
                                                "source scripts/lib/steps\n"
                                                "step_stop_line=\"" + name + ": stopped\"\n"
                                                "step_traps\n"
                                                "work() {\n" + body + "\n}\n"
                                                "step work\n"
                                                "echo after >>\"$ROW_DIR/record\"\n";
    fs::permissions(dir + "/scripts/" + name, fs::perms::owner_all);
    return Script{name, {}, name + ": stopped", 143, 129, {}};
}

// A hundred Ctrl-C, hammered while a build deaf to TERM runs beside
// 3000 idle processes: the script ends with the key's status once the KILL has ended the build,
// and leaves nothing.
TEST_F(ScriptStopsTest, AFloodOfCtrlCBesideManyProcessesEndsABuildDeafToTerm)
{
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    const pid_t idle = sbtest::spawnChild({"/usr/bin/perl", "-e",
                                           "setpgrp(0, 0); for (1 .. 3000) { if (!fork()) { sleep 1000 while 1; } } "
                                           "print \"ready\\n\"; close STDOUT; sleep 1000 while 1"},
                                          ready[1]);
    close(ready[1]);
    ASSERT_GT(idle, 0);
    char word[8] = {};
    const ssize_t got = read(ready[0], word, sizeof(word) - 1);
    close(ready[0]);
    const auto endIdle = [idle] {
        kill(-idle, SIGKILL);
        waitpid(idle, nullptr, 0);
    };
    if (got <= 0) {
        endIdle();
        FAIL() << "the idle processes never started";
    }
    const Script& s = script("test");
    prepare("flood", {"ROW_SLOW=compile", "ROW_DEAF=1"});
    auto run = start(s);
    const bool runs = stepRuns(*run);
    const std::string before = record();
    // (a key every 50 ms, on through the bound the build takes to be killed)
    for (int i = 0; runs && i < 100 && !run->ended(); ++i) {
        run->offer("\x03");
        usleep(50000);
    }
    run->finish(sbtest::kLimitMs);
    endIdle();
    ASSERT_TRUE(runs);
    EXPECT_THAT(ending(run->waitStatus()), AnyOf(Eq("exit 130"), Eq("signal " + std::to_string(SIGINT))));
    EXPECT_THAT(run->said(), HasSubstr(s.stopLine));
    EXPECT_EQ(before, record()) << "started after the stop";
    expectNoneLeft();
}

// A step's bash loop that ignores Ctrl-C, caught whenever the stop comes (most of its time it has
// just forked its next command): once the runner has told the step, it starts nothing more. The
// witness, one level below the loop, notes when it is told: the loop is told before it.
TEST_F(ScriptStopsTest, ALoopToldTermStartsNothingOnceTold)
{
    prepare("loop-told", {});
    const Script s = stepScript(checkout_.top, "looping",
                                "  ( trap '' INT\n"
                                "    while :; do read -r up _ </proc/uptime; echo \"$up\" >>\"$ROW_DIR/starts\"; /bin/true; done ) &\n"
                                "  ( /usr/bin/perl -e 'open(my $r, \">\", \"$ENV{ROW_DIR}/running.new\") or die; print $r \"$$\\n\"; close $r;\n"
                                "      rename(\"$ENV{ROW_DIR}/running.new\", \"$ENV{ROW_DIR}/running\");\n"
                                "      $SIG{TERM} = sub { open(my $u, \"<\", \"/proc/uptime\"); my ($up) = split \" \", <$u>;\n"
                                "        open(my $f, \">\", \"$ENV{ROW_DIR}/told\"); print $f \"$up\\n\"; close $f; exit 0; };\n"
                                "      sleep 1 while 1' ) &\n"
                                "  wait");
    auto run = start(s);
    ASSERT_TRUE(stepRuns(*run));
    ASSERT_TRUE(run->signalScript(SIGTERM));
    run->finish(sbtest::kLimitMs);
    EXPECT_EQ("exit 143", ending(run->waitStatus())) << run->said();
    const std::string told = fileText(dir_ + "/told");
    ASSERT_FALSE(told.empty()) << "the witness was never told";
    const double toldAt = std::stod(told);
    std::istringstream starts(fileText(dir_ + "/starts"));
    int after = 0;
    for (std::string line; std::getline(starts, line);) {
        after += std::stod(line) > toldAt ? 1 : 0;
    }
    EXPECT_EQ(0, after) << "commands the loop started once its step was told";
    expectNoneLeft();
}

// The quit key, pressed until the script has ended, where core files are written to the working
// folder, on what no trap of a script covers: a nested install-deps that has not started its
// script yet (held there by a stand-in bash), and a command install-deps runs itself (its
// `mktemp`, held in a command substitution, the key at its default as a program may set it).
// Neither leaves a core file.
TEST_F(ScriptStopsTest, TheQuitKeyLeavesNoCoreFileFromAScriptsOwnMoments)
{
    if (!CoreFilesOn::writtenToTheWorkingFolder()) {
        GTEST_SKIP() << "core files are not written to the working folder here";
    }
    const CoreFilesOn coreFiles;
    const char* const kHeld = "#!/bin/bash\n"
                              "if [[ ! -e $ROW_DIR/running && ( $1 == */install-deps || $0 == */mktemp ) ]]; then\n"
                              "  echo $$ >\"$ROW_DIR/running.new\" && /bin/mv \"$ROW_DIR/running.new\" \"$ROW_DIR/running\"\n"
                              "  exec /usr/bin/perl -e '$SIG{QUIT} = \"DEFAULT\"; sleep 1 while 1'\n"
                              "fi\n"
                              "exec \"/usr/bin/${0##*/}\" \"$@\"\n";
    const std::vector<std::pair<std::string, std::string>> cases{{"test", "bash"}, {"install-deps", "mktemp"}};
    for (const auto& [name, held] : cases) {
        SCOPED_TRACE(name + ", " + held + " held");
        prepare("core-" + held, {"ROW_MISSING=cmake"});
        writeFile(checkout_.standIns + "/" + held, kHeld);
        auto run = start(script(name));
        const bool runs = stepRuns(*run);
        while (runs && !run->ended()) {
            run->offer("\x1c");
            usleep(20000);
        }
        run->finish(sbtest::kLimitMs);
        EXPECT_TRUE(runs);
        EXPECT_EQ("exit 131", ending(run->waitStatus())) << run->said();
        for (const auto& entry : fs::directory_iterator(checkout_.top)) {
            EXPECT_NE(0u, entry.path().filename().string().rfind("core", 0)) << "left: " << entry.path();
        }
        expectNoneLeft();
    }
}

// Two stops close together, the second a lower-numbered signal: the script ends with the first
// one's status. The second comes once the script has passed the first on to the step's runner (the
// "stop" its trap writes down the step's stop pipe, read here): before that, both may wait for the
// script at once, and bash runs the lower-numbered trap first. The step is deaf to TERM, so its pipe
// is there to read until the KILL. Each pair three times.
TEST_F(ScriptStopsTest, TwoStopsCloseTogetherEndWithTheFirst)
{
    const Script& s = script("test");
    for (const Stop first : {Stop::Term, Stop::QuitKey}) {
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(stopName(first) + " then Ctrl-C, " + std::to_string(i));
            prepare("two-stops-" + stopName(first) + std::to_string(i), {"ROW_SLOW=compile", "ROW_DEAF=1"});
            auto run = start(s);
            ASSERT_TRUE(stepRuns(*run));
            if (first == Stop::Term) {
                ASSERT_TRUE(run->signalScript(SIGTERM));
            } else {
                run->send("\x1c");
            }
            // (the runner read its stop pipe as it started; what comes later stays there)
            const auto passedOn = [&] {
                for (const auto& entry : fs::directory_iterator(dir_ + "/tmp")) {
                    const int pipe = open((entry.path().string() + "/stop").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                    if (pipe < 0) {
                        continue;
                    }
                    char words[16] = {};
                    const ssize_t n = read(pipe, words, sizeof(words) - 1);
                    close(pipe);
                    if (n > 0 && std::string(words, static_cast<size_t>(n)).find("stop") != std::string::npos) {
                        return true;
                    }
                }
                return false;
            };
            ASSERT_TRUE(run->waitUntil(passedOn, sbtest::kLimitMs)) << run->said();
            run->offer("\x03");
            run->finish(sbtest::kLimitMs);
            EXPECT_EQ(first == Stop::Term ? "exit 143" : "exit 131", ending(run->waitStatus())) << run->said();
            expectNoneLeft();
        }
    }
}

// A step that ends with status 130 of its own accord (no key, no stop) is a failed step: the
// script fails as it does for any other status, and says nothing of a stop.
TEST_F(ScriptStopsTest, AStepsOwnExit130IsAFailureNotACtrlC)
{
    for (const auto& [name, status] : std::vector<std::pair<std::string, std::string>>{{"test", "exit 130"}, {"run", "exit 1"}}) {
        SCOPED_TRACE(name);
        prepare("exit-130-" + name, {"ROW_FAIL=compile", "ROW_FAIL_STATUS=130"});
        auto run = start(script(name));
        run->finish(sbtest::kLimitMs);
        EXPECT_EQ(status, ending(run->waitStatus())) << run->said();
        EXPECT_THAT(run->said(), Not(HasSubstr("stopped")));
        EXPECT_THAT(record(), Not(HasSubstr("ctest"))) << "the tests ran after the failed build";
    }
}

// A daemon that a step starts with a cleared environment and a double fork (left to the
// subreaper at once), taking no signal but KILL's: the stop ends it all the same, by TERM or by a
// hang-up, once the bound has passed.
TEST_F(ScriptStopsTest, ADoubleForkedDaemonWithAClearedEnvironmentIsEnded)
{
    for (const Stop stop : {Stop::Term, Stop::Close}) {
        SCOPED_TRACE(stopName(stop));
        prepare("double-fork-" + stopName(stop), {});
        const Script s = stepScript(checkout_.top, "daemonizing",
                                    "  env -i /usr/bin/perl -e 'exit 0 if fork(); POSIX::setsid(); exit 0 if fork();\n"
                                    "    $SIG{$_} = \"IGNORE\" for qw(INT TERM HUP QUIT);\n"
                                    "    open(my $f, \">\", \"$ARGV[0]/daemon\") or die; print $f \"$$\\n\"; close $f;\n"
                                    "    sleep 1 while 1' -MPOSIX \"$ROW_DIR\"\n"
                                    "  until [[ -e $ROW_DIR/daemon ]]; do sleep 0.05; done\n"
                                    "  echo $$ >\"$ROW_DIR/running.new\" && /bin/mv \"$ROW_DIR/running.new\" \"$ROW_DIR/running\"\n"
                                    "  sleep infinity");
        auto run = start(s);
        ASSERT_TRUE(stepRuns(*run));
        const auto daemon = static_cast<pid_t>(std::atoi(fileText(dir_ + "/daemon").c_str()));
        ASSERT_GT(daemon, 0);
        if (stop == Stop::Term) {
            ASSERT_TRUE(run->signalScript(SIGTERM));
        } else {
            run->closeTerminal();
        }
        run->finish(sbtest::kLimitMs);
        EXPECT_EQ(stop == Stop::Term ? "exit 143" : "exit 129", ending(run->waitStatus())) << run->said();
        const bool gone = sbtest::eventually([&] {
            sbtest::ProcStat stat;
            return !sbtest::readProcStat(daemon, stat) || stat.state == 'Z';
        });
        EXPECT_TRUE(gone) << "left running: " << commandLine(daemon);
        kill(daemon, SIGKILL);
        EXPECT_THAT(record(), Not(HasSubstr("after")));
    }
}

// A step that runs a command through sudo (a stand-in that waits for it, as sudo does) is no
// package manager's: the stop ends sudo and its command, which ignores Ctrl-C, as any process.
TEST_F(ScriptStopsTest, AStepsSudoThatRunsNoPackageManagerIsEndedAsAnyProcess)
{
    prepare("sudo-step", {});
    writeFile(checkout_.standIns + "/sudo", "#!/bin/bash\n\"$@\"\n");
    const Script s = stepScript(checkout_.top, "sudoing",
                                "  sudo /usr/bin/perl -e '$SIG{INT} = \"IGNORE\";\n"
                                "    open(my $r, \">\", \"$ENV{ROW_DIR}/running.new\") or die; print $r \"$$\\n\"; close $r;\n"
                                "    rename(\"$ENV{ROW_DIR}/running.new\", \"$ENV{ROW_DIR}/running\"); sleep 1 while 1'");
    auto run = start(s);
    ASSERT_TRUE(stepRuns(*run));
    ASSERT_TRUE(run->signalScript(SIGTERM));
    run->finish(sbtest::kLimitMs);
    EXPECT_EQ("exit 143", ending(run->waitStatus())) << run->said();
    expectNoneLeft();
}

// ---------------------------------------------------------------------------------------------
// The runner's bounds, whatever the step does and wherever the script runs from.

// A step deaf to TERM that keeps starting processes: two thousand idle ones, and one more every
// 20 ms (each a sleep, deaf to TERM as its parent). Every look finds new ones, and the KILL still
// comes by the bound, so the script ends.
TEST_F(ScriptStopsTest, AStepDeafToTermThatKeepsStartingProcessesIsKilledByTheBound)
{
    prepare("spawning", {});
    const Script s = stepScript(checkout_.top, "spawning",
                                "  /usr/bin/perl -e '$SIG{TERM} = \"IGNORE\";\n"
                                "    sub idle { exec(\"/bin/sleep\", \"1000\") if fork() == 0; }\n"
                                "    idle() for 1 .. 2000;\n"
                                "    open(my $r, \">\", \"$ENV{ROW_DIR}/running.new\") or die; print $r \"$$\\n\"; close $r;\n"
                                "    rename(\"$ENV{ROW_DIR}/running.new\", \"$ENV{ROW_DIR}/running\");\n"
                                "    while (1) { select(undef, undef, undef, 0.02); idle(); }'");
    auto run = start(s);
    // (2,000 forks take minutes on a loaded machine, where a session gets a small share of it)
    ASSERT_TRUE(run->waitUntil([&] { return fs::exists(running()); }, 4 * sbtest::kLimitMs)) << run->said();
    ASSERT_TRUE(run->signalScript(SIGTERM));
    run->finish(sbtest::kLimitMs);
    EXPECT_EQ("exit 143", ending(run->waitStatus())) << run->said();
    EXPECT_THAT(record(), Not(HasSubstr("after")));
    expectNoneLeft();
}

// Names planted in TMPDIR before the script runs: a link at every name a step's stop file could
// have had (to a file of the user's), and one at the name the step's folder is first given, made
// just before the script makes it. No link is followed and the step runs: the file is untouched,
// and nothing but what was planted is left.
TEST_F(ScriptStopsTest, NamesPlantedInTmpdirAreNeverFollowedNorFailAStep)
{
    prepare("planted", {});
    const std::string victim = dir_ + "/victim";
    std::ofstream(victim) << "the user's own\n";
    fs::create_directories(dir_ + "/victim-folder");
    // (the one making the step's folder finds its name taken, once)
    writeFile(checkout_.standIns + "/mkdir", "#!/bin/bash\n"
                                            "if [[ ! -e $ROW_DIR/planted-folder && $1 == -m ]]; then\n"
                                            "  ln -s \"$ROW_DIR/victim-folder\" \"${!#}\" && : >\"$ROW_DIR/planted-folder\"\n"
                                            "fi\n"
                                            "exec /bin/mkdir \"$@\"\n");
    // (the script, once its pid is known: every name of its first step's stop file, planted)
    writeFile(checkout_.top + "/scripts/planting",
              "#!/bin/bash\n"
              "/usr/bin/perl -e 'symlink($ARGV[0], \"$ARGV[1]/step.$ARGV[2].1.$_.stop\") or die for 0 .. 32767' \\\n"
              "  \"$ROW_DIR/victim\" \"$TMPDIR\" $$ || exit 9\n"
              "exec scripts/planted\n");
    stepScript(checkout_.top, "planted", "  echo ran >>\"$ROW_DIR/record\"");
    auto run = start(Script{"planting", {}, "", 143, 129, {}});
    run->finish(sbtest::kLimitMs);
    EXPECT_EQ("exit 0", ending(run->waitStatus())) << run->said();
    EXPECT_EQ("ran\nafter\n", record()) << run->said();
    EXPECT_EQ("the user's own\n", fileText(victim));
    EXPECT_TRUE(fs::exists(dir_ + "/planted-folder")) << "the step's folder was never made";
    EXPECT_TRUE(fs::is_empty(dir_ + "/victim-folder"));
    int left = 0;
    for (const auto& entry : fs::directory_iterator(dir_ + "/tmp")) {
        left += entry.is_symlink() ? 0 : 1;
        if (!entry.is_symlink()) {
            ADD_FAILURE() << "left in TMPDIR: " << entry.path();
        }
    }
    EXPECT_EQ(0, left);
}

// A TMPDIR on a full filesystem (a small tmpfs of the test's), and a stop while the first step's
// runner starts (held before it has set its handlers): the stop still reaches it, and the step
// never runs.
TEST_F(ScriptStopsTest, AStopAtAStepsStartIsHeardOnAFullDisk)
{
    for (const Stop stop : {Stop::CtrlC, Stop::QuitKey, Stop::Term}) {
        SCOPED_TRACE(stopName(stop));
        prepare("full-" + stopName(stop), {"ROW_SLOW=runner"});
        const std::string tmp = dir_ + "/tmp";
        if (mount("full", tmp.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
            GTEST_SKIP() << "this machine lets no test mount a filesystem";
        }
        struct Unmount {
            std::string at;
            ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
        } unmount{tmp};
        {
            std::ofstream fill(tmp + "/fill");
            const std::string block(4096, 'x');
            for (int i = 0; i < 64 && fill.write(block.data(), block.size()); ++i) {
            }
        }
        ASSERT_FALSE(std::ofstream(tmp + "/probe") << std::string(8192, 'y') << std::flush) << "the filesystem is not full";
        fs::remove(tmp + "/probe");
        auto run = start(script("test"));
        ASSERT_TRUE(stepRuns(*run));
        const std::string before = record();
        switch (stop) {
        case Stop::CtrlC: run->send("\x03"); break;
        case Stop::QuitKey: run->send("\x1c"); break;
        default: ASSERT_TRUE(run->signalScript(SIGTERM)); break;
        }
        std::ofstream(dir_ + "/stopped");
        run->finish(sbtest::kLimitMs);
        const std::string ended = ending(run->waitStatus());
        switch (stop) {
        case Stop::CtrlC: EXPECT_THAT(ended, AnyOf(Eq("exit 130"), Eq("signal " + std::to_string(SIGINT)))); break;
        case Stop::QuitKey: EXPECT_EQ("exit 131", ended); break;
        default: EXPECT_EQ("exit 143", ended); break;
        }
        EXPECT_EQ(before, record()) << "the step ran after the stop\n" << run->said();
        expectNoneLeft();
    }
}

// install-deps run from another copy of the scripts (a second checkout, the tree replaced while a
// run goes on) as a step: its runner is known for what it is all the same, and its package
// manager is told as a terminal's Ctrl-C tells it, never TERM.
TEST_F(ScriptStopsTest, ANestedInstallDepsFromAnotherCopyIsItsPackageManagersOwner)
{
    prepare("other-copy", {"ROW_SLOW=install", "ROW_MISSING=cmake", "ROW_DPKG=session"});
    fs::create_directories(dir_ + "/copy/scripts");
    fs::copy(scriptsFolder(), dir_ + "/copy/scripts", fs::copy_options::recursive);
    const Script s = stepScript(checkout_.top, "copying", "  \"$ROW_DIR/copy/scripts/install-deps\"");
    expectNestedAptToldAsCtrlC(start(s));
}

// A process whose command line is a runner's (perl, this tree's runner, a folder), deaf to TERM,
// that is no runner (a module perl loads first holds it): it is ended by the KILL at the bound
// like any other, and the script ends.
TEST_F(ScriptStopsTest, AProcessThatOnlyLooksLikeARunnerIsKilledAtTheBound)
{
    prepare("look-alike", {});
    fs::create_directories(dir_ + "/perl-lib");
    std::ofstream(dir_ + "/perl-lib/LooksLikeARunner.pm")
        << "package LooksLikeARunner;\n"
           "$SIG{$_} = 'IGNORE' for qw(INT TERM HUP QUIT);\n"
           "open(my $r, '>', \"$ENV{ROW_DIR}/running.new\") or die; print $r \"$$\\n\"; close $r;\n"
           "rename(\"$ENV{ROW_DIR}/running.new\", \"$ENV{ROW_DIR}/running\");\n"
           "sleep 1 while 1;\n"
           "1;\n";
    fs::create_directories(dir_ + "/look-alike-folder");
    const Script s = stepScript(checkout_.top, "looking",
                                "  PERL5LIB=\"$ROW_DIR/perl-lib\" PERL5OPT=-MLooksLikeARunner /usr/bin/perl \"$PWD/scripts/lib/run-step\" \\\n"
                                "    --folder \"$ROW_DIR/look-alike-folder\" --stop 0 --end 1 --gate 2 --child 1");
    auto run = start(s);
    ASSERT_TRUE(stepRuns(*run));
    ASSERT_TRUE(run->signalScript(SIGTERM));
    run->finish(sbtest::kLimitMs);
    EXPECT_EQ("exit 143", ending(run->waitStatus())) << run->said();
    expectNoneLeft();
}

// A nested install-deps that hears no stop (it started with every signal ignored) and whose runner
// starts only once the runner around it has begun its stop: that runner starts nothing, and the
// nested script ends with the stop; no package manager runs after it.
TEST_F(ScriptStopsTest, ANestedRunnerStartingDuringAStopStartsNothing)
{
    prepare("nested-late", {"ROW_SLOW=nested-runner", "ROW_MISSING=cmake"});
    const Script s = stepScript(checkout_.top, "deafening",
                                "  trap '' INT QUIT TERM HUP\n"
                                "  scripts/install-deps");
    auto run = start(s);
    ASSERT_TRUE(stepRuns(*run));
    const std::string before = record();
    ASSERT_TRUE(run->signalScript(SIGTERM));
    run->finish(sbtest::kLimitMs);
    EXPECT_EQ("exit 143", ending(run->waitStatus())) << run->said();
    const std::string after = record();
    EXPECT_EQ("", after.substr(std::min(before.size(), after.size()))) << "started after the stop";
    expectNoneLeft();
}

// The runner killed (the OOM killer, kill -9) while its step runs: the script says so and ends as
// failed, starting nothing more.
TEST_F(ScriptStopsTest, ADeadRunnerIsSaidAndFailsTheScript)
{
    prepare("dead-runner", {"ROW_SLOW=compile"});
    auto run = start(script("test"));
    ASSERT_TRUE(stepRuns(*run));
    pid_t runner = 0;
    for (const pid_t p : processesOf(session_, mark())) {
        const std::string line = commandLine(p);
        if (line.find("/lib/run-step") != std::string::npos && line.find("--name test") != std::string::npos) {
            runner = p;
        }
    }
    ASSERT_GT(runner, 0) << sbtest::processTree({session_});
    kill(runner, SIGKILL);
    run->finish(sbtest::kLimitMs);
    EXPECT_EQ("exit 1", ending(run->waitStatus())) << run->said();
    EXPECT_THAT(run->said(), HasSubstr("test: the step's runner died"));
    EXPECT_THAT(record(), Not(HasSubstr("ctest")));
}

// A perl without a module of perl-base's (here one that cannot be loaded): the runner says which,
// plainly, and the step fails without running.
TEST_F(ScriptStopsTest, APerlLackingAModuleIsSaidPlainly)
{
    prepare("no-module", {});
    fs::create_directories(dir_ + "/perl-lib/File");
    std::ofstream(dir_ + "/perl-lib/File/Path.pm") << "die \"Can't locate File/Path.pm in \\@INC\\n\";\n";
    way_.env.push_back("PERL5LIB=" + dir_ + "/perl-lib");
    auto run = start(script("test"));
    run->finish(sbtest::kLimitMs);
    EXPECT_EQ("exit 1", ending(run->waitStatus())) << run->said();
    EXPECT_THAT(run->said(), HasSubstr("run-step: perl lacks its module File::Path"));
    EXPECT_THAT(run->said(), Not(HasSubstr("Can't locate")));
    EXPECT_EQ("", record()) << "a step ran";
}

// Where the system's headers are not installed (perl-base alone), the runner takes the prctl call's
// number from its table by architecture. A module perl loads first hides the headers, names the
// architecture as Debian's perl there does, and records the number the runner calls with (the call
// is not made).
TEST_F(ScriptStopsTest, WithoutTheSystemsHeadersThePrctlCallIsTheArchitecturesOwn)
{
    struct Arch {
        const char* archname;
        const char* number;
    };
    for (const Arch& a : {Arch{"powerpc64le-linux-gnu-thread-multi", "171"}, Arch{"mips64el-linux-gnuabi64-thread-multi", "5153"},
                          Arch{"mipsel-linux-gnu-thread-multi-64int", "4192"}, Arch{"arm-linux-gnueabihf-thread-multi-64int", "172"}}) {
        SCOPED_TRACE(a.archname);
        prepare(std::string("arch-") + a.archname, {std::string("ROW_ARCHNAME=") + a.archname});
        fs::create_directories(dir_ + "/perl-lib");
        std::ofstream(dir_ + "/perl-lib/OtherArch.pm")
            << "package OtherArch;\n"
               "use Config;\n"
               "BEGIN {\n"
               "    unshift @INC, sub { die \"no headers\\n\" if $_[1] eq 'syscall.ph'; return; };\n"
               "    my $fetch = \\&Config::FETCH;\n"
               "    no warnings 'redefine';\n"
               "    *Config::FETCH = sub { $_[1] eq 'archname' ? $ENV{ROW_ARCHNAME} : $fetch->(@_) };\n"
               "    *CORE::GLOBAL::syscall = sub {\n"
               "        my $f;\n"
               "        open($f, '>>', \"$ENV{ROW_DIR}/prctl\") and print $f \"$_[0]\\n\";\n"
               "        return 0;\n"
               "    };\n"
               "}\n"
               "1;\n";
        way_.env.push_back("PERL5LIB=" + dir_ + "/perl-lib");
        way_.env.push_back("PERL5OPT=-MOtherArch");
        auto run = start(script("install-deps"));
        run->finish(sbtest::kLimitMs);
        EXPECT_EQ("exit 0", ending(run->waitStatus())) << run->said();
        const std::string calls = fileText(dir_ + "/prctl");
        EXPECT_THAT(calls, testing::MatchesRegex("(" + std::string(a.number) + "\n)+"));
    }
}

// A kernel without the lists of a process's children: a module perl loads first hides them from
// the runner. The step's processes are found by their parents, told, and ended.
TEST_F(ScriptStopsTest, WithoutTheKernelsListsOfChildrenTheStepIsEnded)
{
    prepare("no-children-lists", {"ROW_SLOW=compile"});
    fs::create_directories(dir_ + "/perl-lib");
    std::ofstream(dir_ + "/perl-lib/HideChildren.pm")
        << "package HideChildren;\n"
           "BEGIN {\n"
           "    *CORE::GLOBAL::open = sub (*;$@) {\n"
           "        if (@_ >= 3 && defined $_[2] && $_[2] =~ m{^/proc/\\d+/task/\\d+/children$}) { $! = 2; return 0; }\n"
           "        return @_ == 2 ? CORE::open($_[0], $_[1]) : CORE::open($_[0], $_[1], $_[2]);\n"
           "    };\n"
           "}\n"
           "1;\n";
    way_.env.push_back("PERL5LIB=" + dir_ + "/perl-lib");
    way_.env.push_back("PERL5OPT=-MHideChildren");
    auto run = start(script("test"));
    ASSERT_TRUE(stepRuns(*run));
    ASSERT_TRUE(run->signalScript(SIGTERM));
    run->finish(sbtest::kLimitMs);
    EXPECT_EQ("exit 143", ending(run->waitStatus())) << run->said();
    EXPECT_THAT(record(), Not(HasSubstr("ctest")));
    expectNoneLeft();
}

// A stop while the script makes a step's folder (its pipe's maker held until the stop was sent):
// nothing is left in TMPDIR, and the step never runs.
TEST_F(ScriptStopsTest, AStopWhileAStepsFolderIsMadeLeavesNothing)
{
    for (const Stop stop : {Stop::CtrlC, Stop::QuitKey, Stop::Term}) {
        SCOPED_TRACE(stopName(stop));
        prepare("folder-" + stopName(stop), {});
        // (ended by a key, as the foreground job is; else made once the stop was sent)
        writeFile(checkout_.standIns + "/mkfifo", "#!/bin/bash\n"
                                                 "echo $$ >\"$ROW_DIR/running.new\" && /bin/mv \"$ROW_DIR/running.new\" \"$ROW_DIR/running\"\n"
                                                 "/usr/bin/perl -e '$SIG{$_} = \"DEFAULT\" for qw(INT QUIT); select(undef, undef, undef, 0.05) until -e $ARGV[0]' \"$ROW_DIR/stopped\" || exit\n"
                                                 "exec /usr/bin/mkfifo \"$@\"\n");
        const Script s = stepScript(checkout_.top, "folding", "  echo ran >>\"$ROW_DIR/record\"");
        auto run = start(s);
        ASSERT_TRUE(stepRuns(*run));
        switch (stop) {
        case Stop::CtrlC: run->send("\x03"); break;
        case Stop::QuitKey: run->send("\x1c"); break;
        default: ASSERT_TRUE(run->signalScript(SIGTERM)); break;
        }
        std::ofstream(dir_ + "/stopped");
        run->finish(sbtest::kLimitMs);
        const std::string ended = ending(run->waitStatus());
        switch (stop) {
        case Stop::CtrlC: EXPECT_THAT(ended, AnyOf(Eq("exit 130"), Eq("signal " + std::to_string(SIGINT)))); break;
        case Stop::QuitKey: EXPECT_EQ("exit 131", ended); break;
        default: EXPECT_EQ("exit 143", ended); break;
        }
        EXPECT_EQ("", record()) << run->said();
        for (const auto& entry : fs::directory_iterator(dir_ + "/tmp")) {
            ADD_FAILURE() << "left in TMPDIR: " << entry.path();
        }
    }
}

// The user's limit of core files, which the scripts' own processes run without, is the step's
// command's again.
TEST_F(ScriptStopsTest, AStepsCommandHasTheUsersCoreLimit)
{
    const CoreFilesOn coreFiles;
    rlimit now{};
    getrlimit(RLIMIT_CORE, &now);
    ASSERT_NE(0u, now.rlim_cur) << "core files could not be turned on here";
    prepare("core-limit", {});
    const Script s = stepScript(checkout_.top, "limited", "  ulimit -S -c >>\"$ROW_DIR/record\"");
    auto run = start(s);
    run->finish(sbtest::kLimitMs);
    EXPECT_EQ("exit 0", ending(run->waitStatus())) << run->said();
    const std::string expected = now.rlim_cur == RLIM_INFINITY ? "unlimited" : std::to_string(now.rlim_cur / 1024);
    EXPECT_EQ(expected + "\nafter\n", record());
}
}  // namespace
