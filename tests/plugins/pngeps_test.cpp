// PNG codec and EPS writer: decoding compared with ImageMagick, our PNG
// files checked by pngcheck and read back by ImageMagick, our EPS files
// rendered by ghostscript.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <random>

#include "kelpacket.h"
#include "plugtestsupport.h"

using namespace plugtest;

namespace
{

// Red, green, blue and alpha of every pixel of the decoded frame.
Bytes frameRgba(const Decoded &d)
{
    // Interleaved pixels and palette entries are stored blue first, so both are turned round to
    // match ImageMagick's rgba output. Opaque pixels get 255: a 24-bit pixel has no fourth byte,
    // and a grey frame has alpha only when it carries a second plane.
    const Frame &f = d.whole;
    Bytes out;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const uint8_t *row = f.row(0, y);
            if (d.info.colourType == PLUG_COLOUR_INTERLEAVED) {
                const int bytes = d.info.bits / 8;
                const uint8_t *px = row + x * bytes;
                out.insert(out.end(), {px[2], px[1], px[0], uint8_t(bytes == 4 ? px[3] : 255)});
            } else if (d.info.hasPalette) {
                const uint8_t *e = d.info.palette[row[x]];
                out.insert(out.end(), {e[2], e[1], e[0], 255});
            } else {
                uint8_t a = f.info.planeCount == 2 ? f.row(1, y)[x] : 255;
                out.insert(out.end(), {row[x], row[x], row[x], a});
            }
        }
    return out;
}

// Builds the same picture for the same arguments: the generator is seeded from them, so a failure
// can be repeated. colours of 0 means no palette; 24 bits takes precedence and gives interleaved
// pixels.
Picture makePicture(int w, int h, int bits, int colours)
{
    Picture p;
    p.width = w;
    p.height = h;
    p.bits = bits;
    p.colourType = bits == 24 ? PLUG_COLOUR_INTERLEAVED : colours ? PLUG_COLOUR_INDEXED : PLUG_COLOUR_GREY;
    p.paletteCount = colours;
    for (int k = 0; k < colours; ++k) {
        // Red wraps round at 256 (k = 29 gives 261, stored as 5), but green runs from 200 down to
        // 1 over 200 entries, so no two entries look the same and a wrong index shows up as a
        // wrong colour.
        p.palette[k][0] = uint8_t(k * 9);
        p.palette[k][1] = uint8_t(200 - k);
        p.palette[k][2] = uint8_t(k * 3);
    }
    p.rowBytes = w * bits / 8;
    p.planes.assign(1, Bytes(size_t(p.rowBytes) * size_t(h)));
    std::mt19937 rng(unsigned(w * 31 + bits + colours));
    // With a palette the values stay below colours, so every byte is a usable index.
    for (auto &b : p.planes[0])
        b = uint8_t(colours ? rng() % unsigned(colours) : rng());
    return p;
}

// Gives the picture in the byte order frameRgba and magickRaw use, so a written file can be
// compared directly with both readers.
Bytes pictureRgba(const Picture &p)
{
    Bytes out;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const uint8_t *row = p.planes[0].data() + size_t(y) * size_t(p.rowBytes);
            if (p.bits == 24)
                out.insert(out.end(), {row[x * 3 + 2], row[x * 3 + 1], row[x * 3], 255});
            else if (p.paletteCount)
                out.insert(out.end(),
                           {p.palette[row[x]][2], p.palette[row[x]][1], p.palette[row[x]][0], 255});
            else
                out.insert(out.end(), {row[x], row[x], row[x], 255});
        }
    return out;
}

// gtest builds a new fixture for each test, so each gets its own folder. A skip in SetUp keeps the
// test body from running.
class Tools : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!haveTool("identify") || !haveTool("pngcheck") || !haveTool("gs"))
            GTEST_SKIP() << "ImageMagick, pngcheck and ghostscript are needed";
    }
    TempDir dir;
};

} // namespace

