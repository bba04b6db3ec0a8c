/*
 * Plays and records through alsa-lib against PCMs that are plain files under the sandbox root, and
 * checks both the bytes and the time taken. Playback goes either through an aplay child process or
 * through direct snd_pcm calls; the output file is then read back and compared with what was
 * written. For capture the order is reversed: the input file has to exist before the device is
 * opened. The first group of tests looks only at names and bytes, while the paced group first
 * writes a configuration naming the pacer plugin and then also measures elapsed time.
 */
#include "platform/sbalsa/sb_alsa.h"

#include "tests/support/sandbox.h"
#include "tests/support/wav_bytes.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

// The format arguments are 1 for PCM, 2 channels, 4 bytes per frame and 16 bits per sample. The
// data should therefore be a multiple of 4 bytes long to hold whole frames.
std::string wav16Stereo(uint32_t rate, const std::string& data)
{
    return wavbytes::riff(wavbytes::chunk("fmt ", wavbytes::fmtPayload(1, 2, rate, 4, 16)) +
                          wavbytes::chunk("data", data));
}

// Byte i is (7i + 3) mod 256, so the bytes run 3, 10, 17 and so on, wrapping from 255 at i = 36 to
// 6 at i = 37. As 7 is odd, all 256 values occur before the sequence repeats, so a dropped or
// shifted byte shows up in a comparison.
std::string pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        s[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    }
    return s;
}

// Runs the host's aplay (never under the board's emulator) with this test's environment.
int runAplay(const std::string& device, const std::string& file)
{
    std::vector<std::string> words = {"aplay", "-q", "-D", device, file};
    std::vector<char*> argv;
    // argv holds pointers into the strings of words, so words must stay unchanged until the spawn
    // has returned.
    for (auto& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "aplay", nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // An aplay ended by a signal has no exit code and gives -1, the same as one that could not be
    // spawned.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using SbAlsaTest = sbtest::SandboxTest;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The configuration of the simulated soundbar: every PCM on the clock of the sbpace plugin.
class PacedAlsaTest : public SbAlsaTest {
protected:
    void SetUp() override
    {
        const std::string pacer = sbtest::buildDir() + "/platform/sbalsa/" SB_ALSA_PACER;
        // This has to be done before the test body opens a PCM or starts aplay, since the
        // configuration decides whether the device is paced.
        ASSERT_EQ(sandbox.path(SB_ALSA_CONFIG), sb::writeAlsaConfig(sandbox.dir(), {}, pacer));
    }
};

TEST_F(SbAlsaTest, NamesMapOntoFilesInTheRoot)
{
    // The colon is dropped and the comma becomes an underscore, as in hw:1,0 to hw1_0; the
    // direction picks the suffix.
    EXPECT_EQ("/sim/alsa/main.out", sb::pcmOutput("main"));
    EXPECT_EQ("/sim/alsa/track4.out", sb::pcmOutput("track:4"));
    EXPECT_EQ("/sim/alsa/hw1_0.out", sb::pcmOutput("hw:1,0"));
    EXPECT_EQ("/sim/alsa/hw0_1.in", sb::pcmInput("hw:0,1"));
    EXPECT_EQ("/sim/alsa/line_in.in", sb::pcmInput("line_in"));
    EXPECT_EQ(sandbox.path(SB_ALSA_CONFIG), std::string(getenv("ALSA_CONFIG_PATH")));
}

TEST_F(SbAlsaTest, AplayWritesItsSamplesToThePcmFile)
{
    const std::string data = pattern(4000);
    sandbox.write("/data/t.wav", wav16Stereo(48000, data));
    for (const char* device : {"main", "track:4", "hw:1,0"}) {
        SCOPED_TRACE(device);
        ASSERT_EQ(0, runAplay(device, sandbox.path("/data/t.wav")));
        const std::string out = sandbox.read(sb::pcmOutput(device));
        // aplay pads its last period with silence.
        ASSERT_GE(out.size(), data.size());
        EXPECT_EQ(data, out.substr(0, data.size()));
        EXPECT_EQ(std::string(out.size() - data.size(), '\0'), out.substr(data.size()));
    }
}

TEST_F(SbAlsaTest, CaptureReadsThePreparedInput)
{
    const std::string input = pattern(4 * 256);
    sandbox.write(sb::pcmInput("hw:0,1"), input);
    snd_pcm_t* pcm = nullptr;
    ASSERT_EQ(0, snd_pcm_open(&pcm, "hw:0,1", SND_PCM_STREAM_CAPTURE, 0));
    ASSERT_EQ(0, snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2, 44100, 0, 80000));
    std::string got(input.size(), '\0');
    // Counts are in frames: 256 frames of 4 bytes fill the 1024 bytes of got exactly.
    ASSERT_EQ(256, snd_pcm_readi(pcm, got.data(), 256));
    EXPECT_EQ(input, got);
    snd_pcm_close(pcm);

    // Without its prepared input a capture device does not open.
    EXPECT_LT(snd_pcm_open(&pcm, "line_in", SND_PCM_STREAM_CAPTURE, 0), 0);
}

}  // namespace

