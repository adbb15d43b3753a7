/*
 * Converts text between UTF-8, UTF-16 and UTF-32, and reads numbers and matches substrings in
 * UTF-32 text. One strict UTF-8 decoder serves two purposes: it does the real decoding in one
 * direction, and it tests whether a run of byte-sized characters is UTF-8 in disguise. Malformed
 * input is not reported to callers; it turns into Latin-1 characters, U+FFFD or a number read from
 * the valid prefix. The functions share no state, and the number readers do not consult the
 * locale.
 */
#include "textconv.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace
{

// Space plus the range tab to carriage return (9 to 13), the set that isspace accepts in the C
// locale.
bool isBlank(char32_t c)
{
    return c == U' ' || (c >= U'\t' && c <= U'\r');
}

// Appends one character as one to four bytes, so U+00E9 becomes C3 A9 and U+20AC becomes E2 82 AC.
void appendUtf8(std::string &out, char32_t c)
{
    // Surrogates and values past the Unicode range have no UTF-8 form; replacing them keeps the
    // output well formed.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

// Strict decoder: false on any malformed sequence.
bool decodeUtf8(const std::string &text, std::u32string *out)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        // The high bits of the lead byte give the sequence length, and the masked low bits start
        // the value. A stray continuation byte (80 to BF) matches no case and fails.
        const unsigned char b = p[i];
        char32_t c;
        size_t len;
        if (b < 0x80) {
            c = b;
            len = 1;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            len = 2;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            len = 3;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            len = 4;
        } else {
            return false;
        }
        // Checked before the continuation bytes are read, so a sequence cut off at the end fails
        // instead of reading past the text.
        if (n - i < len)
            return false;
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (p[i + k] & 0x3F);
        }
        // Smallest value that needs each length, indexed by length. It rejects overlong forms: C0
        // 80 decodes to 0 with length 2, which is below 0x80.
        static const char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        // Characters are appended as they are decoded, so after a failure `out` still holds the
        // part before the bad sequence.
        out->push_back(c);
        i += len;
    }
    return true;
}

// Reads the leading integer and ignores whatever follows the digits, so "12 345" gives 12.
template <typename T> T parseInteger(const std::u32string &text)
{
    size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == U'+' || text[i] == U'-'))
        negative = text[i++] == U'-';
    // Accumulate as a negative number so the minimum value fits.
    const T lowest = std::numeric_limits<T>::min();
    T value = 0;
    bool clamped = false;
    for (; i < text.size() && text[i] >= U'0' && text[i] <= U'9'; ++i) {
        const T digit = T(text[i] - U'0');
        // Tests for overflow before it can happen. For 32 bits with value -214748364, digit 8
        // gives a limit of -214748364 and passes, ending at -2147483648; digit 9 gives -214748363
        // and clamps.
        if (value < (lowest + digit) / 10) {
            clamped = true;
            value = lowest;
            break;
        }
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    // The lowest value has no positive counterpart, so "2147483648" must become 2147483647 here;
    // negating it would overflow.
    if (clamped || value == lowest)
        return std::numeric_limits<T>::max();
    return T(-value);
}

} // namespace

// Falls back to one character per byte when the text is not UTF-8, so a lone byte E9 becomes
// U+00E9.
std::u32string utf8ToUtf32(const std::string &text)
{
    std::u32string out;
    if (decodeUtf8(text, &out))
        return out;
    // Drops the characters decoded before the failure, which would otherwise appear twice.
    out.clear();
    for (unsigned char b : text)
        out.push_back(b);
    return out;
}

std::string utf32ToUtf8(const std::u32string &text)
{
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text)
        appendUtf8(out, c);
    return out;
}

// Reads up to the terminating zero; a null pointer gives an empty text.
std::u32string utf16ToUtf32(const char16_t *text)
{
    std::u32string out;
    if (!text)
        return out;
    for (const char16_t *p = text; *p; ++p) {
        char32_t c = *p;
        // Looking at p[1] stays in bounds because *p is not the terminator. The pair D83D DE00
        // gives 0x10000 + 0xF400 + 0x200 = U+1F600; an unpaired half becomes U+FFFD below.
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(p[1]) - 0xDC00);
            ++p;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        out.push_back(c);
    }
    return out;
}

