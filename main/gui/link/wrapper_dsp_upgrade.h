// The USB-stick system upgrade: checks the stick's four system images, silences the music, puts
// the GUI in its upgrade state and asks "upg_control" to flash them; a progress thread turns the
// flashing program's reports on the queue of ftok("/usr/bin/upgrade", 1) into upgrade-percent
// events, with a slow artificial progress (5 % every 5 s, up to 35 %) while the package unpacks.
#pragma once

#include <cstdint>

// Once only; a second call does nothing. Exit stops the progress thread, removes the queue (which
// wakes the thread), joins it and deletes the timer.
void guiWrapperDspUpgradeInit(void);
// The music wrapper's mute, set when an upgrade starts; the wrapper layer registers it before it
// starts the wrappers (unset: the music is left as it is).
void guiWrapperDspUpgradeMuteSetRegister(int32_t (*set)(const uint8_t* mute));
void guiWrapperDspUpgradeExit(void);

// Starts the upgrade when the stick mounted at `mountRoot` holds the four images; a missing one
// changes nothing and is logged.
void guiWrapperDspUpgradeStart(const char* mountRoot);
// The progress thread ends at its next report.
void guiWrapperDspUpgradeStop(void);

// The artificial progress's step (5000 ms on the board).
void guiWrapperDspUpgradeStepSet(uint32_t ms);
