// The idle picture and the status texts: record and state in, the display request out, one table
// row per case; the paced read-outs step by step through a recorded sleep; on the simulated
// display, what stays once a reader of the state and a change of it are both done.
#include "main/gui/gui_manager.h"
#include "main/gui/gui_ops_priv.h"
#include "main/timerd/gui_timer.h"
#include "main/gui/gui_widget.h"
#include "main/gui/gui_widget_core.h"
#include "main/gui/gui_widget_disp.h"
#include "main/gui/gui_widget_disp_priv.h"

#include "tests/main/gui/gui_thread_standin.h"
#include "tests/support/sandbox.h"
#include "tests/support/sim_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Short names keep each table row readable. NONE is also what the mode reads after
// guiOpsLastRequestClear(), so a row that expects no text compares against NONE, an empty string
// and zeros.
constexpr uint32_t NONE = GUI_OPS_DISP_MODE_NONE;
constexpr uint32_t STATIC = GUI_OPS_DISP_MODE_STATIC;
constexpr uint32_t ONCE = GUI_OPS_DISP_MODE_STATIC_ONCE;
constexpr uint32_t BLINK = GUI_OPS_DISP_MODE_BLINK;
constexpr uint32_t BLINK1 = GUI_OPS_DISP_MODE_BLINK_ONCE;
constexpr uint32_t SCROLL = GUI_OPS_DISP_MODE_SCROLL;
constexpr uint32_t SCROLL1 = GUI_OPS_DISP_MODE_SCROLL_ONCE;

// The follow-ups are compared as function pointers with the request's done member. HOME puts up
// the idle picture again; HIST brings back the blinking " SUB" while the subwoofer pairs and
// otherwise asks for nothing, as the history rows of the table show.
const GuiOpsDispCbk HOME = guiWidgetDispHome;
const GuiOpsDispCbk HIST = guiWidgetDispHistory;

// The answer earcStsGet hands out. Values 0 and 2 read as "EARC" on the display, 1 and 3 as "
// ARC", so the default of 1 gives the plain ARC text. It is a global because the slot functions
// receive no pointer to the fixture.
uint8_t gEarc = 1;
int gScreensaverCalls = 0;
int gSettingGetCalls = 0;
std::vector<std::pair<GuiOpsRequest, uint32_t>> gPaced;  // request showing at each sleep, its ms

int32_t earcStsGet(void* arg)
{
    *static_cast<uint8_t*>(arg) = gEarc;
    return 0;
}

int32_t screensaverEnter(void*)
{
    ++gScreensaverCalls;
    return 0;
}

// Stands in for the wrapper's settings read in PacedReadOuts and fills the four levels the menu
// read-out shows. The display subtracts 5 from these: 8 is shown as 3, 5 as 0, 0 as -5 and 10 as
// 5.
int32_t settingGet(void* arg)
{
    ++gSettingGetCalls;
    auto* w = static_cast<GuiWidgetSetting*>(arg);
    w->center = 8;
    w->sur_right = 5;
    w->sur_left = 0;
    w->height = 10;
    return 0;
}

// Takes the place of the real sleep and returns at once. Each call stores the request showing at
// that moment, so a read-out that would overwrite its own steps leaves one entry per step and the
// test needs no waiting.
void recordSleep(uint32_t ms)
{
    gPaced.push_back({guiOpsLastRequest(), ms});
}

using RecordSetup = std::function<void(GuiWidgetSetting&)>;

// One row: setup and state are the input, build is the call under test, and the members from mode
// on are the expected request. Rows are filled by position, so a member added or moved here
// changes the meaning of each row.
struct Case {
    const char* name;
    uint32_t state;
    // May be empty; reset() then leaves the baseline record as it is.
    RecordSetup setup;
    std::function<void()> build;
    uint32_t mode;
    std::string text;
    // Stays 0 for the modes that run until replaced and gives the repetitions for the once-only
    // ones, for example 5 blinks or 3 scroll passes.
    uint16_t count;
    uint32_t time;
    uint32_t off;
    GuiOpsDispCbk done;
};

class WidgetDispStatusTest : public sbtest::SandboxTest {
protected:
    void SetUp() override
    {
        sbtest::SandboxTest::SetUp();
        // Value-initialised, so each slot not set below is null. The tests thus reach no wrapper
        // function but the two recorded here.
        GuiWidgetCbkTable table{};
        table.slot[GUI_WIDGET_CBK_HDMI_EARC_STS_GET] = earcStsGet;
        table.slot[GUI_WIDGET_CBK_MUSIC_AUTO_SCREENSAVER_ENTER] = screensaverEnter;
        guiWidgetRegisterCbk(&table);
        guiWidgetInit();
        gEarc = 1;
        gScreensaverCalls = 0;
        gSettingGetCalls = 0;
        gPaced.clear();
        // The hook belongs to the widget code and not to the fixture, so it outlives a test unless
        // TearDown puts nullptr back.
        guiWidgetDispSleepSet(recordSleep);
        reset({});
    }

    void TearDown() override
    {
        guiWidgetDispSleepSet(nullptr);
        guiWidgetExit();
        GuiWidgetCbkTable none{};
        guiWidgetRegisterCbk(&none);
        guiManagerAppStateSet(GUI_SYS_STATE_OFF);
        sbtest::SandboxTest::TearDown();
    }

    // Writes a fresh baseline and then lets setup change it. The baseline has Bluetooth playing
    // (6) and a USB stick present (1), so rows name just what differs. setup runs with the record
    // lock held; it may write to the record it is given but must not take that lock again, as a
    // std::mutex is not recursive.
    static void reset(const RecordSetup& setup)
    {
        std::lock_guard<std::mutex> lock(guiWidgetRecordLock());
        guiWidgetRecord() = GuiWidgetSetting{};
        guiWidgetRecord().bt_sts = 6;
        guiWidgetRecord().udisk_sts = 1;
        if (setup) {
            setup(guiWidgetRecord());
        }
    }

    static bool timerRunning(GuiWidgetTimer t) { return guiTimerActiveStsGet(guiWidgetTimerGet(t)) != 0; }
};

// Uses EXPECT throughout, so one wrong field does not hide the others. The caller's SCOPED_TRACE
// tells which row or step the mismatch belongs to.
void expectRequest(const GuiOpsRequest& r, uint32_t mode, const std::string& text, uint16_t count, uint32_t time,
                   uint32_t off, GuiOpsDispCbk done)
{
    EXPECT_EQ(r.mode, mode);
    EXPECT_EQ(r.text, text);
    EXPECT_EQ(r.count, count);
    EXPECT_EQ(r.timeMs, time);
    EXPECT_EQ(r.offMs, off);
    EXPECT_EQ(r.done, done);
}

