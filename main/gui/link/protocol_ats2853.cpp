/*
 * Packs messages into checksummed frames for the module and unpacks received bursts into packets
 * for the command table. Outgoing messages pass a head check, are split into an Ats2853Packet and
 * written by protocolFrameSnd; incoming bursts pass the same check for the other direction, then
 * guiWrapperProtocolAts2853UnPack, and reach protocolFrameDispatch only when complete. The parser
 * keeps no state between calls; the shared record holds the two registered callbacks.
 */
#include "main/gui/link/protocol_ats2853.h"

#include "main/gui/link/link_log.h"
#include "main/gui/link/protocol_ats2853_cmd_priv.h"
#include "main/gui/link/protocol_frame.h"

#include <algorithm>
#include <cstring>

ProtocolAts2853Db g_protocol_ats2853_db{};

namespace {

// Head, length, group, id, one payload byte and the checksum make 6 bytes.
constexpr uint32_t kUnpackMin = 6;
constexpr uint32_t kUnpackMax = 256;

// The states follow the byte order of a frame; each handles one byte, except Payload, which stays
// until its bytes are in.
enum class ParseState : uint8_t { Hunt, Len, Group, Id, Payload, ChkSum };

// The length byte counts the whole frame.
constexpr ProtocolFrame kFrame{WIRELESS_DEV_E_ATS2853,
                               ATS2853_HEAD_SND,
                               ATS2853_HEAD_RCV,
                               ProtocolFrameLen::U8,
                               0,
                               ProtocolFrameChkSum::Complement,
                               nullptr};

}  // namespace

ProtocolAts2853Db* guiWrapperProtocolAts2853DBget(void)
{
    return &g_protocol_ats2853_db;
}

void guiWrapperProtocolAts2853KeyRegisterCbk(WirelessProtocolKeyCbk cbk)
{
    protocolFrameCbkSet(g_protocol_ats2853_db.keyCbk, cbk);
}

void guiWrapperProtocolAts2853RcvRegisterCbk(WirelessProtocolCbk cbk)
{
    protocolFrameCbkSet(g_protocol_ats2853_db.rcvCbk, cbk);
}

uint32_t guiWrapperProtocolAts2853HeadChk(uint8_t direction, const uint8_t* buf)
{
    return protocolFrameHeadChk(kFrame, direction, buf);
}

uint8_t guiWrapperProtocolAts2853ChkSum(const uint8_t* buf, uint32_t len)
{
    return protocolFrameChkSum(kFrame, buf, len);
}

void guiWrapperProtocolAts2853PacketSnd(const uint8_t* msg, uint32_t len)
{
    // The first four bytes are head, length, group and id, so at least one more must follow.
    if (msg == nullptr || len <= 4) {
        DBG_MOD_ERR(gAts2853Dbg, "Param Error!");
        return;
    }
    if (guiWrapperProtocolAts2853HeadChk(1, msg) == 0) {
        return;  // another protocol's message
    }
    Ats2853Packet pkt{};
    // The frame length comes from the message, not from len. If it asks for more payload than was
    // given, the rest is sent as the zeros pkt was filled with.
    pkt.len = msg[1];
    pkt.group = msg[2];
    pkt.id = msg[3];
    std::memcpy(pkt.payload, msg + 4, std::min<uint32_t>(len - 4, ATS2853_PAYLOAD_MAX));
    __guiWrapperProtocolAts2853PacketSnd(&pkt);
}

void __guiWrapperProtocolAts2853PacketSnd(Ats2853Packet* pkt)
{
    // The lower bound also protects the unsigned subtraction below, which would wrap to a huge
    // payload length.
    if (pkt == nullptr || pkt->len < ATS2853_FRAME_MIN || pkt->len > ATS2853_FRAME_MAX) {
        DBG_MOD_ERR(gAts2853Dbg, "param error!");
        return;
    }
    const uint8_t cmd[] = {pkt->group, pkt->id};
    const uint32_t payloadLen = pkt->len - ATS2853_FRAME_MIN;
    // The checksum is written back into the packet, so pkt cannot be const.
    if (protocolFrameSnd(kFrame, cmd, sizeof(cmd), pkt->payload, payloadLen, &pkt->chk) < 0) {
        DBG_MOD_ERR(gAts2853Dbg, "send failed!");
    }
}

