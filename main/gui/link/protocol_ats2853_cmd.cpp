// The Bluetooth module's received commands: each handler updates the module's status record,
// hands a touch key to the key callback, answers the module, or raises a module event through the
// receive callback. All run on slot 0's unpack thread.
#include "main/gui/link/link_log.h"
#include "main/gui/link/protocol_ats2853_cmd_priv.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// Set at the wrapper layer's start, read on the unpack thread.
std::atomic<decltype(Ats2853WrapperCbk::btSndPacket)> gBtSndPacket{nullptr};
// The two pointers are separate atomics, so a handler sees either the old or the new value of
// each, but a change of both is not one step.
std::atomic<decltype(Ats2853WrapperCbk::dspVerRead)> gDspVerRead{nullptr};

// The group and the id of the version reply, in the order in which `btSndPacket` takes them.
constexpr uint8_t kBtCmdVersion = 0x8F;
constexpr uint8_t kBtCmdVersionAll = 0x06;
// The version reader is given a bare pointer and no size, so it must keep its text within these 50
// bytes. The reply builder picks characters up to index 28, so the buffer cannot shrink below 29.
constexpr size_t kVerTextSize = 50;
// The last byte written is `reply[11]`; the log line's buffer is sized from this constant too.
constexpr size_t kVerReplySize = 12;
constexpr size_t kMacEvtSize = 8;  // the MAC and the two bytes after it in the record

// The values kept in `bt_sts`. A disconnect is stored as pairing too, so the record alone cannot
// tell the two apart; only the event raised beside it does.
enum BtSts : uint32_t { BT_STS_PAIRING = 2, BT_STS_RECONNECTING = 3, BT_STS_CONNECTED = 4 };

ProtocolAts2853Db& db()
{
    return g_protocol_ats2853_db;
}

// Raises an event through the receive callback registered in the record at that moment. No length
// goes with `param`, so the receiver has to know from the event how many bytes it may read.
void evt(WirelessProtocolEvt event, const uint8_t* param = nullptr)
{
    protocolFrameEvtSnd(db().rcvCbk, event, param);
}

// One instance per event gives the command table a plain function pointer for each row, with the
// event fixed at compile time. The packet is not looked at, so any payload sent with such a
// command is ignored.
template <WirelessProtocolEvt Event>
int32_t evtOnly(const Ats2853Packet*, uint32_t, uint32_t)
{
    evt(Event);
    return 0;
}

// Events whose parameter is the payload itself.
template <WirelessProtocolEvt Event>
int32_t evtData(const Ats2853Packet* pkt, uint32_t, uint32_t)
{
    // The parameter points straight into the received packet, not at a copy made here, so it lives
    // only as long as that packet does.
    evt(Event, pkt->payload);
    return 0;
}

// Gives a command a row without acting on it: the packet is logged, the record stays as it was,
// and no event or answer follows.
int32_t todo(const Ats2853Packet*, uint32_t, uint32_t)
{
    DBG_MOD_API(gAts2853Dbg, "todo");
    return 0;
}

int32_t ats2853_rcv_cbk_phone_connected(const Ats2853Packet*, uint32_t, uint32_t)
{
    // The record is updated before the event is raised, so a receiver that reads the status in
    // response finds the new value. The pairing and disconnect handlers keep the same order.
    db().bt_sts = BT_STS_CONNECTED;
    evt(WIRELESS_EVT_BT_CONNECTED);
    return 0;
}

int32_t ats2853_rcv_cbk_enter_pairing(const Ats2853Packet*, uint32_t, uint32_t)
{
    db().bt_sts = BT_STS_PAIRING;
    evt(WIRELESS_EVT_BT_PAIRING);
    return 0;
}

// Serves two ids, 0x03 and 0x05. The stored status is the same as for pairing, but the event
// differs.
int32_t ats2853_rcv_cbk_phone_disconnect(const Ats2853Packet*, uint32_t, uint32_t)
{
    db().bt_sts = BT_STS_PAIRING;
    evt(WIRELESS_EVT_BT_DISCONNECTED);
    return 0;
}

