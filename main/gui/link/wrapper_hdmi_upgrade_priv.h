// Test seam of the HDMI chip's firmware upgrade.
#pragma once

#include <chrono>
#include <cstdint>

// The pauses of the status wait's rounds (5 s) and of the read-FIFO wait (10 s); tests shorten
// them. Set while no worker runs.
void guiWrapperHdmiUpgradePausesSet(std::chrono::milliseconds statusRound, std::chrono::milliseconds fifoRetry);

// What an upgrade takes from the firmware file at `path` (a system path) before it reaches the
// chip: true when the file is taken, with the body's length and the length programmed (whole
// sectors). Nothing is written to the chip.
bool guiWrapperHdmiUpgradeImageRead(const char* path, uint32_t* length, uint32_t* programmed);
