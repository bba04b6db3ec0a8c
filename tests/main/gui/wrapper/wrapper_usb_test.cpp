// The USB music wrapper between recording stand-ins of the USB playback application and the GUI
// manager, with GPIO 509 on the board simulator and the real playlist search and mount record.
#include "main/gui/wrapper/wrapper_usb.h"

#include "main/am/am.h"
#include "main/cli/dbg_level.h"
#include "main/device_mngr/dm_mount.h"
#include "main/gui/msg/gui_msg.h"
#include "main/gui/wrapper/wrapper_test_modes.h"
#include "tests/support/call_log/wrapper_call_log.h"
#include "main/gui/wrapper/gui_wrapper_setting.h"
#include "main/mw/os_pthread/os_thread.h"
#include "main/playback/usb/playback_usb.h"
#include "tests/main/am/app_harness.h"
#include "tests/support/app_support.h"
#include "tests/support/child_process.h"
#include "tests/support/sim_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

namespace {

struct Key {
    uint32_t word0;
    uint32_t key;
    uint32_t arg0;
    bool operator==(const Key& o) const { return word0 == o.word0 && key == o.key && arg0 == o.arg0; }
};

struct Event {
    uint16_t id;
    std::vector<uint8_t> data;
    bool operator==(const Event& o) const { return id == o.id && data == o.data; }
};

void PrintTo(const Event& e, std::ostream* os)
{
    *os << "0x" << std::hex << e.id << std::dec << ::testing::PrintToString(e.data);
}

uint32_t u32At(const std::vector<uint8_t>& d, size_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, d.data() + at, sizeof v);
    return v;
}

const Event kMountEvt{E_GUI_SYS_EVT_UDISK_HOTPLUG_ON, {}};
const Event kRemovalEvt{E_GUI_SYS_EVT_UDISK_HOTPLUG_OFF, {}};
constexpr uint16_t kMarkerId = 0x7FFF;

// One call on a thread of its own, joined when this goes. The thread is known to the thread layer
// before the call (a first post would otherwise adopt it), so it sleeps only where the call waits.
class Caller {
public:
    explicit Caller(std::function<void()> call)
        : thread_([this, call = std::move(call)] {
              os_thread_t self = nullptr;
              uThreadSelf(&self);
              tid_ = static_cast<pid_t>(syscall(SYS_gettid));
              call();
              done_ = true;
          })
    {
    }
    ~Caller() { thread_.join(); }
    Caller(const Caller&) = delete;
    Caller& operator=(const Caller&) = delete;

    // The call has returned, or waits.
    bool doneOrWaiting() const
    {
        const pid_t tid = tid_.load();
        return done_.load() || (tid != 0 && sbtest::threadSleeps(tid));
    }

private:
    std::atomic<pid_t> tid_{0};
    std::atomic<bool> done_{false};
    std::thread thread_;  // last: it starts once the fields above exist
};

// Standard output locked for the scope: a thread that logs meanwhile waits at its line.
class StdoutHeld {
public:
    StdoutHeld() { flockfile(stdout); }
    ~StdoutHeld() { funlockfile(stdout); }
    StdoutHeld(const StdoutHeld&) = delete;
    StdoutHeld& operator=(const StdoutHeld&) = delete;
};

// The application manager's log off for the scope: a post then logs nothing.
class AmQuiet {
public:
    AmQuiet() : level_(am_get_dbg_level() & DBG_LEVEL_ALL) { am_set_dbg_level(0); }
    ~AmQuiet() { am_set_dbg_level(level_); }
    AmQuiet(const AmQuiet&) = delete;
    AmQuiet& operator=(const AmQuiet&) = delete;

private:
    uint16_t level_;
};

class UsbWrapperTest : public sbtest::SimTest {
protected:
    void SetUp() override
    {
        apptest::startFramework();
        player().clearMessages();
        gui().clearMessages();
        guiManagerAppStateSet(GUI_SYS_STATE_SRC_USB);
        guiWrapperUsbInit();
    }
    void TearDown() override
    {
        guiWrapperUsbPlayTimeGet0();
        guiWrapperUsbExit();
        dmModifyMntInfo(0, nullptr);
    }

