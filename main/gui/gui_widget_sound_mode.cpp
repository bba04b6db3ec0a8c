// The sound-mode widgets: the EQ preset (night mode carries its own volume, tone level and display
// dimmer, swapped in and out with it), the custom curves, surround on and off, the EQ reset and
// the prompt-tone level; and the mute step and the volume's usage count that the volume widgets
// share.
#include "main/gui/gui_widget.h"

#include "main/gui/gui_ops.h"
#include "main/gui/gui_tracking.h"
#include "main/gui/gui_widget_disp.h"
#include "main/gui/link/wrapper_brontal.h"
#include "main/gui/tone/gui_tone.h"
#include "main/gui/wrapper/wrapper_music.h"
#include "main/timerd/gui_log.h"
#include "main/timerd/gui_timer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace {

constexpr uint16_t kShowMs = 5000;
constexpr uint16_t kSwitchShowMs = 1000;
constexpr uint32_t kVolDeferMs = 500;
// Must equal GUI_EQ_MODE_NIGHT, which the power-on code uses to choose between the day and night
// fields.
constexpr uint32_t kEqNight = 5;
// First of the custom curves: modes below it are presets sent as one byte, modes from it on are
// sent as a whole EQ record.
constexpr uint32_t kEqStyle = 6;
constexpr uint8_t kToneVolMax = 3;

// Runs f under the record lock and returns its result by value, so no reference to the record gets
// out. The lock is not recursive: f must not call withRecord or anything else that takes it, which
// is why display and slot calls stand outside the lambdas.
template <typename F>
auto withRecord(F&& f)
{
    std::lock_guard<std::mutex> lock(guiWidgetRecordLock());
    return f(guiWidgetRecord());
}

// Ends pending volume sends, so that one begun before a mode change does not fire in the middle of
// it. Timers without a handle, and those not running, are skipped.
void stopVolumeTimers()
{
    for (GuiWidgetTimer t :
         {GUI_WIDGET_TIMER_VOL, GUI_WIDGET_TIMER_VOL_SYNC, GUI_WIDGET_TIMER_VOL_BT, GUI_WIDGET_TIMER_VOL_WIRELESS}) {
        const uint32_t handle = guiWidgetTimerGet(t);
        if (handle != 0 && guiTimerActiveStsGet(handle) != 0) {
            guiTimerSet(handle, 0, 0);
        }
    }
}

// Sends the level to the link and the display, then has the setting stored. The store gets only
// the id, so the caller must have put the level into the record before.
void applyDimmer(uint32_t level, GuiWrapperSettingId id)
{
    guiWrapperBrontalLcdDimmerSet(&level);
    guiOpsDispDimmerSet(level, 1);
    guiWidgetSlotSettingSet(id);
    guiTrackingPrint(3, level);
}

void applyToneVol(uint8_t toneVol)
{
    guiWidgetSlotCall<GUI_WIDGET_CBK_TONE_VOL_SET>(&toneVol);
}

// Now, or by the volume timer once the prompt tone has ended (it sends the then current volume).
void applyVol(uint8_t vol)
{
    // In the deferred case vol itself is dropped and only the timer is set, so callers must write
    // the volume to the record before they call this.
    if (guiTonePlayDoneGet() != 0) {
        guiWidgetSlotCall<GUI_WIDGET_CBK_VOL_SET>(&vol);
    } else {
        guiTimerSet(guiWidgetTimerGet(GUI_WIDGET_TIMER_VOL), kVolDeferMs, 0);
    }
}

