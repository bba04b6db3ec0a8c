// The sound-mode widgets on the real widget core and display: a recording wrapper table takes their
// slot calls and stored settings, and their usage counts are recorded on their way to the tracking.
#include "main/gui/gui_ops.h"
#include "main/gui/gui_tracking.h"
#include "main/gui/gui_widget.h"
#include "main/gui/gui_widget_core.h"
#include "main/gui/wrapper/gui_wrapper.h"
#include "main/timerd/gui_log.h"

#include "tests/main/gui/widget_slot_recorder.h"
#include "tests/support/sim_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

using widgettest::Call;
using widgettest::Calls;
using widgettest::rec;
using widgettest::record;
using widgettest::set;
using widgettest::Settings;
using widgettest::taken;

using Counts = std::vector<std::pair<uint32_t, uint32_t>>;

std::mutex gCountLock;
Counts gCounts;

Counts counted()
{
    std::lock_guard<std::mutex> lock(gCountLock);
    Counts out;
    out.swap(gCounts);
    return out;
}

// The dimmer levels the phone app was told, in order.
std::mutex gAppLock;
std::vector<uint32_t> gAppDimmer;

std::vector<uint32_t> appTold()
{
    std::lock_guard<std::mutex> lock(gAppLock);
    std::vector<uint32_t> out;
    out.swap(gAppDimmer);
    return out;
}

constexpr uint32_t kTrackEq = 7;
constexpr uint32_t kTrackToneVol = 13;
constexpr uint32_t kTrackVolBand = 14;

}  // namespace

// The linker hands every usage count of the widgets here in place of the tracking's own.
extern "C" void __wrap__Z16guiTrackingPrintjj(uint32_t evt, uint32_t action)
{
    std::lock_guard<std::mutex> lock(gCountLock);
    gCounts.emplace_back(evt, action);
}

// And every dimmer level the widgets tell the phone app, in place of the link's sender.
extern "C" int32_t __wrap__Z29guiWrapperBrontalLcdDimmerSetPKj(const uint32_t* level)
{
    std::lock_guard<std::mutex> lock(gAppLock);
    gAppDimmer.push_back(level != nullptr ? *level : 0xFFFFFFFFu);
    return 0;
}

