/*
 * Connects the framework's plain callback functions to the TestApp objects that tests work with.
 * Constructing a TestApp enters it by name in a Registry; the init callback finds it by that name
 * and notes its handle, and exit and process find it by the handle. They run on application
 * threads and record under the object's lock, then signal the condition variable on which the
 * test's wait functions sleep. Registration records are kept apart from the TestApp objects
 * because the broker goes on using them after a TestApp is gone.
 */
#include "tests/main/am/app_harness.h"

#include "main/am/am.h"
#include "main/app_init.h"
#include "main/cli/cli.h"
#include "main/mw/handle/handle.h"
#include "main/mw/os_pthread/os_thread.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>

namespace apptest {

namespace {

// Ends the process, since no later case could run on a framework that is half started.
void check(bool ok, const char* what)
{
    if (!ok) {
        fprintf(stderr, "test framework start failed: %s\n", what);
        abort();
    }
}

}  // namespace

// Its lock guards the two maps, while a TestApp's own lock guards what was recorded. The callbacks
// let go of the first before taking the second, so the two are not held together; keep it so to
// rule out a deadlock.
struct Registry {
    std::mutex lock;
    std::map<std::string, TestApp*> byName;
    std::map<handle_t, TestApp*> byHandle;
    std::atomic<uint64_t> seq{0};

    static Registry& get();

    // The caller must hold the lock.
    TestApp* byNameLocked(const char* name)
    {
        auto it = byName.find(name);
        return it == byName.end() ? nullptr : it->second;
    }

    static int32_t init(const char* name, handle_t app)
    {
        Registry& r = get();
        TestApp* t = nullptr;
        {
            std::lock_guard<std::mutex> g(r.lock);
            t = r.byNameLocked(name);
            if (t != nullptr) {
                // Entered before init's result is known, so a refused start leaves an entry too.
                // It goes when the handle is used again or the TestApp is destroyed.
                r.byHandle[app] = t;
            }
        }
        if (t == nullptr) {
            return -1;
        }
        const int32_t res = t->initResult.load();
        std::lock_guard<std::mutex> g(t->lock_);
        t->handle_.store(app);
        // Tells stop() whether there is anything to exit; after a refused init there is not.
        t->running_.store(res == 0);
        ++t->initCalls_;
        t->changed_.notify_all();
        return res;
    }

    // The pointer is used after the lock is released, so a TestApp has to outlive the thread of
    // its application.
    static TestApp* byHandleOf(handle_t app)
    {
        Registry& r = get();
        std::lock_guard<std::mutex> g(r.lock);
        auto it = r.byHandle.find(app);
        return it == r.byHandle.end() ? nullptr : it->second;
    }

    static int32_t exit(handle_t app, uint32_t)
    {
        TestApp* t = byHandleOf(app);
        if (t == nullptr) {
            // With no TestApp to ask, the exit is allowed, so the application can still end.
            return 0;
        }
        const int32_t res = t->exitResult.load();
        std::lock_guard<std::mutex> g(t->lock_);
        ++t->exitCalls_;
        // A refused exit leaves the application marked as running, so stop() will still try to end
        // it.
        if (res == 0) {
            t->running_.store(false);
        }
        t->changed_.notify_all();
        return res;
    }

