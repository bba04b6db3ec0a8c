// The OTA transfer on the whole link stack of a simulated board: the app's frames written on the
// module's side of "/dev/ttyS2", the soundbar's answers read there, the GUI's answers given as the
// widgets give them (wrapper slot 94, download on and off), the file under the root, the real
// unzip and moves through the shell-command stand-in, and the boot flags in the MTD file of "misc".
#include "main/gui/link/protocol_ota.h"
#include "main/gui/link/wrapper_hdmi_upgrade.h"
#include "main/gui/link/wrapper_ota.h"
#include "main/gui/link/wrapper_wavrel_upgrade.h"
#include "main/gui/link/wrapper_wavrel_upgrade_priv.h"
#include "tests/support/call_log/wrapper_call_log.h"
#include "main/gui/wrapper/gui_wrapper.h"
#include "main/gui/wrapper/wrapper_nand.h"
#include "tests/main/gui/link/link_stack_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using linktest::Bytes;
namespace fs = std::filesystem;

// System paths as the soundbar sees them; the sandbox maps them under its own root. The received
// file lands in the first, and a system zip is unpacked into the second.
constexpr const char* kDownload = "/data/tmp/download";
constexpr const char* kDecompress = "/data/tmp/decompress";

// The sum comes from the function under test, so frames built with it agree with the receiver by
// construction. The literal frames and the fixed sums in the first test are what pin the algorithm
// itself.
uint8_t chk(const Bytes& b)
{
    return guiWrapperProtocolOtaChkSum(b.data(), static_cast<uint32_t>(b.size()));
}

// A frame from the app: header 0xA8, big-endian length, command, payload, checksum.
Bytes appFrame(uint8_t cmd, const Bytes& payload)
{
    // The length field counts the whole frame, header and checksum included: a one-byte payload
    // gives 6, as in A8 00 06 05 00 4C.
    const size_t len = payload.size() + OTA_FRAME_OVERHEAD;
    Bytes f{OTA_FRAME_HEAD_RCV, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len), cmd};
    f.reserve(len);
    f.insert(f.end(), payload.begin(), payload.end());
    // The checksum covers what is in the frame so far, header and length too, so it has to be
    // appended last.
    f.push_back(chk(f));
    return f;
}

// Lays out the inquiry record by hand: module at 0, name at 4, size at 24, both numbers
// little-endian. A size of 1234 is 0x4D2 and gives D2 04 00 00 at 24. The name is cut at 20 bytes,
// and one that fills them has no terminator.
Bytes inquiry(uint32_t mod, const std::string& name, uint32_t size)
{
    Bytes rec(sizeof(OtaInquireRecord), 0);
    for (int i = 0; i < 4; ++i) {
        rec[static_cast<size_t>(i)] = static_cast<uint8_t>(mod >> (8 * i));
        rec[static_cast<size_t>(24 + i)] = static_cast<uint8_t>(size >> (8 * i));
    }
    std::copy(name.begin(), name.begin() + static_cast<long>(std::min<size_t>(name.size(), 20)), rec.begin() + 4);
    return rec;
}

