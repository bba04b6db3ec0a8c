/*
 * Programs a firmware file into the transmitter or receiver side of the wireless module on a
 * single worker thread. A start request checks the path, switches the protocol layer into upgrade
 * mode, takes the registered callback and launches the worker. The worker waits for the file,
 * loads it into a page-padded image and steps a state machine through enter, write, verify and
 * leave. It then stores the result, ends upgrade mode and reports through the callback. Callers
 * and worker share one global object of atomics, whose mutex orders init, start and exit; the
 * callback must be registered before the start it belongs to.
 */
#include "main/gui/link/wrapper_wavrel_upgrade.h"

#include "common/support/support.h"
#include "main/gui/link/link_log.h"
#include "main/gui/link/protocol_wavrel.h"
#include "main/gui/link/wireless_drv.h"
#include "main/gui/link/wrapper_wavrel_upgrade_priv.h"
#include "main/gui/msg/gui_msg.h"
#include "main/timerd/gui_log.h"
#include "platform/sbroot/sb_root.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using std::chrono::milliseconds;

// Counts the terminating zero, so the longest accepted path has 95 characters.
constexpr size_t kPathSize = 96;
// Bounds the padded image, not just the file: 128 transmitter pages of 128 bytes or 2048 receiver
// pages of 8.
constexpr uint32_t kMaxImage = 16384;
constexpr long kParamOffset = 0x3F00;
// The block covers low addresses 0x00 to 0xFC, so kParamAvailable (0xFD) lies just past it and is
// not overwritten by the restore.
constexpr uint32_t kParamLen = 253;
// More than 256 bytes, so any 8-bit parameter address is a valid index into the parameter image.
constexpr size_t kParamBufSize = 300;
// 100 steps of 100 ms let the worker wait about 10 s for the file.
constexpr int kFileWaitSteps = 100;
constexpr milliseconds kFileWaitStep{100};

// Registers of the programming side (16-bit numbers as slot 1's driver takes them).
constexpr uint16_t kRegTxPage = 0x2030;
constexpr uint16_t kRegRxPage = 0x10B1;
constexpr uint16_t kRegIspStatus = 0xB010;
constexpr uint16_t kRegBankStatus = 0x6214;
constexpr uint16_t kRegChecksum = 0x6314;
constexpr uint8_t kIspReady = 3;

constexpr uint8_t kCmdIsp = 0x10;
constexpr uint8_t kCmdPage = 0x11;
constexpr uint8_t kCmdRxIsp = 0x88;
constexpr uint8_t kCmdParamWrite = 0xE0;
constexpr uint8_t kCmdParamRead = 0xE1;
constexpr uint8_t kCmdParamCommit = 0xE2;

// Parameter addresses (low byte; the high byte is 0x3F) the module keeps across a new firmware.
constexpr uint8_t kParamHigh = 0x3F;
constexpr uint8_t kParamAvailable = 0xFD;
constexpr uint8_t kParamAvailableMark = 'Z';
constexpr std::array<uint8_t, 6> kParamKept{0xB0, 0xB1, 0xB2, 0xB3, 0xF0, 0xA0};  // user id, RF
constexpr uint8_t kParamBank = 0xC0;

// The module numbers of the progress and the end event.
constexpr uint32_t kPercentModuleTx = 3;
constexpr uint32_t kPercentModuleRx = 4;
constexpr uint32_t kEndModuleRx = 1;
constexpr uint32_t kEndModuleTx = 2;

// The state machine's step results.
enum StepResult : int { STEP_CONTINUE = 4, STEP_DONE = 5, STEP_FAILED = 6 };

// The states run in this order, except that a failed verify goes back to ISP_WRITE and not to
// ISP_ENTER.
enum IspState : uint8_t { ISP_ENTER = 0, ISP_WRITE = 1, ISP_VERIFY = 2, ISP_LEAVE = 3 };

// The working set of one run. It lives on the stack of the function that loads the file, so it
// needs no lock.
struct UpgradeCtx {
    uint32_t side = GUI_WRAPPER_WAVREL_UPG_SIDE_TX;
    uint8_t state = ISP_ENTER;
    // Counts every try, so entering is attempted five times at most.
    uint16_t enter_retries = 5;
    // Counts repeats after the first try, so four failed passes end the run. It is not refilled
    // when a failed verify sends the run back to writing.
    uint16_t write_retries = 3;
    uint16_t verify_retries = 3;
    uint16_t page_size = 0;
    std::vector<uint8_t> image;  // the file, padded to whole pages with 0xFF
    uint32_t fw_length = 0;
    uint32_t image_size = 0;
    uint32_t page_count = 0;
    // The page pair covers the data and the sequence bytes, the data pair only the data of the
    // current page, and the total pair the data of all accepted pages. All of them wrap at 8 bits.
    uint8_t page_sum = 0;
    uint8_t page_xor = 0;
    uint8_t data_sum = 0;
    uint8_t total_sum = 0;
    uint8_t data_xor = 0;
    uint8_t total_xor = 0;
    // The page number, counted from 1; the last page has seq equal to page_count.
    uint16_t seq = 1;
    uint8_t param_ok = 0;
    // The bank being programmed, 1 or 2. isp_tx_enter picks it and tx_parement_update writes it to
    // the module's parameters.
    uint8_t bank = 0;
    std::array<uint8_t, kParamBufSize> param{};  // mirrors the module's 0x3F00 on
};

