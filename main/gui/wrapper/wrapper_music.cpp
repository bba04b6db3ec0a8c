/*
 * Keeps the sound settings in one shared object and forwards changes to the audio server over IPC
 * and, where needed, to the amplifiers and the wireless link. Init must run before power on,
 * because it creates the timers that power on arms. The EQ mode selects whether the day or the
 * night volume applies. User mute and pop mute are separate flags: a volume change under user mute
 * is stored, not sent, and both kinds of unmute end in restoreVolume(). While an effect change is
 * in progress its flag makes the pop-unmute callback put itself off.
 */
#include "main/gui/wrapper/wrapper_music.h"

#include "main/audio_client/vesk_ipc.h"
#include "main/gui/link/wrapper_brontal.h"
#include "main/gui/link/wrapper_wireless.h"
#include "main/gui/wrapper/gui_wrapper_setting.h"
#include "main/gui/wrapper/wrapper_amp.h"
#include "main/gui/wrapper/wrapper_dolby.h"
#include "main/gui/wrapper/wrapper_log.h"
#include "main/gui/wrapper/wrapper_music_cbk_priv.h"
#include "main/gui/wrapper/wrapper_music_priv.h"
#include "main/timerd/gui_timer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

constexpr std::array<uint16_t, GUI_WRAPPER_MUSIC_EQ_POINTS> kEqFreqs{31,   62,   125,  250,  500,
                                                                     1000, 2000, 4000, 8000, 16000};
constexpr uint32_t kSignalEnergy = 10;  // above this a stream is playing, not settling
// The AUX noise detector takes its first look 2 s after the source is selected, then one every 200
// ms.
constexpr uint32_t kNoiseFirstMs = 2000;
constexpr uint32_t kNoisePeriodMs = 200;
constexpr uint16_t kEffectUnmuteDlyEqMs = 100;
constexpr uint16_t kEffectUnmuteDlyMs = 50;
constexpr uint32_t kAllowSeconds = 60;
constexpr uint32_t kMusicFirstMs = 10;
constexpr uint32_t kMusicPeriodMs = 1000;
// Modes 6 and 7 are the two that carry a ten-point curve; power on loads and sends a curve for
// these modes alone.
constexpr uint8_t kEqStyle = 6;
constexpr uint8_t kEqCustom = 7;

GuiWrapperMusicObj gGuiWrapperMusicThisObj;
// Not recursive: a thread that already holds it must not call a path that ends in restoreVolume(),
// such as an unmute through guiWrapperMusicMuteSet(), or it would wait for itself.
std::mutex gGuiWrapperMusicVolLock;

GuiWrapperMusicObj& obj()
{
    return guiWrapperMusicObj();
}

// A handle of 0 means the timer does not exist, before init or after exit, so the call is then a
// no-op. Zero for both delay and period disarms a running timer.
void timerStop(uint32_t timer)
{
    if (timer != 0 && guiTimerActiveStsGet(timer) != 0) {
        guiTimerSet(timer, 0, 0);
    }
}

// Only the volume of the current mode changes. Setting 20 in night mode over a day volume of 45
// leaves the 45 to come back when the mode changes.
void storeVol(uint8_t vol)
{
    if (obj().eq_mode.load() == GUI_EQ_MODE_NIGHT) {
        obj().night_vol = vol;
    } else {
        obj().vol = vol;
    }
}

// What a user unmute and the end of a pop mute both do: the link, the amplifiers, then the streams.
int32_t restoreVolume()
{
    // Held to the end of the function, so that the volume read below is still the current one when
    // the link, the amplifiers and the streams receive it.
    const std::unique_lock<std::mutex> lock = guiWrapperMusicVolLock();
    uint8_t vol = guiWrapperMusicVolGet();
    guiWrapperWirelessAudVolSet(&vol, obj().sur_vol.load(), obj().bass_level.load());
    guiWrapperAmpVolSet(&vol);
    vesk_set_bass_level_ipc(obj().bass_level.load());
    vesk_set_stream_vol_ipc(0, vol);
    // Only the result of this last call is reported; a failure on stream 0 or on the bass level is
    // not seen by the caller.
    return vesk_set_stream_vol_ipc(1, vol);
}

