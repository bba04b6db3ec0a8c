#include "platform/quorid/quorid.h"

#include "common/support/support.h"
#include "platform/sbdev/sb_sysfs.h"
#include "platform/sbroot/sb_root.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <glob.h>
#include <iterator>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Args = std::vector<std::string>;

void appendLog(const char* command)
{
    const std::string logPath = sb::path(QUORID_LOG_PATH);
    std::error_code ec;
    fs::create_directories(fs::path(logPath).parent_path(), ec);
    int fd = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    std::string line(command);
    line += '\n';
    // One write per line keeps lines whole when several processes log at once.
    ssize_t written = write(fd, line.data(), line.size());
    (void)written;
    close(fd);
}

// The status of the first line of QUORID_RESULTS_PATH whose prefix begins the command; none when no
// line matches.
std::optional<int> configuredStatus(std::string_view command)
{
    std::ifstream in(sb::path(QUORID_RESULTS_PATH));
    std::string line;
    while (std::getline(in, line)) {
        char* end = nullptr;
        long status = std::strtol(line.c_str(), &end, 0);
        if (end == line.c_str()) {
            continue;
        }
        std::string_view prefix(end);
        while (!prefix.empty() && prefix.front() == ' ') {
            prefix.remove_prefix(1);
        }
        if (command.substr(0, prefix.size()) == prefix) {
            return static_cast<int>(status);
        }
    }
    return std::nullopt;
}

// Splits on blanks; single and double quotes group words and are removed, and outside quotes a
// backslash takes the next character as it is (the '\'' of a quoted quote).
Args splitWords(std::string_view line)
{
    Args words;
    std::string word;
    bool inWord = false;
    char quote = 0;
    bool escaped = false;
    for (char c : line) {
        if (escaped) {
            word += c;
            escaped = false;
        } else if (!quote && c == '\\') {
            escaped = true;
            inWord = true;
        } else if (quote) {
            if (c == quote) {
                quote = 0;
            } else {
                word += c;
            }
        } else if (c == '\'' || c == '"') {
            quote = c;
            inWord = true;
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord) {
                words.push_back(word);
                word.clear();
                inWord = false;
            }
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) {
        words.push_back(word);
    }
    return words;
}

// Maps a path operand under the root, expanding wildcards as a shell would.
Args mapOperand(const std::string& operand)
{
    const std::string mapped = sb::path(operand);
    if (mapped.find_first_of("*?[") == std::string::npos) {
        return {mapped};
    }
    Args matches;
    glob_t g{};
    if (glob(mapped.c_str(), 0, nullptr, &g) == 0) {
        for (size_t i = 0; i < g.gl_pathc; ++i) {
            matches.emplace_back(g.gl_pathv[i]);
        }
    }
    globfree(&g);
    return matches;
}

// Splits leading "-x" options from operands.
void takeOptions(const Args& args, std::string& options, Args& operands)
{
    bool optionsDone = false;
    for (size_t i = 1; i < args.size(); ++i) {
        if (!optionsDone && args[i].size() > 1 && args[i][0] == '-') {
            options += args[i].substr(1);
        } else {
            optionsDone = true;
            Args mapped = mapOperand(args[i]);
            operands.insert(operands.end(), mapped.begin(), mapped.end());
        }
    }
}

int doTouch(const Args& args)
{
    std::string options;
    Args paths;
    takeOptions(args, options, paths);
    int status = paths.empty() ? 1 : 0;
    for (const auto& p : paths) {
        int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) {
            status = 1;
            continue;
        }
        futimens(fd, nullptr);
        close(fd);
    }
    return status;
}

int doMkdir(const Args& args)
{
    std::string options;
    Args paths;
    takeOptions(args, options, paths);
    int status = paths.empty() ? 1 : 0;
    for (const auto& p : paths) {
        std::error_code ec;
        fs::create_directories(p, ec);
        if (ec || !fs::is_directory(p)) {
            status = 1;
        }
    }
    return status;
}

int doRmdir(const Args& args)
{
    std::string options;
    Args paths;
    takeOptions(args, options, paths);
    int status = paths.empty() ? 1 : 0;
    for (const auto& p : paths) {
        if (rmdir(p.c_str()) != 0) {
            status = 1;  // missing, not a directory, or not empty
        }
    }
    return status;
}

