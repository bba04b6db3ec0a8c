#include <immintrin.h>

#include <type_traits>
#include <utility>

#include "torqen/torqen_simd_priv.h"

namespace {

using torqen::kArrangedEntries;

__m256i load8(const int16_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
__m128i load4(const int16_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
__m128i load2(const int16_t* p) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
void store8(int16_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}
void store4(int16_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
// Eight 32-bit samples of which only the first `count` (any number, none if negative) are read, the
// other lanes zeros: a masked-out lane touches no memory, so the last frames of a job are read
// whole without reading past them.
__m256i loadFirst(const int32_t* p, int32_t count) {
  const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(count), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  return _mm256_maskload_epi32(p, mask);
}

// Tap pairs (past x hl + future x hr) of interleaved lanes, each shifted as the scalar kernel does.
__m256i pairs(__m256i samples, __m256i coefs) {
  return _mm256_srai_epi32(_mm256_madd_epi16(samples, coefs), 8);
}
__m128i pairs(__m128i samples, __m128i coefs) {
  return _mm_srai_epi32(_mm_madd_epi16(samples, coefs), 8);
}

__m128i halves(__m256i v) {
  return _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

// Where the sums take their coefficient vectors: interleaved from the two rows as they go, or
// loaded from a copy arranged once in that order, when every output of a run uses the same rows.
// The vectors of the block that starts at tap k lie at 2k (16-bit mono), 4k (16-bit stereo) or 8k
// (32-bit) entries of the arrangement, one after the other.
struct FromRows {
  static constexpr bool kRightAscending = false;
  const int16_t* hl;
  const int16_t* hr;
  // 16-bit mono: the pairs of taps k..k+15, the lanes as the samples' unpacking holds them.
  __m256i monoLo16(uint32_t k) const { return _mm256_unpacklo_epi16(load8(hl + k), load8(hr + k)); }
  __m256i monoHi16(uint32_t k) const { return _mm256_unpackhi_epi16(load8(hl + k), load8(hr + k)); }
  __m128i monoLo8(uint32_t k) const { return _mm_unpacklo_epi16(load4(hl + k), load4(hr + k)); }
  __m128i monoHi8(uint32_t k) const { return _mm_unpackhi_epi16(load4(hl + k), load4(hr + k)); }
  __m128i mono4(uint32_t k) const { return _mm_unpacklo_epi16(load2(hl + k), load2(hr + k)); }
  // 16-bit stereo: each pair of taps k..k+7 twice, once for each channel; taps 0-3 in the low half
  // and 4-7 in the high half, as the 128-bit lanes of the samples hold them.
  __m256i stereoCoefs8(uint32_t k) const {
    const __m128i cl = load4(hl + k);
    const __m128i cr = load4(hr + k);
    return _mm256_set_m128i(_mm_unpackhi_epi16(cl, cr), _mm_unpacklo_epi16(cl, cr));
  }
  __m256i stereoLo8(uint32_t k) const {
    const __m256i c = stereoCoefs8(k);
    return _mm256_unpacklo_epi32(c, c);
  }
  __m256i stereoHi8(uint32_t k) const {
    const __m256i c = stereoCoefs8(k);
    return _mm256_unpackhi_epi32(c, c);
  }
  __m128i stereoLo4(uint32_t k) const {
    const __m128i c = _mm_unpacklo_epi16(load2(hl + k), load2(hr + k));
    return _mm_unpacklo_epi32(c, c);
  }
  __m128i stereoHi4(uint32_t k) const {
    const __m128i c = _mm_unpacklo_epi16(load2(hl + k), load2(hr + k));
    return _mm_unpackhi_epi32(c, c);
  }
  // 32-bit: taps k..k+3 of each wing, one in each 64-bit lane.
  __m256i left4(uint32_t k) const { return _mm256_cvtepi16_epi64(load2(hl + k)); }
  __m256i right4(uint32_t k) const { return _mm256_cvtepi16_epi64(load2(hr + k)); }
};

// With 32-bit samples, whose products are summed unshifted and so in any order, the arrangement
// puts each block's right-wing coefficients in the order its samples lie in memory (the block's
// last tap first), so that the sums need not reverse the samples.
struct Arranged {
  static constexpr bool kRightAscending = true;
  const int16_t* a;
  __m256i monoLo16(uint32_t k) const { return load8(a + 2 * k); }
  __m256i monoHi16(uint32_t k) const { return load8(a + 2 * k + 16); }
  __m128i monoLo8(uint32_t k) const { return load4(a + 2 * k); }
  __m128i monoHi8(uint32_t k) const { return load4(a + 2 * k + 8); }
  __m128i mono4(uint32_t k) const { return load4(a + 2 * k); }
  __m256i stereoLo8(uint32_t k) const { return load8(a + 4 * k); }
  __m256i stereoHi8(uint32_t k) const { return load8(a + 4 * k + 16); }
  __m128i stereoLo4(uint32_t k) const { return load4(a + 4 * k); }
  __m128i stereoHi4(uint32_t k) const { return load4(a + 4 * k + 8); }
  __m256i left4(uint32_t k) const { return load8(a + 8 * k); }
  __m256i right4(uint32_t k) const { return load8(a + 8 * k + 16); }
};

// Always inlined, with the sums that call them: the lambdas taken below are the loop bodies, and
// the fixed widths of the common filters unroll them. Left to itself, the compiler stops inlining
// once the file has grown by some measure, and the sums become calls.
#define TORQEN_INLINE inline __attribute__((always_inline))
#define TORQEN_BODY __attribute__((always_inline))

// The blocks of a row pair, as the sums below walk them.

template <typename Wide, typename Mid, typename Narrow>
TORQEN_INLINE void monoBlocks16(uint32_t width, Wide wide, Mid mid, Narrow narrow) {
  uint32_t k = 0;
  for (; k + 16 <= width; k += 16) {
    wide(k);
  }
  if (k + 8 <= width) {
    mid(k);
    k += 8;
  }
  if (k < width) {
    narrow(k);
  }
}

template <typename Wide, typename Narrow>
TORQEN_INLINE void stereoBlocks16(uint32_t width, Wide wide, Narrow narrow) {
  uint32_t k = 0;
  for (; k + 8 <= width; k += 8) {
    wide(k);
  }
  if (k < width) {
    narrow(k);
  }
}

// Where a mono sum takes its right wing, tap k first in every block: read upwards from the wing's
// oldest sample and reversed, or read as it lies from a copy of the history made in reverse order
// once for a run, which spares the reversal of every frame's taps.
struct FutureDown {
  const int16_t* last;  // the right wing's tap 0
  __m256i wide(uint32_t k) const {
    const __m256i reverse = _mm256_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1, 14, 15, 12, 13, 10,
                                             11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
    const __m256i r = _mm256_shuffle_epi8(load8(last - k - 15), reverse);
    return _mm256_permute2x128_si256(r, r, 0x01);
  }
  __m128i mid(uint32_t k) const {
    const __m128i reverse = _mm_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
    return _mm_shuffle_epi8(load4(last - k - 7), reverse);
  }
  __m128i narrow(uint32_t k) const { return _mm_shufflelo_epi16(load2(last - k - 3), _MM_SHUFFLE(0, 1, 2, 3)); }
};

struct FutureUp {
  const int16_t* first;  // the right wing's tap 0, its later taps following
  __m256i wide(uint32_t k) const { return load8(first + k); }
  __m128i mid(uint32_t k) const { return load4(first + k); }
  __m128i narrow(uint32_t k) const { return load2(first + k); }
};

// Sixteen taps a pass while they last, then eight, then four. Each tap pair (past and future frame
// of the same tap) is summed and shifted as one, as the scalar kernel does. Returns eight partial
// sums of the frame, to be added up.
template <typename Coefs, typename Future>
TORQEN_INLINE __m256i monoLanes(const int16_t* past, const Future& future, const Coefs& c, uint32_t width) {
  __m256i wide = _mm256_setzero_si256();
  __m128i acc = _mm_setzero_si128();
  monoBlocks16(
      width,
      [&](uint32_t k) TORQEN_BODY {
        const __m256i p = load8(past + k);
        const __m256i r = future.wide(k);
        wide = _mm256_add_epi32(wide, pairs(_mm256_unpacklo_epi16(p, r), c.monoLo16(k)));
        wide = _mm256_add_epi32(wide, pairs(_mm256_unpackhi_epi16(p, r), c.monoHi16(k)));
        // Added up block by block, as written: regrouped, the sums of several frames at once keep
        // every product alive and spill.
        asm("" : "+x"(wide));
      },
      [&](uint32_t k) TORQEN_BODY {
        const __m128i p = load4(past + k);
        const __m128i r = future.mid(k);
        acc = _mm_add_epi32(acc, pairs(_mm_unpacklo_epi16(p, r), c.monoLo8(k)));
        acc = _mm_add_epi32(acc, pairs(_mm_unpackhi_epi16(p, r), c.monoHi8(k)));
      },
      [&](uint32_t k) TORQEN_BODY {
        acc = _mm_add_epi32(acc, pairs(_mm_unpacklo_epi16(load2(past + k), future.narrow(k)), c.mono4(k)));
      });
  return _mm256_add_epi32(wide, _mm256_zextsi128_si256(acc));
}

// The same, as four partial sums.
template <typename Coefs, typename Future>
TORQEN_INLINE __m128i monoPartial(const int16_t* past, const Future& future, const Coefs& c, uint32_t width) {
  return halves(monoLanes(past, future, c, width));
}

template <typename Coefs>
TORQEN_INLINE __m128i monoPartial(const int16_t* past, const int16_t* future_last, const Coefs& c, uint32_t width) {
  return monoPartial(past, FutureDown{future_last}, c, width);
}

template <typename Coefs>
TORQEN_INLINE void mono(const int16_t* past, const int16_t* future_last, const Coefs& c, uint32_t width, int32_t* sum) {
  __m128i acc = monoPartial(past, future_last, c, width);
  acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(1, 0, 3, 2)));
  acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(2, 3, 0, 1)));
  sum[0] = _mm_cvtsi128_si32(acc);
}

// Two frames' partial sums added up side by side: the first frame's total in sum[0], the second's
// in sum[1].
TORQEN_INLINE void totalsOfTwo(__m128i a, __m128i b, int32_t* sum) {
  const __m128i t = _mm_add_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(sum), _mm_add_epi32(t, _mm_unpackhi_epi64(t, t)));
}

// Four frames' partial sums added up side by side: frame j's total in lane j.
TORQEN_INLINE __m128i totalsOfFour(__m256i a, __m256i b, __m256i c, __m256i d) {
  const __m256i ab = _mm256_add_epi32(_mm256_unpacklo_epi32(a, b), _mm256_unpackhi_epi32(a, b));
  const __m256i cd = _mm256_add_epi32(_mm256_unpacklo_epi32(c, d), _mm256_unpackhi_epi32(c, d));
  return halves(_mm256_add_epi32(_mm256_unpacklo_epi64(ab, cd), _mm256_unpackhi_epi64(ab, cd)));
}

// `Dot::scaleStereo` for four frames.
__m128i scaledLanes(__m128i sums, int32_t gain) {
  __m256i y = _mm256_mul_epi32(_mm256_cvtepi32_epi64(sums), _mm256_set1_epi64x(static_cast<int16_t>(gain)));
  y = _mm256_srli_epi64(_mm256_add_epi64(y, _mm256_set1_epi64x(1 << 20)), 21);
  const __m128i low = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(y, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
  return _mm_packs_epi32(low, low);
}

// Two frames' partial sums in one vector: the first frame's four in the low half, the second's in
// the high.
TORQEN_INLINE __m256i sidesOf(__m256i a, __m256i e) {
  return _mm256_add_epi32(_mm256_blend_epi32(a, e, 0xF0), _mm256_permute2x128_si256(a, e, 0x21));
}

// Taps k..k+3, a row's last four, of two mono frames side by side as `sidesOf` puts their sums.
// Read from four taps back, so that no load passes the row's end; the unpacking keeps the high four.
template <typename Coefs>
TORQEN_INLINE __m256i lastFourOfTwo(const int16_t* past, const int16_t* future, const int16_t* past2,
                                    const int16_t* future2, const Coefs& c, uint32_t k) {
  const __m256i p = _mm256_inserti128_si256(_mm256_castsi128_si256(load4(past + k - 4)), load4(past2 + k - 4), 1);
  const __m256i f = _mm256_inserti128_si256(_mm256_castsi128_si256(load4(future + k - 4)), load4(future2 + k - 4), 1);
  return pairs(_mm256_unpackhi_epi16(p, f), _mm256_broadcastsi128_si256(c.mono4(k)));
}

// `scaledLanes` for eight frames, frame j's total in lane j, before the saturating pack to 16 bits.
TORQEN_INLINE __m256i scaledEight(__m256i sums, int32_t gain) {
  const __m256i g = _mm256_set1_epi64x(static_cast<int16_t>(gain));
  const __m256i round = _mm256_set1_epi64x(1 << 20);
  const __m256i even = _mm256_add_epi64(_mm256_mul_epi32(sums, g), round);
  const __m256i odd = _mm256_add_epi64(_mm256_mul_epi32(_mm256_srli_epi64(sums, 32), g), round);
  // Bits 21..52 of each product: the even frames' in the low half of their 64 bits, the odd ones'
  // in the high half, where a single blend joins them.
  return _mm256_blend_epi32(_mm256_srli_epi64(even, 21), _mm256_slli_epi64(odd, 11), 0xAA);
}

// The same, stored as 16-bit samples.
TORQEN_INLINE void putScaledEight(__m256i sums, int32_t gain, int16_t* out) {
  const __m256i y = scaledEight(sums, gain);
  const __m256i packed = _mm256_packs_epi32(y, y);
  store4(out, _mm256_castsi256_si128(_mm256_permute4x64_epi64(packed, 0x08)));
}

// The right wing of a 16-bit stereo sum, tap k's frame first, each frame (left, right) one 32-bit
// unit: read upwards and reversed, or from a reversed copy of the history, as for mono.
struct StereoFutureDown {
  const int16_t* last;  // the right wing's tap 0
  __m256i wide(uint32_t k) const {
    return _mm256_permutevar8x32_epi32(load8(last - 2 * k - 14), _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
  }
  __m128i narrow(uint32_t k) const { return _mm_shuffle_epi32(load4(last - 2 * k - 6), _MM_SHUFFLE(0, 1, 2, 3)); }
};

struct StereoFutureUp {
  const int16_t* first;
  __m256i wide(uint32_t k) const { return load8(first + 2 * k); }
  __m128i narrow(uint32_t k) const { return load4(first + 2 * k); }
};

// Eight frames a pass, then four; each coefficient pair serves both channels.
template <typename Coefs, typename Future>
TORQEN_INLINE void stereoSum(const int16_t* past, const Future& future, const Coefs& c, uint32_t width, int32_t* sum) {
  __m256i acc0 = _mm256_setzero_si256();
  __m256i acc1 = _mm256_setzero_si256();
  __m128i acc = _mm_setzero_si128();
  stereoBlocks16(
      width,
      [&](uint32_t k) TORQEN_BODY {
        const __m256i p = load8(past + 2 * k);
        const __m256i r = future.wide(k);
        acc0 = _mm256_add_epi32(acc0, pairs(_mm256_unpacklo_epi16(p, r), c.stereoLo8(k)));
        acc1 = _mm256_add_epi32(acc1, pairs(_mm256_unpackhi_epi16(p, r), c.stereoHi8(k)));
      },
      [&](uint32_t k) TORQEN_BODY {
        const __m128i p = load4(past + 2 * k);
        const __m128i r = future.narrow(k);
        acc = _mm_add_epi32(acc, pairs(_mm_unpacklo_epi16(p, r), c.stereoLo4(k)));
        acc = _mm_add_epi32(acc, pairs(_mm_unpackhi_epi16(p, r), c.stereoHi4(k)));
      });
  acc = _mm_add_epi32(acc, halves(_mm256_add_epi32(acc0, acc1)));
  acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(1, 0, 3, 2)));
  sum[0] = _mm_cvtsi128_si32(acc);
  sum[1] = _mm_cvtsi128_si32(_mm_srli_si128(acc, 4));
}

template <typename Coefs>
TORQEN_INLINE void stereo(const int16_t* past, const int16_t* future_last, const Coefs& c, uint32_t width,
                          int32_t* sum) {
  stereoSum(past, StereoFutureDown{future_last}, c, width, sum);
}

// 16-bit runs on one pair of rows that halve the rate (each output two frames after the one before)
// take an output a lane. A stereo stretch is split once into a plane of each channel's even frames
// and one of its odd frames, so that a tap's past samples of sixteen outputs side by side are
// sixteen neighbouring entries of one plane, and their future samples those of the other; a tap
// pair of eight outputs then takes one unpacking and one multiply-add. A mono history serves as it
// lies (below). Either way there is no reversal of the right wing and no adding up across lanes, and
// the outputs come out in order, scaled sixteen at once.
// Every whole 2:1 ratio takes the same filter: 34 taps a wing, 17 for each input frame an output
// moves on.
constexpr uint32_t kHalvingTaps = 34;
constexpr uint32_t kHalvedOutputs = 256;  // outputs of a stretch
constexpr uint32_t kHalvedEntries = kHalvedOutputs + kHalvingTaps;

struct HalvedPlanes {
  alignas(32) int16_t even[2][kHalvedEntries];
  alignas(32) int16_t odd[2][kHalvedEntries];
};

// Entries 0 to `entries` - 1 of a stereo stretch's planes, from frames 2m and 2m + 1 from `from`.
void splitHalvedStereo(const int16_t* from, uint32_t entries, HalvedPlanes* planes) {
  // Within each 128-bit lane of four frames: the even frames' left samples, their right ones, the
  // odd frames' left samples and their right ones, two samples each.
  const __m256i pick = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2, 3, 10, 11,
                                        4, 5, 12, 13, 6, 7, 14, 15);
  // The lanes' pairs of entries as the unpacking leaves them, back in order.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  uint32_t m = 0;
  for (; m + 16 <= entries; m += 16) {
    const int16_t* f = from + 4 * m;
    const __m256i a = _mm256_shuffle_epi8(load8(f), pick);
    const __m256i b = _mm256_shuffle_epi8(load8(f + 16), pick);
    const __m256i c = _mm256_shuffle_epi8(load8(f + 32), pick);
    const __m256i d = _mm256_shuffle_epi8(load8(f + 48), pick);
    const __m256i ab_even = _mm256_unpacklo_epi32(a, b);
    const __m256i cd_even = _mm256_unpacklo_epi32(c, d);
    const __m256i ab_odd = _mm256_unpackhi_epi32(a, b);
    const __m256i cd_odd = _mm256_unpackhi_epi32(c, d);
    const auto put = [&](int16_t* to, __m256i v) { store8(to + m, _mm256_permutevar8x32_epi32(v, order)); };
    put(planes->even[0], _mm256_unpacklo_epi64(ab_even, cd_even));
    put(planes->even[1], _mm256_unpackhi_epi64(ab_even, cd_even));
    put(planes->odd[0], _mm256_unpacklo_epi64(ab_odd, cd_odd));
    put(planes->odd[1], _mm256_unpackhi_epi64(ab_odd, cd_odd));
  }
  for (; m < entries; ++m) {
    for (uint32_t ch = 0; ch < 2; ++ch) {
      planes->even[ch][m] = from[4 * m + ch];
      planes->odd[ch][m] = from[4 * m + 2 + ch];
    }
  }
}

// The sums of sixteen outputs of each channel, whose first output's past frames start at entry
// `first` of the even planes: outputs 0-3 and 8-11 in `lo`, 4-7 and 12-15 in `hi`, as the unpacking
// leaves them. Tap 2h takes its past sample from the even plane and its future one from the odd
// plane, taps - 1 - h entries on; tap 2h + 1 the other way round. Each tap's (left, right)
// coefficient pair, one 32-bit word of `coefs`, is read once for all channels.
template <uint32_t Channels>
TORQEN_INLINE void halvedSixteen(const HalvedPlanes& planes, uint32_t first, const int32_t* coefs, __m256i* lo,
                                 __m256i* hi) {
  constexpr uint32_t n = kHalvingTaps;
  const int16_t* even = planes.even[0] + first;
  const int16_t* odd = planes.odd[0] + first;
  // Left to itself, the compiler carries the loads that the next sixteen outputs repeat over in
  // registers, and spills them.
  asm("" : "+r"(even), "+r"(odd));
  __m256i acc_lo[Channels];
  __m256i acc_hi[Channels];
  for (uint32_t ch = 0; ch < Channels; ++ch) {
    acc_lo[ch] = _mm256_setzero_si256();
    acc_hi[ch] = _mm256_setzero_si256();
  }
  const auto tap = [&](const int16_t* past, const int16_t* future, uint32_t k) TORQEN_BODY {
    const __m256i c = _mm256_set1_epi32(coefs[k]);
    for (uint32_t ch = 0; ch < Channels; ++ch) {
      const __m256i p = load8(past + ch * kHalvedEntries);
      __m256i f = load8(future + ch * kHalvedEntries);
      // Loaded once for both unpackings, not once for each.
      asm("" : "+x"(f));
      acc_lo[ch] = _mm256_add_epi32(acc_lo[ch], pairs(_mm256_unpacklo_epi16(p, f), c));
      acc_hi[ch] = _mm256_add_epi32(acc_hi[ch], pairs(_mm256_unpackhi_epi16(p, f), c));
      // Added up tap by tap, as written: regrouped, every tap's products stay alive and spill.
      asm("" : "+x"(acc_lo[ch]), "+x"(acc_hi[ch]));
    }
  };
  uint32_t h = 0;
#pragma GCC unroll 17
  for (; 2 * h + 1 < n; ++h) {
    tap(even + h, odd + (n - 1 - h), 2 * h);
    tap(odd + h, even + (n - 1 - h), 2 * h + 1);
  }
  static_assert(n % 2 == 0, "every tap has its odd twin");
  for (uint32_t ch = 0; ch < Channels; ++ch) {
    lo[ch] = acc_lo[ch];
    hi[ch] = acc_hi[ch];
  }
}

