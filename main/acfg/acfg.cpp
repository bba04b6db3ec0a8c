/*
 * Checks and copies configuration items in and out of the cache, and decides when the cache is
 * written to file. A set passes the item table's checks, changes the cache, runs the item's update
 * hook and arms a timer whose expiry calls acfgStore. Each further request pushes the expiry back,
 * so a burst of changes ends in one store. gStore holds the initialised flag, which is tested when
 * a store is requested and again, under storeGate, when it runs.
 */
#include "main/acfg/acfg.h"

#include "main/acfg/acfg_flash_priv.h"
#include "main/acfg/acfg_item_priv.h"
#include "main/acfg/acfg_log_priv.h"
#include "main/acfg/acfg_priv.h"
#include "main/timerd/gui_timer.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

struct StoreState {
    // Written at start-up, factory reset and exit; read by every thread that sets an item.
    std::atomic<uint8_t> ui1Init{0};
    // 0 means no timer exists; requests then arm nothing.
    std::atomic<uint32_t> ui4StoreTimer{0};  // the delayed-store GUI timer
    std::atomic<uint32_t> ui4StoreDelayMs{ACFG_STORE_DELAY_MS};
    // Held by a store from its look at the flag to its end, and by a change of the flag: once the
    // flag is cleared no store is running or can start, so removed files stay removed.
    std::mutex storeGate;
};

StoreState gStore;

// ui4Type is the size of one element in bytes; the callers multiply it by a count to get a length.
bool validElementSize(uint32_t size)
{
    return size == 1 || size == 2 || size == 4 || size == 8;
}

void acfgStoreTimeoutCbk(uint32_t)
{
    const int32_t ret = acfgStore();
    // Nobody waits for a timed store, so its failure is only logged, and the timer stays unarmed
    // until the next request.
    if (ret != ACFGR_OK) {
        DBG_MOD_ERR(gAcfgDbg, "Err:return fail:%d\r\n", static_cast<int>(ret));
    }
}

}  // namespace

int32_t acfgSet(uint16_t idx, const void* value, uint16_t count)
{
    DBG_MOD_INFO(gAcfgDbg, "set acfg item, idx=%d.\n", idx);
    if (idx >= ACFG_ITEM_NUM) {
        DBG_MOD_ERR(gAcfgDbg, "Err: index out of range for ACFG.\n");
        return ACFGR_INV_ARG;
    }
    const AcfgItem* item = acfgGetFilledItem(idx);
    if (item->ui1Enable != 1) {
        DBG_MOD_ERR(gAcfgDbg, "Err: item not enable.\n");
        return ACFGR_NOT_ENABLE;
    }
    if (!validElementSize(item->ui4Type)) {
        DBG_MOD_ERR(gAcfgDbg, "Err: invalid type.\n");
        return ACFGR_FAIL;
    }
    // The null test comes first so that the rule is not handed a null value. The rule gets a
    // length in bytes (three 4-byte elements give 12) and refuses with 0.
    if (value == nullptr ||
        (item->pfValidate != nullptr && item->pfValidate(item->ui2Key, value, item->ui4Type * count) == 0)) {
        DBG_MOD_ERR(gAcfgDbg, "Err: validate fail.\n");
        return ACFGR_INV_ARG;
    }
    int32_t ret = ACFGR_OK;
    if (acfgFlashSet(idx, value, count) != 0) {
        DBG_MOD_ERR(gAcfgDbg, "Err: Can't set to flash\n");
        ret = ACFGR_FAIL;
    } else if (item->pfUpdate != nullptr) {
        // The hook gets only the key, so it runs after the cache write and can read the new value
        // back.
        item->pfUpdate(item->ui2Key);
    }
    // The answer stays that of the cache write: a request dropped because the flag is clear does
    // not turn a set into a failure.
    acfgStoreRequest();
    return ret;
}

int32_t acfgGet(uint16_t idx, void* out, uint32_t* size)
{
    if (idx >= ACFG_ITEM_NUM) {
        DBG_MOD_ERR(gAcfgDbg, "Err: index out of range for ACFG.\n");
        return ACFGR_INV_ARG;
    }
    if (acfgGetFilledItem(idx)->ui1Enable != 1) {
        DBG_MOD_ERR(gAcfgDbg, "Err: item not enable.\n");
        return ACFGR_NOT_ENABLE;
    }
    if (out == nullptr) {
        return ACFGR_INV_ARG;
    }
    // out must have room for the whole value, the size that acfgGetSize reports.
    return acfgFlashGet(idx, out, size) == 0 ? ACFGR_OK : ACFGR_FAIL;
}

