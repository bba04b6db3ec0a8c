/*
 * Drives firmware upgrades from the application's message queue. A repeating timer posts a check;
 * inside the morning window it claims an attempt, checks the ID information and posts a download
 * request back to this queue, which starts the download thread. Further internal messages flash
 * data, finish the attempt with a reboot or fail it, while the shared upgrade status tells the
 * steps whether the attempt still stands. A stick upgrade arrives as a state manager message
 * instead and is flashed directly, with its outcome reported on the progress queue. Exit stops the
 * timer and waits for the download thread before curl is cleaned up.
 */
#include "main/upgrade/upg_ctrl.h"

#include "common/shell_word/shell_word.h"
#include "common/support/support.h"
#include "main/am/am.h"
#include "main/cli/cli.h"
#include "main/cli/dbg_level.h"
#include "main/device_mngr/dm_mount.h"
#include "main/mw/os_pthread/os_thread.h"
#include "main/timerd/os_timer.h"
#include "main/upgrade/msg/upg_app_msg.h"
#include "main/upgrade/upg_dl_ctrl.h"
#include "main/upgrade/upg_download.h"
#include "main/upgrade/upg_id.h"
#include "main/upgrade/upg_log.h"
#include "main/upgrade/upg_seg.h"
#include "platform/quorid/quorid.h"
#include "platform/sbroot/sb_root.h"
#include "platform/wallclock/wallclock.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <curl/curl.h>
#include <mutex>
#include <string>
#include <sys/msg.h>
#include <unistd.h>

