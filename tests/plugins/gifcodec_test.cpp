// GIF codec: decoding compared with ImageMagick on files it makes, and our
// files read back by ImageMagick and gifsicle.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "kelpacket.h"
#include "plugtestsupport.h"

using namespace plugtest;

namespace
{

// Our indices through the palette, as red, green, blue.
Bytes toRgb(const Decoded &d)
{
    // A frame's own palette takes precedence over the picture's. Entries are stored blue first, so
    // they are turned round here to match the bytes that ImageMagick gives.
    const Frame &f = d.whole;
    const auto &palette = f.info.hasPalette ? f.info.palette : d.info.palette;
    Bytes rgb;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const uint8_t *e = palette[f.row(0, y)[x]];
            rgb.insert(rgb.end(), {e[2], e[1], e[0]});
        }
    return rgb;
}

// Builds a picture whose palette entries all differ: 37 is odd, so k * 37 gives a different blue
// for each k below 256, and a wrong index always shows as a wrong colour. The quiet pattern has
// runs that compress well; the noisy one fills the string table. The fixed seed makes failures
// repeatable.
Picture indexed(int w, int h, int colours, unsigned seed, bool noisy)
{
    Picture p;
    p.width = w;
    p.height = h;
    p.colourType = PLUG_COLOUR_INDEXED;
    p.bits = 8;
    p.paletteCount = colours;
    for (int k = 0; k < colours; ++k) {
        p.palette[k][0] = uint8_t(k * 37);
        p.palette[k][1] = uint8_t(255 - k * 11);
        p.palette[k][2] = uint8_t(k * 5 + 3);
    }
    p.rowBytes = w;
    p.planes.assign(1, Bytes(size_t(w) * size_t(h)));
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.planes[0][size_t(y * w + x)] =
                uint8_t(noisy ? rng() % unsigned(colours) : (x / 3 + y / 5) % colours);
    return p;
}

// The expected side of the round trip: like toRgb, but from the picture before writing.
Bytes paletteRgb(const Picture &p)
{
    Bytes rgb;
    for (uint8_t i : p.planes[0])
        rgb.insert(rgb.end(), {p.palette[i][2], p.palette[i][1], p.palette[i][0]});
    return rgb;
}

class GifCodec : public ::testing::Test
{
protected:
    // A skip in SetUp also keeps the test body from running, so this applies to tests that never
    // call gifsicle too.
    void SetUp() override
    {
        if (!haveTool("identify") || !haveTool("gifsicle"))
            GTEST_SKIP() << "ImageMagick and gifsicle are needed";
    }
    TempDir dir;
};

} // namespace

