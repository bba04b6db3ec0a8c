// The stand-ins script_stop_bench puts first on PATH, one program called by the name of each
// through links. Small, static and without the C++ library, so that a stand-in's own start and
// wake-up cost about what any process's do: the figures are the scripts'.
//   dpkg-query  answers as dpkg-query -W does for the -f format given: every package is installed,
//               except $SCRIPT_STOP_BENCH_MISSING, which it does not know (status 1, nothing
//               printed). A name without an architecture is $SCRIPT_STOP_BENCH_ARCH's.
//   apt-get     a plan (-s) and an update succeed at once; an install runs until an INT, as apt
//               ends of a terminal's Ctrl-C. It runs under another process name: a process named
//               apt-get makes every install-deps on the machine wait, the benchmark's next run's
//               and other people's alike.
//   cmake       a configure writes what a configured tree holds and succeeds; a build (--build)
//               runs until a TERM, as Ninja does.
//   ctest       succeeds (a stop ends the script before it).
//   sudo        runs its arguments.
// The install and the build append "install" or "build" to $SCRIPT_STOP_BENCH_LOG once they listen
// for signals, then a line "sig N" for every signal they get, each with its CLOCK_MONOTONIC time in
// ns first (the benchmark's clock).

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

long long nowNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

void logLine(long long ns, const char* what)
{
    const char* path = std::getenv("SCRIPT_STOP_BENCH_LOG");
    if (path == nullptr) {
        return;
    }
    char line[64];
    const int length = std::snprintf(line, sizeof line, "%lld %s\n", ns, what);
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    // (one write per line: a reader never sees half of one)
    [[maybe_unused]] const ssize_t written = write(fd, line, static_cast<size_t>(length));
    close(fd);
}

void ignoreSignal(int) {}

// Says `tag` once every signal is listened for, then logs each signal it gets until `endsOn`.
int runUntil(const char* tag, int endsOn)
{
    const int heard[] = {SIGTERM, SIGINT, SIGQUIT, SIGHUP, SIGCONT, SIGUSR1, SIGUSR2};
    sigset_t set;
    sigemptyset(&set);
    for (const int s : heard) {
        sigaddset(&set, s);
    }
    sigprocmask(SIG_BLOCK, &set, nullptr);
    // (a handler of its own: a signal its caller ignored, as bash does INT for a job, is heard too)
    struct sigaction action {};
    action.sa_handler = ignoreSignal;
    sigemptyset(&action.sa_mask);
    for (const int s : heard) {
        sigaction(s, &action, nullptr);
    }
    logLine(nowNs(), tag);
    for (;;) {
        siginfo_t info{};
        const int s = sigwaitinfo(&set, &info);
        const long long at = nowNs();
        if (s < 0) {
            continue;
        }
        char what[16];
        std::snprintf(what, sizeof what, "sig %d", s);
        logLine(at, what);
        if (s == endsOn) {
            return 128 + s;
        }
    }
}

// The answer, written whole at the end.
char answer[16384];
size_t answerLength = 0;

bool put(const char* text, size_t length)
{
    if (length > sizeof answer - answerLength) {
        return false;
    }
    std::memcpy(answer + answerLength, text, length);
    answerLength += length;
    return true;
}

// One installed package's line of the format: the fields the scripts ask for, and backslash escapes.
bool expand(const char* format, const char* package, size_t packageLength, const char* arch)
{
    for (const char* c = format; *c != '\0'; ++c) {
        const char* end = nullptr;
        bool fits = true;
        if (c[0] == '\\' && c[1] != '\0') {
            ++c;
            const char escaped = *c == 'n' ? '\n' : *c == 't' ? '\t' : *c;
            fits = put(&escaped, 1);
        } else if (c[0] == '$' && c[1] == '{' && (end = std::strchr(c, '}')) != nullptr) {
            const char* field = c + 2;
            const size_t length = static_cast<size_t>(end - field);
            if (length == 12 && std::strncmp(field, "Architecture", 12) == 0) {
                fits = put(arch, std::strlen(arch));
            } else if (length == 6 && std::strncmp(field, "Status", 6) == 0) {
                fits = put("install ok installed", 20);
            } else if (length == 7 && std::strncmp(field, "Package", 7) == 0) {
                fits = put(package, packageLength);
            }
            c = end;
        } else {
            fits = put(c, 1);
        }
        if (!fits) {
            return false;
        }
    }
    return true;
}

