// Holds processes at chosen system calls (ptrace), so a test can keep a race's window open as
// long as it likes instead of hoping a loaded machine opens it.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace sbtest {

class SyscallHold {
public:
    // One system-call stop of a traced process: its entry (`args`) or its exit (`result`, and the
    // entry's `args` again).
    struct Stop {
        pid_t tid = 0;
        bool entry = false;
        bool forked = false;  // a process the traced ones started, not yet another program
        bool first = false;   // its first system call since it was started
        uint64_t nr = 0;
        std::array<uint64_t, 6> args{};
        int64_t result = 0;
    };
    // Whether to hold the process at `stop`; then `release` is asked, every millisecond or so,
    // until it says the process may go on (it is given the process and how long it has waited).
    using Decide = std::function<bool(const Stop& stop)>;
    using Release = std::function<bool(pid_t tid, std::chrono::milliseconds held)>;

    // Traces `pids` from a thread of its own; with `followForks`, also what they start, until it
    // becomes another program. `syscallsOfPids`: whether the given processes' own system calls are
    // looked at (those they start always are).
    SyscallHold(std::vector<pid_t> pids, bool followForks, bool syscallsOfPids, Decide decide, Release release);
    // Lets every held process go and lets go of every traced one.
    ~SyscallHold();
    SyscallHold(const SyscallHold&) = delete;
    SyscallHold& operator=(const SyscallHold&) = delete;

    // False when the machine lets no test trace these processes (a ptrace policy).
    bool attached() const { return attached_; }
    // How many times a process was held so far.
    int holds() const { return holds_.load(); }
    // Ends the tracing (as the destructor does), waiting for the thread.
    void stop();

    // The bytes of another process's memory, or empty.
    static std::string peek(pid_t tid, uint64_t address, size_t size);
    // The NUL-ended text at `address` in another process (at most `max` bytes).
    static std::string peekText(pid_t tid, uint64_t address, size_t max = 4096);
    // The words of the argument vector at `address` in another process (at most `max`).
    static std::vector<std::string> peekWords(pid_t tid, uint64_t address, size_t max = 16);
    // Whether `signal` waits to be delivered to process `pid`.
    static bool pending(pid_t pid, int signal);
    // The parent of process `pid`, or -1.
    static pid_t parentOf(pid_t pid);

private:
    void run(std::vector<pid_t> pids);

    bool followForks_;
    bool syscallsOfPids_;
    Decide decide_;
    Release release_;
    std::atomic<bool> attached_{false};
    std::atomic<bool> ready_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<int> holds_{0};
    std::thread thread_;
};

}  // namespace sbtest
