/*
 * Wraps a System V queue in a heap handle that create returns and delete frees. Send and receive
 * share one check of their arguments and log the command word at the start of the body. Receiving
 * blocks, sending does not.
 */
#include "main/gui/wrapper/wrapper_ipc.h"

#include "main/gui/wrapper/wrapper_log.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <sys/msg.h>

namespace {

// Copied out because the body is a plain byte array; the value is in host byte order.
uint32_t commandOf(const GuiWrapperIpcMsg* m)
{
    uint32_t cmd = 0;
    std::memcpy(&cmd, m->body, sizeof(cmd));
    return cmd;
}

bool usable(const GuiWrapperIpcHandle handle, const GuiWrapperIpcMsg* m)
{
    if (handle == nullptr || m == nullptr || handle->id == -1) {
        DBG_MOD_ERR(gIpcDbg, "Param Error!");
        return false;
    }
    return true;
}

}  // namespace

GuiWrapperIpcHandle guiWrapperIpcCreate(key_t key)
{
    std::unique_ptr<GuiWrapperIpc> handle(new (std::nothrow) GuiWrapperIpc{-1});
    if (handle == nullptr) {
        DBG_MOD_ERR(gIpcDbg, "malloc failed!");
        return nullptr;
    }
    // Without IPC_EXCL an existing queue is joined, so two handles made from one key share it. On
    // failure the handle still comes back with id -1, which send and receive reject.
    handle->id = msgget(key, IPC_CREAT | 0666);
    if (handle->id == -1) {
        DBG_MOD_ERR(gIpcDbg, "msgget failed!");
    }
    return handle.release();
}

int32_t guiWrapperIpcRcv(const GuiWrapperIpcHandle handle, GuiWrapperIpcMsg* m)
{
    if (!usable(handle, m)) {
        return -1;
    }
    // The type must be set before every call: msgrcv overwrites it with the received one, and 0
    // takes the oldest message of any type.
    if (msgrcv(handle->id, m, GUI_WRAPPER_IPC_BODY_SIZE, m->mtype, 0) < 0) {
        // The caller tells an interrupted wait (EINTR) from a removed queue (EIDRM) by errno.
        const int error = errno;
        DBG_MOD_ERR(gIpcDbg, "msgrcv cmd=%u failed!", commandOf(m));
        errno = error;
        return -1;
    }
    DBG_MOD_API(gIpcDbg, "msgrcv cmd=%u pass!", commandOf(m));
    return 0;
}

int32_t guiWrapperIpcSnd(const GuiWrapperIpcHandle handle, const GuiWrapperIpcMsg* m)
{
    if (!usable(handle, m)) {
        return -1;
    }
    // A full queue fails at once instead of blocking the sender.
    if (msgsnd(handle->id, m, GUI_WRAPPER_IPC_BODY_SIZE, IPC_NOWAIT) < 0) {
        DBG_MOD_ERR(gIpcDbg, "msgsend cmd=%u failed!", commandOf(m));
        return -1;
    }
    DBG_MOD_API(gIpcDbg, "msgsend cmd=%u pass!", commandOf(m));
    return 0;
}

void guiWrapperIpcDelete(GuiWrapperIpcHandle handle)
{
    std::unique_ptr<GuiWrapperIpc> owned(handle);
    if (owned == nullptr) {
        return;
    }
    // Removal wakes a receiver blocked on this queue with EIDRM; it must not use the handle again.
    if (msgctl(owned->id, IPC_RMID, nullptr) < 0) {
        DBG_MOD_ERR(gIpcDbg, "msgctl IPC_RMID failed!");
    }
}
