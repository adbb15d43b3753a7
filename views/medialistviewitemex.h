#pragma once
// A media record as a row across the whole view: kind icon, name, date
// modified, type and size in the columns of the library page's list header.

#include "basemediaitem.h"

#include <QDateTime>

class MediaListViewItemEx : public BaseMediaItem
{
public:
    MediaListViewItemEx(BaseMediaView *view, MediaInfo *media);

    // As wide as the view less its header's side room, 50 high; stored as the
    // item's size.
    QSize sizeForLayout(int scrollBarExtent) override;
    void paint(QPainter *painter, const QStyleOption *option) override;

    // "05/03/2014 2:7:9 pm"; empty without a time.
    static QString dateText(const QDateTime &time);
    // The four text rectangles (name, date, type, size) of a row in a view of
    // that width.
    struct Columns {
        QRect name, date, type, size;
    };
    static Columns columns(const QRect &row, int viewWidth);
};
