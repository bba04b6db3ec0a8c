/*
 * Acts on the HDMI driver's events. An event is only a number, so for a finished transmission or a
 * received frame the code fetches the record with a further driver request and passes it to the
 * parser. Plug and lock events update the shared records of the TV link and the inputs and decide
 * which input is active. Every message passes through HDMI_CEC_EVENT_Handle first, which acts on
 * volume, mute and standby, and then through the switch for the other states.
 */
#include "main/cec/cec_drv_event.h"

#include "common/support/support.h"
#include "main/acfg/acfg_accessor.h"
#include "main/cec/cec_addr.h"
#include "main/cec/cec_dbg.h"
#include "main/cec/cec_drv.h"
#include "main/cec/cec_handler.h"
#include "main/cec/cec_msg.h"
#include "main/cec/cec_parser.h"
#include "main/cec/cec_peer.h"
#include "main/cec/cec_pool.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// KVX_HDMI_GET_RX_STS: byte 0 set while RX0 carries a device, byte 1 for RX1.
constexpr size_t kRxStsSize = kvxHdmiRequestSize(KVX_HDMI_GET_RX_STS);
// KVX_HDMI_GET_TX_INFO: byte 0 set when the TV link supports ARC.
constexpr size_t kTxInfoSize = kvxHdmiRequestSize(KVX_HDMI_GET_TX_INFO);
// The buffers take their size from the request numbers, but the code reads fixed byte positions in
// them. A changed record size stops the build here so that those positions get checked.
static_assert(kRxStsSize == 3 && kTxInfoSize == 3, "the input state and the TX information are 3 bytes");
// The driver and the TV need this long between the steps of the plug-in set-up.
constexpr auto kSetUpPause = std::chrono::milliseconds(20);
// An unplugged input's physical address.
constexpr uint16_t kPaUnplugged = 0x00FF;
// The driver's volume down ends at 0 once a step leaves this much or less.
constexpr uint8_t kDriverVolumeFloor = 5;

// The first RX1 source lock since the start re-reads RX1's address.
std::atomic<bool> gFirstRx1Lock{true};

// Blocks the calling thread. A complete plug-in set-up pauses four times, so it holds up the
// application's other messages for at least 80 ms.
void setUpPause()
{
    std::this_thread::sleep_for(kSetUpPause);
}

// `format` must hold exactly one %d, which receives the result.
void logIfFailed(int32_t res, const char* format)
{
    if (res != CECR_OK) {
        DBG_MOD_ERR(gCecDbg, format, res);
    }
}

