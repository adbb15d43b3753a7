// The imaging host: heap and record copies, UTF conversions, sub-streams,
// host streams and the two host image formats.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "plugtestsupport.h"

using namespace plugtest;

// Covers zeroing, alignment to 16 bytes and writing to the full length. Freeing null must be
// allowed, as callers can then clean up without a test.
TEST(ImagingHeap, PlugBlocksKeepTheirHandleAndAreZeroed)
{
    auto *p = static_cast<uint8_t *>(PlugHeapAllocZero(100));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(p[i], 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    std::memset(p, 0xAB, 100);
    PlugHeapFree(p);
    PlugHeapFree(nullptr);
    // A size that a damaged header could ask for fails instead of exhausting memory.
    EXPECT_EQ(PlugHeapAlloc(size_t(1) << 40), nullptr);
    KelHandle h = kelHeapAlloc(0, 10, 0);
    ASSERT_NE(h, nullptr);
    // The size reported is the one asked for, not a rounded one.
    EXPECT_EQ(kelHeapSize(h), 10u);
    EXPECT_NE(kelHeapLock(0, h, 0), nullptr);
    kelHeapUnlock(0, h, 1);
    kelHeapFree(nullptr, h);
}

// Records start with their size, filled in by the caller. The copy takes the smaller of the two
// sizes and writes the number of bytes copied back into that field, which lets callers built with
// a shorter or longer record work together.
TEST(ImagingHeap, RecordCopyTakesTheSmallerSize)
{
    struct Rec {
        int32_t size;
        int32_t a, b, c;
    };
    Rec own{16, 1, 2, 3};
    struct Table {
        int32_t callerSize;
        size_t copied;
        int32_t sizeAfter;
        int32_t a, b;
    } rows[] = {
        {8, 8, 8, 1, -1},   // caller knows less: only what fits
        {64, 16, 16, 1, 2}, // caller knows more: all of ours, size says 16
        {0, 0, 0, -1, -1},  // nothing asked, nothing written
    };
    for (const auto &row : rows) {
        // The buffer is larger than any record and filled with -1, so a field that was not written
        // can be recognised. A caller size of 8 covers the size and a, and b stays -1.
        int32_t buffer[16];
        std::fill(std::begin(buffer), std::end(buffer), -1);
        buffer[0] = row.callerSize;
        EXPECT_EQ(PlugCopyRecord(buffer, &own, sizeof own), row.copied) << row.callerSize;
        EXPECT_EQ(buffer[0], row.sizeAfter);
        EXPECT_EQ(buffer[1], row.a);
        EXPECT_EQ(buffer[2], row.b);
        EXPECT_EQ(buffer[4], -1) << "never past our own size";
    }
}

TEST(ImagingStrings, Utf16AndUtf8RoundTripAndCutOnCharacterBoundaries)
{
    // The literal is split after \x9F because the following e would otherwise be read as another
    // hex digit.
    const char *text = "Gr\xC3\xBC\xC3\x9F"
                       "e \xF0\x9F\x98\x80!"; // umlauts and an emoji
    char16_t wide[64];
    // The limit counts 16-bit units here and bytes in kelStrToCStr.
    kelStrFromCStr(wide, text, 64);
    EXPECT_EQ(kelStrLen(wide), 9u); // the emoji takes a surrogate pair
    // Nine units and the terminator at 2 bytes each.
    EXPECT_EQ(kelStrSize(wide), 20u);
    char back[64];
    EXPECT_STREQ(kelStrToCStr(back, wide, sizeof back), text);

    // Too small a buffer cuts before a character, never inside one.
    char small[8];
    // The five letters take 7 bytes, as two of them need 2 each, and the terminator fills the
    // eighth.
    kelStrToCStr(small, wide, sizeof small);
    EXPECT_STREQ(small, "Gr\xC3\xBC\xC3\x9F"
                        "e");
    char16_t narrow[8];
    kelStrFromCStr(narrow, text, 8);
    // Six units are used and one is left beside the terminator, while the emoji needs two.
    EXPECT_EQ(kelStrLen(narrow), 6u); // the pair does not fit in what is left

    char *utf8 = Kel0UTF8FromUTF16(wide);
    ASSERT_NE(utf8, nullptr);
    EXPECT_STREQ(utf8, text);
    char16_t *utf16 = Kel0UTF16FromUTF8(utf8);
    ASSERT_NE(utf16, nullptr);
    EXPECT_EQ(std::u16string(utf16), std::u16string(wide));
    // Both conversions return memory that the caller has to give back with this call.
    Kel0UTFRelease(utf8);
    Kel0UTFRelease(utf16);
    EXPECT_EQ(Kel0UTF8FromUTF16(nullptr), nullptr);

    // Malformed UTF-8 becomes replacement characters, not garbage.
    char16_t bad[8];
    // 0xC3 announces a second byte, but a bracket follows. Only the broken byte is replaced and
    // the bracket survives, so decoding resumes at the next character; 0xFF can never occur in
    // UTF-8.
    kelStrFromCStr(bad, "\xC3(\xFF", 8);
    EXPECT_EQ(std::u16string(bad), std::u16string(u"\uFFFD(\uFFFD"));
}

// A sub-stream takes the parent's position at its creation as its own zero, here byte 4. Seeks use
// 0 for from the start, 1 for from the current position and 2 for from the end.
TEST(ImagingSubStream, ReadsWritesAndSeeksFromItsBase)
{
    StreamPtr parent = memoryWriter();
    const char head[] = "0123456789";
    ASSERT_EQ(parent->write(parent.get(), head, 10), 10);
    ASSERT_EQ(parent->seek(parent.get(), 4, 0), 4);
    SubStream *sub = SubStreamCreate(parent.get());
    ASSERT_NE(sub, nullptr);
    PlugStream *s = &sub->ops;
    // A part of another stream has no path, and callers see that by the null pointer.
    EXPECT_EQ(s->getPath, nullptr);
    EXPECT_EQ(s->seek(s, 0, 1), 0);
    char buffer[4] = {};
    // The parent moves elsewhere: the sub-stream keeps its own position.
    parent->seek(parent.get(), 0, 0);
    ASSERT_EQ(s->read(s, buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "456");
    EXPECT_EQ(s->seek(s, 0, 1), 3);
    // Position 1 is byte 5 of the parent, so xy replaces the digits 5 and 6, as the last check
    // shows.
    EXPECT_EQ(s->seek(s, 1, 0), 1);
    ASSERT_EQ(s->write(s, "xy", 2), 2);
    EXPECT_EQ(s->seek(s, -1, 1), 2);
    // From the end it answers 0 and stays.
    EXPECT_EQ(s->seek(s, 0, 2), 0);
    EXPECT_EQ(s->seek(s, 0, 1), 2);
    // Before its base it refuses.
    EXPECT_LT(s->seek(s, -3, 1), 0);
    // The parent is not closed along with it and can still be read afterwards.
    SubStreamFree(sub);
    Bytes all = streamBytes(parent.get());
    EXPECT_EQ(std::string(all.begin(), all.end()), "01234xy789");
}

TEST(ImagingStreams, FileStreamAnswersItsPath)
{
    TempDir dir;
    std::string path = dir.path("f.bin").string();
    PlugStream *w = kelIOOpenFileStream(path.c_str(), 1);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->write(w, "abc", 3), 3);
    char16_t name[PLUG_TEXT_CHARS];
    ASSERT_NE(w->getPath, nullptr);
    EXPECT_NE(w->getPath(w, name), 0);
    // A 16-bit unit becomes at most 3 bytes of UTF-8; a surrogate pair takes 4 for its two units.
    char back[PLUG_TEXT_CHARS * 3];
    EXPECT_EQ(std::string(kelStrToCStr(back, name, sizeof back)), path);
    EXPECT_EQ(w->seek(w, 0, 2), 3);
    kelIOCloseStream(w);
    EXPECT_EQ(kelIOOpenFileStream(dir.path("missing").c_str(), 0), nullptr);

    // A memory reader cannot seek past its end.
    Bytes three{1, 2, 3};
    StreamPtr r = memoryReader(three);
    // Position 4 is beyond the 3 bytes, while 3, the end itself, is allowed.
    EXPECT_LT(r->seek(r.get(), 4, 0), 0);
    EXPECT_EQ(r->seek(r.get(), 0, 2), 3);
}

namespace
{

struct HostPicture {
    int32_t width, height, channels;
    Bytes pixels; // top-down rows
};

// The row number is mixed in so that rows differ. For a grey picture 37 wide, each row starts 6
// above the one before, since 37 x 7 + 3 = 262 wraps to 6; swapped or reversed rows are noticed.
HostPicture pattern(int32_t w, int32_t h, int32_t channels)
{
    HostPicture p{w, h, channels, Bytes(size_t(w) * size_t(h) * size_t(channels))};
    for (size_t i = 0; i < p.pixels.size(); ++i)
        p.pixels[i] = uint8_t((i * 7 + (i / size_t(w * channels)) * 3) & 0xFF);
    return p;
}

// Writes the picture in the format's own row order, at a SubStream placed
// 5 bytes into a bigger stream, as the layered format embeds pictures.
Bytes writeHost(int32_t format, const HostPicture &p, int32_t quality, int64_t *base)
{
    // The result includes the 5 leading bytes, and the start of the picture is returned through
    // base, which the reader needs for its seek.
    StreamPtr out = memoryWriter();
    out->write(out.get(), "xxxxx", 5);
    SubStream *sub = SubStreamCreate(out.get());
    *base = sub->base;
    WriteOptions options{12, format == KEL_HOST_JPEG ? quality : p.channels * 8, 1};
    WriteImageInfo info{};
    info.size = sizeof info;
    info.formatId = format;
    info.colourType = p.channels == 1 ? PLUG_COLOUR_GREY : PLUG_COLOUR_INTERLEAVED;
    info.bits = p.channels * 8;
    info.planeCount = 1;
    info.width = p.width;
    info.height = p.height;
    info.options = &options;
    int32_t error = 0;
    // The calls have to come in this order: create, start, rows, close, and only then the release
    // of the sub-stream that the image writes to. Start and close answer 0 for success, the row
    // call answers the number of rows.
    KelIOImage *image = kelIOCreateImage(0, &sub->ops, &info, &error, 0);
    EXPECT_NE(image, nullptr);
    EXPECT_EQ(kelIOStartWriteImage(image), 0);
    const size_t row = size_t(p.width) * size_t(p.channels);
    // Lossless pictures take rows bottom-up: hand them from the last row
    // backwards with a negative stride.
    uint8_t *plane[1];
    int32_t stride;
    if (format == KEL_HOST_LOSSLESS) {
        // For 37 by 23 in grey this points to byte 37 x 22 = 814, and the stride of -37 walks back
        // up to the first row.
        plane[0] = const_cast<uint8_t *>(p.pixels.data()) + row * size_t(p.height - 1);
        stride = -int32_t(row);
    } else {
        plane[0] = const_cast<uint8_t *>(p.pixels.data());
        stride = int32_t(row);
    }
    EXPECT_EQ(kelIOWriteRows(image, p.height, plane, stride), p.height);
    EXPECT_EQ(kelIOCloseImage(image), 0);
    SubStreamFree(sub);
    return streamBytes(out.get());
}

// The counterpart of writeHost. It gives back top-down rows whatever order the format uses, so
// results compare directly with the source, and reports the order through rowOrder. If the picture
// is refused, it returns an empty one and leaves rowOrder alone.
HostPicture readHost(int32_t format, const Bytes &file, int64_t base, int32_t *rowOrder)
{
    StreamPtr in = memoryReader(file);
    in->seek(in.get(), base, 0);
    SubStream *sub = SubStreamCreate(in.get());
    ImageInfo info{};
    info.size = sizeof info;
    int32_t error = 0;
    KelIOImage *image = kelIOOpenImage(0, &sub->ops, &info, format, &error);
    HostPicture p{};
    if (!image) {
        SubStreamFree(sub);
        return p;
    }
    FrameInfo frame{};
    frame.size = sizeof frame;
    EXPECT_EQ(kelIOStartReadImage(image, &frame), 0);
    p.width = info.width;
    p.height = info.height;
    p.channels = info.bits / 8;
    *rowOrder = frame.rowOrder;
    const size_t row = size_t(p.width) * size_t(p.channels);
    p.pixels.resize(row * size_t(p.height));
    uint8_t *plane[1];
    int32_t stride = int32_t(row);
    plane[0] = p.pixels.data();
    // Order 2 is bottom-up: the first row delivered belongs at the end of the buffer and each
    // further one goes above it.
    if (frame.rowOrder == 2) {
        plane[0] = p.pixels.data() + row * size_t(p.height - 1);
        stride = -stride;
    }
    EXPECT_EQ(kelIOReadRows(image, p.height, plane, stride), p.height);
    kelIOCloseImage(image);
    SubStreamFree(sub);
    return p;
}

} // namespace

TEST(ImagingHostFormats, LosslessRoundTripIsExactAndBottomUp)
{
    for (int32_t channels : {1, 3}) {
        HostPicture p = pattern(37, 23, channels);
        int64_t base = 0;
        Bytes file = writeHost(KEL_HOST_LOSSLESS, p, 100, &base);
        // The sub-stream was created behind the 5 filler bytes.
        EXPECT_EQ(base, 5);
        int32_t order = 0;
        HostPicture back = readHost(KEL_HOST_LOSSLESS, file, base, &order);
        EXPECT_EQ(order, 2);
        EXPECT_EQ(back.width, 37);
        EXPECT_EQ(back.channels, channels);
        EXPECT_EQ(back.pixels, p.pixels) << channels;
    }
}

TEST(ImagingHostFormats, JpegRoundTripIsCloseAndTopDown)
{
    HostPicture p{64, 32, 3, Bytes(64 * 32 * 3)};
    // Smooth ramps suit JPEG and keep its error small. Blue rises across and red rises down, so
    // exchanging them would miss the limit of 12 by far.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            uint8_t *px = &p.pixels[size_t(y * 64 + x) * 3];
            px[0] = uint8_t(x * 4); // blue ramp
            px[1] = 128;
            px[2] = uint8_t(y * 8); // red ramp
        }
    int64_t base = 0;
    Bytes file = writeHost(KEL_HOST_JPEG, p, 95, &base);
    int32_t order = 0;
    HostPicture back = readHost(KEL_HOST_JPEG, file, base, &order);
    // Unlike the lossless format, this one delivers its rows from the top.
    EXPECT_EQ(order, 1);
    ASSERT_EQ(back.pixels.size(), p.pixels.size());
    int worst = 0;
    for (size_t i = 0; i < p.pixels.size(); ++i)
        worst = std::max(worst, std::abs(int(back.pixels[i]) - int(p.pixels[i])));
    EXPECT_LE(worst, 12) << "blue stays blue: the host order is blue, green, red";
}

