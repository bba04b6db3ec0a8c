/*
 * Stores one settings view per TV protocol and gives both protocols the callbacks that read and
 * write them. A set replaces the whole stored view; a get first refreshes the last byte from the
 * system, then copies the view out. Both views share one mutex, held for the whole get or set.
 */
#include "main/gui/wrapper/wrapper_tv.h"

#include "main/gui/wrapper/gui_wrapper_setting.h"
#include "main/gui/wrapper/wrapper_ezplay.h"
#include "main/gui/wrapper/wrapper_hdmi.h"
#include "main/gui/wrapper/wrapper_roku.h"
#include "main/gui/wrapper/wrapper_upgrade.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// The views as each protocol last set them. The protocols call in under their own locks from the
// input daemon's status thread and the GUI thread.
struct TvViews {
    // Taken inside a protocol's own lock, so code that runs under it must not wait for a
    // protocol's lock.
    std::mutex lock;
    std::array<uint8_t, GUI_WRAPPER_EZPLAY_VIEW_SIZE> ezplay = gGuiWrapperEzplayDefaultSetting;
    std::array<uint8_t, GUI_WRAPPER_ROKU_VIEW_SIZE> roku = gGuiWrapperRokuDefaultSetting;
};

TvViews& views()
{
    // Built on first use, when the defaults are copied in; C++ lets only one thread construct it.
    static TvViews v;
    return v;
}

// Index 5 of the 6-byte EzPlay view; the Roku dimmer below is index 8 of 9.
constexpr size_t kEzplaySymphonyAt = GUI_WRAPPER_EZPLAY_VIEW_SIZE - 1;
constexpr size_t kRokuDimmerAt = GUI_WRAPPER_ROKU_VIEW_SIZE - 1;

}  // namespace

void guiWrapperTvEzplayGet(uint8_t* view)
{
    if (view == nullptr) {
        return;
    }
    TvViews& v = views();
    std::lock_guard<std::mutex> lock(v.lock);
    // Picks up a flag changed outside the protocol, as guiWrapperWidgetEzPlaySymphonyFuncSet does.
    v.ezplay[kEzplaySymphonyAt] = guiWrapperTvSymphonyGet();
    std::copy(v.ezplay.begin(), v.ezplay.end(), view);
}

void guiWrapperTvEzplaySet(const uint8_t* view, uint32_t)
{
    if (view == nullptr) {
        return;
    }
    TvViews& v = views();
    std::lock_guard<std::mutex> lock(v.lock);
    // No length is passed, so the caller's view must hold all 6 bytes.
    std::copy(view, view + v.ezplay.size(), v.ezplay.begin());
    guiWrapperTvSymphonySet(v.ezplay[kEzplaySymphonyAt]);
}

void guiWrapperTvRokuGet(uint8_t* view)
{
    if (view == nullptr) {
        return;
    }
    TvViews& v = views();
    std::lock_guard<std::mutex> lock(v.lock);
    v.roku[kRokuDimmerAt] = static_cast<uint8_t>(guiWrapperLcdDimmerGet());
    std::copy(v.roku.begin(), v.roku.end(), view);
}

void guiWrapperTvRokuSet(const uint8_t* view, uint32_t)
{
    if (view == nullptr) {
        return;
    }
    TvViews& v = views();
    std::lock_guard<std::mutex> lock(v.lock);
    // The dimmer byte is stored too, but the next get overwrites it with the level in use.
    std::copy(view, view + v.roku.size(), v.roku.begin());
}

void guiWrapperTvItemInd(uint32_t)
{
}

void guiWrapperTvCbkRegister(void)
{
    // A local table is enough, because the protocol copies it.
    const GuiWrapperTvCbk roku{guiWrapperTvRokuGet, guiWrapperTvRokuSet, guiWrapperWidgetBtMacGet,
                               guiWrapperHdmiCecSndCbk};
    guiWrapperRokuRegisterCbk(&roku);
    const GuiWrapperTvCbk ezplay{guiWrapperTvEzplayGet, guiWrapperTvEzplaySet, guiWrapperWidgetBtMacGet,
                                 guiWrapperHdmiCecSndCbk};
    guiWrapperEzplayRegisterCbk(&ezplay);
}
