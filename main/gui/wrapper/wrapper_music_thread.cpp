// The time-driven half of the music wrapper: the music thread that turns raised events into GUI
// messages, the one-second music timer (inactivity, screensaver, countdowns, format display,
// volume save, menu), the energy reports with their signal flags and auto wake, and the AUX noise
// detector.
#include "main/gui/link/wrapper_wireless.h"
#include "main/gui/msg/gui_msg.h"
#include "main/gui/wrapper/wrapper_bt.h"
#include "main/gui/wrapper/wrapper_log.h"
#include "main/gui/wrapper/wrapper_music.h"
#include "main/gui/wrapper/wrapper_music_cbk_priv.h"
#include "main/gui/wrapper/wrapper_music_priv.h"
#include "main/gui/wrapper/wrapper_nand.h"
#include "main/timerd/gui_timer.h"

#include <array>
#include <atomic>
#include <cstring>
#include <system_error>
#include <vector>

namespace {

constexpr uint32_t kThresholdOff = 0xFFFFFFFF;

// Set at the wrapper layer's start, read on the music thread.
std::atomic<void (*)(uint32_t*)> gUsbStsGet{nullptr};
// Auto standby after this many seconds without play, by setting 0..7 (8: off).
constexpr std::array<uint32_t, 9> kAutoStandbyTicks{900, 1800, 3600, 14400, 28800, 43200, 86400, 172800, kThresholdOff};
// Screensaver (or, in idle, power off) after this many seconds, by setting 0..2 (3: off).
constexpr std::array<uint32_t, 4> kScreensaverTicks{5, 30, 60, kThresholdOff};
constexpr uint32_t kScreensaverBtTicks = 180;
constexpr uint32_t kBtStsConnected = 16;
constexpr uint32_t kPdtSeconds = 60;
constexpr uint32_t kErpTicks = 5;
constexpr uint32_t kMenuTicks = 5;
constexpr uint32_t kEnergyCountMax = 2;     // reports absorbed before a signal flag changes
constexpr uint32_t kPopUnmuteEnergy = 4;    // reports above this count towards the pop unmute
constexpr uint32_t kPopUnmuteReports = 4;   // counted reports before the one that unmutes
constexpr uint32_t kPopUnmuteEffectMs = 1000;
constexpr uint32_t kFmtShowEnergy = 4;
// Formats shown without waiting for signal energy: unsupported (0) and the first DTS format (7).
constexpr uint32_t kAudFmtNone = 0;
constexpr uint32_t kAudFmtDts = 7;
constexpr uint32_t kAuxNoiseEnergy = 15;
constexpr uint32_t kAuxSignalEnergy = 50;
constexpr uint16_t kNoiseLimit = 50;
constexpr uint16_t kWeakSignalLimit = 4;
constexpr uint16_t kSignalLimit = 1;
constexpr uint32_t kBusyStates = GUI_SYS_STATE_OFF | GUI_SYS_STATE_TRANSIT | GUI_SYS_STATE_IDLE | GUI_SYS_STATE_PDT |
                                 GUI_SYS_STATE_UPGRADE | GUI_SYS_STATE_BYPASS | GUI_SYS_STATE_PCBA_TEST;
constexpr uint32_t kSleepStates = GUI_SYS_STATE_OFF | GUI_SYS_STATE_IDLE;
constexpr uint32_t kUsbPlaying = 2;
constexpr uint8_t kBtPlaying = 1;

using EnergyHandler = void (*)(uint8_t signal);

struct SrcEnergy {
    uint16_t threshold;
    EnergyHandler handler;
};

GuiWrapperMusicObj& obj()
{
    return guiWrapperMusicObj();
}

// Called with every report once the signal flag has settled, not just on its change, so a wake-up
// can be raised again until the GUI has left off or idle.
void guiWrapperMusicSrcOtherEnergyProcess(uint8_t signal)
{
    if (signal == 1 && obj().auto_wake.load() == 1 && (guiManagerAppStateGet() & kSleepStates) != 0) {
        DBG_MOD_ERR(gMusicDbg, "Energy Power Up");
        guiWrapperMusicEvtRaise(E_GUI_WRAPPER_MUSIC_EVT_AUTO_WAKEUP);
    }
}

void guiWrapperMusicSrcAuxEnergyProcess(uint8_t signal)
{
    guiWrapperMusicSrcOtherEnergyProcess(signal);
}

// By source 0..4; Bluetooth never reports energy.
constexpr std::array<SrcEnergy, 5> gGuiWrapperMusicSrcEnergy{{
    {10, guiWrapperMusicSrcOtherEnergyProcess},
    {5, guiWrapperMusicSrcOtherEnergyProcess},
    {10, guiWrapperMusicSrcOtherEnergyProcess},
    {0, nullptr},
    {15, guiWrapperMusicSrcAuxEnergyProcess},
}};

// Counts `cnt` up to `limit`; true on the tick it reaches it (then it starts again from 0).
bool countTo(std::atomic<uint32_t>& cnt, uint32_t limit)
{
    // The limit may have dropped since the last tick, hence >= and not ==: with the count at 100
    // of 180 and a new limit of 30, the next tick fires.
    if (++cnt >= limit) {
        cnt = 0;
        return true;
    }
    return false;
}

// Counts `cnt` down; true on the tick it reaches 0.
bool countDown(std::atomic<uint32_t>& cnt)
{
    // A failed exchange reloads `v`, so a value set by another thread is not lost. `v` ends as the
    // value before the step: 1 means this call reached 0, and a counter already at 0 stays there
    // and gives false.
    uint32_t v = cnt.load();
    while (v != 0 && !cnt.compare_exchange_weak(v, v - 1)) {
    }
    return v == 1;
}

void guiWrapperMusicEvtPost(uint16_t guiMsgId, const uint8_t* param)
{
    GuiMsg msg{};
    msg.msg_id = guiMsgId;
    if (param != nullptr) {
        msg.msg_size = 1;
        msg.data[0] = *param;
    }
    guiManagerAppMsgSnd(&msg);
}

void postEvent(uint32_t evt, uint8_t param)
{
    GuiWrapperMusicObj& o = obj();
    switch (evt) {
        case E_GUI_WRAPPER_MUSIC_EVT_ALLOW_TIMEOUT:
            guiWrapperMusicEvtPost(E_GUI_SYS_EVT_ALLOW_TIMEOUT, nullptr);
            break;
        case E_GUI_WRAPPER_MUSIC_EVT_AUTO_STANDBY:
            guiWrapperMusicEvtPost(E_GUI_SYS_EVT_AUTO_STANDBY, nullptr);
            break;
        case E_GUI_WRAPPER_MUSIC_EVT_AUTO_WAKEUP:
            guiWrapperMusicEvtPost(E_GUI_SYS_EVT_SYS_POWER_ON, &param);
            break;
        case E_GUI_WRAPPER_MUSIC_EVT_AUTO_POWEROFF:
            guiWrapperMusicEvtPost(E_GUI_USR_EVT_POWER_OFF, nullptr);
            break;
        case E_GUI_WRAPPER_MUSIC_EVT_SCREENSAVER_ENTER:
            o.auto_screensaver_en = 1;
            guiWrapperMusicEvtPost(E_GUI_SYS_EVT_AUTO_SCREENSAVER_ON, nullptr);
            break;
        case E_GUI_WRAPPER_MUSIC_EVT_SCREENSAVER_EXIT:
            o.auto_screensaver_en = 0;
            guiWrapperMusicEvtPost(E_GUI_SYS_EVT_AUTO_SCREENSAVER_OFF, nullptr);
            break;
        case E_GUI_WRAPPER_MUSIC_EVT_MENU_TIMEOUT:
            guiWrapperMusicEvtPost(E_GUI_SYS_EVT_EXIT_MENU_MODE, nullptr);
            break;
        case E_GUI_WRAPPER_MUSIC_EVT_PDT_TIMEOUT:
            guiWrapperMusicEvtPost(E_GUI_SYS_EVT_PDT_MODE_EXIT, nullptr);
            break;
        case E_GUI_WRAPPER_MUSIC_EVT_AUD_FMT_SHOW:
            guiWrapperMusicEvtPost(E_GUI_SYS_EVT_DECODER_AUD_FMT_SHOW, &param);
            break;
        default:
            break;
    }
}

// Every raised event is posted, in order: the queue is looked at under the lock before waiting.
void guiWrapperMusicProcessThread()
{
    GuiWrapperMusicObj& o = obj();
    std::unique_lock<std::mutex> guard(o.evt_lock);
    // The lock is held except while waiting or posting. Clearing `run` ends the loop even with
    // events still queued; the next start clears those.
    while (o.run.load() != 0) {
        if (o.evts.empty()) {
            // No predicate is needed: any wake-up, even a spurious one, goes back to test `run`
            // and the queue under the lock.
            o.evt_cond.wait(guard);
            continue;
        }
        const GuiWrapperMusicObj::RaisedEvt raised = o.evts.front();
        o.evts.pop_front();
        guard.unlock();
        postEvent(raised.evt, raised.param);
        guard.lock();
    }
}

// Only USB and Bluetooth are asked whether they play. The other sources give false here; for them
// guiWrapperMusicEnergySet() holds off auto standby by zeroing `timer_cnt` on a report with
// signal.
bool sourcePlaying()
{
    const uint32_t src = obj().aud_src.load();
    if (src == GUI_WRAPPER_MUSIC_SRC_USB) {
        uint32_t sts = 0;
        if (const auto get = gUsbStsGet.load(); get != nullptr) {
            get(&sts);
        }
        return sts == kUsbPlaying;
    }
    if (src == GUI_WRAPPER_MUSIC_SRC_BT) {
        uint8_t sts = 0;
        guiWrapperBtPlayStsGet(&sts);
        return sts == kBtPlaying;
    }
    return false;
}

}  // namespace

