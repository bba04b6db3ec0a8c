#include "torqen/torqen_driver.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "torqen/torqen_arb.h"
#include "torqen/torqen_driver_priv.h"
#include "torqen/torqen_fast.h"
#include "torqen/torqen_interp.h"
#include "torqen/torqen_layout_priv.h"
#include "torqen/torqen_multi.h"
#include "torqen/torqen_simd_priv.h"
#include "torqen/torqen_variant_priv.h"

namespace {

using torqen::kHistoryFrames;

// The steps of a call, inlined into the driver: a short block pays each step's entry and exit.
#define TORQEN_STEP inline __attribute__((always_inline))

template <typename Sample>
using Kernel = uint32_t (*)(torqen_handle_t*, Sample*, uint32_t, uint32_t*, uint32_t, uint32_t);

template <typename Sample>
struct Kernels {
  Kernel<Sample> copy, interp, arb, fast;
};
constexpr Kernels<int16_t> kNarrowKernels{CopyTorqen, interpTorqen, arbTorqen, fastTorqen};
constexpr Kernels<int32_t> kWideKernels{CopyTorqen_32bit, interpTorqen_32bit, arbTorqen_32bit, fastTorqen_32BIT};

int32_t shiftLeft(int32_t v, uint32_t s) {
  return static_cast<int32_t>(static_cast<uint32_t>(v) << s);
}
int32_t signExtend24(int32_t word) {
  return shiftLeft(word, 8) >> 8;
}

// Format 0: samples are taken as they are; a stereo input to a mono history is averaged.
void take(const torqen_handle_t* h, const void* in, uint32_t first, uint32_t n, int16_t* to) {
  const int16_t* from = static_cast<const int16_t*>(in) + first * h->in_channels;
  if (h->in_channels == 2 && h->out_channels == 1) {
    for (uint32_t i = 0; i < n; ++i) {
      to[i] = static_cast<int16_t>((from[2 * i] + from[2 * i + 1]) >> 1);
    }
  } else {
    std::memcpy(to, from, n * h->in_channels * sizeof(int16_t));
  }
}

template <typename In>
void widen(const In* from, uint32_t samples, uint32_t s, int32_t* to) {
  for (uint32_t i = 0; i < samples; ++i) {
    to[i] = shiftLeft(from[i], s);
  }
}

template <typename In>
void mixWide(const In* from, uint32_t n, uint32_t s, int32_t* to) {
  for (uint32_t i = 0; i < n; ++i) {
    to[i] = static_cast<int32_t>((int64_t{shiftLeft(from[2 * i], s)} + shiftLeft(from[2 * i + 1], s)) >> 1);
  }
}

// Formats 1 to 3: samples are widened to 32 bits (format 1 from 16 bits, format 2 from the low 24 bits
// of a word); a stereo input to a mono history is averaged.
void take(const torqen_handle_t* h, const void* in, uint32_t first, uint32_t n, int32_t* to) {
  const uint32_t ic = h->in_channels;
  const bool mix = ic == 2 && h->out_channels == 1;
  if (h->format == 1) {
    const int16_t* from = static_cast<const int16_t*>(in) + first * ic;
    mix ? mixWide(from, n, 16, to) : widen(from, n * ic, 16, to);
    return;
  }
  const int32_t* from = static_cast<const int32_t*>(in) + first * ic;
  if (h->format == 3 && !mix) {
    std::memcpy(to, from, size_t{n} * ic * sizeof(int32_t));
  } else if (h->format == 3) {
    mixWide(from, n, 0, to);
  } else if (!mix) {
    widen(from, n * ic, 8, to);
  } else {
    // Mixed as 24-bit samples, so a top byte that is not the sign extension cannot flip the sign.
    for (uint32_t i = 0; i < n; ++i) {
      to[i] = shiftLeft(signExtend24(from[2 * i]) + signExtend24(from[2 * i + 1]), 7);
    }
  }
}

// `Count` samples of a frame into a history, widened by `Shift` to the history's width; unshifted,
// they have its width already.
template <uint32_t Count, typename In, uint32_t Shift, typename Sample>
void put(const unsigned char* from, Sample* to) {
  if constexpr (Shift == 0) {
    static_assert(sizeof(In) == sizeof(Sample), "unwidened samples have the history's width");
    std::memcpy(to, from, Count * sizeof(Sample));
  } else {
    for (uint32_t ch = 0; ch < Count; ++ch) {
      In v;
      std::memcpy(&v, from + ch * sizeof(In), sizeof(In));
      to[ch] = shiftLeft(v, Shift);
    }
  }
}

// Frames a pass of the split and the merge: sixteen bytes of a converter's samples, one move each.
template <typename Sample>
constexpr uint32_t kRunFrames = 16 / (2 * sizeof(Sample));

// `n` frames of `Channels` samples split into the histories `to` of a group's converters in one
// sweep, so the frames are read once and in order, not once by each converter.
template <uint32_t Channels, typename In, uint32_t Shift, typename Sample>
void splitFrames(const unsigned char* from, uint32_t n, Sample* const* to) {
  constexpr uint32_t kPairs = Channels / 2;
  constexpr uint32_t kRun = kRunFrames<Sample>;
  constexpr size_t kFrame = Channels * sizeof(In);
  std::array<Sample*, (Channels + 1) / 2> at{};
  std::copy(to, to + at.size(), at.begin());
  const auto part = [&](uint32_t k, const unsigned char* frame) { return frame + 2 * k * sizeof(In); };
  uint32_t i = 0;
  for (; i + kRun <= n; i += kRun, from += kRun * kFrame) {
    for (uint32_t k = 0; k < kPairs; ++k) {
      std::array<Sample, 2 * kRun> run;
      for (uint32_t r = 0; r < kRun; ++r) {
        put<2, In, Shift>(part(k, from + r * kFrame), &run[2 * r]);
      }
      std::memcpy(at[k] + 2 * i, run.data(), sizeof(run));
    }
    if constexpr (Channels % 2 != 0) {
      std::array<Sample, kRun> run;
      for (uint32_t r = 0; r < kRun; ++r) {
        put<1, In, Shift>(part(kPairs, from + r * kFrame), &run[r]);
      }
      std::memcpy(at[kPairs] + i, run.data(), sizeof(run));
    }
  }
  for (; i < n; ++i, from += kFrame) {
    for (uint32_t k = 0; k < kPairs; ++k) {
      put<2, In, Shift>(part(k, from), at[k] + 2 * i);
    }
    if constexpr (Channels % 2 != 0) {
      put<1, In, Shift>(part(kPairs, from), at[kPairs] + i);
    }
  }
}

// The outputs of a run of `n` frames, each converter's frames after the one before's in the
// temporary memory, merged into the stream's frames in one sweep.
template <uint32_t Channels, typename Sample>
void mergeFrames(const Sample* from, uint32_t n, Sample* to) {
  constexpr uint32_t kPairs = Channels / 2;
  constexpr uint32_t kRun = kRunFrames<Sample>;
  const auto pairOf = [&](uint32_t k) { return from + size_t{2} * k * n; };
  uint32_t i = 0;
  if constexpr (Channels % 2 == 0) {
    // Sixteen bytes of the frames a move, of pairs that never straddle two moves.
    constexpr uint32_t kMove = 16 / sizeof(Sample);
    for (; i + kRun <= n; i += kRun, to += kRun * Channels) {
      for (uint32_t m = 0; m < kRun * Channels; m += kMove) {
        std::array<Sample, kMove> move;
        for (uint32_t s = 0; s < kMove; s += 2) {
          const uint32_t r = (m + s) / Channels;
          std::memcpy(&move[s], pairOf((m + s) % Channels / 2) + 2 * (i + r), 2 * sizeof(Sample));
        }
        std::memcpy(to + m, move.data(), sizeof(move));
      }
    }
  }
  for (; i < n; ++i, to += Channels) {
    for (uint32_t k = 0; k < kPairs; ++k) {
      std::memcpy(to + 2 * k, pairOf(k) + 2 * i, 2 * sizeof(Sample));
    }
    if constexpr (Channels % 2 != 0) {
      to[2 * kPairs] = pairOf(kPairs)[i];
    }
  }
}

template <typename Sample>
using Split = void (*)(const unsigned char*, uint32_t, Sample* const*);
template <typename Sample>
using Merge = void (*)(const Sample*, uint32_t, Sample*);

// By the channel count, 1 to 16.
template <typename In, uint32_t Shift, typename Sample, uint32_t... C>
constexpr std::array<Split<Sample>, sizeof...(C)> splitters(std::integer_sequence<uint32_t, C...>) {
  return {splitFrames<C + 1, In, Shift, Sample>...};
}
template <typename Sample, uint32_t... C>
constexpr std::array<Merge<Sample>, sizeof...(C)> mergers(std::integer_sequence<uint32_t, C...>) {
  return {mergeFrames<C + 1, Sample>...};
}
constexpr uint32_t kMaxChannels = 2 * TORQEN_MULTI_MAX_INSTANCES;
using ChannelCounts = std::make_integer_sequence<uint32_t, kMaxChannels>;

// Copies `n` frames of `Width` samples from `from` to frames `stride` samples apart, four a pass so
// that the loop's own work is shared by four copies.
template <uint32_t Width, typename Sample>
void scatter(const Sample* from, uint32_t n, Sample* to, uint32_t stride) {
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4, from += 4 * Width, to += 4 * stride) {
    for (uint32_t r = 0; r < 4; ++r) {
      std::memcpy(to + r * stride, from + r * Width, Width * sizeof(Sample));
    }
  }
  for (; i < n; ++i, from += Width, to += stride) {
    std::memcpy(to, from, Width * sizeof(Sample));
  }
}

