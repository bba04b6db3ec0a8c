// Logging of the CEC application: one debug level for the whole subsystem (errors, API,
// information; initially errors and API), read by every thread that logs and set from the console.
// Every line is tagged "<CEC>": a text that starts with the tag is printed as it stands, any other
// text after "<CEC>[function,line]:".
#pragma once

#include "main/cli/dbg_level.h"

#include <cstdint>

constexpr uint16_t CEC_DBG_LEVEL_DEFAULT = DBG_LEVEL_ERROR | DBG_LEVEL_API;

// The stored level ORed with the application layer bit (0x100).
uint16_t cecGetDbgLevel(void);
// Stores the low 16 bits of `level`.
void cecSetDbgLevel(uint32_t level);

// The subsystem's module; a newline is added to a text that ends in none.
extern DbgModule gCecDbg;
