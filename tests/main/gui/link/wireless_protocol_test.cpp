// The whole link stack on the simulated board's serial port: module frames in, GUI events out on
// the GUI manager's queue (a recorder stands in for the GUI), the events parked while the GUI is
// waking, and what the hub sends back to the module.
#include "main/gui/link/protocol_ats2853.h"
#include "main/gui/link/wrapper_ota.h"
#include "main/gui/link/wireless_protocol.h"
#include "main/gui/msg/gui_msg.h"
#include "main/timerd/gui_timer.h"
#include "tests/support/call_log/wrapper_call_log.h"
#include "tests/main/gui/link/link_stack_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using linktest::Bytes;
using linktest::Clock;
using linktest::Posted;
using namespace std::chrono_literals;

// Builds a module frame as head, length, group, id, payload and checksum. The length byte counts
// the whole frame, so it is the payload plus 5: one payload byte gives 6, as in the hand-written
// frames below. That byte holds at most 255, so a payload must not exceed 250 bytes.
Bytes frame(uint8_t group, uint8_t id, const Bytes& payload)
{
    Bytes f{ATS2853_HEAD_RCV, static_cast<uint8_t>(payload.size() + 5), group, id};
    f.reserve(f.size() + payload.size() + 1);
    f.insert(f.end(), payload.begin(), payload.end());
    // The checksum is taken before it is appended, so it covers everything from the head to the
    // last payload byte. It is the complement of the byte sum: 28 06 21 17 28 adds up to 0x8E,
    // which gives 0x71.
    f.push_back(guiWrapperProtocolAts2853ChkSum(f.data(), static_cast<uint32_t>(f.size())));
    return f;
}

// Built during static initialization, before a fixture has run, so the checksum function must work
// without the link stack being set up.
const Bytes kConnected = frame(0x21, 0x02, {0});  // event 28, never parked: the marker of the cases

