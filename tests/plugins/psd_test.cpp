// kelPsd through the imaging host: documents made by ImageMagick and by hand,
// our documents read back by ImageMagick, text layers and damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "moduletestsupport.h"

namespace
{

using pbt::Bytes;
using namespace std::string_literals;

// Rows stay in the order ReadRows delivers them, without padding between them; nothing here turns
// a frame round.
struct Frame {
    FrameInfo info{};
    std::vector<std::vector<uint8_t>> planes; // rows packed, width x bytes per sample
};

// ok is set once the layers and the composite have both been read. After a failure error holds the
// failing codec's last error, and the layers read before it are kept; when no codec could be
// created, error stays 0.
struct Document {
    ImageInfo info{};
    int32_t error = 0;
    bool ok = false;
    Frame composite;
    std::vector<Frame> layers;
};

// Reads a frame in batches of up to 4 rows. The stride is 8 bytes wider than a row, so a codec
// that ignored it would put later rows in the wrong place. The padding is dropped on copying: a
// 7-pixel row of 2-byte samples has a stride of 22, of which 14 bytes are kept.
bool ReadRowsInto(PlugStruct *c, Frame &f, int bytesPerSample)
{
    const int32_t w = f.info.right - f.info.left;
    const int32_t h = f.info.bottom - f.info.top;
    const int32_t stride = w * bytesPerSample + 8;
    std::vector<std::vector<uint8_t>> buffers(f.info.planeCount,
                                              std::vector<uint8_t>(static_cast<size_t>(stride) * 4));
    f.planes.assign(f.info.planeCount, {});
    for (int32_t y = 0; y < h;) {
        const int32_t n = std::min(4, h - y);
        std::vector<uint8_t *> ptrs;
        for (auto &b : buffers)
            ptrs.push_back(b.data());
        if (c->ReadRows(c, n, ptrs.data(), stride) != n)
            return false;
        for (int p = 0; p < f.info.planeCount; ++p)
            for (int32_t i = 0; i < n; ++i)
                f.planes[p].insert(f.planes[p].end(), buffers[p].begin() + static_cast<ptrdiff_t>(stride) * i,
                                   buffers[p].begin() + static_cast<ptrdiff_t>(stride) * i +
                                       w * bytesPerSample);
        y += n;
    }
    return true;
}

// Reads everything a document offers: first the layers, then (on a second
// codec, as the host does) the composite.
Document ReadDocument(const pbt::Module &m, PlugStream *stream)
{
    Document d;
    PlugStruct *c = m.Create(stream, 0, PLUG_FORMAT_PSD);
    if (!c)
        return d;
    d.info.size = sizeof(ImageInfo);
    if (!c->ReadImageInfo(c, &d.info)) {
        d.error = c->GetLastError(c);
        c->Close(c);
        return d;
    }
    const int bps = d.info.bits / 8;
    for (int32_t i = 0; i < d.info.layerCount; ++i) {
        Frame f;
        f.info.size = sizeof(FrameInfo);
        if (!c->BeginReadFrame(c, &f.info) || !ReadRowsInto(c, f, bps)) {
            d.error = c->GetLastError(c);
            c->Close(c);
            return d;
        }
        d.layers.push_back(std::move(f));
        if (i + 1 < d.info.layerCount)
            c->NextFrame(c);
    }
    c->Close(c);
    // The same stream goes to the second codec and is not rewound here, so the plug-in has to find
    // the start of the document itself.
    c = m.Create(stream, 0, PLUG_FORMAT_PSD);
    ImageInfo again{};
    again.size = sizeof again;
    d.composite.info.size = sizeof(FrameInfo);
    if (!c || !c->ReadImageInfo(c, &again) || !c->ReadFrameInfo(c, &d.composite.info) ||
        !ReadRowsInto(c, d.composite, bps)) {
        if (c) {
            d.error = c->GetLastError(c);
            c->Close(c);
        }
        return d;
    }
    c->Close(c);
    d.ok = true;
    return d;
}

Document ReadBytes(const pbt::Module &m, const std::vector<uint8_t> &bytes)
{
    pbt::Stream s(kelIOOpenMemoryStream(bytes.data(), bytes.size()));
    return ReadDocument(m, s.get());
}

// Interleaves planar 8-bit planes the way ImageMagick's raw output is laid out.
std::vector<uint8_t> Interleave(const Frame &f, int planes)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i < f.planes[0].size(); ++i)
        for (int p = 0; p < planes; ++p)
            out.push_back(f.planes[p][i]);
    return out;
}

// A document by hand: header, colour data, resources, layer section, composite.
std::vector<uint8_t> MakePsd(int mode, int depth, int channels, int w, int h,
                             const std::vector<uint8_t> &colourData, const std::vector<uint8_t> &resources,
                             const std::vector<uint8_t> &layerSection, const std::vector<uint8_t> &composite)
{
    Bytes b;
    // The header takes 26 bytes (4 + 2 + 6 + 2 + 4 + 4 + 2 + 2), with the height ahead of the
    // width. The next three sections each start with their length, so an empty one still takes 4
    // bytes; the byte offsets in the tests count from this.
    b.text("8BPS").be16(1).zeros(6).be16(channels).be32(h).be32(w).be16(depth).be16(mode);
    b.be32(static_cast<uint32_t>(colourData.size())).raw(colourData);
    b.be32(static_cast<uint32_t>(resources.size())).raw(resources);
    b.be32(static_cast<uint32_t>(layerSection.size())).raw(layerSection);
    // The composite goes in as it is, so callers supply its leading compression word and can make
    // it wrong or too short.
    b.raw(composite);
    return b.b;
}

// One raw 8-bit RGB layer record plus its channel data.
struct LayerFixture {
    int top, left, bottom, right;
    // Ids 0, 1 and 2 are the colour channels, -1 is transparency and -2 the user mask. Their order
    // is the order in the record, which the reader must not rely on.
    std::vector<int16_t> ids;
    // Bit 1 (value 2) marks a hidden layer.
    uint8_t flags = 0;
    std::string name;
    std::vector<uint8_t> extraBlocks;
    bool runLength = false; // channels packed as literal runs, one per row
};

