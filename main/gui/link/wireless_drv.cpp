/*
 * Moves received bursts from three device slots to one registered receiver, and passes sends
 * straight to the device. Each slot circulates a fixed pool of buffers: the receive thread takes
 * one from the free ring, fills it and queues it on the full ring, and the unpack thread hands it
 * to the receiver and returns it to the free ring. Both threads and the stop share the slot's ring
 * mutex and condition, while the device operations sit behind a separate lock. Operations and
 * receiver are registered before init, and a slot is woken after it, because init puts each slot
 * to sleep.
 */
#include "main/gui/link/wireless_drv.h"

#include "main/gui/link/link_log.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <thread>

namespace {

using std::chrono::milliseconds;

constexpr uint8_t kOtaHead = 0xA8;
constexpr uint8_t kOtaCmdDownloadContinue = 2;
constexpr uint8_t kOtaRspHead = 0x8A;
// Exclusive bound: reply statuses run from 0 to 2.
constexpr uint8_t kOtaRspStsMax = 3;
constexpr milliseconds kSleepNap{10};
constexpr milliseconds kByteNap{1};
constexpr int64_t kBurstGapMs = 6;
constexpr milliseconds kRingFullWait{200};
constexpr uint32_t kRingFullTries = 5;
constexpr uint16_t kAts2835Reg = 0xA1;
constexpr uint16_t kWavrelPollReg = 0x1460;
constexpr uint16_t kWavrelStatusReg = 0xB000;
constexpr uint32_t kWavrelStatusLen = 10;
// Sets the pace of the poll and also the delay between its command and the status read, since the
// wait sits inside the round.
constexpr milliseconds kWavrelPollPeriod{1000};
constexpr std::array<uint8_t, 6> kWavrelPollCmd = {0x99, 0x00, 0x00, 0x00, 0x00, 0x01};
// Percentages of the SCHED_RR range, not priorities themselves.
constexpr uint32_t kUnpackPriorityAts2853 = 28;
constexpr uint32_t kUnpackPriorityWavrel = 30;

// A fixed ring of {buffer, length} entries; the slot's ring mutex guards it.
struct SlotRing {
    std::array<uint8_t*, WIRELESS_DRV_BUF_NUM> ptrs{};
    std::array<uint32_t, WIRELESS_DRV_BUF_NUM> lens{};
    uint16_t read = 0;
    uint16_t write = 0;
    // Needed because `read == write` holds for an empty ring as well as for a full one.
    uint16_t count = 0;

