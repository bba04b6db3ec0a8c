/*
 * Wraps the one-byte items for current application, volume, mute and source in typed calls, and
 * passes stream volumes to the audio server without touching the store. Item calls end in acfgSet,
 * acfgSetDefault or acfgGet, and their failures are logged by checked under the accessor's name. A
 * reported volume change also sends a status message to assistant_stub, built from mute and volume
 * read back from the store. The state kept here is gStreamingQuery, which decides how much that
 * message says.
 */
#include "main/acfg/acfg_accessor.h"

#include "main/acfg/acfg.h"
#include "main/acfg/acfg_log_priv.h"
#include "main/am/aee/aee.h"
#include "main/am/am.h"
#include "main/audio_client/vesk_ipc.h"

#include <atomic>
#include <cstdio>

namespace {

constexpr uint32_t E_APP_MSG_TYPE_ASSISTANT = 9;
constexpr uint32_t kMsgFromAcfg = 14;
constexpr uint32_t kPlayerStatusChange = 39;
constexpr const char* kAssistantStub = "assistant_stub";
// Bounds the step up and the stream volume; uAcfgSetVolume leaves its value to acfgSet's own
// checks.
constexpr uint8_t kVolumeMax = 100;
constexpr uint8_t kVolumeStep = 6;

// Atomic because the query may be installed while another thread is reporting a volume.
std::atomic<acfg_streaming_query_fct> gStreamingQuery{nullptr};

// Logs a failed set, get or reset of a typed accessor under its name.
int32_t checked(int32_t ret, const char* accessor, int line, const char* separator = "=")
{
    // Hands ret back unchanged so that it can wrap a return value. A refused volume reads
    // "uAcfgSetVolume fail, errno=-3"; with the separator ": " the end becomes "errno: -3".
    if (ret != ACFGR_OK) {
        dbgPrint(acfgAccessorGetDbgLevel(), DBG_LEVEL_ERROR, "%s[%s:%d]:Err: %s fail, errno%s%d\n",
                 "<ACFG>", accessor, line, accessor, separator, static_cast<int>(ret));
    }
    return ret;
}

// Reads a one-byte item; the caller's byte changes only on success.
int32_t getByte(uint16_t idx, uint8_t* out, const char* accessor, int line)
{
    if (out == nullptr) {
        dbgPrint(acfgAccessorGetDbgLevel(), DBG_LEVEL_ERROR, "%s[%s:%d]:pui1Value can't be NULL\n",
                 "<ACFG>", accessor, line);
        return ACFGR_INV_ARG;
    }
    // acfgGet copies the item's whole value, so idx must name an item exactly one byte long.
    uint8_t value = 0;
    const int32_t ret = checked(acfgGet(idx, &value, nullptr), accessor, line);
    if (ret == ACFGR_OK) {
        *out = value;
        dbgPrint(acfgAccessorGetDbgLevel(), DBG_LEVEL_INFO, "%s[%s:%d]:%s, value=%d\n", "<ACFG>", accessor,
                 line, accessor, value);
    }
    return ret;
}

// Tells the assistant the volume a listener now hears. While the uri or Bluetooth source plays,
// the notice carries only its path.
void ui_send_playback_status_to_assistant_stub()
{
    // Zeroing the message is what makes a path-only notice: while a source streams, the volume
    // stays 0 and both texts stay empty.
    AcfgPlayerStatusMsg msg{};
    snprintf(msg.acPath, 33, "%s", "/playback/player_status_change");
    uint8_t mute = 0;
    uint8_t volume = 0;
    uAcfgGetMute(&mute);
    // A muted output is reported as 0 while the stored volume keeps its value, say 40. If reading
    // mute fails, it counts as unmuted; if reading the volume fails, 0 is sent.
    if (mute == 0) {
        uAcfgGetVolume(&volume);
    }
    // Loaded once, so the pointer tested is the one called even if the query is replaced
    // meanwhile.
    const acfg_streaming_query_fct streaming = gStreamingQuery.load();
    if (streaming == nullptr || !streaming()) {
        msg.ui4Volume = volume;
        snprintf(msg.acStatus, 16, "%s", "stop");
        snprintf(msg.acDetail, 16, "%s", "none");
    }
    const uint16_t level = acfgAccessorGetDbgLevel();
    dbgPrint(level, DBG_LEVEL_ERROR, "volume:%d,status:%s.\n", static_cast<int>(msg.ui4Volume), msg.acStatus);
    handle_t assistant = 0;
    u_am_get_app_handle_from_name(&assistant, kAssistantStub);
    const int32_t ret =
        u_app_send_appmsg(assistant, E_APP_MSG_TYPE_ASSISTANT, kMsgFromAcfg, kPlayerStatusChange, &msg, sizeof(msg));
    // The volume has already been set by now, so a failed notice is logged and does not alter the
    // accessor's result.
    if (ret != 0) {
        dbgPrint(level, DBG_LEVEL_ERROR, "ui_send_playback_status_to_assistant_stub failed, i4Ret[%ld]\n",
                 static_cast<long>(ret));
    }
}

}  // namespace

