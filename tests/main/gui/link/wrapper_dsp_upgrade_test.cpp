// The USB-stick system upgrade in process: the images checked on the stick under the root, the
// request that reaches "upg_control" (a recorder: the test posts its mark of the flash, as it
// would), the GUI state, the music's mute and the starter's own part, and the progress the
// flashing program reports on the real System V queue of "/usr/bin/upgrade" turned into GUI events.
#include "main/am/aee/aee.h"
#include "main/am/am.h"
#include "main/gui/link/wrapper_dsp_upgrade.h"
#include "main/gui/msg/gui_msg.h"
#include "main/upgrade/upg_ctrl.h"
#include "platform/sbroot/sb_root.h"
#include "tests/support/app_support.h"
#include "tests/support/refuse_threads.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/msg.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kFence = 0xFFFF;  // a message type upg_control does not have

// The music's mute as the upgrader sets it, and the order of what is changed for an upgrade.
std::mutex gLock;
std::vector<std::string> gChanges;
std::atomic<uint8_t> gMute{0};

void change(const std::string& what)
{
    std::lock_guard<std::mutex> lock(gLock);
    gChanges.push_back(what);
}

std::vector<std::string> changes()
{
    std::lock_guard<std::mutex> lock(gLock);
    return gChanges;
}

int32_t muteSet(const uint8_t* mute)
{
    gMute = *mute;
    change("mute " + std::to_string(*mute));
    return 0;
}

uint8_t muteGet(void)
{
    return gMute.load();
}

void take(void)
{
    change("take");
}

void fail(void)
{
    change("fail");
}

class DspUpgradeTest : public sbtest::SandboxTest {
protected:
    void SetUp() override
    {
        apptest::startFramework();
        gui_ = &apptest::runningRecorder(GUI_MANAGER_APP_NAME);
        upg_ = &apptest::runningRecorder(UPG_CTRL_APP_NAME);
        gui_->clearMessages();
        upg_->clearMessages();
        guiManagerAppStateSet(GUI_SYS_STATE_SRC_ARC);
        guiWrapperDspUpgradeStepSet(20);
        guiWrapperDspUpgradeMuteSetRegister(muteSet);
        guiWrapperDspUpgradeMuteGetRegister(muteGet);
        guiWrapperDspUpgradeTakeCbkSet(take);
        guiWrapperDspUpgradeFailCbkSet(fail);
        gMute = 0;
        {
            std::lock_guard<std::mutex> lock(gLock);
            gChanges.clear();
        }
        guiWrapperDspUpgradeInit();
        for (const char* image : {"boot.img", "mbl2.img", "system.ubi", "tee.img"}) {
            sandbox.write(std::string("/data/mnt/sda1/update_usb/") + image, "image");
        }
    }
    void TearDown() override
    {
        sbtest::refuseThreads(0);
        guiWrapperDspUpgradeExit();
        guiWrapperDspUpgradeTakeCbkSet(nullptr);
        guiWrapperDspUpgradeFailCbkSet(nullptr);
        guiWrapperDspUpgradeMuteSetRegister(nullptr);
        guiWrapperDspUpgradeMuteGetRegister(nullptr);
    }

    // The flashing program's report.
    void report(uint32_t cmd, uint32_t progress) const
    {
        struct {
            long mtype;
            uint32_t body[16];
        } m{1, {cmd, progress}};
        const int q = msgget(sb::ftokKey("/usr/bin/upgrade", 1), 0);
        ASSERT_GE(q, 0);
        ASSERT_EQ(0, msgsnd(q, &m, sizeof(m.body), 0));
    }

    // The upgrade application's mark of the flash it takes for a request.
    void mark() const { report(2, 0); }

    // The flash requests upg_control got: a message of the test's own is sent behind whatever the
    // starts sent, and they are counted once it has come.
    size_t requests() const
    {
        handle_t upg = 0;
        EXPECT_EQ(0, u_am_get_app_handle_from_name(&upg, UPG_CTRL_APP_NAME));
        EXPECT_EQ(0, u_app_send_appmsg(upg, E_APP_MSG_TYPE_STATE_MNGR, MSG_FROM_UI, kFence, nullptr, 0));
        std::vector<uint32_t> types;
        EXPECT_TRUE(apptest::eventually([&] {
            types.clear();
            for (const apptest::ReceivedMsg& r : upg_->messages()) {
                appmsg_t body{};
                if (r.data.size() >= sizeof(body)) {
                    std::memcpy(&body, r.data.data() + r.data.size() - sizeof(body), sizeof(body));
                    types.push_back(body.ui4_msg_type);
                }
            }
            return !types.empty() && types.back() == kFence;
        }));
        upg_->clearMessages();
        return static_cast<size_t>(std::count(types.begin(), types.end(), UPG_MSG_USB_UPGRADE));
    }

