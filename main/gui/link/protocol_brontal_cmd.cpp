// The phone app's received commands: get commands are answered at once with the same group and
// id, set commands become module events for the hub, which posts the GUI event that makes the
// change. The app speaks its own codes for sources, EQ modes, standby and screensaver times; the
// tables below convert them. All handlers run on slot 0's unpack thread.
#include "main/gui/link/protocol_brontal_cmd_priv.h"

#include "common/support/support.h"
#include "main/gui/link/link_log.h"
#include "main/gui/link/wrapper_brontal.h"
#include "main/gui/wrapper/gui_wrapper_setting.h"

#include <cjson/cJSON.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

// Order matters here: a band's index is its place in this list, and the gain of a partial set
// command finds its band by an exact match on these values.
const uint16_t gBrontalEqFreq[BRONTAL_EQ_BANDS] = {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};

namespace {

// {device value, app value}; each table ends with its "unknown" pair.
struct ValueRow {
    uint8_t device;
    uint8_t app;
};

// Searches take the first matching row, so device source 0 always reads as app code 0, while app
// codes 0 and 16 both select device source 0. Moving the 16 row forward would change what the app
// is told.
constexpr ValueRow kSrcTable[] = {{0, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {1, 5}, {0, 16}, {6, 17}};
// The device side uses the codes of kStandbyMinutes plus 8 for never, so 240 minutes, device code
// 3, is app code 6.
constexpr ValueRow kStandbyTable[] = {{8, 0}, {0, 1}, {1, 2}, {2, 3}, {3, 6}, {4, 7}, {5, 8}, {6, 4}, {7, 5}, {9, 9}};
constexpr ValueRow kScreensaverTable[] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 4}};
// Device modes 6 and 7 are the two that carry band gains; they are app codes 7 and 8.
constexpr ValueRow kEqModeTable[] = {{0, 2}, {1, 1}, {2, 6}, {3, 3}, {4, 4}, {5, 5}, {6, 7}, {7, 8}, {8, 9}};

// Minutes of the auto-standby codes 0 to 7; code 8 is never.
constexpr std::array<uint16_t, 8> kStandbyMinutes = {15, 30, 60, 240, 480, 720, 1440, 2880};
// One past the last index of kStandbyMinutes, so it has no minutes of its own and reads back as 0.
constexpr uint8_t kStandbyNever = 8;

// App modes from this value up are answered with the bands, lower ones with a single byte.
constexpr uint8_t kAppEqStyleList = 7;
constexpr uint8_t kAppEqCustom = 8;
// Device modes above this one are sent with the frequencies and gains of the bands.
constexpr uint8_t kDeviceEqModeLastPreset = 5;
// A point is a 16-bit frequency followed by a signed 16-bit gain, both low byte first.
constexpr uint32_t kEqPointSize = 4;

// Usage categories: the JSON key, then the item keys (none for a single counter).
struct TrackingCategory {
    const char* key;
    // Zero marks a category that is a single number; otherwise this must equal the length of
    // itemKeys, which is walked by this count.
    uint8_t items;
    const char* const* itemKeys;
};

