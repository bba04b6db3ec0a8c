/*
 * Matches a list of callback registrations against the device list and makes sure an attach and
 * its detach reach the same receiver. Registering puts a node at the head of the list and then
 * replays the records already known, while dmhNfyFunc walks that list to find the one owner of a
 * new event. Both paths share the attach mark in each device record, a reported flag plus the
 * receiving registration, which stops a second telling and steers the detach. The registration
 * list has hNfyLock and the device list hDevLock. dmhNfyFunc takes the first while its caller
 * holds the second, so the registering functions release hNfyLock before they ask for hDevLock.
 */
#include "main/device_mngr/dmh_nfy.h"

#include "main/device_mngr/dm_log.h"
#include "main/device_mngr/dmh_lock_priv.h"
#include "main/device_mngr/dmh_netlink.h"
#include "main/device_mngr/dmh_nfy_priv.h"
#include "main/mw/rwlock/rwlock.h"

#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>

struct DmhNfyNode {
    // Both numbers stay 0 for a root registration, which is matched through uRootDevId instead.
    uint32_t uMajor = 0;
    uint32_t uMinor = 0;
    uint32_t uRootDevId = 0;  // 0 for a per-device registration
    uintptr_t tag = 0;
    DmhNfyFct pfNfy = nullptr;
    DmhNfyNode* next = nullptr;
    DmhNfyNode** pprev = nullptr;
};

