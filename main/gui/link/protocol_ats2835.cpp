/*
 * Turns wireless messages into register commands and status blocks into link and upgrade events.
 * guiWrapperProtocolAts2835PacketSnd picks a command by the message's first byte and writes it
 * through cmdSnd; guiWrapperProtocolAts2835PacketRcv copies one block, updates the record and then
 * calls the registered callback. Both directions share g_protocol_ats2835_db: the sender reads the
 * pairing flag and link states that the receiver stores, and the receiver follows the OTA flag
 * that the sender sets. gStsLock guards the counters and progress words that both sides write.
 */
#include "main/gui/link/protocol_ats2835.h"

#include "main/gui/link/link_log.h"
#include "main/gui/link/protocol_frame.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

// The module takes the message ids up to WIRELESS_AUD_MSG_FACTORY_PAIR; later ones do nothing.
constexpr uint8_t kMsgEnd = WIRELESS_AUD_MSG_FACTORY_PAIR + 1;

enum : uint32_t {
    kCmdPowerOff = 1,
    kCmdPowerOn = 2,
    kCmdBypass = 6,
    kCmdPairStart = 8,
    kCmdPairStop = 9,
    kCmdUpgrade = 10,
    kCmdFactoryReset = 11,
    kCmdFactoryPair = 17,
};

constexpr uint32_t kReceivers = 3;
constexpr uint16_t kDebounceTake = 1;  // the second report in a row is taken
constexpr uint16_t kProgressOtaStart = 0xFF;
constexpr uint32_t kExitPairChecks = 30;

constexpr ProtocolFrame kFrame = protocolFrameRegisters(WIRELESS_DEV_E_ATS2835);

Ats2835Db g_protocol_ats2835_db;
// The status side's read-compare-write of the debounce counters and the progress words, against
// the sender clearing them.
std::mutex gStsLock;

void evtSnd(WirelessProtocolEvt evt, const uint8_t* param)
{
    protocolFrameEvtSnd(g_protocol_ats2835_db.rcv_cbk, evt, param);
}

int32_t cmdSnd(uint32_t reg, const uint8_t* data = nullptr, uint32_t len = 0)
{
    // A command without data still goes out with a count of 1, that is, one zero byte. Given data
    // replaces it, cut to ATS2835_CMD_DATA_MAX bytes.
    Ats2835RegCmd cmd{reg, {}, 1};
    if (data != nullptr) {
        cmd.len = std::min(len, ATS2835_CMD_DATA_MAX);
        std::copy(data, data + cmd.len, cmd.data);
    }
    return __guiWrapperProtocolAts2835PacketSnd(&cmd);
}

// Drops half-counted link changes, so after a power-on or pairing start a change again needs two
// reports of its own.
void debounceClr(void)
{
    std::lock_guard<std::mutex> guard(gStsLock);
    for (auto& count : g_protocol_ats2835_db.debounce) {
        count = 0;
    }
}

bool allConnected(void)
{
    const auto& c = g_protocol_ats2835_db.connected;
    return std::all_of(c.begin(), c.end(), [](const std::atomic<uint8_t>& v) { return v.load() == 1; });
}

void connLog(uint32_t receiver, uint8_t conn)
{
    if (receiver == 0) {
        DBG_MOD_ERR(gWirelessDbg, "subwoofer_status: %d", conn);
    } else if (receiver == 1) {
        DBG_MOD_ERR(gWirelessDbg, "surround_l_status: %d", conn);
    } else {
        DBG_MOD_ERR(gWirelessDbg, "surround_r_status: %d", conn);
    }
}

// The events of one status block are raised after the record is updated and unlocked.
struct Evts {
    // Four places are enough: each receiver changes at most once per block, giving up to three
    // linked events, and the all-linked event can occur only once, since any change after it in
    // the same block is a disconnect.
    WirelessProtocolEvt evt[kReceivers + 1];
    // One word serves the whole block because the progress loop stops after its first event.
    uint16_t progress = 0;
    uint32_t count = 0;
    void add(WirelessProtocolEvt e) { evt[count++] = e; }
};

