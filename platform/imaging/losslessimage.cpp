// Host format 2: our own lossless picture format for pictures embedded in
// layered files.  Layout (little-endian):
//   0  "VLLI"          4  version 1      8  width     12  height
//   16 channels (1 grey, 3 blue-green-red)            20  writer's flag
//   24 zlib data in chunks: uint32 length, then that many bytes; length 0 ends.
// Rows are packed (width x channels bytes) and stored bottom-up, the order in
// which the layered writers hand them over at full quality.  Chunks let the
// writer stream without seeking back to patch a length.
#include "hostimage.h"

#include <zlib.h>

#include <cstring>
#include <new>

namespace
{

constexpr uint8_t kMagic[4] = {'V', 'L', 'L', 'I'};
constexpr int32_t kHeaderSize = 24;
// Also keeps the row size within 32 bits: 1048576 x 3 channels is 3145728 bytes.
constexpr int32_t kMaxSide = 1 << 20;
constexpr size_t kBufferSize = 1 << 16;

// Each byte is widened before its shift, so a top byte of 0x80 or more does not shift into the
// sign bit of an int.
uint32_t getLE32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void putLE32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Hands out rows strictly in stored order, with no way back. readRows calls inflateRow for each
// row, which calls fillInput whenever zlib has used up its input; m_z carries the decoder's state
// and unread input from one row to the next. The stream is borrowed and must outlive the reading.
class LosslessReader final : public KelIOImage
{
public:
    LosslessReader(PlugStream *stream, int32_t width, int32_t height, int32_t channels)
        : m_stream(stream), m_width(width), m_height(height), m_channels(channels)
    {
        // zlib reads the allocator fields and the input pointer in inflateInit; zero selects its
        // default allocator and says there is no input yet.
        std::memset(&m_z, 0, sizeof m_z);
    }
    ~LosslessReader() override
    {
        if (m_zReady)
            inflateEnd(&m_z);
    }

    // Must succeed before any row is read; m_zReady also tells the destructor whether there is a
    // decoder to end.
    bool init() { return m_zReady = inflateInit(&m_z) == Z_OK; }

    int32_t startRead(FrameInfo *frame) override
    {
        fillHostFrame(frame, m_width, m_height, m_channels, 2);
        m_started = true;
        return 0;
    }

    int32_t readRows(int32_t count, uint8_t **planes, int32_t stride) override
    {
        if (!m_started)
            return 0;
        int32_t done = 0;
        for (; done < count && m_rows < m_height; ++done, ++m_rows) {
            // The offset is computed in 64 bits, so a large stride times many rows does not
            // overflow. A row that fails is not counted, and the caller sees the shortfall in the
            // returned number.
            if (!inflateRow(planes[0] + int64_t(stride) * done))
                break;
        }
        return done;
    }

    int32_t enumInfo(PlugPropertyCallback, void *) override { return 1; }
    int32_t startWrite() override { return PLUG_ERR_FAILED; }
    int32_t writeRows(int32_t, uint8_t **, int32_t) override { return 0; }
    int32_t finish() override { return 0; }

private:
    // Gives zlib the next piece of compressed data. False means no more will come: the end mark, a
    // short length field or a failed read. m_ended makes the first two final, so a later call does
    // not take bytes behind the picture for another chunk length.
    bool fillInput()
    {
        if (m_chunkLeft == 0) {
            uint8_t len[4];
            if (m_ended || m_stream->read(m_stream, len, 4) != 4) {
                m_ended = true;
                return false;
            }
            m_chunkLeft = getLE32(len);
            if (m_chunkLeft == 0) {
                m_ended = true;
                return false;
            }
        }
        // A chunk may be larger than the buffer and is then taken in pieces: 100000 bytes come as
        // 65536 and 34464. A short read is fine too, as only the bytes received are taken off
        // m_chunkLeft.
        int32_t want = int32_t(m_chunkLeft < kBufferSize ? m_chunkLeft : kBufferSize);
        int32_t got = m_stream->read(m_stream, m_in, want);
        if (got <= 0) {
            m_ended = true;
            return false;
        }
        m_chunkLeft -= uint32_t(got);
        m_z.next_in = m_in;
        m_z.avail_in = uInt(got);
        return true;
    }

