// The HDMI wrapper against the board simulator's HDMI transmitter and GPIO nodes, a recording
// state manager on the real application framework, and the GUI messages recorded in place of the
// GUI manager's queue: what reaches the driver, the source messages, the TV reports filtered by the
// GUI state and their timers, and the source slots that fan out to it.
#include "main/gui/wrapper/wrapper_hdmi.h"

#include "main/am/aee/aee.h"
#include "main/gui/link/wrapper_hdmi_upgrade.h"
#include "main/gui/msg/gui_msg.h"
#include "main/gui/wrapper/gui_wrapper.h"
#include "main/gui/wrapper/gui_wrapper_setting.h"
#include "main/gui/wrapper/wrapper_power.h"
#include "main/state_mngr/msg/sm_msg.h"
#include "platform/sbdev/hdmitx_ioctl.h"
#include "tests/support/app_support.h"
#include "tests/support/gui_queue_record.h"
#include "tests/support/sim_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The Bluetooth module's source calls, recorded on their way (the module's frames are its own
// tests' to follow).
std::mutex gBtLock;
// Guarded by gBtLock. The wrapped calls below append to it, btCalls() hands out a copy, and the
// fixture empties it before a test.
std::vector<std::string> gBt;

void recordBt(std::string call)
{
    std::lock_guard<std::mutex> guard(gBtLock);
    gBt.push_back(std::move(call));
}

// The linker's --wrap option sends calls of a symbol to __wrap_ plus its name. The name is the
// mangled C++ one, here ending in v for an empty parameter list, and extern "C" keeps the compiler
// from mangling it again. A changed parameter list in the product gives another symbol, which this
// function would no longer catch.
extern "C" void __wrap__Z20guiWrapperBtSrcInClrv()
{
    recordBt("clear");
}

extern "C" void __wrap__Z26guiWrapperBtManualSrcInSetj(uint32_t src)
{
    recordBt("manual " + std::to_string(src));
}

extern "C" void __wrap__Z27guiWrapperBtRoutingSrcInSetj(uint32_t route)
{
    recordBt("routing " + std::to_string(route));
}

namespace {

// Returns a copy made under the lock, so a matcher can walk the list while another thread still
// records.
std::vector<std::string> btCalls()
{
    std::lock_guard<std::mutex> guard(gBtLock);
    return gBt;
}

using SmMsg = std::pair<uint32_t, uint32_t>;  // {ui4_sender_id, ui4_msg_type}

// Joins the places where the wrapper's effects can be seen: the transmitter's request log in the
// sandbox, the messages the state manager's recorder received, and the recorded GUI posts.
// Messages and posts may arrive later than the call that caused them, so tests wait for a count
// before they compare; the request log is read straight after the call.
class HdmiWrapperTest : public sbtest::SimTest {
protected:
    void SetUp() override
    {
        // The recorder belongs to the running framework, so the framework is started before it is
        // looked up. The recordings are emptied before the init, which leaves anything the init
        // itself causes in view of the test.
        apptest::startFramework();
        sm_ = &apptest::runningRecorder("state_mngr");
        sm_->clearMessages();
        guiqueue::clear();
        {
            std::lock_guard<std::mutex> guard(gBtLock);
            gBt.clear();
        }
        guiManagerAppStateSet(GUI_SYS_STATE_SRC_ARC);
        guiWrapperHdmiInit();
    }
    void TearDown() override { guiWrapperHdmiExit(); }

