/*
 * Puts the device manager into the application framework and onto the console. a_dm_register hands
 * over the three callbacks; dmStart then attaches the commands, sets the debug level and starts
 * the core through dmMultiThreadInit. The inited flag ties them together: it blocks a second start
 * or registration and makes dmProcess refuse messages before the start.
 */
#include "main/device_mngr/dm_linux.h"

#include "main/cli/cli.h"
#include "main/device_mngr/dm_core.h"
#include "main/device_mngr/dm_log.h"
#include "platform/quorid/quorid.h"

#include <atomic>

namespace {

constexpr amb_app_sizes_t kDmSizes = {65536, 125, 64, 128, 4096};
constexpr uint32_t kCliMask = 2;

struct DmApp {
    std::atomic<handle_t> app{0};
    std::atomic<uint8_t> inited{0};
};

DmApp gDmApp;

using DmLevelCmds = CliDbgLevelCmds<dmGetDbgLevel, dmSetDbgLevel>;

int dmCliEcho(int, char**)
{
    quorid_exec("ls -l\n", 0);
    return 0;
}

const cli_cmd_t kDmCmds[] = {
    DmLevelCmds::gdlRow(),
    DmLevelCmds::sdlRow(),
    {"echo", "e", dmCliEcho, nullptr, "repeat the input string", CLI_ACCESS_NORMAL},
    CLI_LAST_CMD,
};

// The "dm" row has no handler of its own, only the sub-table kDmCmds, which makes it a directory.
const cli_cmd_t kDmTable[] = {
    {"dm", "dm", nullptr, kDmCmds, "dm commands", CLI_ACCESS_NORMAL},
    CLI_LAST_CMD,
};

int32_t dmStart(const char*, handle_t app)
{
    // Stored before the check, so a repeated start still updates the handle.
    gDmApp.app.store(app);
    if (gDmApp.inited.load() != 0) {
        return 0;
    }
    const int32_t attached = dm_cli_attach_cmd_tbl();
    // CLIR_NOT_INIT is accepted, so the device manager also starts without a console; other errors
    // end the start before the core is touched.
    if (attached != CLIR_OK && attached != CLIR_NOT_INIT) {
        DBG_MOD_ERR(gDmDbg, "Err: dm_cli_attach_cmd_tbl() failed, ret=%d\r\n", attached);
        return -1;
    }
    dmSetDbgLevel(DM_DBG_LEVEL_START);
    dmMultiThreadInit();  // its failures are logged inside; corvand goes on without devices
    gDmApp.inited.store(1);
    return 0;
}

int32_t dmExit(handle_t, uint32_t)
{
    // Clears only the flag. The core's threads, queues and roots are left running.
    gDmApp.inited.store(0);
    return 0;
}

int32_t dmProcess(handle_t, uint32_t msgId, const void*, uint32_t)
{
    if (gDmApp.inited.load() == 0) {
        return -1;
    }
    if (msgId >= AM_BRDCST_MSG_BASE) {
        DBG_MOD_INFO(gDmDbg, "dm receive broadcast message[%d]\n", static_cast<int>(msgId));
    } else {
        DBG_MOD_INFO(gDmDbg, "dm receive unicast message[%d]\n", static_cast<int>(msgId));
    }
    return 0;
}

}  // namespace

void a_dm_register(amb_register_info_t* info)
{
    // When already started, the caller's record is left as it was.
    if (gDmApp.inited.load() != 0) {
        return;
    }
    amb_fill_register_info(info, DM_APP_NAME, {dmStart, dmExit, dmProcess}, kDmSizes);
}

int32_t dm_cli_attach_cmd_tbl(void)
{
    return u_cli_attach_cmd_tbl(kDmTable, CLI_GRP_APP, kCliMask, 0);
}
