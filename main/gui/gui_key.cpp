#include "main/gui/gui_key_priv.h"

#include "main/gui/gui_manager.h"
#include "main/gui/wrapper/wrapper_music.h"
#include "main/state_mngr/msg/sm_msg.h"
#include "main/timerd/gui_log.h"

#include <atomic>
#include <cstring>

namespace {

constexpr uint32_t T = GUI_KEY_SRC_TOUCH;
constexpr uint32_t IR = GUI_KEY_SRC_IR;
constexpr uint16_t kSrcKeyDelayMs = 300;

// The states the key rows answer in, beside the single state bits. The bypass and standard-test
// modes play a source too, so most rows that take the sources take them as well.
constexpr uint32_t kTests = GUI_SYS_STATE_BYPASS | GUI_SYS_STATE_STANDARD_TEST;
constexpr uint32_t kOffIdle = GUI_SYS_STATE_OFF | GUI_SYS_STATE_IDLE;
constexpr uint32_t kSrcTest = GUI_SYS_STATE_ANY_SRC | kTests;
constexpr uint32_t kSrcShopTest = GUI_SYS_STATE_ANY_SRC_SHOP | kTests;
constexpr uint32_t kSrcShopMenuTest = GUI_SYS_STATE_ANY_SRC_SHOP | GUI_SYS_STATE_MENU | kTests;
constexpr uint32_t kSrcTest1d8 = GUI_SYS_STATE_ANY_SRC | kTests | GUI_SYS_STATE_1D8_POWER;
constexpr uint32_t kSrcShopTest1d8 = GUI_SYS_STATE_ANY_SRC_SHOP | kTests | GUI_SYS_STATE_1D8_POWER;
constexpr uint32_t kSrcShopStdTest = GUI_SYS_STATE_ANY_SRC_SHOP | GUI_SYS_STATE_STANDARD_TEST;
constexpr uint32_t kOptTest = GUI_SYS_STATE_SRC_OPT | kTests;
constexpr uint32_t kOptTest1d8 = GUI_SYS_STATE_SRC_OPT | kTests | GUI_SYS_STATE_1D8_POWER;
constexpr uint32_t kBtTest = GUI_SYS_STATE_SRC_BT | kTests;
constexpr uint32_t kBtShopTest = GUI_SYS_STATE_SRC_BT | GUI_SYS_STATE_SHOP | kTests;
constexpr uint32_t kUsbShopTest = GUI_SYS_STATE_SRC_USB | GUI_SYS_STATE_SHOP | kTests;
constexpr uint16_t kParked = 100;

// Key state. The IR path runs on the key monitor's thread and the touch path on the Bluetooth
// link's; the counters are shared between them.
struct GuiKeyState {
    std::atomic<uint16_t> msecCnt{0};
    std::atomic<uint16_t> secCnt{0};
    std::atomic<uint8_t> irHold{0};
    std::atomic<uint8_t> touchHold{0};
    std::atomic<uint8_t> inited{0};
};

GuiKeyState gKey;

void post(uint16_t evt, uint8_t size)
{
    GuiMsg msg{};
    msg.msg_id = evt;
    msg.msg_size = size;
    guiManagerAppMsgSnd(&msg);
}

bool isIrSrcKeyEvt(uint16_t evt)
{
    return evt >= E_GUI_USR_EVT_SRC_BT && evt <= E_GUI_USR_EVT_SRC_USB;
}

bool isTouchSrcKeyEvt(uint16_t evt)
{
    return evt == E_GUI_USR_EVT_SRC_TOGGLE || evt == E_GUI_USR_EVT_SRC_BT;
}

bool sameKey(const GuiKeyEvt& a, const GuiKeyEvt& b)
{
    return a.source == b.source && a.key_type == b.key_type && a.key_code == b.key_code;
}

// Every row for the state and key posts, in table order; an IR dimmer press that only woke the
// display from its screensaver stops the scan.
void scanTable(const GuiKeyEvt& key, uint32_t sysState, bool fromIr)
{
    size_t rows[GUI_KEY_EVT_ROWS];
    const size_t count = guiKeyEvtMatch(sysState, key, rows, GUI_KEY_EVT_ROWS);
    // A short press of a remote key that means nothing in this state would vanish without a trace
    // (the power-on transit is the usual case): say so, once per press.
    if (count == 0 && fromIr && key.key_type == GUI_KEY_TYPE_RELEASE) {
        DBG_MOD_INFO(gGuiDbg, "%s,code=%u no event in sys_state=0x%x, key dropped", guiKeyIrLabel(key.key_code),
                     static_cast<unsigned>(key.key_code), sysState);
    }
    for (size_t i = 0; i < count; ++i) {
        const GuiKeyEvtRow& row = gGuiKeyEvtHash[rows[i]];
        const uint8_t woke = guiWrapperMusicTimerReset(guiKeyMenuTimerClrGet(key.key_code));
        if (fromIr && woke == 1 && row.key.key_code == GUI_KEY_IR_LED_DIMMER) {
            return;
        }
        GuiMsg msg{};
        msg.msg_id = row.evt;
        msg.msg_size = 1;
        const bool delayed = fromIr ? isIrSrcKeyEvt(row.evt) : isTouchSrcKeyEvt(row.evt);
        if (delayed) {
            guiManagerAppMsgSndDly(&msg, kSrcKeyDelayMs);
        } else {
            guiManagerAppMsgSnd(&msg);
        }
    }
}

// A panel key only wakes the system: any record it delivers, whatever it is.
void panelWake(const struct input_event& ev)
{
    const uint32_t state = guiManagerAppStateGet();
    DBG_MOD_INFO(gGuiDbg, "Wakeup Code=0x%x, sys_state=0x%x", ev.code, state);
    if ((state & (GUI_SYS_STATE_OFF | GUI_SYS_STATE_IDLE)) != 0) {
        post(E_GUI_USR_EVT_POWER_ON, 0);
    } else if (state == GUI_SYS_STATE_TRANSIT) {
        smPmStateDoneWait();
        post(E_GUI_USR_EVT_POWER_ON, 0);
    } else {
        DBG_MOD_INFO(gGuiDbg, "unkwown state Code=0x%x", ev.code);
    }
}

void runHoldParser(GuiKeyEvt& key, uint32_t sysState)
{
    uint16_t msec = gKey.msecCnt.load();
    uint16_t sec = gKey.secCnt.load();
    guiKeyHoldTypeParser(&msec, &sec, &key, sysState);
    gKey.msecCnt = msec;
    gKey.secCnt = sec;
}

void irKey(const struct input_event& ev)
{
    if (ev.type != EV_KEY) {
        return;
    }
    const uint32_t state = guiManagerAppStateGet();
    GuiKeyEvt key{IR, GUI_KEY_TYPE_NONE, ev.code};
    const char* label = guiKeyIrLabel(ev.code);
    if (ev.value == 1) {
        if (label != nullptr) {
            key.key_type = GUI_KEY_TYPE_PRESS;
            DBG_MOD_INFO(gGuiDbg, "%s,send IR to user_inter handle.", label);
        }
    } else if (ev.value == 0) {
        gKey.msecCnt = 0;
        gKey.secCnt = 0;
        if (label != nullptr) {
            key.key_type = gKey.irHold.load() != 0 ? GUI_KEY_TYPE_HOLD_RELEASE : GUI_KEY_TYPE_RELEASE;
            guiKeyPasswordProcess(ev.code, &key);
        }
        gKey.irHold = 0;
    } else if (ev.value == 2) {
        gKey.irHold = 1;
        ++gKey.msecCnt;
        runHoldParser(key, state);
    }
    scanTable(key, state, true);
}

// One line of the hold parser: a key held in `mask` states gets `type` when its count is met.
enum class HoldWhen : uint8_t { SecIs, MsecEven, Always };
enum class HoldThen : uint8_t { Keep, Reset, Park };
struct HoldLine {
    uint32_t source;
    uint32_t codes[4];
    uint32_t mask;
    HoldWhen when;
    uint16_t sec;
    uint32_t type;
    HoldThen then;
};

constexpr HoldLine kHoldLines[] = {
    {T, {GUI_KEY_IR_POWER}, kOptTest1d8, HoldWhen::SecIs, 5, GUI_KEY_TYPE_HOLD_8, HoldThen::Reset},
    {T, {GUI_KEY_IR_POWER}, GUI_SYS_STATE_PDT, HoldWhen::SecIs, 1, GUI_KEY_TYPE_HOLD_5, HoldThen::Park},
    {T, {GUI_KEY_PANEL_SOURCE}, GUI_SYS_STATE_PDT, HoldWhen::SecIs, 3, GUI_KEY_TYPE_HOLD_7, HoldThen::Reset},
    {T, {GUI_KEY_IR_BT}, GUI_SYS_STATE_SRC_BT, HoldWhen::SecIs, 3, GUI_KEY_TYPE_HOLD_7, HoldThen::Park},
    {T, {GUI_KEY_IR_VOLUMEUP, GUI_KEY_IR_VOLUMEDOWN}, kSrcShopTest1d8, HoldWhen::MsecEven, 0, GUI_KEY_TYPE_REPEAT, HoldThen::Keep},
    {T, {GUI_KEY_IR_VOLUMEUP, GUI_KEY_IR_VOLUMEDOWN}, GUI_SYS_STATE_PDT, HoldWhen::SecIs, 3, GUI_KEY_TYPE_HOLD_7, HoldThen::Reset},
    {T, {GUI_KEY_TOUCH_PAIR}, GUI_SYS_STATE_PDT, HoldWhen::SecIs, 1, GUI_KEY_TYPE_HOLD_5, HoldThen::Reset},
    {T, {GUI_KEY_TOUCH_PAIR}, GUI_SYS_STATE_ANY_SRC_SHOP, HoldWhen::SecIs, 3, GUI_KEY_TYPE_HOLD_7, HoldThen::Park},
    {T, {GUI_KEY_TOUCH_PDT}, GUI_SYS_STATE_SRC_AUX, HoldWhen::SecIs, 3, GUI_KEY_TYPE_HOLD_7, HoldThen::Reset},
    {T, {GUI_KEY_TOUCH_ERP}, GUI_SYS_STATE_PDT, HoldWhen::SecIs, 3, GUI_KEY_TYPE_HOLD_7, HoldThen::Reset},
    {IR, {GUI_KEY_IR_POWER}, kSrcTest1d8, HoldWhen::SecIs, 3, GUI_KEY_TYPE_HOLD_7, HoldThen::Reset},
    {IR, {GUI_KEY_MENU}, kSrcTest1d8, HoldWhen::SecIs, 5, GUI_KEY_TYPE_HOLD_8, HoldThen::Reset},
    {IR, {GUI_KEY_IR_BT}, GUI_SYS_STATE_SRC_BT, HoldWhen::SecIs, 3, GUI_KEY_TYPE_HOLD_7, HoldThen::Park},
    {IR, {GUI_KEY_IR_SURROUND_VOL_LEVEL}, kSrcTest1d8, HoldWhen::SecIs, 3, GUI_KEY_TYPE_HOLD_7, HoldThen::Reset},
    {IR, {GUI_KEY_IR_MUTE}, kSrcShopTest1d8, HoldWhen::SecIs, 5, GUI_KEY_TYPE_HOLD_8, HoldThen::Reset},
    {IR, {GUI_KEY_IR_VOLUMEUP, GUI_KEY_IR_VOLUMEDOWN}, kSrcShopTest1d8, HoldWhen::MsecEven, 0, GUI_KEY_TYPE_REPEAT, HoldThen::Keep},
    {IR, {GUI_KEY_IR_BASS_UP, GUI_KEY_IR_BASS_DOWN, GUI_KEY_IR_TREBLE_UP, GUI_KEY_IR_TREBLE_DOWN}, kSrcShopStdTest, HoldWhen::Always, 0, GUI_KEY_TYPE_HOLD_5, HoldThen::Keep},
    {IR, {GUI_KEY_IR_LED_DIMMER}, kSrcTest, HoldWhen::SecIs, 3, GUI_KEY_TYPE_HOLD_7, HoldThen::Park},
    {IR, {GUI_KEY_IR_BASS_VOL_LEVEL}, GUI_SYS_STATE_SRC_BT, HoldWhen::SecIs, 3, GUI_KEY_TYPE_HOLD_7, HoldThen::Reset},
    {IR, {GUI_KEY_IR_PLAYPAUSE}, kSrcTest1d8, HoldWhen::SecIs, 3, GUI_KEY_TYPE_HOLD_7, HoldThen::Park},
    {IR, {GUI_KEY_IR_PAIR}, GUI_SYS_STATE_PDT, HoldWhen::SecIs, 1, GUI_KEY_TYPE_HOLD_5, HoldThen::Reset},
    {IR, {GUI_KEY_IR_PAIR}, GUI_SYS_STATE_ANY_SRC_SHOP, HoldWhen::SecIs, 3, GUI_KEY_TYPE_HOLD_7, HoldThen::Park},
    {IR, {GUI_KEY_IR_XUPMIX, GUI_KEY_IR_OPT}, kSrcShopTest, HoldWhen::SecIs, 5, GUI_KEY_TYPE_HOLD_8, HoldThen::Reset},
    {IR, {GUI_KEY_IR_FACTORY_TEST_ENTER}, kSrcTest1d8, HoldWhen::SecIs, 3, GUI_KEY_TYPE_HOLD_7, HoldThen::Park},
};

bool holdLineHasCode(const HoldLine& line, uint32_t code)
{
    for (uint32_t c : line.codes) {
        if (c != 0 && c == code) {
            return true;
        }
    }
    return false;
}

}  // namespace

