// The application "user_interface": registration, start and exit and its key senders.
#include "main/gui/user_interface.h"

#include "main/am/am.h"
#include "main/gui/ui_priv.h"
#include "main/state_mngr/msg/sm_msg.h"

#include <atomic>
#include <cstring>

// Messages here spell out their own tag in the text, because the module is set up without a
// prefix.
DbgModule gUiDbg{
    "<user_interface>", "user_interface.cpp", DBG_LAYER_APP, DBG_LEVEL_ERROR, {DbgPrefix::None, DbgEnd::Newline}};

namespace {

constexpr amb_app_sizes_t kSizes = {4096, 180, 32, 32, 512};
// 511 is 0x1FF, the nine low bits set; the start function applies it in place of the error-only
// level.
constexpr uint16_t kInitialDbgLevel = 511;

constexpr uint32_t kAssistantMsgType = 9;
constexpr uint32_t kAssistantButtonType = 43;
// Size of one text field in the assistant's message: the first starts at byte 0, the second at
// byte 33.
constexpr uint32_t kAssistantTextSize = 33;
constexpr uint32_t kBtPairBody = 27;
// Key bodies the user-input table sends that the state manager has no handler for.
constexpr uint32_t kBtPairKeyBody = 39;
constexpr uint32_t kMicMuteKeyBody = 41;
constexpr uint32_t kBtSourceSwitchBody = 56;

struct UiApp {
    handle_t hApp = 0;
    // Set before the monitor thread is created and cleared before it is stopped. While it is 0,
    // messages are refused with -1 and registration still fills the record.
    std::atomic<uint8_t> ui1Inited{0};
};

UiApp gUiApp;

appmsg_t keyMsg(uint32_t body)
{
    // Zeroed first, because postKey sends the whole struct and the unused data bytes go out with
    // it.
    appmsg_t msg{};
    msg.ui4_sender_id = MSG_FROM_UI;
    msg.ui4_msg_type = body;
    return msg;
}

// Looks the receiver up and posts; the post is tried (and fails) also when the lookup failed.
int32_t postKey(const char* appName, uint32_t msgId, const appmsg_t& msg, const char* caller, int line)
{
    // The result depends on the post alone; a failed lookup is only logged. The caller's name and
    // line are passed in so that the log points at the public sender, not at this helper.
    handle_t app = 0;
    if (u_am_get_app_handle_from_name(&app, appName) != 0) {
        DBG_MOD_ERR(gUiDbg, "<user_interface>fail to get handle in function %s , L=%d", caller, line);
    }
    if (u_app_send_msg(app, msgId, &msg, sizeof(msg), nullptr, 0) != 0) {
        DBG_MOD_ERR(gUiDbg, "<user_interface>fail to send msg to %s in function %s", appName, caller);
        return -1;
    }
    return 0;
}

}  // namespace

void uiAppUserInterfaceRegister(amb_register_info_t* info)
{
    if (gUiApp.ui1Inited.load() != 0 || info == nullptr) {
        return;
    }
    amb_fill_register_info(info, UI_APP_NAME, {uiUserInterfaceStart, uiUserInterfaceExit, uiUserInterfaceProcessMsg}, kSizes);
}

int32_t uiUserInterfaceStart(const char*, handle_t app)
{
    // Stored ahead of the check, so a repeated start takes the new handle but leaves the running
    // monitor and the debug level alone.
    gUiApp.hApp = app;
    if (gUiApp.ui1Inited.load() != 0) {
        return 0;
    }
    const int32_t ret = uiCliAttachCmdTbl();
    // A result of -1 is let through and the start goes on; any other nonzero result ends it before
    // the level or the flag has changed.
    if (ret != 0 && ret != -1) {
        DBG_MOD_ERR(gUiDbg, "<user_interface>uiCliAttachCmdTbl() failed, ret=%d", static_cast<int>(ret));
        return -1;
    }
    uiSetDbgLevel(kInitialDbgLevel);
    // Raised before the thread exists, so the application already counts as started when the first
    // key is fed.
    gUiApp.ui1Inited = 1;
    const int32_t res = uiKeyMonitorStart();
    if (res != 0) {
        DBG_MOD_ERR(gUiDbg, "<user_interface>create key monitor thread failed, ret=%d", static_cast<int>(res));
        // Taken back so that messages are refused again and a later start runs the whole sequence;
        // the debug level stays raised.
        gUiApp.ui1Inited = 0;
        return res;
    }
    return 0;
}

