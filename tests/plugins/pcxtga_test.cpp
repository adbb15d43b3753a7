// PCX and Targa codecs: decoding compared with ImageMagick on files that it
// and netpbm make, our files read back by ImageMagick, and the byte-level
// rules of both writers.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <random>

#include "kelpacket.h"
#include "plugtestsupport.h"

using namespace plugtest;

namespace
{

// The decoded frame as red, green, blue (or with alpha), whatever the
// codec's pixel format.
Bytes frameRgb(const Decoded &d, bool alpha = false)
{
    const Frame &f = d.whole;
    Bytes out;
    const bool indexed = f.info.hasPalette;
    const int bytes = d.info.colourType == PLUG_COLOUR_INTERLEAVED ? d.info.bits / 8 : 1;
    for (int y = 0; y < f.height; ++y) {
        const uint8_t *row = f.row(0, y);
        for (int x = 0; x < f.width; ++x) {
            if (bytes >= 3) {
                const uint8_t *px = row + x * bytes;
                out.insert(out.end(), {px[2], px[1], px[0]});
                if (alpha)
                    out.push_back(bytes == 4 ? px[3] : 255);
            } else if (indexed) {
                const uint8_t *e = f.info.palette[row[x]];
                out.insert(out.end(), {e[2], e[1], e[0]});
            } else {
                out.insert(out.end(), {row[x], row[x], row[x]});
            }
        }
    }
    return out;
}

Picture colourPicture(int w, int h, unsigned seed)
{
    Picture p;
    p.width = w;
    p.height = h;
    p.colourType = PLUG_COLOUR_INTERLEAVED;
    p.bits = 24;
    p.rowBytes = w * 3;
    p.planes.assign(1, Bytes(size_t(w) * size_t(h) * 3));
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t *px = &p.planes[0][size_t(y * w + x) * 3];
            // Runs and noise, so the run-length coders see both.
            bool run = (x / 8) % 2 == 0;
            px[0] = run ? uint8_t(y * 3) : uint8_t(rng());
            px[1] = run ? 100 : uint8_t(rng());
            px[2] = run ? uint8_t(x) : uint8_t(rng());
        }
    return p;
}

Bytes pictureRgb(const Picture &p, bool alpha = false)
{
    Bytes out;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const uint8_t *row = p.planes[0].data() + size_t(y) * size_t(p.rowBytes);
            if (p.bits == 24) {
                const uint8_t *px = row + x * 3;
                out.insert(out.end(), {px[2], px[1], px[0]});
            } else if (p.paletteCount) {
                const uint8_t *e = p.palette[row[x]];
                out.insert(out.end(), {e[2], e[1], e[0]});
            } else {
                out.insert(out.end(), {row[x], row[x], row[x]});
            }
            if (alpha)
                out.push_back(255);
        }
    return out;
}

Picture indexedPicture(int w, int h, int colours)
{
    Picture p;
    p.width = w;
    p.height = h;
    p.colourType = PLUG_COLOUR_INDEXED;
    p.bits = 8;
    p.paletteCount = colours;
    for (int k = 0; k < colours; ++k) {
        p.palette[k][0] = uint8_t(k * 7);
        p.palette[k][1] = uint8_t(k * 3 + 1);
        p.palette[k][2] = uint8_t(255 - k);
    }
    p.rowBytes = w;
    p.planes.assign(1, Bytes(size_t(w) * size_t(h)));
    for (int i = 0; i < w * h; ++i)
        p.planes[0][size_t(i)] = uint8_t((i * 13 + i / w) % colours);
    return p;
}

// The pixels of a binary PPM that a netpbm tool writes to its output.
Bytes netpbmRgb(const std::vector<std::string> &argv)
{
    std::string out;
    if (run(argv, &out) != 0)
        return {};
    return pnmPixels(out);
}

class Tools : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!haveTool("identify") || !haveTool("ppmtopcx"))
            GTEST_SKIP() << "ImageMagick and netpbm are needed";
    }
    std::filesystem::path make(const std::string &name, std::vector<std::string> args)
    {
        auto path = dir.path(name);
        args.insert(args.begin(), convertTool());
        args.push_back(path.string());
        EXPECT_EQ(run(args), 0) << name;
        return path;
    }
    TempDir dir;
};

} // namespace

