/*
 * Fills the configuration item table group by group and supplies the value rules and update hooks
 * its slots point to. Each group initialiser passes a constant row table to fillRows, which looks
 * up the slots through acfgGetItem, writes them and enables them. buildCache lays out its records
 * from the enabled slots, so the initialisers have to run before acfgFlashInit; a slot enabled
 * later has no place in the cache until it is built again. The rules answer 1 for an accepted
 * value and 0 for a refused one, whereas the initialisers return 0 for success.
 */
#include "main/acfg/acfg_group_priv.h"

#include "main/acfg/acfg.h"
#include "main/acfg/acfg_item_accessor.h"
#include "main/acfg/acfg_item_priv.h"
#include "main/acfg/acfg_log_priv.h"

#include <array>
#include <cstdio>

namespace {

// Default blocks. The usage counters are little-endian u32 words with one word set to 1.
template <size_t Words, size_t One>
constexpr std::array<uint8_t, Words * 4> counterDefault()
{
    // Stops the build when the chosen word lies outside the block.
    static_assert(One < Words);
    std::array<uint8_t, Words * 4> block{};
    // The low byte of a little-endian word comes first: counterDefault<6, 3> gives 24 bytes with
    // byte 12 set, so bytes 12 to 15 read as 1 and the other five words as 0.
    block[One * 4] = 1;
    return block;
}

// buildCache copies as many default bytes as the item's count, so this block must be as long as
// the largest count that uses it, which is the 140 of IDX_WLAN_AP.
constexpr uint8_t kZero[140] = {};
constexpr uint8_t kVolumeDefault = 50;
constexpr uint8_t kToneVolumeDefault = 2;
constexpr uint8_t kSourceDefault = 6;
constexpr uint8_t kNightVolumeDefault = 20;
constexpr uint8_t kOne = 1;
// Eight characters and six zero bytes fill the 14 bytes the row declares; a shorter array would be
// read past its end.
constexpr char kOsdNameDefault[14] = "soundbar";
constexpr char kMenuLanguDefault[4] = "chi";
constexpr auto kOneWord = counterDefault<1, 0>();
constexpr auto kLcdDimmerTimes = counterDefault<6, 3>();
constexpr auto kEqTimes = counterDefault<8, 0>();
// 13 words make 52 bytes, the count in each of the four rows that share this block; word 12, the
// last one, starts at 1.
constexpr auto kLevelTimes = counterDefault<13, 12>();  // bass, mid, treble and surround
constexpr auto kHeightTimes = counterDefault<7, 6>();
constexpr auto kToneTimes = counterDefault<4, 2>();
constexpr auto kVolTimes = counterDefault<11, 5>();
constexpr auto kSrcTimes = counterDefault<6, 0>();

int32_t acceptValidate(uint16_t, const void*, uint32_t)
{
    // Neither the pointer nor the length is looked at. acfgFlashSet has its own checks for a null
    // value and for a count above the item's.
    return 1;
}

void noUpdate(uint16_t)
{
}

// What a group initialiser writes into one slot; every item has 1-byte elements.
struct ItemRow {
    uint16_t ui2Idx;
    // Becomes the record name in the stored file, and applyImage finds saved values by it. After a
    // rename the old record no longer matches and the item starts from its default.
    const char* pcName;
    uint16_t ui2Key;
    // Bytes of the value, as elements are one byte. A saved record with another count is passed
    // over on load, so changing this number drops the stored value.
    uint16_t ui2Count;
    // Only the pointer goes into the slot, so the block needs static storage and at least ui2Count
    // bytes.
    const void* pvDefault;
    AcfgValidateFct pfValidate;
    AcfgUpdateFct pfUpdate;
};

// Spells the name from the slot identifier itself, so the two cannot drift apart.
#define ROW(idx, key, count, def, validate, update)  \
    {                                                \
        idx, #idx, key, count, def, validate, update \
    }

const ItemRow kBluetoothRows[] = {
    ROW(IDX_BLUETOOTH_ENABLE, 256, 1, kZero, acfgBluetoothValidate, acfgBluetoothUpdate),
};

const ItemRow kNetworkRows[] = {
    ROW(IDX_WLAN_MAC, 512, 21, kZero, acfgSsidValidate, noUpdate),
    ROW(IDX_WLAN_KEY, 513, 65, kZero, acfgKeyValidate, noUpdate),
    ROW(IDX_WLAN_AP, 514, 140, kZero, acfgWlanApValidate, noUpdate),
};

const ItemRow kCecRows[] = {
    ROW(IDX_CEC_OSD_NAME, 768, 14, kOsdNameDefault, acceptValidate, noUpdate),
    ROW(IDX_CEC_MENULANGU, 769, 4, kMenuLanguDefault, acceptValidate, noUpdate),
    ROW(IDX_CEC_CONFIG, 770, 1, kZero, acceptValidate, noUpdate),
    ROW(IDX_CEC_MUTE, 771, 1, kZero, acceptValidate, noUpdate),
};

// Row order does not affect the file, because buildCache walks the slots by index. Keys in this
// table stay below 256, while the other three tables start at 256, 512 and 768.
const ItemRow kSystemRows[] = {
    ROW(IDX_VOLUME, 0, 1, &kVolumeDefault, acfgVolumeValidate, noUpdate),
    ROW(IDX_MUTE, 2, 1, kZero, acfgMuteValidate, noUpdate),
    ROW(IDX_TONE_VOLUME, 1, 1, &kToneVolumeDefault, acceptValidate, noUpdate),
    ROW(IDX_SOURCE, 3, 1, &kSourceDefault, acfgSourceValidate, noUpdate),
    ROW(IDX_CUR_APP, 5, 1, kZero, acfgCurappValidate, noUpdate),
    ROW(IDX_EQ, 8, 1, kZero, acceptValidate, noUpdate),
    ROW(IDX_BASS, 12, 1, kZero, acceptValidate, noUpdate),
    ROW(IDX_TREBLE, 13, 1, kZero, acceptValidate, noUpdate),
    ROW(IDX_LCD_DIMMER, 14, 1, kZero, acceptValidate, noUpdate),
    ROW(IDX_LED_DIMMER, 14, 1, kZero, acceptValidate, noUpdate),
    ROW(IDX_SURROUND, 15, 1, kZero, acceptValidate, noUpdate),
    ROW(IDX_SHOPMODE, 16, 1, kZero, acceptValidate, noUpdate),
    ROW(IDX_AUTOWAKE, 17, 1, kZero, acceptValidate, noUpdate),
    ROW(IDX_AUTOSTANDBY, 18, 1, kZero, acceptValidate, noUpdate),
    ROW(IDX_AUTOSCREENSAVER, 19, 1, kZero, acceptValidate, noUpdate),
    ROW(IDX_BEEP, 20, 1, kZero, acceptValidate, noUpdate),
    ROW(IDX_LATENCY, 23, 1, kZero, acceptValidate, noUpdate),
    ROW(IDX_BASS_BOOST, 24, 1, kZero, acceptValidate, noUpdate),
    ROW(IDX_SURROUND_VOL, 25, 1, kZero, acceptValidate, noUpdate),
    ROW(IDX_SALES_AREA, 26, 1, kZero, acceptValidate, noUpdate),
    ROW(IDX_BT_MAC, 27, 6, kZero, acceptValidate, noUpdate),
    ROW(IDX_CENTER, 28, 1, kZero, acceptValidate, noUpdate),
    ROW(IDX_SURROUND_LEFT, 29, 1, kZero, acceptValidate, noUpdate),
    ROW(IDX_SURROUND_RIGHT, 30, 1, kZero, acceptValidate, noUpdate),
    ROW(IDX_HEIGHT, 31, 1, kZero, acceptValidate, noUpdate),
    ROW(IDX_VIRTUAL_X, 32, 1, kZero, acceptValidate, noUpdate),
    ROW(IDX_XUPMIX, 33, 1, kZero, acceptValidate, noUpdate),
    ROW(IDX_EQ_CUSTOMIZ, 9, 1, kZero, acceptValidate, noUpdate),
    ROW(IDX_CUS_EQ_POINT, 10, 20, kZero, acceptValidate, noUpdate),
    ROW(IDX_STYLE_EQ_POINT, 11, 20, kZero, acceptValidate, noUpdate),
    ROW(IDX_NIGHT_VOLUME, 34, 1, &kNightVolumeDefault, acfgVolumeValidate, noUpdate),
    ROW(IDX_NIGHT_TONE_VOLUME, 35, 1, &kOne, acceptValidate, noUpdate),
    ROW(IDX_NIGHT_LCD_DIMMER, 36, 1, &kOne, acceptValidate, noUpdate),
    ROW(IDX_USB_PLAY_MODE, 4, 1, kZero, acceptValidate, noUpdate),
    ROW(IDX_DEV_BOOT_TIMES, 37, 4, kOneWord.data(), acceptValidate, noUpdate),
    ROW(IDX_PWR_ON_TIMES, 38, 4, kOneWord.data(), acceptValidate, noUpdate),
    ROW(IDX_PWR_OFF_TIMES, 39, 4, kZero, acceptValidate, noUpdate),
    ROW(IDX_LCD_DIMMER_TIMES, 40, 24, kLcdDimmerTimes.data(), acceptValidate, noUpdate),
    ROW(IDX_MUTE_TIMES, 41, 4, kZero, acceptValidate, noUpdate),
    ROW(IDX_UNMUTE_TIMES, 42, 4, kOneWord.data(), acceptValidate, noUpdate),
    ROW(IDX_BT_BTN_TIMES, 43, 4, kZero, acceptValidate, noUpdate),
    ROW(IDX_EQ_TIMES, 44, 32, kEqTimes.data(), acceptValidate, noUpdate),
    ROW(IDX_BASS_TIMES, 45, 52, kLevelTimes.data(), acceptValidate, noUpdate),
    ROW(IDX_MID_TIMES, 46, 52, kLevelTimes.data(), acceptValidate, noUpdate),
    ROW(IDX_TREBLE_TIMES, 47, 52, kLevelTimes.data(), acceptValidate, noUpdate),
    ROW(IDX_SUR_TIMES, 48, 52, kLevelTimes.data(), acceptValidate, noUpdate),
    ROW(IDX_HEIGHT_TIMES, 49, 28, kHeightTimes.data(), acceptValidate, noUpdate),
    ROW(IDX_TONE_TIMES, 50, 16, kToneTimes.data(), acceptValidate, noUpdate),
    ROW(IDX_VOL_TIMES, 51, 44, kVolTimes.data(), acceptValidate, noUpdate),
    ROW(IDX_SRC_TIMES, 52, 24, kSrcTimes.data(), acceptValidate, noUpdate),
    ROW(IDX_XUPMIX_ON_TIMES, 53, 4, kOneWord.data(), acceptValidate, noUpdate),
    ROW(IDX_XUPMIX_OFF_TIMES, 54, 4, kZero, acceptValidate, noUpdate),
    ROW(IDX_FLASH_WRITTEN, 55, 1, kZero, acceptValidate, noUpdate),
};

#undef ROW

// The table length is deduced from the array, so adding a row needs no separate count. A row
// without a slot is logged and skipped, the remaining rows are still filled, and the result is 0
// either way.
template <size_t N>
int32_t fillRows(const ItemRow (&rows)[N])
{
    for (const ItemRow& row : rows) {
        AcfgItem* item = acfgGetItem(row.ui2Idx);
        if (item == nullptr) {
            DBG_MOD_ERR(gAcfgSmDbg, "Err: get item fail idx=%d\n", row.ui2Idx);
            continue;
        }
        // Copies the name, cut to the field if need be and closed with a NUL.
        snprintf(item->szName, sizeof(item->szName), "%s", row.pcName);
        item->ui2Key = row.ui2Key;
        // Serves both as the type code in the file and as the element size that the cache
        // multiplies by the count, so IDX_BT_MAC takes 1 x 6 bytes.
        item->ui4Type = 1;
        item->ui2Count = row.ui2Count;
        item->pvDefault = row.pvDefault;
        // Equal to the item's count, so the default covers the whole value and buildCache leaves
        // no zero-filled tail.
        item->ui2DefaultCount = row.ui2Count;
        item->pfValidate = row.pfValidate;
        item->pfUpdate = row.pfUpdate;
        // buildCache gives a record only to slots where this is exactly 1.
        item->ui1Enable = 1;
    }
    return 0;
}

// The rules test the first byte of a value against an upper bound; a refusal is logged with the
// rule's own words for the pointer and the value.
int32_t firstByteBelow(const void* value, uint32_t limit, const char* pointerName, const char* refusal,
                       const char* rule, int line)
{
    const uint16_t level = acfgAccessorGetDbgLevel();
    if (value == nullptr) {
        dbgPrint(level, DBG_LEVEL_ERROR, "%s[%s:%d]:Err: %s can't be NULL", "<ACFG>", rule, line, pointerName);
        return 0;
    }
    const uint8_t first = *static_cast<const uint8_t*>(value);
    // The limit itself is refused: with 101, a first byte of 100 passes and 101 does not. The byte
    // is read as unsigned, so a stored -1 counts as 255.
    if (first >= limit) {
        dbgPrint(level, DBG_LEVEL_ERROR, "%s[%s:%d]:%s%d\n", "<ACFG>", rule, line, refusal, first);
        return 0;
    }
    return 1;
}

}  // namespace

