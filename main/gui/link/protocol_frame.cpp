/*
 * Builds outgoing frames for the link protocols and writes them to the driver, with the head test
 * and checksum beside them. What differs between protocols comes in through the ProtocolFrame
 * description, and nothing is kept between calls. A send packs the frame into a local buffer,
 * shows it to the optional trace and then passes it to the driver write.
 */
#include "main/gui/link/protocol_frame.h"

#include <array>
#include <cstring>

namespace {

// The frame's size, or 0 when it does not fit in `cap` or its length does not fit the field.
uint32_t pack(const ProtocolFrame& f, const uint8_t* cmd, uint32_t cmdLen, const uint8_t* payload, uint32_t payloadLen,
              uint8_t* out, uint32_t cap, uint8_t* chk)
{
    const uint32_t head = protocolFrameHeadSize(f);
    const uint32_t tail = f.chkSum == ProtocolFrameChkSum::None ? 0 : 1;
    // The sizes are taken off cap one at a time, so a huge length cannot wrap a sum around and
    // pass.
    if (out == nullptr || (cmd == nullptr && cmdLen != 0) || (payload == nullptr && payloadLen != 0) || cmdLen > cap ||
        payloadLen > cap - cmdLen || cap - cmdLen - payloadLen < head + tail) {
        return 0;
    }
    const uint32_t total = head + cmdLen + payloadLen + tail;
    // The length field may leave some bytes out: a 10-byte frame with lenUncounted 3 states 7.
    const uint32_t field = total - f.lenUncounted;
    switch (f.len) {
    case ProtocolFrameLen::None:
        break;
    case ProtocolFrameLen::U8:
        if (field > 0xFF) {
            return 0;
        }
        out[1] = static_cast<uint8_t>(field);
        break;
    case ProtocolFrameLen::U16Le:
    case ProtocolFrameLen::U16Be: {
        if (field > 0xFFFF) {
            return 0;
        }
        const auto low = static_cast<uint8_t>(field & 0xFF);
        const auto high = static_cast<uint8_t>(field >> 8);
        const bool le = f.len == ProtocolFrameLen::U16Le;
        out[1] = le ? low : high;
        out[2] = le ? high : low;
        break;
    }
    }
    // A head size of 0 means the frame starts directly with the command, so no head byte may be
    // written.
    if (head != 0) {
        out[0] = f.headSnd;
    }
    if (cmdLen != 0) {
        std::memcpy(out + head, cmd, cmdLen);
    }
    if (payloadLen != 0) {
        std::memcpy(out + head + cmdLen, payload, payloadLen);
    }
    if (tail != 0) {
        // Must come last, as the sum runs over the finished bytes before it.
        const uint8_t sum = protocolFrameChkSum(f, out, total - 1);
        out[total - 1] = sum;
        if (chk != nullptr) {
            *chk = sum;
        }
    }
    return total;
}

}  // namespace

// Returns 1 for a match and 0 otherwise; direction 1 tests for the head we send, others for the
// one we receive. One byte must be readable.
uint32_t protocolFrameHeadChk(const ProtocolFrame& f, uint8_t direction, const uint8_t* buf)
{
    if (buf == nullptr) {
        return 0;
    }
    return buf[0] == (direction == 1 ? f.headSnd : f.headRcv) ? 1 : 0;
}

uint8_t protocolFrameChkSum(const ProtocolFrame& f, const uint8_t* frame, uint32_t n)
{
    const bool rcvHead = f.chkSum == ProtocolFrameChkSum::RcvHeadSum;
    uint8_t sum = rcvHead ? f.headRcv : 0;
    // In this mode the real head bytes are skipped and the receive head value is counted in their
    // place, even on a sent frame.
    const uint32_t first = rcvHead ? protocolFrameHeadSize(f) : 0;
    for (uint32_t i = first; frame != nullptr && i < n; ++i) {
        sum = static_cast<uint8_t>(sum + frame[i]);
    }
    // Sums keep their low eight bits; 0x10 and 0x20 add up to 0x30, whose complement is 0xCF.
    return f.chkSum == ProtocolFrameChkSum::Complement ? static_cast<uint8_t>(~sum) : sum;
}

// Returns -1 without writing if the frame cannot be packed, otherwise the driver's result. chk may
// be null.
int32_t protocolFrameSnd(const ProtocolFrame& f, const uint8_t* cmd, uint32_t cmdLen, const uint8_t* payload,
                         uint32_t payloadLen, uint8_t* chk)
{
    std::array<uint8_t, PROTOCOL_FRAME_MAX> frame{};
    const uint32_t n =
        pack(f, cmd, cmdLen, payload, payloadLen, frame.data(), static_cast<uint32_t>(frame.size()), chk);
    if (n == 0) {
        return -1;
    }
    if (f.sndTrace != nullptr) {
        f.sndTrace(frame.data(), n);
    }
    return protocolFrameWrite(f, 0, frame.data(), n);
}

int32_t protocolFrameWrite(const ProtocolFrame& f, uint16_t reg, const uint8_t* buf, uint32_t len)
{
    return guiWrapperWirelessDrvWrite(f.slot, reg, buf, len);
}
