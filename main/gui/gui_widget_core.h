// The widget core: the widgets' one object (their setting record, their sixteen one-shot timers
// and their copy of the wrapper table), its start and stop, and the calls other modules make on it.
#pragma once

#include "main/gui/gui_manager.h"
#include "main/gui/wrapper/gui_wrapper_setting.h"
#include "main/gui/wrapper/gui_wrapper.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <type_traits>

// The widget timers, numbered as the widgets name them.
enum GuiWidgetTimer : uint32_t {
    GUI_WIDGET_TIMER_VER_DISP = 1,
    GUI_WIDGET_TIMER_SRC_TOGGLE = 2,
    GUI_WIDGET_TIMER_SRC_BT = 3,
    GUI_WIDGET_TIMER_MUTE_TOGGLE = 4,
    GUI_WIDGET_TIMER_MUTE_DISP = 5,
    GUI_WIDGET_TIMER_UNMUTE = 6,
    GUI_WIDGET_TIMER_UNMUTE_HDMI = 7,
    GUI_WIDGET_TIMER_VOL = 8,
    GUI_WIDGET_TIMER_VOL_SYNC = 9,
    GUI_WIDGET_TIMER_VOL_BT = 10,
    GUI_WIDGET_TIMER_VOL_WIRELESS = 11,
    GUI_WIDGET_TIMER_SHOP_DISP = 12,
    GUI_WIDGET_TIMER_USB_CTRL = 13,
    GUI_WIDGET_TIMER_USB_PLAY = 14,
    GUI_WIDGET_TIMER_USB_OFFLINE = 15,
    GUI_WIDGET_TIMER_WIRELESS_PAIR = 16,
};
constexpr uint32_t GUI_WIDGET_TIMERS = 16;

void guiWidgetInit(void);
void guiWidgetExit(void);
// Copies the wrapper table; a null table is ignored.
void guiWidgetRegisterCbk(const GuiWidgetCbkTable* table);
// A copy of the whole setting record, from any thread.
void guiWidgetSettingGet(GuiWidgetSetting* out);
// Runs before every GUI event: a user event ends a running version display.
void guiWidgetEvtCusProcess(const GuiMsg* msg);
uint8_t guiWidgetMuteStsGet(void);
void guiWidgetShopDispTimerStop(void);
// Stops everything the widgets have running, before a power change.
void guiWidgetDispPlayerStop(void);
// For the widget handlers (GUI thread): the record and the table. The record's lock is held around
// every change, since other threads copy the record; it is never held across a slot call except
// slot 0's refresh.
GuiWidgetSetting& guiWidgetRecord(void);
std::mutex& guiWidgetRecordLock(void);
GuiWidgetCbkTable guiWidgetCbkGet(void);
// Slot 0 refreshes the record from the wrapper layer ("setting_get_cbk!").
void guiWidgetSettingRefresh(void);
// Calls a pointer slot when it is set; 0 when it is not.
int32_t guiWidgetSlotCall(GuiWidgetCbkSlot slot, void* arg);
// The same with the slot named at compile time: the pointer must point to the slot's own argument
// type (a slot that reads nothing takes nullptr), so a wrong type fails to compile. The raw form
// above is for the table's owner (slot 0 and the calls made before the table is copied).
template <GuiWidgetCbkSlot S>
using GuiWidgetSlotPtr =
    std::conditional_t<std::is_void_v<GuiWidgetSlotArgT<S>>, std::nullptr_t, GuiWidgetSlotArgT<S>*>;
template <GuiWidgetCbkSlot S>
int32_t guiWidgetSlotCall(GuiWidgetSlotPtr<S> arg)
{
    return guiWidgetSlotCall(S, arg);
}
// A slot kept in a table or passed along, with its argument type: made only by guiWidgetSlot<S>()
// and called only with a pointer to that type.
template <typename T>
struct GuiWidgetSlotOf {
    GuiWidgetCbkSlot id;
};
template <GuiWidgetCbkSlot S>
constexpr GuiWidgetSlotOf<GuiWidgetSlotArgT<S>> guiWidgetSlot()
{
    return {S};
}
template <typename T>
int32_t guiWidgetSlotCall(GuiWidgetSlotOf<T> slot, T* arg)
{
    return guiWidgetSlotCall(slot.id, arg);
}
void guiWidgetSlotSettingSet(GuiWrapperSettingId id);
// The rule of the derived fields (vol, tone_vol, lcd_dimmer_lvl): the field in use and the day or
// night copy that the EQ mode selects take `value`. Returns the setting id that stores that copy.
template <typename T>
GuiWrapperSettingId guiWidgetDerivedSet(GuiWidgetSetting& s, T GuiWidgetSetting::*inUse, T GuiWidgetSetting::*day,
                                        GuiWrapperSettingId dayId, T GuiWidgetSetting::*night,
                                        GuiWrapperSettingId nightId, T value)
{
    s.*inUse = value;
    if (s.eq_mode == GUI_EQ_MODE_NIGHT) {
        s.*night = value;
        return nightId;
    }
    s.*day = value;
    return dayId;
}

// Slot VolSet with `vol` now, or, while a prompt tone still plays, the volume timer (500 ms), which
// sends the volume of the record then.
void guiWidgetVolSend(uint8_t vol);

// The handle of a widget timer (0 when it does not exist).
uint32_t guiWidgetTimerGet(GuiWidgetTimer timer);
// Arms a widget timer for `ms`, or stops it (0). Every arm and stop is counted: a fire still on its
// way to the GUI thread belongs to an earlier count and is dropped there.
void guiWidgetTimerArm(GuiWidgetTimer timer, uint32_t ms);
// The GUI thread's turn of a timer that shows what it reads (the version, mute, shop, USB-offline
// and wireless-pair timers), posted as E_GUI_SYS_EVT_WIDGET_TIMER with the count of arms and stops
// it fired under. It runs only if no arm or stop came since; any other id does nothing.
void guiWidgetTimerProcess(uint8_t timer, uint32_t arm);
