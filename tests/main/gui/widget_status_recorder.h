// A wrapper table for the widget tests: every slot records what it was given, the getter slots answer what the case sets, and the
// widget core runs for real on a fresh record in a fresh root.
#pragma once

#include "main/gui/gui_manager.h"
#include "main/gui/gui_widget_core.h"
#include "main/gui/wrapper/gui_wrapper.h"
#include "main/timerd/gui_timer.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <mutex>
#include <vector>

namespace statustest {

struct Call {
    uint32_t slot;
    uint32_t value;
    uint32_t second = 0;  // the second word of the two-word records
    bool operator==(const Call& o) const { return slot == o.slot && value == o.value && second == o.second; }
};

inline std::ostream& operator<<(std::ostream& os, const Call& c)
{
    return os << "{" << c.slot << ", " << c.value << ", " << c.second << "}";
}

struct Recorder {
    std::mutex lock;
    std::vector<Call> calls;
    std::vector<GuiWrapperSettingId> settings;
    uint8_t earc = 1;
    uint8_t plugged = 0;
    uint32_t fileCount = 0;
    int32_t searchResult = 0;
};

inline Recorder& recorder()
{
    static Recorder r;
    return r;
}

template <uint32_t S, typename T>
int32_t record(void* arg)
{
    T v{};
    if (arg != nullptr) {
        std::memcpy(&v, arg, sizeof(v));
    }
    std::lock_guard<std::mutex> guard(recorder().lock);
    recorder().calls.push_back({S, static_cast<uint32_t>(v)});
    return 0;
}

template <uint32_t S>
int32_t recordPair(void* arg)
{
    uint32_t w[2] = {};
    std::memcpy(w, arg, sizeof(w));
    std::lock_guard<std::mutex> guard(recorder().lock);
    recorder().calls.push_back({S, w[0], w[1]});
    return 0;
}

class WidgetTest : public sbtest::SandboxTest {
protected:
    WidgetTest()
    {
        Recorder& r = recorder();
        {
            std::lock_guard<std::mutex> guard(r.lock);
            r.earc = 1;
            r.plugged = 0;
            r.fileCount = 0;
            r.searchResult = 0;
        }
        GuiWidgetCbkTable t = allRecorded(std::make_index_sequence<GUI_WIDGET_CBK_SLOTS>{});
        t.slot[GUI_WIDGET_CBK_WIDGET_SETTING_GET] = nullptr;
        t.slot[GUI_WIDGET_CBK_BT_STS_SET_PROCESS] = record<GUI_WIDGET_CBK_BT_STS_SET_PROCESS, uint16_t>;
        t.slot[GUI_WIDGET_CBK_MUSIC_USB_CTRL] = recordPair<GUI_WIDGET_CBK_MUSIC_USB_CTRL>;
        t.slot[GUI_WIDGET_CBK_HDMI_EARC_STS_GET] = [](void* arg) -> int32_t {
            *static_cast<uint8_t*>(arg) = recorder().earc;
            return 0;
        };
        t.slot[GUI_WIDGET_CBK_USB_UDISK_PLUG_STS_GET] = [](void* arg) -> int32_t {
            *static_cast<uint8_t*>(arg) = recorder().plugged;
            return 0;
        };
        t.slot[GUI_WIDGET_CBK_USB_UDISK_FILELIST_SEARCH] = [](void* arg) -> int32_t {
            *static_cast<uint32_t*>(arg) = recorder().fileCount;
            return recorder().searchResult;
        };
        t.WidgetSettingSet = [](GuiWrapperSettingId id, const GuiWidgetSetting*) {
            std::lock_guard<std::mutex> guard(recorder().lock);
            recorder().settings.push_back(id);
        };
        set([](GuiWidgetSetting& s) { s = GuiWidgetSetting{}; });
        guiManagerAppStateSet(GUI_SYS_STATE_SRC_ARC);
        guiWidgetRegisterCbk(&t);
        guiWidgetInit();
        calls();
        settings();
    }
    ~WidgetTest() override { guiWidgetExit(); }

    // The calls and settings since the last look; the settings are kept for settings().
    static std::vector<Call> calls()
    {
        std::lock_guard<std::mutex> guard(recorder().lock);
        std::vector<Call> out;
        out.swap(recorder().calls);
        return out;
    }
    static std::vector<GuiWrapperSettingId> settings()
    {
        std::lock_guard<std::mutex> guard(recorder().lock);
        std::vector<GuiWrapperSettingId> out;
        out.swap(recorder().settings);
        return out;
    }
    template <typename F>
    static void set(F f)
    {
        std::lock_guard<std::mutex> guard(guiWidgetRecordLock());
        f(guiWidgetRecord());
    }
    static GuiWidgetSetting rec()
    {
        GuiWidgetSetting s{};
        guiWidgetSettingGet(&s);
        return s;
    }
    static bool armed(GuiWidgetTimer t) { return guiTimerActiveStsGet(guiWidgetTimerGet(t)) != 0; }
    // Disarms a timer the case then runs by hand.
    static void disarm(GuiWidgetTimer t) { guiTimerSet(guiWidgetTimerGet(t), 0, 0); }

private:
    // Every slot records the first byte behind its pointer: every argument has one, and the values
    // the cases look at fit in it.
    template <size_t... S>
    static GuiWidgetCbkTable allRecorded(std::index_sequence<S...>)
    {
        GuiWidgetCbkTable t{};
        ((t.slot[S] = record<S, uint8_t>), ...);
        return t;
    }
};

}  // namespace statustest