// Sixteen outputs of a channel's sums, scaled and packed in order.
TORQEN_INLINE __m256i halvedScaled(__m256i lo, __m256i hi, int32_t gain) {
  return _mm256_packs_epi32(scaledEight(lo, gain), scaledEight(hi, gain));
}

// Sixteen frames of two channels' outputs, interleaved and stored.
TORQEN_INLINE void putHalvedFrames(__m256i left, __m256i right, int16_t* out) {
  const __m256i lo = _mm256_unpacklo_epi16(left, right);
  const __m256i hi = _mm256_unpackhi_epi16(left, right);
  store8(out, _mm256_permute2x128_si256(lo, hi, 0x20));
  store8(out + 16, _mm256_permute2x128_si256(lo, hi, 0x31));
}

// A stereo run's `total` outputs, sixteen a pass; the last pass's lanes beyond them read zeros that
// the splitting leaves in the planes, and their sums are dropped.
void putHalvedStereo(const torqen::TableJob<int16_t>& job, const int32_t* coefs, uint32_t total) {
  constexpr uint32_t taps = kHalvingTaps;
  const int32_t gain = job.gain;
  const int16_t* past = job.past;
  int16_t* out = job.out;
  HalvedPlanes planes;
  for (uint32_t done = 0; done < total;) {
    const uint32_t n = total - done < kHalvedOutputs ? total - done : kHalvedOutputs;
    const uint32_t passes = (n + 15) / 16;
    // The last output's newest future frame is the stretch's last.
    const uint32_t entries = n + taps - 1;
    splitHalvedStereo(past, entries, &planes);
    for (uint32_t ch = 0; ch < 2; ++ch) {
      for (uint32_t m = entries; m < 16 * passes + taps - 1; ++m) {
        planes.even[ch][m] = 0;
        planes.odd[ch][m] = 0;
      }
    }
    for (uint32_t i = 0; i < n; i += 16) {
      alignas(32) int16_t last[32];
      int16_t* to = i + 16 <= n ? out : last;
      __m256i lo[2];
      __m256i hi[2];
      halvedSixteen<2>(planes, i, coefs, lo, hi);
      // The left channel scaled first: in the other order the compiler adds a register copy a tap.
      const __m256i left = halvedScaled(lo[0], hi[0], gain);
      putHalvedFrames(left, halvedScaled(lo[1], hi[1], gain), to);
      const uint32_t written = i + 16 <= n ? 16 : n - i;
      if (to == last) {
        std::memcpy(out, last, written * 2 * sizeof(int16_t));
      }
      out += written * 2;
    }
    past += 4 * n;
    done += n;
  }
}

