/*
 * Keeps the user's settings in one mutex-guarded record and moves them between the configuration
 * store, the widgets and the modules that act on them. Power on loads the store's items into the
 * record, or stores default row 0 when the written marker is absent, so that load belongs before
 * the widgets' first read. The widgets then take a snapshot and hand back one field at a time by
 * setting id, which a table turns into a record change, an item write and, for some ids, module
 * calls. The small setters change the record alone; the power-off path later compares a record
 * with the items and stores the differences.
 */
#include "main/gui/wrapper/gui_wrapper_setting.h"

#include "common/support/support.h"
#include "main/acfg/acfg_cus_flash.h"
#include "main/acfg/acfg_item_idx.h"
#include "main/gui/link/wrapper_brontal.h"
#include "main/gui/link/wrapper_wireless.h"
#include "main/gui/wrapper/wrapper_music.h"
#include "main/state_mngr/msg/sm_msg.h"
#include "main/timerd/gui_log.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <mutex>
#include <type_traits>

namespace {

// A volume loaded above 80 comes back as 50, not as 80: a stored 80 stays 80, a stored 81 becomes
// 50.
constexpr uint8_t kVolCap = 80;
constexpr uint8_t kVolAfterCap = 50;
constexpr uint8_t kNeutralTone = 6;
constexpr uint32_t kMovieMode = 1;

// Fields not set below stay zero from the value initialisation, among them latency, both gain
// curves, the source, mute and the LED level. A new record field therefore defaults to zero unless
// it gets a line here.
constexpr GuiWrapperSetting defaultRow(uint32_t salesArea, uint8_t macByte)
{
    GuiWrapperSetting s{};
    s.sales_area = salesArea;
    for (uint8_t& b : s.bt_mac) {
        b = macByte;
    }
    s.bass = 6;
    s.center = 6;
    s.treble = 6;
    s.eq_mode = 1;
    s.sur_vol = 6;
    s.sur_en = 1;
    s.bass_boost_en = 1;
    s.virtual_x_en = 1;
    s.xupmix_en = 1;
    s.sur_left = 5;
    s.sur_right = 5;
    s.height = 3;
    s.lcd_dimmer_lvl = 3;
    s.vol = 50;
    s.tone_vol = 2;
    s.auto_screensaver = 1;
    s.beep_en = 1;
    s.night_vol = 20;
    s.night_tone_vol = 1;
    s.night_lcd_dimmer_lvl = 1;
    return s;
}

// The widgets (GUI thread) and the power paths change it; one lock keeps each change whole.
struct WrapperSettingState {
    std::mutex lock;
    GuiWrapperSetting setting{};
};

// The function-local static is built on the first call, and the language makes that first call
// thread-safe, so the record can be used from any thread or start-up code without an init step.
WrapperSettingState& state()
{
    static WrapperSettingState s;
    return s;
}

// The user-parameter items the record lives in, read into a zeroed record.
AcfgCusFlashParam readItems(std::initializer_list<uint8_t> first)
{
    // Zeroed first, so an item whose read fills in nothing shows up as zero rather than as stack
    // contents.
    AcfgCusFlashParam p{};
    for (uint8_t idx : first) {
        uAcfgCusFlashGet(idx, &p);
    }
    // Walks the index values from IDX_EQ through IDX_FLASH_WRITTEN, both included. An item
    // numbered outside that run has to be named in `first` by the caller, or its field stays zero.
    for (uint8_t idx = IDX_EQ; idx <= IDX_FLASH_WRITTEN; ++idx) {
        uAcfgCusFlashGet(idx, &p);
    }
    return p;
}

// Each gain is two bytes, low byte first, so ten gains fill the 20 bytes. The cast brings the sign
// back: bytes 2C 01 give 300, and FF FF give -1.
void gainsFromBytes(int16_t (&to)[GUI_WRAPPER_EQ_POINTS], const uint8_t (&from)[20])
{
    for (uint32_t i = 0; i < GUI_WRAPPER_EQ_POINTS; ++i) {
        to[i] = static_cast<int16_t>(sb::loadLe16(&from[2 * i]));
    }
}

// The reverse of gainsFromBytes, with the same byte order: -2 becomes 0xFFFE and is stored as FE
// FF. Keep the two in step, since the power-off path compares these bytes with the stored ones.
void gainsToBytes(uint8_t (&to)[20], const int16_t (&from)[GUI_WRAPPER_EQ_POINTS])
{
    for (uint32_t i = 0; i < GUI_WRAPPER_EQ_POINTS; ++i) {
        sb::storeLe16(&to[2 * i], static_cast<uint16_t>(from[i]));
    }
}

// Writes one item from a zeroed record holding only the new value.
template <typename Fill>
void writeItem(uint8_t idx, Fill fill)
{
    // All fields but the one `fill` sets are zero here, so `idx` and the field set must belong
    // together. No flush follows; guiWrapperPowerOffFlashParamSet is where this code calls
    // uAcfgCusFlashFlush.
    AcfgCusFlashParam p{};
    fill(p);
    uAcfgCusFlashSet(idx, &p);
}

// Power on trusts the items only when this marker is present; without it, the next power on would
// put the defaults over a setting the user has just changed. The marker is read first so that it
// is written once and not with each change.
void ensureWrittenMarker()
{
    AcfgCusFlashParam p{};
    uAcfgCusFlashGet(IDX_FLASH_WRITTEN, &p);
    if (p.flash_written != ACFG_CUS_FLASH_WRITTEN) {
        writeItem(IDX_FLASH_WRITTEN, [](AcfgCusFlashParam& q) { q.flash_written = ACFG_CUS_FLASH_WRITTEN; });
    }
}

// One setting id's change: the widget's value into the record, and its item written when it changed.
using SettingSetFct = void (*)(GuiWrapperSetting& s, const GuiWidgetSetting& w);

// The plain rows: record field R takes widget field W and item Idx stores it in field F; Always
// writes the item even when the value did not change. Returns whether it changed.
template <auto R, auto W, uint8_t Idx, auto F, bool Always = false>
bool copyField(GuiWrapperSetting& s, const GuiWidgetSetting& w)
{
    using T = std::remove_reference_t<decltype(s.*R)>;
    // Compares after narrowing to the record field's type, so a widget value that is wider than
    // the field is judged by what the record would really hold. This must come before the
    // assignment below, which would make the two equal.
    const bool changed = s.*R != static_cast<T>(w.*W);
    s.*R = static_cast<T>(w.*W);
    if (changed || Always) {
        writeItem(Idx, [&](AcfgCusFlashParam& p) {
            p.*F = static_cast<std::remove_reference_t<decltype(p.*F)>>(w.*W);
        });
    }
    return changed;
}

// Drops copyField's result so that an instantiation has the SettingSetFct signature the table
// needs. ledDimmerSetting calls copyField itself because it needs to know whether the level
// changed.
template <auto R, auto W, uint8_t Idx, auto F, bool Always = false>
void copySetting(GuiWrapperSetting& s, const GuiWidgetSetting& w)
{
    copyField<R, W, Idx, F, Always>(s, w);
}

// The music wrapper is told of the mode only on a real change, and so is the item; selecting the
// current mode again does nothing.
void eqModeSetting(GuiWrapperSetting& s, const GuiWidgetSetting& w)
{
    if (s.eq_mode != w.eq_mode) {
        s.eq_mode = w.eq_mode;
        guiWrapperMusicEqModeSet(static_cast<uint8_t>(w.eq_mode));
        writeItem(IDX_EQ, [&](AcfgCusFlashParam& p) { p.eq_mode = w.eq_mode; });
    }
}

// The receiver's LED call is made even when the level is unchanged, while the audio link's dimmer,
// the phone app's report and the item follow a change only.
void ledDimmerSetting(GuiWrapperSetting& s, const GuiWidgetSetting& w)
{
    guiWrapperWirelesRxLedStsSet(static_cast<uint8_t>(w.led_dimmer));
    if (copyField<&GuiWrapperSetting::led_dimmer_lvl, &GuiWidgetSetting::led_dimmer, IDX_LED_DIMMER,
                  &AcfgCusFlashParam::led_dimmer_lvl>(s, w)) {
        const uint8_t level = static_cast<uint8_t>(w.led_dimmer);
        guiWrapperWirelessAudLedDimmerSet(w.led_dimmer);
        guiWrapperWirelesRxLedStsSet(w.led_dimmer);
        guiWrapperBrontalLedDimmerSet(&level);
    }
}

// Mute lives in the record alone: no item is written here, and power on clears it.
void muteSetting(GuiWrapperSetting& s, const GuiWidgetSetting& w)
{
    s.mute_sts = w.mute_sts;
}

void autoStandbySetting(GuiWrapperSetting& s, const GuiWidgetSetting& w)
{
    if (s.auto_standby != w.auto_standby) {
        s.auto_standby = w.auto_standby;
        guiWrapperMusicAutoStandbySet(w.auto_standby);
        writeItem(IDX_AUTOSTANDBY, [&](AcfgCusFlashParam& p) { p.auto_standby = static_cast<uint8_t>(w.auto_standby); });
    }
}

void autoScreensaverSetting(GuiWrapperSetting& s, const GuiWidgetSetting& w)
{
    if (s.auto_screensaver != w.auto_screensaver) {
        s.auto_screensaver = w.auto_screensaver;
        guiWrapperMusicAutoScreensaverSet(w.auto_screensaver);
        writeItem(IDX_AUTOSCREENSAVER,
                  [&](AcfgCusFlashParam& p) { p.auto_screensaver = static_cast<uint8_t>(w.auto_screensaver); });
    }
    // Reported outside the change check, so the phone app hears the setting each time the widget
    // sends it, even when the record and the item stay as they were.
    const uint8_t setting = static_cast<uint8_t>(w.auto_screensaver);
    guiWrapperBrontalAutoScreensaverSet(&setting);
}

using S = GuiWrapperSetting;
using W = GuiWidgetSetting;
using P = AcfgCusFlashParam;

// One table entry: which function carries a setting id's change. The volume, tone and LCD dimmer
// rows take the widgets' day fields, not `vol`, `tone_vol` and `lcd_dimmer_lvl`, because those
// three hold the night values while night mode is on and would overwrite the day settings.
struct SettingRow {
    GuiWrapperSettingId id;
    SettingSetFct set;
};

// IDX_SOURCE holds the GUI's source number and the state manager's code of the source it lets play,
// and each reads the other's back (the GUI at power on): a source the GUI selects stores its GUI
// number, and no other source stores a number the GUI would take for one of its own.
static_assert(SM_STORE_CODE_ARC_IN == GUI_WRAPPER_MUSIC_SRC_ARC, "IDX_SOURCE: ARC in stores the GUI's ARC number");
static_assert(SM_STORE_CODE_HDMI_IN == GUI_WRAPPER_MUSIC_SRC_HDMI, "IDX_SOURCE: HDMI in stores the GUI's HDMI number");
static_assert(SM_STORE_CODE_SPDIF_IN == GUI_WRAPPER_MUSIC_SRC_OPTICAL,
              "IDX_SOURCE: SPDIF in stores the GUI's optical number");
static_assert(SM_STORE_CODE_BT_EXT_IN == GUI_WRAPPER_MUSIC_SRC_BT,
              "IDX_SOURCE: BT ext in (the GUI's Bluetooth source) stores the GUI's Bluetooth number");
static_assert(SM_STORE_CODE_AUX_IN == GUI_WRAPPER_MUSIC_SRC_AUX, "IDX_SOURCE: AUX in stores the GUI's AUX number");
static_assert(SM_STORE_CODE_USB == GUI_WRAPPER_MUSIC_SRC_USB, "IDX_SOURCE: USB stores the GUI's USB number");
static_assert(SM_STORE_CODE_OTHER >= GUI_WRAPPER_MUSIC_SRC_MAX && SM_STORE_CODE_LINE_IN >= GUI_WRAPPER_MUSIC_SRC_MAX,
              "IDX_SOURCE: a source the GUI cannot select stores a code past the GUI's source numbers");

// clang-format off
constexpr SettingRow kSettingRows[] = {
    {GUI_WRAPPER_SETTING_SALES_AREA,       copySetting<&S::sales_area, &W::sales_area, IDX_SALES_AREA, &P::sales_area>},
    {GUI_WRAPPER_SETTING_AUD_SRC,          copySetting<&S::aud_src, &W::aud_src, IDX_SOURCE, &P::aud_src>},
    {GUI_WRAPPER_SETTING_USB_PLAY_MODE,    copySetting<&S::usb_play_mode, &W::usb_play_mode, IDX_USB_PLAY_MODE, &P::usb_play_mode>},
    {GUI_WRAPPER_SETTING_EQ_MODE,          eqModeSetting},
    {GUI_WRAPPER_SETTING_EQ_CUSTOMIZ,      copySetting<&S::eq_customiz, &W::eq_customiz, IDX_EQ_CUSTOMIZ, &P::eq_customiz, true>},
    {GUI_WRAPPER_SETTING_SUR_EN,           copySetting<&S::sur_en, &W::sur_en, IDX_SURROUND, &P::sur_en>},
    {GUI_WRAPPER_SETTING_SUR_VOL,          copySetting<&S::sur_vol, &W::sur_vol, IDX_SURROUND_VOL, &P::sur_vol>},
    {GUI_WRAPPER_SETTING_BASS,             copySetting<&S::bass, &W::bass, IDX_BASS, &P::bass>},
    {GUI_WRAPPER_SETTING_CENTER,           copySetting<&S::center, &W::center, IDX_CENTER, &P::center>},
    {GUI_WRAPPER_SETTING_TREBLE,           copySetting<&S::treble, &W::treble, IDX_TREBLE, &P::treble>},
    {GUI_WRAPPER_SETTING_HEIGHT,           copySetting<&S::height, &W::height, IDX_HEIGHT, &P::height>},
    {GUI_WRAPPER_SETTING_LCD_DIMMER,       copySetting<&S::lcd_dimmer_lvl, &W::day_lcd_dimmer_lvl, IDX_LCD_DIMMER, &P::lcd_dimmer_lvl>},
    {GUI_WRAPPER_SETTING_LED_DIMMER,       ledDimmerSetting},
    {GUI_WRAPPER_SETTING_VOL,              copySetting<&S::vol, &W::day_vol, IDX_VOLUME, &P::vol>},
    {GUI_WRAPPER_SETTING_MUTE,             muteSetting},
    {GUI_WRAPPER_SETTING_TONE_VOL,         copySetting<&S::tone_vol, &W::day_tone_vol, IDX_TONE_VOLUME, &P::tone_vol>},
    {GUI_WRAPPER_SETTING_SHOP,             copySetting<&S::shop_mode_en, &W::shop_mode_en, IDX_SHOPMODE, &P::shop_mode_en>},
    {GUI_WRAPPER_SETTING_VIRTUAL_X,        copySetting<&S::virtual_x_en, &W::virtual_x, IDX_VIRTUAL_X, &P::virtual_x_en>},
    {GUI_WRAPPER_SETTING_XUPMIX,           copySetting<&S::xupmix_en, &W::xupmix, IDX_XUPMIX, &P::xupmix_en>},
    {GUI_WRAPPER_SETTING_AUTO_WAKE,        copySetting<&S::auto_wake_en, &W::autowake, IDX_AUTOWAKE, &P::auto_wake_en, true>},
    {GUI_WRAPPER_SETTING_AUTO_STANDBY,     autoStandbySetting},
    {GUI_WRAPPER_SETTING_AUTO_SCREENSAVER, autoScreensaverSetting},
    {GUI_WRAPPER_SETTING_NIGHT_VOL,        copySetting<&S::night_vol, &W::night_vol, IDX_NIGHT_VOLUME, &P::night_vol>},
    {GUI_WRAPPER_SETTING_NIGHT_TONE_VOL,   copySetting<&S::night_tone_vol, &W::night_tone_vol, IDX_NIGHT_TONE_VOLUME, &P::night_tone_vol>},
    {GUI_WRAPPER_SETTING_NIGHT_LCD_DIMMER, copySetting<&S::night_lcd_dimmer_lvl, &W::night_lcd_dimmer_lvl, IDX_NIGHT_LCD_DIMMER, &P::night_lcd_dimmer_lvl>},
};
// clang-format on

constexpr bool settingIdsUnique()
{
    // Compares each pair once, at compile time. settingRow stops at the first match, so a second
    // row with the same id would never run; the assertion below turns that into a build error.
    for (size_t i = 0; i < std::size(kSettingRows); ++i) {
        for (size_t j = i + 1; j < std::size(kSettingRows); ++j) {
            if (kSettingRows[i].id == kSettingRows[j].id) {
                return false;
            }
        }
    }
    return true;
}
static_assert(settingIdsUnique(), "a setting id has two rows");

// Returns null for an id without a row, which the caller must check. The id numbering has gaps: 5,
// 6 and 12, for example, find nothing.
SettingSetFct settingRow(GuiWrapperSettingId id)
{
    for (const SettingRow& row : kSettingRows) {
        if (row.id == id) {
            return row.set;
        }
    }
    return nullptr;
}

}  // namespace

