/*
 * Scans sandboxed device trees and checks which directories become records, how each is classified
 * and how it is linked by level. A scan starts at a directory and works through those below it,
 * while dmhHandPath handles one path directly. Both feed the list that recordAt and records read,
 * so a test that lays out several devices at the same place has to clear it in between. The last
 * test covers the path helpers, which need no tree.
 */
#include "main/device_mngr/dmh_dev.h"

#include "tests/main/device_mngr/dmh_tree_fixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

namespace {

using dmhtest::layOutStick;
using dmhtest::recordAt;
using dmhtest::records;
using DmhDevTest = dmhtest::TreeTest;

TEST_F(DmhDevTest, ScanRecordsTheStickAndItsLevels)
{
    const auto p = layOutStick(sandbox, "KvxUsbHcd.0", "0781", "5567");
    ASSERT_EQ(dmhScanPath("/sys/devices/platform"), 0);
    // Hub, device, disk and partition get a record; the directories between them, such as the
    // interface, do not.
    ASSERT_EQ(records().size(), 4u);

    const DmhDevNode* hub = recordAt(p.hub);
    ASSERT_NE(hub, nullptr);
    EXPECT_EQ(hub->t_device_type, DMH_DEV_ROOT_HUB);
    // Levels count recorded ancestors, not directories: hub 0, device 1, disk 2, partition 3.
    EXPECT_EQ(hub->ui1_dev_level, 0);
    EXPECT_EQ(hub->ui4_root_dev_id, 4u);

    const DmhDevNode* dev = recordAt(p.device);
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(dev->t_device_type, DMH_DEV_FAKE_HUB);
    EXPECT_EQ(dev->ui1_dev_level, 1);
    EXPECT_EQ(dev->ui4_vendor, 0x0781u);
    EXPECT_EQ(dev->ui4_product, 5567u);  // the decimal reading of "5567"
    EXPECT_EQ(dev->ui1_skt_no, 1);
    EXPECT_EQ(dev->ui4_dev_flag, 4u);

    const DmhDevNode* disk = recordAt(p.disk);
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->t_device_type, DMH_DEV_USB_STORAGE);
    EXPECT_EQ(disk->ui1_dev_level, 2);
    EXPECT_EQ(disk->ps_dev_node, "/dev/sda");
    EXPECT_EQ(disk->ui8_size, 16000000u);
    EXPECT_EQ(disk->ui4_hw_sector_size, 512u);

    const DmhDevNode* part = recordAt(p.partition);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->t_device_type, DMH_DEV_PARTITION);
    EXPECT_EQ(part->ui1_dev_level, 3);
    EXPECT_EQ(part->ps_dev_node, "/dev/sda1");
    EXPECT_EQ(part->ui1_skt_no, 1);
    EXPECT_EQ(part->ui4_vendor_id, 0x0781u);  // from the first 42 characters of its path
    // This field is read as hexadecimal, so the same "5567" is 0x5567, or 21863, here and 5567 in
    // the device's ui4_product. The two must not be compared. The 42 characters are 21 for
    // "/sys/devices/platform", 12 for "/KvxUsbHcd.0", 5 for "/usb1" and 4 for "/1-1"; a controller
    // name of another length would move the cut.
    EXPECT_EQ(part->ui4_product_id, 0x5567u);
    EXPECT_EQ(part->t_uevent.uMinor, 1u);
}

TEST_F(DmhDevTest, CardReaderWithoutCardLeavesNoDisk)
{
    const auto p = layOutStick(sandbox, "KvxUsbHcd.0", "0781", "5567", 0);
    sandbox.write(p.partition + "/size", "0\n");
    ASSERT_EQ(dmhScanPath("/sys/devices/platform"), 0);
    // An empty reader is no scan error: the scan returns 0 and simply keeps neither disk nor
    // partition. Adding the disk directly does report the refusal, as -2.
    EXPECT_EQ(recordAt(p.disk), nullptr);
    EXPECT_EQ(recordAt(p.partition), nullptr);
    EXPECT_EQ(dmhAddUsbStorageDev(p.disk), -2);
}

