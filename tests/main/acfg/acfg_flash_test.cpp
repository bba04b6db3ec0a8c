// The store's cache and file: layout, loading with fallback to the backup, and what every kind of
// damaged file does at the next start.
#include "main/acfg/acfg_flash_priv.h"
#include "main/acfg/acfg_group_priv.h"
#include "main/acfg/acfg_item_priv.h"

#include "tests/support/child_process.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// A store writes kMain first and kBackup second. A start prefers kMain, falls back to kBackup when
// kMain is unusable, and leaves both files whole again.
constexpr const char* kMain = "/data/misc/app.cfg";
constexpr const char* kBackup = "/data/misc/app.cfg.backup";
// The 16-byte header, 61 records with a 36-byte head each (2196) and 733 value bytes: 16 + 2196 +
// 733 = 2945. Adding, removing or resizing an item changes this number.
constexpr size_t kFileSize = 2945;

uint32_t le32(const std::string& s, size_t at)
{
    // Each byte goes through uint8_t so that one of 0x80 or more is not sign-extended over its
    // neighbours. The top byte is widened to uint32_t before the shift so that it never reaches
    // the sign bit of an int. The caller must make sure that four bytes exist at the offset.
    return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 | static_cast<uint8_t>(s[at + 2]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}

void putLe16(std::string& s, size_t at, uint16_t v)
{
    s[at] = static_cast<char>(v & 0xff);
    s[at + 1] = static_cast<char>(v >> 8);
}

void putLe32(std::string& s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        s[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
    }
}

// One record as the file holds it: name padded to 32 bytes, type, count, value.
std::string record(const std::string& name, uint16_t type, const std::string& value)
{
    // The zero fill supplies the name's padding. A name longer than 32 bytes would run into the
    // type and count fields written next.
    std::string r(36, '\0');
    memcpy(r.data(), name.data(), name.size());
    putLe16(r, 32, type);
    // The count is in elements, not bytes, and the type code serves as the element size: two bytes
    // of type 2 give count 1. Type 0 is counted bytewise, which also avoids dividing by zero.
    putLe16(r, 34, static_cast<uint16_t>(value.size() / (type == 0 ? 1 : type)));
    return r + value;
}

std::string image(const std::vector<std::string>& records)
{
    std::string body;
    for (const std::string& r : records) {
        body += r;
    }
    std::string header(16, '\0');
    putLe32(header, 0, 0xACF6FADA);
    putLe32(header, 4, static_cast<uint32_t>(records.size()));
    // The size field covers the records only. The header's own 16 bytes are left out, and its last
    // four bytes stay zero.
    putLe32(header, 8, static_cast<uint32_t>(body.size()));
    return header + body;
}

// Offset of the value of the record named `name`, found by walking the file independently.
size_t valueOffset(const std::string& file, const std::string& name)
{
    const uint32_t count = le32(file, 4);
    size_t at = 16;
    for (uint32_t i = 0; i < count && at + 36 <= file.size(); ++i) {
        const std::string recName(file.c_str() + at);
        // The count is used directly as a byte length, so the walk stays in step only over records
        // with one-byte elements. The value itself may still be cut off, since the loop checks
        // only that the head fits.
        const size_t size = static_cast<uint8_t>(file[at + 34]) | static_cast<uint8_t>(file[at + 35]) << 8;
        if (recName == name) {
            return at + 36;
        }
        at += 36 + size;
    }
    return std::string::npos;
}

uint8_t fileByte(const std::string& file, const std::string& name)
{
    const size_t at = valueOffset(file, name);
    // 0xEE stands for a missing record or a value beyond the end of the file. It differs from the
    // volumes expected here (10, 50 and 70), so a lost record cannot pass for a stored value.
    return at == std::string::npos || at >= file.size() ? 0xEE : static_cast<uint8_t>(file[at]);
}

class AcfgFlashTest : public sbtest::SandboxTest {
protected:
    void TearDown() override { acfgFlashUninit(); }

    // What the store's start does with the table and the files.
    void start()
    {
        // Dropping the cache first makes each call a real restart, so what is read afterwards must
        // come from the files or the defaults. The group inits must run between clearing the table
        // and acfgFlashInit, which needs the items in place. A failing ASSERT here leaves only
        // start(), and the calling test goes on.
        acfgFlashUninit();
        acfgItemTableClear();
        acfgGrpBluetoothInit();
        acfgGrpNetworkInit();
        acfgGrpCecInit();
        acfgGrpSystemInit();
        ASSERT_EQ(acfgFlashInit(), 0);
    }

    uint8_t cached(uint16_t idx)
    {
        // acfgFlashGet is given no capacity and copies the whole item, so the buffer has to hold
        // the largest one. The zero fill makes a failed read return 0, next to the reported
        // failure.
        uint8_t value[256] = {};
        uint32_t size = 0;
        EXPECT_EQ(acfgFlashGet(idx, value, &size), 0);
        return value[0];
    }

    void set(uint16_t idx, uint8_t value) { ASSERT_EQ(acfgFlashSet(idx, &value, 1), 0); }

    // Both files holding volume 70, source 9 and Bluetooth enabled.
    std::string goodFiles()
    {
        // All three values differ from the defaults 50, 6 and 0, so expectGoodSettings and
        // expectDefaults can never both hold for the same cache. The returned text is the
        // reference that later damage is cut from and compared with.
        start();
        set(IDX_VOLUME, 70);
        set(IDX_SOURCE, 9);
        set(IDX_BLUETOOTH_ENABLE, 1);
        EXPECT_EQ(acfgFlashStore(), 0);
        const std::string file = sandbox.read(kMain);
        EXPECT_EQ(sandbox.read(kBackup), file);
        return file;
    }

    void expectGoodSettings(const char* why)
    {
        SCOPED_TRACE(why);
        EXPECT_EQ(cached(IDX_VOLUME), 70);
        EXPECT_EQ(cached(IDX_SOURCE), 9);
        EXPECT_EQ(cached(IDX_BLUETOOTH_ENABLE), 1);
    }

    void expectDefaults(const char* why)
    {
        SCOPED_TRACE(why);
        EXPECT_EQ(cached(IDX_VOLUME), 50);
        EXPECT_EQ(cached(IDX_SOURCE), 6);
        EXPECT_EQ(cached(IDX_BLUETOOTH_ENABLE), 0);
    }
};

TEST_F(AcfgFlashTest, FirstStartWritesBothFilesWithTheDefaults)
{
    start();
    const std::string file = sandbox.read(kMain);
    ASSERT_EQ(file.size(), kFileSize);
    EXPECT_EQ(sandbox.read(kBackup), file);
    // Little-endian fields: the magic 0xACF6FADA, 0x3D = 61 records, and 0x0B71 = 2929 bytes of
    // records, which with the header makes 2945.
    const uint8_t header[16] = {0xDA, 0xFA, 0xF6, 0xAC, 0x3D, 0, 0, 0, 0x71, 0x0B, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(file.substr(0, 16), std::string(reinterpret_cast<const char*>(header), 16));
    // The first records in slot order: volume, mute, tone volume, source.
    EXPECT_EQ(file.substr(16, 36), record("IDX_VOLUME", 1, "").substr(0, 32) + std::string("\x01\x00\x01\x00", 4));
    // The first value follows the header and one record head: 16 + 36 = 52.
    EXPECT_EQ(static_cast<uint8_t>(file[52]), 50);
    // The three records before this one hold one value byte each, 37 bytes in all per record, so
    // the fourth starts at 16 + 111 = 127 and its value is at 163.
    EXPECT_EQ(file.substr(16 + 3 * 37, 10), "IDX_SOURCE");
    EXPECT_EQ(static_cast<uint8_t>(file[16 + 3 * 37 + 36]), 6);
    // A disabled item gets no record in the file at all, not even an empty one.
    EXPECT_EQ(valueOffset(file, "IDX_HW_SPEAKER_CHMAP"), std::string::npos);
    EXPECT_EQ(file.substr(valueOffset(file, "IDX_CEC_OSD_NAME"), 14), std::string("soundbar\0\0\0\0\0\0", 14));
    EXPECT_EQ(le32(file, valueOffset(file, "IDX_BASS_TIMES") + 48), 1u);
    EXPECT_EQ(le32(file, valueOffset(file, "IDX_LCD_DIMMER_TIMES") + 12), 1u);
}

TEST_F(AcfgFlashTest, ItemTableHoldsSixtyOneItemsWithTheirSizes)
{
    start();
    int enabled = 0;
    uint32_t valueBytes = 0;
    for (uint16_t idx = 0; idx < ACFG_ITEM_NUM; ++idx) {
        const AcfgItem* item = acfgGetItem(idx);
        enabled += item->ui1Enable;
        // Disabled items are summed too, so they must add nothing for the total to match the 733
        // value bytes in kFileSize.
        valueBytes += item->ui4Type * item->ui2Count;
    }
    EXPECT_EQ(enabled, 61);
    EXPECT_EQ(valueBytes, 733u);
    EXPECT_EQ(acfgGetItem(IDX_HW_SPEAKER_CHMAP)->ui1Enable, 0);
    EXPECT_EQ(acfgGetItem(IDX_USER_SPEAKER_CHMAP)->ui1Enable, 0);
    EXPECT_EQ(acfgGetItem(63), nullptr);
    // Two items may share a key, so a key alone does not identify an item; the index does.
    EXPECT_EQ(acfgGetItem(IDX_LED_DIMMER)->ui2Key, acfgGetItem(IDX_LCD_DIMMER)->ui2Key);
    EXPECT_EQ(acfgGetItem(IDX_WLAN_AP)->ui2Key, 514);
    for (uint16_t idx : {IDX_BASS_TIMES, IDX_MID_TIMES, IDX_TREBLE_TIMES, IDX_SUR_TIMES}) {
        EXPECT_EQ(acfgGetItem(idx)->ui2Count, 52) << idx;
    }
}

TEST_F(AcfgFlashTest, ValidatorsTestTheFirstByte)
{
    struct Case {
        AcfgValidateFct fct;
        uint8_t accepted;
        uint8_t refused;
    };
    const Case cases[] = {
        {acfgVolumeValidate, 100, 101}, {acfgMuteValidate, 1, 2},      {acfgSourceValidate, 15, 16},
        {acfgCurappValidate, 1, 2},     {acfgBluetoothValidate, 1, 2},
    };
    for (const Case& c : cases) {
        // Validators answer nonzero for accepted and 0 for refused, the reverse of the store's
        // calls, where 0 is success. Each pair sits on the edge of the range, such as 100 and 101
        // for the volume, and a null value is refused whatever size comes with it.
        EXPECT_NE(c.fct(0, &c.accepted, 1), 0);
        EXPECT_EQ(c.fct(0, &c.refused, 1), 0);
        EXPECT_EQ(c.fct(0, nullptr, 1), 0);
    }
}

TEST_F(AcfgFlashTest, SetCopiesAtMostTheItemAndGetCopiesItWhole)
{
    start();
    const uint8_t name[] = "abcdefghijklmn";  // 14 bytes and a zero
    // The item holds 14 bytes, so 15 are refused as a whole rather than cut to fit. The read below
    // proves it: the default "soundbar" with two bytes replaced gives "xyundbar", with no trace of
    // the refused text.
    EXPECT_EQ(acfgFlashSet(IDX_CEC_OSD_NAME, name, 15), -5);
    EXPECT_EQ(acfgFlashSet(IDX_CEC_OSD_NAME, "xy", 2), 0);  // overwrites only the first two bytes
    char out[64] = {};
    uint32_t size = 0;
    EXPECT_EQ(acfgFlashGet(IDX_CEC_OSD_NAME, out, &size), 0);
    // The size reported is the item's, not the length of the last set.
    EXPECT_EQ(size, 14u);
    EXPECT_EQ(std::string(out, 14), std::string("xyundbar\0\0\0\0\0\0", 14));
    EXPECT_EQ(acfgFlashSet(63, name, 1), -5);
    EXPECT_EQ(acfgFlashGet(63, out, &size), -5);
}

TEST_F(AcfgFlashTest, StoredValuesComeBackAtTheNextStart)
{
    goodFiles();
    start();
    expectGoodSettings("main file");
}

TEST_F(AcfgFlashTest, MissingMainFileLoadsTheBackupAndRestoresTheMainFile)
{
    const std::string good = goodFiles();
    std::remove(sandbox.path(kMain).c_str());
    start();
    expectGoodSettings("backup");
    EXPECT_EQ(sandbox.read(kMain), good);
}

TEST_F(AcfgFlashTest, UnusableMainFileFallsBackToTheBackup)
{
    const std::string good = goodFiles();
    struct Case {
        const char* what;
        std::string content;
    };
    std::string badMagic = good;
    badMagic[0] = 0;
    std::string longer = good + "x";
    std::string hugeDataSize = good;
    // Adding the 16 header bytes to 0xFFFFFFF0 wraps to 0 in 32 bits, so this value also catches a
    // size check that adds before it compares.
    putLe32(hugeDataSize, 8, 0xFFFFFFF0u);
    std::string moreRecords = good;
    putLe32(moreRecords, 4, 62);
    std::string unknownType = good;
    // Offset 16 + 32 is the type field of the first record, so the damage comes before any value
    // could be loaded.
    putLe16(unknownType, 16 + 32, 5);
    std::string wrongCount = good;  // the count no longer matches the bytes that follow
    // The count sits two bytes before the value. Lowering it from 52 to 16 makes a reader look for
    // the next head 36 bytes too early, inside this item's own value.
    putLe16(wrongCount, valueOffset(good, "IDX_TREBLE_TIMES") - 2, 16);
    const Case cases[] = {
        {"empty", ""},
        {"wrong magic", badMagic},
        {"data size beyond the file", hugeDataSize},
        {"bytes behind the records", longer},
        {"more records announced than present", moreRecords},
        {"unknown type code", unknownType},
        {"count inconsistent with the content", wrongCount},
        {"a directory", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(sandbox.path(kMain).c_str());
        if (std::string(c.what) == "a directory") {
            // A directory in place of the file can be neither read nor replaced by a plain write.
            // The start must still succeed from the backup, and the main file is not compared in
            // this case.
            ASSERT_EQ(mkdir(sandbox.path(kMain).c_str(), 0755), 0);
        } else {
            sandbox.write(kMain, c.content);
        }
        start();
        expectGoodSettings(c.what);
        EXPECT_EQ(sandbox.read(kBackup), good);
        if (std::string(c.what) == "a directory") {
            rmdir(sandbox.path(kMain).c_str());
        } else {
            EXPECT_EQ(sandbox.read(kMain), good) << "the main file is made whole again";
        }
    }
}

TEST_F(AcfgFlashTest, MainFileCutAtAnyLengthLosesNothing)
{
    const std::string good = goodFiles();
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 16; ++n) {
        lengths.push_back(n);
    }
    // Every header length is tried above. From here a step of 41 against the usual 37-byte record
    // moves the cut four bytes further into the record each time, so names, type, count and values
    // all get cut without trying every length.
    for (size_t n = 17; n < good.size(); n += 41) {
        lengths.push_back(n);
    }
    lengths.push_back(good.size() - 1);
    for (size_t n : lengths) {
        SCOPED_TRACE("main cut at " + std::to_string(n));
        sandbox.write(kMain, good.substr(0, n));
        // The backup is written anew each round so that no round depends on what the previous
        // start left behind.
        sandbox.write(kBackup, good);
        start();
        expectGoodSettings("from the backup");
    }
}

TEST_F(AcfgFlashTest, BackupCutAtAnyLengthLosesNothingAndIsRepaired)
{
    const std::string good = goodFiles();
    // The lengths cover an empty file, a cut header, a header alone, a cut exactly behind the
    // first record (16 + 37 = 53), one far inside the records, and a single missing byte.
    for (size_t n : {size_t{0}, size_t{7}, size_t{16}, size_t{53}, size_t{1500}, good.size() - 1}) {
        SCOPED_TRACE("backup cut at " + std::to_string(n));
        sandbox.write(kMain, good);
        sandbox.write(kBackup, good.substr(0, n));
        start();
        expectGoodSettings("from the main file");
        EXPECT_EQ(sandbox.read(kBackup), good);
    }
}

TEST_F(AcfgFlashTest, WithoutABackupADamagedMainFileKeepsEveryCompleteRecord)
{
    // The second-last record carries a value too, so a cut inside the last record shows that
    // every record before the cut is kept, not only the first ones.
    start();
    set(IDX_VOLUME, 70);
    set(IDX_SOURCE, 9);
    set(IDX_BLUETOOTH_ENABLE, 1);
    set(IDX_XUPMIX_OFF_TIMES, 7);
    set(IDX_FLASH_WRITTEN, 'Z');
    ASSERT_EQ(acfgFlashStore(), 0);
    const std::string good = sandbox.read(kMain);
    // The value offset less the 36-byte head is where the record starts, so adding 20 below cuts
    // inside the head.
    const size_t lastRecord = valueOffset(good, "IDX_FLASH_WRITTEN") - 36;

    struct Case {
        const char* what;
        std::string content;
        bool lastKept;
    };
    std::string moreRecords = good;
    putLe32(moreRecords, 4, le32(good, 4) + 1);
    const Case cases[] = {
        {"more records announced than present", moreRecords, true},
        {"bytes behind the records", good + "xyz", true},
        {"cut in the middle of the last record's head", good.substr(0, lastRecord + 20), false},
        {"cut in the middle of the last record's value", good.substr(0, good.size() - 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sandbox.write(kMain, c.content);
        // With the backup gone, the same kinds of damage that elsewhere make the start turn to the
        // backup must now be salvaged record by record.
        std::remove(sandbox.path(kBackup).c_str());
        start();
        expectGoodSettings(c.what);
        EXPECT_EQ(cached(IDX_XUPMIX_OFF_TIMES), 7);
        // A record lost to the cut falls back to its default 0, while the record before it keeps
        // its 7.
        EXPECT_EQ(cached(IDX_FLASH_WRITTEN), c.lastKept ? 'Z' : 0);
        const std::string main = sandbox.read(kMain);
        EXPECT_EQ(main.size(), kFileSize) << "both files are whole again";
        EXPECT_EQ(sandbox.read(kBackup), main);
        EXPECT_EQ(fileByte(main, "IDX_VOLUME"), 70);
    }
}

TEST_F(AcfgFlashTest, MainFileNewerThanTheBackupIsNeverRolledBack)
{
    // A store cut off between its two writes leaves the main file newer than the backup; the next
    // store's main write cut off as well must not bring the older backup's values back.
    const std::string older = goodFiles();
    set(IDX_VOLUME, 80);
    ASSERT_EQ(acfgFlashStore(), 0);
    const std::string newer = sandbox.read(kMain);
    // Putting the old backup back reproduces a store that stopped after its first write: main
    // holds 80, the backup 70.
    sandbox.write(kBackup, older);

    start();
    EXPECT_EQ(cached(IDX_VOLUME), 80);
    EXPECT_EQ(sandbox.read(kBackup), newer) << "the backup is brought up at once";

    // This only yields 80 because the previous start already refreshed the backup. Without that
    // refresh the fallback would return 70.
    sandbox.write(kMain, "");
    start();
    EXPECT_EQ(cached(IDX_VOLUME), 80);
    EXPECT_EQ(sandbox.read(kMain), newer);
}

TEST_F(AcfgFlashTest, AStoreWritesOneSnapshotToBothFiles)
{
    goodFiles();
    std::atomic<bool> done{false};
    std::thread setter([&] {
        // The volume changes all the time while stores run. If a store read the cache once per
        // file, the two files could differ in this byte.
        for (uint8_t v = 0; !done.load(); v = static_cast<uint8_t>((v + 1) % 100)) {
            acfgFlashSet(IDX_VOLUME, &v, 1);
        }
    });
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(acfgFlashStore(), 0);
        const std::string main = sandbox.read(kMain);
        ASSERT_EQ(sandbox.read(kBackup), main) << "store " << i;
    }
    done.store(true);
    // The setter must have ended before TearDown drops the cache it writes to.
    setter.join();
}

TEST_F(AcfgFlashTest, NeitherFileUsableStartsFromDefaultsAndRewritesBoth)
{
    goodFiles();
    // The first pair is shorter than a header; the second has an empty main file and a backup of
    // full header length whose magic is zero. Since goodFiles stored 70 before, reading 50
    // afterwards shows that the defaults were really loaded and written.
    const std::string cases[][2] = {
        {"junk", "junk"},
        {"", std::string(16, '\0')},
    };
    for (const auto& c : cases) {
        sandbox.write(kMain, c[0]);
        sandbox.write(kBackup, c[1]);
        start();
        expectDefaults("both damaged");
        EXPECT_EQ(sandbox.read(kMain).size(), kFileSize);
        EXPECT_EQ(sandbox.read(kBackup), sandbox.read(kMain));
        EXPECT_EQ(fileByte(sandbox.read(kMain), "IDX_VOLUME"), 50);
    }
    // With no backup at all, a damaged main file also leaves a working store.
    std::remove(sandbox.path(kBackup).c_str());
    sandbox.write(kMain, "bad");
    start();
    expectDefaults("damaged main, no backup");
    EXPECT_EQ(sandbox.read(kBackup).size(), kFileSize);
}

TEST_F(AcfgFlashTest, BackupFailuresAreLoggedAsTheBackups)
{
    goodFiles();
    struct Case {
        const char* what;
        const char* backup;  // null: no backup file
        const char* line;
    };
    // "short" has five bytes, the number in its log line. The last backup is exactly 16 characters
    // long, so its header reads completely and only the magic check can refuse it.
    const Case cases[] = {
        {"no backup", nullptr, "Err: open backup "},
        {"short backup", "short", "Err: Fail to read backup file header(5)"},
        {"backup with a wrong magic", "0123456789abcdef", "Err: magic number of backup file is wrong.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sandbox.write(kMain, "bad");
        std::remove(sandbox.path(kBackup).c_str());
        if (c.backup != nullptr) {
            sandbox.write(kBackup, c.backup);
        }
        testing::internal::CaptureStdout();
        start();
        // Text still buffered in stdout would be missing from the capture.
        fflush(stdout);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        EXPECT_NE(out.find("Save data to flash success for backup!(Flash Written/5mins)"), std::string::npos)
            << "both files are rewritten as a store writes them:\n"
            << out;
        // Each failure must log its own line only, so the lines of the other cases must be absent.
        for (const Case& other : cases) {
            if (&other != &c) {
                EXPECT_EQ(out.find(other.line), std::string::npos) << out;
            }
        }
    }
}

TEST_F(AcfgFlashTest, RecordsOfOtherTablesLoadItemByItem)
{
    // An unknown record, a record whose size differs from the item's, and a record of another type
    // around known records: only the known ones with matching type and count load.
    const std::string file = image({
        record("IDX_VOLUME", 1, std::string(1, 70)),
        record("IDX_OLD_ITEM", 1, "abc"),
        record("IDX_TREBLE_TIMES", 1, std::string(16, '\x07')),
        record("IDX_SOURCE", 2, std::string("\x09\x00", 2)),
        record("IDX_BLUETOOTH_ENABLE", 1, std::string(1, 1)),
    });
    // Both files are the same, so the backup cannot supply what the main file's records fail to
    // give.
    sandbox.write(kMain, file);
    sandbox.write(kBackup, file);
    start();
    EXPECT_EQ(cached(IDX_VOLUME), 70);
    // This record stands behind all the skipped ones, so loading it shows that the reader stepped
    // over each by its own size: 3 bytes, 16 bytes, and 2 bytes for one element of type 2.
    EXPECT_EQ(cached(IDX_BLUETOOTH_ENABLE), 1);
    EXPECT_EQ(cached(IDX_SOURCE), 6);
    uint8_t treble[64] = {};
    uint32_t size = 0;
    ASSERT_EQ(acfgFlashGet(IDX_TREBLE_TIMES, treble, &size), 0);
    EXPECT_EQ(size, 52u);
    // The 16 bytes of 7 were not copied even in part: the item keeps its 52-byte default, with 1
    // at byte 48.
    EXPECT_EQ(treble[0], 0);
    EXPECT_EQ(treble[48], 1);
}

TEST_F(AcfgFlashTest, FailedMainWriteLeavesTheBackupAlone)
{
    const std::string good = goodFiles();
    std::remove(sandbox.path(kMain).c_str());
    // The directory makes the main write fail. As the main file is written first, the store must
    // stop there with -5, or the only good copy would be put at risk.
    ASSERT_EQ(mkdir(sandbox.path(kMain).c_str(), 0755), 0);
    set(IDX_VOLUME, 10);
    EXPECT_EQ(acfgFlashStore(), -5);
    EXPECT_EQ(sandbox.read(kBackup), good);
    rmdir(sandbox.path(kMain).c_str());
    // The failed store did not lose the change: the cache still holds 10, and a repeated store
    // writes it to both files.
    EXPECT_EQ(acfgFlashStore(), 0);
    EXPECT_EQ(fileByte(sandbox.read(kMain), "IDX_VOLUME"), 10);
    EXPECT_EQ(fileByte(sandbox.read(kBackup), "IDX_VOLUME"), 10);
}

// Tests and harnesses end with application threads still reading settings: the cache must outlive
// them. A child keeps a reader going while it leaves through exit(); a cache freed under the
// reader ends it with the sanitizer's report instead of status 0.
TEST_F(AcfgFlashTest, AReaderStillRunningWhileTheProcessExitsReadsTheCache)
{
    // Output still buffered at the fork would be printed by both processes.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        // With the default action an abort ends the child by signal, which the parent tells apart
        // from an exit status.
        std::signal(SIGABRT, SIG_DFL);
        start();
        // Static storage lets the detached thread keep using the flag after this scope is left and
        // while the process exits.
        static std::atomic<bool> read{false};
        std::thread([] {
            for (;;) {
                uint8_t value[256] = {};
                uint32_t size = 0;
                if (acfgFlashGet(IDX_VOLUME, value, &size) != 0 || value[0] != 50) {
                    // _Exit skips exit handlers and static destructors, so status 4 (wrong read)
                    // and 3 (reader never ran) reach the parent unchanged.
                    std::_Exit(4);
                }
                read = true;
            }
        }).detach();
        if (!sbtest::waitFor([] { return read.load(); }, std::chrono::seconds(20), std::chrono::milliseconds(1))) {
            std::_Exit(3);
        }
        // The normal exit runs those handlers and destructors while the reader is still going,
        // which is the moment under test. It also keeps the child from returning into the test
        // runner.
        std::exit(0);
    }
    ASSERT_GT(pid, 0);
    std::optional<int> status;
    sbtest::waitChildExit(pid, status, std::chrono::seconds(60), std::chrono::milliseconds(10));
    // A child that hangs is killed and reaped after 60 seconds, so it neither blocks the run nor
    // stays behind as a zombie. The status remains empty, and the assertion below reports it.
    if (!status) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    ASSERT_TRUE(status.has_value()) << "the child ended";
    EXPECT_TRUE(WIFEXITED(*status)) << "signal " << (WIFSIGNALED(*status) ? WTERMSIG(*status) : 0);
    EXPECT_EQ(0, WIFEXITED(*status) ? WEXITSTATUS(*status) : -1);
}

}  // namespace
