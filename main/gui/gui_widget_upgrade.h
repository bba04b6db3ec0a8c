// Upgrade, version, OTA and service-readout widgets: the records of an OTA offer and of the permit
// answer, how an offer's version is compared with the version block, and the version readout's
// timer. Their event handlers are declared with the other widgets' (gui_widget.h).
#pragma once

#include "main/gui/wrapper/gui_wrapper_setting.h"

#include <array>
#include <cstddef>
#include <cstdint>

// The OTA offer, the 45-byte payload of E_GUI_SYS_EVT_OTA_PERMIT_CHK (packed, little-endian):
// u32 module at 0, char name[20] at 4, u32 file size at 24, u8 version[3] at 28, u16 magic at 31,
// u32 compress method at 33, u32 offset at 37, u32 OTA method at 41.
constexpr uint32_t GUI_OTA_OFFER_SIZE = 45;
constexpr uint32_t GUI_OTA_NAME_SIZE = 20;
constexpr uint32_t GUI_OTA_VERSION_SIZE = 3;
struct GuiOtaOffer {
    uint32_t module;
    std::array<char, GUI_OTA_NAME_SIZE + 1> name;  // always terminated
    uint32_t size;
    std::array<uint8_t, GUI_OTA_VERSION_SIZE> version;
    uint16_t magic;
    uint32_t compress;
    uint32_t offset;
    uint32_t method;
};
GuiOtaOffer guiOtaOfferDecode(const uint8_t bytes[GUI_OTA_OFFER_SIZE]);

// Offer modules: 0 HDMI chip, 1 5.8 GHz receiver, 2 transmitter, 3 system, 4 any other part;
// from 5 on an offer is refused.
enum GuiOtaModule : uint32_t {
    GUI_OTA_MODULE_HDMI = 0,
    GUI_OTA_MODULE_WIRELESS_RX = 1,
    GUI_OTA_MODULE_WIRELESS_TX = 2,
    GUI_OTA_MODULE_DSP = 3,
    GUI_OTA_MODULE_OTHER = 4,
    GUI_OTA_MODULES = 5,
};
// An offer whose version equals the installed one and whose magic is this is not needed.
constexpr uint16_t GUI_OTA_MAGIC_SAME = 1;

// How an offer's version is compared: it carries the version as the characters the version block
// (slot DspVerRead) shows for its module, left-aligned in its three bytes. The HDMI chip's field
// is three characters (the three digits after 'H'); the receiver's, the transmitter's and the
// system's are two (after "RX", "TX" and "PA"), and the offer's third byte is then not compared.
struct GuiOtaVerField {
    const char* name;
    size_t at;   // first character in the block
    size_t len;  // characters compared
};
constexpr GuiOtaVerField GUI_OTA_VER_FIELDS[GUI_OTA_MODULE_OTHER] = {
    {"hdmi", 6, 3},  // 'H' at 5
    {"rx", 27, 2},   // "RX" at 25
    {"tx", 22, 2},   // "TX" at 20
    {"dsp", 2, 2},   // "PA" at 0
};

// The permit answer handed to slot OtaPermitSet, 48 bytes in this order (little-endian): u8 permit
// and three zero bytes, u32 0, u32 module, u32 compress method, char name[20], u32 file size,
// u32 offset, u32 OTA method.
constexpr uint32_t GUI_OTA_PERMIT_SIZE = 48;
constexpr size_t GUI_OTA_PERMIT_OFF_PERMIT = 0;
constexpr size_t GUI_OTA_PERMIT_OFF_MODULE = 8;
constexpr size_t GUI_OTA_PERMIT_OFF_COMPRESS = 12;
constexpr size_t GUI_OTA_PERMIT_OFF_NAME = 16;
constexpr size_t GUI_OTA_PERMIT_OFF_SIZE = 36;
constexpr size_t GUI_OTA_PERMIT_OFF_OFFSET = 40;
constexpr size_t GUI_OTA_PERMIT_OFF_METHOD = 44;
static_assert(GUI_OTA_PERMIT_OFF_METHOD + 4 == GUI_OTA_PERMIT_SIZE);
std::array<uint8_t, GUI_OTA_PERMIT_SIZE> guiOtaPermitEncode(uint8_t permit, const GuiOtaOffer& offer);

// The version block the readout and the OTA check read.
static_assert(GUI_WIDGET_DSP_VER_SIZE >= 50, "the version block holds every field up to the EQ version");

// Timer 1: the readout's next step, 1.5 s after the last, on the GUI thread.
void guiWidgetVerDispTimeoutCbk(uint32_t arg);