int32_t guiWrapperProtocolAts2853UnPack(Ats2853Packet* pkt, const uint8_t* buf, uint32_t n)
{
    if (pkt == nullptr || buf == nullptr || n < kUnpackMin || n > kUnpackMax) {
        DBG_MOD_ERR(gAts2853Dbg, "p_param error!");
        return -1;
    }
    // Each burst is parsed afresh: a frame that does not complete within its burst is dropped
    // rather than taking bytes of the next one. The walk ends at the first frame's length byte and
    // never passes the bytes received.
    ParseState state = ParseState::Hunt;
    uint8_t count = 0;
    uint8_t sum = 0;
    // Byte 1 is the length only if the frame starts at byte 0, which the caller's head check
    // settles. For a length of 7 the walk covers indexes 0 to 6: head, length, group, id, two
    // payload bytes and the checksum. A burst of 6 bytes ends before the checksum and gives -1.
    const uint32_t bound = std::min<uint32_t>(buf[1], n);
    for (uint32_t i = 0; i < bound; ++i) {
        const uint8_t b = buf[i];
        switch (state) {
        case ParseState::Hunt:
            if (b == ATS2853_HEAD_RCV) {
                count = 0;
                // The sum starts with the head byte and takes in every byte before the checksum,
                // modulo 256.
                sum = ATS2853_HEAD_RCV;
                state = ParseState::Len;
            }
            break;
        case ParseState::Len:
            pkt->len = b;
            sum = static_cast<uint8_t>(sum + b);
            // A frame carries at least one payload byte.
            state = b > ATS2853_FRAME_MIN ? ParseState::Group : ParseState::Hunt;
            break;
        case ParseState::Group:
            pkt->group = b;
            sum = static_cast<uint8_t>(sum + b);
            state = ParseState::Id;
            break;
        case ParseState::Id:
            pkt->id = b;
            sum = static_cast<uint8_t>(sum + b);
            state = ParseState::Payload;
            break;
        case ParseState::Payload: {
            const uint8_t payloadLen =
                pkt->id == ATS2853_ID_PAYLOAD_LEN ? pkt->len : static_cast<uint8_t>(pkt->len - ATS2853_FRAME_MIN);
            if (count < payloadLen) {
                pkt->payload[count++] = b;
                sum = static_cast<uint8_t>(sum + b);
            }
            // Tested after storing, so the byte that completes the payload also moves on and the
            // next one is read as the checksum.
            if (count >= payloadLen) {
                // The module's checksum is the inverted sum: 0x3C becomes 0xC3.
                sum = static_cast<uint8_t>(~sum);
                state = ParseState::ChkSum;
            }
            break;
        }
        case ParseState::ChkSum:
            // Set before the comparison, so after a mismatch any bytes left within the bound are
            // searched for a new head.
            state = ParseState::Hunt;
            if (b == sum) {
                pkt->chk = b;
                return 0;
            }
            DBG_MOD_ERR(gAts2853Dbg, "chksum err: %x", sum);
            break;
        }
    }
    return -1;
}

void guiWrapperProtocolAts2853PacketRcv(const uint8_t* buf, uint32_t len)
{
    if (buf == nullptr || len == 0) {
        DBG_MOD_ERR(gAts2853Dbg, "param error!");
        return;
    }
    if (guiWrapperProtocolAts2853HeadChk(0, buf) == 0) {
        return;  // another protocol's burst
    }
    Ats2853Packet pkt{};
    const int32_t ret = guiWrapperProtocolAts2853UnPack(&pkt, buf, len);
    DBG_MOD_API(gAts2853Dbg, "ret = %d", static_cast<int>(ret));
    // A failed unpack may leave pkt partly filled, so it is dispatched only on 0. The packet lives
    // on this stack, so handlers must not keep its address.
    if (ret == 0) {
        guiWrapperProtocolAts2853RcvProcess(&pkt);
    }
}

void guiWrapperProtocolAts2853RcvProcess(Ats2853Packet* pkt)
{
    protocolFrameDispatch(gAts2853CmdTable, pkt);
}