namespace {

constexpr amb_app_sizes_t kSizes = {65536, 180, 32, 32, 4096};
constexpr uint32_t kCliMask = 2;
// 600000 ms is 10 minutes, so the three-hour window below sees about 18 checks.
constexpr uint32_t kCheckPeriodMs = 600000;
// The word carried by the timer message, by which its handler knows the periodic check.
constexpr uint32_t kTimerKindCheck = 0;
constexpr int kWindowFirstHour = 4;
// Compared with the hour alone and inclusive, so the window runs from 4:00 to 6:59.
constexpr int kWindowLastHour = 6;
constexpr uint32_t kDlThreadStack = 40960;
constexpr uint8_t kDlThreadPriority = 180;
constexpr size_t kCmdLen = 256;  // 255 characters and the terminator
constexpr size_t kMntPathMax = 95;

// State of the one application instance. While fgInited is false, messages are refused and
// registration is still possible; the three dl members belong together and let exit wait for a
// thread whose handle is not kept.
struct UpgCtrlContext {
    handle_t hAppHandle = 0;
    os_timer_t* prTimer = nullptr;
    std::atomic<bool> fgInited{false};
    // The download thread, which nothing else joins: the exit waits for it to end.
    std::mutex dlLock;
    // Signalled with dlLock held when dlRunning falls.
    std::condition_variable dlEnded;
    // Guarded by dlLock; true from a successful thread creation until the thread's last step, so
    // at most one download thread exists.
    bool dlRunning = false;
};

UpgCtrlContext gCtrl;

using UpgCtrlLevelCmds = CliDbgLevelCmds<upgCtrlGetDbgLevel, upgCtrlSetDbgLevel>;

int upgCtrlCliOtaDl(int argc, char** argv)
{
    return upgCtrlUpgradeTest(argc, argv);
}

const cli_cmd_t kUpgCtrlCmds[] = {
    UpgCtrlLevelCmds::gdlRow(),
    UpgCtrlLevelCmds::sdlRow(),
    {"ota_dl", nullptr, upgCtrlCliOtaDl, nullptr, "ota_dl", CLI_ACCESS_NORMAL},
    {"set_url", nullptr, upgCtrlCliSetUrl, nullptr, "set_url", CLI_ACCESS_NORMAL},
    CLI_LAST_CMD,
};

const cli_cmd_t kUpgCtrlTable[] = {
    {"upg_ctrl", "upg_ctrl", nullptr, kUpgCtrlCmds, "upg_control commands", CLI_ACCESS_NORMAL},
    CLI_LAST_CMD,
};

// The stick's mount path, checked for use in a command line. @return 0 or -1.
int32_t mountPath(char* out, size_t size)
{
    DmMntInfo info{};
    const int32_t result = uDmGetMntInfo(&info);
    if (result != DMR_OK) {
        upgLog(DBG_LEVEL_ERROR, "get mnt info failed, ret:%d\n", result);
        return -1;
    }
    // The string functions below need a terminator even if the path fills the whole array.
    info.acMntPath[sizeof info.acMntPath - 1] = '\0';
    // The path goes into shell lines.
    if (!shellWordIsPlain(info.acMntPath, ShellWord::Path)) {
        upgLog(DBG_LEVEL_ERROR, "mount path refused: %s\n", info.acMntPath);
        return -1;
    }
    snprintf(out, size, "%s", info.acMntPath);
    return 0;
}

// Builds a command line of at most 255 characters. @return false when it would be longer.
bool buildCmd(char* cmd, const char* format, const char* a, const char* b = nullptr)
{
    // snprintf returns the length the full line would have had: 255 still fits with its
    // terminator, 256 is refused, so a truncated command never reaches the shell. With a format
    // that has one %s, b is passed but ignored.
    const int n = snprintf(cmd, kCmdLen, format, a, b);
    if (n < 0 || static_cast<size_t>(n) >= kCmdLen) {
        upgLog(DBG_LEVEL_ERROR, "command line too long");
        return false;
    }
    return true;
}

// Steps shared by the periodic check and ota_dl once the attempt is claimed.
int32_t startAttempt(const char* checkFailed, const char* downloadFailed)
{
    // Precondition: the caller holds the claim. Either failure sets the status to FAILED, which
    // ends the attempt; a result of 0 means that the download request was queued, not that
    // anything was downloaded.
    int32_t result = upgCtrlCheckIdInfo();
    if (result != 0) {
        upgCtrlSetStatus(UPG_STATUS_FAILED);
        upgLog(DBG_LEVEL_ERROR, "%s", checkFailed);
        return result;
    }
    result = upgCtrlDownloadFirmware();
    if (result != 0) {
        upgCtrlSetStatus(UPG_STATUS_FAILED);
        upgLog(DBG_LEVEL_ERROR, "%s", downloadFailed);
    }
    return result;
}

// Body of the download thread. It wraps the real work so that dlRunning is cleared after
// upgDownloadThread has returned, which is what stopDownloadThread waits for.
void downloadThreadMain(void* arg)
{
    upgDownloadThread(arg);
    std::lock_guard<std::mutex> guard(gCtrl.dlLock);
    gCtrl.dlRunning = false;
    gCtrl.dlEnded.notify_all();
}

// Cancels a running download and waits until its thread has ended.
void stopDownloadThread()
{
    // A unique_lock, because the wait at the end must give dlLock up: the ending thread needs it
    // to clear dlRunning. mMutex is taken inside dlLock here, so code holding mMutex must not go
    // on to take dlLock.
    std::unique_lock<std::mutex> lock(gCtrl.dlLock);
    if (!gCtrl.dlRunning) {
        return;
    }
    // Set before the wake-up below, so that a released thread already finds the attempt cancelled
    // and does not take the raised flags for a finished flash.
    upgCtrlSetStatus(UPG_STATUS_CANCELLED);
    {
        // A thread waiting for a flash that will not come is released.
        std::lock_guard<std::mutex> flags(gDlControl.mMutex);
        gDlControl.mIsRequestDone = 1;
        for (UpgDlImageRec& img : gDlControl.mImg) {
            img.mUnitFlashed = 1;
        }
        gDlControl.mCond.notify_all();
    }
    // The predicate covers spurious wake-ups; the wait has no time limit, so exit lasts as long as
    // the download thread needs to end.
    gCtrl.dlEnded.wait(lock, [] { return !gCtrl.dlRunning; });
}

int32_t upgCtrlTimerMsgHandle(const void* payload, uint32_t size)
{
    // Matches no timer kind, so a missing or short payload is logged as type -1 and starts no
    // check.
    uint32_t kind = UINT32_MAX;
    if (payload != nullptr && size >= sizeof kind) {
        memcpy(&kind, payload, sizeof kind);
    }
    upgLog(DBG_LEVEL_API, "recieve timer msg, type:%d\n", static_cast<int>(kind));
    if (kind == kTimerKindCheck) {
        upgCtrlCheckUpgrade();
    }
    return 0;
}

// The flashing side's progress queue, which the GUI's system upgrade made; -1 (logged) without it.
int progressQueue(void)
{
    const key_t key = sb::ftokKey(UPG_PROGRESS_KEY_PATH, UPG_PROGRESS_KEY_ID);
    // Without IPC_CREAT, msgget opens an existing queue and fails if there is none.
    const int queue = key == -1 ? -1 : msgget(key, 0);
    if (queue == -1) {
        upgLog(DBG_LEVEL_ERROR, "no progress queue to report to");
    }
    return queue;
}

// System V message layout: the type must come first as a long, and the size given to msgsnd and
// msgrcv counts the body alone, here 64 bytes.
struct ProgressReport {
    long mtype;
    uint8_t body[UPG_PROGRESS_BODY_SIZE];
};

// Writes cmd to bytes 0-3 and progress to bytes 4-7, little-endian, and leaves the other 56 bytes
// zero. A failed decompression, for example, is cmd 0 and progress 2: 00 00 00 00 02 00 00 00.
bool progressPost(int queue, uint32_t cmd, uint32_t progress)
{
    ProgressReport report{};
    report.mtype = UPG_PROGRESS_TYPE;
    sb::storeLe32(report.body, cmd);
    sb::storeLe32(report.body + 4, progress);
    // IPC_NOWAIT makes a full queue an error instead of blocking the application's thread until
    // somebody reads.
    if (msgsnd(queue, &report, sizeof report.body, IPC_NOWAIT) != 0) {
        upgLog(DBG_LEVEL_ERROR, "progress report not sent");
        return false;
    }
    return true;
}

// Marks the stick flash about to run on the progress queue: the GUI that asked for it follows the
// reports behind the mark only. No flasher runs now (this thread runs them one at a time), so what
// is queued was left by earlier flashes and is dropped first, keeping the queue from filling with
// reports nobody follows. False when there is no queue: a flash nobody follows would leave the
// soundbar muted in its upgrade state.
bool usbUpgradeMark(void)
{
    const int queue = progressQueue();
    if (queue == -1) {
        return false;
    }
    ProgressReport stale{};
    // Ends with -1 once no message of this type is left. MSG_NOERROR cuts an oversized message to
    // 64 bytes; without it msgrcv would fail on that message, leave it queued and end the drain
    // early.
    while (msgrcv(queue, &stale, sizeof stale.body, UPG_PROGRESS_TYPE, IPC_NOWAIT | MSG_NOERROR) >= 0) {
    }
    return progressPost(queue, UPG_PROGRESS_CMD_FLASH_TAKEN, 0);
}

// A stick upgrade that will not flash tells the GUI's side, which muted the music and entered the
// upgrade state for it and would otherwise wait for reports that never come.
void usbUpgradeFailedReport(void)
{
    const int queue = progressQueue();
    if (queue != -1) {
        progressPost(queue, UPG_PROGRESS_CMD_DECOMPRESS, UPG_DECOMPRESS_FAILED);
    }
}

// Runs a stick upgrade in a fixed order: mark the queue, flash, then report a failure. The mark
// has to come first, since it also empties the queue and would wipe out reports of this flash. The
// result is 0 even for a failed upgrade or a bad message, so failures show in the log and on the
// queue.
int32_t upgCtrlSmMsgHandle(const void* payload, uint32_t size)
{
    upg_ctrl_msg msg{};
    if (!upgCtrlMsgDecode(payload, size, &msg)) {
        upgLog(DBG_LEVEL_ERROR, "wrong msg size:%u, should be:%u\n", size, UPG_CTRL_MSG_SIZE);
        return 0;
    }
    upgLog(DBG_LEVEL_API, "recieve state manager msg, type:%d\n", static_cast<int>(msg.ui4_msg_type));
    if (msg.ui4_msg_type == UPG_MSG_USB_UPGRADE) {
        if (!usbUpgradeMark()) {
            upgLog(DBG_LEVEL_ERROR, "upgrade failed !!!!!!!!!!!!!!!!!!!!!!!");
        } else if (upgCtrlUsbUpgradeEvent() == 0) {
            upgLog(DBG_LEVEL_ERROR, "upgrade succeed !!!!!!!!!!!!!!!!!!!!!!!");
        } else {
            upgLog(DBG_LEVEL_ERROR, "upgrade failed !!!!!!!!!!!!!!!!!!!!!!!");
            usbUpgradeFailedReport();
        }
    }
    return 0;
}

// Carries out the steps of a download attempt on the application's thread, one message at a time.
// A flash therefore holds up the messages queued behind it, including a done or failed report.
int32_t upgCtrlInternalMsgHandle(const void* payload, uint32_t size)
{
    upg_ctrl_msg msg{};
    if (!upgCtrlMsgDecode(payload, size, &msg)) {
        upgLog(DBG_LEVEL_ERROR, "wrong msg size:%u, should be:%u\n", size, UPG_CTRL_MSG_SIZE);
        return 0;
    }
    upgLog(DBG_LEVEL_API, "recieve internal msg, type:%d\n", static_cast<int>(msg.ui4_msg_type));
    switch (msg.ui4_msg_type) {
    case UPG_MSG_DOWNLOAD:
        upgCtrlCreateDownloadThread();
        break;
    case UPG_MSG_FLASH_DATA:
        // Only the one download control record is ever flashed from.
        if (msg.prDlCtrl != &gDlControl) {
            upgLog(DBG_LEVEL_ERROR, "flash request without the download record");
            break;
        }
        upgCtrlFlashData(msg.prDlCtrl);
        break;
    case UPG_MSG_DONE:
        upgCtrlUpgradeDone();
        break;
    case UPG_MSG_FAILED:
        upgCtrlUpgradeFailed();
        break;
    default:
        break;
    }
    return 0;
}

// Accepts a payload of exactly one 32-bit word and logs the two known events; a mount starts no
// upgrade from here.
int32_t upgCtrlUsbMntBrdcstHandle(const void* payload, uint32_t size)
{
    if (payload == nullptr || size != sizeof(uint32_t)) {
        upgLog(DBG_LEVEL_ERROR, "wrong msg size:%d, should be:%d\n", static_cast<int>(size),
               static_cast<int>(sizeof(uint32_t)));
        return 0;
    }
    uint32_t event = 0;
    memcpy(&event, payload, sizeof event);
    if (event == DM_USB_MOUNTED) {
        upgLog(DBG_LEVEL_INFO, "recieve USB mount event");
    } else if (event == DM_USB_UNMOUNTED) {
        upgLog(DBG_LEVEL_INFO, "recieve USB unmount event");
    }
    return 0;
}

}  // namespace

