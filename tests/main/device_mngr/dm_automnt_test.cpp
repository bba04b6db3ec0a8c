// The approval rule of automatic mounting, the mount procedure of one name against the kernel's
// partition list and a simulated board's mount calls, and the two lookups over a descriptor tree
// built here.
#include "main/device_mngr/dm_automnt.h"

#include "main/device_mngr/dm_core_priv.h"
#include "main/device_mngr/dm_dev_query.h"
#include "main/device_mngr/dm_mount.h"
#include "main/device_mngr/u_fm_linux.h"
#include "main/mw/rwlock/rwlock.h"
#include "tests/main/am/app_harness.h"
#include "tests/support/sim_process.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One row is enough for approval. Types 516, 522 and 523 pass under hardware 4 through the row {4,
// 512}, which takes the whole class, while 264 and 266 belong to the class of 256 and fail. Under
// hardware 5 the rows name exact types, so 516 and 517 pass but 522 does not.
TEST(DmApprovalTest, TheBuildsRowsApproveUsbMediaAndTwoIdeTypes)
{
    const DmAutoMntRow rows[] = {{5, 516}, {5, 517}, {4, 512}, {6, 512}};
    auto approved = [&](uint32_t hw, uint32_t dev) {
        for (const DmAutoMntRow& r : rows) {
            if (dmDecApprove(r, hw, dev)) {
                return true;
            }
        }
        return false;
    };
    struct Case {
        uint32_t hw;
        uint32_t dev;
        bool approved;
    };
    const Case cases[] = {
        {4, 522, true},  {4, 523, true},  {4, 516, true},  {6, 523, true},  {4, 264, false},
        {4, 266, false}, {5, 516, true},  {5, 517, true},  {5, 522, false}, {5, 523, false},
        {0, 523, false}, {7, 523, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(approved(c.hw, c.dev), c.approved) << c.hw << " " << c.dev;
    }
    // Wildcards: a row of 0 takes anything; the socket class its own members only.
    EXPECT_TRUE(dmDecApprove({0, 0}, 9, 999));
    EXPECT_TRUE(dmDecApprove({0, 256}, 9, 264));
    EXPECT_FALSE(dmDecApprove({0, 256}, 9, 522));
}


// The mount thread's procedure run here, on the test's thread, for one name.
class DmMountThreadTest : public sbtest::SimTest {
protected:
    // Done once for the suite, because the framework, the file manager and the mount table are
    // state of the whole process and the tests share them.
    static void SetUpTestSuite()
    {
        apptest::startFramework();
        ASSERT_EQ(uFmInit(), FMR_OK);
        ASSERT_EQ(dmMntTableCreate(), DMR_OK);
    }
    void SetUp() override { ASSERT_TRUE(sim.started()); }
    void TearDown() override
    {
        // The file manager's list outlives the test: nothing it mounted may stay recorded.
        for (const std::string& dir : mounted_) {
            // The result is ignored, since the list also holds names for which nothing was
            // mounted, such as a disk skipped for its partitions.
            uFmUmount(0, dir.c_str());
        }
        dmModifyMntInfo(0, nullptr);
    }
    // Replaces the whole partition list with these names and creates a device file for each. Every
    // row has the same device numbers and zero counters, so the names alone tell disks from
    // partitions.
    void diskStats(const std::vector<std::string>& names)
    {
        std::string stats;
        for (const std::string& n : names) {
            stats += "   8       0 " + n + " 0 0 0 0 0 0 0 0 0 0 0\n";
            sandbox.write("/dev/" + n, "");
        }
        sandbox.write("/proc/diskstats", stats);
    }
    // Returns when the procedure is done, so the mount log can be read straight away. The name is
    // copied because the procedure gets a writable buffer; names over 31 characters would be cut.
    void mountThread(const char* name)
    {
        char arg[32] = {};
        std::snprintf(arg, sizeof(arg), "%s", name);
        dmMntThread(arg);
        mounted_.push_back(std::string("/data/mnt/") + name);
    }
    // The mount calls' device and directory, as "/dev/sda1 /data/mnt/sda1".
    std::vector<std::string> mounts()
    {
        std::vector<std::string> out;
        // The log is not cleared between calls, so the result holds all mounts logged so far,
        // oldest first.
        std::istringstream in(sim.ctl("log mount"));
        for (std::string line; std::getline(in, line);) {
            const size_t open = line.find("mount(\"");
            // The text searched for is also found inside "umount(", so those lines have to be
            // dropped separately.
            if (open == std::string::npos || line.find("umount") != std::string::npos) {
                continue;
            }
            // The pattern is 7 characters long, so the device starts at open + 7. With open at 0
            // and the device /dev/sda1, devEnd is 16 and the length 16 - 0 - 7 = 9. The next quote
            // after devEnd opens the directory.
            const size_t devEnd = line.find('"', open + 7);
            const size_t dirStart = line.find('"', devEnd + 1) + 1;
            const size_t dirEnd = line.find('"', dirStart);
            out.push_back(line.substr(open + 7, devEnd - open - 7) + " " + line.substr(dirStart, dirEnd - dirStart));
        }
        return out;
    }
    std::vector<std::string> mounted_;
};

TEST_F(DmMountThreadTest, ADiskWithPartitionsMountsThemNotItselfAndADiskWithoutATableMountsWhole)
{
    diskStats({"sda", "sda1", "sdb"});
    mountThread("sda");
    // sda1 is in the list, so sda counts as partitioned: it is neither mounted nor given a
    // directory.
    EXPECT_TRUE(mounts().empty());
    EXPECT_FALSE(sandbox.exists("/data/mnt/sda"));

    mountThread("sda1");
    EXPECT_EQ(mounts(), (std::vector<std::string>{"/dev/sda1 /data/mnt/sda1"}));
    DmMntInfo info{};
    ASSERT_EQ(uDmGetMntInfo(&info), DMR_OK);
    EXPECT_STREQ(info.acMntPath, "/data/mnt/sda1");

    // No partition table: the disk itself carries the file system.
    mountThread("sdb");
    EXPECT_EQ(mounts(), (std::vector<std::string>{"/dev/sda1 /data/mnt/sda1", "/dev/sdb /data/mnt/sdb"}));
    // The mount information follows the latest mount, so sdb has replaced sda1 although both are
    // mounted.
    ASSERT_EQ(uDmGetMntInfo(&info), DMR_OK);
    EXPECT_STREQ(info.acMntPath, "/data/mnt/sdb");
}

// A tree of root, USB disk and partition under a lock of its own, as the callback thread keeps it.
class DmQueryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { apptest::startExecEnv(); }
    void SetUp() override
    {
        ASSERT_EQ(uRwlCreateLock(&dmCoreGet().h_dev_lock), 0);
        // Under an IDE root: nothing here asks the hotplug side for a USB path.
        root_ = add(nullptr, 5, 261, 0, 1);
        disk_ = add(root_, 5, 522, 0, 1);
        part_ = add(disk_, 5, 523, 1, 1);
        std::strcpy(part_->pDevName, "sda1");
    }
    void TearDown() override
    {
        // The core outlives the fixture, so its list must let go of the descriptors before their
        // memory goes. The lock is deleted last and its handle reset, ready for the next SetUp.
        dmCoreGet().t_dev_list = nullptr;
        for (auto& d : descs_) {
            uHandleFree(d->h_self, 0);
        }
        uRwlDeleteLock(dmCoreGet().h_dev_lock);
        dmCoreGet().h_dev_lock = 0;
    }
    // Builds one descriptor and appends it to the core's device list. A parent has to be added
    // before its children, because a child takes its root from the parent: the partition gets it
    // from the disk, which got it from the root.
    DmDevDesc* add(DmDevDesc* parent, uint32_t hw, uint32_t dev, uint32_t match, uint8_t avail)
    {
        descs_.push_back(std::make_unique<DmDevDesc>());
        // Stays valid while the vector grows, since only the owning pointers move and not the
        // descriptors.
        DmDevDesc* d = descs_.back().get();
        d->tHwType = hw;
        d->tDevType = dev;
        d->ui4_match = match;
        d->ui4_skt_no = 1;
        d->b_avail = avail;
        d->i4_fd = -1;
        d->pt_prnt_dev = parent;
        d->pt_root = parent == nullptr ? d : parent->pt_root;
        // The callback only returns 1 and frees nothing, because the memory belongs to descs_.
        EXPECT_EQ(uHandleAlloc(DM_HT_DEV_DESC, d, 0, [](handle_t, handle_type, void*, uint32_t, uint8_t) { return 1; },
                               &d->h_self),
                  HR_OK);
        // Walks over the links themselves, so an empty list needs no special case: the first
        // descriptor is stored in the list head.
        DmDevDesc** tail = &dmCoreGet().t_dev_list;
        while (*tail != nullptr) {
            tail = &(*tail)->pt_next;
        }
        *tail = d;
        return d;
    }
    std::vector<std::unique_ptr<DmDevDesc>> descs_;
    DmDevDesc* root_ = nullptr;
    DmDevDesc* disk_ = nullptr;
    DmDevDesc* part_ = nullptr;
};

