/*
 * Turns a setting value from the soundbar's own code into one framed packet for the phone app and
 * passes it to the hub on the caller's thread. The report functions convert the value where the
 * app uses other codes, then go through sendByte, or straight to guiWrapperBrontalSndPacket for
 * the usage report and the EQ curve. Packets are built on the stack, so the shared state is just
 * an init flag and the pointer to the EQ record getter. That getter has to be registered before
 * the first curve report, or zeros are converted and sent.
 */
#include "main/gui/link/wrapper_brontal.h"

#include "main/gui/link/link_log.h"
#include "main/gui/link/protocol_brontal.h"
#include "main/gui/link/wireless_drv.h"
#include "main/gui/link/wireless_protocol.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

// Set commands the soundbar reports with.
enum BrontalSetId : uint8_t {
    BRONTAL_ID_SRC = 0x02,
    BRONTAL_ID_VOL = 0x03,
    BRONTAL_ID_EQ = 0x04,
    BRONTAL_ID_TONE_VOL = 0x06,
    BRONTAL_ID_AUTO_STANDBY = 0x07,
    BRONTAL_ID_AUTO_SCREENSAVER = 0x08,
    BRONTAL_ID_PWR_EN = 0x09,
    BRONTAL_ID_MUTE = 0x0A,
    BRONTAL_ID_FACTORY_RESET = 0x0B,
    BRONTAL_ID_LCD_DIMMER = 0x0C,
    BRONTAL_ID_LED_DIMMER = 0x0E,
    BRONTAL_ID_XUPMIX = 0x16,
};
// An id within BRONTAL_GROUP_TRACKING, so it does not clash with BRONTAL_ID_VOL, which is also
// 0x03 but goes out in the set group.
constexpr uint8_t kTrackingClr = 0x03;

// The mute report waits for the app to take it before the caller goes on to the speakers; the
// EQ curve waits for the music wrapper to settle on it.
constexpr auto kMutePause = std::chrono::milliseconds(20);
constexpr auto kCusEqPause = std::chrono::milliseconds(100);

// {0xBB, length low, length high, group, id}
constexpr uint32_t kHubHeadSize = 5;

std::atomic<uint8_t> gGuiWrapperBrontalThisObj{0};
// Atomic because registration and a curve report may run on different threads.
std::atomic<GuiWrapperBrontalCusEqGet> gCusEqGet{nullptr};

// Passing the address of the by-value parameter is fine: the sender copies the byte into its own
// buffer before it calls the hub.
int32_t sendByte(uint8_t id, uint8_t value)
{
    return guiWrapperBrontalSndPacket(BRONTAL_GROUP_SET, id, 1, &value);
}

}  // namespace

void guiWrapperBrontalInit(void)
{
    DBG_MOD_API(gBrontalDbg, "*************begin ");
    uint8_t expected = 0;
    gGuiWrapperBrontalThisObj.compare_exchange_strong(expected, 1);
    guiWrapperProtocolBrontalHubSndRegister(guiWrapperBrontalSndPacket);
    DBG_MOD_API(gBrontalDbg, "*************end ");
}

void guiWrapperBrontalExit(void)
{
    DBG_MOD_API(gBrontalDbg, "*************begin ");
    gGuiWrapperBrontalThisObj = 0;
    DBG_MOD_API(gBrontalDbg, "*************end ");
}

// A later call replaces the getter, and null goes back to the zero record.
void guiWrapperBrontalCusEqGetRegister(GuiWrapperBrontalCusEqGet get)
{
    gCusEqGet = get;
}

