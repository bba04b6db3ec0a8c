// The 5.8 GHz wireless-audio module on I2C (bus 3, address 0x63 from the start): 16-bit registers,
// written high byte first and read with the register sent low byte first. Commands of six bytes
// arrive at 0x1460 and the answers of 0x81, 0x88 and 0xE1 wait at 0x6114; the 10-byte status block
// sits at 0xB000; parameter memory (0x3F00 to 0x3FFF) takes 0xE0 writes that 0xE2 commits; RAM
// (the user id at 0x100C) reads directly; a 00 written to 0x0008 ends pairing. The control verbs
// set what the module reports. Every transfer lands in the i2c log through the bus model.
//
// Its programming side: the transmitter (TX) enters programming with 10 17, 10 16, 10 17 and
// 10 11 00 bank, showing its running bank at 0x6214 and then 0; the receiver (RX) with 88 (which
// answers 1 at 0x6114 while the receiver is linked, status byte 6) and 10 01 01. Pages arrive
// XOR-coded with each byte's index plus 1 at 0x2030 (TX) or 0x10B1 (RX), then the page command
// 11 seq_hi seq_lo sum xor 01; an accepted page makes 0xB010 read 3. 10 15 (TX) or 10 05 01 (RX)
// puts the next sequence number, big-endian, at 0x6114 and the sum and XOR of all pages at 0x6314.
// Every step finishes at once.
//
// A subwoofer is in reach and answers a pairing as a real one does: three seconds after the
// module starts pairing (07) or restarts (03, as the factory pairing does), it links: status byte
// 6 reads 1 and the pairing ends (byte 4 back to 0). Stopping the pairing (08), powering off (01),
// holding the pairing or setting a status byte first leaves it unanswered.
#include "platform/sbsim/sim_board_priv.h"
#include "platform/sbsim/model_i2c_chip_priv.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <map>

namespace sbsim {
namespace {

constexpr uint16_t kRegCmd = 0x1460;
constexpr uint16_t kRegReply = 0x6114;
constexpr uint16_t kRegStatus = 0xB000;
constexpr uint16_t kRegExitPair = 0x0008;
constexpr size_t kStatusLen = 10;
constexpr size_t kStatusPairing = 4;
constexpr uint8_t kPairing = 2;
constexpr size_t kStatusSubLinked = 6;
constexpr double kSubAnswerSeconds = 3.0;

constexpr uint16_t kRegTxPage = 0x2030;
constexpr uint16_t kRegRxPage = 0x10B1;
constexpr uint16_t kRegIspStatus = 0xB010;
constexpr uint16_t kRegBank = 0x6214;
constexpr uint16_t kRegSums = 0x6314;
constexpr uint8_t kIspReady = 3;
constexpr uint16_t kParamBase = 0x3F00;
constexpr size_t kParamSize = 0x100;
constexpr size_t kProgramSize = 16384;
constexpr std::array<size_t, 2> kPageSize{128, 8};  // TX, RX

enum Side : size_t { TX = 0, RX = 1 };

// A fault a test arms: the next `left` occasions misbehave (-1 every one).
struct Fault {
    int64_t left = 0;
    bool take()
    {
        if (left == 0) {
            return false;
        }
        left -= left > 0 ? 1 : 0;
        return true;
    }
};

// What one side's programming holds: its memory and each accepted page's sum and XOR by sequence.
struct Program {
    std::array<uint8_t, kProgramSize> mem{};
    std::map<uint16_t, std::pair<uint8_t, uint8_t>> pages;
    Program() { mem.fill(0xFF); }
};

// What one module holds; the chip on the bus and the control verbs share it.
struct WavrelState {
    std::array<uint8_t, kStatusLen> status{};
    std::array<uint8_t, 0x10000> mem{};  // parameter memory and RAM, one address space
    std::map<uint16_t, uint8_t> pending;  // parameter writes not yet committed
    Bytes reply;
    uint16_t pointer = 0;  // register of the next read
    bool holdPairing = false;
    double subAnswersAt = 0;  // when the subwoofer links (monotonic seconds); 0: it will not

    std::array<Program, 2> program;
    Bytes page;             // the last page's data, decoded
    Side pageSide = TX;
    Side sumSide = TX;      // the side whose sums 0x6314 shows
    uint16_t nextSeq = 0;
    uint8_t ispStatus = 0;  // 0xB010
    uint8_t bankStatus = 0; // 0x6214
    uint8_t bank = 1;       // the bank the transmitter runs
    int txEntry = 0;        // steps of the transmitter's entry seen
    bool spoilSums = false;
    Fault pageFault;
    Fault seqFault;
    Fault sumFault;
    Fault readyFault;

