// RenderControllerDelegate: the logic of the stack's media-renderer control
// point. It listens to the shared control point, keeps the described
// renderers, subscribes to a renderer's ConnectionManager events, sends the
// AVTransport, RenderingControl and ConnectionManager actions (the vendor
// command among them) and routes their answers by action name to response
// operations that the host binding implements.
//
// Locks. Every operation that a host thread calls takes the global stack
// lock first and the delegate lock only around its own lists; none of them
// holds the delegate lock across a call into the control point, which takes
// the global and the control-point lock itself. On the timer thread the
// global lock (and, inside listener calls, the control-point lock) is held
// already, so host code that starts a request from a callback re-enters
// locks its thread holds. The control point deletes devices only under the
// global lock: holding it from the look-up of a renderer to the hand-over of
// its action is what keeps the device alive during a request.
#ifndef UPNP_RENDERCONTROLLERDELEGATE_H
#define UPNP_RENDERCONTROLLERDELEGATE_H

#include <cstdint>

#include "baseutility/upnpbase.h"
#include "baseutility/uptrarray.h"
#include "baseutility/usekernelobject.h"
#include "baseutility/ustring.h"
#include "baseutility/utaskmanager.h"
#include "upnp/controlpoint/mctrlpointlistener.h"
#include "upnp/controlpoint/msubscriberhost.h"

class Action;
class CtrlPoint;
class DeviceData;
class EventSubscriber;
class MediaItem;
class RenderControllerDelegate;
class Service;

// Type prefixes; every version of a type matches.
extern const char kRendererDevicePrefix[];
extern const char kAvTransportPrefix[];
extern const char kRenderingControlPrefix[];
extern const char kConnectionManagerPrefix[];

// The subscription holder of one renderer. Its task keeper holds the
// subscription tasks the control point starts for it, so deleting a holder
// cancels its pending requests and no answer reaches a deleted holder; as a
// subscriber host it takes its standing subscriptions along, so no renewal
// calls a deleted holder either.
class CSubscribedRender : public MSubscriberHost, public CTaskKeeper
{
public:
    enum : int32_t { kNoAnswer = 0, kSubscribed = 1, kFailed = 2 };

    CSubscribedRender(RenderControllerDelegate *owner, DeviceData *device, uint32_t updateId);
    ~CSubscribedRender() override = default;
    CSubscribedRender(const CSubscribedRender &) = delete;
    CSubscribedRender &operator=(const CSubscribedRender &) = delete;

    void OnSubscribed(EventSubscriber *subscriber) override;
    void OnSubscribeFailed(Service *service) override;
    CTaskKeeper *GetTaskKeeper() override { return this; }

    DeviceData *GetDevice() const { return m_pDevice; }
    uint32_t GetUpdateId() const { return m_UpdateId; }
    int32_t GetCmsState() const { return m_CmsState; }
    int32_t GetAvtState() const { return m_AvtState; }
    int32_t GetRcsState() const { return m_RcsState; }
    // True while the holder is reporting an answer to its owner.
    bool IsReporting() const { return m_Reporting; }

private:
    void Answer(Service *service, int32_t state);

    DeviceData *m_pDevice;
    RenderControllerDelegate *m_pOwner;
    int32_t m_CmsState = kNoAnswer;
    int32_t m_AvtState = kNoAnswer;
    int32_t m_RcsState = kNoAnswer;
    uint32_t m_UpdateId;
    bool m_Reporting = false;
};

class RenderControllerDelegate : public virtual CUPnpBase, public MCtrlPointListener, public UseKernelObject
{
public:
    RenderControllerDelegate() = default;
    // Leaves the control point (Shutdown).
    ~RenderControllerDelegate() override;
    RenderControllerDelegate(const RenderControllerDelegate &) = delete;
    RenderControllerDelegate &operator=(const RenderControllerDelegate &) = delete;