// Channel values come from the channel's place in ids, not from its id: place i holds 10 * i, 10 *
// i + 1 and so on, which lets a test tell which channel a plane was filled from. count is written
// as given, so it may differ from the number of records, as a negative count does.
std::vector<uint8_t> LayerSection(const std::vector<LayerFixture> &layers, int16_t count)
{
    Bytes info;
    info.be16(static_cast<uint16_t>(count));
    Bytes data;
    for (const auto &l : layers) {
        const int w = l.right - l.left, h = l.bottom - l.top;
        const uint32_t plane = static_cast<uint32_t>(w * h);
        // A raw channel is the 2-byte compression word plus the pixels. Run-length adds a 2-byte
        // length and one control byte per row: a 2 by 2 channel takes 2 + 4 = 6 bytes raw and 2 +
        // 4 + 4 + 2 = 12 packed.
        const uint32_t channelBytes = l.runLength ? 2 + 2 * h + plane + h : 2 + plane;
        info.be32(l.top).be32(l.left).be32(l.bottom).be32(l.right).be16(l.ids.size());
        for (int16_t id : l.ids)
            info.be16(static_cast<uint16_t>(id)).be32(channelBytes);
        Bytes extra;
        extra.be32(0).be32(0).u8(l.name.size()).text(l.name);
        // The length byte and the name together are padded to a multiple of 4; the 8 bytes of the
        // two empty blocks before them are left out of the sum. Plain takes 1 + 5 bytes and gets 2
        // zeros.
        while ((extra.size() - 8) % 4)
            extra.u8(0);
        extra.raw(l.extraBlocks);
        info.text("8BIMnorm").u8(255).u8(0).u8(l.flags).u8(0).be32(extra.size()).raw(extra.b);
        // Pixels are gathered separately because the format stores the records of all layers first
        // and their channel data after them, in the same order.
        for (size_t i = 0; i < l.ids.size(); ++i) {
            if (!l.runLength) {
                data.be16(0);
                for (uint32_t p = 0; p < plane; ++p)
                    data.u8(static_cast<uint8_t>(10 * i + p));
                continue;
            }
            // The table of row lengths for the whole channel comes before the first row. Each row
            // is one literal run: a control byte of w - 1 announces w bytes as they are, so a row
            // is w + 1 bytes long.
            data.be16(1);
            for (int y = 0; y < h; ++y)
                data.be16(static_cast<uint16_t>(w + 1));
            for (int y = 0; y < h; ++y) {
                data.u8(static_cast<uint8_t>(w - 1));
                for (int x = 0; x < w; ++x)
                    data.u8(static_cast<uint8_t>(10 * i + y * w + x));
            }
        }
    }
    Bytes section;
    section.be32(info.size() + data.size()).raw(info.b).raw(data.b); // MakePsd adds the section's length
    return section.b;
}

// The plug-in is loaded for each test, and a failed load ends the test in SetUp. ImageMagick is
// asked for inside the tests that need it, so those built on handmade documents run without it.
class PsdTest : public ::testing::Test
{
protected:
    pbt::Module psd{"libkelPsd.so"};
    pbt::TempDir dir;
    void SetUp() override { ASSERT_TRUE(psd.ok()) << "libkelPsd.so not loaded"; }
    bool HaveMagick() const { return pbt::HaveTool("convert"); }
};

TEST_F(PsdTest, RecordAndProbeFollowTheInterface)
{
    PlugInfo small{};
    // The filler makes writes visible: with size set to 40, the bytes past it have to keep 0x5A,
    // and description lies there, so its first character still reads 0x5A5A.
    std::memset(&small, 0x5A, sizeof small);
    small.size = 40;
    EXPECT_EQ(psd.info()(&small), 1);
    EXPECT_EQ(small.formatId, PLUG_FORMAT_PSD);
    EXPECT_EQ(small.countD, 3);
    EXPECT_EQ(small.description[0], char16_t(0x5A5A)) << "copied past the caller's size";

    PlugInfo full{};
    full.size = sizeof full;
    psd.info()(&full);
    EXPECT_EQ(std::u16string(full.description), u"Photoshop File(*.PSD)");
    EXPECT_EQ(std::u16string(full.filter), u"*.PSD");

    const std::vector<uint8_t> doc = MakePsd(1, 8, 1, 2, 2, {}, {}, {}, {0, 0, 1, 2, 3, 4});
    pbt::Stream s(kelIOOpenMemoryStream(doc.data(), doc.size()));
    // Asking for another format is refused even though the data is a valid document, while
    // PLUG_FORMAT_ANY lets the content decide.
    EXPECT_EQ(psd.Create(s.get(), 0, PLUG_FORMAT_PCX), nullptr);
    PlugStruct *c = psd.Create(s.get(), 0, PLUG_FORMAT_ANY);
    ASSERT_NE(c, nullptr);
    PlugWriteFormat formats[2] = {};
    // The return value is the number of formats on offer, 5, not the number copied; with room for
    // one, the second entry stays zero.
    EXPECT_EQ(c->GetWriteFormats(1, formats), 5);
    EXPECT_EQ(formats[0].colourType, 1);
    EXPECT_EQ(formats[0].bits, 16);
    EXPECT_EQ(formats[1].colourType, 0) << "copied more entries than asked";
    EXPECT_EQ(c->GetLastError(c), PLUG_ERR_UNKNOWN);
    c->Close(c);

    const uint8_t png[] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H',
                           'D',  'R', 0,   0,   0,  1,  0,  0,  0, 1, 8, 0,  0,   0};
    // The 28 bytes are longer than a 26-byte document header, so the refusal has to come from the
    // content and not from a lack of data.
    pbt::Stream other(kelIOOpenMemoryStream(png, sizeof png));
    EXPECT_EQ(psd.Create(other.get(), 0, PLUG_FORMAT_ANY), nullptr);
}

// The layers as GIMP (run-length) and ImageMagick (ZIP, raw) write them: the
// red layer carries a transparency channel that fades across it.
TEST_F(PsdTest, LayeredDocumentFromImageMagickMatchesItsDecoding)
{
    if (!HaveMagick())
        GTEST_SKIP() << "ImageMagick not installed";
    for (const char *compression : {"RLE", "None", "Zip"}) {
        SCOPED_TRACE(compression);
        const std::string path = dir.File(std::string("layers-") + compression + ".psd");
        // The first layer is 30 by 20 at 5, 7, so it ends at 35, 27; the second is 10 by 10 at 40,
        // 30 and gets no alpha, which leaves it with three planes.
        ASSERT_TRUE(pbt::Run({"convert", "-size",       "64x48",     "gradient:yellow-navy",
                              "(",       "-size",       "30x20",     "gradient:red-blue",
                              "-alpha",  "set",         "-channel",  "A",
                              "-fx",     "0.2+0.8*i/w", "+channel",  "-set",
                              "label",   "Red",         "-repage",   "+5+7",
                              ")",       "(",           "-size",     "10x10",
                              "plasma:", "-set",        "label",     "Green",
                              "-repage", "+40+30",      ")",         "-depth",
                              "8",       "-compress",   compression, path}));
        pbt::Stream s(kelIOOpenFileStream(path.c_str(), 0));
        const Document d = ReadDocument(psd, s.get());
        ASSERT_TRUE(d.ok) << "error " << d.error;
        EXPECT_EQ(d.info.width, 64);
        EXPECT_EQ(d.info.height, 48);
        EXPECT_EQ(d.info.colourType, PLUG_COLOUR_PLANAR_RGB);
        EXPECT_EQ(d.info.planeCount, 3);
        EXPECT_EQ(d.info.rowOrder, 2);
        ASSERT_EQ(d.info.layerCount, 2);
        EXPECT_EQ(Interleave(d.composite, 3), pbt::MagickRaw(dir, path + "[0]", "rgb"));

        const struct {
            int left, top, right, bottom;
            const char16_t *name;
            int planes;
        } expected[] = {{5, 7, 35, 27, u"Red", 4}, {40, 30, 50, 40, u"Green", 3}};
        for (int i = 0; i < 2; ++i) {
            const Frame &l = d.layers[i];
            EXPECT_EQ(l.info.left, expected[i].left);
            EXPECT_EQ(l.info.top, expected[i].top);
            EXPECT_EQ(l.info.right, expected[i].right);
            EXPECT_EQ(l.info.bottom, expected[i].bottom);
            EXPECT_EQ(std::u16string(l.info.name), expected[i].name);
            EXPECT_EQ(l.info.rowOrder, 1);
            EXPECT_EQ(l.info.visible, 1);
            ASSERT_EQ(l.info.planeCount, expected[i].planes);
            EXPECT_EQ(l.info.hasAlpha, expected[i].planes == 4 ? 1 : 0);
            EXPECT_EQ(Interleave(l, expected[i].planes),
                      pbt::MagickRaw(dir, path + "[" + std::to_string(i + 1) + "]",
                                     expected[i].planes == 4 ? "rgba" : "rgb"));
        }
    }
}

