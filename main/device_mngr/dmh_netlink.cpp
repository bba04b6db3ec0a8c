/*
 * Listens to kernel uevents on one thread and keeps the device tree in step with USB, disk and
 * partition hotplug, passing HDMI switch changes to the CEC app on the way. dmhInitNetlinkServices
 * opens the socket, scans sysfs for what is already plugged in and starts dmhCbMsgThread, which
 * parses a datagram at a time and hands it to dispatch. From there the add, remove, change and
 * endpoint handlers find records by major and minor number, update the list and notify the
 * registrations. Each notify runs with the device-list lock held, while the record constructors
 * take that lock themselves, so a handler must release it before adding. gDmhDev must be set
 * before any of this runs.
 */
#include "main/device_mngr/dmh_netlink.h"

#include "common/shell_word/shell_word.h"
#include "main/am/aee/aee.h"
#include "main/am/am.h"
#include "main/cec/msg/cec_app_msg.h"
#include "main/device_mngr/dm_brdcst.h"
#include "main/device_mngr/dm_core.h"
#include "main/device_mngr/dm_log.h"
#include "main/device_mngr/dm_mount.h"
#include "main/device_mngr/dmh_lock_priv.h"
#include "main/device_mngr/dmh_nfy.h"
#include "main/device_mngr/dmh_uevent_msg.h"
#include "main/mw/os_pthread/os_thread.h"
#include "main/mw/rwlock/rwlock.h"
#include "main/state_mngr/msg/sm_msg.h"
#include "platform/quorid/quorid.h"
#include "platform/sbdev/sb_mount.h"
#include "platform/sbdev/sb_uevent.h"
#include "platform/sbroot/sb_root.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/stat.h>

// Nonzero while a usbfs mount is still owed. Opening the socket sets it again, and the first mount
// attempt clears it.
std::atomic<uint8_t> gDmhMountUsbfs{1};
// Nonzero prints each received datagram to the log before it is parsed.
std::atomic<uint8_t> g_kernelInfo{1};
std::atomic<uint8_t> gDmhOpenDevThread{0};
std::atomic<uint8_t> gDmhOpenDevThreadExited{0};