TEST_F(Tools, PcxDecodesLikeImageMagick)
{
    auto source = make("src.ppm", {"-size", "45x31", "plasma:fractal", "-seed", "5"});
    auto sixteen = make("src16.ppm", {source.string(), "-colors", "16"});
    auto eight = make("src8.ppm", {source.string(), "-colors", "8"});
    auto four = make("src4.ppm", {source.string(), "-colors", "4"});
    struct Case {
        std::string name;
        std::filesystem::path file;
    } cases[] = {
        {"palette", make("p8.pcx", {source.string(), "-colors", "100", "-type", "palette"})},
        {"truecolor", make("p24.pcx", {source.string(), "-type", "truecolor"})},
        {"mono", make("p1.pcx", {source.string(), "-monochrome"})},
        {"four planes", dir.path("p4planes.pcx")},
        {"packed nibbles", dir.path("p4packed.pcx")},
        {"three planes", dir.path("p3planes.pcx")},
        {"two planes", dir.path("p2planes.pcx")},
        {"packed 2 bits", dir.path("p2packed.pcx")},
    };
    // The paths go to the shell as its arguments, never inside its script.
    ASSERT_EQ(run({"sh", "-c",
                   "ppmtopcx \"$0\" > \"$1\" 2>/dev/null && ppmtopcx -packed \"$0\" > \"$2\" 2>/dev/null",
                   sixteen.string(), cases[3].file.string(), cases[4].file.string()}),
              0);
    ASSERT_EQ(run({"sh", "-c",
                   "ppmtopcx -planes 3 \"$0\" > \"$2\" 2>/dev/null && ppmtopcx -planes 2 \"$1\" > \"$3\" "
                   "2>/dev/null"
                   " && ppmtopcx -packed \"$1\" > \"$4\" 2>/dev/null",
                   eight.string(), four.string(), cases[5].file.string(), cases[6].file.string(),
                   cases[7].file.string()}),
              0);
    for (const Case &c : cases) {
        Bytes expected = magickRaw(c.file, "rgb");
        Bytes file = readFile(c.file);
        Decoded d = decode(kel::pcxGetPlugStruct, file);
        ASSERT_TRUE(d.ok) << c.name;
        EXPECT_EQ(d.whole.width, 45);
        EXPECT_EQ(frameRgb(d), expected) << c.name << " planes " << int(file[65]) << " bits " << int(file[3]);
        EXPECT_EQ(frameRgb(d), netpbmRgb({"pcxtoppm", c.file.string()})) << c.name;
    }
}

// Data that ends before the first row is whole is no picture: both formats
// refuse it, as other readers do, instead of delivering a black one. Data
// that ends later delivers what came, the rest black.
TEST(TruncatedPictures, RefusedBeforeTheFirstRowDeliveredAfterIt)
{
    Picture colour = colourPicture(40, 30, 3);
    Bytes pcx = encode(kel::pcxGetPlugStruct, colour, nullptr);
    WriteOptions raw = {};
    raw.size = sizeof raw;
    raw.option1 = 24;
    Bytes tga = encode(kel::tgaGetPlugStruct, colour, &raw);
    WriteOptions rle = raw;
    rle.option2 = 1;
    Bytes tgaRle = encode(kel::tgaGetPlugStruct, colour, &rle);
    ASSERT_FALSE(pcx.empty());
    ASSERT_FALSE(tga.empty());
    ASSERT_FALSE(tgaRle.empty());
    struct Case {
        const char *name;
        GetPlugStructFn make;
        Bytes bytes;
        bool ok;
    } cases[] = {
        {"PCX header alone", kel::pcxGetPlugStruct, Bytes(pcx.begin(), pcx.begin() + 128), false},
        {"PCX cut in the first row", kel::pcxGetPlugStruct, Bytes(pcx.begin(), pcx.begin() + 150), false},
        {"PCX cut after some rows", kel::pcxGetPlugStruct, Bytes(pcx.begin(), pcx.begin() + pcx.size() / 2),
         true},
        {"PCX whole", kel::pcxGetPlugStruct, pcx, true},
        {"Targa header alone", kel::tgaGetPlugStruct, Bytes(tga.begin(), tga.begin() + 18), false},
        {"Targa cut in the first row", kel::tgaGetPlugStruct, Bytes(tga.begin(), tga.begin() + 18 + 60),
         false},
        {"Targa cut after some rows", kel::tgaGetPlugStruct, Bytes(tga.begin(), tga.begin() + tga.size() / 2),
         true},
        {"run-length Targa header alone", kel::tgaGetPlugStruct, Bytes(tgaRle.begin(), tgaRle.begin() + 18),
         false},
        {"run-length Targa cut after some rows", kel::tgaGetPlugStruct,
         Bytes(tgaRle.begin(), tgaRle.begin() + tgaRle.size() / 2), true},
    };
    for (const Case &c : cases) {
        Decoded d = decode(c.make, c.bytes);
        EXPECT_EQ(d.ok, c.ok) << c.name;
    }
}

