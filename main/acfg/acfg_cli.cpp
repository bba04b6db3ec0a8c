/*
 * Implements the console commands that read, change, reset and store configuration items. A
 * handler parses its text arguments, calls the store's accessors and prints the outcome through
 * the module's log; its return value goes back to the console. The text items share one path: a
 * TextItem pairs a setter with a getter, and setText and showText do the work for the commands
 * built on them. The handlers hang in kAcfgCmds, which sits below the single directory row of
 * kAcfgTbl, and that outer table is what gets attached and detached.
 */
#include "main/acfg/acfg_cli_priv.h"

#include "main/acfg/acfg.h"
#include "main/acfg/acfg_accessor.h"
#include "main/acfg/acfg_app.h"
#include "main/acfg/acfg_item_accessor.h"
#include "main/acfg/acfg_item_priv.h"
#include "main/acfg/acfg_log_priv.h"
#include "main/acfg/acfg_reset.h"
#include "main/cli/cli.h"
#include "main/utils/wifi/wifi.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Results of the command families.
constexpr int kBadValue = -4;
// The arguments were accepted but the store call failed, or the item was too large to dump.
constexpr int kFailed = -12;
// Wrong word count in commands that take an exact number of words. Commands that only need a
// minimum answer kBadValue for it, and the text and CEC setters answer 0.
constexpr int kUsage = 1;
// Largest item that cmdGet dumps, and the size of its buffer on the stack.
constexpr uint32_t kDumpMax = 1024;

// Parses base 10 and keeps the low eight bits, so "300" gives 44. Text without a leading number
// gives 0.
uint8_t argByte(const char* text)
{
    return static_cast<uint8_t>(strtol(text, nullptr, 10));
}

// An item index; anything past the table stays past it instead of wrapping onto an item.
uint16_t argIndex(const char* text)
{
    // Parsed as long so that the range test sees the whole number: "70000" becomes ACFG_ITEM_NUM,
    // where a direct cast to 16 bits would have given 4464. Negative numbers take the same way
    // out.
    const long value = strtol(text, nullptr, 10);
    return value >= 0 && value < ACFG_ITEM_NUM ? static_cast<uint16_t>(value) : ACFG_ITEM_NUM;
}

using AcfgLevelCmds = CliDbgLevelCmds<acfgGetDbgLevel, acfgSetDbgLevel>;

// Accepts 0 to 100 inclusive; the store is not touched until both checks have passed.
int cmdSetVolume(int argc, char** argv)
{
    if (argc < 2) {
        DBG_MOD_ERR(gAcfgDbg, "Err: invalid cmd usage.\n");
        return kBadValue;
    }
    const uint8_t volume = argByte(argv[1]);
    if (volume > 100) {
        DBG_MOD_ERR(gAcfgDbg, "volume value(%d) is error\n", volume);
        return kBadValue;
    }
    uAcfgSetVolume(volume, 1);
    DBG_MOD_API(gAcfgDbg, "uAcfgSetVolume success.\n");
    return 0;
}

int cmdGetVolume(int, char**)
{
    uint8_t volume = 0;
    if (uAcfgGetVolume(&volume) != ACFGR_OK) {
        DBG_MOD_ERR(gAcfgDbg, "get volume error\n");
        return kFailed;
    }
    DBG_MOD_API(gAcfgDbg, "get_volume(%d) success.\n", volume);
    return 0;
}

// Only 0 and 1 pass the check; from 2 upwards the value is refused before the store sees it.
int cmdSetCurappValue(int argc, char** argv)
{
    if (argc < 2) {
        DBG_MOD_ERR(gAcfgDbg, "Err: invalid cmd usage.\n");
        return kBadValue;
    }
    const uint8_t value = argByte(argv[1]);
    if (value >= 2) {
        DBG_MOD_ERR(gAcfgDbg, "curapp value(%d) is error\n", value);
        return kBadValue;
    }
    uAcfgSetCurappValue(value);
    DBG_MOD_API(gAcfgDbg, "cmdSetCurappValue success.\n");
    return 0;
}

