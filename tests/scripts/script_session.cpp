/*
 * Starts a script as a child process on pipes or on a pseudo-terminal, feeds it input, gathers
 * what it prints and reaps it, and gives tests helpers that build a scratch checkout and read
 * /proc. The constructor assembles environment and arguments and leaves a process id, a descriptor
 * to write to and one to read from. Standard output and standard error share one stream, which
 * readSome() appends to said_ while a wait or finish() runs. finish() takes the exit status and
 * resets pid_, so signals and status questions belong before it.
 */
#include "tests/scripts/script_session.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <poll.h>
#include <set>
#include <sstream>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace sbtest {

RunSession::RunSession(const std::string& tmpDir, std::vector<std::string> args, const RunWay& way)
{
    // The run's own settings go to its environment only: this process's next case makes its
    // sandbox under the usual TMPDIR.
    std::vector<std::string> env{"TMPDIR=" + tmpDir};
    if (!way.build.empty()) {
        env.push_back("SOUNDBAR_RUN_BUILD=" + way.build);
    }
    env.insert(env.end(), way.env.begin(), way.env.end());
    for (char** e = environ; *e != nullptr; ++e) {
        // (a person starts the script from a shell: not as a step of scripts/test, which runs
        // these tests)
        if (strncmp(*e, "SOUNDBAR_RUN_BUILD=", 19) == 0 || strncmp(*e, "TMPDIR=", 7) == 0 ||
            strncmp(*e, "SOUNDBAR_CORE_LIMIT=", 20) == 0) {
            continue;
        }
        // Compares up to and including the equals sign: for "LANG=C" that is five characters, so
        // an inherited "LANG=de" is dropped while "LANGUAGE=de" is kept.
        const auto given = [e](const std::string& word) { return strncmp(*e, word.c_str(), word.find('=') + 1) == 0; };
        if (std::any_of(way.env.begin(), way.env.end(), given)) {
            continue;
        }
        // The folder goes in front of the inherited search path, so its programs win and the rest
        // are still found. A PATH given in way.env has already made the loop skip the inherited
        // one, and then pathFirst has no effect.
        if (!way.pathFirst.empty() && strncmp(*e, "PATH=", 5) == 0) {
            env.push_back("PATH=" + way.pathFirst + ":" + (*e + 5));
        } else {
            env.emplace_back(*e);
        }
    }
    // The pointers lead into the strings of env, so env must not grow or change from here until
    // the spawn. The null at the end marks the end of the list for exec.
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> words{"/bin/bash", std::string(SOUNDBAR_SOURCE_DIR) + "/scripts/run"};
    if (!way.checkout.empty()) {
        words = {way.script};  // its own first line names the shell
    }
    if (way.ignoreInt) {
        // An ignored signal stays ignored across exec, so the script begins with SIGINT ignored.
        // The first of the old words becomes $0 and the others "$@", so the same command runs,
        // under the same process id because of the exec.
        words.insert(words.begin(), {"/bin/sh", "-c", "trap '' INT; exec \"$0\" \"$@\""});
    }
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    if (way.terminal) {
        startOnTerminal(argv, envp, way.checkout);
        return;
    }
    int in[2];
    int out[2];
    // Close-on-exec keeps the pipe ends themselves out of the child, which gets only the copies
    // made by dup2. If it held the write end of its own input, closeInput() would never give it an
    // end of file.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        return;
    }
    if (way.outputPipeSize > 0) {
        // A smaller pipe makes the script block on writing sooner when the test does not read. The
        // kernel may round the size up.
        fcntl(out[0], F_SETPIPE_SZ, way.outputPipeSize);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (way.inputFile.empty()) {
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    } else if (way.inputFile == "-") {
        // The run starts with no standard input at all, which differs from an empty one. Here, as
        // with an input file, nobody reads the input pipe, so offer() gives false.
        posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, way.inputFile.c_str(), O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    if (!way.checkout.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, way.checkout.c_str());
    }
    // A process group of its own, as a shell gives a command: a terminal's Ctrl-C goes to it.
    // Its keys' signals at their defaults, as a shell gives them too (a test run may be started
    // with the quit key ignored, which a script could then not take).
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t keys;
    sigemptyset(&keys);
    sigaddset(&keys, SIGINT);
    sigaddset(&keys, SIGQUIT);
    posix_spawnattr_setsigdefault(&attr, &keys);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attr, 0);
    // posix_spawn returns its error instead of setting errno. With pid_ at -1, ended() says true,
    // finish() gives -1 and no signal is sent.
    if (posix_spawn(&pid_, argv[0], &actions, &attr, argv.data(), envp.data()) != 0) {
        pid_ = -1;
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop the child's ends: while it held out[1], reading would never reach the
    // end of the output, and while it held in[0], a write to a finished run would not fail.
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
}

