// The HDMI chip's firmware file as its upgrade reads it before programming: a file taken has a
// body of at least one byte that lies within the file after the 24-byte header, programmed in
// whole sectors that fit the chip's code space.
#include "main/gui/link/wrapper_hdmi_upgrade_priv.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr const char* kFile = "/data/tmp/download/hdmi.bin";
constexpr uint32_t kHeaderSize = 24;
constexpr uint32_t kSectorSize = 1024;
constexpr uint32_t kCodeSpace = 0x20000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::writeFile(kFile, data, size);
    uint32_t length = 0;
    uint32_t programmed = 0;
    if (!guiWrapperHdmiUpgradeImageRead(kFile, &length, &programmed)) {
        return 0;
    }
    FUZZ_CHECK(size >= kHeaderSize);
    FUZZ_CHECK(length > 0);
    FUZZ_CHECK(length <= size - kHeaderSize);
    FUZZ_CHECK(programmed >= length && programmed % kSectorSize == 0 && programmed <= kCodeSpace);
    return 0;
}