    // The GUI events of one id posted so far.
    size_t posted(uint16_t id) const
    {
        size_t n = 0;
        for (const apptest::ReceivedMsg& r : gui_->messages()) {
            GuiMsg msg{};
            if (r.msgId == E_APP_MSG_TYPE_GUI && r.data.size() >= 8 + sizeof(msg)) {
                std::memcpy(&msg, r.data.data() + 8, sizeof(msg));
                n += msg.msg_id == id ? 1 : 0;
            }
        }
        return n;
    }

    // The percents posted so far, each with its reboot and factory-reset bytes checked.
    std::vector<int> percents() const
    {
        std::vector<int> out;
        for (const apptest::ReceivedMsg& r : gui_->messages()) {
            GuiMsg msg{};
            if (r.msgId != E_APP_MSG_TYPE_GUI || r.data.size() < 8 + sizeof(msg)) {
                continue;
            }
            std::memcpy(&msg, r.data.data() + 8, sizeof(msg));
            if (msg.msg_id == E_GUI_SYS_EVT_UPGRADE_PERCENT) {
                EXPECT_EQ((Bytes{0, 0, 0, 0, msg.data[4], msg.data[5], 1, 1}), Bytes(msg.data, msg.data + 8));
                out.push_back(msg.data[4] | msg.data[5] << 8);
            }
        }
        return out;
    }

    apptest::TestApp* gui_ = nullptr;
    apptest::TestApp* upg_ = nullptr;
};

TEST_F(DspUpgradeTest, AStickWithoutAllFourImagesChangesNothing)
{
    std::remove(sandbox.path("/data/mnt/sda1/update_usb/tee.img").c_str());
    EXPECT_EQ(-2, guiWrapperDspUpgradeStart("/data/mnt/sda1"));
    EXPECT_EQ(-1, guiWrapperDspUpgradeStart(nullptr));
    EXPECT_EQ(static_cast<uint32_t>(GUI_SYS_STATE_SRC_ARC), guiManagerAppStateGet());
    EXPECT_TRUE(upg_->messages().empty());
    EXPECT_EQ(changes(), std::vector<std::string>{}) << "the starter's part is not taken either";
}

TEST_F(DspUpgradeTest, TheRequestGoesToUpgControlAndReportsBecomePercents)
{
    guiWrapperDspUpgradeStart("/data/mnt/sda1");
    EXPECT_EQ(static_cast<uint32_t>(GUI_SYS_STATE_UPGRADE), guiManagerAppStateGet());
    ASSERT_TRUE(apptest::eventually([&] { return !upg_->messages().empty(); }));
    const apptest::ReceivedMsg req = upg_->messages().front();
    EXPECT_EQ(static_cast<uint32_t>(E_APP_MSG_TYPE_STATE_MNGR), req.msgId);
    appmsg_t body{};
    ASSERT_GE(req.data.size(), sizeof(body));
    std::memcpy(&body, req.data.data() + req.data.size() - sizeof(body), sizeof(body));
    EXPECT_EQ(12u, body.ui4_sender_id);
    EXPECT_EQ(UPG_MSG_USB_UPGRADE, body.ui4_msg_type);

    // The same percent twice posts once.
    mark();
    report(1, 42);
    report(1, 42);
    report(1, 43);
    ASSERT_TRUE(apptest::eventually([&] { return percents() == std::vector<int>{42, 43}; })) << percents().size();

    // Unpacking: 5 % a step up to 35 %, until it ends.
    report(0, 0);
    const std::vector<int> steps = {42, 43, 5, 10, 15, 20, 25, 30, 35};
    ASSERT_TRUE(apptest::eventually([&] { return percents() == steps; })) << percents().size();
    report(0, 1);
    report(1, 90);
    ASSERT_TRUE(apptest::eventually([&] { return percents().size() == steps.size() + 1; }));
    EXPECT_EQ(90, percents().back());
}

