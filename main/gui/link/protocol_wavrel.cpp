/*
 * Drives the WAVREL module through register commands and turns its polled status block into link
 * events. Messages enter through the packet sender, which runs them on the caller's thread;
 * several of them sleep, so a caller can be held up for seconds. Status blocks enter through the
 * packet receiver, which refreshes the shared record and raises an event once a changed subwoofer
 * state has lasted. Both sides meet in that record: the pairing wait, for one, watches a value
 * that the receiver writes. One lock orders the bus traffic and a second one the gain updates;
 * neither can be taken twice by the same thread.
 */
#include "main/gui/link/protocol_wavrel.h"

#include "main/gui/link/link_log.h"
#include "main/gui/link/protocol_frame.h"
#include "main/gui/link/wireless_drv.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

// The gain setters take no arguments, so new values are stored here before the setters are called.
WavrelVolGain g_wavrel_vol_gain;

namespace {

using std::chrono::milliseconds;

// The four parameter bytes and the tail byte of a command that is sent without parameters.
constexpr uint8_t g_wavrel_tail[5] = {0x00, 0x00, 0x00, 0x00, 0x01};

// Set at the wrapper layer's start, read on the unpack thread and the callers' threads.
struct {
    std::atomic<decltype(WavrelWrapperCbk::btSndPacket)> btSndPacket{nullptr};
    std::atomic<decltype(WavrelWrapperCbk::surGainSet)> surGainSet{nullptr};
    std::atomic<decltype(WavrelWrapperCbk::subGainSet)> subGainSet{nullptr};
    std::atomic<decltype(WavrelWrapperCbk::frontSurGainSet)> frontSurGainSet{nullptr};
} gWrapperCbk;

void btSnd(uint8_t group, uint8_t cmd, uint8_t len, const uint8_t* payload)
{
    // Loaded once, so the null test and the call use the same pointer even if the callbacks are
    // replaced in between. Without a callback the packet is dropped.
    if (const auto snd = gWrapperCbk.btSndPacket.load(); snd != nullptr) {
        snd(group, cmd, len, payload);
    }
}

void gainSet(const std::atomic<void (*)(void)>& setter)
{
    if (const auto set = setter.load(); set != nullptr) {
        set();
    }
}

// The first of the six bytes written to the command register. The version, sync and parameter read
// commands also have their answer fetched from the reply register.
enum : uint8_t {
    kCmdPowerOff = 0x01,
    kCmdPowerOn = 0x02,
    kCmdReset = 0x03,
    kCmdStartPair = 0x07,
    kCmdStopPair = 0x08,
    kCmdBypass = 0x0D,
    kCmdVersion = 0x81,
    kCmdSync = 0x88,
    kCmdParamWrite = 0xE0,
    kCmdParamRead = 0xE1,
    kCmdParamCommit = 0xE2,
    kCmdMute = 0xF1,
    kCmdUnmute = 0xF2,
    kCmdRxLed = 0xF5,
    kCmdRfBand = 0xF6,
    kCmdRxAutoPairClr = 0xF7,
    kCmdTxAutoPairClr = 0xF8,
};

// Compared with byte 4 of the status block.
constexpr uint8_t kPairingStsPairing = 2;
constexpr uint16_t kChangeCountTake = 2;         // the third differing poll is taken
constexpr uint32_t kStateNoLinkEvents = 0x200F;  // off, transit, idle, on without a source, upgrade
constexpr uint32_t kSyncRounds = 5;
constexpr uint32_t kExitPairChecks = 30;
constexpr uint8_t kParamHigh = 0x3F;
constexpr uint8_t kParamMp = 0xEA;
constexpr uint8_t kParamMpWanted = 5;
constexpr uint8_t kParamUuidLow = 0xB0;
constexpr uint32_t kUuidLen = 3;
constexpr uint8_t kBtGroupLink = 0x81;
constexpr uint8_t kBtCmdLinkState = 0x2D;
constexpr uint8_t kBtGroupUuid = 0x8F;
constexpr uint8_t kBtCmdUuid = 0x04;
constexpr uint8_t kLevelKeep = 13;
constexpr int64_t kGainOff = -89;
constexpr int64_t kGainLevelZeroDb = 6;

constexpr ProtocolFrame kFrame = protocolFrameRegisters(WIRELESS_DEV_E_WAVREL);

// Written by the status receiver and by the message senders, and handed out by pointer to other
// code.
WavrelDb g_protocol_wavrel_db;

// A command whose answer is read at the reply register and that read are one sequence on the bus:
// the GUI, the wrappers and the poll never read each other's answers.
std::mutex gBusLock;
// A gain update and the setters it calls run as one, so two threads never send a mix of values.
std::mutex gGainLock;

// The caller must hold gBusLock; this function does not take it, so that several transfers can run
// under one hold.
int32_t writeLocked(uint16_t reg, const uint8_t* buf, uint32_t len)
{
    return protocolFrameWrite(kFrame, reg, buf, len);
}

// Needs gBusLock held. `param5` is null or points to five bytes, four parameters and the tail. The
// sync command without parameters goes out as 88 00 00 00 00 01.
int32_t cmdLocked(uint8_t cmd, const uint8_t* param5)
{
    WavrelRegCmd c{cmd, {}, 0};
    const uint8_t* p = param5 != nullptr ? param5 : g_wavrel_tail;
    std::copy(p, p + 4, c.param);
    c.tail = p[4];
    const std::array<uint8_t, sizeof(WavrelRegCmd)> bytes = {c.cmd, c.param[0], c.param[1], c.param[2], c.param[3], c.tail};
    const int32_t ret = writeLocked(WAVREL_REG_CMD, bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (ret < 0) {
        DBG_MOD_ERR(gWirelessDbg, "write sync error");
    }
    return ret;
}

// Sends a command and reads its answer at the reply register after `wait`; false (logged) when
// either transfer is refused.
bool query(uint8_t cmd, const uint8_t* param5, std::chrono::microseconds wait, uint8_t* reply, uint32_t len)
{
    // Held across the wait as well, so other bus users stand still for that time, 300 ms in the
    // longest case here.
    std::lock_guard<std::mutex> guard(gBusLock);
    if (cmdLocked(cmd, param5) < 0) {
        return false;
    }
    if (wait.count() > 0) {
        std::this_thread::sleep_for(wait);
    }
    if (guiWrapperWirelessDrvRead(WIRELESS_DEV_E_WAVREL, WAVREL_REG_REPLY, reply, len) < 0) {
        DBG_MOD_ERR(gWirelessDbg, "read sync error");
        return false;
    }
    return true;
}

// Both users follow their writes with a commit command and then a reset. The command takes
// gBusLock itself, so the lock must not be held here. Writing 22 to parameter B1 sends E0 3F B1 22
// 00 01.
bool paramWrite(uint8_t low, uint8_t value)
{
    const uint8_t param[5] = {kParamHigh, low, value, 0x00, 0x01};
    if (guiWrapperProtocolWavrelCmdSet(kCmdParamWrite, param) < 0) {
        DBG_MOD_ERR(gWirelessDbg, "write reg 0x%x%x! failed", kParamHigh, low);
        return false;
    }
    return true;
}

void evtSnd(WirelessProtocolEvt evt)
{
    protocolFrameEvtSnd(g_protocol_wavrel_db.rcv_cbk, evt, nullptr);
}

// Level 1 to 12 gives level - 6 dB and 0 switches the output off; 13 or more keeps the gain.
void levelApply(uint8_t level, std::atomic<int64_t>& gain)
{
    if (level >= kLevelKeep) {
        return;
    }
    // Levels below 6 give a negative gain: 1 gives -5, 6 gives 0 and 12 gives 6.
    gain = level == 0 ? kGainOff : static_cast<int64_t>(level) - kGainLevelZeroDb;
}

// Does nothing unless the last status showed pairing. Otherwise it asks the module to leave
// pairing and waits up to 30 times 100 ms, about 3 s, for a status block to clear the value. The
// caller is not told of a timeout and carries on. On the thread that delivers the status blocks
// the wait would run its full time, as nothing could change the value.
void guiWrapperProtocolWavrelWaitForExitPair(void)
{
    WavrelDb& db = g_protocol_wavrel_db;
    if (db.pairing_sts.load() == 0) {
        return;
    }
    const uint8_t zero = 0;
    int32_t ret = 0;
    {
        // The lock covers the write alone; holding it through the wait below would keep other bus
        // users out.
        std::lock_guard<std::mutex> guard(gBusLock);
        ret = writeLocked(WAVREL_REG_EXIT_PAIR, &zero, 1);
    }
    if (ret < 0) {
        DBG_MOD_ERR(gWirelessDbg, "send failed!");
        return;
    }
    for (uint32_t left = kExitPairChecks; left > 0 && db.pairing_sts.load() != 0; --left) {
        DBG_MOD_ERR(gWirelessDbg, "timeout_msec=%u", static_cast<unsigned>(left));
        std::this_thread::sleep_for(milliseconds(100));
    }
}

// Makes sure the module parameter holds the wanted value. A match ends the work after about 800 ms
// with no write and no reset. A mismatch goes through write, commit and reset in that order, with
// pauses that bring the total to about 1.4 s.
void guiWrapperWavrelUpgradeMpParementGet(void)
{
    std::this_thread::sleep_for(milliseconds(500));
    const uint8_t param[5] = {kParamHigh, kParamMp, 0x00, 0x00, 0x01};
    uint8_t value = 0;
    if (!query(kCmdParamRead, param, milliseconds(300), &value, 1)) {
        return;
    }
    DBG_MOD_ERR(gWirelessDbg, "parament11 is  %x", value);
    if (value == kParamMpWanted) {
        return;
    }
    std::this_thread::sleep_for(milliseconds(10));
    // A failed write or commit returns before the reset, so the module is not restarted for a
    // change that did not go through.
    if (!paramWrite(kParamMp, kParamMpWanted)) {
        return;
    }
    if (guiWrapperProtocolWavrelCmdSet(kCmdParamCommit, nullptr) < 0) {
        DBG_MOD_ERR(gWirelessDbg, "write reg 0x%x%x! failed", kParamHigh, kParamMp);
        return;
    }
    std::this_thread::sleep_for(milliseconds(50));
    guiWrapperProtocolWavrelCmdSet(kCmdReset, nullptr);
    std::this_thread::sleep_for(milliseconds(500));
}

// Asks up to five times and stops at the first nonzero state; after five zeros, zero is taken as
// the answer. A refused transfer returns at once, leaving the stored state alone and sending
// nothing.
void guiWrapperProtocolWavrelSyncdRead(void)
{
    std::array<uint8_t, 3> reply{};
    for (uint32_t round = 0; round < kSyncRounds; ++round) {
        if (!query(kCmdSync, nullptr, milliseconds(0), reply.data(), static_cast<uint32_t>(reply.size()))) {
            return;
        }
        if (reply[0] != 0) {
            break;
        }
    }
    // Stored straight away, without the three polls a status change needs, and the count restarts
    // so that earlier differing polls do not add to later ones.
    g_protocol_wavrel_db.sub_conn_sts = reply[0];
    g_protocol_wavrel_db.change_count = 0;
    btSnd(kBtGroupLink, kBtCmdLinkState, 1, reply.data());
}

void guiWrapperProtocolWavrelRamUuidRead(void)
{
    std::array<uint8_t, kUuidLen> id{};
    int32_t ret = 0;
    {
        // No command comes before this read, but it still takes the lock so that it cannot fall
        // between another thread's command and its answer.
        std::lock_guard<std::mutex> guard(gBusLock);
        ret = guiWrapperWirelessDrvRead(WIRELESS_DEV_E_WAVREL, WAVREL_REG_RAM_UUID, id.data(), kUuidLen);
    }
    if (ret < 0) {
        DBG_MOD_ERR(gWirelessDbg, "read ram user id error");
        return;
    }
    for (uint32_t i = 0; i < kUuidLen; ++i) {
        g_protocol_wavrel_db.ram_uuid[i] = id[i];
    }
    DBG_MOD_ERR(gWirelessDbg, "ram uuid %02x %02x %02x", id[0], id[1], id[2]);
    btSnd(kBtGroupUuid, kBtCmdUuid, kUuidLen, id.data());
}

// Reads one parameter per byte, B0 to B2, each as its own command and answer. A failure ends the
// loop and the bytes already stored stay. Unlike the RAM id, the result is only kept in the
// record, not sent on.
void guiWrapperProtocolWavrelFlashUuidRead(void)
{
    for (uint32_t i = 0; i < kUuidLen; ++i) {
        const uint8_t param[5] = {kParamHigh, static_cast<uint8_t>(kParamUuidLow + i), 0x00, 0x00, 0x01};
        uint8_t value = 0;
        if (!query(kCmdParamRead, param, std::chrono::microseconds(100), &value, 1)) {
            return;
        }
        g_protocol_wavrel_db.flash_uuid[i] = value;
    }
}

// `id` must hold `len` bytes; more than three are cut to three, fewer leave the remaining
// parameters unwritten. A failed write returns before the commit and the reset.
void guiWrapperProtocolWavrelUuidWrite(const uint8_t* id, uint32_t len)
{
    len = std::min(len, kUuidLen);
    for (uint32_t i = 0; i < len; ++i) {
        if (!paramWrite(static_cast<uint8_t>(kParamUuidLow + i), id[i])) {
            return;
        }
    }
    if (guiWrapperProtocolWavrelCmdSet(kCmdParamCommit, nullptr) < 0) {
        DBG_MOD_ERR(gWirelessDbg, "write reg 0x%x%x! failed", kParamHigh, kParamUuidLow);
        return;
    }
    std::this_thread::sleep_for(milliseconds(50));
    const uint8_t reset = kCmdReset;
    // Taken only now, because the parameter writes and the commit above lock for themselves and
    // would deadlock under an outer hold. The reset goes out as one byte, without parameters or
    // tail.
    std::lock_guard<std::mutex> guard(gBusLock);
    if (writeLocked(WAVREL_REG_CMD, &reset, 1) < 0) {
        DBG_MOD_ERR(gWirelessDbg, "write reg 0x%x%x! failed", WAVREL_REG_CMD >> 8, WAVREL_REG_CMD & 0xFF);
    }
}

// Copies a fixed count, so both buffers must hold WAVREL_STATUS_LEN bytes.
void guiWrapperProtocolWavrelUnPack(const uint8_t* buf, uint8_t* out)
{
    std::copy(buf, buf + WAVREL_STATUS_LEN, out);
}

void guiWrapperProtocolWavrelRcvProcess(const uint8_t* sts)
{
    WavrelDb& db = g_protocol_wavrel_db;
    for (uint32_t i = 0; i < db.version.size(); ++i) {
        db.version[i] = sts[i];
    }
    // Stored ahead of the system state test, so the pairing wait sees the change even in states
    // that raise no link events.
    db.pairing_sts = sts[4];
    db.rf_band = sts[8];
    db.status7 = sts[7];
    const WirelessProtocolStateGet get = db.sys_state_get.load();
    if (get != nullptr) {
        // Only the low 16 bits count, and one bit shared with the mask is enough: 0x2000 stops
        // here, 0x0010 goes on. Without a registered getter, link events are raised in every
        // state.
        const uint32_t state = get() & 0xFFFFu;
        if ((state & kStateNoLinkEvents) != 0) {
            DBG_MOD_ERR(gWirelessDbg, "sys_state=0x%x", state);
            return;
        }
    }
    if (sts[6] == db.sub_conn_sts.load()) {
        db.change_count = 0;
        return;
    }
    // With 1 stored, three polls of 0 count 1, 2, 3 and the third is taken. A poll equal to the
    // stored state in between sets the count back to 0, so a brief dropout raises no event.
    if (++db.change_count <= kChangeCountTake) {
        return;
    }
    db.change_count = 0;
    db.sub_conn_sts = sts[6];
    DBG_MOD_ERR(gWirelessDbg, "subwoofer_status: %d", sts[6]);
    // State 1 means linked whatever the pairing byte says; for other states that byte decides
    // between pairing and unlinked.
    if (sts[6] == 1) {
        evtSnd(WIRELESS_EVT_AUD_SUB_LINKED);
    } else if (sts[4] != kPairingStsPairing) {
        evtSnd(WIRELESS_EVT_AUD_UNLINKED);
    } else {
        evtSnd(WIRELESS_EVT_AUD_PAIRING);
    }
}

// The data bytes a message needs are there.
bool hasData(const WavrelMsg* msg, uint32_t len, uint32_t need)
{
    // Both the length the message claims and the length that arrived must cover the data: for
    // three data bytes, data_len is at least 3 and len at least 5. The message is copied into a
    // zeroed struct, so without this test missing bytes would pass as zeros.
    if (len < 2 || msg->data_len < need || len < 2u + need) {
        DBG_MOD_ERR(gWirelessDbg, "p_param error!");
        return false;
    }
    return true;
}

// The senders of the messages that take more than one step.

void powerOnSnd()
{
    WavrelDb& db = g_protocol_wavrel_db;
    // Clears the pairing state of the previous session, which would otherwise make a power-off
    // before the next status block wait for nothing.
    db.pairing_sts = 0;
    db.change_count = 0;
    guiWrapperProtocolWavrelCmdSet(kCmdPowerOn, nullptr);
}

void powerOffSnd()
{
    WavrelDb& db = g_protocol_wavrel_db;
    // Comes first because the module must still be running to leave pairing; the power-off command
    // would cut that short.
    guiWrapperProtocolWavrelWaitForExitPair();
    guiWrapperWirelessDrvSleepSet(WIRELESS_DEV_E_WAVREL, 1);
    guiWrapperProtocolWavrelCmdSet(kCmdPowerOff, nullptr);
    // With the stored state back at 0, a subwoofer that links after the next power-on counts as a
    // change and raises its event.
    db.sub_conn_sts = 0;
    db.change_count = 0;
}

void startPairSnd()
{
    // Has to come before the pairing command, as it may reset the module. It also delays that
    // command by at least 800 ms.
    guiWrapperWavrelUpgradeMpParementGet();
    guiWrapperProtocolWavrelCmdSet(kCmdStartPair, nullptr);
    g_protocol_wavrel_db.change_count = 0;
    // Raised at once, without waiting for a status block to confirm pairing and whatever the
    // command returned.
    evtSnd(WIRELESS_EVT_AUD_PAIRING);
}

// The messages that are one module command: without a parameter, or with the message's first
// data byte as the parameter.
struct OneCmdRow {
    WirelessAudMsgId id;
    uint8_t cmd;
    bool byteParam;
};
constexpr OneCmdRow kOneCmdRows[] = {
    {WIRELESS_AUD_MSG_STOP_PAIR, kCmdStopPair, false},
    {WIRELESS_AUD_MSG_BYPASS, kCmdBypass, true},
    {WIRELESS_AUD_MSG_RF_BAND_SET, kCmdRfBand, true},
    {WIRELESS_AUD_MSG_RX_LED_SET, kCmdRxLed, true},
    {WIRELESS_AUD_MSG_RX_AUTO_PAIR_CLR, kCmdRxAutoPairClr, false},
    {WIRELESS_AUD_MSG_TX_AUTO_PAIR_CLR, kCmdTxAutoPairClr, false},
};

// A message id without a row is ignored. A row that wants a byte sends nothing when the message
// brings none.
void oneCmdSnd(const WavrelMsg& msg, uint32_t len)
{
    for (const OneCmdRow& row : kOneCmdRows) {
        if (row.id != msg.msg_id) {
            continue;
        }
        if (!row.byteParam) {
            guiWrapperProtocolWavrelCmdSet(row.cmd, nullptr);
        } else if (hasData(&msg, len, 1)) {
            // A band message with data byte 2 goes out as F6 02 00 00 00 01.
            const uint8_t param[5] = {msg.data[0], 0x00, 0x00, 0x00, 0x01};
            guiWrapperProtocolWavrelCmdSet(row.cmd, param);
        }
        return;
    }
}

void uuidWriteSnd(const WavrelMsg& msg, uint32_t len)
{
    // An id longer than three bytes is cut. An empty one stops here, as the write function would
    // still commit and reset the module with nothing written.
    const uint32_t n = std::min<uint32_t>(msg.data_len, kUuidLen);
    if (n > 0 && hasData(&msg, len, n)) {
        guiWrapperProtocolWavrelUuidWrite(msg.data, n);
    }
}

// Each gain message sets its gains and calls the setters of those it changed, under the gain lock.
void rxVolSnd(const WavrelMsg& msg, uint32_t len)
{
    if (!hasData(&msg, len, 3)) {
        return;
    }
    // The setters run with this lock held, so a setter must not send a gain message itself: it
    // would wait for its own thread.
    std::lock_guard<std::mutex> guard(gGainLock);
    g_wavrel_vol_gain.volume = msg.data[0];
    // One volume byte serves both outputs; the two levels after it set the gains. Data 20, 8, 0
    // gives volume 20 twice, surround gain 2 and subwoofer gain -89.
    g_wavrel_vol_gain.sub_volume = msg.data[0];
    levelApply(msg.data[1], g_wavrel_vol_gain.sur_gain);
    levelApply(msg.data[2], g_wavrel_vol_gain.sub_gain);
    gainSet(gWrapperCbk.surGainSet);
    // The gain lock stays held through this pause, so another gain message waits until all three
    // setters are done.
    std::this_thread::sleep_for(milliseconds(100));
    gainSet(gWrapperCbk.subGainSet);
    gainSet(gWrapperCbk.frontSurGainSet);
}

void rxSurVolSnd(const WavrelMsg& msg, uint32_t len)
{
    if (!hasData(&msg, len, 1)) {
        return;
    }
    std::lock_guard<std::mutex> guard(gGainLock);
    levelApply(msg.data[0], g_wavrel_vol_gain.sur_gain);
    // A surround change calls two setters, surround and front surround. They are called for a
    // level of 13 or more too, with the gain unchanged.
    gainSet(gWrapperCbk.surGainSet);
    gainSet(gWrapperCbk.frontSurGainSet);
}

void rxSubVolSnd(const WavrelMsg& msg, uint32_t len)
{
    if (!hasData(&msg, len, 1)) {
        return;
    }
    std::lock_guard<std::mutex> guard(gGainLock);
    levelApply(msg.data[0], g_wavrel_vol_gain.sub_gain);
    gainSet(gWrapperCbk.subGainSet);
}

}  // namespace

void guiWrapperProtocolWavrelRcvRegisterCbk(WirelessProtocolCbk cbk)
{
    protocolFrameCbkSet(g_protocol_wavrel_db.rcv_cbk, cbk);
}

void guiWrapperProtocolWavrelWrapperCbkSet(const WavrelWrapperCbk* cbk)
{
    // A null table clears all four callbacks, unlike the two registrations beside it, which ignore
    // null.
    const WavrelWrapperCbk c = cbk != nullptr ? *cbk : WavrelWrapperCbk{};
    gWrapperCbk.btSndPacket = c.btSndPacket;
    gWrapperCbk.surGainSet = c.surGainSet;
    gWrapperCbk.subGainSet = c.subGainSet;
    gWrapperCbk.frontSurGainSet = c.frontSurGainSet;
}

void guiWrapperProtocolWavrelSysStateGetRegisterCbk(WirelessProtocolStateGet get)
{
    protocolFrameCbkSet(g_protocol_wavrel_db.sys_state_get, get);
}

// Takes the bus lock, so code that already holds it must use cmdLocked instead.
int32_t guiWrapperProtocolWavrelCmdSet(uint8_t cmd, const uint8_t* param5)
{
    std::lock_guard<std::mutex> guard(gBusLock);
    return cmdLocked(cmd, param5);
}

// Sends a complete command as given, tail included, so `cmd6` must hold all its bytes. Success is
// always 1, not the driver's own result.
int32_t __guiWrapperProtocolWavrelPacketSnd(const uint8_t* cmd6)
{
    if (cmd6 == nullptr) {
        DBG_MOD_ERR(gWirelessDbg, "param error!");
        return -1;
    }
    std::lock_guard<std::mutex> guard(gBusLock);
    if (writeLocked(WAVREL_REG_CMD, cmd6, sizeof(WavrelRegCmd)) < 0) {
        DBG_MOD_ERR(gWirelessDbg, "send failed!");
        return -1;
    }
    return 1;
}

// The version is only logged, not stored; the record's version comes from the status block.
void guiWrapperProtocolWavrelVersionRead(void)
{
    std::array<uint8_t, 2> ver{};
    if (query(kCmdVersion, nullptr, milliseconds(0), ver.data(), static_cast<uint32_t>(ver.size()))) {
        DBG_MOD_ERR(gWirelessDbg, "tx_ver[0] = 0x%x, tx_ver[1] = 0x%x", ver[0], ver[1]);
    }
}

void guiWrapperProtocolWavrelUpgEnter(uint32_t enable)
{
    guiWrapperWirelessDrvSleepSet(WIRELESS_DEV_E_WAVREL, enable != 0 ? 1 : 0);
}

WavrelDb* guiWrapperProtocolWavrelDBget(void)
{
    // The live record, not a copy: its values can change between two reads, as the status receiver
    // keeps writing to it.
    return &g_protocol_wavrel_db;
}

void guiWrapperProtocolWavrelPacketRcv(const uint8_t* buf, uint32_t len)
{
    // A short burst would leave part of the status block stale; the poll only hands whole ones.
    if (buf == nullptr || len < WAVREL_STATUS_LEN) {
        DBG_MOD_ERR(gWirelessDbg, "p_param error!");
        return;
    }
    std::array<uint8_t, WAVREL_STATUS_LEN> sts{};
    guiWrapperProtocolWavrelUnPack(buf, sts.data());
    guiWrapperProtocolWavrelRcvProcess(sts.data());
}

void guiWrapperProtocolWavrelPacketSnd(const uint8_t* raw, uint32_t len)
{
    if (raw == nullptr || len == 0) {
        DBG_MOD_ERR(gWirelessDbg, "p_param error!");
        return;
    }
    WavrelMsg msg{};
    // The copy is bounded by the struct, and a shorter message leaves zeros behind it. The
    // handlers still get the original length, which hasData needs to tell real bytes from these
    // zeros.
    std::copy(raw, raw + std::min<uint32_t>(len, sizeof(msg)), reinterpret_cast<uint8_t*>(&msg));
    switch (msg.msg_id) {
    case WIRELESS_AUD_MSG_POWER_ON:
        powerOnSnd();
        break;
    case WIRELESS_AUD_MSG_POWER_OFF:
        powerOffSnd();
        break;
    case WIRELESS_AUD_MSG_HOME:
        // Takes back the sleep setting of 1 that power-off makes; power-on does not touch it.
        guiWrapperWirelessDrvSleepSet(WIRELESS_DEV_E_WAVREL, 0);
        break;
    case WIRELESS_AUD_MSG_START_PAIR:
        startPairSnd();
        break;
    case WIRELESS_AUD_MSG_SYNC_READ:
        guiWrapperProtocolWavrelSyncdRead();
        break;
    case WIRELESS_AUD_MSG_MUTE:
        if (hasData(&msg, len, 1)) {
            guiWrapperProtocolWavrelCmdSet(msg.data[0] != 0 ? kCmdMute : kCmdUnmute, nullptr);
        }
        break;
    case WIRELESS_AUD_MSG_FACTORY_RESET:
        guiWrapperProtocolWavrelCmdSet(kCmdReset, nullptr);
        // Gives the module time after the reset before the caller can send its next message.
        std::this_thread::sleep_for(milliseconds(200));
        break;
    case WIRELESS_AUD_MSG_FACTORY_PAIR:
        guiWrapperProtocolWavrelCmdSet(kCmdReset, nullptr);
        evtSnd(WIRELESS_EVT_AUD_PAIRING);
        break;
    case WIRELESS_AUD_MSG_UUID_READ:
        guiWrapperProtocolWavrelRamUuidRead();
        guiWrapperProtocolWavrelFlashUuidRead();
        break;
    case WIRELESS_AUD_MSG_UUID_WRITE:
        uuidWriteSnd(msg, len);
        break;
    case WIRELESS_AUD_MSG_RF_BAND_GET:
    case WIRELESS_AUD_MSG_RX_LED_GET:
        DBG_MOD_ERR(gWirelessDbg, "band get %d", g_protocol_wavrel_db.rf_band.load());
        break;
    case WIRELESS_AUD_MSG_RX_VOL:
        rxVolSnd(msg, len);
        break;
    case WIRELESS_AUD_MSG_RX_SUR_VOL:
        rxSurVolSnd(msg, len);
        break;
    case WIRELESS_AUD_MSG_RX_SUB_VOL:
        rxSubVolSnd(msg, len);
        break;
    default:
        // Messages that amount to a single command are looked up in the table, so a new one of
        // that kind needs a row there and no case here.
        oneCmdSnd(msg, len);
        break;
    }
}
