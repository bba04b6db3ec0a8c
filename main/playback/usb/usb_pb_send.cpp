/*
 * Carries USB playback's outgoing messages: private ones to the application itself through a
 * stored handle, and requests and statuses to the state manager, found by name at each send. A
 * status also updates the GUI, with the playlist's current index beside it.
 */
#include "main/playback/usb/usb_pb_send.h"

#include "main/am/am.h"
#include "main/gui/wrapper/wrapper_usb.h"
#include "main/playback/usb/usb_pb_log.h"
#include "main/playback/usb/usb_playlist.h"
#include "main/state_mngr/state_mngr.h"

#include <atomic>

namespace {

struct SendState {
    // Set while the application runs; read by the player's reply thread and the WAV thread.
    std::atomic<handle_t> app{0};
};
SendState gSend;

// Sends one packed word without payload; a failed lookup and a failed send both come back as -1.
int32_t sendToSm(uint32_t word)
{
    handle_t sm = 0;
    if (u_am_get_app_handle_from_name(&sm, SM_APP_NAME) != 0) {
        DBG_MOD_ERR(gUsbPbDbg, "u_am_get_app_handle_from_name failed! psName:%s\n", SM_APP_NAME);
        return -1;
    }
    const int32_t ret = u_app_send_appmsg(sm, E_APP_MSG_TYPE_STATE_MNGR, MSG_FROM_USB, word, nullptr, 0);
    if (ret != 0) {
        DBG_MOD_ERR(gUsbPbDbg, "u_app_send_appmsg to %s failed, ret=%d\n", SM_APP_NAME, ret);
        return -1;
    }
    return 0;
}

}  // namespace

void playbackUsbSendSetApp(handle_t app)
{
    gSend.app.store(app);
}

int32_t uPlaybackUsbSendMsg(const usb_pb_msg_t* msg)
{
    // The handle is loaded once, so the zero check and the send use the same value even if another
    // thread clears it in between.
    const handle_t app = gSend.app.load();
    if (msg == nullptr || app == 0) {
        return -1;
    }
    if (u_app_send_msg(app, E_APP_PRI_ALSA_PB_MSG, msg, sizeof *msg, nullptr, 0) != 0) {
        DBG_MOD_ERR(gUsbPbDbg, "_app_send_msg sent E_APP_PRI_ALSA_PB_MSG failed \n");
        return -1;
    }
    return 0;
}

int32_t uPlaybackUsbSendPbStatusToSm(uint32_t body)
{
    const int32_t ret = playbackUsbSendPbStatusToSm(body);
    if (ret != 0) {
        DBG_MOD_ERR(gUsbPbDbg, "uPlaybackUsbSendPbStatusToSm failed\n");
    }
    return ret;
}

int32_t playbackUsbSendPbStatusToSm(uint32_t body)
{
    // The result is kept for the caller but does not stop the GUI report below.
    const int32_t ret = sendToSm(smMsgWord(SM_INFORM_GRP, body, 0));
    const auto index = static_cast<uint32_t>(playbackUsbGetCurrentIndex());
    switch (body) {
    case SM_PLAY_STATUS_STOP:
        guiWrapperUsbUDiskMusicStsCbk(0, index);
        break;
    // A resume looks the same as a play to the GUI: both report 2.
    case SM_PLAY_STATUS_PLAY:
    case SM_BODY_RESUME:
        guiWrapperUsbUDiskMusicStsCbk(2, index);
        break;
    case SM_PLAY_STATUS_PAUSE:
        guiWrapperUsbUDiskMusicStsCbk(3, index);
        break;
    case PLAYBACK_USB_STS_TEST_TRACK_END:
        guiWrapperUsbUDiskMusicStsCbk(4, index);
        break;
    // Other bodies go to the state manager only.
    default:
        break;
    }
    return ret;
}

int32_t playbackUsbSendPlayRequestToSm(void)
{
    const int32_t ret = sendToSm(smMsgWord(SM_REQUEST_GRP, SM_BODY_PLAY, 0));
    if (ret != 0) {
        DBG_MOD_ERR(gUsbPbDbg, "playbackUsbSendPlayRequestToSm failed \n");
    }
    return ret;
}
