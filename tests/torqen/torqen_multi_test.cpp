// The multichannel interface against separate single-instance converters.
#include "torqen/torqen_multi.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "torqen/torqen_signal.h"

namespace {

using torqen_signal::Converter;

// Checks the multichannel interface by running the same input through it and through one
// single-instance converter per channel pair. Multi holds the memory and handle of the interface
// under test, while Separate splits frames into pairs, converts each pair and interleaves the
// results again. The main test gives both the same blocks, rate change and silence request at the
// same point, compares the counts after each call and the bytes at the end. The other tests cover
// sizes and rejected parameters, leakage between channels, and part-frames or missing arguments.
class Multi {
 public:
  explicit Multi(const torqen_param_t& p) : param_(p) {
    uint32_t work = 0;
    uint32_t temp = 0;
    Torqen_MultiChannel_GetBufferSize(&work, &temp, &param_);
    // Rounds the size up to whole 8-byte words, so the memory is aligned for 64-bit values and
    // never smaller than asked: 64916 bytes become 8115 words, or 64920 bytes.
    work_.assign((work + 7) / 8, 0);
    temp_.assign((temp + 7) / 8, 0);
    open_result_ = Torqen_MultiChannel_Open(&handle_, work_.data(), &param_);
  }
  int openResult() const { return open_result_; }
  torqen_multi_handle_t* handle() { return handle_; }
  void* temp() { return temp_.data(); }

 private:
  torqen_param_t param_;
  // Sized once in the constructor and not touched again, because the converter opened on this
  // memory keeps its state there between calls.
  std::vector<uint64_t> work_;
  std::vector<uint64_t> temp_;
  torqen_multi_handle_t* handle_ = nullptr;
  int open_result_ = -1;
};

uint32_t sampleBytesIn(uint32_t format) {
  return format <= 1 ? 2 : 4;
}
// Only format 0 writes 16-bit samples: format 1 reads 2 bytes per sample but writes 4, so input
// and output frames can differ in size.
uint32_t sampleBytesOut(uint32_t format) {
  return format == 0 ? 2 : 4;
}

std::vector<uint8_t> noise(uint32_t bytes, uint32_t seed) {
  std::vector<uint8_t> v(bytes);
  for (auto& b : v) {
    seed = seed * 1664525u + 1013904223u;
    // The top byte is used because the low bits of such a generator repeat after short periods.
    b = static_cast<uint8_t>(seed >> 24);
  }
  return v;
}

// Channels `first`..`first + count - 1` of interleaved frames of `channels` samples of `width` bytes.
std::vector<uint8_t> pick(const std::vector<uint8_t>& frames, uint32_t channels, uint32_t width, uint32_t first,
                          uint32_t count) {
  std::vector<uint8_t> out;
  // f counts bytes, and a part-frame at the end is dropped. With 5 channels of 4 bytes, first 4
  // and count 1, bytes 16 to 19 of each 20-byte frame are taken.
  for (size_t f = 0; f + channels * width <= frames.size(); f += channels * width) {
    out.insert(out.end(), frames.begin() + f + first * width, frames.begin() + f + (first + count) * width);
  }
  return out;
}

std::vector<uint8_t> streamMulti(Multi& m, const std::vector<uint8_t>& in, uint32_t in_frame, uint32_t out_frame,
                                 uint32_t in_block, uint32_t out_block) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> block(out_block * out_frame);
  size_t pos = 0;
  while (pos < in.size()) {
    uint32_t in_bytes = static_cast<uint32_t>(std::min<size_t>(in.size() - pos, in_block * in_frame));
    uint32_t out_bytes = static_cast<uint32_t>(block.size());
    const int used =
        Torqen_MultiChannel_Process(m.handle(), m.temp(), in.data() + pos, &in_bytes, block.data(), &out_bytes);
    EXPECT_GE(used, 0);
    out.insert(out.end(), block.begin(), block.begin() + out_bytes);
    pos += static_cast<size_t>(used);
    // A call that neither consumes nor writes would repeat for ever with the same input, so the
    // loop ends.
    if (used == 0 && out_bytes == 0) {
      break;
    }
  }
  return out;
}

