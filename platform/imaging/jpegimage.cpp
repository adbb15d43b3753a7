// Host format 1: JPEG through libjpeg, read and written through a plug-in
// stream.  The reader also walks the markers before decoding to find the
// multi-picture index (APP2 "MPF"): the multi-picture plug-in builds its
// frame list from the properties this reader reports.
//
// libjpeg reports fatal errors by longjmp; the functions that call into it
// hold no objects with destructors between setjmp and the library call.
#include "hostimage.h"

#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>

namespace
{

// Decodes and encodes JPEG rows by giving libjpeg a source and a destination that move 4096-byte
// blocks through the PlugStream callbacks. openJpegImage notes the stream position, lets
// scanMarkers and parseMpf collect the picture index, seeks back and has JpegReader parse the
// header; startRead must then come before readRows. A JpegWriter goes through startWrite,
// writeRows until the last row, and finish. The methods that decode or encode arm the shared jump
// buffer anew, because a longjmp may only land in a function that is still running. After an error
// in the rows, a failure flag stops further use of the codec.
constexpr size_t kIoBuffer = 4096;
// Largest decoder working memory; a damaged header that asks for more makes
// libjpeg fail instead of exhausting memory.
constexpr long kMaxDecoderMemory = 256L << 20;
// A segment body has at most 65533 bytes, so 16-byte entries stay below this count anyway; the cap
// also holds for other callers of parseMpf.
constexpr uint32_t kMaxMpfEntries = 4096;

struct JpegError {
    // Must stay the first member: errorExit casts libjpeg's pointer to it back to the whole
    // JpegError.
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

// libjpeg requires that its error_exit does not return, so control goes to the latest setjmp,
// which then yields 1.
[[noreturn]] void errorExit(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<JpegError *>(cinfo->err)->jump, 1);
}

void silent(j_common_ptr) {}

// libjpeg's error manager with fatal errors sent back to the caller's setjmp
// and warnings kept quiet.
jpeg_error_mgr *quietErrors(JpegError *err)
{
    // Fills in all the default handlers, so the two replacements have to follow it.
    jpeg_std_error(&err->mgr);
    err->mgr.error_exit = errorExit;
    err->mgr.output_message = silent;
    return &err->mgr;
}

// ------------------------------------------------------------ stream source

struct StreamSource {
    // First member for the same reason as in JpegError: the callbacks cast cinfo->src back to
    // StreamSource.
    jpeg_source_mgr mgr;
    PlugStream *stream;
    JOCTET buffer[kIoBuffer];
};

// Nothing to prepare: the constructor zeroes bytes_in_buffer, so libjpeg calls sourceFill for its
// first byte.
void sourceInit(j_decompress_ptr) {}

boolean sourceFill(j_decompress_ptr cinfo)
{
    auto *src = reinterpret_cast<StreamSource *>(cinfo->src);
    int32_t n = src->stream->read(src->stream, src->buffer, int32_t(kIoBuffer));
    if (n <= 0) {
        // A cut file ends as if its end-of-image marker had come: libjpeg
        // then delivers the rows it has (grey for the missing part).
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        n = 2;
    }
    src->mgr.next_input_byte = src->buffer;
    src->mgr.bytes_in_buffer = size_t(n);
    return TRUE;
}

// Skips by using up buffered bytes, not by seeking. To skip 5000 with 1000 buffered, it drops
// those, refills 4096, drops 4000 and leaves 96.
void sourceSkip(j_decompress_ptr cinfo, long count)
{
    auto *src = reinterpret_cast<StreamSource *>(cinfo->src);
    while (count > 0) {
        // Past the end of the stream each refill supplies the 2 marker bytes, so the count still
        // runs down to 0.
        if (src->mgr.bytes_in_buffer == 0)
            sourceFill(cinfo);
        size_t step = std::min(size_t(count), src->mgr.bytes_in_buffer);
        src->mgr.next_input_byte += step;
        src->mgr.bytes_in_buffer -= step;
        count -= long(step);
    }
}

// Bytes read ahead are not given back, so after decoding the stream may stand beyond the end of
// the picture.
void sourceTerm(j_decompress_ptr) {}

// ------------------------------------------------------ destination manager

struct StreamDest {
    jpeg_destination_mgr mgr;
    PlugStream *stream;
    JOCTET buffer[kIoBuffer];
};

// jpeg_start_compress calls this before the first output byte.
void destInit(j_compress_ptr cinfo)
{
    auto *dst = reinterpret_cast<StreamDest *>(cinfo->dest);
    dst->mgr.next_output_byte = dst->buffer;
    dst->mgr.free_in_buffer = kIoBuffer;
}

boolean destEmpty(j_compress_ptr cinfo)
{
    auto *dst = reinterpret_cast<StreamDest *>(cinfo->dest);
    // Writes the whole buffer whatever free_in_buffer says; libjpeg's contract for this callback
    // asks for that. A short write becomes a fatal error and ends in the writer's setjmp.
    if (dst->stream->write(dst->stream, dst->buffer, int32_t(kIoBuffer)) != int32_t(kIoBuffer))
        ERREXIT(cinfo, JERR_FILE_WRITE);
    dst->mgr.next_output_byte = dst->buffer;
    dst->mgr.free_in_buffer = kIoBuffer;
    return TRUE;
}

void destTerm(j_compress_ptr cinfo)
{
    auto *dst = reinterpret_cast<StreamDest *>(cinfo->dest);
    // Only the used part is left to write: with 4000 bytes free, n is 96. An exactly empty buffer
    // writes nothing.
    int32_t n = int32_t(kIoBuffer - dst->mgr.free_in_buffer);
    if (n > 0 && dst->stream->write(dst->stream, dst->buffer, n) != n)
        ERREXIT(cinfo, JERR_FILE_WRITE);
}

// ------------------------------------------------------- multi-picture index

struct MpfIndex {
    // True once an index passed the checks of parseMpf, even if no entry remained.
    bool present = false;
    int32_t version = 0;
    // Position of the byte-order mark, counted from the start of the picture and not from the
    // start of the stream.
    int64_t base = 0;
    std::vector<uint8_t> entries; // big-endian, 16 bytes each
};

// The caller must make sure that 4 bytes are there. Bytes 00 00 01 00 give 256 in big-endian order
// and 65536 in little-endian order.
uint32_t tiff32(const uint8_t *p, bool big)
{
    return big ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
               : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

uint16_t tiff16(const uint8_t *p, bool big)
{
    return big ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
}

void putBE32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Parses the index that follows "MPF\0" (t, n bytes; base = its position).
// Every offset and count is checked against the segment: the entry count the
// index states is cut to the entries that are really there.
void parseMpf(const uint8_t *t, size_t n, int64_t base, MpfIndex *out)
{
    // The byte-order mark, the number 42 and the directory offset take up these 8 bytes.
    if (n < 8)
        return;
    bool big;
    if (t[0] == 'M' && t[1] == 'M')
        big = true;
    else if (t[0] == 'I' && t[1] == 'I')
        big = false;
    else
        return;
    if (tiff16(t + 2, big) != 42)
        return;
    uint32_t ifd = tiff32(t + 4, big);
    // The first test keeps n - ifd from wrapping; the second leaves room for the 2-byte field
    // count.
    if (ifd > n || n - ifd < 2)
        return;
    uint32_t fields = tiff16(t + ifd, big);
    uint32_t stated = 0, entryBytes = 0, entryOffset = 0;
    bool haveStated = false, haveEntries = false;
    int32_t version = 0;
    for (uint32_t i = 0; i < fields; ++i) {
        // Fields of 12 bytes follow the 2-byte count: with ifd 8, field 2 starts at 8 + 2 + 24 =
        // 34.
        size_t e = size_t(ifd) + 2 + size_t(i) * 12;
        // A field count larger than the segment ends the loop here, and the fields read so far
        // still count.
        if (e + 12 > n)
            break;
        uint16_t tag = tiff16(t + e, big);
        uint32_t count = tiff32(t + e + 4, big);
        if (tag == 0xB000) {
            // The four characters sit in the field itself and have no byte order. "0100" runs
            // through 0, 1, 10 and 100.
            for (int k = 0; k < 4; ++k) {
                uint8_t c = t[e + 8 + k];
                if (c >= '0' && c <= '9')
                    version = version * 10 + (c - '0');
            }
        } else if (tag == 0xB001) {
            stated = tiff32(t + e + 8, big);
            haveStated = true;
        } else if (tag == 0xB002) {
            // The field's count is taken as a length in bytes; its value is an offset from the
            // byte-order mark.
            entryBytes = count;
            entryOffset = tiff32(t + e + 8, big);
            haveEntries = true;
        }
    }
    // An offset equal to n passes and leads to zero entries.
    if (!haveEntries || entryOffset > n)
        return;
    // The smallest bound wins. With 40 entry bytes, 3 stated entries, n 100 and offset 80, count
    // goes from 2 (40 / 16) to 1, as only 20 bytes remain.
    uint32_t count = entryBytes / 16;
    if (haveStated && stated < count)
        count = stated;
    uint32_t room = uint32_t((n - entryOffset) / 16);
    if (count > room)
        count = room;
    if (count > kMaxMpfEntries)
        count = kMaxMpfEntries;
    // out is first touched here, so a rejected index leaves present false and scanMarkers can
    // still take a later segment.
    out->present = true;
    out->version = version;
    out->base = base;
    out->entries.resize(size_t(count) * 16);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t *s = t + entryOffset + size_t(i) * 16;
        uint8_t *d = out->entries.data() + size_t(i) * 16;
        // An entry is three 32-bit values and two 16-bit ones, so each is converted by its own
        // width; reversing whole groups of bytes would mix up the last two.
        putBE32(d, tiff32(s, big));
        putBE32(d + 4, tiff32(s + 4, big));
        putBE32(d + 8, tiff32(s + 8, big));
        uint16_t dep1 = tiff16(s + 12, big), dep2 = tiff16(s + 14, big);
        d[12] = uint8_t(dep1 >> 8);
        d[13] = uint8_t(dep1);
        d[14] = uint8_t(dep2 >> 8);
        d[15] = uint8_t(dep2);
    }
}

bool readExact(PlugStream *s, void *buffer, int32_t count)
{
    // A short read counts as failure, though the stream has moved by the bytes it did deliver.
    return s->read(s, buffer, count) == count;
}

// Walks the markers from the stream's position up to the first scan and
// returns whether the stream starts like a JPEG.  Leaves the position moved.
bool scanMarkers(PlugStream *s, int64_t start, MpfIndex *mpf)
{
    uint8_t b[2];
    // The start-of-image marker is the only thing that can make the result false. Later
    // irregularities just end the search and leave the verdict to libjpeg.
    if (!readExact(s, b, 2) || b[0] != 0xFF || b[1] != 0xD8)
        return false;
    // Bounds the walk through a stream with endless small segments.
    for (int segments = 0; segments < 4096; ++segments) {
        uint8_t c;
        if (!readExact(s, &c, 1) || c != 0xFF)
            return true;
        // Any number of 0xFF fill bytes may stand before the marker code.
        do {
            if (!readExact(s, &c, 1))
                return true;
        } while (c == 0xFF);
        // After start of scan comes entropy-coded data without segment lengths, so the walk cannot
        // go on.
        if (c == 0xDA || c == 0xD9)
            return true;
        // Restart markers and TEM stand alone; reading a length after them would lose the marker
        // positions.
        if ((c >= 0xD0 && c <= 0xD7) || c == 0x01)
            continue;
        if (!readExact(s, b, 2))
            return true;
        // The length counts its own two bytes: 00 10 is 16 and leaves a body of 14.
        int32_t length = b[0] << 8 | b[1];
        if (length < 2)
            return true;
        int32_t body = length - 2;
        // Only the first index that parses is kept.
        if (c == 0xE2 && !mpf->present && body >= 8) {
            // Asks for the position before the read moves it; this is where the segment body
            // starts.
            int64_t at = s->seek(s, 0, 1);
            std::vector<uint8_t> data(static_cast<size_t>(body));
            // Reading the full body also leaves the stream at the next marker when it turns out to
            // hold something else.
            if (!readExact(s, data.data(), body))
                return true;
            // Offsets count from just after the 4-byte signature: with the picture at 100 and the
            // body at 130, base is 34.
            if (std::memcmp(data.data(), "MPF\0", 4) == 0)
                parseMpf(data.data() + 4, size_t(body) - 4, at + 4 - start, mpf);
        } else if (s->seek(s, body, 1) < 0) {
            return true;
        }
    }
    return true;
}

// ------------------------------------------------------------------- reader

class JpegReader final : public KelIOImage
{
public:
    explicit JpegReader(PlugStream *stream) : m_stream(stream)
    {
        std::memset(&m_cinfo, 0, sizeof m_cinfo);
        std::memset(&m_src, 0, sizeof m_src);
    }
    ~JpegReader() override
    {
        // open may never have run, and then there is no decoder to destroy.
        if (m_created)
            jpeg_destroy_decompress(&m_cinfo);
    }

