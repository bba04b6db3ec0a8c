// Source arbitration: a request against the sources in its way, the informs that sources send
// back, and the priority walk that picks the next source after every stop.
#include "common/shell_word/shell_word.h"
#include "main/gui/msg/ui_flag.h"
#include "main/mw/os_pthread/os_thread.h"
#include "main/state_mngr/sm_context_priv.h"
#include "platform/quorid/quorid.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

constexpr uint32_t kStopWalkDelayMs = 200;

// The sources of the request's row (the requester itself skipped).
bool rivalPresent(uint32_t request)
{
    for (uint32_t s : smRow(request).rivals.value) {
        if (s != request && smIsPresent(s)) {
            return true;
        }
    }
    return false;
}

// Takes the rivals out of the way. A playing one is ordered to stop and stays present until its
// stop inform arrives, and that inform starts the walk that can permit the requester. Dropping a
// waiting rival can start the walk right here. The requester must therefore be marked waiting
// before this call, or the walk would pass it over.
void clearRivals(uint32_t request)
{
    for (uint32_t s : smRow(request).rivals.value) {
        if (s != request) {
            smClear(s);
        }
    }
}

// The source's name with a capital first letter, as the request lines write it.
struct Title {
    explicit Title(uint32_t source)
    {
        // Cuts the name to 23 characters plus the terminator. The cast below is needed because
        // toupper is defined for unsigned char values, not for negative chars.
        snprintf(text, sizeof(text), "%s", smSourceName(source));
        text[0] = static_cast<char>(toupper(static_cast<unsigned char>(text[0])));
    }
    char text[24];
};

void logRequest(uint32_t source)
{
    DBG_MOD_INFO(gSmDbg, "%s request play!\n", Title(source).text);
}

// A refused request is forbidden; a source without a forbid (uri) is cleared instead.
void refuse(uint32_t source)
{
    if (smHas(source, SM_SRC_FORBID)) {
        smSendForbid(source);
    } else {
        smClear(source);
    }
}

// Steps shared by every request: standby ends, and a factory reset refuses.
bool requestRefusedByReset(uint32_t source)
{
    // Standby ends before the reset check, so even a request that is then refused has woken the
    // system.
    smExitFakeStandbyMode();
    smExitSuspendStandbyMode();
    if (smFactoryResetGoing()) {
        refuse(source);
        return true;
    }
    return false;
}

// Callers run this before they write the source's record, so a refused request gets no new play
// id.
bool requestRefusedBySpeech(uint32_t source)
{
    if (smCtx().fgSpeech == 0) {
        return false;
    }
    DBG_MOD_INFO(gSmDbg, "speech starting, forbid %s request!\n",
                 smHas(source, SM_SRC_SPEECH_TITLE) ? Title(source).text : smSourceName(source));
    refuse(source);
    return true;
}

// A wired request is refused by a factory reset but not by speech. It is then marked waiting and
// either permitted at once or left for the walk that follows the rivals' stops.
void wiredRequestPlay(uint32_t source)
{
    logRequest(source);
    if (requestRefusedByReset(source)) {
        return;
    }
    // A repeated request keeps the record as it is and just runs the play-status step, the same
    // one a play inform triggers.
    if (smIsPlaying(source)) {
        DBG_MOD_INFO(gSmDbg, "[source switch]%s is playing now, ignore request!\n", smSourceName(source));
        smProcessInformPlaySts(1);
        return;
    }
    SmSourceRecord& r = smRec(source);
    r.exists = source;
    // Wired sources stay at id 0. The digital inputs pack id 0 into their informs, so another
    // value here would make those informs look stale and the status would not follow them.
    r.play_id = 0;
    r.waiting = 1;
    // This mark wins if a row carries both; a row with neither leaves the two flags as they were.
    if (smHas(source, SM_SRC_REQUEST_NO_SEEK)) {
        gIsSourceSwitchSeekPlay = 0;
        gIsSourceSwitchSendPlayMessage = 0;
    } else if (smHas(source, SM_SRC_REQUEST_SEEKS)) {
        if (gIsPowerOnFromSuspend != 0 || gIsPowerOnFromFakeStandby != 0) {
            gIsPowerOnFromSuspend = 0;
            gIsPowerOnFromFakeStandby = 0;
        }
        gIsSourceSwitchSeekPlay = 1;
        gIsSourceSwitchSendPlayMessage = 1;
    }
    if (!rivalPresent(source)) {
        smSendPermit(source);
        return;
    }
    DBG_MOD_INFO(gSmDbg, "[source switch]there is a source exist now! First, stop.\n");
    clearRivals(source);
}

