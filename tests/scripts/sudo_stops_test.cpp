// Every script stopped at a terminal during its install's package manager, run as a user with sudo
// on Debian 12, whose sudoers (use_pty) runs the command in a pseudo-terminal of its own: Ctrl-C,
// the quit key, a TERM or a hang-up to the script alone, the terminal closed. A real sudo and a
// user without root, made for the test (root only) with a sudoers entry of its own that lets sudo
// find a stand-in apt-get; the password typed at the terminal's prompt.
#include "tests/scripts/script_session.h"
#include "tests/support/child_process.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using sbtest::commandLine;
using sbtest::ending;
using sbtest::fileText;
using sbtest::processesOf;
using sbtest::scriptsFolder;
using sbtest::RunSession;
using sbtest::RunWay;
using ::testing::AnyOf;
using ::testing::Eq;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// What sudo runs as apt-get, with its environment reset (the record's place is written in):
// every call recorded; an install holds, under another name (a process named apt-get makes every
// install-deps of the machine wait), until a signal.
// With @DIR@/with-service, the install first starts a service as a maintainer script does: root's,
// in a session of its own, its parent gone once the runner has learnt it (it looks each second), as
// a daemon's; with @DIR@/install-ends, the install ends at once. What debconf would meet is recorded
// too: the frontend asked for, the terminal's type and whether its input is a terminal.
const char* const kAptGet = R"STANDIN(#!/bin/bash
[[ -t 0 ]] && input=terminal || input=none
printf '%s\n' "apt-get $* (DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-}) (terminal: ${TERM:-}, input: $input)" >>"@DIR@/apt"
[[ " $* " == *" install "* ]] || exit 0
[[ ! -e "@DIR@/install-ends" ]] || exit 0
if [[ -e "@DIR@/with-service" ]]; then
  ( setsid bash -c 'echo $$ >"$1/service.pid"; exec -a "$1/service" sleep infinity' - "@DIR@" </dev/null >/dev/null 2>&1 &
    sleep 3 )
fi
exec "@DIR@/root-bin/apt-hold"
)STANDIN";

// The install in hand: records the signals it gets and how it ends. An INT ends it as it ends
// apt: dpkg's run in hand goes on to its end, its lines shown (to a terminal closed meanwhile too:
// sudo then hangs up its own pseudo-terminal), then apt ends of the INT. TERM or a hang-up, which
// apt does not take, end it at once; the quit key it takes as apt does while dpkg runs. (bash
// keeps a signal ignored from its start ignored: one that sudo gives apt ignored is neither
// recorded nor taken.) The INTs after the first (the runner tells apt again each second) are
// ignored: bash 5.2, an INT trapped, can be left spinning for good by one that lands while it
// starts or waits for a command. It says it runs once its hold is started, for the same reason.
const char* const kAptHold = R"STANDIN(#!/bin/bash
rec="@DIR@/apt"
ulimit -c 0
hold=""
stopping=""
trap 'echo INT >>"$rec"; stopping=1; trap "" INT; kill $hold 2>/dev/null' INT
trap 'echo QUIT >>"$rec"' QUIT
for s in TERM HUP; do
  trap "echo $s >>\"\$rec\"; echo 'ended of $s' >>\"\$rec\"; kill \$hold 2>/dev/null; trap - $s; kill -$s \$\$" $s
done
# (the hold named by the folder: one this script left is found)
while [[ -z $stopping ]]; do
  ( exec -a "@DIR@/apt-hold-sleep" sleep infinity ) &
  hold=$!
  [[ -e "@DIR@/apt-running" ]] || echo $$ >"@DIR@/apt-running"
  wait "$hold"
  kill "$hold" 2>/dev/null
done
for n in 1 2 3 4 5 6 7 8 9 10; do
  { echo "Setting up package $n ..."; } 2>/dev/null
  sleep 0.1
done
echo "ended of INT" >>"$rec"
trap - INT
kill -INT $$
)STANDIN";