// Takes 0 as paused and 1 as playing, and both updates the record and raises an event. Any other
// value is only logged, so `play_sts` keeps its last known state.
int32_t ats2853_rcv_cbk_bt_music_sts(const Ats2853Packet* pkt, uint32_t, uint32_t)
{
    const uint8_t sts = pkt->payload[0];
    DBG_MOD_API(gAts2853Dbg, "data: %d", sts);
    if (sts == 0) {
        db().play_sts = 0;
        evt(WIRELESS_EVT_BT_MUSIC_PAUSED);
        DBG_MOD_API(gAts2853Dbg, "status: pause");
    } else if (sts == 1) {
        db().play_sts = 1;
        evt(WIRELESS_EVT_BT_MUSIC_PLAYING);
        DBG_MOD_API(gAts2853Dbg, "status: play");
    } else {
        DBG_MOD_API(gAts2853Dbg, "status: unknown");
    }
    return 0;
}

int32_t ats2853_rcv_cbk_todo(const Ats2853Packet* pkt, uint32_t, uint32_t)
{
    DBG_MOD_API(gAts2853Dbg, "func = 0x%x, cmd = 0x%x", pkt->group, pkt->id);
    return 0;
}

int32_t ats2853_rcv_cbk_set_upg_progress(const Ats2853Packet* pkt, uint32_t, uint32_t)
{
    // The first report after start always goes out.
    static uint16_t lastPercent = 255;
    // Widened from the payload byte because the event hands over the address of this variable: the
    // receiver gets a 16-bit value in the processor's byte order, not a single byte.
    const uint16_t percent = pkt->payload[0];
    DBG_MOD_API(gAts2853Dbg, "upgrade percent = %d", percent);
    // Repeated reports are dropped: 10, 10, 11 raises two events, for 10 and for 11. The last
    // value is kept between calls and is not reset when an upgrade ends. Having no lock is fine
    // only while every handler runs on the one unpack thread.
    if (percent != lastPercent) {
        evt(WIRELESS_EVT_BT_UPG_PERCENT, reinterpret_cast<const uint8_t*>(&percent));
        lastPercent = percent;
    }
    return 0;
}

int32_t ats2853_rcv_cbk_set_upg_status(const Ats2853Packet* pkt, uint32_t, uint32_t)
{
    DBG_MOD_API(gAts2853Dbg, "upgrade status: %d", pkt->payload[0]);
    evt(WIRELESS_EVT_BT_UPG_STATUS, pkt->payload);
    return 0;
}

int32_t ats2853_rcv_cbk_set_upg_err_code(const Ats2853Packet* pkt, uint32_t, uint32_t)
{
    DBG_MOD_API(gAts2853Dbg, "upgrade err: %d", pkt->payload[0]);
    evt(WIRELESS_EVT_BT_UPG_ERR_CODE, pkt->payload);
    return 0;
}

// The name goes to the GUI by value (the whole 14-byte field), so a later frame cannot change it
// under the GUI.
int32_t ats2853_rcv_cbk_set_hdmi_cec_name(const Ats2853Packet* pkt, uint32_t, uint32_t)
{
    std::array<char, ATS2853_CEC_NAME_LEN> name{};
    // The length byte counts the whole frame, so the five framing bytes come off first: a length
    // of 13 copies 8 characters, and a length of 40 gives 35, cut to 14. A length below 5 makes
    // the difference negative, which turns into a huge `size_t` and is cut to 14 as well, so the
    // copy never overruns `name`.
    const size_t n = std::min<size_t>(pkt->len - ATS2853_FRAME_MIN, name.size());
    std::memcpy(name.data(), pkt->payload, n);
    // Matters only when all 14 bytes were filled: the last character gives way to the terminator
    // and 13 remain. A shorter name is already followed by the zeros the array started with.
    name.back() = '\0';
    // Copying the full field rather than `n` bytes also wipes what a longer earlier name left
    // behind.
    std::memcpy(db().cec_name, name.data(), name.size());
    evt(WIRELESS_EVT_CEC_NAME_SET, reinterpret_cast<const uint8_t*>(name.data()));
    return 0;
}