// airplay2, bt and dlna: the networked requests that a speech refuses.
void networkedRequestPlay(uint32_t source)
{
    logRequest(source);
    // The order matters: the reset check comes first and also ends standby, so standby ends even
    // when speech then refuses. The short circuit keeps a request from being refused twice.
    if (requestRefusedByReset(source) || requestRefusedBySpeech(source)) {
        return;
    }
    SmSourceRecord& r = smRec(source);
    r.exists = source;
    // For a counting source a new id makes informs from the previous play stop matching the
    // record. The cast wraps 65535 to 0, which fits the 16-bit id field of the message word.
    r.play_id = smHas(source, SM_SRC_PLAY_ID_COUNTS) ? static_cast<uint16_t>(r.play_id + 1) : 0;
    r.waiting = 1;  // bt: SM_BT_WAIT_PLAY
    if (smHas(source, SM_SRC_BT_REQUEST_FLAG)) {
        // Records that bt asked by itself, so walkPermit answers with a permit instead of a play
        // order.
        smVars().gFBtRequest = 1;
    }
    if (!rivalPresent(source)) {
        smSendPermit(source);
        return;
    }
    DBG_MOD_INFO(gSmDbg, "[source switch]there is a source exist now! First, stop.\n");
    clearRivals(source);
}

void uriRequestPlay(uint32_t source)
{
    logRequest(source);
    if (requestRefusedByReset(source) || requestRefusedBySpeech(source)) {
        return;
    }
    SmSourceRecord& r = smRec(source);
    r.exists = source;
    // A uri request starts over at the fixed first id instead of counting up; the rest follows the
    // networked path.
    r.play_id = SM_URI_FIRST_PLAY_ID;
    r.waiting = 1;
    if (!rivalPresent(source)) {
        smSendPermit(source);
        return;
    }
    DBG_MOD_INFO(gSmDbg, "[source switch]another source is exist now! First, stop.\n");
    clearRivals(source);
}

// A bt hfp request while the voice process holds the microphone waits for the assistant to free it.
void priBtHfpRequestPlay()
{
    // Writes no record and sends no permit: the arbitration itself is in
    // smProcessBtHfpRequestPlay, which this path does not call.
    smExitFakeStandbyMode();
    DBG_MOD_INFO(gSmDbg, "<%s>wait Assistantcenter free MIC!\n", __func__);
    smSendAssistantStatus(SM_ASSISTANT_CMD_HFP_STATUS, "/system/hfp_status_change", "hfp_request");
}

// The walk permits a waiting source: true when that ends the walk.
bool walkPermit(uint32_t source)
{
    if (smHas(source, SM_SRC_BT_REQUEST_FLAG)) {
        // bt can be waiting for two reasons: its own request, answered with a permit, or an order
        // queued by btOrder, which must be sent to it as a play command.
        if (smVars().gFBtRequest == 0) {
            DBG_MOD_INFO(gSmDbg, "gFBtRequest is FALSE, smSendPlayToBt!\n");
            smSendPlayToBt();
            return true;
        }
        DBG_MOD_INFO(gSmDbg, "gFBtRequest is TRUE, smSendPermitToBt!\n");
    }
    smSendPermit(source);
    // A mixed tts plays over whatever the walk picks next.
    return !(smHas(source, SM_SRC_MIXES) && smIsTtsNeedMix());
}

