/*
 * Answers a TV partner's EzPlay requests over CEC and reports the soundbar's own changes. A frame
 * enters through guiWrapperEzplayRead, which checks its length, and goes to
 * guiWrapperEzplayAnalyze, which takes the lock, refreshes the setting view through a callback and
 * dispatches on the opcode; answers leave through sndLocked. All state sits in one EzplayObj: the
 * public functions that touch it take its lock, and the Locked helpers expect it held. The
 * registered callbacks run under that lock too, so one that called back into these functions would
 * block on itself.
 */
#include "main/gui/wrapper/wrapper_ezplay.h"

#include "main/cec/msg/cec_opcode.h"
#include "main/gui/wrapper/wrapper_log.h"

#include <algorithm>
#include <mutex>

// Indexed by the soundbar's EQ mode: mode 2 goes out as 5.
const std::array<uint8_t, GUI_WRAPPER_EZPLAY_EQ_MODES> gGuiWrapperEzplayTVEq = {1, 0, 5, 2, 3, 4, 6};
// Indexed by the received value: 5 is kept as mode 2.
const std::array<uint8_t, GUI_WRAPPER_EZPLAY_EQ_MODES> gGuiWrapperEzplaySBEq = {0, 1, 3, 4, 5, 2, 8};
// As an all-parameters answer this reads {1, 1, 128, 128, 2}: EQ 0 maps to 1, 5 + 123 is 128 and
// the 3 is capped at 2.
const std::array<uint8_t, GUI_WRAPPER_EZPLAY_VIEW_SIZE> gGuiWrapperEzplayDefaultSetting = {0, 1, 5, 5, 3, 0};