// Stands in, for the user, for what the scripts run without sudo: every call recorded; dpkg-query
// answers that the package ROW_MISSING is missing; apt-get plans an install with nothing to
// upgrade; the build's and the tests' commands fail at once (none should start).
const char* const kUserStandIn = R"STANDIN(#!/bin/bash
name=${0##*/}
printf '%s\n' "$name $*" >>"$ROW_DIR/record"
case $name in
  dpkg-query)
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
      if [[ $p == "$ROW_MISSING" ]]; then status=1; continue; fi
      arch=$native
      [[ $p != *:* ]] || arch=${p#*:}
      line=${format//'${Package}'/${p%%:*}}
      line=${line//'${binary:Package}'/$p}
      line=${line//'${Architecture}'/$arch}
      line=${line//'${Status}'/install ok installed}
      printf '%b' "$line"
    done
    exit $status ;;
  apt-get) [[ " $* " == *" -s "* ]] ;;
  apt-cache) printf 'linux-image-amd64\n  Depends: linux-image-%s\n' "$ROW_KERNEL" ;;
  *) exit 1 ;;
esac
)STANDIN";

const char* const kUserStandInNames[] = {"dpkg-query", "apt-get", "apt-cache", "cmake", "ninja", "ctest"};
const std::string kKernel = "6.1.0-99-amd64";

// A command of the host's tools (fixed words of the test's own) run through the shell: whether it
// succeeded, with what it said in `said`.
bool hostCommand(const std::string& command, std::string* said = nullptr)
{
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr) {
        return false;
    }
    std::string text;
    char buffer[512];
    for (size_t n; (n = fread(buffer, 1, sizeof(buffer), p)) > 0;) {
        text.append(buffer, n);
    }
    const int status = pclose(p);
    if (said != nullptr) {
        *said = text;
    }
    return status == 0;
}

// useradd, chpasswd and userdel fail while another holds the password files' lock (the test's
// cases run in processes of their own, at once): tried again until let in, within a generous bound.
bool accountCommand(const std::string& command, std::string* said)
{
    return sbtest::eventually([&] { return hostCommand(command, said); }, 60000);
}

void writeFile(const std::string& path, const std::string& text, fs::perms perms)
{
    std::ofstream(path) << text;
    fs::permissions(path, perms);
}

std::string withDir(std::string text, const std::string& dir)
{
    for (size_t at; (at = text.find("@DIR@")) != std::string::npos;) {
        text.replace(at, 5, dir);
    }
    return text;
}

// The names the test makes (users, their sudoers entries, their folders in /tmp) start with this
// and the pid of the test program that made them: one whose program is gone is an earlier run's.
const std::string kPrefix = "sbstops";

// Removes, as root, all that the test made for user $1: the user's processes (and root's that run
// from its folder, under sudo), its sudoers entry, the user, sudo's record of it and its folder.
// Run by the watcher once its input ends (the test program ended, however), or at once for what an
// earlier run left. useradd and userdel fail while another holds the password files' lock (the
// test's cases run in processes of their own, at once): tried again, within a generous bound.
const char* const kCleanUp = R"SH(
trap '' INT TERM HUP QUIT
cat >/dev/null
rm -f "/etc/sudoers.d/$1" "/etc/sudoers.d/.$1"
pkill -KILL -U "$1"; pkill -KILL -u "$1"; pkill -KILL -f "/tmp/$1\."
n=0
while id "$1" && ! userdel "$1" && [ $n -lt 600 ]; do n=$((n + 1)); sleep 0.1; done
rm -rf "/run/sudo/ts/$1" "/tmp/$1".*
)SH";