    static void guiWrapperUsbPlayTimeGet0()
    {
        const uint8_t off = 0;
        guiWrapperUsbMusicPlayTimeGet(&off);
    }

    static apptest::TestApp& player() { return apptest::runningRecorder(PLAYBACK_USB_APP_NAME); }
    static apptest::TestApp& gui() { return apptest::runningRecorder(GUI_MANAGER_APP_NAME); }

    // The key messages the USB playback application got so far.
    static std::vector<Key> keys()
    {
        std::vector<Key> out;
        for (const apptest::ReceivedMsg& m : player().messages()) {
            EXPECT_EQ(E_APP_MSG_TYPE_USER_CMD, m.msgId);
            EXPECT_EQ(sizeof(appmsg_t), m.data.size());
            out.push_back({u32At(m.data, 0), u32At(m.data, 4), u32At(m.data, 8)});
        }
        return out;
    }

    // The GUI events posted so far (the GUI message follows the application message's 8-byte head).
    static std::vector<Event> events()
    {
        std::vector<Event> out;
        for (const apptest::ReceivedMsg& m : gui().messages()) {
            if (m.msgId != E_APP_MSG_TYPE_GUI || m.data.size() < 8 + sizeof(GuiMsg)) {
                continue;
            }
            GuiMsg g{};
            std::memcpy(&g, m.data.data() + 8, sizeof g);
            out.push_back({g.msg_id, std::vector<uint8_t>(g.data, g.data + g.msg_size)});
        }
        return out;
    }

    // Events arrive on the recorder's thread: waits until `count` of them are there.
    static std::vector<Event> eventsAfter(size_t count)
    {
        apptest::eventually([count] { return events().size() >= count; });
        return events();
    }

    // The events posted so far, once all have arrived (a marker posted after them has); forgotten
    // then.
    static std::vector<Event> settledEvents()
    {
        GuiMsg marker{};
        marker.msg_id = kMarkerId;
        guiManagerAppMsgSnd(&marker);
        EXPECT_TRUE(apptest::eventually([] {
            const std::vector<Event> e = events();
            return !e.empty() && e.back().id == kMarkerId;
        }));
        std::vector<Event> out = events();
        gui().clearMessages();
        if (!out.empty() && out.back().id == kMarkerId) {
            out.pop_back();
        }
        return out;
    }

    // Nothing kept from an earlier case's power-on, nothing posted.
    static void noHotplugKept()
    {
        guiWrapperUsbPowerOnEnd();
        settledEvents();
    }

    std::vector<std::string> callLog() const
    {
        std::vector<std::string> out;
        std::string text = sandbox.exists(WRAPPER_CALL_LOG) ? sandbox.read(WRAPPER_CALL_LOG) : "";
        for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
            out.push_back(text.substr(at, end - at));
        }
        return out;
    }
};

TEST_F(UsbWrapperTest, MusicStatusReportsBecomeTheirEventsWithTheFileIndex)
{
    struct Case {
        uint32_t status;
        uint32_t index;
        uint16_t event;
        uint32_t kept;  // status afterwards
    };
    const Case cases[] = {
        {2, 3, E_GUI_SYS_EVT_UDISK_MUSIC_STS_2, 2},
        {0, 7, E_GUI_SYS_EVT_UDISK_MUSIC_STS_0, 0},
        {3, 1, E_GUI_SYS_EVT_UDISK_MUSIC_STS_3, 3},
        {2, GUI_WRAPPER_USB_NO_INDEX, E_GUI_SYS_EVT_UDISK_MUSIC_STS_1, 1},  // no track reads as no playlist
        {4, 9, E_GUI_SYS_EVT_DSP_VER_READ, 4},
    };
    std::vector<Event> want;
    for (const Case& c : cases) {
        guiWrapperUsbUDiskMusicStsCbk(c.status, c.index);
        std::vector<uint8_t> idx(4);
        std::memcpy(idx.data(), &c.index, 4);
        want.push_back({c.event, idx});
        uint32_t sts = 99;
        guiWrapperUsbMusicStsGet(&sts);
        EXPECT_EQ(c.kept, sts) << c.status;
    }
    // Status 5 is refused and changes nothing.
    guiWrapperUsbUDiskMusicStsCbk(5, 1);
    uint32_t sts = 99;
    guiWrapperUsbMusicStsGet(&sts);
    EXPECT_EQ(4u, sts);
    EXPECT_THAT(eventsAfter(want.size()), ElementsAreArray(want));
}

