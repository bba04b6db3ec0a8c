#include "main/gui/link/wrapper_hdmi_upgrade.h"

#include "common/support/support.h"
#include "main/gui/link/wrapper_hdmi_upgrade_priv.h"
#include "main/gui/msg/gui_msg.h"
#include "main/gui/wrapper/wrapper_i2c.h"
#include "main/timerd/gui_log.h"
#include "platform/hdmichip/hdmichip_isp.h"
#include "platform/sbroot/sb_root.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace hdmichip;

constexpr size_t kPathSize = 64;
constexpr uint32_t kHdrTag = 0x20140901;
constexpr uint32_t kMaxCodeSize = 0x20000;  // ISP_MAX_CODE_SIZE
constexpr uint32_t kSectorSize = 1024;
constexpr uint32_t kMaxSectors = kMaxCodeSize / kSectorSize;
constexpr uint32_t kChunk = 32;
constexpr uint32_t kEnterRetries = 5;
constexpr uint32_t kVerifyRetries = 3;
constexpr int kFileWaitSteps = 100;
constexpr auto kFileWaitStep = std::chrono::milliseconds(100);
constexpr uint32_t kTagOffset = 0x2060;
constexpr std::array<uint8_t, 8> kTag{0x55, 0x44, 0xC3, 0x65, 0x16, 0xA0, 0x1A, 0x59};

// The firmware file's header; only the tag and the body length are read.
struct IspFwHeader {
    uint32_t hdr_tag1;
    uint32_t words[3];
    uint32_t fw_length;
    uint32_t word5;
};
static_assert(sizeof(IspFwHeader) == 24, "the file header is 24 bytes");
static_assert(offsetof(IspFwHeader, fw_length) == 16, "the body length is at offset 16");

IspFwHeader decodeHeader(const uint8_t* p)
{
    IspFwHeader h{};
    h.hdr_tag1 = sb::loadLe32(p);
    h.fw_length = sb::loadLe32(p + offsetof(IspFwHeader, fw_length));
    return h;
}

// Set at the wrapper layer's start, read by the worker.
std::atomic<decltype(GuiWrapperHdmiUpgradeCbk::musicMuteSet)> gMusicMuteSet{nullptr};
std::atomic<decltype(GuiWrapperHdmiUpgradeCbk::i2cPwrSet)> gI2cPwrSet{nullptr};
std::atomic<decltype(GuiWrapperHdmiUpgradeCbk::percentDisp)> gPercentDisp{nullptr};
std::atomic<decltype(GuiWrapperHdmiUpgradeCbk::musicMuteGet)> gMusicMuteGet{nullptr};
std::atomic<void (*)(void)> gFailCbk{nullptr};

// The module byte of the U-disk end event: the HDMI chip, as the OTA offers number it.
constexpr uint8_t kEndModuleHdmi = 0;

void musicMuteSet(uint8_t mute)
{
    if (const auto set = gMusicMuteSet.load(); set != nullptr) {
        set(&mute);
    }
}

void hdmiI2cPwrSet(uint8_t on)
{
    if (const auto set = gI2cPwrSet.load(); set != nullptr) {
        set(on);
    }
}

void hdmiPercentDisp(uint32_t percent)
{
    if (const auto disp = gPercentDisp.load(); disp != nullptr) {
        disp(percent);
    }
}

// The state machine's step results.
enum StepResult : int { STEP_CONTINUE = 6, STEP_DONE = 7, STEP_FAILED = 8 };

enum IspState : uint8_t {
    ISP_ENTER = 0,
    ISP_PREPARE = 1,
    ISP_ERASE = 2,
    ISP_WRITE = 3,
    ISP_VERIFY = 4,
    ISP_LEAVE = 5,
};

enum SectorMark : uint8_t { SECTOR_VERIFIED = 0, SECTOR_TO_WRITE = 2 };

struct IspContext {
    uint32_t enter_retries = 0;
    uint32_t verify_retries = 0;
    uint8_t state = ISP_ENTER;
    std::array<uint8_t, kMaxSectors> erase_map{};
    std::vector<uint8_t> image;
    uint32_t fw_length = 0;
    uint32_t fw_length_align = 0;
    uint32_t sector_count = 0;
};

