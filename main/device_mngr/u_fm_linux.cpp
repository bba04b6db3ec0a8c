/*
 * Joins a base handle and a relative path into one absolute path, then runs directory, mount,
 * unmount or partition queries on it. Mounting and unmounting meet in a linked list of partition
 * records: uFmMount adds a record under its mount directory, uFmUmount takes it out again, and the
 * lookups read it. A semaphore serializes whole mounts, while a read-write lock is held just
 * around list access; where both are needed, the semaphore is taken first. uFmInit creates both
 * and has to succeed before mounts and record lookups can work.
 */
#include "main/device_mngr/u_fm_linux.h"

#include "common/shell_word/shell_word.h"
#include "main/device_mngr/dm_log.h"
#include "main/device_mngr/dmh_lock_priv.h"
#include "main/mw/os_pthread/os_sema.h"
#include "main/mw/rwlock/rwlock.h"
#include "platform/quorid/quorid.h"
#include "platform/sbdev/sb_mount.h"
#include "platform/sbroot/sb_root.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// pprev points at whatever pointer leads to this node, the list head or the previous node's next,
// so a node can be unlinked without walking the list from its head.
struct FmPartNode {
    FM_PART_INFO_T info;
    FmPartNode* next;
    FmPartNode** pprev;
};

struct FmPartStore {
    // 0 means not created yet; uFmInit tests for it before creating the lock.
    handle_t lock = 0;
    // New records are pushed at the head, so a walk from here meets the latest mount first, which
    // uFmGetNewMntPath relies on.
    FmPartNode* head = nullptr;
};

struct FmCore {
    // Keeps two threads that start at once from both finding a lock missing and creating it twice.
    std::mutex initLock;
    sema_t* mntLock = nullptr;  // gFmMntLock: one mount at a time in the process
    FmPartStore store;          // gFmPartStore
};
FmCore gFm;

constexpr uint32_t kPartPathMax = 32;  // pPartPath holds fewer characters
// Limit for directory and name together, as joinedPartPath builds them.
constexpr uint32_t kJoinedPartMax = 63;
// Counts the rounds after the first one, so uFmUmount makes at most six rounds.
constexpr uint32_t kMaxUmountRetries = 5;
constexpr uint32_t kNameMax = 255;
// The %1023s in fmGetPartNs repeats this number by hand, so the two have to change together.
constexpr uint32_t kDiskstatsLineMax = 1023;

// One row of the mount order: data goes with the first try, a fallback that is not null with a
// second try of the same type, and code is what the caller finds in ui4FsCode.
struct FsTry {
    const char* type;
    const char* data;
    const char* fallback;
    uint32_t code;
};
// Tried from top to bottom, and the first success ends the search. The vfat fallback differs from
// its first options only by "ro", so a volume that refuses a writable mount can still be mounted
// for reading.
constexpr FsTry kFileSystems[] = {
    {"vfat", "uid=1000,gid=1000,fmask=0000,dmask=0000,shortname=mixed,iocharset=utf8",
     "uid=1000,gid=1000,fmask=0000,dmask=0000,ro,shortname=mixed,iocharset=utf8", DM_FS_VFAT},
    {"ext2", nullptr, nullptr, DM_FS_EXT},
    {"ext3", nullptr, nullptr, DM_FS_EXT},
    {"ext4", nullptr, nullptr, DM_FS_EXT},
    {"texfat", nullptr, "iocharset=utf8", DM_FS_TEXFAT},
};

