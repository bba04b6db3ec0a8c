// The file manager in a temporary root: labels and path limits, partition counts from
// "/proc/diskstats", directories through the shell client and directly, and the mount calls
// answered by a board simulator.
#include "main/device_mngr/u_fm_linux.h"

#include "main/mw/rwlock/rwlock.h"
#include "tests/main/am/app_harness.h"
#include "tests/support/sim_process.h"

#include <gtest/gtest.h>

#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file manager is initialised once for the suite, not before each test, so handles a test
// opens are not reset for the next one. That is why the tests close or delete what they create.
class FmTest : public sbtest::SandboxTest {
protected:
    static void SetUpTestSuite()
    {
        apptest::startExecEnv();
        ASSERT_EQ(uFmInit(), FMR_OK);
    }
};

// The same one-time initialisation, but with a simulator that answers and logs the mount calls.
// Partition records also outlive a test here: one left mounted would still be found by a later
// search for the newest mount, so each test ends with its records gone.
class FmMountTest : public sbtest::SimTest {
protected:
    static void SetUpTestSuite()
    {
        apptest::startExecEnv();
        ASSERT_EQ(uFmInit(), FMR_OK);
    }
    // A fatal assertion in SetUp makes gtest skip the test body, so no test runs its mounts
    // without a simulator.
    void SetUp() override { ASSERT_TRUE(sim.started()); }
    // The mount calls the simulator logged since `from` calls.
    std::vector<std::string> calls(size_t from = 0)
    {
        std::vector<std::string> lines;
        std::istringstream in(sim.ctl("log mount"));
        for (std::string line; std::getline(in, line);) {
            // A line without a space stays whole: find gives npos, and npos + 1 wraps to 0, so
            // nothing is erased.
            line.erase(0, line.find(' ') + 1);  // its time
            lines.push_back(line);
        }
        // The clamp keeps the start iterator within the vector when `from` is larger than the log;
        // the result is then empty.
        return std::vector<std::string>(lines.begin() + static_cast<long>(std::min(from, lines.size())), lines.end());
    }
};

// A label is a directory kept behind a handle, stored with a trailing slash so that a relative
// name can be appended as it is. Without a label the name must stand as a path by itself, so an
// empty one is refused, while an empty name on a label gives the directory.
TEST_F(FmTest, LabelsJoinPathsWithinTheirLimits)
{
    handle_t mnt = 0;
    ASSERT_EQ(uFmSetDirPath(0, "/data/mnt", &mnt), FMR_OK);
    const FmDirLabel* label = nullptr;
    ASSERT_EQ(fmGetDirLabel(mnt, &label), FMR_OK);
    ASSERT_NE(label, nullptr);
    EXPECT_STREQ(label->acPath, "/data/mnt/");

    const std::string rel86(86, 'a');  // "/data/mnt/" + 86 = 96 characters: the most
    struct Case {
        const FmDirLabel* label;
        std::string rel;
        int32_t result;
        std::string path;
    };
    const Case cases[] = {
        {label, "sda1", FMR_OK, "/data/mnt/sda1"},
        {label, "", FMR_OK, "/data/mnt/"},
        {label, rel86, FMR_OK, "/data/mnt/" + rel86},
        {label, rel86 + "a", FMR_NAME_TOO_LONG, ""},
        {nullptr, "/dev/sda1", FMR_OK, "/dev/sda1"},
        {nullptr, "", FMR_INVAL, ""},
        {nullptr, "/" + std::string(95, 'b'), FMR_OK, "/" + std::string(95, 'b')},
        {nullptr, "/" + std::string(96, 'b'), FMR_NAME_TOO_LONG, ""},  // a relative path of 97
    };
    for (const Case& c : cases) {
        // The marker shows that a refused join leaves the caller's string as it was, rather than
        // empty or cut.
        std::string out = "untouched";
        EXPECT_EQ(fmGetAbsolutePath(c.label, c.rel.c_str(), &out), c.result) << c.rel;
        EXPECT_EQ(out, c.result == FMR_OK ? c.path : std::string("untouched")) << c.rel;
    }

    // A label on a label; a label too long for its buffer is never made.
    handle_t sub = 0;
    ASSERT_EQ(uFmSetDirPath(mnt, "sda1", &sub), FMR_OK);
    ASSERT_EQ(fmGetDirLabel(sub, &label), FMR_OK);
    EXPECT_STREQ(label->acPath, "/data/mnt/sda1/");
    handle_t none = 0;
    // 10 characters of "/data/mnt/" and 87 of the name make 97, one over the limit of 96.
    EXPECT_EQ(uFmSetDirPath(mnt, (rel86 + "a").c_str(), &none), FMR_NAME_TOO_LONG);
    EXPECT_EQ(uFmSetDirPath(0, "/dev", nullptr), FMR_ARG);

    // Handles that are not labels.
    handle_t lock = 0;
    ASSERT_EQ(uRwlCreateLock(&lock), 0);
    // The lock is a live handle of another kind, and the two calls report it differently: the
    // label lookup with FMR_INVAL, the close with FMR_HANDLE.
    EXPECT_EQ(fmGetDirLabel(lock, &label), FMR_INVAL);
    EXPECT_EQ(uFmClose(lock), FMR_HANDLE);
    uRwlDeleteLock(lock);
    // Handle 0 is no error: it yields a null label, which is how calls given 0 as their directory
    // come to take a full path such as "/dev/sda1".
    EXPECT_EQ(fmGetDirLabel(0, &label), FMR_OK);
    EXPECT_EQ(label, nullptr);

    EXPECT_EQ(uFmClose(sub), FMR_OK);
    EXPECT_EQ(uFmClose(sub), FMR_HANDLE);
    EXPECT_EQ(fmGetDirLabel(sub, &label), FMR_HANDLE);
    // The closed handle is what gets reported, although the count pointer is null as well.
    EXPECT_EQ(uFmGetPartNs(sub, "sda", nullptr), FMR_HANDLE);
    EXPECT_EQ(uFmClose(mnt), FMR_OK);
}

