// The HDMI transmitter driver "/dev/hdmitx": scripted getter answers, the last value of every
// setter, a request log, failure injection per request, CEC frames both ways with one transmit
// status per transmission (reported at once, or held until a test releases it), the switch uevents
// the driver raises, and a transmitter that is not there at all. Given a Linux CEC device, its CEC
// line is that adapter's instead of the scripted queues.
#include "platform/sbdev/hdmitx_ioctl.h"
#include "platform/sbsim/cec_bridge_priv.h"
#include "platform/sbsim/sim_board_priv.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <set>
#include <unistd.h>

namespace sbsim {
namespace {

// Answers the requests of an HDMI transmitter driver from one state, HdmiState, which the Hdmitx
// model owns and its HdmitxDevice handles share. An ioctl is checked, logged, possibly failed on
// purpose, then either recorded as a setter's value or answered from queues, scripts and defaults;
// control() is the bench's side and works on that same state. CEC frames and transmit statuses
// wait in queues, and a switch event tells the system to fetch them. Given a CEC adapter,
// CecBridge feeds the same queues from a real line and supplies the addresses.
struct RequestInfo {
    const char* name;
    uint32_t request;
    bool setter;  // the system hands the driver a value (as opposed to reading one back)
};

// The one list of what the driver knows: a request without a row gets ENOTTY, and its name works
// in no bench command. The setter flag picks the path in HdmitxDevice::ioctl, so a wrong one would
// record a getter instead of answering it.
constexpr RequestInfo kRequests[] = {
    {"SETLA", KVX_HMDI_SETLA, true},
    {"GET_CECCMD", KVX_HDMI_GET_CECCMD, false},
    {"SET_CECCMD", KVX_HDMI_SET_CECCMD, true},
    {"CEC_ENABLE", KVX_HDMI_CEC_ENABLE, true},
    {"CEC_APP_READY", KVX_HDMI_CEC_APP_READY, true},
    {"GET_TX_PA", KVX_HDMI_GET_TX_PA, false},
    {"GET_TX_STS", KVX_HDMI_GET_TX_STS, false},
    {"ARC_ENABLE", KVX_HDMI_ARC_ENABLE, true},
    {"GET_TX_INFO", KVX_HDMI_GET_TX_INFO, false},
    {"GET_RX_PA", KVX_HDMI_GET_RX_PA, false},
    {"SWITCH_RX", KVX_HDMI_SWITCH_RX, true},
    {"GET_RX_STS", KVX_HDMI_GET_RX_STS, false},
    {"GET_CM4_INFO", KVX_HDMI_GET_CM4_INFO, false},
    {"GET_EARC_AUDIO_INFO", KVX_HDMI_GET_EARC_AUDIO_INFO, false},
    {"SET_INPUT_MODE", KVX_HDMI_SET_INPUT_MODE, true},
    {"GET_RX_AUDIO_INFO", KVX_HDMI_GET_RX_AUDIO_INFO, false},
    {"SET_VOLUME", KVX_HDMI_SET_VOLUME, true},
    {"SET_MUTE", KVX_HDMI_SET_MUTE, true},
    {"SET_POWER_IDLE", KVX_HDMI_SET_POWER_IDLE, true},
    {"GET_EARC_STS", KVX_HDMI_GET_EARC_STS, false},
    {"GET_VERSION", KVX_HDMI_GET_VERSION, false},
    {"GET_SRC_STS", KVX_HDMI_GET_SRC_STS, false},
    {"SET_SHOP_MODE", KVX_HDMI_SET_SHOP_MODE, true},
    {"SET_SRC_STS", KVX_HDMI_SET_SRC_STS, true},
    {"GET_TX_PLUG_STS", KVX_HDMI_GET_TX_PLUG_STS, false},
    {"GET_RX_PLUG_STS", KVX_HDMI_GET_RX_PLUG_STS, false},
    {"GET_PWR_SRC", KVX_HDMI_GET_PWR_SRC, false},
    {"GET_CEC_VOLUME", KVX_HDMI_GET_CEC_VOLUME, false},
    {"GET_CEC_RX_CMD", KVX_HDMI_GET_CEC_RX_CMD, false},
};

const RequestInfo* findRequest(uint32_t request)
{
    for (const RequestInfo& r : kRequests) {
        if (r.request == request) {
            return &r;
        }
    }
    return nullptr;
}

const RequestInfo* findRequest(const std::string& nameOrNumber)
{
    // Names are compared first and must match exactly; anything else is tried as a number. A
    // number without a row in the table gives null as well.
    for (const RequestInfo& r : kRequests) {
        if (nameOrNumber == r.name) {
            return &r;
        }
    }
    int64_t v = 0;
    return parseNumber(nameOrNumber, v) ? findRequest(static_cast<uint32_t>(v)) : nullptr;
}

// The 24 bytes are: 0 the sender, 1 the destination, 2 and 3 the opcode low byte first, 4 to 19
// the operands, 20 their count, and the rest zero. cecReceive() builds this layout.
constexpr size_t kCecFrameSize = 24;
constexpr size_t kCecSendSize = 32;
constexpr int kCecHdmiTxStatus = 2;  // cec_hdmi switch state: a transmission finished
constexpr int kCecHdmiGotFrame = 3;  // cec_hdmi switch state: a frame was received

// Lives in the model, not in a handle, so scripts, queues and last values survive when the system
// closes and opens the device again.
struct HdmiState {
    // Getter answers. The TV on the link is a plain ARC one (an unscripted zero would read eARC).
    std::map<uint32_t, Bytes> scripted{{KVX_HDMI_GET_EARC_STS, Bytes{1}}};
    // Written only after the injected failures are checked, so a request failed on purpose leaves
    // the earlier value here.
    std::map<uint32_t, Bytes> last;        // setter values
    // Counted down by each failed ioctl. An entry at 0 stays in the map and means no failure.
    std::map<uint32_t, int64_t> failures;  // remaining failures; -1 = every time
    std::deque<Bytes> cecReceived;         // frames the TV sent, waiting for GET_CECCMD
    std::deque<Bytes> txStatuses;          // {tag, ack} announced and waiting for GET_TX_STS, oldest first
    // Just the tags are kept; the ack word is chosen when the statuses are released.
    std::deque<uint32_t> heldTags;         // finished transmissions whose status is withheld
    // Looked at before the scripted bytes, and not used at all while a bridge is set.
    std::map<uint32_t, uint32_t> cm4;      // GET_CM4_INFO value by selector
    bool holdStatuses = false;
    // Getters whose answers are kept back until released, and the answers kept, oldest first.
    struct HeldAnswer {
        uint32_t request;
        // Worked out when the request came in; later scripting does not change it.
        Result result;
        Board::Answer send;
    };
    std::set<uint32_t> holdAnswers;
    std::deque<HeldAnswer> heldAnswers;
    bool missing = false;
    // Used for statuses reported at once, and for released ones when the release names no ack.
    uint32_t txAck = 1;
    // Null means the scripted line. It is set at most once, from the model's constructor.
    std::unique_ptr<CecBridge> bridge;  // the CEC line of a real adapter, when given one
};

constexpr int kCecHdmiTvIn = 1;  // cec_hdmi switch state: the TV link came (0: it went)
constexpr uint8_t kArcSupported = 1;
// The soundbar's physical address when nothing scripts one: on the TV's first input, as on the
// compliance bed's adapter (0.0.0.0 is the TV's own).
constexpr uint16_t kDefaultPhysicalAddress = 0x1000;
constexpr uint32_t kCm4OwnAddress = 1;     // GET_CM4_INFO selectors
constexpr uint32_t kCm4LogicalAddress = 2;
constexpr uint32_t kCm4InputAddresses = 3;
constexpr uint32_t kAudioSystem = 5;

// The address of input `port` (1-based) below `pa`: the first free nibble from the top.
uint16_t childAddress(uint16_t pa, uint16_t port)
{
    // 0xFFFF stands for no valid address, so nothing can lie below it.
    if (pa == 0xFFFF) {
        return 0xFFFF;
    }
    // With pa 0x1000 and port 2 the top nibble is taken and the next one is free at shift 8, so
    // the result is 0x1000 | 0x0200 = 0x1200.
    for (int shift = 12; shift >= 0; shift -= 4) {
        if (((pa >> shift) & 0xF) == 0) {
            return static_cast<uint16_t>(pa | port << shift);
        }
    }
    // All four nibbles are in use, as in 0x1234, so there is no room for a further level.
    return 0xFFFF;
}

// Queues the transmit status {tag, ack} and raises its switch event.
void announceStatus(Board& board, HdmiState& s, uint32_t tag, uint32_t ack)
{
    // The status is queued before the event is raised, so that a reader woken by the event finds
    // it. Were the order reversed, GET_TX_STS could still answer EAGAIN.
    Bytes status;
    sbwire::putU32(status, tag);
    sbwire::putU32(status, ack);
    s.txStatuses.push_back(std::move(status));
    board.raiseSwitch("cec_hdmi", kCecHdmiTxStatus);
}

// One open handle. It holds no state of its own, and both references must outlive it.
class HdmitxDevice : public DevHandle {
public:
    HdmitxDevice(Board& board, HdmiState& s) : board_(board), s_(s) {}

