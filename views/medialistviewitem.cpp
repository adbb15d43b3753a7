/*
 * Paints a record as a row: the marking across its whole area first, then the kind icon and the
 * name on top.
 */
#include "medialistviewitem.h"

#include "mediainfo.h"

#include <QPainter>

MediaListViewItem::MediaListViewItem(BaseMediaView *view, MediaInfo *media) : BaseMediaItem(view, media)
{
    setSize(220, 50);
}

void MediaListViewItem::paint(QPainter *painter, const QStyleOption *)
{
    const QRect r = m_rect;
    if (isCurrent())
        painter->fillRect(r, currentColor());
    else if (isHovered())
        painter->fillRect(r, hoverColor());

    const QRect icon(r.left() + 15, r.top() + 12, 25, 29);
    if (const QPixmap *image = builtIn(rowIconNumber(m_media ? m_media->type() : 0)))
        painter->drawPixmap(icon, *image);

    painter->setFont(textFont(12));
    // In a row 220 wide at x = 0 the icon ends at 39, so the name starts at 55 and is 220 - 39 -
    // 34 = 147 wide, which leaves 18 pixels free.
    drawText(painter, QRect(icon.right() + 16, r.top() + 12, r.width() - icon.right() - 34, 25), text(),
             Qt::AlignLeft | Qt::AlignVCenter);
}
