#include "main/gui/gui_widget_core.h"

#include "common/support/support.h"
#include "main/gui/gui_ops.h"
#include "main/gui/gui_widget.h"
#include "main/gui/gui_widget_cbk_priv.h"
#include "main/gui/gui_widget_source.h"
#include "main/gui/gui_widget_upgrade.h"
#include "main/gui/tone/gui_tone.h"
#include "main/timerd/gui_log.h"
#include "main/timerd/gui_timer.h"

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>

namespace {

// A timer that reads the record to show it runs on the GUI thread, in order with the events that
// change what it reads: its own thread only posts it (E_GUI_SYS_EVT_WIDGET_TIMER).
enum RunsOn : uint8_t { kOwnThread, kGuiThread };

struct TimerRow {
    GuiTimerCbk callback;
    RunsOn runsOn;
    const char* created;
};

constexpr TimerRow kTimers[GUI_WIDGET_TIMERS] = {
    {guiWidgetVerDispTimeoutCbk, kGuiThread, "Timer Version Disp Create Success!"},
    {guiWidgetSrcSelTimeoutCbk, kOwnThread, "Timer Src Toggle Create Success!"},
    {guiWidgetSrcBtTimeoutCbk, kOwnThread, "Timer Src Bt Create Success!"},
    {guiWidgetMuteToggleTimeoutCbk, kOwnThread, "Timer Mute Toggle Create Success!"},
    {guiWidgetMuteDispTimeoutCbk, kGuiThread, "Timer Mute Disp Create Success!"},
    {guiWidgetUnMuteTimeoutCbk, kOwnThread, "Timer Unmute Create Success!"},
    {guiWidgetHdmiOutUnMuteTimeoutCbk, kOwnThread, "Timer Unmute Hdmi Create Success!"},
    {guiWidgetVolTimeoutCbk, kOwnThread, "Timer Vol Create Success!"},
    {guiWidgetVolSyncTimeoutCbk, kOwnThread, "Timer Vol sync Create Success!"},
    {guiWidgetVolBtTimeoutCbk, kOwnThread, "Timer Vol bt Create Success!"},
    {guiWidgetVolWirelessTimeoutCbk, kOwnThread, "Timer Vol wireless Create Success!"},
    {guiWidgetShopDispTimeoutCbk, kGuiThread, "Timer Shop Disp Create Success!"},
    {guiWidgetMusicUsbCtrlTimeoutCbk, kOwnThread, "Timer Udisk Play/Previous/Next Create Success!"},
    {guiWidgetUDiskMusicPlayTimeoutCbk, kOwnThread, "Timer Udisk Music Play Create Success!"},
    {guiWidgetUDiskOfflineTimeoutCbk, kGuiThread, "Timer Udisk offline Create Success!"},
    {guiWidgetWirelessPairTimeoutCbk, kGuiThread, "Timer wireless pair Create Success!"},
};

// A fire the GUI queue refused is posted again this much later, until the queue takes it.
constexpr uint32_t kRetryMs = 100;

// The record is written on the GUI thread and copied by other threads (the phone-app link).
struct GuiWidget {
    std::mutex lock;
    uint8_t init = 0;
    std::array<uint32_t, GUI_WIDGET_TIMERS> timers{};
    GuiWidgetSetting setting{};
    GuiWidgetCbkTable cbk{};
    // Raised by every arm and stop of a timer, and when the GUI thread takes a fire; a fire carries
    // the count it read.
    std::array<std::atomic<uint32_t>, GUI_WIDGET_TIMERS> arms{};
    // Held over an arm's count and its setting of the timer, and over a fire's reading of both.
    std::mutex armLock;
    // The fires the queue refused (their counts), for the retry timer.
    std::mutex unpostedLock;
    std::array<std::optional<uint32_t>, GUI_WIDGET_TIMERS> unposted{};
    uint32_t retryTimer = 0;
};

GuiWidget& widget()
{
    static GuiWidget* w = new GuiWidget;  // timer threads may still run while the process ends
    return *w;
}

bool postFire(uint32_t timer, uint32_t arm)
{
    GuiMsg msg{};
    msg.msg_id = E_GUI_SYS_EVT_WIDGET_TIMER;
    msg.msg_size = 5;
    msg.data[0] = static_cast<uint8_t>(timer);
    sb::storeLe32(&msg.data[1], arm);
    return guiManagerAppMsgSnd(&msg) == 0;
}

void keepUnposted(uint32_t timer, uint32_t arm)
{
    GuiWidget& w = widget();
    uint32_t retry = 0;
    {
        std::lock_guard<std::mutex> lock(w.unpostedLock);
        w.unposted[timer - 1] = arm;
        retry = w.retryTimer;
    }
    guiTimerSet(retry, kRetryMs, 0);
}

// The timer's thread of a row that runs on the GUI thread: `timer` is its GuiWidgetTimer. The fire
// carries the count of the arm that set it: taken with arms held off, and only while the timer was
// not set since it fired (an arm or a stop in between makes this fire stale: it is not posted).
void postTimer(uint32_t timer)
{
    GuiWidget& w = widget();
    uint32_t arm = 0;
    {
        std::lock_guard<std::mutex> lock(w.armLock);
        if (guiTimerSetSinceFire(guiWidgetTimerGet(static_cast<GuiWidgetTimer>(timer))) != 0) {
            return;
        }
        arm = w.arms[timer - 1].load();
    }
    if (!postFire(timer, arm)) {
        keepUnposted(timer, arm);
    }
}

void retryTimeoutCbk(uint32_t)
{
    GuiWidget& w = widget();
    std::array<std::optional<uint32_t>, GUI_WIDGET_TIMERS> due{};
    {
        std::lock_guard<std::mutex> lock(w.unpostedLock);
        due.swap(w.unposted);
    }
    for (uint32_t i = 0; i < GUI_WIDGET_TIMERS; ++i) {
        // A fire that an arm or a stop came after would be dropped on arrival.
        if (due[i].has_value() && *due[i] == w.arms[i].load() && !postFire(i + 1, *due[i])) {
            keepUnposted(i + 1, *due[i]);
        }
    }
}

// A slot of a table already in hand (under the record's lock, or copied out of it), called with
// the slot's own argument type.
template <GuiWidgetCbkSlot S>
int32_t tableSlotCall(const GuiWidgetCbkTable& t, GuiWidgetSlotPtr<S> arg)
{
    return t.slot[S] != nullptr ? t.slot[S](arg) : 0;
}

// Disarms whatever the flag reads: a stop must never be skipped.
void stopTimer(uint32_t handle)
{
    guiTimerSet(handle, 0, 0);
}

}  // namespace