namespace {

// A machine can only make the clock look slower: the lower bounds are tight, the upper ones loose.
constexpr double kEarly = 0.05;
constexpr double kLate = 10.0;

TEST_F(PacedAlsaTest, AplayTakesAsLongAsItsTrackAndWritesItsSamples)
{
    if (!sbtest::emulator().empty()) {
        GTEST_SKIP() << "the host's aplay cannot load the board's build of the plugin";
    }
    const std::string data = pattern(48000 * 4);  // one second of 48 kHz 16-bit stereo
    sandbox.write("/data/t.wav", wav16Stereo(48000, data));
    const auto start = Clock::now();
    ASSERT_EQ(0, runAplay("track:4", sandbox.path("/data/t.wav")));
    const double took = secondsSince(start);
    EXPECT_GE(took, 1.0 - kEarly);
    EXPECT_LE(took, 1.0 + kLate);
    const std::string out = sandbox.read(sb::pcmOutput("track:4"));
    ASSERT_GE(out.size(), data.size());
    EXPECT_EQ(data, out.substr(0, data.size()));
}

TEST_F(PacedAlsaTest, AWriterBlocksWhileTheBufferIsFullAndADrainPlaysItOut)
{
    snd_pcm_t* pcm = nullptr;
    ASSERT_EQ(0, snd_pcm_open(&pcm, "main", SND_PCM_STREAM_PLAYBACK, 0));
    // 48 kHz stereo with a 100 ms buffer.
    ASSERT_EQ(0, snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2, 48000, 0, 100000));
    const std::vector<int16_t> period(2 * 4800, 1000);  // 100 ms
    const auto start = Clock::now();
    // The five writes total 24000 frames, or 0.5 s. The last can return only when all but one
    // buffer of 4800 frames has been played, which takes about 0.4 s.
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(4800, snd_pcm_writei(pcm, period.data(), 4800));
    }
    // Half a second written, a buffer of it may still be held.
    EXPECT_GE(secondsSince(start), 0.4 - kEarly);
    snd_pcm_sframes_t delay = 0;
    ASSERT_EQ(0, snd_pcm_delay(pcm, &delay));
    EXPECT_LE(delay, 4800);
    ASSERT_EQ(0, snd_pcm_drain(pcm));
    const double took = secondsSince(start);
    EXPECT_GE(took, 0.5 - kEarly);
    EXPECT_LE(took, 0.5 + kLate);
    snd_pcm_close(pcm);
    // 5 writes of 9600 samples at 2 bytes each make 96000 bytes; unlike aplay, these direct writes
    // add no padding.
    EXPECT_EQ(5u * period.size() * 2, sandbox.read(sb::pcmOutput("main")).size());
}

