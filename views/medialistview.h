#pragma once
// Media records as one column of rows, stacked directly under each other.

#include "basemediaview.h"

class MediaListView : public BaseMediaView
{
    Q_OBJECT
public:
    explicit MediaListView(QWidget *parent = nullptr);

    void setMediaList(const QList<MediaInfo *> &records) override;
};
