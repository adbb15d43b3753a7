// JPEG and PNG are decoded here through libjpeg and libpng, a few rows at a
// time, each band of rows averaged into one row of the reduced picture as
// soon as it is read; other formats go whole through QImageReader.
//
// libjpeg and libpng report fatal errors by longjmp. Everything the decoding
// functions need lives in a job made by the caller before setjmp, so that no
// object with a destructor is skipped by the jump.
#include "imaging/boundedimagereader.h"

#include <QImageReader>

#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

constexpr size_t kIoBuffer = 64 * 1024;

qint64 bytes32(const QSize &size)
{
    return qint64(size.width()) * size.height() * 4;
}

// Averages the factor rows of band (their first out->width() x factor
// pixels) into row y of out, in out's format. Qt's smooth scaling sums whole
// boxes when the factor is a whole number, the same average the imaging
// component's scaler takes.
bool reduceBand(const QImage &band, int factor, QImage *out, int y)
{
    const int width = out->width();
    if (factor == 1 && band.format() == out->format()) {
        std::memcpy(out->scanLine(y), band.constScanLine(0), size_t(width) * 4);
        return true;
    }
    const QImage box(band.constBits(), width * factor, factor, band.bytesPerLine(), band.format());
    const QImage row = factor == 1 ? box.convertToFormat(out->format())
                                   : box.scaled(width, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                         .convertToFormat(out->format());
    if (row.isNull())
        return false;
    std::memcpy(out->scanLine(y), row.constScanLine(0), size_t(width) * 4);
    return true;
}

// ------------------------------------------------------------------- JPEG

struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

[[noreturn]] void jpegFail(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<JpegError *>(cinfo->err)->jump, 1);
}

void jpegQuiet(j_common_ptr) {}

struct JpegSource {
    jpeg_source_mgr mgr;
    QIODevice *device;
    JOCTET buffer[kIoBuffer];
};

void jpegInit(j_decompress_ptr) {}
void jpegTerm(j_decompress_ptr) {}

boolean jpegFill(j_decompress_ptr cinfo)
{
    auto *src = reinterpret_cast<JpegSource *>(cinfo->src);
    qint64 n = src->device->read(reinterpret_cast<char *>(src->buffer), qint64(kIoBuffer));
    if (n <= 0) {
        // A cut file ends as if its end-of-image marker had come, as Qt's
        // reader treats it: the rows that are there show.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        src->buffer[0] = 0xFF;
        src->buffer[1] = JPEG_EOI;
        n = 2;
    }
    src->mgr.next_input_byte = src->buffer;
    src->mgr.bytes_in_buffer = size_t(n);
    return TRUE;
}

void jpegSkip(j_decompress_ptr cinfo, long count)
{
    auto *src = reinterpret_cast<JpegSource *>(cinfo->src);
    while (count > 0) {
        if (src->mgr.bytes_in_buffer == 0)
            jpegFill(cinfo);
        const size_t step = std::min(size_t(count), src->mgr.bytes_in_buffer);
        src->mgr.next_input_byte += step;
        src->mgr.bytes_in_buffer -= step;
        count -= long(step);
    }
}

struct JpegJob {
    jpeg_decompress_struct cinfo;
    JpegError err;
    JpegSource src;
    bool created = false;
    QSize stored;
    QSize reduced;
    int scale = 1;  // libjpeg's DCT scaling: 1/1, 1/2, 1/4 or 1/8
    int factor = 1; // what remains of the divisor after it
    QImage band;
    QImage out;
    std::vector<uint8_t> cmyk;

    ~JpegJob()
    {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }
};

// Adobe's inverted CMYK, turned to RGB as Qt's reader does.
void cmykToRgb(const uint8_t *in, uchar *out, int width)
{
    auto *pixel = reinterpret_cast<QRgb *>(out);
    for (int i = 0; i < width; ++i, in += 4) {
        const int k = in[3];
        pixel[i] = qRgb(k * in[0] / 255, k * in[1] / 255, k * in[2] / 255);
    }
}

