// The flag bytes of the user-input application that the state manager reads and clears: a factory
// reset, a Wi-Fi set-up or a Bluetooth pairing in progress. Callable from any thread.
#pragma once

#include <cstdint>

void uiSetFactoryResetFlag(uint8_t flag);
uint8_t uiGetFactoryResetFlag(void);
void uiSetWifiSetupFlag(uint8_t flag);
uint8_t uiGetWifiSetupFlag(void);
void uiSetBtParingFlag(uint8_t flag);
uint8_t uiGetBtParingFlag(void);
