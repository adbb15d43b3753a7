// Text and number conversions of the details readers.
#pragma once

#include <cstdint>
#include <string>

std::u32string utf8ToUtf32(const std::string &text);
std::string utf32ToUtf8(const std::u32string &text);
std::u32string utf16ToUtf32(const char16_t *text);

// A field text as UTF-8 for the records. A text with a character above 255 is
// converted as it is. Otherwise every character is one byte of the system code
// page (UTF-8 here), which undoes texts that the library decoded byte by byte;
// bytes that do not form UTF-8 are kept as the Latin-1 characters they were.
std::string fieldTextToUtf8(const std::u32string &text);

// Number readers with the C library's rules: leading blanks, a sign, digits
// (and one decimal point for the fraction); no digits give 0. Results that do
// not fit are clamped rather than wrapped.
int32_t textToInt32(const std::u32string &text);
int64_t textToInt64(const std::u32string &text);
double textToDouble(const std::u32string &text);

bool textContains(const std::u32string &text, const char *needle);
// The same with ASCII letters of either case taken as equal.
bool textContainsIgnoringCase(const std::u32string &text, const char *needle);
bool textEquals(const std::u32string &text, const char *literal);
bool textStartsWith(const std::u32string &text, const char *prefix);

// A malloc'ed copy that the library's free routine releases; null when out of memory.
char *dupUtf8(const std::string &text);
