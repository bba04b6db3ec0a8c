// Dimmer widgets: the front display's dimmer (0 turns the display off through the screensaver and
// is never stored) and the indicator LEDs' dimmer. A display dimmer change reaches the display, the
// phone app, the usage tracking and the day or night copy of the setting.
#include "main/gui/gui_widget.h"

#include "main/gui/gui_tracking.h"
#include "main/gui/gui_widget_disp.h"
#include "main/gui/gui_widget_util_priv.h"
#include "main/gui/link/wrapper_brontal.h"
#include "main/timerd/gui_log.h"

namespace {

constexpr uint32_t kDimmerMax = 5;
constexpr uint32_t kEqNight = 5;
constexpr uint32_t kTrackDimmer = 3;

// The level becomes the current one and the copy of the running mode (night or day).
void storeLevel(uint32_t level)
{
    const bool night = guiWidgetChange([level](GuiWidgetSetting& s) {
        s.lcd_dimmer_lvl = level;
        if (s.eq_mode == kEqNight) {
            s.night_lcd_dimmer_lvl = level;
            return true;
        }
        s.day_lcd_dimmer_lvl = level;
        return false;
    });
    guiWidgetSlotSettingSet(night ? GUI_WRAPPER_SETTING_NIGHT_LCD_DIMMER : GUI_WRAPPER_SETTING_LCD_DIMMER);
}

void applyLevel(uint32_t level)
{
    guiOpsDispDimmerSet(level, 1);
    guiTrackingPrint(kTrackDimmer, level);
    storeLevel(level);
}

}  // namespace

void guiWidgetLcdDimmerDispProcess(uint8_t level, uint8_t notify)
{
    if (level > kDimmerMax) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    if (level == 0) {
        if (notify != 0) {
            const uint32_t off = 0;
            guiWrapperBrontalLcdDimmerSet(&off);
        }
        guiWidgetSlotCallWith<GUI_WIDGET_CBK_MUSIC_AUTO_SCREENSAVER_ENTER>(uint8_t{0});
        return;
    }
    guiOpsDispDimmerSet(level, 1);
}

void guiWidgetLcdDimmerSetProcess(uint8_t level)
{
    if (level > kDimmerMax) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    if (level == 0) {
        guiWidgetLcdDimmerDispProcess(0, 0);
        return;
    }
    // A dark display is not reported: the phone app keeps the level it will wake to.
    if (guiOpsDispDimmerGet() != 0) {
        const uint32_t value = level;
        guiWrapperBrontalLcdDimmerSet(&value);
    }
    applyLevel(level);
}

void guiWidgetLcdDimmerToggleProcess(uint8_t dir)
{
    if (dir > 1) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    // Both directions step up and wrap to 1: the toggle never turns the display off.
    const uint32_t current = guiWidgetSnapshot().lcd_dimmer_lvl;
    const uint32_t level = current + 1 > kDimmerMax ? 1 : current + 1;
    guiWrapperBrontalLcdDimmerSet(&level);
    applyLevel(level);
}

void guiWidgetLedDimmerSetProcess(uint8_t level)
{
    if (level > kDimmerMax) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    guiWidgetChange([level](GuiWidgetSetting& s) { return s.led_dimmer = level; });
    guiWidgetDispLedDimmer(level);
    guiWidgetSlotSettingSet(GUI_WRAPPER_SETTING_LED_DIMMER);
}
