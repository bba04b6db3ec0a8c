/*
 * Turns received OTA frames into module events, and outgoing OTA messages into frames on the
 * ATS2853 slot. A received burst passes the header and minimum length checks, then the command
 * byte at offset 3 picks a handler from a table. The handler checks its own payload and raises an
 * event through the one registered callback, on the receiving caller's thread. Sending goes the
 * other way: the message's own length bytes are dropped and the shared framing writes new ones.
 * The unpacker and the checksum test stand beside this path and only give a verdict; they dispatch
 * nothing.
 */
#include "main/gui/link/protocol_ota.h"

#include "common/support/support.h"
#include "main/gui/link/link_log.h"
#include "main/gui/link/protocol_frame.h"

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

namespace {

// The file handler's message: {0x8A, command, length high, length low, payload}.
constexpr uint32_t kMsgHeadSize = 4;
constexpr uint32_t kMsgPayloadMax = 4;

// The length field counts the whole frame.
constexpr ProtocolFrame kFrame{WIRELESS_DEV_E_ATS2853,
                               OTA_FRAME_HEAD_SND,
                               OTA_FRAME_HEAD_RCV,
                               ProtocolFrameLen::U16Be,
                               0,
                               ProtocolFrameChkSum::Complement,
                               nullptr};

using OtaRcvHandler = int32_t (*)(const uint8_t* frame, uint32_t size);

// A null handler ends the table, because command 0 is the inquiry and cannot serve as the end
// mark.
struct OtaRcvRow {
    uint8_t cmd;
    OtaRcvHandler handler;
};

// Atomic because registration and reception may run on different threads. While it is null, events
// are dropped.
std::atomic<WirelessProtocolCbk> gOtaRcvCbk{nullptr};

void raise(WirelessProtocolEvt evt, const uint8_t* param)
{
    protocolFrameEvtSnd(gOtaRcvCbk, evt, param);
}

// The record needs 45 payload bytes, so a frame shorter than 50 bytes is refused before anything
// is copied.
int32_t ota_rcv_cbk_inquire_permit(const uint8_t* frame, uint32_t size)
{
    if (frame == nullptr || size <= OTA_FRAME_OVERHEAD) {
        DBG_MOD_ERR(gWirelessDbg, "p_param error!");
        return -1;
    }
    // The record is read from the payload that arrived, never past it.
    if (size - OTA_FRAME_OVERHEAD < sizeof(OtaInquireRecord)) {
        DBG_MOD_ERR(gWirelessDbg, "inquiry of %u bytes is shorter than its record, dropped", size);
        return -1;
    }
    // The callback gets a pointer to this local copy, so a receiver that needs the record later
    // must copy it during the call.
    std::array<uint8_t, sizeof(OtaInquireRecord)> copy{};
    std::memcpy(copy.data(), frame + kMsgHeadSize, copy.size());
    OtaInquireRecord rec{};
    std::memcpy(&rec, copy.data(), sizeof(rec));
    // The 20 name bytes may arrive without a terminator; the extra zeroed byte ends the string for
    // the log.
    char name[sizeof(rec.file_name) + 1] = {};
    std::memcpy(name, rec.file_name, sizeof(rec.file_name));
    DBG_MOD_API(gWirelessDbg, "mod=%d, file_name=%s, file_size=%d, compress_method=%d, ota_method=%d",
                static_cast<int>(sb::loadLe32(copy.data())), name, static_cast<int>(sb::loadLe32(copy.data() + 24)),
                static_cast<int>(sb::loadLe32(copy.data() + 33)), static_cast<int>(sb::loadLe32(copy.data() + 41)));
    raise(WIRELESS_EVT_OTA_INQUIRE, copy.data());
    return 0;
}

// The payload content is not used, yet a frame without at least one payload byte is refused. The
// event carries a null parameter.
int32_t ota_rcv_cbk_download_start(const uint8_t* frame, uint32_t size)
{
    if (frame == nullptr || size <= OTA_FRAME_OVERHEAD) {
        DBG_MOD_ERR(gWirelessDbg, "p_param error!");
        return -1;
    }
    DBG_MOD_API(gWirelessDbg, "download start ...");
    raise(WIRELESS_EVT_OTA_DOWNLOAD_START, nullptr);
    return 0;
}

int32_t ota_rcv_cbk_download_continue(const uint8_t* frame, uint32_t size)
{
    if (frame == nullptr || size <= OTA_FRAME_OVERHEAD) {
        DBG_MOD_ERR(gWirelessDbg, "p_param error!");
        return -1;
    }
    // Points into the received frame without a copy and leaves out the checksum: a 105-byte frame
    // gives 100 bytes, the percent and 99 bytes of the file.
    const OtaDownloadPiece piece{frame + kMsgHeadSize, size - OTA_FRAME_OVERHEAD};
    raise(WIRELESS_EVT_OTA_DOWNLOAD_CONTINUE, reinterpret_cast<const uint8_t*>(&piece));
    return 0;
}

int32_t ota_rcv_cbk_download_stop(const uint8_t* frame, uint32_t size)
{
    if (frame == nullptr || size <= OTA_FRAME_OVERHEAD) {
        DBG_MOD_ERR(gWirelessDbg, "p_param error!");
        return -1;
    }
    // The event parameter is the address of this local, so it is valid only until the callback
    // returns.
    const uint8_t reason = frame[kMsgHeadSize];
    DBG_MOD_API(gWirelessDbg, "download stop reason = %d!", reason);
    raise(WIRELESS_EVT_OTA_DOWNLOAD_STOP, &reason);
    return 0;
}

int32_t ota_rcv_cbk_upgrade_stop(const uint8_t* frame, uint32_t size)
{
    if (frame == nullptr || size <= OTA_FRAME_OVERHEAD) {
        DBG_MOD_ERR(gWirelessDbg, "p_param error!");
        return -1;
    }
    const uint8_t mod = frame[kMsgHeadSize];
    DBG_MOD_API(gWirelessDbg, "upgrade stop mod=%d...", mod);
    raise(WIRELESS_EVT_OTA_UPGRADE, &mod);
    return 0;
}

constexpr OtaRcvRow kOtaRcvTable[] = {
    {OTA_CMD_INQUIRE_PERMIT, ota_rcv_cbk_inquire_permit},
    {OTA_CMD_DOWNLOAD_START, ota_rcv_cbk_download_start},
    {OTA_CMD_DOWNLOAD_CONTINUE, ota_rcv_cbk_download_continue},
    {OTA_CMD_DOWNLOAD_STOP, ota_rcv_cbk_download_stop},
    {OTA_CMD_UPGRADE_STOP, ota_rcv_cbk_upgrade_stop},
    {0, nullptr},
};

// Reads frame[3] unchecked, so the caller must have made sure of four bytes; the receiver lets
// through no fewer than six. A command without a row, such as 4 or 6, is dropped silently, and the
// handler's result is not used.
void guiWrapperProtocolOtaRcvProcess(const uint8_t* frame, uint32_t size)
{
    for (const OtaRcvRow* row = kOtaRcvTable; row->handler != nullptr; ++row) {
        if (row->cmd == frame[3]) {
            row->handler(frame, size);
            return;
        }
    }
}

// The states follow the byte order of a frame; Hunt skips bytes until a receive header turns up.
enum class UnpackState : uint8_t { Hunt, LenHigh, LenLow, Cmd, Payload, ChkSum };

// The unpacker's state carries over between calls; the unpack thread is its only caller, the lock
// keeps a second caller from tearing it.
struct {
    std::mutex lock;
    UnpackState state = UnpackState::Hunt;
    // The 8-bit sum from the header up to the last payload byte.
    uint8_t sum = 0;
    // The whole frame's length as its field gives it, not the payload's length.
    uint32_t length = 0;
    uint32_t got = 0;
} gOtaUnpack;

}  // namespace