// Both rows are constant expressions, so they are in place before any start-up code runs. The rows
// differ in sales area and in the filler MAC, six bytes of 0x11 or of 0x22; the power-on path uses
// row 0.
const GuiWrapperSetting gGuiWrapperDefaultSetting[2] = {defaultRow(0, 0x11), defaultRow(1, 0x22)};

// The pointer stays valid for the whole run but carries no lock. guiWrapperPowerOnFlashParamGet
// recognises this address and locks for it; elsewhere guiWrapperSettingCopy gives a consistent
// view.
GuiWrapperSetting* guiWrapperSettingRecord(void)
{
    return &state().setting;
}

GuiWrapperSetting guiWrapperSettingCopy(void)
{
    // The returned copy is made before the guard is released, so a caller cannot see half of
    // another thread's change.
    std::lock_guard<std::mutex> lock(state().lock);
    return state().setting;
}

void guiWrapperSettingPut(const GuiWrapperSetting* rec)
{
    // A null record is logged and the current settings stay untouched.
    if (rec == nullptr) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    std::lock_guard<std::mutex> lock(state().lock);
    state().setting = *rec;
}

void guiWrapperPowerOnFlashParamGet(GuiWrapperSetting* rec)
{
    if (rec == nullptr) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    // Filled in a copy and put back whole under the lock: other threads (the TV-partner protocols,
    // the phone app) read the record while the soundbar powers on.
    const bool own = rec == &state().setting;
    // Starts from the caller's record rather than from zero, because the stored branch below does
    // not set every field: `eq_customiz` keeps the value it had.
    GuiWrapperSetting next{};
    {
        // Created unlocked and locked only for the layer's own record; a caller's private record
        // is not shared through this mutex. The scope ends before the store is read, so other
        // threads are not held up by those reads.
        std::unique_lock<std::mutex> lock(state().lock, std::defer_lock);
        if (own) {
            lock.lock();
        }
        next = *rec;
    }
    GuiWrapperSetting* const out = rec;
    // From here on `rec` names the local copy, and `out` keeps the caller's pointer for the final
    // write back. A line that has to reach the caller's record must go through `rec` before that
    // write.
    rec = &next;
    const AcfgCusFlashParam p = readItems({IDX_VOLUME, IDX_MUTE, IDX_TONE_VOLUME, IDX_SOURCE});
    DBG_MOD_INFO(gGuiDbg, "flash_written=0x%x", p.flash_written);
    if (p.flash_written == ACFG_CUS_FLASH_WRITTEN) {
        rec->sales_area = p.sales_area;
        memcpy(rec->bt_mac, p.bt_mac, sizeof(rec->bt_mac));
        rec->aud_src = p.aud_src;
        rec->usb_play_mode = p.usb_play_mode;
        rec->sur_en = p.sur_en;
        rec->eq_mode = p.eq_mode;
        gainsFromBytes(rec->cus_eq_point, p.cus_eq_point);
        gainsFromBytes(rec->style_eq_point, p.style_eq_point);
        rec->lcd_dimmer_lvl = p.lcd_dimmer_lvl;
        rec->led_dimmer_lvl = p.led_dimmer_lvl;
        rec->sur_vol = p.sur_vol;
        rec->bass = p.bass;
        rec->treble = p.treble;
        rec->tone_vol = p.tone_vol;
        rec->shop_mode_en = p.shop_mode_en;
        rec->auto_wake_en = p.auto_wake_en;
        rec->auto_standby = p.auto_standby;
        rec->auto_screensaver = p.auto_screensaver;
        rec->beep_en = p.beep_en;
        rec->latency = p.latency;
        rec->bass_boost_en = static_cast<uint8_t>(p.bass_boost_en);
        rec->xupmix_en = p.xupmix_en;
        rec->center = p.center;
        rec->sur_left = p.sur_left;
        rec->sur_right = p.sur_right;
        rec->height = p.height;
        rec->night_vol = p.night_vol;
        rec->night_tone_vol = p.night_tone_vol;
        rec->night_lcd_dimmer_lvl = p.night_lcd_dimmer_lvl;
        // These are not restored from the store: mute and the TV-symphony flag start cleared, and
        // virtual X starts on whatever its item holds.
        rec->mute_sts = 0;
        rec->virtual_x_en = 1;
        rec->reserved[0] = 0;
        rec->reserved[1] = 0;
        rec->reserved_byte = 0;
        rec->tv_symphony = 0;
    } else {
        *rec = gGuiWrapperDefaultSetting[0];
        // Stores the defaults together with the marker, so the next power on takes the branch
        // above. The argument is the local copy and no lock is held here.
        guiWrapperPowerOffFlashParamSet(rec);
        DBG_MOD_INFO(gGuiDbg, "FLASH DEFAULT");
    }
    rec->vol = p.vol;
    // The limit sits after both branches so that it covers stored and default values alike, and
    // the night volume gets the same treatment as the day one.
    if (rec->vol > kVolCap) {
        rec->vol = kVolAfterCap;
    }
    if (rec->night_vol > kVolCap) {
        rec->night_vol = kVolAfterCap;
    }
    {
        // The second short lock: readers see the record either as it was before the load or
        // complete, never partly filled.
        std::unique_lock<std::mutex> lock(state().lock, std::defer_lock);
        if (own) {
            lock.lock();
        }
        *out = next;
    }
    DBG_MOD_INFO(gGuiDbg, "Restore Param From Flash, After Power On!");
}