const GuiKeyIrMapRow gGuiKeyIrMap[GUI_KEY_IR_MAP_ROWS] = {
    {GUI_KEY_IR_POWER, "[BTN_IR_POWER]"},
    {GUI_KEY_IR_EARC, "[BTN_IR_EARC]"},
    {GUI_KEY_IR_HDMI_IN, "[BTN_IR_HDMI_IN]"},
    {GUI_KEY_IR_OPT, "[BTN_IR_OPT]"},
    {GUI_KEY_IR_AUX, "[BTN_IR_AUX]"},
    {GUI_KEY_IR_BT, "[BTN_IR_BT]"},
    {GUI_KEY_IR_USB, "[BTN_IR_USB]"},
    {GUI_KEY_IR_PAIR, "[BTN_IR_PAIR]"},
    {GUI_KEY_IR_XUPMIX, "[BTN_IR_XUPMIX]"},
    {GUI_KEY_IR_PLAYPAUSE, "[BTN_IR_PLAYPAUSE]"},
    {GUI_KEY_IR_VOLUMEUP, "[BTN_IR_VOLUMEUP]"},
    {GUI_KEY_IR_VOLUMEDOWN, "[BTN_IR_VOLUMEDOWN]"},
    {GUI_KEY_IR_NEXTSONG, "[BTN_IR_NEXTSONG]"},
    {GUI_KEY_IR_PREVIOUSSONG, "[BTN_IR_PREVIOUSSONG]"},
    {GUI_KEY_IR_MUTE, "[BTN_IR_MUTE]"},
    {GUI_KEY_IR_LED_DIMMER, "[BTN_IR_LED_DIMMER]"},
    {GUI_KEY_IR_SURROUND_SUB, "[BTN_IR_SURROUND_SUB]"},
    {GUI_KEY_IR_PROMPT_ADD, "[BTN_IR_PROMPT_ADD]"},
    {GUI_KEY_IR_PROMPT_VOL_LEVE, "[BTN_IR_PROMPT_VOL_LEVE]"},
    {GUI_KEY_IR_FACTORY_PAIR, "[BTN_IR_FACTORY_PAIR]"},
    {GUI_KEY_IR_BASS_UP, "[BTN_IR_BASS_UP]"},
    {GUI_KEY_IR_BASS_DOWN, "[BTN_IR_BASS_DOWN]"},
    {GUI_KEY_IR_BASS_VOL_LEVEL, "[BTN_IR_BASS_VOL_LEVEL]"},
    {GUI_KEY_IR_MIDRANGE_ADD, "[BTN_IR_MIDRANGE_ADD]"},
    {GUI_KEY_IR_MIDRANGE_SUB, "[BTN_IR_MIDRANGE_SUB]"},
    {GUI_KEY_IR_MIDRANGE_VOL_LEVEL, "[BTN_IR_MIDRANGE_VOL_LEVEL]"},
    {GUI_KEY_IR_TREBLE_UP, "[BTN_IR_TREBLE_UP]"},
    {GUI_KEY_IR_TREBLE_DOWN, "[BTN_IR_TREBLE_DOWN]"},
    {GUI_KEY_IR_TREBLE_VOL_LEVEL, "[BTN_IR_TREBLE_VOL_LEVEL]"},
    {GUI_KEY_IR_MOVIE, "[BTN_IR_MOVIE]"},
    {GUI_KEY_IR_MUSIC, "[BTN_IR_MUSIC]"},
    {GUI_KEY_IR_VOICE, "[BTN_IR_VOICE]"},
    {GUI_KEY_IR_SPORT, "[BTN_IR_SPORT]"},
    {GUI_KEY_IR_GAME, "[BTN_IR_GAME]"},
    {GUI_KEY_IR_NIGHT, "[BTN_IR_NIGHT]"},
    {GUI_KEY_IR_SURROUND_ADD, "[BTN_IR_SURROUND_ADD]"},
    {GUI_KEY_IR_SURROUND_VOL_LEVEL, "[BTN_IR_SURROUND_VOL_LEVEL]"},
    {GUI_KEY_IR_PROMPT_SUB, "[BTN_IR_PROMPT_SUB]"},
    {GUI_KEY_IR_FACTORY_TEST_PAIR, "[BTN_IR_FACTORY_TEST_PAIR]"},
    {GUI_KEY_IR_FACTORY_TEST_ENTER, "[BTN_IR_FACTORY_TEST_ENTER]"},
};