// Each row starts from a fresh record and a cleared request, so rows do not depend on their order
// and a new one can go anywhere in the table.
TEST_F(WidgetDispStatusTest, EveryStatusBuilder)
{
    constexpr uint32_t ON = GUI_SYS_STATE_ON;
    constexpr uint32_t BT = GUI_SYS_STATE_SRC_BT;
    // The inner lambda copies s, because it is stored in the table and runs long after src() has
    // returned.
    auto src = [](uint32_t s) { return [s](GuiWidgetSetting& w) { w.aud_src = s; }; };
    // Status 1 counts as pairing here because the status before it was 2. With 3 before it, as in
    // "history after pairing", the same status 1 brings no blink.
    auto pairing = [](GuiWidgetSetting& w) {
        w.wireless_aud_sts = 1;
        w.wireless_last_aud_sts = 2;
    };
    // Shop mode wins over mute, and mute over the source: "home shop" sets all three and still
    // expects "DEMO ON". Where a text would otherwise run on, pairing often turns it into a
    // once-only one that ends in HIST, so that " SUB" can return: "NO USB" then scrolls 3 times
    // instead of endlessly. A resumed file shows the next second, with carry: 02:30 becomes
    // "02:31" and 02:59 becomes "03:00".
    const std::vector<Case> cases = {
        // The idle picture.
        {"home shop", ON, [](GuiWidgetSetting& w) { w.shop_mode_en = 1; w.mute_sts = 1; w.aud_src = 2; },
         guiWidgetDispHome, SCROLL, "DEMO ON", 0, 350, 0, nullptr},
        {"home muted", ON, [](GuiWidgetSetting& w) { w.mute_sts = 1; }, guiWidgetDispHome, STATIC, "MUTE", 0, 5000, 0,
         HOME},
        {"home idle", GUI_SYS_STATE_IDLE, src(1), guiWidgetDispHome, NONE, "", 0, 0, 0, nullptr},
        {"home production test", GUI_SYS_STATE_PDT, src(1), guiWidgetDispHome, NONE, "", 0, 0, 0, nullptr},
        {"home arc", ON, src(0), guiWidgetDispHome, STATIC, " ARC", 0, 5000, 0, HIST},
        {"home hdmi", ON, src(1), guiWidgetDispHome, STATIC, "HDIN", 0, 5000, 0, HIST},
        {"home optical", ON, src(2), guiWidgetDispHome, STATIC, " OPT", 0, 5000, 0, HIST},
        {"home aux", ON, src(4), guiWidgetDispHome, STATIC, " AUX", 0, 5000, 0, HIST},
        {"home unknown source", ON, src(6), guiWidgetDispHome, NONE, "", 0, 0, 0, nullptr},
        {"home bt playing", ON, src(3), guiWidgetDispHome, STATIC, "  BT", 0, 5000, 0, HIST},
        {"home bt paused", ON, [](GuiWidgetSetting& w) { w.aud_src = 3; w.bt_sts = 5; }, guiWidgetDispHome, STATIC,
         "PAUS", 0, 5000, 0, HIST},
        {"home bt pairing", ON, [](GuiWidgetSetting& w) { w.aud_src = 3; w.bt_sts = 1; }, guiWidgetDispHome, BLINK,
         "  BT", 0, 500, 500, nullptr},
        {"home bt pairing, subwoofer pairing", ON,
         [&](GuiWidgetSetting& w) { w.aud_src = 3; w.bt_sts = 1; pairing(w); }, guiWidgetDispHome, BLINK1, "  BT", 5,
         500, 500, HIST},
        {"home no usb", ON, [](GuiWidgetSetting& w) { w.aud_src = 5; w.udisk_sts = 0; }, guiWidgetDispHome, SCROLL,
         "NO USB", 0, 350, 0, nullptr},
        {"home usb playing", ON,
         [](GuiWidgetSetting& w) { w.aud_src = 5; w.music_sts = 2; w.play_min = 4; w.play_sec = 9; },
         guiWidgetDispHome, STATIC, "04:09", 0, 5000, 0, HIST},
        {"home usb paused", ON, [](GuiWidgetSetting& w) { w.aud_src = 5; w.music_sts = 3; }, guiWidgetDispHome,
         STATIC, "PAUS", 0, 5000, 0, HIST},
        {"home usb stopped", ON, [](GuiWidgetSetting& w) { w.aud_src = 5; w.music_sts = 1; }, guiWidgetDispHome,
         STATIC, " USB", 0, 5000, 0, HIST},
        {"home usb other", ON, [](GuiWidgetSetting& w) { w.aud_src = 5; w.music_sts = 0; }, guiWidgetDispHome, NONE,
         "", 0, 0, 0, nullptr},
        // The subwoofer link.
        {"history pairing", ON, pairing, guiWidgetDispHistory, BLINK, " SUB", 0, 500, 500, nullptr},
        {"history after pairing", ON, [](GuiWidgetSetting& w) { w.wireless_aud_sts = 1; w.wireless_last_aud_sts = 3; },
         guiWidgetDispHistory, NONE, "", 0, 0, 0, nullptr},
        {"history not pairing", ON, nullptr, guiWidgetDispHistory, NONE, "", 0, 0, 0, nullptr},
        {"volume history", ON, nullptr, guiWidgetVolDispHistory, BLINK, " SUB", 0, 500, 500, nullptr},
        {"link pairing", ON, nullptr, [] { guiWidgetDispWirelessAudioSts(1); }, BLINK, " SUB", 0, 500, 500, nullptr},
        {"link paired", ON, src(4), [] { guiWidgetDispWirelessAudioSts(2); }, STATIC, " AUX", 0, 5000, 0, HIST},
        {"link 4 after pairing", ON, [](GuiWidgetSetting& w) { w.wireless_last_aud_sts = 3; },
         [] { guiWidgetDispWirelessAudioSts(4); }, ONCE, " SUB", 1, 5000, 0, HOME},
        {"link 4 otherwise", ON, [](GuiWidgetSetting& w) { w.wireless_last_aud_sts = 2; },
         [] { guiWidgetDispWirelessAudioSts(4); }, NONE, "", 0, 0, 0, nullptr},
        {"link 5", ON, src(2), [] { guiWidgetDispWirelessAudioSts(5); }, STATIC, " OPT", 0, 5000, 0, HIST},
        {"link 3", ON, nullptr, [] { guiWidgetDispWirelessAudioSts(3); }, NONE, "", 0, 0, 0, nullptr},
        {"link in shop", ON, [](GuiWidgetSetting& w) { w.shop_mode_en = 1; }, [] { guiWidgetDispWirelessAudioSts(1); },
         NONE, "", 0, 0, 0, nullptr},
        {"pairing blink", ON, nullptr, guiWidgetDispWirelessAudioPairingSts, BLINK, " SUB", 0, 500, 500, nullptr},
        {"pairing blink in shop", ON, [](GuiWidgetSetting& w) { w.shop_mode_en = 1; },
         guiWidgetDispWirelessAudioPairingSts, NONE, "", 0, 0, 0, nullptr},
        // Mute.
        {"unmute shows volume", ON, [](GuiWidgetSetting& w) { w.vol = 35; }, [] { guiWidgetDispMute(0); }, ONCE,
         "  35", 1, 5000, 0, HOME},
        {"mute while usb paused", ON, [](GuiWidgetSetting& w) { w.music_sts = 3; }, [] { guiWidgetDispMute(1); },
         BLINK, "MUTE", 0, 500, 500, nullptr},
        {"mute while bt paused, pairing", ON, [&](GuiWidgetSetting& w) { w.bt_sts = 5; pairing(w); },
         [] { guiWidgetDispMute(1); }, BLINK1, "MUTE", 5, 500, 500, HIST},
        {"mute", ON, nullptr, [] { guiWidgetDispMute(1); }, STATIC, "MUTE", 0, 5000, 0, HOME},
        {"mute, pairing", ON, pairing, [] { guiWidgetDispMute(1); }, ONCE, "MUTE", 1, 5000, 0, HIST},
        // Source.
        {"source hdmi", ON, nullptr, [] { guiWidgetDispSrc(1); }, STATIC, "HDIN", 0, 5000, 0, HIST},
        {"source usb", ON, nullptr, [] { guiWidgetDispSrc(5); }, STATIC, " USB", 0, 5000, 0, HIST},
        {"source arc", ON, nullptr, [] { guiWidgetDispSrc(0); }, STATIC, " ARC", 0, 5000, 0, HIST},
        {"source bt connected", ON, [](GuiWidgetSetting& w) { w.bt_sts = 4; }, [] { guiWidgetDispSrc(3); }, STATIC,
         "  BT", 0, 5000, 0, HIST},
        {"source bt unconnected", ON, [](GuiWidgetSetting& w) { w.bt_sts = 3; }, [] { guiWidgetDispSrc(3); }, BLINK,
         "  BT", 0, 500, 500, nullptr},
        {"source 6", ON, nullptr, [] { guiWidgetDispSrc(6); }, NONE, "", 0, 0, 0, nullptr},
        // Bluetooth status.
        {"bt outside the bt states", ON, nullptr, [] { guiWidgetDispBtSts(4); }, NONE, "", 0, 0, 0, nullptr},
        {"bt connected", BT, [](GuiWidgetSetting& w) { w.bt_sts = 1; }, [] { guiWidgetDispBtSts(4); }, STATIC, "  BT",
         0, 5000, 0, HIST},
        {"bt disconnected", BT, [](GuiWidgetSetting& w) { w.bt_sts = 6; }, [] { guiWidgetDispBtSts(1); }, BLINK,
         "  BT", 0, 500, 500, nullptr},
        {"bt paused from playing", GUI_SYS_STATE_BYPASS, [](GuiWidgetSetting& w) { w.bt_sts = 6; },
         [] { guiWidgetDispBtSts(5); }, STATIC, "PAUS", 0, 5000, 0, HIST},
        {"bt paused from connected", BT, [](GuiWidgetSetting& w) { w.bt_sts = 4; }, [] { guiWidgetDispBtSts(5); },
         NONE, "", 0, 0, 0, nullptr},
        {"bt playing", GUI_SYS_STATE_STANDARD_TEST, [](GuiWidgetSetting& w) { w.bt_sts = 5; },
         [] { guiWidgetDispBtSts(6); }, STATIC, "  BT", 0, 5000, 0, HIST},
        {"bt same status muted", BT, [](GuiWidgetSetting& w) { w.mute_sts = 1; }, [] { guiWidgetDispBtSts(6); }, NONE,
         "", 0, 0, 0, nullptr},
        {"bt paused muted", BT, [](GuiWidgetSetting& w) { w.mute_sts = 1; }, [] { guiWidgetDispBtSts(5); }, BLINK,
         "MUTE", 0, 500, 500, nullptr},
        {"bt playing muted", BT, [](GuiWidgetSetting& w) { w.mute_sts = 1; w.bt_sts = 5; },
         [] { guiWidgetDispBtSts(6); }, STATIC, "MUTE", 0, 5000, 0, HOME},
        {"bt playing muted, pairing", BT, [&](GuiWidgetSetting& w) { w.mute_sts = 1; w.bt_sts = 5; pairing(w); },
         [] { guiWidgetDispBtSts(6); }, ONCE, "MUTE", 1, 5000, 0, HIST},
        {"bt in shop", BT, [](GuiWidgetSetting& w) { w.shop_mode_en = 1; w.bt_sts = 1; }, [] { guiWidgetDispBtSts(4); },
         NONE, "", 0, 0, 0, nullptr},
        // USB.
        {"usb plugged", ON, src(5), [] { guiWidgetDispUDiskHotplugSts(1); }, STATIC, " USB", 0, 5000, 0, HIST},
        {"usb unplugged", ON, src(5), [] { guiWidgetDispUDiskHotplugSts(0); }, SCROLL, "NO USB", 0, 350, 0, nullptr},
        {"usb unplugged, pairing", ON, [&](GuiWidgetSetting& w) { w.aud_src = 5; pairing(w); },
         [] { guiWidgetDispUDiskHotplugSts(0); }, SCROLL1, "NO USB", 3, 350, 1000, HIST},
        {"usb plug on another source", ON, src(2), [] { guiWidgetDispUDiskHotplugSts(1); }, NONE, "", 0, 0, 0, nullptr},
        {"usb plug value 2", ON, src(5), [] { guiWidgetDispUDiskHotplugSts(2); }, NONE, "", 0, 0, 0, nullptr},
        {"usb plug muted", ON, [](GuiWidgetSetting& w) { w.aud_src = 5; w.mute_sts = 1; },
         [] { guiWidgetDispUDiskHotplugSts(1); }, NONE, "", 0, 0, 0, nullptr},
        {"usb plug in shop", ON, [](GuiWidgetSetting& w) { w.aud_src = 5; w.shop_mode_en = 1; },
         [] { guiWidgetDispUDiskHotplugSts(1); }, NONE, "", 0, 0, 0, nullptr},
        {"music stopped", ON, nullptr, [] { guiWidgetDispUDiskMusicSts(0, 1); }, STATIC, " USB", 0, 5000, 0, HIST},
        {"music new file", ON, [](GuiWidgetSetting& w) { w.last_usb_file_idx = 3; },
         [] { guiWidgetDispUDiskMusicSts(4, 2); }, ONCE, "0004", 1, 500, 0, HIST},
        {"music resumes same file", ON,
         [](GuiWidgetSetting& w) { w.last_usb_file_idx = 4; w.music_sts = 3; w.play_min = 2; w.play_sec = 30; },
         [] { guiWidgetDispUDiskMusicSts(4, 2); }, STATIC, "02:31", 0, 5000, 0, HIST},
        {"music resumes at 59 s", ON,
         [](GuiWidgetSetting& w) { w.last_usb_file_idx = 4; w.music_sts = 3; w.play_min = 2; w.play_sec = 59; },
         [] { guiWidgetDispUDiskMusicSts(4, 2); }, STATIC, "03:00", 0, 5000, 0, HIST},
        {"music same file, pairing", ON, [&](GuiWidgetSetting& w) { w.last_usb_file_idx = 4; pairing(w); },
         [] { guiWidgetDispUDiskMusicSts(4, 2); }, BLINK, " SUB", 0, 500, 500, nullptr},
        {"music same file", ON, [](GuiWidgetSetting& w) { w.last_usb_file_idx = 4; },
         [] { guiWidgetDispUDiskMusicSts(4, 2); }, NONE, "", 0, 0, 0, nullptr},
        {"music paused", ON, nullptr, [] { guiWidgetDispUDiskMusicSts(4, 3); }, STATIC, "PAUS", 0, 5000, 0, HIST},
        {"music paused muted", ON, [](GuiWidgetSetting& w) { w.mute_sts = 1; },
         [] { guiWidgetDispUDiskMusicSts(4, 3); }, BLINK, "MUTE", 0, 500, 500, nullptr},
        {"music playing muted", ON, [](GuiWidgetSetting& w) { w.mute_sts = 1; },
         [] { guiWidgetDispUDiskMusicSts(4, 2); }, STATIC, "MUTE", 0, 5000, 0, HOME},
        {"music stopped muted", ON, [](GuiWidgetSetting& w) { w.mute_sts = 1; },
         [] { guiWidgetDispUDiskMusicSts(4, 1); }, NONE, "", 0, 0, 0, nullptr},
        {"music 4", ON, nullptr, [] { guiWidgetDispUDiskMusicSts(4, 4); }, NONE, "", 0, 0, 0, nullptr},
        {"music in shop, new file", ON, [](GuiWidgetSetting& w) { w.shop_mode_en = 1; w.last_usb_file_idx = 1; },
         [] { guiWidgetDispUDiskMusicSts(2, 2); }, ONCE, "0002", 1, 500, 0, HIST},
        {"music in shop, same file", ON, [](GuiWidgetSetting& w) { w.shop_mode_en = 1; w.last_usb_file_idx = 2; },
         [] { guiWidgetDispUDiskMusicSts(2, 2); }, NONE, "", 0, 0, 0, nullptr},
        {"music in shop, paused", ON, [](GuiWidgetSetting& w) { w.shop_mode_en = 1; },
         [] { guiWidgetDispUDiskMusicSts(2, 3); }, NONE, "", 0, 0, 0, nullptr},
        {"music playing display", ON, [](GuiWidgetSetting& w) { w.usb_file_idx = 12; w.last_usb_file_idx = 1; },
         guiWidgetDispUDiskMusicPlaying, ONCE, "0012", 1, 500, 0, HIST},
    };
    // As a trace, "bt paused from playing" starts with bt_sts 6 in the record and passes 5 to the
    // builder, which gives "PAUS". The same 5 with 4 in the record asks for nothing, so the old
    // status must be in place before build runs.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset(c.setup);
        guiManagerAppStateSet(c.state);
        // Without this, a builder that asks for nothing would be judged by the text of the row
        // before it.
        guiOpsLastRequestClear();
        c.build();
        expectRequest(guiOpsLastRequest(), c.mode, c.text, c.count, c.time, c.off, c.done);
    }
}

