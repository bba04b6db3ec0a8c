/*
 * Plays short sounds one after another: callers append an index to a queue, and one player thread
 * runs an aplay child per entry and waits for it. A request first silences the tone stream and
 * amplifiers; the player then sets the tone's volume and, once the child is gone, puts the
 * amplifiers back at the music volume. An entry stays at the queue's head while it plays, so count
 * and pid together tell whether anything is left. guiToneInit must run first to start the thread,
 * and tones stay off until an enable and a level above 0 are set.
 */
#include "main/gui/tone/gui_tone.h"

#include "main/audio_client/vesk_ipc.h"
#include "main/gui/msg/gui_msg.h"
#include "main/timerd/gui_log.h"
#include "platform/quorid/quorid.h"
#include "platform/sbroot/sb_root.h"

#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <list>
#include <mutex>
#include <new>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char* kToneDir = "/res/tone";
constexpr const char* kToneExt = "wav";
constexpr const char* kPcmMarker = "/tmp/kvxac2_opened";
constexpr const char* kBufRule = "vesk_dbg bufrule 6 6 24 0 0";
constexpr const char* kRmMarker = "rm -rf /tmp/kvxac2_opened";
constexpr uint32_t kToneStream = 2;
constexpr std::array<uint8_t, 4> kToneLevelVol{0, 5, 8, 15};
constexpr auto kVolSettle = std::chrono::milliseconds(50);
constexpr auto kIdlePoll = std::chrono::milliseconds(10);
constexpr auto kDoneWaitStep = std::chrono::milliseconds(100);
constexpr int kDoneWaitTries = 40;
constexpr auto kStopWait = std::chrono::seconds(1);
// Link tones are heard only in these states: on, Bluetooth source, shop, bypass, standard test.
constexpr uint32_t kBtToneStates = 0x14a08;
constexpr uint16_t kFmtShowDelayTicks = 2;

constexpr std::array<const char*, E_GUI_TONE_IDX_MAX + 1> kToneNames{
    "",           "Power_On",     "Power_Off",       "Src_ARC",        "Src_eARC",       "Src_Hdmiin",
    "Src_OPT",    "Src_AUX",      "Src_USB",         "Src_BT",         "BT_Pairing",     "BT_Connected",
    "BT_Disconnected", "Surl_Connected", "Surr_Connected", "Subw_Connected",
};

// The queue, the queued count and the player's pid are shared by the GUI thread, the GUI timers and
// the player thread: all three are guarded by `lock`. The player thread is the child's one reaper;
// it clears `pid` before it collects the child, so a pid seen under the lock is never a reaped one.
struct GuiToneObj {
    std::atomic<uint8_t> beep_en{0};
    std::atomic<uint32_t> vol{0};
    std::list<uint8_t> queue;
    // Counts the waiting entries and the one being played, so it stays above 0 while playOne is
    // still preparing and no child exists yet.
    uint8_t tone_cnt = 0;
    pid_t pid = -1;
    std::atomic<uint8_t> running{0};
    std::thread thread;
    std::mutex lock;
    // Shared by the idle player, guiToneStop and guiTonePlayDoneWait, which wait for different
    // things; hence notify_all, as notify_one could wake the wrong one.
    std::condition_variable cond;
    std::atomic<uint8_t> init{0};
    std::atomic<GuiToneMuteStsGet> mute_get{nullptr};
    std::atomic<decltype(GuiToneWrapperCbk::ampVolSet)> amp_vol_set{nullptr};
    std::atomic<decltype(GuiToneWrapperCbk::musicVolGet)> music_vol_get{nullptr};
    std::atomic<decltype(GuiToneWrapperCbk::musicDelayShowFmtSet)> delay_show_fmt_set{nullptr};
};

GuiToneObj gGuiToneThisObj;

GuiToneObj& obj()
{
    return gGuiToneThisObj;
}

void ampVolSet(uint8_t vol)
{
    // Loaded once into a local, so the null test and the call use the same pointer even if
    // guiToneWrapperCbkSet replaces it in between.
    if (const auto set = obj().amp_vol_set.load(); set != nullptr) {
        set(&vol);
    }
}

bool toneOff()
{
    return obj().beep_en.load() == 0 || obj().vol.load() == 0;
}