void aUpgCtrlRegister(amb_register_info_t* info)
{
    upgLog(DBG_LEVEL_API, "call %s\n", __func__);
    // Once the application is initialised, info is left as the caller passed it.
    if (gCtrl.fgInited.load()) {
        upgLog(DBG_LEVEL_ERROR, "Upg control already inited");
        return;
    }
    amb_fill_register_info(info, UPG_CTRL_APP_NAME, {upgCtrlAppStart, upgCtrlAppExit, upgCtrlAppProcessMsg}, kSizes);
}

// Builds the state in order of need: status and logging lock first, then curl, the console table
// and the timer record, with the periodic check armed last. A repeated start returns 0 and changes
// nothing.
int32_t upgCtrlAppStart(const char*, handle_t app_handle)
{
    if (gCtrl.fgInited.load()) {
        upgLog(DBG_LEVEL_ERROR, "<UPG_CTRL>upg control already inited");
        return 0;
    }
    upgCtrlResetStatus();
    gCtrl.hAppHandle = app_handle;
    gCtrl.prTimer = nullptr;
    if (upgCtrlInitLoggingMutex() != 0) {
        upgLog(DBG_LEVEL_ERROR, "<UPG_CTRL>Init logging Mutex lock failed");
        return -1;
    }
    upgLog(DBG_LEVEL_API, "WARNING: Doing curl_global_init, it is not thread safe, ensure there is not any other curl "
                          "thread runing in the program!!");
    // libcurl wants this done before other threads use it, so it happens here and not in the
    // download thread.
    curl_global_init(CURL_GLOBAL_ALL);
    const int32_t attached = upgCtrlAttachCliCmdTable();
    // A console that is not up yet is no error; the commands are then just not offered.
    if (attached != CLIR_OK && attached != CLIR_NOT_INIT) {
        upgLog(DBG_LEVEL_ERROR, "attach CLI cmd failed");
        return -1;
    }
    if (u_timer_create(&gCtrl.prTimer) != 0) {
        upgLog(DBG_LEVEL_ERROR, "create timer failed");
        return -1;
    }
    // Raised before the timer is armed, because upgCtrlAppProcessMsg refuses its messages until
    // then.
    gCtrl.fgInited.store(true);
    upgCtrlSetStatus(UPG_STATUS_IDLE);
    if (upgCtrlStartTimer() != 0) {
        upgLog(DBG_LEVEL_ERROR, "check timer failed");
        return -1;
    }
    return 0;
}

