/*
 * Carries out received CEC messages. The cecPsr functions take a decoded frame and answer through
 * the cecCtrl senders, change the audio settings, switch the HDMI input or hand a standby to the
 * state manager. They do nothing until the parser has started, and they check the operand count
 * before they read operands. A frame that answers an earlier request also releases the transmit
 * event that waits for it. The volume and port functions at the end also serve the driver events,
 * and both sides work on the same TV, platform and input records.
 */
#include "main/cec/cec_handler.h"

#include "common/support/support.h"
#include "main/acfg/acfg_accessor.h"
#include "main/acfg/acfg_item_accessor.h"
#include "main/cec/cec_dbg.h"
#include "main/cec/cec_drv.h"
#include "main/cec/cec_msg.h"
#include "main/cec/cec_parser.h"
#include "main/cec/cec_peer.h"
#include "main/cec/cec_pool.h"
#include "main/cec/cec_state.h"
#include "main/state_mngr/state_mngr.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace {

// Also sets the size of the report buffer, which has room for one descriptor per requested format.
constexpr uint32_t kSadRequestMax = 4;  // formats one request may name
// CEC sends the language as three letters with no terminator.
constexpr size_t kMenuLanguageLen = 3;
// The operands each message needs: a physical address is two bytes, first byte high.
constexpr uint32_t kAddressOperands = 2;
constexpr uint32_t kFeatureAbortOperands = 2;   // the refused opcode, the reason
constexpr uint32_t kRoutingChangeOperands = 4;  // the old and the new address
constexpr uint32_t kReportAddressOperands = 3;  // the address, the device type
constexpr uint32_t kOneOperand = 1;             // a name, a status, a version, a format

// Every handler's first check.
bool parserStarted()
{
    if (!cecParserIsInited()) {
        DBG_MOD_ERR(gCecDbg, "cec parser don't init\n\r");
        return false;
    }
    return true;
}

// Releases the request `opcode` to the frame's initiator that waits for this reply.
void freePending(uint32_t opcode, const CecFrame& reply)
{
    // The reply's initiator is the device the request went to, so opcode and address together pick
    // the event. Finding none is normal, since a device may send such a message unasked.
    CecEvent* event = cecCtrlSearchActionEvent(opcode, reply.ui1Initiator, CEC_EVT_WAIT_REPLY);
    if (event != nullptr) {
        cecCtrlFreeEvent(event);
    }
}

// A frame shorter than its message needs is ignored, as CEC has a follower do: nothing is read
// past the operands it carries and nothing is answered (stale bytes lie beyond the count).
bool carries(const CecFrame* frame, uint32_t needed, const char* handler)
{
    if (frame == nullptr) {
        DBG_MOD_ERR(gCecDbg, "invalid arg\n\r");
        return false;
    }
    // Extra operands are accepted. The count may claim more than the 16 stored bytes, so a pass
    // vouches for the first `needed` operands and no more; the callers here ask for at most four.
    if (frame->ui4OperandCount < needed) {
        DBG_MOD_ERR(gCecDbg, "%s(), too few operands: %u, needs %u \n\r", handler, frame->ui4OperandCount, needed);
        return false;
    }
    return true;
}

// Operands 0-1; the caller has checked that the frame carries them.
uint16_t addressOperand(const CecFrame& frame)
{
    // The bytes 0x12 0x00 become 0x1200, the address 1.2.0.0.
    return sb::loadBe16(frame.aui1Operand);
}

// Routing Information with the active input's physical address; nothing while none is active.
void answerRouting(bool log)
{
    const uint32_t port = gPlatformInfo.ui4ActiveRx.load();
    if (log) {
        DBG_MOD_INFO(gCecDbg, "current active Rx%u\n", port);
    }
    // The value for "no active input" is not an index, so this test must come before the array is
    // read.
    if (port >= CEC_RX_NUM) {
        return;
    }
    const uint16_t address = gHDMIRxInfo[port].physicalAddr.load();
    if (log) {
        char text[CEC_PA_TEXT_SIZE] = {};
        pa_to_string(address, text);
        DBG_MOD_INFO(gCecDbg, port == CEC_RX_PORT_0 ? "rx0 routing change %s\n" : "rx1 routing change %s\n", text);
    }
    cecCtrlRoutingInfo(address);
}

