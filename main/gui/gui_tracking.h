// Usage tracking: how the soundbar is used, counted for the phone app and kept in the configuration
// store (items 44 to 61). Called on the GUI manager's thread; guiTrackingGet from any thread.
#pragma once

#include <cstdint>

// Categories 0 (device boots) to 17 (upmix off).
constexpr uint32_t GUI_TRACKING_CATEGORIES = 18;

void guiTrackingInit(void);
void guiTrackingExit(void);

// Power on loads the stored counters (the defaults when the store was never written); power off
// stores the categories that changed. The argument is not read.
void guiTrackingPowerOn(uint8_t unused);
void guiTrackingPowerOff(uint8_t unused);
// One use of category `evt`: boots, power, mute, the Bluetooth button and upmix count at once; the
// other categories count `action` (their slot; the EQ mode for EQ) once it has stayed for 10 s.
void guiTrackingPrint(uint32_t evt, uint32_t action);
// Back to the defaults, stored, and the phone app told.
void guiTrackingReset(void);
// One usage counter (EQ by mode); an action outside the category gives 0, a category of 18 or more
// logs "Param Error!" and gives 0.
uint32_t guiTrackingGet(uint32_t category, uint8_t item);
