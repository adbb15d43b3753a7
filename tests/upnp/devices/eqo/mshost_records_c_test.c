/* The media-server records header as a C compiler reads it: its static
 * assertions run here too, and the sizes it sees are compared with C++'s. */
#include "upnpserverrecords.h"

size_t ServerRecordsSizeFromC(int which);

size_t ServerRecordsSizeFromC(int which)
{
    switch (which) {
    case 0:
        return sizeof(ServerBrowseResult);
    case 1:
        return offsetof(ServerBrowseResult, nNumberReturned);
    case 2:
        return sizeof(ServerProtocolInfoList);
    default:
        return sizeof(ServerCallbackTable);
    }
}
