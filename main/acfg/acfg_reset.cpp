/*
 * Carries out resets in two ways: by running shell commands one after another through quorid_exec,
 * and by calling the store's own set path. A factory reset first stops the store, then deletes
 * files and reboots, while uAcfgResetFactoryDefault leaves the files alone and works item by item.
 */
#include "main/acfg/acfg_reset.h"

#include "main/acfg/acfg.h"
#include "main/acfg/acfg_item_priv.h"
#include "main/acfg/acfg_log_priv.h"
#include "platform/quorid/quorid.h"

namespace {

constexpr int kExecFailed = -1;
constexpr const char* kReboot = "reboot -f";

// The closing sync writes the removals out before the forced reboot, which skips an orderly
// shutdown.
constexpr const char* kFactoryResetCommands[] = {
    "sync",
    "rm -rf /data/misc/app.cfg",
    "rm -rf /data/misc/app.cfg.backup",
    "rm -rf /data/update.zip",
    "rm -rf /data/mervane/gst_dolby.conf",
    "rm -rf /data/mervane/dolby-atmos.conf",
    "rm -rf /data/mervane/gst_dts.conf",
    "rm -rf /data/mervane/dts-x.conf",
    "rm -rf /data/mervane/vesk-param.conf",
    "sync",
};

// The shell's * does not match names that begin with a dot, so those entries under /data/chrome
// are listed one by one. Results are ignored, so a missing path does not stop the rest.
constexpr const char* kCleanApCommands[] = {
    "rm -r /data/wifi/wpa_supplicant.conf",
    "rm -r /data/chrome/*",
    "rm -r /data/chrome/.eureka.conf",
    "rm -r /data/chrome/.pki",
    "rm -r /data/chrome/.config",
    "rm -r /data/misc/bluedroid/bt_config.conf",
    "rm -r /data/misc/bluedroid/bt_config.bak",
    "rm -r /data/ace/kvstorage/map.db",
    "rm -rf /data/misc/connectWeb",
    "sync",
};

// Runs one command line; only a command that could not be run at all is logged.
int exec(const char* command)
{
    const int ret = quorid_exec(command, 0);
    if (ret == kExecFailed) {
        DBG_MOD_ERR(gAcfgDbg, "exec %s error(%d)\n", command, ret);
    }
    return ret;
}

template <size_t N>
void execAll(const char* const (&commands)[N])
{
    for (const char* command : commands) {
        exec(command);
    }
}

int reboot()
{
    DBG_MOD_ERR(gAcfgDbg, "factory_reset success, system will reboot ps=%s!\n", kReboot);
    return exec(kReboot);
}

}  // namespace

int32_t uAcfgFactoryReset(void)
{
    // Must come before the removals, or a pending delayed store could write the settings file
    // again.
    acfgSetAppCfgInit(0);
    execAll(kFactoryResetCommands);
    reboot();
    return 0;
}

int32_t uAcfgFactoryResetForC4a(void)
{
    exec("rm -rf /data");
    exec("sync");
    // Only a reboot that could not be run gives -1; the results of the two commands above are not
    // looked at.
    return reboot() == kExecFailed ? -1 : 0;
}

int32_t uAcfgResetFactoryDefault(void)
{
    for (uint16_t idx = 0; idx < ACFG_ITEM_NUM; ++idx) {
        // Slots not in use are skipped because a failure from acfgSetDefault would end the loop
        // early. Before the table is published each slot reads as unused, so nothing is set and
        // the answer is ACFGR_OK.
        if (acfgGetFilledItem(idx)->ui1Enable != 1) {
            continue;
        }
        const int32_t ret = acfgSetDefault(idx);
        if (ret != ACFGR_OK) {
            DBG_MOD_ERR(gAcfgDbg, "Err: u_acfg_set %d default fail, errno=%d\n", idx, static_cast<int>(ret));
            return ret;
        }
    }
    return ACFGR_OK;
}

int32_t uAcfgCleanAp(void)
{
    execAll(kCleanApCommands);
    return 0;
}

int32_t uAcfgSetUserSpeaker(const AcfgSpeakerMap* map)
{
    // Passes all 100 bytes (4 + 24 * 4), however few channels the map uses.
    const int32_t ret = acfgSet(IDX_USER_SPEAKER_CHMAP, map, sizeof(AcfgSpeakerMap));
    if (ret != ACFGR_OK) {
        DBG_MOD_ERR(gAcfgDbg, "Err: IDX_USER_SPEAKER_CHMAP set fail, errno=%d\n", static_cast<int>(ret));
    }
    return ret;
}

int32_t uAcfgGetUserSpeaker(AcfgSpeakerMap* map)
{
    const int32_t ret = acfgGet(IDX_USER_SPEAKER_CHMAP, map, nullptr);
    if (ret != ACFGR_OK) {
        DBG_MOD_ERR(gAcfgDbg, "Err: IDX_USER_SPEAKER_CHMAP get fail, errno=%d\n", static_cast<int>(ret));
    }
    return ret;
}
