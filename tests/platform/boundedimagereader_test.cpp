// The bounded reader: reduced decodes keep their pixels in every PNG and
// JPEG layout, and pictures beyond its bounds are refused before they cost
// memory, without touching QImageReader's process-wide limit.
#include "imaging/boundedimagereader.h"

#include "peakrss.h"
#include "streamedimages.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace
{

using velto::test::CheckerJpeg;
using velto::test::CheckerPixel;
using velto::test::CheckerPng;
using velto::test::PngKind;

// Checks BoundedImageReader from both sides. Generated checkerboards are written to a temporary
// folder, decoded with a divisor and compared pixel by pixel with the colour computed for the same
// place; then pictures that are too large, damaged or not pictures are given to the reader, which
// must return a null image while the process's peak memory hardly grows. The fixture gives every
// test its own folder and the whole suite one application object.
class BoundedImageReaderTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char arg0[] = "bounded-reader-test";
        static char *argv[] = {arg0, nullptr};
        // The object is left alive until the process ends, and one that already exists is used as
        // it is.
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
    }
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const char *name) const { return dir.filePath(QLatin1String(name)); }

    QTemporaryDir dir;
};

// Largest difference of one colour channel.
int channelDistance(QRgb a, QRgb b)
{
    // Alpha counts as a channel too, and the largest difference is taken instead of a sum, so a
    // tolerance of 1 lets all four channels be off by one at once.
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
}

