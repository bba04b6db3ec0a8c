// The 5.8 GHz module's firmware upgrade: one worker thread programs a firmware file into the
// module's transmitter or, through it, its receiver over slot 1's registers, posting its progress
// to the GUI and its end to the registered callback.
#pragma once

#include <cstdint>

// What the last worker ended with; the end event carries it after the module.
enum GuiWrapperWavrelUpgradeResult : uint32_t {
    GUI_WRAPPER_WAVREL_UPG_RESULT_NONE = 0,     // none started yet, or one still running
    GUI_WRAPPER_WAVREL_UPG_RESULT_DONE = 1,
    GUI_WRAPPER_WAVREL_UPG_RESULT_FAILED = 2,   // a malformed file or a failed step
    GUI_WRAPPER_WAVREL_UPG_RESULT_NO_FILE = 3,  // the file did not appear
};

enum GuiWrapperWavrelUpgradeOrigin : uint32_t {
    GUI_WRAPPER_WAVREL_UPG_ORIGIN_UDISK = 0,
    GUI_WRAPPER_WAVREL_UPG_ORIGIN_OTA = 1,
};

enum GuiWrapperWavrelUpgradeSide : uint32_t {
    GUI_WRAPPER_WAVREL_UPG_SIDE_TX = 0,
    GUI_WRAPPER_WAVREL_UPG_SIDE_RX = 1,
};

// The end event (E_GUI_SYS_EVT_UDISK_UPGRADE_DONE) the worker hands the callback: the module
// (1 receiver, 2 transmitter) and the result, each a little-endian u32.
constexpr uint16_t GUI_WRAPPER_WAVREL_UPG_END_SIZE = 8;

using GuiWrapperWavrelUpgradeCbk = void (*)(uint16_t id, const uint8_t* data, uint16_t len);

// Once only; a second call does nothing. Exit waits for a worker still at work.
void guiWrapperWavrelUpgradeInit(void);
void guiWrapperWavrelUpgradeExit(void);

// Keeps the end callback (null ignored) for the next Start, which hands it to its worker; a
// refused Start forgets it.
void guiWrapperWavrelUpgradeRegisterCbk(GuiWrapperWavrelUpgradeCbk cbk);
// Stops the module's status poll and starts the worker on `path` (a system path) for `side`.
// 0 started; -1 a null path or one of 96 characters or more; -2 no such file; -3 the worker did
// not start, or one is still at work.
int32_t guiWrapperWavrelUpgradeStart(uint32_t origin, uint32_t side, const char* path);
// Ends a worker still waiting for its file; an upgrade under way runs to its end.
void guiWrapperWavrelUpgradeStop(void);
// 1 from Start until the worker ends or Stop.
uint8_t guiWrapperWavrelUpgradeStsGet(void);
uint32_t guiWrapperWavrelUpgradeResultGet(void);
// Posts the upgrade percent of `side` to the GUI, unless the upgrade came by OTA or the value is
// the last one posted.
void guiWrapperWavrelUpgradePercentDisp(uint32_t side, uint32_t percent);
