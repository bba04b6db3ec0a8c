/*
 * Answers vendor commands that a TV sends over CEC. A received frame is unpacked, its opcode
 * selects a handler, and a reply goes out through the registered cecSnd callback; without that
 * callback nothing is sent. Settings, callbacks and the MAC sit in one object behind a mutex.
 * Callbacks run with that mutex held, so they must not call back into the functions here that take
 * it.
 */
#include "main/gui/wrapper/wrapper_roku.h"

#include "main/cec/msg/cec_opcode.h"
#include "main/gui/wrapper/wrapper_log.h"

#include <mutex>

// Serves both as the view at start-up and as the values that a RESET command restores.
const std::array<uint8_t, GUI_WRAPPER_ROKU_VIEW_SIZE> gGuiWrapperRokuDefaultSetting = {0, 1, 5, 5, 5, 5, 5, 5, 3};

namespace {

// In CEC the first byte holds the sender in its high half and the receiver in its low half: 0x05
// goes from the TV (0) to the audio system (5), and the 0x50 of the reply header goes back. The
// last three bytes are the vendor ID, the same in both directions.
constexpr GuiWrapperTvHeader kTvHeader = {0x05, CEC_OP_VENDOR_COMMAND_WITH_ID, 0x8A, 0xC7, 0x2E};
constexpr GuiWrapperTvHeader kSbHeader = {0x50, CEC_OP_VENDOR_COMMAND_WITH_ID, 0x8A, 0xC7, 0x2E};

// INIT_SESSION, UNSUPPORTED_VERSION and FW_VERSION are sent from here; the others are received and
// handled in analyzeLocked.
enum Opcode : uint8_t {
    ANNOUNCE_PRESENCE = 0x10,
    INIT_SESSION = 0x11,
    ACCEPT_SESSION = 0x12,
    UNSUPPORTED_VERSION = 0x14,
    RESET_SESSION = 0x15,
    SET_STATE = 0x30,
    RESET = 0x33,
    FW_VERSION = 0x34,
};

// Announced protocol versions: from this one on a session opens; from the lower one on the TV is
// told its version is not supported; below it nothing is answered.
constexpr uint8_t kVersionSupported = 0x30;
constexpr uint8_t kVersionKnown = 0x10;
constexpr uint8_t kSetStateAnswer = '7';
constexpr uint8_t kMacSize = 6;

struct RokuObj {
    std::mutex lock;
    std::array<uint8_t, GUI_WRAPPER_ROKU_VIEW_SIZE> view = gGuiWrapperRokuDefaultSetting;
    GuiWrapperTvCbk cbk{};
    std::array<uint8_t, kMacSize> mac{};
    uint8_t init = 0;
};

// Built on first use, which C++ guarantees to happen once even when several threads arrive
// together.
RokuObj& obj()
{
    static RokuObj o;
    return o;
}

// Everything below runs with the object's lock held.

void settingGetLocked(RokuObj& o)
{
    if (o.cbk.settingGet != nullptr) {
        o.cbk.settingGet(o.view.data());
        DBG_MOD_ERR(gRokuDbg, "dimmer_lvl = %d", o.view[GUI_WRAPPER_ROKU_VIEW_SIZE - 1]);
    }
}

void sndLocked(RokuObj& o, uint8_t opcode, const uint8_t* data, uint8_t n)
{
    if (o.cbk.cecSnd == nullptr) {
        return;
    }
    std::array<uint8_t, GUI_WRAPPER_CEC_FRAME_MAX> frame{};
    const uint8_t len = guiWrapperTvFrameBuild(kSbHeader, opcode, data, n, frame);
    // A length of 0 means that no frame could be built, and nothing is sent.
    if (len == 0) {
        DBG_MOD_ERR(gRokuDbg, "Param Error!");
        return;
    }
    o.cbk.cecSnd(frame.data(), len);
}

// The state report, the set-state answer and the session reset carry nothing in this system.
void rspReportState(RokuObj&)
{
}

void rspSetState(RokuObj&)
{
}

void reqResetSession(RokuObj&)
{
}

void reqAnnouncePresence(RokuObj& o, uint8_t version)
{
    // Without this callback the MAC keeps its last value, which is all zeros at first, and the
    // answer is still sent.
    if (o.cbk.btMacGet != nullptr) {
        o.cbk.btMacGet(o.mac.data());
    }
    DBG_MOD_ERR(gRokuDbg, "MAC: %02x %02x %02x %02x %02x %02x", o.mac[0], o.mac[1], o.mac[2], o.mac[3], o.mac[4],
                o.mac[5]);
    uint8_t opcode = 0;
    // Version 0x30 opens a session, 0x2F is answered as unsupported, and 0x0F gets no answer. Both
    // answers carry the same nine bytes: three fixed ones and the MAC.
    if (version >= kVersionSupported) {
        DBG_MOD_ERR(gRokuDbg, "roku_version=0x%x", version);
        opcode = INIT_SESSION;
    } else if (version >= kVersionKnown) {
        DBG_MOD_ERR(gRokuDbg, "unknown_version=0x%x", version);
        opcode = UNSUPPORTED_VERSION;
    } else {
        return;
    }
    std::array<uint8_t, 3 + kMacSize> session = {'0', 0x81, '1'};
    std::copy(o.mac.begin(), o.mac.end(), session.begin() + 3);
    sndLocked(o, opcode, session.data(), static_cast<uint8_t>(session.size()));
}

void reqAcceptSession(RokuObj& o)
{
    constexpr uint16_t v = GUI_WRAPPER_ROKU_FW_VERSION;
    // Turns the packed version into text, one digit for the high byte and one for each half of the
    // low byte: 0x0123 becomes "1.2.3". Each part must be at most 9, since 10 would give ':'
    // instead of a digit.
    const uint8_t text[5] = {static_cast<uint8_t>((v >> 8) + '0'), '.', static_cast<uint8_t>(((v & 0xFF) >> 4) + '0'),
                             '.', static_cast<uint8_t>((v & 0x0F) + '0')};
    sndLocked(o, FW_VERSION, text, sizeof(text));
}

void analyzeLocked(RokuObj& o, const RokuFrame& f)
{
    // The view is refreshed for each frame, even one whose opcode is then ignored.
    settingGetLocked(o);
    const uint8_t opcode = f.bytes[GUI_WRAPPER_TV_OPCODE_AT];
    const uint8_t operand = f.bytes[GUI_WRAPPER_TV_OPERAND_AT];
    DBG_MOD_ERR(gRokuDbg, "opcode=0x%x", opcode);
    switch (opcode) {
    case ANNOUNCE_PRESENCE:
        DBG_MOD_ERR(gRokuDbg, "ROKU_AnnouncePresence");
        // Without its version byte the request reads as version 0: no answer.
        reqAnnouncePresence(o, f.count > 1 ? operand : 0);
        break;
    case ACCEPT_SESSION:
        DBG_MOD_ERR(gRokuDbg, "ROKU_AcceptSession");
        reqAcceptSession(o);
        break;
    case RESET_SESSION:
        DBG_MOD_ERR(gRokuDbg, "ROKU_ResetSession");
        reqResetSession(o);
        break;
    case SET_STATE:
        DBG_MOD_ERR(gRokuDbg, "ROKU_SetState: operand_len=%d", f.count);
        // The count includes the opcode, so 1 means that there is no operand.
        if (f.count <= 1) {
            rspReportState(o);
            DBG_MOD_ERR(gRokuDbg, "ROKU SetState <empty>");
        } else if (operand == kSetStateAnswer) {
            rspSetState(o);
        } else {
            rspReportState(o);
        }
        break;
    case RESET:
        DBG_MOD_ERR(gRokuDbg, "ROKU_Reset");
        // Replaces the view that was just fetched, then hands the defaults to settingSet so that
        // the system's settings follow.
        o.view = gGuiWrapperRokuDefaultSetting;
        if (o.cbk.settingSet != nullptr) {
            o.cbk.settingSet(o.view.data(), 1);
        }
        rspReportState(o);
        break;
    default:
        break;
    }
}

}  // namespace

