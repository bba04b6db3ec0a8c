// The GUI's log: one level shared by the GUI manager, its widgets, the wrapper layer and the GUI
// timers, and the line shape "[function,line]:<GUI>" then the text. The GUI manager's console
// commands `gdl` and `sdl` read and set the level.
#pragma once

#include "main/cli/dbg_level.h"

#include <cstdint>

// The GUI's debug level; the getter adds the application-layer bit.
uint16_t guiManagerGetDbgLevel(void);
void guiManagerSetDbgLevel(uint16_t level);

// The GUI's module: errors only until the GUI manager starts and opens every level.
extern DbgModule gGuiDbg;
