#pragma once
// A media record as a narrow row (kind icon and name), in the list views of
// the player page.

#include "basemediaitem.h"

class MediaListViewItem : public BaseMediaItem
{
public:
    MediaListViewItem(BaseMediaView *view, MediaInfo *media);

    void paint(QPainter *painter, const QStyleOption *option) override;
};
