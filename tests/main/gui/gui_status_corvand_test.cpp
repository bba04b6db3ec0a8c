// The status and usage widgets end to end: the board simulator, pellant and corvand run as
// programs; keys of the remote, the TV's reports as sileth's replies (sbqpeer) and the console
// drive them, and the display, the boot record and the store are read back.
#include "main/gui/msg/gui_msg.h"
#include "main/gui/wrapper/wrapper_amp_tables.h"
#include "tests/main/gui/gui_console_store.h"
#include "tests/main/gui/gui_corvand_fixture.h"
#include "tests/main/playback/usb/player_standin.h"
#include "tests/main/program_runner.h"
#include "tests/pellant/pellant_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using sbtest::ProgramRunner;

class StatusCorvandTest : public guitest::CorvandTest {
protected:
    // Powered on from the first idle, then ARC selected from the console.
    bool arcCurrent(ProgramRunner& corvand)
    {
        if (!powerOn(corvand)) {
            return false;
        }
        corvand.send("app.sm.request_play 9");
        return displayShows(" ARC");
    }
    // The TV's report, as sileth's reply, sent again until the display shows `text`: the report
    // counts only once the source's start has put the GUI in a source state.
    bool tvReports(const std::vector<std::string>& fields, const std::string& text) const
    {
        for (int i = 0; i < 60; ++i) {
            if (!silethSays(fields)) {
                return false;
            }
            if (displayShows(text, std::chrono::milliseconds(1000))) {
                return true;
            }
        }
        return false;
    }
    // The TV's routing to `src`, sent again only while corvand has not taken it (the report counts
    // once the source's start has put the GUI in a source state); false when it never is.
    bool tvRoutes(ProgramRunner& corvand, const std::string& srcType, const std::string& audSrc) const
    {
        const std::string taken = "<GUI>aud_src=" + audSrc + ", last_aud_src=";
        for (int i = 0; i < 12; ++i) {
            const size_t from = corvand.output().size();
            if (!silethSays({"cmd=24", "src_type=" + srcType})) {
                return false;
            }
            if (corvand.waitFor(taken, from, std::chrono::seconds(5))) {
                return true;
            }
        }
        return false;
    }
    // The TV's routing to `srcType`, sent again until the HDMI wrapper has posted it to the GUI: the
    // first post after the report (nothing else posts meanwhile), which the wrapper makes a moment
    // after it took the report. False when it never is.
    bool tvRoutingPosted(ProgramRunner& corvand, const std::string& srcType) const
    {
        const std::string report = "CEC_ROUTING_SOURCE_CBK:source_type=" + srcType;
        for (int i = 0; i < 12; ++i) {
            const size_t from = corvand.output().size();
            if (!silethSays({"cmd=24", "src_type=" + srcType})) {
                return false;
            }
            if (corvand.waitFor(report, from, std::chrono::seconds(5))) {
                return corvand.waitFor(std::string("get ps_name : ") + GUI_MANAGER_APP_NAME,
                                       corvand.output().find(report, from));
            }
        }
        return false;
    }
    // The display's frames with their times (monotonic seconds), as the simulator logged them.
    std::vector<std::pair<double, std::string>> frames() const
    {
        std::vector<std::pair<double, std::string>> out;
        std::istringstream log(sandbox.read("/sim/display.log"));
        for (std::string line; std::getline(log, line);) {
            const size_t text = line.find(" \"");
            if (line.find(" frame ") != std::string::npos && text != std::string::npos) {
                out.emplace_back(std::stod(line), line.substr(text + 2, line.size() - text - 3));
            }
        }
        return out;
    }
    // The time of the last frame that showed `text`, or -1.
    double lastShown(const std::string& text) const
    {
        const auto all = frames();
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            if (it->second.rfind(text, 0) == 0) {
                return it->first;
            }
        }
        return -1;
    }
    static double now()
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    // A reply of sileth's, as the TV's report reaches the soundbar.
    static bool silethSays(const std::vector<std::string>& fields)
    {
        std::vector<std::string> args = {"send", "sileth", "1"};
        args.insert(args.end(), fields.begin(), fields.end());
        ProgramRunner qpeer("platform/sbqpeer/sbqpeer", args);
        const int status = qpeer.wait();
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
};

