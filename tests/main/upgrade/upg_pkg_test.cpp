// Whole upgrade attempts against the loopback server: the package walk, normal mode (one package,
// one flash) and segment mode (unit by unit), with good and hostile packages.
#include "main/upgrade/upg_pkg.h"

#include "main/upgrade/upg_ctrl.h"
#include "main/upgrade/upg_id.h"
#include "main/upgrade/upg_log.h"
#include "main/upgrade/upg_seg.h"
#include "tests/main/upgrade/upg_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using upgtest::checksumLine;
using upgtest::MtdPart;
using upgtest::patternBytes;
using upgtest::ZipEntry;

// 2 MiB, which is 16 erase blocks of the 0x20000 bytes that the attempts' partition tables use.
// Unit offsets and checksum lines in the segment tests are built from it.
constexpr uint32_t kUnit = 2097152;

// The casts matter where char is signed: a byte such as 0x80 would otherwise set all the higher
// bits. Low byte first, so 34 12 reads as 0x1234.
uint32_t le16(const std::string& b, size_t at)
{
    return static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8);
}

uint32_t le32(const std::string& b, size_t at)
{
    return le16(b, at) | (le16(b, at + 2) << 16);
}

// Offsets of the local headers and of the central directory, read the way a zip reader would.
struct Layout {
    // Entry i has its local header at headers[i] and its contents at data[i]; the two vectors grow
    // together.
    std::vector<uint32_t> headers;
    std::vector<uint32_t> data;
    // The first offset that holds no local header, which is where the entries end.
    uint32_t central = 0;
};

// Steps from entry to entry by the sizes in the local headers, so it needs a whole zip whose
// headers carry them, as makeZip builds. A zip written as a stream, with zero sizes there, would
// lead it astray.
Layout layoutOf(const std::string& zip)
{
    Layout l;
    uint32_t at = 0;
    // The local header signature, the bytes 50 4b 03 04 read low byte first. The central directory
    // begins with another one and so ends the loop.
    while (le32(zip, at) == 0x04034b50) {
        l.headers.push_back(at);
        // A local header has 30 fixed bytes, then the name and the extra field, whose lengths are
        // at 26 and 28. For "boot.img" at 0 without an extra field the contents start at 38, and
        // 3000 stored bytes put the next header at 3038.
        const uint32_t data = at + 30 + le16(zip, at + 26) + le16(zip, at + 28);
        l.data.push_back(data);
        at = data + le32(zip, at + 18);
    }
    l.central = at;
    return l;
}

// Open-ended, as the client asks for everything from an offset and stops reading when it has
// enough.
std::string range(uint32_t from)
{
    return "bytes=" + std::to_string(from) + "-";
}

using UpgPkgMapTest = sbtest::SandboxTest;

TEST_F(UpgPkgMapTest, ImagesMapToPartitionsFoundInProcMtd)
{
    struct MapCase {
        const char* image;
        const char* partition;  // null: no row
        bool exact;
    };
    // "boot.img.signed" shows the two lookups differ: the partition mapping accepts a name that
    // begins with a known image, while upgDlIsMappedImageName wants the whole name.
    const MapCase maps[] = {
        {"boot.img", "boot_a", true},       {"boot.img.signed", "boot_a", false}, {"bl2.img", "bl2", true},
        {"recovery.ubi", "recovery", true}, {"kernel.img", nullptr, false},       {"../boot.img", nullptr, false},
    };
    for (const auto& m : maps) {
        SCOPED_TRACE(m.image);
        char out[64] = {};
        EXPECT_EQ(upgDlMapPartitionName(m.image, out, sizeof out), m.partition ? 0 : -1);
        EXPECT_STREQ(out, m.partition ? m.partition : "");
        EXPECT_EQ(upgDlIsMappedImageName(m.image), m.exact);
    }

    // The control block is global and keeps what earlier code left in it, so the test sets the
    // count and each field that the check is meant to read.
    UpgDlControl& ctrl = gDlControl;
    ctrl.mImgCount = 1;
    snprintf(ctrl.mImg[0].mName, sizeof ctrl.mImg[0].mName, "boot.img");
    ctrl.mImg[0].mPartSize = 0x3000;
    ctrl.mImg[0].mHeader.uncomp_size = 0x3000;
    EXPECT_EQ(upgDlCheckPartSize(&ctrl), 0);  // a full partition fits
    ctrl.mImg[0].mHeader.uncomp_size = 0x3001;
    EXPECT_EQ(upgDlCheckPartSize(&ctrl), -1);
    ctrl.mImg[0].mHeader.uncomp_size = 0x80000000u;  // no negative size slips through
    EXPECT_EQ(upgDlCheckPartSize(&ctrl), -1);
}