    // The order of the steps matters: argument checks first, so that later code can rely on the
    // record's length, then the log, then injected failures, and only then any effect on the
    // state.
    Result ioctl(uint32_t request, sbwire::IoctlArg kind, uint64_t value, const Bytes& in) override
    {
        const RequestInfo* info = findRequest(request);
        if (info == nullptr) {
            board_.log("hdmitx", "unknown request " + hex(request));
            return Result::fail(ENOTTY);
        }
        const size_t size = kvxHdmiRequestSize(request);
        Bytes arg = in;
        const bool byValue = kind == sbwire::IoctlArg::Value;
        // The request itself decides whether it takes a plain value or a record, and a record must
        // have exactly its size. Code further down reads words out of arg without checking again.
        if (byValue != kvxHdmiTakesValue(request) || (!byValue && arg.size() != size)) {
            board_.log("hdmitx", std::string(info->name) + " bad argument");
            return Result::fail(EINVAL);
        }
        if (byValue) {
            // A plain value becomes a one-byte record, so that the log, the last values and the
            // bridge handle both kinds alike.
            arg.assign(1, static_cast<uint8_t>(value));
        }
        board_.log("hdmitx", describe(*info, arg));
        // Comes after the log line, so failed attempts are still seen there. A count of 2 gives
        // EIO twice and then lets requests pass; a negative count is never lowered and fails each
        // time.
        auto fail = s_.failures.find(request);
        if (fail != s_.failures.end() && fail->second != 0) {
            if (fail->second > 0) {
                --fail->second;
            }
            return Result::fail(EIO);
        }
        Result r;
        if (info->setter) {
            s_.last[request] = arg;
            // A real adapter has to accept the logical address as well; if it does not, the caller
            // gets EIO although the value has been recorded.
            if (s_.bridge && request == KVX_HMDI_SETLA && s_.bridge->setLogicalAddress(arg) != 0) {
                return Result::fail(EIO);
            }
            // Sent now even if the answer is held below: holding delays the reply, not the frame.
            if (request == KVX_HDMI_SET_CECCMD) {
                transmitted(arg);
            }
            // A record goes back to the caller as it came in; a plain value has nothing to copy
            // back.
            r = Result::ok(0, byValue ? Bytes{} : arg);
        } else {
            // Received frames and transmit statuses are read from the queues in either mode,
            // because the bridge's callbacks fill the same ones.
            r = s_.bridge && request != KVX_HDMI_GET_CECCMD && request != KVX_HDMI_GET_TX_STS
                    ? bridged(request, size, arg)
                    : answer(request, size, arg);
        }
        // The answer is complete by now, so a held GET_CECCMD has already taken its frame off the
        // queue. The caller's reply goes out later through the kept send function, and the empty
        // Result stands in for it here.
        if (s_.holdAnswers.count(request) != 0) {
            board_.log("hdmitx", std::string(info->name) + " held");
            s_.heldAnswers.push_back({request, std::move(r), board_.answerLater()});
            return Result{};
        }
        return r;
    }

private:
    static std::string hex(uint32_t v)
    {
        char b[16];
        std::snprintf(b, sizeof(b), "0x%08X", v);
        return b;
    }

