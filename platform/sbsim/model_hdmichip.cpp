// The HDMI chip's programming side: the unlock sequence, chip erase, programming and reading of 2
// to 256 bytes through the write and read FIFOs, 128 KiB of flash, and the faults a test arms.
// Every operation finishes at once, so its status reads done on the first read.
#include "platform/hdmichip/hdmichip_isp.h"
#include "platform/sbsim/model_i2c_chip_priv.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>

namespace sbsim {
namespace {

using namespace hdmichip;

// Simulates a register-addressed I2C chip whose flash is erased, programmed and read back through
// registers. write() sets the register pointer and passes data to store() or the write FIFO;
// store() follows the unlock sequence and starts commands, which command() ignores until the
// unlock is complete. To program, the host sets offset and byte count, sends CMD_PROGRAM and fills
// the FIFO; the last byte commits the chunk. CMD_READ copies flash into the read FIFO for read()
// to drain. HdmiChipControl finds the chip through the board and hands it the bench's fault and
// dump commands.
class HdmiChip : public I2cChip {
public:
    HdmiChip() { flash_.fill(0xFF); }

    void write(const Bytes& data) override
    {
        if (data.empty()) {
            return;
        }
        // The first byte is always the register address. A write of that byte alone just moves the
        // pointer, which is how a host picks the register for its next read.
        reg_ = data[0];
        for (size_t i = 1; i < data.size(); ++i) {
            if (reg_ == REG_WRITE_FIFO) {
                pushWriteFifo(data[i]);
                continue;  // the FIFO keeps its address
            }
            store(reg_, data[i]);
            // The pointer is one byte wide, so it wraps from 0xFF to 0x00.
            ++reg_;
        }
    }

    Bytes read(size_t len) override
    {
        Bytes out;
        for (size_t i = 0; i < len; ++i) {
            // Like the write FIFO, this address does not advance, so one long read drains many
            // bytes.
            if (reg_ == REG_READ_FIFO) {
                out.push_back(popReadFifo());
                continue;
            }
            // The level is worked out at each read, because regs_ does not follow the FIFO.
            out.push_back(reg_ == REG_READ_FIFO_LEVEL ? fifoLevel() : regs_[reg_]);
            ++reg_;
        }
        return out;
    }

    uint8_t get(uint8_t, uint8_t reg) const override { return regs_[reg]; }
    // Direct register access without side effects: setting REG_COMMAND here starts nothing, and
    // the unlock tracking does not see it.
    void set(uint8_t, uint8_t reg, uint8_t value) override { regs_[reg] = value; }
    const char* kind() const override { return "hdmichip"; }
    // Judged by where the register pointer stands now, so the answer can change once read() has
    // moved it. A negative readFaultReg_ matches every register.
    bool refuses(bool isRead) const override
    {
        return isRead && readFault_ && (readFaultReg_ < 0 || readFaultReg_ == reg_);
    }

    // "hdmichip ..." words after the model's name.
    bool control(const Words& w, std::string& out)
    {
        const std::string verb = w.size() > 1 ? w[1] : "";
        const std::string what = w.size() > 2 ? w[2] : "";
        // Stays -1 when no fourth word is given; "fault read" relies on that to mean every
        // register.
        int64_t n = -1;
        if (w.size() > 3 && !parseNumber(w[3], n)) {
            out = "hdmichip: bad number " + w[3] + "\n";
            return false;
        }
        if (verb == "fault" && what == "none" && w.size() == 3) {
            // readFaultReg_ may keep its old value, since it counts only while readFault_ is set
            // and arming sets both.
            eraseFault_ = programFault_ = fifoBusy_ = readFault_ = false;
            verifyFaults_ = 0;
            return true;
        }
        if (verb == "fault" && (what == "erase" || what == "program" || what == "fifo-busy") && w.size() == 3) {
            (what == "erase" ? eraseFault_ : what == "program" ? programFault_ : fifoBusy_) = true;
            return true;
        }
        if (verb == "fault" && what == "verify" && w.size() == 4 && n >= 0) {
            verifyFaults_ = static_cast<int>(n);
            return true;
        }
        if (verb == "fault" && what == "read" && (w.size() == 3 || (w.size() == 4 && n >= 0 && n < 256))) {
            readFault_ = true;
            readFaultReg_ = static_cast<int>(n);
            return true;
        }
        if (verb == "dump" && w.size() == 4) {
            return dump(w, out);
        }
        out = "hdmichip: unknown command\n";
        return false;
    }

private:
    bool inIsp() const { return (regs_[REG_ISP_STATE] & kIspActive) != 0; }