// Gives three characters a byte, the trailing space included. Expected strings therefore end in a
// space when compared whole, and their size divided by 3 is the number of bytes to read.
std::string hex(const Bytes& b)
{
    std::string out;
    char byte[4];
    for (uint8_t v : b) {
        std::snprintf(byte, sizeof(byte), "%02X ", v);
        out += byte;
    }
    return out;
}

Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// The soundbar's answers form one byte stream that every read consumes. A test must read an answer
// of known length before it can expect the next one, even where it ignores the content.
class OtaTest : public linktest::LinkStackTest {
protected:
    void SetUp() override
    {
        LinkStackTest::SetUp();
        // The pauses are shortened before the upgraders start, so that no wait runs at its full
        // length.
        guiWrapperOtaPauseSet(5, 20);
        guiWrapperHdmiUpgradeInit();
        guiWrapperWavrelUpgradePausesShorten(100);
        guiWrapperWavrelUpgradeInit();
        guiWrapperOtaInit();
        // With 8 the board counts as running slot A, so an install goes to the tree under
        // /data/ota/recovery. A test that wants the other slot sets 9 afterwards, which works
        // because the number is looked up at install time.
        sim.ctl("sysfs set /sys/class/ubi/ubi0/mtd_num 8");
    }
    void TearDown() override
    {
        // Taken down in the reverse order of SetUp: the OTA side, which hands files to the two
        // upgraders, ends before they do. The shortened pauses go back to 1 once their upgrader
        // has ended.
        guiWrapperOtaExit();
        guiWrapperWavrelUpgradeExit();
        guiWrapperWavrelUpgradePausesShorten(1);
        guiWrapperHdmiUpgradeExit();
        LinkStackTest::TearDown();
    }

    // The GUI's answer through wrapper slot 94.
    void permit(uint32_t mod, const std::string& name, uint32_t size, uint32_t permitArg = 0x21)
    {
        OtaPermitRecord rec{};
        rec.permit = 1;
        rec.permit_arg = permitArg;
        rec.module = mod;
        // The record starts zeroed, so a shorter name is terminated. One that fills the field is
        // not, and the receiver has to cope with that.
        std::memcpy(rec.file_name, name.data(), std::min<size_t>(name.size(), sizeof(rec.file_name)));
        rec.file_size = size;
        const GuiWidgetCbkTable table = guiWrapperCbkTableBuild();
        // In a helper this assertion ends the helper and not the test. A missing slot then shows
        // up again as a missing answer.
        ASSERT_NE(nullptr, table.slot[GUI_WIDGET_CBK_OTA_PERMIT_SET]);
        table.slot[GUI_WIDGET_CBK_OTA_PERMIT_SET](&rec);
    }

    // Everything the soundbar writes until `want` bytes came (or ten seconds passed).
    std::string answer(size_t want) const { return hex(line(want)); }

    // Offers, permits, starts and sends `content` in pieces of `piece` bytes; the answers read.
    std::string transfer(uint32_t mod, const std::string& name, const std::string& content, size_t piece = 100)
    {
        // No inquiry frame is sent first: the permit record alone gives the module, the name and
        // the size that the transfer is measured against.
        permit(mod, name, static_cast<uint32_t>(content.size()));
        std::string got = answer(7);
        guiWrapperOtaDownloadStart();
        got += answer(6);
        // As the app does, each piece waits for the soundbar's acknowledgement of the one before.
        for (size_t at = 0; at < content.size(); at += piece) {
            const size_t n = std::min(piece, content.size() - at);
            // The first payload byte is the percentage reached once this piece is in, rounded
            // down. For 700 bytes in pieces of 300 it runs 42, 85, 100. Empty content skips the
            // loop, so there is no division by zero.
            Bytes payload = {static_cast<uint8_t>((at + n) * 100 / content.size())};
            payload.insert(payload.end(), content.begin() + static_cast<long>(at),
                           content.begin() + static_cast<long>(at + n));
            send(appFrame(OTA_CMD_DOWNLOAD_CONTINUE, payload));
            got += answer(6);
        }
        // After the last piece's acknowledgement (02 00) comes a separate answer for the complete
        // file (02 03). Leaving it unread would shift the reads that follow.
        return got + answer(6);  // the whole file
    }

    std::string zipOf(const std::vector<std::pair<std::string, std::string>>& files) const
    {
        const fs::path dir = sandbox.path("/sim/zipsrc");
        fs::create_directories(dir);
        // zip runs inside the source folder so that the entries carry bare names without a path.
        // The archive sits one level up, outside the folder being packed. zip adds to an existing
        // archive, so a second call in the same sandbox would keep the first call's entries.
        std::string cmd = "cd '" + dir.string() + "' && zip -q ../sys.zip";
        for (const auto& [name, content] : files) {
            sandbox.write("/sim/zipsrc/" + name, content);
            cmd += " '" + name + "'";
        }
        EXPECT_EQ(0, std::system(cmd.c_str()));
        return sandbox.read("/sim/sys.zip");
    }