// Runs one shell command line; a line that does not fit its buffer is refused (a cut path would
// name another directory). The daemon's status, or -1.
int runShell(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int runShell(const char* fmt, ...)
{
    char line[FM_CMD_SIZE];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(line, sizeof(line), fmt, ap);
    va_end(ap);
    // vsnprintf returns the length the whole text needs without its NUL: 63 characters still fit
    // the 64-byte buffer, while 64 or more mean that the text was cut.
    if (n < 0 || static_cast<size_t>(n) >= sizeof(line)) {
        DBG_MOD_ERR(gDmDbg, "[FM] %s: #%d: command line too long, not run: %s\n", __func__, __LINE__, line);
        return -1;
    }
    return quorid_exec(line, 0);
}

// The absolute path as a command line's word; none, logged, when it is not plain (a partition's
// name comes from the kernel's event and must never be read by the shell).
std::optional<std::string> shellPath(const std::string& abs)
{
    auto word = shellWordQuoted(abs, ShellWord::Path);
    if (!word) {
        DBG_MOD_ERR(gDmDbg, "[FM] refused path, not run: %s\n", abs.c_str());
    }
    return word;
}

// Label and absolute path of base + path in one step.
int32_t absolutePath(handle_t base, const char* path, std::string* out)
{
    // Stays null for handle 0, and fmGetAbsolutePath then takes path alone as the result.
    const FmDirLabel* label = nullptr;
    const int32_t got = fmGetDirLabel(base, &label);
    if (got != FMR_OK) {
        return got;
    }
    return fmGetAbsolutePath(label, path, out);
}

bool endsInDigit(const std::string& s)
{
    // isdigit is undefined for negative values, which bytes above 127 become where char is signed;
    // hence the cast.
    return !s.empty() && std::isdigit(static_cast<unsigned char>(s.back())) != 0;
}

// Cuts src to size - 1 characters without telling the caller. Where a cut path would name
// something else, the length is checked first, as in splitDevicePath and uFmMount.
void copyText(char* dst, size_t size, const std::string& src)
{
    std::snprintf(dst, size, "%s", src.c_str());
}

// The record's device path: pPartPath joined with ps_part_name.
bool joinedPartPath(const FM_PART_INFO_T& info, std::string* out)
{
    std::string joined = info.pPartPath;
    // One '/' is added only when neither side brings it: "/dev/" and "sda1" give "/dev/sda1", and
    // so do "/dev" and "sda1". An empty directory leaves the name alone.
    const bool slash = (!joined.empty() && joined.back() == '/') || info.ps_part_name[0] == '/';
    if (!slash && !joined.empty()) {
        joined += '/';
    }
    joined += info.ps_part_name;
    // The output string is not written on this path, so a caller must not use it after false.
    if (joined.size() > kJoinedPartMax) {
        return false;
    }
    *out = joined;
    return true;
}

// Cuts behind the last '/', which stays with the directory: "/dev/sda1" becomes "/dev/" and
// "sda1". A path without '/' is all name. No other field is touched, so callers set or clear the
// rest themselves.
int32_t splitDevicePath(const std::string& path, FM_PART_INFO_T* out)
{
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Tested before either copy, so a refused path leaves the record as it was. The directory may
    // have up to 31 characters and the name up to 63.
    if (dir.size() >= kPartPathMax || name.size() >= sizeof(out->ps_part_name)) {
        return FMR_NAME_TOO_LONG;
    }
    copyText(out->pPartPath, sizeof(out->pPartPath), dir);
    copyText(out->ps_part_name, sizeof(out->ps_part_name), name);
    return FMR_OK;
}

// Holds the mount lock for a scope; held() is false when it could not be taken.
class MountHold {
public:
    // The null test comes first, so before uFmInit has made the semaphore held() is simply false
    // and no lock call is made.
    MountHold() : held_(gFm.mntLock != nullptr && uSemaLock(gFm.mntLock, SEMA_OPTION_WAIT) == OSR_OK) {}
    ~MountHold()
    {
        // Gives back only what the constructor took; an extra unlock could let a second mount in
        // beside a running one.
        if (held_) {
            uSemaUnlock(gFm.mntLock);
        }
    }
    // A copy would release the same hold twice.
    MountHold(const MountHold&) = delete;
    MountHold& operator=(const MountHold&) = delete;
    bool held() const { return held_; }

private:
    bool held_;
};

// The index is appended to the path as text, so "/dev/sda1" with 1 would become "/dev/sda11",
// another partition. An mmcblk disk ends in a digit by itself, as in "/dev/mmcblk0", and is let
// through. Index 0 means the path itself and passes too.
bool indexRefused(const std::string& path, uint32_t index)
{
    if (index != 0 && endsInDigit(path) && path.find("mmcblk") == std::string::npos) {
        DBG_MOD_ERR(gDmDbg, "[FM] %s: #%d: input not allowed like this: /dev/sda1 + 1\n", __func__, __LINE__);
        return true;
    }
    return false;
}

}  // namespace

