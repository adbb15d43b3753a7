/*
 * Sends UPnP action calls and event subscriptions out as HTTP tasks and passes the answers and
 * incoming events to listeners. An action travels in an invoke task that callers know by a number;
 * its reply is read into the Action and goes to the listener whose id equals the action's tag. The
 * answer to a first SUBSCRIBE creates the EventSubscriber, and later NOTIFY requests are matched
 * to it by SID, checked and delivered. Events that come before that answer are held and then
 * replayed in sequence order. One lock guards the shared lists and is taken again by nested calls,
 * so it must be re-entrant; handles and cancelled numbers have their own mutex, taken second when
 * both are needed.
 */
#include "upnp/controlpoint/ctrlpointcontrol.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "baseutility/logprinter.h"
#include "baseutility/uhttpmessage.h"
#include "baseutility/upnpresult.h"
#include "baseutility/uri.h"
#include "baseutility/usekernelobject.h"
#include "baseutility/utaskmanager.h"
#include "baseutility/uxml.h"
#include "platform_dependence/posix/mos.h"
#include "upnp/description/action.h"
#include "upnp/controlpoint/mctrlpointlistener.h"
#include "upnp/controlpoint/msubscriberhost.h"
#include "upnp/controlpoint/ctrlpointinvokeactiontask.h"
#include "upnp/controlpoint/ctrlpointsubscribeeventtask.h"
#include "upnp/controlpoint/mctrlpointtaskowner.h"
#include "upnp/controlpoint/discardedactiontask.h"
#include "upnp/description/device.h"
#include "upnp/description/service.h"
#include "upnp/soap/soapreader.h"
#include "upnp/description/statevariable.h"
#include "upnp/peer/peerpolicy.h"

namespace
{

// Both sides are lowercased as copies, so the inputs stay unchanged. A copy that fails counts as
// "not equal", which callers treat as a mismatch.
bool LowerEquals(const char *a, const char *b)
{
    UString la;
    UString lb;
    return la.Construct(a) == 0 && lb.Construct(b) == 0 && la.ToLowercase() == 0 && lb.ToLowercase() == 0 &&
           std::strcmp(TextOf(la), TextOf(lb)) == 0;
}

EventSubscriber *At(const UPtrArray &list, int32_t i)
{
    return static_cast<EventSubscriber *>(list.GetAt(i));
}

// Gives null when the keeper is not a Service, so callers test the result before use.
Service *ServiceOf(const EventSubscriber *s)
{
    return dynamic_cast<Service *>(s->GetKeeper());
}

// Skips text nodes, such as the white space between tags. A null element is allowed and gives
// null, as does one with no element children.
const UXmlElementNode *FirstChildElement(const UXmlElementNode *e)
{
    for (int i = 0; e && i < e->GetChildren().GetSize(); ++i) {
        if (const UXmlElementNode *child = e->GetChildAt(i)->ToElement())
            return child;
    }
    return nullptr;
}

// An element without a text node yields an empty string, so an empty property sets an empty value.
// Unlike FirstChildElement, this needs a non-null element.
const char *FirstText(const UXmlElementNode *e)
{
    for (int i = 0; i < e->GetChildren().GetSize(); ++i) {
        if (const UXmlTextNode *t = e->GetChildAt(i)->ToText())
            return TextOf(t->GetText());
    }
    return "";
}

} // namespace

// A null owner or renewer falls back to this object, so tasks report here and renewals go through
// this class unless a caller puts itself in between.
CtrlPointControl::CtrlPointControl(UTaskManager &taskManager, UseKernelObject *cpLock,
                                   const UPtrArray &listenerList, MCtrlPointTaskOwner *owner,
                                   MSubscriptionRenewer *subscriptionRenewer)
    : manager(taskManager), lock(cpLock), listeners(listenerList), taskOwner(owner ? owner : this),
      renewer(subscriptionRenewer ? subscriptionRenewer : this)
{
}

CtrlPointControl::~CtrlPointControl()
{
    // No listener is called and nothing is sent from here: subscriptions are only deleted on our
    // side, and discarded actions not yet reported are freed unheard.
    CancelSubscriptions();
    DropDiscardedActions();
}

// The value goes out as the DMCUUID header of SUBSCRIBE requests; while it is empty that header is
// left out.
int32_t CtrlPointControl::SetUuid(const char *uuid)
{
    if (!uuid) {
        UPNP_LOG_ERROR("uuid is null.");
        return UPNP_E_GENERAL;
    }
    return controllerUuid.Construct(uuid);
}

