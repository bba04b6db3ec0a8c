/*
 * Turns the events that the link protocols raise into GUI messages and wrapper calls, and hands
 * raw packets between the driver slots and the protocols that speak on them. Received bytes go
 * from the driver to the slot's protocols, which report back through one event callback. That
 * callback first parks certain Bluetooth events while the GUI wakes, then tries the special
 * handlers, and last looks the event up in a table. A parked event sits in one shared record until
 * a timer replays it through the same callback. The key callback must be set before the init call,
 * which passes it on once.
 */
#include "main/gui/link/wireless_protocol.h"

#include "common/support/support.h"
#include "main/gui/link/link_log.h"
#include "main/gui/link/protocol_ats2835.h"
#include "main/gui/link/protocol_ats2853.h"
#include "main/gui/link/protocol_brontal.h"
#include "main/gui/link/protocol_ota.h"
#include "main/gui/link/protocol_wavrel.h"
#include "main/gui/link/wireless_dev.h"
#include "main/gui/link/wireless_drv.h"
#include "main/gui/msg/gui_msg.h"
#include "main/timerd/gui_timer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

namespace {

// How a table row turns the event's parameter into message data. Every kind but None needs a
// parameter, and sendRow refuses the event when it is null.
enum class Payload : uint8_t {
    None,
    Byte,  // the parameter's first byte
    // Only the low byte reaches the GUI: a parameter of 0x012C goes out as the single byte 0x2C.
    U16,   // the low byte of a 16-bit parameter
    Bytes, // `size` bytes of the parameter
};

// One event and the one GUI message it becomes. The lookup stops at the first row whose evt
// matches, so a second row for the same event would have no effect.
struct EvtRow {
    WirelessProtocolEvt evt;
    uint16_t guiId;
    Payload payload;
    // Read for Byte and Bytes only; a U16 row sends one byte whatever stands here, and a None row
    // sends no data.
    uint8_t size;
};

// The byte counts sent from here are also what the raising protocol must supply, since an event
// carries a bare pointer without a length.
constexpr uint8_t kOtaInquireSize = 45;
constexpr uint8_t kMacSize = 8;
constexpr uint8_t kUuidSize = 3;
constexpr uint32_t kUpgradeModuleBt = 7;
// Added to the receiver's offset from the subwoofer's progress event: 4, 5 and 6 for the three
// receivers.
constexpr uint32_t kUpgradeModuleSub = 4;  // then the left and the right surround
// These two values lead the link-state packet given to btSndPacket; one data byte, 1 or 0, follows
// them.
constexpr uint8_t kBtCmdGroup = 0x81;
constexpr uint8_t kBtCmdWirelessLink = 0x2D;

// The events that become one GUI message; the others are handled one by one below.
constexpr EvtRow kEvtTable[] = {
    {WIRELESS_EVT_POWER_ON, E_GUI_USR_EVT_POWER_ON, Payload::None, 0},
    {WIRELESS_EVT_POWER_OFF, E_GUI_USR_EVT_POWER_IDLE, Payload::None, 0},
    {WIRELESS_EVT_AUTO_STANDBY_SET, E_GUI_USR_EVT_AUTO_STANDBY_SET, Payload::Byte, 1},
    {WIRELESS_EVT_AUTO_SCREENSAVER_SET, E_GUI_USR_EVT_AUTO_SCREENSAVER_SET, Payload::U16, 1},
    {WIRELESS_EVT_LCD_DIMMER_SET, E_GUI_USR_EVT_LCD_DIMMER_SET, Payload::U16, 1},
    {WIRELESS_EVT_LED_DIMMER_SET, E_GUI_USR_EVT_LED_DIMMER_SET, Payload::U16, 1},
    {WIRELESS_EVT_AUD_CONN_STS_READ, E_GUI_USR_EVT_5P8_CONN_STS_READ, Payload::None, 0},
    {WIRELESS_EVT_SRC_SEL, E_GUI_USR_EVT_SRC_SEL, Payload::Byte, 1},
    {WIRELESS_EVT_SRC_BT, E_GUI_USR_EVT_SRC_BT, Payload::None, 0},
    {WIRELESS_EVT_MUTE_SET, E_GUI_USR_EVT_MUTE_SET, Payload::Byte, 1},
    {WIRELESS_EVT_VOL_SET, E_GUI_USR_EVT_VOL_SET, Payload::Byte, 1},
    {WIRELESS_EVT_TONE_VOL_SET, E_GUI_USR_EVT_TONE_VOL_SET, Payload::Byte, 1},
    {WIRELESS_EVT_BASS_SET, E_GUI_USR_EVT_BASS_SET, Payload::Byte, 1},
    {WIRELESS_EVT_CENTER_SET, E_GUI_USR_EVT_CENTER_SET, Payload::Byte, 1},
    {WIRELESS_EVT_TREBLE_SET, E_GUI_USR_EVT_TREBLE_SET, Payload::Byte, 1},
    {WIRELESS_EVT_SUR_SET, E_GUI_USR_EVT_SUR_SET, Payload::Byte, 1},
    {WIRELESS_EVT_HEIGHT_SET, E_GUI_USR_EVT_HEIGHT_SET, Payload::Byte, 1},
    {WIRELESS_EVT_USB_PLAY_MODE_SET, E_GUI_USR_EVT_MUSIC_PLAY_MODE_SEL, Payload::Byte, 1},
    {WIRELESS_EVT_USB_PLAY, E_GUI_USR_EVT_MUSIC_USB_PLAY, Payload::None, 0},
    {WIRELESS_EVT_USB_PAUSE, E_GUI_USR_EVT_MUSIC_USB_PLAY, Payload::None, 0},
    {WIRELESS_EVT_USB_PREV, E_GUI_USR_EVT_MUSIC_USB_PREV, Payload::None, 0},
    {WIRELESS_EVT_USB_NEXT, E_GUI_USR_EVT_MUSIC_USB_NEXT, Payload::None, 0},
    {WIRELESS_EVT_BT_PAIRING, E_GUI_SYS_EVT_BT_PAIRING, Payload::None, 0},
    {WIRELESS_EVT_BT_DISCONNECTED, E_GUI_SYS_EVT_BT_DISCONNECTED, Payload::None, 0},
    {WIRELESS_EVT_BT_MUSIC_PAUSED, E_GUI_SYS_EVT_BT_STS_5, Payload::None, 0},
    {WIRELESS_EVT_BT_MUSIC_PLAYING, E_GUI_SYS_EVT_BT_STS_6, Payload::None, 0},
    {WIRELESS_EVT_BT_DISCONNECTED_QUIET, E_GUI_SYS_EVT_BT_STS_8021, Payload::None, 0},
    {WIRELESS_EVT_BT_DISCONNECTED_QUIET_2, E_GUI_SYS_EVT_BT_STS_8022, Payload::None, 0},
    {WIRELESS_EVT_BT_VOL, E_GUI_SYS_EVT_BT_VOL, Payload::Byte, 1},
    {WIRELESS_EVT_BT_UPG_STATUS, E_GUI_SYS_EVT_RESERVED_8024, Payload::Byte, 1},
    {WIRELESS_EVT_BT_UPG_ERR_CODE, E_GUI_SYS_EVT_RESERVED_8025, Payload::Byte, 1},
    {WIRELESS_EVT_BT_MAC, E_GUI_SYS_EVT_BT_MAC, Payload::Bytes, kMacSize},
    {WIRELESS_EVT_BT_MUSIC_PLAY, E_GUI_USR_EVT_MUSIC_BT_PLAY, Payload::None, 0},
    {WIRELESS_EVT_BT_MUSIC_PAUSE, E_GUI_USR_EVT_MUSIC_BT_PLAY, Payload::None, 0},
    {WIRELESS_EVT_BT_MUSIC_PREV, E_GUI_USR_EVT_MUSIC_BT_PREV, Payload::None, 0},
    {WIRELESS_EVT_BT_MUSIC_NEXT, E_GUI_USR_EVT_MUSIC_BT_NEXT, Payload::None, 0},
    {WIRELESS_EVT_AUD_PAIRING, E_GUI_SYS_EVT_WIRELESS_AUD_STS_1, Payload::None, 0},
    {WIRELESS_EVT_AUD_PAIR_STOPPED, E_GUI_SYS_EVT_WIRELESS_AUD_STS_2, Payload::None, 0},
    {WIRELESS_EVT_OTA_DOWNLOAD_START, E_GUI_SYS_EVT_OTA_DOWNLOAD_ON, Payload::None, 0},
    // The CEC name travels by value: the 14-byte name field.
    {WIRELESS_EVT_CEC_NAME_SET, E_GUI_SYS_EVT_NAND_PARAM_SET, Payload::Bytes, ATS2853_CEC_NAME_LEN},
    {WIRELESS_EVT_PDT_SRC_BT, E_GUI_PDT_EVT_SRC_BT, Payload::None, 0},
    {WIRELESS_EVT_PDT_SRC_AUX, E_GUI_PDT_EVT_SRC_AUX, Payload::None, 0},
    {WIRELESS_EVT_PDT_SRC_OPT, E_GUI_PDT_EVT_SRC_OPT, Payload::None, 0},
    {WIRELESS_EVT_PDT_SRC_COAX, E_GUI_PDT_EVT_RESERVED_F003, Payload::None, 0},
    {WIRELESS_EVT_PDT_SRC_ARC, E_GUI_PDT_EVT_SRC_ARC, Payload::None, 0},
    {WIRELESS_EVT_PDT_SRC_USB, E_GUI_PDT_EVT_SRC_USB, Payload::None, 0},
    {WIRELESS_EVT_PDT_SRC_HDMI, E_GUI_PDT_EVT_SRC_HDMI, Payload::None, 0},
    {WIRELESS_EVT_PCBA_MODE, E_GUI_USR_EVT_PCBA_TEST_ON, Payload::None, 0},
    {WIRELESS_EVT_PDT_SALES_COUNTRY_SET, E_GUI_PDT_EVT_SALES_COUNTRY_SET, Payload::Byte, 1},
    {WIRELESS_EVT_PDT_ERP, E_GUI_PDT_EVT_ERP_MODE_ON, Payload::None, 0},
    {WIRELESS_EVT_PDT_WIRELESS, E_GUI_PDT_EVT_WIRELESS_PACKET, Payload::None, 0},
    {WIRELESS_EVT_PDT_DISP_TEST, E_GUI_PDT_EVT_DISP_TEST, Payload::None, 0},
    {WIRELESS_EVT_PDT_VOL_SET, E_GUI_PDT_EVT_VOL_PERCENT_SET, Payload::Byte, 1},
    {WIRELESS_EVT_PDT_POWER_OFF, E_GUI_PDT_EVT_FACTORY_RESET, Payload::None, 0},
    {WIRELESS_EVT_PDT_NOP, E_GUI_PDT_EVT_NOP, Payload::None, 0},
    {WIRELESS_EVT_PDT_DSP_VER_READ, E_GUI_PDT_EVT_BT_PACKET, Payload::None, 0},
    {WIRELESS_EVT_PDT_HDMI_VER_READ, E_GUI_PDT_EVT_HDMI_VERSION_REPORT, Payload::None, 0},
    {WIRELESS_EVT_PDT_EQ_SET, E_GUI_PDT_EVT_EQ_SET, Payload::Byte, 1},
    {WIRELESS_EVT_PDT_RX_LED_SET, E_GUI_PDT_EVT_WIRELESS_AUD_PACKET, Payload::Byte, 1},
    {WIRELESS_EVT_PDT_DIMMER_SET, E_GUI_PDT_EVT_DIMMER_SET, Payload::Byte, 1},
    {WIRELESS_EVT_PDT_DISP_STR, E_GUI_PDT_EVT_DISP_PDT, Payload::Byte, 1},
    {WIRELESS_EVT_PDT_BYPASS, E_GUI_PDT_EVT_BYPASS_MODE_ON, Payload::None, 0},
    {WIRELESS_EVT_PDT_AUD_PAIR, E_GUI_USR_EVT_WIRELESS_AUD_START_PAIR, Payload::None, 0},
    {WIRELESS_EVT_FACTORY_RESET, E_GUI_USR_EVT_FACTORY_RESET, Payload::None, 0},
    {WIRELESS_EVT_UUID_READ, E_GUI_USR_EVT_UUID_READ, Payload::None, 0},
    {WIRELESS_EVT_UUID_WRITE, E_GUI_USR_EVT_UUID_WRITE, Payload::Bytes, kUuidSize},
    {WIRELESS_EVT_REBOOT, E_GUI_SYS_EVT_SYS_REBOOT, Payload::None, 0},
    {WIRELESS_EVT_XUPMIX_SET, E_GUI_USR_EVT_XUPMIX_SET, Payload::Byte, 1},
    {WIRELESS_EVT_TRACKING_RESET, E_GUI_USR_EVT_TRACKING_RESET, Payload::None, 0},
};

// EQ modes 0 to 5; modes 2 and 3 map crosswise.
constexpr std::array<uint16_t, 6> kEqModeEvt = {E_GUI_USR_EVT_EQ_SEL_0, E_GUI_USR_EVT_EQ_SEL_1,
                                                E_GUI_USR_EVT_EQ_SEL_3, E_GUI_USR_EVT_EQ_SEL_2,
                                                E_GUI_USR_EVT_EQ_SEL_4, E_GUI_USR_EVT_EQ_SEL_5};
// Modes 6 and 7 lie just past the end of kEqModeEvt and send the whole record, where the lower
// modes send a bare message id.
constexpr uint32_t kEqModeStyleList = 6;
constexpr uint32_t kEqModeCustom = 7;
// Counts the whole record, including the 32-bit mode word at its start.
constexpr uint8_t kCusEqRecordSize = 44;

constexpr uint32_t kSourceStateMin = 15;  // any state above is a source state or later

// The parked event is shared by the unpack thread and the timer's thread.
struct {
    // Guards evt, param and hasParam as one set, so that the timer's thread cannot pair a new
    // event with an old volume.
    std::mutex lock;
    // Zero does not mean empty, as it is also WIRELESS_EVT_POWER_ON. The record has meaning only
    // after park has filled it.
    uint16_t evt = 0;
    uint8_t param = 0;  // WIRELESS_EVT_BT_VOL's volume byte
    // Tells a volume of 0 from no parameter at all. Without it a replayed volume 0 could not be
    // told from a status event.
    bool hasParam = false;
    // The timer id, with 0 for not created. It is atomic because it is read and swapped outside
    // the lock.
    std::atomic<uint32_t> timer{0};
} gGuiWrapperWirelessProtocolThisObj;

// Only stored here. The init call reads it and registers it with the ATS2853 protocol, so a value
// set later takes effect at the next init.
std::atomic<WirelessProtocolKeyCbk> gKeyCbk{nullptr};

// Set at the wrapper layer's start, read on the unpack threads.
struct {
    // The decltype takes each slot's type from the public struct's member, so a changed signature
    // there carries over here. Each slot is atomic by itself, but the set as a whole is not.
    std::atomic<decltype(WirelessProtocolWrapperCbk::btSndPacket)> btSndPacket{nullptr};
    std::atomic<decltype(WirelessProtocolWrapperCbk::connStateReport)> connStateReport{nullptr};
    std::atomic<decltype(WirelessProtocolWrapperCbk::disconnStateReport)> disconnStateReport{nullptr};
    std::atomic<decltype(WirelessProtocolWrapperCbk::rfBandSet)> rfBandSet{nullptr};
    std::atomic<decltype(WirelessProtocolWrapperCbk::otaDisconnHandle)> otaDisconnHandle{nullptr};
    std::atomic<decltype(WirelessProtocolWrapperCbk::otaDownloadContinue)> otaDownloadContinue{nullptr};
    std::atomic<decltype(WirelessProtocolWrapperCbk::otaUpgradeStop)> otaUpgradeStop{nullptr};
    std::atomic<decltype(WirelessProtocolWrapperCbk::musicTimerReset)> musicTimerReset{nullptr};
    std::atomic<decltype(WirelessProtocolWrapperCbk::musicAutoScreensaverLock)> musicAutoScreensaverLock{nullptr};
} gWrapperCbk;

// Calls the registered wrapper call, if any.
template <typename Fn, typename... Args>
void wrapperCall(const std::atomic<Fn>& slot, Args... args)
{
    // The pointer is loaded once and then both tested and called. Loading it a second time for the
    // call could yield null if the slot were cleared in between.
    if (const Fn fn = slot.load(); fn != nullptr) {
        fn(args...);
    }
}

bool isParkedEvt(uint16_t evt)
{
    // Events 26, 27 and 29 to 32. WIRELESS_EVT_BT_CONNECTED (28) falls in the gap and goes to the
    // GUI at once, even while it wakes. The range test relies on the enum keeping 29 to 32
    // together.
    return evt == WIRELESS_EVT_BT_PAIRING || evt == WIRELESS_EVT_BT_DISCONNECTED ||
           (evt >= WIRELESS_EVT_BT_MUSIC_PAUSED && evt <= WIRELESS_EVT_BT_DISCONNECTED_QUIET_2);
}

uint16_t u16Of(const uint8_t* param)
{
    uint16_t v = 0;
    // Copying the bytes avoids a misaligned read, as param may point anywhere into a packet. The
    // value is taken in the processor's byte order, and the caller must have ruled out null.
    std::memcpy(&v, param, sizeof(v));
    return v;
}

uint32_t u32Of(const uint8_t* param)
{
    uint32_t v = 0;
    std::memcpy(&v, param, sizeof(v));
    return v;
}

void guiWrapperWirelessProtocolGuiMsgSnd(uint16_t id, const uint8_t* data, uint16_t len)
{
    GuiMsg msg{};
    msg.msg_id = id;
    // The length is capped before it is narrowed to the 8-bit msg_size and before the copy, so
    // data longer than the message holds is cut off without a report.
    const uint16_t n = std::min<uint16_t>(len, GUI_MSG_DATA_SIZE);
    msg.msg_size = static_cast<uint8_t>(n);
    if (data != nullptr && n != 0) {
        std::memcpy(msg.data, data, n);
    }
    guiManagerAppMsgSnd(&msg);
}

void sendRow(const EvtRow& row, const uint8_t* param)
{
    if (row.payload == Payload::None) {
        guiWrapperWirelessProtocolGuiMsgSnd(row.guiId, nullptr, 0);
        return;
    }
    // Checked after the None case, because events without data normally arrive with a null
    // parameter.
    if (param == nullptr) {
        DBG_MOD_ERR(gWirelessDbg, "Param Error!");
        return;
    }
    if (row.payload == Payload::U16) {
        const uint8_t low = static_cast<uint8_t>(u16Of(param) & 0xFF);
        guiWrapperWirelessProtocolGuiMsgSnd(row.guiId, &low, 1);
        return;
    }
    // Byte and Bytes share this path, since the row's size already says 1 for a Byte.
    guiWrapperWirelessProtocolGuiMsgSnd(row.guiId, param, row.size);
}

void upgradePercentSnd(uint32_t module, const uint8_t* param)
{
    if (param == nullptr) {
        DBG_MOD_ERR(gWirelessDbg, "Param Error!");
        return;
    }
    // A GuiUpgradePercent as the GUI's handler reads it: u32 module, u16 percent (little-endian),
    // then neither reboot nor factory reset.
    std::array<uint8_t, 8> data{};
    // For the left surround at 50 percent the eight bytes are 05 00 00 00 32 00 00 00; the last
    // two keep the zeros from the array's initialization.
    sb::storeLe32(data.data(), module);
    sb::storeLe16(data.data() + 4, u16Of(param));
    guiWrapperWirelessProtocolGuiMsgSnd(E_GUI_SYS_EVT_UPGRADE_PERCENT, data.data(), data.size());
}

void eqSnd(const uint8_t* param)
{
    if (param == nullptr) {
        DBG_MOD_ERR(gWirelessDbg, "Param Error!");
        return;
    }
    // The mode is the record's first four bytes, so at least those must be present even for a
    // plain mode. Mode 2 sends E_GUI_USR_EVT_EQ_SEL_3 without data, mode 7 sends all 44 bytes, and
    // mode 8 or above sends nothing.
    const uint32_t mode = u32Of(param);
    if (mode == kEqModeStyleList) {
        guiWrapperWirelessProtocolGuiMsgSnd(E_GUI_USR_EVT_EQ_SEL_6, param, kCusEqRecordSize);
    } else if (mode == kEqModeCustom) {
        guiWrapperWirelessProtocolGuiMsgSnd(E_GUI_USR_EVT_EQ_SEL_7, param, kCusEqRecordSize);
    } else if (mode < kEqModeEvt.size()) {
        guiWrapperWirelessProtocolGuiMsgSnd(kEqModeEvt[mode], nullptr, 0);
    }
}

// Stores the event for the timer to replay. There is room for one only: a newer event replaces a
// waiting one, whichever kind it is, and sets the timer anew.
void park(uint16_t evt, const uint8_t* param, uint32_t ms)
{
    auto& hub = gGuiWrapperWirelessProtocolThisObj;
    {
        std::lock_guard<std::mutex> guard(hub.lock);
        hub.evt = evt;
        hub.hasParam = param != nullptr;
        // The byte itself is copied, because the caller's pointer is valid only during the
        // callback and the replay comes later.
        hub.param = param != nullptr ? param[0] : 0;
    }
    // Set after the record is written, so that the expiry started here finds this event or a newer
    // one.
    guiTimerSet(hub.timer.load(), ms, 0);
}

void wirelessLinkSnd(uint8_t up)
{
    // The data pointer refers to this function's own argument, so the registered call must finish
    // with it before it returns.
    wrapperCall(gWrapperCbk.btSndPacket, kBtCmdGroup, kBtCmdWirelessLink, static_cast<uint8_t>(1), &up);
}

// While the GUI wakes (state ON), the Bluetooth status events and the Bluetooth volume wait on the
// timer; true when the event was parked (or dropped for a missing volume).
bool parkedWhileWaking(uint16_t evt, const uint8_t* param)
{
    if (isParkedEvt(evt)) {
        // These events carry no parameter, so whatever came with them is dropped and the replay
        // passes null.
        park(evt, nullptr, WIRELESS_PROTOCOL_PARK_MS);
        return true;
    }
    if (evt != WIRELESS_EVT_BT_VOL) {
        return false;
    }
    if (param == nullptr) {
        DBG_MOD_ERR(gWirelessDbg, "Param Error!");
        // True here means consumed: the caller stops, and no volume message is sent or parked.
        return true;
    }
    park(evt, param, WIRELESS_PROTOCOL_PARK_VOL_MS);
    return true;
}

// The subwoofer and surround link events: the wrappers hear of the link, the GUI of its status,
// the Bluetooth module of the link state.
void audLinkSnd(uint16_t evt)
{
    switch (evt) {
    case WIRELESS_EVT_AUD_UNLINKED: {
        // The data byte of STS_3 and STS_4 names the receiver: 0 is the subwoofer, 1 the left
        // surround and 2 the right.
        const uint8_t zero = 0;
        wrapperCall(gWrapperCbk.disconnStateReport);
        wrapperCall(gWrapperCbk.otaDisconnHandle, static_cast<uint8_t>(1));
        guiWrapperWirelessProtocolGuiMsgSnd(E_GUI_SYS_EVT_WIRELESS_AUD_STS_3, &zero, 1);
        wirelessLinkSnd(0);
        break;
    }
    case WIRELESS_EVT_AUD_SUB_LINKED: {
        const uint8_t zero = 0;
        wrapperCall(gWrapperCbk.connStateReport);
        guiWrapperWirelessProtocolGuiMsgSnd(E_GUI_SYS_EVT_WIRELESS_AUD_STS_4, &zero, 1);
        wirelessLinkSnd(1);
        // Done only for the subwoofer. The surround events below send a GUI message and nothing
        // else, so neither the wrappers nor the Bluetooth module hear of them.
        wrapperCall(gWrapperCbk.rfBandSet, static_cast<uint8_t>(0));
        break;
    }
    case WIRELESS_EVT_AUD_SURL_LINKED:
    case WIRELESS_EVT_AUD_SURR_LINKED: {
        const uint8_t side = evt == WIRELESS_EVT_AUD_SURL_LINKED ? 1 : 2;
        guiWrapperWirelessProtocolGuiMsgSnd(E_GUI_SYS_EVT_WIRELESS_AUD_STS_4, &side, 1);
        break;
    }
    case WIRELESS_EVT_AUD_ALL_LINKED:
        guiWrapperWirelessProtocolGuiMsgSnd(E_GUI_SYS_EVT_WIRELESS_AUD_STS_5, nullptr, 0);
        break;
    default:
        break;
    }
}

// The events handled one by one, the OTA transfer's aside; true when handled.
bool ownEvt(uint16_t evt, const uint8_t* param, uint32_t state)
{
    // These events have no row in kEvtTable, so one that is removed here without gaining a row
    // would be dropped silently. The state argument serves only the log line.
    switch (evt) {
    case WIRELESS_EVT_EQ_SET:
        eqSnd(param);
        return true;
    case WIRELESS_EVT_BT_CONNECTED:
        DBG_MOD_ERR(gWirelessDbg, "sys_state=%d", static_cast<int>(state));
        guiWrapperWirelessProtocolGuiMsgSnd(E_GUI_SYS_EVT_BT_CONNECTED, nullptr, 0);
        return true;
    case WIRELESS_EVT_BT_UPG_PERCENT:
        upgradePercentSnd(kUpgradeModuleBt, param);
        return true;
    case WIRELESS_EVT_AUD_UNLINKED:
    case WIRELESS_EVT_AUD_SUB_LINKED:
    case WIRELESS_EVT_AUD_SURL_LINKED:
    case WIRELESS_EVT_AUD_SURR_LINKED:
    case WIRELESS_EVT_AUD_ALL_LINKED:
        audLinkSnd(evt);
        return true;
    case WIRELESS_EVT_AUD_SUB_PROGRESS:
    case WIRELESS_EVT_AUD_SURL_PROGRESS:
    case WIRELESS_EVT_AUD_SURR_PROGRESS:
        // The offset works because the three progress events are consecutive, which the header
        // asserts. Event 58, the right surround, gives 4 + (58 - 56) = 6.
        upgradePercentSnd(kUpgradeModuleSub + (evt - WIRELESS_EVT_AUD_SUB_PROGRESS), param);
        return true;
    default:
        return false;
    }
}

// The OTA transfer's events, each with a parameter; true when handled.
bool otaEvt(uint16_t evt, const uint8_t* param)
{
    // Sorting out foreign events first lets one null check serve all four.
    // WIRELESS_EVT_OTA_DOWNLOAD_START has no parameter and goes through the table instead.
    if (evt != WIRELESS_EVT_OTA_INQUIRE && evt != WIRELESS_EVT_OTA_DOWNLOAD_CONTINUE &&
        evt != WIRELESS_EVT_OTA_DOWNLOAD_STOP && evt != WIRELESS_EVT_OTA_UPGRADE) {
        return false;
    }
    if (param == nullptr) {
        DBG_MOD_ERR(gWirelessDbg, "Param Error!");
        return true;
    }
    switch (evt) {
    case WIRELESS_EVT_OTA_INQUIRE:
        // The lock is taken with the offer, before any download starts, and given back by the stop
        // event or the upgrade event below.
        wrapperCall(gWrapperCbk.musicAutoScreensaverLock, static_cast<uint8_t>(1));
        guiWrapperWirelessProtocolGuiMsgSnd(E_GUI_SYS_EVT_OTA_PERMIT_CHK, param, kOtaInquireSize);
        break;
    case WIRELESS_EVT_OTA_DOWNLOAD_CONTINUE: {
        // The piece travels as a record: a pointer does not fit a 32-bit word on every build.
        OtaDownloadPiece piece{};
        // Copied out because the byte pointer need not be aligned for the record. The piece goes
        // straight to the wrapper, not through a GUI message, while its data pointer is still
        // valid.
        std::memcpy(&piece, param, sizeof(piece));
        wrapperCall(gWrapperCbk.otaDownloadContinue, static_cast<const uint8_t*>(piece.data), piece.len);
        break;
    }
    case WIRELESS_EVT_OTA_DOWNLOAD_STOP:
        wrapperCall(gWrapperCbk.musicAutoScreensaverLock, static_cast<uint8_t>(0));
        guiWrapperWirelessProtocolGuiMsgSnd(E_GUI_SYS_EVT_OTA_DOWNLOAD_OFF, param, 1);
        break;
    case WIRELESS_EVT_OTA_UPGRADE:
        DBG_MOD_ERR(gWirelessDbg, "mod = %d!", param[0]);
        wrapperCall(gWrapperCbk.musicAutoScreensaverLock, static_cast<uint8_t>(0));
        // The first parameter byte, the module number, is widened to the 32-bit argument the
        // wrapper call takes.
        wrapperCall(gWrapperCbk.otaUpgradeStop, static_cast<uint32_t>(param[0]));
        break;
    default:
        break;
    }
    return true;
}

}  // namespace