// Needs a whole block, as the highest index read is 15 + 2 = 17. Bytes 5 to 7 carry the link
// states, 9 the pairing flag, 12 to 14 the progress, each group in the order subwoofer, left,
// right.
void guiWrapperProtocolAts2835RcvAllStsProcess(const uint8_t* sts)
{
    Ats2835Db& db = g_protocol_ats2835_db;
    Evts evts;
    {
        std::lock_guard<std::mutex> guard(gStsLock);
        for (uint32_t i = 0; i < db.status.size(); ++i) {
            db.status[i] = sts[i];
        }
        db.pairing = sts[9];
        // While the OTA flag is set, link states and debounce counters stay as they are and only
        // progress is followed.
        if (db.ota.load() == 0) {
            for (uint32_t r = 0; r < kReceivers; ++r) {
                const uint8_t conn = sts[5 + r] == 1 ? 1 : 0;
                if (conn == db.connected[r].load()) {
                    // A report that matches the stored state clears the count, so only differing
                    // reports in a row add up.
                    db.debounce[r] = 0;
                    continue;
                }
                // The first differing report raises the count to 1 and is skipped; the second
                // raises it to 2 and is taken.
                if (++db.debounce[r] <= kDebounceTake) {
                    continue;
                }
                db.debounce[r] = 0;
                db.connected[r] = conn;
                connLog(r, conn);
                // The receiver's own event also needs its byte at 15 + r to be 1, while the
                // all-linked event below depends on the link states alone. Adding r to the event
                // relies on the three ids being consecutive.
                if (conn == 1 && sts[15 + r] == 1) {
                    evts.add(static_cast<WirelessProtocolEvt>(WIRELESS_EVT_AUD_SUB_LINKED + r));
                }
                if (allConnected()) {
                    evts.add(WIRELESS_EVT_AUD_ALL_LINKED);
                }
            }
        } else {
            DBG_MOD_ERR(gWirelessDbg, "OTA - sub: %d, surL: %d, surR: %d", sts[12], sts[13], sts[14]);
            for (uint32_t r = 0; r < kReceivers; ++r) {
                if (db.progress[r].load() != sts[12 + r]) {
                    db.progress[r] = sts[12 + r];
                    evts.progress = sts[12 + r];
                    evts.add(static_cast<WirelessProtocolEvt>(WIRELESS_EVT_AUD_SUB_PROGRESS + r));
                    // Only one change is reported per block. The other receivers keep their old
                    // stored value, so they still differ in the next block: three changes take
                    // three blocks.
                    break;
                }
            }
        }
    }
    // The lock is free here, so a callback may send a message that clears the counters without
    // blocking on gStsLock.
    for (uint32_t i = 0; i < evts.count; ++i) {
        const bool isProgress = evts.evt[i] >= WIRELESS_EVT_AUD_SUB_PROGRESS;
        // The parameter points at a 16-bit word on this function's stack and is valid only during
        // the callback.
        evtSnd(evts.evt[i], isProgress ? reinterpret_cast<const uint8_t*>(&evts.progress) : nullptr);
    }
}

}  // namespace

void guiWrapperProtocolAts2835RcvRegisterCbk(WirelessProtocolCbk cbk)
{
    protocolFrameCbkSet(g_protocol_ats2835_db.rcv_cbk, cbk);
}

Ats2835Db* guiWrapperProtocolAts2835DBget(void)
{
    return &g_protocol_ats2835_db;
}

int32_t __guiWrapperProtocolAts2835PacketSnd(const Ats2835RegCmd* cmd)
{
    const int32_t ret = protocolFrameWrite(kFrame, static_cast<uint16_t>(cmd->reg), cmd->data, cmd->len);
    if (ret < 0) {
        DBG_MOD_ERR(gWirelessDbg, "send failed!");
    }
    return ret;
}

