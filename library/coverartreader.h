#pragma once
// Cover pictures embedded in music files: the "covr" box of an MP4 audio file
// and the picture frame of an ID3v2 tag. The readers keep no state and may run
// on any thread. The readers over a device need Qt Core only, so the parser
// fuzzers build without the program; those by path (coverartfile.cpp) open the
// file through the regular-file reader.

#include <QByteArray>
#include <QString>

class QIODevice;

// The embedded picture's bytes as they are stored, or empty: no file, no tag,
// no picture, or a tag whose sizes do not fit the bytes that are there.
QByteArray readMp4CoverArt(const QString &path);
QByteArray readId3CoverArt(const QString &path);

// The same over an open, seekable device (the file readers' core).
QByteArray readMp4CoverArt(QIODevice &device);
QByteArray readId3CoverArt(QIODevice &device);
