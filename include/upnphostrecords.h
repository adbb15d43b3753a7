/* Records that cross between the stack library and its host program.
 *
 * Plain C structs of pointer-sized words (and fixed-width integers where a
 * value has a fixed width), so that both sides agree on the layout whatever
 * compiler built them. Texts are zero-terminated UTF-8. Every record and
 * text that the stack hands to the host comes from the C heap
 * (MMemAlloc with context 0) and is freed the same way.
 */
#ifndef UPNPHOSTRECORDS_H
#define UPNPHOSTRECORDS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------- items */

/* PresentItem.nFlags */
#define PRESENT_ITEM_FLAG_ITEM 0x1u      /* an item: pDetails is set */
#define PRESENT_ITEM_FLAG_CONTAINER 0x2u /* a container: no details */
#define PRESENT_ITEM_FLAG_EXTRA 0x4u     /* the object's extra flag */

/* PresentItemDetails.nKind: the media kind of an item as the flat record
 * numbers it (other subsystems number kinds differently; convert
 * explicitly). */
#define PRESENT_KIND_NONE 0u
#define PRESENT_KIND_VIDEO 1u
#define PRESENT_KIND_AUDIO 2u
#define PRESENT_KIND_IMAGE 3u

/* PresentResource.nSize when the size is unknown. */
#define PRESENT_SIZE_ABSENT UINT64_MAX

/* The details block is allocated at this size, zero-filled; only the
 * fields of PresentItemDetails are used. */
#define PRESENT_ITEM_DETAILS_BLOCK_SIZE 1600u

typedef struct PresentResource {
    char *szUri;
    char *szImportUri;
    char *szProtocolInfo;
    intptr_t nDuration; /* whole seconds; -1 when absent */
    uint64_t nSize;     /* bytes; PRESENT_SIZE_ABSENT when absent */
    char *szProtection;
    intptr_t nSpare1;
    intptr_t nSpare2;
    intptr_t nSpare3;
    intptr_t nSpare4;
    char *szResolution;
    intptr_t nRotation; /* degrees; 0 when the item gives none */
    intptr_t nSpare5;
} PresentResource;

typedef struct PresentAlbumArt {
    char *szUri;
} PresentAlbumArt;

typedef struct PresentItemDetails {
    char *szCreator;
    char *szDate;
    char *szAlbum;
    char *szGenre;
    char *szArtist;
    uintptr_t nResCount;
    PresentResource **ppRes; /* nResCount entries, null when none */
    uintptr_t nAlbumArtCount;
    PresentAlbumArt **ppAlbumArt; /* nAlbumArtCount entries, null when none */
    uintptr_t nKind;              /* PRESENT_KIND_* */
} PresentItemDetails;

typedef struct PresentItem {
    char *szObjectId;
    char *szParentId;
    char *szRefId; /* null when the object never had one */
    char *szTitle;
    uintptr_t nFlags;             /* PRESENT_ITEM_FLAG_* */
    PresentItemDetails *pDetails; /* items only */
    intptr_t nExtraValue;
    struct PresentItem *pNext; /* next record of a chain, null at the end */
} PresentItem;

/* ------------------------------------------------------------- renderers */

/* Update ids: an opaque value per subscribed renderer that the host only
 * compares. */
typedef uint32_t YRGUPNP_UpdateId;

typedef struct YRGUPNP_DeviceIcon {
    char *szMimeType;
    intptr_t nWidth;  /* 0 in every record the stack builds */
    intptr_t nHeight; /* 0 in every record the stack builds */
    intptr_t nDepth;  /* 0 in every record the stack builds */
    char *szUrl;      /* absolute URL of the icon */
} YRGUPNP_DeviceIcon;

/* One renderer (or server). Every text is a heap copy; szModelDescription
 * is never filled by the stack (the same layout is read as the local
 * server's identity, where it counts). */
typedef struct YRGUPNP_MediaRenderDesc {
    char *szUDN; /* without "uuid:" */
    char *szFriendlyName;
    char *szManufacturer;
    char *szManufacturerURL;
    char *szModelName;
    char *szModelDescription;
    char *szModelNumber;
    char *szModelURL;
    char *szSerialNumber;
    char *szIpAddr;                /* host part of the device's base URL */
    uintptr_t nIconCount;          /* only the low 8 bits are used */
    YRGUPNP_DeviceIcon **ppIcons;  /* nIconCount entries, null when none */
    char *szLocalIpAddr;           /* our address towards it, or null */
} YRGUPNP_MediaRenderDesc;

/* Answer records. Texts are heap copies that the stack frees after the
 * callback. */
typedef struct YRGUPNP_TransportInfo {
    char *szCurrentTransportState;
    char *szCurrentTransportStatus;
    char *szCurrentSpeed;
} YRGUPNP_TransportInfo;

typedef struct YRGUPNP_TransportSettings {
    char *szPlayMode;
    char *szRecQualityMode;
} YRGUPNP_TransportSettings;

