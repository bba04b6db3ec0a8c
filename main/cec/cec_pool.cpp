/*
 * Keeps a fixed set of transmit events and carries messages from allocation to release. Sending
 * moves an event from the free list to the occupied one, fills it, arms its timer and passes the
 * encoded frame to the driver; a failed send, a matching cecCtrlFreeEvent or a time-out brings it
 * back. The timer carries a byte copy of the event, whose tag and serial tell whether the event
 * still stands for the same transmission. Lists, counts and event fields share one recursive lock,
 * so cecSemaMtxCreate has to come before cecCtrlInit.
 */
#include "main/cec/cec_pool.h"

#include "common/support/support.h"
#include "main/cec/cec_dbg.h"
#include "main/cec/cec_drv.h"
#include "main/cec/cec_state.h"
#include "main/mw/os_pthread/os_sema.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// Doubly linked through prPrev and prNext, with both ends null when empty. Events join at the
// tail, so the head is the one that has been in the list longest.
struct EventList {
    CecEvent* head = nullptr;
    CecEvent* tail = nullptr;
};

// Once the pool is started, an event is in exactly one of the two lists, and whenever the lock is
// free the two counts add up to CEC_EVENT_POOL_SIZE.
struct CecPool {
    std::atomic<bool> inited{false};
    std::atomic<sema_t*> lock{nullptr};
    // Allocated once and kept for the process's life, with the timers of its events.
    std::atomic<CecEvent*> block{nullptr};
    EventList freeList;
    EventList occupied;
    uint8_t freeCount = 0;  // guarded by the lock, as are the lists and every event's fields
    uint8_t occupiedCount = 0;
};

CecPool gPool;

// Holds the pool's lock for a scope; the lock is recursive.
class PoolLock {
public:
    // `held_` remembers whether the lock was really taken, so that the destructor does not give
    // back a lock this scope never got.
    PoolLock() : held_(cecSemaMtxLock() == 0) {}
    ~PoolLock()
    {
        if (held_) {
            cecSemaMtxNulock();
        }
    }
    PoolLock(const PoolLock&) = delete;
    PoolLock& operator=(const PoolLock&) = delete;

private:
    bool held_;
};

// The event must be in no list: its old links are overwritten without telling its neighbours.
void append(EventList& list, CecEvent* event)
{
    event->prNext = nullptr;
    event->prPrev = list.tail;
    if (list.tail != nullptr) {
        list.tail->prNext = event;
    } else {
        list.head = event;
    }
    list.tail = event;
}

// The event must be in `list`, because it is that list's ends that get corrected. Each of the
// first two statements overwrites the neighbour's link, or the list's end where there is no
// neighbour; for a sole event both ends become null.
void unlink(EventList& list, CecEvent* event)
{
    (event->prPrev != nullptr ? event->prPrev->prNext : list.head) = event->prNext;
    (event->prNext != nullptr ? event->prNext->prPrev : list.tail) = event->prPrev;
    event->prPrev = nullptr;
    event->prNext = nullptr;
}

// Tag, serial, timer, pending mark and links are left alone. The tag and the timer belong to the
// event for good, and the serial must outlive a release so that late time-outs can be told apart.
void resetFields(CecEvent* event)
{
    event->ui4Opcode = CEC_OPCODE_POLLING;
    event->ui4Initiator = CEC_LA_NONE;
    event->ui4Destination = CEC_LA_NONE;
    event->ui1OperandCount = 0;
    memset(event->aui1Operand, 0, sizeof event->aui1Operand);
    event->ui1Retry = 0;
    event->ui4Kind = CEC_KIND_FREE;
    event->ui4State = CEC_EVT_FREE;
}

void logCounts()
{
    DBG_MOD_INFO(gCecDbg, "occupy event number: %d \n", gPool.occupiedCount);
    DBG_MOD_INFO(gCecDbg, "free event number: %d \n", gPool.freeCount);
}

void logEvent(const CecEvent& event)
{
    DBG_MOD_INFO(gCecDbg, "opcode: 0x%02x, init addr: %u, dest addr: %u \n", event.ui4Opcode, event.ui4Initiator,
                 event.ui4Destination);
    DBG_MOD_INFO(gCecDbg, "opcode type: %u, retry: %d \n", event.ui4Kind, event.ui1Retry);
}

