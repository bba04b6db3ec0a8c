// HDMI-routing and link-status widgets: what the TV reports over HDMI-CEC (power, routing, volume,
// mute, ARC or eARC), the Bluetooth module's state and MAC, the wireless subwoofer link's state and
// the decoder's audio format, brought into the widget record, the display and the wrappers.
#include "main/gui/gui_widget.h"

#include "main/gui/gui_manager.h"
#include "main/gui/gui_tracking.h"
#include "main/gui/gui_widget_cbk_priv.h"
#include "main/gui/gui_widget_disp.h"
#include "main/gui/gui_widget_source.h"
#include "main/gui/gui_widget_util_priv.h"
#include "main/gui/gui_widget_volume_priv.h"
#include "main/gui/tone/gui_tone.h"
#include "main/timerd/gui_log.h"

#include <array>
#include <cstring>

namespace {

constexpr uint32_t kSrcArc = 0;
constexpr uint32_t kSrcHdmi = 1;
constexpr uint32_t kSrcOpt = 2;
constexpr uint8_t kRoutingArc = 0;
constexpr uint8_t kRoutingEarc = 1;
constexpr uint8_t kRoutingHdmi = 2;
// Values of eArc_sts, not routing codes: plain ARC is 0 as a routing but 1 here, and eARC is 1
// there but 2 here.
constexpr uint32_t kEarcArc = 1;
constexpr uint32_t kEarcEarc = 2;
constexpr uint32_t kEqNight = 5;
constexpr uint8_t kVolMax = 100;
constexpr uint16_t kVolShowMs = 5000;
constexpr uint32_t kVolDeferMs = 500;
constexpr uint32_t kUnmuteHdmiMs = 1500;
constexpr uint16_t kShopArcShowMs = 5000;
constexpr uint8_t kBtStsMax = 6;
constexpr uint8_t kBtConnected = 4;
constexpr uint32_t kTrackMute = 4;
constexpr uint32_t kTrackUnmute = 5;
constexpr uint32_t kTrackSrc = 15;
constexpr uint8_t kFmtMax = 11;
constexpr uint16_t kFmtScrollMs = 180;

// The decoder formats 0..11; PCM (4, 5) is never shown.
constexpr std::array<const char*, kFmtMax + 1> kFmtText = {
    "Not Support", "DOLBY ATMOS", "DOLBY SURROUND", "DOLBY SURROUND", "",   "",
    "DOLBY SURROUND", "Not Support", "Not Support", "Not Support", "", ""};

// Commands from the TV take effect on these two inputs only; on another source a TV volume or mute
// is ignored.
bool tvSource(uint32_t src)
{
    return src == kSrcArc || src == kSrcHdmi;
}

// The TV's routing and eARC changes take the mute back a little later.
void unmuteHdmiLater()
{
    // Without a mute in force no timer is started.
    if (guiWidgetSnapshot().mute_sts != 0) {
        guiWidgetTimerStart(GUI_WIDGET_TIMER_UNMUTE_HDMI, kUnmuteHdmiMs);
    }
}

// The volume to send to a link that just connected: the night one in night mode.
uint8_t linkVolume(const GuiWidgetSetting& s)
{
    // In EQ mode 5 with night_vol 20 and vol 45, the link gets 20.
    return s.eq_mode == kEqNight ? s.night_vol : s.vol;
}

// Now, or (while a prompt tone plays) held in `sync_vol` for the timer that waits for the tone.
template <GuiWidgetCbkSlot S>
void sendLinkVolume(uint8_t vol, GuiWidgetTimer timer)
{
    // Nonzero means no prompt tone is playing, so the volume goes out at once through slot S. The
    // caller has to pass the timer that belongs to the same link as S.
    if (guiTonePlayDoneGet() != 0) {
        guiWidgetSlotCallWith<S>(vol);
        return;
    }
    // Stored before the timer starts, so the value is in place whenever the timer runs out.
    guiWidgetChange([vol](GuiWidgetSetting& s) { return s.sync_vol = vol; });
    guiWidgetTimerStart(timer, kVolDeferMs);
}

}  // namespace

