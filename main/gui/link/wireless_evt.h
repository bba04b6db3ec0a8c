// The numbers the module links share, each named once: the module events that every link
// protocol reports to the hub's callback, and the message ids the wireless-audio wrapper hands to
// the 5.8 GHz module's protocol (slot 1) and the second Bluetooth module's (slot 2). The producers,
// the hub's dispatch and the senders all use these names; the numbers are the ones on the links.
#pragma once

#include <cstdint>

// A module event (0 to 99), raised with an optional parameter valid only during the callback. The
// comment says who raises it; the hub's table (wireless_protocol.cpp) says what the GUI gets.
enum WirelessProtocolEvt : uint16_t {
    WIRELESS_EVT_POWER_ON = 0,              // phone app
    WIRELESS_EVT_POWER_OFF = 1,             // phone app
    WIRELESS_EVT_AUTO_STANDBY_SET = 2,      // phone app: 1 byte
    WIRELESS_EVT_AUTO_SCREENSAVER_SET = 3,  // phone app: u16
    WIRELESS_EVT_LCD_DIMMER_SET = 4,        // phone app: u16
    WIRELESS_EVT_LED_DIMMER_SET = 5,        // phone app: u16
    WIRELESS_EVT_AUD_CONN_STS_READ = 9,     // Bluetooth module asks the 5.8 GHz link state
    WIRELESS_EVT_SRC_SEL = 10,              // phone app: 1 byte
    WIRELESS_EVT_SRC_BT = 11,
    WIRELESS_EVT_MUTE_SET = 12,      // phone app: 1 byte
    WIRELESS_EVT_VOL_SET = 13,       // phone app: 1 byte
    WIRELESS_EVT_TONE_VOL_SET = 14,  // phone app: 1 byte
    WIRELESS_EVT_EQ_SET = 15,        // phone app: the 44-byte custom-EQ record
    WIRELESS_EVT_BASS_SET = 16,
    WIRELESS_EVT_CENTER_SET = 17,
    WIRELESS_EVT_TREBLE_SET = 18,
    WIRELESS_EVT_SUR_SET = 19,
    WIRELESS_EVT_HEIGHT_SET = 20,
    WIRELESS_EVT_USB_PLAY_MODE_SET = 21,  // Bluetooth module: 1 byte
    WIRELESS_EVT_USB_PLAY = 22,           // Bluetooth module
    WIRELESS_EVT_USB_PAUSE = 23,
    WIRELESS_EVT_USB_PREV = 24,
    WIRELESS_EVT_USB_NEXT = 25,
    WIRELESS_EVT_BT_PAIRING = 26,       // Bluetooth module; held back while the GUI wakes
    WIRELESS_EVT_BT_DISCONNECTED = 27,  // held back while the GUI wakes
    WIRELESS_EVT_BT_CONNECTED = 28,
    WIRELESS_EVT_BT_MUSIC_PAUSED = 29,        // held back while the GUI wakes
    WIRELESS_EVT_BT_MUSIC_PLAYING = 30,       // held back while the GUI wakes
    WIRELESS_EVT_BT_DISCONNECTED_QUIET = 31,  // a disconnect without the tone; held back likewise
    WIRELESS_EVT_BT_DISCONNECTED_QUIET_2 = 32,
    WIRELESS_EVT_BT_VOL = 33,           // 1 byte; held back 500 ms while the GUI wakes
    WIRELESS_EVT_BT_UPG_PERCENT = 34,   // u16
    WIRELESS_EVT_BT_UPG_STATUS = 35,    // 1 byte
    WIRELESS_EVT_BT_UPG_ERR_CODE = 36,  // 1 byte
    WIRELESS_EVT_BT_MAC = 37,           // 8 bytes
    WIRELESS_EVT_BT_MUSIC_PLAY = 38,
    WIRELESS_EVT_BT_MUSIC_PAUSE = 39,
    WIRELESS_EVT_BT_MUSIC_PREV = 40,
    WIRELESS_EVT_BT_MUSIC_NEXT = 41,
    WIRELESS_EVT_AUD_PAIRING = 42,  // 5.8 GHz or second module
    WIRELESS_EVT_AUD_PAIR_STOPPED = 43,
    WIRELESS_EVT_AUD_UNLINKED = 44,     // 5.8 GHz module: the subwoofer link lost
    WIRELESS_EVT_AUD_SUB_LINKED = 45,   // subwoofer connected
    WIRELESS_EVT_AUD_SURL_LINKED = 46,  // left surround connected
    WIRELESS_EVT_AUD_SURR_LINKED = 47,  // right surround connected
    WIRELESS_EVT_AUD_ALL_LINKED = 48,   // all three receivers connected
    WIRELESS_EVT_OTA_INQUIRE = 49,      // OTA: the 45-byte offer record
    WIRELESS_EVT_OTA_DOWNLOAD_START = 50,
    WIRELESS_EVT_OTA_DOWNLOAD_CONTINUE = 51,  // an OtaDownloadPiece
    WIRELESS_EVT_OTA_DOWNLOAD_STOP = 52,      // 1 byte: the reason
    WIRELESS_EVT_OTA_UPGRADE = 53,            // 1 byte: the module
    WIRELESS_EVT_AUD_SUB_PROGRESS = 56,       // second module: u16 upgrade progress
    WIRELESS_EVT_AUD_SURL_PROGRESS = 57,
    WIRELESS_EVT_AUD_SURR_PROGRESS = 58,
    WIRELESS_EVT_CEC_NAME_SET = 59,  // Bluetooth module: the 14-byte name
    WIRELESS_EVT_PDT_SRC_BT = 60,    // Bluetooth module, production test from here on
    WIRELESS_EVT_PDT_SRC_AUX = 61,
    WIRELESS_EVT_PDT_SRC_OPT = 62,
    WIRELESS_EVT_PDT_SRC_COAX = 63,
    WIRELESS_EVT_PDT_SRC_ARC = 64,
    WIRELESS_EVT_PDT_SRC_USB = 65,
    WIRELESS_EVT_PDT_SRC_HDMI = 66,
    WIRELESS_EVT_PCBA_MODE = 67,
    WIRELESS_EVT_PDT_SALES_COUNTRY_SET = 68,  // 1 byte
    WIRELESS_EVT_PDT_ERP = 69,
    WIRELESS_EVT_PDT_WIRELESS = 70,
    WIRELESS_EVT_PDT_DISP_TEST = 71,
    WIRELESS_EVT_PDT_VOL_SET = 72,  // 1 byte
    WIRELESS_EVT_PDT_POWER_OFF = 73,
    WIRELESS_EVT_PDT_NOP = 74,
    WIRELESS_EVT_PDT_DSP_VER_READ = 75,
    WIRELESS_EVT_PDT_HDMI_VER_READ = 76,
    WIRELESS_EVT_PDT_EQ_SET = 77,      // 1 byte
    WIRELESS_EVT_PDT_RX_LED_SET = 78,  // 1 byte
    WIRELESS_EVT_PDT_DIMMER_SET = 79,  // 1 byte
    WIRELESS_EVT_PDT_DISP_STR = 80,    // 1 byte
    WIRELESS_EVT_PDT_BYPASS = 81,
    WIRELESS_EVT_PDT_AUD_PAIR = 82,
    WIRELESS_EVT_FACTORY_RESET = 85,  // phone app or Bluetooth module
    WIRELESS_EVT_UUID_READ = 86,
    WIRELESS_EVT_UUID_WRITE = 87,  // 3 bytes
    WIRELESS_EVT_REBOOT = 88,
    WIRELESS_EVT_XUPMIX_SET = 95,      // phone app: 1 byte
    WIRELESS_EVT_TRACKING_RESET = 97,  // phone app
};
// Events from here on are ignored by the hub.
constexpr uint16_t WIRELESS_PROTOCOL_EVT_MAX = 100;