// Releases exactly this pending event: reset, timer stopped, back to the tail of the free list.
void releaseLocked(CecEvent* event)
{
    // The caller holds the lock. Without this test a second release would unlink an event that is
    // already in the free list and count it twice.
    if (event->ui1Pending == 0) {
        DBG_MOD_INFO(gCecDbg, "event %u released already", event->ui4Tag);
        return;
    }
    event->ui1Pending = 0;
    resetFields(event);
    u_timer_stop(event->prTimer);
    unlink(gPool.occupied, event);
    --gPool.occupiedCount;
    append(gPool.freeList, event);
    ++gPool.freeCount;
    DBG_MOD_INFO(gCecDbg, " free event complete");
}

void release(CecEvent* event)
{
    PoolLock lock;
    releaseLocked(event);
}

// The pool event a timer's copy stands for, while it is still the same pending transmission in
// `state`; null for a copy that outlived its event.
CecEvent* currentEvent(const CecEvent& copy, uint32_t state)
{
    PoolLock lock;
    CecEvent* event = cecCtrlEventFromTag(copy.ui4Tag);
    // A time-out may arrive after its event was released and given out again. If tag 3 was sent
    // with serial 7 and then reused, the event now has serial 8 and the copy is dropped. The
    // caller needs its own hold of the lock around this call, or the answer may be outdated when
    // it is used.
    if (event == nullptr || event->ui1Pending == 0 || event->ui4Serial != copy.ui4Serial || event->ui4State != state) {
        DBG_MOD_INFO(gCecDbg, "stale time out, tag: %u", copy.ui4Tag);
        return nullptr;
    }
    return event;
}

// Arms the timer and hands the request to the driver; on a failure the event is released.
int32_t transmit(CecEvent* event, const uint8_t cmd[CEC_SEND_CMD_SIZE])
{
    const int32_t armed = cecCtrlStartEventTimer(event, CEC_ACK_TIMEOUT_MS);
    if (armed != 0) {
        DBG_MOD_ERR(gCecDbg, "<CEC>Err:u_timer_start return err: ret=%d.\r\n", armed);
        release(event);
        return CECR_DRV_FAIL;
    }
    // The timer is armed first, so a status that comes back at once finds it to stop.
    DBG_MOD_INFO(gCecDbg, "cecIoctl(KVX_HDMI_SET_CECCMD) \n\r");
    const int32_t sent = cecIoctl(KVX_HDMI_SET_CECCMD, reinterpret_cast<uintptr_t>(cmd));
    if (sent != CECR_OK) {
        DBG_MOD_ERR(gCecDbg, "<CEC>Err:cecIoctl return err: ret=%d.\r\n", sent);
        release(event);
        return CECR_DRV_FAIL;
    }
    return CECR_OK;
}

}  // namespace

void cecEventToTimerRec(const CecEvent& event, uint8_t out[CEC_TIMER_REC_SIZE])
{
    // Fixed little-endian layout: three words at 0, 4 and 8, the operand count at 12, the operands
    // from 13, the retry count at 27 and the kind at 28. That leaves 14 bytes for operands (13 to
    // 26). The timer pointer, the links and the pending mark are not carried; cecEventFromTimerRec
    // must read the same offsets.
    memset(out, 0, CEC_TIMER_REC_SIZE);
    sb::storeLe32(out, event.ui4Opcode);
    sb::storeLe32(out + 4, event.ui4Initiator);
    sb::storeLe32(out + 8, event.ui4Destination);
    out[12] = event.ui1OperandCount;
    memcpy(out + 13, event.aui1Operand, CEC_EVENT_OPERAND_MAX);
    out[27] = event.ui1Retry;
    sb::storeLe32(out + 28, event.ui4Kind);
    sb::storeLe32(out + CEC_TIMER_REC_OFF_STATE, event.ui4State);
    sb::storeLe32(out + CEC_TIMER_REC_OFF_TAG, event.ui4Tag);
    sb::storeLe32(out + CEC_TIMER_REC_OFF_SERIAL, event.ui4Serial);
}

bool cecEventFromTimerRec(const void* data, uint32_t size, CecEvent* out)
{
    // A short or null record leaves `*out` untouched; bytes beyond the record size are ignored.
    // The rebuilt event has no timer or links, so it serves for comparing and logging, and the
    // pool event is reached through its tag.
    if (data == nullptr || size < CEC_TIMER_REC_SIZE) {
        return false;
    }
    const auto* in = static_cast<const uint8_t*>(data);
    *out = CecEvent{};
    out->ui4Opcode = sb::loadLe32(in);
    out->ui4Initiator = sb::loadLe32(in + 4);
    out->ui4Destination = sb::loadLe32(in + 8);
    out->ui1OperandCount = in[12];
    memcpy(out->aui1Operand, in + 13, CEC_EVENT_OPERAND_MAX);
    out->ui1Retry = in[27];
    out->ui4Kind = sb::loadLe32(in + 28);
    out->ui4State = sb::loadLe32(in + CEC_TIMER_REC_OFF_STATE);
    out->ui4Tag = sb::loadLe32(in + CEC_TIMER_REC_OFF_TAG);
    out->ui4Serial = sb::loadLe32(in + CEC_TIMER_REC_OFF_SERIAL);
    return true;
}

