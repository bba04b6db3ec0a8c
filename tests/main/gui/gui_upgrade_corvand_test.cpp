// corvand on the board simulator, driven by the remote's keys: the held optical key's version
// readout, the hidden sequences of the TV symphony and the solution id, the TV-symphony report
// that the toggle sends the TV, stick upgrades that are refused, and the system stick upgrade with
// the flashing program's stand-in reporting its progress, done, failed, or failed by the stick
// pulled while it flashes.
#include "tests/main/program_runner.h"
#include "tests/pellant/pellant_harness.h"
#include "tests/support/sim_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <string>

namespace {

using sbtest::ProgramRunner;
using UpgradeCorvandTest = sbtest::SimTest;

constexpr const char* kRemote = "KVX_Remote_Controller";
// The remote's keys by their codes: optical, play/pause (P), next (N), previous (V).
constexpr const char* kOpt = "248";
constexpr const char* kP = "119";
constexpr const char* kN = "163";
constexpr const char* kV = "165";

class Soundbar {
public:
    Soundbar(const sbtest::SimProcess& sim, ProgramRunner& corvand) : sim_(sim), corvand_(corvand) {}

    void key(const std::string& code, const std::string& how = "click")
    {
        sim_.ctl(std::string("input key ") + kRemote + " " + code + " " + how);
    }
    // Keys are read once the remote is opened: the power key is pressed until it powers on. On once
    // the GUI has taken its home source's state, after its search for a stick: a stick put in from
    // then on is one put in once the soundbar is on.
    bool powerOn()
    {
        sim_.ctl(std::string("input add ") + kRemote);
        const size_t from = corvand_.output().size();
        for (int i = 0; i < 100; ++i) {
            key("power");
            if (corvand_.waitFor("Prepare After Power On!", from, std::chrono::milliseconds(300))) {
                return corvand_.waitFor("Power On Done!", from);
            }
        }
        return false;
    }
    // A source by the state manager's request; true once the GUI is in its state.
    bool play(int source, const std::string& shown)
    {
        corvand_.send("app.sm.request_play " + std::to_string(source));
        for (int i = 0; i < 200; ++i) {
            if (display().find(shown) != std::string::npos) {
                return true;
            }
            corvand_.waitFor("\n", corvand_.output().size(), std::chrono::milliseconds(50));
        }
        return false;
    }
    bool displayed(const std::string& text, std::chrono::seconds deadline = std::chrono::seconds(20))
    {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (display().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            corvand_.waitFor("\n", corvand_.output().size(), std::chrono::milliseconds(100));
        }
        return true;
    }
    std::string display() const { return sim_.ctl("log display"); }
    // A stick holding `files`, put in once the soundbar is on; true once the soundbar plays it. It
    // mounts in its own time, so another source is chosen only after: a mount that came later would
    // take the source back.
    bool insertStick(const std::string& files)
    {
        sim_.ctl("usb insert 0x0781 0x5567 8G 8G --files " + files);
        return displayed("\" USB", std::chrono::seconds(120));
    }
    // AUX by its key, pressed again while the soundbar drops it (powering on, leaving an upgrade), as
    // a person would; true once the GUI took it and the display shows it.
    bool chooseAux()
    {
        const size_t from = corvand_.output().size();
        for (int i = 0; i < 20; ++i) {
            key("aux");
            if (corvand_.waitFor("<GUI>evt = 0x100d", from, std::chrono::seconds(1)) &&
                displayed("\" AUX", std::chrono::seconds(2))) {
                return true;
            }
        }
        return false;
    }
    // Types a hidden sequence until corvand says `line` after `from`: keys that come before the GUI
    // takes a source's state are dropped, and the person types the sequence again.
    bool typeUntil(std::initializer_list<const char*> keys, const std::string& line, size_t from)
    {
        for (int i = 0; i < 20; ++i) {
            for (const char* k : keys) {
                key(k);
            }
            if (corvand_.waitFor(line, from, std::chrono::milliseconds(500))) {
                return true;
            }
        }
        return false;
    }

private:
    const sbtest::SimProcess& sim_;
    ProgramRunner& corvand_;
};

// A 24-byte header with the chip's tag, claiming `length` bytes, then `body` bytes.
std::string hdmiImage(uint32_t length, size_t body)
{
    std::string f(24, '\0');
    for (int i = 0; i < 4; ++i) {
        f[static_cast<size_t>(i)] = static_cast<char>(0x20140901u >> (8 * i));
        f[static_cast<size_t>(16 + i)] = static_cast<char>(length >> (8 * i));
    }
    return f + std::string(body, '\x5a');
}

TEST_F(UpgradeCorvandTest, HeldOpticalKeyReadsTheVersionsAndHiddenSequencesServeTheTv)
{
    sandbox.write("/tmp/vesk_ipc_app_ready", "");
    ProgramRunner corvand("main/corvand");
    ASSERT_TRUE(corvand.waitFor("<GUI>Power Idle!")) << corvand.output();
    corvand.send("app.gui_manager.sdl all");
    sim.ctl("hdmitx words GET_VERSION 0x123");
    Soundbar bar(sim, corvand);
    ASSERT_TRUE(bar.powerOn()) << corvand.output();
    ASSERT_TRUE(bar.play(9, "ARC")) << bar.display();

    // The TV symphony: P P V N with ARC current scrolls its state and reports it to the TV.
    size_t from = corvand.output().size();
    ASSERT_TRUE(bar.typeUntil({kP, kP, kV, kN}, "cec snd len=7: 50 a0 a8 82 00 a9", from))
        << corvand.output().substr(from);
    EXPECT_NE(corvand.output().find("cec snd len=7: 50 a0 a8 82 00 a9 01", from), std::string::npos)
        << "the first toggle turns it on";
    EXPECT_TRUE(bar.displayed("\"TV SY\"")) << bar.display();
    EXPECT_TRUE(bar.displayed("\"READY\"")) << bar.display();

    // The solution id: P N P with optical current, chosen with the remote's optical key.
    bar.key(kOpt);
    ASSERT_TRUE(bar.displayed("\" OPT")) << bar.display();
    from = corvand.output().size();
    ASSERT_TRUE(bar.typeUntil({kP, kN, kP}, "evt = 0x1074", from)) << corvand.output().substr(from);
    EXPECT_TRUE(bar.displayed("\"Q730K\"")) << bar.display();

    // The optical key held for five hold units (five repeats each): the readout's steps, 1.5 s
    // apart.
    from = corvand.output().size();
    bar.key(kOpt, "press");
    for (int i = 0; i < 40 && !corvand.waitFor("evt = 0x1073", from, std::chrono::milliseconds(50)); ++i) {
        bar.key(kOpt, "repeat");
    }
    bar.key(kOpt, "release");
    ASSERT_TRUE(corvand.waitFor("evt = 0x1073", from)) << corvand.output().substr(from);
    for (const char* step : {"PA33", "H123", "B0", "TX", "RX", "BS", "SR"}) {
        EXPECT_TRUE(bar.displayed(step)) << step << "\n" << bar.display();
    }
}

TEST_F(UpgradeCorvandTest, TheHdmiStickUpgradeStartsFromAuxWithAStickMounted)
{
    sandbox.write("/tmp/vesk_ipc_app_ready", "");
    sandbox.write("/stick/iTE_FW_file.bin", hdmiImage(0, 0));
    ProgramRunner corvand("main/corvand");
    ASSERT_TRUE(corvand.waitFor("<GUI>Power Idle!")) << corvand.output();
    corvand.send("app.gui_manager.sdl all");
    Soundbar bar(sim, corvand);
    ASSERT_TRUE(bar.powerOn()) << corvand.output();
    ASSERT_TRUE(bar.insertStick(sandbox.path("/stick"))) << bar.display() << corvand.output();
    // A key while the soundbar still powers on is ignored: the person presses it again.
    bool aux = false;
    for (int i = 0; i < 20 && !aux; ++i) {
        bar.key("aux");
        aux = bar.displayed("\" AUX", std::chrono::seconds(1));
    }
    ASSERT_TRUE(aux) << bar.display();

    const size_t from = corvand.output().size();
    ASSERT_TRUE(bar.typeUntil({kN, kN, kP, kP, kN}, "Upgrade Start ....!", from)) << corvand.output().substr(from);
    EXPECT_TRUE(corvand.waitFor("bt uart hdmi upgrade", from)) << corvand.output().substr(from);
    EXPECT_TRUE(corvand.waitFor("isp_path=/data/mnt/sda1/iTE_FW_file.bin", from)) << corvand.output().substr(from);
    // The module lets the USB port go, then the HDMI chip's line.
    std::string serial = sim.ctl("log serial");
    serial.erase(std::remove(serial.begin(), serial.end(), '\n'), serial.end());
    EXPECT_TRUE(sbtest::containsInOrder(serial, {"82 06 81 28 00 ce", "82 05 81 1a dd"})) << serial;
}

// Each image the chip must not take, on the stick: the chip keeps what it held, and the soundbar
// leaves the upgrade and answers its keys, power included, instead of ignoring them until it is
// unplugged.
TEST_F(UpgradeCorvandTest, ARefusedHdmiImageLeavesTheChipAsItWasAndTheKeysAnswered)
{
    sandbox.write("/tmp/vesk_ipc_app_ready", "");
    sandbox.write("/stick/iTE_FW_file.bin", hdmiImage(0, 0));
    ProgramRunner corvand("main/corvand");
    ASSERT_TRUE(corvand.waitFor("<GUI>Power Idle!")) << corvand.output();
    corvand.send("app.gui_manager.sdl all");
    const std::string chip = sim.ctl("hdmichip dump 0 0x2100");
    Soundbar bar(sim, corvand);
    ASSERT_TRUE(bar.powerOn()) << corvand.output();
    ASSERT_TRUE(bar.insertStick(sandbox.path("/stick"))) << bar.display() << corvand.output();

    struct Image {
        const char* name;
        std::string file;
    };
    const Image images[] = {
        {"length 0", hdmiImage(0, 0)},
        {"0x1000 claimed, 100 body bytes", hdmiImage(0x1000, 100)},
        {"length 0x20001", hdmiImage(0x20001, 0x20001)},
    };
    bool first = true;
    for (const Image& image : images) {
        SCOPED_TRACE(image.name);
        // The stick's file as the soundbar reads it.
        sandbox.write("/data/mnt/sda1/iTE_FW_file.bin", image.file);
        if (!first) {
            // Standby after the last round: power on again, which opens the upgrade windows.
            const size_t from = corvand.output().size();
            bool on = false;
            for (int i = 0; i < 20 && !on; ++i) {
                bar.key("power");
                on = corvand.waitFor("<GUI>sys_evt = 0x8002", from, std::chrono::seconds(3));
            }
            ASSERT_TRUE(on) << corvand.output().substr(from);
        }
        first = false;
        // A key while the soundbar still powers on is ignored: the person presses it again.
        ASSERT_TRUE(bar.chooseAux()) << bar.display();

        size_t from = corvand.output().size();
        bool started = false;
        for (int i = 0; i < 10 && !started; ++i) {
            for (const char* k : {kN, kN, kP, kP, kN}) {
                bar.key(k);
            }
            started = corvand.waitFor("Upgrade Start ....!", from, std::chrono::seconds(3));
        }
        ASSERT_TRUE(started) << corvand.output().substr(from);
        ASSERT_TRUE(corvand.waitFor("hdmi upgrade failed, result=2", from)) << corvand.output().substr(from);
        ASSERT_TRUE(corvand.waitFor("<GUI>sys_state = 0x2000, mod = 0!", from)) << corvand.output().substr(from);

        // A key, then power: both answered. The GUI logs the end before it leaves the upgrade state,
        // so a key pressed at once may still be dropped (it says so): the person presses it again.
        from = corvand.output().size();
        bool answered = false;
        for (int i = 0; i < 10 && !answered; ++i) {
            bar.key("volup");
            answered = corvand.waitFor("<GUI>evt = 0x103d", from, std::chrono::seconds(3));
        }
        EXPECT_TRUE(answered) << corvand.output().substr(from);
        from = corvand.output().size();
        bar.key("power");
        EXPECT_TRUE(corvand.waitFor("<GUI>evt = 0x1002", from)) << corvand.output().substr(from);
        ASSERT_TRUE(corvand.waitFor("<GUI>Power Idle!", from)) << corvand.output().substr(from);
        EXPECT_EQ(chip, sim.ctl("hdmichip dump 0 0x2100"));
    }
}

// The 5.8 GHz module's stick upgrades, of the transmitter and of the receiver, without a stick and
// with a stick that lacks the file: they change nothing, so the next key is answered at its first
// press, and power too (they used to leave the soundbar ignoring every key, power included, until
// it was unplugged).
TEST_F(UpgradeCorvandTest, AWirelessStickUpgradeWithoutItsFileLeavesTheKeysAnswered)
{
    sandbox.write("/tmp/vesk_ipc_app_ready", "");
    ProgramRunner corvand("main/corvand");
    ASSERT_TRUE(corvand.waitFor("<GUI>Power Idle!")) << corvand.output();
    corvand.send("app.gui_manager.sdl all");
    Soundbar bar(sim, corvand);
    ASSERT_TRUE(bar.powerOn()) << corvand.output();

    struct Round {
        const char* name;
        bool stick;
        std::initializer_list<const char*> keys;
        const char* refusal;
    };
    const Round rounds[] = {
        {"transmitter, no stick", false, {kN, kN, kP, kN, kN}, "get mnt info failed(ret:-7)!"},
        {"receiver, no stick", false, {kN, kN, kP, kN, kV}, "get mnt info failed(ret:-7)!"},
        {"transmitter, no file", true, {kN, kN, kP, kN, kN}, "No file /data/mnt/sda1/wavrel_TX_FW_file.bin"},
        {"receiver, no file", true, {kN, kN, kP, kN, kV}, "No file /data/mnt/sda1/wavrel_RX_FW_file.bin"},
    };
    bool inserted = false;
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.name);
        if (round.stick && !inserted) {
            // An empty stick: its arrival plays USB, and AUX is chosen again below.
            sandbox.write("/stick/readme.txt", "no firmware here");
            inserted = true;
            ASSERT_TRUE(bar.insertStick(sandbox.path("/stick"))) << bar.display() << corvand.output();
        }
        size_t from = corvand.output().size();
        bool aux = false;
        for (int i = 0; i < 20 && !aux; ++i) {
            bar.key("aux");
            aux = corvand.waitFor("<GUI>evt = 0x100d", from, std::chrono::seconds(1));
        }
        ASSERT_TRUE(aux) << corvand.output().substr(from);
        // The sequence counts only once the GUI is in AUX's state: the person types it again.
        from = corvand.output().size();
        ASSERT_TRUE(bar.typeUntil(round.keys, "Upgrade Start ....!", from)) << corvand.output().substr(from);
        ASSERT_TRUE(corvand.waitFor(round.refusal, from)) << corvand.output().substr(from);

