/*
 * Keeps chosen processes stopped at their system calls for as long as a test's callbacks ask. The
 * constructor starts one thread, which attaches with ptrace and then polls each traced process for
 * a stop, an exit or an event. A system-call stop is described as a Stop and given to the decide
 * callback. If that returns true, the process is simply not resumed until the release callback
 * agrees. Both callbacks run on the tracing thread, so a slow one delays all the traced processes.
 * The flag set by stop() turns the same loop into one that detaches everything.
 */
#include "tests/scripts/syscall_hold.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sys/ptrace.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sbtest {

namespace {

using Clock = std::chrono::steady_clock;

struct Tracee {
    bool syscalls = false;  // stopped at its system calls, not only at events
    bool forked = false;
    bool ourChild = false;  // this process's own child: its end is left to its waiter
    // While set, the process sits in a system-call stop that has already been waited for, so the
    // loop asks only the release callback about it.
    bool held = false;
    // Set once the closing interrupt is sent, so that it isn't sent again on each pass.
    bool interrupted = false;
    bool calledYet = false;
    Clock::time_point heldAt;
    SyscallHold::Stop entry;  // the last system-call entry
};

// Must be asked before the process can end and be reaped, because the answer comes from its /proc
// entry.
bool isOurChild(pid_t pid)
{
    return SyscallHold::parentOf(pid) == getpid();
}

// The request lasts only until the next stop, so the kind of tracing is chosen again at each
// resume. PTRACE_SYSCALL stops at the next system-call entry or exit, PTRACE_CONT only at signals
// and events. A signal of 0 delivers nothing.
void resume(pid_t tid, const Tracee& t, int signal = 0)
{
    ptrace(t.syscalls ? PTRACE_SYSCALL : PTRACE_CONT, tid, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(signal)));
}

}  // namespace

SyscallHold::SyscallHold(std::vector<pid_t> pids, bool followForks, bool syscallsOfPids, Decide decide, Release release)
    : followForks_(followForks), syscallsOfPids_(syscallsOfPids), decide_(std::move(decide)), release_(std::move(release))
{
    // (a process is traced by the thread that attached to it: the whole tracing runs there)
    thread_ = std::thread([this, pids] { run(pids); });
    // Returns only after every attach has been tried, so attached() already has its final value
    // for the caller.
    while (!ready_.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

SyscallHold::~SyscallHold()
{
    stop();
}

// May be called again, or before the destructor: a joined thread is no longer joinable. Not to be
// called from decide or release, as the thread would then join itself.
void SyscallHold::stop()
{
    stopping_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
}

std::string SyscallHold::peek(pid_t tid, uint64_t address, size_t size)
{
    std::string bytes(size, '\0');
    iovec local{bytes.data(), size};
    iovec remote{reinterpret_cast<void*>(static_cast<uintptr_t>(address)), size};
    const ssize_t n = process_vm_readv(tid, &local, 1, &remote, 1, 0);
    // A failed read gives -1 and so an empty string, a partial one a shorter string. Callers
    // compare the size to notice either.
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return bytes;
}

std::string SyscallHold::peekText(pid_t tid, uint64_t address, size_t max)
{
    std::string text;
    // A page at a time: the text may end just before an unmapped page.
    while (text.size() < max) {
        const uint64_t at = address + text.size();
        // For an address whose offset in its page is 4080 this is 16 bytes; the reads after it
        // start on a page boundary and take 4096.
        const size_t toPageEnd = 4096 - static_cast<size_t>(at % 4096);
        const std::string part = peek(tid, at, toPageEnd);
        const size_t end = part.find('\0');
        text += part.substr(0, end);
        // Without a NUL, a full part means the text goes on in the next page; a short part means
        // nothing more can be read.
        if (end != std::string::npos || part.size() < toPageEnd) {
            break;
        }
    }
    return text;
}

pid_t SyscallHold::parentOf(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The name in parentheses may itself hold blanks or a ")", so the fields are counted from the
    // last one: "12 (a) b) S 7" gives state S and parent 7.
    const size_t close = all.rfind(')');
    char state = 0;
    int parent = 0;
    if (close == std::string::npos || std::sscanf(all.c_str() + close + 1, " %c %d", &state, &parent) != 2) {
        return -1;
    }
    return parent;
}

// Ends at the null pointer that closes the vector, at a pointer that can't be read, or after `max`
// words. Pointers are read at this program's own width, so the other process must have the same.
std::vector<std::string> SyscallHold::peekWords(pid_t tid, uint64_t address, size_t max)
{
    std::vector<std::string> words;
    for (size_t i = 0; i < max; ++i) {
        const std::string pointer = peek(tid, address + i * sizeof(uintptr_t), sizeof(uintptr_t));
        uintptr_t at = 0;
        if (pointer.size() != sizeof(at)) {
            break;
        }
        std::memcpy(&at, pointer.data(), sizeof(at));
        if (at == 0) {
            break;
        }
        words.push_back(peekText(tid, at));
    }
    return words;
}

bool SyscallHold::pending(pid_t pid, int signal)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    // Signals count from 1 and bits from 0: SIGTERM, 15, is bit 14, or 0x4000.
    const unsigned long long bit = 1ULL << (signal - 1);
    for (std::string line; std::getline(status, line);) {
        // SigPnd holds signals sent to the one thread, ShdPnd those sent to the process as a
        // whole.
        if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) {
            if (std::strtoull(line.c_str() + 7, nullptr, 16) & bit) {
                return true;
            }
        }
    }
    return false;
}

