// A body taken off the audio-input queue, as both ends decode it: only a 68-byte body is taken,
// and what is taken encodes back to the same bytes (the two unused bytes aside), so neither end
// reads a field from anywhere but its own offset.
#include "common/sileth_ipc/sileth_msg.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte is the message type, as the queue's leading word gives it.
    if (size == 0) {
        return 0;
    }
    const long type = data[0] % 2 == 0 ? MSG_TO_MAIN : MSG_TO_SILETH;
    const uint8_t* body = data + 1;
    const size_t len = size - 1;
    const std::optional<sileth_msg_t> msg = silethMsgDecode(type, body, len);
    FUZZ_CHECK(msg.has_value() == (len == SILETH_MSG_BODY_SIZE));
    if (!msg) {
        return 0;
    }
    FUZZ_CHECK(msg->type == type);
    const SilethMsgBody again = silethMsgEncode(*msg);
    for (size_t i = 0; i < SILETH_MSG_BODY_SIZE; ++i) {
        FUZZ_CHECK(again[i] == (i == 26 || i == 27 ? 0 : body[i]));
    }
    return 0;
}
