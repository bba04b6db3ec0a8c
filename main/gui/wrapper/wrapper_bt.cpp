// The Bluetooth-module wrapper's commands: each is one frame handed to the protocol hub for slot 0,
// whose Bluetooth framer appends the checksum. The query timer, the GUI thread and the module-link
// threads all send and set pending queries, so the object's fields are atomic (the MAC has a lock).
#include "main/gui/wrapper/wrapper_bt.h"

#include "main/acfg/acfg_cus_flash.h"
#include "main/acfg/acfg_item_idx.h"
#include "main/gui/link/protocol_ats2853.h"
#include "main/gui/link/protocol_wavrel.h"
#include "main/gui/link/wireless_drv.h"
#include "main/gui/link/wireless_protocol.h"
#include "main/gui/wrapper/gui_wrapper_setting.h"
#include "main/gui/wrapper/wrapper_log.h"
#include "main/timerd/gui_timer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

constexpr uint8_t kHead = 0x82;
constexpr uint8_t kHeadLen = 5;  // header, length, group, command and the checksum
// With the five framing bytes the longest frame is 37 bytes.
constexpr uint8_t kPayloadMax = 32;
constexpr size_t kMacLen = 6;

// The module's code of each wrapper source: ARC, HDMI, optical, Bluetooth, AUX, USB.
constexpr std::array<uint8_t, GUI_WRAPPER_BT_AUD_SRCS> kSrcMap = {1, 2, 3, 6, 4, 5};
// The same code kSrcMap gives for HDMI.
constexpr uint8_t kSrcClrCode = 2;
constexpr uint32_t kRouteHdmiIn = 2;
constexpr uint32_t kAudSrcArc = 0;
constexpr uint32_t kAudSrcHdmi = 1;

// Module states the wrapper acts on.
constexpr uint32_t kModulePairing = 2;
constexpr uint32_t kModuleDisconnected = 3;
constexpr uint32_t kModuleConnected = 4;
// The wrapper's own status values, which differ from the module's: module state 2 is handed out as
// 1 and state 4 as 16.
constexpr uint32_t kStsPairing = 1;
constexpr uint32_t kStsConnected = 16;

constexpr uint32_t kUsbConnStates = 3;
constexpr uint32_t kMusicCtrls = 4;
constexpr std::array<uint8_t, kMusicCtrls> kMusicCtrlCmd = {GUI_WRAPPER_BT_CMD_PAUSE, GUI_WRAPPER_BT_CMD_PLAY_PAUSE,
                                                            GUI_WRAPPER_BT_CMD_PREV, GUI_WRAPPER_BT_CMD_NEXT};

constexpr uint32_t kLeAudTries = 10;
constexpr std::chrono::milliseconds kLeAudRetry{5};
constexpr std::chrono::milliseconds kModuleSettle{100};
constexpr uint32_t kUidTries = 10;
constexpr std::chrono::milliseconds kUidWait{1000};
constexpr std::chrono::milliseconds kUidReread{300};

// One query of the timer: its pending bit and the command it sends.
struct Query {
    uint32_t bit;
    uint8_t group;
    uint8_t cmd;
};
// In the order the timer serves them.
constexpr std::array<Query, 6> kQueries = {{
    {GUI_WRAPPER_BT_PENDING_VERSION, GUI_WRAPPER_BT_GROUP_QUERY, GUI_WRAPPER_BT_QUERY_VERSION},
    {GUI_WRAPPER_BT_PENDING_MAC, GUI_WRAPPER_BT_GROUP_QUERY, GUI_WRAPPER_BT_QUERY_MAC},
    {GUI_WRAPPER_BT_PENDING_TOUCH_VERSION, GUI_WRAPPER_BT_GROUP_QUERY, GUI_WRAPPER_BT_QUERY_TOUCH_VERSION},
    {GUI_WRAPPER_BT_PENDING_PLAY_STS, GUI_WRAPPER_BT_GROUP_QUERY, GUI_WRAPPER_BT_QUERY_PLAY_STS},
    {GUI_WRAPPER_BT_PENDING_VOL, GUI_WRAPPER_BT_GROUP_CMD, GUI_WRAPPER_BT_CMD_VOL},
    {GUI_WRAPPER_BT_PENDING_CEC_NAME, GUI_WRAPPER_BT_GROUP_QUERY, GUI_WRAPPER_BT_QUERY_CEC_NAME},
}};
// Play status and volume are left out: they are requested when a device connects, and the volume
// also at power-on.
constexpr uint32_t kStartQueries = GUI_WRAPPER_BT_PENDING_VERSION | GUI_WRAPPER_BT_PENDING_TOUCH_VERSION |
                                   GUI_WRAPPER_BT_PENDING_MAC | GUI_WRAPPER_BT_PENDING_CEC_NAME;