struct UpgradeObj {
    std::array<char, kPathSize> path{};
    std::atomic<uint8_t> running{0};
    std::atomic<bool> working{false};  // the worker has not ended yet
    std::thread thread;
    GuiWrapperI2cHandle* i2c = nullptr;
    std::mutex bus;
    std::atomic<uint32_t> origin{0};
    std::atomic<uint32_t> result{GUI_WRAPPER_HDMI_UPG_RESULT_NONE};
    std::atomic<uint8_t> mutedBefore{0};  // the music's mute that Start found
    std::atomic<bool> closing{false};     // Exit or the process's end: nothing left to give back
    bool init = false;
    std::mutex lifecycle;  // Start, Exit and Init against each other
    std::chrono::milliseconds statusRound{5000};
    std::chrono::milliseconds fifoRetry{10000};

    // A process that ends without Exit stops and joins the worker here, as Exit would: a thread
    // left joinable aborts the process on its way out. A flash under way runs to its end first.
    ~UpgradeObj()
    {
        closing = true;
        running = 0;
        if (thread.joinable()) {
            thread.join();
        }
    }
};

// At namespace scope, not in a function: the worker reaches it while it is being destroyed.
UpgradeObj gGuiWrapperHdmiUpgradeThisObj;

UpgradeObj& obj()
{
    return gGuiWrapperHdmiUpgradeThisObj;
}

bool isp_i2c_read(uint8_t reg, uint8_t len, uint8_t* buf)
{
    std::lock_guard<std::mutex> guard(obj().bus);
    if (guiWrapperI2cRead(obj().i2c, reg, buf, len) != 1) {
        DBG_MOD_ERR(gGuiDbg, "I2C_read reg:0x%x failed!", reg);
        return false;
    }
    return true;
}

bool isp_i2c_write(uint8_t reg, uint8_t len, const uint8_t* buf)
{
    std::lock_guard<std::mutex> guard(obj().bus);
    if (guiWrapperI2cWrite(obj().i2c, reg, buf, len) != 1) {
        DBG_MOD_ERR(gGuiDbg, "I2C_write reg:0x%x failed!", reg);
        return false;
    }
    return true;
}

bool writeReg(uint8_t reg, uint8_t value)
{
    return isp_i2c_write(reg, 1, &value);
}

bool readReg(uint8_t reg, uint8_t& value)
{
    return isp_i2c_read(reg, 1, &value);
}

bool fileExists(const char* path)
{
    return access(sb::path(path).c_str(), F_OK) == 0;
}

// Loads the header and the image; false for a short, foreign, empty or oversized file, or one whose
// body is shorter than its header says: such a file must leave the chip as it is.
bool fw_update_init(IspContext& ctx, const char* path)
{
    ctx = IspContext{};
    ctx.enter_retries = kEnterRetries;
    ctx.verify_retries = kVerifyRetries;
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(sb::path(path).c_str(), "rb"), &std::fclose);
    if (file == nullptr) {
        DBG_MOD_ERR(gGuiDbg, "open %s failed!", path);
        return false;
    }
    std::array<uint8_t, sizeof(IspFwHeader)> raw{};
    const size_t size = std::fread(raw.data(), 1, raw.size(), file.get());
    const IspFwHeader hdr = decodeHeader(raw.data());
    DBG_MOD_INFO(gGuiDbg, "size=%zu, hdr_size=%zu, hdr_tag1=0x%x", size, raw.size(),
                 size == raw.size() ? hdr.hdr_tag1 : 0);
    if (size != raw.size() || hdr.hdr_tag1 != kHdrTag) {
        return false;
    }
    ctx.fw_length = hdr.fw_length;
    // An empty body would erase the chip and tag it valid with nothing written.
    if (ctx.fw_length == 0) {
        DBG_MOD_ERR(gGuiDbg, "fw_length=0, no firmware in %s", path);
        return false;
    }
    // Computed in 64 bits: a length near 4 GiB must not wrap to a small aligned one.
    const uint64_t align = (static_cast<uint64_t>(ctx.fw_length) + kSectorSize - 1) / kSectorSize * kSectorSize;
    DBG_MOD_INFO(gGuiDbg, "fw_length_align=%llu, ISP_MAX_CODE_SIZE=%u", static_cast<unsigned long long>(align),
                 kMaxCodeSize);
    if (align > kMaxCodeSize) {
        return false;
    }
    ctx.fw_length_align = static_cast<uint32_t>(align);
    ctx.sector_count = ctx.fw_length_align / kSectorSize;
    ctx.image.assign(ctx.fw_length_align, 0xFF);
    std::fill(ctx.erase_map.begin(), ctx.erase_map.begin() + ctx.sector_count, SECTOR_TO_WRITE);
    // Bounded by the buffer as well: the read must never run past the image, whatever its size.
    const size_t got = std::fread(ctx.image.data(), 1, std::min<size_t>(ctx.fw_length, ctx.image.size()), file.get());
    DBG_MOD_INFO(gGuiDbg, "result=%zu, fw_length=%u", got, ctx.fw_length);
    return got == ctx.fw_length;
}

