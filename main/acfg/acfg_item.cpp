/*
 * Keeps the item descriptors in one static table behind a published flag. acfgGetItem hands out a
 * writable slot whatever the flag says, while acfgGetFilledItem reads the flag with acquire,
 * paired with the release in acfgItemTablePublish, so a thread that sees it set also sees the
 * fields written before it.
 */
#include "main/acfg/acfg_item_priv.h"

#include "main/acfg/acfg_log_priv.h"

#include <array>
#include <atomic>

namespace {

struct ItemTable {
    std::array<AcfgItem, ACFG_ITEM_NUM> items{};
    // Set once the table is filled: readers on other threads acquire it before any field.
    std::atomic<bool> fgPublished{false};
};

// Returned for a valid index before publication, so callers can test ui1Enable without a null
// check.
const AcfgItem kUnusedItem{};

ItemTable gTable;

}  // namespace

AcfgItem* acfgGetItem(uint16_t idx)
{
    if (idx >= ACFG_ITEM_NUM) {
        DBG_MOD_ERR(gAcfgSmDbg, "Err: index out of range for ACFG.\n");
        return nullptr;
    }
    return &gTable.items[idx];
}

const AcfgItem* acfgGetFilledItem(uint16_t idx)
{
    if (idx >= ACFG_ITEM_NUM) {
        DBG_MOD_ERR(gAcfgSmDbg, "Err: index out of range for ACFG.\n");
        return nullptr;
    }
    return gTable.fgPublished.load(std::memory_order_acquire) ? &gTable.items[idx] : &kUnusedItem;
}

void acfgItemTableClear(void)
{
    gTable.fgPublished.store(false, std::memory_order_release);
    gTable.items.fill(AcfgItem{});
}

void acfgItemTablePublish(void)
{
    gTable.fgPublished.store(true, std::memory_order_release);
}