TEST_F(Tools, PcxWrittenFilesReadBackInImageMagick)
{
    Picture pictures[] = {colourPicture(37, 19, 1), indexedPicture(37, 19, 200), indexedPicture(37, 19, 16),
                          indexedPicture(37, 19, 2)};
    // White first, black second: written inverted with the map swapped.
    Picture &two = pictures[3];
    std::memset(two.palette[0], 255, 3);
    std::memset(two.palette[1], 0, 3);
    int n = 0;
    for (const Picture &p : pictures) {
        bool ok = false;
        Bytes file = encode(kel::pcxGetPlugStruct, p, nullptr, &ok);
        ASSERT_TRUE(ok);
        auto path = dir.path("w" + std::to_string(n++) + ".pcx");
        writeFile(path, file);
        if (p.paletteCount == 2) {
            // ImageMagick reads a set bit of a one-bit PCX as black whatever
            // the header says; netpbm follows the header's colours.
            EXPECT_EQ(netpbmRgb({"pcxtoppm", path.string()}), pictureRgb(p));
        } else {
            EXPECT_EQ(magickRaw(path, "rgb"), pictureRgb(p)) << p.paletteCount;
        }
        Decoded d = decode(kel::pcxGetPlugStruct, file);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(frameRgb(d), pictureRgb(p)) << p.paletteCount;
    }
}

TEST(PcxWriter, HeaderAndRunCodingRules)
{
    // 24 bits: three planes, palette information 0, no palette at the end.
    Picture colour = colourPicture(8, 2, 2);
    Bytes file = encode(kel::pcxGetPlugStruct, colour, nullptr);
    EXPECT_EQ(file[0], 0x0A);
    EXPECT_EQ(file[1], 5);
    EXPECT_EQ(file[65], 3);
    EXPECT_EQ(file[68] | file[69] << 8, 0);
    EXPECT_LT(file.size(), 128u + 769u);

    // A 64-byte run of AA: FF AA, then a single AA; a single C5: C1 C5.
    Picture grey;
    grey.width = 66;
    grey.height = 1;
    grey.colourType = PLUG_COLOUR_GREY;
    grey.bits = 8;
    grey.rowBytes = 66;
    grey.planes.assign(1, Bytes(66, 0xAA));
    grey.planes[0][64] = 0xC5;
    grey.planes[0][65] = 0x01;
    file = encode(kel::pcxGetPlugStruct, grey, nullptr);
    ASSERT_GE(file.size(), 128u + 6 + 769);
    EXPECT_EQ(Bytes(file.begin() + 128, file.begin() + 134), (Bytes{0xFF, 0xAA, 0xAA, 0xC1, 0xC5, 0x01}));
    // 8 bits without a palette: palette information 2 and a grey ramp at the end.
    EXPECT_EQ(file[68], 2);
    EXPECT_EQ(file[file.size() - 769], 0x0C);
    EXPECT_EQ(file[file.size() - 768 + 3 * 100], 100);

    // Two colours, white then black: header map black, white; pixels inverted.
    Picture two;
    two.width = 8;
    two.height = 1;
    two.colourType = PLUG_COLOUR_INDEXED;
    two.bits = 8;
    two.paletteCount = 2;
    std::memset(two.palette[0], 255, 3);
    two.rowBytes = 8;
    two.planes.assign(1, Bytes{0, 1, 0, 0, 0, 0, 0, 0});
    file = encode(kel::pcxGetPlugStruct, two, nullptr);
    EXPECT_EQ(Bytes(file.begin() + 16, file.begin() + 22), (Bytes{0, 0, 0, 255, 255, 255}));
    EXPECT_EQ(file[3], 1);
    // 1011 1111 = BF, below C0, goes as itself; the pad byte as 0.
    EXPECT_EQ(file[128], 0xBF);
    EXPECT_EQ(file[129], 0x00);
}