// Takes no lock itself, so a caller storing the shared record passes a guiWrapperSettingCopy,
// which other threads cannot change during the writes.
void guiWrapperPowerOffFlashParamSet(const GuiWrapperSetting* rec)
{
    if (rec == nullptr) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    // Read afresh, so the comparison is with what the store holds now, including items the widgets
    // have written since power on.
    AcfgCusFlashParam p = readItems({IDX_VOLUME, IDX_TONE_VOLUME, IDX_MUTE, IDX_SOURCE});
    // Each field that differs from its item goes into the record and that one item is written.
    auto put = [&p](uint8_t idx, auto& stored, auto value) {
        // The value is narrowed to the stored field's type before the comparison, otherwise a
        // wider record value could differ at every power off. `stored` must be a field of `p`,
        // because `p` is what the item is written from.
        if (stored != static_cast<std::remove_reference_t<decltype(stored)>>(value)) {
            stored = static_cast<std::remove_reference_t<decltype(stored)>>(value);
            uAcfgCusFlashSet(idx, &p);
        }
    };
    put(IDX_SALES_AREA, p.sales_area, rec->sales_area);
    // Arrays cannot be compared or assigned by value, so the MAC and the two gain curves do by
    // memcmp and memcpy what `put` does for single fields.
    if (memcmp(p.bt_mac, rec->bt_mac, sizeof(p.bt_mac)) != 0) {
        memcpy(p.bt_mac, rec->bt_mac, sizeof(p.bt_mac));
        uAcfgCusFlashSet(IDX_BT_MAC, &p);
    }
    put(IDX_SOURCE, p.aud_src, rec->aud_src);
    put(IDX_USB_PLAY_MODE, p.usb_play_mode, rec->usb_play_mode);
    put(IDX_SURROUND, p.sur_en, rec->sur_en);
    put(IDX_EQ, p.eq_mode, rec->eq_mode);
    uint8_t gains[20];
    gainsToBytes(gains, rec->cus_eq_point);
    if (memcmp(p.cus_eq_point, gains, sizeof(gains)) != 0) {
        memcpy(p.cus_eq_point, gains, sizeof(gains));
        uAcfgCusFlashSet(IDX_CUS_EQ_POINT, &p);
    }
    // Reuses the buffer, which is free again once the first curve has been compared and copied.
    gainsToBytes(gains, rec->style_eq_point);
    if (memcmp(p.style_eq_point, gains, sizeof(gains)) != 0) {
        memcpy(p.style_eq_point, gains, sizeof(gains));
        uAcfgCusFlashSet(IDX_STYLE_EQ_POINT, &p);
    }
    put(IDX_LED_DIMMER, p.led_dimmer_lvl, rec->led_dimmer_lvl);
    put(IDX_LCD_DIMMER, p.lcd_dimmer_lvl, rec->lcd_dimmer_lvl);
    put(IDX_VOLUME, p.vol, rec->vol);
    put(IDX_TONE_VOLUME, p.tone_vol, rec->tone_vol);
    put(IDX_NIGHT_LCD_DIMMER, p.night_lcd_dimmer_lvl, rec->night_lcd_dimmer_lvl);
    put(IDX_NIGHT_VOLUME, p.night_vol, rec->night_vol);
    put(IDX_NIGHT_TONE_VOLUME, p.night_tone_vol, rec->night_tone_vol);
    put(IDX_SURROUND_VOL, p.sur_vol, rec->sur_vol);
    put(IDX_BASS, p.bass, rec->bass);
    put(IDX_TREBLE, p.treble, rec->treble);
    put(IDX_SHOPMODE, p.shop_mode_en, rec->shop_mode_en);
    put(IDX_AUTOWAKE, p.auto_wake_en, rec->auto_wake_en);
    put(IDX_AUTOSTANDBY, p.auto_standby, rec->auto_standby);
    put(IDX_AUTOSCREENSAVER, p.auto_screensaver, rec->auto_screensaver);
    put(IDX_BEEP, p.beep_en, rec->beep_en);
    put(IDX_LATENCY, p.latency, rec->latency);
    put(IDX_BASS_BOOST, p.bass_boost_en, rec->bass_boost_en);
    put(IDX_CENTER, p.center, rec->center);
    put(IDX_SURROUND_LEFT, p.sur_left, rec->sur_left);
    put(IDX_SURROUND_RIGHT, p.sur_right, rec->sur_right);
    put(IDX_HEIGHT, p.height, rec->height);
    put(IDX_VIRTUAL_X, p.virtual_x_en, rec->virtual_x_en);
    put(IDX_XUPMIX, p.xupmix_en, rec->xupmix_en);
    // The marker follows all the values it vouches for, and the single flush after it covers the
    // whole set.
    if (p.flash_written != ACFG_CUS_FLASH_WRITTEN) {
        p.flash_written = ACFG_CUS_FLASH_WRITTEN;
        uAcfgCusFlashSet(IDX_FLASH_WRITTEN, &p);
    }
    uAcfgCusFlashFlush();
    DBG_MOD_INFO(gGuiDbg, "Store Param Into Flash, Before Power Off!");
}