    bool full() const { return count == WIRELESS_DRV_BUF_NUM; }
    bool empty() const { return count == 0; }
    // Checks nothing itself: on a full ring it would overwrite the oldest entry, so the caller
    // tests full() first. After index 15 the position wraps to 0.
    void push(uint8_t* buf, uint32_t len)
    {
        ptrs[write] = buf;
        lens[write] = len;
        write = static_cast<uint16_t>((write + 1) % WIRELESS_DRV_BUF_NUM);
        ++count;
    }
    // Needs a non-empty ring: with `count` at 0 the decrement would wrap to 65535, and the ring
    // would look neither empty nor full.
    uint32_t pop(uint8_t** buf)
    {
        *buf = ptrs[read];
        const uint32_t len = lens[read];
        read = static_cast<uint16_t>((read + 1) % WIRELESS_DRV_BUF_NUM);
        --count;
        return len;
    }
};

struct GuiWirelessDev {
    uint32_t id = 0;
    std::atomic<uint8_t> running{0};
    std::atomic<uint8_t> sleep{1};
    uint8_t* rxBuf = nullptr;      // the receive thread's own
    uint8_t* unpackBuf = nullptr;  // the unpack thread's own
    int32_t rxLen = 0;
    uint32_t unpackLen = 0;
    uint16_t bufSize = WIRELESS_DRV_BUF_SIZE;
    std::atomic<uint32_t> bursts{0};  // cut and queued since the start, for tests
    // Owns the memory; the rings hold bare pointers into it. A buffer sits in one ring or in one
    // thread's hands, so the two threads do not work on the same bytes.
    std::array<std::unique_ptr<uint8_t[]>, WIRELESS_DRV_BUF_NUM> bufs;
    std::unique_ptr<SlotRing> freeRing;
    std::unique_ptr<SlotRing> fullRing;
    std::thread rcvThread;
    std::thread unpackThread;
    // Guards both rings; one condition serves both rings and the stop.
    std::mutex ringLock;
    std::condition_variable ringCond;
    // Registration may change while a sender writes.
    std::mutex opsLock;
    GuiWirelessDevOps ops{};
};

std::array<GuiWirelessDev, WIRELESS_DEV_E_MAX> gGuiWirelessDevThisObj;
// Keeps init and exit from overlapping and guards `gDrvInited`. The thread loops do not take it,
// so exit can hold it while joining them.
std::mutex gDrvLifeLock;
bool gDrvInited = false;
std::atomic<GuiWirelessDrvRcv> gDrvRcv{nullptr};

// Every slot's threads are stopped before any is joined: one slot's unpack may still send on
// another.
void stopSlotThreads()
{
    for (GuiWirelessDev& dev : gGuiWirelessDevThisObj) {
        {
            // Cleared under the mutex so that the change cannot fall between a waiter's check of
            // the flag and its going to sleep, which would lose the wake-up.
            std::lock_guard<std::mutex> guard(dev.ringLock);
            dev.running = 0;
        }
        dev.ringCond.notify_all();
    }
    for (GuiWirelessDev& dev : gGuiWirelessDevThisObj) {
        // Not joinable when the slot never started or was joined before, so a second run of this
        // function has nothing to wait for.
        if (dev.rcvThread.joinable()) {
            dev.rcvThread.join();
        }
        if (dev.unpackThread.joinable()) {
            dev.unpackThread.join();
        }
    }
}

// A process that ends without Exit stops and joins the slots' threads here: a thread left
// joinable aborts the process on its way out. Defined after the slots, so it runs before they go.
struct SlotThreadsAtExit {
    ~SlotThreadsAtExit() { stopSlotThreads(); }
} gSlotThreadsAtExit;

// Returns a copy, so the device call runs without the lock and a slow transfer does not block
// registration.
GuiWirelessDevOps opsOf(uint32_t slot)
{
    GuiWirelessDev& dev = gGuiWirelessDevThisObj[slot];
    std::lock_guard<std::mutex> guard(dev.opsLock);
    return dev.ops;
}

// Waits up to `span`, returning early when the slot stops.
void napWhileRunning(GuiWirelessDev& dev, milliseconds span)
{
    std::unique_lock<std::mutex> lk(dev.ringLock);
    // Ring traffic notifies the same condition; the predicate sends such a wake-up back to wait
    // out the rest of the span.
    dev.ringCond.wait_for(lk, span, [&dev] { return dev.running.load() == 0; });
}

bool isOtaDownloadContinue(const uint8_t* buf, uint32_t len)
{
    // Four bytes are the least that make byte 3 readable. Only the header is matched here; the
    // checksum is a separate step.
    return len > 3 && buf[0] == kOtaHead && buf[3] == kOtaCmdDownloadContinue;
}

// A ring of 16 never overflows with 16 buffers in circulation; a full one is waited on for a
// second before the entry is given up.
void guiWrapperWirelessPacketEnqueue(GuiWirelessDev* dev, SlotRing* ring, uint8_t* buf, uint32_t len)
{
    if (dev == nullptr || ring == nullptr || buf == nullptr) {
        DBG_MOD_ERR(gWirelessDbg, "Param Error!");
        return;
    }
    std::unique_lock<std::mutex> lk(dev->ringLock);
    // The mutex is held at each test, and the push follows without releasing it. Tries 0 to 4 each
    // sleep 200 ms, one second in all, and the sixth test, at try 5, gives up.
    for (uint32_t tries = 0; ring->full(); ++tries) {
        // Released so that the other thread can take an entry meanwhile, and so that the reply
        // below does not write to the device with the ring locked.
        lk.unlock();
        DBG_MOD_ERR(gWirelessDbg, "ring is waiting for full!");
        if (isOtaDownloadContinue(buf, len)) {
            // Sent on each try, so a ring that stays full draws up to six of these replies.
            guiWrapperWirelessDrvOtaPacketRsp(2);
        }
        if (tries == kRingFullTries) {
            return;
        }
        std::this_thread::sleep_for(kRingFullWait);
        lk.lock();
    }
    ring->push(buf, len);
    // Both threads of the slot can be waiting here, each for a different ring, so waking just one
    // could pick the wrong one.
    dev->ringCond.notify_all();
}

// Takes an entry, waiting while the ring is empty; 0 (and `buf` untouched) only when the slot stops.
uint32_t guiWrapperWirelessPacketDequeue(GuiWirelessDev* dev, SlotRing* ring, uint8_t** buf)
{
    if (dev == nullptr || ring == nullptr || buf == nullptr) {
        DBG_MOD_ERR(gWirelessDbg, "Param Error!");
        return 0;
    }
    std::unique_lock<std::mutex> lk(dev->ringLock);
    dev->ringCond.wait(lk, [dev, ring] { return !ring->empty() || dev->running.load() == 0; });
    // Tests the ring and not the running flag, so an entry already queued is still handed out
    // after a stop. Entries are pushed with a length above zero, so 0 cannot be mistaken for one.
    if (ring->empty()) {
        return 0;
    }
    return ring->pop(buf);
}

// Takes one free buffer and puts it back on a ring: the full one with data, the free one without.
// When no buffer is free it waits, so the device is not read until the unpack thread returns one.
void rcvRound(GuiWirelessDev& dev)
{
    dev.rxBuf = nullptr;
    if (guiWrapperWirelessPacketDequeue(&dev, dev.freeRing.get(), &dev.rxBuf) == 0 || dev.rxBuf == nullptr) {
        return;
    }
    if (dev.id == WIRELESS_DEV_E_WAVREL) {
        guiWrapperWirelessDrvWrite(dev.id, kWavrelPollReg, kWavrelPollCmd.data(), kWavrelPollCmd.size());
        // A stop cuts this short; the status read below still runs once before the thread ends.
        napWhileRunning(dev, kWavrelPollPeriod);
        std::memset(dev.rxBuf, 0, kWavrelStatusLen);
        const int32_t ret = guiWrapperWirelessDrvRead(dev.id, kWavrelStatusReg, dev.rxBuf, kWavrelStatusLen);
        // The result 1 means success, not one byte, so the length is set to the whole block. Any
        // other result counts as no data.
        dev.rxLen = ret == 1 ? static_cast<int32_t>(kWavrelStatusLen) : 0;
    } else {
        std::memset(dev.rxBuf, 0, dev.bufSize);
        const uint16_t reg = dev.id == WIRELESS_DEV_E_ATS2835 ? kAts2835Reg : 0;
        dev.rxLen = guiWrapperWirelessDevRead(dev.id, reg, dev.rxBuf, dev.bufSize);
    }
    // Negative results are dropped here too: a download-continue burst with a wrong checksum comes
    // back as -2 and does not reach the receiver.
    if (dev.rxLen > 0) {
        guiWrapperWirelessPacketEnqueue(&dev, dev.fullRing.get(), dev.rxBuf, static_cast<uint32_t>(dev.rxLen));
        ++dev.bursts;
    } else {
        guiWrapperWirelessPacketEnqueue(&dev, dev.freeRing.get(), dev.rxBuf, dev.bufSize);
    }
}

// Named so that a look at the process shows which slot a thread serves.
void nameThread(const char* role, uint32_t slot)
{
    // Linux allows 16 bytes for a thread name with its terminator; "wl_rcv0" takes 8.
    char name[16];
    snprintf(name, sizeof(name), "wl_%s%u", role, static_cast<unsigned>(slot));
    pthread_setname_np(pthread_self(), name);
}

void guiWrapperWirelessRcvThread(GuiWirelessDev* dev)
{
    nameThread("rcv", dev->id);
    while (dev->running.load() != 0) {
        // Looked at between rounds only: a slot put to sleep finishes its current round, and a
        // woken one starts after at most about 10 ms.
        if (dev->sleep.load() != 0) {
            napWhileRunning(*dev, kSleepNap);
            continue;
        }
        rcvRound(*dev);
    }
    DBG_MOD_ERR(gWirelessDbg, "***Wireless Rcv End");
}

void guiWrapperWirelessUnpackThread(GuiWirelessDev* dev)
{
    nameThread("upk", dev->id);
    if (dev->id == WIRELESS_DEV_E_ATS2853) {
        guiWrapperWirelessThreadPrioritySet(kUnpackPriorityAts2853);
    } else if (dev->id == WIRELESS_DEV_E_WAVREL) {
        guiWrapperWirelessThreadPrioritySet(kUnpackPriorityWavrel);
    }
    while (dev->running.load() != 0) {
        dev->unpackBuf = nullptr;
        dev->unpackLen = guiWrapperWirelessPacketDequeue(dev, dev->fullRing.get(), &dev->unpackBuf);
        if (dev->unpackBuf != nullptr && dev->unpackLen != 0) {
            // Loaded anew for each burst, so a receiver registered while the driver runs takes
            // effect with the next one.
            if (const GuiWirelessDrvRcv rcv = gDrvRcv.load(); rcv != nullptr) {
                rcv(dev->id, dev->unpackBuf, dev->unpackLen);
            }
            // The receive thread may refill the buffer from here on, so a receiver has to copy
            // whatever it wants to keep.
            guiWrapperWirelessPacketEnqueue(dev, dev->freeRing.get(), dev->unpackBuf, dev->bufSize);
        }
    }
    DBG_MOD_ERR(gWirelessDbg, "***Wireless Unpack End");
}

void slotInit(GuiWirelessDev& dev, uint32_t slot)
{
    dev.id = slot;
    dev.sleep = 1;
    dev.bursts = 0;
    // A failed allocation gives null instead of an exception, so this slot stays without threads
    // while the others still start.
    dev.freeRing.reset(new (std::nothrow) SlotRing);
    dev.fullRing.reset(new (std::nothrow) SlotRing);
    if (!dev.freeRing || !dev.fullRing) {
        DBG_MOD_ERR(gWirelessDbg, "create rcv ring %d fail!", static_cast<int>(slot));
    }
    dev.bufSize = WIRELESS_DRV_BUF_SIZE;
    for (uint32_t i = 0; i < WIRELESS_DRV_BUF_NUM; ++i) {
        dev.bufs[i].reset(new (std::nothrow) uint8_t[WIRELESS_DRV_BUF_SIZE]);
        if (!dev.bufs[i]) {
            DBG_MOD_ERR(gWirelessDbg, "create read buf %d fail!", static_cast<int>(i));
        } else if (dev.freeRing) {
            // Needs no lock, as the slot's threads start further down. A buffer that could not be
            // allocated just leaves a smaller pool.
            dev.freeRing->push(dev.bufs[i].get(), WIRELESS_DRV_BUF_SIZE);
        }
    }
    if (!dev.freeRing || !dev.fullRing) {
        return;  // no thread may run without both rings
    }
    // Has to be set before the threads start, because their loops end at once when they read 0.
    dev.running = 1;
    try {
        dev.unpackThread = std::thread(guiWrapperWirelessUnpackThread, &dev);
        dev.rcvThread = std::thread(guiWrapperWirelessRcvThread, &dev);
    } catch (const std::system_error&) {
        // If only the second thread fails, the first is already waiting on the full ring, so it is
        // stopped and joined here.
        DBG_MOD_ERR(gWirelessDbg, "create wireless rcv thread fail!");
        {
            std::lock_guard<std::mutex> guard(dev.ringLock);
            dev.running = 0;
        }
        dev.ringCond.notify_all();
        if (dev.unpackThread.joinable()) {
            dev.unpackThread.join();
        }
    }
}

}  // namespace