TEST_F(WidgetDispStatusTest, ArcAsksTheWrapperAndKeepsTheAnswer)
{
    guiManagerAppStateSet(GUI_SYS_STATE_ON);
    // The wrapper's answer changes between passes while the record is not reset, so each pass
    // shows that the status is asked for anew and that the stored copy follows it.
    for (uint8_t sts : {0, 1, 2, 3}) {
        SCOPED_TRACE(static_cast<int>(sts));
        gEarc = sts;
        guiWidgetDispHome();
        EXPECT_EQ(guiOpsLastRequest().text, sts == 0 || sts == 2 ? "EARC" : " ARC");
        GuiWidgetSetting w{};
        guiWidgetSettingGet(&w);
        EXPECT_EQ(w.eArc_sts, sts);
    }
    // An empty table takes the eARC slot away, so the text below has to come out without an answer
    // from the wrapper.
    GuiWidgetCbkTable none{};
    guiWidgetRegisterCbk(&none);
    guiWidgetDispSrc(0);
    EXPECT_EQ(guiOpsLastRequest().text, " ARC") << "no wrapper: the preset answer";
}

TEST_F(WidgetDispStatusTest, SideEffectsOfTheStatusTexts)
{
    guiManagerAppStateSet(GUI_SYS_STATE_ON);
    // Optical with no USB music: status 2 must enter the screensaver once. The counter is not
    // reset before the USB case, which is why that one expects the same 1 again.
    reset([](GuiWidgetSetting& w) { w.aud_src = 2; });
    guiWidgetDispWirelessAudioSts(2);
    EXPECT_EQ(gScreensaverCalls, 1);
    reset([](GuiWidgetSetting& w) {
        w.aud_src = 5;
        w.music_sts = 2;
    });
    guiWidgetDispWirelessAudioSts(2);
    EXPECT_EQ(gScreensaverCalls, 1) << "no screensaver while USB music plays";

    // File 9 differs from the stored 3, so it counts as new, and showing it must also store 9 as
    // the last file.
    reset([](GuiWidgetSetting& w) { w.last_usb_file_idx = 3; });
    guiWidgetDispUDiskMusicSts(9, 2);
    GuiWidgetSetting w{};
    guiWidgetSettingGet(&w);
    EXPECT_EQ(w.last_usb_file_idx, 9u);

    // reset() leaves last_usb_file_idx at 0, so file 0 below counts as the same file. No number is
    // shown then, and what remains to be seen is the timer that brings the demo text back.
    reset([](GuiWidgetSetting& r) {
        r.shop_mode_en = 1;
        r.music_sts = 2;
    });
    // Checked before the call, so that the running timer afterwards can be put down to this call.
    EXPECT_FALSE(timerRunning(GUI_WIDGET_TIMER_SHOP_DISP));
    guiWidgetDispUDiskMusicSts(0, 2);
    EXPECT_TRUE(timerRunning(GUI_WIDGET_TIMER_SHOP_DISP)) << "the demo text comes back";

    reset([](GuiWidgetSetting& r) { r.mute_sts = 1; });
    guiWidgetDispUDiskMusicPlaying();
    EXPECT_TRUE(timerRunning(GUI_WIDGET_TIMER_MUTE_DISP));
    // Stops the timer again. Otherwise the check after the Bluetooth change below would pass on
    // the timer left running by this step.
    guiTimerSet(guiWidgetTimerGet(GUI_WIDGET_TIMER_MUTE_DISP), 0, 0);

    guiManagerAppStateSet(GUI_SYS_STATE_SRC_BT);
    reset([](GuiWidgetSetting& r) {
        r.mute_sts = 1;
        r.bt_sts = 6;
    });
    // Cleared so that "  BT" below can come from this status change alone. The change from 6 to 2
    // while muted shows the source first, and the mute timer is armed to bring "MUTE" back.
    guiOpsLastRequestClear();
    guiWidgetDispBtSts(2);
    EXPECT_TRUE(timerRunning(GUI_WIDGET_TIMER_MUTE_DISP)) << "a connection change while muted";
    EXPECT_EQ(guiOpsLastRequest().text, "  BT");
}