TEST_F(PsdTest, CmykDocumentHasOnePlanePerInk)
{
    if (!HaveMagick())
        GTEST_SKIP() << "ImageMagick not installed";
    const std::string path = dir.File("cmyk.psd");
    ASSERT_TRUE(pbt::Run(
        {"convert", "-size", "20x10", "gradient:red-blue", "-colorspace", "CMYK", "-depth", "8", path}));
    pbt::Stream s(kelIOOpenFileStream(path.c_str(), 0));
    const Document d = ReadDocument(psd, s.get());
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.info.colourType, 4);
    ASSERT_EQ(d.info.planeCount, 4);
    // Inks are stored as 255 minus the amount; the planes come as stored.
    std::vector<uint8_t> amounts = Interleave(d.composite, 4);
    for (uint8_t &v : amounts)
        v = static_cast<uint8_t>(255 - v);
    EXPECT_EQ(amounts, pbt::MagickRaw(dir, path + "[0]", "cmyk"));
}

// Writes a document through the writer's calling order; layers is a list of
// (frame, planes) with planes already filled.
struct WriteLayer {
    FrameInfo frame{};
    std::vector<std::vector<uint8_t>> planes;
};

// Layers come first: SetFrameInfo, BeginWriteFrame, the rows, then NextFrame if another layer
// follows. WriteImageHeader comes after them, and the rows written from then on belong to the
// composite. The first failing step skips the remaining ones, yet a codec that was created is
// still asked for its last error and closed. Layers and composite are taken by value because
// WriteRows wants pointers to writable rows.
bool WriteDocument(const pbt::Module &m, PlugStream *s, WriteImageInfo info, std::vector<WriteLayer> layers,
                   std::vector<std::vector<uint8_t>> composite, int32_t *error = nullptr)
{
    PlugStruct *c = m.Create(s, 1, PLUG_FORMAT_PSD);
    if (!c)
        return false;
    RowRequest req{};
    req.size = sizeof req;
    bool ok = c->BeginWrite(c, &info, &req) == 1;
    const int bps = info.bits / 8;
    for (size_t i = 0; ok && i < layers.size(); ++i) {
        WriteLayer &l = layers[i];
        ok = c->SetFrameInfo(c, &l.frame, &req) && c->BeginWriteFrame(c);
        const int w = l.frame.right - l.frame.left;
        for (int y = 0; ok && y < l.frame.bottom - l.frame.top; ++y) {
            std::vector<uint8_t *> rows;
            for (auto &p : l.planes)
                rows.push_back(p.data() + static_cast<size_t>(y) * w * bps);
            ok = c->WriteRows(c, 1, rows.data(), w * bps) == 1;
        }
        if (ok && i + 1 < layers.size())
            ok = c->NextFrame(c) == 1;
    }
    ok = ok && c->WriteImageHeader(c);
    for (int y = 0; ok && y < info.height; ++y) {
        std::vector<uint8_t *> rows;
        for (auto &p : composite)
            rows.push_back(p.data() + static_cast<size_t>(y) * info.width * bps);
        ok = c->WriteRows(c, 1, rows.data(), info.width * bps) == 1;
    }
    if (error)
        *error = c->GetLastError(c);
    c->Close(c);
    return ok;
}

// Makes bytes that do not repeat every 256: 7 * i alone would, and mixing in i >> 3 breaks that.
// The seed shifts the start by 31 per step, so planes differ. With seed 0, i = 8 gives 57 (56 ^
// 1).
std::vector<uint8_t> Pattern(size_t n, int seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>((i * 7 + seed * 31) ^ (i >> 3));
    return v;
}

