#pragma once
// One media record as an item of a media view: it has a rectangle in the view,
// paints itself (each kind its own way), describes its thumbnail to the
// thumbnail service and is an item of the view's play list. The record stays
// the media library's; the view owns the item.

#include "playlist.h"
#include "qadvanceditem.h"
#include "thumbnailinfo.h"

#include <QColor>
#include <QFont>

class BaseMediaView;
class MediaInfo;
class QPixmap;

class BaseMediaItem : public QAdvancedTightedItem, public ThumbnailItem, public PlayListItem
{
public:
    BaseMediaItem(BaseMediaView *view, MediaInfo *media);
    ~BaseMediaItem() override;

    // Leaving or entering the visible area is passed on to the view, which
    // releases the thumbnail of an item that can no longer be seen.
    void leaveView() override;
    void enterView() override;
    void paint(QPainter *painter, const QStyleOption *option) override = 0;
    // Media items have no area that acts by itself: onSubArea is never written.
    bool contains(int x, int y, bool *onSubArea) const override;

    CThumbnailInfo thumbnailInfo(int userWord) override;
    MediaInfo *mediaInfo() override;
    bool isCurrent() override;

    void setSize(int width, int height);
    bool thumbnailFailed() const { return m_thumbnailFailed; }
    void setThumbnailFailed(bool failed) { m_thumbnailFailed = failed; }
    BaseMediaView *view() const { return m_mediaView; }

    // Colours and fonts shared by the painters.
    static QColor hoverColor();
    static QColor currentColor();
    static QColor textColor();
    // "Segoe UI" at the point size chosen at the base DPI, scaled for the
    // screen's DPI like every form of the program.
    static QFont textFont(int pointSize);
    // The built-in picture of that number (stretched by the painters); null
    // when the image cache has none.
    static const QPixmap *builtIn(int number);
    // Numbers of the row icon and, for documents, the badge by file suffix;
    // -1 when there is none.
    static int rowIconNumber(int mediaType);
    static int documentBadgeNumber(const QString &path);

protected:
    bool isHovered() const { return (m_state & StateHover) != 0; }
    // Text in the text colour, elided at its right end to the rectangle.
    static void drawText(QPainter *painter, const QRect &rect, const QString &text, int flags);

    BaseMediaView *m_mediaView;
    MediaInfo *m_media;
    bool m_thumbnailFailed = false;
};