void guiWrapperMusicUsbStsGetRegister(void (*get)(uint32_t* out))
{
    gUsbStsGet = get;
}

// Locks `evt_lock`, which is not recursive, so the caller must not hold it. Events other than
// wake-up and format display store 0, which postEvent() leaves out of the message.
void guiWrapperMusicEvtRaise(uint32_t evt)
{
    GuiWrapperMusicObj& o = obj();
    uint8_t param = 0;
    if (evt == E_GUI_WRAPPER_MUSIC_EVT_AUTO_WAKEUP) {
        param = static_cast<uint8_t>(o.aud_src.load());
    } else if (evt == E_GUI_WRAPPER_MUSIC_EVT_AUD_FMT_SHOW) {
        param = static_cast<uint8_t>(o.aud_fmt.load());
    }
    std::lock_guard<std::mutex> guard(o.evt_lock);
    o.evts.push_back({evt, param});
    o.evt_cond.notify_one();
}

// An earlier thread must have been joined first: assigning to a std::thread that is still joinable
// ends the process.
void guiWrapperMusicThreadStart(void)
{
    GuiWrapperMusicObj& o = obj();
    {
        std::lock_guard<std::mutex> guard(o.evt_lock);
        o.evts.clear();
    }
    // Set before the thread exists, since its loop would otherwise end at the first test.
    o.run = 1;
    try {
        o.thread = std::thread(guiWrapperMusicProcessThread);
    } catch (const std::system_error&) {
        o.run = 0;
        DBG_MOD_ERR(gMusicDbg, "Create guiOpsWriteThread failed!");
    }
}