int doRm(const Args& args)
{
    std::string options;
    Args paths;
    takeOptions(args, options, paths);
    const bool recursive = options.find_first_of("rR") != std::string::npos;
    const bool force = options.find('f') != std::string::npos;
    int status = 0;
    for (const auto& p : paths) {
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(p))) {
            status = force ? status : 1;
        } else if (recursive) {
            fs::remove_all(p, ec);
        } else if (fs::is_directory(p) || !fs::remove(p, ec)) {
            status = 1;
        }
        if (ec) {
            status = 1;
        }
    }
    return status;
}

int doCopyOrMove(const Args& args, bool move)
{
    std::string options;
    Args paths;
    takeOptions(args, options, paths);
    if (paths.size() < 2) {
        return 1;
    }
    const fs::path target = paths.back();
    paths.pop_back();
    const bool intoDir = fs::is_directory(target);
    if (paths.size() > 1 && !intoDir) {
        return 1;
    }
    int status = 0;
    for (const auto& src : paths) {
        const fs::path dst = intoDir ? target / fs::path(src).filename() : target;
        std::error_code ec;
        if (move) {
            fs::rename(src, dst, ec);
        } else {
            const bool recursive = options.find_first_of("rRa") != std::string::npos;
            if (fs::is_directory(src) && !recursive) {
                status = 1;
                continue;
            }
            fs::copy(src, dst, fs::copy_options::overwrite_existing | fs::copy_options::recursive, ec);
        }
        if (ec) {
            status = 1;
        }
    }
    return status;
}

int doChmod(const Args& args)
{
    std::string options;
    Args operands;
    // The mode is the first operand; it must not be mapped as a path.
    Args raw(args.begin(), args.end());
    size_t i = 1;
    while (i < raw.size() && raw[i].size() > 1 && raw[i][0] == '-') {
        options += raw[i++].substr(1);
    }
    if (i + 1 >= raw.size()) {
        return 1;
    }
    char* end = nullptr;
    const unsigned long mode = std::strtoul(raw[i].c_str(), &end, 8);
    if (*end != '\0' || mode > 07777) {
        return 0;  // symbolic modes are only recorded
    }
    const bool recursive = options.find('R') != std::string::npos;
    int status = 0;
    for (size_t k = i + 1; k < raw.size(); ++k) {
        for (const auto& p : mapOperand(raw[k])) {
            if (chmod(p.c_str(), static_cast<mode_t>(mode)) != 0) {
                status = 1;
            }
            if (recursive && fs::is_directory(p)) {
                std::error_code ec;
                for (const auto& entry : fs::recursive_directory_iterator(p, ec)) {
                    chmod(entry.path().c_str(), static_cast<mode_t>(mode));
                }
            }
        }
    }
    return status;
}