// Input frames to take in one pass. The 32-bit driver takes no more than the free output can absorb
// plus what completes the look-ahead; both leave room for the silence that realigns the centre after
// a rate change widened the filter.
TORQEN_STEP uint32_t intake(const torqen_handle_t* h, uint32_t input_left, uint32_t free_frames, bool paced) {
  const uint32_t fill = h->hist_fill;
  const uint32_t centre = h->hist_center;
  const uint32_t keep = h->hist_keep;
  uint32_t room = kHistoryFrames - fill;
  if (keep > centre) {
    room -= std::min(room, keep - centre);
  }
  uint32_t n = std::min(room, input_left);
  if (paced) {
    // A rate change can leave the centre beyond the new `hist_keep`; the kernel still needs the
    // frames up to twice the centre before it runs.
    const uint64_t base = std::max<uint64_t>(uint64_t{centre} + keep, 2 * uint64_t{centre});
    // The input the free output needs, in_rate x free_frames / out_rate frames past `base`, limits
    // `n` only when `n` reaches further than that; the multiply tells without the division, which
    // a call with room to spare then never pays (a library call on the board).
    const uint64_t past_base = uint64_t{fill} + n;
    if (past_base > base && uint64_t{h->in_rate} * free_frames < (past_base - base) * h->out_rate) {
      const uint64_t need = std::max<uint64_t>(1, uint64_t{h->in_rate} * free_frames / h->out_rate);
      const uint64_t reach = base + need;
      n = static_cast<uint32_t>(std::min<uint64_t>(n, reach > fill ? reach - fill : 0));
    }
  }
  return n;
}