int32_t guiWrapperBrontalSndPacket(uint8_t group, uint8_t id, uint8_t len, const uint8_t* payload)
{
    // The length limit keeps the copy below inside the buffer. A null payload is accepted only
    // with length 0, for a command that carries no data.
    if (len > BRONTAL_SND_PAYLOAD_MAX || (payload == nullptr && len != 0)) {
        DBG_MOD_ERR(gBrontalDbg, "Param Error!");
        return -1;
    }
    std::array<uint8_t, kHubHeadSize + BRONTAL_SND_PAYLOAD_MAX> msg{};
    msg[0] = BRONTAL_HEAD_SND;
    // The length counts the payload alone, without the five header bytes. As it is at most 42, it
    // fits the low byte and the high byte stays 0. Volume 30 goes out as BB 01 00 02 03 1E.
    msg[1] = len;
    msg[2] = 0;
    msg[3] = group;
    msg[4] = id;
    if (len != 0) {
        std::memcpy(msg.data() + kHubHeadSize, payload, len);
    }
    // Hands over just the bytes in use, not the whole 47-byte buffer: 6 for a one-byte value.
    guiWrapperWirelessProtocolPacketSnd(WIRELESS_DEV_E_ATS2853, msg.data(), kHubHeadSize + len);
    // The hub call returns nothing, so 0 means the packet was handed over, not that the phone
    // received it.
    return 0;
}

int32_t guiWrapperTrackingReset(uint32_t)
{
    // sendByte cannot be used here, because it fixes the group to BRONTAL_GROUP_SET.
    const uint8_t one = 1;
    return guiWrapperBrontalSndPacket(BRONTAL_GROUP_TRACKING, kTrackingClr, 1, &one);
}

int32_t guiWrapperBrontalPowerOn(uint32_t)
{
    return sendByte(BRONTAL_ID_PWR_EN, 1);
}

int32_t guiWrapperBrontalPowerOff(uint32_t)
{
    return sendByte(BRONTAL_ID_PWR_EN, 0);
}

int32_t guiWrapperBrontalFactoryReset(uint32_t)
{
    return sendByte(BRONTAL_ID_FACTORY_RESET, 1);
}

int32_t guiWrapperBrontalLcdDimmerSet(const uint32_t* level)
{
    if (level == nullptr) {
        DBG_MOD_ERR(gBrontalDbg, "Param Error!");
        return -1;
    }
    // Higher bits are dropped, so a level of 256 would go out as 0.
    return sendByte(BRONTAL_ID_LCD_DIMMER, static_cast<uint8_t>(*level & 0xFF));
}

int32_t guiWrapperBrontalLedDimmerSet(const uint8_t* level)
{
    if (level == nullptr) {
        DBG_MOD_ERR(gBrontalDbg, "Param Error!");
        return -1;
    }
    return sendByte(BRONTAL_ID_LED_DIMMER, *level);
}

int32_t guiWrapperBrontalManualSrcInSet(const uint8_t* src)
{
    if (src == nullptr) {
        DBG_MOD_ERR(gBrontalDbg, "Param Error!");
        return -1;
    }
    uint8_t device = *src;
    uint8_t app = 0;
    DBG_MOD_API(gBrontalDbg, "dsp src= %d", device);
    // With 1 as its first argument the converter reads the device code and fills in the app code.
    // A nonzero result means there is no matching code, and the app keeps the source it last
    // showed.
    if (guiWrapperProtocolBrontalSrcPareScaler(1, &device, &app) != 0) {
        return -1;
    }
    DBG_MOD_API(gBrontalDbg, "app src = %d", app);
    return sendByte(BRONTAL_ID_SRC, app);
}

int32_t guiWrapperBrontalMuteSet(const uint8_t* mute)
{
    if (mute == nullptr) {
        DBG_MOD_ERR(gBrontalDbg, "Param Error!");
        return -1;
    }
    // Any nonzero mute counts as muted and sends 0.
    const int32_t ret = sendByte(BRONTAL_ID_MUTE, *mute == 0 ? 1 : 0);
    // The pause follows a failed send too; the result is kept and returned afterwards.
    std::this_thread::sleep_for(kMutePause);
    return ret;
}

