#include "main/device_mngr/dmh_nfy.h"

#include "tests/main/device_mngr/dmh_tree_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using dmhtest::layOutStick;
using dmhtest::recordAt;

struct Heard {
    uintptr_t tag;
    uint32_t status;
    DmhDevInfo info;
};

std::vector<Heard> gHeard;

void listen(uintptr_t tag, uint32_t status, const DmhDevInfo* info)
{
    gHeard.push_back({tag, status, *info});
}

class DmhNfyTest : public dmhtest::TreeTest {
protected:
    void SetUp() override
    {
        dmhtest::TreeTest::SetUp();
        gHeard.clear();
    }
    static int32_t notify(DmhDevNode* rec, uint32_t status) { return dmhNfyFunc(rec, rec->ui1_dev_level, status); }
};

// A stick on a root port at start-up: its disk sits at level 2 and is replayed as the hotplug
// thread would tell it, named, once, with this registration as the receiver of its detach.
TEST_F(DmhNfyTest, RootRegistrationReplaysTheDiskOfAStickPresentAtStart)
{
    const auto p = layOutStick(sandbox, "KvxUsbHcd.0", "0781", "5567");
    ASSERT_EQ(dmhScanPath("/sys/devices/platform"), 0);
    const DmhNfy nfy{7, listen};
    ASSERT_EQ(dmhRegRootNfyFct(4, &nfy), 0);
    ASSERT_EQ(gHeard.size(), 1u);
    EXPECT_EQ(gHeard[0].tag, 7u);
    EXPECT_EQ(gHeard[0].status, DMH_NFY_DISK_ATTACH);
    EXPECT_EQ(gHeard[0].info.tDevType, DMH_DEV_USB_STORAGE);
    EXPECT_EQ(gHeard[0].info.uMajor, 8u);
    EXPECT_EQ(gHeard[0].info.uMinor, 0u);
    EXPECT_STREQ(gHeard[0].info.pDevName, "sda");
    EXPECT_EQ(gHeard[0].info.ps_vendor, 0u);  // replays carry no ids

    // A medium change re-announces the disk: absorbed. Pulling it reaches this registration.
    DmhDevNode* disk = recordAt(p.disk);
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(notify(disk, DMH_NFY_DISK_ATTACH), 0);
    EXPECT_EQ(gHeard.size(), 1u);
    EXPECT_EQ(notify(disk, DMH_NFY_DISK_DETACH), 0);
    ASSERT_EQ(gHeard.size(), 2u);
    EXPECT_EQ(gHeard[1].tag, 7u);
    EXPECT_EQ(gHeard[1].status, DMH_NFY_DISK_DETACH);

    gHeard.clear();
    ASSERT_EQ(dmhRegRootNfyFct(5, &nfy), 0);
    ASSERT_EQ(dmhRegRootNfyFct(8, &nfy), 0);
    EXPECT_TRUE(gHeard.empty());
}

// A second registration for the same controller hears no second attach of a disk already told.
TEST_F(DmhNfyTest, RootReplayTellsADiskOnce)
{
    layOutStick(sandbox, "KvxUsbHcd.0", "0781", "5567");
    ASSERT_EQ(dmhScanPath("/sys/devices/platform"), 0);
    const DmhNfy first{1, listen};
    const DmhNfy second{2, listen};
    ASSERT_EQ(dmhRegRootNfyFct(4, &first), 0);
    ASSERT_EQ(dmhRegRootNfyFct(4, &second), 0);
    ASSERT_EQ(gHeard.size(), 1u);
    EXPECT_EQ(gHeard[0].tag, 1u);
}

