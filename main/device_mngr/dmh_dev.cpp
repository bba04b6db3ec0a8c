/*
 * Turns a sysfs tree into the device list under gDmhDev. dmhScanPath walks the directories and
 * hands each one it can list to dmhHandPath, which reads the uevent file and chooses by device
 * type. The chosen add function fills a private record from the directory's attributes, and
 * pushRecord links it at the list head under the write lock; from then on the list owns it. The
 * root must exist before an add, or the finished record is dropped with -12. USB devices and
 * interfaces are polled until a driver shows, so a scan can wait at those directories.
 */
#include "main/device_mngr/dmh_dev.h"

#include "common/shell_word/shell_word.h"
#include "main/device_mngr/dm_log.h"
#include "main/device_mngr/dmh_lock_priv.h"
#include "main/device_mngr/dmh_netlink.h"
#include "main/mw/os_pthread/os_thread.h"
#include "main/mw/rwlock/rwlock.h"
#include "platform/sbdev/sb_sysfs.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <cstdlib>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

std::atomic<DmhRoot*> gDmhDev{nullptr};
// Set here to 1, 2 or 3, from "usb1" to "usb3" in the path, when a listed Wi-Fi dongle without a
// driver is found; any other path leaves the old value.
std::atomic<uint32_t> gRootUsbNum{0};

