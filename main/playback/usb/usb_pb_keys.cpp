/*
 * Turns key records from the GUI side and from AVRCP into player-path messages, volume steps and
 * mute changes. Both entry points copy the record through the same size check, switch on its
 * message type and share the same helpers, so a play or stop key acts alike from either side. The
 * helpers call the player-path handler directly instead of posting, so the operation runs on the
 * caller's thread and its failure is only logged. Whether to start, resume or ignore is decided by
 * asking the player's flag at each key.
 */
#include "main/playback/usb/playback_usb.h"

#include "common/remote_keys/remote_keys.h"
#include "main/acfg/acfg_accessor.h"
#include "main/playback/usb/playback_usb_priv.h"
#include "main/playback/usb/usb_pb_log.h"
#include "main/playback/usb/usb_player.h"

#include <cstring>

namespace {

// AVRCP key values.
enum AvrcpKey : uint32_t {
    // Values 4 and 5 have no entry here and fall through to the default case, which ignores them.
    AVRCP_PLAY = 0,
    AVRCP_PAUSE = 1,
    AVRCP_NEXT = 2,
    AVRCP_PREV = 3,
    AVRCP_STOP = 6,
};

constexpr int64_t kSeekStep = 5;  // per repeat of a held next or previous key

// Next and previous: a short press plays the track whose index the GUI put in word 0, a held
// one seeks by five per repeat.
void trackKey(const appmsg_t& key, bool next)
{
    // This guards both the track change and the seek, so neither reaches the player path while the
    // flag is 0.
    if (get_playing_flag() == 0) {
        DBG_MOD_INFO(gUsbPbDbg, "usb source is not playing\n");
        return;
    }
    uint32_t longPress = 0;
    uint32_t repeats = 0;
    // The payload is a byte array, so the words are copied out rather than read through a cast
    // pointer: bytes 0 to 3 tell a held key (nonzero) from a short press, bytes 4 to 7 hold the
    // repeat count.
    std::memcpy(&longPress, key.aui1_data, sizeof longPress);
    std::memcpy(&repeats, key.aui1_data + sizeof longPress, sizeof repeats);
    int32_t ret = 0;
    // The track index for a short press comes from the record's sender id field and travels as the
    // message's argument.
    if (longPress == 0) {
        ret =
            playbackUsbGstMsgProcess(playbackUsbPlayerMsg(next ? USB_PB_NEXT : USB_PB_PREVIOUS, 0, key.ui4_sender_id));
        if (ret != 0 && next) {
            DBG_MOD_ERR(gUsbPbDbg, "playbackProcessUiNextKey fail ret:%d\n", ret);
        } else if (ret != 0) {
            DBG_MOD_ERR(gUsbPbDbg, "playbackProcessUiPrevKey fail ret:%d\n", ret);
        }
        return;
    }
    // Three repeats give 15 for next and -15 for previous. The count is widened before the
    // multiplication, so a large one cannot wrap in 32 bits.
    const int64_t step = kSeekStep * static_cast<int64_t>(repeats);
    ret = playbackUsbGstMsgProcess(playbackUsbPlayerMsg(USB_PB_SEEK, next ? step : -step));
    if (ret != 0) {
        DBG_MOD_ERR(gUsbPbDbg, "playbackProcessUiSfKey fail ret:%d\n", ret);
    }
}

// Sends resume whenever the playing flag is nonzero and a fresh play otherwise.
void playKey()
{
    usb_pb_id id = USB_PB_RESUME;
    if (get_playing_flag() == 0) {
        DBG_MOD_INFO(gUsbPbDbg, "%s[%s:%d]:player not running! should PLAY\n", "<playback_usb>", __func__, __LINE__);
        id = USB_PB_PLAY;
    }
    const int32_t ret = playbackUsbGstMsgProcess(playbackUsbPlayerMsg(id));
    if (ret != 0) {
        DBG_MOD_ERR(gUsbPbDbg, "playbackProcessUiUsbPlaybackKey fail ret:%d\n", ret);
    }
}

void simpleKey(usb_pb_id id, const char* failLine)
{
    const int32_t ret = playbackUsbGstMsgProcess(playbackUsbPlayerMsg(id));
    if (ret != 0) {
        DBG_MOD_ERR(gUsbPbDbg, "%s fail ret:%d\n", failLine, ret);
    }
}

// Toggles the stored mute setting; each failed step ends the sequence, so the volume is left alone
// when the mute change did not go through.
void muteKey()
{
    uint8_t mute = 0;
    int32_t ret = uAcfgGetMute(&mute);
    if (ret != 0) {
        DBG_MOD_ERR(gUsbPbDbg, "uAcfgGetMute fail ret:%d\n", ret);
        return;
    }
    mute = mute != 0 ? 0 : 1;
    if ((ret = uAcfgSetMute(mute)) != 0) {
        DBG_MOD_ERR(gUsbPbDbg, "uAcfgSetMute fail ret:%d\n", ret);
        return;
    }
    // Only unmuting goes on: it reads the stored volume and sets it again.
    if (mute != 0) {
        return;
    }
    uint8_t volume = 0;
    if ((ret = uAcfgGetVolume(&volume)) != 0) {
        DBG_MOD_ERR(gUsbPbDbg, "uAcfgGetVolume fail ret:%d\n", ret);
        return;
    }
    if ((ret = uAcfgSetVolume(volume, 0)) != 0) {
        DBG_MOD_ERR(gUsbPbDbg, "uAcfgSetVolume fail ret:%d\n", ret);
    }
}

bool keyRecord(const void* data, uint32_t size, const char* from, appmsg_t* key)
{
    // The size must match exactly, since the copy below takes a whole record; on a mismatch the
    // caller's key stays as it was.
    if (size != sizeof(appmsg_t)) {
        DBG_MOD_ERR(gUsbPbDbg, "%s's msg size[%u] is wrong, should be [%zu]!\n", from, size, sizeof(appmsg_t));
        return false;
    }
    std::memcpy(key, data, sizeof *key);
    return true;
}

}  // namespace

