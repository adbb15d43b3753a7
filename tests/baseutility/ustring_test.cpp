/*
 * Checks UString and the free number functions through their visible results: return codes,
 * resulting text, buffer capacity and whether a buffer exists at all. The table-driven tests build
 * a new string for each row with Set, make one call and read the text back with StdText. The other
 * tests carry one object through several calls, so a capacity or text expected there depends on
 * the calls before it and the order of those lines matters. Text after a failed call is often
 * checked too, since a refused operation has to leave the old content alone.
 */
#include "baseutility/ustring.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "baseutility/upnpresult.h"

namespace
{

// The length comes from GetSize and not from the terminator, so zero bytes inside the text take
// part in a comparison. A missing buffer becomes "<null>", which keeps it apart from an empty
// string in failure messages.
std::string StdText(const UString &s)
{
    return s.c_str() == nullptr ? std::string("<null>")
                                : std::string(s.c_str(), static_cast<size_t>(s.GetSize()));
}

// ASSERT_EQ returns from the function it stands in, which must therefore be void. On failure it
// leaves only this helper: the calling test is marked as failed but runs on.
void Set(UString &s, const char *text)
{
    ASSERT_EQ(s.Construct(text), UPNP_OK);
}

TEST(UStringState, EmptyNullAndConstructRules)
{
    UString fresh;
    EXPECT_EQ(fresh.c_str(), nullptr);
    EXPECT_EQ(fresh.GetSize(), 0);
    EXPECT_EQ(fresh.GetCapacity(), 0);

    UString s;
    // Constructing from null is not the same as doing nothing: it allocates one byte for the
    // terminator, so the pointer is no longer null although the size is still 0.
    ASSERT_EQ(s.Construct(nullptr), UPNP_OK);
    ASSERT_NE(s.c_str(), nullptr);
    EXPECT_STREQ(s.c_str(), "");
    EXPECT_EQ(s.GetCapacity(), 1);

    // Exact-size buffers, reused when the new text fits.
    Set(s, "hello");
    // Five characters plus the terminator make 6. "hi" needs only 3 and so keeps that buffer,
    // while "longer text" needs 11 + 1 and forces a new one of 12.
    EXPECT_EQ(s.GetCapacity(), 6);
    Set(s, "hi");
    EXPECT_EQ(s.GetCapacity(), 6);
    EXPECT_EQ(StdText(s), "hi");
    Set(s, "longer text");
    EXPECT_EQ(s.GetCapacity(), 12);

    ASSERT_EQ(s.ConstructN("abcdef", 3), UPNP_OK);
    EXPECT_EQ(StdText(s), "abc");
    // A count of zero does not reuse the buffer. It held "abc" and its terminator, so at least 4
    // bytes, and the capacity still drops to 1.
    ASSERT_EQ(s.ConstructN("abcdef", 0), UPNP_OK);
    EXPECT_EQ(s.GetCapacity(), 1);

    // Clear goes back to the state of a fresh object, with a null pointer and not an empty text.
    s.Clear();
    EXPECT_EQ(s.c_str(), nullptr);
}

TEST(UStringState, ConstructFromOwnTextAndAssignToSelf)
{
    UString s;
    Set(s, "abcdef");
    // The source lies inside the buffer that is being overwritten.
    ASSERT_EQ(s.Construct(s.c_str() + 2), UPNP_OK);
    // Index 2 of "abcdef" starts "cdef". Releasing or overwriting the buffer before the source has
    // been read would lose these characters.
    EXPECT_EQ(StdText(s), "cdef");
    EXPECT_EQ(s.Assign(s), UPNP_OK);
    EXPECT_EQ(StdText(s), "cdef");

    // NewCopy and NewN return heap objects that the caller must delete, hence the unique_ptr. The
    // pointer comparison below shows that the copy has a buffer of its own.
    std::unique_ptr<UString> copy(UString::NewCopy(s));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(StdText(*copy), "cdef");
    EXPECT_NE(copy->c_str(), s.c_str());
    std::unique_ptr<UString> n(UString::NewN("xyz", 2));
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(StdText(*n), "xy");
}

TEST(UStringAppend, RulesAndCapacities)
{
    UString s;
    // Appending nothing is reported as an error, not as a successful no-op, and it does not create
    // a buffer on a fresh string.
    EXPECT_EQ(s.Append(""), UPNP_E_GENERAL);
    EXPECT_EQ(s.Append(nullptr), UPNP_E_GENERAL);
    EXPECT_EQ(s.c_str(), nullptr);

    Set(s, "ab");
    EXPECT_EQ(s.Append(""), UPNP_E_GENERAL);
    EXPECT_EQ(StdText(s), "ab");
    ASSERT_EQ(s.Append("cd"), UPNP_OK);
    // Append allocates exactly what is needed: 2 + 2 characters and the terminator make 5.
    EXPECT_EQ(s.GetCapacity(), 5);
    ASSERT_EQ(s.AppendChar('e'), UPNP_OK);
    // The buffer of 5 is full with "abcd" and its terminator, so AppendChar has to grow it. It
    // adds 500 bytes at once, which lets a run of single characters go on without a reallocation
    // per call.
    EXPECT_EQ(s.GetCapacity(), 5 + 500);
    EXPECT_EQ(StdText(s), "abcde");
    ASSERT_EQ(s.AppendReserve("f", 10), UPNP_OK); // fits: no new buffer
    EXPECT_EQ(s.GetCapacity(), 505);

    UString t;
    Set(t, "x");
    ASSERT_EQ(t.AppendReserve("yz", 0), UPNP_OK); // at least new length + 1
    // A reserve of 0 is raised to the real need: "xyz" and its terminator take 4 bytes.
    EXPECT_EQ(t.GetCapacity(), 4);
    ASSERT_EQ(t.AppendString(s), UPNP_OK);
    EXPECT_EQ(StdText(t), "xyzabcdef");
}

TEST(UStringAppend, OwnTextWhileTheBufferMoves)
{
    UString s;
    Set(s, "abc");
    // Capacity is exact, so this append reallocates while reading from the
    // old buffer.
    ASSERT_EQ(s.Append(s.c_str()), UPNP_OK);
    EXPECT_EQ(StdText(s), "abcabc");
    // Both ends of the range count, so 1 to 2 picks "bc" out of "abcabc". The source is again the
    // string's own buffer, and the result needs 8 + 1 bytes.
    ASSERT_EQ(s.AppendRange(s.c_str(), 1, 2), UPNP_OK);
    EXPECT_EQ(StdText(s), "abcabcbc");
}

TEST(UStringAppend, Utf8Encoding)
{
    // The rows stand on both sides of the points where the encoded length changes: 0x7F and 0x80,
    // 0x7FF and 0x800, 0xFFFF and 0x10000. As an example, 0x20AC splits into the bits 0010, 000010
    // and 101100, which give E2, 82 and AC. Values below zero or above 0x10FFFF append nothing.
    struct Row {
        int32_t codePoint;
        const char *bytes;
    } rows[] = {
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x20AC, "\xE2\x82\xAC"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0x110000, ""},
        {-1, ""},
    };
    for (const Row &row : rows) {
        UString s;
        // The leading character shows that the encoder appends to existing text, and that a
        // rejected code point leaves this text as it was.
        Set(s, "<");
        s.AppendUtf8Char(row.codePoint);
        EXPECT_EQ(StdText(s), std::string("<") + row.bytes) << "code point " << row.codePoint;
    }
}

