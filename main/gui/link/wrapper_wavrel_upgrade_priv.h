// Test seam of the 5.8 GHz module's firmware upgrade.
#pragma once

#include <cstdint>

// Divides every pause of the upgrade (the file wait, the module's settling times, the status
// rounds) by `divisor` (1 restores them). Set while no worker runs.
void guiWrapperWavrelUpgradePausesShorten(uint32_t divisor);

// What an upgrade of `side` takes from the firmware file at `path` (a system path) before it
// reaches the module: true when the file is taken, with its length and the length programmed
// (whole pages). Nothing is written to the module. Called while no worker runs.
bool guiWrapperWavrelUpgradeImageRead(uint32_t side, const char* path, uint32_t* length, uint32_t* programmed);
