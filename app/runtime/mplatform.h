// The runtime's portable layer: M-prefixed wrappers over the C library for
// 8-bit and 16-bit text, numbers, formatting and memory, code-page
// conversion, the version text, pixel formats, path splitting and the OS
// objects (critical sections, events, semaphores, threads, sleeping, the
// performance clock). Results follow the runtime codes of mtypes.h unless a
// declaration says otherwise. No wrapper logs anything.
#ifndef VELTO_RUNTIME_MPLATFORM_H
#define VELTO_RUNTIME_MPLATFORM_H

#include <stdarg.h>

#include "runtime/mmemory.h"
#include "runtime/mtypes.h"

#ifndef __cplusplus
#include <uchar.h>
#endif

#if defined(__GNUC__) || defined(__clang__)
#define M_PRINTF_FORMAT(fmt, first) __attribute__((format(printf, fmt, first)))
#else
#define M_PRINTF_FORMAT(fmt, first)
#endif

M_EXTERN_C_BEGIN

// 16-bit text is UTF-16 in char16_t.
typedef char16_t MWChar;

// ---- 8-bit numbers (atoi, atol, a 64-bit atoi, strtoul) ----
int MAtoi(const char *text);
long MAtol(const char *text);
int64_t MAtoi64(const char *text);
unsigned long MStrToUL(const char *text, char **end, int base);

// ---- 8-bit text (the C library's functions; sizes are the caller's) ----
size_t MStrLen(const char *text);
char *MStrStr(const char *text, const char *search);
char *MStrChr(const char *text, int character);
char *MStrRChr(const char *text, int character);
char *MStrCat(char *destination, const char *source);
char *MStrCpy(char *destination, const char *source);
char *MStrNCpy(char *destination, const char *source, size_t count);
int MStrCmp(const char *a, const char *b);
int MStrNCmp(const char *a, const char *b, size_t count);
// Case-insensitive for the ASCII letters.
int MStrICmp(const char *a, const char *b);
int MStrNICmp(const char *a, const char *b, size_t count);

// ---- 8-bit formatting ----
// MSprintf: vsprintf into the buffer; returns the character count. Only for
// constant texts whose length the caller knows: the buffer must hold the
// result. Anything that formats text which can come from outside uses
// MSnprintf.
int MSprintf(char *buffer, const char *format, ...) M_PRINTF_FORMAT(2, 3);
int MVsprintf(char *buffer, const char *format, va_list arguments);
// MSnprintf: bounded. Returns the character count (terminator not counted)
// when the whole text fits in size bytes; -1 when the buffer is null, size is
// 0, the format fails, or the text had to be cut (truncation is a failure; the
// buffer then holds the cut text, zero-terminated).
int MSnprintf(char *buffer, size_t size, const char *format, ...) M_PRINTF_FORMAT(3, 4);
int MVsnprintf(char *buffer, size_t size, const char *format, va_list arguments);

// ---- 16-bit numbers ----
int MWtoi(const MWChar *text);
long MWtol(const MWChar *text);
int64_t MWtoi64(const MWChar *text);
unsigned long MWcsToUL(const MWChar *text, MWChar **end, int base);

// ---- 16-bit text ----
size_t MWcsLen(const MWChar *text);
MWChar *MWcsStr(const MWChar *text, const MWChar *search);
MWChar *MWcsChr(const MWChar *text, MWChar character);
MWChar *MWcsRChr(const MWChar *text, MWChar character);
MWChar *MWcsCat(MWChar *destination, const MWChar *source);
MWChar *MWcsCpy(MWChar *destination, const MWChar *source);
MWChar *MWcsNCpy(MWChar *destination, const MWChar *source, size_t count);
int MWcsCmp(const MWChar *a, const MWChar *b);
int MWcsNCmp(const MWChar *a, const MWChar *b, size_t count);
// Case-insensitive for the ASCII letters.
int MWcsICmp(const MWChar *a, const MWChar *b);
int MWcsNICmp(const MWChar *a, const MWChar *b, size_t count);

// ---- 16-bit formatting ----
// Same contract as MSprintf (the buffer must hold the result). The format is
// 16-bit text; arguments follow the C library's wide conversions (%s takes
// 8-bit UTF-8 text). Returns -1 when the format fails.
int MSwprintf(MWChar *buffer, const MWChar *format, ...);

// ---- memory ----
void *MMemSet(void *destination, int value, size_t count);
void *MMemCpy(void *destination, const void *source, size_t count);
void *MMemMove(void *destination, const void *source, size_t count);
int MMemCmp(const void *a, const void *b, size_t count);

// ---- code pages ----
// UTF-8 is the system code page here: selector 0 (ANSI) and 1 (OEM) both
// convert UTF-8 <-> UTF-16; any other selector gives 0. A source length of -1
// means zero-terminated (the terminator is converted and counted); a
// destination length of 0 asks for the needed count. Returns the count of
// units written (or needed), 0 on failure (bad argument, buffer too small).
// Malformed input becomes U+FFFD.
int MMultiByteToWide(int selector, const char *source, int sourceLength, MWChar *destination,
                     int destinationLength);