void guiWidgetInit(void)
{
    GuiWidget& w = widget();
    std::lock_guard<std::mutex> lock(w.lock);
    if (w.init != 0) {
        return;
    }
    if (w.cbk.slot[GUI_WIDGET_CBK_WIDGET_SETTING_GET] != nullptr) {
        DBG_MOD_INFO(gGuiDbg, "setting_get_cbk!");
        tableSlotCall<GUI_WIDGET_CBK_WIDGET_SETTING_GET>(w.cbk, &w.setting);
    }
    for (uint32_t i = 0; i < GUI_WIDGET_TIMERS; ++i) {
        const TimerRow& row = kTimers[i];
        w.timers[i] = row.runsOn == kGuiThread ? guiTimerCreate(postTimer, i + 1) : guiTimerCreate(row.callback, 0);
        if (w.timers[i] != 0) {
            DBG_MOD_INFO(gGuiDbg, "%s", kTimers[i].created);
        }
    }
    {
        std::lock_guard<std::mutex> retryLock(w.unpostedLock);
        w.retryTimer = guiTimerCreate(retryTimeoutCbk, 0);
    }
    w.init = 1;
}

void guiWidgetExit(void)
{
    GuiWidget& w = widget();
    std::array<uint32_t, GUI_WIDGET_TIMERS> timers{};
    {
        std::lock_guard<std::mutex> lock(w.lock);
        timers = w.timers;
        w.timers.fill(0);
        w.init = 0;
    }
    for (uint32_t handle : timers) {
        if (handle != 0) {
            guiTimerDelete(handle);
        }
    }
    uint32_t retry = 0;
    {
        std::lock_guard<std::mutex> lock(w.unpostedLock);
        retry = w.retryTimer;
        w.retryTimer = 0;
        w.unposted.fill(std::nullopt);
    }
    guiTimerDelete(retry);
}