typedef struct YRGUPNP_MediaInfo {
    uintptr_t nNrTracks;
    char *szMediaDuration;
    char *szCurrentURI;
    char *szCurrentURIMetaData;
    char *szNextURI;
    char *szNextURIMetaData;
    char *szPlayMedium;
    char *szRecordMedium;
    char *szWriteStatus;
} YRGUPNP_MediaInfo;

typedef struct YRGUPNP_PositionInfo {
    uintptr_t nTrack;
    char *szTrackDuration;
    char *szTrackMetaData;
    char *szTrackURI;
    char *szRelTime;
    char *szAbsTime;
    intptr_t nRelCount;
    intptr_t nAbsCount;
} YRGUPNP_PositionInfo;

typedef struct RendererProtocolInfoList {
    uintptr_t nSourceCount;
    char **ppSource; /* null when nSourceCount is 0 */
    uintptr_t nSinkCount;
    char **ppSink; /* null when nSinkCount is 0 */
} RendererProtocolInfoList;

/* One state variable of an event. Texts are borrowed from the stack and
 * valid only during the callback; szAttrName/szAttrValue carry a further
 * attribute of a LastChange variable (a volume's channel), else null. */
typedef struct UpnpEventPair {
    const char *szName;
    const char *szValue;
    const char *szAttrName;
    const char *szAttrValue;
} UpnpEventPair;

/* The variables of one instance of an event (instance 0 for a plain,
 * non-LastChange event). */
typedef struct UpnpEventRecord {
    uintptr_t nInstanceId;
    uintptr_t nCount;
    const char *szUdn;
    const char *szServiceType;
    UpnpEventPair **ppPairs; /* nCount entries */
} UpnpEventRecord;

/* The host's renderer callbacks. Null slots are not called; what a slot
 * answers is ignored. cookie and handle are those the request was made
 * with; udn is borrowed from the stack. Records passed in are the stack's
 * and valid only during the call. */
typedef int32_t (*YRGUPNP_RenderDeviceCallback)(YRGUPNP_MediaRenderDesc *render, void *pUserData);
typedef int32_t (*YRGUPNP_RenderSubscribedCallback)(YRGUPNP_MediaRenderDesc *render, int32_t cmsSubscribed,
                                                    int32_t avtSubscribed, int32_t rcsSubscribed,
                                                    YRGUPNP_UpdateId updateId, void *pUserData);
typedef int32_t (*YRGUPNP_RenderResultCallback)(int32_t result, int32_t cookie, const char *udn, uint32_t handle);
typedef int32_t (*YRGUPNP_RenderTextCallback)(int32_t result, const char *text, int32_t cookie, const char *udn,
                                              uint32_t handle);
typedef int32_t (*YRGUPNP_RenderVolumeCallback)(int32_t result, uint32_t volume, int32_t cookie, const char *udn,
                                                uint32_t handle);
typedef int32_t (*YRGUPNP_RenderMuteCallback)(int32_t result, int32_t mute, int32_t cookie, const char *udn,
                                              uint32_t handle);
typedef int32_t (*YRGUPNP_RenderMediaInfoCallback)(int32_t result, YRGUPNP_MediaInfo *info, int32_t cookie,
                                                   const char *udn, uint32_t handle);
typedef int32_t (*YRGUPNP_RenderPositionInfoCallback)(int32_t result, YRGUPNP_PositionInfo *info, int32_t cookie,
                                                      const char *udn, uint32_t handle);
typedef int32_t (*YRGUPNP_RenderProtocolInfoCallback)(int32_t result, RendererProtocolInfoList *info,
                                                      int32_t cookie, const char *udn, uint32_t handle);
typedef int32_t (*YRGUPNP_RenderTransportInfoCallback)(int32_t result, YRGUPNP_TransportInfo *info, int32_t cookie,
                                                       const char *udn, uint32_t handle);
typedef int32_t (*YRGUPNP_RenderTransportSettingsCallback)(int32_t result, YRGUPNP_TransportSettings *settings,
                                                           int32_t cookie, const char *udn, uint32_t handle);
typedef int32_t (*YRGUPNP_EventCallback)(UpnpEventRecord *event, YRGUPNP_UpdateId updateId, void *pUserData);
typedef void (*YRGUPNP_ReservedCallback)(void);