TEST(ImagingHostFormats, DamagedPicturesFailCleanly)
{
    HostPicture p = pattern(16, 16, 1);
    int64_t base = 0;
    Bytes file = writeHost(KEL_HOST_LOSSLESS, p, 100, &base);
    // Cut inside the data: fewer rows come, no crash.
    Bytes cut(file.begin(), file.begin() + long(file.size() / 2));
    int32_t order = 0;
    StreamPtr in = memoryReader(cut);
    in->seek(in.get(), base, 0);
    ImageInfo info{};
    info.size = sizeof info;
    // Reads from the stream itself, placed at the base, without a sub-stream. The null shows that
    // the error code is optional.
    KelIOImage *image = kelIOOpenImage(0, in.get(), &info, KEL_HOST_LOSSLESS, nullptr);
    ASSERT_NE(image, nullptr);
    FrameInfo frame{};
    frame.size = sizeof frame;
    kelIOStartReadImage(image, &frame);
    Bytes rows(16 * 16);
    uint8_t *plane[1] = {rows.data()};
    // The header was intact, so opening worked and the loss appears only here. A negative answer
    // would pass as well.
    EXPECT_LT(kelIOReadRows(image, 16, plane, 16), 16);
    kelIOCloseImage(image);
    (void)order;

    // Not a picture at all: both formats refuse with a code.
    Bytes junk(100, 0x5A);
    for (int32_t format : {1, 2, 3}) {
        StreamPtr s = memoryReader(junk);
        ImageInfo i2{};
        i2.size = sizeof i2;
        int32_t error = 0;
        EXPECT_EQ(kelIOOpenImage(0, s.get(), &i2, format, &error), nullptr);
        EXPECT_LT(error, 0);
    }
}

