/*
 * Looks received frames up in a fixed opcode table and turns transmit statuses into the next step
 * of a pool event. A frame passes the size check, is logged and goes to its handler; a directed
 * frame without one is refused through cecCtrlFeatureAbort. A status is judged on a copy of the
 * event, which is then released or stays occupied while its timer runs again for the reply. Event
 * fields are guarded by the pool's lock, so that lock has to exist before cecParserInit; the
 * callback slots have a mutex of their own.
 */
#include "main/cec/cec_parser.h"

#include "main/cec/cec_dbg.h"
#include "main/cec/cec_handler.h"
#include "main/cec/cec_msg.h"
#include "main/cec/cec_state.h"

#include <array>
#include <atomic>
#include <mutex>

namespace {

struct NotifySlot {
    CecPsrNotifyFn fn = nullptr;
    uint32_t tag = 0;
};

// `notifyLock` covers `notify` alone. `queue` is written under the pool's lock, and `inited` is
// atomic so that it can be read without either.
struct CecParser {
    std::atomic<bool> inited{false};
    msg_q_t* queue = nullptr;
    std::mutex notifyLock;
    std::array<NotifySlot, CEC_PSR_NOTIFY_SLOTS> notify{};
};

CecParser gParser;

using CecPsrHandler = void (*)(const CecFrame* frame);

struct Dispatch {
    uint16_t opcode;
    CecPsrHandler handler;
};

// Adding an opcode here also ends the Feature Abort for it, since that answer goes to opcodes the
// search does not find. The search stops at the first match, so a second entry for the same opcode
// would never run.
constexpr Dispatch kDispatch[] = {
    {CEC_OP_FEATURE_ABORT, cecPsrFeatureAbort},
    {CEC_OP_SET_MENU_LANGUAGE, cecPsrSetMenuLanguage},
    {CEC_OP_STANDBY, cecPsrStandby},
    {CEC_OP_USER_CONTROL_PRESSED, cecPsrUserControlPressed},
    {CEC_OP_USER_CONTROL_RELEASED, cecPsrUserControlReleased},
    {CEC_OP_GIVE_OSD_NAME, cecPsrGiveOSDName},
    {CEC_OP_SET_OSD_NAME, cecPsrSetOSDName},
    {CEC_OP_SYSTEM_AUDIO_MODE_REQUEST, cecPsrSystemAudioModeRequest},
    {CEC_OP_GIVE_AUDIO_STATUS, cecPsrGiveAudioStatus},
    {CEC_OP_GIVE_SYSTEM_AUDIO_MODE_STATUS, cecPsrGiveSystemAudioModeStatus},
    {CEC_OP_ROUTING_CHANGE, cecPsrRoutingChange},
    {CEC_OP_ROUTING_INFORMATION, cecPsrRoutingInformation},
    {CEC_OP_ACTIVE_SOURCE, cecPsrActiveSource},
    {CEC_OP_GIVE_PHYSICAL_ADDRESS, cecPsrGivePhysicalAddr},
    {CEC_OP_REPORT_PHYSICAL_ADDRESS, cecPsrReportPA},
    {CEC_OP_SET_STREAM_PATH, cecPsrSetStreamPath},
    {CEC_OP_DEVICE_VENDOR_ID, cecPsrDeviceVendorID},
    {CEC_OP_GIVE_DEVICE_VENDOR_ID, cecPsrGiveDeviceVendorID},
    {CEC_OP_GIVE_DEVICE_POWER_STATUS, cecPsrGiveDevicePowerStatus},
    {CEC_OP_REPORT_POWER_STATUS, cecPsrReportPowerStatus},
    {CEC_OP_CEC_VERSION, cecPsrCECVersion},
    {CEC_OP_REQUEST_SHORT_AUDIO_DESCRIPTOR, cecPsrRequestShortAudioDescriptor},
    {CEC_OP_REPORT_ARC_INITIATED, cecPsrReportARCInitiated},
    {CEC_OP_REPORT_ARC_TERMINATED, cecPsrReportARCTerminated},
    {CEC_OP_REQUEST_ARC_INITIATION, cecPsrRequestARCInitiation},
    {CEC_OP_REQUEST_ARC_TERMINATION, cecPsrRequestARCTerminatition},
};

// The requests whose answer the soundbar waits for after their acknowledgement.
constexpr uint16_t kReplyExpected[] = {
    CEC_OP_GIVE_TUNER_DEVICE_STATUS,
    CEC_OP_RECORD_ON,
    CEC_OP_GIVE_DECK_STATUS,
    CEC_OP_CLEAR_ANALOGUE_TIMER,
    CEC_OP_SET_ANALOGUE_TIMER,
    CEC_OP_GIVE_OSD_NAME,
    CEC_OP_SYSTEM_AUDIO_MODE_REQUEST,
    CEC_OP_GIVE_AUDIO_STATUS,
    CEC_OP_GIVE_SYSTEM_AUDIO_MODE_STATUS,
    CEC_OP_ROUTING_CHANGE,
    CEC_OP_GIVE_PHYSICAL_ADDRESS,
    CEC_OP_REQUEST_ACTIVE_SOURCE,
    CEC_OP_SET_STREAM_PATH,
    CEC_OP_GIVE_DEVICE_VENDOR_ID,
    CEC_OP_MENU_REQUEST,
    CEC_OP_GIVE_DEVICE_POWER_STATUS,
    CEC_OP_GET_MENU_LANGUAGE,
    CEC_OP_SET_DIGITAL_TIMER,
    CEC_OP_CLEAR_DIGITAL_TIMER,
    CEC_OP_GET_CEC_VERSION,
    CEC_OP_CLEAR_EXTERNAL_TIMER,
    CEC_OP_SET_EXTERNAL_TIMER,
    CEC_OP_INITIATE_ARC,
    CEC_OP_TERMINATE_ARC,
};

CecPsrHandler handlerOf(uint16_t opcode)
{
    for (const Dispatch& d : kDispatch) {
        if (d.opcode == opcode) {
            return d.handler;
        }
    }
    return nullptr;
}

// Both fields must agree: resetFields also leaves the polling opcode in a free event, where the
// kind is CEC_KIND_FREE.
bool isPoll(const CecEvent& event)
{
    return event.ui4Opcode == CEC_OPCODE_POLLING && event.ui4Kind == CEC_KIND_POLLING;
}

// Keeps the acknowledged request pending for its reply: its timer now counts the reply time-out.
void waitForReply(CecEvent* event)
{
    DBG_MOD_INFO(gCecDbg, "need respone message ");
    // The acknowledge timer is stopped and reused for the reply. The state has to change before
    // cecCtrlStartEventTimer, which copies it into the timer's record; an acknowledge time-out
    // that still arrives then finds the event no longer in CEC_EVT_SENT and is dropped.
    u_timer_stop(event->prTimer);
    cecSemaMtxLock();
    event->ui4State = CEC_EVT_WAIT_REPLY;
    cecSemaMtxNulock();
    const int32_t res = cecCtrlStartEventTimer(event, CEC_REPLY_TIMEOUT_MS);
    // Without a running timer nothing would end the wait if the reply never came, so the request
    // is given up at once.
    if (res != 0) {
        DBG_MOD_ERR(gCecDbg, "<CEC>Err:u_timer_start return err: ret=%d.\r\n", res);
        cecCtrlFreeEvent(event);
    }
}

}  // namespace