// Going from paused to playing waits for a once-only text to finish, looking again every 100 ms
// for at most 30 times, about 3 seconds in real use. The recorded sleep lets no time pass, so
// "BS+1" is still showing at each look and the full 30 are used before "  BT" replaces it.
TEST_F(WidgetDispStatusTest, BluetoothStatusWaitsForATimedTextToEnd)
{
    guiManagerAppStateSet(GUI_SYS_STATE_SRC_BT);
    reset([](GuiWidgetSetting& w) { w.bt_sts = 5; });
    guiOpsDispStaticOnceStr("BS+1", 1, 5000, nullptr);
    guiWidgetDispBtSts(6);
    ASSERT_EQ(gPaced.size(), 30u) << "at most 30 checks";
    EXPECT_EQ(gPaced.front().second, 100u);
    EXPECT_EQ(guiOpsLastRequest().text, "  BT");

    gPaced.clear();
    // From status 1 to 4 is a fresh connection, which does not wait even though the same timed
    // text is showing.
    reset([](GuiWidgetSetting& w) { w.bt_sts = 1; });
    guiOpsDispStaticOnceStr("BS+1", 1, 5000, nullptr);
    guiWidgetDispBtSts(4);
    EXPECT_TRUE(gPaced.empty()) << "a connection shows at once";
    // Empties the display buffer so that the texts requested here do not carry over into a later
    // test.
    guiOpsCleanDispBuf();
}

// These read-outs show several texts in one call and sleep between them, so the last request alone
// would tell just the final step. gPaced holds them all, in order.
TEST_F(WidgetDispStatusTest, PacedReadOuts)
{
    struct Step {
        std::string text;
        uint32_t mode;
        uint32_t time;
        uint32_t off;
        uint32_t sleepMs;
    };
    auto expectSteps = [](const std::vector<Step>& steps) {
        // The size is asserted first because the loop indexes both lists. An ASSERT in a lambda
        // leaves the lambda and not the test, so after a mismatch the entries stay in gPaced and
        // the next read-out fails too.
        ASSERT_EQ(gPaced.size(), steps.size());
        for (size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE(steps[i].text);
            // Count 1 and the follow-up HOME are common to the steps of both read-outs, so Step
            // has no members for them.
            expectRequest(gPaced[i].first, steps[i].mode, steps[i].text, 1, steps[i].time, steps[i].off, HOME);
            EXPECT_EQ(gPaced[i].second, steps[i].sleepMs);
        }
        gPaced.clear();
    };

    // This table replaces the one from SetUp as a whole, so the eARC and screensaver slots are
    // null from here on.
    GuiWidgetCbkTable table{};
    table.slot[GUI_WIDGET_CBK_WIDGET_SETTING_GET] = settingGet;
    guiWidgetRegisterCbk(&table);
    guiWidgetDispMenuParam();
    // One read must serve all four steps; a read per step could mix levels from different moments.
    EXPECT_EQ(gSettingGetCalls, 1);
    expectSteps({{"CEN 3", ONCE, 5000, 0, 1000},
                 {"SRR 0", ONCE, 5000, 0, 1000},
                 {"SRL -5", ONCE, 5000, 0, 1000},
                 {"HGT 5", ONCE, 5000, 0, 1000}});

    // The first two bytes, taken low byte first, make 0x012C, which is the 300 after "ERR:". The
    // other values are shown in lower-case hex without padding, so 0x0F comes out as "f" and a
    // zero byte as "0".
    uint8_t amp[GUI_WIDGET_AMP_STS_SIZE] = {0x2C, 0x01, 0, 0, 0, 0xA2, 0, 0, 0x0F, 0, 0, 0, 0, 0, 0, 0};
    guiWidgetDispAmpSts(amp);
    expectSteps({{"ERR:300", SCROLL1, 350, 0, 3500},
                 {"LR:R6A:a2", SCROLL1, 350, 0, 3500},
                 {"C:R6A:f", SCROLL1, 350, 0, 3500},
                 {"SKY:R6A:0", SCROLL1, 350, 0, 3500}});
    // A null status must neither show a text nor sleep. The request is cleared first, since the
    // last amplifier step would still be there.
    guiOpsLastRequestClear();
    guiWidgetDispAmpSts(nullptr);
    EXPECT_EQ(guiOpsLastRequest().mode, NONE);
    EXPECT_TRUE(gPaced.empty());
}

TEST_F(WidgetDispStatusTest, VersionReadOutSteps)
{
    char block[GUI_WIDGET_DSP_VER_SIZE] = {};
    const char fields[] = "V1.02xxxxxxxxxxB0003D0004E0005zz";
    // Leaves out the terminating zero, so the read-out has to cut its texts by position. Steps 1
    // and 2 take characters 0 to 4 and 5 to 9, and steps 3 to 5 take five each from 15, 20 and 25.
    // The trailing "zz" belongs to no step and would show up if a cut ran too far.
    memcpy(block, fields, sizeof(fields) - 1);
    // Steps 6 to 10 come from the record and not from the block. The levels are shown relative to
    // 6, unlike the menu read-out's 5: bass 8 gives "BS+2", center 6 gives "MR 0", treble 1 gives
    // "TB-5" and sur_vol 12 gives "SR+6".
    reset([](GuiWidgetSetting& w) {
        w.eq_mode = 2;
        w.bass = 8;
        w.center = 6;
        w.treble = 1;
        w.sur_vol = 12;
        w.wireless_aud_sts = 1;  // the read-out returns home even while the subwoofer pairs
    });
    const std::vector<std::pair<uint8_t, std::string>> steps = {
        {1, "V1.02"}, {2, "xxxxx"}, {3, "B0003"}, {4, "D0004"}, {5, "E0005"},
        {6, "GAME"},  {7, "BS+2"},  {8, "MR 0"},  {9, "TB-5"},  {10, "SR+6"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.second);
        guiOpsLastRequestClear();
        guiWidgetDispDspVer(s.first, block);
        expectRequest(guiOpsLastRequest(), ONCE, s.second, 1, 2000, 0, HOME);
    }
    // The valid steps are 1 to 10, so these are the nearest values outside at either end.
    for (uint8_t bad : {0, 11}) {
        guiOpsLastRequestClear();
        guiWidgetDispDspVer(bad, block);
        EXPECT_EQ(guiOpsLastRequest().mode, NONE);
    }
    // The request is still clear from the last pass of the loop above, so NONE here means that the
    // null block asked for nothing.
    guiWidgetDispDspVer(1, nullptr);
    EXPECT_EQ(guiOpsLastRequest().mode, NONE);
}

// On the simulated front display: a timed text ends and its follow-up puts up the idle picture.
class WidgetDispOnDisplayTest : public sbtest::SimTest {
protected:
    // Starts with an empty wrapper table and the display operations running. The widget core is
    // not initialised here, so its timers are left to the derived fixture.
    void SetUp() override
    {
        GuiWidgetCbkTable none{};
        guiWidgetRegisterCbk(&none);
        guiManagerAppStateSet(GUI_SYS_STATE_ON);
        guiOpsInit();
    }
    // The display operations stop first; the wait then lets the GUI thread finish what was already
    // posted to it, before the application state is changed under it.
    void TearDown() override
    {
        guiOpsExit();
        EXPECT_TRUE(gui.waitIdle());
        guiManagerAppStateSet(GUI_SYS_STATE_OFF);
    }

