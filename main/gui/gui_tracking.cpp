// Usage tracking: boots, power changes, mute, the Bluetooth button and the upmix switch are counted
// at once; the settings a user sweeps through (dimmer, EQ, tone levels, volume band, source) count
// only the value that stays for ten seconds. Each category's counters are stored under their own
// item of the configuration store, through the GUI's user-parameter record, whose bytes 100 to 507
// have the same layout as the counters here.
#include "main/gui/gui_tracking.h"

#include "main/acfg/acfg_cus_flash.h"
#include "main/acfg/acfg_item_idx.h"
#include "main/gui/gui_tracking_priv.h"
#include "main/gui/link/wrapper_brontal.h"
#include "main/timerd/gui_log.h"
#include "main/timerd/gui_timer.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>

namespace {

// AtOnce counts and stores within guiTrackingPrint. Debounced only notes the action there, and the
// timer's expiry counts and stores it. AtOnceStoredLater counts in guiTrackingPrint and leaves the
// store to the timer, so several upmix switches in a row cost one store.
enum class Count : uint8_t { AtOnce, Debounced, AtOnceStoredLater };

// A category owns the counters from first up to, but not including, first + slots. EQ has 12 and
// 8, so it owns 12 to 19 and bass starts at 20.
struct Category {
    const char* name;
    uint8_t first;  // index of its first counter
    uint8_t slots;
    Count count;
};

constexpr uint32_t kCounters = 102;
constexpr uint32_t kDebounceMs = 10000;
// These numbers are row positions in kCategories. Moving a row means changing them, the numbers in
// the timeout callbacks and the order of kTimeouts together.
constexpr uint32_t kEvtEq = 7;
constexpr uint32_t kEvtSrc = 15;
constexpr uint32_t kEvtXupmixOn = 16;
constexpr uint32_t kEvtXupmixOff = 17;

// In the order of the categories 0..17; the counters follow one another in the same order.
constexpr std::array<Category, GUI_TRACKING_CATEGORIES> kCategories = {{
    {"dev_boot_times", 0, 1, Count::AtOnce},
    {"pwr_on_times", 1, 1, Count::AtOnce},
    {"pwr_off_times", 2, 1, Count::AtOnce},
    {"lcd_dimmer_times", 3, 6, Count::Debounced},
    {"mute_times", 9, 1, Count::AtOnce},
    {"unmute_times", 10, 1, Count::AtOnce},
    {"bt_btn_times", 11, 1, Count::AtOnce},
    {"eq_times", 12, 8, Count::Debounced},
    {"bass_times", 20, 13, Count::Debounced},
    {"mid_times", 33, 13, Count::Debounced},
    {"treble_times", 46, 13, Count::Debounced},
    {"sur_times", 59, 13, Count::Debounced},
    {"height_times", 72, 7, Count::Debounced},
    {"tone_times", 79, 4, Count::Debounced},
    {"vol_times", 83, 11, Count::Debounced},
    {"src_times", 94, 6, Count::Debounced},
    {"xupmix_on_times", 100, 1, Count::AtOnceStoredLater},
    {"xupmix_off_times", 101, 1, Count::AtOnceStoredLater},
}};
// Checks the end of the table, 101 + 1 = 102. A gap or overlap further up is not caught by it, so
// a changed slot count means recomputing each first value after it.
static_assert(kCategories[GUI_TRACKING_CATEGORIES - 1].first + 1 == kCounters);
// The counters' place in the user-parameter record.
static_assert(offsetof(AcfgCusFlashParam, dev_boot_times) + kCounters * 4 ==
              offsetof(AcfgCusFlashParam, flash_written));
static_assert(offsetof(AcfgCusFlashParam, src_times) ==
              offsetof(AcfgCusFlashParam, dev_boot_times) + kCategories[kEvtSrc].first * 4);
// itemOf adds the category to IDX_DEV_BOOT_TIMES, so the store's items must follow one another in
// the order of the categories.
static_assert(IDX_XUPMIX_OFF_TIMES - IDX_DEV_BOOT_TIMES + 1 == GUI_TRACKING_CATEGORIES);

// EQ modes 0 music, 1 movie, 2 game, 3 voice, 4 sport, 5 night, 6 style list, 7 custom, and the
// slot each is counted in (movie, music, voice, sport, night, game, customiz, stylelist).
constexpr std::array<uint8_t, 8> kEqModeToSlot = {1, 0, 5, 2, 3, 4, 6, 7};

// After a reset, or when nothing was stored: one ARC/eARC source choice.
constexpr std::array<uint32_t, kCounters> kDefaultCounters = [] {
    std::array<uint32_t, kCounters> c{};
    c[kCategories[kEvtSrc].first] = 1;
    return c;
}();

// The counters and pending actions are shared by the GUI thread, the timer threads and the
// phone-app link's thread.
struct Tracking {
    std::atomic<uint32_t> init{0};
    std::array<std::atomic<uint32_t>, kCounters> counters{};
    // The latest action of each debounced category; a newer one overwrites it, so only the last
    // value of a sweep is left to be counted.
    std::array<std::atomic<uint32_t>, GUI_TRACKING_CATEGORIES> pending{};
    // Timer handles by category; 0 means there is no timer to arm or delete.
    std::array<std::atomic<uint32_t>, GUI_TRACKING_CATEGORIES> timers{};
};

Tracking gGuiTrackingThisObj;

uint8_t itemOf(uint32_t evt)
{
    return static_cast<uint8_t>(IDX_DEV_BOOT_TIMES + evt);
}

// The slot an action counts in, or -1 outside the category.
int32_t slotOf(uint32_t evt, uint32_t action)
{
    // EQ actions are modes and go through the table: mode 2 gives slot 5. Elsewhere the action is
    // the slot itself, so dimmer action 6 gives -1 because its slots are 0 to 5. The caller must
    // have checked that evt is below 18, as it indexes the table unchecked.
    if (evt == kEvtEq) {
        return action < kEqModeToSlot.size() ? kEqModeToSlot[action] : -1;
    }
    return action < kCategories[evt].slots ? static_cast<int32_t>(action) : -1;
}

// Copies counters to the same positions in the record, four bytes each: first 12 and count 8 fill
// bytes 48 to 79 counted from dev_boot_times.
void counterBlockPut(AcfgCusFlashParam& rec, uint32_t first, uint32_t count)
{
    auto* bytes = reinterpret_cast<uint8_t*>(&rec) + offsetof(AcfgCusFlashParam, dev_boot_times);
    for (uint32_t i = first; i < first + count; ++i) {
        const uint32_t v = gGuiTrackingThisObj.counters[i].load();
        std::memcpy(bytes + i * 4, &v, sizeof(v));
    }
}

uint32_t recordCounter(const AcfgCusFlashParam& rec, uint32_t i)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(&rec) + offsetof(AcfgCusFlashParam, dev_boot_times);
    uint32_t v = 0;
    std::memcpy(&v, bytes + i * 4, sizeof(v));
    return v;
}

