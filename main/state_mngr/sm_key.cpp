// Keys from the user-input side and the device wrappers: source requests, the wired-source switch
// ring, volume and mute in the configuration store, play/pause of all sources, the standby keys
// and the voice-service switch.
#include "common/remote_keys/remote_keys.h"
#include "main/acfg/acfg_accessor.h"
#include "main/state_mngr/sm_context_priv.h"
#include "platform/sbroot/sb_root.h"

#include <unistd.h>

namespace {

// Keys the AVS service understands; the Bluetooth application takes the remote's own.
constexpr uint32_t kAvsKeyVolumeUp = 6;
constexpr uint32_t kAvsKeyVolumeDown = 7;

constexpr const char* kStartAvsMarker = "/data/start_avs";

void requestPlay(uint32_t source)
{
    // Runs the arbitration directly, within the handling of the key; nothing is queued, unlike the
    // console's request_play.
    smProcessRequestPlayMsg(static_cast<int32_t>(smGetMsgFromSource(source)));
}

// The current source when it takes the volume and mute keys itself (bt), else 0.
uint32_t keysTakenBy()
{
    const uint32_t current = uSmGetCurrentSource();
    return smHas(current, SM_SRC_TAKES_VOLUME_KEYS) ? current : SM_SOURCE_NONE;
}

void sendKeyTo(uint32_t source, uint32_t key)
{
    // The message starts zeroed and carries the key in its type field, the same place
    // smProcessKeyMsg reads it from.
    appmsg_t msg{};
    msg.ui4_sender_id = 0;
    msg.ui4_msg_type = key;
    smSendCommonKeyToAll(&msg, smSourceAppName(source));
}

void sendKeyToAvs(uint32_t key)
{
    const int32_t res = smSendKeyToAvs(key);
    if (res != 0) {
        DBG_MOD_ERR(gSmDbg, "smSendKeyToAvs fail, i4Ret = %d!\n", res);
    }
}

// A source's own keys: its manual source key and its play key request it.
void sourceKey(uint32_t body)
{
    // The manual source key is tried first and the play key only when that finds nothing. A body
    // that matches neither is dropped silently, which makes this a fit default for unknown keys.
    if (const uint32_t source = smSourceOfSrcKey(body); source != SM_SOURCE_NONE) {
        DBG_MOD_INFO(gSmDbg, "Manual Source %s mode!\n", smRow(source).keys.value.srcLabel);
        requestPlay(source);
    } else if (const uint32_t played = smSourceOfPlayKey(body); played != SM_SOURCE_NONE) {
        requestPlay(played);
    }
}

}  // namespace

// Toggles the mute state in the configuration store, unless the current source takes such keys
// itself; then the key is passed on and the store stays untouched.
void smProcessMuteMsg()
{
    if (const uint32_t taker = keysTakenBy(); taker != SM_SOURCE_NONE) {
        sendKeyTo(taker, REMOTE_KEY_MUTE);
        return;
    }
    uint8_t mute = 0;
    int32_t res = uAcfgGetMute(&mute);
    if (res != 0) {
        DBG_MOD_ERR(gSmDbg, "uAcfgGetMute fail! i4Ret = %d!\n", res);
        // A failed read counts as not muted, so the key then mutes.
        mute = 0;
    }
    if (mute != 0) {
        res = uAcfgSetMute(0);
        if (res != 0) {
            DBG_MOD_ERR(gSmDbg, "uAcfgSetMute fail! i4Ret = %d!\n", res);
        }
        uint8_t volume = 0;
        // After unmuting, the stored volume is read and written back unchanged. A failed unmute
        // does not stop this, but a failed read does, as there would be no valid volume to write.
        res = uAcfgGetVolume(&volume);
        if (res != 0) {
            DBG_MOD_ERR(gSmDbg, "uAcfgGetVolume fail! i4Ret = %d!\n", res);
            return;
        }
        res = uAcfgSetVolume(volume, 0);
        if (res != 0) {
            DBG_MOD_ERR(gSmDbg, "uAcfgSetVolume fail! i4Ret = %d!\n", res);
        }
        return;
    }
    res = uAcfgSetMute(1);
    if (res != 0) {
        DBG_MOD_ERR(gSmDbg, "uAcfgSetMute fail! i4Ret = %d!\n", res);
    }
}

