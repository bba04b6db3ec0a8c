// Pairing and playback-control widgets: Bluetooth and wireless-subwoofer pairing, the USB player's
// play, previous and next (a burst of steps sends only its last file), the Bluetooth player's
// controls and the USB play mode. Pairing results come back as status events (link-status widgets).
#include "main/gui/gui_widget.h"

#include "main/gui/gui_ops.h"
#include "main/gui/gui_widget_disp.h"
#include "main/gui/gui_widget_cbk_priv.h"
#include "main/gui/gui_widget_util_priv.h"
#include "main/gui/tone/gui_tone.h"
#include "main/timerd/gui_log.h"

#include <array>

namespace {

constexpr uint32_t kSrcBt = 3;
constexpr uint32_t kSrcUsb = 5;
constexpr uint32_t kBtPairing = 1;
// Statuses from this value up accept the Bluetooth player's controls, so the check is a single
// "less than".
constexpr uint32_t kBtLinked = 4;  // 4 connected, 5 paused, 6 playing
constexpr uint32_t kWirelessPairMs = 300000;
// Wait between a previous or next step and the command to the player; it ends before the step's
// 2500 ms label does.
constexpr uint32_t kUsbCtrlMs = 1500;
constexpr uint16_t kUsbStepShowMs = 2500;
constexpr uint8_t kCtrlPlay = 1;
constexpr uint8_t kCtrlPrev = 2;
constexpr uint8_t kCtrlNext = 3;
constexpr uint8_t kCtrlCount = 4;
constexpr uint8_t kPlayModes = 2;

// Common end of the select and toggle calls. The mode goes into the record before the store call,
// because that call gets only a setting id and no value. Callers pass 0 or 1.
void playModeApply(uint32_t mode)
{
    DBG_MOD_INFO(gGuiDbg, "play_mode = %u!", static_cast<unsigned>(mode));
    guiWidgetDispUdiskPlayMode(mode);
    guiWidgetChange([mode](GuiWidgetSetting& s) { return s.usb_play_mode = mode; });
    guiWidgetSlotCallWith<GUI_WIDGET_CBK_USB_PLAY_MODE_SET>(mode);
    guiWidgetSlotSettingSet(GUI_WRAPPER_SETTING_USB_PLAY_MODE);
}

}  // namespace

void guiWidgetBtPairProcess(void)
{
    // Status 1 lies below kBtLinked, so guiWidgetMusicBtProcess refuses player controls until a
    // status of 4 or more is recorded.
    guiWidgetChange([](GuiWidgetSetting& s) { return s.bt_sts = kBtPairing; });
    guiWidgetSlotCallWith<GUI_WIDGET_CBK_BT_PAIR>(uint32_t{0});
    guiToneBtStsProcess(E_GUI_SYS_EVT_BT_PAIRING);
}

// Shows the pairing picture first and looks at the window timer second, so a repeated request can
// still bring the picture back although it starts nothing.
void guiWidgetWirelessAudStartPairProcess(void)
{
    const uint32_t sts = guiWidgetSnapshot().wireless_aud_sts;
    DBG_MOD_INFO(gGuiDbg, "wireless_aud_sts=%u", static_cast<unsigned>(sts));
    if (sts != GUI_WIRELESS_AUD_STS_PAIRING) {
        guiWidgetDispWirelessAudioSts(GUI_WIRELESS_AUD_STS_PAIRING);
    }
    // A request inside a running pairing window neither restarts pairing nor lengthens it.
    if (guiWidgetTimerRunning(GUI_WIDGET_TIMER_WIRELESS_PAIR)) {
        return;
    }
    guiWidgetSlotCallWith<GUI_WIDGET_CBK_WIRELESS_AUD_START_PAIR>(uint32_t{0});
    // The window lasts five minutes; its end is handled by guiWidgetWirelessPairTimeoutCbk.
    guiWidgetTimerStart(GUI_WIDGET_TIMER_WIRELESS_PAIR, kWirelessPairMs);
}

void guiWidgetWirelessPairTimeoutCbk(uint32_t)
{
    // With the ended status in the record, the next start request sees something other than
    // PAIRING and draws the pairing picture again.
    guiWidgetChange([](GuiWidgetSetting& s) { return s.wireless_aud_sts = GUI_WIRELESS_AUD_STS_PAIR_ENDED; });
    guiWidgetDispWirelessAudioSts(GUI_WIRELESS_AUD_STS_PAIR_ENDED);
    guiWidgetSlotCallWith<GUI_WIDGET_CBK_WIRELESS_AUD_STOP_PAIR>(uint32_t{0});
}

void guiWidgetWirelessAudFactoryPairProcess(void)
{
    // Unlike the user's pairing, this one starts no window timer and leaves the recorded status
    // alone.
    guiWidgetSlotCallWith<GUI_WIDGET_CBK_WIRELESS_AUD_FACTORY_PAIR>(uint32_t{0});
}