    // Reads the header; false when the data is not a JPEG libjpeg can decode.
    bool open()
    {
        // Has to be set before the create call, which can already report an error.
        m_cinfo.err = quietErrors(&m_err);
        if (setjmp(m_err.jump))
            return false;
        jpeg_create_decompress(&m_cinfo);
        m_created = true;
        // The memory manager exists only after jpeg_create_decompress.
        m_cinfo.mem->max_memory_to_use = kMaxDecoderMemory;
        m_src.mgr.init_source = sourceInit;
        m_src.mgr.fill_input_buffer = sourceFill;
        m_src.mgr.skip_input_data = sourceSkip;
        m_src.mgr.resync_to_restart = jpeg_resync_to_restart;
        m_src.mgr.term_source = sourceTerm;
        m_src.stream = m_stream;
        m_cinfo.src = &m_src.mgr;
        // TRUE makes a stream with tables but no image an error, which ends in the setjmp above.
        jpeg_read_header(&m_cinfo, TRUE);
        if (m_cinfo.num_components == 1) {
            m_cinfo.out_color_space = JCS_GRAYSCALE;
            m_channels = 1;
        } else if (m_cinfo.jpeg_color_space == JCS_YCbCr || m_cinfo.jpeg_color_space == JCS_RGB) {
            // A libjpeg-turbo colour space that delivers blue, green, red directly, so rows need
            // no swapping.
            m_cinfo.out_color_space = JCS_EXT_BGR;
            m_channels = 3;
        } else {
            return false; // CMYK and YCCK have no host pixel format
        }
        return m_cinfo.image_width > 0 && m_cinfo.image_height > 0;
    }

