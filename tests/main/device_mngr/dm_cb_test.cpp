/*
 * Checks the path from a hotplug notification to the device manager's descriptor list in two
 * stages. The first fixture puts its own queue into the shared core and has no thread reading it,
 * so a test calls dmDevNfyFct and then takes the posted message itself. The second runs the real
 * callback thread: reports go in through the same notify call, the thread turns them into
 * descriptors, and tests watch the result through handle lookups. The number mappings between the
 * two sides are checked on their own, and the keys of the threaded test rest on them.
 */
#include "main/device_mngr/dm_cb.h"

#include "main/device_mngr/dm_core_priv.h"
#include "main/device_mngr/dm_dev_query.h"
#include "main/device_mngr/dmh_nfy_priv.h"
#include "main/mw/rwlock/rwlock.h"
#include "tests/main/am/app_harness.h"
#include "tests/main/device_mngr/dm_cb_thread_fixture.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

class DmCbTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { apptest::startExecEnv(); }
    void SetUp() override
    {
        ASSERT_EQ(xMsgQCreate(&queue_, "dm_cb_test_q", sizeof(DmCbMsg), 16), OSR_OK);
        dmCoreGet().t_cb_queue.store(queue_);
    }
    void TearDown() override
    {
        // The core must stop pointing at the queue before it is deleted, or a later notify would
        // post to a dead one.
        dmCoreGet().t_cb_queue.store(nullptr);
        xMsgQDelete(queue_);
    }
    // The next posted message, or none.
    bool take(DmCbMsg* msg)
    {
        // Carries the buffer's capacity in and the received length out, so a message of another
        // size counts as none. The receive does not wait: a notify must have queued its message by
        // the time it returns.
        uint32_t size = sizeof(*msg);
        uint16_t index = 0;
        return xMsgQReceive(&index, msg, &size, &queue_, 1, MSGQ_OPTION_NOWAIT) == OSR_OK && size == sizeof(*msg);
    }
    msg_q_t* queue_ = nullptr;
};

DmhDevInfo info(uint32_t type, uint32_t status, const char* name, uint32_t vendor, uint32_t product)
{
    // Zeroing first matters for the name: strncpy below copies at most one byte less than the
    // array, so the last byte stays NUL.
    DmhDevInfo i{};
    i.tDevType = type;
    i.eStatus = status;
    i.ui4_skt_no = 1;
    i.uMajor = 8;
    i.uMinor = 1;
    i.ui4_dev_flag = 1;
    std::strncpy(i.pDevName, name, sizeof(i.pDevName) - 1);
    i.ps_vendor = vendor;
    i.ps_product = product;
    return i;
}

TEST_F(DmCbTest, NotifyPostsOneMessageUnlessDroppedOrStatusZero)
{
    struct Case {
        const char* what;
        DmhDevInfo in;
        bool posted;
    };
    // The first two rows differ from "Apple other product" in product id, and from the disk row in
    // type: the drop needs vendor, product and partition type together. The last row has an
    // ordinary vendor, so only its zero status can stop it.
    const Case cases[] = {
        {"Apple partition", info(32, 5, "sda1", 0x05AC, 0x1209), false},
        {"Apple twelfth partition", info(32, 5, "sda12", 0x05AC, 0x1260), false},
        {"Apple disk", info(31, 3, "sda", 0x05AC, 0x120A), true},
        {"Apple other product", info(32, 5, "sdb1", 0x05AC, 0x1234), true},
        {"other vendor", info(32, 5, "sda1", 0x0781, 0x1209), true},
        {"status 0", info(32, 0, "sda1", 0x0781, 0x5567), false},
    };
    for (const Case& c : cases) {
        dmDevNfyFct(0x1234, c.in.eStatus, &c.in);
        DmCbMsg msg{};
        // Taking after each notify also empties the queue, so an unexpected message fails its own
        // row and does not spill into the next.
        EXPECT_EQ(take(&msg), c.posted) << c.what;
    }

    DmhDevInfo part = info(32, 5, "", 0x0781, 0x5567);
    std::memset(part.pDevName, 'n', sizeof(part.pDevName));  // unterminated
    dmDevNfyFct(0x4321, 5, &part);
    DmCbMsg msg{};
    ASSERT_TRUE(take(&msg));
    EXPECT_EQ(msg.ui4_quit, 0u);
    EXPECT_EQ(msg.t_cb_type, DM_CB_PART_ATTACH);
    EXPECT_EQ(msg.t_dev_type, DM_DEV_MED_TYPE_PARTITION);
    EXPECT_EQ(msg.ui4_match, 1u);
    EXPECT_EQ(msg.uMajor, 8u);
    EXPECT_EQ(msg.uMinor, 1u);
    EXPECT_EQ(msg.ui4_skt_no, 1u);
    EXPECT_EQ(msg.ui4_dev_flag, 1u);
    EXPECT_EQ(msg.ui4_tag, 0x4321u);
    // The name came in with no NUL at all; 31 characters show that the copy was cut and
    // terminated.
    EXPECT_EQ(std::strlen(msg.pDevName), 31u);
}