constexpr const char* kItems0To5[] = {"0", "1", "2", "3", "4", "5"};
constexpr const char* kItems1To8[] = {"1", "2", "3", "4", "5", "6", "7", "8"};
constexpr const char* kItemsM6To6[] = {"-6", "-5", "-4", "-3", "-2", "-1", "0", "1", "2", "3", "4", "5", "6"};
constexpr const char* kItemsM3To3[] = {"-3", "-2", "-1", "0", "1", "2", "3"};
constexpr const char* kItems0To3[] = {"0", "1", "2", "3"};
constexpr const char* kItems0To10[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
constexpr const char* kItems1To6[] = {"1", "2", "3", "4", "5", "6"};

// The row's position, not its key, is what the tracking getter and the packet head receive. The
// two drift apart: position 0 has key "1", and position 16 has key "18" because there is no "17".
// Item numbers are positions too, so item 0 of key "9" is the counter labelled "-6".
constexpr TrackingCategory g_evt_track_inf[BRONTAL_TRACKING_CATEGORIES] = {
    {"1", 0, nullptr},  {"2", 0, nullptr},         {"3", 0, nullptr},         {"4", 6, kItems0To5},
    {"5", 0, nullptr},  {"6", 0, nullptr},         {"7", 0, nullptr},         {"8", 8, kItems1To8},
    {"9", 13, kItemsM6To6}, {"10", 13, kItemsM6To6}, {"11", 13, kItemsM6To6}, {"12", 13, kItemsM6To6},
    {"13", 7, kItemsM3To3}, {"14", 4, kItems0To3},   {"15", 11, kItems0To10}, {"16", 6, kItems1To6},
    {"18", 0, nullptr}, {"19", 0, nullptr},        {"20", 0, nullptr},
};

// Gap left after each tracking packet; it is spent sleeping on the thread that runs the handler.
constexpr auto kTrackingPause = std::chrono::milliseconds(100);
// Category position, a zero byte, then packet count, packet number and text length as 16-bit
// values: 1 + 1 + 2 + 2 + 2.
constexpr uint32_t kTrackingHeadSize = 8;
// The closing bytes of a tracking packet, taken from the end of the MD5 of its text.
constexpr uint32_t kTrackingCheckSize = 4;

// What the GUI hands down before the wrappers start.
std::atomic<BrontalGuiSettingGet> gGuiSettingGet{nullptr};
// Atomic because registration and the handlers may be on different threads; null until registered,
// which reads as a count of 0.
std::atomic<BrontalTrackingGet> gTrackingGet{nullptr};
// What the phone-app wrapper hands down at its init.
std::atomic<BrontalHubSnd> gHubSnd{nullptr};
// What the wrapper layer hands down at its start.
struct {
    // Each pointer is atomic by itself, but the group is not replaced as one, so a handler may see
    // a new getter beside an old one. Readers load a pointer once and test that copy.
    std::atomic<decltype(BrontalWrapperCbk::settingGet)> settingGet{nullptr};
    std::atomic<decltype(BrontalWrapperCbk::volGet)> volGet{nullptr};
    std::atomic<decltype(BrontalWrapperCbk::xupmixGet)> xupmixGet{nullptr};
    std::atomic<decltype(BrontalWrapperCbk::cusEqGet)> cusEqGet{nullptr};
    std::atomic<decltype(BrontalWrapperCbk::cusEqPointGet)> cusEqPointGet{nullptr};
} gWrapperCbk;

// Without a registered getter the volume counts as 0, both in replies and in the comparison made
// by the set command.
uint8_t wrapperVol()
{
    const auto get = gWrapperCbk.volGet.load();
    return get != nullptr ? get() : 0;
}

// Direction 1 looks up *device and writes *app; any other direction does the reverse. Both
// pointers are required, since one is the input and the other the output. A miss returns -1 but
// still writes the "unknown" code, so in kSrcTable a device value of 9 gives app code 17.
template <size_t N>
int32_t convert(const ValueRow (&table)[N], uint8_t direction, uint8_t* device, uint8_t* app)
{
    if (device == nullptr || app == nullptr) {
        DBG_MOD_ERR(gBrontalDbg, "Param Error!");
        return -1;
    }
    const ValueRow& end = table[N - 1];
    // The last row is left out of the search, so meeting its value counts as a miss: app source 17
    // returns -1 with device 6.
    for (size_t i = 0; i + 1 < N; ++i) {
        if (direction == 1 && table[i].device == *device) {
            *app = table[i].app;
            return 0;
        }
        if (direction != 1 && table[i].app == *app) {
            *device = table[i].device;
            return 0;
        }
    }
    if (direction == 1) {
        *app = end.app;
    } else {
        *device = end.device;
    }
    return -1;
}

// The parameter travels as a bare pointer with no length, so what it points to must have the width
// that the receiver of this event reads.
void evt(WirelessProtocolEvt event, const void* param = nullptr)
{
    protocolFrameEvtSnd(g_protocol_brontal_db.rcvCbk, event, static_cast<const uint8_t*>(param));
}

// Taking group and id from the request is what lets the app pair the answer with its question.
void reply(const BrontalPacket* pkt, uint16_t len, const uint8_t* payload)
{
    guiWrapperProtocolBrontalSndPacket(pkt->group, pkt->id, len, payload);
}

void replyByte(const BrontalPacket* pkt, uint8_t value)
{
    reply(pkt, 1, &value);
}

// Starts from zeros, so before the wrapper layer has handed down its getter each setting reads as
// 0 instead of as garbage.
GuiWidgetSetting widgetSetting()
{
    GuiWidgetSetting w{};
    if (const auto get = gWrapperCbk.settingGet.load(); get != nullptr) {
        get(&w);
    }
    return w;
}

// A device value of more than a byte has no row in any table.
bool deviceToApp(int32_t (*scaler)(uint8_t, uint8_t*, uint8_t*), uint32_t device, uint8_t* app)
{
    // Narrowing first would let a wrong value match a row: 256 would become 0 and pass for device
    // code 0.
    if (device > 0xFF) {
        return false;
    }
    uint8_t d = static_cast<uint8_t>(device);
    return scaler(1, &d, app) == 0;
}

// Gives 0 for never and for codes outside the list, the same 0 that the app's minutes commands use
// for never.
uint16_t minutesOf(uint8_t code)
{
    uint16_t minutes = 0;
    standby_time_pare_scaler(1, &code, &minutes);
    return minutes;
}

// A source without an app code gets no answer at all; the return value is still 0, as the packet
// itself was handled.
int32_t brontal_rcv_cbk_get_src(const BrontalPacket* pkt, uint32_t, uint32_t)
{
    if (pkt == nullptr) {
        return -1;
    }
    uint8_t app = 0;
    if (deviceToApp(guiWrapperProtocolBrontalSrcPareScaler, widgetSetting().aud_src, &app)) {
        replyByte(pkt, app);
    }
    return 0;
}

// An unknown app code is dropped without a reply or an event. A real change goes to the hub, while
// a request for the source already in use is answered here by echoing the app's own code.
int32_t brontal_rcv_cbk_set_src(const BrontalPacket* pkt, uint32_t, uint32_t)
{
    if (pkt == nullptr) {
        return -1;
    }
    uint8_t app = pkt->payload[0];
    uint8_t device = 0;
    if (guiWrapperProtocolBrontalSrcPareScaler(0, &device, &app) != 0) {
        return 0;
    }
    // The comparison is between device codes, so with source 0 active both app code 0 and app code
    // 16 count as no change.
    if (device != widgetSetting().aud_src) {
        evt(WIRELESS_EVT_SRC_SEL, &device);
    } else {
        replyByte(pkt, pkt->payload[0]);
    }
    return 0;
}

int32_t brontal_rcv_cbk_get_vol(const BrontalPacket* pkt, uint32_t, uint32_t)
{
    if (pkt == nullptr) {
        return -1;
    }
    replyByte(pkt, wrapperVol());
    return 0;
}

// Follows the same pattern as the source: a new volume becomes an event, an unchanged one is
// echoed at once because there is nothing for the hub to change.
int32_t brontal_rcv_cbk_set_vol(const BrontalPacket* pkt, uint32_t, uint32_t)
{
    if (pkt == nullptr) {
        return -1;
    }
    if (pkt->payload[0] != wrapperVol()) {
        evt(WIRELESS_EVT_VOL_SET, pkt->payload);
    } else {
        replyByte(pkt, pkt->payload[0]);
    }
    return 0;
}

// Reads the current EQ, converts it to an app payload and picks the answer's size by mode. Presets
// go back as one byte through the normal reply; app modes 7 and up, including the unknown code 9,
// go with their bands through the sender registered by the phone-app wrapper, and are not answered
// while there is none.
int32_t brontal_rcv_cbk_get_eq(const BrontalPacket* pkt, uint32_t, uint32_t)
{
    if (pkt == nullptr) {
        return -1;
    }
    // The getter fills 32-bit words, so it is given an aligned word buffer of the struct's size,
    // which is then copied into the struct.
    std::array<uint32_t, sizeof(BrontalCusEq) / sizeof(uint32_t)> words{};
    if (const auto get = gWrapperCbk.cusEqGet.load(); get != nullptr) {
        get(words.data());
    }
    BrontalCusEq eq{};
    std::memcpy(&eq, words.data(), sizeof(eq));
    BrontalPacket out{};
    guiWrapperProtocolBrontalEqGainPareScaler(1, &eq, &out);
    if (out.payload[0] > kAppEqStyleList - 1) {
        if (const BrontalHubSnd snd = gHubSnd.load(); snd != nullptr) {
            // The group and id are spelled out here; they are the ones this handler is listed
            // under in gBrontalCmdTable.
            snd(BRONTAL_GROUP_GET, 0x08, BRONTAL_EQ_PAYLOAD_SIZE, out.payload);
        }
    } else {
        replyByte(pkt, out.payload[0]);
    }
    return 0;
}

// Builds a complete EQ for the event even when the app sends few points or none. The order is
// fixed: load the stored points, then lay the packet's mode and gains over them.
int32_t brontal_rcv_cbk_set_eq(const BrontalPacket* pkt, uint32_t, uint32_t)
{
    if (pkt == nullptr) {
        return -1;
    }
    BrontalCusEq eq{};
    const uint8_t appMode = pkt->payload[0];
    // These two modes may arrive with part of the bands, so the stored gains are the starting
    // point; bands that the packet does not name keep them. For the other modes the gains start at
    // zero.
    if (appMode == kAppEqCustom || appMode == kAppEqStyleList) {
        std::array<uint8_t, sizeof(BrontalCusEq)> raw{};
        if (const auto get = gWrapperCbk.cusEqPointGet.load(); get != nullptr) {
            get(appMode == kAppEqStyleList ? 1 : 0, raw.data());
        }
        std::memcpy(&eq, raw.data(), sizeof(eq));
    }
    // The converter takes a writable packet because it also works in the other direction, so it
    // gets a copy of the received one.
    BrontalPacket in = *pkt;
    guiWrapperProtocolBrontalEqGainPareScaler(0, &eq, &in);
    evt(WIRELESS_EVT_EQ_SET, &eq);
    return 0;
}

int32_t brontal_rcv_cbk_get_tone_vol(const BrontalPacket* pkt, uint32_t, uint32_t)
{
    if (pkt == nullptr) {
        return -1;
    }
    replyByte(pkt, widgetSetting().tone_vol);
    return 0;
}

int32_t brontal_rcv_cbk_set_tone_vol(const BrontalPacket* pkt, uint32_t, uint32_t)
{
    if (pkt == nullptr) {
        return -1;
    }
    evt(WIRELESS_EVT_TONE_VOL_SET, pkt->payload);
    return 0;
}

// Answers with the app's code for the standby time; the newer command further down answers in
// minutes instead.
int32_t brontal_rcv_cbk_get_auto_standby_time(const BrontalPacket* pkt, uint32_t, uint32_t)
{
    if (pkt == nullptr) {
        return -1;
    }
    uint8_t app = 0;
    if (deviceToApp(guiWrapperProtocolBrontalStandbyPareScaler, widgetSetting().auto_standby, &app)) {
        replyByte(pkt, app);
    }
    return 0;
}

// Unlike the source command this one echoes the app's code for any known value, and does so before
// raising the event, whether or not the setting changes.
int32_t brontal_rcv_cbk_set_auto_standby_time(const BrontalPacket* pkt, uint32_t, uint32_t)
{
    if (pkt == nullptr) {
        return -1;
    }
    uint8_t app = pkt->payload[0];
    uint8_t device = 0;
    if (guiWrapperProtocolBrontalStandbyPareScaler(0, &device, &app) != 0) {
        return 0;
    }
    replyByte(pkt, pkt->payload[0]);
    evt(WIRELESS_EVT_AUTO_STANDBY_SET, &device);
    return 0;
}

int32_t brontal_rcv_cbk_get_auto_screensaver_time(const BrontalPacket* pkt, uint32_t, uint32_t)
{
    if (pkt == nullptr) {
        return -1;
    }
    uint8_t app = 0;
    if (deviceToApp(guiWrapperProtocolBrontalScreensaverPareScaler, widgetSetting().auto_screensaver, &app)) {
        replyByte(pkt, app);
    }
    return 0;
}

int32_t brontal_rcv_cbk_set_auto_screensaver_time(const BrontalPacket* pkt, uint32_t, uint32_t)
{
    if (pkt == nullptr) {
        return -1;
    }
    uint8_t app = pkt->payload[0];
    uint8_t device = 0;
    // An app code without a row ends here, so the table's "unknown" device code does not reach the
    // hub.
    if (guiWrapperProtocolBrontalScreensaverPareScaler(0, &device, &app) != 0) {
        return 0;
    }
    // The hub reads this event's parameter as a 16-bit value.
    const uint16_t param = device;
    evt(WIRELESS_EVT_AUTO_SCREENSAVER_SET, &param);
    return 0;
}

// Power state comes from the getter registered by the GUI, not from the wrapper layer's getter
// that widgetSetting() uses. With none registered the answer is 0, off.
int32_t brontal_rcv_cbk_get_pwr_en(const BrontalPacket* pkt, uint32_t, uint32_t)
{
    if (pkt == nullptr) {
        return -1;
    }
    GuiWidgetSetting w{};
    const BrontalGuiSettingGet get = gGuiSettingGet.load();
    if (get != nullptr) {
        get(&w);
    }
    DBG_MOD_API(gBrontalDbg, "is_pwr_on = %d", w.pwr_on);
    replyByte(pkt, w.pwr_on != 0 ? 1 : 0);
    return 0;
}

// The state is carried by the choice of event, so neither event has a parameter; any nonzero byte
// means on.
int32_t brontal_rcv_cbk_set_pwr_en(const BrontalPacket* pkt, uint32_t, uint32_t)
{
    if (pkt == nullptr) {
        return -1;
    }
    evt(pkt->payload[0] != 0 ? WIRELESS_EVT_POWER_ON : WIRELESS_EVT_POWER_OFF);
    return 0;
}

// The app's value is the inverse of the device's: mute_sts 0 is reported as 1, and anything else
// as 0.
int32_t brontal_rcv_cbk_get_mute(const BrontalPacket* pkt, uint32_t, uint32_t)
{
    if (pkt == nullptr) {
        return -1;
    }
    replyByte(pkt, widgetSetting().mute_sts == 0 ? 1 : 0);
    return 0;
}

int32_t brontal_rcv_cbk_set_mute(const BrontalPacket* pkt, uint32_t, uint32_t)
{
    if (pkt == nullptr) {
        return -1;
    }
    // Inverted to match the get command: the app's 0 turns mute on, and any other value turns it
    // off.
    const uint8_t mute = pkt->payload[0] == 0 ? 1 : 0;
    evt(WIRELESS_EVT_MUTE_SET, &mute);
    return 0;
}

int32_t brontal_rcv_cbk_set_factory_reset(const BrontalPacket* pkt, uint32_t, uint32_t)
{
    if (pkt == nullptr) {
        return -1;
    }
    evt(WIRELESS_EVT_FACTORY_RESET);
    return 0;
}

// The setting is wider than the reply, so its low byte is what the app receives.
int32_t brontal_rcv_cbk_get_lcd_dimmer(const BrontalPacket* pkt, uint32_t, uint32_t)
{
    if (pkt == nullptr) {
        return -1;
    }
    replyByte(pkt, static_cast<uint8_t>(widgetSetting().lcd_dimmer_lvl & 0xFF));
    return 0;
}

int32_t brontal_rcv_cbk_get_led_dimmer(const BrontalPacket* pkt, uint32_t, uint32_t)
{
    if (pkt == nullptr) {
        return -1;
    }
    replyByte(pkt, static_cast<uint8_t>(widgetSetting().led_dimmer & 0xFF));
    return 0;
}

int32_t brontal_rcv_cbk_set_lcd_dimmer(const BrontalPacket* pkt, uint32_t, uint32_t)
{
    if (pkt == nullptr) {
        return -1;
    }
    evt(WIRELESS_EVT_LCD_DIMMER_SET, pkt->payload);
    return 0;
}

int32_t brontal_rcv_cbk_set_led_dimmer(const BrontalPacket* pkt, uint32_t, uint32_t)
{
    if (pkt == nullptr) {
        return -1;
    }
    evt(WIRELESS_EVT_LED_DIMMER_SET, pkt->payload);
    return 0;
}

// Replies with the current time and the choices the app can offer: current minutes, the number of
// choices, then the choices themselves. With eight times plus never this is 3 + 2 * 9 = 21 bytes.
// When device code 2 is set, the reply starts with 60 and then 9.
int32_t brontal_rcv_cbk_get_new_auto_standby_time(const BrontalPacket* pkt, uint32_t, uint32_t)
{
    if (pkt == nullptr) {
        return -1;
    }
    const uint32_t code = widgetSetting().auto_standby;
    std::array<uint8_t, 3 + 2 * (kStandbyMinutes.size() + 1)> out{};
    // Testing the width before the cast keeps a code such as 256 from being reported as code 0,
    // which is 15 minutes.
    sb::storeLe16(out.data(), code <= 0xFF ? minutesOf(static_cast<uint8_t>(code)) : 0);
    out[2] = static_cast<uint8_t>(kStandbyMinutes.size() + 1);
    // The first choice is 0, meaning never, which is why the listed times start at offset 5.
    sb::storeLe16(out.data() + 3, 0);
    for (size_t i = 0; i < kStandbyMinutes.size(); ++i) {
        sb::storeLe16(out.data() + 5 + 2 * i, kStandbyMinutes[i]);
    }
    reply(pkt, static_cast<uint16_t>(out.size()), out.data());
    return 0;
}

// Takes minutes rather than a code. A time that is not in the list turns into never instead of the
// nearest choice: 60 becomes code 2, while 45 becomes code 8.
int32_t brontal_rcv_cbk_set_new_auto_standby_time(const BrontalPacket* pkt, uint32_t, uint32_t)
{
    if (pkt == nullptr) {
        return -1;
    }
    uint16_t minutes = sb::loadLe16(pkt->payload);
    uint8_t code = 0;
    standby_time_pare_scaler(0, &code, &minutes);
    std::array<uint8_t, 2> out{};
    // The reply is worked out from the code that was chosen, not copied from the request, so the
    // app learns the result: 60 is answered with 60, and 45 with 0.
    sb::storeLe16(out.data(), minutesOf(code));
    reply(pkt, static_cast<uint16_t>(out.size()), out.data());
    evt(WIRELESS_EVT_AUTO_STANDBY_SET, &code);
    return 0;
}

// Reports 0 when no getter has been handed down.
int32_t brontal_rcv_cbk_get_xupmix(const BrontalPacket* pkt, uint32_t, uint32_t)
{
    if (pkt == nullptr) {
        return -1;
    }
    uint8_t on = 0;
    if (const auto get = gWrapperCbk.xupmixGet.load(); get != nullptr) {
        get(&on);
    }
    replyByte(pkt, on);
    return 0;
}

int32_t brontal_rcv_cbk_set_xupmix(const BrontalPacket* pkt, uint32_t, uint32_t)
{
    if (pkt == nullptr) {
        return -1;
    }
    evt(WIRELESS_EVT_XUPMIX_SET, pkt->payload);
    return 0;
}

// The count is sent in two bytes, low byte first, with the high byte fixed at 0.
int32_t brontal_rcv_cbk_get_tracking_num(const BrontalPacket* pkt, uint32_t, uint32_t)
{
    if (pkt == nullptr) {
        return -1;
    }
    const uint8_t out[2] = {BRONTAL_TRACKING_CATEGORIES, 0};
    reply(pkt, sizeof(out), out);
    return 0;
}

// One request produces a series of packets, category after category, each with the request's group
// and id. The sends pause after every packet, so this handler holds its thread for a noticeable
// time: the nineteen rows listed need at least 1.9 seconds when each fits in one packet.
int32_t brontal_rcv_cbk_get_tracking_para(const BrontalPacket* pkt, uint32_t, uint32_t)
{
    if (pkt == nullptr) {
        return -1;
    }
    for (uint8_t i = 0; i < BRONTAL_TRACKING_CATEGORIES; ++i) {
        std::array<char, BRONTAL_TRACKING_TEXT_SIZE> text{};
        const int32_t len = guiWrapperProtocolBrontalGetTrackingstr(i, text.data());
        // A category whose text could not be built is skipped and the following ones are still
        // sent.
        if (len >= 0) {
            guiWrapperProtocolBrontalSndTrackingstr(pkt, i, text.data(), static_cast<uint32_t>(len));
        }
    }
    return 0;
}

int32_t brontal_rcv_cbk_clr_tracking(const BrontalPacket* pkt, uint32_t, uint32_t)
{
    if (pkt == nullptr) {
        return -1;
    }
    evt(WIRELESS_EVT_TRACKING_RESET);
    return 0;
}

// The category is a position in g_evt_track_inf and the item a position in its itemKeys, not the
// numbers printed in the JSON.
uint32_t trackingGet(uint32_t category, uint8_t item)
{
    const BrontalTrackingGet get = gTrackingGet.load();
    return get != nullptr ? get(category, item) : 0;
}

// Deleting the root also frees the objects added beneath it, so child pointers must not be given
// an owner of their own.
struct JsonFree {
    void operator()(cJSON* j) const { cJSON_Delete(j); }
};
// cJSON_Print allocates through cJSON's own hooks, so the text has to be released through
// cJSON_free rather than delete.
struct TextFree {
    void operator()(char* t) const { cJSON_free(t); }
};

}  // namespace

