// OTA file transfer from the phone app: the file is stored under "/data/tmp/download" and applied
// on the OTA thread, one file after another in arrival order: to the HDMI chip, to the 5.8 GHz
// receiver or transmitter, or, for a system zip, by unpacking it into "/data/tmp/decompress",
// moving the listed system files into the inactive A/B tree and switching the A/B boot flags.
// Every step is answered to the app (frames 0x8A, serialised by the OTA semaphore).
#pragma once

#include <cstddef>
#include <cstdint>

// The OTA object's head: the GUI fills it from the inquiry and hands it back with the user's answer.
struct OtaSetting {
    uint8_t is_permit;
    uint32_t permit_arg;  // its low byte is echoed in the permit reply
    int32_t mod;          // OTA_MOD_E
    uint32_t reserved;
    uint32_t file_total_size;
    char file_name[16];
    uint32_t file_size;   // the announced size; the file is complete when offset reaches it
    uint32_t offset;      // bytes written so far
    uint32_t ota_method;  // 1: reset the settings after a system upgrade
};
static_assert(sizeof(OtaSetting) == 48);

// The GUI's answer to an inquiry as the widget hands it to wrapper slot 94 (the offer's fields copied).
struct OtaPermitRecord {
    uint8_t permit;  // non-zero: the user allows the transfer
    uint8_t zero[3];
    uint32_t permit_arg;
    uint32_t module;
    uint32_t compress_method;
    char file_name[20];
    uint32_t file_size;
    uint32_t offset;
    uint32_t ota_method;
};
static_assert(sizeof(OtaPermitRecord) == 48 && offsetof(OtaPermitRecord, file_name) == 16 &&
              offsetof(OtaPermitRecord, ota_method) == 44);

constexpr uint32_t OTA_FILE_NAME_MAX = 15;  // characters of a plain name from the app
constexpr uint32_t OTA_UPG_FILE_LIST_ROWS = 54;
constexpr uint32_t OTA_UPG_FILE_PATH_SIZE = 256;
// The system files a system zip may replace, absolute paths.
extern const char gGuiWrapperOtaUpgFileList[OTA_UPG_FILE_LIST_ROWS][OTA_UPG_FILE_PATH_SIZE];

// The 24-byte A/B boot-flag record at the start of the first good erase block of MTD "misc".
struct upg_cur_flag {
    uint32_t last_boot;  // 0 slot A, 1 slot B
    int32_t upgA;        // -1: the upgrade succeeded
    int32_t upgB;
    uint32_t now_boot;
    uint8_t reserved[8];  // zero
};
static_assert(sizeof(upg_cur_flag) == 24);

// Once only; a second call does nothing. Exit stops, wakes and joins the OTA thread, then closes
// an open download and releases the locks.
void guiWrapperOtaInit(void);
// The wrappers' factory reset, run after an installed system upgrade; the wrapper layer registers
// it before it starts the wrappers (unset: the settings are kept).
void guiWrapperOtaFactoryResetRegister(int32_t (*reset)(void* withWireless));
void guiWrapperOtaExit(void);

// Sends {0x8A, cmd, len high, len low, payload} (or {0x8A, cmd}) to the app under the OTA
// semaphore. 0; -1 for a payload of 5 bytes or more or before init.
int32_t guiWrapperOtaSndPacket(uint8_t cmd, uint16_t len, const uint8_t* payload);

void guiWrapperOtaSettingGet(OtaSetting* out);
// Keeps the user's answer and replies to the inquiry {0 permitted / 1, low byte of permit_arg}.
void guiWrapperOtaSettingSet(const OtaSetting* s);
// Wrapper slot 94: the widget's OtaPermitRecord becomes the setting (guiWrapperOtaSettingSet).
int32_t guiWrapperWidgetOtaPermitSet(void* record);

// Opens the announced file under "/data/tmp/download" and replies {0}; a name that is not a plain
// name of at most 15 characters from [A-Za-z0-9._-] (not starting '.') or a file that cannot be
// opened replies {1}. 0 when the file is ready, -1 when refused.
int32_t guiWrapperOtaDownloadStart(void);
// One piece: data[0] the percent, then up to `len` - 1 bytes of the file. Nothing past the
// announced size is written; the piece that reaches it completes the file and queues its upgrade.
void guiWrapperOtaDownloadContinue(const uint8_t* data, uint32_t len);
// Closes the download; reasons 3, 4 and 5 also empty both working directories.
void guiWrapperOtaDownloadStop(uint32_t reason);
// The link was lost: replies {cause, 1 when the 5.8 GHz receiver is being upgraded}.
void guiWrapperOtaDisconnHandle(uint8_t cause);
// Stops the module's upgrade, drops the queued ones, empties both directories.
void guiWrapperOtaUpgradeStop(uint32_t mod);

// The pauses of the upgrade run: the poll step of the wait for a module upgrade (120 steps bound
// it; 1000 ms on the board) and the pause between the resent results of a system upgrade (1000 ms).
void guiWrapperOtaPauseSet(uint32_t waitStepMs, uint32_t resendMs);

// 1 when the system runs from slot A ("/sys/class/ubi/ubi0/mtd_num" reads 8), else 0.
uint8_t guiWrapperOtaRunPartIsAChk(void);
// Switches the A/B boot flags to the other slot and marks both upgrades done. 0, or -1 when the
// record cannot be read or written.
int32_t guiWrapperOtabootPartitionSet(void);