// Takes things down in reverse: the timer goes first so that no further check is posted, and the
// download thread must have ended before logging and curl are closed, since cleaning curl up under
// a running transfer is not allowed.
int32_t upgCtrlAppExit(handle_t, uint32_t)
{
    if (gCtrl.prTimer != nullptr) {
        u_timer_stop(gCtrl.prTimer);
        u_timer_delete(gCtrl.prTimer);
        // Cleared so that a second exit does not stop and free the same record again.
        gCtrl.prTimer = nullptr;
    }
    stopDownloadThread();
    upgCtrlLoggingDeinit();
    upgLog(DBG_LEVEL_API, "WARNING: Doing curl_global_cleanup, it is not thread safe, ensure there is not any other "
                          "curl thread runing in the program!");
    curl_global_cleanup();
    u_cli_detach_cmd_tbl(kUpgCtrlTable, CLI_GRP_APP, kCliMask, 0);
    gCtrl.fgInited.store(false);
    return 0;
}

// Entry point for the application's messages. Handler results are dropped and unknown ids ignored,
// so once initialised it returns 0.
int32_t upgCtrlAppProcessMsg(handle_t, uint32_t msg_id, const void* payload, uint32_t size)
{
    if (!gCtrl.fgInited.load()) {
        upgLog(DBG_LEVEL_ERROR, "upg contorl not init");
        return -1;
    }
    switch (msg_id) {
    case E_APP_MSG_TYPE_TIMER:
        upgCtrlTimerMsgHandle(payload, size);
        break;
    case E_APP_MSG_TYPE_STATE_MNGR:
        upgCtrlSmMsgHandle(payload, size);
        break;
    case E_APP_MSG_TYPE_UPG_INTERNAL:
        upgCtrlInternalMsgHandle(payload, size);
        break;
    case DM_BRDCST_MSG_USB_MNT:
        upgCtrlUsbMntBrdcstHandle(payload, size);
        break;
    default:
        break;
    }
    return 0;
}