// State shared by the threads that send commands and the query timer.
struct GuiWrapperBtObj {
    // Holds the module's code from kSrcMap, not the wrapper's source number; 0 until a source is
    // set.
    std::atomic<uint8_t> bt_src{0};
    // The volume the timer sends when its pending bit is set.
    std::atomic<uint8_t> vol{0};
    // One bit for each query still to be sent; asking twice before the tick sends it once.
    std::atomic<uint32_t> pending{0};
    std::atomic<uint32_t> timer{0};
    std::atomic<uint32_t> usbConn{0};  // what an upgrade that is refused gives back
    std::mutex macLock;  // the MAC and its sync flag change together
    std::array<uint8_t, kMacLen> mac{};
    // 1 while the address differs from the one last handed to guiWrapperBtMacAddrSync.
    uint8_t macSync = 0;
    std::atomic<uint8_t> init{0};
};

GuiWrapperBtObj gGuiWrapperBtThisObj;

// Null until guiWrapperBtUuidCbkSet is called; the machine test skips a null callback.
struct UuidCbk {
    std::atomic<GuiWrapperBtUuidRead> read{nullptr};
    std::atomic<GuiWrapperBtUuidWrite> write{nullptr};
};
UuidCbk gUuidCbk;

void sendCmd(uint8_t cmd)
{
    guiWrapperBtSndPacket(GUI_WRAPPER_BT_GROUP_CMD, cmd, 0, nullptr);
}

void sendCmd(uint8_t cmd, uint8_t value)
{
    guiWrapperBtSndPacket(GUI_WRAPPER_BT_GROUP_CMD, cmd, 1, &value);
}

void sleepFor(std::chrono::milliseconds ms)
{
    std::this_thread::sleep_for(ms);
}

// Night mode keeps a volume of its own.
uint8_t currentVolume(const GuiWrapperSetting& s)
{
    return s.eq_mode == GUI_EQ_MODE_NIGHT ? s.night_vol : s.vol;
}

// What the wrapper reads of the 5.8 GHz module's status record: the link state and the user id
// last read from the module's RAM; zeros while there is no record.
struct WavrelView {
    uint8_t link = 0;
    std::array<uint8_t, 3> uid{};
};

// Copies the values out so that callers need no null check of their own.
WavrelView wavrelView()
{
    const WavrelDb* db = guiWrapperProtocolWavrelDBget();
    WavrelView v;
    if (db != nullptr) {
        v.link = db->sub_conn_sts.load();
        v.uid = {db->ram_uuid[0].load(), db->ram_uuid[1].load(), db->ram_uuid[2].load()};
    }
    return v;
}

// Sends at most one query a tick, the first pending one in kQueries order. From kStartQueries that
// is version, MAC, touch version and CEC name on four ticks; a volume request arriving meanwhile
// goes ahead of the CEC name.
void guiWrapperBtQueryTimeoutCbk(uint32_t)
{
    // The module's line opens after this wrapper starts, and a busy start can take longer than
    // the first tick: the queries wait for the line rather than being lost before it is up.
    if (guiWrapperWirelessDrvSleepGet(WIRELESS_DEV_E_ATS2853) != 0) {
        return;
    }
    GuiWrapperBtObj& o = gGuiWrapperBtThisObj;
    for (const Query& q : kQueries) {
        if ((o.pending.load() & q.bit) == 0) {
            continue;
        }
        // Cleared before it is sent: a bit set again meanwhile waits for the next tick.
        if ((o.pending.fetch_and(~q.bit) & q.bit) == 0) {
            // Another run of this callback has already claimed the query, so this one leaves it
            // alone.
            return;
        }
        if (q.bit == GUI_WRAPPER_BT_PENDING_VOL) {
            // Read at send time, so the newest volume goes out even if it changed after the
            // request.
            const uint8_t vol = o.vol.load();
            guiWrapperBtSndPacket(q.group, q.cmd, 1, &vol);
        } else {
            guiWrapperBtSndPacket(q.group, q.cmd, 0, nullptr);
        }
        return;
    }
}

}  // namespace

