/*
 * Brings the device manager up in a fixed order and takes it down again. dmMultiThreadInit runs
 * dmInit between uFmInit and dmInitAutomnt. dmInit makes both queues, the list lock and the mount
 * record, starts the hotplug side and the two workers, and registers the six roots last, when a
 * thread is there to read what the hotplug callback posts. The shared state is gCore: dmInitHwComp
 * links descriptors under h_dev_lock, while the queue pointers are atomic so that posters need no
 * lock. A failure inside dmInit goes through teardown, which copes with a half-built core.
 */
#include "main/device_mngr/dm_core.h"

#include "main/device_mngr/dm_automnt.h"
#include "main/device_mngr/dm_brdcst.h"
#include "main/device_mngr/dm_core_priv.h"
#include "main/device_mngr/dm_log.h"
#include "main/device_mngr/dm_mount.h"
#include "main/device_mngr/dm_netmon.h"
#include "main/device_mngr/dmh_nfy.h"
#include "main/device_mngr/u_fm_linux.h"
#include "main/mw/rwlock/rwlock.h"

#include <memory>
#include <new>

namespace {

constexpr uint32_t kQueueDepth = 256;
constexpr uint32_t kWorkerStack = 4096;
constexpr uint8_t kWorkerPriority = 120;
// Equal to DM_DEV_FLAG_SOCKET (1u << 2 = 4), so uDmGetDeviceInfo treats a root as a socket and
// lists the descriptors below it.
constexpr uint32_t kRootDescFlag = 4;

// The approval table this build passes: every medium under the USB roots, and only types 516 and
// 517 under the IDE roots.
constexpr DmAutoMntRow kApproval[] = {{5, 516}, {5, 517}, {4, 512}, {6, 512}};

DmCore gCore;

struct RootUnit {
    uint16_t comp;
    uint32_t unit;
    uint32_t rootId;
    const char* name;
};
// The ids 1 to 6 are passed to dmhRegRootNfyFct. dmInitHwComp looks them up here by component and
// unit, so (87, 1) gives id 5.
constexpr RootUnit kRoots[] = {
    {DRVT_HW_IDE, 0, 1, "DRVT_HW_IDE"}, {DRVT_HW_IDE, 1, 2, "DRVT_HW_IDE"}, {DRVT_HW_IDE, 2, 3, "DRVT_HW_IDE"},
    {DRVT_HW_USB, 0, 4, "DRVT_HW_USB"}, {DRVT_HW_USB, 1, 5, "DRVT_HW_USB"}, {DRVT_HW_USB, 2, 6, "DRVT_HW_USB"},
};

// Agrees without deleting the object. dmInitHwComp may free the handle while a unique_ptr still
// owns the descriptor, and a delete here would then free it twice.
int32_t rootDescFree(handle_t, handle_type, void*, uint32_t, uint8_t)
{
    return 1;
}

// The root descriptor of (component, unit), or nullptr; the caller holds the device list.
DmDevDesc* rootDesc(uint16_t comp, uint32_t unit)
{
    for (DmDevDesc* d = gCore.t_dev_list; d != nullptr; d = d->pt_next) {
        // A root is its own pt_root, which sets it apart from devices below it. For (87, 1) the
        // match is hardware type 4, device type 260 and uMinor 1.
        if (d->pt_root == d && d->tHwType == dmGetHwType(comp) && d->tDevType == dmGetCompDevType(comp) &&
            d->uMinor == unit) {
            return d;
        }
    }
    return nullptr;
}

// Each step first checks that its part exists, so dmInit can call this from any point of failure.
// The quit messages must go out before the queue pointers are cleared below.
void teardown()
{
    if (gCore.t_cb_thread != nullptr) {
        DmCbMsg quit{};
        quit.ui4_quit = 1;
        if (xMsgQSend(gCore.t_cb_queue.load(), &quit, sizeof(quit), 0) != OSR_OK) {
            DBG_MOD_ERR(gDmDbg, "send msg to close cb_msg thread failed!\n");
        }
        gCore.t_cb_thread = nullptr;
    }
    if (gCore.t_nfy_thread != nullptr) {
        const DmNfyReqMsg quit{DM_NFY_REQ_QUIT, 0};
        if (xMsgQSend(gCore.t_nfy_queue.load(), &quit, sizeof(quit), 0) != OSR_OK) {
            DBG_MOD_ERR(gDmDbg, "send msg to close nfy thread failed!\n");
        }
        gCore.t_nfy_thread = nullptr;
    }
    // The queues are named and the threads hold on to them: they go when the threads let go.
    for (std::atomic<msg_q_t*>* q : {&gCore.t_cb_queue, &gCore.t_nfy_queue}) {
        // The exchange hides the queue from dmPostNfyReq and dmPostCbMsg before the delete, so a
        // post that starts later gets -1.
        msg_q_t* queue = q->exchange(nullptr);
        if (queue != nullptr) {
            xMsgQDelete(queue);
        }
    }
    if (gCore.h_dev_lock != 0) {
        uRwlDeleteLock(gCore.h_dev_lock);
        gCore.h_dev_lock = 0;
    }
    // The mount record's lock stays: readers such as USB playback reach it without the core.
    gCore.approval.clear();
    gCore.b_inited.store(0);
}

int32_t createQueue(std::atomic<msg_q_t*>& slot, const char* name, uint32_t size)
{
    msg_q_t* queue = nullptr;
    if (xMsgQCreate(&queue, name, size, kQueueDepth) != OSR_OK) {
        return DMR_RESOURCE;
    }
    slot.store(queue);
    return 0;
}

// The worker's own reference to its queue, so a teardown's delete leaves it usable until it ends.
void attachOwnQueue(const char* name, msg_q_t** out)
{
    // A failed attach leaves null in the caller's pointer, which dmNfyReqThread takes as its
    // reason to end.
    if (xMsgQAttach(out, name) != OSR_OK) {
        *out = nullptr;
    }
}

}  // namespace

