// Logs of the configuration store: "<ACFG>[function:line]:" then the text. The store's own lines
// follow its debug level; the item table's and the accessors' follow the accessors' level, which is
// the state manager's (acfg_accessor.h).
#pragma once

#include "main/acfg/acfg_accessor.h"
#include "main/cli/dbg_level.h"

#include <cstdint>

// The store's debug level (layer bit included), and the console's way to change it.
uint16_t acfgGetDbgLevel(void);
void acfgSetDbgLevel(uint16_t level);

// The store's own lines; those of the item table and the accessors; and the lines of the GUI's
// record-map style, "[function,line]:<FLASH>" then the text, under the store's level.
extern DbgModule gAcfgDbg;
extern DbgModule gAcfgSmDbg;
extern DbgModule gAcfgFlashDbg;
