// Pictures made at test time, written row by row through libpng and libjpeg:
// a picture of hundreds of megapixels costs the test two rows of memory, a
// second or so and a small file. The pictures are squares of two colours, so
// that a reduced decode can be checked pixel by pixel: reduced by the square
// size, each pixel is one colour.
#pragma once

#include <QFile>
#include <QRgb>
#include <QSize>
#include <QString>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

namespace velto::test
{

// The colour of pixel (x, y): a in the square at the top-left corner.
inline QRgb CheckerPixel(int x, int y, int cell, QRgb a, QRgb b)
{
    return ((x / cell + y / cell) % 2) != 0 ? b : a;
}

enum class PngKind { Grey8, Rgb8, Rgba8, Rgb16, Palette1 };

struct CheckerPng {
    QSize size;
    int cell = 8; // a cell as large as the picture gives one colour
    QRgb a = qRgb(0, 0, 0);
    QRgb b = qRgb(255, 255, 255);
    PngKind kind = PngKind::Rgb8;
    bool interlaced = false;
};

namespace streamed
{

// One row of the picture in the PNG's pixel layout; rows repeat within a
// band of squares, so two rows serve the whole picture.
inline std::vector<png_byte> PngRow(const CheckerPng &spec, int y)
{
    const int w = spec.size.width();
    std::vector<png_byte> row;
    if (spec.kind == PngKind::Palette1) {
        row.assign(size_t(w + 7) / 8, 0);
        for (int x = 0; x < w; ++x)
            if (CheckerPixel(x, y, spec.cell, 0, 1) != 0)
                row[size_t(x) / 8] |= png_byte(0x80 >> (x % 8));
        return row;
    }
    for (int x = 0; x < w; ++x) {
        const QRgb c = CheckerPixel(x, y, spec.cell, spec.a, spec.b);
        switch (spec.kind) {
        case PngKind::Grey8:
            row.push_back(png_byte(qGray(c)));
            break;
        case PngKind::Rgba8:
            row.insert(row.end(),
                       {png_byte(qRed(c)), png_byte(qGreen(c)), png_byte(qBlue(c)), png_byte(qAlpha(c))});
            break;
        case PngKind::Rgb16:
            // The low byte differs from the high one, so that a reader which
            // took the wrong byte would be seen.
            row.insert(row.end(),
                       {png_byte(qRed(c)), 0x80, png_byte(qGreen(c)), 0x80, png_byte(qBlue(c)), 0x80});
            break;
        default:
            row.insert(row.end(), {png_byte(qRed(c)), png_byte(qGreen(c)), png_byte(qBlue(c))});
            break;
        }
    }
    return row;
}

// The rows through libpng; false when it failed (longjmp back here).
inline bool WritePngRows(png_structp png, png_infop info, FILE *file, const CheckerPng &spec,
                         const std::vector<png_byte> *rows)
{
    if (setjmp(png_jmpbuf(png)) != 0)
        return false;
    png_init_io(png, file);
    // Fast, and a picture of one colour packs run by run: 25000 x 25000 in
    // well under a megabyte.
    png_set_compression_level(png, 1);
    if (spec.cell >= spec.size.width() && spec.cell >= spec.size.height())
        png_set_compression_strategy(png, Z_RLE);
    png_set_filter(png, 0, PNG_FILTER_NONE);
    int colour = PNG_COLOR_TYPE_RGB, depth = 8;
    switch (spec.kind) {
    case PngKind::Grey8:
        colour = PNG_COLOR_TYPE_GRAY;
        break;
    case PngKind::Rgba8:
        colour = PNG_COLOR_TYPE_RGB_ALPHA;
        break;
    case PngKind::Rgb16:
        depth = 16;
        break;
    case PngKind::Palette1:
        colour = PNG_COLOR_TYPE_PALETTE;
        depth = 1;
        break;
    default:
        break;
    }
    png_set_IHDR(png, info, png_uint_32(spec.size.width()), png_uint_32(spec.size.height()), depth, colour,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (spec.kind == PngKind::Palette1) {
        png_color palette[2] = {{png_byte(qRed(spec.a)), png_byte(qGreen(spec.a)), png_byte(qBlue(spec.a))},
                                {png_byte(qRed(spec.b)), png_byte(qGreen(spec.b)), png_byte(qBlue(spec.b))}};
        png_set_PLTE(png, info, palette, 2);
    }
    png_write_info(png, info);
    const int passes = spec.interlaced ? png_set_interlace_handling(png) : 1;
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < spec.size.height(); ++y)
            png_write_row(png, rows[(y / spec.cell) % 2].data());
    png_write_end(png, nullptr);
    return true;
}

} // namespace streamed

inline bool WriteCheckerPng(const QString &path, const CheckerPng &spec)
{
    FILE *file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!file)
        return false;
    const std::vector<png_byte> rows[2] = {
        streamed::PngRow(spec, 0), streamed::PngRow(spec, spec.cell < spec.size.height() ? spec.cell : 0)};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    const bool ok = png && info && streamed::WritePngRows(png, info, file, spec, rows);
    png_destroy_write_struct(&png, &info);
    return std::fclose(file) == 0 && ok;
}

