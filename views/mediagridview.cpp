/*
 * Sets up a grid of fixed cells at zoom 1.0 and turns media records into its tiles. Each call of
 * setMediaList() replaces the former tiles.
 */
#include "mediagridview.h"

#include "mediagridviewitem.h"
#include "mediainfo.h"
#include "qadvancedviewscrollctrl.h"

MediaGridView::MediaGridView(QWidget *parent) : BaseMediaView(parent)
{
    if (m_scrollControl)
        m_scrollControl->setContentsMargins(0, 0, 0, 0);
    setZoom(1.0);
    LayoutParams params;
    params.mode = LayoutParams::GridLayout;
    params.wheelZoom = false;
    params.rubberBandEnabled = false;
    params.toolTipsEnabled = false;
    params.zoomMin = 1.0;
    params.zoomMax = 1.0;
    params.spacing = 10;
    params.orientation = 10; // the grid ignores it
    params.singleStep = 1;   // the grid ignores it
    // Equal limits pin the gap between columns at 8 pixels; spare width is left over at the right
    // of the last column.
    params.minHSpacing = 8;
    params.maxHSpacing = 8;
    params.flag = true;
    params.cellWidth = 131;
    params.cellHeight = 152;
    setLayoutParams(params);
    setSelectionMode(SingleSelection);
    clearItems();
    updateScrollRange(true, false);
}

void MediaGridView::setMediaList(const QList<MediaInfo *> &records)
{
    clearItems();
    QList<BaseMediaItem *> items;
    // Null records and kinds without an item are skipped, so a tile's index can differ from its
    // record's index.
    for (MediaInfo *record : records)
        if (record && hasItemKind(record->type()))
            items.append(new MediaGridViewItem(this, record));
    appendItems(items);
}