bool clearReadFifo()
{
    return writeReg(REG_READ_FIFO_CLEAR, kReadFifoClear) && writeReg(REG_READ_FIFO_CLEAR, 0x00);
}

bool isp_enter()
{
    for (const RegWrite& w : kUnlockSequence) {
        if (!writeReg(w.reg, w.value)) {
            DBG_MOD_ERR(gGuiDbg, "Enter ISP %02X %02X", w.reg, w.value);
            return false;
        }
    }
    uint8_t state = 0;
    if (!readReg(REG_ISP_STATE, state) || (state & kIspActive) == 0) {
        return false;
    }
    return clearReadFifo();
}

bool _interrupt_enable()
{
    constexpr std::array<RegWrite, 2> kEnables{{{REG_INT_ENABLE1, 0xFE}, {REG_INT_ENABLE2, 0x7F}}};
    for (const RegWrite& e : kEnables) {
        if (!writeReg(e.reg, e.value)) {
            DBG_MOD_ERR(gGuiDbg, "Fail to enable INT %02X %02X", e.reg, e.value);
            return false;
        }
        uint8_t back = 0;
        if (!readReg(e.reg, back)) {
            DBG_MOD_ERR(gGuiDbg, "Fail to read INT %02X %02X", e.reg, e.value);
            return false;
        }
        if (back != e.value) {
            DBG_MOD_ERR(gGuiDbg, "Fail to enable INT2 %02X %02X", e.reg, back);
            return false;
        }
    }
    return true;
}

// The timeout counts in steps of 5, one per round of `statusRound`.
bool _wait_for_status(uint8_t reg, uint8_t doneMask, uint8_t failMask, uint32_t timeout)
{
    uint32_t elapsed = 0;
    for (;;) {
        uint8_t value = 0;
        if (!readReg(reg, value)) {
            DBG_MOD_ERR(gGuiDbg, "read failed!");
            return false;
        }
        if ((value & doneMask) != 0) {
            return true;
        }
        if ((value & failMask) != 0) {
            return false;
        }
        if (timeout == 0) {
            continue;
        }
        if (elapsed >= timeout) {
            DBG_MOD_ERR(gGuiDbg, "timeout failed %02X %02X %02X %u", reg, doneMask, failMask, timeout);
            return false;
        }
        elapsed += 5;
        std::this_thread::sleep_for(obj().statusRound);
    }
}

bool _chip_erase()
{
    if (writeReg(REG_STATUS, kEraseArm) && writeReg(REG_COMMAND, CMD_CHIP_ERASE) &&
        _wait_for_status(REG_STATUS, kEraseDone, kEraseFailed, 3500)) {
        return true;
    }
    uint8_t status = 0;
    uint8_t error = 0;
    readReg(REG_STATUS, status);
    readReg(REG_ERROR, error);
    DBG_MOD_ERR(gGuiDbg, "ERASE Error WaitForStatus 0x08=%02X, 0x17=%02X", status, error);
    return false;
}