        from = corvand.output().size();
        bar.key("volup");
        EXPECT_TRUE(corvand.waitFor("<GUI>evt = 0x103d", from)) << corvand.output().substr(from);
        EXPECT_EQ(corvand.output().find("key dropped", from), std::string::npos) << corvand.output().substr(from);
    }
    const size_t from = corvand.output().size();
    bar.key("power");
    EXPECT_TRUE(corvand.waitFor("<GUI>evt = 0x1002", from)) << corvand.output().substr(from);
    EXPECT_TRUE(corvand.waitFor("<GUI>Power Idle!", from)) << corvand.output().substr(from);
}

// The system stick upgrade (next, next, play, play, previous with AUX current), its flash done by
// the flashing program's stand-in, which reports as the flashing program does. A flash that fails
// while unpacking leaves two failure reports, the program's and the upgrade application's: the
// first gives the soundbar back, twice over. The third try, whose flash goes through, follows only
// its own flash's reports, behind the upgrade application's mark of it: it stays in the upgrade
// until they end it in the factory reset and the reboot.
TEST_F(UpgradeCorvandTest, ARetriedSystemStickUpgradeFollowsOnlyItsOwnFlash)
{
    sandbox.write("/tmp/vesk_ipc_app_ready", "");
    for (const char* image : {"boot.img", "mbl2.img", "system.ubi", "tee.img"}) {
        sandbox.write(std::string("/stick/update_usb/") + image, "image");
    }
    sandbox.write("/sim/quellip.results", "1\n");
    ProgramRunner corvand("main/corvand");
    ASSERT_TRUE(corvand.waitFor("<GUI>Power Idle!")) << corvand.output();
    corvand.send("app.gui_manager.sdl all");
    Soundbar bar(sim, corvand);
    ASSERT_TRUE(bar.powerOn()) << corvand.output();
    ASSERT_TRUE(bar.insertStick(sandbox.path("/stick"))) << bar.display() << corvand.output();

    // AUX, then the sequence; keys while the soundbar powers on or leaves an upgrade are dropped,
    // and the person presses them again.
    auto start = [&] {
        EXPECT_TRUE(bar.chooseAux()) << bar.display();
        const size_t from = corvand.output().size();
        EXPECT_TRUE(bar.typeUntil({kN, kN, kP, kP, kV}, "dsp_fw_path=/data/mnt/sda1/update_usb/tee.img", from))
            << corvand.output().substr(from);
        return from;
    };

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("failing flash " + std::to_string(round));
        const size_t from = start();
        ASSERT_TRUE(corvand.waitFor("<GUI>sys_state = 0x2000, mod = 3!", from)) << corvand.output().substr(from);
        const std::string out = corvand.output().substr(from);
        EXPECT_TRUE(sbtest::containsInOrder(out, {"cmd=2, progress=0", "cmd=0, progress=0", "Decompress Start!",
                                                  "cmd=0, progress=2", "Decompress Failed!", "dsp upgrade failed"}))
            << out;
        ASSERT_TRUE(corvand.waitFor("upgrade failed !!!", from)) << corvand.output().substr(from);
    }

    sandbox.write("/sim/quellip.results", "");
    const size_t from = start();
    ASSERT_TRUE(corvand.waitFor("Reboot Start...!", from)) << corvand.output().substr(from);
    const std::string out = corvand.output().substr(from);
    EXPECT_TRUE(sbtest::containsInOrder(out, {"cmd=2, progress=0", "cmd=0, progress=0", "cmd=0, progress=1",
                                              "cmd=1, progress=25", "cmd=1, progress=100", "Factory Reset Start!",
                                              "Reboot Start...!"}))
        << out;
    EXPECT_EQ(out.find("Decompress Failed!"), std::string::npos) << out;
    EXPECT_EQ(out.find("dsp upgrade failed"), std::string::npos) << out;
}

