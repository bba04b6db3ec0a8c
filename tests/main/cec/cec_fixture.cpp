/*
 * Feeds the running cec application with messages and reads back what it transmitted. Input goes
 * in as application messages, a received frame being queued in the simulator first. Output comes
 * from the simulator's hdmitx log, parsed anew on each call, with frames turned into hex text so
 * that sent and expected ones compare as strings. The application works on its own thread, so
 * sentFor marks the log, posts, and then asks for the power status, whose answer closes the list.
 * The application outlives a test, so the transmit pool is emptied between tests.
 */
#include "tests/main/cec/cec_fixture.h"

#include "main/acfg/acfg_accessor.h"
#include "main/acfg/acfg_app.h"
#include "main/cec/cec_app.h"
#include "main/cec/cec_drv_event.h"
#include "main/cec/cec_pool.h"
#include "main/cec/cec_state.h"
#include "main/cli/cli.h"
#include "main/state_mngr/state_mngr.h"
#include "main/timerd/timerd.h"
#include "tests/support/app_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <sstream>

namespace cectest {

double simSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::vector<Sent> sentFrames(const sbtest::SimProcess& sim)
{
    std::vector<Sent> sent;
    std::istringstream log(sim.ctl("log hdmitx"));
    for (std::string line; std::getline(log, line);) {
        std::istringstream words(line);
        Sent s{};
        std::string name;
        if (!(words >> s.time >> name) || name != "SET_CECCMD") {
            continue;
        }
        std::vector<uint8_t> bytes;
        std::string hex;
        // Takes at most 32 bytes; a line with fewer is skipped below, so each record has a full
        // tag and frame.
        while (bytes.size() < 32 && words >> hex) {
            bytes.push_back(static_cast<uint8_t>(std::stoul(hex, nullptr, 16)));
        }
        if (bytes.size() != 32) {
            continue;
        }
        // The tag is stored low byte first: 4d 01 00 00 gives 0x14d. The cast keeps the top byte
        // from being shifted into the sign bit of an int. The last four of the 32 bytes are left
        // out of the frame.
        s.tag = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
        s.frame.assign(bytes.begin() + 4, bytes.begin() + 28);
        sent.push_back(s);
    }
    return sent;
}

void expectResentOnTimeOut(const std::vector<Sent>& sent, double calledAt)
{
    const double timeOut = CEC_ACK_TIMEOUT_MS / 1000.0;
    for (size_t i = 0; i < sent.size(); ++i) {
        // Each time-out is armed before its request reaches the simulator, so a late request
        // shortens the gap after it; counted from the call, no load can bring a send forward.
        EXPECT_GE(sent[i].time - calledAt, timeOut * static_cast<double>(i) - 0.01) << i;
        if (i > 0) {
            EXPECT_LT(sent[i].time - sent[i - 1].time, 2 * timeOut) << i;
        }
    }
}

std::string frameText(const std::vector<uint8_t>& frame)
{
    std::string text;
    for (uint8_t b : frame) {
        char hex[4];
        snprintf(hex, sizeof hex, "%02x", b);
        text += (text.empty() ? "" : " ") + std::string(hex);
    }
    return text;
}

std::string frame(uint8_t destination, uint16_t opcode, std::vector<uint8_t> operands)
{
    // Takes at most 16 operands, in bytes 4 to 19, because byte 20 holds their count. The opcode
    // goes low byte first, so 0x0072 becomes 72 00.
    std::vector<uint8_t> bytes(24, 0);
    bytes[0] = 5;
    bytes[1] = destination;
    bytes[2] = static_cast<uint8_t>(opcode);
    bytes[3] = static_cast<uint8_t>(opcode >> 8);
    std::copy(operands.begin(), operands.end(), bytes.begin() + 4);
    bytes[20] = static_cast<uint8_t>(operands.size());
    return frameText(bytes);
}

std::vector<Request> requests(const sbtest::SimProcess& sim, const std::vector<std::string>& names)
{
    std::vector<Request> got;
    std::istringstream log(sim.ctl("log hdmitx"));
    for (std::string line; std::getline(log, line);) {
        std::istringstream words(line);
        Request r{};
        if (!(words >> r.time >> r.name) || std::find(names.begin(), names.end(), r.name) == names.end()) {
            continue;
        }
        got.push_back(r);
    }
    // The frames in the same order, from a later reading of the same log.
    const auto sent = sentFrames(sim);
    size_t next = 0;
    for (Request& r : got) {
        // Pairs by position: the n-th SET_CECCMD name gets the n-th parsed frame. The later
        // reading may hold more frames than names, and the extra ones are left over.
        if (r.name == "SET_CECCMD" && next < sent.size()) {
            r.frame = frameText(sent[next++].frame);
        }
    }
    return got;
}

std::pair<int, int> poolCounts()
{
    uint8_t occupied = 0;
    uint8_t free = 0;
    cecCtrlEventCounts(&occupied, &free);
    return {occupied, free};
}

std::string consoleLine(const std::string& line, int32_t* result)
{
    // The capture redirects the stdout of the whole process, so text that other threads print
    // meanwhile is returned too.
    testing::internal::CaptureStdout();
    const int32_t res = u_cli_parser(line.c_str());
    fflush(stdout);
    if (result != nullptr) {
        *result = res;
    }
    return testing::internal::GetCapturedStdout();
}

void CecAppTest::startOnce()
{
    static bool started = false;
    if (started) {
        return;
    }
    apptest::startFramework();
    for (auto fill : {a_timerd_register, a_acfg_register, a_sm_register, a_cec_register}) {
        // A failed assertion leaves only this function, with the flag still false, so the next
        // test tries the start again.
        ASSERT_EQ(apptest::registerOnce(fill), 0);
    }
    for (const char* name : {"timerd", "acfg", SM_APP_NAME, CEC_APP_NAME}) {
        ASSERT_EQ(u_amb_sync_start_app(name), 0) << name;
    }
    started = true;
}

void CecAppTest::SetUp()
{
    ASSERT_TRUE(sim.started());
    startOnce();
}

uint8_t storedVolume()
{
    uint8_t v = 0xFF;
    uAcfgGetVolume(&v);
    return v;
}

uint8_t storedMute()
{
    uint8_t m = 0xFF;
    uAcfgGetMute(&m);
    return m;
}

void drainPool()
{
    // A release by key takes the oldest match, which need not be the event asked about: go round
    // until none is left.
    for (uint32_t round = 0; round <= CEC_EVENT_POOL_SIZE && poolCounts().first > 0; ++round) {
        // With equal events under tags 3 and 7, the second being older, tag 3 releases 7 and then
        // tag 7 finds a free event; tag 3 goes in the next round.
        for (uint32_t tag = 1; tag <= CEC_EVENT_POOL_SIZE; ++tag) {
            // Held from the lookup to the release, so the event cannot change under the lock
            // between the check and its use as the key.
            cecSemaMtxLock();
            const CecEvent* event = cecCtrlEventFromTag(tag);
            if (event != nullptr && event->ui4Kind != CEC_KIND_FREE) {
                cecCtrlFreeEvent(event);
            }
            cecSemaMtxNulock();
        }
    }
}

void CecAppTest::TearDown()
{
    drainPool();
    EXPECT_EQ(poolCounts(), std::make_pair(0, static_cast<int>(CEC_EVENT_POOL_SIZE)));
}

void CecAppTest::postDriverEvent(uint32_t state) const
{
    ASSERT_EQ(0, u_app_send_appmsg(gCecThisObj.hApp.load(), E_APP_MSG_TYPE_CEC, MSG_FROM_DM, state, nullptr, 0));
}

void CecAppTest::receive(const std::string& frame) const
{
    // Queued before the event is posted, so the frame is there when the application handles the
    // announcement.
    sim.ctl("hdmitx cec-rx " + frame);
    postDriverEvent(HDMI_CEC_STATE_GET_CMD);
}

std::vector<std::string> CecAppTest::answersTo(const std::string& frame) const
{
    return sentFor([&] { receive(frame); });
}

std::vector<std::string> CecAppTest::sentForEvent(uint32_t state) const
{
    return sentFor([&] { postDriverEvent(state); });
}

std::vector<std::string> CecAppTest::sentFor(const std::function<void()>& post) const
{
    drainPool();  // no resend of an earlier frame comes between
    const size_t mark = sentFrames(sim).size();
    post();
    receive("0 5 0x8F");
    std::vector<std::string> answers;
    const bool fenced = apptest::eventually([&] {
        // Each try reads the log from the mark again, so frames collected by an earlier try must
        // go first.
        answers.clear();
        const auto sent = sentFrames(sim);
        for (size_t i = mark; i < sent.size(); ++i) {
            const std::string text = frameText(sent[i].frame);
            // Matches an answer to the TV with opcode 0x90, whoever asked for it. Such an answer
            // caused by the post itself also ends the list, so answersTo cannot show the answer to
            // an 0x8F frame.
            if (text.rfind("05 00 90 00 0", 0) == 0) {  // either power status
                return true;
            }
            answers.push_back(text);
        }
        return false;
    });
    EXPECT_TRUE(fenced);
    return answers;
}

void CecAppTest::releaseStatuses(uint32_t ack, size_t count) const
{
    sim.ctl("hdmitx tx-status release " + std::to_string(ack));
    // Posts exactly this many events, whatever number of statuses was withheld, so the caller
    // passes a count that fits its frames.
    for (size_t i = 0; i < count; ++i) {
        postDriverEvent(HDMI_CEC_STATE_TX_STS);
    }
}

}  // namespace cectest
