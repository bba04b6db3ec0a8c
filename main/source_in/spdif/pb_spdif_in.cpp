/*
 * Turns state manager messages and remote keys into commands for the audio-input daemon, status
 * reports and volume or mute changes. Registration hands out the init, exit and message entry
 * points; a message is routed by its id, copied into a local record, then handled by its body or
 * key code. One atomic flag gates this: init raises it, exit lowers it, and messages are refused
 * while it is down. The play status is shared with the status thread in sileth_link.cpp, which
 * also writes it and reads it to decide whether to request play again.
 */
#include "main/source_in/spdif/pb_spdif_in.h"

#include "common/remote_keys/remote_keys.h"
#include "main/acfg/acfg_accessor.h"
#include "main/am/am.h"
#include "main/cli/cli.h"
#include "main/source_in/spdif/sileth_link.h"
#include "main/source_in/spdif/spdif_in_send.h"
#include "main/source_in/spdif/spdif_in_priv.h"
#include "main/state_mngr/state_mngr.h"

#include <cstring>

namespace {

constexpr amb_app_sizes_t kSizes = {131072, 130, 64, 128, 4096};

struct SpdifIn {
    // Read by the status thread and the console thread.
    std::atomic<uint8_t> fgInitOk{0};
};
SpdifIn g;

// Asks the state manager afresh on each call, so the answer is for the source current at that
// moment, not one remembered from switch-on.
bool currentHasSystemAudio()
{
    return spdifSourceInfo(uSmGetCurrentSource()).cecSystemAudio;
}

// Stored before it is told, so whoever the message wakes reads the new status.
void setAndInform(uint32_t status, uint8_t inform)
{
    gSilethPlayStatus.store(status);
    i4SpdifInSendPbStatusToSm(inform);
}

void i4SpdifInSmMsgProcess(const void* data, uint32_t size)
{
    if (size < offsetof(appmsg_t, aui1_data)) {
        DBG_MOD_ERR(gSpdifInDbg, "sm msg size[%u] too short\n", size);
        return;
    }
    appmsg_t msg{};
    // The copy is capped at the record's size: a longer message is cut, and a shorter one leaves
    // the rest of the payload zero from the initialiser.
    std::memcpy(&msg, data, size < sizeof msg ? size : sizeof msg);
    const uint32_t group = SM_MSG_GRP(msg.ui4_msg_type);
    const uint32_t body = SM_MSG_BDY(msg.ui4_msg_type);
    if (group == SM_FORBID_GRP) {
        DBG_MOD_INFO(gSpdifInDbg, "forbid msg body[%u]\n", body);
        return;
    }
    // Requests and permits are acted on alike; messages of other groups are dropped without a log
    // line.
    if (group != SM_REQUEST_GRP && group != SM_PERMIT_GRP) {
        return;
    }
    switch (body) {
    case SM_BODY_STOP:
        DBG_MOD_INFO(gSpdifInDbg, "SM_BODY_STOP:gSilethPlayStatus=%u\n", gSilethPlayStatus.load());
        vSpdifInSwitchSource(0);
        setAndInform(SPDIF_PLAY_STS_STOP, SM_BODY_STOP);
        break;
    case SM_BODY_PLAY:
        // No status is stored or reported here: the status thread informs the state manager once
        // the daemon answers GST_PLAY_DONE.
        vSpdifInSwitchSource(1);
        break;
    case SM_BODY_PAUSE:
        DBG_MOD_INFO(gSpdifInDbg, "SM_BODY_PAUSE:gSilethPlayStatus=%u\n", gSilethPlayStatus.load());
        fgGstStop();
        // SOURCE_STOP, unlike the STOP stored above, lets the status thread request play again
        // when the input locks or the HDMI input is plugged in.
        setAndInform(SPDIF_PLAY_STS_SOURCE_STOP, SM_BODY_PAUSE);
        break;
    case SM_BODY_RESUME:
        DBG_MOD_INFO(gSpdifInDbg, "SM_BODY_RESUME:gSilethPlayStatus=%u\n", gSilethPlayStatus.load());
        fgGstPlay();
        // Reported at once, without waiting for the daemon's answer to PLAY.
        setAndInform(SPDIF_PLAY_STS_PLAY, SM_BODY_PLAY);
        break;
    default:
        break;
    }
}

void spdifinProcessUiVolumeUpKey()
{
    const int32_t ret = uAcfgIncreaseVolume();
    if (ret != 0) {
        DBG_MOD_ERR(gSpdifInDbg, "<Spdif_in>uAcfgIncreaseVolume fail ret:%d\n", ret);
    }
}

void spdifinProcessUiVolumeDownKey()
{
    const int32_t ret = uAcfgReduceVolume();
    if (ret != 0) {
        DBG_MOD_ERR(gSpdifInDbg, "<Spdif_in>uAcfgReduceVolume fail ret:%d\n", ret);
    }
}

void spdifinProcessUiMuteKey()
{
    DBG_MOD_INFO(gSpdifInDbg, "<Spdif_in>receive volume mute key!\n");
    uint8_t mute = 0;
    int32_t ret = uAcfgGetMute(&mute);
    if (ret != 0) {
        DBG_MOD_ERR(gSpdifInDbg, "<Spdif_in>uAcfgGetMute fail ret:%d\n", ret);
        return;
    }
    // Toggles the stored state: 0 becomes 1 and ends at the return below, while any non-zero value
    // becomes 0 and goes on to the volume.
    const uint8_t muted = mute == 0 ? 1 : 0;
    if ((ret = uAcfgSetMute(muted)) != 0) {
        DBG_MOD_ERR(gSpdifInDbg, "<Spdif_in>uAcfgSetMute fail ret:%d\n", ret);
        return;
    }
    if (muted != 0) {
        return;
    }
    // Unmuted: the stored volume is applied again without being reported as a change.
    uint8_t volume = 0;
    if ((ret = uAcfgGetVolume(&volume)) != 0) {
        DBG_MOD_ERR(gSpdifInDbg, "<Spdif_in>uAcfgGetVolume fail ret:%d\n", ret);
        return;
    }
    if ((ret = uAcfgSetVolume(volume, 0)) != 0) {
        DBG_MOD_ERR(gSpdifInDbg, "<Spdif_in>uAcfgSetVolume fail ret:%d\n", ret);
    }
}

void i4SpdifInUiMsgProcess(const void* data, uint32_t size)
{
    if (size < offsetof(appmsg_t, aui1_data)) {
        DBG_MOD_ERR(gSpdifInDbg, "key msg size[%u] too short\n", size);
        return;
    }
    appmsg_t msg{};
    std::memcpy(&msg, data, size < sizeof msg ? size : sizeof msg);
    DBG_MOD_INFO(gSpdifInDbg, "<Spdif_in>receive UI key : %u \n", msg.ui4_msg_type);
    // Here the type word is the key code itself, not a group and body as in state manager
    // messages.
    switch (msg.ui4_msg_type) {
    case REMOTE_KEY_VOLUME_UP:
        spdifinProcessUiVolumeUpKey();
        break;
    case REMOTE_KEY_VOLUME_DOWN:
        spdifinProcessUiVolumeDownKey();
        break;
    case REMOTE_KEY_MUTE:
        spdifinProcessUiMuteKey();
        break;
    default:
        break;
    }
}

}  // namespace