TEST(UStringAppend, RangeAndNumbers)
{
    // The bounds are inclusive: 1 to 3 of "hello" is "ell", and 2 to 2 is one character. The last
    // valid index is 4, so an end of 5 is refused as a whole and not clipped.
    struct Row {
        const char *src;
        int32_t from, to;
        int32_t result;
        const char *text;
    } rows[] = {
        {"hello", 1, 3, UPNP_OK, "=ell"},      {"hello", 2, 2, UPNP_OK, "=l"},
        {"hello", 0, 4, UPNP_OK, "=hello"},    {"hello", 3, 1, UPNP_E_GENERAL, "="},
        {"hello", -1, 2, UPNP_E_GENERAL, "="}, {"hello", 0, -1, UPNP_E_GENERAL, "="},
        {"", 0, 0, UPNP_E_GENERAL, "="},       {nullptr, 0, 0, UPNP_E_GENERAL, "="},
        {"hello", 2, 5, UPNP_E_GENERAL, "="}, // would read past the end of src
    };
    for (const Row &row : rows) {
        UString s;
        Set(s, "=");
        EXPECT_EQ(s.AppendRange(row.src, row.from, row.to), row.result) << row.from << ".." << row.to;
        EXPECT_EQ(StdText(s), row.text);
    }

    UString n;
    Set(n, "v=");
    n.AppendInt64(INT64_MIN);
    n.AppendChar(',');
    n.AppendInt64(0);
    n.AppendChar(',');
    n.AppendUInt64(UINT64_MAX);
    EXPECT_EQ(StdText(n), "v=-9223372036854775808,0,18446744073709551615");

    UString t;
    // The old content shows that the conversion functions replace the target, unlike AppendInt64
    // and AppendUInt64 above.
    Set(t, "stale");
    ASSERT_EQ(Int64ToString(-42, t), UPNP_OK);
    EXPECT_EQ(StdText(t), "-42");
    ASSERT_EQ(UInt64ToString(1234567890123ULL, t), UPNP_OK);
    EXPECT_EQ(StdText(t), "1234567890123");
}

