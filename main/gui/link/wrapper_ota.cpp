/*
 * Takes an update file in pieces, stores it in the download directory and, once the announced size
 * is reached, queues it for a worker thread that installs it. The setting passes through
 * guiWrapperOtaSettingSet first: download start opens the file it names, and each piece moves its
 * offset forward. The worker hands a module's file to the HDMI or 5.8G upgrader, or unpacks a
 * system archive into the slot that is not running and then switches the boot flags. One object
 * holds the shared state under its mutex, while a separate semaphore keeps outgoing replies apart.
 * Init has to come before the other calls, because a reply without the semaphore is dropped and no
 * worker would take the list.
 */
#include "main/gui/link/wrapper_ota.h"

#include "common/shell_word/shell_word.h"
#include "common/support/support.h"
#include "main/gui/link/link_log.h"
#include "main/gui/link/protocol_ota.h"
#include "main/gui/link/wireless_drv.h"
#include "main/gui/link/wireless_protocol.h"
#include "main/gui/link/wrapper_hdmi_upgrade.h"
#include "main/gui/link/wrapper_wavrel_upgrade.h"
#include "main/gui/msg/gui_msg.h"
#include "main/gui/wrapper/wrapper_nand.h"
#include "main/mw/os_pthread/os_sema.h"
#include "platform/quorid/quorid.h"
#include "platform/sbdev/sb_popen.h"
#include "platform/sbroot/sb_root.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// Each row is a destination path below the target slot's root, joined without a separator, so it
// has to begin with a slash. The unpacked file is looked up by the row's last component alone: a
// row /x/y comes from y in the decompress directory. Of two rows with the same last component, the
// first to be installed moves the file away.
const char gGuiWrapperOtaUpgFileList[OTA_UPG_FILE_LIST_ROWS][OTA_UPG_FILE_PATH_SIZE] = {
#include "main/gui/link/wrapper_ota_file_list.inc"
};

namespace {

using std::chrono::milliseconds;

// Set at the wrapper layer's start, read on the OTA thread.
std::atomic<int32_t (*)(void*)> gFactoryReset{nullptr};

// This directory and the decompress directory are emptied with rm -rf, so nothing that has to last
// may be put in them. The chmod script lies beside them for that reason too: a clean-up leaves it
// in place.
constexpr const char* kDownloadDir = "/data/tmp/download";
constexpr const char* kDecompressDir = "/data/tmp/decompress";
constexpr const char* kTargetRecovery = "/data/ota/recovery";
constexpr const char* kTargetSystemA = "/data/ota/system_a";
constexpr const char* kChmodScript = "/data/tmp/ota_chmod.sh";
constexpr const char* kMtdNumCmd = "cat /sys/class/ubi/ubi0/mtd_num";
// The number the mtd command prints when the running system is slot A; another number counts as
// the other slot.
constexpr int kSlotAUbiMtd = 8;

// Bounds the fixed frame buffer in guiWrapperOtaSndPacket. The replies built here carry one or two
// bytes.
constexpr uint32_t kPayloadMax = 4;
constexpr uint8_t kPermitted = 0;
constexpr uint8_t kRefused = 1;
constexpr uint8_t kFileComplete = 3;
constexpr uint32_t kUpgradePercentModule = 7;  // the OTA download on the GUI's display
constexpr uint32_t kSystemResends = 3;
// Counts status checks, not pauses: the last check gives up without waiting, so 120 checks at the
// default 1000 ms step make 119 pauses, about two minutes.
constexpr uint32_t kWaitSteps = 120;
constexpr uint32_t kIoTries = 5;
constexpr auto kIoPause = milliseconds(20);
constexpr uint32_t kCmdRepeats = 6;  // one budget for the failed commands of one update
constexpr auto kCmdPause = milliseconds(50);

// The distinct values serve the caller's branches here; the peer gets just 0 or 1 in the result
// packet.
enum OtaUpdateResult : int32_t {
    OTA_UPDATE_OK = 0,
    OTA_UPDATE_HDMI_FAIL = -1,
    OTA_UPDATE_RX_FAIL = -2,
    OTA_UPDATE_TX_FAIL = -3,
    OTA_UPDATE_UNZIP_FAIL = -4,
    OTA_UPDATE_SCRIPT_FAIL = -5,
    OTA_UPDATE_MOVE_FAIL = -6,
    OTA_UPDATE_FLAGS_FAIL = -7,
};

// A copy of what the worker needs, so a setting that arrives later does not change an install
// already queued.
struct UpgradeEntry {
    uint32_t mod;
    std::string file_name;
    uint32_t ota_method;
};

struct FileCloser {
    void operator()(FILE* f) const
    {
        if (f != nullptr) {
            fclose(f);
        }
    }
};

// The OTA object. `lock` guards the setting, the download file, the upgrade list and `running`;
// the unpack thread (pieces, upgrade stop), the GUI thread (answer, download on and off) and the
// OTA thread all reach them.
struct OtaObj {
    std::mutex lock;
    std::condition_variable wake;
    OtaSetting setting{};
    // Atomic because the link-lost reply reads it without the lock. OTA_MOD_E_MAX means that
    // nothing is being installed.
    std::atomic<uint32_t> cur_mod{OTA_MOD_E_MAX};
    // Null while no transfer is open; pieces that arrive then are dropped.
    FILE* download = nullptr;
    // Besides ending the worker's loop, clearing this cuts short its pauses, which wait on the
    // same condition variable.
    bool running = false;
    std::thread thread;
    std::deque<UpgradeEntry> list;
    std::atomic<uint8_t> init{0};
    std::atomic<sema_t*> sema{nullptr};
    // Held shared by every reply and exclusively while the semaphore is created or destroyed: the
    // unpack and GUI threads may still be answering when exit comes.
    std::shared_mutex semaLife;
    // UINT32_MAX equals no uint8_t percent, so the first one after a download start is posted even
    // if the previous transfer ended on the same number.
    std::atomic<uint32_t> lastPercent{UINT32_MAX};
    std::atomic<uint32_t> waitStepMs{1000};
    std::atomic<uint32_t> resendMs{1000};