namespace {

constexpr uint32_t kThreadStack = 0x10000;
constexpr uint8_t kThreadPriority = 120;
// The first read is immediate and the other 20 each wait kInterfaceReadMs first, so an interface
// without a driver holds up the listener for about 20 * 10 = 200 ms.
constexpr int kInterfaceReads = 21;
constexpr uint32_t kInterfaceReadMs = 10;
constexpr uint32_t kDiskNotifyDelayMs = 1000;
constexpr uint32_t kRecvRetryMs = 100;
constexpr uint32_t kCdromMajor = 11;
// Includes the terminating zero: a command of 64 characters or more is refused instead of being
// run cut short.
constexpr size_t kCmdLen = 64;

struct Hotplug {
    std::atomic<bool> servicesUp{false};
    // Thread-private: the next usb_interface add belongs to a USB device already in the tree.
    bool deviceAlreadyInTree = false;
};

Hotplug gHotplug;

// Like begins and is below, false for an absent field, so handlers can test optional uevent fields
// without checking for presence first.
bool has(const std::optional<std::string>& s, std::string_view part)
{
    return s && s->find(part) != std::string::npos;
}

bool begins(const std::optional<std::string>& s, std::string_view prefix)
{
    // compare clips the range to the string's length, so a field shorter than the prefix gives a
    // mismatch and not an exception. Being a prefix test, "usb" also matches a subsystem such as
    // "usb_endpoint".
    return s && s->compare(0, prefix.size(), prefix) == 0;
}

bool is(const std::optional<std::string>& s, std::string_view text)
{
    return s && *s == text;
}

// Holds the device-list lock for a scope.
class DevLock : public DmhRwHold {
public:
    // Failure to get the lock is only logged here. The caller has to test held() before touching
    // the list or a record.
    explicit DevLock(bool write) : DmhRwHold(gDmhDev.load()->hDevLock, write)
    {
        if (!held()) {
            DBG_MOD_ERR(gDmDbg, "[DMH]%s: device list lock failed\n", __func__);
        }
    }
};

// The first record of the device at `from` or after it; none when `from` is the list's end.
DmhDevNode* findRecordFrom(DmhDevNode* from, uint32_t major, uint32_t minor)
{
    for (DmhDevNode* rec = from; rec != nullptr; rec = rec->next) {
        if (rec->t_uevent.uMajor == major && rec->t_uevent.uMinor == minor) {
            return rec;
        }
    }
    return nullptr;
}

// Call with the device-list lock held, and use the result only as long as the record cannot be
// freed. Several records may carry the same numbers; new ones go to the head, so this gives the
// newest, and findRecordFrom(rec->next, ...) gives the others.
DmhDevNode* findRecord(uint32_t major, uint32_t minor)
{
    return findRecordFrom(gDmhDev.load()->t_dev_list, major, minor);
}

std::string sysPath(const DmhUeventMsg& m)
{
    // The uevent path starts below the sysfs mount: "/devices/platform/x" becomes
    // "/sys/devices/platform/x". Without a path the result is just "/sys".
    return "/sys" + m.p_dev_path.value_or("");
}

void printDatagram(const char* buf, size_t len)
{
    // A uevent is a run of zero-terminated strings, so %s would stop after the first one. The copy
    // gets line feeds in place of the zeros and leaves the buffer intact for the parser.
    std::string shown(buf, len);
    for (char& c : shown) {
        if (c == '\0') {
            c = '\n';
        }
    }
    DBG_MOD_INFO(gDmDbg, "[Msg from Kernel]\n%s\n", shown.c_str());
}

void logUsbIds(const std::string& dir, uint32_t* vendor, uint32_t* product)
{
    *product = dmhGetAttrProductId(dir);
    *vendor = dmhGetAttrVendorId(dir);
    DBG_MOD_INFO(gDmDbg, "ui2_product_id is %d \n", static_cast<int>(*product));
    DBG_MOD_INFO(gDmDbg, "ui2_vendor_id is %d \n", static_cast<int>(*vendor));
}

// Takes the read lock itself, so the caller must not hold the device-list lock, and `rec` must
// still be in the list.
void notifyUnlocked(DmhDevNode* rec, uint32_t status)
{
    DevLock lock(false);
    if (lock.held()) {
        dmhNfyFunc(rec, rec->ui1_dev_level, status);
    }
}

// Adds the USB device behind a new interface, chosen by the interface's driver: "hub" makes a hub
// record, "usb-storage" a fake hub. An interface with another driver adds nothing here.
void addInterface(const DmhUeventMsg& m)
{
    const std::string path = sysPath(m);
    std::optional<std::string> driver;
    bool failed = false;
    // The add event can arrive before a driver is bound to the interface, so the uevent file is
    // read again until it names one. `failed` keeps the outcome of the last read only.
    for (int i = 0; i < kInterfaceReads && !driver; ++i) {
        if (i > 0) {
            uThreadDelay(kInterfaceReadMs);
        }
        DmhBlkUeventAttr attr;
        failed = dmhParseUeventFile(path, &attr) != 0;
        driver = attr.ps_driver;
    }
    // The record describes the device and not its interface, so the last path part goes:
    // ".../1-1/1-1:1.0" becomes ".../1-1".
    const std::string parent = path.substr(0, path.rfind('/'));
    uint32_t vendor = 0;
    uint32_t product = 0;
    if (!driver) {
        DBG_MOD_ERR(gDmDbg, "Can't read driver type %10s(%d):\n", __func__, __LINE__);
        if (failed) {
            DBG_MOD_ERR(gDmDbg, "Can't read driver type %10s(%d): 1d6b\n", __func__, __LINE__);
            return;
        }
        logUsbIds(parent, &vendor, &product);
        if (vendor == 0x058F && product == 0x6364) {
            DBG_MOD_ERR(gDmDbg, "[DMH]%s(%d): don't send unsupport message for special device \n", __func__, __LINE__);
        }
        return;
    }
    DmhDevNode* rec = nullptr;
    if (driver->compare(0, 3, "hub") == 0) {
        if (dmhAddRealHubDev(parent, &rec) == 0) {
            notifyUnlocked(rec, DMH_NFY_HUB_ATTACH);
        }
    } else if (driver->compare(0, 11, "usb-storage") == 0) {
        logUsbIds(parent, &vendor, &product);
        dmhScanPath("/sys/devices/platform/kv_usb");
        dmInitHwAgain();
        if (dmhAddFakeHubDev(parent, &rec) == 0) {
            notifyUnlocked(rec, DMH_NFY_HUB_ATTACH);
        }
    }
}

// Used for both add and remove of disks, so that the two sides agree on which ones are tracked.
// Any path with "virtual" is dropped, which covers loop and RAM disks; major 11 is also dropped
// when the path contains "usb". A USB disk with major 8 passes.
bool droppedBlockPath(const DmhUeventMsg& m)
{
    return (m.uMajor == kCdromMajor && (has(m.p_dev_path, "usb") || has(m.p_dev_path, "virtual"))) ||
           has(m.p_dev_path, "virtual");
}

bool known(const DmhUeventMsg& m)
{
    // A failed lock gives the same answer as a missing record.
    DevLock lock(false);
    return lock.held() && findRecord(m.uMajor, m.uMinor) != nullptr;
}

// Notifies every record with the event's numbers after an add; false when a notify failed.
void notifyAdded(const DmhUeventMsg& m, bool partition)
{
    DevLock lock(false);
    if (!lock.held()) {
        return;
    }
    // The read lock is held across the whole walk, so rec->next stays valid between notifies. It
    // is also held during the one-second delay before each disk, and writers wait that long.
    for (DmhDevNode* rec = findRecord(m.uMajor, m.uMinor); rec != nullptr;
         rec = findRecordFrom(rec->next, m.uMajor, m.uMinor)) {
        uint32_t status = DMH_NFY_DISK_ATTACH;
        if (partition) {
            // A memory card's partition is announced with the disk status; onRemove makes the same
            // choice for the detach, and the two must stay paired.
            status = rec->t_device_type == DMH_DEV_MEMCARD ? DMH_NFY_DISK_ATTACH : DMH_NFY_PART_ATTACH;
        } else if (m.uMajor != kCdromMajor) {
            uThreadDelay(kDiskNotifyDelayMs);
        }
        if (dmhNfyFunc(rec, rec->ui1_dev_level, status) != 0) {
            break;
        }
    }
}

void addBlock(const DmhUeventMsg& m, bool partition)
{
    if (!partition && droppedBlockPath(m)) {
        return;
    }
    // The start-up scan or the rescan in addInterface may have recorded this device already, and a
    // second record would announce it twice. known() has released its lock on return, which the
    // constructors below need.
    if (known(m)) {
        return;
    }
    const std::string path = sysPath(m);
    if (path.find("mmcblk") != std::string::npos) {
        DBG_MOD_INFO(gDmDbg, "[DMH]%s: memory card %s not handled\n", __func__, path.c_str());
        return;
    }
    int32_t added = -2;  // a refused name is logged and the listener goes on
    if (!partition) {
        added = dmhAddUsbStorageDev(path);
    } else if (const auto node = dmhDevNodeOf(path)) {
        added = dmhAddUsbPartitionDev(path, *node);
    }
    if (added == 0) {
        notifyAdded(m, partition);
    } else if (added == -2) {
        DBG_MOD_ERR(gDmDbg, "[DMH]%10s(%d): err, but continue\n", __func__, __LINE__);
    } else {
        // The listener keeps going: USB hotplug and the CEC driver's events depend on it.
        DBG_MOD_ERR(gDmDbg, "[DMH]%10s(%d): err, return\n", __func__, __LINE__);
    }
}

void onAdd(const DmhUeventMsg& m)
{
    // Device number 1 on a USB bus is the root hub. Its record does not come from hotplug, so
    // onRemove ignores it in the same way.
    if (m.uDevNum == 1) {
        DBG_MOD_INFO(gDmDbg, " the root hub can't be hotplugged \n");
        return;
    }
    if (is(m.p_dev_type, "usb_device") && begins(m.p_subsystem, "usb")) {
        dmhMountUsbfsOnce();
        if (known(m)) {
            DBG_MOD_INFO(gDmDbg, "the device already in \n");
            gHotplug.deviceAlreadyInTree = true;
        }
    } else if (is(m.p_dev_type, "usb_interface") && begins(m.p_subsystem, "usb")) {
        // The flag is used up by one interface add. It spares a device that the scan already
        // recorded from being added and notified again.
        if (gHotplug.deviceAlreadyInTree) {
            gHotplug.deviceAlreadyInTree = false;
            return;
        }
        addInterface(m);
    } else if (is(m.p_dev_type, "disk") && is(m.p_subsystem, "block")) {
        addBlock(m, false);
    } else if (is(m.p_dev_type, "partition") && is(m.p_subsystem, "block")) {
        addBlock(m, true);
    }
}

// Notifies and drops the first record with the event's numbers; false when there was none or the
// notify failed.
bool dropRecord(const DmhUeventMsg& m, uint32_t status)
{
    // The caller holds the write lock. The notify comes before the unlink because the receiver is
    // given the record itself, and when it fails the record stays in the list.
    DmhDevNode* rec = findRecord(m.uMajor, m.uMinor);
    if (rec == nullptr || dmhNfyFunc(rec, rec->ui1_dev_level, status) != 0) {
        return false;
    }
    dmhUnlinkDev(rec);
    dmhFreeDev(rec);
    return true;
}

void onRemove(const DmhUeventMsg& m)
{
    if (m.uDevNum == 1) {
        DBG_MOD_INFO(gDmDbg, "[DMH]Receive msg\n");
        return;
    }
    if (is(m.p_dev_type, "usb_device") && begins(m.p_subsystem, "usb")) {
        DevLock lock(true);
        if (!lock.held()) {
            return;
        }
        DmhDevNode* rec = findRecord(m.uMajor, m.uMinor);
        while (rec != nullptr) {
            // Found before the current record goes, because dmhUnlinkDev clears its next link and
            // dmhFreeDev ends its life. A record whose notify fails is kept, and the walk goes on
            // to the next one.
            DmhDevNode* next = findRecordFrom(rec->next, m.uMajor, m.uMinor);
            if (dmhNfyFunc(rec, rec->ui1_dev_level, DMH_NFY_USB_DETACH) == 0) {
                dmhUnlinkDev(rec);
                dmhFreeDev(rec);
            } else {
                DBG_MOD_ERR(gDmDbg, "[DMH]%s(%d): get error information \n", __func__, __LINE__);
            }
            rec = next;
        }
    } else if (is(m.p_dev_type, "disk") && is(m.p_subsystem, "block")) {
        if (droppedBlockPath(m)) {
            return;
        }
        DevLock lock(true);
        // The second call runs only after the first one succeeded, and removes a further record
        // with the same numbers if there is one.
        if (lock.held() && dropRecord(m, DMH_NFY_DISK_DETACH)) {
            dropRecord(m, DMH_NFY_DISK_DETACH);
        }
    } else if (is(m.p_dev_type, "partition") && is(m.p_subsystem, "block")) {
        DBG_MOD_INFO(gDmDbg, "U disk pull out, should stop play before umount and delete dir!\n");
        // Sent before the lock is taken and before the detach goes out, so that playback is told
        // to stop ahead of the unmount.
        dmSendMsgToPlaybackUsb(DM_USB_UNMOUNTED);
        DevLock lock(true);
        DmhDevNode* rec = lock.held() ? findRecord(m.uMajor, m.uMinor) : nullptr;
        if (rec == nullptr) {
            return;
        }
        // A detach that was already reported is not sent twice; the record is then just unlinked
        // and freed.
        if (rec->ui1_detach_reported == 0) {
            const uint32_t status = rec->t_device_type == DMH_DEV_MEMCARD ? DMH_NFY_DISK_DETACH : DMH_NFY_PART_DETACH;
            if (dmhNfyFunc(rec, rec->ui1_dev_level, status) != 0) {
                return;
            }
        }
        rec->ui1_detach_reported = 0;
        dmhUnlinkDev(rec);
        dmhFreeDev(rec);
    }
}

void onMediumChange(const DmhUeventMsg& m)
{
    DBG_MOD_INFO(gDmDbg, "memory card insert or plug out  tray in and tray out!\n");
    dmSendMsgToPlaybackUsb(DM_USB_MEDIUM_CHANGED);
    if (has(m.p_dev_path, "loop")) {
        return;
    }
    DmhDevNode* rec = nullptr;
    {
        DevLock lock(true);
        rec = lock.held() ? findRecord(m.uMajor, m.uMinor) : nullptr;
        if (rec == nullptr) {
            return;
        }
        // The new medium may differ in size, so the sector count is read again before the attach
        // goes out. The attach is sent whatever the value is, including 0.
        rec->ui8_size = dmhGetAttrNum(sysPath(m), "size");
        dmhNfyFunc(rec, rec->ui1_dev_level, DMH_NFY_DISK_ATTACH);
    }
    // Told once more after the lock; a storage disk's second attach is absorbed by attach-once.
    notifyUnlocked(rec, DMH_NFY_DISK_ATTACH);
}

void onEndpoint(const DmhUeventMsg& m)
{
    std::string path = sysPath(m);
    // Two cuts lead from the endpoint to its USB device: ".../1-1/1-1:1.0/ep" first loses
    // everything from the last ':' and becomes ".../1-1/1-1", then loses its last part and becomes
    // ".../1-1".
    path = path.substr(0, path.rfind(':'));
    path = path.substr(0, path.rfind('/'));
    DmhDevNode* rec = nullptr;
    if (dmhAddFakeHubDev(path, &rec) != 0) {
        return;
    }
    // dmhAddFakeHubDev takes and releases the write lock itself, so it is taken here only
    // afterwards, to change the type and notify in one hold.
    DevLock lock(true);
    if (lock.held()) {
        rec->t_device_type = DMH_DEV_ENDPOINT;
        dmhNfyFunc(rec, rec->ui1_dev_level, DMH_NFY_UNSUPPORTED);
    }
}

void dispatch(const DmhUeventMsg& m)
{
    // The order of the tests below matters: switch and endpoint events are handled before the
    // DEVTYPE test, which would otherwise drop those without one. The prefixes "cec_hdmi" and
    // "CEC" differ in case, so no path matches both.
    if (!m.p_subsystem || begins(m.p_subsystem, "module")) {
        return;
    }
    const bool change = begins(m.p_action, "change");
    if (change && is(m.p_subsystem, "switch") && begins(m.p_dev_path, "/devices/virtual/switch/cec_hdmi")) {
        if (m.uSwitchState > 3) {
            return;  // only the driver states 0 to 3 come from this switch
        }
        DBG_MOD_INFO(gDmDbg, "send message to cec ,switch_state:%d \n", m.uSwitchState);
        dmSendMsgToCec(m.uSwitchState);
        return;
    }
    if (begins(m.p_subsystem, "usb_endpoint") &&
        (has(m.p_dev_path, "epee") || has(m.p_dev_path, "epef") || has(m.p_dev_path, "eped"))) {
        onEndpoint(m);
        return;
    }
    // A switch uevent has no DEVTYPE: the "CEC..." switches are told before that test.
    if (change && is(m.p_subsystem, "switch") && begins(m.p_dev_path, "/devices/virtual/switch/CEC")) {
        dmSendMsgToCec(m.uSwitchState);
        return;
    }
    if (!m.p_dev_type) {
        return;
    }
    if (begins(m.p_action, "add")) {
        onAdd(m);
    } else if (begins(m.p_action, "remove")) {
        onRemove(m);
    } else if (change && is(m.p_dev_type, "disk") && is(m.p_subsystem, "block")) {
        onMediumChange(m);
    }
}

}  // namespace