// A partition is found by its whole quoted name: one whose name only starts like it is another.
TEST_F(UpgPkgMapTest, PartitionsAreFoundByTheirWholeNameInProcMtd)
{
    // The table lists this name with a "q" added, 64 characters in all, so a comparison cut at 63
    // would wrongly find it.
    const std::string name63(63, 'p');
    // The longer names stand before the shorter ones, "bl2_backup" before "bl2" and "kernel2"
    // before "kernel", so a search by beginning would stop at the wrong row and return its size.
    upgtest::writeMtd(sandbox, {{"bl2_backup", 0x1000, 0x100},
                                {"bl2", 0x2000, 0x200},
                                {"kernel2", 0x3000, 0x300},
                                {"kernel", 0x4000, 0x400},
                                {"boot_a", 0x5000, 0x500},
                                {"boot_b", 0x6000, 0x600},
                                {"user data", 0x7000, 0x700},
                                {name63 + "q", 0x8000, 0x800}});
    struct Case {
        std::string partition;
        uint32_t size;  // 0: not found
    };
    // Not found: the start of "boot_a" and "boot_b", a name longer than every listed one, one not
    // listed, and the first 63 characters of a longer name.
    const Case cases[] = {
        {"bl2", 0x2000}, {"kernel", 0x4000}, {"kernel2", 0x3000}, {"boot_a", 0x5000}, {"user data", 0x7000},
        {"boot", 0},     {"kernel20", 0},    {"system_a", 0},     {name63, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.partition);
        UpgDlImageRec rec{};
        EXPECT_EQ(upgUtlGetPartInfoByName(c.partition.c_str(), &rec), c.size != 0 ? 0 : -1);
        EXPECT_EQ(rec.mPartSize, c.size);
        // Each row's erase size is a sixteenth of its size, 0x2000 with 0x200, so one number per
        // case checks both fields. When nothing is found both must stay 0.
        EXPECT_EQ(rec.mEraseSize, c.size / 0x10);
    }
}

TEST_F(UpgPkgMapTest, AFlashUnitIsTheSmallestWholeNumberOfEraseBlocksFromTwoMebibytes)
{
    // An erase size of 0x30000 is 196608 bytes; ten blocks fall short of 2097152, so eleven give
    // 2162688. A block of 4 MiB is already larger than the minimum and is a unit by itself. Zero
    // is refused, as no number of such blocks reaches the minimum.
    const struct {
        uint32_t erase;
        int32_t result;
        int32_t unit;
    } cases[] = {{0x10000, 0, 2097152}, {0x20000, 0, 2097152},  {0x40000, 0, 2097152},
                 {0x30000, 0, 2162688}, {0x400000, 0, 4194304}, {0, -1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.erase);
        UpgDlControl& ctrl = gDlControl;
        ctrl.mImgCount = 1;
        ctrl.mImg[0].mEraseSize = c.erase;
        // Cleared each time, since the global record keeps the last case's unit and the refused
        // case expects 0.
        ctrl.mImg[0].mFlashUnit = 0;
        EXPECT_EQ(upgDlSegSetFlashUnitSize(&ctrl), c.result);
        EXPECT_EQ(ctrl.mImg[0].mFlashUnit, c.unit);
    }
}

