/*
 * Sets up a vertical list without gaps or margins and fills it with one row per usable record,
 * replacing the former rows on each call.
 */
#include "medialistview.h"

#include "medialistviewitem.h"
#include "mediainfo.h"

MediaListView::MediaListView(QWidget *parent) : BaseMediaView(parent)
{
    LayoutParams params;
    params.mode = LayoutParams::ListLayout;
    params.zoomMin = 1.0;
    params.zoomMax = 1.0;
    params.spacing = 0;
    params.orientation = 1; // vertical
    params.singleStep = 44;
    setLayoutParams(params);
    setViewMargins(0, 0, 0, 0);
    setSelectionMode(SingleSelection);
}

void MediaListView::setMediaList(const QList<MediaInfo *> &records)
{
    clearItems();
    QList<BaseMediaItem *> items;
    // Records A, null, B give rows 0 and 1: row numbers are not record numbers.
    for (MediaInfo *record : records)
        if (record && hasItemKind(record->type()))
            items.append(new MediaListViewItem(this, record));
    appendItems(items);
}