int32_t uiUserInterfaceExit(handle_t, uint32_t)
{
    // Messages are refused from here on, while the stop below is still waiting for the monitor
    // thread to end.
    gUiApp.ui1Inited = 0;
    uiKeyMonitorStop();
    return 0;
}

int32_t uiUserInterfaceProcessMsg(handle_t, uint32_t msgType, const void* data, uint32_t size)
{
    if (gUiApp.ui1Inited.load() == 0) {
        return -1;
    }
    if (msgType >= AM_BRDCST_MSG_BASE) {
        DBG_MOD_INFO(gUiDbg, "<user_interface>am broadcast message");
    } else if (msgType == E_APP_MSG_TYPE_TIMER && data != nullptr && size >= sizeof(uint32_t)) {
        // Copied out rather than read through a cast, since the payload pointer need not be
        // aligned for a 32-bit word; the size test above guarantees the four bytes.
        uint32_t word = 0;
        memcpy(&word, data, sizeof(word));
        if (word == 0) {
            DBG_MOD_INFO(gUiDbg, "[KEY_TIMER_RESET_ONCE]");
        }
    }
    return 0;
}

uint16_t uiGetDbgLevel(void)
{
    return gUiDbg.level();
}

void uiSetDbgLevel(uint16_t level)
{
    gUiDbg.setLevel(level);
}

// This sender and the next four differ only in the receiver's name. Each expands __func__ and
// __LINE__ itself so that the log names it.
int32_t uiUserInterfaceSendKeyToSm(uint32_t body)
{
    return postKey(SM_APP_NAME, E_APP_MSG_TYPE_USER_CMD, keyMsg(body), __func__, __LINE__);
}

int32_t uiUserInterfaceSendKeyToIr(uint32_t body)
{
    return postKey("ir_manager", E_APP_MSG_TYPE_USER_CMD, keyMsg(body), __func__, __LINE__);
}

int32_t uiUserInterfaceSendKeyToC4a(uint32_t body)
{
    return postKey("c4a_stub", E_APP_MSG_TYPE_USER_CMD, keyMsg(body), __func__, __LINE__);
}

int32_t uiUserInterfaceSendKeyToCastlite(uint32_t body)
{
    return postKey("castlite_stub", E_APP_MSG_TYPE_USER_CMD, keyMsg(body), __func__, __LINE__);
}

int32_t uiUserInterfaceSendKeyToBt(uint32_t body)
{
    return postKey(BT_APP_NAME, E_APP_MSG_TYPE_USER_CMD, keyMsg(body), __func__, __LINE__);
}

// The message goes out as the caller filled it, sender word included; a null argument gives -1
// without a log line.
int32_t uiUserInterfaceSendKeyToAll(const appmsg_t* msg, const char* appName)
{
    if (msg == nullptr || appName == nullptr) {
        return -1;
    }
    return postKey(appName, E_APP_MSG_TYPE_USER_CMD, *msg, __func__, __LINE__);
}

