// 16-bit (UTF-16, char16_t) text, numbers and formatting, and the code-page
// conversions. wchar_t is 32-bit here, so nothing of the C library's wide
// family can take our text directly: the text routines are our own, numbers
// go through the 8-bit parser (digits, signs and blanks are ASCII), and
// formatting goes through a wchar_t copy.
#include <cstdarg>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "runtime/mplatform.h"

namespace
{

// Handles zero-terminated 16-bit text and converts it to and from UTF-8. Number parsers first
// narrow the text to its ASCII prefix, and comparisons work unit by unit, with case folding
// limited to A to Z. Both conversions go through ConvertText, which checks arguments and lengths
// around a decoder that builds the whole result in memory. Formatting widens the format to
// wchar_t, prints into a growing work copy and turns that back into UTF-16. No state is kept
// between calls.
MWChar FoldAscii(MWChar c)
{
    return (c >= u'A' && c <= u'Z') ? static_cast<MWChar>(c + 32) : c;
}

// The leading ASCII part of a 16-bit text, which is all a number parser reads.
std::string AsciiPrefix(const MWChar *text)
{
    std::string out;
    for (; *text != 0 && *text < 0x80; ++text) {
        out.push_back(static_cast<char>(*text));
    }
    return out;
}

// Compares instead of subtracting, so the result is exactly -1, 0 or 1. The order is by code unit,
// not by language rules.
int CompareUnits(MWChar a, MWChar b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Writes one unit, or a surrogate pair from 0x10000 up: U+1F600 leaves 0xF600, which splits into
// 0xD83D and 0xDE00. Callers filter out surrogates and values above 0x10FFFF first, as nothing is
// checked here.
void AppendUtf16(std::u16string *out, char32_t cp)
{
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out->push_back(static_cast<char16_t>(cp));
    }
}

// The lead byte carries the top bits and each later byte six more: U+20AC becomes E2 82 AC.
// Callers must pass a valid code point.
void AppendUtf8(std::string *out, char32_t cp)
{
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

constexpr char32_t kReplacement = 0xFFFD;

// Decodes UTF-8; each malformed or cut sequence becomes one U+FFFD.
std::u16string DecodeUtf8(const unsigned char *s, size_t length)
{
    std::u16string out;
    size_t i = 0;
    while (i < length) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        size_t need = 0;
        char32_t cp = 0;
        char32_t min = 0;
        // The lead byte sets how many bytes follow and the smallest value that needs that length.
        // C0 and C1 could only start overlong forms, and F5 and up would pass U+10FFFF, so they
        // fall to the replacement branch along with stray continuation bytes.
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1, cp = b & 0x1F, min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2, cp = b & 0x0F, min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3, cp = b & 0x07, min = 0x10000;
        } else {
            AppendUtf16(&out, kReplacement);
            ++i;
            continue;
        }
        size_t j = 1;
        // Stops at the first byte that is not a continuation, or at the end of the input, so j
        // counts the bytes accepted, lead included.
        for (; j <= need && i + j < length && (s[i + j] & 0xC0) == 0x80; ++j) {
            cp = (cp << 6) | (s[i + j] & 0x3F);
        }
        // A j not above need means the sequence was cut; the other tests reject overlong forms,
        // values out of range and encoded surrogates. For E0 80 80 the value 0 is below 0x800, so
        // the three bytes give one replacement.
        if (j <= need || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            AppendUtf16(&out, kReplacement);
            // Skips only the accepted bytes, so the byte that broke the sequence is decoded
            // afresh: E2 82 41 gives U+FFFD and then "A".
            i += j;
            continue;
        }
        AppendUtf16(&out, cp);
        i += need + 1;
    }
    return out;
}

// Decodes UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string EncodeUtf8(const MWChar *s, size_t length)
{
    std::string out;
    for (size_t i = 0; i < length; ++i) {
        char32_t cp = s[i];
        // The bound on i + 1 keeps a high surrogate in the last unit from reading past the source;
        // it is then treated as a lone one.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < length && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            // Each half gives ten bits: D83D DE00 becomes 0x10000 + 0xF400 + 0x200, which is
            // 0x1F600. The extra step of i uses up the second half.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        AppendUtf8(&out, cp);
    }
    return out;
}