    // The log line: the name, the bytes, and whole little-endian words when the record has them.
    static std::string describe(const RequestInfo& info, const Bytes& arg)
    {
        std::string line = info.name;
        // The selector is logged because one request serves several reads. Reading it relies on
        // the length check made in ioctl before this call.
        if (info.request == KVX_HDMI_GET_CM4_INFO) {
            line += " selector " + std::to_string(sbwire::getU32(arg.data()));
        }
        if (info.setter) {
            line += " " + hexBytes(arg.data(), arg.size());
            // The words are shown signed: the bytes 01 00 00 00 FF FF FF FF add "words 1,-1". A
            // one-byte value shows its hex form only.
            if (arg.size() >= 4 && arg.size() % 4 == 0) {
                line += " words";
                for (size_t i = 0; i < arg.size(); i += 4) {
                    line += (i == 0 ? " " : ",") + std::to_string(static_cast<int32_t>(sbwire::getU32(&arg[i])));
                }
            }
        }
        return line;
    }

    Result answer(uint32_t request, size_t size, const Bytes& in)
    {
        // Nothing received, or no status announced: the driver says so instead of handing out zeros.
        if (request == KVX_HDMI_GET_CECCMD || request == KVX_HDMI_GET_TX_STS) {
            // Each call takes one record, the oldest, so a caller can drain the queue by repeating
            // the request until EAGAIN.
            std::deque<Bytes>& pending = request == KVX_HDMI_GET_CECCMD ? s_.cecReceived : s_.txStatuses;
            if (pending.empty()) {
                return Result::fail(EAGAIN);
            }
            Bytes record = std::move(pending.front());
            pending.pop_front();
            return Result::ok(0, record);
        }
        // The first source that has an answer wins: a cm4 value for the selector, then the
        // scripted bytes, then the default addresses, and last plain zeros.
        Bytes out(size, 0);
        auto it = s_.scripted.find(request);
        auto cm4 = request == KVX_HDMI_GET_CM4_INFO ? s_.cm4.find(sbwire::getU32(in.data())) : s_.cm4.end();
        if (cm4 != s_.cm4.end()) {
            out.assign(in.begin(), in.begin() + 4);  // the selector as the caller set it, then its value
            sbwire::putU32(out, cm4->second);
        } else if (it != s_.scripted.end()) {
            // A script of another length is fitted to the record: for a 4-byte answer, 01 alone
            // gives 01 00 00 00, and bytes past the fourth are dropped.
            std::copy_n(it->second.begin(), std::min(size, it->second.size()), out.begin());
        } else if (!addresses(request, in, kDefaultPhysicalAddress, out) && request == KVX_HDMI_GET_CM4_INFO) {
            std::copy_n(in.begin(), 4, out.begin());  // the selector stays as the caller set it
        }
        return Result::ok(0, out);
    }