void guiWrapperWirelessProtocolKeyCbkSet(WirelessProtocolKeyCbk cbk)
{
    gKeyCbk = cbk;
}

void guiWrapperWirelessProtocolWrapperCbkSet(const WirelessProtocolWrapperCbk* cbk)
{
    // A null argument is replaced by a default-constructed set, so the assignments below need no
    // check of their own. Every slot is overwritten, so a caller must pass the full set each time.
    const WirelessProtocolWrapperCbk c = cbk != nullptr ? *cbk : WirelessProtocolWrapperCbk{};
    gWrapperCbk.btSndPacket = c.btSndPacket;
    gWrapperCbk.connStateReport = c.connStateReport;
    gWrapperCbk.disconnStateReport = c.disconnStateReport;
    gWrapperCbk.rfBandSet = c.rfBandSet;
    gWrapperCbk.otaDisconnHandle = c.otaDisconnHandle;
    gWrapperCbk.otaDownloadContinue = c.otaDownloadContinue;
    gWrapperCbk.otaUpgradeStop = c.otaUpgradeStop;
    gWrapperCbk.musicTimerReset = c.musicTimerReset;
    gWrapperCbk.musicAutoScreensaverLock = c.musicAutoScreensaverLock;
}

// Brings the links up from the inside out: timer, callbacks, protocols, driver, slots, power. The
// receivers are registered before the driver starts, so that the first packet or event already
// finds its handler.
void guiWrapperWirelessProtocolInit(void)
{
    auto& hub = gGuiWrapperWirelessProtocolThisObj;
    // A repeated init keeps the existing timer. A failed creation leaves 0, which lets the next
    // init try again.
    if (hub.timer.load() == 0) {
        hub.timer = guiTimerCreate(guiWrapperWirelessProtocolTimeoutCbk, 0);
        if (hub.timer.load() != 0) {
            DBG_MOD_ERR(gWirelessDbg, "Timer Create Success!");
        }
    }
    guiWrapperProtocolAts2853KeyRegisterCbk(gKeyCbk.load());
    // All five protocols report to the same callback, so an event number means the same whichever
    // link raised it.
    guiWrapperProtocolAts2853RcvRegisterCbk(guiWrapperWirelessProtocolCbk);
    guiWrapperProtocolBrontalRcvRegisterCbk(guiWrapperWirelessProtocolCbk);
    guiWrapperProtocolOtaRcvRegisterCbk(guiWrapperWirelessProtocolCbk);
    guiWrapperProtocolWavrelRcvRegisterCbk(guiWrapperWirelessProtocolCbk);
    guiWrapperProtocolAts2835RcvRegisterCbk(guiWrapperWirelessProtocolCbk);
    guiWrapperProtocolWavrelSysStateGetRegisterCbk(guiManagerAppStateGet);
    guiWrapperWirelessATS2853Init();
    guiWrapperWirelessWavrelInit();
    guiWrapperWirelessDrvRcvRegister(guiWrapperWirelessProtocolPacketRcv);
    guiWrapperWirelessDrvInit();
    for (uint32_t slot = 0; slot < WIRELESS_DEV_E_MAX; ++slot) {
        guiWrapperWirelessDrvOpen(slot);
    }
    guiWrapperWirelessDrvPowerOn();
    DBG_MOD_ERR(gWirelessDbg, "*************begin ");
}