// Ids are counted separately in each group and do not line up: the source is read with 0x06 but
// set with 0x02. A new row goes before the end row and needs BRONTAL_CMD_ROWS raised; otherwise
// the array has too many initialisers and does not compile.
const ProtocolBrontalCmdEntry gBrontalCmdTable[BRONTAL_CMD_ROWS + 1] = {
    {BRONTAL_GROUP_GET, 0x01, nullptr},
    {BRONTAL_GROUP_GET, 0x06, brontal_rcv_cbk_get_src},
    {BRONTAL_GROUP_GET, 0x07, brontal_rcv_cbk_get_vol},
    {BRONTAL_GROUP_GET, 0x08, brontal_rcv_cbk_get_eq},
    {BRONTAL_GROUP_GET, 0x0A, brontal_rcv_cbk_get_tone_vol},
    {BRONTAL_GROUP_GET, 0x0B, brontal_rcv_cbk_get_auto_standby_time},
    {BRONTAL_GROUP_GET, 0x0C, brontal_rcv_cbk_get_auto_screensaver_time},
    {BRONTAL_GROUP_GET, 0x0D, brontal_rcv_cbk_get_pwr_en},
    {BRONTAL_GROUP_GET, 0x0E, brontal_rcv_cbk_get_mute},
    {BRONTAL_GROUP_GET, 0x0F, brontal_rcv_cbk_get_lcd_dimmer},
    {BRONTAL_GROUP_GET, 0x10, brontal_rcv_cbk_get_led_dimmer},
    {BRONTAL_GROUP_GET, 0x17, brontal_rcv_cbk_get_new_auto_standby_time},
    {BRONTAL_GROUP_GET, 0x18, brontal_rcv_cbk_get_xupmix},
    {BRONTAL_GROUP_SET, 0x01, nullptr},
    {BRONTAL_GROUP_SET, 0x02, brontal_rcv_cbk_set_src},
    {BRONTAL_GROUP_SET, 0x03, brontal_rcv_cbk_set_vol},
    {BRONTAL_GROUP_SET, 0x04, brontal_rcv_cbk_set_eq},
    {BRONTAL_GROUP_SET, 0x06, brontal_rcv_cbk_set_tone_vol},
    {BRONTAL_GROUP_SET, 0x07, brontal_rcv_cbk_set_auto_standby_time},
    {BRONTAL_GROUP_SET, 0x08, brontal_rcv_cbk_set_auto_screensaver_time},
    {BRONTAL_GROUP_SET, 0x09, brontal_rcv_cbk_set_pwr_en},
    {BRONTAL_GROUP_SET, 0x0A, brontal_rcv_cbk_set_mute},
    {BRONTAL_GROUP_SET, 0x0B, brontal_rcv_cbk_set_factory_reset},
    {BRONTAL_GROUP_SET, 0x0C, brontal_rcv_cbk_set_lcd_dimmer},
    {BRONTAL_GROUP_SET, 0x0E, brontal_rcv_cbk_set_led_dimmer},
    {BRONTAL_GROUP_SET, 0x15, brontal_rcv_cbk_set_new_auto_standby_time},
    {BRONTAL_GROUP_SET, 0x16, brontal_rcv_cbk_set_xupmix},
    {BRONTAL_GROUP_TRACKING, 0x01, brontal_rcv_cbk_get_tracking_num},
    {BRONTAL_GROUP_TRACKING, 0x02, brontal_rcv_cbk_get_tracking_para},
    {BRONTAL_GROUP_TRACKING, 0x03, brontal_rcv_cbk_clr_tracking},
    {0, 0, nullptr},
};