    // The physical addresses of a line where the soundbar is at `pa`: its own, and its two inputs'
    // below it, as read directly or kept by the standby co-processor. False, `out` untouched, for
    // any other read.
    static bool addresses(uint32_t request, const Bytes& in, uint16_t pa, Bytes& out)
    {
        const uint16_t rx0 = childAddress(pa, 1);
        const uint16_t rx1 = childAddress(pa, 2);
        // Selector 0 stands for every request that is not GET_CM4_INFO, and matches neither
        // address selector below.
        const uint32_t selector = request == KVX_HDMI_GET_CM4_INFO ? sbwire::getU32(in.data()) : 0;
        Bytes record;
        if (request == KVX_HDMI_GET_TX_PA) {
            sbwire::putU32(record, pa);
        } else if (request == KVX_HDMI_GET_RX_PA) {
            sbwire::putU32(record, rx0);
            sbwire::putU32(record, rx1);
        } else if (selector == kCm4OwnAddress || selector == kCm4InputAddresses) {
            sbwire::putU32(record, selector);
            // Both inputs share one word, the first in the low half: at 0x1000 they are 0x1100 and
            // 0x1200, which gives 0x12001100.
            sbwire::putU32(record, selector == kCm4OwnAddress ? pa : rx0 | static_cast<uint32_t>(rx1) << 16);
        } else {
            return false;
        }
        // Built apart and moved in only on success, which is what leaves out untouched when the
        // result is false.
        out = std::move(record);
        return true;
    }