DmCore& dmCoreGet()
{
    return gCore;
}

// Steps that succeeded stay up when a later one fails: a failure of dmInitAutomnt, for example,
// does not make this function tear the core down.
int32_t dmMultiThreadInit(void)
{
    int32_t result = uFmInit();
    if (result != 0) {
        DBG_MOD_ERR(gDmDbg, "[DM] %s: #%d: return %d\n", __func__, __LINE__, result);
        return result;
    }
    result = dmInit(kApproval, sizeof(kApproval) / sizeof(kApproval[0]));
    if (result != 0) {
        DBG_MOD_ERR(gDmDbg, "[DM] %s: #%d: return %d\n", __func__, __LINE__, result);
        return result;
    }
    result = dmInitAutomnt();
    if (result != 0) {
        DBG_MOD_ERR(gDmDbg, "[DM] %s: #%d: return %d\n", __func__, __LINE__, result);
        return result;
    }
    result = dmNetworkMonitorStart();
    if (result != 0) {
        DBG_MOD_ERR(gDmDbg, "[DM] %s: #%d: return %d\n", __func__, __LINE__, result);
    }
    return result;
}

int32_t dmInit(const DmAutoMntRow* table, uint32_t count)
{
    // The flag is set only at the end of a successful start and cleared by teardown, so dmInit can
    // be run again after it failed.
    if (gCore.b_inited.load() != 0) {
        return DMR_ALREADY_INIT;
    }
    gCore.t_dev_list = nullptr;
    gCore.b_automnt_init.store(0);
    gCore.b_nfy_thread_done.store(0);
    gCore.b_cb_thread_done.store(0);
    // The chain stops at the first failure. The parts not reached are still null or 0, and
    // teardown skips them.
    if (createQueue(gCore.t_cb_queue, "dm_cb_msg_q", sizeof(DmCbMsg)) != 0 ||
        createQueue(gCore.t_nfy_queue, "dm_nfy_req_q", sizeof(DmNfyReqMsg)) != 0 ||
        uRwlCreateLock(&gCore.h_dev_lock) != 0 || dmMntTableCreate() != 0) {
        teardown();
        return DMR_RESOURCE;
    }
    int32_t result = dmhInit();
    if (result != 0) {
        DBG_MOD_ERR(gDmDbg, "dmhInit error.\n");
        teardown();
        return result;
    }
    gCore.t_dev_list = nullptr;
    if (uThreadCreate(&gCore.t_cb_thread, "dm_cb_msg_thrd", kWorkerStack, kWorkerPriority, dmCbMsgThread, 0,
                      nullptr) != OSR_OK) {
        // Cleared so that teardown sends no quit message for a thread that did not start.
        gCore.t_cb_thread = nullptr;
        teardown();
        return DMR_RESOURCE;
    }
    if (uThreadCreate(&gCore.t_nfy_thread, "dm_nfy_req_thrd", kWorkerStack, kWorkerPriority, dmNfyReqThread, 0,
                      nullptr) != OSR_OK) {
        gCore.t_nfy_thread = nullptr;
        teardown();
        return DMR_RESOURCE;
    }
    // Copies the rows, so the caller's table need not outlive the call. They are in place before
    // the roots are registered, since registration can start the flow of devices.
    gCore.approval.assign(table, table + count);
    result = dmInitHw();
    if (result != 0) {
        DBG_MOD_ERR(gDmDbg, "[DM] %s: #%d: _dm_init init hw error.\n", __func__, __LINE__);
        teardown();
        return result;
    }
    gCore.b_inited.store(1);
    return 0;
}

