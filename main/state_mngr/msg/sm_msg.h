// The state manager's message interface, below every module that talks to it: its registered
// name and those of the source applications it orders, the message word of its protocol with its
// groups, bodies, senders, sources and play statuses, the code each source stores as the last
// source, and the power-management handshake with the device wrappers. The state manager itself
// (state_mngr.h) stands above the GUI and the wrappers; they reach it through this.
#pragma once

#include <atomic>
#include <cstdint>

constexpr const char* SM_APP_NAME = "state_mngr";

// The source applications' registered names, and the Bluetooth module's application.
constexpr const char* SPDIF_IN_APP_NAME = "pb_spdif_in";
constexpr const char* LINE_IN_APP_NAME = "playback_line_in";
constexpr const char* PLAYBACK_USB_APP_NAME = "playback_usb";
constexpr const char* BT_APP_NAME = "bluetooth";

// Application message ids the state manager handles beside those of aee.h.
constexpr uint32_t E_APP_MSG_TYPE_ASSISTANT = 9;
constexpr uint32_t E_APP_MSG_TYPE_C4A = 10;
constexpr uint32_t E_APP_MSG_TYPE_AVS = 12;
constexpr uint32_t E_APP_MSG_TYPE_BLUETOOTH = 15;
constexpr uint32_t E_APP_MSG_TYPE_WIFI_SETTING = 24;
constexpr uint32_t E_APP_MSG_TYPE_NETWORK = 27;
constexpr uint32_t E_APP_MSG_TYPE_VA_MANAGER = 32;

// The message word of the state-manager protocol (ui4_msg_type of message 14):
// group << 24 | body << 16 | play id.
enum sm_msg_grp : uint32_t {
    SM_REQUEST_GRP = 0,
    SM_PERMIT_GRP = 1,
    SM_FORBID_GRP = 2,
    SM_INFORM_GRP = 3,
};

constexpr uint32_t SM_MSG_GRP(uint32_t word)
{
    return word >> 24;
}
constexpr uint32_t SM_MSG_BDY(uint32_t word)
{
    return (word >> 16) & 0xff;
}
constexpr uint32_t SM_MSG_ID(uint32_t word)
{
    return word & 0xffff;
}
constexpr uint32_t smMsgWord(uint32_t grp, uint32_t body, uint32_t id)
{
    return grp << 24 | (body & 0xff) << 16 | (id & 0xffff);
}

enum sm_body : uint32_t {
    SM_BODY_STOP = 0,
    SM_BODY_PLAY = 1,
    SM_BODY_PLAY_STS = 2,
    SM_BODY_PAUSE = 3,
    SM_BODY_RESUME = 4,
    SM_BODY_PREV = 5,
    SM_BODY_NEXT = 6,
    SM_BODY_POWER = 7,
    // Voice-service switch statuses, sent to "avs_stub", "c4a_stub" and "bluetooth".
    SM_BODY_SWITCH_TO_C4A = 9,
    SM_BODY_AVS_SWITCH_OFF = 10,
    SM_BODY_SWITCH_TO_AVS = 18,
    SM_BODY_C4A_SWITCH_OFF = 19,
    SM_BODY_VA_ENTER_SUSPEND = 22,
    SM_BODY_VA_EXIT_SUSPEND = 23,
    SM_BODY_BT_IDLE = 25,
    SM_BODY_BT_WAKE_UP = 26,
    SM_BODY_BT_UPDATE = 28,
    SM_BODY_BT_POWEROFF = 29,
    SM_BODY_A2DP_LOW_POWER_ON = 30,
    SM_BODY_A2DP_LOW_POWER_OFF = 31,
    // Key bodies (the whole ui4_msg_type of a key message).
    SM_BODY_UI_EXIT_SUSPEND = 35,
    SM_BODY_UI_ENTER_SUSPEND = 36,
    SM_BODY_UI_ENTER_FAKE_STANDBY = 37,
    SM_BODY_UI_EXIT_FAKE_STANDBY = 38,
    SM_BODY_UI_MUTE = 40,
    SM_BODY_UI_VOLUMEUP = 42,
    SM_BODY_UI_VOLUMEDOWN = 43,
    SM_BODY_UI_SOURCE_SWITCH = 44,
    SM_BODY_UI_SRC_ARC_IN = 45,
    SM_BODY_UI_SRC_HDMI_IN = 46,
    SM_BODY_UI_SRC_SPDIF_IN = 47,
    SM_BODY_UI_SRC_AUX_IN = 48,
    SM_BODY_UI_SRC_USB = 49,
    SM_BODY_UI_SRC_BT_EXT_IN = 50,
    SM_BODY_UI_SRCIN_CLR = 51,
    SM_BODY_UI_PREV = 52,
    SM_BODY_UI_NEXT = 53,
    SM_BODY_UI_LONG_MICMUTE = 54,
    SM_BODY_UI_LONG_VOLUMEDOWN = 59,
    SM_BODY_UI_PLAY_LINE_IN = 69,
    SM_BODY_UI_PLAY_USB = 70,
    SM_BODY_UI_PLAY_SPDIF_IN = 71,
    SM_BODY_UI_PLAY_HDMI_IN = 72,
    SM_BODY_UI_PLAY_ARC_IN = 73,
    SM_BODY_EXIT_SUSPEND = 74,
    SM_BODY_DSP_WAKE_UP = 75,
    SM_BODY_SYSTEM_WAKE = 76,
    SM_BODY_CEC_STANDBY = 77,
    SM_BODY_CEC_ENTER_SUSPEND = 78,
    SM_BODY_CEC_EXIT_SUSPEND = 79,
    SM_BODY_CEC_ENTER_SUSPEND_FAIL = 80,  // defined for the CEC application; nothing sends it
};

