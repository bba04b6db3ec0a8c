// The two TV-partner protocols behind the HDMI wrapper's CEC receive callback: frames go in as the
// input daemon hands them over, the answers are caught at the send callback, the settings land in
// the wrapper core's views and the record.
#include "main/gui/msg/gui_msg.h"
#include "main/gui/wrapper/gui_wrapper_setting.h"
#include "main/gui/wrapper/wrapper_ezplay.h"
#include "main/gui/wrapper/wrapper_hdmi.h"
#include "main/gui/wrapper/wrapper_roku.h"
#include "main/gui/wrapper/wrapper_tv.h"
#include "main/gui/wrapper/wrapper_upgrade.h"

#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Guards gSent and gResets: the callbacks append under it, and sent() and resets() drain under it,
// so a callback on another thread cannot change a vector while a test reads it.
std::mutex gLock;
std::vector<Bytes> gSent;
std::vector<uint32_t> gResets;

void capture(const uint8_t* frame, uint8_t len)
{
    std::lock_guard<std::mutex> lock(gLock);
    // The bytes are copied out, so the record does not depend on the caller's buffer after the
    // callback returns.
    gSent.emplace_back(frame, frame + len);
}

void mac(uint8_t* out)
{
    // Six different bytes, so a MAC that is reversed, shifted or cut on its way into an answer
    // fails the comparison.
    const uint8_t m[6] = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
    std::copy(m, m + 6, out);
}

void ezplaySet(const uint8_t* view, uint32_t reset)
{
    {
        // The lock ends with this inner block, before the real setter is called. std::mutex is not
        // recursive, so an answer sent from inside the setter would lock up in capture() if the
        // lock were still held.
        std::lock_guard<std::mutex> lock(gLock);
        gResets.push_back(reset);
    }
    guiWrapperTvEzplaySet(view, reset);
}

// Like ezplaySet(), it notes the reset flag and then passes the view on, so the core's own setter
// still stores it.
void rokuSet(const uint8_t* view, uint32_t reset)
{
    {
        std::lock_guard<std::mutex> lock(gLock);
        gResets.push_back(reset);
    }
    guiWrapperTvRokuSet(view, reset);
}

std::string hex(const Bytes& b)
{
    std::string s;
    for (uint8_t v : b) {
        char t[4];
        // The space goes before each byte but the first: 0x50, 0xA0 gives "50 A0". Four characters
        // hold the space, two digits and the terminator.
        snprintf(t, sizeof(t), s.empty() ? "%02X" : " %02X", v);
        s += t;
    }
    return s;
}

std::vector<std::string> sent()
{
    std::lock_guard<std::mutex> lock(gLock);
    std::vector<std::string> out;
    for (const Bytes& b : gSent) {
        out.push_back(hex(b));
    }
    // Reading also empties the list, so the next call returns only the frames sent since this one.
    gSent.clear();
    return out;
}

std::vector<uint32_t> resets()
{
    std::lock_guard<std::mutex> lock(gLock);
    std::vector<uint32_t> out;
    out.swap(gResets);
    return out;
}

class TvProtocolTest : public sbtest::SandboxTest {
protected:
    TvProtocolTest()
    {
        // The wrapper core's settings callbacks, watched on their way; a MAC without the GUI's wait;
        // the answers caught where the CEC transmit path would take them.
        const GuiWrapperTvCbk ezplay{guiWrapperTvEzplayGet, ezplaySet, mac, capture};
        const GuiWrapperTvCbk roku{guiWrapperTvRokuGet, rokuSet, mac, capture};
        // Both callback sets are registered before the init calls, and the two drains that follow
        // drop whatever init or an earlier test left in the globals.
        guiWrapperEzplayRegisterCbk(&ezplay);
        guiWrapperRokuRegisterCbk(&roku);
        guiWrapperEzplayInit();
        guiWrapperRokuInit();
        sent();
        resets();
    }
    ~TvProtocolTest() override
    {
        guiWrapperEzplayExit();
        guiWrapperRokuExit();
    }
    // Calls the receive callback directly. The length is narrowed to a byte, so a frame must stay
    // under 256 bytes; the longest one here has 17.
    static void receive(const Bytes& frame) { guiWrapperHdmiCecRcvCbk(frame.data(), static_cast<uint8_t>(frame.size())); }
};