// The input whose branch holds `address`, switched to; `maskBoth` masks the input's own address
// too (Set Stream Path).
void choosePort(uint16_t address, bool maskBoth)
{
    for (uint32_t port = CEC_RX_PORT_0; port < CEC_RX_NUM; ++port) {
        const uint16_t mask = gHDMIRxInfo[port].mask.load();
        const uint16_t own = gHDMIRxInfo[port].physicalAddr.load();
        // Take RX0 at 0x1100 with mask 0xFF00: 0x1110 masks to 0x1100 and matches, while 0x1210
        // masks to 0x1200 and does not. RX0 is tried first and the first match ends the search.
        if ((address & mask) == (maskBoth ? (own & mask) : own)) {
            port == CEC_RX_PORT_0 ? cecSwitchPortToRx0() : cecSwitchPortToRx1();
            return;
        }
    }
    DBG_MOD_INFO(gCecDbg, "no PA matched, don't need switch port");
}

int32_t switchPort(uint32_t port)
{
    const uint32_t previous = gPlatformInfo.ui4ActiveRx.load();
    // Asking for the active port counts as success and sends nothing to the driver.
    if (previous == port) {
        DBG_MOD_INFO(gCecDbg, port == CEC_RX_PORT_0 ? "current active port is Rx0, don't need switch"
                                                    : "current active port is Rx1, don't need switch");
        return CECR_OK;
    }
    // The request takes the address of a single byte, so the port is narrowed into a local first.
    uint8_t select = static_cast<uint8_t>(port);
    if (cecIoctl(KVX_HDMI_SWITCH_RX, reinterpret_cast<uintptr_t>(&select)) != CECR_OK) {
        DBG_MOD_ERR(gCecDbg, port == CEC_RX_PORT_0 ? "switch port to Rx0 fial" : "switch port to Rx1 fial");
        return CECR_DRV_FAIL;
    }
    // With no input active before, the plug-in handling that asked records the port itself.
    if (previous < CEC_RX_NUM) {
        // The range check above is what allows `previous` to be used as an index. The records
        // change only after the driver has accepted the switch, so a failed switch leaves the old
        // input active.
        gHDMIRxInfo[previous].sourceLock = 0;
        gPlatformInfo.ui4ActiveRx = port;
        if (port == CEC_RX_PORT_1) {
            DBG_MOD_INFO(gCecDbg, "switch to Rx1 complete");
        }
    }
    return CECR_OK;
}

void volumeDown()
{
    uint8_t volume = 0;
    // The sound is unmuted even when the volume then stays as it is.
    if (!cecUnmuteAndReadVolume(&volume)) {
        return;
    }
    DBG_MOD_INFO(gCecDbg, "volume down (%d)\n\r", volume);
    // Below the floor the key only unmutes: it never raises the volume.
    if (volume < CEC_KEY_VOLUME_FLOOR) {
        return;
    }
    volume = static_cast<uint8_t>(volume - CEC_KEY_VOLUME_STEP);
    // A result that lands under the floor is lifted to it. The driver's own volume down in
    // cec_drv_event.cpp ends at 0 instead.
    if (volume < CEC_KEY_VOLUME_FLOOR) {
        volume = CEC_KEY_VOLUME_FLOOR;
    }
    DBG_MOD_INFO(gCecDbg, "volume down (%d)\n\r", volume);
    cecStoreReportedVolume(volume);
}

