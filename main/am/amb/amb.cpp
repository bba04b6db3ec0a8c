/*
 * Keeps the list of registration records and turns calls from other threads into requests on the
 * manager's queue. The public calls check their arguments, and names against the list, before
 * _amb_send_request_to_am posts anything. An asynchronous request returns once it is queued; a
 * synchronous one sleeps on pBinSema until ambSyncNotify has stored the manager's verdict. The
 * manager's init calls u_amb_init, and until that has created the mutexes, registrations and
 * requests fail.
 */
#include "main/am/amb/amb.h"

#include "main/cli/cli.h"
#include "main/cli/dbg_level.h"
#include "main/mw/os_pthread/os_sema.h"
#include "main/mw/os_pthread/os_thread.h"

#include <atomic>
#include <cstring>
#include <initializer_list>

namespace {

constexpr uint32_t kPostTries = 11;
constexpr uint32_t kPostRetryMs = 10;
constexpr uint32_t kScanActiveMsg = 0x10001;

struct AmbState {
    // Newest first. Records are only added, at start-up, and read without a lock.
    std::atomic<amb_register_info_t*> prHead{nullptr};
    handle_t hAm = 0;  // reference to "app_mngr"
    // Makes the duplicate check and the insertion one step. It is taken before pReqMutex, as
    // registration sends its request while holding it; keep that order.
    sema_t* pRegMutex = nullptr;
    sema_t* pReqMutex = nullptr;  // one synchronous request at a time: they share pBinSema
    // Unlocked by ambSyncNotify once the verdict is written.
    sema_t* pBinSema = nullptr;
    DbgModule dbg{"<AMB>", "amb", DBG_LAYER_APP, DBG_LEVEL_ERROR};
};

AmbState gAmb;

// Reports the manager's verdict on a synchronous request into the caller's ok flag.
int32_t ambSyncNotify(handle_t, aee_nfy_tag_t tag, uint32_t code)
{
    // Codes past the last known one are dropped here, so the default branch below sees only the
    // three failure codes.
    if (tag == 0 || code > AEE_NFY_MSG_FAIL) {
        return 0;
    }
    switch (code) {
    case AEE_NFY_BEFORE_INIT:
    case AEE_NFY_BEFORE_EXIT:
    case AEE_NFY_BEFORE_MSG:
        return 0;
    case AEE_NFY_INIT_OK:
    case AEE_NFY_EXIT_OK:
    case AEE_NFY_MSG_OK:
        *reinterpret_cast<uint8_t*>(tag) = 1;
        break;
    default:
        *reinterpret_cast<uint8_t*>(tag) = 0;
        break;
    }
    // Must follow the write above: the flag is on the requester's stack, and the requester reads
    // it and returns once awake.
    uSemaUnlock(gAmb.pBinSema);
    return 0;
}

int32_t ambAsyncNotify(handle_t, aee_nfy_tag_t, uint32_t)
{
    return 0;
}

// Tries a full queue up to 11 times, but a request that was posted and then refused is not
// repeated. A synchronous call must not come from the manager's own thread, which would sleep
// waiting for itself to serve the request.
int32_t _amb_send_request_to_am(uint32_t request, const void* payload, uint32_t size, bool sync)
{
    if (gAmb.pReqMutex == nullptr) {
        return AMBR_FAIL;
    }
    // Starts at 1 so that an asynchronous request, which gets no verdict, succeeds by being
    // posted. A synchronous one has it overwritten.
    uint8_t ok = 1;
    bool posted = false;
    for (uint32_t i = 0; i < kPostTries && !posted; ++i) {
        if (sync) {
            uSemaLock(gAmb.pReqMutex, SEMA_OPTION_WAIT);
            posted = u_app_send_msg(gAmb.hAm, request, payload, size, ambSyncNotify,
                                    reinterpret_cast<aee_nfy_tag_t>(&ok)) == 0;
            if (posted) {
                // The mutex stays held during this wait. If a second request were posted
                // meanwhile, either requester could wake on the other's unlock and read its flag
                // too soon.
                uSemaLock(gAmb.pBinSema, SEMA_OPTION_WAIT);
            }
            // Released before the delay, so other requesters can get in between two tries.
            uSemaUnlock(gAmb.pReqMutex);
        } else {
            posted = u_app_send_msg(gAmb.hAm, request, payload, size, ambAsyncNotify, 0) == 0;
        }
        if (!posted) {
            uThreadDelay(kPostRetryMs);
        }
    }
    return posted && ok != 0 ? AMBR_OK : AMBR_FAIL;
}

bool withinLimits(const amb_register_info_t* info)
{
    // The limits are inclusive. Priority is the one field with a lower bound; the others have
    // upper bounds.
    return info->ui4StackSize <= amb_limits.ui4MaxStackSize && info->ui1Priority >= amb_limits.ui1MinPriority &&
           info->ui2SecCount <= amb_limits.ui2MaxSecCount && info->ui2QueueLen <= amb_limits.ui2MaxQueueLen &&
           info->ui2MaxPayload <= amb_limits.ui2MaxPayload;
}

bool validRecord(const amb_register_info_t* info)
{
    // The terminator is looked for first, within the field, because later strcmp and strlen calls
    // on this name rely on it.
    return info != nullptr && memchr(info->acName, '\0', sizeof(info->acName)) != nullptr && info->acName[0] != '\0' &&
           info->tFct.pfInit != nullptr && info->tFct.pfExit != nullptr && info->tFct.pfProcess != nullptr &&
           withinLimits(info);
}

// Looks the name up first, so an unknown one is refused without bothering the manager. `line` is a
// log format with one %s for the name.
int32_t appRequest(const char* name, uint32_t request, bool sync, const char* line)
{
    if (name == nullptr) {
        return AMBR_INV_ARG;
    }
    DBG_MOD_API(gAmb.dbg, line, name);
    const amb_register_info_t* info = u_amb_get_register_info(name);
    if (info == nullptr) {
        return AMBR_NOT_FOUND;
    }
    return _amb_send_request_to_am(request, info->acName, sizeof(info->acName), sync);
}

// Console table "amb".
int cliStartApp(int argc, char** argv)
{
    if (argc < 2) {
        return 0;
    }
    char name[AM_APP_NAME_LEN + 1];
    strncpy(name, argv[1], AM_APP_NAME_LEN);
    // strncpy leaves the buffer unterminated when the argument has 16 characters or more.
    name[AM_APP_NAME_LEN] = '\0';
    if (u_amb_get_register_info(name) != nullptr) {
        u_amb_start_app(name);
    }
    return 0;
}

int cliScanActive(int, char**)
{
    // The id is one above AM_BRDCST_MSG_BASE, so it passes the range check, and the message has no
    // payload.
    const am_broadcast_msg_t msg{kScanActiveMsg, {}, 0};
    if (u_amb_broadcast_msg(&msg, 0) != 0) {
        DBG_MOD_ERR(gAmb.dbg, "u_amb_broadcast_msg failed.\n");
        return -12;
    }
    return 0;
}

using AmbLevelCmds = CliDbgLevelCmds<amb_get_dbg_level, amb_set_dbg_level>;

const cli_cmd_t gAmbCmds[] = {
    {"start_app", "s", cliStartApp, nullptr, "Usage: s app_name", CLI_ACCESS_NORMAL},
    {"scan active", "sa", cliScanActive, nullptr, "Usage: sa", CLI_ACCESS_NORMAL},
    AmbLevelCmds::gdlRow(CLI_DBG_LEVEL_HELP_BRIEF),
    AmbLevelCmds::sdlRow(CLI_DBG_LEVEL_HELP_BRIEF),
    CLI_LAST_CMD,
};

const cli_cmd_t gAmbRootCmd[] = {
    {"amb", nullptr, nullptr, gAmbCmds, "AMB commands", CLI_ACCESS_NORMAL},
    CLI_LAST_CMD,
};

}  // namespace

