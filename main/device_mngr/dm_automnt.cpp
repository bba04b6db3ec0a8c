/*
 * Decides which media are mounted automatically and does the work on short-lived threads.
 * dmInitAutomnt switches the feature on and walks the device list; from then on dmCheckAutomnt
 * tests a descriptor against the approval rows and starts dmMntThread or dmUmntThread with the
 * partition name. The threads work from that name alone and do not touch the descriptor, which may
 * be freed meanwhile. They report through dmModifyMntInfo and dmSetUmntDone.
 */
#include "main/device_mngr/dm_automnt.h"

#include "common/shell_word/shell_word.h"
#include "main/device_mngr/dm_core_priv.h"
#include "main/device_mngr/dm_log.h"
#include "main/device_mngr/dm_mount.h"
#include "main/device_mngr/u_fm_linux.h"
#include "main/mw/os_pthread/os_thread.h"
#include "main/mw/rwlock/rwlock.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kThreadStack = 4096;
constexpr uint8_t kThreadPriority = 120;
constexpr uint32_t kMountTries = 5;
constexpr uint32_t kMntDirMode = 0666;
constexpr uint32_t kUmountDelayMs = 1000;
constexpr uint32_t kNameSize = 32;

// The thread's copy of the descriptor's name, terminated.
void threadName(void* arg, char (&name)[kNameSize])
{
    std::memcpy(name, arg, kNameSize);
    name[kNameSize - 1] = '\0';
}

}  // namespace

bool dmDecApprove(const DmAutoMntRow& row, uint32_t tHwType, uint32_t tDevType)
{
    // A 0 in the row matches anything, so a row of 0 and 0 approves every descriptor. Both halves
    // must agree: a matching device type with another hardware type is still refused.
    const bool hw = row.tHwType == 0 || row.tHwType == tHwType;
    const bool dev = row.tDevType == 0 || row.tDevType == tDevType ||
                     ((row.tDevType == DM_DEV_CHR_SOCKET || row.tDevType == DM_DEV_CHR_MEDIUM) &&
                      (tDevType & DM_DEV_CHR_MASK) == row.tDevType);
    return hw && dev;
}

int32_t dmInitAutomnt(void)
{
    DBG_MOD_INFO(gDmDbg, "%s,%d\n", __func__, __LINE__);
    DmCore& core = dmCoreGet();
    if (uRwlReadLock(core.h_dev_lock, RWL_OPTION_WAIT) != RWLR_OK) {
        return DMR_RESOURCE;
    }
    // Set under the read lock and before the walk, so that no medium is missed: one already linked
    // is found below, and one linked later is checked by the callback thread when the flag is
    // already set.
    core.b_automnt_init.store(1);
    int n = 0;
    for (const DmDevDesc* d = core.t_dev_list; d != nullptr; d = d->pt_next) {
        if ((d->tDevType & DM_DEV_CHR_MASK) == DM_DEV_CHR_MEDIUM && d->b_avail == 1) {
            DBG_MOD_INFO(gDmDbg, "-----------------dmCheckAutomnt------------------%d!\n", n++);
            dmCheckAutomnt(d, 1);
        }
    }
    uRwlReleaseLock(core.h_dev_lock);
    return 0;
}

void dmCheckAutomnt(const DmDevDesc* desc, uint8_t bMnt)
{
    DmCore& core = dmCoreGet();
    if (core.b_automnt_init.load() == 0) {
        DBG_MOD_INFO(gDmDbg, "[DM]%s(%d):b_automnt_init exit\n", __func__, __LINE__);
        return;
    }
    bool approved = false;
    for (const DmAutoMntRow& row : core.approval) {
        if (dmDecApprove(row, desc->tHwType, desc->tDevType)) {
            DBG_MOD_INFO(gDmDbg, "[%s:%d]dmDecApprove\n", __func__, __LINE__);
            approved = true;
            break;
        }
    }
    if (!approved) {
        return;
    }
    // Handle 7 gives "mnt_7_m" for a mount and "mnt_7_u" for an unmount; a longer name is cut to
    // fit the buffer.
    char name[THREAD_NAME_LEN + 1];
    std::snprintf(name, sizeof(name), "mnt_%lu_%s", static_cast<unsigned long>(desc->h_self), bMnt == 1 ? "m" : "u");
    if (bMnt == 1) {
        DBG_MOD_INFO(gDmDbg, "[%s:%d] bMnt = TRUE\n", __func__, __LINE__);
    } else {
        DBG_MOD_INFO(gDmDbg, "[%s:%d] bMnt = FLASE\n", __func__, __LINE__);
    }
    char devName[kNameSize] = {};
    // Copies 31 bytes into a zeroed 32-byte buffer, so the last byte stays zero. The whole buffer
    // is handed over, because threadName reads 32 bytes back.
    std::memcpy(devName, desc->pDevName, sizeof(devName) - 1);
    os_thread_t thread = nullptr;
    if (uThreadCreate(&thread, name, kThreadStack, kThreadPriority, bMnt == 1 ? dmMntThread : dmUmntThread,
                      sizeof(devName), devName) != OSR_OK) {
        DBG_MOD_ERR(gDmDbg, "uThreadCreate: %s error.\n", name);
    }
}

