// A CEC frame received from the TV, in the 24 bytes the HDMI transmitter's driver hands over, as
// `cec` checks and dispatches it (the real application started with its timers, store and state
// manager; no transmitter, so what it answers goes no further than its transmit pool). A frame
// that claims more operands than a frame holds is refused and takes no transmit event; no frame
// leaves the pool unable to give every event back.
#include "main/acfg/acfg_app.h"
#include "main/cec/cec_app.h"
#include "main/cec/cec_frame.h"
#include "main/cec/cec_parser.h"
#include "main/cec/cec_pool.h"
#include "main/cec/cec_state.h"
#include "main/state_mngr/msg/sm_msg.h"
#include "main/state_mngr/state_mngr.h"
#include "main/timerd/timerd.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/app_support.h"

#include <array>
#include <cstring>

namespace {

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
    drainPool();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::array<uint8_t, CEC_FRAME_SIZE> raw{};
    std::memcpy(raw.data(), data, std::min(size, raw.size()));
    CecFrame frame{};
    cecFrameDecode(raw.data(), &frame);
    const auto before = poolCounts();
    cecPsrProcessFrameMessage(&frame);
    if (frame.ui4OperandCount > CEC_PSR_OPERAND_COUNT_MAX) {
        FUZZ_CHECK(poolCounts() == before);
    }
    drainPool();
    FUZZ_CHECK(poolCounts() == std::make_pair(0, static_cast<int>(CEC_EVENT_POOL_SIZE)));
    return 0;
}
