/*
 * Holds what the state manager shares with the modules below it: three atomic flags and three
 * function pointers that it installs. Lower modules call up through the pointers and so need no
 * direct call to the state manager. The online flag carries the standby handshake, set through
 * smPmStateSet on one side and polled in smPmStateDoneWait on the other.
 */
#include "main/state_mngr/msg/sm_msg.h"

#include "main/acfg/acfg_accessor.h"
#include "main/cli/dbg_level.h"
#include "main/mw/os_pthread/os_thread.h"

std::atomic<uint8_t> gIsPowerOnFromSuspend{0};
std::atomic<uint8_t> gIsPowerOnFromFakeStandby{0};
std::atomic<uint8_t> gPmOnlineState{0};

namespace {

constexpr uint32_t kPmDonePolls = 30;
constexpr uint32_t kPmDonePollMs = 100;

std::atomic<sm_pm_exit_suspend_fct> gExitSuspend{nullptr};
std::atomic<sm_current_source_fct> gCurrentSource{nullptr};
std::atomic<sm_current_play_status_fct> gCurrentPlayStatus{nullptr};

}  // namespace

void smPmStateSet(uint8_t state)
{
    gPmOnlineState = state;
    DBG_MOD_INFO(gSmDbg, "gPmOnlineState=%d\n", state);
}

void smPmStateDoneWait(void)
{
    // Gives up after 30 x 100 ms = 3 s. Both outcomes return alike, so a caller that must know
    // whether standby was carried out has to read gPmOnlineState itself.
    for (uint32_t left = kPmDonePolls; left > 0; --left) {
        if (gPmOnlineState == 0) {
            return;
        }
        DBG_MOD_INFO(gSmDbg, "timeout_msec=%d\n", static_cast<int>(left));
        uThreadDelay(kPmDonePollMs);
    }
}

void smPmStateWakeUp(uint8_t fromFakeStandby)
{
    if (fromFakeStandby != 0) {
        DBG_MOD_INFO(gSmDbg, "Exit Fake Standby Mode!\n");
        gIsPowerOnFromFakeStandby = 1;
    } else {
        DBG_MOD_INFO(gSmDbg, "Exit suspend mode!\n");
        // Set before the callback runs, so the exit work already sees where the wake-up came from.
        gIsPowerOnFromSuspend = 1;
        if (const sm_pm_exit_suspend_fct exitSuspend = gExitSuspend.load()) {
            exitSuspend();
        }
    }
    // Online comes last, after the exit callback has returned.
    smPmStateSet(1);
}

void smPmSetExitSuspend(sm_pm_exit_suspend_fct exitSuspend)
{
    gExitSuspend.store(exitSuspend);
}

void smSetCurrentQueries(sm_current_source_fct source, sm_current_play_status_fct playStatus)
{
    gCurrentSource.store(source);
    gCurrentPlayStatus.store(playStatus);
}

uint32_t smCurrentSourceGet(void)
{
    // Loaded once, so the test and the call use the same pointer even if another thread stores a
    // new one in between.
    const sm_current_source_fct source = gCurrentSource.load();
    return source != nullptr ? source() : SM_SOURCE_NONE;
}

int32_t smCurrentPlaybackStatusGet(void)
{
    const sm_current_play_status_fct playStatus = gCurrentPlayStatus.load();
    return playStatus != nullptr ? playStatus() : static_cast<int32_t>(SM_PLAY_STATUS_STOP);
}
