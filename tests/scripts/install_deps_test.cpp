// scripts/install-deps waits while the package system's locks are held, and for nothing else: a
// program that only bears a package manager's name (unattended-upgrades' shutdown watcher, an idle
// packagekitd, another test's stand-in) holds no lock. The commands it runs are stand-ins first on
// PATH; dpkg's locks are in a folder of the case's own (DPKG_ADMINDIR, which dpkg honours too).
#include "tests/scripts/script_session.h"
#include "tests/support/child_process.h"
#include "tests/support/sandbox.h"

#include <gmock/gmock.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using sbtest::ending;
using sbtest::fileText;
using sbtest::RunSession;
using sbtest::RunWay;

namespace {

// Every package is missing (dpkg-query knows none of them).
const char* const kDpkgQuery = "exit 1\n";
// Records its update and install in $DEPS_DIR/record. DEPS_HOLD says what the update meets:
// "update", it takes dpkg's lock and leaves it held by a process of its own, as a package manager
// at work would; "lists", another update took the package lists' lock just before it (a holder of
// its own, as above), and it fails as apt does; "reported", it fails so, naming a lock this script
// cannot see, until $DEPS_DIR/release appears.
const char* const kAptGet = R"SH(#!/bin/bash
[[ " $* " != *" --version "* ]] || exit 0
printf 'apt-get %s\n' "$*" >>"$DEPS_DIR/record"
if [[ " $* " == *" update "* && ${DEPS_HOLD:-} == update ]]; then
  "${0%/*}/lockholder" "$DPKG_ADMINDIR/lock" "$DEPS_DIR" </dev/null >/dev/null 2>&1 &
  until [[ -s $DEPS_DIR/holder ]]; do sleep 0.05; done
fi
if [[ " $* " == *" update "* && ${DEPS_HOLD:-} == lists && ! -e $DEPS_DIR/holder ]]; then
  "${0%/*}/lockholder" "$DEPS_DIR/lists/lock" "$DEPS_DIR" </dev/null >/dev/null 2>&1 &
  until [[ -s $DEPS_DIR/holder ]]; do sleep 0.05; done
  echo "E: Could not get lock $DEPS_DIR/lists/lock. It is held by process $(<"$DEPS_DIR/holder") (lockholder)" >&2
  exit 100
fi
if [[ " $* " == *" update "* && ${DEPS_HOLD:-} == reported && ! -e $DEPS_DIR/release ]]; then
  echo "E: Could not get lock /var/lib/elsewhere/lock. It is held by process 1 (init)" >&2
  exit 100
fi
exit 0
)SH";
// Where apt's configuration puts the package lists and the archives: folders of the case's.
const char* const kAptConfig = R"(#!/bin/bash
printf "lists='%s/lists/'\narchives='%s/archives/'\n" "$DEPS_DIR" "$DEPS_DIR"
)";
// stat as a filesystem that shows another device than its own shows (a btrfs subvolume, an
// overlay over two filesystems): the device it says is one more than the kernel's.
const char* const kStatOtherDevice = R"SH(#!/bin/bash
format=""
for (( i = 1; i < $#; ++i )); do [[ ${!i} != -c ]] || { j=$(( i + 1 )); format=${!j}; }; done
[[ $format == "%d "* ]] || exec /usr/bin/stat "$@"
/usr/bin/stat "$@" | while read -r device rest; do echo "$(( device + 1 )) $rest"; done
)SH";
// Runs the command as it is (a run not as root goes through sudo).
const char* const kSudo = "[ \"$1\" != -n ] || shift\nexec env \"$@\"\n";
// Holds an fcntl write lock on $1, as apt and dpkg take theirs, under the name "lockholder"; writes
// its pid to $2/holder once it does, and lets go when $2/release appears.
const char* const kLockHolder = R"(#!/usr/bin/perl
use strict;
use warnings;
use Fcntl;
my ($file, $dir) = @ARGV;
$0 = 'lockholder';
open(my $f, '+<', $file) or die "$file: $!";
my $lock = pack('ss', F_WRLCK, 0) . ("\0" x 28);
fcntl($f, F_SETLK, $lock) or die "lock $file: $!";
my $told = "$dir/holder";
open(my $p, '>', "$told.new") or die "$told: $!";
print $p "$$\n";
close $p;
rename("$told.new", $told) or die "$told: $!";
select(undef, undef, undef, 0.05) until -e "$dir/release";
)";

const char* const kWaitWords = "another package manager is at work";