// Tone stream and amplifiers at the level's volume.
void __guiToneVolSet(uint32_t level)
{
    if (level >= kToneLevelVol.size()) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    // Level to volume: 0 gives 0 (silence), 1 gives 5, 2 gives 8 and 3 gives 15.
    uint8_t value = kToneLevelVol[level];
    DBG_MOD_INFO(gGuiDbg, "target_vol = %d!", value);
    vesk_set_stream_vol_ipc(kToneStream, value);
    ampVolSet(value);
    // Blocks the caller for 50 ms, so this function is called without holding `lock`.
    std::this_thread::sleep_for(kVolSettle);
}

// The amplifiers back at the music volume.
void guiToneMVolSet()
{
    const auto get = obj().music_vol_get.load();
    if (get == nullptr) {
        return;
    }
    const uint8_t vol = get();
    DBG_MOD_INFO(gGuiDbg, "vol = %d!", vol);
    ampVolSet(vol);
}

// The caller holds `lock`. The pid alone is not enough: it is -1 before the fork and again between
// two queued tones.
bool queueEmptyLocked()
{
    return obj().pid <= 0 && obj().tone_cnt == 0;
}

void playOne(uint8_t idx)
{
    GuiToneObj& o = obj();
    quorid_exec(kBufRule, 0);
    char path[GUI_TONE_PATH_SIZE] = {};
    guiTonePathGet(idx, path);
    // Built before the fork, so the child only passes on a ready pointer and need not allocate
    // memory.
    const std::string file = sb::path(path);
    // The level is read when the tone starts, not when it was queued, so a change made meanwhile
    // applies to it.
    __guiToneVolSet(o.vol.load());
    DBG_MOD_ERR(gGuiDbg, "aplay -Dsub1 %s", path);
    // Held across the fork until the pid is stored, so guiToneStop and guiToneExit cannot look in
    // between and miss a child that already runs. The child inherits a locked mutex but never
    // touches it.
    std::unique_lock<std::mutex> guard(o.lock);
    const pid_t child = fork();
    if (child == 0) {
        // Only async-signal-safe calls in the child of a threaded process.
        execlp("aplay", "aplay", "-Dsub1", file.c_str(), static_cast<char*>(nullptr));
        static const char kMsg[] = "execlp: cannot run aplay\n";
        ssize_t ignored = write(STDERR_FILENO, kMsg, sizeof kMsg - 1);
        (void)ignored;
        // _exit rather than exit: the copied process must not run the parent's exit handlers and
        // static destructors or flush its stdio buffers.
        _exit(1);
    }
    if (child < 0) {
        guard.unlock();
        DBG_MOD_ERR(gGuiDbg, "fork %s err!", std::strerror(errno));
    } else {
        o.pid = child;
        guard.unlock();
        DBG_MOD_INFO(gGuiDbg, "parent pid=%d, child pid=%d", static_cast<int>(getpid()), static_cast<int>(child));
        // Wait without collecting: the pid stays ours until it is cleared under the lock.
        siginfo_t info{};
        // WNOWAIT leaves the ended child as a zombie, which keeps its pid from being reused until
        // waitpid below. A signal that interrupts the wait just restarts it.
        while (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
        }
        guard.lock();
        o.pid = -1;
        // Wakes guiToneStop, which waits for this pid to change.
        o.cond.notify_all();
        guard.unlock();
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        // A child ended by a signal, such as the SIGKILL of guiToneStop, has no exit status and is
        // logged as -1.
        DBG_MOD_INFO(gGuiDbg, "child process exited with status %d ", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    // Reached after a failed fork too, so the music volume comes back even when no tone could
    // play.
    quorid_exec(kRmMarker, 0);
    guiToneMVolSet();
    DBG_MOD_ERR(gGuiDbg, "tone play %s success!", path);
}

void guiToneProcessThread()
{
    GuiToneObj& o = obj();
    std::unique_lock<std::mutex> guard(o.lock);
    while (o.running.load() != 0) {
        if (o.queue.empty()) {
            // Releases the lock while waiting; the 10 ms limit also makes the loop look at
            // `running` again without a notification.
            o.cond.wait_for(guard, kIdlePoll);
            continue;
        }
        // Only read here and removed after playOne, so the entry keeps counting as unfinished for
        // its whole duration. The lock is dropped meanwhile so that others can queue or stop
        // tones.
        const uint8_t idx = o.queue.front();
        guard.unlock();
        DBG_MOD_INFO(gGuiDbg, "tone_idx=%d", idx);
        playOne(idx);
        guard.lock();
        // A stop or power-on may have emptied the queue meanwhile; the entry played is the head.
        if (!o.queue.empty()) {
            o.queue.pop_front();
        }
        // A count already zeroed by guiToneExit must not step from 0 to 255, which would report
        // tones that do not exist.
        if (o.tone_cnt != 0) {
            --o.tone_cnt;
        }
        DBG_MOD_INFO(gGuiDbg, "tone_cnt=%d", o.tone_cnt);
        // Wakes guiTonePlayDoneWait, which needs the lowered count as well as the cleared pid.
        o.cond.notify_all();
    }
}

}  // namespace

void guiToneMuteStsGetRegister(GuiToneMuteStsGet get)
{
    obj().mute_get = get;
}

void guiToneWrapperCbkSet(const GuiToneWrapperCbk* cbk)
{
    // A null argument yields an all-null set and so unregisters the three calls. The pointers are
    // copied out, so the caller's struct need not outlive this call.
    const GuiToneWrapperCbk c = cbk != nullptr ? *cbk : GuiToneWrapperCbk{};
    obj().amp_vol_set = c.ampVolSet;
    obj().music_vol_get = c.musicVolGet;
    obj().delay_show_fmt_set = c.musicDelayShowFmtSet;
}

void guiToneInit(void)
{
    GuiToneObj& o = obj();
    if (o.init.load() != 0) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(o.lock);
        o.queue.clear();
        o.tone_cnt = 0;
        o.pid = -1;
    }
    o.beep_en = 0;
    o.vol = 0;
    // Set before the thread starts; with 0 its loop would end at once.
    o.running = 1;
    try {
        o.thread = std::thread(guiToneProcessThread);
    } catch (const std::system_error&) {
        o.running = 0;
        DBG_MOD_ERR(gGuiDbg, "Create guiOpsWriteThread failed!");
        return;
    }
    // Set only after the thread exists, so a failed start leaves it 0 and a later guiToneInit can
    // try again.
    o.init = 1;
    DBG_MOD_INFO(gGuiDbg, "guiToneInit %d!", 1);
}

