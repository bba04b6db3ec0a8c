// The GUI manager: its message function driven on the test's thread (routing, allow windows, the
// filter's side effects), its delayed slot and its posts, which land at a recording application
// registered as "gui_namager".
#include "main/gui/gui_manager.h"
#include "main/timerd/gui_timer.h"
#include "main/gui/gui_widget_core.h"
#include "main/gui/user_interface.h"

#include "main/am/amb/amb.h"
#include "main/cli/cli.h"
#include "tests/main/am/app_harness.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Puts the event behind 8 zero bytes, the place where the message function looks for it. They
// stand for the sender id and message type at the head of an application message; postedSince
// skips the same 8 bytes on the way back.
std::vector<uint8_t> wrap(const GuiMsg& msg)
{
    std::vector<uint8_t> data(8 + sizeof(msg), 0);
    memcpy(data.data() + 8, &msg, sizeof(msg));
    return data;
}

// Builds a zeroed event, so bytes beyond the payload are 0. The payload has to fit msg.data, and
// its length has to fit the one-byte msg_size.
GuiMsg event(uint16_t id, std::vector<uint8_t> payload = {})
{
    GuiMsg msg{};
    msg.msg_id = id;
    msg.msg_size = static_cast<uint8_t>(payload.size());
    if (!payload.empty()) {
        memcpy(msg.data, payload.data(), payload.size());
    }
    return msg;
}

// Runs first: before the fixture below starts the manager.
TEST(GuiManagerRecord, RegistrationValues)
{
    amb_register_info_t info{};
    // The record is filled only while the manager has not started. RegistrationAndConsole makes
    // the same call afterwards and finds the record untouched, so this test depends on running
    // ahead of the fixture.
    a_gui_manager_register(&info);
    EXPECT_STREQ(info.acName, "gui_namager");
    EXPECT_EQ(info.ui4StackSize, 131072u);
    EXPECT_EQ(info.ui1Priority, 130);
    EXPECT_EQ(info.ui2SecCount, 64);
    EXPECT_EQ(info.ui2QueueLen, 128);
    EXPECT_EQ(info.ui2MaxPayload, 4096);
    EXPECT_EQ(info.ui8Reserved, ~0ULL);
    EXPECT_EQ(guiManagerAppProcessMsg(0, E_APP_MSG_TYPE_GUI, nullptr, 0), -1) << "not started yet";
}

// Framework, recorder and manager are started once and shared by the tests of the suite, so the
// recorder's messages pile up from test to test. A test that looks at posts therefore notes the
// message count first and reads on from there.
class GuiManagerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The manager's start reaches the display and the shell-command client: inside a root.
        sandbox_ = new sbtest::Sandbox;
        apptest::startFramework();
        // The recorder is registered and started under the name the manager is then given, so it
        // is already there to take the manager's first post.
        gui_ = new apptest::TestApp(GUI_MANAGER_APP_NAME, 4096);
        ASSERT_EQ(apptest::registerApp(&gui_->record()), 0);
        ASSERT_EQ(u_amb_sync_start_app(gui_->record().acName), 0);
        ASSERT_EQ(guiManagerAppInit(GUI_MANAGER_APP_NAME, 0), 0);
    }

    void SetUp() override
    {
        // Manager state outlives a test. The state is set back to off, and the timeout event
        // closes any allow window an earlier test left open.
        guiManagerAppStateSet(GUI_SYS_STATE_OFF);
        run({event(E_GUI_SYS_EVT_ALLOW_TIMEOUT)});
    }

    // Runs each event through the message function as the manager's thread would; what it printed.
    static std::string run(const std::vector<GuiMsg>& events)
    {
        // Flushed before the capture so that text still buffered from earlier does not count as
        // output of these events.
        fflush(stdout);
        testing::internal::CaptureStdout();
        for (const GuiMsg& msg : events) {
            const std::vector<uint8_t> data = wrap(msg);
            // The call handles the event on this thread, so what the handler prints itself is in
            // the capture on return. A failed check does not leave the loop, so the capture is
            // still ended below.
            EXPECT_EQ(guiManagerAppProcessMsg(0, E_APP_MSG_TYPE_GUI, data.data(), data.size()), 0);
        }
        fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }

    // GUI events the recorder received from index `from` on.
    static std::vector<uint16_t> postedSince(size_t from)
    {
        std::vector<uint16_t> ids;
        // Works on one copy of the list while the recorder's thread may go on adding. Callers wait
        // for the count they need first; with nothing after `from` the result is empty.
        const auto msgs = gui_->messages();
        for (size_t i = from; i < msgs.size(); ++i) {
            GuiMsg m{};
            memcpy(&m, msgs[i].data.data() + 8, sizeof(m));
            ids.push_back(m.msg_id);
        }
        return ids;
    }

    static void TearDownTestSuite()
    {
        // The manager ends before the recorder it posts to, and the sandbox its start reached into
        // goes last.
        guiManagerAppExit(0, 0);
        gui_->stop();  // nothing reaches the recorder while the process ends
        delete sandbox_;
        sandbox_ = nullptr;
    }

    static apptest::TestApp* gui_;
    static sbtest::Sandbox* sandbox_;
};

