/*
 * Runs the attribute readers and the uevent parser over files written into a sandbox. Parsing does
 * more than fill a DmhBlkUeventAttr: a fitting DEVNAME also leads to mkdir, chmod and a FUSE
 * mounter, and a mount that counts as successful is stored in the record that uDmGetMntInfo reads.
 * The tests therefore look at three places after a parse: the returned fields, the log of shell
 * commands and the mount record. That record outlives a test, so it is reset after each one.
 */
#include "main/device_mngr/dmh_attr.h"

#include "main/device_mngr/dm_mount.h"
#include "main/gui/wrapper/wrapper_usb.h"
#include "tests/main/am/app_harness.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class DmhAttrTest : public sbtest::SandboxTest {
protected:
    static void SetUpTestSuite()
    {
        // Both steps are done once for the suite; the failure test later counts the lines this
        // callback logs.
        apptest::startFramework();
        // What the USB wrapper registers at its init; the recorder logs the calls in its place.
        dmhUdiskPlugStsCbkSet(guiWrapperUsbUdiskPlugStsSet);
    }
    // Without this, a mount recorded by one test would still be there when another expects
    // DMR_NOT_MOUNTED.
    void TearDown() override { dmModifyMntInfo(0, nullptr); }

    static size_t count(const std::vector<std::string>& lines, const std::string& line)
    {
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
    }
    std::vector<std::string> wrapperLog() const
    {
        std::vector<std::string> lines;
        std::string text = sandbox.read("/sim/gui_wrapper.log");
        // Each turn takes the text up to the next newline and restarts just after it, so a tail
        // with no newline is dropped and an empty log gives no lines.
        for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
            lines.push_back(text.substr(at, nl - at));
        }
        return lines;
    }
};

TEST_F(DmhAttrTest, ReadersTakeTheLastCompleteLineAndTheirFailureValues)
{
    const std::string d = "/sys/devices/x";
    sandbox.write(d + "/idVendor", "148f\n");
    sandbox.write(d + "/idProduct", "7a15\n");
    sandbox.write(d + "/two", "first\nsecond\n");
    sandbox.write(d + "/open", "first\nsecond");
    sandbox.write(d + "/only", "12");
    sandbox.write(d + "/model", "Cruzer\n");
    sandbox.write(d + "/size", "15974400\n");
    sandbox.write(d + "/queue/hw_sector_size", "4096\n");

    // The same text gives different numbers by reader: "148f" is 0x148F in hexadecimal here, but
    // 148 through dmhGetAttrNum.
    EXPECT_EQ(dmhGetAttrVendorId(d), 0x148Fu);
    EXPECT_EQ(dmhGetAttrNum(d, "idVendor"), 148u);  // the decimal reading stops at the letter
    EXPECT_EQ(dmhGetAttrProductId(d), 0x7A15u);
    EXPECT_EQ(dmhGetAttrNum(d, "idProduct"), 7u);
    EXPECT_EQ(dmhGetAttrTxt(d, "two"), "second");
    // A line counts once its newline is there. In "first\nsecond" the unfinished "second" is
    // passed over, and "12" alone has no complete line, so the text is nullopt and the number 0,
    // not the failure value a missing file gives.
    EXPECT_EQ(dmhGetAttrTxt(d, "open"), "first");
    EXPECT_EQ(dmhGetAttrTxt(d, "only"), std::nullopt);
    EXPECT_EQ(dmhGetAttrNum(d, "only"), 0u);
    EXPECT_EQ(dmhGetAttrTxt(d + "/", "model"), "Cruzer");  // no second '/'
    EXPECT_EQ(dmhGetModelName(d), "Cruzer");
    EXPECT_EQ(dmhGetDevSize(d), 15974400u);
    EXPECT_EQ(dmhGetDevHwSectorSize(d), 4096u);

    EXPECT_EQ(dmhGetAttrTxt(d, "missing"), std::nullopt);
    EXPECT_EQ(dmhGetAttrNum(d, "missing"), DMH_ATTR_NUM_FAIL);
    EXPECT_EQ(dmhGetAttrVendorId("/sys/none"), DMH_ATTR_NUM_FAIL);
    EXPECT_EQ(dmhGetDevSize("/sys/none"), DMH_ATTR_SIZE_FAIL);  // so the record is kept
    EXPECT_EQ(dmhGetDevHwSectorSize("/sys/none"), DMH_ATTR_NUM_FAIL);
    EXPECT_EQ(dmhCheckFile(d + "/model"), 1);
    EXPECT_EQ(dmhCheckFile(d + "/nothing"), 0);

    const std::string deep = "/sys/" + std::string(300, 'd');
    // The directory alone has 305 characters, so the joined path is over the limit and comes back
    // as its first 255.
    EXPECT_EQ(dmhAttrPath(deep, "uevent").size(), 255u);  // cut, and logged

    char serial[8] = {};
    sandbox.write(d + "/serial", "ABCDEFGHIJ\n");
    // Offering 7 of the 8 zeroed bytes keeps the last one as terminator, so the ten-character
    // serial is cut to "ABCDEFG".
    EXPECT_EQ(dmhParseSerialFile(d, serial, sizeof(serial) - 1), 0);
    EXPECT_STREQ(serial, "ABCDEFG");
    EXPECT_EQ(dmhParseSerialFile("/sys/none", serial, sizeof(serial)), -2);
}