// Power-on is followed whatever the source is. Power-off counts only on ARC or HDMI, so switching
// the TV off does not stop someone listening over Bluetooth.
void guiWidgetHdmiOutRoutingPowerProcess(uint8_t pwrEn)
{
    const uint32_t src = guiWidgetSnapshot().aud_src;
    DBG_MOD_INFO(gGuiDbg, "sys_state=0x%x, aud_src=%u, pwr_en=%d!", static_cast<unsigned>(guiManagerAppStateGet()),
                 static_cast<unsigned>(src), pwrEn);
    if (pwrEn != 0) {
        guiWidgetPowerOnProcess();
    } else if (tvSource(src)) {
        guiWidgetPowerIdleProcess();
    }
}

// Moves the device to the input the TV has routed to: stop the old source's timers, settle ARC or
// eARC, store the source, draw its name, set the state and tell the wrapper. Shop mode ignores the
// request.
void guiWidgetHdmiOutRoutingSrcProcess(uint8_t routing)
{
    if (routing > kRoutingHdmi) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    const GuiWidgetSetting s = guiWidgetSnapshot();
    if (s.shop_mode_en != 0) {
        DBG_MOD_INFO(gGuiDbg, "Shop Mode:routing_aud_src=%d!", routing);
        return;
    }
    // These waits belong to the source being left; one running out after the switch would act on
    // the new source.
    guiWidgetTimerStop({GUI_WIDGET_TIMER_USB_OFFLINE, GUI_WIDGET_TIMER_USB_CTRL, GUI_WIDGET_TIMER_USB_PLAY,
                        GUI_WIDGET_TIMER_UNMUTE, GUI_WIDGET_TIMER_VOL, GUI_WIDGET_TIMER_VOL_SYNC,
                        GUI_WIDGET_TIMER_VOL_BT, GUI_WIDGET_TIMER_VOL_WIRELESS, GUI_WIDGET_TIMER_SRC_BT});
    // Gets the old source, taken from the snapshot before aud_src changes.
    guiWidgetSlotCallWith<GUI_WIDGET_CBK_FORCE_SRC_IN_CLR>(s.aud_src);
    unmuteHdmiLater();
    if (routing != kRoutingHdmi) {
        // The HDMI chip knows whether the link came up as ARC or eARC.
        uint8_t earc = 1;
        // The answer overrides the ARC or eARC the caller asked for. With routing 0 and an answer
        // of 2, routing becomes 1, "EARC" is shown and eArc_sts ends as 2. If the call leaves earc
        // at 1, plain ARC results.
        guiWidgetSlotCall<GUI_WIDGET_CBK_HDMI_EARC_STS_GET>(&earc);
        guiWidgetChange([earc](GuiWidgetSetting& r) { return r.eArc_sts = earc; });
        routing = earc == 0 || earc == 2 ? kRoutingEarc : kRoutingArc;
    }
    uint32_t src = kSrcArc;
    const char* text = " ARC";
    if (routing == kRoutingArc) {
        guiWidgetChange([](GuiWidgetSetting& r) { return r.eArc_sts = kEarcArc; });
    } else if (routing == kRoutingEarc) {
        text = "EARC";
        guiWidgetChange([](GuiWidgetSetting& r) { return r.eArc_sts = kEarcEarc; });
    } else {
        src = kSrcHdmi;
        text = "HDIN";
    }
    guiTrackingPrint(kTrackSrc, src);
    if (guiWidgetCbkGet().WidgetSettingSet != nullptr) {
        // Written before the setting call, which is passed only the setting's id and not the
        // value.
        guiWidgetChange([src](GuiWidgetSetting& r) { return r.aud_src = src; });
        guiWidgetSlotSettingSet(GUI_WRAPPER_SETTING_AUD_SRC);
    }
    guiOpsDispAdaptiveStr(text, guiWidgetDispHistory);
    const uint32_t state = guiManagerAppStateGet();
    // Bypass and the standard test keep their state through a source change; otherwise src, here 0
    // or 1, selects the new state from the table.
    if (state != GUI_SYS_STATE_BYPASS && state != GUI_SYS_STATE_STANDARD_TEST) {
        guiManagerAppStateSet(gGuiWidgetSrcState[src]);
    }
    DBG_MOD_INFO(gGuiDbg, "aud_src=%u, last_aud_src=%u!", static_cast<unsigned>(src), static_cast<unsigned>(s.aud_src));
    // Sends the settled routing, not the one passed in. The braces allow widening only, so a
    // narrowing conversion would not compile.
    guiWidgetSlotCallWith<GUI_WIDGET_CBK_ROUTING_SRC_IN_SET>(uint32_t{routing});
}