// Returns the open socket, which the caller then owns, or -1. A receive buffer that could not be
// set is logged and does not stop the socket from being used.
int dmhInitHotplugSock(void)
{
    int rcvbufError = 0;
    const int fd = sb_uevent_open_hotplug(&rcvbufError);
    if (rcvbufError != 0) {
        DBG_MOD_ERR(gDmDbg, "setsockopt error(%d):%s\n", rcvbufError, std::strerror(rcvbufError));
    }
    if (fd < 0) {
        DBG_MOD_ERR(gDmDbg, "[DMH]bind failed: %s", std::strerror(errno));
        return -1;
    }
    gDmhMountUsbfs.store(1);
    return fd;
}

// Returns 0 when running or already running, -1 when the socket or a scan fails, -12 when the
// thread cannot be created. Each failure closes the socket and leaves servicesUp false, so a later
// call starts again from the beginning. Calls must not overlap.
int32_t dmhInitNetlinkServices(void)
{
    if (gHotplug.servicesUp.load()) {
        return 0;
    }
    // The socket is opened before the scan so that a device plugged in meanwhile is not missed:
    // its event waits in the socket, and known() filters out what the scan has already recorded.
    const int fd = dmhInitHotplugSock();
    if (fd < 0) {
        return -1;
    }
    if (dmhScanPath("/sys/devices/virtual/block") != 0 || dmhScanPath("/sys/devices/platform") != 0) {
        DBG_MOD_ERR(gDmDbg, "[DMH]scan failed\n");
        sb_uevent_close(fd);
        return -1;
    }
    os_thread_t thread = nullptr;
    if (uThreadCreate(&thread, "dmh_cb_msg_thrd", kThreadStack, kThreadPriority, dmhCbMsgThread, sizeof(fd), &fd) !=
        OSR_OK) {
        DBG_MOD_ERR(gDmDbg, "[DMH]dmhCbMsgThread  create failed\n");
        sb_uevent_close(fd);
        return -12;
    }
    gDmhOpenDevThread.store(1);
    gDmhOpenDevThreadExited.store(0);
    gHotplug.servicesUp.store(true);
    return 0;
}

