// The older layered format, read only: files from a small writer of our own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "kelpacket.h"
#include "plugtestsupport.h"

using namespace plugtest;

namespace
{

void put16(Bytes &b, size_t at, int v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

void put32(Bytes &b, size_t at, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
}

struct OldLayer {
    int left, bottomDistance, width, height, opacity;
    bool visible;
    std::string name;
    Bytes pixels;    // top-down, bits/8 bytes per pixel, blue green red
    Bytes maskCodes; // coded mask rows, empty for none
};

// Lays out a file: head, banner, then per layer its bitmap and mask.
Bytes oldFile(int width, int height, int bits, const std::vector<OldLayer> &layers,
              const char *banner = nullptr, int statedCount = -1)
{
    Bytes f(10008, 0);
    put16(f, 520, width);
    put16(f, 522, height);
    put16(f, 524, bits);
    put32(f, 528, statedCount >= 0 ? statedCount : int32_t(layers.size()));
    const char *text = banner ? banner : "Lumenforger Layer Version 1.0";
    f.resize(10008 + 30, 0);
    std::memcpy(f.data() + 10008, text, std::min<size_t>(std::strlen(text), 29));
    for (size_t n = 0; n < layers.size(); ++n) {
        const OldLayer &L = layers[n];
        size_t rec = 536 + n * 296;
        put32(f, rec + 8, L.left);
        put32(f, rec + 12, L.bottomDistance);
        std::memcpy(&f[rec + 16], L.name.c_str(), L.name.size() + 1);
        put32(f, rec + 276, L.visible ? 1 : 0);
        put32(f, rec + 288, L.opacity);
        put32(f, 8 + n * 16, int32_t(f.size()));
        Bytes bih(40, 0);
        put32(bih, 0, 40);
        put32(bih, 4, L.width);
        put32(bih, 8, L.height);
        put16(bih, 14, bits);
        f.insert(f.end(), bih.begin(), bih.end());
        if (bits == 8)
            f.resize(f.size() + 1024, 0x11);
        const int bpp = bits / 8;
        const int rowSize = (bits * L.width + 31) / 32 * 4;
        for (int y = L.height - 1; y >= 0; --y) {
            Bytes row(size_t(rowSize), 0xEE);
            std::memcpy(row.data(), &L.pixels[size_t(y * L.width * bpp)], size_t(L.width * bpp));
            f.insert(f.end(), row.begin(), row.end());
        }
        if (!L.maskCodes.empty()) {
            put32(f, 8 + n * 16 + 8, int32_t(f.size()));
            f.resize(f.size() + 6, 0);
            Bytes head(18, 0);
            put32(head, 4, L.width);
            put32(head, 8, L.height);
            f.insert(f.end(), head.begin(), head.end());
            // The variable parts before the codes: n, n bytes; n, n + 2
            // bytes; four pairs (a, n) with n bytes each.
            f.insert(f.end(), {2, 9, 9});
            f.insert(f.end(), {1, 9, 9, 9});
            for (int i = 0; i < 4; ++i)
                f.insert(f.end(), {0, 1, 9});
            f.insert(f.end(), L.maskCodes.begin(), L.maskCodes.end());
        }
    }
    return f;
}

} // namespace

TEST(Lyr1Reader, ReadsLayersWithMasksAndPaddedRows)
{
    // 8 bits, width 5: rows of 8 bytes in the file, masks of 8 per row.
    OldLayer grey{2, 1, 5, 3, 50, true, "alt", {}, {}};
    for (int i = 0; i < 15; ++i)
        grey.pixels.push_back(uint8_t(i * 10));
    // Row 0: a repeat of 3, then 5 literal bytes; row 1: a run of 12 that
    // carries 4 into row 2, whose rest is a literal run.
    grey.maskCodes = {3, 200, 0, 5, 1, 2, 3, 4, 5, 12, 99, 0, 4, 7, 8, 9, 10};
    Bytes file = oldFile(10, 6, 8, {grey});
    Decoded d = decode(kel::lyr1GetPlugStruct, file, false, true, 2);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.info.formatId, 8);
    EXPECT_EQ(d.info.codingKind, 1);
    EXPECT_EQ(d.info.planeCount, 1);
    ASSERT_EQ(d.layers.size(), 1u);
    const Frame &f = d.layers[0];
    EXPECT_EQ(f.info.rowOrder, 2);
    EXPECT_EQ(f.info.planeCount, 2);
    EXPECT_EQ(f.info.hasAlpha, 1);
    EXPECT_EQ(f.info.left, 2);
    EXPECT_EQ(f.info.top, 6 - 1 - 3);
    EXPECT_EQ(f.info.opacity, 128);
    EXPECT_EQ(std::u16string(f.info.name), u"alt");
    // Rows come bottom-up; the test driver stores them top-down.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(f.row(0, y)[x], grey.pixels[size_t(y * 5 + x)]);
    // Mask rows in file order: the first decoded row is the bottom one.
    Bytes m0(f.row(1, 2), f.row(1, 2) + 5), m1(f.row(1, 1), f.row(1, 1) + 5),
        m2(f.row(1, 0), f.row(1, 0) + 5);
    EXPECT_EQ(m0, (Bytes{200, 200, 200, 1, 2}));
    EXPECT_EQ(m1, (Bytes{99, 99, 99, 99, 99}));
    EXPECT_EQ(m2, (Bytes{99, 99, 99, 99, 7}));
}

