// The module-link driver on the simulated board's serial port: bursts cut at silence or at a full
// buffer, no byte lost while the hub is held up, the OTA flow-control replies, and a clean stop
// while bytes arrive. This program stands in for the protocol hub: it records what slot 0 hands on.
#include "main/gui/link/wireless_dev.h"
#include "main/gui/link/wireless_drv.h"
#include "main/gui/link/wireless_protocol.h"
#include "main/gui/link/wrapper_uart.h"
#include "tests/support/child_process.h"
#include "tests/support/sim_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

struct HubRecord {
    std::mutex lock;
    // Serves two kinds of waiter: the receiver waiting for `hold` to clear, and the test waiting
    // for bytes. Both recheck their own condition, so every change notifies all.
    std::condition_variable changed;
    std::vector<Bytes> bursts;
    // While set, the receiver blocks its caller before it records anything.
    bool hold = false;
} gHub;

// The caller must hold gHub.lock. waitBytes meets this because a condition variable runs its
// predicate with the lock held.
size_t receivedBytes()
{
    size_t n = 0;
    for (const Bytes& b : gHub.bursts) {
        n += b.size();
    }
    return n;
}

// The driver's slot threads still in the process.
size_t threadCount()
{
    size_t n = 0;
    // Each entry of this directory is one thread of the process, and its comm file holds the
    // thread's name.
    DIR* dir = opendir("/proc/self/task");
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') {
            continue;
        }
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        // A thread that ends between the listing and the open leaves `name` empty and is not
        // counted.
        n += name.rfind("wl_", 0) == 0 ? 1 : 0;
    }
    closedir(dir);
    return n;
}

// Under an emulator, or on a busy machine, a joined thread can stay listed for a moment after the
// join returns.
bool slotThreadsGone()
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (threadCount() != 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return threadCount() == 0;
}

class WirelessDrvTest : public sbtest::SimTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.started());
        {
            std::lock_guard<std::mutex> guard(gHub.lock);
            gHub.bursts.clear();
            gHub.hold = false;
        }
        // Slot threads left from an earlier case would be mistaken for this one's in the checks
        // for a clean stop.
        ASSERT_TRUE(slotThreadsGone());
        // The test keeps the master end of the serial port's terminal pair: what it writes arrives
        // at the driver as received bytes, and what the driver sends is read back here.
        master_ = sim.takePty("/dev/ttyS2");
        ASSERT_GE(master_, 0);
        guiWrapperWirelessATS2853Init();
        guiWrapperWirelessWavrelInit();
        // Registers the receiver defined at the end of this file, before the driver's threads
        // start and the slot is opened.
        guiWrapperWirelessDrvRcvRegister(guiWrapperWirelessProtocolPacketRcv);
        guiWrapperWirelessDrvInit();
        guiWrapperWirelessDrvOpen(WIRELESS_DEV_E_ATS2853);
        guiWrapperWirelessDrvPowerOn();
    }

    void TearDown() override
    {
        // Must come first: a slot thread still blocked in the held receiver could not finish, and
        // the driver's exit would wait for it.
        release();
        guiWrapperWirelessDrvClose(WIRELESS_DEV_E_ATS2853);
        guiWrapperWirelessDrvExit();
        guiWrapperWirelessATS2853Exit();
        guiWrapperWirelessWavrelExit();
        EXPECT_TRUE(slotThreadsGone()) << "every slot thread is joined";
        ::close(master_);
    }

    void send(const Bytes& bytes) const { ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::write(master_, bytes.data(), bytes.size())); }

    // What the soundbar wrote on the line within `span`.
    Bytes line(size_t want, std::chrono::milliseconds span = 5s) const
    {
        // Collects until `want` bytes have come or the time is up. A read may bring more than
        // asked for, and the surplus is kept, so an exact comparison also catches extra bytes.
        Bytes got;
        const auto end = std::chrono::steady_clock::now() + span;
        while (got.size() < want && std::chrono::steady_clock::now() < end) {
            // The short poll lets the loop look at its deadline even when the line stays silent.
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 50) == 1) {
                uint8_t buf[256];
                const ssize_t n = ::read(master_, buf, sizeof(buf));
                if (n > 0) {
                    got.insert(got.end(), buf, buf + n);
                }
            }
        }
        return got;
    }

    static bool waitBytes(size_t total)
    {
        // False after ten seconds without enough bytes. The total counts from SetUp, so a later
        // wait must include what came before.
        std::unique_lock<std::mutex> lk(gHub.lock);
        return gHub.changed.wait_for(lk, 10s, [total] { return receivedBytes() >= total; });
    }

    static void hold()
    {
        std::lock_guard<std::mutex> guard(gHub.lock);
        gHub.hold = true;
    }

    static void release()
    {
        {
            // The inner block drops the lock before the notify, so the woken threads can take it
            // at once.
            std::lock_guard<std::mutex> guard(gHub.lock);
            gHub.hold = false;
        }
        gHub.changed.notify_all();
    }

    static std::vector<Bytes> bursts()
    {
        std::lock_guard<std::mutex> guard(gHub.lock);
        return gHub.bursts;
    }

    int master_ = -1;
};

