/*
 * Builds the CEC messages the soundbar sends and passes them to cecCtrlSendMessage. Most public
 * functions encode their operands into a small local buffer and call sendTo or sendToAll, which
 * look up the active HDMI port, check what the message needs checked and let sendFrame fill and
 * send the frame. Functions that need the port record themselves, for its physical address or
 * another initiator, do those checks first and call sendFrame directly. No usable port or a bad
 * destination gives CECR_INV_ARG, and a failed send gives CECR_DRV_FAIL. The descriptor lookup is
 * separate: it sends nothing and only answers from a constant table.
 */
#include "main/cec/cec_msg.h"

#include "main/acfg/acfg_accessor.h"
#include "main/acfg/acfg_item_accessor.h"
#include "main/cec/cec_dbg.h"
#include "main/cec/cec_pool.h"
#include "main/cec/cec_state.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace {

// The OSD string's text comes in a record of 28 bytes.
constexpr size_t kOsdTextRecord = 28;
// The stored OSD name is read into a zeroed buffer of this size.
constexpr size_t kOsdNameBuffer = 16;
// Index of the forced terminator in the name buffer, so at most 14 characters of a stored name are
// sent.
constexpr size_t kOsdNameMax = 14;
// Highest address a single device can hold; 15 is the broadcast address, which cannot be polled.
constexpr uint32_t kPollMaxAddress = 14;

// One audio format and the descriptor reported for it. Example for code 2: 2 * 8 + 5 = 21 = 0x15,
// which means six channels.
struct SadRow {
    uint32_t code;
    std::array<uint8_t, CEC_SAD_SIZE> descriptor;
};

// Byte 1: the format code times 8 plus the channel count minus one; byte 2: the sample rates;
// byte 3: the format's own byte.
constexpr SadRow kSadTable[] = {
    {1, {0x0F, 0x7F, 0x07}},  {2, {0x15, 0x07, 0x50}},  {3, {0x1F, 0x7F, 0xFF}},  {4, {0x27, 0x7F, 0xFF}},
    {5, {0x2F, 0x7F, 0xFF}},  {6, {0x37, 0x7F, 0xFF}},  {7, {0x3F, 0x7F, 0xFF}},  {8, {0x47, 0x7F, 0xFF}},
    {9, {0x4F, 0x7F, 0x00}},  {10, {0x57, 0x06, 0x03}}, {11, {0x5F, 0x7F, 0x00}}, {12, {0x67, 0x7F, 0x00}},
    {13, {0x6F, 0x7F, 0x00}}, {14, {0x77, 0x7F, 0x00}},
};

// `line` is the caller's line, so the log points at the message function that was given the bad
// address and not at this helper.
bool destinationOk(uint32_t destination, int line)
{
    // The broadcast address itself passes. The value is unsigned, so this one bound is enough, and
    // it also keeps the later cast to a byte from losing bits.
    if (destination > CEC_LA_BROADCAST) {
        dbgModPrint(gCecDbg, DBG_LEVEL_ERROR, __func__, line, "<CEC>Err:invalid logic addr: %u, line: %d\r\n",
                    destination, line);
        return false;
    }
    return true;
}

// Fills the frame from the own logical address (or `initiator`) and sends it; the checks are the
// caller's.
int32_t sendFrame(const CecHdmiTxInfo& tx, uint32_t kind, uint32_t destination, uint16_t opcode,
                  const uint8_t* operands, uint32_t count, int line, const uint32_t* initiator = nullptr)
{
    CecFrame frame{};
    // The own address is read anew for each frame, so a newly assigned address takes effect with
    // the next send.
    frame.ui1Initiator = static_cast<uint8_t>(initiator != nullptr ? *initiator : tx.logicalAddr.load());
    frame.ui1Destination = static_cast<uint8_t>(destination);
    frame.ui2Opcode = opcode;
    // Clipped before the copy so that an oversized count cannot run past aui1Operand; the surplus
    // operands are dropped without an error.
    count = count < CEC_FRAME_OPERAND_MAX ? count : CEC_FRAME_OPERAND_MAX;
    if (count > 0) {
        // The operands are copied into the frame, so callers may pass locals or the address of a
        // by-value parameter. With a count of 0 the pointer is not touched and may be null.
        memcpy(frame.aui1Operand, operands, count);
    }
    frame.ui4OperandCount = count;
    const int32_t res = cecCtrlSendMessage(kind, &frame);
    if (res != CECR_OK) {
        dbgModPrint(gCecDbg, DBG_LEVEL_ERROR, __func__, line, "<CEC>Err:cecCtrlSendMessage return err: ret=%d.\r\n",
                    res);
        // The code from cecCtrlSendMessage appears only in the log; callers see this one value for
        // every send failure.
        return CECR_DRV_FAIL;
    }
    return CECR_OK;
}