    guitest::GuiThreadStandIn gui;

    // Collects the quoted text of each frame in the simulator's log, oldest first. The search
    // finds "frame ", then the next space and quote, and takes what lies before the closing quote.
    // When no further "frame " is found, npos goes into the outer find, which then returns npos as
    // well and ends the loop.
    std::vector<std::string> frames()
    {
        std::vector<std::string> out;
        // The log may not exist until something has been drawn; that counts as no frames and not
        // as an error.
        const std::string log = sandbox.exists("/sim/display.log") ? sandbox.read("/sim/display.log") : "";
        size_t at = 0;
        while ((at = log.find(" \"", log.find("frame ", at))) != std::string::npos) {
            const size_t end = log.find('"', at + 2);
            out.push_back(log.substr(at + 2, end - at - 2));
            at = end;
        }
        return out;
    }

    // Waits (bounded) until the display got `want` as its latest frames.
    bool framesEndWith(const std::vector<std::string>& want)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            const std::vector<std::string> got = frames();
            // The size is compared first because got.end() - want.size() would otherwise point
            // before the start of the list. Earlier frames are ignored.
            if (got.size() >= want.size() && std::equal(want.begin(), want.end(), got.end() - want.size())) {
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                // Records the failure together with the frames seen, so a caller gets a useful
                // message even though it sees just false.
                ADD_FAILURE() << "frames: " << ::testing::PrintToString(got);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
};

TEST_F(WidgetDispOnDisplayTest, TimedTextsFallBackToTheIdlePicture)
{
    {
        // The braces end the lock before a widget function is called. The lock is a plain mutex,
        // so a callee that takes it would block for ever if it were still held here.
        std::lock_guard<std::mutex> lock(guiWidgetRecordLock());
        guiWidgetRecord() = GuiWidgetSetting{};
        guiWidgetRecord().aud_src = 5;
        guiWidgetRecord().udisk_sts = 1;
        guiWidgetRecord().music_sts = 2;
        guiWidgetRecord().play_min = 1;
        guiWidgetRecord().play_sec = 5;
    }
    // The text lasts 300 ms and its follow-up draws the idle picture, here USB playing at 1 minute
    // 5 seconds. Frames are five characters wide, so "EQRS" arrives with a space added.
    guiWidgetDispEqReset(300);
    EXPECT_TRUE(framesEndWith({"EQRS ", "01:05"}));

    // While the subwoofer pairs, the follow-up brings its blink back.
    {
        std::lock_guard<std::mutex> lock(guiWidgetRecordLock());
        guiWidgetRecord().wireless_aud_sts = 1;
        guiWidgetRecord().wireless_last_aud_sts = 0;
    }
    // Level 7 is one above the middle value 6, hence "BS+1". The blink that follows gives two
    // frames, the text and then five blanks, so both are expected.
    guiWidgetDispBass(7, 300);
    EXPECT_TRUE(framesEndWith({"BS+1 ", " SUB ", "     "}));
}

// Seams where a reader of the state is held after its reads: the entry of a display request for a
// text, and the phone app's source tell (key "phone app"), which the source key makes between
// showing the new source and recording it. The first call at a held key waits there until the
// test lets it go. The texts asked for are logged in the order their requests were made.
class Holds {
public:
    // Has to be called before the thread that will reach the key is started, or the call may
    // already have gone through. A key can be held more than once; each entry then catches one
    // call.
    void hold(const std::string& key)
    {
        std::lock_guard<std::mutex> guard(lock_);
        points_.push_back({key});
    }
    // Marks the first call at `key` as it passes, without holding it.
    void watch(const std::string& key)
    {
        std::lock_guard<std::mutex> guard(lock_);
        points_.push_back({key});
        // Already released, so the wait in enter() ends at once, while the reached and passed
        // marks are still kept for the test to wait on.
        points_.back().released = true;
    }
    // Lets every held call go and forgets the holds and the log.
    void clear()
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The new round number is what frees the held calls, since the points they wait on are
        // erased in the next line.
        ++round_;
        points_.clear();
        asked_.clear();
        changed_.notify_all();
    }
    // A display request for `text` was made (after its hold, if any).
    void asked(const std::string& text)
    {
        std::lock_guard<std::mutex> guard(lock_);
        asked_.push_back(text);
    }
    std::vector<std::string> askedSoFar()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return asked_;
    }
    // Where a held call stopped, to mark once it has run.
    struct Ticket {
        size_t point;
        uint64_t round;
    };
    // The seam: waits while `key` is held.
    Ticket enter(const std::string& key)
    {
        // A unique_lock, because the wait must give the mutex up while the call is held; otherwise
        // release() and clear() could never get in.
        std::unique_lock<std::mutex> guard(lock_);
        const uint64_t round = round_;
        // Points are addressed by index and not by pointer: the vector may grow during the wait
        // and move its elements.
        for (size_t i = 0; i < points_.size(); ++i) {
            if (points_[i].key == key && !points_[i].reached) {
                // Marking the point as reached before waiting makes it catch one call. A later
                // call with the same key finds no open point and runs straight through.
                points_[i].reached = true;
                points_[i].on = std::this_thread::get_id();
                changed_.notify_all();
                // The round is tested first on purpose: after clear() the vector is empty, and
                // points_[i] must not be touched. The wait also ends after 30 seconds, so a test
                // that fails before releasing its hold slows the run but does not hang it.
                changed_.wait_for(guard, kDeadline, [&] { return round != round_ || points_[i].released; });
                return {i, round};
            }
        }
        return {points_.size(), round};
    }
    void left(const Ticket& t)
    {
        std::lock_guard<std::mutex> guard(lock_);
        // A ticket from an earlier round is dropped, so a call that clear() set free cannot mark a
        // point of the next case as passed.
        if (t.round == round_ && t.point < points_.size()) {
            points_[t.point].passed = true;
            changed_.notify_all();
        }
    }
    void release(const std::string& key)
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (Point* p = find(key)) {
            p->released = true;
        }
        // Held calls and waiting tests share one condition variable, so all are woken and each
        // checks its own condition.
        changed_.notify_all();
    }
    bool reached(const std::string& key)
    {
        std::lock_guard<std::mutex> guard(lock_);
        const Point* p = find(key);
        return p != nullptr && p->reached;
    }
    // The thread that reached `key`, once one has (bounded).
    std::thread::id waitReached(const std::string& key)
    {
        std::unique_lock<std::mutex> guard(lock_);
        // Looks the key up anew on each wake-up, since a pointer kept across the wait could go
        // stale.
        changed_.wait_for(guard, kDeadline, [&] { return find(key) != nullptr && find(key)->reached; });
        const Point* p = find(key);
        // A default thread id belongs to no running thread, so callers can compare against it to
        // notice the timeout.
        return p != nullptr ? p->on : std::thread::id{};
    }
    // The seams call left() last, so true means that the real call has returned and, for a display
    // seam, that its text has been logged.
    bool waitLeft(const std::string& key)
    {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, kDeadline, [&] { return find(key) != nullptr && find(key)->passed; });
    }

private:
    static constexpr std::chrono::seconds kDeadline{30};
    struct Point {
        std::string key;
        bool reached = false;
        bool released = false;
        bool passed = false;
        std::thread::id on{};
    };
    // The caller must hold lock_, and the pointer is good only until points_ changes. With several
    // entries for one key it returns the oldest.
    Point* find(const std::string& key)
    {
        for (Point& p : points_) {
            if (p.key == key) {
                return &p;
            }
        }
        return nullptr;
    }
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Point> points_;
    std::vector<std::string> asked_;
    uint64_t round_ = 0;
};

// One object for the whole program, because the seams below are free functions with fixed
// signatures and cannot be handed one.
Holds gHolds;

}  // namespace

// The seams, linked in place of the calls the widgets make (--wrap).
extern "C" void __real__Z21guiOpsDispAdaptiveStrPKcPFvvE(const char* text, GuiOpsDispCbk done);
// The linker sends calls for the wrapped symbol here and the __real_ name reaches the original.
// Both names contain the mangled C++ signature, so changing the parameters of the function means
// changing the names here and the linker option. Calls made within the source file that defines
// the function are not redirected. The order matters: hold first, then request, then log, then
// mark as passed.
extern "C" void __wrap__Z21guiOpsDispAdaptiveStrPKcPFvvE(const char* text, GuiOpsDispCbk done)
{
    const Holds::Ticket held = gHolds.enter(text != nullptr ? text : "");
    __real__Z21guiOpsDispAdaptiveStrPKcPFvvE(text, done);
    gHolds.asked(text != nullptr ? text : "");
    gHolds.left(held);
}
extern "C" void __real__Z18guiOpsDispBlinkStrPKcjj(const char* text, uint32_t onMs, uint32_t offMs);
// Same order as above. The two unsigned times appear as "jj" in the mangled name, so a change of
// their type would make a different symbol.
extern "C" void __wrap__Z18guiOpsDispBlinkStrPKcjj(const char* text, uint32_t onMs, uint32_t offMs)
{
    const Holds::Ticket held = gHolds.enter(text != nullptr ? text : "");
    __real__Z18guiOpsDispBlinkStrPKcjj(text, onMs, offMs);
    gHolds.asked(text != nullptr ? text : "");
    gHolds.left(held);
}
extern "C" void __real__Z23guiOpsDispStaticOnceStrPKcttPFvvE(const char* text, uint16_t count, uint16_t timeMs,
                                                             GuiOpsDispCbk done);
