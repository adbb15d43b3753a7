#pragma once
// The item view of media records, base of the grid and list media views. On
// top of the item view it asks the thumbnail service for the pictures of the
// items it paints and releases them when items leave the visible area or the
// view hides; it is the play list through which the player page steps; it
// reports a double click on an item; and it builds its items from a list of
// records and finds the item of a record.

#include "playlist.h"
#include "qadvancedview.h"
#include "thumbnaillistener.h"

#include <QList>

#include <cstdint>

class BaseMediaItem;
class MediaInfo;
class ThumbnailManager;

class BaseMediaView : public QAdvancedView, protected ThumbnailListener, public PlayList
{
    Q_OBJECT
public:
    explicit BaseMediaView(QWidget *parent);
    ~BaseMediaView() override;

    // Replaces the items by one item per record of a media type (2 to 5);
    // records of other types get none.
    virtual void setMediaList(const QList<MediaInfo *> &records) = 0;
    // Called by an item entering (true) or leaving (false) the visible area.
    virtual void itemVisibilityChanged(BaseMediaItem *item, bool visible);

    using QAdvancedView::insertItem;
    using QAdvancedView::removeItem;
    // Inserts at index (-1 appends) and lays the view out again at once.
    void insertItem(BaseMediaItem *item, int index);
    // Appends; the view lays them out when it is next shown or resized.
    void appendItems(const QList<BaseMediaItem *> &items);
    void removeItem(BaseMediaItem *item);
    void clear();
    // The first item that shows that very record (not another record of the
    // same file), or null.
    BaseMediaItem *itemForMedia(MediaInfo *media) const;
    BaseMediaItem *mediaItem(int index) const;

    // The item's picture from the service's memory cache, or null while it
    // is being made (and always for an item whose picture failed).
    QPixmap *requestThumbnail(BaseMediaItem *item);
    void releaseThumbnail(BaseMediaItem *item);

    uint32_t listenerId() const { return m_listenerId; }
    // Selects the item and reports it as double-clicked: Enter, a screen
    // reader's press and a double click open an item alike.
    void activateItem(int index) override;

    int count() override;
    PlayListItem *first() override;
    PlayListItem *last() override;
    PlayListItem *next() override;
    PlayListItem *previous() override;
    bool hasNext() override;
    bool hasPrevious() override;
    PlayListItem *current() override;
    void setCurrent(PlayListItem *item) override;

signals:
    void itemDoubleClicked(PlayListItem *item);

protected:
    bool onThumbnailReady(ThumbnailItem *item, int userWord, QPixmap *picture) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

    // Position of the current item in the item list; -1 without one or when
    // it is not an item of this view.
    int currentIndex() const;
    static ThumbnailManager *thumbnailManager();
    // Music, video, photo and document records get items; others none.
    static bool hasItemKind(int mediaType);

    uint32_t m_listenerId = 0;
    PlayListItem *m_currentItem = nullptr; // not owned; may belong to another view
};
