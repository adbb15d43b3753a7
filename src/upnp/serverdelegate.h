// DIDL-Lite objects of local media files: one object from a media record of
// the local content, and the whole DIDL-Lite document of one file, whose
// resource is the file's URL on the file server. The document of a file is
// what the host sends to a renderer with SetAVTransportURI.
#ifndef UPNP_SERVERDELEGATE_H
#define UPNP_SERVERDELEGATE_H

#include "baseutility/ustring.h"
#include "platform_dependence/posix/mediamanagerhelper_posix.h"
#include "upnp/mediaitem.h"

class HttpMediaServer;

class ServerDelegate {
public:
    // A new container or item (the caller deletes it), or null. With a file
    // server the item gets one resource with the file's URL (the path
    // becomes shared) and the thumbnail URL as album art.
    static MediaObject *BuildMediaObject(const MediaRecord *record, HttpMediaServer *fileServer);
    // A new string with the DIDL-Lite document of the file, or null for a
    // path of no media class or on any failure.
    static UString *GetDidl(const UString &path, HttpMediaServer *fileServer);
};

#endif