// The volume is stored before the mute is checked, so a step made under user mute is silent but
// takes effect at the unmute. Pop mute is not checked here: both callers clear that flag first.
// The two noise counters start over, so the detector counts afresh after a volume step.
void sendVolume(uint8_t vol, uint32_t saveDelay)
{
    storeVol(vol);
    obj().nand_save_dly = saveDelay;
    obj().noise_cnt = 0;
    obj().no_noise_cnt = 0;
    if (obj().mute_sts.load() == 0) {
        vesk_set_bass_level_ipc(obj().bass_level.load());
        vesk_set_stream_vol_ipc(0, guiWrapperMusicVolGet());
        vesk_set_stream_vol_ipc(1, guiWrapperMusicVolGet());
    }
}

bool volValid(const uint8_t* vol)
{
    // The amplifier and stream tables stop at 100: a larger value never reaches them.
    if (vol == nullptr || *vol > GUI_VOL_MAX) {
        DBG_MOD_ERR(gMusicDbg, "Param Error!");
        return false;
    }
    return true;
}

// The caller must hold curve_lock, as init does.
void loadCurves(std::array<GuiWrapperMusicEqPoint, GUI_WRAPPER_MUSIC_EQ_POINTS>& curve)
{
    guiWrapperMusicPointIint(curve.data());
}

}  // namespace

GuiWrapperMusicObj& guiWrapperMusicObj(void)
{
    return gGuiWrapperMusicThisObj;
}

// The lock lasts as long as the returned object, so the caller has to keep it in a named variable;
// a discarded result unlocks at once.
std::unique_lock<std::mutex> guiWrapperMusicVolLock(void)
{
    return std::unique_lock<std::mutex>(gGuiWrapperMusicVolLock);
}

// The array parameter is really a pointer, so its size is not checked: the caller must supply room
// for all ten points.
void guiWrapperMusicPointIint(GuiWrapperMusicEqPoint points[GUI_WRAPPER_MUSIC_EQ_POINTS])
{
    for (uint32_t i = 0; i < GUI_WRAPPER_MUSIC_EQ_POINTS; ++i) {
        points[i] = {kEqFreqs[i], 0};
    }
}

void guiWrapperMusicInit(void)
{
    GuiWrapperMusicObj& o = obj();
    if (o.init.load() != 0) {
        return;
    }
    // Zero the object field by field: atomics cannot be assigned as a whole.
    o.aud_src = 0;
    o.unmute_en = o.mute_sts = o.pop_mute_sts = o.shop_mode_en = 0;
    o.pop_unmute_cnt = 0;
    o.vol = o.night_vol = 0;
    o.nand_save_dly = 0;
    o.show_dly = 0;
    o.energy = 0;
    for (auto& s : o.signal_input) {
        s = 0;
    }
    o.energy_high_cnt = o.noise_cnt = o.no_noise_cnt = 0;
    o.noise_sts = o.auto_wake = o.bypass_mode_en = o.effect_set_en = 0;
    o.effect_unmute_dly_cnt = 0;
    o.chn_num_is_2x0 = 0;
    o.last_layout = GUI_WRAPPER_MUSIC_LAYOUT_NONE;
    o.sur_en = o.sur_vol = o.atmos_en = o.xupmix_en = o.virtual_x_en = 0;
    o.last_eq_mode = o.eq_mode = o.bass_level = o.center_level = o.treble_level = 0;
    o.bassboost_en = o.sur_left = o.sur_right = o.height = 0;
    o.latency = 0;
    {
        // The inner block releases curve_lock before the worker thread is started below.
        std::lock_guard<std::mutex> guard(o.curve_lock);
        loadCurves(o.style_eq);
        loadCurves(o.cus_eq);
    }
    o.energy_low_cnt = 0;
    o.auto_standby = o.timer_cnt = o.auto_screensaver = o.screensaver_timer_cnt = 0;
    o.auto_screensaver_en = o.auto_screensaver_lock = o.enter_en = 0;
    o.erp_timer_cnt = o.pdt_cnt = o.menu_timer_cnt = o.allow_cnt = 0;
    o.aud_fmt = 0;
    o.sur_en_set_dly_en = o.virtual_x_set_dly_en = o.eq_set_dly_en = o.cus_eq_set_dly_en = 0;
    o.cus_eq_para_set_en = o.sur_left_set_dly_en = o.sur_right_set_dly_en = o.latency_set_dly_en = 0;
    // The thread and the timers come after the zeroing, so their code cannot meet fields that are
    // still to be reset. The init flag is set last, once everything exists.
    guiWrapperMusicThreadStart();
    o.music_timer = guiTimerCreate(guiWrapperMusicTimeoutCbk, 0);
    o.effect_timer = guiTimerCreate(guiWrapperEffectTimeoutCbk, 0);
    o.noise_timer = guiTimerCreate(guiWrapperMusicNoiseDetectCbk, 0);
    o.pop_unmute_timer = guiTimerCreate(guiWrapperMusicPopUnMuteCbk, 0);
    o.init = 1;
}