// Checks the port and the destination, then sends.
int32_t sendTo(uint32_t kind, uint32_t destination, uint16_t opcode, int line, const uint8_t* operands = nullptr,
               uint32_t count = 0)
{
    // The port is looked up first, so without one the destination is neither checked nor logged.
    const CecHdmiTxInfo* tx = cecActiveTxInfo(line);
    if (tx == nullptr || !destinationOk(destination, line)) {
        return CECR_INV_ARG;
    }
    return sendFrame(*tx, kind, destination, opcode, operands, count, line);
}

// Messages that always go to every device and take no destination: only the port is checked.
int32_t sendToAll(uint32_t kind, uint16_t opcode, const uint8_t* operands, uint32_t count, int line)
{
    const CecHdmiTxInfo* tx = cecActiveTxInfo(line);
    if (tx == nullptr) {
        return CECR_INV_ARG;
    }
    return sendFrame(*tx, kind, CEC_LA_BROADCAST, opcode, operands, count, line);
}

void putAddress(uint8_t* out, uint16_t address)
{
    out[0] = static_cast<uint8_t>(address >> 8);
    out[1] = static_cast<uint8_t>(address);
}

}  // namespace

// Looks up ui4Code and copies the matching row into the caller's request. A null request is
// ignored.
void GetShortAudioDescriptor(CecSadRequest* request)
{
    if (request == nullptr) {
        return;
    }
    DBG_MOD_INFO(gCecDbg, "audio code: %u", request->ui4Code);
    for (const SadRow& row : kSadTable) {
        if (row.code == request->ui4Code) {
            request->ui1Valid = 1;
            memcpy(request->aui1Descriptor, row.descriptor.data(), CEC_SAD_SIZE);
            return;
        }
    }
    // On a miss only the flag is cleared; aui1Descriptor keeps its earlier bytes, so callers must
    // test ui1Valid before reading it. Codes 0 and 15 end here, as the table covers 1 to 14.
    request->ui1Valid = 0;
    DBG_MOD_ERR(gCecDbg, "invalid audio code /n");
}

int32_t cecCtrlFeatureAbort(uint32_t destination, uint8_t opcode, uint8_t reason)
{
    // The refused opcode goes first, then the reason for refusing it.
    const uint8_t operands[] = {opcode, reason};
    return sendTo(CEC_KIND_FEATURE_ABORT, destination, CEC_OP_FEATURE_ABORT, __LINE__, operands, sizeof operands);
}

int32_t cecCtrlRoutingChange(uint16_t oldAddress, uint16_t newAddress)
{
    // Old address in bytes 0 and 1, new address in bytes 2 and 3; receivers tell them apart by
    // position only.
    uint8_t operands[4];
    putAddress(operands, oldAddress);
    putAddress(operands + 2, newAddress);
    return sendToAll(CEC_KIND_ROUTING, CEC_OP_ROUTING_CHANGE, operands, sizeof operands, __LINE__);
}

int32_t cecCtrlRoutingInfo(uint16_t address)
{
    uint8_t operands[2];
    putAddress(operands, address);
    return sendToAll(CEC_KIND_ROUTING, CEC_OP_ROUTING_INFORMATION, operands, sizeof operands, __LINE__);
}

int32_t cecCtrlSystemAudioModeStatus(uint32_t destination, uint8_t status)
{
    return sendTo(CEC_KIND_SYSTEM_AUDIO, destination, CEC_OP_SYSTEM_AUDIO_MODE_STATUS, __LINE__, &status, 1);
}

int32_t cecCtrlSetSystemAudioMode(uint32_t destination, uint8_t mode)
{
    // Both checks come before the mode is recorded, so a call refused here leaves ui1SysAudioOpen
    // as it was.
    const CecHdmiTxInfo* tx = cecActiveTxInfo(__LINE__);
    if (tx == nullptr || !destinationOk(destination, __LINE__)) {
        return CECR_INV_ARG;
    }
    // Recorded before the send, and kept when the send fails.
    gPlatformInfo.ui1SysAudioOpen = mode;
    // The frame goes to every device; `destination` is only validated above and does not choose
    // the receiver.
    return sendFrame(*tx, CEC_KIND_SYSTEM_AUDIO, CEC_LA_BROADCAST, CEC_OP_SET_SYSTEM_AUDIO_MODE, &mode, 1, __LINE__);
}

// Null `bytes` sends the message without operands whatever `count` says; a count above the frame's
// limit is clipped in sendFrame.
int32_t cecCtrlReportShortAudioDescriptor(uint32_t destination, const uint8_t* bytes, uint32_t count)
{
    return sendTo(CEC_KIND_SYSTEM_AUDIO, destination, CEC_OP_REPORT_SHORT_AUDIO_DESCRIPTOR, __LINE__, bytes,
                  bytes == nullptr ? 0 : count);
}