const GuiKeyEvtRow gGuiKeyEvtHash[GUI_KEY_EVT_ROWS] = {
    {kOffIdle, {T, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_POWER}, E_GUI_USR_EVT_POWER_ON},
    {kSrcShopMenuTest, {T, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_POWER}, E_GUI_USR_EVT_POWER_IDLE},
    {kSrcTest1d8, {T, GUI_KEY_TYPE_RELEASE, GUI_KEY_PANEL_SOURCE}, E_GUI_USR_EVT_SRC_TOGGLE},
    {kBtTest, {T, GUI_KEY_TYPE_HOLD_7, GUI_KEY_IR_BT}, E_GUI_USR_EVT_BT_PAIR},
    {kSrcShopTest, {T, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_BT}, E_GUI_USR_EVT_SRC_BT},
    {kOptTest, {T, GUI_KEY_TYPE_HOLD_8, GUI_KEY_IR_POWER}, E_GUI_USR_EVT_FACTORY_RESET},
    {kSrcShopTest, {T, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_VOLUMEUP}, E_GUI_USR_EVT_VOL_UP},
    {kSrcShopTest, {T, GUI_KEY_TYPE_REPEAT, GUI_KEY_IR_VOLUMEUP}, E_GUI_USR_EVT_VOL_UP_REPEAT},
    {kSrcShopTest, {T, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_VOLUMEDOWN}, E_GUI_USR_EVT_VOL_DOWN},
    {kSrcShopTest, {T, GUI_KEY_TYPE_REPEAT, GUI_KEY_IR_VOLUMEDOWN}, E_GUI_USR_EVT_VOL_DOWN_REPEAT},
    {kSrcTest, {T, GUI_KEY_TYPE_HOLD_7, GUI_KEY_TOUCH_PAIR}, E_GUI_USR_EVT_WIRELESS_AUD_START_PAIR},
    {GUI_SYS_STATE_SRC_AUX, {T, GUI_KEY_TYPE_HOLD_7, GUI_KEY_TOUCH_PDT}, E_GUI_USR_EVT_PDT_MODE_ON},
    {GUI_SYS_STATE_PDT, {T, GUI_KEY_TYPE_HOLD_7, GUI_KEY_TOUCH_ERP}, E_GUI_USR_EVT_ERP_MODE_ON},
    {GUI_SYS_STATE_PDT, {T, GUI_KEY_TYPE_HOLD_7, GUI_KEY_PANEL_SOURCE}, E_GUI_USR_EVT_DSP_VER_READ},
    {GUI_SYS_STATE_PDT, {T, GUI_KEY_TYPE_HOLD_7, GUI_KEY_IR_VOLUMEUP}, E_GUI_USR_EVT_ERP_MODE_ON},
    {GUI_SYS_STATE_PDT, {T, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_POWER}, E_GUI_USR_EVT_PDT_MODE_KEY_LED},
    {GUI_SYS_STATE_PDT, {T, GUI_KEY_TYPE_RELEASE, GUI_KEY_PANEL_SOURCE}, E_GUI_USR_EVT_PDT_MODE_KEY_LED},
    {GUI_SYS_STATE_PDT, {T, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_BT}, E_GUI_USR_EVT_PDT_MODE_KEY_LED},
    {GUI_SYS_STATE_PDT, {T, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_VOLUMEDOWN}, E_GUI_USR_EVT_PDT_MODE_KEY_LED},
    {GUI_SYS_STATE_PDT, {T, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_VOLUMEUP}, E_GUI_USR_EVT_PDT_MODE_KEY_LED},
    {GUI_SYS_STATE_PDT, {T, GUI_KEY_TYPE_HOLD_5, GUI_KEY_IR_POWER}, E_GUI_USR_EVT_PDT_MODE_OFF},
    {GUI_SYS_STATE_SRC_AUX, {IR, GUI_KEY_TYPE_SEQUENCE, GUI_KEY_SEQ_BYPASS_TEST}, E_GUI_USR_EVT_BYPASS_MODE},
    {GUI_SYS_STATE_SRC_ARC, {IR, GUI_KEY_TYPE_SEQUENCE, GUI_KEY_SEQ_EZPLAY_SYMPHONY_FUNC_TOGGLE}, E_GUI_USR_EVT_EZPLAY_SYMPHONY_FUNC},
    {GUI_SYS_STATE_SRC_AUX, {IR, GUI_KEY_TYPE_SEQUENCE, GUI_KEY_SEQ_HDMI_UDISK_UPG}, E_GUI_USR_EVT_HDMI_UDISK_UPGRADE},
    {GUI_SYS_STATE_SRC_AUX, {IR, GUI_KEY_TYPE_SEQUENCE, GUI_KEY_SEQ_DSP_UDISK_UPG}, E_GUI_USR_EVT_DSP_UDISK_UPGRADE},
    {GUI_SYS_STATE_SRC_AUX, {IR, GUI_KEY_TYPE_SEQUENCE, GUI_KEY_SEQ_BT_UDISK_UPG}, E_GUI_USR_EVT_BT_UDISK_UPGRADE},
    {GUI_SYS_STATE_SRC_AUX, {IR, GUI_KEY_TYPE_SEQUENCE, GUI_KEY_SEQ_USB_CONN_SET}, E_GUI_USR_EVT_USB_CONN_SET},
    {GUI_SYS_STATE_SRC_AUX, {IR, GUI_KEY_TYPE_SEQUENCE, GUI_KEY_SEQ_WIRELESS_TX_UDISK_UPG}, E_GUI_USR_EVT_WIRELESS_TX_UDISK_UPGRADE},
    {GUI_SYS_STATE_SRC_AUX, {IR, GUI_KEY_TYPE_SEQUENCE, GUI_KEY_SEQ_WIRELESS_RX_UDISK_UPG}, E_GUI_USR_EVT_WIRELESS_RX_UDISK_UPGRADE},
    {GUI_SYS_STATE_SRC_AUX, {IR, GUI_KEY_TYPE_SEQUENCE, GUI_KEY_SEQ_USR_PCBA_TEST_ENTER}, E_GUI_USR_EVT_PCBA_TEST_ON},
    {GUI_SYS_STATE_PDT, {IR, GUI_KEY_TYPE_SEQUENCE, GUI_KEY_SEQ_USR_PCBA_TEST_EXIT}, E_GUI_USR_EVT_PCBA_TEST_OFF},
    {GUI_SYS_STATE_SRC_AUX, {IR, GUI_KEY_TYPE_SEQUENCE, GUI_KEY_SEQ_USR_MACHINE_TEST_ENTER}, E_GUI_USR_EVT_MACHINE_TEST_ON},
    {GUI_SYS_STATE_PDT, {IR, GUI_KEY_TYPE_SEQUENCE, GUI_KEY_SEQ_USR_MACHINE_TEST_EXIT}, E_GUI_USR_EVT_MACHINE_TEST_OFF},
    {GUI_SYS_STATE_SRC_OPT, {IR, GUI_KEY_TYPE_SEQUENCE, GUI_KEY_SEQ_READ_ROKU_SOLUTION_ID}, E_GUI_USR_EVT_ROKU_PVID_READ},
    {GUI_SYS_STATE_ANY_SRC, {IR, GUI_KEY_TYPE_SEQUENCE, GUI_KEY_SEQ_USB_TUNING}, E_GUI_USR_EVT_USB_TUNING},
    {GUI_SYS_STATE_ANY_SRC, {IR, GUI_KEY_TYPE_SEQUENCE, GUI_KEY_SEQ_STANDARD_TEST}, E_GUI_USR_EVT_STANDARD_TEST},
    {GUI_SYS_STATE_ANY_SRC, {IR, GUI_KEY_TYPE_SEQUENCE, GUI_KEY_SEQ_EQ_TEST}, E_GUI_USR_EVT_EQ_TEST},
    {GUI_SYS_STATE_ANY_SRC, {IR, GUI_KEY_TYPE_SEQUENCE, GUI_KEY_SEQ_SALES_AREA_SEL}, E_GUI_USR_EVT_SALES_AREA_TOGGLE},
    {GUI_SYS_STATE_ANY_SRC, {IR, GUI_KEY_TYPE_SEQUENCE, GUI_KEY_SEQ_AMP_PROTECT_COUNT}, E_GUI_USR_EVT_AMP_STS_READ},
    {kOffIdle, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_POWER}, E_GUI_USR_EVT_POWER_ON},
    {kSrcShopMenuTest, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_POWER}, E_GUI_USR_EVT_POWER_IDLE},
    {kBtTest, {IR, GUI_KEY_TYPE_HOLD_7, GUI_KEY_IR_BT}, E_GUI_USR_EVT_BT_PAIR},
    {kSrcTest, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_BT}, E_GUI_USR_EVT_SRC_BT},
    {kSrcTest, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_EARC}, E_GUI_USR_EVT_SRC_ARC},
    {kSrcTest, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_HDMI_IN}, E_GUI_USR_EVT_SRC_HDMI},
    {kSrcTest, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_OPT}, E_GUI_USR_EVT_SRC_OPT},
    {kSrcTest, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_AUX}, E_GUI_USR_EVT_SRC_AUX},
    {kSrcTest, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_USB}, E_GUI_USR_EVT_SRC_USB},
    {GUI_SYS_STATE_ANY_SRC, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_MUSIC}, E_GUI_USR_EVT_EQ_SEL_0},
    {GUI_SYS_STATE_ANY_SRC, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_MOVIE}, E_GUI_USR_EVT_EQ_SEL_1},
    {GUI_SYS_STATE_ANY_SRC, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_VOICE}, E_GUI_USR_EVT_EQ_SEL_2},
    {GUI_SYS_STATE_ANY_SRC, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_GAME}, E_GUI_USR_EVT_EQ_SEL_3},
    {GUI_SYS_STATE_ANY_SRC, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_SPORT}, E_GUI_USR_EVT_EQ_SEL_4},
    {GUI_SYS_STATE_ANY_SRC, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_NIGHT}, E_GUI_USR_EVT_EQ_SEL_5},
    {GUI_SYS_STATE_ANY_SRC, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_SURROUND_VOL_LEVEL}, E_GUI_USR_EVT_SUR_DISP},
    {GUI_SYS_STATE_ANY_SRC, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_SURROUND_ADD}, E_GUI_USR_EVT_SUR_ADD},
    {GUI_SYS_STATE_ANY_SRC, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_SURROUND_SUB}, E_GUI_USR_EVT_SUR_SUB},
    {GUI_SYS_STATE_ANY_SRC, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_PROMPT_VOL_LEVE}, E_GUI_USR_EVT_TONE_VOL_DISP},
    {GUI_SYS_STATE_ANY_SRC, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_PROMPT_ADD}, E_GUI_USR_EVT_TONE_VOL_ADD},
    {GUI_SYS_STATE_ANY_SRC, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_PROMPT_SUB}, E_GUI_USR_EVT_TONE_VOL_SUB},
    {kSrcShopTest, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_MUTE}, E_GUI_USR_EVT_MUTE_TOGGLE},
    {kSrcTest, {IR, GUI_KEY_TYPE_HOLD_8, GUI_KEY_IR_MUTE}, E_GUI_USR_EVT_FACTORY_RESET},
    {kSrcShopTest, {IR, GUI_KEY_TYPE_HOLD_8, GUI_KEY_IR_OPT}, E_GUI_USR_EVT_DSP_VER_READ},
    {kSrcShopTest, {IR, GUI_KEY_TYPE_HOLD_8, GUI_KEY_IR_XUPMIX}, E_GUI_USR_EVT_DSP_VER_READ},
    {kSrcShopTest, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_VOLUMEUP}, E_GUI_USR_EVT_VOL_UP},
    {kSrcShopTest, {IR, GUI_KEY_TYPE_REPEAT, GUI_KEY_IR_VOLUMEUP}, E_GUI_USR_EVT_VOL_UP_REPEAT},
    {kSrcShopTest, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_VOLUMEDOWN}, E_GUI_USR_EVT_VOL_DOWN},
    {kSrcShopTest, {IR, GUI_KEY_TYPE_REPEAT, GUI_KEY_IR_VOLUMEDOWN}, E_GUI_USR_EVT_VOL_DOWN_REPEAT},
    {GUI_SYS_STATE_ANY_SRC_SHOP, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_BASS_VOL_LEVEL}, E_GUI_USR_EVT_BASS_DISP},
    {GUI_SYS_STATE_ANY_SRC_SHOP, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_BASS_UP}, E_GUI_USR_EVT_BASS_ADD},
    {GUI_SYS_STATE_ANY_SRC_SHOP, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_BASS_DOWN}, E_GUI_USR_EVT_BASS_SUB},
    {GUI_SYS_STATE_ANY_SRC_SHOP, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_MIDRANGE_VOL_LEVEL}, E_GUI_USR_EVT_CENTER_DISP},
    {GUI_SYS_STATE_ANY_SRC_SHOP, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_MIDRANGE_ADD}, E_GUI_USR_EVT_CENTER_ADD},
    {GUI_SYS_STATE_ANY_SRC_SHOP, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_MIDRANGE_SUB}, E_GUI_USR_EVT_CENTER_SUB},
    {GUI_SYS_STATE_ANY_SRC_SHOP, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_TREBLE_VOL_LEVEL}, E_GUI_USR_EVT_TREBLE_DISP},
    {GUI_SYS_STATE_ANY_SRC_SHOP, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_TREBLE_UP}, E_GUI_USR_EVT_TREBLE_ADD},
    {GUI_SYS_STATE_ANY_SRC_SHOP, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_TREBLE_DOWN}, E_GUI_USR_EVT_TREBLE_SUB},
    {kSrcTest, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_LED_DIMMER}, E_GUI_USR_EVT_LCD_DIMMER_TOGGLE_1},
    {GUI_SYS_STATE_SRC_USB, {IR, GUI_KEY_TYPE_HOLD_7, GUI_KEY_IR_PLAYPAUSE}, E_GUI_USR_EVT_MUSIC_PLAY_MODE_TOGGLE},
    {kSrcTest, {IR, GUI_KEY_TYPE_HOLD_7, GUI_KEY_IR_LED_DIMMER}, E_GUI_USR_EVT_LCD_DIMMER_DISP},
    {GUI_SYS_STATE_SRC_BT, {IR, GUI_KEY_TYPE_HOLD_7, GUI_KEY_IR_BASS_VOL_LEVEL}, E_GUI_USR_EVT_BT_USB_UPGRADE},
    {kUsbShopTest, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_PLAYPAUSE}, E_GUI_USR_EVT_MUSIC_USB_PLAY},
    {kUsbShopTest, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_PREVIOUSSONG}, E_GUI_USR_EVT_MUSIC_USB_PREV},
    {kUsbShopTest, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_NEXTSONG}, E_GUI_USR_EVT_MUSIC_USB_NEXT},
    {kBtShopTest, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_PLAYPAUSE}, E_GUI_USR_EVT_MUSIC_BT_PLAY},
    {kBtShopTest, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_PREVIOUSSONG}, E_GUI_USR_EVT_MUSIC_BT_PREV},
    {kBtShopTest, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_NEXTSONG}, E_GUI_USR_EVT_MUSIC_BT_NEXT},
    {GUI_SYS_STATE_MENU, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_PREVIOUSSONG}, E_GUI_USR_EVT_MENU_SEL_0},
    {GUI_SYS_STATE_MENU, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_NEXTSONG}, E_GUI_USR_EVT_MENU_SEL_1},
    {GUI_SYS_STATE_MENU, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_VOLUMEUP}, E_GUI_USR_EVT_MENU_SET_0},
    {GUI_SYS_STATE_MENU, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_VOLUMEDOWN}, E_GUI_USR_EVT_MENU_SET_1},
    {GUI_SYS_STATE_MENU, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_PLAYPAUSE}, E_GUI_USR_EVT_MENU_EXIT},
    {GUI_SYS_STATE_ANY_SRC, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_XUPMIX}, E_GUI_USR_EVT_XUPMIX_TOGGLE},
    {kSrcTest, {IR, GUI_KEY_TYPE_HOLD_7, GUI_KEY_IR_PAIR}, E_GUI_USR_EVT_WIRELESS_AUD_START_PAIR},
    {kSrcTest, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_FACTORY_PAIR}, E_GUI_USR_EVT_WIRELESS_AUD_FACTORY_PAIR},
    {kSrcTest, {IR, GUI_KEY_TYPE_HOLD_7, GUI_KEY_IR_FACTORY_TEST_ENTER}, E_GUI_USR_EVT_PDT_MODE_ON},
    // In product-test mode every IR key but power and the two factory keys lights its key LED.
    {GUI_SYS_STATE_PDT, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_EARC}, E_GUI_USR_EVT_PDT_MODE_KEY_LED},
    {GUI_SYS_STATE_PDT, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_HDMI_IN}, E_GUI_USR_EVT_PDT_MODE_KEY_LED},
    {GUI_SYS_STATE_PDT, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_OPT}, E_GUI_USR_EVT_PDT_MODE_KEY_LED},
    {GUI_SYS_STATE_PDT, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_AUX}, E_GUI_USR_EVT_PDT_MODE_KEY_LED},
    {GUI_SYS_STATE_PDT, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_BT}, E_GUI_USR_EVT_PDT_MODE_KEY_LED},
    {GUI_SYS_STATE_PDT, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_USB}, E_GUI_USR_EVT_PDT_MODE_KEY_LED},
    {GUI_SYS_STATE_PDT, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_PAIR}, E_GUI_USR_EVT_PDT_MODE_KEY_LED},
    {GUI_SYS_STATE_PDT, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_XUPMIX}, E_GUI_USR_EVT_PDT_MODE_KEY_LED},
    {GUI_SYS_STATE_PDT, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_PLAYPAUSE}, E_GUI_USR_EVT_PDT_MODE_KEY_LED},
    {GUI_SYS_STATE_PDT, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_VOLUMEUP}, E_GUI_USR_EVT_PDT_MODE_KEY_LED},
    {GUI_SYS_STATE_PDT, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_VOLUMEDOWN}, E_GUI_USR_EVT_PDT_MODE_KEY_LED},
    {GUI_SYS_STATE_PDT, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_PREVIOUSSONG}, E_GUI_USR_EVT_PDT_MODE_KEY_LED},
    {GUI_SYS_STATE_PDT, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_NEXTSONG}, E_GUI_USR_EVT_PDT_MODE_KEY_LED},
    {GUI_SYS_STATE_PDT, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_MUTE}, E_GUI_USR_EVT_PDT_MODE_KEY_LED},
    {GUI_SYS_STATE_PDT, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_LED_DIMMER}, E_GUI_USR_EVT_PDT_MODE_KEY_LED},
    {GUI_SYS_STATE_PDT, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_BASS_VOL_LEVEL}, E_GUI_USR_EVT_PDT_MODE_KEY_LED},
    {GUI_SYS_STATE_PDT, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_BASS_UP}, E_GUI_USR_EVT_PDT_MODE_KEY_LED},
    {GUI_SYS_STATE_PDT, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_BASS_DOWN}, E_GUI_USR_EVT_PDT_MODE_KEY_LED},
    {GUI_SYS_STATE_PDT, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_MIDRANGE_VOL_LEVEL}, E_GUI_USR_EVT_PDT_MODE_KEY_LED},
    {GUI_SYS_STATE_PDT, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_MIDRANGE_ADD}, E_GUI_USR_EVT_PDT_MODE_KEY_LED},
    {GUI_SYS_STATE_PDT, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_MIDRANGE_SUB}, E_GUI_USR_EVT_PDT_MODE_KEY_LED},
    {GUI_SYS_STATE_PDT, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_TREBLE_VOL_LEVEL}, E_GUI_USR_EVT_PDT_MODE_KEY_LED},
    {GUI_SYS_STATE_PDT, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_TREBLE_UP}, E_GUI_USR_EVT_PDT_MODE_KEY_LED},
    {GUI_SYS_STATE_PDT, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_TREBLE_DOWN}, E_GUI_USR_EVT_PDT_MODE_KEY_LED},
    {GUI_SYS_STATE_PDT, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_MUSIC}, E_GUI_USR_EVT_PDT_MODE_KEY_LED},
    {GUI_SYS_STATE_PDT, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_MOVIE}, E_GUI_USR_EVT_PDT_MODE_KEY_LED},
    {GUI_SYS_STATE_PDT, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_VOICE}, E_GUI_USR_EVT_PDT_MODE_KEY_LED},
    {GUI_SYS_STATE_PDT, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_GAME}, E_GUI_USR_EVT_PDT_MODE_KEY_LED},
    {GUI_SYS_STATE_PDT, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_SPORT}, E_GUI_USR_EVT_PDT_MODE_KEY_LED},
    {GUI_SYS_STATE_PDT, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_NIGHT}, E_GUI_USR_EVT_PDT_MODE_KEY_LED},
    {GUI_SYS_STATE_PDT, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_SURROUND_VOL_LEVEL}, E_GUI_USR_EVT_PDT_MODE_KEY_LED},
    {GUI_SYS_STATE_PDT, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_SURROUND_ADD}, E_GUI_USR_EVT_PDT_MODE_KEY_LED},
    {GUI_SYS_STATE_PDT, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_SURROUND_SUB}, E_GUI_USR_EVT_PDT_MODE_KEY_LED},
    {GUI_SYS_STATE_PDT, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_PROMPT_VOL_LEVE}, E_GUI_USR_EVT_PDT_MODE_KEY_LED},
    {GUI_SYS_STATE_PDT, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_PROMPT_ADD}, E_GUI_USR_EVT_PDT_MODE_KEY_LED},
    {GUI_SYS_STATE_PDT, {IR, GUI_KEY_TYPE_RELEASE, GUI_KEY_IR_PROMPT_SUB}, E_GUI_USR_EVT_PDT_MODE_KEY_LED},
};