void guiWrapperMusicThreadStop(void)
{
    GuiWrapperMusicObj& o = obj();
    {
        // `run` changes under the lock so that the thread cannot test it, miss the notify and then
        // wait for good. The lock is released before the join, because the thread needs it to
        // return from its wait.
        std::lock_guard<std::mutex> guard(o.evt_lock);
        o.run = 0;
        o.evt_cond.notify_all();
    }
    if (o.thread.joinable()) {
        o.thread.join();
    }
}

// One tick of the inactivity count. Playing or a busy state puts it back to 0; with setting 0 the
// event comes on the 900th tick without a reset, and the count then starts over.
void guiWrapperMusicAutoStandbyTimeoutCbk(void)
{
    GuiWrapperMusicObj& o = obj();
    const uint32_t setting = o.auto_standby.load();
    if (setting >= kAutoStandbyTicks.size() - 1) {
        return;
    }
    if (!sourcePlaying() && (guiManagerAppStateGet() & kBusyStates) == 0) {
        if (countTo(o.timer_cnt, kAutoStandbyTicks[setting])) {
            guiWrapperMusicEvtRaise(E_GUI_WRAPPER_MUSIC_EVT_AUTO_STANDBY);
        }
        return;
    }
    o.timer_cnt = 0;
}

// In idle the count ends in power off, in other states in the screensaver. Setting 3 turns off
// both.
void guiWrapperMusicAutoScreensaverTimeoutCbk(void)
{
    GuiWrapperMusicObj& o = obj();
    const uint32_t setting = o.auto_screensaver.load();
    if (setting >= kScreensaverTicks.size() - 1) {
        return;
    }
    const uint32_t state = guiManagerAppStateGet();
    if (state == GUI_SYS_STATE_IDLE) {
        // The idle soundbar powers itself off after the screensaver time.
        if (countTo(o.screensaver_timer_cnt, kScreensaverTicks[setting])) {
            guiWrapperMusicEvtRaise(E_GUI_WRAPPER_MUSIC_EVT_AUTO_POWEROFF);
        }
        return;
    }
    uint32_t pairing = 0;
    guiWrapperWirelessAudStsGet(&pairing);
    // A `pairing` of 1 or 3, the lock, a screensaver already on, and the PDT and upgrade states
    // block the screensaver. Each leads to the reset at the end, so the full time runs again
    // afterwards.
    if ((state & (GUI_SYS_STATE_PDT | GUI_SYS_STATE_UPGRADE)) == 0 && o.auto_screensaver_en.load() == 0 &&
        o.auto_screensaver_lock.load() == 0 && pairing != 1 && pairing != 3) {
        uint32_t limit = kScreensaverTicks[setting];
        if (o.aud_src.load() == GUI_WRAPPER_MUSIC_SRC_BT) {
            // 0xFF stands if the getter writes nothing, which keeps the normal limit. A state
            // below 16 gives Bluetooth 180 ticks instead of 5, 30 or 60.
            uint32_t bt = 0xFF;
            guiWrapperBtStsGet(&bt);
            if (bt < kBtStsConnected) {
                limit = kScreensaverBtTicks;
            }
        }
        if (countTo(o.screensaver_timer_cnt, limit)) {
            guiWrapperMusicEvtRaise(E_GUI_WRAPPER_MUSIC_EVT_SCREENSAVER_ENTER);
        }
        return;
    }
    o.screensaver_timer_cnt = 0;
}

