/*
 * Runs the configuration store as an application with start, exit and message callbacks. Start-up
 * order matters: the item table is cleared, the groups are initialised, the cache is set up and
 * validated, and only then is the initialised flag set and each update hook run. Besides the GUI
 * timer there is a store path by message: a start message arms a u_timer, its expiry returns as a
 * timer message, and that posts a store message which calls acfgStore. gAcfgApp holds the timer,
 * the application handle and the registration time for these steps.
 */
#include "main/acfg/acfg_app.h"

#include "main/acfg/acfg.h"
#include "main/acfg/acfg_accessor.h"
#include "main/acfg/acfg_app_priv.h"
#include "main/acfg/acfg_cli_priv.h"
#include "main/acfg/acfg_flash_priv.h"
#include "main/acfg/acfg_group_priv.h"
#include "main/acfg/acfg_item_priv.h"
#include "main/acfg/acfg_log_priv.h"
#include "main/acfg/acfg_priv.h"
#include "main/timerd/os_timer.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

struct AcfgAppState {
    std::atomic<os_timer_t*> prStoreUTimer{nullptr};  // the private-message store path's timer
    std::atomic<handle_t> hApp{0};
    std::atomic<int64_t> i8RegisterMs{0};  // monotonic time of the register call, for start-up timing
};

AcfgAppState gAcfgApp;

constexpr uint32_t kScratchSize = 1024;

int64_t monotonicMs()
{
    // The steady clock does not jump when the system time is set, so differences stay meaningful.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void logElapsed(const char* label)
{
    // Times count from registration and are cumulative: "flash init done in 120ms" then "Validate
    // done in 150ms" means validation took about 30.
    DBG_MOD_INFO(gAcfgDbg, "%s in %dms\n", label, static_cast<int>(monotonicMs() - gAcfgApp.i8RegisterMs.load()));
}

void deleteStoreUTimer()
{
    // Swapping in null first makes a second call harmless and lets acfgStartStoreTimer answer
    // ACFGR_NOT_INIT from then on.
    os_timer_t* timer = gAcfgApp.prStoreUTimer.exchange(nullptr);
    if (timer != nullptr) {
        u_timer_stop(timer);
        u_timer_delete(timer);
    }
}

// Arms the store u_timer; its expiry comes back to this application as a timer message with the
// data word 0, which stores on the acfg thread.
int32_t acfgStartStoreTimer()
{
    os_timer_t* timer = gAcfgApp.prStoreUTimer.load();
    if (timer == nullptr) {
        return ACFGR_NOT_INIT;
    }
    // Stopping first restarts the full delay when the timer is already running.
    u_timer_stop(timer);
    const timer_param_t param{timer, acfgGetStoreDelayMs(), TIMER_MODE_ONCE};
    // acfgAppProcessMsgFct acts on a timer message only when its word is 0, so the two must agree.
    const uint32_t word = 0;
    const int32_t ret = u_timer_start(gAcfgApp.hApp.load(), &param, &word, sizeof(word));
    if (ret != 0) {
        DBG_MOD_ERR(gAcfgDbg, "Err:return fail:%d\r\n", static_cast<int>(ret));
    }
    return ret;
}

// Replaces every value that its item's rule refuses (a file from elsewhere, a changed rule) by
// the item's default, straight in the cache.
int32_t validateCache()
{
    std::array<uint8_t, kScratchSize> scratch{};
    for (uint16_t idx = 0; idx < ACFG_ITEM_NUM; ++idx) {
        const AcfgItem* item = acfgGetFilledItem(idx);
        const uint32_t size = item->ui4Type * item->ui2Count;
        // The value must fit the scratch buffer before acfgGet copies it. With 4-byte elements,
        // 256 just fit; an item of 257 needs 1028 bytes, is logged and goes unchecked.
        if (size > kScratchSize) {
            DBG_MOD_ERR(gAcfgDbg, "Err: Too large field size: %s %d>%d\n", item->szName, static_cast<int>(size),
                        static_cast<int>(kScratchSize));
            continue;
        }
        if (item->ui1Enable != 1) {
            continue;
        }
        // Works before the initialised flag is set, because acfgGet does not look at it. An
        // unreadable enabled item ends start-up, whereas a default that cannot be written is only
        // logged.
        if (acfgGet(idx, scratch.data(), nullptr) != ACFGR_OK) {
            DBG_MOD_ERR(gAcfgDbg, "Err: Can't get the value. idx=%d\n", item->ui2Key);
            return ACFGR_INIT_FAIL;
        }
        if (item->pfValidate != nullptr && item->pfValidate(item->ui2Key, scratch.data(), size) == 0) {
            DBG_MOD_INFO(gAcfgDbg, "The item %d is invalid. set to default value\n", item->ui2Key);
            // Writes past acfgSet on purpose of order: no hook runs and no store is requested yet.
            // Start-up calls the hooks itself once all values have been checked.
            if (acfgFlashSet(idx, item->pvDefault, item->ui2DefaultCount) != 0) {
                DBG_MOD_ERR(gAcfgDbg, "Err: Can't Set default value to flash. idx=%d\n", item->ui2Key);
            }
        }
    }
    return ACFGR_OK;
}

}  // namespace