// Creates whichever lock is still missing, so a call after a failure goes on where the last one
// stopped: a semaphore that was made is kept when only the list lock failed.
int32_t uFmInit(void)
{
    DBG_MOD_INFO(gDmDbg, "[FM] %s: #%d: \n", __func__, __LINE__);
    std::lock_guard<std::mutex> guard(gFm.initLock);
    if (gFm.mntLock == nullptr && uSemaCreate(&gFm.mntLock, SEMA_TYPE_BINARY, 1) != OSR_OK) {
        // Null marks the semaphore as missing, for MountHold and for the next call, so it is put
        // back whatever the failed create stored.
        gFm.mntLock = nullptr;
        return FMR_CORE;
    }
    if (gFm.store.lock == 0 && uRwlCreateLock(&gFm.store.lock) != 0) {
        gFm.store.lock = 0;
        return FMR_CORE;
    }
    // A second start keeps the partitions still mounted: their records are what unmounts them.
    return FMR_OK;
}

// Leaves the object alone, since uFmClose deletes the label itself once the handle is freed.
int32_t fmHandleFreeFct(handle_t, handle_type, void*, uint32_t, uint8_t)
{
    return 1;
}

// Hands out a pointer to the handle's own label, not a copy, so it may be used only until uFmClose
// is called on that handle.
int32_t fmGetDirLabel(handle_t handle, const FmDirLabel** label)
{
    *label = nullptr;
    if (handle == 0) {
        return FMR_OK;
    }
    handle_type type = 0;
    void* obj = nullptr;
    if (uHandleGetTypeObj(handle, &type, &obj) != HR_OK) {
        return FMR_HANDLE;
    }
    if (type != FMT_DIR_LABEL) {
        return FMR_INVAL;
    }
    *label = static_cast<const FmDirLabel*>(obj);
    return FMR_OK;
}

int32_t fmGetAbsolutePath(const FmDirLabel* label, const char* rel, std::string* out)
{
    const size_t relLen = rel == nullptr ? 0 : std::strlen(rel);
    std::string path;
    if (label != nullptr && label->ui2Len > 0) {
        // An early refusal that does not count a '/' added below; the length test after the join
        // covers that one. A label of 50 characters and a rel of 47 make 97 and fail here.
        if (label->ui2Len + relLen > FM_ABS_PATH_MAX) {
            return FMR_NAME_TOO_LONG;
        }
        path.assign(label->acPath, label->ui2Len);
        if (relLen > 0) {
            if (path.back() != '/' && rel[0] != '/') {
                path += '/';
            }
            path.append(rel, relLen);
        }
    } else {
        if (relLen == 0) {
            return FMR_INVAL;
        }
        path.assign(rel, relLen);
    }
    if (path.size() > FM_ABS_PATH_MAX) {
        return FMR_NAME_TOO_LONG;
    }
    DBG_MOD_INFO(gDmDbg, "[FM] %s: %s\n", __func__, path.c_str());
    *out = std::move(path);
    return FMR_OK;
}

int32_t uFmSetDirPath(handle_t base, const char* path, handle_t* label)
{
    if (label == nullptr) {
        return FMR_ARG;
    }
    std::string abs;
    const int32_t built = absolutePath(base, path, &abs);
    if (built != FMR_OK) {
        return built;
    }
    // back() needs a non-empty string, and fmGetAbsolutePath guarantees one by refusing the case
    // without label and rel.
    if (abs.back() != '/') {
        abs += '/';
    }
    if (abs.size() >= FM_DIR_PATH_SIZE) {
        return FMR_NAME_TOO_LONG;
    }
    auto lbl = std::unique_ptr<FmDirLabel>(new (std::nothrow) FmDirLabel{});
    if (!lbl) {
        return FMR_CORE;
    }
    // The extra byte copies the NUL; the size test above has left room for it.
    std::memcpy(lbl->acPath, abs.c_str(), abs.size() + 1);
    lbl->ui2Len = static_cast<uint16_t>(abs.size());
    handle_t h = 0;
    if (uHandleAlloc(FMT_DIR_LABEL, lbl.get(), 0, fmHandleFreeFct, &h) != HR_OK) {
        return FMR_HANDLE;
    }
    // The handle leads to the label from here on, and uFmClose deletes it. Until this point each
    // early return frees it through the unique_ptr.
    lbl.release();
    *label = h;
    DBG_MOD_INFO(gDmDbg, "[FM] %s: hDir %lu, pPath %s\n", __func__, static_cast<unsigned long>(h), abs.c_str());
    return FMR_OK;
}