int32_t cecSemaMtxCreate(void)
{
    if (gPool.lock.load() != nullptr) {
        return 0;
    }
    sema_t* lock = nullptr;
    const int32_t res = uSemaCreate(&lock, SEMA_TYPE_MUTEX, 1);
    if (res == 0) {
        gPool.lock = lock;
    }
    return res;
}

int32_t cecSemaMtxDelet(void)
{
    // Taken out of the pool before it is deleted, so that a later cecSemaMtxLock finds null and
    // returns -1 instead of using a deleted lock.
    sema_t* lock = gPool.lock.exchange(nullptr);
    return lock == nullptr ? 0 : uSemaDelete(lock);
}

int32_t cecSemaMtxLock(void)
{
    sema_t* lock = gPool.lock.load();
    return (lock != nullptr && uSemaLock(lock, SEMA_OPTION_WAIT) == 0) ? 0 : -1;
}

int32_t cecSemaMtxNulock(void)
{
    sema_t* lock = gPool.lock.load();
    return (lock != nullptr && uSemaUnlock(lock) == 0) ? 0 : -1;
}

int32_t cecCtrlInit(void)
{
    if (gPool.inited.load()) {
        DBG_MOD_ERR(gCecDbg, " module already init ");
        return CECR_ALREADY;
    }
    {
        PoolLock lock;
        gPool.freeList = {};
        gPool.occupied = {};
        gPool.freeCount = 0;
        gPool.occupiedCount = 0;
        auto* events = static_cast<CecEvent*>(std::calloc(CEC_EVENT_POOL_SIZE, sizeof(CecEvent)));
        if (events == nullptr) {
            return CECR_NO_MEM;
        }
        for (uint32_t i = 0; i < CEC_EVENT_POOL_SIZE; ++i) {
            CecEvent* event = &events[i];
            resetFields(event);
            // Tags start at 1, which leaves 0 to name no event; cecCtrlEventFromTag subtracts the
            // 1 again.
            event->ui4Tag = i + 1;
            const int32_t res = u_timer_create(&event->prTimer);
            if (res != 0) {
                DBG_MOD_ERR(gCecDbg, "<CEC>Err:u_timer_create return err: ret=%d.\r\n", res);
                // Undoes the loop so far: if the timer of events[2] fails, those of events[0] and
                // events[1] are deleted. The list is emptied as well, since it points into the
                // block freed next.
                for (uint32_t j = 0; j < i; ++j) {
                    u_timer_delete(events[j].prTimer);
                }
                gPool.freeList = {};
                gPool.freeCount = 0;
                std::free(events);
                return CECR_DRV_FAIL;
            }
            append(gPool.freeList, event);
            ++gPool.freeCount;
        }
        gPool.block = events;
    }
    gPool.inited = true;
    // The pool is marked started before the driver is opened, and the caller gets the driver's
    // result.
    return cecCtrlOpenDriver();
}

int32_t cecCtrlUninit(void)
{
    // Just the flag goes down; events, lists and timers stay in place, so a pending event can
    // still be released.
    if (!gPool.inited.exchange(false)) {
        DBG_MOD_ERR(gCecDbg, " module already uninit ");
        return CECR_DRV_FAIL;
    }
    return CECR_OK;
}

bool cecCtrlIsInited(void)
{
    return gPool.inited.load();
}

CecEvent* cecCtrlAllocEvent(void)
{
    PoolLock lock;
    logCounts();
    CecEvent* event = gPool.freeList.head;
    if (event == nullptr) {
        DBG_MOD_ERR(gCecDbg, "malloc memory failed\n\r");
        return nullptr;
    }
    unlink(gPool.freeList, event);
    --gPool.freeCount;
    append(gPool.occupied, event);
    ++gPool.occupiedCount;
    // A new serial for each allocation, while resends keep it. The event is occupied from here on,
    // but its fields still hold the reset values until the caller fills them under the lock.
    ++event->ui4Serial;
    event->ui1Pending = 1;
    logCounts();
    return event;
}