// Fills the persistent fields only. Fields not assigned here, such as the play time, the USB state
// and `bt_mac`, keep what the caller had in them.
void guiWrapperWidgetSettingGet(GuiWidgetSetting* w)
{
    if (w == nullptr) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    std::lock_guard<std::mutex> lock(state().lock);
    const GuiWrapperSetting& s = state().setting;
    w->sales_area = s.sales_area;
    w->aud_src = s.aud_src;
    w->usb_play_mode = s.usb_play_mode;
    w->sur_en = s.sur_en;
    w->sur_vol = s.sur_vol;
    w->mute_sts = s.mute_sts;
    w->eq_mode = s.eq_mode;
    w->eq_customiz = s.eq_customiz;
    w->day_vol = s.vol;
    w->day_tone_vol = static_cast<uint8_t>(s.tone_vol);
    w->bass = s.bass;
    w->treble = s.treble;
    w->center = s.center;
    w->sur_right = s.sur_right;
    w->sur_left = s.sur_left;
    w->height = s.height;
    w->virtual_x = s.virtual_x_en;
    w->xupmix = s.xupmix_en;
    w->day_lcd_dimmer_lvl = s.lcd_dimmer_lvl;
    w->led_dimmer = s.led_dimmer_lvl;
    w->tv_symphony = s.tv_symphony;
    w->shop_mode_en = s.shop_mode_en;
    w->autowake = s.auto_wake_en;
    w->auto_standby = s.auto_standby;
    w->auto_screensaver = s.auto_screensaver;
    w->night_vol = s.night_vol;
    w->night_tone_vol = static_cast<uint8_t>(s.night_tone_vol);
    w->night_lcd_dimmer_lvl = s.night_lcd_dimmer_lvl;
    // Night mode picks which set the widgets show as current; both sets are handed over as well.
    // With day volume 50, night volume 20 and mode 5, `vol` is 20 while `day_vol` stays 50.
    const bool night = w->eq_mode == GUI_EQ_MODE_NIGHT;
    w->vol = night ? w->night_vol : w->day_vol;
    w->tone_vol = night ? w->night_tone_vol : w->day_tone_vol;
    w->lcd_dimmer_lvl = night ? w->night_lcd_dimmer_lvl : w->day_lcd_dimmer_lvl;
    DBG_MOD_INFO(gGuiDbg, "Widget Param: vol=%d, tone=%d, lcd_dimmer_lvl=%d", w->vol, w->tone_vol,
                 static_cast<int>(w->lcd_dimmer_lvl));
}