int32_t dmInitHw(void)
{
    // Stops at the first root that fails and leaves the earlier ones linked. Both callers, dmInit
    // and dmInitHwAgain, answer a failure with teardown.
    for (const RootUnit& r : kRoots) {
        const int32_t result = dmInitHwComp(r.comp, r.unit);
        if (result != 0) {
            DBG_MOD_ERR(gDmDbg, "dmInitHw init %s %u error.\n", r.name, r.unit);
            return result;
        }
        DBG_MOD_INFO(gDmDbg, "dmInitHw init %s %u ok.\n", r.name, r.unit);
    }
    return 0;
}

int32_t dmInitHwComp(uint16_t comp, uint32_t unit)
{
    // The write lock spans the lookup, the registration and the linking. With a gap between them,
    // two calls for the same root could both find nothing and add two descriptors.
    if (uRwlWriteLock(gCore.h_dev_lock, RWL_OPTION_WAIT) != RWLR_OK) {
        DBG_MOD_ERR(gDmDbg, "dmInitHwComp lock error.\n");
        return DMR_RESOURCE;
    }
    uint32_t rootId = 0;
    for (const RootUnit& r : kRoots) {
        if (r.comp == comp && r.unit == unit) {
            rootId = r.rootId;
        }
    }
    // Run again when a stick comes: the root keeps its one descriptor and registration, which the
    // hotplug side moves to the head of its list and replays what it has found since.
    if (DmDevDesc* known = rootDesc(comp, unit); known != nullptr) {
        const DmhNfy nfy{known->h_self, dmDevNfyFct};
        const int32_t result = dmhRegRootNfyFct(rootId, &nfy) == 0 ? 0 : DMR_RM_SET;
        if (result != 0) {
            DBG_MOD_ERR(gDmDbg, "[DM] %s: #%d: dmInitHwComp rm_set device error.\n", __func__, __LINE__);
        }
        uRwlReleaseLock(gCore.h_dev_lock);
        return result;
    }
    std::unique_ptr<DmDevDesc> desc(new (std::nothrow) DmDevDesc{});
    handle_t self = 0;
    // The handle comes before the registration because it is the tag the callback will carry.
    // Until release() below, the unique_ptr owns the descriptor and each early return deletes it.
    if (!desc || uHandleAlloc(DM_HT_DEV_DESC, desc.get(), 0, rootDescFree, &self) != HR_OK) {
        DBG_MOD_ERR(gDmDbg, "dmInitHwComp alloc mem error.\n");
        uRwlReleaseLock(gCore.h_dev_lock);
        return DMR_RESOURCE;
    }
    desc->h_self = self;
    desc->i4_fd = -1;
    desc->tHwType = dmGetHwType(comp);
    desc->tDevType = dmGetCompDevType(comp);
    // For a root the major is its device type, not the number of a device node: USB unit 2 gets
    // uMajor 260 and uMinor 2.
    desc->uMajor = desc->tDevType;
    desc->uMinor = unit;
    desc->pt_root = desc.get();
    desc->ui4_dev_flag = kRootDescFlag;
    desc->b_avail = 1;
    const DmhNfy nfy{self, dmDevNfyFct};
    if (dmhRegRootNfyFct(rootId, &nfy) != 0) {
        DBG_MOD_ERR(gDmDbg, "[DM] %s: #%d: dmInitHwComp rm_set device error.\n", __func__, __LINE__);
        // Gives back only the handle, since rootDescFree deletes nothing. The unique_ptr deletes
        // the descriptor on return.
        uHandleFree(self, 1);
        uRwlReleaseLock(gCore.h_dev_lock);
        return DMR_RM_SET;
    }
    // Ownership passes to the list only once the registration has worked, so no root is linked
    // that the hotplug side refused.
    DmDevDesc* d = desc.release();
    d->pt_next = gCore.t_dev_list;
    if (d->pt_next != nullptr) {
        // ppt_prev is the address of whichever pointer leads to a node, so a node can be unlinked
        // without a special case for the head. The old head is now reached through d->pt_next and
        // no longer through t_dev_list.
        d->pt_next->ppt_prev = &d->pt_next;
    }
    d->ppt_prev = &gCore.t_dev_list;
    gCore.t_dev_list = d;
    uRwlReleaseLock(gCore.h_dev_lock);
    return 0;
}

