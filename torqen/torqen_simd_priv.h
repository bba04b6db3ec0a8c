// The vectorised table kernels, one build per instruction set, each in its own source file
// compiled for its instruction set (the AVX2 file twice, the second time with AVX-VNNI, whose
// build exports `kAvxVnniRuns`). Those files include nothing of the library but this header,
// and everything here has internal linkage, so no function of ours is ever shared between code
// built for different instruction sets.
//
// The frame loop is the scalar kernel's, step for step; only the sum of a frame is vectorised.
// Integer sums do not depend on their order as long as no partial sum overflows, so the output is
// the same to the last bit: with 16-bit samples each tap pair is summed in 32 bits and shifted
// right by 8 before it is added, as the scalar kernel does; with 32-bit samples every product goes
// into a 64-bit sum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace torqen {

// Coefficient rows are padded with zero taps to whole multiples of this many taps.
constexpr uint32_t kRowAlign = 4;
// Wider filters take more than the history could feed.
constexpr uint32_t kMaxRowWidth = 512;
// Rows a variant arranges for a whole run (when the phase never changes) are at most this wide,
// and take at most eight entries a tap.
constexpr uint32_t kMaxArrangedWidth = 128;
constexpr uint32_t kArrangedEntries = 8 * kMaxArrangedWidth;

// One run of the table kernel, in plain data. Samples are 16-bit (format 0) or 32-bit.
template <typename Sample>
struct TableJob {
  const Sample* past;   // the oldest frame of the first output's left wing
  const Sample* stop;   // the loop ends once `past` reaches it
  uint32_t span;        // samples from the oldest frame of the left wing to the newest of the right
  const int16_t* coef;  // the table's coefficients from phase 0
  const int16_t* rows;  // coefficients by phase, `width` taps each, or null
  uint32_t grid;        // phases from one row to the next
  uint32_t taps;
  uint32_t width;
  int32_t phases;
  int32_t phase_step;
  uint32_t advance;  // samples the left wing moves per output beyond the phase's carry
  int32_t gain;
  Sample* out;
  uint32_t out_channels;
  uint32_t free_frames;
  int32_t phase;     // in: the first output's phase; out: the next one's
  uint32_t written;  // out
  // Work memory after the rows where a variant may keep them in a form of its own, made by the
  // first run that wants it and kept while the rows stay; the state is 0 whenever the rows are
  // laid out anew, and what else it holds is the variant's to say (in and out).
  unsigned char* derived;
  uint32_t derived_bytes;
  uint32_t derived_state;
};

// Runs a job for a stereo history, a mono history to a mono output, or a mono history to both
// channels of a stereo output. Null where a variant leaves the sample width to the scalar kernel.
template <typename Sample>
struct TableRuns {
  void (*stereo)(TableJob<Sample>* job);
  void (*mono)(TableJob<Sample>* job);
  void (*mono_to_both)(TableJob<Sample>* job);
};

struct VariantRuns {
  TableRuns<int16_t> narrow;
  TableRuns<int32_t> wide;
};

#if defined(__x86_64__)
extern const VariantRuns kSse2Runs;
extern const VariantRuns kAvx2Runs;
extern const VariantRuns kAvxVnniRuns;
// A multichannel stream's 16-bit frames of three channels, read in place by the converter of two
// of them (`channels` 2, `from` at the frame's first sample) or of the last (1, at its last):
// copies that converter's samples of `n` frames into frames of its own. Built with AVX2, for the
// variants that run it.
void takeThreeChannelFrames(const unsigned char* from, uint32_t channels, uint32_t n, int16_t* to);
// A multichannel stream's frames of six or eight samples of `sample_bytes` (2 or 4) each: `n` of them
// split into its three or four stereo converters' histories at `to`, or each converter's `n` output
// frames at `from` merged into the stream's frames at `to`. Built with AVX2, for the variants that
// run it.
void splitStereoFrames(const unsigned char* from, uint32_t channels, uint32_t sample_bytes, uint32_t n,
                       unsigned char* const* to);
