// The layered format: round trips with layers, names, masks, text layers
// and opacity; the whole picture at 8 and 16 bits per sample; the block
// layout the writer produces; damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "kelpacket.h"
#include "plugtestsupport.h"

using namespace plugtest;

namespace
{

// Assembles a little-endian word from four bytes, so 18 00 00 00 gives 24 on any host. The shifts
// are done unsigned because a set top byte would not fit a signed shift, and the final cast
// restores the sign. The index is not checked, so callers need four bytes from at on.
int32_t le32(const Bytes &b, size_t at)
{
    return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                   uint32_t(b[at + 3]) << 24);
}

// One layer as the tests describe it, used both as input for writeLyr and as the expected result
// of a read. Each plane holds height rows of exactly width bytes, top row first and without
// padding. Opacity runs from 0 to 255. With text set, writeLyr attaches the record from
// sampleText.
struct Layer {
    int32_t left, top, width, height;
    int32_t opacity;
    bool visible;
    bool alpha;
    std::u16string name;
    bool text = false;
    bool flag2 = false;
    std::vector<Bytes> planes; // colour planes, then the mask when alpha
};

// Planar test picture of channels planes (+ mask), bytesPerSample 1 or 2.
std::vector<Bytes> planarPattern(int w, int h, int channels, int sampleBytes, bool mask, unsigned seed)
{
    // A fixed seed makes the picture repeatable: the same arguments give the same bytes on each
    // run.
    std::mt19937 rng(seed);
    std::vector<Bytes> planes;
    for (int k = 0; k < channels; ++k) {
        Bytes plane(size_t(w) * size_t(h) * size_t(sampleBytes));
        // A slope along the row and down the column, shifted by 70 per plane, with two noisy low
        // bits. For w = 40 and one byte per sample, byte 41 of plane 1 is 1 * 5 + 1 * 9 + 70 = 84,
        // then 84 to 87 after the noise. A swapped plane or a shifted row therefore shows up in
        // the comparisons.
        for (size_t i = 0; i < plane.size(); ++i)
            plane[i] =
                uint8_t(((i % size_t(w * sampleBytes)) * 5 + (i / size_t(w * sampleBytes)) * 9 + k * 70) &
                        0xFF) ^
                uint8_t(rng() & 3);
        planes.push_back(std::move(plane));
    }
    if (mask) {
        // The mask has one byte per pixel even when the colour samples have two. Its values wrap:
        // pixel 85 gets 255, pixel 86 gets 258 - 256 = 2.
        Bytes m(size_t(w) * size_t(h));
        for (size_t i = 0; i < m.size(); ++i)
            m[i] = uint8_t(i * 3);
        planes.push_back(std::move(m));
    }
    return planes;
}

// Fills a text record with distinct values, so that a mixed-up field is noticed when it is read
// back. The text lives in a heap handle that passes to the caller, who must release it with
// kelHeapFree; copying the struct copies only the handle.
TextLayerInfo sampleText(const std::u16string &text)
{
    TextLayerInfo t{};
    t.font.height = -24;
    t.font.weight = 700;
    t.font.italic = 1;
    t.font.charSet = 1;
    t.font.pitchAndFamily = 34;
    const std::u16string face = u"DejaVu Sans \u00DC";
    std::memcpy(t.font.faceName, face.c_str(), (face.size() + 1) * 2);
    t.text = kelHeapAlloc(0, (text.size() + 1) * 2, 0);
    std::memcpy(kelHeapLock(0, t.text, 0), text.c_str(), (text.size() + 1) * 2);
    kelHeapUnlock(0, t.text, 1);
    // Counts the characters without the terminator, although the allocation above has room for it.
    // The reader reports one more.
    t.textLength = int32_t(text.size());
    t.fillColour = 0x00336699;
    // Deliberately not a whole number: the read-back test expects 18.0.
    t.fontSize = 18.75;
    t.justification = 2;
    t.textFlag = 1;
    t.textValueA = 11;
    t.textValueB = -12;
    for (int i = 0; i < 6; ++i)
        t.textBox[i] = 100 + i;
    t.textValueC = 7;
    t.textValueD = 8;
    double m[6] = {1.5, 0.25, -0.25, 1.5, 10.5, -3};
    std::memcpy(t.textMatrix, m, sizeof m);
    return t;
}