// One step of the walk, as the source's row allows: true when it ends the walk.
bool walkStep(uint32_t source)
{
    // A source already playing ends the walk, so nothing further down the order is started over
    // it.
    if (smHas(source, SM_SRC_WALK_PLAYING) && smIsPlaying(source)) {
        return true;
    }
    if (smHas(source, SM_SRC_WALK_WAITING) && smIsWaiting(source)) {
        // Passes on walkPermit's answer instead of a plain true, because a permitted tts that
        // mixes lets the walk continue.
        return walkPermit(source);
    }
    // Resumes what the state manager itself had paused. A source paused for another reason stays
    // paused here; smProcessResumeMsg is the path that takes it up.
    if (smHas(source, SM_SRC_WALK_RESUMES) && smIsPausedBySm(source)) {
        smSendResume(source);
        return true;
    }
    return false;
}

// Common path of the play, previous and next orders for bt. The order is recorded first, then sent
// at once, left queued during speech, or left queued while the networked players are stopped.
void btOrder(uint32_t order)
{
    if (smFactoryResetGoing()) {
        return;
    }
    SmSourceRecord& r = smRec(SM_SOURCE_BT);
    r.exists = SM_SOURCE_BT;
    r.play_id = static_cast<uint16_t>(r.play_id + 1);
    // Holds the order itself, not just a yes, so previous or next is still known when bt is served
    // later.
    r.waiting = order;
    // Unlike a play request from bt, which speech refuses, an order is kept in the record for a
    // later walk.
    if (smCtx().fgSpeech != 0) {
        DBG_MOD_INFO(gSmDbg, "speech starting, bt request enqueue!\n");
        return;
    }
    // The three players block bt only while playing, so a paused dlna leaves it free. A prompt
    // blocks as soon as it is present, and so does a tts unless it can be mixed.
    const bool free = !smIsPlaying(SM_SOURCE_AIRPLAY2) && !smIsPlaying(SM_SOURCE_DLNA) && !smIsPlaying(SM_SOURCE_URI) &&
                      !smIsPresent(SM_SOURCE_PROMPT) && (!smIsPresent(SM_SOURCE_TTS) || smIsTtsNeedMix());
    if (free) {
        smSendPlayToBt();
        return;
    }
    DBG_MOD_INFO(gSmDbg, "dlna/uri exit, stop; prompt or tts exist, wait end!\n");
    // The stop informs of these players start the walk that serves the waiting bt. Prompt and tts
    // are not cleared; they run to their end, and absent sources are skipped by smClear.
    smClear(SM_SOURCE_AIRPLAY2);
    smClear(SM_SOURCE_URI);
    smClear(SM_SOURCE_DLNA);
}

}  // namespace

void smProcessRequestMsg(const appmsg_t* msg)
{
    const int32_t sender = static_cast<int32_t>(msg->ui4_sender_id);
    switch (SM_MSG_BDY(msg->ui4_msg_type)) {
    case SM_BODY_STOP:
        smProcessRequestStopMsg(sender);
        break;
    case SM_BODY_PLAY:
        smProcessRequestPlayMsg(sender);
        break;
    case SM_BODY_PAUSE:
        smProcessRequestPauseMsg(sender);
        break;
    default:
        break;
    }
}

void smProcessRequestPlayMsg(int32_t sender)
{
    const uint32_t source = smGetSourceFromMsgFrom(static_cast<uint32_t>(sender));
    switch (smRow(source).request.value) {
    case SmRequestKind::Wired:
        wiredRequestPlay(source);
        break;
    case SmRequestKind::Networked:
        networkedRequestPlay(source);
        break;
    case SmRequestKind::Uri:
        uriRequestPlay(source);
        break;
    case SmRequestKind::BtHfp:
        // Any nonzero answer takes the waiting path, including the 255 that means the check could
        // not be made.
        if (smIsProcessExist("Aispeech") != 0) {
            priBtHfpRequestPlay();
        } else {
            smProcessBtHfpRequestPlay();
        }
        break;
    case SmRequestKind::None:
        DBG_MOD_ERR(gSmDbg, "[%d] is invalid play request id!\n", sender);
        break;
    }
}