int32_t uAcfgSetCurappValue(uint8_t value)
{
    DBG_MOD_INFO(gAcfgSmDbg, "uAcfgSetCurappValue, value=%d\n", value);
    return checked(acfgSet(IDX_CUR_APP, &value, 1), __func__, __LINE__);
}

int32_t uAcfgGetCurappValue(uint8_t* value)
{
    return getByte(IDX_CUR_APP, value, __func__, __LINE__);
}

int32_t uAcfgSetCurappValueDefault(void)
{
    DBG_MOD_INFO(gAcfgSmDbg, "uAcfgSetCurappValueDefault\n");
    return checked(acfgSetDefault(IDX_CUR_APP), __func__, __LINE__);
}

int32_t uAcfgSetVolume(uint8_t volume, uint8_t report)
{
    DBG_MOD_INFO(gAcfgSmDbg, "uAcfgSetVolume, value=%d\n", volume);
    const int32_t ret = checked(acfgSet(IDX_VOLUME, &volume, 1), __func__, __LINE__);
    // The notice reads the volume back from the store, so it must follow a successful set.
    if (ret == ACFGR_OK && report != 0) {
        ui_send_playback_status_to_assistant_stub();
    }
    return ret;
}

int32_t uAcfgGetVolume(uint8_t* volume)
{
    return getByte(IDX_VOLUME, volume, __func__, __LINE__);
}

// Sends no notice to the assistant, unlike a reported uAcfgSetVolume.
int32_t uAcfgSetVolumeDefault(void)
{
    DBG_MOD_INFO(gAcfgSmDbg, "uAcfgSetVolumeDefault\n");
    return checked(acfgSetDefault(IDX_VOLUME), __func__, __LINE__);
}

int32_t uAcfgSetMute(uint8_t mute)
{
    DBG_MOD_INFO(gAcfgSmDbg, "uAcfgSetMute, value=%d\n", mute);
    return checked(acfgSet(IDX_MUTE, &mute, 1), __func__, __LINE__);
}

int32_t uAcfgGetMute(uint8_t* mute)
{
    return getByte(IDX_MUTE, mute, __func__, __LINE__);
}

int32_t uAcfgSetMuteDefault(void)
{
    DBG_MOD_INFO(gAcfgSmDbg, "uAcfgSetMuteDefault\n");
    return checked(acfgSetDefault(IDX_MUTE), __func__, __LINE__);
}

int32_t uAcfgSetSource(uint8_t source)
{
    DBG_MOD_INFO(gAcfgSmDbg, "uAcfgSetSource, value : %d\n", source);
    return checked(acfgSet(IDX_SOURCE, &source, 1), __func__, __LINE__, ": ");
}

