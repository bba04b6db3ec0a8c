/*
 * Splits interleaved audio of up to 16 channels over stereo converters and a mono one, all living
 * in one caller-supplied block. The size query and the opening both measure converters with
 * `converterSize`, so the offsets recorded at opening fit the size reported. Processing turns
 * those offsets into pointers, groups them, and lets `convertGroup` work through the buffers in
 * bounded passes. Reset, rate change and zero-pending calls are handed to the converters in slot
 * order.
 */
#include "torqen/torqen_multi.h"

#include <algorithm>
#include <array>

#include "torqen/torqen_driver_priv.h"

namespace {

constexpr uint32_t kMaxChannels = 2 * TORQEN_MULTI_MAX_INSTANCES;
constexpr uint32_t kRangeFactor = 50;
// Frames handed to the converters per pass.
constexpr uint32_t kPassFrames = 1024;
// Bytes per sample by format: four input sizes, then four output sizes.
constexpr uint32_t kSampleBytes[8] = {2, 2, 4, 4, 2, 4, 4, 4};
// Indexed by format; both the size reported to the caller and the limit handed to `convertGroup`,
// so the two must stay equal.
constexpr uint32_t kTempBytes[4] = {8208, 16416, 16416, 16416};

static_assert(sizeof(torqen_multi_handle_t) == 11 * 4, "the record is 11 words on every platform");

uint32_t pairCount(const torqen_multi_handle_t* m) {
  return m->channels / 2;
}
// Five channels make two pairs and one mono converter, three slots in all.
uint32_t instanceCount(const torqen_multi_handle_t* m) {
  return pairCount(m) + m->channels % 2;
}

torqen_handle_t* instance(torqen_multi_handle_t* m, uint32_t slot) {
  return reinterpret_cast<torqen_handle_t*>(reinterpret_cast<unsigned char*>(m) + m->instance[slot]);
}

// The rates are passed as zero, so the size asked for depends on channels and format only.
uint32_t converterSize(uint32_t channels, uint32_t format) {
  const torqen_param_t p{0, channels, 0, channels, format};
  uint32_t work = 0;
  uint32_t temp = 0;
  Torqen_GetBufferSize(&work, &temp, &p);
  return work;
}

// Stops at the first non-zero result and returns it; converters in later slots are then not
// visited.
template <typename Op>
int forEachInstance(torqen_multi_handle_t* m, Op op) {
  for (uint32_t slot = 0; slot < instanceCount(m); ++slot) {
    const int result = op(instance(m, slot));
    if (result != 0) {
      return result;
    }
  }
  return 0;
}

}  // namespace

extern "C" int Torqen_MultiChannel_GetBufferSize(uint32_t* work_size, uint32_t* temp_size,
                                                 const torqen_param_t* param) {
  const uint32_t n = param->in_channels;
  *work_size =
      sizeof(torqen_multi_handle_t) + n / 2 * converterSize(2, param->format) + n % 2 * converterSize(1, param->format);
  *temp_size = param->format < 4 ? kTempBytes[param->format] : 0;
  return 0;
}

extern "C" int Torqen_MultiChannel_Open(torqen_multi_handle_t** handle, void* work, const torqen_param_t* param) {
  const uint32_t n = param->in_channels;
  // Widened to 64 bits so that fifty times a rate cannot overflow. From 384000, an output rate of
  // 8000 passes (400000 is enough) and 7000 is refused (350000 is not).
  const uint64_t in_rate = param->in_rate;
  const uint64_t out_rate = param->out_rate;
  if (n == 0 || param->out_channels == 0 || kRangeFactor * out_rate < in_rate || kRangeFactor * in_rate < out_rate) {
    return -1;
  }
  // More channels than the converter slots can serve.
  if (n > kMaxChannels) {
    return -1;
  }
  auto* m = static_cast<torqen_multi_handle_t*>(work);
  *m = torqen_multi_handle_t{};
  // Set before the loop below, because `instanceCount` and `pairCount` read it.
  m->channels = n;
  // Channels are never mixed here: the requested output count is only checked for zero, and the
  // record takes the input count.
  m->out_channels = n;
  m->format = param->format;
  uint32_t offset = sizeof(torqen_multi_handle_t);
  for (uint32_t slot = 0; slot < instanceCount(m); ++slot) {
    const uint32_t channels = slot < pairCount(m) ? 2 : 1;
    const torqen_param_t p{param->in_rate, channels, param->out_rate, channels, param->format};
    torqen_handle_t* h = nullptr;
    // A failure returns before `*handle` is written, so the caller's pointer keeps its old value.
    if (Torqen_Open(&h, static_cast<unsigned char*>(work) + offset, &p, 0) != 0) {
      return -1;
    }
    m->instance[slot] = offset;
    // With five channels and a stereo size of S the offsets are 44, 44 + S and 44 + 2S.
    offset += converterSize(channels, param->format);
  }
  *handle = m;
  return 0;
}

