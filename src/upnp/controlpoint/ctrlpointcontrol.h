// The control point's side of UPnP control and eventing: invoking actions
// through invoke tasks and delivering their answers to the listener that
// made them, subscribing, renewing and cancelling through subscribe tasks,
// and reading the devices' NOTIFY requests on the event receiver. The
// control point owns one of these and hands it its task manager, its lock
// and its listener list; everything here runs under that lock.
#ifndef UPNP_CONTROLPOINT_CTRLPOINTCONTROL_H
#define UPNP_CONTROLPOINT_CTRLPOINTCONTROL_H

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "baseutility/uptrarray.h"
#include "baseutility/ustring.h"
#include "upnp/controlpoint/mctrlpointtaskowner.h"
#include "upnp/description/eventsubscriber.h"

class Action;
class CTaskKeeper;
class DeviceData;
class UHttpRequest;
class UHttpRequestContext;
class UHttpResponse;
class UTaskManager;
class UseKernelObject;
class UUrl;

class CtrlPointControl : public EventSubscriberKeeper, public MCtrlPointTaskOwner, public MSubscriptionRenewer
{
public:
    static constexpr int32_t kSubscribeSeconds = 1800;

    // An action taken back from an invoke task that is about to go, with the
    // caller value and handle it was invoked under; answered with -10200.
    struct DiscardedAction {
        Action *action;
        int32_t caller;
        uint32_t handle;
    };

    // listeners: MCtrlPointListener pointers, read under the lock. taskOwner
    // is what the tasks report to (null: this object, as in the control
    // point; a test may stand in) and renewer what the subscriptions renew
    // through (the control point, which takes its locks first); null stands
    // for this object.
    CtrlPointControl(UTaskManager &manager, UseKernelObject *lock, const UPtrArray &listeners,
                     MCtrlPointTaskOwner *taskOwner = nullptr, MSubscriptionRenewer *renewer = nullptr);
    // Cancels every subscription (their renewal timers stop with them).
    ~CtrlPointControl() override;
    CtrlPointControl(const CtrlPointControl &) = delete;
    CtrlPointControl &operator=(const CtrlPointControl &) = delete;

    void SetEventPort(uint16_t port) { eventPort = port; }
    int32_t SetUuid(const char *uuid);
    const UString &GetUuid() const override { return controllerUuid; }

    // --- actions ---
    // The action belongs to a task from success on. handle (may be null)
    // receives a counter naming the task that carries it; handles are never
    // reused, so a stale one can only miss.
    int32_t InvokeAction(Action *action, int32_t caller, CTaskKeeper *keeper, uint32_t *handle);
    int32_t ProcessActionResponse(int32_t result, UInputStream *body, Action *action, int32_t caller,
                                  UTaskBase *task) override;
    // The answer to the listeners whose id is the action's tag; the result of
    // the last one called, unheard when none was.
    int32_t DeliverActionResponse(int32_t result, Action *action, int32_t caller, uint32_t handle,
                                  int32_t unheard = 0);
    int32_t CancelTask(uint32_t handle);
    // Takes only a lock of its own, so a listener may ask from any thread.
    int32_t IsTaskCancelled(uint32_t handle);
    // Housekeeping: deletes the cancelled tasks the manager still holds.
    int32_t DeleteCancelledTasks();
    int32_t AddInvokeTask(UTaskBase *task) override;
    int32_t RemoveInvokeTask(UTaskBase *task) override;
    uint32_t HandleOf(const UTaskBase *task);

    // Stopping: the running invoke tasks would delete the actions they hold
    // unanswered, and the listeners rely on hearing of each. DiscardActions
    // takes them back before the tasks go; StartDiscardedReport (after the
    // tasks went) has a task answer them with -10200 on the timer thread.
    int32_t DiscardActions();
    int32_t StartDiscardedReport();
    int32_t ReportDiscardedActions();
    // Deletes them unheard (the control point itself is going).
    void DropDiscardedActions();
    int32_t GetDiscardedCount();