void guiWrapperWidgetSettingSet(GuiWrapperSettingId id, const GuiWidgetSetting* w)
{
    if (w == nullptr) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    const SettingSetFct set = settingRow(id);
    if (set != nullptr) {
        // The row's function runs with the lock held, including its module calls and item write.
        // The mutex is not recursive, so nothing called from a row may come back to a function
        // here that locks the record, such as guiWrapperVolGet.
        std::lock_guard<std::mutex> lock(state().lock);
        set(state().setting, *w);
    }
    // Outside the lock because it does not touch the record. It also runs for an id without a row.
    ensureWrittenMarker();
    DBG_MOD_INFO(gGuiDbg, "Widget Param Set!");
}

uint8_t guiWrapperVolGet(void)
{
    std::lock_guard<std::mutex> lock(state().lock);
    const GuiWrapperSetting& s = state().setting;
    return s.eq_mode == GUI_EQ_MODE_NIGHT ? s.night_vol : s.vol;
}

uint32_t guiWrapperVolSet(uint8_t vol)
{
    // No limit is applied here: 90 is kept as 90 for this session, but once stored it comes back
    // as 50 at the next power on.
    std::lock_guard<std::mutex> lock(state().lock);
    // The conditional below is assignable because both volume fields have the same type; giving
    // one another type would stop it compiling. The mode is read under the same lock, so the
    // returned mode is the one that chose the field.
    GuiWrapperSetting& s = state().setting;
    (s.eq_mode == GUI_EQ_MODE_NIGHT ? s.night_vol : s.vol) = vol;
    return s.eq_mode;
}