// What writeLyr hands back: the bytes of the file, the row request that BeginWrite filled in, and
// whether all the steps tracked in ok succeeded.
struct Written {
    Bytes file;
    RowRequest request{};
    bool ok = false;
};

// Writes a layered picture through the codec in the host's order.
Written writeLyr(int w, int h, int channels, int bits, int quality, const std::vector<Layer> &layers,
                 const std::vector<Bytes> &composite, int dpi = 0)
{
    // The calls must keep this order: BeginWrite, then for each layer SetFrameInfo, its
    // properties, BeginWriteFrame and the rows, with NextFrame between layers; then
    // WriteImageHeader, the rows of the whole picture and Close. The first tracked failure clears
    // ok, which skips the remaining layers and rows but still closes the codec and collects the
    // bytes.
    Written out;
    StreamPtr s = memoryWriter();
    PlugStruct *c = kel::lyrGetPlugStruct(s.get(), 1, 0);
    WriteOptions options{12, quality, 0};
    WriteImageInfo info{};
    info.size = sizeof info;
    info.colourType = channels == 1 ? PLUG_COLOUR_GREY : PLUG_COLOUR_PLANAR_RGB;
    info.bits = bits;
    info.planeCount = channels;
    info.width = w;
    info.height = h;
    info.layerCount = int32_t(layers.size());
    // Quality 0 means no options at all, which leaves the choice to the codec's default.
    info.options = quality ? &options : nullptr;
    out.request.size = sizeof out.request;
    bool ok = c->BeginWrite(c, &info, &out.request) == 1;
    if (dpi) {
        c->SetImageProperty(c, PROP_XRESOLUTION, &dpi, 4);
        c->SetImageProperty(c, PROP_YRESOLUTION, &dpi, 4);
    }
    // The codec decides the row order in its answer to BeginWrite; 2 asks for the bottom row
    // first. The same answer governs the layers and the whole picture.
    const bool bottomUp = out.request.rowOrder == 2;
    for (size_t n = 0; ok && n < layers.size(); ++n) {
        const Layer &L = layers[n];
        FrameInfo f{};
        f.size = sizeof f;
        f.layerKind = 1;
        f.planeCount = channels + (L.alpha ? 1 : 0);
        f.hasAlpha = L.alpha;
        f.left = L.left;
        f.top = L.top;
        f.right = L.left + L.width;
        f.bottom = L.top + L.height;
        f.visible = L.visible;
        f.opacity = L.opacity;
        // At most PLUG_TEXT_CHARS units are copied, terminator included when it fits. A longer
        // name loses its terminator here, so the line below puts one in the last place.
        std::memcpy(f.name, L.name.c_str(), std::min<size_t>(L.name.size() + 1, PLUG_TEXT_CHARS) * 2);
        f.name[PLUG_TEXT_CHARS - 1] = 0;
        RowRequest r{};
        r.size = sizeof r;
        ok = c->SetFrameInfo(c, &f, &r) == 1;
        EXPECT_EQ(r.rowBytes, L.width + 32);
        if (L.text) {
            TextLayerInfo t = sampleText(u"Hallo \u00E4\u00F6 world");
            EXPECT_EQ(c->SetFrameProperty(c, PROP_TEXT_LAYER, &t, sizeof t), 1);
            // Released as soon as the property is set, before any row is written, so the codec
            // must not depend on this handle later.
            kelHeapFree(nullptr, t.text);
        }
        int32_t flag = L.flag2 ? 1 : 0;
        c->SetFrameProperty(c, PROP_LAYER_FLAG2, &flag, 4);
        ok = ok && c->BeginWriteFrame(c) == 1;
        // i counts rows in sending order, y is the row in the top-down planes. For a height of 11
        // and bottom-up order, i = 0 sends y = 10 and i = 10 sends y = 0.
        for (int i = 0; ok && i < L.height; ++i) {
            int y = bottomUp ? L.height - 1 - i : i;
            std::vector<uint8_t *> planes;
            // WriteRows takes pointers to mutable bytes, hence the cast on the constant test
            // planes.
            for (const Bytes &p : L.planes)
                planes.push_back(const_cast<uint8_t *>(p.data()) + size_t(y) * size_t(L.width));
            ok = c->WriteRows(c, 1, planes.data(), L.width) == 1;
        }
        // NextFrame is called only between layers; after the last one WriteImageHeader follows
        // directly.
        if (ok && n + 1 < layers.size())
            ok = c->NextFrame(c) == 1;
    }
    ok = ok && c->WriteImageHeader(c) == 1;
    // Bytes per row of one plane, not of all planes together: 21 pixels at 16 bits give 42.
    const int rowBytes = w * bits / 8;
    for (int i = 0; ok && i < h; ++i) {
        int y = bottomUp ? h - 1 - i : i;
        std::vector<uint8_t *> planes;
        for (const Bytes &p : composite)
            planes.push_back(const_cast<uint8_t *>(p.data()) + size_t(y) * size_t(rowBytes));
        ok = c->WriteRows(c, 1, planes.data(), rowBytes) == 1;
    }
    // Close comes before the bytes are collected, so whatever the codec writes while closing is
    // part of the result.
    c->Close(c);
    out.ok = ok;
    out.file = streamBytes(s.get());
    return out;
}

