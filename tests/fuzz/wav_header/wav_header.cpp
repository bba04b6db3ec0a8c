// A WAV file's header as USB playback reads it from a stick: a refused file leaves the container
// as it was, an accepted one names a playable format and leaves the descriptor inside the file.
#include "main/playback/wav_parser/wav_parser.h"
#include "tests/fuzz/fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr const char* kFile = "/data/mnt/sda1/t.wav";

bool sameContainer(const PcmContainer& a, const PcmContainer& b)
{
    return a.handle == b.handle && a.chunk_size == b.chunk_size && a.buffer_size == b.buffer_size &&
           a.format == b.format && a.channels == b.channels && a.chunk_bytes == b.chunk_bytes &&
           a.bits_per_sample == b.bits_per_sample && a.bits_per_frame == b.bits_per_frame && a.rate == b.rate &&
           a.data_count == b.data_count && a.data_buf == b.data_buf;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::writeFile(kFile, data, size);
    const int fd = ::open((fuzz::root() + kFile).c_str(), O_RDONLY | O_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    PcmContainer before{};
    before.chunk_size = 0x5A5A;
    before.format = 0xA5A5;
    before.channels = 0x77;
    before.rate = 0x1234;
    before.data_count = -7;
    PcmContainer got = before;
    const int ret = uWaveFileGetPcmContainer(fd, &got);
    if (ret == 0) {
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        FUZZ_CHECK(at >= 12 && static_cast<uint64_t>(at) <= size);
        FUZZ_CHECK(got.channels > 0);
        FUZZ_CHECK(got.data_count >= 0);
    } else {
        FUZZ_CHECK(ret == -1 || ret == -2 || ret == -3);
        FUZZ_CHECK(sameContainer(got, before));
    }
    ::close(fd);
    return 0;
}