// Night mode swaps in its own volume, tone level and dimmer; the day values come back only where
// they differ.
void guiWidgetEqSet(uint8_t isNightMode)
{
    DBG_MOD_INFO(gGuiDbg, "is_night_mode=%d!", isNightMode);
    // Comes before the swap, so that no volume timer from the old mode is left running when the
    // new values are applied.
    stopVolumeTimers();
    // The values in use before the swap are kept for the day branch's log lines.
    struct Values {
        uint32_t dimmer;
        uint8_t toneVol;
        uint8_t vol;
        uint32_t eqMode;
        bool dimmerChanged;
        bool toneChanged;
        bool volChanged;
        uint32_t oldDimmer;
        uint8_t oldToneVol;
        uint8_t oldVol;
    };
    // Swap and comparison happen under one lock, and everything after works on the returned copy.
    // Callers set eq_mode beforehand, so the mode shown below is the new one.
    const Values v = withRecord([&](GuiWidgetSetting& s) {
        Values out{};
        if (isNightMode != 0) {
            s.lcd_dimmer_lvl = s.night_lcd_dimmer_lvl;
            s.tone_vol = s.night_tone_vol;
            s.vol = s.night_vol;
            // The values follow the order of the struct's members, so the two must be changed
            // together. The three flags are fixed to true: night mode sends its values even if
            // they equal those in use.
            out = {s.lcd_dimmer_lvl, s.tone_vol, s.vol, s.eq_mode, true, true, true, 0, 0, 0};
        } else {
            out.oldDimmer = s.lcd_dimmer_lvl;
            out.oldToneVol = s.tone_vol;
            out.oldVol = s.vol;
            // Compared before the day values overwrite the current ones. Leaving night mode with
            // volume 10 and day volume 30 sets volChanged and sends 30; going from one day preset
            // to another finds equal values and sends nothing.
            out.dimmerChanged = s.lcd_dimmer_lvl != s.day_lcd_dimmer_lvl;
            out.toneChanged = s.tone_vol != s.day_tone_vol;
            out.volChanged = s.vol != s.day_vol;
            s.lcd_dimmer_lvl = s.day_lcd_dimmer_lvl;
            s.tone_vol = s.day_tone_vol;
            s.vol = s.day_vol;
            out.dimmer = s.lcd_dimmer_lvl;
            out.toneVol = s.tone_vol;
            out.vol = s.vol;
            out.eqMode = s.eq_mode;
        }
        return out;
    });
    const bool night = isNightMode != 0;
    if (night) {
        DBG_MOD_INFO(gGuiDbg, "Widget Param: vol=%d, tone=%d, lcd_dimmer_lvl=%d", v.vol, v.toneVol,
                     static_cast<int>(v.dimmer));
    } else {
        DBG_MOD_INFO(gGuiDbg, "lcd_dimmer_lvl=%d, normal_lcd_dimmer_lvl=%d", static_cast<int>(v.oldDimmer),
                     static_cast<int>(v.dimmer));
    }
    if (v.dimmerChanged) {
        // The id has to match the field the level came from, so that the night level is not stored
        // as the day level.
        applyDimmer(v.dimmer, night ? GUI_WRAPPER_SETTING_NIGHT_LCD_DIMMER : GUI_WRAPPER_SETTING_LCD_DIMMER);
    }
    guiWidgetDispEq(v.eqMode, kShowMs);
    if (!night) {
        DBG_MOD_INFO(gGuiDbg, "tone_vol=%d, normal_tone_vol=%d", v.oldToneVol, v.toneVol);
    }
    if (v.toneChanged) {
        applyToneVol(v.toneVol);
    }
    if (!night) {
        DBG_MOD_INFO(gGuiDbg, "vol=%d, normal_vol=%d", v.oldVol, v.vol);
    }
    if (v.volChanged) {
        applyVol(v.vol);
    }
}

// Writes the level to the working field and to the field of the active mode, so the next swap
// brings it back. In mode 5 a value of 2 goes to tone_vol and night_tone_vol, and day_tone_vol
// stays as it was.
void storeToneVol(uint8_t value)
{
    const bool night = withRecord([&](GuiWidgetSetting& s) {
        s.tone_vol = value;
        if (s.eq_mode == kEqNight) {
            s.night_tone_vol = value;
            return true;
        }
        s.day_tone_vol = value;
        return false;
    });
    guiWidgetSlotSettingSet(night ? GUI_WRAPPER_SETTING_NIGHT_TONE_VOL : GUI_WRAPPER_SETTING_TONE_VOL);
    applyToneVol(value);
}

void showToneVol(uint8_t value)
{
    DBG_MOD_INFO(gGuiDbg, "tone_volume=%d!", value);
    // Pictures are requested for levels 0 to 3 only, while tracking gets the value in either case.
    if (value <= kToneVolMax) {
        guiWidgetDispToneVolume(value, kShowMs);
    }
    guiTrackingPrint(13, value);
}

}  // namespace

void guiWidgetSurDispProcess(void)
{
    const uint8_t level = withRecord([](const GuiWidgetSetting& s) { return s.sur_vol; });
    DBG_MOD_INFO(gGuiDbg, "sur_vol=%d", level);
    guiWidgetDispSurround(level, kShowMs);
}

void guiWidgetSurEnToggleProcess(void)
{
    // While tv_symphony is set, surround cannot be switched: the display blinks and the record
    // stays unchanged.
    if (withRecord([](const GuiWidgetSetting& s) { return s.tv_symphony; }) != 0) {
        guiWidgetDispTvBlink(1);
        return;
    }
    // Flips and reads the flag under one lock, so the value shown and sent is the one written,
    // even if another thread toggles too.
    uint8_t on = withRecord([](GuiWidgetSetting& s) {
        s.sur_en = s.sur_en == 0 ? 1 : 0;
        return s.sur_en;
    });
    guiWidgetDispSurEn(on, kSwitchShowMs);
    guiWidgetSlotSettingSet(GUI_WRAPPER_SETTING_SUR_EN);
    guiWidgetSlotCall<GUI_WIDGET_CBK_SUR_EN_SET>(&on);
}

