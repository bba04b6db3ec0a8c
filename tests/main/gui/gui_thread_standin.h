// The GUI manager's thread for tests that run the display and the widgets without the manager:
// what is posted to the GUI (gui_queue_record takes the posts) runs here through the manager's
// event tables, one event at a time in the order posted, and so do the steps a test hands it.
// Link gui_queue_record with it.
#pragma once

#include "main/gui/gui_event_priv.h"
#include "main/gui/gui_widget_core.h"
#include "tests/support/gui_queue_record.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace guitest {

class GuiThreadStandIn {
public:
    GuiThreadStandIn() : queue_(std::make_shared<Queue>()), thread_(loop, queue_)
    {
        // The hook holds the queue, not this object: a post already on its way when the stand-in
        // goes still finds it.
        guiqueue::onPost([q = queue_](const GuiMsg& msg) { q->push([msg] { dispatch(msg); }); });
    }
    ~GuiThreadStandIn()
    {
        guiqueue::onPost(nullptr);
        {
            std::lock_guard<std::mutex> lock(queue_->lock);
            queue_->stop = true;
        }
        queue_->changed.notify_all();
        thread_.join();
    }
    GuiThreadStandIn(const GuiThreadStandIn&) = delete;
    GuiThreadStandIn& operator=(const GuiThreadStandIn&) = delete;

    // Runs `step` on the GUI thread behind everything posted so far.
    void run(std::function<void()> step) { queue_->push(std::move(step)); }
    // Steps and events not yet begun.
    size_t waiting() const
    {
        std::lock_guard<std::mutex> lock(queue_->lock);
        return queue_->items.size();
    }
    bool idle() const
    {
        std::lock_guard<std::mutex> lock(queue_->lock);
        return queue_->items.empty() && !queue_->running;
    }
    // Waits (bounded) until nothing waits and nothing runs.
    bool waitIdle() const
    {
        std::unique_lock<std::mutex> lock(queue_->lock);
        return queue_->changed.wait_for(lock, std::chrono::seconds(30),
                                        [this] { return queue_->items.empty() && !queue_->running; });
    }
    std::thread::id id() const { return thread_.get_id(); }

private:
    struct Queue {
        mutable std::mutex lock;
        std::condition_variable changed;
        std::deque<std::function<void()>> items;
        bool running = false;
        bool stop = false;

        void push(std::function<void()> item)
        {
            {
                std::lock_guard<std::mutex> guard(lock);
                items.push_back(std::move(item));
            }
            changed.notify_all();
        }
    };

    // As the manager routes a GUI event: a user event first ends a version read-out.
    static void dispatch(const GuiMsg& msg)
    {
        guiWidgetEvtCusProcess(&msg);
        if (msg.msg_id >= GUI_USR_EVT_FIRST && msg.msg_id <= GUI_USR_EVT_LAST) {
            guiManagerAppUsrEvtProcess(&msg);
        } else if (msg.msg_id >= GUI_SYS_EVT_FIRST && msg.msg_id <= GUI_SYS_EVT_LAST) {
            guiManagerAppSysEvtProcess(&msg);
        }
    }

    static void loop(const std::shared_ptr<Queue>& q)
    {
        std::unique_lock<std::mutex> lock(q->lock);
        for (;;) {
            q->changed.wait(lock, [&] { return q->stop || !q->items.empty(); });
            if (q->stop) {
                return;
            }
            std::function<void()> item = std::move(q->items.front());
            q->items.pop_front();
            q->running = true;
            lock.unlock();
            item();
            lock.lock();
            q->running = false;
            q->changed.notify_all();
        }
    }

    std::shared_ptr<Queue> queue_;
    std::thread thread_;
};

}  // namespace guitest