// count and timeMs are 16 bits wide, the "tt" in the symbol. This is the seam that holds a version
// step such as "D0004" or "SR+6".
extern "C" void __wrap__Z23guiOpsDispStaticOnceStrPKcttPFvvE(const char* text, uint16_t count, uint16_t timeMs,
                                                             GuiOpsDispCbk done)
{
    const Holds::Ticket held = gHolds.enter(text != nullptr ? text : "");
    __real__Z23guiOpsDispStaticOnceStrPKcttPFvvE(text, count, timeMs, done);
    gHolds.asked(text != nullptr ? text : "");
    gHolds.left(held);
}
extern "C" int32_t __real__Z31guiWrapperBrontalManualSrcInSetPKh(const uint8_t* src);
// There is no text to use as a key, so a fixed one serves, and nothing is added to the log of
// texts. The result is kept across left() because the source key's code still needs it.
extern "C" int32_t __wrap__Z31guiWrapperBrontalManualSrcInSetPKh(const uint8_t* src)
{
    const Holds::Ticket held = gHolds.enter("phone app");
    const int32_t ret = __real__Z31guiWrapperBrontalManualSrcInSetPKh(src);
    gHolds.left(held);
    return ret;
}

namespace {

// The widgets with their timers on the simulated display, with the GUI thread's stand-in: the
// display ends and the timers that show what they read reach it as the manager's do.
class DisplayDecidedTest : public WidgetDispOnDisplayTest {
protected:
    void SetUp() override
    {
        // The base class registers an empty table, so the table with the eARC slot has to follow
        // it.
        WidgetDispOnDisplayTest::SetUp();
        GuiWidgetCbkTable table{};
        table.slot[GUI_WIDGET_CBK_HDMI_EARC_STS_GET] = earcStsGet;
        guiWidgetRegisterCbk(&table);
        guiWidgetInit();
        gEarc = 1;
    }
    void TearDown() override
    {
        // Held calls are let go before anything is shut down; a thread still waiting in a seam
        // could otherwise keep the exit or the idle wait below busy for up to 30 seconds.
        gHolds.clear();
        guiWidgetExit();
        WidgetDispOnDisplayTest::TearDown();
        GuiWidgetCbkTable none{};
        guiWidgetRegisterCbk(&none);
    }

    // One side of a case: a widget timer fired, a GUI event posted (with its one byte), or a step
    // of the GUI thread.
    struct Action {
        GuiWidgetTimer timer;
        uint16_t event;
        uint8_t data;
        std::function<void()> step;
    };
    static Action timer(GuiWidgetTimer t) { return {t, 0, 0, nullptr}; }
    static Action event(uint16_t id, uint8_t data = 0) { return {GuiWidgetTimer{}, id, data, nullptr}; }
    static Action step(std::function<void()> f) { return {GuiWidgetTimer{}, 0, 0, std::move(f)}; }

    void start(const Action& a)
    {
        if (a.timer != 0) {
            // Makes the timer run out almost at once, so its own callback path is used just as
            // when it ends in normal running.
            guiTimerSet(guiWidgetTimerGet(a.timer), 1, 0);
        } else if (a.event != 0) {
            GuiMsg msg{};
            msg.msg_id = a.event;
            // One byte is sent even for events without a value; event() puts 0 there by default.
            msg.msg_size = 1;
            msg.data[0] = a.data;
            guiManagerAppMsgSnd(&msg);
        } else {
            gui.run(a.step);
        }
    }