bool _set_offset(uint32_t offset)
{
    return writeReg(REG_OFFSET_LOW, static_cast<uint8_t>(offset)) &&
           writeReg(REG_OFFSET_MID, static_cast<uint8_t>(offset >> 8)) &&
           writeReg(REG_OFFSET_HIGH, static_cast<uint8_t>(offset >> 16));
}

// The chip takes 2 to 256 bytes per operation, 256 written as 0.
bool _set_byte_count(uint32_t count)
{
    if (count < 2 || count > 256) {
        return false;
    }
    return writeReg(REG_BYTE_COUNT, static_cast<uint8_t>(count));
}

bool _flash_write(uint32_t offset, const uint8_t* data, uint32_t len)
{
    for (uint32_t at = 0; at < len; at += kChunk) {
        const uint32_t n = std::min(kChunk, len - at);
        const uint8_t* chunk = data + at;
        const uint32_t where = offset + at;
        if (std::all_of(chunk, chunk + n, [](uint8_t b) { return b == 0xFF; })) {
            DBG_MOD_INFO(gGuiDbg, "skip FF (%06X %u (%p))", where, n, static_cast<const void*>(chunk));
            continue;
        }
        if (!_set_offset(where)) {
            DBG_MOD_ERR(gGuiDbg, "_set_offset %u", where);
            return false;
        }
        if (!_set_byte_count(n)) {
            DBG_MOD_ERR(gGuiDbg, "_set_byte_count %u", n);
            return false;
        }
        if (!writeReg(REG_COMMAND, CMD_PROGRAM)) {
            DBG_MOD_ERR(gGuiDbg, "_enable_write_process fail");
            return false;
        }
        for (uint32_t f = 0; f < n; f += kWriteFifoMax) {
            const uint8_t part = static_cast<uint8_t>(std::min<uint32_t>(kWriteFifoMax, n - f));
            if (!isp_i2c_write(REG_WRITE_FIFO, part, chunk + f)) {
                DBG_MOD_ERR(gGuiDbg, "_set_write_fifo fail");
                return false;
            }
        }
        if (!_wait_for_status(REG_STATUS, kProgramDone, kProgramFailed, 1500)) {
            uint8_t error = 0;
            readReg(REG_ERROR, error);
            DBG_MOD_ERR(gGuiDbg, "_wait_for_status 0x17=%02X, offset=%u", error, where);
            return false;
        }
    }
    return true;
}

// Waits for the read FIFO to hold the chunk. Bounded also while the level cannot be read: then
// the chunk counts as unreadable. A FIFO still busy after the last try is read all the same.
bool waitReadFifo(uint32_t n)
{
    constexpr int kTries = 5;
    const uint8_t want = static_cast<uint8_t>(std::min<uint32_t>(n, kReadFifoFull));
    bool readable = false;
    for (int retry = 0; retry < kTries; ++retry) {
        uint8_t level = 0;
        readable = readReg(REG_READ_FIFO_LEVEL, level);
        if (readable && (level & kReadFifoBusy) == 0 && (level & kReadFifoCount) == want) {
            return true;
        }
        DBG_MOD_ERR(gGuiDbg, "wait_for_read_fifo reg18 = 0x%02x  (retry=%d)", level, retry);
        if (retry + 1 < kTries) {
            std::this_thread::sleep_for(obj().fifoRetry);
        }
    }
    return readable;
}

bool _flash_read(uint32_t offset, uint8_t* buf, uint32_t len)
{
    for (uint32_t at = 0; at < len; at += kChunk) {
        const uint32_t n = std::min(kChunk, len - at);
        if (!clearReadFifo()) {
            return false;
        }
        if (!_set_offset(offset + at)) {
            DBG_MOD_ERR(gGuiDbg, "Error SetStartOffset %u ", offset + at);
            return false;
        }
        if (!_set_byte_count(n)) {
            DBG_MOD_ERR(gGuiDbg, "Isp_ReadPage Error SetByteCount %u", n);
            return false;
        }
        if (!writeReg(REG_COMMAND, CMD_READ)) {
            DBG_MOD_ERR(gGuiDbg, "Isp_ReadPage Error EnableReadProcess");
            return false;
        }
        if (!waitReadFifo(n) || !isp_i2c_read(REG_READ_FIFO, static_cast<uint8_t>(n), buf + at)) {
            return false;
        }
    }
    return true;
}