// Each line carries the same device numbers, so only the name in the third column can tell the
// entries apart.
std::string statsLine(const char* name)
{
    return std::string("   8       0 ") + name + " 0 0 0 0 0 0 0 0 0 0 0\n";
}

TEST_F(FmTest, PartitionCountsFromDiskStats)
{
    struct Case {
        std::vector<const char*> lines;
        const char* path;
        uint32_t count;
        uint32_t minimum;
    };
    // The disk's own line counts too: sda, sda1 and sda2 make 3. The minimum is the lowest
    // partition number when the disk itself has no line, so sdb3 and sdb2 give 2 whatever their
    // order; with the disk listed it is 0. A path like "/dev/sr0" counts as 1 even with no line of
    // its own, whereas the absent sdb counts as 0.
    const Case cases[] = {
        {{"sda", "sda1", "sda2"}, "sda", 3, 0},
        {{"sda", "sda1", "sda2"}, "/dev/sda2", 1, 0},
        {{"sda"}, "/dev/sda", 1, 0},
        {{"sda", "sda1"}, "sdb", 0, 0},
        {{"sda", "sda1", "sda10", "sda11"}, "sda1", 1, 0},  // a partition stops at itself
        {{"sdb3", "sdb2"}, "sdb", 2, 2},
        {{"mmcblk0", "mmcblk0p1", "mmcblk0p2"}, "mmcblk0", 3, 0},
        {{"loop0"}, "/dev/sr0", 1, 0},
    };
    for (const Case& c : cases) {
        std::string stats;
        for (const char* l : c.lines) {
            stats += statsLine(l);
        }
        sandbox.write("/proc/diskstats", stats);
        // No case expects 99, so a result the call failed to write shows up, even where 0 is
        // expected.
        uint32_t count = 99;
        uint32_t minimum = 99;
        ASSERT_EQ(fmGetPartNs(c.path, &count, &minimum), FMR_OK) << c.path;
        EXPECT_EQ(count, c.count) << c.path;
        EXPECT_EQ(minimum, c.minimum) << c.path;
    }

    handle_t dev = 0;
    ASSERT_EQ(uFmSetDirPath(0, "/dev", &dev), FMR_OK);
    sandbox.write("/proc/diskstats", statsLine("sda") + statsLine("sda1") + statsLine("sda2"));
    uint32_t count = 0;
    EXPECT_EQ(uFmGetPartNs(dev, "sda", &count), FMR_OK);
    EXPECT_EQ(count, 3u);
    // "/dev/" and 92 characters make 97, again one too many.
    EXPECT_EQ(uFmGetPartNs(dev, std::string(92, 's').c_str(), &count), FMR_NAME_TOO_LONG);
    uFmClose(dev);

    ASSERT_EQ(::unlink(sandbox.path("/proc/diskstats").c_str()), 0);
    // A statistics file that cannot be opened is an error of its own, distinct from a count of 0.
    EXPECT_EQ(uFmGetPartNs(0, "sda", &count), FMR_CORE);
}

