// One 128-byte fetch from the head of an upgrade package's zip entry, as the package walk parses
// it: an accepted header names its image within the bytes fetched, terminated and without a NUL
// inside, and only a name of the partition map goes to a partition (and so to the flashing
// program's command line).
#include "common/shell_word/shell_word.h"
#include "main/upgrade/upg_pkg.h"
#include "tests/fuzz/fuzz_support.h"

#include <array>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::array<uint8_t, UPG_PKG_HEADER_FETCH> fetch{};
    std::memcpy(fetch.data(), data, std::min(size, fetch.size()));
    UpgZipLocalHeader hdr{};
    std::array<char, UPG_IMG_NAME_LEN> name{};
    name.fill('\x7f');
    if (upgDlParseImgHeader(fetch.data(), &hdr, name.data()) != 0) {
        return 0;
    }
    FUZZ_CHECK(hdr.signature == UPG_ZIP_LOCAL_SIG);
    FUZZ_CHECK(hdr.name_len > 0 && hdr.name_len < UPG_IMG_NAME_LEN);
    FUZZ_CHECK(UPG_ZIP_LOCAL_HDR_LEN + hdr.name_len <= UPG_PKG_HEADER_FETCH);
    FUZZ_CHECK(name[hdr.name_len] == '\0' && std::strlen(name.data()) == hdr.name_len);
    FUZZ_CHECK(std::memcmp(name.data(), fetch.data() + UPG_ZIP_LOCAL_HDR_LEN, hdr.name_len) == 0);

    std::array<char, 64> partition{};
    if (upgDlIsMappedImageName(name.data())) {
        FUZZ_CHECK(upgDlMapPartitionName(name.data(), partition.data(), partition.size()) == 0);
        FUZZ_CHECK(shellWordIsPlain(name.data(), ShellWord::Name) && shellWordIsPlain(partition.data(), ShellWord::Name));
    }
    return 0;
}
