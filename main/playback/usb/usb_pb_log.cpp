/*
 * Holds the two gates of USB playback's log lines: a settable level for the general ones and a
 * callback check for the player path's trace.
 */
#include "main/playback/usb/usb_pb_log.h"

#include "main/state_mngr/msg/sm_msg.h"

#include <cstdio>

std::atomic<uint32_t> gPlaybackUsbTraceLevel{4};

// Set from the console thread, read by every thread that logs for USB playback.
DbgModule gUsbPbDbg{
    "<playback_usb>", PLAYBACK_USB_APP_NAME, DBG_LAYER_APP, 0x1ff & DBG_LEVEL_ALL, {DbgPrefix::TagFunc, DbgEnd::None}};
DbgModule gUsbPbTraceDbg{"<PB_USB>", {DbgPrefix::FuncTag, DbgEnd::NewlineCrLf}, playbackUsbTraceOn};

uint16_t playbackUsbGetDbgLevel(void)
{
    return gUsbPbDbg.level();
}

void playbackUsbSetDbgLevel(uint16_t level)
{
    gUsbPbDbg.setLevel(level & DBG_LEVEL_ALL);
}

bool playbackUsbTraceOn(void)
{
    // The starting value 4 passes and 3 silences the trace; the global switch must equal exactly
    // 1.
    return gPlaybackUsbTraceLevel.load(std::memory_order_relaxed) > 3 &&
           gUi4EnableAllLog.load(std::memory_order_relaxed) == 1;
}
