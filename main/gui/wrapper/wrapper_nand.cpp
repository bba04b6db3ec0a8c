/*
 * Turns a partition name into an MTD device through /proc/mtd, skips bad blocks from the start,
 * and reads or rewrites the first good one. Volume, dimmer and CEC name changes go through a
 * cached record, which decides whether the flash is touched; the upgrade flags bypass the cache.
 * One mutex covers the cache and both partitions: the public functions take it, and the helpers
 * that write expect it to be held already. guiWrapperNandPowerOn should come before the first
 * parameter change, because later values are compared with what it put in the cache.
 */
#include "main/gui/wrapper/wrapper_nand.h"

#include "common/support/support.h"
#include "main/gui/wrapper/gui_wrapper_setting.h"
#include "main/gui/wrapper/wrapper_log.h"
#include "platform/sbdev/sb_dev.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <mutex>
#include <optional>
#include <strings.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kProcMtd = "/proc/mtd";
constexpr const char* kCustomPart = "custom";
constexpr const char* kMiscPart = "misc";
constexpr size_t kProcMtdRead = 2047;

// The boot-parameter record as the partition holds it (little-endian words).
struct NandParam {
    uint32_t dirted = 0;
    uint32_t vol = 0;
    uint32_t lcdDimmerLvl = 0;
    std::array<uint8_t, GUI_WRAPPER_NAND_CEC_NAME_SIZE> cecName{};
};
// The 28 bytes are dirted at 0 to 3, vol at 4 to 7, lcdDimmerLvl at 8 to 11, the CEC name at 12 to
// 25, and two zero bytes at 26 and 27.
constexpr size_t kVolOffset = 4;
constexpr size_t kDimmerOffset = 8;
static_assert(GUI_WRAPPER_NAND_CEC_NAME_OFFSET + GUI_WRAPPER_NAND_CEC_NAME_SIZE + 2 == GUI_WRAPPER_NAND_REC_SIZE,
              "the CEC name and two zero bytes end the record");

std::array<uint8_t, GUI_WRAPPER_NAND_REC_SIZE> encode(const NandParam& p)
{
    // Starting from zeros supplies the two closing bytes, which no store below reaches. A volume
    // of 30 ends up as 1E 00 00 00 at bytes 4 to 7, whatever the byte order of the CPU.
    std::array<uint8_t, GUI_WRAPPER_NAND_REC_SIZE> out{};
    sb::storeLe32(out.data(), p.dirted);
    sb::storeLe32(out.data() + kVolOffset, p.vol);
    sb::storeLe32(out.data() + kDimmerOffset, p.lcdDimmerLvl);
    std::memcpy(out.data() + GUI_WRAPPER_NAND_CEC_NAME_OFFSET, p.cecName.data(), p.cecName.size());
    return out;
}

struct NandObj {
    std::atomic<uint8_t> init{0};
    // Guards the cache and every partition access.
    std::mutex lock;
    // The values that guiWrapperNandParamSet compares with to decide on a write. It is never
    // loaded from the partition here, only primed at power on and updated by changes.
    NandParam cache;
};

NandObj gGuiWrapperNandThisObj;