// A mono history needs no planes. With `from` at output 0's oldest past sample, output i's tap 2h
// takes its past sample from from[2(i + h)] and its future one from from[2(i + taps - 1 - h) + 1],
// and tap 2h + 1 from[2(i + h) + 1] and from[2(i + taps - 1 - h)]: the eight 32-bit words from
// sample 2(i + h), and the eight from sample 2(i + taps - 1 - h), hold both taps of outputs i to
// i + 7, and one blend of the two vectors each way pairs them, tap 2h + 1 with its future sample
// first, for which `coefs` holds its coefficient pair swapped. Every sample the sixteen outputs
// take is read, no other. Output j's sum in lane j of `sums[j / 8]`.
TORQEN_INLINE void halvedMonoSixteen(const int16_t* from, const int32_t* coefs, __m256i* sums) {
  constexpr uint32_t n = kHalvingTaps;
  // Left to itself, the compiler carries the loads that the next sixteen outputs repeat over in
  // registers, and spills them.
  asm("" : "+r"(from));
  __m256i acc[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
#pragma GCC unroll 17
  for (uint32_t h = 0; 2 * h + 1 < n; ++h) {
    const __m256i even = _mm256_set1_epi32(coefs[2 * h]);
    const __m256i odd = _mm256_set1_epi32(coefs[2 * h + 1]);
    for (uint32_t g = 0; g < 2; ++g) {
      const __m256i a = load8(from + 16 * g + 2 * h);
      const __m256i b = load8(from + 16 * g + 2 * (n - 1 - h));
      acc[g] = _mm256_add_epi32(acc[g], pairs(_mm256_blend_epi16(a, b, 0xAA), even));
      acc[g] = _mm256_add_epi32(acc[g], pairs(_mm256_blend_epi16(b, a, 0xAA), odd));
      // Added up tap by tap, as written: regrouped, every tap's products stay alive and spill.
      asm("" : "+x"(acc[g]));
    }
  }
  static_assert(n % 2 == 0, "every tap has its odd twin");
  sums[0] = acc[0];
  sums[1] = acc[1];
}

// A mono run's `total` outputs, sixteen a pass; the last pass, where fewer are left, reads a copy of
// the samples they take, with zeros after it, and drops the sums past them.
// `swapped` holds the tap pairs with those of the odd taps swapped (`halvedMonoSixteen`).
template <bool ToBoth>
void putHalvedMono(const torqen::TableJob<int16_t>& job, const int32_t* swapped, uint32_t total) {
  constexpr uint32_t kSpan = 2 * kHalvingTaps;  // samples of one output, its wings side by side
  const int32_t gain = job.gain;
  const int16_t* from = job.past;
  int16_t* out = job.out;
  const auto put = [&](const __m256i* sums, int16_t* to) TORQEN_BODY {
    const __m256i y =
        _mm256_permute4x64_epi64(_mm256_packs_epi32(scaledEight(sums[0], gain), scaledEight(sums[1], gain)), 0xD8);
    if constexpr (ToBoth) {
      putHalvedFrames(y, y, to);
    } else {
      store8(to, y);
    }
  };
  constexpr uint32_t kOutChannels = ToBoth ? 2 : 1;
  uint32_t i = 0;
  for (; i + 16 <= total; i += 16, from += 32, out += 16 * kOutChannels) {
    __m256i sums[2];
    halvedMonoSixteen(from, swapped, sums);
    put(sums, out);
  }
  if (i < total) {
    const uint32_t left = total - i;
    alignas(32) int16_t samples[30 + kSpan] = {};
    std::memcpy(samples, from, (2 * (left - 1) + kSpan) * sizeof(int16_t));
    __m256i sums[2];
    halvedMonoSixteen(samples, swapped, sums);
    alignas(32) int16_t last[32];
    put(sums, last);
    std::memcpy(out, last, left * kOutChannels * sizeof(int16_t));
  }
}

// A halving run's pair of rows as its sums take it: each tap's (left, right) coefficients as one
// word, and the same with the odd taps' words swapped for a mono history. Kept in the work memory
// after the rows with the phase it was made for, so that a short call does not interleave the rows
// again; made on the stack where the memory is too small.
constexpr uint32_t kHalvingKept = 0x48414C01u;
struct HalvingCoefs {
  int32_t phase;
  int32_t pairs[kHalvingTaps];
  int32_t swapped[kHalvingTaps];
};

void halvingCoefs(const int16_t* left, const int16_t* right, int32_t phase, HalvingCoefs* to) {
  to->phase = phase;
  for (uint32_t k = 0; k < kHalvingTaps; ++k) {
    const uint32_t pair = static_cast<uint16_t>(left[k]) | static_cast<uint32_t>(right[k]) << 16;
    to->pairs[k] = static_cast<int32_t>(pair);
    to->swapped[k] = static_cast<int32_t>(k % 2 == 0 ? pair : (pair >> 16 | pair << 16));
  }
}

__m256i load8(const int32_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
__m128i load4(const int32_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

int64_t totalWide(__m256i v) {
  const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  return _mm_cvtsi128_si64(_mm_add_epi64(s, _mm_unpackhi_epi64(s, s)));
}

// 32-bit samples: four taps a pass, every product exact in a 64-bit lane (the multiply takes the
// low 32 bits of each lane as a signed number).
template <typename Coefs>
inline void mono(const int32_t* past, const int32_t* future_last, const Coefs& c, uint32_t width, int64_t* sum) {
  __m256i acc = _mm256_setzero_si256();
  for (uint32_t k = 0; k < width; k += 4) {
    const __m256i p = _mm256_cvtepi32_epi64(load4(past + k));
    __m128i fr = load4(future_last - k - 3);
    if constexpr (!Coefs::kRightAscending) {
      fr = _mm_shuffle_epi32(fr, _MM_SHUFFLE(0, 1, 2, 3));
    }
    const __m256i f = _mm256_cvtepi32_epi64(fr);
    acc = _mm256_add_epi64(acc, _mm256_mul_epi32(p, c.left4(k)));
    acc = _mm256_add_epi64(acc, _mm256_mul_epi32(f, c.right4(k)));
  }
  sum[0] = totalWide(acc);
}

// Four frames a pass; each frame (left, right) is one 64-bit lane, the left sample in its low half.
template <typename Coefs>
TORQEN_INLINE void stereo(const int32_t* past, const int32_t* future_last, const Coefs& c, uint32_t width,
                          int64_t* sum) {
  __m256i left = _mm256_setzero_si256();
  __m256i right = _mm256_setzero_si256();
  // Unrolled fully, this loop would hold more products than there are registers.
#pragma GCC unroll 2
  for (uint32_t k = 0; k < width; k += 4) {
    const __m256i p = load8(past + 2 * k);
    __m256i f = load8(future_last - 2 * (k + 3));
    if constexpr (!Coefs::kRightAscending) {
      f = _mm256_permute4x64_epi64(f, _MM_SHUFFLE(0, 1, 2, 3));
    }
    const __m256i cl = c.left4(k);
    const __m256i cr = c.right4(k);
    left = _mm256_add_epi64(left, _mm256_add_epi64(_mm256_mul_epi32(p, cl), _mm256_mul_epi32(f, cr)));
    right = _mm256_add_epi64(right, _mm256_add_epi64(_mm256_mul_epi32(_mm256_srli_epi64(p, 32), cl),
                                                     _mm256_mul_epi32(_mm256_srli_epi64(f, 32), cr)));
  }
  sum[0] = totalWide(left);
  sum[1] = totalWide(right);
}

// 32-bit stereo sums on arranged rows, two frames at once: one load of a block's coefficients
// serves both, and the four totals come out of one reduction, (left, right) of the first frame,
// then of the second. The multiply takes the low half of each 64-bit lane, which holds a frame's
// left sample. The left wing's right samples are loaded one sample later, where they lie in the
// low halves, and the right wing's are shifted there: a load and a shift a block keep the load
// ports and the vector ports busier together than two of either. The left wing's last later load
// reaches one sample past the wing, which the span still holds when it is at least twice the width.
struct StereoWideAcc {
  __m256i left = _mm256_setzero_si256();
  __m256i right = _mm256_setzero_si256();
};

TORQEN_INLINE void stereoWideFrame(const int32_t* past, const int32_t* future, __m256i cl, __m256i cr,
                                   StereoWideAcc& acc) {
  __m256i f = load8(future);
  // Loaded once: folded into the multiply, it would be loaded again for the shift.
  asm("" : "+x"(f));
  acc.left = _mm256_add_epi64(acc.left, _mm256_add_epi64(_mm256_mul_epi32(load8(past), cl), _mm256_mul_epi32(f, cr)));
  acc.right = _mm256_add_epi64(acc.right, _mm256_add_epi64(_mm256_mul_epi32(load8(past + 1), cl),
                                                           _mm256_mul_epi32(_mm256_srli_epi64(f, 32), cr)));
}

// `future` is the right wing's block 0 (its taps 3 to 0, oldest first).
TORQEN_INLINE __m256i stereoTwoArranged(const int32_t* past, const int32_t* future, const int32_t* past2,
                                        const int32_t* future2, Arranged c, uint32_t width) {
  // The coefficients are read from memory block by block: seen through, the compiler would keep
  // the whole arrangement in registers and spill it. Each wing is one register, so that the loads
  // take it with a constant offset: an index in the address costs the multiply a micro-operation.
  asm("" : "+r"(c.a), "+r"(past), "+r"(future), "+r"(past2), "+r"(future2));
  StereoWideAcc a;
  StereoWideAcc b;
#pragma GCC unroll 16
  for (uint32_t k = 0; k < width; k += 4) {
    const __m256i cl = c.left4(k);
    const __m256i cr = c.right4(k);
    stereoWideFrame(past + 2 * k, future - 2 * k, cl, cr, a);
    stereoWideFrame(past2 + 2 * k, future2 - 2 * k, cl, cr, b);
    // Added up block by block, as written: regrouped, the products of every block stay alive and spill.
    asm("" : "+x"(a.left), "+x"(a.right), "+x"(b.left), "+x"(b.right));
  }
  // Each frame's channels side by side, then both frames' halves added.
  const __m256i ta = _mm256_add_epi64(_mm256_unpacklo_epi64(a.left, a.right), _mm256_unpackhi_epi64(a.left, a.right));
  const __m256i tb = _mm256_add_epi64(_mm256_unpacklo_epi64(b.left, b.right), _mm256_unpackhi_epi64(b.left, b.right));
  return _mm256_add_epi64(_mm256_permute2x128_si256(ta, tb, 0x20), _mm256_permute2x128_si256(ta, tb, 0x31));
}

// The arithmetic shift of 64-bit lanes, which AVX2 lacks: the logical one, its sign bit extended.
template <int Bits>
__m256i shiftRightSigned(__m256i v) {
  const __m256i sign = _mm256_set1_epi64x(int64_t{1} << (63 - Bits));
  return _mm256_sub_epi64(_mm256_xor_si256(_mm256_srli_epi64(v, Bits), sign), sign);
}

// `scaleTable` of four 32-bit sums, for a gain that is not negative: ((sum >> 14) x gain + 16384)
// >> 15 in 64-bit lanes, the product taken from the two 32-bit halves of (sum >> 14) as the 64-bit
// multiply gives it; the results in the lanes' order. False where a result needs clamping, which
// loud input alone asks for: the caller then scales the sums one by one. Within 32 bits, the low
// halves of a logical shift are those of the arithmetic one.
bool scaledWide(__m256i sums, int32_t gain, __m128i* y) {
  const __m256i g = _mm256_set1_epi64x(gain);
  const __m256i t = shiftRightSigned<14>(sums);
  const __m256i high = _mm256_slli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(t, 32), g), 32);
  const __m256i r = _mm256_add_epi64(_mm256_add_epi64(_mm256_mul_epu32(t, g), high), _mm256_set1_epi64x(16384));
  // Within 32 bits after the shift by 15: from -2^46 to 2^46 - 1, so 0 to 2^47 - 1 offset by 2^46.
  const __m256i beyond = _mm256_srli_epi64(_mm256_add_epi64(r, _mm256_set1_epi64x(int64_t{1} << 46)), 47);
  if (!_mm256_testz_si256(beyond, beyond)) {
    return false;
  }
  *y = _mm256_castsi256_si128(
      _mm256_permutevar8x32_epi32(_mm256_srli_epi64(r, 15), _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
  return true;
}

// `scaleTable` of four 32-bit sums for a gain from 0 to 32767, in the lanes' order: false unless
// every sum >> 14 fits 32 bits. The product then takes one multiply, and the result fits 32 bits
// with no clamping; within 32 bits, the low halves of the logical shifts are those of the
// arithmetic ones.
bool scaledWideSmallGain(__m256i sums, __m256i gain, __m128i* y) {
  const __m256i beyond = _mm256_srli_epi64(_mm256_add_epi64(sums, _mm256_set1_epi64x(int64_t{1} << 45)), 46);
  if (!_mm256_testz_si256(beyond, beyond)) {
    return false;
  }
  const __m256i r = _mm256_add_epi64(_mm256_mul_epi32(_mm256_srli_epi64(sums, 14), gain), _mm256_set1_epi64x(16384));
  *y = _mm256_castsi256_si128(
      _mm256_permutevar8x32_epi32(_mm256_srli_epi64(r, 15), _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
  return true;
}

// 32-bit stereo frames on arranged rows as sums of 16-bit products, sixteen an instruction. Each
// sample s is taken as 65536 x hi + lo' + 32768, hi its upper half and lo' its lower half with bit 15
// flipped (both signed, in [-32768, 32767]), so that s x c = 65536 x hi x c + lo' x c + 32768 x c;
// the last term is 32768 x the rows' coefficient sum, the same for every frame of the run. A stretch
// of the history is first split once into planes of such halves, which every output whose wings lie
// in it reads many times over. Entry m of a plane holds two neighbouring frames from frame 2m (the
// even plane) or 2m + 1 (the odd one): (left of the first, left of the second, right of the first,
// right of the second), so that a vector of four entries meets a coefficient pair of each
// channel. A lane adds, for each wing, two taps of every block of eight; even and odd blocks have
// lanes of their own, and `splitWideRows` accepts rows only where each lane's coefficient magnitudes
// sum to at most 65535: 32768 x 65535 < 2^31, so no lane overflows. The lanes are added in 64 bits.
constexpr int32_t kMaxLaneMagnitude = 65535;
// Frames of a stretch, and the entries of each plane (with room for a vector read from its last).
constexpr uint32_t kPlaneFrames = 512;
constexpr uint32_t kPlaneEntries = kPlaneFrames / 2 + 4;

struct WidePlanes {
  alignas(32) int16_t low[2][4 * kPlaneEntries];  // by parity
  alignas(32) int16_t high[2][4 * kPlaneEntries];
};

// The rows' coefficient pairs as the planes' vectors meet them: for each block of eight taps the
// left wing's vector, then the right wing's; a last block of four takes one vector for both.
struct WideRows {
  alignas(32) int16_t c[4 * torqen::kMaxArrangedWidth + 16];
  int64_t bias;
};

TORQEN_INLINE void putWidePair(int16_t* to, int16_t a, int16_t b) {
  to[0] = a;
  to[1] = b;
  to[2] = a;
  to[3] = b;
}

// False where a lane's sum could overflow.
bool splitWideRows(const int16_t* hl, const int16_t* hr, uint32_t width, WideRows* rows) {
  int32_t magnitude[2][4] = {};
  int64_t total = 0;
  const auto take = [&](int16_t* to, uint32_t set, uint32_t lane, int16_t a, int16_t b) {
    putWidePair(to, a, b);
    magnitude[set][lane] += (a < 0 ? -a : a) + (b < 0 ? -b : b);
  };
  uint32_t k = 0;
  uint32_t block = 0;
  for (; k + 8 <= width; k += 8, ++block) {
    int16_t* to = rows->c + 4 * k;
    for (uint32_t j = 0; j < 4; ++j) {
      // The right wing's entry j starts at tap k + 7 - 2j, its frames being the older first.
      take(to + 4 * j, block % 2, j, hl[k + 2 * j], hl[k + 2 * j + 1]);
      take(to + 16 + 4 * j, block % 2, j, hr[k + 7 - 2 * j], hr[k + 6 - 2 * j]);
    }
  }
  if (k < width) {
    // The last four taps of both wings in one vector, the right wing's in the upper lanes: the
    // wings' largest taps lie there, and so fall to lanes of their own.
    int16_t* to = rows->c + 4 * k;
    for (uint32_t j = 0; j < 2; ++j) {
      take(to + 4 * j, block % 2, j, hl[k + 2 * j], hl[k + 2 * j + 1]);
      take(to + 8 + 4 * j, block % 2, 2 + j, hr[k + 3 - 2 * j], hr[k + 2 - 2 * j]);
    }
  }
  for (uint32_t t = 0; t < width; ++t) {
    total += hl[t] + hr[t];
  }
  for (const auto& set : magnitude) {
    for (const int32_t m : set) {
      if (m > kMaxLaneMagnitude) {
        return false;
      }
    }
  }
  rows->bias = total * 32768;
  return true;
}

// Splits `frames` stereo frames from `from` into the planes, entries for every frame but the last;
// into the odd planes only with `odd`, since outputs that all start on even frames never read them.
void splitWideFrames(const int32_t* from, uint32_t frames, WidePlanes* planes, bool odd = true) {
  // Within each 128-bit lane: (left, right) of two frames to their low halves, then their high ones.
  const __m256i order = _mm256_setr_epi8(0, 1, 8, 9, 4, 5, 12, 13, 2, 3, 10, 11, 6, 7, 14, 15, 0, 1, 8, 9, 4, 5, 12, 13,
                                         2, 3, 10, 11, 6, 7, 14, 15);
  const __m256i flip = _mm256_set1_epi16(static_cast<int16_t>(0x8000));
  uint32_t n = 0;
  // Eight entries of each parity from frames n to n + 8.
  const uint32_t parities = odd ? 2 : 1;
  for (; n + 9 <= frames; n += 8) {
    for (uint32_t parity = 0; parity < parities; ++parity) {
      const __m256i a = _mm256_shuffle_epi8(load8(from + 2 * (n + parity)), order);
      const __m256i b = _mm256_shuffle_epi8(load8(from + 2 * (n + parity) + 8), order);
      const __m256i low = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(a, b), _MM_SHUFFLE(3, 1, 2, 0));
      const __m256i high = _mm256_permute4x64_epi64(_mm256_unpackhi_epi64(a, b), _MM_SHUFFLE(3, 1, 2, 0));
      store8(planes->low[parity] + 2 * n, _mm256_xor_si256(low, flip));
      store8(planes->high[parity] + 2 * n, high);
    }
  }
  for (; n + 1 < frames; n += odd ? 1 : 2) {
    const int32_t* f = from + 2 * n;
    const uint32_t at = 4 * (n / 2);
    const uint32_t parity = n % 2;
    const int32_t s[4] = {f[0], f[2], f[1], f[3]};
    for (uint32_t i = 0; i < 4; ++i) {
      planes->low[parity][at + i] = static_cast<int16_t>((s[i] & 0xFFFF) ^ 0x8000);
      planes->high[parity][at + i] = static_cast<int16_t>(s[i] >> 16);
    }
  }
}

// acc + the pair products of a and c, as `_mm256_madd_epi16` sums them; one instruction with VNNI.
TORQEN_INLINE __m256i dotAdd(__m256i acc, __m256i a, __m256i c) {
#if defined(__AVXVNNI__)
  // The products are the same either way round; `a`, usually loaded, goes where the instruction
  // takes it from memory, so that the load and the multiply-add are one instruction.
  return _mm256_dpwssd_avx_epi32(acc, c, a);
#else
  return _mm256_add_epi32(acc, _mm256_madd_epi16(a, c));
#endif
}

struct PlaneAcc {
  __m256i low = _mm256_setzero_si256();
  __m256i high = _mm256_setzero_si256();
};

// One block of a frame: `left` and `right` the entries of its wings in the low planes; the high
// planes lie at the same offsets.
TORQEN_INLINE void planeBlock(const int16_t* left, const int16_t* right, ptrdiff_t to_high, __m256i cl, __m256i cr,
                              PlaneAcc& acc) {
  // Fused, each product joins the running sum; otherwise the wings' products are added first, so
  // that the running sum waits on one add a block, not two.
#if defined(__AVXVNNI__)
  acc.low = dotAdd(dotAdd(acc.low, load8(left), cl), load8(right), cr);
  acc.high = dotAdd(dotAdd(acc.high, load8(left + to_high), cl), load8(right + to_high), cr);
#else
  acc.low = _mm256_add_epi32(acc.low,
                             _mm256_add_epi32(_mm256_madd_epi16(load8(left), cl), _mm256_madd_epi16(load8(right), cr)));
  acc.high = _mm256_add_epi32(acc.high, _mm256_add_epi32(_mm256_madd_epi16(load8(left + to_high), cl),
                                                         _mm256_madd_epi16(load8(right + to_high), cr)));
#endif
}

// Four taps of each wing: the left wing's two entries in the lower half, the right wing's in the upper.
TORQEN_INLINE void planeHalfBlocks(const int16_t* left, const int16_t* right, ptrdiff_t to_high, __m256i c,
                                   PlaneAcc& acc) {
  const __m256i low = _mm256_inserti128_si256(_mm256_castsi128_si256(load4(left)), load4(right), 1);
  const __m256i high =
      _mm256_inserti128_si256(_mm256_castsi128_si256(load4(left + to_high)), load4(right + to_high), 1);
  acc.low = dotAdd(acc.low, low, c);
  acc.high = dotAdd(acc.high, high, c);
}

// A frame's (left, right, left, right) sums in 64-bit lanes, from both sets of lanes of (left, right)
// pairs.
TORQEN_INLINE __m256i planeTotal(const PlaneAcc& a, const PlaneAcc& b) {
  const auto widened = [](__m256i v) {
    return _mm256_add_epi64(_mm256_cvtepi32_epi64(_mm256_castsi256_si128(v)),
                            _mm256_cvtepi32_epi64(_mm256_extracti128_si256(v, 1)));
  };
  const __m256i high = _mm256_add_epi64(widened(a.high), widened(b.high));
  return _mm256_add_epi64(_mm256_slli_epi64(high, 16), _mm256_add_epi64(widened(a.low), widened(b.low)));
}

// Frame `first` of the planes and the frame `advance_frames` on: their (left, right) sums.
template <uint32_t FixedWidth>
TORQEN_INLINE __m256i planeTwo(const WidePlanes& planes, uint32_t first, uint32_t advance_frames, uint32_t span_frames,
                               const WideRows& rows, uint32_t width_in) {
  const uint32_t width = FixedWidth != 0 ? FixedWidth : width_in;
  constexpr ptrdiff_t to_high = offsetof(WidePlanes, high) / sizeof(int16_t);
  // Entries of a wing's first block: the left wing's from its oldest frame, the right wing's from
  // the oldest of its first eight taps.
  const auto wings = [&](uint32_t f, const int16_t*& left, const int16_t*& right) {
    const int16_t* plane = planes.low[f % 2];
    left = plane + 4 * (f / 2);
    right = plane + 4 * ((f + span_frames - 7) / 2);
  };
  const int16_t* la;
  const int16_t* ra;
  const int16_t* lb;
  const int16_t* rb;
  wings(first, la, ra);
  wings(first + advance_frames, lb, rb);
  const int16_t* c = rows.c;
  asm("" : "+r"(c), "+r"(la), "+r"(ra), "+r"(lb), "+r"(rb));
  PlaneAcc a0, a1, b0, b1;
  const auto block = [&](uint32_t k, PlaneAcc& a, PlaneAcc& b) TORQEN_BODY {
    const __m256i cl = load8(c + 4 * k);
    const __m256i cr = load8(c + 4 * k + 16);
    planeBlock(la + 2 * k, ra - 2 * k, to_high, cl, cr, a);
    planeBlock(lb + 2 * k, rb - 2 * k, to_high, cl, cr, b);
    asm("" : "+x"(a.low), "+x"(a.high), "+x"(b.low), "+x"(b.high));
  };
  uint32_t k = 0;
#pragma GCC unroll 8
  for (; k + 16 <= width; k += 16) {
    block(k, a0, b0);
    block(k + 8, a1, b1);
  }
  bool odd = false;
  if (k + 8 <= width) {
    block(k, a0, b0);
    k += 8;
    odd = true;
  }
  if (k < width) {
    // Four taps: the right wing's two entries start at tap k + 3, two entries on from tap k + 7's.
    const __m256i ct = load8(c + 4 * k);
    planeHalfBlocks(la + 2 * k, ra - 2 * k + 8, to_high, ct, odd ? a1 : a0);
    planeHalfBlocks(lb + 2 * k, rb - 2 * k + 8, to_high, ct, odd ? b1 : b0);
  }
  const __m256i ta = planeTotal(a0, a1);
  const __m256i tb = planeTotal(b0, b1);
  return _mm256_add_epi64(
      _mm256_add_epi64(_mm256_permute2x128_si256(ta, tb, 0x20), _mm256_permute2x128_si256(ta, tb, 0x31)),
      _mm256_set1_epi64x(rows.bias));
}

// Two frames' (left, right) sums on rows of their own, each split as `WideRows` holds them with the
// pair's bias after its entries, and accepted by `oneLaneSet`, so that each frame takes one set of
// lanes. `la` and `lb` are the frames' entries in the low planes; their right wings lie `right`
// entries on. With `OneRecord` both frames take `ca`, whose vectors are then loaded once for both;
// with `TailSwapped` the record's last block of four taps holds the right wing's pairs in its lower
// half and the left wing's in its upper half.
template <uint32_t FixedWidth, bool OneRecord = false, bool TailSwapped = false>
TORQEN_INLINE __m256i planeTwoOnRows(const int16_t* la, const int16_t* lb, ptrdiff_t right, const int16_t* ca,
                                     const int16_t* cb, uint32_t width_in) {
  const uint32_t width = FixedWidth != 0 ? FixedWidth : width_in;
  constexpr ptrdiff_t to_high = offsetof(WidePlanes, high) / sizeof(int16_t);
  const int16_t* ra = la + right;
  const int16_t* rb = lb + right;
  if constexpr (OneRecord) {
    asm("" : "+r"(ca), "+r"(la), "+r"(ra), "+r"(lb), "+r"(rb));
    cb = ca;
  } else {
    asm("" : "+r"(ca), "+r"(cb), "+r"(la), "+r"(ra), "+r"(lb), "+r"(rb));
  }
  PlaneAcc a, b;
  uint32_t k = 0;
#pragma GCC unroll 16
  for (; k + 8 <= width; k += 8) {
    planeBlock(la + 2 * k, ra - 2 * k, to_high, load8(ca + 4 * k), load8(ca + 4 * k + 16), a);
    planeBlock(lb + 2 * k, rb - 2 * k, to_high, load8(cb + 4 * k), load8(cb + 4 * k + 16), b);
    asm("" : "+x"(a.low), "+x"(a.high), "+x"(b.low), "+x"(b.high));
  }
  if (k < width) {
    if constexpr (TailSwapped) {
      planeHalfBlocks(ra - 2 * k + 8, la + 2 * k, to_high, load8(ca + 4 * k), a);
      planeHalfBlocks(rb - 2 * k + 8, lb + 2 * k, to_high, load8(cb + 4 * k), b);
    } else {
      planeHalfBlocks(la + 2 * k, ra - 2 * k + 8, to_high, load8(ca + 4 * k), a);
      planeHalfBlocks(lb + 2 * k, rb - 2 * k + 8, to_high, load8(cb + 4 * k), b);
    }
  }
  // Each frame's (left, right, left, right): each 32-bit lane widened beside its sign, the lanes two
  // apart added, and the bias joining the low lanes, whose total is ready before the high lanes'
  // shifted one; then both frames' halves added.
  const auto widened = [](__m256i v) {
    const __m256i sign = _mm256_srai_epi32(v, 31);
    return _mm256_add_epi64(_mm256_unpacklo_epi32(v, sign), _mm256_unpackhi_epi32(v, sign));
  };
  const auto total = [&](const PlaneAcc& acc, const int16_t* c) {
    int64_t bias;
    __builtin_memcpy(&bias, c + 4 * width, sizeof(bias));
    const __m256i low = _mm256_add_epi64(widened(acc.low), _mm256_zextsi128_si256(_mm_set1_epi64x(bias)));
    return _mm256_add_epi64(_mm256_slli_epi64(widened(acc.high), 16), low);
  };
  const __m256i ta = total(a, ca);
  const __m256i tb = total(b, cb);
  return _mm256_add_epi64(_mm256_blend_epi32(ta, tb, 0xF0), _mm256_permute2x128_si256(ta, tb, 0x21));
}

// Whether split rows keep every lane within the bound with both sets of blocks in one: each
// vector of sixteen entries meets lane j's coefficient pair at entries 4j and 4j + 1.
bool oneLaneSet(const int16_t* c, uint32_t width) {
  int32_t magnitude[4] = {};
  for (uint32_t v = 0; v < width / 4; ++v) {
    for (uint32_t j = 0; j < 4; ++j) {
      const int32_t a = c[16 * v + 4 * j];
      const int32_t b = c[16 * v + 4 * j + 1];
      magnitude[j] += (a < 0 ? -a : a) + (b < 0 ? -b : b);
    }
  }
  for (const int32_t m : magnitude) {
    if (m > kMaxLaneMagnitude) {
      return false;
    }
  }
  return true;
}

// Every phase's rows split once for the planes and kept in the converter's work memory: record r
// holds the split of row r (the left wing) and row count - 1 - r (the right wing), 4 x width
// entries, then the pair's bias. The state tells whether they were made, or found not to fit the
// memory or the lanes' bound, so that neither is tried again while the rows stay.
constexpr uint32_t kSplitRowsMade = 0x53504C01u;
constexpr uint32_t kSplitRowsUnfit = 0x53504C00u;

uint32_t splitRecordBytes(uint32_t width) {
  return 4 * width * sizeof(int16_t) + sizeof(int64_t);
}

// Writes split rows as a record: their entries, then the pair's bias.
void storeRecord(const WideRows& rows, uint32_t width, void* to) {
  __builtin_memcpy(to, rows.c, 4 * width * sizeof(int16_t));
  __builtin_memcpy(static_cast<unsigned char*>(to) + 4 * width * sizeof(int16_t), &rows.bias, sizeof(rows.bias));
}

bool splitRowsReady(torqen::TableJob<int32_t>* job, uint32_t count) {
  if (job->derived_state == kSplitRowsMade) {
    return true;
  }
  if (job->derived_state == kSplitRowsUnfit) {
    return false;
  }
  job->derived_state = kSplitRowsUnfit;
  const uint32_t width = job->width;
  const uint32_t record = splitRecordBytes(width);
  if (job->derived == nullptr || uint64_t{count} * record > job->derived_bytes) {
    return false;
  }
  WideRows rows;
  for (uint32_t r = 0; r < count; ++r) {
    if (!splitWideRows(job->rows + r * width, job->rows + (count - 1 - r) * width, width, &rows) ||
        !oneLaneSet(rows.c, width)) {
      return false;
    }
    storeRecord(rows, width, job->derived + r * record);
  }
  job->derived_state = kSplitRowsMade;
  return true;
}

// Whether split rows take one set of lanes (`oneLaneSet`) as they are (0), or with the halves of
// their last block of four taps swapped (1), left so; -1 where neither: the wings' largest taps lie
// in that block, and the swap moves them to other lanes.
int oneRecordLayout(WideRows* rows, uint32_t width) {
  if (oneLaneSet(rows->c, width)) {
    return 0;
  }
  if (width % 8 != 4) {
    return -1;
  }
  const auto swap = [&] {
    int16_t* tail = rows->c + 4 * (width - 4);
    int16_t swapped[16];
    __builtin_memcpy(swapped, tail + 8, 8 * sizeof(int16_t));
    __builtin_memcpy(swapped + 8, tail, 8 * sizeof(int16_t));
    __builtin_memcpy(tail, swapped, sizeof(swapped));
  };
  swap();
  if (oneLaneSet(rows->c, width)) {
    return 1;
  }
  swap();
  return -1;
}

// A run on one pair of rows keeps its first record, laid out by `oneRecordLayout`, in the work
// memory after the rows, as `splitRowsReady` does: the state tells its layout, or that it does not
// fit the memory or the lanes' bound.
constexpr uint32_t kOneRecordMade = 0x4F4E4501u;
constexpr uint32_t kOneRecordTailSwapped = 0x4F4E4502u;
constexpr uint32_t kOneRecordUnfit = 0x4F4E4500u;

uint32_t oneRecordReady(torqen::TableJob<int32_t>* job) {
  const uint32_t state = job->derived_state;
  if (state == kOneRecordMade || state == kOneRecordTailSwapped || state == kOneRecordUnfit) {
    return state;
  }
  job->derived_state = kOneRecordUnfit;
  const uint32_t width = job->width;
  const uint32_t last = static_cast<uint32_t>(job->phases) / job->grid;
  WideRows rows;
  if (job->derived == nullptr || splitRecordBytes(width) > job->derived_bytes ||
      !splitWideRows(job->rows, job->rows + last * width, width, &rows)) {
    return kOneRecordUnfit;
  }
  const int layout = oneRecordLayout(&rows, width);
  if (layout < 0) {
    return kOneRecordUnfit;
  }
  storeRecord(rows, width, job->derived);
  job->derived_state = layout != 0 ? kOneRecordTailSwapped : kOneRecordMade;
  return job->derived_state;
}

// 32-bit frames channel by channel as sums of 16-bit products, as the stereo planes take them: a
// stretch of each channel of the history is split once into a plane of the samples' lower halves
// (bit 15 flipped) and one of their upper halves, and every output reads each channel's window from
// that channel's planes. An output's wings lie side by side in the history, from the left wing's
// oldest frame to the right wing's newest, so a channel's window is one run of samples, met by one
// record of coefficients: `lead` zeros, the left row as it lies, the right row reversed, and zeros
// to a whole number of blocks of sixteen. Lane j of a sum takes entries 2j and 2j + 1 of every
// block, and a layout is taken only where each lane's coefficient magnitudes sum to at most 65535 in
// every record; the lead moves the wings' largest taps, which meet in the middle of the window, to
// lanes of their own.
constexpr uint32_t kMonoPlaneFrames = 768;
constexpr uint32_t kMaxMonoLead = 15;
constexpr uint32_t kMaxMonoLength = 128;  // entries of a record
constexpr uint32_t kMonoPlaneEntries = kMaxMonoLead + kMonoPlaneFrames + 16 + 1;

struct MonoPlanes {
  alignas(32) int16_t low[kMonoPlaneEntries];
  alignas(32) int16_t high[kMonoPlaneEntries];
};
// A stereo history's channels, each split as a mono one: the right channel's entries lie
// `kToRight` entries after the left one's.
struct ChannelPlanes {
  MonoPlanes channel[2];
};
constexpr ptrdiff_t kToRight = sizeof(MonoPlanes) / sizeof(int16_t);

// The low plane of the left (or only) channel.
int16_t* firstLow(MonoPlanes& planes) {
  return planes.low;
}
int16_t* firstLow(ChannelPlanes& planes) {
  return planes.channel[0].low;
}

// Splits `frames` samples from `from` into the planes from entry `lead` on, with zeros before them
// and sixteen after, which the records' padding reads.
void splitWideMono(const int32_t* from, uint32_t frames, uint32_t lead, MonoPlanes* planes) {
  // Within each 128-bit lane: the four samples' lower halves, then their upper halves.
  const __m256i order = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15, 0, 1, 4, 5, 8, 9, 12, 13,
                                         2, 3, 6, 7, 10, 11, 14, 15);
  const __m256i flip = _mm256_set1_epi16(static_cast<int16_t>(0x8000));
  const __m256i zero = _mm256_setzero_si256();
  store8(planes->low, zero);
  store8(planes->high, zero);
  int16_t* const low = planes->low + lead;
  int16_t* const high = planes->high + lead;
  const auto sixteen = [&](uint32_t n, __m256i a, __m256i b) TORQEN_BODY {
    a = _mm256_shuffle_epi8(a, order);
    b = _mm256_shuffle_epi8(b, order);
    store8(low + n,
           _mm256_xor_si256(_mm256_permute4x64_epi64(_mm256_unpacklo_epi64(a, b), _MM_SHUFFLE(3, 1, 2, 0)), flip));
    store8(high + n, _mm256_permute4x64_epi64(_mm256_unpackhi_epi64(a, b), _MM_SHUFFLE(3, 1, 2, 0)));
  };
  uint32_t n = 0;
  for (; n + 16 <= frames; n += 16) {
    sixteen(n, load8(from + n), load8(from + n + 8));
  }
  if (n < frames) {
    // The last frames read masked, nothing past `frames`; the entries split from the zero lanes lie
    // before entry `frames` + 16 (within the planes, which hold `kMonoPlaneFrames` + 16 after the
    // lead) and are cleared by the zeros stored next.
    const auto rest = static_cast<int32_t>(frames - n);
    sixteen(n, loadFirst(from + n, rest), loadFirst(from + n + 8, rest - 8));
  }
  store8(low + frames, zero);
  store8(high + frames, zero);
}

// `splitWideMono` for `frames` stereo frames, each channel into its own planes.
void splitWideStereo(const int32_t* from, uint32_t frames, uint32_t lead, ChannelPlanes* planes) {
  // Within each 128-bit lane, of two frames: the left samples' lower halves, the right ones', then
  // the left upper halves and the right ones.
  const __m256i order = _mm256_setr_epi8(0, 1, 8, 9, 4, 5, 12, 13, 2, 3, 10, 11, 6, 7, 14, 15, 0, 1, 8, 9, 4, 5, 12, 13,
                                         2, 3, 10, 11, 6, 7, 14, 15);
  // Pairs of frames 0, 2, 4 and 6 of a lane set back in order.
  const __m256i pairs = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const __m256i flip = _mm256_set1_epi16(static_cast<int16_t>(0x8000));
  const __m256i zero = _mm256_setzero_si256();
  MonoPlanes& left = planes->channel[0];
  MonoPlanes& right = planes->channel[1];
  store8(left.low, zero);
  store8(left.high, zero);
  store8(right.low, zero);
  store8(right.high, zero);
  uint32_t n = 0;
  for (; n + 16 <= frames; n += 16) {
    const int32_t* f = from + 2 * n;
    const __m256i v0 = _mm256_shuffle_epi8(load8(f), order);
    const __m256i v1 = _mm256_shuffle_epi8(load8(f + 8), order);
    const __m256i v2 = _mm256_shuffle_epi8(load8(f + 16), order);
    const __m256i v3 = _mm256_shuffle_epi8(load8(f + 24), order);
    const __m256i lo01 = _mm256_unpacklo_epi32(v0, v1);
    const __m256i hi01 = _mm256_unpackhi_epi32(v0, v1);
    const __m256i lo23 = _mm256_unpacklo_epi32(v2, v3);
    const __m256i hi23 = _mm256_unpackhi_epi32(v2, v3);
    const auto put = [&](int16_t* to, __m256i v) { store8(to + lead + n, _mm256_permutevar8x32_epi32(v, pairs)); };
    put(left.low, _mm256_xor_si256(_mm256_unpacklo_epi64(lo01, lo23), flip));
    put(right.low, _mm256_xor_si256(_mm256_unpackhi_epi64(lo01, lo23), flip));
    put(left.high, _mm256_unpacklo_epi64(hi01, hi23));
    put(right.high, _mm256_unpackhi_epi64(hi01, hi23));
  }
  for (; n < frames; ++n) {
    for (uint32_t ch = 0; ch < 2; ++ch) {
      const int32_t v = from[2 * n + ch];
      planes->channel[ch].low[lead + n] = static_cast<int16_t>((v & 0xFFFF) ^ 0x8000);
      planes->channel[ch].high[lead + n] = static_cast<int16_t>(v >> 16);
    }
  }
  for (MonoPlanes& c : planes->channel) {
    store8(c.low + lead + frames, zero);
    store8(c.high + lead + frames, zero);
  }
}

// The records of every phase's rows, kept in the work memory after the rows behind a header that
// holds their layout. After each record's entries come its bias (32768 x the sum of its
// coefficients) and its links to the records of the four outputs after it: how many entries on each
// record lies and how many samples on its window starts, so that a pass of four outputs finds the
// next pass's records with one load and not four in a chain.
struct MonoLayout {
  uint32_t lead;
  uint32_t length;
  uint32_t four_lanes;  // lanes j and j + 4 together within the bound
  int32_t phase_step;   // the links' steps
  uint32_t advance;
};
struct MonoLink {
  int32_t record;
  int32_t samples;
};
constexpr uint32_t kMonoRecordsAt = 32;  // bytes from the start of the kept block
static_assert(sizeof(MonoLayout) <= kMonoRecordsAt, "the layout fits before the records");
constexpr uint32_t kWideMonoMade = 0x574D4F01u;
constexpr uint32_t kWideMonoUnfit = 0x574D4F00u;

constexpr uint32_t kMonoLinks = 4;
uint32_t monoRecordEntries(uint32_t length) {
  return length + 24;  // the bias, the links and 8 bytes to keep records 16 bytes apart
}
const MonoLink* monoLinks(const int16_t* record, uint32_t length) {
  return reinterpret_cast<const MonoLink*>(record + length + 4);
}

// Whether every lane keeps within the bound; with `lanes` 4, lanes j and j + 4 together, so that
// the halves of a sum may be added in 32 bits.
bool monoLanesFit(const int16_t* c, uint32_t length, uint32_t lanes) {
  int32_t magnitude[8] = {};
  for (uint32_t i = 0; i < length; ++i) {
    magnitude[(i % 16) / 2 % lanes] += c[i] < 0 ? -c[i] : c[i];
  }
  for (const int32_t m : magnitude) {
    if (m > kMaxLaneMagnitude) {
      return false;
    }
  }
  return true;
}

void monoRecord(const int16_t* hl, const int16_t* hr, uint32_t taps, const MonoLayout& layout, int16_t* to) {
  int64_t total = 0;
  for (uint32_t i = 0; i < layout.length; ++i) {
    to[i] = 0;
  }
  for (uint32_t j = 0; j < taps; ++j) {
    to[layout.lead + j] = hl[j];
    to[layout.lead + taps + j] = hr[taps - 1 - j];
    total += hl[j] + hr[j];
  }
  const int64_t bias = total * 32768;
  __builtin_memcpy(to + layout.length, &bias, sizeof(bias));
}

// Each record's links, for the job's phase step and its advance of `advance` frames: as the frame
// loop moves, the phase steps, and a phase that passes 0 wraps and moves the window one frame more.
void linkMonoRecords(const torqen::TableJob<int32_t>& job, uint32_t advance, uint32_t count, MonoLayout* layout,
                     int16_t* records) {
  const int32_t grid = static_cast<int32_t>(job.grid);
  const auto entries = static_cast<int32_t>(monoRecordEntries(layout->length));
  for (uint32_t r = 0; r < count; ++r) {
    MonoLink links[kMonoLinks];
    int32_t p = static_cast<int32_t>(r) * grid;
    int32_t samples = 0;
    for (MonoLink& link : links) {
      p += job.phase_step;
      samples += static_cast<int32_t>(advance);
      if (p < 0) {
        p += job.phases;
        ++samples;
      }
      link = MonoLink{(p / grid - static_cast<int32_t>(r)) * entries, samples};
    }
    __builtin_memcpy(records + r * entries + layout->length + 4, links, sizeof(links));
  }
  layout->phase_step = job.phase_step;
  layout->advance = advance;
}

// The records of the rows' `count` phases, made by the first run that wants them, for outputs
// `advance` frames apart; false where no lead keeps the lanes within bound, the memory is too small,
// or another kernel keeps its own rows there.
bool wideMonoReady(torqen::TableJob<int32_t>* job, uint32_t advance, uint32_t count, MonoLayout* layout) {
  auto* const records = reinterpret_cast<int16_t*>(job->derived + kMonoRecordsAt);
  if (job->derived_state == kWideMonoMade) {
    __builtin_memcpy(layout, job->derived, sizeof(*layout));
    if (layout->phase_step != job->phase_step || layout->advance != advance) {
      linkMonoRecords(*job, advance, count, layout, records);
      __builtin_memcpy(job->derived, layout, sizeof(*layout));
    }
    return true;
  }
  if (job->derived_state != 0) {
    return false;
  }
  job->derived_state = kWideMonoUnfit;
  const uint32_t taps = job->taps;
  const uint32_t width = job->width;
  if (job->derived == nullptr) {
    return false;
  }
  // The shortest records, four lanes before eight, the lead as small as it may be.
  const uint32_t length = (2 * taps + 15) / 16 * 16;
  if (length > kMaxMonoLength ||
      kMonoRecordsAt + uint64_t{count} * monoRecordEntries(length) * sizeof(int16_t) > job->derived_bytes) {
    return false;
  }
  const uint32_t entries = monoRecordEntries(length);
  const uint32_t lane_counts[] = {4, 8};
  for (const uint32_t lanes : lane_counts) {
    for (uint32_t lead = 0; lead <= kMaxMonoLead && lead + 2 * taps <= length; ++lead) {
      MonoLayout tried{lead, length, lanes == 4, 0, 0};
      bool fits = true;
      for (uint32_t r = 0; r < count && fits; ++r) {
        int16_t* const record = records + r * entries;
        monoRecord(job->rows + r * width, job->rows + (count - 1 - r) * width, taps, tried, record);
        fits = monoLanesFit(record, length, lanes);
      }
      if (fits) {
        linkMonoRecords(*job, advance, count, &tried, records);
        __builtin_memcpy(job->derived, &tried, sizeof(tried));
        *layout = tried;
        job->derived_state = kWideMonoMade;
        return true;
      }
    }
  }
  return false;
}

// The lanes of `Frames` windows, each at its entries `at` in the low planes and on its record `c`;
// with `OneRecord` all on the first record, whose vectors are then loaded once for all.
template <uint32_t FixedLength, uint32_t Frames, bool OneRecord>
TORQEN_INLINE void monoWideLanes(const int16_t* const (&at)[Frames], const int16_t* const (&c)[Frames],
                                 uint32_t length_in, PlaneAcc (&acc)[Frames]) {
  const uint32_t length = FixedLength != 0 ? FixedLength : length_in;
  constexpr ptrdiff_t to_high = offsetof(MonoPlanes, high) / sizeof(int16_t);
  // The first block's products are the sums so far: no zeroed sums to copy and add to.
  {
    __m256i shared = load8(c[0]);
    asm("" : "+x"(shared));
    for (uint32_t i = 0; i < Frames; ++i) {
      __m256i ck = shared;
      if (!OneRecord && i > 0) {
        ck = load8(c[i]);
        asm("" : "+x"(ck));
      }
      acc[i].low = _mm256_madd_epi16(load8(at[i]), ck);
      acc[i].high = _mm256_madd_epi16(load8(at[i] + to_high), ck);
      asm("" : "+x"(acc[i].low), "+x"(acc[i].high));
    }
  }
#pragma GCC unroll 8
  for (uint32_t k = 16; k < length; k += 16) {
    __m256i shared = load8(c[0] + k);
    // In a register, so that the planes' entries are what the multiplies read from memory.
    asm("" : "+x"(shared));
    for (uint32_t i = 0; i < Frames; ++i) {
      __m256i ck = shared;
      if (!OneRecord && i > 0) {
        ck = load8(c[i] + k);
        asm("" : "+x"(ck));
      }
      acc[i].low = dotAdd(acc[i].low, load8(at[i] + k), ck);
      acc[i].high = dotAdd(acc[i].high, load8(at[i] + to_high + k), ck);
      // Added up block by block, as written: regrouped, the products stay alive and spill.
      asm("" : "+x"(acc[i].low), "+x"(acc[i].high));
    }
  }
}

// A window's total in four 64-bit lanes, less its record's bias: its lanes widened beside their
// signs, the upper halves' shifted.
TORQEN_INLINE __m256i monoWideTotal(const PlaneAcc& acc) {
  const auto widened = [](__m256i v) {
    const __m256i sign = _mm256_srai_epi32(v, 31);
    return _mm256_add_epi64(_mm256_unpacklo_epi32(v, sign), _mm256_unpackhi_epi32(v, sign));
  };
  return _mm256_add_epi64(_mm256_slli_epi64(widened(acc.high), 16), widened(acc.low));
}

__m256i monoBias(const int16_t* c, uint32_t length) {
  int64_t bias;
  __builtin_memcpy(&bias, c + length, sizeof(bias));
  return _mm256_set1_epi64x(bias);
}

// Four windows' sums, window j's in lane j. With `FourLanes` each sum's halves are added in 32
// bits, two windows' at once, before they are widened.
template <uint32_t FixedLength, bool OneRecord, bool FourLanes>
TORQEN_INLINE __m256i monoWideFour(const int16_t* const (&at)[4], const int16_t* const (&c)[4], uint32_t length_in) {
  const uint32_t length = FixedLength != 0 ? FixedLength : length_in;
  PlaneAcc acc[4];
  monoWideLanes<FixedLength, 4, OneRecord>(at, c, length, acc);
  __m256i sums;
  if constexpr (FourLanes) {
    const auto halvesOfTwo = [](__m256i a, __m256i b) {
      return _mm256_add_epi32(_mm256_permute2x128_si256(a, b, 0x20), _mm256_permute2x128_si256(a, b, 0x31));
    };
    const auto widened = [](__m256i v) {
      const __m256i sign = _mm256_srai_epi32(v, 31);
      return _mm256_add_epi64(_mm256_unpacklo_epi32(v, sign), _mm256_unpackhi_epi32(v, sign));
    };
    // (first, first | second, second) partial totals of two windows.
    const auto twoTotals = [&](const PlaneAcc& a, const PlaneAcc& b) {
      return _mm256_add_epi64(_mm256_slli_epi64(widened(halvesOfTwo(a.high, b.high)), 16),
                              widened(halvesOfTwo(a.low, b.low)));
    };
    const __m256i ab = twoTotals(acc[0], acc[1]);
    const __m256i cd = twoTotals(acc[2], acc[3]);
    const __m256i acbd = _mm256_add_epi64(_mm256_unpacklo_epi64(ab, cd), _mm256_unpackhi_epi64(ab, cd));
    sums = _mm256_permute4x64_epi64(acbd, _MM_SHUFFLE(3, 1, 2, 0));
  } else {
    const __m256i t0 = monoWideTotal(acc[0]);
    const __m256i t1 = monoWideTotal(acc[1]);
    const __m256i t2 = monoWideTotal(acc[2]);
    const __m256i t3 = monoWideTotal(acc[3]);
    const __m256i ab = _mm256_add_epi64(_mm256_unpacklo_epi64(t0, t1), _mm256_unpackhi_epi64(t0, t1));
    const __m256i cd = _mm256_add_epi64(_mm256_unpacklo_epi64(t2, t3), _mm256_unpackhi_epi64(t2, t3));
    sums = _mm256_add_epi64(_mm256_permute2x128_si256(ab, cd, 0x20), _mm256_permute2x128_si256(ab, cd, 0x31));
  }
  if constexpr (OneRecord) {
    return _mm256_add_epi64(sums, monoBias(c[0], length));
  }
  const auto bias = [&](uint32_t i) {
    int64_t b;
    __builtin_memcpy(&b, c[i] + length, sizeof(b));
    return b;
  };
  return _mm256_add_epi64(sums, _mm256_setr_epi64x(bias(0), bias(1), bias(2), bias(3)));
}

template <uint32_t FixedLength>
TORQEN_INLINE int64_t monoWideOne(const int16_t* at, const int16_t* c, uint32_t length_in) {
  const uint32_t length = FixedLength != 0 ? FixedLength : length_in;
  PlaneAcc acc[1];
  const int16_t* const ats[1] = {at};
  const int16_t* const cs[1] = {c};
  monoWideLanes<FixedLength, 1, true>(ats, cs, length, acc);
  int64_t bias;
  __builtin_memcpy(&bias, c + length, sizeof(bias));
  return totalWide(monoWideTotal(acc[0])) + bias;
}

// 32-bit frames downsampled by a whole ratio of two or three (one pair of rows for the whole run),
// eight outputs of a channel in the 32-bit lanes of one sum, so that no sum is added up across its
// lanes: lane j of the sum of the outputs from n on holds output n + j, and one multiply-add meets a
// pair of neighbouring taps (i, i + 1), broadcast, in every lane. An output's window starts `ratio`
// samples after the one before, so the sample pairs the lanes take for taps i and i + 1 lie in a
// plane of pairs, one plane for each value of i modulo the ratio: unit u of plane m holds samples
// ratio x u + m and ratio x u + m + 1 (with a ratio of two, plane 0 is the samples in order). Each
// sample is split into halves as for the planes above. A lane's sum over a set of tap pairs keeps
// within 32 bits while their coefficient magnitudes sum to at most 65535, so the pairs go round
// three sums, each within that bound, which are as many chains of multiply-adds side by side.

// A channel's frames split at once: more than the history holds, so that a run goes in one stretch.
constexpr uint32_t kWholeRatioFrames = 1160;
constexpr uint32_t kWholeRatioMaxTaps = 64;  // taps of a wing, and tap pairs of a window

// A channel's planes, the lower halves' then the upper halves', each plane of `kEntries` entries,
// whole cache lines. Everything is there twice, the second copy 32 bytes further into its cache line
// than the first: a load of eight units at a known offset takes the copy in which it stays within
// one line, since a load across two lines costs two.
template <uint32_t Ratio>
struct PairPlanes {
  static constexpr uint32_t kPlanes = Ratio == 2 ? 1 : Ratio;  // a ratio of two pairs in plane 0 alone
  static constexpr ptrdiff_t kEntries = (2 * (kWholeRatioFrames / Ratio + 64) + 31) / 32 * 32;
  static constexpr ptrdiff_t kToHigh = kPlanes * kEntries;
  static constexpr ptrdiff_t kToCopy = 2 * kToHigh + 16;
  alignas(64) int16_t entries[kToCopy + 2 * kToHigh];
  int16_t* low(uint32_t m) { return entries + m * kEntries; }
};

// Where lane l of a vector of eight samples read from stereo frames keeps its sample: the samples
// of one channel come out of a shuffle of two vectors of frames in the order 0, 1, 4, 5, 2, 3, 6, 7.
template <uint32_t Channels>
constexpr uint32_t sampleInLane(uint32_t l) {
  constexpr uint32_t kShuffled[8] = {0, 1, 4, 5, 2, 3, 6, 7};
  return Channels == 1 ? l : kShuffled[l];
}

// Units 0 to `units` - 1 of each plane of each of `Channels` channels of `frames` frames, read as
// zeros from the frame `frames` on, in both copies; a ratio of two is mono here (stereo below).
template <uint32_t Ratio, uint32_t Channels = 1>
void splitPairPlanes(const int32_t* x, uint32_t frames, uint32_t units, PairPlanes<Ratio>* planes) {
  using Planes = PairPlanes<Ratio>;
  static_assert(Channels == 1 || Ratio == 3, "stereo at a ratio of two has its own split");
  const __m256i flip = _mm256_set1_epi16(static_cast<int16_t>(0x8000));
  const auto put = [&](PairPlanes<Ratio>* to_planes, uint32_t m, uint32_t at, __m256i low, __m256i high) TORQEN_BODY {
    int16_t* to = to_planes->low(m) + at;
    store8(to, low);
    store8(to + Planes::kToHigh, high);
    store8(to + Planes::kToCopy, low);
    store8(to + Planes::kToCopy + Planes::kToHigh, high);
  };
  // Eight units of every plane of a channel from unit u on, from its samples 3u to 3u + 23 in
  // `v0` to `v2`, lanes as `sampleInLane` says, and sample 3u + 24 in every lane of `next`.
  const auto eightOfThree = [&](PairPlanes<Ratio>* to_planes, __m256i v0, __m256i v1, __m256i v2, __m256i next,
                                uint32_t u) TORQEN_BODY {
    // The samples 3u + m of the eight units for m from 0 to 2, each from the three vectors it
    // spans; those for m = 3 are the next unit's first.
    const auto gathered = [&](auto m) TORQEN_BODY {
      constexpr uint32_t kM = decltype(m)::value;
      // Unit j takes sample 3j + kM, of vector (3j + kM) / 8 at (3j + kM) % 8.
      constexpr auto fromVector = [](uint32_t v) {
        int mask = 0;
        for (uint32_t l = 0; l < 8; ++l) {
          for (uint32_t j = 0; j < 8; ++j) {
            if ((3 * j + kM) % 8 == sampleInLane<Channels>(l) && (3 * j + kM) / 8 == v) {
              mask |= 1 << l;
            }
          }
        }
        return mask;
      };
      constexpr auto laneOf = [](uint32_t j) {
        uint32_t l = 0;
        while (sampleInLane<Channels>(l) != (3 * j + kM) % 8) {
          ++l;
        }
        return static_cast<int>(l);
      };
      constexpr int kFrom1 = fromVector(1);
      constexpr int kFrom2 = fromVector(2);
      const __m256i index =
          _mm256_setr_epi32(laneOf(0), laneOf(1), laneOf(2), laneOf(3), laneOf(4), laneOf(5), laneOf(6), laneOf(7));
      return _mm256_permutevar8x32_epi32(_mm256_blend_epi32(_mm256_blend_epi32(v0, v1, kFrom1), v2, kFrom2), index);
    };
    const auto paired = [&](uint32_t m, __m256i a, __m256i b) TORQEN_BODY {
      put(to_planes, m, 2 * u, _mm256_xor_si256(_mm256_blend_epi16(a, _mm256_slli_epi32(b, 16), 0xAA), flip),
          _mm256_blend_epi16(_mm256_srli_epi32(a, 16), b, 0xAA));
    };
    const __m256i a0 = gathered(std::integral_constant<uint32_t, 0>{});
    const __m256i a1 = gathered(std::integral_constant<uint32_t, 1>{});
    const __m256i a2 = gathered(std::integral_constant<uint32_t, 2>{});
    const __m256i a3 =
        _mm256_blend_epi32(_mm256_permutevar8x32_epi32(a0, _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 0)), next, 0x80);
    paired(0, a0, a1);
    paired(1, a1, a2);
    paired(2, a2, a3);
  };
  // Eight units of every plane from unit u on, from the frames `from` (frame Ratio x u on): with a
  // ratio of two, sixteen samples; with three, 25 frames.
  const auto eight = [&](const int32_t* from, uint32_t u) TORQEN_BODY {
    if constexpr (Ratio == 2) {
      // Plane 0 is the samples in order: their lower halves and their upper ones.
      const __m256i order = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15, 0, 1, 4, 5, 8, 9, 12,
                                             13, 2, 3, 6, 7, 10, 11, 14, 15);
      const __m256i a = _mm256_shuffle_epi8(load8(from), order);
      const __m256i b = _mm256_shuffle_epi8(load8(from + 8), order);
      put(planes, 0, 2 * u,
          _mm256_xor_si256(_mm256_permute4x64_epi64(_mm256_unpacklo_epi64(a, b), _MM_SHUFFLE(3, 1, 2, 0)), flip),
          _mm256_permute4x64_epi64(_mm256_unpackhi_epi64(a, b), _MM_SHUFFLE(3, 1, 2, 0)));
    } else if constexpr (Channels == 1) {
      eightOfThree(planes, load8(from), load8(from + 8), load8(from + 16), _mm256_set1_epi32(from[24]), u);
    } else {
      // Each channel's samples from two vectors of four frames each, as `sampleInLane` says.
      __m256 w[6];
      for (uint32_t i = 0; i < 6; ++i) {
        w[i] = _mm256_castsi256_ps(load8(from + 8 * i));
      }
      const auto channel = [&](auto c) TORQEN_BODY {
        constexpr int kPick = decltype(c)::value == 0 ? _MM_SHUFFLE(2, 0, 2, 0) : _MM_SHUFFLE(3, 1, 3, 1);
        eightOfThree(&planes[decltype(c)::value], _mm256_castps_si256(_mm256_shuffle_ps(w[0], w[1], kPick)),
                     _mm256_castps_si256(_mm256_shuffle_ps(w[2], w[3], kPick)),
                     _mm256_castps_si256(_mm256_shuffle_ps(w[4], w[5], kPick)),
                     _mm256_set1_epi32(from[48 + decltype(c)::value]), u);
      };
      channel(std::integral_constant<uint32_t, 0>{});
      channel(std::integral_constant<uint32_t, 1>{});
    }
  };
  constexpr uint32_t kReads = Ratio == 2 ? 16 : 25;  // frames eight units read
  uint32_t u = 0;
  for (; Ratio * u + kReads <= frames && u < units; u += 8) {
    eight(x + Channels * Ratio * u, u);
  }
  // The last units from a copy of the last frames with zeros after them.
  constexpr uint32_t kTailUnits = 32;
  constexpr uint32_t kTailFrames = Ratio * kTailUnits + kReads;
  alignas(32) int32_t tail[Channels * kTailFrames];
  for (; u < units; u += kTailUnits) {
    const uint32_t first = Ratio * u;
    const uint32_t have = first < frames ? frames - first : 0;
    // Zeros only up to the last frame the passes below read.
    const uint32_t groups = (units - u + 7) / 8;
    const uint32_t read = groups < kTailUnits / 8 ? Ratio * 8 * (groups - 1) + kReads : kTailFrames;
    const uint32_t copied = have < read ? have : read;
    if (copied > 0) {
      std::memcpy(tail, x + Channels * first, Channels * copied * sizeof(int32_t));
    }
    std::memset(tail + Channels * copied, 0, Channels * (read - copied) * sizeof(int32_t));
    for (uint32_t v = 0; v < kTailUnits && u + v < units; v += 8) {
      eight(tail + Channels * Ratio * v, u + v);
    }
  }
}

// `splitPairPlanes<2>` of both channels of `frames` stereo frames, each into its own planes: sixteen
// frames at a time, as `splitWideStereo` splits them.
void splitPairPlanesStereo(const int32_t* x, uint32_t frames, uint32_t units, PairPlanes<2> (&planes)[2]) {
  const __m256i order = _mm256_setr_epi8(0, 1, 8, 9, 4, 5, 12, 13, 2, 3, 10, 11, 6, 7, 14, 15, 0, 1, 8, 9, 4, 5, 12, 13,
                                         2, 3, 10, 11, 6, 7, 14, 15);
  const __m256i pairs = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const __m256i flip = _mm256_set1_epi16(static_cast<int16_t>(0x8000));
  const auto sixteen = [&](const int32_t* from, uint32_t n) TORQEN_BODY {
    const __m256i v0 = _mm256_shuffle_epi8(load8(from), order);
    const __m256i v1 = _mm256_shuffle_epi8(load8(from + 8), order);
    const __m256i v2 = _mm256_shuffle_epi8(load8(from + 16), order);
    const __m256i v3 = _mm256_shuffle_epi8(load8(from + 24), order);
    const __m256i lo01 = _mm256_unpacklo_epi32(v0, v1);
    const __m256i hi01 = _mm256_unpackhi_epi32(v0, v1);
    const __m256i lo23 = _mm256_unpacklo_epi32(v2, v3);
    const __m256i hi23 = _mm256_unpackhi_epi32(v2, v3);
    const auto put = [&](int16_t* to, __m256i v) {
      const __m256i in_order = _mm256_permutevar8x32_epi32(v, pairs);
      store8(to + n, in_order);
      store8(to + PairPlanes<2>::kToCopy + n, in_order);
    };
    put(planes[0].low(0), _mm256_xor_si256(_mm256_unpacklo_epi64(lo01, lo23), flip));
    put(planes[1].low(0), _mm256_xor_si256(_mm256_unpackhi_epi64(lo01, lo23), flip));
    put(planes[0].low(0) + PairPlanes<2>::kToHigh, _mm256_unpacklo_epi64(hi01, hi23));
    put(planes[1].low(0) + PairPlanes<2>::kToHigh, _mm256_unpackhi_epi64(hi01, hi23));
  };
  // Plane 0's entries are the samples: `units` units take twice as many frames.
  const uint32_t entries = 2 * units;
  uint32_t n = 0;
  for (; n + 16 <= frames && n < entries; n += 16) {
    sixteen(x + 2 * n, n);
  }
  // The last frames from a copy with zeros after them.
  constexpr uint32_t kTailFrames = 64;
  alignas(32) int32_t tail[2 * kTailFrames];
  for (; n < entries; n += kTailFrames) {
    const uint32_t have = n < frames ? frames - n : 0;
    // Zeros only up to the last frame the passes below read.
    const uint32_t left = entries - n;
    const uint32_t read = left < kTailFrames ? (left + 15) / 16 * 16 : kTailFrames;
    const uint32_t copied = have < read ? have : read;
    if (copied > 0) {
      std::memcpy(tail, x + 2 * n, 2 * copied * sizeof(int32_t));
    }
    std::memset(tail + 2 * copied, 0, 2 * (read - copied) * sizeof(int32_t));
    for (uint32_t v = 0; v < kTailFrames && n + v < entries; v += 16) {
      sixteen(tail + 2 * v, n + v);
    }
  }
}

// Which of the three sums each tap pair of a window goes to (slot s takes pair s). At a ratio of two
// the pairs go round the sums in blocks of three, each block turned by two against the one before:
// in turn, the sums would follow the filter's zero crossings, every two taps, and one would take most
// of the large taps. At a ratio of three they go as packed for the one filter every whole 3:1 ratio
// takes, 51 taps a wing: each sum within the bound with no pair split between two, and pairs twelve
// apart, neighbours in `wholeRatioChains`, on different sums. Rows that do not fit are left to the
// other kernels.
constexpr uint32_t kWholeRatioSums = 3;
constexpr uint8_t kThirdsSums[51] = {2, 1, 1, 1, 0, 2, 1, 1, 2, 2, 0, 1, 1, 2, 2, 0, 1, 1, 2, 2, 1, 1, 2, 2, 2, 0,
                                     1, 2, 2, 2, 1, 1, 2, 2, 1, 1, 0, 2, 2, 0, 0, 1, 2, 0, 0, 1, 0, 2, 1, 1, 1};
constexpr uint32_t slotSum(uint32_t ratio, uint32_t s) {
  return ratio == 2 ? (s + 2 + 2 * ((s + 2) / kWholeRatioSums)) % kWholeRatioSums : kThirdsSums[s];
}
// The slot the sums take n-th: the sums in turn, so that each sum's multiply-adds lie as far apart
// as they may, which hides their latency.
constexpr uint32_t slotInTurn(uint32_t taps, uint32_t ratio, uint32_t n) {
  uint32_t next[kWholeRatioSums] = {};  // each sum's next slot to look from
  const uint32_t slots = taps;
  uint32_t s = 0;
  for (uint32_t i = 0, g = 0; i <= n; g = (g + 1) % kWholeRatioSums) {
    while (next[g] < slots && slotSum(ratio, next[g]) != g) {
      ++next[g];
    }
    if (next[g] < slots) {
      s = next[g]++;
      ++i;
    }
  }
  return s;
}
// Whether the n-th slot is the first of its sum, whose products are the sum so far.
constexpr bool firstInTurn(uint32_t taps, uint32_t ratio, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    if (slotSum(ratio, slotInTurn(taps, ratio, i)) == slotSum(ratio, slotInTurn(taps, ratio, n))) {
      return false;
    }
  }
  return true;
}

