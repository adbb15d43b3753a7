// UString: the stack's growable zero-terminated byte string.
//
// Three fields: the buffer (null in the empty state), the length (bytes before
// the terminator) and the capacity (buffer size, terminator included). Text is
// bytes, UTF-8 in practice; case operations touch ASCII letters only. The
// buffer comes from the default memory context of the runtime.
//
// Buffers are sized exactly for Construct and Append (callers build most
// strings once), with 500 spare bytes when characters are appended one by one.
#ifndef BASEUTILITY_USTRING_H
#define BASEUTILITY_USTRING_H

#include <cstdint>

class UString
{
public:
    UString();
    ~UString();

    // A UString owns its buffer; copy it with Assign / NewCopy, which report
    // allocation failure.
    UString(const UString &) = delete;
    UString &operator=(const UString &) = delete;

    // Heap strings built by Construct / ConstructN / Assign; null on failure.
    static UString *New(const char *text);
    static UString *NewN(const char *chars, int32_t n);
    static UString *NewCopy(const UString &other);

    // Frees the buffer and returns to the empty state (what the destructor does).
    void Clear();

    // Replaces the content with a copy of a C string. Null text gives the empty
    // text in a fresh 1-byte buffer. -10200 when allocation fails (old content
    // stays).
    int32_t Construct(const char *text);
    // Replaces the content with n bytes plus a terminator; null chars or n <= 0
    // give the empty text in a fresh 1-byte buffer.
    int32_t ConstructN(const char *chars, int32_t n);
    // Construct from the other's text; assigning a string to itself does nothing.
    int32_t Assign(const UString &other);

    const char *c_str() const { return buffer_; }
    int32_t GetSize() const { return length_; }
    int32_t GetCapacity() const { return capacity_; }

    // Negative n: nothing. Within the capacity: cut (or extend over the bytes
    // already in the buffer) to n. Larger: new zeroed buffer of n+1 bytes.
    int32_t resize(int32_t n);

    // Appending: null or empty text gives -10200 and changes nothing.
    int32_t Append(const char *text);
    int32_t AppendReserve(const char *text, int32_t extra);
    int32_t AppendString(const UString &other);
    int32_t AppendChar(char byte);
    // One code point as UTF-8 (1 to 4 bytes); negative or >= 0x110000 appends
    // nothing.
    int32_t AppendUtf8Char(int32_t codePoint);
    // Appends src[from..to], both inclusive.
    int32_t AppendRange(const char *src, int32_t from, int32_t to);
    int32_t AppendInt64(int64_t value);
    int32_t AppendUInt64(uint64_t value);

    // In place; -10200 when the buffer is null.
    int32_t ToLowercase();
    int32_t ToUppercase();
    // Assign this text to target, then change the target's case.
    int32_t ToLowercase(UString &target) const;
    int32_t ToUppercase(UString &target) const;

    // Removes every leading and trailing byte that occurs in chars.
    int32_t Trim(const char *chars);

    // Index of the first occurrence at or after from, else -1.
    int32_t FindCharFrom(char byte, int32_t from) const;
    int32_t FindFrom(const char *text, int32_t from) const;

    // Copies min(count, length-pos) bytes from pos into out (terminated);
    // 1 on success, 0 (with out[0] = 0 where possible) otherwise.
    int32_t CopyOut(int32_t pos, int32_t count, char *out, int32_t outSize) const;

    // 1 when the text from offset begins with pattern; -10800 at a differing
    // character, -10801 when the text ends first, -10802 for a null pattern,
    // -10806 when a case-folded copy cannot be made.
    int32_t StartsWithAt(const char *pattern, bool ignoreCase, int32_t offset) const;
    int32_t EndsWith(const char *pattern, bool ignoreCase) const;
    // Index, -10801 when from >= length, -10800 when absent.
    int32_t FindChar(char byte, int32_t from, bool ignoreCase) const;
    // Index; -10801 null pattern / from >= length / no match before the end,
    // -10803 negative from.
    int32_t Find(const char *pattern, int32_t from, bool ignoreCase) const;
    // Backwards from length-1-offset; index, -10800 absent, -1 when the start is
    // negative.
    int32_t ReverseFindChar(char byte, int32_t offset, bool ignoreCase) const;
    // Backwards from length-offset-strlen(pattern); index, -10800 absent or
    // null/empty pattern, -10801 when the start is negative.
    int32_t ReverseFind(const char *pattern, int32_t offset, bool ignoreCase) const;

    // Replaces every non-overlapping occurrence (left to right, case-sensitive);
    // 2 when the buffer, find or replacement is null, else 0.
    int32_t Replace(const char *find, const char *replacement);

    int32_t ToInteger(int32_t &out, bool lenient) const;
    int32_t ToUInt32(uint32_t &out, bool lenient) const;
    int32_t ToInt64(int64_t &out, bool lenient) const;
    int32_t ToUInt64(uint64_t &out, bool lenient) const;

private:
    int32_t AppendBytes(const char *bytes, int32_t n, int32_t extra);

    char *buffer_;
    int32_t length_;
    int32_t capacity_;
};

// Decimal parsing. Strict mode accepts only an optional sign and digits;
// lenient mode skips leading blanks and tabs and stops at the first non-digit.
// Results: 0, -10804 (not a number), -10805 (out of range; output 0).
// consumed (may be null) counts the characters read.
int32_t StrToInt64(const char *text, int64_t &out, bool lenient, int32_t *consumed);
int32_t StrToUInt64(const char *text, uint64_t &out, bool lenient, int32_t *consumed);
int32_t StrToInt32(const char *text, int32_t &out, bool lenient, int32_t *consumed);
int32_t StrToUInt32(const char *text, uint32_t &out, bool lenient, int32_t *consumed);

// Clear the target, then Construct it from the decimal text.
int32_t Int64ToString(int64_t value, UString &target);
int32_t UInt64ToString(uint64_t value, UString &target);

// ASCII letters only; other bytes unchanged.
char CharToLower(char byte);
char CharToUpper(char byte);

// The text of a string for logs and C calls: never null.
inline const char *TextOf(const UString &s)
{
    return s.c_str() ? s.c_str() : "";
}
inline const char *TextOf(const UString *s)
{
    return s && s->c_str() ? s->c_str() : "";
}

// The value of one hexadecimal digit (either case), or -1 for any other byte.
inline int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

#endif // BASEUTILITY_USTRING_H
