// The HDMI chip's firmware upgrade over I2C: one worker thread loads the firmware file, puts the
// chip in programming mode, erases it, writes and verifies the image, writes the validity tag and
// leaves programming mode, posting its progress to the GUI.
#pragma once

#include <cstdint>

enum GuiWrapperHdmiUpgradeOrigin : uint32_t {
    GUI_WRAPPER_HDMI_UPG_ORIGIN_UDISK = 0,
    GUI_WRAPPER_HDMI_UPG_ORIGIN_OTA = 1,
};

// What the last worker ended with.
enum GuiWrapperHdmiUpgradeResult : uint32_t {
    GUI_WRAPPER_HDMI_UPG_RESULT_NONE = 0,     // none started yet, or one still running
    GUI_WRAPPER_HDMI_UPG_RESULT_DONE = 1,
    GUI_WRAPPER_HDMI_UPG_RESULT_FAILED = 2,   // a malformed file or a failed step
    GUI_WRAPPER_HDMI_UPG_RESULT_NO_FILE = 3,  // the file did not appear
};

// The wrapper calls the upgrade makes: the music mute at its start (read first, and given back
// after a failure), and the HDMI wrapper's chip I2C power and progress display. The wrapper layer
// hands them over before it starts the wrappers; a call left null is skipped.
struct GuiWrapperHdmiUpgradeCbk {
    int32_t (*musicMuteSet)(const uint8_t* mute);
    void (*i2cPwrSet)(uint8_t on);
    void (*percentDisp)(uint32_t percent);
    uint8_t (*musicMuteGet)(void);
};
void guiWrapperHdmiUpgradeCbkSet(const GuiWrapperHdmiUpgradeCbk* cbk);
// Called on the worker's thread when a stick upgrade does not end done, before its end event: what
// the stick starter changed ahead of Start is its to give back. Kept until replaced (null: none).
void guiWrapperHdmiUpgradeFailCbkSet(void (*cbk)(void));

// Once only; a second call does nothing. Exit stops and joins a worker still running.
void guiWrapperHdmiUpgradeInit(void);
void guiWrapperHdmiUpgradeExit(void);

// Mutes the music, powers the chip's I2C side, sets the GUI state to upgrade and starts the
// worker on `path` (a system path). 0 started; -1 a null path or one of 64 characters or more;
// -2 no such file; -3 one is still at work (nothing changed), or the worker did not start (the
// mute, the chip's I2C power and the GUI state given back). An upgrade that does not end done (a
// refused file, a failed step, no file) gives the music its mute back, and a stick upgrade posts
// the U-disk end event, which leaves the upgrade state; success ends in a restart instead.
int32_t guiWrapperHdmiUpgradeStart(uint32_t origin, const char* path);
// Ends a worker still waiting for its file; a flash under way runs to its end.
void guiWrapperHdmiUpgradeStop(void);
// 1 from Start until the worker ends or Stop.
uint8_t guiWrapperHdmiUpgradeStsGet(void);
uint32_t guiWrapperHdmiUpgradeResultGet(void);
// The origin of the last Start, which the progress display reads.
uint32_t guiWrapperHdmiUpgradeOriginGet(void);