int32_t uFmClose(handle_t handle)
{
    handle_type type = 0;
    void* obj = nullptr;
    if (uHandleGetTypeObj(handle, &type, &obj) != HR_OK || type != FMT_DIR_LABEL) {
        return FMR_HANDLE;
    }
    DBG_MOD_INFO(gDmDbg, "[FM] %s: #%d: close FMT_DIR_LABEL\n", __func__, __LINE__);
    // The object pointer was fetched beforehand, as the freed handle can no longer be asked for
    // it. If freeing fails, the label is kept because the handle may still lead to it.
    if (uHandleFree(handle, 1) != HR_OK) {
        return FMR_HANDLE;
    }
    delete static_cast<FmDirLabel*>(obj);
    return FMR_OK;
}

// Counts the diskstats devices whose name starts with the path's last component and finds their
// lowest trailing number. With sda, sda1 and sda2 listed, "/dev/sda" gives count 3 and minimum 0,
// as the disk itself is among them; with only sda1 and sda2 listed it gives 2 and 1.
int32_t fmGetPartNs(const char* path, uint32_t* count, uint32_t* minimum)
{
    if (path == nullptr || count == nullptr || minimum == nullptr) {
        return FMR_INVAL;
    }
    const char* slash = std::strrchr(path, '/');
    // A path ending in '/' gives an empty name, which the loop below matches with no line.
    const std::string name = std::string(slash == nullptr ? path : slash + 1).substr(0, kNameMax);
    std::ifstream stats(sb::path("/proc/diskstats"));
    if (!stats) {
        DBG_MOD_ERR(gDmDbg, "[FM] %s: #%d: open file fail .\n", __func__, __LINE__);
        return FMR_CORE;
    }
    // After its own line, a partition's name can only prefix other partitions' ("sda1", "sda10").
    const bool namesPartition = (name.size() > 3 && name.compare(0, 2, "sd") == 0) ||
                                (name.size() > 8 && name.compare(0, 6, "mmcblk") == 0);
    uint32_t n = 0;
    // UINT32_MAX stands for "no numbered entry seen" and is turned into 0 before the caller gets
    // it.
    uint32_t least = UINT32_MAX;
    bool self = false;
    std::string line;
    while (std::getline(stats, line)) {
        line.resize(std::min<size_t>(line.size(), kDiskstatsLineMax));
        char dev[kDiskstatsLineMax + 1] = {};
        // The first two number columns are skipped and the third is the device name. Skipped
        // fields do not count in sscanf's result, so 1 means the name was read.
        if (std::sscanf(line.c_str(), "%*d %*d %1023s", dev) != 1 || name.empty() ||
            std::strncmp(dev, name.c_str(), name.size()) != 0) {
            continue;
        }
        ++n;
        if (std::strlen(dev) == name.size()) {
            self = true;
        } else {
            size_t digits = std::strlen(dev);
            // Walks back over the trailing digits: in "mmcblk0p2" it stops behind the 'p' and
            // reads 2. A name without trailing digits reads as 0.
            while (digits > 0 && std::isdigit(static_cast<unsigned char>(dev[digits - 1])) != 0) {
                --digits;
            }
            const uint32_t index = static_cast<uint32_t>(std::strtoul(dev + digits, nullptr, 10));
            least = std::min(least, index);
        }
        // Asking for "sda1" stops here, before a later "sda10" is counted. "sda" with 3 characters
        // and "mmcblk0" with 7 are too short to count as partitions, so the scan goes on to their
        // partitions.
        if (self && namesPartition) {
            break;
        }
    }
    if (self) {
        least = 0;
    }
    // A path starting with "/dev/sr0" counts as one device even when diskstats has no line for it.
    if (n == 0 && std::strncmp(path, "/dev/sr0", 8) == 0) {
        n = 1;
    }
    *count = n;
    *minimum = least == UINT32_MAX ? 0 : least;
    DBG_MOD_INFO(gDmDbg, "[FM] %s: #%d: uCount = %d, bSelf = %d, uMinimum = %u\n", __func__, __LINE__,
                 static_cast<int>(n), self ? 1 : 0, *minimum);
    return FMR_OK;
}