TEST(DmCbMapTest, TypeMaps)
{
    // Attach and detach pairs: 1 and 3 both become 2, 2 and 4 both become 3, while partitions keep
    // their own 4 and 5. Values outside 1 to 8 give 0xFF00.
    const std::pair<uint32_t, uint32_t> events[] = {{1, 2}, {3, 2}, {2, 3}, {4, 3}, {5, 4}, {6, 5},
                                                    {7, 1}, {8, 0}, {0, 0xFF00}, {9, 0xFF00}};
    for (const auto& [status, event] : events) {
        EXPECT_EQ(dmGetCbTypeFromDmh(status), event) << status;
    }
    // Several inputs may share one result, as 1 and 3 do with 264; 18 has no counterpart and gives
    // 0.
    const std::pair<uint32_t, uint32_t> types[] = {{0, 0},     {1, 264},  {3, 264},  {4, 266},  {11, 276},
                                                   {25, 283},  {26, 284}, {27, 285}, {30, 287}, {31, 522},
                                                   {32, 523},  {33, 516}, {34, 517}, {38, 526}, {18, 0}};
    for (const auto& [hotplug, dm] : types) {
        EXPECT_EQ(dmGetDevTypeFromDmh(hotplug), dm) << hotplug;
    }
    EXPECT_EQ(dmGetHwType(DRVT_HW_IDE), 5u);
    EXPECT_EQ(dmGetHwType(DRVT_HW_USB), 4u);
    EXPECT_EQ(dmGetHwType(1), 0u);
    EXPECT_EQ(dmGetCompDevType(DRVT_HW_IDE), 261u);
    EXPECT_EQ(dmGetCompDevType(DRVT_HW_USB), 260u);
    EXPECT_EQ(dmGetCompDevType(101), 522u);
    EXPECT_EQ(dmGetCompDevType(105), 264u);
}

// The callback thread keeping a stick's descriptors (hub, disk, partition under a USB root) while
// other threads read them through the exported lookups.
class DmCbThreadTest : public dmtest::CbThreadTest {
protected:
    static void SetUpTestSuite() { apptest::startExecEnv(); }
    void SetUp() override
    {
        // The callback thread opens the disk's node when the disk is reported, so it has to exist
        // before any plug.
        sandbox.write("/dev/sda", "");
        // A failed ASSERT in the base only leaves the base's SetUp; this wrapper stops here too,
        // before the root is set up without its lock or queue.
        ASSERT_NO_FATAL_FAILURE(CbThreadTest::SetUp());
        ASSERT_EQ(dmInitHwComp(DRVT_HW_USB, 0), 0);
        root_ = handleOf(kRootKey);
        ASSERT_NE(root_, 0u);
    }

    using Key = std::array<uint32_t, 3>;  // hardware type, device type, match word
    // The first two words are what the maps above yield: USB gives 4 and 260 for the root, and
    // hotplug types 3, 31 and 32 give 264, 522 and 523.
    static constexpr Key kRootKey{4, 260, 0};
    static constexpr Key kHubKey{4, 264, 1};
    static constexpr Key kDiskKey{4, 522, 0};
    static constexpr Key kPartKey{4, 523, 1};

    // Any lookup failure reads as 0, so 0 means "not there" to the callers.
    static handle_t handleOf(const Key& key)
    {
        handle_t h = 0;
        return uDmGetDevice(key.data(), &h) == 0 ? h : 0;
    }
    // Waits until the descriptor of `key` is there (or gone); its handle.
    static handle_t await(const Key& key, bool there)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            const handle_t h = handleOf(key);
            // On timeout the current state is returned, not an error: waiting for presence then
            // gives 0 and waiting for absence gives a nonzero handle, which the callers assert on.
            if ((h != 0) == there || std::chrono::steady_clock::now() > deadline) {
                return h;
            }
            std::this_thread::yield();
        }
    }
    // The hotplug side's report of one device, as its notify hands it over.
    static void report(handle_t parent, uint32_t status, uint32_t type, uint32_t major, uint32_t minor,
                       uint32_t socket, uint32_t flag, const char* name)
    {
        // Vendor and product stay 0, so the Apple partition drop never applies to these reports.
        DmhDevInfo info{};
        info.tDevType = type;
        info.eStatus = status;
        info.ui4_skt_no = socket;
        info.uMajor = major;
        info.uMinor = minor;
        info.ui4_dev_flag = flag;
        std::strncpy(info.pDevName, name, sizeof(info.pDevName) - 1);
        dmDevNfyFct(parent, status, &info);
    }
    static size_t descriptors()
    {
        DmCore& core = dmCoreGet();
        size_t n = 0;
        // The callback thread may be changing the list, so the walk holds the read lock
        // throughout.
        uRwlReadLock(core.h_dev_lock, RWL_OPTION_WAIT);
        for (const DmDevDesc* d = core.t_dev_list; d != nullptr; d = d->pt_next) {
            ++n;
        }
        uRwlReleaseLock(core.h_dev_lock);
        return n;
    }

    handle_t root_ = 0;
};