namespace {

// Counts the "/dev/" prefix too, so a device name may have at most 15 characters.
constexpr size_t kDevNodeMax = 20;
constexpr size_t kScsiPathMax = 127;
constexpr int kDriverReads = 20;
constexpr uint32_t kDriverReadMs = 20;

struct UsbId {
    uint16_t vendor;
    uint16_t product;
};

// Wi-Fi dongles the start-up scan recognises when they come without a driver.
constexpr UsbId kScanWifiDongles[] = {
    {0x0CF3, 0x7011}, {0x0CF3, 0x7010}, {0x0CF3, 0x9271}, {0x045E, 0x02A7}, {0x0471, 0x209E},
    {0x04CA, 0x4605}, {0x0411, 0x017F}, {0x148F, 0x3370}, {0x1286, 0x2041}, {0x1286, 0x2042},
};

// Dongles served by the "rtsta" and "rt2870" drivers, by vendor and the decimal reading of their
// product id.
struct WifiClassRow {
    uint32_t vendor;
    uint32_t product;
    uint32_t type;
};
constexpr WifiClassRow kWifiClasses[] = {
    {0x043E, 31253, DMH_DEV_WIFI_RTSTA},
    {0x148F, 3070, DMH_DEV_WIFI_RTSTA},
    {KVX_USB_VENDOR_ID, 7601, DMH_DEV_WIFI_RTSTA},
    {KVX_USB_VENDOR_ID, 7603, DMH_DEV_WIFI_RTSTA},
    {KVX_USB_VENDOR_ID, 7612, DMH_DEV_WIFI_RTSTA},
    {KVX_USB_VENDOR_ID, 7662, DMH_DEV_WIFI_RT2870},
    {KVX_USB_VENDOR_ID, 7663, DMH_DEV_WIFI_RT2870},
    {KVX_USB_VENDOR_ID, 7668, DMH_DEV_WIFI_RT2870},
    {KVX_USB_VENDOR_ID, 7961, DMH_DEV_WIFI_RT2870},
};

// These names are matched whole, unlike "loop" and "ram", which dmhScanPath refuses anywhere in a
// name.
constexpr std::string_view kSkippedNames[] = {"power", "usb_device", "usb_endpoint", "scsi_disk", "scsi_device"};

bool contains(const std::string& s, std::string_view part)
{
    return s.find(part) != std::string::npos;
}

bool startsWith(const std::optional<std::string>& s, std::string_view prefix)
{
    return s && s->compare(0, prefix.size(), prefix) == 0;
}

uint32_t rootDevIdOf(const std::string& path)
{
    if (contains(path, "usb1")) {
        return 4;
    }
    if (contains(path, "usb2")) {
        return 5;
    }
    if (contains(path, "usb3")) {
        return 6;
    }
    return 0;
}

// Only the final character counts: a path ending in "1-1.3" gives 3, one ending in a letter gives
// 0.
uint8_t lastDigit(const std::string& path)
{
    const char c = path.empty() ? '\0' : path.back();
    return c >= '0' && c <= '9' ? static_cast<uint8_t>(c - '0') : 0;
}

// The level is the number of slashes less a fixed base. Hubs use base 5, so a path with seven
// slashes is level 2; disks and partitions use 10 for their deeper directories.
uint8_t levelOf(const std::string& path, int less)
{
    return static_cast<uint8_t>(dmhGetPathLength(path) - less);
}

// Pushes a finished record at the head under the write lock; -12 when the lock fails (the record
// is then freed).
int32_t pushRecord(std::unique_ptr<DmhDevNode> rec, DmhDevNode** out)
{
    // The root is checked before locking because the lock lives inside it.
    DmhRoot* root = gDmhDev.load();
    if (root == nullptr) {
        return -12;
    }
    DmhRwHold hold(root->hDevLock, true);
    if (!hold.held()) {
        return -12;
    }
    // Ownership is given up only once the lock is held: each earlier return still frees the record
    // through the unique_ptr, and from here the list has it.
    DmhDevNode* node = rec.release();
    dmhPushHead(root->t_dev_list, node);
    if (out != nullptr) {
        *out = node;
    }
    return 0;
}

std::unique_ptr<DmhDevNode> newRecord()
{
    // Allocation failure gives null instead of an exception; the add functions turn it into -6.
    return std::unique_ptr<DmhDevNode>(new (std::nothrow) DmhDevNode);
}

// A hub-style record; `classify` finishes it before it is linked, as others read linked records.
int32_t addHubStyle(const std::string& path, uint32_t type, DmhDevNode** out,
                    const std::function<void(DmhDevNode&)>& classify = {})
{
    auto rec = newRecord();
    if (!rec) {
        return -6;
    }
    if (dmhFillHubDev(path, rec.get()) != 0) {
        return -1;
    }
    // The type is set before classify runs, so classify can replace it, as handInterface does for
    // dongles.
    rec->t_device_type = type;
    if (classify) {
        classify(*rec);
    }
    return pushRecord(std::move(rec), out);
}

// Reads the uevent file until it names a driver: the driver, or nothing with *failed set when a
// read failed outright.
std::optional<std::string> waitDriver(const std::string& dir, int reads, uint32_t gapMs, bool* failed)
{
    *failed = false;
    // The delay falls only between reads: 20 reads with 20 ms gaps wait at most 19 * 20 = 380 ms.
    // Running out of reads leaves *failed false, which lets callers tell "no driver" from an
    // unreadable file.
    for (int i = 0; i < reads; ++i) {
        DmhBlkUeventAttr attr;
        if (dmhParseUeventFile(dir, &attr) != 0) {
            *failed = true;
            return std::nullopt;
        }
        if (attr.ps_driver) {
            return attr.ps_driver;
        }
        if (i + 1 < reads) {
            uThreadDelay(gapMs);
        }
    }
    return std::nullopt;
}

uint32_t wifiClassOf(const DmhDevNode& rec)
{
    // ui4_product comes from dmhFillHubDev, which reads idProduct as decimal: the text "7601" is
    // 7601 here, not 0x7601. The values in kScanWifiDongles are compared with a hexadecimal
    // reading, so entries cannot be copied between the two tables unchanged.
    for (const WifiClassRow& row : kWifiClasses) {
        if (row.vendor == rec.ui4_vendor && row.product == rec.ui4_product) {
            return row.type;
        }
    }
    return DMH_DEV_UNSUPPORTED;
}

int32_t handInterface(const std::string& dir)
{
    bool failed = false;
    const auto driver = waitDriver(dir, kDriverReads, kDriverReadMs, &failed);
    if (failed) {
        return -2;
    }
    // An interface directory such as ".../1-1/1-1:1.0" lies inside its device's directory. The ids
    // are read there, and the record describes the device, not the interface.
    const std::string parent = dir.substr(0, dir.rfind('/'));
    DmhDevNode* rec = nullptr;
    if (!driver) {
        const uint32_t product = dmhGetAttrProductId(parent);
        const uint32_t vendor = dmhGetAttrVendorId(parent);
        const bool dongle = std::any_of(std::begin(kScanWifiDongles), std::end(kScanWifiDongles),
                                        [&](const UsbId& id) { return id.vendor == vendor && id.product == product; });
        if (dongle) {
            const uint32_t num = contains(dir, "usb1") ? 1 : contains(dir, "usb2") ? 2 : contains(dir, "usb3") ? 3 : 0;
            if (num == 0) {
                DBG_MOD_ERR(gDmDbg, "[DMH]: not invalid path:dmhDevPath=%s\n", dir.c_str());
            } else {
                gRootUsbNum.store(num);
            }
        }
        // A device without a driver is recorded even when it is not a listed dongle, as
        // unsupported. The level is set to 2 whatever the path depth, and each add failure is
        // reported as -1.
        return addHubStyle(parent, DMH_DEV_FAKE_HUB, nullptr, [dongle](DmhDevNode& r) {
                   r.t_device_type = dongle ? DMH_DEV_WIFI_DONGLE : DMH_DEV_UNSUPPORTED;
                   r.ui1_dev_level = 2;
               }) == 0
                   ? 0
                   : -1;
    }
    // The number is the length of the prefix, so a driver name that merely begins with it matches
    // too.
    if (driver->compare(0, 11, "usb-storage") == 0) {
        const int32_t r = dmhAddFakeHubDev(parent, &rec);
        if (r == 0) {
            DBG_MOD_INFO(gDmDbg, "usb_storage Added @ %s(%d) && ui_level=%d!\n", __func__, __LINE__,
                         rec->ui1_dev_level);
        }
        return r;
    }
    if (driver->compare(0, 5, "btusb") == 0) {
        return addHubStyle(parent, DMH_DEV_FAKE_HUB, nullptr, [](DmhDevNode& r) {
                   r.t_device_type = DMH_DEV_UNSUPPORTED;
                   r.ui1_dev_level = 2;
               }) == 0
                   ? 0
                   : -1;
    }
    if (driver->compare(0, 5, "rtsta") == 0 || driver->compare(0, 6, "rt2870") == 0) {
        // Here the level from the path depth is kept; a dongle missing from kWifiClasses is
        // recorded as unsupported.
        return addHubStyle(parent, DMH_DEV_FAKE_HUB, nullptr,
                           [](DmhDevNode& r) { r.t_device_type = wifiClassOf(r); }) == 0
                   ? 0
                   : -1;
    }
    // Other drivers are accepted without a record.
    return 0;
}

int32_t handUsbDevice(const std::string& dir)
{
    dmhMountUsbfsOnce();
    bool failed = false;
    const auto driver = waitDriver(dir, kDriverReads, kDriverReadMs, &failed);
    if (failed) {
        return -2;
    }
    if (!driver) {
        DBG_MOD_ERR(gDmDbg, "Can't read driver!\n");
        return -2;
    }
    if (driver->compare(0, 3, "usb") != 0) {
        return -1;
    }
    // A device with no child ports is no hub and gets no record here; its interfaces are handled
    // when the scan reaches their directories. An unopenable maxchild reads 0xFFFFFFFF and so does
    // not stop at this test.
    if (dmhGetAttrNum(dir, "maxchild") == 0) {
        return 0;
    }
    return dmhAddRealHubDev(dir, nullptr);
}

}  // namespace

