// Pictures with transparency laid on a background before their alpha is
// dropped. Every writer of a thumbnail, a cover or a shown photo turns its
// picture opaque here: JPEG and 24-bit bitmaps keep no alpha, and dropping it
// without a blend leaves the colour stored under each transparent pixel,
// which for most writers (and for every premultiplied picture) is black, so a
// line drawing on a transparent page came out as a black square.
#pragma once

#include <QImage>
#include <QRgb>

// The picture as 32-bit RGB with every pixel blended over `background`
// (white unless the caller's view shows another colour behind it). A picture
// without alpha keeps its pixels; a null picture stays null.
QImage opaqueOnBackground(const QImage &image, QRgb background = qRgb(255, 255, 255));
