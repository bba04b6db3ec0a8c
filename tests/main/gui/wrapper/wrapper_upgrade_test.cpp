// The upgrade starters and the download slot of the wrapper table, with the module's commands, the
// USB role, the upgraders, the OTA link and the store's flush recorded on their way.
#include "main/gui/msg/gui_msg.h"
#include "main/gui/wrapper/wrapper_upgrade.h"

#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Guards gCalls only. gMount and gOtaStart are plain globals, which a test sets before it calls
// the code that reads them.
std::mutex gLock;
std::vector<std::string> gCalls;
std::string gMount;
int32_t gOtaStart = 0;  // the OTA link's answer to a download start

void note(const std::string& s)
{
    std::lock_guard<std::mutex> lock(gLock);
    gCalls.push_back(s);
}

std::vector<std::string> calls()
{
    std::lock_guard<std::mutex> lock(gLock);
    std::vector<std::string> out;
    // The swap hands the list over and leaves an empty one, so each check sees just the calls made
    // since the last.
    out.swap(gCalls);
    return out;
}

// Answers the starters' question for the stick's mount path. An empty gMount plays the part of no
// stick: a nonzero result, with the buffer left untouched.
int32_t mounted(char* out, uint32_t size)
{
    if (gMount.empty()) {
        return -7;
    }
    snprintf(out, size, "%s", gMount.c_str());
    return 0;
}

}  // namespace

extern "C" {
// The linker's wrap option sends calls of a symbol to the same name with __wrap_ in front. The
// rest is the mangled C++ name, 22 being the length of guiWrapperBtUsbConnSet and j its unsigned
// int parameter, so a changed signature needs a changed name here. extern "C" keeps the compiler
// from mangling it again.
void __wrap__Z22guiWrapperBtUsbConnSetj(uint32_t state)
{
    note("bt usb conn " + std::to_string(state));
}
void __wrap__Z23guiWrapperBtHdmiUpgradev()
{
    note("bt hdmi upgrade");
}
void __wrap__Z22guiWrapperBtUsbUpgradev()
{
    note("bt usb upgrade");
}
int32_t __wrap__Z21guiWrapperBtSndPackethhhPKh(uint8_t group, uint8_t cmd, uint8_t len, const uint8_t*)
{
    char t[32];
    // Group, command and length are recorded but not the payload, so an empty packet reads "bt
    // 0x81 0x2a 0".
    snprintf(t, sizeof(t), "bt 0x%02x 0x%02x %u", group, cmd, len);
    note(t);
    return 0;
}
void __wrap__Z20guiWrapperUsbRoleSetj(uint32_t role)
{
    note("usb role " + std::to_string(role));
}
int32_t __wrap__Z26guiWrapperHdmiUpgradeStartjPKc(uint32_t origin, const char* path)
{
    note("hdmi " + std::to_string(origin) + " " + path);
    return 0;
}
int32_t __wrap__Z28guiWrapperWavrelUpgradeStartjjPKc(uint32_t origin, uint32_t side, const char* path)
{
    // The origin comes first, then the side: the transmitter starter passes side 0 and the
    // receiver starter side 1.
    note("wavrel " + std::to_string(origin) + " " + std::to_string(side) + " " + path);
    return 0;
}
int32_t __wrap__Z25guiWrapperDspUpgradeStartPKc(const char* root)
{
    note(std::string("dsp ") + root);
    return 0;
}
int32_t __wrap__Z26guiWrapperOtaDownloadStartv()
{
    note("ota start");
    // The one recorder whose result a test can change, to play a refused start.
    return gOtaStart;
}
void __wrap__Z25guiWrapperOtaDownloadStopj(uint32_t reason)
{
    note("ota stop " + std::to_string(reason));
}
int32_t __wrap__Z18uAcfgCusFlashFlushv()
{
    // Noted in the same list as the OTA calls, which is what lets a test check that the flush
    // comes before the start.
    note("flush");
    return 0;
}
}

