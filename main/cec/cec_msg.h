// The CEC messages the soundbar sends: one small function per message, which checks its
// arguments, fills a frame from the soundbar's own logical address to the destination and hands it
// to the transmit pool with the message's kind. None waits for an answer. Unless said otherwise
// every one returns 0 (on its way), -3 (refused: the active TX port is not 0, or a destination
// above 15; nothing is sent) or -4 (the pool or the driver failed; nothing stays pending).
#pragma once

#include "main/cec/msg/cec_opcode.h"

#include <cstdint>

// Reasons of a Feature Abort.
constexpr uint8_t CEC_ABORT_UNRECOGNIZED_OPCODE = 0;
constexpr uint8_t CEC_ABORT_INVALID_OPERAND = 3;
// Report Power Status operands.
constexpr uint8_t CEC_POWER_STATUS_ON = 0;
constexpr uint8_t CEC_POWER_STATUS_STANDBY = 1;

// The soundbar's device type in its physical-address report: audio system.
constexpr uint8_t CEC_DEVICE_TYPE_AUDIO_SYSTEM = 5;
// The soundbar's vendor identity.
constexpr uint8_t CEC_VENDOR_ID[3] = {0x08, 0x00, 0x46};
// The longest text of an OSD string: what the frame holds after the display-control byte.
constexpr uint32_t CEC_OSD_STRING_MAX = 13;
// The OSD name when the stored one cannot be read.
constexpr const char* CEC_OSD_NAME_FALLBACK = "vorpadu";

// A short audio descriptor looked up by its audio format code (CEA-861).
constexpr uint32_t CEC_SAD_SIZE = 3;
struct CecSadRequest {
    uint32_t ui4Code;                   // in: the audio format code
    uint8_t ui1Valid;                   // out: 1 when the soundbar takes that format
    uint8_t aui1Descriptor[CEC_SAD_SIZE];  // out, only when valid
};
// Fills valid and the descriptor for codes 1 to 14; any other code gives valid 0 and leaves the
// descriptor as it was.
void GetShortAudioDescriptor(CecSadRequest* request);

int32_t cecCtrlFeatureAbort(uint32_t destination, uint8_t opcode, uint8_t reason);
// Routing Change from the old to the new physical address, to all.
int32_t cecCtrlRoutingChange(uint16_t oldAddress, uint16_t newAddress);
// Routing Information with the physical address, to all.
int32_t cecCtrlRoutingInfo(uint16_t address);
int32_t cecCtrlSystemAudioModeStatus(uint32_t destination, uint8_t status);
// Records the mode as the system audio state, then announces it to all devices (the destination
// is only checked).
int32_t cecCtrlSetSystemAudioMode(uint32_t destination, uint8_t mode);
// The descriptors' bytes as they are (count at most 16).
int32_t cecCtrlReportShortAudioDescriptor(uint32_t destination, const uint8_t* bytes, uint32_t count);
// Mute in bit 7 and the volume in bits 0-6, read from the store (0 for what it cannot give).
int32_t cecCtrlReportAudioStatus(uint32_t destination);
// The three vendor bytes, to all.
int32_t cecCtrlDeviceVendorID(const uint8_t* vendor);
int32_t cecCtrlGiveDeviceVendorID(uint32_t destination);
// Vendor Command With ID: `count` operands (the vendor id, then the vendor's own bytes), at most
// what a frame holds after its header and opcode (14); more is refused with -3. The TV-partner
// protocols answer the TV with it, from their own threads.
int32_t cecCtrlVendorCommandWithId(uint32_t destination, const uint8_t* operands, uint32_t count);
int32_t cecCtrlInitiateARC(uint32_t destination);
int32_t cecCtrlTerminateARC(uint32_t destination);
int32_t cecCtrlSetAudioRate(uint32_t destination, uint8_t rate);
int32_t cecCtrlGetMenuLanguage(uint32_t destination);
int32_t cecCtrlGivePhysicalAddress(uint32_t destination);
int32_t cecCtrlGetCecVersion(uint32_t destination);
int32_t cecCtrlReportPowerStatus(uint8_t status, uint32_t destination);
int32_t cecCtrlGiveDevicePowerStatus(uint32_t destination);
// The display-control byte, then at most CEC_OSD_STRING_MAX characters of `text` (cut there).
int32_t cecCtrlSetOSDString(uint32_t destination, uint8_t displayControl, const char* text);
// The stored OSD name (up to 14 characters), or CEC_OSD_NAME_FALLBACK when it cannot be read.
int32_t cecCtrlSetOSDName(uint32_t destination);
int32_t cecCtrlGiveOSDName(uint32_t destination);
int32_t cecCtrlStandby(uint32_t destination);
// The own physical address.
int32_t cecCtrlActiveSource(uint32_t destination);
int32_t cecCtrlTextViewOn(uint32_t destination);
// Report Physical Address: the own physical address and device type 5, to all.
int32_t cecCtrlBroadcastPA(void);
// A polling message (no opcode) from the address to itself. @return also -1 while the transmit
// pool is not started, -3 for an address above 14.
int32_t cecCtrlPollingDevice(uint32_t address);
// The soundbar never asks for system audio mode: it only answers and announces it. Does nothing.
void cecCtrlSystemAudioModeRequest(void);
