// Production-test events: the factory tester's commands, which the module-link dispatcher turns
// into GUI events 0xF000..0xF007 and 0xFF00..0xFF0C and the GUI manager routes here. They select
// sources, set volume, EQ, dimmer and display patterns, start a factory reset or bypass mode and
// answer version queries; no allow window holds them back. Runs on the GUI manager's thread.
#pragma once

#include "main/gui/msg/gui_msg.h"

#include <cstdint>

// Once: the display test starts at pattern 4.
void guiPdtInit(void);
void guiPdtExit(void);

// Acts on one production-test event; ids of the range it does not know are ignored, a null event
// is refused ("Param Error!").
void guiPdtEvtProcess(const GuiMsg* msg);
// Only logs the tester's default sales country.
void guiPdtSetSalesCountry(uint8_t country);
// Posts the EQ selection event of preset 0..5, or for 255 the bypass event; other values are
// refused ("Param Error!").
void guiPdtSetEq(uint8_t eq);
