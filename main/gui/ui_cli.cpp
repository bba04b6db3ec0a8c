// The console directory "user_interface": debug level, simulated keys and GPIO setting.
#include "main/cli/cli.h"
#include "main/gui/gui_gpio.h"
#include "main/gui/ui_priv.h"
#include "main/gui/user_interface.h"
#include "main/state_mngr/msg/sm_msg.h"

#include <cstdint>

namespace {

constexpr uint32_t kIrkeyBtSource = 1;
constexpr uint32_t kIrkeyLastKeptSource = 6;

// The application the `irkey` command sends unmapped keys to; none until a source selects one.
// Only the console thread touches it.
const char* gIrkeyTarget = nullptr;

// Digits only; an empty string is 0 and anything else -1 (65535 once cut to 16 bits).
int32_t parseDecimal(const char* text)
{
    int32_t value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return -1;
        }
        value = value * 10 + (*p - '0');
        if (value > 0xFFFFFF) {
            return -1;  // far beyond any key or line number; keeps the sum in range
        }
    }
    return value;
}

int keyCmd(int argc, char** argv)
{
    if (argc != 2) {
        DBG_MOD_ERR(gUiDbg, "uiCliKeyEvent failed: illegal parameter");
        return -1;
    }
    const int32_t value = parseDecimal(argv[1]);
    uiUserInterfaceKeyProcess(static_cast<uint16_t>(value));
    DBG_MOD_INFO(gUiDbg, "uiCliKeyEvent success, i4EventNumber=%d", static_cast<int>(value));
    return 0;
}

int gpioSetCmd(int argc, char** argv)
{
    if (argc != 4) {
        DBG_MOD_ERR(gUiDbg, "uiCliGpioSet failed: illegal parameter");
        return -1;
    }
    const int32_t gpio = parseDecimal(argv[1]);
    const int32_t out = parseDecimal(argv[2]);
    const int32_t high = parseDecimal(argv[3]);
    uiGpioConfig(static_cast<uint16_t>(gpio), static_cast<uint8_t>(out), static_cast<uint8_t>(high));
    DBG_MOD_INFO(gUiDbg, "GpioSet success, pGpioNumber=%d, pOutIn =%d, pHighLow=%d", static_cast<int>(gpio),
                 static_cast<int>(out), static_cast<int>(high));
    return 0;
}

// The `irkey` command's keys that stand for a key of the user-input table, by the numbers typed
// there: a numbering of the command's own, not the remote's (its volume keys turn into keys the
// table does not take).
enum class IrkeyKey : uint16_t {
    Mute = 208,
    PlayPause = 28,
    VolumeUp = 103,
    MicMute = 105,
    BtPair = 106,
    VolumeDown = 108,
    Power = 116,
};

struct IrkeyRow {
    IrkeyKey irkey;
    UiInputKey key;
};

constexpr IrkeyRow kIrkeyMap[] = {
    {IrkeyKey::Mute, UiInputKey::Mute},
    {IrkeyKey::PlayPause, UiInputKey::PlayPause},
    {IrkeyKey::VolumeUp, UiInputKey::IrkeyVolumeUp},
    {IrkeyKey::MicMute, UiInputKey::MicMute},
    {IrkeyKey::BtPair, UiInputKey::BtPair},
    {IrkeyKey::VolumeDown, UiInputKey::IrkeyVolumeDown},
    {IrkeyKey::Power, UiInputKey::Power},
};

// The user-input key an `irkey` key stands for, or none.
const UiInputKey* irkeyMap(int32_t key)
{
    for (const IrkeyRow& row : kIrkeyMap) {
        if (static_cast<int32_t>(row.irkey) == key) {
            return &row.key;
        }
    }
    return nullptr;
}

int irkeyCmd(int argc, char** argv)
{
    if (argc != 3) {
        DBG_MOD_ERR(gUiDbg, "uiCliBtKeyEvent failed: illegal parameter");
        return -1;
    }
    const int32_t key = parseDecimal(argv[1]);
    const int32_t source = parseDecimal(argv[2]);
    if (source == static_cast<int32_t>(kIrkeyBtSource)) {
        gIrkeyTarget = BT_APP_NAME;
    } else if (source < 2 || source > static_cast<int32_t>(kIrkeyLastKeptSource)) {
        DBG_MOD_ERR(gUiDbg, "Source not defined!");
    }
    if (const UiInputKey* mapped = irkeyMap(key); mapped != nullptr) {
        uiUserInterfaceKeyProcess(static_cast<uint16_t>(*mapped));
        return 0;
    }
    if (gIrkeyTarget == nullptr) {
        return 0;
    }
    appmsg_t msg{};
    msg.ui4_sender_id = MSG_FROM_UI;
    msg.ui4_msg_type = static_cast<uint32_t>(key);
    uiUserInterfaceSendKeyToAll(&msg, gIrkeyTarget);
    DBG_MOD_INFO(gUiDbg, "uiCliBtKeyEvent success, i4EventNumber=%d, pName= %s", static_cast<int>(key), gIrkeyTarget);
    return 0;
}

using UiLevelCmds = CliDbgLevelCmds<uiGetDbgLevel, uiSetDbgLevel>;

const cli_cmd_t kUiCmds[] = {
    UiLevelCmds::gdlRow(),
    UiLevelCmds::sdlRow(),
    {"key event trigger", "key", keyCmd, nullptr, "simulate user operation", CLI_ACCESS_NORMAL},
    {"gpio_set", "gpio_set", gpioSetCmd, nullptr, "gpio setting in user space", CLI_ACCESS_NORMAL},
    {"ir event trigger", "irkey", irkeyCmd, nullptr, "simulate bt event operation", CLI_ACCESS_NORMAL},
    CLI_LAST_CMD,
};

const cli_cmd_t kUiTbl[] = {
    {UI_APP_NAME, "uc", nullptr, kUiCmds, "user_interface commands", CLI_ACCESS_NORMAL},
    CLI_LAST_CMD,
};

}  // namespace

int32_t uiCliAttachCmdTbl(void)
{
    return u_cli_attach_cmd_tbl(kUiTbl, CLI_GRP_APP, 2, 0);
}