TEST(UStringEdit, ResizeCaseAndTrim)
{
    UString s;
    // Without a buffer there is nothing to convert, and that counts as an error here. Trim, at the
    // end of this test, accepts the same state.
    EXPECT_EQ(s.ToLowercase(), UPNP_E_GENERAL);
    Set(s, "abcdef");
    ASSERT_EQ(s.resize(2), UPNP_OK);
    EXPECT_EQ(StdText(s), "ab");
    // Growing back inside the buffer shows zeros, not the old "cdef".
    ASSERT_EQ(s.resize(4), UPNP_OK);
    EXPECT_EQ(s.GetSize(), 4);
    EXPECT_EQ(std::string(s.c_str(), 4), std::string("ab\0\0", 4));
    ASSERT_EQ(s.resize(10), UPNP_OK);
    EXPECT_EQ(s.GetSize(), 10);
    // Ten characters plus the terminator. The old text must move to the new buffer, and the added
    // part must be zero, which the next two checks sample at index 1 and index 9.
    EXPECT_EQ(s.GetCapacity(), 11);
    EXPECT_EQ(s.c_str()[1], 'b');
    EXPECT_EQ(s.c_str()[9], '\0');
    // A negative size is ignored but still reported as success, so the return value does not tell
    // whether the size changed.
    EXPECT_EQ(s.resize(-3), UPNP_OK);
    EXPECT_EQ(s.GetSize(), 10);

    UString mixed;
    Set(mixed, "MiXeD-\xC3\x89t\xC3\xA9 09");
    UString lower;
    // This overload writes to another string and must leave its source unchanged. The overload
    // without an argument, used below for uppercase, converts in place.
    ASSERT_EQ(mixed.ToLowercase(lower), UPNP_OK);
    EXPECT_EQ(StdText(lower), "mixed-\xC3\x89t\xC3\xA9 09"); // non-ASCII bytes untouched
    EXPECT_EQ(StdText(mixed), "MiXeD-\xC3\x89t\xC3\xA9 09");
    ASSERT_EQ(mixed.ToUppercase(), UPNP_OK);
    EXPECT_EQ(StdText(mixed), "MIXED-\xC3\x89T\xC3\xA9 09");

    // The second column is a set of characters, not a word to remove: blanks and tabs go in
    // whatever order they come. Only the ends are cut, so "--a-b--" keeps its inner hyphen.
    struct Row {
        const char *text;
        const char *chars;
        const char *result;
    } rows[] = {
        {" \t x \t", " \t", "x"}, {"  ", " \t", ""}, {"xx", " ", "xx"},
        {"--a-b--", "-", "a-b"},  {"", " ", ""},
    };
    for (const Row &row : rows) {
        UString t;
        Set(t, row.text);
        ASSERT_EQ(t.Trim(row.chars), UPNP_OK);
        EXPECT_EQ(StdText(t), row.result) << "'" << row.text << "'";
    }
    UString empty;
    // Trimming a string without a buffer succeeds and must not allocate one.
    EXPECT_EQ(empty.Trim(" "), UPNP_OK);
    EXPECT_EQ(empty.c_str(), nullptr);
}