int doEcho(const Args& args)
{
    size_t i = 1;
    bool newline = true;
    if (i < args.size() && args[i] == "-n") {
        newline = false;
        ++i;
    }
    std::string text;
    std::string target;
    bool append = false;
    for (; i < args.size(); ++i) {
        const std::string& w = args[i];
        if (w == ">" || w == ">>") {
            append = (w == ">>");
            if (i + 1 < args.size()) {
                target = args[++i];
            }
        } else if (w.rfind(">>", 0) == 0 || w.rfind('>', 0) == 0) {
            append = w.rfind(">>", 0) == 0;
            target = w.substr(append ? 2 : 1);
        } else {
            if (!text.empty()) {
                text += ' ';
            }
            text += w;
        }
    }
    if (target.empty()) {
        return 0;  // output to the daemon's own stdout is not kept
    }
    if (newline) {
        text += '\n';
    }
    // Sysfs nodes are the board's (the simulator's on a host): stored through the sysfs seam.
    if (target.rfind("/sys/", 0) == 0) {
        return sb_sysfs_write(target.c_str(), text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1;
    }
    const std::string mapped = sb::path(target);
    int fd = open(mapped.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
    if (fd < 0) {
        return 1;
    }
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok ? 0 : 1;
}

// How long a stand-in program may take: its scripts finish in milliseconds. Under the user-mode
// emulation that runs the board build, a child forked from a program with many threads can hang
// before it runs the program at all (the emulator's own locks are copied held); such a child is
// stopped and the command fails, instead of the calling thread waiting for it for good. On the
// host no such hang happens, and a loaded machine running sanitized builds was seen to take more
// than 10 s for a flash: there the bound is a minute. QUORID_STANDIN_LIMIT_MS shortens it for tests.
std::chrono::milliseconds standinLimit()
{
#if defined(__arm__)
    constexpr std::chrono::milliseconds kLimit = std::chrono::seconds(10);
#else
    constexpr std::chrono::milliseconds kLimit = std::chrono::seconds(60);
#endif
    const char* text = std::getenv("QUORID_STANDIN_LIMIT_MS");
    char* end = nullptr;
    const long ms = text != nullptr ? std::strtol(text, &end, 10) : 0;
    return text != nullptr && end != text && ms > 0 ? std::chrono::milliseconds(ms) : kLimit;
}

// The waiter's one report on its pipe: the program's raw wait status, or the errno of a spawn that
// failed. Written in one write of fewer than PIPE_BUF bytes, so it arrives whole or not at all.
enum class ReportKind : uint32_t { Status = 1, SpawnFailed = 2 };
struct Report {
    ReportKind kind;
    int32_t value;
};
constexpr size_t kReportSize = 8;  // kind, value: 32-bit each

void encodeReport(const Report& report, uint8_t (&bytes)[kReportSize])
{
    sb::storeLe32(bytes, static_cast<uint32_t>(report.kind));
    sb::storeLe32(bytes + 4, static_cast<uint32_t>(report.value));
}

std::optional<Report> decodeReport(const uint8_t (&bytes)[kReportSize])
{
    const uint32_t kind = sb::loadLe32(bytes);
    if (kind != static_cast<uint32_t>(ReportKind::Status) && kind != static_cast<uint32_t>(ReportKind::SpawnFailed)) {
        return std::nullopt;
    }
    return Report{static_cast<ReportKind>(kind), static_cast<int32_t>(sb::loadLe32(bytes + 4))};
}

struct SpawnSetup {
    posix_spawnattr_t attr{};
    posix_spawn_file_actions_t actions{};
    SpawnSetup() = default;
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
};

// The waiter: a child forked only to start the program and wait for it, so that its status reaches
// the caller on a pipe whoever reaps children in the calling process (the main program's reaper
// collects any child once a second). Forked from a program with many threads, it does only
// async-signal-safe work. Every signal is blocked in it (no handler of the caller runs here), and
// SIGCHLD is set to its default so an ignored SIGCHLD cannot have the kernel reap the program first.
[[noreturn]] void runWaiter(int report, char* const* argv, char* const* envp, const SpawnSetup& setup)
{
    setpgid(0, 0);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGCHLD, &dfl, nullptr);
    Report result{ReportKind::SpawnFailed, 0};
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, argv[0], &setup.actions, &setup.attr, argv, envp);
    if (failed != 0) {
        result.value = failed;
    } else {
        int wstatus = 0;
        pid_t got = -1;
        do {
            got = waitpid(pid, &wstatus, 0);
        } while (got < 0 && errno == EINTR);
        if (got != pid) {
            _exit(1);  // no status to give: the caller reads the pipe's end as a failure
        }
        result = Report{ReportKind::Status, wstatus};
    }
    uint8_t bytes[kReportSize];
    encodeReport(result, bytes);
    ssize_t written = -1;
    do {
        written = write(report, bytes, sizeof bytes);
    } while (written < 0 && errno == EINTR);
    _exit(0);
}

// Reads the waiter's report until `deadline` (none: no limit); nothing when the pipe ended without
// one or the deadline passed.
std::optional<Report> readReport(int fd, std::optional<std::chrono::steady_clock::time_point> deadline)
{
    using Clock = std::chrono::steady_clock;
    uint8_t bytes[kReportSize];
    size_t have = 0;
    while (have < sizeof bytes) {
        int timeout = -1;
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            if (left.count() <= 0) {
                return std::nullopt;
            }
            timeout = static_cast<int>(std::min<long long>(left.count(), 60'000));
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, timeout);
        if (ready < 0 && errno != EINTR) {
            return std::nullopt;
        }
        if (ready <= 0) {
            continue;
        }
        const ssize_t got = read(fd, bytes + have, sizeof bytes - have);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
            return std::nullopt;
        }
        have += got > 0 ? static_cast<size_t>(got) : 0;
    }
    return decodeReport(bytes);
}