int32_t cecParserInit(msg_q_t* queue)
{
    if (gParser.inited.load()) {
        DBG_MOD_ERR(gCecDbg, "cec module already init\n\r");
        return CECR_ALREADY;
    }
    cecSemaMtxLock();
    gParser.queue = queue;
    gPlatformInfo.ui4ActiveRx = CEC_RX_PORT_0;
    os_timer_t* guard = nullptr;
    const int32_t res = u_timer_create(&guard);
    if (res != 0) {
        DBG_MOD_ERR(gCecDbg, "<CEC>Err:u_timer_create return err: ret=%d.\r\n", res);
    } else {
        gPlatformInfo.prGuardTimer = guard;
    }
    cecSemaMtxNulock();
    // Set last, so that whoever sees the parser started also finds the queue and the active input
    // in place.
    gParser.inited = true;
    return CECR_OK;
}

int32_t cecParserUninit(uint32_t)
{
    // The exchange lets one of several callers take the flag down. The queue, the guard timer and
    // the registered callbacks stay.
    if (!gParser.inited.exchange(false)) {
        DBG_MOD_ERR(gCecDbg, " cec module already uninit\n\r");
        return CECR_DRV_FAIL;
    }
    return CECR_OK;
}

bool cecParserIsInited(void)
{
    return gParser.inited.load();
}

int32_t cecPsrRegisterNotify(CecPsrNotifyFn fn, uint32_t tag)
{
    std::lock_guard<std::mutex> guard(gParser.notifyLock);
    // Duplicates are not looked for: a pair registered twice holds two slots and is called twice.
    for (NotifySlot& slot : gParser.notify) {
        if (slot.fn == nullptr) {
            slot = {fn, tag};
            DBG_MOD_INFO(gCecDbg, "register notify function success! ");
            return CECR_OK;
        }
    }
    DBG_MOD_ERR(gCecDbg, "register notify function fail! ");
    return CECR_DRV_FAIL;
}

int32_t cecPsrNotifyALLClients(uint32_t opcode, uint32_t status)
{
    std::array<NotifySlot, CEC_PSR_NOTIFY_SLOTS> slots;
    {
        std::lock_guard<std::mutex> guard(gParser.notifyLock);
        // The callbacks run from a copy with the mutex released: std::mutex is not recursive, so a
        // callback that registers another would otherwise block itself. One added during the round
        // is first called in the next.
        slots = gParser.notify;
    }
    for (const NotifySlot& slot : slots) {
        if (slot.fn != nullptr) {
            slot.fn(opcode, slot.tag, status);
        }
    }
    return CECR_OK;
}

