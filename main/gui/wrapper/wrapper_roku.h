// Roku TV-partner protocol: its messages in CEC Vendor Command With ID frames
// (CEC_OP_VENDOR_COMMAND_WITH_ID, vendor id 8A C7 2E). A Roku TV finds the soundbar, opens a
// session, reads its firmware version and sets or resets its state.
//
// The object is used under one lock, as the EzPlay one: frames arrive on the input daemon's
// status thread, the state report may come from any other.
#pragma once

#include "main/gui/wrapper/wrapper_tv.h"

#include <array>
#include <cstdint>

using RokuFrame = GuiWrapperTvFrame;

// The setting view; its last byte is the display dimmer level.
constexpr uint32_t GUI_WRAPPER_ROKU_VIEW_SIZE = 9;
// The view after a reset.
extern const std::array<uint8_t, GUI_WRAPPER_ROKU_VIEW_SIZE> gGuiWrapperRokuDefaultSetting;
// The soundbar's firmware version word (0.3.3) as the accept answer codes it.
constexpr uint16_t GUI_WRAPPER_ROKU_FW_VERSION = 0x33;

// Once only; a second call does nothing. Exit undoes it.
void guiWrapperRokuInit(void);
void guiWrapperRokuExit(void);
// Copies the callback table; null is ignored.
void guiWrapperRokuRegisterCbk(const GuiWrapperTvCbk* cbk);

// 1 when the frame starts with the TV's Roku header {05 A0 8A C7 2E}.
uint8_t guiWrapperRokuPayloadChk(const uint8_t* frame, uint8_t len);
// A received frame: 5 bytes or fewer, or more than a CEC frame holds, are dropped with
// "param len = %d error!"; otherwise it is analysed and answered.
void guiWrapperRokuRead(const uint8_t* frame, uint8_t len);
void guiWrapperRokuAnalyze(const RokuFrame* frame);
// Refreshes the view and sends the state report (which carries nothing in this system).
void guiWrapperRokuIndReportState(void);
void guiWrapperRokuSettingGet(void);
// Sends {50 A0 8A C7 2E, opcode, data[0..n-1]}; nothing without a send callback or when the frame
// would not fit a CEC frame.
void guiWrapperRokuSnd(uint8_t opcode, const uint8_t* data, uint8_t n);