// Sender ids (ui4_sender_id) of the protocol.
enum msg_from : uint32_t {
    MSG_FROM_SM = 0,
    MSG_FROM_BT = 1,
    MSG_FROM_LINE_IN = 3,
    MSG_FROM_SPDIF_IN = 4,
    MSG_FROM_ARC_IN = 5,
    MSG_FROM_HDMI_IN = 6,
    MSG_FROM_BT_EXT_IN = 7,
    MSG_FROM_AUX_IN = 8,
    MSG_FROM_UI = 12,
    MSG_FROM_DM = 13,  // the device manager's driver events to the CEC application
    MSG_FROM_URI = 14,
    MSG_FROM_TTS = 15,
    MSG_FROM_PROMPT = 16,
    MSG_FROM_CLI = 19,  // the debug console
    MSG_FROM_BT_HFP = 24,
    MSG_FROM_DLNA = 25,
    MSG_FROM_USB = 28,
    MSG_FROM_CEC = 30,
    MSG_FROM_AIRPLAY2 = 31,
};

enum sm_source : uint32_t {
    SM_SOURCE_NONE = 0,
    SM_SOURCE_URI = 1,
    SM_SOURCE_BT = 2,
    SM_SOURCE_TTS = 3,
    SM_SOURCE_PROMPT = 4,
    SM_SOURCE_DLNA = 5,
    SM_SOURCE_AIRPLAY2 = 6,
    SM_SOURCE_BT_HFP = 7,
    SM_SOURCE_SPDIF_IN = 8,
    SM_SOURCE_ARC_IN = 9,
    SM_SOURCE_HDMI_IN = 10,
    SM_SOURCE_BT_EXT_IN = 11,
    SM_SOURCE_AUX_IN = 12,
    SM_SOURCE_USB = 13,
    SM_SOURCE_LINE_IN = 14,
    SM_SOURCE_COUNT = 15,
};

// The code of the source that holds the output, as the state manager keeps it in the configuration
// store (IDX_SOURCE). The GUI keeps its own source number in the same item and reads it back as
// one, so a source the GUI selects stores its GUI number (gui_wrapper_setting.cpp checks it) and
// every other source a code past them. Stored files on soundbars in use hold these values: a
// source takes a new code, below 16 (the item's check), and no code changes.
constexpr uint8_t SM_STORE_CODE_ARC_IN = 0;
constexpr uint8_t SM_STORE_CODE_HDMI_IN = 1;
constexpr uint8_t SM_STORE_CODE_SPDIF_IN = 2;
constexpr uint8_t SM_STORE_CODE_BT_EXT_IN = 3;
constexpr uint8_t SM_STORE_CODE_AUX_IN = 4;
constexpr uint8_t SM_STORE_CODE_USB = 5;
constexpr uint8_t SM_STORE_CODE_OTHER = 6;  // every source without a code of its own
constexpr uint8_t SM_STORE_CODE_LINE_IN = 14;

enum sm_play_status : uint32_t {
    SM_PLAY_STATUS_STOP = 0,
    SM_PLAY_STATUS_PLAY = 1,
    SM_PLAY_STATUS_PAUSE = 3,
};

// Set by the wake-up below (from suspend, from fake standby); read and cleared by the state
// manager and the USB playback application.
extern std::atomic<uint8_t> gIsPowerOnFromSuspend;
extern std::atomic<uint8_t> gIsPowerOnFromFakeStandby;
// 0 once a standby request has been carried out, 1 when the system is back online.
extern std::atomic<uint8_t> gPmOnlineState;

// Power-management handshake: the standby keys' callers wait for gPmOnlineState to drop to 0.
void smPmStateSet(uint8_t state);
// Polls gPmOnlineState up to 30 times, 100 ms apart, on the caller's thread.
void smPmStateDoneWait(void);
// The device wrappers' way back from standby, on their thread: from suspend it also runs the
// state manager's exit from suspend, which the state manager hands in when it lays out its
// context (nothing before).
void smPmStateWakeUp(uint8_t fromFakeStandby);
using sm_pm_exit_suspend_fct = void (*)(void);
void smPmSetExitSuspend(sm_pm_exit_suspend_fct exitSuspend);

// The current source and its play status (the state manager's uSmGetCurrentSource and
// uSmGetCurrentPlaybackStatus) for the modules below it: the state manager hands its queries in
// when it lays out its context; before that there is no source (0) and nothing plays (0).
using sm_current_source_fct = uint32_t (*)(void);
using sm_current_play_status_fct = int32_t (*)(void);
void smSetCurrentQueries(sm_current_source_fct source, sm_current_play_status_fct playStatus);
uint32_t smCurrentSourceGet(void);
int32_t smCurrentPlaybackStatusGet(void);
