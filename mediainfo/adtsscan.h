// Duration of AAC audio in ADTS framing, for files whose container reports none:
// counts the raw data blocks of the chained frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class AdtsScanner
{
public:
    // Finds in the first chunk the first sync that starts a run of three
    // chained frames and takes the sampling rate from it. Returns the offset of
    // that sync, or -1 when the chunk holds no such run.
    long findRun(const uint8_t *data, size_t size);

    // Adds the blocks of the frames chained from `start` (or from the first sync
    // at or after it). Returns how many bytes of the chunk are done with: the
    // offset of a frame cut off by the end of the chunk, so the next chunk can
    // start there, or `size` when the chain ended inside the chunk.
    size_t countFrames(const uint8_t *data, size_t size, size_t start);

    uint64_t blocks() const { return m_blocks; }
    int32_t sampleRate() const { return m_rate; }
    int32_t durationMs() const;

    // Header of one frame at `p` (at least 7 bytes): false when it is not a valid
    // sync and header. Length 0 counts as 1.
    static bool readHeader(const uint8_t *p, size_t avail, uint32_t *length, uint32_t *blocks, int32_t *rate);

private:
    uint64_t m_blocks = 0;
    int32_t m_rate = 0;
};

// Reads the file in chunks of at most 4 MiB; 0 when it cannot be read or holds
// no run of frames.
int32_t adtsDurationMs(const std::string &path, size_t chunkSize = 4194304);