// Arbitrates a hands-free request. A factory reset refuses it, but speech does not. The record is
// marked waiting before the rivals are cleared, as in the other request paths.
void smProcessBtHfpRequestPlay()
{
    logRequest(SM_SOURCE_BT_HFP);
    if (requestRefusedByReset(SM_SOURCE_BT_HFP)) {
        return;
    }
    SmSourceRecord& r = smRec(SM_SOURCE_BT_HFP);
    r.exists = SM_SOURCE_BT_HFP;
    r.play_id = static_cast<uint16_t>(r.play_id + 1);
    r.waiting = 1;
    if (!rivalPresent(SM_SOURCE_BT_HFP)) {
        // Playing bt music changes nothing but the log: no rival was found, so the permit goes out
        // while it plays.
        if (smIsPlaying(SM_SOURCE_BT)) {
            DBG_MOD_INFO(gSmDbg, "[source switch]bt is playing now!Don't need to process bt hfp.\n");
        }
        smSendPermit(SM_SOURCE_BT_HFP);
        return;
    }
    DBG_MOD_INFO(gSmDbg, "[source switch]uri/tts/prompt/dlna is exist now! First, stop.\n");
    clearRivals(SM_SOURCE_BT_HFP);
}

void smProcessRequestPauseMsg(int32_t sender)
{
    const uint32_t source = smGetSourceFromMsgFrom(static_cast<uint32_t>(sender));
    if (!smHas(source, SM_SRC_SERVES_PAUSE_STOP)) {
        DBG_MOD_ERR(gSmDbg, "[%d] is invalid pause request id!\n", sender);
        return;
    }
    smSendPause(source);
}

void smProcessRequestStopMsg(int32_t sender)
{
    const uint32_t source = smGetSourceFromMsgFrom(static_cast<uint32_t>(sender));
    if (!smHas(source, SM_SRC_SERVES_PAUSE_STOP)) {
        DBG_MOD_ERR(gSmDbg, "[%d] is invalid stop request id!\n", sender);
        return;
    }
    // A stop request ends in smClear, so a waiting source is just dropped, while a playing one is
    // ordered to stop and keeps its record until it informs back.
    smClear(source);
}

void smProcessInformMsg(const appmsg_t* msg)
{
    const int32_t sender = static_cast<int32_t>(msg->ui4_sender_id);
    const uint16_t id = static_cast<uint16_t>(SM_MSG_ID(msg->ui4_msg_type));
    SmModuleVars& v = smVars();
    switch (SM_MSG_BDY(msg->ui4_msg_type)) {
    case SM_BODY_STOP:
        smProcessInformStopMsg(sender, id, msg->aui1_data);
        break;
    case SM_BODY_PLAY:
        // The record is updated first, so the play-status step that follows runs on the new state.
        // That step runs even if the sender or id was rejected.
        smProcessInformPlayMsg(sender, id);
        smProcessInformPlaySts(1);
        break;
    case SM_BODY_PLAY_STS:
        smProcessInformPlaySts(1);
        break;
    case SM_BODY_PAUSE:
        smProcessInformPauseMsg(sender, id);
        break;
    case SM_BODY_BT_IDLE:
        break;
    case SM_BODY_BT_WAKE_UP:
        // A bt wake-up ends standby only in the A2DP low-power state, which the two informs below
        // switch on and off.
        if (v.fgA2dpLowPower != 0) {
            smExitSuspendStandbyMode();
        }
        break;
    case SM_BODY_BT_POWEROFF:
        smProcessBtPowerOff();
        break;
    case SM_BODY_A2DP_LOW_POWER_ON:
        v.fgA2dpLowPower = 1;
        break;
    case SM_BODY_A2DP_LOW_POWER_OFF:
        v.fgA2dpLowPower = 0;
        break;
    case SM_BODY_EXIT_SUSPEND:
        smExitSuspendStandbyMode();
        break;
    default:
        break;
    }
}

