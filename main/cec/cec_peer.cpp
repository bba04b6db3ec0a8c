/*
 * Turns messages from other parts of the system into CEC messages and suspend bookkeeping. State
 * manager and playback messages are taken apart the same way: the group in ui4_msg_type is checked
 * first, then the body picks the action. Control commands and opcode requests go through plain
 * switches to the cecCtrl senders, whose results are not looked at there. In the other direction,
 * cecCtrlSendMessageToCEC posts a command to the CEC application and cecPsrSendToSmStandby posts
 * one to the state manager.
 */
#include "main/cec/cec_peer.h"

#include "main/am/am.h"
#include "main/cec/cec_addr.h"
#include "main/cec/cec_dbg.h"
#include "main/cec/cec_drv.h"
#include "main/cec/cec_handler.h"
#include "main/cec/cec_msg.h"
#include "main/state_mngr/state_mngr.h"

#include <cstring>

namespace {

// The S/PDIF input's request word: group 0, body 0 (system audio mode on) or 1 (off).
constexpr uint32_t kPbRequestGroup = 0;
// The body runs against the mode it asks for: 0 becomes mode 1 and 1 becomes mode 0.
// cecPlaybackMsgProcess converts it.
constexpr uint32_t kPbSysAudioOn = 0;
constexpr uint32_t kPbSysAudioOff = 1;

// Indexed by CecCtrlCmd, so the order must follow the enum. A new command needs its label too, or
// a null pointer would reach the %s of the log.
constexpr const char* kCtrlLabels[CEC_CTRL_CMD_NUM] = {"open sys audio", "close sys audio", "initiate ARC",
                                                       "termination ARC", "switch RX0", "switch RX1"};

}  // namespace

int32_t cecPsrSendToSmStandby(void)
{
    handle_t sm = 0;
    if (u_am_get_app_handle_from_name(&sm, SM_APP_NAME) != 0) {
        DBG_MOD_ERR(gCecDbg, "invalid cec app handle");
        return CECR_DRV_FAIL;
    }
    // Zero-filled first, so that fields not set here go out as 0.
    appmsg_t msg{};
    msg.ui4_sender_id = MSG_FROM_CEC;
    msg.ui4_msg_type = SM_BODY_CEC_STANDBY;
    return u_app_send_msg(sm, E_APP_MSG_TYPE_CEC, &msg, sizeof msg, nullptr, 0) == 0 ? CECR_OK : CECR_DRV_FAIL;
}

int32_t cecSmMsgProcess(const appmsg_t* msg)
{
    if (msg == nullptr) {
        DBG_MOD_ERR(gCecDbg, "error: invalid arg ! ");
        return CECR_DRV_FAIL;
    }
    DBG_MOD_INFO(gCecDbg, "SM msg come!!! \r");
    const uint32_t group = SM_MSG_GRP(msg->ui4_msg_type);
    DBG_MOD_INFO(gCecDbg, "SM_MSG_GRP is %u \r\n", group);
    if (group != SM_INFORM_GRP) {
        DBG_MOD_ERR(gCecDbg, "Err:can't recognize the switch msgtype .\r");
        return CECR_DRV_FAIL;
    }
    const uint32_t body = SM_MSG_BDY(msg->ui4_msg_type);
    DBG_MOD_INFO(gCecDbg, "SM_MSG_BDY is %u \r\n", body);
    switch (body) {
    case SM_BODY_CEC_ENTER_SUSPEND:
        DBG_MOD_INFO(gCecDbg, "SM inform CEC enter suspend \r");
        gPlatformInfo.ui1Suspended = 1;
        // The result is not checked: the notice counts as handled even when this message was
        // refused.
        cecCtrlSetSystemAudioMode(CEC_LA_TV, 0);
        return CECR_OK;
    case SM_BODY_CEC_EXIT_SUSPEND:
        DBG_MOD_INFO(gCecDbg, "SM inform CEC exit suspend \r");
        // The flags are cleared before the driver is signalled ready, so whatever the signal sets
        // going finds the suspend over.
        gPlatformInfo.ui1Suspended = 0;
        gIsCecSendReq = 0;
        gPlatformInfo.ui1FakePlugIn = 0;
        cecUpdateCm4RxInfo();
        cecCtrlSignalDriverReady(1);
        return CECR_OK;
    case SM_BODY_CEC_ENTER_SUSPEND_FAIL:
        DBG_MOD_INFO(gCecDbg, "SM inform CEC enter suspend fail \r");
        // The system did not go down, so the receiver update and the driver signal of a real
        // resume are left out.
        gPlatformInfo.ui1Suspended = 0;
        gIsCecSendReq = 0;
        return CECR_OK;
    default:
        DBG_MOD_ERR(gCecDbg, "Err:can't recognize the switch msgtype .\r");
        DBG_MOD_ERR(gCecDbg, "<CEC>Err:cecSmMsgInformProc return err: ret=%d.\r\n", CECR_DRV_FAIL);
        return CECR_DRV_FAIL;
    }
}

