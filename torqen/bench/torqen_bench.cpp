// Measures libtorqen32 beside libsoxr, libsamplerate and speexdsp on the same rate pairs, sample
// widths and channel counts: quality (passband, edge, rejection, THD+N, droop, alias, latency),
// speed on one core and instructions per output frame (under callgrind).
//
//   torqen_bench <report dir>                 quality, speed and instruction counts; writes results.md
//                                             and response.csv there
//   torqen_bench <report dir> <torqen_count for the board>
//                                             the same, and instruction counts of libtorqen32's kernel
//                                             variants on the board's processor under qemu
//   torqen_bench --speed                      the speed tables alone, on standard output
//   torqen_bench --case <pair> <bits> <channels> [block frames]
//                                             one case of the speed table: each converter's frames per
//                                             second and libtorqen32's ratios to soxr quick and high
//   torqen_bench --help                       the usage
//   torqen_bench --count <converter> <pair> <bits> <channels> [block frames]
//                                             one stream for callgrind (run by the report itself)
//
// Speed is measured as a converter's users see it: every converter is opened and warmed before any
// timing, its output goes to room allocated once, the time is the CPU time of the converting thread,
// and the converters of a case take turns, round after round, so that a busy machine slows them
// alike. Ratios are taken within each round and their median printed. The report states the build
// it measured: torqen/bench/run builds as scripts/run and the board build do (RelWithDebInfo).
#include <samplerate.h>
#include <soxr.h>
#include <speex/speex_resampler.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "torqen/bench/torqen_bench_peers.h"
#include "torqen/bench/torqen_bench_quality.h"
#include "torqen/torqen_multi.h"
#include "torqen/torqen_signal.h"