// The two inactivity checks run on each tick and test the state themselves; the countdowns after
// them stand still while the state's value is GUI_SYS_STATE_ON or lower.
void guiWrapperMusicTimeoutCbk(uint32_t)
{
    GuiWrapperMusicObj& o = obj();
    guiWrapperMusicAutoStandbyTimeoutCbk();
    guiWrapperMusicAutoScreensaverTimeoutCbk();
    const uint32_t state = guiManagerAppStateGet();
    if (state <= GUI_SYS_STATE_ON) {
        return;
    }
    if (countDown(o.allow_cnt)) {
        guiWrapperMusicEvtRaise(E_GUI_WRAPPER_MUSIC_EVT_ALLOW_TIMEOUT);
    }
    if (countDown(o.pdt_cnt)) {
        guiWrapperMusicEvtRaise(E_GUI_WRAPPER_MUSIC_EVT_PDT_TIMEOUT);
    }
    if (GuiWrapperMusicCbk cbk = guiWrapperMusicCbkGet(); cbk != nullptr) {
        cbk();
    }
    if (o.show_dly.load() != 0) {
        const uint32_t fmt = o.aud_fmt.load();
        // The display waits for energy of 4 or more, except for formats 0 and 7. With `show_dly`
        // at 3, the countdown ends on the third tick that passes this test.
        if (!(o.energy.load() < kFmtShowEnergy && fmt != kAudFmtNone && fmt != kAudFmtDts)) {
            // A coming format display counts as activity and ends the screensaver; the 0 leaves
            // the menu's own count running.
            guiWrapperMusicTimerReset(0);
            uint16_t v = o.show_dly.load();
            if (v != 0) {
                o.show_dly = --v;
            }
            if (v == 0) {
                if (o.mute_sts.load() != 0) {
                    DBG_MOD_ERR(gMusicDbg, "In Mute, format show return");
                    return;
                }
                guiWrapperMusicEvtRaise(E_GUI_WRAPPER_MUSIC_EVT_AUD_FMT_SHOW);
            }
        }
    }
    uint32_t saveDly = o.nand_save_dly.load();
    // If another thread rewrites the delay in between, the exchange fails and the new delay
    // stands. After a success `saveDly` still holds the old value, so 1 marks the tick that
    // reached 0 and saves the volume.
    if (saveDly != 0 && o.nand_save_dly.compare_exchange_strong(saveDly, saveDly - 1) && saveDly == 1) {
        uint32_t rec[GUI_WRAPPER_NAND_REC_WORDS] = {};
        rec[GUI_WRAPPER_NAND_ITEM_VOLUME] = guiWrapperMusicVolGet();
        guiWrapperNandParamSet(GUI_WRAPPER_NAND_ITEM_VOLUME, rec);
    }
    if (state == GUI_SYS_STATE_MENU) {
        // The test is > and not >=, so the event comes on the sixth menu tick in a row.
        if (++o.menu_timer_cnt > kMenuTicks) {
            o.menu_timer_cnt = 0;
            guiWrapperMusicEvtRaise(E_GUI_WRAPPER_MUSIC_EVT_MENU_TIMEOUT);
        }
    } else {
        o.menu_timer_cnt = 0;
    }
    // The tests run left to right, so `erp_timer_cnt` moves only in the PDT state with `enter_en`
    // set. It ends in the same event as `pdt_cnt`, which counts its 60 ticks separately.
    if (state == GUI_SYS_STATE_PDT && o.enter_en.load() != 0 && countDown(o.erp_timer_cnt)) {
        guiWrapperMusicEvtRaise(E_GUI_WRAPPER_MUSIC_EVT_PDT_TIMEOUT);
    }
}