void guiWrapperWirelessDrvInit(void)
{
    std::lock_guard<std::mutex> life(gDrvLifeLock);
    if (gDrvInited) {
        DBG_MOD_ERR(gWirelessDbg, "already started");
        return;
    }
    for (uint32_t slot = 0; slot < WIRELESS_DEV_E_MAX; ++slot) {
        slotInit(gGuiWirelessDevThisObj[slot], slot);
    }
    gDrvInited = true;
    DBG_MOD_ERR(gWirelessDbg, "*************begin ");
}

// Must not be called from the receiver: that runs on an unpack thread, which would then try to
// join itself.
void guiWrapperWirelessDrvExit(void)
{
    std::lock_guard<std::mutex> life(gDrvLifeLock);
    if (!gDrvInited) {
        return;
    }
    // Every thread is stopped and joined before anything it touches is released.
    stopSlotThreads();
    for (GuiWirelessDev& dev : gGuiWirelessDevThisObj) {
        dev.freeRing.reset();
        dev.fullRing.reset();
        for (auto& buf : dev.bufs) {
            buf.reset();
        }
        dev.rxBuf = nullptr;
        dev.unpackBuf = nullptr;
    }
    gDrvInited = false;
    DBG_MOD_ERR(gWirelessDbg, "*************end ");
}

