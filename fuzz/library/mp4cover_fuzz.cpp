// MP4 audio files of any content: box sizes come straight from the bytes.
#include <cstddef>
#include <cstdint>

#include <QBuffer>

#include "coverartreader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray file = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer device(&file);
    device.open(QIODevice::ReadOnly);
    const QByteArray cover = readMp4CoverArt(device);
    // The picture is a piece of the file, never more.
    if (cover.size() > file.size() || (!cover.isEmpty() && !file.contains(cover)))
        __builtin_trap();
    return 0;
}
