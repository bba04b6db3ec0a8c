// The idle picture and the status texts (source, mute, Bluetooth, subwoofer link, USB): what the
// front panel falls back to when no timed text runs.
#include "main/gui/gui_widget_disp.h"
#include "main/gui/gui_widget_disp_priv.h"

#include "main/gui/gui_manager.h"
#include "main/gui/gui_ops.h"
#include "main/gui/gui_widget.h"
#include "main/gui/gui_widget_core.h"
#include "main/timerd/gui_log.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

constexpr uint32_t kBlinkMs = 500;
constexpr uint16_t kScrollMs = 350;
constexpr uint16_t kHoldMs = 1000;
constexpr uint16_t kLongMs = 5000;
constexpr uint16_t kPairingBlinks = 5;
constexpr uint16_t kFileIdxMs = 500;
constexpr uint32_t kBtMuteDispMs = 3000;
constexpr uint32_t kUsbMuteDispMs = 1000;
constexpr uint32_t kShopDispMs = 3000;
constexpr uint32_t kWaitStepMs = 100;
// Thirty waits of 100 ms limit the wait for a timed text to about 3 s.
constexpr int kWaitTries = 30;

constexpr uint32_t kSrcArc = 0;
constexpr uint32_t kSrcBt = 3;
constexpr uint32_t kSrcUsb = 5;
// Indexed by aud_src. The names are padded on the left to four characters.
constexpr const char* kSrcNames[] = {" ARC", "HDIN", " OPT", "  BT", " AUX", " USB"};

constexpr uint32_t kMusicStopped = 1;
constexpr uint32_t kMusicPlaying = 2;
constexpr uint32_t kMusicPaused = 3;
// The order matters: a Bluetooth status below this value is treated as not connected, one from
// here up as connected.
constexpr uint32_t kBtConnected = 4;
constexpr uint32_t kBtPaused = 5;
constexpr uint32_t kBtPlaying = 6;

// The lock guards fct alone; it is not held during a wait.
struct Sleep {
    GuiWidgetDispSleepFct fct = nullptr;
    std::mutex lock;
};

Sleep& sleeper()
{
    // Built on first use, which C++ makes thread-safe, so it does not depend on the order in which
    // other statics are set up.
    static Sleep s;
    return s;
}

// Copies the whole record under the lock, so the fields fit together and the caller can draw
// without holding it. Later changes to the record do not reach the copy.
GuiWidgetSetting snapshot()
{
    std::lock_guard<std::mutex> lock(guiWidgetRecordLock());
    return guiWidgetRecord();
}

void startTimer(GuiWidgetTimer timer, uint32_t ms)
{
    guiWidgetTimerArm(timer, ms);
}

// Blinks for ever; while the subwoofer pairs, five times and then its blink comes back.
void blinkUntilReplaced(const char* text, const GuiWidgetSetting& w)
{
    // During pairing the text must end by itself, otherwise the " SUB" blink could not return;
    // hence the counted call with history as follow-up.
    if (w.wireless_aud_sts == GUI_WIRELESS_AUD_STS_PAIRING) {
        guiOpsDispBlinkOnceStr(text, kPairingBlinks, kBlinkMs, kBlinkMs, guiWidgetDispHistory);
    } else {
        guiOpsDispBlinkStr(text, kBlinkMs, kBlinkMs);
    }
}

// Same split as blinkUntilReplaced, for a steady text: 5 s and then the pairing blink, or standing
// when nothing is pairing.
void showMuteStatic(const GuiWidgetSetting& w)
{
    if (w.wireless_aud_sts == GUI_WIRELESS_AUD_STS_PAIRING) {
        guiOpsDispStaticOnceStr("MUTE", 1, kLongMs, guiWidgetDispHistory);
    } else {
        guiOpsDispAdaptiveStr("MUTE", guiWidgetDispHome);
    }
}