bool decodeJpeg(JpegJob *job)
{
    j_decompress_ptr cinfo = &job->cinfo;
    cinfo->err = jpeg_std_error(&job->err.mgr);
    job->err.mgr.error_exit = jpegFail;
    job->err.mgr.output_message = jpegQuiet;
    if (setjmp(job->err.jump))
        return false;
    jpeg_create_decompress(cinfo);
    job->created = true;
    job->src.mgr.init_source = jpegInit;
    job->src.mgr.fill_input_buffer = jpegFill;
    job->src.mgr.skip_input_data = jpegSkip;
    job->src.mgr.resync_to_restart = jpeg_resync_to_restart;
    job->src.mgr.term_source = jpegTerm;
    job->src.mgr.bytes_in_buffer = 0;
    job->src.mgr.next_input_byte = nullptr;
    cinfo->src = &job->src.mgr;
    jpeg_read_header(cinfo, TRUE);
    if (qint64(cinfo->image_width) != job->stored.width() ||
        qint64(cinfo->image_height) != job->stored.height())
        return false;
    const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    cinfo->scale_num = 1;
    cinfo->scale_denom = unsigned(job->scale);
    jpeg_calc_output_dimensions(cinfo);
    const int rowWidth = int(cinfo->output_width);
    if (qint64(rowWidth) < qint64(job->reduced.width()) * job->factor ||
        qint64(cinfo->output_height) < qint64(job->reduced.height()) * job->factor)
        return false;
    // What is held besides libjpeg's own memory; libjpeg gets the rest of the
    // budget, so a progressive file whose whole-picture coefficients do not
    // fit fails before its scans are read.
    const qint64 held = qint64(rowWidth) * 4 * (job->factor + (cmyk ? 1 : 0)) + bytes32(job->reduced);
    if (held >= BoundedImageReader::kMemoryBudget)
        return false;
    cinfo->mem->max_memory_to_use = long(BoundedImageReader::kMemoryBudget - held);
    job->band = QImage(rowWidth, job->factor, QImage::Format_RGB32);
    job->out = QImage(job->reduced, QImage::Format_RGB32);
    if (job->band.isNull() || job->out.isNull())
        return false;
    if (cmyk)
        job->cmyk.resize(size_t(rowWidth) * 4);
    jpeg_start_decompress(cinfo);
    for (int y = 0; y < job->reduced.height(); ++y) {
        for (int i = 0; i < job->factor; ++i) {
            JSAMPROW row = cmyk ? job->cmyk.data() : job->band.scanLine(i);
            if (jpeg_read_scanlines(cinfo, &row, 1) != 1)
                return false;
            if (cmyk)
                cmykToRgb(job->cmyk.data(), job->band.scanLine(i), rowWidth);
        }
        if (!reduceBand(job->band, job->factor, &job->out, y))
            return false;
    }
    // The rows below the last whole band are not needed; the job's end
    // aborts the decode.
    return true;
}

// -------------------------------------------------------------------- PNG

void pngRead(png_structp png, png_bytep data, size_t length)
{
    auto *device = static_cast<QIODevice *>(png_get_io_ptr(png));
    if (device->read(reinterpret_cast<char *>(data), qint64(length)) != qint64(length))
        png_error(png, "cut short");
}

