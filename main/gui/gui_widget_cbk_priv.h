// Widget timer callbacks of the status, playback and volume widgets, named for the widget core's
// timer table. Each runs on its timer's own thread, except timers 15 and 16, which show what they
// read: the table runs them on the GUI thread.
#pragma once

#include <cstdint>

// Timer 4, which no widget arms: USB or Bluetooth playback follows the last mute set, resumed after
// an unmute and paused after a mute.
void guiWidgetMuteToggleTimeoutCbk(uint32_t arg);
// Timer 7: the TV routing's delayed unmute.
void guiWidgetHdmiOutUnMuteTimeoutCbk(uint32_t arg);
// Timers 8 to 11: each sends its volume once no prompt tone plays, else waits another 500 ms.
void guiWidgetVolTimeoutCbk(uint32_t arg);
void guiWidgetVolSyncTimeoutCbk(uint32_t arg);
void guiWidgetVolBtTimeoutCbk(uint32_t arg);
void guiWidgetVolWirelessTimeoutCbk(uint32_t arg);
// Timer 13: the last previous/next step goes to the USB player.
void guiWidgetMusicUsbCtrlTimeoutCbk(uint32_t arg);
// Timer 14: restarts the USB source.
void guiWidgetUDiskMusicPlayTimeoutCbk(uint32_t arg);
// Timer 15: the USB source without a stick shows the removal.
void guiWidgetUDiskOfflineTimeoutCbk(uint32_t arg);
// Timer 16: the wireless pairing window ends.
void guiWidgetWirelessPairTimeoutCbk(uint32_t arg);