// Runs `argv` (searched on PATH when its first word has no '/') with `envp` (the caller's
// environment when null) and answers its exit status: 1 when it did not exit normally, its status
// could not be read, or it was still running after `limit` (then it and every process of its group
// are killed); -1 when it could not be started. `quiet` sends its standard output to /dev/null.
// The program runs in a process group of its own, led by its waiter, so that one kill stops all
// of it, also when the waiter never got to start it.
int runProgram(Args argv, char* const* envp, bool quiet, std::optional<std::chrono::milliseconds> limit)
{
    std::vector<char*> cargv;
    for (auto& a : argv) {
        cargv.push_back(a.data());
    }
    cargv.push_back(nullptr);
    if (envp == nullptr) {
        envp = environ;
    }
    SpawnSetup setup;
    if (posix_spawnattr_init(&setup.attr) != 0 || posix_spawn_file_actions_init(&setup.actions) != 0) {
        return -1;
    }
    if (quiet && posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) != 0) {
        return -1;
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return -1;
    }
    sb::UniqueFd readEnd(ends[0]);
    sb::UniqueFd writeEnd(ends[1]);

    // The waiter starts with every signal blocked; the program gets the calling thread's mask back.
    sigset_t all;
    sigset_t callers;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &callers);
    posix_spawnattr_setsigmask(&setup.attr, &callers);
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK);
    const auto started = std::chrono::steady_clock::now();
    const pid_t waiter = fork();
    if (waiter == 0) {
        runWaiter(writeEnd.get(), cargv.data(), envp, setup);
    }
    pthread_sigmask(SIG_SETMASK, &callers, nullptr);
    if (waiter < 0) {
        return -1;
    }
    // Here as well as in the waiter: the group must exist before any kill of it, whichever runs first.
    setpgid(waiter, waiter);
    writeEnd.reset();

    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (limit) {
        deadline = started + *limit;
    }
    const std::optional<Report> report = readReport(readEnd.get(), deadline);
    const bool overran = !report && deadline && std::chrono::steady_clock::now() >= *deadline;
    if (overran) {
        kill(-waiter, SIGKILL);
        std::fprintf(stderr, "quorid: %s did not finish in %lld ms, stopped\n", cargv[0],
                     static_cast<long long>(limit->count()));
    }
    // The waiter ends right after its report (or was killed): collect it, unless the main program's
    // reaper already did (ECHILD).
    while (waitpid(waiter, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (!report) {
        return 1;
    }
    if (report->kind == ReportKind::SpawnFailed) {
        return -1;
    }
    return WIFEXITED(report->value) ? WEXITSTATUS(report->value) : 1;
}

// unzip is run as a program (never through a shell) with its paths mapped under the root.
int doUnzip(const Args& args)
{
    Args argv{"unzip", "-q"};
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& w = args[i];
        if (w == "-d" && i + 1 < args.size()) {
            argv.push_back(w);
            argv.push_back(sb::path(args[++i]));
        } else if (w.size() > 1 && w[0] == '-') {
            argv.push_back(w);
        } else {
            argv.push_back(sb::path(w));
        }
    }
    return runProgram(std::move(argv), nullptr, true, std::nullopt);
}

constexpr std::string_view kStandinVars[] = {"SOUNDBAR_ROOT=", "QUORID_STATUS=", "QUELLIP_PROGRESS_KEY="};