template <typename F, uint32_t... I>
TORQEN_INLINE void forEachSlot(F&& f, std::integer_sequence<uint32_t, I...>) {
  (f(std::integral_constant<uint32_t, I>{}), ...);
}

// The sums of a pass: [lane group][lower, upper halves][sum].
struct WholeRatioAcc {
  __m256i v[2][2][kWholeRatioSums];
};

// The sums of eight outputs of each of two lane groups on the slots' coefficient vectors: group 0
// from unit 0 of plane 0 at `a`, group 1 from that of `b`, both `Shift` bytes into a cache line.
template <uint32_t Taps, uint32_t Ratio, uint32_t Shift>
TORQEN_INLINE void wholeRatioSums(const int16_t* a, const int16_t* b, const __m256i* coefs, WholeRatioAcc* sums) {
  using Planes = PairPlanes<Ratio>;
  // The coefficients are read from memory slot by slot: seen through, the compiler would keep them
  // all in registers across the passes and spill them.
  asm("" : "+r"(coefs), "+r"(a), "+r"(b));
  auto& acc = sums->v;
  forEachSlot(
      [&](auto slot) TORQEN_BODY {
        constexpr uint32_t kTurn = decltype(slot)::value;
        constexpr uint32_t kSlot = slotInTurn(Taps, Ratio, kTurn);
        constexpr uint32_t kTap = 2 * kSlot;
        constexpr ptrdiff_t kAt = static_cast<ptrdiff_t>(kTap % Ratio) * Planes::kEntries + 2 * (kTap / Ratio);
        // The load from the copy in which it stays within its cache line.
        constexpr ptrdiff_t kA = kAt + ((2 * kAt + Shift) % 64 > 32 ? Planes::kToCopy : 0);
        constexpr uint32_t g = slotSum(Ratio, kSlot);
        const __m256i c = _mm256_load_si256(coefs + kSlot);
        if constexpr (firstInTurn(Taps, Ratio, kTurn)) {
          acc[0][0][g] = _mm256_madd_epi16(load8(a + kA), c);
          acc[0][1][g] = _mm256_madd_epi16(load8(a + kA + Planes::kToHigh), c);
          acc[1][0][g] = _mm256_madd_epi16(load8(b + kA), c);
          acc[1][1][g] = _mm256_madd_epi16(load8(b + kA + Planes::kToHigh), c);
        } else {
          acc[0][0][g] = dotAdd(acc[0][0][g], load8(a + kA), c);
          acc[0][1][g] = dotAdd(acc[0][1][g], load8(a + kA + Planes::kToHigh), c);
          acc[1][0][g] = dotAdd(acc[1][0][g], load8(b + kA), c);
          acc[1][1][g] = dotAdd(acc[1][1][g], load8(b + kA + Planes::kToHigh), c);
        }
        // Added up slot by slot, as written: regrouped, the products stay alive and spill.
        asm("" : "+x"(acc[0][0][g]), "+x"(acc[0][1][g]), "+x"(acc[1][0][g]), "+x"(acc[1][1][g]));
      },
      std::make_integer_sequence<uint32_t, Taps>{});
}

