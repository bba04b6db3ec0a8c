// The state manager's output: orders to the sources, the per-source sender families that keep the
// records in step with what was sent, and the notices to the other peers. A failed lookup or post
// is only logged: the record changes that go with a send stand.
#include "main/acfg/acfg_accessor.h"
#include "main/am/am.h"
#include "main/cec/msg/cec_app_msg.h"
#include "main/gui/msg/gui_msg.h"
#include "main/state_mngr/sm_context_priv.h"
#include "platform/quorid/quorid.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// A ready-made message word, passed whole to smSendMsg where the other orders build theirs with
// smMsgWord.
constexpr uint32_t kForbidWord = 0x02010000;
constexpr uint32_t kStandbyTextSize = 20;
// "EXIT_SUSPEND_STANDBY" has 20 characters and needs 21 bytes with its terminator, one more than
// kStandbyTextSize gives.
constexpr uint32_t kBtUpdateTextSize = 30;
// "POWER_OFF" and its terminator fill these 10 bytes exactly; a longer text would be cut.
constexpr uint32_t kBtPowerTextSize = 10;

constexpr const char* kVaManagerApp = "va_manager";
constexpr const char* kAvsStubApp = "avs_stub";
constexpr const char* kC4aStubApp = "c4a_stub";
constexpr const char* kAssistantStubApp = "assistant_stub";

// A failed lookup is logged and the handle, which starts as 0, is returned all the same, so post
// still makes its send call with it.
handle_t lookup(const char* appName)
{
    handle_t app = 0;
    if (u_am_get_app_handle_from_name(&app, appName) != 0) {
        DBG_MOD_ERR(gSmDbg, "u_am_get_app_handle_from_name failed! psName:%s\n", appName);
    }
    return app;
}

int32_t post(uint32_t msgId, uint32_t sender, uint32_t word, const char* appName, const void* payload, uint32_t size)
{
    const handle_t app = lookup(appName);
    const int32_t res = u_app_send_appmsg(app, msgId, sender, word, size != 0 ? payload : nullptr, size);
    if (res != 0) {
        DBG_MOD_ERR(gSmDbg, "u_app_send_msg failed! h_app:%p\n", reinterpret_cast<void*>(static_cast<uintptr_t>(app)));
    }
    return res;
}

// A text zero-padded to `size` bytes.
template <size_t N>
struct FixedText {
    // Zeroed before the constructor's snprintf runs, so the bytes behind the text are zero.
    // Senders pass sizeof(text.text), which is N, so the receiver gets the whole field and not
    // just the text.
    char text[N] = {};
    explicit FixedText(const char* s) { snprintf(text, N, "%s", s); }
};

}  // namespace

int32_t smSendMsg(uint32_t sender, uint32_t word, const char* appName)
{
    return post(E_APP_MSG_TYPE_STATE_MNGR, sender, word, appName, nullptr, 0);
}

int32_t smSendMsgWithPayload(uint32_t sender, uint32_t word, const char* appName, const void* payload, uint32_t size)
{
    return post(E_APP_MSG_TYPE_STATE_MNGR, sender, word, appName, payload, size);
}

void smSendPermitToSource(uint32_t source, uint16_t playId, const void* payload, uint32_t size)
{
    if (source == SM_SOURCE_NONE) {
        return;
    }
    post(E_APP_MSG_TYPE_STATE_MNGR, MSG_FROM_SM, smMsgWord(SM_PERMIT_GRP, SM_BODY_PLAY, playId),
         smSourceAppName(source), payload, size);
    // Each permitted source is stored, prompts and tts included. Sources without a code of their
    // own store SM_STORE_CODE_OTHER, which replaces the code of a wired input that was permitted
    // before.
    smStoreCurrentSource(source);
}

void smStoreCurrentSource(uint32_t source)
{
    const uint8_t code = smRow(source).store.value;
    uAcfgSetSource(code);
    DBG_MOD_INFO(gSmDbg, "smStoreCurrentSource, eSource=%d,aSource=%d!\n", static_cast<int>(source), code);
}

