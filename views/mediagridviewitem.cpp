/*
 * Paints one media record as a tile. frameRect(), innerRect() and pictureRect() each derive their
 * place from the one before, starting at the cell, and paint() draws the marking bands, the
 * background, the picture or a placeholder, and last the name. The picture is requested from the
 * view at every paint, and a placeholder stands in while there is none.
 */
#include "mediagridviewitem.h"

#include "basemediaview.h"
#include "mediainfo.h"

#include <QPainter>

MediaGridViewItem::MediaGridViewItem(BaseMediaView *view, MediaInfo *media) : BaseMediaItem(view, media)
{
    setSize(112, 112);
}

QRect MediaGridViewItem::frameRect(const QRect &r)
{
    // In a cell of 131 x 152 at (0, 0) the frame starts at x = 7 / 2 = 3 and y = 28 / 2 - 10 = 4;
    // the lift by 10 leaves room for the name below.
    return QRect(r.left() + (r.width() - 124) / 2, r.top() + (r.height() - 124) / 2 - 10, 124, 124);
}

QRect MediaGridViewItem::innerRect(const QRect &cell)
{
    // 124 less 6 on each side gives 112, the size set in the constructor.
    return frameRect(cell).adjusted(6, 6, -6, -6);
}

QRect MediaGridViewItem::pictureRect(const QRect &cell, int mediaType)
{
    const QRect i = innerRect(cell);
    switch (mediaType) {
    case PhotoMedia:
        return QRect(i.left() + 3, i.top() + 2, 106, 106);
    case VideoMedia:
        return QRect(i.left() + 10, i.top() + 3, i.width() - 21, i.height() - 8);
    case MusicMedia:
        return QRect(i.left() + 6, i.top() + 5, 100, 100);
    default:
        return i;
    }
}

void MediaGridViewItem::paint(QPainter *painter, const QStyleOption *)
{
    const QRect r = m_rect;
    const int type = m_media ? m_media->type() : 0;
    // Documents show their badge and never ask for a picture.
    QPixmap *picture = nullptr;
    if (type != DocumentMedia && m_mediaView)
        picture = m_mediaView->requestThumbnail(this);

    const QRect f = frameRect(r);
    const QRect inner = innerRect(r);
    const bool current = isCurrent();
    if (current || isHovered()) {
        const QColor band = current ? currentColor() : hoverColor();
        painter->fillRect(QRect(f.left(), f.top(), f.width(), 6), band);
        // QRect::right() is the last column inside the rectangle, so a band 6 wide starts at
        // right() - 5; the same goes for bottom().
        painter->fillRect(QRect(f.right() - 5, f.top(), 6, f.height()), band);
        painter->fillRect(QRect(f.left(), f.bottom() - 5, f.width(), 6), band);
        painter->fillRect(QRect(f.left(), f.top(), 6, f.height()), band);
    }

    const int background = type == PhotoMedia ? 12 : type == VideoMedia ? 13 : type == MusicMedia ? 14 : -1;
    if (const QPixmap *image = builtIn(background))
        painter->drawPixmap(inner, *image);

    const QRect target = pictureRect(r, type);
    if (!picture || picture->isNull()) {
        int placeholder = -1;
        QRect place = inner;
        switch (type) {
        case DocumentMedia:
            placeholder = documentBadgeNumber(m_media->path());
            break;
        case MusicMedia:
            placeholder = 15;
            place = target;
            break;
        case VideoMedia:
            placeholder = 16;
            break;
        case PhotoMedia:
            placeholder = 17;
            place = target;
            break;
        default:
            break;
        }
        if (const QPixmap *image = builtIn(placeholder))
            painter->drawPixmap(place, *image);
    } else if (type == PhotoMedia || type == VideoMedia || type == MusicMedia) {
        // The service makes pictures in the aspect ratio of these places;
        // one that differs is fitted, never stretched.
        const QPixmap fitted =
            picture->size() == target.size()
                ? *picture
                : picture->scaled(target.size(), Qt::KeepAspectRatio, Qt::FastTransformation);
        // A picture of 200 x 100 fits a photo's 106 x 106 place as 106 x 53 and is centred, with
        // the background showing above and below it.
        QRect placed(QPoint(0, 0), fitted.size());
        placed.moveCenter(target.center());
        painter->drawPixmap(placed.topLeft(), fitted);
    }

    painter->setFont(textFont(14));
    // In a cell 152 high this rectangle runs from 124 to 163, past the cell's bottom; the text is
    // centred in it, at about 144.
    drawText(painter, QRect(r.left(), r.top() + 124, r.width(), 40), text(), Qt::AlignCenter);
}