class InstallDepsTest : public sbtest::SandboxTest {
protected:
    // A checkout with the stand-ins, in the folder `name`; dpkg's admin folder holds its two lock
    // files, neither locked.
    void prepare(const std::string& name, const std::vector<std::string>& settings = {})
    {
        dir_ = sandbox.path("/tmp") + "/" + name;
        admin_ = dir_ + "/dpkg";
        fs::create_directories(dir_ + "/tmp");
        fs::create_directories(admin_);
        std::ofstream(admin_ + "/lock-frontend");
        std::ofstream(admin_ + "/lock");
        for (const char* folder : {"lists", "archives"}) {
            fs::create_directories(dir_ + "/" + folder);
            std::ofstream(dir_ + "/" + folder + "/lock");
        }
        checkout_ = sbtest::makeCheckout(dir_, "", "exit 0\n",
                                         {{"dpkg-query", kDpkgQuery}, {"apt-get", kAptGet}, {"sudo", kSudo},
                                          {"lockholder", kLockHolder}, {"apt-config", kAptConfig}},
                                         sbtest::scriptsFolder(), {"lib"});
        way_.build = "";
        way_.checkout = checkout_.top;
        way_.script = "scripts/install-deps";
        way_.pathFirst = checkout_.standIns;
        way_.env = {"DPKG_ADMINDIR=" + admin_, "DEPS_DIR=" + dir_};
        way_.env.insert(way_.env.end(), settings.begin(), settings.end());
    }
    std::string record() const { return fileText(dir_ + "/record"); }
    void note(const std::string& line) const { std::ofstream(dir_ + "/record", std::ios::app) << line << "\n"; }
    // The lock holder's pid once it holds the lock; 0 until then.
    pid_t holder() const { return static_cast<pid_t>(std::atoi(fileText(dir_ + "/holder").c_str())); }
    // Starts `argv` as a process of the case's, ended when the case ends.
    pid_t startOwn(const std::vector<std::string>& argv)
    {
        const pid_t p = sbtest::spawnChild(argv, -1);
        if (p > 0) {
            own_.push_back(p);
        }
        return p;
    }
    // Lets the lock go (its holder ends by itself) and ends the case's own processes.
    void endOwn()
    {
        if (!dir_.empty()) {
            std::ofstream(dir_ + "/release");
        }
        for (const pid_t p : own_) {
            kill(p, SIGKILL);
            waitpid(p, nullptr, 0);
        }
        own_.clear();
    }
    void TearDown() override { endOwn(); }

    std::string dir_;
    std::string admin_;
    sbtest::Checkout checkout_;
    RunWay way_;
    std::vector<pid_t> own_;
};

// An idle process of each name a package manager or its service runs under, none holding a lock,
// and dpkg's lock files there unlocked: the install goes on at once. (A lock the machine's own
// package manager holds meanwhile may still hold it up, named.)
TEST_F(InstallDepsTest, InstallsAtOnceBesideIdleProcessesNamedAsPackageManagers)
{
    prepare("idle");
    const std::vector<std::pair<std::string, std::string>> idle{
        {"apt", "apt"},
        {"apt-get", "apt-get"},
        {"aptitude", "aptitude"},
        {"dpkg", "dpkg"},
        {"unattended-upgrade-shutdown", "unattended-upgr"},
        {"packagekitd", "packagekitd"},
    };
    fs::create_directories(dir_ + "/idle");
    std::vector<pid_t> pids;
    for (const auto& [program, comm] : idle) {
        fs::create_symlink("/bin/sleep", dir_ + "/idle/" + program);
        const pid_t p = startOwn({dir_ + "/idle/" + program, "infinity"});
        ASSERT_GT(p, 0) << program;
        ASSERT_TRUE(sbtest::eventually([&, comm = comm] {
            return sbtest::procText("/proc/" + std::to_string(p) + "/comm") == comm + "\n";
        })) << program << " never showed as " << comm;
        pids.push_back(p);
    }

    RunSession run(dir_ + "/tmp", {"--run"}, way_);
    run.waitUntil([&] { return run.said().find(kWaitWords) != std::string::npos; }, sbtest::kFinishLimitMs);
    if (run.said().find(kWaitWords) != std::string::npos) {
        ASSERT_THAT(run.said(), HasSubstr(" is held by ")) << "it waited for no lock";
        for (const pid_t p : pids) {
            ASSERT_THAT(run.said(), Not(HasSubstr("pid " + std::to_string(p) + " ("))) << "it waited for an idle process";
        }
    }
    run.finish();
    EXPECT_EQ("exit 0", ending(run.waitStatus())) << run.said();
    EXPECT_THAT(record(), HasSubstr(" install -y ")) << run.said();
}

