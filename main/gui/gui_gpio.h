// The user-interface application's GPIO functions over the sysfs GPIO interface ("/sys/class/gpio",
// numbered lines), behind its console's `gpio_set`, and the source-switch stress test that keeps
// switching the source through the state manager while playback goes on.
#pragma once

#include <cstdint>

// Each opens its node, writes or reads, and closes it. A node that does not open is reported with
// perror (the text names the step) and the negative descriptor is returned; success returns 0.
// Export or unexport line `gpio` (its decimal number, no newline); -1 when the number does not fit.
int32_t uiGpioExport(uint32_t gpio);
int32_t uiGpioUnexport(uint32_t gpio);
// "out" when `out` is non-zero, else "in", each with its terminating zero.
int32_t uiGpioSetDir(uint32_t gpio, uint32_t out);
// "1" or "0" with its terminating zero.
int32_t uiGpioSetValue(uint32_t gpio, uint32_t high);
// The line's level: 1 unless its value node reads '0'; the negative descriptor when it does not
// open.
int32_t uiGpioGetValue(uint32_t gpio);
// The edge text ("none", "rising", "falling", "both") with its terminating zero.
int32_t uiGpioSetEdge(uint32_t gpio, const char* edge);
// The value node opened read-only and non-blocking: the descriptor, for polling the line.
int32_t uiGpioFdOpen(uint32_t gpio);
int32_t uiGpioFdClose(int32_t fd);

// Pin `pin` of the GPIO block the console counts from (line pin + 387): exported, its direction
// set, then its level; the result of the level write (export and direction may fail on a line
// exported and set before).
constexpr uint32_t UI_GPIO_PIN_BASE = 387;
int32_t uiGpioConfig(uint32_t pin, uint32_t out, uint32_t high);

// Starts the stress test on a thread of its own: each round reads the current source, sends the
// source-switch key to the state manager and waits 10 s; it goes on while the source plays, the
// switch changed the source and fewer than 60000 rounds ran. A second start while one runs is
// refused with a log line.
void uiSourceSwicthTest(void);
// Sets the stop flag (the running round ends its wait at once) and joins the test's thread.
void uiSourceSwicthTestStop(void);
// 1 once a test ended by its own rule (not by the stop flag).
uint8_t uiSourceSwicthTestFinishedGet(void);
// The wait between rounds, replaceable for tests (null restores the real one). It returns early
// when the stop flag is set.
using UiSourceSwicthTestPause = void (*)(uint32_t seconds);
void uiSourceSwicthTestPauseSet(UiSourceSwicthTestPause pause);

// 1 when more than 4,999,999 microseconds have passed since the gettimeofday time `sec`.`usec`.
uint8_t timeExceed(uint32_t sec, uint32_t usec);
