// Test seam of the 5.8 GHz module's firmware upgrade.
#pragma once

#include <cstdint>

// Divides every pause of the upgrade (the file wait, the module's settling times, the status
// rounds) by `divisor` (1 restores them). Set while no worker runs.
void guiWrapperWavrelUpgradePausesShorten(uint32_t divisor);
