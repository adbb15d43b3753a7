#include "imaging/opaqueimage.h"

QImage opaqueOnBackground(const QImage &image, QRgb background)
{
    if (image.isNull())
        return {};
    if (!image.hasAlphaChannel())
        return image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
    // Premultiplied, each pixel is already its colour's share: what is left
    // over (255 - alpha) is the background's share.
    const QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage out(source.size(), QImage::Format_RGB32);
    if (source.isNull() || out.isNull())
        return {};
    const int br = qRed(background), bg = qGreen(background), bb = qBlue(background);
    for (int y = 0; y < source.height(); ++y) {
        const auto *in = reinterpret_cast<const QRgb *>(source.constScanLine(y));
        auto *to = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < source.width(); ++x) {
            const QRgb p = in[x];
            const int rest = 255 - qAlpha(p);
            to[x] = qRgb(qRed(p) + (br * rest + 127) / 255, qGreen(p) + (bg * rest + 127) / 255,
                         qBlue(p) + (bb * rest + 127) / 255);
        }
    }
    return out;
}