int cmdGetCurappValue(int, char**)
{
    uint8_t value = 0;
    if (uAcfgGetCurappValue(&value) != ACFGR_OK) {
        DBG_MOD_ERR(gAcfgDbg, "get curapp value error\n");
        return kFailed;
    }
    DBG_MOD_API(gAcfgDbg, "get curapp value(%d) success.\n", value);
    return 0;
}

// Prints one row for each index of the table, including disabled items, whose last column shows
// their ui1Enable.
int cmdList(int, char**)
{
    DBG_MOD_ERR(gAcfgDbg, "%-3s %-32s %s\n", "", "", "ENABLE");
    for (uint16_t idx = 0; idx < ACFG_ITEM_NUM; ++idx) {
        const AcfgItem* item = acfgGetFilledItem(idx);
        // The precision in %-32.32s stops after 32 characters, so a name that fills its 32
        // characters without a terminator still prints correctly, and shorter names are padded to
        // keep the columns aligned.
        DBG_MOD_ERR(gAcfgDbg, "%-3d %-32.32s %d\n", idx, item->szName, item->ui1Enable);
    }
    return 0;
}

// Dumps an item's raw bytes in three forms, because the command knows nothing of the item's type.
// The size is asked for first, since it decides whether the value fits the buffer.
int cmdGet(int argc, char** argv)
{
    if (argc != 2) {
        DBG_MOD_ERR(gAcfgDbg, "Err: invalid cmd usage\n");
        return kUsage;
    }
    const uint16_t idx = argIndex(argv[1]);
    DBG_MOD_ERR(gAcfgDbg, "get item idx=%d value\n", idx);
    uint32_t size = 0;
    // An index outside the table arrives here as ACFG_ITEM_NUM, so this call is the first to
    // answer for it.
    if (acfgGetSize(idx, &size) != ACFGR_OK) {
        DBG_MOD_ERR(gAcfgDbg, "Err: get item size fail\n");
        return kFailed;
    }
    // Must stay ahead of acfgGet: that call gets a plain pointer to kDumpMax bytes, so a larger
    // item has to be turned away here.
    if (size > kDumpMax) {
        DBG_MOD_ERR(gAcfgDbg, "Err: size for the item is wrong.\n");
        return kFailed;
    }
    std::array<uint8_t, kDumpMax> value{};
    if (acfgGet(idx, value.data(), &size) != ACFGR_OK) {
        DBG_MOD_ERR(gAcfgDbg, "Err: get item size fail\n");
        return kFailed;
    }
    std::string hex = "HEX:";
    std::string dec = "INT:";
    std::string chars = "STR: ";
    char cell[8];
    // Each byte adds one cell to every line: 0x41 adds " 41", " 65" and "A". Bytes outside 0x20 to
    // 0x7e show as a dot, so control characters never reach the console. The longest cell, " 255",
    // needs five bytes with its terminator.
    for (uint32_t i = 0; i < size; ++i) {
        snprintf(cell, sizeof(cell), " %02x", value[i]);
        hex += cell;
        snprintf(cell, sizeof(cell), " %d", value[i]);
        dec += cell;
        chars += (value[i] >= 0x20 && value[i] < 0x7f) ? static_cast<char>(value[i]) : '.';
    }
    DBG_MOD_ERR(gAcfgDbg, "%s\n", hex.c_str());
    DBG_MOD_ERR(gAcfgDbg, "%s\n", dec.c_str());
    DBG_MOD_ERR(gAcfgDbg, "%s\n", chars.c_str());
    return 0;
}