    bool inflateRow(uint8_t *row)
    {
        // Output is limited to exactly one row, so zlib stops at the row's end and keeps the rest
        // for the next call.
        m_z.next_out = row;
        m_z.avail_out = uInt(m_width * m_channels);
        while (m_z.avail_out > 0) {
            if (m_z.avail_in == 0 && !fillInput())
                return false;
            int r = inflate(&m_z, Z_NO_FLUSH);
            // The stream may end exactly with the last byte of a row, which still counts as a full
            // row; ending earlier is a failure.
            if (r == Z_STREAM_END)
                return m_z.avail_out == 0;
            // Z_BUF_ERROR only says that no progress was possible, so the loop goes round and
            // fetches more input.
            if (r != Z_OK && r != Z_BUF_ERROR)
                return false;
        }
        return true;
    }

    PlugStream *m_stream;
    int32_t m_width, m_height, m_channels;
    z_stream m_z;
    bool m_zReady = false;
    bool m_started = false;
    bool m_ended = false;
    uint32_t m_chunkLeft = 0;
    int32_t m_rows = 0;
    uint8_t m_in[kBufferSize];
};

// Must be driven in the order startWrite, writeRows as often as needed, then finish. Rows go
// through pump, which compresses them and writes chunks; a failure there sets m_failed, after
// which no more rows are accepted and finish reports a write error.
class LosslessWriter final : public KelIOImage
{
public:
    LosslessWriter(PlugStream *stream, int32_t width, int32_t height, int32_t channels, int32_t flag)
        : m_stream(stream), m_width(width), m_height(height), m_channels(channels), m_flag(flag)
    {
        std::memset(&m_z, 0, sizeof m_z);
    }
    ~LosslessWriter() override
    {
        if (m_zReady)
            deflateEnd(&m_z);
    }

    bool init() { return m_zReady = deflateInit(&m_z, Z_DEFAULT_COMPRESSION) == Z_OK; }

    int32_t startRead(FrameInfo *) override { return PLUG_ERR_FAILED; }
    int32_t readRows(int32_t, uint8_t **, int32_t) override { return 0; }
    int32_t enumInfo(PlugPropertyCallback, void *) override { return 1; }

    int32_t startWrite() override
    {
        // A second header in the middle of the data would make the picture unreadable.
        if (m_started)
            return PLUG_ERR_FAILED;
        uint8_t head[kHeaderSize];
        std::memcpy(head, kMagic, 4);
        putLE32(head + 4, 1);
        putLE32(head + 8, uint32_t(m_width));
        putLE32(head + 12, uint32_t(m_height));
        putLE32(head + 16, uint32_t(m_channels));
        putLE32(head + 20, uint32_t(m_flag));
        if (m_stream->write(m_stream, head, kHeaderSize) != kHeaderSize)
            return PLUG_ERR_WRITE;
        m_started = true;
        return 0;
    }

    int32_t writeRows(int32_t count, uint8_t **planes, int32_t stride) override
    {
        if (!m_started || m_failed)
            return 0;
        int32_t done = 0;
        for (; done < count && m_rows < m_height; ++done, ++m_rows) {
            // zlib reads straight from the caller's row. pump succeeds only once the whole row is
            // taken, so no pointer into the caller's memory is needed afterwards.
            m_z.next_in = planes[0] + int64_t(stride) * done;
            m_z.avail_in = uInt(m_width * m_channels);
            if (!pump(Z_NO_FLUSH))
                break;
        }
        return done;
    }