TEST_F(DmhAttrTest, UeventFileKeys)
{
    const std::string d = "/sys/devices/y";
    sandbox.write(d + "/uevent", "MAJOR=8\nMINOR=x\nDEVTYPE=disk\nDRIVER=sd\nDRIVER=usb-storage\nPRODUCT=781/5567/100\n"
                                 "PHYSDEVPATH=/p\nPHYSDEVDRIVER=q\nDEVNAME=sda\n");
    DmhBlkUeventAttr attr;
    ASSERT_EQ(dmhParseUeventFile(d, &attr), 0);
    EXPECT_EQ(attr.uMajor, 8u);
    // "x" has no digits and reads as 0; a bad number does not make the parse fail.
    EXPECT_EQ(attr.uMinor, 0u);
    EXPECT_EQ(attr.ps_dev_type, "disk");
    EXPECT_EQ(attr.ps_driver, "usb-storage");  // a later line replaces the earlier
    EXPECT_EQ(attr.ps_product, "781/5567/100");
    EXPECT_EQ(attr.ps_phys_dev_path, "/p");
    EXPECT_EQ(attr.ps_phys_dev_driver, "q");
    // Freeing empties the optional fields, and the same object can then be passed to another
    // parse.
    EXPECT_EQ(dmhFreeUeventFile(&attr), 0);
    EXPECT_FALSE(attr.ps_driver.has_value());
    EXPECT_EQ(dmhFreeUeventFile(nullptr), -2);
    EXPECT_EQ(dmhParseUeventFile("/sys/none", &attr), -2);
    EXPECT_EQ(dmhParseUeventFile(d, nullptr), -2);
}

// Only a plain four-character partition name not beginning with 'm' runs the FUSE attempt.
TEST_F(DmhAttrTest, FuseAttemptOnlyForFourCharacterNames)
{
    // Four characters the shell would read are refused as well: nothing reaches a command line.
    for (const char* name : {"sda", "sda10", "mmc0", "sd;1", "s$(x", "`id`", "s|d1", "s d1", "-rf1"}) {
        // "sda" and "sda10" fail on length and "mmc0" on its first letter. The others do have four
        // characters, but hold a shell character or a space, or begin with '-'.
        sandbox.write("/sys/p/uevent", std::string("DEVNAME=") + name + "\n");
        DmhBlkUeventAttr attr;
        // Skipping the mount is not a parse error, so the result is still 0.
        EXPECT_EQ(dmhParseUeventFile("/sys/p", &attr), 0);
    }
    EXPECT_TRUE(sandbox.quoridLog().empty());
}