namespace {

// The first byte holds the CEC sender in its high half and the receiver in its low half, 0 being
// the TV and 5 the audio system; kSbHeader swaps the two.
constexpr GuiWrapperTvHeader kTvHeader = {0x05, CEC_OP_VENDOR_COMMAND_WITH_ID, 0xA8, 0x82, 0x00};
constexpr GuiWrapperTvHeader kSbHeader = {0x50, CEC_OP_VENDOR_COMMAND_WITH_ID, 0xA8, 0x82, 0x00};

// A give request is answered with its own opcode plus one, such as 0xA0 with 0xA1. Setting or
// getting an item is answered with ITEM_VALUE, a reset with ALL_PARAMS.
enum Opcode : uint8_t {
    GIVE_SUPPORT_FEATURES = 0x90,
    SUPPORT_FEATURES = 0x91,
    GIVE_TV_SYMPHONY_SUPPORT = 0x92,
    TV_SYMPHONY_SUPPORT = 0x93,
    GIVE_DEVICE_ID = 0x94,
    DEVICE_ID = 0x95,
    GIVE_ALL_PARAMS = 0xA0,
    ALL_PARAMS = 0xA1,
    SET_ITEM_VALUE = 0xA2,
    GET_ITEM_VALUE = 0xA3,
    ITEM_VALUE = 0xA4,
    UPDATE_ITEM_VALUE = 0xA5,
    RESET_ALL_PARAMS = 0xA6,
    SET_TV_SYMPHONY = 0xA7,
    GIVE_TV_SYMPHONY = 0xA8,
    TV_SYMPHONY = 0xA9,
};

constexpr uint8_t kSupportedFeatures = 0x1F;
// The two level items travel offset by this (modulo 256).
constexpr uint8_t kLevelOffset = 123;
// The capped item is reported at most as this; a set of this is kept as kItemCappedKept.
constexpr uint8_t kItemCappedMax = 2;
constexpr uint8_t kItemCappedKept = 3;
constexpr uint8_t kMacSize = 6;
constexpr uint8_t kSymphonyAt = 5;

// The view is a working copy that settingGet refills and settingSet hands out whole.
// symphonySupported stays 0 until Init.
struct EzplayObj {
    std::mutex lock;
    std::array<uint8_t, GUI_WRAPPER_EZPLAY_VIEW_SIZE> view = gGuiWrapperEzplayDefaultSetting;
    GuiWrapperTvCbk cbk{};
    uint8_t symphonySupported = 0;
    std::array<uint8_t, kMacSize> mac{};
    uint8_t init = 0;
};

// C++ builds a function-local static once, on first use, even when threads race for it.
EzplayObj& obj()
{
    static EzplayObj o;
    return o;
}

// Everything below runs with the object's lock held.

void settingGetLocked(EzplayObj& o)
{
    if (o.cbk.settingGet != nullptr) {
        o.cbk.settingGet(o.view.data());
    }
}

// Hands over the whole view, not the changed byte. reset is 1 for a return to the defaults and 0
// for a single change.
void settingSetLocked(EzplayObj& o, uint32_t reset)
{
    if (o.cbk.settingSet != nullptr) {
        o.cbk.settingSet(o.view.data(), reset);
    }
}

void sndLocked(EzplayObj& o, uint8_t opcode, const uint8_t* data, uint8_t n)
{
    if (o.cbk.cecSnd == nullptr) {
        return;
    }
    std::array<uint8_t, GUI_WRAPPER_CEC_FRAME_MAX> frame{};
    // A length of 0 means that no frame was built, so nothing is sent.
    const uint8_t len = guiWrapperTvFrameBuild(kSbHeader, opcode, data, n, frame);
    if (len == 0) {
        DBG_MOD_ERR(gEzplayDbg, "Param Error!");
        return;
    }
    o.cbk.cecSnd(frame.data(), len);
}

// The wire value of one item, as a get and an unsolicited report send it.
uint8_t itemValue(const EzplayObj& o, uint8_t item)
{
    // Item n sits at view[n - 1]. A level of 5 goes out as 128, and 200 wraps to 67 because the
    // sum is cut to eight bits.
    switch (item) {
    case EZPLAY_ITEM_EQ:
        if (o.view[0] < GUI_WRAPPER_EZPLAY_EQ_MODES) {
            return gGuiWrapperEzplayTVEq[o.view[0]];
        }
        DBG_MOD_ERR(gEzplayDbg, "eq_mode = %d!", o.view[0]);
        return 0;
    case EZPLAY_ITEM_PLAIN:
    case EZPLAY_ITEM_CAPPED:
        return o.view[item - 1];
    case EZPLAY_ITEM_LEVEL_A:
    case EZPLAY_ITEM_LEVEL_B:
        return static_cast<uint8_t>(o.view[item - 1] + kLevelOffset);
    default:
        return 0;
    }
}

// Turns a wire value back into its view byte: a level of 128 becomes 5, and 100 wraps to 233. An
// unknown item or an EQ value outside the table leaves the view as it was.
void storeItem(EzplayObj& o, uint8_t item, uint8_t value)
{
    switch (item) {
    case EZPLAY_ITEM_EQ:
        if (value < GUI_WRAPPER_EZPLAY_EQ_MODES) {
            o.view[0] = gGuiWrapperEzplaySBEq[value];
        } else {
            DBG_MOD_ERR(gEzplayDbg, "eq_mode=%d err!", value);
        }
        break;
    case EZPLAY_ITEM_PLAIN:
        o.view[1] = value;
        break;
    case EZPLAY_ITEM_LEVEL_A:
    case EZPLAY_ITEM_LEVEL_B:
        o.view[item - 1] = static_cast<uint8_t>(value - kLevelOffset);
        break;
    case EZPLAY_ITEM_CAPPED:
        o.view[4] = value == kItemCappedMax ? kItemCappedKept : value;
        break;
    default:
        break;
    }
}

void allParamsLocked(EzplayObj& o)
{
    // Checked before the mode is used as a table index; a mode outside the table ends the request
    // without an answer.
    if (o.view[0] >= GUI_WRAPPER_EZPLAY_EQ_MODES) {
        DBG_MOD_ERR(gEzplayDbg, "eq_mode = %d!", o.view[0]);
        return;
    }
    const uint8_t params[5] = {gGuiWrapperEzplayTVEq[o.view[0]], o.view[1],
                               static_cast<uint8_t>(o.view[2] + kLevelOffset),
                               static_cast<uint8_t>(o.view[3] + kLevelOffset), std::min(o.view[4], kItemCappedMax)};
    sndLocked(o, ALL_PARAMS, params, sizeof(params));
}

// A request without the operands it needs is dropped rather than read past its end.
bool hasOperands(const EzplayFrame& f, uint8_t n)
{
    // The count includes the opcode, so two operands mean a count of 3. The test for 0 keeps the
    // subtraction from wrapping to 255.
    const uint8_t operands = f.count > 0 ? static_cast<uint8_t>(f.count - 1) : 0;
    if (operands < n) {
        DBG_MOD_ERR(gEzplayDbg, "param len = %d error!", f.count);
        return false;
    }
    return true;
}

// The pointer carries no length, so hasOperands has to be asked first.
const uint8_t* operandsOf(const EzplayFrame& f)
{
    return &f.bytes[GUI_WRAPPER_TV_OPERAND_AT];
}

void deviceIdLocked(EzplayObj& o)
{
    DBG_MOD_ERR(gEzplayDbg, "Give_DeviceID");
    if (o.cbk.btMacGet != nullptr) {
        o.cbk.btMacGet(o.mac.data());
    }
    DBG_MOD_ERR(gEzplayDbg, "MAC: %02x %02x %02x %02x %02x %02x", o.mac[0], o.mac[1], o.mac[2], o.mac[3], o.mac[4],
                o.mac[5]);
    sndLocked(o, DEVICE_ID, o.mac.data(), kMacSize);
}

void setItemLocked(EzplayObj& o, const EzplayFrame& f)
{
    DBG_MOD_ERR(gEzplayDbg, "Set_Item_Value");
    if (!hasOperands(f, 2)) {
        return;
    }
    const uint8_t* op = operandsOf(f);
    // Stored before the save, which reads the view. The answer echoes the operands as received:
    // item 5 set to 2 is kept as 3 but answered with 2.
    storeItem(o, op[0], op[1]);
    settingSetLocked(o, 0);
    const uint8_t answer[2] = {op[0], op[1]};
    sndLocked(o, ITEM_VALUE, answer, sizeof(answer));
}

void getItemLocked(EzplayObj& o, const EzplayFrame& f)
{
    DBG_MOD_ERR(gEzplayDbg, "Get_Item_Value");
    if (!hasOperands(f, 1)) {
        return;
    }
    const uint8_t* op = operandsOf(f);
    const uint8_t answer[2] = {op[0], itemValue(o, op[0])};
    sndLocked(o, ITEM_VALUE, answer, sizeof(answer));
}

void resetAllLocked(EzplayObj& o)
{
    DBG_MOD_ERR(gEzplayDbg, "Reset_All_Params");
    o.view = gGuiWrapperEzplayDefaultSetting;
    settingSetLocked(o, 1);
    allParamsLocked(o);
}

void setSymphonyLocked(EzplayObj& o, const EzplayFrame& f)
{
    DBG_MOD_ERR(gEzplayDbg, "Set_TVSymphony");
    // Dropped without an answer until Init has set symphonySupported.
    if (!hasOperands(f, 1) || o.symphonySupported == 0) {
        return;
    }
    const uint8_t* op = operandsOf(f);
    o.view[kSymphonyAt] = op[0];
    settingSetLocked(o, 0);
    sndLocked(o, TV_SYMPHONY, &op[0], 1);
}

void analyzeLocked(EzplayObj& o, const EzplayFrame& f)
{
    // A set changes one byte and then saves the entire view, so a stale copy would write old
    // values over newer ones.
    settingGetLocked(o);
    const uint8_t opcode = f.bytes[GUI_WRAPPER_TV_OPCODE_AT];
    DBG_MOD_ERR(gEzplayDbg, "opcode=0x%x", opcode);
    switch (opcode) {
    case GIVE_SUPPORT_FEATURES:
        DBG_MOD_ERR(gEzplayDbg, "Give_Support_Features");
        sndLocked(o, SUPPORT_FEATURES, &kSupportedFeatures, 1);
        break;
    case GIVE_TV_SYMPHONY_SUPPORT: {
        DBG_MOD_ERR(gEzplayDbg, "Give_TVSymphony_Support");
        const uint8_t supported = 1;
        sndLocked(o, TV_SYMPHONY_SUPPORT, &supported, 1);
        break;
    }
    case GIVE_DEVICE_ID:
        deviceIdLocked(o);
        break;
    case GIVE_ALL_PARAMS:
        DBG_MOD_ERR(gEzplayDbg, "Give_All_Params");
        allParamsLocked(o);
        break;
    case SET_ITEM_VALUE:
        setItemLocked(o, f);
        break;
    case GET_ITEM_VALUE:
        getItemLocked(o, f);
        break;
    case RESET_ALL_PARAMS:
        resetAllLocked(o);
        break;
    case SET_TV_SYMPHONY:
        setSymphonyLocked(o, f);
        break;
    case GIVE_TV_SYMPHONY:
        DBG_MOD_ERR(gEzplayDbg, "Give_TVSymphony");
        sndLocked(o, TV_SYMPHONY, &o.view[kSymphonyAt], 1);
        break;
    default:
        break;
    }
}

}  // namespace