int32_t uFmGetPartNs(handle_t base, const char* path, uint32_t* count)
{
    std::string abs;
    const int32_t built = absolutePath(base, path, &abs);
    if (built != FMR_OK) {
        return built;
    }
    uint32_t minimum = 0;
    const int32_t result = fmGetPartNs(abs.c_str(), count, &minimum);
    // FMR_OK also proves that count is not null, because fmGetPartNs refuses that, so it can be
    // read here.
    if (result == FMR_OK) {
        DBG_MOD_INFO(gDmDbg, "[FM] %s: #%d: uCount = %u\n", __func__, __LINE__, *count);
    }
    return result;
}

// Builds the partition's device path and looks for its record; without one, the split path is
// returned with the flags cleared. FMR_OK therefore does not mean mounted: bMounted tells that.
int32_t fmGetPartInfo(const char* path, uint32_t index, FM_PART_INFO_T* out)
{
    if (path == nullptr || out == nullptr) {
        return FMR_ARG;
    }
    std::string full = path;
    if (indexRefused(full, index)) {
        return FMR_ARG;
    }
    if (index != 0) {
        // An mmcblk partition has a 'p' before its number: "/dev/mmcblk0" with 1 becomes
        // "/dev/mmcblk0p1", while "/dev/sda" with 1 becomes "/dev/sda1". A path that already holds
        // a 'p' gets only the number.
        if (full.compare(0, 11, "/dev/mmcblk") == 0 && full.find('p') == std::string::npos) {
            full += 'p';
        }
        full += std::to_string(index);
    }
    {
        DmhRwHold hold(gFm.store.lock, false);
        if (!hold.held()) {
            return FMR_CORE;
        }
        // The match is copied out while the lock is held, because fmRemovePartInfo may delete the
        // node as soon as it is released.
        for (const FmPartNode* node = gFm.store.head; node != nullptr; node = node->next) {
            std::string joined;
            if (!joinedPartPath(node->info, &joined)) {
                return FMR_NAME_TOO_LONG;
            }
            // The second test lets "/dev/mmcblk0p" without an index find the record of the whole
            // device "/dev/mmcblk0".
            if (joined == full || (full == "/dev/mmcblk0p" && joined == "/dev/mmcblk0")) {
                *out = node->info;
                return FMR_OK;
            }
        }
    }
    *out = FM_PART_INFO_T{};
    return splitDevicePath(full, out);
}

int32_t uFmGetPartInfo(handle_t base, const char* path, uint32_t index, FM_PART_INFO_T* out)
{
    // Tests the caller's own path before anything is written to out; fmGetPartInfo repeats the
    // test on the joined path.
    if (path == nullptr || out == nullptr || indexRefused(path, index)) {
        return FMR_ARG;
    }
    *out = FM_PART_INFO_T{};
    std::string abs;
    const int32_t built = absolutePath(base, path, &abs);
    if (built != FMR_OK) {
        return built;
    }
    // A mount under way stores its record before it lets go of the lock: an unmount looking up
    // the partition meanwhile must see it, or the mount outlives the stick and its stale record
    // keeps the next stick from being mounted.
    MountHold hold;
    if (!hold.held()) {
        return FMR_CORE;
    }
    return fmGetPartInfo(abs.c_str(), index, out);
}