TEST_F(UpgPkgMapTest, LocalHeadersWithNamesBeyondTheRecordOrTheFetchAreRefused)
{
    uint8_t buf[UPG_PKG_HEADER_FETCH] = {};
    // Builds a header with a signature and a name length, everything else in the fixed part being
    // zero. The fill runs to the end of the buffer, so a name length that is too large finds more
    // plausible letters, not a terminator that would hide the mistake.
    const auto header = [&](uint16_t nameLen, char fill) {
        memset(buf, 0, sizeof buf);
        const uint8_t fixed[] = {0x50, 0x4b, 0x03, 0x04};
        memcpy(buf, fixed, sizeof fixed);
        buf[26] = static_cast<uint8_t>(nameLen);
        buf[27] = static_cast<uint8_t>(nameLen >> 8);
        memset(buf + 30, fill, sizeof buf - 30);
    };
    UpgZipLocalHeader hdr{};
    char name[UPG_IMG_NAME_LEN];
    // 65 characters is the longest name taken; 66, the first length in the loop after the empty
    // name, is already refused.
    header(65, 'a');
    ASSERT_EQ(upgDlParseImgHeader(buf, &hdr, name), 0);
    EXPECT_EQ(strlen(name), 65u);
    for (uint16_t len : {uint16_t{0}, uint16_t{66}, uint16_t{98}, uint16_t{99}, uint16_t{0xffff}}) {
        SCOPED_TRACE(len);
        header(len, 'a');
        EXPECT_EQ(upgDlParseImgHeader(buf, &hdr, name), -1);
    }
    header(8, 'b');
    // The name starts at 30, so this is its fourth character: the header says 8 while a C string
    // would end after 3.
    buf[33] = 0;  // a NUL inside the name
    EXPECT_EQ(upgDlParseImgHeader(buf, &hdr, name), -1);
    buf[0] = 0x51;
    EXPECT_EQ(upgDlParseImgHeader(buf, &hdr, name), -1);
}

// Prepares a device on which an attempt goes ahead: the local ID file says version 7 and the
// served ones say 8. A test serves a package, runs an attempt, then checks the server's requests,
// the log, the flashing calls and the files left behind.
class UpgPkgTest : public upgtest::UpgAppTest {
protected:
    void SetUp() override
    {
        UpgAppTest::SetUp();
        sandbox.write(UPG_ID_LOCAL_PATH, "Version=7\n");
        upgtest::writeMtd(sandbox, {{"bl2", 0x100000, 0x20000},
                                    {"boot_a", 0x800000, 0x20000},
                                    {"boot_b", 0x800000, 0x20000},
                                    {"system_a", 0x1000000, 0x20000}});
    }

    // Serves a normal-mode package with its ID file.
    void serveNormal(const std::string& zip, int imageCount, const std::string& checksums)
    {
        // The checksum text must bring its own newlines. The ID file is kept in a member so that a
        // test can compare the saved local copy with it byte for byte.
        server.setFile("/update.zip", zip);
        idFile = "Version=8\nFile_Size=" + std::to_string(zip.size()) + "\nImage_Count=" + std::to_string(imageCount) +
                 "\n" + checksums;
        server.setFile("/upg_id_file.bin", idFile);
    }

    // Every request for the path in the order the server got it, resumed tries included; fetchesOf
    // leaves those out.
    std::vector<std::string> rangesOf(const std::string& path) const
    {
        std::vector<std::string> out;
        for (const auto& r : server.requests()) {
            if (r.path == path) {
                out.push_back(r.range);
            }
        }
        return out;
    }

    // The fetches the attempt started, in order, from the log's "[Download Start]" lines: on a loaded
    // machine a try can break off past curl's low-speed limit or never connect within its 1 s, and
    // the resumed tries are the same fetch going on. Each fetch must have reached the server: a try
    // that never connected is resumed from its own offset, so its range is asked for all the same.
    std::vector<std::string> fetchesOf(const std::string& path) const
    {
        std::vector<std::string> fetches;
        const std::string log = sandbox.read(UPG_LOG_FILE);
        static constexpr char kStart[] = "[Download Start]from:";
        static constexpr char kOffset[] = ", offset:";
        // Walks log entries of the form "[Download Start]from:<url>, offset:<number>".
        for (size_t at = log.find(kStart); at != std::string::npos; at = log.find(kStart, at + 1)) {
            const size_t urlAt = at + sizeof kStart - 1;
            const size_t offsetAt = log.find(kOffset, urlAt);
            // Takes the entry if its URL ends in path, by comparing the characters just before ",
            // offset:". The length test comes first, so that the subtraction below it cannot reach
            // back beyond the URL's start.
            if (offsetAt == std::string::npos || offsetAt - urlAt < path.size() ||
                log.compare(offsetAt - path.size(), path.size(), path) != 0) {
                continue;
            }
            const unsigned long from = std::strtoul(log.c_str() + offsetAt + sizeof kOffset - 1, nullptr, 10);
            // An offset of 0 is asked for without a range.
            fetches.push_back(from == 0 ? std::string() : range(from));
        }
        const auto served = rangesOf(path);
        // Counts are compared, not mere presence: when two fetches start at 0, the server must
        // have seen at least two requests without a range. More are allowed, as retries add to
        // them.
        for (const auto& f : fetches) {
            EXPECT_GE(std::count(served.begin(), served.end(), f), std::count(fetches.begin(), fetches.end(), f))
                << "never asked of the server: \"" << f << '"';
        }
        return fetches;
    }