// Separate programs (the flashing program, the FUSE exFAT mounter) are run as their stand-ins with
// the words of the line as their arguments, the root in their environment and, when the results
// file named a status for the line, that status as QUORID_STATUS; the exit status is the command's.
// `more` adds "NAME=value" words to their environment.
int runStandin(const char* program, const Args& args, std::optional<int> configured,
               const std::vector<std::string>& more = {})
{
    Args argv{program};
    argv.insert(argv.end(), args.begin() + 1, args.end());
    std::vector<std::string> envStrings{"SOUNDBAR_ROOT=" + sb::root()};
    if (configured) {
        envStrings.push_back("QUORID_STATUS=" + std::to_string(*configured));
    }
    envStrings.insert(envStrings.end(), more.begin(), more.end());
    // What the caller's environment has of these is never passed on: each is this call's own.
    const auto own = [](std::string_view var) {
        return std::any_of(std::begin(kStandinVars), std::end(kStandinVars),
                           [var](std::string_view name) { return var.rfind(name, 0) == 0; });
    };
    for (char** e = environ; *e != nullptr; ++e) {
        if (!own(*e)) {
            envStrings.emplace_back(*e);
        }
    }
    std::vector<char*> cenv;
    for (auto& e : envStrings) {
        cenv.push_back(e.data());
    }
    cenv.push_back(nullptr);
    return runProgram(std::move(argv), cenv.data(), false, standinLimit());
}

// Writes the program's canned report to the line's output redirection; false when the program
// has no report.
bool writeCannedReport(const Args& words, int* status)
{
    const std::string report = sb::path(std::string(QUORID_REPORTS_DIR) + "/" + fs::path(words[0]).filename().string());
    std::ifstream in(report, std::ios::binary);
    if (!in) {
        return false;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    *status = 0;
    for (size_t i = 1; i + 1 < words.size(); ++i) {
        if (words[i] == ">" || words[i] == ">>") {
            const int fd = open(sb::path(words[i + 1]).c_str(),
                                O_WRONLY | O_CREAT | O_CLOEXEC | (words[i] == ">>" ? O_APPEND : O_TRUNC), 0644);
            if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
                *status = 1;
            }
            if (fd >= 0) {
                close(fd);
            }
        }
    }
    return true;
}

struct FileCommand {
    std::string_view name;
    int (*run)(const Args&);
};

// The flashing program reports its progress on the System V queue of ftok("/usr/bin/upgrade", 1);
// under a host root that key is derived here (sb::ftokKey), so its stand-in is given it.
int runQuellip(const Args& args)
{
    std::vector<std::string> more;
    if (const key_t key = sb::ftokKey(QUORID_QUELLIP_PROGRESS_PATH, 1); key != -1) {
        more.push_back("QUELLIP_PROGRESS_KEY=" + std::to_string(key));
    }
    return runStandin(QUORID_QUELLIP_PROGRAM, args, std::nullopt, more);
}

constexpr FileCommand kFileCommands[] = {
    {"touch", doTouch},
    {"mkdir", doMkdir},
    {"rm", doRm},
    {"rmdir", doRmdir},
    {"cp", [](const Args& a) { return doCopyOrMove(a, false); }},
    {"mv", [](const Args& a) { return doCopyOrMove(a, true); }},
    {"chmod", doChmod},
    {"echo", doEcho},
    {"unzip", doUnzip},
    {"quellip", runQuellip},
};

constexpr std::string_view kExfatFuse = "/sbin/mount.exfat-fuse";

}  // namespace

extern "C" int quorid_exec(const char* command, int flag)
{
    (void)flag;
    if (command == nullptr) {
        return -1;
    }
    // A root that is gone (a test's, removed at its end while a thread or a child of it still ran)
    // takes no command: logging or acting on it would make its folders again, left for good.
    const std::string root = sb::path("/");
    struct stat rootStat {};
    if (stat(root.c_str(), &rootStat) != 0) {
        std::fprintf(stderr, "quorid: the root %s is gone; not run: %s\n", root.c_str(), command);
        return -1;
    }
    appendLog(command);
    const std::optional<int> configured = configuredStatus(command);
    const Args words = splitWords(command);
    // The mounter's stand-in always runs: it may leave files behind whatever it answers.
    if (!words.empty() && words[0] == kExfatFuse) {
        return runStandin(QUORID_EXFAT_FUSE_PROGRAM, words, configured);
    }
    if (configured.value_or(0) != 0) {
        return *configured;
    }
    if (words.empty()) {
        return 0;
    }
    int reportStatus = 0;
    if (writeCannedReport(words, &reportStatus)) {
        return reportStatus;
    }
    for (const auto& fc : kFileCommands) {
        if (words[0] == fc.name) {
            return fc.run(words);
        }
    }
    return 0;
}