// Takes the timers down in reverse order of creation, then the thread. The handles go back to 0 so
// that later stop and active checks skip them, and clearing the init flag lets init run again.
void guiWrapperMusicExit(void)
{
    GuiWrapperMusicObj& o = obj();
    if (o.init.load() == 0) {
        return;
    }
    guiTimerDelete(o.pop_unmute_timer);
    guiTimerDelete(o.noise_timer);
    guiTimerDelete(o.effect_timer);
    guiTimerDelete(o.music_timer);
    o.pop_unmute_timer = o.noise_timer = o.effect_timer = o.music_timer = 0;
    guiWrapperMusicThreadStop();
    o.init = 0;
}

void guiWrapperMusicPowerOn(const GuiWrapperSetting* s)
{
    if (s == nullptr) {
        DBG_MOD_ERR(gMusicDbg, "Param Error!");
        return;
    }
    GuiWrapperMusicObj& o = obj();
    o.unmute_en = 0;
    for (auto& in : o.signal_input) {
        in = 0;
    }
    // A mute stored in the record survives the start: the pop unmute that follows sees this flag
    // and leaves the streams closed.
    o.mute_sts = s->mute_sts;
    o.eq_mode = static_cast<uint8_t>(s->eq_mode);
    // Set equal to eq_mode so that a first volume step in the same mode does not open the EQ mute
    // window.
    o.last_eq_mode = static_cast<uint8_t>(s->eq_mode);
    // The record keeps the custom curve's gains in style_eq_point and the style list's in
    // cus_eq_point (see the object); the frequencies stay.
    std::unique_lock<std::mutex> curves(o.curve_lock);
    // Only the curve of the stored mode is loaded. In any mode other than 6 or 7 both curves keep
    // their present gains.
    if (s->eq_mode == kEqCustom) {
        for (uint32_t i = 0; i < GUI_WRAPPER_MUSIC_EQ_POINTS; ++i) {
            o.cus_eq[i].gain = s->style_eq_point[i];
        }
    } else if (s->eq_mode == kEqStyle) {
        for (uint32_t i = 0; i < GUI_WRAPPER_MUSIC_EQ_POINTS; ++i) {
            o.style_eq[i].gain = s->cus_eq_point[i];
        }
    }
    curves.unlock();
    o.vol = s->vol;
    o.night_vol = s->night_vol;
    o.bass_level = s->bass;
    o.center_level = s->center;
    o.treble_level = s->treble;
    o.enter_en = 0;
    o.bypass_mode_en = 0;
    o.pop_mute_sts = 1;  // the first source selection opens the streams
    o.pop_unmute_cnt = 0;
    o.noise_sts = 1;
    o.auto_screensaver_en = 0;
    o.screensaver_timer_cnt = 0;
    o.effect_set_en = 0;
    o.effect_unmute_dly_cnt = kEffectUnmuteDlyMs;
    o.allow_cnt = kAllowSeconds;
    guiTimerSet(o.music_timer, kMusicFirstMs, kMusicPeriodMs);
    guiWrapperMusicAutoWakeSet(s->auto_wake_en);
    guiWrapperMusicAutoStandbySet(s->auto_standby);
    guiWrapperMusicAutoScreensaverSet(s->auto_screensaver);
    // The initialisers are positional and must follow the field order of the record; a swapped
    // pair of levels would still compile.
    const VeskAcousticsParam param{s->latency,   s->bass,   s->center,        s->treble,       s->eq_mode,
                                   s->sur_vol,   s->sur_en, s->bass_boost_en, s->virtual_x_en, s->sur_left,
                                   s->sur_right, s->height, s->xupmix_en};
    // Also stores the settings not set above, such as latency, surround, height and upmix, and
    // sends all of them in one call.
    guiWrapperMusicPpcParamSet(&param);
    // A stored curve reaches the server through the effect timer.
    if (s->eq_mode == kEqStyle || s->eq_mode == kEqCustom) {
        o.cus_eq_para_set_en = 1;
        o.cus_eq_set_dly_en = 1;
        // A period of 0 makes this a single shot, 300 ms from now; the two flags above tell the
        // callback what is pending.
        guiTimerSet(o.effect_timer, GUI_WRAPPER_MUSIC_EFFECT_MS, 0);
    }
}