// The module events and the message ids are the numbers on the links: a name moved to another
// number fails to build here.
struct Pin {
    // The number the named constant has in the headers. Brace initialization rejects a constant
    // that does not fit in 16 bits, so a value cannot be cut down to a matching number.
    uint16_t named;
    uint16_t wire;
};
// Numbers such as 9, 13 and 86 stand both here and in the message list below. The lists are
// checked separately, so that is no conflict. A name is guarded once it has a row, so a new event
// needs one here.
constexpr Pin kEvtPins[] = {
    {WIRELESS_EVT_POWER_ON, 0}, {WIRELESS_EVT_POWER_OFF, 1}, {WIRELESS_EVT_AUTO_STANDBY_SET, 2},
    {WIRELESS_EVT_AUTO_SCREENSAVER_SET, 3}, {WIRELESS_EVT_LCD_DIMMER_SET, 4}, {WIRELESS_EVT_LED_DIMMER_SET, 5},
    {WIRELESS_EVT_AUD_CONN_STS_READ, 9}, {WIRELESS_EVT_SRC_SEL, 10}, {WIRELESS_EVT_SRC_BT, 11},
    {WIRELESS_EVT_MUTE_SET, 12}, {WIRELESS_EVT_VOL_SET, 13}, {WIRELESS_EVT_TONE_VOL_SET, 14},
    {WIRELESS_EVT_EQ_SET, 15}, {WIRELESS_EVT_BASS_SET, 16}, {WIRELESS_EVT_CENTER_SET, 17},
    {WIRELESS_EVT_TREBLE_SET, 18}, {WIRELESS_EVT_SUR_SET, 19}, {WIRELESS_EVT_HEIGHT_SET, 20},
    {WIRELESS_EVT_USB_PLAY_MODE_SET, 21}, {WIRELESS_EVT_USB_PLAY, 22}, {WIRELESS_EVT_USB_PAUSE, 23},
    {WIRELESS_EVT_USB_PREV, 24}, {WIRELESS_EVT_USB_NEXT, 25}, {WIRELESS_EVT_BT_PAIRING, 26},
    {WIRELESS_EVT_BT_DISCONNECTED, 27}, {WIRELESS_EVT_BT_CONNECTED, 28}, {WIRELESS_EVT_BT_MUSIC_PAUSED, 29},
    {WIRELESS_EVT_BT_MUSIC_PLAYING, 30}, {WIRELESS_EVT_BT_DISCONNECTED_QUIET, 31},
    {WIRELESS_EVT_BT_DISCONNECTED_QUIET_2, 32}, {WIRELESS_EVT_BT_VOL, 33}, {WIRELESS_EVT_BT_UPG_PERCENT, 34},
    {WIRELESS_EVT_BT_UPG_STATUS, 35}, {WIRELESS_EVT_BT_UPG_ERR_CODE, 36}, {WIRELESS_EVT_BT_MAC, 37},
    {WIRELESS_EVT_BT_MUSIC_PLAY, 38}, {WIRELESS_EVT_BT_MUSIC_PAUSE, 39}, {WIRELESS_EVT_BT_MUSIC_PREV, 40},
    {WIRELESS_EVT_BT_MUSIC_NEXT, 41}, {WIRELESS_EVT_AUD_PAIRING, 42}, {WIRELESS_EVT_AUD_PAIR_STOPPED, 43},
    {WIRELESS_EVT_AUD_UNLINKED, 44}, {WIRELESS_EVT_AUD_SUB_LINKED, 45}, {WIRELESS_EVT_AUD_SURL_LINKED, 46},
    {WIRELESS_EVT_AUD_SURR_LINKED, 47}, {WIRELESS_EVT_AUD_ALL_LINKED, 48}, {WIRELESS_EVT_OTA_INQUIRE, 49},
    {WIRELESS_EVT_OTA_DOWNLOAD_START, 50}, {WIRELESS_EVT_OTA_DOWNLOAD_CONTINUE, 51},
    {WIRELESS_EVT_OTA_DOWNLOAD_STOP, 52}, {WIRELESS_EVT_OTA_UPGRADE, 53}, {WIRELESS_EVT_AUD_SUB_PROGRESS, 56},
    {WIRELESS_EVT_AUD_SURL_PROGRESS, 57}, {WIRELESS_EVT_AUD_SURR_PROGRESS, 58}, {WIRELESS_EVT_CEC_NAME_SET, 59},
    {WIRELESS_EVT_PDT_SRC_BT, 60}, {WIRELESS_EVT_PDT_SRC_AUX, 61}, {WIRELESS_EVT_PDT_SRC_OPT, 62},
    {WIRELESS_EVT_PDT_SRC_COAX, 63}, {WIRELESS_EVT_PDT_SRC_ARC, 64}, {WIRELESS_EVT_PDT_SRC_USB, 65},
    {WIRELESS_EVT_PDT_SRC_HDMI, 66}, {WIRELESS_EVT_PCBA_MODE, 67}, {WIRELESS_EVT_PDT_SALES_COUNTRY_SET, 68},
    {WIRELESS_EVT_PDT_ERP, 69}, {WIRELESS_EVT_PDT_WIRELESS, 70}, {WIRELESS_EVT_PDT_DISP_TEST, 71},
    {WIRELESS_EVT_PDT_VOL_SET, 72}, {WIRELESS_EVT_PDT_POWER_OFF, 73}, {WIRELESS_EVT_PDT_NOP, 74},
    {WIRELESS_EVT_PDT_DSP_VER_READ, 75}, {WIRELESS_EVT_PDT_HDMI_VER_READ, 76}, {WIRELESS_EVT_PDT_EQ_SET, 77},
    {WIRELESS_EVT_PDT_RX_LED_SET, 78}, {WIRELESS_EVT_PDT_DIMMER_SET, 79}, {WIRELESS_EVT_PDT_DISP_STR, 80},
    {WIRELESS_EVT_PDT_BYPASS, 81}, {WIRELESS_EVT_PDT_AUD_PAIR, 82}, {WIRELESS_EVT_FACTORY_RESET, 85},
    {WIRELESS_EVT_UUID_READ, 86}, {WIRELESS_EVT_UUID_WRITE, 87}, {WIRELESS_EVT_REBOOT, 88},
    {WIRELESS_EVT_XUPMIX_SET, 95}, {WIRELESS_EVT_TRACKING_RESET, 97}
};
constexpr Pin kMsgPins[] = {
    {WIRELESS_AUD_MSG_POWER_ON, 0}, {WIRELESS_AUD_MSG_POWER_OFF, 1}, {WIRELESS_AUD_MSG_HOME, 6},
    {WIRELESS_AUD_MSG_START_PAIR, 7}, {WIRELESS_AUD_MSG_STOP_PAIR, 8}, {WIRELESS_AUD_MSG_SYNC_READ, 9},
    {WIRELESS_AUD_MSG_MUTE, 12}, {WIRELESS_AUD_MSG_RX_VOL, 13}, {WIRELESS_AUD_MSG_BYPASS, 15},
    {WIRELESS_AUD_MSG_USB_UPGRADE, 54}, {WIRELESS_AUD_MSG_OTA_UPGRADE, 55}, {WIRELESS_AUD_MSG_FACTORY_RESET, 83},
    {WIRELESS_AUD_MSG_FACTORY_PAIR, 84}, {WIRELESS_AUD_MSG_UUID_READ, 86}, {WIRELESS_AUD_MSG_UUID_WRITE, 87},
    {WIRELESS_AUD_MSG_RF_BAND_SET, 89}, {WIRELESS_AUD_MSG_RF_BAND_GET, 90}, {WIRELESS_AUD_MSG_RX_LED_GET, 91},
    {WIRELESS_AUD_MSG_RX_LED_SET, 92}, {WIRELESS_AUD_MSG_RX_AUTO_PAIR_CLR, 93},
    {WIRELESS_AUD_MSG_TX_AUTO_PAIR_CLR, 94}, {WIRELESS_AUD_MSG_RX_SUR_VOL, 98}, {WIRELESS_AUD_MSG_RX_SUB_VOL, 99}
};
// Taking the array by reference lets N be deduced, so a list can grow without a count to maintain.
// The loop runs at compile time: if the constant for 28 became 29, its row would compare 29 with
// 28, give false and stop the build. The assertion names the list, not the row.
template <size_t N>
constexpr bool pinned(const Pin (&pins)[N])
{
    for (const Pin& p : pins) {
        if (p.named != p.wire) {
            return false;
        }
    }
    return true;
}
static_assert(pinned(kEvtPins), "every module event keeps its number");
static_assert(pinned(kMsgPins), "every message id keeps its number");

