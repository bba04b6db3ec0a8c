// Converts a noise stream with one kernel variant, or with soxr at its quick setting where it was
// built with soxr, and prints the output frames: the benchmark runs it under an
// instruction-counting emulator for the board's processor.
//
//   torqen_count <in rate> <out rate> <bits: 16|32> <channels: 1|2> <variant | soxr> <input frames>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(TORQEN_COUNT_SOXR)
#include <soxr.h>
#endif

#include "torqen/torqen_signal.h"
#include "torqen/torqen.h"

namespace {

// Fills the stream from a linear congruential generator with a fixed seed, so every run converts
// the same samples. The arithmetic shift keeps the top bits and leaves a quarter of full scale:
// 16-bit samples lie in -8192 to 8191, and the first is 1015568748 >> 18 = 3874.
template <typename Sample>
std::vector<Sample> noise(uint32_t channels, size_t frames) {
  std::vector<Sample> in(frames * channels);
  uint32_t x = 1;
  for (auto& s : in) {
    x = x * 1664525u + 1013904223u;
    s = static_cast<Sample>(static_cast<int32_t>(x) >> (sizeof(Sample) == 2 ? 18 : 2));
  }
  return in;
}

template <typename Sample>
size_t convert(torqen_handle_t* h, uint32_t channels, size_t frames) {
  const std::vector<Sample> in = noise<Sample>(channels, frames);
  std::vector<Sample> out(4096 * channels);
  size_t pos = 0;
  size_t produced = 0;
  while (pos < in.size()) {
    // pos and block count samples over all channels, not frames, so 1024 frames of stereo are 2048
    // here.
    const size_t block = std::min<size_t>(in.size() - pos, 1024 * channels);
    uint32_t in_bytes = static_cast<uint32_t>(block * sizeof(Sample));
    uint32_t out_bytes = static_cast<uint32_t>(out.size() * sizeof(Sample));
    const int consumed = Torqen_Process(h, nullptr, in.data() + pos, &in_bytes, out.data(), &out_bytes);
    // Advances by what was taken, not by what was offered, so input left over when the output
    // fills up is offered again on the next turn.
    pos += static_cast<size_t>(consumed) / sizeof(Sample);
    produced += out_bytes / sizeof(Sample) / channels;
    // Without this exit, a call that neither takes nor writes anything would repeat forever.
    if (consumed == 0 && out_bytes == 0) {
      break;
    }
  }
  return produced;
}

#if defined(TORQEN_COUNT_SOXR)
// The same stream through soxr at its quick setting, one thread, in the same blocks.
template <typename Sample>
size_t convertWithSoxr(const torqen_param_t& p, size_t frames) {
  const std::vector<Sample> in = noise<Sample>(p.in_channels, frames);
  const soxr_datatype_t type = sizeof(Sample) == 2 ? SOXR_INT16_I : SOXR_INT32_I;
  const soxr_io_spec_t io = soxr_io_spec(type, type);
  const soxr_quality_spec_t q = soxr_quality_spec(SOXR_QQ, 0);
  const soxr_runtime_spec_t rt = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  soxr_t s = soxr_create(p.in_rate, p.out_rate, p.in_channels, &error, &io, &q, &rt);
  if (error != nullptr) {
    return 0;
  }
  std::vector<Sample> out(4096 * p.in_channels);
  size_t pos = 0;
  size_t produced = 0;
  // Unlike in convert, pos counts frames here, as soxr does, so it is multiplied by the channels
  // to index the samples.
  while (pos < frames) {
    const size_t block = std::min<size_t>(frames - pos, 1024);
    size_t used = 0;
    size_t done = 0;
    soxr_process(s, in.data() + pos * p.in_channels, block, &used, out.data(), 4096, &done);
    pos += used;
    produced += done;
    if (used == 0 && done == 0) {
      break;
    }
  }
  soxr_delete(s);
  return produced;
}
#endif

}  // namespace

// Prints only the frame count on standard output. Exit status 2 means a wrong number of arguments;
// 1 means the variant cannot run here, the converter refused the parameters, or soxr was asked for
// in a build without it.
int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s <in rate> <out rate> <bits> <channels> <variant> <input frames>\n", argv[0]);
    return 2;
  }
  const uint32_t bits = static_cast<uint32_t>(std::atoi(argv[3]));
  const uint32_t channels = static_cast<uint32_t>(std::atoi(argv[4]));
  const torqen_param_t p{static_cast<uint32_t>(std::atoi(argv[1])), channels, static_cast<uint32_t>(std::atoi(argv[2])),
                         channels, bits == 16 ? 0u : 3u};
  const size_t frames = static_cast<size_t>(std::atol(argv[6]));
  // Compared as text before the number is parsed, because atoi turns "soxr" into 0, which would
  // pass for a variant number.
  if (std::strcmp(argv[5], "soxr") == 0) {
#if defined(TORQEN_COUNT_SOXR)
    std::printf("%zu\n", bits == 16 ? convertWithSoxr<int16_t>(p, frames) : convertWithSoxr<int32_t>(p, frames));
    return 0;
#else
    return 1;
#endif
  }
  const auto variant = static_cast<torqen_signal::KernelVariant>(std::atoi(argv[5]));
  if (!torqen_signal::variantRuns(variant)) {
    return 1;
  }
  uint32_t work = 0;
  uint32_t temp = 0;
  Torqen_GetBufferSize(&work, &temp, &p);
  // The handle lives inside this vector, which therefore has to stay alive and unresized until the
  // conversion is done.
  std::vector<uint64_t> memory(work / 8 + 1);
  torqen_handle_t* h = nullptr;
  if (Torqen_Open(&h, memory.data(), &p, 0) != 0) {
    return 1;
  }
  // Has to follow Torqen_Open, which clears the record and sets the variant it judges best.
  torqen_signal::useVariant(h, variant);
  std::printf("%zu\n", bits == 16 ? convert<int16_t>(h, channels, frames) : convert<int32_t>(h, channels, frames));
  return 0;
}
