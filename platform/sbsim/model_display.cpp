// The front display "/dev/led_display": every 5-byte frame with its time, and the enable, dimmer,
// test-pattern and breath state of its requests. "missing" takes the device node away.
#include "platform/sbdev/led_display_ioctl.h"
#include "platform/sbsim/sim_board_priv.h"

#include <fcntl.h>
#include <list>
#include <unistd.h>

namespace sbsim {
namespace {

// Models the front display as one state that two sides touch: open device handles change it by
// writes and ioctls, and control() shows it, watches it or takes the device away. Display owns the
// state, and each DisplayDevice is a thin handle that forwards to frame() and request(). An
// accepted frame or setting is stored, logged and then sent to the watchers as a status line by
// changed(); a refused one leaves state and watchers alone. Handles refer back to the model, so it
// must outlive them.
struct DisplayState {
    Bytes frame = Bytes(LED_DISPLAY_FRAME_SIZE, 0);
    int enable = 1;
    int dimmer = 0;
    // Stays -1 until the first test request, since a request can store nothing below 0.
    int test = -1;
    int breath = 0;
    bool missing = false;
    std::list<Pusher> watchers;
};

// The frame as a person reads it: printable cells as they are, dark (NUL) cells as blanks.
std::string shownText(const Bytes& frame)
{
    std::string text;
    for (uint8_t c : frame) {
        // Bytes outside 0x20 to 0x7E become blanks, so the text keeps one character per cell: 31
        // 32 00 33 FF shows as "12 3 ".
        text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : ' ';
    }
    return text;
}

// Each class needs the other: Display makes the handles and they call back into it. The handle's
// methods are therefore defined after Display is complete.
class Display;

class DisplayDevice : public DevHandle {
public:
    DisplayDevice(Display& model) : model_(model) {}
    Result write(const Bytes& data) override;
    Result ioctl(uint32_t request, sbwire::IoctlArg kind, uint64_t value, const Bytes&) override;

private:
    Display& model_;
};

class Display : public Model {
public:
    explicit Display(Board& board) : board_(board) { board_.setNodePresent("/dev/led_display", true); }
    const char* name() const override { return "display"; }
    const char* usage() const override
    {
        return "display show                    text, enable, dimmer, test pattern and breath\n"
               "display missing on|off          take the device away or give it back\n"
               "display watch                   print every change until the connection ends\n";
    }

    // A null result has two meanings, told apart by error: 0 says the path is not this model's,
    // ENOENT that it is but the display is missing.
    std::unique_ptr<DevHandle> open(const std::string& path, int, const Pusher&, int& error) override
    {
        error = 0;
        if (path != "/dev/led_display") {
            return nullptr;
        }
        if (s_.missing) {
            error = ENOENT;
            return nullptr;
        }
        return std::make_unique<DisplayDevice>(*this);
    }

    bool control(const Words& w, const Pusher& push, std::string& out) override
    {
        const std::string verb = w.size() > 1 ? w[1] : "";
        if (verb == "show" && w.size() == 2) {
            out = status() + "\n";
            return true;
        }
        if (verb == "missing" && w.size() == 3 && (w[2] == "on" || w[2] == "off")) {
            // Affects the device node and later opens. Handles already open keep working, and the
            // frame and settings survive until the display is given back.
            s_.missing = w[2] == "on";
            board_.setNodePresent("/dev/led_display", !s_.missing);
            return true;
        }
        if (verb == "watch" && w.size() == 2) {
            // The new watcher gets the present status at once, so it needs no separate "show". The
            // result of this first push is not looked at; a watcher that has gone is dropped at
            // the next change.
            s_.watchers.push_back(push);
            push(asBytes(status()));
            return true;
        }
        out = "display: unknown command\n";
        return false;
    }

    Result frame(const Bytes& data)
    {
        if (data.size() != LED_DISPLAY_FRAME_SIZE) {
            board_.log("display", "refused write of " + std::to_string(data.size()) + " bytes");
            return Result::fail(EINVAL);
        }
        s_.frame = data;
        board_.log("display", "frame " + hexBytes(data.data(), data.size()) + " \"" + shownText(data) + "\"");
        changed();
        return Result::ok(static_cast<int64_t>(data.size()));
    }

    // The value is taken whole, as the driver takes its argument: one past a request's range is
    // refused, not cut to its low byte.
    Result request(uint32_t request, uint64_t value)
    {
        // One row ties a request to its log word, its largest value and the state field it sets,
        // so a further setting of this kind needs just a row and a field.
        struct Row {
            uint32_t request;
            const char* what;
            unsigned long max;
            int DisplayState::*field;
        };
        static constexpr Row kRows[] = {
            {LED_DISPLAY_DIMMER, "dimmer", LED_DISPLAY_DIMMER_MAX, &DisplayState::dimmer},
            {LED_DISPLAY_ENABLE, "enable", LED_DISPLAY_ENABLE_MAX, &DisplayState::enable},
            {LED_DISPLAY_TEST, "test", LED_DISPLAY_TEST_MAX, &DisplayState::test},
            {LED_DISPLAY_BREATH, "breath", LED_DISPLAY_BREATH_MAX, &DisplayState::breath},
        };
        for (const Row& row : kRows) {
            if (row.request != request) {
                continue;
            }
            // Compared at full 64-bit width, before the cast to int below, so that a large value
            // cannot wrap into the allowed range.
            if (value > row.max) {
                board_.log("display", std::string("refused ") + row.what + " " + std::to_string(value));
                return Result::fail(EINVAL);
            }
            s_.*row.field = static_cast<int>(value);
            board_.log("display", std::string(row.what) + " " + std::to_string(value));
            changed();
            return Result::ok();
        }
        return Result::fail(ENOTTY);
    }

private:
    static Bytes asBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

    std::string status() const
    {
        return "display \"" + shownText(s_.frame) + "\" enable=" + std::to_string(s_.enable) +
               " dimmer=" + std::to_string(s_.dimmer) + " test=" + std::to_string(s_.test) +
               " breath=" + std::to_string(s_.breath);
    }

    // Call it after the state is updated, because the line is built from the state as it stands.
    // It runs on every accepted request, even one that repeats the old value.
    void changed()
    {
        const Bytes line = asBytes(status());
        s_.watchers.remove_if([&](const Pusher& p) { return !p(line); });
    }


    Board& board_;
    DisplayState s_;
};

Result DisplayDevice::write(const Bytes& data)
{
    return model_.frame(data);
}

Result DisplayDevice::ioctl(uint32_t request, sbwire::IoctlArg kind, uint64_t value, const Bytes&)
{
    if (kind != sbwire::IoctlArg::Value) {
        // An argument of the wrong kind gets EINVAL for a known request and ENOTTY for others.
        // Known means between DIMMER and BREATH by number, so a request added outside that span
        // needs this test widened.
        return request >= LED_DISPLAY_DIMMER && request <= LED_DISPLAY_BREATH ? Result::fail(EINVAL)
                                                                              : Result::fail(ENOTTY);
    }
    return model_.request(request, value);
}

}  // namespace

std::unique_ptr<Model> makeDisplay(Board& board)
{
    return std::make_unique<Display>(board);
}

}  // namespace sbsim
