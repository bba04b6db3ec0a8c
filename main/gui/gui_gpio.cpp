/*
 * Reads and writes GPIO lines as text through their sysfs nodes, and runs a background test that
 * keeps switching the playback source. The line functions build a path, open that node and use it,
 * keeping no state between calls; a line must be exported before its direction, value or edge node
 * exists. The test's thread, flags and wait function live in one SwitchTest object. Its mutex
 * covers start and stop, while the atomics let the thread report its end without the mutex.
 */
#include "main/gui/gui_gpio.h"

#include "main/gui/ui_priv.h"
#include "main/gui/user_interface.h"
#include "main/state_mngr/msg/sm_msg.h"
#include "platform/sbdev/sb_dev.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/time.h>
#include <system_error>
#include <thread>

namespace {

constexpr size_t kNumberSize = 64;
constexpr size_t kPathSize = 64;
constexpr uint32_t kRoundSeconds = 10;
constexpr uint32_t kMaxRound = 59999;
constexpr uint64_t kExceedUs = 4999999;

// Declared ahead because SwitchTest stores its address, while its body needs switchTest() from
// below.
void waitOrStop(uint32_t seconds);

// The stress test's thread and flags: the flags are read and set from other threads.
struct SwitchTest {
    std::mutex lock;
    std::condition_variable wake;
    std::thread thread;
    std::atomic<uint8_t> running{0};
    std::atomic<uint8_t> stop{0};
    std::atomic<uint8_t> finished{0};
    std::atomic<UiSourceSwicthTestPause> pause{waitOrStop};

    // Joins a test still running at exit: destroying a joinable std::thread ends the process
    // through std::terminate.
    ~SwitchTest() { uiSourceSwicthTestStop(); }
};

SwitchTest& switchTest()
{
    static SwitchTest t;
    return t;
}

void waitOrStop(uint32_t seconds)
{
    SwitchTest& t = switchTest();
    std::unique_lock<std::mutex> lock(t.lock);
    // The predicate is checked before sleeping and after each wake-up, so an earlier stop returns
    // at once and a spurious wake-up does not shorten the round.
    t.wake.wait_for(lock, std::chrono::seconds(seconds), [&t] { return t.stop.load() != 0; });
}

// Writes `len` bytes of `data` to the node; the negative descriptor, reported, when it does not open.
int32_t writeNode(const char* path, const void* data, size_t len, const char* what)
{
    const SbDevFd node(sb_dev_open(path, O_WRONLY));
    if (node.fd() < 0) {
        std::perror(what);
        return node.fd();
    }
    sb_dev_write(node.fd(), data, len);
    return 0;
}

void linePath(char (&out)[kPathSize], uint32_t gpio, const char* node)
{
    std::snprintf(out, sizeof(out), "/sys/class/gpio/gpio%u/%s", gpio, node);
}

int32_t exportWrite(const char* path, uint32_t gpio)
{
    char number[kNumberSize];
    const int n = std::snprintf(number, sizeof(number), "%u", gpio);
    if (n < 0 || static_cast<size_t>(n) >= sizeof(number)) {
        std::fprintf(stderr, "the buf is not complete!\n");
        return -1;
    }
    return writeNode(path, number, static_cast<size_t>(n), "gpio/export");
}

void switchTestThread()
{
    SwitchTest& t = switchTest();
    for (uint32_t round = 0;; ++round) {
        if (t.stop.load() != 0) {
            DBG_MOD_INFO(gUiDbg, "<user interface>test uiSourceSwicthTestThread end ");
            break;
        }
        const uint32_t source = smCurrentSourceGet();
        DBG_MOD_INFO(gUiDbg, "<user interface> key Source Switch process! source: %d, test times: %d", source, round);
        uiUserInterfaceSendKeyToSm(SM_BODY_UI_SOURCE_SWITCH);
        t.pause.load()(kRoundSeconds);
        const int32_t status = smCurrentPlaybackStatusGet();
        const uint32_t now = smCurrentSourceGet();
        // Rounds count from 0: round 59998 may still go on, but round 59999, the 60000th, ends the
        // test even when its switch worked.
        if (status == static_cast<int32_t>(SM_PLAY_STATUS_PLAY) && now != source && round < kMaxRound) {
            continue;
        }
        DBG_MOD_INFO(gUiDbg, "<user interface>test finish status: %d,switch source: %d", status, now);
        DBG_MOD_INFO(gUiDbg, "<user interface>test uiSourceSwicthTestThread end ");
        // Not running before finished: whoever sees the end may start the next test.
        t.running = 0;
        t.finished = 1;
        return;
    }
    t.running = 0;
}

}  // namespace