// Unlike power on, this loads both curves whatever the mode and sends nothing to the server
// itself. With a null record the callback, the screensaver counter and the music timer are still
// handled.
void guiWrapperMusicPowerIdle(const GuiWrapperSetting* s)
{
    if (GuiWrapperMusicCbk cbk = guiWrapperMusicCbkGet(); cbk != nullptr) {
        cbk();
    }
    GuiWrapperMusicObj& o = obj();
    if (s != nullptr) {
        guiWrapperMusicAutoScreensaverSet(s->auto_screensaver);
    }
    o.screensaver_timer_cnt = 0;
    // Armed only when idle, so a timer that is already running keeps its one-second rhythm.
    if (o.music_timer != 0 && guiTimerActiveStsGet(o.music_timer) == 0) {
        guiTimerSet(o.music_timer, kMusicFirstMs, kMusicPeriodMs);
    }
    if (s == nullptr) {
        return;
    }
    o.eq_mode = static_cast<uint8_t>(s->eq_mode);
    std::lock_guard<std::mutex> curves(o.curve_lock);
    for (uint32_t i = 0; i < GUI_WRAPPER_MUSIC_EQ_POINTS; ++i) {
        o.cus_eq[i].gain = s->style_eq_point[i];
        o.style_eq[i].gain = s->cus_eq_point[i];
    }
}

void guiWrapperMusicPowerOff(uint32_t)
{
    if (GuiWrapperMusicCbk cbk = guiWrapperMusicCbkGet(); cbk != nullptr) {
        cbk();
    }
    obj().unmute_en = 0;
    timerStop(obj().noise_timer);
    timerStop(obj().effect_timer);
    timerStop(obj().music_timer);
    const uint8_t mute = 1;
    // Goes through the user mute, which also clears pop_mute_sts. A pop unmute that was still due
    // then finds no pop mute to end and does not reopen the streams.
    guiWrapperMusicMuteSet(&mute);
}

void guiWrapperMusicFactoryReset(uint32_t)
{
    // Positional, in the order used at power on: latency 0, bass, center and treble 6, EQ mode 1,
    // surround volume 6, surround, bass boost and virtual X on, left and right 5, height 3, upmix
    // on. Volumes, mute and curve gains are not touched.
    const VeskAcousticsParam defaults{0, 6, 6, 6, 1, 6, 1, 1, 1, 5, 5, 3, 1};
    guiWrapperMusicPpcParamSet(&defaults);
}

uint8_t guiWrapperMusicVolGet(void)
{
    return obj().eq_mode.load() == GUI_EQ_MODE_NIGHT ? obj().night_vol.load() : obj().vol.load();
}

void guiWrapperMusicVolSet(const uint8_t* vol)
{
    if (!volValid(vol)) {
        return;
    }
    // A volume step ends the pop mute early: the level goes out now, and a pop-unmute timer still
    // running finds the flag clear and does nothing.
    obj().pop_mute_sts = 0;
    // The modes differ when the EQ mode was changed and last_eq_mode has not caught up; the muted
    // window is then opened before the new level is sent.
    if (obj().last_eq_mode.load() != obj().eq_mode.load()) {
        guiWrapperMusicEqMuteSet();
    }
    sendVolume(*vol, 1);
}

