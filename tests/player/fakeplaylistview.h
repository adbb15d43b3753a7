/*
 * Implements the list and its view in one widget, so that a page can be driven without the real
 * views. Records come in through setMediaList or insertItem and are wrapped in items that the view
 * owns, while the records themselves stay with the caller. setCurrent stores a plain pointer, and
 * next, previous and each item's isCurrent are worked out from it. A test picks an item with
 * doubleClick, which only emits the signal, and decides what counts as visible by filling inView.
 */
#pragma once
// A small play-list view for the player page's tests: items in a vector, one
// current item, a scroll bar and an in-view set that the test controls, and
// the double-click signal of the real views.

#include "mediainfo.h"
#include "playlist.h"
#include "playlistview.h"

#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QWidget>

#include <memory>
#include <vector>

// Owns neither the list nor the record; both must outlive the item.
class FakePlayListItem : public PlayListItem
{
public:
    FakePlayListItem(PlayList *list, MediaInfo *record) : m_list(list), m_record(record) {}
    MediaInfo *mediaInfo() override { return m_record; }
    // Compares addresses, so of two items for the same record at most one is current.
    bool isCurrent() override { return m_list->current() == this; }

private:
    PlayList *m_list;
    MediaInfo *m_record;
};

class FakePlayListView : public QWidget, public PlayList, public PlayListView
{
    Q_OBJECT
public:
    FakePlayListView(int kind, bool grid, QWidget *parent) : QWidget(parent), kind(kind), grid(grid)
    {
        // A scroll bar clamps its value to its range, 0 to 99 by default. The wide range lets
        // larger offsets be stored unchanged.
        m_bar.setRange(0, 100000);
    }

    // PlayList
    int count() override { return int(m_items.size()); }
    PlayListItem *first() override { return m_items.empty() ? nullptr : m_items.front().get(); }
    PlayListItem *last() override { return m_items.empty() ? nullptr : m_items.back().get(); }
    PlayListItem *next() override
    {
        // With no current item the index is -1 and the result is null. Of three items, the one at
        // index 2 has no next, since 3 is not below the count.
        const int i = indexOfItem(m_current);
        return i >= 0 && i + 1 < count() ? m_items[size_t(i + 1)].get() : nullptr;
    }
    PlayListItem *previous() override
    {
        const int i = indexOfItem(m_current);
        return i > 0 ? m_items[size_t(i - 1)].get() : nullptr;
    }
    bool hasNext() override { return next() != nullptr; }
    bool hasPrevious() override { return previous() != nullptr; }
    PlayListItem *current() override { return m_current; }
    void setCurrent(PlayListItem *item) override { m_current = item; }

    // PlayListView
    QWidget *widget() override { return this; }
    PlayList *playList() override { return this; }
    void setMediaList(const QList<MediaInfo *> &records) override
    {
        m_items.clear();
        for (MediaInfo *r : records)
            m_items.push_back(std::make_unique<FakePlayListItem>(this, r));
    }
    PlayListItem *itemForMedia(MediaInfo *record) override
    {
        // If a record was added twice, the first item wins.
        for (auto &item : m_items)
            if (item->mediaInfo() == record)
                return item.get();
        return nullptr;
    }
    void insertItem(MediaInfo *record, int index) override
    {
        auto item = std::make_unique<FakePlayListItem>(this, record);
        // An index outside the list appends: with three items, 1 inserts before the second, while
        // -1 and 3 both add at the end.
        if (index < 0 || index >= count())
            m_items.push_back(std::move(item));
        else
            m_items.insert(m_items.begin() + index, std::move(item));
    }
    int indexOfItem(PlayListItem *item) override
    {
        // Searches by address. Null or an item of another view gives -1, on which next and
        // previous rely.
        for (size_t i = 0; i < m_items.size(); ++i)
            if (m_items[i].get() == item)
                return int(i);
        return -1;
    }
    int itemCount() override { return count(); }
    bool isItemInView(PlayListItem *item) override { return inView.contains(item); }
    QScrollBar *scrollBar() override { return &m_bar; }
    // The rows as painted below.
    int rowOffset(int index) override { return grid || index < 0 || index >= count() ? -1 : 4 + index * 30; }
    void setViewMargins(int l, int t, int r, int b) override { margins = QMargins(l, t, r, b); }

    // Does no range check: the index must be from 0 to count() - 1.
    PlayListItem *at(int i) { return m_items[size_t(i)].get(); }
    void doubleClick(int i) { emit itemDoubleClicked(at(i)); }

    int kind;
    bool grid;
    QMargins margins;
    // Filled by the test; isItemInView looks only here and not at the real geometry.
    QSet<PlayListItem *> inView;

signals:
    void itemDoubleClicked(PlayListItem *item);

protected:
    // Rows with the records' names, so screenshots show a play list.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const int rowHeight = grid ? 40 : 30;
        // In list mode the rows must start where rowOffset says: row 2 at 4 + 2 * 30 = 64. In grid
        // mode rowOffset gives -1, so its row height has nothing to match.
        int y = 4;
        for (auto &item : m_items) {
            const QRect row(grid ? 30 : 6, y, width() - (grid ? 40 : 12), rowHeight - 4);
            const bool current = item.get() == m_current;
            p.fillRect(row, current ? QColor(105, 133, 173) : QColor(233, 238, 244));
            p.setPen(current ? Qt::white : QColor(77, 99, 130));
            p.drawText(row.adjusted(8, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft,
                       item->mediaInfo()->displayName());
            y += rowHeight;
        }
    }

private:
    // Holding items by pointer keeps their addresses fixed when the vector grows or an insert
    // shifts them, so m_current and pointers held by callers survive an insertItem.
    std::vector<std::unique_ptr<FakePlayListItem>> m_items;
    PlayListItem *m_current = nullptr;
    QScrollBar m_bar{Qt::Vertical};
};

// The library page's own item for a record: the page gets items of another
// view through onPlay.
class LibraryItem : public PlayListItem
{
public:
    explicit LibraryItem(MediaInfo *record) : m_record(record) {}
    MediaInfo *mediaInfo() override { return m_record; }
    // Belongs to no list, so it is never current. A view's own item for the same record is found
    // with itemForMedia.
    bool isCurrent() override { return false; }

private:
    MediaInfo *m_record;
};