namespace {

class WrapperUpgradeTest : public sbtest::SandboxTest {
protected:
    WrapperUpgradeTest()
    {
        guiWrapperUpgradeMntPathCbkSet(mounted);
        // Set anew for every test, since tests change this global and the destructor does not
        // restore it.
        gMount = "/data/mnt/sda1";
        for (const char* file : {GUI_WRAPPER_WAVREL_TX_FW_FILE, GUI_WRAPPER_WAVREL_RX_FW_FILE, GUI_WRAPPER_HDMI_FW_FILE}) {
            // The content does not matter, as the upgraders that would read it are replaced by
            // recorders; the files only have to exist.
            sandbox.write(gMount + "/" + file, "fw");
        }
        guiManagerAppStateSet(GUI_SYS_STATE_SRC_AUX);
        // Drops anything recorded during setup or left by an earlier test.
        calls();
    }
    ~WrapperUpgradeTest() override { guiWrapperUpgradeMntPathCbkSet(nullptr); }
};

TEST_F(WrapperUpgradeTest, EachStarterHandsTheStickFileToItsUpgrader)
{
    const struct {
        void (*slot)(const void*);
        std::vector<std::string> calls;
        // The GUI state expected after the call. The wireless and Bluetooth USB starters move to
        // the upgrade state themselves; the others leave the source state as it was.
        uint32_t state;
    } cases[] = {
        {guiWrapperWidgetUpgradeHdmiUdisk,
         {"bt usb conn 0", "bt hdmi upgrade", "hdmi 0 /data/mnt/sda1/iTE_FW_file.bin"},
         GUI_SYS_STATE_SRC_AUX},
        {guiWrapperWidgetUpgradeWirelessTxUdisk,
         {"usb role 1", "bt usb conn 0", "wavrel 0 0 /data/mnt/sda1/wavrel_TX_FW_file.bin"},
         GUI_SYS_STATE_UPGRADE},
        {guiWrapperWidgetUpgradeWirelessRxUdisk,
         {"usb role 1", "bt usb conn 0", "wavrel 0 1 /data/mnt/sda1/wavrel_RX_FW_file.bin"},
         GUI_SYS_STATE_UPGRADE},
        // The upgrader looks for the images before it has the module let the USB port go.
        {guiWrapperWidgetUpgradeDspUdisk, {"dsp /data/mnt/sda1"}, GUI_SYS_STATE_SRC_AUX},
        {guiWrapperWidgetUpgradeBtUdisk, {"bt 0x81 0x2a 0"}, GUI_SYS_STATE_SRC_AUX},
        {guiWrapperWidgetUpgradeBtUsb, {"usb role 0", "bt usb conn 1", "bt usb upgrade"}, GUI_SYS_STATE_UPGRADE},
    };
    for (const auto& c : cases) {
        // Put back for each case, because a starter before it may have left the upgrade state
        // behind.
        guiManagerAppStateSet(GUI_SYS_STATE_SRC_AUX);
        c.slot(nullptr);
        // Comparing whole lists checks the order too, such as the USB role before the connection.
        // The last call labels a failure, so a case needs at least one expected call.
        EXPECT_EQ(calls(), c.calls) << c.calls.back();
        EXPECT_EQ(guiManagerAppStateGet(), c.state) << c.calls.back();
    }
}

// The starters look for the stick and the file before they change anything.
TEST_F(WrapperUpgradeTest, WithoutAStickAFileOrWithAPathTooLongNothingStartsOrChanges)
{
    gMount.clear();
    guiWrapperWidgetUpgradeHdmiUdisk(nullptr);
    guiWrapperWidgetUpgradeDspUdisk(nullptr);
    guiWrapperWidgetUpgradeWirelessTxUdisk(nullptr);
    EXPECT_EQ(calls(), std::vector<std::string>{});
    EXPECT_EQ(guiManagerAppStateGet(), static_cast<uint32_t>(GUI_SYS_STATE_SRC_AUX));

    // The lookup now succeeds, but the fixture wrote its files under sda1, so the starters must
    // notice the missing file themselves.
    gMount = "/data/mnt/sdb1";
    guiWrapperWidgetUpgradeHdmiUdisk(nullptr);
    guiWrapperWidgetUpgradeWirelessRxUdisk(nullptr);
    EXPECT_EQ(calls(), std::vector<std::string>{}) << "a stick without the files";
    EXPECT_EQ(guiManagerAppStateGet(), static_cast<uint32_t>(GUI_SYS_STATE_SRC_AUX));

    // 48 characters and the file name's 22 do not fit 63: a cut path would name another file.
    gMount = "/data/mnt/" + std::string(38, 'x');
    // The file does exist at the long path, so only the length, 48 + 22 = 70, can be the reason
    // for refusing it.
    sandbox.write(gMount + "/wavrel_RX_FW_file.bin", "fw");
    guiWrapperWidgetUpgradeWirelessRxUdisk(nullptr);
    EXPECT_EQ(calls(), std::vector<std::string>{});
    // The longest path that still fits: 10 + 31 characters for the mount and 22 for the slash and
    // file name make 63.
    gMount = "/data/mnt/" + std::string(31, 'x');
    sandbox.write(gMount + "/wavrel_RX_FW_file.bin", "fw");
    guiWrapperWidgetUpgradeWirelessRxUdisk(nullptr);
    // Only the last call is compared, because the role and connection calls come before it.
    EXPECT_EQ(calls().back(), "wavrel 0 1 " + gMount + "/wavrel_RX_FW_file.bin") << "63 characters fit";
}

TEST_F(WrapperUpgradeTest, DownloadOnFlushesTheStoreFirstAndOffPassesItsReason)
{
    // The first field switches the download on or off; the second is the reason, which reaches the
    // link only when switching off.
    const GuiWrapperDownloadRecord on{1, 0};
    EXPECT_EQ(0, guiWrapperWidgetDownloadSet(&on));
    const GuiWrapperDownloadRecord off{0, 5};
    EXPECT_EQ(0, guiWrapperWidgetDownloadSet(&off));
    // A null record is refused with -1 and adds no call to the list checked next.
    EXPECT_EQ(-1, guiWrapperWidgetDownloadSet(nullptr));
    // One flush for two accepted requests: stopping does not flush.
    EXPECT_EQ(calls(), (std::vector<std::string>{"flush", "ota start", "ota stop 5"}));
    // The link's refusal reaches the widget, which then does not enter the upgrade.
    gOtaStart = -1;
    EXPECT_EQ(-1, guiWrapperWidgetDownloadSet(&on));
    // Put back because the global outlives this test and the fixture does not reset it.
    gOtaStart = 0;
}

}  // namespace