// Links the caller's own record into the list, not a copy. Nothing takes records out again, so the
// record must stay in place for as long as the list is used.
int32_t u_amb_register_app(amb_register_info_t* info)
{
    if (!validRecord(info)) {
        return AMBR_INV_ARG;
    }
    if (gAmb.pRegMutex == nullptr) {
        return AMBR_FAIL;
    }
    uSemaLock(gAmb.pRegMutex, SEMA_OPTION_WAIT);
    if (u_amb_get_register_info(info->acName) != nullptr) {
        uSemaUnlock(gAmb.pRegMutex);
        return AMBR_EXISTS;
    }
    amb_register_info_t* head = gAmb.prHead.load(std::memory_order_relaxed);
    info->prPrev = nullptr;
    info->prNext = head;
    if (head != nullptr) {
        head->prPrev = info;
    }
    // The links are set before this release store, so a reader without the lock sees either the
    // old list or a complete new record.
    gAmb.prHead.store(info, std::memory_order_release);
    // Sent synchronously with pRegMutex still held, so the next registration starts only after the
    // manager has answered this one.
    const int32_t res = _amb_send_request_to_am(AM_REQ_REGISTER_NAME, info->acName,
                                                static_cast<uint32_t>(strlen(info->acName)) + 1, true);
    uSemaUnlock(gAmb.pRegMutex);
    if (res != 0) {
        DBG_MOD_ERR(gAmb.dbg, "_amb_send_request_to_am fail in %s\n", __func__);
    }
    return res;
}