// Runs kCleanUp for `name`, reading `input` (the watcher's pipe, or /dev/null), in a session of its
// own (out of reach of a terminal's keys) with its output dropped; its pid.
pid_t cleanUp(const std::string& name, int input)
{
    const pid_t child = fork();
    if (child == 0) {
        setsid();
        const int none = open("/dev/null", O_RDWR);
        dup2(input < 0 ? none : input, 0);
        dup2(none, 1);
        dup2(none, 2);
        execl("/bin/sh", "sh", "-c", kCleanUp, "sh", name.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return child;
}

// Why the test cannot make a user here; empty when it can.
std::string cannotMakeUsers()
{
    if (geteuid() != 0) {
        return "needs root: it makes a user and a sudoers entry of its own";
    }
    for (const char* tool : {"/usr/bin/sudo", "/usr/sbin/visudo", "/usr/sbin/useradd", "/usr/sbin/userdel",
                             "/usr/sbin/chpasswd", "/usr/bin/setpriv", "/usr/bin/pkill"}) {
        if (access(tool, X_OK) != 0) {
            return std::string(tool) + " is missing (scripts/install-deps installs sudo)";
        }
    }
    if (!fs::is_directory("/etc/sudoers.d")) {
        return "sudo reads no /etc/sudoers.d here";
    }
    return "";
}

// Removes what an earlier run of the test left (one stopped by a signal its watcher missed, or by
// a crash of the machine): every name of the test's whose program no longer runs.
void removeLeftovers()
{
    std::set<std::string> names;
    std::ifstream passwd("/etc/passwd");
    for (std::string line; std::getline(passwd, line);) {
        names.insert(line.substr(0, line.find(':')));
    }
    for (const char* folder : {"/etc/sudoers.d", "/tmp"}) {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(folder, ignored)) {
            std::string name = entry.path().filename().string();
            name = name.substr(name.rfind('.', 0) == 0 ? 1 : 0);
            names.insert(name.substr(0, name.find('.')));
        }
    }
    for (const std::string& name : names) {
        if (name.rfind(kPrefix, 0) != 0) {
            continue;
        }
        const pid_t owner = static_cast<pid_t>(std::atol(name.c_str() + kPrefix.size()));
        sbtest::ProcStat stat;
        if (owner > 0 && sbtest::readProcStat(owner, stat) && stat.name == "sudo_stops_test") {
            continue;
        }
        const pid_t child = cleanUp(name, -1);
        int status = 0;
        waitpid(child, &status, 0);
    }
}

// A user the rows run as, made for the test program with a password, and a sudoers entry that
// gives that user alone a secure_path starting at the stand-in apt-get's folder (Debian's own,
// /usr/sbin:/usr/bin..., after it): in group sudo, or (`rule`) allowed the stand-in apt-get alone,
// without a password, as a build machine's rule names the package manager's programs. A watcher
// removes them when the test program ends, however it ends. `skip` says why the rows cannot run
// here, when they cannot.
struct SudoUser {
    bool rule = false;
    std::string skip;
    std::string name;
    std::string password;
    uid_t uid = 0;
    gid_t gid = 0;
    // Reached by the user: the rows' folders, the stand-in apt-get's (root's alone to write) and
    // its record.
    std::string dir;
    std::string dropIn;
    pid_t watcher = -1;
    int watched = -1;  // the watcher's pipe: its end closes with the test program

    void make();
    void remove();
};

void SudoUser::make()
{
    // (made once for the program: its cases share it, run whole or one by one)
    if (watcher >= 0) {
        return;
    }
    if (!(skip = cannotMakeUsers()).empty()) {
        return;
    }
    removeLeftovers();
    name = kPrefix + std::to_string(getpid()) + (rule ? "r" : "");
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        skip = "cannot make a pipe";
        return;
    }
    watcher = cleanUp(name, ends[0]);
    close(ends[0]);
    watched = ends[1];
    // (in /tmp, which every user reaches: a step's TMPDIR, where ctest may run, is root's alone)
    std::string pattern = "/tmp/" + name + ".XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        skip = "cannot make a folder in /tmp";
        return;
    }
    dir = pattern;
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
    fs::create_directories(dir + "/root-bin");
    const auto program = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                         fs::perms::others_exec;
    writeFile(dir + "/root-bin/apt-get", withDir(kAptGet, dir), program);
    writeFile(dir + "/root-bin/apt-hold", withDir(kAptHold, dir), program);

    std::random_device random;
    std::ostringstream word;
    word << "Sb-" << std::hex << random() << random();
    password = word.str();
    std::string said;
    if (!accountCommand("useradd -M -N " + std::string(rule ? "" : "-G sudo ") + "-s /bin/bash " + name, &said)) {
        skip = "cannot make a user: " + said;
        return;
    }
    if (!accountCommand("echo '" + name + ":" + password + "' | chpasswd", &said)) {
        skip = "cannot set the user's password: " + said;
        return;
    }
    if (!hostCommand("id -u " + name + " && id -g " + name, &said) || !(std::istringstream(said) >> uid >> gid)) {
        skip = "cannot read the user's ids: " + said;
        return;
    }
    // Checked before sudo reads it: a broken entry would stop every sudo of the machine.
    const std::string entry = dir + "/sudoers";
    writeFile(entry,
              "Defaults:" + name + " secure_path=\"" + dir +
                  "/root-bin:/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin\"\n" +
                  (rule ? name + " ALL=(root) NOPASSWD: " + dir + "/root-bin/apt-get\n" : ""),
              fs::perms::owner_read | fs::perms::group_read);
    if (!hostCommand("visudo -cqf " + entry, &said)) {
        skip = "the test's sudoers entry does not parse: " + said;
        return;
    }
    dropIn = "/etc/sudoers.d/" + name;
    // (sudo reads no file of the folder with a dot in its name: the entry appears whole)
    const std::string partial = "/etc/sudoers.d/." + name;
    fs::copy_file(entry, partial, fs::copy_options::overwrite_existing);
    fs::permissions(partial, fs::perms::owner_read | fs::perms::group_read);
    fs::rename(partial, dropIn);
    if (!hostCommand("sudo -l -U " + name, &said) || said.find("use_pty") == std::string::npos) {
        skip = "this machine's sudoers does not run commands in a pseudo-terminal (use_pty), as Debian 12's does:\n" +
               said;
        return;
    }
    if (said.find(dir + "/root-bin") == std::string::npos) {
        skip = "sudo does not take the test's secure_path:\n" + said;
    }
}