// The wrapper answers 0 or 2 for eARC; anything else is plain ARC.
void showArc()
{
    // Starts at 1, so the result is plain ARC if the call leaves it alone.
    uint8_t sts = 1;
    guiWidgetSlotCall<GUI_WIDGET_CBK_HDMI_EARC_STS_GET>(&sts);
    {
        std::lock_guard<std::mutex> lock(guiWidgetRecordLock());
        // The lock is taken only after the wrapper has answered, so a slow answer does not hold up
        // other users of the record.
        guiWidgetRecord().eArc_sts = sts;
    }
    guiOpsDispAdaptiveStr(sts == 0 || sts == 2 ? "EARC" : " ARC", guiWidgetDispHistory);
}

// Does not look at music_sts, unlike guiWidgetDispPlayTime. On resuming, the record still says
// paused, and that function would drop the text.
void showPlayTime(uint32_t minutes, uint32_t seconds)
{
    char text[16] = {};
    snprintf(text, sizeof(text), "%02u:%02u", static_cast<unsigned>(minutes), static_cast<unsigned>(seconds));
    guiOpsDispAdaptiveStr(text, guiWidgetDispHistory);
}

// A brief 500 ms notice; storing the index is left to the caller.
void showFileIdx(uint32_t fileIdx)
{
    char text[16] = {};
    snprintf(text, sizeof(text), "%04u", static_cast<unsigned>(fileIdx));
    guiOpsDispStaticOnceStr(text, 1, kFileIdxMs, guiWidgetDispHistory);
}

// True for the modes that end by themselves. An endless blink or a standing text does not count,
// since waiting for it would just use up the tries. The mode is read once so that the three
// comparisons see the same value.
bool timedModeShowing()
{
    const uint32_t mode = guiOpsDispModeGet();
    return mode == GUI_OPS_DISP_MODE_STATIC_ONCE || mode == GUI_OPS_DISP_MODE_BLINK_ONCE ||
           mode == GUI_OPS_DISP_MODE_SCROLL_ONCE;
}

}  // namespace

void guiWidgetDispSleepSet(GuiWidgetDispSleepFct fct)
{
    std::lock_guard<std::mutex> lock(sleeper().lock);
    sleeper().fct = fct;
}