    // The transmitter's setter requests so far ("SET_VOLUME 33"), in order.
    std::vector<std::string> setters() const
    {
        std::vector<std::string> out;
        std::istringstream in(sandbox.exists("/sim/hdmitx.log") ? sandbox.read("/sim/hdmitx.log") : "");
        for (std::string line; std::getline(in, line);) {
            // Cuts off the first word of the line. A line without a space is kept whole, because
            // find() then gives npos and npos + 1 wraps to 0.
            const std::string text = line.substr(line.find(' ') + 1);
            if (text.rfind("SET_", 0) == 0) {
                out.push_back(text);
            }
        }
        return out;
    }
    // Returns the requests after the mark and moves the mark to the end of the log. Called for its
    // side effect alone, it drops what came before; called after an action, it gives that action's
    // requests and readies the mark for the next one.
    std::vector<std::string> settersSince(size_t& mark) const
    {
        const std::vector<std::string> all = setters();
        // The clamp keeps the start iterator inside the list when the log holds fewer requests
        // than the mark.
        std::vector<std::string> out(all.begin() + static_cast<std::ptrdiff_t>(std::min(mark, all.size())), all.end());
        mark = all.size();
        return out;
    }
    std::vector<SmMsg> smMessages() const
    {
        std::vector<SmMsg> out;
        for (const apptest::ReceivedMsg& m : sm_->messages()) {
            appmsg_t body{};
            if (m.msgId == E_APP_MSG_TYPE_USER_CMD && m.data.size() == sizeof(body)) {
                std::memcpy(&body, m.data.data(), sizeof(body));
                out.emplace_back(body.ui4_sender_id, body.ui4_msg_type);
            }
        }
        return out;
    }
    static std::vector<std::vector<int>> posted() { return guiqueue::posted(); }
    // Waits for at least n posts, not exactly n: a surplus post ends the wait too and then shows
    // in the caller's comparison of the full list.
    static bool postedCount(size_t n)
    {
        return apptest::eventually([n] { return posted().size() >= n; });
    }
    std::string wrapperCalls() const
    {
        return sandbox.exists("/sim/gui_wrapper.log") ? sandbox.read("/sim/gui_wrapper.log") : "";
    }