int dpkgQuery(int argc, char** argv)
{
    const char* missing = std::getenv("SCRIPT_STOP_BENCH_MISSING");
    const char* native = std::getenv("SCRIPT_STOP_BENCH_ARCH");
    const char* format = "${Package}\t${Version}\n";
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strncmp(arg, "-f=", 3) == 0) {
            format = arg + 3;
        } else if (std::strncmp(arg, "--showformat=", 13) == 0) {
            format = arg + 13;
        } else if ((std::strcmp(arg, "-f") == 0 || std::strcmp(arg, "--showformat") == 0) && i + 1 < argc) {
            format = argv[++i];
        } else if (arg[0] == '-' || arg[0] == '\0') {
            continue;
        } else if (missing != nullptr && std::strcmp(arg, missing) == 0) {
            status = 1;
        } else {
            const char* colon = std::strchr(arg, ':');
            const size_t nameLength = colon != nullptr ? static_cast<size_t>(colon - arg) : std::strlen(arg);
            if (!expand(format, arg, nameLength, colon != nullptr ? colon + 1 : (native != nullptr ? native : ""))) {
                return 2;
            }
        }
    }
    for (size_t done = 0; done < answerLength;) {
        const ssize_t n = write(STDOUT_FILENO, answer + done, answerLength - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return 2;
        }
        done += static_cast<size_t>(n);
    }
    return status;
}

int aptGet(int argc, char** argv)
{
    prctl(PR_SET_NAME, "stop-bench-apt", 0, 0, 0);
    bool install = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-s") == 0 || std::strcmp(argv[i], "--simulate") == 0) {
            return 0;
        }
        install = install || std::strcmp(argv[i], "install") == 0;
    }
    return install ? runUntil("install", SIGINT) : 0;
}

// Every folder of `path` made, as mkdir -p does.
bool makeFolders(const char* path)
{
    char part[4096];
    const size_t length = std::strlen(path);
    if (length == 0 || length >= sizeof part) {
        return false;
    }
    std::memcpy(part, path, length + 1);
    for (size_t i = 1; i <= length; ++i) {
        if (part[i] == '/' || part[i] == '\0') {
            const char kept = part[i];
            part[i] = '\0';
            if (mkdir(part, 0755) != 0 && errno != EEXIST) {
                return false;
            }
            part[i] = kept;
        }
    }
    return true;
}

bool writeFile(const char* folder, const char* name, const char* text)
{
    char path[4096];
    if (std::snprintf(path, sizeof path, "%s/%s", folder, name) >= static_cast<int>(sizeof path)) {
        return false;
    }
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    const size_t length = std::strlen(text);
    const bool whole = write(fd, text, length) == static_cast<ssize_t>(length);
    close(fd);
    return whole;
}

int cmake(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--build") == 0) {
        return runUntil("build", SIGTERM);
    }
    const char* dir = nullptr;
    const char* generator = "Unix Makefiles";
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-B") == 0) {
            dir = argv[++i];
        } else if (std::strcmp(argv[i], "-G") == 0) {
            generator = argv[++i];
        }
    }
    if (dir == nullptr) {
        return 0;
    }
    char cache[512];
    std::snprintf(cache, sizeof cache, "CMAKE_GENERATOR:INTERNAL=%s\n", generator);
    const bool ninja = std::strcmp(generator, "Ninja") == 0;
    return makeFolders(dir) && writeFile(dir, "CMakeCache.txt", cache) &&
                   writeFile(dir, ninja ? "build.ninja" : "Makefile", "")
               ? 0
               : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* slash = std::strrchr(argv[0], '/');
    const char* name = slash != nullptr ? slash + 1 : argv[0];
    if (std::strcmp(name, "dpkg-query") == 0) {
        return dpkgQuery(argc, argv);
    }
    if (std::strcmp(name, "apt-get") == 0) {
        return aptGet(argc, argv);
    }
    if (std::strcmp(name, "cmake") == 0) {
        return cmake(argc, argv);
    }
    if (std::strcmp(name, "ctest") == 0) {
        return 0;
    }
    if (std::strcmp(name, "sudo") == 0 && argc > 1) {
        execvp(argv[1], argv + 1);
        return 127;
    }
    std::fprintf(stderr, "%s: called by a name it does not stand in for\n", name);
    return 2;
}