TEST_F(PacedAlsaTest, ANonBlockingWriterIsToldToWaitAndWokenWhenThereIsRoom)
{
    snd_pcm_t* pcm = nullptr;
    ASSERT_EQ(0, snd_pcm_open(&pcm, "sub0", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK));
    ASSERT_EQ(0, snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2, 48000, 0, 100000));
    snd_pcm_uframes_t buffer = 0;
    snd_pcm_uframes_t period = 0;
    ASSERT_EQ(0, snd_pcm_get_params(pcm, &buffer, &period));
    // Prepared and empty: a poll on its descriptors says it takes frames.
    std::vector<pollfd> fds(static_cast<size_t>(snd_pcm_poll_descriptors_count(pcm)));
    ASSERT_EQ(static_cast<int>(fds.size()), snd_pcm_poll_descriptors(pcm, fds.data(), static_cast<unsigned>(fds.size())));
    ASSERT_EQ(1, poll(fds.data(), fds.size(), 10000));
    unsigned short revents = 0;
    // The raw poll events of a plugin's descriptors need not match the stream's direction, so
    // alsa-lib translates them before they are compared with POLLOUT.
    ASSERT_EQ(0, snd_pcm_poll_descriptors_revents(pcm, fds.data(), static_cast<unsigned>(fds.size()), &revents));
    EXPECT_EQ(POLLOUT, revents);
    const std::vector<int16_t> frames(2 * buffer, 0);
    const auto filled = Clock::now();
    // Filling the whole buffer also starts playback, because snd_pcm_set_params sets the start
    // threshold to the whole periods that fit in the buffer.
    ASSERT_EQ(static_cast<snd_pcm_sframes_t>(buffer), snd_pcm_writei(pcm, frames.data(), buffer));
    const snd_pcm_sframes_t more = snd_pcm_writei(pcm, frames.data(), period);
    // The time is taken from before the fill and checked after the second write, so below one
    // period no room for a full period can have appeared yet.
    if (secondsSince(filled) < static_cast<double>(period) / 48000) {  // (a loaded machine may be later)
        EXPECT_EQ(-EAGAIN, more);
    }
    // Woken once a period has been played, not at once.
    const auto start = Clock::now();
    // snd_pcm_set_params makes one period the least room that wakes a waiter, hence the bounds of
    // one period on the time and on the free frames below.
    ASSERT_EQ(1, snd_pcm_wait(pcm, 10000));
    EXPECT_GE(secondsSince(start), static_cast<double>(period) / 48000 - kEarly);
    EXPECT_GE(snd_pcm_avail_update(pcm), static_cast<snd_pcm_sframes_t>(period));
    EXPECT_EQ(static_cast<snd_pcm_sframes_t>(period), snd_pcm_writei(pcm, frames.data(), period));
    // Dropping discards the frames still queued, so the test need not wait for them to play.
    snd_pcm_drop(pcm);
    snd_pcm_close(pcm);
}

TEST_F(PacedAlsaTest, CaptureGivesItsInputAtTheStreamsRate)
{
    const std::string input = pattern(4 * 14700);  // a third of a second at 44.1 kHz stereo
    sandbox.write(sb::pcmInput("hw:0,1"), input);
    snd_pcm_t* pcm = nullptr;
    ASSERT_EQ(0, snd_pcm_open(&pcm, "hw:0,1", SND_PCM_STREAM_CAPTURE, 0));
    ASSERT_EQ(0, snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 2, 44100, 0, 80000));
    std::string got(input.size(), '\0');
    const auto start = Clock::now();
    snd_pcm_uframes_t read = 0;
    while (read < 14700) {
        // 10 ms periods, as the board's capture loops read
        const snd_pcm_sframes_t n = snd_pcm_readi(pcm, got.data() + read * 4, std::min<snd_pcm_uframes_t>(441, 14700 - read));
        ASSERT_GT(n, 0) << snd_strerror(static_cast<int>(n));
        read += static_cast<snd_pcm_uframes_t>(n);
    }
    const double took = secondsSince(start);
    EXPECT_GE(took, 14700.0 / 44100 - kEarly);
    EXPECT_LE(took, 1.0 / 3 + kLate);
    // Finding the first differing byte by hand keeps a failure message short, instead of printing
    // two strings of 58800 bytes.
    size_t at = 0;
    while (at < input.size() && input[at] == got[at]) {
        ++at;
    }
    EXPECT_EQ(input.size(), at) << "the capture differs from its input from byte " << at;
    snd_pcm_close(pcm);
}

}  // namespace
