// The whole link stack started on a simulated board for one test: a recorder stands in for the
// GUI manager's queue, and the Bluetooth module's side of its serial port is the test's.
#pragma once

#include "main/gui/link/wireless_drv.h"
#include "main/gui/link/wireless_protocol.h"
#include "main/gui/msg/gui_msg.h"
#include "main/gui/wrapper/gui_wrapper.h"
#include "tests/support/app_support.h"
#include "tests/support/child_process.h"
#include "tests/support/sim_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace linktest {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// One transfer of the 5.8 GHz module (3/0x63): its time and "W 14 60 ..." or "R ...".
struct Xfer {
    double at;
    std::string text;
};

// The 5.8 GHz module's status poll on the bus: the command, and the write before the block's read.
const std::string kPoll = "W 14 60 99 00 00 00 00 01";
const std::string kStatusRead = "W 00 b0";

struct Posted {
    uint16_t id;
    Bytes payload;
    Clock::time_point at;
};

class LinkStackTest : public sbtest::SimTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.started());
        apptest::startFramework();
        gui_ = &apptest::runningRecorder(GUI_MANAGER_APP_NAME);
        gui_->clearMessages();
        guiManagerAppStateSet(GUI_SYS_STATE_ON);
        master_ = sim.takePty("/dev/ttyS2");
        ASSERT_GE(master_, 0);
        // Held only to see how much of what the test wrote the soundbar has not read yet.
        slave_ = ::open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(slave_, 0);
        guiWrapperLinkCbkRegister();
        guiWrapperWirelessProtocolInit();
    }

    void TearDown() override
    {
        guiWrapperWirelessProtocolExit();
        ::close(slave_);
        ::close(master_);
        gui_->clearMessages();
    }

    void send(const Bytes& bytes) const
    {
        const sbtest::ThreadReads before = rcvCounts();
        ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::write(master_, bytes.data(), bytes.size()));
        // The next frame of a case is a burst of its own, and the soundbar's receive thread ends a
        // burst at a read that finds nothing over 6 ms after its last byte: a loaded host may run
        // that thread late, so the frame's end is waited for in the thread's own read counts, its
        // bytes read and then a read made well after the last of them.
        if (before.bytes >= 0) {
            ASSERT_TRUE(sbtest::waitBurstRead(::getpid(), rcvThread(), before, static_cast<long long>(bytes.size()),
                                              std::chrono::seconds(30)));
            return;
        }
        // Without the counts: nothing left to read on the port (a poll hands on what the kernel
        // still holds of the write), then a pause.
        ASSERT_TRUE(apptest::eventually([this] {
            pollfd unread{slave_, POLLIN, 0};
            return ::poll(&unread, 1, 0) == 0;
        }));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    // The Bluetooth module's receive thread's name.
    static std::string rcvThread()
    {
        char name[16];
        std::snprintf(name, sizeof(name), "wl_rcv%u", static_cast<unsigned>(WIRELESS_DEV_E_ATS2853));
        return name;
    }
    static sbtest::ThreadReads rcvCounts() { return sbtest::threadReads(::getpid(), rcvThread()); }

    // What the soundbar writes, until `want` bytes came or ten seconds passed.
    Bytes line(size_t want) const
    {
        Bytes got;
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (got.size() < want && Clock::now() < end) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 50) == 1) {
                uint8_t buf[256];
                // No byte past `want`: what follows is the next caller's.
                const ssize_t n = ::read(master_, buf, std::min(sizeof(buf), want - got.size()));
                if (n > 0) {
                    got.insert(got.end(), buf, buf + n);
                }
            }
        }
        return got;
    }

    std::vector<Posted> posted() const
    {
        std::vector<Posted> out;
        for (const apptest::ReceivedMsg& m : gui_->messages()) {
            if (m.msgId != E_APP_MSG_TYPE_GUI || m.data.size() < 8 + sizeof(GuiMsg)) {
                continue;
            }
            GuiMsg msg{};
            std::memcpy(&msg, m.data.data() + 8, sizeof(msg));
            out.push_back({msg.msg_id, Bytes(msg.data, msg.data + msg.msg_size), m.at});
        }
        return out;
    }

    // Waits for the `nth` (from 1) post of `id`; its record.
    Posted waitPosted(uint16_t id, size_t nth = 1) const
    {
        Posted found{0, {}, {}};
        apptest::eventually([&] {
            size_t seen = 0;
            for (const Posted& p : posted()) {
                if (p.id == id && ++seen == nth) {
                    found = p;
                    return true;
                }
            }
            return false;
        });
        EXPECT_EQ(id, found.id) << "posted " << std::hex << id;
        return found;
    }

    // Waits until the GUI's recorder holds every message posted before the call: its queue keeps
    // order, so a mark posted now lands after them.
    void guiSettled() const
    {
        constexpr uint16_t kMark = 0x7FFF;  // no event of the GUI's own
        const auto marks = [this] {
            const std::vector<Posted> all = posted();
            return std::count_if(all.begin(), all.end(), [](const Posted& p) { return p.id == kMark; });
        };
        const auto before = marks();
        GuiMsg mark{};
        mark.msg_id = kMark;
        guiManagerAppMsgSnd(&mark);
        EXPECT_TRUE(apptest::eventually([&] { return marks() > before; })) << "the GUI's queue drains";
    }

    // Every id posted before the call, once the GUI's queue has drained, without its mark.
    std::vector<uint16_t> settledIds() const
    {
        guiSettled();
        std::vector<uint16_t> out = ids();
        out.erase(std::remove(out.begin(), out.end(), uint16_t{0x7FFF}), out.end());
        return out;
    }

    std::vector<uint16_t> ids() const
    {
        std::vector<uint16_t> out;
        for (const Posted& p : posted()) {
            out.push_back(p.id);
        }
        return out;
    }

    // The module's transfers from the i2c log's line `from` on.
    std::vector<Xfer> xfers(size_t from = 0) const
    {
        std::vector<Xfer> out;
        std::istringstream in(sim.ctl("log i2c"));
        std::string line;
        const std::string key = " bus 3 addr 0x63 ";
        for (size_t n = 0; std::getline(in, line); ++n) {
            const size_t at = line.find(key);
            if (n >= from && at != std::string::npos) {
                out.push_back({std::stod(line.substr(0, at)), line.substr(at + key.size())});
            }
        }
        return out;
    }
    // The module's transfers since `from` without the status polls.
    std::vector<std::string> commands(size_t from) const
    {
        std::vector<std::string> out;
        const std::vector<Xfer> all = xfers(from);
        for (size_t i = 0; i < all.size(); ++i) {
            if (all[i].text == kPoll) {
                continue;
            }
            if (all[i].text == kStatusRead) {
                ++i;  // and its 10 bytes
                continue;
            }
            out.push_back(all[i].text);
        }
        return out;
    }
    // The i2c log's next line.
    size_t mark() const
    {
        const std::string log = sim.ctl("log i2c");
        return static_cast<size_t>(std::count(log.begin(), log.end(), '\n'));
    }

    apptest::TestApp* gui_ = nullptr;
    int master_ = -1;
    int slave_ = -1;
};

}  // namespace linktest
