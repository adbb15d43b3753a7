#pragma once
// A media record as a thumbnail tile with its name under it, in the grid
// views of the library and player pages.

#include "basemediaitem.h"

class MediaGridViewItem : public BaseMediaItem
{
public:
    MediaGridViewItem(BaseMediaView *view, MediaInfo *media);

    void paint(QPainter *painter, const QStyleOption *option) override;

    // Where the parts of a tile lie in its cell: the frame with the marking
    // bands, the inner square, and the picture's place for a media type.
    static QRect frameRect(const QRect &cell);
    static QRect innerRect(const QRect &cell);
    static QRect pictureRect(const QRect &cell, int mediaType);
};
