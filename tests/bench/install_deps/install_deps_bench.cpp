// scripts/install-deps from its package check to the package manager. The real script runs with
// --run, from the checkout (it finds lib/steps beside itself), with stand-ins first on PATH for
// dpkg-query and apt-get (and sudo, for a run as another user than root; see
// install_deps_standin.cpp): dpkg-query answers at once that every package is installed except one
// it does not know, so the script goes on to the package manager. Every call writes its
// CLOCK_MONOTONIC time to a log, so the script's time is read from the calls themselves, with
// nothing of the benchmark's own process in between.
//
// "deps_ms": from the end of the last dpkg-query call (its answer written, just before it exits) to
// the start of the first apt-get call (its main, so the start of apt-get's process is counted).
// "bare_ms": the same for a bash script that only calls the two one after the other (the reference
// beside it); "x_bare" sets their medians against each other, i.e. what install-deps adds.
// "deps_check_ms": from the start of the first dpkg-query call instead, the whole check included.
// The benchmark's time is deps_ms's mean. Each run of install-deps is set beside a run of the bare
// script, taking turns; "remade" counts the runs made again because install-deps waited for a
// package manager at work on the machine (a wait that is no part of the way).
// INSTALL_DEPS_BENCH_SCRIPT names another install-deps to run (an older one, to compare);
// INSTALL_DEPS_BENCH_RUNS the number of runs of each (15 by default: a run of an old one on a
// loaded machine took minutes). Figures are kept in results.md beside this file.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kLogVar = "INSTALL_DEPS_BENCH_LOG";
constexpr const char* kUnknownVar = "INSTALL_DEPS_BENCH_UNKNOWN";
constexpr const char* kArchVar = "INSTALL_DEPS_BENCH_ARCH";
// One of --run's packages, the last one checked: the whole check runs before the package manager.
constexpr const char* kUnknownPackage = "unzip";
constexpr int kAttempts = 5;

// The calls of one run, from the log: -1 where there was none.
struct Calls {
    long long firstQueryStart = -1;
    long long lastQueryEnd = -1;  // before the first apt-get call
    long long firstAptGet = -1;
};

Calls readCalls(const std::string& path)
{
    Calls calls;
    std::ifstream log(path);
    long long ns = 0;
    std::string tag;
    while (calls.firstAptGet < 0 && log >> ns >> tag) {
        if (tag == "q+" && calls.firstQueryStart < 0) {
            calls.firstQueryStart = ns;
        } else if (tag == "q-") {
            calls.lastQueryEnd = ns;
        } else if (tag == "apt") {
            calls.firstAptGet = ns;
        }
    }
    return calls;
}

