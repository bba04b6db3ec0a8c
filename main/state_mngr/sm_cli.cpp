// The console table "sm". Rows that post messages only queue them: the state manager's thread
// acts on them later.
#include "main/am/am.h"
#include "main/cli/cli.h"
#include "main/state_mngr/sm_context_priv.h"

#include <cstdlib>
#include <mutex>

namespace {

constexpr uint32_t kCliMaskLow = 2;

// Posts a state-manager message to the state manager itself, as if from `sender`.
int postToSelf(uint32_t sender, uint32_t word)
{
    // The handle is looked up by name on every call and the send is skipped when the lookup fails,
    // so res holds the error of whichever step failed and one log line serves both. The payload is
    // null with size 0: the word alone carries the order.
    handle_t self = 0;
    int32_t res = u_am_get_app_handle_from_name(&self, SM_APP_NAME);
    if (res == 0) {
        res = u_app_send_appmsg(self, E_APP_MSG_TYPE_STATE_MNGR, sender, word, nullptr, 0);
    }
    if (res != 0) {
        DBG_MOD_ERR(gSmDbg, "post to %s failed, i4Ret[%d]\n", SM_APP_NAME, res);
    }
    return res;
}

using SmLevelCmds = CliDbgLevelCmds<smGetDbgLevel, smSetDbgLevel>;

int cmdTest(int argc, char** argv)
{
    // argv[0] counts towards argc, so three arguments make an argc of 4.
    if (argc < 4) {
        DBG_MOD_ERR(gSmDbg, "usage: app.sm.test [MSG_FROM_XXX] [SM_XXX_GRP] [BODY]\n");
        return CLIR_INV_ARG;
    }
    const auto sender = static_cast<uint32_t>(atoi(argv[1]));
    const auto group = static_cast<uint32_t>(atoi(argv[2]));
    const auto body = static_cast<uint32_t>(atoi(argv[3]));
    // The group goes in the top byte and the body in the next, leaving the low 16 bits zero: group
    // 2 with body 3 gives 0x02030000. The body is masked so that it cannot spill into the group;
    // 259 is sent as 3. A failed post shows only in the log, since the command still returns
    // CLIR_OK.
    postToSelf(sender, group << 24 | (body & 0xff) << 16);
    return CLIR_OK;
}

int cmdShowSource(int, char**)
{
    DBG_MOD_ERR(gSmDbg, "source:[%d] status:[%d]\n", static_cast<int>(uSmGetCurrentSource()),
                static_cast<int>(uSmGetCurrentPlaybackStatus()));
    return CLIR_OK;
}

int cmdShowNetwork(int, char**)
{
    DBG_MOD_ERR(gSmDbg, "network status:[%s]\n", uSmIsNetworkConnect() != 0 ? "connect" : "disconnect");
    return CLIR_OK;
}

int cmdStandby(int, char**)
{
    // Fake standby is tested first, so it is the one reported if both flags are ever set.
    if (uSmIsEnterFakeStandby() != 0) {
        DBG_MOD_ERR(gSmDbg, "Current is [fake-standby]!\n");
    } else if (uSmIsEnterSuspendStandby() != 0) {
        DBG_MOD_ERR(gSmDbg, "Current is [suspend-standby]!\n");
    } else {
        DBG_MOD_ERR(gSmDbg, "Current is [non-standby]!\n");
    }
    return CLIR_OK;
}

int cmdSetFakeFlag(int argc, char** argv)
{
    if (argc < 2) {
        DBG_MOD_ERR(gSmDbg, "usage: app.sm.set_fake_flag [n]\n");
        return CLIR_INV_ARG;
    }
    // The number is narrowed to 8 bits, so 256 stores 0 and 300 stores 44; text that is no number
    // stores 0. The line logged next reads the field back and so shows what was really kept.
    smVars().ui1FakeTest = static_cast<uint8_t>(atoi(argv[1]));
    DBG_MOD_ERR(gSmDbg, "%s, set fake flag:%d\n", __func__, smVars().ui1FakeTest.load());
    return CLIR_OK;
}

int cmdSetSuspendFlag(int argc, char** argv)
{
    if (argc < 2) {
        DBG_MOD_ERR(gSmDbg, "usage: app.sm.set_suspend_flag [n]\n");
        return CLIR_INV_ARG;
    }
    // This flag lives in the module variables, which smResetContext leaves alone, so it holds
    // until it is set again or the process ends.
    smVars().ui1EcoPowerTest = static_cast<uint8_t>(atoi(argv[1]));
    DBG_MOD_ERR(gSmDbg, "%s, set suspend flag:%d\n", __func__, smVars().ui1EcoPowerTest.load());
    return CLIR_OK;
}

int cmdRequestPlay(int argc, char** argv)
{
    if (argc < 2) {
        DBG_MOD_ERR(gSmDbg, "usage: app.sm.request_play [source]\n");
        return CLIR_INV_ARG;
    }
    // The argument is a source id, while a message names its origin by sender id. The translation
    // makes the order look as if that source's own application had sent it.
    const uint32_t sender = smGetMsgFromSource(static_cast<uint32_t>(atoi(argv[1])));
    postToSelf(sender, smMsgWord(SM_REQUEST_GRP, SM_BODY_PLAY, 0));
    return CLIR_OK;
}

int cmdInformStop(int argc, char** argv)
{
    if (argc < 2) {
        DBG_MOD_ERR(gSmDbg, "usage: app.sm.inform_stop [source]\n");
        return CLIR_INV_ARG;
    }
    const uint32_t sender = smGetMsgFromSource(static_cast<uint32_t>(atoi(argv[1])));
    postToSelf(sender, smMsgWord(SM_INFORM_GRP, SM_BODY_STOP, 0));
    return CLIR_OK;
}

// The table is passed on without a length, so CLI_LAST_CMD has to stay the last row and new
// commands go above it.
const cli_cmd_t kSmCmds[] = {
    SmLevelCmds::gdlRow(),
    SmLevelCmds::sdlRow(),
    {"test", nullptr, cmdTest, nullptr, "test", CLI_ACCESS_NORMAL},
    {"show_source", nullptr, cmdShowSource, nullptr, "show source's name and playback status", CLI_ACCESS_NORMAL},
    {"show_network", nullptr, cmdShowNetwork, nullptr, "show network status", CLI_ACCESS_NORMAL},
    {"standby", nullptr, cmdStandby, nullptr, "show standby mode", CLI_ACCESS_NORMAL},
    {"set_fake_flag", nullptr, cmdSetFakeFlag, nullptr, "set_fake_flag", CLI_ACCESS_NORMAL},
    {"request_play", nullptr, cmdRequestPlay, nullptr, "request_play 1", CLI_ACCESS_NORMAL},
    {"inform_stop", nullptr, cmdInformStop, nullptr, "", CLI_ACCESS_NORMAL},
    {"set_suspend_flag", nullptr, cmdSetSuspendFlag, nullptr, "set_suspend_flag", CLI_ACCESS_NORMAL},
    CLI_LAST_CMD,
};

const cli_cmd_t kSmTbl[] = {
    {"sm", "sm", nullptr, kSmCmds, "sm commands", CLI_ACCESS_NORMAL},
    CLI_LAST_CMD,
};

}  // namespace

int32_t smCliAttachCmdTbl()
{
    return u_cli_attach_cmd_tbl(kSmTbl, CLI_GRP_APP, kCliMaskLow, 0);
}
