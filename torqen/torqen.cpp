/*
 * Implements the C interface of the converter on top of its setup and driver code. Opening checks
 * the parameters, builds the record at the start of the caller's memory and prepares one of two
 * filter paths, chosen by whether a built-in table serves the rate pair. Processing turns byte
 * counts into frames and back around the driver. The input rate can change mid-stream: the step
 * ratio is then ramped to its new value and the path is chosen again, while the output rate stays
 * as opened.
 */
#include "torqen/torqen.h"

#include "torqen/torqen_driver_priv.h"
#include "torqen/torqen_layout_priv.h"
#include "torqen/torqen_setup.h"
#include "torqen/torqen_variant_priv.h"

namespace {

constexpr char kVersion[] = "version 2.4.0";
constexpr uint32_t kRangeFactor = 50;
constexpr uint32_t kRampMs = 20;

bool validChannels(uint32_t channels) {
  return channels == 1 || channels == 2;
}

// Allows ratios up to and including 50 to 1 either way: with 8000 out, 400000 in passes and 400001
// does not. The products are 64-bit because 50 times a rate above about 85.9 million overflows 32
// bits.
bool withinRange(uint32_t in_rate, uint32_t out_rate) {
  return uint64_t{kRangeFactor} * out_rate >= in_rate && uint64_t{kRangeFactor} * in_rate >= out_rate;
}

// The table path when a built-in table serves the pair, else the arbitrary-ratio path.
void setUpPath(torqen_handle_t* h, uint32_t in_rate, uint32_t out_rate) {
  if (CheckTableRelation(in_rate, out_rate) != 0) {
    fastTorqInit_32BIT(h, in_rate, out_rate, h->in_channels, h->out_channels);
  } else {
    arbTorqInit_32BIT(h, in_rate, out_rate, h->in_channels, h->out_channels);
  }
}

}  // namespace

extern "C" const char* Torqen_GetVersion(void) {
  return kVersion;
}

// Checks nothing, so a zero return does not mean that Torqen_Open will accept the parameters. The
// temporary size is 0 because Torqen_Process ignores its temp argument.
extern "C" int Torqen_GetBufferSize(uint32_t* work_size, uint32_t* temp_size, const torqen_param_t* param) {
  const uint32_t history_channels = torqen::bothStereo(param->in_channels, param->out_channels) ? 2 : 1;
  *work_size = torqen::workBytes(param->format, history_channels);
  *temp_size = 0;
  return 0;
}

// Refusals return -1 before the work memory or *handle is written. The memory must be aligned for
// the record and outlive the handle, which points to its start.
extern "C" int Torqen_Open(torqen_handle_t** handle, void* work, const torqen_param_t* param, uint32_t /*reserved*/) {
  const uint32_t in_rate = param->in_rate;
  const uint32_t out_rate = param->out_rate;
  if (!validChannels(param->in_channels) || !validChannels(param->out_channels)) {
    return -1;
  }
  if (!withinRange(in_rate, out_rate) || param->format > 3) {
    return -1;
  }
  // Rates too low to ramp between, or a downsampling filter wider than the history can serve.
  if (!torqen::pairServable(in_rate, out_rate)) {
    return -1;
  }
  torqen_handle_t* h = static_cast<torqen_handle_t*>(work);
  *h = torqen_handle_t{};
  h->in_rate = in_rate;
  h->out_rate = out_rate;
  h->in_channels = param->in_channels;
  h->out_channels = param->out_channels;
  h->format = param->format;
  h->ratio = torqen::q25Ratio(in_rate, out_rate);
  // The kernels' instruction set, chosen once from the processor.
  torqen::setVariant(h, torqen::bestVariant());
  // Equal rates still set up the table path, with the output rate on both sides, just as
  // Torqen_SetSamplingRate does when a change makes the rates equal.
  if (in_rate == out_rate) {
    h->ratio_target = h->ratio;
    h->passthrough = 1;
    fastTorqInit_32BIT(h, out_rate, out_rate, h->in_channels, h->out_channels);
  } else {
    setUpPath(h, in_rate, out_rate);
  }
  *handle = h;
  return 0;
}