void guiWrapperWirelessDrvOpen(uint32_t slot)
{
    if (slot >= WIRELESS_DEV_E_MAX) {
        DBG_MOD_ERR(gWirelessDbg, "Param Error!");
        return;
    }
    const GuiWirelessDevOps ops = opsOf(slot);
    if (ops.open != nullptr) {
        // Runs on the caller's thread and its result is dropped, so a failed open shows only in
        // the device layer's log and in later transfers.
        ops.open();
    }
}

void guiWrapperWirelessDrvClose(uint32_t slot)
{
    if (slot >= WIRELESS_DEV_E_MAX) {
        DBG_MOD_ERR(gWirelessDbg, "Param Error!");
        return;
    }
    const GuiWirelessDevOps ops = opsOf(slot);
    if (ops.close != nullptr) {
        ops.close();
    }
}

int32_t guiWrapperWirelessDrvWrite(uint32_t slot, uint16_t reg, const uint8_t* buf, uint32_t len)
{
    if (slot >= WIRELESS_DEV_E_MAX || buf == nullptr || len == 0) {
        DBG_MOD_ERR(gWirelessDbg, "Param Error!");
        return -1;
    }
    const GuiWirelessDevOps ops = opsOf(slot);
    // The 0 of an empty slot looks like a failed I2C transfer or a UART read without a byte, so a
    // slot without a device is simply silent.
    return ops.write != nullptr ? ops.write(reg, buf, len) : 0;
}

