// The 5.8 GHz module's firmware upgrade.
#pragma once

#include <cstdint>

// What the last worker ended with; the end event carries it after the module.
enum GuiWrapperWavrelUpgradeResult : uint32_t {
    GUI_WRAPPER_WAVREL_UPG_RESULT_NONE = 0,     // none started yet, or one still running
    GUI_WRAPPER_WAVREL_UPG_RESULT_DONE = 1,
    GUI_WRAPPER_WAVREL_UPG_RESULT_FAILED = 2,   // a malformed file or a failed step
    GUI_WRAPPER_WAVREL_UPG_RESULT_NO_FILE = 3,  // the file did not appear
};

using GuiWrapperWavrelUpgradeCbk = void (*)(uint16_t id, const uint8_t* data, uint16_t len);

// Once only; a second call does nothing. Exit undoes it.
void guiWrapperWavrelUpgradeInit(void);
void guiWrapperWavrelUpgradeExit(void);

// Keeps the progress and result callback.
void guiWrapperWavrelUpgradeRegisterCbk(GuiWrapperWavrelUpgradeCbk cbk);
// `side` 0 transmitter, 1 receiver. 0 when started.
int32_t guiWrapperWavrelUpgradeStart(uint32_t origin, uint32_t side, const char* path);
// Ends a worker still waiting for its file; an upgrade under way runs to its end.
void guiWrapperWavrelUpgradeStop(void);
// 1 from Start until the worker ends or Stop.
uint8_t guiWrapperWavrelUpgradeStsGet(void);
uint32_t guiWrapperWavrelUpgradeResultGet(void);