namespace {

// The wrapper's record as its EQ reset leaves it: movie mode, the tone controls at their middle.
int32_t refreshAfterReset(void* arg)
{
    auto* s = static_cast<GuiWidgetSetting*>(arg);
    s->eq_mode = 1;
    s->bass = s->center = s->treble = 6;
    return 0;
}

class SoundModeWidgetTest : public sbtest::SimTest {
protected:
    void SetUp() override
    {
        guiOpsInit();
        GuiWidgetCbkTable t{};
        t.WidgetSettingSet = widgettest::settingSet;
        t.slot[GUI_WIDGET_CBK_MUTE_SET] = record<GUI_WIDGET_CBK_MUTE_SET, uint8_t>;
        t.slot[GUI_WIDGET_CBK_SRC_TOGGLE_EQ_SET] = record<GUI_WIDGET_CBK_SRC_TOGGLE_EQ_SET, uint8_t>;
        t.slot[GUI_WIDGET_CBK_EQ_SET] = record<GUI_WIDGET_CBK_EQ_SET, uint8_t>;
        // The custom curve's record starts with its mode.
        t.slot[GUI_WIDGET_CBK_CUS_EQ_SET] = record<GUI_WIDGET_CBK_CUS_EQ_SET, uint32_t>;
        t.slot[GUI_WIDGET_CBK_TONE_VOL_SET] = record<GUI_WIDGET_CBK_TONE_VOL_SET, uint8_t>;
        t.slot[GUI_WIDGET_CBK_VOL_SET] = record<GUI_WIDGET_CBK_VOL_SET, uint8_t>;
        t.slot[GUI_WIDGET_CBK_SUR_EN_SET] = record<GUI_WIDGET_CBK_SUR_EN_SET, uint8_t>;
        t.slot[GUI_WIDGET_CBK_WIDGET_SETTING_GET] = refreshAfterReset;
        t.slot[GUI_WIDGET_CBK_BASS_SET] = record<GUI_WIDGET_CBK_BASS_SET, uint8_t>;
        t.slot[GUI_WIDGET_CBK_CENTER_SET] = record<GUI_WIDGET_CBK_CENTER_SET, uint8_t>;
        t.slot[GUI_WIDGET_CBK_TREBLE_SET] = record<GUI_WIDGET_CBK_TREBLE_SET, uint8_t>;
        t.slot[GUI_WIDGET_CBK_MUSIC_AUTO_SCREENSAVER_ENTER] = record<GUI_WIDGET_CBK_MUSIC_AUTO_SCREENSAVER_ENTER, uint8_t>;
        guiWidgetRegisterCbk(&t);
        guiWidgetInit();
        // Day values in use; night mode has its own.
        set([](GuiWidgetSetting& s) {
            s = GuiWidgetSetting{};
            s.vol = s.day_vol = 50;
            s.tone_vol = s.day_tone_vol = 2;
            s.lcd_dimmer_lvl = s.day_lcd_dimmer_lvl = 5;
            s.night_vol = 20;
            s.night_tone_vol = 1;
            s.night_lcd_dimmer_lvl = 2;
            s.eq_mode = 1;
        });
        guiOpsDispDimmerSet(5, 0);
        taken();
        counted();
        appTold();
    }
    void TearDown() override
    {
        guiWidgetExit();
        guiOpsExit();
    }
};

TEST_F(SoundModeWidgetTest, MuteStepSetsStoresCleansTheDisplayAndSends)
{
    for (const uint8_t mute : {1, 0}) {
        SCOPED_TRACE(testing::Message() << "mute " << int{mute});
        guiOpsDispAdaptiveStr("ABCDE", nullptr);
        ASSERT_EQ(guiOpsDispModeGet(), GUI_OPS_DISP_MODE_STATIC);
        guiWidgetMuteProcess(mute);
        EXPECT_EQ(rec().mute_sts, mute);
        EXPECT_EQ(taken(), std::make_pair(Calls{{GUI_WIDGET_CBK_MUTE_SET, mute}}, Settings{GUI_WRAPPER_SETTING_MUTE}));
        EXPECT_EQ(guiOpsDispModeGet(), GUI_OPS_DISP_MODE_NONE);
        EXPECT_TRUE(counted().empty()) << "the callers count mute and unmute";
    }
}

TEST_F(SoundModeWidgetTest, EqModeSetStoresAndSendsTheModeWithoutACount)
{
    guiWidgetEqModeSet(6);
    EXPECT_EQ(rec().eq_mode, 6u);
    EXPECT_EQ(taken(),
              std::make_pair(Calls{{GUI_WIDGET_CBK_SRC_TOGGLE_EQ_SET, 6}}, Settings{GUI_WRAPPER_SETTING_EQ_MODE}));
    EXPECT_TRUE(counted().empty());
}

TEST_F(SoundModeWidgetTest, VolumeIsCountedInBandsOfTen)
{
    const std::pair<uint8_t, uint32_t> cases[] = {{0, 0}, {1, 1}, {10, 1}, {11, 2}, {55, 6}, {91, 10}, {100, 10}};
    for (const auto& [vol, band] : cases) {
        guiWidgetTrackVolSetProcess(vol);
        EXPECT_EQ(counted(), (Counts{{kTrackVolBand, band}})) << int{vol};
    }
    guiWidgetTrackVolSetProcess(101);
    EXPECT_TRUE(counted().empty()) << "above the tables: not counted";
}

// The toggle runs 0 to 5 and back to 0; night mode swaps in its volume, tone level and dimmer, and
// leaving it with the day values in use only shows the name.
TEST_F(SoundModeWidgetTest, EqToggleStepsThroughThePresetsAndNightModeSwapsItsValues)
{
    struct Case {
        uint32_t from;
        uint32_t to;
        Calls calls;
        Settings settings;
        uint8_t vol;
    };
    const Case cases[] = {
        {0, 1, {{GUI_WIDGET_CBK_EQ_SET, 1}}, {GUI_WRAPPER_SETTING_EQ_MODE}, 50},
        {4,
         5,
         {{GUI_WIDGET_CBK_TONE_VOL_SET, 1}, {GUI_WIDGET_CBK_VOL_SET, 20}, {GUI_WIDGET_CBK_EQ_SET, 5}},
         {GUI_WRAPPER_SETTING_EQ_MODE, GUI_WRAPPER_SETTING_NIGHT_LCD_DIMMER},
         20},
        {5, 0, {{GUI_WIDGET_CBK_EQ_SET, 0}}, {GUI_WRAPPER_SETTING_EQ_MODE}, 50},
        {6, 0, {{GUI_WIDGET_CBK_EQ_SET, 0}}, {GUI_WRAPPER_SETTING_EQ_MODE}, 50},
        {7, 0, {{GUI_WIDGET_CBK_EQ_SET, 0}}, {GUI_WRAPPER_SETTING_EQ_MODE}, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.from);
        set([&](GuiWidgetSetting& s) {
            s.eq_mode = c.from;
            s.vol = s.day_vol;
            s.tone_vol = s.day_tone_vol;
            s.lcd_dimmer_lvl = s.day_lcd_dimmer_lvl;
        });
        taken();
        counted();
        guiWidgetEqToggleProcess();
        const GuiWidgetSetting s = rec();
        EXPECT_EQ(s.eq_mode, c.to);
        EXPECT_EQ(s.vol, c.vol);
        EXPECT_EQ(taken(), std::make_pair(c.calls, c.settings));
        const Counts counts = counted();
        ASSERT_FALSE(counts.empty());
        EXPECT_EQ(counts.front(), (std::pair<uint32_t, uint32_t>{kTrackEq, c.to}));
    }
}

TEST_F(SoundModeWidgetTest, ASelectedPresetIsAppliedOnceAndACustomCurveEveryTime)
{
    GuiWidgetEqSel sel{};
    sel.eq_mode = 5;
    guiWidgetEqSelProcess(&sel);
    EXPECT_EQ(rec().vol, 20);
    taken();
    // Night mode again: only its name is shown.
    guiWidgetEqSelProcess(&sel);
    EXPECT_EQ(taken(), std::make_pair(Calls{}, Settings{}));

    // A curve from night mode brings the day values back; the same curve again is sent again.
    sel.eq_mode = 6;
    sel.custom[0] = 9;
    guiWidgetEqSelProcess(&sel);
    EXPECT_EQ(rec().vol, 50);
    EXPECT_EQ(taken(), std::make_pair(Calls{{GUI_WIDGET_CBK_TONE_VOL_SET, 2}, {GUI_WIDGET_CBK_VOL_SET, 50},
                                            {GUI_WIDGET_CBK_CUS_EQ_SET, 6}},
                                      Settings{GUI_WRAPPER_SETTING_EQ_MODE, GUI_WRAPPER_SETTING_LCD_DIMMER}));
    guiWidgetEqSelProcess(&sel);
    EXPECT_EQ(taken(), std::make_pair(Calls{{GUI_WIDGET_CBK_CUS_EQ_SET, 6}}, Settings{GUI_WRAPPER_SETTING_EQ_MODE}));
    guiWidgetEqSelProcess(nullptr);
    EXPECT_EQ(taken(), std::make_pair(Calls{}, Settings{}));
}

TEST_F(SoundModeWidgetTest, WithTheTvInChargeSurroundAndPresetsOnlyBlink)
{
    set([](GuiWidgetSetting& s) { s.tv_symphony = 1; });
    GuiWidgetEqSel sel{};
    sel.eq_mode = 2;
    guiWidgetEqSelProcess(&sel);
    guiWidgetSurEnToggleProcess();
    EXPECT_EQ(taken(), std::make_pair(Calls{}, Settings{}));
    EXPECT_EQ(rec().eq_mode, 1u);
    EXPECT_EQ(rec().sur_en, 0);
}

TEST_F(SoundModeWidgetTest, ToneLevelStepsStopAtTheEndsAndAreCountedEveryTime)
{
    set([](GuiWidgetSetting& s) { s.tone_vol = s.day_tone_vol = 3; });
    guiWidgetToneVolOnceProcess(0);
    EXPECT_EQ(taken(), std::make_pair(Calls{}, Settings{}));
    EXPECT_EQ(counted(), (Counts{{kTrackToneVol, 3}}));

    set([](GuiWidgetSetting& s) { s.tone_vol = s.day_tone_vol = 1; });
    guiWidgetToneVolOnceProcess(1);
    EXPECT_EQ(rec().day_tone_vol, 0);
    EXPECT_EQ(taken(), std::make_pair(Calls{{GUI_WIDGET_CBK_TONE_VOL_SET, 0}}, Settings{GUI_WRAPPER_SETTING_TONE_VOL}));
    guiWidgetToneVolOnceProcess(1);
    EXPECT_EQ(taken(), std::make_pair(Calls{}, Settings{}));
    EXPECT_EQ(counted(), (Counts{{kTrackToneVol, 0}, {kTrackToneVol, 0}}));

    // In night mode the night copy takes the level.
    set([](GuiWidgetSetting& s) { s.eq_mode = 5; });
    guiWidgetToneVolSetProcess(2);
    EXPECT_EQ(rec().night_tone_vol, 2);
    EXPECT_EQ(taken(),
              std::make_pair(Calls{{GUI_WIDGET_CBK_TONE_VOL_SET, 2}}, Settings{GUI_WRAPPER_SETTING_NIGHT_TONE_VOL}));
}

// Leaving night mode logs each of the three values beside its day value, and the display and the
// phone app both come back to the day dimmer.
TEST_F(SoundModeWidgetTest, LeavingNightModeLogsEachValueBesideItsDayValue)
{
    const GuiWidgetSetting before = rec();
    GuiWidgetEqSel sel{};
    sel.eq_mode = 5;
    guiWidgetEqSelProcess(&sel);
    EXPECT_EQ(guiOpsDispDimmerGet(), 2u);
    EXPECT_EQ(appTold(), std::vector<uint32_t>{2});

    sel.eq_mode = 0;
    guiManagerSetDbgLevel(DBG_LEVEL_ALL);
    fflush(stdout);
    testing::internal::CaptureStdout();
    guiWidgetEqSelProcess(&sel);
    fflush(stdout);
    const std::string log = testing::internal::GetCapturedStdout();
    guiManagerSetDbgLevel(DBG_LEVEL_ERROR);
    for (const char* line :
         {"lcd_dimmer_lvl=2, normal_lcd_dimmer_lvl=5", "tone_vol=1, normal_tone_vol=2", "vol=20, normal_vol=50"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    EXPECT_EQ(guiOpsDispDimmerGet(), 5u);
    EXPECT_EQ(appTold(), std::vector<uint32_t>{5});
    const GuiWidgetSetting after = rec();
    EXPECT_EQ(after.vol, before.day_vol);
    EXPECT_EQ(after.tone_vol, before.day_tone_vol);
    EXPECT_EQ(after.lcd_dimmer_lvl, before.day_lcd_dimmer_lvl);
}

// The reset brings the day dimmer back by the dimmer widget's rules: what the display shows and
// what the phone app is told agree, a dark display is lit without telling the app a level it did
// not see, and a day level of 0 darkens the display without being stored.
TEST_F(SoundModeWidgetTest, EqResetSetsTheDayDimmerAsTheDimmerWidgetDoes)
{
    struct Case {
        const char* name;
        uint32_t shown;    // the display's level before the reset
        uint32_t day;      // the stored day level
        uint32_t after;    // the display's level after it
        std::vector<uint32_t> told;
        bool screensaver;  // darkened through the screensaver slot
    };
    const Case cases[] = {
        {"lit display", 4, 3, 3, {3}, false},
        {"dark display", 0, 3, 3, {}, false},
        {"day level 0", 4, 0, 4, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set([&](GuiWidgetSetting& s) {
            s.eq_mode = 5;
            s.vol = s.night_vol;
            s.tone_vol = s.night_tone_vol;
            s.lcd_dimmer_lvl = s.night_lcd_dimmer_lvl;
            s.day_lcd_dimmer_lvl = c.day;
        });
        guiOpsDispDimmerSet(c.shown, 0);
        taken();
        appTold();
        guiWidgetEqResetProcess();
        EXPECT_EQ(guiOpsDispDimmerGet(), c.after);
        EXPECT_EQ(appTold(), c.told);
        const auto [calls, settings] = taken();
        const bool darkened = std::find(calls.begin(), calls.end(),
                                        Call{GUI_WIDGET_CBK_MUSIC_AUTO_SCREENSAVER_ENTER, 0}) != calls.end();
        EXPECT_EQ(darkened, c.screensaver);
        const bool stored =
            std::find(settings.begin(), settings.end(), GUI_WRAPPER_SETTING_LCD_DIMMER) != settings.end();
        EXPECT_EQ(stored, c.day != 0);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), Call{GUI_WIDGET_CBK_VOL_SET, 50}), 1);
        EXPECT_EQ(rec().day_lcd_dimmer_lvl, c.day);
    }
}

}  // namespace
