// Feeds arbitrary bytes to the metafile loader and plays what it accepts
// into a small picture, so that every record's parameters are read. Text is
// measured only with a GUI application, which this target does not start.
#include <QImage>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "emfwmf.h"
#include "emfwmfplayer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    EmfWmfPicture picture;
    int32_t width = 0, height = 0;
    if (!EmfWmfLoad(std::vector<uint8_t>(data, data + size), picture, width, height))
        return 0;
    // The mapping scales the whole picture into whatever size it is given.
    QImage target(std::min(width, 128), std::min(height, 128), QImage::Format_RGB32);
    if (target.isNull())
        return 0;
    target.fill(Qt::white);
    EmfWmfPlayer::Play(picture, target);
    return 0;
}