namespace {

using torqen_bench::ConverterKind;
using torqen_bench::Family;
using torqen_bench::Measure;
using torqen_bench::RatePair;
using torqen_bench::Resampler;

const RatePair kPairs[] = {{44100, 48000}, {48000, 44100}, {32000, 48000},
                           {48000, 16000}, {96000, 48000}, {44056, 48000}};

constexpr int kVariantAvxVnni = static_cast<int>(torqen_signal::KernelVariant::kAvxVnni);
constexpr int kVariantAvx2 = static_cast<int>(torqen_signal::KernelVariant::kAvx2);
constexpr int kVariantSse2 = static_cast<int>(torqen_signal::KernelVariant::kSse2);
constexpr int kVariantScalar = static_cast<int>(torqen_signal::KernelVariant::kScalar);

// libtorqen32's variants best first: the first that runs is the one a converter chooses at open.
constexpr ConverterKind kKinds[] = {
    {"libtorqen32", Family::Torqen, -1, Measure::Quality},
    {"libtorqen32 AVX-VNNI", Family::Torqen, kVariantAvxVnni, Measure::Speed},
    {"libtorqen32 AVX2", Family::Torqen, kVariantAvx2, Measure::Speed},
    {"libtorqen32 SSE2", Family::Torqen, kVariantSse2, Measure::Speed},
    {"libtorqen32 scalar", Family::Torqen, kVariantScalar, Measure::Speed},
    {"soxr quick", Family::Soxr, SOXR_QQ},
    {"soxr low", Family::Soxr, SOXR_LQ},
    {"soxr medium", Family::Soxr, SOXR_MQ},
    {"soxr high (default)", Family::Soxr, SOXR_HQ},
    {"soxr matched", Family::Soxr, torqen_bench::kSoxrMatched},
    {"libsamplerate sinc fastest", Family::Samplerate, SRC_SINC_FASTEST},
    {"libsamplerate sinc best", Family::Samplerate, SRC_SINC_BEST_QUALITY},
    {"speexdsp 3", Family::Speex, 3},
    {"speexdsp 4 (default)", Family::Speex, SPEEX_RESAMPLER_QUALITY_DEFAULT},
};
constexpr size_t kindIndex(Family family, int setting) {
  for (size_t i = 0; i < std::size(kKinds); ++i) {
    if (kKinds[i].family == family && kKinds[i].setting == setting) {
      return i;
    }
  }
  return std::size(kKinds);
}
constexpr size_t kQuick = kindIndex(Family::Soxr, SOXR_QQ);
constexpr size_t kHigh = kindIndex(Family::Soxr, SOXR_HQ);
static_assert(kQuick < std::size(kKinds) && kHigh < std::size(kKinds), "the peers the ratios are taken against");

// The columns of the speed table.
struct Column {
  int bits;
  uint32_t channels;
  const char* title;
};
const Column kSpeedColumns[] = {{16, 1, "16-bit 1ch"}, {16, 2, "2ch"}, {16, 3, "3ch"}, {16, 6, "6ch"}, {16, 8, "8ch"},
                                {32, 1, "32-bit 1ch"}, {32, 2, "2ch"}, {32, 6, "6ch"}, {32, 8, "8ch"}};
const Column kCountColumns[] = {
    {16, 1, "16-bit 1ch"}, {16, 2, "2ch"}, {16, 6, "6ch"}, {32, 1, "32-bit 1ch"}, {32, 2, "2ch"}};

constexpr size_t kBlock = 1024;
// The most channels a stream of the library takes, through its paired converters.
constexpr unsigned long kMaxChannels = 2 * TORQEN_MULTI_MAX_INSTANCES;
// The short blocks of a low-latency audio path, which pay a call's set-up for few frames.
constexpr size_t kShortBlock = 64;
// Many short rounds: on a busy machine a round's converters share its conditions, and the median of
// many per-round ratios settles where a few long rounds would not.
constexpr int kRounds = 21;
// Input of one timed stream, in seconds at the input rate.
constexpr double kStreamSeconds = 0.25;

template <typename Sample>
std::vector<Sample> noiseInput(size_t frames, uint32_t channels) {
  std::vector<Sample> v(frames * channels);
  uint32_t x = 1;
  for (auto& s : v) {
    x = x * 1664525u + 1013904223u;
    s = static_cast<Sample>(static_cast<int32_t>(x) >> (sizeof(Sample) == 2 ? 18 : 2));
  }
  return v;
}

size_t outputRoom(const RatePair& r, size_t block) {
  return block * r.out / r.in + 64;
}

// The whole input in blocks of `block` frames, every output frame written over the same room;
// returns the output frames.
size_t streamInto(Resampler& r, const void* in, size_t frames, uint32_t channels, int bits, size_t block, void* room,
                  size_t room_frames) {
  const size_t frame_bytes = channels * static_cast<size_t>(bits / 8);
  const auto* bytes = static_cast<const uint8_t*>(in);
  size_t produced = 0;
  for (size_t fed = 0; fed < frames; fed += block) {
    const size_t n = std::min(block, frames - fed);
    size_t done = 0;
    while (done < n) {
      size_t used = 0;
      const size_t got = r.run(bytes + (fed + done) * frame_bytes, n - done, &used, room, room_frames);
      produced += got;
      done += used;
      if (used == 0 && got == 0) {
        break;
      }
    }
  }
  return produced;
}

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? NAN : (n % 2 != 0 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// Half the range of the rounds, against their median.
double spread(const std::vector<double>& v) {
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  return (*hi - *lo) / 2 / median(v);
}

// A converter timed in a case, and the blocks it is given.
struct Timed {
  size_t kind;
  size_t block;
};

// Every converter that is timed, in blocks of kBlock frames: entry i is kind i.
std::vector<Timed> everyKind() {
  std::vector<Timed> t;
  for (size_t ki = 0; ki < std::size(kKinds); ++ki) {
    t.push_back({ki, kBlock});
  }
  return t;
}

// Output frames per second of each entry (NaN where it does not run), round by round.
struct SpeedCase {
  std::vector<std::vector<double>> rates;  // [entry][round]
};

SpeedCase measureSpeed(const RatePair& r, const Column& c, const std::vector<Timed>& entries) {
  const size_t frames = static_cast<size_t>(kStreamSeconds * r.in);
  std::vector<uint8_t> in_bytes;
  if (c.bits == 16) {
    const auto in = noiseInput<int16_t>(frames, c.channels);
    in_bytes.assign(reinterpret_cast<const uint8_t*>(in.data()),
                    reinterpret_cast<const uint8_t*>(in.data() + in.size()));
  } else {
    const auto in = noiseInput<int32_t>(frames, c.channels);
    in_bytes.assign(reinterpret_cast<const uint8_t*>(in.data()),
                    reinterpret_cast<const uint8_t*>(in.data() + in.size()));
  }
  const size_t room_frames = outputRoom(r, kBlock);
  std::vector<uint8_t> room(room_frames * c.channels * 4);
  std::vector<std::unique_ptr<Resampler>> convs(entries.size());
  std::vector<size_t> timed;
  for (size_t e = 0; e < entries.size(); ++e) {
    const ConverterKind& k = kKinds[entries[e].kind];
    if (k.measure != Measure::Quality && torqen_bench::kindRuns(k)) {
      convs[e] = makeResampler(k, r, c.channels, c.bits);
      streamInto(*convs[e], in_bytes.data(), frames, c.channels, c.bits, entries[e].block, room.data(), room_frames);
      timed.push_back(e);
    }
  }
  SpeedCase s;
  s.rates.assign(entries.size(), std::vector<double>(kRounds, NAN));
  for (int round = 0; round < kRounds; ++round) {
    for (size_t i = 0; i < timed.size(); ++i) {
      const size_t e = timed[(i + static_cast<size_t>(round)) % timed.size()];
      const double start = threadSeconds();
      const size_t out = streamInto(*convs[e], in_bytes.data(), frames, c.channels, c.bits, entries[e].block,
                                    room.data(), room_frames);
      s.rates[e][static_cast<size_t>(round)] = static_cast<double>(out) / (threadSeconds() - start);
    }
  }
  return s;
}

// The median of the per-round ratios of kind a to kind b.
double ratio(const SpeedCase& s, size_t a, size_t b) {
  std::vector<double> v;
  for (int round = 0; round < kRounds; ++round) {
    v.push_back(s.rates[a][static_cast<size_t>(round)] / s.rates[b][static_cast<size_t>(round)]);
  }
  return median(v);
}

// ---- instruction counts ---------------------------------------------------------------------------

// Only this stream is counted by callgrind: the converter is opened and warmed, and its input and
// output room allocated, before it.
template <typename Sample>
size_t countedStream(const ConverterKind& k, const RatePair& r, uint32_t channels, size_t block) {
  const size_t frames = r.in / 10;
  const auto in = noiseInput<Sample>(frames, channels);
  auto conv = makeResampler(k, r, channels, sizeof(Sample) * 8);
  const size_t room_frames = outputRoom(r, kBlock);
  std::vector<Sample> room(room_frames * channels);
  streamInto(*conv, in.data(), frames / 2, channels, sizeof(Sample) * 8, block, room.data(), room_frames);
  CALLGRIND_TOGGLE_COLLECT;
  const size_t out =
      streamInto(*conv, in.data(), frames, channels, sizeof(Sample) * 8, block, room.data(), room_frames);
  CALLGRIND_TOGGLE_COLLECT;
  return out;
}

// A case of one converter or of all: the pair by its index, the column, the block frames.
struct CaseArgs {
  size_t pair;
  Column column;
  size_t block;
};

// The count for callgrind: the output frames of the counted stream.
void countMain(const ConverterKind& k, const CaseArgs& a) {
  const RatePair& r = kPairs[a.pair];
  const size_t frames = a.column.bits == 16 ? countedStream<int16_t>(k, r, a.column.channels, a.block)
                                            : countedStream<int32_t>(k, r, a.column.channels, a.block);
  std::printf("%zu\n", frames);
}

struct CountJob {
  size_t kind, pair, column;
  double result = NAN;
};

// Instructions per output frame: this program run once under callgrind for the job.
double instructionsPerFrame(const CountJob& j, size_t serial) {
  const Column& c = kCountColumns[j.column];
  const std::string out_file = "/tmp/torqen_bench.callgrind." + std::to_string(getpid()) + "." + std::to_string(serial);
  std::ostringstream cmd;
  cmd << "valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file=" << out_file << " /proc/" << getpid()
      << "/exe --count " << j.kind << ' ' << j.pair << ' ' << c.bits << ' ' << c.channels << " 2>/dev/null";
  FILE* p = popen(cmd.str().c_str(), "r");
  if (p == nullptr) {
    return NAN;
  }
  size_t frames = 0;
  if (std::fscanf(p, "%zu", &frames) != 1) {
    frames = 0;
  }
  pclose(p);
  std::ifstream f(out_file);
  std::string line;
  double ir = NAN;
  while (std::getline(f, line)) {
    if (line.rfind("totals:", 0) == 0 || line.rfind("summary:", 0) == 0) {
      ir = std::stod(line.substr(line.find(':') + 1));
    }
  }
  std::remove(out_file.c_str());
  return frames != 0 ? ir / static_cast<double>(frames) : NAN;
}

// The counts repeat exactly whatever the machine does, so they run a few at a time.
void runCounts(std::vector<CountJob>* jobs) {
  std::atomic<size_t> next{0};
  const unsigned workers = std::max(1u, std::min(4u, std::thread::hardware_concurrency() / 2));
  std::vector<std::thread> pool;
  for (unsigned w = 0; w < workers; ++w) {
    pool.emplace_back([&] {
      for (size_t i = next++; i < jobs->size(); i = next++) {
        (*jobs)[i].result = instructionsPerFrame((*jobs)[i], i);
      }
    });
  }
  for (auto& t : pool) {
    t.join();
  }
}

// ---- report ---------------------------------------------------------------------------------------

std::string pairName(const RatePair& r) {
  auto k = [](uint32_t hz) {
    std::ostringstream s;
    s << hz / 1000.0 << "k";
    return s.str();
  };
  return k(r.in) + " → " + k(r.out);
}

std::string fmt(double v, int digits) {
  if (std::isnan(v)) {
    return "–";
  }
  char b[32];
  std::snprintf(b, sizeof b, "%.*f", digits, v);
  return b;
}

// Instructions per output frame of the board's build under qemu, one instruction per translation
// block and every block traced: two streams of different lengths, so that start-up cancels out.
double boardInstructionsPerFrame(const std::string& count_program, const RatePair& r, int bits, uint32_t channels,
                                 const std::string& converter) {
  const std::string frames_file = "/tmp/torqen_bench.frames." + std::to_string(getpid());
  double instructions[2] = {};
  double frames[2] = {};
  for (int i = 0; i < 2; ++i) {
    std::ostringstream cmd;
    cmd << "qemu-arm-static -L /usr/arm-linux-gnueabihf -E LD_LIBRARY_PATH=/usr/arm-linux-gnueabihf/lib"
        << " -singlestep -d exec,nochain " << count_program << ' ' << r.in << ' ' << r.out << ' ' << bits << ' '
        << channels << ' ' << converter << ' ' << (i + 1) * (r.in / 12) << " 2>&1 >" << frames_file
        << " | grep -c '^Trace'";
    FILE* p = popen(cmd.str().c_str(), "r");
    if (p == nullptr) {
      return NAN;
    }
    if (std::fscanf(p, "%lf", &instructions[i]) != 1) {
      instructions[i] = NAN;
    }
    pclose(p);
    std::ifstream f(frames_file);
    if (!(f >> frames[i])) {
      frames[i] = NAN;
    }
  }
  std::remove(frames_file.c_str());
  const double out = frames[1] - frames[0];
  return out > 0 ? (instructions[1] - instructions[0]) / out : NAN;
}

std::string boardReport(const std::string& count_program) {
  const std::string scalar = std::to_string(static_cast<int>(torqen_signal::KernelVariant::kScalar));
  const std::string neon = std::to_string(static_cast<int>(torqen_signal::KernelVariant::kNeon));
  struct BoardColumn {
    int bits;
    uint32_t channels;
    const std::string* converter;  // a kernel variant's number, or soxr
  };
  const std::string soxr = "soxr";
  const BoardColumn columns[] = {{16, 1, &scalar}, {16, 1, &neon},   {16, 1, &soxr},   {16, 2, &scalar},
                                 {16, 2, &neon},   {16, 2, &soxr},   {32, 1, &scalar}, {32, 1, &neon},
                                 {32, 1, &soxr},   {32, 2, &scalar}, {32, 2, &neon},   {32, 2, &soxr}};
  std::ostringstream b;
  b << "\n### On the board's processor\n\n"
    << "libtorqen32 built for 32-bit ARM, instructions per output frame under qemu (repeatable), with the scalar "
       "kernels and with NEON, beside soxr at its quick setting from Debian's package for the same target, on the "
       "same streams in the same blocks; – where a converter did not run.\n\n"
    << "| pair | 16-bit 1ch scalar | NEON | soxr quick | 2ch scalar | NEON | soxr quick | 32-bit 1ch scalar | NEON | "
       "soxr quick | 2ch scalar | NEON | soxr quick |\n|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
       "---:|\n";
  for (const RatePair& r : kPairs) {
    std::fprintf(stderr, "%s, libtorqen32 and soxr quick on the board\n", pairName(r).c_str());
    b << "| " << pairName(r);
    for (const BoardColumn& c : columns) {
      b << " | " << fmt(boardInstructionsPerFrame(count_program, r, c.bits, c.channels, *c.converter), 0);
    }
    b << " |\n";
  }
  return b.str();
}

// The variant a converter chooses at open on this processor.
size_t oursIndex() {
  for (size_t ki = 0; ki < std::size(kKinds); ++ki) {
    if (kKinds[ki].family == Family::Torqen && kKinds[ki].measure == Measure::Speed &&
        torqen_bench::kindRuns(kKinds[ki])) {
      return ki;
    }
  }
  return 0;
}

std::string loadLine() {
  double load[3] = {};
  getloadavg(load, 3);
  std::ostringstream s;
  s << fmt(load[0], 1) << " (1 min), " << fmt(load[1], 1) << " (5 min) on " << std::thread::hardware_concurrency()
    << " cores";
  return s.str();
}

// How this program and the library were built: the report measures what the build made.
std::string buildLine() {
  std::ostringstream s;
  s << "built as " << TORQEN_BENCH_BUILD_TYPE << " by " << TORQEN_BENCH_COMPILER << ": `" << TORQEN_BENCH_FLAGS
    << "`, libtorqen32 with `" << TORQEN_BENCH_LIBRARY_FLAGS << "` after them.";
  return s.str();
}

// The table pairs: every pair but the last, which runs the arbitrary-ratio kernel.
constexpr size_t kTablePairs = std::size(kPairs) - 1;

// A cell of a ratio table, and where it lies.
struct Cell {
  double value = NAN;
  size_t pair = 0;
  size_t column = 0;
};

std::string cellName(const Cell& c) {
  const Column& col = kSpeedColumns[c.column];
  std::ostringstream s;
  s << fmt(c.value, 2) << " (" << pairName(kPairs[c.pair]) << ", " << col.bits << "-bit, " << col.channels
    << (col.channels == 1 ? " channel)" : " channels)");
  return s.str();
}

// The lowest and highest cells of `ratios` [pair][column] over the table pairs, for `bits` (0: both).
std::pair<Cell, Cell> extremes(const std::vector<std::vector<double>>& ratios, int bits) {
  Cell lo;
  Cell hi;
  for (size_t pi = 0; pi < kTablePairs; ++pi) {
    for (size_t ci = 0; ci < std::size(kSpeedColumns); ++ci) {
      const double v = ratios[pi][ci];
      if ((bits != 0 && kSpeedColumns[ci].bits != bits) || std::isnan(v)) {
        continue;
      }
      if (std::isnan(lo.value) || v < lo.value) {
        lo = {v, pi, ci};
      }
      if (std::isnan(hi.value) || v > hi.value) {
        hi = {v, pi, ci};
      }
    }
  }
  return {lo, hi};
}

std::string ratioHeader(const char* first) {
  std::ostringstream s;
  s << "| pair | " << first;
  for (const Column& c : kSpeedColumns) {
    s << " | " << c.title;
  }
  s << " |\n|---|---";
  for (size_t i = 0; i < std::size(kSpeedColumns); ++i) {
    s << "|---:";
  }
  s << "|\n";
  return s.str();
}

// Speed: one case per pair and column, every converter of the case in turn, round after round; then
// libtorqen32 and soxr quick in short blocks. `classes` names each converter's class on each pair,
// or is empty. The summary states this run's lowest cells and the machine's load.
std::string speedReport(const std::vector<std::vector<std::string>>& classes) {
  const std::string load_before = loadLine();
  const size_t ours = oursIndex();
  std::vector<std::vector<SpeedCase>> speed(std::size(kPairs));
  for (size_t pi = 0; pi < std::size(kPairs); ++pi) {
    for (const Column& c : kSpeedColumns) {
      std::fprintf(stderr, "speed: %s, %d-bit, %u channels\n", pairName(kPairs[pi]).c_str(), c.bits, c.channels);
      speed[pi].push_back(measureSpeed(kPairs[pi], c, everyKind()));
    }
  }
  // Short blocks: libtorqen32 in blocks of kShortBlock and of kBlock frames and soxr quick in short
  // blocks, side by side in each round.
  const std::vector<Timed> short_entries = {{ours, kShortBlock}, {ours, kBlock}, {kQuick, kShortBlock}};
  std::vector<std::vector<SpeedCase>> short_speed(kTablePairs);
  for (size_t pi = 0; pi < kTablePairs; ++pi) {
    for (const Column& c : kSpeedColumns) {
      std::fprintf(stderr, "speed in blocks of %zu: %s, %d-bit, %u channels\n", kShortBlock,
                   pairName(kPairs[pi]).c_str(), c.bits, c.channels);
      short_speed[pi].push_back(measureSpeed(kPairs[pi], c, short_entries));
    }
  }
  const std::string load_after = loadLine();

  std::ostringstream s;
  s << "| converter | pair | class";
  for (const Column& c : kSpeedColumns) {
    s << " | " << c.title;
  }
  s << " |\n|---|---|---";
  for (size_t i = 0; i < std::size(kSpeedColumns); ++i) {
    s << "|---:";
  }
  s << "|\n";
  std::ostringstream ratios;
  ratios << ratioHeader("against");
  std::vector<std::vector<double>> against_quick(std::size(kPairs));
  std::vector<std::vector<double>> against_high(std::size(kPairs));
  for (size_t pi = 0; pi < std::size(kPairs); ++pi) {
    for (size_t ki = 0; ki < std::size(kKinds); ++ki) {
      if (kKinds[ki].measure == Measure::Quality || !torqen_bench::kindRuns(kKinds[ki])) {
        continue;
      }
      s << "| " << kKinds[ki].name << " | " << pairName(kPairs[pi]) << " | "
        << (classes.empty() ? std::string("–") : classes[pi][ki]);
      for (const SpeedCase& sc : speed[pi]) {
        s << " | " << fmt(median(sc.rates[ki]) / 1e6, 2) << " ±" << fmt(100 * spread(sc.rates[ki]), 0) << " %";
      }
      s << " |\n";
    }
    for (size_t peer : {kQuick, kHigh}) {
      ratios << "| " << pairName(kPairs[pi]) << " | " << kKinds[peer].name;
      for (const SpeedCase& sc : speed[pi]) {
        const double v = ratio(sc, ours, peer);
        (peer == kQuick ? against_quick : against_high)[pi].push_back(v);
        ratios << " | " << fmt(v, 2);
      }
      ratios << " |\n";
    }
  }

  std::ostringstream shorts;
  shorts << ratioHeader("measure");
  std::vector<std::vector<double>> short_quick(kTablePairs);
  std::vector<std::vector<double>> short_cost(kTablePairs);
  for (size_t pi = 0; pi < kTablePairs; ++pi) {
    for (const SpeedCase& sc : short_speed[pi]) {
      short_quick[pi].push_back(ratio(sc, 0, 2));
      // The time a frame in short blocks against the time a frame in long ones.
      short_cost[pi].push_back(ratio(sc, 1, 0));
    }
    shorts << "| " << pairName(kPairs[pi]) << " | against soxr quick";
    for (double v : short_quick[pi]) {
      shorts << " | " << fmt(v, 2);
    }
    shorts << " |\n| " << pairName(kPairs[pi]) << " | cost a frame against blocks of " << kBlock;
    for (double v : short_cost[pi]) {
      shorts << " | " << fmt(v, 2);
    }
    shorts << " |\n";
  }

  // The summary: what this run measured, lowest cells first.
  std::ostringstream sum;
  sum << "In this run: " << buildLine() << " Machine load: " << load_before << " at the start of the speed "
      << "measurements, " << load_after << " at their end. On the table pairs, libtorqen32 (" << kKinds[ours].name
      << ") against\n";
  for (size_t peer : {kQuick, kHigh}) {
    const auto& table = peer == kQuick ? against_quick : against_high;
    for (int bits : {16, 32}) {
      const auto [lo, hi] = extremes(table, bits);
      sum << "- " << kKinds[peer].name << ", " << bits << "-bit samples: " << fmt(lo.value, 2) << " to "
          << fmt(hi.value, 2) << " times its frames per second, the lowest cell " << cellName(lo) << ";\n";
    }
  }
  const auto [short_lo, short_hi] = extremes(short_quick, 0);
  const auto [cost_lo, cost_hi] = extremes(short_cost, 0);
  sum << "- soxr quick, both in blocks of " << kShortBlock << " frames: " << fmt(short_lo.value, 2) << " to "
      << fmt(short_hi.value, 2) << " times, the lowest cell " << cellName(short_lo) << "; a frame in blocks of "
      << kShortBlock << " costs libtorqen32 " << fmt(cost_lo.value, 2) << " to " << fmt(cost_hi.value, 2)
      << " times a frame in blocks of " << kBlock << ", the most " << cellName(cost_hi) << ".\n\n"
      << "The arbitrary pair (" << pairName(kPairs[kTablePairs]) << ") runs the scalar kernel in every variant: "
      << fmt(*std::min_element(against_quick[kTablePairs].begin(), against_quick[kTablePairs].end()), 2) << " to "
      << fmt(*std::max_element(against_quick[kTablePairs].begin(), against_quick[kTablePairs].end()), 2)
      << " times soxr quick.\n";

  std::ostringstream text;
  text << sum.str() << "\n" << s.str() << "\nlibtorqen32 (" << kKinds[ours].name
       << ") against soxr quick and soxr's default setting: the median of the per-round ratios of frames per "
          "second.\n\n"
       << ratios.str() << "\nIn blocks of " << kShortBlock << " input frames: libtorqen32 ("
       << kKinds[ours].name << ") against soxr quick, both in such blocks, and libtorqen32's time an output frame "
       << "against its own in blocks of " << kBlock << ", the three side by side in each round (the median of the "
       << "per-round ratios).\n\n"
       << shorts.str();
  return text.str();
}

// One case of the speed table, for trying a kernel change without the whole report: every converter
// in blocks of `block` frames.
void caseMain(const RatePair& r, const Column& c, size_t block) {
  std::vector<Timed> entries = everyKind();
  for (Timed& t : entries) {
    t.block = block;
  }
  const SpeedCase sc = measureSpeed(r, c, entries);
  std::printf("%s, %d-bit, %u channels, blocks of %zu frames; machine load: %s\n%s\n", pairName(r).c_str(), c.bits,
              c.channels, block, loadLine().c_str(), buildLine().c_str());
  for (size_t ki = 0; ki < std::size(kKinds); ++ki) {
    if (!std::isnan(median(sc.rates[ki]))) {
      std::printf("%-28s %8.2f ±%.0f %%\n", kKinds[ki].name, median(sc.rates[ki]) / 1e6, 100 * spread(sc.rates[ki]));
    }
  }
  for (size_t peer : {kQuick, kHigh}) {
    std::printf("against %s: %.2f\n", kKinds[peer].name, ratio(sc, oursIndex(), peer));
  }
}

int reportMain(const std::string& dir, const std::string& count_program) {
  const std::string csv_path = dir + "/response.csv";
  std::ofstream csv(csv_path);
  // Checked before the measuring starts, so that a report with nowhere to go fails at once.
  if (!csv) {
    std::fprintf(stderr, "torqen_bench: cannot write %s: %s\n", csv_path.c_str(), std::strerror(errno));
    return 1;
  }
  csv << "converter,pair,freq,gain_db,leakage_db\n";
  // Quality, and each converter's class on each pair.
  std::vector<std::vector<std::string>> classes(std::size(kPairs), std::vector<std::string>(std::size(kKinds)));
  std::ostringstream q;
  q << "| converter | pair | class | ripple dB | −3 dB edge | rejection dB | THD+N 1 kHz 16-bit dB | 32-bit dB"
    << " | THD+N 18 kHz dB | droop at 18 kHz dB | alias tone kHz | alias dB | latency frames |\n"
    << "|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
  for (size_t pi = 0; pi < std::size(kPairs); ++pi) {
    const RatePair& r = kPairs[pi];
    for (size_t ki = 0; ki < std::size(kKinds); ++ki) {
      const ConverterKind& k = kKinds[ki];
      if (k.measure == Measure::Speed) {
        classes[pi][ki] = "libtorqen32";
        continue;
      }
      std::fprintf(stderr, "quality: %s, %s\n", pairName(r).c_str(), k.name);
      std::vector<torqen_bench::ResponsePoint> points;
      const torqen_bench::Quality qu = measureQuality(k, r, &points);
      for (const auto& p : points) {
        csv << k.name << ',' << r.in << '-' << r.out << ',' << p.freq << ',' << p.gain_db << ',' << p.leakage_db
            << '\n';
      }
      classes[pi][ki] = k.family == Family::Torqen ? "libtorqen32" : torqen_bench::classOf(qu);
      q << "| " << k.name << " | " << pairName(r) << " | " << classes[pi][ki] << " | " << fmt(qu.ripple_db, 2) << " | "
        << fmt(qu.edge, 3) << " | " << fmt(qu.rejection_db, 1) << " | " << fmt(qu.thdn16_db, 1) << " | "
        << fmt(qu.thdn32_db, 1) << " | " << fmt(qu.thdn18k_db, 1) << " | " << fmt(qu.droop18k_db, 2) << " | "
        << fmt(qu.alias_freq / 1000, 2) << " | " << fmt(qu.alias_db, 1) << " | " << fmt(qu.latency, 0) << " |\n";
    }
  }

  // What the THD+N analysis leaves of an exact 32-bit sine, from its lowest to its highest over the
  // pairs' output rates.
  double floor_lo = 0;
  double floor_hi = -1e9;
  for (const RatePair& r : kPairs) {
    const double f = torqen_bench::thdnFloor(r);
    floor_lo = std::min(floor_lo, f);
    floor_hi = std::max(floor_hi, f);
  }

  const std::string speed = speedReport(classes);
  std::vector<CountJob> jobs;
  for (size_t pi = 0; pi < std::size(kPairs); ++pi) {
    for (size_t ki = 0; ki < std::size(kKinds); ++ki) {
      // callgrind does not decode AVX-VNNI.
      const bool countable = !(kKinds[ki].family == Family::Torqen && kKinds[ki].setting == kVariantAvxVnni);
      if (kKinds[ki].measure != Measure::Quality && countable && torqen_bench::kindRuns(kKinds[ki])) {
        for (size_t ci = 0; ci < std::size(kCountColumns); ++ci) {
          jobs.push_back({ki, pi, ci});
        }
      }
    }
  }
  std::fprintf(stderr, "instruction counts: %zu streams under callgrind\n", jobs.size());
  runCounts(&jobs);
  std::ostringstream n;
  n << "| converter | pair";
  for (const Column& c : kCountColumns) {
    n << " | " << c.title;
  }
  n << " |\n|---|---";
  for (size_t i = 0; i < std::size(kCountColumns); ++i) {
    n << "|---:";
  }
  n << "|\n";
  for (size_t j = 0; j < jobs.size(); j += std::size(kCountColumns)) {
    n << "| " << kKinds[jobs[j].kind].name << " | " << pairName(kPairs[jobs[j].pair]);
    for (size_t ci = 0; ci < std::size(kCountColumns); ++ci) {
      n << " | " << fmt(jobs[j + ci].result, 0);
    }
    n << " |\n";
  }
  // The summary: each vectorised variant against soxr quick and speexdsp at quality 3, the lowest
  // and highest of the peer's count over libtorqen32's on the table pairs.
  std::ostringstream counted;
  const auto countOf = [&](size_t kind, size_t pair, size_t column) -> double {
    for (const CountJob& j : jobs) {
      if (j.kind == kind && j.pair == pair && j.column == column) {
        return j.result;
      }
    }
    return NAN;
  };
  for (size_t ki : {kindIndex(Family::Torqen, kVariantAvx2), kindIndex(Family::Torqen, kVariantSse2)}) {
    if (ki >= std::size(kKinds) || !torqen_bench::kindRuns(kKinds[ki])) {
      continue;
    }
    for (size_t peer : {kQuick, kindIndex(Family::Speex, 3)}) {
      double lo = NAN;
      double hi = NAN;
      std::string lo_at;
      for (size_t pi = 0; pi < kTablePairs; ++pi) {
        for (size_t ci = 0; ci < std::size(kCountColumns); ++ci) {
          const double v = countOf(peer, pi, ci) / countOf(ki, pi, ci);
          if (std::isnan(lo) || v < lo) {
            lo = v;
            lo_at = pairName(kPairs[pi]) + ", " + kCountColumns[ci].title;
          }
          hi = std::isnan(hi) || v > hi ? v : hi;
        }
      }
      counted << "- " << kKinds[ki].name << " against " << kKinds[peer].name << ": " << kKinds[peer].name
              << " needs " << fmt(lo, 2) << " to " << fmt(hi, 2) << " times libtorqen32's instructions, the "
              << "lowest at " << lo_at << (lo >= 1 ? "" : " (below 1: libtorqen32 needs more there)") << ".\n";
    }
  }

  csv.close();
  if (!csv) {
    std::fprintf(stderr, "torqen_bench: writing %s failed\n", csv_path.c_str());
    return 1;
  }
  const std::string md_path = dir + "/results.md";
  std::ofstream md(md_path);
  if (!md) {
    std::fprintf(stderr, "torqen_bench: cannot write %s: %s\n", md_path.c_str(), std::strerror(errno));
    return 1;
  }
  md << "### Quality\n\n"
     << "Ripple: gain spread from 20 Hz to 0.8 of the lower Nyquist frequency. −3 dB edge: as a fraction of the "
        "lower Nyquist frequency. Rejection: the strongest alias, image or distortion of a tone below 0.8 or "
        "above 1.2 of the lower Nyquist frequency, below the tone. Class: a rejection below "
     << torqen_bench::kLighterBelowDb << " dB is a lighter filter than libtorqen32's, above "
     << torqen_bench::kHeavierAboveDb
     << " dB a heavier one. THD+N: a sine at −1 dBFS, everything but the sine against the sine, by a least-squares "
        "fit whose own floor (a 1 kHz sine at −1 dBFS computed exactly at the output rate and rounded to 32 bits) "
        "lies at "
     << fmt(floor_lo, 1) << " to " << fmt(floor_hi, 1)
     << " dB on these output rates: a 32-bit figure there is the output's rounding itself, and every figure above "
        "it is the converter's. Droop: the gain "
        "of an 18 kHz tone against a 1 kHz tone. Alias: a tone just above the output's Nyquist frequency (when "
        "downsampling), what it leaves in the output against the tone. Latency: output frames from an impulse "
        "entering (in blocks of 16 frames) to its peak leaving.\n\n"
     << q.str() << "\n### Speed\n\n"
     << "Output frames per second (millions) on one core, the median of " << kRounds
     << " rounds and half their range: 16-bit or 32-bit samples, blocks of " << kBlock
     << " input frames, every converter opened and warmed first, its output written over room allocated once, "
        "the CPU time of the converting thread counted. In each round the converters of a column take turns "
        "on the same "
     << kStreamSeconds
     << " s of input, so that a busy machine slows them alike; frames per second vary with the machine, the "
        "ratios much less. libtorqen32 runs the kernel variant it chooses at open; each variant this processor "
        "runs is listed.\n\n"
     << speed << "\n### Instructions per output frame\n\n"
     << "Counted by callgrind over a 0.1 s stream after the converter was opened and warmed, with its output "
        "room allocated outside the counted region (repeatable). callgrind does not decode AVX-VNNI: that "
        "variant runs the AVX2 kernels with the multiplies of 32-bit samples' 16-bit halves fused with their "
        "adds, so with 32-bit samples it needs fewer instructions than the AVX2 row. On the table pairs, in "
        "this run:\n\n"
     << counted.str() << "\n"
     << n.str();
  if (!count_program.empty()) {
    md << boardReport(count_program);
  }
  md.close();
  if (!md) {
    std::fprintf(stderr, "torqen_bench: writing %s failed\n", md_path.c_str());
    return 1;
  }
  return 0;
}

// 0 when everything printed reached standard output, else 1 (a full disk or a closed pipe).
int printed() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fprintf(stderr, "torqen_bench: writing to standard output failed\n");
    return 1;
  }
  return 0;
}