void guiWidgetDispSleep(uint32_t ms)
{
    GuiWidgetDispSleepFct fct = nullptr;
    {
        std::lock_guard<std::mutex> lock(sleeper().lock);
        // The pointer is copied out and called after the lock is released, so
        // guiWidgetDispSleepSet is not held up for the length of a wait.
        fct = sleeper().fct;
    }
    if (fct != nullptr) {
        fct(ms);
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

// Picks the picture by priority: shop mode, mute, the PDT state, idle, then the source. A muted
// USB player therefore shows "MUTE" and not its play time. It works from one snapshot, so a change
// made while it runs shows at the next call.
void guiWidgetDispHome(void)
{
    const GuiWidgetSetting w = snapshot();
    if (w.shop_mode_en != 0) {
        guiWidgetDispShopMode(1);
        return;
    }
    if (w.mute_sts != 0) {
        guiWidgetDispMute(1);
        return;
    }
    const uint32_t state = guiManagerAppStateGet();
    if (state == GUI_SYS_STATE_PDT) {
        guiWidgetPdtModeKeyLedProcess();
        return;
    }
    if (state == GUI_SYS_STATE_IDLE) {
        // Idle draws nothing, which leaves the mark of the power-down texts in place.
        return;
    }
    switch (w.aud_src) {
    case kSrcArc:
        showArc();
        break;
    case kSrcBt:
        if (w.bt_sts == kBtPlaying) {
            guiOpsDispAdaptiveStr("  BT", guiWidgetDispHistory);
        } else if (w.bt_sts == kBtConnected || w.bt_sts == kBtPaused) {
            // Connected without playing counts as paused here, whereas guiWidgetDispBtSts greets a
            // new connection with "  BT".
            guiOpsDispAdaptiveStr("PAUS", guiWidgetDispHistory);
        } else {
            blinkUntilReplaced("  BT", w);
        }
        break;
    case kSrcUsb:
        // A missing stick is tested first, so a music status left over from before it was pulled
        // does not matter.
        if (w.udisk_sts == 0) {
            guiOpsDispAdaptiveStr("NO USB", guiWidgetDispHistory);
        } else if (w.music_sts == kMusicPlaying) {
            showPlayTime(w.play_min, w.play_sec);
        } else if (w.music_sts == kMusicPaused) {
            guiOpsDispAdaptiveStr("PAUS", guiWidgetDispHistory);
        } else if (w.music_sts == kMusicStopped) {
            guiOpsDispAdaptiveStr(" USB", guiWidgetDispHistory);
        }
        break;
    default:
        // Reached by sources 1, 2 and 4 and by unknown numbers; 6 and up draw nothing.
        if (w.aud_src < sizeof(kSrcNames) / sizeof(kSrcNames[0])) {
            guiOpsDispAdaptiveStr(kSrcNames[w.aud_src], guiWidgetDispHistory);
        }
        break;
    }
}

// Serves as the follow-up of other texts, so it checks the record at the moment it runs. It draws
// nothing once pairing is over, or when the status before pairing was above
// GUI_WIRELESS_AUD_STS_PAIR_ENDED.
void guiWidgetDispHistory(void)
{
    const GuiWidgetSetting w = snapshot();
    if (w.wireless_aud_sts == GUI_WIRELESS_AUD_STS_PAIRING &&
        w.wireless_last_aud_sts <= GUI_WIRELESS_AUD_STS_PAIR_ENDED) {
        guiWidgetDispWirelessAudioSts(GUI_WIRELESS_AUD_STS_PAIRING);
    }
}

// Asks for the pairing blink without checking the link status; shop mode still suppresses it in
// the called function.
void guiWidgetVolDispHistory(void)
{
    guiWidgetDispWirelessAudioSts(GUI_WIRELESS_AUD_STS_PAIRING);
}

void guiWidgetDispMute(uint8_t mute)
{
    const GuiWidgetSetting w = snapshot();
    // The argument decides, not w.mute_sts: guiWidgetHdmiOutMuteSetProcess calls this before it
    // stores the new value. Unmuting shows the volume for 5 s.
    if (mute == 0) {
        guiWidgetVolDispHistorySet(w.vol, kLongMs);
        return;
    }
    // The blink tells a paused player that is muted from one that is playing muted.
    if (w.music_sts == kMusicPaused || w.bt_sts == kBtPaused) {
        blinkUntilReplaced("MUTE", w);
    } else {
        showMuteStatic(w);
    }
}

void guiWidgetDispSrc(uint32_t source)
{
    // Runs before the source is checked, so an unknown number still gets this call and then draws
    // nothing.
    guiOpsCleanDispBuf();
    if (source == kSrcArc) {
        showArc();
        return;
    }
    if (source >= sizeof(kSrcNames) / sizeof(kSrcNames[0])) {
        return;
    }
    const GuiWidgetSetting w = snapshot();
    if (source == kSrcBt && w.bt_sts < kBtConnected) {
        blinkUntilReplaced("  BT", w);
        return;
    }
    guiOpsDispAdaptiveStr(kSrcNames[source], guiWidgetDispHistory);
}

// Compares the new status with the recorded one, which is why it must run before the caller stores
// it. After the store each call would look like a repeat and "PAUS" would not appear.
void guiWidgetDispBtSts(uint32_t btSts)
{
    const uint32_t state = guiManagerAppStateGet();
    if ((state & (GUI_SYS_STATE_SRC_BT | GUI_SYS_STATE_BYPASS | GUI_SYS_STATE_STANDARD_TEST)) == 0) {
        DBG_MOD_INFO(gGuiDbg, "sys_state=0x%x!", static_cast<unsigned>(state));
        return;
    }
    const GuiWidgetSetting w = snapshot();
    const bool muted = w.mute_sts != 0;
    if (btSts == w.bt_sts && muted) {
        DBG_MOD_INFO(gGuiDbg, "No display music status in mute status!");
        return;
    }
    // True when the status changes to 2 or crosses the connected limit of 4 either way: 3 to 4 and
    // 6 to 1 count, 4 to 6 does not.
    const bool connectionChange =
        btSts != w.bt_sts && (btSts == 2 || (w.bt_sts < kBtConnected) != (btSts < kBtConnected));
    if (connectionChange) {
        if (muted) {
            // The connection text takes the place of "MUTE" for now, so the mute display timer is
            // armed for 3 s.
            startTimer(GUI_WIDGET_TIMER_MUTE_DISP, kBtMuteDispMs);
        }
    } else if (!muted) {
        // A play or pause change lets a running timed text, such as a volume, finish first. This
        // blocks the caller for up to about 3 s, after which the status is drawn even if the text
        // is still there.
        for (int i = 0; i < kWaitTries && timedModeShowing(); ++i) {
            DBG_MOD_INFO(gGuiDbg, "disp_mode=%d, try again!", static_cast<int>(guiOpsDispModeGet()));
            guiWidgetDispSleep(kWaitStepMs);
        }
    } else if (btSts != kBtPaused && btSts != kBtPlaying) {
        DBG_MOD_INFO(gGuiDbg, "No display music status in mute status!");
        return;
    }
    if (w.shop_mode_en != 0) {
        DBG_MOD_INFO(gGuiDbg, "No display music status in shop status!");
        return;
    }
    if (btSts < kBtConnected) {
        blinkUntilReplaced("  BT", w);
    } else if (btSts == kBtConnected) {
        guiOpsDispAdaptiveStr("  BT", guiWidgetDispHistory);
    } else if (btSts == kBtPaused) {
        if (muted) {
            blinkUntilReplaced("MUTE", w);
        } else if (w.bt_sts == kBtPlaying) {
            // Shown only when coming from playing; going from connected to paused leaves the panel
            // as it is.
            guiOpsDispAdaptiveStr("PAUS", guiWidgetDispHistory);
        }
    } else if (btSts == kBtPlaying) {
        if (muted) {
            showMuteStatic(w);
        } else {
            guiOpsDispAdaptiveStr("  BT", guiWidgetDispHistory);
        }
    }
}

// Unlike the Bluetooth status, this expects the record to be updated already: the linked case
// reads the previous status from wireless_last_aud_sts.
void guiWidgetDispWirelessAudioSts(uint32_t status)
{
    const GuiWidgetSetting w = snapshot();
    if (w.shop_mode_en != 0) {
        DBG_MOD_INFO(gGuiDbg, "No display music status in shop status!");
        return;
    }
    switch (status) {
    case GUI_WIRELESS_AUD_STS_PAIRING:
        guiOpsDispBlinkStr(" SUB", kBlinkMs, kBlinkMs);
        break;
    case GUI_WIRELESS_AUD_STS_PAIR_ENDED:
        guiWidgetDispHome();
        // Running USB music keeps its play time on the panel, so the screensaver call is left out.
        if (!(w.aud_src == kSrcUsb && w.music_sts == kMusicPlaying)) {
            uint8_t ignored = 0;
            guiWidgetSlotCall<GUI_WIDGET_CBK_MUSIC_AUTO_SCREENSAVER_ENTER>(&ignored);
        }
        break;
    case GUI_WIRELESS_AUD_STS_LINKED:
        // Announces the subwoofer only on a fresh link. A repeated linked status has itself as the
        // previous one and draws nothing.
        if (w.wireless_last_aud_sts == GUI_WIRELESS_AUD_STS_PAIRING ||
            w.wireless_last_aud_sts == GUI_WIRELESS_AUD_STS_UNLINKED) {
            guiOpsDispStaticOnceStr(" SUB", 1, kLongMs, guiWidgetDispHome);
        }
        break;
    case GUI_WIRELESS_AUD_STS_ALL_LINKED:
        guiWidgetDispHome();
        break;
    default:
        break;
    }
}

void guiWidgetDispWirelessAudioPairingSts(void)
{
    if (snapshot().shop_mode_en == 0) {
        guiOpsDispBlinkStr(" SUB", kBlinkMs, kBlinkMs);
    }
}

void guiWidgetDispUDiskHotplugSts(uint8_t plugged)
{
    const GuiWidgetSetting w = snapshot();
    if (plugged > 1 || w.aud_src != kSrcUsb) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    if (w.mute_sts != 0) {
        DBG_MOD_INFO(gGuiDbg, "No display usb status in mute status!");
        return;
    }
    if (w.shop_mode_en != 0) {
        DBG_MOD_INFO(gGuiDbg, "No display usb status in shop status!");
        return;
    }
    if (plugged != 0) {
        guiOpsDispAdaptiveStr(" USB", guiWidgetDispHistory);
    } else if (w.wireless_aud_sts == GUI_WIRELESS_AUD_STS_PAIRING) {
        // Three passes and then the pairing blink again; without pairing the text stands with no
        // follow-up.
        guiOpsDispScrollOnceStr("NO USB", 3, kScrollMs, kHoldMs, guiWidgetDispHistory);
    } else {
        guiOpsDispAdaptiveStr("NO USB", nullptr);
    }
}

void guiWidgetDispUDiskMusicSts(uint32_t fileIdx, uint32_t musicSts)
{
    const GuiWidgetSetting w = snapshot();
    const bool muted = w.mute_sts != 0;
    // While muted, playing gives a steady "MUTE" and paused a blinking one further down; other
    // states draw nothing. The playing case returns before the file index is stored, so a new file
    // still counts as new at the next call.
    if (muted) {
        if (musicSts == kMusicPlaying) {
            showMuteStatic(w);
            return;
        }
        if (musicSts != kMusicPaused) {
            DBG_MOD_INFO(gGuiDbg, "mute sts priority!");
            return;
        }
        DBG_MOD_INFO(gGuiDbg, "continue process!");
    }
    if (w.shop_mode_en != 0) {
        // Shop mode lets through playing only, and only if music was already playing or the file
        // is a new one.
        if (musicSts != kMusicPlaying || (w.music_sts != kMusicPlaying && fileIdx == w.last_usb_file_idx)) {
            DBG_MOD_INFO(gGuiDbg, "Forbid display music status in shop status!");
            return;
        }
        DBG_MOD_INFO(gGuiDbg, "Allow display music status in shop status!");
        startTimer(GUI_WIDGET_TIMER_SHOP_DISP, kShopDispMs);
    }
    if (musicSts == kMusicStopped) {
        guiOpsDispAdaptiveStr(" USB", guiWidgetDispHistory);
    } else if (musicSts == kMusicPlaying) {
        if (fileIdx != w.last_usb_file_idx) {
            {
                // Scoped so that the lock is free before the index is drawn.
                std::lock_guard<std::mutex> lock(guiWidgetRecordLock());
                guiWidgetRecord().last_usb_file_idx = fileIdx;
            }
            showFileIdx(fileIdx);
        } else if (w.music_sts == kMusicPaused) {
            // Resuming: the counter has moved on by the time the text shows. A second past 59
            // carries into the minutes.
            const uint32_t seconds = w.play_sec + 1;
            // From 1 min 59 s, seconds becomes 60 and the text is "02:00".
            showPlayTime(w.play_min + seconds / 60, seconds % 60);
        } else if (w.wireless_aud_sts == GUI_WIRELESS_AUD_STS_PAIRING) {
            guiWidgetDispHistory();
        }
    } else if (musicSts == kMusicPaused) {
        if (muted) {
            blinkUntilReplaced("MUTE", w);
        } else {
            guiOpsDispAdaptiveStr("PAUS", guiWidgetDispHistory);
        }
    }
}

void guiWidgetDispUDiskMusicPlaying(void)
{
    const GuiWidgetSetting w = snapshot();
    guiWidgetDispUDiskMusicSts(w.usb_file_idx, kMusicPlaying);
    if (w.mute_sts != 0) {
        // The status call may have put "MUTE" up, so the display timer is armed after it, on the
        // mute state from before the call.
        startTimer(GUI_WIDGET_TIMER_MUTE_DISP, kUsbMuteDispMs);
    }
}