// Runs without end. A receive error or a datagram that does not parse costs only that round, since
// later hotplug and CEC events depend on this thread.
void dmhCbMsgThread(void* arg)
{
    int fd = -1;
    std::memcpy(&fd, arg, sizeof(fd));
    std::array<char, DMH_UEVENT_BUF_SIZE> buf;
    for (;;) {
        buf.fill('\0');
        // One byte short of the buffer: the datagram is always terminated within it.
        const ssize_t n = sb_uevent_recv(fd, buf.data(), buf.size() - 1);
        if (n < 0) {
            DBG_MOD_ERR(gDmDbg, "[USER] Socket recvmsg failed., err message %s \n", std::strerror(errno));
            // Keeps a lasting socket error from turning the loop into a busy spin that floods the
            // log.
            uThreadDelay(kRecvRetryMs);
            continue;
        }
        const auto len = static_cast<size_t>(n);
        buf[len] = '\0';
        if (g_kernelInfo.load() != 0) {
            printDatagram(buf.data(), len);
        }
        auto msg = dmhGetNetlinkDev(buf.data(), len);
        if (!msg) {
            DBG_MOD_ERR(gDmDbg, "[DMH]%s(%d): datagram dropped\n", __func__, __LINE__);
            continue;
        }
        dispatch(*msg);
        dmhFreeNetlinkDev(&msg);
    }
}