TEST(UStringSearch, ForwardAndBackward)
{
    UString abc;
    Set(abc, "abcabc");
    UString empty;

    // The calls run while the table is being filled, and the loop only compares. Forward offsets
    // count from the front. Backward offsets count from the end: offset 3 of six characters starts
    // ReverseFindChar at index 2, so it finds 0 and not 3. Failure values differ by method:
    // FindFrom and FindCharFrom give -1, Find gives UPNP_E_STR_END when nothing matches, and
    // FindChar gives UPNP_E_STR_MISMATCH.
    struct Row {
        const char *what;
        int32_t got;
        int32_t expected;
    } rows[] = {
        {"Find b", abc.Find("b", 0, false), 1},
        {"Find b from 2", abc.Find("b", 2, false), 4},
        {"Find BC ignoring case", abc.Find("BC", 0, true), 1},
        {"Find BC exact", abc.Find("BC", 0, false), UPNP_E_STR_END},
        {"Find x", abc.Find("x", 0, false), UPNP_E_STR_END},
        {"Find at length", abc.Find("a", 6, false), UPNP_E_STR_END},
        {"Find negative", abc.Find("a", -1, false), UPNP_E_STR_NEGATIVE_START},
        {"Find null", abc.Find(nullptr, 0, false), UPNP_E_STR_END},
        {"Find runs off the end", abc.Find("cab", 3, false), UPNP_E_STR_END},
        {"FindChar c", abc.FindChar('c', 0, false), 2},
        {"FindChar C ignoring case", abc.FindChar('C', 3, true), 5},
        {"FindChar absent", abc.FindChar('z', 0, false), UPNP_E_STR_MISMATCH},
        {"FindChar from length", abc.FindChar('a', 6, false), UPNP_E_STR_END},
        {"FindCharFrom", abc.FindCharFrom('a', 1), 3},
        {"FindCharFrom absent", abc.FindCharFrom('z', 0), -1},
        {"FindCharFrom past end", abc.FindCharFrom('a', 6), -1},
        {"FindCharFrom empty", empty.FindCharFrom('a', 0), -1},
        {"FindFrom", abc.FindFrom("ca", 0), 2},
        {"FindFrom later", abc.FindFrom("bc", 2), 4},
        {"FindFrom absent", abc.FindFrom("cc", 0), -1},
        {"ReverseFind a", abc.ReverseFind("a", 0, false), 3},
        {"ReverseFind abc offset 1", abc.ReverseFind("abc", 1, false), 0},
        {"ReverseFind absent", abc.ReverseFind("x", 0, false), UPNP_E_STR_MISMATCH},
        {"ReverseFind empty pattern", abc.ReverseFind("", 0, false), UPNP_E_STR_MISMATCH},
        {"ReverseFind start negative", abc.ReverseFind("abc", 4, false), UPNP_E_STR_END},
        {"ReverseFindChar a", abc.ReverseFindChar('a', 0, false), 3},
        {"ReverseFindChar A offset 3", abc.ReverseFindChar('A', 3, true), 0},
        {"ReverseFindChar absent", abc.ReverseFindChar('z', 0, false), UPNP_E_STR_MISMATCH},
        {"ReverseFindChar start negative", abc.ReverseFindChar('a', 6, false), -1},
    };
    for (const Row &row : rows)
        EXPECT_EQ(row.got, row.expected) << row.what;

    // The match is at index 0, the last position a backward walk reaches. A loop that stopped at
    // index 1 would miss it.
    UString three;
    Set(three, "abc");
    EXPECT_EQ(three.ReverseFind("a", 0, false), 0);
    EXPECT_EQ(three.ReverseFindChar('a', 0, false), 0);
}