void guiWrapperMusicBtVolSet(const uint8_t* vol)
{
    if (!volValid(vol)) {
        return;
    }
    obj().pop_mute_sts = 0;
    sendVolume(*vol, 2);
}

uint8_t guiWrapperMusicMuteGet(void)
{
    return obj().mute_sts.load();
}

// Muting sets both streams to 0 but keeps the stored volumes, which is how the unmute finds its
// level again. Either way a pop mute is cancelled, so the user's choice wins over a pending pop
// unmute. A null pointer gives -1.
int32_t guiWrapperMusicMuteSet(const uint8_t* mute)
{
    if (mute == nullptr) {
        DBG_MOD_ERR(gMusicDbg, "Param Error!");
        return -1;
    }
    obj().mute_sts = *mute;
    obj().pop_mute_sts = 0;
    obj().noise_cnt = 0;
    obj().no_noise_cnt = 0;
    if (*mute != 0) {
        vesk_set_stream_vol_ipc(0, 0);
        return vesk_set_stream_vol_ipc(1, 0);
    }
    return restoreVolume();
}

void guiWrapperMusicPopMuteSet(uint8_t mute)
{
    obj().no_noise_cnt = 0;
    obj().noise_cnt = 0;
    if (mute != 0) {
        // An unmute delay left from an earlier change has to be cancelled first, or it could
        // reopen the streams in the middle of this mute.
        timerStop(obj().pop_unmute_timer);
        vesk_set_stream_vol_ipc(0, 0);
        vesk_set_stream_vol_ipc(1, 0);
        obj().pop_unmute_cnt = 0;
        obj().pop_mute_sts = 1;
        return;
    }
    const uint32_t delay = obj().aud_src.load() == GUI_WRAPPER_MUSIC_SRC_USB ? GUI_WRAPPER_MUSIC_POP_UNMUTE_USB_MS
                                                                             : GUI_WRAPPER_MUSIC_POP_UNMUTE_MS;
    // Only arms the timer. pop_mute_sts stays 1 until the callback has run, so the streams still
    // count as pop-muted during the delay.
    guiTimerSet(obj().pop_unmute_timer, delay, 0);
}

void guiWrapperMusicStreamMuteCbk(uint8_t mute)
{
    guiWrapperMusicPopMuteSet(mute);
}

// Drops the flag without opening the streams. A pop unmute already scheduled then does nothing, so
// the level has to come from another path.
void guiWrapperMusicPopMuteReset(uint32_t)
{
    obj().pop_mute_sts = 0;
}

void guiWrapperMusicPopUnMuteReset(void)
{
    obj().pop_unmute_cnt = 0;
}

void guiWrapperMusicPopUnMuteCbk(uint32_t)
{
    // The streams must not open under an effect change, so the callback looks again later: due at
    // 1500 ms with a change in progress, it next tries at 2000 ms.
    if (obj().effect_set_en.load() == 1) {
        guiTimerSet(obj().pop_unmute_timer, GUI_WRAPPER_MUSIC_POP_UNMUTE_RETRY_MS, 0);
        return;
    }
    if (obj().pop_mute_sts.load() == 0) {
        return;
    }
    // Under user mute the pop mute ends without a sound; the later user unmute restores the level.
    if (obj().mute_sts.load() == 0) {
        restoreVolume();
    }
    obj().pop_mute_sts = 0;
}

void guiWrapperMusicHdmiSrcMute(uint8_t mute)
{
    // Read once, so the value tested and the value logged are the same even if a new report
    // arrives in between. An energy of 10 is only logged, 11 passes, and the test applies to
    // unmute requests as well as mutes.
    const uint32_t energy = obj().energy.load();
    if (energy > kSignalEnergy) {
        DBG_MOD_ERR(gMusicDbg, "audio codec change, signal mute");
        guiWrapperMusicPopMuteSet(mute);
    } else {
        DBG_MOD_ERR(gMusicDbg, "energy=%u", energy);
    }
}