struct UpgradeObj {
    std::atomic<uint32_t> side{GUI_WRAPPER_WAVREL_UPG_SIDE_TX};
    std::array<char, kPathSize> path{};
    // Cleared by a stop request as well as by the worker's end, so 0 does not prove that the
    // worker has finished; working tells that.
    std::atomic<uint8_t> running{0};
    std::atomic<bool> working{false};  // the worker has not ended yet
    std::thread thread;
    std::atomic<GuiWrapperWavrelUpgradeCbk> cbk{nullptr};
    std::atomic<uint32_t> origin{GUI_WRAPPER_WAVREL_UPG_ORIGIN_UDISK};
    std::atomic<uint32_t> result{GUI_WRAPPER_WAVREL_UPG_RESULT_NONE};
    bool init = false;
    std::mutex lifecycle;  // Start, Exit and Init against each other
    std::atomic<uint32_t> pauseDivisor{1};

    // A process that ends without Exit stops and joins the worker here, as Exit would: a thread
    // left joinable aborts the process on its way out. Pages under way run to their end first.
    ~UpgradeObj()
    {
        running = 0;
        if (thread.joinable()) {
            thread.join();
        }
    }
};

// At namespace scope, not in a function: the worker reaches it while it is being destroyed.
UpgradeObj gGuiWrapperWavrelUpgradeThisObj;

UpgradeObj& obj()
{
    return gGuiWrapperWavrelUpgradeThisObj;
}

// Kept across upgrades, as the display shows it.
std::atomic<uint32_t> gLastPercent{0};

void pause(milliseconds ms)
{
    // Converts to microseconds before dividing, so that short pauses survive a large divisor: 10
    // ms divided by 1000 gives 10 us, where whole milliseconds would give 0.
    std::this_thread::sleep_for(std::chrono::duration_cast<std::chrono::microseconds>(ms) / obj().pauseDivisor.load());
}

bool isTx(const UpgradeCtx& ctx)
{
    return ctx.side == GUI_WRAPPER_WAVREL_UPG_SIDE_TX;
}

bool fileExists(const char* path)
{
    // Resolves the name through sb::path just as guiWrapperWavrelUpgradeFwOpen does, so that both
    // look at the same file.
    return access(sb::path(path).c_str(), F_OK) == 0;
}

// The bus calls: slot 1's driver counts only 1 as done.
bool cmd(uint8_t c, uint8_t p0, uint8_t p1, uint8_t p2, uint8_t p3, uint8_t tail = 0x01)
{
    const uint8_t param[5] = {p0, p1, p2, p3, tail};
    return guiWrapperProtocolWavrelCmdSet(c, param) == 1;
}

// The sub-command travels as the first parameter byte: ispCmd(0x05, 0x01) sends command 0x10 with
// the bytes 05 01 00 00 01.
bool ispCmd(uint8_t sub, uint8_t a = 0x00)
{
    return cmd(kCmdIsp, sub, a, 0x00, 0x00);
}

bool regRead(uint16_t reg, uint8_t* buf, uint32_t len)
{
    return guiWrapperWirelessDrvRead(WIRELESS_DEV_E_WAVREL, reg, buf, len) == 1;
}

// Reads `len` bytes at `reg` until `good` holds for them: one read, then up to `retries` more
// `gap` apart, each logging `retryLog` when given.
bool readUntil(uint16_t reg, uint8_t* buf, uint32_t len, uint32_t retries, milliseconds gap,
               const std::function<bool(const uint8_t*)>& good, const char* retryLog = nullptr)
{
    for (uint32_t tries = 0;; ++tries) {
        // A failed bus read counts like a wrong value, and `good` never sees the buffer of a
        // failed read. With 5 retries there are at most 6 reads and 5 pauses, none after the last
        // read.
        if (regRead(reg, buf, len) && good(buf)) {
            return true;
        }
        if (tries == retries) {
            return false;
        }
        if (retryLog != nullptr) {
            DBG_MOD_ERR(gWirelessDbg, "%s", retryLog);
        }
        pause(gap);
    }
}

bool ispReady(uint32_t retries, milliseconds gap)
{
    uint8_t sts = 0;
    return readUntil(kRegIspStatus, &sts, 1, retries, gap, [](const uint8_t* b) { return b[0] == kIspReady; });
}