void dmhMountUsbfsOnce(void)
{
    if (gDmhMountUsbfs.load() == 0) {
        return;
    }
    // Tried twice in a row. The flag is cleared even if both attempts fail, so the mount is not
    // repeated for each USB device that follows.
    if (sb_mount("none", "/proc/bus/usb", "usbfs", 0, nullptr) != 0 &&
        sb_mount("none", "/proc/bus/usb", "usbfs", 0, nullptr) != 0) {
        DBG_MOD_ERR(gDmDbg, "[DMH]mount usbfs failed: %s\n", std::strerror(errno));
    }
    gDmhMountUsbfs.store(0);
}

int32_t dmSendMsgToCec(uint32_t switchState)
{
    handle_t cec = 0;
    const int32_t found = u_am_get_app_handle_from_name(&cec, CEC_APP_NAME);
    if (found != 0) {
        DBG_MOD_ERR(gDmDbg, "<DMH> get handle fail!,i4Ret=%d\n", found);
    }
    const int32_t sent = u_app_send_appmsg(cec, E_APP_MSG_TYPE_CEC, MSG_FROM_DM, switchState, nullptr, 0);
    if (sent != 0) {
        DBG_MOD_ERR(gDmDbg, "<DMH> send msg fail!\n");
    }
    return sent;
}