// Each store builds its own record: the timer threads store concurrently.
void storeGroup(uint32_t evt)
{
    // Only this category's counters are filled in and the rest of the record stays zero, so the
    // item number passed along must belong to the same category.
    AcfgCusFlashParam rec{};
    counterBlockPut(rec, kCategories[evt].first, kCategories[evt].slots);
    uAcfgCusFlashSet(itemOf(evt), &rec);
}

AcfgCusFlashParam readStored()
{
    AcfgCusFlashParam rec{};
    // The loop runs on to IDX_FLASH_WRITTEN because guiTrackingPowerOn needs that mark to tell
    // stored counters from an empty store. A field that no read fills in stays zero.
    for (uint8_t idx = IDX_DEV_BOOT_TIMES; idx <= IDX_FLASH_WRITTEN; ++idx) {
        uAcfgCusFlashGet(idx, &rec);
    }
    return rec;
}

// Counts the action last noted in pending. EQ mode 2 gives slot 5, so counter 12 + 5 = 17 goes up
// and all eight EQ counters are stored. The action is checked here and not in guiTrackingPrint, so
// a bad one is reported only when the timer expires.
void debounceExpire(uint32_t evt)
{
    const uint32_t action = gGuiTrackingThisObj.pending[evt].load();
    const int32_t slot = slotOf(evt, action);
    if (slot < 0) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    const uint32_t at = kCategories[evt].first + static_cast<uint32_t>(slot);
    // fetch_add returns the value before the addition, hence the + 1 for the log. The addition is
    // atomic, so counts from two threads are both kept.
    const uint32_t value = gGuiTrackingThisObj.counters[at].fetch_add(1) + 1;
    DBG_MOD_INFO(gGuiDbg, "%s[%d]=%u", kCategories[evt].name, static_cast<int>(slot), static_cast<unsigned>(value));
    storeGroup(evt);
}