// The sums of sixteen outputs of one channel, lane group 0 from unit 0 of plane 0 at `a`, group 1
// eight units on. Eight units are 4 x `Ratio` tap pairs, so the samples group 1 takes for pair p are
// those group 0 takes for pair p + 4 x `Ratio`: each vector is loaded once for both groups, in
// chains of pairs that far apart, along which each coefficient vector serves group 0 at one link
// and group 1 at the next. With `GroupZeroOnly` group 1's sums stay zero: a run's last pass with
// eight outputs or fewer, as short blocks leave it, pays for half the multiplies.
template <uint32_t Taps, uint32_t Ratio, bool GroupZeroOnly = false>
TORQEN_INLINE void wholeRatioChains(const int16_t* a, const __m256i* coefs, WholeRatioAcc* sums) {
  using Planes = PairPlanes<Ratio>;
  constexpr uint32_t kApart = 4 * Ratio;
  constexpr uint32_t kLinks = (Taps + kApart - 1) / kApart + 1;  // at most, a chain
  asm("" : "+r"(coefs), "+r"(a));
  auto& acc = sums->v;
  for (auto& group : acc) {
    for (auto& half : group) {
      for (auto& sum : half) {
        sum = _mm256_setzero_si256();
      }
    }
  }
  forEachSlot(
      [&](auto n) TORQEN_BODY {
        constexpr uint32_t kPair = decltype(n)::value / kLinks + kApart * (decltype(n)::value % kLinks);
        if constexpr (kPair < (GroupZeroOnly ? Taps : Taps + kApart)) {
          constexpr uint32_t kTap = 2 * kPair;
          constexpr ptrdiff_t kAt = static_cast<ptrdiff_t>(kTap % Ratio) * Planes::kEntries + 2 * (kTap / Ratio);
          constexpr ptrdiff_t kA = kAt + ((2 * kAt) % 64 > 32 ? Planes::kToCopy : 0);
          __m256i low = load8(a + kA);
          __m256i high = load8(a + kA + Planes::kToHigh);
          // Held in registers: seen through, the compiler would load them once for each multiply-add.
          asm("" : "+x"(low), "+x"(high));
          // The pair in group 0, and the pair `kApart` before in group 1.
          const auto take = [&](auto group, auto pair) TORQEN_BODY {
            constexpr uint32_t o = decltype(group)::value;
            constexpr uint32_t g = slotSum(Ratio, decltype(pair)::value);
            const __m256i c = _mm256_load_si256(coefs + decltype(pair)::value);
            acc[o][0][g] = dotAdd(acc[o][0][g], low, c);
            acc[o][1][g] = dotAdd(acc[o][1][g], high, c);
            asm("" : "+x"(acc[o][0][g]), "+x"(acc[o][1][g]));
          };
          if constexpr (kPair < Taps) {
            take(std::integral_constant<uint32_t, 0>{}, std::integral_constant<uint32_t, kPair>{});
          }
          if constexpr (kPair >= kApart && !GroupZeroOnly) {
            take(std::integral_constant<uint32_t, 1>{}, std::integral_constant<uint32_t, kPair - kApart>{});
          }
        }
      },
      std::make_integer_sequence<uint32_t, kApart * kLinks>{});
}

// The sums' totals in 64-bit lanes, outputs 0 to 3, 4 to 7 (group 0), then those of group 1, less
// the bias: each sum widened in the outputs' order, the upper halves' shifted.
TORQEN_INLINE void wholeRatioTotals(const WholeRatioAcc& sums, __m256i (&totals)[4]) {
  const auto widened = [](__m256i v, __m256i(&to)[2], bool first) TORQEN_BODY {
    const __m256i low = _mm256_cvtepi32_epi64(_mm256_castsi256_si128(v));
    const __m256i high = _mm256_cvtepi32_epi64(_mm256_extracti128_si256(v, 1));
    to[0] = first ? low : _mm256_add_epi64(to[0], low);
    to[1] = first ? high : _mm256_add_epi64(to[1], high);
  };
#pragma GCC unroll 2
  for (uint32_t o = 0; o < 2; ++o) {
    __m256i low[2];
    __m256i high[2];
#pragma GCC unroll 3
    for (uint32_t g = 0; g < kWholeRatioSums; ++g) {
      widened(sums.v[o][0][g], low, g == 0);
      widened(sums.v[o][1][g], high, g == 0);
    }
    totals[2 * o] = _mm256_add_epi64(_mm256_slli_epi64(high[0], 16), low[0]);
    totals[2 * o + 1] = _mm256_add_epi64(_mm256_slli_epi64(high[1], 16), low[1]);
  }
}

// `scaleTable` of the sums in their 32-bit lanes, with no widening. With L and H the lower and upper
// halves' sums and C the coefficients' sum, a total is 65536 H + L + 32768 C, and its shift by 14
// is t = 4 H + 2 C + (L >> 14). Taken apart at bit 15 as t = 32768 a + b, each sum split where its
// parts add up within 32 bits, the result is a x gain + ((b x gain + 16384) >> 15) for a gain
// from 0 to 32767, which fits 32 bits while a keeps within [`least`, `most`].
struct WholeRatioScale {
  __m256i twice_sum;  // 2 C
  __m256i gain;       // in the lower half of each lane, for a multiply-add with b
  __m256i least;
  __m256i most;
};

// The bounds on a for a gain that is not negative.
void wholeRatioBounds(int32_t gain, int32_t* least, int32_t* most) {
  if (gain > 32767) {
    // Never at these ratios; every lane then goes the exact way.
    *least = INT32_MAX;
    *most = INT32_MIN;
  } else if (gain == 0) {
    *least = INT32_MIN;
    *most = INT32_MAX;
  } else {
    // a x gain >= -2^31, and a x gain + gain <= 2^31 - 1 since (b x gain + 16384) >> 15 <= gain.
    *least = -static_cast<int32_t>((uint32_t{1} << 31) / static_cast<uint32_t>(gain));
    *most = INT32_MAX / gain - 1;
  }
}

// The outputs of one lane group, in order; lanes whose a leaves the bounds set in `beyond`.
TORQEN_INLINE __m256i wholeRatioScaled(const __m256i (&sums)[2][kWholeRatioSums], const WholeRatioScale& s,
                                       __m256i* beyond) {
  // L >> 14 and the bits it drops, H >> 13 and the bits it drops, summed apart.
  __m256i low_whole = _mm256_srai_epi32(sums[0][0], 14);
  __m256i low_rest = _mm256_and_si256(sums[0][0], _mm256_set1_epi32(0x3FFF));
  __m256i high_whole = _mm256_srai_epi32(sums[1][0], 13);
  __m256i high_rest = _mm256_and_si256(sums[1][0], _mm256_set1_epi32(0x1FFF));
#pragma GCC unroll 2
  for (uint32_t g = 1; g < kWholeRatioSums; ++g) {
    low_whole = _mm256_add_epi32(low_whole, _mm256_srai_epi32(sums[0][g], 14));
    low_rest = _mm256_add_epi32(low_rest, _mm256_and_si256(sums[0][g], _mm256_set1_epi32(0x3FFF)));
    high_whole = _mm256_add_epi32(high_whole, _mm256_srai_epi32(sums[1][g], 13));
    high_rest = _mm256_add_epi32(high_rest, _mm256_and_si256(sums[1][g], _mm256_set1_epi32(0x1FFF)));
  }
  // t = 32768 (the H >> 13 sum) + r.
  const __m256i r =
      _mm256_add_epi32(_mm256_add_epi32(_mm256_add_epi32(low_whole, s.twice_sum), _mm256_srli_epi32(low_rest, 14)),
                       _mm256_slli_epi32(high_rest, 2));
  const __m256i a = _mm256_add_epi32(high_whole, _mm256_srai_epi32(r, 15));
  const __m256i b = _mm256_and_si256(r, _mm256_set1_epi32(0x7FFF));
  *beyond = _mm256_or_si256(*beyond, _mm256_or_si256(_mm256_cmpgt_epi32(a, s.most), _mm256_cmpgt_epi32(s.least, a)));
  const __m256i rest = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(b, s.gain), _mm256_set1_epi32(16384)), 15);
  return _mm256_add_epi32(_mm256_mullo_epi32(a, s.gain), rest);
}

// The slots' coefficient vectors of a window and its bias, kept in the work memory after the rows
// with the phase, taps and ratio they were made for; made on the stack where the memory is too small.
constexpr uint32_t kWholeRatioMade = 0x57485201u;
constexpr uint32_t kWholeRatioUnfit = 0x57485200u;
struct WholeRatioCoefs {
  __m256i slot[kWholeRatioMaxTaps];
  int64_t bias;
  int32_t phase;
  uint32_t taps;
  uint32_t ratio;
  // The scaling's bounds for the gain they were made for (-1 for none yet): a gain changes seldom,
  // and a short call need not pay their two divisions again.
  int32_t bounds_gain;
  int32_t least;
  int32_t most;
};
// The bounds lie in what was padding: the work memory the coefficients take is as before.
static_assert(sizeof(WholeRatioCoefs) == (kWholeRatioMaxTaps + 1) * sizeof(__m256i),
              "no larger than the slots and a vector");

// The scaling of a run for a gain that is not negative, the bounds made anew only for a new gain.
WholeRatioScale wholeRatioScale(WholeRatioCoefs* coefs, int32_t gain) {
  if (coefs->bounds_gain != gain) {
    wholeRatioBounds(gain, &coefs->least, &coefs->most);
    coefs->bounds_gain = gain;
  }
  WholeRatioScale s{};
  s.twice_sum = _mm256_set1_epi32(static_cast<int32_t>(coefs->bias >> 14));
  s.gain = _mm256_set1_epi32(gain);
  s.least = _mm256_set1_epi32(coefs->least);
  s.most = _mm256_set1_epi32(coefs->most);
  return s;
}

// The window's tap pairs on the slots; false where a sum could leave the bound.
bool wholeRatioCoefs(const torqen::TableJob<int32_t>& job, uint32_t ratio, WholeRatioCoefs* to) {
  const uint32_t taps = job.taps;
  alignas(32) int16_t left[torqen::kMaxArrangedWidth];
  alignas(32) int16_t right[torqen::kMaxArrangedWidth];
  torqen::gatherTaps(job.coef, job.phase, job.phases, taps, job.width, left);
  torqen::gatherTaps(job.coef, job.phases - job.phase, job.phases, taps, job.width, right);
  // The window's taps: the left wing as it lies and the right one reversed.
  int16_t window[2 * kWholeRatioMaxTaps];
  int64_t total = 0;
  for (uint32_t i = 0; i < taps; ++i) {
    window[i] = left[i];
    window[taps + i] = right[taps - 1 - i];
    total += left[i] + right[i];
  }
  const auto magnitude = [](int32_t c) { return c < 0 ? -c : c; };
  int32_t sums[kWholeRatioSums] = {};
  for (uint32_t s = 0; s < taps; ++s) {
    sums[slotSum(ratio, s)] += magnitude(window[2 * s]) + magnitude(window[2 * s + 1]);
  }
  if (sums[0] > kMaxLaneMagnitude || sums[1] > kMaxLaneMagnitude || sums[2] > kMaxLaneMagnitude) {
    return false;
  }
  for (uint32_t s = 0; s < taps; ++s) {
    const auto unit = static_cast<uint32_t>(static_cast<uint16_t>(window[2 * s])) |
                      (static_cast<uint32_t>(static_cast<uint16_t>(window[2 * s + 1])) << 16);
    to->slot[s] = _mm256_set1_epi32(static_cast<int32_t>(unit));
  }
  to->bias = total * 32768;
  to->phase = job.phase;
  to->taps = taps;
  to->ratio = ratio;
  to->bounds_gain = -1;
  return true;
}

// `scaleTable` of four 32-bit sums, by the vector scaling where it serves.
TORQEN_INLINE __m128i scaledFour(__m256i sums, int32_t gain) {
  __m128i y;
  if (scaledWide(sums, gain, &y)) {
    return y;
  }
  alignas(32) int64_t each[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(each), sums);
  alignas(16) int32_t scaled[4];
  for (uint32_t i = 0; i < 4; ++i) {
    scaled[i] = torqen::scaleTable(each[i], gain);
  }
  return _mm_load_si128(reinterpret_cast<const __m128i*>(scaled));
}

struct Dot {
  // ((sum x gain) + 2^20) >> 21 in 64-bit lanes; the result fits 32 bits, so the low halves of a
  // logical shift are those of the arithmetic one, and a saturating pack clamps them.
  static constexpr bool kScalesStereo = true;
  static void scaleStereo(const int32_t* sum, int32_t gain, int16_t* out) {
    const __m128i wide = _mm_cvtepi32_epi64(load2(reinterpret_cast<const int16_t*>(sum)));
    __m128i y = _mm_mul_epi32(wide, _mm_set1_epi64x(static_cast<int16_t>(gain)));
    y = _mm_srli_epi64(_mm_add_epi64(y, _mm_set1_epi64x(1 << 20)), 21);
    y = _mm_packs_epi32(_mm_shuffle_epi32(y, _MM_SHUFFLE(3, 3, 2, 0)), y);
    const int32_t both = _mm_cvtsi128_si32(y);
    __builtin_memcpy(out, &both, sizeof(both));
  }
  static int32_t sumOf(int16_t);
  static int64_t sumOf(int32_t);
  template <uint32_t Channels, typename Sample, typename Sum>
  TORQEN_INLINE static void sum(const Sample* past, const Sample* future_last, const int16_t* hl, const int16_t* hr,
                                uint32_t width, Sum* out) {
    const FromRows c{hl, hr};
    if constexpr (Channels == 2) {
      stereo(past, future_last, c, width, out);
    } else {
      mono(past, future_last, c, width, out);
    }
  }