void smSendForbidToSource(uint32_t source)
{
    if (source != SM_SOURCE_NONE) {
        smSendMsg(MSG_FROM_SM, kForbidWord, smSourceAppName(source));
    }
}

// Like the stop, pause and resume senders below, this only posts an order and leaves the record as
// it is. smSendPermit, smSendPause, smSendSuspend, smSendResume and smSendPlayToBt change the
// record as well, so code that calls a plain sender must see to the record itself.
void smSendPlayToSource(uint32_t source, uint16_t playId)
{
    if (source != SM_SOURCE_NONE) {
        smSendMsg(MSG_FROM_SM, smMsgWord(SM_REQUEST_GRP, SM_BODY_PLAY, playId), smSourceAppName(source));
    }
}

void smSendStopToSource(uint32_t source)
{
    if (source != SM_SOURCE_NONE) {
        smSendMsg(MSG_FROM_SM, smMsgWord(SM_REQUEST_GRP, SM_BODY_STOP, 0), smSourceAppName(source));
    }
}

void smSendPauseToSource(uint32_t source)
{
    if (source != SM_SOURCE_NONE) {
        smSendMsg(MSG_FROM_SM, smMsgWord(SM_REQUEST_GRP, SM_BODY_PAUSE, 0), smSourceAppName(source));
    }
}

void smSendResumeToSource(uint32_t source)
{
    if (source != SM_SOURCE_NONE) {
        smSendMsg(MSG_FROM_SM, smMsgWord(SM_REQUEST_GRP, SM_BODY_RESUME, 0), smSourceAppName(source));
    }
}

void smSendPrevToBt(uint16_t playId)
{
    smSendMsg(MSG_FROM_SM, smMsgWord(SM_REQUEST_GRP, SM_BODY_PREV, playId), BT_APP_NAME);
}

void smSendNextToBt(uint16_t playId)
{
    smSendMsg(MSG_FROM_SM, smMsgWord(SM_REQUEST_GRP, SM_BODY_NEXT, playId), BT_APP_NAME);
}

// Turns a waiting request into a granted one. Only uri and bt carry SM_SRC_PERMIT_PLAYS, so only
// their records go to play here; for the other sources waiting is cleared and the status is left
// alone.
void smSendPermit(uint32_t source)
{
    if (source == SM_SOURCE_NONE || source >= SM_SOURCE_COUNT) {
        return;
    }
    SmSourceRecord& r = smRec(source);
    if (smHas(source, SM_SRC_CPU_PERFORMANCE)) {
        // Started without waiting for the script to end, so the permit is not held up. Of the
        // wired inputs, usb and line in do not have this trait.
        quorid_exec("sh /usr/bin/cpu_performance_mode.sh start", SM_QUORID_NO_WAIT);
    }
    const bool plays = smHas(source, SM_SRC_PERMIT_PLAYS);
    if (plays) {
        r.paused_by_sm = 0;
    }
    r.waiting = 0;
    const SmPayloadRef payload = smRow(source).payload.value;
    // The record is brought up to date before the source is told: a source that queries its
    // status on being woken must read what the message says.
    if (plays) {
        r.status = SM_PLAY_STATUS_PLAY;
    }
    if (smHas(source, SM_SRC_BT_REQUEST_FLAG)) {
        smVars().gFBtRequest = 0;
    }
    // payload.data is a function and is called only now, so what goes out is the request stored
    // last, together with the play id it was given.
    smSendPermitToSource(source, r.play_id, payload.data != nullptr ? payload.data() : nullptr, payload.size);
}

// Uri, tts and prompt lack SM_SRC_FORBID and are skipped. Apart from bt's request flag nothing is
// reset here: the source's waiting and status stay as they were.
void smSendForbid(uint32_t source)
{
    if (!smHas(source, SM_SRC_FORBID)) {
        return;
    }
    smSendForbidToSource(source);
    if (smHas(source, SM_SRC_BT_REQUEST_FLAG)) {
        smVars().gFBtRequest = 0;
    }
}