TEST_F(DmQueryTest, GetDeviceByItsTypes)
{
    struct Case {
        std::array<uint32_t, 3> key;
        int32_t result;
        const DmDevDesc* found;
    };
    // The key is hardware type, device type and match number. A well-formed key that fits no
    // descriptor gives -1. A key with a zero type, or with the class values 256 or 512 in place of
    // a single type, is refused with -2.
    const Case cases[] = {
        {{5, 523, 1}, 0, part_}, {{5, 522, 0}, 0, disk_},
        {{5, 523, 2}, -1, nullptr},            {{4, 523, 1}, -1, nullptr},
        {{0, 523, 1}, -2, nullptr},            {{5, 0, 1}, -2, nullptr},
        {{5, 512, 1}, -2, nullptr},            {{5, 256, 1}, -2, nullptr},
    };
    for (const Case& c : cases) {
        handle_t h = 0;
        EXPECT_EQ(uDmGetDevice(c.key.data(), &h), c.result) << c.key[1] << " " << c.key[2];
        if (c.found != nullptr) {
            EXPECT_EQ(h, c.found->h_self);
        }
    }
    handle_t h = 0;
    EXPECT_EQ(uDmGetDevice(nullptr, &h), -2);
    EXPECT_EQ(uDmGetDevice(std::array<uint32_t, 3>{5, 523, 1}.data(), nullptr), -2);
}