void guiTrackingLcdDimmerTimeoutCbk(uint32_t)
{
    debounceExpire(3);
}
void guiTrackingEqTimeoutCbk(uint32_t)
{
    debounceExpire(7);
}
void guiTrackingBassTimeoutCbk(uint32_t)
{
    debounceExpire(8);
}
void guiTrackingMidTimeoutCbk(uint32_t)
{
    debounceExpire(9);
}
void guiTrackingTrebleTimeoutCbk(uint32_t)
{
    debounceExpire(10);
}
void guiTrackingSurTimeoutCbk(uint32_t)
{
    debounceExpire(11);
}
void guiTrackingHeightTimeoutCbk(uint32_t)
{
    debounceExpire(12);
}
void guiTrackingToneTimeoutCbk(uint32_t)
{
    debounceExpire(13);
}
void guiTrackingVolTimeoutCbk(uint32_t)
{
    debounceExpire(14);
}
void guiTrackingSrcTimeoutCbk(uint32_t)
{
    debounceExpire(kEvtSrc);
}
void guiTrackingXupmixOnTimeoutCbk(uint32_t)
{
    // Stores without counting, because guiTrackingPrint has already raised the counter.
    storeGroup(kEvtXupmixOn);
}
void guiTrackingXupmixOffTimeoutCbk(uint32_t)
{
    storeGroup(kEvtXupmixOff);
}

// The timer of each category that has one; creation order is the table's.
constexpr std::array<GuiTimerCbk, GUI_TRACKING_CATEGORIES> kTimeouts = {
    nullptr,
    nullptr,
    nullptr,
    guiTrackingLcdDimmerTimeoutCbk,
    nullptr,
    nullptr,
    nullptr,
    guiTrackingEqTimeoutCbk,
    guiTrackingBassTimeoutCbk,
    guiTrackingMidTimeoutCbk,
    guiTrackingTrebleTimeoutCbk,
    guiTrackingSurTimeoutCbk,
    guiTrackingHeightTimeoutCbk,
    guiTrackingToneTimeoutCbk,
    guiTrackingVolTimeoutCbk,
    guiTrackingSrcTimeoutCbk,
    guiTrackingXupmixOnTimeoutCbk,
    guiTrackingXupmixOffTimeoutCbk,
};

void armTimer(uint32_t evt)
{
    // Each call sets the full ten seconds again. Without a timer nothing is armed: a debounced
    // action then stays uncounted, while an upmix use is already in memory and guiTrackingPowerOff
    // can still store it.
    const uint32_t handle = gGuiTrackingThisObj.timers[evt].load();
    if (handle != 0) {
        guiTimerSet(handle, kDebounceMs, 0);
    }
}

}  // namespace

void guiTrackingInit(void)
{
    Tracking& t = gGuiTrackingThisObj;
    // A second call must not create timers again, as the new handles would overwrite the old ones
    // and those could no longer be deleted.
    if (t.init.load() != 0) {
        return;
    }
    for (uint32_t evt = 0; evt < GUI_TRACKING_CATEGORIES; ++evt) {
        if (kTimeouts[evt] != nullptr) {
            t.timers[evt] = guiTimerCreate(kTimeouts[evt], evt);
        }
    }
    t.init = 1;
}

void guiTrackingExit(void)
{
    Tracking& t = gGuiTrackingThisObj;
    // Runs from 17 down to 0, the reverse of creation; the decrement inside the test keeps the
    // unsigned index from wrapping within the body. Each handle is swapped for 0 before its timer
    // is deleted, so a later armTimer finds none.
    for (uint32_t evt = GUI_TRACKING_CATEGORIES; evt-- > 0;) {
        const uint32_t handle = t.timers[evt].exchange(0);
        if (handle != 0) {
            guiTimerDelete(handle);
        }
    }
    t.init = 0;
}