void smProcessInformPlayMsg(int32_t sender, uint16_t playId)
{
    const uint32_t source = smGetSourceFromMsgFrom(static_cast<uint32_t>(sender));
    if (source == SM_SOURCE_NONE) {
        DBG_MOD_ERR(gSmDbg, "%d is not valid sender id!\n", sender);
        return;
    }
    // Rows with this mark have no status to keep, so they skip the presence and id checks and go
    // straight to the stored source.
    if (!smHas(source, SM_SRC_NO_STATUS)) {
        if (!smIsPresent(source)) {
            if (!smHas(source, SM_SRC_QUIET_ABSENT)) {
                DBG_MOD_INFO(gSmDbg, "[source switch]%s does not exist!\n", smSourceName(source));
            }
            return;
        }
        SmSourceRecord& r = smRec(source);
        // An inform from an earlier play must not mark the present one: with the record at id 5,
        // an inform with id 4 leaves the status alone.
        if (playId == r.play_id) {
            r.status = SM_PLAY_STATUS_PLAY;
            DBG_MOD_INFO(gSmDbg, "[source switch]%s is playing now!\n", smSourceName(source));
        }
    }
    // Read after the status update, so the answer can already reflect this inform. The store is
    // called only when the two differ.
    const uint32_t current = uSmGetCurrentSource();
    DBG_MOD_INFO(gSmDbg, "source switch=%d, current_source=%d!\n", static_cast<int>(source), static_cast<int>(current));
    if (source != current) {
        smStoreCurrentSource(source);
    }
}

void smProcessInformPauseMsg(int32_t sender, uint16_t playId)
{
    const uint32_t source = smGetSourceFromMsgFrom(static_cast<uint32_t>(sender));
    if (source == SM_SOURCE_NONE) {
        DBG_MOD_ERR(gSmDbg, "%d is not valid sender id!\n", sender);
        return;
    }
    if (!smHas(source, SM_SRC_PAUSE)) {
        DBG_MOD_ERR(gSmDbg, "%d is not valid sender pause id!\n", sender);
        return;
    }
    SmSourceRecord& r = smRec(source);
    // Both checks are needed: an absent source has nothing to pause, and an old id belongs to a
    // play that is over.
    if (smIsPresent(source) && playId == r.play_id) {
        r.status = SM_PLAY_STATUS_PAUSE;
        DBG_MOD_INFO(gSmDbg, "[source switch]%s is pause now!\n", smSourceName(source));
    }
}

void smProcessInformStopMsg(int32_t sender, uint16_t playId, const uint8_t* data)
{
    const uint32_t source = smGetSourceFromMsgFrom(static_cast<uint32_t>(sender));
    if (source == SM_SOURCE_NONE) {
        DBG_MOD_ERR(gSmDbg, "%d is not valid sender id!\n", sender);
        return;
    }
    DBG_MOD_INFO(gSmDbg, "stop msg comming, sender id:[%d] msg id:[%d]\n", sender, playId);
    uint8_t speech = 0;
    SmSourceRecord& r = smRec(source);
    // A stop from an earlier play leaves the record alone. If a source was requested again and is
    // now at id 7, a late stop for id 6 keeps it waiting, and the walk below, which runs in either
    // case, can still permit it.
    if (playId == r.play_id) {
        DBG_MOD_INFO(gSmDbg, "[source switch]%s is stop now!\n", smSourceName(source));
        r.exists = 0;
        r.waiting = 0;
        r.status = SM_PLAY_STATUS_STOP;
        r.paused_by_sm = 0;
        // The first data byte says whether speech follows, and the walk receives it as its gate.
        // For other sources it stays 0 and the gate is open.
        if (smHas(source, SM_SRC_STOP_CARRIES_SPEECH) && data != nullptr) {
            speech = data[0];
        } else if (smHas(source, SM_SRC_STOP_TELLS_ASSISTANT)) {
            smSendAssistantStatus(SM_ASSISTANT_CMD_HFP_STATUS, "/system/hfp_status_change", "hfp_hangup");
        } else if (smHas(source, SM_SRC_CPU_PERFORMANCE)) {
            quorid_exec("sh /usr/bin/cpu_performance_mode.sh stop", SM_QUORID_NO_WAIT);
        }
    }
    // Blocks the calling thread for 200 ms before the next source is picked.
    uThreadDelay(kStopWalkDelayMs);
    smProcessPriorityPlay(speech);
}