void muteKey(const CecFrame& frame)
{
    uint8_t mute = 0;
    if (uAcfgGetMute(&mute) != 0) {
        DBG_MOD_ERR(gCecDbg, "error in%s , L=%d\n", __func__, __LINE__);
        // A mute state that cannot be read counts as not muted, so the key then mutes.
        mute = 0;
    }
    if (mute != 0) {
        // When the volume cannot be read or stored again, no report is sent. A failed mute, in
        // contrast, is logged and still followed by the report.
        if (!cecUnmuteAndStoreVolumeAgain()) {
            return;
        }
    } else if (uAcfgSetMute(1) != 0) {
        DBG_MOD_ERR(gCecDbg, "error in%s , L=%d\n", __func__, __LINE__);
    }
    // Sent after the change, so the device that pressed the key learns the new state.
    cecCtrlReportAudioStatus(frame.ui1Initiator);
}

}  // namespace

void cecPsrFeatureAbort(const CecFrame* frame)
{
    if (!parserStarted() || !carries(frame, kFeatureAbortOperands, __func__)) {
        return;
    }
    const uint8_t refused = frame->aui1Operand[0];
    const uint8_t reason = frame->aui1Operand[1];
    // Only "unrecognized opcode" shows that the TV does not know ARC. Any other reason may be
    // temporary and leaves the support flag alone.
    if (refused == CEC_OP_INITIATE_ARC && reason == CEC_ABORT_UNRECOGNIZED_OPCODE) {
        gTVInfo.ui1Support = 0;
    }
    // A refusal ends the wait as a reply would, whatever its reason, so the event is released here
    // too.
    freePending(refused, *frame);
}

void cecPsrSetMenuLanguage(const CecFrame* frame)
{
    if (!parserStarted() || !carries(frame, kMenuLanguageLen, __func__)) {
        return;
    }
    // Released before the language is saved, so a failed save does not keep the event waiting.
    freePending(CEC_OP_GET_MENU_LANGUAGE, *frame);
    // The extra zeroed byte terminates the three letters for the log and for the setting.
    char language[kMenuLanguageLen + 1] = {};
    memcpy(language, frame->aui1Operand, kMenuLanguageLen);
    DBG_MOD_INFO(gCecDbg, "menu language: %s\n", language);
    if (uAcfgCecMenuLanguSet(language) != 0) {
        DBG_MOD_ERR(gCecDbg, "save menu language in acfg fail");
        return;
    }
    DBG_MOD_INFO(gCecDbg, " cecPsrSetMenuLanguage complete \n\r");
}

void cecPsrStandby(const CecFrame*)
{
    // A set flag means that this suspend cycle already had its hand-over. It is set below only
    // after a success, so a failed hand-over can be repeated by the next Standby. The frame itself
    // is not read.
    if (!parserStarted() || gIsCecSendReq.load() != 0) {
        return;
    }
    const int32_t res = cecPsrSendToSmStandby();
    if (res != CECR_OK) {
        DBG_MOD_ERR(gCecDbg, "<CEC>Err:cecPsrSendToSmStandby return err: ret=%d.\r\n", res);
        return;
    }
    gIsCecSendReq = 1;
    DBG_MOD_INFO(gCecDbg, "cecPsrStandby complete \n\r");
}

void cecPsrUserControlPressed(const CecFrame* frame)
{
    if (!parserStarted()) {
        return;
    }
    // The single operand is the key code; a press with any other count is dropped.
    if (frame->ui4OperandCount != 1) {
        DBG_MOD_ERR(gCecDbg, "invalid arguments\n\r");
        return;
    }
    const uint32_t source = uSmGetCurrentSource();
    // The remote acts on the volume only while the sound comes over ARC or from an HDMI input.
    // With another source the key is dropped without an answer.
    if (source != SM_SOURCE_ARC_IN && source != SM_SOURCE_HDMI_IN) {
        DBG_MOD_INFO(gCecDbg, "current active source: %u, drop user control cmd. \n\r", source);
        return;
    }
    switch (frame->aui1Operand[0]) {
    case CEC_KEY_VOLUME_UP:
        cecVolumeUp();
        break;
    case CEC_KEY_VOLUME_DOWN:
        volumeDown();
        break;
    case CEC_KEY_MUTE:
        muteKey(*frame);
        break;
    default:
        break;
    }
}