TEST(UStringSearch, StartsAndEnds)
{
    // A match is reported as 1. A text too short for the pattern gives UPNP_E_STR_END, while a
    // differing character gives UPNP_E_STR_MISMATCH. An offset equal to the length is still valid,
    // and there the empty pattern matches.
    struct Row {
        const char *text;
        const char *pattern;
        bool ignoreCase;
        int32_t offset;
        int32_t expected;
    } starts[] = {
        {"ab", "abc", false, 0, UPNP_E_STR_END},
        {"abd", "abc", false, 0, UPNP_E_STR_MISMATCH},
        {"abc", "AB", true, 0, 1},
        {"abc", "AB", false, 0, UPNP_E_STR_MISMATCH},
        {"abc", "abc", false, 0, 1},
        {"abc", "bc", false, 1, 1},
        {"abc", "", false, 3, 1},
        {"abc", nullptr, false, 0, UPNP_E_STR_NULL_PATTERN},
        {"abc", "c", false, 4, UPNP_E_STR_END}, // an offset past the end is not read
    };
    for (const Row &row : starts) {
        UString s;
        Set(s, row.text);
        EXPECT_EQ(s.StartsWithAt(row.pattern, row.ignoreCase, row.offset), row.expected)
            << row.text << " / " << (row.pattern ? row.pattern : "null");
    }

    UString s;
    Set(s, "index.HTML");
    EXPECT_EQ(s.EndsWith(".html", true), 1);
    EXPECT_EQ(s.EndsWith(".html", false), UPNP_E_STR_MISMATCH);
    EXPECT_EQ(s.EndsWith("a-very-long-index.HTML", false), UPNP_E_STR_END);
    EXPECT_EQ(s.EndsWith(nullptr, false), UPNP_E_STR_NULL_PATTERN);
}

TEST(UStringEdit, CopyOut)
{
    UString abc;
    Set(abc, "abc");
    // The output size includes the terminator. From position 1 a count of 10 is clipped to "bc",
    // which needs 3 bytes; with 2 the call fails and gives an empty string instead of a cut one. A
    // count of zero fails as well.
    struct Row {
        int32_t pos, count, outSize;
        int32_t result;
        const char *out;
    } rows[] = {
        {1, 10, 3, 1, "bc"}, {1, 10, 2, 0, ""},  {0, 2, 10, 1, "ab"}, {2, 1, 2, 1, "c"},
        {3, 1, 10, 0, ""},   {-1, 1, 10, 0, ""}, {0, 0, 10, 0, ""},
    };
    for (const Row &row : rows) {
        char out[16];
        // The filler leaves no terminator in the array, so the comparison holds only if CopyOut
        // writes one itself, on failure too.
        memset(out, 'X', sizeof(out));
        EXPECT_EQ(abc.CopyOut(row.pos, row.count, out, row.outSize), row.result)
            << row.pos << "," << row.count;
        EXPECT_STREQ(out, row.out);
    }
    EXPECT_EQ(abc.CopyOut(0, 1, nullptr, 10), 0);
}