int32_t dmhGetPathLength(const std::string& path)
{
    return static_cast<int32_t>(std::count(path.begin(), path.end(), '/'));
}

std::optional<std::string> dmhDevNodeOf(const std::string& blockPath)
{
    // The name goes on to mount directories and command lines: taken as the kernel gave it, or not
    // at all.
    const std::string name = blockPath.substr(blockPath.rfind('/') + 1);
    const std::string node = "/dev/" + name;
    // Refusing a long name instead of cutting it keeps the node from naming a different device.
    if (!shellWordIsPlain(name, ShellWord::Name) || node.size() > kDevNodeMax) {
        DBG_MOD_ERR(gDmDbg, "[DMH]refused device name, not added: %s\n", name.c_str());
        return std::nullopt;
    }
    return node;
}

int32_t dmhFillHubDev(const std::string& path, DmhDevNode* rec)
{
    if (rec == nullptr || path.empty()) {
        return -2;
    }
    DmhBlkUeventAttr attr;
    if (dmhParseUeventFile(path, &attr) != 0) {
        dmhFreeUeventFile(&attr);
        return -1;
    }
    rec->t_uevent.uMajor = attr.uMajor;
    rec->t_uevent.uMinor = attr.uMinor;
    rec->t_uevent.ps_dev_type = attr.ps_dev_type;
    rec->t_uevent.ps_phys_dev_driver = attr.ps_phys_dev_driver;
    // Drops the first four characters, the "/sys" of a sysfs path: "/sys/devices/x" becomes
    // "/devices/x".
    rec->t_uevent.ps_phys_dev_path = path.size() > 4 ? path.substr(4) : std::string();
    rec->ps_full_dev_path = path;
    // A missing text attribute becomes an empty string, while a missing number becomes
    // DMH_ATTR_NUM_FAIL; neither stops the record from being added.
    rec->ps_manufacturer = dmhGetAttrTxt(path, "manufacturer").value_or("");
    rec->ps_product_name = dmhGetAttrTxt(path, "product").value_or("");
    rec->ps_version = dmhGetAttrTxt(path, "version").value_or("");
    rec->ui4_devnum = dmhGetAttrNum(path, "devnum");
    rec->ui4_maxchild = dmhGetAttrNum(path, "maxchild");
    // Decimal here but hexadecimal for the vendor on the next line: wifiClassOf and its table rely
    // on exactly this mix.
    rec->ui4_product = dmhGetAttrNum(path, "idProduct");
    rec->ui4_vendor = dmhGetAttrVendorId(path);
    rec->ui4_speed = dmhGetAttrNum(path, "speed");
    rec->ui1_skt_no = lastDigit(path);
    rec->ui1_dev_level = levelOf(path, 5);
    rec->ui4_dev_flag = 4;
    rec->ui4_root_dev_id = rootDevIdOf(path);
    return 0;
}