namespace {

// A record with this major is never taken as a parent, and a registration for it is stored but not
// replayed.
constexpr uint32_t kVirtualMajor = 1365;
// The smallest size that is told: a partition of 10 sectors is passed over, one of 11 is reported.
// Replay and live notify both test it, so they agree on which partitions exist for the callbacks.
constexpr uint64_t kMinPartitionSectors = 11;
constexpr size_t kNameMax = 31;

std::mutex gRootMake;

// True when the path of `inner` occurs in that of `outer`, so the deeper device goes first:
// "/a/b/c" contains "/a/b", not the other way round. An empty inner path is ruled out because find
// would match it in every path. Callers combine this with a test on the device levels.
bool pathContains(const DmhDevNode& outer, const DmhDevNode& inner)
{
    return !inner.ps_full_dev_path.empty() && outer.ps_full_dev_path.find(inner.ps_full_dev_path) != std::string::npos;
}

void fillName(DmhDevInfo& info, const DmhDevNode& rec)
{
    std::string_view node(rec.ps_dev_node);
    if (node.rfind("/dev/", 0) == 0) {
        node.remove_prefix(5);
    }
    // At most 31 characters are copied and the NUL goes to index 31 at the latest, inside the
    // 36-byte field. A longer node name is cut without an error.
    const size_t n = std::min(node.size(), kNameMax);
    std::memcpy(info.pDevName, node.data(), n);
    info.pDevName[n] = '\0';
}

DmhDevInfo infoOf(const DmhDevNode& rec, uint32_t status, bool ids)
{
    // Zeroing the whole record gives an empty name to callers that skip fillName, and product and
    // vendor 0 when `ids` is false.
    DmhDevInfo info{};
    info.tDevType = rec.t_device_type;
    info.eStatus = status;
    info.ui4_skt_no = rec.ui1_skt_no;
    info.uMajor = rec.t_uevent.uMajor;
    info.uMinor = rec.t_uevent.uMinor;
    info.ui4_dev_flag = rec.ui4_dev_flag;
    if (ids) {
        info.ps_product = rec.ui4_product_id;
        info.ps_vendor = rec.ui4_vendor_id;
    }
    return info;
}

bool oneOf(uint32_t type, std::initializer_list<uint32_t> types)
{
    for (uint32_t t : types) {
        if (t == type) {
            return true;
        }
    }
    return false;
}

// The root device id of a notified record from its path; later tests win.
uint32_t notifyRootIdOf(const std::string& path)
{
    // With no match the result stays 9, not 0, so at levels 2 and 3 such a device can still match
    // a registration under id 9, which dmhRegRootNfyFct keeps although it returns -1. A path
    // holding both "KvxUsbHcd.1" and "mmcblk" ends as 8.
    uint32_t id = DMH_ROOT_ID_NONE;
    if (path.find("KvxUsbHcd.0") != std::string::npos) {
        id = 4;
    }
    if (path.find("KvxUsbHcd.1") != std::string::npos) {
        id = 5;
    }
    if (path.find("KvxUsbHcd.2") != std::string::npos) {
        id = 6;
    }
    if (path.find("mmcblk") != std::string::npos) {
        id = 8;
    }
    return id;
}

// A partition's attach is told once: the hotplug thread's notify and the replay of its disk's
// registration both hold only the device-list read lock, and a partition added while its disk is
// still being registered is reached by both. The first to claim it tells it, to the registration
// its detach must then reach, as the device manager keeps the partition under that one.
bool claimPartitionAttach(DmhDevNode& rec, const DmhNfyNode* reg)
{
    uint32_t unclaimed = 0;
    // Compare and set are one atomic step from 0 to 1, so of two threads holding only read access
    // to the device list just one gets past here. The mark stays set until markTold clears it on
    // the detach.
    if (!rec.ui4_attach_reported.compare_exchange_strong(unclaimed, 1)) {
        DBG_MOD_INFO(gDmDbg, "[DMH]%s: partition %s has been told before, not again\n", __func__,
                     rec.ps_dev_node.c_str());
        return false;
    }
    rec.pt_attach_receiver.store(reg);
    return true;
}

// A registration the same as one on the list (numbers, root id, tag and callback) is that one,
// moved to the head as a new one would be: registering again, as the device manager does for its
// roots each time a stick comes, adds nothing.
int32_t addRegistration(uint32_t uMajor, uint32_t uMinor, uint32_t rootId, const DmhNfy* nfy, DmhNfyNode** out)
{
    DmhRoot* root = gDmhDev.load();
    if (root == nullptr || nfy == nullptr) {
        return -12;
    }
    // The node is allocated before the lock is taken, and the unique_ptr frees it if the lock
    // fails or the registration turns out to be on the list already.
    std::unique_ptr<DmhNfyNode> node(new (std::nothrow) DmhNfyNode);
    if (!node) {
        return -6;
    }
    DmhRwHold hold(root->hNfyLock, true);
    if (!hold.held()) {
        return -12;
    }
    for (DmhNfyNode* same = root->t_nfy_list; same != nullptr; same = same->next) {
        if (same->uMajor == uMajor && same->uMinor == uMinor && same->uRootDevId == rootId &&
            same->tag == nfy->tag && same->pfNfy == nfy->pfNfy) {
            // The node must leave its old place before it is pushed again. Position matters:
            // dmhNfyFunc stops at the first owner it meets, so the latest registration wins over
            // an older one for the same device.
            dmhUnlink(same);
            dmhPushHead(root->t_nfy_list, same);
            *out = same;
            return 0;
        }
    }
    node->uMajor = uMajor;
    node->uMinor = uMinor;
    node->uRootDevId = rootId;
    node->tag = nfy->tag;
    node->pfNfy = nfy->pfNfy;
    // From here the list owns the node; `out` only borrows it, and unlinkRegistration is what
    // frees it.
    DmhNfyNode* n = node.release();
    dmhPushHead(root->t_nfy_list, n);
    *out = n;
    return 0;
}

// The node is deleted when `owned` goes out of scope, so callers must hold hNfyLock for writing
// and must not read the node, its next pointer included, afterwards.
void unlinkRegistration(DmhNfyNode* node)
{
    dmhUnlink(node);
    std::unique_ptr<DmhNfyNode> owned(node);
}

// A replayed child: false stops the replay.
bool replayChild(const DmhNfyNode& reg, const DmhDevNode& parent, DmhDevNode& child)
{
    const uint32_t type = child.t_device_type;
    // A disk of size 0 ends the replay rather than being skipped.
    if (type == DMH_DEV_USB_STORAGE && child.ui8_size == 0) {
        return false;
    }
    if (type == DMH_DEV_USB_STORAGE && parent.t_device_type == DMH_DEV_FAKE_HUB && child.ui4_attach_reported.load()) {
        DBG_MOD_INFO(gDmDbg, "%s(%d)fakehub startup too later!:\n", __func__, __LINE__);
        return false;
    }
    if (type == DMH_DEV_BD && parent.t_device_type == DMH_DEV_SKT_TYPE_OPTI_DRV) {
        DBG_MOD_INFO(gDmDbg, "[DMH]ignore the BD notify\n");
        return false;
    }
    if (type == DMH_DEV_USB_STORAGE && parent.t_device_type == DMH_DEV_CIFS) {
        DBG_MOD_INFO(gDmDbg, "[DMH]cifs issue\n");
        return false;
    }
    if (type == DMH_DEV_USB_STORAGE && parent.t_device_type == DMH_DEV_USB_SOUND) {
        DBG_MOD_INFO(gDmDbg, "[DMH]USB sound card issue\n");
        return false;
    }
    if (type == DMH_DEV_SKT_TYPE_OPTI_DRV) {
        DBG_MOD_INFO(gDmDbg, "%10s linux %d device typer :DMH_DEV_SKT_TYPE_OPTI_DRV IGNORE!\n", __func__, __LINE__);
        return false;
    }
    if (type == DMH_DEV_PARTITION && child.ui8_size < kMinPartitionSectors) {
        DBG_MOD_INFO(gDmDbg, "[DMH]%s: partition %s too small, skipped\n", __func__, child.ps_dev_node.c_str());
        return true;
    }
    // The claim comes after the size test, so a partition that is too small is never marked as
    // told. Losing the claim means the hotplug thread has already told it, and the replay simply
    // moves on.
    if (type == DMH_DEV_PARTITION && !claimPartitionAttach(child, &reg)) {
        return true;
    }
    // A type that fits none of the groups below is still passed to the callback, with status 0 and
    // an empty name.
    uint32_t status = DMH_NFY_NONE;
    bool named = false;
    if (type == DMH_DEV_HUB || type == DMH_DEV_FAKE_HUB) {
        status = DMH_NFY_HUB_ATTACH;
    } else if (oneOf(type, {DMH_DEV_USB_STORAGE, 33, DMH_DEV_SKT_TYPE_OPTI_DRV, DMH_DEV_BD, 36, DMH_DEV_MEMCARD})) {
        status = DMH_NFY_DISK_ATTACH;
        named = true;
    } else if (type == DMH_DEV_PARTITION || type == 34) {
        status = DMH_NFY_PART_ATTACH;
        named = true;
    }
    DmhDevInfo info = infoOf(child, status, true);
    if (named) {
        fillName(info, child);
    }
    reg.pfNfy(reg.tag, status, &info);
    // Of the disks replayed here, only one below a fake hub gets the attach mark, and only after
    // the callback has returned. The mark makes dmhNfyFunc drop a later attach of the same disk
    // and send its detach to this registration.
    if (type == DMH_DEV_USB_STORAGE && parent.t_device_type == DMH_DEV_FAKE_HUB &&
        child.ui4_attach_reported.load() == 0) {
        child.ui4_attach_reported.store(1);
        child.pt_attach_receiver.store(&reg);
        DBG_MOD_INFO(gDmDbg, "(%s)%d USB attach pf_nptify = %p!\n", __func__, __LINE__,
                     reinterpret_cast<void*>(reg.pfNfy));
    }
    return true;
}

// The record a notify of `current` goes by: the first one level above it on its path (or a memory
// card beside it); nullptr when there is none.
const DmhDevNode* notifyParentOf(const DmhRoot& root, const DmhDevNode& current, uint8_t uLevel)
{
    for (const DmhDevNode* rec = root.t_dev_list; rec != nullptr; rec = rec->next) {
        if (rec->t_uevent.uMajor == kVirtualMajor) {
            DBG_MOD_INFO(gDmDbg, "don't map the visual device!\n");
            continue;
        }
        const bool above = rec->ui1_dev_level + 1 == uLevel && pathContains(current, *rec);
        const bool memcard = rec->t_device_type == DMH_DEV_MEMCARD && rec->ui1_dev_level == uLevel && rec != &current &&
                             pathContains(current, *rec);
        if (!above && !memcard) {
            continue;
        }
        // An unsupported record cannot be the parent of a disk, but the search goes on, as another
        // record may still fit.
        if (rec->t_device_type == DMH_DEV_UNSUPPORTED && current.t_device_type == DMH_DEV_USB_STORAGE) {
            DBG_MOD_INFO(gDmDbg, "SPECIAL DEVICE, NO NOTIFY!\n");
            continue;
        }
        return rec;
    }
    return nullptr;
}

// Whether `reg` is the one a notify of `current` goes to: a detach goes to whoever was told the
// attach; anything else to the root's registration or to the parent's.
bool ownsNotify(const DmhNfyNode& reg, const DmhDevNode& current, const DmhDevNode& parent, uint32_t eStatus,
                uint32_t rootId)
{
    const bool disk = current.t_device_type == DMH_DEV_USB_STORAGE;
    const bool partitionDetach = current.t_device_type == DMH_DEV_PARTITION && eStatus == DMH_NFY_PART_DETACH;
    if (disk && eStatus == DMH_NFY_DISK_DETACH) {
        // Only the recorded receiver counts here, with no fallback to root or parent: a disk whose
        // attach was never marked has a null receiver, and its detach matches no registration.
        const bool match = current.pt_attach_receiver.load() == &reg;
        if (match) {
            DBG_MOD_INFO(gDmDbg, "USB detach pf_nptify = %p!\n", reinterpret_cast<void*>(reg.pfNfy));
        }
        return match;
    }
    // A partition that was never claimed falls through to the ordinary match below, unlike a disk.
    if (partitionDetach && current.ui4_attach_reported.load() != 0) {
        return current.pt_attach_receiver.load() == &reg;
    }
    // The test for 0 is needed because per-device registrations carry root id 0; without it every
    // one of them would match a device outside levels 2 and 3.
    return (rootId != 0 && reg.uRootDevId == rootId) ||
           (reg.uMajor == parent.t_uevent.uMajor && reg.uMinor == parent.t_uevent.uMinor);
}

// Keeps the attach mark of a disk or partition in step with what its owner was told.
void markTold(DmhDevNode& current, DmhNfyNode* reg, uint32_t eStatus)
{
    const bool disk = current.t_device_type == DMH_DEV_USB_STORAGE;
    if (disk && eStatus == DMH_NFY_DISK_ATTACH && current.ui4_attach_reported.load() == 0) {
        DBG_MOD_INFO(gDmDbg, "OOpps...so change the status, no send again!\n");
        current.ui4_attach_reported.store(1);
        current.pt_attach_receiver.store(reg);
    } else if (disk && eStatus == DMH_NFY_DISK_DETACH && current.ui4_attach_reported.load() != 0) {
        DBG_MOD_INFO(gDmDbg, "Change the status!\n");
        current.ui4_attach_reported.store(0);
        current.pt_attach_receiver.store(nullptr);
    } else if (current.t_device_type == DMH_DEV_PARTITION && eStatus == DMH_NFY_PART_DETACH) {
        current.ui4_attach_reported.store(0);
        current.pt_attach_receiver.store(nullptr);
    }
}

// Tells `reg` of `current`, the caller holding the registration list for writing; a detached
// device's own registration goes with it.
void tellOwner(DmhRoot& root, DmhNfyNode* reg, DmhDevNode& current, uint32_t eStatus)
{
    DmhDevInfo info = infoOf(current, eStatus, true);
    if (oneOf(current.t_device_type, {DMH_DEV_USB_STORAGE, 33, DMH_DEV_PARTITION, DMH_DEV_SKT_TYPE_OPTI_DRV, 34,
                                      DMH_DEV_BD, DMH_DEV_MEMCARD, 40})) {
        fillName(info, current);
    }
    reg->pfNfy(reg->tag, eStatus, &info);
    markTold(current, reg, eStatus);
    // Once a device is gone, a registration made for its own numbers has nothing left to report:
    // when 8:0 is detached, the first node with root id 0 and numbers 8:0 is freed. Root
    // registrations stay, as do those for a DMH_DEV_BD or type 42 device.
    if ((eStatus == DMH_NFY_USB_DETACH || eStatus == DMH_NFY_DISK_DETACH) && current.t_device_type != DMH_DEV_BD &&
        current.t_device_type != 42) {
        for (DmhNfyNode* own = root.t_nfy_list; own != nullptr; own = own->next) {
            if (own->uRootDevId == 0 && own->uMajor == current.t_uevent.uMajor &&
                own->uMinor == current.t_uevent.uMinor) {
                unlinkRegistration(own);
                // The walk has to end here, because the loop step would read `next` from the node
                // just freed.
                break;
            }
        }
    }
}

}  // namespace

