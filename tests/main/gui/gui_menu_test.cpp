// The menu's hooks: the item pair it is handed, asked once per start.
#include "main/gui/gui_menu.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<const void*> gItemGets;

void itemGet(void* item)
{
    gItemGets.push_back(item);
}

void itemSet(uint32_t, const void*)
{
}

TEST(GuiMenu, AsksItsItemsOncePerStartFromThePairItKeeps)
{
    const GuiWrapperMenuCbk pair{itemGet, itemSet};
    guiMenuRegisterCbk(&pair);
    guiMenuRegisterCbk(nullptr);  // ignored: the pair stays
    guiMenuInit();
    guiMenuInit();
    ASSERT_EQ(gItemGets.size(), 1u);
    // The callback gets the menu's own copy of the pair, not the caller's.
    EXPECT_NE(gItemGets[0], &pair);
    EXPECT_EQ(static_cast<const GuiWrapperMenuCbk*>(gItemGets[0])->item_get, itemGet);
    guiMenuExit();
    guiMenuInit();
    EXPECT_EQ(gItemGets.size(), 2u);
    guiMenuExit();
}

}  // namespace