// The head of an EzPlay request: the address byte, the opcode and the three vendor bytes. Answers
// carry the same opcode and vendor, with the halves of the address swapped, 0x05 becoming 0x50.
constexpr uint8_t kEz[] = {0x05, 0xA0, 0xA8, 0x82, 0x00};
constexpr uint8_t kRoku[] = {0x05, 0xA0, 0x8A, 0xC7, 0x2E};

// Puts the head before the message: ez({0xA3, 0x03}) is the seven bytes 05 A0 A8 82 00 A3 03.
Bytes ez(std::initializer_list<uint8_t> rest)
{
    Bytes b(kEz, kEz + 5);
    b.insert(b.end(), rest);
    return b;
}

Bytes roku(std::initializer_list<uint8_t> rest)
{
    Bytes b(kRoku, kRoku + 5);
    b.insert(b.end(), rest);
    return b;
}

// One frame after another, each with the answers it must give: a step may rely on the state the
// steps before it left.
struct Step {
    const char* what;
    Bytes frame;
    // An empty list demands silence; it does not skip the check.
    std::vector<std::string> answers;
};

TEST_F(TvProtocolTest, EveryRequestGetsItsAnswerAndNothingElse)
{
    const std::string ezMac = "50 A0 A8 82 00 95 A1 A2 A3 A4 A5 A6";
    // The second frame that follows both accepted Roku version answers. It ends in the bytes from
    // mac().
    const std::string session = "30 81 31 A1 A2 A3 A4 A5 A6";
    // The order matters. The reset gives items 1 to 5 known values, and the later full report "A1
    // 02 01 7E 80 02" holds the EQ and level set in between. A step added or moved before that
    // report can change what it must say.
    const Step steps[] = {
        {"features", ez({0x90}), {"50 A0 A8 82 00 91 1F"}},
        {"symphony supported", ez({0x92}), {"50 A0 A8 82 00 93 01"}},
        {"device id", ez({0x94}), {ezMac}},
        {"reset answers the coded defaults", ez({0xA6}), {"50 A0 A8 82 00 A1 01 01 80 80 02"}},
        {"level items are offset by 123", ez({0xA2, 0x03, 0x7E}), {"50 A0 A8 82 00 A4 03 7E"}},
        {"and read back the same", ez({0xA3, 0x03}), {"50 A0 A8 82 00 A4 03 7E"}},
        {"EzPlay EQ 6 is soundbar mode 8", ez({0xA2, 0x01, 0x06}), {"50 A0 A8 82 00 A4 01 06"}},
        {"an EQ mode without an EzPlay value is not reported", ez({0xA0}), {}},
        {"and read as 0", ez({0xA3, 0x01}), {"50 A0 A8 82 00 A4 01 00"}},
        {"an EzPlay EQ value out of range is not stored", ez({0xA2, 0x01, 0x07}), {"50 A0 A8 82 00 A4 01 07"}},
        {"EQ back in range", ez({0xA2, 0x01, 0x02}), {"50 A0 A8 82 00 A4 01 02"}},
        {"item 5 set to 2 is kept as 3", ez({0xA2, 0x05, 0x02}), {"50 A0 A8 82 00 A4 05 02"}},
        {"and reported capped at 2", ez({0xA0}), {"50 A0 A8 82 00 A1 02 01 7E 80 02"}},
        {"item 5 read as kept", ez({0xA3, 0x05}), {"50 A0 A8 82 00 A4 05 03"}},
        {"an unknown item reads 0", ez({0xA3, 0x09}), {"50 A0 A8 82 00 A4 09 00"}},
        {"symphony on", ez({0xA7, 0x01}), {"50 A0 A8 82 00 A9 01"}},
        {"symphony read", ez({0xA8}), {"50 A0 A8 82 00 A9 01"}},
        {"a set without its value", ez({0xA2, 0x03}), {}},
        {"answers are ignored", ez({0xA1, 0x01}), {}},
        {"a header alone", Bytes(kEz, kEz + 5), {}},
        {"longer than a CEC frame", ez({0xA8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), {}},
        {"another vendor", {0x05, 0xA0, 0x00, 0x00, 0x00, 0xA8}, {}},
        {"another initiator", {0x04, 0xA0, 0xA8, 0x82, 0x00, 0xA8}, {}},
        {"roku version 3.0", roku({0x10, 0x30}), {"50 A0 8A C7 2E 11 " + session}},
        {"roku version 2.f", roku({0x10, 0x2F}), {"50 A0 8A C7 2E 14 " + session}},
        {"roku version 0.f", roku({0x10, 0x0F}), {}},
        {"roku announce without a version", roku({0x10}), {}},
        {"roku accept", roku({0x12}), {"50 A0 8A C7 2E 34 30 2E 33 2E 33"}},
        {"roku set state", roku({0x30, '7'}), {}},
        {"roku set state, empty", roku({0x30}), {}},
        {"roku reset session", roku({0x15}), {}},
        {"roku reset", roku({0x33}), {}},
        {"roku answers are ignored", roku({0x11, 0x30}), {}},
    };
    for (const Step& s : steps) {
        receive(s.frame);
        // The whole list is compared straight after the frame, so a missing, extra or reordered
        // answer fails. Since sent() drains, one step's answers cannot count for the next.
        EXPECT_EQ(sent(), s.answers) << s.what;
    }
}

TEST_F(TvProtocolTest, SettingsReachTheViewsAndTheRecord)
{
    // This points at the live record: the values written through it further down show up in the
    // Roku view without another call to store them.
    GuiWrapperSetting* rec = guiWrapperSettingRecord();
    *rec = gGuiWrapperDefaultSetting[0];

    receive(ez({0xA6}));
    receive(ez({0xA2, 0x04, 0x80}));
    receive(ez({0xA7, 0x01}));
    // The flag is 1 for the reset request and 0 for the two single changes that follow, so the
    // setter can tell them apart.
    EXPECT_EQ(resets(), (std::vector<uint32_t>{1, 0, 0}));
    uint8_t view[GUI_WRAPPER_EZPLAY_VIEW_SIZE] = {};
    guiWrapperTvEzplayGet(view);
    // Item n sits at index n - 1: item 4 came in as 0x80, 128 - 123 = 5, at index 3. Index 5 is
    // the symphony flag that 0xA7 switched on.
    EXPECT_EQ(Bytes(view, view + 6), (Bytes{0, 1, 5, 5, 3, 1})) << "item 4 is 0x80 - 123";
    EXPECT_EQ(guiWrapperTvSymphonyGet(), 1) << "the symphony flag is the record's";

    // The user's toggle reaches the record and the TV: the report carries the new flag.
    sent();
    const uint8_t off = 0;
    guiWrapperWidgetEzPlaySymphonyFuncSet(&off);
    EXPECT_EQ(guiWrapperTvSymphonyGet(), 0);
    // No request came in here: the toggle itself sends the frame, in the same form as the answer
    // to 0xA8.
    EXPECT_EQ(sent(), (std::vector<std::string>{"50 A0 A8 82 00 A9 00"}));

    // Roku's reset stores its defaults; its last byte is the dimmer level in use.
    rec->lcd_dimmer_lvl = 2;
    receive(roku({0x33}));
    // A single entry, because the earlier resets() call took the three EzPlay ones.
    EXPECT_EQ(resets(), (std::vector<uint32_t>{1}));
    uint8_t rokuView[GUI_WRAPPER_ROKU_VIEW_SIZE] = {};
    guiWrapperTvRokuGet(rokuView);
    EXPECT_EQ(Bytes(rokuView, rokuView + 9), (Bytes{0, 1, 5, 5, 5, 5, 5, 5, 2}));
    rec->eq_mode = GUI_EQ_MODE_NIGHT;
    rec->night_lcd_dimmer_lvl = 1;
    // The view is read again with no frame in between, so the changed last byte can come only from
    // the record.
    guiWrapperTvRokuGet(rokuView);
    EXPECT_EQ(rokuView[8], 1) << "the night dimmer in night mode";
}

TEST_F(TvProtocolTest, TheMacCallbackWaitsWhileTheGuiIsNotInASourceAndGivesTheRecordsMac)
{
    GuiWrapperSetting* rec = guiWrapperSettingRecord();
    *rec = gGuiWrapperDefaultSetting[0];
    // Set before the call, because the MAC callback waits until the GUI is in a source state.
    guiManagerAppStateSet(GUI_SYS_STATE_SRC_ARC);
    uint8_t out[6] = {};
    guiWrapperWidgetBtMacGet(out);
    // The round brackets matter: Bytes(6, 0x11) is six bytes of 0x11, while braces would make the
    // two bytes 6 and 0x11. The buffer began as zeros, so the match shows that all six were
    // written.
    EXPECT_EQ(Bytes(out, out + 6), Bytes(6, 0x11)) << "a fresh store's MAC";
}

}  // namespace