// The watcher removes it all once told (its pipe closed), as when the program ends.
void SudoUser::remove()
{
    if (watcher < 0) {
        return;
    }
    close(watched);
    int status = 0;
    waitpid(watcher, &status, 0);
    watcher = -1;
    std::string said;
    if (hostCommand("getent passwd " + name, &said) || fs::exists(dropIn)) {
        ADD_FAILURE() << "the test's user " << name << " is left: " << said;
    }
}

SudoUser& sudoUser()
{
    static SudoUser user;
    return user;
}

SudoUser& ruleUser()
{
    static SudoUser user = [] {
        SudoUser u;
        u.rule = true;
        return u;
    }();
    return user;
}

enum class Stop { CtrlC, QuitKey, Term, Hup, Close };

struct Script {
    std::string name;
    std::vector<std::string> args;
    std::string stopLine;  // empty: it says none
    int termStatus;        // after a TERM to the script alone
    int hupStatus;         // after a hang-up (to the script alone, or the terminal closed)
};

const std::vector<Script>& scripts()
{
    static const std::vector<Script> all{
        {"run", {}, "soundbar: stopped", 143, 0},
        {"test", {}, "test: stopped", 143, 129},
        {"fuzz", {}, "fuzz: stopped", 143, 129},
        {"torture", {"store", "1"}, "torture: stopped by a signal", 130, 129},
        {"cec-compliance", {}, "cec-compliance: stopped", 143, 129},
        {"install-deps", {}, "", 143, 129},
    };
    return all;
}

std::string stopName(Stop s)
{
    switch (s) {
    case Stop::CtrlC:
        return "CtrlC";
    case Stop::QuitKey:
        return "QuitKey";
    case Stop::Term:
        return "Term";
    case Stop::Hup:
        return "Hup";
    case Stop::Close:
        return "Close";
    }
    return "";
}

struct Row {
    const Script* script;
    Stop stop;
};

void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.script->name << ", " << stopName(row.stop);
}

std::vector<Row> rows()
{
    std::vector<Row> all;
    for (const Script& s : scripts()) {
        for (const Stop stop : {Stop::CtrlC, Stop::QuitKey, Stop::Term, Stop::Hup, Stop::Close}) {
            all.push_back({&s, stop});
        }
    }
    return all;
}