void a_acfg_register(amb_register_info_t* info)
{
    gAcfgApp.i8RegisterMs.store(monotonicMs());
    // With the store already initialised, info is left as the caller passed it.
    if (acfgIsAppCfgInit() || info == nullptr) {
        return;
    }
    amb_fill_register_info(info, ACFG_APP_NAME, {acfgAppInitFct, acfgAppExitFct, acfgAppProcessMsgFct},
                           {65536, 180, 32, 32, 4096});
}

int32_t acfgAppInitFct(const char*, handle_t app)
{
    DBG_MOD_INFO(gAcfgDbg, "Acfg init.\n");
    // Set before anything that sends to this application, since acfgSendMsgToSelf and the store
    // u_timer both address this handle.
    gAcfgApp.hApp.store(app);
    // Deleting the old timer waits for a timed store in progress, so none is running when the
    // table is cleared.
    acfgStoreTimerDelete();
    acfgItemTableClear();
    acfgStoreTimerCreate();

    const int32_t attached = acfgAttachCmdTbl();
    if (attached != 0) {
        DBG_MOD_ERR(gAcfgDbg, "Err: cli attach cmd tbl failed, ret=%ld\r\n", static_cast<long>(attached));
        return ACFGR_INIT_FAIL;
    }
    for (int32_t (*init)() : {acfgGrpBluetoothInit, acfgGrpNetworkInit, acfgGrpCecInit, acfgGrpSystemInit}) {
        const int32_t ret = init();
        // The first group to return a negative value ends start-up with that value; the later ones
        // are not called.
        if (ret < 0) {
            DBG_MOD_ERR(gAcfgDbg, "Err:return fail:%d\r\n", static_cast<int>(ret));
            return ret;
        }
    }
    DBG_MOD_INFO(gAcfgDbg, "Initiating config in flash.\n");
    if (acfgFlashInit() != 0) {
        return ACFGR_INIT_FAIL;
    }
    acfgItemTablePublish();
    logElapsed("flash init done");
    DBG_MOD_INFO(gAcfgDbg, "Validating the config data.\n");
    if (validateCache() != ACFGR_OK) {
        return ACFGR_INIT_FAIL;
    }
    logElapsed("Validate done");
    // Removes a timer left by an earlier start, which the new pointer would otherwise overwrite.
    deleteStoreUTimer();
    os_timer_t* storeUTimer = nullptr;
    const int32_t created = u_timer_create(&storeUTimer);
    if (created < 0) {
        DBG_MOD_ERR(gAcfgDbg, "Err:return fail:%d\r\n", static_cast<int>(created));
        return ACFGR_FAIL;
    }
    gAcfgApp.prStoreUTimer.store(storeUTimer);
    // Set once the values are checked and both timers exist; from here on, store requests take
    // effect.
    acfgSetAppCfgInit(1);

    for (uint16_t idx = 0; idx < ACFG_ITEM_NUM; ++idx) {
        const AcfgItem* item = acfgGetFilledItem(idx);
        if (item->pfUpdate != nullptr) {
            // Runs after the flag is set, so a hook that sets another item gets its store request
            // accepted.
            item->pfUpdate(item->ui2Key);
        }
    }
    logElapsed("Post init done");

    uint8_t volume = 0;
    // A boot volume of 130 becomes 100 and is reported; 100 or less is left alone. A failed read
    // or set does not stop the start.
    if (uAcfgGetVolume(&volume) == ACFGR_OK && volume > 100) {
        DBG_MOD_ERR(gAcfgDbg, "boot up volume[%d] is too high, change to [%d]!\n", volume, 100);
        uAcfgSetVolume(100, 1);
    }
    const uint8_t unmuted = 0;
    // Each start unmutes, so a stored mute does not outlive a restart. This set also requests a
    // store, which carries any defaults put in by validateCache to the file.
    const int32_t ret = acfgSet(IDX_MUTE, &unmuted, 1);
    if (ret != ACFGR_OK) {
        DBG_MOD_ERR(gAcfgDbg, "acfginit acfgset fail, error code: %d\n", static_cast<int>(ret));
        return ret;
    }
    logElapsed("Init Done");
    return ACFGR_OK;
}