// The body is not sent: it only picks the action text, and the message type is 43 in each case.
// Any body other than the two below posts a message with empty text.
int32_t uiUserInterfaceSendKeyToAssistant(uint32_t body)
{
    appmsg_t msg = keyMsg(kAssistantButtonType);
    const char* action = nullptr;
    if (body == SM_BODY_UI_LONG_MICMUTE) {
        action = "mic_mute_long";
    } else if (body == 58) {
        action = "volumup_long";
    }
    if (action != nullptr) {
        // At most 32 characters are copied into each 33-byte field, so the zeroed message keeps a
        // terminator at bytes 32 and 65.
        strncpy(reinterpret_cast<char*>(msg.aui1_data), "button", kAssistantTextSize - 1);
        strncpy(reinterpret_cast<char*>(msg.aui1_data + kAssistantTextSize), action, kAssistantTextSize - 1);
    }
    return postKey("assistant_stub", kAssistantMsgType, msg, __func__, __LINE__);
}

// Unlike the key senders, this returns the post's own code instead of reducing it to -1. The post
// is tried even when the lookup failed.
int32_t uiSendMsg(uint32_t senderId, uint32_t msgType, const char* appName)
{
    handle_t app = 0;
    if (u_am_get_app_handle_from_name(&app, appName) != 0) {
        DBG_MOD_ERR(gUiDbg, "u_am_get_app_handle_from_name failed! pName:%s", appName != nullptr ? appName : "(null)");
    }
    const int32_t ret = u_app_send_appmsg(app, E_APP_MSG_TYPE_STATE_MNGR, senderId, msgType, nullptr, 0);
    if (ret != 0) {
        DBG_MOD_ERR(gUiDbg, "u_app_send_msg failed! hApp:%p", reinterpret_cast<void*>(static_cast<uintptr_t>(app)));
    }
    return ret;
}

int32_t uiBtSourceswitchCallback(void)
{
    return uiSendMsg(0, smMsgWord(0, kBtSourceSwitchBody, 0), BT_APP_NAME);
}

// Results of the senders are dropped: a failed post is logged there and the key is lost, with no
// retry. Numbers without a case, 114 and 115 among them, end in the default branch.
void uiUserInterfaceKeyProcess(uint16_t key)
{
    switch (static_cast<UiInputKey>(key)) {
    case UiInputKey::Power:
    case UiInputKey::Suspend:
        uiUserInterfaceSendKeyToSm(SM_BODY_UI_ENTER_SUSPEND);
        break;
    case UiInputKey::VolumeUp:
        uiUserInterfaceSendKeyToSm(SM_BODY_UI_VOLUMEUP);
        break;
    case UiInputKey::VolumeDown:
        uiUserInterfaceSendKeyToSm(SM_BODY_UI_VOLUMEDOWN);
        break;
    case UiInputKey::Mute:
        uiUserInterfaceSendKeyToSm(SM_BODY_UI_MUTE);
        break;
    case UiInputKey::PlayPause:
        // The state manager's "long volume down" body toggles play and pause.
        uiUserInterfaceSendKeyToSm(SM_BODY_UI_LONG_VOLUMEDOWN);
        break;
    case UiInputKey::SourceSwitch:
        uiUserInterfaceSendKeyToSm(SM_BODY_UI_SOURCE_SWITCH);
        break;
    case UiInputKey::Previous:
        uiUserInterfaceSendKeyToSm(SM_BODY_UI_PREV);
        break;
    case UiInputKey::Next:
        uiUserInterfaceSendKeyToSm(SM_BODY_UI_NEXT);
        break;
    case UiInputKey::MicMute:
    case UiInputKey::MicMuteAlt:
        // Two independent posts: the assistant gets the text "mic_mute_long", the state manager
        // gets body 41, even if the first post failed.
        uiUserInterfaceSendKeyToAssistant(SM_BODY_UI_LONG_MICMUTE);
        uiUserInterfaceSendKeyToSm(kMicMuteKeyBody);
        break;
    case UiInputKey::BtPair:
        uiSendMsg(0, smMsgWord(0, kBtPairBody, 0), BT_APP_NAME);
        // Set before the state manager's key message is posted, so the flag is already up when
        // that message is handled.
        uiSetBtParingFlag(1);
        uiUserInterfaceSendKeyToSm(kBtPairKeyBody);
        break;
    default:
        break;
    }
}
