// GUI timers: the small one-shot and periodic timers that the GUI, its widgets, the device
// wrappers, the module links and the configuration store use for their own delays. A timer's
// callback never runs on the thread that armed it; each timer has a thread of its own for that.
//
// A timer is named by a u32 handle (0 = none) that maps to its record in this module, so the
// handle is exact with 4-byte and 8-byte pointers alike and a stale handle finds nothing.
#pragma once

#include <cstdint>

using GuiTimerCbk = void (*)(uint32_t arg);

// Values of a timer's active flag.
constexpr uint8_t GUI_TIMER_IDLE = 0;
constexpr uint8_t GUI_TIMER_ONESHOT = 1;
constexpr uint8_t GUI_TIMER_PERIODIC = 0xFF;

// Creates a disarmed timer; 0 when it cannot be created. `callback` may be null.
uint32_t guiTimerCreate(GuiTimerCbk callback, uint32_t arg);

// Arms the timer relative to now, replacing an earlier arming: first expiry after `firstMs`, then
// every `periodMs` (0: once). `firstMs` 0 disarms it. Returns 0, or -1 for an unknown handle.
// A fire is the arming's: once another thread has set the timer, the callback of a fire taken
// before cannot arm it again (its call is dropped), so a stop stays a stop.
// A set never waits for a callback, so a caller may stop the timer while holding a lock that the
// callback takes. A fire already taken when another thread sets the timer (a stop included) may
// therefore still run its callback once after the set has returned; that callback reads
// guiTimerSetSinceFire 1 and can drop the stale fire. Only guiTimerDelete waits for a callback.
int32_t guiTimerSet(uint32_t handle, uint32_t firstMs, uint32_t periodMs);

// 1 while the active flag is set: a one-shot not yet fired or still in its callback, or a
// periodic timer; else 0. A timer armed again during its callback reads 1 after it.
uint8_t guiTimerActiveStsGet(uint32_t handle);

// From the timer's own callback: 1 when the timer was set (armed or stopped) since the expiry
// being handled, so that fire is stale; else 0. 1 for an unknown handle.
uint8_t guiTimerSetSinceFire(uint32_t handle);

// Disarms and frees the timer. A callback of this timer that is running on another thread is
// waited for, so nothing the callback touches is freed under it. Handle 0 is ignored.
void guiTimerDelete(uint32_t handle);

// Tests only: while held, the timer's callback is not started; an expiry that passed meanwhile
// fires as soon as the hold ends. Arming and the active flag work as ever.
void guiTimerHoldForTest(uint32_t handle, uint8_t hold);
