// The wireless-audio wrapper's calls as the callers make them, logged in place of the link: the
// wrapper tests check what the music, general and power wrappers ask of the link, not the module.
#include "tests/support/call_log/wrapper_call_log.h"

#include <cstdint>

extern "C" {
// The long symbol names must match the mangled ones exactly: __wrap_ is what the linker's --wrap
// option puts before a symbol, 28 is the length of the function name, and the trailing v means no
// parameters. Inside extern "C" the compiler leaves the spelling alone.
int32_t __wrap__Z28guiWrapperWirelessAudPowerOnv()
{
    wrapperCallLog(WRAPPER_CALL_LOG, "guiWrapperWirelessAudPowerOn");
    return 0;
}

int32_t __wrap__Z29guiWrapperWirelessAudPowerOffv()
{
    wrapperCallLog(WRAPPER_CALL_LOG, "guiWrapperWirelessAudPowerOff");
    return 0;
}

int32_t __wrap__Z33guiWrapperWirelessAudFactoryResetj(uint32_t)
{
    wrapperCallLog(WRAPPER_CALL_LOG, "guiWrapperWirelessAudFactoryReset");
    return 0;
}

// The ending PKhhh spells the parameters: a pointer to const uint8_t, then two uint8_t. Changing a
// type here without the symbol would leave the real signature unmatched.
int32_t __wrap__Z27guiWrapperWirelessAudVolSetPKhhh(const uint8_t* vol, uint8_t sur, uint8_t bass)
{
    // A null vol is logged as -1, which no uint8_t can hold, so it stays distinct from levels 0 to
    // 255.
    wrapperCallLog(WRAPPER_SOURCE_CALL_LOG, "guiWrapperWirelessAudVolSet %d %u %u", vol != nullptr ? *vol : -1, sur,
                   bass);
    return 0;
}

int32_t __wrap__Z28guiWrapperWirelessAudMuteSetPKh(const uint8_t* mute)
{
    // A null mute is logged as 255.
    wrapperCallLog(WRAPPER_SOURCE_CALL_LOG, "guiWrapperWirelessAudMuteSet %u", mute != nullptr ? *mute : 0xFFu);
    return 0;
}

int32_t __wrap__Z28guiWrapperWirelesRxSubVolSeth(uint8_t level)
{
    wrapperCallLog(WRAPPER_SOURCE_CALL_LOG, "guiWrapperWirelesRxSubVolSet %u", level);
    return 0;
}

int32_t __wrap__Z28guiWrapperWirelesRxSurVolSeth(uint8_t level)
{
    wrapperCallLog(WRAPPER_SOURCE_CALL_LOG, "guiWrapperWirelesRxSurVolSet %u", level);
    return 0;
}

// The buffer is left unwritten, so a caller sees whatever it put there before.
void __wrap__Z33guiWrapperWirelessAudTxVersionGetPc(char*)
{
    wrapperCallLog(WRAPPER_SOURCE_CALL_LOG, "guiWrapperWirelessAudTxVersionGet");
}

void __wrap__Z34guiWrapperWirelessAudSubVersionGetPc(char*)
{
    wrapperCallLog(WRAPPER_SOURCE_CALL_LOG, "guiWrapperWirelessAudSubVersionGet");
}

int32_t __wrap__Z26guiWrapperWirelesRfBandSeth(uint8_t band)
{
    wrapperCallLog(WRAPPER_SOURCE_CALL_LOG, "guiWrapperWirelesRfBandSet %u", band);
    return 0;
}

int32_t __wrap__Z26guiWrapperWirelessAudEqSetPKh(const uint8_t* mode)
{
    wrapperCallLog(WRAPPER_SOURCE_CALL_LOG, "guiWrapperWirelessAudEqSet %d", mode != nullptr ? *mode : -1);
    return 0;
}
}
