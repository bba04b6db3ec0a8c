/*
 * Runs USB stick playback as an application driven by messages, which playbackUsbAppProcessMsg
 * sorts by source. State manager requests and the loss of the stick are not acted on directly:
 * they become private player messages that the application posts to itself, and
 * playbackUsbGstMsgProcess carries them out one at a time. The player reports back through a reply
 * sink using the same message type, so end of track, stream errors and progress take that path
 * too. Atomic flags outlive a stop caused by a source switch or an unmount, and let the next play
 * pick up the old track and position.
 */
#include "main/playback/usb/playback_usb.h"

#include "main/am/am.h"
#include "main/cli/cli.h"
#include "main/device_mngr/dm_mount.h"
#include "main/gui/wrapper/wrapper_usb.h"
#include "main/gui/wrapper/wrapper_music.h"
#include "main/playback/usb/playback_usb_priv.h"
#include "main/playback/usb/usb_pb_log.h"
#include "main/playback/usb/usb_pb_wav.h"
#include "main/playback/usb/usb_player.h"
#include "main/playback/usb/usb_playlist.h"
#include "main/state_mngr/state_mngr.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Raised by playbackUsbStopOnUnmount and left set by the stop itself: the next onCreateList reads
// it to choose the resume track, and onPlayDone clears it once the seek has been issued.
std::atomic<uint8_t> gIsUsbUnMountedSendStopMessage{0};
// 1 after a request for the previous track, 0 after one for the next. Only onStreamError reads it,
// to decide which way to leave a track that fails.
std::atomic<uint8_t> gPlaybackUsbPrevDirection{0};