// Replaces both getters; passing null for one returns its readers to their zero defaults.
void guiWrapperProtocolBrontalGuiGetRegister(BrontalGuiSettingGet settingGet, BrontalTrackingGet trackingGet)
{
    gGuiSettingGet = settingGet;
    gTrackingGet = trackingGet;
}

void guiWrapperProtocolBrontalHubSndRegister(BrontalHubSnd snd)
{
    gHubSnd = snd;
}

void guiWrapperProtocolBrontalWrapperCbkSet(const BrontalWrapperCbk* cbk)
{
    // A null table stands for an empty one, which is how the getters are withdrawn.
    const BrontalWrapperCbk c = cbk != nullptr ? *cbk : BrontalWrapperCbk{};
    gWrapperCbk.settingGet = c.settingGet;
    gWrapperCbk.volGet = c.volGet;
    gWrapperCbk.xupmixGet = c.xupmixGet;
    gWrapperCbk.cusEqGet = c.cusEqGet;
    gWrapperCbk.cusEqPointGet = c.cusEqPointGet;
}

// Device source 3 becomes app code 2 in direction 1; app code 5 becomes device source 1 in
// direction 0.
int32_t guiWrapperProtocolBrontalSrcPareScaler(uint8_t direction, uint8_t* device, uint8_t* app)
{
    return convert(kSrcTable, direction, device, app);
}