int32_t cecCtrlFreeEvent(const CecEvent* key)
{
    if (key == nullptr) {
        DBG_MOD_ERR(gCecDbg, "cecCtrlFreeEvent pt_evt null");
        return 0;
    }
    PoolLock lock;
    // Read before the walk: the key may be the very event that is reset below.
    const uint32_t kind = key->ui4Kind;
    const uint32_t opcode = key->ui4Opcode;
    const uint32_t initiator = key->ui4Initiator;
    // Matching goes by kind, opcode and initiator, so a copy serves as key as well as the event
    // itself; the destination is not compared. Of several matches the one allocated first is
    // released.
    for (CecEvent* event = gPool.occupied.head; event != nullptr; event = event->prNext) {
        if (event->ui4Kind == kind && event->ui4Opcode == opcode && event->ui4Initiator == initiator) {
            releaseLocked(event);
            return 1;
        }
    }
    DBG_MOD_INFO(gCecDbg, "free event fail, don't find event");
    logCounts();
    return 0;
}

CecEvent* cecCtrlSearchActionEvent(uint32_t opcode, uint32_t destination, uint32_t state)
{
    PoolLock lock;
    // Searches from the oldest allocation. The lock ends with the call, so a caller that must rely
    // on the event staying pending has to hold it around the search.
    for (CecEvent* event = gPool.occupied.head; event != nullptr; event = event->prNext) {
        if (event->ui4Opcode == opcode && event->ui4Destination == destination && event->ui4State == state) {
            DBG_MOD_INFO(gCecDbg, "find action event: ");
            logEvent(*event);
            return event;
        }
    }
    DBG_MOD_INFO(gCecDbg, "don't find action event opcode: %u\n", opcode);
    return nullptr;
}

CecEvent* cecCtrlEventFromTag(uint32_t tag)
{
    // Valid tags run from 1 to CEC_EVENT_POOL_SIZE. A free event is returned too, so the caller
    // has to look at ui1Pending.
    if (gPool.block == nullptr || tag == 0 || tag > CEC_EVENT_POOL_SIZE) {
        return nullptr;
    }
    return &gPool.block.load()[tag - 1];
}

void cecCtrlEventCounts(uint8_t* occupied, uint8_t* free)
{
    PoolLock lock;
    *occupied = gPool.occupiedCount;
    *free = gPool.freeCount;
}

int32_t cecCtrlNumberOfEventPool(void)
{
    // Locked also for the console, which would otherwise walk the list while the application
    // thread changes it.
    PoolLock lock;
    for (const CecEvent* event = gPool.occupied.head; event != nullptr; event = event->prNext) {
        DBG_MOD_INFO(gCecDbg, "occupy event opcode: 0x%x  type: %u\n", event->ui4Opcode, event->ui4Kind);
    }
    logCounts();
    return 0;
}

int32_t cecCtrlStartEventTimer(CecEvent* event, uint32_t ms)
{
    uint8_t rec[CEC_TIMER_REC_SIZE];
    os_timer_t* timer = nullptr;
    {
        PoolLock lock;
        // The record is a snapshot: later changes to the event do not reach it. Whatever the
        // time-out handler is to see, above all the state, must be set before this call.
        cecEventToTimerRec(*event, rec);
        timer = event->prTimer;
    }
    const timer_param_t param{timer, ms, TIMER_MODE_ONCE};
    return u_timer_start(gCecThisObj.hApp.load(), &param, rec, sizeof rec);
}

int32_t cecCtrlSendMessage(uint32_t kind, const CecFrame* frame)
{
    if (frame == nullptr) {
        return CECR_DRV_FAIL;
    }
    DBG_MOD_API(gCecDbg, "Frame (cec_send): 0x%02x (src la=%d, dest la=%d)\n\r", frame->ui2Opcode, frame->ui1Initiator,
                frame->ui1Destination);
    const uint32_t shown = frame->ui4OperandCount < CEC_FRAME_OPERAND_MAX ? frame->ui4OperandCount
                                                                         : CEC_FRAME_OPERAND_MAX;
    for (uint32_t i = 0; i < shown; ++i) {
        DBG_MOD_API(gCecDbg, "Frame oprand[%u]: %d\n\r", i, frame->aui1Operand[i]);
    }
    CecEvent* event = cecCtrlAllocEvent();
    if (event == nullptr) {
        // Reported as a failed send: the frame is not on its way.
        DBG_MOD_ERR(gCecDbg, "cecCtrlAllocEvent failed\n\r");
        return CECR_DRV_FAIL;
    }
    uint8_t cmd[CEC_SEND_CMD_SIZE];
    {
        PoolLock lock;
        event->ui4Opcode = frame->ui2Opcode;
        event->ui4Initiator = frame->ui1Initiator;
        event->ui4Destination = frame->ui1Destination;
        event->ui1OperandCount = static_cast<uint8_t>(frame->ui4OperandCount);
        // The event keeps its own operands so that an acknowledge time-out can send the message
        // again when the caller's frame is gone. `kept` stops the copy at the end of the event's
        // array.
        const uint32_t kept = event->ui1OperandCount < CEC_EVENT_OPERAND_MAX ? event->ui1OperandCount
                                                                             : CEC_EVENT_OPERAND_MAX;
        memcpy(event->aui1Operand, frame->aui1Operand, kept);
        event->ui1Retry = 0;
        event->ui4Kind = kind;
        // Set before transmit, whose timer record copies it: cecHandleAckTimeout ignores a copy in
        // any other state.
        event->ui4State = CEC_EVT_SENT;
        cecSendCmdEncode(event->ui4Tag, *frame, cmd);
    }
    return transmit(event, cmd);
}

