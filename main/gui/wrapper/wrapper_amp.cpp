/*
 * Drives three amplifiers over one I2C bus, two GPIO lines and shell commands on sysfs nodes.
 * guiWrapperAmpInit opens the lines, the bus handles and the fault timer; guiWrapperAmpPowerOn
 * then sequences clocks, supply and power-down line before it loads the register tables, and
 * guiWrapperAmpPowerOff mutes and undoes those steps in reverse. One global object holds the
 * shared state: a recursive lock for the bus, a second lock for the status record, and an atomic
 * type that decides which handles and registers are used. That type starts as TAS5805M and turns
 * to ACM8625S at the first table load.
 */
#include "main/gui/wrapper/wrapper_amp.h"

#include "main/gui/msg/gui_msg.h"
#include "main/gui/wrapper/wrapper_amp_tables.h"
#include "main/gui/wrapper/wrapper_gpio.h"
#include "main/gui/wrapper/wrapper_i2c.h"
#include "main/gui/wrapper/wrapper_log.h"
#include "main/timerd/gui_timer.h"
#include "platform/quorid/quorid.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <thread>

// Rows are written top to bottom, and register 0x00 selects the page for the rows after it: the
// 0x04, 0xFC, 0xFD and 0xFE rows go to page 0, the 0x02 row to page 1, and the next row returns to
// page 0. The remaining rows only select page 0 again and fill the table to its fixed length.
const GuiWrapperAmpReg gGuiWrapperAmpAcm8625sLRInitialization[GUI_WRAPPER_AMP_INIT_ROWS] = {
    {0x00, 0x00}, {0x04, 0x00}, {0xFC, 0x86}, {0xFD, 0x25}, {0xFE, 0x15}, {0x00, 0x01},
    {0x02, 0x20}, {0x00, 0x00}, {0x00, 0x00}, {0x00, 0x00}, {0x00, 0x00}, {0x00, 0x00},
};
const GuiWrapperAmpReg gGuiWrapperAmpAcm8625sLRsInitialization[GUI_WRAPPER_AMP_INIT_ROWS] = {
    {0x00, 0x00}, {0x04, 0x00}, {0xFC, 0x86}, {0xFD, 0x25}, {0xFE, 0x15}, {0x00, 0x01},
    {0x02, 0x20}, {0x00, 0x00}, {0x00, 0x00}, {0x00, 0x00}, {0x00, 0x00}, {0x00, 0x00},
};
const GuiWrapperAmpReg gGuiWrapperAmpAcm8625sCenterInitialization[GUI_WRAPPER_AMP_INIT_ROWS] = {
    {0x00, 0x00}, {0x04, 0x00}, {0xFC, 0x86}, {0xFD, 0x25}, {0xFE, 0x15}, {0x00, 0x01},
    {0x02, 0x20}, {0x00, 0x00}, {0x00, 0x00}, {0x00, 0x00}, {0x00, 0x00}, {0x00, 0x00},
};

