// URLs: parsing, writing back, escapes, hosts with ports.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "baseutility/uri.h"

namespace
{

// Copies by size, so a zero byte inside the string would show up in a comparison. The null check
// matters because building a std::string from a null pointer is undefined.
std::string Text(const UString &s)
{
    return s.c_str() ? std::string(s.c_str(), s.GetSize()) : std::string();
}

// One URL with the arguments it is parsed with and the result expected. When ok is false, the
// fields after it are null or zero and must not be read; the test returns before it reaches them.
struct ParseRow {
    const char *text;
    int requireHttp;
    uint16_t defaultPort;
    bool ok;
    const char *scheme, *host;
    uint16_t port;
    const char *path, *query, *fragment;
    const char *written; // ToString with the fragment; null: same as text
};

// The row's URL names the case; printed bytes would hold pointers and change
// the test's name from one build to the next.
void PrintTo(const ParseRow &row, std::ostream *os)
{
    *os << row.text << " requireHttp=" << row.requireHttp << " defaultPort=" << row.defaultPort;
}

const ParseRow kParseRows[] = {
    {"http://192.168.0.5:49152/desc.xml", 1, 0, true, "http", "192.168.0.5", 49152, "/desc.xml", "", "",
     nullptr},
    {"http://host", 0, 0, true, "http", "host", 0, "/", "", "", "http://host/"},
    {"http://host:80", 0, 0, true, "http", "host", 80, "/", "", "", "http://host:80/"},
    {"http://host", 0, 80, true, "http", "host", 80, "/", "", "", "http://host:80/"},
    {"http://host:8080/", 0, 80, true, "http", "host", 8080, "/", "", "", nullptr},
    {"HTTP://Host/", 1, 0, true, "http", "Host", 0, "/", "", "", "http://Host/"},
    {"ftp://files/a", 0, 21, true, "ftp", "files", 21, "/a", "", "", "ftp://files:21/a"},
    {"http://h/a%20b", 0, 0, true, "http", "h", 0, "/a b", "", "", nullptr},
    {"http://h/\xE4", 0, 0, true, "http", "h", 0, "/\xE4", "", "", "http://h/%E4"},
    {"http://h/p?x=%41&y=1 2", 0, 0, true, "http", "h", 0, "/p", "x=%41&y=1 2", "",
     "http://h/p?x=%41&y=1%202"},
    {"http://h/p#fr%41g", 0, 0, true, "http", "h", 0, "/p", "", "frAg", "http://h/p#frAg"},
    {"http://h/p?q#f?#", 0, 0, true, "http", "h", 0, "/p", "q", "f?#", "http://h/p?q#f?#"},
    {"http://h/{x}|^`", 0, 0, true, "http", "h", 0, "/{x}|^`", "", "", "http://h/%7Bx%7D%7C%5E%60"},
    {"http://239.255.255.250:1900/*", 0, 0, true, "http", "239.255.255.250", 1900, "/*", "", "", nullptr},
    {"http://host:65535/", 0, 0, true, "http", "host", 65535, "/", "", "", nullptr},
    {"http://host:65536/", 0, 0, false, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr},
    {"http://host:8x/", 0, 0, false, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr},
    {"ftp://files/a", 1, 0, false, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr},
    {"http:/host/", 0, 0, false, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr},
    {"http:host", 0, 0, false, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr},
    {"ht_tp://host/", 0, 0, false, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr},
    {"no scheme at all", 0, 0, false, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr},
};

class UrlParse : public ::testing::TestWithParam<ParseRow>
{
};

TEST_P(UrlParse, ParsesAndWritesBack)
{
    const ParseRow &r = GetParam();
    std::unique_ptr<UUrl> url(UUrl::NewFromString(r.text, r.requireHttp, r.defaultPort));
    if (!r.ok) {
        EXPECT_EQ(url, nullptr);
        return;
    }
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(Text(url->GetScheme()), r.scheme);
    EXPECT_EQ(url->IsHttp(), std::string(r.scheme) == "http");
    EXPECT_EQ(Text(url->GetHost()), r.host);
    EXPECT_EQ(url->GetPort(), r.port);
    EXPECT_EQ(Text(url->GetPath()), r.path);
    EXPECT_EQ(Text(url->GetQuery()), r.query);
    EXPECT_EQ(Text(url->GetFragment()), r.fragment);
    UString out;
    ASSERT_EQ(url->ToString(out, 1), 0);
    // A null written field demands an exact round trip back to the input text.
    EXPECT_EQ(Text(out), r.written ? r.written : r.text);

    // The copy is held against the written form rather than the input, so rows whose text gets
    // normalised can be checked the same way.
    std::unique_ptr<UUrl> copy(UUrl::NewCopy(*url));
    ASSERT_NE(copy, nullptr);
    UString copied;
    copy->ToString(copied, 1);
    EXPECT_EQ(Text(copied), Text(out));
}

INSTANTIATE_TEST_SUITE_P(Table, UrlParse, ::testing::ValuesIn(kParseRows));

// A failed parse leaves the object partly filled: the host is already stored when 65536 is
// refused, and the port stays 0 instead of falling back to the default 80.
TEST(Url, FailedParseLeavesPortZero)
{
    UUrl url;
    EXPECT_EQ(url.Construct("http://host:65536/", 0, 80), -10200);
    EXPECT_EQ(url.GetPort(), 0);
    EXPECT_EQ(Text(url.GetHost()), "host");
    // Null text returns 0, so a zero result alone does not mean that a URL was parsed.
    EXPECT_EQ(url.Construct(nullptr, 0, 80), 0);
}

// Parsing accepts more than IsValid does. A URL with port 0 or an empty host still yields an
// object, and only IsValid tells it apart from one that has both.
TEST(Url, ValidityAndRequestTargets)
{
    std::unique_ptr<UUrl> noPort(UUrl::NewFromString("http://host", 0, 0));
    EXPECT_FALSE(noPort->IsValid());
    std::unique_ptr<UUrl> noHost(UUrl::NewFromString("http://:80/", 0, 0));
    ASSERT_NE(noHost, nullptr);
    EXPECT_FALSE(noHost->IsValid());
    std::unique_ptr<UUrl> good(UUrl::NewFromString("http://h:80/p#frag", 0, 0));
    EXPECT_TRUE(good->IsValid());

    // The same string is reused for each form, which relies on every call replacing the old
    // contents instead of appending. The last argument decides whether the fragment is written.
    UString out;
    good->ToRequestString(out, 0);
    EXPECT_EQ(Text(out), "/p");
    good->ToRequestString(out, 1);
    EXPECT_EQ(Text(out), "/p#frag");
    // Port 80 equals the default passed in, so it is dropped here, whereas the plain ToString
    // below keeps it.
    good->ToStringWithDefaultPort(out, 80, 0);
    EXPECT_EQ(Text(out), "http://h/p");
    good->ToString(out, 0);
    EXPECT_EQ(Text(out), "http://h:80/p");
}

// Parts are joined as given: the path "*" gets no leading slash, so the full URL reads "1900*"
// while the request string is just "*".
TEST(Url, BuiltFromParts)
{
    std::unique_ptr<UUrl> ssdp(UUrl::NewFromParts("239.255.255.250", 1900, "*", nullptr, nullptr));
    ASSERT_NE(ssdp, nullptr);
    UString out;
    ssdp->ToString(out, 1);
    EXPECT_EQ(Text(out), "http://239.255.255.250:1900*");
    ssdp->ToRequestString(out, 0);
    EXPECT_EQ(Text(out), "*");
    // With a null path the result is "/", and the query and fragment passed along with it are
    // dropped.
    std::unique_ptr<UUrl> empty(UUrl::NewFromParts("10.0.0.1", 8080, nullptr, "ignored", "ignored"));
    empty->ToString(out, 1);
    EXPECT_EQ(Text(out), "http://10.0.0.1:8080/");
}

// The host is cut at the colon even if no port can be read after it, and the call still returns 0.
// Blanks before the digits are skipped and text after them is ignored, so ": \t99z" gives 99.
// 70000 is reduced to 16 bits, 70000 - 65536 = 4464, while 99999999999 leaves the port as it was.
TEST(Url, SetHostWithPorts)
{
    struct Row {
        const char *text;
        const char *host;
        uint16_t port;
    } rows[] = {
        {"10.0.0.1:8080", "10.0.0.1", 8080},      {"10.0.0.1:abc", "10.0.0.1", 77},
        {"10.0.0.1:70000", "10.0.0.1", 4464},     {"10.0.0.1: \t99z", "10.0.0.1", 99},
        {"10.0.0.1:99999999999", "10.0.0.1", 77}, {"name", "name", 77},
    };
    for (const Row &r : rows) {
        UUrl url;
        // Presetting 77 makes an untouched port distinguishable from one that was set to 0.
        url.SetPort(77);
        EXPECT_EQ(url.SetHost(r.text), 0);
        EXPECT_EQ(Text(url.GetHost()), r.host) << r.text;
        EXPECT_EQ(url.GetPort(), r.port) << r.text;
    }
}

// SetPathPlus replaces path, query and fragment together, so the old "?q#f" disappears even though
// the new reference has neither. Because the path is unescaped, "%2F" can no longer be told from a
// real slash afterwards.
TEST(Url, PathPlusRelativeReferences)
{
    UUrl url;
    ASSERT_EQ(url.Construct("http://h:1/old?q#f", 0, 0), 0);
    EXPECT_EQ(url.SetPathPlus("/new%2Fpath"), 0);
    EXPECT_EQ(Text(url.GetPath()), "/new/path");
    EXPECT_FALSE(url.HasQuery());
    EXPECT_FALSE(url.HasFragment());
    EXPECT_EQ(url.SetPathPlus("?only=query"), 0);
    // A reference with only a query leaves the stored path empty; the "/" in the request string
    // below is added on writing.
    EXPECT_EQ(url.GetPath().GetSize(), 0);
    UString out;
    url.ToRequestString(out, 1);
    EXPECT_EQ(Text(out), "/?only=query");
    EXPECT_EQ(url.SetPathPlus(nullptr), -10200);
}

// A percent sign without two hex digits after it is copied as it stands. In "%%41" the first one
// is followed by "%4", so it stays, and "%41" then gives "A". An escaped zero byte is left out,
// turning "a%00b" into "ab".
TEST(Uri, EscapesAndUnescapes)
{
    struct Row {
        const char *in;
        const char *unescaped;
    } rows[] = {
        {"100%", "100%"}, {"%4a%4B", "JK"}, {"%zz%4", "%zz%4"}, {"a%00b", "ab"}, {"%%41", "%A"}, {"", ""},
    };
    for (const Row &r : rows) {
        std::unique_ptr<UString> u(UUri::Unescape(r.in));
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(Text(*u), r.unescaped) << r.in;
    }
    // Only the space is listed for escaping, yet control bytes, 0x7F and 0xFF are escaped as well.
    // The last argument controls the percent sign: 1 turns it into "%25", 0 leaves it alone, as
    // "50%" shows.
    std::unique_ptr<UString> e(UUri::Escape("a b%\x7F\x01\xFF", " ", 1));
    EXPECT_EQ(Text(*e), "a%20b%25%7F%01%FF");
    std::unique_ptr<UString> keep(UUri::Escape("50%", "", 0));
    EXPECT_EQ(Text(*keep), "50%");

    // The array has room for the two digits and no terminator, so the string below must be built
    // with an explicit length.
    char hex[2];
    UUri::HexEncodeByte(0xAB, hex, 0);
    EXPECT_EQ(std::string(hex, 2), "ab");
    unsigned char b = 0;
    EXPECT_EQ(UUri::HexDecodePair("%4g", &b), -10200);
    EXPECT_EQ(UUri::IsHttpScheme("HtTp"), 1);
    // The whole scheme has to match, ignoring case; beginning with "http" is not enough.
    EXPECT_EQ(UUri::IsHttpScheme("https"), 0);
}

} // namespace