TEST(Lyr1Reader, ColourLayersAndRunsAcrossLongRows)
{
    OldLayer colour{0, 0, 100, 2, 100, false, "farbe", {}, {}};
    for (int i = 0; i < 100 * 2; ++i)
        colour.pixels.insert(colour.pixels.end(), {uint8_t(i), uint8_t(i + 1), uint8_t(i + 2)});
    // A pair (200, 255) fills the first row of 100 and carries into the next.
    colour.maskCodes = {200, 255};
    Bytes file = oldFile(100, 2, 24, {colour, colour});
    Decoded d = decode(kel::lyr1GetPlugStruct, file, false, true, 1);
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.layers.size(), 2u);
    const Frame &f = d.layers[1];
    EXPECT_EQ(f.info.planeCount, 4);
    EXPECT_EQ(f.info.visible, 0);
    EXPECT_EQ(f.info.opacity, 255);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 100; ++x) {
            const uint8_t *px = &colour.pixels[size_t(y * 100 + x) * 3];
            ASSERT_EQ(f.row(2, y)[x], px[0]);
            ASSERT_EQ(f.row(1, y)[x], px[1]);
            ASSERT_EQ(f.row(0, y)[x], px[2]);
            ASSERT_EQ(f.row(3, y)[x], 255);
        }
}

TEST(Lyr1Reader, ProbeAndFailures)
{
    OldLayer one{0, 0, 4, 2, 100, true, "x", Bytes(8, 1), {}};
    struct Case {
        const char *name;
        Bytes file;
        int32_t forWrite;
        bool accepted;
    } cases[] = {
        {"sound", oldFile(4, 2, 8, {one}), 0, true},
        {"banner case", oldFile(4, 2, 8, {one}, "Lumenforger layer Version 1.0"), 0, false},
        {"33 layers", oldFile(4, 2, 8, {one}, nullptr, 33), 0, false},
        {"16 bits", oldFile(4, 2, 16, {}), 0, false},
        {"short", Bytes(5000, 0), 0, false},
        {"writer", oldFile(4, 2, 8, {one}), 1, false},
    };
    for (const Case &c : cases) {
        StreamPtr s = memoryReader(c.file);
        PlugStruct *codec = kel::lyr1GetPlugStruct(s.get(), c.forWrite, 0);
        EXPECT_EQ(codec != nullptr, c.accepted) << c.name;
        if (codec)
            codec->Close(codec);
    }
    StreamPtr s = memoryReader(cases[0].file);
    PlugStruct *codec = kel::lyr1GetPlugStruct(s.get(), 0, 8);
    ASSERT_NE(codec, nullptr);
    EXPECT_EQ(codec->GetLastError(codec), PLUG_ERR_UNKNOWN);
    ImageInfo info{};
    info.size = sizeof info;
    ASSERT_EQ(codec->ReadImageInfo(codec, &info), 1);
    FrameInfo frame{};
    frame.size = sizeof frame;
    EXPECT_EQ(codec->ReadFrameInfo(codec, &frame), 0) << "no whole picture";
    EXPECT_EQ(codec->GetLastError(codec), PLUG_ERR_FAILED);
    EXPECT_EQ(codec->GetWriteFormats(4, nullptr), 0);
    ASSERT_EQ(codec->BeginReadFrame(codec, &frame), 1);
    EXPECT_EQ(codec->NextFrame(codec), 0);
    codec->Close(codec);

    // A mask whose size differs from its bitmap's is refused.
    OldLayer odd = one;
    odd.maskCodes = {8, 255};
    Bytes bad = oldFile(4, 2, 8, {odd});
    // Widen the mask head's width (6 skipped bytes, then width at 4).
    size_t maskAt = size_t(uint32_t(bad[8 + 8]) | uint32_t(bad[8 + 9]) << 8 | uint32_t(bad[8 + 10]) << 16);
    put32(bad, maskAt + 6 + 4, 5);
    Decoded d = decode(kel::lyr1GetPlugStruct, bad, false, true);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.lastError, PLUG_ERR_FAILED);
}