int32_t guiWrapperBrontalVolSet(const uint8_t* vol)
{
    if (vol == nullptr) {
        DBG_MOD_ERR(gBrontalDbg, "Param Error!");
        return -1;
    }
    return sendByte(BRONTAL_ID_VOL, *vol);
}

int32_t guiWrapperBrontalXupmixSet(const uint8_t* on)
{
    if (on == nullptr) {
        DBG_MOD_ERR(gBrontalDbg, "Param Error!");
        return -1;
    }
    return sendByte(BRONTAL_ID_XUPMIX, *on);
}

int32_t guiWrapperBrontalEqSet(const uint8_t* eqMode)
{
    if (eqMode == nullptr) {
        DBG_MOD_ERR(gBrontalDbg, "Param Error!");
        return -1;
    }
    uint8_t device = *eqMode;
    // Unlike the source, standby and screensaver reports, this one ignores the converter's result
    // and still sends.
    uint8_t app = 0;
    // An unknown mode goes out as the app's unknown value, 9.
    guiWrapperProtocolBrontalEqModePareScaler(1, &device, &app);
    return sendByte(BRONTAL_ID_EQ, app);
}

int32_t guiWrapperBrontalCusEqPointSet(const void*)
{
    // Sized in whole words from BrontalCusEq and zeroed first. The getter is given no length, so
    // its record must not be larger than this array.
    std::array<uint32_t, sizeof(BrontalCusEq) / sizeof(uint32_t)> words{};
    // Loaded once into a local, so the pointer tested is the pointer called even if another thread
    // replaces it in between.
    if (const GuiWrapperBrontalCusEqGet get = gCusEqGet.load(); get != nullptr) {
        get(words.data());
    }
    BrontalCusEq eq{};
    // A byte copy, since reading the word array through a BrontalCusEq pointer would break the
    // aliasing rules.
    std::memcpy(&eq, words.data(), sizeof(eq));
    BrontalPacket pkt{};
    guiWrapperProtocolBrontalEqGainPareScaler(1, &eq, &pkt);
    std::this_thread::sleep_for(kCusEqPause);
    // Shares its id with the one-byte mode report; here the payload is the converted curve.
    return guiWrapperBrontalSndPacket(BRONTAL_GROUP_SET, BRONTAL_ID_EQ, BRONTAL_EQ_PAYLOAD_SIZE, pkt.payload);
}

int32_t guiWrapperBrontalToneVolSet(uint32_t level)
{
    DBG_MOD_API(gBrontalDbg, "tone_vol = %d", static_cast<int>(level));
    return sendByte(BRONTAL_ID_TONE_VOL, static_cast<uint8_t>(level & 0xFF));
}

int32_t guiWrapperBrontalAutoStandbySet(const uint8_t* code)
{
    if (code == nullptr) {
        DBG_MOD_ERR(gBrontalDbg, "Param Error!");
        return -1;
    }
    uint8_t device = *code;
    uint8_t app = 0;
    // A standby code the converter rejects returns -1 before anything is sent.
    if (guiWrapperProtocolBrontalStandbyPareScaler(1, &device, &app) != 0) {
        return -1;
    }
    return sendByte(BRONTAL_ID_AUTO_STANDBY, app);
}

int32_t guiWrapperBrontalAutoScreensaverSet(const uint8_t* setting)
{
    if (setting == nullptr) {
        DBG_MOD_ERR(gBrontalDbg, "Param Error!");
        return -1;
    }
    uint8_t device = *setting;
    uint8_t app = 0;
    DBG_MOD_API(gBrontalDbg, "auto screensaver = %d", device);
    if (guiWrapperProtocolBrontalScreensaverPareScaler(1, &device, &app) != 0) {
        return -1;
    }
    DBG_MOD_API(gBrontalDbg, "app auto screensaver = %d", app);
    return sendByte(BRONTAL_ID_AUTO_SCREENSAVER, app);
}