    // A process that ends without Exit stops and joins the OTA thread here, as Exit would: a thread
    // left joinable aborts the process on its way out.
    ~OtaObj()
    {
        {
            // The guard's block ends before the join: the worker needs this mutex to see that
            // running is false, and joining with it held would deadlock.
            std::lock_guard<std::mutex> guard(lock);
            running = false;
            wake.notify_all();
        }
        if (thread.joinable()) {
            thread.join();
        }
    }
} gGuiWrapperOtaThisObj;

// A path word of a command line: checked and quoted, or none when it is not plain.
using Word = std::optional<std::string>;
Word word(const std::string& path)
{
    return shellWordQuoted(path, ShellWord::Path);
}

// A command line of fixed text and words; none when one of the words was refused.
Word line(std::initializer_list<Word> pieces)
{
    // One refused word voids the whole line, so a command is not run with a hole where a path
    // should be.
    std::string out;
    for (const Word& piece : pieces) {
        if (!piece) {
            return std::nullopt;
        }
        out += *piece;
    }
    return out;
}

// A name the app may give: plain, short, of a strict character set, and terminated in its field.
bool plainFileName(const char* field, size_t size)
{
    // The search stops at the field's size, so a name that fills the field without a terminator is
    // refused instead of being read past its end.
    const void* nul = std::memchr(field, '\0', size);
    if (nul == nullptr) {
        return false;
    }
    const size_t len = static_cast<size_t>(static_cast<const char*>(nul) - field);
    if (len > OTA_FILE_NAME_MAX) {
        return false;
    }
    return shellWordIsPlain(std::string_view(field, len), ShellWord::Name);
}

std::string downloadPath(const std::string& name)
{
    return std::string(kDownloadDir) + "/" + name;
}

// Waits up to `span`, or less when the OTA thread is being stopped; false then.
bool pauseWhileRunning(milliseconds span)
{
    auto& ota = gGuiWrapperOtaThisObj;
    std::unique_lock<std::mutex> lk(ota.lock);
    // wait_for returns the predicate's value, true when a stop was asked for, hence the negation.
    // A notify for a new list entry does not end the pause, since the predicate is still false.
    // The caller must not hold the lock.
    return !ota.wake.wait_for(lk, span, [&ota] { return !ota.running; });
}

void guiMsgSnd(uint16_t id, const uint8_t* data, uint8_t len)
{
    // The length is not checked against the message's data field, so a caller has to keep it
    // within that. The largest message here is the eight bytes of the percent display.
    GuiMsg msg{};
    msg.msg_id = id;
    msg.msg_size = len;
    if (data != nullptr && len != 0) {
        std::memcpy(msg.data, data, len);
    }
    guiManagerAppMsgSnd(&msg);
}

void guiWrapperOtaLock(void)
{
    // guiWrapperOtaSndPacket has already checked for a null semaphore and holds semaLife shared,
    // so the pointer loaded here stays valid until the matching unlock.
    sema_t* sema = gGuiWrapperOtaThisObj.sema.load();
    if (sema == nullptr || uSemaLock(sema, SEMA_OPTION_WAIT) != 0) {
        DBG_MOD_ERR(gOtaDbg, "Err: Call API uSemaLock fail!");
    }
}

void guiWrapperOtaUnLock(void)
{
    sema_t* sema = gGuiWrapperOtaThisObj.sema.load();
    if (sema == nullptr || uSemaUnlock(sema) != 0) {
        DBG_MOD_ERR(gOtaDbg, "Err: Call API uSemaUnlock fail!");
    }
}

// Runs a command line; one with a refused word is never run (-1).
int32_t shell(const Word& command)
{
    if (!command) {
        DBG_MOD_ERR(gOtaDbg, "a word outside the plain characters: command not run");
        return -1;
    }
    return quorid_exec(command->c_str(), 0);
}

void guiWrapperOtaFileChmod(const std::string& path, bool exec)
{
    // Both commands work on whole trees and neither status reaches the caller. Downloads get 666;
    // unpacked system files get 775 so that they can be run.
    shell(line({"chown -R system:system ", word(path)}));
    shell(line({exec ? "chmod -R 775 " : "chmod -R 666 ", word(path)}));
}

std::string guiWrapperOtaFileNameGet(const std::string& path)
{
    // Without a separator the whole path is the name; with one at the very end the result is
    // empty. "/a/b.so" gives "b.so".
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool guiWrapperOtaDirIsExist(const std::string& path)
{
    // True for a plain file as well as a directory; the callers here ask about files.
    struct stat st {};
    return stat(sb::path(path).c_str(), &st) == 0;
}

void guiWrapperOtaFileDelete(const std::string& path)
{
    shell(line({"rm -rf ", word(path)}));
}

void guiWrapperOtaFileDeleteAll(void)
{
    shell(line({"rm -rf ", word(kDownloadDir), "/*"}));
    shell(line({"rm -rf ", word(kDecompressDir), "/*"}));
}

void guiWrapperOtaPercentDisp(uint8_t percent)
{
    // The exchange stores and compares in one step, so a run of pieces with the same percent posts
    // a single message.
    if (gGuiWrapperOtaThisObj.lastPercent.exchange(percent) == percent) {
        return;
    }
    std::array<uint8_t, 8> data{};  // u32 module, u16 percent, u8 reboot, u8 factory reset
    // Both numbers are little-endian: 45 percent goes out as 07 00 00 00 2D 00 00 00, with the two
    // reset bytes left at zero.
    sb::storeLe32(data.data(), kUpgradePercentModule);
    sb::storeLe16(data.data() + 4, percent);
    guiMsgSnd(E_GUI_SYS_EVT_UPGRADE_PERCENT, data.data(), static_cast<uint8_t>(data.size()));
}

// Flushes to the medium and closes; false when the close failed.
bool syncAndClose(FILE* f)
{
    // The order matters: fflush hands stdio's buffer to the kernel and fsync then pushes it to the
    // medium. The other way round, bytes still in the buffer would miss the fsync.
    fflush(f);
    fsync(fileno(f));
    return fclose(f) == 0;
}

// Called with the object's lock held.
void guiWrapperOtaUpgradeListAdd(uint32_t mod, const std::string& name, uint32_t otaMethod)
{
    auto& ota = gGuiWrapperOtaThisObj;
    if (mod >= OTA_MOD_E_MAX) {
        return;
    }
    DBG_MOD_API(gOtaDbg, "mod=%d", static_cast<int>(mod));
    ota.list.push_back({mod, name, otaMethod});
    ota.wake.notify_all();
}

// Repeats a failed command while the update's shared budget lasts; the last status.
int32_t runWithRepeats(const Word& command, uint32_t* budget, const char* again)
{
    int32_t status = shell(command);
    // A refused command returns -1 at once and costs no budget. The first run of a command is free
    // too: with a budget of 6, an unzip that fails twice and then succeeds leaves 4 repeats for
    // the steps after it.
    while (command && status != 0 && *budget > 0) {
        --*budget;
        DBG_MOD_ERR(gOtaDbg, "%s", again);
        std::this_thread::sleep_for(kCmdPause);
        status = shell(command);
    }
    return status;
}

// 0 when the module's upgrader finished within the bound.
int32_t guiWrapperOtaWaitUpdateDone(uint32_t mod)
{
    // A status of 0 says that the upgrader is no longer at work, not that it succeeded: a stop
    // clears it as well. moduleUpdate therefore asks for the result separately.
    auto running = [mod] {
        return mod == OTA_MOD_E_HDMI ? guiWrapperHdmiUpgradeStsGet() : guiWrapperWavrelUpgradeStsGet();
    };
    uint32_t left = kWaitSteps;
    for (;;) {
        const uint8_t cond = running();
        DBG_MOD_API(gOtaDbg, "cond = %d", cond);
        if (cond == 0) {
            std::this_thread::sleep_for(milliseconds(10));
            return 0;
        }
        DBG_MOD_API(gOtaDbg, "timeout_msec=%d", static_cast<int>(left));
        // The count is checked before the pause, so the last round returns without another wait. A
        // shutdown during the pause gives the same -1 as running out of steps.
        if (--left == 0 || !pauseWhileRunning(milliseconds(gGuiWrapperOtaThisObj.waitStepMs.load()))) {
            return -1;
        }
    }
}

int32_t moduleUpdate(uint32_t mod, const std::string& path)
{
    if (mod == OTA_MOD_E_HDMI) {
        // The tests run in this order and stop at the first failure: an upgrader that did not
        // start is not waited for, and its result is read after the wait.
        if (guiWrapperHdmiUpgradeStart(GUI_WRAPPER_HDMI_UPG_ORIGIN_OTA, path.c_str()) != 0 ||
            guiWrapperOtaWaitUpdateDone(mod) != 0 || guiWrapperHdmiUpgradeResultGet() != GUI_WRAPPER_HDMI_UPG_RESULT_DONE) {
            DBG_MOD_ERR(gOtaDbg, "HDMI Upgrade fail!");
            return OTA_UPDATE_HDMI_FAIL;
        }
        return OTA_UPDATE_OK;
    }
    // Whatever is not HDMI or RX is handled as TX, so the caller passes no other module than these
    // three.
    const bool rx = mod == OTA_MOD_E_WAVREL_RX;
    if (guiWrapperWavrelUpgradeStart(1, rx ? 1 : 0, path.c_str()) != 0 || guiWrapperOtaWaitUpdateDone(mod) != 0 ||
        guiWrapperWavrelUpgradeResultGet() != GUI_WRAPPER_WAVREL_UPG_RESULT_DONE) {
        DBG_MOD_ERR(gOtaDbg, "%s", rx ? "5.8G RX Upgrade fail!" : "5.8G TX Upgrade fail!");
        return rx ? OTA_UPDATE_RX_FAIL : OTA_UPDATE_TX_FAIL;
    }
    return OTA_UPDATE_OK;
}

int32_t systemUpdate(const std::string& path)
{
    // Shared by the unzip and by each row's script and move, so a medium that keeps failing cannot
    // multiply the repeats by the number of files.
    uint32_t budget = kCmdRepeats;
    // The -o option overwrites leftovers of an earlier unpack without asking; a prompt would hold
    // up the worker.
    const Word unzip = line({"unzip -o ", word(path), " -d ", word(kDecompressDir)});
    DBG_MOD_API(gOtaDbg, "start to decompress zip file, using cmd: %s ", unzip ? unzip->c_str() : "(refused)");
    if (runWithRepeats(unzip, &budget, "decompress file fail, try again") != 0) {
        DBG_MOD_ERR(gOtaDbg, "Decompress fail!");
        return OTA_UPDATE_UNZIP_FAIL;
    }
    // The install goes to the slot that is not running: with slot A running the files go under
    // recovery, otherwise under system_a.
    const char* target = guiWrapperOtaRunPartIsAChk() != 0 ? kTargetRecovery : kTargetSystemA;
    for (const auto& row : gGuiWrapperOtaUpgFileList) {
        const std::string src = std::string(kDecompressDir) + "/" + guiWrapperOtaFileNameGet(row);
        // An archive may carry part of the list. A row whose file was not unpacked is skipped, and
        // the target keeps what it has there.
        if (!guiWrapperOtaDirIsExist(src)) {
            DBG_MOD_API(gOtaDbg, "No file %s ", src.c_str());
            continue;
        }
        const std::string dst = std::string(target) + row;
        // Done before the move, as mv takes the file's mode along to its destination.
        guiWrapperOtaFileChmod(src, true);
        // A step that fails ends the install: no half-installed tree may become the boot slot.
        if (runWithRepeats(line({"source ", word(kChmodScript), " ", word(dst)}), &budget,
                           "source shell fail, try again") != 0) {
            return OTA_UPDATE_SCRIPT_FAIL;
        }
        if (runWithRepeats(line({"mv ", word(src), " ", word(dst)}), &budget, "replace file fail, try again") != 0) {
            return OTA_UPDATE_MOVE_FAIL;
        }
    }
    // The boot flags change after the last move, so an install that stopped earlier leaves the
    // boot choice as it was.
    return guiWrapperOtabootPartitionSet() == 0 ? OTA_UPDATE_OK : OTA_UPDATE_FLAGS_FAIL;
}

int32_t guiWrapperOtaFileUpdate(uint32_t mod, const std::string& name)
{
    const std::string path = downloadPath(name);
    DBG_MOD_API(gOtaDbg, "mod = %d!", static_cast<int>(mod));
    int32_t r = OTA_UPDATE_OK;
    switch (mod) {
    case OTA_MOD_E_HDMI:
    case OTA_MOD_E_WAVREL_RX:
    case OTA_MOD_E_WAVREL_TX:
        r = moduleUpdate(mod, path);
        break;
    case OTA_MOD_E_SYSTEM:
        r = systemUpdate(path);
        break;
    default:
        return OTA_UPDATE_OK;
    }
    // A failed file is deleted so that it does not linger under its name. After a success, a
    // module's file stays in the download directory, while a system archive is removed later by
    // guiWrapperOtaUpgradeStart.
    if (r != OTA_UPDATE_OK) {
        if (mod == OTA_MOD_E_SYSTEM) {
            DBG_MOD_ERR(gOtaDbg, "update file fail, delete decompress directory!");
            shell(line({"rm -rf ", word(kDecompressDir), "/*"}));
        }
        guiWrapperOtaFileDelete(path);
    }
    return r;
}

void guiWrapperOtaUpgradeStart(const UpgradeEntry& e)
{
    if (e.mod >= OTA_MOD_E_MAX || e.file_name.empty()) {
        DBG_MOD_ERR(gOtaDbg, "param error!");
        return;
    }
    const int32_t r = guiWrapperOtaFileUpdate(e.mod, e.file_name);
    // First byte 0 for success or 1 for failure, then the module.
    const std::array<uint8_t, 2> result = {static_cast<uint8_t>(r != 0 ? 1 : 0), static_cast<uint8_t>(e.mod)};
    guiWrapperOtaSndPacket(OTA_CMD_UPGRADE_RESULT, result.size(), result.data());
    const uint8_t mod = static_cast<uint8_t>(e.mod);
    guiMsgSnd(E_GUI_SYS_EVT_OTA_UPGRADE_DONE, &mod, 1);
    DBG_MOD_API(gOtaDbg, "mod=%d!", static_cast<int>(e.mod));
    if (e.mod != OTA_MOD_E_SYSTEM) {
        return;
    }
    // The system result is sent again up to three times, so with the first send it goes out four
    // times over about three seconds at the default pause. A shutdown ends the repeats early but
    // still runs the clean-up below.
    for (uint32_t retry = 0; retry < kSystemResends; ++retry) {
        if (!pauseWhileRunning(milliseconds(gGuiWrapperOtaThisObj.resendMs.load()))) {
            break;
        }
        DBG_MOD_API(gOtaDbg, "retry_cnt=%d!", static_cast<int>(retry));
        guiWrapperOtaSndPacket(OTA_CMD_UPGRADE_RESULT, result.size(), result.data());
    }
    guiWrapperOtaFileDeleteAll();
    DBG_MOD_API(gOtaDbg, "ota_method=%d!", static_cast<int>(e.ota_method));
    // The settings are reset only for a system that was installed: a failed install keeps them.
    if (e.ota_method == 1 && r == 0) {
        DBG_MOD_API(gOtaDbg, "DSP_RESET!");
        uint8_t withWireless = 0;
        // Loaded once into a local, so the pointer tested is the one called even if another is
        // registered meanwhile. None registered means no reset.
        if (const auto reset = gFactoryReset.load(); reset != nullptr) {
            reset(&withWireless);
        }
    }
}

void guiWrapperOtaUpgradeThread(void)
{
    auto& ota = gGuiWrapperOtaThisObj;
    std::unique_lock<std::mutex> lk(ota.lock);
    // Clearing running ends the loop even with entries still queued; Exit then discards them.
    while (ota.running) {
        if (ota.list.empty()) {
            // A bare wait is enough because the loop tests running and the list again after each
            // wake, including a spurious one.
            ota.wake.wait(lk);
            continue;
        }
        const UpgradeEntry e = ota.list.front();
        ota.list.pop_front();
        ota.cur_mod = e.mod;
        // The install runs unlocked. Its pauses take this same mutex, so holding it would
        // deadlock, and the other threads need it for downloads and stops in the meantime.
        lk.unlock();
        DBG_MOD_API(gOtaDbg, "mod=%d", static_cast<int>(e.mod));
        guiWrapperOtaUpgradeStart(e);
        lk.lock();
        ota.cur_mod = OTA_MOD_E_MAX;
    }
}

}  // namespace

void guiWrapperOtaFactoryResetRegister(int32_t (*reset)(void* withWireless))
{
    gFactoryReset = reset;
}

void guiWrapperOtaInit(void)
{
    auto& ota = gGuiWrapperOtaThisObj;
    // A second Init without an Exit between returns here; assigning a new thread over a joinable
    // one would terminate the process.
    if (ota.init.load() != 0) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(ota.lock);
        ota.setting = OtaSetting{};
        ota.list.clear();
        ota.cur_mod = OTA_MOD_E_MAX;
        // Set before the thread starts, otherwise the worker could find it false and return at
        // once.
        ota.running = true;
    }
    sema_t* sema = nullptr;
    // A failure leaves the pointer null: the worker still starts and installs, but replies are
    // dropped in guiWrapperOtaSndPacket.
    if (uSemaCreate(&sema, SEMA_TYPE_MUTEX, 1) != 0) {
        DBG_MOD_ERR(gOtaDbg, "creat ota sema lock fialed!");
    }
    {
        std::unique_lock<std::shared_mutex> life(ota.semaLife);
        ota.sema = sema;
    }
    ota.thread = std::thread(guiWrapperOtaUpgradeThread);
    ota.init = 1;
    DBG_MOD_API(gOtaDbg, "*************end");
}