int32_t acfgGetSize(uint16_t idx, uint32_t* size)
{
    if (idx >= ACFG_ITEM_NUM || size == nullptr) {
        return ACFGR_INV_ARG;
    }
    const AcfgItem* item = acfgGetFilledItem(idx);
    if (!validElementSize(item->ui4Type)) {
        return ACFGR_FAIL;
    }
    *size = item->ui4Type * item->ui2Count;
    return ACFGR_OK;
}

int32_t acfgSetDefault(uint16_t idx)
{
    if (idx >= ACFG_ITEM_NUM) {
        return ACFGR_INV_ARG;
    }
    const AcfgItem* item = acfgGetFilledItem(idx);
    // Going through acfgSet means the default is validated, hooked and stored like any other
    // value. An enabled item without a default block ends in ACFGR_INV_ARG.
    return acfgSet(idx, item->pvDefault, item->ui2DefaultCount);
}

int32_t acfgGetDefault(uint16_t idx, void* out, uint32_t* size)
{
    if (idx >= ACFG_ITEM_NUM || out == nullptr || size == nullptr) {
        return ACFGR_INV_ARG;
    }
    const AcfgItem* item = acfgGetFilledItem(idx);
    *size = item->ui4Type * item->ui2DefaultCount;
    // Without a default block out keeps the caller's bytes, and the result is still 0.
    if (item->pvDefault != nullptr && *size != 0) {
        memcpy(out, item->pvDefault, *size);
    }
    return ACFGR_OK;
}

int32_t acfgStoreRequest(void)
{
    // A quick test without the gate; if the flag is cleared just after it, acfgStore still refuses
    // under the gate.
    if (gStore.ui1Init.load() == 0) {
        DBG_MOD_ERR(gAcfgDbg, "Err: APP not init.\n");
        return ACFGR_OK;
    }
    const uint32_t timer = gStore.ui4StoreTimer.load();
    if (timer != 0) {
        // With a five-minute delay, changes at minutes 0 and 4 lead to one store at minute 9.
        guiTimerSet(timer, gStore.ui4StoreDelayMs.load(), 0);
    }
    return ACFGR_OK;
}

int32_t acfgStore(void)
{
    const std::lock_guard<std::mutex> gate(gStore.storeGate);
    if (gStore.ui1Init.load() == 0) {
        DBG_MOD_ERR(gAcfgDbg, "Err: APP not init.\n");
        return ACFGR_NOT_INIT;
    }
    const int32_t ret = acfgFlashStore();
    if (ret != 0) {
        DBG_MOD_ERR(gAcfgDbg, "Err:Can't store config\n");
    }
    return ret;
}

void acfgStopTimer(void)
{
    const uint32_t timer = gStore.ui4StoreTimer.load();
    // Only the timer is touched; the changes stay in the cache, unwritten, until another store.
    if (guiTimerActiveStsGet(timer) != 0) {
        guiTimerSet(timer, 0, 0);
        DBG_MOD_ERR(gAcfgFlashDbg, "Flush Delay Timer!");
    }
}

void acfgSetAppCfgInit(uint8_t flag)
{
    // Waits for a running store to finish, so this must not be called from inside acfgStore: the
    // mutex is not recursive.
    const std::lock_guard<std::mutex> gate(gStore.storeGate);
    gStore.ui1Init.store(flag);
}

bool acfgIsAppCfgInit(void)
{
    return gStore.ui1Init.load() != 0;
}

void acfgStoreTimerCreate(void)
{
    acfgStoreTimerDelete();
    gStore.ui4StoreTimer.store(guiTimerCreate(acfgStoreTimeoutCbk, 0));
}

void acfgStoreTimerDelete(void)
{
    // Taking the handle out first lets later requests see 0 and gives it to one deleter only. Do
    // not call this while holding storeGate: the expiry being waited for needs that gate.
    const uint32_t timer = gStore.ui4StoreTimer.exchange(0);
    guiTimerDelete(timer);  // waits for a store that its expiry is running
}

uint32_t acfgGetStoreDelayMs(void)
{
    return gStore.ui4StoreDelayMs.load();
}

void acfgSetStoreDelayForTest(uint32_t ms)
{
    gStore.ui4StoreDelayMs.store(ms);
}
