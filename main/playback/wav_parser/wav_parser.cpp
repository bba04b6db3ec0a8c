/*
 * Steps through the chunks of a RIFF/WAVE file until the sound data begins, and reports how that
 * sound is to be played. uWaveFileGetPcmContainer reads the first 12 bytes and hands them to
 * wavParseHeader, which skips to the fmt chunk, lets parseFmt judge it and then skips to the data
 * chunk. The bytes come through a HeaderReader, which serves the caller's buffer before the
 * descriptor. Results collect in the process-wide gWav, whose dataCount must be raised to
 * INT64_MAX before a parse, since the parse only ever lowers it.
 */
#include "main/playback/wav_parser/wav_parser.h"

#include "common/support/support.h"
#include "main/cli/dbg_level.h"

#include <array>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// Printed while all logging is enabled, whatever the levels.
DbgModule gWavDbg{"<wav_parser>", {DbgPrefix::Tag, DbgEnd::None}, dbgAllLogOn};

constexpr size_t kHeaderBytes = 12;
constexpr size_t kChunkHeaderBytes = 8;
// 16 bytes reach to the end of the bits field at offset 14; 40 bytes reach to the end of the
// sub-format, 24 + 2 + 14.
constexpr uint32_t kFmtMinBytes = 16;
constexpr uint32_t kFmtExtensibleBytes = 40;
constexpr uint32_t kLargestDataCount = 0x7FFFFFFE;
// Compared with bytes 26 to 39 of an extensible fmt chunk, right behind the two-byte tag at offset
// 24.
constexpr std::array<uint8_t, 14> kSubFormatTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                    0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// What the parse found; one record for the process, copied out by uWaveFileGetPcmContainer.
struct WavResult {
    uint32_t format;
    uint16_t channels;
    uint32_t rate;
    // In bytes; INT64_MAX stands for an end that is not known.
    int64_t dataCount;
};

struct {
    WavResult result;
} gWav;

// A chunk's length with its pad byte: 64-bit, so 0xFFFFFFFF cannot wrap.
uint64_t padded(uint32_t length)
{
    // RIFF chunks start at even offsets: a length of 5 takes 6 bytes, a length of 4 takes 4.
    return static_cast<uint64_t>(length) + (length & 1U);
}

// The bytes after the RIFF header: first those the caller already read, then the file. Every read
// asks for exactly what is missing, so nothing past the data chunk's header is taken from fd.
class HeaderReader {
public:
    // The reader keeps only a pointer into the caller's buffer, so that buffer has to outlive it.
    HeaderReader(int fd, uint8_t* pending, size_t pendingLen) : fd_(fd), pending_(pending), pendingLen_(pendingLen) {}

    // False when the file ended first.
    bool take(uint8_t* dst, size_t n, int line)
    {
        // With n = 8 and 3 bytes pending, 3 are copied and 5 come from fd. When the pending bytes
        // suffice, wavReadUpTo returns at once and fd does not move.
        const size_t fromPending = n < pendingLen_ ? n : pendingLen_;
        memcpy(dst, pending_, fromPending);
        pending_ += fromPending;
        pendingLen_ -= fromPending;
        return wavReadUpTo(fd_, dst, fromPending, n, line) == n;
    }

    // Drops n bytes through a small scratch buffer, so that a huge chunk length costs no memory
    // and ends at the end of the file.
    bool skip(uint64_t n, int line)
    {
        std::array<uint8_t, 1024> scratch;
        while (n > 0) {
            // Dropping 2500 bytes takes steps of 1024, 1024 and 452.
            const size_t step = n < scratch.size() ? static_cast<size_t>(n) : scratch.size();
            if (!take(scratch.data(), step, line)) {
                return false;
            }
            n -= step;
        }
        return true;
    }

    // Moves the caller's bytes not used by the header to the start of `buffer`; their count.
    size_t handBack(uint8_t* buffer)
    {
        // The pending bytes lie further on in the same buffer, so the two ranges may overlap and
        // memcpy would not do.
        memmove(buffer, pending_, pendingLen_);
        return pendingLen_;
    }

private:
    int fd_;
    uint8_t* pending_;
    size_t pendingLen_;
};

struct ChunkHeader {
    char id[4];
    uint32_t length;
};