void guiWrapperOtaExit(void)
{
    auto& ota = gGuiWrapperOtaThisObj;
    // The exchange lets one caller through, so a repeated or concurrent Exit does not join or free
    // twice.
    if (ota.init.exchange(0) == 0) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(ota.lock);
        ota.running = false;
        ota.wake.notify_all();
    }
    // The worker is joined before the semaphore goes, as it may still send a result on its way
    // out. The lock is free here because the worker takes it to see the stop.
    if (ota.thread.joinable()) {
        ota.thread.join();
    }
    {
        std::lock_guard<std::mutex> guard(ota.lock);
        if (ota.download != nullptr) {
            fclose(ota.download);
            ota.download = nullptr;
        }
        ota.list.clear();
    }
    // The exclusive lock waits for replies under way, which hold it shared. Later ones find a null
    // pointer and are dropped.
    std::unique_lock<std::shared_mutex> life(ota.semaLife);
    if (sema_t* sema = ota.sema.exchange(nullptr); sema != nullptr) {
        uSemaDelete(sema);
    }
}

int32_t guiWrapperOtaSndPacket(uint8_t cmd, uint16_t len, const uint8_t* payload)
{
    if (len >= kPayloadMax + 1 || (len != 0 && payload == nullptr)) {
        DBG_MOD_ERR(gOtaDbg, "Param Error!");
        return -1;
    }
    // Held to the end of the send so that Exit cannot delete the semaphore in between. Being
    // shared, it does not keep two senders apart; the semaphore does that.
    std::shared_lock<std::shared_mutex> life(gGuiWrapperOtaThisObj.semaLife);
    if (gGuiWrapperOtaThisObj.sema.load() == nullptr) {
        DBG_MOD_ERR(gOtaDbg, "not started, reply %d dropped", cmd);
        return -1;
    }
    std::array<uint8_t, 4 + kPayloadMax> msg = {OTA_FRAME_HEAD_SND, cmd, 0, 0};
    // The length is big-endian, unlike the GUI message's fields: a two-byte payload has 00 02
    // here.
    sb::storeBe16(&msg[2], len);
    if (len != 0) {
        std::memcpy(&msg[4], payload, len);
    }
    guiWrapperOtaLock();
    // With no payload just the head and command bytes go out, without a length field; otherwise
    // four bytes of header and the payload, so two payload bytes make a frame of six.
    guiWrapperWirelessProtocolPacketSnd(WIRELESS_DEV_E_ATS2853, msg.data(), len == 0 ? 2 : 4u + len);
    guiWrapperOtaUnLock();
    return 0;
}