    // --- what the host binding implements ---
    virtual int32_t OnRenderAdded(DeviceData *device) = 0;
    virtual int32_t OnRenderRemoved(DeviceData *device) = 0;
    virtual int32_t OnLastChange(Service *service, UPtrArray *variables) = 0;
    virtual int32_t OnRenderSubscribed(DeviceData *device, int32_t cms, int32_t avt, int32_t rcs,
                                       uint32_t updateId) = 0;
    virtual int32_t OnGetTransportInfoResponse(int32_t result, Action *action, int32_t cookie,
                                               uint32_t handle) = 0;
    virtual int32_t OnGetTransportSettingsResponse(int32_t result, Action *action, int32_t cookie,
                                                   uint32_t handle) = 0;
    virtual int32_t OnReservedResponse1(int32_t result, Action *action, int32_t cookie, uint32_t handle) = 0;
    virtual int32_t OnReservedResponse2(int32_t result, Action *action, int32_t cookie, uint32_t handle) = 0;
    virtual int32_t OnGetProtocolInfoResponse(int32_t result, Action *action, int32_t cookie,
                                              uint32_t handle) = 0;
    virtual int32_t OnXVroCommandResponse(int32_t result, Action *action, int32_t cookie,
                                          uint32_t handle) = 0;
    virtual int32_t OnGetMediaInfoResponse(int32_t result, Action *action, int32_t cookie,
                                           uint32_t handle) = 0;
    virtual int32_t OnGetPositionInfoResponse(int32_t result, Action *action, int32_t cookie,
                                              uint32_t handle) = 0;
    virtual int32_t OnGetCurrentTransportActionsResponse(int32_t result, Action *action, int32_t cookie,
                                                         uint32_t handle) = 0;
    virtual int32_t OnSetAVTransportURIResponse(int32_t result, Action *action, int32_t cookie,
                                                uint32_t handle) = 0;
    virtual int32_t OnPlayResponse(int32_t result, Action *action, int32_t cookie, uint32_t handle) = 0;
    virtual int32_t OnPauseResponse(int32_t result, Action *action, int32_t cookie, uint32_t handle) = 0;
    virtual int32_t OnStopResponse(int32_t result, Action *action, int32_t cookie, uint32_t handle) = 0;
    virtual int32_t OnSeekResponse(int32_t result, Action *action, int32_t cookie, uint32_t handle) = 0;
    virtual int32_t OnNextResponse(int32_t result, Action *action, int32_t cookie, uint32_t handle) = 0;
    virtual int32_t OnPreviousResponse(int32_t result, Action *action, int32_t cookie, uint32_t handle) = 0;
    virtual int32_t OnGetVolumeResponse(int32_t result, Action *action, int32_t cookie, uint32_t handle) = 0;
    virtual int32_t OnSetVolumeResponse(int32_t result, Action *action, int32_t cookie, uint32_t handle) = 0;
    virtual int32_t OnGetMuteResponse(int32_t result, Action *action, int32_t cookie, uint32_t handle) = 0;
    virtual int32_t OnSetMuteResponse(int32_t result, Action *action, int32_t cookie, uint32_t handle) = 0;
    // A listed renderer went and the same UDN answers at another address:
    // a binding that follows moves takes the new device (listed already)
    // as the same renderer and answers 0; the default answers -10200, and
    // the renderer is reported as removed and then added.
    virtual int32_t OnRenderMoved(DeviceData *device);

    // --- devices and subscriptions ---
    int32_t SetCtrlPoint(CtrlPoint *ctrlPoint);
    int32_t Shutdown();
    int32_t FindDevice(const char *udn, DeviceData **device);
    int32_t Subscribe(const char *udn, uint32_t *pUpdateID);
    int32_t UnSubscribe(const char *udn);

    int32_t OnDeviceAdded(DeviceData *device) override;
    int32_t OnDeviceRemoved(DeviceData *device) override;
    int32_t OnEventNotify(Service *service, UPtrArray *variables) override;
    int32_t OnActionResponse(int32_t result, Action *action, int32_t cookie, uint32_t handle) override;

    // Called by a holder with the answers of its subscriptions.
    void OnHolderAnswer(CSubscribedRender *holder, Service *service, int32_t state);
    // The update id of a service's renderer while it is subscribed, else 0.
    uint32_t GetUpdateId(Service *service);

