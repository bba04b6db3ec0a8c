// The serial framing the link protocols share. Each protocol describes its frame once in a
// `ProtocolFrame` record (driver slot, headers, length field, checksum); its named functions call
// the bodies here for the callback registration, the header check, the checksum and the send.
// Frames are {header, length field, body, checksum}; the register protocols have a slot only and
// write their commands as they are.
#pragma once

#include "main/gui/link/wireless_drv.h"
#include "main/gui/link/wireless_protocol.h"

#include <cstdint>

// The length field after the header.
enum class ProtocolFrameLen : uint8_t {
    None,   // no field: a register command
    U8,     // one byte
    U16Le,  // two bytes, low byte first
    U16Be,  // two bytes, high byte first
};

// The frame's last byte.
enum class ProtocolFrameChkSum : uint8_t {
    None,        // none: the bus checks
    Complement,  // the complement of the 8-bit sum of every byte before it
    RcvHeadSum,  // the receive header plus every byte after the length field, modulo 256
};

using ProtocolFrameTrace = void (*)(const uint8_t* frame, uint32_t n);

struct ProtocolFrame {
    WIRELESS_DEV_E slot;
    uint8_t headSnd;  // towards the module
    uint8_t headRcv;  // from the module
    ProtocolFrameLen len;
    uint8_t lenUncounted;  // frame bytes the length field leaves out; 0 when it counts the whole frame
    ProtocolFrameChkSum chkSum;
    ProtocolFrameTrace sndTrace;  // sees each frame just before it is written; may be null
};

// The record of a register protocol: a slot, no framing.
constexpr ProtocolFrame protocolFrameRegisters(WIRELESS_DEV_E slot)
{
    return {slot, 0, 0, ProtocolFrameLen::None, 0, ProtocolFrameChkSum::None, nullptr};
}

// The bytes ahead of the body: the header and the length field.
constexpr uint32_t protocolFrameHeadSize(const ProtocolFrame& f)
{
    return f.len == ProtocolFrameLen::None ? 0 : (f.len == ProtocolFrameLen::U8 ? 2 : 3);
}

// The most a framed send writes: one driver buffer.
constexpr uint32_t PROTOCOL_FRAME_MAX = WIRELESS_DRV_BUF_SIZE;

// A protocol's callback slot (plain or atomic) takes `cbk`; a null callback is ignored, so the one
// already set stays.
template <typename Slot, typename Cbk>
void protocolFrameCbkSet(Slot& slot, Cbk cbk)
{
    if (cbk != nullptr) {
        slot = cbk;
    }
}

// Module event `evt` through the slot's receive callback, when one is set.
template <typename Slot>
void protocolFrameEvtSnd(const Slot& slot, WirelessProtocolEvt evt, const uint8_t* param)
{
    const WirelessProtocolCbk cbk = slot;
    if (cbk != nullptr) {
        cbk(evt, param);
    }
}

// The received-command table of a framed protocol: (group, id) to handler, ending at group 0.
template <typename Packet>
struct ProtocolCmdRow {
    uint8_t group;
    uint8_t id;
    int32_t (*handler)(const Packet* pkt, uint32_t len, uint32_t id);
};

// Calls the handler of the packet's (group, id); a packet without one, or whose row has no
// handler, is dropped.
template <typename Packet>
void protocolFrameDispatch(const ProtocolCmdRow<Packet>* table, Packet* pkt)
{
    if (pkt == nullptr) {
        return;
    }
    for (const ProtocolCmdRow<Packet>* row = table; row->group != 0; ++row) {
        if (row->group == pkt->group && row->id == pkt->id && row->handler != nullptr) {
            row->handler(pkt, 0, pkt->id);
            return;
        }
    }
}

// 1 when buf[0] is the header of the direction (1 towards the module, 0 from it), else 0.
uint32_t protocolFrameHeadChk(const ProtocolFrame& f, uint8_t direction, const uint8_t* buf);

// The checksum of the first `n` bytes of a frame, by the record's kind. A null frame sums nothing.
uint8_t protocolFrameChkSum(const ProtocolFrame& f, const uint8_t* frame, uint32_t n);

// Frames the command bytes ({group, id} or {command}) and the payload (the send header, the length
// field, the command, the payload, the checksum) and writes the frame to the record's slot in one
// write: the driver's result, or -1 when the frame does not fit in PROTOCOL_FRAME_MAX or its length
// does not fit the field. `chk` (may be null) takes the checksum.
int32_t protocolFrameSnd(const ProtocolFrame& f, const uint8_t* cmd, uint32_t cmdLen, const uint8_t* payload,
                         uint32_t payloadLen, uint8_t* chk);

// Writes `len` bytes as they are to register `reg` of the record's slot: the driver's result.
int32_t protocolFrameWrite(const ProtocolFrame& f, uint16_t reg, const uint8_t* buf, uint32_t len);
