/*
 * Holds the one instance of the state manager's context and module variables and answers what
 * state a source's record is in. The predicates build on one another: each starts from
 * smIsPresent, which turns away the empty id and ids out of range, and then narrows by the waiting
 * mark and the play status. Each field is atomic by itself but a predicate reads several in turn,
 * so a caller on another thread may see a mix of old and new values. smResetContext also hands
 * query and exit functions to the configuration, power and source code, which call back through
 * them.
 */
#include "main/state_mngr/sm_context_priv.h"

#include "main/acfg/acfg_accessor.h"

#include <array>

// These flags lie outside the context, so smResetContext does not clear them.
std::atomic<uint8_t> gIsFakeStandbySendStopMessage{0};
std::atomic<uint8_t> gIsSourceSwitchSendStopMessage{0};
std::atomic<uint8_t> gIsSourceSwitchSeekPlay{0};
std::atomic<uint8_t> gIsSourceSwitchSendPlayMessage{0};
std::atomic<uint8_t> gAvsState{0};
std::atomic<uint8_t> gAvsSwitch{0};
std::atomic<uint8_t> gC4aSwitch{0};

namespace {

struct SmState {
    SmContext tCtx;
    SmModuleVars tVars;
};

SmState gSm;

bool streamingHoldsOutput()
{
    const uint32_t source = uSmGetCurrentSource();
    return source == SM_SOURCE_URI || source == SM_SOURCE_BT;
}

}  // namespace

SmContext& smCtx()
{
    return gSm.tCtx;
}

SmModuleVars& smVars()
{
    return gSm.tVars;
}

void smResetContext()
{
    acfgSetStreamingQuery(streamingHoldsOutput);
    smPmSetExitSuspend(smForceExitSuspendStandbyMode);
    smSetCurrentQueries(uSmGetCurrentSource, uSmGetCurrentPlaybackStatus);
    SmContext& c = gSm.tCtx;
    c.hApp = 0;
    c.fgInited = 0;
    c.fgFakeStandby = 0;
    c.fgSuspendStandby = 0;
    c.prStandbyTimer = nullptr;
    c.tStandbyTimerParam = timer_param_t{};
    c.fgSpeech = 0;
    // Atomics cannot be copied, so a record cannot be assigned from a fresh one; a field added to
    // it needs its own line here.
    for (SmSourceRecord& r : c.atRecords) {
        r.paused_by_sm = 0;
        r.play_id = 0;
        r.status = 0;
        r.waiting = 0;
        r.exists = 0;
    }
    c.aui1PromptPayload.fill(0);
    c.aui1TtsPayload.fill(0);
    c.aui1UriPayload.fill(0);
}

bool smIsPresent(uint32_t source)
{
    // The range test matters because smRec maps an id out of range to row 0 instead of failing.
    return source != SM_SOURCE_NONE && source < SM_SOURCE_COUNT && smRec(source).exists != 0;
}

bool smIsWaiting(uint32_t source)
{
    return smIsPresent(source) && smRec(source).waiting != 0;
}

bool smIsPlaying(uint32_t source)
{
    return smIsPresent(source) && smRec(source).waiting == 0 && smRec(source).status == SM_PLAY_STATUS_PLAY;
}

bool smIsPaused(uint32_t source)
{
    return smIsPresent(source) && smRec(source).waiting == 0 && smRec(source).status == SM_PLAY_STATUS_PAUSE;
}

bool smIsPausedBySm(uint32_t source)
{
    return smIsPaused(source) && smRec(source).paused_by_sm != 0;
}

bool smIsActive(uint32_t source)
{
    return smIsPresent(source) && smRec(source).waiting == 0;
}

bool smIsTtsNeedMix()
{
    return smIsPresent(SM_SOURCE_TTS) && smCtx().aui1TtsPayload[SM_TTS_NEED_MIX_AT] != 0;
}

bool smAnyCountedPlaying()
{
    for (uint32_t source = SM_SOURCE_URI; source < SM_SOURCE_COUNT; ++source) {
        // A source without a status can never pass smIsPlaying on its status, so being present and
        // not waiting is enough for it.
        if (smHas(source, SM_SRC_COUNTS_PLAYING) &&
            (smHas(source, SM_SRC_NO_STATUS) ? smIsActive(source) : smIsPlaying(source))) {
            return true;
        }
    }
    return false;
}

uint32_t smGetDbgLevel(void)
{
    // No separate level is kept here: reading and setting both go to the configuration accessor's.
    return acfgAccessorGetDbgLevel();
}

void smSetDbgLevel(uint16_t level)
{
    acfgAccessorSetDbgLevel(level);
}