bool readChunkHeader(HeaderReader& in, ChunkHeader* chunk, int line)
{
    // Four id bytes without a terminator, hence the memcmp with a length of 4 at the callers, then
    // a little-endian length that excludes the pad byte.
    uint8_t raw[kChunkHeaderBytes];
    if (!in.take(raw, sizeof(raw), line)) {
        return false;
    }
    memcpy(chunk->id, raw, 4);
    chunk->length = sb::loadLe32(raw + 4);
    return true;
}

void logStars()
{
    DBG_MOD_INFO(gWavDbg, "**********************************************************\n");
}

// The ALSA format of a playable fmt chunk, or -2 after its log line.
int sampleFormat(uint16_t tag, uint16_t bits, uint16_t blockAlign, uint16_t channels, uint32_t* format)
{
    switch (bits) {
    case 8:
        *format = SND_PCM_FORMAT_U8;
        DBG_MOD_INFO(gWavDbg, "format is changed to U8");
        return 0;
    case 16:
        *format = SND_PCM_FORMAT_S16_LE;
        DBG_MOD_INFO(gWavDbg, "format is changed to S16_LE");
        return 0;
    case 24:
        // Bytes per sample of one channel: a stereo blockAlign of 6 gives 3 (packed), 8 gives 4
        // (padded to 32 bits). The caller has already refused zero channels, which would divide by
        // zero here.
        if (blockAlign / channels == 3) {
            *format = SND_PCM_FORMAT_S24_3LE;
            DBG_MOD_INFO(gWavDbg, "format is changed to S24_3LE");
            return 0;
        }
        if (blockAlign / channels == 4) {
            *format = SND_PCM_FORMAT_S24_LE;
            DBG_MOD_INFO(gWavDbg, "format is changed to S24_LE");
            return 0;
        }
        DBG_MOD_INFO(gWavDbg, "can't play WAVE-files with sample %d bits in %d bytes wide (%d channels)\n", bits,
                     blockAlign, channels);
        return -2;
    case 32:
        // parseFmt lets only PCM and IEEE float through, so the other branch is float.
        if (tag == WAV_FMT_PCM) {
            *format = SND_PCM_FORMAT_S32_LE;
            DBG_MOD_INFO(gWavDbg, "format is changed to S32_LE");
        } else {
            *format = SND_PCM_FORMAT_FLOAT_LE;
            DBG_MOD_INFO(gWavDbg, "format is changed to FLOAT_LE");
        }
        return 0;
    default:
        DBG_MOD_INFO(gWavDbg, " can't play WAVE-files with sample %d bits wide\n", bits);
        return -2;
    }
}

