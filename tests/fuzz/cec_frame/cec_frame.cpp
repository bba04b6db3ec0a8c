// A CEC frame received from the TV, in the 24 bytes the HDMI transmitter's driver hands over, as
// `cec` checks and dispatches it (the real application started with its timers, store and state
// manager; no transmitter, so what it answers goes no further than its transmit pool). A frame
// that claims more operands than a frame holds is refused and takes no transmit event; no frame
// leaves the pool unable to give every event back. On the board a frame is handled on `cec`'s
// own thread, between its other messages; here it is handled on the fuzzing thread while `cec`'s
// thread is held between two messages, so the pool changes only by what the frame does (a
// received Standby, say, has the state manager answer "enter suspend", whose Set System Audio
// Mode takes a transmit event on `cec`'s thread: that answer waits in the queue and runs after).
#include "main/acfg/acfg_app.h"
#include "main/am/aee/aee.h"
#include "main/am/am.h"
#include "main/cec/cec_app.h"
#include "main/cec/cec_frame.h"
#include "main/cec/cec_parser.h"
#include "main/cec/cec_pool.h"
#include "main/cec/cec_state.h"
#include "main/state_mngr/msg/sm_msg.h"
#include "main/state_mngr/state_mngr.h"
#include "main/timerd/timerd.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/main/am/app_harness.h"
#include "tests/support/app_support.h"

#include <array>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace {

// `cec`'s thread holds in the notify function of a message of its own queue, before it processes
// it (which the function then vetoes), until the fuzzing thread lets it go.
enum class HoldStep { Free, Asked, Held, Released };

struct Hold {
    std::mutex lock;
    std::condition_variable changed;
    HoldStep step = HoldStep::Free;
};

Hold gHold;

// Never processed: vetoed before it is (and a number `cec` ignores in any case).
constexpr uint32_t kHoldMsgId = AM_BRDCST_MSG_BASE + 0xFFFF;

// On `cec`'s thread.
int32_t holdCecThread(handle_t, aee_nfy_tag_t, uint32_t code)
{
    if (code != AEE_NFY_BEFORE_MSG) {
        return 0;
    }
    std::unique_lock<std::mutex> lk(gHold.lock);
    gHold.step = HoldStep::Held;
    gHold.changed.notify_all();
    gHold.changed.wait(lk, [] { return gHold.step == HoldStep::Released; });
    gHold.step = HoldStep::Free;
    gHold.changed.notify_all();
    return 1;
}

// Holds `cec`'s thread for its life, once the thread has processed every message queued before.
class CecThreadHeld {
public:
    CecThreadHeld()
    {
        std::unique_lock<std::mutex> lk(gHold.lock);
        gHold.step = HoldStep::Asked;
        FUZZ_CHECK(u_app_send_msg(gCecThisObj.hApp.load(), kHoldMsgId, nullptr, 0, holdCecThread, 0) == 0);
        FUZZ_CHECK(gHold.changed.wait_for(lk, apptest::kDeadline, [] { return gHold.step == HoldStep::Held; }));
    }
    // Waits until the thread has left the hold, so the next hold cannot be taken for this one.
    ~CecThreadHeld()
    {
        std::unique_lock<std::mutex> lk(gHold.lock);
        gHold.step = HoldStep::Released;
        gHold.changed.notify_all();
        gHold.changed.wait(lk, [] { return gHold.step == HoldStep::Free; });
    }
    CecThreadHeld(const CecThreadHeld&) = delete;
    CecThreadHeld& operator=(const CecThreadHeld&) = delete;
};

std::pair<int, int> poolCounts()
{
    uint8_t occupied = 0;
    uint8_t free = 0;
    cecCtrlEventCounts(&occupied, &free);
    return {occupied, free};
}

// Gives back every event the frame took (its timers stop with it).
void drainPool()
{
    for (uint32_t round = 0; round <= CEC_EVENT_POOL_SIZE && poolCounts().first > 0; ++round) {
        for (uint32_t tag = 1; tag <= CEC_EVENT_POOL_SIZE; ++tag) {
            cecSemaMtxLock();
            const CecEvent* event = cecCtrlEventFromTag(tag);
            if (event != nullptr && event->ui4Kind != CEC_KIND_FREE) {
                cecCtrlFreeEvent(event);
            }
            cecSemaMtxNulock();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::root();
    apptest::startFramework();
    for (auto fill : {a_timerd_register, a_acfg_register, a_sm_register, a_cec_register}) {
        FUZZ_CHECK(apptest::registerOnce(fill) == 0);
    }
    for (const char* name : {"timerd", "acfg", SM_APP_NAME, CEC_APP_NAME}) {
        FUZZ_CHECK(u_amb_sync_start_app(name) == 0);
    }
    FUZZ_CHECK(cecParserIsInited());
    const CecThreadHeld held;
    drainPool();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::array<uint8_t, CEC_FRAME_SIZE> raw{};
    std::memcpy(raw.data(), data, std::min(size, raw.size()));
    CecFrame frame{};
    cecFrameDecode(raw.data(), &frame);
    const CecThreadHeld held;
    const auto before = poolCounts();
    cecPsrProcessFrameMessage(&frame);
    if (frame.ui4OperandCount > CEC_PSR_OPERAND_COUNT_MAX) {
        FUZZ_CHECK(poolCounts() == before);
    }
    drainPool();
    FUZZ_CHECK(poolCounts() == std::make_pair(0, static_cast<int>(CEC_EVENT_POOL_SIZE)));
    return 0;
}
