// The power states: normal, fake standby (sources stopped, the kernel may autosleep) and suspend
// standby (sources stopped, Wi-Fi suspended, two cores offline, sleep to memory).
#include "main/mw/os_pthread/os_thread.h"
#include "main/state_mngr/sm_context_priv.h"
#include "platform/quorid/quorid.h"

namespace {

constexpr uint32_t kStopBeforeSuspendMs = 100;
constexpr uint32_t kWifiSuspendSettleMs = 300;

constexpr const char* kSystemStatusKey = "/system/system_status_change";

// Gives no result back, so each sequence below runs on to its next step whatever became of the
// command.
void exec(const char* command)
{
    quorid_exec(command, 0);
}

// Steps 2 to 6 of leaving suspend standby.
void leaveSuspend()
{
    SmContext& c = smCtx();
    smSendSwitchMsgToAvsStub(SM_BODY_VA_EXIT_SUSPEND);
    c.fgFakeStandby = 0;
    c.fgSuspendStandby = 0;
    smSendMsgToVaManager(SM_BODY_SYSTEM_WAKE);
    smSendMsgToCec(SM_BODY_CEC_EXIT_SUSPEND);
    DBG_MOD_INFO(gSmDbg, "sm send exit suspend message to assistant_stub!\n");
    smSendAssistantStatus(SM_ASSISTANT_CMD_SYSTEM_STATUS, kSystemStatusKey, "exit_suspend");
    DBG_MOD_INFO(gSmDbg, "After exit suspend, auto play audio source if exist!\n");
    uSmAutoPlaySource();
}

}  // namespace

void smEnterFakeStandbyMode()
{
    SmContext& c = smCtx();
    // The two standby flags exclude each other: entering either mode clears the other's flag.
    c.fgFakeStandby = 1;
    c.fgSuspendStandby = 0;
    smClearSource();
    // The wake lock is taken before autosleep is switched on, because the kernel may otherwise
    // sleep at once, before the status below is sent.
    exec("echo test > /sys/power/wake_lock");
    exec("echo mem > /sys/power/autosleep");
    DBG_MOD_INFO(gSmDbg, "enter fake standby mode!\n");
    smSendAssistantStatus(SM_ASSISTANT_CMD_SYSTEM_STATUS, kSystemStatusKey, "fake");
}

void smExitFakeStandbyMode()
{
    SmContext& c = smCtx();
    if (c.fgFakeStandby == 0) {
        DBG_MOD_INFO(gSmDbg, "current mode is not standby.\n");
        return;
    }
    // Reverse order of the entry: with autosleep off first, dropping the wake lock cannot put the
    // system to sleep.
    exec("echo off > /sys/power/autosleep");
    exec("echo test > /sys/power/wake_unlock");
    DBG_MOD_INFO(gSmDbg, "exit fake standby mode!\n");
    smUpdateBtAfterExitStandby();
    // Cleared only after the bt update, which therefore still runs with the flag set.
    c.fgFakeStandby = 0;
    smSendAssistantStatus(SM_ASSISTANT_CMD_SYSTEM_STATUS, kSystemStatusKey, "normal");
}

void smEnterSuspendStandbyMode()
{
    SmContext& c = smCtx();
    DBG_MOD_INFO(gSmDbg, "smEnterSuspendStandbyMode!\n");
    c.fgFakeStandby = 0;
    c.fgSuspendStandby = 1;
    bool anyPresent = false;
    // Ids below SM_SOURCE_URI are not looked at, and the first source found present ends the
    // smIsPresent() calls.
    for (uint32_t source = SM_SOURCE_URI; source < SM_SOURCE_COUNT; ++source) {
        anyPresent = anyPresent || smIsPresent(source);
    }
    if (anyPresent) {
        // In this mode a present bt source skips both the stop and the delay.
        if (smVars().fgA2dpLowPower != 0 && smIsPresent(SM_SOURCE_BT)) {
            DBG_MOD_INFO(gSmDbg, "A2dp low power mode, ignore bt playing before enter suspend!\n");
        } else {
            DBG_MOD_INFO(gSmDbg, "current some source is playing, wait stop!\n");
            smSendStopBeforeEnterStandby();
            // A fixed 100 ms for the stop to take effect; no reply is awaited.
            uThreadDelay(kStopBeforeSuspendMs);
        }
    }
    smSendMsgToCec(SM_BODY_CEC_ENTER_SUSPEND);
    smSendSwitchMsgToAvsStub(SM_BODY_VA_ENTER_SUSPEND);
    smProcessSuspendStandby();
}

// Blocks its caller for the whole sleep. It leaves fgSuspendStandby alone, so the mode outlasts
// the wake until one of the exit functions runs.
void smProcessSuspendStandby()
{
    DBG_MOD_INFO(gSmDbg, "enter suspend standby mode!\n");
    smExecWifiSuspend();
    // Order matters: each file gets its owner and mode before it is written, and both cores go
    // offline before the sleep.
    for (const char* command : {
             "chown system:system /sys/devices/system/cpu/cpu2/online",
             "chmod 660 /sys/devices/system/cpu/cpu2/online",
             "chown system:system /sys/devices/system/cpu/cpu3/online",
             "chmod 660 /sys/devices/system/cpu/cpu3/online",
             "echo 0 > /sys/devices/system/cpu/cpu2/online",
             "echo 0 > /sys/devices/system/cpu/cpu3/online",
             "chown system:system /sys/power/state",
             "chmod 660 /sys/power/state",
             // Returns when the system wakes.
             "echo mem > /sys/power/state",
         }) {
        exec(command);
    }
    smPmStateSet(0);
    exec("echo on > /sys/power/state");
    DBG_MOD_INFO(gSmDbg, "exit suspend standby mode!\n");
    smExecWifiResume();
    smSetUsbHostMode();
}

void smExitSuspendStandbyMode()
{
    if (smCtx().fgSuspendStandby == 0) {
        DBG_MOD_INFO(gSmDbg, "current mode is not suspend standby.\n");
        return;
    }
    leaveSuspend();
}

// Skips the flag check, so the exit messages go out even when suspend standby was not entered.
void smForceExitSuspendStandbyMode()
{
    leaveSuspend();
}

void smExecWifiSuspend()
{
    exec("iwpriv wlan0 driver \"SETSUSPENDMODE 1\"");
    // Holds the caller 300 ms so that the driver can settle before the sleep commands follow.
    uThreadDelay(kWifiSuspendSettleMs);
}

void smExecWifiResume()
{
    exec("iwpriv wlan0 driver \"SETSUSPENDMODE 0\"");
}

void smSetUsbHostMode()
{
    exec("chown system:system /sys/devices/platform/kv_usb/swmode");
    exec("echo 'idle' > /sys/devices/platform/kv_usb/swmode");
    exec("echo 'host' > /sys/devices/platform/kv_usb/swmode");
}

void smProcessBtPowerOff()
{
    DBG_MOD_INFO(gSmDbg, "SM process bt poweroff msg!\n");
    // A flag still set means suspend standby was not left, so the system is put back to sleep.
    if (smCtx().fgSuspendStandby != 0) {
        smProcessSuspendStandby();
    } else {
        DBG_MOD_INFO(gSmDbg, "SM do nothing!\n");
    }
}