// The receivers' events run in the order subwoofer, left surround, right surround.
static_assert(WIRELESS_EVT_AUD_SURL_LINKED == WIRELESS_EVT_AUD_SUB_LINKED + 1 &&
              WIRELESS_EVT_AUD_SURR_LINKED == WIRELESS_EVT_AUD_SUB_LINKED + 2);
static_assert(WIRELESS_EVT_AUD_SURL_PROGRESS == WIRELESS_EVT_AUD_SUB_PROGRESS + 1 &&
              WIRELESS_EVT_AUD_SURR_PROGRESS == WIRELESS_EVT_AUD_SUB_PROGRESS + 2);

// The first byte of a `WavrelMsg`: what the wireless-audio wrapper asks of the 5.8 GHz module, and
// of the second module on slot 2, which takes the same ids up to WIRELESS_AUD_MSG_FACTORY_PAIR.
enum WirelessAudMsgId : uint8_t {
    WIRELESS_AUD_MSG_POWER_ON = 0,
    WIRELESS_AUD_MSG_POWER_OFF = 1,
    WIRELESS_AUD_MSG_HOME = 6,
    WIRELESS_AUD_MSG_START_PAIR = 7,
    WIRELESS_AUD_MSG_STOP_PAIR = 8,
    WIRELESS_AUD_MSG_SYNC_READ = 9,  // the link-state read
    WIRELESS_AUD_MSG_MUTE = 12,      // 1 byte
    WIRELESS_AUD_MSG_RX_VOL = 13,    // {volume, surround level, subwoofer level}
    WIRELESS_AUD_MSG_BYPASS = 15,    // 1 byte
    WIRELESS_AUD_MSG_USB_UPGRADE = 54,
    WIRELESS_AUD_MSG_OTA_UPGRADE = 55,
    WIRELESS_AUD_MSG_FACTORY_RESET = 83,
    WIRELESS_AUD_MSG_FACTORY_PAIR = 84,
    WIRELESS_AUD_MSG_UUID_READ = 86,
    WIRELESS_AUD_MSG_UUID_WRITE = 87,   // 3 bytes
    WIRELESS_AUD_MSG_RF_BAND_SET = 89,  // 1 byte
    WIRELESS_AUD_MSG_RF_BAND_GET = 90,
    WIRELESS_AUD_MSG_RX_LED_GET = 91,
    WIRELESS_AUD_MSG_RX_LED_SET = 92,  // 1 byte
    WIRELESS_AUD_MSG_RX_AUTO_PAIR_CLR = 93,
    WIRELESS_AUD_MSG_TX_AUTO_PAIR_CLR = 94,
    WIRELESS_AUD_MSG_RX_SUR_VOL = 98,  // 1 byte: the surround level
    WIRELESS_AUD_MSG_RX_SUB_VOL = 99,  // 1 byte: the subwoofer level
};