TEST_F(PsdTest, WrittenLayersReadBackHereAndInImageMagick)
{
    const int w = 40, h = 30;
    WriteImageInfo info{};
    info.size = sizeof info;
    info.colourType = PLUG_COLOUR_PLANAR_RGB;
    info.bits = 8;
    info.planeCount = 3;
    info.width = w;
    info.height = h;
    info.layerCount = 2;

    // A name of 150 two-byte characters is 300 bytes: the 8-bit name is cut to
    // fit its length byte, and the Unicode name read back is cut to the 259
    // bytes of a layer name, both on a character boundary.
    std::u16string longName(150, u'\u00e9');
    WriteLayer a, b;
    a.frame = FrameInfo{};
    a.frame.size = sizeof(FrameInfo);
    a.frame.left = 2, a.frame.top = 3, a.frame.right = 22, a.frame.bottom = 13;
    a.frame.planeCount = 4;
    a.frame.hasAlpha = 1;
    a.frame.visible = 1;
    a.frame.opacity = 255;
    std::copy(longName.begin(), longName.end(), a.frame.name);
    for (int p = 0; p < 4; ++p)
        a.planes.push_back(Pattern(20 * 10, p));
    b.frame = FrameInfo{};
    b.frame.size = sizeof(FrameInfo);
    b.frame.left = 0, b.frame.top = 0, b.frame.right = 5, b.frame.bottom = 4;
    b.frame.planeCount = 3;
    b.frame.visible = 0;
    b.frame.opacity = 128;
    // The name was zeroed with the rest of the frame, so the six characters copied without a
    // terminator still end in one.
    std::u16string shortName = u"Hidden";
    std::copy(shortName.begin(), shortName.end(), b.frame.name);
    for (int p = 0; p < 3; ++p)
        b.planes.push_back(Pattern(5 * 4, 10 + p));
    std::vector<std::vector<uint8_t>> composite;
    for (int p = 0; p < 3; ++p)
        composite.push_back(Pattern(static_cast<size_t>(w) * h, 20 + p));

    const std::string path = dir.File("written.psd");
    {
        pbt::Stream s(kelIOOpenFileStream(path.c_str(), 1));
        ASSERT_TRUE(WriteDocument(psd, s.get(), info, {a, b}, composite));
    }
    pbt::Stream s(kelIOOpenFileStream(path.c_str(), 0));
    const Document d = ReadDocument(psd, s.get());
    ASSERT_TRUE(d.ok) << d.error;
    ASSERT_EQ(d.layers.size(), 2u);
    // 259 bytes hold 129 whole two-byte characters, 258 bytes; the last odd byte is not used for
    // half a character.
    EXPECT_EQ(std::u16string(d.layers[0].info.name), longName.substr(0, 129));
    EXPECT_EQ(d.layers[0].info.hasAlpha, 1);
    ASSERT_EQ(d.layers[0].info.planeCount, 4);
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(d.layers[0].planes[p], a.planes[p]) << "plane " << p;
    EXPECT_EQ(d.layers[1].info.visible, 0);
    EXPECT_EQ(d.layers[1].info.opacity, 128);
    EXPECT_EQ(std::u16string(d.layers[1].info.name), u"Hidden");
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(d.composite.planes[p], composite[p]);

    // Every record is 858 bytes: the second one starts right after the first.
    const std::vector<uint8_t> bytes = pbt::ReadFile(path);
    // The layer section starts at 34, after the header and two empty sections. Its length, the
    // layer data length and the count take 10 more bytes, so the first record is at 44 and the
    // second at 44 + 858 = 902.
    const size_t section = 26 + 4 + 4;
    const size_t second = section + 10 + 858;
    ASSERT_GT(bytes.size(), second + 16);
    // A record opens with top, left, bottom and right as 4-byte numbers, highest byte first, so
    // the low byte of right is at 15.
    EXPECT_EQ(bytes[second + 15], 5) << "second record's right edge";
    // 18 covers the rectangle and the channel count, 6 is the size of a channel entry, and the
    // signature, blend mode, opacity and clipping byte take 10 before the flags.
    EXPECT_EQ(bytes[section + 10 + 18 + 6 * 4 + 10], 0) << "visible layer flags";
    EXPECT_EQ(bytes[second + 18 + 6 * 3 + 10], 2) << "hidden layer flags";
    // From the signature to the extra-data length is 16 bytes, and two 4-byte lengths come before
    // the name's length byte. 254 is 127 characters of two bytes; 255 would split one.
    EXPECT_EQ(bytes[section + 10 + 18 + 6 * 4 + 16 + 8], 254) << "8-bit name cut on a character boundary";

    // The checks above have run by now, so only the comparison with ImageMagick is skipped.
    if (!HaveMagick())
        GTEST_SKIP() << "ImageMagick not installed";
    EXPECT_EQ(pbt::MagickRaw(dir, path + "[0]", "rgb"), Interleave(d.composite, 3));
    const std::vector<uint8_t> layer = pbt::MagickRaw(dir, path + "[1]", "rgba");
    EXPECT_EQ(layer, Interleave(d.layers[0], 4));
}

TEST_F(PsdTest, IndexedDocumentKeepsItsPaletteCount)
{
    WriteImageInfo info{};
    info.size = sizeof info;
    info.colourType = PLUG_COLOUR_INDEXED;
    info.bits = 8;
    info.planeCount = 1;
    info.width = 6;
    info.height = 2;
    info.hasPalette = 1;
    info.paletteCount = 5;
    for (int i = 0; i < 5; ++i) {
        info.palette[i][0] = static_cast<uint8_t>(10 * i);       // blue
        info.palette[i][1] = static_cast<uint8_t>(100 + i);      // green
        info.palette[i][2] = static_cast<uint8_t>(250 - 40 * i); // red
    }
    std::vector<std::vector<uint8_t>> indices = {{0, 1, 2, 3, 4, 0, 4, 3, 2, 1, 0, 1}};
    const std::string path = dir.File("indexed.psd");
    {
        pbt::Stream s(kelIOOpenFileStream(path.c_str(), 1));
        ASSERT_TRUE(WriteDocument(psd, s.get(), info, {}, indices));
    }
    const std::vector<uint8_t> bytes = pbt::ReadFile(path);
    // The palette is stored as 256 entries of 3 bytes, 768 in all, even for a count of 5, so the
    // count has to travel in a resource of its own.
    ASSERT_GT(bytes.size(), 26u + 4 + 768 + 18);
    EXPECT_EQ(bytes[29], 0x00); // colour data length 768 = 0x300
    EXPECT_EQ(bytes[28], 0x03);
    // After the palette, at 26 + 4 + 768 = 798, come the resource section's length and the
    // resource signature, 4 bytes each, so the two id bytes are at 806 and 807; the low one is
    // checked.
    EXPECT_EQ(bytes[26 + 4 + 768 + 4 + 4 + 1], 0x16) << "resource 1046 (0x0416)";

    pbt::Stream s(kelIOOpenFileStream(path.c_str(), 0));
    const Document d = ReadDocument(psd, s.get());
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.info.colourType, PLUG_COLOUR_INDEXED);
    EXPECT_EQ(d.info.hasPalette, 1);
    EXPECT_EQ(d.info.paletteCount, 5);
    EXPECT_EQ(d.info.palette[3][2], 250 - 120);
    EXPECT_EQ(d.composite.planes[0], indices[0]);
    // ImageMagick 6.9 refuses indexed documents, its own included, so the
    // layout is checked byte by byte above instead.
}

TEST_F(PsdTest, SixteenBitSamplesArriveInHostOrderAndWriteNoLayers)
{
    const int w = 7, h = 3;
    WriteImageInfo info{};
    info.size = sizeof info;
    info.colourType = PLUG_COLOUR_PLANAR_RGB;
    info.bits = 16;
    info.planeCount = 3;
    info.width = w;
    info.height = h;
    info.layerCount = 2; // ignored: layers are written for 8 bits only
    std::vector<std::vector<uint8_t>> planes;
    // The largest sample is 2 * 20000 + 20 * 977 = 59540, so nothing wraps, and values such as 977
    // (0x03D1) would expose swapped bytes.
    std::vector<uint16_t> samples[3];
    for (int p = 0; p < 3; ++p) {
        for (int i = 0; i < w * h; ++i)
            samples[p].push_back(static_cast<uint16_t>(p * 20000 + i * 977));
        std::vector<uint8_t> bytes(samples[p].size() * 2);
        // Copied as raw memory, so the plug-in is given samples in the machine's own byte order.
        std::memcpy(bytes.data(), samples[p].data(), bytes.size());
        planes.push_back(bytes);
    }
    const std::string path = dir.File("deep.psd");
    {
        pbt::Stream s(kelIOOpenFileStream(path.c_str(), 1));
        ASSERT_TRUE(WriteDocument(psd, s.get(), info, {}, planes));
    }
    const std::vector<uint8_t> bytes = pbt::ReadFile(path);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 34, bytes.begin() + 38),
              (std::vector<uint8_t>{0, 0, 0, 0}))
        << "the layer section is a zero length";

    pbt::Stream s(kelIOOpenFileStream(path.c_str(), 0));
    const Document d = ReadDocument(psd, s.get());
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.info.bits, 16);
    EXPECT_EQ(d.info.layerCount, 0);
    for (int p = 0; p < 3; ++p) {
        std::vector<uint16_t> got(w * h);
        std::memcpy(got.data(), d.composite.planes[p].data(), got.size() * 2);
        EXPECT_EQ(got, samples[p]);
    }
    if (!HaveMagick())
        GTEST_SKIP() << "ImageMagick not installed";
    const std::vector<uint8_t> magick = pbt::MagickRaw(dir, path, "rgb", 16);
    ASSERT_EQ(magick.size(), static_cast<size_t>(w * h * 6));
    for (int i = 0; i < w * h; ++i)
        for (int p = 0; p < 3; ++p)
            EXPECT_EQ((magick[6 * i + 2 * p] << 8) | magick[6 * i + 2 * p + 1], samples[p][i]) << i;
}