  // Arranging the rows once pays when a whole run uses them.
  static constexpr bool kArranges = true;
  template <uint32_t Channels, typename Sample>
  static void arrange(const int16_t* hl, const int16_t* hr, uint32_t width, int16_t* to) {
    const FromRows c{hl, hr};
    if constexpr (sizeof(Sample) == 4) {
      for (uint32_t k = 0; k < width; k += 4) {
        store8(to + 8 * k, c.left4(k));
        store8(to + 8 * k + 16, _mm256_permute4x64_epi64(c.right4(k), _MM_SHUFFLE(0, 1, 2, 3)));
      }
    } else if constexpr (Channels == 2) {
      stereoBlocks16(
          width,
          [&](uint32_t k) {
            store8(to + 4 * k, c.stereoLo8(k));
            store8(to + 4 * k + 16, c.stereoHi8(k));
          },
          [&](uint32_t k) {
            store4(to + 4 * k, c.stereoLo4(k));
            store4(to + 4 * k + 8, c.stereoHi4(k));
          });
    } else {
      monoBlocks16(
          width,
          [&](uint32_t k) {
            store8(to + 2 * k, c.monoLo16(k));
            store8(to + 2 * k + 16, c.monoHi16(k));
          },
          [&](uint32_t k) {
            store4(to + 2 * k, c.monoLo8(k));
            store4(to + 2 * k + 8, c.monoHi8(k));
          },
          [&](uint32_t k) { store4(to + 2 * k, c.mono4(k)); });
    }
  }
  // Two mono frames of 16-bit samples at once, the second from its own past and rows: their
  // reductions share instructions, and `scaleStereo` scales both.
  static constexpr bool kSumsTwoMono = true;
  TORQEN_INLINE static void sumTwo(const int16_t* past, const int16_t* future_last, const int16_t* hl,
                                   const int16_t* hr, const int16_t* past2, const int16_t* future_last2,
                                   const int16_t* hl2, const int16_t* hr2, uint32_t width, int32_t* sum) {
    totalsOfTwo(monoPartial(past, future_last, FromRows{hl, hr}, width),
                monoPartial(past2, future_last2, FromRows{hl2, hr2}, width), sum);
  }
  TORQEN_INLINE static void sumTwoArranged(const int16_t* past, const int16_t* future_last, const int16_t* past2,
                                           const int16_t* future_last2, const int16_t* arranged, uint32_t width,
                                           int32_t* sum) {
    const Arranged c{arranged};
    totalsOfTwo(monoPartial(past, future_last, c, width), monoPartial(past2, future_last2, c, width), sum);
  }