template <typename Sample>
void writeSilence(torqen_handle_t* h, Sample* out, uint32_t* free_frames, uint32_t* produced) {
  const uint32_t done = h->zero_pending - 1;
  const uint32_t owed = h->hist_keep > done ? h->hist_keep - done : 0;
  const uint32_t frames = std::min(owed, *free_frames);
  std::memset(out, 0, frames * h->out_channels * sizeof(Sample));
  *free_frames -= frames;
  *produced += frames;
  h->zero_pending = frames < owed ? h->zero_pending + frames : 0;
}

template <typename Sample>
TORQEN_STEP Kernel<Sample> selectKernel(const torqen_handle_t* h, const Kernels<Sample>& k) {
  if (h->ramp_active != 0) {
    return h->passthrough != 0 ? k.copy : k.interp;
  }
  if (h->passthrough != 0) {
    return k.copy;
  }
  // Until the centre has the past that a wider filter needs, the interpolator carries on.
  if (h->hist_center < h->hist_keep) {
    return k.interp;
  }
  return h->arbitrary != 0 ? k.arb : k.fast;
}

// Moves the history so that the next centre sits at `hist_keep`. When the centre lags behind it
// (a rate change widened the filter), the missing past is filled with silence once there is room.
template <typename Sample>
TORQEN_STEP void compact(torqen_handle_t* h, Sample* hist, uint32_t end, uint32_t used) {
  const uint32_t hc = torqen::historyChannels(h);
  const uint32_t keep = h->hist_keep;
  const uint32_t next = h->hist_center + used;
  if (next >= keep) {
    const uint32_t first = std::min(next - keep, end);
    const uint32_t fill = end - first;
    std::memmove(hist, hist + first * hc, fill * hc * sizeof(Sample));
    h->hist_fill = fill;
    h->hist_center = keep;
    return;
  }
  const uint32_t pad = keep - next;
  if (end + pad > kHistoryFrames) {
    h->hist_fill = end;
    h->hist_center = next;
    return;
  }
  std::memmove(hist + pad * hc, hist, end * hc * sizeof(Sample));
  std::memset(hist, 0, pad * hc * sizeof(Sample));
  h->hist_fill = end + pad;
  h->hist_center = keep;
}

