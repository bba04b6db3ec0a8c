// Production-test events through the GUI manager's real start (the real wrappers, the display and
// the module links on the board simulator), posted as the module-link dispatcher posts them. The
// GUI events they raise go to a recorder standing in for the GUI manager's queue.
#include "main/gui/gui_manager.h"
#include "main/gui/gui_pdt.h"
#include "main/gui/gui_widget_core.h"

#include "tests/main/program_runner.h"
#include "tests/support/app_support.h"
#include "tests/support/sim_process.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Calls the production-test handler directly on the test's thread and checks the results through
// the widget settings, the simulator's logs and the GUI events a recorder collects. The sandbox,
// simulator, recorder and started GUI are shared by the whole suite, so logs and settings carry
// over from case to case. Cases therefore measure from a log length, a setting or a message index
// taken beforehand.
class GuiPdtTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        sandbox_ = new sbtest::Sandbox;
        sim_ = new sbtest::SimProcess(sandbox_->dir());
        apptest::startFramework();
        gui_ = &apptest::runningRecorder(GUI_MANAGER_APP_NAME);
        ASSERT_EQ(guiManagerAppInit(GUI_MANAGER_APP_NAME, 0), 0);
    }
    static void TearDownTestSuite()
    {
        // Teardown runs in reverse: the GUI exits while the recorder and simulator still exist,
        // and the simulator goes before the sandbox whose directory it was given.
        guiManagerAppExit(0, 0);
        gui_->stop();
        delete sim_;
        delete sandbox_;
    }
    // Messages recorded by earlier cases stay in the recorder, so posted() starts after them.
    void SetUp() override { seen_ = gui_->messages().size(); }

    static void pdt(uint16_t id, uint8_t d0 = 0)
    {
        GuiMsg msg{};
        msg.msg_id = id;
        msg.msg_size = 1;
        msg.data[0] = d0;
        guiPdtEvtProcess(&msg);
    }
    static std::string log(const char* name) { return sim_->ctl(std::string("log ") + name); }
    // The bytes written to the Bluetooth module's line, " 82 07 ... ", whatever the reads took at once.
    static std::string moduleBytes()
    {
        const std::string text = log("serial");
        const std::string port = " /dev/ttyS2 ";
        std::string bytes = " ";
        for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
            const size_t p = text.find(port, at);
            // A line without the port gives npos, which fails p < end; a line with "->" after the
            // port is left out. Each kept piece ends in one space, so a frame split over two reads
            // still matches as one run.
            if (p < end && text.find("->", p) > end) {
                bytes += text.substr(p + port.size(), end - p - port.size()) + " ";
            }
        }
        return bytes;
    }
    static uint8_t vol()
    {
        GuiWidgetSetting s{};
        guiWidgetSettingGet(&s);
        return s.vol;
    }
    // The ids of the GUI events posted since the case began.
    std::vector<uint16_t> posted()
    {
        // The marker is posted last, so once it shows up in the recorder, the ids ahead of it are
        // the complete list, even when that list is empty.
        GuiMsg marker{};
        marker.msg_id = 0xFFFF;
        guiManagerAppMsgSnd(&marker);
        std::vector<uint16_t> out;
        EXPECT_TRUE(apptest::eventually([&] {
            // Each poll rescans from seen_, so ids gathered by an unfinished try must be dropped.
            out.clear();
            const auto msgs = gui_->messages();
            for (size_t i = seen_; i < msgs.size(); ++i) {
                GuiMsg m{};
                // The GuiMsg starts 8 bytes into the recorded data.
                std::memcpy(&m, msgs[i].data.data() + 8, sizeof(m));
                if (m.msg_id == 0xFFFF) {
                    // Stepping past the marker lets a second call in the same case return just the
                    // newer ids.
                    seen_ = i + 1;
                    return true;
                }
                out.push_back(m.msg_id);
            }
            return false;
        }));
        return out;
    }

    static sbtest::Sandbox* sandbox_;
    static sbtest::SimProcess* sim_;
    static apptest::TestApp* gui_;
    size_t seen_ = 0;
};

sbtest::Sandbox* GuiPdtTest::sandbox_ = nullptr;
sbtest::SimProcess* GuiPdtTest::sim_ = nullptr;
apptest::TestApp* GuiPdtTest::gui_ = nullptr;