void guiWrapperRokuInit(void)
{
    RokuObj& o = obj();
    std::lock_guard<std::mutex> lock(o.lock);
    o.init = 1;
}

void guiWrapperRokuExit(void)
{
    RokuObj& o = obj();
    std::lock_guard<std::mutex> lock(o.lock);
    o.init = 0;
}

void guiWrapperRokuRegisterCbk(const GuiWrapperTvCbk* cbk)
{
    // A null pointer leaves the callbacks registered earlier in place. Otherwise the whole set is
    // replaced, including members that are null in the new one.
    if (cbk == nullptr) {
        return;
    }
    RokuObj& o = obj();
    std::lock_guard<std::mutex> lock(o.lock);
    o.cbk = *cbk;
}

uint8_t guiWrapperRokuPayloadChk(const uint8_t* frame, uint8_t len)
{
    return guiWrapperTvHeaderChk(frame, len, kTvHeader);
}

void guiWrapperRokuRead(const uint8_t* frame, uint8_t len)
{
    // Unpacking works on a local frame and needs no lock. guiWrapperRokuAnalyze takes it, so it
    // must not be held here.
    RokuFrame f{};
    if (!guiWrapperTvFrameFill(frame, len, &f)) {
        DBG_MOD_ERR(gRokuDbg, "param len = %d error!", len);
        return;
    }
    guiWrapperRokuAnalyze(&f);
}

void guiWrapperRokuAnalyze(const RokuFrame* frame)
{
    if (frame == nullptr) {
        DBG_MOD_ERR(gRokuDbg, "Param Error!");
        return;
    }
    RokuObj& o = obj();
    std::lock_guard<std::mutex> lock(o.lock);
    analyzeLocked(o, *frame);
}

void guiWrapperRokuIndReportState(void)
{
    RokuObj& o = obj();
    std::lock_guard<std::mutex> lock(o.lock);
    settingGetLocked(o);
    rspReportState(o);
}

void guiWrapperRokuSettingGet(void)
{
    RokuObj& o = obj();
    std::lock_guard<std::mutex> lock(o.lock);
    settingGetLocked(o);
}

void guiWrapperRokuSnd(uint8_t opcode, const uint8_t* data, uint8_t n)
{
    RokuObj& o = obj();
    // Held until cecSnd returns, so frames sent from different threads go out one after another.
    std::lock_guard<std::mutex> lock(o.lock);
    sndLocked(o, opcode, data, n);
}
