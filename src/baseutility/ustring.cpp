/*
 * Builds, searches and edits owned zero-terminated strings, and converts them to and from decimal
 * numbers. The Append calls come together in AppendBytes and the replacing calls in ConstructN;
 * where either must grow, it fills a new buffer before freeing the old one, so a failed allocation
 * leaves the text as it was. Number parsing runs through ParseDecimal, with narrower types
 * range-checked on top of the 64-bit result; formatting fills a stack array that is then copied. A
 * null buffer goes with length 0 and capacity 0, and otherwise the byte at the length index is
 * zero.
 */
#include "baseutility/ustring.h"

#include <climits>
#include <cstring>
#include <new>

#include "baseutility/upnpresult.h"
#include "runtime/mmemory.h"
#include "runtime/mplatform.h"

namespace
{

char *AllocBuffer(size_t bytes)
{
    return static_cast<char *>(MMemAlloc(M_DEFAULT_MEMORY_CONTEXT, bytes));
}

void FreeBuffer(char *buffer)
{
    if (buffer != nullptr)
        MMemFree(M_DEFAULT_MEMORY_CONTEXT, buffer);
}

bool CharsEqual(char a, char b, bool ignoreCase)
{
    return ignoreCase ? CharToUpper(a) == CharToUpper(b) : a == b;
}

// Decimal digits of value, least significant first, into the tail of a
// local buffer; returns the start of the text.
char *FormatUnsigned(uint64_t value, bool negative, char (&digits)[24])
{
    // The longest text is 20 digits, or 19 and a minus sign, plus the terminator, so 24 bytes hold
    // it. The result points into digits, so it must be copied before that array goes out of scope.
    char *p = digits + sizeof(digits) - 1;
    *p = '\0';
    // The test comes last so that 0 still yields one digit. For 305 the loop writes 5, 0 and 3
    // from right to left.
    do {
        *--p = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    if (negative)
        *--p = '-';
    return p;
}

char *FormatSigned(int64_t value, char (&digits)[24])
{
    // The magnitude is taken in unsigned arithmetic so that INT64_MIN has one.
    const bool negative = value < 0;
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    return FormatUnsigned(magnitude, negative, digits);
}

// This is 2^63, the magnitude of INT64_MIN: allowed after a minus sign, one too large for a
// positive number.
constexpr uint64_t kTopBit = 0x8000000000000000ULL;

// The shared decimal reader behind StrToInt64 / StrToUInt64.
int32_t ParseDecimal(const char *text, bool isSigned, bool lenient, uint64_t &magnitude, bool &negative,
                     int32_t *consumed)
{
    // Counts the blanks, sign and digits accepted; a digit that overflows stays uncounted. The
    // total is handed out on failure too, so strict "12x" reports 2 along with the error.
    int32_t count = 0;
    magnitude = 0;
    negative = false;
    if (consumed != nullptr)
        *consumed = 0;
    if (text == nullptr)
        return UPNP_E_STR_NOT_NUMBER;

    const char *p = text;
    if (lenient) {
        while (*p == ' ' || *p == '\t') {
            ++p;
            ++count;
        }
    }
    int32_t result = UPNP_OK;
    if (*p == '\0') {
        result = UPNP_E_STR_NOT_NUMBER;
    } else {
        if (isSigned && (*p == '-' || *p == '+')) {
            negative = *p == '-';
            ++p;
            ++count;
        }
        uint64_t value = 0;
        bool anyDigit = false;
        while (*p >= '0' && *p <= '9') {
            const uint64_t digit = static_cast<uint64_t>(*p - '0');
            if (isSigned) {
                // The limit is one more than INT64_MAX / 10, so below it the multiplication cannot
                // wrap. At the largest value let through, 0x0CCCCCCCCCCCCCCC, ten times gives
                // 0x7FFFFFFFFFFFFFF8 and a last digit of 7 still fits.
                if ((value & kTopBit) != 0 || value >= 0x0CCCCCCCCCCCCCCDULL) {
                    result = UPNP_E_STR_OUT_OF_RANGE;
                    break;
                }
                value = value * 10 + digit;
                // A last digit of 8 then gives exactly 2^63, which passes only for a negative
                // number; 9 is out of range with either sign.
                if ((value & kTopBit) != 0 && !(negative && value == kTopBit)) {
                    result = UPNP_E_STR_OUT_OF_RANGE;
                    break;
                }
            } else {
                // The limit is one more than UINT64_MAX / 10. Ten times 0x1999999999999999 leaves
                // room for a digit up to 5; with 6 to 9 the sum wraps to a small number, which the
                // next < value test catches.
                if (value >= 0x199999999999999AULL) {
                    result = UPNP_E_STR_OUT_OF_RANGE;
                    break;
                }
                const uint64_t next = value * 10 + digit;
                if (next < value) {
                    result = UPNP_E_STR_OUT_OF_RANGE;
                    break;
                }
                value = next;
            }
            anyDigit = true;
            ++p;
            ++count;
        }
        if (result == UPNP_OK) {
            // Strict mode must have reached the terminator, while lenient mode may stop at other
            // text, so "12px" gives 12 there. A lone sign has no digit and fails in both.
            if (*p != '\0' && !lenient) {
                result = UPNP_E_STR_NOT_NUMBER;
            } else if (!anyDigit) {
                result = UPNP_E_STR_NOT_NUMBER;
            } else {
                magnitude = value;
            }
        }
    }
    if (consumed != nullptr)
        *consumed = count;
    return result;
}

} // namespace

char CharToLower(char byte)
{
    return (byte >= 'A' && byte <= 'Z') ? static_cast<char>(byte - 'A' + 'a') : byte;
}

char CharToUpper(char byte)
{
    return (byte >= 'a' && byte <= 'z') ? static_cast<char>(byte - 'a' + 'A') : byte;
}

int32_t StrToInt64(const char *text, int64_t &out, bool lenient, int32_t *consumed)
{
    out = 0;
    uint64_t magnitude = 0;
    bool negative = false;
    const int32_t result = ParseDecimal(text, true, lenient, magnitude, negative, consumed);
    if (result != UPNP_OK)
        return result;
    // Conversion is modular in C++20, so 2^63 negated lands on INT64_MIN.
    out = static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
    return UPNP_OK;
}

int32_t StrToUInt64(const char *text, uint64_t &out, bool lenient, int32_t *consumed)
{
    out = 0;
    uint64_t magnitude = 0;
    bool negative = false;
    const int32_t result = ParseDecimal(text, false, lenient, magnitude, negative, consumed);
    if (result != UPNP_OK)
        return result;
    out = magnitude;
    return UPNP_OK;
}

int32_t StrToInt32(const char *text, int32_t &out, bool lenient, int32_t *consumed)
{
    out = 0;
    int64_t wide = 0;
    const int32_t result = StrToInt64(text, wide, lenient, consumed);
    if (result != UPNP_OK)
        return result;
    // The wider parse has already set consumed, so it holds the full count even though the value
    // is refused and out stays 0.
    if (wide < INT32_MIN || wide > INT32_MAX)
        return UPNP_E_STR_OUT_OF_RANGE;
    out = static_cast<int32_t>(wide);
    return UPNP_OK;
}

int32_t StrToUInt32(const char *text, uint32_t &out, bool lenient, int32_t *consumed)
{
    out = 0;
    uint64_t wide = 0;
    const int32_t result = StrToUInt64(text, wide, lenient, consumed);
    if (result != UPNP_OK)
        return result;
    // A set bit above the low 32 means the value exceeds 4294967295.
    if ((wide >> 32) != 0)
        return UPNP_E_STR_OUT_OF_RANGE;
    out = static_cast<uint32_t>(wide);
    return UPNP_OK;
}

int32_t Int64ToString(int64_t value, UString &target)
{
    // The old text is given up first, so a failed allocation leaves the target in the empty state,
    // not with its former content.
    target.Clear();
    char digits[24];
    return target.Construct(FormatSigned(value, digits));
}

int32_t UInt64ToString(uint64_t value, UString &target)
{
    target.Clear();
    char digits[24];
    return target.Construct(FormatUnsigned(value, false, digits));
}

UString::UString() : buffer_(nullptr), length_(0), capacity_(0) {}

UString::~UString()
{
    Clear();
}

void UString::Clear()
{
    FreeBuffer(buffer_);
    buffer_ = nullptr;
    length_ = 0;
    capacity_ = 0;
}

// The constructor allocates nothing and has no status to return, so the text is built in a second
// step, and an object whose text could not be built is deleted here.
UString *UString::New(const char *text)
{
    UString *s = new (std::nothrow) UString();
    if (s != nullptr && s->Construct(text) != UPNP_OK) {
        delete s;
        s = nullptr;
    }
    return s;
}

UString *UString::NewN(const char *chars, int32_t n)
{
    UString *s = new (std::nothrow) UString();
    if (s != nullptr && s->ConstructN(chars, n) != UPNP_OK) {
        delete s;
        s = nullptr;
    }
    return s;
}

UString *UString::NewCopy(const UString &other)
{
    UString *s = new (std::nothrow) UString();
    if (s != nullptr && s->Assign(other) != UPNP_OK) {
        delete s;
        s = nullptr;
    }
    return s;
}

int32_t UString::Construct(const char *text)
{
    if (text == nullptr)
        return ConstructN(nullptr, 0);
    const size_t len = MStrLen(text);
    // One below INT32_MAX leaves room for the terminator, since the capacity n + 1 must fit in 32
    // bits.
    if (len > static_cast<size_t>(INT32_MAX) - 1)
        return UPNP_E_GENERAL;
    return ConstructN(text, static_cast<int32_t>(len));
}

int32_t UString::ConstructN(const char *chars, int32_t n)
{
    if (chars == nullptr || n <= 0) {
        // Even when a larger buffer is held, the empty text gets a new one of one byte, so spare
        // capacity is dropped here, unlike in resize(0) on a string that has a buffer.
        char *fresh = AllocBuffer(1);
        if (fresh == nullptr)
            return UPNP_E_GENERAL;
        fresh[0] = '\0';
        FreeBuffer(buffer_);
        buffer_ = fresh;
        length_ = 0;
        capacity_ = 1;
        return UPNP_OK;
    }
    if (n > INT32_MAX - 1)
        return UPNP_E_GENERAL;
    // A buffer that is large enough is reused and keeps its capacity, so earlier c_str() pointers
    // stay valid but now see the new text.
    if (n + 1 <= capacity_) {
        // The source may lie inside our own buffer.
        MMemMove(buffer_, chars, static_cast<size_t>(n));
        buffer_[n] = '\0';
        length_ = n;
        return UPNP_OK;
    }
    char *fresh = AllocBuffer(static_cast<size_t>(n) + 1);
    if (fresh == nullptr)
        return UPNP_E_GENERAL;
    // chars may point into the old buffer, so that one is freed only after this copy.
    MMemCpy(fresh, chars, static_cast<size_t>(n));
    fresh[n] = '\0';
    FreeBuffer(buffer_);
    buffer_ = fresh;
    length_ = n;
    capacity_ = n + 1;
    return UPNP_OK;
}

int32_t UString::Assign(const UString &other)
{
    if (&other == this)
        return UPNP_OK;
    // Goes through the C string, so the copy ends at the first zero byte inside the text. A source
    // in the empty state gives this string a one-byte buffer, not a null one.
    return Construct(other.buffer_);
}

int32_t UString::resize(int32_t n)
{
    if (n < 0)
        return UPNP_OK;
    // The empty state has capacity 0, so even resize(0) fails this test and allocates one byte.
    // Shrinking keeps the buffer and its capacity.
    if (n <= capacity_ - 1) {
        // Growing inside the buffer exposes bytes past the old terminator; they
        // are zeroed, as the reallocating path does, rather than left stale.
        if (n > length_)
            MMemSet(buffer_ + length_, 0, static_cast<size_t>(n - length_));
        buffer_[n] = '\0';
        length_ = n;
        return UPNP_OK;
    }
    if (n > INT32_MAX - 1)
        return UPNP_E_GENERAL;
    char *fresh = AllocBuffer(static_cast<size_t>(n) + 1);
    if (fresh == nullptr)
        return UPNP_E_GENERAL;
    MMemSet(fresh, 0, static_cast<size_t>(n) + 1);
    if (length_ > 0)
        MMemCpy(fresh, buffer_, static_cast<size_t>(length_));
    FreeBuffer(buffer_);
    buffer_ = fresh;
    length_ = n;
    capacity_ = n + 1;
    return UPNP_OK;
}

int32_t UString::AppendBytes(const char *bytes, int32_t n, int32_t extra)
{
    if (n <= 0)
        return UPNP_E_GENERAL;
    // Written as a subtraction because length_ + n could overflow; the 1 is for the terminator.
    if (n > INT32_MAX - 1 - length_)
        return UPNP_E_GENERAL;
    const int32_t newLength = length_ + n;
    if (newLength + 1 > capacity_) {
        int32_t newCapacity = newLength + 1;
        // extra includes the terminator: adding one byte to a length of 10 with extra 500 gives
        // capacity 511, enough for 499 more bytes without allocating. Near the 32-bit limit the
        // capacity is held at INT32_MAX.
        if (extra > 1)
            newCapacity = (extra > INT32_MAX - newLength) ? INT32_MAX : newLength + extra;
        char *fresh = AllocBuffer(static_cast<size_t>(newCapacity));
        if (fresh == nullptr)
            return UPNP_E_GENERAL;
        if (length_ > 0)
            MMemCpy(fresh, buffer_, static_cast<size_t>(length_));
        // bytes may point into the old buffer, which is freed only afterwards.
        MMemCpy(fresh + length_, bytes, static_cast<size_t>(n));
        fresh[newLength] = '\0';
        FreeBuffer(buffer_);
        buffer_ = fresh;
        capacity_ = newCapacity;
    } else {
        MMemMove(buffer_ + length_, bytes, static_cast<size_t>(n));
        // The terminator is written by index, not copied. When a string is appended to itself, the
        // move has already overwritten the terminator of the source.
        buffer_[newLength] = '\0';
    }
    length_ = newLength;
    return UPNP_OK;
}

int32_t UString::Append(const char *text)
{
    return AppendReserve(text, 1);
}

int32_t UString::AppendReserve(const char *text, int32_t extra)
{
    if (text == nullptr || text[0] == '\0')
        return UPNP_E_GENERAL;
    const size_t len = MStrLen(text);
    // This only keeps the cast below exact; AppendBytes checks the combined length.
    if (len > static_cast<size_t>(INT32_MAX))
        return UPNP_E_GENERAL;
    return AppendBytes(text, static_cast<int32_t>(len), extra);
}

int32_t UString::AppendString(const UString &other)
{
    return Append(other.buffer_);
}

int32_t UString::AppendChar(char byte)
{
    // A zero byte makes this an empty text, which AppendReserve refuses, so zero bytes cannot be
    // added this way.
    const char text[2] = {byte, '\0'};
    return AppendReserve(text, 500);
}

int32_t UString::AppendUtf8Char(int32_t codePoint)
{
    if (codePoint < 0 || codePoint >= 0x110000)
        return UPNP_OK;
    const uint32_t cp = static_cast<uint32_t>(codePoint);
    // The longest sequence has four bytes, so a zero always follows it and Append can read the
    // array as a C string. Code point 0 therefore looks empty and is refused with an error.
    char bytes[5] = {0, 0, 0, 0, 0};
    if (cp < 0x80) {
        bytes[0] = static_cast<char>(cp);
    } else if (cp < 0x800) {
        bytes[0] = static_cast<char>(0xC0 | (cp >> 6));
        bytes[1] = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // The top 4 bits go into the lead byte and 6 into each of the two that follow: 0x20AC
        // splits into 0x2, 0x02 and 0x2C and becomes E2 82 AC.
        bytes[0] = static_cast<char>(0xE0 | (cp >> 12));
        bytes[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        bytes[0] = static_cast<char>(0xF0 | (cp >> 18));
        bytes[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        bytes[3] = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return Append(bytes);
}

int32_t UString::AppendRange(const char *src, int32_t from, int32_t to)
{
    if (src == nullptr || from < 0 || to < 0 || from > to || src[0] == '\0')
        return UPNP_E_GENERAL;
    // A range that runs past the end of src would read beyond it.
    if (::strnlen(src, static_cast<size_t>(to) + 1) <= static_cast<size_t>(to))
        return UPNP_E_GENERAL;
    // Both ends count, so 1 to 2 of "abcd" gives n = 2 and appends "bc"; a to of 4 names the
    // terminator and has been refused above.
    return AppendBytes(src + from, to - from + 1, 1);
}

int32_t UString::AppendInt64(int64_t value)
{
    char digits[24];
    return Append(FormatSigned(value, digits));
}

int32_t UString::AppendUInt64(uint64_t value)
{
    char digits[24];
    return Append(FormatUnsigned(value, false, digits));
}

int32_t UString::ToLowercase()
{
    if (buffer_ == nullptr)
        return UPNP_E_GENERAL;
    for (int32_t i = 0; i < length_; ++i)
        buffer_[i] = CharToLower(buffer_[i]);
    return UPNP_OK;
}

int32_t UString::ToUppercase()
{
    if (buffer_ == nullptr)
        return UPNP_E_GENERAL;
    for (int32_t i = 0; i < length_; ++i)
        buffer_[i] = CharToUpper(buffer_[i]);
    return UPNP_OK;
}

int32_t UString::ToLowercase(UString &target) const
{
    // target may be this very string, as Assign then does nothing. Any other target holds a buffer
    // after a successful Assign, even from an empty source, so the in-place call does not fail on
    // null.
    const int32_t result = target.Assign(*this);
    if (result != UPNP_OK)
        return result;
    return target.ToLowercase();
}

int32_t UString::ToUppercase(UString &target) const
{
    const int32_t result = target.Assign(*this);
    if (result != UPNP_OK)
        return result;
    return target.ToUppercase();
}

int32_t UString::Trim(const char *chars)
{
    if (buffer_ == nullptr || chars == nullptr || chars[0] == '\0')
        return UPNP_OK;
    int32_t begin = 0;
    int32_t end = length_;
    // A strchr-style search also matches the terminator of chars, so zero bytes are excluded
    // explicitly and stop the trimming.
    while (begin < end && MStrChr(chars, static_cast<unsigned char>(buffer_[begin])) != nullptr &&
           buffer_[begin] != '\0')
        ++begin;
    while (end > begin && MStrChr(chars, static_cast<unsigned char>(buffer_[end - 1])) != nullptr &&
           buffer_[end - 1] != '\0')
        --end;
    // For "  ab " trimmed of blanks, begin is 2 and end is 4, so two bytes move to the front. If
    // everything was trimmed, n is 0 and writing the terminator is enough.
    const int32_t n = end - begin;
    if (begin > 0 && n > 0)
        MMemMove(buffer_, buffer_ + begin, static_cast<size_t>(n));
    buffer_[n] = '\0';
    length_ = n;
    return UPNP_OK;
}

int32_t UString::FindCharFrom(char byte, int32_t from) const
{
    if (length_ == 0 || from < 0 || from + 1 > length_)
        return -1;
    // Searches by length, so zero bytes inside the text do not end it. The index returned counts
    // from the start of the buffer, not from the starting position.
    const void *hit =
        std::memchr(buffer_ + from, static_cast<unsigned char>(byte), static_cast<size_t>(length_ - from));
    return hit == nullptr ? -1 : static_cast<int32_t>(static_cast<const char *>(hit) - buffer_);
}

int32_t UString::FindFrom(const char *text, int32_t from) const
{
    if (text == nullptr || length_ == 0 || from < 0 || from + 1 > length_)
        return -1;
    const size_t n = MStrLen(text);
    if (n > static_cast<size_t>(length_ - from))
        return -1;
    // The last start at which the whole text still fits: length 10 and n = 3 give 7. An empty text
    // matches at once and returns from.
    const int32_t last = length_ - static_cast<int32_t>(n);
    for (int32_t i = from; i <= last; ++i) {
        if (MMemCmp(buffer_ + i, text, n) == 0)
            return i;
    }
    return -1;
}

int32_t UString::CopyOut(int32_t pos, int32_t count, char *out, int32_t outSize) const
{
    if (out == nullptr)
        return 0;
    if (length_ == 0 || pos < 0 || pos + 1 > length_ || count < 1) {
        if (outSize > 0)
            out[0] = '\0';
        return 0;
    }
    const int32_t n = count < length_ - pos ? count : length_ - pos;
    // A result that does not fit is refused whole, not cut short. From a 5-byte text, pos 2 and
    // count 10 give n = 3, which needs outSize of at least 4.
    if (outSize < 1 || outSize - 1 < n) {
        if (outSize > 0)
            out[0] = '\0';
        return 0;
    }
    MMemCpy(out, buffer_ + pos, static_cast<size_t>(n));
    out[n] = '\0';
    return 1;
}

int32_t UString::StartsWithAt(const char *pattern, bool ignoreCase, int32_t offset) const
{
    if (pattern == nullptr)
        return UPNP_E_STR_NULL_PATTERN;
    // Out-of-range offsets are refused rather than read from.
    if (offset < 0 || offset > length_)
        return UPNP_E_STR_END;
    // An offset equal to length_ gets this far, so an empty pattern matches at the very end. The
    // bounds test comes before each read, so a null buffer with length 0 is not touched.
    for (int32_t i = 0; pattern[i] != '\0'; ++i) {
        if (offset + i >= length_)
            return UPNP_E_STR_END;
        if (!CharsEqual(buffer_[offset + i], pattern[i], ignoreCase))
            return UPNP_E_STR_MISMATCH;
    }
    return 1;
}

int32_t UString::EndsWith(const char *pattern, bool ignoreCase) const
{
    if (pattern == nullptr)
        return UPNP_E_STR_NULL_PATTERN;
    const size_t n = MStrLen(pattern);
    // Ruling out a longer pattern keeps the offset below from going negative and the cast exact.
    if (n > static_cast<size_t>(length_))
        return UPNP_E_STR_END;
    return StartsWithAt(pattern, ignoreCase, length_ - static_cast<int32_t>(n));
}

int32_t UString::FindChar(char byte, int32_t from, bool ignoreCase) const
{
    if (from < 0)
        return UPNP_E_STR_NEGATIVE_START;
    if (from >= length_)
        return UPNP_E_STR_END;
    // Compares byte by byte because case may be ignored. Unlike FindCharFrom, absence and a bad
    // start have their own codes, so callers should test for a negative result, not for -1.
    for (int32_t i = from; i < length_; ++i) {
        if (CharsEqual(buffer_[i], byte, ignoreCase))
            return i;
    }
    return UPNP_E_STR_MISMATCH;
}

int32_t UString::Find(const char *pattern, int32_t from, bool ignoreCase) const
{
    if (pattern == nullptr)
        return UPNP_E_STR_END;
    if (from < 0)
        return UPNP_E_STR_NEGATIVE_START;
    if (from >= length_)
        return UPNP_E_STR_END;
    for (int32_t i = from; i < length_; ++i) {
        const int32_t r = StartsWithAt(pattern, ignoreCase, i);
        if (r == 1)
            return i;
        // Reaching the end of the text in the middle of a match means the rest is shorter than the
        // pattern, so no later start can succeed. Looking for "abd" in "abcab" stops this way at
        // index 3.
        if (r != UPNP_E_STR_MISMATCH)
            return r;
    }
    return UPNP_E_STR_END;
}

int32_t UString::ReverseFindChar(char byte, int32_t offset, bool ignoreCase) const
{
    if (offset < 0)
        return UPNP_E_STR_NEGATIVE_START;
    // offset counts back from the last byte: with length 5 and offset 1 the search starts at index
    // 3.
    const int32_t start = length_ - 1 - offset;
    if (start < 0)
        return -1;
    for (int32_t i = start; i >= 0; --i) {
        if (CharsEqual(buffer_[i], byte, ignoreCase))
            return i;
    }
    return UPNP_E_STR_MISMATCH;
}

int32_t UString::ReverseFind(const char *pattern, int32_t offset, bool ignoreCase) const
{
    if (pattern == nullptr || pattern[0] == '\0')
        return UPNP_E_STR_MISMATCH;
    if (offset < 0)
        return UPNP_E_STR_NEGATIVE_START;
    const size_t n = MStrLen(pattern);
    if (n > static_cast<size_t>(length_))
        return UPNP_E_STR_END;
    // A match must end at least offset bytes before the end of the text. In "a/b/c", "/" is found
    // at 3 with offset 0, but with offset 2 the start is 2 and the result is 1.
    const int32_t start = length_ - offset - static_cast<int32_t>(n);
    if (start < 0)
        return UPNP_E_STR_END;
    for (int32_t i = start; i >= 0; --i) {
        if (StartsWithAt(pattern, ignoreCase, i) == 1)
            return i;
    }
    return UPNP_E_STR_MISMATCH;
}

int32_t UString::Replace(const char *find, const char *replacement)
{
    if (buffer_ == nullptr || find == nullptr || replacement == nullptr)
        return 2;
    const size_t findLength = MStrLen(find);
    if (findLength == 0)
        return UPNP_OK;
    const size_t replacementLength = MStrLen(replacement);
    if (replacementLength > static_cast<size_t>(INT32_MAX))
        return UPNP_E_GENERAL;

    // The new text is built aside and this string changes only at the end, so a failure midway
    // leaves it intact, and find or replacement may point into the old buffer.
    UString result;
    int32_t copied = 0; // start of the piece not yet copied
    int32_t i = 0;
    bool any = false;
    // The sum is taken in 64 bits so that a very long find cannot overflow it.
    while (i + static_cast<int64_t>(findLength) <= length_) {
        if (MMemCmp(buffer_ + i, find, findLength) != 0) {
            ++i;
            continue;
        }
        any = true;
        // The i > copied test matters because AppendBytes rejects a length of 0, which adjacent
        // matches would otherwise pass.
        if (i > copied && result.AppendBytes(buffer_ + copied, i - copied, 1) != UPNP_OK)
            return UPNP_E_GENERAL;
        if (replacementLength > 0 &&
            result.AppendBytes(replacement, static_cast<int32_t>(replacementLength), 1) != UPNP_OK)
            return UPNP_E_GENERAL;
        // Going on behind the match keeps matches from overlapping, and replacements are not
        // searched again: "aa" to "b" in "aaa" gives "ba".
        i += static_cast<int32_t>(findLength);
        copied = i;
    }
    if (!any)
        return UPNP_OK;
    if (copied < length_ && result.AppendBytes(buffer_ + copied, length_ - copied, 1) != UPNP_OK)
        return UPNP_E_GENERAL;
    // If everything was removed, nothing was appended and result has no buffer; this gives it an
    // empty text so that c_str() stays non-null.
    if (result.buffer_ == nullptr && result.ConstructN(nullptr, 0) != UPNP_OK)
        return UPNP_E_GENERAL;

    FreeBuffer(buffer_);
    buffer_ = result.buffer_;
    length_ = result.length_;
    capacity_ = result.capacity_;
    // The buffer now belongs to this string; without the reset the destructor of result would free
    // it.
    result.buffer_ = nullptr;
    result.length_ = 0;
    result.capacity_ = 0;
    return UPNP_OK;
}

int32_t UString::ToInteger(int32_t &out, bool lenient) const
{
    // In the empty state the buffer is null, which the parser reports as not a number, with out
    // set to 0.
    return StrToInt32(buffer_, out, lenient, nullptr);
}

int32_t UString::ToUInt32(uint32_t &out, bool lenient) const
{
    return StrToUInt32(buffer_, out, lenient, nullptr);
}

int32_t UString::ToInt64(int64_t &out, bool lenient) const
{
    return StrToInt64(buffer_, out, lenient, nullptr);
}

int32_t UString::ToUInt64(uint64_t &out, bool lenient) const
{
    return StrToUInt64(buffer_, out, lenient, nullptr);
}