// Receives what the property callback is told. The flags start at -1 to tell a property that was
// never reported from one reported as 0.
struct Collected {
    std::vector<int32_t> ids;
    int32_t flag0 = -1, flag2 = -1, dpiX = 0, dpiY = 0;
    bool haveText = false;
    TextLayerInfo text{};
};

// Callback for both image and frame properties; user is the Collected to fill. The answer 7 is a
// recognisable value, so that a test can see whether the enumeration passes it on.
int32_t collect(int32_t id, int32_t size, const void *value, void *user)
{
    auto *c = static_cast<Collected *>(user);
    c->ids.push_back(id);
    int32_t v = 0;
    // Values shorter than four bytes are not read as a number and leave v at 0.
    if (size >= 4)
        std::memcpy(&v, value, 4);
    if (id == PROP_LAYER_FLAG0)
        c->flag0 = v;
    else if (id == PROP_LAYER_FLAG2)
        c->flag2 = v;
    else if (id == PROP_XRESOLUTION)
        c->dpiX = v;
    else if (id == PROP_YRESOLUTION)
        c->dpiY = v;
    else if (id == PROP_TEXT_LAYER && size == int32_t(sizeof(TextLayerInfo))) {
        // Copies the record but not the text behind its handle, so the handle passes to whoever
        // holds the Collected.
        std::memcpy(&c->text, value, sizeof c->text);
        c->haveText = true;
    }
    return 7;
}

std::u16string frameName(const FrameInfo &f)
{
    return std::u16string(f.name);
}

} // namespace

