// Small steps the status and playback widgets share: a widget timer started or stopped, the
// record read or changed under its lock, a slot called with a copy of a value.
#pragma once

#include "main/gui/gui_widget_core.h"
#include "main/timerd/gui_timer.h"

#include <initializer_list>
#include <mutex>
#include <type_traits>

inline bool guiWidgetTimerRunning(GuiWidgetTimer t)
{
    const uint32_t h = guiWidgetTimerGet(t);
    return h != 0 && guiTimerActiveStsGet(h) != 0;
}

inline void guiWidgetTimerStop(std::initializer_list<GuiWidgetTimer> timers)
{
    for (GuiWidgetTimer t : timers) {
        guiWidgetTimerArm(t, 0);
    }
}

inline void guiWidgetTimerStart(GuiWidgetTimer t, uint32_t ms)
{
    guiWidgetTimerArm(t, ms);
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

// Calls the slot with the address of a copy of `value` (the slot may read or write it). The value
// must be of the slot's own argument type: a near type (a byte for a word) fails to compile.
template <GuiWidgetCbkSlot S, typename T>
int32_t guiWidgetSlotCallWith(T value)
{
    static_assert(std::is_same_v<T, GuiWidgetSlotArgT<S>>, "the value is not of the slot's argument type");
    return guiWidgetSlotCall<S>(&value);
}
