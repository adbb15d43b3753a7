// The library's own parsers of outside bytes: ADTS frames, date texts, BDAV
// packets, cover Base64, the codec settings file and the number readers.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "adtsscan.h"
#include "bdavreader.h"
#include "codecsettings.h"
#include "coverart.h"
#include "jpegdatescan.h"
#include "mediafixtures.h"
#include "textconv.h"

namespace
{

// One ADTS frame of `length` bytes (header included) at 44100 Hz with `blocks` raw blocks.
std::vector<uint8_t> adtsFrame(uint32_t length, uint32_t blocks = 1, unsigned rateIndex = 4)
{
    // The filler 0x11 can't be taken for a sync byte (0xFF), so the only sync words in a built
    // stream are the frame headers. `length` must be at least 7, as the header writes reach index
    // 6.
    std::vector<uint8_t> f(length, 0x11);
    f[0] = 0xFF;
    f[1] = 0xF1; // MPEG-4, layer 0, no CRC
    f[2] = uint8_t((1 << 6) | (rateIndex << 2));
    // The 13-bit length spans three bytes: the top two bits here, the middle eight in f[4], the
    // low three in f[5]. For 333 that gives 0, 41 and 5, so f[5] becomes 0xBF. The 2 << 6 above it
    // holds the channel configuration.
    f[3] = uint8_t((2 << 6) | ((length >> 11) & 3));
    f[4] = uint8_t(length >> 3);
    f[5] = uint8_t(((length & 7) << 5) | 0x1F);
    // The field stores the block count minus one in two bits: 3 blocks are stored as 2. Only 1 to
    // 4 can be expressed; 5 would wrap to 1.
    f[6] = uint8_t(0xFC | ((blocks - 1) & 3));
    return f;
}

std::vector<uint8_t> adtsStream(int frames, uint32_t length = 200)
{
    std::vector<uint8_t> out;
    for (int i = 0; i < frames; ++i) {
        const auto f = adtsFrame(length);
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

std::string writeTemp(const std::string &dir, const std::string &name, const std::vector<uint8_t> &bytes)
{
    const std::string p = dir + "/" + name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the path is handed to a reader.
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    return p;
}

TEST(AdtsScan, DurationIsWholeSecondsOfBlocks)
{
    // 44100 Hz: 1 s = 43.07 frames of 1024 samples. 100 frames = 2.32 s -> 2000 ms.
    const std::string dir = mediafixtures::scratchFolder("adts");
    // Read as a header, the false sync takes its length from the first real frame: (3 << 11) +
    // (0xF1 << 3) + 2 = 8074. That leads to offset 8075, inside the 0x11 filler of a later frame,
    // so no chain can form from it.
    std::vector<uint8_t> junk = {0x00, 0xFF, 0xF1, 0x00}; // a false sync before the run
    auto stream = adtsStream(100);
    junk.insert(junk.end(), stream.begin(), stream.end());
    EXPECT_EQ(adtsDurationMs(writeTemp(dir, "a.aac", junk)), 2000);
}

TEST(AdtsScan, FramesAcrossChunkBoundariesAreCountedOnce)
{
    const std::string dir = mediafixtures::scratchFolder("adts");
    const std::string p = writeTemp(dir, "b.aac", adtsStream(300, 333));
    // 300 frames = 6.96 s whatever the chunk size.
    EXPECT_EQ(adtsDurationMs(p, 4194304), 6000);
    // Three frames take 999 bytes, so the fourth header starts on the last byte of the first chunk
    // and is split. With 1500 the fifth frame starts at 1332: its header is whole but its body
    // crosses the boundary. Losing or doubling a frame at each boundary would leave the 259 to 301
    // frames that make six whole seconds.
    EXPECT_EQ(adtsDurationMs(p, 1000), 6000);
    EXPECT_EQ(adtsDurationMs(p, 1500), 6000);
}

TEST(AdtsScan, FewerThanThreeChainedFramesGiveZero)
{
    const std::string dir = mediafixtures::scratchFolder("adts");
    EXPECT_EQ(adtsDurationMs(writeTemp(dir, "c.aac", adtsStream(2))), 0);
    // A file that can't be opened gives the same 0 as one with too few frames, so callers can't
    // tell the two apart.
    EXPECT_EQ(adtsDurationMs(dir + "/missing.aac"), 0);
}

TEST(AdtsScan, HeaderRules)
{
    uint32_t len, blocks;
    int32_t rate;
    auto f = adtsFrame(100, 3);
    ASSERT_TRUE(AdtsScanner::readHeader(f.data(), f.size(), &len, &blocks, &rate));
    EXPECT_EQ(len, 100u);
    EXPECT_EQ(blocks, 3u);
    EXPECT_EQ(rate, 44100);
    auto layer = f;
    // Sets one of the two layer bits, turning 0xF1 into 0xF3; the layer has to be 0.
    layer[1] |= 0x02;
    EXPECT_FALSE(AdtsScanner::readHeader(layer.data(), layer.size(), &len, &blocks, &rate));
    auto badRate = adtsFrame(100, 1, 12);
    EXPECT_FALSE(AdtsScanner::readHeader(badRate.data(), badRate.size(), &len, &blocks, &rate));
    auto mpeg2Profile3 = f;
    // The 0x08 bit marks the frame as MPEG-2, and the next line raises the profile bits to 3. The
    // test pins the refusal of the two together.
    mpeg2Profile3[1] |= 0x08;
    mpeg2Profile3[2] |= 0xC0;
    EXPECT_FALSE(AdtsScanner::readHeader(mpeg2Profile3.data(), mpeg2Profile3.size(), &len, &blocks, &rate));
    auto zero = adtsFrame(100);
    // Clears all 13 length bits while keeping the channel and fullness bits beside them. The
    // reader reports 1 instead of 0, so a scan that steps by the length still moves forward.
    zero[3] &= 0xFC;
    zero[4] = 0;
    zero[5] &= 0x1F;
    ASSERT_TRUE(AdtsScanner::readHeader(zero.data(), zero.size(), &len, &blocks, &rate));
    EXPECT_EQ(len, 1u);
    // The header is 7 bytes long, so 6 are refused even though the array behind the pointer holds
    // more.
    EXPECT_FALSE(AdtsScanner::readHeader(f.data(), 6, &len, &blocks, &rate));
}

TEST(JpegDateScan, FindsTheFirstDateText)
{
    std::vector<uint8_t> head(1024, 'x');
    const std::string date = "2021:03:04 05:06:07";
    std::copy(date.begin(), date.end(), head.begin() + 200);
    // The text is taken as UTC, so the expected seconds don't depend on the time zone of the
    // machine.
    EXPECT_EQ(jpegDateScan(head.data(), head.size()), 1614834367);

    // The last start position looked at is 979.
    std::vector<uint8_t> late(1024, 'x');
    std::copy(date.begin(), date.end(), late.begin() + 979);
    EXPECT_EQ(jpegDateScan(late.data(), late.size()), 1614834367);
    // At 980 the 19 characters would still end at 999, well inside the 1024 bytes. The refusal
    // therefore comes from the limit on the start position, not from the end of the buffer.
    std::vector<uint8_t> tooLate(1024, 'x');
    std::copy(date.begin(), date.end(), tooLate.begin() + 980);
    EXPECT_EQ(jpegDateScan(tooLate.data(), tooLate.size()), 0);

    // A date text cut by the end of the bytes is not read past them.
    std::vector<uint8_t> cut(date.begin(), date.end() - 1);
    EXPECT_EQ(jpegDateScan(cut.data(), cut.size()), 0);
    EXPECT_EQ(jpegDateScan(nullptr, 0), 0);
}

TEST(JpegDateScan, DatesPast2038Survive)
{
    const std::string date = "2040:01:01 00:00:00";
    std::vector<uint8_t> head(date.begin(), date.end());
    // The value is above 2147483647, so a 32-bit time anywhere on the way would spoil it. The
    // buffer is exactly the 19 characters long, which also shows that a match ending on the last
    // byte counts.
    EXPECT_EQ(jpegDateScan(head.data(), head.size()), 2208988800LL);
}

TEST(EncodedDate, BothLayoutsOfTheLibrary)
{
    // A result of 0 stands for a text that could not be read. Fractions are dropped, not rounded:
    // .678 gives the same second as no fraction. The zone may come first or last, but it must be
    // there.
    struct Row {
        const char *text;
        int64_t seconds;
    } rows[] = {
        {"UTC 2010-01-02 03:04:05.678", 1262401445},
        {"UTC 2010-01-02 03:04:05", 1262401445},
        {"2010-01-02 03:04:05 UTC", 1262401445},
        {"2010-01-02 03:04:05.250 UTC", 1262401445},
        {"2050-06-01 00:00:00 UTC", 2537654400LL},
        {"2010-01-02 03:04:05", 0}, // no zone: not a UTC time
        {"", 0},
        {"UTC 2010-13-02 03:04:05", 0},
    };
    for (const Row &r : rows)
        EXPECT_EQ(encodedDateToSeconds(r.text), r.seconds) << r.text;
}

TEST(BdavReader, TimeStampsDecideTheKind)
{
    // Ten packets of 192 bytes: a four-byte prefix, then a transport packet that starts with its
    // sync byte 0x47 at index 4. Prefixes that are all zero give kind 1; a non-zero one among the
    // first five gives kind 2.
    std::vector<uint8_t> zero(1920, 0);
    for (size_t i = 0; i < zero.size(); i += 192)
        zero[i + 4] = 0x47;
    EXPECT_EQ(bdavKindFromBytes(zero.data(), zero.size()), 1);
    auto stamped = zero;
    // Index 771 is the last byte of the fifth prefix, so both the packet limit and the width of
    // the prefix are tested at their ends. The short-file check below stops at 770 bytes, just
    // before it.
    stamped[4 * 192 + 3] = 1; // fifth packet
    EXPECT_EQ(bdavKindFromBytes(stamped.data(), stamped.size()), 2);
    auto sixth = zero;
    sixth[5 * 192] = 1; // only the first five count
    EXPECT_EQ(bdavKindFromBytes(sixth.data(), sixth.size()), 1);
    // A short file: packets beyond the bytes are not read.
    EXPECT_EQ(bdavKindFromBytes(stamped.data(), 4 * 192 + 2), 1);
    // Kind 0 is kept apart from 1 and 2 and means here that the file could not be opened.
    EXPECT_EQ(bdavTransportKind("/nonexistent/file.m2ts"), 0);
}

TEST(CoverBase64, DecodesTheStandardAlphabet)
{
    // Four characters carry 6 bits each: TWFu is 19, 22, 5, 46, which makes the bytes 4D 61 6E,
    // "Man". A line break between groups is skipped, and only the low byte of a character is
    // looked at.
    struct Row {
        std::u32string text;
        std::string bytes;
    } rows[] = {
        {U"TWFu", "Man"},
        {U"TWE=", "Ma"},
        {U"TQ==", "M"},
        {U"TWFu\nTWFu", "ManMan"},
        {U"TWFu=TWFu", "Man"}, // ends at the first '='
        {U"\u0154WFu", "Man"}, // low byte of a wide character ('T' = 0x54)
        {U"", ""},
    };
    for (const Row &r : rows) {
        const auto out = decodeCoverBase64(r.text);
        EXPECT_EQ(std::string(out.begin(), out.end()), r.bytes);
    }
}

std::string settingsBody(const std::string &lists)
{
    // The sixteen zeros after KEY hold the place of the signature: eight hex digits of checksum,
    // then eight decimal digits of the file size in bytes. Signing keeps the length, so the
    // offsets found in the tests below stay right.
    std::string body = "[initKey]\r\ninitKey=KEY0000000000000000\r\n[QXMediaInfo]\r\n" + lists;
    // Padding goes after the lists as comment lines, so it doesn't change what is parsed. A body
    // with one exclusive item is 147 bytes long and gets one such line.
    while (body.size() < 160)
        body += "; padding so the file is above the minimum size\r\n";
    return body;
}

DecoderLists parse(const std::string &bytes)
{
    // The lists start empty, so a rejected file shows up simply as lists that are still empty.
    DecoderLists lists;
    appendCodecSettings(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &lists);
    return lists;
}

// Written with braces and capitals, as formatGuid returns them, so that parsed items can be
// compared as text.
const char *const kDv = "{B1B77C00-C3E4-11CF-AF79-00AA00B67A42}";
const char *const kMjpeg = "{301056D0-6DFF-11D2-9EEB-006008039E37}";

TEST(CodecSettings, SignedFileGivesItsLists)
{
    const std::string file = signCodecSettings(
        settingsBody(std::string("ExclusiveDecoderCount=1\r\nExclusiveDecoderGUIDItem_1=") + kDv +
                     "\r\nPreferredDecoderCount=2\r\nPreferredDecoderGUIDItem_1=" + kMjpeg +
                     "\r\nPreferredDecoderGUIDItem_2=B1B77C00-C3E4-11CF-AF79-00AA00B67A42\r\n" +
                     "SubordinateDecoderCount=1\r\nSubordinateDecoderGUIDItem_1=" + kDv + "\r\n"));
    ASSERT_TRUE(codecSettingsValid(reinterpret_cast<const uint8_t *>(file.data()), file.size()));
    const DecoderLists lists = parse(file);
    // An ASSERT, because the next line indexes the list and must not run when it is empty.
    ASSERT_EQ(lists.exclusive.size(), 1u);
    EXPECT_EQ(formatGuid(lists.exclusive[0]), kDv);
    // The 36-character item (no braces) is skipped.
    ASSERT_EQ(lists.preferred.size(), 1u);
    EXPECT_EQ(formatGuid(lists.preferred[0]), kMjpeg);
    EXPECT_EQ(lists.subordinate.size(), 1u);
}

TEST(CodecSettings, FileSignedByTheSettingsToolIsAccepted)
{
    // Signed outside this code base with the same two CRCs: guards the
    // constants that the reader shares with the program writing the file.
    DecoderLists lists;
    // The reader is given the folder and adds the file name itself.
    readCodecSettingsFile(std::string(VELTO_SOURCE_DIR) + "/fuzz/mediainfo/seeds/codecsettings", &lists);
    ASSERT_EQ(lists.exclusive.size(), 1u);
    EXPECT_EQ(formatGuid(lists.exclusive[0]), kDv);
    ASSERT_EQ(lists.preferred.size(), 1u);
    EXPECT_EQ(formatGuid(lists.preferred[0]), kMjpeg);
}

TEST(CodecSettings, RejectedFilesAddNothing)
{
    const std::string good = signCodecSettings(
        settingsBody(std::string("ExclusiveDecoderCount=1\r\nExclusiveDecoderGUIDItem_1=") + kDv + "\r\n"));
    // Shows that the unchanged file is accepted; otherwise the rejections below would prove
    // nothing.
    ASSERT_FALSE(parse(good).empty());

    std::string longer = good + " "; // one byte more than the key says
    std::string edited = good;
    // The key text is 27 characters long and the brace follows it, so 28 is the first hex digit.
    // Turning B into C leaves a well-formed GUID, so a parser that skipped the checksum would
    // accept it.
    edited[edited.find("ExclusiveDecoderGUIDItem_1=") + 28] = 'C';
    std::string noKey = good;
    noKey.replace(noKey.find("initKey="), 8, "initKeZ=");
    // Properly signed but only 40 bytes long, so it is the minimum size that refuses it.
    const std::string small = signCodecSettings("[initKey]\r\ninitKey=KEY0000000000000000\r\n");
    std::string zeroSize = good;
    // Skips KEY and the eight checksum digits to reach the size digits. The search is
    // case-sensitive, so it passes over "initKey" and finds the value.
    zeroSize.replace(zeroSize.find("KEY") + 11, 8, "00000000");
    for (const std::string *bad :
         std::vector<const std::string *>{&longer, &edited, &noKey, &small, &zeroSize})
        EXPECT_TRUE(parse(*bad).empty());
}

TEST(CodecSettings, Utf16FileIsCheckedAsWideText)
{
    // Sign the narrow text, then store it as UTF-16 with the digits recomputed
    // over the wide bytes.
    const std::string narrow =
        settingsBody(std::string("ExclusiveDecoderCount=1\r\nExclusiveDecoderGUIDItem_1=") + kDv + "\r\n");
    // Starts with the little-endian byte order mark; each narrow character then becomes its own
    // byte followed by a zero.
    std::vector<uint8_t> wide = {0xFF, 0xFE};
    for (char c : narrow) {
        wide.push_back(uint8_t(c));
        wide.push_back(0);
    }
    // Turns a character index into a byte offset: the digits start at character 22, so 22 * 2,
    // plus 2 for the byte order mark, is 46.
    const size_t key = (narrow.find("KEY") + 3) * 2 + 2;
    std::vector<uint8_t> blank = wide;
    // A checksum can't cover its own digits, so the 16 digits (32 wide bytes) are zeroed in a copy
    // before it is computed. The size printed with it counts the wide bytes, mark included.
    std::fill(blank.begin() + long(key), blank.begin() + long(key + 32), 0);
    char digits[32];
    std::snprintf(digits, sizeof digits, "%08x%08d", codecSettingsChecksum(blank.data(), blank.size()),
                  int(wide.size()));
    for (int i = 0; i < 16; ++i)
        wide[key + size_t(i) * 2] = uint8_t(digits[i]);
    DecoderLists lists;
    appendCodecSettings(wide.data(), wide.size(), &lists);
    EXPECT_EQ(lists.exclusive.size(), 1u);
}

TEST(CodecSettings, FileBesideTheLibraryIsReadByName)
{
    const std::string dir = mediafixtures::scratchFolder("ini");
    DecoderLists none;
    // A folder without the settings file leaves the lists as they were.
    readCodecSettingsFile(dir, &none);
    EXPECT_TRUE(none.empty());
    const std::string good = signCodecSettings(settingsBody(
        std::string("SubordinateDecoderCount=1\r\nSubordinateDecoderGUIDItem_1=") + kDv + "\r\n"));
    writeTemp(dir, "QXCodec.ini", std::vector<uint8_t>(good.begin(), good.end()));
    DecoderLists lists;
    readCodecSettingsFile(dir, &lists);
    EXPECT_EQ(lists.subordinate.size(), 1u);
}

TEST(TextConv, NumbersReadLikeTheCLibrary)
{
    // Leading spaces are skipped and reading stops at the first character that doesn't fit. Values
    // out of range stick to the nearest limit: 3000000000 becomes INT32_MAX in 32 bits but stays
    // whole in 64.
    struct Row {
        std::u32string text;
        int32_t i32;
        int64_t i64;
    } rows[] = {
        {U"", 0, 0},
        {U"  42abc", 42, 42},
        {U"-17", -17, -17},
        {U"+8", 8, 8},
        {U"abc", 0, 0},
        {U"3000000000", INT32_MAX, 3000000000LL},
        {U"-3000000000", INT32_MIN, -3000000000LL},
        {U"99999999999999999999999", INT32_MAX, INT64_MAX},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(textToInt32(r.text), r.i32);
        EXPECT_EQ(textToInt64(r.text), r.i64);
    }
    EXPECT_FLOAT_EQ(float(textToDouble(U" 29.970")), 29.97f);
    // The second point ends the number, leaving -1.5.
    EXPECT_FLOAT_EQ(float(textToDouble(U"-1.5.5")), -1.5f);
    EXPECT_EQ(textToDouble(U"x"), 0.0);
}

// The three cases are told apart by content. A character above 255 can't be a byte, so the text is
// real characters. Otherwise the characters are tried as UTF-8 bytes: C3 A9 is one é. A lone E9,
// as in the last word, is not valid UTF-8 and is kept as the character é.
TEST(TextConv, FieldTextsBecomeUtf8)
{
    // Characters above 255: converted as they are.
    EXPECT_EQ(fieldTextToUtf8(U"\u4e2d\u6587"), "\xe4\xb8\xad\xe6\x96\x87");
    // Bytes of UTF-8 handed over one per character: decoded in the code page.
    EXPECT_EQ(fieldTextToUtf8(U"\u00c3\u00a9"), "\xc3\xa9");
    // Latin-1 text that is not UTF-8 keeps its characters.
    EXPECT_EQ(fieldTextToUtf8(U"Caf\u00e9"), "Caf\xc3\xa9");
    EXPECT_EQ(fieldTextToUtf8(U""), "");
}

} // namespace