apptest::TestApp* GuiManagerTest::gui_ = nullptr;
sbtest::Sandbox* GuiManagerTest::sandbox_ = nullptr;

bool has(const std::string& out, const std::string& text)
{
    return out.find(text) != std::string::npos;
}

TEST_F(GuiManagerTest, RoutesByRangeAndDropsTheRest)
{
    struct Case {
        uint16_t id;
        const char* ran;  // the line of the handler that runs, or null
    };
    // Several ids sit on the edge of a range: 0x1000 and 0x107D run a handler while their
    // neighbours 0x0FFF and 0x107E run none, and 0x8038 runs one while 0x8039 does not.
    const Case cases[] = {
        {0x1000, "Powering On!"},
        {0x107D, "p_uuid[0] = 0x"},
        {0x8004, "src_gst_sts=0, play_sts=0!"},
        {0x8036, "wireless connect status="},
        {0x8038, "[guiWidgetTimerProcess,"},
        {0xF000, "pdt_evt = 0xf000"},
        {0xFF0C, "pdt_evt = 0xff0c"},
        {0x107E, nullptr},
        {0x8039, nullptr},
        {0x9000, nullptr},
        {0x0FFF, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const std::string out = run({event(c.id)});
        if (c.ran != nullptr) {
            EXPECT_TRUE(has(out, c.ran)) << out;
        } else {
            EXPECT_FALSE(has(out, "usr_evt") || has(out, "sys_evt") || has(out, "pdt_evt")) << out;
        }
    }
    // These ids lie inside the handled ranges but have nothing to run. The message function must
    // still return 0 for them, which run() checks.
    for (uint16_t id : {0x100F, 0x8005, 0x8006, 0x8024, 0x8025}) {
        const std::string out = run({event(id)});
        EXPECT_FALSE(has(out, "not built yet")) << "reserved 0x" << std::hex << id << " runs nothing\n" << out;
    }
}

TEST_F(GuiManagerTest, AllowWindowsOpenAtPowerOnAndCloseAtTheTimeout)
{
    struct Window {
        uint16_t id;
        // Logged in place of the handler's text while the window is closed; the number in it is
        // the id in decimal, 0x105B being 4187.
        const char* limited;
        const char* handler;
    };
    const Window windows[] = {
        {0x105B, "Evt=4187 Limited, PDT MODE ALLOW TIMEOUT!", "pdt_mode_en = 1"},
        {0x1058, "Evt=4184 Limited, PDT MODE ALLOW TIMEOUT!", "enter_en = 1"},
        {0x106D, "Evt=4205 Limited, BT USB UPGRADE ALLOW TIMEOUT!", "Upgrade Start ....!"},
        {0x106E, "Evt=4206 Limited, WIRELESS AUDIO USB UPGRADE ALLOW TIMEOUT!", "Upgrade Start ....!"},
        {0x106F, "Evt=4207 Limited, WIRELESS AUDIO OTA UPGRADE ALLOW TIMEOUT!", "Upgrade Start ....!"},
        {0x1070, "Evt=4208 Limited, HDMI UDISK UPGRADE ALLOW TIMEOUT!", "Upgrade Start ....!"},
        {0x1071, "Evt=4209 Limited, DSP UDISK UPGRADE ALLOW TIMEOUT!", "Upgrade Start ....!"},
        {0x1072, "Evt=4210 Limited, BT UDISK UPGRADE ALLOW TIMEOUT!", "Upgrade Start ....!"},
    };
    // Each window is tried closed, opened and closed again, for both events that open it. The
    // state is not set back between rounds, so an opener has to work from whatever state the round
    // before left.
    for (uint16_t opener : {E_GUI_USR_EVT_POWER_ON, E_GUI_SYS_EVT_SYS_POWER_ON}) {
        for (const Window& w : windows) {
            SCOPED_TRACE(w.limited);
            std::string out = run({event(w.id)});
            EXPECT_TRUE(has(out, w.limited)) << out;
            EXPECT_FALSE(has(out, w.handler));
            out = run({event(opener), event(w.id)});
            EXPECT_FALSE(has(out, "Limited")) << out;
            EXPECT_TRUE(has(out, w.handler)) << out;
            out = run({event(E_GUI_SYS_EVT_ALLOW_TIMEOUT), event(w.id)});
            EXPECT_TRUE(has(out, w.limited)) << out;
        }
    }
}

TEST_F(GuiManagerTest, StateSideEffectsComeFirst)
{
    guiManagerAppStateSet(GUI_SYS_STATE_STANDARD_TEST);
    // A volume event does not end the standard test, while the EQ display event below does.
    std::string out = run({event(E_GUI_USR_EVT_VOL_UP)});
    EXPECT_FALSE(has(out, "enter_en")) << out;
    out = run({event(E_GUI_USR_EVT_EQ_DISP)});
    const size_t leave = out.find("enter_en = 0");
    ASSERT_NE(leave, std::string::npos) << out;
    // The search starts at the leave line, so it finds the handler's line only if that was printed
    // afterwards. The power-off check below proves its order the same way.
    EXPECT_NE(out.find("[guiWidgetEqDispProcess,", leave), std::string::npos) << out;

    guiManagerAppStateSet(GUI_SYS_STATE_BYPASS);
    out = run({event(E_GUI_USR_EVT_POWER_OFF)});
    const size_t bypass = out.find("enter_en = 0");
    ASSERT_NE(bypass, std::string::npos) << out;
    EXPECT_NE(out.find("Powering Off!", bypass), std::string::npos) << out;
    out = run({event(E_GUI_USR_EVT_VOL_UP)});
    EXPECT_FALSE(has(out, "enter_en")) << out;

    guiManagerAppStateSet(GUI_SYS_STATE_SHOP);
    const uint32_t shopTimer = guiWidgetTimerGet(GUI_WIDGET_TIMER_SHOP_DISP);
    // Armed with a long time so that it does not run out by itself; a status of 0 after the event
    // then means the event stopped it.
    guiTimerSet(shopTimer, 60000, 0);
    run({event(E_GUI_USR_EVT_VOL_UP)});
    EXPECT_EQ(guiTimerActiveStsGet(shopTimer), 0) << "any user event stops the shop display timer";

    for (uint16_t id : {E_GUI_USR_EVT_MENU_ENTER, E_GUI_USR_EVT_AUTO_STANDBY_DISP}) {
        // Set again in each round, because the round before ended in the menu state.
        guiManagerAppStateSet(GUI_SYS_STATE_SRC_ARC);
        run({event(id)});
        EXPECT_EQ(guiManagerAppStateGet(), GUI_SYS_STATE_MENU);
    }
}

TEST_F(GuiManagerTest, PowerStatesFollowTheirEvents)
{
    struct Case {
        const char* name;
        uint32_t from;
        GuiMsg evt;
        uint32_t to;
        // Null leaves the output unchecked; the unchanged state alone then shows that the event
        // did nothing.
        const char* line;
    };
    const Case cases[] = {
        {"idle at start: the cold path", GUI_SYS_STATE_OFF, event(E_GUI_USR_EVT_POWER_IDLE), GUI_SYS_STATE_IDLE,
         "Power Idle!"},
        {"idle while waking: nothing", GUI_SYS_STATE_ON, event(E_GUI_USR_EVT_POWER_IDLE), GUI_SYS_STATE_ON, nullptr},
        {"power on from idle", GUI_SYS_STATE_IDLE, event(E_GUI_USR_EVT_POWER_ON), GUI_SYS_STATE_ON,
         "sys_state:0x4 Powering On!"},
        {"power on while on: nothing", GUI_SYS_STATE_ON, event(E_GUI_USR_EVT_POWER_ON), GUI_SYS_STATE_ON, nullptr},
        {"power on from a source: nothing", GUI_SYS_STATE_SRC_AUX, event(E_GUI_USR_EVT_POWER_ON), GUI_SYS_STATE_SRC_AUX,
         nullptr},
        {"wake-up from the system", GUI_SYS_STATE_SRC_AUX, event(E_GUI_SYS_EVT_SYS_POWER_ON, {7}), GUI_SYS_STATE_ON,
         "wakeup_aud_src=7!"},
        {"power off from idle", GUI_SYS_STATE_IDLE, event(E_GUI_USR_EVT_POWER_OFF), GUI_SYS_STATE_TRANSIT,
         "sys_state=0x4, Powering Off!"},
        {"power off from off: only logged", GUI_SYS_STATE_OFF, event(E_GUI_USR_EVT_POWER_OFF), GUI_SYS_STATE_OFF,
         "sys_state=0x1, Powering Off!"},
        // The wrapper layer's reset ends in the idle state (after its six seconds).
        {"factory reset", GUI_SYS_STATE_SRC_OPT, event(E_GUI_USR_EVT_FACTORY_RESET), GUI_SYS_STATE_IDLE,
         "Factory Reset!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        guiManagerAppStateSet(c.from);
        // Taken before the event runs, so that posts from earlier cases are not mistaken for this
        // one's.
        const size_t before = gui_->messages().size();
        const std::string out = run({c.evt});
        EXPECT_EQ(guiManagerAppStateGet(), c.to);
        if (c.line != nullptr) {
            EXPECT_TRUE(has(out, c.line)) << out;
        }
        if (c.evt.msg_id == E_GUI_USR_EVT_POWER_OFF && c.from == GUI_SYS_STATE_IDLE) {
            // Power off from idle also posts an event, which arrives on another thread. Waiting
            // for it first keeps the at(0) below within range.
            ASSERT_TRUE(gui_->waitMessages(before + 1));
            EXPECT_EQ(postedSince(before).at(0), E_GUI_SYS_EVT_HOME_HIDE);
        }
    }
    // Drops any delayed message still waiting, which could otherwise land in the recorder during a
    // later test.
    guiManagerAppMsgSndStop();
}

TEST_F(GuiManagerTest, BtConnectedPlaysItsToneOnlyInASourceState)
{
    // The same event is sent twice and only the state differs, so the tone line must come from the
    // source state.
    guiManagerAppStateSet(GUI_SYS_STATE_ON);
    EXPECT_FALSE(has(run({event(E_GUI_SYS_EVT_BT_CONNECTED)}), "guiToneBtStsProcess"));
    guiManagerAppStateSet(GUI_SYS_STATE_SRC_BT);
    EXPECT_TRUE(has(run({event(E_GUI_SYS_EVT_BT_CONNECTED)}), "guiToneBtStsProcess"));
}

TEST_F(GuiManagerTest, DelayedSlotKeepsOnlyTheLastMessage)
{
    const size_t before = gui_->messages().size();
    GuiMsg first = event(E_GUI_USR_EVT_SRC_ARC);
    GuiMsg second = event(E_GUI_USR_EVT_SRC_HDMI);
    guiManagerAppMsgSndDly(&first, 300);
    // Replaces the first message while it still waits. The marker sent after the arrival closes
    // the list: SRC_HDMI and 0x9999 are all that came, so SRC_ARC was never posted.
    guiManagerAppMsgSndDly(&second, 300);
    ASSERT_TRUE(gui_->waitMessages(before + 1));
    GuiMsg marker = event(0x9999);
    guiManagerAppMsgSnd(&marker);
    ASSERT_TRUE(gui_->waitMessages(before + 2));
    EXPECT_EQ(postedSince(before), (std::vector<uint16_t>{E_GUI_USR_EVT_SRC_HDMI, 0x9999}));

    // Delay 0, a cancel and a stop each leave the waiting message unsent.
    GuiMsg never = event(E_GUI_USR_EVT_SRC_OPT);
    guiManagerAppMsgSndDly(&never, 0);
    guiManagerAppMsgSndDly(&never, 5000);
    guiManagerAppMsgSndCancel(&never);
    guiManagerAppMsgSndDly(&never, 5000);
    guiManagerAppMsgSndStop();
    guiManagerAppMsgSndDly(&never, 5000);
    run({event(E_GUI_USR_EVT_POWER_OFF)});  // drops a pending delayed message too
    // A null message is accepted as nothing to do and returns 0.
    EXPECT_EQ(guiManagerAppMsgSndDly(nullptr, 10), 0);
    EXPECT_EQ(guiManagerAppMsgSndCancel(nullptr), 0);

    // A framework timer message with data word 0 posts the slot as it stands.
    const size_t mark = gui_->messages().size();
    const uint32_t word = 0;
    // Cancel and stop end the waiting but do not empty the slot: SRC_OPT is still in it and is
    // posted now. The data word 3 further down posts nothing, yet returns 0 as well.
    ASSERT_EQ(guiManagerAppProcessMsg(0, E_APP_MSG_TYPE_TIMER, &word, sizeof(word)), 0);
    const uint32_t other = 3;
    ASSERT_EQ(guiManagerAppProcessMsg(0, E_APP_MSG_TYPE_TIMER, &other, sizeof(other)), 0);
    guiManagerAppMsgSnd(&marker);
    ASSERT_TRUE(gui_->waitMessages(mark + 2));
    // Counted from before + 2, right after the first two arrivals, so a message that a cancel, a
    // stop or the power-off had let through would show up here too.
    EXPECT_EQ(postedSince(before + 2), (std::vector<uint16_t>{E_GUI_USR_EVT_SRC_OPT, 0x9999}));
}

TEST_F(GuiManagerTest, EventsReachTheGuiManagerAsApplicationMessage35)
{
    EXPECT_EQ(guiManagerAppMsgSnd(nullptr), 0);
    const size_t before = gui_->messages().size();
    GuiMsg toggled{};
    toggled.msg_id = E_GUI_SYS_EVT_SRC_TOGGLE_DONE;
    toggled.msg_size = 1;
    toggled.data[0] = 1;
    EXPECT_EQ(guiManagerAppMsgSnd(&toggled), 0);
    ASSERT_TRUE(gui_->waitMessages(before + 1));
    const apptest::ReceivedMsg msg = gui_->messages().at(before);
    EXPECT_EQ(msg.msgId, 35u);
    // The whole GuiMsg travels however little of it is used; this one carries a single payload
    // byte.
    ASSERT_EQ(msg.data.size(), 520u + sizeof(GuiMsg));
    appmsg_t head{};
    memcpy(&head, msg.data.data(), sizeof(head));
    EXPECT_EQ(head.ui4_sender_id, 0u);
    EXPECT_EQ(head.ui4_msg_type, 0u);
    const uint8_t expected[4] = {0x04, 0x80, 1, 1};  // little-endian id, size, payload byte
    EXPECT_EQ(memcmp(head.aui1_data, expected, sizeof(expected)), 0);
}

TEST_F(GuiManagerTest, AFullQueueRefusesThePostAndIsSaidOncePerSpell)
{
    // The display's ends and the widget timers' fires are posted again only when the post says it
    // failed; while the queue stays full their retries must not fill the log.
    GuiMsg msg{};
    msg.msg_id = E_GUI_SYS_EVT_SRC_TOGGLE_DONE;
    // Running total of the messages the recorder must have seen. It grows only by posts that were
    // accepted, so a refused post that arrived anyway would upset the later counts.
    size_t expected = gui_->messages().size();
    for (int spell = 0; spell < 2; ++spell) {
        SCOPED_TRACE(spell == 0 ? "first full spell" : "second full spell");
        gui_->holdProcessing(true);
        // (the thread takes the first post in hand before the queue fills: on a loaded machine
        // that can come late, and would make room for a retry)
        ASSERT_EQ(guiManagerAppMsgSnd(&msg), 0);
        // Returns once the recorder's thread holds the first post, so the queue behind it is empty
        // and no place comes free while it fills.
        ASSERT_TRUE(gui_->waitHeld());
        fflush(stdout);
        testing::internal::CaptureStdout();
        // Starts at 1 for the post in hand; with 16 more queued it ends at 17, and the next post
        // is the first one refused.
        int taken = 1;
        int32_t refused = 0;
        // The queue holds 16 beside the one in hand; the bound only ends a queue that never fills.
        while (taken < 1000 && (refused = guiManagerAppMsgSnd(&msg)) == 0) {
            ++taken;
        }
        // With the refusal that ended the loop this makes 21 refused posts, for which the log may
        // hold one line only.
        for (int retry = 0; retry < 20; ++retry) {
            EXPECT_NE(guiManagerAppMsgSnd(&msg), 0) << "a post to the full queue said it went";
        }
        fflush(stdout);
        const std::string out = testing::internal::GetCapturedStdout();
        // Still 0 if the loop ended at its bound, so a queue that never fills fails here.
        EXPECT_NE(refused, 0) << "the queue took " << taken << " posts and never refused one";
        size_t said = 0;
        for (size_t at = out.find("Send Msg To GUI Manager Failed"); at != std::string::npos;
             at = out.find("Send Msg To GUI Manager Failed", at + 1)) {
            ++said;
        }
        EXPECT_EQ(said, 1u) << out;
        gui_->holdProcessing(false);
        expected += static_cast<size_t>(taken);
        ASSERT_TRUE(gui_->waitMessages(expected));
        // Once the queue takes posts again, a later full spell is said again.
        EXPECT_EQ(guiManagerAppMsgSnd(&msg), 0);
        ASSERT_TRUE(gui_->waitMessages(++expected));
    }
}

TEST_F(GuiManagerTest, RegistrationAndConsole)
{
    amb_register_info_t info{};
    a_gui_manager_register(&info);
    // The record was zeroed above, so 0 means the call wrote nothing; before the start it gives
    // 130.
    EXPECT_EQ(info.ui1Priority, 0) << "unchanged once started";

    fflush(stdout);
    testing::internal::CaptureStdout();
    EXPECT_EQ(u_cli_parser("app.gui_manager.sdl e"), 0);
    EXPECT_EQ(u_cli_parser("app.gui_manager.gdl"), 0);
    fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(has(out, "Debug level = e")) << out;
    // The level that the console's "e" sets, read back through the getter.
    EXPECT_EQ(guiManagerGetDbgLevel(), 0x101);
    // The level belongs to the whole process, so it is set again before other tests run.
    guiManagerSetDbgLevel(511);
}

TEST(UserInterfaceFlags, StoreAndReadBack)
{
    EXPECT_EQ(uiGetFactoryResetFlag(), 0);
    uiSetWifiSetupFlag(1);
    uiSetBtParingFlag(1);
    EXPECT_EQ(uiGetWifiSetupFlag(), 1);
    EXPECT_EQ(uiGetBtParingFlag(), 1);
    // Clearing one flag must leave the other at 1, which shows that each is stored by itself.
    uiSetWifiSetupFlag(0);
    EXPECT_EQ(uiGetWifiSetupFlag(), 0);
    EXPECT_EQ(uiGetBtParingFlag(), 1);
    uiSetFactoryResetFlag(1);
    EXPECT_EQ(uiGetFactoryResetFlag(), 1);
    // Back to the 0 that the first check expects, so the test can be repeated in one process.
    uiSetFactoryResetFlag(0);
}

}  // namespace
