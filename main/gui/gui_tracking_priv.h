// What the tracking tests reach beyond the public calls: a category's timer and its expiry, so a
// test can run the expiry at once instead of waiting ten seconds.
#pragma once

#include <cstdint>

// The debounce or upmix timer of category `evt` (0 when the category has none or tracking is not
// started).
uint32_t guiTrackingTimerGet(uint32_t evt);
// Runs the expiry of category `evt` as its timer would.
void guiTrackingTimeoutRun(uint32_t evt);