int32_t dmhAddRootHubDev(const std::string& path)
{
    return addHubStyle(path, DMH_DEV_ROOT_HUB, nullptr);
}

int32_t dmhAddRealHubDev(const std::string& path, DmhDevNode** out)
{
    return addHubStyle(path, DMH_DEV_HUB, out);
}

int32_t dmhAddFakeHubDev(const std::string& path, DmhDevNode** out)
{
    return addHubStyle(path, DMH_DEV_FAKE_HUB, out);
}

int32_t dmhAddUsbStorageDev(const std::string& path)
{
    // The name is checked before the uevent file is parsed or a record allocated, so a refused
    // disk leaves nothing to undo.
    auto node = dmhDevNodeOf(path);
    if (!node) {
        return -2;
    }
    auto rec = newRecord();
    if (!rec) {
        return -6;
    }
    rec->t_device_type = DMH_DEV_USB_STORAGE;
    rec->ui4_dev_flag = 1;
    rec->ui1_dev_level = levelOf(path, 10);
    if (dmhParseUeventFile(path, &rec->t_uevent) != 0) {
        return -2;
    }
    rec->ps_full_dev_path = path;
    rec->ps_dev_node = std::move(*node);
    // The SCSI device directory: the block path less its "/block/<name>" tail.
    const std::string blockDir = path.substr(0, path.rfind('/'));
    // For ".../1:0:0:2/block/sda" this gives ".../1:0:0:2", and the number after its last ':'
    // makes the socket number 2. Model and vendor are read from this directory, the other
    // attributes from the block path.
    std::string scsi = blockDir.substr(0, blockDir.rfind('/'));
    scsi.resize(std::min(scsi.size(), kScsiPathMax));
    const size_t colon = scsi.rfind(':');
    rec->ui1_skt_no = colon == std::string::npos ? 0 : static_cast<uint8_t>(std::atoi(scsi.c_str() + colon + 1));
    rec->ps_model_name = dmhGetModelName(scsi).value_or("");
    rec->ps_vendor_name = dmhGetVendorName(scsi).value_or("");
    rec->ui8_size = dmhGetDevSize(path);
    rec->ps_state = dmhGetStateName(path).value_or("");
    // A file that cannot be opened holds this call up for 11 waits of 10 ms, about 110 ms, before
    // the failure value is stored.
    rec->ui4_hw_sector_size = dmhGetDevHwSectorSize(path);
    rec->ps_rev = dmhGetRevName(path).value_or("");
    rec->ui1_removable = static_cast<uint8_t>(dmhGetAttrNum(path, "removable"));
    rec->ui4_root_dev_id = rootDevIdOf(path);
    if (rec->ui8_size == 0) {
        return -2;  // a card reader without its card
    }
    return pushRecord(std::move(rec), nullptr);
}

