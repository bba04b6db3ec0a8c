// Usage tracking against the real configuration store in a fresh root: what each category counts,
// where it is stored, the debounce, power on and off, and the reset. Expiries are run at once
// instead of waiting the ten seconds.
#include "main/gui/gui_tracking.h"

#include "main/acfg/acfg_cus_flash.h"
#include "main/acfg/acfg_item_idx.h"
#include "main/gui/gui_tracking_priv.h"
#include "main/timerd/gui_timer.h"
#include "tests/main/gui/gui_store_fixture.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace {

class TrackingTest : public guitest::StoreTest {
protected:
    void SetUp() override
    {
        guitest::StoreTest::SetUp();
        guiTrackingInit();
        guiTrackingPowerOn(0);  // an empty store: the defaults
    }
    void TearDown() override
    {
        guiTrackingExit();
        guitest::StoreTest::TearDown();
    }

    static AcfgCusFlashParam stored()
    {
        AcfgCusFlashParam p{};
        for (uint8_t idx = IDX_DEV_BOOT_TIMES; idx <= IDX_FLASH_WRITTEN; ++idx) {
            uAcfgCusFlashGet(idx, &p);
        }
        return p;
    }
    // Counter i of the stored record (0 = device boots, in the record's order).
    static uint32_t storedCounter(const AcfgCusFlashParam& p, size_t i)
    {
        uint32_t v = 0;
        std::memcpy(&v, reinterpret_cast<const uint8_t*>(&p) + offsetof(AcfgCusFlashParam, dev_boot_times) + i * 4,
                    sizeof(v));
        return v;
    }
    // The expiry as the timer runs it, after the test has checked that the timer is armed.
    static void expire(uint32_t evt)
    {
        const uint32_t timer = guiTrackingTimerGet(evt);
        ASSERT_NE(timer, 0u);
        EXPECT_NE(guiTimerActiveStsGet(timer), 0) << evt;
        guiTimerSet(timer, 0, 0);
        guiTrackingTimeoutRun(evt);
    }
};

TEST_F(TrackingTest, FirstStartHasOnlyTheArcSourceCountedAndTheGetterChecksItsArguments)
{
    for (uint32_t evt = 0; evt < GUI_TRACKING_CATEGORIES; ++evt) {
        for (uint8_t a = 0; a < 13; ++a) {
            EXPECT_EQ(guiTrackingGet(evt, a), evt == 15 && a == 0 ? 1u : 0u) << evt << "/" << int(a);
        }
    }
    EXPECT_EQ(guiTrackingGet(18, 0), 0u);
    EXPECT_EQ(guiTrackingGet(15, 6), 0u);
}

// Every debounced category: its action lands in its own slot, and its group reaches the store
// under its own item at its place in the record; nothing else changes there.
TEST_F(TrackingTest, EachDebouncedCategoryCountsItsSlotUnderItsOwnItem)
{
    struct Case {
        uint32_t evt;
        uint8_t action;
        size_t first;  // the group's first counter in the record's block
        size_t slots;
        size_t counter;  // the one that counts
    };
    const std::vector<Case> cases = {
        {3, 5, 3, 6, 3 + 5},    {7, 0, 12, 8, 12 + 1},  // EQ music is the second slot
        {7, 1, 12, 8, 12 + 0},  {7, 2, 12, 8, 12 + 5},  // and game the sixth
        {8, 12, 20, 13, 20 + 12}, {9, 0, 33, 13, 33},   {10, 6, 46, 13, 46 + 6}, {11, 3, 59, 13, 59 + 3},
        {12, 6, 72, 7, 72 + 6}, {13, 3, 79, 4, 79 + 3}, {14, 10, 83, 11, 83 + 10}, {15, 5, 94, 6, 94 + 5},
    };
    std::vector<uint32_t> counters(102, 0);
    counters[94] = 1;  // the default ARC count
    for (const Case& c : cases) {
        const AcfgCusFlashParam before = stored();
        guiTrackingPrint(c.evt, c.action);
        EXPECT_EQ(storedCounter(stored(), c.counter), storedCounter(before, c.counter)) << "not before the expiry";
        expire(c.evt);
        ++counters[c.counter];
        EXPECT_EQ(guiTrackingGet(c.evt, c.action), counters[c.counter]) << c.evt;
        const AcfgCusFlashParam after = stored();
        for (size_t i = 0; i < 102; ++i) {
            const bool inGroup = i >= c.first && i < c.first + c.slots;
            EXPECT_EQ(storedCounter(after, i), inGroup ? counters[i] : storedCounter(before, i))
                << "evt " << c.evt << " counter " << i;
        }
    }
}

