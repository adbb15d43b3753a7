/*
 * Checks the MD5 class against fixed digests through each way of feeding it: raw bytes, Qt text
 * and an input stream. Data can arrive in one call or many, and reading the digest must not
 * disturb what has been fed so far. The same few inputs return by different routes with the same
 * expected digest, so a mismatch points to the route and not to the hashing.
 */
#include "md5.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <string>
#include <vector>

namespace
{

// Byte i is (7i + 3) mod 256: 3, 10, 17 and so on, with byte 36 at 255 and byte 37 wrapping to 6.
// As 7 is odd, the values repeat only after 256 bytes, so neighbouring 64-byte blocks differ.
std::vector<uint8_t> pattern(size_t n)
{
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = uint8_t(i * 7 + 3);
    return bytes;
}

QString digestOf(const std::string &text)
{
    MD5 md5(text.data(), text.size());
    return md5.toString();
}

TEST(MD5Test, RfcTestSuite)
{
    const struct {
        const char *input;
        const char *digest;
    } rows[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(digestOf(row.input), QLatin1String(row.digest)) << '"' << row.input << '"';
}

// Lengths around the padding boundary (56) and the block size (64).
TEST(MD5Test, BlockBoundaries)
{
    // Padding adds one marker byte and an 8-byte length. 55 + 1 + 8 = 64 just fills a block, while
    // 56 needs 65 bytes and spills into a second one.
    const struct {
        size_t length;
        const char *digest;
    } rows[] = {
        {0, "d41d8cd98f00b204e9800998ecf8427e"},      {1, "8666683506aacd900bbd5a74ac4edf68"},
        {55, "52c0e574e1198de5fe3f8f11440dcb1b"},     {56, "46c9907fc908ee68b1e7b8e71286a518"},
        {63, "a62f6d59e837867693f042f5b8f5a236"},     {64, "7160b8fb5e9e4023d549c3971fbaeead"},
        {65, "70bd662e7aefbda85a0f7244167b7897"},     {1000, "10046f077f2082ac19676b8079f1cb1a"},
        {100000, "59f08777fcd1aa2b8e0c8f892cfaae09"},
    };
    for (const auto &row : rows) {
        const std::vector<uint8_t> bytes = pattern(row.length);
        MD5 md5;
        md5.update(bytes.data(), bytes.size());
        EXPECT_EQ(md5.toString(), QLatin1String(row.digest)) << row.length << " bytes";
    }
}

TEST(MD5Test, PiecesOfAnySizeGiveTheSameDigest)
{
    const std::vector<uint8_t> bytes = pattern(1000);
    for (size_t piece : {size_t(1), size_t(3), size_t(63), size_t(64), size_t(65), size_t(333)}) {
        MD5 md5;
        // The last piece is cut to what is left: with 333, three full pieces make 999 and the
        // fourth is a single byte.
        for (size_t at = 0; at < bytes.size(); at += piece)
            md5.update(bytes.data() + at, std::min(piece, bytes.size() - at));
        EXPECT_EQ(md5.toString(), QLatin1String("10046f077f2082ac19676b8079f1cb1a")) << "piece " << piece;
    }
}

TEST(MD5Test, TextIsDigestedAsLatin1WithQuestionMarks)
{
    // U+4E2D is outside Latin-1: it counts as one '?' byte.
    MD5 md5(QStringLiteral("caf\u4e2d"));
    EXPECT_EQ(md5.toString(), QLatin1String("333027b148fc48b3494f9b895f9c857a"));
    MD5 latin1(QStringLiteral("abc"));
    EXPECT_EQ(latin1.toString(), QLatin1String("900150983cd24fb0d6963f7d28e17f72"));
}

TEST(MD5Test, StreamInputAndFailedStream)
{
    QTemporaryDir dir;
    const std::string path = (dir.path() + QStringLiteral("/data.bin")).toStdString();
    const std::vector<uint8_t> bytes = pattern(100000);
    {
        // The inner scope closes the file, which writes out buffered bytes before it is read back.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::ifstream in(path, std::ios::binary);
    MD5 fromStream(in);
    // The constructor closes the stream it is given, so a caller cannot go on reading from it.
    EXPECT_FALSE(in.is_open());
    EXPECT_EQ(fromStream.toString(), QLatin1String("59f08777fcd1aa2b8e0c8f892cfaae09"));

    // A stream that failed to open adds nothing: the digest stays that of "abc".
    MD5 md5;
    md5.update("abc", 3);
    std::ifstream missing(path + ".missing", std::ios::binary);
    md5.update(missing);
    EXPECT_EQ(md5.toString(), QLatin1String("900150983cd24fb0d6963f7d28e17f72"));
}

TEST(MD5Test, DigestKeepsTheRunningState)
{
    MD5 md5;
    md5.update("ab", 2);
    // Called only for its effect on the state: if the padding went into the running digest, the
    // "c" that follows would no longer complete "abc".
    md5.toString();
    md5.update("c", 1);
    EXPECT_EQ(md5.toString(), QLatin1String("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_EQ(md5.toString(), QLatin1String("900150983cd24fb0d6963f7d28e17f72"));
}

TEST(MD5Test, HexTextIsLowerCaseHighNibbleFirst)
{
    // 0x0f shows that a leading zero is kept, and 0xa5 would come out as "5a" if the nibbles were
    // swapped.
    const uint8_t bytes[] = {0x00, 0x0f, 0xa5, 0xff};
    EXPECT_EQ(MD5::bytesToHexString(bytes, 4), QLatin1String("000fa5ff"));
    EXPECT_EQ(MD5::bytesToHexString(bytes, 0), QString());
}

} // namespace