    // The reads a real line answers: its own address and what follows from it, an ARC link, and
    // inputs with no device on them; the rest as scripted.
    Result bridged(uint32_t request, size_t size, const Bytes& in)
    {
        // Asked of the bridge at each read rather than kept, so the answers follow the address it
        // reports at that moment.
        const uint16_t pa = s_.bridge->physicalAddress();
        Bytes out(size, 0);
        // The real line's addresses come before any script, so "hdmitx set GET_TX_PA" has no
        // effect while a bridge is set.
        if (addresses(request, in, pa, out)) {
            return Result::ok(0, out);
        }
        switch (request) {
        case KVX_HDMI_GET_TX_INFO:
            out[0] = kArcSupported;
            return Result::ok(0, out);
        case KVX_HDMI_GET_CM4_INFO: {
            const uint32_t selector = sbwire::getU32(in.data());
            out.assign(in.begin(), in.begin() + 4);
            // The address selectors were answered above; of the others just the logical address
            // has a value, and the rest read 0 after the echoed selector.
            sbwire::putU32(out, selector == kCm4LogicalAddress ? kAudioSystem : 0);
            return Result::ok(0, out);
        }
        default:
            return answer(request, size, in);
        }
    }

    // The driver puts the frame on the line and reports its transmit status by its switch, unless
    // a test holds the statuses back.
    void transmitted(const Bytes& cmd)
    {
        // The bridge reports the status itself through its status callback, so neither the hold
        // switch nor the scripted ack applies to these frames.
        if (s_.bridge) {
            s_.bridge->transmit(cmd);
            return;
        }
        // The command starts with a 4-byte tag, and the 24-byte frame follows it.
        board_.log("cec", "tx " + hexBytes(cmd.data() + 4, kCecFrameSize));
        const uint32_t tag = sbwire::getU32(cmd.data());
        if (s_.holdStatuses) {
            // No event is raised for a held status; the system hears of it when txStatus()
            // releases it.
            s_.heldTags.push_back(tag);
            return;
        }
        announceStatus(board_, s_, tag, s_.txAck);
    }

    Board& board_;
    HdmiState& s_;
};



// The bench's side of the transmitter and the owner of its state. Device handles and bridge
// callbacks refer back to this object, so it must outlive them.
class Hdmitx : public Model {
public:
    explicit Hdmitx(Board& board) : board_(board)
    {
        board_.setNodePresent("/dev/hdmitx", true);
        // Without a device name no adapter is opened and the scripted line is used.
        if (!board_.cecDevice.empty()) {
            bridge();
        }
    }
    const char* name() const override { return "hdmitx"; }
    const char* usage() const override
    {
        return "hdmitx set REQUEST BYTES...     answer of a getter (name such as GET_RX_AUDIO_INFO, or number;\n"
               "                                unset ones answer zeros, GET_EARC_STS 01: a plain ARC TV, and\n"
               "                                the addresses: own 1.0.0.0, inputs 1.1.0.0 and 1.2.0.0)\n"
               "hdmitx words REQUEST WORDS...   the same as little-endian 32-bit words\n"
               "hdmitx cm4 SELECTOR VALUE       GET_CM4_INFO value for that selector (over a set)\n"
               "hdmitx last REQUEST             last value a setter gave\n"
               "hdmitx fail REQUEST [COUNT]     fail the next COUNT requests (default every one; 0 stops)\n"
               "hdmitx ack VALUE                ack word of the transmit statuses reported from now on\n"
               "hdmitx tx-status hold           withhold the status of every later transmission\n"
               "hdmitx tx-status release [ACK]  report the withheld statuses, oldest first (with ACK, or\n"
               "                                the ack word)\n"
               "hdmitx tx-status auto           report statuses at once again (withheld ones stay held)\n"
               "hdmitx hold REQUEST             keep the answers of a request back: its callers wait (a\n"
               "                                slow chip), each answer as it was when asked\n"
               "hdmitx release REQUEST          give the kept answers, oldest first, and answer at once again\n"
               "hdmitx missing on|off           take the transmitter away or give it back\n"
               "hdmitx cec-rx INIT DEST OPCODE [OPERANDS...]  a frame from the TV (raises cec_hdmi 3)\n"
               "hdmitx plug tx|rx 0|1           the TV link (tx) or HDMI input 0 (rx) plugged out or in: its\n"
               "                                plug getter and the CEC switch event (tx 0/1, rx 5/6)\n"
               "hdmitx switch NAME STATE        raise the driver's switch uevent (eARC, CEC, cec_hdmi, ...)\n"
               "  A stream-format change: script GET_EARC_AUDIO_INFO or GET_RX_AUDIO_INFO, then\n"
               "  \"hdmitx switch eARC 5\"; or \"actl set Spdif_In_Info ...\" for the S/PDIF receiver.\n"
               "hdmitx requests                 the request names and numbers\n"
               "  Under sbsim --cec-device DEV the CEC line is that Linux CEC adapter's: frames go both\n"
               "  ways on it, its statuses and plug events are reported (\"log cec\" has its lines).\n";
    }