bool isp_write(IspContext& ctx)
{
    bool ok = true;
    for (uint32_t i = 0; i < ctx.sector_count; ++i) {
        if (ctx.erase_map[i] != SECTOR_TO_WRITE) {
            continue;
        }
        // A failed sector does not stop the others: the verify finds and rewrites it.
        ok = _flash_write(i * kSectorSize, &ctx.image[i * kSectorSize], kSectorSize);
        hdmiPercentDisp(std::min<uint32_t>(70 * i / ctx.sector_count / 10 * 10 + 20, 90));
    }
    return ok;
}

bool isp_verify(IspContext& ctx)
{
    std::array<uint8_t, kSectorSize> back{};
    uint32_t diff = 0;
    for (uint32_t i = 0; i < ctx.sector_count; ++i) {
        const bool read = _flash_read(i * kSectorSize, back.data(), kSectorSize);
        const bool same = read && std::equal(back.begin(), back.end(), ctx.image.begin() + i * kSectorSize);
        ctx.erase_map[i] = same ? SECTOR_VERIFIED : SECTOR_TO_WRITE;
        diff += same ? 0 : 1;
    }
    DBG_MOD_INFO(gGuiDbg, "diff=%u ret=%d", diff, diff == 0 ? 1 : 0);
    return diff == 0;
}

int fw_update_loop(IspContext& ctx)
{
    switch (ctx.state) {
    case ISP_ENTER:
        DBG_MOD_INFO(gGuiDbg, "::Entering ISP mode");
        if (ctx.enter_retries > 0) {
            --ctx.enter_retries;
            if (isp_enter()) {
                ctx.state = ISP_PREPARE;
                hdmiPercentDisp(10);
                return STEP_CONTINUE;
            }
            if (ctx.enter_retries > 0) {
                return STEP_CONTINUE;
            }
        }
        DBG_MOD_ERR(gGuiDbg, "::Entering ISP mode failed");
        return STEP_FAILED;
    case ISP_PREPARE:
        DBG_MOD_INFO(gGuiDbg, "::Prepare FW update");
        if (!_interrupt_enable()) {
            DBG_MOD_ERR(gGuiDbg, "::Prepare FW update failed");
            return STEP_FAILED;
        }
        ctx.state = ISP_ERASE;
        return STEP_CONTINUE;
    case ISP_ERASE:
        DBG_MOD_INFO(gGuiDbg, "::Erasing flash");
        if (!_chip_erase()) {
            DBG_MOD_ERR(gGuiDbg, "::Erase flash failed");
            return STEP_FAILED;
        }
        std::fill(ctx.erase_map.begin(), ctx.erase_map.begin() + ctx.sector_count, SECTOR_TO_WRITE);
        ctx.state = ISP_WRITE;
        hdmiPercentDisp(20);
        return STEP_CONTINUE;
    case ISP_WRITE:
        DBG_MOD_INFO(gGuiDbg, "::Writing FW");
        if (!isp_write(ctx)) {
            DBG_MOD_ERR(gGuiDbg, "::Write flash failed");
            return STEP_FAILED;
        }
        ctx.state = ISP_VERIFY;
        return STEP_CONTINUE;
    case ISP_VERIFY:
        DBG_MOD_INFO(gGuiDbg, "::Verifing FW code");
        if (isp_verify(ctx)) {
            DBG_MOD_INFO(gGuiDbg, "::Verified set tag");
            if (_flash_write(kTagOffset, kTag.data(), kTag.size())) {
                ctx.state = ISP_LEAVE;
                return STEP_CONTINUE;
            }
        }
        if (ctx.verify_retries > 0) {
            DBG_MOD_ERR(gGuiDbg, "Verify failed, retry =%u", ctx.verify_retries);
            --ctx.verify_retries;
            ctx.state = ISP_ERASE;
            return STEP_CONTINUE;
        }
        DBG_MOD_ERR(gGuiDbg, "::Verify FW code failed");
        return STEP_FAILED;
    case ISP_LEAVE:
        DBG_MOD_INFO(gGuiDbg, "::Leave ISP mode");
        if (!writeReg(REG_LEAVE_ISP, kLeaveIsp)) {
            DBG_MOD_ERR(gGuiDbg, "MCU may not reset!");
        }
        hdmiPercentDisp(100);
        return STEP_DONE;
    default:
        DBG_MOD_ERR(gGuiDbg, "::Unknown ISP state");
        return STEP_FAILED;
    }
}