TEST_F(DspUpgradeTest, ExitRemovesTheQueueAndEndsTheWaitingThread)
{
    guiWrapperDspUpgradeStart("/data/mnt/sda1");
    const key_t key = sb::ftokKey("/usr/bin/upgrade", 1);
    ASSERT_GE(msgget(key, 0), 0);
    guiWrapperDspUpgradeExit();  // returns only once the thread has ended
    EXPECT_EQ(-1, msgget(key, 0));
    guiWrapperDspUpgradeInit();
    ASSERT_GE(msgget(key, 0), 0) << "a new start opens it again";
}

// The starter's part, then the mute and the state, then one request: a second start while the
// first runs is refused, so it neither takes the muted music for the mute to give back nor asks for
// a second flash. A failure report gives back the mute the first start found.
TEST_F(DspUpgradeTest, ASecondStartWhileOneRunsChangesNothing)
{
    ASSERT_EQ(0, guiWrapperDspUpgradeStart("/data/mnt/sda1"));
    EXPECT_EQ(changes(), (std::vector<std::string>{"take", "mute 1"}));
    EXPECT_EQ(-3, guiWrapperDspUpgradeStart("/data/mnt/sda1"));
    EXPECT_EQ(changes(), (std::vector<std::string>{"take", "mute 1"}));
    mark();
    report(0, 2);
    ASSERT_TRUE(apptest::eventually([&] { return posted(E_GUI_SYS_EVT_UDISK_UPGRADE_DONE) == 1; }));
    EXPECT_EQ(changes(), (std::vector<std::string>{"take", "mute 1", "mute 0", "fail"}));
    EXPECT_EQ(1u, requests()) << "one flash asked for";
}

// Without its progress thread nobody would follow the flash: it is not asked for, and the soundbar
// is given back as the start found it.
TEST_F(DspUpgradeTest, NoProgressThreadAsksForNoFlash)
{
    sbtest::refuseThreads(1);
    EXPECT_EQ(-4, guiWrapperDspUpgradeStart("/data/mnt/sda1"));
    sbtest::refuseThreads(0);
    EXPECT_EQ(static_cast<uint32_t>(GUI_SYS_STATE_SRC_ARC), guiManagerAppStateGet());
    EXPECT_EQ(changes(), (std::vector<std::string>{"take", "mute 1", "mute 0", "fail"}));
    EXPECT_EQ(0u, requests()) << "no flash was asked for";
}

// A flash that failed while unpacking leaves two reports (the flashing program's and the upgrade
// application's): the first ends that upgrade, and the retry reads only its own flash's reports, so
// it stays in the upgrade until they end it. A report that comes while no upgrade runs, a stale
// 100 % among them, changes nothing and never resets the settings.
TEST_F(DspUpgradeTest, ARetryReadsOnlyTheReportsOfItsOwnFlash)
{
    ASSERT_EQ(0, guiWrapperDspUpgradeStart("/data/mnt/sda1"));
    mark();
    report(0, 0);
    report(0, 2);
    report(0, 2);
    ASSERT_TRUE(apptest::eventually([&] { return posted(E_GUI_SYS_EVT_UDISK_UPGRADE_DONE) == 1; }));
    report(1, 100);  // while no upgrade runs

    ASSERT_EQ(0, guiWrapperDspUpgradeStart("/data/mnt/sda1"));
    EXPECT_EQ(static_cast<uint32_t>(GUI_SYS_STATE_UPGRADE), guiManagerAppStateGet());
    mark();
    report(1, 37);
    // Either its own percent, or (wrongly) an end that a stale report made.
    ASSERT_TRUE(apptest::eventually([&] {
        return (!percents().empty() && percents().back() == 37) || posted(E_GUI_SYS_EVT_UDISK_UPGRADE_DONE) > 1;
    }));
    EXPECT_EQ(1u, posted(E_GUI_SYS_EVT_UDISK_UPGRADE_DONE)) << "the stale failure did not end the retry";
    for (int p : percents()) {
        EXPECT_NE(100, p) << "a stale 100 % would reset every setting and reboot";
    }
    EXPECT_EQ(-3, guiWrapperDspUpgradeStart("/data/mnt/sda1")) << "still under way";
    EXPECT_EQ(1, gMute.load());

    // Its own end.
    report(0, 2);
    ASSERT_TRUE(apptest::eventually([&] { return posted(E_GUI_SYS_EVT_UDISK_UPGRADE_DONE) == 2; }));
    EXPECT_EQ(0, gMute.load());
    EXPECT_EQ(2u, requests()) << "the failed flash and the retry";
}

}  // namespace