void guiWrapperOtaSettingGet(OtaSetting* out)
{
    if (out == nullptr) {
        DBG_MOD_ERR(gOtaDbg, "Param Error!");
        return;
    }
    std::lock_guard<std::mutex> guard(gGuiWrapperOtaThisObj.lock);
    *out = gGuiWrapperOtaThisObj.setting;
}

void guiWrapperOtaSettingSet(const OtaSetting* s)
{
    if (s == nullptr) {
        DBG_MOD_ERR(gOtaDbg, "Param Error!");
        return;
    }
    {
        // The scope ends before the reply is sent, so the link is not waited for with the lock
        // held.
        std::lock_guard<std::mutex> guard(gGuiWrapperOtaThisObj.lock);
        gGuiWrapperOtaThisObj.setting = *s;
    }
    DBG_MOD_API(gOtaDbg, "mod=%d, is_permit=%d, offset = %d, file_size=%d, file_total_size=%d!",
                static_cast<int>(s->mod), s->is_permit, static_cast<int>(s->offset), static_cast<int>(s->file_size),
                static_cast<int>(s->file_total_size));
    // Just the low byte of permit_arg is sent: 0x0102 goes out as 0x02.
    const std::array<uint8_t, 2> reply = {s->is_permit != 0 ? kPermitted : kRefused,
                                          static_cast<uint8_t>(s->permit_arg & 0xFF)};
    guiWrapperOtaSndPacket(OTA_CMD_INQUIRE_PERMIT, reply.size(), reply.data());
}