[[noreturn]] void pngFail(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void pngQuiet(png_structp, png_const_charp) {}

struct PngJob {
    png_structp png = nullptr;
    png_infop info = nullptr;
    QIODevice *device = nullptr;
    QSize stored;
    QSize reduced;
    int factor = 1;
    bool interlaced = false;
    QImage band;
    QImage out;

    ~PngJob()
    {
        if (png)
            png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

bool decodePng(PngJob *job)
{
    png_structp png = job->png;
    png_infop info = job->info;
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, job->device, pngRead);
    png_read_info(png, info);
    if (qint64(png_get_image_width(png, info)) != job->stored.width() ||
        qint64(png_get_image_height(png, info)) != job->stored.height())
        return false;
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
        // The passes of an interlaced picture each cover all of it: there
        // are no bands to reduce one after the other.
        job->interlaced = true;
        return false;
    }
    const png_byte colour = png_get_color_type(png, info);
    const bool alpha = (colour & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    // Every kind of pixel to 8-bit blue, green, red, alpha: QImage's 32-bit
    // layout in memory.
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    if (!alpha)
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    const int width = job->stored.width();
    if (png_get_rowbytes(png, info) != size_t(width) * 4)
        return false;
    // The band, the reduced picture, and libpng's previous and current raw
    // rows (at most 8 bytes a pixel).
    const qint64 held = qint64(width) * 4 * job->factor + bytes32(job->reduced) + qint64(width) * 16;
    if (held > BoundedImageReader::kMemoryBudget)
        return false;
    job->band = QImage(width, job->factor, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // Averaging takes premultiplied colours; a picture read whole keeps them
    // as stored, as Qt's own reader gives them.
    const QImage::Format outFormat = !alpha             ? QImage::Format_RGB32
                                     : job->factor == 1 ? QImage::Format_ARGB32
                                                        : QImage::Format_ARGB32_Premultiplied;
    job->out = QImage(job->reduced, outFormat);
    if (job->band.isNull() || job->out.isNull())
        return false;
    for (int y = 0; y < job->reduced.height(); ++y) {
        for (int i = 0; i < job->factor; ++i)
            png_read_row(png, job->band.scanLine(i), nullptr);
        if (!reduceBand(job->band, job->factor, &job->out, y))
            return false;
    }
    return true;
}

} // namespace

BoundedImageReader::BoundedImageReader(const QString &path) : m_file(path)
{
    if (m_file.open(QIODevice::ReadOnly))
        m_device = &m_file;
    probe();
}

BoundedImageReader::BoundedImageReader(int descriptor)
{
    if (descriptor >= 0 && m_file.open(descriptor, QIODevice::ReadOnly, QFileDevice::DontCloseHandle) &&
        m_file.seek(0))
        m_device = &m_file;
    probe();
}

BoundedImageReader::BoundedImageReader(const QByteArray &data) : m_data(data)
{
    m_buffer.setBuffer(&m_data);
    if (m_buffer.open(QIODevice::ReadOnly))
        m_device = &m_buffer;
    probe();
}

QByteArray BoundedImageReader::rasterFormat(const QByteArray &head)
{
    if (head.startsWith("\xFF\xD8\xFF"))
        return QByteArrayLiteral("jpeg");
    if (head.startsWith("\x89PNG\r\n\x1A\n"))
        return QByteArrayLiteral("png");
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a"))
        return QByteArrayLiteral("gif");
    if (head.startsWith("BM"))
        return QByteArrayLiteral("bmp");
    return {};
}

void BoundedImageReader::probe()
{
    if (!m_device)
        return;
    const QByteArray format = rasterFormat(m_device->peek(8));
    if (format.isEmpty())
        return;
    QImageReader reader(m_device, format);
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return;
    m_size = size;
    m_format = format;
}

QImage BoundedImageReader::read(int divisor)
{
    if (!m_device || !m_size.isValid() || m_size.isEmpty() || divisor < 1)
        return {};
    if (qint64(m_size.width()) * m_size.height() > kMaxPixels)
        return {};
    const QSize reduced(m_size.width() / divisor, m_size.height() / divisor);
    if (reduced.isEmpty() || !m_device->seek(0))
        return {};
    if (m_format == "jpeg")
        return readJpeg(divisor, reduced);
    if (m_format == "png") {
        bool interlaced = false;
        const QImage image = readPng(divisor, reduced, &interlaced);
        if (!interlaced)
            return image;
        if (!m_device->seek(0))
            return {};
    }
    return readWhole(divisor, reduced);
}

QImage BoundedImageReader::readJpeg(int divisor, const QSize &reduced)
{
    auto job = std::make_unique<JpegJob>();
    job->src.device = m_device;
    job->stored = m_size;
    job->reduced = reduced;
    job->scale = 8;
    while (divisor % job->scale != 0)
        job->scale /= 2;
    job->factor = divisor / job->scale;
    if (!decodeJpeg(job.get()))
        return {};
    return job->out;
}

QImage BoundedImageReader::readPng(int divisor, const QSize &reduced, bool *interlaced)
{
    auto job = std::make_unique<PngJob>();
    job->device = m_device;
    job->stored = m_size;
    job->reduced = reduced;
    job->factor = divisor;
    job->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngQuiet);
    if (!job->png)
        return {};
    job->info = png_create_info_struct(job->png);
    if (!job->info)
        return {};
    const bool ok = decodePng(job.get());
    *interlaced = job->interlaced;
    return ok ? job->out : QImage();
}

QImage BoundedImageReader::readWhole(int divisor, const QSize &reduced)
{
    // Qt decodes the whole picture (up to 64 bits a pixel), then it is
    // turned to 32 bits and reduced.
    const qint64 whole = bytes32(m_size);
    if (2 * whole + whole + bytes32(reduced) > kMemoryBudget)
        return {};
    QImageReader reader(m_device, m_format);
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(false);
    QImage image = reader.read();
    if (image.size() != m_size)
        return {};
    image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (divisor == 1 || image.isNull())
        return image;
    // The same boxes as the banded decodes: the last columns and rows that
    // make no whole box are left out.
    const QImage boxes(image.constBits(), reduced.width() * divisor, reduced.height() * divisor,
                       image.bytesPerLine(), image.format());
    return boxes.scaled(reduced, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
