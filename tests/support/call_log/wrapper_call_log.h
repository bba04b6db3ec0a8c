// The one recorder behind the tests' recording doubles of wrappers and module links: each call a
// double takes is appended as one whole line "<call> <arguments>" to a call log under the root, so
// that tests can follow what reached it.
#pragma once

#include <cstdarg>

// The device wrappers' calls (HDMI, USB, NAND, Bluetooth, Dolby, DTS, the decoded format, the
// prompt tones of the power sequences).
#define WRAPPER_CALL_LOG "/sim/gui_wrapper.log"
// The module links' calls and the music wrapper's signal-detection calls the capture sources make.
#define WRAPPER_SOURCE_CALL_LOG "/sim/wrapper_source_calls.log"

void wrapperCallLogV(const char* systemPath, const char* format, va_list args);
void wrapperCallLog(const char* systemPath, const char* format, ...) __attribute__((format(printf, 2, 3)));