TEST(UStringEdit, Replace)
{
    // Matches are taken from the end: in "aaa" the last two characters are replaced first, giving
    // "ba", where a forward scan would give "ab". An empty search text changes nothing.
    struct Row {
        const char *text;
        const char *find;
        const char *replacement;
        const char *result;
    } rows[] = {
        {"aaa", "aa", "b", "ba"},  {"xaa", "aa", "b", "xb"}, {"a.b.c", ".", "::", "a::b::c"},
        {"a.b.c", ".", "", "abc"}, {"....", ".", "", ""},    {"abc", "x", "y", "abc"},
        {"abc", "abc", "z", "z"},  {"abc", "", "z", "abc"},
    };
    for (const Row &row : rows) {
        UString s;
        Set(s, row.text);
        // Zero means that the arguments were accepted, not that something was replaced: the row
        // that looks for "x" in "abc" returns it too.
        EXPECT_EQ(s.Replace(row.find, row.replacement), 0) << row.text;
        EXPECT_EQ(StdText(s), row.result) << row.text << " " << row.find;
    }
    UString s;
    EXPECT_EQ(s.Replace("a", "b"), 2);
    Set(s, "abc");
    EXPECT_EQ(s.Replace(nullptr, "b"), 2);
    EXPECT_EQ(s.Replace("a", nullptr), 2);
}

// Shared by the signed and unsigned tables. An unsigned value above INT64_MAX is stored as its bit
// pattern and cast back for the comparison. A negative consumed count means that the row does not
// check it.
struct ParseRow {
    const char *text;
    bool lenient;
    int32_t result;
    int64_t value;
    int32_t consumed;
};

TEST(UStringNumbers, StrToInt64)
{
    // Strict parsing accepts only a text that is a number from start to end. Lenient parsing skips
    // leading blanks and stops at the first character that does not belong to the number. The
    // consumed count includes the blanks and the sign: "\t-3x" gives 3.
    const ParseRow rows[] = {
        {"0", false, UPNP_OK, 0, 1},
        {"42", false, UPNP_OK, 42, 2},
        {"+7", false, UPNP_OK, 7, 2},
        {"-15", false, UPNP_OK, -15, 3},
        {"9223372036854775807", false, UPNP_OK, INT64_MAX, 19},
        {"-9223372036854775808", false, UPNP_OK, INT64_MIN, 20},
        {"9223372036854775808", false, UPNP_E_STR_OUT_OF_RANGE, 0, -1},
        {"-9223372036854775809", false, UPNP_E_STR_OUT_OF_RANGE, 0, -1},
        {"99999999999999999999", false, UPNP_E_STR_OUT_OF_RANGE, 0, -1},
        {"12ab", false, UPNP_E_STR_NOT_NUMBER, 0, -1},
        {"12ab", true, UPNP_OK, 12, 2},
        {"  42", false, UPNP_E_STR_NOT_NUMBER, 0, -1},
        {"  42", true, UPNP_OK, 42, 4},
        {"\t-3x", true, UPNP_OK, -3, 3},
        {"", false, UPNP_E_STR_NOT_NUMBER, 0, -1},
        {"", true, UPNP_E_STR_NOT_NUMBER, 0, -1},
        {"-", false, UPNP_E_STR_NOT_NUMBER, 0, -1},
        {"   ", true, UPNP_E_STR_NOT_NUMBER, 0, -1},
        {"--1", true, UPNP_E_STR_NOT_NUMBER, 0, -1},
        {"x1", true, UPNP_E_STR_NOT_NUMBER, 0, -1},
        {nullptr, true, UPNP_E_STR_NOT_NUMBER, 0, 0},
    };
    for (const ParseRow &row : rows) {
        // No row expects 99 or -7, so a result left unwritten shows up. A failed parse has to set
        // the value to 0, and null text has to set the count to 0.
        int64_t out = 99;
        int32_t consumed = -7;
        EXPECT_EQ(StrToInt64(row.text, out, row.lenient, &consumed), row.result)
            << (row.text ? row.text : "null") << " lenient=" << row.lenient;
        EXPECT_EQ(out, row.value) << (row.text ? row.text : "null");
        if (row.consumed >= 0) {
            EXPECT_EQ(consumed, row.consumed) << (row.text ? row.text : "null");
        }
    }
}