uint32_t runUpgrade(const char* path)
{
    bool seen = false;
    for (int step = 0; step < kFileWaitSteps && obj().running.load(); ++step) {
        if (fileExists(path)) {
            seen = true;
            break;
        }
        std::this_thread::sleep_for(kFileWaitStep);
    }
    if (!seen) {
        return GUI_WRAPPER_HDMI_UPG_RESULT_NO_FILE;
    }
    IspContext ctx;
    if (!fw_update_init(ctx, path)) {
        return GUI_WRAPPER_HDMI_UPG_RESULT_FAILED;
    }
    DBG_MOD_INFO(gGuiDbg, "***FW update begin:");
    int step = STEP_CONTINUE;
    while (step == STEP_CONTINUE) {
        step = fw_update_loop(ctx);
    }
    if (step == STEP_DONE) {
        DBG_MOD_INFO(gGuiDbg, "*** FW update done");
        return GUI_WRAPPER_HDMI_UPG_RESULT_DONE;
    }
    DBG_MOD_ERR(gGuiDbg, "*** FW update failed");
    return GUI_WRAPPER_HDMI_UPG_RESULT_FAILED;
}

// An upgrade that did not end done gives the soundbar back as Start found it: the music's mute
// (the worker has powered the chip's I2C side down), and for a stick upgrade, through the U-disk
// end event, the home screen and the source's state, so that keys are answered again (left in the
// upgrade state it would ignore every key, power too, and never stand by). An OTA upgrade reports
// its failure itself, and its download's end restores the state.
void endFailed(uint32_t result)
{
    DBG_MOD_ERR(gGuiDbg, "hdmi upgrade failed, result=%u", result);
    if (obj().closing.load()) {
        return;
    }
    musicMuteSet(obj().mutedBefore.load());
    if (obj().origin.load() != GUI_WRAPPER_HDMI_UPG_ORIGIN_UDISK) {
        return;
    }
    if (const auto fail = gFailCbk.load(); fail != nullptr) {
        fail();
    }
    GuiMsg msg{};
    msg.msg_id = E_GUI_SYS_EVT_UDISK_UPGRADE_DONE;
    msg.msg_size = 1;
    msg.data[0] = kEndModuleHdmi;
    guiManagerAppMsgSnd(&msg);
}

void fw_isp_thread(std::array<char, kPathSize> path)
{
    const uint32_t result = runUpgrade(path.data());
    obj().result = result;
    hdmiI2cPwrSet(0);
    if (result != GUI_WRAPPER_HDMI_UPG_RESULT_DONE) {
        endFailed(result);
    }
    DBG_MOD_INFO(gGuiDbg, "***FW update End");
    // In this order, so that a caller who sees the upgrade ended may start the next one at once.
    obj().working = false;
    obj().running = 0;
}

void joinWorker()
{
    if (obj().thread.joinable()) {
        obj().thread.join();
    }
}

}  // namespace

bool guiWrapperHdmiUpgradeImageRead(const char* path, uint32_t* length, uint32_t* programmed)
{
    IspContext ctx;
    if (path == nullptr || length == nullptr || programmed == nullptr || !fw_update_init(ctx, path)) {
        return false;
    }
    *length = ctx.fw_length;
    *programmed = ctx.fw_length_align;
    return true;
}

