/*
 * Joins a media record to its place in a view: changes of visibility and the question of being
 * current go to the view, while the text and the thumbnail description come from the record.
 * Either pointer may be null, and the code tests it before following it. The static helpers serve
 * painting, and a number from the icon or badge lookup can go straight to the picture lookup,
 * where -1 yields null.
 */
#include "basemediaitem.h"

#include "appglobals.h"
#include "appmodule.h"
#include "basemediaview.h"
#include "mediainfo.h"
#include "resourcescacheimpl.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>

BaseMediaItem::BaseMediaItem(BaseMediaView *view, MediaInfo *media)
    : QAdvancedTightedItem(view), m_mediaView(view), m_media(media)
{
    // The name is read once, here; a later change in the record does not reach the text by itself.
    setText(media ? media->displayName() : QString());
}

BaseMediaItem::~BaseMediaItem() = default;

void BaseMediaItem::leaveView()
{
    QAdvancedTightedItem::leaveView();
    if (m_mediaView)
        m_mediaView->itemVisibilityChanged(this, false);
}

void BaseMediaItem::enterView()
{
    QAdvancedTightedItem::enterView();
    if (m_mediaView)
        m_mediaView->itemVisibilityChanged(this, true);
}

bool BaseMediaItem::contains(int x, int y, bool *) const
{
    return m_rect.contains(x, y);
}

CThumbnailInfo BaseMediaItem::thumbnailInfo(int userWord)
{
    return m_media ? m_media->thumbnailInfo(userWord) : CThumbnailInfo();
}

MediaInfo *BaseMediaItem::mediaInfo()
{
    return m_media;
}

bool BaseMediaItem::isCurrent()
{
    // The comparison converts this item to its PlayListItem base, the type the view keeps.
    return m_mediaView && m_mediaView->current() == this;
}

void BaseMediaItem::setSize(int width, int height)
{
    m_size = QSize(width, height);
}

QColor BaseMediaItem::hoverColor()
{
    return QColor(0xe1, 0xfa, 0xfe);
}
QColor BaseMediaItem::currentColor()
{
    return QColor(0xc6, 0xf7, 0xff);
}
QColor BaseMediaItem::textColor()
{
    return QColor(0x4d, 0x63, 0x82);
}

QFont BaseMediaItem::textFont(int pointSize)
{
    QFont font(QStringLiteral("Segoe UI"));
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    font.setPointSize(scaledPointSize(pointSize));
    return font;
}

const QPixmap *BaseMediaItem::builtIn(int number)
{
    AppModule *hub = AppModule::instance();
    ResourcesCacheImpl *cache = hub ? hub->resourceCache() : nullptr;
    // The -1 of the two number lookups ends here, and an empty picture also becomes null below, so
    // painters need a single test.
    if (!cache || number < 0 || number >= ResourcesCacheImpl::kCount)
        return nullptr;
    const QPixmap &pixmap = cache->pixmap(number);
    return pixmap.isNull() ? nullptr : &pixmap;
}

int BaseMediaItem::rowIconNumber(int mediaType)
{
    switch (mediaType) {
    case PhotoMedia:
        return 8;
    case VideoMedia:
        return 9;
    case MusicMedia:
        return 10;
    case DocumentMedia:
        return 11;
    default:
        return -1;
    }
}

int BaseMediaItem::documentBadgeNumber(const QString &path)
{
    // The text after the last dot, as the file's kind; a name without a dot
    // has no suffix (and no badge).
    const int dot = int(path.lastIndexOf(QLatin1Char('.')));
    if (dot < 0)
        return -1;
    // The dot stays in the suffix: "Report.DOCX" gives ".docx" and so 3, and "a.pdf.txt" gives
    // ".txt" and so 7. A dot in a folder name only, as in "a.b/readme", gives ".b/readme", which
    // matches nothing.
    const QString suffix = path.mid(dot).toLower();
    if (suffix == QLatin1String(".pdf"))
        return 6;
    if (suffix == QLatin1String(".doc") || suffix == QLatin1String(".docx"))
        return 3;
    if (suffix == QLatin1String(".xls") || suffix == QLatin1String(".xlsx"))
        return 5;
    if (suffix == QLatin1String(".ppt") || suffix == QLatin1String(".pptx"))
        return 4;
    if (suffix == QLatin1String(".txt"))
        return 7;
    return -1;
}

void BaseMediaItem::drawText(QPainter *painter, const QRect &rect, const QString &text, int flags)
{
    painter->setPen(textColor());
    // Measured with the painter's present font, so the caller must set the font before this call.
    const QString shown = painter->fontMetrics().elidedText(text, Qt::ElideRight, rect.width());
    painter->drawText(rect, flags, shown);
}
