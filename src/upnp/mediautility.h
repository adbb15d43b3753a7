// Fixed knowledge of the stack about media formats: the MIME type of a file
// from its extension.
#ifndef UPNP_MEDIAUTILITY_H
#define UPNP_MEDIAUTILITY_H

// Only the MIME lookup of the media item is here so far; the DIDL-Lite
// object model of the item joins it when the control points are built.
class MediaItem {
public:
    // The MIME type of a file path as a constant string: the text after the
    // last '.' of the path, lower-cased (A-Z only), looked up in a fixed
    // table; "application/unknown" for a null path, a path whose only '.' is
    // its first character or that has none, or an extension not in the table.
    static const char *GetMimeType(const char *path);
};

#endif