    // Joins three registers into a 24-bit flash offset: 0x01, 0x02 and 0x03 give 0x010203. That
    // can lie past the end of flash, so users of it check the range.
    uint32_t offset() const
    {
        return static_cast<uint32_t>(regs_[REG_OFFSET_HIGH]) << 16 | static_cast<uint32_t>(regs_[REG_OFFSET_MID]) << 8 |
               regs_[REG_OFFSET_LOW];
    }

    // One byte cannot hold 256, so 0 stands for it.
    size_t byteCount() const { return regs_[REG_BYTE_COUNT] == 0 ? 256 : regs_[REG_BYTE_COUNT]; }

    void store(uint8_t reg, uint8_t value)
    {
        trackUnlock(reg, value);
        switch (reg) {
        case REG_STATUS:
            // Arming clears the status bits of the last operation.
            regs_[REG_STATUS] = value == kEraseArm ? 0 : value;
            return;
        case REG_COMMAND:
            regs_[reg] = value;
            command(value);
            return;
        case REG_READ_FIFO_CLEAR:
            regs_[reg] = value;
            if ((value & kReadFifoClear) != 0) {
                readFifo_.clear();
            }
            return;
        case REG_LEAVE_ISP:
            regs_[reg] = value;
            if (value == kLeaveIsp) {
                regs_[REG_ISP_STATE] &= static_cast<uint8_t>(~kIspActive);
            }
            return;
        default:
            regs_[reg] = value;
        }
    }

    // The six writes of the unlock sequence, in order and with nothing else between them.
    void trackUnlock(uint8_t reg, uint8_t value)
    {
        // The step counts how many writes of the sequence have matched so far. The last match sets
        // the active bit and returns to 0, so that the sequence can be run again.
        const RegWrite& next = kUnlockSequence[unlockStep_];
        if (reg == next.reg && value == next.value) {
            if (++unlockStep_ == kUnlockSequence.size()) {
                regs_[REG_ISP_STATE] |= kIspActive;
                unlockStep_ = 0;
            }
            return;
        }
        // A wrong write may itself be the start of a new attempt. If the first write is sent
        // twice, the second one fails as step two but counts as step one, and the sequence goes on
        // from there.
        unlockStep_ = reg == kUnlockSequence[0].reg && value == kUnlockSequence[0].value ? 1 : 0;
    }

    void command(uint8_t cmd)
    {
        // Outside programming mode the command byte is kept in its register, but nothing happens
        // and the status stays as it was.
        if (!inIsp()) {
            return;
        }
        // Any command accepted in programming mode, even an unknown one, drops a chunk that was
        // only partly sent.
        writeFifo_.clear();
        programming_ = false;
        switch (cmd) {
        case CMD_CHIP_ERASE:
            if (eraseFault_) {
                regs_[REG_STATUS] = kEraseFailed;
                regs_[REG_ERROR] = 0x01;
                return;
            }
            flash_.fill(0xFF);
            regs_[REG_STATUS] = kEraseDone;
            return;
        case CMD_PROGRAM:
            // Status 0 means not finished; pushWriteFifo() sets done or failed when the last byte
            // of the chunk arrives.
            regs_[REG_STATUS] = 0;
            programming_ = true;
            return;
        case CMD_READ:
            startRead();
            return;
        default:
            return;
        }
    }

    void pushWriteFifo(uint8_t b)
    {
        // Bytes count only between CMD_PROGRAM and the end of its chunk; extra ones are dropped
        // until the next CMD_PROGRAM.
        if (!programming_) {
            return;
        }
        writeFifo_.push_back(b);
        // The byte count is read afresh for each byte and the offset when the chunk is full, so
        // both registers must hold their final values by then.
        if (writeFifo_.size() < byteCount()) {
            return;
        }
        programming_ = false;
        const uint32_t at = offset();
        // A chunk that crosses the end fails as a whole and changes no flash: 32 bytes at 0x1FFF0
        // would end at 0x20010, past 0x20000.
        if (programFault_ || at + writeFifo_.size() > flash_.size()) {
            regs_[REG_STATUS] = kProgramFailed;
            regs_[REG_ERROR] = 0x02;
            writeFifo_.clear();
            return;
        }
        // Programming only clears bits, as flash does: a chunk written over unerased flash shows.
        for (size_t i = 0; i < writeFifo_.size(); ++i) {
            // Over erased flash (0xFF) the AND gives the new byte itself; 0xF0 over an old 0x0F
            // gives 0x00.
            flash_[at + i] &= writeFifo_[i];
        }
        writeFifo_.clear();
        regs_[REG_STATUS] = kProgramDone;
    }