// A converter of its own for each channel pair (and a mono one for an odd last channel), each fed
// as the multichannel interface documents it feeds its converters: at most 1024 frames each way at
// a time, until the call's input is consumed or its output room is full.
class Separate {
 public:
  explicit Separate(const torqen_param_t& p)
      : channels_(p.in_channels), in_bytes_(sampleBytesIn(p.format)), out_bytes_(sampleBytesOut(p.format)) {
    for (uint32_t first = 0; first < channels_; first += 2) {
      const uint32_t count = std::min(2u, channels_ - first);
      // The output channel count is taken from the group, not from p, so no converter mixes or
      // duplicates channels. Seven channels give groups of 2, 2, 2 and 1.
      groups_.push_back(std::make_unique<Converter>(torqen_param_t{p.in_rate, count, p.out_rate, count, p.format}));
    }
  }
  template <typename Op>
  void forEach(Op op) {
    for (auto& g : groups_) {
      op(g->handle());
    }
  }
  // Frames consumed and written, as Torqen_MultiChannel_Process counts them in bytes.
  std::pair<uint32_t, uint32_t> process(const std::vector<uint8_t>& in, size_t pos, uint32_t in_frames,
                                        std::vector<uint8_t>* out, uint32_t out_frames) {
    const std::vector<uint8_t> frames(in.begin() + static_cast<ptrdiff_t>(pos),
                                      in.begin() + static_cast<ptrdiff_t>(pos + in_frames * channels_ * in_bytes_));
    std::vector<std::vector<uint8_t>> own;
    for (uint32_t g = 0; g < groups_.size(); ++g) {
      // Each group gets its channels packed together, so from here its offsets use its own frame
      // size, not that of the full frame.
      own.push_back(pick(frames, channels_, in_bytes_, 2 * g, std::min(2u, channels_ - 2 * g)));
    }
    uint32_t consumed = 0;
    uint32_t produced = 0;
    while (produced < out_frames) {
      // With 1500 frames in and room for 1200, the first pass offers 1024 each way; once it has
      // written 1024 frames, the second has room for only the remaining 176.
      const uint32_t pass_in = std::min(in_frames - consumed, 1024u);
      const uint32_t pass_out = std::min(out_frames - produced, 1024u);
      uint32_t used = 0;
      uint32_t made = 0;
      std::vector<uint8_t> made_frames(size_t{pass_out} * channels_ * out_bytes_);
      for (uint32_t g = 0; g < groups_.size(); ++g) {
        const uint32_t count = std::min(2u, channels_ - 2 * g);
        std::vector<uint8_t> room(size_t{pass_out} * count * out_bytes_);
        uint32_t in_left = pass_in * count * in_bytes_;
        uint32_t out_left = static_cast<uint32_t>(room.size());
        // Consumed frames are turned into bytes of this group's layout. The temporary memory may
        // be null, since Torqen_GetBufferSize reports 0 bytes of it for a single converter.
        const int u = Torqen_Process(groups_[g]->handle(), nullptr, own[g].data() + consumed * count * in_bytes_,
                                     &in_left, room.data(), &out_left);
        // The converters share the rates and the format, so they move alike.
        if (g == 0) {
          used = static_cast<uint32_t>(u) / (count * in_bytes_);
          made = out_left / (count * out_bytes_);
        }
        // The first group's counts move the whole pass on, so a group that differed would make the
        // interleaved frames wrong; both counts are checked for each group.
        EXPECT_EQ(used * count * in_bytes_, static_cast<uint32_t>(u));
        EXPECT_EQ(made * count * out_bytes_, out_left);
        for (uint32_t f = 0; f < made; ++f) {
          // Group g starts at channel 2 × g of the full frame: with 6 channels, frame 1 of group 2
          // is copied to sample 1 × 6 + 4 = 10.
          std::copy_n(room.begin() + f * count * out_bytes_, count * out_bytes_,
                      made_frames.begin() + (f * channels_ + 2 * g) * out_bytes_);
        }
      }
      out->insert(out->end(), made_frames.begin(), made_frames.begin() + made * channels_ * out_bytes_);
      consumed += used;
      produced += made;
      // Tested after the pass, so using up the input ends the call even with output room left. The
      // second condition ends a pass that made no progress, which would otherwise repeat without
      // end.
      if (consumed == in_frames || (used == 0 && made == 0)) {
        break;
      }
    }
    return {consumed, produced};
  }

 private:
  uint32_t channels_;
  uint32_t in_bytes_;
  uint32_t out_bytes_;
  // Held by pointer, so a converter stays at one address while the vector grows.
  std::vector<std::unique_ptr<Converter>> groups_;
};