void guiWidgetHdmiOutUnMuteTimeoutCbk(uint32_t)
{
    // The record is cleared first, since the setting call names only the setting; the routing mute
    // is released last.
    guiWidgetChange([](GuiWidgetSetting& s) { return s.mute_sts = 0; });
    guiWidgetSlotSettingSet(GUI_WRAPPER_SETTING_MUTE);
    guiWidgetSlotCallWith<GUI_WIDGET_CBK_ROUTING_MUTE_SET>(uint8_t{0});
}

void guiWidgetHdmiOutArcShowProcess(uint8_t earc)
{
    if (earc > kEarcEarc) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    const GuiWidgetSetting s = guiWidgetSnapshot();
    DBG_MOD_INFO(gGuiDbg, "sys_state=0x%x, eArc_sts=%d, last_eArc_sts=%u",
                 static_cast<unsigned>(guiManagerAppStateGet()), earc, static_cast<unsigned>(s.eArc_sts));
    // A repeated report ends here, before timers, mute or display are touched.
    if (earc == s.eArc_sts) {
        return;
    }
    guiWidgetChange([earc](GuiWidgetSetting& r) { return r.eArc_sts = earc; });
    // The wrapper saw the state before a source key taken since: the link's kind is still recorded,
    // but the current source keeps its display, timers and mute.
    if ((guiManagerAppStateGet() & GUI_SYS_STATE_ARC_SHOW) == 0) {
        return;
    }
    guiWidgetTimerStop({GUI_WIDGET_TIMER_UNMUTE, GUI_WIDGET_TIMER_USB_OFFLINE, GUI_WIDGET_TIMER_SRC_BT});
    unmuteHdmiLater();
    // Status 0 shows "EARC" as well, in line with the wrapper's answers 0 and 2.
    const char* text = earc == kEarcArc ? " ARC" : "EARC";
    if (s.shop_mode_en != 0) {
        // In shop mode the link's name is only a 5 s notice, after which home brings "DEMO ON"
        // back.
        guiOpsDispStaticOnceStr(text, 1, kShopArcShowMs, guiWidgetDispHome);
    } else {
        guiOpsDispAdaptiveStr(text, guiWidgetDispHistory);
    }
}

void guiWidgetHdmiOutVolSetProcess(uint8_t vol)
{
    if (vol > kVolMax) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    const GuiWidgetSetting s = guiWidgetSnapshot();
    DBG_MOD_INFO(gGuiDbg, "aud_src=%u, volume=%d!", static_cast<unsigned>(s.aud_src), vol);
    // An unchanged volume returns before the tone and the mute are touched, so a TV repeating its
    // level neither cuts a prompt nor ends a mute.
    if (!tvSource(s.aud_src) || vol == s.vol) {
        return;
    }
    // Stops volumes still waiting to go out; an older one sent later would override this one.
    guiWidgetTimerStop(
        {GUI_WIDGET_TIMER_VOL, GUI_WIDGET_TIMER_VOL_SYNC, GUI_WIDGET_TIMER_VOL_BT, GUI_WIDGET_TIMER_VOL_WIRELESS});
    guiToneStop();
    // A mute holds against a TV lowering a loud volume; the value is still shown and kept.
    bool send = true;
    if (s.mute_sts != 0) {
        // With a recorded volume of 40, a TV value of 45 ends the mute. A value of 30 ends it only
        // if it is at or below GUI_WIDGET_VOL_UNMUTE_MAX; otherwise the mute stays and nothing is
        // sent.
        if (vol > s.vol || vol <= GUI_WIDGET_VOL_UNMUTE_MAX) {
            guiWidgetChange([](GuiWidgetSetting& r) { return r.mute_sts = 0; });
            guiWidgetSlotSettingSet(GUI_WRAPPER_SETTING_MUTE);
        } else {
            send = false;
        }
    }
    guiWidgetVolDispHistorySet(vol, kVolShowMs);
    guiWidgetTrackVolSetProcess(vol);
    // One change updates vol together with the night or day copy, so the two can't be seen out of
    // step. The result says which copy it was and so which setting is saved next.
    const bool night = guiWidgetChange([vol](GuiWidgetSetting& r) {
        r.vol = vol;
        if (r.eq_mode == kEqNight) {
            r.night_vol = vol;
            return true;
        }
        r.day_vol = vol;
        return false;
    });
    guiWidgetSlotSettingSet(night ? GUI_WRAPPER_SETTING_NIGHT_VOL : GUI_WRAPPER_SETTING_VOL);
    DBG_MOD_INFO(gGuiDbg, "is_vol_process=%d", send ? 1 : 0);
    if (!send) {
        return;
    }
    if (guiTonePlayDoneGet() != 0) {
        guiWidgetSlotCallWith<GUI_WIDGET_CBK_VOL_SET>(vol);
    } else {
        // The timer carries no volume; the new one is already in the record.
        guiWidgetTimerStart(GUI_WIDGET_TIMER_VOL, kVolDeferMs);
    }
}

