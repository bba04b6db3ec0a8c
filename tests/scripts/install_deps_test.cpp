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
// Records its update and install in $DEPS_DIR/record. With DEPS_HOLD=update, the update takes
// dpkg's lock and leaves it held by a process of its own, as a package manager at work would.
const char* const kAptGet = R"(#!/bin/bash
[[ " $* " != *" --version "* ]] || exit 0
printf 'apt-get %s\n' "$*" >>"$DEPS_DIR/record"
if [[ " $* " == *" update "* && ${DEPS_HOLD:-} == update ]]; then
  "${0%/*}/lockholder" "$DPKG_ADMINDIR/lock" "$DEPS_DIR" </dev/null >/dev/null 2>&1 &
  until [[ -s $DEPS_DIR/holder ]]; do sleep 0.05; done
fi
exit 0
)";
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
        checkout_ = sbtest::makeCheckout(dir_, "", "exit 0\n",
                                         {{"dpkg-query", kDpkgQuery}, {"apt-get", kAptGet}, {"sudo", kSudo},
                                          {"lockholder", kLockHolder}},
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
        const char* lock;
        // The package manager's runs that come before the lock is let go.
        std::vector<std::string> before;
    };
    for (const Row& row : {Row{"from-start", "lock-frontend", {}}, Row{"by-update", "lock", {"update"}}}) {
        SCOPED_TRACE(row.name);
        const bool byUpdate = !row.before.empty();
        prepare(row.name, byUpdate ? std::vector<std::string>{"DEPS_HOLD=update"} : std::vector<std::string>{});
        if (!byUpdate) {
            const pid_t p = startOwn({checkout_.standIns + "/lockholder", admin_ + "/" + row.lock, dir_});
            ASSERT_GT(p, 0);
            ASSERT_TRUE(sbtest::eventually([&] { return holder() > 0 || waitpid(p, nullptr, WNOHANG) != 0; }));
            ASSERT_GT(holder(), 0) << "the lock was never taken";
        }

        RunSession run(dir_ + "/tmp", {"--run"}, way_);
        run.waitUntil([&] { return run.said().find(kWaitWords) != std::string::npos; }, sbtest::kFinishLimitMs);
        const std::string holds = admin_ + "/" + row.lock + " is held by pid " + std::to_string(holder()) + " (lockholder)";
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

}  // namespace