TEST_F(PsdTest, BitmapDocumentReadsAsOneBytePerPixel)
{
    // 10 x 2 pixels, one bit each, rows of 2 bytes, raw.
    const std::vector<uint8_t> doc = MakePsd(0, 1, 1, 10, 2, {}, {}, {}, {0, 0, 0xA5, 0xC0, 0x0F, 0x40});
    const Document d = ReadBytes(psd, doc);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.info.colourType, PLUG_COLOUR_INDEXED);
    EXPECT_EQ(d.info.bits, 8);
    EXPECT_EQ(d.info.paletteCount, 2);
    // Index 0 is white and index 1 black, so a set bit means black.
    EXPECT_EQ(d.info.palette[0][0], 255);
    EXPECT_EQ(d.info.palette[1][0], 0);
    // 0xA5 is 10100101 and 0xC0 adds the two bits 11; the remaining six bits of a row's second
    // byte are padding and must not turn into pixels. The second row reads 00001111 and 01.
    EXPECT_EQ(d.composite.planes[0],
              (std::vector<uint8_t>{1, 0, 1, 0, 0, 1, 0, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 1}));
}

TEST_F(PsdTest, LayerRecordsOfEveryShape)
{
    const std::vector<uint8_t> composite = [] {
        Bytes c;
        c.be16(0).zeros(3 * 4 * 4);
        return c.b;
    }();
    // A "luni" block replaces the length-prefixed name.
    Bytes luni;
    luni.text("8BIMluni").be32(4 + 2 * 3).be32(3).be16('N').be16(0xE9).be16('w');
    const LayerFixture plain{0, 0, 2, 3, {0, 1, 2}, 0, "Plain", {}};
    // Flag 2 hides this layer. Transparency is listed first, so it gets 0 to 3 and red gets 10 to
    // 13.
    const LayerFixture withAlpha{1, 1, 3, 3, {-1, 0, 1, 2}, 2, "Old", luni.b};
    // Green is left out, and -2 is a mask that must not land in a colour plane. Blue is second in
    // the list, so its single pixel is 10.
    const LayerFixture missingGreen{0, 0, 1, 1, {0, 2, -2}, 0, "Gap", {}};

    // The format allows a negative layer count, whose absolute value is the number of layers; both
    // forms must give the same three.
    for (int16_t count : {int16_t(3), int16_t(-3)}) {
        SCOPED_TRACE(count);
        const Document d =
            ReadBytes(psd, MakePsd(3, 8, 3, 4, 4, {}, {},
                                   LayerSection({plain, withAlpha, missingGreen}, count), composite));
        ASSERT_TRUE(d.ok) << d.error;
        ASSERT_EQ(d.layers.size(), 3u);
        EXPECT_EQ(std::u16string(d.layers[0].info.name), u"Plain");
        EXPECT_EQ(d.layers[0].info.hasAlpha, 0);
        EXPECT_EQ(d.layers[0].planes[1], (std::vector<uint8_t>{10, 11, 12, 13, 14, 15}));
        // Transparency is the fourth plane of an RGB layer, whatever its place in the record.
        EXPECT_EQ(std::u16string(d.layers[1].info.name), u"N\u00e9w");
        EXPECT_EQ(d.layers[1].info.visible, 0);
        ASSERT_EQ(d.layers[1].info.planeCount, 4);
        EXPECT_EQ(d.layers[1].planes[3], (std::vector<uint8_t>{0, 1, 2, 3}));
        EXPECT_EQ(d.layers[1].planes[0], (std::vector<uint8_t>{10, 11, 12, 13}));
        // A colour plane without a channel reads as zeros; the user mask is skipped.
        EXPECT_EQ(d.layers[2].planes[1], (std::vector<uint8_t>{0}));
        EXPECT_EQ(d.layers[2].planes[2], (std::vector<uint8_t>{10}));
    }
}

// A channel listed twice in one layer: the later one is read, and the row
// table of the earlier one is given back rather than lost.
TEST_F(PsdTest, RepeatedChannelOfARunLengthLayerReadsTheLaterOne)
{
    Bytes composite;
    composite.be16(0).zeros(3 * 4);
    // Id 0 is listed in places 0 and 1, so the plane must hold 10 to 13 and not 0 to 3; id 2 is in
    // place 3 and starts at 30.
    LayerFixture twice{0, 0, 2, 2, {0, 0, 1, 2}, 0, "twice", {}};
    twice.runLength = true;
    const Document d = ReadBytes(psd, MakePsd(3, 8, 3, 2, 2, {}, {}, LayerSection({twice}, 1), composite.b));
    ASSERT_TRUE(d.ok) << d.error;
    ASSERT_EQ(d.layers.size(), 1u);
    EXPECT_EQ(d.layers[0].planes[0], (std::vector<uint8_t>{10, 11, 12, 13}));
    EXPECT_EQ(d.layers[0].planes[2], (std::vector<uint8_t>{30, 31, 32, 33}));
}

TEST_F(PsdTest, GreyLayerTransparencyIsTheSecondPlane)
{
    Bytes composite;
    composite.be16(0).zeros(4);
    // A layer of two pixels in one row: transparency is listed first with 0 and 1, grey second
    // with 10 and 11, and the planes come back the other way round.
    const LayerFixture grey{0, 0, 1, 2, {-1, 0}, 0, "g", {}};
    const Document d = ReadBytes(psd, MakePsd(1, 8, 1, 2, 2, {}, {}, LayerSection({grey}, 1), composite.b));
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.layers.size(), 1u);
    EXPECT_EQ(d.layers[0].info.planeCount, 2);
    EXPECT_EQ(d.layers[0].planes[1], (std::vector<uint8_t>{0, 1}));
    EXPECT_EQ(d.layers[0].planes[0], (std::vector<uint8_t>{10, 11}));
}