namespace {

constexpr uint32_t kPrdPrjSel = 4;
constexpr uint32_t kGpioPower = 428;
constexpr uint32_t kGpioPdn = 438;
constexpr const char* kBus = "/dev/i2c-3";
constexpr uint16_t kRegSpace = 256;
constexpr const char* kPinctrl = "/sys/devices/platform/1000b000.pinctrl/kv_gpio";
constexpr const char* kParaCommand = "/sys/devices/platform/1100b000.i2c/i2c-3/3-002d/fd_amp_para_command";

constexpr uint8_t kRegPage = 0x00;
constexpr uint8_t kRegMode = 0x04;
constexpr uint8_t kRegId = 0x15;
constexpr uint8_t kChipId = 0x26;
// kPlay and kMute are the two values written to register 0x04 on page 0.
constexpr uint8_t kPlay = 0x03;
constexpr uint8_t kMute = 0x0E;
constexpr uint8_t kPageVolume = 0x04;
constexpr uint8_t kRegVolA = 0x7C;
constexpr uint8_t kRegVolB = 0x80;

// Rows follow GuiWrapperAmpType and columns the amplifier index (LR, LRs, centre). The first and
// last rows are equal, so TAS5805M and ACM8625S handles reach the same bus addresses.
constexpr uint8_t kAddr[GUI_WRAPPER_AMP_TYPE_MAX][GUI_WRAPPER_AMP_IDX_MAX] = {
    {0x2D, 0x2C, 0x2E},
    {0x31, 0x30, 0x34},
    {0x21, 0x20, 0x24},
    {0x2D, 0x2C, 0x2E},
};

// Byte of the status record holding the last register 0x6A of each amplifier (LR, LRs, centre);
// the record keeps them in the order LR, centre, LRs.
constexpr size_t kStsR6a[GUI_WRAPPER_AMP_IDX_MAX] = {5, 11, 8};

// State shared by the callers' threads and the fault-check timer. The type is atomic because it is
// read without a lock. The status record has its own lock, so copying it out need not wait for a
// bus transfer. Its first four bytes hold a count of register dumps.
struct AmpObj {
    std::atomic<uint32_t> type{GUI_WRAPPER_AMP_TYPE_TAS5805M};
    std::array<uint8_t, GUI_WRAPPER_AMP_STS_SIZE> sts{};
    std::mutex stsLock;
    GuiWrapperGpioHandle gpioPwr = nullptr;
    GuiWrapperGpioHandle gpioPdn = nullptr;
    GuiWrapperGpioHandle gpioFault = nullptr;
    // One slot for each type and amplifier, null where the open failed or after guiWrapperAmpExit.
    std::array<GuiWrapperI2cHandle*, GUI_WRAPPER_AMP_TYPE_MAX * GUI_WRAPPER_AMP_IDX_MAX> i2c{};
    uint32_t timer = 0;
    // Every transfer takes it; a page select and the data behind it, and a whole table load,
    // hold it across their transfers so that no other caller's data lands on the wrong page.
    std::recursive_mutex bus;
    bool init = false;
};

AmpObj gGuiWrapperAmpThisObj;

void sleepMs(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Slots are laid out type by type: ACM8625S (3) with the centre amplifier (2) is 3 * 3 + 2 = 11,
// the last of twelve. A null result covers both a bad index and a handle that did not open, and
// the transfer functions turn it into -1.
GuiWrapperI2cHandle* handleOf(uint32_t type, uint32_t amp)
{
    if (type >= GUI_WRAPPER_AMP_TYPE_MAX || amp >= GUI_WRAPPER_AMP_IDX_MAX) {
        return nullptr;
    }
    return gGuiWrapperAmpThisObj.i2c[type * GUI_WRAPPER_AMP_IDX_MAX + amp];
}

// True from the first loadAmp until the next guiWrapperAmpInit, even if the chip did not answer
// its identity.
bool isAcm()
{
    return gGuiWrapperAmpThisObj.type.load() == GUI_WRAPPER_AMP_TYPE_ACM8625S;
}

// Returns 1 on success, not 0, as amp_i2c_write does, so callers compare with 1.
int32_t writeByte(uint32_t type, uint32_t amp, uint8_t reg, uint8_t val)
{
    return amp_i2c_write(type, amp, reg, 1, &val);
}

int32_t readByte(uint32_t type, uint32_t amp, uint8_t reg, uint8_t& val)
{
    return amp_i2c_read(type, amp, reg, 1, &val);
}

void shell(const char* cmd)
{
    quorid_exec(cmd, 0);
}

// pinctrl("out", 65, 1), for example, runs "echo out 65 1" redirected into the kPinctrl node.
void pinctrl(const char* word, int pin, int value)
{
    char cmd[128];
    std::snprintf(cmd, sizeof(cmd), "echo %s %d %d > %s", word, pin, value, kPinctrl);
    shell(cmd);
}

// Stops the fault check by setting both times to 0; does nothing without a timer or when it is not
// active.
void timerStop()
{
    AmpObj& o = gGuiWrapperAmpThisObj;
    if (o.timer != 0 && guiTimerActiveStsGet(o.timer) != 0) {
        guiTimerSet(o.timer, 0, 0);
    }
}

// Does not check the index: callers must pass an amplifier below GUI_WRAPPER_AMP_IDX_MAX.
const GuiWrapperAmpReg* initTable(uint32_t amp)
{
    static const GuiWrapperAmpReg* const kTables[] = {gGuiWrapperAmpAcm8625sLRInitialization,
                                                      gGuiWrapperAmpAcm8625sLRsInitialization,
                                                      gGuiWrapperAmpAcm8625sCenterInitialization};
    return kTables[amp];
}

// Identity check, then the initialisation rows, 15 ms, and the amplifier's register set. False
// when the chip did not answer its identity.
bool loadAmp(uint32_t amp, const GuiWrapperAmpReg* table, uint16_t rows)
{
    // Must come before the table loads, because guiWrapperAmpRegCfg looks at this type to
    // interpret rows. Under ACM8625S the initialisation row {0xFE, 0x15} is a register write;
    // under another type it would be a 21 ms pause, and the {0x02, 0x20} row would be skipped.
    gGuiWrapperAmpThisObj.type = GUI_WRAPPER_AMP_TYPE_ACM8625S;
    DBG_MOD_API(gAmpDbg, "amp_idx = %u, amp_type = %u", amp, gGuiWrapperAmpThisObj.type.load());
    if (guiWrapperAmpChipIdChk(amp) != 0) {
        DBG_MOD_ERR(gAmpDbg, "[%u] fetch addr failed!", amp);
        return false;
    }
    guiWrapperAmpRegCfg(GUI_WRAPPER_AMP_TYPE_ACM8625S, amp, initTable(amp), GUI_WRAPPER_AMP_INIT_ROWS);
    sleepMs(15);
    guiWrapperAmpRegCfg(GUI_WRAPPER_AMP_TYPE_ACM8625S, amp, table, rows);
    return true;
}

// One pass of the fault check over the three amplifiers. The timer is armed for a single shot at
// the end of the pass, so the next one starts 1000 ms after this one has finished, however long
// the bus work took.
void guiWrapperAmpFaultChkTimeOut(uint32_t)
{
    // A power change is under way and drives the amplifiers itself; the check stays stopped.
    if (guiManagerAppStateGet() == GUI_SYS_STATE_TRANSIT) {
        return;
    }
    for (uint32_t amp = 0; amp < GUI_WRAPPER_AMP_IDX_MAX; ++amp) {
        if (guiWrapperAmpFaultChk(amp) != 0) {
            __guiWrapperAmpMuteSet(amp, 1);
            sleepMs(30);
            __guiWrapperAmpMuteSet(amp, 0);
            DBG_MOD_API(gAmpDbg, "AMP RESET OK");
            if (isAcm()) {
                // Held over both writes so that register 0x01 is still on page 0 when it is
                // written.
                std::lock_guard<std::recursive_mutex> lock(gGuiWrapperAmpThisObj.bus);
                writeByte(GUI_WRAPPER_AMP_TYPE_ACM8625S, amp, kRegPage, 0x00);
                writeByte(GUI_WRAPPER_AMP_TYPE_ACM8625S, amp, 0x01, 0x80);
            } else {
                // The dump comes before the 0x6B writes so that it reads the registers as they
                // stood ahead of them.
                guiWrapperAmpRegDump(amp);
                writeByte(GUI_WRAPPER_AMP_TYPE_AD82178, amp, 0x6B, 0xFF);
                writeByte(GUI_WRAPPER_AMP_TYPE_AD82178, amp, 0x6B, 0x00);
            }
        }
        // Runs with or without a fault, so each pass ends with the normal register set loaded
        // again. A caller that wants other contents to last has to stop the timer first, as
        // guiWrapperAmpModeSet does.
        guiWrapperAmpRegReset(amp);
    }
    guiTimerSet(gGuiWrapperAmpThisObj.timer, 1000, 0);
}

}  // namespace

int32_t amp_i2c_read(uint32_t type, uint32_t amp, uint8_t reg, uint8_t len, uint8_t* buf)
{
    GuiWrapperI2cHandle* handle = handleOf(type, amp);
    if (handle == nullptr) {
        DBG_MOD_ERR(gAmpDbg, "Hand Error!");
        return -1;
    }
    // The lock is recursive, so callers that already hold it across a page select can still come
    // through here.
    std::lock_guard<std::recursive_mutex> lock(gGuiWrapperAmpThisObj.bus);
    if (guiWrapperI2cRead(handle, reg, buf, len) != 1) {
        DBG_MOD_ERR(gAmpDbg, "I2C_read reg:0x%x failed!", reg);
        return -2;
    }
    return 1;
}

int32_t amp_i2c_write(uint32_t type, uint32_t amp, uint8_t reg, uint8_t len, const uint8_t* data)
{
    GuiWrapperI2cHandle* handle = handleOf(type, amp);
    if (handle == nullptr) {
        DBG_MOD_ERR(gAmpDbg, "Hand Error!");
        return -1;
    }
    std::lock_guard<std::recursive_mutex> lock(gGuiWrapperAmpThisObj.bus);
    if (guiWrapperI2cWrite(handle, reg, data, len) != 1) {
        DBG_MOD_ERR(gAmpDbg, "I2C_write amp_idx=%u,reg=0x%x failed!", amp, reg);
        return -2;
    }
    return 1;
}

// Whether 0xFE means a pause and 0x02 is skipped depends on the object's current type, not on the
// type argument, which only picks the handle. A failed write is logged by amp_i2c_write and the
// load goes on with the next row.
void guiWrapperAmpRegCfg(uint32_t type, uint32_t amp, const GuiWrapperAmpReg* table, uint16_t rows)
{
    if (type >= GUI_WRAPPER_AMP_TYPE_MAX || amp >= GUI_WRAPPER_AMP_IDX_MAX || table == nullptr) {
        DBG_MOD_ERR(gAmpDbg, "Param Error!");
        return;
    }
    DBG_MOD_API(gAmpDbg, "amp_idx = %u!", amp);
    std::lock_guard<std::recursive_mutex> lock(gGuiWrapperAmpThisObj.bus);
    const bool acm = isAcm();
    for (uint16_t i = 0; i < rows; ++i) {
        const GuiWrapperAmpReg& row = table[i];
        if (row.reg == 0xFE && !acm) {
            // The value is the pause in milliseconds. The bus stays locked meanwhile, so other
            // callers wait it out.
            sleepMs(row.val);
        } else if (row.reg == 0x02 && !acm) {
            continue;
        } else {
            writeByte(type, amp, row.reg, row.val);
        }
    }
}

// Page 0 is selected first because the identity register 0x15 is read there. The expected value
// 0x26 shows as 38 in the success line. A failed write, a failed read and a wrong identity give
// the same 255 and differ only in the log.
uint8_t guiWrapperAmpChipIdChk(uint32_t amp)
{
    std::lock_guard<std::recursive_mutex> lock(gGuiWrapperAmpThisObj.bus);
    if (writeByte(GUI_WRAPPER_AMP_TYPE_ACM8625S, amp, kRegPage, 0x00) != 1) {
        DBG_MOD_ERR(gAmpDbg, "i2c write fail");
        return 255;
    }
    uint8_t id = 0;
    if (readByte(GUI_WRAPPER_AMP_TYPE_ACM8625S, amp, kRegId, id) != 1) {
        DBG_MOD_ERR(gAmpDbg, "i2c read fail");
        return 255;
    }
    if (id != kChipId) {
        DBG_MOD_ERR(gAmpDbg, "chn[%u] chk id fail", amp);
        return 255;
    }
    DBG_MOD_API(gAmpDbg, "chn[%u] chk id %d success", amp, id);
    return 0;
}

// Loads the amplifier's normal register set. The row count goes with the table, since the centre
// set has 1134 rows and the other two have 1135. A failed identity check leaves the tables
// unwritten and is not reported to the caller.
void guiWrapperAmpRegReset(uint32_t amp)
{
    static const GuiWrapperAmpReg* const kTables[] = {
        gGuiWrapperAmpAcm8625sLRRegister, gGuiWrapperAmpAcm8625sLRsRegister, gGuiWrapperAmpAcm8625sCenterRegister};
    static const uint16_t kRows[] = {GUI_WRAPPER_AMP_LR_ROWS, GUI_WRAPPER_AMP_LRS_ROWS, GUI_WRAPPER_AMP_CENTER_ROWS};
    if (amp >= GUI_WRAPPER_AMP_IDX_MAX) {
        DBG_MOD_ERR(gAmpDbg, "Param Error!");
        return;
    }
    loadAmp(amp, kTables[amp], kRows[amp]);
}

// The loop does not stop at the first bad register, so each one is logged before -2 is returned.
int32_t guiWrapperAmpFaultChk(uint32_t amp)
{
    if (amp >= GUI_WRAPPER_AMP_IDX_MAX) {
        DBG_MOD_ERR(gAmpDbg, "Param Error!");
        return -1;
    }
    bool fault = false;
    if (isAcm()) {
        std::lock_guard<std::recursive_mutex> lock(gGuiWrapperAmpThisObj.bus);
        writeByte(GUI_WRAPPER_AMP_TYPE_ACM8625S, amp, kRegPage, 0x00);
        for (uint8_t reg : {0x17, 0x18, 0x19}) {
            uint8_t v = 0;
            readByte(GUI_WRAPPER_AMP_TYPE_ACM8625S, amp, reg, v);
            // Registers 0x17 and 0x18 report a fault with any bit set, 0x19 only with bit 0: 0x02
            // there passes, 0x03 does not.
            if (reg == 0x19 ? (v & 0x01) != 0 : v != 0) {
                DBG_MOD_ERR(gAmpDbg, "AMP[%u] err, REG[0x%02x]=0x%02x!", amp, reg, v);
                fault = true;
            }
        }
    } else {
        uint8_t v = 0;
        readByte(GUI_WRAPPER_AMP_TYPE_AD82178, amp, 0x6A, v);
        // Here set bits mean healthy: bits 7, 5 and 1 must all be 1. 0xA2 and 0xFF pass, while
        // 0x82 is a fault because bit 5 is clear. A value left at 0 by a failed read counts as a
        // fault too.
        if ((v & 0xA2) != 0xA2) {
            DBG_MOD_ERR(gAmpDbg, "AMP[%u] err, REG[0x6a]=0x%02x!", amp, v);
            fault = true;
        }
    }
    return fault ? -2 : 0;
}

// Counts the dump in the status record, then reads what the current type offers: AD82178 stores
// register 0x6A in the record, TAS5805M only logs its fault registers, and for the other types the
// count is all that changes.
void guiWrapperAmpRegDump(uint32_t amp)
{
    AmpObj& o = gGuiWrapperAmpThisObj;
    if (amp >= GUI_WRAPPER_AMP_IDX_MAX) {
        DBG_MOD_ERR(gAmpDbg, "Param Error!");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(o.stsLock);
        uint32_t count = 0;
        // Copied with memcpy because the record is a plain byte array; the count is in the
        // machine's own byte order.
        std::memcpy(&count, o.sts.data(), sizeof(count));
        ++count;
        std::memcpy(o.sts.data(), &count, sizeof(count));
    }
    const uint32_t type = o.type.load();
    if (type == GUI_WRAPPER_AMP_TYPE_AD82178) {
        uint8_t v = 0;
        readByte(GUI_WRAPPER_AMP_TYPE_AD82178, amp, 0x6A, v);
        // Taken only after the bus read, so guiWrapperAmpStsGet does not wait for the bus.
        std::lock_guard<std::mutex> lock(o.stsLock);
        o.sts[kStsR6a[amp]] = v;
    } else if (type == GUI_WRAPPER_AMP_TYPE_TAS5805M) {
        static const GuiWrapperAmpReg kBook0[] = {{0x00, 0x00}, {0x7F, 0x00}, {0x00, 0x00}};
        static const std::pair<const char*, uint8_t> kRegs[] = {
            {"POWER_STATE", 0x68}, {"CHAN_FAULT", 0x70}, {"GLOBAL_FAULT1", 0x71}, {"GLOBAL_FAULT2", 0x72}};
        std::lock_guard<std::recursive_mutex> lock(o.bus);
        guiWrapperAmpRegCfg(GUI_WRAPPER_AMP_TYPE_TAS5805M, amp, kBook0, 3);
        for (const auto& [name, reg] : kRegs) {
            uint8_t v = 0;
            readByte(GUI_WRAPPER_AMP_TYPE_TAS5805M, amp, reg, v);
            DBG_MOD_ERR(gAmpDbg, "[%u]:%s Reg[0x%x]=0x%x!", amp, name, reg, v);
        }
    }
}

// A line or handle that fails to open is logged and left null, and initialisation still completes;
// the later calls check for null. The init flag is a plain bool, so this and guiWrapperAmpExit
// must not run at the same time.
void guiWrapperAmpInit(void)
{
    AmpObj& o = gGuiWrapperAmpThisObj;
    if (o.init) {
        return;
    }
    o.type = GUI_WRAPPER_AMP_TYPE_TAS5805M;
    o.sts.fill(0);
    o.gpioPwr = guiWrapperGpioOpen(kGpioPower);
    if (o.gpioPwr == nullptr) {
        DBG_MOD_ERR(gAmpDbg, "open gpio%u failed!", kGpioPower);
    }
    o.gpioPdn = guiWrapperGpioOpen(kGpioPdn);
    if (o.gpioPdn == nullptr) {
        DBG_MOD_ERR(gAmpDbg, "open gpio%u failed!", kGpioPdn);
    }
    o.gpioFault = nullptr;
    for (uint32_t type = 0; type < GUI_WRAPPER_AMP_TYPE_MAX; ++type) {
        for (uint32_t amp = 0; amp < GUI_WRAPPER_AMP_IDX_MAX; ++amp) {
            GuiWrapperI2cHandle* h = guiWrapperI2cOpen(kBus, kAddr[type][amp], kRegSpace);
            if (h == nullptr) {
                DBG_MOD_ERR(gAmpDbg, "i2c open failed!");
            }
            o.i2c[type * GUI_WRAPPER_AMP_IDX_MAX + amp] = h;
        }
    }
    o.timer = guiTimerCreate(guiWrapperAmpFaultChkTimeOut, 0);
    if (o.timer != 0) {
        DBG_MOD_API(gAmpDbg, "Timer Create Success!");
    }
    o.init = true;
}

// Deletes the timer before the handles go, and sets each closed pointer to null so that later
// transfers return -1 and line changes are skipped. Clearing init lets guiWrapperAmpInit open
// everything again.
void guiWrapperAmpExit(void)
{
    AmpObj& o = gGuiWrapperAmpThisObj;
    if (!o.init) {
        return;
    }
    guiTimerDelete(o.timer);
    o.timer = 0;
    std::lock_guard<std::recursive_mutex> lock(o.bus);
    for (GuiWrapperI2cHandle*& h : o.i2c) {
        if (h != nullptr) {
            guiWrapperI2cClose(h);
            h = nullptr;
        }
    }
    for (GuiWrapperGpioHandle* g : {&o.gpioPwr, &o.gpioPdn}) {
        if (*g != nullptr) {
            guiWrapperGpioClose(*g);
            *g = nullptr;
        }
    }
    o.init = false;
}

// The clock pins are held low while the supply comes up, then the clocks start, and the power-down
// line is pulsed low before any register is loaded. The pauses here add up to 145 ms; with 15 ms
// in each of three successful loads the call blocks for at least 190 ms.
void guiWrapperAmpPowerOn(const void*)
{
    guiWrapperAmpI2sClkSet(0);
    sleepMs(50);
    guiWrapperAmpPowerSet(1);
    sleepMs(50);
    guiWrapperAmpI2sClkSet(1);
    sleepMs(10);
    guiWrapperAmpPdnSet(0);
    sleepMs(5);
    guiWrapperAmpPdnSet(1);
    sleepMs(30);
    DBG_MOD_API(gAmpDbg, "GUI_WRAPPER_AMP_IDX_MAX = %u  PRD_PRJ_SEL = %u", GUI_WRAPPER_AMP_IDX_MAX, kPrdPrjSel);
    for (uint32_t amp = 0; amp < GUI_WRAPPER_AMP_IDX_MAX; ++amp) {
        guiWrapperAmpRegReset(amp);
    }
    // The dump count and register bytes start from zero at each power-on.
    std::lock_guard<std::mutex> lock(gGuiWrapperAmpThisObj.stsLock);
    gGuiWrapperAmpThisObj.sts.fill(0);
}

// Mutes first, then takes away the power-down line, the clocks and the supply in that order. The
// pauses add up to 380 ms on the caller's thread.
void guiWrapperAmpPowerOff(const void*)
{
    // Has to come first: a fault-check pass can unmute an amplifier and reload its registers.
    timerStop();
    guiWrapperAmpMuteSet(1);
    sleepMs(20);
    guiWrapperAmpPdnSet(0);
    sleepMs(50);
    guiWrapperAmpI2sClkSet(0);
    sleepMs(300);
    guiWrapperAmpPowerSet(0);
    sleepMs(10);
}

void guiWrapperAmpFactoryReset(const void*)
{
    timerStop();
}

// Selects page 0 itself on ACM8625S, because a volume change leaves the chip on page 4. The index
// is not checked here; a bad one fails in the transfer.
void __guiWrapperAmpMuteSet(uint32_t amp, uint8_t mute)
{
    if (isAcm()) {
        std::lock_guard<std::recursive_mutex> lock(gGuiWrapperAmpThisObj.bus);
        writeByte(GUI_WRAPPER_AMP_TYPE_ACM8625S, amp, kRegPage, 0x00);
        writeByte(GUI_WRAPPER_AMP_TYPE_ACM8625S, amp, kRegMode, mute != 0 ? kMute : kPlay);
    } else {
        writeByte(GUI_WRAPPER_AMP_TYPE_AD82178, amp, 0x02, mute != 0 ? 0x7F : 0x00);
    }
}

void guiWrapperAmpMuteSet(uint8_t mute)
{
    for (uint32_t amp = 0; amp < GUI_WRAPPER_AMP_IDX_MAX; ++amp) {
        __guiWrapperAmpMuteSet(amp, mute);
    }
    DBG_MOD_API(gAmpDbg, "mute_sts = %d", mute);
}

// Sets LR and centre from their own tables; the LRs amplifier gets its coefficient from
// guiWrapperAmpLRsGainSet instead. Unity gain, 2^23, is the four bytes 00 80 00 00. Before the
// first register load the type is not ACM8625S and the call changes nothing.
void guiWrapperAmpVolSet(const uint8_t* vol)
{
    // The table has one entry per step; anything past it would read beyond the table.
    if (vol == nullptr || *vol > GUI_VOL_MAX) {
        DBG_MOD_ERR(gAmpDbg, "Param Error!");
        return;
    }
    DBG_MOD_API(gAmpDbg, "vol = %d!", *vol);
    if (!isAcm()) {
        return;
    }
    for (uint32_t amp : {GUI_WRAPPER_AMP_IDX_LR, GUI_WRAPPER_AMP_IDX_CENTER}) {
        const uint8_t* coeff = amp == GUI_WRAPPER_AMP_IDX_LR ? gGuiWrapperAmpAcm8625SLrVolTab[*vol]
                                                             : gGuiWrapperAmpAcm8625SCenterVolTab[*vol];
        // Keeps page 4 selected until both volume registers hold the same coefficient. The chip is
        // left on that page, so code that needs page 0 must select it.
        std::lock_guard<std::recursive_mutex> lock(gGuiWrapperAmpThisObj.bus);
        writeByte(GUI_WRAPPER_AMP_TYPE_ACM8625S, amp, kRegPage, kPageVolume);
        amp_i2c_write(GUI_WRAPPER_AMP_TYPE_ACM8625S, amp, kRegVolA, 4, coeff);
        amp_i2c_write(GUI_WRAPPER_AMP_TYPE_ACM8625S, amp, kRegVolB, 4, coeff);
    }
}

// The caller supplies four readable bytes, which go unchanged to both volume registers. The handle
// is the one of the current type.
void guiWrapperAmpLRsGainSet(const uint8_t* coeff)
{
    if (coeff == nullptr) {
        DBG_MOD_ERR(gAmpDbg, "Param Error!");
        return;
    }
    const uint32_t type = gGuiWrapperAmpThisObj.type.load();
    std::lock_guard<std::recursive_mutex> lock(gGuiWrapperAmpThisObj.bus);
    writeByte(type, GUI_WRAPPER_AMP_IDX_LRS, kRegPage, kPageVolume);
    amp_i2c_write(type, GUI_WRAPPER_AMP_IDX_LRS, kRegVolA, 4, coeff);
    amp_i2c_write(type, GUI_WRAPPER_AMP_IDX_LRS, kRegVolB, 4, coeff);
}

void guiWrapperAmpEqSet(const uint8_t*)
{
}

// Zero changes nothing; the normal register set comes back through guiWrapperAmpRegReset. Any
// other value pulses the power-down line and loads the bypass tables.
void guiWrapperAmpBypassSet(const uint8_t* enter)
{
    static const GuiWrapperAmpReg* const kTables[] = {gGuiWrapperAmpAcm8625sLRBypassRegister,
                                                      gGuiWrapperAmpAcm8625sLRsBypassRegister,
                                                      gGuiWrapperAmpAcm8625sCenterBypassRegister};
    if (enter == nullptr) {
        DBG_MOD_ERR(gAmpDbg, "Param Error!");
        return;
    }
    DBG_MOD_API(gAmpDbg, "enter_en=%d", *enter);
    if (*enter == 0) {
        return;
    }
    guiWrapperAmpPdnSet(0);
    sleepMs(30);
    guiWrapperAmpPdnSet(1);
    sleepMs(5);
    DBG_MOD_API(gAmpDbg, "GUI_WRAPPER_AMP_IDX_MAX = %u  PRD_PRJ_SEL = %u", GUI_WRAPPER_AMP_IDX_MAX, kPrdPrjSel);
    for (uint32_t amp = 0; amp < GUI_WRAPPER_AMP_IDX_MAX; ++amp) {
        // Stops at the first amplifier that does not answer, leaving the later ones without their
        // bypass set; guiWrapperAmpPowerOn carries on in that case.
        if (!loadAmp(amp, kTables[amp], GUI_WRAPPER_AMP_BYPASS_ROWS)) {
            break;
        }
    }
}

void guiWrapperAmpStsGet(void* out)
{
    if (out == nullptr) {
        DBG_MOD_ERR(gAmpDbg, "Param Error!");
        return;
    }
    std::lock_guard<std::mutex> lock(gGuiWrapperAmpThisObj.stsLock);
    std::memcpy(out, gGuiWrapperAmpThisObj.sts.data(), GUI_WRAPPER_AMP_STS_SIZE);
}

// Both pins are first put in mode 0 as outputs at the wanted level. Switching off ends there with
// the pins low; switching on then hands both over to mode 1.
void guiWrapperAmpI2sClkSet(uint8_t en)
{
    DBG_MOD_API(gAmpDbg, "en = %d", en);
    char cmd[96];
    std::snprintf(cmd, sizeof(cmd), "chmod 777 %s", kPinctrl);
    shell(cmd);
    const int level = en != 0 ? 1 : 0;
    for (int pin : {65, 64}) {
        pinctrl("mode", pin, 0);
        pinctrl("dir", pin, 1);
        pinctrl("out", pin, level);
    }
    if (en != 0) {
        pinctrl("mode", 65, 1);
        pinctrl("mode", 64, 1);
    }
}

void guiWrapperAmpPowerSet(uint8_t en)
{
    AmpObj& o = gGuiWrapperAmpThisObj;
    DBG_MOD_API(gAmpDbg, "en = %d, gpio_pwr = %u", en, kGpioPower);
    // Without a line handle the call only logs.
    if (o.gpioPwr != nullptr) {
        const GuiWrapperGpioSetting s{0, en != 0 ? 1u : 0u};
        guiWrapperGpioSet(o.gpioPwr, &s);
    }
}

void guiWrapperAmpPdnSet(uint8_t en)
{
    AmpObj& o = gGuiWrapperAmpThisObj;
    DBG_MOD_API(gAmpDbg, "en = %d, gpio_pdn = %u", en, kGpioPdn);
    if (o.gpioPdn != nullptr) {
        const GuiWrapperGpioSetting s{0, en != 0 ? 1u : 0u};
        guiWrapperGpioSet(o.gpioPdn, &s);
    }
}

// Passes the word "bypass" or "normal" to the kernel driver's command node instead of writing
// registers here.
void guiWrapperAmpModeSet(int32_t bypass)
{
    // A fault-check pass would load the normal register set over the mode chosen here.
    timerStop();
    char cmd[128];
    std::snprintf(cmd, sizeof(cmd), "chown system:system %s", kParaCommand);
    shell(cmd);
    std::snprintf(cmd, sizeof(cmd), "chmod 666 %s", kParaCommand);
    shell(cmd);
    std::snprintf(cmd, sizeof(cmd), "echo %s > %s", bypass != 0 ? "bypass" : "normal", kParaCommand);
    shell(cmd);
}

// Uses the i2cset tool on bus 3 rather than the wrapper's handles; -f lets it reach an address a
// kernel driver has claimed and -y skips its prompt. Registers 0x00, 0x7f and 0x00 are cleared
// first, the same sequence guiWrapperAmpRegDump uses, and then the gain goes to 0x4c: 0x30 gives
// "i2cset -f -y 3 0x2d 0x4c 0x30".
void guiWrapperAmpSetGain(uint8_t gain)
{
    char cmd[64];
    for (unsigned addr : {0x2d, 0x2e, 0x2c}) {
        std::snprintf(cmd, sizeof(cmd), "i2cset -f -y 3 0x%02x 0x00 0x00", addr);
        shell(cmd);
        std::snprintf(cmd, sizeof(cmd), "i2cset -f -y 3 0x%02x 0x7f 0x00", addr);
        shell(cmd);
        std::snprintf(cmd, sizeof(cmd), "i2cset -f -y 3 0x%02x 0x00 0x00", addr);
        shell(cmd);
        std::snprintf(cmd, sizeof(cmd), "i2cset -f -y 3 0x%02x 0x4c 0x%02x", addr, gain);
        shell(cmd);
    }
}