void sendEnd(GuiWrapperWavrelUpgradeCbk cbk, uint32_t side, uint32_t result)
{
    if (cbk == nullptr) {
        return;
    }
    // These numbers differ from those of the progress message: the receiver is 1 here but 4 there.
    const uint32_t module = side == GUI_WRAPPER_WAVREL_UPG_SIDE_RX ? kEndModuleRx : kEndModuleTx;
    DBG_MOD_API(gWirelessDbg, "mod=%u", module);
    std::array<uint8_t, GUI_WRAPPER_WAVREL_UPG_END_SIZE> end{};
    // Little-endian layout: the module number at byte 0, the result at byte 4.
    sb::storeLe32(end.data(), module);
    sb::storeLe32(end.data() + 4, result);
    cbk(E_GUI_SYS_EVT_UDISK_UPGRADE_DONE, end.data(), static_cast<uint16_t>(end.size()));
}

// The transmitter's parameter block (file offset 0x3F00) into the parameter image.
void guiWrapperWavrelUpgradeFwParamGet(UpgradeCtx& ctx, FILE* file)
{
    ctx.param.fill(0);
    // Succeeds only when the file holds at least 16128 + 253 = 16381 bytes. Otherwise param_ok
    // stays 0 and the restore is skipped later.
    if (std::fseek(file, kParamOffset, SEEK_SET) == 0 && std::fread(ctx.param.data(), 1, kParamLen, file) == kParamLen) {
        ctx.param_ok = 1;
        DBG_MOD_API(gWirelessDbg, "parament get OK");
    } else {
        DBG_MOD_ERR(gWirelessDbg, "parament get error");
    }
    // The image is read from the same stream afterwards and must start at byte 0.
    std::rewind(file);
}

// Loads the file and derives the page layout without touching the module. The side comes from the
// shared object, so it must be set there before this call. Resetting the context also refills the
// retry counters.
bool guiWrapperWavrelUpgradeFwOpen(UpgradeCtx& ctx, const char* path)
{
    ctx = UpgradeCtx{};
    ctx.side = obj().side.load();
    ctx.page_size = isTx(ctx) ? 128 : 8;
    // The deleter closes the file on every return path and is not run for a null pointer.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(sb::path(path).c_str(), "rb"), &std::fclose);
    struct stat st {};
    if (file == nullptr || fstat(fileno(file.get()), &st) != 0) {
        DBG_MOD_ERR(gWirelessDbg, "open %s failed!", path);
        return false;
    }
    if (isTx(ctx)) {
        guiWrapperWavrelUpgradeFwParamGet(ctx, file.get());
    } else {
        DBG_MOD_API(gWirelessDbg, "not tx module");
    }
    // Sized in 64 bits: a huge file must not wrap to a small image.
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    // Rounds up to whole pages: 1000 bytes make (1000 + 127) / 128 = 8 transmitter pages, or 1007
    // / 8 = 125 receiver pages.
    const uint64_t pages = (size + ctx.page_size - 1) / ctx.page_size;
    DBG_MOD_API(gWirelessDbg, "fw_length=%llu!", static_cast<unsigned long long>(size));
    // Tests the padded size: 16384 bytes still fit, while one byte more rounds up to another page
    // and is refused. An empty file is refused too.
    if (size == 0 || pages * ctx.page_size > kMaxImage) {
        DBG_MOD_ERR(gWirelessDbg, "image size error!");
        return false;
    }
    ctx.fw_length = static_cast<uint32_t>(size);
    ctx.page_count = static_cast<uint32_t>(pages);
    ctx.image_size = ctx.page_count * ctx.page_size;
    ctx.image.assign(ctx.image_size, 0xFF);
    const size_t got = std::fread(ctx.image.data(), 1, ctx.fw_length, file.get());
    DBG_MOD_API(gWirelessDbg, "size=%zu, fw_length=%u", got, ctx.fw_length);
    // A short read fails the load, so a partly read file is not programmed.
    return got == ctx.fw_length;
}

// Brings the transmitter into programming mode and selects the bank to write. The status must
// first read non-zero, then, after sub-commands 0x16 and 0x17, zero. Each failing step has its own
// negative code, but the state machine only tests for 0 and starts again from the top.
int isp_tx_enter(UpgradeCtx& ctx)
{
    if (!ispCmd(0x17)) {
        DBG_MOD_ERR(gWirelessDbg, "write command17 err!");
        return -1;
    }
    uint8_t first = 0;
    // Keeps the first non-zero status in `first`, since the bank choice below needs it and the
    // later check waits for the same register to read 0.
    if (!readUntil(kRegBankStatus, &first, 1, 5, milliseconds(10), [](const uint8_t* b) { return b[0] != 0; },
                   "read status fail, try again!")) {
        DBG_MOD_ERR(gWirelessDbg, "check status err!");
        return -2;
    }
    if (!ispCmd(0x16)) {
        DBG_MOD_ERR(gWirelessDbg, "write command16 err!");
        return -3;
    }
    pause(milliseconds(100));
    if (!ispCmd(0x17)) {
        DBG_MOD_ERR(gWirelessDbg, "write command17 err!");
        return -4;
    }
    uint8_t sts = 0;
    if (!readUntil(kRegBankStatus, &sts, 1, 5, milliseconds(10), [](const uint8_t* b) { return b[0] == 0; })) {
        DBG_MOD_ERR(gWirelessDbg, "check status err!");
        return -5;
    }
    // Picks the bank other than the one reported: status 1 selects bank 2, any other non-zero
    // status selects bank 1.
    ctx.bank = first == 1 ? 2 : 1;
    if (!cmd(kCmdIsp, 0x11, 0x00, ctx.bank, 0x00)) {
        DBG_MOD_ERR(gWirelessDbg, "write command11 err!");
        return -6;
    }
    pause(milliseconds(200));
    return 0;
}