    // Joins the logged shell commands with a newline after each, so a search for several lines at
    // once also proves that they ran directly one after the other.
    std::string quorid() const
    {
        std::string all;
        for (const std::string& l : sandbox.quoridLog()) {
            all += l + "\n";
        }
        return all;
    }

    // is_empty throws for a folder that does not exist, so true means emptied but still there.
    bool emptyDir(const char* systemPath) const { return fs::is_empty(sandbox.path(systemPath)); }

    std::string flags() const { return hex(bytesOf(sandbox.read("/sim/mtd/misc.bin").substr(0, 24))); }
};

TEST_F(OtaTest, RepliesAreFramedWithTheirLengthAndChecksum)
{
    // 0x61 + 0x62 + 0x63 = 0x126; the low byte 0x26 inverted is 0xD9. With no bytes the sum is 0,
    // inverted 0xFF.
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(0xD9, guiWrapperProtocolOtaChkSum(abc, 3));
    EXPECT_EQ(0xFF, guiWrapperProtocolOtaChkSum(nullptr, 0));
    struct Case {
        Bytes msg;
        std::string frame;
    };
    // The fourth message byte counts the payload bytes after it: 2 in the third case, which gives
    // payload 00 03 and length 7. Without a payload, or with a count of 0, the frame carries a
    // single 00 and length 6.
    const Case cases[] = {
        {{0x8A, 5}, "8A 00 06 05 00 6A "},
        {{0x8A, 3, 0, 0}, "8A 00 06 03 00 6C "},
        {{0x8A, 4, 0, 2, 0, 3}, "8A 00 07 04 00 03 67 "},
        // Only OTA messages are this framer's; a length byte beyond the message is refused.
        {{0x82, 6, 0x81, 0x2D, 1}, ""},
        {{0x8A, 4, 0, 4, 1}, ""},
        {{0x8A, 0, 0, 2, 0, 0x21}, "8A 00 07 00 00 21 4D "},
    };
    std::string want;
    for (const Case& c : cases) {
        guiWrapperProtocolOtaPacketSnd(c.msg.data(), static_cast<uint32_t>(c.msg.size()));
        want += c.frame;
    }
    // The refused messages add nothing to the expected text, and a valid one follows them. A frame
    // sent for either would push that last one out of the 26 bytes read.
    EXPECT_EQ(want, answer(want.size() / 3));
    // The array holds three bytes, so the refusal has to come before the payload is read.
    EXPECT_EQ(-1, guiWrapperOtaSndPacket(4, 5, abc)) << "a payload of five bytes is refused";
}

TEST_F(OtaTest, TheUnpackerFindsFramesAcrossCallsAndStopsAtTheReceivedSize)
{
    const Bytes f = appFrame(OTA_CMD_DOWNLOAD_STOP, {3});
    EXPECT_EQ(1u, guiWrapperProtocolOtaChkSumChk(f.data(), static_cast<uint32_t>(f.size())));
    Bytes bad = f;
    // One flipped bit in the checksum is enough: the frame is otherwise well formed, so the
    // checksum is the sole reason to reject it.
    bad.back() ^= 1;
    EXPECT_EQ(0u, guiWrapperProtocolOtaChkSumChk(bad.data(), static_cast<uint32_t>(bad.size())));
    EXPECT_EQ(0u, guiWrapperProtocolOtaUnPack(bad.data(), static_cast<uint32_t>(bad.size())));
    // A frame split over two bursts is found when its second half comes.
    const Bytes piece = appFrame(OTA_CMD_DOWNLOAD_CONTINUE, bytesOf("0123456789"));
    // The frame is 15 bytes long. The first 7 are the four bytes up to the command and "012"; the
    // unpacker must keep them between calls for the other 8 to complete it.
    EXPECT_EQ(0u, guiWrapperProtocolOtaUnPack(piece.data(), 7));
    EXPECT_EQ(1u, guiWrapperProtocolOtaUnPack(piece.data() + 7, static_cast<uint32_t>(piece.size() - 7)));
    // A frame announcing 1000 bytes of which 6 arrived: the walk ends at the received bytes.
    const Bytes cut = {0xA8, 0x03, 0xE8, 2, 0, 0};
    EXPECT_EQ(0u, guiWrapperProtocolOtaUnPack(cut.data(), static_cast<uint32_t>(cut.size())));
}