int32_t dmhCreateRoot(void)
{
    // The mutex makes the check and the store one step, so two callers at the same time cannot
    // create two roots; a later call finds the first one and returns 0.
    std::lock_guard<std::mutex> guard(gRootMake);
    if (gDmhDev.load() != nullptr) {
        return 0;
    }
    std::unique_ptr<DmhRoot> root(new (std::nothrow) DmhRoot);
    if (!root) {
        return -6;
    }
    if (uRwlCreateLock(&root->hNfyLock) != 0) {
        return -12;
    }
    if (uRwlCreateLock(&root->hDevLock) != 0) {
        // The first lock is given back by hand, while the root itself is freed by its unique_ptr.
        uRwlDeleteLock(root->hNfyLock);
        return -12;
    }
    // Published last, so whoever loads a non-null gDmhDev finds both locks created.
    gDmhDev.store(root.release());
    return 0;
}

void dmhClearLists(void)
{
    DmhRoot* root = gDmhDev.load();
    if (root == nullptr) {
        return;
    }
    {
        // This lock is held only within its own block and released before hNfyLock is requested.
        // The loop takes the head each time, so it never follows a freed record.
        DmhRwHold hold(root->hDevLock, true);
        while (root->t_dev_list != nullptr) {
            DmhDevNode* rec = root->t_dev_list;
            dmhUnlinkDev(rec);
            dmhFreeDev(rec);
        }
    }
    DmhRwHold hold(root->hNfyLock, true);
    while (root->t_nfy_list != nullptr) {
        unlinkRegistration(root->t_nfy_list);
    }
}