    // The sizes and the channel count are valid only after open returned true.
    int32_t width() const { return int32_t(m_cinfo.image_width); }
    int32_t height() const { return int32_t(m_cinfo.image_height); }
    int32_t channels() const { return m_channels; }
    MpfIndex &mpf() { return m_mpf; }

    int32_t startRead(FrameInfo *frame) override
    {
        if (m_failed)
            return PLUG_ERR_FAILED;
        // A repeated call does not restart decoding; it only fills the frame again.
        if (!m_started) {
            if (setjmp(m_err.jump)) {
                m_failed = true;
                return PLUG_ERR_FAILED;
            }
            jpeg_start_decompress(&m_cinfo);
            m_started = true;
        }
        fillHostFrame(frame, width(), height(), m_channels, 1);
        return 0;
    }

    int32_t readRows(int32_t count, uint8_t **planes, int32_t stride) override
    {
        if (!m_started || m_failed)
            return 0;
        // Changed between setjmp and longjmp, so without volatile its value after the jump would
        // be indeterminate.
        volatile int32_t done = 0;
        if (setjmp(m_err.jump)) {
            m_failed = true;
            // Rows finished before the error are still reported; the next call returns 0.
            return done;
        }
        // Asking for 10 rows with 3 left returns 3.
        while (done < count && m_cinfo.output_scanline < m_cinfo.output_height) {
            // The product is taken in 64 bits. With stride -300, row 2 lies 600 bytes before
            // planes[0].
            JSAMPROW row = planes[0] + int64_t(stride) * done;
            if (jpeg_read_scanlines(&m_cinfo, &row, 1) != 1)
                break;
            done = done + 1;
        }
        return done;
    }