TEST_F(Tools, PngDecodesLikeImageMagick)
{
    auto source = dir.path("src.miff");
    ASSERT_EQ(run({convertTool(), "-size", "37x23", "plasma:fractal", "-seed", "11", source.string()}), 0);
    // The first three numbers are what the codec should report, not what the PNG holds: depths of
    // 2 and 16 bits are both expected as 8 bits per sample, so rgb16 comes back as 24-bit pixels.
    struct Case {
        const char *name;
        std::vector<std::string> args;
        const char *output;
        int colourType, bits, planes, tolerance;
    } cases[] = {
        {"grey8", {"-colorspace", "gray", "-depth", "8", "-define", "png:color-type=0"}, "PNG:", 16, 8, 1, 0},
        {"grey2", {"-colorspace", "gray", "-depth", "2"}, "PNG:", 16, 8, 1, 0},
        {"palette4", {"-colors", "14"}, "PNG8:", 8, 8, 1, 0},
        {"rgb", {}, "PNG24:", 2, 24, 1, 0},
        {"rgba", {"-alpha", "set", "-channel", "A", "-fx", "j/h", "+channel"}, "PNG32:", 2, 32, 1, 0},
        {"greyalpha",
         {"-colorspace", "gray", "-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel", "-depth", "8",
          "-define", "png:color-type=4"},
         "PNG:",
         16,
         8,
         2,
         0},
        // Reduced to 8 bits; rounding may differ by one from ImageMagick's.
        {"rgb16", {"-depth", "16"}, "PNG48:", 2, 24, 1, 1},
        {"rgba16",
         {"-alpha", "set", "-channel", "A", "-fx", "j/h", "+channel", "-depth", "16"},
         "PNG64:",
         2,
         32,
         1,
         1},
        {"grey16",
         {"-colorspace", "gray", "-depth", "16", "-define", "png:color-type=0", "-define",
          "png:bit-depth=16"},
         "PNG:",
         16,
         8,
         1,
         1},
        {"greyalpha16",
         {"-colorspace", "gray", "-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel", "-depth", "16",
          "-define", "png:color-type=4", "-define", "png:bit-depth=16"},
         "PNG:",
         16,
         8,
         2,
         1},
        {"interlaced", {"-interlace", "PNG"}, "PNG24:", 2, 24, 1, 0},
    };
    for (const Case &c : cases) {
        auto path = dir.path(std::string(c.name) + ".png");
        std::vector<std::string> argv = {convertTool(), source.string()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        argv.push_back(std::string(c.output) + path.string());
        ASSERT_EQ(run(argv), 0) << c.name;
        // The reference is decoded from the PNG and not from the source picture, so losses made
        // while saving, such as the cut to 14 colours, do not count as differences.
        Bytes expected = magickRaw(path, "rgba");
        Decoded d = decode(kel::pngGetPlugStruct, readFile(path));
        ASSERT_TRUE(d.ok) << c.name;
        EXPECT_EQ(d.info.colourType, c.colourType) << c.name;
        EXPECT_EQ(d.info.bits, c.bits) << c.name;
        EXPECT_EQ(d.info.planeCount, c.planes) << c.name;
        EXPECT_EQ(d.whole.info.hasAlpha, c.bits == 32 || c.planes == 2) << c.name;
        Bytes ours = frameRgba(d);
        // Sizes are asserted first because the loop indexes both buffers by one counter.
        ASSERT_EQ(ours.size(), expected.size()) << c.name;
        int worst = 0;
        for (size_t i = 0; i < ours.size(); ++i)
            worst = std::max(worst, std::abs(int(ours[i]) - int(expected[i])));
        EXPECT_LE(worst, c.tolerance) << c.name;
    }
}

TEST_F(Tools, PngPaletteBelowEightBitsGivesIndices)
{
    auto path = dir.path("p4.png");
    ASSERT_EQ(run({convertTool(), "-size", "19x5", "gradient:red-blue", "-colors", "16", "-define",
                   "png:bit-depth=4", "PNG8:" + path.string()}),
              0);
    Decoded d = decode(kel::pngGetPlugStruct, readFile(path));
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.info.hasPalette, 1);
    EXPECT_LE(d.info.paletteCount, 16);
    uint8_t most = 0;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 19; ++x)
            most = std::max(most, d.whole.row(0, y)[x]);
    // Two 4-bit indices left packed in one byte would exceed the palette: 1 and 2 make 0x12, which
    // is 18. The strict comparison also rules out an index equal to the count.
    EXPECT_LT(most, d.info.paletteCount);
}