size_t guiKeyEvtMatch(uint32_t sysState, const GuiKeyEvt& key, size_t* rows, size_t max)
{
    size_t count = 0;
    for (size_t i = 0; i < GUI_KEY_EVT_ROWS; ++i) {
        const GuiKeyEvtRow& row = gGuiKeyEvtHash[i];
        if ((row.mask & sysState) == 0 || !sameKey(row.key, key)) {
            continue;
        }
        if (rows != nullptr && count < max) {
            rows[count] = i;
        }
        ++count;
    }
    return count;
}

const char* guiKeyIrLabel(uint32_t code)
{
    for (const GuiKeyIrMapRow& row : gGuiKeyIrMap) {
        if (static_cast<uint32_t>(row.code) == code) {
            return row.label;
        }
    }
    return nullptr;
}

uint32_t guiKeyTouchCodeMap(uint32_t touchCode)
{
    switch (touchCode) {
    case 63:
        return GUI_KEY_TOUCH_PAIR;
    case 69:
        return GUI_KEY_IR_VOLUMEUP;
    case 70:
        return GUI_KEY_IR_VOLUMEDOWN;
    case 71:
        return GUI_KEY_PANEL_SOURCE;
    case 72:
        return GUI_KEY_IR_POWER;
    case 73:
        return GUI_KEY_TOUCH_PDT;
    case 74:
        return GUI_KEY_TOUCH_ERP;
    case 75:
        return GUI_KEY_IR_BT;
    default:
        return 0;
    }
}