// Reads the stored mute and volume at the time of the call. A value that cannot be read is
// reported as 0, so the TV still gets an answer.
int32_t cecCtrlReportAudioStatus(uint32_t destination)
{
    uint8_t mute = 0;
    uint8_t volume = 0;
    if (uAcfgGetMute(&mute) != 0) {
        mute = 0;
    }
    if (uAcfgGetVolume(&volume) != 0) {
        volume = 0;
    }
    DBG_MOD_INFO(gCecDbg, "Mute: (%d)  volume: (%d)\n", mute, volume);
    // Bit 7 is mute and the low seven bits are the volume: muted at 30 gives 0x80 | 0x1E = 0x9E.
    // The mask keeps a large volume from setting the mute bit.
    const auto status = static_cast<uint8_t>((mute != 0 ? 0x80 : 0x00) | (volume & 0x7F));
    return sendTo(CEC_KIND_SYSTEM_AUDIO, destination, CEC_OP_REPORT_AUDIO_STATUS, __LINE__, &status, 1);
}

int32_t cecCtrlDeviceVendorID(const uint8_t* vendor)
{
    DBG_MOD_INFO(gCecDbg, "fun:%s(), line:%d .", __func__, __LINE__);
    if (vendor == nullptr) {
        return CECR_INV_ARG;
    }
    // The length is fixed by CEC_VENDOR_ID, so `vendor` must point to at least that many bytes.
    return sendToAll(CEC_KIND_VENDOR_ID, CEC_OP_DEVICE_VENDOR_ID, vendor, sizeof CEC_VENDOR_ID, __LINE__);
}

int32_t cecCtrlGiveDeviceVendorID(uint32_t destination)
{
    return sendTo(CEC_KIND_VENDOR_ID, destination, CEC_OP_GIVE_DEVICE_VENDOR_ID, __LINE__);
}

int32_t cecCtrlVendorCommandWithId(uint32_t destination, const uint8_t* operands, uint32_t count)
{
    // An empty or oversized command is refused before the port is looked up, not shortened to fit.
    if (operands == nullptr || count == 0 || count > CEC_EVENT_OPERAND_MAX) {
        return CECR_INV_ARG;
    }
    return sendTo(CEC_KIND_VENDOR_ID, destination, CEC_OP_VENDOR_COMMAND_WITH_ID, __LINE__, operands, count);
}

int32_t cecCtrlInitiateARC(uint32_t destination)
{
    return sendTo(CEC_KIND_ARC, destination, CEC_OP_INITIATE_ARC, __LINE__);
}

int32_t cecCtrlTerminateARC(uint32_t destination)
{
    return sendTo(CEC_KIND_ARC, destination, CEC_OP_TERMINATE_ARC, __LINE__);
}

int32_t cecCtrlSetAudioRate(uint32_t destination, uint8_t rate)
{
    return sendTo(CEC_KIND_AUDIO_RATE, destination, CEC_OP_SET_AUDIO_RATE, __LINE__, &rate, 1);
}

int32_t cecCtrlGetMenuLanguage(uint32_t destination)
{
    return sendTo(CEC_KIND_DEVICE_INFO, destination, CEC_OP_GET_MENU_LANGUAGE, __LINE__);
}

int32_t cecCtrlGivePhysicalAddress(uint32_t destination)
{
    return sendTo(CEC_KIND_DEVICE_INFO, destination, CEC_OP_GIVE_PHYSICAL_ADDRESS, __LINE__);
}

int32_t cecCtrlGetCecVersion(uint32_t destination)
{
    return sendTo(CEC_KIND_DEVICE_INFO, destination, CEC_OP_GET_CEC_VERSION, __LINE__);
}

int32_t cecCtrlReportPowerStatus(uint8_t status, uint32_t destination)
{
    return sendTo(CEC_KIND_POWER_STATUS, destination, CEC_OP_REPORT_POWER_STATUS, __LINE__, &status, 1);
}

int32_t cecCtrlGiveDevicePowerStatus(uint32_t destination)
{
    return sendTo(CEC_KIND_POWER_STATUS, destination, CEC_OP_GIVE_DEVICE_POWER_STATUS, __LINE__);
}