TEST_F(WirelessDrvTest, BurstsQueueWhileTheHubIsHeldAndNoByteIsLost)
{
    hold();
    const uint32_t slot = WIRELESS_DEV_E_ATS2853;
    // Only differences from this starting value are used, as the counter need not be at zero.
    const uint32_t before = guiWrapperWirelessDrvBurstsForTest(slot);
    std::vector<Bytes> sent;
    Bytes all;
    for (uint8_t i = 0; i < 24; ++i) {
        // Each burst carries its number and a value derived from it, so a lost or swapped one
        // shows: number 3 is 28 03 59.
        const Bytes burst = {0x28, i, static_cast<uint8_t>(i ^ 0x5A)};
        send(burst);
        sent.push_back(burst);
        all.insert(all.end(), burst.begin(), burst.end());
        // While a buffer is free the next burst goes out only once this one is cut, so none merge;
        // the bursts after the sixteenth wait in the line together.
        if (i < WIRELESS_DRV_BUF_NUM) {
            ASSERT_TRUE(sbtest::waitFor([&] { return guiWrapperWirelessDrvBurstsForTest(slot) - before >= i + 1u; },
                                        30s, 1ms))
                << "burst " << int{i} << " is taken into a buffer";
        }
    }
    // Twenty-four bursts were sent; with no buffer free, the last eight stay in the serial line.
    EXPECT_EQ(WIRELESS_DRV_BUF_NUM, guiWrapperWirelessDrvBurstsForTest(slot) - before)
        << "all sixteen buffers are out while the hub is held";
    release();
    ASSERT_TRUE(waitBytes(all.size()));
    const std::vector<Bytes> got = bursts();
    ASSERT_GT(got.size(), WIRELESS_DRV_BUF_NUM);
    EXPECT_EQ(std::vector<Bytes>(sent.begin(), sent.begin() + WIRELESS_DRV_BUF_NUM),
              std::vector<Bytes>(got.begin(), got.begin() + WIRELESS_DRV_BUF_NUM))
        << "the queued bursts reach the hub one by one, in order";
    for (const Bytes& b : got) {
        // Merged bursts are fine as long as their length is a multiple of three; another length
        // would mean a burst was split.
        EXPECT_EQ(0u, b.size() % 3) << "whole bursts only";
    }
    Bytes joined;
    for (const Bytes& b : got) {
        joined.insert(joined.end(), b.begin(), b.end());
    }
    EXPECT_EQ(all, joined) << "later bursts wait in the line, perhaps merged, in order";
}