TEST(UStringNumbers, StrToUInt64AndThirtyTwoBit)
{
    // The two values out of range overflow at different steps when digits are added one by one.
    // For the one ending in 616 the multiplication by ten still fits and adding the 6 overflows;
    // for the one ending in 620 the multiplication itself does.
    const ParseRow unsignedRows[] = {
        {"18446744073709551615", false, UPNP_OK, static_cast<int64_t>(UINT64_MAX), 20},
        {"18446744073709551616", false, UPNP_E_STR_OUT_OF_RANGE, 0, -1},
        {"18446744073709551620", false, UPNP_E_STR_OUT_OF_RANGE, 0, -1},
        {"+5", false, UPNP_E_STR_NOT_NUMBER, 0, -1}, // no sign for unsigned
        {"-5", true, UPNP_E_STR_NOT_NUMBER, 0, -1},
        {"7 ", true, UPNP_OK, 7, 1},
    };
    for (const ParseRow &row : unsignedRows) {
        uint64_t out = 99;
        int32_t consumed = -7;
        EXPECT_EQ(StrToUInt64(row.text, out, row.lenient, &consumed), row.result) << row.text;
        EXPECT_EQ(out, static_cast<uint64_t>(row.value)) << row.text;
        if (row.consumed >= 0) {
            EXPECT_EQ(consumed, row.consumed) << row.text;
        }
    }

    // The rejected limits fit in 64 bits, so the narrower range needs its own check: cut to 32
    // bits, 2147483648 would turn into INT32_MIN. A null pointer is accepted for the consumed
    // count.
    const ParseRow int32Rows[] = {
        {"2147483647", false, UPNP_OK, INT32_MAX, -1},
        {"-2147483648", false, UPNP_OK, INT32_MIN, -1},
        {"2147483648", false, UPNP_E_STR_OUT_OF_RANGE, 0, -1},
        {"-2147483649", false, UPNP_E_STR_OUT_OF_RANGE, 0, -1},
        {"12x", false, UPNP_E_STR_NOT_NUMBER, 0, -1},
    };
    for (const ParseRow &row : int32Rows) {
        int32_t out = 99;
        EXPECT_EQ(StrToInt32(row.text, out, row.lenient, nullptr), row.result) << row.text;
        EXPECT_EQ(out, row.value) << row.text;
    }

    // Cut to 32 bits, 4294967296 would be 0, the same value a failure stores, so here only the
    // return code reveals a missing range check.
    const ParseRow uint32Rows[] = {
        {"4294967295", false, UPNP_OK, 4294967295LL, -1},
        {"4294967296", false, UPNP_E_STR_OUT_OF_RANGE, 0, -1},
        {"-1", false, UPNP_E_STR_NOT_NUMBER, 0, -1},
    };
    for (const ParseRow &row : uint32Rows) {
        uint32_t out = 99;
        EXPECT_EQ(StrToUInt32(row.text, out, row.lenient, nullptr), row.result) << row.text;
        EXPECT_EQ(out, static_cast<uint32_t>(row.value)) << row.text;
    }

    UString s;
    Set(s, " 300 apples");
    int32_t i32 = 0;
    EXPECT_EQ(s.ToInteger(i32, true), UPNP_OK);
    EXPECT_EQ(i32, 300);
    EXPECT_EQ(s.ToInteger(i32, false), UPNP_E_STR_NOT_NUMBER);
    UString none;
    int64_t i64 = 5;
    // A string without a buffer is treated as not a number, and the earlier 5 is overwritten with
    // 0.
    EXPECT_EQ(none.ToInt64(i64, true), UPNP_E_STR_NOT_NUMBER);
    EXPECT_EQ(i64, 0);
}

TEST(UStringNumbers, CharCase)
{
    EXPECT_EQ(CharToLower('Q'), 'q');
    EXPECT_EQ(CharToLower('q'), 'q');
    EXPECT_EQ(CharToUpper('z'), 'Z');
    // '@' and '[' are the neighbours of 'A' and 'Z' in ASCII, so they catch a range that is off by
    // one. The byte 0xC9 is negative where char is signed and must come back unchanged.
    EXPECT_EQ(CharToUpper('@'), '@');
    EXPECT_EQ(CharToUpper('['), '[');
    EXPECT_EQ(CharToLower(static_cast<char>(0xC9)), static_cast<char>(0xC9));
}

} // namespace