void SyscallHold::run(std::vector<pid_t> pids)
{
    std::map<pid_t, Tracee> tracees;
    // TRACESYSGOOD adds 0x80 to the signal number of a system-call stop, which is how the loop
    // tells it from a real SIGTRAP.
    long options = PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC;
    if (followForks_) {
        options |= PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK | PTRACE_O_TRACECLONE;
    }
    for (const pid_t pid : pids) {
        if (ptrace(PTRACE_SEIZE, pid, nullptr, reinterpret_cast<void*>(options)) != 0) {
            continue;
        }
        Tracee t;
        t.syscalls = syscallsOfPids_;
        t.ourChild = isOurChild(pid);
        // (stopped once, so that it goes on under the chosen kind of tracing)
        ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr);
        tracees[pid] = t;
    }
    // Set before ready_, since the constructor returns as soon as it sees ready_.
    attached_ = !tracees.empty();
    ready_ = true;

    const auto giveUpAt = [&] { return Clock::now() + std::chrono::seconds(30); };
    Clock::time_point endBy{};
    while (!tracees.empty()) {
        const bool ending = stopping_.load();
        if (ending && endBy == Clock::time_point{}) {
            endBy = giveUpAt();
        }
        if (ending && Clock::now() > endBy) {
            break;  // a process that never stops again: left traced, ended with this test
        }
        bool busy = false;
        // New children are added to the map during this walk; a std::map insertion leaves the
        // iterator valid.
        for (auto it = tracees.begin(); it != tracees.end();) {
            const pid_t tid = it->first;
            Tracee& t = it->second;
            if (t.held) {
                const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t.heldAt);
                if (ending) {
                    ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
                    it = tracees.erase(it);
                    continue;
                }
                if (release_(tid, held)) {
                    t.held = false;
                    resume(tid, t);
                }
                ++it;
                continue;
            }
            // A running process can't be detached, so it is interrupted first and let go at the
            // stop that follows.
            if (ending && !t.interrupted) {
                ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr);
                t.interrupted = true;
            }
            siginfo_t info{};
            // WNOWAIT only looks: the status stays in place, so the end of this process's own
            // child is still there for its waiter. __WALL covers children made by clone as well.
            if (waitid(P_PID, static_cast<id_t>(tid), &info, WEXITED | WSTOPPED | WNOHANG | WNOWAIT | __WALL) != 0) {
                it = tracees.erase(it);  // gone (reaped by its waiter)
                continue;
            }
            if (info.si_pid == 0) {
                ++it;
                continue;
            }
            busy = true;
            if (info.si_code == CLD_EXITED || info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED) {
                // For a process that isn't our child, the tracer has to collect the end before the
                // real parent is told of it.
                if (!t.ourChild) {
                    int ignored = 0;
                    waitpid(tid, &ignored, __WALL | WNOHANG);
                }
                it = tracees.erase(it);
                continue;
            }
            int status = 0;
            if (waitpid(tid, &status, __WALL | WNOHANG) != tid || !WIFSTOPPED(status)) {
                ++it;
                continue;
            }
            const int sig = WSTOPSIG(status);
            // A fork event arrives as status 0x1057f: signal 5 (SIGTRAP) and event 1. A
            // system-call stop is 0x857f: signal 0x85 and event 0.
            const int event = status >> 16;
            const bool signalStop = event == 0 && sig != (SIGTRAP | 0x80);
            if (ending) {
                // A signal caught at this moment is passed on with the detach, otherwise it would
                // be lost.
                ptrace(PTRACE_DETACH, tid, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(signalStop ? sig : 0)));
                it = tracees.erase(it);
                continue;
            }
            if (sig == (SIGTRAP | 0x80)) {
                __ptrace_syscall_info call{};
                if (ptrace(PTRACE_GET_SYSCALL_INFO, tid, reinterpret_cast<void*>(sizeof(call)), &call) <= 0) {
                    resume(tid, t);
                    ++it;
                    continue;
                }
                // Starts from the last entry, so an exit stop still carries the call's number and
                // arguments.
                Stop stop = t.entry;
                stop.tid = tid;
                stop.forked = t.forked;
                stop.first = !t.calledYet;
                t.calledYet = true;
                if (call.op == PTRACE_SYSCALL_INFO_ENTRY) {
                    stop.entry = true;
                    stop.nr = call.entry.nr;
                    for (size_t i = 0; i < stop.args.size(); ++i) {
                        stop.args[i] = call.entry.args[i];
                    }
                    t.entry = stop;
                } else {
                    stop.entry = false;
                    stop.result = call.exit.rval;
                }
                if (decide_(stop)) {
                    t.held = true;
                    t.heldAt = Clock::now();
                    ++holds_;
                } else {
                    resume(tid, t);
                }
            } else if (event == PTRACE_EVENT_FORK || event == PTRACE_EVENT_VFORK || event == PTRACE_EVENT_CLONE) {
                unsigned long child = 0;
                ptrace(PTRACE_GETEVENTMSG, tid, nullptr, &child);
                // Recorded before the child's own first stop is looked at. That stop then goes
                // through the branch for other events, which resumes it with system-call tracing.
                Tracee c;
                c.syscalls = true;
                c.forked = true;
                tracees.emplace(static_cast<pid_t>(child), c);
                resume(tid, t);
            } else if (event == PTRACE_EVENT_EXEC && t.forked) {
                // another program now: no longer the copy this is about
                ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
                it = tracees.erase(it);
                continue;
            } else if (event != 0) {
                resume(tid, t);  // an event stop, or the stop of an interrupt
            } else {
                resume(tid, t, sig);  // a signal on its way: delivered as it was sent
            }
            ++it;
        }
        // Sleeps only after a pass without news, so a burst of stops is handled without delay.
        if (!busy) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
}

}  // namespace sbtest