// Sets up the one group whose update hook does any work; the rows of the other groups carry
// noUpdate.
int32_t acfgGrpBluetoothInit(void)
{
    return fillRows(kBluetoothRows);
}

int32_t acfgGrpNetworkInit(void)
{
    return fillRows(kNetworkRows);
}

int32_t acfgGrpCecInit(void)
{
    return fillRows(kCecRows);
}

int32_t acfgGrpSystemInit(void)
{
    return fillRows(kSystemRows);
}

// Sets no rule on content or length, and the key and access point rules below do the same.
int32_t acfgSsidValidate(uint16_t, const void*, uint32_t)
{
    return 1;
}

int32_t acfgKeyValidate(uint16_t, const void*, uint32_t)
{
    return 1;
}

int32_t acfgWlanApValidate(uint16_t, const void*, uint32_t)
{
    return 1;
}

int32_t acfgVolumeValidate(uint16_t, const void* value, uint32_t)
{
    // Accepts 0 to 100, for IDX_VOLUME and IDX_NIGHT_VOLUME alike. Function name and line are
    // taken here so that the log points to this rule and not to the shared helper.
    return firstByteBelow(value, 101, "ptValue", "Err: invalid value : ", __func__, __LINE__);
}

int32_t acfgMuteValidate(uint16_t, const void* value, uint32_t)
{
    return firstByteBelow(value, 2, "ptValue", "Err: invalid value : ", __func__, __LINE__);
}

