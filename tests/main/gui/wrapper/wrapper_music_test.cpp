// The music wrapper against a real pellant and the amplifiers of the board simulator: the remote
// calls it makes show in pellant's call log ("func_id=N" lines), the streams' state in the
// audio-server stand-in's state file, the amplifiers' volume and mute in their registers, and the
// module-link calls in the link stand-ins' call log.
#include "main/gui/wrapper/wrapper_music.h"

#include "main/audio_client/vesk_ipc.h"
#include "main/gui/wrapper/gui_wrapper_setting.h"
#include "main/gui/wrapper/wrapper_amp.h"
#include "main/gui/wrapper/wrapper_amp_tables.h"
#include "main/gui/msg/gui_msg.h"
#include "main/gui/tone/gui_tone.h"
#include "main/timerd/gui_timer.h"
#include "tests/support/call_log/wrapper_call_log.h"
#include "main/gui/wrapper/wrapper_music_priv.h"
#include "tests/main/gui/wrapper/phone_app_frames.h"
#include "tests/pellant/pellant_harness.h"
#include "tests/support/gui_queue_record.h"
#include "tests/support/sim_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace pellanttest;

constexpr int kAmpLr = 0x2D;
constexpr int kAmpLrs = 0x2C;
constexpr int kAmpCenter = 0x2E;
constexpr int kAmpMuted = 0x0E;
constexpr int kAmpPlaying = 0x03;

