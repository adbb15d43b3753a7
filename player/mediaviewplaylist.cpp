/*
 * Presents one grid or list media view as a play list by forwarding calls to it. The style picked
 * at construction fixes the view's class and is kept, so that items inserted later are of the
 * matching class.
 */
#include "mediaviewplaylist.h"

#include "basemediaitem.h"
#include "basemediaview.h"
#include "mediagridview.h"
#include "mediagridviewitem.h"
#include "medialistview.h"
#include "medialistviewitem.h"

MediaViewPlayList::MediaViewPlayList(int, bool grid, QWidget *parent)
    : m_grid(grid), m_view(grid ? static_cast<BaseMediaView *>(new MediaGridView(parent))
                                : static_cast<BaseMediaView *>(new MediaListView(parent)))
{
}

// The view belongs to its parent widget, the page.
MediaViewPlayList::~MediaViewPlayList() = default;

QWidget *MediaViewPlayList::widget()
{
    return m_view;
}
PlayList *MediaViewPlayList::playList()
{
    return m_view;
}
void MediaViewPlayList::setMediaList(const QList<MediaInfo *> &records)
{
    m_view->setMediaList(records);
}
PlayListItem *MediaViewPlayList::itemForMedia(MediaInfo *record)
{
    return m_view->itemForMedia(record);
}

void MediaViewPlayList::insertItem(MediaInfo *record, int index)
{
    // The item class follows the same flag as the view's class, so a grid never receives a list
    // item.
    BaseMediaItem *item = m_grid ? static_cast<BaseMediaItem *>(new MediaGridViewItem(m_view, record))
                                 : static_cast<BaseMediaItem *>(new MediaListViewItem(m_view, record));
    m_view->insertItem(item, index);
}

int MediaViewPlayList::indexOfItem(PlayListItem *item)
{
    // Linear search by pointer identity; its cost grows with the list, and isItemInView() pays it
    // too.
    for (int i = 0; i < m_view->count(); ++i)
        if (static_cast<PlayListItem *>(m_view->mediaItem(i)) == item)
            return i;
    return -1;
}

int MediaViewPlayList::itemCount()
{
    return m_view->count();
}

bool MediaViewPlayList::isItemInView(PlayListItem *item)
{
    const int index = indexOfItem(item);
    // The index test comes first, so the -1 for a foreign item never reaches mediaItem().
    return index >= 0 && m_view->mediaItem(index)->isInView();
}

QScrollBar *MediaViewPlayList::scrollBar()
{
    return m_view->scrollBar();
}
int MediaViewPlayList::rowOffset(int index)
{
    // The row offset is asked of a list view only; a grid answers -1 for every index.
    return m_grid ? -1 : m_view->listOffset(index);
}
void MediaViewPlayList::setViewMargins(int l, int t, int r, int b)
{
    m_view->setViewMargins(l, t, r, b);
}