    // Polls without holding a lock, so the condition may take locks of its own. It returns false
    // after 30 seconds and leaves the message to the caller's ASSERT.
    template <typename Pred>
    static bool waitUntil(Pred pred)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // These modes end by themselves and then run their follow-up, so a display in one of them has
    // not settled yet.
    static bool once(uint32_t mode) { return mode == ONCE || mode == BLINK1 || mode == SCROLL1; }
    static bool timerRunning(GuiWidgetTimer t) { return guiTimerActiveStsGet(guiWidgetTimerGet(t)) != 0; }
};

TEST_F(DisplayDecidedTest, WhatStaysIsWhatTheStateSaysOnceAReaderAndAChangeAreBothDone)
{
    // The first side has read the state and is held before it shows what it read (the source key:
    // after it showed the new source, before it records it); the second changes the state and
    // shows that meanwhile, on its own thread or behind the first. Once both are done and no
    // once-only text runs, the display holds what the state says now.
    struct Case {
        const char* name;
        uint32_t state;
        RecordSetup setup;
        Action first;
        const char* firstHeldAt;
        Action second;
        const char* secondHeldAt;  // a timer's show; an event is taken whole
        const char* want;
        bool secondHeld = true;       // or only seen: it shows before the first is let go
        const char* stale = nullptr;  // what the first read: never asked for once the change's text was
    };
    // With ARC as the source, " SUB" is right while the pairing lasts and " ARC" once it has
    // ended, so a stale reader is easy to tell by its text.
    auto pairing = [](GuiWidgetSetting& w) {
        w.aud_src = 0;
        w.wireless_aud_sts = GUI_WIRELESS_AUD_STS_PAIRING;
        w.wireless_last_aud_sts = 0;
    };
    const Case cases[] = {
        {"the volume's end reads the pairing, the pairing ends", GUI_SYS_STATE_SRC_ARC, pairing,
         step([] { guiWidgetVolDispHistorySet(25, 300); }), " SUB", timer(GUI_WIDGET_TIMER_WIRELESS_PAIR), " ARC",
         " ARC"},
        {"the volume's end reads the pairing, the pairing ends and shows first", GUI_SYS_STATE_SRC_ARC, pairing,
         step([] { guiWidgetVolDispHistorySet(25, 300); }), " SUB", timer(GUI_WIDGET_TIMER_WIRELESS_PAIR), " ARC",
         " ARC", false},
        {"the pairing ends while the source key has shown HDMI but not yet recorded it", GUI_SYS_STATE_SRC_ARC, pairing,
         event(E_GUI_USR_EVT_SRC_HDMI), "phone app", timer(GUI_WIDGET_TIMER_WIRELESS_PAIR), " ARC", "HDIN"},
        {"the mute timer reads the mute, the mute key takes it back", GUI_SYS_STATE_SRC_BT,
         [](GuiWidgetSetting& w) {
             // Paused Bluetooth, muted at volume 25. With the mute taken back the idle picture is
             // "PAUS"; a volume shown on the way is a once-only text, which the wait for both
             // sides lets run out.
             w.aud_src = 3;
             w.bt_sts = 5;
             w.mute_sts = 1;
             w.vol = 25;
         },
         timer(GUI_WIDGET_TIMER_MUTE_DISP), "MUTE", event(E_GUI_USR_EVT_MUTE_TOGGLE), nullptr, "PAUS"},
        {"the shop timer reads the shop mode, the shop mode is turned off", GUI_SYS_STATE_SHOP,
         [](GuiWidgetSetting& w) {
             // Shop mode hides the source, so " OPT" can stay on the display only if the demo text
             // was not put up again after the mode went off.
             w.aud_src = 2;
             w.shop_mode_en = 1;
         },
         timer(GUI_WIDGET_TIMER_SHOP_DISP), "DEMO ON", event(E_GUI_USR_EVT_SHOP_MODE_OFF), nullptr, " OPT"},
        {"the USB-offline timer reads the USB source, the source key leaves it", GUI_SYS_STATE_SRC_USB,
         [](GuiWidgetSetting& w) {
             w.aud_src = 5;
             w.udisk_sts = 0;
         },
         timer(GUI_WIDGET_TIMER_USB_OFFLINE), "NO USB", event(E_GUI_USR_EVT_SRC_HDMI), nullptr, "HDIN"},
        // The HDMI wrapper read ARC as current and posted the ARC show; the source key got in first.
        {"the ARC show posted while ARC was current reaches the GUI after the source key to HDMI",
         GUI_SYS_STATE_SRC_ARC, [](GuiWidgetSetting& w) { w.aud_src = 0; },
         event(E_GUI_USR_EVT_SRC_HDMI), "phone app", event(E_GUI_SYS_EVT_HDMI_OUT_ARC_SHOW, 1), nullptr, "HDIN"},
        // The read-out's own follow-up returns home, so only the order of the texts tells a step
        // shown after the key.
        {"the version timer reads a step, a key ends the read-out", GUI_SYS_STATE_SRC_ARC,
         [](GuiWidgetSetting& w) {
             w.aud_src = 0;
             // The record names the last step shown, so 3 makes the timer show step 4, the five
             // characters "D0004" of the block below.
             w.ver_sts = 3;
             memcpy(w.dsp_ver, "V1.02xxxxxxxxxxB0003D0004E0005", 30);
         },
         timer(GUI_WIDGET_TIMER_VER_DISP), "D0004", event(E_GUI_USR_EVT_SRC_HDMI), nullptr, "HDIN", true, "D0004"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Events left from the case before must be handled first, or they could change the record
        // that is about to be prepared.
        ASSERT_TRUE(gui.waitIdle());
        {
            std::lock_guard<std::mutex> lock(guiWidgetRecordLock());
            guiWidgetRecord() = GuiWidgetSetting{};
            c.setup(guiWidgetRecord());
        }
        guiManagerAppStateSet(c.state);
        guiOpsCleanDispBuf();
        gHolds.clear();
        // Set before the first side starts, so that its show cannot slip through.
        gHolds.hold(c.firstHeldAt);
        if (c.secondHeldAt != nullptr) {
            if (c.secondHeld) {
                gHolds.hold(c.secondHeldAt);
            } else {
                gHolds.watch(c.secondHeldAt);
            }
        }

        start(c.first);
        const std::thread::id reader = gHolds.waitReached(c.firstHeldAt);
        ASSERT_NE(reader, std::thread::id{}) << "the first side never reached its show";
        // Tells which thread is blocked. If it is the GUI thread, nothing more can be handled
        // until the release, so the steps below must not wait for the second side to finish.
        const bool guiHeld = reader == gui.id();
        start(c.second);
        if (c.second.timer != 0) {
            // The timer runs as far as its show on its own thread (through it, if only seen), or waits
            // behind the held GUI thread.
            ASSERT_TRUE(waitUntil([&] { return gHolds.reached(c.secondHeldAt) || (guiHeld && gui.waiting() != 0); }));
            // The second side can show ahead of the first only if the GUI thread is free to run
            // it. With that thread held, this wait would just run into its deadline.
            if (!c.secondHeld && !guiHeld) {
                ASSERT_TRUE(gHolds.waitLeft(c.secondHeldAt));
            }
        } else if (!guiHeld) {
            // The reader waits on another thread here, so the change can be completed while the
            // old reading is still held back. That is the order this case is about.
            ASSERT_TRUE(gui.waitIdle()) << "the change was not taken";
        }
        // The first side finishes its show before the second is let go, so a second side that is
        // held shows last, while one that is only watched has already shown.
        gHolds.release(c.firstHeldAt);
        ASSERT_TRUE(gHolds.waitLeft(c.firstHeldAt));
        if (c.secondHeldAt != nullptr) {
            gHolds.release(c.secondHeldAt);
        }

        // Timers used as a side have to be idle before the result counts, as a callback may still
        // be about to show something.
        std::vector<GuiWidgetTimer> fired;
        for (const Action* a : {&c.first, &c.second}) {
            if (a->timer != 0) {
                fired.push_back(a->timer);
            }
        }
        // Settled means that the GUI thread has nothing left, neither the display mode nor the
        // last request is a once-only one, and the timers of this case have stopped. An earlier
        // look could catch a text that is about to be replaced.
        const auto bothDone = [&] {
            return gui.idle() && !once(guiOpsDispModeGet()) && !once(guiOpsLastRequest().mode) &&
                   std::none_of(fired.begin(), fired.end(), [](GuiWidgetTimer t) { return timerRunning(t); });
        };
        ASSERT_TRUE(waitUntil(bothDone)) << "last asked for: " << guiOpsLastRequest().text;
        EXPECT_EQ(guiOpsLastRequest().text, c.want);
        if (c.stale != nullptr) {
            const std::vector<std::string> asked = gHolds.askedSoFar();
            const auto change = std::find(asked.begin(), asked.end(), c.want);
            // Searches from the first request for the wanted text onwards. Stale requests before
            // it are fine: the reader may show what it read as long as the change comes later.
            EXPECT_TRUE(std::find(change, asked.end(), c.stale) == asked.end())
                << c.stale << " after " << c.want << ": " << ::testing::PrintToString(asked);
        }
        // Skipped after a wrong text, since waiting for its frame would cost another 30 seconds.
        // The text is padded to the display's width: "HDIN" is looked for as "HDIN ".
        if (guiOpsLastRequest().text == c.want) {
            EXPECT_TRUE(framesEndWith({(c.want + std::string(5, ' ')).substr(0, 5)}));
        }
    }
}

// A slot table whose calls the version read-out's reset and the subwoofer pairing make are
// counted and remembered.
struct SlotLog {
    // The slots can be called on a thread other than the test's, so the counters need a lock.
    std::mutex lock;
    int resets = 0;
    uint32_t lastPairCmd = 0;  // the module's last pairing command: its slot, 0 for none yet
};
SlotLog gSlots;

// A slot function is not told which slot it was called through, so the slot number is a template
// parameter and each slot gets its own instance.
template <uint32_t S>
int32_t logSlot(void*)
{
    std::lock_guard<std::mutex> lock(gSlots.lock);
    if (S == GUI_WIDGET_CBK_FACTORY_RESET) {
        ++gSlots.resets;
    } else {
        gSlots.lastPairCmd = S;
    }
    return 0;
}

// The log is cleared before the table goes in, so calls from an earlier test do not count. The
// eARC slot is filled again because a new table replaces the old one whole.
void registerLoggedSlots()
{
    {
        std::lock_guard<std::mutex> lock(gSlots.lock);
        gSlots.resets = 0;
        gSlots.lastPairCmd = 0;
    }
    GuiWidgetCbkTable table{};
    table.slot[GUI_WIDGET_CBK_HDMI_EARC_STS_GET] = earcStsGet;
    table.slot[GUI_WIDGET_CBK_FACTORY_RESET] = logSlot<GUI_WIDGET_CBK_FACTORY_RESET>;
    table.slot[GUI_WIDGET_CBK_WIRELESS_AUD_START_PAIR] = logSlot<GUI_WIDGET_CBK_WIRELESS_AUD_START_PAIR>;
    table.slot[GUI_WIDGET_CBK_WIRELESS_AUD_STOP_PAIR] = logSlot<GUI_WIDGET_CBK_WIRELESS_AUD_STOP_PAIR>;
    guiWidgetRegisterCbk(&table);
}

// A step that keeps the GUI thread busy (a slow handler) until the test lets it go, or for 30 s.
// The step keeps its state: it may still be waking up when the test's object is gone.
class BusyStep {
public:
    explicit BusyStep(guitest::GuiThreadStandIn& gui) : state_(std::make_shared<State>())
    {
        // The step captures the shared pointer by value and so keeps the state alive. The
        // 30-second limit frees the GUI thread even if the release never comes.
        gui.run([s = state_] {
            std::unique_lock<std::mutex> guard(s->lock);
            s->changed.wait_for(guard, std::chrono::seconds(30), [&] { return s->released; });
        });
    }
    // Releases the step but does not wait for it to end; tests follow it with gui.waitIdle().
    ~BusyStep()
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        state_->released = true;
        state_->changed.notify_all();
    }
    // A copy would release the step as soon as it was destroyed, while the original was still
    // meant to hold it.
    BusyStep(const BusyStep&) = delete;
    BusyStep& operator=(const BusyStep&) = delete;

private:
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        bool released = false;
    };
    std::shared_ptr<State> state_;
};

