// The media-server host binding. So far it holds the conversions between
// the host's flat item record and the stack's media item, which need no
// controller object.
#ifndef UPNP_DEVICES_EQO_EQOSERVERCONTROLLER_H
#define UPNP_DEVICES_EQO_EQOSERVERCONTROLLER_H

#include "upnp/devices/eqo/presentitemconversion.h"

class MediaItem;

class EqoServerController {
public:
    // A new item from an item record; the caller owns it. -10201 for a null
    // record or one without details (a container), -10208 for kind 0 or when
    // memory runs out.
    static int copyPresentItemToMediaItem(const PresentItem *record, MediaItem **out);
    // The DIDL-Lite document of an item record as a new string from the C
    // heap (MMemAlloc on context 0), or null.
    static char *GetMediaItemDidl(const PresentItem *record);
};

#endif