// One RGB layer with transparency whose channels are ZIP-coded, with or
// without prediction, as the document editors write them at 8 and 16 bits.
std::vector<uint8_t> ZipLayerDocument(int w, int h, int depth, bool predicted)
{
    const int bps = depth / 8;
    const int16_t ids[] = {0, 1, 2, -1};
    std::vector<std::vector<uint8_t>> channels;
    for (int ch = 0; ch < 4; ++ch) {
        std::vector<uint8_t> plane;
        for (int y = 0; y < h; ++y) {
            uint32_t before = 0;
            for (int x = 0; x < w; ++x) {
                const uint32_t v =
                    static_cast<uint32_t>((x * 37 + y * 91 + ch * 50) * (depth == 16 ? 613 : 1)) &
                    (depth == 16 ? 0xFFFF : 0xFF);
                // Prediction stores the difference from the pixel on the left, cut to the sample
                // size, and starts again from 0 on each row. At 8 bits the first row of channel 0
                // goes 0, 37, 74 up to 222 and then 3, where 3 - 222 = -219 becomes 37: the step
                // survives the wrap.
                const uint32_t stored = predicted ? (v - before) & (depth == 16 ? 0xFFFF : 0xFF) : v;
                before = v;
                if (depth == 16)
                    plane.push_back(static_cast<uint8_t>(stored >> 8));
                plane.push_back(static_cast<uint8_t>(stored));
            }
        }
        // compressBound gives the largest size the result can have; compress then puts the real
        // size in packed, and z is cut to it.
        uLongf packed = compressBound(plane.size());
        std::vector<uint8_t> z(packed);
        EXPECT_EQ(compress(z.data(), &packed, plane.data(), plane.size()), Z_OK);
        z.resize(packed);
        channels.push_back(z);
    }
    Bytes info;
    info.be16(1).be32(0).be32(0).be32(h).be32(w).be16(4);
    for (int ch = 0; ch < 4; ++ch)
        info.be16(static_cast<uint16_t>(ids[ch])).be32(static_cast<uint32_t>(2 + channels[ch].size()));
    // The extra data is 12 bytes: two empty 4-byte lengths, then the length byte and three
    // letters, which already make a multiple of 4.
    info.text("8BIMnorm").u8(255).u8(0).u8(0).u8(0).be32(12).be32(0).be32(0).u8(3).text("zip");
    // Compression 3 is ZIP with prediction, 2 without. The 2 added to each channel length above
    // accounts for this word.
    for (int ch = 0; ch < 4; ++ch)
        info.be16(predicted ? 3 : 2).raw(channels[ch]);
    Bytes section;
    section.be32(info.size()).raw(info.b);
    Bytes composite;
    composite.be16(0).zeros(static_cast<size_t>(3 * w * h * bps));
    return MakePsd(3, depth, 3, w, h, {}, {}, section.b, composite.b);
}

TEST_F(PsdTest, ZipLayersReadAsImageMagickReadsThem)
{
    if (!HaveMagick())
        GTEST_SKIP() << "ImageMagick not installed";
    struct Case {
        const char *name;
        int depth;
        bool predicted;
    } cases[] = {{"8 bits", 8, false}, {"8 bits, predicted", 8, true}, {"16 bits, predicted", 16, true}};
    const int w = 37, h = 5;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const std::string path = dir.File("zip.psd");
        pbt::WriteFile(path, ZipLayerDocument(w, h, k.depth, k.predicted));
        pbt::Stream s(kelIOOpenFileStream(path.c_str(), 0));
        const Document d = ReadDocument(psd, s.get());
        ASSERT_TRUE(d.ok) << "error " << d.error;
        ASSERT_EQ(d.layers.size(), 1u);
        const Frame &l = d.layers[0];
        ASSERT_EQ(l.info.planeCount, 4);
        EXPECT_EQ(l.info.hasAlpha, 1);
        const std::vector<uint8_t> magick = pbt::MagickRaw(dir, path + "[1]", "rgba", k.depth);
        ASSERT_EQ(magick.size(), static_cast<size_t>(w * h * 4 * k.depth / 8));
        std::vector<uint8_t> ours;
        for (int i = 0; i < w * h; ++i)
            for (int p = 0; p < 4; ++p) {
                if (k.depth == 8) {
                    ours.push_back(l.planes[p][i]);
                    continue;
                }
                // Our 16-bit samples are in the machine's byte order, so they are taken as numbers
                // and split high byte first, the order of the raw file.
                uint16_t v;
                std::memcpy(&v, &l.planes[p][2 * i], 2);
                ours.push_back(static_cast<uint8_t>(v >> 8));
                ours.push_back(static_cast<uint8_t>(v));
            }
        EXPECT_EQ(ours, magick);
    }
}

TEST_F(PsdTest, DamagedZipLayerIsAReadError)
{
    const std::vector<uint8_t> valid = ZipLayerDocument(9, 4, 8, true);
    std::vector<uint8_t> garbled = valid;
    // The sum walks the file: header, two empty sections, two lengths and the count reach 44, the
    // rectangle and channel count 62, four channel entries 86, the blend fields 102, the extra
    // data 114 and the compression word 116.
    const size_t firstChannel = 26 + 4 + 4 + 4 + 4 + 2 + 18 + 4 * 6 + 16 + 12 + 2;
    ASSERT_EQ(garbled[firstChannel], 0x78) << "a zlib stream starts here";
    // The first two bytes of a zlib stream, read as one number, must be a multiple of 31.
    // Inverting the second turns 0x789C into 0x7863, which is not, so unpacking fails at once.
    garbled[firstChannel + 1] ^= 0xFF;
    const Document d = ReadBytes(psd, garbled);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.error, PLUG_ERR_READ);
    // Every prefix is refused or read, never over-read.
    for (size_t n = 0; n < valid.size(); ++n)
        ReadBytes(psd, std::vector<uint8_t>(valid.begin(), valid.begin() + static_cast<ptrdiff_t>(n)));
}

// A document whose composite carries a transparency channel, RGB and grey:
// the channel comes as the last plane, as stored.
TEST_F(PsdTest, CompositeTransparencyIsTheLastPlane)
{
    if (!HaveMagick())
        GTEST_SKIP() << "ImageMagick not installed";
    // The gray map carries no alpha, so the grey document's transparency is compared in a second
    // pass.
    struct Case {
        const char *name;
        const char *type;
        int planes;
        const char *map;
    } cases[] = {{"rgb", "TrueColorAlpha", 4, "rgba"}, {"grey", "GrayscaleAlpha", 2, "gray"}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const std::string path = dir.File(std::string("alpha-") + k.name + ".psd");
        ASSERT_TRUE(
            pbt::Run({"convert", "-size", "24x12", "gradient:orange-teal", "-alpha", "set", "-channel", "A",
                      "-fx", "i/w", "+channel", "-type", k.type, "-depth", "8", path}));
        pbt::Stream s(kelIOOpenFileStream(path.c_str(), 0));
        const Document d = ReadDocument(psd, s.get());
        ASSERT_TRUE(d.ok) << "error " << d.error;
        ASSERT_EQ(d.composite.info.planeCount, k.planes);
        EXPECT_EQ(d.composite.info.hasAlpha, 1);
        // ImageMagick takes the stored colour back out of its blend with
        // white unless told not to; the plug-in hands it out as stored.
        const std::string out = dir.File("alpha.raw");
        ASSERT_TRUE(pbt::Run({"convert", "-define", "psd:alpha-unblend=false", path + "[0]", "-depth", "8",
                              std::string(k.map) + ":" + out}));
        if (k.planes == 4) {
            EXPECT_EQ(Interleave(d.composite, 4), pbt::ReadFile(out));
            continue;
        }
        EXPECT_EQ(d.composite.planes[0], pbt::ReadFile(out));
        ASSERT_TRUE(pbt::Run({"convert", path + "[0]", "-alpha", "extract", "-depth", "8", "gray:" + out}));
        EXPECT_EQ(d.composite.planes[1], pbt::ReadFile(out));
    }
}