// The receiver is entered by its own command, answered with 1 at the reply register, and then by
// sub-command 0x01. It has no bank choice, so it needs no context.
int isp_rx_enter()
{
    if (!cmd(kCmdRxIsp, 0x00, 0x00, 0x00, 0x00)) {
        DBG_MOD_ERR(gWirelessDbg, "write command10 err!");
        return -1;
    }
    uint8_t sts = 0;
    if (!readUntil(WAVREL_REG_REPLY, &sts, 1, 3, milliseconds(10), [](const uint8_t* b) { return b[0] == 1; })) {
        DBG_MOD_ERR(gWirelessDbg, "check status err!");
        return -2;
    }
    if (!ispCmd(0x01, 0x01)) {
        DBG_MOD_ERR(gWirelessDbg, "write command1 err!");
        return -3;
    }
    return 0;
}

// One page: the chunk XOR-coded, its command with the sums, the ready status and, but after the
// last page, the module's next sequence number.
int pageSend(UpgradeCtx& ctx, const uint8_t* data, uint32_t len)
{
    // Restarted on each call, because a failed page is sent again from its first byte.
    ctx.data_sum = 0;
    ctx.data_xor = 0;
    std::vector<uint8_t> coded(len);
    for (uint32_t k = 0; k < len; ++k) {
        ctx.data_sum = static_cast<uint8_t>(ctx.data_sum + data[k]);
        ctx.data_xor ^= data[k];
        // Each byte is XORed with its position counted from 1, so the bytes 0x10 0x20 go out as
        // 0x11 0x22. The sums above are taken over the plain bytes.
        coded[k] = static_cast<uint8_t>(data[k] ^ (k + 1));
    }
    const uint8_t hi = static_cast<uint8_t>(ctx.seq >> 8);
    const uint8_t lo = static_cast<uint8_t>(ctx.seq);
    // Adding the sequence number ties the sum to this page: data sum 0xF0 with sequence 0x0012
    // gives 0x102, kept as 0x02.
    ctx.page_sum = static_cast<uint8_t>(ctx.data_sum + hi + lo);
    ctx.page_xor = static_cast<uint8_t>(ctx.data_xor ^ hi ^ lo);
    const uint16_t reg = isTx(ctx) ? kRegTxPage : kRegRxPage;
    if (guiWrapperWirelessDrvWrite(WIRELESS_DEV_E_WAVREL, reg, coded.data(), len) != 1) {
        DBG_MOD_ERR(gWirelessDbg, "write fw data err!");
        return -1;
    }
    if (!cmd(kCmdPage, hi, lo, ctx.page_sum, ctx.page_xor)) {
        DBG_MOD_ERR(gWirelessDbg, "write command8 err!");
        return -2;
    }
    // Polls for about 2.5 s at most, plus the time of the reads themselves.
    if (!ispReady(250, milliseconds(10))) {
        DBG_MOD_ERR(gWirelessDbg, "check status err!");
        return -3;
    }
    // After the last page there is no next sequence number to compare, so the query is left out.
    if (ctx.seq != ctx.page_count) {
        if (isTx(ctx) ? !ispCmd(0x15) : !ispCmd(0x05, 0x01)) {
            DBG_MOD_ERR(gWirelessDbg, "write command%d err!", isTx(ctx) ? 15 : 5);
            return -4;
        }
        if (isTx(ctx)) {
            pause(milliseconds(50));
        }
        std::array<uint8_t, 2> next{};
        if (!regRead(WAVREL_REG_REPLY, next.data(), static_cast<uint32_t>(next.size()))) {
            DBG_MOD_ERR(gWirelessDbg, "read packet seq err!");
            return -5;
        }
        // The module answers big-endian with the page it expects next: after page 4 it must say 5.
        // Any other number makes isp_write send the same page again.
        if (sb::loadBe16(next.data()) != ctx.seq + 1) {
            DBG_MOD_ERR(gWirelessDbg, "check packet seq err!");
            return -6;
        }
    }
    // Reached only when every check has passed, so a page that was sent several times enters the
    // totals once.
    ctx.total_sum = static_cast<uint8_t>(ctx.total_sum + ctx.data_sum);
    ctx.total_xor ^= ctx.data_xor;
    if (ctx.seq != ctx.page_count) {
        ++ctx.seq;
    }
    return 0;
}