int32_t uiGpioExport(uint32_t gpio)
{
    return exportWrite("/sys/class/gpio/export", gpio);
}

int32_t uiGpioUnexport(uint32_t gpio)
{
    return exportWrite("/sys/class/gpio/unexport", gpio);
}

int32_t uiGpioSetDir(uint32_t gpio, uint32_t out)
{
    char path[kPathSize];
    linePath(path, gpio, "direction");
    const char* dir = out != 0 ? "out" : "in";
    return writeNode(path, dir, std::strlen(dir) + 1, "gpio/direction");
}

int32_t uiGpioSetValue(uint32_t gpio, uint32_t high)
{
    char path[kPathSize];
    linePath(path, gpio, "value");
    const char* level = high != 0 ? "1" : "0";
    return writeNode(path, level, std::strlen(level) + 1, "gpio/set-value");
}

int32_t uiGpioGetValue(uint32_t gpio)
{
    char path[kPathSize];
    linePath(path, gpio, "value");
    const SbDevFd node(sb_dev_open(path, O_RDONLY));
    if (node.fd() < 0) {
        std::perror("gpio/get-value");
        return node.fd();
    }
    char level = 0;
    sb_dev_read(node.fd(), &level, 1);
    // Only the character '0' gives 0; `level` starts as a zero byte, so a read that delivers
    // nothing gives 1.
    return level != '0' ? 1 : 0;
}

int32_t uiGpioSetEdge(uint32_t gpio, const char* edge)
{
    if (edge == nullptr) {
        return -1;
    }
    char path[kPathSize];
    linePath(path, gpio, "edge");
    return writeNode(path, edge, std::strlen(edge) + 1, "gpio/set-edge");
}

int32_t uiGpioFdOpen(uint32_t gpio)
{
    char path[kPathSize];
    linePath(path, gpio, "value");
    const int fd = sb_dev_open(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0) {
        std::perror("gpio/fd_open");
    }
    return fd;
}

int32_t uiGpioFdClose(int32_t fd)
{
    return sb_dev_close(fd);
}

int32_t uiGpioConfig(uint32_t pin, uint32_t out, uint32_t high)
{
    const uint32_t gpio = pin + UI_GPIO_PIN_BASE;
    uiGpioExport(gpio);
    uiGpioSetDir(gpio, out);
    return uiGpioSetValue(gpio, high);
}

void uiSourceSwicthTest(void)
{
    SwitchTest& t = switchTest();
    std::lock_guard<std::mutex> lock(t.lock);
    if (t.running.load() != 0) {
        DBG_MOD_ERR(gUiDbg, "<user_interface> source switch test already started");
        return;
    }
    if (t.thread.joinable()) {
        // Joining under the lock cannot deadlock, since running is 0 only after the thread's last
        // wait. It must precede the reset of finished, which the old thread may still be setting
        // to 1.
        t.thread.join();  // the last test ended by itself
    }
    t.finished = 0;
    // Set before the thread exists; set afterwards, it could overwrite the 0 of a test that had
    // already ended.
    t.running = 1;
    try {
        t.thread = std::thread(switchTestThread);
    } catch (const std::system_error&) {
        t.running = 0;
        DBG_MOD_ERR(gUiDbg, "<user_interface> pthread_create uiSourceSwicthTest  error!");
    }
}

void uiSourceSwicthTestStop(void)
{
    SwitchTest& t = switchTest();
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(t.lock);
        t.stop = 1;
        // The thread is taken out under the lock but joined outside it, because a waiting round
        // needs this mutex to return from wait_for. Setting stop under the lock keeps the wake-up
        // from falling between the predicate check and the sleep.
        thread.swap(t.thread);
    }
    t.wake.notify_all();
    if (thread.joinable()) {
        thread.join();
    }
    // Cleared only after the join, so the thread cannot miss it; left at 1, it would end the next
    // test before its first switch.
    t.stop = 0;
}

uint8_t uiSourceSwicthTestFinishedGet(void)
{
    return switchTest().finished.load();
}

void uiSourceSwicthTestPauseSet(UiSourceSwicthTestPause pause)
{
    switchTest().pause = pause != nullptr ? pause : waitOrStop;
}

uint8_t timeExceed(uint32_t sec, uint32_t usec)
{
    timeval now{};
    gettimeofday(&now, nullptr);
    const int64_t start = static_cast<int64_t>(sec) * 1000000 + usec;
    // Signed, so a clock set back gives a negative value and the answer 0. From 10.500000 s,
    // 15.499999 s gives 4,999,999 and 0; 15.500000 s gives 5,000,000 and 1.
    const int64_t elapsed = static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_usec - start;
    return elapsed > static_cast<int64_t>(kExceedUs) ? 1 : 0;
}