// The hub's parking timer, seen on its way to the GUI timers: its handle and every arming of it.
struct ParkTimer {
    // Guards the handle and the armings, which the timer hooks write and the test reads, possibly
    // from different threads.
    std::mutex lock;
    std::condition_variable changed;
    // Stays 0 until the hub has created its timer, which is why the arming hook does not accept a
    // handle of 0.
    uint32_t handle = 0;
    // The first delay of each arming in milliseconds, oldest first. Calls with a delay of 0 are
    // not entered.
    std::vector<uint32_t> armedMs;
};
// Shared by all tests of the program, so armings pile up across them. A test has to call
// clearArmed() before it counts its own.
ParkTimer gPark;

// Waits for the hub's parking timer to have been armed `n` times and gives its armings.
std::vector<uint32_t> waitArmed(size_t n)
{
    std::unique_lock<std::mutex> guard(gPark.lock);
    // The wait ends after 10 s even if too few armings came. The caller then gets the shorter list
    // and its comparison fails with the values shown, rather than the test hanging.
    gPark.changed.wait_for(guard, 10s, [n] { return gPark.armedMs.size() >= n; });
    return gPark.armedMs;
}

void clearArmed()
{
    std::lock_guard<std::mutex> guard(gPark.lock);
    // The handle is kept, since the hub may go on using the timer it already has. Forgetting it
    // would make later armings go unseen.
    gPark.armedMs.clear();
}

}  // namespace

