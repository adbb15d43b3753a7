/*
 * Walks a JPEG's marker segments until it meets the Exif one, then passes the bytes after its name
 * to the TIFF scan, which settles the byte order and searches the first directory. Both scans read
 * the caller's buffer in place and keep no state between calls. Damaged or cut data ends a scan
 * early with what was found so far, so hasExif can be true while orientation is still 0.
 */
#include "exifscan.h"

namespace
{

uint16_t read16(const uint8_t *p, bool bigEndian)
{
    return bigEndian ? uint16_t((p[0] << 8) | p[1]) : uint16_t((p[1] << 8) | p[0]);
}

uint32_t read32(const uint8_t *p, bool bigEndian)
{
    return bigEndian ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
                     : (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

constexpr uint16_t kTagOrientation = 0x0112;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;
constexpr uint16_t kTypeSignedLong = 9;

} // namespace

KelExifFacts kelScanTiffExif(const uint8_t *tiff, size_t size)
{
    KelExifFacts facts;
    if (!tiff || size < 8)
        return facts;
    bool bigEndian;
    if (tiff[0] == 'I' && tiff[1] == 'I')
        bigEndian = false;
    else if (tiff[0] == 'M' && tiff[1] == 'M')
        bigEndian = true;
    else
        return facts;
    if (read16(tiff + 2, bigEndian) != 42)
        return facts;
    facts.hasExif = true;
    const uint32_t ifd = read32(tiff + 4, bigEndian);
    // The header fills bytes 0 to 7, so no directory starts below 8; the upper bound leaves room
    // for the two-byte count.
    if (ifd < 8 || ifd > size - 2)
        return facts;
    const uint16_t count = read16(tiff + ifd, bigEndian);
    const size_t first = size_t(ifd) + 2;
    for (uint16_t i = 0; i < count; ++i) {
        const size_t at = first + size_t(i) * 12;
        // Testing at > size first keeps size - at from wrapping. A count larger than the data
        // stops at the last whole entry.
        if (at > size || size - at < 12)
            break;
        const uint8_t *entry = tiff + at;
        if (read16(entry, bigEndian) != kTagOrientation)
            continue;
        // Most writers store the tag as SHORT; some photo tools as LONG or
        // SLONG, which readers of the format take as well. Each fits the
        // entry's own value field, and 1 to 8 read the same unsigned or
        // signed. Other types are no orientation.
        const uint16_t type = read16(entry + 2, bigEndian);
        if ((type != kTypeShort && type != kTypeLong && type != kTypeSignedLong) ||
            read32(entry + 4, bigEndian) < 1)
            break;
        // A SHORT fills only the field's first two bytes: big-endian 00 06 00 00 is 6, but would
        // read as 393216 in four bytes.
        const uint32_t value =
            type == kTypeShort ? read16(entry + 8, bigEndian) : read32(entry + 8, bigEndian);
        if (value >= 1 && value <= 8)
            facts.orientation = int32_t(value);
        // The first orientation entry decides, even when its value was refused.
        break;
    }
    return facts;
}

KelExifFacts kelScanJpegExif(const uint8_t *data, size_t size)
{
    if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return {};
    size_t at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xFF)
            return {};
        const uint8_t marker = data[at + 1];
        if (marker == 0xFF) { // fill byte before a marker
            ++at;
            continue;
        }
        // Markers without a length, then the image data: no EXIF after that.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9)
            return {};
        // The length counts its own two bytes: 16 means 14 bytes of body, and below 2 bodySize
        // would wrap.
        const size_t length = (size_t(data[at + 2]) << 8) | data[at + 3];
        if (length < 2)
            return {};
        const size_t body = at + 4;
        const size_t bodySize = length - 2;
        // APP1 also carries other data, such as XMP, so a segment without this name is stepped
        // over.
        if (marker == 0xE1 && bodySize >= 6 && body + 6 <= size && data[body] == 'E' &&
            data[body + 1] == 'x' && data[body + 2] == 'i' && data[body + 3] == 'f' && data[body + 4] == 0 &&
            data[body + 5] == 0) {
            // The segment may claim more than the buffer holds, so the smaller size is passed on.
            const size_t available = size - (body + 6);
            const size_t tiffSize = bodySize - 6 < available ? bodySize - 6 : available;
            return kelScanTiffExif(data + body + 6, tiffSize);
        }
        at = body + bodySize;
    }
    return {};
}