    std::unique_ptr<DevHandle> open(const std::string& path, int, const Pusher&, int& error) override
    {
        error = 0;
        if (path != "/dev/hdmitx") {
            return nullptr;
        }
        // Checked on opening only: a handle that is already open goes on answering while the
        // transmitter is missing. A null result with error 0 means the path belongs to another
        // device.
        if (s_.missing) {
            error = ENOENT;
            return nullptr;
        }
        return std::make_unique<HdmitxDevice>(board_, s_);
    }

    bool control(const Words& w, const Pusher&, std::string& out) override
    {
        const std::string verb = w.size() > 1 ? w[1] : "";
        // Looked up before the verb is known. For verbs whose third word is not a request the
        // result is simply not used; the ones that need it test for null.
        const RequestInfo* info = w.size() > 2 ? findRequest(w[2]) : nullptr;
        if (verb == "requests") {
            char b[80];
            for (const RequestInfo& r : kRequests) {
                std::snprintf(b, sizeof(b), "%-20s 0x%08X %s\n", r.name, r.request, r.setter ? "set" : "get");
                out += b;
            }
            return true;
        }
        if (verb == "set" || verb == "words") {
            if (info == nullptr) {
                return refuse(out, "unknown request");
            }
            // Parsed into a local first, so that a bad word leaves the earlier script in place.
            Bytes bytes;
            if (verb == "set" ? !parseHexBytes(w, 3, bytes) : !parseWords(w, bytes)) {
                return refuse(out, "bad value");
            }
            s_.scripted[info->request] = bytes;
            return true;
        }
        if (verb == "last") {
            if (info == nullptr) {
                return refuse(out, "unknown request");
            }
            auto it = s_.last.find(info->request);
            if (it == s_.last.end()) {
                return refuse(out, "never set");
            }
            out = hexBytes(it->second.data(), it->second.size()) + "\n";
            return true;
        }
        // The default -1 is what makes "fail REQUEST" without a count fail each time.
        int64_t n = -1;
        if (verb == "fail") {
            if (info == nullptr) {
                return refuse(out, "unknown request");
            }
            if (w.size() > 4 || (w.size() == 4 && !parseNumber(w[3], n))) {
                return refuse(out, "usage: hdmitx fail REQUEST [COUNT]");
            }
            // Replaces any earlier count instead of adding to it, so 0 ends the failures.
            s_.failures[info->request] = n;
            return true;
        }
        if (verb == "ack" && w.size() == 3 && parseNumber(w[2], n)) {
            s_.txAck = static_cast<uint32_t>(n);
            return true;
        }
        int64_t selector = 0;
        if (verb == "cm4" && w.size() == 4 && parseNumber(w[2], selector) && parseNumber(w[3], n)) {
            s_.cm4[static_cast<uint32_t>(selector)] = static_cast<uint32_t>(n);
            return true;
        }
        if (verb == "cec-rx") {
            return cecReceive(w, out);
        }
        if (verb == "tx-status") {
            return txStatus(w, out);
        }
        if ((verb == "hold" || verb == "release") && w.size() == 3) {
            if (info == nullptr) {
                return refuse(out, "no such request");
            }
            if (verb == "hold") {
                s_.holdAnswers.insert(info->request);
                return true;
            }
            // Lifted first, so that new requests are answered at once. Answers held for other
            // requests stay held.
            s_.holdAnswers.erase(info->request);
            std::deque<HdmiState::HeldAnswer> held;
            // The queue is emptied before the loop, because the loop puts the other requests'
            // answers back into it. With A1, B1, A2 held, releasing A sends A1 and then A2 and
            // leaves B1, so the order is kept.
            held.swap(s_.heldAnswers);
            for (HdmiState::HeldAnswer& h : held) {
                if (h.request == info->request) {
                    h.send(h.result);
                } else {
                    s_.heldAnswers.push_back(std::move(h));
                }
            }
            return true;
        }
        if (verb == "missing" && w.size() == 3 && (w[2] == "on" || w[2] == "off")) {
            s_.missing = w[2] == "on";
            board_.setNodePresent("/dev/hdmitx", !s_.missing);
            return true;
        }
        if (verb == "plug" && w.size() == 4 && (w[2] == "tx" || w[2] == "rx") && (w[3] == "0" || w[3] == "1")) {
            const bool in = w[3] == "1";
            const bool tx = w[2] == "tx";
            // The getter is scripted before the event is raised, so that a listener that asks at
            // once reads the new state. This replaces any earlier script for that getter.
            s_.scripted[tx ? KVX_HDMI_GET_TX_PLUG_STS : KVX_HDMI_GET_RX_PLUG_STS] = Bytes{static_cast<uint8_t>(in)};
            board_.raiseSwitch("CEC", tx ? (in ? 1 : 0) : (in ? 6 : 5));
            return true;
        }
        if (verb == "switch" && w.size() == 4 && parseNumber(w[3], n)) {
            // Raises the event alone; no getter answer changes with it, so script those first if
            // the listener will read them.
            board_.raiseSwitch(w[2], static_cast<int>(n));
            return true;
        }
        return refuse(out, "unknown hdmitx command");
    }

private:
    // Carries the CEC line by the given adapter; without it the line stays the scripted one.
    void bridge()
    {
        int error = 0;
        auto adapter = openCecAdapter(board_.cecDevice, error);
        // Not fatal: the reason goes to the log and to stderr, s_.bridge stays null, and the
        // scripted line is used.
        if (adapter == nullptr) {
            board_.log("cec", "bridge " + board_.cecDevice + ": cannot open: " + std::strerror(error));
            std::fprintf(stderr, "sbsim: cannot open %s: %s\n", board_.cecDevice.c_str(), std::strerror(error));
            return;
        }
        // These callbacks are the bridge's way back into the model. They lead to the same queues
        // and events as the scripted line, so the system's side needs no second path.
        CecBridgeSink sink;
        sink.log = [this](const std::string& line) { board_.log("cec", line); };
        sink.status = [this](uint32_t tag, uint32_t ack) { announceStatus(board_, s_, tag, ack); };
        sink.frame = [this](const Bytes& frame) {
            s_.cecReceived.push_back(frame);
            board_.raiseSwitch("cec_hdmi", kCecHdmiGotFrame);
        };
        // The adapter's state is reduced to two: any nonzero one reports the TV link as come, 0 as
        // gone.
        sink.plug = [this](int state) { board_.raiseSwitch("cec_hdmi", state != 0 ? kCecHdmiTvIn : 0); };
        s_.bridge = std::make_unique<CecBridge>(std::move(adapter), board_.cecDevice, std::move(sink));
        // A refusal is only reported. The bridge is kept and its descriptor watched all the same.
        if (!s_.bridge->start()) {
            std::fprintf(stderr, "sbsim: %s refused the exclusive follower mode\n", board_.cecDevice.c_str());
        }
        // Registers the adapter's descriptor with the board, so that its input reaches
        // onReadable(). The callback uses s_.bridge without a test, which holds because nothing
        // resets it after this.
        board_.watches[s_.bridge->fd()] = [this] { s_.bridge->onReadable(); };
    }