TEST_F(DmhNfyTest, RootIdNineStaysAndHearsUnknownControllers)
{
    const auto p = layOutStick(sandbox, "EhciUsbHc.0", "0781", "5567");
    const DmhNfy none{9, listen};
    EXPECT_EQ(dmhRegRootNfyFct(9, &none), -1);
    const DmhNfy bad{10, listen};
    EXPECT_EQ(dmhRegRootNfyFct(10, &bad), -2);
    ASSERT_EQ(dmhScanPath("/sys/devices/platform"), 0);
    EXPECT_EQ(notify(recordAt(p.disk), DMH_NFY_DISK_ATTACH), 0);
    EXPECT_EQ(notify(recordAt(p.partition), DMH_NFY_PART_ATTACH), 0);
    ASSERT_EQ(gHeard.size(), 2u);
    EXPECT_EQ(gHeard[0].tag, 9u);
    EXPECT_EQ(gHeard[0].status, DMH_NFY_DISK_ATTACH);
    EXPECT_STREQ(gHeard[0].info.pDevName, "sda");
    EXPECT_EQ(gHeard[1].tag, 9u);
    EXPECT_STREQ(gHeard[1].info.pDevName, "sda1");
    EXPECT_EQ(gHeard[1].info.ps_product, 0x5567u);
    EXPECT_EQ(gHeard[1].info.ps_vendor, 0x0781u);
}

// Two registrations for the hub: the later one hears the new disk, once until its detach.
TEST_F(DmhNfyTest, LaterRegistrationHearsAttachOnceUntilDetach)
{
    const auto p = layOutStick(sandbox, "KvxUsbHcd.0", "0781", "5567");
    ASSERT_EQ(dmhAddRootHubDev(p.hub), 0);
    ASSERT_EQ(dmhAddFakeHubDev(p.device, nullptr), 0);
    const DmhNfy first{1, listen};
    const DmhNfy second{2, listen};
    ASSERT_EQ(dmhRegNfyFct(189, 1, &first), 0);
    ASSERT_EQ(dmhRegNfyFct(189, 1, &second), 0);
    ASSERT_EQ(dmhAddUsbStorageDev(p.disk), 0);
    DmhDevNode* disk = recordAt(p.disk);
    ASSERT_NE(disk, nullptr);

    EXPECT_EQ(notify(disk, DMH_NFY_DISK_ATTACH), 0);
    EXPECT_EQ(notify(disk, DMH_NFY_DISK_ATTACH), 0);  // absorbed
    EXPECT_EQ(notify(disk, DMH_NFY_DISK_DETACH), 0);
    EXPECT_EQ(notify(disk, DMH_NFY_DISK_ATTACH), 0);
    ASSERT_EQ(gHeard.size(), 3u);
    for (const Heard& h : gHeard) {
        EXPECT_EQ(h.tag, 2u);
    }
    EXPECT_EQ(gHeard[0].status, DMH_NFY_DISK_ATTACH);
    EXPECT_EQ(gHeard[1].status, DMH_NFY_DISK_DETACH);
    EXPECT_EQ(gHeard[2].status, DMH_NFY_DISK_ATTACH);
}

// Registering again what is registered adds nothing: that registration becomes the later one.
TEST_F(DmhNfyTest, TheSameRegistrationAgainIsMovedToTheHeadNotAdded)
{
    const auto p = layOutStick(sandbox, "KvxUsbHcd.0", "0781", "5567");
    ASSERT_EQ(dmhAddRootHubDev(p.hub), 0);
    ASSERT_EQ(dmhAddFakeHubDev(p.device, nullptr), 0);
    const DmhNfy first{1, listen};
    const DmhNfy second{2, listen};
    ASSERT_EQ(dmhRegNfyFct(189, 1, &first), 0);
    ASSERT_EQ(dmhRegNfyFct(189, 1, &second), 0);
    ASSERT_EQ(dmhRegNfyFct(189, 1, &first), 0);
    ASSERT_EQ(dmhRegRootNfyFct(4, &first), 0);
    ASSERT_EQ(dmhRegRootNfyFct(4, &first), 0);
    EXPECT_EQ(dmhNfyRegistrations(), 3u);
    ASSERT_EQ(dmhAddUsbStorageDev(p.disk), 0);
    EXPECT_EQ(notify(recordAt(p.disk), DMH_NFY_DISK_ATTACH), 0);
    ASSERT_EQ(gHeard.size(), 1u);
    EXPECT_EQ(gHeard[0].tag, 1u);
}

