/*
 * Takes GUI messages in place of the queue and keeps them in one process-wide record. Each post is
 * copied, then under the record's lock goes either to the refused list or to the posted list, and
 * an accepted one is handed to the hook last. The test's functions read and change the same record
 * under the same lock.
 */
#include "tests/support/gui_queue_record.h"

#include <mutex>
#include <utility>

namespace guiqueue {
namespace {

struct Record {
    std::mutex lock;
    std::vector<Posted> posted;
    std::function<void(const GuiMsg&)> hook;
    bool refusing = false;
    std::vector<Posted> refused;
};

Record& record()
{
    static Record r;
    return r;
}

}  // namespace

std::vector<Posted> posted()
{
    Record& r = record();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.posted;
}

void clear()
{
    Record& r = record();
    std::lock_guard<std::mutex> guard(r.lock);
    r.posted.clear();
    r.refused.clear();
}

void withPosted(const std::function<void(std::vector<Posted>&)>& use)
{
    Record& r = record();
    std::lock_guard<std::mutex> guard(r.lock);
    // The lock is not recursive, so `use` must not call this namespace's other functions.
    use(r.posted);
}

void onPost(std::function<void(const GuiMsg&)> hook)
{
    Record& r = record();
    std::lock_guard<std::mutex> guard(r.lock);
    r.hook = std::move(hook);
}

void refuse(bool on)
{
    Record& r = record();
    std::lock_guard<std::mutex> guard(r.lock);
    r.refusing = on;
}

std::vector<Posted> refused()
{
    Record& r = record();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.refused;
}

}  // namespace guiqueue

// The linker's --wrap looks for __wrap_ before the mangled C++ name; extern "C" keeps this name
// from being mangled again.
extern "C" int32_t __wrap__Z19guiManagerAppMsgSndPK6GuiMsg(const GuiMsg* msg)
{
    guiqueue::Posted m{msg->msg_id};
    for (int i = 0; i < msg->msg_size; ++i) {
        m.push_back(msg->data[i]);
    }
    guiqueue::Record& r = guiqueue::record();
    std::function<void(const GuiMsg&)> hook;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        if (r.refusing) {
            r.refused.push_back(std::move(m));
            return -1;
        }
        r.posted.push_back(std::move(m));
        // The hook is copied out so that it runs without the lock and may itself call posted() or
        // clear().
        hook = r.hook;
    }
    if (hook) {
        hook(*msg);
    }
    return 0;
}