// Looks the receiver up by name for each message and sends the encoded form, not the struct. The
// message id is E_APP_MSG_TYPE_UPG_INTERNAL whatever application is named.
int32_t upgCtrlSendMsg(const upg_ctrl_msg* msg, const char* app_name)
{
    handle_t app = 0;
    if (u_am_get_app_handle_from_name(&app, app_name) != 0) {
        upgLog(DBG_LEVEL_ERROR, "get app handle by name failed");
        return -1;
    }
    uint8_t body[UPG_CTRL_MSG_SIZE];
    upgCtrlMsgEncode(msg, body, sizeof body);
    if (u_app_send_msg(app, E_APP_MSG_TYPE_UPG_INTERNAL, body, sizeof body, nullptr, 0) != 0) {
        upgLog(DBG_LEVEL_ERROR, "send msg failed");
        return -1;
    }
    return 0;
}

// Queues the request to this application itself, so the download thread is created on the
// application's thread even when ota_dl asked for it from the console.
int32_t upgCtrlDownloadFirmware(void)
{
    const upg_ctrl_msg msg{MSG_FROM_UPG_CONTROL, UPG_MSG_DOWNLOAD, nullptr};
    const int32_t result = upgCtrlSendMsg(&msg, UPG_CTRL_APP_NAME);
    if (result != 0) {
        upgLog(DBG_LEVEL_ERROR, " [UPG_FAILED_ERR] send msg failed:%d\n", result);
    }
    return result;
}