// Returns -1 for a null handle and -2 for a rate it refuses, in both cases before any field
// changes, so the stream can go on at its old rate.
extern "C" int Torqen_SetSamplingRate(torqen_handle_t* h, uint32_t in_rate) {
  if (h == nullptr) {
    return -1;
  }
  const uint32_t out_rate = h->out_rate;
  if (out_rate < in_rate / kRangeFactor || in_rate < out_rate / kRangeFactor) {
    return -2;
  }
  if (!torqen::pairServable(in_rate, out_rate)) {
    return -2;
  }
  // An unchanged rate returns early, so a ramp already under way is not restarted.
  if (in_rate == h->in_rate) {
    return 0;
  }
  h->in_rate = in_rate;
  h->ramp_active = 1;
  // 20 ms counted in output frames: 960 at 48000. An output rate under 50 would give 0 and a
  // division by zero below, so such rates must be refused before this point.
  const uint32_t ramp = static_cast<uint32_t>(uint64_t{kRampMs} * out_rate / 1000);
  h->ramp_left = ramp;
  h->ratio_target = torqen::q25Ratio(in_rate, out_rate);
  // The ramp starts from the ratio as it stands now. The difference is taken in signed 64 bits
  // because the ratios are unsigned and a lower target would wrap around.
  const int64_t span = 2 * (int64_t{h->ratio_target} - h->ratio) + ramp;
  h->ramp_step = static_cast<int32_t>(span / (2 * int64_t{ramp}));
  if (in_rate == out_rate) {
    h->passthrough = 1;
    fastTorqReInit_32BIT(h, out_rate, out_rate);
  } else {
    h->passthrough = 0;
    if (CheckTableRelation(in_rate, out_rate) != 0) {
      fastTorqReInit_32BIT(h, in_rate, out_rate);
    } else {
      arbTorqReInit_32BIT(h, in_rate);
    }
  }
  return 0;
}

extern "C" int Torqen_Reset(torqen_handle_t* h) {
  if (h == nullptr) {
    return -1;
  }
  // The path is worked out from the current rates with the same test that setup uses, so the two
  // must stay in step.
  if (CheckTableRelation(h->in_rate, h->out_rate) != 0) {
    fastTorqReset_32BIT(h);
  } else {
    arbTorqReset_32BIT(h);
  }
  return 0;
}

extern "C" int Torqen_Process(torqen_handle_t* h, void* /*temp*/, const void* in, uint32_t* in_bytes, void* out,
                              uint32_t* out_bytes) {
  // The drivers' work in whole frames; a trailing part-frame is left unconsumed. A frame of one or
  // two channels is 2, 4 or 8 bytes: counted by shifts, as a division is a library call on the board.
  const uint32_t in_shift = static_cast<uint32_t>(__builtin_ctz(torqen::inFrameBytes(h)));
  // Kept apart from the input shift because the two sides can differ: 16-bit mono in is 2 bytes a
  // frame, shift 1, while 32-bit stereo out is 8 bytes, shift 3.
  const uint32_t out_shift = static_cast<uint32_t>(__builtin_ctz(torqen::outFrameBytes(h)));
  uint32_t produced = 0;
  // With 4-byte input frames, 1027 bytes offer 256 frames; if all are taken, 1024 is returned and
  // *in_bytes is left at 3.
  const uint32_t consumed =
      torqen::convertFrames(h, in, *in_bytes >> in_shift, out, *out_bytes >> out_shift, &produced);
  *in_bytes -= consumed << in_shift;
  *out_bytes = produced << out_shift;
  return static_cast<int>(consumed << in_shift);
}

extern "C" void Torqen_SetZeroPending(torqen_handle_t* h) {
  if (h != nullptr) {
    // Starts the count at no silence written yet, so a repeated call makes the whole lead-in owed
    // again.
    h->zero_pending = 1;
  }
}