// Runs the kernel on the history up to `end` into `to`, after any silence owed, and compacts the
// history. Returns the frames written.
template <typename Sample>
TORQEN_STEP uint32_t runKernel(torqen_handle_t* h, uint32_t end, Sample* to, uint32_t free_frames, const Kernels<Sample>& kernels) {
  uint32_t avail = end - 2 * h->hist_center;
  uint32_t produced = 0;
  if (h->zero_pending != 0) {
    writeSilence(h, to, &free_frames, &produced);
    to += produced * h->out_channels;
  }
  produced += selectKernel(h, kernels)(h, to, free_frames, &avail, h->in_channels, h->out_channels);
  compact(h, torqen::history<Sample>(h), end, avail);
  return produced;
}

TORQEN_STEP void endRamp(torqen_handle_t* h) {
  if (h->ramp_active != 0 && h->ramp_left == 0) {
    h->ramp_active = 0;
  }
}

// The loop every stream runs, for one converter or a group in step behind `lead`: input frames go
// into the history until a run has the future it needs. `take(first, n, fill)` puts input frames
// `first` to `first + n` into the histories from frame `fill`; `run(end, produced)` runs the kernels
// on the histories up to `end`, output after the `produced` frames written so far, and returns the
// frames it wrote. Returns the input frames consumed and leaves in *produced_frames those written.
template <typename Take, typename Run>
uint32_t stream(torqen_handle_t* const* converters, uint32_t count, uint32_t in_frames, uint32_t out_frames, bool paced,
                uint32_t* produced_frames, Take take, Run run) {
  torqen_handle_t* const lead = converters[0];
  uint32_t consumed = 0;
  uint32_t produced = 0;
  while (in_frames != 0 && consumed < in_frames && produced < out_frames) {
    const uint32_t fill = lead->hist_fill;
    const uint32_t centre = lead->hist_center;
    const uint32_t n = intake(lead, in_frames - consumed, out_frames - produced, paced);
    if (paced && n == 0 && centre + lead->hist_keep > fill) {
      break;
    }
    take(consumed, n, fill);
    consumed += n;
    const uint32_t end = fill + n;
    if (end <= 2 * centre) {
      for (uint32_t k = 0; k < count; ++k) {
        converters[k]->hist_fill = end;
      }
      if (n == 0) {
        break;
      }
    } else {
      produced += run(end, produced);
    }
    for (uint32_t k = 0; k < count; ++k) {
      endRamp(converters[k]);
    }
  }
  *produced_frames = produced;
  return consumed;
}

template <typename Sample>
uint32_t convertFrames(torqen_handle_t* h, const void* in, uint32_t in_frames, void* out, uint32_t out_frames,
                       uint32_t* produced, const Kernels<Sample>& kernels, bool paced) {
  const uint32_t hc = torqen::historyChannels(h);
  Sample* hist = torqen::history<Sample>(h);
  return stream(
      &h, 1, in_frames, out_frames, paced, produced,
      [&](uint32_t first, uint32_t n, uint32_t fill) { take(h, in, first, n, hist + fill * hc); },
      [&](uint32_t end, uint32_t done) {
        return runKernel(h, end, static_cast<Sample*>(out) + done * h->out_channels, out_frames - done, kernels);
      });
}