int32_t guiWrapperWirelessDrvRead(uint32_t slot, uint16_t reg, uint8_t* buf, uint32_t len)
{
    if (slot >= WIRELESS_DEV_E_MAX || buf == nullptr || len == 0) {
        DBG_MOD_ERR(gWirelessDbg, "Param Error!");
        return -1;
    }
    const GuiWirelessDevOps ops = opsOf(slot);
    return ops.read != nullptr ? ops.read(reg, buf, len) : 0;
}

void guiWrapperWirelessDrvRcvRegister(GuiWirelessDrvRcv rcv)
{
    gDrvRcv = rcv;
}

void guiWrapperWirelessDrvRegister(uint32_t slot, const GuiWirelessDevOps* ops)
{
    if (slot >= WIRELESS_DEV_E_MAX || ops == nullptr) {
        DBG_MOD_ERR(gWirelessDbg, "Param Error!");
        return;
    }
    GuiWirelessDev& dev = gGuiWirelessDevThisObj[slot];
    std::lock_guard<std::mutex> guard(dev.opsLock);
    dev.ops = *ops;
}

void guiWrapperWirelessDrvUnRegister(uint32_t slot)
{
    if (slot >= WIRELESS_DEV_E_MAX) {
        DBG_MOD_ERR(gWirelessDbg, "Param Error!");
        return;
    }
    GuiWirelessDev& dev = gGuiWirelessDevThisObj[slot];
    std::lock_guard<std::mutex> guard(dev.opsLock);
    // A call that copied the operations before this point still runs to its end.
    dev.ops = GuiWirelessDevOps{};
}

void guiWrapperWirelessDrvSleepSet(uint32_t slot, uint8_t sleep)
{
    if (slot >= WIRELESS_DEV_E_MAX) {
        DBG_MOD_ERR(gWirelessDbg, "Param Error!");
        return;
    }
    // Any non-zero value means asleep. A value set before init is lost, because init writes 1.
    gGuiWirelessDevThisObj[slot].sleep = sleep;
}

uint32_t guiWrapperWirelessDrvBurstsForTest(uint32_t slot)
{
    return slot < WIRELESS_DEV_E_MAX ? gGuiWirelessDevThisObj[slot].bursts.load() : 0;
}

uint8_t guiWrapperWirelessDrvSleepGet(uint32_t slot)
{
    if (slot >= WIRELESS_DEV_E_MAX) {
        DBG_MOD_ERR(gWirelessDbg, "Param Error!");
        // A slot out of range reads as asleep.
        return 1;
    }
    return gGuiWirelessDevThisObj[slot].sleep.load();
}

void guiWrapperWirelessDrvPowerOn(void)
{
    gGuiWirelessDevThisObj[WIRELESS_DEV_E_ATS2853].sleep = 0;
    DBG_MOD_ERR(gWirelessDbg, "#####################");
}

void guiWrapperWirelessDrvPowerOff(void)
{
    DBG_MOD_ERR(gWirelessDbg, "@@@@@@@@@@@@@@@@@@@@@");
}

uint8_t guiWrapperWirelessDrvChkSumCalc(uint32_t mode, const uint8_t* buf, uint32_t len)
{
    uint8_t sum = 0;
    // A null buffer counts as a sum of 0, which gives 0 in mode 1 and 0xFF in the others. The sum
    // wraps at 8 bits: 0xFF + 0x02 is 0x01.
    if (buf != nullptr) {
        for (uint32_t i = 0; i < len; ++i) {
            sum = static_cast<uint8_t>(sum + buf[i]);
        }
    }
    // The complement is computed as an int, so the cast is needed to keep the low byte: 0x92
    // becomes 0x6D.
    return mode == 1 ? sum : static_cast<uint8_t>(~sum);
}

