/*
 * Holds three independent flag bytes in one file-local object, each stored and loaded atomically
 * by its own set and get pair, so a reader sees a whole value, but two flags read in turn are no
 * joint snapshot.
 */
#include "main/gui/msg/ui_flag.h"

#include <atomic>

namespace {

// Written and read by different applications' threads.
struct UiFlag {
    std::atomic<uint8_t> ui1FactoryReset{0};
    std::atomic<uint8_t> ui1WifiSetup{0};
    std::atomic<uint8_t> ui1BtParing{0};
};

UiFlag gUiFlag;

}  // namespace

void uiSetFactoryResetFlag(uint8_t flag)
{
    gUiFlag.ui1FactoryReset.store(flag);
}

uint8_t uiGetFactoryResetFlag(void)
{
    return gUiFlag.ui1FactoryReset.load();
}

void uiSetWifiSetupFlag(uint8_t flag)
{
    gUiFlag.ui1WifiSetup.store(flag);
}

uint8_t uiGetWifiSetupFlag(void)
{
    return gUiFlag.ui1WifiSetup.load();
}

void uiSetBtParingFlag(uint8_t flag)
{
    gUiFlag.ui1BtParing.store(flag);
}

uint8_t uiGetBtParingFlag(void)
{
    return gUiFlag.ui1BtParing.load();
}