TEST(TorqenMulti, SizesAndOpenResults) {
  uint32_t work = 0;
  uint32_t temp = 0;
  const torqen_param_t six{48000, 6, 44100, 2, 0};
  EXPECT_EQ(0, Torqen_MultiChannel_GetBufferSize(&work, &temp, &six));
  // The converters are counted from the 6 input channels, not the 2 output channels: three stereo
  // ones of 21624 bytes each, plus 44 bytes shared.
  EXPECT_EQ(44u + 3 * 21624, work);
  EXPECT_EQ(8208u, temp);
  const torqen_param_t three{48000, 3, 44100, 3, 1};
  EXPECT_EQ(0, Torqen_MultiChannel_GetBufferSize(&work, &temp, &three));
  // Three channels need a stereo converter of 43140 bytes and a mono one of 39036, the sizes a
  // single converter has in this format.
  EXPECT_EQ(44u + 43140 + 39036, work);
  EXPECT_EQ(16416u, temp);

  EXPECT_EQ(0, Multi(torqen_param_t{48000, 16, 44100, 1, 3}).openResult());
  // Sixteen input channels are the most that open accepts; the lines below each break one other
  // limit, the last by asking for 1 Hz more than 50 times the output rate.
  EXPECT_EQ(-1, Multi(torqen_param_t{48000, 17, 44100, 1, 3}).openResult());
  EXPECT_EQ(-1, Multi(torqen_param_t{48000, 0, 44100, 1, 3}).openResult());
  EXPECT_EQ(-1, Multi(torqen_param_t{48000, 2, 44100, 0, 3}).openResult());
  EXPECT_EQ(-1, Multi(torqen_param_t{48000, 2, 44100, 2, 4}).openResult());
  EXPECT_EQ(-1, Multi(torqen_param_t{50 * 44100 + 1, 2, 44100, 2, 0}).openResult());

  EXPECT_EQ(-1, Torqen_MultiChannel_Reset(nullptr));
  EXPECT_EQ(-1, Torqen_MultiChannel_SetSamplingRate(nullptr, 44100));
}

// Every call consumes and writes what separate converters fed in the same passes do, and every
// channel group comes out bit for bit as its own converter gives it, across rate changes and a
// silence request. The cases take each converter's output through the temporary memory both ways:
// all merged in one sweep, and, where a run's output of every channel outgrows the memory (eight
// and seven channels upsampling in long blocks), one converter after the other.
TEST(TorqenMulti, MatchesSeparateConverters) {
  struct Case {
    uint32_t channels, format, in_rate, out_rate, in_block, out_block;
  };
  // The cases cover all four formats, the odd counts 1, 3, 5 and 7, the maximum of 16 channels,
  // and blocks beyond the 1024 frames of one pass.
  const Case cases[] = {{6, 0, 48000, 44100, 300, 280},   {3, 1, 44100, 48000, 100, 1000},
                        {5, 2, 22050, 37000, 2000, 200},  {16, 3, 48000, 16000, 64, 64},
                        {1, 0, 32000, 48000, 50, 70},     {6, 3, 48000, 16000, 1024, 405},
                        {8, 3, 96000, 48000, 3000, 300},  {8, 3, 32000, 48000, 1500, 1200},
                        {7, 0, 44100, 48000, 2500, 1100}, {2, 3, 48000, 44100, 1500, 1500}};
  for (const Case& c : cases) {
    const torqen_param_t p{c.in_rate, c.channels, c.out_rate, c.channels, c.format};
    Multi multi(p);
    ASSERT_EQ(0, multi.openResult());
    Separate separate(p);
    const uint32_t in_frame = c.channels * sampleBytesIn(c.format);
    const uint32_t out_frame = c.channels * sampleBytesOut(c.format);
    const auto in = noise(c.in_rate / 10 * in_frame, c.channels);
    // Dividing before multiplying rounds down to a whole frame: 2205 frames of 20 bytes are 44100
    // bytes, and half of that, 22050, becomes 22040.
    const size_t half = in.size() / 2 / in_frame * in_frame;
    std::vector<uint8_t> out;
    std::vector<uint8_t> expected;
    std::vector<uint8_t> block(c.out_block * out_frame);
    size_t pos = 0;
    bool changed = false;
    while (pos < in.size()) {
      if (pos >= half && !changed) {
        // Half way: a new input rate and a silence request.
        ASSERT_EQ(0, Torqen_MultiChannel_SetSamplingRate(multi.handle(), c.in_rate / 2 * 3));
        Torqen_MultiChannel_SetZeroPending(multi.handle());
        // The separate converters get the same two requests in the same order and before the same
        // block, or their output would part from the multichannel one.
        separate.forEach([&c](torqen_handle_t* h) {
          Torqen_SetSamplingRate(h, c.in_rate / 2 * 3);
          Torqen_SetZeroPending(h);
        });
        changed = true;
      }
      const uint32_t in_frames = static_cast<uint32_t>(std::min<size_t>((in.size() - pos) / in_frame, c.in_block));
      uint32_t in_bytes = in_frames * in_frame;
      uint32_t out_bytes = static_cast<uint32_t>(block.size());
      const int used = Torqen_MultiChannel_Process(multi.handle(), multi.temp(), in.data() + pos, &in_bytes,
                                                   block.data(), &out_bytes);
      const auto counts = separate.process(in, pos, in_frames, &expected, c.out_block);
      // Stops at the first difference in counts, because pos follows the multichannel converter
      // and the separate ones would then be fed out of step.
      ASSERT_EQ(counts.first * in_frame, static_cast<uint32_t>(used))
          << c.channels << " channels, format " << c.format << ", at byte " << pos;
      ASSERT_EQ(counts.second * out_frame, out_bytes)
          << c.channels << " channels, format " << c.format << ", at byte " << pos;
      out.insert(out.end(), block.begin(), block.begin() + out_bytes);
      pos += static_cast<size_t>(used);
      if (used == 0 && out_bytes == 0) {
        break;
      }
    }
    // Without this, two empty outputs would compare equal and the case would pass.
    ASSERT_FALSE(out.empty());
    EXPECT_TRUE(expected == out) << c.channels << " channels, format " << c.format;
  }
}