// The fmt chunk of `length` bytes: into the result record, or -1 (cut short) / -2 (unplayable).
int parseFmt(HeaderReader& in, uint32_t length)
{
    if (length < kFmtMinBytes) {
        DBG_MOD_INFO(gWavDbg, "unknown length of 'fmt ' chunk -- read %u, should be %u at least\n", length,
                     kFmtMinBytes);
        return -2;
    }
    // Only the first 40 bytes mean anything here; the rest of a longer chunk is dropped.
    const uint64_t total = padded(length);
    // Zeroed, because a chunk shorter than 40 bytes fills only its beginning.
    std::array<uint8_t, kFmtExtensibleBytes> fmt{};
    // An 18-byte chunk is kept whole and nothing is skipped; of a 50-byte chunk 40 are kept and 10
    // skipped. The pad byte counts in both cases, so the next chunk header is read from the right
    // offset.
    const size_t kept = total < fmt.size() ? static_cast<size_t>(total) : fmt.size();
    if (!in.take(fmt.data(), kept, __LINE__) || !in.skip(total - kept, __LINE__)) {
        return -1;
    }
    uint16_t tag = sb::loadLe16(&fmt[0]);
    const uint16_t channels = sb::loadLe16(&fmt[2]);
    const uint32_t rate = sb::loadLe32(&fmt[4]);
    const uint16_t blockAlign = sb::loadLe16(&fmt[12]);
    const uint16_t bits = sb::loadLe16(&fmt[14]);
    DBG_MOD_INFO(gWavDbg, "Fmt Format:         [%s]\n", WavPFmtString(tag));
    DBG_MOD_INFO(gWavDbg, "Fmt Channels:       [%d]\n", channels);
    DBG_MOD_INFO(gWavDbg, "Fmt Sample_rate:    [%d](HZ)\n", static_cast<int>(rate));
    DBG_MOD_INFO(gWavDbg, "Fmt Bytes_p_second: [%d]\n", static_cast<int>(sb::loadLe32(&fmt[8])));
    DBG_MOD_INFO(gWavDbg, "Fmt Blocks_align:   [%d]\n", blockAlign);
    DBG_MOD_INFO(gWavDbg, "Fmt BitsPerSample:  [%d]\n", bits);

    if (tag == WAV_FMT_EXTENSIBLE) {
        // Tests the stated length and not the padded one: 39 bytes would fill the array with their
        // pad byte but are still refused.
        if (length < kFmtExtensibleBytes) {
            DBG_MOD_INFO(gWavDbg, "unknown length of extensible 'fmt ' chunk--read %u, should be %u at least\n", length,
                         kFmtExtensibleBytes);
            return -2;
        }
        if (memcmp(&fmt[26], kSubFormatTail.data(), kSubFormatTail.size()) != 0) {
            DBG_MOD_INFO(gWavDbg, "wrong format tag in extensible 'fmt ' chunk");
            return -2;
        }
        // The extensible tag only announces a sub-format; the real encoding is in its first two
        // bytes and replaces the tag for the checks below.
        tag = sb::loadLe16(&fmt[24]);
    }
    // Placed after the replacement, so it judges plain and extensible chunks alike.
    if (tag != WAV_FMT_PCM && tag != WAV_FMT_IEEE_FLOAT) {
        DBG_MOD_INFO(gWavDbg, "can't play WAVE-file format 0x%04x which is not PCM or FLOAT encoded\n", tag);
        return -2;
    }
    // Has to come before sampleFormat, which divides by the channel count.
    if (channels == 0) {
        DBG_MOD_INFO(gWavDbg, "can't play WAVE-files with %d tracks\n", channels);
        return -2;
    }
    uint32_t format = 0;
    if (sampleFormat(tag, bits, blockAlign, channels, &format) != 0) {
        return -2;
    }
    DBG_MOD_INFO(gWavDbg, "PCM Type is:  [%s]\n", snd_pcm_format_name(static_cast<snd_pcm_format_t>(format)));
    // Stored only once every check has passed, so a refused chunk leaves the record as it was.
    gWav.result.format = format;
    gWav.result.channels = channels;
    gWav.result.rate = rate;
    return 0;
}

}  // namespace

const char* WavPFmtString(uint16_t tag)
{
    switch (tag) {
    case WAV_FMT_PCM:
        return "WAV_FMT_PCM";
    case WAV_FMT_IEEE_FLOAT:
        return "WAV_FMT_IEEE_FLOAT";
    case WAV_FMT_DOLBY_AC3_SPDIF:
        return "WAV_FMT_DOLBY_AC3_SPDIF";
    case WAV_FMT_EXTENSIBLE:
        return "WAV_FMT_EXTENSIBLE";
    default:
        return "NON Support Fmt";
    }
}

ssize_t wavSafeRead(int fd, void* buffer, size_t count)
{
    auto* p = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
        const ssize_t r = read(fd, p + done, count - done);
        // A signal arrived before any byte did; the read is simply repeated.
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r < 0) {
            // An error after some bytes is reported as a short count, so callers must compare the
            // result with count and not just look for a negative value.
            return done > 0 ? static_cast<ssize_t>(done) : r;
        }
        if (r == 0) {
            break;
        }
        done += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(done);
}

size_t wavReadUpTo(int fd, void* buffer, size_t have, size_t want, int line)
{
    // Nothing is missing, so the descriptor is left alone.
    if (have >= want) {
        return have;
    }
    const ssize_t r = wavSafeRead(fd, static_cast<uint8_t*>(buffer) + have, want - have);
    if (r != static_cast<ssize_t>(want - have)) {
        DBG_MOD_INFO(gWavDbg, "read error -- called from line %d\n", line);
        // An error gives a negative r, which must not reduce the number of bytes already held.
        return have + (r > 0 ? static_cast<size_t>(r) : 0);
    }
    return want;
}

