// Every upgrade the soundbar starts from a stick, refused or failed: the starters of the wrapper
// table with the real upgraders, USB and Bluetooth wrappers, the GUI state and the GUI's key input
// in process. Whatever the refusal, what the start changed is given back (the GUI state, the USB
// role, the module's USB link, the music's mute, the HDMI chip's I2C power), and a key and power
// are answered again. Worker ends go through the GUI's own end handler, as the GUI runs it.
// Each is tried from a port that is a host with the link on, and from a port that is a device with
// the link on: the role and the link given back are each the one found.
#include "main/gui/gui_key.h"
#include "main/gui/gui_widget.h"
#include "main/gui/gui_widget_core.h"
#include "main/gui/link/wrapper_dsp_upgrade.h"
#include "main/gui/link/wrapper_hdmi_upgrade.h"
#include "main/gui/link/wrapper_wavrel_upgrade.h"
#include "main/gui/msg/gui_msg.h"
#include "main/gui/wrapper/wrapper_bt.h"
#include "main/gui/wrapper/wrapper_upgrade.h"
#include "main/gui/wrapper/wrapper_usb.h"
#include "main/upgrade/upg_ctrl.h"
#include "platform/sbroot/sb_root.h"
#include "tests/support/app_support.h"
#include "tests/support/refuse_threads.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <linux/input.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/msg.h>
#include <vector>

namespace {

constexpr const char* kStick = "/data/mnt/sda1";
constexpr uint32_t kAudSrcAux = 4;

// The mount record the starters read, and the music and chip the upgraders reach.
std::mutex gLock;
std::string gMount;
int gLooks = -1;  // looks at the mount record that still find the stick (-1: every one)
std::atomic<uint8_t> gMute{0};
std::vector<int> gI2cPwr;

int32_t mounted(char* out, uint32_t size)
{
    std::lock_guard<std::mutex> lock(gLock);
    if (gMount.empty() || gLooks == 0) {
        return -7;
    }
    if (gLooks > 0) {
        --gLooks;
    }
    snprintf(out, size, "%s", gMount.c_str());
    return 0;
}

int32_t muteSet(const uint8_t* mute)
{
    gMute = *mute;
    return 0;
}

uint8_t muteGet(void)
{
    return gMute.load();
}

void i2cPwrSet(uint8_t on)
{
    std::lock_guard<std::mutex> lock(gLock);
    gI2cPwr.push_back(on);
}

std::vector<int> i2cPwr()
{
    std::lock_guard<std::mutex> lock(gLock);
    return gI2cPwr;
}

void percentDisp(uint32_t)
{
}

// How a row sets the stick up before its start.
// PulledInSwitch: the file is there at the first look, and the stick is gone at the next.
enum class Stick { None, PathTooLong, NoFile, BadFile, GoodFile, PulledInSwitch };
// How the upgrade ends: refused at its start, or by its worker (or the flashing side) later.
enum class End { AtStart, ByWorker };

class UpgradeGiveBackTest : public sbtest::SandboxTest {
protected:
    void SetUp() override
    {
        apptest::startFramework();
        gui_ = &apptest::runningRecorder(GUI_MANAGER_APP_NAME);
        guiManagerMsgInit();
        guiWrapperUpgradeMntPathCbkSet(mounted);
        const GuiWrapperHdmiUpgradeCbk hdmi{muteSet, i2cPwrSet, percentDisp, muteGet};
        guiWrapperHdmiUpgradeCbkSet(&hdmi);
        guiWrapperDspUpgradeMuteSetRegister(muteSet);
        guiWrapperDspUpgradeMuteGetRegister(muteGet);
        guiWrapperDspUpgradeInit();
    }
    void TearDown() override
    {
        sbtest::refuseThreads(0);
        guiWrapperDspUpgradeExit();
        guiWrapperHdmiUpgradeCbkSet(nullptr);
        guiWrapperUpgradeMntPathCbkSet(nullptr);
        guiManagerMsgExit();
    }