TEST_F(OtaTest, AnInquiryReachesTheGuiWholeAndAShortOneIsDropped)
{
    // The first 30 bytes of this record still hold the module, the name and the size, so the short
    // inquiry is dropped for its length and not for a missing field.
    const Bytes rec = inquiry(OTA_MOD_E_SYSTEM, "sys.zip", 1234);
    // Handed to the receiver as bursts of their own: a loaded host may join bursts on the line.
    const Bytes shortOne = appFrame(OTA_CMD_INQUIRE_PERMIT, Bytes(rec.begin(), rec.begin() + 30));
    guiWrapperProtocolOtaPacketRcv(shortOne.data(), static_cast<uint32_t>(shortOne.size()));
    const Bytes ours = {0x8A, 0x00, 0x06, 0x01, 0x00, 0x6E};  // the soundbar's own header reaches no handler
    guiWrapperProtocolOtaPacketRcv(ours.data(), static_cast<uint32_t>(ours.size()));
    send(appFrame(OTA_CMD_INQUIRE_PERMIT, rec));
    const linktest::Posted p = waitPosted(E_GUI_SYS_EVT_OTA_PERMIT_CHK);
    EXPECT_EQ(rec, p.payload);
    // Looked at once the valid inquiry has come through. The other two frames were handed in
    // before it, so an event from either would be expected in the list by now.
    const std::vector<uint16_t> all = ids();
    EXPECT_EQ(1, std::count(all.begin(), all.end(), E_GUI_SYS_EVT_OTA_PERMIT_CHK));
    EXPECT_EQ(0, std::count(all.begin(), all.end(), E_GUI_SYS_EVT_OTA_DOWNLOAD_ON));
}