// The selector is only checked for validity; both accepted values lead to the same UTF-8
// conversion.
bool KnownSelector(int selector)
{
    return selector == 0 || selector == 1;
}

// The contract both code-page conversions keep: a known selector; a source of
// sourceLength units or, for -1, up to and with its terminator; with
// destinationLength 0 the units the text needs, otherwise the units written;
// 0 for bad arguments or a destination too small for the whole text.
template <class From, class To, class Convert>
int ConvertText(int selector, const From *source, int sourceLength, To *destination, int destinationLength,
                Convert convert)
{
    if (!KnownSelector(selector) || source == nullptr || sourceLength == 0 || sourceLength < -1 ||
        destinationLength < 0 || (destination == nullptr && destinationLength > 0)) {
        return 0;
    }
    // With -1 the terminator is converted too, so "ab" counts as 3 units and the output ends in
    // zero. With an explicit length no terminator is added unless the source range contains one.
    const size_t length =
        sourceLength == -1 ? std::char_traits<From>::length(source) + 1 : static_cast<size_t>(sourceLength);
    const auto text = convert(source, length);
    // The result is returned as an int, so a longer text is refused before the casts below.
    if (text.size() > static_cast<size_t>(INT32_MAX)) {
        return 0;
    }
    if (destinationLength == 0) {
        return static_cast<int>(text.size());
    }
    // The size is checked before anything is copied, so a destination that is too small is left
    // untouched.
    if (text.size() > static_cast<size_t>(destinationLength)) {
        return 0;
    }
    text.copy(destination, text.size());
    return static_cast<int>(text.size());
}

} // namespace

extern "C" {

int MWtoi(const MWChar *text)
{
    return std::atoi(AsciiPrefix(text).c_str());
}
long MWtol(const MWChar *text)
{
    return std::atol(AsciiPrefix(text).c_str());
}
int64_t MWtoi64(const MWChar *text)
{
    return std::strtoll(AsciiPrefix(text).c_str(), nullptr, 10);
}

unsigned long MWcsToUL(const MWChar *text, MWChar **end, int base)
{
    const std::string prefix = AsciiPrefix(text);
    char *stop = nullptr;
    const unsigned long value = std::strtoul(prefix.c_str(), &stop, base);
    // Each prefix character stands for one 16-bit unit, so an offset in the prefix is also the
    // offset in the text. For "12x" in base 10, end points at the x.
    if (end != nullptr) {
        *end = const_cast<MWChar *>(text) + (stop - prefix.c_str());
    }
    return value;
}

size_t MWcsLen(const MWChar *text)
{
    size_t n = 0;
    while (text[n] != 0) {
        ++n;
    }
    return n;
}

// An empty search text matches at the start. The inner loop cannot run past the end of text,
// because the terminator there differs from any unit of search still to be matched.
MWChar *MWcsStr(const MWChar *text, const MWChar *search)
{
    const size_t n = MWcsLen(search);
    for (;; ++text) {
        size_t i = 0;
        while (i < n && text[i] == search[i]) {
            ++i;
        }
        if (i == n) {
            return const_cast<MWChar *>(text);
        }
        if (*text == 0) {
            return nullptr;
        }
    }
}

// The match is tested before the end, so searching for 0 returns the terminator's position rather
// than null.
MWChar *MWcsChr(const MWChar *text, MWChar character)
{
    for (;; ++text) {
        if (*text == character) {
            return const_cast<MWChar *>(text);
        }
        if (*text == 0) {
            return nullptr;
        }
    }
}

// Remembers the latest match while walking to the end; the terminator is compared as well, so
// searching for 0 finds it.
MWChar *MWcsRChr(const MWChar *text, MWChar character)
{
    const MWChar *found = nullptr;
    for (;; ++text) {
        if (*text == character) {
            found = text;
        }
        if (*text == 0) {
            return const_cast<MWChar *>(found);
        }
    }
}

MWChar *MWcsCpy(MWChar *destination, const MWChar *source)
{
    MWChar *out = destination;
    // The assignment happens before the test, so the terminator is copied too. The destination
    // needs room for it and must not overlap the source.
    while ((*out++ = *source++) != 0) {
    }
    return destination;
}

MWChar *MWcsCat(MWChar *destination, const MWChar *source)
{
    MWcsCpy(destination + MWcsLen(destination), source);
    return destination;
}

MWChar *MWcsNCpy(MWChar *destination, const MWChar *source, size_t count)
{
    size_t i = 0;
    for (; i < count && source[i] != 0; ++i) {
        destination[i] = source[i];
    }
    // Fills the rest with zeros: "ab" with count 4 writes a, b, 0, 0. If the source has count or
    // more units, this loop does nothing and the result has no terminator.
    for (; i < count; ++i) {
        destination[i] = 0;
    }
    return destination;
}

int MWcsNCmp(const MWChar *a, const MWChar *b, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        // Stopping at a shared terminator keeps equal texts from being read past their end. If
        // only one text ends here, its 0 sorts first, so "ab" comes before "abc".
        if (a[i] != b[i] || a[i] == 0) {
            return CompareUnits(a[i], b[i]);
        }
    }
    return 0;
}

