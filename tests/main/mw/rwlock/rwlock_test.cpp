/*
 * Checks who gets a reader/writer lock, in which order, and how long a deleted lock lives on. The
 * test thread usually takes the lock itself, parks Holder threads inside the lock call one after
 * the other, then releases and compares the order in which they got in. That order is kept in a
 * log shared by the holders and the fixture under logMutex. Each Holder has to be seen blocked
 * before the next step, or the queue the test relies on would depend on scheduling.
 */
#include "main/mw/rwlock/rwlock.h"

#include "main/mw/os_pthread/os_thread.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

pid_t threadId()
{
    // The kernel's thread number, not the pthread_t, is what sbtest::threadSleeps is asked about.
    return static_cast<pid_t>(syscall(SYS_gettid));
}

// A thread that takes one hold of the lock, waiting for it, and keeps it until told to release.
class Holder {
public:
    enum Kind { Reader, Writer };

    // The lambda copies the name and the kind but keeps only pointers to the log and its mutex, so
    // both must outlive the thread. The fixture owns them, and holders are locals of a test body,
    // which ends before the fixture does.
    Holder(handle_t lock, Kind kind, std::vector<std::string>* log, std::mutex* logMutex, std::string name)
        : thread_([=] {
              os_thread_t self = nullptr;
              uThreadSelf(&self);  // adopt first: afterwards the only way to sleep is the lock's wait
              tid_ = threadId();
              const int32_t got =
                  kind == Reader ? uRwlReadLock(lock, RWL_OPTION_WAIT) : uRwlWriteLock(lock, RWL_OPTION_WAIT);
              {
                  // The entry is written while the lock is held and before entered_ is set. A
                  // writer's entry therefore cannot be overtaken by the next holder's, and whoever
                  // returns from waitEntered() finds it in the log. A failed call also sets
                  // entered_, so only the log tells success from failure.
                  std::lock_guard<std::mutex> guard(*logMutex);
                  log->push_back(name + (got == 0 ? " in" : " failed"));
                  // Asked from inside the holder's thread because the answer concerns the calling
                  // thread; any other thread would get 0.
                  if (kind == Writer && uRwlWriteLockGrabbed(lock) != 1) {
                      log->push_back(name + " not owner");
                  }
              }
              entered_.set_value();
              release_.get_future().wait();
              uRwlReleaseLock(lock);
          })
    {
    }

    // Lets the thread out when a failed ASSERT leaves the test early. After an explicit release()
    // the thread is no longer joinable, so release_ is not set a second time, which would throw.
    ~Holder()
    {
        if (thread_.joinable()) {
            release();
        }
    }

    // Returns once the thread waits inside the lock call (once it has announced itself it does
    // nothing but wait for its hold, so sleeping means waiting for the hand-over).
    void waitUntilBlocked()
    {
        // tid_ stays 0 until the thread runs, and the short circuit keeps that 0 away from
        // threadSleeps.
        while (tid_.load() == 0 || !sbtest::threadSleeps(tid_.load())) {
            std::this_thread::sleep_for(1ms);
        }
    }

    // Call it once per holder: a second get_future() on the same promise throws. The time limit
    // turns a lost hand-over into a failed check.
    bool waitEntered() { return entered_.get_future().wait_for(30s) == std::future_status::ready; }

    // Call it once per holder. The join means that uRwlReleaseLock has finished on return, so the
    // caller can check the state after the hand-over at once.
    void release()
    {
        release_.set_value();
        thread_.join();
    }

private:
    std::atomic<pid_t> tid_{0};
    std::promise<void> entered_;
    std::promise<void> release_;
    // Must stay the last member: members are initialised in this order, and the thread uses the
    // three above as soon as it starts.
    std::thread thread_;
};