// The whole road of a system zip: permit, download, pieces, install into the inactive tree, flags.
TEST_F(OtaTest, ASystemZipIsDownloadedInstalledAndSwitchesTheBootSlot)
{
    const std::string zip = zipOf({{"corvand", std::string(700, 'c')}, {"Power_On.wav", "RIFF tone"}});
    // The app's start frame leads to an event for the GUI. The download itself is opened by the
    // direct start call inside the transfer, which stands for the GUI's reaction.
    send(appFrame(OTA_CMD_DOWNLOAD_START, {0}));
    waitPosted(E_GUI_SYS_EVT_OTA_DOWNLOAD_ON);
    const std::string got = transfer(OTA_MOD_E_SYSTEM, "sys.zip", zip, 300);
    EXPECT_EQ(0u, got.find("8A 00 07 00 00 21 4D 8A 00 06 01 00 6E 8A 00 06 02 00 6D ")) << got;
    EXPECT_NE(std::string::npos, got.find("8A 00 06 02 00 6D 8A 00 06 02 03 6A ")) << got;
    // Each percent once, for module 7.
    const size_t pieces = (zip.size() + 299) / 300;
    for (size_t n = 1; n <= pieces; ++n) {
        const linktest::Posted p = waitPosted(E_GUI_SYS_EVT_UPGRADE_PERCENT, n);
        ASSERT_EQ(8u, p.payload.size());
        EXPECT_EQ(7, p.payload[0]);
    }

    // Four results, then the working folders are emptied.
    EXPECT_EQ(std::string(4, '.'), [&] {
        std::string dots;
        // 28 bytes are four result frames of 7. In 04 00 03 the 00 is success and the 03 the
        // module. Each frame found adds a dot, so a failure prints how many came.
        const std::string r = answer(28);
        for (size_t at = r.find("8A 00 07 04 00 03 67"); at != std::string::npos;
             at = r.find("8A 00 07 04 00 03 67", at + 1)) {
            dots += '.';
        }
        return dots;
    }());
    waitPosted(E_GUI_SYS_EVT_OTA_UPGRADE_DONE);
    ASSERT_TRUE(apptest::eventually([&] { return emptyDir(kDownload) && emptyDir(kDecompress); })) << quorid();
    EXPECT_EQ(std::string(700, 'c'), sandbox.read("/data/ota/recovery/usr/bin/corvand"));
    EXPECT_EQ("RIFF tone", sandbox.read("/data/ota/recovery/res/tone/Power_On.wav"));
    // Four little-endian words and eight zero bytes: the first and fourth name the slot to boot,
    // now 1, and the two between are reset to FF.
    EXPECT_EQ("01 00 00 00 FF FF FF FF FF FF FF FF 01 00 00 00 00 00 00 00 00 00 00 00 ", flags());
    const std::string log = quorid();
    // The middle entry holds four commands in one string, so their order counts too: owner, mode
    // and the chmod script come before the move.
    for (const char* line : {
             "unzip -o '/data/tmp/download/sys.zip' -d '/data/tmp/decompress'\n",
             "chown -R system:system '/data/tmp/decompress/corvand'\nchmod -R 775 '/data/tmp/decompress/corvand'\n"
             "source '/data/tmp/ota_chmod.sh' '/data/ota/recovery/usr/bin/corvand'\n"
             "mv '/data/tmp/decompress/corvand' '/data/ota/recovery/usr/bin/corvand'\n",
             "mv '/data/tmp/decompress/Power_On.wav' '/data/ota/recovery/res/tone/Power_On.wav'\n",
         }) {
        EXPECT_NE(std::string::npos, log.find(line)) << line << log;
    }
}

TEST_F(OtaTest, AFailedMoveLeavesTheBootFlagsAndCleansUp)
{
    // Running from the other slot turns the target round: the install now goes to
    // /data/ota/system_a.
    sim.ctl("sysfs set /sys/class/ubi/ubi0/mtd_num 9");
    sandbox.setQuoridStatus(1, "mv");
    // Read before the transfer, since the proof is that a failed install leaves these bytes as
    // they were and the board still boots the slot it ran from.
    const std::string before = flags();
    const std::string zip = zipOf({{"sileth", "new sileth"}});
    transfer(OTA_MOD_E_SYSTEM, "sys.zip", zip, 1000);
    EXPECT_NE(std::string::npos, answer(7).find("8A 00 07 04 01 03 66"));
    waitPosted(E_GUI_SYS_EVT_OTA_UPGRADE_DONE);
    ASSERT_TRUE(apptest::eventually([&] { return emptyDir(kDecompress) && emptyDir(kDownload); })) << quorid();
    EXPECT_EQ(before, flags());
    // The logged command shows that the move was attempted, so the missing target comes from its
    // failure and not from an install that stopped earlier.
    EXPECT_NE(std::string::npos, quorid().find("mv '/data/tmp/decompress/sileth' '/data/ota/system_a/usr/bin/sileth'"));
    EXPECT_FALSE(sandbox.exists("/data/ota/system_a/usr/bin/sileth"));
}