    // The soundbar as a person leaves it before the upgrade: AUX playing, the music not muted, the
    // port's role as given, the module's USB link switched to 1 by the test mode.
    void playAux(uint32_t role)
    {
        {
            std::lock_guard<std::mutex> lock(guiWidgetRecordLock());
            guiWidgetRecord().aud_src = kAudSrcAux;
        }
        guiManagerAppStateSet(GUI_SYS_STATE_SRC_AUX);
        guiWrapperUsbRoleSet(role);
        guiWrapperBtUsbConnSet(1);
        gMute = 0;
        std::lock_guard<std::mutex> lock(gLock);
        gI2cPwr.clear();
        gLooks = -1;
    }

    void stick(Stick how, const char* file)
    {
        std::lock_guard<std::mutex> lock(gLock);
        gMount = how == Stick::None ? "" : how == Stick::PathTooLong ? "/data/mnt/" + std::string(60, 'x') : kStick;
        gLooks = how == Stick::PulledInSwitch ? 1 : -1;
        if (how == Stick::BadFile || how == Stick::GoodFile || how == Stick::PulledInSwitch) {
            // An empty file: every upgrader takes the file and refuses it when it reads it.
            sandbox.write(gMount + "/" + file, "");
        } else {
            std::remove(sandbox.path(std::string(kStick) + "/" + file).c_str());  // an earlier row's
        }
    }

    // The GUI events posted since the row began, by id.
    std::vector<uint16_t> posted() const
    {
        std::vector<uint16_t> out;
        for (const apptest::ReceivedMsg& r : gui_->messages()) {
            GuiMsg msg{};
            if (r.msgId == E_APP_MSG_TYPE_GUI && r.data.size() >= 8 + sizeof(msg)) {
                std::memcpy(&msg, r.data.data() + 8, sizeof(msg));
                out.push_back(msg.msg_id);
            }
        }
        return out;
    }

    bool postedEnd() const
    {
        for (uint16_t id : posted()) {
            if (id == E_GUI_SYS_EVT_UDISK_UPGRADE_DONE) {
                return true;
            }
        }
        return false;
    }

    // A click of the remote's key: the event key input posts for it in the GUI's state, if any.
    std::vector<uint16_t> click(uint16_t code)
    {
        gui_->clearMessages();
        // By field: the time stamp's layout differs between the host and the board.
        auto ir = [](uint16_t type, uint16_t evCode, int32_t value) {
            input_event ev{};
            ev.type = type;
            ev.code = evCode;
            ev.value = value;
            guiKeyIrProcess(GUI_KEY_DEV_IR, &ev);
        };
        ir(EV_KEY, code, 1);
        ir(EV_SYN, SYN_REPORT, 0);
        ir(EV_KEY, code, 0);
        GuiMsg marker{};
        marker.msg_id = 0xFFFF;
        guiManagerAppMsgSnd(&marker);
        EXPECT_TRUE(apptest::eventually([&] {
            const auto ids = posted();
            return !ids.empty() && ids.back() == 0xFFFF;
        }));
        auto ids = posted();
        ids.pop_back();
        return ids;
    }

