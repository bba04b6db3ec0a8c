// "/proc/mtd" as its two readers take it: the upgrade's partition lookup and the NAND wrapper's
// partition number. A partition the upgrade finds is one the file names whole, in quotes; one the
// wrapper finds is named there; one not found leaves the caller's record as it was.
#include "main/gui/wrapper/wrapper_nand.h"
#include "main/upgrade/upg_pkg.h"
#include "tests/fuzz/fuzz_support.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace {

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::writeFile("/proc/mtd", data, size);
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const char* partition : {"system_a", "boot_a", "recovery", "bl2", "tee_a"}) {
        UpgDlImageRec rec{};
        rec.mEraseSize = 0xA5A5A5A5;
        rec.mPartSize = 0x5A5A5A5A;
        if (upgUtlGetPartInfoByName(partition, &rec) == 0) {
            FUZZ_CHECK(text.find('"' + std::string(partition) + '"') != std::string::npos);
        } else {
            FUZZ_CHECK(rec.mEraseSize == 0xA5A5A5A5 && rec.mPartSize == 0x5A5A5A5A);
        }
    }
    for (const char* partition : {"custom", "misc"}) {
        const int32_t num = guiWrapperNandPartNumGet(partition);
        if (num != -1) {
            const std::string head = lower(text.substr(0, 2047));
            FUZZ_CHECK(head.find('"' + std::string(partition)) != std::string::npos);
            FUZZ_CHECK(head.find("mtd") != std::string::npos);
        }
    }
    return 0;
}