void cecPsrUserControlReleased(const CecFrame*)
{
    // Each press takes full effect when it arrives, so a release has nothing to stop.
    if (parserStarted()) {
        DBG_MOD_INFO(gCecDbg, "cecPsrUserControlReleased complete \n\r");
    }
}

void cecPsrGiveOSDName(const CecFrame* frame)
{
    if (parserStarted()) {
        cecCtrlSetOSDName(frame->ui1Initiator);
    }
}

void cecPsrSetOSDName(const CecFrame* frame)
{
    if (parserStarted() && carries(frame, kOneOperand, __func__)) {
        // The name is not kept; the reply only ends the wait of the request.
        freePending(CEC_OP_GIVE_OSD_NAME, *frame);
    }
}

void cecPsrSystemAudioModeRequest(const CecFrame* frame)
{
    if (!parserStarted()) {
        return;
    }
    DBG_MOD_INFO(gCecDbg, "%s() la: %d, operand size: %u\n", __func__, frame->ui1Initiator, frame->ui4OperandCount);
    // The request carries the TV's physical address whole, or nothing when it asks for the mode off.
    if (frame->ui4OperandCount > 0 && !carries(frame, kAddressOperands, __func__)) {
        // A count of 1 is half an address and is dropped, as it means neither on nor off.
        return;
    }
    if (frame->ui4OperandCount > 0) {
        cecCtrlSetSystemAudioMode(frame->ui1Initiator, 1);
        gPlatformInfo.ui1SysAudioOpen = 1;
        // The mode message goes out first and ARC follows after this pause. The sleep blocks the
        // calling thread, so other messages wait meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(CEC_SYSTEM_AUDIO_ARC_DELAY_MS));
        // Goes to the TV's fixed address, whichever device sent the request.
        const int32_t res = cecCtrlInitiateARC(CEC_LA_TV);
        if (res != CECR_OK) {
            DBG_MOD_ERR(gCecDbg, "<CEC>Err:cecCtrlInitiateARC return err: ret=%d.\r\n", res);
        }
        return;
    }
    cecCtrlSetSystemAudioMode(frame->ui1Initiator, 0);
    gPlatformInfo.ui1SysAudioOpen = 0;
    // Makes tvPlugIn skip its set-up for the next plug-in event, which would otherwise switch
    // system audio mode and ARC on again. That event also stops the guard timer started below.
    gPlatformInfo.ui1FakePlugIn = 1;
    uint8_t guard[CEC_TIMER_REC_SIZE] = {};  // state word 0: the guard
    const timer_param_t param{gPlatformInfo.prGuardTimer.load(), CEC_FAKE_PLUG_IN_GUARD_MS, TIMER_MODE_ONCE};
    // A missing timer is turned into an error code, so it shares the log line of a failed start.
    const int32_t res = param.timer == nullptr ? TMR_INV_ARG
                                               : u_timer_start(gCecThisObj.hApp.load(), &param, guard, sizeof guard);
    if (res != 0) {
        DBG_MOD_ERR(gCecDbg, "<CEC>Err:u_timer_start return err: ret=%d.\r\n", res);
    }
}

void cecPsrGiveAudioStatus(const CecFrame* frame)
{
    if (parserStarted()) {
        cecCtrlReportAudioStatus(frame->ui1Initiator);
    }
}

void cecPsrGiveSystemAudioModeStatus(const CecFrame* frame)
{
    if (parserStarted()) {
        cecCtrlSystemAudioModeStatus(frame->ui1Initiator, 1);
    }
}