int32_t cecPlaybackMsgProcess(const appmsg_t* msg)
{
    if (msg == nullptr) {
        DBG_MOD_ERR(gCecDbg, "error: invalid arg ! ");
        return CECR_DRV_FAIL;
    }
    DBG_MOD_INFO(gCecDbg, "playback msg come!!! \r");
    const uint32_t group = SM_MSG_GRP(msg->ui4_msg_type);
    DBG_MOD_INFO(gCecDbg, "pb_msg_grp is %u \r\n", group);
    if (group != kPbRequestGroup) {
        DBG_MOD_ERR(gCecDbg, "Err:can't recognize msg type.\r");
        return CECR_DRV_FAIL;
    }
    const uint32_t body = SM_MSG_BDY(msg->ui4_msg_type);
    DBG_MOD_INFO(gCecDbg, "CEC_MSG_BDY is %u \r\n", body);
    // An unknown body is logged but still returns 0, while an unknown group returns -4. After this
    // test the body can be just 0 or 1, which the conditional below relies on, since it reads
    // anything but 0 as off.
    if (body != kPbSysAudioOn && body != kPbSysAudioOff) {
        DBG_MOD_ERR(gCecDbg, "Err:can't recognize msg type.\r");
        return CECR_OK;
    }
    // Both -3 and -4 from the send reach the caller as -4.
    const int32_t res = cecCtrlSetSystemAudioMode(CEC_LA_TV, body == kPbSysAudioOn ? 1 : 0);
    if (res != CECR_OK) {
        DBG_MOD_ERR(gCecDbg, "<CEC>Err:cecCtrlSetSystemAudioMode return err: ret=%d.\r\n", res);
        DBG_MOD_ERR(gCecDbg, "<CEC>Err:cecPlaybackMsgRequestProc return err: ret=%d.\r\n", CECR_DRV_FAIL);
        return CECR_DRV_FAIL;
    }
    return CECR_OK;
}

void cecCtrlProcessMsgFromOther(const CecAppMsg* msg)
{
    if (msg == nullptr) {
        DBG_MOD_ERR(gCecDbg, "error: invalid arg ! ");
        return;
    }
    const uint32_t command = msg->ui4_msg_type;
    // The bound protects the label array: command 6 or above has no entry there and falls to the
    // default below.
    if (command < CEC_CTRL_CMD_NUM) {
        DBG_MOD_INFO(gCecDbg, "message type: %s \n", kCtrlLabels[command]);
    }
    switch (command) {
    case CEC_CTRL_OPEN_SYS_AUDIO:
        cecCtrlSetSystemAudioMode(CEC_LA_TV, 1);
        break;
    case CEC_CTRL_CLOSE_SYS_AUDIO:
        cecCtrlSetSystemAudioMode(CEC_LA_TV, 0);
        break;
    case CEC_CTRL_INITIATE_ARC:
        cecCtrlInitiateARC(CEC_LA_TV);
        break;
    case CEC_CTRL_TERMINATE_ARC:
        cecCtrlTerminateARC(CEC_LA_TV);
        break;
    case CEC_CTRL_SWITCH_RX0:
        cecSwitchPortToRx0();
        break;
    case CEC_CTRL_SWITCH_RX1:
        cecSwitchPortToRx1();
        break;
    default:
        break;
    }
}