size_t dmhNfyRegistrations(void)
{
    DmhRoot* root = gDmhDev.load();
    if (root == nullptr) {
        return 0;
    }
    DmhRwHold hold(root->hNfyLock, false);
    size_t n = 0;
    // If the lock cannot be taken the loop does not run, and the count returned is 0.
    for (const DmhNfyNode* reg = root->t_nfy_list; hold.held() && reg != nullptr; reg = reg->next) {
        ++n;
    }
    return n;
}

int32_t dmhInit(void)
{
    // The root has to exist before the hotplug side starts, because dmhNfyFunc returns -12 without
    // it. When that start fails the root remains, and another call reuses it.
    const int32_t made = dmhCreateRoot();
    if (made != 0) {
        return made;
    }
    DBG_MOD_INFO(gDmDbg, "Listing raw device(s)\n");
    return dmhInitNetlinkServices();
}

int32_t dmhRegRootNfyFct(uint32_t uRootDevId, const DmhNfy* nfy)
{
    DmhNfyNode* reg = nullptr;
    // Adding comes before the id is checked, which is why the registration stays on the list when
    // -1 or -2 is returned. Id 9 gives -1; 0 and 10 give -2.
    const int32_t added = addRegistration(0, 0, uRootDevId, nfy, &reg);
    if (added != 0) {
        return added;
    }
    if (uRootDevId == DMH_ROOT_ID_NONE) {
        return -1;
    }
    if (uRootDevId < 1 || uRootDevId > DMH_ROOT_ID_NONE) {
        return -2;
    }
    // Memory card registrations are not replayed; they hear only of later events.
    if (uRootDevId == 8) {
        return 0;
    }
    DmhRoot* root = gDmhDev.load();
    DmhRwHold hold(root->hDevLock, false);
    if (!hold.held()) {
        return -12;
    }
    for (DmhDevNode* rec = root->t_dev_list; rec != nullptr; rec = rec->next) {
        if (rec->ui4_root_dev_id != uRootDevId || rec->ui1_dev_level != 2) {
            continue;
        }
        // A stick on a root port puts its disk, not its USB device, at level 2. The disk is told
        // as the hotplug thread tells it to this registration: a named disk attach that becomes
        // the one attach of the disk, so its later detach finds this receiver.
        const bool disk = rec->t_device_type == DMH_DEV_USB_STORAGE;
        uint32_t status = rec->t_device_type != DMH_DEV_UNSUPPORTED ? DMH_NFY_HUB_ATTACH : DMH_NFY_UNSUPPORTED;
        if (uRootDevId == 7 || disk) {
            status = DMH_NFY_DISK_ATTACH;
        }
        // A disk already told keeps its first receiver, so registering again does not produce a
        // second attach.
        if (disk && rec->ui4_attach_reported.load() != 0) {
            DBG_MOD_INFO(gDmDbg, "The USB Storage has been send before ...so quit!\n");
            continue;
        }
        // Product and vendor are left at 0 in this replay, while replayChild and tellOwner fill
        // them in.
        DmhDevInfo info = infoOf(*rec, status, false);
        if (uRootDevId == 7 || disk) {
            fillName(info, *rec);
        }
        reg->pfNfy(reg->tag, status, &info);
        if (disk) {
            rec->ui4_attach_reported.store(1);
            rec->pt_attach_receiver.store(reg);
        }
    }
    return 0;
}