int32_t uFmCreateDirFdr(handle_t base, const char* path, uint32_t mode)
{
    std::string abs;
    const int32_t built = absolutePath(base, path, &abs);
    if (built != FMR_OK) {
        return built;
    }
    const auto word = shellPath(abs);
    if (!word) {
        return FMR_ARG;
    }
    int32_t result = FMR_OK;
    // A path that exists already skips both commands and counts as success.
    if (access(sb::path(abs).c_str(), F_OK) != 0) {
        int status = runShell("mkdir -p %s", word->c_str());
        if (status == 0) {
            status = runShell("chmod %o %s", mode, word->c_str());
        }
        result = status == -1 ? FMR_ARG : FMR_OK;
    }
    // 022 selects the write bits of group and others: 0775 & 022 is 020, so chmod runs, while 0755
    // & 022 is 0. This also applies to a directory that existed before, and its status does not
    // change the result.
    if ((mode & 022) != 0) {
        runShell("chmod %o %s", mode & 0777, word->c_str());
    }
    return result;
}

int32_t uFmCreateDir(handle_t base, const char* path, uint32_t mode)
{
    std::string abs;
    const int32_t built = absolutePath(base, path, &abs);
    if (built != FMR_OK) {
        return built;
    }
    // Creates only the last component, so unlike "mkdir -p" it fails when a parent is missing or
    // the directory exists.
    if (mkdir(sb::path(abs).c_str(), static_cast<mode_t>(mode)) != 0) {
        DBG_MOD_ERR(gDmDbg, "[FM] %s: #%d: mkdir fail\n", __func__, __LINE__);
        return FMR_ARG;
    }
    // mkdir's mode passes the process's umask; the asked write bits are set explicitly.
    if ((mode & 022) != 0) {
        chmod(sb::path(abs).c_str(), static_cast<mode_t>(mode & 0777));
    }
    return FMR_OK;
}

int32_t uFmDeleteDirFdr(handle_t base, const char* path)
{
    std::string abs;
    const int32_t built = absolutePath(base, path, &abs);
    if (built != FMR_OK) {
        return built;
    }
    const auto word = shellPath(abs);
    if (!word) {
        return FMR_ARG;
    }
    return runShell("rmdir %s", word->c_str()) == -1 ? FMR_ARG : FMR_OK;
}

int32_t uFmDeleteDir(handle_t base, const char* path)
{
    std::string abs;
    const int32_t built = absolutePath(base, path, &abs);
    if (built != FMR_OK) {
        return built;
    }
    if (rmdir(sb::path(abs).c_str()) != 0) {
        DBG_MOD_ERR(gDmDbg, "[FM] %s: #%d: rmdir fail!!!!\n", __func__, __LINE__);
        return FMR_ARG;
    }
    return FMR_OK;
}