int isp_write(UpgradeCtx& ctx)
{
    // Every pass starts over at page 1 with cleared totals, so that the checksum compared in the
    // verify covers exactly one complete pass.
    ctx.seq = 1;
    ctx.total_sum = 0;
    ctx.total_xor = 0;
    const uint32_t step = isTx(ctx) ? 10 : 5;
    for (uint32_t i = 0; i < ctx.page_count; ++i) {
        const uint32_t at = i * ctx.page_size;
        // The last page carries only the bytes left in the file: with 1000 bytes and 128-byte
        // pages, page 8 starts at 896 and sends 104.
        const uint32_t len = std::min<uint32_t>(ctx.page_size, ctx.fw_length - at);
        int ret = pageSend(ctx, &ctx.image[at], len);
        // One try and up to five repeats, 10 ms apart, before the whole pass fails.
        for (int retry = 0; ret != 0 && retry < 5; ++retry) {
            pause(milliseconds(10));
            ret = pageSend(ctx, &ctx.image[at], len);
        }
        if (ret != 0) {
            DBG_MOD_ERR(gWirelessDbg, "write page error!");
            return -2;
        }
        // Maps the pages onto 10 to 90 in steps, with integer division from left to right. For
        // page 20 of 128 on the transmitter, 80 * 20 / 128 = 12, rounded down to 10, plus 10 shows
        // 20; the last page shows 90.
        const uint32_t p = 80 * (i + 1) / ctx.page_count / step * step + 10;
        guiWrapperWavrelUpgradePercentDisp(ctx.side, std::min<uint32_t>(p, 90));
    }
    return 0;
}

// The ready status after a verify command: 1 s, then up to 10 retries 1 s apart.
bool verifyReady()
{
    pause(milliseconds(1000));
    return ispReady(10, milliseconds(1000));
}

// The module's sum and XOR of all pages against the upgrader's: 1 s, then up to 10 retries 1 s apart.
bool checksumMatches(const UpgradeCtx& ctx, std::array<uint8_t, 2>& got)
{
    pause(milliseconds(1000));
    const uint8_t sum = ctx.total_sum;
    const uint8_t x = ctx.total_xor;
    // On failure `got` holds what the last read left there, which isp_tx_verify logs.
    return readUntil(kRegChecksum, got.data(), static_cast<uint32_t>(got.size()), 10, milliseconds(1000),
                     [sum, x](const uint8_t* b) { return b[0] == sum && b[1] == x; });
}

// One parameter of the module: E1, 300 ms, the byte at the reply register.
bool paramRead(uint8_t low, uint8_t& value)
{
    if (!cmd(kCmdParamRead, kParamHigh, low, 0x00, 0x00)) {
        DBG_MOD_ERR(gWirelessDbg, "write command12 err!");
        return false;
    }
    pause(milliseconds(300));
    if (!regRead(WAVREL_REG_REPLY, &value, 1)) {
        DBG_MOD_ERR(gWirelessDbg, "command12 read  err!");
        return false;
    }
    return true;
}

// The pause comes before the write, so the caller sets the distance from the previous command: 10
// ms between block bytes, 200 ms before the bank.
bool paramWrite(uint8_t low, uint8_t value, milliseconds before)
{
    pause(before);
    if (!cmd(kCmdParamWrite, kParamHigh, low, value, 0x00)) {
        DBG_MOD_ERR(gWirelessDbg, "write command11 err!");
        return false;
    }
    return true;
}

bool tx_ota_parement_write(const UpgradeCtx& ctx)
{
    // 253 single writes with 10 ms before each take at least 2.5 s at the normal pause length.
    for (uint32_t i = 0; i < kParamLen; ++i) {
        if (!paramWrite(static_cast<uint8_t>(i), ctx.param[i], milliseconds(10))) {
            return false;
        }
    }
    return true;
}

// Writes the file's parameter block back with the module's own user id and RF bytes, then the
// chosen bank, and commits them.
int tx_parement_update(UpgradeCtx& ctx)
{
    // With a file too short to hold the block the image is all zeros: writing it would wipe the
    // module's own parameters.
    if (ctx.param_ok == 0) {
        DBG_MOD_ERR(gWirelessDbg, "parament block not in file, restore skipped");
        return 0;
    }
    uint8_t available = 0;
    if (!paramRead(kParamAvailable, available)) {
        return -5;
    }
    DBG_MOD_API(gWirelessDbg, "paramentavailable %x", available);
    // Without the mark the module's own values are not read, and the function returns before
    // anything is written.
    if (available != kParamAvailableMark) {
        DBG_MOD_ERR(gWirelessDbg, "parament can not read ");
        return 0;
    }
    for (uint8_t low : kParamKept) {
        // Overwrites the file's byte in the image, so the block written below already carries the
        // module's own value. All reads come before the first write, so a failed read leaves the
        // parameters untouched.
        if (!paramRead(low, ctx.param[low])) {
            DBG_MOD_ERR(gWirelessDbg, "parament read error ");
            return -5;
        }
    }
    // The bank address 0xC0 lies inside the block, so the bank must be written after it; the other
    // way round the file's byte would replace the chosen bank.
    if (!tx_ota_parement_write(ctx) || !paramWrite(kParamBank, ctx.bank, milliseconds(200))) {
        return -7;
    }
    if (!cmd(kCmdParamCommit, 0x00, 0x00, 0x00, 0x00)) {
        DBG_MOD_ERR(gWirelessDbg, "write command13 err!");
        return -8;
    }
    pause(milliseconds(200));
    if (!ispCmd(0x14)) {
        DBG_MOD_ERR(gWirelessDbg, "write command4 err!");
        return -9;
    }
    pause(milliseconds(200));
    return 0;
}