void uPlaybackBtMsgProcess(const void* data, uint32_t size)
{
    appmsg_t key{};
    if (!keyRecord(data, size, "bt", &key)) {
        return;
    }
    // The same field carries AVRCP numbers here and GUI or remote key numbers in the other entry
    // point, so a record must arrive through its own side.
    switch (key.ui4_msg_type) {
    case AVRCP_PLAY:
        playKey();
        break;
    case AVRCP_PAUSE:
        simpleKey(USB_PB_PAUSE, "playbackProcessUiUsbPauseKey");
        break;
    case AVRCP_NEXT:
        trackKey(key, true);
        break;
    case AVRCP_PREV:
        trackKey(key, false);
        break;
    case AVRCP_STOP:
        simpleKey(USB_PB_STOP, "playbackProcessUiStopKey");
        break;
    default:
        break;
    }
}

// Once the record is accepted the result is 0, even for an unknown key or a failed operation.
int32_t uPlaybackUiMsgProcess(const appmsg_t* msg, uint32_t size)
{
    appmsg_t key{};
    if (msg == nullptr || !keyRecord(msg, size, "ui", &key)) {
        return -1;
    }
    DBG_MOD_INFO(gUsbPbDbg, "receive ui key value:%u!\n", key.ui4_msg_type);
    switch (key.ui4_msg_type) {
    case USB_PB_KEY_REPEAT:
        simpleKey(USB_PB_MODE_SWITCH, "playbackProcessUiRepeatKey");
        break;
    // Volume and mute act on the stored settings without asking whether the player runs.
    case REMOTE_KEY_VOLUME_UP:
        if (const int32_t ret = uAcfgIncreaseVolume(); ret != 0) {
            DBG_MOD_ERR(gUsbPbDbg, "uAcfgIncreaseVolume fail ret:%d\n", ret);
        }
        break;
    case REMOTE_KEY_VOLUME_DOWN:
        if (const int32_t ret = uAcfgReduceVolume(); ret != 0) {
            DBG_MOD_ERR(gUsbPbDbg, "uAcfgReduceVolume fail ret:%d\n", ret);
        }
        break;
    case REMOTE_KEY_MUTE:
        muteKey();
        break;
    case REMOTE_KEY_NEXT:
        trackKey(key, true);
        break;
    case REMOTE_KEY_PREVIOUS:
        trackKey(key, false);
        break;
    case USB_PB_KEY_STOP:
        simpleKey(USB_PB_STOP, "playbackProcessUiStopKey");
        break;
    case USB_PB_KEY_PLAY_TIME:
        if (get_playing_flag() != 0) {
            playbackUsbGstMsgProcess(playbackUsbPlayerMsg(USB_PB_GET_PROGRESS));
        } else {
            DBG_MOD_INFO(gUsbPbDbg, "%s[%s:%d]:player not running! should PLAY\n", "<playback_usb>", __func__,
                         __LINE__);
        }
        break;
    case USB_PB_KEY_PLAY:
        playKey();
        break;
    case USB_PB_KEY_PAUSE:
        simpleKey(USB_PB_PAUSE, "playbackProcessUiUsbPauseKey");
        break;
    default:
        break;
    }
    return 0;
}
