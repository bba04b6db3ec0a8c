// The menu: the GUI manager's hook for a front-panel menu. Its event entry points do nothing of
// their own; what the user sees of the menu comes from the widgets the event tables call beside
// them and from the menu state they set. Runs on the GUI manager's thread.
#pragma once

#include "main/gui/wrapper/gui_wrapper.h"

#include <cstdint>

// Keeps the wrapper layer's item get and set pair; null is ignored. The wrapper layer hands it
// over at its start, before the menu starts.
void guiMenuRegisterCbk(const GuiWrapperMenuCbk* cbk);
// Once: asks the item-get callback, when there is one, for the menu's items.
void guiMenuInit(void);
void guiMenuExit(void);

void guiMenuAutoStandbyDispEnterProcess(void);
void guiMenuDispEnterProcess(void);
void guiMenuDispSelProcess(uint32_t dir);
void guiMenuDispSetProcess(uint32_t dir);
void guiMenuDispExitProcess(void);
void guiMenuParamResetProcess(void);

// Shows "MENU" on the front display.
void guiMenuItemHomeDisp(uint32_t item);
// The home item has nothing to set: item 0 or a value above 1 is refused ("Param Error!").
void guiMenuItemHomeSet(uint32_t item, uint32_t value);