int32_t ats2853_rcv_cbk_report_usb_ctrl_idx(const Ats2853Packet* pkt, uint32_t, uint32_t)
{
    DBG_MOD_API(gAts2853Dbg, "usb_conn: %d", pkt->payload[0]);
    return 0;
}

int32_t ats2853_rcv_cbk_pdt_eq_set(const Ats2853Packet* pkt, uint32_t, uint32_t)
{
    DBG_MOD_API(gAts2853Dbg, "eq_mode = %d", pkt->payload[0]);
    evt(WIRELESS_EVT_PDT_EQ_SET, pkt->payload);
    return 0;
}

// Shifts the module's codes before the event: 1 becomes 0 and 2 becomes 1. Other values pass
// unchanged, so 0 and 1 both arrive as 0.
int32_t ats2853_rcv_cbk_pdt_lcd_str_set(const Ats2853Packet* pkt, uint32_t, uint32_t)
{
    uint8_t value = pkt->payload[0];
    if (value == 1) {
        value = 0;
    } else if (value == 2) {
        value = 1;
    }
    DBG_MOD_API(gAts2853Dbg, "led_disp = %d", value);
    // The parameter is the address of a local, so it is valid only until this call returns.
    evt(WIRELESS_EVT_PDT_DISP_STR, &value);
    return 0;
}

// Code 6 is passed on as 3 and every other value as it came, so the receiver cannot tell a 6 from
// a 3.
int32_t ats2853_rcv_cbk_pdt_lcd_dimmer_set(const Ats2853Packet* pkt, uint32_t, uint32_t)
{
    uint8_t value = pkt->payload[0];
    if (value == 6) {
        value = 3;
    }
    DBG_MOD_API(gAts2853Dbg, "lcd_dimmer = %d", value);
    evt(WIRELESS_EVT_PDT_DIMMER_SET, &value);
    return 0;
}

int32_t ats2853_rcv_cbk_usb_music_play_mode_set(const Ats2853Packet* pkt, uint32_t, uint32_t)
{
    DBG_MOD_API(gAts2853Dbg, "play_mode = %d", pkt->payload[0]);
    evt(WIRELESS_EVT_USB_PLAY_MODE_SET, pkt->payload);
    return 0;
}

// Any nonzero byte means reconnecting, and zero puts the status back to pairing. No event is
// raised, so the change is seen only by reading the record.
int32_t ats2853_rcv_cbk_report_reconnect_sts(const Ats2853Packet* pkt, uint32_t, uint32_t)
{
    DBG_MOD_API(gAts2853Dbg, "reconnect: %d", pkt->payload[0]);
    db().bt_sts = pkt->payload[0] != 0 ? BT_STS_RECONNECTING : BT_STS_PAIRING;
    return 0;
}

// Only raises the event; nothing is restarted here.
int32_t ats2853_rcv_cbk_pdt_reboot(const Ats2853Packet*, uint32_t, uint32_t)
{
    DBG_MOD_API(gAts2853Dbg, "reboot ...");
    evt(WIRELESS_EVT_REBOOT);
    return 0;
}