TEST_F(OtaTest, BootFlagsSwitchToTheOtherSlotInTheFirstGoodBlock)
{
    struct Case {
        uint32_t lastBoot;
        bool badFirstBlock;
        std::string flags;
    };
    const Case cases[] = {
        {0, false, "01 00 00 00 FF FF FF FF FF FF FF FF 01 00 00 00 "},
        {1, false, "00 00 00 00 FF FF FF FF FF FF FF FF 00 00 00 00 "},
        {0, true, "01 00 00 00 FF FF FF FF FF FF FF FF 01 00 00 00 "},
    };
    for (const Case& c : cases) {
        sim.ctl("mtd set misc 0x80000 0x20000 0x800");
        if (c.badFirstBlock) {
            sim.ctl("mtd bad misc 0");
        }
        // The filler values 5, 6, 7 and 9 show which fields are rewritten. From last boot 0 the
        // words 0, 5, 6, 7 become 1, FFFFFFFF, FFFFFFFF, 1, and the eight 9s become 0.
        const uint8_t rec[24] = {static_cast<uint8_t>(c.lastBoot), 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 7, 0, 0, 0,
                                 9, 9, 9, 9, 9, 9, 9, 9};
        ASSERT_EQ(0, guiWrapperNandUpgFlagSet(rec));
        ASSERT_EQ(0, guiWrapperOtabootPartitionSet());
        const std::string misc = sandbox.read("/sim/mtd/misc.bin");
        // With the first block bad, the flags are expected at the start of the second, 0x20000
        // bytes on.
        const size_t at = c.badFirstBlock ? 0x20000 : 0;
        EXPECT_EQ(c.flags + "00 00 00 00 00 00 00 00 ", hex(bytesOf(misc.substr(at, 24)))) << c.lastBoot;
    }
    for (const char* mtd : {"8", "9"}) {
        sim.ctl(std::string("sysfs set /sys/class/ubi/ubi0/mtd_num ") + mtd);
        EXPECT_EQ(mtd[0] == '8' ? 1 : 0, guiWrapperOtaRunPartIsAChk()) << mtd;
    }
}

TEST_F(OtaTest, NamesThatAreNotPlainFileNamesAreRefused)
{
    // Sixteen plain letters have nothing against them but their length; the other names carry a
    // path, a leading dot, a space or shell characters.
    for (const std::string name : {"../x", "a;reboot", ".hidden", "abcdefghijklmnop", "a b", "$(reboot)"}) {
        permit(OTA_MOD_E_SYSTEM, name, 10);
        // The permit is answered even for these names, as the name is judged at the start. Its 7
        // bytes are read away so that the next read begins at the refusal, 01 01.
        answer(7);
        EXPECT_EQ(-1, guiWrapperOtaDownloadStart()) << name;
        EXPECT_EQ("8A 00 06 01 01 6D ", answer(6)) << name;
        EXPECT_EQ(std::string::npos, quorid().find(name)) << name;
    }
    EXPECT_TRUE(emptyDir(kDownload));
    // Where "../x" would have landed, had it been joined to the download folder.
    EXPECT_FALSE(sandbox.exists("/data/tmp/x"));
}

TEST_F(OtaTest, NothingIsWrittenPastTheAnnouncedSize)
{
    permit(OTA_MOD_E_MAX - 1, "other.bin", 10);
    answer(7);
    EXPECT_EQ(0, guiWrapperOtaDownloadStart());
    answer(6);
    // The leading 'd' is 0x64, the percentage 100. Sixteen data bytes follow for an announced size
    // of 10, so "ABCDEF" must be dropped while the file still counts as complete.
    send(appFrame(OTA_CMD_DOWNLOAD_CONTINUE, bytesOf("d0123456789ABCDEF")));
    // Module 4 is queued and its upgrade does nothing but answer.
    EXPECT_EQ("8A 00 06 02 00 6D 8A 00 06 02 03 6A 8A 00 07 04 00 04 66 ", answer(19));
    send(appFrame(OTA_CMD_DOWNLOAD_CONTINUE, bytesOf("dXYZ")));
    EXPECT_EQ("8A 00 06 02 00 6D ", answer(6)) << "a later piece finds no open file";
    EXPECT_EQ("0123456789", sandbox.read("/data/tmp/download/other.bin"));
}

