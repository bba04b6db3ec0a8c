// Input devices under "/dev/input": named devices that come and go (their nodes appear and vanish
// under the root, so a watcher of the directory sees them), the version, id, name, phys and uniq
// queries, and injected key records delivered to every reader; a held key repeats as the remote's
// driver repeats it.
#include "platform/sbsim/sim_board_priv.h"

#include "common/remote_keys/remote_keys.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <linux/input.h>
#include <set>
#include <sys/ioctl.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace sbsim {
namespace {

// Commands reach Input::control(), which finds a device by name and turns the request into
// records; deliver() stamps, logs and encodes one record and pushes it to the readers registered
// with that device. Opening a node creates an InputDevice, whose Reader stays registered in the
// Device until the handle is destroyed. Devices are shared by the list, the open handles and the
// running holds, so they can outlive their removal, and the present flag tells those owners that
// the device is gone. Held keys depend on a timer descriptor registered in the board's watches:
// hold() starts it, tick() repeats and releases keys and stops it with the last hold.
constexpr int kInputVersion = 0x010001;

// A held key repeats as the kernel's remote-control core repeats it: the first repeat half a second
// after the press, then one every 125 ms.
constexpr long kRepeatDelayMs = 500;
// Both times go straight into tv_nsec, so they must stay below 1000 ms: a full second there makes
// timerfd_settime fail with EINVAL.
constexpr long kRepeatPeriodMs = 125;
// Holds longer than this are refused (a typing slip would otherwise hold a key for hours).
constexpr double kLongestHoldS = 600;

// The name is a pointer, not a copy, so its text must outlive the table.
struct KeyName {
    const char* name;
    uint16_t code;
};

// Names a person types for the keys of the board's IR remote: the remote-key list's, in its order.
constexpr auto kRemoteKeys = [] {
    std::array<KeyName, REMOTE_KEY_COUNT> keys{};
    // This is evaluated while compiling, so a count larger than the row table breaks the build
    // instead of reading past its end.
    for (size_t i = 0; i < keys.size(); ++i) {
        keys[i] = {kRemoteKeyRows[i].name, kRemoteKeyRows[i].code};
    }
    return keys;
}();

// The front panel's keys, as its key driver reports them.
constexpr KeyName kPanelKeys[] = {
    {"power", KEY_POWER}, {"volup", KEY_VOLUMEUP}, {"voldown", KEY_VOLUMEDOWN},
    {"play", KEY_PLAYPAUSE}, {"source", KEY_SWITCHVIDEOMODE}, {"bt", KEY_BLUETOOTH},
};

// Devices named as the remote take the remote's names; every other device the panel's.
bool isRemote(const std::string& deviceName)
{
    // The match ignores case. The cast matters because tolower is undefined for negative values,
    // which a plain char can hold for non-ASCII bytes.
    std::string lower;
    for (char c : deviceName) {
        lower += static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    return lower.find("remote_controller") != std::string::npos;
}

// Builds one wrapped paragraph of " name=code" words. The width is tested before a word is
// appended: at column 90, " power=116" (10 characters) would reach 100, so it moves to a new line,
// which then stands at 3 + 10 = 13.
std::string keyList(const char* title, const KeyName* keys, size_t count)
{
    std::string s = title;
    size_t width = s.size();
    for (size_t i = 0; i < count; ++i) {
        const std::string word = std::string(" ") + keys[i].name + "=" + std::to_string(keys[i].code);
        if (width + word.size() > 96) {
            s += "\n   ";
            width = 3;
        }
        s += word;
        width += word.size();
    }
    return s + "\n";
}

struct Device;

// A Device knows its readers by address, so one Reader belongs to one open handle.
struct Reader {
    Pusher push;
};

// The state behind one event node, shared through shared_ptr so that a handle or a hold can still
// look at it after remove() has dropped it from the list.
struct Device {
    std::string name;
    std::string phys;
    std::string uniq;
    int number = 0;
    bool versionFails = false;
    // Cleared by remove() and not set again; adding the same name later creates a new Device, so
    // old handles stay dead.
    bool present = true;
    // Not owned. InputDevice enters its own reader here and takes it out in its destructor, which
    // keeps the pointers valid.
    std::set<Reader*> readers;
};

// One open handle. The device holds the address of reader_, so the object must stay where it was
// constructed; open() therefore builds it on the heap.
class InputDevice : public DevHandle {
public:
    InputDevice(std::shared_ptr<Device> dev, const Pusher& push) : dev_(std::move(dev))
    {
        reader_.push = push;
        dev_->readers.insert(&reader_);
    }
    // dev_ is still held here, so unregistering works even when the device was removed first.
    ~InputDevice() override { dev_->readers.erase(&reader_); }
    bool isInput() const override { return true; }

    Result ioctl(uint32_t request, sbwire::IoctlArg kind, uint64_t, const Bytes&) override
    {
        // Presence is tested before the request is looked at, so a handle on a removed device gets
        // ENODEV for whatever it asks.
        if (!dev_->present) {
            return Result::fail(ENODEV);
        }
        if (kind != sbwire::IoctlArg::Pointer || _IOC_TYPE(request) != 'E' || _IOC_DIR(request) != _IOC_READ) {
            return Result::fail(ENOTTY);
        }
        // The request number itself carries the caller's buffer size: EVIOCGNAME(256) gives 256.
        // The switch therefore compares the command number alone, which is the same for every
        // length.
        const size_t size = _IOC_SIZE(request);
        switch (_IOC_NR(request)) {
        case _IOC_NR(EVIOCGVERSION): {
            if (dev_->versionFails || size != sizeof(int)) {
                return Result::fail(EINVAL);
            }
            Bytes out;
            sbwire::putU32(out, kInputVersion);
            return Result::ok(0, out);
        }
        case _IOC_NR(EVIOCGID): {
            Bytes out;
            // The order is that of struct input_id: bus type, vendor, product, version. The
            // product follows the node number, so event3 answers 0x0103.
            for (uint16_t v : {uint16_t(BUS_VIRTUAL), uint16_t(0x1D6B), uint16_t(0x0100 + dev_->number), uint16_t(1)}) {
                sbwire::putU16(out, v);
            }
            return Result::ok(0, out);
        }
        // The next three are EVIOCGNAME, EVIOCGPHYS and EVIOCGUNIQ, whose macros need a buffer
        // length.
        case 0x06:
            return text(dev_->name, size);
        case 0x07:
            return text(dev_->phys, size);
        case 0x08:
            return text(dev_->uniq, size);
        default:
            return Result::fail(ENOTTY);
        }
    }

private:
    // As the kernel: the string with its NUL, cut to the buffer; the count copied.
    static Result text(const std::string& s, size_t size)
    {
        // An empty text is answered with an error, not with a lone NUL.
        if (s.empty()) {
            return Result::fail(ENOENT);
        }
        Bytes out(s.begin(), s.end());
        out.push_back(0);
        // The cut can take the NUL with it: "panel" is 6 bytes with its NUL, and a 4-byte buffer
        // receives "pane" and the count 4.
        if (out.size() > size) {
            out.resize(size);
        }
        // The count is taken before the call because the order in which arguments are evaluated is
        // not fixed, and the move could empty the buffer first.
        const auto n = static_cast<int64_t>(out.size());
        return Result::ok(n, std::move(out));
    }

    std::shared_ptr<Device> dev_;
    Reader reader_;
};

class Input : public Model {
public:
    explicit Input(Board& board)
        : board_(board),
          usage_("input add NAME [PHYS [UNIQ]] [--no-version]   a device appears at the lowest free eventN\n"
                 "input remove NAME               the device goes away\n"
                 "input key NAME KEY [press|release|repeat|click]  a key record and its sync (click: press, release)\n"
                 "input key NAME KEY hold SECONDS  press, repeats every 125 ms from 500 ms on, release after\n"
                 "                                SECONDS (answered at once)\n"
                 "input keys                      the key names, for the remote and for every other device\n"
                 "input event NAME TYPE CODE VALUE  one raw record\n"
                 "input list                      the devices and their nodes\n"
                 "  KEY is a key code or a key name (\"input keys\" lists them)\n")
    {
        // Non-blocking, so that tick() returns at once if it is called with no expiration pending.
        ticker_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
        if (ticker_ >= 0) {
            // The callback captures this, which is why the destructor has to take it out again.
            board_.watches[ticker_] = [this] { tick(); };
        }
    }
    ~Input() override
    {
        if (ticker_ >= 0) {
            // The watch goes before the descriptor is closed, so the board is not left with a
            // closed descriptor or a callback into a destroyed object.
            board_.watches.erase(ticker_);
            ::close(ticker_);
        }
    }
    const char* name() const override { return "input"; }
    const char* usage() const override { return usage_.c_str(); }

    std::unique_ptr<DevHandle> open(const std::string& path, int, const Pusher& push, int& error) override
    {
        // A null result has two meanings: error 0 says the path is not an input path, ENOENT says
        // it is one but no present device has that node.
        error = 0;
        if (path.rfind("/dev/input/", 0) != 0) {
            return nullptr;
        }
        for (auto& dev : devices_) {
            if (path == node(*dev)) {
                return std::make_unique<InputDevice>(dev, push);
            }
        }
        error = ENOENT;
        return nullptr;
    }

    bool control(const Words& w, const Pusher&, std::string& out) override
    {
        const std::string verb = w.size() > 1 ? w[1] : "";
        // The commands that need no existing device come first; the rest share the lookup below.
        if (verb == "add" && w.size() >= 3) {
            return add(w, out);
        }
        if (verb == "keys" && w.size() == 2) {
            out = keyList("remote (KVX_Remote_Controller):", kRemoteKeys.data(), kRemoteKeys.size()) +
                  keyList("panel (any other device):", kPanelKeys, std::size(kPanelKeys));
            return true;
        }
        if (verb == "list" && w.size() == 2) {
            for (const auto& dev : devices_) {
                out += node(*dev) + " \"" + dev->name + "\"\n";
            }
            return true;
        }
        auto dev = w.size() > 2 ? find(w[2]) : nullptr;
        // After this check dev is set whenever there are three words or more, and the branches
        // below rely on that. The lookup precedes the verb check, so an unknown verb with an
        // unknown name is answered with the name error.
        if (w.size() > 2 && dev == nullptr) {
            out = "input: no device named " + w[2] + "\n";
            return false;
        }
        if (verb == "remove" && w.size() == 3) {
            remove(dev);
            return true;
        }
        if (verb == "key" && (w.size() == 4 || w.size() == 5)) {
            return key(dev, w[3], w.size() == 5 ? w[4] : "click", 0, out);
        }
        double seconds = 0;
        if (verb == "key" && w.size() == 6 && w[4] == "hold") {
            char* end = nullptr;
            seconds = std::strtod(w[5].c_str(), &end);
            // An unmoved end means no number was read, and a leftover character refuses texts such
            // as "5s". The range is written as a negated test so that NaN, which fails both
            // comparisons, is refused too.
            if (end == w[5].c_str() || *end != '\0' || !(seconds > 0 && seconds <= kLongestHoldS)) {
                out = "input: hold for SECONDS, more than 0 and at most 600\n";
                return false;
            }
            return key(dev, w[3], "hold", seconds, out);
        }
        int64_t type = 0;
        int64_t code = 0;
        int64_t value = 0;
        if (verb == "event" && w.size() == 6 && parseNumber(w[3], type) && parseNumber(w[4], code) &&
            parseNumber(w[5], value)) {
            // The record goes out alone: unlike the key commands, this adds no sync record, so the
            // person typing has to send one.
            deliver(*dev, static_cast<uint16_t>(type), static_cast<uint16_t>(code), static_cast<int32_t>(value));
            return true;
        }
        out = "input: unknown command\n";
        return false;
    }

private:
    // The path as the program under test names it; board_.path() maps it to the file under the
    // root.
    std::string node(const Device& dev) const { return "/dev/input/event" + std::to_string(dev.number); }

    std::shared_ptr<Device> find(const std::string& name)
    {
        for (auto& dev : devices_) {
            if (dev->name == name) {
                return dev;
            }
        }
        return nullptr;
    }

    bool add(const Words& w, std::string& out)
    {
        auto dev = std::make_shared<Device>();
        Words rest;
        for (size_t i = 2; i < w.size(); ++i) {
            // The flag may stand anywhere after the verb; the remaining words are then read by
            // position.
            if (w[i] == "--no-version") {
                dev->versionFails = true;
            } else {
                rest.push_back(w[i]);
            }
        }
        if (rest.empty() || rest.size() > 3 || find(rest[0]) != nullptr) {
            out = "input: usage: input add NAME [PHYS [UNIQ]] [--no-version] (names are unique)\n";
            return false;
        }
        dev->name = rest[0];
        dev->phys = rest.size() > 1 ? rest[1] : "sim/input" + std::to_string(devices_.size());
        dev->uniq = rest.size() > 2 ? rest[2] : "";
        // Finds the lowest free number by counting up from 0: with 0, 1 and 3 taken it stops at 2.
        // The new device must not be in the list yet, or it would collide with itself at each
        // number and the loop would not end.
        while (std::any_of(devices_.begin(), devices_.end(), [&](const auto& d) { return d->number == dev->number; })) {
            ++dev->number;
        }
        devices_.push_back(dev);
        // The file just makes the node visible to a directory watcher. open() matches paths
        // against devices_, so the device goes into the list before its node appears.
        const int fd = ::open(board_.path(node(*dev)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
        }
        board_.log("input", "add " + node(*dev) + " \"" + dev->name + "\"");
        out = node(*dev) + "\n";
        return true;
    }

    // The argument must not refer to an element of devices_, because the erase at the end shifts
    // the elements while still comparing with it; control() passes its own copy. Running holds are
    // left to expire in tick().
    void remove(const std::shared_ptr<Device>& dev)
    {
        dev->present = false;
        // An empty record tells a reader the device is gone, as the kernel's ENODEV does.
        for (Reader* r : dev->readers) {
            r->push({});
        }
        unlink(board_.path(node(*dev)).c_str());
        board_.log("input", "remove " + node(*dev) + " \"" + dev->name + "\"");
        devices_.erase(std::remove(devices_.begin(), devices_.end(), dev), devices_.end());
    }

    bool key(const std::shared_ptr<Device>& held, const std::string& keyText, const std::string& how, double seconds,
             std::string& out)
    {
        Device& dev = *held;
        int64_t code = -1;
        const bool remote = isRemote(dev.name);
        const KeyName* keys = remote ? kRemoteKeys.data() : kPanelKeys;
        const size_t count = remote ? std::size(kRemoteKeys) : std::size(kPanelKeys);
        for (size_t i = 0; i < count; ++i) {
            if (keyText == keys[i].name) {
                code = keys[i].code;
            }
        }
        // Names are tried before numbers; -1 means no name matched. A typed number must lie within
        // 0 to KEY_MAX, which also makes the narrowing below lossless.
        if (code < 0 && (!parseNumber(keyText, code) || code < 0 || code > KEY_MAX)) {
            out = "input: unknown key " + keyText + " (\"input keys\" lists the names)\n";
            return false;
        }
        const auto c = static_cast<uint16_t>(code);
        if (how == "hold") {
            hold(held, c, seconds);
            return true;
        }
        // "click" passes through this block and the release block, giving four records: key 1,
        // sync, key 0, sync.
        if (how == "press" || how == "click") {
            deliver(dev, EV_KEY, c, 1);
            deliver(dev, EV_SYN, SYN_REPORT, 0);
        }
        if (how == "repeat") {
            deliver(dev, EV_KEY, c, 2);
            deliver(dev, EV_SYN, SYN_REPORT, 0);
        }
        if (how == "release" || how == "click") {
            deliver(dev, EV_KEY, c, 0);
            deliver(dev, EV_SYN, SYN_REPORT, 0);
        }
        // An unknown word matched none of the blocks above, so nothing has been delivered when it
        // is refused.
        if (how != "press" && how != "click" && how != "repeat" && how != "release") {
            out = "input: press, release, repeat, click or hold SECONDS\n";
            return false;
        }
        return true;
    }

    // Presses the key now; the ticker repeats it and releases it once its time is up. Holding a key
    // that is held already starts its hold again, as a second press would.
    void hold(const std::shared_ptr<Device>& dev, uint16_t code, double seconds)
    {
        const double now = Board::now();
        // Without this, the key would have two entries and repeat twice per tick. The old hold
        // ends without a release record.
        holds_.erase(std::remove_if(holds_.begin(), holds_.end(),
                                    [&](const Hold& h) { return h.dev == dev && h.code == code; }),
                     holds_.end());
        deliverKey(*dev, code, 1);
        // With on-time ticks, a hold of 1 second gives a press at 0, repeats at 500, 625, 750 and
        // 875 ms, and the release at 1000 ms.
        holds_.push_back({dev, code, now + kRepeatDelayMs / 1000.0, now + seconds});
        // The timer is started for a sole hold; further keys share its running beat. A key pressed
        // 200 ms after the first may repeat from 700 ms on, so with ticks at 625 and 750 ms its
        // first repeat comes at 750.
        if (holds_.size() == 1 && ticker_ >= 0) {
            itimerspec when{};
            when.it_value.tv_nsec = kRepeatDelayMs * 1000000L;
            when.it_interval.tv_nsec = kRepeatPeriodMs * 1000000L;
            timerfd_settime(ticker_, 0, &when, nullptr);
        }
    }

    // One tick of the repeat clock: a repeat of every key held long enough, the release of every
    // key whose time is up (a tick missed on a busy host is not made up, as the kernel does not).
    void tick()
    {
        uint64_t expirations = 0;
        // The read also clears the expirations; left unread, the descriptor would stay readable
        // and wake the board again at once.
        if (::read(ticker_, &expirations, sizeof(expirations)) != static_cast<ssize_t>(sizeof(expirations))) {
            return;
        }
        const double now = Board::now();
        std::vector<Hold> ended;
        for (auto it = holds_.begin(); it != holds_.end();) {
            // The end is tested before the repeat, so the last tick of a key yields its release
            // and no further repeat.
            if (now >= it->until) {
                ended.push_back(*it);
                it = holds_.erase(it);
                continue;
            }
            // A hold on a removed device stays in the list, silent, until its time is up.
            if (now >= it->repeatFrom && it->dev->present) {
                deliverKey(*it->dev, it->code, 2);
            }
            ++it;
        }
        for (const Hold& h : ended) {
            if (h.dev->present) {
                deliverKey(*h.dev, h.code, 0);
            }
        }
        if (holds_.empty()) {
            // A zero it_value disarms the timer, so it does not wake the board while no key is
            // held.
            const itimerspec off{};
            timerfd_settime(ticker_, 0, &off, nullptr);
        }
    }

    // The sync record closes the packet; evdev readers commonly act on a key once they see it.
    void deliverKey(Device& dev, uint16_t code, int32_t value)
    {
        deliver(dev, EV_KEY, code, value);
        deliver(dev, EV_SYN, SYN_REPORT, 0);
    }

    void deliver(Device& dev, uint16_t type, uint16_t code, int32_t value)
    {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        // Nanoseconds become microseconds by truncation: 123456789 is sent as 123456.
        sbwire::InputRecord rec{ts.tv_sec, ts.tv_nsec / 1000, type, code, value};
        board_.log("input", "\"" + dev.name + "\" type " + std::to_string(type) + " code " + std::to_string(code) +
                                " value " + std::to_string(value));
        const Bytes payload = sbwire::encodeInput(rec);
        // A push must not open or close a handle of this same device, since that would change the
        // set during the walk.
        for (Reader* r : dev.readers) {
            r->push(payload);
        }
    }

    // The shared pointer keeps the device valid if it is removed during the hold. Both times are
    // absolute seconds on the clock of Board::now().
    struct Hold {
        std::shared_ptr<Device> dev;
        uint16_t code;
        double repeatFrom;
        double until;
    };

    Board& board_;
    const std::string usage_;
    std::vector<std::shared_ptr<Device>> devices_;
    std::vector<Hold> holds_;
    int ticker_ = -1;
};

}  // namespace

// The model keeps a reference to the board and uses it in its destructor, so the board must
// outlive it.
std::unique_ptr<Model> makeInput(Board& board)
{
    return std::make_unique<Input>(board);
}

}  // namespace sbsim