namespace {

constexpr amb_app_sizes_t kSizes = {131072, 130, 64, 128, 4096};
constexpr uint32_t kCliMask = 2;
constexpr uint16_t kInitialDbgLevel = 511;
constexpr size_t kUrlBufSize = 1024;

struct PlaybackUsbObj {
    // Gate for the application's messages: set late in init and cleared first in exit. While it is
    // 0, playbackUsbAppProcessMsg answers -1.
    std::atomic<uint8_t> initialised{0};
    // Set from the console thread.
    std::atomic<uint8_t> autoPlay{0};
    // Last position the player reported while playing; the seek target of a resume. Touched on
    // the application thread only.
    int64_t resumeTime = 0;
    // Stream errors since a track last played to its end (or the list was built): a whole pass of
    // them means nothing on the stick can be played. Touched on the application thread only.
    uint32_t streamErrorsInRow = 0;
    std::array<char, kUrlBufSize> url{};
};
PlaybackUsbObj g;

// Queues a player message that carries only an id, so the action runs later as a message of its
// own and not inside the caller's handler. The result says whether the message was sent, not
// whether the action worked.
int32_t postToSelf(usb_pb_id id)
{
    const usb_pb_msg_t msg = playbackUsbPlayerMsg(id);
    return uPlaybackUsbSendMsg(&msg);
}

// Starts the track the playlist currently points at, without moving it; `flag` goes to the player
// unchanged. Returns -1 when there is no current track, otherwise the player's result.
int32_t startCurrent(uint8_t flag)
{
    UsbPbNode* current = playbackUsbGetCurrentEntry();
    if (current == nullptr) {
        DBG_MOD_ERR(gUsbPbDbg, "gPlaylist is null, start play fail\n");
        return -1;
    }
    // Before the send: the player's play done may be reported to the GUI before start returns.
    playbackUsbSetCurrentIndex(static_cast<int32_t>(current->index));
    const int32_t ret = usb_player::start(current->path, flag);
    if (ret != 0) {
        DBG_MOD_ERR(gUsbPbDbg, "start play fail\n");
    }
    return ret;
}

// Takes a position in the unit the player reports, since onPlayDone hands back a reported position
// unconverted. A failed seek is only logged, so callers cannot tell.
void playbackGstSeekMsgProcess(int64_t position)
{
    if (usb_player::seek(position, 2) != 0) {
        DBG_MOD_ERR(gUsbPbDbg, "%s is called, seek fail\n", "playbackGstSeekMsgProcess");
    }
}

// Jumps to the track numbered `index`. The locate has to come before the start, because the path
// is read from the current entry, which the locate moves. Without a list it returns -1 and leaves
// the current index alone.
int32_t playbackGstByIdxProcess(int32_t index)
{
    if (playbackUsbGetPlaylistHead() == nullptr) {
        DBG_MOD_ERR(gUsbPbDbg, "Wav playback list delet or error\n");
        return -1;
    }
    playbackUsbLocateByIndex(playbackUsbGetPlaylistHead(), index);
    playbackUsbSetCurrentIndex(index);
    const int32_t ret = usb_player::start(playbackUsbGetCurrentEntry()->path, 1);
    if (ret != 0) {
        DBG_MOD_ERR(gUsbPbDbg, "%s is called, start play fail\n", "playbackGstByIdxProcess");
    }
    return ret;
}

// On false the state manager has already been told that playback stopped, so callers just return
// and must not report it again.
bool stickMounted()
{
    DmMntInfo info{};
    const int32_t ret = uDmGetMntInfo(&info);
    if (ret != DMR_OK) {
        DBG_MOD_ERR(gUsbPbDbg, "usb not mount (ret:%d)!\n", ret);
        playbackUsbSendPbStatusToSm(SM_PLAY_STATUS_STOP);
        return false;
    }
    return true;
}

// Second half of a move through the list: `moved` is the result of the next or previous step.
// Non-zero is handed back and nothing starts; 0 promises that the current entry exists, as its
// path is used without a check.
int32_t playMoved(int32_t moved)
{
    if (moved != 0) {
        return moved;
    }
    DBG_MOD_INFO(gUsbPbDbg, "play next music=%s\n", playbackUsbGetCurrentEntry()->path);
    const int32_t ret = usb_player::start(playbackUsbGetCurrentEntry()->path, 0);
    if (ret != 0) {
        DBG_MOD_ERR(gUsbPbDbg, "start play fail\n");
    }
    return ret;
}

int32_t onEos()
{
    g.streamErrorsInRow = 0;  // that track played to its end
    if (!stickMounted()) {
        return 0;
    }
    const UsbPbNode* current = playbackUsbGetCurrentEntry();
    // Both the position and the exact path must match. The reset test then ends with this track:
    // its end is reported and the list does not move on.
    if (current != nullptr && current->index == 1 && strcmp(current->path, PLAYBACK_USB_RESET_TEST_TRACK) == 0) {
        return playbackUsbSendPbStatusToSm(PLAYBACK_USB_STS_TEST_TRACK_END);
    }
    return playMoved(playbackGstGetNextMusic());
}

// Skips a track that failed, until the failures in a row reach the number of tracks. With 3 tracks
// the first two errors move on, and the third makes 3 >= 3 and stops. A track played to its end in
// between starts the count again.
int32_t onStreamError()
{
    if (!stickMounted()) {
        return 0;
    }
    // Without this a stick of unplayable files would be walked round and round for ever.
    if (++g.streamErrorsInRow >= playbackUsbGetTrackCount()) {
        DBG_MOD_ERR(gUsbPbDbg, "no track of %u can be played, stop\n", playbackUsbGetTrackCount());
        // Cleared so that a later play gets a whole pass of its own before giving up.
        g.streamErrorsInRow = 0;
        // The player is stopped only if it is playing, and a failed stop is just logged: the state
        // manager is told in either case.
        if (get_playing_flag() != 0 && usb_player::stop() != 0) {
            DBG_MOD_ERR(gUsbPbDbg, "stop fail\n");
        }
        return playbackUsbSendPbStatusToSm(SM_PLAY_STATUS_STOP);
    }
    if (gPlaybackUsbPrevDirection.load() == 0) {
        return playMoved(playbackGstGetNextMusic());
    }
    // One step back for each request for the previous track: with the flag cleared, a failure of
    // the track reached this way sends the walk forward.
    gPlaybackUsbPrevDirection.store(0);
    return playMoved(playbackGstGetPrevMusic());
}

// Tells a stop that playback should later resume from (fake standby, source switch, unmount) from
// a plain one. onStop uses it to decide on writing the resume record, onCreateList to decide on
// choosing the resume track.
bool stopHasCause()
{
    return gIsFakeStandbySendStopMessage.load() != 0 || gIsSourceSwitchSendStopMessage.load() != 0 ||
           gIsUsbUnMountedSendStopMessage.load() != 0;
}

// Answers the state manager's play by rebuilding the list and starting a track. If the list cannot
// be built, the state manager is told that playback stopped.
int32_t onCreateList()
{
    g.streamErrorsInRow = 0;
    if (playbackUsbUpdatePlaybackList() != 0) {
        return playbackUsbSendPbStatusToSm(SM_PLAY_STATUS_STOP);
    }
    // The source switch and unmount flags are still up from the earlier stop, as onStop leaves
    // them set, so here they mean that this play continues an interrupted one.
    if (stopHasCause()) {
        playbackUsbChooseResumeTrack();
    }
    return startCurrent(0);
}

// Stops the player in every case and returns its result; a stop with a cause also writes the
// resume record first. Without a current track there is nothing to record, which is logged and
// does not prevent the stop.
int32_t onStop()
{
    if (stopHasCause()) {
        if (playbackUsbGetCurrentEntry() != nullptr) {
            playbackUsbWriteResumeRecord();
        } else {
            DBG_MOD_ERR(gUsbPbDbg, "gPlaylist is NULL,current music is empty.\n");
        }
        // Only the fake standby flag ends here. Clearing the other two as well would lose the
        // resume, since onCreateList and onPlayDone still test them.
        gIsFakeStandbySendStopMessage.store(0);
    }
    const int32_t ret = usb_player::stop();
    if (ret != 0) {
        DBG_MOD_ERR(gUsbPbDbg, "stop fail\n");
    }
    return ret;
}

void onPlayDone()
{
    // The seek waits for play done, when the track is running, and needs all of these: the player
    // is playing, a source switch asked for the play, a switch or unmount stopped the last one,
    // and a seek is wanted.
    if (get_playing_flag() != 0 && gIsSourceSwitchSendPlayMessage.load() != 0 &&
        (gIsSourceSwitchSendStopMessage.load() != 0 || gIsUsbUnMountedSendStopMessage.load() != 0) &&
        gIsSourceSwitchSeekPlay.load() != 0) {
        const int64_t at = g.resumeTime;
        playbackGstSeekMsgProcess(at);
        // Makes the resume happen once. Were these flags left set, the play done of the following
        // track would jump to the old position too.
        gIsSourceSwitchSendStopMessage.store(0);
        gIsUsbUnMountedSendStopMessage.store(0);
        gIsSourceSwitchSeekPlay.store(0);
        const UsbPbNode* current = playbackUsbGetCurrentEntry();
        DBG_MOD_INFO(gUsbPbDbg, "resume:playback index:%d,name:%s, ResumeTime=%lld!\n", playbackUsbGetCurrentIndex(),
                     current != nullptr ? current->path : "", static_cast<long long>(at));
    }
    DBG_MOD_INFO(gUsbPbDbg, "usb playing.\n");
}

// Sends a private message to the PCM or the player side by its path; a message with another path
// is dropped without a log.
void playbackUsbPbMsgDispatch(const usb_pb_msg_t& msg)
{
    if (msg.ui4Path == USB_PB_PATH_PCM) {
        if (playbackUsbPcmMsgProcess(msg) != 0) {
            DBG_MOD_ERR(gUsbPbDbg, "playbackUsbPcmMsgProcess failed\n");
        }
    } else if (msg.ui4Path == USB_PB_PATH_PLAYER) {
        if (playbackUsbGstMsgProcess(msg) != 0) {
            DBG_MOD_ERR(gUsbPbDbg, "playbackUsbGstMsgProcess failed\n");
        }
    }
}

void playbackUsbSmMsgProcess(const void* data, uint32_t size)
{
    appmsg_t msg{};
    // Only the part before the payload is required. A shorter payload leaves the rest of `msg`
    // zero, and a longer one is cut at the size of `msg`.
    if (size < offsetof(appmsg_t, aui1_data)) {
        DBG_MOD_ERR(gUsbPbDbg, "sm's msg size[%u] is too short\n", size);
        return;
    }
    std::memcpy(&msg, data, size < sizeof msg ? size : sizeof msg);
    const uint32_t group = SM_MSG_GRP(msg.ui4_msg_type);
    const uint32_t body = SM_MSG_BDY(msg.ui4_msg_type);
    if (group == SM_REQUEST_GRP || group == SM_PERMIT_GRP || group == SM_INFORM_GRP) {
        switch (body) {
        case SM_BODY_STOP:
            postToSelf(USB_PB_STOP);
            // The console's WAV path goes with the source; one of the two says stopped.
            playbackUsbWavEndWithSource(get_playing_flag() == 0);
            break;
        case SM_BODY_PLAY:
            // Play asks for a new list, not for USB_PB_PLAY, so the stick is read again each time
            // the state manager grants a play.
            postToSelf(USB_PB_CREATE_PB_LIST);
            break;
        case SM_BODY_PAUSE:
            postToSelf(USB_PB_PAUSE);
            break;
        case SM_BODY_RESUME:
            postToSelf(USB_PB_RESUME);
            break;
        default:
            break;
        }
    } else if (group == SM_FORBID_GRP) {
        if (body == SM_BODY_STOP) {
            DBG_MOD_INFO(gUsbPbDbg, "Forbid SM_BODY_STOP by SM\n");
        } else if (body == SM_BODY_PLAY) {
            DBG_MOD_INFO(gUsbPbDbg, "Forbid SM_BODY_PLAY by SM\n");
        } else if (body == SM_BODY_PAUSE) {
            DBG_MOD_INFO(gUsbPbDbg, "Forbid SM_BODY_PAUSE by SM\n");
        }
    }
}

void playbackUsbStopOnUnmount()
{
    // Set before the post: onStop may run as soon as the message is queued, and without the flag
    // it would take this for a plain stop and write no resume record.
    gIsUsbUnMountedSendStopMessage.store(1);
    if (postToSelf(USB_PB_STOP) != 0) {
        DBG_MOD_ERR(gUsbPbDbg, "playback send dm mnt msg failed!\n");
    }
}

// Unlike the other messages, this one must have exactly the size of the event number; anything
// else is logged and dropped.
void playbackUsbDmMsgProcess(const void* data, uint32_t size)
{
    uint32_t event = 0;
    if (size != sizeof event) {
        DBG_MOD_ERR(gUsbPbDbg, "dm's msg size[%u] is wrong, should be [%zu]!\n", size, sizeof event);
        return;
    }
    std::memcpy(&event, data, sizeof event);
    DBG_MOD_INFO(gUsbPbDbg, "***********eDmEvent=%u*************\n", event);
    // Sampled once, before anything is stopped, so that the decision on who reports the stop rests
    // on the state at the time of the event.
    const bool playing = get_playing_flag() != 0;
    // The console's WAV path reads the stick too: it ends with it, saying stopped unless the
    // player does.
    const bool wavPlaying = playbackUsbWavStatus() != 0;
    switch (event) {
    case DM_USB_UNMOUNTED:
        guiWrapperUsbUdiskHotplugCbk(0);
        if (playing) {
            playbackUsbStopOnUnmount();
        } else if (!wavPlaying) {
            DBG_MOD_INFO(gUsbPbDbg, "usb source is not playing\n");
        }
        if (wavPlaying) {
            // With the player playing the argument is false and the player's own stop does the
            // reporting; with only the WAV path active it is true.
            playbackUsbWavEndWithSource(!playing);
        }
        break;
    case DM_USB_MOUNTED:
        guiWrapperUsbUdiskHotplugCbk(1);
        break;
    case DM_USB_MEDIUM_CHANGED:
        // A changed medium is shown to the GUI as unplugged only while the player is playing,
        // whereas an unmount is shown in either case.
        if (playing) {
            playbackUsbStopOnUnmount();
            guiWrapperUsbUdiskHotplugCbk(0);
        } else if (!wavPlaying) {
            DBG_MOD_INFO(gUsbPbDbg, "usb source is not playing\n");
        }
        if (wavPlaying) {
            playbackUsbWavEndWithSource(!playing);
        }
        break;
    default:
        break;
    }
}

// Console.

int32_t intArg(int argc, char** argv, int at)
{
    // A missing argument or one that is not a number gives 0. Base 0 takes the prefixes of C:
    // "0x10" is 16 and "010" is 8.
    return argc > at && argv[at] != nullptr ? static_cast<int32_t>(strtol(argv[at], nullptr, 0)) : 0;
}

using UsbLevelCmds = CliDbgLevelCmds<playbackUsbGetDbgLevel, playbackUsbSetDbgLevel>;

int cliSetAutoPlay(int argc, char** argv)
{
    // Only the low byte is kept, so 256 stores 0.
    playbackUsbSetAutoPlay(static_cast<uint8_t>(intArg(argc, argv, 1) & 0xff));
    return 0;
}

int cliGetAutoPlay(int, char**)
{
    // Prints only when this is exactly 1; otherwise the command succeeds silently.
    if (gUi4EnableAllLog.load() == 1) {
        printf("usb mount, playback is %s\n", playbackUsbGetAutoPlay() != 0 ? "auto play" : "not auto play");
    }
    return 0;
}

// The argument becomes the id of a PCM message, 0 if missing. It is queued, so the PCM work is not
// done on the console's thread.
int cliAlsaTest(int argc, char** argv)
{
    usb_pb_msg_t msg{};
    msg.ui4Path = USB_PB_PATH_PCM;
    msg.ui4Id = static_cast<uint32_t>(intArg(argc, argv, 1));
    uPlaybackUsbSendMsg(&msg);
    return 0;
}

// The first argument is the number of a player message, not a URL; the text comes second and is
// cut to fit the buffer.
int cliGstPlayUrl(int argc, char** argv)
{
    const usb_pb_msg_t msg = playbackUsbPlayerMsg(static_cast<usb_pb_id>(intArg(argc, argv, 1)));
    if (argc > 2 && argv[2] != nullptr) {
        snprintf(g.url.data(), g.url.size(), "%s", argv[2]);
    }
    uPlaybackUsbSendMsg(&msg);
    return 0;
}

const cli_cmd_t kCmds[] = {
    UsbLevelCmds::gdlRow(),
    UsbLevelCmds::sdlRow(),
    {"set_auto_play", nullptr, cliSetAutoPlay, nullptr, "[playback]set usb auto play", CLI_ACCESS_NORMAL},
    {"get_auto_play", nullptr, cliGetAutoPlay, nullptr, "[playback]get usb auto play", CLI_ACCESS_NORMAL},
    {"alsa_test", "alsa", cliAlsaTest, nullptr, "[playback_usb]alsa_playback_test", CLI_ACCESS_NORMAL},
    {"gst_play_url", "url", cliGstPlayUrl, nullptr, "[playback]play_url", CLI_ACCESS_NORMAL},
    CLI_LAST_CMD,
};

const cli_cmd_t kTable[] = {
    {PLAYBACK_USB_APP_NAME, "pbusb", nullptr, kCmds, "playback_usb commands", CLI_ACCESS_NORMAL},
    CLI_LAST_CMD,
};

int32_t playbackUsbCliAttachCmdTbl()
{
    return u_cli_attach_cmd_tbl(kTable, CLI_GRP_APP, kCliMask, 0);
}

// Application functions.

const UsbPlayerReplySink kReplySink = {uPlaybackUsbSendMsg, uPlaybackUsbSendPbStatusToSm};

// Brings up the console commands, the WAV path and the player, in that order. A console that is
// not initialised is tolerated and playback runs without commands; another attach error returns -1
// with the application still marked as not initialised.
int32_t playbackUsbAppInit(const char*, handle_t app)
{
    g.streamErrorsInRow = 0;
    g.resumeTime = 0;
    playbackUsbResetPlaylist();
    const int32_t attached = playbackUsbCliAttachCmdTbl();
    if (attached != CLIR_OK && attached != CLIR_NOT_INIT) {
        DBG_MOD_ERR(gUsbPbDbg, "Err: playbackUsbCliAttachCmdTbl() failed\r\n");
        return -1;
    }
    playbackUsbSetDbgLevel(kInitialDbgLevel);
    playbackUsbWavInit();
    // Set before player_init, so that the player has somewhere to send replies from its first
    // moment.
    playerSetReplySink(&kReplySink);
    player_init();
    g.initialised.store(1);
    playbackUsbSendSetApp(app);
    playbackUsbSetPlayMode(USB_PLAY_MODE_ORDERED_LOOP);
    return 0;
}

int32_t playbackUsbAppExit(handle_t, uint32_t)
{
    if (g.initialised.load() == 0) {
        return -1;
    }
    // Replies still in flight find the application gone and are dropped.
    g.initialised.store(0);
    playbackUsbSendSetApp(0);
    playbackUsbWavExit();
    // The sink is removed only after the player is shut down, the reverse of init, so a reply made
    // during the shutdown still finds one.
    player_deinit();
    playerSetReplySink(nullptr);
    u_cli_detach_cmd_tbl(kTable, CLI_GRP_APP, kCliMask, 0);
    playbackUsbResetPlaylist();
    return 0;
}

// Returns -1 only before init, after exit or for null data. Unknown ids and messages of a wrong
// size give 0, the latter being logged at most.
int32_t playbackUsbAppProcessMsg(handle_t, uint32_t msgId, const void* data, uint32_t size)
{
    if (g.initialised.load() == 0 || data == nullptr) {
        return -1;
    }
    switch (msgId) {
    case E_APP_MSG_TYPE_USER_CMD:
        uPlaybackUiMsgProcess(static_cast<const appmsg_t*>(data), size);
        break;
    case E_APP_MSG_TYPE_STATE_MNGR:
        playbackUsbSmMsgProcess(data, size);
        break;
    case E_APP_MSG_TYPE_BLUETOOTH:
        DBG_MOD_INFO(gUsbPbDbg, "E_APP_MSG_TYPE_BLUETOOTH\n");
        uPlaybackBtMsgProcess(data, size);
        break;
    case E_APP_PRI_ALSA_PB_MSG: {
        DBG_MOD_INFO(gUsbPbDbg, "E_APP_PRI_ALSA_PB_MSG\n");
        usb_pb_msg_t msg{};
        // Extra bytes are accepted and ignored; only a message too short to fill the structure is
        // refused.
        if (size < sizeof msg) {
            DBG_MOD_ERR(gUsbPbDbg, "private msg size[%u] is wrong, should be [%zu]!\n", size, sizeof msg);
            break;
        }
        std::memcpy(&msg, data, sizeof msg);
        playbackUsbPbMsgDispatch(msg);
        break;
    }
    case DM_BRDCST_MSG_USB_MNT:
        playbackUsbDmMsgProcess(data, size);
        break;
    default:
        break;
    }
    return 0;
}

// What the GUI's USB wrapper, below this application, borrows from it and the device manager.
int32_t wrapperMountPathGet(char* path, size_t size)
{
    DmMntInfo info{};
    const int32_t ret = uDmGetMntInfo(&info);
    if (ret == DMR_OK && path != nullptr && size != 0) {
        // The precision limits the read to the field, so a mount path that fills it without a NUL
        // is not overrun. With a null `path` or a zero `size` the call is just a check for a
        // mounted stick.
        snprintf(path, size, "%.*s", static_cast<int>(sizeof(info.acMntPath)), info.acMntPath);
    }
    return ret;
}

uint32_t wrapperFileCount(const char* root)
{
    uint32_t count = 0;
    // Counts by building a complete list and freeing it at once, so the cost grows with the tree
    // under `root`.
    UsbPbNode* list = playbackUsbDepthFirstSearch(&count, root);
    playbackUsbFreeList(&list);
    return count;
}

constexpr GuiWrapperUsbPlayer kWrapperPlayer = {playbackGstModeSwitchMsgProcess, wrapperMountPathGet, wrapperFileCount};

}  // namespace