int32_t dmhRegNfyFct(uint32_t uMajor, uint32_t uMinor, const DmhNfy* nfy)
{
    DmhNfyNode* reg = nullptr;
    const int32_t added = addRegistration(uMajor, uMinor, 0, nfy, &reg);
    if (added != 0) {
        return added;
    }
    DmhRoot* root = gDmhDev.load();
    DmhRwHold hold(root->hDevLock, false);
    if (!hold.held()) {
        return -12;
    }
    // Tested only after the registration has been added, so it remains on the list although
    // nothing is replayed.
    if (uMajor == kVirtualMajor) {
        DBG_MOD_INFO(gDmDbg, "[DMH]%10s(%d):visual device ,not deal with!\n", __func__, __LINE__);
        return 0;
    }
    DmhDevNode* parent = root->t_dev_list;
    // A DMH_DEV_BD record with the same numbers is passed over, so the search can reach another
    // record that shares them.
    while (parent != nullptr && !(parent->t_uevent.uMajor == uMajor && parent->t_uevent.uMinor == uMinor &&
                                  parent->t_device_type != DMH_DEV_BD)) {
        parent = parent->next;
    }
    // An unknown device is no error: the registration waits for events that dmhNfyFunc brings
    // later.
    if (parent == nullptr) {
        return 0;
    }
    for (DmhDevNode* child = root->t_dev_list; child != nullptr; child = child->next) {
        // The order of the tests matters: replayChild calls the callback, so it may run only for a
        // record one level below the parent and on its path.
        if (child->ui1_dev_level == parent->ui1_dev_level + 1 && pathContains(*child, *parent) &&
            !replayChild(*reg, *parent, *child)) {
            break;
        }
    }
    return 0;
}

