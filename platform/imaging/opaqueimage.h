// Pictures with transparency laid on white before their alpha is dropped,
// as they show on a page. Every writer of a thumbnail, a cover, a shown
// photo or a capture turns its picture opaque here: JPEG, 24-bit bitmaps and
// the photo label keep no alpha, and dropping it without a blend leaves the
// colour stored under each transparent pixel, which for most writers (and
// for every premultiplied picture) is black, so a line drawing on a
// transparent page came out as a black square.
#pragma once

#include <QImage>

// The picture as 32-bit RGB with every pixel blended over white. A picture
// without alpha keeps its pixels; a null picture stays null.
QImage opaqueOnWhite(const QImage &image);