void guiWidgetRegisterCbk(const GuiWidgetCbkTable* table)
{
    if (table == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(widget().lock);
    widget().cbk = *table;
}

namespace {

// The wrapper layer, below the widgets, hands its table to the widget core when it starts.
[[maybe_unused]] const bool gCbkReceiverNamed = (guiWrapperCbkReceiverSet(guiWidgetRegisterCbk), true);

}  // namespace

void guiWidgetSettingGet(GuiWidgetSetting* out)
{
    if (out == nullptr) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    std::lock_guard<std::mutex> lock(widget().lock);
    *out = widget().setting;
}

void guiWidgetEvtCusProcess(const GuiMsg* msg)
{
    if (msg == nullptr) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    if (msg->msg_id < GUI_USR_EVT_FIRST || msg->msg_id > GUI_USR_EVT_LAST) {
        return;
    }
    GuiWidget& w = widget();
    {
        std::lock_guard<std::mutex> lock(w.lock);
        if (w.setting.ver_sts < 1 || w.setting.ver_sts > 9) {
            return;
        }
        w.setting.ver_disp_reset = 0;
        w.setting.ver_sts = 0;
    }
    guiWidgetTimerArm(GUI_WIDGET_TIMER_VER_DISP, 0);
}

uint8_t guiWidgetMuteStsGet(void)
{
    std::lock_guard<std::mutex> lock(widget().lock);
    return widget().setting.mute_sts;
}

void guiWidgetShopDispTimerStop(void)
{
    guiWidgetTimerArm(GUI_WIDGET_TIMER_SHOP_DISP, 0);
}

void guiWidgetDispPlayerStop(void)
{
    DBG_MOD_INFO(gGuiDbg, "Disp Player Stop!");
    guiManagerAppMsgSndStop();
    guiToneStop();
    if (guiOpsDispModeGet() > GUI_OPS_DISP_MODE_STATIC) {
        DBG_MOD_INFO(gGuiDbg, "No Dynamic disp when powering off!");
        guiOpsCleanDispBuf();
    }
    GuiWidget& w = widget();
    GuiWidgetCbkTable cbk{};
    uint32_t audSrc = 0;
    {
        std::lock_guard<std::mutex> lock(w.lock);
        cbk = w.cbk;
        audSrc = w.setting.aud_src;
        w.setting.src_gst_sts = 0;
    }
    for (uint32_t t = GUI_WIDGET_TIMER_VER_DISP; t <= GUI_WIDGET_TIMERS; ++t) {
        if (t != GUI_WIDGET_TIMER_SHOP_DISP) {
            guiWidgetTimerArm(static_cast<GuiWidgetTimer>(t), 0);
        }
    }
    tableSlotCall<GUI_WIDGET_CBK_MUSIC_POWER_OFF>(cbk, nullptr);
    tableSlotCall<GUI_WIDGET_CBK_FORCE_SRC_IN_CLR>(cbk, &audSrc);
}

void guiWidgetTimerProcess(uint8_t timer, uint32_t arm)
{
    if (timer < 1 || timer > GUI_WIDGET_TIMERS || kTimers[timer - 1].runsOn != kGuiThread) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    // Taking the fire raises the count too, so a second copy of it (a retried post) is dropped.
    uint32_t expected = arm;
    if (!widget().arms[timer - 1].compare_exchange_strong(expected, arm + 1)) {
        DBG_MOD_INFO(gGuiDbg, "timer %u: stopped or armed again since it fired", static_cast<unsigned>(timer));
        return;
    }
    kTimers[timer - 1].callback(0);
}

uint32_t guiWidgetTimerGet(GuiWidgetTimer timer)
{
    if (timer < 1 || timer > GUI_WIDGET_TIMERS) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(widget().lock);
    return widget().timers[timer - 1];
}

void guiWidgetTimerArm(GuiWidgetTimer timer, uint32_t ms)
{
    if (timer < 1 || timer > GUI_WIDGET_TIMERS) {
        return;
    }
    GuiWidget& w = widget();
    const uint32_t handle = guiWidgetTimerGet(timer);
    std::lock_guard<std::mutex> lock(w.armLock);
    w.arms[timer - 1].fetch_add(1);
    if (ms != 0) {
        guiTimerSet(handle, ms, 0);
    } else if (handle != 0) {
        stopTimer(handle);
    }
}

GuiWidgetSetting& guiWidgetRecord(void)
{
    return widget().setting;
}

std::mutex& guiWidgetRecordLock(void)
{
    return widget().lock;
}

GuiWidgetCbkTable guiWidgetCbkGet(void)
{
    std::lock_guard<std::mutex> lock(widget().lock);
    return widget().cbk;
}

void guiWidgetSettingRefresh(void)
{
    GuiWidget& w = widget();
    std::lock_guard<std::mutex> lock(w.lock);
    if (w.cbk.slot[GUI_WIDGET_CBK_WIDGET_SETTING_GET] != nullptr) {
        DBG_MOD_INFO(gGuiDbg, "setting_get_cbk!");
        tableSlotCall<GUI_WIDGET_CBK_WIDGET_SETTING_GET>(w.cbk, &w.setting);
    }
}

int32_t guiWidgetSlotCall(GuiWidgetCbkSlot slot, void* arg)
{
    const GuiWidgetCbkTable cbk = guiWidgetCbkGet();
    if (slot >= GUI_WIDGET_CBK_SLOTS || cbk.slot[slot] == nullptr) {
        return 0;
    }
    return cbk.slot[slot](arg);
}

void guiWidgetSlotSettingSet(GuiWrapperSettingId id)
{
    const GuiWidgetCbkTable cbk = guiWidgetCbkGet();
    if (cbk.WidgetSettingSet == nullptr) {
        return;
    }
    GuiWidgetSetting copy{};
    guiWidgetSettingGet(&copy);
    cbk.WidgetSettingSet(id, &copy);
}

void guiWidgetVolSend(uint8_t vol)
{
    constexpr uint32_t kVolDeferMs = 500;
    if (guiTonePlayDoneGet() != 0) {
        guiWidgetSlotCall<GUI_WIDGET_CBK_VOL_SET>(&vol);
    } else {
        guiTimerSet(guiWidgetTimerGet(GUI_WIDGET_TIMER_VOL), kVolDeferMs, 0);
    }
}

namespace {

// The volume timers' family: the value goes to its slot once no prompt tone plays; until then the
// timer waits another 500 ms. The value is read when sent, so the latest one goes.
constexpr uint32_t kVolDeferMs = 500;

void volTimeout(GuiWidgetTimer timer, GuiWidgetSlotOf<uint8_t> slot, bool syncVol)
{
    if (guiTonePlayDoneGet() == 0) {
        guiTimerSet(guiWidgetTimerGet(timer), kVolDeferMs, 0);
        return;
    }
    uint8_t vol = 0;
    {
        std::lock_guard<std::mutex> lock(widget().lock);
        vol = syncVol ? widget().setting.sync_vol : widget().setting.vol;
    }
    guiWidgetSlotCall(slot, &vol);
}

}  // namespace

void guiWidgetVolTimeoutCbk(uint32_t)
{
    volTimeout(GUI_WIDGET_TIMER_VOL, guiWidgetSlot<GUI_WIDGET_CBK_VOL_SET>(), false);
}

void guiWidgetVolSyncTimeoutCbk(uint32_t)
{
    volTimeout(GUI_WIDGET_TIMER_VOL_SYNC, guiWidgetSlot<GUI_WIDGET_CBK_VOL_SYNC>(), false);
}

void guiWidgetVolBtTimeoutCbk(uint32_t)
{
    volTimeout(GUI_WIDGET_TIMER_VOL_BT, guiWidgetSlot<GUI_WIDGET_CBK_VOL_BT_SET>(), true);
}

void guiWidgetVolWirelessTimeoutCbk(uint32_t)
{
    volTimeout(GUI_WIDGET_TIMER_VOL_WIRELESS, guiWidgetSlot<GUI_WIDGET_CBK_VOL_WIRELESS_SET>(), true);
}