TEST_F(Tools, PngWrittenFilesPassPngcheckAndReadBack)
{
    // The header column shows how the palette size sets the stored depth: 2 colours fit in 1 bit,
    // 16 in 4 bits and 200 need 8, although the picture is handed over at 8 bits.
    struct Case {
        int bits, colours;
        bool interlace;
        const char *header; // as pngcheck prints the type and depth
    } cases[] = {
        {8, 0, false, "8-bit grayscale"}, {8, 2, false, "1-bit palette"}, {8, 16, false, "4-bit palette"},
        {8, 200, true, "8-bit palette"},  {24, 0, false, "24-bit RGB"},   {24, 0, true, "24-bit RGB"},
    };
    int n = 0;
    for (const Case &c : cases) {
        Picture p = makePicture(41, 17, c.bits, c.colours);
        WriteOptions options{12, c.interlace ? 1 : 0, 0};
        bool ok = false;
        Bytes file = encode(kel::pngGetPlugStruct, p, &options, &ok);
        ASSERT_TRUE(ok);
        auto path = dir.path("w" + std::to_string(n++) + ".png");
        writeFile(path, file);
        std::string report;
        EXPECT_EQ(run({"pngcheck", "-v", path.string()}, &report), 0) << report;
        EXPECT_NE(report.find(c.header), std::string::npos) << report;
        // No resolution is set by encode, and 7874 pixels per metre is 200 dots per inch: 200 /
        // 0.0254 = 7874.02.
        EXPECT_NE(report.find("7874x7874 pixels/meter"), std::string::npos) << report;
        EXPECT_NE(report.find("zTXt"), std::string::npos) << report;
        EXPECT_NE(report.find("Company"), std::string::npos) << report;
        // The word interlaced is also found inside non-interlaced, so the longer word has to be
        // ruled out.
        EXPECT_EQ(report.find("interlaced") != std::string::npos &&
                      report.find("non-interlaced") == std::string::npos,
                  c.interlace)
            << report;
        // The file is read back twice, by ImageMagick and by our decoder; a mistake shared by our
        // writer and reader would still show in the first comparison.
        EXPECT_EQ(magickRaw(path, "rgba"), pictureRgba(p)) << n;
        Decoded d = decode(kel::pngGetPlugStruct, file);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(frameRgba(d), pictureRgba(p)) << n;
    }
}

