// The cover readers by path: the file is opened through the regular-file
// reader, since a FIFO under a song's name would hold a plain open (and the
// thread that reads the cover, the stack's among them) for good.
#include "coverartreader.h"

#include "regularfile.h"

#include <QFile>

namespace
{

template <typename Reader> QByteArray readCover(const QString &path, Reader reader)
{
    const RegularFile source(path);
    QFile file;
    if (!source.isOpen() ||
        !file.open(source.descriptor(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return {};
    return reader(file);
}

} // namespace

QByteArray readMp4CoverArt(const QString &path)
{
    return readCover(path, [](QIODevice &device) { return readMp4CoverArt(device); });
}

QByteArray readId3CoverArt(const QString &path)
{
    return readCover(path, [](QIODevice &device) { return readId3CoverArt(device); });
}