// These names follow the linker's symbol wrapping: calls to guiTimerCreate land in the __wrap_
// function, and __real_ reaches the true one. The rest of each name is the C++ mangled signature,
// and extern "C" keeps it from being mangled again. If the parameter types of guiTimerCreate
// change, both names must change too.
extern "C" uint32_t __real__Z14guiTimerCreatePFvjEj(GuiTimerCbk callback, uint32_t arg);
extern "C" uint32_t __wrap__Z14guiTimerCreatePFvjEj(GuiTimerCbk callback, uint32_t arg)
{
    const uint32_t handle = __real__Z14guiTimerCreatePFvjEj(callback, arg);
    // The parking timer is recognized by its callback, as other timers pass through here as well.
    // Its handle is stored before it is returned, so the hub cannot arm the timer before the
    // handle is known.
    if (callback == guiWrapperWirelessProtocolTimeoutCbk) {
        std::lock_guard<std::mutex> guard(gPark.lock);
        gPark.handle = handle;
    }
    return handle;
}

// The same wrapping for guiTimerSet, whose three unsigned parameters are the "jjj" in the name.
extern "C" int32_t __real__Z11guiTimerSetjjj(uint32_t handle, uint32_t firstMs, uint32_t periodMs);
extern "C" int32_t __wrap__Z11guiTimerSetjjj(uint32_t handle, uint32_t firstMs, uint32_t periodMs)
{
    {
        std::lock_guard<std::mutex> guard(gPark.lock);
        // Before the timer exists the stored handle is 0, and a call with handle 0 would match it
        // without the first test. A first delay of 0 is not counted as an arming.
        if (handle != 0 && handle == gPark.handle && firstMs != 0) {
            gPark.armedMs.push_back(firstMs);
            gPark.changed.notify_all();
        }
    }
    // Called after the lock is released, so the timer code does not run under it. The arming is
    // therefore recorded slightly before the timer is really set.
    return __real__Z11guiTimerSetjjj(handle, firstMs, periodMs);
}