uint32_t guiWrapperMusicEqModeGet(void)
{
    std::lock_guard<std::mutex> lock(state().lock);
    return state().setting.eq_mode;
}

// Changes the record without telling the music wrapper or writing the item. A widget change to the
// same mode afterwards counts as no change in eqModeSetting, which leaves the item to the
// power-off path.
void guiWrapperEqModeSet(uint32_t eqMode)
{
    std::lock_guard<std::mutex> lock(state().lock);
    state().setting.eq_mode = eqMode;
}

uint32_t guiWrapperToneVolSet(uint32_t vol)
{
    std::lock_guard<std::mutex> lock(state().lock);
    GuiWrapperSetting& s = state().setting;
    (s.eq_mode == GUI_EQ_MODE_NIGHT ? s.night_tone_vol : s.tone_vol) = vol;
    return s.eq_mode;
}

// `gains` must point to ten values, as no null or length check is made. The curve reaches its item
// through the power-off path.
void guiWrapperEqPointSet(uint32_t eqMode, const int16_t gains[GUI_WRAPPER_EQ_POINTS])
{
    std::lock_guard<std::mutex> lock(state().lock);
    GuiWrapperSetting& s = state().setting;
    int16_t* to = eqMode == 7 ? s.style_eq_point : s.cus_eq_point;
    std::copy(gains, gains + GUI_WRAPPER_EQ_POINTS, to);
}