    apptest::TestApp* gui_ = nullptr;
};

TEST_F(UpgradeGiveBackTest, EachRefusalOfEachUpgradeGivesTheSoundbarBack)
{
    // The upgrade-control application hears the system upgrade's request.
    apptest::runningRecorder(UPG_CTRL_APP_NAME);
    struct Row {
        const char* name;
        void (*slot)(const void*);
        const char* file;
        Stick stick;
        bool noThread;  // the upgrader's worker cannot start
        End end;
    };
    const char* tx = GUI_WRAPPER_WAVREL_TX_FW_FILE;
    const char* rx = GUI_WRAPPER_WAVREL_RX_FW_FILE;
    const char* hdmi = GUI_WRAPPER_HDMI_FW_FILE;
    const char* dsp = "update_usb/boot.img";
    const Row rows[] = {
        {"5.8 GHz TX, no stick", guiWrapperWidgetUpgradeWirelessTxUdisk, tx, Stick::None, false, End::AtStart},
        {"5.8 GHz TX, path too long", guiWrapperWidgetUpgradeWirelessTxUdisk, tx, Stick::PathTooLong, false,
         End::AtStart},
        {"5.8 GHz TX, no file", guiWrapperWidgetUpgradeWirelessTxUdisk, tx, Stick::NoFile, false, End::AtStart},
        {"5.8 GHz TX, no worker", guiWrapperWidgetUpgradeWirelessTxUdisk, tx, Stick::GoodFile, true, End::AtStart},
        {"5.8 GHz TX, stick pulled while the port switched", guiWrapperWidgetUpgradeWirelessTxUdisk, tx,
         Stick::PulledInSwitch, false, End::AtStart},
        {"5.8 GHz TX, bad file", guiWrapperWidgetUpgradeWirelessTxUdisk, tx, Stick::BadFile, false, End::ByWorker},
        {"5.8 GHz RX, no stick", guiWrapperWidgetUpgradeWirelessRxUdisk, rx, Stick::None, false, End::AtStart},
        {"5.8 GHz RX, no file", guiWrapperWidgetUpgradeWirelessRxUdisk, rx, Stick::NoFile, false, End::AtStart},
        {"5.8 GHz RX, no worker", guiWrapperWidgetUpgradeWirelessRxUdisk, rx, Stick::GoodFile, true, End::AtStart},
        {"5.8 GHz RX, stick pulled while the port switched", guiWrapperWidgetUpgradeWirelessRxUdisk, rx,
         Stick::PulledInSwitch, false, End::AtStart},
        {"5.8 GHz RX, bad file", guiWrapperWidgetUpgradeWirelessRxUdisk, rx, Stick::BadFile, false, End::ByWorker},
        {"HDMI chip, no stick", guiWrapperWidgetUpgradeHdmiUdisk, hdmi, Stick::None, false, End::AtStart},
        {"HDMI chip, path too long", guiWrapperWidgetUpgradeHdmiUdisk, hdmi, Stick::PathTooLong, false, End::AtStart},
        {"HDMI chip, no file", guiWrapperWidgetUpgradeHdmiUdisk, hdmi, Stick::NoFile, false, End::AtStart},
        {"HDMI chip, no worker", guiWrapperWidgetUpgradeHdmiUdisk, hdmi, Stick::GoodFile, true, End::AtStart},
        {"HDMI chip, bad file", guiWrapperWidgetUpgradeHdmiUdisk, hdmi, Stick::BadFile, false, End::ByWorker},
        {"system, no stick", guiWrapperWidgetUpgradeDspUdisk, dsp, Stick::None, false, End::AtStart},
        {"system, an image missing", guiWrapperWidgetUpgradeDspUdisk, dsp, Stick::NoFile, false, End::AtStart},
        {"system, no progress thread", guiWrapperWidgetUpgradeDspUdisk, dsp, Stick::GoodFile, true, End::AtStart},
        {"system, the package is not flashed", guiWrapperWidgetUpgradeDspUdisk, dsp, Stick::GoodFile, false,
         End::ByWorker},
    };
    for (const uint32_t role : {1u, 0u}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (role == 1 ? ", from a host" : ", from a device"));
            playAux(role);
            stick(row.stick, row.file);
            if (row.slot == guiWrapperWidgetUpgradeDspUdisk && row.stick == Stick::GoodFile) {
                for (const char* image : {"mbl2.img", "system.ubi", "tee.img"}) {
                    sandbox.write(std::string(kStick) + "/update_usb/" + image, "image");
                }
            }
            // The system upgrade's progress thread lives on across its upgrades: a fresh one per row.
            guiWrapperDspUpgradeExit();
            guiWrapperDspUpgradeInit();
            gui_->clearMessages();
            sbtest::refuseThreads(row.noThread ? 1 : 0);
            row.slot(nullptr);
            sbtest::refuseThreads(0);

            if (row.end == End::ByWorker) {
                EXPECT_EQ(static_cast<uint32_t>(GUI_SYS_STATE_UPGRADE), guiManagerAppStateGet()) << "it started";
                if (row.slot == guiWrapperWidgetUpgradeDspUdisk) {
                    EXPECT_EQ(0u, guiWrapperBtUsbConnGet()) << "the module let the USB port go";
                    // The upgrade application's mark of the flash, then the flashing side's report
                    // that it will not flash.
                    struct {
                        long mtype;
                        uint32_t body[16];
                    } mark{1, {2, 0}}, report{1, {0, 2}};
                    const int q = msgget(sb::ftokKey("/usr/bin/upgrade", 1), 0);
                    ASSERT_GE(q, 0);
                    ASSERT_EQ(0, msgsnd(q, &mark, sizeof(mark.body), 0));
                    ASSERT_EQ(0, msgsnd(q, &report, sizeof(report.body), 0));
                }
                ASSERT_TRUE(apptest::eventually([&] { return postedEnd(); })) << "the end event";
                ASSERT_TRUE(apptest::eventually(
                    [] { return guiWrapperWavrelUpgradeStsGet() == 0 && guiWrapperHdmiUpgradeStsGet() == 0; }));
                // As the GUI runs it on the end event.
                guiWidgetUdiskUpgradeDoneProcess(0);
            } else {
                EXPECT_FALSE(postedEnd());
            }
            EXPECT_EQ(static_cast<uint32_t>(GUI_SYS_STATE_SRC_AUX), guiManagerAppStateGet());
            EXPECT_EQ(role, guiWrapperUsbRoleGet());
            EXPECT_EQ(1u, guiWrapperBtUsbConnGet());
            EXPECT_EQ(0, gMute.load());
            const std::vector<int> pwr = i2cPwr();
            EXPECT_TRUE(pwr.empty() || pwr.back() == 0) << "the chip's I2C side powered down again";
            EXPECT_EQ(std::vector<uint16_t>{E_GUI_USR_EVT_VOL_UP}, click(GUI_KEY_IR_VOLUMEUP));
            EXPECT_EQ(std::vector<uint16_t>{E_GUI_USR_EVT_POWER_IDLE}, click(GUI_KEY_IR_POWER));
            guiWrapperHdmiUpgradeStop();
            guiWrapperWavrelUpgradeStop();
        }
    }
}

