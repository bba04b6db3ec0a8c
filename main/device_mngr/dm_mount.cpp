/*
 * Keeps the one record of what is mounted and announces its changes. Writers change the record
 * under its lock, release the lock and then post a request to the core's notify thread, which
 * broadcasts it. Readers get a copy, so no pointer into the record leaves this code. The lock
 * outlives the core, and dmMntTableCreate only clears the record when the core starts.
 */
#include "main/device_mngr/dm_mount.h"

#include "main/cli/dbg_level.h"
#include "main/device_mngr/dm_brdcst.h"
#include "main/device_mngr/dm_core.h"
#include "main/device_mngr/dm_log.h"
#include "main/mw/rwlock/rwlock.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

struct MountTable {
    std::once_flag lockOnce;
    handle_t lock = 0;
    int32_t lockResult = -1;
    DmMntInfo info{};
};
MountTable g;


// The lock is made on first use, so readers that come before the device manager find a record.
handle_t mountLock()
{
    // call_once runs the creation a single time, so a failure is remembered and not retried. Each
    // later call then returns 0, which the callers treat as a lock failure.
    std::call_once(g.lockOnce, [] { g.lockResult = uRwlCreateLock(&g.lock); });
    return g.lockResult == 0 ? g.lock : 0;
}

// While nonzero, dmSendMntMsgToNfyThread drops its notices. dmMntTableCreate sets it back to 0.
std::atomic<uint32_t> gUmntDone{0};

}  // namespace

int32_t uDmGetMntInfo(DmMntInfo* out)
{
    if (out == nullptr) {
        DBG_MOD_ERR(gDmFnDbg, "pMntInfo can't be null!\n");
        return DMR_INV_ARG;
    }
    const handle_t lock = mountLock();
    if (lock == 0 || uRwlReadLock(lock, RWL_OPTION_WAIT) != RWLR_OK) {
        DBG_MOD_ERR(gDmFnDbg, "<read lock> mnt info's rwlock failed!\n");
        return DMR_LOCK_FAIL;
    }
    // The flag and the record are read under the same lock, so they belong together. When nothing
    // is mounted, the caller's buffer stays untouched.
    const bool mounted = g.info.bMnt != 0;
    if (mounted)
        *out = g.info;
    uRwlReleaseLock(lock);
    if (!mounted) {
        DBG_MOD_ERR(gDmFnDbg, "mnt info is not mount!\n");
        return DMR_NOT_MOUNTED;
    }
    return DMR_OK;
}

void dmModifyMntInfo(uint8_t bMnt, const DmMntInfo* rec)
{
    DBG_MOD_INFO(gDmFnDbg, "dmModifyMntInfo IN,bMnt=%d.\n", bMnt);
    const handle_t lock = mountLock();
    if (lock == 0 || uRwlWriteLock(lock, RWL_OPTION_WAIT) != RWLR_OK) {
        DBG_MOD_ERR(gDmFnDbg, "<write lock> mnt info's rwlock failed!\n");
        return;
    }
    DBG_MOD_INFO(gDmFnDbg, "notify current mount info is %d \n", bMnt);
    if (bMnt != 0 && rec != nullptr) {
        g.info = *rec;
        // Ends the path even if the caller's record has no NUL in its array.
        g.info.acMntPath[DM_MNT_PATH_LEN - 1] = '\0';
    }
    // The argument overrides the bMnt inside rec. On an unmount the old path stays in the record,
    // but uDmGetMntInfo no longer hands it out.
    g.info.bMnt = bMnt;
    // Copied under the lock because the log line below runs after the release.
    const uint8_t stored = g.info.bMnt;
    uRwlReleaseLock(lock);
    // Sent after the release, so whoever reacts to the notice can read the record without waiting
    // for this writer.
    dmSendMntMsgToNfyThread(bMnt);
    DBG_MOD_INFO(gDmFnDbg, "dmModifyMntInfo OUT,gDmMntInfo.t_mnt_info.bMnt=%d.\n", stored);
}

void dmSendMntMsgToNfyThread(uint8_t bMnt)
{
    if (gUmntDone.load() != 0) {
        return;
    }
    // Only exactly 1 is announced as mounted; other values go out as 0, which keeps the request
    // within the range the notify thread accepts.
    const DmNfyReqMsg msg{DM_NFY_REQ_MNT, bMnt == 1 ? 1u : 0u};
    if (!dmNfyThreadUp()) {
        // A record written while the device manager is not running is still announced.
        if (dmBroadcastUsbMnt(msg.value, 0) != 0) {
            DBG_MOD_ERR(gDmFnDbg, "send msg to close nfy thread failed!\n");
        }
        return;
    }
    if (dmPostNfyReq(msg) != 0) {
        DBG_MOD_ERR(gDmFnDbg, "send msg to close nfy thread failed!\n");
    }
}

void dmSetUmntDone(uint32_t value)
{
    gUmntDone.store(value);
}

uint32_t dmGetUmntDone(void)
{
    return gUmntDone.load();
}

// Unlike dmModifyMntInfo, this posts straight to the queue: gUmntDone does not hold the notice
// back, and without a running core the post fails and is logged.
void dmModifyMntInfoForExternal(uint32_t bMnt, const char* mntPath)
{
    const handle_t lock = mountLock();
    if (lock == 0 || uRwlWriteLock(lock, RWL_OPTION_WAIT) != RWLR_OK) {
        DBG_MOD_ERR(gDmFnDbg, "<write lock> mnt info's rwlock failed!\n");
        return;
    }
    g.info.bMnt = static_cast<uint8_t>(bMnt);
    // Only the file system code and the path are replaced; other fields keep their earlier values.
    // snprintf cuts a long path to fit and ends it with a NUL.
    if (bMnt == 1 && mntPath != nullptr) {
        g.info.ui4FsCode = DM_FS_TEXFAT;
        std::snprintf(g.info.acMntPath, sizeof(g.info.acMntPath), "%s", mntPath);
    }
    const uint8_t stored = g.info.bMnt;
    uRwlReleaseLock(lock);
    if (dmPostNfyReq({DM_NFY_REQ_MNT, bMnt == 1 ? 1u : 0u}) != 0) {
        DBG_MOD_ERR(gDmFnDbg, "send msg to close nfy thread failed!\n");
    }
    DBG_MOD_INFO(gDmFnDbg, "dmModifyMntInfo OUT,gDmMntInfo.t_mnt_info.bMnt=%d.\n", stored);
}

int32_t dmMntTableCreate(void)
{
    const handle_t lock = mountLock();
    if (lock == 0 || uRwlWriteLock(lock, RWL_OPTION_WAIT) != RWLR_OK) {
        return DMR_LOCK_FAIL;
    }
    // Resets the record without announcing it, then lets notices through again.
    g.info = DmMntInfo{};
    uRwlReleaseLock(lock);
    gUmntDone.store(0);
    return DMR_OK;
}
