// What tests that start programs as child processes share: polling a condition until a deadline,
// spawning a program with its output on a descriptor, collecting its exit status, and reading a
// thread's I/O counts.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace sbtest {

// Polls `condition` every `poll` until it holds (true) or the deadline passes (false).
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds deadline,
             std::chrono::milliseconds poll);

// Starts argv[0] (searched in PATH) with `envp` (nullptr: this process's environment); a
// descriptor of `stdoutFd` >= 0 becomes its standard output, and its standard error too with
// `withStderr`. The pid, or -1.
pid_t spawnChild(std::vector<std::string> argv, int stdoutFd, bool withStderr = false, char* const* envp = nullptr);

// Reaps `pid` once it has ended within the deadline and keeps its wait status in `status`; a
// status already kept (or no child) is returned as it is.
std::optional<int> waitChildExit(pid_t pid, std::optional<int>& status, std::chrono::milliseconds deadline,
                                 std::chrono::milliseconds poll);

// A file of /proc, whole; empty when it cannot be read. A process that ends while its file is read
// fails the read (ESRCH), which a std::ifstream would throw as an exception.
std::string procText(const std::string& path);

// A thread's read counts from /proc: bytes read and read calls.
struct ThreadReads {
    long long bytes = -1;
    long long calls = -1;
};

// The counts of the thread of process `pid` named `thread`; -1 each when the thread or its counts
// are not found.
ThreadReads threadReads(pid_t pid, const std::string& thread);

// Waits until that thread has read `bytes` more than `before` and then, 20 ms on, made one more
// read call: a reader that ends a burst at a read finding nothing has ended it by then. False when
// either did not come within `deadline`.
bool waitBurstRead(pid_t pid, const std::string& thread, const ThreadReads& before, long long bytes,
                   std::chrono::milliseconds deadline);

// True while thread `tid` of this process sleeps in the kernel (its state 'S').
bool threadSleeps(pid_t tid);

}  // namespace sbtest
