// The source slots of the wrapper table: each hands the widget's source to the music, HDMI and
// Bluetooth wrappers (and the phone app) in a fixed order, without stopping at a failing one.
#include "main/gui/wrapper/wrapper_general.h"

#include "main/gui/link/wrapper_brontal.h"
#include "main/gui/msg/gui_msg.h"
#include "main/gui/wrapper/gui_wrapper_setting.h"
#include "main/gui/wrapper/wrapper_bt.h"
#include "main/gui/wrapper/wrapper_hdmi.h"
#include "main/gui/wrapper/wrapper_log.h"
#include "main/gui/wrapper/wrapper_music.h"
#include "main/gui/wrapper/wrapper_usb.h"

#include <chrono>
#include <thread>

namespace {

constexpr uint32_t kSrcOptical = 2;
constexpr uint32_t kSrcBt = 3;
constexpr uint32_t kSrcUsb = 5;
constexpr std::chrono::milliseconds kForceClrSettle{300};

// Shared by the forced and the manual clear. The Bluetooth clear takes no source, so it runs
// whichever source is being cleared. The pointer goes on unchecked: callers rule out null first.
void clearEverywhere(const uint32_t* audSrc)
{
    guiWrapperMusicSrcInClr(audSrc);
    guiWrapperHdmiSrcInClr(audSrc);
    guiWrapperBtSrcInClr();
}

}  // namespace

// Blocks for at least 100 ms, since the HDMI wrapper sleeps after the switch, and for about 600 ms
// when each of its retries fails.
void guiWrapperWidgetHdmiSrcInSet(const uint32_t* audSrc)
{
    if (audSrc == nullptr) {
        DBG_MOD_ERR(gWrapperDbg, "Param Error!");
        return;
    }
    DBG_MOD_ERR(gWrapperDbg, "aud_src=%d!", static_cast<int>(*audSrc));
    guiWrapperHdmiSrcStsSet(*audSrc);
}

void guiWrapperWidgetForceSrcInClr(const uint32_t* audSrc)
{
    DBG_MOD_ERR(gWrapperDbg, "************************!");
    if (audSrc == nullptr) {
        DBG_MOD_ERR(gWrapperDbg, "Param Error!");
        return;
    }
    if (*audSrc == kSrcUsb) {
        const uint8_t stop = 0;
        guiWrapperUsbMusicPlayTimeGet(&stop);
    }
    clearEverywhere(audSrc);
    // The wait runs on the calling thread, which handles nothing else until it ends.
    std::this_thread::sleep_for(kForceClrSettle);
}

void guiWrapperWidgetManualSrcInClr(const uint32_t* audSrc)
{
    if (audSrc == nullptr) {
        DBG_MOD_ERR(gWrapperDbg, "Param Error!");
        return;
    }
    const uint32_t state = guiManagerAppStateGet();
    DBG_MOD_ERR(gWrapperDbg, "sys_state=0x%x!", state);
    const GuiWrapperSetting rec = guiWrapperSettingCopy();
    // The decision rests on the record's source, not on the argument. In TRANSIT with auto wake
    // on, a record source of 0 keeps everything as it is, while 3 or 5 lets the clears run.
    const bool keptForWake =
        state == GUI_SYS_STATE_TRANSIT && rec.aud_src != kSrcUsb && rec.aud_src != kSrcBt && rec.auto_wake_en != 0;
    if (!keptForWake) {
        clearEverywhere(audSrc);
    }
    DBG_MOD_ERR(gWrapperDbg, "clr_src=%d!", static_cast<int>(*audSrc));
}

// Null is the one value refused here. The HDMI wrapper turns away a source above 5 by itself,
// after the music wrapper has been called and before the Bluetooth one is.
void guiWrapperWidgetManualSrcInSet(const uint32_t* audSrc)
{
    if (audSrc == nullptr) {
        DBG_MOD_ERR(gWrapperDbg, "Param Error!");
        return;
    }
    guiWrapperMusicManualSrcInSet(audSrc);
    guiWrapperHdmiManualSrcInSet(audSrc);
    guiWrapperBtManualSrcInSet(*audSrc);
}

void guiWrapperWidgetRoutingSrcInClr(const uint32_t* audSrc)
{
    if (audSrc == nullptr) {
        DBG_MOD_ERR(gWrapperDbg, "Param Error!");
        return;
    }
    guiWrapperMusicSrcInClr(audSrc);
    // The HDMI side ignores the value: it stops its timers and forgets the routing, and sends the
    // state manager no clear.
    guiWrapperHdmiRoutingSrcInClr(*audSrc);
}

void guiWrapperWidgetRoutingSrcInSet(const uint32_t* routing)
{
    if (routing == nullptr) {
        DBG_MOD_ERR(gWrapperDbg, "Param Error!");
        return;
    }
    guiWrapperMusicRoutingSrcInSet(routing);
    guiWrapperHdmiRoutingSrcInSet(routing);
    guiWrapperBtRoutingSrcInSet(*routing);
    const uint8_t optical = *routing == kSrcOptical ? 1 : 0;
    guiWrapperBrontalManualSrcInSet(&optical);
}

// A null argument answers 0, which the caller cannot tell from a source without a signal.
uint8_t guiWrapperWidgetSignalInputGet(const uint32_t* audSrc)
{
    if (audSrc == nullptr) {
        DBG_MOD_ERR(gWrapperDbg, "Param Error!");
        return 0;
    }
    const uint8_t signal = guiWrapperMusicSrcInputGet(*audSrc);
    DBG_MOD_ERR(gWrapperDbg, "aud_src=%d, signal_input=%d!", static_cast<int>(*audSrc), signal);
    return signal;
}
