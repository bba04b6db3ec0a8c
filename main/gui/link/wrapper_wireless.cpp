/*
 * Turns the GUI's wireless audio requests into short messages and hands them to the wireless
 * protocol layer for the WAVREL device. Setters and queries meet in
 * guiWrapperWirelessAudSndPacket, whose return value covers the arguments only, not delivery. The
 * version getters send nothing and read the protocol's database instead. Pairing state and EQ mode
 * are shared through atomics, so they are used without the lock, which only serialises init and
 * exit.
 */
#include "main/gui/link/wrapper_wireless.h"

#include "main/gui/link/link_log.h"
#include "main/gui/link/protocol_wavrel.h"
#include "main/gui/link/wireless_drv.h"
#include "main/gui/link/wireless_protocol.h"
#include "main/timerd/gui_log.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// Payload limit in bytes; with the id and length bytes in front, the longest message is 8 bytes.
constexpr uint8_t kDataMax = 6;
// Bass levels from this value up are accepted but not sent, so 12 is the highest that goes out.
constexpr uint8_t kLevelKeep = 13;
constexpr uint8_t kEqStyleList = 6;
constexpr uint8_t kEqCustom = 7;
// A bass level, not an EQ mode, although it equals kEqStyleList.
constexpr uint8_t kBassFixed = 6;
constexpr size_t kVersionLen = 10;

// The values this code stores itself; guiWrapperWirelessAudStsProcess may store others.
enum : uint32_t { kStsIdle = 0, kStsPairing = 1, kStsPairStopped = 2 };

struct {
    std::mutex lock;  // init and exit
    std::atomic<uint32_t> sts{kStsIdle};
    std::atomic<uint32_t> eqMode{0};
    uint8_t init = 0;
} gGuiWrapperWirelessAudThisObj;

int32_t sendByte(uint8_t msgId, uint8_t value)
{
    return guiWrapperWirelessAudSndPacket(msgId, 1, &value);
}

const WavrelDb* wavrelDb(void)
{
    return static_cast<const WavrelDb*>(guiWrapperWirelessProtocolDBget(WIRELESS_DEV_E_WAVREL));
}

// Writes exactly 10 bytes to `out`, zero-filled after the text: 7 with "%02d" gives "07" and eight
// zero bytes. The extra byte in the local buffer leaves room for snprintf's terminator, which is
// not copied if the text fills all ten places.
void versionText(char* out, const char* fmt, unsigned value)
{
    std::array<char, kVersionLen + 1> text{};
    std::snprintf(text.data(), text.size(), fmt, value);
    std::memcpy(out, text.data(), kVersionLen);
}

}  // namespace

void guiWrapperWirelessAudInit(void)
{
    auto& obj = gGuiWrapperWirelessAudThisObj;
    std::lock_guard<std::mutex> guard(obj.lock);
    if (obj.init != 0) {
        return;
    }
    // State is reset before the protocol starts, so a status reported during its start is not
    // overwritten.
    obj.sts = kStsIdle;
    obj.eqMode = 0;
    guiWrapperWirelessProtocolInit();
    obj.init = 1;
    DBG_MOD_INFO(gGuiDbg, "guiWrapperWirelessAudInit %d!", obj.init);
}

void guiWrapperWirelessAudExit(void)
{
    auto& obj = gGuiWrapperWirelessAudThisObj;
    std::lock_guard<std::mutex> guard(obj.lock);
    if (obj.init == 0) {
        return;
    }
    guiWrapperWirelessProtocolExit();
    obj.init = 0;
}

// Builds id, length, payload. Three volume bytes go out as {id, 3, vol, sur, sub} with len 5,
// while a message without payload is the id alone, with no length byte. A null `data` is fine only
// when dataLen is 0; more than 6 bytes would overrun `msg` and is refused with -1.
int32_t guiWrapperWirelessAudSndPacket(uint8_t msgId, uint8_t dataLen, const uint8_t* data)
{
    if (dataLen > kDataMax || (dataLen > 0 && data == nullptr)) {
        DBG_MOD_ERR(gWirelessDbg, "Param Error!");
        return -1;
    }
    std::array<uint8_t, 2 + kDataMax> msg{msgId, dataLen};
    uint32_t len = 1;
    if (dataLen > 0) {
        std::memcpy(&msg[2], data, dataLen);
        len = 2u + dataLen;
    }
    guiWrapperWirelessProtocolPacketSnd(WIRELESS_DEV_E_WAVREL, msg.data(), len);
    return 0;
}

int32_t guiWrapperWirelessAudPowerOn(void)
{
    guiWrapperWirelessProtocolPowerOn();
    gGuiWrapperWirelessAudThisObj.sts = kStsIdle;
    return guiWrapperWirelessAudSndPacket(WIRELESS_AUD_MSG_POWER_ON, 0, nullptr);
}

