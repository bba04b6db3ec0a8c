// From a TERM to scripts/test alone (its own pid, not its group) to the first signal that the step
// in hand gets: its build (`cmake --build`) in BM_StopToBuild, and the package manager of its
// install (scripts/install-deps, a step of scripts/test, in its `apt-get install`) in
// BM_StopToPackageManager. The real scripts run from a checkout of links to them, with stand-ins
// first on PATH (script_stop_standin.cpp): dpkg-query says every package is installed (the build's
// runs) or all but one (the install's runs); the build and the install wait for signals and log
// the CLOCK_MONOTONIC time of each. The script leads a session of its own, as at a terminal, so
// its process group is the one a terminal's Ctrl-C would reach. The TERM is sent at a random
// moment 0 to 100 ms after the step started, so it falls anywhere in the runner's rounds.
//
// The reference beside it ("bare") is a bash script that runs the same stand-in as a job and
// passes a TERM on to it at once from its trap: as a TERM to the build, as an INT to the package
// manager (what the runner tells each). Each run of scripts/test is set beside a bare run, taking
// turns.
//
// Counters, in ms: "script_ms" (the median), "script_mean_ms", "script_worst_ms"; the same for the
// bare script; "x_bare", the medians set against each other; "script_end_ms", the median from the
// TERM to the script's end. The benchmark's time is script_ms's mean.
//
// The machine holds at least SCRIPT_STOP_BENCH_PROCESSES processes (3000 by default) while the
// scripts run, the missing ones sleepers the benchmark forks (made up again before each run), of
// another user's (nobody) when it runs as root, and ends: the runner's cost must follow the step's
// own tree, not the machine. "processes": the fewest
// seen before a run; "sleepers": the benchmark's own at the end. SCRIPT_STOP_BENCH_RUNS: runs of
// each (15 by default). SCRIPT_STOP_BENCH_SCRIPTS: another scripts folder to run (an older tree's,
// to compare). Figures are kept in results.md beside this file.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The package dpkg-query does not know in the install's runs: one of install-deps' own.
constexpr const char* kMissingPackage = "unzip";
// Bounds that only end a run that hangs: the old runner took up to 12 s a round at load 45 with
// 3000 processes, and install-deps waits for any package manager at work on the machine.
constexpr long long kStepStartLimitNs = 900LL * 1000000000LL;
constexpr long long kStopLimitNs = 600LL * 1000000000LL;

long long nowNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

std::string fileText(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The log's first line tagged `tag` ("build", "install", "sig"): its time, or -1.
long long logged(const std::string& path, const std::string& tag)
{
    std::ifstream log(path);
    std::string line;
    while (std::getline(log, line)) {
        std::istringstream fields(line);
        long long ns = 0;
        std::string what;
        if (fields >> ns >> what && what == tag) {
            return ns;
        }
    }
    return -1;
}

struct Setup {
    std::string dir;
    std::string checkout;
    std::string log;
    std::string errors;
    std::string bare;
    std::string scripts;
    std::string failure;  // empty once ready
    long processes = 0;   // on the machine while a script runs, at least
    std::vector<pid_t> idle;
};

Setup& setup()
{
    static Setup s;
    return s;
}

// The session of the script in hand, ended whole if the benchmark is stopped.
volatile sig_atomic_t runningSession = 0;

void stopBenchmark(int number)
{
    if (runningSession > 0) {
        kill(-runningSession, SIGKILL);
    }
    signal(number, SIG_DFL);
    raise(number);
}

// A checkout of links to the scripts, the stand-ins first on PATH, a TMPDIR, the bare script; on
// a failure, says why in setup().failure.
void prepare()
{
    Setup& s = setup();
    char dirTemplate[] = "/tmp/script-stop-bench.XXXXXX";
    if (mkdtemp(dirTemplate) == nullptr) {
        s.failure = std::string("mkdtemp: ") + std::strerror(errno);
        return;
    }
    s.dir = dirTemplate;
    s.checkout = s.dir + "/checkout";
    s.log = s.dir + "/log";
    s.errors = s.dir + "/errors";
    s.bare = s.dir + "/bare";
    const char* chosen = std::getenv("SCRIPT_STOP_BENCH_SCRIPTS");
    s.scripts = chosen != nullptr && *chosen != '\0' ? chosen : SOUNDBAR_SOURCE_DIR "/scripts";
    s.scripts = fs::absolute(s.scripts).lexically_normal().string();

    std::error_code error;
    fs::create_directories(s.checkout + "/scripts", error);
    fs::create_directories(s.checkout + "/build", error);
    fs::create_directories(s.dir + "/bin", error);
    fs::create_directories(s.dir + "/tmp", error);
    for (const char* script : {"test", "install-deps", "lib"}) {
        if (!fs::exists(s.scripts + "/" + script)) {
            s.failure = s.scripts + " has no " + script;
            return;
        }
        fs::create_symlink(s.scripts + "/" + script, s.checkout + "/scripts/" + script, error);
    }
    for (const char* name : {"dpkg-query", "apt-get", "cmake", "ctest", "sudo"}) {
        fs::create_symlink(SCRIPT_STOP_STANDIN, s.dir + "/bin/" + name, error);
    }
    if (error) {
        s.failure = "the checkout: " + error.message();
        return;
    }
    std::ofstream(s.bare) << "#!/usr/bin/env bash\n"
                             "# Runs a command as a job, and passes a TERM on to it at once as signal $1.\n"
                             "signal=$1\n"
                             "shift\n"
                             "trap 'kill -s \"$signal\" \"$job\"' TERM\n"
                             "\"$@\" &\n"
                             "job=$!\n"
                             "wait \"$job\" || wait \"$job\"\n";
    fs::permissions(s.bare, fs::perms::owner_all, error);

    std::string arch;
    if (FILE* dpkg = popen("dpkg --print-architecture 2>/dev/null", "r")) {
        char line[64] = {};
        if (fgets(line, sizeof line, dpkg) != nullptr) {
            arch = line;
        }
        pclose(dpkg);
    }
    arch.erase(arch.find_last_not_of(" \n") + 1);
    if (arch.empty()) {
        s.failure = "dpkg --print-architecture said nothing";
        return;
    }
    const char* path = std::getenv("PATH");
    setenv("PATH", (s.dir + "/bin:" + (path != nullptr ? path : "/usr/bin:/bin")).c_str(), 1);
    setenv("SCRIPT_STOP_BENCH_LOG", s.log.c_str(), 1);
    setenv("SCRIPT_STOP_BENCH_ARCH", arch.c_str(), 1);
    setenv("TMPDIR", (s.dir + "/tmp").c_str(), 1);
    // (a benchmark run from a step of a script: its core limit is not the script's)
    unsetenv("SOUNDBAR_CORE_LIMIT");
}

// The processes now on the machine.
long processCount()
{
    long count = 0;
    std::error_code error;
    for (fs::directory_iterator e("/proc", error), end; !error && e != end; e.increment(error)) {
        const std::string name = e->path().filename().string();
        count += std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }) ? 1 : 0;
    }
    return count;
}