namespace {

class WirelessProtocolTest : public linktest::LinkStackTest {
protected:
    // Every message posted before the call, once the GUI's queue has drained, without its marks.
    std::vector<Posted> settledPosted() const
    {
        // Must come before the list is read: without it a message still in the queue would be
        // missing from the result.
        guiSettled();
        std::vector<Posted> all = posted();
        // Takes out the messages with id 0x7FFF and keeps the order of the others, so back() is
        // the latest real message.
        all.erase(std::remove_if(all.begin(), all.end(), [](const Posted& p) { return p.id == 0x7FFF; }), all.end());
        return all;
    }
};

TEST_F(WirelessProtocolTest, ModuleFramesBecomeGuiEvents)
{
    // In this state the hub delivers Bluetooth events at once. The second test uses the same value
    // to end the waking phase.
    guiManagerAppStateSet(0x10);
    // The bytes before the last add up to 0x51, so the right checksum would be 0xAE. The payload
    // and length are in order, which leaves the checksum as the one reason to drop the frame.
    send({0x28, 0x06, 0x21, 0x02, 0x00, 0xAF});                    // bad checksum
    // Here the checksum is right (0x50 gives 0xAF), so the frame is dropped for its missing
    // payload.
    send({0x28, 0x05, 0x21, 0x02, 0xAF});                          // no payload
    send({0x28, 0x06, 0x21, 0x17, 0x28, 0x71});                    // upgrade at 40 %
    send({0x28, 0x06, 0x21, 0x17, 0x28, 0x71});                    // the same again
    send({0x28, 0x06, 0x21, 0xAA, 0x00, 0x00});                    // cannot complete in its burst
    const std::string name = "Living Room TV Box!!";
    send(frame(0x21, 0x1A, Bytes(name.begin(), name.end())));
    // Sent last as a marker: once its event has been posted, the frames before it have been dealt
    // with, and the list can be compared whole, including what must be absent.
    send(kConnected);
    waitPosted(E_GUI_SYS_EVT_BT_CONNECTED);
    EXPECT_EQ((std::vector<uint16_t>{E_GUI_SYS_EVT_UPGRADE_PERCENT, E_GUI_SYS_EVT_NAND_PARAM_SET,
                                     E_GUI_SYS_EVT_BT_CONNECTED}),
              ids());
    const std::vector<Posted> got = posted();
    // The percent stands in byte 4: 0x28 is 40. One such message is expected although the frame
    // came twice.
    EXPECT_EQ((Bytes{0x07, 0, 0, 0, 0x28, 0, 0, 0}), got[0].payload);
    // The 20 characters sent are cut to 13 and closed with a zero, "Living Room T", which makes
    // the 14 bytes of the message.
    Bytes cecName(name.begin(), name.begin() + 13);
    cecName.push_back(0);
    EXPECT_EQ(cecName, got[1].payload);
}

TEST_F(WirelessProtocolTest, BluetoothEventsWaitWhileTheGuiIsWaking)
{
    clearArmed();
    // Taken before the send, so the measured time includes the whole parking delay. The limit of
    // 1400 ms leaves 100 ms of tolerance below the timer's 1500.
    const auto sent = Clock::now();
    send({0x28, 0x06, 0x21, 0x03, 0x00, 0xAD});  // phone disconnected: parked
    send(kConnected);                            // delivered at once, also while waking
    waitPosted(E_GUI_SYS_EVT_BT_CONNECTED);
    EXPECT_EQ(std::vector<uint16_t>{E_GUI_SYS_EVT_BT_CONNECTED}, ids());
    // Waiting for the arming also proves that the event is parked before the state changes below.
    // Otherwise it could find the GUI awake and be delivered without a delay.
    EXPECT_EQ(std::vector<uint32_t>{1500}, waitArmed(1)) << "an event is parked for 1.5 s";
    guiManagerAppStateSet(0x10);
    const Posted disconnected = waitPosted(E_GUI_SYS_EVT_BT_DISCONNECTED);
    EXPECT_GE(disconnected.at - sent, 1400ms) << "on the parking timer's retry";

    clearArmed();
    // Puts the GUI back into the waking phase, so that the next volume is parked again.
    guiManagerAppStateSet(GUI_SYS_STATE_ON);
    const auto volSent = Clock::now();
    send({0x28, 0x06, 0x21, 0x07, 0x19, 0x90});
    EXPECT_EQ(std::vector<uint32_t>{500}, waitArmed(1)) << "the volume is parked for 0.5 s only";
    guiManagerAppStateSet(0x10);
    const Posted vol = waitPosted(E_GUI_SYS_EVT_BT_VOL);
    EXPECT_EQ(Bytes{0x19}, vol.payload) << "the volume byte is kept while parked";
    EXPECT_GE(vol.at - volSent, 450ms);

    // A volume that finds the GUI still waking after 500 ms is parked again for the longer retry
    // instead of being posted.
    clearArmed();
    guiManagerAppStateSet(GUI_SYS_STATE_ON);
    send({0x28, 0x06, 0x21, 0x07, 0x1A, 0x8F});
    // The state is left unchanged until the second arming: the first expiry after 500 ms still
    // finds the GUI waking, and the hub arms 1500 ms.
    EXPECT_EQ((std::vector<uint32_t>{500, 1500}), waitArmed(2));
    const std::vector<uint16_t> early = ids();
    // The one volume counted is 0x19 from the step before; 0x1A must not have been posted yet.
    EXPECT_EQ(1, std::count(early.begin(), early.end(), E_GUI_SYS_EVT_BT_VOL));
    guiManagerAppStateSet(0x10);
    EXPECT_EQ(Bytes{0x1A}, waitPosted(E_GUI_SYS_EVT_BT_VOL, 2).payload);
}

TEST_F(WirelessProtocolTest, FiveGigahertzLinkUpAndDown)
{
    guiManagerAppStateSet(0x10);
    guiWrapperWirelessProtocolCbk(WIRELESS_EVT_AUD_SUB_LINKED, nullptr);
    // The same 6-byte frame twice, hence 12 bytes. Its fifth byte is 1 for the link up and 0 for
    // the link down below, which moves the checksum from 0xC8 to 0xC9.
    EXPECT_EQ((Bytes{0x82, 0x06, 0x81, 0x2D, 0x01, 0xC8, 0x82, 0x06, 0x81, 0x2D, 0x01, 0xC8}), line(12));
    EXPECT_EQ(Bytes{0}, waitPosted(E_GUI_SYS_EVT_WIRELESS_AUD_STS_4).payload);
    // The lost link is also told to the phone app's OTA side: cause 1, no receiver upgrade.
    guiWrapperOtaInit();
    guiWrapperWirelessProtocolCbk(WIRELESS_EVT_AUD_UNLINKED, nullptr);
    // The 19 bytes are the 6-byte link frame, the 7-byte OTA notice starting with 0x8A, and the
    // link frame again. The order is part of the check.
    EXPECT_EQ((Bytes{0x82, 0x06, 0x81, 0x2D, 0x00, 0xC9, 0x8A, 0x00, 0x07, 0x06, 0x01, 0x00, 0x67, 0x82, 0x06, 0x81,
                     0x2D, 0x00, 0xC9}),
              line(19));
    guiWrapperOtaExit();
    EXPECT_EQ(Bytes{0}, waitPosted(E_GUI_SYS_EVT_WIRELESS_AUD_STS_3).payload);
    EXPECT_NE(std::string::npos, sim.ctl("log i2c").find("bus 3 addr 0x63 W 14 60 f6 00 00 00 00 01"))
        << "the RF band reset";
}

TEST_F(WirelessProtocolTest, EqModesMapToTheirEvents)
{
    guiManagerAppStateSet(0x10);
    struct Case {
        uint32_t mode;
        uint16_t id;
        size_t payload;
    };
    // Modes 2 and 3 are crossed: mode 2 gives SEL_3 and mode 3 gives SEL_2. Modes 6 and 7 carry
    // the whole 44-byte record, the others no payload.
    const Case cases[] = {{0, E_GUI_USR_EVT_EQ_SEL_0, 0}, {1, E_GUI_USR_EVT_EQ_SEL_1, 0}, {2, E_GUI_USR_EVT_EQ_SEL_3, 0},
                          {3, E_GUI_USR_EVT_EQ_SEL_2, 0}, {4, E_GUI_USR_EVT_EQ_SEL_4, 0}, {5, E_GUI_USR_EVT_EQ_SEL_5, 0},
                          {6, E_GUI_USR_EVT_EQ_SEL_6, 44}, {7, E_GUI_USR_EVT_EQ_SEL_7, 44}};
    std::vector<uint16_t> want;
    for (const Case& c : cases) {
        uint8_t record[44] = {};
        std::memcpy(record, &c.mode, sizeof(c.mode));
        // Marks the last byte, so that the check at the end shows the record arriving in full
        // length. The record lives for one pass of the loop, so the message must hold its own copy
        // by then.
        record[43] = 0x5A;
        guiWrapperWirelessProtocolCbk(WIRELESS_EVT_EQ_SET, record);
        want.push_back(c.id);
    }
    const uint32_t unknown = 8;
    uint8_t record[44] = {};
    std::memcpy(record, &unknown, sizeof(unknown));
    guiWrapperWirelessProtocolCbk(WIRELESS_EVT_EQ_SET, record);
    guiWrapperWirelessProtocolCbk(WIRELESS_PROTOCOL_EVT_MAX, record);
    guiWrapperWirelessProtocolCbk(WIRELESS_AUD_MSG_RX_SUR_VOL, record);  // an id with no event
    // The marker again: it is posted after the three calls that must stay silent, so a message
    // from one of them would stand before it in the list.
    guiWrapperWirelessProtocolCbk(WIRELESS_EVT_BT_CONNECTED, nullptr);
    want.push_back(E_GUI_SYS_EVT_BT_CONNECTED);
    waitPosted(E_GUI_SYS_EVT_BT_CONNECTED);
    EXPECT_EQ(want, ids()) << "mode 8 and events 98 and 100 post nothing";
    const std::vector<Posted> got = posted();
    // Index 6 is the message of mode 6. The size is asserted first because the next line reads
    // byte 43.
    ASSERT_EQ(44u, got[6].payload.size());
    EXPECT_EQ(0x5A, got[6].payload[43]);
}

// The hub's table, read by the events' numbers on the links: each becomes its GUI message with its
// payload's size, and the numbers without a row post nothing.
TEST_F(WirelessProtocolTest, EveryEventOfTheTablePostsItsGuiMessage)
{
    guiManagerAppStateSet(0x10);
    struct Case {
        uint16_t evt;
        uint16_t id;
        size_t payload;
    };
    // Some events share a message: 22 and 23, 38 and 39, 46 and 47, and 34 with 56 to 58. The
    // numbers 15, 44, 45, 51 and 53 are in neither this list nor the silent one; 15, 44 and 45 are
    // covered by the tests above.
    const Case cases[] = {
        {0, E_GUI_USR_EVT_POWER_ON, 0}, {1, E_GUI_USR_EVT_POWER_IDLE, 0}, {2, E_GUI_USR_EVT_AUTO_STANDBY_SET, 1},
        {3, E_GUI_USR_EVT_AUTO_SCREENSAVER_SET, 1}, {4, E_GUI_USR_EVT_LCD_DIMMER_SET, 1},
        {5, E_GUI_USR_EVT_LED_DIMMER_SET, 1}, {9, E_GUI_USR_EVT_5P8_CONN_STS_READ, 0}, {10, E_GUI_USR_EVT_SRC_SEL, 1},
        {11, E_GUI_USR_EVT_SRC_BT, 0}, {12, E_GUI_USR_EVT_MUTE_SET, 1}, {13, E_GUI_USR_EVT_VOL_SET, 1},
        {14, E_GUI_USR_EVT_TONE_VOL_SET, 1}, {16, E_GUI_USR_EVT_BASS_SET, 1}, {17, E_GUI_USR_EVT_CENTER_SET, 1},
        {18, E_GUI_USR_EVT_TREBLE_SET, 1}, {19, E_GUI_USR_EVT_SUR_SET, 1}, {20, E_GUI_USR_EVT_HEIGHT_SET, 1},
        {21, E_GUI_USR_EVT_MUSIC_PLAY_MODE_SEL, 1}, {22, E_GUI_USR_EVT_MUSIC_USB_PLAY, 0},
        {23, E_GUI_USR_EVT_MUSIC_USB_PLAY, 0}, {24, E_GUI_USR_EVT_MUSIC_USB_PREV, 0},
        {25, E_GUI_USR_EVT_MUSIC_USB_NEXT, 0}, {26, E_GUI_SYS_EVT_BT_PAIRING, 0},
        {27, E_GUI_SYS_EVT_BT_DISCONNECTED, 0}, {28, E_GUI_SYS_EVT_BT_CONNECTED, 0}, {29, E_GUI_SYS_EVT_BT_STS_5, 0},
        {30, E_GUI_SYS_EVT_BT_STS_6, 0}, {31, E_GUI_SYS_EVT_BT_STS_8021, 0}, {32, E_GUI_SYS_EVT_BT_STS_8022, 0},
        {33, E_GUI_SYS_EVT_BT_VOL, 1}, {34, E_GUI_SYS_EVT_UPGRADE_PERCENT, 8}, {35, E_GUI_SYS_EVT_RESERVED_8024, 1},
        {36, E_GUI_SYS_EVT_RESERVED_8025, 1}, {37, E_GUI_SYS_EVT_BT_MAC, 8}, {38, E_GUI_USR_EVT_MUSIC_BT_PLAY, 0},
        {39, E_GUI_USR_EVT_MUSIC_BT_PLAY, 0}, {40, E_GUI_USR_EVT_MUSIC_BT_PREV, 0},
        {41, E_GUI_USR_EVT_MUSIC_BT_NEXT, 0}, {42, E_GUI_SYS_EVT_WIRELESS_AUD_STS_1, 0},
        {43, E_GUI_SYS_EVT_WIRELESS_AUD_STS_2, 0}, {46, E_GUI_SYS_EVT_WIRELESS_AUD_STS_4, 1},
        {47, E_GUI_SYS_EVT_WIRELESS_AUD_STS_4, 1}, {48, E_GUI_SYS_EVT_WIRELESS_AUD_STS_5, 0},
        {49, E_GUI_SYS_EVT_OTA_PERMIT_CHK, 45}, {50, E_GUI_SYS_EVT_OTA_DOWNLOAD_ON, 0},
        {52, E_GUI_SYS_EVT_OTA_DOWNLOAD_OFF, 1}, {56, E_GUI_SYS_EVT_UPGRADE_PERCENT, 8},
        {57, E_GUI_SYS_EVT_UPGRADE_PERCENT, 8}, {58, E_GUI_SYS_EVT_UPGRADE_PERCENT, 8},
        {59, E_GUI_SYS_EVT_NAND_PARAM_SET, 14}, {60, E_GUI_PDT_EVT_SRC_BT, 0}, {61, E_GUI_PDT_EVT_SRC_AUX, 0},
        {62, E_GUI_PDT_EVT_SRC_OPT, 0}, {63, E_GUI_PDT_EVT_RESERVED_F003, 0}, {64, E_GUI_PDT_EVT_SRC_ARC, 0},
        {65, E_GUI_PDT_EVT_SRC_USB, 0}, {66, E_GUI_PDT_EVT_SRC_HDMI, 0}, {67, E_GUI_USR_EVT_PCBA_TEST_ON, 0},
        {68, E_GUI_PDT_EVT_SALES_COUNTRY_SET, 1}, {69, E_GUI_PDT_EVT_ERP_MODE_ON, 0},
        {70, E_GUI_PDT_EVT_WIRELESS_PACKET, 0}, {71, E_GUI_PDT_EVT_DISP_TEST, 0},
        {72, E_GUI_PDT_EVT_VOL_PERCENT_SET, 1}, {73, E_GUI_PDT_EVT_FACTORY_RESET, 0}, {74, E_GUI_PDT_EVT_NOP, 0},
        {75, E_GUI_PDT_EVT_BT_PACKET, 0}, {76, E_GUI_PDT_EVT_HDMI_VERSION_REPORT, 0}, {77, E_GUI_PDT_EVT_EQ_SET, 1},
        {78, E_GUI_PDT_EVT_WIRELESS_AUD_PACKET, 1}, {79, E_GUI_PDT_EVT_DIMMER_SET, 1},
        {80, E_GUI_PDT_EVT_DISP_PDT, 1}, {81, E_GUI_PDT_EVT_BYPASS_MODE_ON, 0},
        {82, E_GUI_USR_EVT_WIRELESS_AUD_START_PAIR, 0}, {85, E_GUI_USR_EVT_FACTORY_RESET, 0},
        {86, E_GUI_USR_EVT_UUID_READ, 0}, {87, E_GUI_USR_EVT_UUID_WRITE, 3}, {88, E_GUI_SYS_EVT_SYS_REBOOT, 0},
        {95, E_GUI_USR_EVT_XUPMIX_SET, 1}, {97, E_GUI_USR_EVT_TRACKING_RESET, 0}
    };
    const uint16_t silent[] = {6, 7, 8, 54, 55, 83, 84, 89, 90, 91, 92, 93, 94, 96, 98, 99};
    // Zeroed and larger than the biggest payload in the table, 45 bytes for event 49, so the hub
    // can copy a full payload for each row.
    std::array<uint8_t, 64> param{};
    for (const Case& c : cases) {
        guiWrapperWirelessProtocolCbk(c.evt, param.data());
        // The queue is drained after each event, so the last message can be matched to the event
        // just sent.
        const std::vector<Posted> got = settledPosted();
        ASSERT_FALSE(got.empty()) << "event " << c.evt;
        EXPECT_EQ(c.id, got.back().id) << "event " << c.evt;
        EXPECT_EQ(c.payload, got.back().payload.size()) << "event " << c.evt;
    }
    // Silence is checked by count: the number of messages before the loop must be the same once
    // the queue has drained after it.
    const size_t before = settledPosted().size();
    for (const uint16_t evt : silent) {
        guiWrapperWirelessProtocolCbk(evt, param.data());
    }
    EXPECT_EQ(before, settledPosted().size()) << "the numbers without a row post nothing";
}

}  // namespace