std::string fileText(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Setup {
    std::string dir;
    std::string log;
    std::string errors;
    std::string bare;
    std::string script;
    std::string failure;  // empty once ready
};

Setup& setup()
{
    static Setup s;
    return s;
}

// The stand-ins' folder first on PATH, the bare script, and what the stand-ins read; on a failure,
// says why in setup().failure.
void prepare()
{
    Setup& s = setup();
    char dirTemplate[] = "/tmp/install-deps-bench.XXXXXX";
    if (mkdtemp(dirTemplate) == nullptr) {
        s.failure = std::string("mkdtemp: ") + std::strerror(errno);
        return;
    }
    s.dir = dirTemplate;
    s.log = s.dir + "/calls";
    s.errors = s.dir + "/errors";
    s.bare = s.dir + "/bare";
    const char* chosen = std::getenv("INSTALL_DEPS_BENCH_SCRIPT");
    s.script = chosen != nullptr ? chosen : SOUNDBAR_SOURCE_DIR "/scripts/install-deps";

    std::error_code error;
    for (const char* name : {"dpkg-query", "apt-get", "sudo"}) {
        std::filesystem::create_symlink(INSTALL_DEPS_STANDIN, s.dir + "/" + name, error);
        if (error) {
            s.failure = "link " + std::string(name) + ": " + error.message();
            return;
        }
    }
    std::ofstream(s.bare) << "#!/usr/bin/env bash\n"
                             "dpkg-query -W -f='${Architecture} ${Status}\\n' "
                          << kUnknownPackage << "\napt-get update\n";
    std::filesystem::permissions(s.bare, std::filesystem::perms::owner_all, error);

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
    setenv("PATH", (s.dir + ":" + (path != nullptr ? path : "/usr/bin:/bin")).c_str(), 1);
    setenv(kLogVar, s.log.c_str(), 1);
    setenv(kUnknownVar, kUnknownPackage, 1);
    setenv(kArchVar, arch.c_str(), 1);
}

// Runs `program args...` with no input and its output dropped, and reads its calls; on a failure,
// or a run without a dpkg-query call before an apt-get call, says why in `why`. `waited`: the run
// waited for a package manager at work on the machine (install-deps says so).
bool runOnce(const std::string& program, const std::vector<std::string>& args, Calls& calls, bool& waited,
             std::string& why)
{
    const Setup& s = setup();
    std::ofstream(s.log, std::ios::trunc).close();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, s.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        why = program + ": " + std::strerror(spawned);
        return false;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    calls = readCalls(s.log);
    waited = fileText(s.errors).find("another package manager is at work") != std::string::npos;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        why = program + " ended with wait status " + std::to_string(status) + ": " + fileText(s.errors);
        return false;
    }
    if (calls.firstAptGet < 0 || calls.lastQueryEnd < 0) {
        why = program + " made no dpkg-query call before an apt-get call: " + fileText(s.errors);
        return false;
    }
    return true;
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

void BM_InstallDepsToAptGet(benchmark::State& state)
{
    const Setup& s = setup();
    if (!s.failure.empty()) {
        state.SkipWithError(s.failure.c_str());
        return;
    }
    state.SetLabel(s.script);
    std::vector<double> deps;
    std::vector<double> bare;
    std::vector<double> check;
    std::string why;
    bool depsFirst = true;
    int remade = 0;
    for (auto _ : state) {
        Calls depsCalls;
        Calls bareCalls;
        bool ran = false;
        bool waited = false;
        // A run that waited for a package manager of the machine's (a test of another user's with a
        // stand-in of its own, say) timed that wait, not the way: it is made again.
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            bool bareWaited = false;
            // Turn about, so that neither always follows the other.
            ran = depsFirst ? runOnce(s.script, {"--run"}, depsCalls, waited, why) &&
                                  runOnce(s.bare, {}, bareCalls, bareWaited, why)
                            : runOnce(s.bare, {}, bareCalls, bareWaited, why) &&
                                  runOnce(s.script, {"--run"}, depsCalls, waited, why);
            if (!ran || !waited) {
                break;
            }
            ++remade;
        }
        if (ran && waited) {
            ran = false;
            why = "a package manager of the machine's was at work in every attempt";
        }
        if (!ran) {
            state.SkipWithError(why.c_str());
            break;
        }
        depsFirst = !depsFirst;
        const double seconds = static_cast<double>(depsCalls.firstAptGet - depsCalls.lastQueryEnd) * 1e-9;
        deps.push_back(seconds);
        bare.push_back(static_cast<double>(bareCalls.firstAptGet - bareCalls.lastQueryEnd) * 1e-9);
        check.push_back(static_cast<double>(depsCalls.firstAptGet - depsCalls.firstQueryStart) * 1e-9);
        state.SetIterationTime(seconds);
    }
    if (deps.empty()) {
        return;
    }
    state.counters["deps_ms"] = median(deps) * 1e3;
    state.counters["deps_max_ms"] = *std::max_element(deps.begin(), deps.end()) * 1e3;
    state.counters["bare_ms"] = median(bare) * 1e3;
    state.counters["x_bare"] = median(deps) / median(bare);
    state.counters["deps_check_ms"] = median(check) * 1e3;
    state.counters["remade"] = remade;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    const char* runs = std::getenv("INSTALL_DEPS_BENCH_RUNS");
    const long iterations = runs != nullptr ? std::max(1L, std::strtol(runs, nullptr, 10)) : 15;
    prepare();
    benchmark::RegisterBenchmark("BM_InstallDepsToAptGet", BM_InstallDepsToAptGet)
        ->UseManualTime()
        ->Iterations(iterations)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!setup().dir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(setup().dir, ignored);
    }
    return 0;
}