uint8_t guiWrapperTvSymphonyGet(void)
{
    std::lock_guard<std::mutex> lock(state().lock);
    return state().setting.tv_symphony;
}

void guiWrapperTvSymphonySet(uint8_t on)
{
    std::lock_guard<std::mutex> lock(state().lock);
    state().setting.tv_symphony = on;
}

uint32_t guiWrapperLcdDimmerGet(void)
{
    std::lock_guard<std::mutex> lock(state().lock);
    const GuiWrapperSetting& s = state().setting;
    return s.eq_mode == GUI_EQ_MODE_NIGHT ? s.night_lcd_dimmer_lvl : s.lcd_dimmer_lvl;
}

void guiWrapperRecordBtMacGet(uint8_t out[6])
{
    std::lock_guard<std::mutex> lock(state().lock);
    // The size comes from the record's array. `out` is a pointer despite its [6], so sizeof on it
    // would give the pointer's size.
    memcpy(out, state().setting.bt_mac, sizeof(state().setting.bt_mac));
}

void guiWrapperRecordBtMacSet(const uint8_t mac[6])
{
    std::lock_guard<std::mutex> lock(state().lock);
    memcpy(state().setting.bt_mac, mac, sizeof(state().setting.bt_mac));
}

// Leaving night mode this way also switches the volume, tone level and dimmer in use back to the
// day fields, since those are chosen by `eq_mode`.
void guiWrapperWidgetEqReset(void*)
{
    std::lock_guard<std::mutex> lock(state().lock);
    GuiWrapperSetting& s = state().setting;
    s.bass = kNeutralTone;
    s.center = kNeutralTone;
    s.treble = kNeutralTone;
    s.eq_mode = kMovieMode;
}
