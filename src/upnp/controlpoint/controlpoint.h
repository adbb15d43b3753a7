// CtrlPoint: the stack's UPnP control point. It hears root devices by SSDP
// (NOTIFY and answers to its M-SEARCH), accepts only those whose UUID carries
// the vendor prefix, fetches each one's description and the SCPDs of its AV
// services, reports it to its listeners once every SCPD fetch is back, and
// drops it on ssdp:byebye, on a bad description or SCPD, or when its lease
// runs out. Actions, subscriptions and the event receiver's requests come
// with the control issue.
//
// Lock order, the one order for the whole stack: on the timer thread the
// locks are taken as global stack lock (g_pStackLock) -> control-point lock
// (this object's UseKernelObject) -> delegate locks. The control point holds
// its lock across listener calls (OnDeviceAdded, OnDeviceRemoved), and the
// DLNA delegates take their own locks inside them. The device, listener and
// working-address lists are guarded by the control-point lock. A host thread
// that needs both stack locks (Start, Stop) takes them in the same order; a
// host thread must never call an operation that takes the control-point lock
// while it holds a delegate lock.
#ifndef UPNP_CONTROLPOINT_CONTROLPOINT_H
#define UPNP_CONTROLPOINT_CONTROLPOINT_H

#include <cstdint>

#include "baseutility/releasable.h"
#include "baseutility/upnpbase.h"
#include "baseutility/uptrarray.h"
#include "baseutility/usekernelobject.h"
#include "baseutility/ustring.h"
#include "baseutility/utaskmanager.h"
#include "netif/mnetiflistener.h"
#include "upnp/controlpoint/chttpstreamkeeper.h"
#include "upnp/httpserver/httpeventlistenertask.h"
#include "upnp/ssdp/mssdppacketlistener.h"
#include "upnp/ssdp/mssdpsearchresponselistener.h"

#ifndef VELTO_DEVICE_UDN_FRAGMENT
#error "VELTO_DEVICE_UDN_FRAGMENT comes from the build (cmake/VeltoOptions.cmake)"
#endif

class CtrlPointFetchTask;
class DeviceData;
class MCtrlPointListener;
class SsdpListenTask;
class SsdpSearchTask;
class UHttpRequest;
class UHttpResponse;
class UMemoryStream;