// Marks activity: both inactivity counts start again, the menu count only if `clr` is nonzero.
// Returns 1 if a screensaver was on and its exit has been raised; the flag itself is cleared
// later, on the music thread.
uint8_t guiWrapperMusicTimerReset(uint8_t clr)
{
    GuiWrapperMusicObj& o = obj();
    o.timer_cnt = 0;
    o.screensaver_timer_cnt = 0;
    if (clr != 0) {
        o.menu_timer_cnt = 0;
    }
    if (o.auto_screensaver_en.load() == 1) {
        DBG_MOD_ERR(gMusicDbg, "other event wakeup screensaver!");
        guiWrapperMusicEvtRaise(E_GUI_WRAPPER_MUSIC_EVT_SCREENSAVER_EXIT);
        return 1;
    }
    return 0;
}

void __guiWrapperMusicTimerReset(const uint8_t* clr)
{
    guiWrapperMusicTimerReset(clr != nullptr ? *clr : 0);
}

void guiWrapperMusicAutoStandbySet(uint32_t value)
{
    if (value >= kAutoStandbyTicks.size()) {
        DBG_MOD_ERR(gMusicDbg, "Param Error!");
        return;
    }
    // Setting the value already in force does not restart the count.
    if (obj().auto_standby.exchange(value) != value) {
        obj().timer_cnt = 0;
    }
}