void guiToneExit(void)
{
    GuiToneObj& o = obj();
    if (o.init.load() == 0) {
        return;
    }
    // Cleared before the notification, so the woken player sees it and leaves its loop.
    o.running = 0;
    {
        std::lock_guard<std::mutex> guard(o.lock);
        o.queue.clear();
        o.tone_cnt = 0;
        // No child may outlive the program that started it.
        if (o.pid > 0) {
            kill(o.pid, SIGKILL);
        }
        o.cond.notify_all();
    }
    // The player checks `running` only between tones, so this waits until the current playOne has
    // collected its child and restored the music volume. It is done outside the lock, which the
    // player needs to finish.
    if (o.thread.joinable()) {
        o.thread.join();
    }
    o.init = 0;
}

void guiToneEnableSet(uint8_t beepEn)
{
    DBG_MOD_INFO(gGuiDbg, "beep_en=%d", beepEn);
    obj().beep_en = beepEn;
}

void guiToneVolSet(uint32_t vol)
{
    if (vol >= kToneLevelVol.size()) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    obj().vol = vol;
    DBG_MOD_INFO(gGuiDbg, "vol = %d!", static_cast<int>(vol));
}

uint32_t guiToneVolGet(void)
{
    return obj().vol.load();
}

void guiToneIdxAdd(uint8_t idx)
{
    GuiToneObj& o = obj();
    // Tested only when a tone is requested: switching tones off later does not remove entries
    // already queued.
    if (toneOff()) {
        DBG_MOD_INFO(gGuiDbg, "beep_en=%d, vol=%d", o.beep_en.load(), static_cast<int>(o.vol.load()));
        return;
    }
    // Checked and allocated before the music is silenced, so a refused tone leaves it playing.
    if (idx == 0 || idx > E_GUI_TONE_IDX_MAX) {
        DBG_MOD_ERR(gGuiDbg, "tone_idx=%d out of range", idx);
        return;
    }
    // The entry is allocated in a private list; the splice below only relinks it, so nothing can
    // throw under the lock after the count has gone up.
    std::list<uint8_t> node;
    try {
        node.push_back(idx);
    } catch (const std::bad_alloc&) {
        DBG_MOD_ERR(gGuiDbg, "create tone list idx=%d failed!", idx);
        return;
    }
    __guiToneVolSet(0);
    DBG_MOD_INFO(gGuiDbg, "tone_idx=%d", idx);
    std::lock_guard<std::mutex> guard(o.lock);
    ++o.tone_cnt;
    DBG_MOD_INFO(gGuiDbg, "tone_cnt=%d!", o.tone_cnt);
    o.queue.splice(o.queue.end(), node);
    o.cond.notify_all();
}