void guiWrapperWirelessProtocolExit(void)
{
    // Taking the id and zeroing it in one step means that a second exit cannot delete the timer
    // twice, and that the next init creates a fresh one.
    const uint32_t timer = gGuiWrapperWirelessProtocolThisObj.timer.exchange(0);
    if (timer != 0) {
        guiTimerDelete(timer);
    }
    for (uint32_t slot = 0; slot < WIRELESS_DEV_E_MAX; ++slot) {
        guiWrapperWirelessDrvClose(slot);
    }
    // The driver goes down before the protocols it delivers packets to, the reverse of the order
    // in the init call.
    guiWrapperWirelessDrvExit();
    guiWrapperWirelessATS2853Exit();
    guiWrapperWirelessWavrelExit();
    DBG_MOD_ERR(gWirelessDbg, "*************end ");
}

void guiWrapperWirelessProtocolPowerOn(void)
{
    guiWrapperWirelessDrvPowerOn();
}

void guiWrapperWirelessProtocolPowerOff(void)
{
    // The timer is dealt with before the driver loses power. The parked record is not cleared; it
    // stays until the next park overwrites it.
    guiTimerSet(gGuiWrapperWirelessProtocolThisObj.timer.load(), 0, 0);
    guiWrapperWirelessDrvPowerOff();
}