// The first system stick upgrade after power-up, before any start set the upgrader's callbacks:
// the module lets the USB port go before the flash is asked for, and a flash that fails gives it
// back, with the music's mute and the GUI state, and the keys are answered again.
TEST_F(UpgradeGiveBackTest, TheFirstSystemUpgradeAfterPowerUpLetsThePortGoAndAFailedFlashGivesItBack)
{
    apptest::TestApp& upg = apptest::runningRecorder(UPG_CTRL_APP_NAME);
    // As at power-up: no starter has set them yet.
    guiWrapperDspUpgradeTakeCbkSet(nullptr);
    guiWrapperDspUpgradeFailCbkSet(nullptr);
    playAux(1);
    stick(Stick::GoodFile, "update_usb/boot.img");
    for (const char* image : {"mbl2.img", "system.ubi", "tee.img"}) {
        sandbox.write(std::string(kStick) + "/update_usb/" + image, "image");
    }
    upg.clearMessages();
    gui_->clearMessages();

    guiWrapperWidgetUpgradeDspUdisk(nullptr);
    ASSERT_TRUE(upg.waitMessages(1)) << "the flash asked of upg_control";
    EXPECT_EQ(0u, guiWrapperBtUsbConnGet()) << "the module let the USB port go";
    EXPECT_EQ(1, gMute.load());
    EXPECT_EQ(static_cast<uint32_t>(GUI_SYS_STATE_UPGRADE), guiManagerAppStateGet());

    // upg_control's mark of the flash, then the flashing program's report that it failed.
    struct {
        long mtype;
        uint32_t body[16];
    } mark{1, {2, 0}}, failed{1, {0, 2}};
    const int q = msgget(sb::ftokKey("/usr/bin/upgrade", 1), 0);
    ASSERT_GE(q, 0);
    ASSERT_EQ(0, msgsnd(q, &mark, sizeof(mark.body), 0));
    ASSERT_EQ(0, msgsnd(q, &failed, sizeof(failed.body), 0));
    ASSERT_TRUE(apptest::eventually([&] { return postedEnd(); })) << "the end event";
    // As the GUI runs it on the end event.
    guiWidgetUdiskUpgradeDoneProcess(0);
    EXPECT_EQ(1u, guiWrapperBtUsbConnGet()) << "the module given the USB port back";
    EXPECT_EQ(0, gMute.load());
    EXPECT_EQ(static_cast<uint32_t>(GUI_SYS_STATE_SRC_AUX), guiManagerAppStateGet());
    EXPECT_EQ(std::vector<uint16_t>{E_GUI_USR_EVT_VOL_UP}, click(GUI_KEY_IR_VOLUMEUP));
}

}  // namespace