int32_t guiWrapperWidgetOtaPermitSet(void* record)
{
    if (record == nullptr) {
        DBG_MOD_ERR(gOtaDbg, "Param Error!");
        return -1;
    }
    OtaPermitRecord rec{};
    // Copied out bytewise, so the record need not be aligned, but it has to span a whole
    // OtaPermitRecord.
    std::memcpy(&rec, record, sizeof(rec));
    OtaSetting s{};
    s.is_permit = rec.permit;
    s.permit_arg = rec.permit_arg;
    s.mod = static_cast<int32_t>(rec.module);
    s.file_total_size = rec.file_size;
    // A name longer than the field arrives unterminated and is refused at download start.
    std::memcpy(s.file_name, rec.file_name, sizeof(s.file_name));
    s.file_size = rec.file_size;
    // Stored as given, but a download start sets the offset back to 0.
    s.offset = rec.offset;
    s.ota_method = rec.ota_method;
    guiWrapperOtaSettingSet(&s);
    return 0;
}

int32_t guiWrapperOtaDownloadStart(void)
{
    auto& ota = gGuiWrapperOtaThisObj;
    // Starts as refused and turns to 0 once the file is open, so each failure on the way is
    // answered without setting it again.
    uint8_t status = kRefused;
    {
        std::lock_guard<std::mutex> guard(ota.lock);
        const OtaSetting& s = ota.setting;
        if (!plainFileName(s.file_name, sizeof(s.file_name))) {
            DBG_MOD_ERR(gOtaDbg, "file name refused");
        } else {
            const std::string path = downloadPath(s.file_name);
            DBG_MOD_API(gOtaDbg, "ota_fw_path=%s!", path.c_str());
            bool ready = true;
            if (!guiWrapperOtaDirIsExist(path)) {
                DBG_MOD_API(gOtaDbg, "file %s hasn't been exist!", path.c_str());
                // Creates the file first so that the chown and chmod below have something to work
                // on before it is opened.
                if (shell(line({"touch ", word(path)})) != 0) {
                    DBG_MOD_ERR(gOtaDbg, "touch file fail!");
                    ready = false;
                }
            }
            if (ready) {
                guiWrapperOtaFileChmod(path, false);
                // A transfer still open is closed here, or its stream would be lost when the
                // pointer is replaced.
                if (ota.download != nullptr) {
                    fclose(ota.download);
                }
                ota.download = fopen(sb::path(path).c_str(), "wb");
                if (ota.download != nullptr) {
                    // The file starts empty, so the transfer starts at its beginning.
                    ota.setting.offset = 0;
                    ota.lastPercent = UINT32_MAX;
                    DBG_MOD_API(gOtaDbg, "*************start");
                    status = 0;
                } else {
                    DBG_MOD_ERR(gOtaDbg, "open file failed!");
                }
            }
        }
    }
    guiWrapperOtaSndPacket(OTA_CMD_DOWNLOAD_START, 1, &status);
    return status == 0 ? 0 : -1;
}