    int32_t enumInfo(PlugPropertyCallback callback, void *context) override
    {
        int32_t result = 1;
        int32_t dpiX = 0, dpiY = 0;
        // Unit 1 is dots per inch and 2 dots per centimetre; with 0 the densities are only an
        // aspect ratio and go unreported.
        if (m_cinfo.density_unit == 1) {
            dpiX = m_cinfo.X_density;
            dpiY = m_cinfo.Y_density;
        } else if (m_cinfo.density_unit == 2) {
            // An inch is 2.54 cm; adding 50 rounds to nearest: 118 gives (29972 + 50) / 100 = 300.
            dpiX = (m_cinfo.X_density * 254 + 50) / 100;
            dpiY = (m_cinfo.Y_density * 254 + 50) / 100;
        }
        if (dpiX > 0 && dpiY > 0) {
            // A callback result does not stop the ones that follow; each overwrites the last.
            result = callback(PROP_XRESOLUTION, 4, &dpiX, context);
            result = callback(PROP_YRESOLUTION, 4, &dpiY, context);
        }
        if (m_mpf.present) {
            int32_t count = int32_t(m_mpf.entries.size() / 16);
            int32_t order[2] = {1, int32_t(m_mpf.base)};
            result = callback(PROP_MPF_VERSION, 4, &m_mpf.version, context);
            result = callback(PROP_MPF_COUNT, 4, &count, context);
            result = callback(PROP_MPF_ENTRIES, count * 16, m_mpf.entries.data(), context);
            result = callback(PROP_MPF_BYTEORDER, 8, order, context);
        }
        return result;
    }