// Asks the transmitter to check what it received, compares its sum and XOR with the totals of the
// write pass and, on a match, restores the parameters. A non-zero result sends the state machine
// back to writing all pages.
int isp_tx_verify(UpgradeCtx& ctx)
{
    if (!ispCmd(0x12)) {
        DBG_MOD_ERR(gWirelessDbg, "write command12 err!");
        return -1;
    }
    if (!verifyReady()) {
        DBG_MOD_ERR(gWirelessDbg, "check status err111!");
        return -3;
    }
    if (!ispCmd(0x15)) {
        DBG_MOD_ERR(gWirelessDbg, "write command15 err!");
        return -2;
    }
    std::array<uint8_t, 2> got{};
    if (checksumMatches(ctx, got)) {
        // Runs only after the checksum matched. The verdict rests on the checksum alone, whatever
        // this call returns.
        tx_parement_update(ctx);
        return 0;
    }
    DBG_MOD_ERR(gWirelessDbg, "ret=%d,data[0]=0x%x,data[1]=0x%x,all_pack_add=0x%x,all_pack_xor=0x%x!", -4, got[0],
                got[1], ctx.total_sum, ctx.total_xor);
    DBG_MOD_ERR(gWirelessDbg, "check status err2222!");
    // Sent on a mismatch before the pages are written again; a completed parameter restore ends
    // with the same sub-command.
    if (!ispCmd(0x14)) {
        DBG_MOD_ERR(gWirelessDbg, "write command14 err!");
        return -3;
    }
    return -4;
}

// Follows the transmitter's check with the receiver's own sub-commands, then closes with 0x03,
// 0x00 and 0x04, a second apart. A failure in these closing commands also counts as a failed
// verify, so all pages are written again.
int isp_rx_verify(UpgradeCtx& ctx)
{
    if (!ispCmd(0x02)) {
        DBG_MOD_ERR(gWirelessDbg, "write command2 err!");
        return -1;
    }
    if (!verifyReady()) {
        DBG_MOD_ERR(gWirelessDbg, "check status err!");
        return -3;
    }
    if (!ispCmd(0x05, 0x01)) {
        DBG_MOD_ERR(gWirelessDbg, "write command5 err!");
        return -2;
    }
    std::array<uint8_t, 2> got{};
    if (!checksumMatches(ctx, got)) {
        DBG_MOD_ERR(gWirelessDbg, "check status err!");
        return -3;
    }
    if (!ispCmd(0x03)) {
        DBG_MOD_ERR(gWirelessDbg, "write command3 err!");
        return -4;
    }
    pause(milliseconds(1000));
    if (!ispCmd(0x00)) {
        DBG_MOD_ERR(gWirelessDbg, "write command0 err!");
        return -5;
    }
    pause(milliseconds(1000));
    if (!ispCmd(0x04, 0x01)) {
        DBG_MOD_ERR(gWirelessDbg, "write command4 err!");
        return -6;
    }
    return 0;
}

// Performs one state per call and returns STEP_CONTINUE while the caller should call again. It
// does not look at the running flag, so a stop request does not interrupt programming once it has
// begun.
int guiWrapperWavrelUpgradeFwLoop(UpgradeCtx& ctx)
{
    switch (ctx.state) {
    case ISP_ENTER:
        DBG_MOD_API(gWirelessDbg, "::Entering ISP mode");
        if (ctx.enter_retries > 0) {
            --ctx.enter_retries;
            if ((isTx(ctx) ? isp_tx_enter(ctx) : isp_rx_enter()) == 0) {
                ctx.state = ISP_WRITE;
                guiWrapperWavrelUpgradePercentDisp(ctx.side, 10);
                return STEP_CONTINUE;
            }
            if (ctx.enter_retries > 0) {
                return STEP_CONTINUE;
            }
        }
        DBG_MOD_ERR(gWirelessDbg, "::Entering ISP mode failed");
        return STEP_FAILED;
    case ISP_WRITE:
        DBG_MOD_API(gWirelessDbg, "::Writing FW");
        if (isp_write(ctx) == 0) {
            // Writing may repeat without entering again: on failure the state stays ISP_WRITE and
            // the next call starts a new pass.
            ctx.state = ISP_VERIFY;
            return STEP_CONTINUE;
        }
        if (ctx.write_retries > 0) {
            --ctx.write_retries;
            return STEP_CONTINUE;
        }
        DBG_MOD_ERR(gWirelessDbg, "::Write ISP mode failed");
        return STEP_FAILED;
    case ISP_VERIFY:
        DBG_MOD_INFO(gGuiDbg, "::Verifing FW code");
        if ((isTx(ctx) ? isp_tx_verify(ctx) : isp_rx_verify(ctx)) == 0) {
            ctx.state = ISP_LEAVE;
            return STEP_CONTINUE;
        }
        // Allows three more write and verify rounds after the first failure, so the fourth failed
        // verify ends the run.
        if (ctx.verify_retries > 0) {
            DBG_MOD_ERR(gGuiDbg, "Verify failed, retry =%u", static_cast<unsigned>(ctx.verify_retries));
            --ctx.verify_retries;
            ctx.state = ISP_WRITE;
            return STEP_CONTINUE;
        }
        DBG_MOD_ERR(gGuiDbg, "::Verify FW code failed");
        return STEP_FAILED;
    case ISP_LEAVE:
        DBG_MOD_API(gWirelessDbg, "::Leave ISP mode");
        // Nothing is sent to the module here; the side's verify function has already issued its
        // last command.
        guiWrapperWavrelUpgradePercentDisp(ctx.side, 100);
        return STEP_DONE;
    default:
        DBG_MOD_ERR(gWirelessDbg, "::Unknown ISP state");
        return STEP_FAILED;
    }
}