    void endPairing()
    {
        if (!holdPairing) {
            status[kStatusPairing] = 0;
        }
    }

    void command(const Bytes& c)
    {
        const uint16_t addr = static_cast<uint16_t>(c[1] << 8 | c[2]);
        switch (c[0]) {
        case 0x07:
            status[kStatusPairing] = kPairing;
            subAnswersAt = Board::now() + kSubAnswerSeconds;
            break;
        case 0x08:
            endPairing();
            subAnswersAt = 0;
            break;
        case 0x01:
            subAnswersAt = 0;
            break;
        case 0x03:
            subAnswersAt = Board::now() + kSubAnswerSeconds;
            break;
        case 0x81:
            reply = {status[0], status[1]};
            break;
        case 0x88:
            reply = {status[6], status[kStatusPairing], status[8]};
            break;
        case 0xE0:
            pending[addr] = c[3];
            break;
        case 0xE1:
            reply = {mem[addr]};
            break;
        case 0xE2:
            for (const auto& p : pending) {
                mem[p.first] = p.second;
            }
            pending.clear();
            break;
        case 0x10:
            programming(c);
            break;
        case 0x11:
            pageCommand(static_cast<uint16_t>(c[1] << 8 | c[2]), c[3], c[4]);
            break;
        default:
            break;  // power, reset, gains, mute, LED, band and the poll change nothing read back
        }
    }

    // The class-0x10 commands by their sub byte.
    void programming(const Bytes& c)
    {
        switch (c[1]) {
        case 0x17:  // first: show the running bank; after 10 16: 0
            bankStatus = txEntry == 2 ? 0 : bank;
            txEntry = txEntry == 2 ? 0 : 1;
            break;
        case 0x16:
            txEntry = txEntry == 1 ? 2 : 0;
            break;
        case 0x11:
            bank = c[3];
            txEntry = 0;
            break;
        case 0x12:  // verify starts: each pass may be armed to report wrong sums
        case 0x02:
            spoilSums = sumFault.take();
            ispStatus = kIspReady;
            break;
        case 0x15:
        case 0x05:
            reply = {static_cast<uint8_t>(nextSeq >> 8), static_cast<uint8_t>(nextSeq)};
            if (seqFault.take()) {
                reply = {static_cast<uint8_t>((nextSeq + 1) >> 8), static_cast<uint8_t>(nextSeq + 1)};
            }
            sumSide = c[1] == 0x15 ? TX : RX;
            break;
        default:
            break;  // the receiver's entry and the ends of programming change nothing read back
        }
    }

    void pageData(Side side, const Bytes& coded)
    {
        page.assign(coded.size(), 0);
        for (size_t k = 0; k < coded.size(); ++k) {
            page[k] = static_cast<uint8_t>(coded[k] ^ (k + 1));
        }
        pageSide = side;
        ispStatus = 0;
    }

    void pageCommand(uint16_t seq, uint8_t sum, uint8_t x)
    {
        uint8_t dataSum = 0;
        uint8_t dataXor = 0;
        for (uint8_t b : page) {
            dataSum = static_cast<uint8_t>(dataSum + b);
            dataXor ^= b;
        }
        const uint8_t hi = static_cast<uint8_t>(seq >> 8);
        const uint8_t lo = static_cast<uint8_t>(seq);
        const size_t at = (static_cast<size_t>(seq) - 1) * kPageSize[pageSide];
        if (seq == 0 || sum != static_cast<uint8_t>(dataSum + hi + lo) || x != (dataXor ^ hi ^ lo) ||
            at + page.size() > kProgramSize) {
            return;  // not taken: the status never reads ready
        }
        Program& p = program[pageSide];
        if (seq == 1) {
            p.pages.clear();  // a new pass over the image
        }
        std::copy(page.begin(), page.end(), p.mem.begin() + static_cast<std::ptrdiff_t>(at));
        p.pages[seq] = {dataSum, dataXor};
        nextSeq = static_cast<uint16_t>(seq + 1);
        ispStatus = readyFault.take() ? 0 : kIspReady;
    }

