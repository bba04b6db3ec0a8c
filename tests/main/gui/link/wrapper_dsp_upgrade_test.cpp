// The USB-stick system upgrade in process: the images checked on the stick under the root, the
// request that reaches "upg_control" (a recorder), the GUI state, and the progress the flashing
// program reports on the real System V queue of "/usr/bin/upgrade" turned into GUI events.
#include "main/gui/link/wrapper_dsp_upgrade.h"
#include "main/gui/msg/gui_msg.h"
#include "main/upgrade/upg_ctrl.h"
#include "platform/sbroot/sb_root.h"
#include "tests/support/app_support.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/msg.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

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
        guiWrapperDspUpgradeInit();
        for (const char* image : {"boot.img", "mbl2.img", "system.ubi", "tee.img"}) {
            sandbox.write(std::string("/data/mnt/sda1/update_usb/") + image, "image");
        }
    }
    void TearDown() override { guiWrapperDspUpgradeExit(); }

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
    guiWrapperDspUpgradeStart("/data/mnt/sda1");
    guiWrapperDspUpgradeStart(nullptr);
    EXPECT_EQ(static_cast<uint32_t>(GUI_SYS_STATE_SRC_ARC), guiManagerAppStateGet());
    EXPECT_TRUE(upg_->messages().empty());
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

}  // namespace