// The node is stored as given, so the caller must get it from dmhDevNodeOf, as dmhHandPath does.
int32_t dmhAddUsbPartitionDev(const std::string& path, const std::string& node)
{
    auto rec = newRecord();
    if (!rec) {
        return -6;
    }
    rec->t_device_type = DMH_DEV_PARTITION;
    rec->ui4_dev_flag = 1;
    if (dmhParseUeventFile(path, &rec->t_uevent) != 0) {
        return -2;
    }
    rec->ui8_size = dmhGetDevSize(path);
    if (rec->ui8_size == 0) {
        return -2;
    }
    rec->ps_full_dev_path = path;
    rec->ui1_skt_no = lastDigit(path);
    rec->ps_dev_node = node;
    // The owning USB device's directory is the first 42 characters of the path.
    const std::string usbDevice = path.substr(0, 42);
    // Both ids are hexadecimal here, unlike ui4_product in a hub record. The fixed cut at 42 ties
    // them to the present length of the sysfs path; a longer or shorter prefix would select
    // another directory.
    rec->ui4_product_id = dmhGetAttrProductId(usbDevice);
    rec->ui4_vendor_id = dmhGetAttrVendorId(usbDevice);
    rec->ui1_dev_level = levelOf(path, 10);
    // The disk's directory: the partition's path less its own name.
    const size_t slash = path.rfind('/');
    // The queue directory belongs to the disk: for ".../sda/sda1" the file read is
    // ".../sda/queue/hw_sector_size".
    rec->ui4_hw_sector_size = dmhGetDevHwSectorSize(slash == std::string::npos ? path : path.substr(0, slash));
    rec->ui4_root_dev_id = rootDevIdOf(path);
    return pushRecord(std::move(rec), nullptr);
}

// Takes ownership of the record and deletes it on return.
int32_t dmhFreeUnfinishDev(DmhDevNode* rec)
{
    if (rec == nullptr) {
        return -2;
    }
    std::unique_ptr<DmhDevNode> owned(rec);
    return 0;
}

// Frees without touching the list. A linked record must go through dmhUnlinkDev first, or the list
// keeps a pointer to freed memory.
int32_t dmhFreeDev(DmhDevNode* rec)
{
    return dmhFreeUnfinishDev(rec);
}

void dmhUnlinkDev(DmhDevNode* rec)
{
    dmhUnlink(rec);
}

