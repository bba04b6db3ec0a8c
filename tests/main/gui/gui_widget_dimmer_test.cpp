// Dimmer widgets through the real widget core and display operations, with a recording wrapper
// table.
#include "main/gui/gui_ops.h"
#include "main/gui/gui_ops_priv.h"
#include "main/gui/gui_widget.h"
#include "tests/main/gui/widget_status_recorder.h"

#include <gtest/gtest.h>

namespace {

using statustest::Call;

// The tests share one record, and settings() hands over the reported setting ids and empties its
// log, which is why a bare settings() call can clear away earlier reports.
class DimmerWidgetTest : public statustest::WidgetTest {};

TEST_F(DimmerWidgetTest, BothTogglesStepUpAndWrapToOneIntoTheDayOrNightCopy)
{
    struct Case {
        uint8_t dir;
        uint32_t from;
        uint32_t eqMode;
        uint32_t to;
    };
    // Both directions step upwards: 3 gives 4 for dir 0 and for dir 1. Level 5 wraps to 1, and 0
    // also moves to 1. The last row uses eqMode 5, which sends the new level to the night copy.
    for (const Case& c : {Case{0, 3, 0, 4}, Case{1, 3, 0, 4}, Case{0, 5, 0, 1}, Case{1, 0, 0, 1}, Case{0, 2, 5, 3}}) {
        set([&c](GuiWidgetSetting& s) {
            // Both copies start at 0, so a 0 in the one not chosen shows that it was left alone.
            s = GuiWidgetSetting{};
            s.lcd_dimmer_lvl = c.from;
            s.eq_mode = c.eqMode;
        });
        settings();
        guiWidgetLcdDimmerToggleProcess(c.dir);
        const GuiWidgetSetting s = rec();
        EXPECT_EQ(s.lcd_dimmer_lvl, c.to) << int(c.dir) << "/" << c.from;
        EXPECT_EQ(guiOpsDispDimmerGet(), c.to);
        const bool night = c.eqMode == 5;
        EXPECT_EQ(s.night_lcd_dimmer_lvl, night ? c.to : 0u);
        EXPECT_EQ(s.day_lcd_dimmer_lvl, night ? 0u : c.to);
        EXPECT_EQ(settings(), (std::vector<GuiWrapperSettingId>{night ? GUI_WRAPPER_SETTING_NIGHT_LCD_DIMMER
                                                                      : GUI_WRAPPER_SETTING_LCD_DIMMER}));
    }
    // A direction other than 0 or 1 reports no setting.
    guiWidgetLcdDimmerToggleProcess(2);
    EXPECT_TRUE(settings().empty());
}

TEST_F(DimmerWidgetTest, LevelZeroDarkensThroughTheScreensaverAndKeepsTheStoredLevel)
{
    set([](GuiWidgetSetting& s) {
        s.lcd_dimmer_lvl = 3;
        s.day_lcd_dimmer_lvl = 3;
    });
    guiWidgetLcdDimmerSetProcess(0);
    EXPECT_EQ(calls(), (std::vector<Call>{{GUI_WIDGET_CBK_MUSIC_AUTO_SCREENSAVER_ENTER, 0}}));
    EXPECT_TRUE(settings().empty());
    EXPECT_EQ(rec().day_lcd_dimmer_lvl, 3u);

    guiWidgetLcdDimmerSetProcess(2);
    EXPECT_EQ(rec().day_lcd_dimmer_lvl, 2u);
    EXPECT_EQ(guiOpsDispDimmerGet(), 2u);
    // Level 6 lies above the range, so the 2 set just before must survive.
    guiWidgetLcdDimmerSetProcess(6);
    EXPECT_EQ(rec().lcd_dimmer_lvl, 2u);
}

TEST_F(DimmerWidgetTest, LedDimmerIsShownAndStored)
{
    guiWidgetLedDimmerSetProcess(0);
    EXPECT_EQ(rec().led_dimmer, 0u);
    // rfind with position 0 matches at the start of the text alone, so whatever follows the prefix
    // is ignored.
    EXPECT_EQ(guiOpsLastRequest().text.rfind("LED OFF", 0), 0u) << guiOpsLastRequest().text;
    guiWidgetLedDimmerSetProcess(4);
    EXPECT_EQ(rec().led_dimmer, 4u);
    EXPECT_EQ(settings(),
              (std::vector<GuiWrapperSettingId>{GUI_WRAPPER_SETTING_LED_DIMMER, GUI_WRAPPER_SETTING_LED_DIMMER}));
    guiWidgetLedDimmerSetProcess(6);
    EXPECT_EQ(rec().led_dimmer, 4u);
}

}  // namespace