TEST_F(BoundedImageReaderTest, ReducedDecodesKeepTheirPixels)
{
    // The two colours lie far apart so that mixing shows: red and blue differ by 180 in the red
    // channel, so a box of 3 that took one column from the next square would be off by about 60.
    const QRgb red = qRgb(200, 30, 60), blue = qRgb(20, 160, 240);
    const QRgb glassRed = qRgba(200, 30, 60, 128), grey = qRgb(90, 90, 90), white = qRgb(250, 250, 250);
    struct Row {
        const char *name;
        std::function<bool(const QString &)> write;
        QSize size;
        int cell;
        QRgb a, b;
        int divisor;
        // 0 for the RGB PNG read whole, 1 for the other PNG rows, and 3 or 6 for JPEG, which is
        // lossy.
        int tolerance;
    };
    // The returned writer holds copies of its arguments, so it can run later in the loop, after
    // the table has been built.
    auto png = [](QSize size, int cell, QRgb a, QRgb b, PngKind kind, bool interlaced = false) {
        return [=](const QString &p) {
            return velto::test::WriteCheckerPng(p, {size, cell, a, b, kind, interlaced});
        };
    };
    auto jpeg = [](QSize size, int cell, QRgb a, QRgb b, bool progressive = false, bool cmyk = false,
                   bool grey = false) {
        return [=](const QString &p) {
            return velto::test::WriteCheckerJpeg(p, {size, cell, a, b, 95, progressive, cmyk, grey});
        };
    };
    // Squares as large as the divisor (or a multiple of it): every reduced
    // pixel is one colour, and a box that slipped by one pixel mixes both.
    // The sizes are not multiples of the divisor: the last part is dropped.
    const Row rows[] = {
        {"rgb png whole", png({37, 23}, 3, red, blue, PngKind::Rgb8), {37, 23}, 3, red, blue, 1, 0},
        {"rgb png by 3", png({301, 152}, 3, red, blue, PngKind::Rgb8), {301, 152}, 3, red, blue, 3, 1},
        {"grey png by 2", png({99, 40}, 2, grey, white, PngKind::Grey8), {99, 40}, 2, grey, white, 2, 1},
        {"palette 1-bit png by 8",
         png({803, 91}, 8, red, blue, PngKind::Palette1),
         {803, 91},
         8,
         red,
         blue,
         8,
         1},
        {"16-bit png by 2", png({64, 30}, 2, red, blue, PngKind::Rgb16), {64, 30}, 2, red, blue, 2, 1},
        {"rgba png whole",
         png({20, 12}, 2, glassRed, blue, PngKind::Rgba8),
         {20, 12},
         2,
         glassRed,
         blue,
         1,
         1},
        {"rgba png by 4",
         png({130, 66}, 4, glassRed, blue, PngKind::Rgba8),
         {130, 66},
         4,
         glassRed,
         blue,
         4,
         1},
        {"interlaced png by 2",
         png({90, 61}, 2, red, blue, PngKind::Rgb8, true),
         {90, 61},
         2,
         red,
         blue,
         2,
         1},
        {"jpeg whole", jpeg({83, 50}, 8, red, blue), {83, 50}, 8, red, blue, 1, 6},
        {"jpeg by 2", jpeg({250, 130}, 8, red, blue), {250, 130}, 8, red, blue, 2, 6},
        {"jpeg by 3", jpeg({250, 130}, 24, red, blue), {250, 130}, 24, red, blue, 3, 6},
        {"jpeg by 8", jpeg({807, 97}, 8, red, blue), {807, 97}, 8, red, blue, 8, 6},
        {"jpeg by 16", jpeg({820, 100}, 16, red, blue), {820, 100}, 16, red, blue, 16, 6},
        {"progressive jpeg by 4", jpeg({200, 90}, 8, red, blue, true), {200, 90}, 8, red, blue, 4, 6},
        {"cmyk jpeg by 4", jpeg({200, 90}, 8, red, blue, false, true), {200, 90}, 8, red, blue, 4, 6},
        {"grey jpeg by 2",
         jpeg({120, 64}, 8, grey, white, false, false, true),
         {120, 64},
         8,
         grey,
         white,
         2,
         3},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row overwrites the same file, and the name has no suffix, so the format has to be
        // found from the content.
        const QString file = path("picture");
        ASSERT_TRUE(row.write(file));
        BoundedImageReader reader(file);
        ASSERT_EQ(reader.size(), row.size);
        const QImage image = reader.read(row.divisor);
        // Integer division drops the remainder: 301 x 152 by 3 gives 100 x 50, leaving out one
        // column and two rows.
        ASSERT_EQ(image.size(), QSize(row.size.width() / row.divisor, row.size.height() / row.divisor));
        // Colours with alpha are averaged premultiplied; read whole they
        // stay as stored.
        const bool alpha = qAlpha(row.a) != 255, premultiplied = alpha && row.divisor > 1;
        // The first colour alone decides what is expected. With alpha 128, the row read whole
        // expects ARGB32 and the row reduced by 4 expects the premultiplied format.
        EXPECT_EQ(image.format(), !alpha          ? QImage::Format_RGB32
                                  : premultiplied ? QImage::Format_ARGB32_Premultiplied
                                                  : QImage::Format_ARGB32);
        // Only the worst pixel is kept, so a broken decode gives one message with a position
        // instead of thousands.
        int worst = 0;
        QPoint at;
        for (int y = 0; y < image.height(); ++y) {
            // Each of the formats accepted above stores 32 bits per pixel, which makes this cast
            // valid.
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                // Looks up the top left source pixel of the box. That stands for the whole box
                // because every reduced row has squares that are a multiple of its divisor: with
                // divisor 3, x = 5 maps to source column 15.
                const QRgb expected = CheckerPixel(x * row.divisor, y * row.divisor, row.cell, row.a, row.b);
                // The expected colour must be in the same form as the image: a red of 200 at alpha
                // 128 is stored as about 100.
                const int d = channelDistance(line[x], premultiplied ? qPremultiply(expected) : expected);
                if (d > worst) {
                    worst = d;
                    at = QPoint(x, y);
                }
            }
        }
        EXPECT_LE(worst, row.tolerance) << "at " << at.x() << "," << at.y();
    }
}

