/*
 * Holds the module's debug level in gDmDbg; gDmFnDbg is built from it and so is defined second.
 */
#include "main/device_mngr/dm_log.h"

DbgModule gDmDbg{"<DM>", "device_mngr", DBG_LAYER_APP, DM_DBG_LEVEL_START, {DbgPrefix::Tag, DbgEnd::None}};
DbgModule gDmFnDbg{"<DM>", {DbgPrefix::TagFunc, DbgEnd::None}, gDmDbg};

uint16_t dmGetDbgLevel(void)
{
    return gDmDbg.level();
}

void dmSetDbgLevel(uint16_t level)
{
    gDmDbg.setLevel(level);
}
