// CtrlPoint: the stack's UPnP control point. It hears root devices by SSDP
// (NOTIFY and answers to its M-SEARCH), accepts only those whose UUID carries
// the vendor prefix, fetches each one's description and the SCPDs of its AV
// services, reports it to its listeners once every SCPD fetch is back, and
// drops it on ssdp:byebye, on a bad description or SCPD, or when its lease
// runs out. Actions, subscriptions and the devices' events go through the
// CtrlPointControl it owns: the invoke and subscribe tasks report to the
// control point, subscriptions renew through it, and its event receiver
// hands every request on.
//
// Lock order, the one order for the whole stack: on the timer thread the
// locks are taken as global stack lock (g_pStackLock) -> control-point lock
// (this object's UseKernelObject) -> delegate locks. The control point holds
// its lock across listener calls (OnDeviceAdded, OnDeviceRemoved), and the
// DLNA delegates take their own locks inside them. The device, listener and
// working-address lists are guarded by the control-point lock. A host thread
// that needs both stack locks (Start, Stop, InvokeAction, CancelTask,
// Subscribe, SetUuid) takes them in the same order; a host thread must never
// call an operation that takes a stack lock while it holds a delegate lock.
#ifndef UPNP_CONTROLPOINT_CONTROLPOINT_H
#define UPNP_CONTROLPOINT_CONTROLPOINT_H

#include <cstdint>
#include <utility>
#include <vector>

#include "baseutility/releasable.h"
#include "baseutility/upnpbase.h"
#include "baseutility/uptrarray.h"
#include "baseutility/usekernelobject.h"
#include "baseutility/ustring.h"
#include "baseutility/utaskmanager.h"
#include "netif/mnetiflistener.h"
#include "upnp/controlpoint/chttpstreamkeeper.h"
#include "upnp/controlpoint/ctrlpointcontrol.h"
#include "upnp/controlpoint/mctrlpointtaskowner.h"
#include "upnp/description/eventsubscriber.h"
#include "upnp/httpserver/httpeventlistenertask.h"
#include "upnp/ssdp/mssdppacketlistener.h"
#include "upnp/ssdp/mssdpsearchresponselistener.h"

#ifndef VELTO_DEVICE_UDN_FRAGMENT
#error "VELTO_DEVICE_UDN_FRAGMENT comes from the build (cmake/VeltoOptions.cmake)"
#endif

class Action;
class CTaskKeeper;
class CtrlPointFetchTask;
class DeviceData;
class MSubscriberHost;
class Service;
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
                  public MSubscriptionRenewer,
                  public virtual CUPnpBase
{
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
    static constexpr int64_t kProbeSpacingMs = 10000;

    CtrlPoint();
    ~CtrlPoint() override;
    CtrlPoint(const CtrlPoint &) = delete;
    CtrlPoint &operator=(const CtrlPoint &) = delete;

    int32_t Start(uint16_t ssdpPort);
    // Ends every task, cancels every subscription (no renewal runs after
    // it), removes every device, and answers each action still waiting in
    // an invoke task with -10200 on the timer thread.
    int32_t Stop();
    int32_t AddListener(MCtrlPointListener *listener);
    int32_t RemoveListener(MCtrlPointListener *listener);

    // --- actions and subscriptions, for the DLNA control points ---
    // Callable from the host's threads and from inside listener calls; each
    // takes the global stack lock, then the control-point lock (none of them
    // may be called while the caller holds a lock of its own that a listener
    // call takes).
    //
    // 0 when a task took the action (it is the task's from then on; the
    // answer comes through OnActionResponse); -10200 when it could not be
    // sent (no service or device, no URL, no task), and the caller keeps it.
    // *handle (handle may be null) names the task: a counter, never reused.
    int32_t InvokeAction(Action *action, int32_t caller, CTaskKeeper *keeper, uint32_t *handle);
    // 0 when the task was running and is now cancelled (deleted by the next
    // housekeeping run); -10200 for a handle whose task is gone.
    int32_t CancelTask(uint32_t handle);
    // 1 while a cancelled task waits for housekeeping, else 0. Takes only a
    // lock of its own.
    int32_t IsTaskCancelled(uint32_t handle);
    // Subscribes (renews when subscribed) or, with unsubscribe set, cancels
    // the subscription and sends UNSUBSCRIBE. 0 when a request task started.
    int32_t Subscribe(Service *service, int32_t unsubscribe, MSubscriberHost *host, int32_t caller) override;
    // The controller UUID sent with every action and subscription; -10200
    // for null.
    int32_t SetUuid(const char *uuid);

    int32_t OnIfIpAdded(const char *address) override;
    int32_t OnIfIpRemoved(const char *address) override;
    int32_t ProcessSsdpPacket(UHttpRequest *request, UHttpRequestContext *peer) override;
    virtual int32_t ProcessSsdpMessage(UHttpMessage *message, UHttpRequestContext *peer, const char *uuid);
    int32_t ProcessSsdpSearchResponse(int32_t result, UHttpRequestContext *peer,
                                      UHttpResponse *response) override;
    // The event receiver's requests: the devices' NOTIFY, checked against
    // the working addresses (Host) and the subscriptions.
    int32_t ProcessHttpRequest(UHttpRequest *request, UHttpRequestContext *context, UHttpResponse **response,
                               Bundle *resumeList) override;

    int32_t ProcessSsdpNotify(UHttpRequest *request, UHttpRequestContext *peer);
    int32_t InspectDevice(const char *descriptionUrl, const char *uuid, uint64_t leaseMs);
    int32_t Discover(const UUrl *multicastUrl, const char *searchTarget, int32_t mx);
    int32_t ProcessGetDescriptionResponse(int32_t result, UHttpRequestContext *context, UMemoryStream *body,
                                          DeviceData *device);
    // The answer of a probe of a listed device whose UDN was described at
    // another address (see ProbeOtherEntries).
    int32_t ProcessProbeResponse(int32_t result, DeviceData *device);
    int32_t ProcessGetSCPDResponse(int32_t result, UHttpRequest *request, UMemoryStream *body,
                                   DeviceData *device, const char *serviceType);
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
    const UString &GetUuid() const { return control.GetUuid(); }
    // The control part, for the stack's interface and for diagnosis.
    CtrlPointControl &GetControl() { return control; }

private:
    int32_t StopLocked();
    int32_t StartFetch(CtrlPointFetchTask *task);
    void RunFirstSteps();
    bool ListedSeen(const char *url, const char *uuid);
    int32_t BadDescription(DeviceData *device, bool found);
    void ProbeOtherEntries(DeviceData *root);
    void RemoveProbed(DeviceData *device);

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
    UPtrArray listeners;
    // Fetch tasks started in the current step whose first run is still due.
    UPtrArray firstSteps;
    // Listed devices whose description URL is being asked whether it still
    // answers.
    UPtrArray probed;
    // When each listed device was last asked, so that a probe is not sent
    // more often than kProbeSpacingMs.
    std::vector<std::pair<DeviceData *, int64_t>> lastProbes;
    // Holds the controller UUID, the invoke tasks, the handles, the
    // cancelled tasks and the subscriptions. After the task manager and the
    // listener list, which it refers to.
    CtrlPointControl control;
};

#endif