// dlLock is held across the check, the creation and the setting of dlRunning, so two requests
// cannot both start a thread. The thread handle is dropped; dlRunning and dlEnded stand in for a
// join.
int32_t upgCtrlCreateDownloadThread(void)
{
    upgLog(DBG_LEVEL_API, "request to download firmware");
    std::lock_guard<std::mutex> guard(gCtrl.dlLock);
    os_thread_t thread = nullptr;
    const int32_t result = gCtrl.dlRunning ? -1
                                           : uThreadCreate(&thread, UPG_DL_THREAD_NAME, kDlThreadStack,
                                                           kDlThreadPriority, downloadThreadMain, 0, nullptr);
    if (result != 0) {
        upgLog(DBG_LEVEL_ERROR, " [UPG_FAILED_ERR] upgCtrlCreateDownloadThread failed");
        // No thread will ever report: the attempt ends here.
        upgCtrlSetStatus(UPG_STATUS_FAILED);
        return result;
    }
    // A thread that ends at once still blocks on dlLock until this is set; without the lock its
    // false could be overwritten by this true, and exit would wait forever.
    gCtrl.dlRunning = true;
    return 0;
}

int32_t upgCtrlFlashData(UpgDlControl* ctrl)
{
    upgLog(DBG_LEVEL_API, "request to flash package data");
    return ctrl->mLowMemMode ? upgCtrlSegFlashPkgData(ctrl) : upgCtrlFlashPkgData(ctrl);
}

int32_t upgCtrlFlashPkgData(UpgDlControl* ctrl)
{
    char cmd[kCmdLen];
    // Stays -1 if the path is refused or the command is too long, so those cases take the same
    // failure path as a failing program.
    int status = -1;
    const auto package = shellWordQuoted(ctrl->mSavePath, ShellWord::Path);
    if (!package) {
        upgLog(DBG_LEVEL_ERROR, "package path refused: %s\n", ctrl->mSavePath);
    } else if (buildCmd(cmd, "quellip %s", package->c_str())) {
        upgLog(DBG_LEVEL_INFO, "call quellip program: %s\n", cmd);
        status = quorid_exec(cmd, 0);
    }
    if (status != 0) {
        upgLog(DBG_LEVEL_ERROR, "quellip return err: %d\n", status);
        upgCtrlSetStatus(UPG_STATUS_CANCELLED);
    }
    // Done after success and failure alike, and after the status is set: the download side waits
    // on this flag and must find CANCELLED there if the flash failed.
    upgDownloadWakeUp(ctrl, &ctrl->mIsRequestDone);
    return status;
}

