// ServerControllerDelegate: the media-server control point. It lists the
// media servers that the control point has described, subscribes to their
// ContentDirectory and ConnectionManager events, browses and searches them
// in pages of at most 20 objects (BrowseTask), sends the object and
// capability requests, and hands every result upwards through its On...
// hooks, whose defaults do nothing; the host binding overrides them.
//
// Identifiers handed out: request ids (browse and search), task handles and
// update ids are counters kept in maps, never object addresses, so a stale
// one can only miss.
//
// Locks: the delegate lock (this object's UseKernelObject) guards the server
// and holder lists and the request maps. It is taken after the global stack
// lock and after the control-point lock, never before them; entry points
// that may delete tasks or holders take the global stack lock first.
#ifndef UPNP_SERVERCONTROLLERDELEGATE_H
#define UPNP_SERVERCONTROLLERDELEGATE_H

#include <cstdint>

#include "baseutility/upnpbase.h"
#include "baseutility/uptrarray.h"
#include "baseutility/uptrmap.h"
#include "baseutility/usekernelobject.h"
#include "baseutility/ustring.h"
#include "baseutility/utaskmanager.h"
#include "upnp/controlpoint/mctrlpointlistener.h"
#include "upnp/controlpoint/msubscriberhost.h"
#include "upnp/actionresponselistener.h"

class Action;
class BrowseTask;
class CtrlPoint;
class DeviceData;
class EventSubscriber;
class MServerCtrlPort;
class MediaObject;
class Service;
class ServerControllerDelegate;

// Told once, while the delegate is still whole, that it is going: the upload
// registry keeps a pointer to it and requests whose answers will not come.
class MServerControllerWatcher
{
public:
    virtual ~MServerControllerWatcher() = default;
    virtual void OnServerControllerGone(ServerControllerDelegate *delegate) = 0;
};

// Who hears the answer of CreateObject, GetProtocolInfo or
// X_GetDLNAUploadProfiles: a response listener, or the delegate's hook.
struct ListenerCookie {
    CActionResponseListener *m_pListener;
    int32_t m_Cookie;
};

// Progress of one browse or search, shared by the answer handling and the
// task that hands pages up. Owns the objects in m_Objects.
class BrowseContext : public virtual CUPnpBase
{
public:
    BrowseContext() = default;
    ~BrowseContext() override;
    BrowseContext(const BrowseContext &) = delete;
    BrowseContext &operator=(const BrowseContext &) = delete;

    int32_t m_nResponses = 0;
    int32_t m_nTaken = 0;
    int32_t m_nResult = 0;
    UString m_strBrowseID;
    UPtrArray m_Objects;
    uint32_t m_nNumberReturned = 0;
    uint32_t m_nTotalMatches = 0;
    uint32_t m_nUpdateID = 0;
    uint32_t m_nReceived = 0;
    uint32_t m_nRequested = 0;
    uint32_t m_nStartingIndex = 0;
};

// The subscriptions of one server. Deleting it deletes its pending
// subscription requests (its task keeper part), so no answer reaches a
// deleted holder, and cancels its standing subscriptions (its subscriber
// host part), so no renewal calls it either.
class CSubscribedServer : public MSubscriberHost, public CTaskKeeper
{
public:
    CSubscribedServer(ServerControllerDelegate *owner, DeviceData *device);
    ~CSubscribedServer() override = default;

    void OnSubscribed(EventSubscriber *subscriber) override;
    void OnSubscribeFailed(Service *service) override;
    CTaskKeeper *GetTaskKeeper() override { return this; }

    DeviceData *m_pDevice;
    ServerControllerDelegate *m_pOwner;
    int32_t m_CmsState = 0;
    int32_t m_CdsState = 0;

private:
    void Answer(Service *service, int32_t state);
};

class ServerControllerDelegate : public virtual CUPnpBase, public UseKernelObject, public MCtrlPointListener
{
public:
    static constexpr char kMediaServerType[] = "urn:schemas-upnp-org:device:MediaServer";
    static constexpr char kContentDirectoryType[] = "urn:schemas-upnp-org:service:ContentDirectory:";
    static constexpr char kConnectionManagerType[] = "urn:schemas-upnp-org:service:ConnectionManager:";
    // Objects asked for in one request: bounds each answer and each page.
    static constexpr uint32_t kPageSize = 20;

    ServerControllerDelegate();
    // Ends the tasks still pending without reporting (the hooks of a derived
    // class are gone by now); the owner runs Shutdown first.
    ~ServerControllerDelegate() override;
    ServerControllerDelegate(const ServerControllerDelegate &) = delete;
    ServerControllerDelegate &operator=(const ServerControllerDelegate &) = delete;