// Routes an outgoing message by slot. Only the slot is checked here; msg and len go on to the
// protocols as they came.
void guiWrapperWirelessProtocolPacketSnd(uint32_t slot, const uint8_t* msg, uint32_t len)
{
    switch (slot) {
    case WIRELESS_DEV_E_ATS2853:
        // Three protocols share the first Bluetooth module's link, and each is offered every
        // message in this order. The hub does not choose between them, so a message id must suit
        // just the protocol it is meant for.
        guiWrapperProtocolAts2853PacketSnd(msg, len);
        guiWrapperProtocolBrontalPacketSnd(msg, len);
        guiWrapperProtocolOtaPacketSnd(msg, len);
        break;
    case WIRELESS_DEV_E_WAVREL:
        guiWrapperProtocolWavrelPacketSnd(msg, len);
        break;
    case WIRELESS_DEV_E_ATS2835:
        guiWrapperProtocolAts2835PacketSnd(msg, len);
        break;
    default:
        DBG_MOD_ERR(gWirelessDbg, "Param Error!");
        break;
    }
}

void guiWrapperWirelessProtocolPacketRcv(uint32_t slot, const uint8_t* buf, uint32_t len)
{
    if (slot >= WIRELESS_DEV_E_MAX || buf == nullptr || len == 0) {
        DBG_MOD_ERR(gWirelessDbg, "Param Error!");
        return;
    }
    switch (slot) {
    case WIRELESS_DEV_E_ATS2853:
        // As when sending, all three protocols see the same bytes, and none can stop the next from
        // getting them.
        guiWrapperProtocolAts2853PacketRcv(buf, len);
        guiWrapperProtocolBrontalPacketRcv(buf, len);
        guiWrapperProtocolOtaPacketRcv(buf, len);
        break;
    case WIRELESS_DEV_E_WAVREL:
        guiWrapperProtocolWavrelPacketRcv(buf, len);
        break;
    // The range check above has already turned away slots from WIRELESS_DEV_E_MAX up, so this
    // takes the remaining valid slot, the second Bluetooth module.
    default:
        guiWrapperProtocolAts2835PacketRcv(buf, len);
        break;
    }
}

