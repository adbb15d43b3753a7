#pragma once
// The stored pixel size of a photo from the first bytes of its file, without
// the MediaInfo library: JPEG (the first frame header), PNG (the image
// header), GIF (the logical screen) and BMP (the information header). The
// answer is the one the library gives for the same file, but for a bitmap
// whose file-size field is off, which the library refuses and which is read
// here by its information header as other readers do; where the header
// leaves any doubt (a form it reads differently, a file cut short, a zero
// side) there is no answer and the caller asks the library.
//
// Every offset and length comes from the file and is checked against the
// bytes at hand before it is used.

#include <cstddef>
#include <cstdint>

// head: the first `size` bytes of the file; fileSize: the whole file's size.
// True with width and height set, or false with both left alone.
bool photoHeaderSize(const uint8_t *head, size_t size, int64_t fileSize, int &width, int &height);