TEST_F(UsbWrapperTest, AMountIsPostedOnlyInASourceStateButAlwaysKept)
{
    struct Case {
        uint32_t state;
        uint8_t mounted;
        std::vector<Event> posted;
    };
    const Case cases[] = {
        {GUI_SYS_STATE_IDLE, 1, {}},
        {GUI_SYS_STATE_ON, 0, {}},
        {GUI_SYS_STATE_PDT | GUI_SYS_STATE_SRC_USB, 1, {}},
        {GUI_SYS_STATE_SRC_ARC, 1, {{E_GUI_SYS_EVT_UDISK_HOTPLUG_ON, {}}}},
        {GUI_SYS_STATE_SRC_USB, 0, {{E_GUI_SYS_EVT_UDISK_HOTPLUG_OFF, {}}}},
    };
    for (const Case& c : cases) {
        gui().clearMessages();
        guiManagerAppStateSet(c.state);
        guiWrapperUsbUdiskHotplugCbk(c.mounted);
        uint8_t plugged = 9;
        guiWrapperUsbUdiskPlugStsGet(&plugged);
        EXPECT_EQ(c.mounted, plugged);
        // A marker event shows that anything posted before it has arrived.
        GuiMsg marker{};
        marker.msg_id = 0x7FFF;
        guiManagerAppMsgSnd(&marker);
        std::vector<Event> want = c.posted;
        want.push_back({0x7FFF, {}});
        EXPECT_THAT(eventsAfter(want.size()), ElementsAreArray(want)) << std::hex << c.state;
    }
}

// Steps of the power-on cases below.
struct PowerOnStep {
    enum What { Plug, PowerOff, End } what;
    uint32_t state = 0;   // Plug: the GUI's state then
    uint8_t mounted = 0;  // Plug
};

TEST_F(UsbWrapperTest, TheLastHotplugWhilePoweringOnIsPostedAtTheEndUnlessOutdated)
{
    using S = PowerOnStep;
    constexpr uint8_t kNone = GUI_WRAPPER_USB_NO_PLUG;
    struct Case {
        const char* name;
        std::vector<PowerOnStep> steps;
        std::vector<Event> posted;   // over the whole case, in order
        std::vector<uint8_t> ended;  // what each end returned
    };
    const Case cases[] = {
        {"a mount", {{S::Plug, GUI_SYS_STATE_ON, 1}, {S::End}}, {kMountEvt}, {1}},
        {"the last of two",
         {{S::Plug, GUI_SYS_STATE_ON, 1}, {S::Plug, GUI_SYS_STATE_ON, 0}, {S::End}},
         {kRemovalEvt},
         {0}},
        {"posted once", {{S::Plug, GUI_SYS_STATE_ON, 1}, {S::End}, {S::End}}, {kMountEvt}, {1, kNone}},
        {"none", {{S::End}}, {}, {kNone}},
        {"one in standby is not kept", {{S::Plug, GUI_SYS_STATE_IDLE, 1}, {S::End}}, {}, {kNone}},
        // Powered off before its end: the next power-on's search finds the stick.
        {"power-off forgets it", {{S::Plug, GUI_SYS_STATE_ON, 1}, {S::PowerOff}, {S::End}}, {}, {kNone}},
        // Pulled once on but before the end: the end must not put the stick back.
        {"a later removal outdates it",
         {{S::Plug, GUI_SYS_STATE_ON, 1}, {S::Plug, GUI_SYS_STATE_SRC_ARC, 0}, {S::End}},
         {kRemovalEvt},
         {kNone}},
    };
    for (const Case& c : cases) {
        noHotplugKept();
        std::vector<uint8_t> ended;
        for (const PowerOnStep& step : c.steps) {
            switch (step.what) {
            case S::Plug:
                guiManagerAppStateSet(step.state);
                guiWrapperUsbUdiskHotplugCbk(step.mounted);
                break;
            case S::PowerOff:
                guiManagerAppStateSet(GUI_SYS_STATE_IDLE);
                guiWrapperUsbPowerOff(0);
                break;
            case S::End:
                guiManagerAppStateSet(GUI_SYS_STATE_SRC_ARC);
                ended.push_back(guiWrapperUsbPowerOnEnd());
                break;
            }
        }
        EXPECT_EQ(c.ended, ended) << c.name;
        EXPECT_THAT(settledEvents(), ElementsAreArray(c.posted)) << c.name;
    }
}