TEST_F(WirelessDrvTest, ABurstLongerThanABufferIsCutAtItsSize)
{
    // Eight bytes over, so the expected cuts are one full buffer and a remainder of eight.
    Bytes big(WIRELESS_DRV_BUF_SIZE + 8);
    for (size_t i = 0; i < big.size(); ++i) {
        // Neighbouring bytes differ and the pattern repeats only after 256, so a byte lost or
        // doubled at the cut shifts everything after it. Index 37 gives 260, stored as 4.
        big[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    send(big);
    ASSERT_TRUE(waitBytes(big.size()));
    const std::vector<Bytes> got = bursts();
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ(Bytes(big.begin(), big.begin() + WIRELESS_DRV_BUF_SIZE), got[0]);
    EXPECT_EQ(Bytes(big.begin() + WIRELESS_DRV_BUF_SIZE, big.end()), got[1]);
}

TEST_F(WirelessDrvTest, AnOtaDownloadContinueBurstIsAnsweredAndABadOneDropped)
{
    // The last byte is the inverted low byte of the sum of the others: they add up to 0x12E, and
    // the inverse of 0x2E is 0xD1.
    const Bytes good = {0xA8, 0x00, 0x07, 0x02, 0x28, 0x55, 0xD1};
    send(good);
    EXPECT_EQ((Bytes{0x8A, 0x00, 0x06, 0x02, 0x00, 0x6D}), line(6));
    // Being answered by the driver does not keep the burst from the hub; it is handed on as well.
    ASSERT_TRUE(waitBytes(good.size()));

    // The same burst with its last byte one too high. The reply's fifth byte turns from 0 to 1,
    // and its own check byte from 6D to 6C.
    const Bytes bad = {0xA8, 0x00, 0x07, 0x02, 0x28, 0x55, 0xD2};
    send(bad);
    EXPECT_EQ((Bytes{0x8A, 0x00, 0x06, 0x02, 0x01, 0x6C}), line(6));
    // A valid burst sent after the bad one. Bursts arrive in order, so once it is there, a bad
    // burst that had been let through would be in the list too.
    const Bytes marker = {0x28, 0x06, 0x21, 0x02, 0x00, 0xAE};
    send(marker);
    ASSERT_TRUE(waitBytes(good.size() + marker.size()));
    EXPECT_EQ((std::vector<Bytes>{good, marker}), bursts()) << "the bad burst never reaches the hub";
    EXPECT_TRUE(line(1, 100ms).empty()) << "a frame of another protocol is not answered";
}

TEST_F(WirelessDrvTest, StopsCleanlyWhileBytesArrive)
{
    std::atomic<bool> writing{true};
    // Keeps writing through the close and the exit below and is stopped only after them, so the
    // shutdown happens with data on the line.
    std::thread writer([this, &writing] {
        const uint8_t burst[] = {0x28, 0x06, 0x21, 0x02, 0x00, 0xAE};
        while (writing.load()) {
            ::write(master_, burst, sizeof(burst));
            std::this_thread::sleep_for(3ms);
        }
    });
    // Makes sure that the driver is really receiving before it is stopped.
    ASSERT_TRUE(waitBytes(1));
    guiWrapperWirelessDrvClose(WIRELESS_DEV_E_ATS2853);
    guiWrapperWirelessDrvExit();
    writing = false;
    writer.join();
    EXPECT_TRUE(slotThreadsGone());
    // The fixture's stop finds nothing left to do; a fresh start serves the line again.
    guiWrapperWirelessDrvInit();
    guiWrapperWirelessDrvOpen(WIRELESS_DEV_E_ATS2853);
    guiWrapperWirelessDrvPowerOn();
}

TEST_F(WirelessDrvTest, SlotsWithoutADeviceAndBadArguments)
{
    const uint8_t b = 0;
    EXPECT_EQ(0, guiWrapperWirelessDrvWrite(WIRELESS_DEV_E_ATS2835, 0, &b, 1)) << "no operation is no error";
    // WIRELESS_DEV_E_MAX is the first number past the slots and is an error, unlike a slot that
    // merely has no write operation.
    EXPECT_EQ(-1, guiWrapperWirelessDrvWrite(WIRELESS_DEV_E_MAX, 0, &b, 1));
    EXPECT_EQ(-1, guiWrapperWirelessDrvRead(WIRELESS_DEV_E_ATS2853, 0, nullptr, 1));
    EXPECT_EQ(1u, guiWrapperWirelessDrvSleepGet(WIRELESS_DEV_E_WAVREL)) << "power on wakes slot 0 only";
    EXPECT_EQ(1u, guiWrapperWirelessDrvSleepGet(WIRELESS_DEV_E_ATS2835));
}

using UartTest = sbtest::SimTest;

TEST_F(UartTest, OpensRaw8N1At230400AndRefusesABaudOutsideTheTable)
{
    // The table's size is the first index outside it.
    EXPECT_EQ(nullptr, guiWrapperUartOpen("/dev/ttyS2", GUI_WRAPPER_UART_BAUD_NUM));
    EXPECT_TRUE(sandbox.quoridLog().empty()) << "nothing is touched for a bad baud index";

    GuiWrapperUartHandle* uart = guiWrapperUartOpen("/dev/ttyS2", 9);
    ASSERT_NE(nullptr, uart);
    EXPECT_EQ((std::vector<std::string>{"chown system:system /dev/ttyS2", "chmod 666 /dev/ttyS2"}), sandbox.quoridLog());
    termios t{};
    ASSERT_EQ(0, tcgetattr(uart->fd, &t));
    EXPECT_EQ(static_cast<speed_t>(B230400), cfgetospeed(&t));
    EXPECT_EQ(static_cast<tcflag_t>(CS8), t.c_cflag & CSIZE);
    EXPECT_EQ(0u, t.c_cflag & (PARENB | CSTOPB));
    EXPECT_EQ(0u, t.c_lflag & (ICANON | ECHO | ISIG));
    // With both at zero, a terminal read in raw mode does not wait for bytes; the empty read below
    // depends on it.
    EXPECT_EQ(0, t.c_cc[VMIN]);
    EXPECT_EQ(0, t.c_cc[VTIME]);
    uint8_t buf[4];
    EXPECT_EQ(0, guiWrapperUartRead(uart, buf, sizeof(buf))) << "a read returns at once with what is there";
    EXPECT_EQ(0, guiWrapperUartClose(uart));
    EXPECT_EQ(-1, guiWrapperUartClose(nullptr));
}

}  // namespace

// The hub's receiver, as the driver calls it from a slot's unpack thread.
void guiWrapperWirelessProtocolPacketRcv(uint32_t slot, const uint8_t* buf, uint32_t len)
{
    std::unique_lock<std::mutex> lk(gHub.lock);
    // Blocks the driver's thread for as long as the test holds the hub, which is how the buffers
    // fill up. The wait gives up the lock, so the test can still read the records and clear the
    // flag.
    gHub.changed.wait(lk, [] { return !gHub.hold; });
    // Bursts of other slots are held too but not recorded.
    if (slot == WIRELESS_DEV_E_ATS2853) {
        gHub.bursts.emplace_back(buf, buf + len);
    }
    gHub.changed.notify_all();
}