int32_t dmhScanPath(const std::string& root)
{
    // An explicit stack takes the place of recursion. A directory is handled before its children
    // are visited, and the child pushed last is visited first.
    std::vector<std::string> pending;
    pending.push_back(root);
    std::vector<SbSysfsEntry> entries;
    while (!pending.empty()) {
        const std::string dir = std::move(pending.back());
        pending.pop_back();
        if (sb_sysfs_list(dir.c_str(), &entries) != 0) {
            if (errno == ENOTDIR) {
                DBG_MOD_ERR(gDmDbg, "%s is not a dir\n", dir.c_str());
            } else {
                DBG_MOD_ERR(gDmDbg, "open %s fail, errno=%d\n", dir.c_str(), errno);
            }
            // A directory that cannot be listed is logged and left out, not handled; the scan goes
            // on with the rest and still returns 0.
            continue;
        }
        const int32_t handled = dmhHandPath(dir);
        // A nonzero result is only logged and the children are still queued, since a directory
        // without a uevent file gives -2 yet may hold devices further down.
        if (handled != 0) {
            DBG_MOD_INFO(gDmDbg, "[DMH]%s: %s gives %d\n", __func__, dir.c_str(), handled);
        }
        for (const SbSysfsEntry& e : entries) {
            const bool skipped = std::find(std::begin(kSkippedNames), std::end(kSkippedNames), e.name) !=
                                     std::end(kSkippedNames) ||
                                 contains(e.name, "loop") || contains(e.name, "ram");
            if (!skipped && e.isDir) {
                pending.push_back(dir + "/" + e.name);
            }
        }
    }
    return 0;
}

int32_t dmhHandPath(const std::string& dir)
{
    DmhBlkUeventAttr attr;
    if (!dmhCheckFile(dmhAttrPath(dir, "uevent"))) {
        return -2;
    }
    // Parsing can do more than read: a partition line such as "DEVNAME=sda1" makes
    // dmhParseUeventFile try the FUSE exFAT mount before it returns. This happens ahead of the
    // "usb" test below, and dmhAddUsbPartitionDev parses the same file again.
    if (dmhParseUeventFile(dir, &attr) != 0) {
        DBG_MOD_ERR(gDmDbg, "dmhParseUeventFile error \n");
        return -2;
    }
    if (!contains(dir, "usb")) {
        return 0;
    }
    if (!attr.ps_dev_type) {
        return -3;
    }
    const std::string& devType = *attr.ps_dev_type;
    const uint32_t maxchild = dmhGetAttrNum(dir, "maxchild");
    // Where neither file exists both read 0xFFFFFFFF: maxchild passes as nonzero, but devnum is
    // not 1, so disks and partitions go on to their own branches. A real root hub must be caught
    // here, before the "usb_device" branch would record it as an ordinary hub.
    if (maxchild != 0 && dmhGetAttrNum(dir, "devnum") == 1) {
        DBG_MOD_INFO(gDmDbg, "[DMH] [%s:%d] dev is root hub\n", __func__, __LINE__);
        return dmhAddRootHubDev(dir);
    }
    if (devType == "usb_device") {
        return handUsbDevice(dir);
    }
    if (devType == "usb_interface") {
        return handInterface(dir);
    }
    if (devType == "disk") {
        DBG_MOD_INFO(gDmDbg, "[DMH]scan nand flash path  pDevPath %s \n", dir.c_str());
        // The result is dropped, so a disk that was not added, such as an empty card reader, still
        // reports 0 to the scan.
        dmhAddUsbStorageDev(dir);
        return 0;
    }
    if (devType == "partition") {
        // A refused name skips the partition without an error; dmhDevNodeOf has already logged it.
        if (const auto node = dmhDevNodeOf(dir)) {
            dmhAddUsbPartitionDev(dir, *node);
        }
        return 0;
    }
    if (startsWith(attr.ps_driver, "btkvx_usb")) {
        addHubStyle(dir.substr(0, dir.rfind('/')), DMH_DEV_BT_USB, nullptr);
    }
    return 0;
}