// The result is untyped, so the caller must know from the slot what it points to. The first slot
// yields the ATS2853 protocol's data; the Brontal and OTA protocols on that link are not reachable
// this way. An unknown slot gives null.
void* guiWrapperWirelessProtocolDBget(uint32_t slot)
{
    switch (slot) {
    case WIRELESS_DEV_E_ATS2853:
        return guiWrapperProtocolAts2853DBget();
    case WIRELESS_DEV_E_WAVREL:
        return guiWrapperProtocolWavrelDBget();
    case WIRELESS_DEV_E_ATS2835:
        return guiWrapperProtocolAts2835DBget();
    default:
        DBG_MOD_ERR(gWirelessDbg, "Param Error!");
        return nullptr;
    }
}

// The single entry for every protocol's events and for the timer's replay. The parameter is used
// or copied before the call returns, apart from what the registered wrapper calls do with it.
void guiWrapperWirelessProtocolCbk(uint16_t evt, const uint8_t* param)
{
    const uint32_t state = guiManagerAppStateGet();
    if (evt >= WIRELESS_PROTOCOL_EVT_MAX) {
        return;
    }
    // Runs for every event below the limit, including those that are then parked or match nothing,
    // and again when a parked event is replayed.
    wrapperCall(gWrapperCbk.musicTimerReset, static_cast<uint8_t>(0));
    // Parking has to come before the handlers and the table, or the status would reach the GUI
    // while it is still waking.
    if (state == GUI_SYS_STATE_ON && parkedWhileWaking(evt, param)) {
        return;
    }
    if (ownEvt(evt, param, state) || otaEvt(evt, param)) {
        return;
    }
    // Events without a row end here unreported. Play and pause have separate rows with the same
    // GUI message, for USB and for Bluetooth alike.
    for (const EvtRow& row : kEvtTable) {
        if (row.evt == evt) {
            sendRow(row, param);
            return;
        }
    }
}

