/*
 * Defines the one log module shared by the CEC code, with accessors that let the console change
 * its level.
 */
#include "main/cec/cec_dbg.h"

#include "main/cec/msg/cec_app_msg.h"

DbgModule gCecDbg{
    "<CEC>", CEC_APP_NAME, DBG_LAYER_APP, CEC_DBG_LEVEL_DEFAULT, {DbgPrefix::TagFuncUntagged, DbgEnd::EnsureNewline}};

uint16_t cecGetDbgLevel(void)
{
    return gCecDbg.level();
}

void cecSetDbgLevel(uint32_t level)
{
    gCecDbg.setLevel(static_cast<uint16_t>(level & 0xFFFFu));
}