void guiWrapperMusicAutoStandbyGet(uint32_t* out)
{
    if (out != nullptr) {
        *out = obj().auto_standby.load();
    }
}

void guiWrapperMusicAutoScreensaverSet(uint32_t value)
{
    if (value >= kScreensaverTicks.size()) {
        DBG_MOD_ERR(gMusicDbg, "Param Error!");
        return;
    }
    if (obj().auto_screensaver.exchange(value) != value) {
        obj().screensaver_timer_cnt = 0;
    }
}

void guiWrapperMusicAutoScreensaverGet(uint32_t* out)
{
    if (out != nullptr) {
        *out = obj().auto_screensaver.load();
    }
}

void guiWrapperMusicAutoScreensaverEnter(const void*)
{
    obj().screensaver_timer_cnt = 0;
    guiWrapperMusicEvtRaise(E_GUI_WRAPPER_MUSIC_EVT_SCREENSAVER_ENTER);
}

void guiWrapperMusicAutoScreensaverExit(void)
{
    obj().screensaver_timer_cnt = 0;
    guiWrapperMusicEvtRaise(E_GUI_WRAPPER_MUSIC_EVT_SCREENSAVER_EXIT);
}

// With a screensaver time set, each tick outside idle zeroes the count while this is nonzero, so
// releasing the lock starts a full screensaver time. The power off in idle does not look at it.
void guiWrapperMusicAutoScreensaverLock(uint8_t lock)
{
    obj().auto_screensaver_lock = lock;
}

void guiWrapperMusicPdtSet(const void*)
{
    obj().pdt_cnt = kPdtSeconds;
}

void guiWrapperMusicErpSet(const uint8_t* en)
{
    if (en == nullptr) {
        DBG_MOD_ERR(gMusicDbg, "Param Error!");
        return;
    }
    // Enabling loads five ticks; guiWrapperMusicErpReset() and energy reports with signal load
    // them again, so the event needs five PDT ticks without either.
    obj().enter_en = *en;
    obj().erp_timer_cnt = *en != 0 ? kErpTicks : 0;
}

void guiWrapperMusicErpReset(void)
{
    obj().erp_timer_cnt = kErpTicks;
}

void guiWrapperMusicEnergySet(uint32_t energy)
{
    GuiWrapperMusicObj& o = obj();
    if (energy > kPopUnmuteEnergy) {
        // The count is tested before it is raised: under a pop mute the first five reports above 4
        // take it to 5 and the sixth goes on to unmute. Weaker reports neither count nor reset it.
        if (o.pop_mute_sts.load() == 0) {
            o.pop_unmute_cnt = 0;
        } else if (o.pop_unmute_cnt.load() <= kPopUnmuteReports) {
            ++o.pop_unmute_cnt;
        } else {
            o.pop_unmute_cnt = 0;
            if (o.pop_unmute_timer != 0 && guiTimerActiveStsGet(o.pop_unmute_timer) != 0) {
                guiTimerSet(o.pop_unmute_timer, 0, 0);
            }
            // The noise detector sets `unmute_en` to 0, so energy alone does not lift its mute.
            // During an effect change the unmute goes to the timer, 1000 ms on, rather than
            // cutting in now.
            if (o.unmute_en.load() == 1) {
                if (o.effect_set_en.load() == 1) {
                    guiTimerSet(o.pop_unmute_timer, kPopUnmuteEffectMs, 0);
                } else {
                    guiWrapperMusicPopUnMuteCbk(0);
                }
            }
        }
    }
    o.energy = energy;
    const uint32_t src = o.aud_src.load();
    if (src >= gGuiWrapperMusicSrcEnergy.size() || gGuiWrapperMusicSrcEnergy[src].handler == nullptr) {
        return;
    }
    const SrcEnergy& row = gGuiWrapperMusicSrcEnergy[src];
    if (energy < row.threshold) {
        o.energy_high_cnt = 0;
        // Three low reports are absorbed, taking the count from 0 to 3, and the fourth clears the
        // flag. A single report with signal starts the count again; the high side works the same
        // way.
        if (o.energy_low_cnt.load() <= kEnergyCountMax) {
            ++o.energy_low_cnt;
            return;
        }
        o.signal_input[src] = 0;
        row.handler(0);
        return;
    }
    // One report with signal is enough to put off standby, even before the flag is set. The
    // screensaver count is not touched.
    o.timer_cnt = 0;
    o.erp_timer_cnt = kErpTicks;
    o.energy_low_cnt = 0;
    if (o.energy_high_cnt.load() <= kEnergyCountMax) {
        ++o.energy_high_cnt;
        return;
    }
    o.signal_input[src] = 1;
    row.handler(1);
}