void guiWrapperWirelessProtocolTimeoutCbk(uint32_t)
{
    auto& hub = gGuiWrapperWirelessProtocolThisObj;
    uint16_t evt = 0;
    uint8_t param = 0;
    bool hasParam = false;
    {
        // The record is copied and the lock released before the replay. The callback may park the
        // event again if the state has gone back to ON, and park takes this same non-recursive
        // mutex.
        std::lock_guard<std::mutex> guard(hub.lock);
        evt = hub.evt;
        param = hub.param;
        hasParam = hub.hasParam;
    }
    const uint32_t state = guiManagerAppStateGet();
    DBG_MOD_ERR(gWirelessDbg, "sys_state=0x%x, msg_id=%d", state, evt);
    // The comparison is strict: state 15 still waits and 16 replays. Until then the timer is set
    // again with WIRELESS_PROTOCOL_PARK_MS, also for a volume that first waited
    // WIRELESS_PROTOCOL_PARK_VOL_MS.
    if (state > kSourceStateMin) {
        // The pointer refers to the local copy, which outlives the call. A parked volume of 0
        // arrives as a pointer to a zero byte, and a status event as null.
        guiWrapperWirelessProtocolCbk(evt, hasParam ? &param : nullptr);
    } else {
        guiTimerSet(hub.timer.load(), WIRELESS_PROTOCOL_PARK_MS, 0);
    }
}