template <typename Sample>
uint32_t convert(torqen_handle_t* h, const void* in, uint32_t* in_bytes, void* out, uint32_t* out_bytes,
                 const Kernels<Sample>& kernels, bool paced) {
  const uint32_t in_frame = torqen::inFrameBytes(h);
  const uint32_t out_frame = torqen::outFrameBytes(h);
  const uint32_t in_frames = *in_bytes / in_frame;
  uint32_t produced = 0;
  const uint32_t consumed =
      convertFrames<Sample>(h, in, in_frames, out, *out_bytes / out_frame, &produced, kernels, paced);
  *in_bytes = (in_frames - consumed) * in_frame;
  *out_bytes = produced * out_frame;
  return consumed * in_frame;
}

// Whether the group's frames are six or eight samples as wide as the histories', on a variant built
// with AVX2: its split and merge move whole vectors of frames.
template <typename Sample>
bool splitsInVectors(const torqen::Group& g) {
#if defined(__x86_64__)
  const torqen_handle_t* const lead = g.converters[0];
  const torqen::Variant v = torqen::variantOf(lead);
  return (g.channels == 6 || g.channels == 8) && (sizeof(Sample) == 2 || lead->format == 3) &&
         (v == torqen::Variant::kAvx2 || v == torqen::Variant::kAvxVnni);
#else
  (void)g;
  return false;
#endif
}

// Splits `n` frames into every history of the group from frame `fill` on.
template <typename Sample>
void takeGroup(const torqen::Group& g, const unsigned char* from, uint32_t n, uint32_t fill) {
  torqen_handle_t* const lead = g.converters[0];
#if defined(__x86_64__)
  if (splitsInVectors<Sample>(g)) {
    std::array<unsigned char*, 4> at{};
    for (uint32_t k = 0; k < g.count; ++k) {
      at[k] = reinterpret_cast<unsigned char*>(torqen::history<Sample>(g.converters[k]) + 2 * fill);
    }
    torqen::splitStereoFrames(from, g.channels, sizeof(Sample), n, at.data());
    return;
  }
  // A 16-bit three-channel stream's converters keep their AVX2 copies, a shuffle for two frames.
  if constexpr (sizeof(Sample) == 2) {
    const torqen::Variant v = torqen::variantOf(lead);
    if (g.channels == 3 && (v == torqen::Variant::kAvx2 || v == torqen::Variant::kAvxVnni)) {
      torqen::takeThreeChannelFrames(from, 2, n, torqen::history<int16_t>(lead) + 2 * fill);
      torqen::takeThreeChannelFrames(from + 2 * sizeof(int16_t), 1, n,
                                     torqen::history<int16_t>(g.converters[1]) + fill);
      return;
    }
  }
#endif
  std::array<Sample*, TORQEN_MULTI_MAX_INSTANCES> to{};
  for (uint32_t k = 0; k < g.count; ++k) {
    to[k] = torqen::history<Sample>(g.converters[k]) + fill * torqen::historyChannels(g.converters[k]);
  }
  if constexpr (sizeof(Sample) == 2) {
    static constexpr auto kSplit = splitters<int16_t, 0, int16_t>(ChannelCounts{});
    kSplit[g.channels - 1](from, n, to.data());
  } else {
    static constexpr auto kFromNarrow = splitters<int16_t, 16, int32_t>(ChannelCounts{});
    static constexpr auto kFrom24 = splitters<int32_t, 8, int32_t>(ChannelCounts{});
    static constexpr auto kSame = splitters<int32_t, 0, int32_t>(ChannelCounts{});
    const auto& split = lead->format == 1 ? kFromNarrow : (lead->format == 2 ? kFrom24 : kSame);
    split[g.channels - 1](from, n, to.data());
  }
}

