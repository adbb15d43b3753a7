/*
 * Keeps the items of a media view supplied with thumbnails and lets a player step through them. A
 * request made for an item either yields a picture or leads to a later callback, which repaints
 * the item if it is in view; leaving the visible area, or hiding the view, cancels the request.
 * The play list stores only a pointer to the current item and works out its position anew at each
 * step, so inserting or removing other items cannot make it stale.
 */
#include "basemediaview.h"

#include "appmodule.h"
#include "basemediaitem.h"
#include "mediainfo.h"
#include "thumbnailmanager.h"

#include <QMouseEvent>

BaseMediaView::BaseMediaView(QWidget *parent) : QAdvancedView(parent, true, 0, false, true)
{
    // Without a service the id stays 0, which the destructor takes as nothing to unregister.
    if (ThumbnailManager *service = thumbnailManager()) {
        m_listenerId = service->newListenerId();
        service->registerListener(m_listenerId, this);
    }
}

BaseMediaView::~BaseMediaView()
{
    // A picture finished after the view is gone must find no listener.
    if (ThumbnailManager *service = thumbnailManager(); service && m_listenerId)
        service->unregisterListener(m_listenerId);
}

ThumbnailManager *BaseMediaView::thumbnailManager()
{
    AppModule *hub = AppModule::instance();
    return hub ? hub->thumbnailManager() : nullptr;
}

bool BaseMediaView::hasItemKind(int type)
{
    return type == MusicMedia || type == VideoMedia || type == PhotoMedia || type == DocumentMedia;
}

BaseMediaItem *BaseMediaView::mediaItem(int index) const
{
    // The cast is unchecked, so every item put into this view must be a BaseMediaItem.
    return static_cast<BaseMediaItem *>(item(index));
}

void BaseMediaView::insertItem(BaseMediaItem *item, int index)
{
    QAdvancedView::insertItem(item, index, true);
}

void BaseMediaView::appendItems(const QList<BaseMediaItem *> &items)
{
    // A list of derived pointers does not convert to a list of base pointers, so they are copied
    // one by one.
    QList<QAdvancedItem *> plain;
    plain.reserve(items.size());
    for (BaseMediaItem *it : items)
        plain.append(it);
    insertItems(plain, -1, false);
}

void BaseMediaView::removeItem(BaseMediaItem *item)
{
    const int index = int(m_items.indexOf(item));
    if (index < 0)
        return;
    // Done before the removal, so that current() cannot go on returning an item that has left the
    // view.
    if (m_currentItem == static_cast<PlayListItem *>(item))
        m_currentItem = nullptr;
    QAdvancedView::removeItem(index, true, true);
}

void BaseMediaView::clear()
{
    clearItems();
    // Dropped whatever it points to, even an item of another view; removeItem() drops it only when
    // it is the removed item.
    m_currentItem = nullptr;
}

BaseMediaItem *BaseMediaView::itemForMedia(MediaInfo *media) const
{
    if (!media)
        return nullptr;
    for (QAdvancedItem *it : m_items) {
        auto *mediaItem = static_cast<BaseMediaItem *>(it);
        if (mediaItem->mediaInfo() == media)
            return mediaItem;
    }
    return nullptr;
}

QPixmap *BaseMediaView::requestThumbnail(BaseMediaItem *item)
{
    // The failed flag stops each repaint from starting the same hopeless request again.
    if (!item || item->thumbnailFailed())
        return nullptr;
    ThumbnailManager *service = thumbnailManager();
    return service ? service->request(m_listenerId, item, 0) : nullptr;
}

void BaseMediaView::releaseThumbnail(BaseMediaItem *item)
{
    if (ThumbnailManager *service = thumbnailManager())
        service->cancel(m_listenerId, item, 0);
}

void BaseMediaView::itemVisibilityChanged(BaseMediaItem *item, bool visible)
{
    // Entering asks for nothing: the next paint does.
    if (!visible)
        releaseThumbnail(item);
}

