/*
 * Plays the daemon's end of a System V message queue for a test. The constructor opens the queue,
 * the read methods take messages of type MSG_TO_SILETH, and the reply methods send type
 * MSG_TO_MAIN. command polls commandNow, and commandWith filters what command returns. Sends and
 * receives pass IPC_NOWAIT, so waiting is done by polling against a deadline.
 */
#include "tests/main/source_in/spdif/sileth_peer.h"

#include "platform/sbroot/sb_root.h"
#include "tests/main/am/app_harness.h"
#include "tests/support/app_support.h"

#include <chrono>
#include <cstring>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <thread>

namespace spdiftest {

namespace {

struct QueueMsg {
    long type;
    uint8_t body[SILETH_MSG_BODY_SIZE];
};

}  // namespace

SilethPeer::SilethPeer()
{
    const key_t key = sb::ftokKey(SILETH_QUEUE_KEY_PATH, SILETH_QUEUE_KEY_ID);
    // Without a key id_ stays -1, and ready() reports false.
    if (key != static_cast<key_t>(-1)) {
        id_ = msgget(key, IPC_CREAT | SILETH_QUEUE_MODE);
    }
}

std::optional<sileth_msg_t> SilethPeer::commandNow()
{
    QueueMsg raw{};
    // The size counts the body alone, without the leading long that holds the type.
    const ssize_t got = msgrcv(id_, &raw, SILETH_MSG_BODY_SIZE, MSG_TO_SILETH, IPC_NOWAIT);
    if (got < 0) {
        return std::nullopt;
    }
    return silethMsgDecode(raw.type, raw.body, static_cast<size_t>(got));
}

std::optional<sileth_msg_t> SilethPeer::command()
{
    const auto deadline = std::chrono::steady_clock::now() + apptest::kDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::optional<sileth_msg_t> msg = commandNow()) {
            return msg;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::nullopt;
}

std::optional<sileth_msg_t> SilethPeer::commandWith(int32_t cmd)
{
    // Skipped commands are consumed, and the deadline starts afresh after each one.
    while (std::optional<sileth_msg_t> msg = command()) {
        if (msg->cmd == cmd) {
            return msg;
        }
    }
    return std::nullopt;
}

bool SilethPeer::reply(sileth_msg_t msg)
{
    msg.type = MSG_TO_MAIN;
    QueueMsg raw{};
    raw.type = MSG_TO_MAIN;
    const SilethMsgBody body = silethMsgEncode(msg);
    std::memcpy(raw.body, body.data(), body.size());
    return msgsnd(id_, &raw, SILETH_MSG_BODY_SIZE, IPC_NOWAIT) == 0;
}

bool SilethPeer::fillWithCommand()
{
    QueueMsg raw{};
    raw.type = MSG_TO_SILETH;
    return msgsnd(id_, &raw, SILETH_MSG_BODY_SIZE, IPC_NOWAIT) == 0;
}

bool SilethPeer::reply(int32_t code)
{
    sileth_msg_t msg;
    msg.cmd = code;
    return reply(msg);
}

bool SilethPeer::taken() const
{
    return apptest::eventually([this] {
        msqid_ds state{};
        // msg_qnum counts messages of both types, so an unread command also delays success.
        return msgctl(id_, IPC_STAT, &state) == 0 && state.msg_qnum == 0;
    });
}

}  // namespace spdiftest