int cmdSetInt(int argc, char** argv)
{
    if (argc != 4) {
        DBG_MOD_ERR(gAcfgDbg, "Err: invalid cmd usage,[cmd] [idx] [value] [type]\n");
        return kUsage;
    }
    const uint16_t idx = argIndex(argv[1]);
    // strtoll keeps the full unsigned 32-bit range even where long has 32 bits: "4294967295"
    // arrives as 0xFFFFFFFF instead of being clamped to 2147483647. "-1" gives the same bit
    // pattern.
    const uint32_t value = static_cast<uint32_t>(strtoll(argv[2], nullptr, 10));
    const long type = strtol(argv[3], nullptr, 10);
    uint32_t kept = 0;
    // The type is a width in bytes; anything but 1, 2 or 4 is refused before the store is called.
    switch (type) {
    case 1:
        kept = static_cast<uint8_t>(value);
        break;
    case 2:
        kept = static_cast<uint16_t>(value);
        break;
    case 4:
        kept = value;
        break;
    default:
        DBG_MOD_ERR(gAcfgDbg, "Err: value length error.type: 1(8BIT),2(16BIT),4(32BIT)\r\n");
        return kBadValue;
    }
    // One element of the item's size: the first byte of the kept value's little-endian form.
    const uint8_t bytes[4] = {static_cast<uint8_t>(kept), static_cast<uint8_t>(kept >> 8),
                              static_cast<uint8_t>(kept >> 16), static_cast<uint8_t>(kept >> 24)};
    // The store's own result goes back to the console, not kFailed, and nothing is printed on
    // failure.
    return acfgSet(idx, bytes, 1);
}

// Sums element size times element count over the enabled items: an item with ui4Type 4 and
// ui2Count 13 adds 52. Disabled items add nothing, and the sum covers values only, without any
// overhead of the stored file.
int cmdGetFlashNeedSize(int argc, char**)
{
    if (argc != 1) {
        DBG_MOD_ERR(gAcfgDbg, "Err: invalid cmd usage.\n");
        return kUsage;
    }
    uint32_t total = 0;
    for (uint16_t idx = 0; idx < ACFG_ITEM_NUM; ++idx) {
        const AcfgItem* item = acfgGetFilledItem(idx);
        if (item->ui1Enable == 1) {
            total += item->ui4Type * item->ui2Count;
        }
    }
    DBG_MOD_ERR(gAcfgDbg, "Total size needed for flash : %d\n", static_cast<int>(total));
    return 0;
}

// Expects the channel count followed by at least that many numbers. The count is checked against
// the map's limit first and against the words present second, so the copy loop can neither run
// past map.ch nor past argv.
int cmdSetUserSpeaker(int argc, char** argv)
{
    if (argc < 2) {
        DBG_MOD_ERR(gAcfgDbg, "Err: invalid cmd usage.\n");
        return kBadValue;
    }
    const long channels = strtol(argv[1], nullptr, 10);
    if (channels < 0 || channels > static_cast<long>(ACFG_SPEAKER_CHANNELS_MAX)) {
        DBG_MOD_ERR(gAcfgDbg, "channels(%ld) must less than %d\n", channels,
                    static_cast<int>(ACFG_SPEAKER_CHANNELS_MAX));
        return kBadValue;
    }
    // The command name and the count take two words, so three channels need argc of at least 5.
    // Additional words are ignored, and a count of 0 is valid and stores an empty map.
    if (argc - 2 < channels) {
        DBG_MOD_ERR(gAcfgDbg, "Err: invalid cmd usage.\n");
        return kBadValue;
    }
    // Zeroed first, so entries beyond the given channels are stored as 0 and not as stack
    // contents.
    AcfgSpeakerMap map{};
    map.channels = static_cast<uint32_t>(channels);
    for (long i = 0; i < channels; ++i) {
        map.ch[i] = static_cast<uint32_t>(strtoul(argv[2 + i], nullptr, 10));
    }
    if (uAcfgSetUserSpeaker(&map) != ACFGR_OK) {
        DBG_MOD_ERR(gAcfgDbg, "uAcfgSetUserSpeaker error.\n");
        return kFailed;
    }
    return 0;
}

int cmdShowUserSpeaker(int, char**)
{
    AcfgSpeakerMap map{};
    if (uAcfgGetUserSpeaker(&map) != ACFGR_OK) {
        DBG_MOD_ERR(gAcfgDbg, "uAcfgGetUserSpeaker error.\n");
        return kFailed;
    }
    std::string line = "channels " + std::to_string(map.channels) + ":";
    // The count comes from the store, so the loop is also bounded by the array's size; the printed
    // header still shows the count as stored.
    for (uint32_t i = 0; i < map.channels && i < ACFG_SPEAKER_CHANNELS_MAX; ++i) {
        line += " " + std::to_string(map.ch[i]);
    }
    DBG_MOD_API(gAcfgDbg, "%s\n", line.c_str());
    return 0;
}

