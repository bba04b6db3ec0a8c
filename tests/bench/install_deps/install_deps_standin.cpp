// The stand-ins install_deps_bench puts first on PATH, one program called by the name of each
// through links. Small and without the C++ library, so that starting one costs about what starting
// any process costs: the figures are the script's, not the stand-ins'.
//   dpkg-query  answers at once as dpkg-query -W does for the -f format given: every package is
//               installed, except $INSTALL_DEPS_BENCH_UNKNOWN, which it does not know (status 1,
//               nothing printed). A name without an architecture is $INSTALL_DEPS_BENCH_ARCH's.
//   apt-get     prints nothing and succeeds.
//   sudo        runs its arguments.
// dpkg-query's start and end ("q+", "q-") and apt-get's start ("apt") are appended to
// $INSTALL_DEPS_BENCH_LOG with their CLOCK_MONOTONIC time in ns, the benchmark's clock.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

void logCall(const char* tag)
{
    const char* path = std::getenv("INSTALL_DEPS_BENCH_LOG");
    if (path == nullptr) {
        return;
    }
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    char line[64];
    const int length =
        std::snprintf(line, sizeof line, "%lld %s\n", static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec, tag);
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    // (one write per line: the log's order is the calls' order)
    [[maybe_unused]] const ssize_t written = write(fd, line, static_cast<size_t>(length));
    close(fd);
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
    logCall("q+");
    const char* unknown = std::getenv("INSTALL_DEPS_BENCH_UNKNOWN");
    const char* native = std::getenv("INSTALL_DEPS_BENCH_ARCH");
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
        } else if (unknown != nullptr && std::strcmp(arg, unknown) == 0) {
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
    logCall("q-");
    return status;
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
        logCall("apt");
        return 0;
    }
    if (std::strcmp(name, "sudo") == 0 && argc > 1) {
        execvp(argv[1], argv + 1);
        return 127;
    }
    std::fprintf(stderr, "%s: called by a name it does not stand in for\n", name);
    return 2;
}
