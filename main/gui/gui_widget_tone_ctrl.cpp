// The tone-control widgets (bass, centre, treble, surround level, height) and the two effect
// switches (virtual surround and upmix): each shows the new value, counts it, stores it in the
// widgets' record and the persistent setting, and hands it to the wrapper table.
#include "main/gui/gui_widget.h"

#include "main/gui/gui_ops.h"
#include "main/gui/gui_tracking.h"
#include "main/gui/gui_widget_disp.h"
#include "main/timerd/gui_log.h"

#include <mutex>

namespace {

// A constant ToneCtrl describes each level control, and set(), once() and disp() do the work for
// whichever one a public handler passes in. A level goes through the range check, the display and
// the tracking print, then into the shared record, and only a changed value goes on to the setting
// and the slot. The record is reached through withRecord(), which holds its lock just for that
// access, so display and slot calls run unlocked. The two switches bypass the table and call their
// slot before they store the value.
constexpr uint16_t kLevelShowMs = 5000;
constexpr uint16_t kSwitchShowMs = 1000;
// Middle of the 0 to 12 range of bass, centre and treble. Height ends at 6, but its eqHeld is 0,
// so it is never forced to this value.
constexpr uint8_t kNeutral = 6;
constexpr uint32_t kEqStyle = 6;
constexpr uint32_t kEqCustom = 7;

// One member of the family: its range, field, display, setting id, slot and tracking event.
struct ToneCtrl {
    const char* name;
    uint8_t max;
    // A pointer to member, so that one function body can read or write the right field as
    // s.*c.field.
    uint8_t GuiWidgetSetting::*field;
    void (*show)(uint8_t level);
    GuiWrapperSettingId setting;
    GuiWidgetSlotOf<uint8_t> slot;
    uint32_t tracking;
    // Held at neutral while an EQ curve owns it (bass, centre, treble); 2: the slot still gets 6.
    int eqHeld;
};

// With eqHeld 1, a bass step under an EQ curve only shows 6; centre and treble (2) also send the 6
// to their slot.
const ToneCtrl kBass{"bass", 12, &GuiWidgetSetting::bass, [](uint8_t l) { guiWidgetDispBass(l, kLevelShowMs); },
                     GUI_WRAPPER_SETTING_BASS, guiWidgetSlot<GUI_WIDGET_CBK_BASS_SET>(), 8, 1};
const ToneCtrl kCenter{"center", 12, &GuiWidgetSetting::center,
                       [](uint8_t l) { guiWidgetDispCenter(l, kLevelShowMs); }, GUI_WRAPPER_SETTING_CENTER,
                       guiWidgetSlot<GUI_WIDGET_CBK_CENTER_SET>(), 9, 2};
const ToneCtrl kTreble{"treble", 12, &GuiWidgetSetting::treble,
                       [](uint8_t l) { guiWidgetDispTreble(l, kLevelShowMs); }, GUI_WRAPPER_SETTING_TREBLE,
                       guiWidgetSlot<GUI_WIDGET_CBK_TREBLE_SET>(), 10, 2};
const ToneCtrl kSurround{"surround", 12, &GuiWidgetSetting::sur_vol,
                         [](uint8_t l) { guiWidgetDispSurVol(l, kLevelShowMs); }, GUI_WRAPPER_SETTING_SUR_VOL,
                         guiWidgetSlot<GUI_WIDGET_CBK_SUR_VOL_SET>(), 11, 0};
const ToneCtrl kHeight{"height", 6, &GuiWidgetSetting::height, [](uint8_t l) { guiWidgetDispHeight(l); },
                       GUI_WRAPPER_SETTING_HEIGHT, guiWidgetSlot<GUI_WIDGET_CBK_HEIGHT_SET>(), 12, 0};

// Runs f on the record under its lock and returns the result by value, so nothing refers into the
// record afterwards. f must not take the lock again, since std::mutex is not recursive.
template <typename F>
auto withRecord(F&& f)
{
    std::lock_guard<std::mutex> lock(guiWidgetRecordLock());
    return f(guiWidgetRecord());
}

bool curveOwnsTone()
{
    const uint32_t eq = withRecord([](const GuiWidgetSetting& s) { return s.eq_mode; });
    return eq == kEqStyle || eq == kEqCustom;
}

// The EQ hold is not tested here, only in once() and disp(), so a direct set stores its level even
// while a curve is active.
void set(const ToneCtrl& c, uint8_t level)
{
    if (level > c.max) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    // Shown and tracked before the comparison, so a key press at the end of the range still gets a
    // response on the display.
    c.show(level);
    guiTrackingPrint(c.tracking, level);
    // Comparing and storing under one lock keeps another thread from changing the field between
    // the two.
    const bool changed = withRecord([&](GuiWidgetSetting& s) {
        if (s.*c.field == level) {
            return false;
        }
        s.*c.field = level;
        return true;
    });
    if (!changed) {
        return;
    }
    guiWidgetSlotSettingSet(c.setting);
    guiWidgetSlotCall(c.slot, &level);
}

// Direction 0 raises the level and 1 lowers it, stopping at the ends. Treble at 11 with dir 0
// becomes 12; another step leaves 12, which set() shows again without saving it or calling the
// slot.
void once(const ToneCtrl& c, uint8_t dir)
{
    if (dir > 1) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    if (c.eqHeld != 0 && curveOwnsTone()) {
        DBG_MOD_INFO(gGuiDbg, "eq is cus or style,no set %s", c.name);
        // The record keeps the stored level, so that level is shown and stepped from again once
        // the curve is left.
        c.show(kNeutral);
        if (c.eqHeld == 2) {
            uint8_t neutral = kNeutral;
            guiWidgetSlotCall(c.slot, &neutral);
        }
        return;
    }
    uint8_t level = withRecord([&](const GuiWidgetSetting& s) { return s.*c.field; });
    if (dir == 0 && level < c.max) {
        ++level;
    } else if (dir == 1 && level > 0) {
        --level;
    }
    set(c, level);
}

void disp(const ToneCtrl& c)
{
    if (c.eqHeld != 0 && curveOwnsTone()) {
        DBG_MOD_INFO(gGuiDbg, "eq is cus or style,display default value,%s=%d", c.name, kNeutral);
        c.show(kNeutral);
        return;
    }
    c.show(withRecord([&](const GuiWidgetSetting& s) { return s.*c.field; }));
}

// Nothing is compared with the old value, so setting the same state again still shows, tracks,
// calls the slot and saves. Events 16 and 17 count on and off separately.
void xupmixSet(uint8_t on)
{
    guiWidgetDispXupmix(on, kSwitchShowMs);
    guiTrackingPrint(on != 0 ? 16 : 17, on);
    guiWidgetSlotCall<GUI_WIDGET_CBK_XUPMIX_SET>(&on);
    withRecord([&](GuiWidgetSetting& s) { s.xupmix = on; });
    guiWidgetSlotSettingSet(GUI_WRAPPER_SETTING_XUPMIX);
}

}  // namespace