TEST_F(FmTest, DirectoriesThroughTheShellAndDirectly)
{
    handle_t mnt = 0;
    ASSERT_EQ(uFmSetDirPath(0, "/data/mnt", &mnt), FMR_OK);
    EXPECT_EQ(uFmCreateDirFdr(mnt, "sda1", 0666), FMR_OK);
    EXPECT_TRUE(sandbox.exists("/data/mnt/sda1"));
    EXPECT_EQ(uFmCreateDirFdr(mnt, "sda1", 0666), FMR_OK);  // there already: its mode only
    EXPECT_EQ(uFmCreateDirFdr(mnt, "sda1", 0700), FMR_OK);  // nothing to run
    EXPECT_EQ(uFmDeleteDirFdr(mnt, "sda1"), FMR_OK);
    EXPECT_FALSE(sandbox.exists("/data/mnt/sda1"));
    // The whole log is compared in order, so an extra, missing or swapped command fails here.
    EXPECT_EQ(sandbox.quoridLog(),
              (std::vector<std::string>{"mkdir -p '/data/mnt/sda1'", "chmod 666 '/data/mnt/sda1'",
                                        "chmod 666 '/data/mnt/sda1'", "chmod 666 '/data/mnt/sda1'",
                                        "rmdir '/data/mnt/sda1'"}));

    // A command line that does not fit is refused, never run cut: the cut path is another one.
    const std::string longName(50, 'x');  // "rmdir '/data/mnt/" + 50 characters + "'": 68
    // The path is only 60 characters, well within the label limit; it is the command line around
    // it that is too long, hence FMR_ARG and not FMR_NAME_TOO_LONG.
    EXPECT_EQ(uFmCreateDirFdr(mnt, longName.c_str(), 0666), FMR_ARG);
    EXPECT_EQ(uFmDeleteDirFdr(mnt, longName.c_str()), FMR_ARG);
    EXPECT_EQ(sandbox.quoridLog().size(), 5u);

    // A name the shell would read is refused before any line is made.
    for (const char* name : {"sdb1;reboot", "sd$(reboot)3", "sd`id`6", "sd|x7", "sd x", "../sda1", "-rf"}) {
        // The last two names hold nothing the shell expands: "../sda1" would leave the label's
        // directory and "-rf" has the form of an option.
        EXPECT_EQ(uFmCreateDirFdr(mnt, name, 0666), FMR_ARG) << name;
        EXPECT_EQ(uFmDeleteDirFdr(mnt, name), FMR_ARG) << name;
    }
    EXPECT_EQ(sandbox.quoridLog().size(), 5u);

    // The daemon unable to run the command.
    sandbox.setQuoridStatus(-1, "mkdir");
    EXPECT_EQ(uFmCreateDirFdr(mnt, "sdb1", 0600), FMR_ARG);
    // The mkdir is still the last entry, so no chmod is sent after it fails.
    EXPECT_EQ(sandbox.quoridLog().back(), "mkdir -p '/data/mnt/sdb1'");
    sandbox.setQuoridStatus(-1, "rmdir");
    EXPECT_EQ(uFmDeleteDirFdr(mnt, "sdb1"), FMR_ARG);

    // Directly, with the write bits asked for set whatever the umask.
    EXPECT_EQ(uFmCreateDir(mnt, "sdc1", 0666), FMR_OK);
    struct stat st {};
    ASSERT_EQ(stat(sandbox.path("/data/mnt/sdc1").c_str(), &st), 0);
    // The mask drops the file type bits. A bare mkdir under a umask of 022 would leave 0644 here.
    EXPECT_EQ(st.st_mode & 0777, 0666u);
    // Unlike the shell variant, which accepts a directory that exists, the direct call fails on
    // it.
    EXPECT_EQ(uFmCreateDir(mnt, "sdc1", 0666), FMR_ARG);
    EXPECT_EQ(uFmDeleteDir(mnt, "sdc1"), FMR_OK);
    EXPECT_EQ(uFmDeleteDir(mnt, "sdc1"), FMR_ARG);
    EXPECT_EQ(uFmCreateDir(mnt, std::string(90, 'y').c_str(), 0666), FMR_NAME_TOO_LONG);
    uFmClose(mnt);
}