// The first system stick upgrade after power-up, with the Bluetooth module holding the USB port (the
// test mode's switch, previous, previous, play, next, next with AUX current), and the stick pulled
// while the flashing program runs (its stand-in held after it reported unpacking started): the
// module lets the port go before the flash, the flash fails, and the soundbar is given back: the
// port to the module, the music's streams unmuted at their volume, and volume up answered at its
// first press (it used to take the pulled stick for a flash done, and to stay muted in the upgrade,
// dropping every key).
TEST_F(UpgradeCorvandTest, AStickPulledWhileTheSystemFlashRunsGivesTheSoundbarBack)
{
    sandbox.write("/tmp/vesk_ipc_app_ready", "");
    for (const char* image : {"boot.img", "mbl2.img", "system.ubi", "tee.img"}) {
        sandbox.write(std::string("/stick/update_usb/") + image, "image");
    }
    sandbox.write("/sim/quellip.hold", "0 0");
    auto pellant = pellanttest::startPellant(sandbox);
    ASSERT_TRUE(pellanttest::waitStarted(sandbox));
    // The flashing program is held as long as the test takes to pull the stick.
    ProgramRunner corvand("main/corvand", {}, {{"QUORID_STANDIN_LIMIT_MS", "3600000"}});
    ASSERT_TRUE(corvand.waitFor("<GUI>Power Idle!")) << corvand.output();
    corvand.send("app.gui_manager.sdl all");
    sim.ctl("input add kvx-kpd");
    Soundbar bar(sim, corvand);
    ASSERT_TRUE(bar.powerOn()) << corvand.output();
    ASSERT_TRUE(bar.insertStick(sandbox.path("/stick"))) << bar.display() << corvand.output();

    ASSERT_TRUE(bar.chooseAux()) << bar.display();
    size_t from = corvand.output().size();
    ASSERT_TRUE(bar.typeUntil({kV, kV, kP, kN, kN}, "usb conn = 1!", from)) << corvand.output().substr(from);
    const auto streamVolume = [&] {
        for (const std::string& line : pellanttest::vesk2State(sandbox)) {
            if (line.rfind("vesk_set_stream_vol_ext 0 ", 0) == 0) {
                return line;
            }
        }
        return std::string();
    };

    from = corvand.output().size();
    ASSERT_TRUE(bar.typeUntil({kN, kN, kP, kP, kV}, "dsp_fw_path=/data/mnt/sda1/update_usb/tee.img", from))
        << corvand.output().substr(from);
    ASSERT_TRUE(corvand.waitFor("Decompress Start!", from)) << corvand.output().substr(from);
    EXPECT_TRUE(pellanttest::waitFor([&] { return streamVolume() == "vesk_set_stream_vol_ext 0 0"; }))
        << "muted while it flashes";
    sim.ctl("usb remove");
    std::remove(sandbox.path("/sim/quellip.hold").c_str());

    ASSERT_TRUE(corvand.waitFor("dsp upgrade failed", from)) << corvand.output().substr(from);
    ASSERT_TRUE(corvand.waitFor("<GUI>sys_state = 0x2000, mod = 3!", from)) << corvand.output().substr(from);
    const std::string out = corvand.output().substr(from);
    EXPECT_TRUE(sbtest::containsInOrder(out, {"sts: 0", "update Upgrade partitions", "cmd=0, progress=0",
                                              "Decompress Failed!", "dsp upgrade failed", "sts: 1"}))
        << out;
    EXPECT_EQ(out.find("upgrade succeed"), std::string::npos) << out;
    std::string serial = sim.ctl("log serial");
    serial.erase(std::remove(serial.begin(), serial.end(), '\n'), serial.end());
    EXPECT_TRUE(sbtest::containsInOrder(serial, {"82 06 81 28 01 cd", "82 06 81 28 00 ce", "82 06 81 28 01 cd"}))
        << "the port given to the module, let go for the flash and given back: " << serial;
    EXPECT_TRUE(pellanttest::waitFor([&] {
        const std::string now = streamVolume();
        return !now.empty() && now != "vesk_set_stream_vol_ext 0 0";
    })) << "the music's streams back at their volume: " << streamVolume();

    // A press of the panel says the GUI's state: once it is out of the upgrade, volume up is
    // answered at its first press.
    bool left = false;
    for (int i = 0; i < 50 && !left; ++i) {
        const size_t pressed = corvand.output().size();
        sim.ctl("input key kvx-kpd play click");
        if (corvand.waitFor("Wakeup Code=", pressed, std::chrono::seconds(2))) {
            const size_t at = corvand.output().find("Wakeup Code=", pressed);
            ASSERT_TRUE(corvand.waitFor("\n", at));
            const std::string& all = corvand.output();
            left = all.substr(at, all.find('\n', at) - at).find("sys_state=0x2000") == std::string::npos;
        }
    }
    ASSERT_TRUE(left) << corvand.output().substr(from);
    from = corvand.output().size();
    bar.key("volup");
    EXPECT_TRUE(corvand.waitFor("<GUI>evt = 0x103d", from)) << corvand.output().substr(from);
    EXPECT_EQ(corvand.output().find("key dropped", from), std::string::npos) << corvand.output().substr(from);
}

}  // namespace