void cecPsrRoutingChange(const CecFrame* frame)
{
    if (parserStarted() && carries(frame, kRoutingChangeOperands, __func__)) {
        // Only the operand count matters here. The addresses in the frame are not read, because
        // the answer depends on the soundbar's own active input.
        answerRouting(true);
    }
}

void cecPsrRoutingInformation(const CecFrame* frame)
{
    if (parserStarted() && carries(frame, kAddressOperands, __func__)) {
        answerRouting(false);
    }
}

void cecPsrActiveSource(const CecFrame* frame)
{
    if (parserStarted() && carries(frame, kAddressOperands, __func__)) {
        choosePort(addressOperand(*frame), false);
    }
}

void cecPsrGivePhysicalAddr(const CecFrame*)
{
    if (parserStarted()) {
        // Report Physical Address is a broadcast message in CEC, so the asking device's address is
        // not needed.
        cecCtrlBroadcastPA();
    }
}

void cecPsrReportPA(const CecFrame* frame)
{
    if (!parserStarted() || !carries(frame, kReportAddressOperands, __func__)) {
        return;
    }
    const uint16_t address = addressOperand(*frame);
    const uint8_t type = frame->aui1Operand[2];
    DBG_MOD_INFO(gCecDbg, "physical address: %d, device type: %d\n\r", address, type);
    // The branches differ only in what they log; nothing is stored and nothing is answered.
    if (address == gHDMITXInfo[CEC_TX_PORT_0].physicalAddr.load()) {
        DBG_MOD_INFO(gCecDbg, "information from self, don't care");
    } else if (type == CEC_DEVICE_TYPE_AUDIO_SYSTEM) {
        DBG_MOD_INFO(gCecDbg, "logical address already exists \n\r");
    } else {
        DBG_MOD_INFO(gCecDbg, "cecPsrReportPA complete \n\r");
    }
}

void cecPsrSetStreamPath(const CecFrame* frame)
{
    if (!parserStarted() || !carries(frame, kAddressOperands, __func__)) {
        return;
    }
    const uint16_t address = addressOperand(*frame);
    choosePort(address, true);
    // Kept because tvPlugIn and rxPlugIn later send it as the first address of their Routing
    // Change. It is stored even when no input matched.
    gTVInfo.ui2StreamPath = address;
    char text[CEC_PA_TEXT_SIZE] = {};
    pa_to_string(address, text);
    DBG_MOD_INFO(gCecDbg, "set stream path: %s \n", text);
    // The TV routing to a sleeping soundbar wakes it: the standby toggle leaves suspend. This is no
    // standby of the TV's, so the once-per-cycle hand-over of a received Standby does not hold it.
    if (gPlatformInfo.ui1Suspended.load() != 0 && address == gHDMITXInfo[CEC_TX_PORT_0].physicalAddr.load()) {
        DBG_MOD_INFO(gCecDbg, "stream path to the soundbar in suspend: wake up \n");
        if (cecPsrSendToSmStandby() != CECR_OK) {
            DBG_MOD_ERR(gCecDbg, "<CEC>Err:cecPsrSendToSmStandby fail for the stream path \r\n");
        }
    }
}

void cecPsrDeviceVendorID(const CecFrame* frame)
{
    if (!parserStarted()) {
        return;
    }
    // The exact count guarantees the three bytes that the log line reads. The vendor is logged and
    // not stored.
    if (frame->ui4OperandCount == sizeof CEC_VENDOR_ID) {
        DBG_MOD_INFO(gCecDbg, "device LA: %d, device vendor: 0x%02x 0x%02x 0x%02x .\n\r", frame->ui1Initiator,
                     frame->aui1Operand[0], frame->aui1Operand[1], frame->aui1Operand[2]);
    } else {
        DBG_MOD_ERR(gCecDbg, "%s(), invalid data. \n\r", __func__);
    }
}

