// For widget tests over the real widget core: wrapper-table slots that record what they are given
// (the slot and the value behind its pointer, 0 for none) and a setting store that records the ids
// it is asked to store, with the widget record's helpers.
#pragma once

#include "main/gui/gui_widget_core.h"
#include "main/gui/wrapper/gui_wrapper.h"

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace widgettest {

using Call = std::pair<uint32_t, uint32_t>;
using Calls = std::vector<Call>;
using Settings = std::vector<GuiWrapperSettingId>;

struct Recorded {
    std::mutex lock;
    Calls calls;
    Settings settings;
};

inline Recorded& recorded()
{
    static Recorded r;
    return r;
}

// A pointer slot that records itself; T is the type the widget's pointer points at.
template <uint32_t S, typename T>
int32_t record(void* arg)
{
    Recorded& r = recorded();
    std::lock_guard<std::mutex> lock(r.lock);
    r.calls.push_back({S, arg != nullptr ? static_cast<uint32_t>(*static_cast<T*>(arg)) : 0});
    return 0;
}

inline void settingSet(GuiWrapperSettingId id, const GuiWidgetSetting*)
{
    Recorded& r = recorded();
    std::lock_guard<std::mutex> lock(r.lock);
    r.settings.push_back(id);
}

// The slot calls and the stored settings since the last look (both are emptied).
inline std::pair<Calls, Settings> taken()
{
    Recorded& r = recorded();
    std::lock_guard<std::mutex> lock(r.lock);
    std::pair<Calls, Settings> out{r.calls, r.settings};
    r.calls.clear();
    r.settings.clear();
    return out;
}

inline Calls calls()
{
    return taken().first;
}

// Changes the widget record under its lock.
template <typename F>
void set(F f)
{
    std::lock_guard<std::mutex> lock(guiWidgetRecordLock());
    f(guiWidgetRecord());
}

inline GuiWidgetSetting rec()
{
    GuiWidgetSetting s{};
    guiWidgetSettingGet(&s);
    return s;
}

}  // namespace widgettest