void aPlaybackSpdifInRegister(amb_register_info_t* info)
{
    if (info == nullptr || g.fgInitOk.load() == 1) {
        return;
    }
    amb_fill_register_info(info, SPDIF_IN_APP_NAME, {i4SpdifInInit, i4SpdifInExit, i4SpdifInProcessMsg}, kSizes);
}

int32_t i4SpdifInInit(const char*, handle_t)
{
    DBG_MOD_INFO(gSpdifInDbg, "Init start ...........\n");
    // Messages arriving during init are refused, and if init fails the flag stays down, so exit
    // returns -1 too.
    g.fgInitOk.store(0);
    spdifInClearSwitchOn();
    const int32_t attached = i4SpdifInCliAttachCmdTbl();
    if (attached != CLIR_OK && attached != CLIR_NOT_INIT) {
        DBG_MOD_ERR(gSpdifInDbg, "Err: i4SpdifInCliAttachCmdTbl() failed, ret=%d\r\n", attached);
        return -1;
    }
    // Must come before the thread starts, which takes its receive queue from here. Without a queue
    // init still goes on, and commands are dropped.
    i4GstInit();
    DBG_MOD_INFO(gSpdifInDbg, "create pvSilethStatusThread!\n");
    g.fgInitOk.store(1);
    // A failed start is only logged: init still returns 0, and replies are then not received.
    if (silethLinkStartStatusThread() != 0) {
        DBG_MOD_ERR(gSpdifInDbg, "pthread_create pvSilethStatusThread  error!\n");
    }
    DBG_MOD_INFO(gSpdifInDbg, "Init ok!\n");
    return 0;
}

int32_t i4SpdifInExit(handle_t, uint32_t)
{
    if (g.fgInitOk.load() == 0) {
        return -1;
    }
    // Lowered first, so messages arriving during the teardown are refused.
    g.fgInitOk.store(0);
    // Can block for about a second while it tries to wake the status thread.
    silethLinkStop();
    spdifInCliDetachCmdTbl();
    spdifInClearSwitchOn();
    return 0;
}

int32_t i4SpdifInProcessMsg(handle_t, uint32_t msgId, const void* data, uint32_t size)
{
    if (g.fgInitOk.load() == 0 || data == nullptr) {
        return -1;
    }
    switch (msgId) {
    case E_APP_MSG_TYPE_STATE_MNGR:
        i4SpdifInSmMsgProcess(data, size);
        break;
    case E_APP_MSG_TYPE_USER_CMD:
        i4SpdifInUiMsgProcess(data, size);
        break;
    default:
        // Unhandled ids still return 0; the base value only selects the log wording.
        if (msgId < AM_BRDCST_MSG_BASE) {
            DBG_MOD_INFO(gSpdifInDbg, "Other msg(%u) \n", msgId);
        } else {
            DBG_MOD_INFO(gSpdifInDbg, "Other broadcast msg(%u) \n", msgId);
        }
        break;
    }
    return 0;
}

void vSpdifInSwitchSource(uint8_t on)
{
    if (on != 0) {
        spdifInStampSwitchOn();
        DBG_MOD_INFO(gSpdifInDbg, "Enter Spdif In Source\n");
        spdifInLogTime();
        // The control value runs opposite to `on`: 0 is sent on entry, before PLAY, and 1 on exit,
        // after STOP.
        if (currentHasSystemAudio()) {
            i4SpdifInSendCtlMsgToCEC(0);
        }
        fgGstPlay();
        return;
    }
    DBG_MOD_INFO(gSpdifInDbg, "Exit Spdif In Source\n");
    spdifInLogTime();
    fgGstStop();
    if (currentHasSystemAudio()) {
        i4SpdifInSendCtlMsgToCEC(1);
    }
}

// Leaves CEC system audio and the stored play status alone, unlike a source switch followed by a
// report.
void vSpdifInGstPlayPause(uint8_t play)
{
    if (play != 0) {
        fgGstPlay();
    } else {
        fgGstStop();
    }
}