// The TV link plugged in: its addresses, its announcement, the input it should show, system audio
// and ARC.
void tvPlugIn()
{
    // The mode-off branch of cecPsrSystemAudioModeRequest started this timer together with the
    // fake plug-in flag. The plug-in has now come, so the timer is stopped before the flag is
    // looked at. A failure to stop it is logged and the set-up goes on.
    os_timer_t* guard = gPlatformInfo.prGuardTimer.load();
    if (guard == nullptr || u_timer_stop(guard) != 0) {
        DBG_MOD_ERR(gCecDbg, "stop the fake plug-in timer fail");
    }
    // The plug-in after system audio was switched off is swallowed once. Running the set-up for it
    // would turn system audio mode and ARC straight back on. Clearing the flag lets the next
    // plug-in be handled in full.
    if (gPlatformInfo.ui1FakePlugIn.load() == 1) {
        DBG_MOD_INFO(gCecDbg, "fake plug in ");
        gPlatformInfo.ui1FakePlugIn = 0;
        return;
    }
    // The addresses are refreshed first because the next call copies them from the TX record to
    // the driver. Failures in these first steps are logged and do not end the set-up.
    logIfFailed(cecPsrUpadateLaAndPa(), "<CEC>Err:cecPsrUpadateLaAndPa return err: ret=%d.\r\n");
    logIfFailed(cecCtrlSetConfigToDrive(), "<CEC>Err:cecCtrlSetConfigToDrive return err: ret=%d.\r\n");
    logIfFailed(cecCtrlPollingDevice(CEC_LA_AUDIO_SYSTEM), "<CEC>Err:cecCtrlPollingDevice return err: ret=%d.\r\n");
    setUpPause();
    DBG_MOD_INFO(gCecDbg, "%s() broadcast pa \n", __func__);
    logIfFailed(cecCtrlBroadcastPA(), "<CEC>Err:cecCtrlBroadcastPA return err: ret=%d.\r\n");

    uint8_t inputs[kRxStsSize] = {};
    // Without the input state the set-up ends here, so system audio mode and ARC are not requested
    // either.
    int32_t res = cecIoctl(KVX_HDMI_GET_RX_STS, reinterpret_cast<uintptr_t>(inputs));
    if (res != CECR_OK) {
        DBG_MOD_ERR(gCecDbg, "<CEC>Err:cecIoctl return err: ret=%d.\r\n", res);
        return;
    }
    for (uint32_t port = 0; port < CEC_RX_NUM; ++port) {
        // The loop stops at the first input in use, so RX0 wins when both carry a device: bytes 1,
        // 1, 0 announce the route to RX0 alone.
        if (inputs[port] == 1) {
            DBG_MOD_INFO(gCecDbg,
                         port == CEC_RX_PORT_0 ? "HDMI RX[0]: rounting change " : "HDMI RX[1]: rounting change ");
            cecCtrlRoutingChange(gTVInfo.ui2StreamPath.load(), gHDMIRxInfo[port].physicalAddr.load());
            break;
        }
    }

    setUpPause();
    uint8_t txInfo[kTxInfoSize] = {};
    res = cecIoctl(KVX_HDMI_GET_TX_INFO, reinterpret_cast<uintptr_t>(txInfo));
    if (res != CECR_OK) {
        DBG_MOD_ERR(gCecDbg, "<CEC>Err:cecIoctl return err: ret=%d.\r\n", res);
        return;
    }
    const uint32_t txPort = gPlatformInfo.ui4ActiveTx.load();
    // The active port indexes the TX records, so it is checked before the ARC support byte is
    // stored.
    if (txPort == CEC_TX_PORT_0) {
        gHDMITXInfo[txPort].isSupport = txInfo[0];
        DBG_MOD_INFO(gCecDbg, "TX[%u]: isSupportARC: %d\n", txPort, txInfo[0]);
    }

    setUpPause();
    DBG_MOD_INFO(gCecDbg, "%s() set system audio mode \n", __func__);
    // ARC is requested only after the system audio message went out; a failure here ends the
    // set-up without it.
    res = cecCtrlSetSystemAudioMode(CEC_LA_TV, 1);
    if (res != CECR_OK) {
        DBG_MOD_ERR(gCecDbg, "<CEC>Err:cecCtrlSetSystemAudioMode return err: ret=%d.\r\n", res);
        return;
    }
    setUpPause();
    DBG_MOD_INFO(gCecDbg, "%s() initiate ARC \n", __func__);
    logIfFailed(cecCtrlInitiateARC(CEC_LA_TV), "<CEC>Err:cecCtrlInitiateARC return err: ret=%d.\r\n");
    DBG_MOD_INFO(gCecDbg, "HDMI_CEC_STATE_PLUG_IN complete ");
}

void rxPlugOut(uint32_t port)
{
    cecSetRxAddress(port, kPaUnplugged, CEC_LA_BROADCAST);
    // Unplugging an input that is not the active one leaves the current route as it is.
    if (gPlatformInfo.ui4ActiveRx.load() == port) {
        gPlatformInfo.ui4ActiveRx = CEC_RX_PORT_NONE;
        gHDMIRxInfo[port].sourceLock = 0;
    }
}

// An input plugged in becomes the active one; when none was active, the TV is told of the route.
void rxPlugIn(uint32_t port)
{
    uint16_t addresses[CEC_RX_NUM] = {};
    // The read fills the addresses of both inputs, and just the one for `port` is used. When it is
    // invalid, the records and the route stay unchanged.
    if (!cecReadRxAddresses(addresses) || addresses[port] == CEC_PA_INVALID) {
        DBG_MOD_ERR(gCecDbg, "err invalid physical");
        return;
    }
    cecSetRxAddress(port, addresses[port], CEC_LA_BROADCAST);
    char address[CEC_PA_TEXT_SIZE] = {};
    char mask[CEC_PA_TEXT_SIZE] = {};
    pa_to_string(addresses[port], address);
    pa_to_string(gHDMIRxInfo[port].mask.load(), mask);
    DBG_MOD_INFO(gCecDbg,
                 port == CEC_RX_PORT_0 ? "RX0 physical:%s mask:%s  active rx:%u\n"
                                       : "RX1 physical:%s mask:%s, active rx:%u\n",
                 address, mask, gPlatformInfo.ui4ActiveRx.load());
    // The order of the switch, the comparison and the store decides whether the TV is told. With
    // RX0 active and RX1 plugged in, a successful switch records port 1 itself, so the comparison
    // finds no difference. With no input active, switchPort leaves the record alone, the
    // comparison differs and Routing Change is sent. Storing the port earlier would suppress that
    // message.
    port == CEC_RX_PORT_0 ? cecSwitchPortToRx0() : cecSwitchPortToRx1();
    if (gPlatformInfo.ui4ActiveRx.load() != port) {
        cecCtrlRoutingChange(gTVInfo.ui2StreamPath.load(), addresses[port]);
    }
    gPlatformInfo.ui4ActiveRx = port;
}

