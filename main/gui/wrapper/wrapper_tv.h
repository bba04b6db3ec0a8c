// The TV-partner protocols' side of the wrapper core: the four callbacks each protocol is given
// (its view of the soundbar's settings, the Bluetooth MAC and the CEC send hook), the settings
// callbacks behind them, and the registration of both tables at the wrapper layer's start.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

// One CEC frame as a protocol's analyser takes it: the bytes (five header bytes: initiator and
// destination, CEC_OP_VENDOR_COMMAND_WITH_ID and the vendor id; then the protocol's opcode and
// its operands) and the count of the protocol's opcode and operands.
constexpr uint32_t GUI_WRAPPER_CEC_FRAME_MAX = 16;
constexpr uint32_t GUI_WRAPPER_TV_HEADER_SIZE = 5;
using GuiWrapperTvHeader = std::array<uint8_t, GUI_WRAPPER_TV_HEADER_SIZE>;
struct GuiWrapperTvFrame {
    std::array<uint8_t, GUI_WRAPPER_CEC_FRAME_MAX> bytes;
    uint8_t count;
};
constexpr uint32_t GUI_WRAPPER_TV_OPCODE_AT = GUI_WRAPPER_TV_HEADER_SIZE;
constexpr uint32_t GUI_WRAPPER_TV_OPERAND_AT = GUI_WRAPPER_TV_OPCODE_AT + 1;

// The framing both protocols share. Inline, so that the protocols, which the registration below
// calls into, do not call back into this file.
// 1 when `frame` starts with `header`.
inline uint8_t guiWrapperTvHeaderChk(const uint8_t* frame, uint8_t len, const GuiWrapperTvHeader& header)
{
    return frame != nullptr && len >= header.size() && std::equal(header.begin(), header.end(), frame) ? 1 : 0;
}

// A received frame into `out`; false for 5 bytes or fewer, or more than a CEC frame holds.
inline bool guiWrapperTvFrameFill(const uint8_t* frame, uint8_t len, GuiWrapperTvFrame* out)
{
    if (frame == nullptr || out == nullptr || len <= GUI_WRAPPER_TV_HEADER_SIZE || len > GUI_WRAPPER_CEC_FRAME_MAX) {
        return false;
    }
    *out = GuiWrapperTvFrame{};
    std::memcpy(out->bytes.data(), frame, len);
    out->count = static_cast<uint8_t>(len - GUI_WRAPPER_TV_HEADER_SIZE);
    return true;
}

// {header, opcode, data[0..n-1]} into `out`: its length, or 0 when it would not fit.
inline uint8_t guiWrapperTvFrameBuild(const GuiWrapperTvHeader& header, uint8_t opcode, const uint8_t* data,
                                      uint8_t n, std::array<uint8_t, GUI_WRAPPER_CEC_FRAME_MAX>& out)
{
    if (n > GUI_WRAPPER_CEC_FRAME_MAX - GUI_WRAPPER_TV_OPERAND_AT || (n > 0 && data == nullptr)) {
        return 0;
    }
    out.fill(0);
    std::copy(header.begin(), header.end(), out.begin());
    out[GUI_WRAPPER_TV_OPCODE_AT] = opcode;
    if (n > 0) {
        std::memcpy(&out[GUI_WRAPPER_TV_OPERAND_AT], data, n);
    }
    return static_cast<uint8_t>(GUI_WRAPPER_TV_OPERAND_AT + n);
}

// A TV-partner protocol's callbacks, in this order. The protocol copies the table.
struct GuiWrapperTvCbk {
    // Fills the protocol's whole setting view.
    void (*settingGet)(uint8_t* view);
    // Takes the view the protocol has just changed; `reset` 1 after a reset to its defaults.
    void (*settingSet)(const uint8_t* view, uint32_t reset);
    // Fills the 6-byte Bluetooth MAC.
    void (*btMacGet)(uint8_t* mac);
    // Sends one CEC frame of `len` bytes (at most 16).
    void (*cecSnd)(const uint8_t* frame, uint8_t len);
};

// The wrapper core's settings callbacks. Each keeps the view as the protocol last set it (its
// defaults before the first set), with two bytes tied to the system:
// - EzPlay (6 bytes): the last byte, the TV-symphony flag, is the wrapper record's `tv_symphony`,
//   read on every get and written on every set;
// - Roku (9 bytes): the last byte is the display dimmer level in use, read on every get; a set
//   does not change the dimmer.
void guiWrapperTvEzplayGet(uint8_t* view);
void guiWrapperTvEzplaySet(const uint8_t* view, uint32_t reset);
void guiWrapperTvRokuGet(uint8_t* view);
void guiWrapperTvRokuSet(const uint8_t* view, uint32_t reset);
// A changed TV item: nothing to do.
void guiWrapperTvItemInd(uint32_t item);

// Builds the Roku table, then the EzPlay table, and hands each to its protocol.
void guiWrapperTvCbkRegister(void);
