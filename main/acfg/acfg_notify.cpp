/*
 * Checks arguments and the store's started state for registrations that are not recorded.
 */
#include "main/acfg/acfg_notify.h"

#include "main/acfg/acfg.h"
#include "main/acfg/acfg_log_priv.h"
#include "main/acfg/acfg_priv.h"

namespace {

constexpr uint16_t kGroups = 256;
constexpr uint16_t kHandles = 64;

}  // namespace

int32_t uAcfgNotifyReg(uint16_t group, uint32_t, AcfgNotifyFct callback, uint16_t* handle)
{
    // Tested first, so bad arguments before the start also answer ACFGR_NOT_INIT.
    if (!acfgIsAppCfgInit()) {
        return ACFGR_NOT_INIT;
    }
    if (group >= kGroups || callback == nullptr || handle == nullptr) {
        DBG_MOD_ERR(gAcfgDbg, "Err: invalid parameter.\n");
        return ACFGR_INV_ARG;
    }
    *handle = 0;
    return ACFGR_OK;
}

int32_t uAcfgNotifyUnreg(uint16_t handle)
{
    if (!acfgIsAppCfgInit()) {
        return ACFGR_NOT_INIT;
    }
    // Handles 0 to 63 pass, including the 0 that each successful registration hands out.
    if (handle >= kHandles) {
        return ACFGR_INV_ARG;
    }
    return ACFGR_OK;
}