namespace {

// The mount procedure of one partition; the labels it opened are left for the caller to close.
void mountPartition(const char* name, handle_t* mntLbl, handle_t* devLbl)
{
    // The name comes from the kernel's event and goes into the mount directory's command lines.
    if (!shellWordIsPlain(name, ShellWord::Name)) {
        DBG_MOD_ERR(gDmDbg, "refused partition name, not mounted: %s\n", name);
        return;
    }
    uint32_t count = 0;
    if (uFmGetPartNs(0, name, &count) != FMR_OK) {
        DBG_MOD_ERR(gDmDbg, "uFmGetPartNs:%s error.\n", name);
        return;
    }
    DBG_MOD_INFO(gDmDbg, "uFmGetPartNs: uCount=%d.\n", static_cast<int>(count));
    if (count >= 2) {
        return;  // a whole disk with partitions: they are mounted one by one
    }
    if (uFmSetDirPath(0, "/data/mnt", mntLbl) != FMR_OK) {
        DBG_MOD_ERR(gDmDbg, "uFmSetDirPath /data error.\n");
        return;
    }
    if (uFmSetDirPath(0, "/dev", devLbl) != FMR_OK) {
        DBG_MOD_ERR(gDmDbg, "uFmSetDirPath /dev/block error.\n");
        return;
    }
    FM_PART_INFO_T part{};
    if (uFmGetPartInfo(*devLbl, name, 0, &part) != FMR_OK) {
        DBG_MOD_ERR(gDmDbg, "uFmGetPartInfo:%s error.\n", name);
        return;
    }
    if (part.bMounted != 0) {
        return;
    }
    const int32_t made = uFmCreateDirFdr(*mntLbl, name, kMntDirMode);
    // -5 is accepted as well as success, so the mount is still tried; any other result ends the
    // attempt here.
    if (made != FMR_OK && made != -5) {
        DBG_MOD_ERR(gDmDbg, "uFmCreateDirFdr:%s error.\n", name);
        return;
    }
    DmMntInfo rec{};
    for (uint32_t i = 0; i < kMountTries; ++i) {
        // The same name serves as device and mount point: sda1 goes from /dev/sda1 to
        // /data/mnt/sda1. The first success leaves the function, and failed tries follow each
        // other without a delay.
        if (uFmMount(*devLbl, name, *mntLbl, name, &rec) == FMR_OK) {
            if (rec.bMnt == 1) {
                dmModifyMntInfo(1, &rec);
            }
            return;
        }
        DBG_MOD_ERR(gDmDbg, "mount %s error. retry...\n", name);
    }
    DBG_MOD_ERR(gDmDbg, "Has try 5 times\n");
    // All tries failed, so the directory meant for the mount is deleted again.
    uFmDeleteDirFdr(*mntLbl, name);
    DBG_MOD_ERR(gDmDbg, "auto mount %s error.\n", name);
}

}  // namespace

void dmMntThread(void* arg)
{
    char name[kNameSize];
    threadName(arg, name);
    dmSetUmntDone(0);
    // Zero means not opened: mountPartition can return early at several points, and just the
    // labels it got to are closed below.
    handle_t mntLbl = 0;
    handle_t devLbl = 0;
    mountPartition(name, &mntLbl, &devLbl);
    if (mntLbl != 0) {
        uFmClose(mntLbl);
    }
    if (devLbl != 0) {
        uFmClose(devLbl);
    }
}

void dmUmntThread(void* arg)
{
    char name[kNameSize];
    threadName(arg, name);
    dmSetUmntDone(0);
    handle_t devLbl = 0;
    FM_PART_INFO_T part{};
    if (uFmSetDirPath(0, "/dev", &devLbl) != FMR_OK) {
        DBG_MOD_ERR(gDmDbg, "uFmSetDirPath /dev/block error.\n");
    } else if (uFmGetPartInfo(devLbl, name, 0, &part) != FMR_OK) {
        DBG_MOD_ERR(gDmDbg, "uFmGetPartInfo:%s error.\n", name);
    } else {
        DBG_MOD_INFO(gDmDbg, "if usb is playing, should stop first,or cannot umount and delete dir!\n");
        // Gives whoever is playing from the medium 1000 ms to stop, as a file still open can keep
        // the unmount from succeeding.
        uThreadDelay(kUmountDelayMs);
        if (uFmUmount(0, part.pMntPath) != FMR_OK) {
            DBG_MOD_ERR(gDmDbg, "auto unmount %s error.\n", name);
        }
        if (uFmDeleteDirFdr(0, part.pMntPath) != FMR_OK) {
            DBG_MOD_ERR(gDmDbg, "uFmDeleteDirFdr:%s error.\n", name);
        }
    }
    // Reached on the failure paths too, whether the lookup, the unmount or the directory removal
    // went wrong.
    dmModifyMntInfo(0, nullptr);
    DBG_MOD_INFO(gDmDbg, "hDevRootLbl:%lu\n", static_cast<unsigned long>(devLbl));
    if (devLbl != 0) {
        uFmClose(devLbl);
    }
    DmMntInfo newest{};
    if (uFmGetNewMntPath(&newest) == FMR_OK) {
        dmSetUmntDone(1);
    } else {
        DBG_MOD_INFO(gDmDbg, "uFmGetNewMntPath NULL!\n");
    }
}