    // Always returns false, so that a command can write its message and fail in one statement.
    static bool refuse(std::string& out, const std::string& why)
    {
        out = "hdmitx: " + why + "\n";
        return false;
    }


    bool txStatus(const Words& w, std::string& out)
    {
        const std::string what = w.size() > 2 ? w[2] : "";
        if ((what == "hold" || what == "auto") && w.size() == 3) {
            // "auto" affects later transmissions only; tags already held wait for a release.
            s_.holdStatuses = what == "hold";
            return true;
        }
        // Preset to the current ack word and overwritten only when the release names its own.
        int64_t ack = s_.txAck;
        if (what == "release" && (w.size() == 3 || (w.size() == 4 && parseNumber(w[3], ack)))) {
            std::deque<uint32_t> held;
            // Takes the whole list at once, so each held tag is announced a single time. Holding
            // itself stays on, and later transmissions are withheld again.
            held.swap(s_.heldTags);
            for (uint32_t tag : held) {
                announceStatus(board_, s_, tag, static_cast<uint32_t>(ack));
            }
            return true;
        }
        return refuse(out, "usage: hdmitx tx-status hold|auto|release [ACK]");
    }

    static bool parseWords(const Words& w, Bytes& out)
    {
        // The values start at the fourth word, after "hdmitx words REQUEST". Negative numbers are
        // allowed: -1 becomes FF FF FF FF.
        for (size_t i = 3; i < w.size(); ++i) {
            int64_t v = 0;
            if (!parseNumber(w[i], v)) {
                return false;
            }
            sbwire::putU32(out, static_cast<uint32_t>(v));
        }
        return true;
    }