void guiWrapperEzplayInit(void)
{
    EzplayObj& o = obj();
    std::lock_guard<std::mutex> lock(o.lock);
    if (o.init != 0) {
        return;
    }
    o.symphonySupported = 1;
    o.init = 1;
}

// Clears just the init mark, so that a later Init runs again; the callbacks and the view stay.
void guiWrapperEzplayExit(void)
{
    EzplayObj& o = obj();
    std::lock_guard<std::mutex> lock(o.lock);
    o.init = 0;
}

void guiWrapperEzplayRegisterCbk(const GuiWrapperTvCbk* cbk)
{
    if (cbk == nullptr) {
        return;
    }
    EzplayObj& o = obj();
    std::lock_guard<std::mutex> lock(o.lock);
    // Copied under the lock so that a frame being answered on another thread never meets a
    // half-written table.
    o.cbk = *cbk;
}

uint8_t guiWrapperEzplayloadChk(const uint8_t* frame, uint8_t len)
{
    return guiWrapperTvHeaderChk(frame, len, kTvHeader);
}

void guiWrapperEzplayRead(const uint8_t* frame, uint8_t len)
{
    EzplayFrame f{};
    if (!guiWrapperTvFrameFill(frame, len, &f)) {
        DBG_MOD_ERR(gEzplayDbg, "param len = %d error!", len);
        return;
    }
    // Analyze takes the lock itself, and std::mutex is not recursive, so it must not be held here.
    guiWrapperEzplayAnalyze(&f);
}

