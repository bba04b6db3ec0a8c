#include "main/gui/wrapper/wrapper_upgrade.h"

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

#include <atomic>
#include <chrono>
#include <cstdio>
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
bool stickFile(const MntPath& mnt, const char* file, char (&path)[GUI_WRAPPER_UPGRADE_PATH_SIZE])
{
    const int n = snprintf(path, sizeof(path), "%s/%s", mnt, file);
    if (n < 0 || static_cast<size_t>(n) >= sizeof(path)) {
        DBG_MOD_ERR(gWrapperDbg, "Param Error! path too long: %s/%s", mnt, file);
        return false;
    }
    return true;
}

void wirelessUdisk(uint32_t side, const char* file)
{
    DBG_MOD_ERR(gWrapperDbg, "Upgrade Start!");
    guiWrapperUsbRoleSet(kUsbRoleHost);
    guiManagerAppStateSet(GUI_SYS_STATE_UPGRADE);
    guiWrapperBtUsbConnSet(0);
    std::this_thread::sleep_for(kUsbSwitchWait);
    MntPath mnt = {};
    char path[GUI_WRAPPER_UPGRADE_PATH_SIZE] = {};
    if (!mountPath(mnt) || !stickFile(mnt, file, path)) {
        return;
    }
    DBG_MOD_ERR(gWrapperDbg, "Upgrade Start:sMntPath=%s,isp_path=%s", mnt, path);
    guiWrapperWavrelUpgradeRegisterCbk(guiWrapperMsgCbk);
    guiWrapperWavrelUpgradeStart(kOriginUdisk, side, path);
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
    guiWrapperBtUsbConnSet(0);
    std::this_thread::sleep_for(kUsbSwitchWait);
    DBG_MOD_ERR(gWrapperDbg, "bt uart hdmi upgrade");
    guiWrapperBtHdmiUpgrade();
    MntPath mnt = {};
    char path[GUI_WRAPPER_UPGRADE_PATH_SIZE] = {};
    if (!mountPath(mnt) || !stickFile(mnt, GUI_WRAPPER_HDMI_FW_FILE, path)) {
        return;
    }
    DBG_MOD_ERR(gWrapperDbg, "Upgrade Start:sMntPath=%s,isp_path=%s", mnt, path);
    guiWrapperHdmiUpgradeStart(GUI_WRAPPER_HDMI_UPG_ORIGIN_UDISK, path);
}

void guiWrapperWidgetUpgradeDspUdisk(const void*)
{
    guiWrapperBtUsbConnSet(0);
    MntPath mnt = {};
    if (!mountPath(mnt)) {
        return;
    }
    DBG_MOD_ERR(gWrapperDbg, "Upgrade Start:sMntPath=%s", mnt);
    guiWrapperDspUpgradeStart(mnt);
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

void guiWrapperWidgetDownloadSet(const GuiWrapperDownloadRecord* record)
{
    if (record == nullptr) {
        DBG_MOD_ERR(gWrapperDbg, "Param Error!");
        return;
    }
    const auto enable = static_cast<uint8_t>(record->enable);
    DBG_MOD_ERR(gWrapperDbg, "enable = %d!", enable);
    if (enable != 0) {
        uAcfgCusFlashFlush();
        guiWrapperOtaDownloadStart();
    } else {
        guiWrapperOtaDownloadStop(record->reason);
    }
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
