/*
 * Implements named, bounded message queues between threads, each a ring buffer in the same
 * allocation as its header. Senders copy a message into the slot at the write offset and signal;
 * receivers wait on the condition while the ring is empty, then copy the oldest message out. A
 * queue's own mutex guards its offsets and slots, while a separate list mutex guards the lookup by
 * name, and the two are never held together. Create, attach and retain each account for one
 * reference, and the delete that drops the last one unlinks and frees the queue.
 */
#include "main/mw/os_pthread/os_msgq.h"

#include "main/mw/os_pthread/os_pthread_priv.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

// The ring follows the header in the same allocation: msgCount + 1 slots of {u32 length, bytes}.
// Positions are byte offsets into the ring, so the layout is the same for any pointer width.
struct msg_q_t {
    msg_q_t* prNext;
    msg_q_t* prPrev;
    pthread_cond_t tNotEmpty;
    pthread_mutex_t tMutex;
    // Equal read and write offsets mean empty. One slot therefore stays unused, since filling it
    // would make a full ring look empty.
    uint32_t ui4Read;
    uint32_t ui4Write;
    uint32_t ui4End;
    uint32_t ui4SlotSize;
    uint32_t ui4MaxMsgSize;
    // The capacity asked for, one less than the number of slots.
    uint16_t ui2MsgCount;
    // Counted outside the list lock, so that a sender letting go of its reference does not take the
    // lock every lookup needs; it reaches zero only once, and the queue then leaves the list.
    std::atomic<uint32_t> ui4Users;
    // The extra byte stays zero from calloc, so a name cut at MSGQ_NAME_LEN is still terminated.
    char acName[MSGQ_NAME_LEN + 1];
};

namespace {

constexpr const char* kFile = "os_msgq";

struct MsgqState {
    pthread_mutex_t listMutex = PTHREAD_MUTEX_INITIALIZER;
    msg_q_t* head = nullptr;  // circular list, newest last
};

MsgqState gMsgq;

// Logs the raw pthread code before folding it into an OS-layer code, because the caller no longer
// sees it.
int32_t libError(int ret)
{
    OS_LOG_EXIT_CODE(kFile, static_cast<uint32_t>(ret));
    return ret == EINVAL ? OSR_EINVAL : OSR_FAIL;
}

class ListLock {
public:
    ListLock() { OS_ASSERT(pthread_mutex_lock(&gMsgq.listMutex) == 0); }
    ~ListLock() { pthread_mutex_unlock(&gMsgq.listMutex); }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;
};

// The caller holds the list mutex. Names that agree in their first MSGQ_NAME_LEN characters count
// as the same queue, matching the cut made when the name is stored.
msg_q_t* findLocked(const char* name)
{
    return osListFind(gMsgq.head,
                      [name](const msg_q_t* queue) { return strncmp(queue->acName, name, MSGQ_NAME_LEN) == 0; });
}

// The queue must be off the list, or never have been on it, and have no users left: the ring goes
// with the header.
void destroyQueue(msg_q_t* queue)
{
    pthread_mutex_destroy(&queue->tMutex);
    pthread_cond_destroy(&queue->tNotEmpty);
    free(queue);
}

uint8_t* ring(msg_q_t* queue)
{
    return reinterpret_cast<uint8_t*>(queue + 1);
}

// Works because the ring size is an exact multiple of the slot size. With 16-byte slots and an end
// of 80, offset 48 moves to 64, and 64 reaches 80 and wraps to 0.
uint32_t advance(const msg_q_t* queue, uint32_t pos)
{
    pos += queue->ui4SlotSize;
    return pos == queue->ui4End ? 0 : pos;
}

// Takes the oldest message; the queue's mutex is held and the queue is not empty.
uint32_t takeLocked(msg_q_t* queue, void* buffer, uint32_t size)
{
    uint8_t* slot = ring(queue) + queue->ui4Read;
    uint32_t length = 0;
    memcpy(&length, slot, sizeof(length));
    // A message longer than the buffer is cut to fit. The slot is released all the same, so the
    // remainder is lost and the caller sees only the copied length.
    length = std::min(length, size);
    memcpy(buffer, slot + sizeof(uint32_t), length);
    queue->ui4Read = advance(queue, queue->ui4Read);
    return length;
}

// The shared body of both receives; `deadline` null waits without limit.
int32_t receive(uint16_t* index, void* buffer, uint32_t* size, msg_q_t* const* queues, uint16_t count, bool wait,
                const timespec* deadline)
{
    if (index == nullptr || buffer == nullptr || size == nullptr || *size == 0 || queues == nullptr || count == 0) {
        return OSR_INV_ARG;
    }
    // The interface takes an array of queues, but waiting on more than one is not implemented.
    if (count != 1) {
        return OSR_NOT_SUPPORT;
    }
    msg_q_t* queue = queues[0];
    if (queue == nullptr) {
        return OSR_INV_ARG;
    }
    int ret = pthread_mutex_lock(&queue->tMutex);
    if (ret != 0) {
        return libError(ret);
    }
    int32_t result = OSR_OK;
    // The condition is tested again after each wake-up, since a wake-up may be spurious, follow a
    // flush, or come after another receiver took the message.
    while (queue->ui4Read == queue->ui4Write && result == OSR_OK) {
        if (!wait) {
            result = OSR_NO_MSG;
        } else if (deadline == nullptr) {
            ret = pthread_cond_wait(&queue->tNotEmpty, &queue->tMutex);
            result = ret == 0 ? OSR_OK : libError(ret);
        } else {
            ret = pthread_cond_timedwait(&queue->tNotEmpty, &queue->tMutex, deadline);
            if (ret == ETIMEDOUT) {
                // A message may arrive just as the time runs out; with the mutex held again, the
                // ring decides, and a message present is delivered rather than reported as a
                // timeout.
                result = queue->ui4Read == queue->ui4Write ? OSR_TIMEOUT : OSR_OK;
            } else if (ret != 0) {
                result = libError(ret);
            }
        }
    }
    if (result == OSR_OK) {
        *size = takeLocked(queue, buffer, *size);
        *index = 0;
    }
    pthread_mutex_unlock(&queue->tMutex);
    return result;
}

}  // namespace