TEST_F(TrackingTest, OnlyTheValueThatStaysIsCounted)
{
    // A volume ramp from 20 to 60, then left: only the 51-60 band.
    for (uint8_t band : {2, 3, 4, 5, 6}) {
        guiTrackingPrint(14, band);
    }
    expire(14);
    for (uint8_t band = 0; band <= 10; ++band) {
        EXPECT_EQ(guiTrackingGet(14, band), band == 6 ? 1u : 0u) << int(band);
    }
    // Voice, then music before the voice was counted: only music.
    guiTrackingPrint(7, 3);
    guiTrackingPrint(7, 0);
    expire(7);
    EXPECT_EQ(guiTrackingGet(7, 0), 1u);
    EXPECT_EQ(guiTrackingGet(7, 3), 0u);
    // An action outside the category counts nothing and stores nothing.
    const AcfgCusFlashParam before = stored();
    guiTrackingPrint(12, 7);
    expire(12);
    for (uint8_t a = 0; a < 7; ++a) {
        EXPECT_EQ(guiTrackingGet(12, a), 0u);
    }
    const AcfgCusFlashParam after = stored();
    EXPECT_EQ(std::memcmp(&before, &after, sizeof(before)), 0);
}

TEST_F(TrackingTest, ImmediateCategoriesStoreAtOnceAndUpmixAtItsExpiry)
{
    struct Case {
        uint32_t evt;
        size_t counter;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{4, 9}, Case{5, 10}, Case{6, 11}}) {
        guiTrackingPrint(c.evt, 0);
        EXPECT_EQ(guiTrackingGet(c.evt, 0), 1u) << c.evt;
        EXPECT_EQ(storedCounter(stored(), c.counter), 1u) << c.evt;
        EXPECT_EQ(guiTrackingTimerGet(c.evt), 0u);
    }
    const AcfgCusFlashParam before = stored();
    guiTrackingPrint(16, 1);
    guiTrackingPrint(16, 1);
    guiTrackingPrint(17, 0);
    EXPECT_EQ(guiTrackingGet(16, 0), 2u);
    EXPECT_EQ(guiTrackingGet(17, 0), 1u);
    EXPECT_EQ(stored().xupmix_on_times, before.xupmix_on_times);
    EXPECT_EQ(stored().xupmix_off_times, before.xupmix_off_times);
    expire(16);
    expire(17);
    EXPECT_EQ(stored().xupmix_on_times, 2u);
    EXPECT_EQ(stored().xupmix_off_times, 1u);
}

TEST_F(TrackingTest, PowerOffStoresWhatChangedAndPowerOnLoadsItBackOnceWritten)
{
    guiTrackingPrint(17, 1);  // counted, not yet stored
    guiTrackingPowerOff(0);
    EXPECT_EQ(stored().xupmix_off_times, 1u);

    AcfgCusFlashParam bass{};
    bass.bass_times[12] = 7;
    uAcfgCusFlashSet(IDX_BASS_TIMES, &bass);
    // Not marked as written: the defaults, whatever the items hold.
    guiTrackingPowerOn(0);
    EXPECT_EQ(guiTrackingGet(17, 0), 0u);
    EXPECT_EQ(guiTrackingGet(8, 12), 0u);
    EXPECT_EQ(guiTrackingGet(15, 0), 1u);

    AcfgCusFlashParam mark{};
    mark.flash_written = ACFG_CUS_FLASH_WRITTEN;
    uAcfgCusFlashSet(IDX_FLASH_WRITTEN, &mark);
    guiTrackingPowerOn(0);
    EXPECT_EQ(guiTrackingGet(17, 0), 1u);
    EXPECT_EQ(guiTrackingGet(8, 12), 7u);
}

TEST_F(TrackingTest, ResetStoresTheDefaultsAndLeavesTheWrittenMarker)
{
    AcfgCusFlashParam mark{};
    mark.flash_written = ACFG_CUS_FLASH_WRITTEN;
    uAcfgCusFlashSet(IDX_FLASH_WRITTEN, &mark);
    guiTrackingPrint(0, 0);
    guiTrackingPrint(8, 4);
    expire(8);
    guiTrackingReset();
    const AcfgCusFlashParam p = stored();
    for (size_t i = 0; i < 102; ++i) {
        EXPECT_EQ(storedCounter(p, i), i == 94 ? 1u : 0u) << i;
    }
    EXPECT_EQ(p.flash_written, ACFG_CUS_FLASH_WRITTEN);
    EXPECT_EQ(guiTrackingGet(8, 4), 0u);
}

}  // namespace