void cecPsrGiveDeviceVendorID(const CecFrame*)
{
    if (!parserStarted()) {
        return;
    }
    const int32_t res = cecCtrlDeviceVendorID(CEC_VENDOR_ID);
    if (res != CECR_OK) {
        DBG_MOD_ERR(gCecDbg, "<CEC>Err:cecCtrlDeviceVendorID return err: ret=%d.\r\n", res);
    }
}

void cecPsrGiveDevicePowerStatus(const CecFrame* frame)
{
    // On the board the standby co-processor answers while the main processor sleeps; here the
    // application stays up through suspend, so it answers as a sleeping soundbar must, to the
    // device that asked.
    if (parserStarted() && frame != nullptr) {
        const uint8_t status = gPlatformInfo.ui1Suspended.load() != 0 ? CEC_POWER_STATUS_STANDBY : CEC_POWER_STATUS_ON;
        cecCtrlReportPowerStatus(status, frame->ui1Initiator);
    }
}

void cecPsrReportPowerStatus(const CecFrame* frame)
{
    if (!parserStarted() || !carries(frame, kOneOperand, __func__)) {
        return;
    }
    freePending(CEC_OP_GIVE_DEVICE_POWER_STATUS, *frame);
    DBG_MOD_INFO(gCecDbg, "report power status is %d \n\r", frame->aui1Operand[0]);
}

void cecPsrCECVersion(const CecFrame* frame)
{
    if (!parserStarted() || !carries(frame, kOneOperand, __func__)) {
        return;
    }
    freePending(CEC_OP_GET_CEC_VERSION, *frame);
    DBG_MOD_INFO(gCecDbg, "cec version is %d \n\r", frame->aui1Operand[0]);
    cecPsrNotifyALLClients(CEC_OP_CEC_VERSION, 0);
}

void cecPsrRequestShortAudioDescriptor(const CecFrame* frame)
{
    if (!parserStarted() || !carries(frame, kOneOperand, __func__)) {
        return;
    }
    // Bounds both the operands read in the loop and the descriptors written to the report, so it
    // has to come before the loop.
    if (frame->ui4OperandCount > kSadRequestMax) {
        DBG_MOD_ERR(gCecDbg, "invalid argument ! \n\r");
        return;
    }
    uint8_t report[kSadRequestMax * CEC_SAD_SIZE] = {};
    uint32_t length = 0;
    for (uint32_t i = 0; i < frame->ui4OperandCount; ++i) {
        const uint8_t operand = frame->aui1Operand[i];
        // The top two bits hold the format ID and the low six the code. 0x0A is ID 0 with code 10
        // and is looked up; 0x4A is ID 1 with code 10 and is skipped.
        const uint8_t formatId = operand >> 6;
        CecSadRequest request{};
        request.ui4Code = operand & 0x3F;
        DBG_MOD_INFO(gCecDbg, "(0x%02x), formatID: %d   foramtCode: %u\n\r", operand, formatId, request.ui4Code);
        // Only format ID 0 names the codes of the table; the extended ones describe other formats.
        if (formatId != 0) {
            continue;
        }
        GetShortAudioDescriptor(&request);
        if (request.ui1Valid != 0) {
            memcpy(report + length, request.aui1Descriptor, CEC_SAD_SIZE);
            // Advances only for a descriptor that was found, so the report has no gaps. If just
            // the second of two formats is held, its descriptor is written at offset 0.
            length += CEC_SAD_SIZE;
        }
    }
    // A report must carry at least one descriptor: a request naming no format held here is refused.
    if (length == 0) {
        cecCtrlFeatureAbort(frame->ui1Initiator, CEC_OP_REQUEST_SHORT_AUDIO_DESCRIPTOR, CEC_ABORT_INVALID_OPERAND);
        return;
    }
    cecCtrlReportShortAudioDescriptor(frame->ui1Initiator, report, length);
}

void cecPsrReportARCInitiated(const CecFrame* frame)
{
    if (!parserStarted()) {
        return;
    }
    freePending(CEC_OP_INITIATE_ARC, *frame);
    // ARC is switched on in the driver once the peer confirms it, whether or not a request was
    // still waiting.
    cecCtrlARC(1);
}