// The type-tool block of a text layer, as a text editor of documents writes it.
std::vector<uint8_t> TypeToolBlock(uint16_t textVersion, uint32_t warpVersion)
{
    // The s suffix keeps the zero bytes of the UTF-16 font names, at which a plain literal would
    // end. The literal is split before A and a because both are hexadecimal digits and would be
    // taken into the escape before them. The second style run and the second font are there to be
    // ignored.
    const std::string engine =
        "\n\n<<\n\t/EngineDict\n\t<<\n\t\t/Editor\n\t\t<<\n\t\t\t/Text (x)\n\t\t>>\n"
        "\t\t/ParagraphRun\n\t\t<<\n\t\t\t/RunArray [\n\t\t\t<<\n\t\t\t\t/ParagraphSheet\n\t\t\t\t<<\n"
        "\t\t\t\t\t/Properties\n\t\t\t\t\t<<\n\t\t\t\t\t\t/Justification 2\n\t\t\t\t\t>>\n\t\t\t\t>>\n"
        "\t\t\t>>\n\t\t\t]\n\t\t>>\n"
        "\t\t/StyleRun\n\t\t<<\n\t\t\t/RunArray [\n\t\t\t<<\n\t\t\t\t/StyleSheet\n\t\t\t\t<<\n"
        "\t\t\t\t\t/StyleSheetData\n\t\t\t\t\t<<\n\t\t\t\t\t\t/Font 0\n\t\t\t\t\t\t/FontSize 36.5\n"
        "\t\t\t\t\t\t/FauxBold true\n\t\t\t\t\t\t/FauxItalic false\n\t\t\t\t\t\t/Underline true\n"
        "\t\t\t\t\t\t/FillColor\n\t\t\t\t\t\t<<\n\t\t\t\t\t\t\t/Type 1\n"
        "\t\t\t\t\t\t\t/Values [ 1.0 1.0 0.50196 0.0 ]\n\t\t\t\t\t\t>>\n\t\t\t\t\t>>\n\t\t\t\t>>\n"
        "\t\t\t>>\n\t\t\t<<\n\t\t\t\t/StyleSheet\n\t\t\t\t<<\n\t\t\t\t\t/StyleSheetData\n\t\t\t\t\t<<\n"
        "\t\t\t\t\t\t/FontSize 99.0\n\t\t\t\t\t>>\n\t\t\t\t>>\n\t\t\t>>\n\t\t\t]\n\t\t>>\n\t>>\n"
        "\t/ResourceDict\n\t<<\n\t\t/FontSet [\n\t\t<<\n\t\t\t/Name (\xFE\xFF\x00"
        "A\x00r\x00i\x00"
        "a\x00l)\n"
        "\t\t>>\n\t\t<<\n\t\t\t/Name (\xFE\xFF\x00Z)\n\t\t>>\n\t\t]\n\t>>\n>>"s;
    // The count includes the terminating zero, so an empty string is written as a count of 1 and
    // one zero character.
    auto unicode = [](Bytes &b, const std::u16string &s) {
        b.be32(s.size() + 1);
        for (char16_t c : s)
            b.be16(c);
        b.be16(0);
    };
    Bytes d;
    d.be16(1);
    // Six doubles of the text matrix, high word first; the last two, 12.5 and 40, are the ones the
    // test looks for.
    for (double v : {1.0, 0.0, 0.0, 1.0, 12.5, 40.0}) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        d.be32(static_cast<uint32_t>(bits >> 32)).be32(static_cast<uint32_t>(bits));
    }
    d.be16(textVersion).be32(16);
    unicode(d, u"");
    // A key length of 0 stands for a four-letter key. Longer keys give their length, such as 10
    // for EngineData.
    d.be32(0).text("TxLr").be32(3);
    d.be32(0).text("Txt ").text("TEXT");
    unicode(d, u"Hello \u00e9t\u00e9");
    d.be32(0).text("Ornt").text("enum").be32(0).text("Ornt").be32(0).text("Hrzn");
    d.be32(10).text("EngineData").text("tdta").be32(static_cast<uint32_t>(engine.size())).text(engine);
    d.be16(1).be32(warpVersion);
    unicode(d, u"");
    d.be32(0).text("warp").be32(1);
    d.be32(9).text("warpValue").text("doub").zeros(8);
    Bytes block;
    block.text("8BIMTySh").be32(d.size()).raw(d.b);
    return block.b;
}

TEST_F(PsdTest, TextLayerReportsItsStyleOnce)
{
    Bytes composite;
    composite.be16(0).zeros(3 * 4);
    struct Case {
        const char *name;
        uint16_t textVersion;
        uint32_t warpVersion;
        bool reported;
    } cases[] = {{"valid", 50, 16, true},
                 {"other text version", 49, 16, false},
                 {"other warp version", 50, 15, false}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const LayerFixture text{0, 0, 2, 2, {0, 1, 2}, 0, "T", TypeToolBlock(k.textVersion, k.warpVersion)};
        const std::vector<uint8_t> doc = MakePsd(3, 8, 3, 2, 2, {}, {}, LayerSection({text}, 1), composite.b);
        pbt::Stream s(kelIOOpenMemoryStream(doc.data(), doc.size()));
        PlugStruct *c = psd.Create(s.get(), 0, 0);
        ASSERT_NE(c, nullptr);
        ImageInfo info{};
        info.size = sizeof info;
        ASSERT_TRUE(c->ReadImageInfo(c, &info));
        FrameInfo f{};
        f.size = sizeof f;
        ASSERT_TRUE(c->BeginReadFrame(c, &f));
        // The layer counts as text even when its versions are refused; what is missing then is the
        // property.
        EXPECT_EQ(f.layerKind, 3);
        struct Seen {
            int calls = 0;
            TextLayerInfo record{};
            std::u16string text;
        } seen;
        c->EnumFrameProperties(
            c,
            [](int32_t id, int32_t size, const void *value, void *user) -> int32_t {
                // The record holds a heap handle to the text, not the characters, so the text is
                // copied into seen between lock and unlock, while the pointer is valid.
                auto *s = static_cast<Seen *>(user);
                ++s->calls;
                EXPECT_EQ(id, PROP_TEXT_LAYER);
                EXPECT_EQ(size, static_cast<int32_t>(sizeof(TextLayerInfo)));
                std::memcpy(&s->record, value, sizeof s->record);
                const auto *text = static_cast<const char16_t *>(kelHeapLock(0, s->record.text, 0));
                s->text = text;
                kelHeapUnlock(0, s->record.text, 0);
                return 1;
            },
            &seen);
        // The layer's pixels come whether or not the text was understood.
        std::vector<uint8_t> rows[3] = {std::vector<uint8_t>(8), std::vector<uint8_t>(8),
                                        std::vector<uint8_t>(8)};
        uint8_t *planes[3] = {rows[0].data(), rows[1].data(), rows[2].data()};
        EXPECT_EQ(c->ReadRows(c, 2, planes, 4), 2);
        c->Close(c);
        if (!k.reported) {
            EXPECT_EQ(seen.calls, 0);
            continue;
        }
        ASSERT_EQ(seen.calls, 1);
        const TextLayerInfo &r = seen.record;
        EXPECT_EQ(seen.text, u"Hello \u00e9t\u00e9");
        EXPECT_EQ(r.textLength, 9);
        EXPECT_EQ(std::u16string(r.font.faceName), u"Arial");
        EXPECT_EQ(r.font.weight, 700);
        EXPECT_EQ(r.font.italic, 0);
        EXPECT_EQ(r.font.underline, 1);
        EXPECT_DOUBLE_EQ(r.fontSize, 36.5) << "only the first style run counts";
        // The four values are alpha, red, green and blue. 0.50196 * 255 is 127.9998 and is cut to
        // 127, not rounded; red sits in the lowest byte.
        EXPECT_EQ(r.fillColour, 0x00007FFF) << "red 255, green 127, blue 0";
        EXPECT_EQ(r.justification, 2);
        EXPECT_DOUBLE_EQ(r.textMatrix[4], 12.5);
        EXPECT_DOUBLE_EQ(r.textMatrix[5], 40.0);
    }
}