// Three layers cover the cases: one with a mask and flag 2, a text layer without a mask and with
// an overlong name, and an invisible-free small one with zero opacity and an empty name. The
// written bytes are checked first, then the whole picture, then the layers.
TEST(LyrFormat, LayeredRoundTripAtFullQualityIsExact)
{
    const int W = 40, H = 30;
    std::u16string longName;
    for (int i = 0; i < 100; ++i)
        longName += u"\u00E9"; // two bytes each in UTF-8: 200 bytes
    longName += u"\u4E2D\u6587\u540D\u5B57\u4E2D\u6587\u540D\u5B57\u4E2D\u6587\u540D\u5B57\u4E2D\u6587\u540D"
                u"\u5B57\u4E2D\u6587\u540D\u5B57"; // 60 more bytes
    std::vector<Layer> layers = {
        {3, 4, 17, 11, 128, true, true, u"Ebene \u00FC", false, true, planarPattern(17, 11, 3, 1, true, 1)},
        {0, 10, 40, 20, 255, false, false, longName, true, false, planarPattern(40, 20, 3, 1, false, 2)},
        {5, 0, 9, 7, 0, true, true, u"", false, false, planarPattern(9, 7, 3, 1, true, 3)},
    };
    std::vector<Bytes> composite = planarPattern(W, H, 3, 1, false, 9);
    Written w = writeLyr(W, H, 3, 8, 100, layers, composite, 300);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.request.rowOrder, 2) << "full quality asks for bottom-up rows";
    EXPECT_EQ(w.request.requestFieldC, 1);
    EXPECT_EQ(w.request.rowBytes, W + 32);

    // The header and table as written.
    const Bytes &f = w.file;
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "QRYL");
    EXPECT_EQ(le32(f, 4), 3);
    EXPECT_EQ(le32(f, 16), 24);
    // Resolution is stored in dots per metre: 300 / 0.0254 rounds to 11811. Reading must turn it
    // back into 300.
    EXPECT_EQ(le32(f, 20), 11811);
    EXPECT_EQ(le32(f, 28), 3);
    // The word at 36 holds the file offset of the whole picture's block. The word at 4 inside a
    // block tells its coding, 1 for lossless.
    int32_t composite0 = le32(f, 36);
    EXPECT_EQ(composite0 % 4, 0);
    EXPECT_EQ(le32(f, composite0 + 4), 1) << "lossless at full quality";
    for (int k = 0; k < 3; ++k) {
        // Layer records of 48 bytes follow the 48-byte header, so they start at 48, 96 and 144.
        // Each opens with its own size.
        size_t rec = 48 + size_t(k) * 48;
        EXPECT_EQ(le32(f, rec), 48);
        EXPECT_EQ(le32(f, rec + 4), k == 1 ? 2 : 0) << "type";
        // Both offsets are checked for all three layers: the writer stores a mask block even for
        // the layer that came without one.
        int32_t image = le32(f, rec + 28), mask = le32(f, rec + 32);
        EXPECT_EQ(image % 4, 0);
        EXPECT_EQ(mask % 4, 0);
        EXPECT_EQ(le32(f, image + 4), 1);
        EXPECT_EQ(le32(f, mask + 4), 1);
        // Opacity is kept in percent: 128 * 100 / 255 is about 50, and 50 percent reads back as
        // 127.5 rounded up to 128. That is why these layers survive the round trip exactly.
        EXPECT_EQ(le32(f, rec + 24), k == 0 ? 50 : k == 1 ? 100 : 0) << "opacity percent";
    }
    EXPECT_EQ(le32(f, 48 + 12) & 6, 6) << "visible and flag 2";

    // Read back: the whole picture and every layer.
    StreamPtr s = memoryReader(w.file);
    PlugStruct *c = kel::lyrGetPlugStruct(s.get(), 0, 8);
    ASSERT_NE(c, nullptr);
    ImageInfo info{};
    info.size = sizeof info;
    ASSERT_EQ(c->ReadImageInfo(c, &info), 1);
    EXPECT_EQ(info.layerCount, 3);
    EXPECT_EQ(info.colourType, PLUG_COLOUR_PLANAR_RGB);
    EXPECT_EQ(info.planeCount, 3);
    Collected image;
    c->EnumImageProperties(c, collect, &image);
    EXPECT_EQ(image.dpiX, 300);
    EXPECT_EQ(image.dpiY, 300);

    FrameInfo whole{};
    whole.size = sizeof whole;
    // Asked before any BeginReadFrame, ReadFrameInfo describes the whole picture and not a layer.
    ASSERT_EQ(c->ReadFrameInfo(c, &whole), 1);
    Frame wf;
    ASSERT_TRUE(readFrame(c, whole, 1, &wf, 4));
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < H; ++y)
            ASSERT_EQ(0, std::memcmp(wf.row(k, y), composite[size_t(k)].data() + y * W, W)) << k << "," << y;
    c->Close(c);

    Decoded d = decode(kel::lyrGetPlugStruct, w.file, false, true, 3);
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.layers.size(), 3u);
    for (size_t n = 0; n < 3; ++n) {
        const Layer &L = layers[n];
        const Frame &got = d.layers[n];
        EXPECT_EQ(got.info.left, L.left);
        EXPECT_EQ(got.info.top, L.top);
        EXPECT_EQ(got.width, L.width);
        EXPECT_EQ(got.height, L.height);
        EXPECT_EQ(got.info.visible, L.visible ? 1 : 0);
        EXPECT_EQ(got.info.opacity, L.opacity) << n;
        EXPECT_EQ(got.info.layerKind, L.text ? 3 : 1);
        EXPECT_EQ(got.info.hasAlpha, 1) << "every written layer has a mask";
        EXPECT_EQ(got.info.planeCount, 4);
        for (int k = 0; k < 4; ++k)
            for (int y = 0; y < L.height; ++y) {
                // The second layer was written without a mask, so there is no source plane to
                // compare; its mask must come back fully opaque.
                if (k == 3 && !L.alpha) {
                    for (int x = 0; x < L.width; ++x)
                        ASSERT_EQ(got.row(3, y)[x], 255) << "synthetic mask";
                    continue;
                }
                ASSERT_EQ(
                    0, std::memcmp(got.row(k, y), L.planes[size_t(k)].data() + y * L.width, size_t(L.width)))
                    << "layer " << n << " plane " << k << " row " << y;
            }
    }
    EXPECT_EQ(frameName(d.layers[0].info), u"Ebene \u00FC");
    // Cut to 254 bytes on a character boundary: the 100 two-byte letters
    // and 18 of the three-byte ones.
    EXPECT_EQ(frameName(d.layers[1].info), longName.substr(0, 118));
    EXPECT_EQ(frameName(d.layers[2].info), u"");
}