void guiWidgetHdmiOutMuteSetProcess(uint8_t mute)
{
    const GuiWidgetSetting s = guiWidgetSnapshot();
    DBG_MOD_INFO(gGuiDbg, "aud_src=%u, mute_sts=%d!", static_cast<unsigned>(s.aud_src), mute);
    if (!tvSource(s.aud_src)) {
        return;
    }
    // Reduces the byte to 0 or 1, so a 255 is stored and sent as 1.
    const uint8_t muted = mute != 0 ? 1 : 0;
    guiToneStop();
    guiWidgetTimerStop({GUI_WIDGET_TIMER_UNMUTE, GUI_WIDGET_TIMER_VOL, GUI_WIDGET_TIMER_VOL_SYNC,
                        GUI_WIDGET_TIMER_VOL_BT, GUI_WIDGET_TIMER_VOL_WIRELESS, GUI_WIDGET_TIMER_USB_CTRL});
    // Drawn before mute_sts is stored, which works because guiWidgetDispMute goes by its argument.
    guiWidgetDispMute(muted);
    guiTrackingPrint(muted != 0 ? kTrackMute : kTrackUnmute, 0);
    guiWidgetSlotCallWith<GUI_WIDGET_CBK_MUTE_SET>(muted);
    guiWidgetChange([muted](GuiWidgetSetting& r) { return r.mute_sts = muted; });
    guiWidgetSlotSettingSet(GUI_WRAPPER_SETTING_MUTE);
}

// The order is display, volume, record, wrapper. The display needs the old status still in the
// record to tell a new connection from a change between playing and paused.
void guiWidgetBtStsProcess(uint8_t sts)
{
    if (sts > kBtStsMax) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    DBG_MOD_INFO(gGuiDbg, "bt_sts=%d!", sts);
    guiWidgetDispBtSts(sts);
    // Only status 4 itself sends the volume; later steps to paused or playing do not repeat it.
    if (sts == kBtConnected) {
        const uint8_t vol = linkVolume(guiWidgetSnapshot());
        DBG_MOD_INFO(gGuiDbg, "sync_vol=%d!", vol);
        sendLinkVolume<GUI_WIDGET_CBK_VOL_BT_SET>(vol, GUI_WIDGET_TIMER_VOL_BT);
    }
    guiWidgetChange([sts](GuiWidgetSetting& s) { return s.bt_sts = sts; });
    // The wrapper reads the status from the second byte.
    guiWidgetSlotCallWith<GUI_WIDGET_CBK_BT_STS_SET_PROCESS>(static_cast<uint16_t>(sts | sts << 8));
}