// Forks sleepers until the machine holds `target` processes (others' may end meanwhile); they
// sleep until the benchmark ends them, or ends itself. Returns the count it found.
long holdProcesses(long target)
{
    Setup& s = setup();
    const long found = processCount();
    const pid_t parent = getpid();
    for (long i = found; i < target; ++i) {
        const pid_t p = fork();
        if (p == 0) {
            // (another user's, as on a shared machine; the change of user clears the parent's death
            // signal, so it comes first)
            constexpr uid_t kNobody = 65534;
            if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
                _exit(1);
            }
            prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
            prctl(PR_SET_NAME, "stop-bench-idle", 0, 0, 0);
            if (getppid() != parent) {
                _exit(0);
            }
            for (;;) {
                pause();
            }
        }
        if (p < 0) {
            s.failure = "fork of an idle process: " + std::string(std::strerror(errno));
            break;
        }
        s.idle.push_back(p);
    }
    return std::max(found, target);
}

void endIdle()
{
    Setup& s = setup();
    for (const pid_t p : s.idle) {
        kill(p, SIGKILL);
    }
    for (const pid_t p : s.idle) {
        while (waitpid(p, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    s.idle.clear();
}

enum class Step { Build, PackageManager };

struct Stop {
    double toSignalMs = 0;
    double toEndMs = 0;
};

void napFor(std::chrono::milliseconds length)
{
    std::this_thread::sleep_for(length);
}

// True once process `p` has ended (left unreaped, so its pid, and its group's, stay its own).
bool ended(pid_t p)
{
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(p), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == p;
}

// Runs the script (or the bare one) to `step`, sends it a TERM and times the stop; on a failure,
// says why in `why`.
bool stopOnce(Step step, bool bare, std::mt19937& random, Stop& stop, std::string& why)
{
    const Setup& s = setup();
    std::ofstream(s.log, std::ios::trunc).close();
    const bool install = step == Step::PackageManager;
    if (install) {
        setenv("SCRIPT_STOP_BENCH_MISSING", kMissingPackage, 1);
    } else {
        unsetenv("SCRIPT_STOP_BENCH_MISSING");
    }
    std::vector<std::string> args;
    if (!bare) {
        args = {s.checkout + "/scripts/test"};
    } else if (install) {
        args = {s.bare, "INT", "apt-get", "install", "-y", kMissingPackage};
    } else {
        args = {s.bare, "TERM", "cmake", "--build", "build/asan"};
    }
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, s.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        why = args[0] + ": " + std::strerror(spawned);
        return false;
    }
    runningSession = pid;
    const std::string who = bare ? "the bare script" : "scripts/test";

    bool ok = false;
    const std::string tag = install ? "install" : "build";
    const long long startLimit = nowNs() + kStepStartLimitNs;
    while (logged(s.log, tag) < 0 && !ended(pid) && nowNs() < startLimit) {
        napFor(std::chrono::milliseconds(5));
    }
    if (logged(s.log, tag) < 0) {
        why = who + " never reached its " + tag + (ended(pid) ? " (it ended)" : " (time out)");
    } else {
        napFor(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 99)(random)));
        const long long sent = nowNs();
        kill(pid, SIGTERM);
        long long heard = -1;
        const long long stopLimit = sent + kStopLimitNs;
        while ((heard = logged(s.log, "sig")) < 0 && nowNs() < stopLimit) {
            napFor(std::chrono::milliseconds(5));
        }
        while (!ended(pid) && nowNs() < stopLimit) {
            napFor(std::chrono::milliseconds(5));
        }
        const long long end = nowNs();
        if (heard < 0) {
            why = "the " + tag + " of " + who + " got no signal";
        } else if (end >= stopLimit) {
            why = who + " did not end after the stop";
        } else {
            stop.toSignalMs = static_cast<double>(heard - sent) * 1e-6;
            stop.toEndMs = static_cast<double>(end - sent) * 1e-6;
            ok = true;
        }
    }
    // (whatever the stop left of the session, a stand-in that was never told say)
    kill(-pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    runningSession = 0;
    if (!ok) {
        why += ": " + fileText(s.errors) + fileText(s.log);
    }
    return ok;
}

double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    if (values.size() % 2 != 0) {
        return *middle;
    }
    return (*middle + *std::max_element(values.begin(), middle)) / 2;
}