int32_t guiWrapperProtocolBrontalStandbyPareScaler(uint8_t direction, uint8_t* device, uint8_t* app)
{
    return convert(kStandbyTable, direction, device, app);
}

// Device code 3 pairs with app code 0, and device codes 0 to 2 are one lower than the app's.
int32_t guiWrapperProtocolBrontalScreensaverPareScaler(uint8_t direction, uint8_t* device, uint8_t* app)
{
    return convert(kScreensaverTable, direction, device, app);
}

// A miss still fills the output, 9 towards the app and 8 towards the device; the EQ converter
// relies on this and ignores the result.
int32_t guiWrapperProtocolBrontalEqModePareScaler(uint8_t direction, uint8_t* device, uint8_t* app)
{
    return convert(kEqModeTable, direction, device, app);
}

// Direction 1 turns a code into minutes, any other direction turns minutes into a code. Never
// survives the round trip although it is not in the list: code 8 gives 0 minutes, and 0 minutes is
// not found, which gives code 8 again.
void standby_time_pare_scaler(uint8_t direction, uint8_t* code, uint16_t* minutes)
{
    if (code == nullptr || minutes == nullptr) {
        DBG_MOD_ERR(gBrontalDbg, "Param Error!");
        return;
    }
    if (direction == 1) {
        *minutes = *code < kStandbyMinutes.size() ? kStandbyMinutes[*code] : 0;
        return;
    }
    // The match has to be exact; its distance from the start of the list is the code, so 240 gives
    // 3.
    const auto* at = std::find(kStandbyMinutes.begin(), kStandbyMinutes.end(), *minutes);
    *code = at != kStandbyMinutes.end() ? static_cast<uint8_t>(at - kStandbyMinutes.begin()) : kStandbyNever;
}