// The end logs the kept hot-plug just before posting it, so holding standard output holds the end
// there; the removal then either goes through or waits. Either way it must reach the GUI after the
// mount it follows, else the bar switches to USB with no stick in.
TEST_F(UsbWrapperTest, ARemovalWhileTheEndPostsTheKeptMountIsPostedAfterIt)
{
    noHotplugKept();
    guiManagerAppStateSet(GUI_SYS_STATE_ON);
    guiWrapperUsbUdiskHotplugCbk(1);
    guiManagerAppStateSet(GUI_SYS_STATE_SRC_ARC);

    AmQuiet quiet;  // so the removal's post has no log line to wait at
    std::atomic<uint8_t> ended{0};
    std::optional<Caller> end;
    std::optional<Caller> removal;
    {
        StdoutHeld held;
        end.emplace([&ended] { ended = guiWrapperUsbPowerOnEnd(); });
        EXPECT_TRUE(apptest::eventually([&end] { return end->doneOrWaiting(); }));
        removal.emplace([] { guiWrapperUsbUdiskHotplugCbk(0); });
        EXPECT_TRUE(apptest::eventually([&removal] { return removal->doneOrWaiting(); }));
    }
    end.reset();
    removal.reset();

    EXPECT_EQ(1, ended.load());
    EXPECT_THAT(settledEvents(), ElementsAre(kMountEvt, kRemovalEvt));
    uint8_t plugged = 9;
    guiWrapperUsbUdiskPlugStsGet(&plugged);
    EXPECT_EQ(0, plugged);
}

TEST_F(UsbWrapperTest, ControlsSendTheKeyOfTheStatusAndPopMuteATrackChange)
{
    struct Case {
        uint32_t status;
        uint32_t ctrl;
        Key key;
    };
    const Case cases[] = {
        {2, GUI_WRAPPER_USB_CTRL_STOP, {12, 166, 0}},      {2, GUI_WRAPPER_USB_CTRL_PLAY_PAUSE, {4, 201, 0}},
        {3, GUI_WRAPPER_USB_CTRL_PLAY_PAUSE, {4, 200, 0}}, {0, GUI_WRAPPER_USB_CTRL_PREV, {4, 165, 0}},
        {2, GUI_WRAPPER_USB_CTRL_NEXT, {4, 163, 0}},
    };
    std::vector<Key> want;
    for (const Case& c : cases) {
        guiWrapperUsbUDiskMusicStsCbk(c.status, 4);
        const uint32_t arg[2] = {4, c.ctrl};
        guiWrapperUsbMusicCtrl(arg);
        want.push_back(c.key);
    }
    const uint32_t unknown[2] = {4, 7};
    guiWrapperUsbMusicCtrl(unknown);
    const uint32_t file = 6;
    guiWrapperUsbMusicPlay(&file);
    guiWrapperUsbMusicPause(&file);
    want.push_back({6, 200, 0});
    want.push_back({6, 200, 0});
    ASSERT_TRUE(player().waitMessages(want.size()));
    EXPECT_THAT(keys(), ElementsAreArray(want));
    // Previous and next each: muted over the change, then unmuted.
    EXPECT_THAT(callLog(), ElementsAre("guiWrapperMusicPopMuteSet 1", "guiWrapperMusicPopMuteSet 0",
                                       "guiWrapperMusicPopMuteSet 1", "guiWrapperMusicPopMuteSet 0"));
}

