/*
 * Runs the sileth daemon as a child process and plays the program at the other end of its System V
 * message queue. SilethProcess starts the daemon with its output going to a file in the sandbox,
 * and tests follow its progress by polling that file. Corvand opens the queue, sends encoded
 * messages and polls for the answers. The afterMute helpers use both: they read replies from the
 * queue and check the output when the expected mute message is absent. Waits are polled with a
 * deadline, so a silent daemon fails a test instead of hanging it.
 */
#include "tests/sileth/sileth_harness.h"

#include "platform/sbroot/sb_root.h"
#include "tests/support/child_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace silethtest {
namespace {

constexpr std::chrono::milliseconds kPoll{2};
// Opened with O_TRUNC at each start, so a second daemon in the same sandbox begins with an empty
// file.
constexpr const char* kOut = "/sim/sileth.out";

// The layout msgsnd and msgrcv require: a long with the type first, then the body. The size passed
// to them counts the body only.
struct RawMsg {
    long type;
    uint8_t body[SILETH_MSG_BODY_SIZE];
};

}  // namespace

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds deadline)
{
    return sbtest::waitFor(condition, deadline, kPoll);
}

// Lowest byte first, whatever the host's byte order: 0x12345678 becomes "78 56 34 12" and a
// newline.
std::string wordsHex(std::initializer_list<uint32_t> words)
{
    std::string out;
    char b[4];
    for (uint32_t w : words) {
        for (int i = 0; i < 4; ++i) {
            // Only the very first byte goes without a leading blank. The buffer just fits a blank,
            // two digits and the NUL.
            std::snprintf(b, sizeof(b), out.empty() ? "%02x" : " %02x", (w >> (8 * i)) & 0xFF);
            out += b;
        }
    }
    return out + "\n";
}

// Overlapping matches count, because the search goes on one character further: "aa" is found twice
// in "aaa".
int occurrences(const std::string& text, const std::string& word)
{
    int n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        ++n;
    }
    return n;
}

SilethProcess::SilethProcess(const sbtest::Sandbox& sandbox, std::vector<std::string> extraEnv) : sandbox_(sandbox)
{
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        env.emplace_back(*e);
    }
    // The registry scan stays in the program's own process.
    extraEnv.insert(extraEnv.begin(), "GST_REGISTRY_FORK=no");
    // Later entries replace earlier ones, so a test's own GST_REGISTRY_FORK wins over the one put
    // in front.
    for (const std::string& extra : extraEnv) {
        // The "=" is kept in the name, so that "PATH=" doesn't match "PATH_X=1". Entries must
        // therefore have the form NAME=value.
        const std::string name = extra.substr(0, extra.find('=') + 1);
        auto it = std::find_if(env.begin(), env.end(), [&](const std::string& e) { return e.rfind(name, 0) == 0; });
        if (it != env.end()) {
            *it = extra;
        } else {
            env.push_back(extra);
        }
    }
    // Holds pointers into the strings of env, which must not change or go away until the child is
    // started.
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    const std::vector<std::string> argv = sbtest::programArgv("sileth/sileth");
    const int fd = open(sandbox.path(kOut).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_ = fd >= 0 ? sbtest::spawnChild(argv, fd, true, envp.data()) : -1;
    if (pid_ <= 0) {
        pid_ = -1;
        ADD_FAILURE() << "cannot start " << argv[0];
    }
    if (fd >= 0) {
        close(fd);
    }
}