// For example, the characters C3 A9 are valid UTF-8 as bytes and come back as those two bytes (é),
// while E9 alone is not and is encoded to C3 A9.
std::string fieldTextToUtf8(const std::u32string &text)
{
    for (char32_t c : text)
        if (c > 255)
            return utf32ToUtf8(text);
    std::string bytes;
    bytes.reserve(text.size());
    for (char32_t c : text)
        bytes.push_back(char(c));
    // Only the verdict matters here; the decoded text is thrown away.
    std::u32string decoded;
    if (decodeUtf8(bytes, &decoded))
        return bytes;
    return utf32ToUtf8(text);
}

int32_t textToInt32(const std::u32string &text)
{
    return parseInteger<int32_t>(text);
}
int64_t textToInt64(const std::u32string &text)
{
    return parseInteger<int64_t>(text);
}

// Copies the numeric prefix to `ascii`, then evaluates it. There is no exponent, so "1.5e3" gives
// 1.5, and a second point ends the number.
double textToDouble(const std::u32string &text)
{
    std::string ascii;
    size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    if (i < text.size() && (text[i] == U'+' || text[i] == U'-'))
        ascii.push_back(char(text[i++]));
    bool point = false;
    for (; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (c >= U'0' && c <= U'9') {
            ascii.push_back(char(c));
        } else if (c == U'.' && !point) {
            point = true;
            ascii.push_back('.');
        } else {
            break;
        }
    }
    // Parse by hand so the process locale's decimal mark cannot interfere.
    double value = 0.0;
    double scale = 1.0;
    bool fraction = false;
    bool negative = false;
    for (char c : ascii) {
        if (c == '-') {
            negative = true;
        } else if (c == '.') {
            fraction = true;
        } else if (c >= '0' && c <= '9') {
            // Each fraction digit weighs a tenth of the one before: "23.97" adds 9 * 0.1 and 7 *
            // 0.01 to 23.
            if (fraction) {
                scale /= 10.0;
                value += (c - '0') * scale;
            } else {
                value = value * 10.0 + (c - '0');
            }
        }
    }
    return negative ? -value : value;
}

bool textContains(const std::u32string &text, const char *needle)
{
    const std::u32string n(needle, needle + std::strlen(needle));
    return text.find(n) != std::u32string::npos;
}

// An empty needle matches every text, the empty one included.
bool textContainsIgnoringCase(const std::u32string &text, const char *needle)
{
    auto lower = [](char32_t c) { return c >= U'A' && c <= U'Z' ? char32_t(c - U'A' + U'a') : c; };
    const size_t n = std::strlen(needle);
    if (n > text.size())
        return false;
    // The bound keeps text[at + i] inside the text for every i below n.
    for (size_t at = 0; at + n <= text.size(); ++at) {
        size_t i = 0;
        while (i < n && lower(text[at + i]) == lower(char32_t(static_cast<unsigned char>(needle[i]))))
            ++i;
        if (i == n)
            return true;
    }
    return false;
}

bool textEquals(const std::u32string &text, const char *literal)
{
    const size_t n = std::strlen(literal);
    if (text.size() != n)
        return false;
    // The cast through unsigned char keeps a literal byte above 127 from turning into a huge value
    // where char is signed.
    for (size_t i = 0; i < n; ++i)
        if (text[i] != char32_t(static_cast<unsigned char>(literal[i])))
            return false;
    return true;
}

bool textStartsWith(const std::u32string &text, const char *prefix)
{
    const size_t n = std::strlen(prefix);
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (text[i] != char32_t(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// The size comes from the string, so an embedded zero byte is copied too, though C string readers
// will stop at it.
char *dupUtf8(const std::string &text)
{
    auto *out = static_cast<char *>(std::malloc(text.size() + 1));
    if (!out)
        return nullptr;
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return out;
}