TEST_F(DmQueryTest, DeviceInfoOfADescriptorItsRootAndParent)
{
    DmDevInfo info{};
    ASSERT_EQ(uDmGetDeviceInfo(part_->h_self, &info), 0);
    EXPECT_EQ(info.t_id.tHwType, 5u);
    EXPECT_EQ(info.t_id.tDevType, 523u);
    EXPECT_EQ(info.t_id.ui4_match, 1u);
    EXPECT_EQ(info.b_avail, 1);
    EXPECT_EQ(info.t_root.h_dev, root_->h_self);
    EXPECT_EQ(info.t_root.t_id.tDevType, 261u);
    EXPECT_EQ(info.b_has_prnt, 1);
    EXPECT_EQ(info.t_prnt.h_dev, disk_->h_self);
    EXPECT_EQ(info.t_prnt.t_id.tDevType, 522u);

    // Not usable: the type words only. Under a parent that is not usable: refused.
    disk_->b_avail = 0;
    // The same info still holds the root from the call above, so a zero here shows that the call
    // cleared it.
    ASSERT_EQ(uDmGetDeviceInfo(disk_->h_self, &info), 0);
    EXPECT_EQ(info.t_id.tDevType, 522u);
    EXPECT_EQ(info.t_root.h_dev, 0u);
    // The partition itself is still usable; its parent's state alone causes the refusal.
    EXPECT_EQ(uDmGetDeviceInfo(part_->h_self, &info), -15);

    // A lock's handle is a live handle of another type, which must be told apart from a device and
    // refused with -5.
    handle_t lock = 0;
    ASSERT_EQ(uRwlCreateLock(&lock), 0);
    EXPECT_EQ(uDmGetDeviceInfo(lock, &info), -5);
    uRwlDeleteLock(lock);
    // The parent is still unusable here, so -2 rather than -15 shows that the null pointer is
    // checked first.
    EXPECT_EQ(uDmGetDeviceInfo(part_->h_self, nullptr), -2);
}

}  // namespace