int wavParseHeader(int fd, void* buffer, uint32_t size)
{
    auto* bytes = static_cast<uint8_t*>(buffer);
    // The order matters: the size test guarantees 12 bytes before the comparison at offset 8 reads
    // the last four of them.
    if (bytes == nullptr || size < kHeaderBytes || memcmp(bytes, "RIFF", 4) != 0 || memcmp(bytes + 8, "WAVE", 4) != 0) {
        return -1;
    }
    logStars();
    DBG_MOD_INFO(gWavDbg, "File Magic:[%c%c%c%c]\n", bytes[0], bytes[1], bytes[2], bytes[3]);
    DBG_MOD_INFO(gWavDbg, "File Length:[%d]\n", static_cast<int>(sb::loadLe32(bytes + 4)));
    DBG_MOD_INFO(gWavDbg, "File Type: [%c%c%c%c]\n", bytes[8], bytes[9], bytes[10], bytes[11]);

    HeaderReader in(fd, bytes + kHeaderBytes, size - kHeaderBytes);
    ChunkHeader chunk{};
    // Chunks ahead of fmt are passed over, and a data chunk among them would be too. The loop ends
    // with fmt, or with -1 when the file runs out.
    for (;;) {
        if (!readChunkHeader(in, &chunk, __LINE__)) {
            return -1;
        }
        if (memcmp(chunk.id, "fmt ", 4) == 0) {
            break;
        }
        if (!in.skip(padded(chunk.length), __LINE__)) {
            return -1;
        }
    }
    const int fmt = parseFmt(in, chunk.length);
    if (fmt != 0) {
        return fmt;
    }
    // From here only the data chunk counts; a second fmt chunk is skipped like any other.
    for (;;) {
        if (!readChunkHeader(in, &chunk, __LINE__)) {
            return -1;
        }
        if (memcmp(chunk.id, "data", 4) == 0) {
            break;
        }
        if (!in.skip(padded(chunk.length), __LINE__)) {
            return -1;
        }
    }
    // A streamed file's length (0xFFFFFFFF) and other absurd lengths leave the count unbounded.
    if (chunk.length < gWav.result.dataCount && chunk.length < kLargestDataCount) {
        // A length of 1000 replaces INT64_MAX, while 0x7FFFFFFE and above do not get here.
        gWav.result.dataCount = chunk.length;
    }
    // Whatever the caller had read beyond the data chunk's header is sound already, and goes to
    // the front of its buffer.
    const size_t already = in.handBack(bytes);
    DBG_MOD_INFO(gWavDbg, "Data count is:  [%lld]\n", static_cast<long long>(gWav.result.dataCount));
    logStars();
    return static_cast<int>(already);
}

int uWaveFileGetPcmContainer(int fd, PcmContainer* pPCMContainer)
{
    assert((fd >= 0) && pPCMContainer);
    // Also discards the count of the previous file, which would otherwise cap this one.
    gWav.result.dataCount = INT64_MAX;
    auto* buffer = static_cast<uint8_t*>(std::malloc(1024));
    if (buffer == nullptr) {
        DBG_MOD_INFO(gWavDbg, "malloc audiobuf error in func %s : line %d\n", __func__, __LINE__);
        return -1;
    }
    if (wavSafeRead(fd, buffer, kHeaderBytes) != static_cast<ssize_t>(kHeaderBytes)) {
        DBG_MOD_INFO(gWavDbg, "read error in func %s : line %d\n", __func__, __LINE__);
        std::free(buffer);
        return -2;
    }
    // Passing exactly the 12 bytes read leaves nothing pending, so a successful parse returns 0
    // and fd stands at the first data byte.
    const int parsed = wavParseHeader(fd, buffer, kHeaderBytes);
    // Both failures of the parser, -1 and -2, become -3 here.
    if (parsed < 0) {
        DBG_MOD_INFO(gWavDbg, "unsupport wav format in func %s : line %d\n", __func__, __LINE__);
        std::free(buffer);
        return -3;
    }
    DBG_MOD_INFO(gWavDbg, "%s success at line: %d\n", __func__, __LINE__);
    // The container is written only after the parse succeeded, which keeps it unchanged on
    // failure.
    pPCMContainer->format = gWav.result.format;
    pPCMContainer->channels = gWav.result.channels;
    pPCMContainer->rate = gWav.result.rate;
    pPCMContainer->data_count = gWav.result.dataCount;
    DBG_MOD_INFO(gWavDbg, "%s dtawave is %d\n", __func__, parsed);
    std::free(buffer);
    return 0;
}
