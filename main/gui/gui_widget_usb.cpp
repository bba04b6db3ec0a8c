// USB-disk and play-time widgets: a stick's arrival selects the USB source and its removal is shown;
// the player's status and play time reach the display when nothing else owns it; a playing stick
// is checked for the test-mode markers.
#include "main/gui/gui_widget.h"

#include "main/gui/gui_manager.h"
#include "main/gui/gui_widget_cbk_priv.h"
#include "main/gui/gui_widget_disp.h"
#include "main/gui/gui_widget_source.h"
#include "main/gui/gui_widget_util_priv.h"
#include "main/gui/wrapper/wrapper_usb.h"
#include "main/timerd/gui_log.h"

#include <chrono>
#include <thread>

namespace {

constexpr uint32_t kSrcUsb = 5;
constexpr uint32_t kGstPending = 1;
constexpr uint32_t kMusicPlaying = 2;
constexpr uint8_t kMusicStsCount = 4;
constexpr uint32_t kSwitchPollMs = 100;
constexpr uint32_t kSwitchPolls = 35;
// GUI states in which the player's status is not shown: off, transit, idle, menu, product test.
constexpr uint32_t kNoMusicStsStates = GUI_SYS_STATE_OFF | GUI_SYS_STATE_TRANSIT | GUI_SYS_STATE_IDLE |
                                       GUI_SYS_STATE_MENU | GUI_SYS_STATE_PDT;
static_assert(kNoMusicStsStates == 0x1407);
constexpr uint32_t kNoPlayTimeStates =
    GUI_SYS_STATE_PDT | GUI_SYS_STATE_MENU | GUI_SYS_STATE_ON | GUI_SYS_STATE_IDLE | GUI_SYS_STATE_TRANSIT;

// The stick arrived while a source switch is still running: the switch is given up to 3.5 s.
// Only the GUI thread this blocks would normally end the switch, so the wait runs its bound.
void switchWait()
{
    for (uint32_t polls = 0; polls < kSwitchPolls; ++polls) {
        const uint32_t sts = guiWidgetSnapshot().src_gst_sts;
        if (sts != kGstPending) {
            return;
        }
        DBG_MOD_INFO(gGuiDbg, "src_gst_sts=%u, timeout_msec=%u", static_cast<unsigned>(sts),
                     static_cast<unsigned>(polls * kSwitchPollMs));
        std::this_thread::sleep_for(std::chrono::milliseconds(kSwitchPollMs));
    }
}

// Why the play time is not shown now, or null when it may be.
const char* playTimeHidden(const GuiWidgetSetting& s)
{
    if (s.mute_sts != 0) {
        return "No display music status in mute status!";
    }
    if (s.shop_mode_en != 0) {
        return "No display music status in shop status!";
    }
    if (s.ver_sts >= 1 && s.ver_sts <= 9) {
        return "No display music status in version show status!";
    }
    if (s.wireless_aud_sts == GUI_WIRELESS_AUD_STS_PAIRING) {
        return "No display music status in wireless pair status!";
    }
    if (s.udisk_sts != 1 || s.aud_src != kSrcUsb || (guiManagerAppStateGet() & kNoPlayTimeStates) != 0) {
        return "No display play time in no usb mode!";
    }
    if (s.lcd_dimmer_lvl == 0) {
        return "No display play time in dimmer off mode!";
    }
    const uint32_t mode = guiOpsDispModeGet();
    if (mode >= GUI_OPS_DISP_MODE_STATIC_ONCE && mode <= GUI_OPS_DISP_MODE_SCROLL_ONCE) {
        DBG_MOD_INFO(gGuiDbg, "disp_mode=%u", static_cast<unsigned>(mode));
        return "No display play time in blink, scroll, scroll once mode!";
    }
    return nullptr;
}

}  // namespace

void guiWidgetUDiskHotplugProcess(uint8_t plugged)
{
    if (plugged > 1) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    const bool changed = guiWidgetChange([plugged](GuiWidgetSetting& s) {
        if (s.udisk_sts == plugged) {
            return false;
        }
        s.udisk_sts = plugged;
        return true;
    });
    if (!changed) {
        return;
    }
    DBG_MOD_INFO(gGuiDbg, "udisk_sts=%d", plugged);
    if (plugged != 0) {
        switchWait();
        DBG_MOD_INFO(gGuiDbg, "aud_src=%u!", static_cast<unsigned>(guiWidgetSnapshot().aud_src));
        guiWidgetSrcSelProcess(kSrcUsb, 0);
    } else {
        guiWidgetTimerStop({GUI_WIDGET_TIMER_USB_CTRL, GUI_WIDGET_TIMER_USB_PLAY});
        guiWidgetDispUDiskHotplugSts(0);
        if (guiManagerAppStateGet() == GUI_SYS_STATE_1D8_POWER) {
            guiWidget1D8PowerModeProcess(0);
        }
    }
    guiWidgetSlotCallWith<GUI_WIDGET_CBK_MUSIC_TIMER_RESET>(uint8_t{0});
    guiWidgetChange([](GuiWidgetSetting& s) {
        s.last_usb_file_idx = 0;
        return s.music_sts = 0;
    });
}