// Readers ask for the stick's descriptors by handle, found or kept from an earlier plug, while it
// is plugged and pulled: a descriptor goes only when no reader can reach it (ASan reads freed
// memory otherwise). Every other pull detaches the hub first, with its disk and partition still
// below it: they go with it.
TEST_F(DmCbThreadTest, PlugCyclesWithConcurrentDeviceInfoReaders)
{
    constexpr int kCycles = 2000;
    constexpr int kReaders = 3;
    std::atomic<bool> done{false};
    std::atomic<uint64_t> reads{0};
    std::atomic<int> badResults{0};
    std::vector<std::thread> readers;
    // A failed ASSERT returns from the test early, and destroying a joinable std::thread ends the
    // process. Declared after the flag and the threads, this is destroyed before them and joins
    // first; a second call finds nothing joinable.
    struct Stop {
        std::atomic<bool>& done;
        std::vector<std::thread>& readers;
        void now()
        {
            done.store(true);
            for (std::thread& t : readers) {
                if (t.joinable()) {
                    t.join();
                }
            }
        }
        ~Stop() { now(); }
    } stop{done, readers};
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&] {
            std::array<handle_t, 3> kept{};
            while (!done.load()) {
                size_t i = 0;
                for (const Key& key : {kHubKey, kDiskKey, kPartKey}) {
                    const handle_t found = handleOf(key);
                    // Either handle may be 0, as both are before the first plug, and the kept one
                    // is often stale. Both must yield an accepted code, not a crash.
                    for (const handle_t h : {found, kept[i]}) {
                        DmDevInfo info{};
                        const int32_t result = uDmGetDeviceInfo(h, &info);
                        // -15: the USB path is asked of a hotplug side that has no records here.
                        if (result != 0 && result != -5 && result != -15) {
                            ++badResults;
                        }
                        ++reads;
                    }
                    // A failed lookup leaves the old handle in place, so it goes on being asked
                    // for after its descriptor is gone.
                    if (found != 0) {
                        kept[i] = found;
                    }
                    ++i;
                }
                std::this_thread::yield();
            }
        });
    }

    for (int cycle = 0; cycle < kCycles; ++cycle) {
        report(root_, 1, 3, 189, 1, 1, 4, "");
        // The report is only queued; the hub's handle, needed as the disk's parent, exists once
        // the callback thread has handled it.
        const handle_t hub = await(kHubKey, true);
        ASSERT_NE(hub, 0u) << cycle;
        report(hub, 3, 31, 8, 0, 0, 1, "sda");
        const handle_t disk = await(kDiskKey, true);
        ASSERT_NE(disk, 0u) << cycle;
        report(disk, 5, 32, 8, 1, 1, 1, "sda1");
        ASSERT_NE(await(kPartKey, true), 0u) << cycle;
        // Cycle 0 pulls partition, disk and hub in turn; cycle 1 skips to the hub and leaves the
        // other two to go with it.
        if (cycle % 2 == 0) {
            report(disk, 6, 32, 8, 1, 1, 1, "sda1");
            report(hub, 4, 31, 8, 0, 0, 1, "sda");
        }
        report(root_, 2, 3, 189, 1, 1, 4, "");
        // All three must be gone before the next plug, or its wait for presence could return a
        // handle from this cycle.
        ASSERT_EQ(await(kHubKey, false), 0u) << cycle;
        ASSERT_EQ(await(kPartKey, false), 0u) << cycle;
        ASSERT_EQ(await(kDiskKey, false), 0u) << cycle;
    }
    // Joining first makes both tallies final and ends the lookups before TearDown deletes the
    // lock.
    stop.now();
    EXPECT_EQ(badResults.load(), 0);
    EXPECT_GT(reads.load(), 0u);
    EXPECT_EQ(descriptors(), 1u);  // the root alone
}

}  // namespace