    // --- requests ---
    int32_t GetTransportInfo(const char *udn, uint32_t instanceId, int32_t cookie, uint32_t *handle);
    int32_t GetTransportSettings(const char *udn, uint32_t instanceId, int32_t cookie, uint32_t *handle);
    int32_t GetMediaInfo(const char *udn, uint32_t instanceId, int32_t cookie, uint32_t *handle);
    int32_t GetPositionInfo(const char *udn, uint32_t instanceId, int32_t cookie, uint32_t *handle);
    int32_t GetCurrentTransportActions(const char *udn, uint32_t instanceId, int32_t cookie,
                                       uint32_t *handle);
    int32_t SetAVTransportURI(const char *udn, uint32_t instanceId, const char *uri, const char *metaData,
                              int32_t cookie, uint32_t *handle);
    int32_t SetAVTransportURIWithItem(const char *udn, uint32_t instanceId, const char *uri, MediaItem *item,
                                      int32_t cookie, uint32_t *handle);
    int32_t Play(const char *udn, uint32_t instanceId, const char *speed, int32_t cookie, uint32_t *handle);
    int32_t Pause(const char *udn, uint32_t instanceId, int32_t cookie, uint32_t *handle);
    int32_t Stop(const char *udn, uint32_t instanceId, int32_t cookie, uint32_t *handle);
    int32_t Seek(const char *udn, uint32_t instanceId, const char *unit, const char *target, int32_t cookie,
                 uint32_t *handle);
    int32_t Next(const char *udn, uint32_t instanceId, int32_t cookie, uint32_t *handle);
    int32_t Previous(const char *udn, uint32_t instanceId, int32_t cookie, uint32_t *handle);
    int32_t GetVolume(const char *udn, uint32_t instanceId, const char *channel, int32_t cookie,
                      uint32_t *handle);
    int32_t SetVolume(const char *udn, uint32_t instanceId, const char *channel, uint32_t volume,
                      int32_t cookie, uint32_t *handle);
    int32_t GetMute(const char *udn, uint32_t instanceId, const char *channel, int32_t cookie,
                    uint32_t *handle);
    int32_t SetMute(const char *udn, uint32_t instanceId, const char *channel, int32_t mute, int32_t cookie,
                    uint32_t *handle);
    int32_t GetProtocolInfo(const char *udn, int32_t cookie, uint32_t *handle);
    int32_t XVroCommand(const char *udn, const char *command, int32_t cookie, uint32_t *handle);

    Action *CreateAction(DeviceData *device, const char *servicePrefix, const char *actionName);
    int32_t CallAction(Action *action, uint32_t instanceId, int32_t cookie, uint32_t *handle);
    int32_t InvokeAction(Action *action, int32_t cookie, uint32_t *handle);
    int32_t SetDmcUuid(const char *szDmcUuid);
    static int32_t ValidateDIDL(const char *uri, MediaItem *item, UString &out);
    static void SplitString(const char *text, UPtrArray &list);

    CtrlPoint *GetCtrlPoint() const { return m_pCtrlPoint; }
    int32_t GetRenderCount();
    // The described renderers (DeviceData); the caller holds the delegate
    // lock while it walks them.
    const UPtrArray &GetRenderList() const { return m_RenderList; }
    int32_t GetSubscribedCount();
    // The holder of a UDN (case ignored), or null; under the caller's locks.
    CSubscribedRender *FindHolder(const char *udn);

protected:
    // The three calls into the control point; a test replaces them to see
    // what would be sent.
    virtual int32_t SendAction(Action *action, int32_t cookie, uint32_t *handle);
    virtual int32_t SendSubscribe(Service *service, int32_t unsubscribe, MSubscriberHost *host);
    virtual int32_t SendUuid(const char *uuid);

private:
    struct ArgumentValue {
        const char *name;
        const char *value;
    };
    // One request: find the renderer, make the action, set the arguments,
    // send it with an instance id (withInstance) or without one.
    int32_t Request(const char *udn, const char *servicePrefix, const char *actionName,
                    const ArgumentValue *args, int32_t argCount, bool withInstance, uint32_t instanceId,
                    int32_t cookie, uint32_t *handle);
    static bool IsRenderer(DeviceData *device);
    // Whether the device has the three services a listed renderer needs.
    static bool HasRendererServices(DeviceData *device);
    static bool SameUdn(const UString &a, const char *b);
    void DropHolders();
    void RemoveHolder(CSubscribedRender *holder);
    void DisposeHolder(CSubscribedRender *holder);
    void SweepRetired();

    CtrlPoint *m_pCtrlPoint = nullptr;
    UPtrArray m_RenderList;     // DeviceData, owned by the control point
    UPtrArray m_SubscribedList; // CSubscribedRender, owned here
    UPtrArray m_RetiredList;    // holders replaced while they were reporting
    // DeviceData (owned by the control point) found at another address than
    // the listed renderer of their UDN: a renderer that moved, or a twin.
    // One of them is offered when the listed entry goes.
    UPtrArray m_WaitingList;
    uint32_t m_NextUpdateId = 1;
};

#endif