    void startRead()
    {
        readFifo_.clear();
        const uint32_t at = offset();
        const size_t n = byteCount();
        for (size_t i = 0; i < n; ++i) {
            // Reading past the end gives 0xFF, the same as erased flash, and does not fail.
            readFifo_.push_back(at + i < flash_.size() ? flash_[at + i] : 0xFF);
        }
        // Each verify pass starts at offset 0: an armed fault spoils that pass's first byte.
        if (at == 0 && verifyFaults_ > 0 && !readFifo_.empty()) {
            --verifyFaults_;
            // Only the copy in the FIFO is spoiled, 0x5A to 0x5B for example; the flash keeps its
            // byte, so a repeated read comes back right once the armed count is used up.
            readFifo_.front() ^= 0x01;
        }
    }

    uint8_t popReadFifo()
    {
        if (readFifo_.empty()) {
            return 0xFF;
        }
        const uint8_t b = readFifo_.front();
        readFifo_.pop_front();
        return b;
    }

    uint8_t fifoLevel() const
    {
        if (fifoBusy_) {
            return kReadFifoBusy;
        }
        // The cap comes before the cast: a full 256 bytes cut to one byte would read as level 0,
        // an empty FIFO.
        return static_cast<uint8_t>(std::min<size_t>(readFifo_.size(), kReadFifoFull));
    }

    bool dump(const Words& w, std::string& out) const
    {
        int64_t from = 0;
        int64_t len = 0;
        if (!parseNumber(w[2], from) || !parseNumber(w[3], len) || from < 0 || len < 0 ||
            from + len > static_cast<int64_t>(flash_.size())) {
            out = "hdmichip: bad range\n";
            return false;
        }
        out = hexDump(&flash_[static_cast<size_t>(from)], static_cast<size_t>(from), static_cast<size_t>(len));
        return true;
    }

    // Starts as all zeros, so the chip begins outside programming mode.
    std::array<uint8_t, 256> regs_{};
    std::array<uint8_t, kFlashSize> flash_{};
    std::deque<uint8_t> writeFifo_;
    std::deque<uint8_t> readFifo_;
    uint8_t reg_ = 0;
    size_t unlockStep_ = 0;
    bool programming_ = false;
    bool eraseFault_ = false;
    bool programFault_ = false;
    bool fifoBusy_ = false;
    bool readFault_ = false;
    int readFaultReg_ = -1;
    int verifyFaults_ = 0;
};

class HdmiChipControl : public Model {
public:
    explicit HdmiChipControl(Board& board) : board_(board) {}
    const char* name() const override { return "hdmichip"; }
    const char* usage() const override
    {
        return "hdmichip fault erase|program|fifo-busy  the chip erase fails / every program fails / the\n"
               "                                read FIFO stays busy\n"
               "hdmichip fault verify N         the next N reads of offset 0 (one per verify pass) come back wrong\n"
               "hdmichip fault read [REG]       register reads (of REG only) are not acknowledged\n"
               "hdmichip fault none             clears every fault\n"
               "hdmichip dump OFFSET LENGTH     the flash bytes, 16 a line after their offset\n";
    }
    bool control(const Words& w, const Pusher&, std::string& out) override
    {
        // Looked up for each command rather than kept, so no pointer to the chip is held between
        // commands. The hook itself may be unset, hence the first test.
        I2cChip* chip = board_.i2cChip ? board_.i2cChip(2, kI2cAddress) : nullptr;
        // The kind must be checked before the cast below, which is valid only if the chip really
        // is an HdmiChip.
        if (chip == nullptr || std::string(chip->kind()) != "hdmichip") {
            out = "hdmichip: no HDMI chip at 2/0x5c\n";
            return false;
        }
        return static_cast<HdmiChip*>(chip)->control(w, out);
    }

private:
    Board& board_;
};

}  // namespace

std::unique_ptr<I2cChip> makeHdmiChip()
{
    return std::make_unique<HdmiChip>();
}

std::unique_ptr<Model> makeHdmiChipControl(Board& board)
{
    return std::make_unique<HdmiChipControl>(board);
}

}  // namespace sbsim
