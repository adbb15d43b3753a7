#pragma once
// Who receives finished thumbnails (the media views).

#include "baseinterface.h"

class QPixmap;
class ThumbnailItem;

class ThumbnailListener : public BaseInterface
{
public:
    // Called on the GUI thread. The picture is borrowed for the call and may be
    // null (nothing could be made). True keeps it in the service's memory
    // cache, where a later request finds it; false has it dropped.
    virtual bool onThumbnailReady(ThumbnailItem *item, int userWord, QPixmap *picture) = 0;
};