TEST_F(GifCodec, DecodesImageMagickFilesPixelExact)
{
    struct Case {
        const char *name;
        std::vector<std::string> args;
    } cases[] = {
        {"plain", {"-size", "61x47", "gradient:red-blue", "-colors", "64"}},
        {"interlaced",
         {"-size", "40x33", "plasma:fractal", "-seed", "3", "-colors", "200", "-interlace", "GIF"}},
        // A comment and a transparent colour put extensions before the image.
        {"extensions",
         {"-size", "17x9", "xc:white", "-fill", "black", "-draw", "point 3,4", "-comment", "hello",
          "-transparent", "white"}},
        {"two colours", {"-size", "33x20", "pattern:checkerboard", "-colors", "2"}},
    };
    for (const Case &c : cases) {
        auto path = dir.path(std::string(c.name) + ".gif");
        std::vector<std::string> argv = {convertTool()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        argv.push_back(path.string());
        ASSERT_EQ(run(argv), 0) << c.name;
        int w = 0, h = 0;
        // ImageMagick decodes the same file on its own, and its size and bytes are the reference
        // for ours.
        Bytes expected = magickRaw(path, "rgb", &w, &h);
        Decoded d = decode(kel::gifGetPlugStruct, readFile(path));
        ASSERT_TRUE(d.ok) << c.name;
        EXPECT_EQ(d.info.formatId, 4);
        EXPECT_EQ(d.info.codingKind, 6);
        EXPECT_EQ(d.whole.width, w);
        EXPECT_EQ(d.whole.height, h);
        if (std::string(c.name) == "extensions") {
            // Transparency is not reported: compare the opaque pixel only.
            Bytes rgb = toRgb(d);
            // Pixel 3, 4 was drawn black: (4 x 17 + 3) x 3 = 213 is its first byte.
            size_t at = size_t(4 * w + 3) * 3;
            EXPECT_EQ(rgb[at], 0);
            continue;
        }
        EXPECT_EQ(toRgb(d), expected) << c.name;
    }
}

TEST_F(GifCodec, WrittenFilesReadBackEverywhere)
{
    // A GIF colour table has a power of two entries, so 200 colours need 256 and codes of 8 bits.
    // Two colours need only one bit, but 2 is the smallest code size that GIF allows.
    struct Case {
        int colours;
        bool noisy, interlace;
        int mapEntries, codeSize;
    } cases[] = {
        {16, false, false, 16, 4},
        {2, false, false, 2, 2},
        {200, false, true, 256, 8},
        // Noise of 256 colours makes more than 4096 strings: clear codes.
        {256, true, false, 256, 8},
        {256, true, true, 256, 8},
    };
    for (const Case &c : cases) {
        Picture p = indexed(173, 91, c.colours, unsigned(c.colours), c.noisy);
        WriteOptions options{12, c.interlace ? 1 : 0, 0};
        bool ok = false;
        Bytes file = encode(kel::gifGetPlugStruct, p, &options, &ok);
        ASSERT_TRUE(ok);
        ASSERT_GT(file.size(), 20u);
        EXPECT_EQ(std::string(file.begin(), file.begin() + 6), "GIF89a");
        // A block of length 0 closes the image data, and the semicolon ends the file.
        EXPECT_EQ(file[file.size() - 2], 0);
        EXPECT_EQ(file.back(), ';');
        // The low three bits of byte 10 hold n for a table of 2^(n + 1) entries, so 7 means 256.
        EXPECT_EQ(1 << ((file[10] & 7) + 1), c.mapEntries);
        // The table starts at byte 13, after the signature and the screen descriptor, and the
        // image descriptor behind it takes 10 bytes. With 16 entries the code size is at 13 + 48 +
        // 10 = 71. Any extension block that the writer put before the image would move it.
        EXPECT_EQ(file[13 + c.mapEntries * 3 + 10], c.codeSize) << "LZW code size";

        auto path = dir.path("w" + std::to_string(c.colours) + (c.interlace ? "i" : "") + ".gif");
        writeFile(path, file);
        EXPECT_EQ(magickRaw(path, "rgb"), paletteRgb(p)) << c.colours;
        std::string info;
        EXPECT_EQ(run({"gifsicle", "--info", path.string()}, &info), 0);
        EXPECT_EQ(info.find("interlaced") != std::string::npos, c.interlace) << info;

        Decoded d = decode(kel::gifGetPlugStruct, file);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(toRgb(d), paletteRgb(p));
    }
}

TEST_F(GifCodec, WritingWithoutPaletteGivesGreyRamp)
{
    Picture p = indexed(20, 10, 256, 1, true);
    p.colourType = PLUG_COLOUR_GREY;
    // Without a palette the writer has to supply one, and entry k must be grey level k so that the
    // indices keep their meaning as brightness.
    p.paletteCount = 0;
    Bytes file = encode(kel::gifGetPlugStruct, p, nullptr);
    Decoded d = decode(kel::gifGetPlugStruct, file);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.info.paletteCount, 256);
    for (int k = 0; k < 256; ++k)
        ASSERT_EQ(d.info.palette[k][1], k);
    EXPECT_EQ(d.whole.planes[0][0], p.planes[0][0]);
}

TEST_F(GifCodec, ImageWiderThanTheScreenIsCut)
{
    auto big = dir.path("big.gif");
    ASSERT_EQ(run({convertTool(), "-size", "30x20", "gradient:white-black", "-colors", "16", big.string()}),
              0);
    // Shrink the logical screen below the image: tools refuse to write such
    // a file, so the header is patched by hand.
    Bytes file = readFile(big);
    // Bytes 6 and 7 are the screen width, low byte first. The image still codes 30 pixels a row,
    // so the decoder has to consume all of them and pass on the first 12, or later rows would
    // slip.
    file[6] = 12;
    file[7] = 0;
    Decoded d = decode(kel::gifGetPlugStruct, file);
    EXPECT_EQ(d.info.width, 12);
    EXPECT_EQ(d.whole.width, 12);
    EXPECT_EQ(d.whole.info.right, 12);
    EXPECT_EQ(d.whole.height, 20);
}

TEST_F(GifCodec, DamagedDataFailsWithReadError)
{
    Picture p = indexed(64, 64, 256, 7, true);
    Bytes file = encode(kel::gifGetPlugStruct, p, nullptr);
    // Cut inside the image data: the rows that are there still come, and the
    // first row that is not fails with a read error.
    Bytes cut(file.begin(), file.begin() + long(file.size() / 2));
    StreamPtr s = memoryReader(cut);
    PlugStruct *codec = kel::gifGetPlugStruct(s.get(), 0, 0);
    ASSERT_NE(codec, nullptr);
    ImageInfo info{};
    info.size = sizeof info;
    FrameInfo frame{};
    frame.size = sizeof frame;
    ASSERT_EQ(codec->ReadImageInfo(codec, &info), 1);
    ASSERT_EQ(codec->ReadFrameInfo(codec, &frame), 1);
    // Longer than the 64 bytes that a row needs.
    Bytes row(64 + 32);
    uint8_t *planes[1] = {row.data()};
    int rows = 0;
    // Reads single rows, so the count shows exactly how far the data went. The limit of 64 ends
    // the loop even if no error comes, and the check below then fails.
    while (rows < 64 && codec->ReadRows(codec, 1, planes, 0) == 1)
        ++rows;
    EXPECT_GT(rows, 0);
    EXPECT_LT(rows, 64);
    // Asked before Close, as the error belongs to the codec object.
    EXPECT_EQ(codec->GetLastError(codec), PLUG_ERR_READ);
    codec->Close(codec);
}
