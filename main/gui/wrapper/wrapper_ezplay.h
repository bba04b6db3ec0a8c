// EzPlay TV-partner protocol: its messages in CEC Vendor Command With ID frames
// (CEC_OP_VENDOR_COMMAND_WITH_ID, vendor id A8 82 00). The soundbar answers the TV's requests
// for its features, its device id, its sound parameters and the TV-symphony switch, and reports
// changes of its own.
//
// The object is used under one lock: frames arrive on the input daemon's status thread, the
// symphony report comes from the GUI thread.
#pragma once

#include "main/gui/wrapper/wrapper_tv.h"

#include <array>
#include <cstdint>

using EzplayFrame = GuiWrapperTvFrame;

// The setting view: items 1 (EQ) to 5, then the TV-symphony flag.
constexpr uint32_t GUI_WRAPPER_EZPLAY_VIEW_SIZE = 6;
// The item numbers of Set, Get and Update Item Value; item n is byte n - 1 of the view. Beside
// the EQ the protocol fixes the items only by how their values travel, which their names say.
enum EzplayItem : uint8_t {
    EZPLAY_ITEM_EQ = 1,       // through the EQ tables below
    EZPLAY_ITEM_PLAIN = 2,    // as it stands
    EZPLAY_ITEM_LEVEL_A = 3,  // offset by 123
    EZPLAY_ITEM_LEVEL_B = 4,  // offset by 123
    EZPLAY_ITEM_CAPPED = 5,   // at most 2 in the all-parameters answer; a set of 2 is kept as 3
};
constexpr uint32_t GUI_WRAPPER_EZPLAY_EQ_MODES = 7;
// Soundbar EQ mode 0..6 to the EzPlay EQ value, and back.
extern const std::array<uint8_t, GUI_WRAPPER_EZPLAY_EQ_MODES> gGuiWrapperEzplayTVEq;
extern const std::array<uint8_t, GUI_WRAPPER_EZPLAY_EQ_MODES> gGuiWrapperEzplaySBEq;
// The view after a reset.
extern const std::array<uint8_t, GUI_WRAPPER_EZPLAY_VIEW_SIZE> gGuiWrapperEzplayDefaultSetting;

// Once only; a second call does nothing. Exit undoes it.
void guiWrapperEzplayInit(void);
void guiWrapperEzplayExit(void);
// Copies the callback table; null is ignored.
void guiWrapperEzplayRegisterCbk(const GuiWrapperTvCbk* cbk);

// 1 when the frame starts with the TV's EzPlay header {05 A0 A8 82 00}.
uint8_t guiWrapperEzplayloadChk(const uint8_t* frame, uint8_t len);
// A received frame: 5 bytes or fewer, or more than a CEC frame holds, are dropped with
// "param len = %d error!"; otherwise it is analysed and answered.
void guiWrapperEzplayRead(const uint8_t* frame, uint8_t len);
void guiWrapperEzplayAnalyze(const EzplayFrame* frame);
// Unsolicited reports: one item (opcode 0xA5), the symphony flag (0xA9).
void guiWrapperEzplayUpdateItemValue(uint8_t item);
void guiWrapperEzplayIndTVSymphony(void);
// Refreshes the view through the settings-get callback.
void guiWrapperEzplaySettingGet(void);
// Sends {50 A0 A8 82 00, opcode, data[0..n-1]}; nothing without a send callback or when the
// frame would not fit a CEC frame.
void guiWrapperEzplaySnd(uint8_t opcode, const uint8_t* data, uint8_t n);
