// The upgrade application's message interface, below the module links that start a stick upgrade:
// its registered name, and the flashing side's progress queue that the GUI's system upgrade reads.
// The application itself (upg_ctrl.h) stands on the top floors.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr const char* UPG_CTRL_APP_NAME = "upg_control";

// The progress queue, keyed ftok(UPG_PROGRESS_KEY_PATH, UPG_PROGRESS_KEY_ID): messages of type
// UPG_PROGRESS_TYPE whose UPG_PROGRESS_BODY_SIZE-byte body starts {u32 cmd, u32 progress},
// little-endian. The flashing program posts its reports there; the upgrade application posts the
// mark of a flash it takes and the failure of one that will not flash.
constexpr const char* UPG_PROGRESS_KEY_PATH = "/usr/bin/upgrade";
constexpr int UPG_PROGRESS_KEY_ID = 1;
constexpr long UPG_PROGRESS_TYPE = 1;
constexpr size_t UPG_PROGRESS_BODY_SIZE = 64;

enum upg_progress_cmd : uint32_t {
    UPG_PROGRESS_CMD_DECOMPRESS = 0,  // progress: one of UPG_DECOMPRESS_*
    UPG_PROGRESS_CMD_FLASH = 1,       // progress in percent
    // Posted by the upgrade application as it takes a stick upgrade's request, before anything is
    // flashed for it (progress 0): the reports behind it are that flash's, those before it were
    // left by earlier ones (a failure can leave two).
    UPG_PROGRESS_CMD_FLASH_TAKEN = 2,
};
constexpr uint32_t UPG_DECOMPRESS_START = 0;
constexpr uint32_t UPG_DECOMPRESS_STOP = 1;
constexpr uint32_t UPG_DECOMPRESS_FAILED = 2;  // the package will not be flashed