TEST(PngCodec, ResolutionAndRefusals)
{
    Picture p = makePicture(5, 3, 8, 0);
    // 300 dots per inch go out as 11811 pixels per metre and come back as 300.
    StreamPtr s = memoryWriter();
    PlugStruct *codec = kel::pngGetPlugStruct(s.get(), 1, 0);
    WriteImageInfo info{};
    info.size = sizeof info;
    info.colourType = PLUG_COLOUR_GREY;
    info.bits = 8;
    info.planeCount = 1;
    info.width = 5;
    info.height = 3;
    RowRequest request{};
    request.size = sizeof request;
    ASSERT_EQ(codec->BeginWrite(codec, &info, &request), 1);
    EXPECT_EQ(request.rowBytes, 5 + 32);
    // 300 / 0.0254 is 11811.02, and 11811 * 0.0254 is 299.9994, so the reader has to round to get
    // 300 back; cutting off would give 299.
    int32_t dpi = 300;
    // Properties are set after BeginWrite and before WriteImageHeader. A text layer is not
    // something this writer takes, and it answers 0 without spoiling the header that follows.
    EXPECT_EQ(codec->SetImageProperty(codec, PROP_XRESOLUTION, &dpi, 4), 1);
    EXPECT_EQ(codec->SetImageProperty(codec, PROP_YRESOLUTION, &dpi, 4), 1);
    EXPECT_EQ(codec->SetImageProperty(codec, PROP_TEXT_LAYER, &dpi, 4), 0);
    ASSERT_EQ(codec->WriteImageHeader(codec), 1);
    for (int y = 0; y < 3; ++y) {
        // The rows are passed with a stride of 5, less than the 37 bytes asked for.
        uint8_t *row[1] = {p.planes[0].data() + y * 5};
        ASSERT_EQ(codec->WriteRows(codec, 1, row, 5), 1);
    }
    codec->Close(codec);
    Bytes file = streamBytes(s.get());
    StreamPtr in = memoryReader(file);
    PlugStruct *reader = kel::pngGetPlugStruct(in.get(), 0, 0);
    ImageInfo image{};
    image.size = sizeof image;
    ASSERT_EQ(reader->ReadImageInfo(reader, &image), 1);
    std::vector<std::pair<int32_t, int32_t>> props;
    // The callback captures nothing and gets the list through user. The expected value below holds
    // two pairs in this order, so an extra property or another order fails as well.
    reader->EnumImageProperties(
        reader,
        [](int32_t id, int32_t, const void *value, void *user) -> int32_t {
            int32_t v;
            std::memcpy(&v, value, 4);
            static_cast<std::vector<std::pair<int32_t, int32_t>> *>(user)->push_back({id, v});
            return 1;
        },
        &props);
    EXPECT_EQ(props,
              (std::vector<std::pair<int32_t, int32_t>>{{PROP_XRESOLUTION, 300}, {PROP_YRESOLUTION, 300}}));
    reader->Close(reader);

    // Only 8 and 24 bits are written.
    StreamPtr w = memoryWriter();
    PlugStruct *refuse = kel::pngGetPlugStruct(w.get(), 1, 0);
    info.bits = 16;
    EXPECT_EQ(refuse->BeginWrite(refuse, &info, &request), 0);
    EXPECT_EQ(refuse->GetLastError(refuse), PLUG_ERR_FAILED);
    refuse->Close(refuse);

    // A file cut short fails in the library and reports "failed".
    Bytes cut(file.begin(), file.begin() + long(file.size()) - 30);
    // The 30 bytes removed are more than the 12-byte end chunk, so the loss reaches into the chunk
    // before it. Creating the codec still works; ReadImageInfo is the call that is expected to
    // fail.
    StreamPtr c = memoryReader(cut);
    PlugStruct *broken = kel::pngGetPlugStruct(c.get(), 0, 0);
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(broken->ReadImageInfo(broken, &image), 0);
    EXPECT_EQ(broken->GetLastError(broken), PLUG_ERR_FAILED);
    broken->Close(broken);
}

namespace
{

// Renders an EPS with ghostscript at one pixel per point.
Bytes renderEps(const std::filesystem::path &eps, bool colour)
{
    std::string out;
    // The pixels go to standard output, which run captures, so ghostscript's own messages are sent
    // to the error stream to keep them out of the image. At 72 dots per inch a point is a pixel,
    // and a 23 by 11 box gives 23 by 11 pixels.
    int rc = run({"gs", "-q", "-sstdout=%stderr", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-r72",
                  colour ? "-sDEVICE=ppmraw" : "-sDEVICE=pgmraw", "-sOutputFile=-", eps.string()},
                 &out);
    return rc == 0 ? pnmPixels(out) : Bytes();
}

} // namespace