// Returns -1 for a payload over 32 bytes or a missing one, and 0 once the frame is handed on; that
// 0 does not mean the module received it. A null payload is fine when len is 0.
int32_t guiWrapperBtSndPacket(uint8_t group, uint8_t cmd, uint8_t len, const uint8_t* payload)
{
    if (len > kPayloadMax || (len != 0 && payload == nullptr)) {
        DBG_MOD_ERR(gBtDbg, "Param Error!");
        return -1;
    }
    std::array<uint8_t, kHeadLen + kPayloadMax> msg{};
    msg[0] = kHead;
    // The length byte counts the whole frame, checksum included. Volume 20 gives 82 06, group,
    // command, 14 and a zero in the checksum's place.
    msg[1] = static_cast<uint8_t>(len + kHeadLen);
    msg[2] = group;
    msg[3] = cmd;
    if (len != 0) {
        std::memcpy(msg.data() + 4, payload, len);
    }
    guiWrapperWirelessProtocolPacketSnd(0, msg.data(), len + kHeadLen);
    return 0;
}

void guiWrapperWirelesStateReport(uint32_t on)
{
    // Any nonzero value is reported as 1.
    sendCmd(GUI_WRAPPER_BT_CMD_WIRELESS_LINK, on != 0 ? 1 : 0);
}

void guiWrapperWirelesConnStateReport(void)
{
    guiWrapperWirelesStateReport(1);
}

void guiWrapperWirelesDisconnStateReport(void)
{
    guiWrapperWirelesStateReport(0);
}

// A second call returns early and so does not restart the queries. The pending bits are set before
// the timer is armed, so the first tick already finds work.
void guiWrapperBtInit(void)
{
    GuiWrapperBtObj& o = gGuiWrapperBtThisObj;
    if (o.init.load() != 0) {
        return;
    }
    o.bt_src = 0;
    o.vol = 0;
    {
        std::lock_guard<std::mutex> lock(o.macLock);
        o.mac.fill(0);
        o.macSync = 0;
    }
    o.timer = guiTimerCreate(guiWrapperBtQueryTimeoutCbk, 0);
    o.init = 1;
    o.pending = kStartQueries;
    guiTimerSet(o.timer.load(), GUI_WRAPPER_BT_QUERY_MS, GUI_WRAPPER_BT_QUERY_MS);
    DBG_MOD_ERR(gBtDbg, "timer: %u", o.timer.load());
}

void guiWrapperBtExit(void)
{
    GuiWrapperBtObj& o = gGuiWrapperBtThisObj;
    o.init = 0;
    // Swapping the id for 0 in one step means that only one of two overlapping calls gets the live
    // timer.
    guiTimerDelete(o.timer.exchange(0));
}

// Sends power-on first, then the source. The volume is not sent here but marked pending, so it
// follows on a timer tick.
void guiWrapperBtPowerOn(const GuiWrapperSetting* s)
{
    if (s == nullptr) {
        DBG_MOD_ERR(gBtDbg, "Param Error!");
        return;
    }
    GuiWrapperBtObj& o = gGuiWrapperBtThisObj;
    DBG_MOD_ERR(gBtDbg, "bt uart power on");
    sendCmd(GUI_WRAPPER_BT_CMD_POWER_ON);
    // Source 3, Bluetooth, becomes code 6. A number outside the table falls back to ARC, code 1,
    // instead of reading past the end.
    const uint8_t code = s->aud_src < GUI_WRAPPER_BT_AUD_SRCS ? kSrcMap[s->aud_src] : kSrcMap[kAudSrcArc];
    DBG_MOD_ERR(gBtDbg, "bt uart source switch = %d", code);
    sendCmd(GUI_WRAPPER_BT_CMD_SRC, code);
    o.bt_src = code;
    o.vol = currentVolume(*s);
    o.pending.fetch_or(GUI_WRAPPER_BT_PENDING_VOL);
    DBG_MOD_ERR(gBtDbg, "aud_src: %u", s->aud_src);
}

