// 8-bit text, number, formatting and memory wrappers over the C library.
#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/mplatform.h"

extern "C" {

// Gives the runtime C-linkage entry points for 8-bit text and raw memory, most of which pass their
// arguments straight to the C library. They keep its preconditions: text must be non-null and
// zero-terminated, and destinations must be large enough. Only the bounded formatter, MVsnprintf,
// adds checks and a result rule of its own. The variadic formatters collect their arguments and
// hand them to the va_list versions, so each rule lives in one place.
int MAtoi(const char *text)
{
    return std::atoi(text);
}
long MAtol(const char *text)
{
    return std::atol(text);
}
int64_t MAtoi64(const char *text)
{
    // Base 10 is fixed, so "0x10" stops at the x and gives 0; a value out of range is clamped to
    // the int64_t limits.
    return std::strtoll(text, nullptr, 10);
}
unsigned long MStrToUL(const char *text, char **end, int base)
{
    return std::strtoul(text, end, base);
}

size_t MStrLen(const char *text)
{
    return std::strlen(text);
}
char *MStrStr(const char *text, const char *search)
{
    return const_cast<char *>(std::strstr(text, search));
}
char *MStrChr(const char *text, int character)
{
    return const_cast<char *>(std::strchr(text, character));
}
char *MStrRChr(const char *text, int character)
{
    return const_cast<char *>(std::strrchr(text, character));
}
char *MStrCat(char *destination, const char *source)
{
    return std::strcat(destination, source);
}
char *MStrCpy(char *destination, const char *source)
{
    return std::strcpy(destination, source);
}
char *MStrNCpy(char *destination, const char *source, size_t count)
{
    // A source of count or more characters leaves the destination without a terminator; a shorter
    // one is padded with zeros up to count.
    return std::strncpy(destination, source, count);
}
int MStrCmp(const char *a, const char *b)
{
    return std::strcmp(a, b);
}
int MStrNCmp(const char *a, const char *b, size_t count)
{
    return std::strncmp(a, b, count);
}
int MStrICmp(const char *a, const char *b)
{
    return strcasecmp(a, b);
}
int MStrNICmp(const char *a, const char *b, size_t count)
{
    return strncasecmp(a, b, count);
}

int MVsprintf(char *buffer, const char *format, va_list arguments)
{
    // No size is passed, so the caller must provide room for the whole result and its terminator.
    return std::vsprintf(buffer, format, arguments);
}

int MSprintf(char *buffer, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int count = MVsprintf(buffer, format, arguments);
    va_end(arguments);
    return count;
}

int MVsnprintf(char *buffer, size_t size, const char *format, va_list arguments)
{
    if (buffer == nullptr || size == 0 || format == nullptr) {
        return -1;
    }
    const int count = std::vsnprintf(buffer, size, format, arguments);
    if (count < 0) {
        // After a formatting error the buffer contents cannot be relied on, so the caller gets an
        // empty text instead.
        buffer[0] = '\0';
        return -1;
    }
    // A cut text is a failure: the caller must not act on half a command.
    if (static_cast<size_t>(count) >= size) {
        // The count leaves out the terminator, so equality is already a cut: "abcd" with size 4
        // gives count 4, leaves "abc" in the buffer and returns -1.
        return -1;
    }
    return count;
}

int MSnprintf(char *buffer, size_t size, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int count = MVsnprintf(buffer, size, format, arguments);
    va_end(arguments);
    return count;
}

void *MMemSet(void *destination, int value, size_t count)
{
    return std::memset(destination, value, count);
}
void *MMemCpy(void *destination, const void *source, size_t count)
{
    return std::memcpy(destination, source, count);
}
void *MMemMove(void *destination, const void *source, size_t count)
{
    // Unlike MMemCpy, this one allows the two ranges to overlap.
    return std::memmove(destination, source, count);
}
int MMemCmp(const void *a, const void *b, size_t count)
{
    return std::memcmp(a, b, count);
}

} // extern "C"