    std::string idFile;
};

// One attempt from the version check to the reboot, with two stored images in a single package
// that is flashed in one call.
TEST_F(UpgPkgTest, NormalModeWalksTheHeadersFetchesVerifiesFlashesAndReboots)
{
    const std::string boot = patternBytes(3000, 11);
    const std::string system = patternBytes(5000, 12);
    const std::string zip = upgtest::makeZip(sandbox, {{"boot.img", boot}, {"system.ubi", system}});
    serveNormal(zip, 2, checksumLine("update.zip", zip, 0, zip.size() - 1) + "\n");

    ASSERT_EQ(runAttempt(), static_cast<uint32_t>(UPG_STATUS_DONE));

    const Layout l = layoutOf(zip);
    ASSERT_EQ(l.headers.size(), 2u);
    // The header walk (both entries and the central directory; the one at 0 needs no Range), then
    // the package from 0.
    const std::vector<std::string> expected{"", range(l.headers[1]), range(l.central), ""};
    // With these sizes the second header is at 3038 and the central directory at 8078, so the list
    // reads: no range, "bytes=3038-", "bytes=8078-", no range.
    EXPECT_EQ(fetchesOf("/update.zip"), expected);
    const auto calls = upgtest::quellipCalls(sandbox);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, "/data/misc/update.zip");
    EXPECT_EQ(calls[0].length, std::to_string(zip.size()));
    EXPECT_EQ(calls[0].sha256, upgtest::sha256Hex(zip));
    const auto quorid = sandbox.quoridLog();
    ASSERT_FALSE(quorid.empty());
    // The reboot has to be the last command, so that nothing is still to be done when the device
    // goes down.
    EXPECT_EQ(quorid.back(), "reboot -f");
    EXPECT_EQ(sandbox.read(UPG_ID_LOCAL_PATH), idFile);
    EXPECT_FALSE(sandbox.exists("/data/misc/update.zip"));
}

TEST_F(UpgPkgTest, ADroppedPackageIsResumedAndStillFlashedWhole)
{
    const std::string boot = patternBytes(400000, 13);
    const std::string zip = upgtest::makeZip(sandbox, {{"boot.img", boot}});
    serveNormal(zip, 1, checksumLine("update.zip", zip, 0, zip.size() - 1) + "\n");
    // Every response runs to the end of the file unless the client stops reading: the probe and the
    // first header fetch pass byte 250000 too, then the whole package is dropped there.
    server.dropAt("/update.zip", 250000, 3);

    ASSERT_EQ(runAttempt(), static_cast<uint32_t>(UPG_STATUS_DONE));
    const auto ranges = rangesOf("/update.zip");
    ASSERT_FALSE(ranges.empty());
    // The last request continues at the byte where the response was dropped, so the part already
    // received is kept. The digest below then shows that no byte was lost or doubled where the two
    // pieces meet.
    EXPECT_EQ(ranges.back(), range(250000));
    const auto calls = upgtest::quellipCalls(sandbox);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].sha256, upgtest::sha256Hex(zip));
}

