// The flat item record of the host (PresentItem, upnphostrecords.h) made
// from a media object, and the release of such records.
#ifndef UPNP_DEVICES_EQO_PRESENTITEMCONVERSION_H
#define UPNP_DEVICES_EQO_PRESENTITEMCONVERSION_H

#include <cstdint>

#include "upnphostrecords.h"

class MediaObject;
class UString;

// Fills a record (zeroed first) from an object; every text and block comes
// from the C heap. -10201 for a null argument; -10208 when memory runs out,
// the record then zeroed again with nothing left allocated.
int copyMediaObjectToRemoteItemNode(MediaObject *object, PresentItem *record);

// Free every record of a chain / one record with all it points to / one
// details block. Null is ignored.
void freePresentItemChain(PresentItem *chain);
void freePresentItem(PresentItem *record);
void freePresentItemDetails(PresentItemDetails *details);

// The media-kind numbering of the flat record against the upnp:class text.
uintptr_t PresentKindFromClass(const UString &objectClass);
// The class text of a kind; null for PRESENT_KIND_NONE and unknown kinds.
const char *PresentKindToClass(uintptr_t kind);

#endif