void smProcessVolumeupMsg()
{
    if (const uint32_t taker = keysTakenBy(); taker != SM_SOURCE_NONE) {
        sendKeyTo(taker, REMOTE_KEY_VOLUME_UP);
    } else {
        const int32_t res = uAcfgIncreaseVolume();
        if (res != 0) {
            DBG_MOD_ERR(gSmDbg, "uAcfgIncreaseVolume fail! i4Ret = %d!\n", res);
        }
    }
    // AVS gets the key in both cases, whether the source took it or the store was changed; mute
    // has no such step.
    sendKeyToAvs(kAvsKeyVolumeUp);
}

void smProcessVolumedownMsg()
{
    if (const uint32_t taker = keysTakenBy(); taker != SM_SOURCE_NONE) {
        sendKeyTo(taker, REMOTE_KEY_VOLUME_DOWN);
    } else {
        const int32_t res = uAcfgReduceVolume();
        if (res != 0) {
            DBG_MOD_ERR(gSmDbg, "uAcfgReduceVolume fail! i4Ret = %d!\n", res);
        }
    }
    sendKeyToAvs(kAvsKeyVolumeDown);
}

uint32_t smWhichSwitchSourceIsPlaying()
{
    // The ring's sources tested by id.
    for (uint32_t source = SM_SOURCE_URI; source < SM_SOURCE_COUNT; ++source) {
        // A ring value of 0 marks a source outside the switch ring. If several ring sources play,
        // the one with the lowest id decides.
        if (smRow(source).ring.value != 0 && smIsPlaying(source)) {
            return smRow(source).ring.value;
        }
    }
    // With no ring source playing, the position chosen by the last switch key is used; it is 0
    // until the first one.
    const uint32_t recorded = smVars().ui4SwitchPos;
    DBG_MOD_INFO(gSmDbg, "there is no switch source playing! turn to recorded source %d!\n",
                 static_cast<int>(recorded));
    return recorded;
}

void smProcessSourceSwitchMsg()
{
    // Steps to the next ring position, counted from 1. With a ring of 4, position 4 gives 5 and
    // wraps to 1; a recorded 0 gives 1.
    uint32_t pos = smWhichSwitchSourceIsPlaying() + 1;
    if (pos == smRingSize() + 1) {
        pos = 1;
    }
    // Recorded before the request so that repeated presses move on even while no ring source plays
    // yet: from 0, two quick presses ask for positions 1 and then 2.
    smVars().ui4SwitchPos = pos;
    // Also catches an empty ring, where the wrap yields 1 although the size is 0.
    if (pos < 1 || pos > smRingSize()) {
        DBG_MOD_ERR(gSmDbg, "[source switch]there is something wrong!\n");
        return;
    }
    requestPlay(smRingSource(pos));
}

void smProcessSourceInClear(uint32_t keyBody)
{
    DBG_MOD_INFO(gSmDbg, "cur_src = %d\n", static_cast<int>(keyBody));
    // The value is matched as a manual source key, not as a source id; a key that belongs to no
    // source clears nothing.
    const uint32_t source = smSourceOfSrcKey(keyBody);
    if (source != SM_SOURCE_NONE) {
        smClear(source);
    }
}

void smProcessLongMicmuteMsg()
{
    // The value read here is only logged. The marker file alone picks the voice service.
    uint8_t curApp = 0;
    const int32_t res = uAcfgGetCurappValue(&curApp);
    DBG_MOD_INFO(gSmDbg, "long micmute, cur app:%d (ret %d)\n", curApp, res);
    // Without the marker the C4A stub alone is told to switch; with it, both the AVS stub and
    // Bluetooth are told.
    if (access(sb::path(kStartAvsMarker).c_str(), F_OK) != 0) {
        smSendSwitchMsgToC4aStub(SM_BODY_SWITCH_TO_C4A);
        return;
    }
    smSendSwitchMsgToAvsStub(SM_BODY_SWITCH_TO_AVS);
    smSendSwitchMsgToBt(SM_BODY_SWITCH_TO_AVS);
}