// Gives each test a fresh lock and an empty log.
class RwlockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const int32_t init = uHandleUsrInit(256);
        // SetUp runs before each test, so from the second one in a process on, the handle library
        // may already be initialised.
        ASSERT_TRUE(init == HR_OK || init == HR_ALREADY_INIT);
        ASSERT_EQ(0, uRwlCreateLock(&lock));
    }

    // The result is ignored because some tests have deleted the lock themselves, and the handle is
    // then no longer valid.
    void TearDown() override { uRwlDeleteLock(lock); }

    // Runs `fn` on another thread and returns its result.
    template <typename Fn>
    static int32_t onOtherThread(Fn fn)
    {
        // launch::async forces a real second thread. A deferred call would run inside get() on the
        // calling thread, which may own the lock, and the ownership checks would answer for the
        // wrong thread.
        return std::async(std::launch::async, fn).get();
    }

    void handOver(Holder::Kind kind);

    std::vector<std::string> events()
    {
        std::lock_guard<std::mutex> guard(logMutex);
        return log;
    }

    handle_t lock = NULL_HANDLE;
    std::mutex logMutex;
    std::vector<std::string> log;
};

TEST_F(RwlockTest, WaitingWriterHoldsBackLaterReadersWhoStillGoFirst)
{
    ASSERT_EQ(0, uRwlReadLock(lock, RWL_OPTION_WAIT));
    // Holds nest, so the writer below has to wait for two releases, not one.
    ASSERT_EQ(0, uRwlReadLock(lock, RWL_OPTION_WAIT));

    Holder writer(lock, Holder::Writer, &log, &logMutex, "writer");
    writer.waitUntilBlocked();
    EXPECT_EQ(RWLR_WOULD_BLOCK, uRwlReadLock(lock, RWL_OPTION_NOWAIT));  // no passing a waiting writer
    Holder reader(lock, Holder::Reader, &log, &logMutex, "reader");
    reader.waitUntilBlocked();
    EXPECT_TRUE(events().empty());

    EXPECT_EQ(0, uRwlReleaseLock(lock));
    // The last hold goes here. The writer queued first, yet a release by readers lets the waiting
    // reader in.
    EXPECT_EQ(0, uRwlReleaseLock(lock));
    ASSERT_TRUE(reader.waitEntered());
    EXPECT_EQ(std::vector<std::string>{"reader in"}, events());
    // This thread has no hold left: the read query reports anyone's read hold, while the write
    // query further down answers for the caller alone.
    EXPECT_EQ(1, uRwlReadLockGrabbed(lock));

    reader.release();
    ASSERT_TRUE(writer.waitEntered());
    EXPECT_EQ((std::vector<std::string>{"reader in", "writer in"}), events());
    EXPECT_EQ(0, uRwlReadLockGrabbed(lock));
    EXPECT_EQ(0, uRwlWriteLockGrabbed(lock));  // held, but not by this thread

    writer.release();
    // Success without waiting shows that no hold of either kind was left behind.
    EXPECT_EQ(0, uRwlWriteLock(lock, RWL_OPTION_NOWAIT));
    EXPECT_EQ(0, uRwlReleaseLock(lock));
}

// The reader queues first and still comes second: a writer that was not itself handed the lock
// passes it to its own kind. handOver() covers the release by a holder who was handed it.
TEST_F(RwlockTest, WriterReleaseWakesWaitingWriterBeforeReaders)
{
    ASSERT_EQ(0, uRwlWriteLock(lock, RWL_OPTION_WAIT));
    Holder reader(lock, Holder::Reader, &log, &logMutex, "reader");
    reader.waitUntilBlocked();
    Holder writer(lock, Holder::Writer, &log, &logMutex, "writer");
    writer.waitUntilBlocked();

    EXPECT_EQ(0, uRwlReleaseLock(lock));
    ASSERT_TRUE(writer.waitEntered());
    writer.release();
    ASSERT_TRUE(reader.waitEntered());
    EXPECT_EQ((std::vector<std::string>{"writer in", "reader in"}), events());
}