TEST(LyrFormat, TextLayerAndFlagsComeBackAsProperties)
{
    std::vector<Layer> layers = {
        {0, 0, 8, 6, 255, true, false, u"plain", false, true, planarPattern(8, 6, 1, 1, false, 4)},
        {1, 1, 6, 4, 200, true, true, u"text", true, false, planarPattern(6, 4, 1, 1, true, 5)},
    };
    Written w = writeLyr(10, 8, 1, 8, 100, layers, planarPattern(10, 8, 1, 1, false, 6));
    ASSERT_TRUE(w.ok);
    StreamPtr s = memoryReader(w.file);
    PlugStruct *c = kel::lyrGetPlugStruct(s.get(), 0, 0);
    ImageInfo info{};
    info.size = sizeof info;
    ASSERT_EQ(c->ReadImageInfo(c, &info), 1);
    EXPECT_EQ(info.colourType, PLUG_COLOUR_GREY);
    FrameInfo frame{};
    frame.size = sizeof frame;
    ASSERT_EQ(c->BeginReadFrame(c, &frame), 1);
    Collected first;
    // The callback answered 7 for the flags too, yet the result is 0: only the answer for a text
    // record is passed on.
    EXPECT_EQ(c->EnumFrameProperties(c, collect, &first), 0) << "no text block";
    EXPECT_EQ(first.flag0, 0);
    EXPECT_EQ(first.flag2, 1);
    EXPECT_FALSE(first.haveText);
    ASSERT_EQ(c->NextFrame(c), 1);
    ASSERT_EQ(c->BeginReadFrame(c, &frame), 1);
    EXPECT_EQ(frame.layerKind, 3);
    Collected second;
    EXPECT_EQ(c->EnumFrameProperties(c, collect, &second), 7) << "the callback's answer";
    EXPECT_EQ(second.flag2, 0);
    ASSERT_TRUE(second.haveText);
    const TextLayerInfo &t = second.text;
    // Supplies the matrix to compare with; its own text is not needed and is freed at once.
    TextLayerInfo expected = sampleText(u"");
    kelHeapFree(nullptr, expected.text);
    EXPECT_EQ(t.font.height, -24);
    EXPECT_EQ(t.font.weight, 700);
    EXPECT_EQ(t.font.italic, 1);
    EXPECT_EQ(t.font.pitchAndFamily, 34);
    EXPECT_EQ(std::u16string(t.font.faceName), u"DejaVu Sans \u00DC");
    EXPECT_EQ(t.fillColour, 0x00336699);
    EXPECT_EQ(t.fontSize, 18.0) << "stored as a whole number";
    EXPECT_EQ(t.justification, 2);
    EXPECT_EQ(t.textFlag, 1);
    EXPECT_EQ(t.textValueA, 11);
    EXPECT_EQ(t.textValueB, -12);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(t.textBox[i], 100 + i);
    EXPECT_EQ(t.textValueC, 7);
    EXPECT_EQ(t.textValueD, 8);
    EXPECT_EQ(0, std::memcmp(t.textMatrix, expected.textMatrix, sizeof t.textMatrix));
    ASSERT_NE(t.text, nullptr);
    // Copied up to the terminator while the handle is locked, so the comparison below no longer
    // touches the heap block.
    std::u16string text(static_cast<const char16_t *>(kelHeapLock(0, t.text, 0)));
    kelHeapUnlock(0, t.text, 0);
    EXPECT_EQ(text, u"Hallo \u00E4\u00F6 world");
    EXPECT_EQ(t.textLength, int32_t(text.size()) + 1) << "the block's length word";
    // The receiver owns the handle.
    kelHeapFree(nullptr, t.text);
    // There is no layer after the second one. Stepping past the end fails and also sets the error
    // code.
    EXPECT_EQ(c->NextFrame(c), 0);
    EXPECT_EQ(c->GetLastError(c), PLUG_ERR_FAILED);
    c->Close(c);
}