TEST_F(PsdTest, DamagedDocumentsFailWithTheirCodes)
{
    Bytes composite;
    composite.be16(0).zeros(3 * 4);
    const LayerFixture good{0, 0, 2, 2, {0, 1, 2}, 0, "ok", {}};
    const std::vector<uint8_t> valid = MakePsd(3, 8, 3, 2, 2, {}, {}, LayerSection({good}, 1), composite.b);
    {
        const Document d = ReadBytes(psd, valid);
        ASSERT_TRUE(d.ok);
    }

    // After the last layer there is none to open.
    {
        pbt::Stream s(kelIOOpenMemoryStream(valid.data(), valid.size()));
        PlugStruct *c = psd.Create(s.get(), 0, 0);
        ImageInfo info{};
        info.size = sizeof info;
        FrameInfo f{};
        f.size = sizeof f;
        ASSERT_TRUE(c->ReadImageInfo(c, &info));
        ASSERT_TRUE(c->BeginReadFrame(c, &f));
        // The document has one layer, so stepping on fails, and a further BeginReadFrame must fail
        // too instead of handing out the same layer again.
        EXPECT_EQ(c->NextFrame(c), 0);
        EXPECT_EQ(c->BeginReadFrame(c, &f), 0);
        EXPECT_EQ(c->GetLastError(c), -85);
        c->Close(c);
    }

    LayerFixture many = good;
    // More channels than the reader accepts for one layer; the section itself is well formed, so
    // the count alone causes the refusal.
    many.ids.assign(25, 0);
    std::vector<uint8_t> badBlend = valid;
    // The first record starts at 44; its rectangle and channel count take 18 bytes and three
    // channel entries another 18, which puts the blend signature at 80.
    const size_t blend = 26 + 4 + 4 + 4 + 4 + 2 + 18 + 18;
    ASSERT_EQ(std::string(badBlend.begin() + static_cast<ptrdiff_t>(blend),
                          badBlend.begin() + static_cast<ptrdiff_t>(blend) + 4),
              "8BIM");
    badBlend[blend] = 'X';
    Bytes rle; // run-length rows whose stated length is longer than any row can be
    // Compression 1 is followed by six row lengths, two rows for each of three planes. The first
    // claims 32767 bytes for a row of two pixels.
    rle.be16(1).be16(0x7FFF).be16(1).be16(1).be16(1).be16(1).be16(1).zeros(8);

    // An unsupported or inconsistent document is reported as PLUG_ERR_UNKNOWN, data that ends
    // early or cannot be unpacked as PLUG_ERR_READ. The raw composite needs 12 bytes and gets 5;
    // the cut at 36 falls inside the layer section's length, which spans 34 to 37.
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        int32_t code;
    } cases[] = {
        {"colour mode 7", MakePsd(7, 8, 3, 2, 2, {}, {}, {}, composite.b), PLUG_ERR_UNKNOWN},
        {"more planes than channels", MakePsd(3, 8, 1, 2, 2, {}, {}, {}, composite.b), PLUG_ERR_UNKNOWN},
        {"25 channels in a layer", MakePsd(3, 8, 3, 2, 2, {}, {}, LayerSection({many}, 1), composite.b),
         PLUG_ERR_UNKNOWN},
        {"blend signature", badBlend, PLUG_ERR_UNKNOWN},
        {"composite compression 2", MakePsd(3, 8, 3, 2, 2, {}, {}, {}, Bytes().be16(2).zeros(12).b),
         PLUG_ERR_UNKNOWN},
        {"run-length row too long", MakePsd(3, 8, 3, 2, 2, {}, {}, {}, rle.b), PLUG_ERR_READ},
        {"composite cut short", MakePsd(3, 8, 3, 2, 2, {}, {}, {}, Bytes().be16(0).zeros(5).b),
         PLUG_ERR_READ},
        {"layer section cut short", std::vector<uint8_t>(valid.begin(), valid.begin() + 36), PLUG_ERR_READ},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const Document d = ReadBytes(psd, k.bytes);
        EXPECT_FALSE(d.ok);
        EXPECT_EQ(d.error, k.code);
    }

    // Every prefix of a real document is refused or read, never over-read.
    for (size_t n = 0; n < valid.size(); ++n) {
        // No result is checked, as some prefixes may still read; the loop passes when each call
        // returns.
        std::vector<uint8_t> cut(valid.begin(), valid.begin() + static_cast<ptrdiff_t>(n));
        ReadBytes(psd, cut);
    }
}

TEST_F(PsdTest, WriterRefusesFormatsItDoesNotOffer)
{
    pbt::Stream s(kelIOCreateMemoryStream());
    PlugStruct *c = psd.Create(s.get(), 1, PLUG_FORMAT_PSD);
    ASSERT_NE(c, nullptr);
    WriteImageInfo info{};
    info.size = sizeof info;
    info.colourType = PLUG_COLOUR_INTERLEAVED;
    info.bits = 24;
    info.width = 2;
    info.height = 2;
    RowRequest req{};
    // The refusal comes from BeginWrite, not from Create, so there is still a codec to close
    // afterwards.
    EXPECT_EQ(c->BeginWrite(c, &info, &req), 0);
    c->Close(c);
}

} // namespace