int32_t dmInitHwAgain(void)
{
    const int32_t result = dmInitHw();
    if (result != 0) {
        // One failing root ends the whole core, even though it was running before: the workers get
        // quit messages and b_inited returns to 0.
        teardown();
    }
    return result;
}

int32_t dmBroadcastMntMsg(uint32_t value)
{
    DBG_MOD_INFO(gDmDbg, "dm broadcast usb %s msg\n", value != 0 ? "mnt" : "umnt");
    const int32_t sent = dmBroadcastUsbMnt(value, 1);
    if (sent != 0) {
        DBG_MOD_ERR(gDmDbg, "u_amb_broadcast_msg return %d\n", sent);
    }
    return sent;
}

int32_t dmBroadcastNetworkMsg(uint32_t value)
{
    DBG_MOD_INFO(gDmDbg, "dm broadcast network %s msg\n", value != 0 ? "connect" : "disconnect");
    const int32_t sent = dmBroadcastWord(DM_BRDCST_MSG_NETWORK, value, 1);
    if (sent != 0) {
        DBG_MOD_ERR(gDmDbg, "u_amb_broadcast_msg return %d\n", sent);
    }
    return sent;
}

int32_t dmPostNfyReq(const DmNfyReqMsg& msg)
{
    msg_q_t* queue = gCore.t_nfy_queue.load();
    // The conditional applies to the whole && expression, so 0 needs both a queue and an accepted
    // message. Before dmInit and after teardown the pointer is null and the result is -1.
    return queue != nullptr && xMsgQSend(queue, &msg, sizeof(msg), 0) == OSR_OK ? 0 : -1;
}

bool dmNfyThreadUp(void)
{
    return gCore.t_nfy_queue.load() != nullptr;
}

int32_t dmPostCbMsg(const void* msg, uint32_t size)
{
    msg_q_t* queue = gCore.t_cb_queue.load();
    return queue != nullptr && xMsgQSend(queue, msg, size, 0) == OSR_OK ? 0 : -1;
}

// Runs until the quit message arrives or until the attach or a receive fails. Only the quit
// message sets b_nfy_thread_done.
void dmNfyReqThread(void*)
{
    msg_q_t* queue = nullptr;
    attachOwnQueue("dm_nfy_req_q", &queue);
    for (;;) {
        DmNfyReqMsg msg{};
        uint32_t size = sizeof(msg);
        uint16_t index = 0;
        if (queue == nullptr || xMsgQReceive(&index, &msg, &size, &queue, 1, MSGQ_OPTION_WAIT) != OSR_OK) {
            DBG_MOD_ERR(gDmDbg, "dmNfyReqThread receive msg error.\n");
            break;
        }
        if (msg.type == DM_NFY_REQ_QUIT) {
            gCore.b_nfy_thread_done.store(1);
            break;
        }
        // Only 0 and 1 are broadcast; a larger value is dropped without a log line.
        if (msg.value <= 1) {
            dmBroadcastMntMsg(msg.value);
        }
    }
    if (queue != nullptr) {
        // Gives up the reference taken by attachOwnQueue; the core's own reference is given up in
        // teardown.
        xMsgQDelete(queue);
    }
}