TEST_F(StatusCorvandTest, TheDimmerKeyStepsUpAndIsSavedOnceAndUsageIsCounted)
{
    auto pellant = pellanttest::startPellant(sandbox);
    ASSERT_TRUE(pellanttest::waitStarted(sandbox));
    ProgramRunner corvand("main/corvand");
    ASSERT_TRUE(arcCurrent(corvand)) << corvand.output();
    // The store's first record already counts one start.
    EXPECT_TRUE(storeReads(corvand, 44, "2")) << corvand.output();

    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(click(corvand, "dimmer", "0x1056")) << corvand.output();
    }
    EXPECT_TRUE(pellanttest::waitFor([&] {
        return sbtest::containsInOrder(sandbox.read("/sim/display.log"), {"dimmer 4", "dimmer 5", "dimmer 1"});
    })) << sandbox.read("/sim/display.log");
    // The boot record's dirty word and dimmer word (little-endian words 0 and 2 of "custom"), a
    // second after the last press.
    EXPECT_TRUE(pellanttest::waitFor([&] {
        const std::string rec = sandbox.read("/sim/mtd/custom.bin");
        return rec.size() >= 12 && rec.compare(0, 4, std::string("\1\0\0\0", 4)) == 0 &&
               rec.compare(8, 4, std::string("\1\0\0\0", 4)) == 0;
    })) << sim.ctl("log mtd");
    EXPECT_TRUE(storeReads(corvand, 18, "1")) << corvand.output();

    // One press up from 50: ten seconds later the 51-60 band (the seventh counter) has one more
    // and nothing else changed.
    const std::optional<std::vector<int>> before = guitest::consoleStoreBytes(corvand, 58);
    ASSERT_TRUE(before) << corvand.output();
    ASSERT_EQ(before->size(), 44u);
    const size_t pressed = corvand.output().size();
    ASSERT_TRUE(click(corvand, "volup", "0x103d")) << corvand.output();
    // Read once the debounced count is being written, not over and over meanwhile.
    ASSERT_TRUE(corvand.waitFor("set acfg item, idx=58.", pressed)) << corvand.output().substr(pressed);
    std::optional<std::vector<int>> after;
    EXPECT_TRUE(pellanttest::waitFor([&] {
        after = guitest::consoleStoreBytes(corvand, 58);
        return !after || *after != *before;
    }));
    ASSERT_TRUE(after) << corvand.output().substr(pressed);
    std::vector<int> want = *before;
    want[24] += 1;
    EXPECT_EQ(*after, want);
    corvand.signal(SIGTERM);
    corvand.wait();
}

TEST_F(StatusCorvandTest, TheTvRoutesToTheHdmiInputAndSetsTheVolume)
{
    auto pellant = pellanttest::startPellant(sandbox);
    ASSERT_TRUE(pellanttest::waitStarted(sandbox));
    ProgramRunner corvand("main/corvand");
    ASSERT_TRUE(arcCurrent(corvand)) << corvand.output();

    ASSERT_TRUE(tvReports({"cmd=26", "source_volume=0x46"}, "  70")) << sandbox.read("/sim/display.log");
    EXPECT_TRUE(pellanttest::waitFor([&] { return coeff(0x2D) == entry(gGuiWrapperAmpAcm8625SLrVolTab[70]); }));
    ASSERT_TRUE(tvRoutes(corvand, "2", "1")) << corvand.output();
    EXPECT_TRUE(storeReads(corvand, 3, "1")) << corvand.output();
    // The volume shows for 5 s from its last frame (a report sent again shows it anew) and then
    // gives way to the source's name, late under load but never early: past that, with a margin,
    // the routed source's name is what stays.
    ASSERT_TRUE(pellanttest::waitFor([&] { return now() > lastShown("  70") + 5 + 2 && lastShown("HDIN") > 0; }))
        << sandbox.read("/sim/display.log");
    EXPECT_EQ(frames().back().second, "HDIN ") << sandbox.read("/sim/display.log");
    corvand.signal(SIGTERM);
    corvand.wait();
}