    int32_t startWrite() override { return PLUG_ERR_FAILED; }
    int32_t writeRows(int32_t, uint8_t **, int32_t) override { return 0; }
    // A reader has nothing to complete, so closing it before the last row is no error.
    int32_t finish() override { return 0; }

private:
    PlugStream *m_stream;
    // Holds pointers to m_err and m_src, so the object must stay at one address once open has run.
    jpeg_decompress_struct m_cinfo;
    JpegError m_err;
    StreamSource m_src;
    // Filled by scanMarkers before open and left alone by libjpeg.
    MpfIndex m_mpf;
    int32_t m_channels = 0;
    bool m_created = false;
    bool m_started = false;
    bool m_failed = false;
};

// ------------------------------------------------------------------- writer

class JpegWriter final : public KelIOImage
{
public:
    // Only stores the description; no compressor exists and nothing is written before startWrite.
    JpegWriter(PlugStream *stream, int32_t width, int32_t height, int32_t channels, int32_t quality)
        : m_stream(stream), m_width(width), m_height(height), m_channels(channels), m_quality(quality)
    {
        std::memset(&m_cinfo, 0, sizeof m_cinfo);
        std::memset(&m_dest, 0, sizeof m_dest);
    }
    ~JpegWriter() override
    {
        if (m_created)
            jpeg_destroy_compress(&m_cinfo);
    }

    int32_t startRead(FrameInfo *) override { return PLUG_ERR_FAILED; }
    int32_t readRows(int32_t, uint8_t **, int32_t) override { return 0; }
    int32_t enumInfo(PlugPropertyCallback, void *) override { return 1; }

    int32_t startWrite() override
    {
        // One object writes one picture, so a second start is refused.
        if (m_created)
            return PLUG_ERR_FAILED;
        m_cinfo.err = quietErrors(&m_err);
        if (setjmp(m_err.jump)) {
            m_failed = true;
            return PLUG_ERR_FAILED;
        }
        jpeg_create_compress(&m_cinfo);
        m_created = true;
        m_dest.mgr.init_destination = destInit;
        m_dest.mgr.empty_output_buffer = destEmpty;
        m_dest.mgr.term_destination = destTerm;
        m_dest.stream = m_stream;
        // Must be set before jpeg_start_compress, which calls destInit and starts to produce
        // output.
        m_cinfo.dest = &m_dest.mgr;
        m_cinfo.image_width = JDIMENSION(m_width);
        m_cinfo.image_height = JDIMENSION(m_height);
        m_cinfo.input_components = m_channels;
        m_cinfo.in_color_space = m_channels == 1 ? JCS_GRAYSCALE : JCS_EXT_BGR;
        // Derives the JPEG colour space from in_color_space, so the input description has to come
        // first.
        jpeg_set_defaults(&m_cinfo);
        // Comes after the defaults, which would overwrite its tables. TRUE keeps the table values
        // within the baseline range.
        jpeg_set_quality(&m_cinfo, m_quality, TRUE);
        jpeg_start_compress(&m_cinfo, TRUE);
        m_started = true;
        return 0;
    }