// Expects GUI_BT_MAC_SIZE readable bytes behind the pointer; only null is rejected.
void guiWidgetBtMacProcess(const uint8_t* mac)
{
    if (mac == nullptr) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    DBG_MOD_INFO(gGuiDbg, "MAC: %02x %02x %02x %02x %02x %02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    // The slot is handed this local copy, so the caller's const buffer is not passed on.
    std::array<uint8_t, GUI_BT_MAC_SIZE> copy{};
    std::memcpy(copy.data(), mac, copy.size());
    guiWidgetChange([&copy](GuiWidgetSetting& s) {
        std::memcpy(s.bt_mac, copy.data(), copy.size());
        // The result is not used; the lambda returns a value as the other changes do.
        return 0;
    });
    guiWidgetSlotCall<GUI_WIDGET_CBK_BT_MAC_SET>(copy.data());
}

void guiWidgetWirelessAudioStsProcess(uint8_t sts)
{
    // Relies on the order of the states: idle and those below it ignore link reports, leaving
    // record and panel alone.
    if (guiManagerAppStateGet() <= GUI_SYS_STATE_IDLE) {
        DBG_MOD_INFO(gGuiDbg, "sys_state isn't wakeup state!");
        return;
    }
    if (sts > GUI_WIRELESS_AUD_STS_ALL_LINKED) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    if (sts == GUI_WIRELESS_AUD_STS_PAIR_ENDED || sts == GUI_WIRELESS_AUD_STS_LINKED) {
        // Either status means pairing is over, so its time limit must not run out afterwards.
        guiWidgetTimerStop({GUI_WIDGET_TIMER_WIRELESS_PAIR});
    }
    if (sts == GUI_WIRELESS_AUD_STS_LINKED) {
        const uint8_t vol = linkVolume(guiWidgetSnapshot());
        DBG_MOD_INFO(gGuiDbg, "vol=%d!", vol);
        sendLinkVolume<GUI_WIDGET_CBK_VOL_WIRELESS_SET>(vol, GUI_WIDGET_TIMER_VOL_WIRELESS);
    }
    guiWidgetChange([sts](GuiWidgetSetting& s) {
        // The old status moves over in the same change that stores the new one. This has to happen
        // before the display call below, which uses the pair to tell a new link from a repeated
        // report.
        s.wireless_last_aud_sts = s.wireless_aud_sts;
        return s.wireless_aud_sts = sts;
    });
    guiWidgetSlotCallWith<GUI_WIDGET_CBK_WIRELESS_AUD_STS_SET>(uint32_t{sts});
    DBG_MOD_INFO(gGuiDbg, "wireless_aud_sts=%d", sts);
    guiWidgetDispWirelessAudioSts(sts);
}

// Stores the format for whatever source is active, but shows it only on ARC, HDMI and optical, and
// never for the PCM codes 4 and 5.
void guiWidgetDecoderAudFmtShowProcess(uint8_t fmt)
{
    if (fmt > kFmtMax) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    const uint32_t src = guiWidgetChange([fmt](GuiWidgetSetting& s) {
        s.aud_fmt = fmt;
        return s.aud_src;
    });
    if (fmt == 4 || fmt == 5) {
        DBG_MOD_INFO(gGuiDbg, "PCM format isn't supported!");
        return;
    }
    if (src != kSrcArc && src != kSrcHdmi && src != kSrcOpt) {
        return;
    }
    guiWidgetChange([](GuiWidgetSetting& s) { return s.aud_fmt_shown = 1; });
    DBG_MOD_INFO(gGuiDbg, "aud_fmt = %d", fmt);
    if (fmt == 10) {
        DBG_MOD_INFO(gGuiDbg, "No Signal!");
    }
    const char* text = kFmtText[fmt];
    // Matches on the first five letters, which covers formats 1, 2, 3 and 6. Other formats leave
    // the upmix flag set for a later Dolby one.
    if (std::strncmp(text, "DOLBY", 5) == 0) {
        // Right after the upmix state was shown this format display is skipped once.
        const bool skip = guiWidgetChange([](GuiWidgetSetting& s) {
            const bool shown = s.xupmix_shown != 0;
            // Read and cleared in one change, so one upmix text suppresses one Dolby text and the
            // next is shown again.
            s.xupmix_shown = 0;
            return shown;
        });
        if (skip) {
            return;
        }
    }
    guiOpsDispScrollOnceStr(text, 1, kFmtScrollMs, 0, guiWidgetDispHome);
}