// Direction 1 writes the device's EQ into the packet's payload and length. The other direction
// applies a packet to an EQ that the caller has filled beforehand, changing the mode, the
// frequencies and those gains the packet carries. The packet's group and id are left alone.
void guiWrapperProtocolBrontalEqGainPareScaler(uint8_t direction, BrontalCusEq* eq, BrontalPacket* pkt)
{
    if (eq == nullptr || pkt == nullptr) {
        DBG_MOD_ERR(gBrontalDbg, "Param Error!");
        return;
    }
    if (direction == 1) {
        // A mode wider than a byte is turned into 0xFF, which has no row, so it comes out as the
        // unknown code 9 and not as whichever mode its low byte happens to equal.
        uint8_t device = eq->mode <= 0xFF ? static_cast<uint8_t>(eq->mode) : 0xFF;
        uint8_t app = 0;
        guiWrapperProtocolBrontalEqModePareScaler(1, &device, &app);
        pkt->payload[0] = app;
        pkt->len = 1;
        // The test is on the device mode, so unknown modes also carry bands. Together the mode
        // byte and ten points of four bytes fill 41 bytes.
        if (eq->mode > kDeviceEqModeLastPreset) {
            for (uint32_t i = 0; i < BRONTAL_EQ_BANDS; ++i) {
                uint8_t* at = pkt->payload + 1 + kEqPointSize * i;
                sb::storeLe16(at, eq->band[i].freq);
                // The cast keeps the bit pattern of a negative gain: -3 is stored as FD FF, and
                // the reading side casts back to a signed value.
                sb::storeLe16(at + 2, static_cast<uint16_t>(eq->band[i].gain));
            }
            pkt->len = BRONTAL_EQ_PAYLOAD_SIZE;
        }
        return;
    }
    uint8_t app = pkt->payload[0];
    uint8_t device = 0;
    guiWrapperProtocolBrontalEqModePareScaler(0, &device, &app);
    eq->mode = device;
    // The fixed frequencies must be in place before the points are read, because a partial update
    // looks its bands up by them.
    for (uint32_t i = 0; i < BRONTAL_EQ_BANDS; ++i) {
        eq->band[i].freq = gBrontalEqFreq[i];
    }
    // A packet with just the mode byte leaves the caller's gains as they were.
    if (pkt->len <= 1) {
        return;
    }
    // Whole points after the mode byte: a length of 9 gives 2 and a length of 41 gives 10.
    // Leftover bytes that do not make a full point are ignored.
    const uint32_t count = (pkt->len - 1U) / kEqPointSize;
    // Guards the band array against a longer packet; by now the mode and frequencies are set, but
    // no gain has been changed.
    if (count > BRONTAL_EQ_BANDS) {
        DBG_MOD_ERR(gBrontalDbg, "error:cnt = %d!!!", static_cast<int>(count));
        return;
    }
    for (uint32_t p = 0; p < count; ++p) {
        const uint8_t* at = pkt->payload + 1 + kEqPointSize * p;
        const uint16_t freq = sb::loadLe16(at);
        const auto gain = static_cast<int16_t>(sb::loadLe16(at + 2));
        // A full set is applied by position and the frequencies in the packet are not looked at.
        if (count == BRONTAL_EQ_BANDS) {
            eq->band[p].gain = gain;
            continue;
        }
        // In a partial set the frequency names the band: 1000 goes to band 5, and a frequency that
        // is not in gBrontalEqFreq changes nothing.
        for (uint32_t i = 0; i < BRONTAL_EQ_BANDS; ++i) {
            if (eq->band[i].freq == freq) {
                eq->band[i].gain = gain;
                break;
            }
        }
    }
}

