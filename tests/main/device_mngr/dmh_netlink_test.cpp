#include "main/device_mngr/dmh_netlink.h"

#include "main/am/aee/aee.h"
#include "main/device_mngr/dm_mount.h"
#include "tests/support/app_support.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

class DmhNetlinkTest : public sbtest::SandboxTest {
protected:
    static void SetUpTestSuite() { apptest::startFramework(); }
};

// The hotplug thread reading one end of a datagram pair, as it reads the kernel's socket; the test
// writes the other end. Started once: the thread is never asked to stop, so both ends stay open
// for the life of the process.
int hotplugFeed()
{
    static int threadEnd = -1;
    static const int feed = [] {
        int ends[2] = {-1, -1};
        if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, ends) != 0) {
            return -1;
        }
        threadEnd = ends[0];
        std::thread(dmhCbMsgThread, &threadEnd).detach();
        return ends[1];
    }();
    return feed;
}

// A switch device's change event, as the kernel sends it.
void raiseSwitch(const std::string& name, const std::string& state)
{
    const std::string path = "/devices/virtual/switch/" + name;
    std::string datagram;
    for (const std::string& f : {"change@" + path, std::string("ACTION=change"), "DEVPATH=" + path,
                                 std::string("SUBSYSTEM=switch"), "SWITCH_NAME=" + name, "SWITCH_STATE=" + state}) {
        datagram += f;
        datagram += '\0';
    }
    ASSERT_EQ(send(hotplugFeed(), datagram.data(), datagram.size(), 0), static_cast<ssize_t>(datagram.size()));
}

uint32_t word(const apptest::ReceivedMsg& m, size_t at)
{
    uint32_t w = 0;
    std::memcpy(&w, m.data.data() + at, sizeof(w));
    return w;
}

TEST_F(DmhNetlinkTest, CecGetsTheSwitchStatesTheDeviceManagerPasses)
{
    EXPECT_NE(dmSendMsgToCec(3), 0);  // no "cec" yet: the lookup and the send fail
    apptest::TestApp& cec = apptest::runningRecorder("cec");
    ASSERT_EQ(dmSendMsgToCec(101), 0);
    ASSERT_TRUE(cec.waitMessages(1));
    const auto m = cec.messages().back();
    EXPECT_EQ(m.msgId, static_cast<uint32_t>(E_APP_MSG_TYPE_CEC));
    ASSERT_GE(m.data.size(), 8u);
    EXPECT_EQ(word(m, 0), 13u);   // from the device manager
    EXPECT_EQ(word(m, 4), 101u);  // the state as the message type

    // Through the hotplug thread: the HDMI driver's switch passes its states 0 to 3 only (a state
    // is read into 8 bits: 260 is 4, 259 is 3); the "CEC" switches pass any state.
    cec.clearMessages();
    for (const char* state : {"4", "5", "255", "260", "3", "0", "259"}) {
        raiseSwitch("cec_hdmi", state);
    }
    raiseSwitch("CEC", "101");  // the last: every event before it has been handled when it comes
    std::vector<uint32_t> states;
    ASSERT_TRUE(apptest::eventually([&] {
        states.clear();
        for (const auto& msg : cec.messages()) {
            states.push_back(word(msg, 4));
        }
        return !states.empty() && states.back() == 101;
    }));
    EXPECT_EQ(states, (std::vector<uint32_t>{3, 0, 3, 101}));

    apptest::TestApp& listener = apptest::runningRecorder("dm_nl_listener");
    const size_t before = listener.messages().size();
    ASSERT_EQ(dmSendMsgToPlaybackUsb(DM_USB_MEDIUM_CHANGED), 0);
    ASSERT_TRUE(listener.waitMessages(before + 1));
    const auto b = listener.messages().back();
    EXPECT_EQ(b.msgId, DM_BRDCST_MSG_USB_MNT);
    EXPECT_EQ(word(b, 0), 2u);
}

TEST_F(DmhNetlinkTest, MknodThroughTheShellOrTheSystemCall)
{
    // The shell stand-in records mknod only; chmod then acts on the nodes made here.
    sandbox.write("/dev/sdz", "");
    sandbox.write("/dev/ttyQ", "");
    EXPECT_EQ(dmMknod("/dev/sdz", S_IFBLK, 0660, 0, (8u << 8) | 17u), 0);
    EXPECT_EQ(dmMknod("/dev/ttyQ", S_IFCHR, 0660, 0, (4u << 8) | 64u), 0);
    EXPECT_EQ(sandbox.quoridLog(), (std::vector<std::string>{"mknod '/dev/sdz' b 8 17", "chmod 0660 '/dev/sdz'",
                                                             "mknod '/dev/ttyQ' c 4 64", "chmod 0660 '/dev/ttyQ'"}));
    sandbox.setQuoridStatus(1, "mknod");
    EXPECT_EQ(dmMknod("/dev/sdy", S_IFBLK, 0660, 0, 0), -1);
    EXPECT_EQ(sandbox.quoridLog().back(), "mknod '/dev/sdy' b 0 0");  // no chmod after a failure
    const size_t ran = sandbox.quoridLog().size();
    for (const char* path : {"/dev/a b", "/dev/sd;reboot", "/dev/sd$(x)", "dev/sdx"}) {
        EXPECT_EQ(dmMknod(path, S_IFBLK, 0660, 0, 0), -1) << path;  // never into a shell line
    }
    EXPECT_EQ(sandbox.quoridLog().size(), ran);
    EXPECT_EQ(dmMknod(nullptr, S_IFBLK, 0660, 0, 0), -1);

    ASSERT_EQ(dmMknod("/tmp/fifo", S_IFIFO, 0600, 0, 0), 0);
    struct stat st {};
    ASSERT_EQ(stat(sandbox.path("/tmp/fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

}  // namespace
