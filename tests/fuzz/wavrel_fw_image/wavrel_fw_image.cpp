// The 5.8 GHz module's firmware file as its upgrade reads it before programming, for the
// transmitter (byte 0 even) or the receiver: a file taken is not empty, is read whole, and is
// programmed in whole pages that fit the module's program memory.
#include "main/gui/link/wrapper_wavrel_upgrade.h"
#include "main/gui/link/wrapper_wavrel_upgrade_priv.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr const char* kFile = "/data/tmp/download/wavrel.bin";
constexpr uint32_t kProgramMemory = 16384;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const uint32_t side = data[0] % 2 == 0 ? GUI_WRAPPER_WAVREL_UPG_SIDE_TX : GUI_WRAPPER_WAVREL_UPG_SIDE_RX;
    const uint32_t page = side == GUI_WRAPPER_WAVREL_UPG_SIDE_TX ? 128 : 8;
    fuzz::writeFile(kFile, data + 1, size - 1);
    uint32_t length = 0;
    uint32_t programmed = 0;
    if (!guiWrapperWavrelUpgradeImageRead(side, kFile, &length, &programmed)) {
        return 0;
    }
    FUZZ_CHECK(length > 0 && length == size - 1);
    FUZZ_CHECK(programmed >= length && programmed % page == 0 && programmed <= kProgramMemory);
    return 0;
}
