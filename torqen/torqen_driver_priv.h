// The conversion driver for a converter that serves some channels of wider frames. Internal to the
// library.
#pragma once

#include <stdint.h>

#include "torqen/torqen.h"

namespace torqen {

// `fastTorqConvert` or `fastTorqConvert_32bit` by the handle's format, on input frames that lie
// `stride` bytes apart and begin with the converter's channels: the multichannel converters read
// their channels where they lie, with no copy of their own. *in_bytes counts the converter's own
// frames (its channels' bytes each), as the result does.
uint32_t convertSpaced(torqen_handle_t* h, const void* in, uint32_t stride, uint32_t* in_bytes, void* out,
                       uint32_t* out_bytes);

}  // namespace torqen