// Carries out one player message, whether it is a command or a report from the player.
// USB_PB_START plays nothing itself: it asks the state manager, whose play request then comes back
// as USB_PB_CREATE_PB_LIST.
int32_t playbackUsbGstMsgProcess(usb_pb_msg_t msg)
{
    DBG_MOD_INFO(gUsbPbTraceDbg, "msg id is %u", msg.ui4Id);
    int32_t ret = 0;
    switch (msg.ui4Id) {
    case USB_PB_START:
        return playbackUsbSendPlayRequestToSm();
    case USB_PB_CREATE_PB_LIST:
        return onCreateList();
    case USB_PB_PLAY:
        return startCurrent(0);
    case USB_PB_PAUSE:
        if ((ret = usb_player::pause()) != 0) {
            DBG_MOD_ERR(gUsbPbDbg, "pause fail\n");
        }
        return ret;
    case USB_PB_RESUME:
        if ((ret = usb_player::resume()) != 0) {
            DBG_MOD_ERR(gUsbPbDbg, "resume fail\n");
        }
        return ret;
    case USB_PB_NEXT:
        // Next and previous both jump to the index the sender put in the message; they differ only
        // in the direction remembered for a stream error.
        gPlaybackUsbPrevDirection.store(0);
        return playbackGstByIdxProcess(static_cast<int32_t>(msg.ui4Arg));
    case USB_PB_PREVIOUS:
        gPlaybackUsbPrevDirection.store(1);
        return playbackGstByIdxProcess(static_cast<int32_t>(msg.ui4Arg));
    case USB_PB_STOP:
        return onStop();
    case USB_PB_SEEK:
        playbackGstSeekMsgProcess(msg.i8Value);
        return 0;
    case USB_PB_MODE_SWITCH:
        playbackGstModeSwitchMsgProcess(playbackUsbGetPlayMode());
        return 0;
    case USB_PB_GET_PROGRESS:
        if (get_playing_flag() != 0 && gIsSourceSwitchSendPlayMessage.load() != 0 &&
            (ret = usb_player::getCurrentPosition()) != 0) {
            DBG_MOD_ERR(gUsbPbDbg, "getCurrentProgress failed!\n");
        }
        return ret;
    case USB_PB_GET_PROGRESS_DONE:
        // A report that arrives once playback has stopped must not replace the position kept for
        // the resume. The GUI still gets it, divided by 1000 and rounded down: 61500 is shown as
        // 61.
        if (get_playing_flag() != 0) {
            g.resumeTime = msg.i8Value;
        }
        guiWrapperUsbUDiskMusicPlayTimeCbk(static_cast<uint64_t>(msg.i8Value / 1000));
        return 0;
    case USB_PB_EOS:
        return onEos();
    case USB_PB_STREAM_ERROR:
        return onStreamError();
    case USB_PB_PLAY_DONE:
        onPlayDone();
        return 0;
    default:
        return 0;
    }
}