// A line that is no KEY=VALUE is the rest of a value with a line break: the file is refused and
// nothing of it acted on, whatever the line before it names.
TEST_F(DmhAttrTest, AFileWithAValueRunningOverALineBreakIsRefused)
{
    // Each text names the mountable sda4 before its bad line: a bare word, an empty line, an empty
    // key, a key with spaces, and a last line without '=' or newline. Mounting as soon as DEVNAME
    // is read would act on a file that is refused a line later, so the attempt has to wait until
    // the whole file has been accepted.
    for (const char* text : {"MAJOR=8\nDEVNAME=sda4\nreboot\nDEVTYPE=partition\n", "DEVNAME=sda4\n\n",
                             "DEVNAME=sda4\n=x\n", "DEVNAME=sda4\nrm -rf /=x\n", "DEVNAME=sda4\nreboot"}) {
        sandbox.write("/sys/p/uevent", text);
        DmhBlkUeventAttr attr;
        EXPECT_EQ(dmhParseUeventFile("/sys/p", &attr), -2) << text;
        // No field from a refused file may reach the caller, even where a valid DEVTYPE line
        // follows the bad one.
        EXPECT_FALSE(attr.ps_dev_type.has_value()) << text;
    }
    EXPECT_TRUE(sandbox.quoridLog().empty());
    EXPECT_FALSE(sandbox.exists("/data/mnt/sda4"));

    // Lines longer than the reader's buffer come in pieces: only a line's first piece is a key.
    sandbox.write("/sys/p/uevent", "MODALIAS=" + std::string(600, 'x') + "\nDEVTYPE=partition\n");
    DmhBlkUeventAttr attr;
    EXPECT_EQ(dmhParseUeventFile("/sys/p", &attr), 0);
    // The later pieces of the long line hold no '=', yet they must not count as bad lines, and the
    // key after them must still be found.
    EXPECT_EQ(attr.ps_dev_type, "partition");
}

TEST_F(DmhAttrTest, FuseMountSuccessRecordsItsPath)
{
    sandbox.setQuoridStatus(0, "/sbin/mount.exfat-fuse");
    sandbox.write("/sys/p/uevent", "MAJOR=8\nMINOR=1\nDEVNAME=sda1\nDEVTYPE=partition\n");
    DmhBlkUeventAttr attr;
    ASSERT_EQ(dmhParseUeventFile("/sys/p", &attr), 0);
    // The whole list is compared, which fixes the order and shows that a success ends the attempt
    // after one round. The directory has to exist before the mounter is given it.
    EXPECT_EQ(sandbox.quoridLog(),
              (std::vector<std::string>{"mkdir '/data/mnt/sda1'", "chmod 777 '/data/mnt/sda1'",
                                        "/sbin/mount.exfat-fuse '/dev/sda1' '/data/mnt/sda1'"}));
    EXPECT_EQ(sandbox.read("/sim/mount.exfat-fuse.log"), "/dev/sda1 /data/mnt/sda1\n");
    DmMntInfo info{};
    ASSERT_EQ(uDmGetMntInfo(&info), DMR_OK);
    EXPECT_EQ(info.bMnt, 1);
    EXPECT_EQ(info.ui4FsCode, DM_FS_TEXFAT);
    EXPECT_STREQ(info.acMntPath, "/data/mnt/sda1");
}

TEST_F(DmhAttrTest, FuseMountFailureTriesFiveRoundsUnlessFilesAppear)
{
    sandbox.write("/sys/p/uevent", "DEVNAME=sdb1\n");
    DmhBlkUeventAttr attr;
    ASSERT_EQ(dmhParseUeventFile("/sys/p", &attr), 0);
    // A mounter that keeps failing is run once in each of five rounds, and each round also reports
    // plug status 1 to the wrapper, hence the same count in both logs.
    EXPECT_EQ(count(sandbox.quoridLog(), "/sbin/mount.exfat-fuse '/dev/sdb1' '/data/mnt/sdb1'"), 5u);
    EXPECT_EQ(count(wrapperLog(), "guiWrapperUsbUdiskPlugStsSet 1"), 5u);
    DmMntInfo info{};
    EXPECT_EQ(uDmGetMntInfo(&info), DMR_NOT_MOUNTED);

    // The mounter answers failure but leaves files behind: that counts as mounted.
    sandbox.write("/sim/mount.exfat-fuse.put", "track");
    // A new device name keeps this count apart from the five sdb1 runs already in the log.
    sandbox.write("/sys/q/uevent", "DEVNAME=sdc1\n");
    ASSERT_EQ(dmhParseUeventFile("/sys/q", &attr), 0);
    // The files found after the first run end the rounds, so there is one run, not five.
    EXPECT_EQ(count(sandbox.quoridLog(), "/sbin/mount.exfat-fuse '/dev/sdc1' '/data/mnt/sdc1'"), 1u);
    ASSERT_EQ(uDmGetMntInfo(&info), DMR_OK);
    EXPECT_STREQ(info.acMntPath, "/data/mnt/sdc1");
}

}  // namespace