void guiWrapperHdmiUpgradeInit(void)
{
    std::lock_guard<std::mutex> guard(obj().lifecycle);
    if (obj().init) {
        return;
    }
    obj().path.fill(0);
    obj().running = 0;
    obj().origin = 0;
    obj().result = GUI_WRAPPER_HDMI_UPG_RESULT_NONE;
    obj().i2c = guiWrapperI2cOpen(kI2cDevice, kI2cAddress, 256);
    if (obj().i2c == nullptr) {
        DBG_MOD_ERR(gGuiDbg, "i2c open failed!");
    }
    obj().init = true;
}

void guiWrapperHdmiUpgradeExit(void)
{
    std::lock_guard<std::mutex> guard(obj().lifecycle);
    obj().closing = true;
    obj().running = 0;
    joinWorker();
    obj().closing = false;
    if (obj().i2c != nullptr) {
        guiWrapperI2cClose(obj().i2c);
        obj().i2c = nullptr;
    }
    obj().init = false;
}

int32_t guiWrapperHdmiUpgradeStart(uint32_t origin, const char* path)
{
    if (path == nullptr || std::strlen(path) >= kPathSize) {
        DBG_MOD_ERR(gGuiDbg, "param error!");
        return -1;
    }
    if (!fileExists(path)) {
        DBG_MOD_ERR(gGuiDbg, "No file %s ", path);
        return -2;
    }
    std::lock_guard<std::mutex> guard(obj().lifecycle);
    // One chip, one bus: a second worker would interleave its transfers with the first one's.
    if (obj().working.load()) {
        DBG_MOD_ERR(gGuiDbg, "upgrade already running");
        return -3;
    }
    joinWorker();
    DBG_MOD_INFO(gGuiDbg, "isp_file_path=%s", path);
    const auto muteGet = gMusicMuteGet.load();
    obj().mutedBefore = muteGet != nullptr ? muteGet() : 0;
    const uint32_t stateBefore = guiManagerAppStateGet();
    musicMuteSet(1);
    hdmiI2cPwrSet(1);
    guiManagerAppStateSet(GUI_SYS_STATE_UPGRADE);
    obj().path.fill(0);
    std::memcpy(obj().path.data(), path, std::strlen(path) + 1);
    obj().origin = origin;
    obj().result = GUI_WRAPPER_HDMI_UPG_RESULT_NONE;
    obj().running = 1;
    obj().working = true;
    try {
        obj().thread = std::thread(fw_isp_thread, obj().path);
    } catch (const std::system_error&) {
        DBG_MOD_ERR(gGuiDbg, "create upgrade thread fail");
        obj().running = 0;
        obj().working = false;
        // No worker will end this upgrade: the soundbar is given back as Start found it, or it
        // would stay muted and ignore every key, the chip's I2C side powered for nothing.
        hdmiI2cPwrSet(0);
        musicMuteSet(obj().mutedBefore.load());
        guiManagerAppStateSet(stateBefore);
        return -3;
    }
    return 0;
}

void guiWrapperHdmiUpgradeStop(void)
{
    DBG_MOD_INFO(gGuiDbg, "destroy upgrade thread!");
    obj().running = 0;
}

uint8_t guiWrapperHdmiUpgradeStsGet(void)
{
    return obj().running.load();
}

uint32_t guiWrapperHdmiUpgradeResultGet(void)
{
    return obj().result.load();
}

void guiWrapperHdmiUpgradeCbkSet(const GuiWrapperHdmiUpgradeCbk* cbk)
{
    gMusicMuteSet = cbk != nullptr ? cbk->musicMuteSet : nullptr;
    gI2cPwrSet = cbk != nullptr ? cbk->i2cPwrSet : nullptr;
    gPercentDisp = cbk != nullptr ? cbk->percentDisp : nullptr;
    gMusicMuteGet = cbk != nullptr ? cbk->musicMuteGet : nullptr;
}

void guiWrapperHdmiUpgradeFailCbkSet(void (*cbk)(void))
{
    gFailCbk = cbk;
}

uint32_t guiWrapperHdmiUpgradeOriginGet(void)
{
    return obj().origin.load();
}

void guiWrapperHdmiUpgradePausesSet(std::chrono::milliseconds statusRound, std::chrono::milliseconds fifoRetry)
{
    obj().statusRound = statusRound;
    obj().fifoRetry = fifoRetry;
}
