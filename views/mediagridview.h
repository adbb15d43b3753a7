#pragma once
// Media records as a grid of thumbnail tiles in cells of 131 x 152 pixels.

#include "basemediaview.h"

class MediaGridView : public BaseMediaView
{
    Q_OBJECT
public:
    explicit MediaGridView(QWidget *parent = nullptr);

    void setMediaList(const QList<MediaInfo *> &records) override;
};
