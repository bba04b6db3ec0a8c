// The conversion driver for the converters of a multichannel stream. Internal to the library.
#pragma once

#include <stdint.h>

#include "torqen/torqen.h"

namespace torqen {

// What `fastTorqConvert` and `fastTorqConvert_32bit` do, by the converter's format, in whole frames:
// converts at most `in_frames` from `in` into at most `out_frames` at `out`. Returns the frames
// consumed and leaves in *produced the frames written.
uint32_t convertFrames(torqen_handle_t* h, const void* in, uint32_t in_frames, void* out, uint32_t out_frames,
                       uint32_t* produced);

// The converters that share a stream's frames of `channels` samples: stereo ones for the channel
// pairs in order, then a mono one for an odd last channel. They share the rates and the format, and
// every call reaches all of them alike, so their states move in step.
struct Group {
  torqen_handle_t* const* converters;
  uint32_t count;
  uint32_t channels;
};

// Converts at most `in_frames` of the stream's frames from `in` into at most `out_frames` (1024 at
// most) at `out`, every converter in step: each input frame is split into all the histories in one
// sweep, and where the temporary memory holds every converter's output of a run, the outputs are
// merged into the frames in one sweep too. `temp_bytes` holds at least 1024 stereo frames of the
// samples. Returns the frames consumed and leaves in *produced the frames written.
uint32_t convertGroup(const Group& g, const void* in, uint32_t in_frames, void* out, uint32_t out_frames, void* temp,
                      uint32_t temp_bytes, uint32_t* produced);

}  // namespace torqen
