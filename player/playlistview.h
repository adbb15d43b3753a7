#pragma once
// What the player page needs of one of its play-list views (a grid or a list
// of one media kind): fill it from the library, find and insert items, tell
// where an item sits and whether it is in sight, and scroll. The view's widget
// emits itemDoubleClicked(PlayListItem*). The library's grid and list media
// views serve unless another factory is registered (the tests register
// their own small views).

#include "playlist.h"

#include <QList>

#include <functional>

class MediaInfo;
class QScrollBar;
class QWidget;

class PlayListView
{
public:
    virtual ~PlayListView() = default;

    virtual QWidget *widget() = 0;
    virtual PlayList *playList() = 0;
    virtual void setMediaList(const QList<MediaInfo *> &records) = 0;
    // The view's item whose record is that very pointer; null when none.
    virtual PlayListItem *itemForMedia(MediaInfo *record) = 0;
    // Makes the view's own item for the record and inserts it at index (-1
    // appends), laying the view out again.
    virtual void insertItem(MediaInfo *record, int index) = 0;
    // Position in display order; -1 when the item is not the view's.
    virtual int indexOfItem(PlayListItem *item) = 0;
    virtual int itemCount() = 0;
    // The in-view flag the view set at its last layout.
    virtual bool isItemInView(PlayListItem *item) = 0;
    virtual QScrollBar *scrollBar() = 0;
    // Scroll value at which the row at index starts, as a list view lays out
    // its rows; -1 for a grid or an index it does not have.
    virtual int rowOffset(int index) = 0;
    virtual void setViewMargins(int left, int top, int right, int bottom) = 0;
};

// kind: 2 music, 3 video, 4 photo, 5 document; grid or list style.
using PlayListViewFactory = std::function<PlayListView *(int kind, bool grid, QWidget *parent)>;

void setPlayListViewFactory(PlayListViewFactory factory);
// The media views without a registered factory; null when a factory makes none.
PlayListView *createPlayListView(int kind, bool grid, QWidget *parent);