void rxSourceLock(uint32_t port)
{
    DBG_MOD_INFO(gCecDbg, port == CEC_RX_PORT_0 ? "HDMI Rx0 source lock" : "HDMI Rx1 source lock");
    // Both flags are written, so exactly one input holds the lock afterwards.
    gHDMIRxInfo[CEC_RX_PORT_0].sourceLock = port == CEC_RX_PORT_0 ? 1 : 0;
    gHDMIRxInfo[CEC_RX_PORT_1].sourceLock = port == CEC_RX_PORT_1 ? 1 : 0;
    uint16_t addresses[CEC_RX_NUM] = {};
    // The port is tested before the exchange, so a lock on RX0 does not use up the one-time flag.
    // The first RX1 lock spends it, whether or not the addresses can be read.
    if (port == CEC_RX_PORT_1 && gFirstRx1Lock.exchange(false) && cecReadRxAddresses(addresses) &&
        addresses[CEC_RX_PORT_1] != CEC_PA_INVALID) {
        cecSetRxAddress(CEC_RX_PORT_1, addresses[CEC_RX_PORT_1], CEC_LA_BROADCAST);
        cecSwitchPortToRx1();
    }
    // Must stay after the switch: switchPort compares with the recorded port and would skip the
    // driver request if RX1 were already recorded.
    gPlatformInfo.ui4ActiveRx = port;
}

static_assert(CEC_TX_STS_SIZE == kvxHdmiRequestSize(KVX_HDMI_GET_TX_STS), "the status record is the request's size");
static_assert(CEC_FRAME_SIZE == kvxHdmiRequestSize(KVX_HDMI_GET_CECCMD), "the frame is the request's size");

void readTransmitStatus()
{
    DBG_MOD_INFO(gCecDbg, "CMD = HDMI_CEC_STATE_TX_STS ");
    uint8_t record[CEC_TX_STS_SIZE] = {};
    if (cecIoctl(KVX_HDMI_GET_TX_STS, reinterpret_cast<uintptr_t>(record)) != CECR_OK) {
        return;
    }
    const uint32_t tag = sb::loadLe32(record);
    const uint32_t ack = sb::loadLe32(record + 4);
    // Transmit requests never carry tag 0, so such a record belongs to no event and is dropped
    // before the lookup.
    if (tag == 0) {
        DBG_MOD_ERR(gCecDbg, "invalid argument %u\n", ack);
        return;
    }
    // The tag comes back from the driver as a number and is looked up in the pool. A tag that
    // matches no event ends here.
    CecEvent* event = cecCtrlEventFromTag(tag);
    if (event == nullptr) {
        DBG_MOD_ERR(gCecDbg, "invalid tag %u, ack %u\n", tag, ack);
        return;
    }
    DBG_MOD_INFO(gCecDbg, "notify tag addr: (0x%x)  ack: (%u) \n", tag, ack);
    cecPsrProcessAckMessage(ack, event);
}

void readFrame()
{
    DBG_MOD_INFO(gCecDbg, "CMD = HDMI_CEC_STATE_GET_CMD ");
    uint8_t bytes[CEC_FRAME_SIZE] = {};
    if (cecIoctl(KVX_HDMI_GET_CECCMD, reinterpret_cast<uintptr_t>(bytes)) != CECR_OK) {
        return;
    }
    CecFrame frame{};
    // The decoded frame is a local, so the parser can use it only until it returns. Its operand
    // count is the driver's claim and may exceed the 16 stored bytes.
    cecFrameDecode(bytes, &frame);
    cecPsrProcessFrameMessage(&frame);
}