void guiWidgetUDiskPowerOnEndProcess(void)
{
    if (guiWrapperUsbPowerOnEnd() != 1) {
        return;
    }
    // The stick mounted after the power key: its hot-plug, posted now, plays it as one put in a
    // moment later, even when the power-on's search found it, unless USB is the home source.
    guiWidgetChange([](GuiWidgetSetting& s) {
        if (s.aud_src != kSrcUsb) {
            s.udisk_sts = 0;
        }
    });
}

void guiWidgetUDiskMusicStsProcess(uint32_t fileIdx, uint8_t sts)
{
    const uint32_t state = guiManagerAppStateGet();
    DBG_MOD_INFO(gGuiDbg, "sys_state = 0x%x!", static_cast<unsigned>(state));
    if ((state & kNoMusicStsStates) != 0) {
        DBG_MOD_INFO(gGuiDbg, "No display music status!");
        return;
    }
    const GuiWidgetSetting s = guiWidgetSnapshot();
    if (sts >= kMusicStsCount || s.udisk_sts != 1 || s.aud_src != kSrcUsb) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    DBG_MOD_INFO(gGuiDbg, "file_idx=%u, usb_music_sts=%d", static_cast<unsigned>(fileIdx), sts);
    guiWidgetDispUDiskMusicSts(fileIdx, sts);
    guiWidgetChange([sts](GuiWidgetSetting& r) { return r.music_sts = sts; });
    if (sts == kMusicPlaying) {
        guiWidgetSlotCallWith<GUI_WIDGET_CBK_PLAY_TIME_GET>(uint8_t{1});
        // Also looks for the one-eighth power test's marker when the product test's is absent.
        guiWidgetPdtModeChk();
    }
}

void guiWidgetPlayTimeProcess(uint8_t min, uint8_t sec)
{
    const GuiWidgetSetting s = guiWidgetChange([min, sec](GuiWidgetSetting& r) {
        r.play_min = min;
        r.play_sec = sec;
        return r;
    });
    if (const char* why = playTimeHidden(s)) {
        DBG_MOD_INFO(gGuiDbg, "%s", why);
        return;
    }
    guiWidgetDispPlayTime(min, sec);
}

void guiWidgetUDiskMusicPlayTimeoutCbk(uint32_t)
{
    const uint32_t src = guiWidgetSnapshot().aud_src;
    DBG_MOD_INFO(gGuiDbg, "aud_src=%u!", static_cast<unsigned>(src));
    if (guiWidgetCbkGet().slot[GUI_WIDGET_CBK_MANUAL_SRC_IN_SET] == nullptr) {
        return;
    }
    guiWidgetChange([](GuiWidgetSetting& r) { return r.src_gst_sts = kGstPending; });
    guiWidgetSlotCallWith<GUI_WIDGET_CBK_MANUAL_SRC_IN_SET>(src);
}

void guiWidgetUDiskOfflineTimeoutCbk(uint32_t)
{
    const GuiWidgetSetting s = guiWidgetSnapshot();
    if (s.aud_src != kSrcUsb || s.udisk_sts == 1) {
        DBG_MOD_INFO(gGuiDbg, "UDisk is online!");
        return;
    }
    const uint32_t state = guiManagerAppStateGet();
    DBG_MOD_INFO(gGuiDbg, "sys_state=0x%x!", static_cast<unsigned>(state));
    if (state <= GUI_SYS_STATE_IDLE) {
        DBG_MOD_INFO(gGuiDbg, "sys_state isn't wakeup state!");
        return;
    }
    guiWidgetDispUDiskHotplugSts(0);
    guiWidgetChange([](GuiWidgetSetting& r) { return r.music_sts = 0; });
}

uint8_t guiWidgetUdiskIsExist(void)
{
    uint8_t sts = 0;
    guiWidgetSlotCall<GUI_WIDGET_CBK_USB_UDISK_PLUG_STS_GET>(&sts);
    DBG_MOD_INFO(gGuiDbg, "udisk_sts=%d!", sts);
    return sts;
}

uint8_t guiWidgetUdiskFileIsExist(void)
{
    uint32_t count = 0;
    const int32_t ret = guiWidgetSlotCall<GUI_WIDGET_CBK_USB_UDISK_FILELIST_SEARCH>(&count);
    DBG_MOD_INFO(gGuiDbg, "ret=%d!", ret);
    const uint32_t sts = guiWidgetChange([ret](GuiWidgetSetting& r) { return r.udisk_sts = ret == 0 ? 1 : 0; });
    DBG_MOD_INFO(gGuiDbg, "fileNum=%u!", static_cast<unsigned>(count));
    return sts == 1 && count != 0 ? 1 : 0;
}