TEST(LyrFormat, GreyPictureWithoutLayersAtDefaultQualityIsJpeg)
{
    const int W = 48, H = 32;
    Bytes grey(W * H);
    // A ramp from 0 to 47 * 5 = 235 that never wraps within a row. A jump from 255 to 0 would cost
    // JPEG far more accuracy than the limit below allows.
    for (int i = 0; i < W * H; ++i)
        grey[size_t(i)] = uint8_t((i % W) * 5);
    Written w = writeLyr(W, H, 1, 8, 0, {}, {grey});
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.request.rowOrder, 1);
    EXPECT_EQ(le32(w.file, 28), 0) << "no records";
    int32_t at = le32(w.file, 36);
    EXPECT_EQ(at % 4, 0);
    EXPECT_EQ(le32(w.file, at + 4), 2) << "embedded JPEG";
    // 200 / 0.0254 rounds to 7874 dots per metre.
    EXPECT_EQ(le32(w.file, 20), 7874) << "200 dots per inch by default";
    // The block's head takes 16 bytes; the embedded stream follows and opens with the JPEG start
    // marker FF D8.
    EXPECT_EQ(w.file[size_t(at) + 16], 0xFF);
    EXPECT_EQ(w.file[size_t(at) + 17], 0xD8);
    Decoded d = decode(kel::lyrGetPlugStruct, w.file);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.info.layerCount, 0);
    // Keeps the largest difference, so a failure reports one telling number instead of one per
    // pixel.
    int worst = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            worst = std::max(worst, std::abs(int(d.whole.row(0, y)[x]) - int(grey[size_t(y * W + x)])));
    EXPECT_LE(worst, 8) << "quality 90";
}

TEST(LyrFormat, SixteenBitPicturesRoundTripExactly)
{
    for (int channels : {1, 3}) {
        const int W = 21, H = 13;
        std::vector<Bytes> planes = planarPattern(W, H, channels, 2, false, unsigned(channels));
        for (int quality : {100}) {
            Written w = writeLyr(W, H, channels, 16, quality, {}, planes);
            ASSERT_TRUE(w.ok);
            EXPECT_EQ(w.request.requestFieldC, 0);
            EXPECT_EQ(le32(w.file, 16), channels * 16);
            // At 16 bits the record count is 2 and there is no block for the whole picture, yet
            // the reader must report no layers: these records belong to the picture itself.
            EXPECT_EQ(le32(w.file, 28), 2);
            EXPECT_EQ(le32(w.file, 36), 0);
            Decoded d = decode(kel::lyrGetPlugStruct, w.file);
            ASSERT_TRUE(d.ok) << channels;
            EXPECT_EQ(d.info.bits, 16);
            EXPECT_EQ(d.info.layerCount, 0);
            for (int k = 0; k < channels; ++k)
                for (int y = 0; y < H; ++y)
                    ASSERT_EQ(0, std::memcmp(d.whole.row(k, y), planes[size_t(k)].data() + y * W * 2,
                                             size_t(W) * 2))
                        << "plane " << k << " row " << y;
        }
    }
}