void guiKeyHoldTypeParser(uint16_t* msecCnt, uint16_t* secCnt, GuiKeyEvt* key, uint32_t sysState)
{
    if (msecCnt == nullptr || secCnt == nullptr || key == nullptr) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    if (*msecCnt % 5 == 0) {
        ++*secCnt;
    }
    key->key_type = GUI_KEY_TYPE_NONE;
    for (const HoldLine& line : kHoldLines) {
        if (line.source != key->source || !holdLineHasCode(line, key->key_code) || (sysState & line.mask) == 0) {
            continue;
        }
        bool met = false;
        switch (line.when) {
        case HoldWhen::SecIs:
            met = *secCnt == line.sec;
            break;
        case HoldWhen::MsecEven:
            met = *msecCnt % 2 == 0;
            break;
        case HoldWhen::Always:
            met = true;
            break;
        }
        if (met) {
            if (line.source == IR && key->key_code == GUI_KEY_IR_PAIR && line.mask == GUI_SYS_STATE_ANY_SRC_SHOP) {
                DBG_MOD_INFO(gGuiDbg, "pHoldKey->sec_cnt = %d ", *secCnt);
            }
            key->key_type = line.type;
            if (line.then == HoldThen::Reset) {
                *secCnt = 0;
            } else if (line.then == HoldThen::Park) {
                *secCnt = kParked;
            }
        }
        return;
    }
}

