/*
 * Defines the log modules of the store and of its accessors, with the calls that read and change
 * their levels. gAcfgFlashDbg is built from gAcfgDbg and gAcfgSmDbg from gSmDbg, so each base must
 * stay above its user: objects in one file are initialised in order.
 */
#include "main/acfg/acfg_log_priv.h"

#include "main/acfg/acfg_accessor.h"
#include "main/acfg/acfg_app.h"

DbgModule gAcfgDbg{"<ACFG>", ACFG_APP_NAME, DBG_LAYER_APP, 0x107, {DbgPrefix::TagFuncColon, DbgEnd::None}};
DbgModule gAcfgFlashDbg{"<FLASH>", {DbgPrefix::FuncTag, DbgEnd::NewlineCrLf}, gAcfgDbg};
DbgModule gSmDbg{"<SM>", "state_mngr", DBG_LAYER_APP, 511, {DbgPrefix::TagFunc, DbgEnd::None}};
DbgModule gAcfgSmDbg{"<ACFG>", {DbgPrefix::TagFuncColon, DbgEnd::None}, gSmDbg};

uint16_t acfgGetDbgLevel(void)
{
    return gAcfgDbg.level();
}

void acfgSetDbgLevel(uint16_t level)
{
    gAcfgDbg.setLevel(level);
}

uint16_t acfgAccessorGetDbgLevel(void)
{
    return gSmDbg.level();
}

void acfgAccessorSetDbgLevel(uint16_t level)
{
    gSmDbg.setLevel(level);
}
