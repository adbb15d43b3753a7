#include "coverartreader.h"

#include <QIODevice>

#include <cstdint>
#include <cstring>

namespace
{

// A movie box this large holds the index of hours of video, not a song's
// cover; it is not read into memory.
constexpr qint64 kMaxMovieBox = 64 * 1024 * 1024;
// Top-level boxes looked at on the way to "moov": writers put it first, after
// the media data or after a few padding boxes, never behind thousands.
constexpr int kMaxTopLevelBoxes = 1024;

uint32_t bigEndian32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | uint32_t(u[3]);
}

uint32_t bigEndian24(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return (uint32_t(u[0]) << 16) | (uint32_t(u[1]) << 8) | uint32_t(u[2]);
}

// 7 bits of each byte, most significant first.
uint32_t synchsafe32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return (uint32_t(u[0] & 0x7F) << 21) | (uint32_t(u[1] & 0x7F) << 14) | (uint32_t(u[2] & 0x7F) << 7) |
           uint32_t(u[3] & 0x7F);
}

// Looks for a box of `type` among the boxes in [from, end) of the buffer; the
// found box's start, or -1. A zero size steps over four bytes (the version and
// flags word that opens a "meta" payload). A size that is negative as a signed
// number, shorter than a box header or running past `end` ends the search: the
// box after it cannot be found reliably.
qsizetype findBox(const QByteArray &buffer, qsizetype from, qsizetype end, const char *type)
{
    qsizetype p = from;
    while (p + 8 <= end) {
        const uint32_t size = bigEndian32(buffer.constData() + p);
        if (size == 0) {
            p += 4;
            continue;
        }
        if (size > uint32_t(INT32_MAX) || size < 8 || qsizetype(size) > end - p)
            return -1;
        if (std::memcmp(buffer.constData() + p + 4, type, 4) == 0)
            return p;
        p += qsizetype(size);
    }
    return -1;
}

// The end of a description that starts at `from` and is terminated as the
// frame's text encoding says: one zero byte, or for UTF-16 two zero bytes at
// an even distance. -1 when the terminator is not within [from, end).
qsizetype descriptionEnd(const QByteArray &tag, qsizetype from, qsizetype end, unsigned char encoding)
{
    const char *t = tag.constData();
    if (encoding == 1 || encoding == 2) {
        for (qsizetype i = from; i + 1 < end; i += 2)
            if (t[i] == 0 && t[i + 1] == 0)
                return i + 2;
        return -1;
    }
    for (qsizetype i = from; i < end; ++i)
        if (t[i] == 0)
            return i + 1;
    return -1;
}

QByteArray readAll(QIODevice &device, qint64 offset, qint64 length)
{
    if (length < 0 || !device.seek(offset))
        return {};
    const QByteArray bytes = device.read(length);
    return bytes.size() == length ? bytes : QByteArray();
}

// The movie box ("moov") wherever it stands among the top-level boxes: the
// tagging tools move it to the front, the encoders leave it after the media
// data. Sizes are 32-bit, 1 for a 64-bit size after the type, 0 for a box
// that runs to the end of the file. Empty when there is none or it is too
// large.
QByteArray movieBox(QIODevice &device)
{
    const qint64 fileSize = device.size();
    qint64 at = 0;
    for (int n = 0; n < kMaxTopLevelBoxes && at <= fileSize - 8; ++n) {
        const QByteArray header = readAll(device, at, 8);
        if (header.isEmpty())
            return {};
        qint64 size = bigEndian32(header.constData());
        qint64 headerSize = 8;
        if (size == 1) {
            const QByteArray large = readAll(device, at + 8, 8);
            if (large.isEmpty())
                return {};
            const uint64_t wide =
                (uint64_t(bigEndian32(large.constData())) << 32) | bigEndian32(large.constData() + 4);
            if (wide > uint64_t(fileSize - at))
                return {};
            size = qint64(wide);
            headerSize = 16;
        } else if (size == 0) {
            size = fileSize - at;
        }
        if (size < headerSize || size > fileSize - at)
            return {};
        if (std::memcmp(header.constData() + 4, "moov", 4) == 0) {
            // The box search below reads 32-bit sizes: a 64-bit movie header
            // or one beyond the bound is not read.
            if (headerSize != 8 || size <= 8 || size > kMaxMovieBox)
                return {};
            return readAll(device, at, size);
        }
        at += size;
    }
    return {};
}

} // namespace

QByteArray readMp4CoverArt(QIODevice &device)
{
    const QByteArray box = movieBox(device);
    if (box.isEmpty())
        return {};

    // Each name is looked for among the children of the box found before it,
    // so a "meta" outside "udta" is not taken for the one inside.
    qsizetype start = 0;
    qsizetype end = box.size();
    qsizetype from = 0;
    for (const char *name : {"moov", "udta", "meta", "ilst", "covr"}) {
        start = findBox(box, from, end, name);
        if (start < 0)
            return {};
        end = start + qsizetype(bigEndian32(box.constData() + start));
        from = start + 8;
    }
    // The picture follows the covr header and the 16-byte head of its data box.
    if (end - start < 24)
        return {};
    return box.mid(start + 24, end - start - 24);
}

QByteArray readId3CoverArt(QIODevice &device)
{
    const QByteArray header = readAll(device, 0, 10);
    if (header.isEmpty() || !header.startsWith("ID3"))
        return {};
    const int version = static_cast<unsigned char>(header.at(3));
    const qint64 tagSize = synchsafe32(header.constData() + 6);
    if (tagSize > device.size() - 10)
        return {};
    const QByteArray tag = readAll(device, 10, tagSize);
    if (tag.isEmpty())
        return {};

    qsizetype content = -1;
    qsizetype frameEnd = -1;
    qsizetype headBytes = 0; // encoding, then the MIME text or the image format, then the picture type
    if (version == 3 || version == 4) {
        const qsizetype at = tag.indexOf("APIC");
        if (at < 0 || at + 10 > tag.size())
            return {};
        const char *sizeBytes = tag.constData() + at + 4;
        const qint64 frameSize = version == 3 ? bigEndian32(sizeBytes) : synchsafe32(sizeBytes);
        content = at + 10;
        if (frameSize > tag.size() - content)
            return {};
        frameEnd = content + qsizetype(frameSize);
        // The MIME type runs up to and including its zero byte.
        const qsizetype zero = tag.indexOf('\0', content + 1);
        if (zero < 0 || zero >= frameEnd)
            return {};
        headBytes = zero + 1 - content + 1;
    } else if (version == 2) {
        const qsizetype at = tag.indexOf("PIC");
        if (at < 0 || at + 6 > tag.size())
            return {};
        const qint64 frameSize = bigEndian24(tag.constData() + at + 3);
        content = at + 6;
        if (frameSize > tag.size() - content)
            return {};
        frameEnd = content + qsizetype(frameSize);
        headBytes = 1 + 3 + 1;
    } else {
        return {};
    }
    if (headBytes > frameEnd - content)
        return {};
    const auto encoding = static_cast<unsigned char>(tag.at(content));
    const qsizetype pictureAt = descriptionEnd(tag, content + headBytes, frameEnd, encoding);
    if (pictureAt < 0)
        return {};
    return tag.mid(pictureAt, frameEnd - pictureAt);
}