    // --- servers and subscriptions ---
    int32_t SetCtrlPoint(CtrlPoint *ctrlPoint);
    // The same over any port; the delegate owns the port from here on (null
    // only leaves).
    int32_t SetCtrlPort(MServerCtrlPort *port);
    int32_t Shutdown();
    UPtrArray *GetServerList() { return &m_ServerList; }
    int32_t FindDevice(const char *udn, DeviceData **device);
    virtual int32_t IsSupportCreateObject(const char *udn);
    int32_t Subscribe(const char *udn, uint32_t *pUpdateID);
    int32_t Unsubscribe(const char *udn);

    int32_t OnDeviceAdded(DeviceData *device) override;
    int32_t OnDeviceRemoved(DeviceData *device) override;
    int32_t OnEventNotify(Service *service, UPtrArray *variables) override;
    int32_t OnActionResponse(int32_t result, Action *action, int32_t caller, uint32_t handle) override;

    // --- browse, search and objects ---
    int32_t SyncBrowseDirectory(const char *udn, const char *objectId, uint32_t startingIndex,
                                uint32_t requestedCount, const char *filter, const char *sortCriteria,
                                const char *pincode, void *userData, uint32_t *requestId, int32_t browseFlag,
                                CTaskKeeper *keeper);
    int32_t SyncSearch(const char *udn, const char *containerId, uint32_t startingIndex,
                       uint32_t requestedCount, const char *searchCriteria, const char *filter,
                       const char *sortCriteria, const char *pincode, void *userData, uint32_t *requestId,
                       int32_t browseFlag, CTaskKeeper *keeper);
    int32_t CancelBrowseOrSearch(uint32_t requestId);
    int32_t CreateObject(const char *udn, const char *containerId, MediaObject *item, int32_t cookie,
                         uint32_t *handle, CActionResponseListener *listener);
    int32_t DestroyObject(const char *udn, const char *objectId, int32_t cookie, uint32_t *handle);
    int32_t GetSortCapabilities(const char *udn, int32_t cookie, uint32_t *handle);
    int32_t GetSearchCapabilities(const char *udn, int32_t cookie, uint32_t *handle);
    int32_t GetProtocolInfo(const char *udn, int32_t cookie, uint32_t *handle,
                            CActionResponseListener *listener);
    int32_t XGetDLNAUploadProfiles(const char *udn, int32_t cookie, uint32_t *handle,
                                   CActionResponseListener *listener);
    // Pieces at each separator, blanks trimmed, empty inner pieces kept, an
    // empty last piece dropped; the caller deletes the UStrings.
    static int32_t SplitString(const char *text, char separator, UPtrArray &list);
    // The answers still due to this listener go nowhere from now on (its
    // owner is going before they can come).
    void ForgetListener(CActionResponseListener *listener);
    // One watcher at most; null removes it.
    void SetWatcher(MServerControllerWatcher *watcher);

    // One Browse or Search request of a task (the first and, through the
    // answers, the following ones).
    virtual int32_t Browse(DeviceData *device, const char *objectId, uint32_t startingIndex, uint32_t count,
                           int32_t browseFlag, const char *filter, const char *sortCriteria,
                           const char *pincode, uint32_t taskHandle, CTaskKeeper *keeper);
    virtual int32_t Search(DeviceData *device, const char *containerId, uint32_t startingIndex,
                           uint32_t count, const char *searchCriteria, const char *filter,
                           const char *sortCriteria, const char *pincode, uint32_t taskHandle,
                           CTaskKeeper *keeper);

    // Records an answer in the context: -10207 when more objects are
    // wanted, -10208 when the receiver stopped the paging, 0 otherwise.
    virtual int32_t OnBrowseResult(int32_t result, DeviceData *device, BrowseContext *context);
    virtual int32_t OnCreateObjectResult(int32_t result, Action *action, ListenerCookie *record,
                                         uint32_t handle);
    virtual int32_t OnDestroyObjectResult(int32_t result, Action *action, int32_t cookie, uint32_t handle);
    virtual int32_t OnGetSortCapabilitiesResult(int32_t result, Action *action, int32_t cookie,
                                                uint32_t handle);
    virtual int32_t OnGetSearchCapabilitiesResult(int32_t result, Action *action, int32_t cookie,
                                                  uint32_t handle);
    virtual int32_t OnGetProtocolInfoResult(int32_t result, Action *action, ListenerCookie *record,
                                            uint32_t handle);
    virtual int32_t OnXGetDLNAUploadProfilesResult(int32_t result, Action *action, ListenerCookie *record,
                                                   uint32_t handle);