// Builds a 12-byte reply from fixed character positions of the DSP version text. The characters go
// out as they are, not converted to numbers: a '1' at index 2 is sent as 0x31 in `reply[1]`. Bytes
// 0, 6 and 9 are not assigned and stay zero. A change in the layout of the text silently shifts
// what is sent, so the positions must follow it.
int32_t ats2853_rcv_cbk_get_all_version(const Ats2853Packet*, uint32_t, uint32_t)
{
    std::array<char, kVerTextSize> text{};
    // Loaded once into a local, so the pointer tested is the pointer called even if the setter
    // runs in between. Without a reader the text stays all zeros and so does the reply, which is
    // still sent.
    if (const auto read = gDspVerRead.load(); read != nullptr) {
        read(text.data());
    }
    std::array<uint8_t, kVerReplySize> reply{};
    const auto at = [&text](size_t i) { return static_cast<uint8_t>(text[i]); };
    reply[1] = at(2);
    reply[2] = at(3);
    reply[3] = at(6);
    reply[4] = at(7);
    reply[5] = at(8);
    reply[7] = at(22);
    reply[8] = at(23);
    reply[10] = at(27);
    reply[11] = at(28);
    // Each byte prints as five characters, such as "0x31 ", so 12 bytes need 60 and the terminator
    // makes 61. Nothing is cut, which matters because `used` adds up the lengths `snprintf`
    // reports.
    char line[kVerReplySize * 5 + 1] = {};
    size_t used = 0;
    for (uint8_t b : reply) {
        used += static_cast<size_t>(snprintf(line + used, sizeof(line) - used, "0x%02x ", b));
    }
    DBG_MOD_API(gAts2853Dbg, "%s", line);
    if (const auto snd = gBtSndPacket.load(); snd != nullptr) {
        // The sender's result is not looked at, so a failed reply is neither logged nor repeated
        // here.
        snd(kBtCmdVersion, kBtCmdVersionAll, static_cast<uint8_t>(reply.size()), reply.data());
    }
    return 0;
}

int32_t ats2853_rcv_cbk_pdt_5p8g_pair_set(const Ats2853Packet* pkt, uint32_t, uint32_t)
{
    // A zero payload byte is accepted without any effect; only a nonzero one asks for pairing.
    if (pkt->payload[0] != 0) {
        evt(WIRELESS_EVT_PDT_AUD_PAIR);
    }
    return 0;
}

// The command id itself is the key and the first payload byte is the type of press, which is why
// all the group 0x23 rows share this handler. For example, id 0x31 with payload 2 stores
// `key_value` 0x31 and `key_type` 2, then calls the callback with (2, 0x31). The record keeps the
// last key even when no callback is registered.
int32_t ats2853_rcv_cbk_key_process(const Ats2853Packet* pkt, uint32_t, uint32_t)
{
    db().key_value = pkt->id;
    db().key_type = pkt->payload[0];
    DBG_MOD_API(gAts2853Dbg, "value: 0x%02x, type: 0x%02x", pkt->id, pkt->payload[0]);
    const WirelessProtocolKeyCbk cbk = db().keyCbk;
    if (cbk != nullptr) {
        cbk(db().key_type, db().key_value);
    }
    return 0;
}

// Stores the same state as the music status handler but raises no event. A value other than 0 or 1
// leaves `play_sts` as it was.
int32_t ats2853_rcv_cbk_get_play_sts(const Ats2853Packet* pkt, uint32_t, uint32_t)
{
    const uint8_t sts = pkt->payload[0];
    if (sts == 0) {
        db().play_sts = 0;
        DBG_MOD_API(gAts2853Dbg, "pause status");
    } else if (sts == 1) {
        db().play_sts = 1;
        DBG_MOD_API(gAts2853Dbg, "play status");
    } else {
        DBG_MOD_API(gAts2853Dbg, "bt is not link");
    }
    return 0;
}

int32_t ats2853_rcv_cbk_get_bt_version(const Ats2853Packet* pkt, uint32_t, uint32_t)
{
    db().bt_version = pkt->payload[0];
    DBG_MOD_API(gAts2853Dbg, "bt version: 0x%02x", db().bt_version);
    return 0;
}

