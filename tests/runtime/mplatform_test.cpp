// Wrappers with a decision of their own: version text, bounded formatting,
// path splitting, 16-bit text and the UTF-8/UTF-16 conversions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/mplatform.h"

namespace
{

TEST(MVersionFormat, Cases)
{
    // The size includes the terminator, so the 14 characters of "1.2.0.01302007" need 15. The date
    // may be cut and the result is still M_OK, even with size 7, where only the dot after the
    // patch fits. Cutting the numbers or that dot gives M_BUFFER_TOO_SMALL. An empty date drops
    // the dot from the text but still needs its byte: "1.2.0" passes with size 7 and fails with 6.
    const struct {
        const char *name;
        uint32_t major, minor, patch;
        const char *date;
        size_t size;
        MResult result;
        const char *text;
    } cases[] = {
        {"whole", 1, 2, 0, "01302007", 15, M_OK, "1.2.0.01302007"},
        {"date cut", 1, 2, 0, "01302007", 14, M_OK, "1.2.0.0130200"},
        {"date cut to one", 1, 2, 0, "01302007", 8, M_OK, "1.2.0.0"},
        {"no room for the date", 1, 2, 0, "01302007", 7, M_OK, "1.2.0."},
        {"patch does not fit", 1, 2, 0, "01302007", 6, M_BUFFER_TOO_SMALL, "1.2.0"},
        {"too small", 1, 2, 0, "01302007", 2, M_BUFFER_TOO_SMALL, "1"},
        {"empty date", 1, 2, 0, "", 7, M_OK, "1.2.0"},
        {"empty date, no spare byte", 1, 2, 0, "", 6, M_BUFFER_TOO_SMALL, "1.2.0"},
        {"big numbers", 4294967295u, 10, 0, "d", 32, M_OK, "4294967295.10.0.d"},
        {"number cut keeps what fits", 123456, 0, 0, "x", 4, M_BUFFER_TOO_SMALL, "123"},
    };
    for (const auto &c : cases) {
        char buffer[64];
        // The fill makes a write behind the given size visible: buffer[c.size] must still be '#'.
        // The largest size in the table is 32, so that index stays inside the 64 bytes.
        std::memset(buffer, '#', sizeof(buffer));
        EXPECT_EQ(MVersionFormat(c.major, c.minor, c.patch, c.date, buffer, c.size), c.result) << c.name;
        EXPECT_STREQ(buffer, c.text) << c.name;
        EXPECT_EQ(buffer[c.size], '#') << c.name << ": wrote past the buffer";
    }
    char buffer[4];
    EXPECT_EQ(MVersionFormat(1, 2, 0, nullptr, buffer, 4), M_BAD_ARGUMENT);
    EXPECT_EQ(MVersionFormat(1, 2, 0, "x", nullptr, 4), M_BAD_ARGUMENT);
    EXPECT_EQ(MVersionFormat(1, 2, 0, "x", buffer, 0), M_BAD_ARGUMENT);
}

TEST(MGetLibraryVersion, GivesTheRuntimeVersion)
{
    // The patch starts at 9 because 0 is the expected answer, and a start of 0 would hide a call
    // that does not write it.
    uint32_t major = 0, minor = 0, patch = 9;
    // 15 bytes hold the 14 characters of the version text and its terminator with nothing to
    // spare.
    char text[15];
    EXPECT_EQ(MGetLibraryVersion(&major, &minor, &patch, text, sizeof(text)), M_OK);
    EXPECT_EQ(major, 1u);
    EXPECT_EQ(minor, 2u);
    EXPECT_EQ(patch, 0u);
    EXPECT_STREQ(text, "1.2.0.01302007");
    // Each output may be left out, and a missing text buffer of size 0 is no error.
    EXPECT_EQ(MGetLibraryVersion(nullptr, nullptr, nullptr, nullptr, 0), M_OK);
}

TEST(MSnprintf, ReportsTruncationAsFailure)
{
    char buffer[8];
    EXPECT_EQ(MSnprintf(buffer, sizeof(buffer), "%s=%d", "ab", 42), 5);
    EXPECT_STREQ(buffer, "ab=42");
    // Seven characters and the terminator fill the 8 bytes exactly. The return value does not
    // count the terminator.
    EXPECT_EQ(MSnprintf(buffer, sizeof(buffer), "%s", "1234567"), 7);
    // One character too many: a failure, and the buffer holds the cut text.
    EXPECT_EQ(MSnprintf(buffer, sizeof(buffer), "%s", "12345678"), -1);
    EXPECT_STREQ(buffer, "1234567");
    EXPECT_EQ(MSnprintf(buffer, 0, "%s", "x"), -1);
    EXPECT_EQ(MSnprintf(nullptr, 8, "%s", "x"), -1);

    char wide[32];
    // MSprintf is given no size, so the caller has to provide enough room; this text takes 6 of
    // the 32 bytes.
    EXPECT_EQ(MSprintf(wide, "%s %u", "cmd", 7u), 5);
    EXPECT_STREQ(wide, "cmd 7");
}

TEST(MSplitPath, Cases)
{
    // The directory ends with the last slash or backslash and keeps it; the extension starts at
    // the last dot behind that. So "a.b.txt" splits into "a.b" and ".txt", the dot in "a.dir/file"
    // is ignored, and ".profile" is all extension with an empty name.
    const struct {
        const char *path;
        MResult result;
        const char *directory;
        const char *name;
        const char *extension;
    } cases[] = {
        {"C:\\docs\\a.b.txt", M_OK, "C:\\docs\\", "a.b", ".txt"},
        {".profile", M_OK, "", "", ".profile"},
        {"/usr/lib/libx.so", M_OK, "/usr/lib/", "libx", ".so"},
        {"name", M_OK, "", "name", ""},
        {"dir/", M_OK, "dir/", "", ""},
        {"a.dir/file", M_OK, "a.dir/", "file", ""},
        {"/", M_OK, "/", "", ""},
        {"", M_BAD_ARGUMENT, "", "", ""},
    };
    for (const auto &c : cases) {
        // The outputs start with other text because they must also be overwritten when a part is
        // missing, and even when the empty path is refused.
        char directory[M_SPLIT_PATH_MAX] = "junk";
        char name[M_SPLIT_PATH_MAX] = "junk";
        char extension[M_SPLIT_PATH_MAX] = "junk";
        EXPECT_EQ(MSplitPath(nullptr, c.path, directory, name, extension), c.result) << c.path;
        EXPECT_STREQ(directory, c.directory) << c.path;
        EXPECT_STREQ(name, c.name) << c.path;
        EXPECT_STREQ(extension, c.extension) << c.path;
    }
    // Outputs are optional; a path that does not fit the work copy is refused.
    char extension[M_SPLIT_PATH_MAX];
    EXPECT_EQ(MSplitPath(nullptr, "a/b.c", nullptr, nullptr, extension), M_OK);
    EXPECT_STREQ(extension, ".c");
    // M_SPLIT_PATH_MAX characters leave no room for the terminator. The same text with one
    // character less is the longest path accepted.
    const std::string longPath(M_SPLIT_PATH_MAX, 'a');
    EXPECT_EQ(MSplitPath(nullptr, longPath.c_str(), nullptr, nullptr, extension), M_BUFFER_TOO_SMALL);
    EXPECT_EQ(MSplitPath(nullptr, longPath.substr(1).c_str(), nullptr, nullptr, extension), M_OK);
}

TEST(MFindFileExtension, Cases)
{
    // Both slash and backslash end the search, so a dot in a folder name does not count: "a.b/c"
    // and "a.b\c" have no extension. Of several dots in the name, the last one counts.
    const struct {
        const char *path;
        const char *extension; // null: none
    } cases[] = {{"a/b.c", ".c"},     {"a.b/c", nullptr}, {"a.b\\c", nullptr},
                 {"x.tar.gz", ".gz"}, {"noext", nullptr}, {".rc", ".rc"}};
    for (const auto &c : cases) {
        const char *found = MFindFileExtension(c.path);
        if (c.extension == nullptr) {
            EXPECT_EQ(found, nullptr) << c.path;
        } else {
            ASSERT_NE(found, nullptr) << c.path;
            EXPECT_STREQ(found, c.extension) << c.path;
        }
    }
}

TEST(CodePages, Utf8AndUtf16RoundTrip)
{
    const char *text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"; // a é € 😀
    const std::u16string expected = u"a\u00E9\u20AC\U0001F600";
    // A null output with size 0 only asks for the size. The first three characters take one unit
    // each and the last a surrogate pair, which makes 5, and the terminator 6.
    EXPECT_EQ(MMultiByteToWide(0, text, -1, nullptr, 0), 6); // terminator counted
    MWChar wide[16];
    ASSERT_EQ(MMultiByteToWide(0, text, -1, wide, 16), 6);
    EXPECT_EQ(std::u16string(wide), expected);
    // With an explicit length only that many bytes are converted and no terminator is added to the
    // count, unlike with -1.
    EXPECT_EQ(MMultiByteToWide(1, text, 1, wide, 16), 1);  // OEM is UTF-8 too
    EXPECT_EQ(MMultiByteToWide(0, text, -1, wide, 5), 0);  // too small
    EXPECT_EQ(MMultiByteToWide(2, text, -1, wide, 16), 0); // unknown selector

    char back[32];
    // The characters take 1, 2, 3 and 4 bytes in UTF-8, which is 10, and the terminator makes 11.
    ASSERT_EQ(MWideToMultiByte(0, wide, -1, back, sizeof(back)), 11);
    EXPECT_STREQ(back, text);

    // Malformed input never reads past the given length and becomes U+FFFD.
    const char bad[] = {'x', '\xE2', '\x82'};
    ASSERT_EQ(MMultiByteToWide(0, bad, 3, wide, 16), 2);
    EXPECT_EQ(wide[1], 0xFFFD);
    // A high surrogate without its partner. Its replacement takes 3 bytes and the y one, which
    // gives 4.
    const MWChar lone[] = {0xD800, u'y'};
    ASSERT_EQ(MWideToMultiByte(0, lone, 2, back, sizeof(back)), 4);
    // The string is built with its length because a conversion with an explicit length does not
    // count a terminator.
    EXPECT_EQ(std::string(back, 4), "\xEF\xBF\xBDy");
}

TEST(WideText, CompareSearchAndNumbers)
{
    EXPECT_EQ(MWcsLen(u"hello"), 5u);
    EXPECT_EQ(MWcsICmp(u"Content-Type", u"content-type"), 0);
    EXPECT_LT(MWcsICmp(u"abc", u"abd"), 0);
    EXPECT_GT(MWcsCmp(u"\u00E9", u"z"), 0); // unsigned units
    // Only the first 2 units are compared, so the differing x and y do not matter.
    EXPECT_EQ(MWcsNICmp(u"ABx", u"aby", 2), 0);
    const MWChar *text = u"one/two/three";
    // The slashes stand at 3 and 7 and the text is 13 units long. An empty search text matches at
    // the start, and a search for 0 finds the terminator at 13.
    EXPECT_EQ(MWcsStr(text, u"two"), text + 4);
    EXPECT_EQ(MWcsStr(text, u""), text);
    EXPECT_EQ(MWcsStr(text, u"four"), nullptr);
    EXPECT_EQ(MWcsChr(text, u'/'), text + 3);
    EXPECT_EQ(MWcsRChr(text, u'/'), text + 7);
    EXPECT_EQ(MWcsChr(text, 0), text + 13);

    MWChar buffer[32];
    MWcsCpy(buffer, u"ab");
    MWcsCat(buffer, u"cd");
    EXPECT_EQ(std::u16string(buffer), u"abcd");
    MWcsNCpy(buffer, u"xy", 5);
    EXPECT_EQ(buffer[1], u'y');
    EXPECT_EQ(buffer[4], 0);

    // Leading spaces are skipped and reading stops at the first character that is not a digit.
    EXPECT_EQ(MWtoi(u"  -42abc"), -42);
    // The value does not fit into 32 bits, so a conversion that went through int would lose it.
    EXPECT_EQ(MWtoi64(u"9000000000"), 9000000000LL);
    MWChar *end = nullptr;
    const MWChar *hex = u"ff\u00E9";
    // Parsing stops at the character that is no hexadecimal digit, and end is left pointing at it
    // inside the source text.
    EXPECT_EQ(MWcsToUL(hex, &end, 16), 255ul);
    EXPECT_EQ(end, hex + 2);

    MWChar formatted[64];
    // The format is 16-bit text, but %s takes a narrow string here. The result counts 3 units
    // without the terminator.
    EXPECT_EQ(MSwprintf(formatted, u"%d-%s", 7, "x"), 3);
    EXPECT_EQ(std::u16string(formatted), u"7-x");
}

TEST(NarrowText, CaseInsensitiveCompareAndNumbers)
{
    EXPECT_EQ(MStrICmp("HOST", "host"), 0);
    EXPECT_EQ(MStrNICmp("HOSTx", "hosty", 4), 0);
    EXPECT_EQ(MAtoi64("-9000000000"), -9000000000LL);
    char *end = nullptr;
    // 1a in base 16 is 26, and end is left at the first character that was not used.
    EXPECT_EQ(MStrToUL("1a!", &end, 16), 26ul);
    EXPECT_EQ(*end, '!');
    // The argument is a format code and not a size. One function answers in bits and the other in
    // bytes: code 5 gives 16 bits and code 0 gives 3 bytes.
    EXPECT_EQ(MPixelFormatBits(5), 16);
    EXPECT_EQ(MPixelFormatBytes(6), 2);
    EXPECT_EQ(MPixelFormatBits(7), 24);
    EXPECT_EQ(MPixelFormatBytes(0), 3);
}

} // namespace