// Refuses extra words, so a mistyped command line does not wipe the settings.
int cmdResetDefault(int argc, char**)
{
    if (argc != 1) {
        DBG_MOD_ERR(gAcfgDbg, "Err: invalid cmd usage.\n");
        return kUsage;
    }
    uAcfgResetFactoryDefault();
    DBG_MOD_API(gAcfgDbg, "reset to default success.\n");
    return 0;
}

int cmdCleanAp(int, char**)
{
    return uAcfgCleanAp();
}

int cmdFactoryReset(int, char**)
{
    return uAcfgFactoryReset();
}

// Calls acfgStore directly instead of posting a request as acfgFlush does, so the outcome is known
// here and can be reported at once.
int cmdStore(int argc, char**)
{
    if (argc != 1) {
        DBG_MOD_ERR(gAcfgDbg, "Err: invalid cmd usage.\n");
        return kUsage;
    }
    if (acfgStore() != ACFGR_OK) {
        DBG_MOD_ERR(gAcfgDbg, "Err: store to flash error\n");
        return kFailed;
    }
    DBG_MOD_API(gAcfgDbg, "store to flash success.\n");
    return 0;
}

int cmdWifiStatus(int, char**)
{
    uWifiGetConnectStatus();
    std::array<uint8_t, WIFI_MAC_SIZE> mac;
    // If the read leaves the buffer untouched, the line shows ff in each place instead of random
    // stack bytes.
    mac.fill(0xFF);
    uWifiGetMacAddress(mac.data());
    // The address is printed only while the global log switch is 1; otherwise the command still
    // makes both Wi-Fi calls but shows nothing.
    if (gUi4EnableAllLog.load() == 1) {
        std::string line = "<acfg>get wifiMac is ";
        char cell[8];
        for (uint8_t byte : mac) {
            snprintf(cell, sizeof(cell), "0x%02x ", byte);
            line += cell;
        }
        printf("%s\n", line.c_str());
    }
    return 0;
}

// A text item of the console: its setter and getter, its size and the words around the argument
// in the set line and around the stored text in the read-back line.
struct TextItem {
    int32_t (*pfSet)(const char*);
    // Gets no buffer size, so whatever a getter writes must fit the 256 bytes that showText
    // provides. ui4Size limits the printing only.
    int32_t (*pfGet)(char*);
    uint32_t ui4Size;
    const char* pcUsage;
    const char* pcSetLine;
    const char* pcGetLine;
};

const TextItem kSsid = {
    acfgSetWlanMac, acfgGetWlanMac, ACFG_WLAN_MAC_SIZE, "Input error. Please input 'set_ssid ssid' ", " ",
    " get ssid:"};
const TextItem kKey = {
    acfgSetWlanKey, acfgGetWlanKey, ACFG_WLAN_KEY_SIZE, "Input error. Please input 'set_key key' ", " ", " get key:"};
const TextItem kCecName = {uAcfgCecOsdNameSet,     uAcfgCecOsdNameGet,
                           ACFG_CEC_OSD_NAME_SIZE, "Input error. Please input 'set_cec_name name' ",
                           " uAcfgCecOsdNameSet ", " uAcfgCecOsdNameGet cec_name:"};
const TextItem kMenuLangu = {uAcfgCecMenuLanguSet,     uAcfgCecMenuLanguGet,
                             ACFG_CEC_MENULANGU_SIZE,  "Input error. Please input 'set_menulangu xxx' ",
                             " uAcfgCecMenuLanguSet ", " uAcfgCecMenuLanguGet menulangu:"};