void guiWrapperOtaDownloadContinue(const uint8_t* data, uint32_t len)
{
    auto& ota = gGuiWrapperOtaThisObj;
    if (data == nullptr || len == 0) {
        DBG_MOD_ERR(gOtaDbg, "Param Error!");
        return;
    }
    std::unique_lock<std::mutex> lk(ota.lock);
    OtaSetting& s = ota.setting;
    // The first byte of a piece is the percent to show and the rest is file data, hence len - 1
    // here and below.
    DBG_MOD_API(gOtaDbg, "mod = %d, dl_size = %d, offset = %d!", static_cast<int>(s.mod), static_cast<int>(len - 1),
                static_cast<int>(s.offset));
    if (ota.download == nullptr) {
        return;
    }
    // Nothing beyond the announced size is written.
    const uint32_t room = s.file_size > s.offset ? s.file_size - s.offset : 0;
    // With 1000 bytes announced and 900 stored, a piece with 200 data bytes writes 100, and the
    // rest is ignored. A piece of one byte carries no data: it writes nothing, counts as written
    // and just updates the percent.
    const uint32_t piece = std::min(len - 1, room);
    bool written = false;
    for (uint32_t attempt = 0; attempt < kIoTries && !written; ++attempt) {
        if (attempt != 0) {
            std::this_thread::sleep_for(kIoPause);
        }
        // Each attempt seeks to the same offset, so the bytes of a partial write are overwritten
        // rather than followed by a second copy.
        if (fseek(ota.download, static_cast<long>(s.offset), SEEK_SET) != 0) {
            DBG_MOD_ERR(gOtaDbg, "fseek file failed!");
            continue;
        }
        written = fwrite(data + 1, 1, piece, ota.download) == piece;
        if (!written) {
            DBG_MOD_ERR(gOtaDbg, "write file failed!");
        }
    }
    // After five failed attempts the offset stays where it was and nothing is shown or answered.
    // The lock is held throughout, including the pauses between attempts.
    if (!written) {
        return;
    }
    s.offset += piece;
    guiWrapperOtaPercentDisp(data[0]);
    if (s.offset < s.file_size) {
        return;
    }
    // fclose releases the stream whatever it answers, so a failed close is not tried again.
    if (!syncAndClose(ota.download)) {
        DBG_MOD_ERR(gOtaDbg, "close file fail");
    }
    // Cleared before the lock is released, so a late piece is dropped and cannot queue the file a
    // second time.
    ota.download = nullptr;
    guiWrapperOtaUpgradeListAdd(static_cast<uint32_t>(s.mod), s.file_name, s.ota_method);
    // The list entry needed the lock, the reply does not; it goes out unlocked, by when the worker
    // may already have begun the install.
    lk.unlock();
    guiWrapperOtaSndPacket(OTA_CMD_DOWNLOAD_CONTINUE, 1, &kFileComplete);
}