// Drops paused_by_sm even when the source is not playing. A source that smSendSuspend paused
// earlier thus loses that mark and counts as plainly paused, without a second order being sent.
void smSendPause(uint32_t source)
{
    if (!smHas(source, SM_SRC_PAUSE)) {
        return;
    }
    SmSourceRecord& r = smRec(source);
    r.paused_by_sm = 0;
    if (smIsPlaying(source)) {
        r.status = SM_PLAY_STATUS_PAUSE;
        smSendPauseToSource(source);
    }
}

// Differs from smSendPause in the mark: paused_by_sm = 1 records that the state manager paused the
// source. One that is not playing is left untouched, so a source that was already paused does not
// get the mark.
void smSendSuspend(uint32_t source)
{
    if (!smHas(source, SM_SRC_SUSPEND) || !smIsPlaying(source)) {
        return;
    }
    SmSourceRecord& r = smRec(source);
    r.paused_by_sm = 1;
    r.status = SM_PLAY_STATUS_PAUSE;
    smSendPauseToSource(source);
}

void smSendResume(uint32_t source)
{
    if (!smHas(source, SM_SRC_PAUSE) || !smIsPresent(source)) {
        return;
    }
    SmSourceRecord& r = smRec(source);
    r.paused_by_sm = 0;
    r.status = SM_PLAY_STATUS_PLAY;
    smSendResumeToSource(source);
}

void smSendPlayToBt()
{
    SmSourceRecord& r = smRec(SM_SOURCE_BT);
    const uint16_t id = r.play_id;
    // Kept before the reset below, because the switch needs the old value. With SM_BT_WAIT_PREV
    // stored, the record goes to no wait and play, and then smSendPrevToBt posts the order with
    // the play id.
    const auto waiting = r.waiting.load();
    r.waiting = SM_BT_WAIT_NONE;
    r.paused_by_sm = 0;
    r.status = SM_PLAY_STATUS_PLAY;
    switch (waiting) {
    case SM_BT_WAIT_PLAY:
        smSendPlayToSource(SM_SOURCE_BT, id);
        break;
    case SM_BT_WAIT_PREV:
        smSendPrevToBt(id);
        break;
    case SM_BT_WAIT_NEXT:
        smSendNextToBt(id);
        break;
    default:
        DBG_MOD_ERR(gSmDbg, "error e_wait_permit:[%d]\n", static_cast<int>(waiting));
        break;
    }
}

// A bt that only waits has nothing to stop, so its request is dropped in the record and no order
// is sent. One that holds the output gets a stop order with the reason as text, and its record is
// not changed here.
void smClearBtBeforeEnterStandby()
{
    if (!smIsPresent(SM_SOURCE_BT)) {
        return;
    }
    SmSourceRecord& r = smRec(SM_SOURCE_BT);
    if (smIsWaiting(SM_SOURCE_BT)) {
        DBG_MOD_INFO(gSmDbg, "stop bt permit!\n");
        r.exists = 0;
        r.waiting = SM_BT_WAIT_NONE;
        return;
    }
    const SmContext& c = smCtx();
    // The reason is read from the standby flags, so the flag must be set before this call. With
    // neither set the text is empty; with both, the fake one wins.
    const char* why = c.fgFakeStandby != 0 ? "FAKE_STANDBY" : (c.fgSuspendStandby != 0 ? "SUSPEND_STANDBY" : "");
    const FixedText<kStandbyTextSize> text(why);
    smSendMsgWithPayload(MSG_FROM_SM, smMsgWord(SM_REQUEST_GRP, SM_BODY_STOP, 0), BT_APP_NAME, text.text, sizeof(text.text));
}

