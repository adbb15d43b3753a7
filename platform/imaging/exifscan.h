// Finds the EXIF block of a JPEG file's head and reads the orientation tag
// (0x0112, stored as SHORT, LONG or SLONG) of its first image directory. Every
// offset comes from the file, so each one is checked against the bytes at
// hand before it is followed.
#pragma once

#include <cstddef>
#include <cstdint>

struct KelExifFacts {
    bool hasExif = false;    // an APP1 "Exif" segment with a readable TIFF header
    int32_t orientation = 0; // 1 to 8 as stored; 0 when the tag is absent or out of range
};

// How much of a file's start holds its EXIF block: the segment comes right
// after the start of the picture, and even a camera's, with its maker notes
// and preview, ends within this.
constexpr size_t KEL_EXIF_HEAD_BYTES = 256 * 1024;

// `data` holds the start of the file (the segments before the image data).
KelExifFacts kelScanJpegExif(const uint8_t *data, size_t size);

// The same for a bare TIFF structure (the body of an APP1 "Exif" segment
// after its six-byte name).
KelExifFacts kelScanTiffExif(const uint8_t *tiff, size_t size);
