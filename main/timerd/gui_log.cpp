/*
 * Holds the GUI log module, set up with the error level, and its level accessors.
 */
#include "main/timerd/gui_log.h"

DbgModule gGuiDbg{
    "<GUI>", "gui_manager.cpp", DBG_LAYER_APP, DBG_LEVEL_ERROR, {DbgPrefix::FuncTag, DbgEnd::NewlineCrLf}};

uint16_t guiManagerGetDbgLevel(void)
{
    return gGuiDbg.level();
}

void guiManagerSetDbgLevel(uint16_t level)
{
    gGuiDbg.setLevel(level);
}