void smSendMsgToCec(uint8_t body)
{
    smSendMsg(MSG_FROM_SM, smMsgWord(SM_INFORM_GRP, body, 0), CEC_APP_NAME);
}

void smSendMsgToVaManager(uint8_t body)
{
    smSendMsg(MSG_FROM_SM, smMsgWord(SM_INFORM_GRP, body, 0), kVaManagerApp);
}

void smSendSwitchMsgToAvsStub(uint8_t status)
{
    DBG_MOD_INFO(gSmDbg, "switch status:%d to %s\n", status, kAvsStubApp);
    smSendMsg(MSG_FROM_SM, smMsgWord(SM_REQUEST_GRP, status, 0), kAvsStubApp);
}

void smSendSwitchMsgToC4aStub(uint8_t status)
{
    DBG_MOD_INFO(gSmDbg, "switch status:%d to %s\n", status, kC4aStubApp);
    smSendMsg(MSG_FROM_SM, smMsgWord(SM_REQUEST_GRP, status, 0), kC4aStubApp);
}

void smSendSwitchMsgToBt(uint8_t status)
{
    DBG_MOD_INFO(gSmDbg, "switch status:%d to %s\n", status, BT_APP_NAME);
    smSendMsg(MSG_FROM_SM, smMsgWord(SM_REQUEST_GRP, status, 0), BT_APP_NAME);
}

// Unlike post, this gives up when the lookup fails, and it turns a failed lookup or send into -1.
// Payloads of up to APPMSG_DATA_SIZE bytes take the normal send; longer ones go out in a buffer
// built by hand.
int32_t smSendMsgToAssistantStub(uint32_t command, const void* payload, uint32_t size)
{
    handle_t app = 0;
    if (u_am_get_app_handle_from_name(&app, kAssistantStubApp) != 0) {
        DBG_MOD_ERR(gSmDbg, "u_am_get_app_handle_from_name failed, psName: ASSISTANT_STUB_THREAD_NAME!\n");
        return -1;
    }
    int32_t res = 0;
    if (size <= APPMSG_DATA_SIZE) {
        res = u_app_send_appmsg(app, E_APP_MSG_TYPE_ASSISTANT, MSG_FROM_SM, command, payload, size);
    } else {
        // u_app_send_appmsg would post a longer payload as zeros; lay it out the same way but
        // with its bytes, running on past the record's data field.
        std::vector<uint8_t> buf(sizeof(appmsg_t) + size, 0);
        // Sender and command are written by position, at bytes 0 and 4, so this must follow any
        // change to the start of appmsg_t. The payload starts at aui1_data, and the buffer's
        // sizeof(appmsg_t) + size bytes leave room for all of it.
        const uint32_t sender = MSG_FROM_SM;
        memcpy(buf.data(), &sender, sizeof(sender));
        memcpy(buf.data() + sizeof(sender), &command, sizeof(command));
        memcpy(buf.data() + offsetof(appmsg_t, aui1_data), payload, size);
        res = u_app_send_msg(app, E_APP_MSG_TYPE_ASSISTANT, buf.data(), static_cast<uint32_t>(buf.size()), nullptr, 0);
    }
    if (res != 0) {
        DBG_MOD_ERR(gSmDbg, "smSendMsgToAssistantStub failed, i4Ret[%d]\n", res);
        return -1;
    }
    return 0;
}

void smSendAssistantStatus(uint32_t command, const char* key, const char* value)
{
    sm_assistant_payload status{};
    snprintf(status.key, sizeof(status.key), "%s", key);
    snprintf(status.value, sizeof(status.value), "%s", value);
    smSendMsgToAssistantStub(command, &status, sizeof(status));
}