// Two lower-case digits a byte, the same form coeff() builds from the registers, so the two
// strings can be compared directly: {0x00, 0x80, 0x00, 0x0a} gives "0080000a".
std::string hexWord(const uint8_t bytes[4])
{
    char text[16];
    std::snprintf(text, sizeof(text), "%02x%02x%02x%02x", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

// Tests mark the logs, act, and then look at what was added. The remote-call ids show that calls
// were made and in what order, while the state file and the amplifier registers show what they led
// to.
class MusicWrapperTest : public sbtest::SimTest {
protected:
    void SetUp() override
    {
        // pellant has to be up before the client connects to it, and the client before the music
        // wrapper is initialised.
        pellant = startPellant(sandbox);
        ASSERT_TRUE(waitStarted(sandbox));
        ASSERT_EQ(vesk_ipc_create(), 0);
        guiWrapperAmpInit();
        guiWrapperAmpRegReset(GUI_WRAPPER_AMP_IDX_LR);  // finds the chips the volume is written to
        guiWrapperMusicInit();
        phoneapp::start();
    }
    void TearDown() override
    {
        // Goes down in the reverse order of SetUp, with the client closed last because the
        // wrapper's remote calls go through it.
        phoneapp::stop();
        guiWrapperMusicExit();
        guiWrapperAmpExit();
        // The remote-call client has a few connection slots per process: a whole run needs them back.
        vesk_ipc_destory();
    }

    int reg(int addr, int page, int r) const
    {
        char line[64];
        std::snprintf(line, sizeof(line), "i2c get 3 0x%02x %d 0x%02x", addr, page, r);
        return std::stoi(sim.ctl(line), nullptr, 16);
    }
    // The 4-byte volume coefficient of an amplifier (page 4, 0x7C), as hex, with its copy at 0x80.
    std::string coeff(int addr) const
    {
        std::string a;
        std::string b;
        for (int i = 0; i < 4; ++i) {
            char two[4];
            std::snprintf(two, sizeof(two), "%02x", reg(addr, 4, 0x7C + i));
            a += two;
            std::snprintf(two, sizeof(two), "%02x", reg(addr, 4, 0x80 + i));
            b += two;
        }
        // Differing copies give a text such as "00000001/00000002", which no hexWord() result
        // equals, so ampsAt() is false then.
        return a == b ? a : a + "/" + b;
    }
    // Looks at kAmpLr and the centre amplifier; the surround pair is left out since it follows a
    // gain of its own. vol indexes the tables unchecked, so it has to stay within 0 to 100.
    bool ampsAt(uint8_t vol) const
    {
        return coeff(kAmpLr) == hexWord(gGuiWrapperAmpAcm8625SLrVolTab[vol]) &&
               coeff(kAmpCenter) == hexWord(gGuiWrapperAmpAcm8625SCenterVolTab[vol]);
    }
    int mute(int addr) const { return reg(addr, 0, 0x04); }

    // The remote function ids pellant received since the last mark.
    std::vector<int> idsSinceMark()
    {
        // Lines without a func_id are skipped. The 9 is the length of ":func_id=", and stoi stops
        // at the first character after the digits, so the rest of the line does no harm.
        std::vector<int> ids;
        const auto all = lines(sandbox.read(kPellantOut));
        for (size_t i = mark_; i < all.size(); ++i) {
            const auto at = all[i].find(":func_id=");
            if (at != std::string::npos) {
                ids.push_back(std::stoi(all[i].substr(at + 9)));
            }
        }
        return ids;
    }
    void mark()
    {
        // Moves both marks together, so the remote calls and the link calls read afterwards belong
        // to the same stretch of the test.
        mark_ = lines(sandbox.read(kPellantOut)).size();
        linkMark_ = linkCalls().size();
    }
    std::vector<std::string> linkCalls() const { return lines(sandbox.read(WRAPPER_SOURCE_CALL_LOG)); }
    std::vector<std::string> linkCallsSinceMark() const
    {
        const auto all = linkCalls();
        return {all.begin() + static_cast<long>(std::min(linkMark_, all.size())), all.end()};
    }
    // True when both streams, 0 and 1, stand at the gain. The tests meet two values: 100000 for
    // open streams, at volume 37 as at 51, and 0 for silent ones.
    bool streamsAt(uint32_t gain)
    {
        const auto state = vesk2State(sandbox);
        return contains(state, "vesk_set_stream_vol_ext 0 " + std::to_string(gain)) &&
               contains(state, "vesk_set_stream_vol_ext 1 " + std::to_string(gain));
    }

    std::unique_ptr<Child> pellant;
    size_t mark_ = 0;
    size_t linkMark_ = 0;
};

TEST_F(MusicWrapperTest, VolumeSendsBassThenBothStreamsAndZeroSilencesThem)
{
    const std::string lrBefore = coeff(kAmpLr);
    mark();
    const uint8_t vol = 51;
    guiWrapperMusicVolSet(&vol);
    // 20 is the bass call, sent first, and 0 the volume call, once for each of the two streams.
    EXPECT_EQ(idsSinceMark(), (std::vector<int>{20, 0, 0}));
    EXPECT_TRUE(streamsAt(100000));
    EXPECT_EQ(guiWrapperMusicVolGet(), 51);
    EXPECT_EQ(coeff(kAmpLr), lrBefore);  // the volume fan-out drives the amplifiers, not this wrapper

    // The Bluetooth setter writes the same stored volume, so guiWrapperMusicVolGet() gives its 0
    // as well.
    const uint8_t zero = 0;
    guiWrapperMusicBtVolSet(&zero);
    EXPECT_TRUE(streamsAt(0));
    EXPECT_EQ(guiWrapperMusicVolGet(), 0);
}

TEST_F(MusicWrapperTest, VolumeAboveTheTablesIsRefused)
{
    // A known value to compare with: after the refused calls the getter has to give this 40 still,
    // not a clamped 100.
    const uint8_t vol = 40;
    guiWrapperMusicVolSet(&vol);
    mark();
    for (uint8_t bad : {uint8_t{101}, uint8_t{150}, uint8_t{255}}) {
        guiWrapperMusicVolSet(&bad);
        guiWrapperMusicBtVolSet(&bad);
    }
    guiWrapperMusicVolSet(nullptr);
    EXPECT_TRUE(idsSinceMark().empty());
    EXPECT_EQ(guiWrapperMusicVolGet(), 40);
}

TEST_F(MusicWrapperTest, MutedVolumeIsStoredAndSentWithTheUnmute)
{
    const uint8_t on = 1;
    const uint8_t off = 0;
    mark();
    EXPECT_EQ(guiWrapperMusicMuteSet(&on), 0);
    EXPECT_EQ(idsSinceMark(), (std::vector<int>{0, 0}));
    EXPECT_TRUE(streamsAt(0));
    EXPECT_EQ(guiWrapperMusicMuteGet(), 1);

    mark();
    // While muted the setter keeps the value and sends nothing, or it would open the streams under
    // the user's mute.
    const uint8_t vol = 37;
    guiWrapperMusicVolSet(&vol);
    EXPECT_TRUE(idsSinceMark().empty());
    EXPECT_EQ(guiWrapperMusicVolGet(), 37);

    const uint8_t bass = 4;
    // Setting the bass makes a call of its own, so the mark comes after it. The 4 returns as the
    // last argument of the link's volume call.
    guiWrapperMusicBassSet(&bass);
    const std::string lrsBefore = coeff(kAmpLrs);
    mark();
    EXPECT_EQ(guiWrapperMusicMuteSet(&off), 0);
    EXPECT_EQ(idsSinceMark(), (std::vector<int>{20, 0, 0}));
    EXPECT_TRUE(streamsAt(100000));
    EXPECT_TRUE(ampsAt(37));
    EXPECT_EQ(coeff(kAmpLrs), lrsBefore);  // the surround pair follows its own gain
    EXPECT_EQ(linkCallsSinceMark(), (std::vector<std::string>{"guiWrapperWirelessAudVolSet 37 0 4"}));
}

TEST_F(MusicWrapperTest, NightModeKeepsItsOwnVolumeBehindAnEffectMute)
{
    const uint8_t day = 20;
    guiWrapperMusicVolSet(&day);
    // Switching to night mode selects a second stored volume. The 30 below goes there and the 20
    // is untouched, as the switch back at the end shows.
    guiWrapperMusicEqModeSet(GUI_EQ_MODE_NIGHT);
    mark();
    const uint8_t night = 30;
    guiWrapperMusicVolSet(&night);
    EXPECT_EQ(guiWrapperMusicVolGet(), 30);
    // A changed EQ mode mutes the amplifiers and the link until the effect timer has applied it;
    // the pop unmute after it brings the night volume back everywhere.
    ASSERT_TRUE(waitFor([&] { return linkCallsSinceMark().size() >= 3 && ampsAt(30); }));
    for (int amp : {kAmpLr, kAmpLrs, kAmpCenter}) {
        EXPECT_EQ(mute(amp), kAmpPlaying);
    }
    // By now the amplifiers read as playing again, so the mute in between has to be looked for in
    // the bus log, as a write of 0x0e to register 0x04.
    EXPECT_NE(sandbox.read("/sim/i2c.log").find("addr 0x2d W 04 0e"), std::string::npos);
    EXPECT_EQ(linkCallsSinceMark(),
              (std::vector<std::string>{"guiWrapperWirelessAudMuteSet 1", "guiWrapperWirelessAudMuteSet 0",
                                        "guiWrapperWirelessAudVolSet 30 0 0"}));

    guiWrapperMusicEqModeSet(1);
    EXPECT_EQ(guiWrapperMusicVolGet(), 20);
}

TEST_F(MusicWrapperTest, PopMuteSilencesAndItsEndRestoresUnlessTheUserMuted)
{
    const uint8_t vol = 60;
    guiWrapperMusicVolSet(&vol);

    struct Case {
        const char* name;
        uint8_t userMute;
        std::vector<int> idsAtEnd;
    };
    // The second case runs with the user's mute on: the pop mute still silences the streams, but
    // its end sends nothing, as opening them would override the user.
    for (const Case& c : {Case{"unmuted", 0, {20, 0, 0}}, Case{"user muted", 1, {}}}) {
        SCOPED_TRACE(c.name);
        guiWrapperMusicMuteSet(&c.userMute);
        mark();
        guiWrapperMusicPopMuteSet(1);
        EXPECT_EQ(idsSinceMark(), (std::vector<int>{0, 0}));
        EXPECT_EQ(guiWrapperMusicMuteGet(), c.userMute);
        mark();
        guiWrapperMusicPopUnMuteCbk(0);
        EXPECT_EQ(idsSinceMark(), c.idsAtEnd);
        // The pop mute is over either way: a second end restores nothing.
        mark();
        guiWrapperMusicPopUnMuteCbk(0);
        EXPECT_TRUE(idsSinceMark().empty());
    }
}

TEST_F(MusicWrapperTest, PopUnmuteWaitsForAnEffectChange)
{
    const uint8_t vol = 60;
    guiWrapperMusicVolSet(&vol);
    guiWrapperMusicEffectEnSet(1);  // mutes the amplifiers and pop-mutes the streams
    EXPECT_EQ(mute(kAmpCenter), kAmpMuted);
    mark();
    // The effect change is still under way, so the callback must leave the streams shut; it is the
    // later end of the change that brings them back.
    guiWrapperMusicPopUnMuteCbk(0);
    EXPECT_TRUE(idsSinceMark().empty());
    guiWrapperMusicEffectEnSet(0);
    // The streams come back on the pop-unmute timer once the effect change is over. pellant logs a
    // call before it applies it, so the streams are waited for, not read once their calls show.
    ASSERT_TRUE(waitFor([&] { return idsSinceMark() == std::vector<int>{20, 0, 0} && streamsAt(100000); }));
    EXPECT_EQ(mute(kAmpLr), kAmpPlaying);
    EXPECT_TRUE(ampsAt(60));
}

TEST_F(MusicWrapperTest, PopUnmuteTimerOpensTheStreamsOfTheSelectedSource)
{
    const uint8_t vol = 45;
    guiWrapperMusicVolSet(&vol);
    const uint32_t usb = GUI_WRAPPER_MUSIC_SRC_USB;
    guiWrapperMusicManualSrcInSet(&usb);
    guiWrapperMusicPopMuteSet(1);
    EXPECT_TRUE(streamsAt(0));
    // The real timer runs in this test: the streams open some time after this call returns, so
    // they are polled.
    guiWrapperMusicPopMuteSet(0);
    EXPECT_TRUE(waitFor([&] { return streamsAt(100000); }));
    EXPECT_TRUE(ampsAt(45));
}

TEST_F(MusicWrapperTest, SourceChecksAndSignalFlags)
{
    guiWrapperMusicSrcInputSet(GUI_WRAPPER_MUSIC_SRC_HDMI, 1);
    EXPECT_EQ(guiWrapperMusicSrcInputGet(GUI_WRAPPER_MUSIC_SRC_HDMI), 1);
    guiWrapperMusicSrcInputSet(GUI_WRAPPER_MUSIC_SRC_MAX, 1);
    EXPECT_EQ(guiWrapperMusicSrcInputGet(GUI_WRAPPER_MUSIC_SRC_MAX), 0);

    // Selecting a source clears the signal flag of the one before.
    const uint32_t hdmi = GUI_WRAPPER_MUSIC_SRC_HDMI;
    const uint32_t aux = GUI_WRAPPER_MUSIC_SRC_AUX;
    const uint32_t bad = GUI_WRAPPER_MUSIC_SRC_MAX;
    guiWrapperMusicSrcInClr(&hdmi);
    guiWrapperMusicManualSrcInSet(&aux);
    EXPECT_EQ(guiWrapperMusicSrcInputGet(GUI_WRAPPER_MUSIC_SRC_HDMI), 0);
    guiWrapperMusicManualSrcInSet(&bad);
    guiWrapperMusicSrcInClr(&bad);
    guiWrapperMusicNoiseClr(&bad);
    guiWrapperMusicManualSrcInSet(nullptr);

    // With no energy heard the HDMI codec-change mute is ignored.
    mark();
    guiWrapperMusicHdmiSrcMute(1);
    EXPECT_TRUE(idsSinceMark().empty());
}

TEST_F(MusicWrapperTest, EffectSettersSendTheirRemoteCall)
{
    struct Case {
        const char* name;
        std::function<void()> call;
        int id;
        std::vector<std::string> link;
        std::vector<std::string> app = {};  // the frames the phone app is sent
    };
    // Static, so the lambdas below can use them without capturing and take addresses that stay
    // valid.
    static const uint8_t five = 5;
    static const uint8_t thirteen = 13;
    static const uint8_t one = 1;
    static const VeskAcousticsParam acoustics{0, 6, 6, 6, 1, 6, 1, 1, 1, 5, 5, 3, 1};
    // Ids are compared as a whole list, so each row has to cause exactly one remote call. Rows
    // with an empty link list check that the module link stays quiet, as for a bass of 13, which
    // still goes to pellant. Both the acoustics and the factory reset go out as 27.
    const std::vector<Case> cases{
        {"bass", [] { guiWrapperMusicBassSet(&five); }, 20, {"guiWrapperWirelesRxSubVolSet 5"}},
        {"bass above the link's range", [] { guiWrapperMusicBassSet(&thirteen); }, 20, {}},
        {"surround volume", [] { guiWrapperMusicSurVolSet(&five); }, 24, {"guiWrapperWirelesRxSurVolSet 5"}},
        {"centre", [] { guiWrapperMusicCenterSet(&five); }, 32, {}},
        {"treble", [] { guiWrapperMusicTrebleSet(&five); }, 21, {}},
        {"height", [] { guiWrapperMusicHeightSet(3); }, 35, {}},
        {"bass boost", [] { guiWrapperMusicBassBoostSet(1); }, 22, {}},
        {"upmix", [] { guiWrapperMusicXupmixSet(&one); }, 37, {}, {"phone app 02 16 01"}},
        {"bypass", [] { guiWrapperMusicBypassSet(&one); }, 16, {}},
        {"1/8 power", [] { guiWrapperMusic1D8PowerSet(1); }, 25, {}},
        {"standard test", [] { guiWrapperMusicStandardTestSet(1); }, 28, {}},
        {"EQ test", [] { guiWrapperMusicEqTestSet(1); }, 30, {}},
        {"acoustics", [] { guiWrapperMusicPpcParamSet(&acoustics); }, 27, {}},
        {"factory reset", [] { guiWrapperMusicFactoryReset(0); }, 27, {}},
        {"gain compensation", [] { guiWarpperMusicGainCompSet(-300); }, 36, {}},
        {"gain compensation past a word", [] { guiWarpperMusicGainCompSet(2000000); }, 36, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mark();
        phoneapp::take();
        c.call();
        EXPECT_EQ(idsSinceMark(), std::vector<int>{c.id});
        EXPECT_EQ(linkCallsSinceMark(), c.link);
        EXPECT_EQ(phoneapp::take(), c.app);
    }
    // Still the 1 set by the upmix row, although the factory reset row ran after it.
    uint8_t upmix = 0;
    guiWrapperMusicXupmixGet(&upmix);
    EXPECT_EQ(upmix, 1);

    mark();
    guiWrapperMusicPpcParamSet(nullptr);
    guiWrapperMusicBassSet(nullptr);
    EXPECT_TRUE(idsSinceMark().empty());
}

TEST_F(MusicWrapperTest, PowerOnSendsTheRecordsEffectsAndWaitsPopMutedForASource)
{
    // A copy of the first default record, with volumes and bass that differ from each other so
    // that a mix-up would show.
    GuiWrapperSetting record = gGuiWrapperDefaultSetting[0];
    record.vol = 50;
    record.night_vol = 12;
    record.bass = 9;
    mark();
    guiWrapperMusicPowerOn(&record);
    // Power on sends the effects in one call and no volume: the streams stay pop-muted until the
    // callback below ends it, and then the 50 and the bass 9 show in the link call.
    EXPECT_EQ(idsSinceMark(), std::vector<int>{27});
    EXPECT_EQ(guiWrapperMusicVolGet(), 50);
    EXPECT_EQ(guiWrapperMusicMuteGet(), 0);
    mark();
    guiWrapperMusicPopUnMuteCbk(0);
    EXPECT_EQ(idsSinceMark(), (std::vector<int>{20, 0, 0}));
    EXPECT_TRUE(ampsAt(50));
    EXPECT_EQ(linkCallsSinceMark(), (std::vector<std::string>{"guiWrapperWirelessAudVolSet 50 6 9"}));

    record.eq_mode = GUI_EQ_MODE_NIGHT;
    guiWrapperMusicPowerOn(&record);
    EXPECT_EQ(guiWrapperMusicVolGet(), 12);
    guiWrapperMusicPowerOn(nullptr);
}

TEST_F(MusicWrapperTest, PowerOffRunsTheCallbackAndMutes)
{
    // Static because the callback is a lambda without captures, which a plain function pointer can
    // hold.
    static bool called = false;
    guiWrapperMusicRegisterCbk([] { called = true; });
    guiWrapperMusicRegisterCbk(nullptr);  // ignored: the first one stays
    const uint8_t vol = 50;
    guiWrapperMusicVolSet(&vol);
    mark();
    guiWrapperMusicPowerOff(0);
    EXPECT_TRUE(called);
    EXPECT_EQ(idsSinceMark(), (std::vector<int>{0, 0}));
    // Power off leaves the user mute set, not just a pop mute, which this getter does not report.
    EXPECT_EQ(guiWrapperMusicMuteGet(), 1);
    EXPECT_TRUE(streamsAt(0));
}

// The music timer, the energy reports and the noise detector driven tick by tick: the test is
// their clock. Each case starts from a fresh object in the GUI state it names.
class MusicTimerTest : public MusicWrapperTest {
protected:
    void SetUp() override
    {
        MusicWrapperTest::SetUp();
        guiqueue::clear();
    }
    void TearDown() override
    {
        guiManagerAppStateSet(GUI_SYS_STATE_OFF);
        MusicWrapperTest::TearDown();
    }
    // Calls the timer callback itself. A tick stands for one second: the fifteen-minute standby
    // takes 900 of them.
    static void ticks(int n)
    {
        for (int i = 0; i < n; ++i) {
            guiWrapperMusicTimeoutCbk(0);
        }
    }
    // What the music thread posted so far: a marker event is raised last and waited for, so every
    // event raised before it has been posted.
    static std::vector<std::vector<int>> posted()
    {
        // The real format is put aside while 0xEE serves as the marker's payload, and restored at
        // the end, so a later tick sees the format the test had set.
        GuiWrapperMusicObj& o = guiWrapperMusicObj();
        const uint32_t fmt = o.aud_fmt.load();
        o.aud_fmt = 0xEE;
        guiWrapperMusicEvtRaise(E_GUI_WRAPPER_MUSIC_EVT_AUD_FMT_SHOW);
        const std::vector<int> marker{E_GUI_SYS_EVT_DECODER_AUD_FMT_SHOW, 0xEE};
        std::vector<std::vector<int>> out;
        const bool seen = waitFor([&] {
            bool taken = false;
            // The look and the clearing happen in one withPosted() call, so a post that arrives in
            // between is not lost. The list is taken once its last entry is the marker.
            guiqueue::withPosted([&](std::vector<std::vector<int>>& all) {
                if (all.empty() || all.back() != marker) {
                    return;
                }
                out.assign(all.begin(), all.end() - 1);
                all.clear();
                taken = true;
            });
            return taken;
        });
        EXPECT_TRUE(seen);
        o.aud_fmt = fmt;
        return out;
    }
};

using Posts = std::vector<std::vector<int>>;

TEST_F(MusicTimerTest, TimerStepsRaiseTheirEventsAtTheirThresholds)
{
    struct Case {
        const char* name;
        uint32_t state;
        std::function<void()> setup;
        int before;  // ticks that raise nothing
        Posts then;  // what one more tick posts
    };
    // Rows switch off the timers that would get in the way: value 3 turns the screensaver off and
    // 8 the auto standby. The ticks before plus the one more give the threshold: 29 + 1 = 30 in
    // idle, 4 + 1 = 5 for the screensaver, 899 + 1 = 900 for the standby. Testing both sides
    // catches a timer that is one tick early or late.
    const std::vector<Case> cases{
        {"idle powers off after the screensaver time", GUI_SYS_STATE_IDLE,
         [] { guiWrapperMusicAutoScreensaverSet(1); }, 29, {{E_GUI_USR_EVT_POWER_OFF}}},
        {"screensaver in a source state", GUI_SYS_STATE_SRC_ARC,
         [] {
             guiWrapperMusicAutoStandbySet(8);
             guiWrapperMusicAutoScreensaverSet(0);
         },
         4, {{E_GUI_SYS_EVT_AUTO_SCREENSAVER_ON}}},
        {"auto standby without play", GUI_SYS_STATE_SRC_OPT,
         [] {
             guiWrapperMusicAutoScreensaverSet(3);
             guiWrapperMusicAutoStandbySet(0);
         },
         899, {{E_GUI_SYS_EVT_AUTO_STANDBY}}},
        {"allow window after power on", GUI_SYS_STATE_SRC_HDMI,
         [] {
             guiWrapperMusicAutoScreensaverSet(3);
             guiWrapperMusicAutoStandbySet(8);
             // Written straight into the object: the window counts down from 60 and its end is
             // posted on the 60th tick.
             guiWrapperMusicObj().allow_cnt = 60;
         },
         59, {{E_GUI_SYS_EVT_ALLOW_TIMEOUT}}},
        {"product test countdown", GUI_SYS_STATE_PDT,
         [] {
             guiWrapperMusicAutoStandbySet(8);
             // Starts a countdown of 60 ticks with a null argument, so null is a valid input here.
             guiWrapperMusicPdtSet(nullptr);
         },
         59, {{E_GUI_SYS_EVT_PDT_MODE_EXIT}}},
        {"menu left alone", GUI_SYS_STATE_MENU,
         [] {
             guiWrapperMusicAutoScreensaverSet(3);
             guiWrapperMusicAutoStandbySet(8);
         },
         5, {{E_GUI_SYS_EVT_EXIT_MENU_MODE}}},
        {"PCM format shown after three ticks with signal", GUI_SYS_STATE_SRC_ARC,
         [] {
             guiWrapperMusicAutoScreensaverSet(3);
             guiWrapperMusicAutoStandbySet(8);
             guiWrapperMusicEnergySet(4);
             const MusicDecoderFmt pcm{1, 0, 0, 0, 2};
             guiWrapperMusicDecoderFmtSet(&pcm);
         },
         2, {{E_GUI_SYS_EVT_DECODER_AUD_FMT_SHOW, 4}}},
        {"switched off: screensaver 3 and standby 8", GUI_SYS_STATE_SRC_ARC,
         [] {
             guiWrapperMusicAutoScreensaverSet(3);
             guiWrapperMusicAutoStandbySet(8);
             guiWrapperMusicAutoStandbySet(9);  // refused: stays off
         },
         1000, {}},
        {"idle is never auto standby", GUI_SYS_STATE_IDLE,
         [] {
             guiWrapperMusicAutoScreensaverSet(3);
             // Standby 0 would fire at tick 900 in a source state; 1001 ticks in idle pass without
             // it.
             guiWrapperMusicAutoStandbySet(0);
         },
         1000, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        guiWrapperMusicExit();
        guiWrapperMusicInit();
        guiManagerAppStateSet(c.state);
        c.setup();
        posted();
        ticks(c.before);
        EXPECT_EQ(posted(), Posts{});
        ticks(1);
        EXPECT_EQ(posted(), c.then);
    }
}

TEST_F(MusicTimerTest, ActivityResetsTheCountersAndWakesTheScreensaver)
{
    guiManagerAppStateSet(GUI_SYS_STATE_SRC_ARC);
    guiWrapperMusicAutoStandbySet(8);
    guiWrapperMusicAutoScreensaverSet(0);
    // The screensaver is due at the fifth tick. Four ticks, a reset and four more stay silent
    // although they are eight together; the ninth is the fifth since the reset.
    ticks(4);
    EXPECT_EQ(guiWrapperMusicTimerReset(1), 0);
    ticks(4);
    EXPECT_EQ(posted(), Posts{});
    ticks(1);
    EXPECT_EQ(posted(), (Posts{{E_GUI_SYS_EVT_AUTO_SCREENSAVER_ON}}));
    // Returns 1 when it ended a running screensaver and 0 when there was none, so a second reset
    // gives 0 again.
    EXPECT_EQ(guiWrapperMusicTimerReset(0), 1);
    EXPECT_EQ(posted(), (Posts{{E_GUI_SYS_EVT_AUTO_SCREENSAVER_OFF}}));
    EXPECT_EQ(guiWrapperMusicTimerReset(0), 0);
}

TEST_F(MusicTimerTest, EnergyReportsSetTheSignalFlagOnTheFourthAndWakeTheSoundbar)
{
    struct Case {
        const char* name;
        uint32_t src;
        std::vector<uint32_t> reports;
        uint8_t signal;
        Posts wake;
    };
    // A change of the flag takes four reports: three are absorbed in either direction. The wake is
    // posted as the flag rises and carries the source, so the row whose flag falls again still has
    // its one post.
    const std::vector<Case> cases{
        {"three at the threshold are absorbed", 0, {10, 10, 10}, 0, {}},
        {"the fourth at the threshold wakes", 0, {10, 10, 10, 10}, 1, {{E_GUI_SYS_EVT_SYS_POWER_ON, 0}}},
        {"below the threshold never", 0, {9, 9, 9, 9, 9, 9}, 0, {}},
        {"HDMI's threshold is 5", 1, {5, 5, 5, 5}, 1, {{E_GUI_SYS_EVT_SYS_POWER_ON, 1}}},
        {"the fourth low report clears it", 2, {10, 10, 10, 10, 3, 3, 3, 3}, 0, {{E_GUI_SYS_EVT_SYS_POWER_ON, 2}}},
        {"three low reports do not", 2, {10, 10, 10, 10, 3, 3, 3}, 1, {{E_GUI_SYS_EVT_SYS_POWER_ON, 2}}},
        {"Bluetooth reports nothing", 3, {90, 90, 90, 90}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        guiWrapperMusicExit();
        guiWrapperMusicInit();
        // The wake is looked for in idle with auto wake on. The source is written into the object
        // directly, so no selection runs that could add effects of its own.
        guiManagerAppStateSet(GUI_SYS_STATE_IDLE);
        guiWrapperMusicAutoWakeSet(1);
        guiWrapperMusicObj().aud_src = c.src;
        for (uint32_t e : c.reports) {
            guiWrapperMusicEnergySet(e);
        }
        EXPECT_EQ(guiWrapperMusicSrcInputGet(c.src), c.signal);
        EXPECT_EQ(posted(), c.wake);
    }
}

// The auto standby of a digital input follows its energy reports (one every 100 ms of stream, ten
// a tick here): the simulated inputs' tone (level 50) keeps the soundbar on past the fifteen
// minutes, silence (level 0) lets the timer run out at them.
TEST_F(MusicTimerTest, ASignalKeepsAnInputOnAndSilenceLetsItGoToStandby)
{
    struct Case {
        const char* name;
        uint32_t energy;
        int ticks;
        Posts then;
    };
    const std::vector<Case> cases{
        {"a tone, for twenty minutes", 50, 1200, {}},
        {"silence, for fifteen", 0, 900, {{E_GUI_SYS_EVT_AUTO_STANDBY}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        guiWrapperMusicExit();
        guiWrapperMusicInit();
        guiManagerAppStateSet(GUI_SYS_STATE_SRC_OPT);
        guiWrapperMusicObj().aud_src = GUI_WRAPPER_MUSIC_SRC_OPTICAL;
        guiWrapperMusicAutoScreensaverSet(3);
        guiWrapperMusicAutoStandbySet(0);
        posted();
        // 1200 ticks are twenty minutes, 300 past the limit, so a tone that failed to reset the
        // counter would post. The silent row ends on tick 900 itself, where the post is due.
        for (int t = 0; t < c.ticks; ++t) {
            for (int r = 0; r < 10; ++r) {
                guiWrapperMusicEnergySet(c.energy);
            }
            ticks(1);
        }
        EXPECT_EQ(posted(), c.then);
        EXPECT_EQ(guiWrapperMusicSrcInputGet(GUI_WRAPPER_MUSIC_SRC_OPTICAL), c.energy > 0 ? 1 : 0);
    }
}

TEST_F(MusicTimerTest, TheSixthReportAboveFourEndsThePopMute)
{
    const uint8_t vol = 30;
    guiWrapperMusicVolSet(&vol);
    GuiWrapperMusicObj& o = guiWrapperMusicObj();
    o.aud_src = GUI_WRAPPER_MUSIC_SRC_ARC;
    o.unmute_en = 1;
    guiWrapperMusicPopMuteSet(1);
    mark();
    // Five reports of 5 mixed with five of 4 leave the count at five; the next 5 is the sixth and
    // ends the mute within the call itself, with no timer between.
    for (int i = 0; i < 5; ++i) {
        guiWrapperMusicEnergySet(5);
        guiWrapperMusicEnergySet(4);  // never counts, never resets
    }
    EXPECT_EQ(o.pop_mute_sts.load(), 1);
    EXPECT_TRUE(idsSinceMark().empty());
    guiWrapperMusicEnergySet(5);
    EXPECT_EQ(o.pop_mute_sts.load(), 0);
    EXPECT_EQ(idsSinceMark(), (std::vector<int>{20, 0, 0}));  // the bass level and both streams
    EXPECT_TRUE(waitFor([&] { return streamsAt(100000); }));
}

TEST_F(MusicTimerTest, AuxNoiseMutesOnceAfterFiftyTicksAndASignalLiftsIt)
{
    const uint32_t aux = GUI_WRAPPER_MUSIC_SRC_AUX;
    guiWrapperMusicManualSrcInSet(&aux);
    GuiWrapperMusicObj& o = guiWrapperMusicObj();
    guiWrapperMusicEnergySet(14);
    for (int i = 0; i < 49; ++i) {
        guiWrapperMusicNoiseDetectCbk(0);
    }
    EXPECT_EQ(o.noise_sts.load(), 0);
    mark();
    // The 50th detector call is the one that mutes. The 20 after it add no remote calls, since the
    // state is already set.
    guiWrapperMusicNoiseDetectCbk(0);
    EXPECT_EQ(o.noise_sts.load(), 1);
    EXPECT_EQ(o.unmute_en.load(), 0);
    EXPECT_EQ(idsSinceMark(), (std::vector<int>{0, 0}));  // both streams silenced, once
    for (int i = 0; i < 20; ++i) {
        guiWrapperMusicNoiseDetectCbk(0);
    }
    EXPECT_EQ(idsSinceMark(), (std::vector<int>{0, 0}));
    // 51 counts as a signal again; one detector call is then enough to lift the state, without
    // fifty ticks of waiting.
    guiWrapperMusicEnergySet(51);
    guiWrapperMusicNoiseDetectCbk(0);
    EXPECT_EQ(o.noise_sts.load(), 0);
    EXPECT_EQ(o.unmute_en.load(), 1);
}

TEST_F(MusicTimerTest, EffectChangesWithinTheWindowAreSentOnceInOrder)
{
    const uint8_t eq = 0;
    const uint8_t on = 1;
    // The effect timer is held while the three changes are made, so a stalled test thread cannot
    // let the window close between two of them.
    const uint32_t timer = guiWrapperMusicObj().effect_timer;
    guiTimerHoldForTest(timer, 1);
    mark();
    guiWrapperMusicEqSet(&eq);
    guiWrapperMusicSurEnSet(&on);
    guiWrapperMusicVirtualXSet(&on);
    // Muted at once (each setter silences both streams) and the amplifiers.
    EXPECT_EQ(idsSinceMark(), (std::vector<int>{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(mute(kAmpLr), kAmpMuted);
    guiTimerHoldForTest(timer, 0);
    ASSERT_TRUE(waitFor([] { return guiWrapperMusicEffectPendingForTest() == 0; }));
    std::vector<int> effects;
    // Keeps the ids of the three effects and leaves out the bass and stream calls of the mute and
    // unmute around them.
    for (int id : idsSinceMark()) {
        if (id == 17 || id == 18 || id == 26) {
            effects.push_back(id);
        }
    }
    // The wrapper's own order, not that of the calls: 18 is the EQ call, which was set first and
    // goes out last.
    EXPECT_EQ(effects, (std::vector<int>{17, 26, 18}));
    EXPECT_EQ(mute(kAmpLr), kAmpPlaying);
}

TEST_F(MusicTimerTest, AChangeWaitsForThePromptTone)
{
    // A stand-in player that plays for a second.
    const std::string bin = sandbox.dir() + "/fakebin";
    std::filesystem::create_directories(bin);
    std::filesystem::create_symlink(FAKE_APLAY, bin + "/aplay");
    // Copied into a string, because the setenv() below can make the pointer from getenv() invalid.
    const std::string path = std::getenv("PATH");
    setenv("PATH", (bin + ":" + path).c_str(), 1);
    setenv("FAKE_APLAY_MS", "1000", 1);
    guiToneInit();
    guiToneEnableSet(1);
    guiToneVolSet(2);
    guiTonePowerOn();
    // Waits until the tone is under way; an EQ change made before that would have no tone to wait
    // for.
    ASSERT_TRUE(waitFor([] { return guiTonePlayDoneGet() == 0; }));
    mark();
    const uint8_t eq = 3;
    guiWrapperMusicEqSet(&eq);
    // Twice the window and still waiting: the tone plays on.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const bool toneStill = guiTonePlayDoneGet() == 0;
    const std::vector<int> during = idsSinceMark();
    ASSERT_TRUE(waitFor([] { return guiWrapperMusicEffectPendingForTest() == 0; }));
    guiToneExit();
    setenv("PATH", path.c_str(), 1);
    unsetenv("FAKE_APLAY_MS");
    // On a slow machine the tone may have ended during the sleep, and the call may rightly have
    // gone out; the check applies only when the tone was seen playing.
    if (toneStill) {
        EXPECT_EQ(std::count(during.begin(), during.end(), 18), 0);
    }
    const std::vector<int> all = idsSinceMark();
    // Once in total: the change is put off, neither dropped nor sent twice.
    EXPECT_EQ(std::count(all.begin(), all.end(), 18), 1);
}

}  // namespace