int32_t acfgAppExitFct(handle_t, uint32_t)
{
    DBG_MOD_INFO(gAcfgDbg, "APP Exit.\n");
    acfgDetachCmdTbl();
    // Requests from other threads are dropped from here on instead of arming a deleted timer.
    acfgSetAppCfgInit(0);
    // Both timers go before acfgFlashUninit, so that no expiry reaches the cache while it is taken
    // down.
    acfgStoreTimerDelete();
    deleteStoreUTimer();
    acfgFlashUninit();
    return ACFGR_OK;
}

int32_t acfgAppProcessMsgFct(handle_t, uint32_t msgId, const void* data, uint32_t size)
{
    DBG_MOD_INFO(gAcfgDbg, "ACFG get msg, type=%d.\n", static_cast<int>(msgId));
    uint32_t word = 0;
    // The word counts only when all four bytes arrived; memcpy reads it whatever the alignment of
    // data.
    const bool hasWord = data != nullptr && size >= sizeof(word);
    if (hasWord) {
        memcpy(&word, data, sizeof(word));
    }
    if (msgId == E_APP_MSG_TYPE_TIMER) {
        DBG_MOD_INFO(gAcfgDbg, "timer up!\n");
        if (hasWord && word == 0) {
            // Posts a message instead of storing here, so timed and flushed stores share the
            // branch below.
            acfgSendMsgToSelf(ACFG_PRI_MSG_STORE);
        }
    } else if (msgId == E_APP_PRI_ACFG_MSG && hasWord) {
        if (word == ACFG_PRI_MSG_START_TIMER) {
            acfgStartStoreTimer();
        } else if (word == ACFG_PRI_MSG_STORE) {
            // The result is dropped because acfgStore logs its own failures.
            acfgStore();
        } else {
            DBG_MOD_ERR(gAcfgDbg, "Err: unknow pri msg.\n");
        }
    }
    return 0;
}

int32_t acfgFlush(void)
{
    // Only queues the store: 0 means the message was sent, not that the file is written. Use
    // acfgStore for a result on the caller's thread.
    return acfgSendMsgToSelf(ACFG_PRI_MSG_STORE);
}

int32_t acfgSendMsgToSelf(uint32_t body)
{
    // body must be one of the ACFG_PRI_MSG_ values that acfgAppProcessMsgFct compares; another
    // word is only logged there.
    const int32_t ret = u_app_send_msg(gAcfgApp.hApp.load(), E_APP_PRI_ACFG_MSG, &body, sizeof(body), nullptr, 0);
    if (ret != 0) {
        DBG_MOD_ERR(gAcfgDbg, "Err: c_app_send_msg return fail errno=%d\n", static_cast<int>(ret));
    }
    return ret;
}
