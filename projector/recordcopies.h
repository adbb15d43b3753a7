#pragma once
// The agent's own copies of the renderer and server records that the stack
// reports: the stack's records live only for the callback. Copies hold the
// UDN, the friendly name and (renderers) the address; every other field is
// zero. The free functions accept a full record as well and free every text.

#include "upnphostrecords.h"

YRGUPNP_MediaRenderDesc *copyRenderDesc(const YRGUPNP_MediaRenderDesc *source);
YRGUPNP_MediaServerDesc *copyServerDesc(const YRGUPNP_MediaServerDesc *source);
void freeRenderDescCopy(YRGUPNP_MediaRenderDesc *record, bool freeRecord = true);
void freeServerDescCopy(YRGUPNP_MediaServerDesc *record, bool freeRecord = true);
void freeProtocolInfoList(RendererProtocolInfoList *list);

// A zero-terminated copy on the C heap, or null for null or when memory is short.
char *copyStackText(const char *text);

// Frees an item record made by the stack (slot 64) with every text and
// block it holds.
void freePresentItem(PresentItem *item);
