/*
 * Keeps the device manager's tree of sockets, media and partitions in step with hotplug events.
 * dmDevNfyFct turns a driver notification into a DmCbMsg and posts it; dmCbMsgThread receives
 * messages one at a time, and handleMsg picks the handler that adds or removes descriptors under
 * the list's write lock. A descriptor registers for its children with its own handle as tag, so a
 * later message names its parent by that handle. Handles own their descriptors: freeing one runs
 * dmHandleFreeFct, which releases what the descriptor holds.
 */
#include "main/device_mngr/dm_cb.h"

#include "main/device_mngr/dm_core.h"
#include "main/device_mngr/dm_core_priv.h"
#include "main/device_mngr/dm_automnt.h"
#include "main/device_mngr/dm_log.h"
#include "main/device_mngr/u_fm_linux.h"
#include "main/mw/os_pthread/os_thread.h"
#include "main/mw/rwlock/rwlock.h"
#include "platform/sbdev/sb_dev.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr uint32_t kIgnoredEvent = 0xFF00;
// Longest device name kept; together with its terminator it fills 32 bytes.
constexpr size_t kNameMax = 31;

// Pairs a device type as the hotplug layer numbers it with the device manager's own number.
struct TypeRow {
    uint32_t hotplug;
    uint32_t dm;
};

// Several hotplug types may share one result, as 1, 2 and 3 all become a hub. Type 33 becomes 516,
// while a type without a row becomes 0, the same as type 0.
constexpr TypeRow kDevTypes[] = {
    {0, 0},
    {1, DM_DEV_SKT_TYPE_HUB},
    {2, DM_DEV_SKT_TYPE_HUB},
    {3, DM_DEV_SKT_TYPE_HUB},
    {4, DM_DEV_SKT_TYPE_OPTI_DRV},
    {11, 276},
    {25, 283},
    {26, 284},
    {27, 285},
    {30, 287},
    {31, DM_DEV_MED_TYPE_USB_DISK},
    {32, DM_DEV_MED_TYPE_PARTITION},
    {33, 516},
    {34, 517},
    {38, 526},
};

// Partitions of these Apple devices are not announced.
constexpr uint32_t kSpecialVendor = 0x05AC;
constexpr uint32_t kSpecialProducts[] = {0x1260, 0x1209, 0x120A};
constexpr const char* kSpecialNames[] = {"sda1", "sdb1", "sdc1", "sdd1", "sde1", "sdf1"};

