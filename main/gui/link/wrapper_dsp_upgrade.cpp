#include "main/gui/link/wrapper_dsp_upgrade.h"

#include "common/support/support.h"
#include "main/am/aee/aee.h"
#include "main/am/am.h"
#include "main/gui/link/link_log.h"
#include "main/gui/msg/gui_msg.h"
#include "main/gui/wrapper/wrapper_ipc.h"
#include "main/state_mngr/msg/sm_msg.h"
#include "main/timerd/gui_timer.h"
#include "main/upgrade/msg/upg_app_msg.h"
#include "platform/sbroot/sb_root.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <thread>

namespace {

// Set at the wrapper layer's start.
std::atomic<int32_t (*)(const uint8_t*)> gMuteSet{nullptr};
std::atomic<uint8_t (*)(void)> gMuteGet{nullptr};
std::atomic<void (*)(void)> gTakeCbk{nullptr};
std::atomic<void (*)(void)> gFailCbk{nullptr};

constexpr const char* kImages[] = {"/update_usb/boot.img", "/update_usb/mbl2.img", "/update_usb/system.ubi",
                                   "/update_usb/tee.img"};
constexpr size_t kImagePathSize = 96;
// The request to the upgrade-control application (it sits above the links, so its header is not
// reached from here): message E_APP_MSG_TYPE_STATE_MNGR with type UPG_MSG_USB_UPGRADE.
constexpr uint32_t kUsbUpgradeRequest = 32;
static_assert(GUI_WRAPPER_IPC_BODY_SIZE == UPG_PROGRESS_BODY_SIZE, "a progress report fills one IPC message");
constexpr uint8_t kPercentSize = 8;  // u32 module, u16 percent, u8 reboot, u8 factory reset

constexpr uint32_t kStepPercent = 5;
constexpr uint32_t kStepMax = 7;
constexpr uint32_t kFirstStepMs = 10;
constexpr uint32_t kUpgradeModuleDsp = 0;
// The module byte of the U-disk end event: the system, as the OTA offers number it.
constexpr uint8_t kEndModuleSystem = 3;

// The object. `lock` orders the thread's start and end against Start, Stop and Exit.
struct DspUpgradeObj {
    std::mutex lock;
    std::atomic<uint32_t> timer{0};
    std::atomic<uint32_t> step{0};
    std::atomic<bool> running{false};
    bool alive = false;   // the progress thread has not yet ended
    bool marked = false;  // the mark of this upgrade's flash was read: the reports behind it count
    std::thread thread;
    GuiWrapperIpcHandle queue = nullptr;
    std::atomic<uint8_t> init{0};
    std::atomic<uint32_t> stepMs{5000};
    std::atomic<uint8_t> mutedBefore{0};  // the music's mute that Start found