  // A run on one pair of rows may read its right wings from a copy of the history reversed frame
  // by frame by `reverse`: the frame at `from_last` and the `frames` - 1 frames before it, the
  // newest first.
  static constexpr bool kReadsReversed = true;
  template <uint32_t Channels>
  static void reverse(const int16_t* from_last, uint32_t frames, int16_t* to) {
    constexpr uint32_t kBlock = 16 / Channels;  // frames in a vector
    uint32_t j = 0;
    for (; j + kBlock <= frames; j += kBlock) {
      if constexpr (Channels == 2) {
        store8(to + 2 * j, StereoFutureDown{from_last - 2 * j}.wide(0));
      } else {
        store8(to + j, FutureDown{from_last - j}.wide(0));
      }
    }
    if (j < frames && j >= kBlock) {
      // The last frames as one more block ending at the last frame, over frames already reversed:
      // it reads only frames of the stretch.
      j = frames - kBlock;
      if constexpr (Channels == 2) {
        store8(to + 2 * j, StereoFutureDown{from_last - 2 * j}.wide(0));
      } else {
        store8(to + j, FutureDown{from_last - j}.wide(0));
      }
      return;
    }
    for (; j < frames; ++j) {
      for (uint32_t ch = 0; ch < Channels; ++ch) {
        to[Channels * j + ch] = from_last[static_cast<ptrdiff_t>(ch) - static_cast<ptrdiff_t>(Channels * j)];
      }
    }
  }
  // Four mono frames `advance` samples apart, summed and scaled at once.
  TORQEN_INLINE static void putFourReversed(const int16_t* past, const int16_t* future, uint32_t advance,
                                            const int16_t* arranged, uint32_t width, int32_t gain, int16_t* out) {
    const Arranged c{arranged};
    const auto lanes = [&](uint32_t j) {
      return monoLanes(past + j * advance, FutureUp{future - j * advance}, c, width);
    };
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out),
                     scaledLanes(totalsOfFour(lanes(0), lanes(1), lanes(2), lanes(3)), gain));
  }
  // Eight such frames. Frames j and j + 4 share a vector from their first reduction on, and where a
  // row ends in four taps after its blocks of sixteen, those four taps of both are summed at once.
  TORQEN_INLINE static void putEightReversed(const int16_t* past, const int16_t* future, uint32_t advance,
                                             const int16_t* arranged, uint32_t width, int32_t gain, int16_t* out) {
    if (width % 16 != 4 || width < 20) {
      putFourReversed(past, future, advance, arranged, width, gain, out);
      putFourReversed(past + 4 * advance, future - 4 * advance, advance, arranged, width, gain, out + 4);
      return;
    }
    const Arranged c{arranged};
    const uint32_t blocks = width - 4;
    const auto side = [&](uint32_t j) {
      const int16_t* p = past + j * advance;
      const int16_t* p2 = p + 4 * advance;
      const int16_t* f = future - j * advance;
      const int16_t* f2 = f - 4 * advance;
      const __m256i both = sidesOf(monoLanes(p, FutureUp{f}, c, blocks), monoLanes(p2, FutureUp{f2}, c, blocks));
      return _mm256_add_epi32(both, lastFourOfTwo(p, f, p2, f2, c, blocks));
    };
    const __m256i ae = side(0);
    const __m256i bf = side(1);
    const __m256i abef = _mm256_add_epi32(_mm256_unpacklo_epi32(ae, bf), _mm256_unpackhi_epi32(ae, bf));
    const __m256i cg = side(2);
    const __m256i dh = side(3);
    const __m256i cdgh = _mm256_add_epi32(_mm256_unpacklo_epi32(cg, dh), _mm256_unpackhi_epi32(cg, dh));
    putScaledEight(_mm256_add_epi32(_mm256_unpacklo_epi64(abef, cdgh), _mm256_unpackhi_epi64(abef, cdgh)), gain, out);
  }
  // Four stereo frames `advance` samples apart, summed and scaled at once: they share the adding up
  // across lanes and the scaling, and where a row ends in four taps after its blocks of eight, those
  // four taps of two frames are summed in one vector, a frame in each half.
  TORQEN_INLINE static void putFourStereoReversed(const int16_t* past, const int16_t* future, uint32_t advance,
                                                  const int16_t* arranged, uint32_t width, int32_t gain, int16_t* out) {
    uint32_t k = 0;
    // The blocks of eight taps of frame j, a frame at a time, as `stereoSum` adds them.
    const auto wide = [&](uint32_t j) TORQEN_BODY {
      const int16_t* p = past + j * advance;
      const int16_t* r = future - j * advance;
      const int16_t* a = arranged;
      // Left to itself, the compiler keeps every block's coefficients for the next frame, on the
      // stack, and walks the wings by indices.
      asm("" : "+r"(p), "+r"(r), "+r"(a));
      const Arranged c{a};
      __m256i acc0 = _mm256_setzero_si256();
      __m256i acc1 = _mm256_setzero_si256();
      for (k = 0; k + 8 <= width; k += 8) {
        const __m256i pk = load8(p + 2 * k);
        const __m256i rk = load8(r + 2 * k);
        acc0 = _mm256_add_epi32(acc0, pairs(_mm256_unpacklo_epi16(pk, rk), c.stereoLo8(k)));
        acc1 = _mm256_add_epi32(acc1, pairs(_mm256_unpackhi_epi16(pk, rk), c.stereoHi8(k)));
      }
      return _mm256_add_epi32(acc0, acc1);
    };
    __m256i acc[4];
    for (uint32_t j = 0; j < 4; ++j) {
      acc[j] = wide(j);
    }
    // Each frame's halves added, frames 0 and 1 in the halves of one vector and 2 and 3 in the other.
    const auto halvesOf = [](__m256i a, __m256i b) {
      return _mm256_add_epi32(_mm256_permute2x128_si256(a, b, 0x20), _mm256_permute2x128_si256(a, b, 0x31));
    };
    __m256i ab = halvesOf(acc[0], acc[1]);
    __m256i cd = halvesOf(acc[2], acc[3]);
    if (k < width) {
      const Arranged c{arranged};
      const __m256i lo = _mm256_broadcastsi128_si256(c.stereoLo4(k));
      const __m256i hi = _mm256_broadcastsi128_si256(c.stereoHi4(k));
      const auto two = [&](uint32_t j) TORQEN_BODY {
        const int16_t* p = past + j * advance + 2 * k;
        const int16_t* f = future - j * advance + 2 * k;
        const __m256i ps = _mm256_inserti128_si256(_mm256_castsi128_si256(load4(p)), load4(p + advance), 1);
        const __m256i fs = _mm256_inserti128_si256(_mm256_castsi128_si256(load4(f)), load4(f - advance), 1);
        return _mm256_add_epi32(pairs(_mm256_unpacklo_epi16(ps, fs), lo), pairs(_mm256_unpackhi_epi16(ps, fs), hi));
      };
      ab = _mm256_add_epi32(ab, two(0));
      cd = _mm256_add_epi32(cd, two(2));
    }
    // Each frame's two (left, right) pairs added: frames 0 and 2 in the low half, 1 and 3 in the
    // high, put back in order.
    const __m256i sums = _mm256_add_epi32(_mm256_unpacklo_epi64(ab, cd), _mm256_unpackhi_epi64(ab, cd));
    putScaledEight(_mm256_permute4x64_epi64(sums, _MM_SHUFFLE(3, 1, 2, 0)), gain, out);
  }
  // A 16-bit run on one pair of rows that halves the rate, run here an output a lane: the outputs,
  // and their number, are those of `runOnePhase`. The pair of rows is read from the rows as they
  // lie, so that neither gathering nor arranging it is paid at every call. False where the job is
  // left to `runOnePhase`.
  template <uint32_t Channels, bool ToBoth>
  static bool runHalving(torqen::TableJob<int16_t>* job) {
    const int32_t p = job->phase;
    const int32_t grid = static_cast<int32_t>(job->grid);
    if (job->rows == nullptr || job->advance != 2 * Channels || job->out_channels != (ToBoth ? 2 : Channels) ||
        job->taps != kHalvingTaps || grid <= 0 || p < 0 || p > job->phases || p % grid != 0) {
      return false;
    }
    const int16_t* left = job->rows + static_cast<uint32_t>(p / grid) * job->width;
    const int16_t* right = job->rows + static_cast<uint32_t>((job->phases - p) / grid) * job->width;
    HalvingCoefs local;
    const HalvingCoefs* coefs = &local;
    if (job->derived != nullptr && job->derived_bytes >= sizeof(HalvingCoefs)) {
      auto* kept = reinterpret_cast<HalvingCoefs*>(job->derived);
      if (job->derived_state != kHalvingKept || kept->phase != p) {
        halvingCoefs(left, right, p, kept);
        job->derived_state = kHalvingKept;
      }
      coefs = kept;
    } else {
      halvingCoefs(left, right, p, &local);
    }
    // As many outputs as `runOnePhase` makes: at least one, then while room and input last.
    uint32_t total = 0;
    if (job->past < job->stop) {
      total = static_cast<uint32_t>((job->stop - job->past + job->advance - 1) / job->advance);
    }
    total = total < job->free_frames ? total : job->free_frames;
    total = total > 0 ? total : 1;
    if constexpr (Channels == 2) {
      putHalvedStereo(*job, coefs->pairs, total);
    } else {
      putHalvedMono<ToBoth>(*job, coefs->swapped, total);
    }
    job->past += total * job->advance;
    job->written = total;
    return true;
  }
  template <uint32_t Channels>
  TORQEN_INLINE static void sumReversed(const int16_t* past, const int16_t* future, const int16_t* arranged,
                                        uint32_t width, int32_t* sum) {
    if constexpr (Channels == 2) {
      stereoSum(past, StereoFutureUp{future}, Arranged{arranged}, width, sum);
    } else {
      __m128i acc = monoPartial(past, FutureUp{future}, Arranged{arranged}, width);
      acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(1, 0, 3, 2)));
      acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(2, 3, 0, 1)));
      sum[0] = _mm_cvtsi128_si32(acc);
    }
  }

  // Two 32-bit stereo frames on arranged rows summed and scaled at once, for a gain that is not
  // negative and a span of at least twice the width: the second frame's past is `advance` samples
  // on, its output `out_channels` on.
  static constexpr bool kPutsTwoWideStereo = true;
  TORQEN_INLINE static void putTwoWideStereo(const int32_t* past, uint32_t span, uint32_t advance,
                                             const int16_t* arranged, uint32_t width, int32_t gain, int32_t* out,
                                             uint32_t out_channels) {
    const int32_t* future = past + span - 6;
    putScaledTwo(stereoTwoArranged(past, future, past + advance, future + advance, Arranged{arranged}, width), gain,
                 out, out_channels);
  }

  // `pairs` passes of two frames; through planes a stretch at a time where the rows allow it.
  static void putWideStereoPairs(const int32_t* past, uint32_t pairs, uint32_t span, uint32_t advance,
                                 const int16_t* hl, const int16_t* hr, const int16_t* arranged, uint32_t width,
                                 int32_t gain, int32_t* out, uint32_t out_channels) {
    switch (width) {
      case 36:
        return putWideStereoPairsOf<36>(past, pairs, span, advance, hl, hr, arranged, width, gain, out, out_channels);
      case 52:
        return putWideStereoPairsOf<52>(past, pairs, span, advance, hl, hr, arranged, width, gain, out, out_channels);
      default:
        return putWideStereoPairsOf<0>(past, pairs, span, advance, hl, hr, arranged, width, gain, out, out_channels);
    }
  }

  template <uint32_t FixedWidth>
  static void putWideStereoPairsOf(const int32_t* past, uint32_t pairs, uint32_t span, uint32_t advance,
                                   const int16_t* hl, const int16_t* hr, const int16_t* arranged, uint32_t width,
                                   int32_t gain, int32_t* out, uint32_t out_channels) {
    if (pairs == 0) {
      return;
    }
    // The frames a pass reaches, from its first frame's oldest to its second's newest.
    const uint32_t reach = (advance + span) / 2 + 1;
    WideRows rows;
    if (advance > 0 && advance % 2 == 0 && span % 2 == 0 && width % 4 == 0 && width >= 8 && reach < kPlaneFrames &&
        splitWideRows(hl, hr, width, &rows)) {
      // Passes whose frames a stretch holds.
      const uint32_t per_stretch = (kPlaneFrames - reach) / advance + 1;
      WidePlanes planes;
      const uint32_t advance_frames = advance / 2;
      const uint32_t span_frames = span / 2;
      const int tail_swapped = oneRecordLayout(&rows, width);
      if (tail_swapped >= 0) {
        __builtin_memcpy(rows.c + 4 * width, &rows.bias, sizeof(rows.bias));
        if (tail_swapped != 0) {
          return putWideStereoOnOneRecord<FixedWidth, true>(past, 2 * pairs, advance, span_frames, rows.c, width, gain,
                                                            out, out_channels);
        }
        return putWideStereoOnOneRecord<FixedWidth, false>(past, 2 * pairs, advance, span_frames, rows.c, width, gain,
                                                           out, out_channels);
      }
      while (pairs > 0) {
        const uint32_t n = pairs < per_stretch ? pairs : per_stretch;
        splitWideFrames(past, (n - 1) * advance + reach, &planes);
        for (uint32_t i = 0; i < n; ++i) {
          putScaledTwo(planeTwo<FixedWidth>(planes, i * advance, advance_frames, span_frames, rows, width), gain, out,
                       out_channels);
          out += 2 * out_channels;
        }
        past += 2 * n * advance;
        pairs -= n;
      }
      return;
    }
    for (; pairs > 0; --pairs) {
      putTwoWideStereo(past, span, advance, arranged, width, gain, out, out_channels);
      out += 2 * out_channels;
      past += 2 * advance;
    }
  }

  // `outputs` frames `advance` samples apart on rows that `oneLaneSet` accepts, as they are or with
  // the halves of their last block of four taps swapped (`TailSwapped`), their record `c` holding
  // the bias after the entries: each frame takes one set of lanes, the record serves both frames of
  // a pass, and a pair's sums are scaled and stored while the next pair's are summed. The scaling
  // takes two multiplies: with loud input, too many sums are beyond what one multiply serves for a
  // branch on it to pay. An odd last frame goes alone.
  template <uint32_t FixedWidth, bool TailSwapped>
  static void putWideStereoOnOneRecord(const int32_t* past, uint32_t outputs, uint32_t advance, uint32_t span_frames,
                                       const int16_t* c, uint32_t width, int32_t gain, int32_t* out,
                                       uint32_t out_channels) {
    const uint32_t advance_frames = advance / 2;
    // The frames a pass reaches, from its first frame's oldest to its second's newest.
    const uint32_t reach = advance_frames + span_frames + 1;
    const uint32_t per_stretch = (kPlaneFrames - reach) / advance + 1;
    WidePlanes planes;
    const ptrdiff_t right = 4 * static_cast<ptrdiff_t>((span_frames - 7) / 2);
    // A pass's first frame moves a whole even number of frames, so both its frames keep their
    // planes: their entries move 2 x advance a pass.
    const int16_t* const first = planes.low[0];
    const int16_t* const second = planes.low[advance_frames % 2] + 4 * (advance_frames / 2);
    __m256i held = _mm256_setzero_si256();
    int32_t* held_out = nullptr;
    for (uint32_t pairs = outputs / 2; pairs > 0;) {
      const uint32_t n = pairs < per_stretch ? pairs : per_stretch;
      splitWideFrames(past, (n - 1) * advance + reach, &planes, advance_frames % 2 != 0);
      for (uint32_t i = 0; i < n; ++i) {
        const ptrdiff_t at = 2 * static_cast<ptrdiff_t>(i * advance);
        const __m256i sums = planeTwoOnRows<FixedWidth, true, TailSwapped>(first + at, second + at, right, c, c, width);
        if (held_out != nullptr) {
          putScaledTwo(held, gain, held_out, out_channels);
        }
        held = sums;
        held_out = out;
        out += 2 * out_channels;
      }
      past += 2 * n * advance;
      pairs -= n;
    }
    if (held_out != nullptr) {
      putScaledTwo(held, gain, held_out, out_channels);
    }
    if (outputs % 2 != 0) {
      splitWideFrames(past, span_frames + 1, &planes, false);
      putFirst(planeTwoOnRows<FixedWidth, true, TailSwapped>(first, first, right, c, c, width), gain, out);
    }
  }

  // A run on one pair of rows whose rows' first record (`oneRecordReady`) takes one set of lanes:
  // the outputs and the past are those of `runOnePhase`; false where it leaves the job to that.
  static constexpr bool kRunsWideStereoOnePhase = true;
  static bool runWideStereoOnePhase(torqen::TableJob<int32_t>* job) {
    switch (job->width) {
      case 36:
        return runWideStereoOnePhaseOf<36>(job);
      case 52:
        return runWideStereoOnePhaseOf<52>(job);
      default:
        return runWideStereoOnePhaseOf<0>(job);
    }
  }

  template <uint32_t FixedWidth>
  static bool runWideStereoOnePhaseOf(torqen::TableJob<int32_t>* job) {
    const uint32_t width = FixedWidth != 0 ? FixedWidth : job->width;
    const uint32_t span = job->span;
    const uint32_t advance = job->advance;
    const int32_t* const past = job->past;
    // Phase 0 takes the first record: row 0 for the left wing, the last row for the right.
    if (job->rows == nullptr || job->phase != 0 || past >= job->stop || job->free_frames == 0 || job->gain < 0 ||
        advance == 0 || advance % 2 != 0 || span % 2 != 0 || width % 4 != 0 || width < 8 ||
        width > torqen::kMaxArrangedWidth || 2 * width > span || (advance + span) / 2 + 1 >= kPlaneFrames) {
      return false;
    }
    const uint32_t state = oneRecordReady(job);
    if (state == kOneRecordUnfit) {
      return false;
    }
    // As many outputs as `runOnePhase` makes: while room and input last.
    const uint64_t by_input = (static_cast<uint64_t>(job->stop - past) + advance - 1) / advance;
    const uint32_t outputs = by_input < job->free_frames ? static_cast<uint32_t>(by_input) : job->free_frames;
    const auto* c = reinterpret_cast<const int16_t*>(job->derived);
    if (state == kOneRecordTailSwapped) {
      putWideStereoOnOneRecord<FixedWidth, true>(past, outputs, advance, span / 2, c, width, job->gain, job->out,
                                                 job->out_channels);
    } else {
      putWideStereoOnOneRecord<FixedWidth, false>(past, outputs, advance, span / 2, c, width, job->gain, job->out,
                                                  job->out_channels);
    }
    job->past = past + static_cast<size_t>(outputs) * advance;
    job->written = outputs;
    return true;
  }

  // 32-bit stereo frames to a stereo output on the rows' grid through planes, on every phase's rows
  // split once (`splitRowsReady`), for a gain from 0 to 32767; the outputs, phases and pasts are
  // those of `runOnRows`, two frames a pass while two fit.
  static constexpr bool kRunsWideStereoOnRows = true;
  static bool runWideStereoOnRows(torqen::TableJob<int32_t>* job) {
    switch (job->width) {
      case 20:
        return runWideStereoOnRowsOf<20>(job);
      default:
        return runWideStereoOnRowsOf<0>(job);
    }
  }

  template <uint32_t FixedWidth>
  static bool runWideStereoOnRowsOf(torqen::TableJob<int32_t>* job) {
    const uint32_t width = FixedWidth != 0 ? FixedWidth : job->width;
    const uint32_t span = job->span;
    const uint32_t advance = job->advance;
    const uint32_t span_frames = span / 2;
    const uint32_t advance_frames = advance / 2;
    // The frames an output's wings take, from its oldest to one past its newest.
    const uint32_t reach = span_frames + 1;
    const int32_t gain = job->gain;
    // A pass's second frame lies at most one frame beyond the advance from its first.
    if (job->past >= job->stop || job->free_frames == 0 || job->out_channels != 2 || gain < 0 || gain > 32767 ||
        width < 8 || width > torqen::kMaxArrangedWidth || 2 * width > span || span % 2 != 0 || advance % 2 != 0 ||
        advance_frames + 1 + reach > kPlaneFrames) {
      return false;
    }
    const int32_t grid = static_cast<int32_t>(job->grid);
    const int32_t phases = job->phases;
    const uint32_t count = static_cast<uint32_t>(phases / grid) + 1;
    if (!splitRowsReady(job, count)) {
      return false;
    }
    // Records are whole int16s apart, so their moves are counted in entries.
    const ptrdiff_t record = splitRecordBytes(width) / sizeof(int16_t);
    const int32_t step = job->phase_step;
    const ptrdiff_t move = static_cast<ptrdiff_t>(step / grid) * record;
    const ptrdiff_t wrap = static_cast<ptrdiff_t>(phases / grid) * record;
    const uint32_t free_frames = job->free_frames;
    const int32_t* const stop = job->stop;
    const __m256i gains = _mm256_set1_epi64x(gain);
    int32_t* out = job->out;

    WidePlanes planes;
    // The entries of frame f of a stretch in the low planes, and its right wing's from there.
    const auto entries = [&](uint32_t f) { return planes.low[f % 2] + 4 * (f / 2); };
    const ptrdiff_t right = 4 * static_cast<ptrdiff_t>((span_frames - 7) / 2);

    // The next output's frame in the stretch, phase and record.
    const int32_t* base = job->past;
    uint32_t f = 0;
    int32_t p = job->phase;
    const int16_t* c = reinterpret_cast<const int16_t*>(job->derived) + (p / grid) * record;
    const auto next = [&](uint32_t& fq, int32_t& pq, const int16_t*& cq) {
      pq += step;
      cq += move;
      fq += advance_frames;
      // All ones where the phase wrapped.
      const int32_t wrapped = pq >> 31;
      pq += phases & wrapped;
      cq += wrap & wrapped;
      fq -= static_cast<uint32_t>(wrapped);
    };

    uint32_t split = 0;
    uint32_t written = 0;
    // A stretch from the next output's oldest frame: no further than the last output the input or
    // the room allows could reach, nor the planes hold.
    const auto splitFrom = [&](uint32_t from) {
      base += 2 * from;
      f = 0;
      uint64_t frames = static_cast<uint64_t>(stop - base) / 2 + span_frames;
      const uint64_t by_room = uint64_t{free_frames - written - 1} * (advance_frames + 1) + reach;
      frames = frames < by_room ? frames : by_room;
      split = static_cast<uint32_t>(frames < kPlaneFrames ? frames : kPlaneFrames);
      splitWideFrames(base, split, &planes);
    };
    // A pair's sums are scaled and stored while the next pair's are summed, so that the long chain
    // from a pair's first load to its store overlaps more work.
    __m256i held = _mm256_setzero_si256();
    int32_t* held_out = nullptr;
    const auto putHeld = [&] {
      if (held_out == nullptr) {
        return;
      }
      __m128i y;
      if (scaledWideSmallGain(held, gains, &y)) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(held_out), y);
      } else {
        putEach(held, gain, held_out, held_out + 2);
      }
      held_out = nullptr;
    };
    splitFrom(0);
    for (;;) {
      // The output due fits the stretch; so does a second whose frame is at most `last`.
      const uint32_t last_input = static_cast<uint32_t>(stop - base) / 2 - 1;
      const uint32_t last_split = split - reach;
      const uint32_t last = last_input < last_split ? last_input : last_split;
      uint32_t f2;
      int32_t p2;
      const int16_t* c2;
      for (;;) {
        f2 = f;
        p2 = p;
        c2 = c;
        next(f2, p2, c2);
        if (written + 1 >= free_frames || f2 > last) {
          break;
        }
        const __m256i sums = planeTwoOnRows<FixedWidth>(entries(f), entries(f2), right, c, c2, width);
        putHeld();
        held = sums;
        held_out = out;
        out += 4;
        written += 2;
        f = f2;
        p = p2;
        c = c2;
        next(f, p, c);
        if (written >= free_frames || f > last_input) {
          putHeld();
          job->past = base + 2 * f;
          job->phase = p;
          job->written = written;
          return true;
        }
      }
      if (written + 1 >= free_frames || f2 > last_input) {
        putHeld();
        // The last output, alone.
        if (f + reach > split) {
          const uint32_t from = f;
          splitFrom(from);
          f2 -= from;
        }
        putFirst(planeTwoOnRows<FixedWidth>(entries(f), entries(f), right, c, c, width), gain, out);
        job->past = base + 2 * f2;
        job->phase = p2;
        job->written = written + 1;
        return true;
      }
      splitFrom(f);
    }
  }

  // `scaleTable` of a pair's four sums, one by one.
  static void putEach(__m256i sums, int32_t gain, int32_t* first, int32_t* second) {
    alignas(32) int64_t each[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(each), sums);
    first[0] = torqen::scaleTable(each[0], gain);
    first[1] = torqen::scaleTable(each[1], gain);
    second[0] = torqen::scaleTable(each[2], gain);
    second[1] = torqen::scaleTable(each[3], gain);
  }
  // The first frame's two, for a frame that goes alone.
  static void putFirst(__m256i sums, int32_t gain, int32_t* out) {
    alignas(32) int64_t each[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(each), sums);
    out[0] = torqen::scaleTable(each[0], gain);
    out[1] = torqen::scaleTable(each[1], gain);
  }

  TORQEN_INLINE static void putScaledTwo(__m256i sums, int32_t gain, int32_t* out, uint32_t out_channels) {
    __m128i y;
    if (scaledWide(sums, gain, &y)) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), y);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + out_channels), _mm_unpackhi_epi64(y, y));
      return;
    }
    putEach(sums, gain, out, out + out_channels);
  }

  template <uint32_t Channels, typename Sample, typename Sum>
  TORQEN_INLINE static void sumArranged(const Sample* past, const Sample* future_last, const int16_t* arranged,
                                        uint32_t width, Sum* out) {
    const Arranged c{arranged};
    if constexpr (Channels == 2) {
      stereo(past, future_last, c, width, out);
    } else {
      mono(past, future_last, c, width, out);
    }
  }

  // 32-bit frames downsampled by a whole ratio of two or three through planes of sample pairs
  // (`splitPairPlanes`), sixteen frames a pass (eight of stereo at a ratio of two): the outputs and
  // the past are those of `runOnePhase`; false where the job is left to the other kernels.
  template <uint32_t Channels>
  static bool runWholeRatio(torqen::TableJob<int32_t>* job) {
    const uint32_t ratio = job->advance / Channels;
    const uint32_t taps = job->taps;
    if (job->phase_step != 0 || job->phase < 0 || job->phase > job->phases || job->out_channels != Channels ||
        job->past >= job->stop || job->free_frames == 0 || job->gain < 0 || job->advance % Channels != 0 ||
        job->span != Channels * (2 * taps - 1) || job->width > torqen::kMaxArrangedWidth ||
        !((ratio == 2 && taps == 34) || (ratio == 3 && taps == 51))) {
      return false;
    }
    WholeRatioCoefs* coefs = wholeRatioReady(job, ratio);
    WholeRatioCoefs local;
    if (coefs == nullptr) {
      if (job->derived_state == kWholeRatioUnfit || !wholeRatioCoefs(*job, ratio, &local)) {
        return false;
      }
      coefs = &local;
    }
    // As many outputs as `runOnePhase` makes: while room and input last.
    const uint64_t by_input = (static_cast<uint64_t>(job->stop - job->past) + job->advance - 1) / job->advance;
    const uint32_t outputs = by_input < job->free_frames ? static_cast<uint32_t>(by_input) : job->free_frames;
    bool ran = false;
    if (ratio == 2) {
      ran = runWholeRatioOf<34, 2, Channels>(job, *coefs, outputs);
    } else {
      ran = runWholeRatioOf<51, 3, Channels>(job, *coefs, outputs);
    }
    if (!ran) {
      return false;
    }
    job->past += static_cast<size_t>(outputs) * job->advance;
    job->written = outputs;
    return true;
  }

  // The coefficients kept in the work memory, made by the first run that wants them; null where the
  // memory is too small or another kernel keeps its own rows there, or they do not fit the bound
  // (the state then says so).
  static WholeRatioCoefs* wholeRatioReady(torqen::TableJob<int32_t>* job, uint32_t ratio) {
    if (job->derived == nullptr) {
      return nullptr;
    }
    // The vectors want 32-byte alignment.
    const auto at = reinterpret_cast<uintptr_t>(job->derived);
    const uintptr_t skip = (32 - at % 32) % 32;
    if (job->derived_bytes < skip + sizeof(WholeRatioCoefs)) {
      return nullptr;
    }
    auto* kept = reinterpret_cast<WholeRatioCoefs*>(job->derived + skip);
    if (job->derived_state == kWholeRatioMade && kept->phase == job->phase && kept->taps == job->taps &&
        kept->ratio == ratio) {
      return kept;
    }
    if (job->derived_state != 0 && job->derived_state != kWholeRatioMade) {
      return nullptr;
    }
    if (!wholeRatioCoefs(*job, ratio, kept)) {
      job->derived_state = kWholeRatioUnfit;
      return nullptr;
    }
    job->derived_state = kWholeRatioMade;
    return kept;
  }

  // The outputs of a run, from one stretch of split frames: false, with nothing written, where the
  // stretch cannot hold them (the history never offers that many).
  template <uint32_t Taps, uint32_t Ratio, uint32_t Channels>
  static bool runWholeRatioOf(torqen::TableJob<int32_t>* job, WholeRatioCoefs& coefs, uint32_t outputs) {
    // Sixteen frames a pass, each channel's two lane groups on the same sample vectors
    // (`wholeRatioChains`); stereo at a ratio of two takes eight, a lane group a channel. The sums
    // are scaled in their lanes (`wholeRatioScaled`); a pass with an output near full scale is
    // summed again and scaled exactly.
    constexpr bool kChains = Channels == 1 || Ratio == 3;
    constexpr uint32_t kPass = kChains ? 16 : 8;  // frames a pass
    constexpr uint32_t kOutputs = Channels * kPass;
    constexpr uint32_t kReach = 2 * Taps;  // frames of a window
    // Units a pass reads beyond its first output's, in the planes of its last tap pairs.
    constexpr uint32_t kBeyond = (2 * Taps - 2) / Ratio;
    constexpr uint32_t kMaxOutputs = ((kWholeRatioFrames - kReach) / Ratio + 1) / kPass * kPass;
    // The planes take every unit the passes read, rounded up to a whole 32 as the split writes them.
    static_assert(2 * ((kMaxOutputs + kBeyond + 31) / 32 * 32) <= PairPlanes<Ratio>::kEntries,
                  "the passes read within the planes");
    static_assert(Taps <= kWholeRatioMaxTaps, "the window's tap pairs");
    if (outputs == 0 || outputs > kMaxOutputs) {
      return false;
    }
    const int32_t gain = job->gain;
    const int32_t* past = job->past;
    int32_t* out = job->out;
    PairPlanes<Ratio> planes[Channels];
    const uint32_t passes = (outputs + kPass - 1) / kPass;
    const uint32_t frames = (outputs - 1) * Ratio + kReach;
    const uint32_t units = kPass * passes + kBeyond;
    if constexpr (kChains) {
      splitPairPlanes<Ratio, Channels>(past, frames, units, planes);
    } else {
      splitPairPlanesStereo(past, frames, units, planes);
    }
    const WholeRatioScale scale = wholeRatioScale(&coefs, gain);
    // Each channel's sixteen outputs (the first eight alone where no more are left), or eight of
    // each channel a lane group a channel.
    const auto sums = [&](uint32_t k, uint32_t c, WholeRatioAcc* to) TORQEN_BODY {
      if constexpr (kChains) {
        if (outputs - kPass * k <= kPass / 2) {
          wholeRatioChains<Taps, Ratio, true>(planes[c].low(0) + 2 * kPass * k, coefs.slot, to);
        } else {
          wholeRatioChains<Taps, Ratio>(planes[c].low(0) + 2 * kPass * k, coefs.slot, to);
        }
      } else {
        // Every other pass starts halfway into a cache line.
        const int16_t* a = planes[0].low(0) + 2 * kPass * k;
        const int16_t* b = planes[1].low(0) + 2 * kPass * k;
        if (k % 2 == 0) {
          wholeRatioSums<Taps, Ratio, 0>(a, b, coefs.slot, to);
        } else {
          wholeRatioSums<Taps, Ratio, 32>(a, b, coefs.slot, to);
        }
      }
    };
    constexpr uint32_t kSums = kChains ? Channels : 1;  // sums a pass
    for (uint32_t k = 0; k < passes; ++k) {
      __m256i y[kSums][2];
      __m256i beyond = _mm256_setzero_si256();
      for (uint32_t c = 0; c < kSums; ++c) {
        WholeRatioAcc acc;
        sums(k, c, &acc);
        y[c][0] = wholeRatioScaled(acc.v[0], scale, &beyond);
        y[c][1] = wholeRatioScaled(acc.v[1], scale, &beyond);
      }
      if (!_mm256_testz_si256(beyond, beyond)) {
        const __m256i bias = _mm256_set1_epi64x(coefs.bias);
        for (uint32_t c = 0; c < kSums; ++c) {
          WholeRatioAcc acc;
          sums(k, c, &acc);
          __m256i totals[4];
          wholeRatioTotals(acc, totals);
          __m128i four[4];
          for (uint32_t i = 0; i < 4; ++i) {
            four[i] = scaledFour(_mm256_add_epi64(totals[i], bias), gain);
          }
          y[c][0] = _mm256_set_m128i(four[1], four[0]);
          y[c][1] = _mm256_set_m128i(four[3], four[2]);
        }
      }
      // The last pass's outputs beyond the run are left in a copy.
      alignas(32) int32_t last[kOutputs];
      const uint32_t left = outputs - kPass * k;
      int32_t* const at = out + kOutputs * k;
      int32_t* to = left >= kPass ? at : last;
      // Frames (left, right) in order: the unpacking leaves frames 0, 1, 4, 5 and 2, 3, 6, 7.
      const auto interleaved = [&](__m256i l, __m256i r, int32_t* to_frames) TORQEN_BODY {
        const __m256i low = _mm256_unpacklo_epi32(l, r);
        const __m256i high = _mm256_unpackhi_epi32(l, r);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to_frames), _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to_frames + 8), _mm256_permute2x128_si256(low, high, 0x31));
      };
      if constexpr (!kChains) {
        interleaved(y[0][0], y[0][1], to);
      } else if constexpr (Channels == 2) {
        interleaved(y[0][0], y[1][0], to);
        interleaved(y[0][1], y[1][1], to + 16);
      } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), y[0][0]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 8), y[0][1]);
      }
      if (left < kPass) {
        __builtin_memcpy(at, last, left * Channels * sizeof(int32_t));
      }
    }
    return true;
  }

  // 32-bit frames on the rows' grid, each channel's window on every phase's record made once
  // (`wideMonoReady`): a mono history to a mono output four frames a pass, a stereo one to a stereo
  // output two frames a pass, whose sums come out of one reduction and are scaled at once. The
  // outputs, phases and pasts are those of `runOnRows` and `runOnePhase`; false where the job is
  // left to them.
  static constexpr bool kRunsWideMono = true;
  template <uint32_t Channels>
  static bool runWideMono(torqen::TableJob<int32_t>* job) {
    const bool records_first = shortThirdsRun(*job);
    if (!records_first && runWholeRatio<Channels>(job)) {
      return true;
    }
    return runOnRecords<Channels>(job) || (records_first && runWholeRatio<Channels>(job));
  }

  // Outputs of a run below which a whole ratio of three goes on the records: such a short run
  // splits for its three planes of pairs more than twice the frames it has outputs for (the window
  // is 102 frames), and costs more than the records' four outputs a pass; at a ratio of two and in
  // longer runs the planes of pairs are the faster.
  static constexpr uint32_t kShortThirdsRun = 32;
  // Whether a run at a whole ratio of three is that short and the records may be made or are there
  // (a converter whose memory after the rows holds the whole-ratio coefficients keeps them).
  static bool shortThirdsRun(const torqen::TableJob<int32_t>& job) {
    if (job.phase_step != 0 || job.taps != 51 || job.past >= job.stop ||
        (job.derived_state != 0 && job.derived_state != kWideMonoMade)) {
      return false;
    }
    const auto centres = static_cast<uint64_t>(job.stop - job.past);
    return job.free_frames < kShortThirdsRun || centres <= uint64_t{kShortThirdsRun - 1} * job.advance;
  }

  // `runWideMono` on the records of every phase's rows.
  template <uint32_t Channels>
  static bool runOnRecords(torqen::TableJob<int32_t>* job) {
    const int32_t p = job->phase;
    const int32_t grid = static_cast<int32_t>(job->grid);
    if (job->rows == nullptr || job->out_channels != Channels || job->past >= job->stop || job->free_frames == 0 ||
        job->gain < 0 || grid <= 0 || p < 0 || p > job->phases || p % grid != 0 || 2 * job->taps > kMaxMonoLength ||
        job->advance % Channels != 0) {
      return false;
    }
    MonoLayout layout;
    if (!wideMonoReady(job, job->advance / Channels, static_cast<uint32_t>(job->phases / grid) + 1, &layout)) {
      return false;
    }
    switch (layout.length) {
      case 48:
        runWideMonoOf<48, Channels>(job, layout);
        break;
      case 80:
        runWideMonoOf<80, Channels>(job, layout);
        break;
      case 112:
        runWideMonoOf<112, Channels>(job, layout);
        break;
      default:
        runWideMonoOf<0, Channels>(job, layout);
        break;
    }
    return true;
  }

  // Four 32-bit sums scaled and stored, by the vector scaling where it serves. The scaling takes two
  // multiplies, as a pair's on one record does.
  TORQEN_INLINE static void putFourWide(__m256i sums, int32_t gain, int32_t* out) {
    __m128i y;
    if (scaledWide(sums, gain, &y)) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), y);
      return;
    }
    putEach(sums, gain, out, out + 2);
  }

  template <uint32_t FixedLength, uint32_t Channels>
  static void runWideMonoOf(torqen::TableJob<int32_t>* job, const MonoLayout& layout) {
    if (job->phase_step == 0) {
      if (layout.four_lanes != 0) {
        return runWideMonoOf<FixedLength, Channels, true, true>(job, layout);
      }
      return runWideMonoOf<FixedLength, Channels, true, false>(job, layout);
    }
    if (layout.four_lanes != 0) {
      return runWideMonoOf<FixedLength, Channels, false, true>(job, layout);
    }
    runWideMonoOf<FixedLength, Channels, false, false>(job, layout);
  }

  // `OnePhase`: every output takes the same record, and its window starts `advance` frames after
  // the one before. `FourLanes`: the layout's records keep lanes j and j + 4 together in bound.
  template <uint32_t FixedLength, uint32_t Channels, bool OnePhase, bool FourLanes>
  static void runWideMonoOf(torqen::TableJob<int32_t>* job, const MonoLayout& layout) {
    using Planes = typename std::conditional<Channels == 2, ChannelPlanes, MonoPlanes>::type;
    constexpr uint32_t kPass = 4 / Channels;  // outputs a pass
    const uint32_t length = FixedLength != 0 ? FixedLength : layout.length;
    const uint32_t advance = job->advance / Channels;
    const ptrdiff_t record = monoRecordEntries(length);
    const uint32_t span = job->span / Channels;
    const int32_t gain = job->gain;
    const int32_t* const stop = job->stop;
    int32_t* out = job->out;
    int32_t* const out_end = out + static_cast<size_t>(job->free_frames) * Channels;
    const auto* const records = reinterpret_cast<const int16_t*>(job->derived + kMonoRecordsAt);
    Planes planes;
    int16_t* const first = firstLow(planes);
    // The next output: its window's entries in the left (or only) channel's low plane and its
    // record, whose links lead to the outputs after it.
    const int16_t* at = first;
    const int16_t* c = records + (job->phase / static_cast<int32_t>(job->grid)) * record;
    // The output `n` (1 to 4) after the one at `atq` and `cq`.
    const auto after = [&](uint32_t n, const int16_t*& atq, const int16_t*& cq) TORQEN_BODY {
      if constexpr (OnePhase) {
        atq += n * advance;
        return;
      }
      const MonoLink link = monoLinks(cq, length)[n - 1];
      atq += link.samples;
      cq += link.record;
    };
    // The stretch split from `base`: no further than the last output the input or the room allows
    // could reach, nor the planes hold. An output is due while its window starts at most at
    // `last_input`, and fits the stretch while it starts at most at `last_split`.
    const int32_t* base = job->past;
    const int16_t* last_input = nullptr;
    const int16_t* last_split = nullptr;
    const auto splitFrom = [&] {
      base += Channels * (at - first);
      at = first;
      const uint64_t by_input = static_cast<uint64_t>(stop - base) / Channels;
      const uint64_t by_room = static_cast<uint64_t>((out_end - out) / Channels - 1) * (advance + 1) + 1;
      uint64_t frames = (by_input < by_room ? by_input : by_room) + span;
      frames = frames < kMonoPlaneFrames ? frames : kMonoPlaneFrames;
      if constexpr (Channels == 2) {
        splitWideStereo(base, static_cast<uint32_t>(frames), layout.lead, &planes);
      } else {
        splitWideMono(base, static_cast<uint32_t>(frames), layout.lead, &planes);
      }
      last_input = first + (by_input - 1);
      last_split = first + (frames - span - 1);
    };
    splitFrom();
    for (;;) {
      const int16_t* const last = last_input < last_split ? last_input : last_split;
      while (out_end - out >= 4) {
        __m256i sums;
        if constexpr (Channels == 2) {
          const int16_t* at1 = at;
          const int16_t* c1 = c;
          after(1, at1, c1);
          if (at1 > last) {
            break;
          }
          const int16_t* const ats[4] = {at, at + kToRight, at1, at1 + kToRight};
          const int16_t* const cs[4] = {c, c, c1, c1};
          sums = monoWideFour<FixedLength, OnePhase, FourLanes>(ats, cs, length);
        } else {
          const int16_t *at1 = at, *at2 = at, *at3 = at;
          const int16_t *c1 = c, *c2 = c, *c3 = c;
          after(1, at1, c1);
          after(2, at2, c2);
          after(3, at3, c3);
          if (at3 > last) {
            break;
          }
          const int16_t* const ats[4] = {at, at1, at2, at3};
          const int16_t* const cs[4] = {c, c1, c2, c3};
          sums = monoWideFour<FixedLength, OnePhase, FourLanes>(ats, cs, length);
        }
        putFourWide(sums, gain, out);
        out += 4;
        after(kPass, at, c);
      }
      if (out == out_end || at > last_input) {
        break;
      }
      if (at > last_split) {
        splitFrom();
        continue;
      }
      if constexpr (Channels == 2) {
        *out++ = torqen::scaleTable(monoWideOne<FixedLength>(at, c, length), gain);
        *out++ = torqen::scaleTable(monoWideOne<FixedLength>(at + kToRight, c, length), gain);
      } else {
        *out++ = torqen::scaleTable(monoWideOne<FixedLength>(at, c, length), gain);
      }
      after(1, at, c);
      if (out == out_end || at > last_input) {
        break;
      }
    }
    job->past = base + Channels * (at - first);
    job->phase = static_cast<int32_t>((c - records) / record) * static_cast<int32_t>(job->grid);
    job->written = static_cast<uint32_t>(out - job->out) / Channels;
  }
};