    Bytes sums() const
    {
        uint8_t sum = 0;
        uint8_t x = 0;
        for (const auto& p : program[sumSide].pages) {
            sum = static_cast<uint8_t>(sum + p.second.first);
            x ^= p.second.second;
        }
        return spoilSums ? Bytes{static_cast<uint8_t>(sum + 1), x} : Bytes{sum, x};
    }

    // The subwoofer's answer, once it is due.
    void subAnswer()
    {
        if (subAnswersAt > 0 && !holdPairing && Board::now() >= subAnswersAt) {
            subAnswersAt = 0;
            status[kStatusSubLinked] = 1;
            status[kStatusPairing] = 0;
        }
    }

    Bytes readAt(uint16_t reg, size_t len)
    {
        if (reg == kRegStatus) {
            subAnswer();
        }
        Bytes out(len, 0);
        const Bytes s = sums();
        for (size_t i = 0; i < len; ++i) {
            switch (reg) {
            case kRegReply:
                out[i] = i < reply.size() ? reply[i] : 0;
                break;
            case kRegStatus:
                out[i] = i < kStatusLen ? status[i] : 0;
                break;
            case kRegIspStatus:
                out[i] = i == 0 ? ispStatus : 0;
                break;
            case kRegBank:
                out[i] = i == 0 ? bankStatus : 0;
                break;
            case kRegSums:
                out[i] = i < s.size() ? s[i] : 0;
                break;
            default:
                out[i] = mem[static_cast<uint16_t>(reg + i)];
            }
        }
        return out;
    }
};

class WavrelChip : public I2cChip {
public:
    explicit WavrelChip(std::shared_ptr<WavrelState> state) : s_(std::move(state)) {}

    void write(const Bytes& data) override
    {
        if (data.size() == 2) {  // the register of a read, low byte first
            s_->pointer = static_cast<uint16_t>(data[1] << 8 | data[0]);
            return;
        }
        if (data.size() < 3) {
            return;
        }
        const uint16_t reg = static_cast<uint16_t>(data[0] << 8 | data[1]);
        const Bytes payload(data.begin() + 2, data.end());
        if (reg == kRegTxPage || reg == kRegRxPage) {
            s_->pageData(reg == kRegTxPage ? TX : RX, payload);
            return;
        }
        if (reg == kRegCmd) {
            if (payload.size() == 6) {
                s_->command(payload);
            }
            return;  // the single reset byte after a user-id write needs no model
        }
        if (reg == kRegExitPair) {
            if (payload[0] == 0) {
                s_->endPairing();
            }
            return;
        }
        for (size_t i = 0; i < payload.size(); ++i) {
            s_->mem[static_cast<uint16_t>(reg + i)] = payload[i];
        }
    }

    Bytes read(size_t len) override { return s_->readAt(s_->pointer, len); }

    // A page write while the test refuses pages.
    bool refusesWrite(const Bytes& data) const override
    {
        if (data.size() < 3) {
            return false;
        }
        const uint16_t reg = static_cast<uint16_t>(data[0] << 8 | data[1]);
        return (reg == kRegTxPage || reg == kRegRxPage) && s_->pageFault.take();
    }

    uint8_t get(uint8_t, uint8_t reg) const override { return s_->mem[reg]; }
    void set(uint8_t, uint8_t reg, uint8_t value) override { s_->mem[reg] = value; }
    const char* kind() const override { return "wavrel"; }

private:
    std::shared_ptr<WavrelState> s_;
};

class Wavrel : public Model {
public:
    explicit Wavrel(Board& board)
    {
        board.i2cChipKinds["wavrel"] = [this] {
            auto state = std::make_shared<WavrelState>();
            current_ = state;
            return std::unique_ptr<I2cChip>(std::make_unique<WavrelChip>(state));
        };
    }
    const char* name() const override { return "wavrel"; }
    const char* usage() const override
    {
        return "wavrel status [BYTE VALUE]      the 5.8 GHz module's status block, or set one byte of it\n"
               "wavrel mem ADDR [VALUE...]      read a byte of its parameter memory or RAM, or set bytes\n"
               "wavrel hold-pairing on|off      keep status byte 4 when pairing is ended (and the subwoofer,\n"
               "                                which links 3 s after a pairing or a restart, away)\n"
               "wavrel fault page|sequence|checksum|never-ready [N]  the next N (default every) page writes\n"
               "                                are refused / sequence reads are wrong / verify passes read\n"
               "                                a wrong checksum / pages leave 0xB010 short of 3\n"
               "wavrel fault none               clears every fault\n"
               "wavrel dump program|rx-program|param OFFSET LENGTH  the transmitter's or the receiver's\n"
               "                                program memory, or the parameter area from 0x3F00\n";
    }