void guiTrackingPrint(uint32_t evt, uint32_t action)
{
    DBG_MOD_INFO(gGuiDbg, "evt=%u, action=%u!", static_cast<unsigned>(evt), static_cast<unsigned>(action));
    if (evt >= GUI_TRACKING_CATEGORIES) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    const Category& c = kCategories[evt];
    if (c.count == Count::Debounced) {
        // Noted before the timer is armed, so the expiry finds this action and not an older one.
        gGuiTrackingThisObj.pending[evt] = action;
        armTimer(evt);
        return;
    }
    // The action is ignored here: the categories that count at once have a single slot, their
    // first.
    const uint32_t value = gGuiTrackingThisObj.counters[c.first].fetch_add(1) + 1;
    DBG_MOD_INFO(gGuiDbg, "%s=%u", c.name, static_cast<unsigned>(value));
    if (c.count == Count::AtOnce) {
        storeGroup(evt);
    } else {
        armTimer(evt);
    }
}

uint32_t guiTrackingGet(uint32_t evt, uint8_t action)
{
    if (evt >= GUI_TRACKING_CATEGORIES) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return 0;
    }
    const int32_t slot = slotOf(evt, action);
    if (slot < 0) {
        return 0;
    }
    // An action still waiting for its ten seconds is not included. EQ mode 7 reads counter 12 + 7
    // = 19.
    return gGuiTrackingThisObj.counters[kCategories[evt].first + static_cast<uint32_t>(slot)].load();
}

void guiTrackingPowerOn(uint8_t)
{
    const AcfgCusFlashParam rec = readStored();
    Tracking& t = gGuiTrackingThisObj;
    // One mark decides for all counters: either every one comes from the store or every one gets
    // its default. Values held only in memory are replaced.
    const bool written = rec.flash_written == ACFG_CUS_FLASH_WRITTEN;
    for (uint32_t i = 0; i < kCounters; ++i) {
        t.counters[i] = written ? recordCounter(rec, i) : kDefaultCounters[i];
    }
    // The indices are the first counters of the one-slot categories and must follow the table when
    // it changes.
    DBG_MOD_INFO(gGuiDbg,
                 "dev_boot_times=%u, pwr_on_times=%u, pwr_off_times=%u, mute_times=%u, unmute_times=%u, "
                 "bt_btn_times=%u, xupmix_on_times=%u, xupmix_off_times=%u",
                 static_cast<unsigned>(t.counters[0].load()), static_cast<unsigned>(t.counters[1].load()),
                 static_cast<unsigned>(t.counters[2].load()), static_cast<unsigned>(t.counters[9].load()),
                 static_cast<unsigned>(t.counters[10].load()), static_cast<unsigned>(t.counters[11].load()),
                 static_cast<unsigned>(t.counters[100].load()), static_cast<unsigned>(t.counters[101].load()));
}

void guiTrackingPowerOff(uint8_t)
{
    const AcfgCusFlashParam rec = readStored();
    for (uint32_t evt = 0; evt < GUI_TRACKING_CATEGORIES; ++evt) {
        const Category& c = kCategories[evt];
        for (uint32_t i = c.first; i < c.first + c.slots; ++i) {
            // One differing counter is enough, since storeGroup writes the whole category; the
            // break avoids storing it again. This also catches upmix uses whose delayed store has
            // not run yet.
            if (gGuiTrackingThisObj.counters[i].load() != recordCounter(rec, i)) {
                storeGroup(evt);
                break;
            }
        }
    }
}

void guiTrackingReset(void)
{
    // All counters are reset before the first store, because storeGroup reads them from memory.
    // The app is told last, after the stores have been made.
    for (uint32_t i = 0; i < kCounters; ++i) {
        gGuiTrackingThisObj.counters[i] = kDefaultCounters[i];
    }
    for (uint32_t evt = 0; evt < GUI_TRACKING_CATEGORIES; ++evt) {
        storeGroup(evt);
    }
    guiWrapperTrackingReset(0);
}

uint32_t guiTrackingTimerGet(uint32_t evt)
{
    return evt < GUI_TRACKING_CATEGORIES ? gGuiTrackingThisObj.timers[evt].load() : 0;
}

void guiTrackingTimeoutRun(uint32_t evt)
{
    // Runs on the caller's thread and leaves the timer as it is. If nothing was printed before,
    // pending is still 0, so the dimmer counts slot 0 and EQ counts mode 0 in slot 1.
    if (evt < GUI_TRACKING_CATEGORIES && kTimeouts[evt] != nullptr) {
        kTimeouts[evt](evt);
    }
}