void guiWrapperOtaDownloadStop(uint32_t reason)
{
    auto& ota = gGuiWrapperOtaThisObj;
    // Stays 0 when no file was open, so a stop without a transfer is answered as a success.
    uint8_t status = 0;
    {
        std::lock_guard<std::mutex> guard(ota.lock);
        if (ota.download != nullptr) {
            if (!syncAndClose(ota.download)) {
                DBG_MOD_ERR(gOtaDbg, "close file failed!");
                status = 1;
            }
            ota.download = nullptr;
        }
    }
    sync();
    // Reasons 3, 4 and 5 empty both directories; with another reason the partial file stays,
    // though the next start on that name truncates it.
    if (reason >= 3 && reason <= 5) {
        guiWrapperOtaFileDeleteAll();
    }
    DBG_MOD_API(gOtaDbg, "*************stop");
    guiWrapperOtaSndPacket(OTA_CMD_DOWNLOAD_STOP, 1, &status);
}

void guiWrapperOtaDisconnHandle(uint8_t cause)
{
    // The second byte is 1 just while the worker is installing the RX module, and 0 when it is
    // idle or on another one.
    const std::array<uint8_t, 2> reply = {
        cause, static_cast<uint8_t>(gGuiWrapperOtaThisObj.cur_mod.load() == OTA_MOD_E_WAVREL_RX ? 1 : 0)};
    guiWrapperOtaSndPacket(OTA_CMD_LINK_LOST, reply.size(), reply.data());
}