    bool control(const Words& w, const Pusher&, std::string& out) override
    {
        std::shared_ptr<WavrelState> s = current_.lock();
        if (!s) {
            out = "wavrel: no module on the bus\n";
            return false;
        }
        const std::string verb = w.size() > 1 ? w[1] : "";
        int64_t a = 0;
        int64_t v = 0;
        if (verb == "status" && w.size() == 2) {
            s->subAnswer();
            out = hexBytes(s->status.data(), s->status.size()) + "\n";
            return true;
        }
        if (verb == "status" && w.size() == 4 && parseNumber(w[2], a) && parseNumber(w[3], v) && a >= 0 &&
            a < static_cast<int64_t>(kStatusLen)) {
            s->status[static_cast<size_t>(a)] = static_cast<uint8_t>(v);
            s->subAnswersAt = 0;
            return true;
        }
        if (verb == "mem" && w.size() >= 3 && parseNumber(w[2], a) && a >= 0 && a <= 0xFFFF) {
            if (w.size() == 3) {
                char b[8];
                std::snprintf(b, sizeof(b), "0x%02x\n", s->mem[static_cast<size_t>(a)]);
                out = b;
                return true;
            }
            Bytes values;
            for (size_t i = 3; i < w.size(); ++i) {
                if (!parseNumber(w[i], v) || v < 0 || v > 0xFF) {
                    out = "wavrel: bad value " + w[i] + "\n";
                    return false;
                }
                values.push_back(static_cast<uint8_t>(v));
            }
            for (size_t i = 0; i < values.size(); ++i) {
                s->mem[static_cast<uint16_t>(a + static_cast<int64_t>(i))] = values[i];
            }
            return true;
        }
        if (verb == "hold-pairing" && w.size() == 3 && (w[2] == "on" || w[2] == "off")) {
            s->holdPairing = w[2] == "on";
            return true;
        }
        if (verb == "fault" && w.size() >= 3) {
            return fault(*s, w, out);
        }
        if (verb == "dump" && w.size() == 5) {
            return dump(*s, w, out);
        }
        out = "wavrel: unknown command\n";
        return false;
    }

private:
    static bool fault(WavrelState& s, const Words& w, std::string& out)
    {
        int64_t n = -1;
        if (w.size() > 4 || (w.size() == 4 && (!parseNumber(w[3], n) || n < 0))) {
            out = "wavrel: bad fault\n";
            return false;
        }
        if (w[2] == "none" && w.size() == 3) {
            s.pageFault = s.seqFault = s.sumFault = s.readyFault = Fault{};
            return true;
        }
        Fault* f = w[2] == "page"          ? &s.pageFault
                   : w[2] == "sequence"    ? &s.seqFault
                   : w[2] == "checksum"    ? &s.sumFault
                   : w[2] == "never-ready" ? &s.readyFault
                                           : nullptr;
        if (f == nullptr) {
            out = "wavrel: unknown fault " + w[2] + "\n";
            return false;
        }
        f->left = n;
        return true;
    }

    static bool dump(const WavrelState& s, const Words& w, std::string& out)
    {
        int64_t from = 0;
        int64_t len = 0;
        const uint8_t* area = w[2] == "program"      ? s.program[TX].mem.data()
                              : w[2] == "rx-program" ? s.program[RX].mem.data()
                              : w[2] == "param"      ? &s.mem[kParamBase]
                                                     : nullptr;
        const int64_t size = static_cast<int64_t>(w[2] == "param" ? kParamSize : kProgramSize);
        if (area == nullptr || !parseNumber(w[3], from) || !parseNumber(w[4], len) || from < 0 || len < 0 ||
            from + len > size) {
            out = "wavrel: bad dump\n";
            return false;
        }
        out = hexDump(area + from, static_cast<size_t>(from), static_cast<size_t>(len));
        return true;
    }

    std::weak_ptr<WavrelState> current_;
};

}  // namespace

std::unique_ptr<Model> makeWavrel(Board& board)
{
    return std::make_unique<Wavrel>(board);
}

}  // namespace sbsim