int32_t ats2853_rcv_cbk_get_bt_mac_addr(const Ats2853Packet* pkt, uint32_t, uint32_t)
{
    // Six bytes are copied whatever the frame's length byte says.
    std::memcpy(db().mac, pkt->payload, sizeof(db().mac));
    const uint8_t* m = db().mac;
    DBG_MOD_API(gAts2853Dbg, "MAC: %02x %02x %02x %02x %02x %02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    std::array<uint8_t, kMacEvtSize> mac{};
    // The copy starts at the MAC but runs past its array, so it is addressed from the start of the
    // record. It covers offsets 9 to 16: six MAC bytes, `reserved`, and `le_aud_pwr_sts` as last
    // reported. Moving or inserting a field there changes the event's last two bytes.
    std::memcpy(mac.data(), reinterpret_cast<const uint8_t*>(&db()) + offsetof(ProtocolAts2853Db, mac), mac.size());
    evt(WIRELESS_EVT_BT_MAC, mac.data());
    return 0;
}

int32_t ats2853_rcv_cbk_get_touch_version(const Ats2853Packet* pkt, uint32_t, uint32_t)
{
    db().touch_version = pkt->payload[0];
    DBG_MOD_API(gAts2853Dbg, "touch version: 0x%02x", db().touch_version);
    return 0;
}

// Raises no event of its own; the stored value travels as the eighth byte of the next MAC event.
int32_t ats2853_rcv_cbk_report_le_aud_pwr_sts(const Ats2853Packet* pkt, uint32_t, uint32_t)
{
    db().le_aud_pwr_sts = pkt->payload[0];
    return 0;
}

constexpr auto ats2853_rcv_cbk_set_vol = evtData<WIRELESS_EVT_BT_VOL>;
constexpr auto ats2853_rcv_cbk_pdt_erp = evtOnly<WIRELESS_EVT_PDT_ERP>;
constexpr auto ats2853_rcv_cbk_pdt_bt = evtOnly<WIRELESS_EVT_PDT_SRC_BT>;
constexpr auto ats2853_rcv_cbk_pdt_aux = evtOnly<WIRELESS_EVT_PDT_SRC_AUX>;
constexpr auto ats2853_rcv_cbk_pdt_opt = evtOnly<WIRELESS_EVT_PDT_SRC_OPT>;
constexpr auto ats2853_rcv_cbk_pdt_coax = evtOnly<WIRELESS_EVT_PDT_SRC_COAX>;
constexpr auto ats2853_rcv_cbk_pdt_arc = evtOnly<WIRELESS_EVT_PDT_SRC_ARC>;
constexpr auto ats2853_rcv_cbk_pdt_uhost = evtOnly<WIRELESS_EVT_PDT_SRC_USB>;
constexpr auto ats2853_rcv_cbk_pdt_hdmi = evtOnly<WIRELESS_EVT_PDT_SRC_HDMI>;
constexpr auto ats2853_rcv_cbk_pwr_off = evtOnly<WIRELESS_EVT_PDT_POWER_OFF>;
constexpr auto ats2853_rcv_cbk_set_sales_country = evtData<WIRELESS_EVT_PDT_SALES_COUNTRY_SET>;
constexpr auto ats2853_rcv_cbk_pdt_vfd = evtOnly<WIRELESS_EVT_PDT_DISP_TEST>;
constexpr auto ats2853_rcv_cbk_read_dsp_ver = evtOnly<WIRELESS_EVT_PDT_DSP_VER_READ>;
constexpr auto ats2853_rcv_cbk_read_hdmi_ver = evtOnly<WIRELESS_EVT_PDT_HDMI_VER_READ>;
constexpr auto ats2853_rcv_cbk_read_touch_ver = todo;
constexpr auto ats2853_rcv_cbk_pdt_vol_set = evtData<WIRELESS_EVT_PDT_VOL_SET>;
constexpr auto ats2853_rcv_cbk_pdt_music_usb_play = evtOnly<WIRELESS_EVT_USB_PLAY>;
constexpr auto ats2853_rcv_cbk_pdt_music_usb_pause = evtOnly<WIRELESS_EVT_USB_PAUSE>;
constexpr auto ats2853_rcv_cbk_pdt_music_usb_prev = evtOnly<WIRELESS_EVT_USB_PREV>;
constexpr auto ats2853_rcv_cbk_pdt_music_usb_next = evtOnly<WIRELESS_EVT_USB_NEXT>;
constexpr auto ats2853_rcv_cbk_pdt_music_bt_play = evtOnly<WIRELESS_EVT_BT_MUSIC_PLAY>;
constexpr auto ats2853_rcv_cbk_pdt_music_bt_pause = evtOnly<WIRELESS_EVT_BT_MUSIC_PAUSE>;
constexpr auto ats2853_rcv_cbk_pdt_music_bt_prev = evtOnly<WIRELESS_EVT_BT_MUSIC_PREV>;
constexpr auto ats2853_rcv_cbk_pdt_music_bt_next = evtOnly<WIRELESS_EVT_BT_MUSIC_NEXT>;
constexpr auto ats2853_rcv_cbk_pdt_rx_led_set = evtData<WIRELESS_EVT_PDT_RX_LED_SET>;
constexpr auto ats2853_rcv_cbk_pdt_factory_reset = evtOnly<WIRELESS_EVT_FACTORY_RESET>;
constexpr auto ats2853_rcv_cbk_set_bypass = evtOnly<WIRELESS_EVT_PDT_BYPASS>;
constexpr auto ats2853_rcv_cbk_get_uuid = evtOnly<WIRELESS_EVT_UUID_READ>;
constexpr auto ats2853_rcv_cbk_set_uuid = evtData<WIRELESS_EVT_UUID_WRITE>;
constexpr auto ats2853_rcv_cbk_get_connect_state = evtOnly<WIRELESS_EVT_AUD_CONN_STS_READ>;
constexpr auto ats2853_rcv_cbk_pcba_mode_enter = evtOnly<WIRELESS_EVT_PCBA_MODE>;
constexpr auto ats2853_rcv_cbk_inquire_src = todo;
constexpr auto ats2853_rcv_cbk_inquire_vol = todo;
constexpr auto ats2853_rcv_cbk_inquire_mute_sts = todo;
constexpr auto ats2853_rcv_cbk_inquire_play_sts = todo;
constexpr auto ats2853_rcv_cbk_pdt_inquire_dsp_ver = todo;
constexpr auto ats2853_rcv_cbk_pdt_inquire_key = todo;
constexpr auto ats2853_rcv_cbk_pdt_inquire_vfd = todo;
constexpr auto ats2853_rcv_cbk_pdt_inquire_exit = todo;
constexpr auto ats2853_rcv_cbk_get_bt_vol = todo;

}  // namespace