struct CheckerJpeg {
    QSize size;
    int cell = 8;
    QRgb a = qRgb(0, 0, 0);
    QRgb b = qRgb(255, 255, 255);
    int quality = 95;
    bool progressive = false;
    bool cmyk = false; // Adobe's inverted CMYK, black at none: (r, g, b, 255)
    bool grey = false; // one component: the grey of each colour
};

namespace streamed
{

struct JpegFailure {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

[[noreturn]] inline void JpegFail(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<JpegFailure *>(cinfo->err)->jump, 1);
}

// Every colour component at full resolution: squares of 8 or more pixels
// on the 8-pixel grid are then one colour in every block.
inline bool WriteJpegRows(jpeg_compress_struct *cinfo, JpegFailure *failure, FILE *file,
                          const CheckerJpeg &spec, std::vector<JSAMPLE> *rows)
{
    cinfo->err = jpeg_std_error(&failure->mgr);
    failure->mgr.error_exit = JpegFail;
    if (setjmp(failure->jump) != 0)
        return false;
    jpeg_create_compress(cinfo);
    jpeg_stdio_dest(cinfo, file);
    cinfo->image_width = JDIMENSION(spec.size.width());
    cinfo->image_height = JDIMENSION(spec.size.height());
    cinfo->input_components = spec.cmyk ? 4 : spec.grey ? 1 : 3;
    cinfo->in_color_space = spec.cmyk ? JCS_CMYK : spec.grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, spec.quality, TRUE);
    for (int i = 0; i < cinfo->num_components; ++i)
        cinfo->comp_info[i].h_samp_factor = cinfo->comp_info[i].v_samp_factor = 1;
    if (spec.progressive)
        jpeg_simple_progression(cinfo);
    jpeg_start_compress(cinfo, TRUE);
    while (cinfo->next_scanline < cinfo->image_height) {
        JSAMPROW row = rows[(cinfo->next_scanline / unsigned(spec.cell)) % 2].data();
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

} // namespace streamed

inline bool WriteCheckerJpeg(const QString &path, const CheckerJpeg &spec)
{
    FILE *file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!file)
        return false;
    std::vector<JSAMPLE> rows[2];
    for (int band = 0; band < 2; ++band)
        for (int x = 0; x < spec.size.width(); ++x) {
            const QRgb c = CheckerPixel(x, band * spec.cell, spec.cell, spec.a, spec.b);
            if (spec.grey) {
                rows[band].push_back(JSAMPLE(qGray(c)));
                continue;
            }
            rows[band].insert(rows[band].end(), {JSAMPLE(qRed(c)), JSAMPLE(qGreen(c)), JSAMPLE(qBlue(c))});
            if (spec.cmyk)
                rows[band].push_back(255);
        }
    jpeg_compress_struct cinfo{};
    streamed::JpegFailure failure;
    const bool ok = streamed::WriteJpegRows(&cinfo, &failure, file, spec, rows);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(file) == 0 && ok;
}

// A progressive JPEG of a few hundred bytes whose frame header declares
// width x height: a decoder that takes it at its word needs the whole
// picture's coefficients (6 bytes a pixel here) before it gives a row.
inline bool WriteProgressiveJpegDeclaring(const QString &path, int width, int height)
{
    if (!WriteCheckerJpeg(path, {{16, 16}, 8, qRgb(0, 0, 0), qRgb(255, 255, 255), 90, true, false}))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    const qsizetype frame = bytes.indexOf("\xFF\xC2");
    if (frame < 0 || frame + 9 > bytes.size())
        return false;
    bytes[frame + 5] = char(height >> 8);
    bytes[frame + 6] = char(height & 0xFF);
    bytes[frame + 7] = char(width >> 8);
    bytes[frame + 8] = char(width & 0xFF);
    return file.seek(0) && file.write(bytes) == bytes.size();
}

} // namespace velto::test