TEST(TorqenMulti, ImpulseStaysInItsChannel) {
  for (uint32_t channels : {3u, 6u}) {
    const torqen_param_t p{44100, channels, 48000, channels, 0};
    Multi multi(p);
    std::vector<int16_t> in(channels * 2000, 0);
    // The last channel is the lone mono converter with 3 channels and the right side of the last
    // pair with 6, so both kinds of group are tried.
    const uint32_t hot = channels - 1;
    in[100 * channels + hot] = 30000;
    const auto out = torqen_signal::samplesOf<int16_t>(
        streamMulti(multi, torqen_signal::bytesOf(in), channels * 2, channels * 2, 256, 512));
    ASSERT_GT(out.size(), channels * 1000u);
    int peak = 0;
    for (size_t i = 0; i < out.size(); ++i) {
      if (i % channels == hot) {
        peak = std::max(peak, std::abs(int{out[i]}));
      } else {
        ASSERT_EQ(0, out[i]) << "sample " << i;
      }
    }
    // An output frame right on the impulse would reach about 0.977 × 30000, or 29300; the lower
    // limit allows for output frames that fall beside it.
    EXPECT_GT(peak, 20000);
  }
}

TEST(TorqenMulti, ProcessEdges) {
  Multi multi(torqen_param_t{48000, 3, 48000, 3, 0});
  std::vector<int16_t> in{1, 2, 3, 4, 5, 6, 7};
  std::vector<int16_t> out(12, 0);
  // A frame is 3 channels of 2 bytes, so 14 bytes are two frames and 2 bytes over.
  uint32_t in_bytes = 14;
  uint32_t out_bytes = 24;
  EXPECT_EQ(-1, Torqen_MultiChannel_Process(multi.handle(), nullptr, in.data(), &in_bytes, out.data(), &out_bytes));
  EXPECT_EQ(-1, Torqen_MultiChannel_Process(nullptr, multi.temp(), in.data(), &in_bytes, out.data(), &out_bytes));
  // A rejected call leaves the count alone, and the next call relies on it still being 14.
  EXPECT_EQ(14u, in_bytes);
  // A part-frame is not converted and comes back as not consumed: two frames in, two frames out.
  EXPECT_EQ(12,
            Torqen_MultiChannel_Process(multi.handle(), multi.temp(), in.data(), &in_bytes, out.data(), &out_bytes));
  EXPECT_EQ(2u, in_bytes);
  EXPECT_EQ(12u, out_bytes);
  EXPECT_EQ((std::vector<int16_t>{1, 2, 3, 4, 5, 6}), std::vector<int16_t>(out.begin(), out.begin() + 6));
  // Less than one 6-byte frame: nothing is consumed or written, and the call still succeeds.
  in_bytes = 4;
  out_bytes = 24;
  EXPECT_EQ(0, Torqen_MultiChannel_Process(multi.handle(), multi.temp(), in.data(), &in_bytes, out.data(), &out_bytes));
  EXPECT_EQ(4u, in_bytes);
  EXPECT_EQ(0u, out_bytes);

  // Output space too small for a single frame of the filter's look-ahead: the call ends.
  Multi slow(torqen_param_t{44100, 4, 48000, 4, 3});
  std::vector<int32_t> frames(4 * 10, 1);
  in_bytes = 4 * 4 * 10;
  out_bytes = 4 * 4;
  const int used =
      Torqen_MultiChannel_Process(slow.handle(), slow.temp(), frames.data(), &in_bytes, out.data(), &out_bytes);
  EXPECT_GE(used, 0);
  // How much is consumed is left open; what must hold is that consumed and remaining bytes add up
  // to the 160 offered.
  EXPECT_EQ(4u * 4 * 10 - static_cast<uint32_t>(used), in_bytes);
}

}  // namespace