std::string rowName(const ::testing::TestParamInfo<Row>& info)
{
    std::string name = info.param.script->name + "_" + stopName(info.param.stop);
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

// Gives the tree at `path` to the user (a link itself, not what it names).
void giveTo(const std::string& path, uid_t uid, gid_t gid)
{
    lchown(path.c_str(), uid, gid);
    for (const auto& entry : fs::recursive_directory_iterator(path)) {
        lchown(entry.path().c_str(), uid, gid);
    }
}

class SudoStopsTest : public ::testing::TestWithParam<Row> {
protected:
    static void SetUpTestSuite() { sudoUser().make(); }
    static void TearDownTestSuite() { sudoUser().remove(); }

    void SetUp() override
    {
        if (!sudoUser().skip.empty()) {
            GTEST_SKIP() << sudoUser().skip;
        }
    }
    void TearDown() override
    {
        if (!dir_.empty()) {
            for (const pid_t p : processesOf(session_, mark(), user().dir)) {
                kill(p, SIGKILL);
            }
        }
    }

    const SudoUser& user() const { return *user_; }
    // A checkout of the scripts, the user's stand-ins first on PATH, a TMPDIR and a record, the
    // user's own; the stand-in apt-get's record emptied.
    void prepare(const Script& s)
    {
        dir_ = user().dir + "/row";
        fs::remove_all(dir_);
        fs::remove(user().dir + "/apt");
        for (const char* f : {"apt-running", "with-service", "install-ends", "service.pid"}) {
            fs::remove(user().dir + "/" + f);
        }
        fs::create_directories(dir_ + "/tmp");
        std::map<std::string, std::string> standIns;
        for (const char* n : kUserStandInNames) {
            standIns[n] = kUserStandIn;
        }
        checkout_ = sbtest::makeCheckout(dir_, "", kUserStandIn, standIns, scriptsFolder(),
                                         {"run", "test", "fuzz", "torture", "cec-compliance", "lib"});
        // A fuzz target (scripts/fuzz finds them in tests/fuzz); the guest's kernel and tools in the cache.
        fs::create_directories(checkout_.top + "/tests/fuzz/probe/corpus");
        std::ofstream(checkout_.top + "/tests/fuzz/probe/probe.cpp");
        const std::string kernel = dir_ + "/cache/unpacked/linux-image-" + kKernel;
        fs::create_directories(kernel + "/lib/modules/" + kKernel);
        fs::create_directories(kernel + "/boot");
        std::ofstream(kernel + "/boot/vmlinuz-" + kKernel);
        fs::create_directories(dir_ + "/cache/unpacked/v4l-utils/usr/bin");
        giveTo(dir_, user().uid, user().gid);
        way_.build = "";
        way_.checkout = checkout_.top;
        way_.pathFirst = checkout_.standIns;
        way_.terminal = true;
        way_.script = "/usr/bin/setpriv";
        way_.env = {
            mark(),         "ROW_MISSING=cmake",   "ROW_KERNEL=" + kKernel, "CEC_COMPLIANCE_CACHE=" + dir_ + "/cache",
            "HOME=" + dir_, "USER=" + user().name, "LOGNAME=" + user().name};
        args_ = {"--reuid=" + std::to_string(user().uid), "--regid=" + std::to_string(user().gid), "--init-groups",
                 "--", "scripts/" + s.name};
        args_.insert(args_.end(), s.args.begin(), s.args.end());
    }
    std::unique_ptr<RunSession> start()
    {
        auto run = std::make_unique<RunSession>(dir_ + "/tmp", args_, way_);
        session_ = run->pid();
        return run;
    }
    std::string mark() const { return "ROW_DIR=" + dir_; }
    std::string record() const { return fileText(dir_ + "/record"); }
    std::string aptRecord() const { return fileText(user().dir + "/apt"); }
    // Types the password at sudo's prompt, then waits until the install holds.
    ::testing::AssertionResult installRuns(RunSession& run)
    {
        if (!run.waitFor("password for " + user().name, 0, sbtest::kLimitMs)) {
            return ::testing::AssertionFailure() << "sudo never asked for the password\n--- said:\n"
                                                 << run.said() << "\n--- record:\n"
                                                 << record();
        }
        run.send(user().password + "\n");
        if (run.waitUntil([&] { return fs::exists(user().dir + "/apt-running"); }, sbtest::kLimitMs)) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "the install never ran (" << (run.ended() ? "the script ended" : "time out") << ")\n--- said:\n"
               << run.said() << "\n--- apt:\n"
               << aptRecord();
    }
    void expectNoneLeft()
    {
        std::vector<pid_t> left;
        for (int i = 0; i < 300 && !(left = processesOf(session_, mark(), user().dir)).empty(); ++i) {
            usleep(100000);
        }
        for (const pid_t p : left) {
            ADD_FAILURE() << "left running: " << commandLine(p);
            kill(p, SIGKILL);
        }
    }

    std::string dir_;
    sbtest::Checkout checkout_;
    RunWay way_;
    std::vector<std::string> args_;
    pid_t session_ = -1;
    const SudoUser* user_ = &sudoUser();
};

// The stop ends the script with its documented status and line, as for root: apt is told INT, as
// a terminal's Ctrl-C tells it, never TERM, a hang-up or KILL, and ends of it; nothing starts
// after the stop, and nothing of the row is left running.
TEST_P(SudoStopsTest, EndsAsTheStopAsksAndTellsAptAsForRoot)
{
    const Row& row = GetParam();
    const Script& s = *row.script;
    prepare(s);
    auto run = start();
    ASSERT_TRUE(installRuns(*run));
    const std::string before = record();
    switch (row.stop) {
    case Stop::CtrlC:
        run->send("\x03");
        break;
    case Stop::QuitKey:
        run->send("\x1c");
        break;
    case Stop::Term:
        ASSERT_TRUE(run->signalScript(SIGTERM));
        break;
    case Stop::Hup:
        ASSERT_TRUE(run->signalScript(SIGHUP));
        break;
    case Stop::Close:
        run->closeTerminal();
        break;
    }
    // (a run that never ends: what each of its processes, sudo's and apt's among them, waits in)
    if (!run->waitUntil([&] { return run->ended(); }, sbtest::kLimitMs)) {
        ADD_FAILURE() << "the run did not end; its terminal: " << run->terminalState() << "; its processes:\n"
                      << sbtest::processTree(processesOf(session_, mark(), user().dir));
    }
    run->finish(sbtest::kLimitMs);
    const std::string ended = ending(run->waitStatus());
    switch (row.stop) {
    case Stop::CtrlC:
        EXPECT_THAT(ended, AnyOf(Eq("exit 130"), Eq("signal " + std::to_string(SIGINT))));
        break;
    case Stop::QuitKey:
        EXPECT_EQ("exit 131", ended);
        break;
    case Stop::Term:
        EXPECT_EQ("exit " + std::to_string(s.termStatus), ended);
        break;
    case Stop::Hup:
    case Stop::Close:
        EXPECT_EQ("exit " + std::to_string(s.hupStatus), ended);
        break;
    }
    // (a closed terminal shows nothing more)
    if (row.stop != Stop::Close && !s.stopLine.empty()) {
        EXPECT_THAT(run->said(), HasSubstr(s.stopLine));
    }
    expectNoneLeft();
    const std::string apt = aptRecord();
    EXPECT_THAT(apt, HasSubstr("\nINT\nended of INT\n")) << "apt was not told INT, or did not end of it";
    EXPECT_THAT(apt, Not(HasSubstr("TERM")));
    EXPECT_THAT(apt, Not(HasSubstr("HUP")));
    EXPECT_THAT(apt, HasSubstr("install -y")) << "the install's call";
    EXPECT_THAT(apt, HasSubstr("(DEBIAN_FRONTEND=noninteractive)"));
    const std::string after = record();
    EXPECT_EQ(before, after.substr(0, before.size()));
    EXPECT_EQ("", after.substr(std::min(before.size(), after.size()))) << "started after the stop";
    if (::testing::Test::HasFailure()) {
        ADD_FAILURE() << "--- said:\n" << run->said() << "\n--- apt:\n" << apt << "\n--- record:\n" << after;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, SudoStopsTest, ::testing::ValuesIn(rows()), rowName);

// ---------------------------------------------------------------------------------------------

class SudoCaseTest : public SudoStopsTest {
protected:
    static void TearDownTestSuite()
    {
        SudoStopsTest::TearDownTestSuite();
        ruleUser().remove();
    }
    const Script& script(const std::string& name)
    {
        return *std::find_if(scripts().begin(), scripts().end(), [&](const Script& s) { return s.name == name; });
    }
};

// A service apt's maintainer script started (root's, in a session of its own, which the runner
// learnt while apt ran and can neither read nor signal): once apt and sudo have ended of the
// Ctrl-C, the script ends with its status and line, and the service is left running.
TEST_F(SudoCaseTest, AServiceAptStartedIsLeftRunningAndTheScriptEnds)
{
    for (const std::string name : {"install-deps", "test"}) {
        SCOPED_TRACE(name);
        const Script& s = script(name);
        prepare(s);
        std::ofstream(user().dir + "/with-service");
        auto run = start();
        ASSERT_TRUE(installRuns(*run));
        run->send("\x03");
        if (!run->waitUntil([&] { return run->ended(); }, sbtest::kLimitMs)) {
            ADD_FAILURE() << "the run did not end; its processes:\n"
                          << sbtest::processTree(processesOf(session_, mark(), user().dir));
        }
        run->finish(sbtest::kLimitMs);
        EXPECT_THAT(ending(run->waitStatus()), AnyOf(Eq("exit 130"), Eq("signal " + std::to_string(SIGINT))));
        if (!s.stopLine.empty()) {
            EXPECT_THAT(run->said(), HasSubstr(s.stopLine));
        }
        EXPECT_THAT(aptRecord(), HasSubstr("\nINT\nended of INT\n"));
        const auto service = static_cast<pid_t>(std::atoi(fileText(user().dir + "/service.pid").c_str()));
        ASSERT_GT(service, 0) << "the service never started\n" << aptRecord();
        EXPECT_EQ(0, kill(service, 0)) << "the service was ended";
        kill(service, SIGKILL);
        expectNoneLeft();
        if (HasFailure()) {
            ADD_FAILURE() << "--- said:\n" << run->said() << "\n--- apt:\n" << aptRecord();
            return;
        }
    }
}

// A sudoers rule that allows the stand-in apt-get alone, without a password, and sets no variable:
// the install runs through it, nothing is asked at the terminal (no password, and debconf meets
// no terminal to ask at: a dumb one, its input none), and the script goes on to its configure.
TEST_F(SudoCaseTest, ARuleThatNamesOnlyAptGetInstallsWithoutAsking)
{
    ruleUser().make();
    if (!ruleUser().skip.empty()) {
        GTEST_SKIP() << ruleUser().skip;
    }
    user_ = &ruleUser();
    prepare(script("run"));
    std::ofstream(user().dir + "/install-ends");
    auto run = start();
    run->finish(sbtest::kLimitMs);
    const std::string apt = aptRecord();
    EXPECT_THAT(apt, HasSubstr("install -y"));
    EXPECT_THAT(apt, HasSubstr("(DEBIAN_FRONTEND=) (terminal: dumb, input: none)"));
    EXPECT_THAT(run->said(), Not(HasSubstr("password")));
    EXPECT_THAT(run->said(), Not(HasSubstr("not allowed")));
    EXPECT_THAT(record(), HasSubstr("cmake -S . -B build/run")) << "the script did not go on";
    expectNoneLeft();
    if (HasFailure()) {
        ADD_FAILURE() << "--- said:\n" << run->said() << "\n--- apt:\n" << apt << "\n--- record:\n" << record();
    }
}

// A step that is no package manager's runs a command through sudo (allowed without a password),
// and the command starts a service of root's that outlives it: the stop ends sudo and its
// command, and the service, which the user's runner may not signal, keeps the script waiting for
// nothing; it is left running.
TEST_F(SudoCaseTest, ARootProcessOfAStepTheRunnerMayNotSignalIsNotWaitedFor)
{
    ruleUser().make();
    if (!ruleUser().skip.empty()) {
        GTEST_SKIP() << ruleUser().skip;
    }
    user_ = &ruleUser();
    prepare(script("run"));
    const std::string rooting = checkout_.top + "/scripts/rooting";
    std::ofstream(rooting) << "#!/usr/bin/env bash\n"
                              "cd \"$(dirname \"$0\")/..\"\n"
                              "source scripts/lib/steps\n"
                              "step_stop_line=\"rooting: stopped\"\n"
                              "step_traps\n"
                              "step sudo -n " << user().dir << "/root-bin/apt-get install -y cmake\n";
    fs::permissions(rooting, fs::perms::owner_all);
    lchown(rooting.c_str(), user().uid, user().gid);
    args_.back() = "scripts/rooting";
    std::ofstream(user().dir + "/with-service");
    auto run = start();
    ASSERT_TRUE(run->waitUntil([&] { return fs::exists(user().dir + "/apt-running"); }, sbtest::kLimitMs))
        << run->said() << "\n--- apt:\n" << aptRecord();
    ASSERT_TRUE(run->signalScript(SIGTERM));
    const bool ended = run->waitUntil([&] { return run->ended(); }, sbtest::kLimitMs);
    const auto service = static_cast<pid_t>(std::atoi(fileText(user().dir + "/service.pid").c_str()));
    if (!ended) {
        ADD_FAILURE() << "the run did not end; its processes:\n"
                      << sbtest::processTree(processesOf(session_, mark(), user().dir));
    }
    run->finish(sbtest::kLimitMs);
    EXPECT_EQ("exit 143", ending(run->waitStatus())) << run->said();
    EXPECT_THAT(run->said(), HasSubstr("rooting: stopped"));
    ASSERT_GT(service, 0) << "the service never started\n" << aptRecord();
    EXPECT_EQ(0, kill(service, 0)) << "the service was ended";
    kill(service, SIGKILL);
    expectNoneLeft();
}

// Not root, and no sudo on PATH: the set-up says what is missing and how to go on, and ends with
// status 1 before any package manager starts; a script that calls it ends with its failure.
TEST_F(SudoCaseTest, NotRootWithoutSudoSaysWhatIsMissing)
{
    for (const std::string name : {"install-deps", "run"}) {
        SCOPED_TRACE(name);
        prepare(script(name));
        // (every program of the machine but sudo)
        const std::string bin = dir_ + "/no-sudo-bin";
        fs::create_directories(bin);
        for (const auto& entry : fs::directory_iterator("/usr/bin")) {
            if (entry.path().filename() != "sudo") {
                fs::create_symlink(entry.path(), bin + "/" + entry.path().filename().string());
            }
        }
        way_.env.push_back("PATH=" + checkout_.standIns + ":" + bin + ":/usr/sbin");
        way_.pathFirst = "";
        auto run = start();
        run->finish(sbtest::kLimitMs);
        EXPECT_EQ("exit 1", ending(run->waitStatus()));
        EXPECT_THAT(run->said(), HasSubstr("install-deps: not root and sudo is not installed: run this as root, or "
                                           "install sudo (missing: cmake)"));
        EXPECT_EQ("", aptRecord());
        if (HasFailure()) {
            ADD_FAILURE() << "--- said:\n" << run->said() << "\n--- record:\n" << record();
            return;
        }
    }
}

// The user and its sudoers entry are removed however the test program ends: killed by TERM (as
// `scripts/test` stopped), or by KILL (ctest's timeout), once it made them.
TEST(SudoUserTest, IsRemovedWhenTheTestProgramIsKilled)
{
    const std::string why = cannotMakeUsers();
    if (!why.empty()) {
        GTEST_SKIP() << why;
    }
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal);
        const std::string self = fs::read_symlink("/proc/self/exe");
        const pid_t child = fork();
        if (child == 0) {
            const int none = open("/dev/null", O_RDWR);
            dup2(none, 1);
            dup2(none, 2);
            execl(self.c_str(), self.c_str(), "--gtest_filter=Rows/SudoStopsTest.*/install_deps_Term",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        const std::string name = kPrefix + std::to_string(child);
        int status = 0;
        const bool made = sbtest::eventually([&] {
            return fs::exists("/etc/sudoers.d/" + name) || waitpid(child, &status, WNOHANG) == child;
        });
        ASSERT_TRUE(made && fs::exists("/etc/sudoers.d/" + name)) << "the test program made no user";
        kill(child, signal);
        waitpid(child, &status, 0);
        // (its folder in /tmp too, which the user reached)
        const auto folderLeft = [&] {
            std::error_code ignored;
            for (const auto& entry : fs::directory_iterator("/tmp", ignored)) {
                if (entry.path().filename().string().rfind(name + ".", 0) == 0) {
                    return true;
                }
            }
            return false;
        };
        EXPECT_TRUE(sbtest::eventually([&] {
            std::string said;
            return !hostCommand("getent passwd " + name, &said) && !fs::exists("/etc/sudoers.d/" + name) &&
                   !folderLeft();
        })) << "the user " << name << ", its sudoers entry or its folder is left";
    }
}

}  // namespace