void guiWrapperOtaUpgradeStop(uint32_t mod)
{
    auto& ota = gGuiWrapperOtaThisObj;
    // The upgrader is told to stop before the list is cleared, which lets a worker waiting on its
    // status move on. A system install has no upgrader to stop.
    if (mod == OTA_MOD_E_HDMI) {
        guiWrapperHdmiUpgradeStop();
    } else if (mod == OTA_MOD_E_WAVREL_RX || mod == OTA_MOD_E_WAVREL_TX) {
        guiWrapperWavrelUpgradeStop();
    }
    uint8_t status = 0;
    {
        std::lock_guard<std::mutex> guard(ota.lock);
        if (ota.download != nullptr) {
            // Closed without an fsync, unlike a download stop, because the files are deleted right
            // after.
            const bool closed = fclose(ota.download) == 0;
            ota.download = nullptr;
            if (!closed) {
                status = 1;
            }
        }
        ota.list.clear();
    }
    // A failed close is answered with 1 and ends here: the files stay and the GUI gets no done
    // event.
    if (status != 0) {
        guiWrapperOtaSndPacket(OTA_CMD_UPGRADE_STOP, 1, &status);
        return;
    }
    guiWrapperOtaFileDeleteAll();
    const uint8_t doneMod = static_cast<uint8_t>(mod);
    guiMsgSnd(E_GUI_SYS_EVT_OTA_UPGRADE_DONE, &doneMod, 1);
    DBG_MOD_API(gOtaDbg, "*************stop");
    guiWrapperOtaSndPacket(OTA_CMD_UPGRADE_STOP, 1, &status);
}

void guiWrapperOtaPauseSet(uint32_t waitStepMs, uint32_t resendMs)
{
    // Both values are read afresh for each pause, so a change takes effect from the next one. A
    // wait step of 1 ms cuts the 119 pauses to about 0.12 s.
    gGuiWrapperOtaThisObj.waitStepMs = waitStepMs;
    gGuiWrapperOtaThisObj.resendMs = resendMs;
}

uint8_t guiWrapperOtaRunPartIsAChk(void)
{
    char text[16] = {};
    // One byte is held back so that the zeroed buffer stays terminated for atoi, which stops at
    // the newline: "8\n" reads as 8.
    const ssize_t n = sb_popen_read(kMtdNumCmd, text, sizeof(text) - 1);
    if (n < 0) {
        DBG_MOD_ERR(gOtaDbg, "open file failed!");
        return 0;
    }
    return std::atoi(text) == kSlotAUbiMtd ? 1 : 0;
}

int32_t guiWrapperOtabootPartitionSet(void)
{
    std::array<uint8_t, sizeof(upg_cur_flag)> raw{};
    if (guiWrapperNandUpgFlagGet(raw.data()) != 0) {
        DBG_MOD_ERR(gOtaDbg, "read upgrade flags failed!");
        return -1;
    }
    upg_cur_flag flag{};
    // The record is four 32-bit little-endian fields at offsets 0, 4, 8 and 12, decoded one by one
    // rather than copied over the struct, so the host's byte order does not matter.
    flag.last_boot = sb::loadLe32(raw.data());
    flag.upgA = static_cast<int32_t>(sb::loadLe32(raw.data() + 4));
    flag.upgB = static_cast<int32_t>(sb::loadLe32(raw.data() + 8));
    flag.now_boot = sb::loadLe32(raw.data() + 12);
    DBG_MOD_API(gOtaDbg, "current_flag: last_boot=%d, upgA=%d, upgB=%d, now_boot=%d", static_cast<int>(flag.last_boot),
                static_cast<int>(flag.upgA), static_cast<int>(flag.upgB), static_cast<int>(flag.now_boot));
    flag.upgA = -1;
    flag.upgB = -1;
    // A toggle on the stored last_boot: 1 becomes 0, and 0 or another value becomes 1, with
    // now_boot set to match. A second call would switch back, so an install makes it once, at its
    // end.
    if (flag.last_boot != 1) {
        flag.last_boot = 1;
        flag.now_boot = 1;
        DBG_MOD_API(gOtaDbg, "setting flags upg_cur_flag.upgB = UPG_SUCCEED!");
        DBG_MOD_API(gOtaDbg, "reboot from B parition!");
    } else {
        flag.last_boot = 0;
        flag.now_boot = 0;
        DBG_MOD_API(gOtaDbg, "setting flags upg_cur_flag.upgA = UPG_SUCCEED!");
        DBG_MOD_API(gOtaDbg, "reboot from A parition!");
    }
    // Clears what was read, so bytes beyond the four fields, if the struct has more, are written
    // as zero.
    raw.fill(0);
    sb::storeLe32(raw.data(), flag.last_boot);
    sb::storeLe32(raw.data() + 4, static_cast<uint32_t>(flag.upgA));
    sb::storeLe32(raw.data() + 8, static_cast<uint32_t>(flag.upgB));
    sb::storeLe32(raw.data() + 12, flag.now_boot);
    return guiWrapperNandUpgFlagSet(raw.data());
}