    static int32_t process(handle_t app, uint32_t msgId, const void* data, uint32_t size)
    {
        TestApp* t = byHandleOf(app);
        if (t == nullptr) {
            return -1;
        }
        // The sequence number and time are taken on entry, before any hold, so they tell when a
        // message arrived and not when it was recorded.
        ReceivedMsg m{msgId, data == nullptr, {}, get().seq.fetch_add(1), {}, std::chrono::steady_clock::now()};
        if (data != nullptr) {
            const auto* bytes = static_cast<const uint8_t*>(data);
            m.data.assign(bytes, bytes + size);
        }
        const char* threadApp = aee_get_name();
        m.threadApp = threadApp != nullptr ? threadApp : "";
        std::unique_lock<std::mutex> g(t->lock_);
        // Set under the same lock as the wait below, so waitHeld() sees it only when this thread
        // is about to sleep or sleeping. Without a hold it stays false and the wait returns at
        // once.
        t->waitingAtHold_ = t->held_;
        t->changed_.notify_all();
        t->changed_.wait(g, [t] { return !t->held_; });
        t->waitingAtHold_ = false;
        // Recorded after the hold: with three messages sent to a held application, one is in hand,
        // two are queued and messages() is still empty.
        t->msgs_.push_back(std::move(m));
        t->changed_.notify_all();
        return t->processResult.load();
    }
};

namespace {

// At namespace scope, so it outlives every test application kept in a function's static.
Registry gRegistry;

}  // namespace

Registry& Registry::get()
{
    return gRegistry;
}

namespace {

// The registration record of each test application's name, never destroyed: application threads
// may still look names up while the program exits.
amb_register_info_t& recordOf(const std::string& name, uint16_t maxPayload)
{
    struct Records {
        std::mutex lock;
        std::map<std::string, amb_register_info_t> byName;
    };
    // Built in raw static storage, so no destructor is run for it at exit.
    alignas(Records) static unsigned char storage[sizeof(Records)];
    static Records* const records = ::new (storage) Records;
    amb_register_info_t fresh{};
    TestApp::fillRecord(&fresh, name, maxPayload);
    std::lock_guard<std::mutex> g(records->lock);
    // A record that exists keeps its contents and address, which the broker may hold already; map
    // nodes do not move when others are added. The key is the cut name, so two names with the same
    // first 16 characters share a record.
    auto [it, added] = records->byName.try_emplace(fresh.acName, fresh);
    // Read by the manager when it starts the application, after the request that follows this.
    it->second.ui2MaxPayload = maxPayload;
    return it->second;
}

}  // namespace

int32_t registerApp(amb_register_info_t* record)
{
    // Compares addresses, not names: another record of a known name still goes to the broker and
    // gets its refusal.
    return u_amb_get_register_info(record->acName) == record ? 0 : u_amb_register_app(record);
}

void startExecEnv()
{
    static std::once_flag once;
    std::call_once(once, [] {
        check(osThreadInit() == 0, "osThreadInit");
        u_cli_tset_init_phase1();
        check(aee_init() == 0, "aee_init");
        check(uHandleUsrInit(256) == 0, "uHandleUsrInit");
    });
}

void startFramework()
{
    // Has a once flag of its own, so a test may call startExecEnv alone first and start the
    // manager later.
    startExecEnv();
    static std::once_flag once;
    std::call_once(once, [] { check(xAppInit() == 0, "xAppInit"); });
}

// The record is looked up with name_, as the parameter has been moved from by then; name_ must
// stay declared before info_.
TestApp::TestApp(std::string name, uint16_t maxPayload) : name_(std::move(name)), info_(recordOf(name_, maxPayload))
{
    Registry& r = Registry::get();
    std::lock_guard<std::mutex> g(r.lock);
    r.byName[info_.acName] = this;
}

TestApp::~TestApp()
{
    // Must come before the entries are removed, because the exit callback finds this object
    // through them.
    stop();
    Registry& r = Registry::get();
    std::lock_guard<std::mutex> g(r.lock);
    r.byName.erase(info_.acName);
    // There can be several handles for one object, one for each start. Erasing gives the next
    // position, so the loop has no step of its own.
    for (auto it = r.byHandle.begin(); it != r.byHandle.end();) {
        it = it->second == this ? r.byHandle.erase(it) : std::next(it);
    }
}

app_fct_t TestApp::functions()
{
    return {Registry::init, Registry::exit, Registry::process};
}

void TestApp::fillRecord(amb_register_info_t* info, const std::string& name, uint16_t maxPayload)
{
    *info = amb_register_info_t{};
    // Cuts a long name to fit and always terminates it.
    snprintf(info->acName, sizeof(info->acName), "%s", name.c_str());
    info->tFct = functions();
    info->ui8Reserved = ~0ULL;
    info->ui4StackSize = 16384;
    info->ui1Priority = 130;
    info->ui2SecCount = 16;
    info->ui2QueueLen = 16;
    info->ui2MaxPayload = maxPayload;
}

int TestApp::initCalls() const
{
    std::lock_guard<std::mutex> g(lock_);
    return initCalls_;
}

int TestApp::exitCalls() const
{
    std::lock_guard<std::mutex> g(lock_);
    return exitCalls_;
}

bool TestApp::waitMessages(size_t count)
{
    std::unique_lock<std::mutex> g(lock_);
    // Counts all messages since the last clearMessages(), so it returns at once if enough are
    // there already, and false after kDeadline.
    return changed_.wait_for(g, kDeadline, [&] { return msgs_.size() >= count; });
}

std::vector<ReceivedMsg> TestApp::messages() const
{
    std::lock_guard<std::mutex> g(lock_);
    // A copy, so the caller can read it while the application's thread adds more.
    return msgs_;
}

bool TestApp::waitHeld()
{
    std::unique_lock<std::mutex> g(lock_);
    return changed_.wait_for(g, kDeadline, [&] { return waitingAtHold_; });
}

void TestApp::holdProcessing(bool hold)
{
    std::lock_guard<std::mutex> g(lock_);
    // Until this is set back to false, the thread does not return from the message in hand.
    held_ = hold;
    changed_.notify_all();
}

void TestApp::clearMessages()
{
    std::lock_guard<std::mutex> g(lock_);
    msgs_.clear();
}

void TestApp::stop()
{
    if (!running_.load()) {
        return;
    }
    const handle_t app = handle_.load();
    // Overrides a refusal the test may have set, which would keep the application running.
    exitResult.store(0);
    // Started by the manager: exited through it, so that its slot is free for the next start.
    handle_t managed = 0;
    // A differing handle means the application was not started through the manager, so it is
    // exited directly below.
    if (u_am_get_app_handle_from_name(&managed, info_.acName) == 0 && managed == app) {
        if (u_amb_sync_exit_app(info_.acName) != 0) {
            return;
        }
    } else {
        NotifyRecorder exited;
        if (u_app_exit(app, 0, NotifyRecorder::fct, exited.tag()) != 0 || !exited.waitFor(AEE_NFY_EXIT_OK)) {
            return;
        }
    }
    // The thread lets go of its handle last; after that nothing of it touches this object.
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    uint16_t type = 0;
    void* obj = nullptr;
    // The type and object are not used; the call failing is the sign that the handle is gone.
    while (uHandleGetTypeObj(app, &type, &obj) == 0 && std::chrono::steady_clock::now() < deadline) {
        uThreadDelay(1);
    }
}

int32_t NotifyRecorder::fct(handle_t, aee_nfy_tag_t tag, uint32_t code)
{
    auto* self = reinterpret_cast<NotifyRecorder*>(tag);
    if (self == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> g(self->lock_);
    self->codes_.push_back(code);
    self->changed_.notify_all();
    // The code is widened before comparing, so the default -1 matches none: even 0xFFFFFFFF
    // becomes 4294967295.
    return self->vetoCode.load() == static_cast<int64_t>(code) ? 1 : 0;
}

bool NotifyRecorder::waitFor(uint32_t code)
{
    std::unique_lock<std::mutex> g(lock_);
    return changed_.wait_for(g, kDeadline, [&] {
        // Looks through all codes so far, so one that came before the call counts too.
        for (uint32_t c : codes_) {
            if (c == code) {
                return true;
            }
        }
        return false;
    });
}

std::vector<uint32_t> NotifyRecorder::codes() const
{
    std::lock_guard<std::mutex> g(lock_);
    return codes_;
}

}  // namespace apptest