// Stores a record even when no file system took the device; it then has bMounted 0. out is written
// only after a successful mount, so otherwise the caller's values stay in it.
int32_t uFmMount(handle_t devBase, const char* devPath, handle_t mntBase, const char* mntPath, DmMntInfo* out)
{
    if (out == nullptr) {
        return FMR_ARG;
    }
    std::string dev;
    std::string mnt;
    int32_t built = absolutePath(devBase, devPath, &dev);
    if (built == FMR_OK) {
        built = absolutePath(mntBase, mntPath, &mnt);
    }
    if (built != FMR_OK) {
        return built;
    }
    // The record keeps 95 characters: a longer directory would be recorded as another one.
    if (mnt.size() >= DM_MNT_PATH_LEN) {
        return FMR_NAME_TOO_LONG;
    }
    DBG_MOD_INFO(gDmDbg, "[FM] %s: hDevDir %lu,pDevPath %s,hMpDir %lu,pMpPath %s\n", __func__,
                 static_cast<unsigned long>(devBase), dev.c_str(), static_cast<unsigned long>(mntBase), mnt.c_str());
    FM_PART_INFO_T rec{};
    // Held until the return, past fmStorePartInfo, so mount and record appear as one step to
    // uFmGetPartInfo.
    MountHold hold;
    if (!hold.held()) {
        return FMR_CORE;
    }
    auto attempt = [&](const char* type, const char* data) {
        DBG_MOD_INFO(gDmDbg, "[FM] %s: #%d: mount %s %s %s\n", __func__, __LINE__, dev.c_str(), mnt.c_str(), type);
        const int ret = sb_mount(dev.c_str(), mnt.c_str(), type, 0, data);
        if (ret != 0) {
            DBG_MOD_ERR(gDmDbg, "[FM] %s: #%d: mount %s fail,return %d\n", __func__, __LINE__, type, ret);
        }
        return ret == 0;
    };
    for (const FsTry& fs : kFileSystems) {
        bool ok = attempt(fs.type, fs.data);
        if (!ok && fs.fallback != nullptr) {
            ok = attempt(fs.type, fs.fallback);
            if (ok && fs.code == DM_FS_VFAT) {
                DBG_MOD_INFO(gDmDbg, "[FM] mount RO %s success.\n", mnt.c_str());
            }
        }
        if (ok) {
            out->ui4FsCode = fs.code;
            DBG_MOD_INFO(gDmDbg, "[FM] %s: #%d: mounted as %s\n", __func__, __LINE__, fs.type);
            rec.bMounted = 1;
            copyText(out->acMntPath, sizeof(out->acMntPath), mnt);
            out->bMnt = 1;
            break;
        }
    }

    rec.bRecorded = 1;
    const int32_t split = splitDevicePath(dev, &rec);
    if (split != FMR_OK) {
        return split;
    }
    // The record's directory must equal the text uFmUmount searches for, so "/data/mnt/sda1/" is
    // stored as "/data/mnt/sda1". A lone "/" is kept. out was filled earlier and still has the
    // final '/'.
    while (mnt.size() > 1 && mnt.back() == '/') {
        mnt.pop_back();
    }
    copyText(rec.pMntPath, sizeof(rec.pMntPath), mnt);
    DBG_MOD_INFO(gDmDbg, "[FM] %s: #%d: pPartPath: %s\n", __func__, __LINE__, rec.pPartPath);
    DBG_MOD_INFO(gDmDbg, "[FM] %s: #%d: ps_part_name: %s\n", __func__, __LINE__, rec.ps_part_name);
    DBG_MOD_INFO(gDmDbg, "[FM] %s: #%d: pMntPath : %s\n", __func__, __LINE__, rec.pMntPath);
    const int32_t stored = fmStorePartInfo(&rec);
    if (stored != FMR_OK) {
        return stored;
    }
    return rec.bMounted != 0 ? FMR_OK : FMR_ARG;
}

int32_t uFmUmount(handle_t base, const char* path)
{
    std::string abs;
    const int32_t built = absolutePath(base, path, &abs);
    if (built != FMR_OK) {
        return built;
    }
    DBG_MOD_INFO(gDmDbg, "[FM] %s: hDir %lu, pPath %s\n", __func__, static_cast<unsigned long>(base), abs.c_str());
    // The directory as it was mounted and recorded: without a final '/'.
    while (abs.size() > 1 && abs.back() == '/') {
        abs.pop_back();
    }
    // Each round makes both calls whatever the first one returns, and it has failed only when both
    // did. MNT_DETACH takes a busy directory out of the tree at once and completes the unmount
    // when its last user is gone.
    auto bothFail = [&] {
        const int plain = sb_umount(abs.c_str());
        const int lazy = sb_umount2(abs.c_str(), MNT_DETACH);
        return plain != 0 && lazy != 0;
    };
    bool failed = bothFail();
    for (uint32_t count = 1; failed && count <= kMaxUmountRetries; ++count) {
        failed = bothFail();
        DBG_MOD_INFO(gDmDbg, "[FM] %s: #%d: count: %d ret: %d\n", __func__, __LINE__, static_cast<int>(count),
                     failed ? -1 : 0);
    }
    if (failed) {
        // Still mounted: its record stays, so the partition is still known as mounted there. A
        // record of a mount that never succeeded has nothing left to keep.
        bool mounted = false;
        {
            // This hold ends with its block, because fmRemovePartInfo below takes the same lock
            // itself.
            DmhRwHold hold(gFm.store.lock, false);
            for (const FmPartNode* node = gFm.store.head; hold.held() && node != nullptr; node = node->next) {
                if (abs == node->info.pMntPath) {
                    mounted = node->info.bMounted != 0;
                    break;
                }
            }
        }
        if (!mounted) {
            // The record of a failed uFmMount leaves the list this way, though the call still
            // returns FMR_ARG.
            fmRemovePartInfo(abs.c_str());
        }
        DBG_MOD_ERR(gDmDbg, "[FM] %s: #%d: %s is still mounted\n", __func__, __LINE__, abs.c_str());
        return FMR_ARG;
    }
    return fmRemovePartInfo(abs.c_str());
}