// Reads the item back and prints it, at most the item's size in characters.
void showText(const TextItem& item, const char* handler, int line)
{
    // Zeroed, so a getter that writes nothing yields an empty text and not stack contents.
    std::array<char, 256> text{};
    item.pfGet(text.data());
    dbgPrint(acfgGetDbgLevel(), DBG_LEVEL_ERROR, "%s[%s:%d]:%s%.*s success.\n", "<ACFG>", handler, line, item.pcGetLine,
             static_cast<int>(item.ui4Size), text.data());
}

// Its success line is printed whatever the setter answered; the read-back shows what is stored.
int setText(const TextItem& item, int argc, char** argv, const char* handler, int line)
{
    // A wrong word count prints the usage, but only a missing argument ends the command, as
    // argv[1] is needed below. With too many words the first argument is still set and the others
    // are dropped.
    if (argc != 2) {
        dbgPrint(acfgGetDbgLevel(), DBG_LEVEL_ERROR, "%s[%s:%d]:%s", "<ACFG>", handler, line, item.pcUsage);
        if (argc < 2) {
            return 0;
        }
    }
    item.pfSet(argv[1]);
    dbgPrint(acfgGetDbgLevel(), DBG_LEVEL_ERROR, "%s[%s:%d]:%s%s success.\n", "<ACFG>", handler, line, item.pcSetLine,
             argv[1]);
    showText(item, handler, line);
    return 0;
}

// __func__ and __LINE__ are taken here and passed down, so the log names the command and not the
// shared helper. The other text commands do the same.
int cmdSetWlanSsid(int argc, char** argv)
{
    return setText(kSsid, argc, argv, __func__, __LINE__);
}

int cmdSetWlanKey(int argc, char** argv)
{
    return setText(kKey, argc, argv, __func__, __LINE__);
}

int cmdGetWlanSsid(int, char**)
{
    showText(kSsid, __func__, __LINE__);
    return 0;
}

int cmdGetWlanKey(int, char**)
{
    showText(kKey, __func__, __LINE__);
    return 0;
}

int cmdSetCecOsdName(int argc, char** argv)
{
    return setText(kCecName, argc, argv, __func__, __LINE__);
}

int cmdGetCecOsdName(int, char**)
{
    showText(kCecName, __func__, __LINE__);
    return 0;
}

int cmdSetCecMenuLangu(int argc, char** argv)
{
    return setText(kMenuLangu, argc, argv, __func__, __LINE__);
}

int cmdGetCecMenuLangu(int, char**)
{
    showText(kMenuLangu, __func__, __LINE__);
    return 0;
}

int cmdGetCecConfig(int, char**)
{
    // The getter's result is not looked at; 0 is what prints if it writes nothing.
    uint8_t config = 0;
    uAcfgCecConfigGet(&config);
    DBG_MOD_ERR(gAcfgDbg, " uAcfgCecConfigGet config:%d success.\n", config);
    return 0;
}

int cmdSetCecConfig(int argc, char** argv)
{
    // Same argument rule as setText: extra words bring up the usage text but do not stop the
    // command.
    if (argc != 2) {
        DBG_MOD_ERR(gAcfgDbg, "Input error. Please input 'set_cec_config x' ");
        if (argc < 2) {
            return 0;
        }
    }
    uint8_t config = argByte(argv[1]);
    uAcfgCecConfigSet(&config);
    DBG_MOD_ERR(gAcfgDbg, " uAcfgCecConfigSet %d success.\n", config);
    uAcfgCecConfigGet(&config);  // the same byte: a failed read shows what was asked for
    DBG_MOD_ERR(gAcfgDbg, " uAcfgCecConfigGet config:%d success.\n", config);
    return 0;
}

