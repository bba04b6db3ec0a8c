// The network upgrade's ID file as fetched from the server: a file with no key line changes
// nothing of the record it is read into, the URLs in the record are never touched, the flags read
// 0 or 1, and a checksum line matches only a record whose name and whole digest it holds.
#include "main/upgrade/upg_id.h"
#include "tests/fuzz/fuzz_support.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::writeFile(UPG_ID_TMP_PATH, data, size);
    upg_id_info before;
    std::memset(&before, 0x5A, sizeof before);
    std::strcpy(before.url, "http://upgrade.example/update.zip");
    std::strcpy(before.path, "/data/misc/update.zip");
    upg_id_info info = before;
    const int32_t ret = upgDlParseIdInfo(&info, UPG_ID_TMP_PATH);
    FUZZ_CHECK(ret == 0 || ret == -1);
    if (ret != 0) {
        FUZZ_CHECK(std::memcmp(&info, &before, sizeof info) == 0);
    }
    FUZZ_CHECK(std::memcmp(info.url, before.url, sizeof info.url) == 0);
    FUZZ_CHECK(std::memcmp(info.path, before.path, sizeof info.path) == 0);
    FUZZ_CHECK(info.Force_Update == before.Force_Update || info.Force_Update <= 1);
    FUZZ_CHECK(info.Low_Memory == before.Low_Memory || info.Low_Memory <= 1);

    UpgDlChecksumRec rec{};
    std::strcpy(rec.name, "system.ubi");
    rec.offset = 0;
    rec.end = 1048575;
    std::strcpy(rec.sha256, "0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c4b5a69788796a5b4c3d2e1f0");
    if (upgDlCmpChecksum(&rec) == 0) {
        const std::string text(reinterpret_cast<const char*>(data), size);
        FUZZ_CHECK(text.find(rec.name) != std::string::npos);
        FUZZ_CHECK(text.find(rec.sha256) != std::string::npos);
    }
    return 0;
}