void guiKeyIrProcess(uint8_t kind, const struct input_event* ev)
{
    if (ev == nullptr) {
        return;
    }
    if (kind == GUI_KEY_DEV_PANEL) {
        panelWake(*ev);
    } else if (kind == GUI_KEY_DEV_IR) {
        irKey(*ev);
    }
}

void guiKeyTouchProcess(uint32_t touchType, uint32_t touchCode)
{
    GuiKeyEvt key{T, GUI_KEY_TYPE_NONE, guiKeyTouchCodeMap(touchCode)};
    const uint32_t state = guiManagerAppStateGet();
    if (touchType == GUI_KEY_TOUCH_PRESS) {
        key.key_type = GUI_KEY_TYPE_PRESS;
    } else if (touchType == GUI_KEY_TOUCH_RELEASE) {
        gKey.msecCnt = 0;
        gKey.secCnt = 0;
        key.key_type = gKey.touchHold.load() != 0 ? GUI_KEY_TYPE_HOLD_RELEASE : GUI_KEY_TYPE_RELEASE;
        gKey.touchHold = 0;
    } else if (touchType == GUI_KEY_TOUCH_HOLD) {
        gKey.touchHold = 1;
        ++gKey.msecCnt;
        runHoldParser(key, state);
    }
    DBG_MOD_INFO(gGuiDbg, "[sys_state=0x%x, key_type=%d, key_code=%d]", state, static_cast<int>(key.key_type),
                 static_cast<int>(key.key_code));
    if (key.key_code == GUI_KEY_IR_POWER && key.key_type == GUI_KEY_TYPE_RELEASE && state == GUI_SYS_STATE_IDLE) {
        smPmStateDoneWait();
        post(E_GUI_USR_EVT_POWER_ON, 0);
        return;
    }
    scanTable(key, state, false);
}

uint8_t guiKeyMenuTimerClrGet(uint32_t keyCode)
{
    switch (keyCode) {
    case GUI_KEY_IR_VOLUMEUP:
    case GUI_KEY_IR_VOLUMEDOWN:
    case GUI_KEY_IR_POWER:
    case GUI_KEY_IR_PLAYPAUSE:
    case GUI_KEY_MENU:
    case GUI_KEY_IR_NEXTSONG:
    case GUI_KEY_IR_PREVIOUSSONG:
        return 1;
    default:
        return 0;
    }
}

void guiKeyInit(void)
{
    if (gKey.inited.load() != 0) {
        return;
    }
    guiWrapperMusicRegisterCbk(guiKeyPasswordClear);
    gKey.inited = 1;
}

void guiKeyExit(void)
{
    gKey.inited = 0;
}
