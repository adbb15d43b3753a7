// The path codec that turns local paths into URL paths and back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "upnp/fileserver/stringcodec.h"

namespace
{

// The length is taken from GetSize, so a decoded zero byte in the middle does not cut the text
// short; a string without a buffer reads as empty.
std::string S(const UString &s)
{
    return s.c_str() ? std::string(s.c_str(), s.GetSize()) : "";
}

void U(const std::string &text, UString &s)
{
    // Construct("") gives an empty string that has a buffer. Encode accepts that one with 0, while
    // the default-constructed string in EncodeTable is refused with -10200.
    if (text.empty())
        s.Construct("");
    else
        s.ConstructN(text.data(), static_cast<int32_t>(text.size()));
}

TEST(SampleCodec, EncodeTable)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"D:/a", "/443a2f61"},
        {"D:/\xC3\x9C", "/443a2fc39c"},
        {"", "/"},
        {std::string("\x00\xff", 2), "/00ff"},
    };
    SampleCodec codec;
    for (const auto &c : cases) {
        UString in;
        U(c.first, in);
        UString out;
        EXPECT_EQ(codec.Encode(in, out), 0);
        EXPECT_EQ(S(out), c.second);
    }
    UString none; // no buffer at all
    UString out;
    EXPECT_EQ(codec.Encode(none, out), -10200);
    // The failed call still leaves the lone slash in the output, so only the return code tells it
    // from an encoded empty path.
    EXPECT_EQ(S(out), "/");
}

TEST(SampleCodec, DecodeTable)
{
    struct Case {
        const char *in;
        int32_t rc;
        std::string out;
    };
    // After one leading slash is skipped, "//41" leaves the three characters "/41", which fail as
    // an odd count just like "443".
    const std::vector<Case> cases = {
        {"/443a2f61", 0, "D:/a"},
        {"443A2F61", 0, "D:/a"}, // no slash, upper-case digits
        {"/443a2fc39c", 0, "D:/\xC3\x9C"},
        {"/", 0, ""},
        {"/443", -10900, ""}, // odd count
        {"//41", -10900, ""}, // only one slash is skipped
        {"/zz", 0, "\xEF"},   // two non-digits: (-16 - 1) mod 256
        {"/4g", 0, "\x3F"},   // 4*16 - 1
    };
    SampleCodec codec;
    for (const Case &c : cases) {
        UString in;
        U(c.in, in);
        UString out;
        EXPECT_EQ(codec.Decode(in, out), c.rc) << c.in;
        EXPECT_EQ(S(out), c.out) << c.in;
    }
}

TEST(SampleCodec, RoundTripOfEveryByte)
{
    std::string all;
    // Zero is left out here; the 255 other values encode to a slash and 510 digits.
    for (int b = 1; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    SampleCodec codec;
    UString in;
    U(all, in);
    UString encoded;
    UString decoded;
    ASSERT_EQ(codec.Encode(in, encoded), 0);
    ASSERT_EQ(codec.Decode(encoded, decoded), 0);
    EXPECT_EQ(S(decoded), all);
}

} // namespace