RunSession::~RunSession()
{
    // Input is closed before the signal, so a script waiting in a read also gets its end of file.
    // finish() then reaps the child, and so a run that a test abandons leaves no zombie.
    closeInput();
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        finish();
    }
    if (output_ >= 0) {
        close(output_);
    }
}

// Writes the text in one call and tells whether all of it was taken; a partial write counts as
// false. SIGPIPE is blocked for this thread meanwhile, since by default it would end the whole
// test process when the reader is gone.
bool RunSession::offer(const std::string& text)
{
    sigset_t pipeSignal;
    sigset_t old;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
    const ssize_t wrote = write(input_, text.data(), text.size());
    sigset_t pending;
    sigpending(&pending);
    // The failed write left a SIGPIPE pending. It has to be taken before the old mask returns, or
    // it would be delivered at that moment.
    if (wrote < 0 && errno == EPIPE && sigismember(&pending, SIGPIPE) == 1) {
        int taken = 0;
        sigwait(&pipeSignal, &taken);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return wrote == static_cast<ssize_t>(text.size());
}

void RunSession::closeInput()
{
    if (input_ >= 0) {
        close(input_);
        input_ = -1;
    }
}

void RunSession::closeTerminal()
{
    // On a terminal both descriptors belong to the same master, and the hangup comes only when the
    // last one is closed. Nothing more can be read into said_ afterwards.
    closeInput();
    if (output_ >= 0) {
        close(output_);
        output_ = -1;
    }
}

void RunSession::send(const std::string& text)
{
    ASSERT_TRUE(offer(text)) << "the run's input is closed\n" << said_;
}

bool RunSession::ended() const
{
    siginfo_t info{};
    // WNOWAIT leaves the child unreaped, so finish() can still collect its status. With WNOHANG a
    // running child leaves si_pid at the zero set above.
    if (pid_ <= 0 || waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        return true;
    }
    // (a run a test traces reports its stops here too: those are no end)
    return info.si_pid != 0 && (info.si_code == CLD_EXITED || info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED);
}

bool RunSession::signalGroup(int signal) const
{
    // Both ways of starting make the run the leader of its own group, so its process id is also
    // the group's id. Descendants that moved to another group are not reached.
    return pid_ > 0 && killpg(pid_, signal) == 0;
}

std::string RunSession::terminalState() const
{
    termios mode{};
    if (output_ < 0 || tcgetattr(output_, &mode) != 0) {
        return "no terminal";
    }
    return "foreground group " + std::to_string(tcgetpgrp(output_)) + ", the run's group " +
           std::to_string(getpgid(pid_)) + ", keys " + ((mode.c_lflag & ISIG) != 0 ? "signal" : "do not signal") +
           ", echo " + ((mode.c_lflag & ECHO) != 0 ? "on" : "off") + ", line mode " +
           ((mode.c_lflag & ICANON) != 0 ? "on" : "off");
}

bool RunSession::signalScript(int signal) const
{
    return pid_ > 0 && kill(pid_, signal) == 0;
}

// Looks through all output so far, starting at offset from, so a caller can skip an earlier
// occurrence of the same text. A negative limitMs sets no overall deadline: each read may then
// wait kLimitMs, and silence for that long gives false.
bool RunSession::waitFor(const std::string& text, size_t from, int limitMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    while (said_.find(text, from) == std::string::npos) {
        if (limitMs >= 0 && Clock::now() >= deadline) {
            return false;
        }
        // With a deadline the wait goes in slices of 100 ms, and a quiet slice is no failure. A
        // limit of 250 ms may therefore end after about 300.
        if (!readSome(limitMs >= 0 ? 100 : kLimitMs, limitMs >= 0)) {
            return false;
        }
    }
    return true;
}

// Gives the exit code, or -1 for a run ended by a signal, one that overran the limit, or one
// already reaped. The raw status is kept in waitStatus_ only when the run ended in time.
int RunSession::finish(int limitMs)
{
    if (pid_ <= 0) {
        return -1;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    int status = 0;
    if (!reapBy(deadline, status)) {
        ADD_FAILURE() << "the run did not end within " << limitMs / 1000 << " s\n" << said_;
        // SIGTERM goes to the script alone, which lets it tidy up after itself. Only if that does
        // not end it in time is the whole group killed, and then the wait needs no limit.
        kill(pid_, SIGTERM);
        if (!reapBy(Clock::now() + std::chrono::milliseconds(kLimitMs), status)) {
            killpg(pid_, SIGKILL);
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
        pid_ = -1;
        return -1;
    }
    pid_ = -1;
    waitStatus_ = status;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool RunSession::waitForSlowly(const std::string& text, size_t chunk, int pauseMs)
{
    // Plays a slow reader: with a chunk of 100 and a pause of 50 ms it takes at most 2000 bytes a
    // second, so a fast writer fills the pipe and blocks. The chunk must not exceed readBuffer_,
    // and the full size is restored for later reads.
    readChunk_ = chunk;
    bool found = false;
    while (!(found = said_.find(text) != std::string::npos)) {
        usleep(static_cast<useconds_t>(pauseMs) * 1000);
        if (!readSome()) {
            break;
        }
    }
    readChunk_ = sizeof(readBuffer_);
    return found;
}

void RunSession::startOnTerminal(std::vector<char*>& argv, std::vector<char*>& envp, const std::string& dir)
{
    // O_NOCTTY keeps the terminal from becoming the test process's own controlling terminal.
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[64];
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof(name)) != 0) {
        ADD_FAILURE() << "no pseudo-terminal: " << strerror(errno);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opened by the leader of a new session, it becomes that session's controlling terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, name, O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDERR_FILENO);
    if (!dir.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    }
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    // The attributes take effect before the file actions, so the terminal is opened when the child
    // already leads its new session. Signal settings and mask are reset too, as the child would
    // otherwise inherit what the test process ignores or blocks.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    if (posix_spawn(&pid_, argv[0], &actions, &attr, argv.data(), envp.data()) != 0) {
        pid_ = -1;
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // (the input is a second descriptor of the master: closing it hangs nothing up)
    input_ = fcntl(master, F_DUPFD_CLOEXEC, 0);
    output_ = master;
}

// Polls for the child's end while reading its output, because a child blocked on a full pipe would
// never exit. A deadline already past gives false without looking at the child.
bool RunSession::reapBy(Clock::time_point deadline, int& status)
{
    while (Clock::now() < deadline) {
        const pid_t got = waitpid(pid_, &status, WNOHANG);
        if (got == pid_ || (got < 0 && errno != EINTR)) {
            if (got != pid_) {
                // The child cannot be waited for, so no status exists; -1 is not read as a normal
                // exit by WIFEXITED.
                status = -1;
            }
            // Output written just before the end may still be in the pipe, so it is drained into
            // said_ before the caller looks there.
            while (readSome(10000)) {
            }
            return true;
        }
        // The output can end while the process still runs, for instance when it closes its
        // descriptors. Later rounds then sleep 20 ms instead of spinning on a finished stream.
        if (output_ >= 0 && !readSome(100, true)) {
            close(output_);
            output_ = -1;
        } else if (output_ < 0) {
            usleep(20000);
        }
    }
    return false;
}

bool RunSession::readSome(int limitMs, bool quietIsOk)
{
    pollfd p{output_, POLLIN, 0};
    if (output_ < 0) {
        return false;
    }
    const int ready = poll(&p, 1, limitMs);
    // A timeout and an interrupted poll are treated alike: quietIsOk decides whether the caller
    // goes on. End of output and read errors give false in either case.
    if (ready == 0 || (ready < 0 && errno == EINTR)) {
        return quietIsOk;
    }
    if (ready < 0) {
        return false;
    }
    const ssize_t n = read(output_, readBuffer_, readChunk_);
    if (n <= 0) {
        return false;
    }
    said_.append(readBuffer_, static_cast<size_t>(n));
    return true;
}

std::string fileText(const std::string& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Checkout makeCheckout(const std::string& dir, const std::string& installDeps, const std::string& cmake,
                      const std::map<std::string, std::string>& moreStandIns, const std::string& scriptsFrom,
                      const std::vector<std::string>& scripts)
{
    Checkout c{dir + "/checkout", dir + "/checkout-bin"};
    std::filesystem::remove_all(c.top);
    std::filesystem::remove_all(c.standIns);
    std::filesystem::create_directories(c.top + "/scripts");
    std::filesystem::create_directories(c.top + "/build");
    std::filesystem::create_directories(c.standIns);
    std::vector<std::string> linked = scripts;
    std::map<std::string, std::string> written{{c.standIns + "/cmake", cmake}};
    if (installDeps.empty()) {
        linked.push_back("install-deps");
    } else {
        written[c.top + "/scripts/install-deps"] = installDeps;
    }
    for (const auto& script : linked) {
        if (std::filesystem::exists(scriptsFrom + "/" + script)) {
            std::filesystem::create_symlink(scriptsFrom + "/" + script, c.top + "/scripts/" + script);
        }
    }
    // Added after cmake, so an entry named "cmake" here replaces the text from the parameter.
    for (const auto& [name, text] : moreStandIns) {
        written[c.standIns + "/" + name] = text;
    }
    for (const auto& [file, text] : written) {
        // A text without its own first line for an interpreter gets one: "exit 3" becomes a
        // /bin/sh script. The stream is a temporary, closed at the end of this statement, so the
        // file is complete before it is made executable.
        std::ofstream(file) << (text.rfind("#!", 0) == 0 ? "" : "#!/bin/sh\n") << text;
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    }
    return c;
}

std::string scriptsFolder()
{
    const char* given = std::getenv("SOUNDBAR_TEST_SCRIPTS");
    // A variable that is set but empty counts as not given.
    return given != nullptr && *given != '\0' ? given : std::string(SOUNDBAR_SOURCE_DIR) + "/scripts";
}

std::string ending(int raw)
{
    if (raw == -1) {
        return "not ended";
    }
    // Takes a raw wait status, not an exit code: 768 gives "exit 3" and 15 gives "signal 15".
    return WIFEXITED(raw) ? "exit " + std::to_string(WEXITSTATUS(raw)) : "signal " + std::to_string(WTERMSIG(raw));
}

bool readProcStat(pid_t p, ProcStat& out)
{
    const std::string stat = procText("/proc/" + std::to_string(p) + "/stat");
    // The name may itself hold spaces and brackets, so it runs from the first opening to the last
    // closing one. "42 (a) b) S 1 42 42" gives the name "a) b", then state S, parent 1, group 42
    // and session 42.
    const size_t open = stat.find('(');
    const size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) {
        return false;
    }
    out.name = stat.substr(open + 1, close - open - 1);
    std::istringstream fields(stat.substr(close + 1));
    return static_cast<bool>(fields >> out.state >> out.parent >> out.group >> out.session);
}

std::vector<pid_t> allProcesses()
{
    std::vector<pid_t> pids;
    DIR* proc = opendir("/proc");
    for (dirent* e = proc != nullptr ? readdir(proc) : nullptr; e != nullptr; e = readdir(proc)) {
        // Entries that are not numbers, such as "self", turn into 0 and are skipped. A listed
        // process may be gone by the time a caller looks at it.
        const pid_t p = static_cast<pid_t>(std::atoi(e->d_name));
        if (p > 0) {
            pids.push_back(p);
        }
    }
    if (proc != nullptr) {
        closedir(proc);
    }
    return pids;
}

// Finds live processes by any of three signs: the session, the whole environment entry mark, or
// folder within the command line. The last two still find a process that has moved to a session of
// its own.
std::vector<pid_t> processesOf(pid_t session, const std::string& mark, const std::string& folder)
{
    std::vector<pid_t> found;
    for (const pid_t p : allProcesses()) {
        ProcStat stat;
        if (p == getpid() || !readProcStat(p, stat) || stat.state == 'Z' || stat.state == 'X') {
            continue;
        }
        const std::string dir = "/proc/" + std::to_string(p);
        // Entries in environ end with a null character; one more in front lets the first entry
        // match as well. With both ends bounded, "A=1" matches neither "A=12" nor "BA=1".
        const std::string environment = '\0' + procText(dir + "/environ");
        if (stat.session == session || environment.find('\0' + mark + '\0') != std::string::npos ||
            (!folder.empty() && procText(dir + "/cmdline").find(folder) != std::string::npos)) {
            found.push_back(p);
        }
    }
    return found;
}

std::string commandLine(pid_t p)
{
    std::string line = procText("/proc/" + std::to_string(p) + "/cmdline");
    // The arguments are separated by null characters, which would be unreadable in a message.
    std::replace(line.begin(), line.end(), '\0', ' ');
    return std::to_string(p) + ": " + line;
}

std::string processTree(const std::vector<pid_t>& roots)
{
    struct Process {
        pid_t parent;
        std::string line;
    };
    std::map<pid_t, Process> all;
    for (const pid_t p : allProcesses()) {
        ProcStat stat;
        if (!readProcStat(p, stat)) {
            continue;
        }
        std::ostringstream line;
        line << p << " parent " << stat.parent << " group " << stat.group << " session " << stat.session << " "
             << stat.state << " in " << procText("/proc/" + std::to_string(p) + "/wchan") << ": "
             << commandLine(p).substr(std::to_string(p).size() + 2);
        all[p] = {static_cast<pid_t>(stat.parent), line.str()};
    }
    std::set<pid_t> shown(roots.begin(), roots.end());
    // Repeats until a pass adds nothing, since a child can have a lower number than its parent.
    // With root 900, child 50 and grandchild 20, the first pass meets 20 too early and adds only
    // 50; the second adds 20.
    for (bool more = true; more;) {
        more = false;
        for (const auto& [p, process] : all) {
            if (shown.count(process.parent) != 0 && shown.insert(p).second) {
                more = true;
            }
        }
    }
    std::string text;
    for (const pid_t p : shown) {
        // A root that had already gone when /proc was read has no entry and gets no line.
        const auto found = all.find(p);
        if (found != all.end()) {
            text += found->second.line + "\n";
        }
    }
    return text;
}

}  // namespace sbtest