uint32_t runUpgrade(const char* path)
{
    bool seen = false;
    // Only this wait reacts to a stop request, and it then ends with the no-file result. The start
    // has already seen the file, so normally the first step succeeds.
    for (int step = 0; step < kFileWaitSteps && obj().running.load() != 0; ++step) {
        if (fileExists(path)) {
            seen = true;
            break;
        }
        pause(kFileWaitStep);
    }
    if (!seen) {
        DBG_MOD_ERR(gWirelessDbg, "no file %s", path);
        return GUI_WRAPPER_WAVREL_UPG_RESULT_NO_FILE;
    }
    UpgradeCtx ctx;
    if (!guiWrapperWavrelUpgradeFwOpen(ctx, path)) {
        return GUI_WRAPPER_WAVREL_UPG_RESULT_FAILED;
    }
    DBG_MOD_API(gWirelessDbg, "***FW update begin:");
    int step = STEP_CONTINUE;
    while (step == STEP_CONTINUE) {
        step = guiWrapperWavrelUpgradeFwLoop(ctx);
    }
    if (step == STEP_DONE) {
        DBG_MOD_API(gWirelessDbg, "*** FW update done");
        return GUI_WRAPPER_WAVREL_UPG_RESULT_DONE;
    }
    DBG_MOD_ERR(gWirelessDbg, "*** FW update failed");
    return GUI_WRAPPER_WAVREL_UPG_RESULT_FAILED;
}

// Takes path and callback by value, so the run does not depend on later changes to the shared
// object.
void guiWrapperWavrelUpgradeThread(std::array<char, kPathSize> path, GuiWrapperWavrelUpgradeCbk cbk)
{
    const uint32_t result = runUpgrade(path.data());
    // Stored before the callback runs, so that a callback asking for the result gets this run's
    // value.
    obj().result = result;
    guiWrapperProtocolWavrelUpgEnter(0);
    // The callback runs on this thread while working is still set, so a start made from inside it
    // is refused with -3.
    sendEnd(cbk, obj().side.load(), result);
    DBG_MOD_API(gWirelessDbg, "***FW update End");
    // Cleared last, so that a caller who sees the upgrade ended may start the next one at once.
    obj().working = false;
    obj().running = 0;
}

// Called with the lifecycle mutex held, so two callers cannot join the same thread.
void joinWorker()
{
    if (obj().thread.joinable()) {
        obj().thread.join();
    }
}

int32_t refuse(int32_t code)
{
    // Drops the registered callback, so that it cannot fire for a later start it was not meant
    // for.
    obj().cbk = nullptr;
    return code;
}

}  // namespace

// Loads a file as an upgrade would, without using the bus. For a 1000-byte transmitter file it
// reports 1000 and 1024. On failure both outputs keep their old values.
bool guiWrapperWavrelUpgradeImageRead(uint32_t side, const char* path, uint32_t* length, uint32_t* programmed)
{
    if (path == nullptr || length == nullptr || programmed == nullptr) {
        return false;
    }
    obj().side = side;
    UpgradeCtx ctx;
    if (!guiWrapperWavrelUpgradeFwOpen(ctx, path)) {
        return false;
    }
    *length = ctx.fw_length;
    *programmed = ctx.image_size;
    return true;
}

void guiWrapperWavrelUpgradeInit(void)
{
    std::lock_guard<std::mutex> guard(obj().lifecycle);
    // A repeated init must not reset the flags of a running worker; only an exit makes the next
    // init take effect.
    if (obj().init) {
        return;
    }
    obj().side = GUI_WRAPPER_WAVREL_UPG_SIDE_TX;
    obj().path.fill(0);
    obj().running = 0;
    obj().cbk = nullptr;
    obj().origin = GUI_WRAPPER_WAVREL_UPG_ORIGIN_UDISK;
    obj().result = GUI_WRAPPER_WAVREL_UPG_RESULT_NONE;
    obj().init = true;
}