int32_t fmStorePartInfo(const FM_PART_INFO_T* info)
{
    if (info == nullptr) {
        return FMR_ARG;
    }
    // Allocated and filled before the lock is taken, so running out of memory leaves the list as
    // it was.
    auto node = std::unique_ptr<FmPartNode>(new (std::nothrow) FmPartNode{});
    if (!node) {
        return FMR_CORE;
    }
    node->info = *info;
    DmhRwHold hold(gFm.store.lock, true);
    if (!hold.held()) {
        return FMR_CORE;
    }
    // One record per mount directory: a retried mount replaces its failed try's record.
    std::unique_ptr<FmPartNode> stale;
    for (FmPartNode* n = gFm.store.head; n != nullptr; n = n->next) {
        if (std::strcmp(n->info.pMntPath, info->pMntPath) == 0) {
            // Unlinking inside the walk works because the loop ends right after it and does not
            // read n->next again.
            dmhUnlink(n);
            stale.reset(n);
            break;
        }
    }
    // The list owns the node from here until this function or fmRemovePartInfo unlinks it.
    dmhPushHead(gFm.store.head, node.release());
    for (const FmPartNode* n = gFm.store.head; n != nullptr; n = n->next) {
        DBG_MOD_INFO(gDmDbg, "[FM] %s: #%d: pstorepath=%s, pstore.mnt=%d!\n", __func__, __LINE__, n->info.pMntPath,
                     n->info.bMounted);
    }
    return FMR_OK;
}

int32_t fmRemovePartInfo(const char* mntPath)
{
    if (mntPath == nullptr) {
        return FMR_ARG;
    }
    // Declared outside the locked block, so the node is deleted after the lock has been released.
    std::unique_ptr<FmPartNode> found;
    {
        DmhRwHold hold(gFm.store.lock, true);
        if (!hold.held()) {
            return FMR_CORE;
        }
        for (FmPartNode* n = gFm.store.head; n != nullptr; n = n->next) {
            DBG_MOD_INFO(gDmDbg, "[FM] %s: #%d: stored: %s\n", __func__, __LINE__, n->info.pMntPath);
            DBG_MOD_INFO(gDmDbg, "[FM] %s: #%d: input:  %s\n", __func__, __LINE__, mntPath);
            // An exact text match, so mntPath has to come without a final '/', as uFmUmount passes
            // it.
            if (std::strcmp(n->info.pMntPath, mntPath) == 0) {
                DBG_MOD_INFO(gDmDbg, "[FM] %s: #%d: found\n", __func__, __LINE__);
                dmhUnlink(n);
                found.reset(n);
                break;
            }
        }
    }
    return found ? FMR_OK : FMR_ARG;
}

int32_t uFmGetNewMntPath(DmMntInfo* out)
{
    if (out == nullptr) {
        return FMR_INVAL;
    }
    DmhRwHold hold(gFm.store.lock, true);
    if (!hold.held()) {
        return FMR_INVAL;
    }
    for (const FmPartNode* n = gFm.store.head; n != nullptr; n = n->next) {
        if (n->info.bMounted == 1) {
            out->bMnt = 1;
            // A fixed code: the record has no field for the file system that uFmMount found.
            out->ui4FsCode = 5;
            copyText(out->acMntPath, sizeof(out->acMntPath), n->info.pMntPath);
            return FMR_OK;
        }
    }
    return FMR_INVAL;
}