// Picks what plays next. A running call, active speech, or an active prompt or tts ends it before
// the walk; otherwise the sources are tried in priority order until a step ends the walk. The
// parameter comes from a stop inform and is separate from the context's fgSpeech.
void smProcessPriorityPlay(uint8_t speech)
{
    if (smIsPlaying(SM_SOURCE_BT_HFP)) {
        DBG_MOD_INFO(gSmDbg, "bt HFP running, return!\n");
        return;
    }
    if (smCtx().fgSpeech != 0) {
        DBG_MOD_INFO(gSmDbg, "speech starting, return!\n");
        return;
    }
    if (smIsActive(SM_SOURCE_PROMPT) || smIsActive(SM_SOURCE_TTS)) {
        DBG_MOD_INFO(gSmDbg, "prompt or tts playing!\n");
        return;
    }
    // By priority; the sources that speech holds back come after the speech gate.
    bool pastGate = false;
    for (uint32_t source : smPriorityOrder()) {
        // The gate is passed once, at the first source without the mark. With speech = 1 the walk
        // ends there, so sources that may play before speech have to stand at the head of the
        // priority order; one placed later would not be reached.
        if (!pastGate && !smHas(source, SM_SRC_BEFORE_SPEECH)) {
            pastGate = true;
            if (speech != 0) {
                DBG_MOD_INFO(gSmDbg, "speech enable, don't resume or permit bt/uri!\n");
                return;
            }
        }
        if (walkStep(source)) {
            DBG_MOD_INFO(gSmDbg, "priority %s play!\n", smSourceName(source));
            return;
        }
    }
    DBG_MOD_INFO(gSmDbg, "priority nothing play!\n");
}

// Returns 1 when the process is found, 0 when it is not or the pipe cannot be opened, and 255 when
// the name is null or not plain, or the command does not fit the buffer.
uint8_t smIsProcessExist(const char* name)
{
    // The name goes on a shell command line, so only a plain name passes.
    const auto word = name == nullptr ? std::nullopt : shellWordQuoted(name, ShellWord::Name);
    if (!word) {
        return 255;
    }
    char command[128];
    const int n = snprintf(command, sizeof(command), "ps | grep %s | wc -l", word->c_str());
    // snprintf returns the length the whole command needs, so 128 or more means it was cut and
    // must not run.
    if (n < 0 || static_cast<size_t>(n) >= sizeof(command)) {
        return 255;
    }
    FILE* pipe = popen(command, "r");
    if (pipe == nullptr) {
        return 0;
    }
    char count[3] = {};
    // Two characters are enough for the test below: "3\n" parses as 3, and a count of 123 is read
    // as 12, still above 2. An empty read parses as 0.
    const size_t got = fread(count, 1, 2, pipe);
    pclose(pipe);
    count[got] = '\0';
    // The shell running the pipeline and the grep both carry the name on their own command lines,
    // so up to two matches can appear without the process. A count of 2 gives 0 and a count of 3
    // gives 1.
    return atoi(count) > 2 ? 1 : 0;
}

bool smFactoryResetGoing()
{
    if (uiGetFactoryResetFlag() != 0) {
        DBG_MOD_INFO(gSmDbg, "factory reset going, return!\n");
        return true;
    }
    return false;
}