int32_t u_amb_start_app(const char* name)
{
    // AMBR_OK means the request was queued. Whether the application came up is told only by the
    // synchronous variant.
    return appRequest(name, AM_REQ_START_APP, false, "<AMB> start %s\n\r");
}

int32_t u_amb_sync_start_app(const char* name)
{
    // Returns after the application's init has reported. A failed init and an application already
    // running both come back as AMBR_FAIL.
    return appRequest(name, AM_REQ_START_APP, true, "<AMB> sync. start %s\n\r");
}

int32_t u_amb_exit_app(const char* name)
{
    return appRequest(name, AM_REQ_EXIT_APP, false, "<AMB> exit %s\n\r");
}

int32_t u_amb_sync_exit_app(const char* name)
{
    // AMBR_FAIL also covers an application that was not running and one whose exit function
    // refused.
    return appRequest(name, AM_REQ_EXIT_APP, true, "<AMB> sync. exit %s\n\r");
}

int32_t u_amb_resume_app(const char* name)
{
    return appRequest(name, AM_REQ_RESUME_APP, false, "<AMB> resume %s\n\r");
}

int32_t u_amb_pause_app(const char* name)
{
    return appRequest(name, AM_REQ_PAUSE_APP, false, "<AMB> pause %s\n\r");
}

int32_t u_amb_broadcast_msg(const am_broadcast_msg_t* msg, uint8_t sync)
{
    if (msg == nullptr || msg->ui4Size > AM_BRDCST_PAYLOAD_MAX || msg->ui4MsgId < AM_BRDCST_MSG_BASE) {
        return AMBR_INV_ARG;
    }
    // Even a synchronous broadcast waits only until the manager has posted the message to the
    // applications, not until they have handled it.
    return _amb_send_request_to_am(AM_REQ_BROADCAST, msg, sizeof(*msg), sync != 0);
}

int32_t u_amb_dispatch_msg(const am_dispatch_msg_t* msg)
{
    if (msg == nullptr || msg->ui4Size > AM_DISPATCH_PAYLOAD_MAX) {
        return AMBR_INV_ARG;
    }
    // The manager's name is accepted without a record. A registered application that is not
    // running passes this check and is refused later on the manager's thread, where the caller no
    // longer sees it.
    if (msg->psName == nullptr ||
        (strcmp(msg->psName, AM_APP_NAME) != 0 && u_amb_get_register_info(msg->psName) == nullptr)) {
        return AMBR_NOT_FOUND;
    }
    return _amb_send_request_to_am(AM_REQ_DISPATCH, msg, sizeof(*msg), false);
}

