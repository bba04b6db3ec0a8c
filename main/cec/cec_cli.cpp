/*
 * Turns console input into calls on the CEC application's own modules. The request commands share
 * one handler template, so a further request to a peer needs a table row and no new function. They
 * call the message layer directly, while send_message posts to the application, whose thread then
 * carries the command out. The remaining commands read the shared TV, platform and TX records or
 * the transmit pool. The console reaches all of it through the table that cecCliAttachCmdTbl hands
 * over.
 */
#include "main/cec/cec_cli.h"

#include "main/am/aee/aee.h"
#include "main/cec/cec_dbg.h"
#include "main/cec/cec_drv.h"
#include "main/cec/cec_msg.h"
#include "main/cec/cec_peer.h"
#include "main/cec/cec_pool.h"
#include "main/cec/cec_state.h"
#include "main/cec/msg/cec_app_msg.h"
#include "main/cli/cli.h"
#include "main/state_mngr/state_mngr.h"

#include <cstdlib>

namespace {

constexpr uint32_t kCliMask = 2;
constexpr const char* kOsdText = "OSDKVX";

using CecLevelCmds = CliDbgLevelCmds<cecGetDbgLevel, cecSetDbgLevel>;

// A request to the TV: logged on entry and exit, its result not the command's.
template <int32_t (*Request)(uint32_t), uint32_t Destination = CEC_LA_TV>
int cliRequest(int, char** argv)
{
    DBG_MOD_INFO(gCecDbg, "%s enter", argv[0]);
    // Destination is fixed when a row instantiates the template: the TV unless the row names
    // another, as standby does with the broadcast address. Arguments typed after the command are
    // ignored.
    Request(Destination);
    DBG_MOD_INFO(gCecDbg, "%s exit", argv[0]);
    return 0;
}

// Kept apart from cliRequest because this call takes three arguments and the template accepts
// requests with a destination alone.
int cliSetOsdString(int, char** argv)
{
    DBG_MOD_INFO(gCecDbg, "%s enter", argv[0]);
    cecCtrlSetOSDString(CEC_LA_TV, CEC_CLI_OSD_DISPLAY_CONTROL, kOsdText);
    DBG_MOD_INFO(gCecDbg, "%s exit", argv[0]);
    return 0;
}

int cliGetLocalResource(int, char** argv)
{
    DBG_MOD_INFO(gCecDbg, "%s enter", argv[0]);
    // Called for its effect alone; this command prints nothing of its own between the enter and
    // exit lines.
    cecCtrlNumberOfEventPool();
    DBG_MOD_INFO(gCecDbg, "%s exit", argv[0]);
    return 0;
}

// Posts one control command to the application, as another application would.
int cecCliSendMessageToCECApp(int argc, char** argv)
{
    // argc counts the command's own name, so 2 means exactly one parameter.
    if (argc != 2) {
        cli_print("Err: invalid param![USERGUIDE] 0: open audio | 1: close audio | 2:initiate ARC | 3:termination ARC "
                  "| 4: switch Rx0 | 5: switch Rx1 \n");
        return CLIR_INV_ARG;
    }
    const auto command = static_cast<uint32_t>(atoi(argv[1]));
    // The cast to unsigned lets this one comparison refuse negative numbers too: -1 becomes
    // 4294967295.
    if (command >= CEC_CTRL_CMD_NUM) {
        cli_print("invalid param \n");
        return CLIR_INV_ARG;
    }
    // The command number is all the message carries, hence the null payload of size 0. A post that
    // fails shows up in the log and not in the command's result.
    if (u_app_send_appmsg(gCecThisObj.hApp.load(), E_APP_MSG_TYPE_CEC, MSG_FROM_CLI, command, nullptr, 0) == 0) {
        DBG_MOD_INFO(gCecDbg, "send msg suc line=%d!\n", __LINE__);
    } else {
        DBG_MOD_ERR(gCecDbg, "send msg fail!");
    }
    return 0;
}

// `format` must hold exactly one %s, which receives the address text.
void showPa(const char* format, uint16_t address)
{
    char text[CEC_PA_TEXT_SIZE];
    if (pa_to_string(address, text) == nullptr) {
        DBG_MOD_API(gCecDbg, "err: pa_to_string fail!");
        return;
    }
    DBG_MOD_INFO(gCecDbg, format, text);
}

// Each value is loaded on its own, so the listing is no snapshot: a record that changes during the
// dump can show old and new values side by side. The lines go out at information level, which the
// initial debug level leaves out, so the level has to be raised first.
int cliGetCecInfo(int, char**)
{
    DBG_MOD_INFO(gCecDbg, "TV Info: ");
    DBG_MOD_INFO(gCecDbg, "TV is support: %d \n", gTVInfo.ui1Support.load());
    DBG_MOD_INFO(gCecDbg, "logical addr: %u \n", gTVInfo.ui4LogicalAddr.load());
    showPa("physical addr: %s \n", gTVInfo.ui2PhysicalAddr.load());
    DBG_MOD_INFO(gCecDbg, "\n");
    DBG_MOD_INFO(gCecDbg, "Platform Info: ");
    DBG_MOD_INFO(gCecDbg, "open auiod system: %d \n", gPlatformInfo.ui1SysAudioOpen.load());
    DBG_MOD_INFO(gCecDbg, "active RX port: %u \n", gPlatformInfo.ui4ActiveRx.load());
    DBG_MOD_INFO(gCecDbg, "active TX port: %u \n", gPlatformInfo.ui4ActiveTx.load());
    DBG_MOD_INFO(gCecDbg, "\n");
    DBG_MOD_INFO(gCecDbg, "HDMI TX Info: ");
    DBG_MOD_INFO(gCecDbg, "HDMI TX number: %u\n", CEC_TX_NUM);
    for (uint32_t i = 0; i < CEC_TX_NUM; ++i) {
        const CecHdmiTxInfo& tx = gHDMITXInfo[i];
        DBG_MOD_INFO(gCecDbg, "TX[%u]->openARC: %d\n", i, tx.openARC.load());
        DBG_MOD_INFO(gCecDbg, "TX[%u]->isSupport: %d\n", i, tx.isSupport.load());
        DBG_MOD_INFO(gCecDbg, "TX[%u]->logicalAddr: %u\n", i, tx.logicalAddr.load());
        char text[CEC_PA_TEXT_SIZE];
        // showPa does not fit here because the line below prints the index as well as the address.
        // One address that cannot be formatted is skipped and the loop goes on with the next
        // entry.
        if (pa_to_string(tx.physicalAddr.load(), text) == nullptr) {
            DBG_MOD_API(gCecDbg, "err: pa_to_string fail!");
            continue;
        }
        DBG_MOD_INFO(gCecDbg, "TX[%u]->physicalAddr: %s\n", i, text);
    }
    return 0;
}

// A command row has a handler and a null sub-table. CLI_LAST_CMD ends the table, so new rows
// belong before it.
const cli_cmd_t kCecCmds[] = {
    CecLevelCmds::gdlRow(),
    CecLevelCmds::sdlRow(),
    {"standby", nullptr, cliRequest<cecCtrlStandby, CEC_LA_BROADCAST>, nullptr, "standby all", CLI_ACCESS_NORMAL},
    {"power_status", nullptr, cliRequest<cecCtrlGiveDevicePowerStatus>, nullptr, "the power status of target device",
     CLI_ACCESS_NORMAL},
    {"osd_name", nullptr, cliRequest<cecCtrlGiveOSDName>, nullptr, "request OSD name of target device",
     CLI_ACCESS_NORMAL},
    {"init_ARC", nullptr, cliRequest<cecCtrlInitiateARC>, nullptr, "ARC RX device to activate the ARC",
     CLI_ACCESS_NORMAL},
    {"terminate_ARC", nullptr, cliRequest<cecCtrlTerminateARC>, nullptr, "ARC RX device to deactivate the ARC",
     CLI_ACCESS_NORMAL},
    {"get_cec_version", nullptr, cliRequest<cecCtrlGetCecVersion>, nullptr,
     "enquire which version number of target device", CLI_ACCESS_NORMAL},
    {"get_menu_language", "get_ml", cliRequest<cecCtrlGetMenuLanguage>, nullptr,
     "get currently selected menu language on the TV", CLI_ACCESS_NORMAL},
    {"get_physical_address", "get_pa", cliRequest<cecCtrlGivePhysicalAddress>, nullptr,
     "get physical address of traget device", CLI_ACCESS_NORMAL},
    {"set_OSD_string", nullptr, cliSetOsdString, nullptr, "send a text message to output on a TV", CLI_ACCESS_NORMAL},
    {"get_local_resource", "get_lr", cliGetLocalResource, nullptr, "current local resource info", CLI_ACCESS_NORMAL},
    {"send_message", nullptr, cecCliSendMessageToCECApp, nullptr, "other app(spdif in) control cec app (ARC/repeater)",
     CLI_ACCESS_NORMAL},
    {"get_cec_info", "getInfo", cliGetCecInfo, nullptr, "printf cec app info", CLI_ACCESS_NORMAL},
    CLI_LAST_CMD,
};

// The directory row is the reverse of a command row: no handler, but the table of its commands.
const cli_cmd_t kCecTable[] = {
    {"cec_manager", CEC_APP_NAME, nullptr, kCecCmds, "cec_manager commands", CLI_ACCESS_NORMAL},
    CLI_LAST_CMD,
};

}  // namespace

// Both tables have static storage, so the address given to the console stays valid after this
// returns.
int32_t cecCliAttachCmdTbl(void)
{
    return u_cli_attach_cmd_tbl(kCecTable, CLI_GRP_APP, kCliMask, 0);
}