    apptest::TestApp* sm_ = nullptr;
};

TEST_F(HdmiWrapperTest, SettersReachTheDriverOnlyWhenTheirValueChanges)
{
    size_t mark = 0;
    settersSince(mark);
    GuiWrapperSetting s = gGuiWrapperDefaultSetting[0];
    const auto vol = [](uint8_t v) { guiWrapperHdmiVolSet(&v); };
    const auto mute = [](uint8_t m) { guiWrapperHdmiMuteSet(&m); };
    struct Case {
        const char* name;
        std::function<void()> act;
        std::vector<std::string> sent;
    };
    // The order matters: a case starts from the values the ones before it left in the wrapper.
    // Sent values are hexadecimal, so volume 51 appears as 33.
    const Case cases[] = {
        {"volume 0 to 1 unmutes first", [&] { vol(1); }, {"SET_MUTE 00", "SET_VOLUME 01"}},
        {"same volume", [&] { vol(1); }, {}},
        {"volume step", [&] { vol(51); }, {"SET_VOLUME 33"}},
        {"mute", [&] { mute(1); }, {"SET_MUTE 01"}},
        {"same mute", [&] { mute(1); }, {}},
        {"cold power on: night volume and shop mode",
         [&] {
             // In night mode the volume is taken from night_vol, so 20 goes out as 14 hexadecimal.
             s.eq_mode = GUI_EQ_MODE_NIGHT;
             s.night_vol = 20;
             s.shop_mode_en = 1;
             const GuiWrapperPwrObj pwr{1, 1, &s};
             guiWrapperHdmiPowerOn(&pwr);
         },
         {"SET_VOLUME 14", "SET_SHOP_MODE 01"}},
        {"warm power on: no shop mode",
         [&] {
             // shop_mode_en is still 1 from the cold case, so the missing SET_SHOP_MODE comes from
             // the 0 in the power object, not from the record. Outside night mode vol counts: 30
             // is sent as 1e.
             s.eq_mode = 1;
             s.vol = 30;
             const GuiWrapperPwrObj pwr{1, 0, &s};
             guiWrapperHdmiPowerOn(&pwr);
         },
         {"SET_VOLUME 1e"}},
        {"power idle", [&] { guiWrapperHdmiPowerIdle(&s); }, {"SET_POWER_IDLE 00"}},
        {"power off without auto wake",
         [&] {
             s.auto_wake_en = 0;
             guiWrapperHdmiPowerOff(&s);
         },
         {"SET_SRC_STS 03"}},
        {"power off with auto wake",
         [&] {
             s.auto_wake_en = 1;
             guiWrapperHdmiPowerOff(&s);
         },
         {}},
        {"source status out of range", [&] { guiWrapperHdmiSrcStsSet(6); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        EXPECT_EQ(settersSince(mark), c.sent);
    }
}

// With two refusals the third try gets through, which makes 3 requests. With no count the driver
// goes on refusing, and the wrapper gives up after 6. The second case sends a status equal to the
// one just accepted, so this setter does not skip an unchanged value.
TEST_F(HdmiWrapperTest, SourceStatusIsTriedAgainWhileTheDriverRefusesIt)
{
    struct Case {
        const char* failures;
        size_t sent;
    };
    for (const Case c : {Case{"2", 3}, Case{"", 6}}) {
        SCOPED_TRACE(c.failures);
        size_t mark = 0;
        settersSince(mark);
        sim.ctl(std::string("hdmitx fail SET_SRC_STS ") + c.failures);
        guiWrapperHdmiSrcStsSet(1);
        EXPECT_EQ(settersSince(mark), std::vector<std::string>(c.sent, "SET_SRC_STS 01"));
        sim.ctl("hdmitx fail SET_SRC_STS 0");
    }
}

TEST_F(HdmiWrapperTest, GettersReadTheDriverAndAFailureLeavesTheOutputAlone)
{
    sim.ctl("hdmitx set GET_PWR_SRC 02");
    sim.ctl("hdmitx words GET_VERSION 0x10203");
    uint8_t pwrSrc = 0;
    guiWrapperHdmiPwrSrcGet(&pwrSrc);
    EXPECT_EQ(pwrSrc, 2);
    uint32_t version = 0;
    guiWrapperHdmiVersionGet(&version);
    EXPECT_EQ(version, 0x10203u);
    sim.ctl("hdmitx fail GET_PWR_SRC");
    // 7 differs from the 2 read before, so a write of either the old value or a zero would show.
    pwrSrc = 7;
    guiWrapperHdmiPwrSrcGet(&pwrSrc);
    EXPECT_EQ(pwrSrc, 7);
    sim.ctl("hdmitx missing on");
    EXPECT_EQ(guiWrapperHdmiCecIoctl(KVX_HDMI_GET_PWR_SRC, &pwrSrc), 1);
}

TEST_F(HdmiWrapperTest, SourceSetAndClearAskTheStateManager)
{
    // The two setters number their sources differently: HDMI in is 1 for the manual one and 2 for
    // the routing one. 6 is refused by both.
    const uint32_t hdmiIn = 1;
    const uint32_t arc = 0;
    const uint32_t routingHdmiIn = 2;
    const uint32_t bad = 6;
    guiWrapperHdmiManualSrcInSet(&hdmiIn);
    EXPECT_EQ(guiWrapperHdmiSrcInClr(&arc), 0);
    guiWrapperHdmiRoutingSrcInSet(&routingHdmiIn);
    guiWrapperHdmiManualSrcInSet(&bad);
    guiWrapperHdmiRoutingSrcInSet(&bad);
    ASSERT_TRUE(sm_->waitMessages(3));
    // A set carries MSG_FROM_UI as the sender and the source as the type; a clear carries the
    // source as the sender and the clear as the type.
    EXPECT_THAT(smMessages(), ElementsAre(SmMsg{MSG_FROM_UI, SM_BODY_UI_SRC_HDMI_IN},
                                          SmMsg{SM_BODY_UI_SRC_ARC_IN, SM_BODY_UI_SRCIN_CLR},
                                          SmMsg{MSG_FROM_UI, SM_BODY_UI_SRC_HDMI_IN}));
    // Compares the whole log, not a marked part: across the init and the five calls one source
    // status goes out.
    EXPECT_THAT(setters(), ElementsAre("SET_SRC_STS 01"));
}

// Each report's negative case comes first and would change what the positive one sees, so the
// positive's one post shows the negative did nothing.
TEST_F(HdmiWrapperTest, TvReportsArePostedOnlyInTheirStates)
{
    struct Case {
        const char* name;
        std::function<void()> act;
        std::vector<std::vector<int>> posts;
        std::vector<std::string> sent;
    };
    const auto state = [](uint32_t st) { guiManagerAppStateSet(st); };
    const auto vol = [](uint8_t v) { guiWrapperHdmiVolSet(&v); };
    const auto mute = [](uint8_t m) { guiWrapperHdmiMuteSet(&m); };
    GuiWrapperSetting s = gGuiWrapperDefaultSetting[0];
    const Case cases[] = {
        {"TV power on in idle, long after start",
         [&] {
             state(GUI_SYS_STATE_IDLE);
             guiWrapperHdmiRoutingPowerCbk(1);
         },
         {{E_GUI_SYS_EVT_HDMI_OUT_ROUTING_POWER, 1}},
         {}},
        {"TV power on right after our idle is debounced, but taken",
         [&] {
             // The report of 1 comes too soon after the idle request and is not posted. It is
             // remembered, though, so the 0 that follows is a change and gives the one post.
             guiWrapperHdmiPowerIdle(&s);
             guiWrapperHdmiRoutingPowerCbk(1);
             state(GUI_SYS_STATE_SRC_ARC);
             guiWrapperHdmiRoutingPowerCbk(0);
         },
         {{E_GUI_SYS_EVT_HDMI_OUT_ROUTING_POWER, 0}},
         {"SET_POWER_IDLE 00"}},
        {"TV routing to HDMI in while idle is dropped: an ARC toggle then shows ARC",
         [&] {
             state(GUI_SYS_STATE_IDLE);
             guiWrapperHdmiRoutingSrcCbk(2);
             state(GUI_SYS_STATE_SRC_ARC);
             guiWrapperHdmiArcToggleCbk(1);
         },
         {{E_GUI_SYS_EVT_HDMI_OUT_ARC_SHOW, 1}},
         {}},
        {"TV routing in a source state, 1.5 s later",
         [&] { guiWrapperHdmiRoutingSrcCbk(2); },
         {{E_GUI_SYS_EVT_HDMI_OUT_ROUTING_SRC, 2}},
         {}},
        {"TV volume in idle, then with ARC current",
         [&] {
             // 0x46 is volume 70 with the mute bit clear. Had the report in idle been remembered,
             // the same value would be no change in the ARC state and nothing would be posted.
             state(GUI_SYS_STATE_IDLE);
             guiWrapperHdmiRoutingVolCbk(0x46);
             state(GUI_SYS_STATE_SRC_ARC);
             guiWrapperHdmiRoutingVolCbk(0x46);
         },
         {{E_GUI_SYS_EVT_HDMI_OUT_VOL_SET, 70}},
         {}},
        {"a lower TV volume keeps our mute at 90",
         [&] {
             vol(90);
             mute(1);
             guiWrapperHdmiRoutingVolCbk(85);
         },
         {{E_GUI_SYS_EVT_HDMI_OUT_VOL_SET, 85}},
         {"SET_VOLUME 5a", "SET_MUTE 01", "SET_MUTE 01"}},
        {"TV unmute at our volume posts the mute",
         [&] { guiWrapperHdmiRoutingVolCbk(85); },
         {{E_GUI_SYS_EVT_HDMI_OUT_MUTE_SET, 0}},
         {}},
        {"TV muted at 70: bit 7 is the mute, bits 0-6 the volume",
         [&] { guiWrapperHdmiRoutingVolCbk(0xC6); },
         {{E_GUI_SYS_EVT_HDMI_OUT_VOL_SET, 70}, {E_GUI_SYS_EVT_HDMI_OUT_MUTE_SET, 1}},
         {}},
        {"ARC toggle while on without a source, then plugging the TV in with ARC current",
         [&] {
             sim.ctl("hdmitx set GET_EARC_STS 00");
             state(GUI_SYS_STATE_ON);
             guiWrapperHdmiArcToggleCbk(1);
             state(GUI_SYS_STATE_SRC_ARC);
             guiWrapperHdmiTxHotplug(1);
         },
         {{E_GUI_SYS_EVT_HDMI_OUT_ROUTING_SRC, 1}},
         {}},
    };
    size_t mark = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settersSince(mark);
        guiqueue::clear();
        c.act();
        if (!c.posts.empty()) {
            ASSERT_TRUE(postedCount(c.posts.size()));
        }
        EXPECT_EQ(posted(), c.posts);
        EXPECT_EQ(settersSince(mark), c.sent);
    }
    // Only the ARC show started a source; a routing taken while idle would have cleared ARC.
    ASSERT_TRUE(sm_->waitMessages(1));
    EXPECT_THAT(smMessages(), ElementsAre(SmMsg{MSG_FROM_UI, SM_BODY_UI_SRC_ARC_IN}));
    uint32_t online = 0;
    guiWrapperHdmiCecStsGet(&online);
    EXPECT_EQ(online, 1u);
}

TEST_F(HdmiWrapperTest, I2cPowerLineStartsLowAndFollowsTheSetter)
{
    // Read before the setter is called, so the 0 was written by then and not by the call under
    // test.
    const std::string start = sandbox.read("/sim/sysfs.log");
    EXPECT_THAT(start, HasSubstr("/sys/class/gpio/export 449"));
    EXPECT_THAT(start, HasSubstr("/sys/class/gpio/gpio449/value 0"));
    guiWrapperHdmiI2cPwrSet(1);
    EXPECT_THAT(sandbox.read("/sim/sysfs.log"), HasSubstr("/sys/class/gpio/gpio449/value 1"));
}

// Starts the chip upgrade on a file whose header the worker refuses at once, so only its origin
// is left behind, and waits for the worker to end.
void startRefusedUpgrade(const sbtest::Sandbox& sandbox, uint32_t origin, const char* path)
{
    sandbox.write(path, std::string(24, '\0'));
    // The GUI state is put back after the worker has ended, so that nothing the upgrade sets can
    // undo it.
    const uint32_t state = guiManagerAppStateGet();
    // A failed ASSERT leaves this helper only; the calling test goes on.
    ASSERT_EQ(guiWrapperHdmiUpgradeStart(origin, path), 0);
    ASSERT_TRUE(apptest::eventually([] { return guiWrapperHdmiUpgradeStsGet() == 0; }));
    guiManagerAppStateSet(state);
}

TEST_F(HdmiWrapperTest, UpgradePercentIsPostedOncePerValueAndNotForAnOtaUpgrade)
{
    startRefusedUpgrade(sandbox, 0, "/data/mnt/iTE_FW_file.bin");
    // The second 41 repeats a value and the later 43 falls in the OTA upgrade; neither may appear
    // in the posts.
    for (uint32_t p : {41u, 41u, 42u}) {
        guiWrapperHdmiUpgradePercentDisp(p);
    }
    startRefusedUpgrade(sandbox, 1, "/data/ota/iTE_FW_file.bin");
    guiWrapperHdmiUpgradePercentDisp(43);
    startRefusedUpgrade(sandbox, 0, "/data/mnt/iTE_FW_file.bin");
    guiWrapperHdmiUpgradeExit();  // joins the last worker
    // {u32 module 1, u16 percent, reboot 1, factory reset 0}; each refused stick upgrade gives the
    // soundbar back with the stick upgrade's end (module 0), the OTA one leaves that to the OTA.
    EXPECT_THAT(posted(), ElementsAre(std::vector<int>{E_GUI_SYS_EVT_UDISK_UPGRADE_DONE, 0},
                                      std::vector<int>{E_GUI_SYS_EVT_UPGRADE_PERCENT, 1, 0, 0, 0, 41, 0, 1, 0},
                                      std::vector<int>{E_GUI_SYS_EVT_UPGRADE_PERCENT, 1, 0, 0, 0, 42, 0, 1, 0},
                                      std::vector<int>{E_GUI_SYS_EVT_UDISK_UPGRADE_DONE, 0}));
}

// The source slots hand the source on to the music, HDMI and Bluetooth wrappers.
TEST_F(HdmiWrapperTest, SourceSlotsFanOutAndAutoWakeKeepsAWakingSource)
{
    const GuiWidgetCbkTable table = guiWrapperCbkTableBuild();
    GuiWrapperSetting* rec = guiWrapperSettingRecord();
    // rec points at the record the wrappers use, so a copy is kept and put back before the
    // asserts, which could leave the test early.
    const GuiWrapperSetting saved = *rec;
    rec->auto_wake_en = 1;
    uint32_t src = 0;

    // Going to standby with auto wake on ARC keeps the source; on USB it is cleared.
    guiManagerAppStateSet(GUI_SYS_STATE_TRANSIT);
    // The message list starts with the USB clear and the Bluetooth list has a single "clear",
    // which shows that this first call reached neither.
    rec->aud_src = 0;
    table.slot[GUI_WIDGET_CBK_MANUAL_SRC_IN_CLR](&src);
    rec->aud_src = 5;
    src = 5;
    table.slot[GUI_WIDGET_CBK_MANUAL_SRC_IN_CLR](&src);
    guiManagerAppStateSet(GUI_SYS_STATE_SRC_ARC);
    src = 1;
    table.slot[GUI_WIDGET_CBK_MANUAL_SRC_IN_SET](&src);
    src = 2;
    table.slot[GUI_WIDGET_CBK_ROUTING_SRC_IN_SET](&src);
    *rec = saved;

    ASSERT_TRUE(sm_->waitMessages(3));
    EXPECT_THAT(smMessages(), ElementsAre(SmMsg{SM_BODY_UI_SRC_USB, SM_BODY_UI_SRCIN_CLR},
                                          SmMsg{MSG_FROM_UI, SM_BODY_UI_SRC_HDMI_IN},
                                          SmMsg{MSG_FROM_UI, SM_BODY_UI_SRC_HDMI_IN}));
    EXPECT_THAT(btCalls(), ElementsAre("clear", "manual 1", "routing 2"));
}

}  // namespace