void guiWrapperProtocolAts2835WaitForExitPair(void)
{
    Ats2835Db& db = g_protocol_ats2835_db;
    if (db.pairing.load() == 0) {
        return;
    }
    if (cmdSnd(kCmdPairStop) < 0) {
        return;
    }
    // The flag falls only when a status block arrives, so the receiver must be able to run while
    // this thread sleeps. 30 checks of 100 ms end the wait after about 3 s even if it never falls.
    for (uint32_t left = kExitPairChecks; left > 0 && db.pairing.load() != 0; --left) {
        DBG_MOD_ERR(gWirelessDbg, "timeout_msec=%u", static_cast<unsigned>(left));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void guiWrapperProtocolAts2835PacketSnd(const uint8_t* msg, uint32_t len)
{
    if (msg == nullptr || len == 0) {
        DBG_MOD_ERR(gWirelessDbg, "p_param error!");
        return;
    }
    DBG_MOD_ERR(gWirelessDbg, "msg_id = %d", msg[0]);
    if (msg[0] >= kMsgEnd) {
        return;
    }
    Ats2835Db& db = g_protocol_ats2835_db;
    switch (msg[0]) {
    case WIRELESS_AUD_MSG_POWER_ON:
        debounceClr();
        cmdSnd(kCmdPowerOn);
        break;
    case WIRELESS_AUD_MSG_POWER_OFF:
        guiWrapperProtocolAts2835WaitForExitPair();
        cmdSnd(kCmdPowerOff);
        break;
    case WIRELESS_AUD_MSG_START_PAIR:
        // The flag is the module's last report, not a note of the command sent. Not pairing starts
        // it; pairing with all three receivers linked only reports that again; pairing with one
        // absent stops it.
        if (db.pairing.load() == 0) {
            cmdSnd(kCmdPairStart);
            debounceClr();
            evtSnd(WIRELESS_EVT_AUD_PAIRING, nullptr);
        } else if (allConnected()) {
            evtSnd(WIRELESS_EVT_AUD_ALL_LINKED, nullptr);
        } else {
            cmdSnd(kCmdPairStop);
            evtSnd(WIRELESS_EVT_AUD_PAIR_STOPPED, nullptr);
        }
        break;
    case WIRELESS_AUD_MSG_BYPASS:
        // The data count and the data must both be in the message.
        if (len < 2 || len < 2u + msg[1]) {
            DBG_MOD_ERR(gWirelessDbg, "p_param error!");
            break;
        }
        // The data starts at byte 2: with a count of 3 the message must be at least 5 bytes long.
        cmdSnd(kCmdBypass, msg + 2, msg[1]);
        break;
    case WIRELESS_AUD_MSG_USB_UPGRADE:
        cmdSnd(kCmdUpgrade);
        break;
    case WIRELESS_AUD_MSG_OTA_UPGRADE: {
        uint8_t clear = 0;
        // Only the message that moves the flag from 0 to 1 sends the command; a repeat while it is
        // 1 does nothing.
        if (db.ota.compare_exchange_strong(clear, 1)) {
            cmdSnd(kCmdUpgrade);
            std::lock_guard<std::mutex> guard(gStsLock);
            // Starting from 0xFF makes a first report of 0 count as a change and raise an event.
            for (auto& p : db.progress) {
                p = kProgressOtaStart;
            }
        }
        break;
    }
    case WIRELESS_AUD_MSG_FACTORY_RESET:
        // A running pairing is stopped first, as for power-off; the reset is sent even if the wait
        // runs out.
        guiWrapperProtocolAts2835WaitForExitPair();
        cmdSnd(kCmdFactoryReset);
        break;
    case WIRELESS_AUD_MSG_FACTORY_PAIR:
        cmdSnd(kCmdFactoryPair);
        evtSnd(WIRELESS_EVT_AUD_PAIRING, nullptr);
        break;
    default:
        break;
    }
}

void guiWrapperProtocolAts2835PacketRcv(const uint8_t* buf, uint32_t len)
{
    if (buf == nullptr || len == 0) {
        DBG_MOD_ERR(gWirelessDbg, "p_param error!");
        return;
    }
    // A short burst would be read past its end; only whole status blocks are taken.
    if (len < ATS2835_STATUS_LEN) {
        DBG_MOD_ERR(gWirelessDbg, "short status %u", static_cast<unsigned>(len));
        return;
    }
    std::array<uint8_t, ATS2835_STATUS_LEN> sts{};
    // Bytes after the first block of a longer burst are not read.
    std::copy(buf, buf + ATS2835_STATUS_LEN, sts.begin());
    g_protocol_ats2835_db.tag = ATS2835_STATUS_TAG;
    guiWrapperProtocolAts2835RcvAllStsProcess(sts.data());
}