namespace
{

// An embedded lossless or JPEG picture of solid value, as a block with head.
Bytes block(int kind, int channels, int w, int h, uint8_t value)
{
    // Writes the 16-byte head first and opens the sub-stream behind it, so the embedded picture is
    // written after the head. The head holds its size in the first word and the coding in the
    // second.
    StreamPtr s = memoryWriter();
    uint8_t head[16] = {16, 0, 0, 0, uint8_t(kind)};
    s->write(s.get(), head, 16);
    SubStream *sub = SubStreamCreate(s.get());
    // The middle option depends on the coding: bits per pixel for lossless, quality 90 for JPEG.
    WriteOptions options{12, kind == 1 ? channels * 8 : 90, 1};
    WriteImageInfo info{};
    info.size = sizeof info;
    info.formatId = kind == 1 ? KEL_HOST_LOSSLESS : KEL_HOST_JPEG;
    info.colourType = channels == 1 ? PLUG_COLOUR_GREY : PLUG_COLOUR_INTERLEAVED;
    info.bits = channels * 8;
    info.planeCount = 1;
    info.width = w;
    info.height = h;
    info.options = &options;
    KelIOImage *image = kelIOCreateImage(0, &sub->ops, &info, nullptr, 0);
    kelIOStartWriteImage(image);
    Bytes row(size_t(w) * size_t(channels), value);
    uint8_t *plane[1] = {row.data()};
    for (int y = 0; y < h; ++y)
        kelIOWriteRows(image, 1, plane, 0);
    // The image writes through the sub-stream, so it must be closed before the sub-stream is
    // freed.
    kelIOCloseImage(image);
    SubStreamFree(sub);
    Bytes out = streamBytes(s.get());
    // Pads to a multiple of four, so that a block placed after this one starts at an aligned
    // offset, as in files from the writer.
    while (out.size() % 4)
        out.push_back(0);
    return out;
}

// The reverse of le32, overwriting four existing bytes. Going through unsigned makes negative
// values well defined: -5 becomes FB FF FF FF.
void put32(Bytes &b, size_t at, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
}

// A grey 8-bit file of one layer and a composite built from given blocks.
Bytes assemble(const Bytes &layerBlock, const Bytes &compositeBlock, int w, int h)
{
    // 48 bytes of header and one record of 48, so the layer's block starts at 96, the offset
    // stored in the record. Fields not set stay 0; that includes the mask offset and, without a
    // composite, the word at 36.
    Bytes f(96, 0);
    std::memcpy(f.data(), "QRYL", 4);
    put32(f, 4, 3);
    put32(f, 8, w);
    put32(f, 12, h);
    put32(f, 16, 8);
    put32(f, 28, 1);
    put32(f, 48, 48);
    put32(f, 48 + 12, 2);
    put32(f, 48 + 24, 100);
    put32(f, 48 + 28, 96);
    f.insert(f.end(), layerBlock.begin(), layerBlock.end());
    if (!compositeBlock.empty()) {
        // The offset must be taken before the insert, while the file's size is still the place
        // where the block will start.
        put32(f, 36, int32_t(f.size()));
        f.insert(f.end(), compositeBlock.begin(), compositeBlock.end());
    }
    return f;
}

} // namespace

// The header says 8 bits but the composite holds 24. The two blocks have different values, so 77
// instead of 200 proves that the picture came from the layer.
TEST(LyrFormat, CompositeOfTheWrongDepthFallsBackToTheLastLayer)
{
    Bytes file = assemble(block(1, 1, 6, 5, 77), block(1, 3, 6, 5, 200), 6, 5);
    Decoded d = decode(kel::lyrGetPlugStruct, file);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.whole.row(0, 0)[0], 77);
    EXPECT_EQ(d.whole.row(0, 4)[5], 77);
}

