/*
 * Runs programs as children and watches them and their threads from outside through /proc. waitFor
 * is the polling loop under the waits: waitChildExit polls waitpid with it, and waitBurstRead
 * polls the counts of threadReads, which, like threadSleeps, gets its text from procText. The
 * caller keeps the pid and the optional status between calls, as nothing is stored here.
 */
#include "tests/support/child_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <sstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace sbtest {

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds deadline, std::chrono::milliseconds poll)
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(poll);
    }
    return true;
}

pid_t spawnChild(std::vector<std::string> argv, int stdoutFd, bool withStderr, char* const* envp)
{
    // These pointers lead into argv's own strings; argv is a by-value copy that outlives the spawn
    // call. The list must end with a null pointer.
    std::vector<char*> cargv;
    for (auto& a : argv) {
        cargv.push_back(a.data());
    }
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
        if (withStderr) {
            posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDERR_FILENO);
        }
    }
    pid_t pid = -1;
    // posix_spawnp returns an error number, and the pid is unspecified after a failure, so it is
    // set back to -1.
    if (posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), envp != nullptr ? envp : environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::optional<int> waitChildExit(pid_t pid, std::optional<int>& status, std::chrono::milliseconds deadline,
                                 std::chrono::milliseconds poll)
{
    // A child can be reaped only once, so a status already kept must end the call before waitpid
    // is tried again.
    if (status || pid <= 0) {
        return status;
    }
    waitFor(
        [&] {
            int raw = 0;
            if (waitpid(pid, &raw, WNOHANG) == pid) {
                status = raw;
            }
            return status.has_value();
        },
        deadline, poll);
    return status;
}

std::string procText(const std::string& path)
{
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return text;
    }
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof(buffer))) > 0;) {
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

ThreadReads threadReads(pid_t pid, const std::string& thread)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    ThreadReads counts;
    for (dirent* e = dir != nullptr ? ::readdir(dir) : nullptr; e != nullptr; e = ::readdir(dir)) {
        const std::string task = tasks + "/" + e->d_name;
        // The kernel ends comm with a newline and keeps at most 15 characters of a thread's name,
        // so a longer name finds nothing.
        if (procText(task + "/comm") != thread + "\n") {
            continue;
        }
        std::istringstream io(procText(task + "/io"));
        std::string key;
        long long value = 0;
        while (io >> key >> value) {
            if (key == "rchar:") {
                counts.bytes = value;
            } else if (key == "syscr:") {
                counts.calls = value;
            }
        }
        break;
    }
    if (dir != nullptr) {
        ::closedir(dir);
    }
    // With only one of the two counts found, both are given as -1.
    return counts.bytes >= 0 && counts.calls >= 0 ? counts : ThreadReads{};
}

bool waitBurstRead(pid_t pid, const std::string& thread, const ThreadReads& before, long long bytes,
                   std::chrono::milliseconds deadline)
{
    constexpr auto kPoll = std::chrono::milliseconds(5);
    if (!waitFor([&] { return threadReads(pid, thread).bytes >= before.bytes + bytes; }, deadline, kPoll)) {
        return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The count is taken after the pause, so only a read call made later ends the wait.
    const long long calls = threadReads(pid, thread).calls;
    return waitFor([&] { return threadReads(pid, thread).calls > calls; }, deadline, kPoll);
}

bool threadSleeps(pid_t tid)
{
    const std::string line = procText("/proc/self/task/" + std::to_string(tid) + "/stat");
    // The thread's name stands in parentheses and may hold ')' itself, so the last one is sought.
    // In "7 (io) S 1" it is at index 5 and the state at 7.
    const auto end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'S';
}

}  // namespace sbtest
