/*
 * Works out a duration by walking ADTS frame headers and summing their blocks, without decoding
 * audio. adtsDurationMs reads the file chunk by chunk: findRun locates the start and fixes the
 * sampling rate in the first chunk, countFrames adds up blocks and says where the next chunk
 * begins, and durationMs turns the sum into time.
 */
#include "adtsscan.h"

#include <cstdio>
#include <memory>
#include <new>

namespace
{

constexpr size_t kHeaderBytes = 7;
const int32_t kRates[12] = {96000, 88200, 64000, 48000, 44100, 32000,
                            24000, 22050, 16000, 12000, 11025, 8000};

// The sync word is twelve set bits: all of the first byte and the upper half of the second.
bool isSync(const uint8_t *p, size_t avail)
{
    return avail >= 2 && p[0] == 0xFF && p[1] >= 0xF0;
}

} // namespace

// Writes the outputs only when the whole header is accepted. The block count is stored as one less
// than its value, hence the + 1.
bool AdtsScanner::readHeader(const uint8_t *p, size_t avail, uint32_t *length, uint32_t *blocks,
                             int32_t *rate)
{
    if (avail < kHeaderBytes || !isSync(p, avail))
        return false;
    if (p[1] & 0x06)
        return false;
    // With the MPEG-2 bit set, profile 3 is reserved, so such a header is a chance match.
    if ((p[1] & 0x08) && p[2] >= 0xC0)
        return false;
    const unsigned index = (p[2] >> 2) & 0x0F;
    if (index > 11)
        return false;
    // Thirteen bits across three bytes, header included: 0x80, 0x2E, 0x60 give 0 + 368 + 3 = 371.
    uint32_t len = (uint32_t(p[3] & 3) << 11) | (uint32_t(p[4]) << 3) | (uint32_t(p[5]) >> 5);
    // Keeps every walk moving forward.
    if (len == 0)
        len = 1;
    *length = len;
    *blocks = uint32_t(p[6] & 3) + 1;
    *rate = kRates[index];
    return true;
}

long AdtsScanner::findRun(const uint8_t *data, size_t size)
{
    for (size_t pos = 0; pos + 1 < size; ++pos) {
        if (!isSync(data + pos, size - pos))
            continue;
        // All three headers must lie inside the data; the third frame's body need not.
        size_t at = pos;
        int32_t firstRate = 0;
        int chained = 0;
        while (chained < 3) {
            uint32_t len, blocks;
            int32_t rate;
            if (at >= size || !readHeader(data + at, size - at, &len, &blocks, &rate))
                break;
            if (chained == 0)
                firstRate = rate;
            ++chained;
            at += len;
        }
        if (chained == 3) {
            m_rate = firstRate;
            return long(pos);
        }
    }
    return -1;
}

size_t AdtsScanner::countFrames(const uint8_t *data, size_t size, size_t start)
{
    size_t pos = start;
    while (pos + 1 < size && !isSync(data + pos, size - pos))
        ++pos;
    while (pos < size) {
        uint32_t len, blocks;
        int32_t rate;
        if (size - pos < kHeaderBytes)
            return pos; // header cut off: the next chunk starts here
        // A broken chain gives up the rest of this chunk; counting resumes at the next chunk's
        // first sync.
        if (!readHeader(data + pos, size - pos, &len, &blocks, &rate))
            return size;
        if (len > size - pos)
            return pos; // frame cut off by the end of the chunk: not counted here
        m_blocks += blocks;
        pos += len;
    }
    return size;
}

// Each block is 1024 samples, and fractions of a second are dropped: 100 blocks at 44100 Hz last
// 2.32 s and give 2000.
int32_t AdtsScanner::durationMs() const
{
    const double rate = m_rate == 0 ? 48000.0 : double(m_rate);
    const double seconds = double(m_blocks) * 1024.0 / rate;
    const double ms = double(int64_t(seconds)) * 1000.0;
    return ms > 2147483647.0 ? INT32_MAX : int32_t(ms);
}

int32_t adtsDurationMs(const std::string &path, size_t chunkSize)
{
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file || chunkSize < 16)
        return 0;
    std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[chunkSize]);
    if (!chunk)
        return 0;
    AdtsScanner scanner;
    bool first = true;
    long long offset = 0;
    for (;;) {
        // Seeks to the cut-off frame, so its first bytes are read again together with the rest.
        if (fseeko(file.get(), offset, SEEK_SET) != 0)
            break;
        const size_t got = std::fread(chunk.get(), 1, chunkSize, file.get());
        if (got == 0)
            break;
        size_t start = 0;
        if (first) {
            const long run = scanner.findRun(chunk.get(), got);
            if (run < 0)
                return 0;
            start = size_t(run);
            first = false;
        }
        size_t done = scanner.countFrames(chunk.get(), got, start);
        if (got < chunkSize)
            break; // this chunk reached the end of the file
        if (done == 0)
            done = got; // cannot happen with chunks larger than a frame, but never loop
        offset += (long long)done;
    }
    return scanner.durationMs();
}