TEST_F(Tools, EpsRendersInGhostscript)
{
    for (int bits : {24, 8}) {
        Picture p = makePicture(23, 11, bits, 0);
        Bytes original = p.planes[0];
        bool ok = false;
        Bytes file = encode(kel::epsGetPlugStruct, p, nullptr, &ok);
        ASSERT_TRUE(ok);
        std::string text(file.begin(), file.end());
        EXPECT_EQ(text.rfind("%!PS-Adobe-3.0 EPSF-3.0\r\n%%Creator: Nerith Lumenforger Version 2.0\r\n", 0),
                  0u);
        EXPECT_NE(text.find("%%BoundingBox: 0 0 23 11\r\n"), std::string::npos);
        EXPECT_EQ(text.find("%%LanguageLevel: 2") != std::string::npos, bits == 24);
        EXPECT_NE(text.find(bits == 24 ? "false 3\r\ncolorimage\r\n" : "}\r\nimage\r\n"), std::string::npos);
        auto path = dir.path("p" + std::to_string(bits) + ".eps");
        writeFile(path, file);
        Bytes rendered = renderEps(path, bits == 24);
        Bytes expected;
        // Steps by pixel: 3 bytes for 24 bits, turned from blue first to red first, or 1 byte for
        // grey.
        for (size_t i = 0; i < original.size(); i += bits / 8) {
            if (bits == 24)
                expected.insert(expected.end(), {original[i + 2], original[i + 1], original[i]});
            else
                expected.push_back(original[i]);
        }
        // Ghostscript's grey device rounds some levels through its own
        // colour model: allow one step there, none in colour.
        ASSERT_EQ(rendered.size(), expected.size()) << bits;
        const int tolerance = bits == 24 ? 0 : 1;
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_LE(std::abs(int(rendered[i]) - int(expected[i])), tolerance) << bits << " byte " << i;
    }
}

TEST(EpsWriter, LinesAndLimits)
{
    // Three grey pixels: one line of six digits after "image".
    Picture p = makePicture(3, 1, 8, 0);
    p.planes[0] = {0x00, 0xAB, 0xFF};
    Bytes file = encode(kel::epsGetPlugStruct, p, nullptr);
    std::string text(file.begin(), file.end());
    // The tail is 15 characters: 7 for image and its line end, 6 digits and the final 2.
    EXPECT_EQ(text.substr(text.size() - 15), "image\r\n00ABFF\r\n");

    // Lines of 60 digits: 31 pixels of 24 bits make 93 bytes, 186 digits.
    Picture wide = makePicture(31, 1, 24, 0);
    file = encode(kel::epsGetPlugStruct, wide, nullptr);
    text.assign(file.begin(), file.end());
    // 12 is the length of colorimage plus its line end.
    size_t data = text.find("colorimage\r\n") + 12;
    std::string digits = text.substr(data);
    // Three full lines take 62 characters each with the line end, and the 6 remaining digits take
    // 8: 194 in total.
    EXPECT_EQ(digits.size(), 3 * 62 + 6 + 2u);
    EXPECT_EQ(digits.substr(60, 2), "\r\n");

    // The limit is checked by WriteImageHeader, not by BeginWrite: 30000 rows pass and 30001 do
    // not. No row is written, so the test needs no picture of that size.
    for (auto [w, h, accepted] : {std::tuple{30000, 30001, 0}, std::tuple{30000, 30000, 1}}) {
        StreamPtr s = memoryWriter();
        PlugStruct *codec = kel::epsGetPlugStruct(s.get(), 1, 0);
        WriteImageInfo info{};
        info.size = sizeof info;
        info.colourType = PLUG_COLOUR_GREY;
        info.bits = 8;
        info.width = w;
        info.height = h;
        RowRequest request{};
        request.size = sizeof request;
        ASSERT_EQ(codec->BeginWrite(codec, &info, &request), 1);
        EXPECT_EQ(request.rowBytes, 0);
        EXPECT_EQ(codec->WriteImageHeader(codec), accepted) << h;
        codec->Close(codec);
    }
}
