/*
 * Runs the application manager: amProcess takes one queued request at a time on the manager's
 * thread and routes it by message id. An application is a slot index shared by two tables, its
 * name in aacNames and its handle in ahApps, where 0 means not started. Registration appends a
 * name, start fills the handle, exit clears it, and broadcast and dispatch read the handles to
 * post messages on. Start and exit block on pBinSema until amNotify has written the outcome
 * through the tag. u_am_init has to run before the manager starts, because it wipes the tables and
 * the semaphore pointers that amInit fills.
 */
#include "main/am/am.h"

#include "main/am/amb/amb.h"
#include "main/cli/cli.h"
#include "main/cli/dbg_level.h"
#include "main/mw/os_pthread/os_sema.h"
#include "main/mw/os_pthread/os_thread.h"
#include "main/mw/os_pthread/os_tick.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <initializer_list>

namespace {

// With a 10 ms pause after each failed try, a post is given up after about 110 ms.
constexpr uint32_t kPostTries = 11;
constexpr uint32_t kPostRetryMs = 10;
constexpr uint32_t kTickWindowMs = 1000;

// Application slots are written on the manager's thread only; lookups from any thread read a
// slot's name once the count covers it.
struct AmState {
    handle_t hSelf = 0;
    sema_t* pMutex = nullptr;
    sema_t* pBinSema = nullptr;  // the manager waits here for a started or exiting application
    DbgModule dbg{"<AM>", "am", DBG_LAYER_APP, 0};
    // Same index as aacNames; 0 means registered but not started.
    std::array<std::atomic<handle_t>, AM_MAX_APPS> ahApps{};
    // Both the number of names in use and the index of the next free slot; registration only ever
    // raises it.
    std::atomic<uint32_t> ui4AppCount{0};
    char aacNames[AM_MAX_APPS][AM_APP_NAME_LEN + 1] = {};
};

AmState gAm;

// What the manager waits on while an application it starts runs its init. `ok` comes first: the
// completion codes write the tag's first byte.
struct StartWait {
    uint8_t ok;
    // The callback receives just a handle and this tag, so the slot travels here to tell it which
    // entry of ahApps to fill.
    uint32_t slot;
};
static_assert(offsetof(StartWait, ok) == 0, "the ok byte is the tag's first byte");

// The manager's own waits: codes 1, 4 and 7 report success in the tag's ok byte, 2, 5 and 8 failure.
int32_t amNotify(handle_t app, aee_nfy_tag_t tag, uint32_t code)
{
    switch (code) {
    case AEE_NFY_BEFORE_INIT:
        // Only a start posts an init: its slot holds the handle before the init runs, so the
        // application can already be addressed from its init.
        if (tag != 0) {
            gAm.ahApps[reinterpret_cast<const StartWait*>(tag)->slot].store(app);
        }
        return 0;
    case AEE_NFY_BEFORE_EXIT:
    case AEE_NFY_BEFORE_MSG:
        return 0;
    case AEE_NFY_INIT_OK:
    case AEE_NFY_EXIT_OK:
    case AEE_NFY_MSG_OK:
    case AEE_NFY_INIT_FAIL:
    case AEE_NFY_EXIT_FAIL:
    case AEE_NFY_MSG_FAIL:
        // Messages posted by broadcast and postWithRetry carry tag 0 because nobody waits for
        // them. Unlocking for those would leave the semaphore signalled, and the next start or
        // exit would read its ok byte too early.
        if (tag != 0) {
            const bool ok = code == AEE_NFY_INIT_OK || code == AEE_NFY_EXIT_OK || code == AEE_NFY_MSG_OK;
            *reinterpret_cast<uint8_t*>(tag) = ok ? 1 : 0;
            // The unlock comes last: the tag points into the waiter's stack frame, which may be
            // gone as soon as the waiter wakes.
            uSemaUnlock(gAm.pBinSema);
        }
        return 0;
    default:
        DBG_MOD_ERR(gAm.dbg, "<AM> ERR: unknown message, handle = %d, tag=%p\n\r", static_cast<int>(app),
                    reinterpret_cast<void*>(tag));
        return 0;
    }
}

const char* slotName(uint32_t i)
{
    return gAm.aacNames[i];
}

// Finds a registered name whether or not the application runs. The acquire load pairs with the
// release store in registerName, so the characters of each name below the count are visible here.
int32_t findSlot(const char* name)
{
    const uint32_t count = gAm.ui4AppCount.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < count; ++i) {
        if (strcmp(slotName(i), name) == 0) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

// Like findSlot, but a slot without a handle does not match, so a registered application that is
// not running gives -1 just as an unknown name does.
int32_t findStartedSlot(const char* name)
{
    const uint32_t count = gAm.ui4AppCount.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < count; ++i) {
        if (gAm.ahApps[i].load() != 0 && strcmp(slotName(i), name) == 0) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

// A request payload naming an application: at most 16 characters, terminated here.
void payloadName(const void* data, uint32_t size, char (&name)[AM_APP_NAME_LEN + 1])
{
    // Null data gives an empty name. A payload of 6 bytes is copied whole; one of 40 bytes is cut
    // to 16, which leaves name[16] for the terminator.
    const uint32_t n = data == nullptr ? 0 : (size < AM_APP_NAME_LEN ? size : AM_APP_NAME_LEN);
    if (n != 0) {
        memcpy(name, data, n);
    }
    name[n] = '\0';
}

// Posts to an application, absorbing a full queue by retrying.
int32_t postWithRetry(handle_t app, uint32_t msgId, const void* data, uint32_t size)
{
    int32_t res = AMR_FAIL;
    for (uint32_t i = 0; i < kPostTries; ++i) {
        res = u_app_send_msg(app, msgId, data, size, amNotify, 0);
        if (res == 0) {
            break;
        }
        uThreadDelay(kPostRetryMs);
    }
    return res;
}

// Needs both a registration record, which supplies the functions and sizes, and a name slot, which
// will hold the handle. The slot is reserved by registerName, never by a start.
int32_t startApp(const char* name)
{
    amb_register_info_t* info = u_amb_get_register_info(name);
    if (info == nullptr) {
        DBG_MOD_ERR(gAm.dbg, "<AM> ERR: cannot find registration information of %s\n\r", name);
        return AMR_NOT_FOUND;
    }
    const int32_t slot = findSlot(name);
    if (slot < 0) {
        DBG_MOD_ERR(gAm.dbg, "<AM> ERR: cannot find %s or the application had been started = %d\n\r", name,
                    AMR_NOT_FOUND);
        return AMR_NOT_FOUND;
    }
    if (gAm.ahApps[slot].load() != 0) {
        return AMR_STARTED;
    }
    app_start_param_t param{};
    // Application ids are slot numbers plus one, so slot 0 becomes id 1 and no application gets id
    // 0.
    amStartParamFromRecord(info, static_cast<uint32_t>(slot) + 1, &param);
    StartWait wait{0, static_cast<uint32_t>(slot)};
    handle_t app = 0;
    const int32_t res =
        u_app_start(&info->tFct, &param, info->acName, amNotify, reinterpret_cast<aee_nfy_tag_t>(&wait), &app);
    if (res != 0) {
        // Puts the slot back to "not started", whatever the callback may have stored before the
        // start failed.
        gAm.ahApps[slot].store(0);
        DBG_MOD_ERR(gAm.dbg, "<AM> ERR: start %s failed = %d\n\r", name, res);
        return res;
    }
    // The manager serves no other request until the init reports. An init must therefore not make
    // a synchronous broker request: it would wait for the manager while the manager waits for it.
    uSemaLock(gAm.pBinSema, SEMA_OPTION_WAIT);
    if (wait.ok == 0) {
        DBG_MOD_ERR(gAm.dbg, "<AM> ERR: start %s failed\n\r", name);
        // The handle was stored before the init ran, so a failed init has to take it back or the
        // application would count as started.
        gAm.ahApps[slot].store(0);
        return AMR_FAIL;
    }
    return 0;
}

int32_t exitApp(const char* name)
{
    DBG_MOD_INFO(gAm.dbg, "<AM>Call _am_exit_app %s \n\r", name);
    const int32_t slot = findStartedSlot(name);
    if (slot < 0) {
        return AMR_NOT_FOUND;
    }
    DBG_MOD_INFO(gAm.dbg, "<AM> exit %s\n\r", name);
    const handle_t app = gAm.ahApps[slot].load();
    uint8_t ok = 0;
    int32_t res = AMR_FAIL;
    // The loop ends at the first accepted post; `ok` stays 0 until the completion code arrives.
    for (uint32_t i = 0; i < kPostTries && res != 0; ++i) {
        res = u_app_exit(app, 1, amNotify, reinterpret_cast<aee_nfy_tag_t>(&ok));
        if (res != 0) {
            uThreadDelay(kPostRetryMs);
        }
    }
    // Wait only for an exit that was really posted. Without a post no completion code comes, and
    // the manager would block here for good.
    if (res == 0) {
        uSemaLock(gAm.pBinSema, SEMA_OPTION_WAIT);
    }
    if (res != 0 || ok == 0) {
        // An application whose exit function refused keeps running, so it keeps its handle.
        DBG_MOD_ERR(gAm.dbg, "<AM> ERR: exit %s failed = %d\n\r", name, res);
        return AMR_FAIL;
    }
    gAm.ahApps[slot].store(0);
    return 0;
}

int32_t registerName(const void* data, uint32_t size)
{
    // Relaxed is enough, since this thread is the only one that raises the count.
    const uint32_t count = gAm.ui4AppCount.load(std::memory_order_relaxed);
    if (count >= AM_MAX_APPS) {
        DBG_MOD_ERR(gAm.dbg, "<AM> ERR: Buffer overflow,outside the bounds. t_g_am.ui4_app_id= %d. Function:%s\n\r",
                    static_cast<int>(count), __func__);
        return AMR_FAIL;
    }
    payloadName(data, size, gAm.aacNames[count]);
    // Publishing the count after the name is what lets other threads search without a lock: they
    // never look at a slot still being written. Duplicates are not checked here;
    // u_amb_register_app refuses them before it sends the request.
    gAm.ui4AppCount.store(count + 1, std::memory_order_release);
    return 0;
}

int32_t broadcast(const void* data, uint32_t size)
{
    am_broadcast_msg_t msg{};
    if (data == nullptr || size != sizeof(msg)) {
        return AMR_INV_ARG;
    }
    memcpy(&msg, data, sizeof(msg));
    // Checked again on this side because ui4Size is used below as the number of bytes to read from
    // the 24-byte array.
    if (msg.ui4Size > AM_BRDCST_PAYLOAD_MAX) {
        return AMR_INV_ARG;
    }
    int32_t res = 0;
    const uint32_t count = gAm.ui4AppCount.load(std::memory_order_acquire);
    // Counts down without letting the unsigned index wrap: a count of 3 visits slots 2, 1 and 0,
    // and a count of 0 visits none.
    for (uint32_t slot = count; slot-- > 0;) {
        bool posted = false;
        for (uint32_t i = 0; i < kPostTries && !posted; ++i) {
            const handle_t app = gAm.ahApps[slot].load();
            if (app != 0) {
                res = u_app_send_msg(app, msg.ui4MsgId, msg.aui1Data, msg.ui4Size, amNotify, 0);
                posted = res == 0;
            }
            if (!posted) {
                uThreadDelay(kPostRetryMs);
            }
        }
        // An application that is not started has handle 0 and is no error. A failed post to a
        // started one is logged, and the loop goes on to the remaining slots.
        if (!posted && gAm.ahApps[slot].load() != 0) {
            DBG_MOD_ERR(gAm.dbg, "<AM> ERR: broadcast message to %s failed = %d\n\r", slotName(slot), res);
        }
    }
    return res;
}

int32_t dispatch(const void* data, uint32_t size)
{
    am_dispatch_msg_t msg{};
    if (data == nullptr || size != sizeof(msg)) {
        return AMR_INV_ARG;
    }
    memcpy(&msg, data, sizeof(msg));
    if (msg.psName == nullptr || msg.ui4Size > AM_DISPATCH_PAYLOAD_MAX) {
        return AMR_INV_ARG;
    }
    // The manager is addressed through its own handle, so it can be reached whether or not its
    // name has a slot.
    const bool toManager = strcmp(msg.psName, AM_APP_NAME) == 0;
    handle_t app = gAm.hSelf;
    if (!toManager) {
        // An application that is registered but not running is refused here, which the broker's
        // own check does not do.
        const int32_t slot = findStartedSlot(msg.psName);
        if (slot < 0) {
            return AMR_NOT_FOUND;
        }
        app = gAm.ahApps[slot].load();
    }
    const int32_t res = postWithRetry(app, msg.ui4MsgId, msg.aui1Data, msg.ui4Size);
    if (res != 0) {
        if (toManager) {
            DBG_MOD_ERR(gAm.dbg, "<AM> ERR: dispatch message to Application Manager failed = %d\n\r", res);
        } else {
            DBG_MOD_ERR(gAm.dbg, "<AM> ERR: dispatch message to %s failed = %d\n\r", msg.psName, res);
        }
    }
    return res;
}

// Console table "am".
using AmLevelCmds = CliDbgLevelCmds<am_get_dbg_level, am_set_dbg_level>;

int cliGetIcFunc(int, char**)
{
    return 0;
}

const cli_cmd_t gAmCmds[] = {
    AmLevelCmds::gdlRow(CLI_DBG_LEVEL_HELP_BRIEF),
    AmLevelCmds::sdlRow(CLI_DBG_LEVEL_HELP_BRIEF),
    {"get ic func", nullptr, cliGetIcFunc, nullptr, "get ic func", CLI_ACCESS_NORMAL},
    CLI_LAST_CMD,
};

const cli_cmd_t gAmRootCmd[] = {
    {"am", nullptr, nullptr, gAmCmds, "AM commands", CLI_ACCESS_NORMAL},
    CLI_LAST_CMD,
};

int32_t amInit(const char*, handle_t app)
{
    // u_am_init left the level at 0, so errors are switched on before the steps below can fail.
    am_set_dbg_level(DBG_LEVEL_ERROR);
    gAm.hSelf = app;
    DBG_MOD_TRY(gAm.dbg, u_amb_init());
    DBG_MOD_TRY(gAm.dbg, uSemaCreate(&gAm.pMutex, SEMA_TYPE_MUTEX, 1));
    // Starts at 0 so that the first wait blocks until amNotify unlocks it.
    DBG_MOD_TRY(gAm.dbg, uSemaCreate(&gAm.pBinSema, SEMA_TYPE_BINARY, 0));
    DBG_MOD_TRY(gAm.dbg, u_cli_attach_cmd_tbl(gAmRootCmd, CLI_GRP_APP, 0, 0));
    return 0;
}

int32_t amExit(handle_t, uint32_t)
{
    // The console commands go first, so none can be entered while the state behind them is being
    // taken down.
    u_cli_detach_cmd_tbl(gAmRootCmd, CLI_GRP_APP, 0, 0);
    for (sema_t** sema : {&gAm.pMutex, &gAm.pBinSema}) {
        // A semaphore is still null when amInit stopped before creating it.
        if (*sema == nullptr) {
            continue;
        }
        const int32_t res = uSemaDelete(*sema);
        if (res != 0) {
            DBG_MOD_ERR(gAm.dbg, "<AM> ERR: delete semaphore failed = %d\n\r", res);
        }
        *sema = nullptr;
    }
    u_amb_destroy();
    return 0;
}

int32_t amProcess(handle_t, uint32_t msgId, const void* data, uint32_t size)
{
    int32_t res = 0;
    char name[AM_APP_NAME_LEN + 1];
    switch (msgId) {
    case AM_REQ_START_APP:
        payloadName(data, size, name);
        res = startApp(name);
        break;
    case AM_REQ_EXIT_APP:
        payloadName(data, size, name);
        res = exitApp(name);
        break;
    case AM_REQ_REGISTER_NAME:
        res = registerName(data, size);
        break;
    case AM_REQ_BROADCAST:
        res = broadcast(data, size);
        break;
    case AM_REQ_DISPATCH:
        res = dispatch(data, size);
        break;
    default:
        // Ids above 7 are invalid arguments; 0, 2 and 3, the latter two being resume and pause,
        // are unknown requests.
        res = msgId > AM_REQ_DISPATCH ? AMR_INV_ARG : AMR_UNKNOWN_REQ;
        break;
    }
    // Folds every failure into -1, including AMR_STARTED, so a synchronous start of a running
    // application reports failure to its caller.
    return res == AMR_OK ? AMR_OK : AMR_FAIL;
}

}  // namespace

// Call this before the manager runs and before any name is registered. It drops the semaphore
// pointers without deleting them and sets the count back to 0.
void u_am_init(amb_register_info_t* info)
{
    gAm.hSelf = 0;
    gAm.pMutex = nullptr;
    gAm.pBinSema = nullptr;
    gAm.dbg.setLevel(0);
    for (auto& app : gAm.ahApps) {
        app.store(0);
    }
    gAm.ui4AppCount.store(0);
    memset(gAm.aacNames, 0, sizeof(gAm.aacNames));

    *info = amb_register_info_t{};
    // The dispatch record carries a pointer, so on a 64-bit host it is wider than the board's 32.
    constexpr amb_app_sizes_t kSizes = {
        8192, 175, 16, 32, static_cast<uint16_t>(sizeof(am_dispatch_msg_t) > 32 ? sizeof(am_dispatch_msg_t) : 32)};
    // With 8-byte pointers the dispatch record takes 8 + 4 + 20 + 4 = 36 bytes, padded to 40, and
    // the payload limit follows it. With 4-byte pointers it is 32, the size of a broadcast record.
    amb_fill_register_info(info, AM_APP_NAME, {amInit, amExit, amProcess}, kSizes);
}

void u_am_unint(void)
{
    // No callback is passed, so a result of 0 means the exit was posted, not that amExit has
    // finished.
    if (u_app_exit(gAm.hSelf, 0, nullptr, 0) != 0) {
        DBG_MOD_ERR(gAm.dbg, "<app unint>u_app_exit failed\n");
    }
}

int32_t u_am_get_app_handle_from_name(handle_t* handle, const char* name)
{
    DBG_MOD_ERR(gAm.dbg, "u_am_get_app_handle_from_name start.\n");
    if (handle == nullptr || name == nullptr) {
        return AMR_INV_ARG;
    }
    const uint32_t count = gAm.ui4AppCount.load(std::memory_order_acquire);
    if (count >= AM_MAX_APPS) {
        DBG_MOD_ERR(gAm.dbg, "<AM> ERR: Buffer overflow,outside the bounds. t_g_am.ui4_app_id= %d. Function:%s\n\r",
                    static_cast<int>(count), __func__);
        return AMR_FAIL;
    }
    DBG_MOD_ERR(gAm.dbg, "get ps_name : %s\n", name);
    // A registered application that is not running is found too. The call then succeeds with
    // handle 0, so callers must test the handle as well as the result.
    const int32_t slot = findSlot(name);
    if (slot < 0) {
        DBG_MOD_ERR(gAm.dbg, "u_am_get_app_handle_from_name finshed.\n");
        return AMR_NOT_FOUND;
    }
    *handle = gAm.ahApps[slot].load();
    DBG_MOD_ERR(gAm.dbg, "get handle success!*pt_handle=%d\n", static_cast<int>(*handle));
    return 0;
}

// Despite its name this returns the number of registered names; valid indexes for am_get_app_name
// run from 0 to one less.
uint32_t am_get_app_id(void)
{
    return gAm.ui4AppCount.load(std::memory_order_acquire);
}

const char* am_get_app_name(uint32_t index)
{
    // The returned pointer refers to the table itself. It stays usable because a published name is
    // neither moved nor rewritten until u_am_init clears the table.
    return index < am_get_app_id() ? slotName(index) : nullptr;
}

void amStartParamFromRecord(const amb_register_info_t* info, uint32_t appId, app_start_param_t* param)
{
    *param = app_start_param_t{};
    param->ui8Reserved = ~0ULL;
    param->ui4StackSize = info->ui4StackSize;
    param->ui1Priority = info->ui1Priority;
    param->ui2SecCount = info->ui2SecCount;
    param->ui4AppId = appId;
    param->ui2QueueLen = info->ui2QueueLen;
    // Every application must be able to receive a broadcast, so a smaller limit is raised to 24: a
    // record asking for 8 gets 24, one asking for 40 keeps 40.
    param->ui2MaxPayload = info->ui2MaxPayload < AM_BRDCST_PAYLOAD_MAX ? static_cast<uint16_t>(AM_BRDCST_PAYLOAD_MAX)
                                                                       : info->ui2MaxPayload;
}

uint16_t am_get_dbg_level(void)
{
    return gAm.dbg.level();
}

void am_set_dbg_level(uint16_t newLevel)
{
    gAm.dbg.setLevel(newLevel & DBG_LEVEL_ALL);
}

int32_t amSendMsgToSelf(uint32_t msgId, const void* data, uint32_t size)
{
    const int32_t res = postWithRetry(gAm.hSelf, msgId, data, size);
    if (res != 0) {
        DBG_MOD_ERR(gAm.dbg, "<AM> ERR: send message = %d failed = %d\n\r", static_cast<int>(msgId), res);
    }
    return res;
}

int32_t amBroadcastLifecycle(const char* appName, uint32_t type)
{
    if (appName == nullptr) {
        return -2;
    }
    am_broadcast_msg_t msg{};
    msg.ui4MsgId = type;
    char name[AM_APP_NAME_LEN + 1] = {};
    // strncpy adds no terminator when the name has 16 characters or more; the zeroed 17th byte
    // supplies it.
    strncpy(name, appName, AM_APP_NAME_LEN);
    // The terminator is sent too: "clock" gives 6, and the longest name gives 17, which fits the
    // 24-byte payload.
    msg.ui4Size = static_cast<uint32_t>(strlen(name)) + 1;
    memcpy(msg.aui1Data, name, msg.ui4Size);
    DBG_MOD_INFO(gAm.dbg, "<AM> broadcast lifecycle messages, app = %s, type = %d\n\r", name, static_cast<int>(type));
    // This only queues the request. The manager delivers it later in broadcast(), so 0 does not
    // mean that any application has received it.
    const int32_t res = amSendMsgToSelf(AM_REQ_BROADCAST, &msg, sizeof(msg));
    if (res != 0) {
        DBG_MOD_ERR(gAm.dbg, "<AM> ERR: broadcast message failed = %d\n\r", res);
    }
    return res;
}

bool amIsWithinSecondOfTick(uint32_t tick)
{
    if (tick == 0) {
        return true;
    }
    const uint32_t now = u_os_get_sys_tick();
    // Also keeps the unsigned subtraction below from wrapping.
    if (tick > now) {
        return false;
    }
    // The product needs 64 bits. With a 10 ms period, 100 ticks give 1000 and still count while
    // 101 do not, but 429496730 ticks would wrap to 4 in 32 bits and look recent.
    return static_cast<uint64_t>(now - tick) * u_os_get_sys_tick_period() <= kTickWindowMs;
}