// Vendor, product and name must all match; a listed product under another name is announced as
// usual.
bool specialDevice(const DmhDevInfo& info)
{
    if (info.ps_vendor != kSpecialVendor) {
        return false;
    }
    bool product = false;
    for (uint32_t p : kSpecialProducts) {
        product = product || info.ps_product == p;
    }
    if (!product) {
        return false;
    }
    for (const char* name : kSpecialNames) {
        // Compares four characters, so "sda1" also covers "sda10", while the whole disk "sda" does
        // not match because its name ends where the "1" should be.
        if (std::strncmp(info.pDevName, name, 4) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Folds the hotplug states into fewer events: hub and disk attach become one, as do USB and disk
// detach. An unsupported device is not dropped here but becomes a record event, which
// isRecordEvent filters later by type.
uint32_t dmGetCbTypeFromDmh(uint32_t eNfySt)
{
    switch (eNfySt) {
    case DMH_NFY_HUB_ATTACH:
    case DMH_NFY_DISK_ATTACH:
        return DM_CB_DEV_ATTACH;
    case DMH_NFY_USB_DETACH:
    case DMH_NFY_DISK_DETACH:
        return DM_CB_DEV_DETACH;
    case DMH_NFY_PART_ATTACH:
        return DM_CB_PART_ATTACH;
    case DMH_NFY_PART_DETACH:
        return DM_CB_PART_DETACH;
    case DMH_NFY_DEV_RECORD:
        return DM_CB_DEV_RECORD_1;
    case DMH_NFY_UNSUPPORTED:
        return DM_CB_DEV_RECORD_0;
    default:
        return kIgnoredEvent;  // the callback thread ignores it
    }
}

uint32_t dmGetDevTypeFromDmh(uint32_t tDevType)
{
    for (const TypeRow& row : kDevTypes) {
        if (row.hotplug == tDevType) {
            return row.dm;
        }
    }
    return 0;
}

// Components other than these two give 0, which is also what an approval row uses to match any
// hardware type.
uint32_t dmGetHwType(uint16_t comp)
{
    return comp == DRVT_HW_IDE ? DM_HW_TYPE_IDE : comp == DRVT_HW_USB ? DM_HW_TYPE_USB : 0;
}

uint32_t dmGetCompDevType(uint16_t comp)
{
    switch (comp) {
    case DRVT_HW_IDE:
        return DM_DEV_SKT_TYPE_IDE_ROOT;
    case DRVT_HW_USB:
        return DM_DEV_SKT_TYPE_USB_ROOT;
    case DRVT_USB_DISK:
        return DM_DEV_MED_TYPE_USB_DISK;
    case DRVT_USB_HUB:
        return DM_DEV_SKT_TYPE_HUB;
    default:
        return 0;
    }
}

// Only translates and posts. It takes no list lock and changes no descriptor, so the notifying
// side does not wait for the tree work, which is left to the callback thread.
void dmDevNfyFct(uintptr_t tag, uint32_t eNfySt, const DmhDevInfo* info)
{
    if (info == nullptr) {
        return;
    }
    DBG_MOD_INFO(gDmDbg, "[DM]%s: tDevType %u eStatus %u skt %u [%u:%u] flag %u name %.31s product 0x%x vendor 0x%x\n",
                 __func__, info->tDevType, info->eStatus, info->ui4_skt_no, info->uMajor, info->uMinor,
                 info->ui4_dev_flag, info->pDevName, info->ps_product, info->ps_vendor);
    if (specialDevice(*info)) {
        DBG_MOD_ERR(gDmDbg, "[DM] This is a special device. product 0x%x vendor 0x%x\n", info->ps_product,
                    info->ps_vendor);
        return;
    }
    if (eNfySt == DMH_NFY_NONE) {
        return;
    }
    DmCbMsg msg{};
    msg.t_cb_type = dmGetCbTypeFromDmh(eNfySt);
    msg.t_dev_type = dmGetDevTypeFromDmh(info->tDevType);
    // The minor number doubles as the match word, which tells apart devices that share a parent
    // and a socket.
    msg.ui4_match = info->uMinor;
    msg.ui4_skt_no = info->ui4_skt_no;
    msg.uMajor = info->uMajor;
    msg.uMinor = info->uMinor;
    // Stops at 31 characters even if the source has no terminator; the zeroed message supplies the
    // one that follows.
    const size_t n = strnlen(info->pDevName, kNameMax);
    std::memcpy(msg.pDevName, info->pDevName, n);
    msg.ui4_dev_flag = info->ui4_dev_flag;
    // The tag is the handle the parent registered in registerChildren; descOf turns it back into
    // the parent descriptor.
    msg.ui4_tag = static_cast<uint32_t>(tag);
    DBG_MOD_INFO(gDmDbg, "******[DM]dmDevNfyFct: _event:0x%x device_type:0x%x socket #:%d,M:N=[%d:%d]******\n",
                 msg.t_cb_type, msg.t_dev_type, static_cast<int>(msg.ui4_skt_no), static_cast<int>(msg.uMajor),
                 static_cast<int>(msg.uMinor));
    // A failed post is logged and not repeated, so the tree does not learn of this event.
    if (dmPostCbMsg(&msg, sizeof(msg)) != 0) {
        DBG_MOD_ERR(gDmDbg, "dmDevNfyFct: Driver delivers callback error.\n");
    }
}

namespace {

constexpr uint32_t kOpenTries = 3;
constexpr uint32_t kOpenRetryMs = 10;

bool isMedium(uint32_t tDevType)
{
    return (tDevType & DM_DEV_CHR_MASK) == DM_DEV_CHR_MEDIUM;
}

// The descriptor a handle names, or nullptr.
DmDevDesc* descOf(handle_t handle)
{
    handle_type type = 0;
    void* obj = nullptr;
    // The type is checked before the cast, because the number comes from a message and may name a
    // handle that is gone or belongs to another kind of object.
    if (handle == 0 || uHandleGetTypeObj(handle, &type, &obj) != HR_OK || type != DM_HT_DEV_DESC) {
        return nullptr;
    }
    return static_cast<DmDevDesc*>(obj);
}

// The descriptor key: parent (the message's tag), socket, match word and, where asked, the type.
bool sameKey(const DmDevDesc& d, const DmCbMsg& msg, const DmDevDesc* parent, bool withType)
{
    return d.pt_prnt_dev == parent && d.ui4_skt_no == msg.ui4_skt_no && d.ui4_match == msg.ui4_match &&
           (!withType || d.tDevType == msg.t_dev_type);
}

// The first descriptor with the key; *last is the list's last descriptor when none matches.
DmDevDesc* findDesc(const DmCbMsg& msg, const DmDevDesc* parent, bool withType, DmDevDesc** last)
{
    DmDevDesc* prev = nullptr;
    for (DmDevDesc* d = dmCoreGet().t_dev_list; d != nullptr; prev = d, d = d->pt_next) {
        // With the type in the key, root and hardware type must agree with the parent's as well;
        // newDesc copies both from the parent, so its children pass. A null parent matches
        // nothing.
        if (parent != nullptr && sameKey(*d, msg, parent, withType) &&
            (withType ? d->pt_root == parent->pt_root && d->tHwType == parent->tHwType : true)) {
            return d;
        }
    }
    // Here prev is the tail, or nullptr for an empty list, which is just what appendDesc wants. On
    // a match *last is left untouched.
    if (last != nullptr) {
        *last = prev;
    }
    return nullptr;
}

// Needs the write lock and the true tail. ppt_prev holds the address of the pointer that leads to
// this descriptor, be it the list head or the previous pt_next, so unlinkDesc needs no special
// case for the head.
void appendDesc(DmDevDesc* d, DmDevDesc* last)
{
    DmCore& core = dmCoreGet();
    d->pt_next = nullptr;
    if (last == nullptr) {
        DBG_MOD_INFO(gDmDbg, "pDevDesc link to dmCore.t_dev_list!\n");
        d->ppt_prev = &core.t_dev_list;
        core.t_dev_list = d;
    } else {
        d->ppt_prev = &last->pt_next;
        last->pt_next = d;
    }
}

// In A, B, C, removing B writes C into A's pt_next and points C's ppt_prev at that field. Both
// links of B are cleared afterwards, so it must not be unlinked a second time.
void unlinkDesc(DmDevDesc* d)
{
    *d->ppt_prev = d->pt_next;
    if (d->pt_next != nullptr) {
        d->pt_next->ppt_prev = d->ppt_prev;
    }
    d->pt_next = nullptr;
    d->ppt_prev = nullptr;
}

// A new descriptor under its handle, filled from the message and its parent; nullptr after logging
// `allocError` or "alloc handle error".
DmDevDesc* newDesc(const DmCbMsg& msg, DmDevDesc* parent, const char* allocError)
{
    // Owned by the unique_ptr until the handle exists, so a failed uHandleAlloc frees it. After
    // the release, the way to destroy it is to free the handle.
    std::unique_ptr<DmDevDesc> desc(new (std::nothrow) DmDevDesc{});
    if (!desc) {
        DBG_MOD_ERR(gDmDbg, "%s\n", allocError);
        return nullptr;
    }
    handle_t self = 0;
    if (uHandleAlloc(DM_HT_DEV_DESC, desc.get(), 0, dmHandleFreeFct, &self) != HR_OK) {
        DBG_MOD_ERR(gDmDbg, "dmCbMsgThread alloc handle error.\n");
        return nullptr;
    }
    DmDevDesc* d = desc.release();
    d->h_self = self;
    // -1 marks no open file. The zero left by initialisation would make dmHandleFreeFct close
    // descriptor 0.
    d->i4_fd = -1;
    d->tHwType = parent->tHwType;
    d->tDevType = msg.t_dev_type;
    d->ui4_dev_flag = msg.ui4_dev_flag;
    d->pt_root = parent->pt_root;
    d->pt_prnt_dev = parent;
    d->ui4_match = msg.ui4_match;
    d->ui4_skt_no = msg.ui4_skt_no;
    d->uMajor = msg.uMajor;
    d->uMinor = msg.uMinor;
    d->ui4_reserved0 = msg.ui4_reserved0;
    d->ui4_reserved1 = msg.ui4_reserved1;
    // Provisional: onAttach lowers it when a later step fails, and onRecord clears it.
    d->b_avail = 1;
    return d;
}

// Releases a descriptor that never reached the list, and everything it holds, once.
void discardDesc(DmDevDesc* d)
{
    // Freeing the handle runs dmHandleFreeFct, which also copes with a half-built descriptor, as
    // it tests each resource before releasing it.
    if (uHandleFree(d->h_self, 1) != HR_OK) {
        DBG_MOD_ERR(gDmDbg, "dmCbMsgThread free handle error.\n");
    }
}

void copyName(DmDevDesc* d, const DmCbMsg& msg)
{
    std::memcpy(d->pDevName, msg.pDevName, sizeof(d->pDevName));
    d->pDevName[sizeof(d->pDevName) - 1] = '\0';
}

// Opens "/dev/<name>" read-only, three tries 10 ms apart; false after the third failure.
bool openNode(uint32_t count, DmDevDesc* d)
{
    // An optical drive counts as opened without a file, so i4_fd stays -1 and there is nothing to
    // close later.
    if (d->tDevType == DM_DEV_SKT_TYPE_OPTI_DRV) {
        DBG_MOD_INFO(gDmDbg, "[DM][%u] DM_DEV_SKT_TYPE_OPTI_DRV\n", count);
        return true;
    }
    DBG_MOD_INFO(gDmDbg, "[DM][%u] No DM_DEV_SKT_TYPE_OPTI_DRV\n", count);
    // Built whole: a name cut short would name another node.
    char path[sizeof("/dev/") + kNameMax];
    // The buffer has 5 bytes for "/dev/", 31 for the longest name and 1 for the terminator, 37 in
    // all.
    std::snprintf(path, sizeof(path), "/dev/%s", d->pDevName);
    for (uint32_t i = 0; i < kOpenTries; ++i) {
        // Waits between tries but not before the first, so a node that never opens costs 20 ms of
        // delay.
        if (i > 0) {
            uThreadDelay(kOpenRetryMs);
        }
        const int fd = sb_dev_open(path, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            d->i4_fd = fd;
            return true;
        }
    }
    DBG_MOD_ERR(gDmDbg, "dmCbMsgThread open device error. %s\n", path);
    return false;
}

bool registerChildren(DmDevDesc* d)
{
    // The handle goes along as the tag, so notifications about children come back naming this
    // descriptor as their parent.
    const DmhNfy nfy{d->h_self, dmDevNfyFct};
    if (dmhRegNfyFct(d->uMajor, d->uMinor, &nfy) != 0) {
        DBG_MOD_ERR(gDmDbg, "dmCbMsgThread rm_set device error.\n");
        return false;
    }
    return true;
}

// A medium's lock, semaphore and "/dev" label; false (logged) when one cannot be made.
bool mediumResources(DmDevDesc* d, bool lockAndSema)
{
    // Attached media ask for all three resources, partitions for the label alone. On failure,
    // whatever was already made stays in the descriptor, and the caller must discard it to release
    // that.
    if (lockAndSema && (uRwlCreateLock(&d->h_rwlock) != 0 || uSemaCreate(&d->pt_sema, SEMA_TYPE_BINARY, 1) != OSR_OK)) {
        DBG_MOD_ERR(gDmDbg, "dmCbMsgThread OS error.\n");
        return false;
    }
    if (uFmSetDirPath(0, "/dev", &d->h_dev_root_lbl) != FMR_OK) {
        // Put back to 0 so that the free function does not close a label that was never opened.
        d->h_dev_root_lbl = 0;
        DBG_MOD_ERR(gDmDbg, "dmCbMsgThread FM error.\n");
        return false;
    }
    return true;
}

// Holds the device list lock for one scope, so that every early return of a handler releases it.
// The lock can fail, so callers must ask held() before touching the list. Copying is ruled out
// because two holders would release the same lock twice.
class DevListHold {
public:
    explicit DevListHold(bool write)
        : held_((write ? uRwlWriteLock(dmCoreGet().h_dev_lock, RWL_OPTION_WAIT)
                       : uRwlReadLock(dmCoreGet().h_dev_lock, RWL_OPTION_WAIT)) == RWLR_OK)
    {
        if (!held_) {
            DBG_MOD_ERR(gDmDbg, "dmCbMsgThread lock error.\n");
        }
    }
    ~DevListHold()
    {
        if (held_) {
            uRwlReleaseLock(dmCoreGet().h_dev_lock);
        }
    }
    DevListHold(const DevListHold&) = delete;
    DevListHold& operator=(const DevListHold&) = delete;
    bool held() const { return held_; }

private:
    bool held_;
};

// Each handler answers whether the thread goes on.
bool onAttach(uint32_t count, const DmCbMsg& msg)
{
    DBG_MOD_INFO(gDmDbg, "[DM][%u] %s: #%d: DM_CB_DEV_ATTACH\n", count, __func__, __LINE__);
    DmDevDesc* added = nullptr;
    {
        DevListHold hold(true);
        if (!hold.held()) {
            return false;
        }
        // The parent is looked up under the lock. An unknown or already removed one makes the
        // message void, but the thread goes on.
        DmDevDesc* parent = descOf(msg.ui4_tag);
        if (parent == nullptr) {
            DBG_MOD_ERR(gDmDbg, "[DM][%u] %s: no parent for tag %u\n", count, __func__, msg.ui4_tag);
            return true;
        }
        DmDevDesc* last = nullptr;
        // A repeated attach finds the first descriptor and changes nothing; otherwise last is the
        // tail to append to.
        if (findDesc(msg, parent, true, &last) != nullptr) {
            DBG_MOD_INFO(gDmDbg, "[DM][%u] bFound = TRUE\n", count);
            return true;
        }
        DmDevDesc* d = newDesc(msg, parent, "dmCbMsgThread alloc mem error.");
        if (d == nullptr) {
            return false;
        }
        uint8_t avail = 1;
        if (msg.pDevName[0] != '\0') {
            copyName(d, msg);
            // A node that will not open does not discard the descriptor. It is linked as
            // unavailable, so a later detach still finds it, but it is not mounted.
            if (!openNode(count, d)) {
                avail = 0;
            }
        }
        if (avail == 1) {
            const uint32_t cls = d->tDevType & DM_DEV_CHR_MASK;
            if (cls == DM_DEV_CHR_SOCKET) {
                DBG_MOD_INFO(gDmDbg, "[DM][%u] %s: #%d: DM_DEV_CHR_SOCKET\n", count, __func__, __LINE__);
                avail = registerChildren(d) ? 1 : 0;
            } else if (cls == DM_DEV_CHR_MEDIUM) {
                DBG_MOD_INFO(gDmDbg, "[DM][%u] %s: #%d: DM_DEV_CHR_MEDIUM\n", count, __func__, __LINE__);
                if (!mediumResources(d, true)) {
                    // The descriptor is not linked yet, so it can be freed straight away. False
                    // then ends the callback thread.
                    discardDesc(d);
                    return false;
                }
                avail = registerChildren(d) ? 1 : 0;
            }
        }
        d->b_avail = avail;
        // Linked last, once its fields are final, so readers of the list meet only finished
        // descriptors.
        appendDesc(d, last);
        added = d;
    }
    // Runs after the lock is released. The pointer still holds, because the removal handlers run
    // on this same thread and cannot start before this one returns.
    if (isMedium(added->tDevType) && added->b_avail == 1) {
        dmCheckAutomnt(added, 1);
    }
    return true;
}

bool onPartAttach(uint32_t count, const DmCbMsg& msg)
{
    DBG_MOD_INFO(gDmDbg, "[%u]%s(%d): partion detected.\n", count, __func__, __LINE__);
    DmDevDesc* added = nullptr;
    {
        DevListHold hold(true);
        if (!hold.held()) {
            return false;
        }
        DmDevDesc* parent = descOf(msg.ui4_tag);
        DmDevDesc* last = nullptr;
        // Looked up without the type, so any descriptor with the same parent, socket and minor
        // number counts as a duplicate. An unknown parent is passed over as quietly.
        if (parent == nullptr || findDesc(msg, parent, false, &last) != nullptr) {
            return true;
        }
        DmDevDesc* d = newDesc(msg, parent, "dmCbMsgThread alloc mem error.");
        if (d == nullptr) {
            return false;
        }
        // A partition gets just the "/dev" label: its node is not opened and it registers for no
        // children.
        if (!mediumResources(d, false)) {
            discardDesc(d);
            return false;
        }
        copyName(d, msg);
        appendDesc(d, last);
        added = d;
    }
    // No test of b_avail is needed, as newDesc set it to 1 and nothing above lowers it.
    dmCheckAutomnt(added, 1);
    return true;
}

bool onRecord(const DmCbMsg& msg)
{
    DevListHold hold(true);
    if (!hold.held()) {
        return false;
    }
    DmDevDesc* parent = descOf(msg.ui4_tag);
    DmDevDesc* last = nullptr;
    if (parent == nullptr || findDesc(msg, parent, true, &last) != nullptr) {
        return true;
    }
    DmDevDesc* d = newDesc(msg, parent, "dmCbMsgThread mem alloc error.");
    if (d == nullptr) {
        return false;
    }
    // A recorded device is only noted: it has no name, open file or label, and being unavailable
    // it is skipped by the mount walk and by the unmount in dropDesc.
    d->b_avail = 0;
    appendDesc(d, last);
    return true;
}

// True when `d` lies below `ancestor` in the tree.
bool below(const DmDevDesc* d, const DmDevDesc* ancestor)
{
    // Starts at the parent, so a descriptor is not below itself and onRemove does not collect the
    // target among its own children.
    for (const DmDevDesc* p = d->pt_prnt_dev; p != nullptr; p = p->pt_prnt_dev) {
        if (p == ancestor) {
            return true;
        }
    }
    return false;
}

// Unlinks one descriptor, starts its unmount and frees it; the caller holds the write lock, so no
// reader, which reaches descriptors only under the read lock, can hold it while it goes. False
// when the handle could not be freed.
bool dropDesc(DmDevDesc* d)
{
    // Unlinked before the handle is freed, because unlinking writes through the descriptor's own
    // pointers.
    unlinkDesc(d);
    DBG_MOD_INFO(gDmDbg, "[DM %s umount delay 1s\n.", d->pDevName);
    if (isMedium(d->tDevType) && d->b_avail == 1) {
        dmCheckAutomnt(d, 0);  // the unmount thread has its own copy of the name; it only starts it
    }
    if (uHandleFree(d->h_self, 1) != HR_OK) {
        DBG_MOD_ERR(gDmDbg, "dmCbMsgThread free handle error.\n");
        return false;
    }
    return true;
}

// Detach (with the type in the key) and partition removal (without).
bool onRemove(uint32_t count, const DmCbMsg& msg, bool withType)
{
    if (withType) {
        DBG_MOD_INFO(gDmDbg, "[DM][%u] %s: #%d: DM_CB_DEV_DETACH\n", count, __func__, __LINE__);
    }
    DevListHold hold(true);
    if (!hold.held()) {
        return false;
    }
    DmDevDesc* parent = descOf(msg.ui4_tag);
    // Nothing found means nothing to remove: a repeated detach is ignored and the thread goes on.
    DmDevDesc* gone = parent == nullptr ? nullptr : findDesc(msg, parent, withType, nullptr);
    if (gone == nullptr) {
        return true;
    }
    // Descriptors still below it go with it: their parent pointer would be left dangling, and no
    // later message can name them, as messages name a parent by the handle that goes now. All are
    // found before any goes, as the search follows parent pointers.
    std::vector<DmDevDesc*> under;
    for (DmDevDesc* d = dmCoreGet().t_dev_list; d != nullptr; d = d->pt_next) {
        // Takes in every depth: for a hub with a disk and a partition on it, removing the hub
        // collects both disk and partition.
        if (below(d, gone)) {
            under.push_back(d);
        }
    }
    for (DmDevDesc* d : under) {
        DBG_MOD_INFO(gDmDbg, "[DM][%u] %s: \"%.31s\" goes with its parent\n", count, __func__, d->pDevName);
        // Stops at the first handle that cannot be freed; the rest, the target included, stay
        // linked and the thread ends.
        if (!dropDesc(d)) {
            return false;
        }
    }
    return dropDesc(gone);
}

// A record 1 event needs a known type, a record 0 event one of three. An unsupported device of
// hotplug type 30 maps to 287 and is recorded, while type 33 maps to 516 and is ignored.
bool isRecordEvent(const DmCbMsg& msg)
{
    if (msg.t_cb_type == DM_CB_DEV_RECORD_1) {
        return msg.t_dev_type != 0;
    }
    return msg.t_cb_type == DM_CB_DEV_RECORD_0 && (msg.t_dev_type == 0 || msg.t_dev_type == 287 || msg.t_dev_type == 526);
}

bool handleMsg(uint32_t count, const DmCbMsg& msg)
{
    // Events with class bits set are dropped here. True keeps the thread running, so an event it
    // does not handle is no failure.
    if ((msg.t_cb_type & DM_DEV_CHR_MASK) != 0) {
        return true;
    }
    switch (msg.t_cb_type) {
    case DM_CB_DEV_ATTACH:
        return onAttach(count, msg);
    case DM_CB_DEV_DETACH:
        return onRemove(count, msg, true);
    case DM_CB_PART_ATTACH:
        return onPartAttach(count, msg);
    case DM_CB_PART_DETACH:
        return onRemove(count, msg, false);
    default:
        return isRecordEvent(msg) ? onRecord(msg) : true;
    }
}

}  // namespace

// Called when a descriptor's handle is freed; for any reason other than 1 the object is left
// alone.
int32_t dmHandleFreeFct(handle_t, handle_type, void* obj, uint32_t, uint8_t reason)
{
    DBG_MOD_INFO(gDmDbg, "will close fd\n");
    if (reason != 1 || obj == nullptr) {
        return 1;
    }
    // Takes the object over, so it is deleted on return, after the resources read from it below
    // have been released.
    std::unique_ptr<DmDevDesc> d(static_cast<DmDevDesc*>(obj));
    if (d->h_dev_root_lbl != 0) {
        uFmClose(d->h_dev_root_lbl);
    }
    if (d->i4_fd >= 0) {
        DBG_MOD_INFO(gDmDbg, "close fd:%lu\n", static_cast<unsigned long>(d->i4_fd));
        sb_dev_close(d->i4_fd);
    }
    if (d->pt_sema != nullptr) {
        uSemaDelete(d->pt_sema);
    }
    if (d->h_rwlock != 0) {
        uRwlDeleteLock(d->h_rwlock);
    }
    return 1;
}

void dmCbMsgThread(void*)
{
    msg_q_t* queue = nullptr;
    if (xMsgQAttach(&queue, "dm_cb_msg_q") != OSR_OK) {
        DBG_MOD_ERR(gDmDbg, "dmCbMsgThread receive msg error.\n");
        return;
    }
    for (uint32_t count = 1;; ++count) {
        DmCbMsg msg{};
        // Set anew on each pass, since the receive call gets its address and may change it.
        uint32_t size = sizeof(msg);
        uint16_t index = 0;
        if (xMsgQReceive(&index, &msg, &size, &queue, 1, MSGQ_OPTION_WAIT) != OSR_OK) {
            DBG_MOD_ERR(gDmDbg, "dmCbMsgThread receive msg error.\n");
            break;
        }
        // Checked before the message is handled, so the other fields of a quit message are not
        // looked at.
        if (msg.ui4_quit == 1) {
            dmCoreGet().b_cb_thread_done.store(1);
            break;
        }
        DBG_MOD_API(gDmDbg, "[DM][%u] %s: event %u type %u socket %u [%u:%u] \"%.31s\" flag %u tag %u\n", count,
                    __func__, msg.t_cb_type, msg.t_dev_type, msg.ui4_skt_no, msg.uMajor, msg.uMinor, msg.pDevName,
                    msg.ui4_dev_flag, msg.ui4_tag);
        // False stands for a failed lock, allocation or handle call, and ends the thread rather
        // than going on with a tree that may be incomplete.
        if (!handleMsg(count, msg)) {
            break;
        }
    }
    // Every way out of the loop comes here; only a failed attach returns earlier, with no queue to
    // delete.
    xMsgQDelete(queue);
}