void guiWidgetEqDispProcess(void)
{
    const uint32_t mode = withRecord([](const GuiWidgetSetting& s) { return s.eq_mode; });
    DBG_MOD_INFO(gGuiDbg, "eq_mode=%d", static_cast<int>(mode));
    guiWidgetDispEq(mode, kShowMs);
}

// Presets and custom curves share the checks, the record and the tracking, then part: a preset is
// sent as a mode byte, a curve as the full record. In both cases guiWidgetEqSet first brings
// volume, tone level and dimmer in line with the mode.
void guiWidgetEqSelProcess(const GuiWidgetEqSel* sel)
{
    if (sel == nullptr) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    // Mode and TV flag are read together, so both checks below judge the same moment.
    const auto [current, tv] = withRecord([](const GuiWidgetSetting& s) { return std::make_pair(s.eq_mode, s.tv_symphony); });
    // The curves (6 and 7) are always applied again, so that new custom values take effect.
    if (sel->eq_mode == current && current < kEqStyle) {
        DBG_MOD_INFO(gGuiDbg, "The current eq mode is the same as the set eq mode!");
        guiWidgetDispEq(current, kShowMs);
        return;
    }
    // Stands after the check for the same mode, so choosing the current preset still shows it
    // while tv_symphony is set; only a real change or a curve is refused.
    if (tv != 0) {
        guiWidgetDispTvBlink(1);
        return;
    }
    // Has to precede both the store call, which gets only an id, and guiWidgetEqSet, which takes
    // the mode to show from the record.
    withRecord([&](GuiWidgetSetting& s) { s.eq_mode = sel->eq_mode; });
    guiWidgetSlotSettingSet(GUI_WRAPPER_SETTING_EQ_MODE);
    guiTrackingPrint(7, sel->eq_mode);
    if (sel->eq_mode < kEqStyle) {
        // Mode 5 swaps the night values in; modes 0 to 4 bring the day values back where they
        // differ.
        guiWidgetEqSet(sel->eq_mode == kEqNight ? 1 : 0);
        uint8_t mode = static_cast<uint8_t>(sel->eq_mode);
        guiWidgetSlotCall<GUI_WIDGET_CBK_EQ_SET>(&mode);
        return;
    }
    // The selection's 44 bytes are the custom EQ record the wrapper reads: the mode word, then the points.
    static_assert(sizeof(GuiWrapperMusicCusEq) == sizeof(GuiWidgetEqSel));
    GuiWrapperMusicCusEq copy{};
    // The callback works on a copy, so the caller's selection is not touched. The assertion above
    // keeps the copy from reading or writing past either struct if one of them grows.
    std::memcpy(&copy, sel, sizeof copy);
    // Curves have no values of their own for volume, tone level and dimmer; they use the day ones.
    guiWidgetEqSet(0);
    guiWidgetSlotCall<GUI_WIDGET_CBK_CUS_EQ_SET>(&copy);
}

void guiWidgetEqToggleProcess(void)
{
    const uint32_t current = withRecord([](const GuiWidgetSetting& s) { return s.eq_mode; });
    GuiWidgetEqSel sel{};
    // Steps through the presets 0 to 5 and back to 0. From a curve, 6 or 7, it also goes to 0, so
    // the curves are not reached this way and the zeroed points in sel are not used.
    sel.eq_mode = current <= 4 ? current + 1 : 0;
    guiWidgetEqSelProcess(&sel);
}

