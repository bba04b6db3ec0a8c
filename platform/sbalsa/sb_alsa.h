// The board's PCM devices on a development host: an ALSA configuration inside the root that
// defines the board's PCM names on ALSA's own `file` plugin. What is played on a PCM lands in
// SB_ALSA_DIR/<pcm>.out; what is captured from it is read from SB_ALSA_DIR/<pcm>.in, which a test
// or a person prepares (a missing input fails the capture open).
//
// Under the file plugin sits either ALSA's `null` plugin, which is not paced (what the tests use
// where pacing is not what they test: a capture past the end of its input goes on returning the
// last period, a fifo as input paces it at its writer's speed, and a capture left running writes
// its copy as fast as it can, so the test sandbox bounds the size of every file), or `sbpace`
// (sb_pace.cpp), which takes and gives frames at the stream's rate as the board's codec does: a
// writer blocks while the buffer is full and a drain lasts until it is played.
//
//   "main", "sub0", "sub1", "line_in"  ->  main.out, main.in, ...
//   "track:N"                          ->  trackN.out, trackN.in
//   "hw:C,D"                           ->  hwC_D.out, hwC_D.in
//
// The configuration replaces the host's own (ALSA_CONFIG_PATH), so no host sound card is ever
// touched.
#pragma once

#include <string>
#include <string_view>

#define SB_ALSA_DIR "/sim/alsa"
#define SB_ALSA_CONFIG SB_ALSA_DIR "/asound.conf"
// The file name of the sbpace plugin in the build tree (platform/sbalsa).
#define SB_ALSA_PACER "libasound_module_pcm_sbpace.so"

namespace sb {

// Writes the configuration for the root `rootDir` (creating SB_ALSA_DIR in it) and returns the
// configuration file's path; empty when it could not be written. With `keeper`, the path of the
// program sbpcm, every output goes through "sbpcm keep" instead: kept to its last seconds
// (<pcm>.out, then <pcm>.out.1), as the simulated soundbar needs for a run of hours; captures
// stay as they are, and a fifo fed by "sbpcm tone" paces them. With `pacer`, the path of the
// sbpace plugin (SB_ALSA_PACER beside sbpcm), every PCM runs at its stream's rate.
std::string writeAlsaConfig(const std::string& rootDir, const std::string& keeper = {},
                            const std::string& pacer = {});

// System path (to map with sb::path) of the file that receives what is played on `pcm`, and of
// the file that a capture of `pcm` reads: pcmOutput("track:4") is "/sim/alsa/track4.out".
std::string pcmOutput(std::string_view pcm);
std::string pcmInput(std::string_view pcm);

}  // namespace sb