// Holders of one kind that keep coming cannot keep a waiting holder of the other kind out: the
// lock is taken as `kind`, one of the other kind waits, then one of `kind`, which the release lets in
// first; a second of `kind` asks while it holds, and its release goes to the other kind. The log
// holds the order in which they got the lock. A wait that fails returns at once, so that the
// holders leave in reverse order and none is left waiting.
void RwlockTest::handOver(Holder::Kind kind)
{
    const Holder::Kind other = kind == Holder::Reader ? Holder::Writer : Holder::Reader;
    const std::string same = kind == Holder::Reader ? "reader" : "writer";
    ASSERT_EQ(0, kind == Holder::Reader ? uRwlReadLock(lock, RWL_OPTION_WAIT) : uRwlWriteLock(lock, RWL_OPTION_WAIT));
    Holder waiting(lock, other, &log, &logMutex, kind == Holder::Reader ? "writer" : "reader");
    waiting.waitUntilBlocked();
    Holder first(lock, kind, &log, &logMutex, "first " + same);
    first.waitUntilBlocked();
    // With kind Reader, the writer in `waiting` has queued longer, but this release still goes to
    // `first`.
    EXPECT_EQ(0, uRwlReleaseLock(lock));
    ASSERT_TRUE(first.waitEntered());
    Holder second(lock, kind, &log, &logMutex, "second " + same);
    // For readers this blocks although only a reader holds the lock, because the writer is still
    // waiting; for writers the hold of `first` is enough.
    second.waitUntilBlocked();
    first.release();
    ASSERT_TRUE(waiting.waitEntered());
    waiting.release();
    ASSERT_TRUE(second.waitEntered());
    second.release();
}

TEST_F(RwlockTest, AReaderHandedTheLockHandsItToAWaitingWriterBeforeLaterReaders)
{
    // A failed ASSERT inside handOver() ends only that function, so the log is compared here in
    // either case and shows how far it got.
    handOver(Holder::Reader);
    EXPECT_EQ((std::vector<std::string>{"first reader in", "writer in", "second reader in"}), events());
}

TEST_F(RwlockTest, AWriterHandedTheLockHandsItToAWaitingReaderBeforeLaterWriters)
{
    handOver(Holder::Writer);
    EXPECT_EQ((std::vector<std::string>{"first writer in", "reader in", "second writer in"}), events());
}

TEST_F(RwlockTest, WriterNestsWritesAndReads)
{
    ASSERT_EQ(0, uRwlWriteLock(lock, RWL_OPTION_WAIT));
    // NOWAIT makes a nested request that would wait for its own thread fail with RWLR_WOULD_BLOCK
    // instead of hanging the test.
    ASSERT_EQ(0, uRwlWriteLock(lock, RWL_OPTION_NOWAIT));
    ASSERT_EQ(0, uRwlReadLock(lock, RWL_OPTION_NOWAIT));
    // Writing again on top of its own read hold must not wait for itself.
    ASSERT_EQ(0, uRwlWriteLock(lock, RWL_OPTION_NOWAIT));
    EXPECT_EQ(1, uRwlWriteLockGrabbed(lock));
    EXPECT_EQ(1, uRwlReadLockGrabbed(lock));
    EXPECT_EQ(1, onOtherThread([&] { return uRwlReadLockGrabbed(lock); }));
    EXPECT_EQ(0, onOtherThread([&] { return uRwlWriteLockGrabbed(lock); }));
    EXPECT_EQ(RWLR_WOULD_BLOCK, onOtherThread([&] { return uRwlReadLock(lock, RWL_OPTION_NOWAIT); }));
    EXPECT_EQ(RWLR_WOULD_BLOCK, onOtherThread([&] { return uRwlWriteLock(lock, RWL_OPTION_NOWAIT); }));

    // Four holds were taken (write, write, read, write), so four releases are due. The thread must
    // count as the writer before each of them, even when a single hold is left.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(1, uRwlWriteLockGrabbed(lock)) << "release " << i;
        EXPECT_EQ(0, uRwlReleaseLock(lock));
    }
    EXPECT_EQ(0, uRwlWriteLockGrabbed(lock));
    EXPECT_EQ(0, uRwlReadLockGrabbed(lock));
    // Takes and releases within one call, since the hold belongs to the thread that got it.
    EXPECT_EQ(0, onOtherThread([&] {
                  const int32_t got = uRwlWriteLock(lock, RWL_OPTION_NOWAIT);
                  uRwlReleaseLock(lock);
                  return got;
              }));
    EXPECT_EQ(0, uRwlReleaseLock(lock));  // nothing held: nothing happens
}