namespace
{

// A minimal multi-picture index in an APP2 segment, in the byte order given.
Bytes mpfJpeg(bool bigEndian, uint32_t statedCount, uint32_t entryCount)
{
    // Both helpers append to the vector given; p32 builds on p16 and chooses which half goes
    // first.
    auto p16 = [&](Bytes &b, uint32_t v) {
        if (bigEndian) {
            b.push_back(uint8_t(v >> 8));
            b.push_back(uint8_t(v));
        } else {
            b.push_back(uint8_t(v));
            b.push_back(uint8_t(v >> 8));
        }
    };
    auto p32 = [&](Bytes &b, uint32_t v) {
        if (bigEndian) {
            p16(b, v >> 16);
            p16(b, v & 0xFFFF);
        } else {
            p16(b, v & 0xFFFF);
            p16(b, v >> 16);
        }
    };
    // The index has the layout of a TIFF file: the byte-order mark, 42, the offset 8 of the
    // directory, and then three entries of 12 bytes each.
    Bytes tiff;
    tiff.push_back(bigEndian ? 'M' : 'I');
    tiff.push_back(bigEndian ? 'M' : 'I');
    p16(tiff, 42);
    p32(tiff, 8);
    p16(tiff, 3);
    // A version of four characters fits in the value field, so it is stored in place and does not
    // depend on the byte order.
    p16(tiff, 0xB000), p16(tiff, 7), p32(tiff, 4);
    tiff.insert(tiff.end(), {'0', '1', '0', '0'});
    p16(tiff, 0xB001), p16(tiff, 4), p32(tiff, 1), p32(tiff, statedCount);
    // The list is too long for a value field and goes behind the directory: 8 + 2 + 36 + 4 = 50.
    // Offsets count from the byte-order mark.
    uint32_t entriesAt = 8 + 2 + 3 * 12 + 4;
    p16(tiff, 0xB002), p16(tiff, 7), p32(tiff, entryCount * 16), p32(tiff, entriesAt);
    p32(tiff, 0); // next IFD
    // Sixteen bytes per picture: attributes, size, offset and two dependent pictures. Entry 1 gets
    // size 1001 and offset 500, the numbers that the test looks for. The first picture has offset
    // 0.
    for (uint32_t i = 0; i < entryCount; ++i) {
        p32(tiff, 0x20030000 | i);
        p32(tiff, 1000 + i);
        p32(tiff, i == 0 ? 0 : 500 * i);
        p16(tiff, 0);
        p16(tiff, 0);
    }
    Bytes segment = {'M', 'P', 'F', 0};
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    // A tiny grey JPEG of our own, with the segment spliced in after SOI.
    HostPicture p = pattern(8, 8, 1);
    int64_t base = 0;
    Bytes jpeg = writeHost(KEL_HOST_JPEG, p, 90, &base);
    // Removes the filler that writeHost put in front, so the file begins with the JPEG start
    // marker.
    jpeg.erase(jpeg.begin(), jpeg.begin() + base);
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    out.push_back(0xFF);
    out.push_back(0xE2);
    // The length counts its own two bytes but not the marker; three pictures give 4 + 50 + 48 + 2
    // = 104. JPEG stores it high byte first, whatever order the index inside uses.
    size_t len = segment.size() + 2;
    out.push_back(uint8_t(len >> 8));
    out.push_back(uint8_t(len));
    out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

struct Props {
    std::map<int32_t, Bytes> values;
    std::vector<int32_t> order;
};

// Copies each value, so that the test can examine it after the image is closed, and also notes the
// sequence of the ids, which the map would lose.
int32_t collect(int32_t id, int32_t size, const void *value, void *user)
{
    auto *props = static_cast<Props *>(user);
    auto *b = static_cast<const uint8_t *>(value);
    props->values[id] = Bytes(b, b + size);
    props->order.push_back(id);
    return 1;
}

int32_t asInt(const Bytes &b, size_t at = 0)
{
    // Copied with memcpy because the bytes may not be aligned for an int32_t.
    int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

} // namespace

TEST(ImagingJpegIndex, MultiPictureIndexIsHandedOnBigEndian)
{
    // In the last case the index claims 9 pictures and holds 2. Trusting the claim would mean
    // reading 112 bytes past the list.
    struct Case {
        bool bigEndian;
        uint32_t stated, present;
        int32_t expectCount;
    } cases[] = {
        {true, 3, 3, 3},
        {false, 3, 3, 3}, // a little-endian index comes out in big-endian order too
        {true, 9, 2, 2},  // the stated count is cut to the entries present
    };
    for (const Case &tc : cases) {
        Bytes file = mpfJpeg(tc.bigEndian, tc.stated, tc.present);
        StreamPtr in = memoryReader(file);
        ImageInfo info{};
        info.size = sizeof info;
        KelIOImage *image = kelIOOpenImage(0, in.get(), &info, KEL_HOST_JPEG, nullptr);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(info.width, 8);
        Props props;
        kelIOEnumImageInfo(image, collect, &props);
        kelIOCloseImage(image);
        ASSERT_TRUE(props.values.count(PROP_MPF_COUNT));
        // The characters 0100 are handed on as the number 100.
        EXPECT_EQ(asInt(props.values[PROP_MPF_VERSION]), 100);
        EXPECT_EQ(asInt(props.values[PROP_MPF_COUNT]), tc.expectCount);
        const Bytes &entries = props.values[PROP_MPF_ENTRIES];
        ASSERT_EQ(entries.size(), size_t(tc.expectCount) * 16);
        // Entry 1: size 1001 and offset 500, big-endian.
        EXPECT_EQ(entries[16 + 7], 1001 & 0xFF);
        // The size fills bytes 4 to 7 of an entry and the offset bytes 8 to 11, highest byte
        // first. 1001 is 0x03E9, so 3 stands in byte 6 and 0xE9 in byte 7.
        EXPECT_EQ(entries[16 + 6], 1001 >> 8);
        EXPECT_EQ(entries[16 + 11], 500 & 0xFF);
        EXPECT_EQ(entries[16 + 10], 500 >> 8);
        const Bytes &order = props.values[PROP_MPF_BYTEORDER];
        EXPECT_EQ(asInt(order), 1);
        // The offsets count from the byte-order mark: SOI, marker, length, "MPF\0".
        EXPECT_EQ(asInt(order, 4), 2 + 2 + 2 + 4);
        // The four index properties have to come last and in this order, with the count ahead of
        // the entries that it describes.
        std::vector<int32_t> tail(props.order.end() - 4, props.order.end());
        EXPECT_EQ(tail, (std::vector<int32_t>{PROP_MPF_VERSION, PROP_MPF_COUNT, PROP_MPF_ENTRIES,
                                              PROP_MPF_BYTEORDER}));
    }
}

TEST(ImagingPlugins, LoadsOnlyByAbsolutePath)
{
    // The first two paths are relative, one of them with a directory in it, and must be refused.
    // The third is absolute but names no file, so it fails as well, as does null.
    EXPECT_EQ(kelIOLoadPlugin("libkelPacket.so"), nullptr);
    EXPECT_EQ(kelIOLoadPlugin("bin/libkelPacket.so"), nullptr);
    EXPECT_EQ(kelIOLoadPlugin("/nonexistent/libkelPacket.so"), nullptr);
    EXPECT_EQ(kelIOLoadPlugin(nullptr), nullptr);
    // The release pairs with the successful initialisation.
    EXPECT_TRUE(initImagingLibraries());
    releaseImagingLibraries();
}