void cecPsrReportARCTerminated(const CecFrame* frame)
{
    if (!parserStarted()) {
        return;
    }
    cecPsrNotifyALLClients(CEC_OP_REPORT_ARC_TERMINATED, 0);
    freePending(CEC_OP_TERMINATE_ARC, *frame);
    // The counterpart of the switch-on above: the driver's ARC goes off on the report of its end.
    cecCtrlARC(0);
}

void cecPsrRequestARCInitiation(const CecFrame*)
{
    if (!parserStarted()) {
        return;
    }
    cecPsrNotifyALLClients(CEC_OP_REQUEST_ARC_INITIATION, 0);
    cecCtrlInitiateARC(CEC_LA_TV);
}

void cecPsrRequestARCTerminatition(const CecFrame*)
{
    if (parserStarted()) {
        // The request goes to the TV. The driver's ARC is switched off in
        // cecPsrReportARCTerminated, when the confirmation arrives.
        cecCtrlTerminateARC(CEC_LA_TV);
    }
}

void cecVolumeUp(void)
{
    uint8_t volume = 0;
    if (!cecUnmuteAndReadVolume(&volume)) {
        return;
    }
    DBG_MOD_INFO(gCecDbg, "volume up (%d)\n\r", volume);
    // The sum is computed as int, so it cannot wrap before the comparison. With the step of 6, a
    // volume 2 below the maximum would end 4 above it and is set to the maximum.
    volume = static_cast<uint8_t>(volume + CEC_KEY_VOLUME_STEP > CEC_VOLUME_MAX ? CEC_VOLUME_MAX
                                                                               : volume + CEC_KEY_VOLUME_STEP);
    DBG_MOD_INFO(gCecDbg, "volume up (%d)\n\r", volume);
    cecStoreReportedVolume(volume);
}

bool cecUnmuteAndReadVolume(uint8_t* volume)
{
    // Unmuting comes first, so a volume key always tries to bring the sound back. If the volume
    // then cannot be read, the sound stays unmuted and the callers store nothing.
    int32_t res = uAcfgSetMute(0);
    if (res != 0) {
        DBG_MOD_ERR(gCecDbg, "uAcfgSetVolume fail ret:%d\n", res);
        return false;
    }
    res = uAcfgGetVolume(volume);
    if (res != 0) {
        DBG_MOD_ERR(gCecDbg, "uAcfgGetVolume fail ret:%d\n", res);
        return false;
    }
    return true;
}

void cecStoreReportedVolume(uint8_t volume)
{
    const int32_t res = uAcfgSetVolume(volume, 1);
    if (res != 0) {
        DBG_MOD_ERR(gCecDbg, "uAcfgSetVolume fail ret:%d\n", res);
    }
}

bool cecUnmuteAndStoreVolumeAgain(void)
{
    // A failed unmute is logged but does not affect the result, which depends on the volume steps
    // alone.
    if (uAcfgSetMute(0) != 0) {
        DBG_MOD_ERR(gCecDbg, "error in%s , L=%d\n", __func__, __LINE__);
    }
    uint8_t volume = 0;
    int32_t res = uAcfgGetVolume(&volume);
    // Storing only after a good read keeps the initial 0 from becoming the volume.
    if (res == 0) {
        res = uAcfgSetVolume(volume, 0);
    }
    if (res != 0) {
        DBG_MOD_ERR(gCecDbg, "fail ret:%d\n", res);
        return false;
    }
    return true;
}

// Succeeds without a driver request when the input is already active. When none was active, the
// caller records the port itself, as rxPlugIn and rxSourceLock do; the same holds for the RX1
// variant.
int32_t cecSwitchPortToRx0(void)
{
    return switchPort(CEC_RX_PORT_0);
}

int32_t cecSwitchPortToRx1(void)
{
    return switchPort(CEC_RX_PORT_1);
}