    int32_t writeRows(int32_t count, uint8_t **planes, int32_t stride) override
    {
        if (!m_started || m_failed)
            return 0;
        volatile int32_t done = 0;
        if (setjmp(m_err.jump)) {
            m_failed = true;
            return done;
        }
        // Rows beyond the picture height are not taken, and the return value shows it.
        while (done < count && m_cinfo.next_scanline < m_cinfo.image_height) {
            JSAMPROW row = planes[0] + int64_t(stride) * done;
            // The row is taken at once, as destEmpty either empties its buffer or raises an error
            // and never suspends.
            jpeg_write_scanlines(&m_cinfo, &row, 1);
            done = done + 1;
        }
        return done;
    }

    int32_t finish() override
    {
        if (!m_started || m_failed)
            return PLUG_ERR_FAILED;
        // libjpeg cannot finish a picture that lacks rows. The abort drops the compressor's state,
        // but blocks already sent stay in the stream.
        if (m_cinfo.next_scanline < m_cinfo.image_height) {
            jpeg_abort_compress(&m_cinfo);
            return PLUG_ERR_FAILED;
        }
        // The jump buffer still refers to a call that has returned, so it is armed again.
        if (setjmp(m_err.jump))
            return PLUG_ERR_WRITE;
        // Writes the remaining data and the end marker, then calls destTerm for the last partial
        // block.
        jpeg_finish_compress(&m_cinfo);
        return 0;
    }

private:
    PlugStream *m_stream;
    int32_t m_width, m_height, m_channels, m_quality;
    jpeg_compress_struct m_cinfo;
    JpegError m_err;
    StreamDest m_dest;
    bool m_created = false;
    bool m_started = false;
    bool m_failed = false;
};

} // namespace

KelIOImage *openJpegImage(PlugStream *stream, ImageInfo *info, int32_t *error)
{
    int64_t start = stream->seek(stream, 0, 1);
    if (start < 0) {
        setHostError(error, PLUG_ERR_READ);
        return nullptr;
    }
    auto *image = new (std::nothrow) JpegReader(stream);
    if (!image) {
        setHostError(error, PLUG_ERR_NOMEM);
        return nullptr;
    }
    bool isJpeg = scanMarkers(stream, start, &image->mpf());
    // The order matters: the scan has moved the stream, and open must read from the first marker
    // again.
    if (!isJpeg || stream->seek(stream, start, 0) != start || !image->open()) {
        // Frees the reader only; the stream stays with the caller and info is not filled.
        delete image;
        setHostError(error, PLUG_ERR_FAILED);
        return nullptr;
    }
    fillHostInfo(info, image->width(), image->height(), image->channels(), 1);
    return image;
}

KelIOImage *createJpegImage(PlugStream *stream, int32_t width, int32_t height, int32_t channels,
                            int32_t quality, int32_t *error)
{
    // Refused here, so the caller learns of it at creation and not from startWrite.
    if (width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION) {
        setHostError(error, PLUG_ERR_FAILED);
        return nullptr;
    }
    // Out-of-range values are clamped, not refused: 0 becomes 1 and 250 becomes 100.
    if (quality < 1)
        quality = 1;
    if (quality > 100)
        quality = 100;
    auto *image = new (std::nothrow) JpegWriter(stream, width, height, channels, quality);
    if (!image)
        setHostError(error, PLUG_ERR_NOMEM);
    return image;
}