    bool cecReceive(const Words& w, std::string& out)
    {
        int64_t init = 0;
        int64_t dest = 0;
        int64_t opcode = 0;
        Bytes operands;
        // Checked in full before anything is queued. The limit of 16 operands keeps them in bytes
        // 4 to 19, short of the count in byte 20.
        if (w.size() < 5 || !parseNumber(w[2], init) || !parseNumber(w[3], dest) || !parseNumber(w[4], opcode) ||
            !parseHexBytes(w, 5, operands) || operands.size() > 16) {
            return refuse(out, "usage: hdmitx cec-rx INIT DEST OPCODE [up to 16 operand bytes]");
        }
        Bytes frame(kCecFrameSize, 0);
        frame[0] = static_cast<uint8_t>(init);
        frame[1] = static_cast<uint8_t>(dest);
        frame[2] = static_cast<uint8_t>(opcode);
        // The opcode fills two bytes, low byte first: 0x44 is stored as 44 00. Sender 0,
        // destination 5 and one operand 41 give 00 05 44 00 41, then zeros, with 01 in byte 20.
        frame[3] = static_cast<uint8_t>(opcode >> 8);
        std::copy(operands.begin(), operands.end(), frame.begin() + 4);
        frame[20] = static_cast<uint8_t>(operands.size());
        // Logged before the move below, which empties frame.
        board_.log("cec", "rx " + hexBytes(frame.data(), frame.size()));
        s_.cecReceived.push_back(std::move(frame));
        // Raised after the frame is queued, so that the GET_CECCMD it prompts finds the frame.
        board_.raiseSwitch("cec_hdmi", kCecHdmiGotFrame);
        return true;
    }

    Board& board_;
    HdmiState s_;
};

static_assert(kCecSendSize == 32, "CecSendCmd is 32 bytes");

}  // namespace

std::unique_ptr<Model> makeHdmitx(Board& board)
{
    return std::make_unique<Hdmitx>(board);
}

}  // namespace sbsim
