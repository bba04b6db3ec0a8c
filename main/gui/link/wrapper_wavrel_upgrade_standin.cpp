// Stand-in for the 5.8 GHz module's firmware upgrade until it is built: each call is recorded.
#include "main/gui/link/wrapper_wavrel_upgrade.h"

#include "main/gui/wrapper/call_log/wrapper_call_log.h"

void guiWrapperWavrelUpgradeInit(void)
{
}

void guiWrapperWavrelUpgradeExit(void)
{
}

// Logs only whether a callback was given and keeps no copy, so nothing here ever calls it.
void guiWrapperWavrelUpgradeRegisterCbk(GuiWrapperWavrelUpgradeCbk cbk)
{
    wrapperCallLog(WRAPPER_SOURCE_CALL_LOG, "%s %s", __func__, cbk != nullptr ? "set" : "null");
}

int32_t guiWrapperWavrelUpgradeStart(uint32_t origin, uint32_t side, const char* path)
{
    // Passing a null pointer to %s is undefined, so a null path is logged as text.
    wrapperCallLog(WRAPPER_SOURCE_CALL_LOG, "%s %u %u %s", __func__, origin, side, path != nullptr ? path : "(null)");
    return 0;
}

void guiWrapperWavrelUpgradeStop(void)
{
    wrapperCallLog(WRAPPER_SOURCE_CALL_LOG, "%s", __func__);
}

uint8_t guiWrapperWavrelUpgradeStsGet(void)
{
    return 0;
}

uint32_t guiWrapperWavrelUpgradeResultGet(void)
{
    // With the status fixed at 0, a polling caller reads an upgrade that has already ended well.
    return GUI_WRAPPER_WAVREL_UPG_RESULT_DONE;
}