TEST_F(DmhDevTest, WifiDongleClasses)
{
    struct Case {
        const char* vendor;
        const char* product;
        uint32_t type;
    };
    // Products are matched by their decimal reading. 31253 equals 0x7A15, so the first row finds
    // its entry, while the text "7a15" stops at the letter.
    const Case cases[] = {
        {"043e", "31253", DMH_DEV_WIFI_RTSTA},
        {"043e", "7a15", DMH_DEV_UNSUPPORTED},  // reads as 7: no row
        {"3ca1", "7662", DMH_DEV_WIFI_RT2870},
    };
    for (const Case& c : cases) {
        // Every row uses the same controller, so a record left from the row before could be
        // mistaken for this row's result.
        dmhClearLists();
        const auto p = layOutStick(sandbox, "KvxUsbHcd.0", c.vendor, c.product);
        sandbox.write(p.interface + "/uevent", "DEVTYPE=usb_interface\nDRIVER=rt2870\n");
        ASSERT_EQ(dmhHandPath(p.interface), 0);
        // The interface's path is handed in, but the record is found at the USB device above it.
        const DmhDevNode* dev = recordAt(p.device);
        ASSERT_NE(dev, nullptr) << c.product;
        EXPECT_EQ(dev->t_device_type, c.type) << c.vendor << ":" << c.product;
    }
    EXPECT_EQ(dmhHandPath("/sys/devices/platform/none"), -2);
    sandbox.write("/sys/devices/platform/usbx/uevent", "MAJOR=1\n");
    // The two failures differ: -2 when nothing is at the path, -3 when a uevent file exists but
    // has no DEVTYPE.
    EXPECT_EQ(dmhHandPath("/sys/devices/platform/usbx"), -3);
}

// More than 200 directories pending at once, and the names the scan never enters.
TEST_F(DmhDevTest, WideTreeAndSkippedNames)
{
    constexpr int kWide = 250;
    for (int i = 0; i < kWide; ++i) {
        const std::string hub = "/sys/devices/platform/wide/usb" + std::to_string(i);
        sandbox.write(hub + "/uevent", "DEVTYPE=usb_device\nDRIVER=usb\n");
        sandbox.write(hub + "/devnum", "1\n");
        sandbox.write(hub + "/maxchild", "2\n");
    }
    for (const char* skipped : {"power", "scsi_disk", "ram0", "loop1", "usb_device"}) {
        // Each skipped directory holds a complete hub that would be recorded if reached, so
        // entering all five would give 255 records instead of 250.
        const std::string hub = std::string("/sys/devices/platform/wide/usb0/") + skipped + "/usb9";
        sandbox.write(hub + "/uevent", "DEVTYPE=usb_device\nDRIVER=usb\n");
        sandbox.write(hub + "/devnum", "1\n");
        sandbox.write(hub + "/maxchild", "2\n");
    }
    ASSERT_EQ(dmhScanPath("/sys/devices/platform"), 0);
    EXPECT_EQ(records().size(), static_cast<size_t>(kWide));
}

TEST_F(DmhDevTest, PathHelpers)
{
    // The kernel's name as it stands, or refused whole: never cut or stripped into another name.
    const std::pair<const char*, std::optional<std::string>> nodes[] = {
        {"/sys/x/block/sda/sda1", "/dev/sda1"},
        {"/sys/x/block/sda", "/dev/sda"},
        {"/sys/x/block/sdb/sdb12", "/dev/sdb12"},
        {"/sys/x/block/mmcblk0/mmcblk0p1", "/dev/mmcblk0p1"},
        {"/sys/x/block/sda/sda123456789012", "/dev/sda123456789012"},  // 15 characters, 20 in all
        {"/sys/x/block/sda/sda1234567890123", std::nullopt},
        {"/sys/x/block/sda/-sda8", std::nullopt},
        {"/sys/x/block/sda/.sdz1", std::nullopt},
        {"/sys/x/block/sda/sdaa1234567890123456789012345678;reboot", std::nullopt},
        {"/sys/x/block/sda/sd a1", std::nullopt},
        {"/sys/x/block/sda/", std::nullopt},
    };
    for (const auto& [path, node] : nodes) {
        // The node is "/dev/" plus what follows the last slash. A trailing slash leaves an empty
        // name, which is refused like one with a leading '-' or '.', a space or a ';'.
        EXPECT_EQ(dmhDevNodeOf(path), node) << path;
    }
    // Counts the names between slashes: sys, devices and platform.
    EXPECT_EQ(dmhGetPathLength("/sys/devices/platform"), 3);
    EXPECT_EQ(dmhFreeDev(nullptr), -2);
}

}  // namespace