void guiWrapperBtPowerOff(const GuiWrapperSetting* s)
{
    if (s == nullptr) {
        DBG_MOD_ERR(gBtDbg, "Param Error!");
        return;
    }
    const uint8_t fake = s->auto_wake_en != 0 ? 1 : 0;
    DBG_MOD_ERR(gBtDbg, "%s", fake != 0 ? "bt uart fake power off" : "bt uart power off");
    // First byte 1 asks for the fake power-off, used when auto wake is enabled, and 0 for the real
    // one; the second carries the low eight bits of the display's dimmer level.
    const uint8_t payload[2] = {fake, static_cast<uint8_t>(s->lcd_dimmer_lvl & 0xFF)};
    guiWrapperBtSndPacket(GUI_WRAPPER_BT_GROUP_CMD, GUI_WRAPPER_BT_CMD_POWER_OFF, sizeof(payload), payload);
}

void guiWrapperBtPowerIdle(void)
{
    DBG_MOD_ERR(gBtDbg, "bt power idle");
    sendCmd(GUI_WRAPPER_BT_CMD_POWER_IDLE);
}

void guiWrapperBtFactoryReset(uint32_t)
{
    // Back to the value it has after guiWrapperBtInit, meaning no source set.
    gGuiWrapperBtThisObj.bt_src = 0;
    sendCmd(GUI_WRAPPER_BT_CMD_FACTORY_RESET);
}

void guiWrapperBtShopSet(uint8_t on)
{
    DBG_MOD_ERR(gBtDbg, "%s", on != 0 ? "bt uart shop mode on" : "bt uart shop mode off");
    sendCmd(GUI_WRAPPER_BT_CMD_SHOP, on);
}

// A number outside kSrcMap is rejected with nothing stored or sent, unlike in guiWrapperBtPowerOn,
// which falls back to ARC.
void guiWrapperBtManualSrcInSet(uint32_t audSrc)
{
    if (audSrc >= GUI_WRAPPER_BT_AUD_SRCS) {
        DBG_MOD_ERR(gBtDbg, "param error, aud_src = %u!", audSrc);
        return;
    }
    GuiWrapperBtObj& o = gGuiWrapperBtThisObj;
    o.bt_src = kSrcMap[audSrc];
    // Queries wait while another source plays; the Bluetooth source serves them at once. The
    // module hears of the source first: the timer's first tick comes 10 ms after it is set, which
    // a busy machine can let pass before the command is written.
    const bool bt = audSrc == GUI_WRAPPER_BT_AUD_SRC_BT;
    if (!bt) {
        DBG_MOD_ERR(gBtDbg, "exit");
        // Only the timer stops. The pending bits stay set and are served once it runs again.
        guiTimerSet(o.timer.load(), 0, 0);
    }
    DBG_MOD_ERR(gBtDbg, "aud_src = %u", audSrc);
    sendCmd(GUI_WRAPPER_BT_CMD_SRC, kSrcMap[audSrc]);
    if (bt) {
        DBG_MOD_ERR(gBtDbg, "enter");
        guiTimerSet(o.timer.load(), GUI_WRAPPER_BT_QUERY_ENTER_MS, GUI_WRAPPER_BT_QUERY_MS);
    }
}

// Route 2 selects HDMI and any other value ARC. Neither is the Bluetooth source, so this path
// always stops the query timer.
void guiWrapperBtRoutingSrcInSet(uint32_t route)
{
    const uint32_t audSrc = route == kRouteHdmiIn ? kAudSrcHdmi : kAudSrcArc;
    DBG_MOD_ERR(gBtDbg, "aud_src = %u", audSrc);
    guiWrapperBtManualSrcInSet(audSrc);
}