// Each case breaks one rule and must end as failed with its own reason in the log, without a
// flashing call, a leftover package, a changed local ID file or a reboot.
TEST_F(UpgPkgTest, BadPackagesAreNeverFlashed)
{
    const std::string boot = patternBytes(3000, 21);
    const std::string system = patternBytes(5000, 22);
    struct Case {
        const char* what;
        std::vector<ZipEntry> entries;
        int imageCount;
        int checksum;  // 0 right, 1 wrong digest, 2 upper case
        // Size of boot_a for the case; 2999 is one byte less than the 3000-byte image needs.
        uint32_t bootPartition;
        // Text the log must contain, so that a case refused for some other reason does not pass.
        const char* logged;
    };
    const std::vector<Case> cases{
        {"wrong digest", {{"boot.img", boot}}, 1, 1, 0x800000, "benchmark not match, data verify failed"},
        {"upper-case digest", {{"boot.img", boot}}, 1, 2, 0x800000, "benchmark not match, data verify failed"},
        {"image larger than its partition",
         {{"boot.img", boot}},
         1,
         0,
         2999,
         "boot.img: Image size:3000 > Partition size:2999"},
        {"an image of no partition",
         {{"kernel.img", boot}},
         1,
         0,
         0x800000,
         "Mapping kernel.img to partition failed unsupported image"},
        {"a path for a name",
         {{"../boot.img", boot}},
         1,
         0,
         0x800000,
         "Mapping ../boot.img to partition failed unsupported image"},
        {"five entries",
         {{"boot.img", boot}, {"bl2.img", boot}, {"system.ubi", system}, {"tee.img", boot}, {"recovery.ubi", boot}},
         5,
         0,
         0x800000,
         "request imgs num: 5, only support 4 images"},
        {"image count differs",
         {{"boot.img", boot}, {"system.ubi", system}},
         1,
         0,
         0x800000,
         "Image number incorrect, ImgCnt in ID:1, ImgCnt in pkg:2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        upgtest::writeMtd(sandbox, {{"boot_a", c.bootPartition, 0x20000}, {"system_a", 0x1000000, 0x20000}});
        const std::string zip = upgtest::makeZip(sandbox, c.entries);
        // Removed so that a flashing call is reported under the case that made it.
        std::remove(sandbox.path("/sim/quellip.log").c_str());
        std::string other = zip;
        // Flipping one bit in a copy gives a well-formed digest of other data; the package served
        // stays as it was built.
        other[0] = static_cast<char>(other[0] ^ 1);
        std::string line = checksumLine("update.zip", c.checksum == 1 ? other : zip, 0, zip.size() - 1);
        if (c.checksum == 2) {
            std::transform(line.begin(), line.end(), line.begin(), ::toupper);
            // The capitals also hit the file name, so its ten characters are put back and the
            // digest alone is left in upper case.
            line.replace(0, 10, "update.zip");
        }
        serveNormal(zip, c.imageCount, line + "\n");
        EXPECT_EQ(runAttempt(), static_cast<uint32_t>(UPG_STATUS_FAILED));
        EXPECT_NE(sandbox.read(UPG_LOG_FILE).find(c.logged), std::string::npos) << sandbox.read(UPG_LOG_FILE);
        EXPECT_TRUE(upgtest::quellipCalls(sandbox).empty());
        EXPECT_FALSE(sandbox.exists("/data/misc/update.zip"));
        // The unchanged version 7 also keeps the upgrade due for the next case.
        EXPECT_EQ(sandbox.read(UPG_ID_LOCAL_PATH), "Version=7\n");
    }
    // Checked once after the loop, over the commands of all the cases together.
    for (const auto& line : sandbox.quoridLog()) {
        EXPECT_EQ(line.find("reboot"), std::string::npos) << line;
    }
}

// Adds packages that are flashed in units: the ID file sets Low_Memory, has a checksum line for
// each unit, and the package is served as update.bin. Tests work out the expected ranges from
// dataAt, the offset of the image within the zip.
class UpgSegTest : public UpgPkgTest {
protected:
    // Serves a segment-mode package of one stored image with a checksum line per unit.
    void serveSegments(const std::string& name, const std::string& image, bool deflate = false,
                       std::vector<bool> lines = {true, true, true})
    {
        zip = upgtest::makeZip(sandbox, {{name, image, deflate}});
        server.setFile("/update.bin", zip);
        std::string checks;
        // Offsets in the checksum lines count from the start of the image, not of the zip. An
        // image of 5000000 bytes gives 0 - 2097151, 2097152 - 4194303 and the shorter 4194304 -
        // 4999999.
        for (size_t first = 0, unit = 0; first < image.size(); first += kUnit, ++unit) {
            const size_t last = std::min<size_t>(first + kUnit, image.size()) - 1;
            // A false entry leaves out that unit's line, so the unit cannot verify; units beyond
            // the end of the vector get theirs.
            if (unit >= lines.size() || lines[unit]) {
                checks += checksumLine(name, image, first, last) + "\n";
            }
        }
        idFile = "Version=8\nLow_Memory=true\nFile_Size=" + std::to_string(zip.size()) + "\nImage_Count=1\n" + checks;
        server.setFile("/upg_id_file.bin", idFile);
        dataAt = layoutOf(zip).data.empty() ? 0 : layoutOf(zip).data[0];
    }

    // The fetches of the units, in order.
    std::vector<std::string> unitRanges() const
    {
        auto ranges = fetchesOf("/update.bin");
        // The two header fetches come first.
        return std::vector<std::string>(ranges.begin() + std::min<size_t>(2, ranges.size()), ranges.end());
    }

    // The second unit's first response carries a byte altered, however many responses passed that
    // byte before it (the probe, the first header fetch, the first unit's, and any retries of them);
    // or that response breaks off before the byte, past the client's low-speed limit, and its
    // resumption carries it. Either way the unit fails its check and is fetched again at its offset.
    void expectTheAlteredUnitFetchedAgain(bool brokenOff)
    {
        const std::string image = patternBytes(5000000, 32);
        serveSegments("boot.img", image);
        // With the image at 38 the unit starts at 2097190, the altered byte is at 2098190, and the
        // optional break at 2097690 comes before it.
        const uint32_t unit = dataAt + kUnit;
        server.corruptAt("/update.bin", unit + 1000, 1, unit);
        if (brokenOff) {
            server.stallAt("/update.bin", unit + 500, 1, unit);
        }

        ASSERT_EQ(runAttempt(), static_cast<uint32_t>(UPG_STATUS_DONE));
        // The second unit's offset stands twice, for the fetch that fails the check and for its
        // repeat. A resumed try does not add an entry, so the list is the same with and without
        // the break.
        const std::vector<std::string> ranges{range(dataAt), range(unit), range(unit), range(unit + kUnit)};
        EXPECT_EQ(unitRanges(), ranges);
        const auto calls = upgtest::quellipCalls(sandbox);
        // Four fetches but three flashes: the altered copy must not reach the flashing program.
        ASSERT_EQ(calls.size(), 3u);
        for (size_t i = 0; i < calls.size(); ++i) {
            SCOPED_TRACE(calls[i].args);
            EXPECT_EQ(calls[i].sha256, upgtest::sha256Hex(image.substr(i * kUnit, kUnit)));
        }
    }

    std::string zip;
    uint32_t dataAt = 0;
};

TEST_F(UpgSegTest, AnImageIsFetchedCheckedAndFlashedOneUnitAtATime)
{
    const std::string image = patternBytes(5000000, 31);
    serveSegments("boot.img", image);

    ASSERT_EQ(runAttempt(), static_cast<uint32_t>(UPG_STATUS_DONE));
    const std::vector<std::string> ranges{range(dataAt), range(dataAt + kUnit), range(dataAt + 2 * kUnit)};
    EXPECT_EQ(unitRanges(), ranges);
    const auto calls = upgtest::quellipCalls(sandbox);
    ASSERT_EQ(calls.size(), 3u);
    // The arguments are image name, offset in the image, length and a flag that is 1 for the last
    // unit. The lengths add up to the image: 4194304 + 805696 = 5000000.
    const struct {
        const char* args;
        size_t first;
        size_t length;
    } expected[] = {{"boot.img 0 2097152 0", 0, kUnit},
                    {"boot.img 2097152 2097152 0", kUnit, kUnit},
                    {"boot.img 4194304 805696 1", 2 * kUnit, 805696}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(calls[i].args, expected[i].args);
        // All units pass through the same file, so one must be flashed before the next is fetched
        // over it; the digests below would show a mix-up.
        EXPECT_EQ(calls[i].file, "/tmp/update/update.bin");
        EXPECT_EQ(calls[i].length, std::to_string(expected[i].length));
        EXPECT_EQ(calls[i].sha256, upgtest::sha256Hex(image.substr(expected[i].first, expected[i].length)));
    }
    EXPECT_EQ(sandbox.quoridLog().back(), "reboot -f");
    EXPECT_EQ(sandbox.read(UPG_ID_LOCAL_PATH), idFile);
    EXPECT_FALSE(sandbox.exists("/tmp/update/update.bin"));
}

TEST_F(UpgSegTest, AUnitThatFailsItsCheckIsFetchedAgainAtTheSameOffset)
{
    expectTheAlteredUnitFetchedAgain(false);
}

TEST_F(UpgSegTest, AUnitWhoseResumedFetchFailsItsCheckIsFetchedAgainAtTheSameOffset)
{
    expectTheAlteredUnitFetchedAgain(true);
}

TEST_F(UpgSegTest, AUnitThatNeverVerifiesEndsTheAttemptAfterTheBudget)
{
    const std::string image = patternBytes(kUnit + 1000, 33);
    // The image is one full unit and 1000 bytes more, and the second unit gets no checksum line,
    // so its correct bytes fail every time.
    serveSegments("boot.img", image, false, {true, false});

    ASSERT_EQ(runAttempt(), static_cast<uint32_t>(UPG_STATUS_FAILED));
    const auto ranges = unitRanges();
    // The budget is 30 fetches of the same unit, counted as fetches started, so tries resumed on a
    // slow machine do not disturb the number.
    EXPECT_EQ(std::count(ranges.begin(), ranges.end(), range(dataAt + kUnit)), 30);
    const auto calls = upgtest::quellipCalls(sandbox);
    // The first unit was flashed before the second was fetched, and its last-unit flag is 0.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, "boot.img 0 2097152 0");
    EXPECT_FALSE(sandbox.exists("/tmp/update/update.bin"));
}

TEST_F(UpgSegTest, AFlashingFailureStopsTheRemainingFetches)
{
    const std::string image = patternBytes(5000000, 34);
    serveSegments("boot.img", image);
    // The prefix fits the second unit alone, because the first unit's arguments begin with
    // "boot.img 0".
    upgtest::setQuellipStatus(sandbox, 1, "boot.img 2097152");

    ASSERT_EQ(runAttempt(), static_cast<uint32_t>(UPG_STATUS_FAILED));
    const std::vector<std::string> ranges{range(dataAt), range(dataAt + kUnit)};
    EXPECT_EQ(unitRanges(), ranges);
    // The second call is the one that fails. No third range is asked for, and a failed flash is
    // not repeated.
    EXPECT_EQ(upgtest::quellipCalls(sandbox).size(), 2u);
    for (const auto& line : sandbox.quoridLog()) {
        EXPECT_EQ(line.find("reboot"), std::string::npos) << line;
    }
}

TEST_F(UpgSegTest, OnlyStoredImagesOfTheMapReachTheFlashingProgram)
{
    const std::string image = patternBytes(300000, 35);
    struct Case {
        const char* name;
        bool deflate;
    };
    // The first name is not a whole name of the map, the second would map to a partition by its
    // beginning but is not exact, and the third is a known image that is compressed. The 300000
    // bytes fit in one unit, so a single wrong call would show up.
    const Case cases[] = {{"boot.img;reboot", false}, {"boot.img.signed", false}, {"boot.img", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(sandbox.path("/sim/quellip.log").c_str());
        serveSegments(c.name, image, c.deflate);
        EXPECT_EQ(runAttempt(), static_cast<uint32_t>(UPG_STATUS_FAILED));
        EXPECT_TRUE(upgtest::quellipCalls(sandbox).empty());
    }
    // Also catches the word after the semicolon in the first name, should it ever be run as a
    // command.
    for (const auto& line : sandbox.quoridLog()) {
        EXPECT_EQ(line.find("reboot"), std::string::npos) << line;
    }
}

}  // namespace