int32_t msgQInit(void)
{
    return OSR_OK;
}

int32_t xMsgQCreate(msg_q_t** out, const char* name, uint32_t maxMsgSize, uint32_t msgCount)
{
    if (out == nullptr || name == nullptr || name[0] == '\0' || maxMsgSize == 0 || maxMsgSize > MSGQ_MAX_MSG_SIZE ||
        msgCount == 0 || msgCount > MSGQ_MAX_MSG_COUNT) {
        return OSR_INV_ARG;
    }
    // The payload is rounded up to a multiple of 4 so that each length word stays aligned. A
    // maximum of 10 bytes gives 12 + 4 = 16 per slot, and 4 messages then need 5 slots, 80 bytes.
    const uint32_t slotSize = ((maxMsgSize + 3u) & ~3u) + static_cast<uint32_t>(sizeof(uint32_t));
    const uint32_t ringSize = (msgCount + 1u) * slotSize;
    auto* queue = static_cast<msg_q_t*>(calloc(1, sizeof(msg_q_t) + ringSize));
    if (queue == nullptr) {
        return OSR_NO_MEM;
    }
    // The condition must use the monotonic clock, because osDeadlineAfterMs computes its deadlines
    // on it.
    OS_ASSERT(osCondInitMonotonic(&queue->tNotEmpty) == 0);
    OS_ASSERT(pthread_mutex_init(&queue->tMutex, nullptr) == 0);
    queue->ui4End = ringSize;
    queue->ui4SlotSize = slotSize;
    queue->ui4MaxMsgSize = maxMsgSize;
    queue->ui2MsgCount = static_cast<uint16_t>(msgCount);
    // calloc runs no constructor, so the atomic is built in place, starting with the creator's
    // reference.
    new (&queue->ui4Users) std::atomic<uint32_t>(1);
    strncpy(queue->acName, name, MSGQ_NAME_LEN);

    {
        // The lookup and the append share one lock hold, so two threads creating the same name
        // cannot both succeed. The queue is complete before it becomes visible to others.
        ListLock lock;
        if (findLocked(name) == nullptr) {
            osListAppend(gMsgq.head, queue);
            *out = queue;
            return OSR_OK;
        }
    }
    destroyQueue(queue);
    return OSR_EXIST;
}

int32_t xMsgQAttach(msg_q_t** out, const char* name)
{
    if (out == nullptr || name == nullptr || name[0] == '\0') {
        return OSR_INV_ARG;
    }
    ListLock lock;
    msg_q_t* queue = findLocked(name);
    if (queue == nullptr) {
        return OSR_NOT_EXIST;
    }
    // A queue whose last user is deleting it is as good as gone.
    uint32_t users = queue->ui4Users.load(std::memory_order_relaxed);
    // The count is raised only from a non-zero value. A plain increment could revive a queue whose
    // last user has already committed to destroying it; a failed exchange reloads the count and
    // tests it again.
    do {
        if (users == 0) {
            return OSR_NOT_EXIST;
        }
    } while (!queue->ui4Users.compare_exchange_weak(users, users + 1, std::memory_order_relaxed));
    *out = queue;
    return OSR_OK;
}

// The caller must already hold a reference, which keeps the count above zero and the queue alive,
// so unlike attaching this needs neither the list lock nor a test for zero.
int32_t xMsgQRetain(msg_q_t* queue)
{
    if (queue == nullptr) {
        return OSR_INV_ARG;
    }
    queue->ui4Users.fetch_add(1, std::memory_order_relaxed);
    return OSR_OK;
}

int32_t xMsgQDelete(msg_q_t* queue)
{
    if (queue == nullptr) {
        return OSR_INV_ARG;
    }
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    // Acquire-release ordering makes the other users' earlier accesses happen before the
    // destruction.
    if (queue->ui4Users.fetch_sub(1, std::memory_order_acq_rel) > 1) {
        return OSR_OK;
    }
    {
        // An attach already holding this lock may still be looking at the queue; taking the lock
        // here lets it finish before the memory is freed.
        ListLock lock;
        osListRemove(gMsgq.head, queue);
    }
    destroyQueue(queue);
    return OSR_OK;
}

