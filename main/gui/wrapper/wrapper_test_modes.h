// The test-mode slots of the wrapper table: bypass, the one-eighth power, standard and EQ tests,
// product test and USB tuning. Each hands the widget's flag on to the wrappers that do the
// hardware work, in a fixed order, without stopping at a failing one. A null flag is refused
// ("Param Error!").
#pragma once

#include <cstdint>

// Slot BypassSet: the amplifiers' bypass register sets, the music wrapper, the 5.8 GHz link.
void guiWrapperWidgetBypassSet(const uint8_t* on);
// Slots 1D8PowerSet, StandardTestSet and EqTestSet: the music wrapper's test modes.
void guiWrapperWidget1D8PowerSet(const uint8_t* mode);
void guiWrapperWidgetStandardTestSet(const uint8_t* on);
void guiWrapperWidgetEqTestSet(const uint8_t* on);
// Slot PdtSet: starts the product test's countdown and clears the source `audSrc` from the music,
// HDMI and Bluetooth wrappers.
void guiWrapperWidgetPdtSet(const uint32_t* audSrc);
// Slot PdtKey: a product-test key restarts the countdown (the argument is not read).
void guiWrapperWidgetPdtKey(const void* unused);
// Slot UsbTuning: the USB port to device mode for the tuning tool (the argument is not read).
void guiWrapperWidgetUsbTuning(const void* unused);
