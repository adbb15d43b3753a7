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
    char *szIpAddr;               /* host part of the device's base URL */
    uintptr_t nIconCount;         /* only the low 8 bits are used */
    YRGUPNP_DeviceIcon **ppIcons; /* nIconCount entries, null when none */
    char *szLocalIpAddr;          /* our address towards it, or null */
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
 * and valid only during the call. OnRenderMoved: a listed renderer now
 * answers at another address (the record's); requests and subscriptions go
 * there, and the host keeps it as the same renderer. A host that leaves the
 * slot null hears OnRenderRemoved and then OnRenderAdded instead. */
typedef int32_t (*YRGUPNP_RenderDeviceCallback)(YRGUPNP_MediaRenderDesc *render, void *pUserData);
typedef int32_t (*YRGUPNP_RenderSubscribedCallback)(YRGUPNP_MediaRenderDesc *render, int32_t cmsSubscribed,
                                                    int32_t avtSubscribed, int32_t rcsSubscribed,
                                                    YRGUPNP_UpdateId updateId, void *pUserData);
typedef int32_t (*YRGUPNP_RenderResultCallback)(int32_t result, int32_t cookie, const char *udn,
                                                uint32_t handle);
typedef int32_t (*YRGUPNP_RenderTextCallback)(int32_t result, const char *text, int32_t cookie,
                                              const char *udn, uint32_t handle);
typedef int32_t (*YRGUPNP_RenderVolumeCallback)(int32_t result, uint32_t volume, int32_t cookie,
                                                const char *udn, uint32_t handle);
typedef int32_t (*YRGUPNP_RenderMuteCallback)(int32_t result, int32_t mute, int32_t cookie, const char *udn,
                                              uint32_t handle);
typedef int32_t (*YRGUPNP_RenderMediaInfoCallback)(int32_t result, YRGUPNP_MediaInfo *info, int32_t cookie,
                                                   const char *udn, uint32_t handle);
typedef int32_t (*YRGUPNP_RenderPositionInfoCallback)(int32_t result, YRGUPNP_PositionInfo *info,
                                                      int32_t cookie, const char *udn, uint32_t handle);
typedef int32_t (*YRGUPNP_RenderProtocolInfoCallback)(int32_t result, RendererProtocolInfoList *info,
                                                      int32_t cookie, const char *udn, uint32_t handle);
typedef int32_t (*YRGUPNP_RenderTransportInfoCallback)(int32_t result, YRGUPNP_TransportInfo *info,
                                                       int32_t cookie, const char *udn, uint32_t handle);
typedef int32_t (*YRGUPNP_RenderTransportSettingsCallback)(int32_t result,
                                                           YRGUPNP_TransportSettings *settings,
                                                           int32_t cookie, const char *udn, uint32_t handle);
typedef int32_t (*YRGUPNP_EventCallback)(UpnpEventRecord *event, YRGUPNP_UpdateId updateId, void *pUserData);
typedef void (*YRGUPNP_ReservedCallback)(void);

typedef struct RenderCallbackTable {
    YRGUPNP_RenderDeviceCallback OnRenderAdded;                     /*  0 */
    YRGUPNP_RenderDeviceCallback OnRenderRemoved;                   /*  1 */
    YRGUPNP_RenderSubscribedCallback OnRenderSubscribed;            /*  2 */
    YRGUPNP_RenderTextCallback OnGetCurrentTransportActions;        /*  3 */
    YRGUPNP_RenderResultCallback OnSetAVTransportURI;               /*  4 */
    YRGUPNP_RenderResultCallback OnPlay;                            /*  5 */
    YRGUPNP_RenderResultCallback OnPause;                           /*  6 */
    YRGUPNP_RenderResultCallback OnStop;                            /*  7 */
    YRGUPNP_RenderResultCallback OnSeek;                            /*  8 */
    YRGUPNP_RenderResultCallback OnNext;                            /*  9 */
    YRGUPNP_RenderResultCallback OnPrevious;                        /* 10 */
    YRGUPNP_RenderResultCallback OnSetVolume;                       /* 11 */
    YRGUPNP_RenderVolumeCallback OnGetVolume;                       /* 12 */
    YRGUPNP_RenderResultCallback OnSetMute;                         /* 13 */
    YRGUPNP_RenderMuteCallback OnGetMute;                           /* 14 */
    YRGUPNP_RenderMediaInfoCallback OnGetMediaInfo;                 /* 15 */
    YRGUPNP_RenderPositionInfoCallback OnGetPositionInfo;           /* 16 */
    YRGUPNP_RenderProtocolInfoCallback OnGetProtocolInfo;           /* 17 */
    YRGUPNP_RenderTextCallback OnXVroCommand;                       /* 18 */
    YRGUPNP_RenderTransportInfoCallback OnGetTransportInfo;         /* 19 */
    YRGUPNP_RenderTransportSettingsCallback OnGetTransportSettings; /* 20 */
    YRGUPNP_EventCallback OnLastChange;                             /* 21 */
    YRGUPNP_RenderDeviceCallback OnRenderMoved;                     /* 22 */
    YRGUPNP_ReservedCallback Reserved23;                            /* 23 */
    void *pUserData;                                                /* 24 */
} RenderCallbackTable;

#define RENDER_CALLBACK_TABLE_WORDS 25

/* ------------------------------------------------ other host callback tables
 *
 * The media-server, local-server and upload bindings give each of their
 * slots its prototype and call it through a cast; until then a slot is one
 * pointer-sized word that the stack only copies. */
typedef void (*YRGUPNP_HostCallback)(void);

typedef struct ServerCallbackTable {
    YRGUPNP_HostCallback OnServerAdded;            /*  0 */
    YRGUPNP_HostCallback OnServerRemoved;          /*  1 */
    YRGUPNP_HostCallback OnSyncBrowseDirectory;    /*  2 */
    YRGUPNP_HostCallback OnCreateObject;           /*  3 */
    YRGUPNP_HostCallback OnDestroyObject;          /*  4 */
    YRGUPNP_HostCallback OnGetSortCapabilities;    /*  5 */
    YRGUPNP_HostCallback OnGetSearchCapabilities;  /*  6 */
    YRGUPNP_HostCallback OnServerGetProtocolInfo;  /*  7 */
    YRGUPNP_HostCallback OnXGetDLNAUploadProfiles; /*  8 */
    YRGUPNP_HostCallback OnServerSubscribed;       /*  9 */
    YRGUPNP_HostCallback OnLastChange;             /* 10 */
    YRGUPNP_HostCallback Reserved11;               /* 11 */
    YRGUPNP_HostCallback Reserved12;               /* 12 */
    void *pUserData;                               /* 13 */
} ServerCallbackTable;

typedef struct DmsCallbackTable {
    YRGUPNP_HostCallback OnBrowseRequest; /* 0 */
    YRGUPNP_HostCallback Reserved1;       /* 1 */
    YRGUPNP_HostCallback Reserved2;       /* 2 */
    void *pUserData;                      /* 3 */
} DmsCallbackTable;

/* What the local media server's approval callback (DmsCallbackTable slot 0)
 * is told of a remote Browse or Search. The texts are copies for the call:
 * never null, possibly empty, freed when the callback returns. */
typedef struct DmsBrowseRequestInfo {
    uintptr_t nHandle;   /* given back to DOZUZA_ValidateBrowseReq */
    intptr_t nTimeoutMs; /* 10000 */
    char *szRemoteAddr;
    char *szObjectId; /* ObjectID of a Browse, ContainerID of a Search */
    char *szReserved; /* always null */
    char *szPincode;  /* the Access-Pincode header, empty without one */
} DmsBrowseRequestInfo;

/* OnBrowseRequest(info, answer, pUserData): *answer starts null. To decide
 * at once the host stores there a block from its C heap (malloc) whose first
 * 32-bit word is the verdict (1 allow, 2 deny); the stack frees it. A null
 * block or a verdict of 0 means the host decides later through slot 49; a
 * request still undecided after the time-out is denied. Called on the
 * stack's timer thread with the stack's locks held: it must return quickly,
 * and slot 49 called from inside it has no effect. */
typedef int (*YRGUPNP_DmsBrowseRequestCallback)(DmsBrowseRequestInfo *info, void **answer, void *pUserData);

/* OnUploadResult(uploaderId, resultState, userData): once for every upload
 * that ends by itself (not for one the host cancels), on the stack's timer
 * thread. resultState 0 posted and taken, 1 failed, 2 the server does not
 * take this file; userData is the value given to DOZUZA_UploadFile. */
typedef void (*YRGUPNP_UploadResultCallback)(uint32_t uploaderId, uint32_t resultState, void *userData);

typedef struct UploadCallbackTable {
    YRGUPNP_HostCallback OnUploadResult; /* 0 */
    YRGUPNP_HostCallback Reserved1;      /* 1 */
    YRGUPNP_HostCallback Reserved2;      /* 2 */
    YRGUPNP_HostCallback Reserved3;      /* 3 */
} UploadCallbackTable;

/* The file server's callback table (one word).
 *
 * OnGetThumbnail(thumbnailClass, path, data, length): thumbnailClass is 1
 * video, 2 audio or 3 image; path the UTF-8 local path of the media file.
 * The host answers 0 after storing in *data a block allocated with malloc
 * that holds a JPEG image, and its byte count in *length; the stack frees
 * the block with free. A null block or a length of 0 means "no thumbnail".
 * Any other answer means failure and the stack touches neither output.
 * Blocks above 4 MiB are refused (and freed). Called on the stack's timer
 * thread with the stack lock held. */
typedef struct FileServerCallbackTable {
    int (*OnGetThumbnail)(int thumbnailClass, const char *path, void **data, size_t *length);
} FileServerCallbackTable;

/* The local media server's identity record has the renderer record's
 * layout. */
typedef YRGUPNP_MediaRenderDesc YRGUPNP_MediaServerDesc;
typedef YRGUPNP_MediaRenderDesc DmsSettings;

/* ------------------------------------------------------ stack component */

/* The component type under which the host registers the factory. */
#define UPNP_COMPONENT_TYPE_ID 0x74657860u

/* Status values of the function table's slots. Slots that hand a control
 * point's answer through may also answer a negative stack code. */
enum UpnpStatus {
    UPNP_STATUS_OK = 0,
    UPNP_STATUS_FAILED = 1, /* also: the service is not enabled */
    UPNP_STATUS_BAD_ARGUMENT = 2,
    UPNP_STATUS_NO_UPLOADER = 3,
    UPNP_STATUS_NOT_CREATED = 4, /* no memory, or nothing extracted */
    UPNP_STATUS_WRONG_STATE = 5,
    UPNP_STATUS_SUBSCRIBE_FAILED = -1,
    UPNP_STATUS_ALREADY_SUBSCRIBED = -2
};

/* One working address of a chain handed out by DOZUZA_GetWorkingIpAddrs;
 * the host frees the node and its text with free. */
typedef struct YRGUPNP_IpAddrNode {
    char *szIpAddr;
    struct YRGUPNP_IpAddrNode *pNext;
} YRGUPNP_IpAddrNode;

/* The host's parameter block of DOZUZA_InitStack. The stack copies what it
 * keeps. The first five words are the host's own choice of services, which
 * it passes to the enable slots; the stack does not read them. */
typedef struct StackInitParams {
    intptr_t bEnableMrcp;
    intptr_t bEnableMscp;
    intptr_t nReserved2;
    intptr_t bEnableDms;
    intptr_t bEnableUploader;
    intptr_t bAutoMonitorNetIf; /* nonzero: follow the machine's addresses */
    RenderCallbackTable renderCallbacks;
    ServerCallbackTable serverCallbacks;
    DmsCallbackTable dmsCallbacks;
    UploadCallbackTable uploadCallbacks;
    FileServerCallbackTable fileServerCallbacks;
    const char *szIpAddr;  /* the address to serve on, or null to choose */
    uintptr_t nBasePort;   /* low 16 bits; 0 means 8564 */
    const char *szLogFile; /* not read */
    intptr_t nLogLevel;    /* below 6 switches logging on */
    const char *szServerTag;
} StackInitParams;

struct UpnpComponent;
struct ComponentContext;
typedef struct UpnpComponent UpnpComponent;

/* The 65 slots. Every slot takes the component first. A cookie comes back
 * unchanged with its answer; an out handle receives the request's handle
 * (it may be null); udn is a UDN without "uuid:". Counts and sizes are
 * 64-bit. */
typedef struct UpnpFuncTable {
    int32_t (*DOZUZA_InitStack)(UpnpComponent *c, const StackInitParams *params); /*  0 */
    int32_t (*DOZUZA_DestroyStack)(UpnpComponent *c);                             /*  1 */
    int32_t (*DOZUZA_StackGetTypeID)(UpnpComponent *c, uint32_t *type);           /*  2 */
    int32_t (*DOZUZA_StackGetVersionInfo)(UpnpComponent *c, uint32_t *major, uint32_t *minor,
                                          uint32_t *build);                                   /*  3 */
    int32_t (*DOZUZA_MscpGetMediaServers)(UpnpComponent *c, YRGUPNP_MediaServerDesc **first); /*  4 */
    int32_t (*DOZUZA_MscpFreeMediaServers)(UpnpComponent *c, YRGUPNP_MediaServerDesc *first); /*  5 */
    int32_t (*DOZUZA_MscpBrowseDirectory)(UpnpComponent *c, const char *udn, const char *objectId,
                                          const char *filter, uint32_t startingIndex, uint32_t requestedCount,
                                          const char *sortCriteria, const char *accessPincode,
                                          int32_t metadata, void *userData, uint32_t *requestId); /*  6 */
    int32_t (*DOZUZA_MscpSearch)(UpnpComponent *c, const char *udn, const char *containerId,
                                 const char *searchCriteria, const char *filter, uint32_t startingIndex,
                                 uint32_t requestedCount, const char *sortCriteria, const char *accessPincode,
                                 void *userData, uint32_t *requestId);                /*  7 */
    int32_t (*DOZUZA_MscpCancelBrowseorSearch)(UpnpComponent *c, uint32_t requestId); /*  8 */
    int32_t (*DOZUZA_MscpCreateObject)(UpnpComponent *c, const char *udn, const char *containerId,
                                       const char *title, const char *localPath, int32_t cookie,
                                       uint32_t *handle); /*  9 */
    int32_t (*DOZUZA_MscpDestroyObject)(UpnpComponent *c, const char *udn, const char *objectId,
                                        int32_t cookie, uint32_t *handle); /* 10 */
    int32_t (*DOZUZA_MscpGetSortCapabilities)(UpnpComponent *c, const char *udn, int32_t cookie,
                                              uint32_t *handle); /* 11 */
    int32_t (*DOZUZA_MscpGetSearchCapabilities)(UpnpComponent *c, const char *udn, int32_t cookie,
                                                uint32_t *handle); /* 12 */
    int32_t (*DOZUZA_MscpXGetDLNAUploadProfiles)(UpnpComponent *c, const char *udn, int32_t cookie,
                                                 uint32_t *handle); /* 13 */
    int32_t (*DOZUZA_MscpGetProtocolInfo)(UpnpComponent *c, const char *udn, int32_t cookie,
                                          uint32_t *handle);                                        /* 14 */
    int32_t (*DOZUZA_MscpSubscribe)(UpnpComponent *c, const char *udn, YRGUPNP_UpdateId *updateId); /* 15 */
    int32_t (*DOZUZA_MscpUnsubscribe)(UpnpComponent *c, const char *udn);                           /* 16 */
    int32_t (*DOZUZA_MrcpSubscribe)(UpnpComponent *c, const char *udn, YRGUPNP_UpdateId *updateId); /* 17 */
    int32_t (*DOZUZA_MrcpUnsubscribe)(UpnpComponent *c, const char *udn);                           /* 18 */
    int32_t (*DOZUZA_MrcpGetMediaRenders)(UpnpComponent *c, YRGUPNP_MediaRenderDesc **first);       /* 19 */
    int32_t (*DOZUZA_MrcpFreeMediaRenders)(UpnpComponent *c, YRGUPNP_MediaRenderDesc *first);       /* 20 */
    int32_t (*DOZUZA_MrcpGetTransportInfo)(UpnpComponent *c, const char *udn, uint32_t instanceId,
                                           int32_t cookie, uint32_t *handle); /* 21 */
    int32_t (*DOZUZA_MrcpGetTransportSettings)(UpnpComponent *c, const char *udn, uint32_t instanceId,
                                               int32_t cookie, uint32_t *handle); /* 22 */
    int32_t (*DOZUZA_MrcpGetCurrentTransportActions)(UpnpComponent *c, const char *udn, uint32_t instanceId,
                                                     int32_t cookie, uint32_t *handle); /* 23 */
    int32_t (*DOZUZA_MrcpSetAVTransportURI)(UpnpComponent *c, const char *udn, uint32_t instanceId,
                                            const char *uri, const char *metaData, int32_t cookie,
                                            uint32_t *handle); /* 24 */
    int32_t (*DOZUZA_MrcpSetAVTransportURI_PresentItem)(UpnpComponent *c, const char *udn,
                                                        uint32_t instanceId, const char *uri,
                                                        const PresentItem *item, int32_t cookie,
                                                        uint32_t *handle); /* 25 */
    int32_t (*DOZUZA_MrcpPlay)(UpnpComponent *c, const char *udn, uint32_t instanceId, const char *speed,
                               int32_t cookie, uint32_t *handle); /* 26 */
    int32_t (*DOZUZA_MrcpPause)(UpnpComponent *c, const char *udn, uint32_t instanceId, int32_t cookie,
                                uint32_t *handle); /* 27 */
    int32_t (*DOZUZA_MrcpStop)(UpnpComponent *c, const char *udn, uint32_t instanceId, int32_t cookie,
                               uint32_t *handle); /* 28 */
    int32_t (*DOZUZA_MrcpSeek)(UpnpComponent *c, const char *udn, uint32_t instanceId, const char *unit,
                               const char *target, int32_t cookie, uint32_t *handle); /* 29 */
    int32_t (*DOZUZA_MrcpNext)(UpnpComponent *c, const char *udn, uint32_t instanceId, int32_t cookie,
                               uint32_t *handle); /* 30 */
    int32_t (*DOZUZA_MrcpPrevious)(UpnpComponent *c, const char *udn, uint32_t instanceId, int32_t cookie,
                                   uint32_t *handle); /* 31 */
    int32_t (*DOZUZA_MrcpSetVolume)(UpnpComponent *c, const char *udn, uint32_t instanceId,
                                    const char *channel, uint32_t volume, int32_t cookie,
                                    uint32_t *handle); /* 32 */
    int32_t (*DOZUZA_MrcpGetVolume)(UpnpComponent *c, const char *udn, uint32_t instanceId,
                                    const char *channel, int32_t cookie, uint32_t *handle); /* 33 */
    int32_t (*DOZUZA_MrcpSetMute)(UpnpComponent *c, const char *udn, uint32_t instanceId, const char *channel,
                                  int32_t mute, int32_t cookie, uint32_t *handle); /* 34 */
    int32_t (*DOZUZA_MrcpGetMute)(UpnpComponent *c, const char *udn, uint32_t instanceId, const char *channel,
                                  int32_t cookie, uint32_t *handle); /* 35 */
    int32_t (*DOZUZA_MrcpGetMediaInfo)(UpnpComponent *c, const char *udn, uint32_t instanceId, int32_t cookie,
                                       uint32_t *handle); /* 36 */
    int32_t (*DOZUZA_MrcpGetPositionInfo)(UpnpComponent *c, const char *udn, uint32_t instanceId,
                                          int32_t cookie, uint32_t *handle); /* 37 */
    int32_t (*DOZUZA_MrcpGetProtocolInfo)(UpnpComponent *c, const char *udn, int32_t cookie,
                                          uint32_t *handle); /* 38 */
    int32_t (*DOZUZA_MrcpXVroCommand)(UpnpComponent *c, const char *udn, const char *command, int32_t cookie,
                                      uint32_t *handle);                  /* 39 */
    int32_t (*DOZUZA_MrcpSetDmcUuid)(UpnpComponent *c, const char *uuid); /* 40 */
    void *pEmpty41;                                                       /* 41 */
    int32_t (*DOZUZA_MSLocalPath2Url)(UpnpComponent *c, const char *localPath, char *buffer,
                                      uint64_t bufferSize); /* 42 */
    int32_t (*DOZUZA_MSLocalPath2UrlEx)(UpnpComponent *c, const char *localPath, const char *extra,
                                        uint64_t extraReserve, char *buffer, uint64_t bufferSize); /* 43 */
    int32_t (*DOZUZA_MSUrl2LocalPath)(UpnpComponent *c, const char *url, char *buffer,
                                      uint64_t bufferSize);                                         /* 44 */
    int32_t (*DOZUZA_EnableDMS)(UpnpComponent *c, int32_t enable, const DmsSettings *settings);     /* 45 */
    int32_t (*DOZUZA_EnableFileServer)(UpnpComponent *c, const char *address, int32_t enable);      /* 46 */
    int32_t (*DOZUZA_EnableMRCP)(UpnpComponent *c, int32_t enable);                                 /* 47 */
    int32_t (*DOZUZA_EnableMSCP)(UpnpComponent *c, int32_t enable);                                 /* 48 */
    int32_t (*DOZUZA_ValidateBrowseReq)(UpnpComponent *c, uint32_t requestHandle, int32_t verdict); /* 49 */
    int32_t (*DOZUZA_GetLocalMediaDidlData)(UpnpComponent *c, const char *localPath, char **text,
                                            uint64_t *length); /* 50 */
    int32_t (*DOZUZA_GetRemoteMediaDidlData)(UpnpComponent *c, const PresentItem *item, char **text,
                                             uint64_t *length); /* 51 */
    int32_t (*DOZUZA_GetFileProtocolInfo)(UpnpComponent *c, const char *localPath, char **text,
                                          uint64_t *length); /* 52 */
    int32_t (*DOZUZA_UploadFile)(UpnpComponent *c, const char *serverUdn, const char *parentId,
                                 const char *title, const char *localPath, void *userData,
                                 uint32_t *uploaderId);                    /* 53 */
    int32_t (*DOZUZA_UploadCancel)(UpnpComponent *c, uint32_t uploaderId); /* 54 */
    int32_t (*DOZUZA_GetUploadProgress)(UpnpComponent *c, uint32_t uploaderId, uint64_t *total,
                                        uint64_t *sent);                               /* 55 */
    int32_t (*DOZUZA_EnableUploader)(UpnpComponent *c, int32_t enable);                /* 56 */
    int32_t (*DOZUZA_IsSupportUploader)(UpnpComponent *c, const char *serverUdn);      /* 57 */
    int32_t (*DOZUZA_AddWorkingIpAddr)(UpnpComponent *c, const char *address);         /* 58 */
    int32_t (*DOZUZA_RemoveWorkingIpAddr)(UpnpComponent *c, const char *address);      /* 59 */
    int32_t (*DOZUZA_GetWorkingIpAddrs)(UpnpComponent *c, YRGUPNP_IpAddrNode **first); /* 60 */
    int32_t (*DOZUZA_EnableAutoMonitorNetIf)(UpnpComponent *c, int32_t enable);        /* 61 */
    void *pEmpty62;                                                                    /* 62 */
    void *pEmpty63;                                                                    /* 63 */
    int32_t (*DOZUZA_Pomar5906ExtractMediaItem)(UpnpComponent *c, const char *didl,
                                                PresentItem **item); /* 64 */
    /* How many times a renderer fetched the file at a local path that the
     * stack turned into a URL (GET requests answered with the file, not its
     * thumbnail). Lets the host see whether a pushed file was ever taken. */
    int32_t (*DOZUZA_MSGetFetchCount)(UpnpComponent *c, const char *localPath, uint32_t *count); /* 65 */
} UpnpFuncTable;

#define UPNP_FUNC_TABLE_SLOTS 66

/* The component block. The host reads only pFuncTable; the rest belongs to
 * the stack (object pointers are opaque here). */
struct UpnpComponent {
    UpnpFuncTable *pFuncTable;
    struct ComponentContext *pContext;
    void *pCtrlPoint;
    void *pRenderController;
    void *pServerController;
    void *pUploadController;
    void *pMediaServer;
    void *pLogger;
    char *szOwnIp;
    intptr_t nNextListenerId;
    void *pFileServer;
    RenderCallbackTable renderCallbacks;
    ServerCallbackTable serverCallbacks;
    DmsCallbackTable dmsCallbacks;
    UploadCallbackTable uploadCallbacks;
    FileServerCallbackTable fileServerCallbacks;
    uint16_t nDmsPort;
    uint16_t nSparePort;
    char *szServerTag;
    void *pIfMonitor;
    intptr_t bAutoMonitorNetIf;
    UpnpFuncTable funcTable;
};

/* The library's one export: a ComponentCreateFn. 0 with the new block in
 * *component; 0 without a block when an argument is null; 4 when memory
 * runs out. */
uint32_t YRGUPNP_CreateUpnpComponent(struct ComponentContext *context, void **component);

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
UPNPHOSTRECORDS_STATIC_ASSERT(offsetof(PresentItem, pNext) == 7 * sizeof(void *),
                              "PresentItem.pNext is word 7");
UPNPHOSTRECORDS_STATIC_ASSERT(sizeof(PresentItemDetails) == 10 * sizeof(void *),
                              "PresentItemDetails is ten words");
UPNPHOSTRECORDS_STATIC_ASSERT(sizeof(PresentItemDetails) <= PRESENT_ITEM_DETAILS_BLOCK_SIZE,
                              "PresentItemDetails fits its block");
UPNPHOSTRECORDS_STATIC_ASSERT(sizeof(PresentAlbumArt) == sizeof(void *), "PresentAlbumArt is one word");
UPNPHOSTRECORDS_STATIC_ASSERT(offsetof(PresentResource, nSize) == 4 * sizeof(void *),
                              "PresentResource.nSize is word 4");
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
UPNPHOSTRECORDS_STATIC_ASSERT(sizeof(YRGUPNP_DeviceIcon) == 5 * sizeof(void *),
                              "YRGUPNP_DeviceIcon is five words");
UPNPHOSTRECORDS_STATIC_ASSERT(sizeof(UpnpEventRecord) == 5 * sizeof(void *), "UpnpEventRecord is five words");
UPNPHOSTRECORDS_STATIC_ASSERT(sizeof(UpnpEventPair) == 4 * sizeof(void *), "UpnpEventPair is four words");
UPNPHOSTRECORDS_STATIC_ASSERT(sizeof(YRGUPNP_MediaInfo) == 9 * sizeof(void *),
                              "YRGUPNP_MediaInfo is nine words");
UPNPHOSTRECORDS_STATIC_ASSERT(sizeof(YRGUPNP_PositionInfo) == 8 * sizeof(void *),
                              "YRGUPNP_PositionInfo is eight words");

UPNPHOSTRECORDS_STATIC_ASSERT(sizeof(ServerCallbackTable) == 14 * sizeof(void *),
                              "ServerCallbackTable is 14 words");
UPNPHOSTRECORDS_STATIC_ASSERT(sizeof(DmsCallbackTable) == 4 * sizeof(void *),
                              "DmsCallbackTable is four words");
UPNPHOSTRECORDS_STATIC_ASSERT(sizeof(DmsBrowseRequestInfo) == 6 * sizeof(void *),
                              "DmsBrowseRequestInfo is six words");
UPNPHOSTRECORDS_STATIC_ASSERT(offsetof(DmsBrowseRequestInfo, szPincode) == 5 * sizeof(void *),
                              "DmsBrowseRequestInfo.szPincode is word 5");
UPNPHOSTRECORDS_STATIC_ASSERT(sizeof(UploadCallbackTable) == 4 * sizeof(void *),
                              "UploadCallbackTable is four words");
UPNPHOSTRECORDS_STATIC_ASSERT(sizeof(FileServerCallbackTable) == sizeof(void *),
                              "FileServerCallbackTable is one word");
UPNPHOSTRECORDS_STATIC_ASSERT(sizeof(UpnpFuncTable) == UPNP_FUNC_TABLE_SLOTS * sizeof(void *),
                              "UpnpFuncTable is 66 words");
UPNPHOSTRECORDS_STATIC_ASSERT(offsetof(UpnpFuncTable, DOZUZA_Pomar5906ExtractMediaItem) ==
                                  64 * sizeof(void *),
                              "slot 64 is word 64");
UPNPHOSTRECORDS_STATIC_ASSERT(offsetof(UpnpFuncTable, DOZUZA_MSLocalPath2Url) == 42 * sizeof(void *),
                              "slot 42 is word 42");
UPNPHOSTRECORDS_STATIC_ASSERT(offsetof(UpnpFuncTable, DOZUZA_EnableAutoMonitorNetIf) == 61 * sizeof(void *),
                              "slot 61 is word 61");
UPNPHOSTRECORDS_STATIC_ASSERT(offsetof(StackInitParams, renderCallbacks) == 6 * sizeof(void *),
                              "StackInitParams.renderCallbacks is word 6");
UPNPHOSTRECORDS_STATIC_ASSERT(offsetof(StackInitParams, szIpAddr) ==
                                  (6 + 25 + 14 + 4 + 4 + 1) * sizeof(void *),
                              "StackInitParams.szIpAddr follows the five tables");
UPNPHOSTRECORDS_STATIC_ASSERT(sizeof(StackInitParams) == (6 + 48 + 5) * sizeof(void *),
                              "StackInitParams is 59 words");
UPNPHOSTRECORDS_STATIC_ASSERT(offsetof(struct UpnpComponent, renderCallbacks) == 11 * sizeof(void *),
                              "UpnpComponent.renderCallbacks is word 11");
UPNPHOSTRECORDS_STATIC_ASSERT(offsetof(struct UpnpComponent, nDmsPort) == (11 + 48) * sizeof(void *),
                              "UpnpComponent ports share the word after the tables");
UPNPHOSTRECORDS_STATIC_ASSERT(offsetof(struct UpnpComponent, funcTable) == (11 + 48 + 4) * sizeof(void *),
                              "UpnpComponent's function table follows its last field");
UPNPHOSTRECORDS_STATIC_ASSERT(sizeof(YRGUPNP_IpAddrNode) == 2 * sizeof(void *),
                              "YRGUPNP_IpAddrNode is two words");

#endif /* UPNPHOSTRECORDS_H */