int32_t cecCtrlSendMessageByEvent(CecEvent* event)
{
    if (event == nullptr) {
        return CECR_DRV_FAIL;
    }
    uint8_t cmd[CEC_SEND_CMD_SIZE];
    {
        PoolLock lock;
        // Rebuilds the frame from what the event kept. Tag, serial, kind and retry count stay as
        // they are, so to the pool this is still the same transmission.
        CecFrame frame{};
        frame.ui1Initiator = static_cast<uint8_t>(event->ui4Initiator);
        frame.ui1Destination = static_cast<uint8_t>(event->ui4Destination);
        frame.ui2Opcode = static_cast<uint16_t>(event->ui4Opcode);
        const uint32_t kept = event->ui1OperandCount < CEC_EVENT_OPERAND_MAX ? event->ui1OperandCount
                                                                             : CEC_EVENT_OPERAND_MAX;
        memcpy(frame.aui1Operand, event->aui1Operand, kept);
        frame.ui4OperandCount = kept;
        cecSendCmdEncode(event->ui4Tag, frame, cmd);
    }
    return transmit(event, cmd);
}

void cecHandleAckTimeout(const CecEvent* expired)
{
    if (expired == nullptr) {
        return;
    }
    // A broadcast is never sent again: it stays pending until its status comes.
    if (expired->ui4Kind == CEC_KIND_FREE || expired->ui4State != CEC_EVT_SENT ||
        expired->ui4Destination == CEC_LA_BROADCAST) {
        DBG_MOD_ERR(gCecDbg, "ack time out invlid event");
        return;
    }
    CecEvent* event = nullptr;
    bool again = false;
    {
        // Checked and decided under one hold of the lock: the event cannot change in between.
        PoolLock lock;
        event = currentEvent(*expired, CEC_EVT_SENT);
        if (event == nullptr) {
            return;
        }
        DBG_MOD_INFO(gCecDbg, "ack timeout ");
        logEvent(*expired);
        // The first sending is not counted, so a message goes out at most CEC_MAX_RESEND + 1 times
        // before its event is released.
        if (event->ui1Retry < CEC_MAX_RESEND) {
            ++event->ui1Retry;
            again = true;
        } else {
            releaseLocked(event);
        }
    }
    if (again) {
        DBG_MOD_INFO(gCecDbg, "opcode: %u, try again \n", expired->ui4Opcode);
        // Sent after the lock is given back, so the driver call does not hold up other users of
        // the pool. A failure needs no handling here, because transmit has released the event by
        // then.
        cecCtrlSendMessageByEvent(event);
    }
}

void cecHandleFrameTimeout(const CecEvent* expired)
{
    if (expired == nullptr) {
        return;
    }
    if (expired->ui4Kind == CEC_KIND_FREE) {
        DBG_MOD_ERR(gCecDbg, "frame time out invlid event");
        return;
    }
    DBG_MOD_API(gCecDbg, "Frame timeout (la=%u, opcode=0x%x, type=%u, state=%u)\n\r", expired->ui4Destination,
                expired->ui4Opcode, expired->ui4Kind, expired->ui4State);
    // Held from the check to the release, so the event cannot change in between; currentEvent
    // takes the lock a second time, which works because it is recursive. A request whose reply
    // never came is dropped, not sent again.
    PoolLock lock;
    CecEvent* event = currentEvent(*expired, CEC_EVT_WAIT_REPLY);
    if (event != nullptr) {
        releaseLocked(event);
    }
}
