// A device's sysfs "uevent" file as the device manager reads it when a stick comes: what it keeps
// is text the file holds, and a partition name it takes from the file reaches a shell line only
// when plain.
#include "main/device_mngr/dmh_attr.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/main/am/app_harness.h"

#include <string>

namespace {

constexpr const char* kDir = "/sys/block/sda/sda1";

bool held(const std::optional<std::string>& field, const std::string& file)
{
    return !field || file.find(*field) != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::root();
    apptest::startFramework();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::writeFile(std::string(kDir) + "/uevent", data, size);
    const std::string file(reinterpret_cast<const char*>(data), size);
    DmhBlkUeventAttr attr;
    FUZZ_CHECK(dmhParseUeventFile(kDir, &attr) == 0);
    for (const auto* field :
         {&attr.ps_dev_type, &attr.ps_phys_dev_path, &attr.ps_phys_dev_driver, &attr.ps_driver, &attr.ps_product}) {
        FUZZ_CHECK(held(*field, file));
    }
    dmhFreeUeventFile(&attr);
    for (const std::string& line : fuzz::takeShellLines()) {
        FUZZ_CHECK(fuzz::plainShellLine(line));
    }
    return 0;
}
