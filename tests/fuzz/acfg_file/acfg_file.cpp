// The configuration store's file and its backup as the store loads them at start: whatever the
// two files hold, the store comes up with its own layout (every item's name, type and count as
// its table says) and leaves each file either as it was taken or rewritten in that layout, one of
// them at least rewritten, and a file without the store's magic brings in no value.
#include "main/acfg/acfg_flash_priv.h"
#include "main/acfg/acfg_group_priv.h"
#include "main/acfg/acfg_item_priv.h"
#include "tests/fuzz/fuzz_support.h"

#include <string>

namespace {

std::string gDefaults;

// The layout of an image in the store's own sizes: its header and every record's head, values
// left out; empty when the image does not walk in those sizes.
std::string layout(const std::string& image)
{
    if (image.size() < ACFG_FILE_HEADER_SIZE) {
        return {};
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(image.data());
    const AcfgFileHeader header = acfgFileHeaderDecode(bytes);
    std::string out = image.substr(0, ACFG_FILE_HEADER_SIZE);
    size_t offset = ACFG_FILE_HEADER_SIZE;
    for (uint32_t i = 0; i < header.ui4ItemCount; ++i) {
        if (offset + ACFG_FILE_RECORD_HEAD_SIZE > image.size()) {
            return {};
        }
        const AcfgFileRecord record = acfgFileRecordDecode(bytes + offset);
        out += image.substr(offset, ACFG_FILE_RECORD_HEAD_SIZE);
        offset += ACFG_FILE_RECORD_HEAD_SIZE + size_t{record.ui2Type} * record.ui2Count;
    }
    return offset == image.size() ? out : std::string{};
}

bool hasMagic(const uint8_t* bytes, size_t size)
{
    return size >= ACFG_FILE_HEADER_SIZE && acfgFileHeaderDecode(bytes).ui4Magic == ACFG_FILE_MAGIC;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::root();
    // The item table as the store's start fills it.
    acfgItemTableClear();
    FUZZ_CHECK(acfgGrpBluetoothInit() >= 0 && acfgGrpNetworkInit() >= 0 && acfgGrpCecInit() >= 0 &&
               acfgGrpSystemInit() >= 0);
    fuzz::removeFile(ACFG_FILE_PATH);
    fuzz::removeFile(ACFG_FILE_BACKUP_PATH);
    FUZZ_CHECK(acfgFlashInit() == 0);
    gDefaults = fuzz::readFile(ACFG_FILE_PATH);
    FUZZ_CHECK(!layout(gDefaults).empty());
    FUZZ_CHECK(gDefaults == fuzz::readFile(ACFG_FILE_BACKUP_PATH));
    acfgFlashUninit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Byte 0: which files exist (bit 0 the main file, bit 1 the backup); bytes 1 and 2: where the
    // main file ends and the backup begins.
    if (size < 3) {
        return 0;
    }
    const bool main = (data[0] & 1) != 0;
    const bool backup = (data[0] & 2) != 0;
    const uint8_t* rest = data + 3;
    const size_t restSize = size - 3;
    const size_t split = restSize == 0 ? 0 : (size_t{data[1]} | size_t{data[2]} << 8) % (restSize + 1);
    const uint8_t* mainBytes = rest;
    const size_t mainSize = backup ? split : restSize;
    const uint8_t* backupBytes = main ? rest + split : rest;
    const size_t backupSize = main ? restSize - split : restSize;
    fuzz::removeFile(ACFG_FILE_PATH);
    fuzz::removeFile(ACFG_FILE_BACKUP_PATH);
    if (main) {
        fuzz::writeFile(ACFG_FILE_PATH, mainBytes, mainSize);
    }
    if (backup) {
        fuzz::writeFile(ACFG_FILE_BACKUP_PATH, backupBytes, backupSize);
    }

    FUZZ_CHECK(acfgFlashInit() == 0);
    acfgFlashUninit();
    const std::string stored = fuzz::readFile(ACFG_FILE_PATH);
    const std::string storedBackup = fuzz::readFile(ACFG_FILE_BACKUP_PATH);
    const bool mainOwn = layout(stored) == layout(gDefaults);
    const bool backupOwn = layout(storedBackup) == layout(gDefaults);
    FUZZ_CHECK(mainOwn || backupOwn);
    FUZZ_CHECK(mainOwn || (main && stored == std::string(reinterpret_cast<const char*>(mainBytes), mainSize)));
    FUZZ_CHECK(backupOwn ||
               (backup && storedBackup == std::string(reinterpret_cast<const char*>(backupBytes), backupSize)));
    const bool magic = (main && hasMagic(mainBytes, mainSize)) || (backup && hasMagic(backupBytes, backupSize));
    if (!magic) {
        FUZZ_CHECK(stored == gDefaults && storedBackup == gDefaults);
    }
    return 0;
}