void guiWrapperProtocolOtaRcvRegisterCbk(WirelessProtocolCbk cbk)
{
    protocolFrameCbkSet(gOtaRcvCbk, cbk);
}

void guiWrapperProtocolOtaPacketSnd(const uint8_t* msg, uint32_t len)
{
    if (msg == nullptr || len < 2) {
        DBG_MOD_ERR(gWirelessDbg, "Param Error!");
        return;
    }
    if (msg[0] != OTA_FRAME_HEAD_SND) {
        return;  // another framer's message
    }
    // Messages of four bytes or fewer count as having no payload, so the short form {0x8A,
    // command} is never read past its end.
    const uint32_t payloadLen = len > kMsgHeadSize ? msg[3] : 0;
    // The length byte is the sender's word: it never reads past the message.
    if (payloadLen > kMsgPayloadMax || (payloadLen != 0 && payloadLen > len - kMsgHeadSize)) {
        DBG_MOD_ERR(gWirelessDbg, "Param Error!");
        return;
    }
    // A reply without payload still carries one byte 0.
    const uint8_t none = 0;
    const uint8_t* payload = payloadLen != 0 ? msg + kMsgHeadSize : &none;
    // Only the command byte and the payload are passed on. The message 8A 02 00 01 05 goes out as
    // 8A 00 06 02 05 68: six bytes in all, and 68 is the complement of the sum 97.
    if (protocolFrameSnd(kFrame, msg + 1, 1, payload, payloadLen != 0 ? payloadLen : 1, nullptr) <= 0) {
        DBG_MOD_ERR(gWirelessDbg, "send failed!");
    }
}