// A packet is matched on both group and id, since the same id recurs in several groups: 0x01
// stands in 0x21, 0x22, 0x23 and 0x2F with different handlers. The last row's group 0 ends the
// table, so no command may use group 0 and new rows go before it. `ATS2853_CMD_ROWS` must grow
// with each added row, or the initialiser no longer fits the array and the build fails.
const ProtocolCmdEntry gAts2853CmdTable[ATS2853_CMD_ROWS + 1] = {
    {0x21, 0x02, ats2853_rcv_cbk_phone_connected},
    {0x21, 0x04, ats2853_rcv_cbk_enter_pairing},
    {0x21, 0x03, ats2853_rcv_cbk_phone_disconnect},
    {0x21, 0x05, ats2853_rcv_cbk_phone_disconnect},
    {0x21, 0x07, ats2853_rcv_cbk_set_vol},
    {0x21, 0x0E, ats2853_rcv_cbk_bt_music_sts},
    {0x21, 0xAA, ats2853_rcv_cbk_todo},
    {0x21, 0x01, ats2853_rcv_cbk_pdt_erp},
    {0x21, 0x08, ats2853_rcv_cbk_pdt_bt},
    {0x21, 0x09, ats2853_rcv_cbk_pdt_aux},
    {0x21, 0x0A, ats2853_rcv_cbk_pdt_opt},
    {0x21, 0x0B, ats2853_rcv_cbk_pdt_coax},
    {0x21, 0x0C, ats2853_rcv_cbk_pdt_arc},
    {0x21, 0x0D, ats2853_rcv_cbk_pdt_uhost},
    {0x21, 0x14, ats2853_rcv_cbk_pdt_hdmi},
    {0x21, 0x15, ats2853_rcv_cbk_pwr_off},
    {0x21, 0x16, ats2853_rcv_cbk_set_sales_country},
    {0x21, 0x0F, ats2853_rcv_cbk_pdt_vfd},
    {0x21, 0x10, ats2853_rcv_cbk_read_dsp_ver},
    {0x21, 0x11, ats2853_rcv_cbk_read_hdmi_ver},
    {0x21, 0x12, ats2853_rcv_cbk_read_touch_ver},
    {0x21, 0x17, ats2853_rcv_cbk_set_upg_progress},
    {0x21, 0x18, ats2853_rcv_cbk_set_upg_status},
    {0x21, 0x19, ats2853_rcv_cbk_set_upg_err_code},
    {0x21, 0x1A, ats2853_rcv_cbk_set_hdmi_cec_name},
    {0x21, 0x1B, ats2853_rcv_cbk_pdt_vol_set},
    {0x21, 0x1C, ats2853_rcv_cbk_report_usb_ctrl_idx},
    {0x21, 0x1D, ats2853_rcv_cbk_pdt_music_usb_play},
    {0x21, 0x1E, ats2853_rcv_cbk_pdt_music_usb_pause},
    {0x21, 0x1F, ats2853_rcv_cbk_pdt_music_usb_prev},
    {0x21, 0x20, ats2853_rcv_cbk_pdt_music_usb_next},
    {0x21, 0x21, ats2853_rcv_cbk_pdt_music_bt_play},
    {0x21, 0x22, ats2853_rcv_cbk_pdt_music_bt_pause},
    {0x21, 0x23, ats2853_rcv_cbk_pdt_music_bt_prev},
    {0x21, 0x24, ats2853_rcv_cbk_pdt_music_bt_next},
    {0x21, 0x25, ats2853_rcv_cbk_pdt_eq_set},
    {0x21, 0x26, ats2853_rcv_cbk_pdt_rx_led_set},
    {0x21, 0x27, ats2853_rcv_cbk_pdt_lcd_str_set},
    {0x21, 0x28, ats2853_rcv_cbk_pdt_lcd_dimmer_set},
    {0x21, 0x30, ats2853_rcv_cbk_usb_music_play_mode_set},
    {0x21, 0x06, ats2853_rcv_cbk_report_reconnect_sts},
    {0x21, 0xBB, ats2853_rcv_cbk_pdt_reboot},
    {0x21, 0xF0, ats2853_rcv_cbk_pdt_factory_reset},
    {0x21, 0xF1, ats2853_rcv_cbk_set_bypass},
    {0x21, 0xF2, ats2853_rcv_cbk_get_uuid},
    {0x21, 0xF3, ats2853_rcv_cbk_set_uuid},
    {0x21, 0xF4, ats2853_rcv_cbk_get_connect_state},
    {0x21, 0xF5, ats2853_rcv_cbk_get_all_version},
    {0x21, 0xF7, ats2853_rcv_cbk_pdt_5p8g_pair_set},
    {0x21, 0xF6, ats2853_rcv_cbk_pcba_mode_enter},
    {0x22, 0x01, ats2853_rcv_cbk_inquire_src},
    {0x22, 0x02, ats2853_rcv_cbk_inquire_vol},
    {0x22, 0x03, ats2853_rcv_cbk_inquire_mute_sts},
    {0x22, 0x04, ats2853_rcv_cbk_inquire_play_sts},
    {0x22, 0x10, ats2853_rcv_cbk_pdt_inquire_dsp_ver},
    {0x22, 0x11, ats2853_rcv_cbk_pdt_inquire_key},
    {0x22, 0x12, ats2853_rcv_cbk_pdt_inquire_vfd},
    {0x22, 0x13, ats2853_rcv_cbk_pdt_inquire_exit},
    {0x23, 0x01, ats2853_rcv_cbk_key_process},
    {0x23, 0x2F, ats2853_rcv_cbk_key_process},
    {0x23, 0x30, ats2853_rcv_cbk_key_process},
    {0x23, 0x31, ats2853_rcv_cbk_key_process},
    {0x23, 0x32, ats2853_rcv_cbk_key_process},
    {0x23, 0x33, ats2853_rcv_cbk_key_process},
    {0x23, 0x34, ats2853_rcv_cbk_key_process},
    {0x23, 0x35, ats2853_rcv_cbk_key_process},
    {0x23, 0x36, ats2853_rcv_cbk_key_process},
    {0x23, 0x37, ats2853_rcv_cbk_key_process},
    {0x23, 0x38, ats2853_rcv_cbk_key_process},
    {0x23, 0x39, ats2853_rcv_cbk_key_process},
    {0x23, 0x3A, ats2853_rcv_cbk_key_process},
    {0x23, 0x3B, ats2853_rcv_cbk_key_process},
    {0x23, 0x3C, ats2853_rcv_cbk_key_process},
    {0x23, 0x3D, ats2853_rcv_cbk_key_process},
    {0x23, 0x3E, ats2853_rcv_cbk_key_process},
    {0x23, 0x3F, ats2853_rcv_cbk_key_process},
    {0x23, 0x40, ats2853_rcv_cbk_key_process},
    {0x23, 0x41, ats2853_rcv_cbk_key_process},
    {0x23, 0x42, ats2853_rcv_cbk_key_process},
    {0x23, 0x43, ats2853_rcv_cbk_key_process},
    {0x23, 0x44, ats2853_rcv_cbk_key_process},
    {0x23, 0x4B, ats2853_rcv_cbk_key_process},
    {0x23, 0x45, ats2853_rcv_cbk_key_process},
    {0x23, 0x46, ats2853_rcv_cbk_key_process},
    {0x23, 0x47, ats2853_rcv_cbk_key_process},
    {0x23, 0x48, ats2853_rcv_cbk_key_process},
    {0x23, 0x4A, ats2853_rcv_cbk_key_process},
    {0x23, 0x49, ats2853_rcv_cbk_key_process},
    {0x2F, 0x01, ats2853_rcv_cbk_get_play_sts},
    {0x2F, 0x02, ats2853_rcv_cbk_get_bt_vol},
    {0x2F, 0x03, ats2853_rcv_cbk_get_bt_version},
    {0x2F, 0x04, ats2853_rcv_cbk_get_bt_mac_addr},
    {0x2F, 0x05, ats2853_rcv_cbk_get_touch_version},
    {0x2F, 0x06, ats2853_rcv_cbk_set_hdmi_cec_name},
    {0x24, 0x27, ats2853_rcv_cbk_report_le_aud_pwr_sts},
    {0, 0, nullptr},
};

// Copies the two pointers, so the caller's struct need not outlive the call. A null `cbk` clears
// both, and a null member clears just that one.
void guiWrapperProtocolAts2853WrapperCbkSet(const Ats2853WrapperCbk* cbk)
{
    gBtSndPacket = cbk != nullptr ? cbk->btSndPacket : nullptr;
    gDspVerRead = cbk != nullptr ? cbk->dspVerRead : nullptr;
}