void guiWidgetXupmixToggleProcess(void)
{
    xupmixSet(withRecord([](const GuiWidgetSetting& s) { return static_cast<uint8_t>(s.xupmix == 0 ? 1 : 0); }));
}

void guiWidgetXupmixSetProcess(uint8_t on)
{
    xupmixSet(on);
}

void guiWidgetVirtualXToggleProcess(void)
{
    // Any nonzero stored value counts as on and toggles to 0. This switch prints no tracking
    // event, unlike the upmix one.
    uint8_t on = withRecord([](const GuiWidgetSetting& s) { return static_cast<uint8_t>(s.virtual_x == 0 ? 1 : 0); });
    guiOpsDispScrollOnceStr(on != 0 ? "VRT X ON" : "VRT X OFF", 1, 350, kSwitchShowMs, guiWidgetDispHome);
    guiWidgetSlotCall<GUI_WIDGET_CBK_VIRTUAL_XSET>(&on);
    withRecord([&](GuiWidgetSetting& s) { s.virtual_x = on; });
    guiWidgetSlotSettingSet(GUI_WRAPPER_SETTING_VIRTUAL_X);
}

void guiWidgetSurSetProcess(uint8_t level)
{
    set(kSurround, level);
}

void guiWidgetSurOnceProcess(uint8_t dir)
{
    once(kSurround, dir);
}

void guiWidgetHeightSetProcess(uint8_t level)
{
    set(kHeight, level);
}

void guiWidgetHeightDispProcess(void)
{
    disp(kHeight);
}

void guiWidgetHeightOnceProcess(uint8_t dir)
{
    once(kHeight, dir);
}

void guiWidgetBassSetProcess(uint8_t level)
{
    set(kBass, level);
}

void guiWidgetBassDispProcess(void)
{
    disp(kBass);
}

void guiWidgetBassOnceProcess(uint8_t dir)
{
    once(kBass, dir);
}

void guiWidgetCenterSetProcess(uint8_t level)
{
    set(kCenter, level);
}

void guiWidgetCenterDispProcess(void)
{
    disp(kCenter);
}

void guiWidgetCenterOnceProcess(uint8_t dir)
{
    once(kCenter, dir);
}

void guiWidgetTrebleSetProcess(uint8_t level)
{
    set(kTreble, level);
}

void guiWidgetTrebleDispProcess(void)
{
    disp(kTreble);
}

void guiWidgetTrebleOnceProcess(uint8_t dir)
{
    once(kTreble, dir);
}
