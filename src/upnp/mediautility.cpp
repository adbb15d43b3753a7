#include "upnp/mediautility.h"

#include "baseutility/mimetable.h"

// The table sits with the HTTP helpers below the stack's upper floors, so that
// the file facts of baseutility/ answer the same MIME types.
const char *MediaItem::GetMimeType(const char *path)
{
    return MimeTypeOfPath(path);
}