TEST_F(DisplayDecidedTest, AKeyWhileTheLastVersionStepShowsCancelsTheResetThatFollows)
{
    // The system's read-out: its last step is followed by a factory reset half a second later. A key
    // that comes before the reset begins cancels it, whatever the GUI thread was doing meanwhile.
    registerLoggedSlots();
    guiManagerAppStateSet(GUI_SYS_STATE_SRC_ARC);
    {
        std::lock_guard<std::mutex> lock(guiWidgetRecordLock());
        guiWidgetRecord() = GuiWidgetSetting{};
        // 9 steps have been shown, so the timer shows the tenth and last. It takes sur_vol 12 less
        // 6, which is the "SR+6" held below, and ver_disp_reset asks for the reset after it.
        guiWidgetRecord().ver_sts = 9;
        guiWidgetRecord().ver_disp_reset = 1;
        guiWidgetRecord().sur_vol = 12;
    }
    gHolds.hold("SR+6");
    start(timer(GUI_WIDGET_TIMER_VER_DISP));
    ASSERT_NE(gHolds.waitReached("SR+6"), std::thread::id{}) << "the last step was never shown";
    // Posted while the last step is still held in its show, so the key falls between that step and
    // the reset.
    start(event(E_GUI_USR_EVT_SRC_HDMI));
    gHolds.release("SR+6");
    ASSERT_TRUE(gHolds.waitLeft("SR+6"));
    ASSERT_TRUE(gui.waitIdle());
    // The step armed the reset's turn before the GUI thread went idle: once that turn is due and the
    // timer reads idle (its callback done, its fire posted if it fired), an event posted now is
    // handled after any fire of it.
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    // The extra 100 ms leave room for a timer that runs late; looking sooner could miss a reset
    // that was still to come.
    std::this_thread::sleep_until(due + std::chrono::milliseconds(100));
    ASSERT_TRUE(waitUntil([] { return !timerRunning(GUI_WIDGET_TIMER_VER_DISP); }));
    std::atomic<bool> marked{false};
    // Serves as a fence: the queue is worked off in order, so once this step has run, a timer fire
    // posted before it has been handled too.
    gui.run([&marked] { marked = true; });
    ASSERT_TRUE(waitUntil([&marked] { return marked.load(); }));
    ASSERT_TRUE(gui.waitIdle());

    GuiWidgetSetting w{};
    guiWidgetSettingGet(&w);
    EXPECT_EQ(w.ver_sts, 0u) << "the key ends the read-out";
    EXPECT_EQ(w.ver_disp_reset, 0);
    EXPECT_EQ(gSlots.resets, 0);
    EXPECT_EQ(guiManagerAppStateGet(), static_cast<uint32_t>(GUI_SYS_STATE_SRC_HDMI)) << "the key was taken";
}

TEST_F(DisplayDecidedTest, APairingWindowThatEndsBehindThePairKeyLeavesTheModuleAndTheDisplayAgreed)
{
    registerLoggedSlots();
    guiManagerAppStateSet(GUI_SYS_STATE_SRC_ARC);
    {
        std::lock_guard<std::mutex> lock(guiWidgetRecordLock());
        guiWidgetRecord() = GuiWidgetSetting{};
        guiWidgetRecord().wireless_aud_sts = GUI_WIRELESS_AUD_STS_PAIRING;
    }
    // The subwoofer pairs: the module was told to, its five-minute window runs and " SUB" blinks.
    gui.run([] {
        guiWidgetWirelessAudStartPairProcess();
        guiWidgetDispWirelessAudioSts(GUI_WIRELESS_AUD_STS_PAIRING);
    });
    ASSERT_TRUE(gui.waitIdle());
    ASSERT_EQ(gSlots.lastPairCmd, static_cast<uint32_t>(GUI_WIDGET_CBK_WIRELESS_AUD_START_PAIR));
    ASSERT_TRUE(timerRunning(GUI_WIDGET_TIMER_WIRELESS_PAIR));

    // While a slow handler runs, the user presses pair and the window ends: its fire waits behind the key.
    {
        BusyStep busy(gui);
        start(event(E_GUI_USR_EVT_WIRELESS_AUD_START_PAIR));
        // Cuts the five-minute window short. The key was posted first, so the fire that belongs to
        // the old window ends up behind it in the queue.
        guiTimerSet(guiWidgetTimerGet(GUI_WIDGET_TIMER_WIRELESS_PAIR), 1, 0);
        // The busy step runs; the key and the window's end wait.
        ASSERT_TRUE(waitUntil([&] { return !timerRunning(GUI_WIDGET_TIMER_WIRELESS_PAIR) && gui.waiting() == 2; }))
            << "the window's end never came";
    }
    ASSERT_TRUE(gui.waitIdle());
    // The key found no window and opened one; the end of the window before it is dropped.
    {
        std::lock_guard<std::mutex> lock(gSlots.lock);
        EXPECT_EQ(gSlots.lastPairCmd, static_cast<uint32_t>(GUI_WIDGET_CBK_WIRELESS_AUD_START_PAIR));
    }
    // A running timer here must be the window the key opened, because the old one had already run
    // out before the busy step was released.
    EXPECT_TRUE(timerRunning(GUI_WIDGET_TIMER_WIRELESS_PAIR));
    // Pair again, within five minutes of the key.
    start(event(E_GUI_USR_EVT_WIRELESS_AUD_START_PAIR));
    ASSERT_TRUE(gui.waitIdle());

    const GuiOpsRequest shown = guiOpsLastRequest();
    const bool pairingShown = shown.mode == BLINK && shown.text == " SUB";
    std::lock_guard<std::mutex> lock(gSlots.lock);
    // Compares two truths instead of asking for one outcome: either the display blinks " SUB" and
    // the module was last told to start, or neither holds.
    EXPECT_EQ(pairingShown, gSlots.lastPairCmd == GUI_WIDGET_CBK_WIRELESS_AUD_START_PAIR)
        << "shown: " << shown.text << ", the module's last command: slot " << gSlots.lastPairCmd;
}

// A full GUI queue (the GUI thread stuck in a device call) refuses posts; the display's end and a
// widget timer's fire still reach the GUI thread once it takes posts again.
TEST_F(DisplayDecidedTest, AnEndAndAFireTheFullQueueRefusedArePostedAgain)
{
    registerLoggedSlots();
    guiManagerAppStateSet(GUI_SYS_STATE_SRC_ARC);
    {
        std::lock_guard<std::mutex> lock(guiWidgetRecordLock());
        guiWidgetRecord() = GuiWidgetSetting{};
    }
    // Empties the queue's records so that the refusals counted below come from this test.
    guiqueue::clear();
    // Turns refusing off in its destructor, so the queue opens again even when an ASSERT leaves
    // the block early.
    struct Refusing {
        Refusing() { guiqueue::refuse(true); }
        ~Refusing() { guiqueue::refuse(false); }
    };
    // Refused, and refused again when tried again.
    const auto refusedTwice = [](uint16_t id) {
        // The first refusal is the original post and a second one with the same id shows that it
        // was tried again. Waiting for both makes sure that the queue was full through at least
        // one retry.
        return waitUntil([id] {
            const std::vector<guiqueue::Posted> refused = guiqueue::refused();
            return std::count_if(refused.begin(), refused.end(),
                                 [id](const guiqueue::Posted& m) { return m.front() == id; }) >= 2;
        });
    };

    // The volume's digits end, and their end is refused: the idle picture comes once the queue takes it.
    {
        Refusing full;
        // The digits last 300 ms. Their end is an event like others, so while it is refused the
        // idle picture cannot come.
        guiWidgetDispVolume(25, 300);
        ASSERT_TRUE(refusedTwice(E_GUI_SYS_EVT_DISP_END));
    }
    EXPECT_TRUE(waitUntil([] { return guiOpsLastRequest().text == " ARC"; }))
        << "still showing: " << guiOpsLastRequest().text;
    ASSERT_TRUE(framesEndWith({" ARC "}));

    // The pairing window ends, and its fire is refused: the module is told to stop and " SUB" ends.
    {
        std::lock_guard<std::mutex> lock(guiWidgetRecordLock());
        guiWidgetRecord().wireless_aud_sts = GUI_WIRELESS_AUD_STS_PAIRING;
    }
    gui.run([] {
        guiWidgetWirelessAudStartPairProcess();
        guiWidgetDispWirelessAudioSts(GUI_WIRELESS_AUD_STS_PAIRING);
    });
    ASSERT_TRUE(gui.waitIdle());
    {
        Refusing full;
        // The window's end is forced while the queue is full, so its fire has to be kept and
        // posted later for the module to hear of it.
        guiTimerSet(guiWidgetTimerGet(GUI_WIDGET_TIMER_WIRELESS_PAIR), 1, 0);
        ASSERT_TRUE(refusedTwice(E_GUI_SYS_EVT_WIDGET_TIMER));
    }
    EXPECT_TRUE(waitUntil([] {
        std::lock_guard<std::mutex> lock(gSlots.lock);
        return gSlots.lastPairCmd == GUI_WIDGET_CBK_WIRELESS_AUD_STOP_PAIR;
    })) << "the module was never told the window ended";
    // The stop command is sent before the handler has finished, so the display and the record are
    // looked at only after the GUI thread is idle.
    ASSERT_TRUE(gui.waitIdle());
    EXPECT_EQ(guiOpsLastRequest().text, " ARC");
    GuiWidgetSetting w{};
    guiWidgetSettingGet(&w);
    EXPECT_EQ(w.wireless_aud_sts, static_cast<uint32_t>(GUI_WIRELESS_AUD_STS_PAIR_ENDED));
}

}  // namespace
