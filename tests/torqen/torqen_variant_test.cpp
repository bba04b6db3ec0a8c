// Every kernel variant this processor can run writes the scalar kernels' bytes: the same streams
// through each, on table pairs (up and down, small and large filters), an arbitrary pair, equal
// rates, every channel layout, rate ramps that leave the table kernel on a phase between its rows,
// and many channels through the multichannel interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "torqen/torqen_multi.h"
#include "torqen/torqen_signal.h"
#include "torqen/torqen_variant_priv.h"

namespace {

using torqen::Variant;
using torqen_signal::Converter;

const Variant kVariants[] = {Variant::kSse2, Variant::kAvx2, Variant::kAvxVnni, Variant::kNeon};

enum class Input {
  kNoise,
  kExtremes,
  kFullScaleSine,
};

// Square waves between values at and near both 32-bit ends, whose lower halves take their own
// extremes too, a stretch for each half period from one to six frames: some half period follows
// the lobes of each filter, so that the products of a frame's taps take one sign and the sums come
// as close to overflowing as any input brings them. The channels are in opposite phase.
int32_t extremeSample(uint32_t i, uint32_t c) {
  static const int32_t kHigh[] = {INT32_MAX, 0x7FFF8000, 0x7FFF7FFF, 0x7FFFFFFE};
  static const int32_t kLow[] = {INT32_MIN, INT32_MIN + 0x7FFF, INT32_MIN + 0x8000, INT32_MIN + 1};
  const uint32_t stretch = i / 150;
  const uint32_t half = stretch % 6 + 1;
  const bool high = ((i / half) + c) % 2 == 0;
  const uint32_t pick = (stretch / 6 + i) % 4;
  return high ? kHigh[pick] : kLow[pick];
}

// A full-scale sine, which the passband's ripple lifts past both 32-bit ends: between the outputs
// that clamp, some land within a gain step of either end, where the whole-ratio kernels' scaling
// in 32-bit lanes hands over to the exact one. Stretches of two frequencies, since where outputs
// land next to the crests depends on the ratio. The channels are in opposite phase.
int32_t fullScaleSine(uint32_t i, uint32_t c) {
  const double pi = std::acos(-1.0);
  const double cycles = (i / 6000) % 2 == 0 ? 2003.0 / 48000 : 2999.0 / 96000;
  const double v = std::sin(2 * pi * cycles * i) * (c == 0 ? 2147483647.0 : -2147483647.0);
  return static_cast<int32_t>(std::lrint(std::min(v, 2147483647.0)));
}

// Noise with stretches at both full-scale ends, so sums reach their extremes and outputs clamp;
// or `extremeSample` or `fullScaleSine` throughout.
std::vector<uint8_t> testInput(const torqen_param_t& p, uint32_t frames, Input input) {
  std::vector<uint8_t> bytes;
  uint32_t seed = 12345;
  for (uint32_t i = 0; i < frames; ++i) {
    const uint32_t stretch = (i / 200) % 4;
    for (uint32_t c = 0; c < p.in_channels; ++c) {
      seed = seed * 1664525u + 1013904223u;
      int32_t v = static_cast<int32_t>(seed);
      if (input == Input::kExtremes) {
        v = extremeSample(i, c);
      } else if (input == Input::kFullScaleSine) {
        v = fullScaleSine(i, c);
      } else if (stretch == 1) {
        v = (i / 7 + c) % 2 == 0 ? INT32_MAX : INT32_MIN;
      }
      if (p.format <= 1) {
        const int16_t s = static_cast<int16_t>(v >> 16);
        bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&s), reinterpret_cast<const uint8_t*>(&s) + 2);
      } else {
        const int32_t s = p.format == 2 ? v >> 8 : v;
        bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&s), reinterpret_cast<const uint8_t*>(&s) + 4);
      }
    }
  }
  return bytes;
}

struct Pass {
  uint32_t new_rate;  // 0: keep the rate
  uint32_t frames;
};

struct Blocks {
  uint32_t in = 333;
  uint32_t out = 257;
};

