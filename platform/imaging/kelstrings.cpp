// UTF-16 string routines and the UTF-8 conversions.  The system code page is
// UTF-8 here, so the "8-bit" conversions are UTF-8 <-> UTF-16.
#include "imaging.h"

#include <cstdlib>
#include <cstring>

namespace
{

// Decodes one UTF-8 sequence at s (n bytes left); returns the bytes used and
// the code point, U+FFFD for a malformed sequence (one byte consumed).
size_t decodeUtf8(const unsigned char *s, size_t n, char32_t *cp)
{
    unsigned char c = s[0];
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    size_t len;
    char32_t v, min;
    // The lead byte gives the length and the top bits of the value; min is the smallest code point
    // that needs that length. E2 82 AC starts with v = 2, grows to 0x82 and ends as 0x20AC, the
    // euro sign.
    if ((c & 0xE0) == 0xC0) {
        len = 2, v = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, v = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4, v = c & 0x07, min = 0x10000;
    } else {
        *cp = 0xFFFD;
        return 1;
    }
    // Only the lead byte is consumed here, so the bytes after it are decoded afresh: a text cut
    // off after E2 82 gives two U+FFFD.
    if (len > n) {
        *cp = 0xFFFD;
        return 1;
    }
    for (size_t i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80) {
            *cp = 0xFFFD;
            return 1;
        }
        v = (v << 6) | (s[i] & 0x3F);
    }
    // Refuses overlong forms, values past Unicode's end and encoded surrogates. Such a sequence is
    // consumed whole: C0 80 decodes to 0, below min 0x80, and becomes one U+FFFD.
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
        v = 0xFFFD;
    *cp = v;
    return len;
}

// Next code point of a UTF-16 text; unpaired surrogates become U+FFFD.
char32_t nextUtf16(const char16_t *&s)
{
    // The caller must not stand on the terminator, as this steps over the unit unconditionally.
    // Looking at the next unit below is fine even at the end, since the terminator is no low
    // surrogate.
    char32_t c = *s++;
    if (c >= 0xD800 && c <= 0xDBFF) {
        if (*s >= 0xDC00 && *s <= 0xDFFF) {
            char32_t low = *s++;
            return 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        }
        return 0xFFFD;
    }
    if (c >= 0xDC00 && c <= 0xDFFF)
        return 0xFFFD;
    return c;
}

// Needs room for four bytes at out and returns how many it used. U+00E9 becomes C3 A9.
size_t encodeUtf8(char32_t cp, char *out)
{
    if (cp < 0x80) {
        out[0] = char(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = char(0xC0 | (cp >> 6));
        out[1] = char(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = char(0xE0 | (cp >> 12));
        out[1] = char(0x80 | ((cp >> 6) & 0x3F));
        out[2] = char(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (cp >> 18));
    out[1] = char(0x80 | ((cp >> 12) & 0x3F));
    out[2] = char(0x80 | ((cp >> 6) & 0x3F));
    out[3] = char(0x80 | (cp & 0x3F));
    return 4;
}

size_t encodeUtf16(char32_t cp, char16_t *out)
{
    if (cp < 0x10000) {
        out[0] = char16_t(cp);
        return 1;
    }
    // Twenty bits remain, ten for each surrogate: 0x1F600 leaves 0xF600, which gives D83D and
    // DE00.
    cp -= 0x10000;
    out[0] = char16_t(0xD800 + (cp >> 10));
    out[1] = char16_t(0xDC00 + (cp & 0x3FF));
    return 2;
}

} // namespace

size_t kelStrLen(const char16_t *s)
{
    size_t n = 0;
    if (s)
        while (s[n])
            ++n;
    return n;
}

// Size in bytes with the terminator: 6 for a text of two units, 2 for null.
size_t kelStrSize(const char16_t *s)
{
    return (kelStrLen(s) + 1) * sizeof(char16_t);
}

char16_t *kelStrCopy(char16_t *dst, const char16_t *src, size_t dstChars)
{
    if (!dst || dstChars == 0)
        return dst;
    size_t i = 0;
    if (src)
        for (; i + 1 < dstChars && src[i]; ++i)
            dst[i] = src[i];
    dst[i] = 0;
    return dst;
}

char16_t *kelStrFromCStr(char16_t *dst, const char *src, size_t dstChars)
{
    if (!dst || dstChars == 0)
        return dst;
    size_t out = 0;
    if (src) {
        auto *s = reinterpret_cast<const unsigned char *>(src);
        size_t n = std::strlen(src);
        size_t i = 0;
        while (i < n) {
            char32_t cp;
            size_t used = decodeUtf8(s + i, n - i, &cp);
            char16_t units[2];
            size_t k = encodeUtf16(cp, units);
            // A code point goes in whole or not at all, with one unit kept for the terminator, so
            // cutting the text never splits a surrogate pair.
            if (out + k + 1 > dstChars)
                break;
            for (size_t j = 0; j < k; ++j)
                dst[out++] = units[j];
            i += used;
        }
    }
    dst[out] = 0;
    return dst;
}

char *kelStrToCStr(char *dst, const char16_t *src, size_t dstBytes)
{
    if (!dst || dstBytes == 0)
        return dst;
    size_t out = 0;
    if (src) {
        const char16_t *s = src;
        while (*s) {
            char32_t cp = nextUtf16(s);
            char bytes[4];
            size_t k = encodeUtf8(cp, bytes);
            if (out + k + 1 > dstBytes)
                break;
            std::memcpy(dst + out, bytes, k);
            out += k;
        }
    }
    dst[out] = 0;
    return dst;
}

char *Kel0UTF8FromUTF16(const char16_t *text)
{
    if (!text)
        return nullptr;
    // Three bytes per unit always suffice: a single unit needs at most three, and a surrogate pair
    // needs four for its two units. The conversion therefore never cuts the text.
    size_t bytes = kelStrLen(text) * 3 + 1;
    auto *out = static_cast<char *>(std::malloc(bytes));
    if (!out)
        return nullptr;
    return kelStrToCStr(out, text, bytes);
}

char16_t *Kel0UTF16FromUTF8(const char *text)
{
    if (!text)
        return nullptr;
    // No byte yields more than one unit: a four-byte sequence gives two, a malformed byte one
    // U+FFFD.
    size_t chars = std::strlen(text) + 1;
    auto *out = static_cast<char16_t *>(std::malloc(chars * sizeof(char16_t)));
    if (!out)
        return nullptr;
    return kelStrFromCStr(out, text, chars);
}

// Takes the results of both conversions above, which come from malloc; null is allowed.
void Kel0UTFRelease(void *text)
{
    std::free(text);
}