int MWideToMultiByte(int selector, const MWChar *source, int sourceLength, char *destination,
                     int destinationLength);

// ---- version text ----
// Writes value as unsigned decimal: at most room - 1 digits (cut from the
// right) and a terminating zero; returns the digits written (0 when room is 0).
size_t MUIntToText(uint32_t value, char *buffer, size_t room);
// "major.minor.patch.date" into buffer (the last "." only with a non-empty
// date). 2 for a null date or buffer or a size of 0; 9 when a number does not
// fit (what was written stays); a date that does not fit whole is cut; else 0.
MResult MVersionFormat(uint32_t major, uint32_t minor, uint32_t patch, const char *date, char *buffer,
                       size_t size);
// The runtime's own version: 1, 2, 0 and the date text "01302007" (the text
// 1.2.0.01302007 needs 15 bytes). Always 0.
MResult MGetLibraryVersion(uint32_t *major, uint32_t *minor, uint32_t *patch, char *buffer, size_t size);

// ---- pixel formats ----
// Formats 5 and 6 are 16-bit; every other value counts as 24-bit.
int MPixelFormatBits(int format);
int MPixelFormatBytes(int format);

// ---- paths (8-bit; "/" and "\" both separate) ----
enum { M_SPLIT_PATH_MAX = 256 };
// The last "." after the last separator, or null.
char *MFindFileExtension(const char *path);
// Splits path into directory (separator included), name and extension (dot
// included). Each given output must hold M_SPLIT_PATH_MAX bytes and starts as
// an empty text. 2 for a null or empty path; 9 for a path of
// M_SPLIT_PATH_MAX characters or more; 4 without memory; else 0.
MResult MSplitPath(MemoryContext context, const char *path, char *directory, char *name, char *extension);

// ---- OS objects (a null handle gives 2) ----
typedef struct MCriticalSection MCriticalSection;
typedef struct MEvent MEvent;
typedef struct MSemaphore MSemaphore;
typedef struct MThread MThread;

// Re-entrant lock. Destroy gives 0 also for null.
MCriticalSection *MCriticalSectionCreate(void);
MResult MCriticalSectionDestroy(MCriticalSection *section);
MResult MCriticalSectionEnter(MCriticalSection *section);
MResult MCriticalSectionLeave(MCriticalSection *section);

enum { M_EVENT_MANUAL_RESET = 0, M_EVENT_AUTO_RESET = 1 };
enum { M_WAIT_INFINITE = -1 };
// Unnamed event, not signalled; auto-reset when kind is 1, else manual-reset.
MEvent *MEventCreate(int kind);
MResult MEventClose(MEvent *event);
MResult MEventSet(MEvent *event);
MResult MEventReset(MEvent *event);
// Waits at most milliseconds (negative: without limit) on the monotonic
// clock; 0 when signalled, 1 on time-out.
MResult MEventWait(MEvent *event, int32_t milliseconds);

// Counting semaphore local to the process (the name is accepted and not
// used). Null unless 0 <= initial <= maximum and maximum > 0.
MSemaphore *MSemaphoreCreate(const char *name, int32_t initial, int32_t maximum);
MResult MSemaphoreWait(MSemaphore *semaphore);
// 1 when the count is already at its maximum.
MResult MSemaphoreRelease(MSemaphore *semaphore);
MResult MSemaphoreClose(MSemaphore *semaphore);

// Threads start suspended; MThreadResume lets the routine run. The routine's
// result is the thread's exit code.
typedef uint32_t (*MThreadRoutine)(void *argument);
MThread *MThreadCreate(MThreadRoutine routine, void *argument);
// Releases the handle without waiting for the thread; a thread closed while
// still suspended never runs its routine.
MResult MThreadClose(MThread *thread);
MResult MThreadResume(MThread *thread);
// A running thread cannot be stopped from outside here: 1 once the routine
// has started; before that it adds one to the suspend count (0).
MResult MThreadSuspend(MThread *thread);
// Level -2..2 (lowest .. highest); 2 for any other level, else 0. Applied as
// the thread's nice value where the system allows it.
MResult MThreadSetPriority(MThread *thread, int level);
// Waits at most milliseconds (negative: without limit) for the routine to
// return; 0 when it has, 1 on time-out or for a thread that never started.
MResult MThreadWait(MThread *thread, int32_t milliseconds);

// Sleeps milliseconds; the first word is ignored. 0.
MResult MSleep(MWord ignored, uint32_t milliseconds);
// Monotonic clock in units of 0.1 ms, truncated to 32 bits; 0 when unreadable.
uint32_t MGetPerfTime(void);

M_EXTERN_C_END

#endif // VELTO_RUNTIME_MPLATFORM_H
