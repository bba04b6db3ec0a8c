// A device's sysfs "uevent" file as the device manager reads it when a stick comes: what it keeps
// is text the file holds, a partition name it takes from the file reaches a shell line only when
// plain, and a file with a value run over a line break is refused whole.
#include "main/device_mngr/dmh_attr.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/main/am/app_harness.h"

#include <algorithm>
#include <string>

namespace {

constexpr const char* kDir = "/sys/block/sda/sda1";

bool held(const std::optional<std::string>& field, const std::string& file)
{
    return !field || file.find(*field) != std::string::npos;
}

// Every line of what the reader takes of the file (16384 bytes at most) begins with a key and '='
// within the first 255 characters, the piece its reader takes at once.
bool keyValueLines(const std::string& whole)
{
    const std::string file = whole.substr(0, 16384);
    for (size_t at = 0; at < file.size();) {
        size_t end = file.find('\n', at);
        end = end == std::string::npos ? file.size() : end;
        const std::string first = file.substr(at, std::min<size_t>(end - at, 255));
        const size_t key = first.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_");
        if (key == 0 || key == std::string::npos || first[key] != '=') {
            return false;
        }
        at = end + 1;
    }
    return true;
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
    const int32_t parsed = dmhParseUeventFile(kDir, &attr);
    // Refused only for a line that is no KEY=VALUE (a value run over a line break), and then with
    // nothing of it kept or run.
    FUZZ_CHECK(parsed == 0 || (parsed == -2 && !keyValueLines(file)));
    if (parsed != 0) {
        FUZZ_CHECK(!attr.ps_dev_type && !attr.ps_driver && !attr.ps_product);
        FUZZ_CHECK(fuzz::takeShellLines().empty());
    }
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