// Takes a source out of the way. An absent one is ignored, a waiting one is dropped on the spot
// without a message, and one past that stage is sent a stop. In the last case the record stays
// until the stop inform clears it.
void smClear(uint32_t source)
{
    if (!smIsPresent(source)) {
        return;
    }
    SmSourceRecord& r = smRec(source);
    // Set before the waiting check, so a source that is merely dropped leaves the mark too.
    if (smHas(source, SM_SRC_CLEAR_MARKS_STOP)) {
        gIsSourceSwitchSendStopMessage = 1;
    }
    if (smIsWaiting(source)) {
        DBG_MOD_INFO(gSmDbg, "stop %s permit!\n", smSourceName(source));
        r.exists = 0;
        r.waiting = 0;
        // A dropped source sends no stop inform, so no walk would follow by itself; rows with this
        // mark start it here. The record is cleared first, or the walk could permit the source
        // just dropped.
        if (smHas(source, SM_SRC_CLEAR_WALKS)) {
            smProcessPriorityPlay(0);
        }
        return;
    }
    DBG_MOD_INFO(gSmDbg, "stop %s!\n", smSourceName(source));
    smSendStopToSource(source);
}

void smProcessPauseMsg()
{
    DBG_MOD_INFO(gSmDbg, "sm process pause msg!\n");
    for (uint32_t source = SM_SOURCE_URI; source < SM_SOURCE_COUNT; ++source) {
        // One such source playing cancels the whole pause, and the check comes before prompt and
        // tts are cleared so that they are left alone as well.
        if (smHas(source, SM_SRC_HOLDS_PAUSE_ALL) && smIsPlaying(source)) {
            DBG_MOD_INFO(gSmDbg, "current source is spdif-in/arc-in/hdmi-in/line-in, ignore pause operation!\n");
            return;
        }
    }
    // Prompt and tts are ended, not paused, so a later resume does not bring them back.
    smClear(SM_SOURCE_PROMPT);
    smClear(SM_SOURCE_TTS);
    for (uint32_t source : smPauseAllOrder()) {
        smSendPause(source);
    }
}

void smProcessResumeMsg()
{
    smClear(SM_SOURCE_PROMPT);
    smClear(SM_SOURCE_TTS);
    // The first paused source in the walk's order past the speech gate.
    for (uint32_t source : smPriorityOrder()) {
        // Tests for paused in general, not for paused by the state manager as the walk does. The
        // first match ends the loop, so at most one source resumes, and fake standby is left only
        // if there is one.
        if (!smHas(source, SM_SRC_BEFORE_SPEECH) && smIsPaused(source)) {
            smExitFakeStandbyMode();
            smSendResume(source);
            return;
        }
    }
}

void smProcessPrevBtAudio()
{
    btOrder(SM_BT_WAIT_PREV);
}

void smProcessNextBtAudio()
{
    btOrder(SM_BT_WAIT_NEXT);
}

void smProcessPlayBtMusic()
{
    btOrder(SM_BT_WAIT_PLAY);
}

void smClearSource()
{
    for (uint32_t source = SM_SOURCE_URI; source < SM_SOURCE_COUNT; ++source) {
        // One present source is enough: the call below goes through the whole standby order
        // itself, and returning at once keeps it from running again for the next source found.
        if (smIsPresent(source)) {
            DBG_MOD_INFO(gSmDbg, "current some source is playing, wait stop!\n");
            smSendStopBeforeEnterStandby();
            return;
        }
    }
}

void smSendStopBeforeEnterStandby()
{
    for (uint32_t source : smStandbyOrder()) {
        // The source with this mark has its own stop routine for standby; the others go through
        // smClear, which skips those not present.
        if (smHas(source, SM_SRC_STANDBY_STOP_TEXT)) {
            smClearBtBeforeEnterStandby();
        } else {
            smClear(source);
        }
    }
}