// Passes the key message on unchanged to the one application that appName names. The send is
// skipped if the lookup fails, and either failure comes back as -1.
int32_t smSendCommonKeyToAll(const appmsg_t* key, const char* appName)
{
    handle_t app = 0;
    int32_t res = u_am_get_app_handle_from_name(&app, appName);
    if (res == 0) {
        res = u_app_send_msg(app, E_APP_MSG_TYPE_USER_CMD, key, sizeof(*key), nullptr, 0);
    }
    if (res != 0) {
        DBG_MOD_ERR(gSmDbg, "send key %d to %s failed, i4Ret[%d]\n", static_cast<int>(key->ui4_msg_type), appName, res);
        return -1;
    }
    DBG_MOD_INFO(gSmDbg, "send key %d to %s success\n", static_cast<int>(key->ui4_msg_type), appName);
    return 0;
}

// The sender is MSG_FROM_UI, so to the AVS stub the key looks as if it came from the UI. A failure
// shows only in the return value; nothing is logged.
int32_t smSendKeyToAvs(uint32_t key)
{
    appmsg_t msg{};
    msg.ui4_sender_id = MSG_FROM_UI;
    msg.ui4_msg_type = key;
    handle_t app = 0;
    int32_t res = u_am_get_app_handle_from_name(&app, kAvsStubApp);
    if (res == 0) {
        res = u_app_send_msg(app, E_APP_MSG_TYPE_AVS, &msg, sizeof(msg), nullptr, 0);
    }
    return res == 0 ? 0 : -1;
}

void smProcessInformPlaySts(uint8_t status)
{
    GuiMsg msg{};
    msg.msg_id = E_GUI_SYS_EVT_SRC_TOGGLE_DONE;
    msg.msg_size = 1;
    msg.data[0] = status;
    guiManagerAppMsgSnd(&msg);
}

// Must run while the standby flag is still set, since the text is chosen from the flags; once they
// are cleared it would be empty.
void smUpdateBtAfterExitStandby()
{
    const SmContext& c = smCtx();
    const char* why =
        c.fgFakeStandby != 0 ? "EXIT_FAKE_STANDBY" : (c.fgSuspendStandby != 0 ? "EXIT_SUSPEND_STANDBY" : "");
    const FixedText<kBtUpdateTextSize> text(why);
    if (smSendMsgWithPayload(MSG_FROM_SM, smMsgWord(SM_REQUEST_GRP, SM_BODY_BT_UPDATE, 0), BT_APP_NAME, text.text,
                             sizeof(text.text)) == 0) {
        DBG_MOD_INFO(gSmDbg, "update bt after exit standby success!\n");
    } else {
        DBG_MOD_ERR(gSmDbg, "update bt after exit standby failed!\n");
    }
}

// Goes to the application of spdif in, which the source table also names for arc in and hdmi in.
void smSendEnterSuspendMsgToHdmi()
{
    const FixedText<kStandbyTextSize> text("ENTER_SUSPEND");
    smSendMsgWithPayload(MSG_FROM_SM, smMsgWord(SM_REQUEST_GRP, SM_BODY_POWER, 0), SPDIF_IN_APP_NAME, text.text,
                         sizeof(text.text));
}

void smSendExitSuspendMsgToHdmi()
{
    const FixedText<kStandbyTextSize> text("EXIT_SUSPEND");
    smSendMsgWithPayload(MSG_FROM_SM, smMsgWord(SM_REQUEST_GRP, SM_BODY_POWER, 0), SPDIF_IN_APP_NAME, text.text,
                         sizeof(text.text));
}

void smSendPowerOnToBt()
{
    const FixedText<kBtPowerTextSize> text("POWER_ON");
    smSendMsgWithPayload(MSG_FROM_SM, smMsgWord(SM_REQUEST_GRP, SM_BODY_POWER, 0), BT_APP_NAME, text.text,
                         sizeof(text.text));
}

void smSendPowerOffToBt()
{
    const FixedText<kBtPowerTextSize> text("POWER_OFF");
    smSendMsgWithPayload(MSG_FROM_SM, smMsgWord(SM_REQUEST_GRP, SM_BODY_POWER, 0), BT_APP_NAME, text.text,
                         sizeof(text.text));
}