    // --- subscriptions ---
    int32_t Subscribe(Service *service, int32_t unsubscribe, MSubscriberHost *host, int32_t caller) override;
    int32_t CreateSubscribeHeader(UHttpRequest **out, const UUrl &target, EventSubscriber *subscription,
                                  DeviceData *device, Service *service, int32_t renew);
    static int32_t CreateUnSubscribeHeader(UHttpRequest **out, const UUrl &target, const char *sid);
    int32_t ProcessSubscribeResponse(int32_t result, UHttpResponse *response, Service *service,
                                     MSubscriberHost *host, int32_t caller) override;
    int32_t ValidateSubscriberResponse(Service *service, const char *sid, int64_t timeoutSeconds,
                                       EventSubscriber **created, MSubscriberHost *host);
    int32_t FindSubscriberBySID(EventSubscriber **out, const char *sid, int32_t *index);
    int32_t FindSubscriberBySIDEx(EventSubscriber **out, const char *sid, int32_t *index, Service *service);
    int32_t FindSubscriberByDeviceIdandService(EventSubscriber **out, const char *udn, Service *service,
                                               int32_t *index);
    // Deletes every subscription without sending UNSUBSCRIBE (control point
    // stop): none may renew through a control point that is going away.
    int32_t CancelSubscriptions();

    // --- event receiver ---
    // A request to the event receiver; ownAddresses (UString pointers) are
    // the working addresses a Host header may name.
    int32_t ProcessEventRequest(UHttpRequest *request, UHttpRequestContext *context, UHttpResponse **response,
                                const UPtrArray &ownAddresses);
    int32_t ProcessHttpRequestBody(UHttpRequest *request, Service *service, UPtrArray &variables);
    int32_t ParseEventBody(const UString &text, Service *service, UPtrArray &variables);

    // An event that arrives before the answer to our SUBSCRIBE is held this
    // long (and so many at most) for the answer that names its SID.
    static constexpr uint32_t kHoldMs = 2000;
    static constexpr size_t kMaxHeldEvents = 16;

    // The URL a request for the service goes to: its control URL (event
    // false) or its event URL, resolved against the device's URL base.
    static int32_t BuildRequestUrl(Service *service, bool event, UUrl **out);
    // The TIMEOUT value of a subscription answer: seconds, -1 for infinite.
    static int32_t ParseTimeoutHeader(const UString *value, int64_t &seconds);
    // Whether an event with SEQ seq follows one with SEQ last. A sender
    // counts 0, 1, ... 4294967295 and then goes on at 1, so "greater" alone
    // would refuse every event after the wrap: a SEQ is newer when it lies
    // less than half the number circle ahead. 0 opens (or restarts) a
    // sender's count and is always taken; so is any SEQ while last is 0.
    static bool IsNewerSeq(uint32_t last, uint32_t seq);
    // Whether an event with SEQ seq, newer than the last one taken (last),
    // leaves out events in between: the sender's count went on past the
    // next one (0 is a new count, never a gap).
    static bool IsSeqGap(uint32_t last, uint32_t seq);
    // The caller value of the UNSUBSCRIBE that ends a subscription whose
    // events were lost: its answer concerns no subscription of ours any more.
    static constexpr int32_t kResyncCaller = -0x5E9;

private:
    // A SUBSCRIBE sent and not answered yet: the device's host and the
    // lower-case path of the event callback it was given.
    struct InFlightSubscribe {
        std::string host;
        std::string path;
        uint32_t since;
    };
    struct HeldEvent {
        std::string sid;
        std::string path;
        uint32_t seq;
        std::string body;
        uint32_t since;
    };

    static std::string EventPathOf(Service *service);
    void NoteSubscribeInFlight(Service *service);
    void ForgetSubscribeInFlight(const std::string &path);
    // True when the NOTIFY (of an unknown SID) is held for an answer in flight.
    bool HoldEarlyEvent(UHttpRequest *request, UHttpRequestContext *context, const char *sid);
    // The held events of the new subscription, in SEQ order, as if they came now.
    void DeliverHeldEvents(EventSubscriber *subscription, Service *service, const std::string &path);
    void DropHeldEvents(const std::string &path);
    void RemoveSubscriptionOf(Service *service);
    // Events were lost: the subscription is cancelled and made anew, so the
    // device's next count (the new subscription's first event) is the base.
    void Resubscribe(Service *service, const std::string &sid);
    UTaskBase *TaskOf(uint32_t handle);

    UTaskManager &manager;
    UseKernelObject *lock;
    const UPtrArray &listeners;
    MCtrlPointTaskOwner *taskOwner;
    MSubscriptionRenewer *renewer;
    uint16_t eventPort = 0;
    UString controllerUuid;
    UPtrArray invokeTasks;
    // Handles and cancelled handles sit under a lock that calls nothing, so
    // IsTaskCancelled never waits for the control-point lock.
    std::mutex handleLock;
    std::vector<std::pair<uint32_t, UTaskBase *>> handles;
    uint32_t nextHandle = 1;
    std::vector<uint32_t> cancelled;
    std::vector<DiscardedAction> discarded;
    std::vector<InFlightSubscribe> inFlight;
    std::vector<HeldEvent> held;
};

#endif