// A device registration replays the children and marks a disk's attach as delivered.
TEST_F(DmhNfyTest, DeviceRegistrationReplaysChildren)
{
    const auto p = layOutStick(sandbox, "KvxUsbHcd.0", "0781", "5567");
    ASSERT_EQ(dmhScanPath("/sys/devices/platform"), 0);
    const DmhNfy hub{3, listen};
    ASSERT_EQ(dmhRegNfyFct(189, 1, &hub), 0);
    ASSERT_EQ(gHeard.size(), 1u);
    EXPECT_EQ(gHeard[0].status, DMH_NFY_DISK_ATTACH);
    EXPECT_STREQ(gHeard[0].info.pDevName, "sda");
    EXPECT_EQ(notify(recordAt(p.disk), DMH_NFY_DISK_ATTACH), 0);
    EXPECT_EQ(gHeard.size(), 1u);

    const DmhNfy disk{4, listen};
    ASSERT_EQ(dmhRegNfyFct(8, 0, &disk), 0);
    ASSERT_EQ(gHeard.size(), 2u);
    EXPECT_EQ(gHeard[1].tag, 4u);
    EXPECT_EQ(gHeard[1].status, DMH_NFY_PART_ATTACH);
    EXPECT_STREQ(gHeard[1].info.pDevName, "sda1");
}

// The hotplug thread tells a new partition while the device manager is still registering its
// disk: whichever comes first, the notify or the disk's replay, tells the partition, and the other
// does not tell it again; its detach goes to the registration that heard its attach, under which
// the device manager keeps it.
TEST_F(DmhNfyTest, APartitionIsToldOnceWhicheverOfNotifyAndReplayComesFirst)
{
    const auto p = layOutStick(sandbox, "KvxUsbHcd.0", "0781", "5567");
    ASSERT_EQ(dmhAddRootHubDev(p.hub), 0);
    ASSERT_EQ(dmhAddFakeHubDev(p.device, nullptr), 0);
    const DmhNfy controller{1, listen};
    ASSERT_EQ(dmhRegRootNfyFct(4, &controller), 0);
    ASSERT_EQ(dmhAddUsbStorageDev(p.disk), 0);
    ASSERT_EQ(notify(recordAt(p.disk), DMH_NFY_DISK_ATTACH), 0);

    struct Order {
        const char* what;
        bool notifyFirst;
        uintptr_t told;  // the registration that hears the partition
    };
    for (const Order& o : {Order{"notify before the disk's registration", true, 1},
                           Order{"the disk's replay before the notify", false, 2}}) {
        SCOPED_TRACE(o.what);
        gHeard.clear();
        ASSERT_EQ(dmhAddUsbPartitionDev(p.partition, "/dev/sda1"), 0);
        DmhDevNode* part = recordAt(p.partition);
        ASSERT_NE(part, nullptr);
        const DmhNfy disk{2, listen};
        if (o.notifyFirst) {
            EXPECT_EQ(notify(part, DMH_NFY_PART_ATTACH), 0);
            ASSERT_EQ(dmhRegNfyFct(8, 0, &disk), 0);
        } else {
            ASSERT_EQ(dmhRegNfyFct(8, 0, &disk), 0);
            EXPECT_EQ(notify(part, DMH_NFY_PART_ATTACH), 0);
        }
        ASSERT_EQ(gHeard.size(), 1u);
        EXPECT_EQ(gHeard[0].tag, o.told);
        EXPECT_EQ(gHeard[0].status, DMH_NFY_PART_ATTACH);
        EXPECT_STREQ(gHeard[0].info.pDevName, "sda1");

        EXPECT_EQ(notify(part, DMH_NFY_PART_DETACH), 0);
        ASSERT_EQ(gHeard.size(), 2u);
        EXPECT_EQ(gHeard[1].tag, o.told);
        EXPECT_EQ(gHeard[1].status, DMH_NFY_PART_DETACH);
        dmhUnlinkDev(part);
        dmhFreeDev(part);
    }
}

}  // namespace