// A row holds name, alias, handler, sub-table, help text and access level. These rows have a
// handler and no sub-table, and CLI_LAST_CMD must stay last because the table is passed on without
// a length.
const cli_cmd_t kAcfgCmds[] = {
    AcfgLevelCmds::sdlRow(),
    AcfgLevelCmds::gdlRow(),
    {"set_volume", "volume", cmdSetVolume, nullptr, "set volume", CLI_ACCESS_NORMAL},
    {"get_volume", nullptr, cmdGetVolume, nullptr, "get volume", CLI_ACCESS_NORMAL},
    {"set_curapp", nullptr, cmdSetCurappValue, nullptr, "set curapp value", CLI_ACCESS_NORMAL},
    {"get_curapp", nullptr, cmdGetCurappValue, nullptr, "get curapp value", CLI_ACCESS_NORMAL},
    {"list", nullptr, cmdList, nullptr, "List all config", CLI_ACCESS_NORMAL},
    {"get", nullptr, cmdGet, nullptr, "get a config value", CLI_ACCESS_NORMAL},
    {"set_int", nullptr, cmdSetInt, nullptr, "set a int config", CLI_ACCESS_NORMAL},
    {"get_flash_need_size", "gfns", cmdGetFlashNeedSize, nullptr, "Get total size need for flash", CLI_ACCESS_NORMAL},
    {"set_user_speaker", nullptr, cmdSetUserSpeaker, nullptr, "set user speaker confg", CLI_ACCESS_NORMAL},
    {"show_user_speaker", nullptr, cmdShowUserSpeaker, nullptr, "show user speaker confg", CLI_ACCESS_NORMAL},
    {"reset_default", "reset", cmdResetDefault, nullptr, "Reset all config to default", CLI_ACCESS_NORMAL},
    {"clean_ap", nullptr, cmdCleanAp, nullptr, "clean ap", CLI_ACCESS_NORMAL},
    {"factory_reset", nullptr, cmdFactoryReset, nullptr, "factory reset", CLI_ACCESS_NORMAL},
    {"store", nullptr, cmdStore, nullptr, "Store config to flash", CLI_ACCESS_NORMAL},
    {"wifi_status", nullptr, cmdWifiStatus, nullptr, "wifi_status", CLI_ACCESS_NORMAL},
    {"set_ssid", "ssid", cmdSetWlanSsid, nullptr, "set ssid", CLI_ACCESS_NORMAL},
    {"set_key", "key", cmdSetWlanKey, nullptr, "set key", CLI_ACCESS_NORMAL},
    {"get_ssid", "ssid", cmdGetWlanSsid, nullptr, "get ssid", CLI_ACCESS_NORMAL},
    {"get_key", "key", cmdGetWlanKey, nullptr, "get key", CLI_ACCESS_NORMAL},
    {"set_cec_name", nullptr, cmdSetCecOsdName, nullptr, "set cec OSD name", CLI_ACCESS_NORMAL},
    {"get_cec_name", nullptr, cmdGetCecOsdName, nullptr, "get cec OSD name", CLI_ACCESS_NORMAL},
    {"set_menulangu", nullptr, cmdSetCecMenuLangu, nullptr, "set cec menulangu", CLI_ACCESS_NORMAL},
    {"get_menulangu", nullptr, cmdGetCecMenuLangu, nullptr, "get cec menulangu", CLI_ACCESS_NORMAL},
    {"set_cec_config", nullptr, cmdSetCecConfig, nullptr, "set cec config", CLI_ACCESS_NORMAL},
    {"get_cec_config", nullptr, cmdGetCecConfig, nullptr, "get cec config", CLI_ACCESS_NORMAL},
    CLI_LAST_CMD,
};

// The reverse of the rows above: no handler, but a sub-table, which makes "acfg" a directory
// holding the commands.
const cli_cmd_t kAcfgTbl[] = {
    {ACFG_APP_NAME, nullptr, nullptr, kAcfgCmds, "App Config", CLI_ACCESS_NORMAL},
    CLI_LAST_CMD,
};

}  // namespace

// The table has static storage, so its address stays valid for as long as the console holds it.
int32_t acfgAttachCmdTbl(void)
{
    return u_cli_attach_cmd_tbl(kAcfgTbl, CLI_GRP_APP, 0, 0);
}

// Names the same table and group as the attach call; the two must be changed together.
int32_t acfgDetachCmdTbl(void)
{
    return u_cli_detach_cmd_tbl(kAcfgTbl, CLI_GRP_APP, 0, 0);
}