bool BaseMediaView::onThumbnailReady(ThumbnailItem *thumbnailItem, int, QPixmap *picture)
{
    if (!thumbnailItem)
        return false;
    // The service may answer for an item that has been deleted since: find
    // it by address among the items before touching it.
    BaseMediaItem *found = nullptr;
    for (QAdvancedItem *it : std::as_const(m_items)) {
        auto *candidate = static_cast<BaseMediaItem *>(it);
        // The candidate is converted to its ThumbnailItem base because the bases of an item can
        // have different addresses. The pointer received is only compared, never followed.
        if (static_cast<ThumbnailItem *>(candidate) == thumbnailItem) {
            found = candidate;
            break;
        }
    }
    if (!found)
        return false;
    if (!picture) {
        // Not asked for again while the item exists: it keeps its placeholder.
        found->setThumbnailFailed(true);
        return false;
    }
    if (!found->isInView())
        return false;
    // The picture is not stored here; the repaint is what brings it to the screen. True is
    // returned only on this path.
    updateRegion(found->geometry());
    return true;
}

void BaseMediaView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const int index = indexAt(pos.x(), pos.y(), nullptr);
    if (index < 0 || index >= QAdvancedView::count())
        return;
    activateItem(index);
}

void BaseMediaView::activateItem(int index)
{
    if (index < 0 || index >= QAdvancedView::count())
        return;
    // Selected before the signal goes out, so a directly connected slot runs after the selection
    // call.
    setItemSelected(index, true);
    emit itemDoubleClicked(mediaItem(index));
}

void BaseMediaView::hideEvent(QHideEvent *event)
{
    QAdvancedView::hideEvent(event);
    // A hidden view keeps no pictures: showing it again asks for them, and
    // the service serves them from its file cache.
    for (QAdvancedItem *it : std::as_const(m_items))
        releaseThumbnail(static_cast<BaseMediaItem *>(it));
}

// --- play list --------------------------------------------------------------

int BaseMediaView::currentIndex() const
{
    if (!m_currentItem)
        return -1;
    // The cast goes down to BaseMediaItem and then up to PlayListItem, since the list's item type
    // and PlayListItem are separate bases.
    for (int i = 0; i < m_items.size(); ++i)
        if (static_cast<PlayListItem *>(static_cast<BaseMediaItem *>(m_items.at(i))) == m_currentItem)
            return i;
    return -1;
}

int BaseMediaView::count()
{
    return QAdvancedView::count();
}

PlayListItem *BaseMediaView::first()
{
    return mediaItem(0);
}

PlayListItem *BaseMediaView::last()
{
    return mediaItem(QAdvancedView::count() - 1);
}

PlayListItem *BaseMediaView::next()
{
    const int i = currentIndex();
    // No current item gives -1 and so null: stepping does not start at the first item by itself.
    // With three items, index 1 leads to 2, and index 2 ends the list.
    if (i < 0 || i >= QAdvancedView::count() - 1)
        return nullptr;
    return mediaItem(i + 1);
}

PlayListItem *BaseMediaView::previous()
{
    const int i = currentIndex();
    // Index 0 has nothing before it, and -1 fails the same test.
    if (i < 1 || i > QAdvancedView::count() - 1)
        return nullptr;
    return mediaItem(i - 1);
}

bool BaseMediaView::hasNext()
{
    const int i = currentIndex();
    // The same bounds as in next(), so true here means that next() has a position to go to.
    return i >= 0 && i < QAdvancedView::count() - 1;
}

bool BaseMediaView::hasPrevious()
{
    const int i = currentIndex();
    return i >= 1 && i <= QAdvancedView::count() - 1;
}

PlayListItem *BaseMediaView::current()
{
    return m_currentItem;
}

void BaseMediaView::setCurrent(PlayListItem *item)
{
    // Membership is not checked. With an item of another view current() returns it, but
    // currentIndex() is -1, so next() and previous() give null.
    m_currentItem = item;
}