TEST_F(StatusCorvandTest, TheTvRoutesWhileTheVolumesEndReadsTheSourceAndTheRoutedNameStays)
{
    auto pellant = pellanttest::startPellant(sandbox);
    ASSERT_TRUE(pellanttest::waitStarted(sandbox));
    ProgramRunner corvand("main/corvand");
    ASSERT_TRUE(arcCurrent(corvand)) << corvand.output();

    // The volume's end reads the source, ARC, then asks the HDMI chip for eARC before it names it:
    // the chip's answer waits until the TV's routing to the HDMI input has reached the GUI.
    sim.ctl("hdmitx hold GET_EARC_STS");
    ASSERT_TRUE(tvReports({"cmd=26", "source_volume=0x46"}, "  70")) << sandbox.read("/sim/display.log");
    ASSERT_TRUE(pellanttest::waitFor([&] {
        // (the first query after the volume's last frame: nothing else asks for eARC meanwhile, and
        // its time is no measure, as a loaded timer thread catches up its late ticks)
        const double volumeEnd = lastShown("  70");
        std::istringstream log(sandbox.read("/sim/hdmitx.log"));
        for (std::string line; std::getline(log, line);) {
            if (line.find("GET_EARC_STS held") != std::string::npos && std::stod(line) > volumeEnd) {
                return true;
            }
        }
        return false;
    })) << sandbox.read("/sim/hdmitx.log");
    const double volumeShown = lastShown("  70");
    const size_t routed = corvand.output().size();
    ASSERT_TRUE(tvRoutingPosted(corvand, "2")) << corvand.output().substr(routed);
    sim.ctl("hdmitx release GET_EARC_STS");
    ASSERT_TRUE(corvand.waitFor("<GUI>aud_src=1, last_aud_src=", routed)) << corvand.output().substr(routed);

    // Both done once a frame follows the volume's and the routing's name has been asked for: the
    // routed name stays.
    ASSERT_TRUE(pellanttest::waitFor([&] { return frames().back().first > volumeShown && lastShown("HDIN") > 0; }))
        << sandbox.read("/sim/display.log");
    EXPECT_EQ(frames().back().second, "HDIN ") << sandbox.read("/sim/display.log");
    corvand.signal(SIGTERM);
    corvand.wait();
}

TEST_F(StatusCorvandTest, AStickIsSelectedPlayedWithItsTimeAndItsRemovalShown)
{
    auto pellant = pellanttest::startPellant(sandbox);
    ASSERT_TRUE(pellanttest::waitStarted(sandbox));
    usbtest::PlayerStandIn player(sandbox);
    ASSERT_TRUE(player.ready());
    ProgramRunner corvand("main/corvand");
    ASSERT_TRUE(arcCurrent(corvand)) << corvand.output();
    ASSERT_TRUE(stickLookedFor(corvand)) << corvand.output();

    for (const char* f : {"/stick/a.mp3", "/stick/b.mp3", "/stick/c.mp3"}) {
        sandbox.write(f, "ID3");
    }
    sim.ctl("usb insert 0x0781 0x5567 8G 8G --files " + sandbox.path("/stick"));
    EXPECT_TRUE(displayShows(" USB")) << sandbox.read("/sim/display.log");
    EXPECT_TRUE(displayShows("0001")) << sandbox.read("/sim/display.log");
    ASSERT_TRUE(player.tell("position 2000"));
    EXPECT_TRUE(displayShows("00:02")) << sandbox.read("/sim/display.log");

    sim.ctl("usb remove");
    EXPECT_TRUE(displayShows("NO US")) << sandbox.read("/sim/display.log");  // "NO USB" scrolls
    corvand.signal(SIGTERM);
    corvand.wait();
}

// A stick put in at the power key mounts while the soundbar powers on, which ignores it as it does
// in standby: once on, the soundbar knows it and plays it as one put in a moment later.
TEST_F(StatusCorvandTest, AStickPutInAtThePowerKeyIsPlayedOnceTheSoundbarIsOn)
{
    auto pellant = pellanttest::startPellant(sandbox);
    ASSERT_TRUE(pellanttest::waitStarted(sandbox));
    usbtest::PlayerStandIn player(sandbox);
    ASSERT_TRUE(player.ready());
    for (const char* f : {"/stick/a.mp3", "/stick/b.mp3"}) {
        sandbox.write(f, "ID3");
    }
    ProgramRunner corvand("main/corvand");
    ASSERT_TRUE(corvand.waitFor("<GUI>Power Idle!")) << corvand.output();
    sim.ctl("input add KVX_Remote_Controller");
    ASSERT_TRUE(click(corvand, "power", "0x1000")) << corvand.output();
    sim.ctl("usb insert 0x0781 0x5567 8G 8G --files " + sandbox.path("/stick"));

    ASSERT_TRUE(displayShows(" USB")) << sandbox.read("/sim/display.log");
    EXPECT_TRUE(corvand.waitFor("[source switch]usb is playing now!")) << corvand.output();
    EXPECT_TRUE(displayShows("0001")) << sandbox.read("/sim/display.log");
    ASSERT_TRUE(player.tell("position 2000"));
    EXPECT_TRUE(displayShows("00:02")) << sandbox.read("/sim/display.log");
    corvand.signal(SIGTERM);
    corvand.wait();
}

}  // namespace