int32_t dmhNfyFunc(DmhDevNode* current, uint8_t uLevel, uint32_t eStatus)
{
    DmhRoot* root = gDmhDev.load();
    if (root == nullptr || current == nullptr) {
        return -12;
    }
    // Written, not read: a detach drops the device's registration from the list.
    DmhRwHold hold(root->hNfyLock, true);
    if (!hold.held()) {
        return -12;
    }
    const DmhDevNode* parent = notifyParentOf(*root, *current, uLevel);
    if (parent == nullptr) {
        return 0;
    }
    // Catches a disk that a replay has already told, so its attach is not sent twice.
    if (current->t_device_type == DMH_DEV_USB_STORAGE && eStatus == DMH_NFY_DISK_ATTACH &&
        current->ui4_attach_reported.load() != 0) {
        DBG_MOD_INFO(gDmDbg, "The USB Storage has been send before ...so quit!\n");
        return 0;
    }
    // Only levels 2 and 3 can go to a root registration. A level 2 device on "KvxUsbHcd.1" gets id
    // 5; at level 4 the id is 0, and an attach can match only by the parent's numbers.
    const uint32_t rootId = uLevel == 2 || uLevel == 3 ? notifyRootIdOf(current->ps_full_dev_path) : 0;
    for (DmhNfyNode* reg = root->t_nfy_list; reg != nullptr; reg = reg->next) {
        if (current->t_device_type == DMH_DEV_PARTITION && current->ui8_size < kMinPartitionSectors) {
            DBG_MOD_INFO(gDmDbg, "[DMH]%s: partition %s too small, not told\n", __func__, current->ps_dev_node.c_str());
            break;
        }
        if (!ownsNotify(*reg, *current, *parent, eStatus, rootId)) {
            continue;
        }
        // Claimed only once the owner is known, since the claim records that owner for the detach.
        if (current->t_device_type == DMH_DEV_PARTITION && eStatus == DMH_NFY_PART_ATTACH &&
            !claimPartitionAttach(*current, reg)) {
            break;
        }
        tellOwner(*root, reg, *current, eStatus);
        // One owner per event. Leaving at once also keeps the walk away from a registration that
        // tellOwner may have freed.
        break;
    }
    return 0;
}
