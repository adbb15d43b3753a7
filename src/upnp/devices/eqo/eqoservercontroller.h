// EqoServerController: the media-server control point as the host sees it.
// It turns every discovery, browse page, answer and event of
// ServerControllerDelegate into flat C records (upnpserverrecords.h) and
// calls one slot of the host's ServerCallbackTable with them. The records
// belong to the stack and live only for the call. The function table's
// media-server slots call the operations below (and the delegate's) one to
// one.
//
// It also holds the conversions between the host's flat item record and the
// stack's media item, which need no controller object.
#ifndef UPNP_DEVICES_EQO_EQOSERVERCONTROLLER_H
#define UPNP_DEVICES_EQO_EQOSERVERCONTROLLER_H

#include <cstdint>

#include "upnp/devices/eqo/presentitemconversion.h"
#include "upnp/servercontrollerdelegate.h"
#include "upnpserverrecords.h"

class MediaItem;

class EqoServerController : public ServerControllerDelegate
{
public:
    // A new controller with a copy of the host's table, or null.
    static EqoServerController *Create(const ServerCallbackTable *table);
    EqoServerController() = default;
    // Stops first, so that tasks still running report their one failure
    // through the table before it goes.
    ~EqoServerController() override;
    // -10200 without a table or memory for its copy.
    int32_t Construct(const ServerCallbackTable *table);

    int32_t OnServerAdded(DeviceData *device) override;
    int32_t OnServerRemoved(DeviceData *device) override;
    int32_t OnSyncBrowseDirectory(BrowseContext *context, DeviceData *device, uint32_t requestId,
                                  uint32_t startIndex, UPtrArray *objects, void *userData) override;
    int32_t OnSyncSearch(BrowseContext *context, DeviceData *device, uint32_t requestId, uint32_t startIndex,
                         UPtrArray *objects, void *userData) override;
    int32_t OnCreateObject(int32_t result, MediaObject *object, uint32_t handle, int32_t cookie) override;
    int32_t OnDestroyObject(int32_t result, uint32_t handle, int32_t cookie) override;
    int32_t OnGetSortCapabilities(int32_t result, Action *action, const char *text, uint32_t handle,
                                  int32_t cookie) override;
    int32_t OnGetSearchCapabilities(int32_t result, Action *action, const char *text, uint32_t handle,
                                    int32_t cookie) override;
    int32_t OnServerGetProtocolInfo(int32_t result, Action *action, const char *text, uint32_t handle,
                                    int32_t cookie) override;
    int32_t OnXGetDLNAUploadProfiles(int32_t result, Action *action, const char *text, uint32_t handle,
                                     int32_t cookie) override;
    int32_t OnServerSubscribed(DeviceData *device, int32_t cmsOk, int32_t cdsOk, uint32_t updateId) override;
    int32_t OnLastChange(Service *service, UPtrArray *variables) override;

    // Asks a server to create an item for a local file: class by the file's
    // MIME type, one resource of the file's protocol info with transport
    // "*" and no URI. -10200 for a missing argument or no memory; else the
    // delegate's answer.
    using ServerControllerDelegate::CreateObject;
    int32_t CreateObject(const char *udn, const char *containerId, const char *title, const char *localPath,
                         int32_t cookie, uint32_t *handle);

    // Fills a zeroed server record from a server's root device (the
    // renderer record's rules). -10201 for a null argument, -10208 when
    // memory runs out (nothing then stays allocated).
    static int32_t copyDeviceToServerDesc(DeviceData *device, YRGUPNP_MediaServerDesc *record);
    // Frees what a record points to, szModelDescription included; not the
    // record itself.
    static void freeServerDesc(YRGUPNP_MediaServerDesc *record);
    // One record per object, in list order, chained through pNext. When a
    // conversion fails the chain made so far stays in *first and -10208 is
    // answered; *count (when given) is the number of records in the chain.
    static int32_t BuildPresentItemChain(UPtrArray *objects, PresentItem **first, uint32_t *count);
    static void freeProtocolInfoList(ServerProtocolInfoList *list);

    // A new item from an item record; the caller owns it. -10201 for a null
    // record or one without details (a container), -10208 for kind 0 or when
    // memory runs out.
    static int copyPresentItemToMediaItem(const PresentItem *record, MediaItem **out);
    // The DIDL-Lite document of an item record as a new string from the C
    // heap (MMemAlloc on context 0), or null.
    static char *GetMediaItemDidl(const PresentItem *record);

    const ServerCallbackTable *GetTable() const { return m_pMscpPara; }

private:
    int32_t DeliverPage(BrowseContext *context, DeviceData *device, uint32_t requestId, uint32_t startIndex,
                        UPtrArray *objects, void *userData);
    int32_t DeliverText(YRGUPNP_HostCallback slot, int32_t result, Action *action, const char *text,
                        int32_t cookie);

    ServerCallbackTable *m_pMscpPara = nullptr;
};

#endif