// The kill is skipped once status_ is set. Otherwise the wait after SIGKILL collects the child, so
// no daemon or zombie outlives the test case.
SilethProcess::~SilethProcess()
{
    // A failed case shows what the daemon and its pipeline children said.
    if (::testing::Test::HasFailure()) {
        std::fprintf(stderr, "--- sileth's output ---\n%s--- end of sileth's output ---\n", output().c_str());
    }
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

std::string SilethProcess::output() const
{
    return sandbox_.read(kOut);
}

bool SilethProcess::waitSaid(const std::string& text) const
{
    return waitFor([&] { return said(text); });
}

bool SilethProcess::waitStarted() const
{
    // The last settings row is printed on the daemon's first pass, after every start-up step.
    return waitSaid("[DTSCD_CFG] alsa_thres_hold = ");
}

std::optional<int> SilethProcess::waitExit(std::chrono::milliseconds deadline)
{
    return sbtest::waitChildExit(pid_, status_, deadline, kPoll);
}

Corvand::Corvand()
{
    const key_t key = sb::ftokKey(SILETH_QUEUE_KEY_PATH, SILETH_QUEUE_KEY_ID);
    // IPC_CREAT lets either side come first: whichever asks for the key first makes the queue, the
    // other opens it.
    id_ = key == -1 ? -1 : msgget(key, IPC_CREAT | SILETH_QUEUE_MODE);
    EXPECT_GE(id_, 0) << std::strerror(errno);
}

bool Corvand::send(const sileth_msg_t& msg) const
{
    RawMsg raw{};
    raw.type = msg.type;
    const SilethMsgBody body = silethMsgEncode(msg);
    std::memcpy(raw.body, body.data(), body.size());
    // With IPC_NOWAIT a full queue gives false at once instead of blocking the test.
    return msgsnd(id_, &raw, SILETH_MSG_BODY_SIZE, IPC_NOWAIT) == 0;
}

bool Corvand::sendCmd(int32_t cmd, uint8_t srcType, int32_t drcMode) const
{
    sileth_msg_t msg;
    msg.type = MSG_TO_SILETH;
    msg.cmd = cmd;
    msg.SrcType = srcType;
    msg.DrcMode = drcMode;
    return send(msg);
}

// Empty when the deadline passes, when the queue fails, or when a message arrives that can't be
// decoded.
std::optional<sileth_msg_t> Corvand::reply(std::chrono::milliseconds deadline) const
{
    std::optional<sileth_msg_t> got;
    waitFor(
        [&] {
            RawMsg raw{};
            // Asks for one type only, so messages still on their way to the daemon stay in the
            // queue.
            const ssize_t n = msgrcv(id_, &raw, SILETH_MSG_BODY_SIZE, MSG_TO_MAIN, IPC_NOWAIT);
            if (n >= 0) {
                got = silethMsgDecode(raw.type, raw.body, static_cast<size_t>(n));
                // Energy messages are taken off the queue and dropped unless takeEnergy_ is set,
                // so they can't be mistaken for the awaited answer.
                if (takeEnergy_ || !got || got->cmd != GST_ENERGY_INFO) {
                    return true;
                }
                // Without this, a deadline passing right after a dropped energy message would
                // return that message.
                got.reset();
                return false;
            }
            return errno != ENOMSG && errno != EINTR;  // the queue is gone: nothing more will come
        },
        deadline);
    return got;
}

// -1 stands for no usable reply, so a test can compare the command directly.
int Corvand::replyCmd(std::chrono::milliseconds deadline) const
{
    const auto msg = reply(deadline);
    return msg ? msg->cmd : -1;
}

// Skips one leading mute message and returns the reply after it. If the first reply is something
// else, or none came, the output must show that a child was killed, and that first result is
// returned as it is.
std::optional<sileth_msg_t> afterMute(const Corvand& corvand, const SilethProcess& sileth)
{
    const auto first = corvand.reply();
    if (first && first->cmd == CEC_STREAM_MUTE_CBK) {
        return corvand.reply();
    }
    EXPECT_TRUE(sileth.said("<gst_stop> kill gst, pid:")) << "a child stopped without muting the stream";
    return first;
}

int afterMuteCmd(const Corvand& corvand, const SilethProcess& sileth)
{
    const auto msg = afterMute(corvand, sileth);
    return msg ? msg->cmd : -1;
}

}  // namespace silethtest
