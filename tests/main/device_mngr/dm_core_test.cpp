// The device manager's roots as a stick comes and goes many times: the hotplug thread, fed the
// kernel's events for the stick, runs the roots' set-up again at each insertion, and the callback
// thread keeps the descriptors.
#include "main/device_mngr/dm_core.h"

#include "main/device_mngr/dm_core_priv.h"
#include "main/device_mngr/dm_dev_query.h"
#include "main/device_mngr/dmh_netlink.h"
#include "main/device_mngr/dmh_nfy_priv.h"
#include "main/mw/rwlock/rwlock.h"
#include "tests/main/device_mngr/dm_cb_thread_fixture.h"
#include "tests/main/device_mngr/dmh_tree_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <ostream>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace {

// The hotplug thread reading one end of a datagram pair, as it reads the kernel's socket. Started
// once: the thread is never asked to stop, so both ends stay open for the life of the process.
struct Feed {
    int send = -1;
    int recv = -1;
};

const Feed& hotplugFeed()
{
    static const Feed feed = [] {
        Feed f;
        int ends[2] = {-1, -1};
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) == 0) {
            f.recv = ends[0];
            f.send = ends[1];
            std::thread([fd = f.recv]() mutable { dmhCbMsgThread(&fd); }).detach();
        }
        return f;
    }();
    return feed;
}

void raise(const std::string& action, const std::string& sysPath, const std::vector<std::string>& props)
{
    const std::string devPath = sysPath.substr(4);  // without "/sys"
    std::string datagram = action + "@" + devPath;
    datagram += '\0';
    for (const std::string& p : std::vector<std::string>{"ACTION=" + action, "DEVPATH=" + devPath}) {
        datagram += p + '\0';
    }
    for (const std::string& p : props) {
        datagram += p + '\0';
    }
    ASSERT_EQ(send(hotplugFeed().send, datagram.data(), datagram.size(), 0), static_cast<ssize_t>(datagram.size()));
}

// Returns once the hotplug thread has handled every event sent before: it has taken a datagram it
// drops at once, sent after them.
void settle()
{
    static constexpr char kFence[] = "fence@/fence\0SUBSYSTEM=module";
    ASSERT_EQ(send(hotplugFeed().send, kFence, sizeof kFence - 1, 0), static_cast<ssize_t>(sizeof kFence - 1));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int pending = 1; pending != 0;) {
        ASSERT_EQ(ioctl(hotplugFeed().recv, FIONREAD, &pending), 0);
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        if (pending != 0) {
            sched_yield();
        }
    }
}

// The device manager's descriptors (roots among them) and the hotplug side's registrations.
struct Counts {
    size_t roots = 0;
    size_t descriptors = 0;
    size_t registrations = 0;
    bool operator==(const Counts& o) const
    {
        return roots == o.roots && descriptors == o.descriptors && registrations == o.registrations;
    }
    friend std::ostream& operator<<(std::ostream& out, const Counts& c)
    {
        return out << c.roots << " roots, " << c.descriptors << " descriptors, " << c.registrations
                   << " registrations";
    }
};

class DmCoreTest : public dmtest::CbThreadTest {
protected:
    static void SetUpTestSuite() { apptest::startFramework(); }

    static Counts counts()
    {
        DmCore& core = dmCoreGet();
        Counts c;
        uRwlReadLock(core.h_dev_lock, RWL_OPTION_WAIT);
        for (const DmDevDesc* d = core.t_dev_list; d != nullptr; d = d->pt_next) {
            ++c.descriptors;
            c.roots += d->pt_root == d ? 1 : 0;
        }
        uRwlReleaseLock(core.h_dev_lock);
        c.registrations = dmhNfyRegistrations();
        return c;
    }
    // Waits until the descriptor of {hardware type, device type, match word} is there, or gone.
    static bool await(const std::array<uint32_t, 3>& key, bool there)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            handle_t h = 0;
            if ((uDmGetDevice(key.data(), &h) == 0) == there) {
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

// Each insertion runs the roots' set-up again (a storage interface came): the roots keep one
// descriptor and one registration each, and a stick leaves nothing behind when pulled.
TEST_F(DmCoreTest, SixteenStickCyclesLeaveOneSetOfRootsAndRegistrations)
{
    const dmhtest::StickPaths p = dmhtest::layOutStick(sandbox, "KvxUsbHcd.0", "0781", "5567");
    sandbox.write("/dev/sda", "");
    ASSERT_EQ(dmhAddRootHubDev(p.hub), 0);  // as the start-up scan records it
    ASSERT_EQ(dmInitHw(), 0);
    const Counts atStart = counts();
    EXPECT_EQ(atStart.roots, 6u);
    EXPECT_EQ(atStart.registrations, 6u);

    const std::vector<std::string> usb = {"SUBSYSTEM=usb", "MAJOR=189", "MINOR=1", "DEVNUM=002"};
    const std::vector<std::string> disk = {"SUBSYSTEM=block", "MAJOR=8", "MINOR=0", "DEVNAME=sda", "DEVTYPE=disk"};
    const std::vector<std::string> part = {"SUBSYSTEM=block", "MAJOR=8", "MINOR=1", "DEVNAME=sda1",
                                           "DEVTYPE=partition"};
    auto with = [](std::vector<std::string> props, const std::string& more) {
        props.push_back(more);
        return props;
    };
    Counts afterOne;
    for (int cycle = 1; cycle <= 16; ++cycle) {
        raise("add", p.device, with(usb, "DEVTYPE=usb_device"));
        raise("add", p.interface, {"SUBSYSTEM=usb", "DEVTYPE=usb_interface", "INTERFACE=8/6/80"});
        raise("add", p.disk, disk);
        raise("add", p.partition, part);
        ASSERT_TRUE(await({4, 523, 1}, true)) << cycle;  // the partition reached the callback thread

        raise("remove", p.partition, part);
        raise("remove", p.disk, disk);
        raise("remove", p.interface, {"SUBSYSTEM=usb", "DEVTYPE=usb_interface", "INTERFACE=8/6/80"});
        raise("remove", p.device, with(usb, "DEVTYPE=usb_device"));
        settle();
        ASSERT_TRUE(await({4, 523, 1}, false)) << cycle;
        ASSERT_TRUE(await({4, 522, 0}, false)) << cycle;
        if (cycle == 1) {
            afterOne = counts();
        }
    }
    EXPECT_EQ(afterOne, atStart);
    EXPECT_EQ(counts(), afterOne);
}

}  // namespace