int32_t uAcfgGetSource(uint8_t* source)
{
    return getByte(IDX_SOURCE, source, __func__, __LINE__);
}

int32_t uAcfgSetSourceDefault(void)
{
    DBG_MOD_INFO(gAcfgSmDbg, "uAcfgSetSourceDefault\n");
    return checked(acfgSetDefault(IDX_SOURCE), __func__, __LINE__);
}

int32_t uAcfgIncreaseVolume(void)
{
    DBG_MOD_INFO(gAcfgSmDbg, "uAcfgIncreaseVolume\n");
    // Unmuting comes first so that the notice sent by the final uAcfgSetVolume carries the real
    // volume instead of 0. If it fails, the volume is left alone.
    int32_t ret = uAcfgSetMute(0);
    if (ret != ACFGR_OK) {
        return ret;
    }
    uint8_t volume = 0;
    ret = uAcfgGetVolume(&volume);
    if (ret != ACFGR_OK) {
        return ret;
    }
    // Comparing before adding keeps the result in range: 93 becomes 99, while 94 and everything
    // above it becomes 100.
    volume = volume >= kVolumeMax - kVolumeStep ? kVolumeMax : static_cast<uint8_t>(volume + kVolumeStep);
    return uAcfgSetVolume(volume, 1);
}

int32_t uAcfgReduceVolume(void)
{
    DBG_MOD_INFO(gAcfgSmDbg, "uAcfgReduceVolume\n");
    uint8_t volume = 0;
    const int32_t ret = uAcfgGetVolume(&volume);
    if (ret != ACFGR_OK) {
        return ret;
    }
    // The literal 5 is kVolumeStep - 1 and must follow it, or the subtraction could wrap below
    // zero. 7 becomes 1; 6 and less become 0. The mute item is not touched, so a muted output
    // stays muted.
    volume = volume > 5 ? static_cast<uint8_t>(volume - kVolumeStep) : 0;
    return uAcfgSetVolume(volume, 1);
}

int32_t uAcfgSetStreamVolume(int32_t stream, uint8_t volume)
{
    DBG_MOD_INFO(gAcfgSmDbg, "uAcfgSetStreamVolume stream:%d, value=%d\n", static_cast<int>(stream), volume);
    // The type is unsigned, so only the upper bound needs a test.
    if (volume > kVolumeMax) {
        DBG_MOD_ERR(gAcfgSmDbg, "volume[%d] is too bigger!\n", volume);
        return ACFGR_INV_ARG;
    }
    const int32_t ret = vesk_set_stream_vol_ipc(static_cast<uint32_t>(stream), volume);
    DBG_MOD_INFO(gAcfgSmDbg, "[%s:%d]vesk_set_stream_vol ret:%d\n", __func__, __LINE__, static_cast<int>(ret));
    // 0 here means the value was in range, not that the server took it; uAcfgGetStreamVolume shows
    // the last accepted one.
    return ACFGR_OK;
}

int32_t uAcfgGetStreamVolume(int32_t stream, uint8_t* volume)
{
    if (volume == nullptr) {
        DBG_MOD_ERR(gAcfgSmDbg, "volume is null!\n");
        return ACFGR_INV_ARG;
    }
    uint32_t vol = 0;
    const int ret = vesk_stream_vol_sent_get(static_cast<uint32_t>(stream), &vol);
    DBG_MOD_INFO(gAcfgSmDbg, "[%s:%d]stream:%d ret:%d value:%u\n", __func__, __LINE__, static_cast<int>(stream), ret,
                 vol);
    // The caller's byte is written only on success. Volumes sent by uAcfgSetStreamVolume are at
    // most 100, so they fit in it.
    if (ret != 0) {
        return ACFGR_FAIL;
    }
    *volume = static_cast<uint8_t>(vol);
    return ACFGR_OK;
}

void acfgSetStreamingQuery(acfg_streaming_query_fct query)
{
    // A null query is allowed and means that no source is streaming.
    gStreamingQuery.store(query);
}