void guiWrapperBtSrcInSet(void)
{
    sendCmd(GUI_WRAPPER_BT_CMD_SRC_IN);
}

// Sends the same command as guiWrapperBtSrcInSet.
void guiWrapperBtReConnect(void)
{
    sendCmd(GUI_WRAPPER_BT_CMD_SRC_IN);
}

// Only the module is told; the stored source and the query timer stay as they are.
void guiWrapperBtSrcInClr(void)
{
    sendCmd(GUI_WRAPPER_BT_CMD_SRC, kSrcClrCode);
}

// 0 is pause, 1 play/pause, 2 previous and 3 next; a higher value is logged and dropped.
void guiWrapperBtMusicCtrl(uint32_t ctrl)
{
    DBG_MOD_ERR(gBtDbg, "ctrl_cmd=%u", ctrl);
    if (ctrl < kMusicCtrls) {
        sendCmd(kMusicCtrlCmd[ctrl]);
    }
}

void guiWrapperBtMuteSet(uint8_t mute)
{
    sendCmd(GUI_WRAPPER_BT_CMD_MUTE, mute);
}

void guiWrapperBtVolSet(uint8_t vol)
{
    // Stored as well as sent, so a volume query that is still pending repeats this value and not
    // an older one.
    gGuiWrapperBtThisObj.vol = vol;
    sendCmd(GUI_WRAPPER_BT_CMD_VOL, vol);
}

void guiWrapperBtPair(void)
{
    sendCmd(GUI_WRAPPER_BT_CMD_PAIR);
}

void guiWrapperBtPlay(void)
{
    sendCmd(GUI_WRAPPER_BT_CMD_PLAY);
}

void guiWrapperBtPause(void)
{
    sendCmd(GUI_WRAPPER_BT_CMD_PAUSE);
}

// Accepts states 0 to 2 and silently ignores others. It keeps the state for guiWrapperBtUsbConnGet
// and blocks the caller for 100 ms after sending.
void guiWrapperBtUsbConnSet(uint32_t state)
{
    if (state >= kUsbConnStates) {
        return;
    }
    DBG_MOD_ERR(gBtDbg, "sts: %u", state);
    gGuiWrapperBtThisObj.usbConn = state;
    sendCmd(GUI_WRAPPER_BT_CMD_USB_CONN, static_cast<uint8_t>(state));
    sleepFor(kModuleSettle);
}

uint32_t guiWrapperBtUsbConnGet(void)
{
    return gGuiWrapperBtThisObj.usbConn.load();
}

void guiWrapperBtUsbUpgrade(void)
{
    sendCmd(GUI_WRAPPER_BT_CMD_USB_UPGRADE);
}

void guiWrapperBtHdmiUpgrade(void)
{
    sendCmd(GUI_WRAPPER_BT_CMD_HDMI_UPGRADE);
}

void guiWrapperBtDspReboot(uint8_t value)
{
    sendCmd(GUI_WRAPPER_BT_CMD_DSP_REBOOT, value);
}

// Repeats the command until the module's record shows the wanted state, for about 50 ms at most.
// Nothing is sent if the state already matches, and running out of tries is not reported.
void guiWrapperBtCtrlWirelessAudPwr(uint8_t on)
{
    for (uint32_t left = kLeAudTries; left > 0; --left) {
        const ProtocolAts2853Db* db = guiWrapperProtocolAts2853DBget();
        if (db != nullptr && db->le_aud_pwr_sts == on) {
            DBG_MOD_ERR(gBtDbg, "ACK LE AUDIO");
            return;
        }
        // Sends on every second try, with 10, 8, 6, 4 and 2 left: five commands about 10 ms apart,
        // with the record checked every 5 ms.
        if (left % 2 == 0) {
            sendCmd(GUI_WRAPPER_BT_CMD_LE_AUD_PWR, on);
        }
        sleepFor(kLeAudRetry);
    }
}