TEST_F(FmTest, PartitionInfoOfAnUnknownPartition)
{
    FM_PART_INFO_T info{};
    ASSERT_EQ(uFmGetPartInfo(0, "/dev/sdq1", 0, &info), FMR_OK);
    EXPECT_STREQ(info.ps_part_name, "sdq1");
    EXPECT_STREQ(info.pPartPath, "/dev/");
    EXPECT_EQ(info.bRecorded, 0);
    EXPECT_EQ(info.bMounted, 0);
    EXPECT_STREQ(info.pMntPath, "");
    EXPECT_EQ(uFmGetPartInfo(0, "/dev/sdq1", 1, &info), FMR_ARG);  // "/dev/sda1" + 1 is no path
    // The partition number is appended to the disk's name, with a "p" in between for an mmcblk
    // disk; 0 takes the path as it is.
    ASSERT_EQ(fmGetPartInfo("/dev/sdq", 2, &info), FMR_OK);
    EXPECT_STREQ(info.ps_part_name, "sdq2");
    ASSERT_EQ(fmGetPartInfo("/dev/mmcblk1", 1, &info), FMR_OK);
    EXPECT_STREQ(info.ps_part_name, "mmcblk1p1");
    // This path has 46 characters, so the limit met here is a shorter one than the 96 of a joined
    // path.
    EXPECT_EQ(fmGetPartInfo(("/" + std::string(40, 'd') + "/sdq1").c_str(), 0, &info), FMR_NAME_TOO_LONG);
}

TEST_F(FmMountTest, FileSystemsAreTriedInOrder)
{
    struct Case {
        const char* what;
        std::vector<std::string> refused;
        int32_t result;
        uint32_t code;
        size_t calls;
    };
    // The call counts follow from the order of tries: vfat, vfat read-only, ext2, ext3, ext4, then
    // texfat. A disk that only ext4 accepts therefore takes 5 calls and exFAT 6; when all are
    // refused, one more try follows the first texfat, making 7.
    const Case cases[] = {
        {"vfat", {}, FMR_OK, DM_FS_VFAT, 1},
        {"vfat read-only",
         {"vfat uid=1000,gid=1000,fmask=0000,dmask=0000,shortname=mixed,iocharset=utf8"},
         FMR_OK,
         DM_FS_VFAT,
         2},
        {"ext4", {"vfat", "ext2", "ext3"}, FMR_OK, DM_FS_EXT, 5},
        {"exFAT", {"vfat", "ext2", "ext3", "ext4"}, FMR_OK, DM_FS_TEXFAT, 6},
        {"nothing", {"vfat", "ext2", "ext3", "ext4", "texfat"}, FMR_ARG, 0, 7},
    };
    sandbox.write("/data/mnt/sdq1/.keep", "");
    for (const Case& c : cases) {
        for (const std::string& r : c.refused) {
            sim.ctl("mount refuse " + r);
        }
        // The simulator's log grows across the cases, so each counts from its own start, and
        // before its unmount adds further calls.
        const size_t before = calls().size();
        DmMntInfo out{};
        EXPECT_EQ(uFmMount(0, "/dev/sdq1", 0, "/data/mnt/sdq1", &out), c.result) << c.what;
        const auto made = calls(before);
        EXPECT_EQ(made.size(), c.calls) << c.what;
        FM_PART_INFO_T info{};
        ASSERT_EQ(uFmGetPartInfo(0, "/dev/sdq1", 0, &info), FMR_OK);
        // The record is made by the attempt, not by its success, so a failed mount has one too.
        EXPECT_EQ(info.bRecorded, 1) << c.what;
        EXPECT_STREQ(info.pMntPath, "/data/mnt/sdq1") << c.what;
        if (c.result == FMR_OK) {
            EXPECT_EQ(out.bMnt, 1) << c.what;
            EXPECT_EQ(out.ui4FsCode, c.code) << c.what;
            EXPECT_STREQ(out.acMntPath, "/data/mnt/sdq1") << c.what;
            EXPECT_EQ(info.bMounted, 1) << c.what;
            // The trailing slash must not keep the path from matching the record, which was stored
            // without it.
            EXPECT_EQ(uFmUmount(0, "/data/mnt/sdq1/"), FMR_OK) << c.what;
        } else {
            EXPECT_EQ(out.bMnt, 0) << c.what;
            EXPECT_EQ(info.bMounted, 0) << c.what;
            // Nothing is mounted there: the failed try's record goes, and the result says so.
            EXPECT_EQ(uFmUmount(0, "/data/mnt/sdq1"), FMR_ARG) << c.what;
        }
        ASSERT_EQ(uFmGetPartInfo(0, "/dev/sdq1", 0, &info), FMR_OK);
        EXPECT_EQ(info.bRecorded, 0) << c.what;
        for (const std::string& r : c.refused) {
            // Refusals stay in force until allowed again; one left over would change the call
            // count of the next case.
            sim.ctl("mount allow " + r);
        }
    }
    const auto all = calls();
    EXPECT_EQ(all[0], "mount(\"/dev/sdq1\", \"/data/mnt/sdq1\", \"vfat\", 0, "
                      "\"uid=1000,gid=1000,fmask=0000,dmask=0000,shortname=mixed,iocharset=utf8\")");
    // Index 4 is the second case's retry: the first case logged a mount and two unmount calls (0
    // to 2), and index 3 is the refused read-write try.
    EXPECT_EQ(all[4], "mount(\"/dev/sdq1\", \"/data/mnt/sdq1\", \"vfat\", 0, "
                      "\"uid=1000,gid=1000,fmask=0000,dmask=0000,ro,shortname=mixed,iocharset=utf8\")");
    EXPECT_EQ(all.back(), "umount2(\"/data/mnt/sdq1\", 2)");
}