// A BMP header (no pixels) declaring width x height at 24 bits.
QByteArray bmpHeader(int width, int height)
{
    // 14 bytes of file header and 40 of picture header; what is not set below stays zero.
    QByteArray b(54, '\0');
    auto put32 = [&](int at, quint32 v) {
        // Writes the lowest byte first, as BMP requires, whatever the host's byte order: 10000 is
        // 0x2710 and becomes 10 27 00 00.
        for (int i = 0; i < 4; ++i)
            b[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, 54);
    // The pixels are said to start at byte 54, which is exactly where the data ends.
    put32(10, 54);
    put32(14, 40);
    put32(18, quint32(width));
    put32(22, quint32(height));
    b[26] = 1;
    b[28] = 24;
    return b;
}

QByteArray fileBytes(const QString &file)
{
    QFile f(file);
    // A file that cannot be opened gives an empty array, which the check for empty bytes in the
    // loop turns into a failure.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(BoundedImageReaderTest, PicturesBeyondTheBoundsAreRefusedBeforeTheyCostMemory)
{
    // Taken before any reader runs and compared at the very end, after every refusal.
    const int limitBefore = QImageReader::allocationLimit();
    // One grey: 625 megapixels in well under a megabyte.
    const QString flat = path("flat.png");
    // A square of 1 << 30 is larger than the picture, so all of it has the first colour and
    // compresses to very little.
    ASSERT_TRUE(
        velto::test::WriteCheckerPng(flat, {{25000, 25000}, 1 << 30, qRgb(90, 90, 90), 0, PngKind::Grey8}));
    ASSERT_LT(QFileInfo(flat).size(), 1 << 20);
    const QByteArray flatBytes = fileBytes(flat);
    const QString cut = path("cut.png");
    ASSERT_TRUE(
        velto::test::WriteCheckerPng(cut, {{400, 300}, 4, qRgb(1, 2, 3), qRgb(200, 100, 0), PngKind::Rgb8}));
    // The first 300 bytes still hold the header, so the size can be read although the pixels break
    // off.
    const QByteArray cutBytes = fileBytes(cut).left(300);
    const QString progressive = path("progressive.jpg");
    // 144 million pixels, three components each and two bytes per coefficient make the 864 MB
    // named in the table.
    ASSERT_TRUE(velto::test::WriteProgressiveJpegDeclaring(progressive, 12000, 12000));

    struct Row {
        const char *name;
        QByteArray bytes;
        // What the reader should report although it refuses to decode; an invalid QSize where
        // there is no header to read.
        QSize size;
        int divisor;
    };
    const Row rows[] = {
        {"625 megapixels, above the pixel bound", flatBytes, {25000, 25000}, 16},
        {"the same, asked for whole", flatBytes, {25000, 25000}, 1},
        // 144 megapixels pass the pixel bound, but a progressive file needs
        // 864 MB of coefficients whatever the scale.
        {"progressive jpeg beyond the memory budget", fileBytes(progressive), {12000, 12000}, 8},
        // Decoded whole by Qt: 400 MB at 32 bits.
        {"bmp whose whole picture exceeds the budget", bmpHeader(10000, 10000), {10000, 10000}, 8},
        {"divisor larger than the picture", bmpHeader(10, 10), {10, 10}, 11},
        {"png cut inside its pixels", cutBytes, {400, 300}, 2},
        {"no picture at all", QByteArray("not a picture at all"), QSize(), 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(row.bytes.isEmpty());
        // Started before the reader is built, so construction, the size query and the decode are
        // all measured, while the input bytes, loaded earlier, are not.
        velto::test::PeakRssWatch peak;
        ASSERT_TRUE(peak.valid());
        BoundedImageReader reader(row.bytes);
        EXPECT_EQ(reader.size(), row.size);
        EXPECT_TRUE(reader.read(row.divisor).isNull());
        // Far below the 625 MB that the flat picture would take even at one byte per pixel.
        EXPECT_LT(peak.growthMb(), 64);
    }
    // Read from a file the same way.
    BoundedImageReader reader(flat);
    EXPECT_EQ(reader.size(), QSize(25000, 25000));
    EXPECT_TRUE(reader.read(16).isNull());

    EXPECT_EQ(QImageReader::allocationLimit(), limitBefore);
}

} // namespace