// Fields not given are zero from the initialiser. `value` carries a position for a seek or a
// progress report, `arg` the track index for next and previous.
usb_pb_msg_t playbackUsbPlayerMsg(usb_pb_id id, int64_t value, uint32_t arg)
{
    usb_pb_msg_t msg{};
    msg.ui4Path = USB_PB_PATH_PLAYER;
    msg.ui4Id = id;
    msg.i8Value = value;
    msg.ui4Arg = arg;
    return msg;
}

void a_playback_usb_register(amb_register_info_t* info)
{
    // Done on every call, even when the application is already running; in that case `info` is
    // left unfilled.
    guiWrapperUsbPlayerRegister(&kWrapperPlayer);
    if (g.initialised.load() != 0) {
        return;
    }
    amb_fill_register_info(info, PLAYBACK_USB_APP_NAME,
                           {playbackUsbAppInit, playbackUsbAppExit, playbackUsbAppProcessMsg}, kSizes);
}

// Covers the console's WAV path alone; whether the player is playing is told by get_playing_flag.
int32_t uPlaybackUsbGetPlaybackStatus(void)
{
    return playbackUsbWavStatus();
}

// Also called by the GUI through kWrapperPlayer. An unknown mode is logged and the mode in force
// stays.
void playbackGstModeSwitchMsgProcess(uint32_t mode)
{
    if (mode == USB_PLAY_MODE_ORDERED_LOOP) {
        playbackUsbSetPlayMode(mode);
        DBG_MOD_INFO(gUsbPbDbg, "play mode is ordered loop!!!\n");
    } else if (mode == USB_PLAY_MODE_SINGLE_LOOP) {
        playbackUsbSetPlayMode(mode);
        DBG_MOD_INFO(gUsbPbDbg, "play mode is single loop!!!\n");
    } else {
        DBG_MOD_ERR(gUsbPbDbg, "playbackGstModeSwitchMsgProcess fail\n");
    }
}

uint8_t playbackUsbGetAutoPlay(void)
{
    return g.autoPlay.load();
}

// Keeps the value as given; get_auto_play reports every non-zero value as auto play.
void playbackUsbSetAutoPlay(uint8_t autoPlay)
{
    g.autoPlay.store(autoPlay);
}