TEST_F(UsbWrapperTest, WhilePlayingThePlayTimeIsAskedForAndShown)
{
    guiWrapperUsbUDiskMusicStsCbk(0, 1);
    guiWrapperUsbUDiskMusicPlayTimeCbk(999);  // not playing: not kept
    guiWrapperUsbUDiskMusicStsCbk(2, 1);
    guiWrapperUsbUDiskMusicPlayTimeCbk(125);
    const uint8_t on = 1;
    guiWrapperUsbMusicPlayTimeGet(&on);
    ASSERT_TRUE(apptest::eventually([] {
        const auto e = events();
        return std::count_if(e.begin(), e.end(), [](const Event& x) { return x.id == E_GUI_SYS_EVT_PLAY_TIME; }) >= 2;
    }));
    guiWrapperUsbPlayTimeGet0();
    for (const Event& e : events()) {
        if (e.id == E_GUI_SYS_EVT_PLAY_TIME) {
            EXPECT_EQ((std::vector<uint8_t>{2, 5}), e.data);
        }
    }
    // Once per shown time the progress is asked for.
    const std::vector<Key> asked = keys();
    ASSERT_GE(asked.size(), 2u);
    for (const Key& k : asked) {
        EXPECT_EQ((Key{12, 180, 0}), k);
    }
}

TEST_F(UsbWrapperTest, TheRoleDrivesTheUsbPowerLineOnlyWhenItChanges)
{
    const std::string value = "/sys/class/gpio/gpio509/value";
    guiWrapperUsbRoleSet(0);
    guiWrapperUsbRoleSet(1);
    EXPECT_EQ("0\n", sandbox.read(value));
    sandbox.write(value, "x\n");
    guiWrapperUsbRoleSet(1);
    guiWrapperUsbRoleSet(2);
    EXPECT_EQ("x\n", sandbox.read(value));
    GuiWrapperSetting s{};
    s.usb_play_mode = 1;
    guiWrapperUsbPowerOff(0);
    EXPECT_EQ("1\n", sandbox.read(value));
    guiWrapperUsbPowerOn(&s);
    EXPECT_EQ("0\n", sandbox.read(value));
}

TEST_F(UsbWrapperTest, UsbTuningTakesTheHostRoleOffThePortAndStartsDeviceMode)
{
    const std::string value = "/sys/class/gpio/gpio509/value";
    guiWrapperUsbRoleSet(1);
    ASSERT_EQ("0\n", sandbox.read(value));
    guiWrapperWidgetUsbTuning(nullptr);
    EXPECT_EQ("1\n", sandbox.read(value)) << "role 0 on GPIO 509";
    const std::vector<std::string> lines = sandbox.quoridLog();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("echo 'device' > /sys/devices/platform/kv_usb/swmode", lines.back());
}

TEST_F(UsbWrapperTest, TheFileSearchCountsTheMountedSticksTracks)
{
    amb_register_info_t info{};
    a_playback_usb_register(&info);  // lends the wrapper the search and the mount record
    uint32_t count = 77;
    EXPECT_EQ(DMR_NOT_MOUNTED, guiWrapperUsbUDiskFilelistSearch(&count));
    EXPECT_EQ(77u, count);

    for (const char* f : {"a.mp3", "b.mp3", "d1/c.mp3"}) {
        sandbox.write(std::string("/data/mnt/sda1/") + f, "ID3");
    }
    DmMntInfo rec{};
    rec.bMnt = 1;
    snprintf(rec.acMntPath, sizeof rec.acMntPath, "/data/mnt/sda1");
    dmModifyMntInfo(1, &rec);
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, guiWrapperUsbUDiskFilelistSearch(&count));
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("udisk_path=/data/mnt/sda1, fileNum=3"));
    EXPECT_EQ(3u, count);
}

TEST_F(UsbWrapperTest, FactoryResetForgetsTheResumedTrackAndDeviceModeSwitchesTheLines)
{
    guiWrapperUsbFactoryReset(0);
    guiWrapperUsbAdbStart();
    std::vector<std::string> lines = sandbox.quoridLog();
    ASSERT_GE(lines.size(), 4u);
    lines.erase(lines.begin(), lines.end() - 4);  // after the GPIO's own lines
    EXPECT_THAT(lines,
                ElementsAre("rm /data/misc/Music.play", "chown system:system /sys/devices/platform/kv_usb/swmode",
                            "echo 'idle' > /sys/devices/platform/kv_usb/swmode",
                            "echo 'device' > /sys/devices/platform/kv_usb/swmode"));
}

}  // namespace