int32_t guiWrapperWirelessAudPowerOff(void)
{
    guiWrapperWirelessProtocolPowerOff();
    gGuiWrapperWirelessAudThisObj.sts = kStsIdle;
    return guiWrapperWirelessAudSndPacket(WIRELESS_AUD_MSG_POWER_OFF, 0, nullptr);
}

void guiWrapperWirelessAudStsGet(uint32_t* out)
{
    if (out != nullptr) {
        *out = gGuiWrapperWirelessAudThisObj.sts.load();
    }
}

void guiWrapperWirelessAudStsProcess(const uint32_t* state)
{
    if (state == nullptr) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    // Stored unchecked, replacing whatever the pairing calls set before.
    gGuiWrapperWirelessAudThisObj.sts = *state;
    DBG_MOD_INFO(gGuiDbg, "wireless_aud_sts = %d", static_cast<int>(*state));
}

int32_t guiWrapperWirelessAudHomeSet(uint32_t)
{
    return guiWrapperWirelessAudSndPacket(WIRELESS_AUD_MSG_HOME, 0, nullptr);
}

int32_t guiWrapperWirelessAudFactoryReset(uint32_t)
{
    gGuiWrapperWirelessAudThisObj.sts = kStsIdle;
    return guiWrapperWirelessAudSndPacket(WIRELESS_AUD_MSG_FACTORY_RESET, 0, nullptr);
}

int32_t guiWrapperWirelessAudUuidRead(uint32_t)
{
    return guiWrapperWirelessAudSndPacket(WIRELESS_AUD_MSG_UUID_READ, 0, nullptr);
}

int32_t guiWrapperWireless5p8ConnectStateRead(uint32_t)
{
    return guiWrapperWirelessAudSndPacket(WIRELESS_AUD_MSG_SYNC_READ, 0, nullptr);
}

// Reads three bytes from `id`, so the caller's buffer must hold at least that many.
int32_t guiWrapperWirelessAudUuidWrite(const uint8_t* id)
{
    if (id == nullptr) {
        DBG_MOD_ERR(gWirelessDbg, "Param Error!");
        return -1;
    }
    return guiWrapperWirelessAudSndPacket(WIRELESS_AUD_MSG_UUID_WRITE, 3, id);
}

int32_t guiWrapperWirelesRxLedStsGet(void)
{
    return guiWrapperWirelessAudSndPacket(WIRELESS_AUD_MSG_RX_LED_GET, 0, nullptr);
}

int32_t guiWrapperWirelesRxLedStsSet(uint32_t on)
{
    // Only exactly 1 sends 0; any other input, 0 and 5 alike, sends 2.
    const uint8_t value = on == 1 ? 0 : 2;
    DBG_MOD_ERR(gWirelessDbg, "Param set_value = %d", value);
    return sendByte(WIRELESS_AUD_MSG_RX_LED_SET, value);
}

int32_t guiWrapperWirelessAudLedDimmerSet(uint32_t)
{
    return 0;
}

int32_t guiWrapperWirelesRfBandGet(void)
{
    return guiWrapperWirelessAudSndPacket(WIRELESS_AUD_MSG_RF_BAND_GET, 0, nullptr);
}

int32_t guiWrapperWirelesRfBandSet(uint8_t band)
{
    DBG_MOD_ERR(gWirelessDbg, "rf band set = %d", band);
    return sendByte(WIRELESS_AUD_MSG_RF_BAND_SET, band);
}

int32_t guiWrapperWirelesRxVolSet(uint8_t vol, uint8_t sur, uint8_t sub)
{
    const uint8_t data[3] = {vol, sur, sub};
    return guiWrapperWirelessAudSndPacket(WIRELESS_AUD_MSG_RX_VOL, 3, data);
}

int32_t guiWrapperWirelesRxSurVolSet(uint8_t level)
{
    return sendByte(WIRELESS_AUD_MSG_RX_SUR_VOL, level);
}

int32_t guiWrapperWirelesRxSubVolSet(uint8_t level)
{
    return sendByte(WIRELESS_AUD_MSG_RX_SUB_VOL, level);
}

int32_t guiWrapperWirelesTxAutoPairFlagClr(void)
{
    return guiWrapperWirelessAudSndPacket(WIRELESS_AUD_MSG_TX_AUTO_PAIR_CLR, 0, nullptr);
}

int32_t guiWrapperWirelesRxAutoPairFlagClr(void)
{
    return guiWrapperWirelessAudSndPacket(WIRELESS_AUD_MSG_RX_AUTO_PAIR_CLR, 0, nullptr);
}

int32_t guiWrapperWirelessAudStartPair(uint32_t)
{
    // Set before sending, so a status that arrives in answer is not overwritten by this store.
    gGuiWrapperWirelessAudThisObj.sts = kStsPairing;
    return guiWrapperWirelessAudSndPacket(WIRELESS_AUD_MSG_START_PAIR, 0, nullptr);
}