void mergeStereoFrames(const unsigned char* const* from, uint32_t channels, uint32_t sample_bytes, uint32_t n,
                       unsigned char* to);
#elif defined(__arm__)
extern const VariantRuns kNeonRuns;
#endif

namespace {

// The scalar kernels' scaling, 16-bit: (((acc x gain) >> 16) + 16) >> 5 as one rounding shift.
inline int16_t scaleTable(int32_t acc, int32_t gain) {
  const int64_t y = (int64_t{acc} * static_cast<int16_t>(gain) + (1 << 20)) >> 21;
  return static_cast<int16_t>(y < -32768 ? -32768 : (y > 32767 ? 32767 : y));
}

// 32-bit: ((acc >> 14) x gain + 16384) >> 15.
inline int32_t scaleTable(int64_t acc, int32_t gain) {
  const int64_t y = ((acc >> 14) * gain + 16384) >> 15;
  return static_cast<int32_t>(y < INT32_MIN ? INT32_MIN : (y > INT32_MAX ? INT32_MAX : y));
}

// The taps of phase `p` with the stride of the table, padded with zeros.
inline void gatherTaps(const int16_t* coef, int32_t p, int32_t phases, uint32_t taps, uint32_t width, int16_t* row) {
  const int16_t* c = coef + p;
  uint32_t k = 0;
  for (; k < taps; ++k, c += phases) {
    row[k] = *c;
  }
  for (; k < width; ++k) {
    row[k] = 0;
  }
}

// A `Dot` may scale both channels of a 16-bit stereo frame at once with `scaleStereo(sum, gain, out)`;
// it must give what `scaleTable` gives. Its other flags: `kArranges` (rows arranged once for a run
// on one pair of rows, `arrange` and `sumArranged`), `kSumsTwoMono` (two 16-bit mono frames at
// once, `sumTwo` and `sumTwoArranged`) and `kReadsReversed` (a 16-bit run on one pair of rows reads
// its right wings from a reversed copy of the history, `reverse`, `sumReversed`, and
// `putFourReversed` and `putEightReversed`, which sum and scale four and eight 16-bit mono frames,
// and `putFourStereoReversed` four stereo ones,
// where `runHalving`, which runs a job that halves the rate itself, answers false)
// and `kPutsTwoWideStereo` (a 32-bit stereo run on one pair of rows sums and scales its frames two
// at a time, `putWideStereoPairs`). `kRunsWideStereoOnRows` and `kRunsWideStereoOnePhase` say that
// the variant runs 32-bit stereo frames on the rows' grid, or on one pair of rows, itself
// (`runWideStereoOnRows`, `runWideStereoOnePhase`), each answering false where it leaves the job to
// the loops here, and `kRunsWideMono` the same of 32-bit frames on one record a window, each
// channel's own, to an output of as many channels (`runWideMono<Channels>`).
template <typename Dot, typename Sample, uint32_t Channels, bool ToBoth, typename Sum>
inline Sample* put(Sample* out, const Sum* sum, int32_t gain, uint32_t out_channels) {
  if constexpr (Channels == 2 && sizeof(Sample) == 2 && Dot::kScalesStereo) {
    Dot::scaleStereo(sum, gain, out);
    return out + out_channels;
  }
  for (uint32_t ch = 0; ch < Channels; ++ch) {
    const Sample y = scaleTable(sum[ch], gain);
    out[ch] = y;
    if (ToBoth) {
      out[1] = y;
    }
  }
  return out + out_channels;
}

// `Dot::sum<Channels>(past, future_last, hl, hr, width, sum)` sums one frame of every history
// channel. On the rows' grid both wings' rows move with the phase, the right one against it.
// `FixedWidth`, when not 0, is the rows' width known at compile time: the sums of the common
// filters then run without loop control.
template <typename Dot, typename Sample, uint32_t Channels, bool ToBoth, uint32_t FixedWidth>
void runOnRows(TableJob<Sample>* job) {
  using Sum = decltype(Dot::sumOf(Sample{}));
  const Sample* past = job->past;
  const Sample* const stop = job->stop;
  const uint32_t span = job->span;
  const int32_t phases = job->phases;
  const int32_t step = job->phase_step;
  const uint32_t width = FixedWidth != 0 ? FixedWidth : job->width;
  const uint32_t advance = job->advance;
  const int32_t gain = job->gain;
  const uint32_t out_channels = job->out_channels;
  const uint32_t free_frames = job->free_frames;
  const int32_t grid = static_cast<int32_t>(job->grid);
  Sample* out = job->out;
  int32_t p = job->phase;
  const int32_t row = p / grid;
  const int16_t* hl = job->rows + static_cast<uint32_t>(row) * width;
  const int16_t* hr = job->rows + static_cast<uint32_t>(phases / grid - row) * width;
  const ptrdiff_t move = static_cast<ptrdiff_t>(step / grid) * static_cast<ptrdiff_t>(width);
  const ptrdiff_t wrap = static_cast<ptrdiff_t>(phases / grid) * static_cast<ptrdiff_t>(width);
  uint32_t written = 0;
  do {
    Sum sum[2];
    Dot::template sum<Channels>(past, past + span, hl, hr, width, sum);
    out = put<Dot, Sample, Channels, ToBoth>(out, sum, gain, out_channels);
    ++written;
    p += step;
    hl += move;
    hr -= move;
    past += advance;
    if (p < 0) {
      p += phases;
      hl += wrap;
      hr -= wrap;
      past += Channels;
    }
  } while (written < free_frames && past < stop);
  job->past = past;
  job->phase = p;
  job->written = written;
}

// `runOnRows` for a mono history to a mono output, two frames a pass while two fit: the second
// frame's phase, rows and past follow from the first's exactly as the single loop moves them.
template <typename Dot, uint32_t FixedWidth>
void runMonoOnRowsInTwos(TableJob<int16_t>* job) {
  const int16_t* past = job->past;
  const int16_t* const stop = job->stop;
  const uint32_t span = job->span;
  const int32_t phases = job->phases;
  const int32_t step = job->phase_step;
  const uint32_t width = FixedWidth != 0 ? FixedWidth : job->width;
  const uint32_t advance = job->advance;
  const int32_t gain = job->gain;
  const uint32_t free_frames = job->free_frames;
  const int32_t grid = static_cast<int32_t>(job->grid);
  int16_t* out = job->out;
  int32_t p = job->phase;
  const int32_t row = p / grid;
  const int16_t* hl = job->rows + static_cast<uint32_t>(row) * width;
  const int16_t* hr = job->rows + static_cast<uint32_t>(phases / grid - row) * width;
  const ptrdiff_t move = static_cast<ptrdiff_t>(step / grid) * static_cast<ptrdiff_t>(width);
  const ptrdiff_t wrap = static_cast<ptrdiff_t>(phases / grid) * static_cast<ptrdiff_t>(width);
  uint32_t written = 0;
  do {
    int32_t p2 = p + step;
    const int16_t* hl2 = hl + move;
    const int16_t* hr2 = hr - move;
    const int16_t* past2 = past + advance;
    if (p2 < 0) {
      p2 += phases;
      hl2 += wrap;
      hr2 -= wrap;
      past2 += 1;
    }
    int32_t sum[2];
    if (written + 1 < free_frames && past2 < stop) {
      Dot::sumTwo(past, past + span, hl, hr, past2, past2 + span, hl2, hr2, width, sum);
      Dot::scaleStereo(sum, gain, out);
      out += 2;
      written += 2;
      p = p2 + step;
      hl = hl2 + move;
      hr = hr2 - move;
      past = past2 + advance;
      if (p < 0) {
        p += phases;
        hl += wrap;
        hr -= wrap;
        past += 1;
      }
    } else {
      Dot::template sum<1>(past, past + span, hl, hr, width, sum);
      *out++ = scaleTable(sum[0], gain);
      ++written;
      p = p2;
      hl = hl2;
      hr = hr2;
      past = past2;
    }
  } while (written < free_frames && past < stop);
  job->past = past;
  job->phase = p;
  job->written = written;
}

// Phases off the rows' grid (after a rate ramp handed over) gather their taps frame by frame.
template <typename Dot, typename Sample, uint32_t Channels, bool ToBoth>
void runGathering(TableJob<Sample>* job) {
  using Sum = decltype(Dot::sumOf(Sample{}));
  const Sample* past = job->past;
  const int32_t phases = job->phases;
  const uint32_t width = job->width;
  Sample* out = job->out;
  int32_t p = job->phase;
  alignas(32) int16_t left[kMaxRowWidth];
  alignas(32) int16_t right[kMaxRowWidth];
  uint32_t written = 0;
  do {
    gatherTaps(job->coef, p, phases, job->taps, width, left);
    gatherTaps(job->coef, phases - p, phases, job->taps, width, right);
    Sum sum[2];
    Dot::template sum<Channels>(past, past + job->span, left, right, width, sum);
    out = put<Dot, Sample, Channels, ToBoth>(out, sum, job->gain, job->out_channels);
    ++written;
    p += job->phase_step;
    past += job->advance;
    if (p < 0) {
      p += phases;
      past += Channels;
    }
  } while (written < job->free_frames && past < job->stop);
  job->past = past;
  job->phase = p;
  job->written = written;
}

// Samples of the reversed copy a run on one pair of rows makes at a time.
constexpr uint32_t kReversedSamples = 1024;

// A 16-bit run on one pair of rows with the right wings read from the history reversed a stretch
// at a time: every output of the run steps the same `advance`, so each stretch serves a known count
// of them, and the reversal of a sample is paid once instead of once for every output whose wing
// holds it. Mono frames go in eights, then fours. The frames and their number are those of
// `runOnePhase`; false where a stretch would not hold two outputs.
template <typename Dot, uint32_t Channels, bool ToBoth, uint32_t FixedWidth>
bool runOnePhaseReversed(TableJob<int16_t>* job, const int16_t* arranged) {
  const uint32_t width = FixedWidth != 0 ? FixedWidth : job->width;
  const uint32_t advance = job->advance;
  const uint32_t wing = Channels * width;
  if (advance == 0 || wing >= kReversedSamples || (kReversedSamples - wing) / advance < 1) {
    return false;
  }
  // Outputs in one stretch, a multiple of four where it holds four, so that mono ones go in fours.
  uint32_t chunk = (kReversedSamples - wing) / advance + 1;
  chunk = chunk < 256 ? chunk : 256;
  chunk = chunk < 4 ? chunk : chunk & ~3u;
  const int16_t* past = job->past;
  const uint32_t span = job->span;
  // As many outputs as the loop would make: at least one, then while room and input last.
  uint32_t total = 0;
  if (past < job->stop) {
    total = static_cast<uint32_t>((job->stop - past + advance - 1) / advance);
  }
  total = total < job->free_frames ? total : job->free_frames;
  total = total > 0 ? total : 1;
  const int32_t gain = job->gain;
  const uint32_t out_channels = job->out_channels;
  int16_t* out = job->out;
  alignas(32) int16_t reversed[kReversedSamples];
  for (uint32_t done = 0; done < total;) {
    const uint32_t n = total - done < chunk ? total - done : chunk;
    // The stretch's newest frame is its last output's tap 0 of the right wing; the first output's
    // right wing lies at its far end.
    Dot::template reverse<Channels>(past + (n - 1) * advance + span, (n - 1) * advance / Channels + width, reversed);
    const int16_t* future = reversed + (n - 1) * advance;
    uint32_t i = 0;
    if constexpr (Channels == 1 && !ToBoth) {
      for (; i + 7 < n; i += 8) {
        Dot::putEightReversed(past, future, advance, arranged, width, gain, out);
        out += 8;
        past += 8 * advance;
        future -= 8 * advance;
      }
      for (; i + 3 < n; i += 4) {
        Dot::putFourReversed(past, future, advance, arranged, width, gain, out);
        out += 4;
        past += 4 * advance;
        future -= 4 * advance;
      }
    }
    if constexpr (Channels == 2) {
      for (; i + 3 < n; i += 4) {
        Dot::putFourStereoReversed(past, future, advance, arranged, width, gain, out);
        out += 8;
        past += 4 * advance;
        future -= 4 * advance;
      }
    }
    for (; i < n; ++i) {
      int32_t sum[2];
      Dot::template sumReversed<Channels>(past, future, arranged, width, sum);
      out = put<Dot, int16_t, Channels, ToBoth>(out, sum, gain, out_channels);
      past += advance;
      future -= advance;
    }
    done += n;
  }
  job->past = past;
  job->written = total;
  return true;
}

// A run on one pair of rows keeps the pair arranged in the work memory after the rows, with the
// phase and width it was made for and a state naming the arrangement's channels and sample width,
// so that the calls after the first skip gathering and arranging it (a short call spends a tenth of
// its time there and more with stereo frames).
constexpr uint32_t kArrangementKept = 0x41524E00u;
constexpr uint32_t kKeptEntriesAt = 32;  // bytes from the start of the kept block

template <uint32_t Channels, typename Sample>
constexpr uint32_t kArrangementState = kArrangementKept | Channels << 4 | sizeof(Sample);

// The run's pair of rows, gathered at its phase and arranged for the sums of `Channels` channels.
template <typename Dot, uint32_t Channels, typename Sample>
void arrangeRows(const TableJob<Sample>& job, uint32_t width, int16_t* to) {
  alignas(32) int16_t left[kMaxArrangedWidth];
  alignas(32) int16_t right[kMaxArrangedWidth];
  gatherTaps(job.coef, job.phase, job.phases, job.taps, width, left);
  gatherTaps(job.coef, job.phases - job.phase, job.phases, job.taps, width, right);
  Dot::template arrange<Channels, Sample>(left, right, width, to);
}

// The kept arrangement, made first where the state or its phase and width are not this run's; made
// in `local` where the memory is too small, and with 32-bit samples, whose variant kernels keep
// records of their own there and would take turns with it.
template <typename Dot, uint32_t Channels, typename Sample>
const int16_t* keptArrangement(TableJob<Sample>* job, uint32_t width, int16_t* local) {
  if (sizeof(Sample) != 2 || job->derived == nullptr ||
      job->derived_bytes < kKeptEntriesAt + kArrangedEntries * sizeof(int16_t)) {
    arrangeRows<Dot, Channels>(*job, width, local);
    return local;
  }
  constexpr uint32_t kState = kArrangementState<Channels, Sample>;
  auto* entries = reinterpret_cast<int16_t*>(job->derived + kKeptEntriesAt);
  const int32_t made_for[2] = {job->phase, static_cast<int32_t>(width)};
  int32_t kept_for[2];
  std::memcpy(kept_for, job->derived, sizeof(kept_for));
  if (job->derived_state == kState && kept_for[0] == made_for[0] && kept_for[1] == made_for[1]) {
    return entries;
  }
  arrangeRows<Dot, Channels>(*job, width, entries);
  std::memcpy(job->derived, made_for, sizeof(made_for));
  job->derived_state = kState;
  return entries;
}

// Without a phase step (downsampling by a whole ratio) every output of the run uses the same two
// rows: a variant that can arranges their coefficients once, in the order its sums take them.
template <typename Dot, typename Sample, uint32_t Channels, bool ToBoth, uint32_t FixedWidth>
void runOnePhase(TableJob<Sample>* job) {
  using Sum = decltype(Dot::sumOf(Sample{}));
  if constexpr (sizeof(Sample) == 4 && Channels == 2 && Dot::kRunsWideStereoOnePhase) {
    if (Dot::runWideStereoOnePhase(job)) {
      return;
    }
  }
  if constexpr (sizeof(Sample) == 2 && Dot::kReadsReversed) {
    if (Dot::template runHalving<Channels, ToBoth>(job)) {
      return;
    }
  }
  const uint32_t width = FixedWidth != 0 ? FixedWidth : job->width;
  alignas(32) int16_t local[kArrangedEntries];
  const int16_t* arranged = keptArrangement<Dot, Channels>(job, width, local);
  if constexpr (sizeof(Sample) == 2 && Dot::kReadsReversed) {
    if (runOnePhaseReversed<Dot, Channels, ToBoth, FixedWidth>(job, arranged)) {
      return;
    }
  }
  const Sample* past = job->past;
  const Sample* const stop = job->stop;
  const uint32_t span = job->span;
  const uint32_t advance = job->advance;
  const int32_t gain = job->gain;
  const uint32_t out_channels = job->out_channels;
  const uint32_t free_frames = job->free_frames;
  Sample* out = job->out;
  uint32_t written = 0;
  if constexpr (sizeof(Sample) == 4 && Channels == 2 && Dot::kPutsTwoWideStereo) {
    // Two frames a pass while two fit, where the variant's pairs take the gain and the span.
    if (gain >= 0 && 2 * width <= span) {
      uint32_t pairs = 0;
      while (2 * pairs + 1 < free_frames && past + (2 * pairs + 1) * advance < stop) {
        ++pairs;
      }
      alignas(32) int16_t left[kMaxArrangedWidth];
      alignas(32) int16_t right[kMaxArrangedWidth];
      gatherTaps(job->coef, job->phase, job->phases, job->taps, width, left);
      gatherTaps(job->coef, job->phases - job->phase, job->phases, job->taps, width, right);
      Dot::putWideStereoPairs(past, pairs, span, advance, left, right, arranged, width, gain, out, out_channels);
      written = 2 * pairs;
      out += written * out_channels;
      past += written * advance;
      if (written > 0 && (written == free_frames || past >= stop)) {
        job->past = past;
        job->written = written;
        return;
      }
    }
  }
  do {
    Sum sum[2];
    Dot::template sumArranged<Channels>(past, past + span, arranged, width, sum);
    out = put<Dot, Sample, Channels, ToBoth>(out, sum, gain, out_channels);
    ++written;
    past += advance;
  } while (written < free_frames && past < stop);
  job->past = past;
  job->written = written;
}

// `runOnePhase` for a mono history to a mono output, two frames a pass while two fit.
template <typename Dot, uint32_t FixedWidth>
void runMonoOnePhaseInTwos(TableJob<int16_t>* job) {
  if constexpr (Dot::kReadsReversed) {
    if (Dot::template runHalving<1, false>(job)) {
      return;
    }
  }
  const uint32_t width = FixedWidth != 0 ? FixedWidth : job->width;
  alignas(32) int16_t local[kArrangedEntries];
  const int16_t* arranged = keptArrangement<Dot, 1>(job, width, local);
  if constexpr (Dot::kReadsReversed) {
    if (runOnePhaseReversed<Dot, 1, false, FixedWidth>(job, arranged)) {
      return;
    }
  }
  const int16_t* past = job->past;
  const int16_t* const stop = job->stop;
  const uint32_t span = job->span;
  const uint32_t advance = job->advance;
  const int32_t gain = job->gain;
  const uint32_t free_frames = job->free_frames;
  int16_t* out = job->out;
  uint32_t written = 0;
  do {
    const int16_t* past2 = past + advance;
    int32_t sum[2];
    if (written + 1 < free_frames && past2 < stop) {
      Dot::sumTwoArranged(past, past + span, past2, past2 + span, arranged, width, sum);
      Dot::scaleStereo(sum, gain, out);
      out += 2;
      written += 2;
      past = past2 + advance;
    } else {
      Dot::template sumArranged<1>(past, past + span, arranged, width, sum);
      *out++ = scaleTable(sum[0], gain);
      ++written;
      past = past2;
    }
  } while (written < free_frames && past < stop);
  job->past = past;
  job->written = written;
}

// A mono stream's table kernel for a `Dot` that sums two frames at once; otherwise as `runTable`.
template <typename Dot>
void runMonoInTwos(TableJob<int16_t>* job) {
  static_assert(Dot::kScalesStereo, "two mono frames are scaled as one stereo frame");
  const int32_t p = job->phase;
  if constexpr (Dot::kArranges) {
    if (job->phase_step == 0 && job->width <= kMaxArrangedWidth && p >= 0 && p <= job->phases) {
      switch (job->width) {
        case 36:
          return runMonoOnePhaseInTwos<Dot, 36>(job);
        case 52:
          return runMonoOnePhaseInTwos<Dot, 52>(job);
        default:
          return runMonoOnePhaseInTwos<Dot, 0>(job);
      }
    }
  }
  if (job->rows != nullptr && p >= 0 && p <= job->phases && p % static_cast<int32_t>(job->grid) == 0) {
    switch (job->width) {
      case 20:
        return runMonoOnRowsInTwos<Dot, 20>(job);
      case 36:
        return runMonoOnRowsInTwos<Dot, 36>(job);
      case 52:
        return runMonoOnRowsInTwos<Dot, 52>(job);
      default:
        return runMonoOnRowsInTwos<Dot, 0>(job);
    }
  }
  runGathering<Dot, int16_t, 1, false>(job);
}

// The padded widths of the upsampling filter (17 taps) and of the downsampling filters of the
// 44.1k/48k family, 2:1 and 3:1 (19, 34 and 51 taps).
template <typename Dot, typename Sample, uint32_t Channels, bool ToBoth>
void runTable(TableJob<Sample>* job) {
  const int32_t p = job->phase;
  if constexpr (!ToBoth && sizeof(Sample) == 4 && Dot::kRunsWideMono) {
    if (Dot::template runWideMono<Channels>(job)) {
      return;
    }
  }
  if constexpr (Channels == 1 && !ToBoth && sizeof(Sample) == 2 && Dot::kSumsTwoMono) {
    if (job->out_channels == 1) {
      return runMonoInTwos<Dot>(job);
    }
  }
  if constexpr (Dot::kArranges) {
    if (job->phase_step == 0 && job->width <= kMaxArrangedWidth && p >= 0 && p <= job->phases) {
      switch (job->width) {
        case 36:
          return runOnePhase<Dot, Sample, Channels, ToBoth, 36>(job);
        case 52:
          return runOnePhase<Dot, Sample, Channels, ToBoth, 52>(job);
        default:
          return runOnePhase<Dot, Sample, Channels, ToBoth, 0>(job);
      }
    }
  }
  if (job->rows != nullptr && p >= 0 && p <= job->phases && p % static_cast<int32_t>(job->grid) == 0) {
    if constexpr (Channels == 2 && sizeof(Sample) == 4 && Dot::kRunsWideStereoOnRows) {
      if (Dot::runWideStereoOnRows(job)) {
        return;
      }
    }
    switch (job->width) {
      case 20:
        return runOnRows<Dot, Sample, Channels, ToBoth, 20>(job);
      case 36:
        return runOnRows<Dot, Sample, Channels, ToBoth, 36>(job);
      case 52:
        return runOnRows<Dot, Sample, Channels, ToBoth, 52>(job);
      default:
        return runOnRows<Dot, Sample, Channels, ToBoth, 0>(job);
    }
  } else {
    runGathering<Dot, Sample, Channels, ToBoth>(job);
  }
}

template <typename Dot, typename Sample>
constexpr TableRuns<Sample> tableRuns() {
  return TableRuns<Sample>{runTable<Dot, Sample, 2, false>, runTable<Dot, Sample, 1, false>,
                           runTable<Dot, Sample, 1, true>};
}

}  // namespace

}  // namespace torqen