TEST_F(GuiPdtTest, DisplayTestsCycleThroughThePatternsAtFullDimmer)
{
    const size_t from = log("display").size();
    // Five patterns take six events to show the wrap: 4, 0, 1, 2, 3 and 4 again, each preceded by
    // its own dimmer 5.
    for (int i = 0; i < 6; ++i) {
        pdt(E_GUI_PDT_EVT_DISP_TEST);
    }
    EXPECT_TRUE(sbtest::containsInOrder(log("display").substr(from),
                                        {"dimmer 5", "test 4", "dimmer 5", "test 0", "dimmer 5", "test 1", "dimmer 5",
                                         "test 2", "dimmer 5", "test 3", "dimmer 5", "test 4"}));
}

TEST_F(GuiPdtTest, VolumeAboveTheTableChangesNothing)
{
    const uint8_t before = vol();
    const size_t display = log("display").size();
    // 101 is the first value past the accepted 100; neither the setting nor the display log may
    // move.
    pdt(E_GUI_PDT_EVT_VOL_PERCENT_SET, 101);
    EXPECT_EQ(vol(), before);
    EXPECT_EQ(log("display").size(), display);

    pdt(E_GUI_PDT_EVT_VOL_PERCENT_SET, 100);
    EXPECT_EQ(vol(), 100);
    // The search starts at the old log length so that an earlier frame cannot match, and it polls
    // because the frame may come after the call returns.
    EXPECT_TRUE(apptest::eventually([&] { return log("display").find("\" 100", display) != std::string::npos; }));
}

TEST_F(GuiPdtTest, EqSetPostsThePresetsEventOrBypass)
{
    pdt(E_GUI_PDT_EVT_EQ_SET, 3);
    pdt(E_GUI_PDT_EVT_EQ_SET, 255);
    pdt(E_GUI_PDT_EVT_EQ_SET, 6);
    pdt(E_GUI_PDT_EVT_EQ_SET, 0);
    // Presets count up from 0x1025, so 3 gives 0x1028. Four events yield three ids: of 255 and 6,
    // just one posts.
    EXPECT_EQ(posted(), (std::vector<uint16_t>{0x1028, 0x1058, 0x1025}));
}

TEST_F(GuiPdtTest, VersionPacketsGoToTheBluetoothModule)
{
    // Fixes the version the simulated HDMI chip answers, which the second packet carries as 01 23.
    sim_->ctl("hdmitx words GET_VERSION 0x123");
    pdt(E_GUI_PDT_EVT_BT_PACKET);
    pdt(E_GUI_PDT_EVT_HDMI_VERSION_REPORT);
    // 0x8F/0x02 with the version high byte first; the checksum is the inverted byte sum.
    EXPECT_TRUE(apptest::eventually([] {
        // For the second frame the bytes 82 07 8f 02 01 23 add up to 0x13e; the low byte 3e
        // inverted is c1.
        return static_cast<bool>(
            sbtest::containsInOrder(moduleBytes(), {" 82 07 8f 01 00 33 b3", " 82 07 8f 02 01 23 c1"}));
    })) << moduleBytes();
}

TEST_F(GuiPdtTest, SourceRowsSelectTheirSources)
{
    // Neighbouring rows differ in source, so each check needs a real change; ARC, whose value is
    // 0, follows a non-zero one.
    const std::pair<uint16_t, uint32_t> rows[] = {{E_GUI_PDT_EVT_SRC_AUX, 4}, {E_GUI_PDT_EVT_SRC_OPT, 2},
                                                 {E_GUI_PDT_EVT_SRC_ARC, 0}, {E_GUI_PDT_EVT_SRC_HDMI, 1},
                                                 {E_GUI_PDT_EVT_SRC_USB, 5}, {E_GUI_PDT_EVT_SRC_BT, 3}};
    for (const auto& [id, src] : rows) {
        pdt(id);
        GuiWidgetSetting s{};
        guiWidgetSettingGet(&s);
        EXPECT_EQ(s.aud_src, src) << std::hex << id;
    }
    // The reserved and no-op rows, and ids the handler does not know, change nothing.
    for (uint16_t id : {0xF003, 0xFF05, 0xF008, 0xFEFF}) {
        pdt(id);
    }
    GuiWidgetSetting s{};
    guiWidgetSettingGet(&s);
    // Still 3, the Bluetooth source the last row selected.
    EXPECT_EQ(s.aud_src, 3u);
    // A null message must simply return; getting past this call is the whole check.
    guiPdtEvtProcess(nullptr);
}

}  // namespace