// Switching on takes about 200 ms: the link state goes out 100 ms after the test command, so the
// module has entered the test before it hears it. Switching off takes about 100 ms.
void guiWrapperBtPcbaTestSet(uint32_t on)
{
    const WavrelView wavrel = wavrelView();
    DBG_MOD_ERR(gBtDbg, "Wavrel_connect_state: %d", wavrel.link);
    if (on != 0) {
        sendCmd(GUI_WRAPPER_BT_CMD_PCBA_TEST_ON);
        sleepFor(kModuleSettle);
        sendCmd(GUI_WRAPPER_BT_CMD_WIRELESS_LINK, wavrel.link != 0 ? 1 : 0);
    } else {
        sendCmd(GUI_WRAPPER_BT_CMD_PCBA_TEST_OFF);
    }
    sleepFor(kModuleSettle);
}

void guiWrapperBtUuidCbkSet(GuiWrapperBtUuidRead read, GuiWrapperBtUuidWrite write)
{
    gUuidCbk.read = read;
    gUuidCbk.write = write;
}

// Switching on puts the module in test mode, then makes sure the 5.8 GHz module holds the test
// user id. It blocks for about 1.1 s if the id is already there, and for up to about 14.1 s when
// ten rounds of 1.3 s fail to set it. The outcome is not returned.
void guiWrapperBtMachineTestSet(uint32_t on)
{
    if (on == 0) {
        sendCmd(GUI_WRAPPER_BT_CMD_MACHINE_TEST_OFF);
        sleepFor(kModuleSettle);
        return;
    }
    const auto uuidRead = [] {
        if (GuiWrapperBtUuidRead read = gUuidCbk.read.load()) {
            read();
        }
    };
    sendCmd(GUI_WRAPPER_BT_CMD_MACHINE_TEST_ON);
    uuidRead();
    // The read callback returns no value; the id turns up in the module's status record, so time
    // is given for it to arrive.
    sleepFor(kUidWait);
    for (uint32_t i = 0; i < kUidTries; ++i) {
        const WavrelView wavrel = wavrelView();
        DBG_MOD_ERR(gBtDbg, "flash user id =%x %x %x", wavrel.uid[0], wavrel.uid[1], wavrel.uid[2]);
        if (std::equal(wavrel.uid.begin(), wavrel.uid.end(), std::begin(GUI_WRAPPER_BT_MACHINE_TEST_UID))) {
            break;
        }
        if (GuiWrapperBtUuidWrite write = gUuidCbk.write.load()) {
            write(GUI_WRAPPER_BT_MACHINE_TEST_UID);
        }
        // The pause separates the write from the read that checks it; the shorter one after that
        // read lets the record update before the next comparison.
        sleepFor(kUidWait);
        uuidRead();
        sleepFor(kUidReread);
    }
    sleepFor(kModuleSettle);
}

// Leaves the output untouched when there is no module record, so callers should set it beforehand.
// The other getters below do the same.
void guiWrapperBtVersionGet(uint8_t* out)
{
    const ProtocolAts2853Db* db = guiWrapperProtocolAts2853DBget();
    if (db != nullptr && out != nullptr) {
        *out = db->bt_version;
    }
}

void guiWrapperBtTouchVersionGet(uint8_t* out)
{
    const ProtocolAts2853Db* db = guiWrapperProtocolAts2853DBget();
    if (db != nullptr && out != nullptr) {
        *out = db->touch_version;
    }
}

void guiWrapperBtPlayStsGet(uint8_t* out)
{
    const ProtocolAts2853Db* db = guiWrapperProtocolAts2853DBget();
    if (db != nullptr && out != nullptr) {
        *out = static_cast<uint8_t>(db->play_sts & 0xFF);
    }
}

// Copies the address from the protocol's record, not the copy kept for syncing; the caller needs
// room for six bytes.
void guiWrapperBtMacAddrGet(uint8_t out[6])
{
    const ProtocolAts2853Db* db = guiWrapperProtocolAts2853DBget();
    if (db != nullptr && out != nullptr) {
        std::memcpy(out, db->mac, kMacLen);
    }
}

