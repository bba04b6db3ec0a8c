/*
 * Keeps the wrapper layer's menu callbacks and one started flag. Registration fills the pair, and
 * init reads it once until exit clears the flag.
 */
#include "main/gui/gui_menu.h"

#include "main/gui/gui_ops.h"
#include "main/timerd/gui_log.h"

namespace {

struct GuiMenu {
    uint8_t init = 0;
    GuiWrapperMenuCbk cbk{};
};

// Defined before the load-time registration below, so it is initialised before a pair can arrive.
GuiMenu gGuiMenuThisObj;

}  // namespace

void guiMenuRegisterCbk(const GuiWrapperMenuCbk* cbk)
{
    if (cbk != nullptr) {
        gGuiMenuThisObj.cbk = *cbk;
    }
}

// The wrapper layer sits below the menu: the menu names itself as the receiver of the pair when the
// program loads.
[[maybe_unused]] const bool gMenuCbkReceiverNamed = (guiWrapperMenuCbkReceiverSet(guiMenuRegisterCbk), true);

void guiMenuInit(void)
{
    GuiMenu& m = gGuiMenuThisObj;
    if (m.init != 0) {
        return;
    }
    if (m.cbk.item_get != nullptr) {
        DBG_MOD_INFO(gGuiDbg, "item_get_cbk!");
        m.cbk.item_get(&m.cbk);
    }
    // Set even without a callback: a pair registered later is not asked until exit and another
    // init.
    m.init = 1;
}

void guiMenuExit(void)
{
    gGuiMenuThisObj.init = 0;
}

void guiMenuAutoStandbyDispEnterProcess(void)
{
}

void guiMenuDispEnterProcess(void)
{
}

void guiMenuDispSelProcess(uint32_t)
{
}

void guiMenuDispSetProcess(uint32_t)
{
}

void guiMenuDispExitProcess(void)
{
}

void guiMenuParamResetProcess(void)
{
}

void guiMenuItemHomeDisp(uint32_t)
{
    // Without a completion function the text gets no timed end.
    guiOpsDispAdaptiveStr("MENU", nullptr);
}

void guiMenuItemHomeSet(uint32_t item, uint32_t value)
{
    // Item 1 with value 1 passes; value 2 is refused.
    if (item == 0 || value > 1) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    DBG_MOD_INFO(gGuiDbg, "No Setting!");
}