// Lays out the mode byte and points as the EQ converter does, but the first byte is the low byte
// of the mode as held, without translation to an app code.
void DspEqAnaly2BrontalEq(uint8_t out[BRONTAL_EQ_PAYLOAD_SIZE], const BrontalCusEq* eq)
{
    if (out == nullptr || eq == nullptr) {
        DBG_MOD_ERR(gBrontalDbg, "Param Error!");
        return;
    }
    out[0] = static_cast<uint8_t>(eq->mode & 0xFF);
    for (uint32_t i = 0; i < BRONTAL_EQ_BANDS; ++i) {
        uint8_t* at = out + 1 + kEqPointSize * i;
        sb::storeLe16(at, eq->band[i].freq);
        sb::storeLe16(at + 2, static_cast<uint16_t>(eq->band[i].gain));
    }
    for (uint32_t i = 0; i < BRONTAL_EQ_PAYLOAD_SIZE; ++i) {
        DBG_MOD_API(gBrontalDbg, "eq data[%d] %02x", static_cast<int>(i), out[i]);
    }
}

// Builds one category's usage counters as compact JSON text. Returns the length without the
// terminator, or -1 when the arguments are bad or cJSON runs out of memory; out is not written in
// that case.
int32_t guiWrapperProtocolBrontalGetTrackingstr(uint8_t index, char out[BRONTAL_TRACKING_TEXT_SIZE])
{
    if (out == nullptr || index >= BRONTAL_TRACKING_CATEGORIES) {
        DBG_MOD_ERR(gBrontalDbg, "Param Error!");
        return -1;
    }
    const TrackingCategory& cat = g_evt_track_inf[index];
    std::unique_ptr<cJSON, JsonFree> root(cJSON_CreateObject());
    if (root == nullptr) {
        DBG_MOD_ERR(gBrontalDbg, "bt_json_status null.");
        return -1;
    }
    if (cat.items == 0) {
        if (cJSON_AddNumberToObject(root.get(), cat.key, trackingGet(index, 0)) == nullptr) {
            DBG_MOD_ERR(gBrontalDbg, "bt_json_status null.");
            return -1;
        }
    } else {
        // The new object belongs to root and goes with it, so the early returns below need no
        // cleanup.
        cJSON* items = cJSON_AddObjectToObject(root.get(), cat.key);
        if (items == nullptr) {
            DBG_MOD_ERR(gBrontalDbg, "bt_json_status null.");
            return -1;
        }
        for (uint8_t i = 0; i < cat.items; ++i) {
            if (cJSON_AddNumberToObject(items, cat.itemKeys[i], trackingGet(index, i)) == nullptr) {
                DBG_MOD_ERR(gBrontalDbg, "bt_json_status null.");
                return -1;
            }
        }
    }
    // The formatted print puts in line feeds and tabs, which the loop below drops: a single
    // counter of 5 under key "1" ends up as {"1":5}.
    std::unique_ptr<char, TextFree> text(cJSON_Print(root.get()));
    if (text == nullptr) {
        DBG_MOD_ERR(gBrontalDbg, "=== cjson null.");
        return -1;
    }
    // Line feeds and tabs are left out; a text that still does not fit is cut, never overrun.
    uint32_t n = 0;
    for (const char* c = text.get(); *c != '\0'; ++c) {
        if (*c == '\n' || *c == '\t') {
            continue;
        }
        // One byte is held back for the terminator, so n can reach at most
        // BRONTAL_TRACKING_TEXT_SIZE - 1.
        if (n + 1 >= BRONTAL_TRACKING_TEXT_SIZE) {
            DBG_MOD_ERR(gBrontalDbg, "tracking text of category %d cut at %d bytes", index, static_cast<int>(n));
            break;
        }
        out[n++] = *c;
    }
    out[n] = '\0';
    return static_cast<int32_t>(n);
}