// Play goes out at once, while previous and next only record a target file and leave the sending
// to guiWidgetMusicUsbCtrlTimeoutCbk. The file list is searched on each accepted request, so the
// wrap-around uses a fresh count.
void guiWidgetMusicUsbProcess(uint8_t ctrl)
{
    if (ctrl >= kCtrlCount || guiWidgetSnapshot().aud_src != kSrcUsb) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    if (guiWidgetTimerRunning(GUI_WIDGET_TIMER_USB_PLAY)) {
        DBG_MOD_INFO(gGuiDbg, "Udisk Music is Playing!");
        return;
    }
    uint32_t count = 0;
    const int32_t ret = guiWidgetSlotCall<GUI_WIDGET_CBK_USB_UDISK_FILELIST_SEARCH>(&count);
    // A search result of 0 means the disk is there; another result marks it offline in the record
    // and ends the request below.
    const uint32_t online = guiWidgetChange([ret](GuiWidgetSetting& s) { return s.udisk_sts = ret == 0 ? 1 : 0; });
    DBG_MOD_INFO(gGuiDbg, "ret=%d, fileNum=%u!", ret, static_cast<unsigned>(count));
    if (online == 0) {
        DBG_MOD_INFO(gGuiDbg, "Udisk Offline!");
        return;
    }
    if (count == 0) {
        DBG_MOD_INFO(gGuiDbg, "Udisk No File!");
        return;
    }
    // A step not yet sent: the next one moves on from it.
    const bool stepPending = guiWidgetTimerRunning(GUI_WIDGET_TIMER_USB_CTRL);
    // The base of a step is last_usb_file_idx, unless an unsent step exists, whose target then
    // becomes the base. With base 3 of 10 files, the first "next" targets 4; a second one before
    // the timer ends moves the base to 4 and targets 5, and the timer then sends 5.
    const uint32_t idx = guiWidgetChange([stepPending](GuiWidgetSetting& s) {
        if (stepPending) {
            s.last_usb_file_idx = s.usb_file_idx;
        }
        return s.last_usb_file_idx;
    });
    if (stepPending) {
        DBG_MOD_INFO(gGuiDbg, "usb_file_idx=%u!", static_cast<unsigned>(idx));
    }
    DBG_MOD_INFO(gGuiDbg, "music ctrl = %d, usb_file_idx=%u", ctrl, static_cast<unsigned>(idx));
    if (ctrl == kCtrlPlay) {
        // Play carries index 0 and leaves the recorded file index as it is.
        guiWidgetSlotCallWith<GUI_WIDGET_CBK_MUSIC_USB_CTRL>(GuiWidgetUsbCtrl{0, kCtrlPlay});
        return;
    }
    // Control 0 passes the range check at the top and is turned away here, after the disk status
    // has been updated.
    if (ctrl != kCtrlPrev && ctrl != kCtrlNext) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    uint32_t next = idx;
    // File indexes count from 1 and wrap. With 5 files, "previous" from 1 gives 5 and "next" from
    // 5 gives 1. Base 0, as after a power-on by the user, gives 5 and 1. A single file leaves the
    // index unchanged.
    if (count > 1) {
        if (ctrl == kCtrlPrev) {
            next = idx <= 1 ? count : idx - 1;
        } else {
            next = idx >= count ? 1 : idx + 1;
        }
    }
    // Index and direction are written in one change, so the timer callback reads a matching pair.
    guiWidgetChange([ctrl, next](GuiWidgetSetting& s) {
        s.music_sts = 0;
        s.udisk_ctl = ctrl;
        return s.usb_file_idx = next;
    });
    DBG_MOD_INFO(gGuiDbg, "usb_pp_file_idx=%u!", static_cast<unsigned>(next));
    guiOpsDispStaticOnceStr(ctrl == kCtrlPrev ? "PREV" : "NEXT", 1, kUsbStepShowMs, guiWidgetDispUDiskMusicPlaying);
    guiWidgetTimerStart(GUI_WIDGET_TIMER_USB_CTRL, kUsbCtrlMs);
}

void guiWidgetMusicUsbCtrlTimeoutCbk(uint32_t)
{
    // Takes the target from the record when the timer fires, not when it was started, which is why
    // a burst ends in one command for its last file.
    const GuiWidgetSetting s = guiWidgetSnapshot();
    DBG_MOD_INFO(gGuiDbg, "file_idx=%u, udisk_ctl=%u", static_cast<unsigned>(s.usb_file_idx),
                 static_cast<unsigned>(s.udisk_ctl));
    guiWidgetSlotCallWith<GUI_WIDGET_CBK_MUSIC_USB_CTRL>(GuiWidgetUsbCtrl{s.usb_file_idx, s.udisk_ctl});
}

void guiWidgetMusicBtProcess(uint8_t ctrl)
{
    const GuiWidgetSetting s = guiWidgetSnapshot();
    if (ctrl >= kCtrlCount || s.aud_src != kSrcBt) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    if (s.bt_sts < kBtLinked) {
        DBG_MOD_INFO(gGuiDbg, "BT isn't Connected!");
        return;
    }
    DBG_MOD_INFO(gGuiDbg, "ctrl=%d", ctrl);
    guiWidgetSlotCallWith<GUI_WIDGET_CBK_MUSIC_BT_CTRL>(uint32_t{ctrl});
}

void guiWidgetMusicPlayModeSelProcess(uint8_t mode)
{
    if (mode >= kPlayModes) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    playModeApply(mode);
}

void guiWidgetMusicPlayModeToggleProcess(void)
{
    const GuiWidgetSetting s = guiWidgetSnapshot();
    if (s.aud_src != kSrcUsb) {
        DBG_MOD_INFO(gGuiDbg, "current aud_src != usb src!");
        return;
    }
    // A recorded mode other than 0 goes back to 0, so an unexpected value also ends up in range.
    playModeApply(s.usb_play_mode == 0 ? 1 : 0);
}
