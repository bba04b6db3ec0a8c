// The IR remote's key codes, as its input driver reports them, written once for every program that
// names a key: corvand's key map and the applications' key messages, and the board simulator that
// plays the remote. Beside them, the few codes the applications' key messages carry that no key of
// the remote sends.
#pragma once

#include <cstdint>

enum RemoteKey : uint16_t {
    REMOTE_KEY_VOLUME_UP = 103,
    REMOTE_KEY_VOLUME_DOWN = 108,
    REMOTE_KEY_MUTE = 113,
    REMOTE_KEY_POWER = 116,
    REMOTE_KEY_PLAY_PAUSE = 119,
    REMOTE_KEY_NEXT = 163,
    REMOTE_KEY_PREVIOUS = 165,
    REMOTE_KEY_BT = 211,
    REMOTE_KEY_BASS_UP = 214,
    REMOTE_KEY_BASS_DOWN = 215,
    REMOTE_KEY_TREBLE_UP = 216,
    REMOTE_KEY_TREBLE_DOWN = 217,
    REMOTE_KEY_EARC = 222,
    REMOTE_KEY_HDMI_IN = 223,
    REMOTE_KEY_PAIR = 226,
    REMOTE_KEY_FACTORY_PAIR = 227,
    REMOTE_KEY_FACTORY_TEST = 228,
    REMOTE_KEY_USB = 229,
    REMOTE_KEY_UPMIX = 230,
    REMOTE_KEY_DIMMER = 231,
    REMOTE_KEY_BASS_LEVEL = 232,
    REMOTE_KEY_CENTER_UP = 233,
    REMOTE_KEY_CENTER_DOWN = 234,
    REMOTE_KEY_TREBLE_LEVEL = 235,
    REMOTE_KEY_MOVIE = 236,
    REMOTE_KEY_MUSIC = 237,
    REMOTE_KEY_VOICE = 238,
    REMOTE_KEY_SPORT = 239,
    REMOTE_KEY_NIGHT = 241,
    REMOTE_KEY_SURROUND_UP = 242,
    REMOTE_KEY_SURROUND_DOWN = 243,
    REMOTE_KEY_SURROUND_LEVEL = 244,
    REMOTE_KEY_PROMPT_UP = 245,
    REMOTE_KEY_PROMPT_DOWN = 246,
    REMOTE_KEY_PROMPT_LEVEL = 247,
    REMOTE_KEY_OPTICAL = 248,
    REMOTE_KEY_AUX = 249,
    REMOTE_KEY_CENTER_LEVEL = 250,
    REMOTE_KEY_GAME = 251,
};

// The key messages of USB playback that no key of the remote sends (the GUI's USB wrapper sends
// them; next, previous, volume and mute are the remote's own codes).
enum UsbPbKey : uint16_t {
    USB_PB_KEY_REPEAT = 36,
    USB_PB_KEY_STOP = 166,
    USB_PB_KEY_PLAY_TIME = 180,
    USB_PB_KEY_PLAY = 200,
    USB_PB_KEY_PAUSE = 201,
};
