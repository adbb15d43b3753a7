#include "medialistviewitemex.h"

#include "basemediaview.h"
#include "mediainfo.h"
#include "utilities.h"

#include <QPainter>

MediaListViewItemEx::MediaListViewItemEx(BaseMediaView *view, MediaInfo *media) : BaseMediaItem(view, media)
{
    setSize(10320, 50);
}

QSize MediaListViewItemEx::sizeForLayout(int)
{
    m_size = QSize((m_mediaView ? m_mediaView->width() : 0) - 40, 50);
    return m_size;
}

QString MediaListViewItemEx::dateText(const QDateTime &time)
{
    // Names of the C locale, whatever the user's: "am" and "pm".
    return time.isValid() ? time.toString(QStringLiteral("dd/MM/yyyy h:m:s ap")) : QString();
}

MediaListViewItemEx::Columns MediaListViewItemEx::columns(const QRect &r, int viewWidth)
{
    // The proportions of the page's list header, which has 40 pixels of side
    // room where the row has 25.
    const int w = viewWidth - 25;
    const int nameColumn = (w / 5) * 2;
    const int dateColumn = w / 5 + 10;
    const int typeColumn = w / 5;
    const int sizeColumn = w / 5;
    const QRect icon(r.left() + 25, r.top() + 12, 25, 29);
    Columns c;
    c.name = QRect(icon.right() + 15, r.top() + 12, nameColumn - 15 - 25, 25);
    c.date = QRect(c.name.right() + 15, r.top() + 12, dateColumn, 25);
    c.type = QRect(c.date.right() + 15, r.top() + 12, typeColumn, 25);
    c.size = QRect(c.type.right() + 15, r.top() + 12, sizeColumn, 25);
    return c;
}

void MediaListViewItemEx::paint(QPainter *painter, const QStyleOption *)
{
    const QRect r = m_rect;
    // Rows of the library list show where the pointer is, not what plays.
    if (isHovered())
        painter->fillRect(r, hoverColor());

    const QRect icon(r.left() + 25, r.top() + 12, 25, 29);
    if (const QPixmap *image = builtIn(rowIconNumber(m_media ? m_media->type() : 0)))
        painter->drawPixmap(icon, *image);
    if (!m_media)
        return;

    const Columns c = columns(r, m_mediaView ? m_mediaView->width() : 0);
    painter->setFont(textFont(12));
    const int flags = Qt::AlignLeft | Qt::AlignVCenter;
    drawText(painter, c.name, m_media->displayName(), flags);
    drawText(painter, c.date, dateText(m_media->lastModified()), flags);
    drawText(painter, c.type, m_media->typeName(), flags);
    drawText(painter, c.size, formatSizeKB(m_media->size()), flags);
}