void usage(FILE* to, const char* program) {
  std::fprintf(to,
               "usage: %s <report dir> [torqen_count for the board]\n"
               "       %s --speed\n"
               "       %s --case <pair> <bits> <channels> [block frames]\n"
               "       %s --count <converter> <pair> <bits> <channels> [block frames]\n"
               "Measures libtorqen32 beside libsoxr, libsamplerate and speexdsp. With a report dir: quality, speed\n"
               "and instruction counts, written to results.md and response.csv there. --speed prints the speed\n"
               "tables alone; --case times one case; --count runs one converter's stream for callgrind, as the\n"
               "report does. The pair by its index in the tables, 0 to %zu; the converter by its index among\n"
               "the report's, 0 to %zu; 16 or 32 bits; 1 to %lu channels; blocks of 1 to %zu input frames, %zu\n"
               "unless given.\n",
               program, program, program, program, std::size(kPairs) - 1, std::size(kKinds) - 1, kMaxChannels,
               kBlock, kBlock);
}

// A decimal number from `lo` to `hi` that is the whole argument: no sign, space or anything after it.
bool numberIn(const char* arg, unsigned long lo, unsigned long hi, unsigned long* value) {
  const char* end = arg + std::strlen(arg);
  unsigned long v = 0;
  const auto [stop, error] = std::from_chars(arg, end, v);
  if (error != std::errc{} || stop != end || v < lo || v > hi) {
    return false;
  }
  *value = v;
  return true;
}

