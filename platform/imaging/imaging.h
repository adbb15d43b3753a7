// Imaging layer: stands in for the maker's imaging libraries (the image file
// library that loads the format plug-ins, the platform library with its heap
// and string routines, and the UTF-8 conversion library).  The program, the
// media-information library and the plug-in modules all use this one layer;
// the plug-in modules link it statically, so nothing here keeps state that
// two copies would have to share: a heap block made by one copy is freed by
// any other.
//
// Host image formats for pictures embedded in other files:
//   1  JPEG (libjpeg).  Rows top-down, grey (colour type 16, 8 bits) or
//      colour interleaved blue, green, red (colour type 2, 24 bits).  Its
//      reader hands on the multi-picture index of an APP2 "MPF" segment as
//      the properties PROP_MPF_* of pluginterface.h (see kelIOEnumImageInfo).
//   2  our lossless format (zlib).  Rows are stored and delivered bottom-up
//      (rowOrder 2), 8-bit grey or 24-bit blue, green, red.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pluginterface.h"

// Start-up and shut-down of the imaging layer (the shell calls these once).
// Both may be called more than once; release unloads the plug-ins that the
// host loaded.
bool initImagingLibraries();
void releaseImagingLibraries();

// ---------------------------------------------------------------- heap, memory

// (0, size, 0) -> handle of a movable block, null when out of memory.
KelHandle kelHeapAlloc(int32_t flags, size_t size, int32_t options);
void *kelHeapLock(int32_t flags, KelHandle handle, int32_t options);
// changed is 1 after the block was written through, else 0.
void kelHeapUnlock(int32_t flags, KelHandle handle, int32_t changed);
void kelHeapFree(void *heap, KelHandle handle);
size_t kelHeapSize(KelHandle handle);

void kelMemCopy(void *dst, const void *src, size_t n);
void kelMemSet(void *dst, int byte, size_t n);
void kelMemZero(void *dst, size_t n);

// ------------------------------------------------------------ UTF-16 strings

// The copies and conversions take the capacity of dst (in its own units) and
// always terminate it; a text that does not fit is cut, on a character
// boundary for the conversions.  The system code page is UTF-8 here.
char16_t *kelStrCopy(char16_t *dst, const char16_t *src, size_t dstChars);
size_t kelStrLen(const char16_t *s);  // characters
size_t kelStrSize(const char16_t *s); // bytes, terminator included
char16_t *kelStrFromCStr(char16_t *dst, const char *src, size_t dstChars);
char *kelStrToCStr(char *dst, const char16_t *src, size_t dstBytes);

// New zero-terminated strings, null for null input or when out of memory;
// release with Kel0UTFRelease.
char *Kel0UTF8FromUTF16(const char16_t *text);
char16_t *Kel0UTF16FromUTF8(const char *text);
void Kel0UTFRelease(void *text);

// -------------------------------------------------------------- host streams

// A stream over a file (getPath answers its path).  forWrite 1 creates or
// truncates the file.  Null when the file cannot be opened.
PlugStream *kelIOOpenFileStream(const char *utf8Path, int32_t forWrite);
// A read-only stream over bytes that the caller keeps alive (no path).
PlugStream *kelIOOpenMemoryStream(const void *data, size_t size);
// A growable in-memory stream for writing and reading back (no path).
PlugStream *kelIOCreateMemoryStream();
// The bytes of a stream made by kelIOCreateMemoryStream or
// kelIOOpenMemoryStream; null for other streams.
const uint8_t *kelIOMemoryStreamData(PlugStream *stream, size_t *size);
void kelIOCloseStream(PlugStream *stream);

// ------------------------------------------------------- host image formats

enum KelHostFormat : int32_t { KEL_HOST_JPEG = 1, KEL_HOST_LOSSLESS = 2 };

struct KelIOImage;

// Opens an embedded picture at the stream's current position.  The caller
// sets info->size and zeroes the rest; the host fills no more than that size.
// On failure null, and *error (when given) holds a PLUG_ERR_ code.
KelIOImage *kelIOOpenImage(int32_t reserved, PlugStream *stream, ImageInfo *info, int32_t hostFormat,
                           int32_t *error);
// 0 on success; fills frame (no more than its size).
int32_t kelIOStartReadImage(KelIOImage *image, FrameInfo *frame);
// Rows read in the picture's own order; row i goes to planes[p] + stride * i
// (a negative stride fills a buffer from its last row backwards).
int32_t kelIOReadRows(KelIOImage *image, int32_t count, uint8_t **planes, int32_t stride);
// Calls back the picture's properties: the resolution (PROP_XRESOLUTION,
// PROP_YRESOLUTION) when the file states it in dots per inch, and for a JPEG
// with an APP2 "MPF" index, in this order:
//   PROP_MPF_VERSION   int32, the version digits as a number ("0100" -> 100)
//   PROP_MPF_COUNT     int32, the number of entries (never more than the
//                      segment holds)
//   PROP_MPF_ENTRIES   count x 16 bytes, big-endian: the entries as an index
//                      in big-endian order stores them (a little-endian index
//                      is turned into that order first)
//   PROP_MPF_BYTEORDER two int32: 1 (the entries above are big-endian) and the
//                      file position that the data offsets count from (the
//                      start of the index's byte-order mark)
// Returns the last callback result, or 1 when there was nothing to report.
int32_t kelIOEnumImageInfo(KelIOImage *image, PlugPropertyCallback callback, void *context);

// Creates an embedded picture at the stream's current position.  info->size
// must cover the options pointer; info->formatId holds the host format;
// colourType 16 with 8 bits or 2 with 24 bits, one plane.  Options: JPEG
// {quality}, default 90; lossless {bits, flag}.  *error as above.
KelIOImage *kelIOCreateImage(int32_t reserved, PlugStream *stream, const WriteImageInfo *info, int32_t *error,
                             int32_t reserved2);
int32_t kelIOStartWriteImage(KelIOImage *image); // 0 on success
// Rows in the picture's own order (JPEG top-down, lossless bottom-up).
int32_t kelIOWriteRows(KelIOImage *image, int32_t count, uint8_t **planes, int32_t stride);
// Ends reading or writing and frees the image; 0 when a written picture was
// completed, nonzero when its data could not be finished.
int32_t kelIOCloseImage(KelIOImage *image);

// ------------------------------------------------------------------ plug-ins

struct KelPlugModule;

// Loads a plug-in module by absolute path only (never through the search
// path).  Null for a relative path, a module that does not load, or one
// without GetPlugInfo/GetPlugStruct.
KelPlugModule *kelIOLoadPlugin(const char *absolutePath);
// Export pairs: index 0 is GetPlugInfo/GetPlugStruct, index n the pair
// GetPlugInfo<n>/GetPlugStruct<n> for as long as both exist.
int32_t kelIOPluginPairCount(const KelPlugModule *module);
bool kelIOPluginPair(const KelPlugModule *module, int32_t index, GetPlugInfoFn *info,
                     GetPlugStructFn *create);
void kelIOUnloadPlugin(KelPlugModule *module);
