// Small steps the status and playback widgets share: a widget timer started or stopped, the
// record read or changed under its lock, a slot called with a copy of a value.
#pragma once

#include "main/gui/gui_widget_core.h"
#include "main/timerd/gui_timer.h"

#include <initializer_list>
#include <mutex>

inline bool guiWidgetTimerRunning(GuiWidgetTimer t)
{
    const uint32_t h = guiWidgetTimerGet(t);
    return h != 0 && guiTimerActiveStsGet(h) != 0;
}

inline void guiWidgetTimerStop(std::initializer_list<GuiWidgetTimer> timers)
{
    for (GuiWidgetTimer t : timers) {
        if (guiWidgetTimerRunning(t)) {
            guiTimerSet(guiWidgetTimerGet(t), 0, 0);
        }
    }
}

inline void guiWidgetTimerStart(GuiWidgetTimer t, uint32_t ms)
{
    guiTimerSet(guiWidgetTimerGet(t), ms, 0);
}

inline GuiWidgetSetting guiWidgetSnapshot()
{
    GuiWidgetSetting copy{};
    guiWidgetSettingGet(&copy);
    return copy;
}

// Timer callbacks write the record too: every change is made under its lock.
template <typename F>
auto guiWidgetChange(F&& f)
{
    std::lock_guard<std::mutex> lock(guiWidgetRecordLock());
    return f(guiWidgetRecord());
}

// Calls the slot with the address of a copy of `value` (the slot may read or write it).
template <typename T>
int32_t guiWidgetSlotCallWith(GuiWidgetCbkSlot slot, T value)
{
    return guiWidgetSlotCall(slot, &value);
}