extern "C" int Torqen_MultiChannel_Reset(torqen_multi_handle_t* m) {
  if (m == nullptr) {
    return -1;
  }
  return forEachInstance(m, [](torqen_handle_t* h) { return Torqen_Reset(h); });
}

extern "C" int Torqen_MultiChannel_SetSamplingRate(torqen_multi_handle_t* m, uint32_t in_rate) {
  if (m == nullptr) {
    return -1;
  }
  return forEachInstance(m, [in_rate](torqen_handle_t* h) { return Torqen_SetSamplingRate(h, in_rate); });
}

extern "C" void Torqen_MultiChannel_SetZeroPending(torqen_multi_handle_t* m) {
  if (m != nullptr) {
    // The constant 0 keeps the loop going through every slot.
    forEachInstance(m, [](torqen_handle_t* h) {
      Torqen_SetZeroPending(h);
      return 0;
    });
  }
}

extern "C" int Torqen_MultiChannel_Process(torqen_multi_handle_t* m, void* temp, const void* in, uint32_t* in_bytes,
                                           void* out, uint32_t* out_bytes) {
  if (m == nullptr || temp == nullptr) {
    return -1;
  }
  const uint32_t n = m->channels;
  const uint32_t bi = kSampleBytes[m->format];
  const uint32_t bo = kSampleBytes[4 + m->format];
  // Six channels in format 1 take 12 bytes in and 24 out per frame, so 100 input bytes are 8
  // frames and 4 stray bytes.
  const uint32_t in_frame = n * bi;
  const uint32_t out_frame = n * bo;
  // A trailing part-frame is left to the caller as not consumed, as the single converter leaves it.
  const uint32_t stray = *in_bytes % in_frame;
  *in_bytes -= stray;
  *out_bytes -= *out_bytes % out_frame;
  if (*in_bytes == 0) {
    *in_bytes = stray;
    *out_bytes = 0;
    return 0;
  }
  std::array<torqen_handle_t*, TORQEN_MULTI_MAX_INSTANCES> converters{};
  for (uint32_t slot = 0; slot < instanceCount(m); ++slot) {
    converters[slot] = instance(m, slot);
  }
  const torqen::Group group{converters.data(), instanceCount(m), n};
  const uint32_t in_frames = *in_bytes / in_frame;
  const uint32_t out_frames = *out_bytes / out_frame;
  uint32_t consumed = 0;
  uint32_t produced = 0;
  // Ends when the output is full, the input is used up or a pass stalls. Without output room no
  // pass runs and the whole input is reported as left over.
  while (produced < out_frames) {
    uint32_t made = 0;
    const uint32_t used = torqen::convertGroup(
        group, static_cast<const unsigned char*>(in) + consumed * in_frame, std::min(in_frames - consumed, kPassFrames),
        static_cast<unsigned char*>(out) + produced * out_frame, std::min(out_frames - produced, kPassFrames), temp,
        kTempBytes[m->format], &made);
    consumed += used;
    produced += made;
    // A pass that moves nothing would be repeated unchanged.
    if (consumed == in_frames || (used == 0 && made == 0)) {
      break;
    }
  }
  *in_bytes = (in_frames - consumed) * in_frame + stray;
  *out_bytes = produced * out_frame;
  // This and the new `*in_bytes` add up to the byte count the caller passed in.
  return static_cast<int>(consumed * in_frame);
}
