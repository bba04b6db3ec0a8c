// The state manager's exported calls: run on the caller's thread and read the context directly.
#include "main/acfg/acfg_accessor.h"
#include "main/state_mngr/sm_context_priv.h"

#include <cstring>
#include <mutex>

namespace {

constexpr uint8_t kNoStoredSource = 0xFF;

bool heldAndNotWaiting(uint32_t source)
{
    return smIsPresent(source) && !smIsWaiting(source);
}

}  // namespace

uint32_t uSmGetCurrentSource(void)
{
    for (uint32_t source : smCurrentOrder()) {
        // A uri counts from its request on, waiting or not.
        if (smHas(source, SM_SRC_CURRENT_WHILE_WAITING) ? smIsPresent(source) : heldAndNotWaiting(source)) {
            return source;
        }
    }
    return SM_SOURCE_NONE;
}

int32_t uSmGetCurrentPlaybackStatus(void)
{
    const uint32_t source = uSmGetCurrentSource();
    return smHas(source, SM_SRC_REPORTS_STATUS) ? static_cast<int32_t>(smRec(source).status.load()) : 0;
}

uint8_t uSmIsCurrentSourcePlaying(void)
{
    if (smCtx().fgSpeech == 1) {
        return 1;
    }
    return smAnyCountedPlaying() ? 1 : 0;
}

uint8_t uSmIsSpeechStart(void)
{
    return smCtx().fgSpeech;
}

uint8_t uSmIsEnterFakeStandby(void)
{
    return smCtx().fgFakeStandby;
}

uint8_t uSmIsEnterSuspendStandby(void)
{
    return smCtx().fgSuspendStandby;
}

void uSmSetSuspendStandby(uint8_t flag)
{
    smCtx().fgSuspendStandby = flag;
}

uint8_t uSmIsNetworkConnect(void)
{
    SmModuleVars& v = smVars();
    std::lock_guard<std::mutex> lock(v.tNetworkLock);
    // Compared over the stored text's own length: a leading part of "connect" counts too.
    return strncmp(v.acNetworkStatus, "connect", strlen(v.acNetworkStatus)) == 0 ? 1 : 0;
}

void uSmSendStopToAllSource(void)
{
    for (uint32_t source : smStandbyOrder()) {
        if (smHas(source, SM_SRC_STOP_ALL)) {
            smClear(source);
        }
    }
}

void uSmAutoPlaySource(void)
{
    uint8_t last = 0;
    const int32_t res = uAcfgGetSource(&last);
    if (res != 0) {
        DBG_MOD_ERR(gSmDbg, "Err: uAcfgGetSource fail, errno: %d\n", res);
        // Nothing was read: no source to name.
        last = kNoStoredSource;
    }
    const uint32_t sender = smSenderOfStoreCode(last);
    DBG_MOD_INFO(gSmDbg, "ui1LastSource =%d, msgSender=%d!\n", last, static_cast<int>(sender));
}
