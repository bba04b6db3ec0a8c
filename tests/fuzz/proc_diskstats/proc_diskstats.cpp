// "/proc/diskstats" as the file manager counts a device's partitions in it: a count never exceeds
// the lines the file has, a device the file does not name counts none, and the lowest partition
// number is 0 whenever nothing was counted.
#include "main/device_mngr/u_fm_linux.h"
#include "tests/fuzz/fuzz_support.h"

#include <algorithm>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::writeFile("/proc/diskstats", data, size);
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    for (const char* dev : {"/dev/sda", "/dev/sda1", "/dev/sdb", "/dev/mmcblk0p1", "sdc2"}) {
        uint32_t count = 0xDEAD;
        uint32_t minimum = 0xBEEF;
        FUZZ_CHECK(fmGetPartNs(dev, &count, &minimum) == FMR_OK);
        FUZZ_CHECK(count <= lines);
        const std::string name = std::string(dev).substr(std::string(dev).rfind('/') + 1);
        if (text.find(name) == std::string::npos) {
            FUZZ_CHECK(count == 0);
        }
        if (count == 0) {
            FUZZ_CHECK(minimum == 0);
        }
    }
    return 0;
}