int32_t guiWrapperWirelessAudStopPair(uint32_t)
{
    gGuiWrapperWirelessAudThisObj.sts = kStsPairStopped;
    return guiWrapperWirelessAudSndPacket(WIRELESS_AUD_MSG_STOP_PAIR, 0, nullptr);
}

// Leaves the pairing state as it is, unlike guiWrapperWirelessAudStartPair.
int32_t guiWrapperWirelessAuFactorydPair(uint32_t)
{
    return guiWrapperWirelessAudSndPacket(WIRELESS_AUD_MSG_FACTORY_PAIR, 0, nullptr);
}

// Sends nothing: the mode is only remembered, and changes the bass at the next
// guiWrapperWirelessAudVolSet.
int32_t guiWrapperWirelessAudEqSet(const uint8_t* eqMode)
{
    if (eqMode == nullptr) {
        DBG_MOD_ERR(gWirelessDbg, "Param Error!");
        return -1;
    }
    gGuiWrapperWirelessAudThisObj.eqMode = *eqMode;
    DBG_MOD_ERR(gWirelessDbg, "eq_mode=%d", *eqMode);
    return 0;
}

int32_t guiWrapperWirelessAudMuteSet(const uint8_t* mute)
{
    if (mute == nullptr) {
        DBG_MOD_ERR(gWirelessDbg, "Param Error!");
        return -1;
    }
    DBG_MOD_ERR(gWirelessDbg, "mute_sts=%d", *mute);
    return sendByte(WIRELESS_AUD_MSG_MUTE, *mute);
}

int32_t guiWrapperWirelessAudVolSet(const uint8_t* vol, uint8_t surVol, uint8_t bassVol)
{
    if (vol == nullptr) {
        DBG_MOD_ERR(gWirelessDbg, "Param Error!");
        return -1;
    }
    const uint32_t eq = gGuiWrapperWirelessAudThisObj.eqMode.load();
    // In EQ modes 6 and 7 the caller's bass is replaced: bassVol 3 goes out as 6 in mode 7, but as
    // 3 in mode 2.
    const uint8_t bass = eq == kEqStyleList || eq == kEqCustom ? kBassFixed : bassVol;
    return guiWrapperWirelesRxVolSet(*vol, surVol, bass);
}

// Does not look at the EQ mode, so a level sent here goes out unchanged even in modes 6 and 7.
int32_t guiWrapperWirelessAudBassSet(const uint8_t* level)
{
    if (level == nullptr) {
        DBG_MOD_ERR(gWirelessDbg, "Param Error!");
        return -1;
    }
    if (*level >= kLevelKeep) {
        // Skipping the message still counts as success, and the level sent earlier is left alone.
        return 0;
    }
    return guiWrapperWirelesRxSubVolSet(*level);
}

int32_t guiWrapperWirelessAudBypassSet(const uint8_t* on)
{
    if (on == nullptr) {
        DBG_MOD_ERR(gWirelessDbg, "Param Error!");
        return -1;
    }
    // Any nonzero input becomes 1, so only 0 or 1 goes out.
    return sendByte(WIRELESS_AUD_MSG_BYPASS, *on != 0 ? 1 : 0);
}

int32_t guiWrapperWirelessAudUsbUpgrade(uint32_t)
{
    return guiWrapperWirelessAudSndPacket(WIRELESS_AUD_MSG_USB_UPGRADE, 0, nullptr);
}

int32_t guiWrapperWirelessAudOtaUpgrade(uint32_t)
{
    return guiWrapperWirelessAudSndPacket(WIRELESS_AUD_MSG_OTA_UPGRADE, 0, nullptr);
}

// Accepts any pointer, null included, and reports success without sending.
int32_t guiWrapperWirelessAudTrebleSet(const uint8_t*)
{
    return 0;
}

int32_t guiWrapperWirelessAudErpSet(const uint8_t*)
{
    return 0;
}

// Leaves `out` untouched when the database is unavailable, so the caller should fill it
// beforehand.
void guiWrapperWirelessAudTxVersionGet(char out[10])
{
    const WavrelDb* db = wavrelDb();
    if (db != nullptr && out != nullptr) {
        versionText(out, "%02d", db->version[1].load());
    }
}

void guiWrapperWirelessAudSubVersionGet(char out[10])
{
    const WavrelDb* db = wavrelDb();
    if (db != nullptr && out != nullptr) {
        versionText(out, "%02d", db->version[3].load());
    }
}

void guiWrapperWirelessAudSurLVersionGet(char out[10])
{
    const WavrelDb* db = wavrelDb();
    if (db != nullptr && out != nullptr) {
        // Printed in hexadecimal, unlike the transmitter and sub versions: a stored 18 reads "12"
        // here and "18" there.
        versionText(out, "%02x", db->surl_version.load());
    }
}

void guiWrapperWirelessAudSurRVersionGet(char out[10])
{
    const WavrelDb* db = wavrelDb();
    if (db != nullptr && out != nullptr) {
        versionText(out, "%02x", db->surr_version.load());
    }
}