    // --- upward hooks: empty defaults, the host binding overrides them ---
    virtual int32_t OnServerAdded(DeviceData * /*device*/) { return 0; }
    virtual int32_t OnServerRemoved(DeviceData * /*device*/) { return 0; }
    // One page of a browse (or the one failure of a browse or search: start
    // 0, no list). The receiver may take objects out of the list and delete
    // them; what it leaves comes again with the next page. Non-zero stops.
    virtual int32_t OnSyncBrowseDirectory(BrowseContext * /*context*/, DeviceData * /*device*/,
                                          uint32_t /*requestId*/, uint32_t /*startIndex*/,
                                          UPtrArray * /*objects*/, void * /*userData*/)
    {
        return 0;
    }
    virtual int32_t OnSyncSearch(BrowseContext * /*context*/, DeviceData * /*device*/, uint32_t /*requestId*/,
                                 uint32_t /*startIndex*/, UPtrArray * /*objects*/, void * /*userData*/)
    {
        return 0;
    }
    // The object stays the delegate's.
    virtual int32_t OnCreateObject(int32_t /*result*/, MediaObject * /*object*/, uint32_t /*handle*/,
                                   int32_t /*cookie*/)
    {
        return 0;
    }
    virtual int32_t OnDestroyObject(int32_t /*result*/, uint32_t /*handle*/, int32_t /*cookie*/) { return 0; }
    virtual int32_t OnGetSortCapabilities(int32_t /*result*/, Action * /*action*/, const char * /*text*/,
                                          uint32_t /*handle*/, int32_t /*cookie*/)
    {
        return 0;
    }
    virtual int32_t OnGetSearchCapabilities(int32_t /*result*/, Action * /*action*/, const char * /*text*/,
                                            uint32_t /*handle*/, int32_t /*cookie*/)
    {
        return 0;
    }
    virtual int32_t OnServerGetProtocolInfo(int32_t /*result*/, Action * /*action*/, const char * /*text*/,
                                            uint32_t /*handle*/, int32_t /*cookie*/)
    {
        return 0;
    }
    virtual int32_t OnXGetDLNAUploadProfiles(int32_t /*result*/, Action * /*action*/, const char * /*text*/,
                                             uint32_t /*handle*/, int32_t /*cookie*/)
    {
        return 0;
    }
    virtual int32_t OnServerSubscribed(DeviceData * /*device*/, int32_t /*cmsOk*/, int32_t /*cdsOk*/,
                                       uint32_t /*updateId*/)
    {
        return 0;
    }
    virtual int32_t OnLastChange(Service * /*service*/, UPtrArray * /*variables*/) { return 0; }

    // --- for the browse task ---
    // Registers a new task: its handle and request id (both counters).
    int32_t RegisterTask(BrowseTask *task, uint32_t *handle, uint32_t *requestId);
    void UnregisterTask(uint32_t handle);
    bool HasCtrlPort();
    // The update id that Subscribe gave for the server (0 when none).
    uint32_t UpdateIdOf(DeviceData *device);
    int32_t GetPendingCount();

private:
    int32_t StartTask(BrowseTask *task, uint32_t *requestId);
    int32_t CheckServerAction(const char *udn, const char *serviceType, const char *actionName,
                              const char *missingText, DeviceData **device);
    int32_t SendSingle(const char *udn, const char *serviceType, const char *serviceMissing,
                       const char *actionName, const char *actionMissing, const char *argument,
                       const char *value, int32_t caller, uint32_t *handle);
    int32_t RouteBrowseAnswer(Action *action, BrowseTask *task);
    int32_t FailAnswer(int32_t result, Action *action, int32_t caller, uint32_t handle);
    BrowseTask *TaskOf(int32_t caller);
    int32_t NewCookie(CActionResponseListener *listener, int32_t cookie);
    ListenerCookie *TakeCookie(int32_t key);
    bool IsListed(DeviceData *device);
    void EndTasks(DeviceData *device, bool report);

    MServerCtrlPort *m_pPort = nullptr;
    MServerControllerWatcher *m_pWatcher = nullptr;

public:
    CtrlPoint *m_pCtrlPoint = nullptr;
    UPtrArray m_ServerList;
    UPtrArray m_SubscribedList;
    uint32_t m_NextRequestId = 0;
    // task handle -> request id, request id -> task handle (values stored
    // in the pointer word).
    UPtrMap m_TaskToRequest;
    UPtrMap m_RequestToTask;

private:
    // task handle -> BrowseTask; cookie key -> ListenerCookie; subscribed
    // server (by device object) -> its update id.
    UPtrMap m_Tasks;
    UPtrMap m_Cookies;
    UPtrMap m_UpdateIds;
    uint32_t m_NextTaskHandle = 1;
    int32_t m_NextCookie = 1;
    uint32_t m_NextUpdateId = 1;
};

#endif
