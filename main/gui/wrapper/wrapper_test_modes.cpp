/*
 * Passes test-mode requests straight on to the device wrappers and keeps no state of its own.
 * Slots that read their argument run it through refused first, so a null pointer is logged and no
 * wrapper is called. The two slots that ignore their argument act on null as well.
 */
#include "main/gui/wrapper/wrapper_test_modes.h"

#include "main/gui/link/wrapper_wireless.h"
#include "main/gui/wrapper/wrapper_amp.h"
#include "main/gui/wrapper/wrapper_bt.h"
#include "main/gui/wrapper/wrapper_hdmi.h"
#include "main/gui/wrapper/wrapper_log.h"
#include "main/gui/wrapper/wrapper_music.h"
#include "main/gui/wrapper/wrapper_usb.h"

namespace {

// True tells the caller to return before it dereferences the pointer.
bool refused(const void* arg)
{
    if (arg == nullptr) {
        DBG_MOD_ERR(gWrapperDbg, "Param Error!");
        return true;
    }
    return false;
}

}  // namespace

void guiWrapperWidgetBypassSet(const uint8_t* on)
{
    if (refused(on)) {
        return;
    }
    guiWrapperAmpBypassSet(on);
    guiWrapperMusicBypassSet(on);
    guiWrapperWirelessAudBypassSet(on);
}

void guiWrapperWidget1D8PowerSet(const uint8_t* mode)
{
    if (refused(mode)) {
        return;
    }
    DBG_MOD_ERR(gWrapperDbg, "1D8Power mode = %d!", *mode);
    guiWrapperMusic1D8PowerSet(*mode);
}

void guiWrapperWidgetStandardTestSet(const uint8_t* on)
{
    if (refused(on)) {
        return;
    }
    guiWrapperMusicStandardTestSet(*on);
}

void guiWrapperWidgetEqTestSet(const uint8_t* on)
{
    if (refused(on)) {
        return;
    }
    guiWrapperMusicEqTestSet(*on);
}

void guiWrapperWidgetPdtSet(const uint32_t* audSrc)
{
    if (refused(audSrc)) {
        return;
    }
    guiWrapperMusicPdtSet(nullptr);
    // Read once, so the music and HDMI clears get the same source; the Bluetooth clear takes none.
    const uint32_t src = *audSrc;
    guiWrapperMusicSrcInClr(&src);
    guiWrapperHdmiSrcInClr(&src);
    guiWrapperBtSrcInClr();
}

void guiWrapperWidgetPdtKey(const void*)
{
    guiWrapperMusicPdtSet(nullptr);
}

void guiWrapperWidgetUsbTuning(const void*)
{
    DBG_MOD_ERR(gWrapperDbg, "USB Tuning!");
    // Role 0 is device mode; the module's USB connection is dropped before adb starts.
    guiWrapperUsbRoleSet(0);
    guiWrapperBtUsbConnSet(0);
    guiWrapperUsbAdbStart();
}