TEST_F(RwlockTest, OptionsOtherThanWaitNeverWait)
{
    ASSERT_EQ(0, uRwlReadLock(lock, RWL_OPTION_WAIT));
    for (const uint32_t option : {0u, 2u, 3u, 0xffffffffu}) {
        // The wait would be for this thread's own read hold, which nobody else releases, so an
        // option mistaken for a wait hangs here. It also shows that a read hold is not turned into
        // a write hold.
        EXPECT_EQ(RWLR_WOULD_BLOCK, uRwlWriteLock(lock, option)) << option;
    }
    EXPECT_EQ(0, uRwlReleaseLock(lock));
    ASSERT_EQ(0, uRwlWriteLock(lock, RWL_OPTION_WAIT));
    for (const uint32_t option : {0u, 2u, 3u}) {
        EXPECT_EQ(RWLR_WOULD_BLOCK, onOtherThread([&] { return uRwlReadLock(lock, option); })) << option;
    }
    EXPECT_EQ(0, uRwlReleaseLock(lock));
}

TEST_F(RwlockTest, DeletingAnIdleLockFreesItsHandle)
{
    EXPECT_EQ(0, uRwlDeleteLock(lock));
    EXPECT_EQ(RWLR_INV_HANDLE, uRwlDeleteLock(lock));
    // Even with the wait option a dead handle is answered at once.
    EXPECT_EQ(RWLR_INV_HANDLE, uRwlReadLock(lock, RWL_OPTION_WAIT));
    EXPECT_EQ(RWLR_INV_HANDLE, uRwlWriteLock(lock, RWL_OPTION_WAIT));
    EXPECT_EQ(RWLR_INV_HANDLE, uRwlReleaseLock(lock));
    EXPECT_EQ(0, uRwlReadLockGrabbed(lock));
}

TEST_F(RwlockTest, DeletingAHeldLockFreesItAtTheLastRelease)
{
    ASSERT_EQ(0, uRwlReadLock(lock, RWL_OPTION_WAIT));
    ASSERT_EQ(0, uRwlReadLock(lock, RWL_OPTION_WAIT));
    // With two holds left, deletion only marks the lock: new requests get RWLR_DELETED, while
    // releases still work. The second release frees the handle, and from then on the answer is
    // RWLR_INV_HANDLE.
    EXPECT_EQ(0, uRwlDeleteLock(lock));
    EXPECT_EQ(RWLR_DELETED, uRwlDeleteLock(lock));
    EXPECT_EQ(RWLR_DELETED, uRwlReadLock(lock, RWL_OPTION_WAIT));
    EXPECT_EQ(RWLR_DELETED, uRwlWriteLock(lock, RWL_OPTION_NOWAIT));

    EXPECT_EQ(0, uRwlReleaseLock(lock));
    EXPECT_EQ(1, uRwlReadLockGrabbed(lock));
    EXPECT_EQ(0, uRwlReleaseLock(lock));
    EXPECT_EQ(RWLR_INV_HANDLE, uRwlReleaseLock(lock));
}

TEST_F(RwlockTest, WaiterKeepsItsTurnOnADeletedLock)
{
    ASSERT_EQ(0, uRwlWriteLock(lock, RWL_OPTION_WAIT));
    Holder reader(lock, Holder::Reader, &log, &logMutex, "reader");
    reader.waitUntilBlocked();
    // The reader asked before the deletion, so it is still served, and its hold keeps the lock
    // alive after the writer has left.
    EXPECT_EQ(0, uRwlDeleteLock(lock));
    EXPECT_EQ(0, uRwlReleaseLock(lock));
    ASSERT_TRUE(reader.waitEntered());
    EXPECT_EQ(std::vector<std::string>{"reader in"}, events());
    EXPECT_EQ(1, uRwlReadLockGrabbed(lock));
    reader.release();
    // reader.release() has joined its thread, so the last hold is gone and the handle with it.
    EXPECT_EQ(RWLR_INV_HANDLE, uRwlReleaseLock(lock));
}

