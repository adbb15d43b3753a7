/* The host records header as a C compiler reads it: its static assertions
 * run here too, and the sizes it sees are compared with C++'s. */
#include "upnphostrecords.h"

size_t RendererRecordsSizeFromC(int which);

size_t RendererRecordsSizeFromC(int which)
{
    switch (which) {
    case 0:
        return sizeof(RenderCallbackTable);
    case 1:
        return sizeof(YRGUPNP_MediaRenderDesc);
    case 2:
        return offsetof(RenderCallbackTable, pUserData);
    case 3:
        return sizeof(UpnpEventRecord);
    default:
        return sizeof(PresentItem);
    }
}