int32_t cecCtrlSendMessageToCEC(uint32_t command, const void* data)
{
    // Read once, so that the test and the send use the same handle even if another thread changes
    // it in between.
    const handle_t app = gCecThisObj.hApp.load();
    if (app == 0) {
        DBG_MOD_ERR(gCecDbg, "invalid cec app handle");
        return CECR_DRV_FAIL;
    }
    // A non-null `data` must point to at least 4 readable bytes, whatever its type.
    const uint32_t size = data == nullptr ? 0 : sizeof(uint32_t);
    if (u_app_send_appmsg(app, E_APP_MSG_TYPE_CEC, MSG_FROM_CEC, command, data, size) != 0) {
        DBG_MOD_ERR(gCecDbg, "send msg fail!");
    }
    return CECR_OK;
}

void cecCtrlPrsMsgAboutOpcode(const CecOpcodeReq* request)
{
    if (request == nullptr) {
        DBG_MOD_ERR(gCecDbg, "error: invalid arg ! ");
        return;
    }
    DBG_MOD_INFO(gCecDbg, "(opcode type = %u) \n", request->ui4Opcode);
    switch (request->ui4Opcode) {
    case CEC_OP_STANDBY:
        cecCtrlStandby(CEC_LA_BROADCAST);
        break;
    case CEC_OP_GIVE_OSD_NAME:
        cecCtrlGiveOSDName(CEC_LA_TV);
        break;
    case CEC_OP_SET_OSD_STRING: {
        const CecOsdStringReq& osd = request->rOsd;
        // The text may fill its record without a terminator: it is read no further.
        char text[CEC_OSD_TEXT_SIZE + 1] = {};
        // The buffer has 29 zeroed bytes and 28 are copied, so the last stays 0 and both the log
        // and cecCtrlSetOSDString find an end. Of a full 28-character text the message carries the
        // first 13.
        memcpy(text, osd.acText, CEC_OSD_TEXT_SIZE);
        DBG_MOD_INFO(gCecDbg, "OSD String address: %p\n", static_cast<const void*>(&osd));
        DBG_MOD_INFO(gCecDbg, "OSD String: %s, Display Ctrl: %u\n", text, osd.ui4DisplayCtrl);
        // The cast keeps the low byte of the display control: 0x140 would go out as 0x40.
        cecCtrlSetOSDString(CEC_LA_TV, static_cast<uint8_t>(osd.ui4DisplayCtrl), text);
        break;
    }
    case CEC_OP_GIVE_PHYSICAL_ADDRESS:
        cecCtrlGivePhysicalAddress(CEC_LA_TV);
        break;
    case CEC_OP_GIVE_DEVICE_POWER_STATUS:
        cecCtrlGiveDevicePowerStatus(CEC_LA_TV);
        break;
    case CEC_OP_GET_MENU_LANGUAGE:
        cecCtrlGetMenuLanguage(CEC_LA_TV);
        break;
    case CEC_OP_GET_CEC_VERSION:
        cecCtrlGetCecVersion(CEC_LA_TV);
        break;
    case CEC_OP_INITIATE_ARC:
        cecCtrlInitiateARC(CEC_LA_TV);
        break;
    case CEC_OP_TERMINATE_ARC:
        cecCtrlTerminateARC(CEC_LA_TV);
        break;
    default:
        DBG_MOD_ERR(gCecDbg, "fail: invalid opcode !");
        break;
    }
}