// The wrapper resets first and the refresh then brings its values into the record; the store
// calls, the display and the callbacks all depend on that order.
void guiWidgetEqResetProcess(void)
{
    stopVolumeTimers();
    guiWrapperWidgetEqReset(nullptr);
    guiWidgetSettingRefresh();
    guiWidgetDispEqReset(kShowMs);
    for (GuiWrapperSettingId id : {GUI_WRAPPER_SETTING_EQ_MODE, GUI_WRAPPER_SETTING_BASS, GUI_WRAPPER_SETTING_CENTER,
                                   GUI_WRAPPER_SETTING_TREBLE}) {
        guiWidgetSlotSettingSet(id);
    }
    struct Values {
        uint8_t vol, toneVol, bass, center, treble;
        uint32_t dimmer, eqMode;
    };
    // The working values are taken from the day fields whatever mode was active before. This must
    // come before applyVol, whose deferred send uses the recorded volume.
    const Values v = withRecord([](GuiWidgetSetting& s) {
        s.vol = s.day_vol;
        s.tone_vol = s.day_tone_vol;
        s.lcd_dimmer_lvl = s.day_lcd_dimmer_lvl;
        return Values{s.vol, s.tone_vol, s.bass, s.center, s.treble, s.lcd_dimmer_lvl, s.eq_mode};
    });
    applyToneVol(v.toneVol);
    applyVol(v.vol);
    // Through the dimmer widget, so that its rules hold here too: level 0 darkens the display
    // without storing it, and the phone app hears of a level only while the display is lit.
    // A stored level past a byte stays out of range rather than wrapping into one.
    guiWidgetLcdDimmerSetProcess(static_cast<uint8_t>(std::min<uint32_t>(v.dimmer, UINT8_MAX)));
    uint8_t mode = static_cast<uint8_t>(v.eqMode);
    guiWidgetSlotCall<GUI_WIDGET_CBK_EQ_SET>(&mode);
    uint8_t bass = v.bass;
    uint8_t center = v.center;
    uint8_t treble = v.treble;
    guiWidgetSlotCall<GUI_WIDGET_CBK_BASS_SET>(&bass);
    guiWidgetSlotCall<GUI_WIDGET_CBK_CENTER_SET>(&center);
    guiWidgetSlotCall<GUI_WIDGET_CBK_TREBLE_SET>(&treble);
}

// Changes only the mode: volume, tone level and dimmer are not swapped and nothing is shown,
// unlike guiWidgetEqSelProcess. Its callback is a separate one for source changes.
void guiWidgetEqModeSet(uint32_t mode)
{
    withRecord([&](GuiWidgetSetting& s) { s.eq_mode = mode; });
    guiWidgetSlotSettingSet(GUI_WRAPPER_SETTING_EQ_MODE);
    // The slot takes the mode as one byte: the modes end at 7.
    uint8_t byte = static_cast<uint8_t>(mode);
    guiWidgetSlotCall<GUI_WIDGET_CBK_SRC_TOGGLE_EQ_SET>(&byte);
}

void guiWidgetToneVolDispProcess(void)
{
    const uint8_t value = withRecord([](const GuiWidgetSetting& s) { return s.tone_vol; });
    DBG_MOD_INFO(gGuiDbg, "tone_volume=%d!", value);
    guiWidgetDispToneVolume(value, kShowMs);
}

void guiWidgetToneVolSetProcess(uint8_t value)
{
    // The level is shown even if it is already set; storing and sending are kept for a real
    // change.
    showToneVol(value);
    if (withRecord([](const GuiWidgetSetting& s) { return s.tone_vol; }) != value) {
        storeToneVol(value);
    }
}

// Direction 0 raises and 1 lowers, within 0 to 3. At a limit, such as raising from 3, the level is
// shown again but neither stored nor sent.
void guiWidgetToneVolOnceProcess(uint8_t down)
{
    if (down > 1) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    const uint8_t current = withRecord([](const GuiWidgetSetting& s) { return s.tone_vol; });
    uint8_t value = current;
    if (down == 0 && value < kToneVolMax) {
        ++value;
    } else if (down == 1 && value > 0) {
        --value;
    }
    showToneVol(value);
    if (value != current) {
        storeToneVol(value);
    }
}

void guiWidgetMuteProcess(uint8_t mute)
{
    DBG_MOD_INFO(gGuiDbg, "mute_sts=%d!", mute);
    // Recorded first, because the store call on the next line gets only the setting id.
    withRecord([&](GuiWidgetSetting& s) { s.mute_sts = mute; });
    guiWidgetSlotSettingSet(GUI_WRAPPER_SETTING_MUTE);
    guiOpsCleanDispBuf();
    uint8_t value = mute;
    guiWidgetSlotCall<GUI_WIDGET_CBK_MUTE_SET>(&value);
}

void guiWidgetTrackVolSetProcess(uint8_t vol)
{
    constexpr uint8_t kVolMax = 100;
    constexpr uint32_t kTrackVolBand = 14;
    if (vol > kVolMax) {
        return;
    }
    // Counts volumes in bands of ten, rounded up: 1 to 10 give 1, 55 gives 64 / 10 = 6 and 100
    // gives 10. Silence has band 0 to itself.
    guiTrackingPrint(kTrackVolBand, vol == 0 ? 0 : (vol + 9u) / 10u);
}
