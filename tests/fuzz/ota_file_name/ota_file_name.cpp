// The phone app's OTA offer as the GUI hands the user's answer back (the 48-byte permit record,
// its file name as the app sent it), then the download's start and one piece of the file: the
// name reaches a shell line only as a plain name, and the file lands in the download folder under
// that name and nowhere else.
#include "main/gui/link/wireless_drv.h"
#include "main/gui/link/wrapper_ota.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr const char* kDownloadDir = "/data/tmp/download";

int32_t dropWrite(uint16_t, const uint8_t*, uint32_t len)
{
    return static_cast<int32_t>(len);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::root();
    const GuiWirelessDevOps uart{nullptr, nullptr, nullptr, dropWrite};
    guiWrapperWirelessDrvRegister(WIRELESS_DEV_E_ATS2853, &uart);
    guiWrapperOtaInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OtaPermitRecord rec{};
    if (size < sizeof rec) {
        return 0;
    }
    std::memcpy(&rec, data, sizeof rec);
    // The file is announced larger than the piece, so it stays in the download folder: the
    // upgrade of a complete file is not this target's.
    rec.file_size = static_cast<uint32_t>(size - sizeof rec) + 1;
    rec.offset = 0;
    std::filesystem::remove_all(fuzz::root() + "/data/tmp");
    std::filesystem::create_directories(fuzz::root() + kDownloadDir);
    fuzz::takeShellLines();

    FUZZ_CHECK(guiWrapperWidgetOtaPermitSet(&rec) == 0);
    guiWrapperOtaDownloadStart();
    if (size > sizeof rec) {
        guiWrapperOtaDownloadContinue(data + sizeof rec, static_cast<uint32_t>(size - sizeof rec));
    }
    guiWrapperOtaDownloadStop(3);

    for (const std::string& line : fuzz::takeShellLines()) {
        FUZZ_CHECK(fuzz::plainShellLine(line));
    }
    // Whatever was made under the root's data folder is the download folder and the file in it.
    const std::string name(rec.file_name, strnlen(rec.file_name, sizeof rec.file_name));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(fuzz::root() + "/data/tmp")) {
        const std::string path = entry.path().string().substr(fuzz::root().size());
        FUZZ_CHECK(path == kDownloadDir || path == "/data/tmp/decompress" ||
                   path == std::string(kDownloadDir) + "/" + name);
    }
    return 0;
}