TEST(PcxReader, DamagedFilesEndCleanly)
{
    Picture p = indexedPicture(40, 30, 200);
    Bytes file = encode(kel::pcxGetPlugStruct, p, nullptr);
    struct Case {
        const char *name;
        Bytes bytes;
        bool readsInfo;
    } cases[] = {
        {"cut in the rows", Bytes(file.begin(), file.begin() + 200), false},
        {"short header", Bytes(file.begin(), file.begin() + 100), false},
        {"bytes per line too small", file, false},
        {"unknown plane layout", file, false},
        {"runs past the line", file, true},
    };
    cases[2].bytes[66] = 4; // a line cannot hold 40 pixels
    cases[3].bytes[65] = 2;
    // A run of 63 at the start of every line runs past the 40-byte line.
    Bytes &runs = cases[4].bytes;
    runs.resize(128);
    runs[68] = 2; // grey: no palette at the end to look for
    for (int i = 0; i < 30; ++i) {
        runs.push_back(0xFF);
        runs.push_back(uint8_t(i));
    }
    for (const Case &c : cases) {
        Decoded d = decode(kel::pcxGetPlugStruct, c.bytes);
        if (std::string(c.name) == "cut in the rows") {
            // The palette at the end is gone, but the header is sound: what
            // decodes is delivered and the rest is 0.
            EXPECT_FALSE(d.ok);
            continue;
        }
        EXPECT_EQ(d.ok, c.readsInfo) << c.name;
    }
    Decoded d = decode(kel::pcxGetPlugStruct, cases[4].bytes);
    ASSERT_TRUE(d.ok);
    // The 23 bytes that did not fit the first line open the second.
    EXPECT_EQ(d.whole.row(0, 1)[0], 0);
    EXPECT_EQ(d.whole.row(0, 1)[22], 0);
    EXPECT_EQ(d.whole.row(0, 1)[23], 1);
}

TEST_F(Tools, TargaDecodesLikeImageMagick)
{
    auto source = make("src.png", {"-size", "29x17", "plasma:fractal", "-seed", "9"});
    struct Case {
        std::string name;
        std::vector<std::string> args;
        bool alpha;
    } cases[] = {
        {"t24.tga", {source.string(), "-type", "truecolor", "-compress", "none"}, false},
        {"t24rle.tga", {source.string(), "-type", "truecolor", "-compress", "RLE"}, false},
        {"t32.tga",
         {source.string(), "-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel", "-compress", "RLE"},
         true},
        {"tpal.tga", {source.string(), "-colors", "50", "-type", "palette", "-compress", "none"}, false},
        {"tgrey.tga", {source.string(), "-type", "grayscale", "-compress", "RLE"}, false},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        auto path = make(c.name, args);
        Bytes expected = magickRaw(path, c.alpha ? "rgba" : "rgb");
        Decoded d = decode(kel::tgaGetPlugStruct, readFile(path));
        ASSERT_TRUE(d.ok) << c.name;
        Bytes ours = frameRgb(d, c.alpha);
        // Rows come in the file's own order: turn bottom-up frames over.
        EXPECT_EQ(ours, expected) << c.name << " order " << d.info.rowOrder;
    }
}

TEST(TargaReader, TopDownRunLengthWithAlpha)
{
    // Type 10, depth 32, descriptor 0x28: top-down, 8 attribute bits.
    Bytes file(18, 0);
    file[2] = 10;
    file[12] = 2;
    file[14] = 2;
    file[16] = 32;
    file[17] = 0x28;
    // Row 0: two equal pixels in one repeat packet; row 1: a raw packet of
    // three pixels, the last of which belongs to nothing (cut at the end).
    Bytes data = {0x81, 1, 2, 3, 128, 0x01, 9, 8, 7, 6, 5, 4, 3, 2};
    file.insert(file.end(), data.begin(), data.end());
    Decoded d = decode(kel::tgaGetPlugStruct, file);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.info.rowOrder, 1);
    EXPECT_EQ(d.info.bits, 32);
    EXPECT_EQ(d.info.layerCount, 1);
    EXPECT_EQ(d.whole.info.hasAlpha, 1);
    EXPECT_EQ(Bytes(d.whole.row(0, 0), d.whole.row(0, 0) + 8), (Bytes{1, 2, 3, 128, 1, 2, 3, 128}));
    EXPECT_EQ(Bytes(d.whole.row(0, 1), d.whole.row(0, 1) + 8), (Bytes{9, 8, 7, 6, 5, 4, 3, 2}));
}