// Blocks the calling thread in both directions: 10 ms when muting, effect_unmute_dly_cnt
// milliseconds when unmuting.
void guiWrapperMusicEffectEnSet(uint8_t en)
{
    if (en != 0) {
        // Raised before anything is muted, so that a pop-unmute timer firing meanwhile postpones
        // itself instead of opening the streams.
        obj().effect_set_en = 1;
        const uint8_t on = 1;
        guiWrapperWirelessAudMuteSet(&on);
        guiWrapperAmpMuteSet(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // let the amplifiers ramp down
        // Under user mute the streams are already at 0, so no pop mute is added.
        if (obj().mute_sts.load() == 0) {
            guiWrapperMusicPopMuteSet(1);
        }
        return;
    }
    // After a matching mute effect_set_en is still 1 here, so this call opens nothing and only
    // arms the 500 ms retry. With a delay of 50 ms the amplifiers open after about 50 ms and the
    // streams follow at about 500 ms, when the flag is clear again.
    guiWrapperMusicPopUnMuteCbk(0);
    const uint8_t off = 0;
    guiWrapperWirelessAudMuteSet(&off);
    std::this_thread::sleep_for(std::chrono::milliseconds(obj().effect_unmute_dly_cnt.load()));
    guiWrapperAmpMuteSet(0);
    obj().effect_set_en = 0;
}

uint8_t guiWrapperMusicEffectPendingForTest(void)
{
    const uint32_t timer = obj().effect_timer;
    return (obj().effect_set_en.load() != 0 || (timer != 0 && guiTimerActiveStsGet(timer) != 0)) ? 1 : 0;
}

void guiWrapperMusicManualSrcInSet(const uint32_t* audSrc)
{
    if (audSrc == nullptr || *audSrc >= GUI_WRAPPER_MUSIC_SRC_MAX) {
        DBG_MOD_ERR(gMusicDbg, "Param Error!");
        return;
    }
    GuiWrapperMusicObj& o = obj();
    o.unmute_en = 1;
    o.energy = 0;
    // aud_src is always below 6: every writer checks it.
    o.signal_input[o.aud_src.load()] = 0;
    o.noise_sts = 0;
    o.mute_sts = 0;  // the new source's play path opens the streams
    o.show_dly = 0;
    o.energy_high_cnt = 0;
    // Changed only after the flag of the old source was cleared above; the other way round the new
    // source would lose its flag and the old one keep it.
    o.aud_src = *audSrc;
    // Bluetooth and AUX are set to two channels right at selection; the other sources leave the
    // layout as it was.
    if (*audSrc == GUI_WRAPPER_MUSIC_SRC_BT || *audSrc == GUI_WRAPPER_MUSIC_SRC_AUX) {
        o.chn_num_is_2x0 = 1;
        guiWrapperMusicFmtChnNumSet(1);
    }
    if (*audSrc == GUI_WRAPPER_MUSIC_SRC_AUX) {
        o.noise_cnt = 0;
        o.no_noise_cnt = 0;
        guiTimerSet(o.noise_timer, kNoiseFirstMs, kNoisePeriodMs);
    } else {
        timerStop(o.noise_timer);
    }
    guiWrapperMusicSrcGainSet(o.aud_src.load());
}

void guiWrapperMusicRoutingSrcInSet(const uint32_t* route)
{
    if (route == nullptr) {
        DBG_MOD_ERR(gMusicDbg, "Param Error!");
        return;
    }
    if (*route == 0 || *route == 1) {
        obj().aud_src = GUI_WRAPPER_MUSIC_SRC_ARC;
    } else if (*route == 2) {
        obj().aud_src = GUI_WRAPPER_MUSIC_SRC_HDMI;
    }
    // Done for an unknown route too: the source then stays the same but is still enabled.
    obj().unmute_en = 1;
    guiWrapperMusicSrcGainSet(obj().aud_src.load());
}

// Only replaces the current source. Signal flags, mutes, counters and timers stay as they are,
// unlike in guiWrapperMusicNoiseClr().
void guiWrapperMusicSrcInClr(const uint32_t* audSrc)
{
    if (audSrc == nullptr || *audSrc >= GUI_WRAPPER_MUSIC_SRC_MAX) {
        DBG_MOD_ERR(gMusicDbg, "Param Error!");
        return;
    }
    obj().aud_src = *audSrc;
}

void guiWrapperMusicNoiseClr(const uint32_t* audSrc)
{
    if (audSrc == nullptr || *audSrc >= GUI_WRAPPER_MUSIC_SRC_MAX) {
        DBG_MOD_ERR(gMusicDbg, "Param Error!");
        return;
    }
    GuiWrapperMusicObj& o = obj();
    timerStop(o.noise_timer);
    // The pending pop unmute is cancelled but pop_mute_sts is left alone, so a pop mute in force
    // lasts until another path ends it.
    timerStop(o.pop_unmute_timer);
    o.energy = 0;
    o.signal_input[o.aud_src.load()] = 0;
    o.noise_sts = 0;
    o.mute_sts = 0;
    o.show_dly = 0;
    o.energy_high_cnt = 0;
    o.aud_src = *audSrc;
}

uint8_t guiWrapperMusicSrcInputGet(uint32_t audSrc)
{
    if (audSrc >= GUI_WRAPPER_MUSIC_SRC_MAX) {
        DBG_MOD_ERR(gMusicDbg, "param error!");
        return 0;
    }
    return obj().signal_input[audSrc].load();
}

void guiWrapperMusicSrcInputSet(uint32_t audSrc, uint8_t on)
{
    if (audSrc >= GUI_WRAPPER_MUSIC_SRC_MAX) {
        DBG_MOD_ERR(gMusicDbg, "param error!");
        return;
    }
    obj().signal_input[audSrc] = on;
}

void guiWrapperMusicSrcGainSet(uint32_t audSrc)
{
    if (audSrc >= GUI_WRAPPER_MUSIC_SRC_MAX) {
        DBG_MOD_ERR(gMusicDbg, "param error!");
        return;
    }
    DBG_MOD_ERR(gMusicDbg, "aud_src=%u", audSrc);
}

void guiWrapperMusicBassSet(const uint8_t* level)
{
    if (level == nullptr) {
        DBG_MOD_ERR(gMusicDbg, "Param Error!");
        return;
    }
    obj().bass_level = *level;
    vesk_set_bass_level_ipc(*level);
    // The link takes levels 0 to 12 only. A 13 is still stored and sent to the server, but the
    // wireless subwoofer keeps its last level.
    if (*level <= 12) {
        guiWrapperWirelesRxSubVolSet(*level);
    }
}

void guiWrapperMusicSurVolSet(const uint8_t* level)
{
    if (level == nullptr) {
        DBG_MOD_ERR(gMusicDbg, "Param Error!");
        return;
    }
    obj().sur_vol = *level;
    vesk_set_surround_vol_ipc(*level);
    if (*level <= 12) {
        guiWrapperWirelesRxSurVolSet(*level);
    }
}

void guiWrapperMusicCenterSet(const uint8_t* level)
{
    if (level == nullptr) {
        DBG_MOD_ERR(gMusicDbg, "Param Error!");
        return;
    }
    obj().center_level = *level;
    vesk_set_center_ipc(*level);
}

void guiWrapperMusicTrebleSet(const uint8_t* level)
{
    if (level == nullptr) {
        DBG_MOD_ERR(gMusicDbg, "Param Error!");
        return;
    }
    obj().treble_level = *level;
    vesk_set_treble_level_ipc(*level);
}

void guiWrapperMusicHeightSet(uint8_t level)
{
    obj().height = level;
    vesk_set_height_ipc(level);
}

void guiWrapperMusicBassBoostSet(uint8_t on)
{
    obj().bassboost_en = on;
    vesk_set_bassboost_ipc(on);
}

void guiWrapperMusicXupmixSet(const uint8_t* on)
{
    if (on == nullptr) {
        DBG_MOD_ERR(gMusicDbg, "Param Error!");
        return;
    }
    guiWrapperBrontalXupmixSet(on);
    // Copied out because the call below needs the address of a plain byte, not of an atomic.
    const uint8_t eqMode = obj().eq_mode.load();
    guiWrapperDolbyXupmixSet(&eqMode, on);
    obj().xupmix_en = *on;
    vesk_set_xupmix_ipc(*on);
}

void guiWrapperMusicBypassSet(const uint8_t* on)
{
    if (on == nullptr) {
        DBG_MOD_ERR(gMusicDbg, "Param Error!");
        return;
    }
    // While this is non-zero, guiWrapperMusicAtmosSet() refuses to change its setting.
    obj().bypass_mode_en = *on;
    vesk_set_bypass_mode_ipc(*on);
}

void guiWrapperMusic1D8PowerSet(uint8_t on)
{
    vesk_set_1d8_power_ipc(on);
}

void guiWrapperMusicStandardTestSet(uint8_t on)
{
    vesk_set_standard_test_ipc(on);
}

void guiWrapperMusicEqTestSet(uint8_t on)
{
    vesk_set_eq_test_ipc(on);
}

// The fields are stored one after another, so another thread can briefly see new levels next to
// old ones; the server gets the whole record in one call.
void guiWrapperMusicPpcParamSet(const VeskAcousticsParam* param)
{
    if (param == nullptr) {
        return;
    }
    GuiWrapperMusicObj& o = obj();
    o.latency = param->latency;
    o.bass_level = static_cast<uint8_t>(param->bass_level);
    o.center_level = static_cast<uint8_t>(param->center_level);
    o.treble_level = static_cast<uint8_t>(param->treble_level);
    o.eq_mode = static_cast<uint8_t>(param->eq_mode);
    o.sur_vol = static_cast<uint8_t>(param->sur_vol);
    o.sur_en = static_cast<uint8_t>(param->sur_en);
    o.bassboost_en = static_cast<uint8_t>(param->bassboost_en);
    o.virtual_x_en = static_cast<uint8_t>(param->virtual_x_en);
    o.sur_left = static_cast<uint8_t>(param->sur_left);
    o.sur_right = static_cast<uint8_t>(param->sur_right);
    o.height = static_cast<uint8_t>(param->height);
    o.xupmix_en = static_cast<uint8_t>(param->xupmix_en);
    vesk_set_acoustics_param_ipc(param);
}

// The server's word is a linear factor with 26 fraction bits. 0 gives 1.0, sent as 67108864; -2000
// is -20 dB, a factor of 0.1, sent as 6710886 with the fraction dropped. The word can hold factors
// below 64, so from about 36.1 dB upwards the result stays at the 32-bit maximum.
void guiWarpperMusicGainCompSet(int32_t hundredthsDb)
{
    const double db = static_cast<double>(hundredthsDb) / 100.0;
    // Kept to the word the server reads: a gain past it would be an undefined conversion.
    const double gain = std::min(std::ldexp(std::pow(10.0, db / 20.0), 26), 4294967295.0);
    vesk_set_dts_comp_gain_ipc(static_cast<uint32_t>(gain));
}

// Sends nothing, but takes effect at once on which volume is read and stored, and a mode that
// differs from last_eq_mode makes the next guiWrapperMusicVolSet() open the EQ mute window.
void guiWrapperMusicEqModeSet(uint8_t eqMode)
{
    obj().eq_mode = eqMode;
}

void guiWrapperMusicAtmosSet(uint8_t on)
{
    if (obj().bypass_mode_en.load() != 0) {
        DBG_MOD_ERR(gMusicDbg, "bypass mode, disable switching ATMOS!");
        return;
    }
    obj().atmos_en = on;
}

void guiWrapperMusicAutoWakeSet(uint8_t on)
{
    obj().auto_wake = on;
}

void guiWrapperMusicShopModeSet(uint8_t on)
{
    obj().shop_mode_en = on;
}

void guiWrapperMusicXupmixGet(uint8_t* out)
{
    if (out == nullptr) {
        DBG_MOD_ERR(gMusicDbg, "Param Error!");
        return;
    }
    *out = obj().xupmix_en.load();
}
