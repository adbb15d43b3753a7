/* Records and callback prototypes of the media-server control point as the
 * host sees it.
 *
 * The host's ServerCallbackTable (upnphostrecords.h) keeps each slot as one
 * untyped pointer-sized word; a slot holds a function of the prototype
 * given here for it, stored with a cast, and the stack calls it through the
 * same prototype. Same conventions as upnphostrecords.h: plain C structs of
 * pointer-sized words, texts zero-terminated UTF-8, every record and text
 * handed to a slot belongs to the stack and lives only for the call.
 */
#ifndef UPNPSERVERRECORDS_H
#define UPNPSERVERRECORDS_H

#include <stddef.h>
#include <stdint.h>

#include "upnphostrecords.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One page of a browse or search, or the one failure of such a request
 * (then only nResult and nRequestId are set, the other words are 0). */
typedef struct ServerBrowseResult {
    intptr_t nResult;          /* 0, or the failure code of the request */
    uintptr_t nRequestId;      /* as the browse or search call gave it */
    PresentItem *pItems;       /* one record per object, null when none */
    uintptr_t nTotalMatches;   /* TotalMatches of the answer */
    uintptr_t nStartIndex;     /* index of pItems' first object in the result */
    uintptr_t nNumberReturned; /* the number of records in pItems */
} ServerBrowseResult;

/* One record of the server list that DOZUZA_MscpGetMediaServers hands
 * over: the server record followed by a fourteenth word chaining to the
 * next record (null at the end). The slot hands out &node->desc, which is
 * the node's own address; the host walks the chain through pNext and gives
 * the first record back to DOZUZA_MscpFreeMediaServers. */
typedef struct YRGUPNP_MediaServerNode {
    YRGUPNP_MediaServerDesc desc;
    struct YRGUPNP_MediaServerNode *pNext;
} YRGUPNP_MediaServerNode;

/* A server's GetProtocolInfo "Source" split at ","; servers' sinks are not
 * reported. */
typedef struct ServerProtocolInfoList {
    uintptr_t nSourceCount;
    char **ppSource;      /* nSourceCount texts, null when none */
    uintptr_t nSinkCount; /* always 0 */
    char **ppSink;        /* always null */
} ServerProtocolInfoList;

/* Slot prototypes, by ServerCallbackTable word. What a slot answers is
 * ignored. cookie and handle are those the request was made with; udn is
 * the UDN of the server that answered. */

/* words 0 (OnServerAdded) and 1 (OnServerRemoved) */
typedef int32_t (*YRGUPNP_ServerDeviceCallback)(YRGUPNP_MediaServerDesc *server, void *pUserData);
/* word 2 (OnSyncBrowseDirectory): objectId is the ObjectID (browse) or
 * ContainerID (search) of the answered request, null when none was read;
 * userData is the one given with the request */
typedef int32_t (*YRGUPNP_ServerBrowseCallback)(ServerBrowseResult *result, const char *udn,
                                                const char *objectId, void *userData);
/* word 3 (OnCreateObject): items is the created object, null when none */
typedef int32_t (*YRGUPNP_ServerCreateObjectCallback)(int32_t result, PresentItem *items, int32_t cookie,
                                                      uint32_t handle);
/* word 4 (OnDestroyObject) */
typedef int32_t (*YRGUPNP_ServerDestroyObjectCallback)(int32_t result, int32_t cookie, uint32_t handle);
/* words 5 (SortCaps), 6 (SearchCaps) and 8 (SupportedUploadProfiles): the
 * text is null on failure */
typedef int32_t (*YRGUPNP_ServerTextCallback)(int32_t result, const char *text, int32_t cookie,
                                              const char *udn);
/* word 7 (OnServerGetProtocolInfo): result 0 with a list, or 4 with null */
typedef int32_t (*YRGUPNP_ServerProtocolInfoCallback)(int32_t result, ServerProtocolInfoList *list,
                                                      int32_t cookie, const char *udn);
/* word 9 (OnServerSubscribed): cms/cds 1 when that service's subscription
 * holds; updateId as the subscribe call gave it */
typedef int32_t (*YRGUPNP_ServerSubscribedCallback)(YRGUPNP_MediaServerDesc *server, int32_t cmsSubscribed,
                                                    int32_t cdsSubscribed, YRGUPNP_UpdateId updateId,
                                                    void *pUserData);
/* word 10 (OnLastChange) is a YRGUPNP_EventCallback: the server's raw state
 * variables, instance 0, no attribute words. */

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#define UPNPSERVERRECORDS_STATIC_ASSERT static_assert
#else
#define UPNPSERVERRECORDS_STATIC_ASSERT _Static_assert
#endif
UPNPSERVERRECORDS_STATIC_ASSERT(sizeof(ServerBrowseResult) == 6 * sizeof(void *),
                                "ServerBrowseResult is six words");
UPNPSERVERRECORDS_STATIC_ASSERT(offsetof(ServerBrowseResult, pItems) == 2 * sizeof(void *),
                                "ServerBrowseResult.pItems is word 2");
UPNPSERVERRECORDS_STATIC_ASSERT(sizeof(YRGUPNP_MediaServerNode) == 14 * sizeof(void *),
                                "a chained server record is fourteen words");
UPNPSERVERRECORDS_STATIC_ASSERT(offsetof(YRGUPNP_MediaServerNode, pNext) == 13 * sizeof(void *),
                                "YRGUPNP_MediaServerNode.pNext is word 13");
UPNPSERVERRECORDS_STATIC_ASSERT(sizeof(ServerProtocolInfoList) == 4 * sizeof(void *),
                                "ServerProtocolInfoList is four words");
UPNPSERVERRECORDS_STATIC_ASSERT(offsetof(ServerCallbackTable, OnLastChange) == 10 * sizeof(void *),
                                "ServerCallbackTable.OnLastChange is word 10");
UPNPSERVERRECORDS_STATIC_ASSERT(offsetof(ServerCallbackTable, pUserData) == 13 * sizeof(void *),
                                "ServerCallbackTable.pUserData is word 13");
UPNPSERVERRECORDS_STATIC_ASSERT(sizeof(YRGUPNP_ServerBrowseCallback) == sizeof(YRGUPNP_HostCallback),
                                "a typed slot fits its word");

#endif /* UPNPSERVERRECORDS_H */
