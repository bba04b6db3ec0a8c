// Logging of USB playback: its debug level (console `gdl`/`sdl` of "playback_usb"), which gates
// the "<playback_usb>" lines of the application, its playlist and its player client, and the
// trace level that gates the player path's "<PB_USB>" lines.
#pragma once

#include "main/cli/dbg_level.h"

#include <atomic>
#include <cstdint>
#include <cstdio>

// Printed while above 3 and all logging is enabled.
extern std::atomic<uint32_t> gPlaybackUsbTraceLevel;

// The level with the application-layer bit.
uint16_t playbackUsbGetDbgLevel(void);
void playbackUsbSetDbgLevel(uint16_t level);

bool playbackUsbTraceOn(void);

// "<playback_usb>[function,line]:" then the text, under the level; and the player path's trace,
// "[function,line]:<PB_USB>", the text and "\n\r\n", under the trace level.
extern DbgModule gUsbPbDbg;
extern DbgModule gUsbPbTraceDbg;