class CtrlPoint : public MSsdpPacketListener,
                  public MSsdpSearchResponseListener,
                  public MHttpEventListener,
                  public UseKernelObject,
                  public Releasable,
                  public CHttpStreamKeeper,
                  public MNetIfListener,
                  public virtual CUPnpBase {
public:
    // The devices the control point accepts: their UUID begins with this
    // text (case ignored). The program's device filter uses the same value.
    static constexpr char kVendorUuidPrefix[] = VELTO_DEVICE_UDN_FRAGMENT;
    static_assert(sizeof kVendorUuidPrefix == 24, "the vendor UUID prefix is 23 characters (8-4-4-4)");

    static constexpr uint32_t kDefaultLeaseMs = 120000;
    static constexpr int64_t kMaxSilenceMs = 180000;
    static constexpr uint32_t kHouseKeepingPeriodMs = 2000;
    // The listen task reads what is pending on every timer pass: at its
    // former 2000 ms a NOTIFY could wait two seconds before the description
    // fetch even began.
    static constexpr uint32_t kSsdpListenPeriodMs = 50;
    static constexpr uint32_t kSsdpSearchPeriodMs = 50;
    static constexpr uint32_t kFetchPeriodMs = 25;
    static constexpr uint32_t kEventReceiverPeriodMs = 200;

    CtrlPoint();
    ~CtrlPoint() override;
    CtrlPoint(const CtrlPoint &) = delete;
    CtrlPoint &operator=(const CtrlPoint &) = delete;

    int32_t Start(uint16_t ssdpPort);
    int32_t Stop();
    int32_t AddListener(MCtrlPointListener *listener);
    int32_t RemoveListener(MCtrlPointListener *listener);

    int32_t OnIfIpAdded(const char *address) override;
    int32_t OnIfIpRemoved(const char *address) override;
    int32_t ProcessSsdpPacket(UHttpRequest *request, UHttpRequestContext *peer) override;
    virtual int32_t ProcessSsdpMessage(UHttpMessage *message, UHttpRequestContext *peer, const char *uuid);
    int32_t ProcessSsdpSearchResponse(int32_t result, UHttpRequestContext *peer, UHttpResponse *response) override;
    int32_t ProcessHttpRequest(UHttpRequest *request, UHttpRequestContext *context, UHttpResponse **response,
                               Bundle *resumeList) override;

    int32_t ProcessSsdpNotify(UHttpRequest *request, UHttpRequestContext *peer);
    int32_t InspectDevice(const char *descriptionUrl, const char *uuid, uint64_t leaseMs);
    int32_t Discover(const UUrl *multicastUrl, const char *searchTarget, int32_t mx);
    int32_t ProcessGetDescriptionResponse(int32_t result, UHttpRequestContext *context, UMemoryStream *body,
                                          DeviceData *device);
    int32_t ProcessGetSCPDResponse(int32_t result, UHttpRequest *request, UMemoryStream *body, DeviceData *device,
                                   const char *serviceType);
    int32_t DoHouseKeeping();
    int32_t RemoveDevice(DeviceData **device);
    int32_t FindDevice(const char *uuid, const char *descriptionUrl, DeviceData **device);
    int32_t FindRootDeviceByLocation(const char *descriptionUrl, DeviceData **device);
    int32_t AddToBeDeletedDevice(DeviceData *device);
    int32_t RemoveToBeDeletedDevice(DeviceData *device);
    int32_t IsToBeDeletedDevice(DeviceData *device);
    int32_t IsSeenDevice(const char *url, const char *uuid);
    int32_t AddSeenDevice(const char *url, const char *uuid, uint64_t leaseMs);
    int32_t RemoveSeenDevice(const char *url, const char *uuid);
    static int32_t ParseUsn(const char *usn, const char *nt, UString &uuid);
    static bool HasVendorPrefix(const char *uuid);
    int32_t TryFindService(DeviceData *device, const char *typePrefix);
    void SetDeviceLocalIpAddr(DeviceData *device);
    int32_t FetchAvServiceDescriptions(DeviceData *device);
    int32_t FetchEmbeddedServiceDescriptions(DeviceData *device);

    // Whether the SSDP sender may be believed for this LOCATION: the subnet
    // and host check over the current working addresses.
    bool IsAcceptablePeer(const char *sender, const UUrl &location);

    uint16_t GetSsdpPort() const { return ssdpPort; }
    uint16_t GetEventPort() const { return eventPort; }
    UTaskManager &GetTaskManager() { return taskManager; }
    // Snapshot accessors for the stack's interface and for diagnosis; the
    // caller holds the control-point lock while it reads the list.
    const UPtrArray &GetDeviceList() const { return devices; }
    const UPtrArray &GetWorkingAddresses() const { return workingAddresses; }
    int32_t GetSeenCount() const { return seen.GetSize(); }
    int32_t GetToBeDeletedCount() const { return toBeDeleted.GetSize(); }
    SsdpListenTask *GetSsdpListenTask();
    SsdpSearchTask *GetSsdpSearchTask();
    const UString &GetUuid() const { return controllerUuid; }
    int32_t SetUuid(const char *uuid) { return controllerUuid.Construct(uuid); }

private:
    int32_t StopLocked();
    int32_t StartFetch(CtrlPointFetchTask *task);
    void RunFirstSteps();
    bool ListedSeen(const char *url, const char *uuid);
    int32_t BadDescription(DeviceData *device, bool found);

    uint16_t ssdpPort = 1900;
    UTaskManager taskManager;
    UPtrArray devices;
    UPtrArray toBeDeleted;
    UPtrArray seen;
    UPtrArray workingAddresses;
    uint16_t eventPort = 0;
    uint64_t lastHouseKeeping = 0;
    SsdpListenTask *ssdpListenTask = nullptr;
    SsdpSearchTask *ssdpSearchTask = nullptr;
    UString controllerUuid;
    UPtrArray listeners;
    UPtrArray cancelledTasks;
    UPtrArray invokeTasks;
    // Fetch tasks started in the current step whose first run is still due.
    UPtrArray firstSteps;
};

#endif
