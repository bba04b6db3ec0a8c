// The IR remote's keys, one row each, written once for every program that names a key: corvand's
// key map, labels and the applications' key messages, and the board simulator that plays the
// remote. Beside them, the few codes the applications' key messages carry that no key of the
// remote sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

// The remote's keys, in the order of the GUI's IR map (whose first row for a code gives the label
// logged). A key is one row:
//   KEY(id, code, typed name, GUI key)
//     id          REMOTE_KEY_<id>
//     code        as the remote's driver reports it (a Linux key code)
//     typed name  what a person types to press it on the simulated board
//     GUI key     GUI_KEY_IR_<GUI key> in the key tables, logged as "[BTN_IR_<GUI key>]"
//   ALIAS(id, GUI key)
//     a second GUI name and IR-map row for a key listed above
// Adding a key is one row here, plus the key-table rows that give it a meaning (main/gui). A code,
// typed name or GUI key written twice stops the build.
#define REMOTE_KEY_LIST(KEY, ALIAS)                                  \
    KEY(POWER, 116, "power", POWER)                                  \
    KEY(EARC, 222, "earc", EARC)                                     \
    KEY(HDMI_IN, 223, "hdmi", HDMI_IN)                               \
    KEY(OPTICAL, 248, "optical", OPT)                                \
    KEY(AUX, 249, "aux", AUX)                                        \
    KEY(BT, 211, "bt", BT)                                           \
    KEY(USB, 229, "usb", USB)                                        \
    KEY(PAIR, 226, "pair", PAIR)                                     \
    KEY(UPMIX, 230, "upmix", XUPMIX)                                 \
    KEY(PLAY_PAUSE, 119, "play", PLAYPAUSE)                          \
    KEY(VOLUME_UP, 103, "volup", VOLUMEUP)                           \
    KEY(VOLUME_DOWN, 108, "voldown", VOLUMEDOWN)                     \
    KEY(NEXT, 163, "next", NEXTSONG)                                 \
    KEY(PREVIOUS, 165, "prev", PREVIOUSSONG)                         \
    KEY(MUTE, 113, "mute", MUTE)                                     \
    KEY(DIMMER, 231, "dimmer", LED_DIMMER)                           \
    KEY(SURROUND_DOWN, 243, "surround-", SURROUND_SUB)               \
    KEY(PROMPT_UP, 245, "prompt+", PROMPT_ADD)                       \
    KEY(PROMPT_LEVEL, 247, "prompt", PROMPT_VOL_LEVE)                \
    KEY(FACTORY_PAIR, 227, "factory-pair", FACTORY_PAIR)             \
    KEY(BASS_UP, 214, "bass+", BASS_UP)                              \
    KEY(BASS_DOWN, 215, "bass-", BASS_DOWN)                          \
    KEY(BASS_LEVEL, 232, "bass", BASS_VOL_LEVEL)                     \
    KEY(CENTER_UP, 233, "center+", MIDRANGE_ADD)                     \
    KEY(CENTER_DOWN, 234, "center-", MIDRANGE_SUB)                   \
    KEY(CENTER_LEVEL, 250, "center", MIDRANGE_VOL_LEVEL)             \
    KEY(TREBLE_UP, 216, "treble+", TREBLE_UP)                        \
    KEY(TREBLE_DOWN, 217, "treble-", TREBLE_DOWN)                    \
    KEY(TREBLE_LEVEL, 235, "treble", TREBLE_VOL_LEVEL)               \
    KEY(MOVIE, 236, "movie", MOVIE)                                  \
    KEY(MUSIC, 237, "music", MUSIC)                                  \
    KEY(VOICE, 238, "voice", VOICE)                                  \
    KEY(SPORT, 239, "sport", SPORT)                                  \
    KEY(GAME, 251, "game", GAME)                                     \
    KEY(NIGHT, 241, "night", NIGHT)                                  \
    KEY(SURROUND_UP, 242, "surround+", SURROUND_ADD)                 \
    KEY(SURROUND_LEVEL, 244, "surround", SURROUND_VOL_LEVEL)         \
    KEY(PROMPT_DOWN, 246, "prompt-", PROMPT_SUB)                     \
    ALIAS(FACTORY_PAIR, FACTORY_TEST_PAIR)                           \
    KEY(FACTORY_TEST, 228, "factory-test", FACTORY_TEST_ENTER)

// For a consumer that takes the keys and not the aliases.
#define REMOTE_KEY_NO_ALIAS(id, gui)

#define REMOTE_KEY_ENUM_ROW_(id, code, name, gui) REMOTE_KEY_##id = code,
enum RemoteKey : uint16_t { REMOTE_KEY_LIST(REMOTE_KEY_ENUM_ROW_, REMOTE_KEY_NO_ALIAS) };
#undef REMOTE_KEY_ENUM_ROW_

// A key as a program that presses it or names it in text sees it.
struct RemoteKeyRow {
    RemoteKey code;
    const char* name;  // the typed name
};

#define REMOTE_KEY_ROW_(id, code, name, gui) {REMOTE_KEY_##id, name},
inline constexpr RemoteKeyRow kRemoteKeyRows[] = {REMOTE_KEY_LIST(REMOTE_KEY_ROW_, REMOTE_KEY_NO_ALIAS)};
#undef REMOTE_KEY_ROW_

constexpr size_t REMOTE_KEY_COUNT = std::size(kRemoteKeyRows);

// Whether a code is one of the remote's keys.
constexpr bool isRemoteKeyCode(uint32_t code)
{
    for (const RemoteKeyRow& row : kRemoteKeyRows) {
        if (row.code == code) {
            return true;
        }
    }
    return false;
}

namespace remote_keys_detail {

constexpr bool sameText(const char* a, const char* b)
{
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// Linux key codes end at 0x2FF; the GUI's own key codes (touch keys, sequences) lie above them.
constexpr uint32_t kLastKeyCode = 0x2FF;

// Two rows for one code, or one typed name for two keys, would make one of them unreachable.
constexpr bool rowsSound()
{
    for (size_t i = 0; i < REMOTE_KEY_COUNT; ++i) {
        const RemoteKeyRow& row = kRemoteKeyRows[i];
        if (row.code == 0 || row.code > kLastKeyCode || row.name == nullptr || *row.name == '\0') {
            return false;
        }
        for (size_t j = i + 1; j < REMOTE_KEY_COUNT; ++j) {
            if (row.code == kRemoteKeyRows[j].code || sameText(row.name, kRemoteKeyRows[j].name)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace remote_keys_detail

static_assert(remote_keys_detail::rowsSound(), "a remote key's code or typed name is written twice, or is empty");

// The key messages of USB playback that no key of the remote sends (the GUI's USB wrapper sends
// them; next, previous, volume and mute are the remote's own codes).
enum UsbPbKey : uint16_t {
    USB_PB_KEY_REPEAT = 36,
    USB_PB_KEY_STOP = 166,
    USB_PB_KEY_PLAY_TIME = 180,
    USB_PB_KEY_PLAY = 200,
    USB_PB_KEY_PAUSE = 201,
};
// USB playback reads its key messages' codes as one set with the remote's.
static_assert(!isRemoteKeyCode(USB_PB_KEY_REPEAT) && !isRemoteKeyCode(USB_PB_KEY_STOP) &&
                  !isRemoteKeyCode(USB_PB_KEY_PLAY_TIME) && !isRemoteKeyCode(USB_PB_KEY_PLAY) &&
                  !isRemoteKeyCode(USB_PB_KEY_PAUSE),
              "a USB playback key message shares a remote key's code");
