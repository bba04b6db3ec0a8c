#include "main/gui/wrapper/wrapper_upgrade.h"

#include "common/support/support.h"
#include "main/acfg/acfg_cus_flash.h"
#include "main/gui/link/wrapper_dsp_upgrade.h"
#include "main/gui/link/wrapper_hdmi_upgrade.h"
#include "main/gui/link/wrapper_ota.h"
#include "main/gui/link/wrapper_wavrel_upgrade.h"
#include "main/gui/msg/gui_msg.h"
#include "main/gui/wrapper/gui_wrapper_setting.h"
#include "main/gui/wrapper/wrapper_bt.h"
#include "main/gui/wrapper/wrapper_ezplay.h"
#include "main/gui/wrapper/wrapper_general.h"
#include "main/gui/wrapper/wrapper_log.h"
#include "main/gui/wrapper/wrapper_usb.h"
#include "platform/sbroot/sb_root.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>

namespace {

constexpr std::chrono::milliseconds kUsbSwitchWait{100};
constexpr std::chrono::seconds kMacLookWait{1};
constexpr uint32_t kMacLooks = 3;
constexpr uint32_t kMacWaitStates = GUI_SYS_STATE_OFF | GUI_SYS_STATE_IDLE | GUI_SYS_STATE_ON;
constexpr uint8_t kBtGroupCtrl = 0x81;
constexpr uint8_t kBtCmdUdiskUpgrade = 0x2A;
constexpr uint32_t kUsbRoleHost = 1;
constexpr uint32_t kUsbRoleDevice = 0;
constexpr uint32_t kOriginUdisk = 0;

constexpr int32_t kNoMountRecord = -1;

std::atomic<GuiWrapperMntPathGet> gMntPathGet{nullptr};

using MntPath = char[GUI_WRAPPER_MNT_PATH_SIZE];
using StickPath = char[GUI_WRAPPER_UPGRADE_PATH_SIZE];

// The stick's mount path; false (logged) when no stick is mounted.
bool mountPath(MntPath& mnt)
{
    const GuiWrapperMntPathGet get = gMntPathGet.load();
    const int32_t ret = get != nullptr ? get(mnt, sizeof(mnt)) : kNoMountRecord;
    if (ret != 0) {
        DBG_MOD_ERR(gWrapperDbg, "get mnt info failed(ret:%d)!", static_cast<int>(ret));
        return false;
    }
    mnt[sizeof(mnt) - 1] = '\0';
    return true;
}

// "<mount path>/<file>"; false when it does not fit.
bool stickFile(const MntPath& mnt, const char* file, StickPath& path)
{
    const int n = snprintf(path, sizeof(path), "%s/%s", mnt, file);
    if (n < 0 || static_cast<size_t>(n) >= sizeof(path)) {
        DBG_MOD_ERR(gWrapperDbg, "Param Error! path too long: %s/%s", mnt, file);
        return false;
    }
    return true;
}

// A starter looks for its file before it changes anything: a stick, a path that fits and the file
// on it. False (logged) when one is missing.
bool stickFileThere(MntPath& mnt, const char* file, StickPath& path)
{
    if (!mountPath(mnt) || !stickFile(mnt, file, path)) {
        return false;
    }
    struct stat st {};
    if (stat(sb::path(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        DBG_MOD_ERR(gWrapperDbg, "No file %s", path);
        return false;
    }
    return true;
}

// The module's USB connection as a starter found it; only a changed one is sent again.
void btUsbConnGiveBack(uint32_t conn)
{
    if (guiWrapperBtUsbConnGet() != conn) {
        guiWrapperBtUsbConnSet(conn);
    }
}

// The module's USB connection the HDMI-chip and system stick starters found, given back when their
// upgrader reports a failure from its own thread.
std::atomic<uint32_t> gHdmiBtUsbConn{0};
std::atomic<uint32_t> gDspBtUsbConn{0};

void hdmiFailed()
{
    btUsbConnGiveBack(gHdmiBtUsbConn.load());
}

void dspTake()
{
    gDspBtUsbConn = guiWrapperBtUsbConnGet();
    guiWrapperBtUsbConnSet(0);
}

void dspFailed()
{
    btUsbConnGiveBack(gDspBtUsbConn.load());
}

// What the 5.8 GHz stick starters change before the upgrader takes over, read first so that a
// refusal or a failed upgrade gives back exactly that.
struct Taken {
    uint32_t state;
    uint32_t usbRole;
    uint32_t btUsbConn;
};

Taken taken()
{
    return {guiManagerAppStateGet(), guiWrapperUsbRoleGet(), guiWrapperBtUsbConnGet()};
}

// The port's role and the module's USB connection, in the reverse order of their change.
void linksGiveBack(const Taken& t)
{
    btUsbConnGiveBack(t.btUsbConn);
    if (guiWrapperUsbRoleGet() != t.usbRole) {
        guiWrapperUsbRoleSet(t.usbRole);
    }
}

// Left in the upgrade state the soundbar would ignore every key, power too, until unplugged.
void giveBack(const Taken& t)
{
    DBG_MOD_ERR(gWrapperDbg, "Upgrade refused, sys_state back to 0x%x", t.state);
    guiManagerAppStateSet(t.state);
    linksGiveBack(t);
}

// What a 5.8 GHz stick upgrade took, from its start until its worker's end callback (the upgrader
// runs one worker at a time).
std::mutex gWirelessLock;
std::optional<Taken> gWirelessTaken;

std::optional<Taken> wirelessTake()
{
    std::lock_guard<std::mutex> lock(gWirelessLock);
    std::optional<Taken> t;
    t.swap(gWirelessTaken);
    return t;
}

// The worker's end, on its thread: an upgrade that did not end done gives back the port's role and
// the module's USB connection; the end event then leaves the upgrade state in the GUI.
void wirelessEnd(uint16_t id, const uint8_t* data, uint16_t len)
{
    const std::optional<Taken> t = wirelessTake();
    const bool done = data != nullptr && len >= GUI_WRAPPER_WAVREL_UPG_END_SIZE &&
                      sb::loadLe32(data + 4) == GUI_WRAPPER_WAVREL_UPG_RESULT_DONE;
    if (t && !done) {
        linksGiveBack(*t);
    }
    guiWrapperMsgCbk(id, data, len);
}

void wirelessUdisk(uint32_t side, const char* file)
{
    MntPath mnt = {};
    StickPath path = {};
    if (!stickFileThere(mnt, file, path)) {
        return;
    }
    if (guiWrapperWavrelUpgradeStsGet() != 0) {
        DBG_MOD_ERR(gWrapperDbg, "upgrade already running");
        return;
    }
    DBG_MOD_ERR(gWrapperDbg, "Upgrade Start!");
    const Taken before = taken();
    guiWrapperUsbRoleSet(kUsbRoleHost);
    guiManagerAppStateSet(GUI_SYS_STATE_UPGRADE);
    guiWrapperBtUsbConnSet(0);
    std::this_thread::sleep_for(kUsbSwitchWait);
    // Again: the stick may have gone while the port switched.
    if (!mountPath(mnt) || !stickFile(mnt, file, path)) {
        giveBack(before);
        return;
    }
    DBG_MOD_ERR(gWrapperDbg, "Upgrade Start:sMntPath=%s,isp_path=%s", mnt, path);
    {
        std::lock_guard<std::mutex> lock(gWirelessLock);
        gWirelessTaken = before;
    }
    guiWrapperWavrelUpgradeRegisterCbk(wirelessEnd);
    if (guiWrapperWavrelUpgradeStart(kOriginUdisk, side, path) != 0) {
        wirelessTake();
        giveBack(before);
    }
}

}  // namespace

void guiWrapperUpgradeMntPathCbkSet(GuiWrapperMntPathGet fn)
{
    gMntPathGet = fn;
}

void guiWrapperWidgetUpgradeBtUsb(const void*)
{
    DBG_MOD_ERR(gWrapperDbg, "Upgrade Start!");
    guiWrapperUsbRoleSet(kUsbRoleDevice);
    guiManagerAppStateSet(GUI_SYS_STATE_UPGRADE);
    guiWrapperBtUsbConnSet(1);
    guiWrapperBtUsbUpgrade();
}

void guiWrapperWidgetUpgradeWirelessTxUdisk(const void*)
{
    wirelessUdisk(0, GUI_WRAPPER_WAVREL_TX_FW_FILE);
}

void guiWrapperWidgetUpgradeWirelessRxUdisk(const void*)
{
    wirelessUdisk(1, GUI_WRAPPER_WAVREL_RX_FW_FILE);
}

void guiWrapperWidgetUpgradeHdmiUdisk(const void*)
{
    MntPath mnt = {};
    StickPath path = {};
    if (!stickFileThere(mnt, GUI_WRAPPER_HDMI_FW_FILE, path)) {
        return;
    }
    if (guiWrapperHdmiUpgradeStsGet() != 0) {
        DBG_MOD_ERR(gWrapperDbg, "upgrade already running");
        return;
    }
    const uint32_t conn = guiWrapperBtUsbConnGet();
    gHdmiBtUsbConn = conn;
    guiWrapperHdmiUpgradeFailCbkSet(hdmiFailed);
    guiWrapperBtUsbConnSet(0);
    std::this_thread::sleep_for(kUsbSwitchWait);
    DBG_MOD_ERR(gWrapperDbg, "bt uart hdmi upgrade");
    guiWrapperBtHdmiUpgrade();
    // The upgrader gives back what it changed when it refuses; the module's USB connection is this
    // starter's to give back.
    if (!mountPath(mnt) || !stickFile(mnt, GUI_WRAPPER_HDMI_FW_FILE, path)) {
        btUsbConnGiveBack(conn);
        return;
    }
    DBG_MOD_ERR(gWrapperDbg, "Upgrade Start:sMntPath=%s,isp_path=%s", mnt, path);
    if (guiWrapperHdmiUpgradeStart(GUI_WRAPPER_HDMI_UPG_ORIGIN_UDISK, path) != 0) {
        btUsbConnGiveBack(conn);
    }
}

void guiWrapperWidgetUpgradeDspUdisk(const void*)
{
    MntPath mnt = {};
    if (!mountPath(mnt)) {
        return;
    }
    DBG_MOD_ERR(gWrapperDbg, "Upgrade Start:sMntPath=%s", mnt);
    // The upgrader looks for the stick's images first and only then has the module let the USB port
    // go (dspTake); what it refuses or what fails after that is given back through dspFailed.
    guiWrapperDspUpgradeTakeCbkSet(dspTake);
    guiWrapperDspUpgradeFailCbkSet(dspFailed);
    (void)guiWrapperDspUpgradeStart(mnt);
}

void guiWrapperWidgetUpgradeBtUdisk(const void*)
{
    DBG_MOD_ERR(gWrapperDbg, "Bt Upgrade Start");
    guiWrapperBtSndPacket(kBtGroupCtrl, kBtCmdUdiskUpgrade, 0, nullptr);
}

void guiWrapperWidgetEzPlaySymphonyFuncSet(const uint8_t* on)
{
    if (on == nullptr) {
        DBG_MOD_ERR(gWrapperDbg, "Param Error!");
        return;
    }
    guiWrapperTvSymphonySet(*on);
    guiWrapperEzplayIndTVSymphony();
}

int32_t guiWrapperWidgetDownloadSet(const GuiWrapperDownloadRecord* record)
{
    if (record == nullptr) {
        DBG_MOD_ERR(gWrapperDbg, "Param Error!");
        return -1;
    }
    const auto enable = static_cast<uint8_t>(record->enable);
    DBG_MOD_ERR(gWrapperDbg, "enable = %d!", enable);
    if (enable != 0) {
        uAcfgCusFlashFlush();
        return guiWrapperOtaDownloadStart();
    }
    guiWrapperOtaDownloadStop(record->reason);
    return 0;
}

void guiWrapperWidgetBtMacGet(uint8_t* out)
{
    if (out == nullptr) {
        DBG_MOD_ERR(gWrapperDbg, "Param Error!");
        return;
    }
    for (uint32_t look = 1; look <= kMacLooks; ++look) {
        const uint32_t state = guiManagerAppStateGet();
        DBG_MOD_ERR(gWrapperDbg, "sys_state=0x%x, timeout_sec=%u", state, look - 1);
        if ((state & kMacWaitStates) == 0 || look == kMacLooks) {
            break;
        }
        std::this_thread::sleep_for(kMacLookWait);
    }
    guiWrapperRecordBtMacGet(out);
    DBG_MOD_ERR(gWrapperDbg, "MAC: %02x %02x %02x %02x %02x %02x", out[0], out[1], out[2], out[3], out[4], out[5]);
}
