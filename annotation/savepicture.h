#pragma once
// Writes the annotation tool's pictures. PNGs go out with the strongest
// compression: the quality number of the save call once meant exactly that,
// while Qt 6 reads 100 as no compression at all (files several times larger
// for the projector to fetch).

#include <QString>

class QImage;

// Format from the path's suffix; false when nothing could be written.
bool savePicture(const QImage &picture, const QString &path);