namespace {

// Forgets the queued tones that have not started; the one playing stays the head until it ends.
void dropWaiting()
{
    GuiToneObj& o = obj();
    std::lock_guard<std::mutex> guard(o.lock);
    if (o.pid > 0 && !o.queue.empty()) {
        // With 10, 11 and 12 queued and 10 playing, only 10 remains and the count becomes 1; the
        // power tone added next makes it 2.
        o.queue.erase(std::next(o.queue.begin()), o.queue.end());
        o.tone_cnt = 1;
    } else {
        o.queue.clear();
        o.tone_cnt = 0;
    }
}

void powerTone(uint8_t idx)
{
    // Runs even when tones are off: waiting entries are dropped though guiToneIdxAdd then queues
    // nothing.
    dropWaiting();
    guiToneIdxAdd(idx);
}

}  // namespace

void guiTonePowerOn(void)
{
    powerTone(E_GUI_TONE_IDX_POWER_ON);
}

void guiTonePowerOff(void)
{
    powerTone(E_GUI_TONE_IDX_POWER_OFF);
}

void guiToneStop(void)
{
    GuiToneObj& o = obj();
    pid_t pid = -1;
    {
        std::lock_guard<std::mutex> guard(o.lock);
        if (o.pid <= 0 && o.tone_cnt == 0) {
            DBG_MOD_INFO(gGuiDbg, "Found no tone");
            return;
        }
        // Remembers which child was meant, as the lock is released during the 50 ms silencing. If
        // that tone ends by itself and the next one starts, the pids differ and the new child is
        // left alone.
        pid = o.pid;
    }
    __guiToneVolSet(0);
    {
        std::unique_lock<std::mutex> guard(o.lock);
        // Signalled only while the reaper has not released it: a gone child's pid may be reused.
        if (o.pid > 0 && o.pid == pid) {
            kill(pid, SIGKILL);
            // The wait releases the lock, which the player needs to clear the pid. It ends as soon
            // as the pid changes, or after 1 s with only a log line.
            if (!o.cond.wait_for(guard, kStopWait, [&] { return o.pid != pid; })) {
                DBG_MOD_ERR(gGuiDbg, "after 1s wait, force kill pid=%d", static_cast<int>(pid));
            }
        }
    }
    struct stat st {};
    if (stat(sb::path(kPcmMarker).c_str(), &st) == 0) {
        DBG_MOD_INFO(gGuiDbg, "%s exists", kPcmMarker);
        quorid_exec(kRmMarker, 0);
    }
    guiToneMVolSet();
    DBG_MOD_INFO(gGuiDbg, "Stopped tone with PID: %d", static_cast<int>(pid));
}

uint32_t guiTonePlayDoneGet(void)
{
    GuiToneObj& o = obj();
    // With tones off the answer is 1 without a look at the queue, so guiTonePlayDoneWait also
    // returns at once.
    if (toneOff()) {
        DBG_MOD_INFO(gGuiDbg, "beep_en=%d, vol=%d", o.beep_en.load(), static_cast<int>(o.vol.load()));
        return 1;
    }
    std::lock_guard<std::mutex> guard(o.lock);
    if (queueEmptyLocked()) {
        DBG_MOD_INFO(gGuiDbg, "Found no tone");
        return 1;
    }
    return 0;
}

void guiTonePlayDoneWait(uint32_t)
{
    GuiToneObj& o = obj();
    if (guiTonePlayDoneGet() != 0) {
        return;
    }
    std::unique_lock<std::mutex> guard(o.lock);
    // 40 steps of 100 ms make the 4 s limit. The predicate ends a step early once all is done,
    // while other wake-ups continue the same step, so each step logs one line.
    for (int retry = 0; retry < kDoneWaitTries && !queueEmptyLocked(); ++retry) {
        DBG_MOD_INFO(gGuiDbg, "pid=%d, retry_cnt=%d, try again!", static_cast<int>(o.pid), retry);
        o.cond.wait_for(guard, kDoneWaitStep, [] { return queueEmptyLocked(); });
    }
}