uint32_t cecPsrIsHaveResponse(uint32_t opcode)
{
    for (uint16_t op : kReplyExpected) {
        if (op == opcode) {
            return 1;
        }
    }
    return 0;
}

void cecPsrProcessFrameMessage(const CecFrame* frame)
{
    if (frame == nullptr) {
        DBG_MOD_ERR(gCecDbg, " invalid arguments \n\r");
        return;
    }
    if (frame->ui4OperandCount > CEC_PSR_OPERAND_COUNT_MAX) {
        DBG_MOD_ERR(gCecDbg, " error data return \n\r");
        return;
    }
    DBG_MOD_API(gCecDbg, "Frame (cec_received): 0x%x la=%d size=%u \n\r", frame->ui2Opcode, frame->ui1Initiator,
                frame->ui4OperandCount);
    // With 20 operands `stored` is 16: the loop logs 0 to 15 and the line after it reports 16..19.
    // The frame keeps its count of 20, so a handler that loops over it has to stop at
    // CEC_FRAME_OPERAND_MAX.
    const uint32_t stored = frame->ui4OperandCount < CEC_FRAME_OPERAND_MAX ? frame->ui4OperandCount
                                                                          : CEC_FRAME_OPERAND_MAX;
    for (uint32_t i = 0; i < stored; ++i) {
        DBG_MOD_ERR(gCecDbg, "Frame oprand[%u]: %d\n\r", i, frame->aui1Operand[i]);
    }
    if (stored < frame->ui4OperandCount) {
        DBG_MOD_ERR(gCecDbg, "Frame oprand[%u..%u]: not stored\n\r", stored, frame->ui4OperandCount - 1);
    }
    const CecPsrHandler handler = handlerOf(frame->ui2Opcode);
    if (handler != nullptr) {
        handler(frame);
        return;
    }
    // A device must not answer a message to every device with Feature Abort.
    if (frame->ui1Destination == CEC_LA_BROADCAST) {
        DBG_MOD_INFO(gCecDbg, "broadcast opcode 0x%x not handled", frame->ui2Opcode);
        return;
    }
    // The sender of the refused frame becomes the destination of the answer.
    cecCtrlFeatureAbort(frame->ui1Initiator, static_cast<uint8_t>(frame->ui2Opcode), CEC_ABORT_UNRECOGNIZED_OPCODE);
}

void cecPsrProcessAckMessage(uint32_t ack, CecEvent* event)
{
    if (event == nullptr) {
        return;
    }
    CecEvent pending{};
    cecSemaMtxLock();
    pending = *event;
    cecSemaMtxNulock();
    DBG_MOD_INFO(gCecDbg, "tag: %u, opcode: (0x%x) \n", pending.ui4Tag, pending.ui4Opcode);
    if (pending.ui1Pending == 0 || pending.ui4State != CEC_EVT_SENT) {
        // Released already (by a time-out or a reply), or waiting for its reply: not this status's.
        DBG_MOD_INFO(gCecDbg, "status for an event not waiting for one, tag: %u", pending.ui4Tag);
        return;
    }
    const bool broadcast = pending.ui4Destination == CEC_LA_BROADCAST;
    // A broadcast counts as accepted when no device refused it, which the driver reports as 1.
    if (broadcast) {
        // 0 becomes 1 and any other status becomes 0, so a broadcast ends in one of the two
        // releasing branches and never in the invalid one. The driver's 1, for example, turns into
        // 0 and the event is released without telling the clients.
        ack = ack == 0 ? 1 : 0;
    }
    if (ack == 0) {
        if (isPoll(pending)) {
            DBG_MOD_INFO(gCecDbg, "logical address have be occupy LA: %u \n", pending.ui4Destination);
            gHDMITXInfo[CEC_TX_PORT_0].logicalAddr = CEC_LA_AUDIO_SYSTEM;
            cecCtrlFreeEvent(event);
        } else if (broadcast) {
            cecCtrlFreeEvent(event);
        } else if (cecPsrIsHaveResponse(pending.ui4Opcode) != 0) {
            waitForReply(event);
        } else {
            DBG_MOD_INFO(gCecDbg, " Response is not required ");
            cecPsrNotifyALLClients(pending.ui4Opcode, 0);
            cecCtrlFreeEvent(event);
        }
    } else if (ack == 1) {
        if (isPoll(pending)) {
            DBG_MOD_INFO(gCecDbg, "valid logical address  LA = %u \n", pending.ui4Destination);
            if (pending.ui4Destination == CEC_LA_AUDIO_SYSTEM) {
                gHDMITXInfo[CEC_TX_PORT_0].logicalAddr = CEC_LA_AUDIO_SYSTEM;
            }
        } else if (!broadcast) {
            DBG_MOD_INFO(gCecDbg, "opcode = (0x%x) ,don't have ack \n", pending.ui4Opcode);
        }
        cecCtrlFreeEvent(event);
    } else {
        DBG_MOD_ERR(gCecDbg, " invalid message ");
    }
}