double mean(const std::vector<double>& values)
{
    return values.empty() ? 0 : std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

void stopToStep(benchmark::State& state, Step step)
{
    const Setup& s = setup();
    if (!s.failure.empty()) {
        state.SkipWithError(s.failure.c_str());
        return;
    }
    state.SetLabel(s.scripts);
    std::mt19937 random(std::random_device{}());
    std::vector<double> script;
    std::vector<double> bare;
    std::vector<double> end;
    std::vector<double> processes;
    bool scriptFirst = true;
    for (auto _ : state) {
        processes.push_back(static_cast<double>(holdProcesses(s.processes)));
        if (!s.failure.empty()) {
            state.SkipWithError(s.failure.c_str());
            break;
        }
        Stop scriptStop;
        Stop bareStop;
        std::string why;
        // Turn about, so that neither always follows the other.
        const bool ran = scriptFirst ? stopOnce(step, false, random, scriptStop, why) &&
                                           stopOnce(step, true, random, bareStop, why)
                                     : stopOnce(step, true, random, bareStop, why) &&
                                           stopOnce(step, false, random, scriptStop, why);
        if (!ran) {
            state.SkipWithError(why.c_str());
            break;
        }
        scriptFirst = !scriptFirst;
        script.push_back(scriptStop.toSignalMs);
        bare.push_back(bareStop.toSignalMs);
        end.push_back(scriptStop.toEndMs);
        state.SetIterationTime(scriptStop.toSignalMs * 1e-3);
    }
    if (script.empty()) {
        return;
    }
    state.counters["script_ms"] = median(script);
    state.counters["script_mean_ms"] = mean(script);
    state.counters["script_worst_ms"] = *std::max_element(script.begin(), script.end());
    state.counters["bare_ms"] = median(bare);
    state.counters["bare_mean_ms"] = mean(bare);
    state.counters["bare_worst_ms"] = *std::max_element(bare.begin(), bare.end());
    state.counters["x_bare"] = median(script) / median(bare);
    state.counters["script_end_ms"] = median(end);
    state.counters["processes"] = *std::min_element(processes.begin(), processes.end());
    state.counters["sleepers"] = static_cast<double>(s.idle.size());
}

void BM_StopToBuild(benchmark::State& state)
{
    stopToStep(state, Step::Build);
}

void BM_StopToPackageManager(benchmark::State& state)
{
    stopToStep(state, Step::PackageManager);
}

long fromEnv(const char* name, long otherwise)
{
    const char* given = std::getenv(name);
    return given != nullptr && *given != '\0' ? std::max(0L, std::strtol(given, nullptr, 10)) : otherwise;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    const long runs = std::max(1L, fromEnv("SCRIPT_STOP_BENCH_RUNS", 15));
    signal(SIGINT, stopBenchmark);
    signal(SIGTERM, stopBenchmark);
    signal(SIGHUP, stopBenchmark);
    setup().processes = fromEnv("SCRIPT_STOP_BENCH_PROCESSES", 3000);
    prepare();
    for (auto [name, function] : {std::pair{"BM_StopToBuild", BM_StopToBuild},
                                  std::pair{"BM_StopToPackageManager", BM_StopToPackageManager}}) {
        benchmark::RegisterBenchmark(name, function)
            ->UseManualTime()
            ->Iterations(runs)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    endIdle();
    if (!setup().dir.empty()) {
        std::error_code ignored;
        fs::remove_all(setup().dir, ignored);
    }
    return 0;
}