void guiToneBtStsProcess(uint16_t evt)
{
    const uint32_t state = guiManagerAppStateGet();
    DBG_MOD_INFO(gGuiDbg, "sys_state=0x%x, evt = 0x%x!", state, evt);
    // One shared bit is enough: the mask has bits 3, 9, 11, 14 and 16, so a state of 0x200 (bit 9)
    // passes and 0x400 does not.
    if ((state & kBtToneStates) == 0) {
        return;
    }
    if (GuiToneMuteStsGet get = obj().mute_get.load(); get != nullptr && get() != 0) {
        DBG_MOD_INFO(gGuiDbg, "mute status!");
        return;
    }
    switch (evt) {
        case E_GUI_SYS_EVT_BT_PAIRING:
            guiToneIdxAdd(E_GUI_TONE_IDX_BT_PAIRING);
            break;
        case E_GUI_SYS_EVT_BT_DISCONNECTED:
            guiToneIdxAdd(E_GUI_TONE_IDX_BT_DISCONNECTED);
            break;
        case E_GUI_SYS_EVT_BT_CONNECTED:
            guiToneIdxAdd(E_GUI_TONE_IDX_BT_CONNECTED);
            break;
        default:
            break;
    }
}

void guiToneWirlessStsProcess(uint8_t connType)
{
    // 0 is accepted as well: it sets the format display delay below but queues no tone.
    if (connType > 2) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    if (GuiToneMuteStsGet get = obj().mute_get.load(); get != nullptr && get() != 0) {
        DBG_MOD_INFO(gGuiDbg, "mute status!");
        return;
    }
    if (const auto set = obj().delay_show_fmt_set.load(); set != nullptr) {
        set(kFmtShowDelayTicks);
    }
    if (connType == 1) {
        guiToneIdxAdd(E_GUI_TONE_IDX_SURL_CONNECTED);
    } else if (connType == 2) {
        guiToneIdxAdd(E_GUI_TONE_IDX_SURR_CONNECTED);
    }
}

void guiTonePathGet(uint32_t idx, char path[GUI_TONE_PATH_SIZE])
{
    DBG_MOD_INFO(gGuiDbg, "tone idx get= %d", static_cast<int>(idx));
    if (path == nullptr) {
        DBG_MOD_ERR(gGuiDbg, "Param Error!");
        return;
    }
    // Emptied first, so index 0 or one above 15 leaves a valid empty string. Index 10 gives
    // "/res/tone/BT_Pairing.wav".
    path[0] = '\0';
    if (idx >= 1 && idx <= E_GUI_TONE_IDX_MAX) {
        std::snprintf(path, GUI_TONE_PATH_SIZE, "%s/%s.%s", kToneDir, kToneNames[idx], kToneExt);
    }
    DBG_MOD_INFO(gGuiDbg, "path=%s", path);
}

pid_t guiTonePidGet(const char* name)
{
    if (name == nullptr) {
        return -1;
    }
    // The host's own process table: the processes are real ones, not the board simulator's.
    DIR* dir = opendir("/proc");
    if (dir == nullptr) {
        std::perror("opendir");
        return -1;
    }
    pid_t found = -1;
    while (dirent* entry = readdir(dir)) {
        const char* d = entry->d_name;
        bool digits = *d != '\0';
        for (const char* c = d; *c != '\0'; ++c) {
            digits = digits && std::isdigit(static_cast<unsigned char>(*c)) != 0;
        }
        // Process directories have all-digit names; entries such as "self" are skipped.
        if (!digits) {
            continue;
        }
        const std::string cmdline = std::string("/proc/") + d + "/cmdline";
        FILE* f = std::fopen(cmdline.c_str(), "rb");
        // A process may end between the listing and the open; it is passed over and the search
        // goes on.
        if (f == nullptr) {
            continue;
        }
        std::array<char, 257> buf{};
        const size_t n = std::fread(buf.data(), 1, buf.size() - 1, f);
        std::fclose(f);
        buf[n] = '\0';  // the first word ends at its own NUL, or here
        // The arguments in cmdline are separated by NULs, so strcmp sees just the first. The match
        // is exact: "aplay" does not find "/usr/bin/aplay". Kernel threads have an empty cmdline
        // and are ruled out by n > 0.
        if (n > 0 && std::strcmp(buf.data(), name) == 0) {
            found = static_cast<pid_t>(std::strtol(d, nullptr, 10));
            break;
        }
    }
    closedir(dir);
    return found;
}
