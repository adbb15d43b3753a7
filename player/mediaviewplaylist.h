#pragma once
// The library's grid and list media views as the player page's play lists.

#include "playlistview.h"

class BaseMediaView;

class MediaViewPlayList : public PlayListView
{
public:
    // kind: 2 music, 3 video, 4 photo, 5 document.
    MediaViewPlayList(int kind, bool grid, QWidget *parent);
    ~MediaViewPlayList() override;

    QWidget *widget() override;
    PlayList *playList() override;
    void setMediaList(const QList<MediaInfo *> &records) override;
    PlayListItem *itemForMedia(MediaInfo *record) override;
    void insertItem(MediaInfo *record, int index) override;
    int indexOfItem(PlayListItem *item) override;
    int itemCount() override;
    bool isItemInView(PlayListItem *item) override;
    QScrollBar *scrollBar() override;
    int rowOffset(int index) override;
    void setViewMargins(int left, int top, int right, int bottom) override;

private:
    bool m_grid;
    BaseMediaView *m_view;
};