    int32_t finish() override
    {
        if (!m_started)
            return PLUG_ERR_FAILED;
        // Z_FINISH brings out what zlib still holds back; it has to come before the end mark, or
        // the last rows would be missing.
        if (m_failed || !pump(Z_FINISH))
            return PLUG_ERR_WRITE;
        uint8_t end[4] = {0, 0, 0, 0};
        if (m_stream->write(m_stream, end, 4) != 4)
            return PLUG_ERR_WRITE;
        // With too few rows the data is still closed properly, but the caller is told that the
        // picture is incomplete.
        return m_rows == m_height ? 0 : PLUG_ERR_FAILED;
    }

private:
    // Runs deflate until the input is taken (or the stream ends for
    // Z_FINISH), writing every full output buffer as one chunk.
    bool pump(int flush)
    {
        for (;;) {
            // The first four bytes stay free for the length, which is known only after deflate has
            // run; length and data then go out in one write.
            m_z.next_out = m_out + 4;
            m_z.avail_out = uInt(kBufferSize);
            int r = deflate(&m_z, flush);
            if (r == Z_STREAM_ERROR) {
                m_failed = true;
                return false;
            }
            uint32_t produced = uint32_t(kBufferSize - m_z.avail_out);
            // An empty chunk must not be written, since length 0 is the end mark. It is common
            // here, as deflate often takes a row without giving any output.
            if (produced) {
                putLE32(m_out, produced);
                if (m_stream->write(m_stream, m_out, int32_t(produced + 4)) != int32_t(produced + 4)) {
                    m_failed = true;
                    return false;
                }
            }
            // A completely filled buffer means deflate may hold more output, so the loop runs
            // again even when all input is taken. When finishing, only Z_STREAM_END counts.
            if (flush == Z_FINISH ? r == Z_STREAM_END : (m_z.avail_in == 0 && m_z.avail_out != 0))
                return true;
        }
    }

    PlugStream *m_stream;
    int32_t m_width, m_height, m_channels, m_flag;
    z_stream m_z;
    bool m_zReady = false;
    bool m_started = false;
    bool m_failed = false;
    int32_t m_rows = 0;
    uint8_t m_out[kBufferSize + 4];
};

} // namespace

KelIOImage *openLosslessImage(PlugStream *stream, ImageInfo *info, int32_t *error)
{
    uint8_t head[kHeaderSize];
    if (stream->read(stream, head, kHeaderSize) != kHeaderSize) {
        setHostError(error, PLUG_ERR_READ);
        return nullptr;
    }
    uint32_t width = getLE32(head + 8), height = getLE32(head + 12), channels = getLE32(head + 16);
    // The sizes are compared unsigned, so a negative number in the file shows up as a huge one and
    // is refused. The writer's flag at byte 20 is not looked at.
    if (std::memcmp(head, kMagic, 4) != 0 || getLE32(head + 4) != 1 || width == 0 || height == 0 ||
        width > uint32_t(kMaxSide) || height > uint32_t(kMaxSide) || (channels != 1 && channels != 3)) {
        setHostError(error, PLUG_ERR_FAILED);
        return nullptr;
    }
    // The stream now stands at byte 24, on the first chunk length, which is where fillInput
    // expects it.
    auto *image =
        new (std::nothrow) LosslessReader(stream, int32_t(width), int32_t(height), int32_t(channels));
    if (!image || !image->init()) {
        delete image;
        setHostError(error, PLUG_ERR_NOMEM);
        return nullptr;
    }
    fillHostInfo(info, int32_t(width), int32_t(height), int32_t(channels), 2);
    return image;
}

KelIOImage *createLosslessImage(PlugStream *stream, int32_t width, int32_t height, int32_t channels,
                                int32_t flag, int32_t *error)
{
    if (width > kMaxSide || height > kMaxSide) {
        setHostError(error, PLUG_ERR_FAILED);
        return nullptr;
    }
    // Nothing reaches the stream until startWrite is called.
    auto *image = new (std::nothrow) LosslessWriter(stream, width, height, channels, flag);
    if (!image || !image->init()) {
        delete image;
        setHostError(error, PLUG_ERR_NOMEM);
        return nullptr;
    }
    return image;
}
