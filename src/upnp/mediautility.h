// Fixed knowledge of the stack about media formats: the MIME type of a file
// from its extension.
#ifndef UPNP_MEDIAUTILITY_H
#define UPNP_MEDIAUTILITY_H

// The MIME lookup is a static operation of the media item, whose DIDL-Lite
// object model is declared in mediaitem.h; MediaItem::GetMimeType answers
// the MIME type of a file path as a constant string: the text after the
// last '.' of the path, lower-cased (A-Z only), looked up in a fixed table;
// "application/unknown" for a null path, a path whose only '.' is its first
// character or that has none, or an extension not in the table.
#include "upnp/mediaitem.h"

#endif
