/*
 * Turns remote, panel and touch key input into user events for the GUI manager. Remote and touch
 * keys become a GuiKeyEvt of source, type and code, and scanTable posts the event of each table
 * row that fits this key and the current system state. Repeats of a held key first pass through
 * guiKeyHoldTypeParser, which counts them and decides when the hold gets a type of its own. Panel
 * keys skip the table and can only post the power-on event. The counters in gKey carry a hold from
 * one call to the next until a release clears them.
 */
#include "main/gui/gui_key_priv.h"

#include "main/gui/gui_manager.h"
#include "main/gui/wrapper/wrapper_music.h"
#include "main/state_mngr/msg/sm_msg.h"
#include "main/timerd/gui_log.h"

#include <atomic>
#include <cstring>

namespace {

using namespace gui_key_rows;

constexpr uint16_t kSrcKeyDelayMs = 300;
constexpr uint16_t kParked = 100;

// Key state. The IR path runs on the key monitor's thread and the touch path on the Bluetooth
// link's; the counters are shared between them.
struct GuiKeyState {
    // Counts repeat events, not time; secCnt goes up by one at every fifth. A release on either
    // path clears both counters for both paths.
    std::atomic<uint16_t> msecCnt{0};
    std::atomic<uint16_t> secCnt{0};
    std::atomic<uint8_t> irHold{0};
    std::atomic<uint8_t> touchHold{0};
    std::atomic<uint8_t> irAnswered{0};  // a row answered the IR key down now, at press or repeat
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
    // A range check: it relies on the source events lying between these two in the enum, so an
    // event inserted there is delayed too.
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
// display from its screensaver stops the scan. The number of rows that matched.
size_t scanTable(const GuiKeyEvt& key, uint32_t sysState, bool fromIr)
{
    // As large as the table, so the count returned by guiKeyEvtMatch never exceeds the indices
    // stored here.
    size_t rows[GUI_KEY_EVT_ROWS];
    const size_t count = guiKeyEvtMatch(sysState, key, rows, GUI_KEY_EVT_ROWS);
    for (size_t i = 0; i < count; ++i) {
        const GuiKeyEvtRow& row = gGuiKeyEvtHash[rows[i]];
        // Runs only for a matched row, so a key without meaning in this state leaves the timer
        // alone. The dimmer key passes 0 here, yet the result still tells whether the display was
        // woken.
        const uint8_t woke = guiWrapperMusicTimerReset(guiKeyMenuTimerClrGet(key.key_code));
        if (fromIr && woke == 1 && row.key.key_code == GUI_KEY_IR_LED_DIMMER) {
            // Returns the full count although nothing is posted for this row, so irKey treats the
            // press as answered and does not report it as dropped.
            return count;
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
    return count;
}

// A remote key that meant nothing in this state from its press to its release, short or held,
// would vanish without a trace (the power-on transit is the usual case): say so, once per press.
void reportDropped(const GuiKeyEvt& key, uint32_t sysState)
{
    DBG_MOD_INFO(gGuiDbg, "%s,code=%u no event in sys_state=0x%x, key dropped", guiKeyIrLabel(key.key_code),
                 static_cast<unsigned>(key.key_code), sysState);
}

// A panel key only wakes the system: any record it delivers, whatever it is.
void panelWake(const struct input_event& ev)
{
    const uint32_t state = guiManagerAppStateGet();
    DBG_MOD_INFO(gGuiDbg, "Wakeup Code=0x%x, sys_state=0x%x", ev.code, state);
    // Off and idle are tested as bits, transit by equality. In transit, smPmStateDoneWait runs
    // before the event is posted; in other states the key is only logged.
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
    // The parser works on plain integers, so the atomics are copied out and written back
    // afterwards, including a secCnt it has reset or parked.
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
            // One repeat is enough to make this a hold release, whether or not the hold parser
            // gave any repeat a type. irHold is therefore cleared only after this choice.
            key.key_type = gKey.irHold.load() != 0 ? GUI_KEY_TYPE_HOLD_RELEASE : GUI_KEY_TYPE_RELEASE;
            guiKeyPasswordProcess(ev.code, &key);
        }
        gKey.irHold = 0;
    } else if (ev.value == 2) {
        gKey.irHold = 1;
        // Incremented before parsing, so the first repeat is number 1; at 0 the parser's modulo
        // test would count a whole step at once.
        ++gKey.msecCnt;
        runHoldParser(key, state);
    }
    if (ev.value == 1) {
        gKey.irAnswered = 0;
    }
    const size_t answered = scanTable(key, state, true);
    if (ev.value != 0) {
        if (answered != 0) {
            gKey.irAnswered = 1;
        }
        return;
    }
    // A code without a label keeps GUI_KEY_TYPE_NONE and is not reported. The flag covers the
    // whole press: if only the 15th repeat matched a row, the release stays silent even when it
    // matches none itself.
    const bool released = key.key_type == GUI_KEY_TYPE_RELEASE || key.key_type == GUI_KEY_TYPE_HOLD_RELEASE;
    if (released && answered == 0 && gKey.irAnswered.load() == 0) {
        reportDropped(key, state);
    }
    gKey.irAnswered = 0;
}

// One line of the hold parser: a key held in `mask` states gets `type` when its count is met.
enum class HoldWhen : uint8_t { SecIs, MsecEven, Always };
// What happens to secCnt once a line is met. With a limit of 3, Reset puts it back to 0, so a
// continued hold fires at repeats 15, 30, 45. Park sets it to 100, from where it counts on
// upwards, so the line does not fire again in that hold unless the counter wraps. Keep leaves it
// unchanged, for lines that do not look at secCnt.
enum class HoldThen : uint8_t { Keep, Reset, Park };
struct HoldLine {
    uint32_t source;
    // Unused slots are 0, which holdLineHasCode skips.
    uint32_t codes[4];
    uint32_t mask;
    HoldWhen when;
    // Read only for SecIs; the other conditions carry 0.
    uint16_t sec;
    uint32_t type;
    HoldThen then;
};

// The order matters where two lines share source, code and a state bit: the parser stops at the
// first, so the later one is never tried for that state.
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

// The touch panel's keys and the key code each stands for in the key table.
struct TouchKey {
    uint32_t touchCode;
    uint32_t keyCode;
};

constexpr TouchKey kTouchKeys[] = {
    {GUI_KEY_TOUCH_CODE_PAIR, GUI_KEY_TOUCH_PAIR},
    {GUI_KEY_TOUCH_CODE_VOLUME_UP, GUI_KEY_IR_VOLUMEUP},
    {GUI_KEY_TOUCH_CODE_VOLUME_DOWN, GUI_KEY_IR_VOLUMEDOWN},
    {GUI_KEY_TOUCH_CODE_SOURCE, GUI_KEY_PANEL_SOURCE},
    {GUI_KEY_TOUCH_CODE_POWER, GUI_KEY_IR_POWER},
    {GUI_KEY_TOUCH_CODE_PDT, GUI_KEY_TOUCH_PDT},
    {GUI_KEY_TOUCH_CODE_ERP, GUI_KEY_TOUCH_ERP},
    {GUI_KEY_TOUCH_CODE_BT, GUI_KEY_IR_BT},
};

bool holdLineHasCode(const HoldLine& line, uint32_t code)
{
    for (uint32_t c : line.codes) {
        // guiKeyTouchCodeMap returns 0 for an unknown touch code; without the zero test such a key
        // would match the empty slots of nearly every line.
        if (c != 0 && c == code) {
            return true;
        }
    }
    return false;
}

}  // namespace


size_t guiKeyEvtMatch(uint32_t sysState, const GuiKeyEvt& key, size_t* rows, size_t max)
{
    size_t count = 0;
    for (size_t i = 0; i < GUI_KEY_EVT_ROWS; ++i) {
        const GuiKeyEvtRow& row = gGuiKeyEvtHash[i];
        if ((row.mask & sysState) == 0 || !sameKey(row.key, key)) {
            continue;
        }
        // The count goes on past `max`: three matches with max 2 store two indices and return 3. A
        // null `rows` just counts.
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
    // Null marks a code outside the remote's map; irKey then gives its press and release no key
    // type.
    return nullptr;
}

uint32_t guiKeyTouchCodeMap(uint32_t touchCode)
{
    for (const TouchKey& key : kTouchKeys) {
        if (key.touchCode == touchCode) {
            return key.keyCode;
        }
    }
    return 0;
}

void guiKeyHoldTypeParser(uint16_t* msecCnt, uint16_t* secCnt, GuiKeyEvt* key, uint32_t sysState)
{
    if (msecCnt == nullptr || secCnt == nullptr || key == nullptr) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    // Five repeats make one step. For the remote's power key in a kSrcTest1d8 state, repeats 5 and
    // 10 bring secCnt to 1 and 2; repeat 15 brings it to 3, sets GUI_KEY_TYPE_HOLD_7 and resets
    // secCnt to 0.
    if (*msecCnt % 5 == 0) {
        ++*secCnt;
    }
    // Each repeat starts without a type, so one that meets no line reaches the table scan as
    // GUI_KEY_TYPE_NONE.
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
            // Every second repeat counts: repeats 2, 4 and 6 of a volume key become
            // GUI_KEY_TYPE_REPEAT, while 1, 3 and 5 stay without a type.
            met = *msecCnt % 2 == 0;
            break;
        case HoldWhen::Always:
            met = true;
            break;
        }
        if (met) {
            // Logged before the counter is parked, so the text shows the count that met the line,
            // 3, and not 100.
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
        // The first line that fits source, code and state ends the search even when its count is
        // not met yet.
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
    // Only a short press counts here: after a hold the type is GUI_KEY_TYPE_HOLD_RELEASE, which
    // goes to the table. Returning early keeps the table from posting a second event for the same
    // release.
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
        // scanTable hands this value to guiWrapperMusicTimerReset for each matched row.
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
    // Clears the flag alone; the key counters stay, and the next guiKeyInit registers the callback
    // again.
    gKey.inited = 0;
}