void smProcessLongVolumedownMsg()
{
    DBG_MOD_INFO(gSmDbg, "sm process long volumedown msg!\n");
    // Leaving standby comes before the checks below, so the key wakes the device even when a call
    // or speech then makes the rest of the command invalid. If both flags are set, only fake
    // standby is left here.
    if (smCtx().fgFakeStandby != 0) {
        smExitFakeStandbyMode();
    } else if (smCtx().fgSuspendStandby != 0) {
        smExitSuspendStandbyMode();
    }
    if (smIsPlaying(SM_SOURCE_BT_HFP)) {
        DBG_MOD_INFO(gSmDbg, "BT HFP running, long volumedown key down command is invalid!\n");
        return;
    }
    if (smCtx().fgSpeech != 0) {
        DBG_MOD_INFO(gSmDbg, "speech start, long volumedown key down command is invalid!\n");
        return;
    }
    // Acts as one play/pause key: a single counted source that plays is enough to choose pause,
    // and resume is chosen only when none does.
    if (smAnyCountedPlaying()) {
        smProcessPauseMsg();
    } else {
        smProcessResumeMsg();
    }
}

void smProcessKeyMsg(const appmsg_t* key, uint32_t)
{
    DBG_MOD_INFO(gSmDbg, "pt_msg->ui4_msg_type = %d\n", static_cast<int>(key->ui4_msg_type));
    // For key messages the type field holds the key body itself, not a message class.
    switch (key->ui4_msg_type) {
    case SM_BODY_UI_EXIT_SUSPEND:
        DBG_MOD_INFO(gSmDbg, "Exit suspend mode!\n");
        gIsPowerOnFromSuspend = 1;
        smExitSuspendStandbyMode();
        smPmStateSet(1);
        break;
    case SM_BODY_UI_ENTER_SUSPEND:
        DBG_MOD_INFO(gSmDbg, "Enter suspend mode!\n");
        smEnterSuspendStandbyMode();
        break;
    // Unlike suspend, fake standby is not entered by a direct call: this case and the exit case
    // below only set a flag and the power state.
    case SM_BODY_UI_ENTER_FAKE_STANDBY:
        DBG_MOD_INFO(gSmDbg, "Enter Fake Standby Mode!\n");
        gIsFakeStandbySendStopMessage = 1;
        smPmStateSet(0);
        break;
    case SM_BODY_UI_EXIT_FAKE_STANDBY:
        DBG_MOD_INFO(gSmDbg, "Exit Fake Standby Mode!\n");
        gIsPowerOnFromFakeStandby = 1;
        smPmStateSet(1);
        break;
    case SM_BODY_UI_MUTE:
        smProcessMuteMsg();
        break;
    case SM_BODY_UI_VOLUMEUP:
        smProcessVolumeupMsg();
        break;
    case SM_BODY_UI_VOLUMEDOWN:
        smProcessVolumedownMsg();
        break;
    case SM_BODY_UI_SOURCE_SWITCH:
        smProcessSourceSwitchMsg();
        break;
    case SM_BODY_UI_SRCIN_CLR:
        DBG_MOD_INFO(gSmDbg, "SM_BODY_UI_SRCIN_CLR!\n");
        // For this key the sender field carries the body of the source key to clear, not the id of
        // an application.
        smProcessSourceInClear(key->ui4_sender_id);
        break;
    case SM_BODY_UI_PREV:
        smProcessPrevBtAudio();
        break;
    case SM_BODY_UI_NEXT:
        smProcessNextBtAudio();
        break;
    case SM_BODY_UI_LONG_MICMUTE:
        smProcessLongMicmuteMsg();
        break;
    case SM_BODY_UI_LONG_VOLUMEDOWN:
        smProcessLongVolumedownMsg();
        break;
    default:
        sourceKey(key->ui4_msg_type);
        break;
    }
}