int MWcsCmp(const MWChar *a, const MWChar *b)
{
    // The limit is never the reason to stop; a difference or the shared terminator ends the
    // comparison.
    return MWcsNCmp(a, b, SIZE_MAX);
}

int MWcsNICmp(const MWChar *a, const MWChar *b, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const MWChar x = FoldAscii(a[i]);
        const MWChar y = FoldAscii(b[i]);
        // The folded units decide the order as well as equality, so "_" (0x5F) sorts before "A",
        // which is compared as 0x61.
        if (x != y || x == 0) {
            return CompareUnits(x, y);
        }
    }
    return 0;
}

int MWcsICmp(const MWChar *a, const MWChar *b)
{
    return MWcsNICmp(a, b, SIZE_MAX);
}

int MSwprintf(MWChar *buffer, const MWChar *format, ...)
{
    if (buffer == nullptr || format == nullptr) {
        return -1;
    }
    std::wstring wideFormat;
    for (const MWChar *p = format; *p != 0; ++p) {
        wideFormat.push_back(static_cast<wchar_t>(*p));
    }
    // The contract leaves the size to the caller; the work copy grows until the
    // text fits, up to a bound that no sane text reaches.
    std::wstring work(256, L'\0');
    int count = -1;
    while (work.size() <= (1u << 22)) {
        va_list arguments;
        // The argument list is restarted on each pass, because a formatting attempt uses it up.
        va_start(arguments, format);
        // A negative result means either too little room or a conversion error, and the two are
        // not told apart. Both lead to a retry with twice the room, from 256 up to 4194304
        // characters, before giving up.
        count = std::vswprintf(work.data(), work.size(), wideFormat.c_str(), arguments);
        va_end(arguments);
        if (count >= 0) {
            break;
        }
        work.resize(work.size() * 2);
    }
    if (count < 0) {
        buffer[0] = 0;
        return -1;
    }
    std::u16string out;
    for (int i = 0; i < count; ++i) {
        const char32_t cp = static_cast<char32_t>(work[static_cast<size_t>(i)]);
        // One wide character above 0xFFFF becomes two units, so the final length can exceed count.
        // Values that are not valid code points are replaced first, as AppendUtf16 requires.
        AppendUtf16(&out, cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF) ? cp : kReplacement);
    }
    for (size_t i = 0; i < out.size(); ++i) {
        buffer[i] = out[i];
    }
    // The caller's buffer must hold out.size() + 1 units; the return value leaves out the
    // terminator.
    buffer[out.size()] = 0;
    return static_cast<int>(out.size());
}

int MMultiByteToWide(int selector, const char *source, int sourceLength, MWChar *destination,
                     int destinationLength)
{
    return ConvertText(selector, source, sourceLength, destination, destinationLength,
                       [](const char *s, size_t length) {
                           // The cast to unsigned char matters: with a signed char, bytes from
                           // 0x80 up would be negative and miss the lead-byte ranges.
                           return DecodeUtf8(reinterpret_cast<const unsigned char *>(s), length);
                       });
}

int MWideToMultiByte(int selector, const MWChar *source, int sourceLength, char *destination,
                     int destinationLength)
{
    // Lengths count 16-bit units on the source side and bytes on the destination side, so a single
    // U+20AC needs a destinationLength of 3.
    return ConvertText(selector, source, sourceLength, destination, destinationLength, EncodeUtf8);
}

} // extern "C"