void guiWrapperWavrelUpgradeExit(void)
{
    std::lock_guard<std::mutex> guard(obj().lifecycle);
    obj().running = 0;
    // Blocks until the worker ends. A wait for the file is cut short, but programming runs to its
    // end, and a start made meanwhile waits on the mutex.
    joinWorker();
    obj().init = false;
}

void guiWrapperWavrelUpgradeRegisterCbk(GuiWrapperWavrelUpgradeCbk cbk)
{
    // A null pointer is ignored and does not remove an earlier callback.
    if (cbk != nullptr) {
        obj().cbk = cbk;
    }
}

// Returns 0 once the worker is launched, which says nothing yet about the upgrade itself. It gives
// -1 for a null or too long path, -2 for a missing file, and -3 when a worker is active or cannot
// be created.
int32_t guiWrapperWavrelUpgradeStart(uint32_t origin, uint32_t side, const char* path)
{
    if (path == nullptr || std::strlen(path) >= kPathSize) {
        DBG_MOD_ERR(gWirelessDbg, "param error!");
        return refuse(-1);
    }
    if (!fileExists(path)) {
        DBG_MOD_ERR(gWirelessDbg, "No file %s", path);
        return refuse(-2);
    }
    std::lock_guard<std::mutex> guard(obj().lifecycle);
    // One module, one bus: a second worker would interleave its pages with the first one's.
    if (obj().working.load()) {
        DBG_MOD_ERR(gWirelessDbg, "upgrade already running");
        return refuse(-3);
    }
    // The previous worker may still be about to clear running; joining it first keeps that store
    // from hitting the new run. Assigning to a std::thread that is still joinable would also
    // terminate the process.
    joinWorker();
    DBG_MOD_API(gWirelessDbg, "isp_file_path=%s", path);
    // Must come before the worker's first bus access; the worker makes the matching call with 0
    // when it ends.
    guiWrapperProtocolWavrelUpgEnter(1);
    obj().origin = origin;
    obj().side = side;
    obj().path.fill(0);
    std::memcpy(obj().path.data(), path, std::strlen(path) + 1);
    obj().result = GUI_WRAPPER_WAVREL_UPG_RESULT_NONE;
    // Both flags are set before the thread exists, because a quick worker could otherwise clear
    // them first and leave them set for good.
    obj().running = 1;
    obj().working = true;
    // The worker owns the callback registered for this start.
    const GuiWrapperWavrelUpgradeCbk cbk = obj().cbk.exchange(nullptr);
    try {
        obj().thread = std::thread(guiWrapperWavrelUpgradeThread, obj().path, cbk);
    } catch (const std::system_error&) {
        DBG_MOD_ERR(gWirelessDbg, "create upgrade thread fail");
        obj().running = 0;
        obj().working = false;
        guiWrapperProtocolWavrelUpgEnter(0);  // no worker will restart the poll
        return refuse(-3);
    }
    return 0;
}

// Only requests the stop and does not wait. If programming has begun it goes on, and new starts
// are refused until the worker has ended.
void guiWrapperWavrelUpgradeStop(void)
{
    DBG_MOD_API(gWirelessDbg, "destroy upgrade thread!");
    obj().running = 0;
}

uint8_t guiWrapperWavrelUpgradeStsGet(void)
{
    return obj().running.load();
}

// Reads as none from a successful start until the worker has stored its outcome.
uint32_t guiWrapperWavrelUpgradeResultGet(void)
{
    return obj().result.load();
}

void guiWrapperWavrelUpgradePercentDisp(uint32_t side, uint32_t percent)
{
    // For an OTA upgrade no progress message is sent from here.
    if (obj().origin.load() == GUI_WRAPPER_WAVREL_UPG_ORIGIN_OTA) {
        return;
    }
    // Swaps and compares in one step. Many pages round to the same percent, so a message goes out
    // only when the number changes.
    if (gLastPercent.exchange(percent) == percent) {
        return;
    }
    GuiMsg msg{};
    msg.msg_id = E_GUI_SYS_EVT_UPGRADE_PERCENT;
    msg.msg_size = 8;
    // The module number takes bytes 0 to 3 and the percent bytes 4 and 5, both little-endian.
    sb::storeLe32(msg.data, side == GUI_WRAPPER_WAVREL_UPG_SIDE_RX ? kPercentModuleRx : kPercentModuleTx);
    sb::storeLe16(msg.data + 4, static_cast<uint16_t>(percent));
    guiManagerAppMsgSnd(&msg);
}

void guiWrapperWavrelUpgradePausesShorten(uint32_t divisor)
{
    // A divisor of 0 becomes 1, since pause divides by this value.
    obj().pauseDivisor = std::max<uint32_t>(divisor, 1);
}