// One run of every converter of the group on its history up to `end`, into the stream's frames at
// `out`. The first converter's output goes to the start of the temporary memory; when the others'
// fit after it with a frame to spare, each runs into the memory after the one before and all are
// merged in one sweep, and otherwise each is copied into the frames after its run. Returns the
// frames written, which every converter writes alike.
template <typename Sample>
uint32_t runGroup(const torqen::Group& g, uint32_t end, Sample* out, uint32_t free_frames, Sample* temp,
                  uint32_t temp_samples, const Kernels<Sample>& kernels) {
  const uint32_t made = runKernel(g.converters[0], end, temp, free_frames, kernels);
  const uint32_t last = g.count - 1;
  if ((made + 1) * g.channels <= temp_samples) {
    for (uint32_t k = 1; k <= last; ++k) {
      Sample* const to = temp + size_t{made} * 2 * k;
      const uint32_t width = k < last || g.channels % 2 == 0 ? 2 : 1;
      // Room for a frame more than the first converter wrote: where its run stopped short of the
      // room it had, the end of the memory must not stop the others' runs instead.
      const uint32_t room = static_cast<uint32_t>((temp + temp_samples - to) / width);
      runKernel(g.converters[k], end, to, std::min(free_frames, room), kernels);
    }
#if defined(__x86_64__)
    if (splitsInVectors<Sample>(g)) {
      std::array<const unsigned char*, 4> from{};
      for (uint32_t k = 0; k < g.count; ++k) {
        from[k] = reinterpret_cast<const unsigned char*>(temp + size_t{made} * 2 * k);
      }
      torqen::mergeStereoFrames(from.data(), g.channels, sizeof(Sample), made, reinterpret_cast<unsigned char*>(out));
      return made;
    }
#endif
    static constexpr auto kMerge = mergers<Sample>(ChannelCounts{});
    kMerge[g.channels - 1](temp, made, out);
    return made;
  }
  for (uint32_t k = 0; k <= last; ++k) {
    const uint32_t width = k < last || g.channels % 2 == 0 ? 2 : 1;
    if (k > 0) {
      runKernel(g.converters[k], end, temp, free_frames, kernels);
    }
    width == 2 ? scatter<2>(temp, made, out + 2 * k, g.channels) : scatter<1>(temp, made, out + 2 * k, g.channels);
  }
  return made;
}

template <typename Sample>
uint32_t convertGroup(const torqen::Group& g, const unsigned char* in, uint32_t in_frames, Sample* out,
                      uint32_t out_frames, Sample* temp, uint32_t temp_samples, uint32_t* produced_frames,
                      const Kernels<Sample>& kernels, bool paced) {
  const uint32_t in_frame = g.channels * (g.converters[0]->format <= 1 ? 2 : 4);
  return stream(
      g.converters, g.count, in_frames, out_frames, paced, produced_frames,
      [&](uint32_t first, uint32_t n, uint32_t fill) { takeGroup<Sample>(g, in + size_t{first} * in_frame, n, fill); },
      [&](uint32_t end, uint32_t done) {
        return runGroup(g, end, out + size_t{done} * g.channels, out_frames - done, temp, temp_samples, kernels);
      });
}

}  // namespace

extern "C" uint32_t fastTorqConvert(torqen_handle_t* h, const void* in, uint32_t* in_bytes, void* out,
                                    uint32_t* out_bytes) {
  return convert<int16_t>(h, in, in_bytes, out, out_bytes, kNarrowKernels, false);
}

extern "C" uint32_t fastTorqConvert_32bit(torqen_handle_t* h, const void* in, uint32_t* in_bytes, void* out,
                                          uint32_t* out_bytes) {
  return convert<int32_t>(h, in, in_bytes, out, out_bytes, kWideKernels, true);
}

uint32_t torqen::convertFrames(torqen_handle_t* h, const void* in, uint32_t in_frames, void* out, uint32_t out_frames,
                               uint32_t* produced) {
  return h->format == 0 ? ::convertFrames<int16_t>(h, in, in_frames, out, out_frames, produced, kNarrowKernels, false)
                        : ::convertFrames<int32_t>(h, in, in_frames, out, out_frames, produced, kWideKernels, true);
}

uint32_t torqen::convertGroup(const Group& g, const void* in, uint32_t in_frames, void* out, uint32_t out_frames,
                              void* temp, uint32_t temp_bytes, uint32_t* produced) {
  const auto* from = static_cast<const unsigned char*>(in);
  if (g.converters[0]->format == 0) {
    return ::convertGroup(g, from, in_frames, static_cast<int16_t*>(out), out_frames, static_cast<int16_t*>(temp),
                          temp_bytes / 2, produced, kNarrowKernels, false);
  }
  return ::convertGroup(g, from, in_frames, static_cast<int32_t*>(out), out_frames, static_cast<int32_t*>(temp),
                        temp_bytes / 4, produced, kWideKernels, true);
}