// Only pairing and connected are translated. In any other state, such as 3 for disconnected, the
// output keeps its earlier value.
void guiWrapperBtStsGet(uint32_t* out)
{
    const ProtocolAts2853Db* db = guiWrapperProtocolAts2853DBget();
    if (db == nullptr || out == nullptr) {
        return;
    }
    if (db->bt_sts == kModulePairing) {
        *out = kStsPairing;
    } else if (db->bt_sts == kModuleConnected) {
        *out = kStsConnected;
    }
}

// Takes the module's state in the first byte and its volume in the second. {4, 20} marks play
// status and volume pending and stores 20, so two later ticks ask for the play status and then
// send volume 20.
void guiWrapperBtStsSetProcess(const uint8_t sts[2])
{
    if (sts == nullptr) {
        DBG_MOD_ERR(gBtDbg, "Param Error!");
        return;
    }
    GuiWrapperBtObj& o = gGuiWrapperBtThisObj;
    if (sts[0] == kModuleDisconnected) {
        if (ProtocolAts2853Db* db = guiWrapperProtocolAts2853DBget()) {
            // Without a connection nothing can be playing, so the last reported play status is
            // dropped.
            db->play_sts = 0;
        }
    } else if (sts[0] == kModuleConnected) {
        o.pending.fetch_or(GUI_WRAPPER_BT_PENDING_PLAY_STS | GUI_WRAPPER_BT_PENDING_VOL);
    }
    // Taken over in every state, not just when connected.
    o.vol = sts[1];
}

// Only notes the address and marks it; saving is left to guiWrapperBtMacAddrSync. The caller must
// supply six readable bytes.
void guiWrapperBtMacAddrSet(const uint8_t* mac)
{
    if (mac == nullptr) {
        DBG_MOD_ERR(gBtDbg, "Param Error!");
        return;
    }
    DBG_MOD_ERR(gBtDbg, "BT MAC: %02x %02x %02x %02x %02x %02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    GuiWrapperBtObj& o = gGuiWrapperBtThisObj;
    std::lock_guard<std::mutex> lock(o.macLock);
    // The same address reported again does not set the flag, which avoids a needless flash write.
    if (std::memcmp(o.mac.data(), mac, kMacLen) != 0) {
        o.macSync = 1;
        DBG_MOD_ERR(gBtDbg, "b_bt_mac_sync=%d", o.macSync);
        std::memcpy(o.mac.data(), mac, kMacLen);
    }
}

// Saves a changed address to the settings and to flash, and does nothing when no change is
// waiting.
void guiWrapperBtMacAddrSync(GuiWrapperSetting* s)
{
    if (s == nullptr) {
        DBG_MOD_ERR(gBtDbg, "Param Error!");
        return;
    }
    GuiWrapperBtObj& o = gGuiWrapperBtThisObj;
    std::array<uint8_t, kMacLen> mac{};
    {
        std::lock_guard<std::mutex> lock(o.macLock);
        if (o.macSync == 0) {
            return;
        }
        // Flag and copy are taken together under the lock, and the flash work runs without it. An
        // address that arrives meanwhile sets the flag again and is saved by the next call.
        o.macSync = 0;
        mac = o.mac;
    }
    DBG_MOD_ERR(gBtDbg, "BT MAC: %02x %02x %02x %02x %02x %02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    std::memcpy(s->bt_mac, mac.data(), kMacLen);
    AcfgCusFlashParam record{};
    std::memcpy(record.bt_mac, mac.data(), kMacLen);
    uAcfgCusFlashSet(IDX_BT_MAC, &record);
    // The written mark follows the address and is set only if it is not there yet, so later
    // address changes do not write it again.
    uAcfgCusFlashGet(IDX_FLASH_WRITTEN, &record);
    if (record.flash_written != ACFG_CUS_FLASH_WRITTEN) {
        record.flash_written = ACFG_CUS_FLASH_WRITTEN;
        uAcfgCusFlashSet(IDX_FLASH_WRITTEN, &record);
    }
}
