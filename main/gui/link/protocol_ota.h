// The OTA transfer protocol on slot 0: frames 0x8A towards the phone app and 0xA8 from it, each
// {header, u16 big-endian length of the whole frame, command, payload, checksum}, the checksum
// being the complement of the 8-bit sum of every byte before it.
#pragma once

#include "main/gui/link/wireless_protocol.h"

#include <cstddef>
#include <cstdint>

// The module an OTA file is for.
enum OTA_MOD_E : int32_t {
    OTA_MOD_E_HDMI = 0,        // HDMI-chip firmware
    OTA_MOD_E_WAVREL_RX = 1,   // 5.8 GHz receiver
    OTA_MOD_E_WAVREL_TX = 2,   // 5.8 GHz transmitter
    OTA_MOD_E_SYSTEM = 3,      // zip of system files
    OTA_MOD_E_MAX = 5,         // 0 to 4 are queued
};

constexpr uint8_t OTA_FRAME_HEAD_SND = 0x8A;
constexpr uint8_t OTA_FRAME_HEAD_RCV = 0xA8;
// Header, two length bytes, command and checksum around the payload.
constexpr uint32_t OTA_FRAME_OVERHEAD = 5;
constexpr uint32_t OTA_FRAME_MIN = 6;
constexpr uint32_t OTA_FRAME_MAX = 1030;
constexpr uint32_t OTA_PAYLOAD_MAX = 1024;

enum OtaCmd : uint8_t {
    OTA_CMD_INQUIRE_PERMIT = 0,
    OTA_CMD_DOWNLOAD_START = 1,
    OTA_CMD_DOWNLOAD_CONTINUE = 2,
    OTA_CMD_DOWNLOAD_STOP = 3,
    OTA_CMD_UPGRADE_RESULT = 4,
    OTA_CMD_UPGRADE_STOP = 5,
    OTA_CMD_LINK_LOST = 6,
};

// The app's offer (payload of an inquiry; copied whole into GUI event 0x8010), little-endian.
struct __attribute__((packed)) OtaInquireRecord {
    uint32_t mod;  // OTA_MOD_E
    char file_name[20];
    uint32_t file_size;
    uint8_t version[5];  // not read here
    uint32_t compress_method;
    uint8_t offset[4];   // not read here
    uint32_t ota_method;
};
static_assert(sizeof(OtaInquireRecord) == 45);
static_assert(offsetof(OtaInquireRecord, file_size) == 24 && offsetof(OtaInquireRecord, compress_method) == 33 &&
              offsetof(OtaInquireRecord, ota_method) == 41);

// Parameter of module event 51 (download continue): one received piece, valid during the call.
struct OtaDownloadPiece {
    const uint8_t* data;  // byte 0 the percent, then the piece of the file
    uint32_t len;
};

void guiWrapperProtocolOtaRcvRegisterCbk(WirelessProtocolCbk cbk);
// The hub's sender: takes only messages {0x8A, command, length high, length low, payload of at
// most 4 bytes} (or {0x8A, command} alone) and writes them to slot 0 as one frame.
void guiWrapperProtocolOtaPacketSnd(const uint8_t* msg, uint32_t len);
// The hub's receiver: frames of 6 bytes or more starting 0xA8 are dispatched by their command.
void guiWrapperProtocolOtaPacketRcv(const uint8_t* buf, uint32_t len);

// The complement of the 8-bit sum of `len` bytes; 0xFF for none.
uint8_t guiWrapperProtocolOtaChkSum(const uint8_t* buf, uint32_t len);
// 1 when `buf` has more than 5 bytes and its last byte is the checksum of the others, else 0.
uint32_t guiWrapperProtocolOtaChkSumChk(const uint8_t* buf, uint32_t len);
// Walks `size` received bytes (6 to 1030) with a parser whose state survives between calls; 1 when
// a whole frame with a good checksum ended within them, else 0. Never reads past `size`.
uint32_t guiWrapperProtocolOtaUnPack(const uint8_t* buf, uint32_t size);