// Takes no lock, so u_amb_register_app can call it while holding pRegMutex. The acquire load pairs
// with the release store there, and the result is the listed record itself.
amb_register_info_t* u_amb_get_register_info(const char* name)
{
    if (name == nullptr) {
        return nullptr;
    }
    for (amb_register_info_t* p = gAmb.prHead.load(std::memory_order_acquire); p != nullptr; p = p->prNext) {
        if (strcmp(p->acName, name) == 0) {
            return p;
        }
    }
    return nullptr;
}

int32_t u_amb_init(void)
{
    DBG_MOD_API(gAmb.dbg, "<AMB> u_amb_init\n\r");
    // Takes a reference that u_amb_destroy gives back.
    DBG_MOD_TRY(gAmb.dbg, u_aee_get_handle(AM_APP_NAME, &gAmb.hAm));
    DBG_MOD_TRY(gAmb.dbg, uSemaCreate(&gAmb.pRegMutex, SEMA_TYPE_MUTEX, 1));
    DBG_MOD_TRY(gAmb.dbg, uSemaCreate(&gAmb.pReqMutex, SEMA_TYPE_MUTEX, 1));
    DBG_MOD_TRY(gAmb.dbg, uSemaCreate(&gAmb.pBinSema, SEMA_TYPE_BINARY, 0));
    DBG_MOD_TRY(gAmb.dbg, u_cli_attach_cmd_tbl(gAmbRootCmd, CLI_GRP_APP, 0, 0));
    return 0;
}

// Failures are logged and the teardown goes on, so one bad delete does not keep the rest alive.
// The record list is left as it is.
int32_t u_amb_destroy(void)
{
    DBG_MOD_API(gAmb.dbg, "<AMB> u_amb_destroy\n\r");
    u_cli_detach_cmd_tbl(gAmbRootCmd, CLI_GRP_APP, 0, 0);
    int32_t res = u_aee_free_handle(&gAmb.hAm);
    if (res != 0) {
        DBG_MOD_ERR(gAmb.dbg, "<AMB> ERR: free handle failed = %d\n\r", res);
    }
    gAmb.hAm = 0;
    for (sema_t** mutex : {&gAmb.pRegMutex, &gAmb.pReqMutex}) {
        if (*mutex != nullptr && (res = uSemaDelete(*mutex)) != 0) {
            DBG_MOD_ERR(gAmb.dbg, "<AMB> ERR: free mutex semaphore failed = %d\n\r", res);
        }
        *mutex = nullptr;
    }
    if (gAmb.pBinSema != nullptr && (res = uSemaDelete(gAmb.pBinSema)) != 0) {
        DBG_MOD_ERR(gAmb.dbg, "<AMB> ERR: free binary semaphore failed = %d\n\r", res);
    }
    gAmb.pBinSema = nullptr;
    return 0;
}

uint16_t amb_get_dbg_level(void)
{
    return gAmb.dbg.level();
}

void amb_set_dbg_level(uint16_t newLevel)
{
    gAmb.dbg.setLevel(newLevel & DBG_LEVEL_ALL);
}

void amb_fill_register_info(amb_register_info_t* info, const char* name, const app_fct_t& fct,
                            const amb_app_sizes_t& sizes)
{
    // Clearing first provides the terminator and the padding after the name: "app_mngr" copies 8
    // characters, a longer name at most 16. The list links are not set here; u_amb_register_app
    // does that.
    std::memset(info->acName, 0, sizeof info->acName);
    std::memcpy(info->acName, name, strnlen(name, AM_APP_NAME_LEN));
    info->tFct = fct;
    info->ui8Reserved = ~static_cast<uint64_t>(0);
    info->ui4StackSize = sizes.ui4StackSize;
    info->ui1Priority = sizes.ui1Priority;
    info->ui2SecCount = sizes.ui2SecCount;
    info->ui2QueueLen = sizes.ui2QueueLen;
    info->ui2MaxPayload = sizes.ui2MaxPayload;
}