// Debounces the AUX noise verdict: nonzero `signal` counts towards unmuting, zero towards muting.
// The noise count needs no unbroken run: 30 noise ticks, 3 weak-signal ticks and 20 more noise
// ticks still reach the limit of 50 and mute.
void guiWrapperMusicNoiseDetect(uint8_t signal, uint16_t limit)
{
    GuiWrapperMusicObj& o = obj();
    if (signal != 0) {
        if (o.no_noise_cnt.load() >= limit) {
            return;
        }
        if (++o.no_noise_cnt != limit) {
            return;
        }
        o.no_noise_cnt = 0;
        o.noise_cnt = 0;
        if (o.noise_sts.load() == 0) {
            return;
        }
        o.noise_sts = 0;
        o.unmute_en = 1;
        DBG_MOD_ERR(gMusicDbg, "*********Found No Noise!*********");
        guiWrapperMusicPopMuteSet(0);
        return;
    }
    if (o.noise_cnt.load() >= limit) {
        return;
    }
    if (++o.noise_cnt != limit) {
        return;
    }
    o.noise_sts = 1;
    o.unmute_en = 0;
    DBG_MOD_ERR(gMusicDbg, "*********Found Noise!*********");
    guiWrapperMusicPopMuteSet(1);
    // The pop mute zeroes the counters; the count stays at the limit so the mute is issued once.
    o.noise_cnt = limit;
}

void guiWrapperMusicNoiseDetectCbk(uint32_t)
{
    GuiWrapperMusicObj& o = obj();
    if (o.effect_set_en.load() == 1) {
        DBG_MOD_ERR(gMusicDbg, "effect is setting!");
        return;
    }
    if (o.aud_src.load() != GUI_WRAPPER_MUSIC_SRC_AUX) {
        return;
    }
    const uint32_t energy = o.energy.load();
    // Below 15 is noise, 15 to 50 a weak signal that needs 4 ticks, above 50 a strong one that
    // needs 1.
    if (energy < kAuxNoiseEnergy) {
        guiWrapperMusicNoiseDetect(0, kNoiseLimit);
    } else if (energy <= kAuxSignalEnergy) {
        guiWrapperMusicNoiseDetect(1, kWeakSignalLimit);
    } else {
        // A count of 1 to 3 left by weak ticks would already be at or over the limit of 1, and
        // guiWrapperMusicNoiseDetect() would return each time without unmuting.
        o.no_noise_cnt = 0;
        guiWrapperMusicNoiseDetect(1, kSignalLimit);
    }
}

// Lifts the pop mute for AUX and Bluetooth; for other sources it only logs. With `noise_cnt` at 0
// the detector needs 50 new noise ticks before it mutes again.
void guiWrapperMusicNoiseUnMute(void)
{
    GuiWrapperMusicObj& o = obj();
    DBG_MOD_ERR(gMusicDbg, "*********Noise UnMute!*********");
    const uint32_t src = o.aud_src.load();
    if (src != GUI_WRAPPER_MUSIC_SRC_AUX && src != GUI_WRAPPER_MUSIC_SRC_BT) {
        return;
    }
    o.noise_cnt = 0;
    o.unmute_en = 1;
    if (o.pop_mute_sts.load() == 1) {
        guiWrapperMusicPopMuteSet(0);
    }
}