int32_t xMsgQSend(msg_q_t* queue, const void* data, uint32_t size, uint32_t priority)
{
    return xMsgQSendParts(queue, data, size, nullptr, 0, priority);
}

// Joins the two parts into one message directly in the slot, sparing the caller a temporary
// buffer. It never waits for room, and the priority is ignored, so messages keep their sending
// order.
int32_t xMsgQSendParts(msg_q_t* queue, const void* head, uint32_t headSize, const void* tail, uint32_t tailSize,
                       uint32_t /*priority*/)
{
    if (queue == nullptr || head == nullptr || (tail == nullptr && tailSize != 0) || (headSize == 0 && tailSize == 0)) {
        return OSR_INV_ARG;
    }
    // Compared in two steps because headSize + tailSize could wrap around 32 bits and pass a
    // single test.
    if (headSize > queue->ui4MaxMsgSize || tailSize > queue->ui4MaxMsgSize - headSize) {
        return OSR_TOO_BIG;
    }
    const uint32_t size = headSize + tailSize;
    const int ret = pthread_mutex_lock(&queue->tMutex);
    if (ret != 0) {
        return libError(ret);
    }
    const uint32_t next = advance(queue, queue->ui4Write);
    if (next == queue->ui4Read) {
        pthread_mutex_unlock(&queue->tMutex);
        return OSR_TOO_MANY;
    }
    uint8_t* slot = ring(queue) + queue->ui4Write;
    memcpy(slot, &size, sizeof(size));
    memcpy(slot + sizeof(uint32_t), head, headSize);
    if (tailSize != 0) {
        memcpy(slot + sizeof(uint32_t) + headSize, tail, tailSize);
    }
    queue->ui4Write = next;
    // Woken after the unlock: a receiver woken before it would find the mutex held and sleep again
    // on it, one more switch each way on a busy processor. A message is taken by one receiver, so
    // one waiter is woken for it. The sender's reference keeps the queue.
    pthread_mutex_unlock(&queue->tMutex);
    pthread_cond_signal(&queue->tNotEmpty);
    return OSR_OK;
}

int32_t xMsgQReceive(uint16_t* index, void* buffer, uint32_t* size, msg_q_t* const* queues, uint16_t count,
                     uint32_t option)
{
    if (option != MSGQ_OPTION_WAIT && option != MSGQ_OPTION_NOWAIT) {
        return OSR_INV_ARG;
    }
    return receive(index, buffer, size, queues, count, option == MSGQ_OPTION_WAIT, nullptr);
}

int32_t xMsgQReceiveTimeout(uint16_t* index, void* buffer, uint32_t* size, msg_q_t* const* queues, uint16_t count,
                            uint32_t ms)
{
    // The deadline is absolute and computed once, so repeated wake-ups do not extend the wait.
    // With 0 ms, an empty queue gives OSR_TIMEOUT, not OSR_NO_MSG.
    const timespec deadline = osDeadlineAfterMs(ms);
    return receive(index, buffer, size, queues, count, true, &deadline);
}

int32_t xMsgQNumMsgs(msg_q_t* queue, uint16_t* num)
{
    if (queue == nullptr || num == nullptr) {
        return OSR_INV_ARG;
    }
    const int ret = pthread_mutex_lock(&queue->tMutex);
    if (ret != 0) {
        return libError(ret);
    }
    // When the write offset has wrapped behind the read offset, the ring size is added back: write
    // 16, read 64 and end 80 give 32, two messages of 16 bytes. The result may be out of date once
    // the mutex is released.
    uint32_t distance = queue->ui4Write >= queue->ui4Read ? queue->ui4Write - queue->ui4Read
                                                          : queue->ui4Write + queue->ui4End - queue->ui4Read;
    pthread_mutex_unlock(&queue->tMutex);
    *num = static_cast<uint16_t>(distance / queue->ui4SlotSize);
    return OSR_OK;
}

int32_t xMsgQGetMaxMsgSize(msg_q_t* queue, uint32_t* maxMsgSize)
{
    if (queue == nullptr || maxMsgSize == nullptr) {
        return OSR_INV_ARG;
    }
    *maxMsgSize = queue->ui4MaxMsgSize;
    return OSR_OK;
}

int32_t xMsgQFlush(msg_q_t* queue)
{
    if (queue == nullptr) {
        return OSR_EINVAL;
    }
    const int ret = pthread_mutex_lock(&queue->tMutex);
    if (ret != 0) {
        return libError(ret);
    }
    // Discards the messages by resetting both offsets; the old bytes stay in the slots until
    // overwritten.
    queue->ui4Read = queue->ui4Write = 0;
    // Receivers wake, see the queue empty and wait again (or time out as before).
    pthread_cond_broadcast(&queue->tNotEmpty);
    pthread_mutex_unlock(&queue->tMutex);
    return OSR_OK;
}