    // A process that ends without Exit stops and joins the progress thread here, as Exit would: a
    // thread left joinable aborts the process on its way out. Removing the queue ends its receive.
    ~DspUpgradeObj()
    {
        if (!thread.joinable()) {
            return;
        }
        GuiWrapperIpcHandle q = nullptr;
        {
            std::lock_guard<std::mutex> guard(lock);
            running = false;
            q = queue;
            queue = nullptr;
        }
        guiWrapperIpcDelete(q);
        thread.join();
    }
} gGuiWrapperDspUpgradeThisObj;

// One value for the whole run: the thread and the timer share it.
std::atomic<uint32_t> gLastPercent{UINT32_MAX};

void percentSnd(uint32_t percent)
{
    if (gLastPercent.exchange(percent) == percent) {
        return;
    }
    GuiMsg msg{};
    msg.msg_id = E_GUI_SYS_EVT_UPGRADE_PERCENT;
    msg.msg_size = kPercentSize;
    sb::storeLe32(msg.data, kUpgradeModuleDsp);
    sb::storeLe16(msg.data + 4, static_cast<uint16_t>(percent));
    msg.data[6] = 1;  // reboot
    msg.data[7] = 1;  // factory reset
    guiManagerAppMsgSnd(&msg);
}

void stepCbk(uint32_t)
{
    auto& obj = gGuiWrapperDspUpgradeThisObj;
    uint32_t step = obj.step.load();
    if (step < kStepMax) {
        ++step;
    }
    obj.step = step;
    percentSnd(kStepPercent * step);
}

void muteSet(uint8_t mute)
{
    if (const auto set = gMuteSet.load(); set != nullptr) {
        set(&mute);
    }
}

// Claims the end of the upgrade under way, once: the running flag is what an upgrade still to end
// holds. The claimer gives back the music's mute (and its caller the GUI state).
bool claimEnd(void)
{
    auto& obj = gGuiWrapperDspUpgradeThisObj;
    {
        std::lock_guard<std::mutex> guard(obj.lock);
        if (!obj.running.load()) {
            return false;
        }
        obj.running = false;
    }
    guiTimerSet(obj.timer.load(), 0, 0);
    muteSet(obj.mutedBefore.load());
    return true;
}

void failCbk(void)
{
    if (const auto fail = gFailCbk.load(); fail != nullptr) {
        fail();
    }
}

// The flashing side reported that it will not flash: the soundbar is given back, and the U-disk end
// event shows the home screen and leaves the upgrade state, so that keys are answered again.
void endFailed(void)
{
    if (!claimEnd()) {
        return;
    }
    DBG_MOD_ERR(gDspUpgDbg, "dsp upgrade failed");
    failCbk();
    GuiMsg msg{};
    msg.msg_id = E_GUI_SYS_EVT_UDISK_UPGRADE_DONE;
    msg.msg_size = 1;
    msg.data[0] = kEndModuleSystem;
    guiManagerAppMsgSnd(&msg);
}

bool imageExists(const char* path)
{
    struct stat st {};
    return stat(sb::path(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int32_t __guiWrapperDspUpgradeStart(void)
{
    handle_t app = 0;
    if (u_am_get_app_handle_from_name(&app, UPG_CTRL_APP_NAME) != 0) {
        DBG_MOD_ERR(gDspUpgDbg, "fail to get handle!");
        return -1;
    }
    const int32_t ret = u_app_send_appmsg(app, E_APP_MSG_TYPE_STATE_MNGR, MSG_FROM_UI, kUsbUpgradeRequest, nullptr, 0);
    if (ret != 0) {
        DBG_MOD_ERR(gDspUpgDbg, "Msg Snd failed, ret[%d]", static_cast<int>(ret));
        return -1;
    }
    return 0;
}

void progress(uint32_t cmd, uint32_t value)
{
    auto& obj = gGuiWrapperDspUpgradeThisObj;
    if (cmd == UPG_PROGRESS_CMD_DECOMPRESS && value == UPG_DECOMPRESS_START) {
        DBG_MOD_API(gDspUpgDbg, "Decompress Start!");
        obj.step = 0;
        guiTimerSet(obj.timer.load(), kFirstStepMs, obj.stepMs.load());
    } else if (cmd == UPG_PROGRESS_CMD_DECOMPRESS && (value == UPG_DECOMPRESS_STOP || value == UPG_DECOMPRESS_FAILED)) {
        DBG_MOD_API(gDspUpgDbg, "%s", value == UPG_DECOMPRESS_STOP ? "Decompress Stop!" : "Decompress Failed!");
        guiTimerSet(obj.timer.load(), 0, 0);
        if (value == UPG_DECOMPRESS_FAILED) {
            endFailed();
        }
    } else if (cmd == UPG_PROGRESS_CMD_FLASH) {
        percentSnd(value);
    }
}

// Whether a report belongs to the upgrade under way: only while one runs, and only behind the mark
// of the flash it asked for. A failure can leave a report of its own behind the one that ended it,
// and a retry that took it would end at once, or at a stale 100 % reset every setting.
bool ownReport(uint32_t cmd)
{
    auto& obj = gGuiWrapperDspUpgradeThisObj;
    std::lock_guard<std::mutex> guard(obj.lock);
    if (!obj.running.load()) {
        return false;
    }
    if (cmd == UPG_PROGRESS_CMD_FLASH_TAKEN) {
        obj.marked = true;
        return false;
    }
    if (!obj.marked) {
        DBG_MOD_API(gDspUpgDbg, "report of an earlier flash dropped");
    }
    return obj.marked;
}

// Reads the queue through its own copy of the id: Exit frees the handle while removing the queue,
// and the removal is what ends a receive that waits.
void isp_upgrade_thread(GuiWrapperIpc queue)
{
    auto& obj = gGuiWrapperDspUpgradeThisObj;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(obj.lock);
            if (!obj.running.load()) {
                obj.alive = false;
                break;
            }
        }
        GuiWrapperIpcMsg m{};
        m.mtype = UPG_PROGRESS_TYPE;
        if (guiWrapperIpcRcv(&queue, &m) != 0) {
            if (errno == EINTR) {
                continue;
            }
            // The queue is gone (removed at exit) or unusable: nothing more will come, and an
            // upgrade under way is given back (nobody flashes without a queue to report on).
            // The end first: Start joins an ended thread under the lock that the end takes.
            DBG_MOD_ERR(gDspUpgDbg, "progress queue closed, errno %d", errno);
            endFailed();
            std::lock_guard<std::mutex> guard(obj.lock);
            obj.alive = false;
            break;
        }
        const uint32_t cmd = sb::loadLe32(m.body);
        const uint32_t value = sb::loadLe32(m.body + 4);
        DBG_MOD_API(gDspUpgDbg, "cmd=%d, progress=%d", static_cast<int>(cmd), static_cast<int>(value));
        if (ownReport(cmd)) {
            progress(cmd, value);
        }
    }
    DBG_MOD_API(gDspUpgDbg, "isp thread exit!");
}

}  // namespace

void guiWrapperDspUpgradeMuteSetRegister(int32_t (*set)(const uint8_t* mute))
{
    gMuteSet = set;
}

void guiWrapperDspUpgradeMuteGetRegister(uint8_t (*get)(void))
{
    gMuteGet = get;
}

void guiWrapperDspUpgradeTakeCbkSet(void (*take)(void))
{
    gTakeCbk = take;
}

void guiWrapperDspUpgradeFailCbkSet(void (*fail)(void))
{
    gFailCbk = fail;
}

void guiWrapperDspUpgradeInit(void)
{
    auto& obj = gGuiWrapperDspUpgradeThisObj;
    if (obj.init.load() != 0) {
        return;
    }
    std::lock_guard<std::mutex> guard(obj.lock);
    obj.step = 0;
    obj.running = false;
    obj.queue = guiWrapperIpcCreate(sb::ftokKey(UPG_PROGRESS_KEY_PATH, UPG_PROGRESS_KEY_ID));
    if (obj.queue != nullptr && obj.queue->id != -1) {
        DBG_MOD_API(gDspUpgDbg, "IPC Create Success!");
    }
    obj.timer = guiTimerCreate(stepCbk, 0);
    if (obj.timer.load() != 0) {
        DBG_MOD_API(gDspUpgDbg, "Timer Create Success!");
    }
    obj.init = 1;
}

void guiWrapperDspUpgradeExit(void)
{
    auto& obj = gGuiWrapperDspUpgradeThisObj;
    if (obj.init.exchange(0) == 0) {
        return;
    }
    GuiWrapperIpcHandle queue = nullptr;
    std::thread thread;
    {
        std::lock_guard<std::mutex> guard(obj.lock);
        obj.running = false;
        queue = obj.queue;
        obj.queue = nullptr;
        thread = std::move(obj.thread);
    }
    guiWrapperIpcDelete(queue);
    if (thread.joinable()) {
        thread.join();
    }
    const uint32_t timer = obj.timer.exchange(0);
    if (timer != 0) {
        guiTimerDelete(timer);
    }
}

int32_t guiWrapperDspUpgradeStart(const char* mountRoot)
{
    auto& obj = gGuiWrapperDspUpgradeThisObj;
    if (mountRoot == nullptr) {
        DBG_MOD_ERR(gDspUpgDbg, "param error!");
        return -1;
    }
    for (const char* image : kImages) {
        std::array<char, kImagePathSize> path{};
        const int n = std::snprintf(path.data(), path.size(), "%s%s", mountRoot, image);
        DBG_MOD_API(gDspUpgDbg, "dsp_fw_path=%s", path.data());
        if (n < 0 || static_cast<size_t>(n) >= path.size() || !imageExists(path.data())) {
            DBG_MOD_ERR(gDspUpgDbg, "Not file %s ", path.data());
            return -2;
        }
    }
    if (obj.running.load()) {
        DBG_MOD_ERR(gDspUpgDbg, "upgrade already running");
        return -3;
    }
    const auto muteGet = gMuteGet.load();
    obj.mutedBefore = muteGet != nullptr ? muteGet() : 0;
    const uint32_t stateBefore = guiManagerAppStateGet();
    if (const auto take = gTakeCbk.load(); take != nullptr) {
        take();
    }
    muteSet(1);
    guiManagerAppStateSet(GUI_SYS_STATE_UPGRADE);
    // The progress thread is there before the flash is asked for: a flash whose reports nobody
    // reads would never end in the restart, and the soundbar would stay in the upgrade.
    bool reading = false;
    {
        std::lock_guard<std::mutex> guard(obj.lock);
        obj.running = true;
        obj.marked = false;
        if (!obj.alive && obj.queue != nullptr) {
            if (obj.thread.joinable()) {
                obj.thread.join();
            }
            try {
                obj.thread = std::thread(isp_upgrade_thread, *obj.queue);
                obj.alive = true;
            } catch (const std::system_error&) {
                DBG_MOD_ERR(gDspUpgDbg, "create isp thread failed!");
            }
        }
        reading = obj.alive;
    }
    if (!reading || __guiWrapperDspUpgradeStart() != 0) {
        // Nothing will flash: the soundbar is given back as Start found it.
        if (claimEnd()) {
            guiManagerAppStateSet(stateBefore);
            failCbk();
        }
        return -4;
    }
    return 0;
}

void guiWrapperDspUpgradeStop(void)
{
    DBG_MOD_API(gDspUpgDbg, "destroy upgrade thread!");
    gGuiWrapperDspUpgradeThisObj.running = false;
}

void guiWrapperDspUpgradeStepSet(uint32_t ms)
{
    gGuiWrapperDspUpgradeThisObj.stepMs = ms;
}