// Splits a category's text into numbered packets, each with its own head and check bytes. Every
// packet states the total count and its own number from 0, which is enough to put the text
// together again. An empty text is refused, as it would make no packets.
void guiWrapperProtocolBrontalSndTrackingstr(const BrontalPacket* req, uint8_t index, const char* text, uint32_t len)
{
    if (text == nullptr) {
        DBG_MOD_ERR(gBrontalDbg, "Error: string pointer is null.");
        return;
    }
    if (req == nullptr || len == 0) {
        DBG_MOD_ERR(gBrontalDbg, "Param Error!");
        return;
    }
    // Rounds up, so a text one byte longer than two chunks makes three packets.
    const uint32_t count = len / BRONTAL_TRACKING_CHUNK + (len % BRONTAL_TRACKING_CHUNK != 0 ? 1 : 0);
    for (uint32_t number = 0; number < count; ++number) {
        const uint32_t from = number * BRONTAL_TRACKING_CHUNK;
        // The last packet carries what remains, which may be less than a full chunk.
        const uint32_t chunk = std::min(BRONTAL_TRACKING_CHUNK, len - from);
        std::array<uint8_t, kTrackingHeadSize + BRONTAL_TRACKING_CHUNK + kTrackingCheckSize> out{};
        out[0] = index;
        out[1] = 0;
        sb::storeLe16(out.data() + 2, static_cast<uint16_t>(count));
        sb::storeLe16(out.data() + 4, static_cast<uint16_t>(number));
        sb::storeLe16(out.data() + 6, static_cast<uint16_t>(chunk));
        std::memcpy(out.data() + kTrackingHeadSize, text + from, chunk);
        std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
        unsigned int mdLen = 0;
        // The digest covers this packet's piece of text, not the head and not the whole text. If
        // it fails, the remaining packets are not sent either.
        if (EVP_Digest(text + from, chunk, md.data(), &mdLen, EVP_md5(), nullptr) != 1 || mdLen != 16) {
            DBG_MOD_ERR(gBrontalDbg, "md5 failed!");
            return;
        }
        char hex[33] = {};
        for (unsigned int i = 0; i < mdLen; ++i) {
            // Each call writes two digits and a terminator that the next call overwrites; 16 bytes
            // need 32 digits plus the final terminator.
            std::snprintf(hex + 2 * i, 3, "%02x", md[i]);
        }
        DBG_MOD_API(gBrontalDbg, "=== md5:%s", hex);
        // Bytes 12 to 15 of the digest go directly behind the text, so in a short last packet they
        // sit before the end of the buffer.
        std::memcpy(out.data() + kTrackingHeadSize + chunk, md.data() + 12, kTrackingCheckSize);
        reply(req, static_cast<uint16_t>(kTrackingHeadSize + chunk + kTrackingCheckSize), out.data());
        std::this_thread::sleep_for(kTrackingPause);
    }
}