static_assert(8 * torqen::kMaxArrangedWidth <= kArrangedEntries, "the widest arrangement takes eight entries a tap");

}  // namespace

#if !defined(__AVXVNNI__)
// A multichannel stream's stereo converters' two samples of a frame are one unit (four bytes with
// 16-bit samples, eight with 32-bit ones), so splitting frames into the histories transposes units,
// and merging the outputs back transposes them again. Each pass moves the frames that fill one
// vector of every converter's units; the frames after the last pass go one at a time.
namespace {

__m256i loadUnits(const unsigned char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
void storeUnits(unsigned char* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

template <uint32_t Units, uint32_t Unit>
void splitUnitsOneByOne(const unsigned char* from, uint32_t f, uint32_t n, unsigned char* const* to) {
  for (from += size_t{Units} * Unit * f; f < n; ++f, from += Units * Unit) {
    for (uint32_t k = 0; k < Units; ++k) {
      std::memcpy(to[k] + size_t{Unit} * f, from + Unit * k, Unit);
    }
  }
}

template <uint32_t Units, uint32_t Unit>
void mergeUnitsOneByOne(const unsigned char* const* from, uint32_t f, uint32_t n, unsigned char* to) {
  for (to += size_t{Units} * Unit * f; f < n; ++f, to += Units * Unit) {
    for (uint32_t k = 0; k < Units; ++k) {
      std::memcpy(to + Unit * k, from[k] + size_t{Unit} * f, Unit);
    }
  }
}

// Four 4-byte units a frame (eight 16-bit channels), eight frames a pass.
void splitFourWords(const unsigned char* from, uint32_t n, unsigned char* const* to) {
  // Units of frames 0, 2, 4, 6 and 1, 3, 5, 7 back in order.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  uint32_t f = 0;
  for (; f + 8 <= n; f += 8) {
    const unsigned char* at = from + 16 * f;
    // Each lane holds a frame; units 0 and 1, and 2 and 3, of frames 0 and 2 (1 and 3) side by side.
    const __m256i v0 = loadUnits(at);
    const __m256i v1 = loadUnits(at + 32);
    const __m256i v2 = loadUnits(at + 64);
    const __m256i v3 = loadUnits(at + 96);
    const __m256i t0 = _mm256_unpacklo_epi32(v0, v1);
    const __m256i t1 = _mm256_unpackhi_epi32(v0, v1);
    const __m256i t2 = _mm256_unpacklo_epi32(v2, v3);
    const __m256i t3 = _mm256_unpackhi_epi32(v2, v3);
    storeUnits(to[0] + 4 * f, _mm256_permutevar8x32_epi32(_mm256_unpacklo_epi64(t0, t2), order));
    storeUnits(to[1] + 4 * f, _mm256_permutevar8x32_epi32(_mm256_unpackhi_epi64(t0, t2), order));
    storeUnits(to[2] + 4 * f, _mm256_permutevar8x32_epi32(_mm256_unpacklo_epi64(t1, t3), order));
    storeUnits(to[3] + 4 * f, _mm256_permutevar8x32_epi32(_mm256_unpackhi_epi64(t1, t3), order));
  }
  splitUnitsOneByOne<4, 4>(from, f, n, to);
}

void mergeFourWords(const unsigned char* const* from, uint32_t n, unsigned char* to) {
  uint32_t f = 0;
  for (; f + 8 <= n; f += 8) {
    const __m256i u0 = loadUnits(from[0] + 4 * f);
    const __m256i u1 = loadUnits(from[1] + 4 * f);
    const __m256i u2 = loadUnits(from[2] + 4 * f);
    const __m256i u3 = loadUnits(from[3] + 4 * f);
    // Units 0 and 1 (2 and 3) of frames 0 and 1, and 4 and 5, then of frames 2 and 3, and 6 and 7.
    const __m256i t0 = _mm256_unpacklo_epi32(u0, u1);
    const __m256i t1 = _mm256_unpackhi_epi32(u0, u1);
    const __m256i t2 = _mm256_unpacklo_epi32(u2, u3);
    const __m256i t3 = _mm256_unpackhi_epi32(u2, u3);
    // Whole frames: 0 and 4, 1 and 5, 2 and 6, 3 and 7.
    const __m256i s0 = _mm256_unpacklo_epi64(t0, t2);
    const __m256i s1 = _mm256_unpackhi_epi64(t0, t2);
    const __m256i s2 = _mm256_unpacklo_epi64(t1, t3);
    const __m256i s3 = _mm256_unpackhi_epi64(t1, t3);
    unsigned char* at = to + 16 * f;
    storeUnits(at, _mm256_permute2x128_si256(s0, s1, 0x20));
    storeUnits(at + 32, _mm256_permute2x128_si256(s2, s3, 0x20));
    storeUnits(at + 64, _mm256_permute2x128_si256(s0, s1, 0x31));
    storeUnits(at + 96, _mm256_permute2x128_si256(s2, s3, 0x31));
  }
  mergeUnitsOneByOne<4, 4>(from, f, n, to);
}

// Four 8-byte units a frame (eight 32-bit channels), four frames a pass.
void splitFourQuads(const unsigned char* from, uint32_t n, unsigned char* const* to) {
  uint32_t f = 0;
  for (; f + 4 <= n; f += 4) {
    const unsigned char* at = from + 32 * f;
    const __m256i v0 = loadUnits(at);
    const __m256i v1 = loadUnits(at + 32);
    const __m256i v2 = loadUnits(at + 64);
    const __m256i v3 = loadUnits(at + 96);
    // Units 0 (1) of frames 0 and 1 in the low lane, units 2 (3) in the high one; likewise 2 and 3.
    const __m256i t0 = _mm256_unpacklo_epi64(v0, v1);
    const __m256i t1 = _mm256_unpackhi_epi64(v0, v1);
    const __m256i t2 = _mm256_unpacklo_epi64(v2, v3);
    const __m256i t3 = _mm256_unpackhi_epi64(v2, v3);
    storeUnits(to[0] + 8 * f, _mm256_permute2x128_si256(t0, t2, 0x20));
    storeUnits(to[1] + 8 * f, _mm256_permute2x128_si256(t1, t3, 0x20));
    storeUnits(to[2] + 8 * f, _mm256_permute2x128_si256(t0, t2, 0x31));
    storeUnits(to[3] + 8 * f, _mm256_permute2x128_si256(t1, t3, 0x31));
  }
  splitUnitsOneByOne<4, 8>(from, f, n, to);
}

void mergeFourQuads(const unsigned char* const* from, uint32_t n, unsigned char* to) {
  uint32_t f = 0;
  for (; f + 4 <= n; f += 4) {
    const __m256i u0 = loadUnits(from[0] + 8 * f);
    const __m256i u1 = loadUnits(from[1] + 8 * f);
    const __m256i u2 = loadUnits(from[2] + 8 * f);
    const __m256i u3 = loadUnits(from[3] + 8 * f);
    // Units 0 and 1 (2 and 3) of frame 0 in the low lane and of frame 2 in the high; then 1 and 3.
    const __m256i t0 = _mm256_unpacklo_epi64(u0, u1);
    const __m256i t1 = _mm256_unpackhi_epi64(u0, u1);
    const __m256i t2 = _mm256_unpacklo_epi64(u2, u3);
    const __m256i t3 = _mm256_unpackhi_epi64(u2, u3);
    unsigned char* at = to + 32 * f;
    storeUnits(at, _mm256_permute2x128_si256(t0, t2, 0x20));
    storeUnits(at + 32, _mm256_permute2x128_si256(t1, t3, 0x20));
    storeUnits(at + 64, _mm256_permute2x128_si256(t0, t2, 0x31));
    storeUnits(at + 96, _mm256_permute2x128_si256(t1, t3, 0x31));
  }
  mergeUnitsOneByOne<4, 8>(from, f, n, to);
}

// Three 4-byte units a frame (six 16-bit channels), eight frames a pass: unit k of frame j is word
// 3j + k of the pass's three vectors, picked from each and blended.
void splitThreeWords(const unsigned char* from, uint32_t n, unsigned char* const* to) {
  const __m256i pick[3][3] = {
      {_mm256_setr_epi32(0, 3, 6, 0, 0, 0, 0, 0), _mm256_setr_epi32(0, 0, 0, 1, 4, 7, 0, 0),
       _mm256_setr_epi32(0, 0, 0, 0, 0, 0, 2, 5)},
      {_mm256_setr_epi32(1, 4, 7, 0, 0, 0, 0, 0), _mm256_setr_epi32(0, 0, 0, 2, 5, 0, 0, 0),
       _mm256_setr_epi32(0, 0, 0, 0, 0, 0, 3, 6)},
      {_mm256_setr_epi32(2, 5, 0, 0, 0, 0, 0, 0), _mm256_setr_epi32(0, 0, 0, 3, 6, 0, 0, 0),
       _mm256_setr_epi32(0, 0, 0, 0, 0, 1, 4, 7)}};
  uint32_t f = 0;
  for (; f + 8 <= n; f += 8) {
    const unsigned char* at = from + 12 * f;
    const __m256i v[3] = {loadUnits(at), loadUnits(at + 32), loadUnits(at + 64)};
    const auto picked = [&](uint32_t k, uint32_t j) { return _mm256_permutevar8x32_epi32(v[j], pick[k][j]); };
    storeUnits(to[0] + 4 * f,
               _mm256_blend_epi32(_mm256_blend_epi32(picked(0, 0), picked(0, 1), 0x38), picked(0, 2), 0xC0));
    storeUnits(to[1] + 4 * f,
               _mm256_blend_epi32(_mm256_blend_epi32(picked(1, 0), picked(1, 1), 0x18), picked(1, 2), 0xE0));
    storeUnits(to[2] + 4 * f,
               _mm256_blend_epi32(_mm256_blend_epi32(picked(2, 0), picked(2, 1), 0x1C), picked(2, 2), 0xE0));
  }
  splitUnitsOneByOne<3, 4>(from, f, n, to);
}

void mergeThreeWords(const unsigned char* const* from, uint32_t n, unsigned char* to) {
  // Vector j of the pass takes words 8j to 8j + 7 of the frames, word 3i + k being unit k of frame i.
  const __m256i pick[3][3] = {
      {_mm256_setr_epi32(0, 0, 0, 1, 0, 0, 2, 0), _mm256_setr_epi32(0, 0, 0, 0, 1, 0, 0, 2),
       _mm256_setr_epi32(0, 0, 0, 0, 0, 1, 0, 0)},
      {_mm256_setr_epi32(0, 3, 0, 0, 4, 0, 0, 5), _mm256_setr_epi32(0, 0, 3, 0, 0, 4, 0, 0),
       _mm256_setr_epi32(2, 0, 0, 3, 0, 0, 4, 0)},
      {_mm256_setr_epi32(0, 0, 6, 0, 0, 7, 0, 0), _mm256_setr_epi32(5, 0, 0, 6, 0, 0, 7, 0),
       _mm256_setr_epi32(0, 5, 0, 0, 6, 0, 0, 7)}};
  uint32_t f = 0;
  for (; f + 8 <= n; f += 8) {
    const __m256i u[3] = {loadUnits(from[0] + 4 * f), loadUnits(from[1] + 4 * f), loadUnits(from[2] + 4 * f)};
    const auto picked = [&](uint32_t j, uint32_t k) { return _mm256_permutevar8x32_epi32(u[k], pick[j][k]); };
    unsigned char* at = to + 12 * f;
    storeUnits(at, _mm256_blend_epi32(_mm256_blend_epi32(picked(0, 0), picked(0, 1), 0x92), picked(0, 2), 0x24));
    storeUnits(at + 32, _mm256_blend_epi32(_mm256_blend_epi32(picked(1, 0), picked(1, 1), 0x24), picked(1, 2), 0x49));
    storeUnits(at + 64, _mm256_blend_epi32(_mm256_blend_epi32(picked(2, 0), picked(2, 1), 0x49), picked(2, 2), 0x92));
  }
  mergeUnitsOneByOne<3, 4>(from, f, n, to);
}

// Three 8-byte units a frame (six 32-bit channels), four frames a pass: unit k of frame j is
// quadword 3j + k of the pass's three vectors.
void splitThreeQuads(const unsigned char* from, uint32_t n, unsigned char* const* to) {
  uint32_t f = 0;
  for (; f + 4 <= n; f += 4) {
    const unsigned char* at = from + 24 * f;
    const __m256i a = loadUnits(at);
    const __m256i b = loadUnits(at + 32);
    const __m256i c = loadUnits(at + 64);
    // Unit 0: quadwords 0, 3 | 6 | 9; unit 1: 1 | 4, 7 | 10; unit 2: 2 | 5 | 8, 11.
    const __m256i u0 = _mm256_blend_epi32(
        _mm256_blend_epi32(_mm256_permute4x64_epi64(a, _MM_SHUFFLE(0, 0, 3, 0)),
                           _mm256_permute4x64_epi64(b, _MM_SHUFFLE(0, 2, 0, 0)), 0x30),
        _mm256_permute4x64_epi64(c, _MM_SHUFFLE(1, 0, 0, 0)), 0xC0);
    const __m256i u1 = _mm256_blend_epi32(
        _mm256_blend_epi32(_mm256_permute4x64_epi64(a, _MM_SHUFFLE(0, 0, 0, 1)),
                           _mm256_permute4x64_epi64(b, _MM_SHUFFLE(0, 3, 0, 0)), 0x3C),
        _mm256_permute4x64_epi64(c, _MM_SHUFFLE(2, 0, 0, 0)), 0xC0);
    const __m256i u2 = _mm256_blend_epi32(
        _mm256_blend_epi32(_mm256_permute4x64_epi64(a, _MM_SHUFFLE(0, 0, 0, 2)),
                           _mm256_permute4x64_epi64(b, _MM_SHUFFLE(0, 0, 1, 0)), 0x0C),
        _mm256_permute4x64_epi64(c, _MM_SHUFFLE(3, 0, 0, 0)), 0xF0);
    storeUnits(to[0] + 8 * f, u0);
    storeUnits(to[1] + 8 * f, u1);
    storeUnits(to[2] + 8 * f, u2);
  }
  splitUnitsOneByOne<3, 8>(from, f, n, to);
}

void mergeThreeQuads(const unsigned char* const* from, uint32_t n, unsigned char* to) {
  uint32_t f = 0;
  for (; f + 4 <= n; f += 4) {
    const __m256i a = loadUnits(from[0] + 8 * f);
    const __m256i b = loadUnits(from[1] + 8 * f);
    const __m256i c = loadUnits(from[2] + 8 * f);
    // a0 b0 c0 a1 | b1 c1 a2 b2 | c2 a3 b3 c3, quadword by quadword.
    const __m256i v0 = _mm256_blend_epi32(
        _mm256_blend_epi32(_mm256_permute4x64_epi64(a, _MM_SHUFFLE(1, 0, 0, 0)),
                           _mm256_permute4x64_epi64(b, _MM_SHUFFLE(0, 0, 0, 0)), 0x0C),
        _mm256_permute4x64_epi64(c, _MM_SHUFFLE(0, 0, 0, 0)), 0x30);
    const __m256i v1 = _mm256_blend_epi32(
        _mm256_blend_epi32(_mm256_permute4x64_epi64(a, _MM_SHUFFLE(0, 2, 0, 0)),
                           _mm256_permute4x64_epi64(b, _MM_SHUFFLE(2, 0, 0, 1)), 0xC3),
        _mm256_permute4x64_epi64(c, _MM_SHUFFLE(0, 0, 1, 0)), 0x0C);
    const __m256i v2 = _mm256_blend_epi32(
        _mm256_blend_epi32(_mm256_permute4x64_epi64(a, _MM_SHUFFLE(0, 0, 3, 0)),
                           _mm256_permute4x64_epi64(b, _MM_SHUFFLE(0, 3, 0, 0)), 0x30),
        _mm256_permute4x64_epi64(c, _MM_SHUFFLE(3, 0, 0, 2)), 0xC3);
    unsigned char* at = to + 24 * f;
    storeUnits(at, v0);
    storeUnits(at + 32, v1);
    storeUnits(at + 64, v2);
  }
  mergeUnitsOneByOne<3, 8>(from, f, n, to);
}

}  // namespace
#endif

namespace torqen {
#if defined(__AVXVNNI__)
const VariantRuns kAvxVnniRuns{tableRuns<Dot, int16_t>(), tableRuns<Dot, int32_t>()};
#else
const VariantRuns kAvx2Runs{tableRuns<Dot, int16_t>(), tableRuns<Dot, int32_t>()};

// Eight frames a pass: each 128-bit lane loads two whole frames of six bytes, whose samples of the
// converter one shuffle moves to the lane's start, and the lanes' pieces are put in order. A pass
// reads 52 bytes from its first frame, which the frames after it still hold while ten are left.
void takeThreeChannelFrames(const unsigned char* from, uint32_t channels, uint32_t n, int16_t* to) {
  const auto load = [](const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  const auto twoPairs = [&](const unsigned char* p) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(load(p)), load(p + 12), 1);
  };
  uint32_t f = 0;
  if (channels == 2) {
    // Each lane's two frames' first samples, four bytes each, in its low eight bytes.
    const __m256i pick = _mm256_setr_epi8(0, 1, 2, 3, 6, 7, 8, 9, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 2, 3, 6, 7, 8,
                                          9, -1, -1, -1, -1, -1, -1, -1, -1);
    for (; f + 10 <= n; f += 8, from += 48, to += 16) {
      const __m256i a = _mm256_shuffle_epi8(twoPairs(from), pick);
      const __m256i b = _mm256_shuffle_epi8(twoPairs(from + 24), pick);
      store8(to, _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(a, b), 0xD8));
    }
    for (; f < n; ++f, from += 6, to += 2) {
      std::memcpy(to, from, 2 * sizeof(int16_t));
    }
    return;
  }
  // Each lane's two frames' samples, two bytes each, in its low four bytes.
  const __m256i pick = _mm256_setr_epi8(0, 1, 6, 7, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 6, 7, -1, -1,
                                        -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 0, 4, 1, 5);
  for (; f + 10 <= n; f += 8, from += 48, to += 8) {
    const __m256i a = _mm256_shuffle_epi8(twoPairs(from), pick);
    const __m256i b = _mm256_shuffle_epi8(twoPairs(from + 24), pick);
    const __m256i both = _mm256_permutevar8x32_epi32(_mm256_unpacklo_epi32(a, b), order);
    store4(to, _mm256_castsi256_si128(both));
  }
  for (; f < n; ++f, from += 6, ++to) {
    std::memcpy(to, from, sizeof(int16_t));
  }
}

void splitStereoFrames(const unsigned char* from, uint32_t channels, uint32_t sample_bytes, uint32_t n,
                       unsigned char* const* to) {
  if (sample_bytes == 2) {
    channels == 8 ? splitFourWords(from, n, to) : splitThreeWords(from, n, to);
  } else {
    channels == 8 ? splitFourQuads(from, n, to) : splitThreeQuads(from, n, to);
  }
}

void mergeStereoFrames(const unsigned char* const* from, uint32_t channels, uint32_t sample_bytes, uint32_t n,
                       unsigned char* to) {
  if (sample_bytes == 2) {
    channels == 8 ? mergeFourWords(from, n, to) : mergeThreeWords(from, n, to);
  } else {
    channels == 8 ? mergeFourQuads(from, n, to) : mergeThreeQuads(from, n, to);
  }
}
#endif
}  // namespace torqen
