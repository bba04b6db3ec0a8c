// The USB-stick system upgrade: checks the stick's four system images, silences the music, puts
// the GUI in its upgrade state and asks "upg_control" to flash them; a progress thread turns the
// flashing program's reports on the queue of ftok("/usr/bin/upgrade", 1) into upgrade-percent
// events, with a slow artificial progress (5 % every 5 s, up to 35 %) while the package unpacks.
#pragma once

#include <cstdint>

// Once only; a second call does nothing. Exit stops the progress thread, removes the queue (which
// wakes the thread), joins it and deletes the timer.
void guiWrapperDspUpgradeInit(void);
// The music wrapper's mute, set when an upgrade starts and read first to be given back; the
// wrapper layer registers both before it starts the wrappers (unset: the music is left as it is,
// and taken as unmuted).
void guiWrapperDspUpgradeMuteSetRegister(int32_t (*set)(const uint8_t* mute));
void guiWrapperDspUpgradeMuteGetRegister(uint8_t (*get)(void));
// The stick starter's own part of the upgrade: `take` is called by Start once the images are found
// and no upgrade runs, before anything else changes; `fail` when the upgrade then ends without
// flashing (Start's -4, or the flashing side's report that it will not flash, on the progress
// thread before the end event), to give back what `take` changed. Kept until replaced (null: none).
void guiWrapperDspUpgradeTakeCbkSet(void (*take)(void));
void guiWrapperDspUpgradeFailCbkSet(void (*fail)(void));
void guiWrapperDspUpgradeExit(void);

// Starts the upgrade when the stick mounted at `mountRoot` holds the four images: mutes the music,
// sets the GUI state to upgrade and asks "upg_control" to flash. 0 asked; -1 a null path; -2 an
// image missing and -3 an upgrade still under way (nothing changed); -4 no progress thread or the
// request not sent (the mute and the GUI state given back). A report that the flashing side will
// not flash (unpacking failed) gives the mute back and posts the U-disk end event, which leaves
// the upgrade state; success ends in a restart instead. Only the reports of the flash this start
// asked for count (those behind the upgrade application's mark of it): reports an earlier flash
// left queued, or that come while no upgrade runs, change nothing.
int32_t guiWrapperDspUpgradeStart(const char* mountRoot);
// The progress thread ends at its next report; the upgrade is no longer under way.
void guiWrapperDspUpgradeStop(void);

// The artificial progress's step (5000 ms on the board).
void guiWrapperDspUpgradeStepSet(uint32_t ms);