std::vector<uint8_t> run(const torqen_param_t& p, Variant v, const std::vector<Pass>& passes, Input input,
                         Blocks blocks) {
  Converter conv(p);
  EXPECT_EQ(0, conv.openResult());
  torqen::setVariant(conv.handle(), v);
  std::vector<uint8_t> out;
  uint32_t in_rate = p.in_rate;
  for (const Pass& pass : passes) {
    if (pass.new_rate != 0) {
      EXPECT_EQ(0, Torqen_SetSamplingRate(conv.handle(), pass.new_rate));
      in_rate = pass.new_rate;
    }
    torqen_param_t now = p;
    now.in_rate = in_rate;
    const std::vector<uint8_t> part = conv.stream(testInput(now, pass.frames, input), blocks.in, blocks.out);
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

struct Case {
  uint32_t in_rate, out_rate;
  std::vector<Pass> passes;
  Input input = Input::kNoise;
  Blocks blocks = {};
};

TEST(TorqenVariants, EveryVariantWritesTheScalarBytes) {
  const Case cases[] = {
      {48000, 44100, {{0, 4000}}},
      {44100, 48000, {{0, 4000}}},
      {16000, 48000, {{0, 1500}}},
      {48000, 16000, {{0, 6000}}},
      {96000, 48000, {{0, 6000}}},
      {48000, 8000, {{0, 12000}}},
      {24000, 48000, {{0, 2000}}},
      {44100, 8000, {{0, 8000}}},
      {22050, 37000, {{0, 2000}}},
      {48000, 48000, {{0, 2000}}},
      // Ramps hand the table kernel a phase derived from the interpolator's position.
      {44100, 48000, {{0, 1500}, {32000, 1500}, {48000, 1500}, {44100, 3000}}},
      {48000, 44100, {{0, 1500}, {96000, 3000}, {37000, 1500}, {48000, 3000}}},
      // The largest sums the filters allow, up and down.
      {44100, 48000, {{0, 4000}}, Input::kExtremes},
      {48000, 44100, {{0, 4000}}, Input::kExtremes},
      {48000, 16000, {{0, 6000}}, Input::kExtremes},
      {96000, 48000, {{0, 6000}}, Input::kExtremes},
      {48000, 8000, {{0, 12000}}, Input::kExtremes},
      // Blocks that take a kernel run over more input than one stretch of split frames holds, or
      // end it on the output room first.
      {44100, 48000, {{0, 8000}}, Input::kNoise, {1000, 1200}},
      {48000, 44100, {{0, 8000}}, Input::kNoise, {1000, 700}},
      {32000, 48000, {{0, 6000}}, Input::kNoise, {900, 1500}},
      {44100, 48000, {{0, 8000}}, Input::kExtremes, {1000, 1200}},
      {48000, 44100, {{0, 8000}}, Input::kExtremes, {1000, 1100}},
      {48000, 16000, {{0, 9000}}, Input::kNoise, {1000, 300}},
      {96000, 48000, {{0, 9000}}, Input::kExtremes, {1000, 450}},
      {48000, 16000, {{0, 9000}}, Input::kExtremes, {1000, 1000}},
      {96000, 48000, {{0, 9000}}, Input::kNoise, {1000, 1000}},
      {32000, 48000, {{0, 6000}}, Input::kExtremes, {900, 1500}},
      // Outputs at and next to both 32-bit ends.
      {48000, 16000, {{0, 24000}}, Input::kFullScaleSine},
      {96000, 48000, {{0, 24000}}, Input::kFullScaleSine},
      // Runs of a whole number of sixteen outputs, ended on the output room.
      {48000, 16000, {{0, 9000}}, Input::kExtremes, {1000, 256}},
      {96000, 48000, {{0, 9000}}, Input::kNoise, {1000, 256}},
  };
  const uint32_t layouts[][2] = {{2, 2}, {1, 2}, {1, 1}, {2, 1}};
  int compared = 0;
  for (const Case& c : cases) {
    for (const auto& layout : layouts) {
      for (uint32_t format : {0u, 1u, 2u, 3u}) {
        const torqen_param_t p{c.in_rate, layout[0], c.out_rate, layout[1], format};
        const std::vector<uint8_t> reference = run(p, Variant::kScalar, c.passes, c.input, c.blocks);
        ASSERT_FALSE(reference.empty());
        for (Variant v : kVariants) {
          if (!torqen::variantRuns(v)) {
            continue;
          }
          ++compared;
          EXPECT_TRUE(run(p, v, c.passes, c.input, c.blocks) == reference)
              << torqen_signal::nameOf(static_cast<torqen_signal::KernelVariant>(v)) << " " << c.in_rate << "->"
              << c.out_rate << " " << layout[0] << "->" << layout[1] << " format " << format
              << (c.input == Input::kExtremes ? " extremes" : (c.input == Input::kFullScaleSine ? " sine" : ""))
              << " blocks " << c.blocks.in << "/" << c.blocks.out;
        }
      }
    }
  }
  if (compared == 0) {
    GTEST_SKIP() << "this processor runs the scalar kernels only";
  }
}

// A stream in stretches, each fed in blocks that cycle through `blocks` (0: the whole stretch in
// one call) with room for every output; before each stretch after the first, the converter is reset
// or its input rate changed (0: reset), as `between` says.
std::vector<uint8_t> runStretches(const torqen_param_t& p, Variant v, const std::vector<uint8_t>& in,
                                  const std::vector<uint32_t>& between, const std::vector<uint32_t>& blocks) {
  Converter conv(p);
  EXPECT_EQ(0, conv.openResult());
  torqen::setVariant(conv.handle(), v);
  const uint32_t in_frame = conv.inFrameBytes();
  const size_t stretch = in.size() / in_frame / (between.size() + 1) * in_frame;
  std::vector<uint8_t> out;
  std::vector<uint8_t> room((stretch / in_frame * 8 + 64) * conv.outFrameBytes());
  size_t pos = 0;
  size_t call = 0;
  for (size_t s = 0; s <= between.size(); ++s) {
    if (s > 0) {
      EXPECT_EQ(0, between[s - 1] == 0 ? Torqen_Reset(conv.handle())
                                       : Torqen_SetSamplingRate(conv.handle(), between[s - 1]));
    }
    const size_t end = pos + stretch;
    while (pos < end) {
      const uint32_t block = blocks[call++ % blocks.size()];
      const size_t want = block == 0 ? end - pos : std::min<size_t>(end - pos, size_t{block} * in_frame);
      uint32_t in_bytes = static_cast<uint32_t>(want);
      uint32_t out_bytes = static_cast<uint32_t>(room.size());
      const int used = Torqen_Process(conv.handle(), nullptr, in.data() + pos, &in_bytes, room.data(), &out_bytes);
      EXPECT_EQ(want, static_cast<size_t>(used));
      out.insert(out.end(), room.begin(), room.begin() + out_bytes);
      pos += static_cast<size_t>(used);
      if (used <= 0) {
        return out;
      }
    }
  }
  return out;
}

// What the variants make once for a converter and keep beside its history (coefficients in the
// order their sums take them, records of the rows), and the kernel a run's length picks, must not
// change a bit of the stream: blocks that alternate between a few frames and a thousand, with a
// reset between two stretches, give what one call a stretch gives with the scalar kernels. A rate
// change (to an arbitrary pair and back) lays the rows out anew; where a ramp ends depends on the
// blocks, so those streams are held against the scalar kernels in the same blocks.
TEST(TorqenVariants, ShortAndLongBlocksWriteTheBytesOfOneCall) {
  const uint32_t pairs[][3] = {
      // rates, then the rate of the middle stretch
      {48000, 16000, 44056}, {96000, 48000, 88200}, {44100, 48000, 32000}, {48000, 44100, 44056}, {32000, 48000, 48000},
      // Equal rates in the middle keep the ratio whole through the ramp back, which so ends on the
      // phase of the filter's second row, where 2:1 runs on the rows as they lie; the reset after it
      // returns to phase 0 with the 2:1 rows kept for that phase.
      {96000, 48000, 48000}};
  const std::vector<uint32_t> alternating = {64, 1000, 17, 64, 300, 5, 64, 700, 1, 64, 64, 128};
  const uint32_t layouts[][2] = {{1, 1}, {2, 2}, {1, 2}};
  int compared = 0;
  for (const auto& pair : pairs) {
    for (const auto& layout : layouts) {
      for (uint32_t format : {0u, 3u}) {
        const torqen_param_t p{pair[0], layout[0], pair[1], layout[1], format};
        const std::vector<uint8_t> in = testInput(p, 16000, Input::kNoise);
        const std::vector<uint32_t> reset = {0};
        // The reset after the ramp back returns to phase 0 with what was kept for the phase the ramp
        // handed over.
        const std::vector<uint32_t> rates = {0, pair[2], pair[0], 0};
        const std::vector<uint8_t> one_call = runStretches(p, Variant::kScalar, in, reset, {0});
        const std::vector<uint8_t> rates_reference = runStretches(p, Variant::kScalar, in, rates, alternating);
        ASSERT_FALSE(one_call.empty());
        for (Variant v : {Variant::kScalar, Variant::kSse2, Variant::kAvx2, Variant::kAvxVnni, Variant::kNeon}) {
          if (!torqen::variantRuns(v)) {
            continue;
          }
          ++compared;
          const std::string name = std::string(torqen_signal::nameOf(static_cast<torqen_signal::KernelVariant>(v))) +
                                   " " + std::to_string(pair[0]) + "->" + std::to_string(pair[1]) + " " +
                                   std::to_string(layout[0]) + "->" + std::to_string(layout[1]) + " format " +
                                   std::to_string(format);
          EXPECT_TRUE(runStretches(p, v, in, reset, alternating) == one_call) << name;
          EXPECT_TRUE(runStretches(p, v, in, rates, alternating) == rates_reference) << name << ", rate changes";
        }
      }
    }
  }
  EXPECT_GT(compared, 0);
}

// A multichannel stream through converters that all run variant `v`, in blocks of `block` frames
// each way: long enough that a converter's run takes more input than one stretch of split frames.
std::vector<uint8_t> runMulti(const torqen_param_t& p, Variant v, const std::vector<uint8_t>& in, uint32_t block) {
  uint32_t work_bytes = 0;
  uint32_t temp_bytes = 0;
  Torqen_MultiChannel_GetBufferSize(&work_bytes, &temp_bytes, &p);
  std::vector<uint64_t> work((work_bytes + 7) / 8);
  std::vector<uint64_t> temp((temp_bytes + 7) / 8);
  torqen_multi_handle_t* m = nullptr;
  EXPECT_EQ(0, Torqen_MultiChannel_Open(&m, work.data(), &p));
  if (m == nullptr) {
    return {};
  }
  for (uint32_t slot = 0; slot < (p.in_channels + 1) / 2; ++slot) {
    torqen::setVariant(reinterpret_cast<torqen_handle_t*>(reinterpret_cast<unsigned char*>(m) + m->instance[slot]), v);
  }
  const uint32_t in_frame = p.in_channels * (p.format <= 1 ? 2 : 4);
  const uint32_t out_frame = p.out_channels * (p.format == 0 ? 2 : 4);
  std::vector<uint8_t> out;
  std::vector<uint8_t> room(block * out_frame);
  size_t pos = 0;
  while (pos < in.size()) {
    uint32_t in_bytes = static_cast<uint32_t>(std::min<size_t>(in.size() - pos, block * in_frame));
    uint32_t out_bytes = static_cast<uint32_t>(room.size());
    // A block of its own size, so that a read past its end is one past the allocation.
    const std::vector<uint8_t> offered(in.begin() + static_cast<ptrdiff_t>(pos),
                                       in.begin() + static_cast<ptrdiff_t>(pos + in_bytes));
    const int used = Torqen_MultiChannel_Process(m, temp.data(), offered.data(), &in_bytes, room.data(), &out_bytes);
    EXPECT_GE(used, 0);
    out.insert(out.end(), room.begin(), room.begin() + out_bytes);
    pos += static_cast<size_t>(used);
    if (used <= 0 && out_bytes == 0) {
      break;
    }
  }
  return out;
}

TEST(TorqenVariants, EveryVariantWritesTheScalarBytesForManyChannels) {
  const uint32_t pairs[][2] = {{44100, 48000}, {48000, 44100}, {48000, 16000}, {96000, 48000}};
  int compared = 0;
  for (const auto& pair : pairs) {
    for (uint32_t channels : {3u, 6u, 8u}) {
      for (uint32_t format : {0u, 3u}) {
        for (Input input : {Input::kNoise, Input::kExtremes}) {
          const torqen_param_t p{pair[0], channels, pair[1], channels, format};
          const std::vector<uint8_t> in = testInput(p, 5000, input);
          // Blocks whose frames fill whole vectors of the split and merge, and blocks too short for one.
          for (uint32_t block : {1000u, 7u}) {
            const std::vector<uint8_t> reference = runMulti(p, Variant::kScalar, in, block);
            ASSERT_FALSE(reference.empty());
            for (Variant v : kVariants) {
              if (!torqen::variantRuns(v)) {
                continue;
              }
              ++compared;
              EXPECT_TRUE(runMulti(p, v, in, block) == reference)
                  << torqen_signal::nameOf(static_cast<torqen_signal::KernelVariant>(v)) << " " << pair[0] << "->"
                  << pair[1] << " " << channels << " channels, format " << format
                  << (input == Input::kExtremes ? " extremes" : "") << ", blocks of " << block;
            }
          }
        }
      }
    }
  }
  if (compared == 0) {
    GTEST_SKIP() << "this processor runs the scalar kernels only";
  }
}

// The choice is made at open from the processor and kept with the converter.
TEST(TorqenVariants, OpenChoosesTheBestVariantThatRuns) {
  Converter conv(torqen_param_t{48000, 2, 44100, 2, 0});
  const Variant chosen = torqen::variantOf(conv.handle());
  EXPECT_EQ(torqen::bestVariant(), chosen);
  EXPECT_TRUE(torqen::variantRuns(chosen));
#if defined(__x86_64__)
  EXPECT_NE(Variant::kScalar, chosen);
#endif
}

}  // namespace