// Mount order matters here: sdr2 comes last, so it is the newest until its record goes.
TEST_F(FmMountTest, AnUnmountThatFailsKeepsTheRecordOfAMountedPartition)
{
    sandbox.write("/data/mnt/sdr1/.keep", "");
    sandbox.write("/data/mnt/sdr2/.keep", "");
    DmMntInfo out{};
    ASSERT_EQ(uFmMount(0, "/dev/sdr1", 0, "/data/mnt/sdr1", &out), FMR_OK);
    ASSERT_EQ(uFmMount(0, "/dev/sdr2", 0, "/data/mnt/sdr2", &out), FMR_OK);
    sim.ctl("mount keep-mounted /data/mnt/sdr2");
    const size_t before = calls().size();
    EXPECT_EQ(uFmUmount(0, "/data/mnt/sdr2"), FMR_ARG);
    const auto made = calls(before);
    // Six rounds of umount followed by umount2 make the 12 calls.
    ASSERT_EQ(made.size(), 12u);  // the pair, then five more
    EXPECT_EQ(made[0], "umount(\"/data/mnt/sdr2\")");
    EXPECT_EQ(made[1], "umount2(\"/data/mnt/sdr2\", 2)");
    FM_PART_INFO_T info{};
    ASSERT_EQ(uFmGetPartInfo(0, "/dev/sdr2", 0, &info), FMR_OK);
    EXPECT_EQ(info.bMounted, 1);

    // The newest partition still mounted.
    DmMntInfo newest{};
    ASSERT_EQ(uFmGetNewMntPath(&newest), FMR_OK);
    EXPECT_EQ(newest.bMnt, 1);
    EXPECT_EQ(newest.ui4FsCode, 5u);
    EXPECT_STREQ(newest.acMntPath, "/data/mnt/sdr2");
    // This drops the record without unmounting, so the search falls back to sdr1.
    EXPECT_EQ(fmRemovePartInfo("/data/mnt/sdr2"), FMR_OK);
    ASSERT_EQ(uFmGetNewMntPath(&newest), FMR_OK);
    EXPECT_STREQ(newest.acMntPath, "/data/mnt/sdr1");
    EXPECT_EQ(uFmUmount(0, "/data/mnt/sdr1"), FMR_OK);
    EXPECT_EQ(uFmGetNewMntPath(&newest), FMR_INVAL);
    // The successful unmount already took the record away, so there is nothing left to remove.
    EXPECT_EQ(fmRemovePartInfo("/data/mnt/sdr1"), FMR_ARG);
}

}  // namespace