// For each file the table lists which steps must succeed: the probe, the image info, the whole
// picture and the first layer. With no composite in these files, the whole picture depends on the
// layer as well.
TEST(LyrFormat, DamagedFilesFailWithTheirCodes)
{
    Bytes good = assemble(block(1, 1, 6, 5, 77), {}, 6, 5);
    struct Case {
        const char *name;
        Bytes file;
        bool probe, info, whole, layers;
        int32_t error;
    } cases[] = {
        {"sound", good, true, true, true, true, PLUG_ERR_UNKNOWN},
        {"version 2", good, false, false, false, false, 0},
        {"short table", Bytes(good.begin(), good.begin() + 60), true, false, false, false, PLUG_ERR_FAILED},
        {"unknown depth", good, true, false, false, false, PLUG_ERR_FAILED},
        {"layer block past the end", good, true, true, false, false, PLUG_ERR_FAILED},
        {"layer of the wrong kind", assemble(block(1, 3, 6, 5, 1), {}, 6, 5), true, true, false, false,
         PLUG_ERR_FAILED},
        {"negative layer count", good, true, false, false, false, PLUG_ERR_FAILED},
    };
    // The entries are damaged by index, so these numbers must follow the order of the table above.
    // Each entry has its own copy of the sound file.
    cases[1].file[4] = 2;
    put32(cases[3].file, 16, 32);
    put32(cases[4].file, 48 + 28, 100000);
    put32(cases[6].file, 28, -5);
    for (const Case &c : cases) {
        StreamPtr s = memoryReader(c.file);
        PlugStruct *codec = kel::lyrGetPlugStruct(s.get(), 0, 0);
        ASSERT_EQ(codec != nullptr, c.probe) << c.name;
        // Without a codec there is no error code to ask for, so the 0 in the version case is never
        // compared.
        if (!codec)
            continue;
        ImageInfo info{};
        info.size = sizeof info;
        bool ok = codec->ReadImageInfo(codec, &info) == 1;
        EXPECT_EQ(ok, c.info) << c.name;
        // Frames are tried only after the image info was read. Both calls are made even if the
        // first fails, since each has its own expectation.
        if (ok) {
            FrameInfo frame{};
            frame.size = sizeof frame;
            EXPECT_EQ(codec->ReadFrameInfo(codec, &frame) == 1, c.whole) << c.name;
            EXPECT_EQ(codec->BeginReadFrame(codec, &frame) == 1, c.layers) << c.name;
        }
        // A sound file also has an expected code: PLUG_ERR_UNKNOWN is what the codec reports when
        // nothing has failed.
        EXPECT_EQ(codec->GetLastError(codec), c.error) << c.name;
        codec->Close(codec);
    }
}

TEST(LyrFormat, WriterRefusesWhatItCannotStore)
{
    StreamPtr s = memoryWriter();
    PlugStruct *c = kel::lyrGetPlugStruct(s.get(), 1, 0);
    WriteImageInfo info{};
    info.size = sizeof info;
    info.colourType = PLUG_COLOUR_INTERLEAVED;
    info.bits = 24;
    info.planeCount = 1;
    info.width = 4;
    info.height = 4;
    RowRequest r{};
    r.size = sizeof r;
    EXPECT_EQ(c->BeginWrite(c, &info, &r), 0);
    EXPECT_EQ(c->GetLastError(c), PLUG_ERR_FAILED);
    c->Close(c);

    // Layers exist only at 8 bits per sample.
    StreamPtr s2 = memoryWriter();
    PlugStruct *c2 = kel::lyrGetPlugStruct(s2.get(), 1, 0);
    info.colourType = PLUG_COLOUR_GREY;
    info.bits = 16;
    // The start must succeed, so that the refusal below is due to the layer and not to the 16-bit
    // picture. Size and plane count are carried over from the first attempt.
    ASSERT_EQ(c2->BeginWrite(c2, &info, &r), 1);
    FrameInfo f{};
    f.size = sizeof f;
    f.right = f.bottom = 2;
    EXPECT_EQ(c2->SetFrameInfo(c2, &f, &r), 0);
    EXPECT_EQ(c2->GetLastError(c2), PLUG_ERR_FAILED);
    c2->Close(c2);
}