// The driver's volume down, whatever the source: unmute, then 6 down, where a result at or below
// the floor, or one that wrapped, becomes 0.
void driverVolumeDown()
{
    uint8_t volume = 0;
    if (!cecUnmuteAndReadVolume(&volume)) {
        return;
    }
    DBG_MOD_INFO(gCecDbg, "volume down (%d)\n\r", volume);
    // The subtraction may wrap in the 8-bit type, which the upper limit check then catches. Volume
    // 12 gives 6 and is kept, 11 gives 5 and becomes 0, and 4 wraps to 254 and becomes 0.
    volume = static_cast<uint8_t>(volume - CEC_KEY_VOLUME_STEP);
    if (volume <= kDriverVolumeFloor || volume > CEC_VOLUME_MAX) {
        volume = 0;
    }
    DBG_MOD_INFO(gCecDbg, "volume down (%d)\n\r", volume);
    cecStoreReportedVolume(volume);
}

}  // namespace

void cecPsrProcessMessage(const CecAppMsg* msg)
{
    if (msg == nullptr) {
        DBG_MOD_ERR(gCecDbg, " error: invalid arg!");
        return;
    }
    const uint32_t state = msg->ui4_msg_type;
    DBG_MOD_INFO(gCecDbg, "pt_msg->ui4_msg_type: %u\n", state);
    HDMI_CEC_EVENT_Handle(state);
    switch (state) {
    case HDMI_CEC_STATE_PLUG_OUT:
        DBG_MOD_INFO(gCecDbg, "CMD = HDMI_CEC_STATE_PLUG_OUT ");
        break;
    case HDMI_CEC_STATE_PLUG_IN:
        tvPlugIn();
        break;
    case HDMI_CEC_STATE_TX_STS:
        readTransmitStatus();
        break;
    case HDMI_CEC_STATE_GET_CMD:
        readFrame();
        break;
    case HDMI_CEC_STATE_ARC_MODE:
        cecCtrlInitiateARC(CEC_LA_TV);
        break;
    case HDMIRX0_CEC_STATE_PLUG_OUT:
        rxPlugOut(CEC_RX_PORT_0);
        break;
    case HDMIRX0_CEC_STATE_PLUG_IN:
        rxPlugIn(CEC_RX_PORT_0);
        break;
    case HDMIRX0_CEC_STATE_SOURCE_LOCK:
        rxSourceLock(CEC_RX_PORT_0);
        break;
    case HDMIRX1_CEC_STATE_PLUG_OUT:
        rxPlugOut(CEC_RX_PORT_1);
        break;
    case HDMIRX1_CEC_STATE_PLUG_IN:
        rxPlugIn(CEC_RX_PORT_1);
        break;
    case HDMIRX1_CEC_STATE_SOURCE_LOCK:
        rxSourceLock(CEC_RX_PORT_1);
        break;
    default:
        DBG_MOD_ERR(gCecDbg, "invalid message type ");
        break;
    }
}

void HDMI_CEC_EVENT_Handle(uint32_t state)
{
    switch (state) {
    case HDMI_CEC_STATE_VOL_UP:
        DBG_MOD_INFO(gCecDbg, "HDMI_CEC_STATE_VOL_UP");
        cecVolumeUp();
        break;
    case HDMI_CEC_STATE_VOL_DOWN:
        DBG_MOD_INFO(gCecDbg, "HDMI_CEC_STATE_VOL_DOWN");
        driverVolumeDown();
        break;
    case HDMI_CEC_STATE_VOL_MUTE:
        DBG_MOD_INFO(gCecDbg, "HDMI_CEC_STATE_VOL_MUTE");
        // The driver names the wanted state, so this one mutes and the next one unmutes. The
        // remote's mute key toggles instead, in muteKey.
        if (uAcfgSetMute(1) != 0) {
            DBG_MOD_ERR(gCecDbg, "error in%s , L=%d\n", __func__, __LINE__);
        }
        break;
    case HDMI_CEC_STATE_VOL_UNMUTE:
        cecUnmuteAndStoreVolumeAgain();
        break;
    case HDMI_CEC_STATE_STANDBY:
        DBG_MOD_INFO(gCecDbg, "HDMI_CEC_STATE_STANDBY");
        // Once per suspend cycle; a hand-over that failed leaves the next standby to try again.
        if (gIsCecSendReq.load() == 0 && cecPsrSendToSmStandby() == CECR_OK) {
            // cecPsrStandby tests and sets the same flag, so a standby from the driver and a
            // received Standby frame in one cycle lead to a single hand-over.
            gIsCecSendReq = 1;
        }
        break;
    default:
        break;
    }
}