void guiWrapperEzplayAnalyze(const EzplayFrame* frame)
{
    if (frame == nullptr) {
        DBG_MOD_ERR(gEzplayDbg, "Param Error!");
        return;
    }
    EzplayObj& o = obj();
    std::lock_guard<std::mutex> lock(o.lock);
    analyzeLocked(o, *frame);
}

void guiWrapperEzplayUpdateItemValue(uint8_t item)
{
    EzplayObj& o = obj();
    std::lock_guard<std::mutex> lock(o.lock);
    // Refreshed first so that the report carries the present value. With item 3 at 5 it is {3,
    // 128}.
    settingGetLocked(o);
    DBG_MOD_ERR(gEzplayDbg, "item = %d!", item);
    const uint8_t report[2] = {item, itemValue(o, item)};
    sndLocked(o, UPDATE_ITEM_VALUE, report, sizeof(report));
}

void guiWrapperEzplayIndTVSymphony(void)
{
    EzplayObj& o = obj();
    std::lock_guard<std::mutex> lock(o.lock);
    settingGetLocked(o);
    sndLocked(o, TV_SYMPHONY, &o.view[kSymphonyAt], 1);
}

void guiWrapperEzplaySettingGet(void)
{
    EzplayObj& o = obj();
    std::lock_guard<std::mutex> lock(o.lock);
    settingGetLocked(o);
}

void guiWrapperEzplaySnd(uint8_t opcode, const uint8_t* data, uint8_t n)
{
    EzplayObj& o = obj();
    std::lock_guard<std::mutex> lock(o.lock);
    sndLocked(o, opcode, data, n);
}