// The module files go to their upgraders, one after the other in arrival order, and each
// upgrader's own result is answered.
TEST_F(OtaTest, ModuleFilesAreAppliedInArrivalOrderWithTheirUpgradersResults)
{
    sim.ctl("wavrel status 6 1");  // the receiver is linked, so the module takes its programming
    // Marks the command log here, so that the search below sees just what these transfers caused.
    const size_t from = mark();
    std::string all = transfer(OTA_MOD_E_WAVREL_RX, "rx.bin", "rx firmware");
    all += transfer(OTA_MOD_E_WAVREL_TX, "tx.bin", "tx firmware");
    // An HDMI file the chip's upgrader refuses (not its firmware format).
    all += transfer(OTA_MOD_E_HDMI, "hdmi.bin", "not a firmware file at all, too short");
    for (const char* want : {"8A 00 07 04 00 01 69 ", "8A 00 07 04 00 02 68 ", "8A 00 07 04 01 00 69 "}) {
        // The results interleave with the transfers' answers: read on until this one came.
        for (std::string more = "-"; all.find(want) == std::string::npos && !more.empty();) {
            more = answer(1);
            all += more;
        }
        ASSERT_NE(std::string::npos, all.find(want)) << want << all;
    }
    EXPECT_LT(all.find("8A 00 07 04 00 01 69"), all.find("8A 00 07 04 00 02 68")) << all;
    // The receiver was programmed (its entry, 88) before the transmitter (its entry, 10 17).
    const std::vector<std::string> lines = commands(from);
    // A line that is not found gives the size of the list, which would also satisfy "later than
    // the receiver". The second comparison below rules that out for the transmitter.
    const auto at = [&lines](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) - lines.begin();
    };
    EXPECT_LT(at("W 14 60 88 00 00 00 00 01"), at("W 14 60 10 17 00 00 00 01"));
    EXPECT_LT(at("W 14 60 10 17 00 00 00 01"), static_cast<long>(lines.size()));
    EXPECT_FALSE(sandbox.exists("/data/tmp/download/hdmi.bin")) << "a failed file is deleted";
}

TEST_F(OtaTest, StopsAnswerAndEmptyTheFoldersByReason)
{
    struct Case {
        uint32_t reason;
        bool kept;
    };
    for (const Case& c : {Case{2, true}, Case{3, false}, Case{5, false}}) {
        // Filled again for each reason, since the round before may have emptied both folders.
        sandbox.write("/data/tmp/download/part.bin", "part");
        sandbox.write("/data/tmp/decompress/x", "x");
        guiWrapperOtaDownloadStop(c.reason);
        EXPECT_EQ("8A 00 06 03 00 6C ", answer(6)) << c.reason;
        EXPECT_EQ(c.kept, sandbox.exists("/data/tmp/download/part.bin")) << c.reason;
        EXPECT_EQ(c.kept, sandbox.exists("/data/tmp/decompress/x")) << c.reason;
    }
    send(appFrame(OTA_CMD_DOWNLOAD_STOP, {3}));
    // The reason from the app's stop frame reaches the GUI as the first payload byte.
    EXPECT_EQ(3, waitPosted(E_GUI_SYS_EVT_OTA_DOWNLOAD_OFF).payload.at(0));

    sandbox.write("/data/tmp/download/part.bin", "part");
    // Written out by hand, checksum included: A8 + 06 + 05 = B3, inverted 4C.
    send({0xA8, 0x00, 0x06, 0x05, 0x00, 0x4C});
    EXPECT_EQ("8A 00 06 05 00 6A ", answer(6));
    EXPECT_EQ(0, waitPosted(E_GUI_SYS_EVT_OTA_UPGRADE_DONE).payload.at(0));
    // Checked without waiting, so the folder has to be empty by the time the event is posted.
    EXPECT_TRUE(emptyDir(kDownload));
}

}  // namespace
