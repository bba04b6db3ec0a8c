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

#define ACFG_ERR(fmt, ...) DBG_MOD_ERR(gAcfgDbg, fmt, ##__VA_ARGS__)
#define ACFG_API(fmt, ...) DBG_MOD_API(gAcfgDbg, fmt, ##__VA_ARGS__)
#define ACFG_INFO(fmt, ...) DBG_MOD_INFO(gAcfgDbg, fmt, ##__VA_ARGS__)
#define ACFG_SM_ERR(fmt, ...) DBG_MOD_ERR(gAcfgSmDbg, fmt, ##__VA_ARGS__)
#define ACFG_SM_INFO(fmt, ...) DBG_MOD_INFO(gAcfgSmDbg, fmt, ##__VA_ARGS__)
#define ACFG_FLASH_ERR(fmt, ...) DBG_MOD_ERR(gAcfgFlashDbg, fmt, ##__VA_ARGS__)
#define ACFG_FLASH_INFO(fmt, ...) DBG_MOD_INFO(gAcfgFlashDbg, fmt, ##__VA_ARGS__)
