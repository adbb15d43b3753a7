// Bounded picture decoding: stands in for the imaging component's decoder
// with its bitmap scaler wherever the program decodes a picture whose size it
// does not control (photos, embedded cover art).
//
// Only the raster formats the program shows are read (JPEG, PNG, GIF, BMP),
// each by its own decoder, chosen from the data's first bytes with Qt's
// detection off: a decoder picked by content could be one that reads other
// files (an SVG picture loads the files its image elements name, a FIFO among
// them), whatever the name or tag that brought the bytes says.
//
// The header's size is read first. Pictures with more than kMaxPixels stored
// pixels are refused before anything is decoded, and a reduced picture is
// decoded at its reduced size where the format allows it (JPEG through
// libjpeg's DCT scaling, PNG row by row through libpng), so that one decode
// never holds more than kMemoryBudget bytes. Other formats are decoded whole
// by QImageReader and refused when the whole picture would not fit the
// budget. QImageReader's process-wide allocation limit is never changed:
// lifting it for one photo would let every other reader in the process
// decode pictures of any size.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QSize>
#include <QString>

class BoundedImageReader
{
public:
    // The work of a decode grows with the stored pixels whatever the
    // reduction, and callers decode on threads that must not stall for long
    // (the GUI thread, the stack's thread). 16384 x 16384, room for a
    // 20000 x 10000 photo.
    static constexpr qint64 kMaxPixels = qint64(1) << 28;
    // Bytes one decode may hold at once: the decoded picture, the rows being
    // reduced and the decoder's own working memory (the same bound the host
    // image reader gives libjpeg).
    static constexpr qint64 kMemoryBudget = qint64(256) << 20;

    // A picture in a file (opened read-only here), in a file open for
    // reading (the descriptor stays the caller's; it is read from its start)
    // or in memory.
    explicit BoundedImageReader(const QString &path);
    explicit BoundedImageReader(int descriptor);
    explicit BoundedImageReader(const QByteArray &data);

    // The format name that Qt's readers know for data that starts with
    // `head` ("jpeg", "png", "gif" or "bmp"), or empty for any other data.
    static QByteArray rasterFormat(const QByteArray &head);

    // Size of frame 0 as stored, from the header; invalid when the data is
    // no picture that can be read.
    QSize size() const { return m_size; }

    // Frame 0 as stored (not turned by an orientation tag), each side divided
    // by divisor and rounded down, as 32-bit RGB, or ARGB when the picture
    // has alpha (premultiplied when reduced). Each reduced pixel averages a
    // box of divisor x divisor pixels; the last columns and rows that make no
    // whole box are left out. Null when the picture cannot be decoded within
    // the bounds or its data is damaged.
    QImage read(int divisor);

private:
    void probe();
    QImage readJpeg(int divisor, const QSize &reduced);
    QImage readPng(int divisor, const QSize &reduced, bool *interlaced);
    QImage readWhole(int divisor, const QSize &reduced);

    QFile m_file;
    QByteArray m_data;
    QBuffer m_buffer;
    QIODevice *m_device = nullptr;
    QSize m_size;
    QByteArray m_format;
};