// Resolves the service's event or control URL against its device. On success the caller owns the
// URL in out; on failure out stays null.
int32_t CtrlPointControl::BuildRequestUrl(Service *service, bool event, UUrl **out)
{
    *out = nullptr;
    DeviceData *device = service ? service->GetDevice() : nullptr;
    if (!device)
        return UPNP_E_GENERAL;
    UString target;
    if (target.Assign(event ? service->GetEventSubURL() : service->GetControlURL()) != 0) {
        UPNP_LOG_DEBUG(event ? "failed to construct evtsuburl sting" : "failed to construct string");
        return UPNP_E_GENERAL;
    }
    UUrl *url = nullptr;
    if (target.StartsWithAt("http", true, 0) == 1) {
        // An absolute URL: the description check already tied its host to
        // the device's, so it is used as it stands.
        url = UUrl::NewFromString(TextOf(target), 1, 80);
    } else {
        UUrl base;
        if (device->GetURLBase(base) != 0) {
            UPNP_LOG_DEBUG("general error");
            return UPNP_E_GENERAL;
        }
        std::string path = TextOf(target);
        // A path without a leading slash gets the base path put in front unchanged: base "/desc/"
        // and "ctl" give "/desc/ctl", while "/ctl" is used as it is.
        if (path.empty() || path[0] != '/')
            path = std::string(TextOf(base.GetPath())) + path;
        url = UUrl::NewFromParts(TextOf(base.GetHost()), base.GetPort(), path.c_str(), nullptr, nullptr);
    }
    // Covers a URL that could not be created as well as one that came out invalid; deleting null
    // does nothing.
    if (!url || !url->IsValid()) {
        delete url;
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    *out = url;
    return 0;
}

// ----------------------------------------------------------------- actions

int32_t CtrlPointControl::AddInvokeTask(UTaskBase *task)
{
    // The list entry and the handle are added under the same outer lock, so nobody holding it sees
    // a listed task without a number.
    DlanAutoMutex guard(&lock);
    if (invokeTasks.Add(task) != 0)
        return UPNP_E_GENERAL;
    std::lock_guard<std::mutex> handleGuard(handleLock);
    handles.emplace_back(nextHandle++, task);
    // HandleOf returns 0 for "no such task", so a counter that wraps round must skip that number.
    if (nextHandle == 0)
        nextHandle = 1;
    return 0;
}

// Only forgets the task; it is not deleted here. An unknown task is not an error, and the two
// searches are independent, so a task present in just one list is still cleared from it.
int32_t CtrlPointControl::RemoveInvokeTask(UTaskBase *task)
{
    DlanAutoMutex guard(&lock);
    for (int32_t i = invokeTasks.GetSize() - 1; i >= 0; --i) {
        if (invokeTasks.GetAt(i) == task) {
            invokeTasks.RemoveAt(i, 1);
            break;
        }
    }
    std::lock_guard<std::mutex> handleGuard(handleLock);
    for (size_t i = 0; i < handles.size(); ++i) {
        if (handles[i].second == task) {
            handles.erase(handles.begin() + static_cast<long>(i));
            break;
        }
    }
    return 0;
}

// Needs only the handle mutex, so ProcessActionResponse can call it without the main lock. Do not
// call it with handleLock held: std::mutex cannot be locked twice by one thread.
uint32_t CtrlPointControl::HandleOf(const UTaskBase *task)
{
    std::lock_guard<std::mutex> handleGuard(handleLock);
    for (const auto &entry : handles) {
        if (entry.second == task)
            return entry.first;
    }
    return 0;
}

// The mutex protects the search, not the task returned. Callers keep the main lock while they use
// the pointer, since RemoveInvokeTask needs that lock to drop the entry.
UTaskBase *CtrlPointControl::TaskOf(uint32_t handle)
{
    std::lock_guard<std::mutex> handleGuard(handleLock);
    for (const auto &entry : handles) {
        if (entry.first == handle)
            return entry.second;
    }
    return nullptr;
}

// First offers the action to the tasks already listed and starts a new one only when none accepts
// it. Several actions can therefore share one task and one handle, and CancelTask on that handle
// is aimed at the whole task.
int32_t CtrlPointControl::InvokeAction(Action *action, int32_t caller, CTaskKeeper *keeper, uint32_t *handle)
{
    DlanAutoMutex guard(&lock);
    if (handle)
        *handle = 0;
    Service *service = action ? action->GetService() : nullptr;
    if (!service) {
        UPNP_LOG_DEBUG("service is null");
        return UPNP_E_GENERAL;
    }
    if (!service->GetDevice()) {
        UPNP_LOG_DEBUG("device is null");
        return UPNP_E_GENERAL;
    }
    UUrl *url = nullptr;
    int32_t rc = BuildRequestUrl(service, false, &url);
    if (rc != 0)
        return rc;
    // The search runs from the end of the list. The first task that takes the action ends it, and
    // in that case url is not deleted here.
    for (int32_t i = invokeTasks.GetSize() - 1; i >= 0; --i) {
        auto *task =
            dynamic_cast<CtrlPointInvokeActionTask *>(static_cast<UTaskBase *>(invokeTasks.GetAt(i)));
        if (task && task->AddAction(action, url, caller) == 0) {
            if (handle)
                *handle = HandleOf(task);
            task->RunSoon();
            return 0;
        }
    }
    CtrlPointInvokeActionTask *task =
        CtrlPointInvokeActionTask::New(*url, taskOwner, action, caller, keeper, nullptr);
    // The task was given the URL by reference, so it has to have its own copy by now.
    delete url;
    if (!task) {
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    // Nonzero only if the task has already registered itself through AddInvokeTask. It is read
    // before Visit hands the task to the manager.
    if (handle)
        *handle = HandleOf(task);
    manager.Visit(task, nullptr, 10);
    // The request goes out now rather than at the next timer pass, up to
    // 50 ms later.
    task->RunSoon();
    return 0;
}

// Reads the reply into the action first and only then lets DeliverActionResponse take the lock, so
// this method does not hold it while reading the body.
int32_t CtrlPointControl::ProcessActionResponse(int32_t result, UInputStream *body, Action *action,
                                                int32_t caller, UTaskBase *task)
{
    if (!action)
        return UPNP_E_GENERAL;
    int32_t heard = result;
    // Two results are kept apart: heard is what the listener is told, while outcome is returned to
    // the caller only when no listener matches.
    int32_t outcome = SoapReader::ReadActionResponse(*action, body, heard);
    return DeliverActionResponse(heard, action, caller, HandleOf(task), outcome);
}

int32_t CtrlPointControl::DeliverActionResponse(int32_t result, Action *action, int32_t caller,
                                                uint32_t handle, int32_t unheard)
{
    if (!action)
        return UPNP_E_GENERAL;
    DlanAutoMutex guard(&lock);
    int32_t outcome = unheard;
    // The listeners are called with the lock held. If several share the tag, each is called and
    // the last one's return value wins; with none, the caller's unheard value is returned.
    for (int32_t i = 0; i < listeners.GetSize(); ++i) {
        auto *listener = static_cast<MCtrlPointListener *>(listeners.GetAt(i));
        if (listener->GetListenerId() == action->GetTag())
            outcome = listener->OnActionResponse(result, action, caller, handle);
    }
    return outcome;
}

// Asks the manager to cancel and records the number, but does not free the task;
// DeleteCancelledTasks does that later.
int32_t CtrlPointControl::CancelTask(uint32_t handle)
{
    DlanAutoMutex guard(&lock);
    UTaskBase *task = TaskOf(handle);
    if (!task || manager.CancelTask(task) != 1) {
        UPNP_LOG_ERROR("======***Task allready been released,**failed cancel task[%u]******======", handle);
        return UPNP_E_GENERAL;
    }
    UPNP_LOG_ERROR("======***Task need to released,**task=[%u]******======", handle);
    std::lock_guard<std::mutex> handleGuard(handleLock);
    // The number is stored rather than the pointer, so a task that goes away in the meantime is
    // simply not found by TaskOf.
    cancelled.push_back(handle);
    return 0;
}

// Takes only the handle mutex, so asking never waits for the main lock. The answer turns back to 0
// once DeleteCancelledTasks has emptied the list.
int32_t CtrlPointControl::IsTaskCancelled(uint32_t handle)
{
    std::lock_guard<std::mutex> handleGuard(handleLock);
    for (uint32_t h : cancelled) {
        if (h == handle)
            return 1;
    }
    return 0;
}

int32_t CtrlPointControl::DeleteCancelledTasks()
{
    DlanAutoMutex guard(&lock);
    // The list is swapped out in a short block of its own because TaskOf locks the same mutex in
    // the loop below; holding it there would deadlock.
    std::vector<uint32_t> taken;
    {
        std::lock_guard<std::mutex> handleGuard(handleLock);
        taken.swap(cancelled);
    }
    // Testing before decrementing lets an unsigned index count down to 0: with three entries it
    // visits 2, 1, 0.
    for (size_t i = taken.size(); i-- > 0;) {
        UTaskBase *task = TaskOf(taken[i]);
        // Tasks that have left the handle list or the manager in the meantime are skipped, so only
        // a task still waiting there is deleted.
        if (task && manager.Contains(task))
            delete task;
    }
    return 0;
}

// Moves the unanswered actions out of their tasks into the discarded list, which from then on owns
// them. The tasks themselves stay where they are.
int32_t CtrlPointControl::DiscardActions()
{
    DlanAutoMutex guard(&lock);
    for (int32_t i = 0; i < invokeTasks.GetSize(); ++i) {
        auto *task =
            dynamic_cast<CtrlPointInvokeActionTask *>(static_cast<UTaskBase *>(invokeTasks.GetAt(i)));
        if (!task)
            continue;
        // Looked up now because the report may run after the task has gone, when HandleOf would
        // only give 0.
        uint32_t handle = HandleOf(task);
        std::vector<CtrlPointInvokeActionTask::Unanswered> taken;
        task->TakeUnanswered(taken);
        for (const auto &u : taken)
            discarded.push_back({u.action, u.tag, handle});
    }
    return 0;
}

// With nothing discarded this succeeds without creating a task.
int32_t CtrlPointControl::StartDiscardedReport()
{
    DlanAutoMutex guard(&lock);
    if (discarded.empty())
        return 0;
    auto *task = new (std::nothrow) DiscardedActionTask(this);
    if (!task || manager.Visit(task, nullptr, 10) != 0) {
        // Until Visit succeeds the task is ours to free; afterwards it is the manager's.
        delete task;
        return UPNP_E_GENERAL;
    }
    task->RunSoon();
    return 0;
}

int32_t CtrlPointControl::ReportDiscardedActions()
{
    std::vector<DiscardedAction> taken;
    DlanAutoMutex guard(&lock);
    // Swapping first means that actions discarded while a listener runs land in the emptied member
    // list for a later report and do not disturb this loop.
    taken.swap(discarded);
    for (const DiscardedAction &d : taken) {
        UPNP_LOG_DEBUG("action %s discarded at stop", TextOf(d.action->GetName()));
        // The listener gets a general error with the original caller value and handle. The action
        // is deleted right after the call, so a listener must not keep the pointer.
        DeliverActionResponse(UPNP_E_GENERAL, d.action, d.caller, d.handle);
        delete d.action;
    }
    return 0;
}

// Frees the actions without calling a listener, unlike ReportDiscardedActions.
void CtrlPointControl::DropDiscardedActions()
{
    DlanAutoMutex guard(&lock);
    for (const DiscardedAction &d : discarded)
        delete d.action;
    discarded.clear();
}

int32_t CtrlPointControl::GetDiscardedCount()
{
    DlanAutoMutex guard(&lock);
    return static_cast<int32_t>(discarded.size());
}

// ----------------------------------------------------------- subscriptions

int32_t CtrlPointControl::FindSubscriberBySID(EventSubscriber **out, const char *sid, int32_t *index)
{
    // No match is still a success with a null result, so callers must test both. If given, index
    // holds the last entry looked at even without a match: with three subscribers and no hit it
    // ends at 2.
    if (!out)
        return UPNP_E_GENERAL;
    *out = nullptr;
    DlanAutoMutex guard(&lock);
    for (int32_t i = 0; sid && i < subscribers.GetSize(); ++i) {
        if (index)
            *index = i;
        if (std::strcmp(TextOf(At(subscribers, i)->GetSid()), sid) == 0) {
            *out = At(subscribers, i);
            return 0;
        }
    }
    return 0;
}

// Also compares the service id, so that an equal SID under another service is not mistaken for
// this one. ValidateSubscriberResponse relies on it to tell a renewal from a new subscription.
int32_t CtrlPointControl::FindSubscriberBySIDEx(EventSubscriber **out, const char *sid, int32_t *index,
                                                Service *service)
{
    if (!out)
        return UPNP_E_GENERAL;
    *out = nullptr;
    if (!service) {
        UPNP_LOG_ERROR("pService is null");
        return UPNP_E_GENERAL;
    }
    DlanAutoMutex guard(&lock);
    for (int32_t i = 0; sid && i < subscribers.GetSize(); ++i) {
        if (index)
            *index = i;
        EventSubscriber *s = At(subscribers, i);
        Service *own = ServiceOf(s);
        if (own && std::strcmp(TextOf(own->GetServiceId()), TextOf(service->GetServiceId())) == 0 &&
            std::strcmp(TextOf(s->GetSid()), sid) == 0) {
            *out = s;
            return 0;
        }
    }
    return 0;
}

// Finds a subscription without knowing its SID. The UDN is compared without regard to case, the
// service type exactly, and the first match in list order wins.
int32_t CtrlPointControl::FindSubscriberByDeviceIdandService(EventSubscriber **out, const char *udn,
                                                             Service *service, int32_t *index)
{
    if (!out)
        return UPNP_E_GENERAL;
    *out = nullptr;
    if (!service)
        return UPNP_E_GENERAL;
    DlanAutoMutex guard(&lock);
    for (int32_t i = 0; udn && i < subscribers.GetSize(); ++i) {
        if (index)
            *index = i;
        EventSubscriber *s = At(subscribers, i);
        Service *own = ServiceOf(s);
        if (own && own->GetDevice() && LowerEquals(TextOf(own->GetDevice()->GetUDN()), udn) &&
            std::strcmp(TextOf(own->GetServiceType()), TextOf(service->GetServiceType())) == 0) {
            *out = s;
            return 0;
        }
    }
    return 0;
}

// Builds either form of SUBSCRIBE. A renewal names its SID and has no NT or CALLBACK; a first
// request has those two and no SID, as UPnP eventing demands. On success the caller owns the
// request.
int32_t CtrlPointControl::CreateSubscribeHeader(UHttpRequest **out, const UUrl &target,
                                                EventSubscriber *subscription, DeviceData *device,
                                                Service *service, int32_t renew)
{
    if (!out)
        return UPNP_E_GENERAL;
    *out = nullptr;
    if (!device || !service)
        return UPNP_E_GENERAL;
    UPNP_LOG_DEBUG(renew ? "renewing subscriber" : "subscribing to service");
    UHttpRequest *request = UHttpRequest::New(target, "SUBSCRIBE", "HTTP/1.0");
    if (!request) {
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    request->SetVersion("HTTP/1.1");
    UHttpHeaders &h = request->GetHeaders();
    // The port is written out even when it is 80.
    std::string hostValue = std::string(TextOf(target.GetHost())) + ":" + std::to_string(target.GetPort());
    int32_t rc = h.SetHeader("host", hostValue.c_str(), 1);
    if (rc == 0 && renew) {
        if (!subscription) {
            rc = UPNP_E_GENERAL;
        } else {
            // A renewal asks for the time the subscription already has, while a first request asks
            // for kSubscribeSeconds.
            std::string timeout = "Second-" + std::to_string(subscription->GetTimeoutSeconds());
            rc = h.SetHeader("SID", TextOf(subscription->GetSid()), 1);
            if (rc == 0)
                rc = h.SetHeader("TIMEOUT", timeout.c_str(), 1);
            if (rc == 0 && controllerUuid.GetSize() > 0)
                rc = h.SetHeader("DMCUUID", TextOf(controllerUuid), 1);
            if (rc != 0)
                UPNP_LOG_DEBUG("failed convert string");
        }
    } else if (rc == 0) {
        // The device sends its events to this path, and ProcessEventRequest and EventPathOf build
        // the same one to recognise them, so the three must change together. UDN "uuid:1" and
        // service id "urn:x" give "/uuid:1/urn:x".
        std::string path =
            "/" + std::string(TextOf(device->GetUDN())) + "/" + TextOf(service->GetServiceId());
        UString local;
        UUrl callback;
        UString callbackText;
        // eventPort must already hold the port we listen on, since the device will send its events
        // to exactly this address.
        if (device->GetLocalIPAddr(local) != 0 ||
            callback.Construct(TextOf(local), eventPort, path.c_str(), nullptr, nullptr) != 0 ||
            callback.ToString(callbackText, 0) != 0) {
            UPNP_LOG_DEBUG("general error");
            rc = UPNP_E_GENERAL;
        } else {
            // The eventing protocol requires angle brackets around each callback URL.
            std::string value = "<" + std::string(TextOf(callbackText)) + ">";
            rc = h.SetHeader("NT", "upnp:event", 1);
            if (rc == 0 && (rc = h.SetHeader("CALLBACK", value.c_str(), 1)) != 0)
                UPNP_LOG_ERROR("failed convert strTC");
            UPNP_LOG_DEBUG("\r\nDMC UUID is %s\r\n", TextOf(controllerUuid));
            if (rc == 0 && controllerUuid.GetSize() > 0)
                rc = h.SetHeader("DMCUUID", TextOf(controllerUuid), 1);
            if (rc == 0)
                rc = h.SetHeader("TIMEOUT", ("Second-" + std::to_string(kSubscribeSeconds)).c_str(), 1);
        }
    }
    // Every failure above ends here, so the half-built request is freed in one place and callers
    // see a single error code.
    if (rc != 0) {
        delete request;
        return UPNP_E_GENERAL;
    }
    *out = request;
    return 0;
}

// Carries just the host and the SID: the protocol does not allow NT or CALLBACK next to a SID.
int32_t CtrlPointControl::CreateUnSubscribeHeader(UHttpRequest **out, const UUrl &target, const char *sid)
{
    if (!out)
        return UPNP_E_GENERAL;
    *out = nullptr;
    UHttpRequest *request = UHttpRequest::New(target, "UNSUBSCRIBE", "HTTP/1.0");
    std::string hostValue = std::string(TextOf(target.GetHost())) + ":" + std::to_string(target.GetPort());
    // The null test of request must come first, because the later terms use it. A null sid is
    // refused as well.
    if (!request || !sid || request->GetHeaders().SetHeader("host", hostValue.c_str(), 1) != 0 ||
        request->GetHeaders().SetHeader("SID", sid, 1) != 0) {
        UPNP_LOG_DEBUG("general error");
        delete request;
        return UPNP_E_GENERAL;
    }
    *out = request;
    return 0;
}

// One entry for three jobs: it unsubscribes when asked to, renews when a subscription for this
// device and service is held, and otherwise opens a new one. The return value only says whether
// the request was handed on; the device's answer arrives in ProcessSubscribeResponse.
int32_t CtrlPointControl::Subscribe(Service *service, int32_t unsubscribe, MSubscriberHost *host,
                                    int32_t caller)
{
    DeviceData *device = service ? service->GetDevice() : nullptr;
    if (!device)
        return UPNP_E_GENERAL;
    UUrl *target = nullptr;
    int32_t rc = BuildRequestUrl(service, true, &target);
    if (rc != 0)
        return rc;
    DlanAutoMutex guard(&lock);
    EventSubscriber *existing = nullptr;
    int32_t index = -1;
    rc = FindSubscriberByDeviceIdandService(&existing, TextOf(device->GetUDN()), service, &index);
    UHttpRequest *request = nullptr;
    if (rc == 0 && unsubscribe) {
        UPNP_LOG_DEBUG("unsubscribing subscriber");
        // Cancelling what we do not hold is an error and sends nothing. The request has to be
        // built before the subscriber is deleted, since its SID is read from there.
        if (!existing)
            rc = UPNP_E_GENERAL;
        else if ((rc = CreateUnSubscribeHeader(&request, *target, TextOf(existing->GetSid()))) == 0)
            delete existing; // leaves both lists; its timer stops with it
    } else if (rc == 0) {
        rc = CreateSubscribeHeader(&request, *target, existing, device, service, existing ? 1 : 0);
    }
    delete target;
    if (rc != 0) {
        UPNP_LOG_DEBUG("general error");
        return rc;
    }
    // After an unsubscribe, existing points to a deleted object. Testing unsubscribe first keeps
    // the pointer from being looked at in that case.
    const bool opening = !unsubscribe && !existing;
    CtrlPointSubscribeEventTask *task =
        CtrlPointSubscribeEventTask::New(request, taskOwner, service, host, caller);
    if (!task)
        return UPNP_E_GENERAL;
    // Must happen before the task starts: the first event may overtake the answer, and
    // HoldEarlyEvent accepts it only if this entry is there.
    if (opening)
        NoteSubscribeInFlight(service);
    if (host) {
        if (CTaskKeeper *keeper = host->GetTaskKeeper())
            keeper->AddTask(task);
    }
    manager.Visit(task, nullptr, 25);
    task->RunSoon();
    return 0;
}

// Compares numbers on a circle so that wrapping works. From 5, 3 is 0xFFFFFFFE ahead and therefore
// old, and 5 itself is 0 ahead and a repeat; from 0xFFFFFFFF, 1 is 2 ahead and new. A 0 on either
// side is accepted, because 0 marks the first event of a subscription.
bool CtrlPointControl::IsNewerSeq(uint32_t last, uint32_t seq)
{
    if (last == 0 || seq == 0)
        return true;
    const uint32_t ahead = seq - last;
    return ahead != 0 && ahead < 0x80000000u;
}

// Event numbers wrap from 0xFFFFFFFF to 1, as 0 is kept for the first event. After 7, 8 is no gap
// but 10 is. It does not detect old numbers, so IsNewerSeq has to be asked first.
bool CtrlPointControl::IsSeqGap(uint32_t last, uint32_t seq)
{
    if (seq == 0)
        return false;
    const uint32_t next = last == 0xFFFFFFFFu ? 1 : last + 1;
    return seq != next;
}

void CtrlPointControl::Resubscribe(Service *service, const std::string &sid)
{
    // Looked up again by SID because a listener may have ended the subscription while it was
    // handling the event; then there is nothing to renew.
    EventSubscriber *lost = nullptr;
    if (FindSubscriberBySID(&lost, sid.c_str(), nullptr) != 0 || !lost)
        return;
    // Must be read before the UNSUBSCRIBE below, which deletes the subscriber.
    MSubscriberHost *host = lost->GetHost();
    UPNP_LOG_DEBUG("events lost on a subscription, subscribing anew");
    // The UNSUBSCRIBE deletes our side at once; a fresh SUBSCRIBE (not a
    // renewal, which would keep the device's count) follows.
    renewer->Subscribe(service, 1, nullptr, kResyncCaller);
    // This call carries the host, so its answer is processed in full. The UNSUBSCRIBE is marked
    // with kResyncCaller so that its answer is ignored.
    renewer->Subscribe(service, 0, host, 0);
}

// A missing header and "Second-infinite" both succeed with -1, meaning no limit was given. Any
// other text must be "second-" in any case followed by a number.
int32_t CtrlPointControl::ParseTimeoutHeader(const UString *value, int64_t &seconds)
{
    seconds = -1;
    if (!value)
        return 0;
    UString lower;
    if (value->ToLowercase(lower) != 0 || lower.GetSize() < 7 ||
        std::strncmp(TextOf(lower), "second-", 7) != 0) {
        UPNP_LOG_DEBUG("invalidate syntax time out");
        return UPNP_E_GENERAL;
    }
    if (std::strcmp(TextOf(lower), "second-infinite") == 0)
        return 0;
    UString number;
    int32_t parsed = 0;
    // 7 is the length of "second-": from "second-1800" the text "1800" is left and seconds becomes
    // 1800.
    if (number.Construct(TextOf(lower) + 7) != 0 || number.ToInteger(parsed, false) != 0) {
        UPNP_LOG_DEBUG("strTimeout.ToInteger(nTimeout)");
        return UPNP_E_GENERAL;
    }
    seconds = parsed;
    return 0;
}

// Call with the lock held: the lookup releases its own hold before the subscriber is deleted.
// Holding no subscription is fine.
void CtrlPointControl::RemoveSubscriptionOf(Service *service)
{
    DeviceData *device = service ? service->GetDevice() : nullptr;
    EventSubscriber *s = nullptr;
    int32_t index = -1;
    if (device && FindSubscriberByDeviceIdandService(&s, TextOf(device->GetUDN()), service, &index) == 0 && s)
        delete s;
}

// Checks the answer, lets ValidateSubscriberResponse create or refresh the subscriber, then
// settles the events that were waiting for it. Any failure ends the subscription, so a refused
// renewal also removes the one we held.
int32_t CtrlPointControl::ProcessSubscribeResponse(int32_t result, UHttpResponse *response, Service *service,
                                                   MSubscriberHost *host, int32_t caller)
{
    UPNP_LOG_DEBUG("recv subscription response for service");
    DlanAutoMutex guard(&lock);
    // Whatever the device says to it, the subscription it cancels is gone
    // here already, and a failure must not take the one made after it.
    if (caller == kResyncCaller)
        return 0;
    int32_t rc = 0;
    const UString *sid = nullptr;
    int64_t timeout = -1;
    if (result != 0 || !response || response->GetStatus() != 200) {
        UPNP_LOG_DEBUG("paras invalidate");
        rc = UPNP_E_GENERAL;
    } else if (!(sid = response->GetHeaders().GetValue("SID"))) {
        UPNP_LOG_DEBUG("invalidate syntax sid");
        rc = UPNP_E_GENERAL;
    } else if (ParseTimeoutHeader(response->GetHeaders().GetValue("TIMEOUT"), timeout) != 0) {
        rc = UPNP_E_GENERAL;
    }
    // Stays null for a renewal; only a new subscription is announced to the host and gets held
    // events.
    EventSubscriber *created = nullptr;
    if (rc == 0)
        rc = ValidateSubscriberResponse(service, TextOf(sid), timeout, &created, host);
    const std::string path = EventPathOf(service);
    // Done for good and bad answers alike: from here on an event is either matched by its SID or
    // refused.
    ForgetSubscribeInFlight(path);
    if (rc == 0) {
        // The host hears of the subscription before the held events go out, so it knows it by the
        // time they arrive.
        if (created && host)
            host->OnSubscribed(created);
        if (created)
            DeliverHeldEvents(created, service, path);
        return 0;
    }
    UPNP_LOG_DEBUG("(un)subscription failed of sub");
    // With no subscription to come, no SID will ever claim these events.
    DropHeldEvents(path);
    RemoveSubscriptionOf(service);
    if (host)
        host->OnSubscribeFailed(service);
    return UPNP_E_GENERAL;
}

int32_t CtrlPointControl::ValidateSubscriberResponse(Service *service, const char *sid,
                                                     int64_t timeoutSeconds, EventSubscriber **created,
                                                     MSubscriberHost *host)
{
    if (created)
        *created = nullptr;
    DlanAutoMutex guard(&lock);
    EventSubscriber *found = nullptr;
    int32_t index = -1;
    if (FindSubscriberBySIDEx(&found, sid, &index, service) != 0) {
        UPNP_LOG_DEBUG("failed to find subscriber");
        return UPNP_E_GENERAL;
    }
    // A known SID under this service means a renewal: only the timeout changes, and created stays
    // null.
    if (found)
        return found->SetTimeout(timeoutSeconds);
    EventSubscriber *s = EventSubscriber::New(nullptr, service, sid, -1, renewer);
    // The host lists the subscription too: it renews through the host, and
    // must go when the host does.
    if (!s || AddSubscriber(s) != 0 || (host && host->AddSubscriber(s) != 0)) {
        // The subscriber may already be in our list when the host refuses it; deleting it takes it
        // out again.
        delete s;
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    // The timeout comes last, once the subscriber is listed and knows its host, because a renewal
    // needs both. Until then it stays at the -1 given on creation.
    s->SetHost(host);
    s->SetTimeout(timeoutSeconds);
    if (created)
        *created = s;
    return 0;
}

int32_t CtrlPointControl::CancelSubscriptions()
{
    DlanAutoMutex guard(&lock);
    while (subscribers.GetSize() > 0) {
        EventSubscriber *s = At(subscribers, subscribers.GetSize() - 1);
        // Taken off the list before it is deleted, so the loop shrinks the list by itself. No
        // UNSUBSCRIBE is sent; the device's side lasts until its own timeout.
        subscribers.RemoveAt(subscribers.GetSize() - 1, 1);
        delete s;
    }
    return 0;
}

// ------------------------------------------------------------ event receipt

int32_t CtrlPointControl::ProcessHttpRequestBody(UHttpRequest *request, Service *service,
                                                 UPtrArray &variables)
{
    UHttpEntity *entity = request ? request->GetEntity() : nullptr;
    if (!entity || !service)
        return UPNP_E_GENERAL;
    UString text;
    // The size limit bounds how much of a body is read into memory.
    if (SoapReader::ReadAll(entity->GetContentStream(), text, UXmlParser::kDefaultMaxDocumentSize) != 0)
        return UPNP_E_GENERAL;
    return ParseEventBody(text, service, variables);
}

// Writes each property straight into the service's state variables and collects those it changed.
// If the third property is unknown, the call fails but the first two keep their new values, so
// callers make all other checks first.
int32_t CtrlPointControl::ParseEventBody(const UString &text, Service *service, UPtrArray &variables)
{
    if (!service)
        return UPNP_E_GENERAL;
    UXmlParser parser(0);
    UXmlElementNode *root = nullptr;
    // An empty body is no error but leaves variables empty, which callers check for.
    if (text.GetSize() == 0)
        return 0;
    if (parser.Parse(TextOf(text), &root) != 0 || !root) {
        UPNP_LOG_DEBUG("failed to parse body");
        // The parser may have left a partial tree even though it failed.
        delete root;
        return UPNP_E_GENERAL;
    }
    // The local name leaves out the namespace prefix, so "e:propertyset" matches whatever prefix
    // the device chose.
    int32_t rc = LowerEquals(TextOf(root->GetLocalName()), "propertyset") ? 0 : UPNP_E_GENERAL;
    for (int i = 0; rc == 0 && i < root->GetChildren().GetSize(); ++i) {
        const UXmlElementNode *property = root->GetChildAt(i)->ToElement();
        if (!property)
            continue;
        const UXmlElementNode *element = FirstChildElement(property);
        StateVariable *variable =
            element ? service->FindStateVariable(TextOf(element->GetLocalName())) : nullptr;
        // The order matters: SetValue runs only after the element's name and the variable have
        // been checked. Only the first child element of a property is read.
        if (!LowerEquals(TextOf(property->GetLocalName()), "property") || !variable ||
            variable->SetValue(FirstText(element)) != 0 || variables.Add(variable) != 0)
            rc = UPNP_E_GENERAL;
    }
    delete root;
    return rc;
}

// Key under which outstanding subscriptions and held events find each other. It is lowercased
// since devices may change the case of the callback path; a service without a device gives an
// empty string.
std::string CtrlPointControl::EventPathOf(Service *service)
{
    DeviceData *device = service ? service->GetDevice() : nullptr;
    if (!device)
        return std::string();
    std::string path = "/" + std::string(TextOf(device->GetUDN())) + "/" + TextOf(service->GetServiceId());
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 can be.
    for (char &c : path)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return path;
}

void CtrlPointControl::NoteSubscribeInFlight(Service *service)
{
    DeviceData *device = service ? service->GetDevice() : nullptr;
    if (!device)
        return;
    DlanAutoMutex guard(&lock);
    const uint32_t now = MGetTickCount();
    // An answer that never came (the task went first) must not keep events
    // waiting past the time the answer could still come in.
    std::erase_if(inFlight, [now](const InFlightSubscribe &f) {
        // Unsigned subtraction stays right when the tick counter wraps: since 0xFFFFFFF0 and now
        // 0x10 give 32.
        return static_cast<uint32_t>(now - f.since) > CtrlPointTimeLimits::SubscribeMs() + kHoldMs;
    });
    // The host of the description URL is stored to be compared with the address an early event
    // comes from.
    inFlight.push_back({TextOf(device->GetDescriptionUrlObject().GetHost()), EventPathOf(service), now});
}

// Removes one entry per answer, so two outstanding requests for the same path need two answers.
// The caller holds the lock.
void CtrlPointControl::ForgetSubscribeInFlight(const std::string &path)
{
    for (auto it = inFlight.begin(); it != inFlight.end(); ++it) {
        if (it->path == path) {
            inFlight.erase(it);
            return;
        }
    }
}

// Returns true if the event was kept, in which case the caller's 200 answer stands; false leads to
// a 412. The caller must hold the lock. The body is read only after every header check has passed.
bool CtrlPointControl::HoldEarlyEvent(UHttpRequest *request, UHttpRequestContext *context, const char *sid)
{
    const uint32_t now = MGetTickCount();
    // Expired events go first so that they do not use up the limit checked next.
    std::erase_if(held, [now](const HeldEvent &e) { return static_cast<uint32_t>(now - e.since) > kHoldMs; });
    if (!context || held.size() >= kMaxHeldEvents)
        return false;
    std::string path = TextOf(request->GetUrl().GetPath());
    for (char &c : path)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const char *sender = TextOf(context->GetRemoteAddr().GetIp());
    // Both the path and the sender must belong to a SUBSCRIBE still waiting for its answer; the
    // SID cannot be checked yet, so it is only stored.
    const bool awaited = std::any_of(inFlight.begin(), inFlight.end(), [&](const InFlightSubscribe &f) {
        return f.path == path && f.host == sender;
    });
    if (!awaited)
        return false;
    const UHttpHeaders &h = request->GetHeaders();
    const UString *nt = h.GetValue("NT");
    const UString *nts = h.GetValue("NTS");
    if (!nt || !nts || !LowerEquals(TextOf(nt), "upnp:event") || !LowerEquals(TextOf(nts), "upnp:propchange"))
        return false;
    // An event without a SEQ header counts as number 0; one that cannot be read is refused.
    uint32_t seq = 0;
    if (const UString *seqText = h.GetValue("SEQ")) {
        if (seqText->ToUInt32(seq, false) != 0)
            return false;
    }
    UHttpEntity *entity = request->GetEntity();
    UString text;
    if (!entity ||
        SoapReader::ReadAll(entity->GetContentStream(), text, UXmlParser::kDefaultMaxDocumentSize) != 0)
        return false;
    UPNP_LOG_DEBUG("event for a subscription not answered yet, held");
    // The text is kept unparsed, because parsing would change the service's state before the SID
    // is known to be ours.
    held.push_back({sid, path, seq, TextOf(text), now});
    return true;
}

void CtrlPointControl::DeliverHeldEvents(EventSubscriber *subscription, Service *service,
                                         const std::string &path)
{
    const std::string sid = TextOf(subscription->GetSid());
    const uint32_t now = MGetTickCount();
    std::vector<HeldEvent> mine;
    for (auto it = held.begin(); it != held.end();) {
        // The SID, now known, decides which events belong here. Others on the same path stay held
        // until they expire or are dropped.
        if (it->path == path && it->sid == sid && static_cast<uint32_t>(now - it->since) <= kHoldMs) {
            mine.push_back(*it);
            it = held.erase(it);
        } else {
            ++it;
        }
    }
    // Puts events back in the order they were sent: 2, 0, 1 becomes 0, 1, 2. Equal numbers keep
    // their order of arrival, and the second of two equal nonzero ones is then skipped as a
    // repeat.
    std::stable_sort(mine.begin(), mine.end(),
                     [](const HeldEvent &a, const HeldEvent &b) { return a.seq < b.seq; });
    for (const HeldEvent &e : mine) {
        if (!IsNewerSeq(subscription->GetSeq(), e.seq))
            continue;
        UString text;
        UPtrArray variables;
        // Each event is parsed and delivered before the next, as parsing overwrites the same state
        // variables; parsing all of them first would show listeners only the last values. A bad
        // event is skipped without stopping the rest.
        if (text.Construct(e.body.c_str()) != 0 || ParseEventBody(text, service, variables) != 0 ||
            variables.GetSize() == 0)
            continue;
        subscription->SetSeq(e.seq);
        for (int32_t i = 0; i < listeners.GetSize(); ++i)
            static_cast<MCtrlPointListener *>(listeners.GetAt(i))->OnEventNotify(service, &variables);
    }
}

void CtrlPointControl::DropHeldEvents(const std::string &path)
{
    // Removes every held event for the path, whatever its SID. The caller holds the lock.
    std::erase_if(held, [&path](const HeldEvent &e) { return e.path == path; });
}

// Turns away a request with an HTTP status and still returns 0; an error return means that no
// answer could be prepared. The checks run from host, method and SID to sender, path, sequence and
// finally body.
int32_t CtrlPointControl::ProcessEventRequest(UHttpRequest *request, UHttpRequestContext *context,
                                              UHttpResponse **response, const UPtrArray &ownAddresses)
{
    if (!request || !response)
        return UPNP_E_GENERAL;
    UString method;
    if (method.Assign(request->GetMethod()) != 0 || method.ToUppercase() != 0)
        return UPNP_E_GENERAL;
    // Replaces whatever response was passed in, so the pointer must be null or own an object that
    // can be deleted. The 200 made here stands unless a later step changes it.
    delete *response;
    *response = UHttpResponse::New(200, "OK", "HTTP/1.1");
    if (!*response)
        return UPNP_E_GENERAL;
    const UHttpHeaders &h = request->GetHeaders();
    if (!IsOwnHostHeader(h.GetValue("Host") ? TextOf(h.GetValue("Host")) : nullptr, ownAddresses)) {
        (*response)->SetStatus(400, "Bad Request", "HTTP/1.0");
        return 0;
    }
    if (std::strcmp(TextOf(method), "NOTIFY") != 0) {
        UPNP_LOG_DEBUG("ctrl point received bad http request");
        (*response)->SetStatus(412, "Precondition Failed", "HTTP/1.0");
        return 0;
    }

    // Held until the listeners have been called, so no other thread can remove the subscription
    // while its event is being handled.
    DlanAutoMutex guard(&lock);
    UPtrArray variables;
    const UString *sid = h.GetValue("SID");
    const UString *nt = h.GetValue("NT");
    const UString *nts = h.GetValue("NTS");
    EventSubscriber *subscription = nullptr;
    Service *service = nullptr;
    DeviceData *device = nullptr;
    if (!sid || FindSubscriberBySID(&subscription, TextOf(sid), nullptr) != 0 || !subscription) {
        // A device may send its first event before its answer to our
        // SUBSCRIBE has been read: the event waits for the answer.
        if (sid && HoldEarlyEvent(request, context, TextOf(sid)))
            return 0;
        // Not ours (or no longer): the device should end that subscription.
        UPNP_LOG_DEBUG("failed to FindSubscriber");
        (*response)->SetStatus(412, "Precondition Failed", "HTTP/1.0");
        return 0;
    }
    service = ServiceOf(subscription);
    device = service ? service->GetDevice() : nullptr;
    bool ok = device != nullptr;
    // Only the subscribed device may change what we hold of its state.
    if (ok && (!context || std::strcmp(TextOf(context->GetRemoteAddr().GetIp()),
                                       TextOf(device->GetDescriptionUrlObject().GetHost())) != 0)) {
        UPNP_LOG_DEBUG("event from another host");
        ok = false;
    }
    if (ok) {
        std::string path =
            "/" + std::string(TextOf(device->GetUDN())) + "/" + TextOf(service->GetServiceId());
        // The path must be the one CreateSubscribeHeader put into CALLBACK. The null tests come
        // first because the later terms read both headers.
        ok = nt && nts && LowerEquals(TextOf(request->GetUrl().GetPath()), path.c_str()) &&
             LowerEquals(TextOf(nt), "upnp:event") && LowerEquals(TextOf(nts), "upnp:propchange");
    }
    // Without a SEQ header this stays 0, which IsNewerSeq accepts.
    uint32_t seq = 0;
    if (ok) {
        if (const UString *seqText = h.GetValue("SEQ"))
            ok = seqText->ToUInt32(seq, false) == 0;
        // An older or repeated event is stale.
        if (ok && !IsNewerSeq(subscription->GetSeq(), seq))
            ok = false;
    }
    // Comes last because it changes the service's variables: an event that is foreign or stale
    // must have been refused by now. A body with no properties is refused too.
    if (ok && (ProcessHttpRequestBody(request, service, variables) != 0 || variables.GetSize() == 0)) {
        UPNP_LOG_DEBUG("failed to ProcessHttpRequestBody");
        ok = false;
    }
    // The SID is ours, so the answer is still 200: the event is ignored but the device keeps the
    // subscription, which a 412 would tell it to end.
    if (!ok) {
        UPNP_LOG_DEBUG("ctrl Point received bad request\r\n");
        (*response)->SetStatus(200, "OK", "HTTP/1.0");
        return 0;
    }
    // The event itself is the device's state now and is taken.
    const bool gap = subscription->HasSeq() && IsSeqGap(subscription->GetSeq(), seq);
    const std::string taken = TextOf(sid);
    // The gap had to be worked out before this line overwrites the last number. With 4 stored and
    // 7 arriving, event 7 is delivered and a new subscription follows.
    subscription->SetSeq(seq);
    for (int32_t i = 0; i < listeners.GetSize(); ++i)
        static_cast<MCtrlPointListener *>(listeners.GetAt(i))->OnEventNotify(service, &variables);
    // Runs after the listeners because it deletes the subscriber. The first event of the new
    // subscription carries the values of all evented variables, which makes up for the lost ones.
    if (gap)
        Resubscribe(service, taken);
    UPNP_LOG_DEBUG("=============== ReadyToResp ==============\r\n");
    return 0;
}