TEST_F(RwlockTest, HandleLibraryMayFreeOnlyADeletedLock)
{
    EXPECT_EQ(HR_FREE_NOT_ALLOWED, uHandleFree(lock, 0));
    EXPECT_EQ(0, uRwlReadLock(lock, RWL_OPTION_NOWAIT));  // still alive
    EXPECT_EQ(0, uRwlReleaseLock(lock));
    // Called directly, the callback also answers 0 when it gets no object or an object of another
    // type. The callback in the next test answers 1, and there the free goes through.
    EXPECT_EQ(0, rwlHandleCb(lock, HT_RWLOCK, nullptr, 0, 0));
    int other = 0;
    EXPECT_EQ(0, rwlHandleCb(lock, HT_RWLOCK + 1, &other, 0, 0));
}

TEST_F(RwlockTest, OnlyLockHandlesAreAccepted)
{
    handle_t other = NULL_HANDLE;
    ASSERT_EQ(HR_OK, uHandleAlloc(
                         200, this, 0, [](handle_t, handle_type, void*, uint32_t, uint8_t) { return 1; }, &other));
    // No handle, a live handle of another type, and a number this test never allocated. The two
    // queries answer 0 for these rather than an error code.
    for (const handle_t bad : {NULL_HANDLE, other, 0xffffffffu}) {
        EXPECT_EQ(RWLR_INV_HANDLE, uRwlReadLock(bad, RWL_OPTION_WAIT)) << bad;
        EXPECT_EQ(RWLR_INV_HANDLE, uRwlWriteLock(bad, RWL_OPTION_WAIT)) << bad;
        EXPECT_EQ(RWLR_INV_HANDLE, uRwlReleaseLock(bad)) << bad;
        EXPECT_EQ(RWLR_INV_HANDLE, uRwlDeleteLock(bad)) << bad;
        EXPECT_EQ(0, uRwlReadLockGrabbed(bad)) << bad;
        EXPECT_EQ(0, uRwlWriteLockGrabbed(bad)) << bad;
    }
    // The foreign handle can still be freed, so the refused calls above left it alone.
    EXPECT_EQ(HR_OK, uHandleFree(other, 0));
    EXPECT_NE(0, uRwlCreateLock(nullptr));
}

// Writers must find nobody inside; readers must find no writer. A lost hand-over hangs the test.
TEST_F(RwlockTest, ThreadsExcludeEachOther)
{
    std::atomic<int> readersInside{0};
    std::atomic<int> writersInside{0};
    std::atomic<int> violations{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is copied because the loop changes it while the threads run. Each thread writes in 100
        // of its 300 rounds, and t shifts which ones, so reads and writes of different threads
        // meet.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                if ((i + t) % 3 == 0) {
                    ASSERT_EQ(0, uRwlWriteLock(lock, RWL_OPTION_WAIT));
                    // The counters go up after the lock is taken and down before it is released,
                    // so an overlap seen here is one the lock allowed. fetch_add returns the count
                    // before this writer.
                    if (writersInside.fetch_add(1) != 0 || readersInside.load() != 0) {
                        ++violations;
                    }
                    writersInside.fetch_sub(1);
                } else {
                    ASSERT_EQ(0, uRwlReadLock(lock, RWL_OPTION_WAIT));
                    readersInside.fetch_add(1);
                    // Other readers may be inside as well, so only writers count as a violation.
                    if (writersInside.load() != 0) {
                        ++violations;
                    }
                    readersInside.fetch_sub(1);
                }
                ASSERT_EQ(0, uRwlReleaseLock(lock));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(0, violations.load());
    EXPECT_EQ(0, uRwlReadLockGrabbed(lock));
}

}  // namespace