// An open MTD device, closed when it goes.
class MtdDev {
public:
    // Takes ownership of the descriptor. A failed open may be passed in as well: the negative
    // value is kept, the destructor skips it, and the caller tests fd() before use.
    explicit MtdDev(int fd) : fd_(fd) {}
    ~MtdDev()
    {
        if (fd_ >= 0) {
            sb_dev_close(fd_);
        }
    }
    // A copy would close the same descriptor twice, so copying is ruled out.
    MtdDev(const MtdDev&) = delete;
    MtdDev& operator=(const MtdDev&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// The first good erase block of a partition: where it starts, and the geometry.
struct GoodBlock {
    uint32_t offset;
    uint32_t eraseSize;
    uint32_t pageSize;
};

// An unknown partition has number -1 and yields "/dev/mtd-1". That still counts as a path here;
// the failure shows when the caller tries to open it.
std::optional<std::array<char, 32>> devicePath(const char* part)
{
    std::array<char, 32> path{};
    const int n = snprintf(path.data(), path.size(), "/dev/mtd%d", static_cast<int>(guiWrapperNandPartNumGet(part)));
    if (n < 0 || static_cast<size_t>(n) >= path.size()) {
        DBG_MOD_ERR(gNandDbg, "call sprintf fail, ret = %d(line:%d)", n, __LINE__);
        return std::nullopt;
    }
    return path;
}

// Skips bad blocks from the start; nothing when the partition has no good block.
std::optional<GoodBlock> firstGoodBlock(int fd)
{
    mtd_info_user info{};
    if (sb_dev_ioctl(fd, MEMGETINFO, &info) != 0 || info.erasesize == 0 || info.writesize == 0) {
        DBG_MOD_ERR(gNandDbg, "MEMGETINFO fail, error: %s", strerror(errno));
        return std::nullopt;
    }
    DBG_MOD_ERR(gNandDbg, "erase_size=%u, total_size=%u", info.erasesize, info.size);
    // The 64-bit offset keeps offset + erasesize from wrapping when the partition size is close to
    // the 32-bit limit. The condition also leaves out a partial block at the end.
    for (uint64_t offset = 0; offset + info.erasesize <= info.size; offset += info.erasesize) {
        loff_t at = static_cast<loff_t>(offset);
        const int ret = sb_dev_ioctl(fd, MEMGETBADBLOCK, &at);
        // Zero means the block is good, a positive answer that it is bad. A query that fails is
        // negative and ends the search at this block too.
        if (ret <= 0) {
            return GoodBlock{static_cast<uint32_t>(offset), info.erasesize, info.writesize};
        }
        DBG_MOD_ERR(gNandDbg, "mtd: not writing bad block at 0x%08lx (ret %d)", static_cast<unsigned long>(offset),
                    ret);
    }
    DBG_MOD_ERR(gNandDbg, "no good block");
    return std::nullopt;
}

// Erases the block and writes it whole, `data` at its start and zeros after. 0, or -1.
int32_t writeBlock(int fd, const GoodBlock& b, const uint8_t* data, size_t size)
{
    erase_info_user erase{b.offset, b.eraseSize};
    sb_dev_ioctl(fd, MEMERASE, &erase);  // a failed erase shows in the write
    // NAND is programmed in whole pages, so a 24 or 28 byte record cannot be written by itself.
    // Filling a buffer of one erase block keeps the length a multiple of the page size and gives
    // the rest of the block a known content.
    std::vector<uint8_t> block(b.eraseSize, 0);
    std::memcpy(block.data(), data, size);
    if (sb_dev_lseek(fd, b.offset, SEEK_SET) != static_cast<off_t>(b.offset)) {
        DBG_MOD_ERR(gNandDbg, "fseek failed");
        return -1;
    }
    if (sb_dev_write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
        DBG_MOD_ERR(gNandDbg, "set flag fail, error: %s", strerror(errno));
        return -1;
    }
    sync();
    return 0;
}

// Writes a whole block of a partition with `data` at its start; the lock is held.
int32_t writePart(const char* part, const uint8_t* data, size_t size)
{
    const auto path = devicePath(part);
    if (!path) {
        return -1;
    }
    const MtdDev dev(sb_dev_open(path->data(), O_RDWR | O_CLOEXEC));
    if (dev.fd() < 0) {
        DBG_MOD_ERR(gNandDbg, "open %s partition:  %s fail", part, path->data());
        return -1;
    }
    const std::optional<GoodBlock> block = firstGoodBlock(dev.fd());
    if (!block) {
        return -1;
    }
    // Must be checked before writeBlock, which erases first and then copies `size` bytes into a
    // buffer of exactly eraseSize bytes.
    if (size > block->eraseSize) {
        DBG_MOD_ERR(gNandDbg, "Param error! size %zu", size);
        return -1;
    }
    return writeBlock(dev.fd(), *block, data, size);
}

// Writes the cached record; the lock is held.
void writeCache(const NandParam& p)
{
    const auto rec = encode(p);
    DBG_MOD_ERR(gNandDbg, "param_size=%zu", rec.size());
    writePart(kCustomPart, rec.data(), rec.size());
}

}  // namespace

void guiWrapperNandInit(void)
{
    gGuiWrapperNandThisObj.init = 1;
}

void guiWrapperNandExit(void)
{
    gGuiWrapperNandThisObj.init = 0;
}

int32_t guiWrapperNandPartNumGet(const char* name)
{
    if (name == nullptr) {
        return -1;
    }
    // Runs without the lock and must stay so: devicePath calls it while the lock is held, and
    // std::mutex cannot be taken twice by one thread.
    const MtdDev proc(sb_dev_open(kProcMtd, O_RDONLY | O_CLOEXEC));
    if (proc.fd() < 0) {
        DBG_MOD_ERR(gNandDbg, "open /proc/mtd fail");
        return -1;
    }
    // The extra zeroed byte ends the text even when the read fills all 2047 bytes, as strtok_r
    // needs a terminated string.
    std::array<char, kProcMtdRead + 1> text{};
    const ssize_t n = sb_dev_read(proc.fd(), text.data(), kProcMtdRead);
    if (n < 0) {
        return -1;
    }
    char* save = nullptr;
    for (char* line = strtok_r(text.data(), "\n", &save); line != nullptr; line = strtok_r(nullptr, "\n", &save)) {
        int num = 0;
        unsigned size = 0;
        unsigned erase = 0;
        std::array<char, 64> part{};
        // The line mtd3: 00040000 00020000 "custom" gives all four fields and returns 3 for
        // "Custom" as well. The heading line of /proc/mtd does not start with "mtd", so it
        // converts nothing and is passed over. The width of 63 leaves room for the terminator in
        // `part`.
        if (sscanf(line, "mtd%d: %x %x \"%63[^\"]", &num, &size, &erase, part.data()) == 4 &&
            strcasecmp(part.data(), name) == 0) {
            return num;
        }
    }
    return -1;
}

int32_t guiWrapperNandWrite(const void* rec, uint32_t size)
{
    if (rec == nullptr || size == 0) {
        DBG_MOD_ERR(gNandDbg, "Param error!");
        return -1;
    }
    DBG_MOD_ERR(gNandDbg, "param_size=%u", size);
    // Unlike guiWrapperNandParamSet, this writes the caller's bytes without comparing them, and
    // the cache stays as it was.
    const std::lock_guard<std::mutex> hold(gGuiWrapperNandThisObj.lock);
    return writePart(kCustomPart, static_cast<const uint8_t*>(rec), size);
}

void guiWrapperNandParamSet(uint32_t item, const uint32_t rec[GUI_WRAPPER_NAND_REC_WORDS])
{
    if (item > GUI_WRAPPER_NAND_ITEM_CEC_NAME || rec == nullptr) {
        DBG_MOD_ERR(gNandDbg, "Param error!");
        return;
    }
    NandObj& o = gGuiWrapperNandThisObj;
    const std::lock_guard<std::mutex> hold(o.lock);
    // The change is made on a copy so that it can be compared with the cache. Only the field named
    // by `item` is taken from `rec`; the other fields of `rec` are ignored, so a caller need not
    // fill them.
    NandParam next = o.cache;
    switch (item) {
    case GUI_WRAPPER_NAND_ITEM_DIMMER:
        next.lcdDimmerLvl = rec[2];
        break;
    case GUI_WRAPPER_NAND_ITEM_VOLUME:
        next.vol = rec[1];
        break;
    default:
        std::memcpy(next.cecName.data(), reinterpret_cast<const uint8_t*>(rec) + GUI_WRAPPER_NAND_CEC_NAME_OFFSET,
                    next.cecName.size());
        break;
    }
    // Leaving here spares the flash an erase cycle. With volume 30 cached, setting 30 again writes
    // nothing even if word 0 differs, while 31 rewrites the block.
    if (next.lcdDimmerLvl == o.cache.lcdDimmerLvl && next.vol == o.cache.vol && next.cecName == o.cache.cecName) {
        return;
    }
    next.dirted = rec[0];
    o.cache = next;
    writeCache(next);
}

void guiWrapperNandPowerOn(const GuiWrapperSetting* s)
{
    if (s == nullptr) {
        DBG_MOD_ERR(gNandDbg, "Param error!");
        return;
    }
    DBG_MOD_ERR(gNandDbg, "lcd_dimmer_lvl=%u, vol=%u", s->lcd_dimmer_lvl, s->vol);
    NandObj& o = gGuiWrapperNandThisObj;
    const std::lock_guard<std::mutex> hold(o.lock);
    // The CEC name is not touched, so it keeps the value from the last change, or zeros if there
    // was none.
    o.cache.dirted = 0;
    o.cache.vol = s->vol;
    o.cache.lcdDimmerLvl = s->lcd_dimmer_lvl;
}

void guiWrapperNandPowerOff(const GuiWrapperSetting* s)
{
    if (s == nullptr) {
        DBG_MOD_ERR(gNandDbg, "Param error!");
        return;
    }
    DBG_MOD_ERR(gNandDbg, "power_off");
    // Words 3 to 6, where the CEC name lies, are zero, which does no harm because neither item
    // below reads them. With volume 30 to 35 and the dimmer unchanged, the first call writes and
    // the second returns early; if both changed, the block is written twice. Each call takes the
    // lock itself, so it must not be held here.
    uint32_t rec[GUI_WRAPPER_NAND_REC_WORDS] = {1, s->vol, s->lcd_dimmer_lvl};
    guiWrapperNandParamSet(GUI_WRAPPER_NAND_ITEM_VOLUME, rec);
    guiWrapperNandParamSet(GUI_WRAPPER_NAND_ITEM_DIMMER, rec);
}

int32_t guiWrapperNandUpgFlagGet(uint8_t out[GUI_WRAPPER_NAND_UPG_FLAG_SIZE])
{
    if (out == nullptr) {
        DBG_MOD_ERR(gNandDbg, "Param error!");
        return -1;
    }
    const std::lock_guard<std::mutex> hold(gGuiWrapperNandThisObj.lock);
    const auto path = devicePath(kMiscPart);
    if (!path) {
        return -1;
    }
    const MtdDev dev(sb_dev_open(path->data(), O_RDWR | O_CLOEXEC));
    if (dev.fd() < 0) {
        DBG_MOD_ERR(gNandDbg, "open MISC partition:%s fail!", path->data());
        return -1;
    }
    const std::optional<GoodBlock> block = firstGoodBlock(dev.fd());
    if (!block) {
        return -1;
    }
    // A page read from anywhere but the block's start, or cut short, is not the record.
    if (sb_dev_lseek(dev.fd(), block->offset, SEEK_SET) != static_cast<off_t>(block->offset)) {
        DBG_MOD_ERR(gNandDbg, "fseek failed");
        return -1;
    }
    // At least one page is read: a 2048-byte page is read whole and its first 24 bytes are used,
    // while a write size of 1 still gives a 24-byte read. Going through this buffer keeps `out`
    // unchanged when the read fails.
    std::vector<uint8_t> page(std::max<size_t>(block->pageSize, GUI_WRAPPER_NAND_UPG_FLAG_SIZE), 0);
    if (sb_dev_read(dev.fd(), page.data(), page.size()) != static_cast<ssize_t>(page.size())) {
        DBG_MOD_ERR(gNandDbg, "read flag fail, error: %s", strerror(errno));
        return -1;
    }
    std::memcpy(out, page.data(), GUI_WRAPPER_NAND_UPG_FLAG_SIZE);
    return 0;
}

int32_t guiWrapperNandUpgFlagSet(const uint8_t rec[GUI_WRAPPER_NAND_UPG_FLAG_SIZE])
{
    if (rec == nullptr) {
        DBG_MOD_ERR(gNandDbg, "Param error!");
        return -1;
    }
    DBG_MOD_ERR(gNandDbg, "mtd_num = %d", static_cast<int>(guiWrapperNandPartNumGet(kMiscPart)));
    const std::lock_guard<std::mutex> hold(gGuiWrapperNandThisObj.lock);
    return writePart(kMiscPart, rec, GUI_WRAPPER_NAND_UPG_FLAG_SIZE);
}