// Finishes an attempt. A done message alone is not enough: a failed flash has left CANCELLED
// behind, and then neither the ID is saved nor the system rebooted. The ID is saved before the
// reboot, and if that fails there is no reboot.
int32_t upgCtrlUpgradeDone(void)
{
    const uint32_t status = upgCtrlGetStatus();
    if (status == UPG_STATUS_CANCELLED || status == UPG_STATUS_FAILED) {
        upgLog(DBG_LEVEL_ERROR, "upgrade failed, status:%u\n", status);
        upgLog(DBG_LEVEL_ERROR, "[UPG_FAILED_ERR] upgrade failed!");
        return -1;
    }
    const int32_t saved = upgCtrlSaveNewId();
    if (saved != 0) {
        upgLog(DBG_LEVEL_ERROR, "upgCtrlSaveNewId failed");
        // The next check must be able to start a new attempt.
        upgCtrlSetStatus(UPG_STATUS_FAILED);
        upgCtrlLoggingDeinit();
        return saved;
    }
    upgCtrlSetStatus(UPG_STATUS_DONE);
    upgLog(DBG_LEVEL_INFO, " [UPG_SUCCESS] upgrade done! reboot system!");
    upgCtrlFlashLogFile();
    quorid_exec(UPG_REBOOT_CMD, 0);
    return 0;
}

int32_t upgCtrlUpgradeFailed(void)
{
    upgCtrlSetStatus(UPG_STATUS_FAILED);
    upgLog(DBG_LEVEL_ERROR, "[UPG_FAILED_ERR] upgrade failed!");
    upgCtrlLoggingDeinit();
    return 0;
}

// The periodic check. It returns 0 when there is nothing to do, both outside the window and when
// the attempt cannot be claimed; at 3:59 the hour is 3 and it stops, at 6:59 it goes on, at 7:00
// it stops again.
int32_t upgCtrlCheckUpgrade(void)
{
    struct tm now {};
    if (sbWallClockLocal(&now) != 0) {
        upgLog(DBG_LEVEL_ERROR, "get localtime failed");
        return -1;
    }
    upgLog(DBG_LEVEL_INFO, "current time:%2d:%2d\n", now.tm_hour, now.tm_min);
    if (now.tm_hour < kWindowFirstHour || now.tm_hour > kWindowLastHour) {
        return 0;
    }
    uint32_t seen = 0;
    // Checking and taking the attempt is one call, so the timer's check and ota_dl do not both
    // start a download; seen receives the status that stood in the way.
    if (!upgCtrlClaimAttempt(true, &seen)) {
        upgLog(DBG_LEVEL_INFO,
               seen == UPG_STATUS_DONE ? "already upgrade done, need to reboot system" : "system is under upgrading");
        return 0;
    }
    return startAttempt("check ID info failed", "download firmware failed");
}

// The ota_dl command: the same attempt as the periodic check but at any hour. Its arguments are
// ignored.
int32_t upgCtrlUpgradeTest(int, char**)
{
    uint32_t seen = 0;
    if (!upgCtrlClaimAttempt(false, &seen)) {
        upgLog(DBG_LEVEL_INFO, "system is now upgrading");
        return 0;
    }
    return startAttempt(" [UPG_FAILED_ERR] upgCtrlCheckIdInfo failed", "upgCtrlDownloadFirmware failed");
}

// Flashes from the stick's mount path and returns 0 only if the program ran and reported 0. It
// posts nothing to the progress queue; upgCtrlSmMsgHandle does that around it.
int32_t upgCtrlUsbUpgradeEvent(void)
{
    char path[DM_MNT_PATH_LEN];
    if (mountPath(path, sizeof path) != 0) {
        return -1;
    }
    const auto stick = shellWordQuoted(path, ShellWord::Path);
    char cmd[kCmdLen];
    if (!stick || !buildCmd(cmd, "quellip %s", stick->c_str())) {
        return -1;
    }
    upgLog(DBG_LEVEL_INFO, "update Upgrade partitions");
    if (quorid_exec(cmd, 0) != 0) {
        upgLog(DBG_LEVEL_ERROR, "update Upgrade partitions failed");
        return -1;
    }
    return 0;
}