TEST(TargaReader, ColourMapPastEntry255IsDropped)
{
    // 8-bit colour-mapped, map from entry 200 with 100 entries of 24 bits.
    Bytes file(18, 0);
    file[1] = 1;
    file[2] = 1;
    file[3] = 200;
    file[5] = 100;
    file[7] = 24;
    file[12] = 2;
    file[14] = 1;
    file[16] = 8;
    for (int k = 0; k < 100; ++k)
        file.insert(file.end(), {uint8_t(k), uint8_t(k), uint8_t(k)});
    file.insert(file.end(), {255, 200});
    Decoded d = decode(kel::tgaGetPlugStruct, file);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.info.paletteCount, 256);
    EXPECT_EQ(d.info.palette[255][0], 55);
    EXPECT_EQ(d.whole.row(0, 0)[0], 255);
    EXPECT_EQ(d.whole.row(0, 0)[1], 200);
}

TEST_F(Tools, TargaWrittenFilesReadBackInImageMagick)
{
    Picture colour = colourPicture(33, 21, 4);
    Picture palette = indexedPicture(33, 21, 60);
    struct Case {
        const Picture *picture;
        int32_t option1, option2;
        int depth, type, descriptor;
        int tolerance;
    } cases[] = {
        {&colour, 0, 0, 24, 2, 0, 0},
        {&colour, 0, 1, 24, 10, 0, 0},
        // 5 bits per channel; ImageMagick widens them by scaling, we by
        // shifting, so the readers differ by up to 7 as well.
        {&colour, 16, 0, 16, 2, 0, 7},
        {&colour, 16, 1, 16, 10, 0, 7},
        {&colour, 32, 1, 32, 10, 8, 0},
        {&palette, 0, 1, 8, 9, 0, 0},
        {&palette, 0, 0, 8, 1, 0, 0},
    };
    int n = 0;
    for (const Case &c : cases) {
        WriteOptions options{12, c.option1, c.option2};
        bool ok = false;
        Bytes file = encode(kel::tgaGetPlugStruct, *c.picture, &options, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(file[16], c.depth);
        EXPECT_EQ(file[2], c.type);
        EXPECT_EQ(file[17], c.descriptor);
        auto path = dir.path("w" + std::to_string(n++) + ".tga");
        writeFile(path, file);
        Bytes back = magickRaw(path, "rgb");
        Bytes expected = pictureRgb(*c.picture);
        ASSERT_EQ(back.size(), expected.size()) << n;
        int worst = 0;
        for (size_t i = 0; i < back.size(); ++i)
            worst = std::max(worst, std::abs(int(back[i]) - int(expected[i])));
        EXPECT_LE(worst, c.tolerance) << "case " << n;
        // Our reader agrees with ImageMagick on our own file.
        Decoded d = decode(kel::tgaGetPlugStruct, file);
        ASSERT_TRUE(d.ok);
        Bytes ours = frameRgb(d);
        ASSERT_EQ(ours.size(), back.size());
        for (size_t i = 0; i < back.size(); ++i)
            ASSERT_LE(std::abs(int(ours[i]) - int(back[i])), c.tolerance) << "case " << n << " byte " << i;
    }
}

TEST(TargaWriter, RefusesOversizedPictures)
{
    for (auto [w, h] : {std::pair{60001, 1}, std::pair{1, 60001}}) {
        StreamPtr s = memoryWriter();
        PlugStruct *codec = kel::tgaGetPlugStruct(s.get(), 1, 0);
        WriteImageInfo info{};
        info.size = sizeof info;
        info.colourType = PLUG_COLOUR_INTERLEAVED;
        info.bits = 24;
        info.width = w;
        info.height = h;
        RowRequest request{};
        request.size = sizeof request;
        EXPECT_EQ(codec->BeginWrite(codec, &info, &request), 0);
        codec->Close(codec);
    }
}