int32_t dmSendMsgToPlaybackUsb(uint32_t eDmEvent)
{
    DBG_MOD_INFO(gDmDbg, "dmSendMsgToPlaybackUsb,if usb playing, stop!\n");
    const int32_t sent = dmBroadcastUsbMnt(eDmEvent, 0);
    if (sent != 0) {
        DBG_MOD_ERR(gDmDbg, "dmSendMsgToPlaybackUsb return %d\n", sent);
    }
    return sent;
}

// Character and block nodes are made by running mknod and chmod commands, other types by a direct
// mknod call. `perm` counts only for the direct call; the command route sets 0660. Returns 0, or
// -1 for a null or refused path, a command that does not fit, or a failed step.
int32_t dmMknod(const char* path, uint32_t type, uint32_t perm, uint32_t reserved, uint64_t dev)
{
    (void)reserved;
    if (path == nullptr) {
        return -1;
    }
    if (type != S_IFCHR && type != S_IFBLK) {
        return mknod(sb::path(path).c_str(), static_cast<mode_t>(type | perm), static_cast<dev_t>(dev)) == 0 ? 0 : -1;
    }
    // The path becomes part of a command line, so it must be quoted as a single word; one that
    // cannot be is refused.
    const auto word = shellWordQuoted(path, ShellWord::Path);
    if (!word) {
        DBG_MOD_ERR(gDmDbg, "%s: refused path\n", __func__);
        return -1;
    }
    std::array<char, kCmdLen> cmd{};
    // `dev` is split as major << 8 | minor, so the minor must be below 256: 0x801 on a block node
    // gives "b 8 1".
    int n = std::snprintf(cmd.data(), cmd.size(), "mknod %s %c %u %u", word->c_str(), type == S_IFCHR ? 'c' : 'b',
                          static_cast<unsigned>(dev >> 8), static_cast<unsigned>(dev & 0xFF));
    if (n < 0 || static_cast<size_t>(n) >= cmd.size() || quorid_exec(cmd.data(), 0) != 0) {
        return -1;
    }
    n = std::snprintf(cmd.data(), cmd.size(), "chmod 0660 %s", word->c_str());
    if (n < 0 || static_cast<size_t>(n) >= cmd.size() || quorid_exec(cmd.data(), 0) != 0) {
        return -1;
    }
    return 0;
}