// <pair> <bits> <channels> [block frames], the last arguments from `first` on; false where their
// count is wrong or one is not a number the benchmark has.
bool caseArgs(int argc, char** argv, int first, CaseArgs* to) {
  const int n = argc - first;
  unsigned long pair = 0;
  unsigned long bits = 0;
  unsigned long channels = 0;
  unsigned long block = kBlock;
  if ((n != 3 && n != 4) || !numberIn(argv[first], 0, std::size(kPairs) - 1, &pair) ||
      !numberIn(argv[first + 1], 16, 32, &bits) || (bits != 16 && bits != 32) ||
      !numberIn(argv[first + 2], 1, kMaxChannels, &channels) ||
      (n == 4 && !numberIn(argv[first + 3], 1, kBlock, &block))) {
    return false;
  }
  *to = CaseArgs{pair, Column{static_cast<int>(bits), static_cast<uint32_t>(channels), ""}, block};
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    usage(stdout, argv[0]);
    return printed();
  }
  CaseArgs a{};
  if (argc > 1 && std::strcmp(argv[1], "--count") == 0) {
    unsigned long kind = 0;
    if (argc < 3 || !numberIn(argv[2], 0, std::size(kKinds) - 1, &kind) || !caseArgs(argc, argv, 3, &a)) {
      usage(stderr, argv[0]);
      return 2;
    }
    // A variant this processor lacks would die of an illegal instruction.
    if (!torqen_bench::kindRuns(kKinds[kind])) {
      std::fprintf(stderr, "torqen_bench: %s does not run on this processor\n", kKinds[kind].name);
      usage(stderr, argv[0]);
      return 2;
    }
    countMain(kKinds[kind], a);
    return printed();
  }
  if (argc > 1 && std::strcmp(argv[1], "--case") == 0) {
    if (!caseArgs(argc, argv, 2, &a)) {
      usage(stderr, argv[0]);
      return 2;
    }
    caseMain(kPairs[a.pair], a.column, a.block);
    return printed();
  }
  if (argc == 2 && std::strcmp(argv[1], "--speed") == 0) {
    std::printf("%s", speedReport({}).c_str());
    return printed();
  }
  // Any other option, or a wrong count, is a mistake: never a report into a folder of that name,
  // nor into the root for an empty one.
  if ((argc != 2 && argc != 3) || argv[1][0] == '-' || argv[1][0] == '\0' ||
      (argc == 3 && (argv[2][0] == '-' || argv[2][0] == '\0'))) {
    usage(stderr, argv[0]);
    return 2;
  }
  return reportMain(argv[1], argc == 3 ? argv[2] : "");
}
