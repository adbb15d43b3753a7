// Picture output: the fit rule, DIB depth conversion, in-memory JPEG/BMP
// writing and the Exif properties of saved thumbnails.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>

#include <QImage>
#include <QTemporaryDir>

#include "imaging/pellum.h"
#include "kellibhelper.h"
#include "mediafixtures.h"
#include "peakrss.h"
#include "streamedimages.h"
#include "thumbnailwriter.h"

namespace
{

// Lets unique_ptr release a PelDib through the library's own function, also when a failed ASSERT
// leaves the test early.
struct DibFree {
    void operator()(PelDib *d) const { PelDibFree(d); }
};
using Dib = std::unique_ptr<PelDib, DibFree>;

void wr16(uint8_t *p, uint16_t v)
{
    // Written byte by byte in little-endian order, so neither the byte order of the host nor the
    // alignment of `p` matters.
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void wr32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// A packed DIB of the given depth with `colours` palette entries and rows
// filled by `fill(row pointer, y)`.
template <typename Fill>
std::vector<uint8_t> makeDib(int w, int h, int bpp, const std::vector<uint32_t> &palette, Fill fill)
{
    // Rows are padded to a multiple of 4 bytes: 3 pixels of 16 bits are 48 bits, (48 + 31) / 32 =
    // 2 words, so 8 bytes.
    const size_t stride = ((size_t(w) * bpp + 31) / 32) * 4;
    std::vector<uint8_t> d(40 + palette.size() * 4 + stride * size_t(h), 0xEE); // padding bytes are garbage
    // Only the header fields set here are meaningful: header size, width, height, planes, depth,
    // compression and palette count. The others, such as the image size at offset 20, keep the
    // 0xEE filler, so code that relied on them would be caught.
    wr32(d.data(), 40);
    wr32(d.data() + 4, uint32_t(w));
    wr32(d.data() + 8, uint32_t(h));
    wr16(d.data() + 12, 1);
    wr16(d.data() + 14, uint16_t(bpp));
    wr32(d.data() + 16, 0);
    wr32(d.data() + 32, uint32_t(palette.size()));
    for (size_t i = 0; i < palette.size(); ++i)
        wr32(d.data() + 40 + i * 4, palette[i]);
    uint8_t *pixels = d.data() + 40 + palette.size() * 4;
    // The height is stored as positive, which means bottom-up rows: y = 0 is the first row in
    // memory and the lowest one of the picture.
    for (int y = 0; y < h; ++y)
        fill(pixels + size_t(y) * stride, y);
    return d;
}

TEST(FitBox, Table)
{
    // The picture size, the box it must fit, and the expected result. The ratio is kept and
    // fractions are cut: 1920x1080 in 250x250 gives 140.625, so 140. Small pictures are enlarged,
    // as 160x160 shows.
    struct Row {
        int W, H, w, h, bw, bh;
    } rows[] = {
        {1000, 500, 250, 250, 250, 125}, {500, 1000, 250, 250, 125, 250}, {1920, 1080, 250, 250, 250, 140},
        {160, 160, 250, 250, 250, 250},  {10000, 1, 100, 100, 100, 1}, // never below 1
        {1, 10000, 100, 100, 1, 100},    {640, 480, 640, 480, 640, 480},
    };
    for (const Row &r : rows) {
        int32_t bw, bh;
        fitBox(r.W, r.H, r.w, r.h, &bw, &bh);
        EXPECT_EQ(bw, r.bw) << r.W << "x" << r.H;
        EXPECT_EQ(bh, r.bh) << r.W << "x" << r.H;
    }
}

TEST(DibTo24, SixteenBitOddWidthKeepsRowsAligned)
{
    // 3 pixels of 2 bytes = 6 bytes + 2 bytes padding per row. Row y has red
    // level y in every pixel.
    const auto src = makeDib(3, 4, 16, {}, [](uint8_t *row, int y) {
        // Packs a 5-5-5 pixel with red from bit 10 and blue from bit 0. The first pixel is 0x0401.
        // Red changes by row and blue by column, so a wrong stride or swapped channels would show.
        for (int x = 0; x < 3; ++x)
            wr16(row + x * 2, uint16_t((y + 1) << 10 | (x + 1)));
    });
    Dib in(PelDibCreate(src.data(), src.size()));
    ASSERT_TRUE(in);
    Dib out(convertDibTo24(in.get()));
    ASSERT_TRUE(out);
    PelDibInfo info;
    ASSERT_TRUE(PelDibReadInfo(out->bytes.data(), out->bytes.size(), &info));
    EXPECT_EQ(info.bitCount, 24);
    // Three pixels of 3 bytes are 9, padded to 12; the source rows were 8 bytes, so the two
    // strides can't be mixed up unnoticed.
    EXPECT_EQ(info.stride, 12u);
    EXPECT_EQ(info.colorsUsed, 0u);
    for (int y = 0; y < 4; ++y) {
        const uint8_t *row = out->bytes.data() + info.pixelOffset + size_t(y) * 12;
        for (int x = 0; x < 3; ++x) {
            // Five bits become eight by a plain shift. Level 4 in the last row must give 32;
            // copying the high bits into the low ones would give 33.
            EXPECT_EQ(row[x * 3 + 2], (y + 1) << 3) << "row " << y;
            EXPECT_EQ(row[x * 3], (x + 1) << 3);
        }
    }
}

TEST(DibTo24, PaletteDepthsTakeTheirColours)
{
    const std::vector<uint32_t> palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    // 4 bits, high nibble first: pixels 1,2,3,0,1
    const auto four = makeDib(5, 1, 4, palette, [](uint8_t *row, int) {
        row[0] = 0x12;
        row[1] = 0x30;
        // The fifth pixel is the high nibble. The low nibble, 15, lies past the width and outside
        // the four-entry palette, and it must not affect the result.
        row[2] = 0x1F;
    });
    // 1 bit, highest bit first: pixels 1,0,1
    const auto one = makeDib(3, 1, 1, {0x000000, 0xFFFFFF}, [](uint8_t *row, int) { row[0] = 0xA0; });
    Dib a(PelDibCreate(four.data(), four.size()));
    Dib b(PelDibCreate(one.data(), one.size()));
    Dib a24(convertDibTo24(a.get()));
    Dib b24(convertDibTo24(b.get()));
    ASSERT_TRUE(a24 && b24);
    // A 24-bit DIB made here has no palette, so its pixels follow the 40-byte header directly.
    const uint8_t *pa = a24->bytes.data() + 40;
    const uint32_t expect4[] = {0xFF0000, 0x00FF00, 0x0000FF, 0x000000, 0xFF0000};
    // The bytes are stored blue, green, red; putting them together this way gives values in the
    // same form as the palette entries.
    for (int x = 0; x < 5; ++x) {
        const uint32_t bgr =
            uint32_t(pa[x * 3]) | uint32_t(pa[x * 3 + 1]) << 8 | uint32_t(pa[x * 3 + 2]) << 16;
        EXPECT_EQ(bgr, expect4[x]) << x;
    }
    const uint8_t *pb = b24->bytes.data() + 40;
    EXPECT_EQ(pb[0], 0xFF);
    EXPECT_EQ(pb[3], 0x00);
    EXPECT_EQ(pb[6], 0xFF);
}

TEST(Pellum, MalformedDibsAreRefused)
{
    // A valid DIB of 40 + 4 * 12 = 88 bytes, which the cases below damage one way at a time.
    auto d = makeDib(4, 4, 24, {}, [](uint8_t *, int) {});
    EXPECT_EQ(PelDibCreate(d.data(), d.size() - 1), nullptr); // rows cut short
    auto huge = d;
    // With 12-byte rows this height asks for about 25.8 GB, a product that doesn't fit in 32 bits,
    // so a size check done in 32 bits could be fooled.
    wr32(huge.data() + 8, 0x7FFFFFFF);
    EXPECT_EQ(PelDibCreate(huge.data(), huge.size()), nullptr);
    auto palette = d;
    wr16(palette.data() + 14, 8);
    // At 8 bits a palette has at most 256 entries, and 100000 of them would need 400000 bytes from
    // an 88-byte buffer.
    wr32(palette.data() + 32, 100000);
    EXPECT_EQ(PelDibCreate(palette.data(), palette.size()), nullptr);
    EXPECT_EQ(PelDibCreate(d.data(), 10), nullptr);
}

TEST(Pellum, JpegAndBmpOutputDecodeInQt)
{
    // Neither side is a multiple of 8, so the JPEG encoder has to fill up partial blocks, and the
    // 99-byte BMP rows need one byte of padding.
    QImage source(33, 17, QImage::Format_RGB32);
    source.fill(qRgb(200, 30, 40));
    Dib dib(PelDibFromImage(source));
    ASSERT_TRUE(dib);
    Dib small(PelDibResampleHQ(dib.get(), 11, 5));
    ASSERT_TRUE(small);
    int w = 0, h = 0;
    ASSERT_EQ(PelDibGetSize(small.get(), &w, &h), 0);
    EXPECT_EQ(w, 11);
    EXPECT_EQ(h, 5);
    for (bool jpeg : {true, false}) {
        std::vector<uint8_t> bytes;
        // Writes the full-size picture, not the resampled one: it also shows that resampling left
        // its source at 33x17.
        ASSERT_EQ(jpeg ? PelDumpJpgMemory(dib.get(), 100, 0, &bytes) : PelDumpBmpMemory(dib.get(), 0, &bytes),
                  0);
        const QImage back = QImage::fromData(bytes.data(), int(bytes.size()), jpeg ? "JPG" : "BMP");
        ASSERT_FALSE(back.isNull());
        EXPECT_EQ(back.size(), QSize(33, 17));
        const QRgb px = back.pixel(16, 8);
        // JPEG is lossy, so the colours may be off by a few levels. The flat fill keeps that error
        // small.
        EXPECT_NEAR(qRed(px), 200, 3);
        EXPECT_NEAR(qGreen(px), 30, 3);
        EXPECT_NEAR(qBlue(px), 40, 3);
    }
}

TEST(Exif, SavedThumbnailCarriesSizeAndDate)
{
    if (!mediafixtures::haveTool("identify"))
        GTEST_SKIP() << "identify not installed";
    QImage source(20, 10, QImage::Format_RGB32);
    source.fill(Qt::white);
    Dib dib(PelDibFromImage(source));
    std::vector<uint8_t> jpeg;
    ASSERT_EQ(PelDumpJpgMemory(dib.get(), 100, 0, &jpeg), 0);
    // The segment is inserted into the encoded bytes in place, so the decode on the next line
    // checks that the picture is still readable around it.
    ASSERT_TRUE(KellibHelper::insertSegment(&jpeg, KellibHelper::exifSegment(20, 10, "2031:02:03 04:05:06")));
    ASSERT_FALSE(QImage::fromData(jpeg.data(), int(jpeg.size())).isNull());
    const std::string dir = mediafixtures::scratchFolder("exif");
    const std::string file = dir + "/t.jpg";
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char *>(jpeg.data()), std::streamsize(jpeg.size()));
    std::string out;
    // A separate program reads the properties back, so the segment isn't judged by the code that
    // wrote it. No shell is involved, so the | in the format needs no quoting.
    ASSERT_EQ(mediafixtures::run({"identify", "-format",
                                  "%[EXIF:PixelXDimension]|%[EXIF:PixelYDimension]|%[EXIF:DateTime]", file},
                                 &out),
              0);
    EXPECT_EQ(out, "20|10|2031:02:03 04:05:06");
}

// A progressive JPEG of a few hundred bytes that declares 9000 x 9000 would
// need 486 MB of coefficients before its first row: the still thumbnail
// fails without them.
TEST(StillThumbnail, APictureBeyondTheDecodeBudgetFailsCheaply)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("declared.jpg"));
    ASSERT_TRUE(velto::test::WriteProgressiveJpegDeclaring(path, 9000, 9000));
    MIThumbnail t{250, 250, MI_FORMAT_JPEG, 0, nullptr, 0};
    // Set up only after the file is written, right before the call being measured.
    velto::test::PeakRssWatch peak;
    ASSERT_TRUE(peak.valid());
    EXPECT_NE(KellibHelper::imageThumbnail(path.toStdString(), nullptr, 9000, 9000, &t), MI_OK);
    // After a failure the caller is left with no buffer to release.
    EXPECT_EQ(t.data, nullptr);
    // The coefficients would take 9000 * 9000 * 3 components * 2 bytes = 486 MB, so a limit of 64
    // leaves room for normal noise and still catches a decoder that starts to fill them.
    EXPECT_LT(peak.growthMb(), 64);
}

} // namespace
