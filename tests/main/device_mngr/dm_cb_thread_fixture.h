// The device manager's callback thread running on "dm_cb_msg_q" over a fresh hotplug root and a
// device-list lock of its own, and everything it made released after each test: its thread ended,
// every descriptor freed, the registrations cleared, the queue and the lock deleted.
#pragma once

#include "main/device_mngr/dm_cb.h"
#include "main/device_mngr/dm_core_priv.h"
#include "main/device_mngr/dmh_nfy_priv.h"
#include "main/mw/rwlock/rwlock.h"
#include "tests/main/am/app_harness.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace dmtest {

// Starting the exec environment (or the framework) is the derived suite's.
class CbThreadTest : public sbtest::SandboxTest {
protected:
    void SetUp() override
    {
        DmCore& core = dmCoreGet();
        ASSERT_EQ(dmhCreateRoot(), 0);
        dmhClearLists();
        ASSERT_EQ(uRwlCreateLock(&core.h_dev_lock), 0);
        ASSERT_EQ(xMsgQCreate(&queue_, "dm_cb_msg_q", sizeof(DmCbMsg), 256), OSR_OK);
        core.t_cb_queue.store(queue_);
        thread_ = std::thread(dmCbMsgThread, nullptr);
    }
    void TearDown() override
    {
        DmCore& core = dmCoreGet();
        if (thread_.joinable()) {
            DmCbMsg quit{};
            quit.ui4_quit = 1;
            EXPECT_EQ(dmPostCbMsg(&quit, sizeof(quit)), 0);
            thread_.join();
        }
        while (core.t_dev_list != nullptr) {
            DmDevDesc* d = core.t_dev_list;
            core.t_dev_list = d->pt_next;
            const bool root = d->pt_root == d;  // a root's handle leaves the descriptor to its owner
            uHandleFree(d->h_self, 1);
            if (root) {
                std::unique_ptr<DmDevDesc> owned(d);
            }
        }
        dmhClearLists();
        core.t_cb_queue.store(nullptr);
        if (queue_ != nullptr) {
            xMsgQDelete(queue_);
            queue_ = nullptr;
        }
        if (core.h_dev_lock != 0) {
            uRwlDeleteLock(core.h_dev_lock);
            core.h_dev_lock = 0;
        }
    }

    msg_q_t* queue_ = nullptr;
    std::thread thread_;
};

}  // namespace dmtest