typedef struct RenderCallbackTable {
    YRGUPNP_RenderDeviceCallback OnRenderAdded;                       /*  0 */
    YRGUPNP_RenderDeviceCallback OnRenderRemoved;                     /*  1 */
    YRGUPNP_RenderSubscribedCallback OnRenderSubscribed;              /*  2 */
    YRGUPNP_RenderTextCallback OnGetCurrentTransportActions;          /*  3 */
    YRGUPNP_RenderResultCallback OnSetAVTransportURI;                 /*  4 */
    YRGUPNP_RenderResultCallback OnPlay;                              /*  5 */
    YRGUPNP_RenderResultCallback OnPause;                             /*  6 */
    YRGUPNP_RenderResultCallback OnStop;                              /*  7 */
    YRGUPNP_RenderResultCallback OnSeek;                              /*  8 */
    YRGUPNP_RenderResultCallback OnNext;                              /*  9 */
    YRGUPNP_RenderResultCallback OnPrevious;                          /* 10 */
    YRGUPNP_RenderResultCallback OnSetVolume;                         /* 11 */
    YRGUPNP_RenderVolumeCallback OnGetVolume;                         /* 12 */
    YRGUPNP_RenderResultCallback OnSetMute;                           /* 13 */
    YRGUPNP_RenderMuteCallback OnGetMute;                             /* 14 */
    YRGUPNP_RenderMediaInfoCallback OnGetMediaInfo;                   /* 15 */
    YRGUPNP_RenderPositionInfoCallback OnGetPositionInfo;             /* 16 */
    YRGUPNP_RenderProtocolInfoCallback OnGetProtocolInfo;             /* 17 */
    YRGUPNP_RenderTextCallback OnXVroCommand;                         /* 18 */
    YRGUPNP_RenderTransportInfoCallback OnGetTransportInfo;           /* 19 */
    YRGUPNP_RenderTransportSettingsCallback OnGetTransportSettings;   /* 20 */
    YRGUPNP_EventCallback OnLastChange;                               /* 21 */
    YRGUPNP_ReservedCallback Reserved22;                              /* 22 */
    YRGUPNP_ReservedCallback Reserved23;                              /* 23 */
    void *pUserData;                                                  /* 24 */
} RenderCallbackTable;

#define RENDER_CALLBACK_TABLE_WORDS 25

#ifdef __cplusplus
} /* extern "C" */
#endif

/* The layout is part of the interface: one word per field. */
#ifdef __cplusplus
#define UPNPHOSTRECORDS_STATIC_ASSERT static_assert
#else
#define UPNPHOSTRECORDS_STATIC_ASSERT _Static_assert
#endif
UPNPHOSTRECORDS_STATIC_ASSERT(sizeof(PresentItem) == 8 * sizeof(void *), "PresentItem is eight words");
UPNPHOSTRECORDS_STATIC_ASSERT(offsetof(PresentItem, pNext) == 7 * sizeof(void *), "PresentItem.pNext is word 7");
UPNPHOSTRECORDS_STATIC_ASSERT(sizeof(PresentItemDetails) == 10 * sizeof(void *), "PresentItemDetails is ten words");
UPNPHOSTRECORDS_STATIC_ASSERT(sizeof(PresentItemDetails) <= PRESENT_ITEM_DETAILS_BLOCK_SIZE,
                              "PresentItemDetails fits its block");
UPNPHOSTRECORDS_STATIC_ASSERT(sizeof(PresentAlbumArt) == sizeof(void *), "PresentAlbumArt is one word");
UPNPHOSTRECORDS_STATIC_ASSERT(offsetof(PresentResource, nSize) == 4 * sizeof(void *), "PresentResource.nSize is word 4");
UPNPHOSTRECORDS_STATIC_ASSERT(sizeof(PresentResource) == 12 * sizeof(void *) + sizeof(uint64_t),
                              "PresentResource is twelve words and one 64-bit size");

UPNPHOSTRECORDS_STATIC_ASSERT(sizeof(RenderCallbackTable) == RENDER_CALLBACK_TABLE_WORDS * sizeof(void *),
                              "RenderCallbackTable is 25 words");
UPNPHOSTRECORDS_STATIC_ASSERT(offsetof(RenderCallbackTable, OnLastChange) == 21 * sizeof(void *),
                              "RenderCallbackTable.OnLastChange is word 21");
UPNPHOSTRECORDS_STATIC_ASSERT(offsetof(RenderCallbackTable, pUserData) == 24 * sizeof(void *),
                              "RenderCallbackTable.pUserData is word 24");
UPNPHOSTRECORDS_STATIC_ASSERT(sizeof(YRGUPNP_MediaRenderDesc) == 13 * sizeof(void *),
                              "YRGUPNP_MediaRenderDesc is thirteen words");
UPNPHOSTRECORDS_STATIC_ASSERT(offsetof(YRGUPNP_MediaRenderDesc, nIconCount) == 10 * sizeof(void *),
                              "YRGUPNP_MediaRenderDesc.nIconCount is word 10");
UPNPHOSTRECORDS_STATIC_ASSERT(sizeof(YRGUPNP_DeviceIcon) == 5 * sizeof(void *), "YRGUPNP_DeviceIcon is five words");
UPNPHOSTRECORDS_STATIC_ASSERT(sizeof(UpnpEventRecord) == 5 * sizeof(void *), "UpnpEventRecord is five words");
UPNPHOSTRECORDS_STATIC_ASSERT(sizeof(UpnpEventPair) == 4 * sizeof(void *), "UpnpEventPair is four words");
UPNPHOSTRECORDS_STATIC_ASSERT(sizeof(YRGUPNP_MediaInfo) == 9 * sizeof(void *), "YRGUPNP_MediaInfo is nine words");
UPNPHOSTRECORDS_STATIC_ASSERT(sizeof(YRGUPNP_PositionInfo) == 8 * sizeof(void *),
                              "YRGUPNP_PositionInfo is eight words");

#endif /* UPNPHOSTRECORDS_H */