// Flashes the recovery partitions from the stick's update.zip, renames the package and reboots
// towards recovery. Failures up to the flash stop it with -1 before anything is renamed; after the
// flash, only a failed reboot command does.
int32_t upgCtrlUsbMountEventHandle(void)
{
    char path[DM_MNT_PATH_LEN];
    if (mountPath(path, sizeof path) != 0) {
        return -1;
    }
    char package[kCmdLen];
    // At most 95 characters of the path plus the 18 of the suffix make 113, well within the
    // buffer.
    snprintf(package, sizeof package, "%.*s/update/update.zip", static_cast<int>(kMntPathMax), path);
    upgLog(DBG_LEVEL_INFO, "USB upgrade file:%s\n", package);
    if (access(sb::path(package).c_str(), F_OK) != 0) {
        upgLog(DBG_LEVEL_ERROR, "access package from USB failed");
        return -1;
    }
    // Words of the mount path, which mountPath found plain, and of fixed names.
    const std::string dir = path;
    const auto zip = shellWordQuoted(dir + "/update/update.zip", ShellWord::Path);
    const auto stick = shellWordQuoted(dir + "/", ShellWord::Path);
    const auto normal = shellWordQuoted(dir + "/update/update_normal.zip", ShellWord::Path);
    if (!zip || !stick || !normal) {
        return -1;
    }
    char cmd[kCmdLen];
    upgLog(DBG_LEVEL_INFO, "update recovery partitions");
    // The || runs the program only if the whole line fitted in cmd.
    if (!buildCmd(cmd, "quellip %s %s", zip->c_str(), stick->c_str()) || quorid_exec(cmd, 0) != 0) {
        upgLog(DBG_LEVEL_ERROR, "update recovery partitions failed");
        return -1;
    }
    upgLog(DBG_LEVEL_INFO, "upgrade recovery done, change name and reboot to recovery");
    // Once renamed, the package is no longer the update.zip looked for above, so the same stick
    // does not start this again. A failed rename does not hold up the reboot.
    if (buildCmd(cmd, "mv %s %s", zip->c_str(), normal->c_str())) {
        (void)quorid_exec(cmd, 0);
    }
    // A failure here is only logged, and the plain reboot below is still tried.
    if (quorid_exec("quellip reboot-recovery", 0) != 0) {
        upgLog(DBG_LEVEL_ERROR, "quellip reboot-recovery failed");
    }
    if (quorid_exec(UPG_REBOOT_CMD, 0) != 0) {
        upgLog(DBG_LEVEL_ERROR, "system reboot failed");
        return -1;
    }
    return 0;
}

// Arms the periodic check; the first one comes a full 10 minutes after the start, not at once.
// prTimer must already have been created.
int32_t upgCtrlStartTimer(void)
{
    upgLog(DBG_LEVEL_INFO, "upgrade checking timer start");
    u_timer_stop(gCtrl.prTimer);
    const timer_param_t param{gCtrl.prTimer, kCheckPeriodMs, TIMER_MODE_REPEAT};
    const uint32_t kind = kTimerKindCheck;
    // The service copies the word, so passing the address of a local is fine; each expiry delivers
    // it to upgCtrlTimerMsgHandle.
    if (u_timer_start(gCtrl.hAppHandle, &param, &kind, sizeof kind) != 0) {
        upgLog(DBG_LEVEL_ERROR, "start timer fail");
        return -1;
    }
    return 0;
}

int32_t upgCtrlAttachCliCmdTable(void)
{
    // Exit detaches with the same table, group and mask, so the two calls must be changed
    // together.
    return u_cli_attach_cmd_tbl(kUpgCtrlTable, CLI_GRP_APP, kCliMask, 0);
}