int32_t acfgSourceValidate(uint16_t, const void* value, uint32_t)
{
    // Accepts 0 to 15; the default of 6 lies within that range.
    return firstByteBelow(value, 16, "ptValue", "Err: acfgSourceValidate, invalid value : ", __func__, __LINE__);
}

int32_t acfgCurappValidate(uint16_t, const void* value, uint32_t)
{
    return firstByteBelow(value, 2, "pt_value", "Err: invalid value : ", __func__, __LINE__);
}

int32_t acfgBluetoothValidate(uint16_t, const void* value, uint32_t)
{
    // Accepts 0 and 1. A null pointer is refused without a log line, unlike in firstByteBelow.
    if (value != nullptr && *static_cast<const uint8_t*>(value) >= 2) {
        dbgPrint(acfgAccessorGetDbgLevel(), DBG_LEVEL_ERROR,
                 "<ACFG> ERROR, acfgBluetoothValidate, invalid value : %d\n", *static_cast<const uint8_t*>(value));
        return 0;
    }
    return value != nullptr ? 1 : 0;
}

void acfgBluetoothUpdate(uint16_t)
{
    // Starts at a value that is neither 0 nor 1, so a read that leaves it untouched shows up in
    // the check below.
    uint8_t value = 0xFF;
    uCfgGetBluetoothEnable(&value);
    if (value != 0 && value != 1) {
        DBG_MOD_ERR(gAcfgSmDbg, "ERROR, acfgBluetoothUpdate, fail : %d\n", value);
    }
    // Requested whatever the check found; a bad reading is only logged.
    acfgStoreRequest();
}