void guiWrapperProtocolOtaPacketRcv(const uint8_t* buf, uint32_t len)
{
    // The length is tested first so that an empty burst is not read for its header. Other headers
    // are normal traffic and return without a log.
    if (len == 0 || protocolFrameHeadChk(kFrame, 0, buf) == 0) {
        return;  // another protocol's burst
    }
    if (len < OTA_FRAME_MIN) {
        DBG_MOD_ERR(gWirelessDbg, "param error! size = %d", static_cast<int>(len));
        return;
    }
    guiWrapperProtocolOtaRcvProcess(buf, len);
}

uint8_t guiWrapperProtocolOtaChkSum(const uint8_t* buf, uint32_t len)
{
    return protocolFrameChkSum(kFrame, buf, len);
}

uint32_t guiWrapperProtocolOtaChkSumChk(const uint8_t* buf, uint32_t len)
{
    // The length test comes first: it keeps len - 1 from wrapping and the index inside the buffer.
    if (buf == nullptr || len <= OTA_FRAME_OVERHEAD || buf[len - 1] != guiWrapperProtocolOtaChkSum(buf, len - 1)) {
        DBG_MOD_ERR(gWirelessDbg, "CheckSum err!");
        return 0;
    }
    return 1;
}

// A frame may start in one call and end in a later one; the call that holds its last byte reports
// it. A call refused for its size leaves the parser's state as it was.
uint32_t guiWrapperProtocolOtaUnPack(const uint8_t* buf, uint32_t size)
{
    if (buf == nullptr || size < OTA_FRAME_MIN || size > OTA_FRAME_MAX) {
        DBG_MOD_ERR(gWirelessDbg, "size = %d, ota_packet_size=%d!", static_cast<int>(size),
                    static_cast<int>(OTA_FRAME_MAX));
        return 0;
    }
    auto& u = gOtaUnpack;
    std::lock_guard<std::mutex> guard(u.lock);
    uint32_t frames = 0;
    for (uint32_t i = 0; i < size; ++i) {
        const uint8_t b = buf[i];
        switch (u.state) {
        case UnpackState::Hunt:
            if (b == OTA_FRAME_HEAD_RCV) {
                // The sum starts afresh with the header, and the continue below keeps the header
                // from being added twice.
                u.sum = b;
                u.state = UnpackState::LenHigh;
            }
            continue;
        case UnpackState::LenHigh:
            u.length = static_cast<uint32_t>(b) << 8;
            u.state = UnpackState::LenLow;
            break;
        case UnpackState::LenLow:
            u.length |= b;
            // Accepts lengths from 6 to 1029, that is 1 to 1024 payload bytes. Anything else drops
            // the frame and the hunt resumes at the next byte.
            u.state = u.length <= OTA_FRAME_OVERHEAD || u.length - OTA_FRAME_OVERHEAD > OTA_PAYLOAD_MAX
                          ? UnpackState::Hunt
                          : UnpackState::Cmd;
            break;
        case UnpackState::Cmd:
            u.got = 0;
            u.state = UnpackState::Payload;
            break;
        case UnpackState::Payload:
            // The length check guarantees at least one payload byte, so the count meets its target
            // exactly and cannot step over it.
            if (++u.got == u.length - OTA_FRAME_OVERHEAD) {
                u.state = UnpackState::ChkSum;
            }
            break;
        case UnpackState::ChkSum: {
            // For A8 00 06 01 00 the sum is AF, so the checksum must be 50. Good or bad, the hunt
            // resumes after this byte, and the bytes already taken are not searched again.
            const uint8_t want = static_cast<uint8_t>(~u.sum);
            if (b == want) {
                ++frames;
            } else {
                DBG_MOD_ERR(gWirelessDbg, "chksum err: %x", b);
            }
            u.state = UnpackState::Hunt;
            continue;
        }
        }
        u.sum = static_cast<uint8_t>(u.sum + b);
    }
    return frames != 0 ? 1 : 0;
}