// dpkg's lock held by another process: install-deps says which lock, and which process (pid and
// name) holds it, and starts no package manager's run until it is let go; then it goes on. Rows:
// held from the start (the wait before the package lists' update), and taken during the update
// (the wait before the install).
TEST_F(InstallDepsTest, WaitsWhileADpkgLockIsHeldAndSaysWhoHoldsIt)
{
    struct Row {
        const char* name;
        const char* lock;  // in the case's folder
        // The package manager's runs that come before the lock is let go.
        std::vector<std::string> before;
        bool otherDevice = false;  // stat shows another device than the kernel's locks do
    };
    for (const Row& row : {Row{"from-start", "dpkg/lock-frontend", {}}, Row{"by-update", "dpkg/lock", {"update"}},
                           Row{"lists-from-start", "lists/lock", {}}, Row{"archives-from-start", "archives/lock", {}},
                           Row{"from-start-another-device", "dpkg/lock", {}, true}}) {
        SCOPED_TRACE(row.name);
        const bool byUpdate = !row.before.empty();
        prepare(row.name, byUpdate ? std::vector<std::string>{"DEPS_HOLD=update"} : std::vector<std::string>{});
        if (row.otherDevice) {
            std::ofstream(checkout_.standIns + "/stat") << kStatOtherDevice;
            fs::permissions(checkout_.standIns + "/stat", fs::perms::owner_all);
        }
        if (!byUpdate) {
            const pid_t p = startOwn({checkout_.standIns + "/lockholder", dir_ + "/" + row.lock, dir_});
            ASSERT_GT(p, 0);
            ASSERT_TRUE(sbtest::eventually([&] { return holder() > 0 || waitpid(p, nullptr, WNOHANG) != 0; }));
            ASSERT_GT(holder(), 0) << "the lock was never taken";
        }

        RunSession run(dir_ + "/tmp", {"--run"}, way_);
        run.waitUntil([&] { return run.said().find(kWaitWords) != std::string::npos; }, sbtest::kFinishLimitMs);
        const std::string holds = dir_ + "/" + row.lock + " is held by pid " + std::to_string(holder()) + " (lockholder)";
        EXPECT_THAT(run.said(), HasSubstr(holds));
        note("released");
        std::ofstream(dir_ + "/release");
        run.finish();
        EXPECT_EQ("exit 0", ending(run.waitStatus())) << run.said();

        // Each run of the package manager, in order, with where the lock was let go.
        std::istringstream lines(record());
        std::vector<std::string> before;
        bool released = false;
        bool installed = false;
        for (std::string line; std::getline(lines, line);) {
            if (line == "released") {
                released = true;
            } else if (!released) {
                before.push_back(line.find(" update ") != std::string::npos ? "update" : line);
            } else if (line.find(" install -y ") != std::string::npos) {
                installed = true;
            }
        }
        EXPECT_EQ(row.before, before) << "ran while the lock was held\n" << record();
        EXPECT_TRUE(installed) << "never installed after the lock was let go\n" << record();
        endOwn();
    }
}

// apt itself fails for another package manager's lock (one taken after install-deps looked, which
// apt does not wait for, or one this script cannot see): install-deps waits and tries again, and
// goes on once it is let go. The wait in all is bounded (SOUNDBAR_LOCK_WAIT, 600 s by default):
// past it, install-deps gives up with status 1 and says so, whether it was waiting itself or apt
// kept failing.
TEST_F(InstallDepsTest, TriesAptAgainWhileALockEndsItAndGivesUpAfterTheWholeWait)
{
    struct Row {
        const char* name;
        const char* hold;     // DEPS_HOLD
        bool heldFromStart;   // dpkg's lock held by the case from the start
        bool letGo;
    };
    for (const Row& row : {Row{"lists-taken-let-go", "lists", false, true}, Row{"reported-let-go", "reported", false, true},
                           Row{"lists-taken-kept", "lists", false, false}, Row{"reported-kept", "reported", false, false},
                           Row{"held-from-start-kept", "", true, false}}) {
        SCOPED_TRACE(row.name);
        prepare(row.name, {std::string("DEPS_HOLD=") + row.hold, row.letGo ? "SOUNDBAR_LOCK_WAIT=600" : "SOUNDBAR_LOCK_WAIT=2"});
        if (row.heldFromStart) {
            const pid_t p = startOwn({checkout_.standIns + "/lockholder", admin_ + "/lock", dir_});
            ASSERT_GT(p, 0);
            ASSERT_TRUE(sbtest::eventually([&] { return holder() > 0 || waitpid(p, nullptr, WNOHANG) != 0; }));
        }
        RunSession run(dir_ + "/tmp", {"--run"}, way_);
        if (row.letGo) {
            run.waitUntil([&] { return run.said().find("waiting for it to finish") != std::string::npos; }, sbtest::kFinishLimitMs);
            std::ofstream(dir_ + "/release");
        }
        run.finish();
        if (row.letGo) {
            EXPECT_EQ("exit 0", ending(run.waitStatus())) << run.said();
            EXPECT_THAT(record(), HasSubstr(" install -y ")) << run.said();
        } else {
            EXPECT_EQ("exit 1", ending(run.waitStatus())) << run.said();
            EXPECT_THAT(run.said(), HasSubstr("install-deps: gave up waiting for the package manager after 2 s"));
            EXPECT_THAT(record(), Not(HasSubstr(" install -y "))) << run.said();
        }
        endOwn();
    }
}
}  // namespace
