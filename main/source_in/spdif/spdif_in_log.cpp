/*
 * Keeps the digital-input application's log module and the wall-clock stamp its time lines are
 * measured from. The stamp is a single atomic, so setting, clearing and reading it from different
 * threads needs no lock. Logging subtracts it from the current time, which is why a cleared stamp
 * of 0 gives the time since the epoch.
 */
#include "main/source_in/spdif/spdif_in_priv.h"

#include "main/state_mngr/msg/sm_msg.h"

#include <atomic>
#include <sys/time.h>

DbgModule gSpdifInDbg{
    "<playback_spdif_in>", SPDIF_IN_APP_NAME, DBG_LAYER_APP, 0x01FF, {DbgPrefix::TagFuncColonSp, DbgEnd::None}};

namespace {

struct SpdifInLog {
    // Microseconds since the epoch at the last switch-on, 0 before the first.
    std::atomic<int64_t> switchOnUs{0};
};
SpdifInLog g;

int64_t nowUs()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

}  // namespace

uint16_t i4SpdifInGetDbgLevel(void)
{
    return gSpdifInDbg.level();
}

void vSpdifInSetDbgLevel(uint16_t level)
{
    gSpdifInDbg.setLevel(level);
}

void spdifInStampSwitchOn(void)
{
    g.switchOnUs.store(nowUs());
}

void spdifInClearSwitchOn(void)
{
    g.switchOnUs.store(0);
}

void spdifInLogTime(void)
{
    const int64_t since = nowUs() - g.switchOnUs.load();
    // The wall clock can be set back after the stamp; a negative difference then counts as 0.
    const int64_t us = since < 0 ? 0 : since;
    // No zero padding: 3004005 us prints as 3.4.5.
    DBG_MOD_INFO(gSpdifInDbg, "\t time(%d.%d.%d) \n", static_cast<int>(us / 1000000),
                 static_cast<int>(us / 1000 % 1000), static_cast<int>(us % 1000));
}