uint32_t guiWrapperWirelessDrvChkSumChk(uint32_t mode, const uint8_t* buf, uint32_t len)
{
    // A download-continue burst of 4 or 5 bytes passes the header test but fails here, so it is
    // answered as a wrong checksum.
    if (buf == nullptr || len <= 5) {
        DBG_MOD_ERR(gWirelessDbg, "param err, size = %d", static_cast<int>(len));
        return 0;
    }
    if (buf[len - 1] != guiWrapperWirelessDrvChkSumCalc(mode, buf, len - 1)) {
        DBG_MOD_ERR(gWirelessDbg, "CheckSum err!");
        return 0;
    }
    return 1;
}

void guiWrapperWirelessDrvOtaPacketRsp(uint8_t sts)
{
    if (sts >= kOtaRspStsMax) {
        DBG_MOD_ERR(gWirelessDbg, "param err, sts = %d", sts);
        return;
    }
    std::array<uint8_t, 6> rsp = {kOtaRspHead, 0x00, 0x06, kOtaCmdDownloadContinue, sts, 0};
    // Covers the first five bytes. For status 0 they add up to 0x8A + 0x06 + 0x02 = 0x92, so the
    // last byte is 0x6D; for status 1 it is 0x6C.
    rsp[5] = guiWrapperWirelessDrvChkSumCalc(0, rsp.data(), rsp.size() - 1);
    guiWrapperWirelessDrvWrite(WIRELESS_DEV_E_ATS2853, 0, rsp.data(), rsp.size());
}

void guiWrapperWirelessThreadPrioritySet(uint32_t percent)
{
    const int min = sched_get_priority_min(SCHED_RR);
    const int max = sched_get_priority_max(SCHED_RR);
    sched_param param{};
    // Multiplies before dividing, so the integer division does not lose the percentage. With
    // Linux's range of 1 to 99, 28 percent gives 1 + 2744 / 100 = 28.
    param.sched_priority = min + static_cast<int>(percent) * (max - min) / 100;
    const int ret = pthread_setschedparam(pthread_self(), SCHED_RR, &param);
    if (ret != 0) {
        // A host without the right to real-time scheduling: the thread runs on at its default.
        DBG_MOD_ERR(gWirelessDbg, "set priority %d failed, ret = %d", param.sched_priority, ret);
    }
}

// Collects single bytes and restarts the silence timer after each one, so the pause between bytes,
// not a length field, marks the end of a burst. It needs a read that returns a byte count; the I2C
// slot is read as a block in `rcvRound` instead.
int32_t guiWrapperWirelessDevRead(uint32_t slot, uint16_t reg, uint8_t* buf, uint32_t len)
{
    if (slot >= WIRELESS_DEV_E_MAX || buf == nullptr || len == 0) {
        DBG_MOD_ERR(gWirelessDbg, "Param Error!");
        return -1;
    }
    const GuiWirelessDev& dev = gGuiWirelessDevThisObj[slot];
    uint32_t count = 0;
    // Starts with the call, so a quiet line returns 0 after about 7 ms instead of waiting for a
    // first byte.
    auto last = std::chrono::steady_clock::now();
    while (count < len) {
        // Only a byte counts; a failed read is silence like an empty one.
        if (guiWrapperWirelessDrvRead(slot, reg, buf + count, 1) > 0) {
            ++count;
            last = std::chrono::steady_clock::now();
            continue;
        }
        const auto gap = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - last);
        // After a stop the first read without a byte ends the burst, while bytes that keep
        // arriving are still collected.
        if (gap.count() > kBurstGapMs || dev.running.load() == 0) {
            break;
        }
        std::this_thread::sleep_for(kByteNap);
    }
    if (slot == WIRELESS_DEV_E_ATS2853 && isOtaDownloadContinue(buf, count)) {
        // Mode 2 selects the complement, the same form the reply uses with mode 0.
        if (guiWrapperWirelessDrvChkSumChk(2, buf, count) == 0) {
            guiWrapperWirelessDrvOtaPacketRsp(1);
            return -2;
        }
        // Sent before the burst is queued; if the full ring then has no room, status 2 follows
        // from the enqueue.
        guiWrapperWirelessDrvOtaPacketRsp(0);
    }
    return static_cast<int32_t>(count);
}