int32_t cecCtrlSetOSDString(uint32_t destination, uint8_t displayControl, const char* text)
{
    // Byte 0 is the display control and the text follows it, hence the extra byte.
    uint8_t operands[1 + CEC_OSD_STRING_MAX] = {displayControl};
    // The search for the end stops at the record's size, so text that fills its 28 bytes without a
    // terminator is not read beyond them.
    const size_t length = text == nullptr ? 0 : strnlen(text, kOsdTextRecord);
    const size_t kept = length < CEC_OSD_STRING_MAX ? length : CEC_OSD_STRING_MAX;
    if (kept > 0) {
        memcpy(operands + 1, text, kept);
    }
    // The text travels without a terminator; its length follows from the operand count. Null or
    // empty text sends the display control alone, a count of 1.
    return sendTo(CEC_KIND_OSD_STRING, destination, CEC_OP_SET_OSD_STRING, __LINE__, operands,
                  static_cast<uint32_t>(1 + kept));
}

int32_t cecCtrlSetOSDName(uint32_t destination)
{
    char name[kOsdNameBuffer] = {};
    size_t length = 0;
    if (uAcfgCecOsdNameGet(name) == 0) {
        // Cuts a longer name to 14 characters and ensures that the log's %s finds an end.
        name[kOsdNameMax] = '\0';
        length = strnlen(name, kOsdNameBuffer);
    } else {
        // Used only when the read fails; a stored name that is read but empty is sent with no
        // operands.
        snprintf(name, sizeof name, "%s", CEC_OSD_NAME_FALLBACK);
        length = strlen(name);
    }
    DBG_MOD_INFO(gCecDbg, "OSD name: %s\n", name);
    return sendTo(CEC_KIND_OSD_NAME, destination, CEC_OP_SET_OSD_NAME, __LINE__, reinterpret_cast<uint8_t*>(name),
                  static_cast<uint32_t>(length));
}

int32_t cecCtrlGiveOSDName(uint32_t destination)
{
    return sendTo(CEC_KIND_OSD_NAME, destination, CEC_OP_GIVE_OSD_NAME, __LINE__);
}

int32_t cecCtrlStandby(uint32_t destination)
{
    return sendTo(CEC_KIND_STANDBY, destination, CEC_OP_STANDBY, __LINE__);
}

int32_t cecCtrlActiveSource(uint32_t destination)
{
    const CecHdmiTxInfo* tx = cecActiveTxInfo(__LINE__);
    if (tx == nullptr || !destinationOk(destination, __LINE__)) {
        return CECR_INV_ARG;
    }
    uint8_t operands[2];
    // The port's current physical address is announced, so the port record is fetched here and not
    // through sendTo.
    putAddress(operands, tx->physicalAddr.load());
    return sendFrame(*tx, CEC_KIND_ACTIVE_SOURCE, destination, CEC_OP_ACTIVE_SOURCE, operands, sizeof operands,
                     __LINE__);
}

int32_t cecCtrlTextViewOn(uint32_t destination)
{
    return sendTo(CEC_KIND_ACTIVE_SOURCE, destination, CEC_OP_TEXT_VIEW_ON, __LINE__);
}

int32_t cecCtrlBroadcastPA(void)
{
    const CecHdmiTxInfo* tx = cecActiveTxInfo(__LINE__);
    if (tx == nullptr) {
        return CECR_INV_ARG;
    }
    // Two bytes of physical address followed by the device type.
    uint8_t operands[3];
    putAddress(operands, tx->physicalAddr.load());
    operands[2] = CEC_DEVICE_TYPE_AUDIO_SYSTEM;
    return sendFrame(*tx, CEC_KIND_DEVICE_INFO, CEC_LA_BROADCAST, CEC_OP_REPORT_PHYSICAL_ADDRESS, operands,
                     sizeof operands, __LINE__);
}

// Sends a poll for one logical address, 0 to 14, and returns CECR_FAIL until the CEC control is
// initialised. CECR_OK tells only that cecCtrlSendMessage reported success.
int32_t cecCtrlPollingDevice(uint32_t address)
{
    DBG_MOD_INFO(gCecDbg, "cecManagerPollingDevice: la=%u\n\r", address);
    if (!cecCtrlIsInited()) {
        return CECR_FAIL;
    }
    if (address > kPollMaxAddress) {
        DBG_MOD_ERR(gCecDbg, "cecManagerPollingDevice logical address is invalid error\n\r");
        return CECR_INV_ARG;
    }
    const CecHdmiTxInfo* tx = cecActiveTxInfo(__LINE__);
    if (tx == nullptr) {
        return CECR_INV_ARG;
    }
    // The polled address is passed as initiator too, replacing the own one: a poll of 5 goes from
    // 5 to 5, the CEC way to find out whether an address is taken before claiming it.
    return sendFrame(*tx, CEC_KIND_POLLING, address, CEC_OPCODE_POLLING, nullptr, 0, __LINE__, &address);
}

void cecCtrlSystemAudioModeRequest(void)
{
}
