// The USB source end to end: the board simulator, pellant, the player's stand-in and corvand run
// as programs, every PCM on the board's clock; a stick goes in, its WAV files play through the
// console's WAV path, and the remote's keys take the source away.
#include "platform/sbalsa/sb_alsa.h"
#include "tests/main/gui/gui_corvand_fixture.h"
#include "tests/main/playback/usb/player_standin.h"
#include "tests/main/program_runner.h"
#include "tests/pellant/pellant_harness.h"
#include "tests/support/wav_bytes.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace {

using sbtest::ProgramRunner;

// A second of 48 kHz stereo 16-bit sound that is never silent.
std::string secondOfSound()
{
    std::string data(48000 * 4, '\0');
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<char>(1 + i % 127);
    }
    return wavbytes::riff(wavbytes::chunk("fmt ", wavbytes::fmtPayload(1, 2, 48000, 4, 16)) +
                          wavbytes::chunk("data", data));
}

class PlaybackUsbCorvandTest : public guitest::CorvandTest {
protected:
    void SetUp() override
    {
        // At the stream's rate, as the board's codec takes it: a track lasts as long as its sound.
        const std::string pacer = sbtest::buildDir() + "/platform/sbalsa/" SB_ALSA_PACER;
        ASSERT_EQ(sandbox.path(SB_ALSA_CONFIG), sb::writeAlsaConfig(sandbox.dir(), {}, pacer));
    }

    static size_t count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
            ++n;
        }
        return n;
    }
};

TEST_F(PlaybackUsbCorvandTest, TheWavPathEndsWhenTheSourceLeavesUsbOrTheStickIsPulled)
{
    auto pellant = pellanttest::startPellant(sandbox);
    ASSERT_TRUE(pellanttest::waitStarted(sandbox));
    usbtest::PlayerStandIn player(sandbox);
    ASSERT_TRUE(player.ready());
    ProgramRunner corvand("main/corvand");
    ASSERT_TRUE(powerOn(corvand)) << corvand.output();
    ASSERT_TRUE(stickLookedFor(corvand)) << corvand.output();

    // The player's list takes names holding ".mp3" only.
    sandbox.write("/stick/song.mp3.wav", secondOfSound());
    const std::string song = "/data/mnt/sda1/song.mp3.wav";
    const std::string insert = "usb insert 0x0781 0x5567 8G 8G --files " + sandbox.path("/stick");
    // USB chosen (by the stick, or by its key after the stick's return) plays through the player;
    // then the console's WAV path plays the stick's one file over and over: a second pass begins.
    auto usbPlaysAndTheWavPathLoops = [&](size_t from, size_t playerFrom) {
        ASSERT_TRUE(player.program().waitFor("velmor: PLAY 0 " + song + "\n", playerFrom)) << player.program().output();
        ASSERT_TRUE(corvand.waitFor("[source switch]usb is playing now!", from)) << corvand.output().substr(from);
        const size_t before = corvand.output().size();
        corvand.send("app.pbusb.alsa 1");
        ASSERT_TRUE(corvand.waitFor("parser usb wav file " + song + " ok", before)) << corvand.output().substr(before);
        ASSERT_TRUE(corvand.waitFor("Next playback file name is " + song, before)) << corvand.output().substr(before);
    };
    // The WAV path has ended, and the state manager was told once that USB stopped.
    auto theWavPathEnded = [&](size_t from) {
        ASSERT_TRUE(corvand.waitFor("playback_usb wav file finished", from)) << corvand.output().substr(from);
        ASSERT_TRUE(corvand.waitFor("[source switch]usb is stop now!", from)) << corvand.output().substr(from);
        const size_t asked = corvand.output().size();
        corvand.send("app.pbusb.alsa 12");
        ASSERT_TRUE(corvand.waitFor("current playback status is 0", asked)) << corvand.output().substr(asked);
        const std::string since = corvand.output().substr(from);
        EXPECT_EQ(count(since, "[source switch]usb is stop now!"), 1u) << since;
        EXPECT_EQ(count(since.substr(since.find("playback_usb wav file finished")), "Next playback file name is"), 0u);
    };

    sim.ctl(insert);
    ASSERT_TRUE(displayShows(" USB")) << sandbox.read("/sim/display.log");
    usbPlaysAndTheWavPathLoops(0, 0);
    if (HasFatalFailure()) {
        return;
    }
    // Optical chosen: USB stops, the WAV path with it.
    size_t from = corvand.output().size();
    sim.ctl("input key KVX_Remote_Controller optical click");
    ASSERT_TRUE(displayShows(" OPT")) << sandbox.read("/sim/display.log");
    theWavPathEnded(from);
    if (HasFatalFailure()) {
        return;
    }

    // Back to USB, the WAV path again, and the stick pulled.
    const size_t back = corvand.output().size();
    const size_t playerBack = player.program().output().size();
    sim.ctl("input key KVX_Remote_Controller usb click");
    usbPlaysAndTheWavPathLoops(back, playerBack);
    if (HasFatalFailure()) {
        return;
    }
    from = corvand.output().size();
    sim.ctl("usb remove");
    ASSERT_TRUE(displayShows("NO US")) << sandbox.read("/sim/display.log");  // "NO USB" scrolls
    theWavPathEnded(from);

    corvand.signal(SIGTERM);
    corvand.wait();
}

}  // namespace
