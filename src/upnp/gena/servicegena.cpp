// A hosted service's GENA side: SUBSCRIBE, renewal and UNSUBSCRIBE, the
// LastChange value, and the event task that expires subscribers and sends
// queued events.
#include <cstring>
#include <new>
#include <string>

#include "baseutility/logprinter.h"
#include "baseutility/uhttpmessage.h"
#include "baseutility/upnpresult.h"
#include "baseutility/uri.h"
#include "baseutility/utaskmanager.h"
#include "baseutility/uxml.h"
#include "baseutility/uxmlhelper.h"
#include "upnp/description/eventsubscriber.h"
#include "upnp/description/service.h"
#include "upnp/gena/serviceeventtask.h"
#include "upnp/ssdp/upnpmessagehelper.h"
#include "upnp/description/statevariable.h"

namespace
{

EventSubscriber *SubscriberAt(const UPtrArray &list, int32_t i)
{
    return static_cast<EventSubscriber *>(list.GetAt(i));
}

// Shared refusal for a SUBSCRIBE, renewal or cancel that cannot be honoured. It sets only the
// status line; the caller still returns its own error code.
void Refuse412(UHttpResponse *response)
{
    response->SetStatus(412, "Precondition Failed", "HTTP/1.0");
}

// Takes the subscriber out of the list before deleting it, so that the loop
// over the list never depends on the destructor's bookkeeping.
void DeleteSubscriberAt(UPtrArray &list, int32_t i)
{
    EventSubscriber *s = SubscriberAt(list, i);
    list.RemoveAt(i, 1);
    delete s;
}

// The host a subscriber's events go to: that of its first callback URL, the
// one its NOTIFYs are sent to. Empty when it has none that reads.
std::string CallbackHostOf(const EventSubscriber &s)
{
    // No callback URL, or a first one that does not parse, gives an empty host.
    // CallbackHostHasRoom compares these strings, so subscribers without a readable host count
    // together as if they shared one.
    if (s.GetCallbackUrls().GetSize() == 0)
        return std::string();
    UUrl url;
    if (url.Construct(TextOf(*static_cast<UString *>(s.GetCallbackUrls().GetAt(0))), 1, 0) != 0 ||
        !url.IsValid())
        return std::string();
    return TextOf(url.GetHost());
}

} // namespace

Service::ServiceEventTask::~ServiceEventTask()
{
    // The task is stopped before the service's pointer is cleared. That pointer is cleared only if
    // it still names this task: after DropEventTask it is already null, and a task that failed to
    // start was never stored there.
    Stop();
    if (service && service->eventTask == this)
        service->eventTask = nullptr;
}

int32_t Service::ServiceEventTask::DoRun()
{
    // Expired subscribers go first, so that the events sent next are not offered to a subscription
    // that has already run out.
    if (!service)
        return 0;
    service->DropExpiredSubscribers(UpnpNowMs());
    service->SendPendingEvents();
    return 0;
}

void Service::ClearEventing()
{
    // Removing from the end means no remaining entry has to shift, and the index stays valid until
    // the list is empty.
    while (subscribers.GetSize() > 0)
        DeleteSubscriberAt(subscribers, subscribers.GetSize() - 1);
    // The queue points into the state table, which the caller empties next.
    eventQueue.RemoveAll();
}

void Service::DropEventTask()
{
    if (!eventTask)
        return;
    // The member is cleared and the task detached before the delete, so the destructor finds no
    // link back to itself and nothing keeps a pointer to the freed task.
    ServiceEventTask *task = eventTask;
    eventTask = nullptr;
    task->Detach();
    delete task;
}

// Handles a SUBSCRIBE without a SID. The cheap checks on the count and the header come first; then
// the subscriber is built, its SID and timeout go on the response, and it gets its first NOTIFY.
// From its creation on, each failure path here deletes the subscriber. The event task is started
// only once a subscription has got through all of this, and later ones share it.
int32_t Service::ProcessNewSubscription(UTaskManager *taskManager, const char *callbackHeader,
                                        int32_t timeoutSeconds, UHttpResponse *response,
                                        const char *localAddress)
{
    if (!response)
        return UPNP_E_GENERAL;
    if (subscribers.GetSize() >= kMaxSubscribers) {
        UPNP_LOG_DEBUG("not allow any more subscriber");
        response->SetStatus(500, "Internal Server Error", "HTTP/1.0");
        return UPNP_E_GENERAL;
    }
    if (!callbackHeader || std::strlen(callbackHeader) > static_cast<size_t>(kMaxCallbackLength) ||
        callbackHeader[0] != '<') {
        Refuse412(response);
        return UPNP_E_GENERAL;
    }

    UString sid;
    UPnPMessageHelper::MakeUuid(sid);
    UPNP_LOG_DEBUG("======= strSid = %s", TextOf(sid));
    EventSubscriber *subscriber =
        EventSubscriber::New(taskManager, this, TextOf(sid), timeoutSeconds, nullptr);
    if (!subscriber) {
        UPNP_LOG_DEBUG("alloc EventSubscriber failed");
        return UPNP_E_GENERAL;
    }

    if (ReadCallbackHeader(callbackHeader, localAddress, *subscriber) == 0) {
        UPNP_LOG_DEBUG("no acceptable callback url");
        Refuse412(response);
        delete subscriber;
        return UPNP_E_GENERAL;
    }
    // This can run only after ReadCallbackHeader, because the host is taken from the callback URLs
    // that call stored in the subscriber.
    if (!CallbackHostHasRoom(*subscriber)) {
        UPNP_LOG_DEBUG("callback host holds its share of subscriptions");
        response->SetStatus(500, "Internal Server Error", "HTTP/1.0");
        delete subscriber;
        return UPNP_E_GENERAL;
    }

    UPnPMessageHelper::SetSid(*response, TextOf(sid));
    if (UPnPMessageHelper::SetTimeout(*response, static_cast<uint32_t>(timeoutSeconds)) != 0)
        UPNP_LOG_DEBUG("failed to settimeout");

    // LastChange is rebuilt from the whole state table before the first NOTIFY, so a new
    // subscriber starts from the current values and not from the last difference.
    UpdateLastChange(stateVariables);
    if (subscriber->Notify(stateVariables) != 0) {
        UPNP_LOG_DEBUG("failed to notify");
        Refuse412(response);
        delete subscriber;
        return UPNP_E_GENERAL;
    }
    // With an empty list UpdateLastChange only takes LastChange off eventQueue; the text set above
    // stays in the variable.
    UPtrArray none;
    UpdateLastChange(none);

    if (!eventTask) {
        auto *task = new (std::nothrow) ServiceEventTask(this);
        if (!task || !taskManager || taskManager->Visit(task, nullptr, 50) != 0) {
            delete task;
            UPNP_LOG_DEBUG("failed to new event task");
            Refuse412(response);
            delete subscriber;
            return UPNP_E_GENERAL;
        }
        eventTask = task;
    }
    return 0;
}

// Counts the other subscriptions whose events go to the same host. The subscriber being judged is
// skipped by address, so the result is the same whether or not it is in the list already. With a
// limit of N, the Nth subscription still passes (N - 1 others held) and the next one does not.
bool Service::CallbackHostHasRoom(const EventSubscriber &subscriber) const
{
    const std::string host = CallbackHostOf(subscriber);
    int32_t held = 0;
    for (int32_t i = 0; i < subscribers.GetSize(); ++i) {
        const EventSubscriber *other = SubscriberAt(subscribers, i);
        if (other != &subscriber && CallbackHostOf(*other) == host)
            ++held;
    }
    return held < kMaxSubscribersPerHost;
}

int32_t Service::RenewSubscription(const char *sid, int32_t timeoutSeconds, UHttpResponse *response)
{
    if (!response)
        return UPNP_E_GENERAL;
    // A null sid skips the loop and ends in the 412 below, as an unknown one does. The match is
    // exact, including letter case.
    for (int32_t i = 0; sid && i < subscribers.GetSize(); ++i) {
        EventSubscriber *s = SubscriberAt(subscribers, i);
        if (std::strcmp(TextOf(s->GetSid()), sid) != 0)
            continue;
        s->SetTimeout(timeoutSeconds);
        UPnPMessageHelper::SetSid(*response, sid);
        if (UPnPMessageHelper::SetTimeout(*response, static_cast<uint32_t>(timeoutSeconds)) != 0)
            UPNP_LOG_DEBUG("failed to settimeout");
        return 0;
    }
    Refuse412(response);
    return UPNP_E_GENERAL;
}

// Ends the subscription with this SID. On success the response is left as the caller prepared it;
// only a missing or unknown SID changes its status.
int32_t Service::ProcessCancelSubscription(const char *sid, UHttpResponse *response)
{
    if (!response)
        return UPNP_E_GENERAL;
    for (int32_t i = 0; sid && i < subscribers.GetSize(); ++i) {
        if (std::strcmp(TextOf(SubscriberAt(subscribers, i)->GetSid()), sid) == 0) {
            DeleteSubscriberAt(subscribers, i);
            return 0;
        }
    }
    UPNP_LOG_ERROR("refResponse.SetStatus(412, \"Precondition failed\");");
    Refuse412(response);
    return UPNP_E_GENERAL;
}

// Writes the evented variables into LastChange as one XML text and queues LastChange for sending.
// A variable Volume holding 12 becomes an element Volume with val 12, inside InstanceID with val
// 0, inside Event. An empty list is a separate request: it only removes LastChange from the queue.
// Services without a LastChange variable get an error and nothing changes.
int32_t Service::UpdateLastChange(const UPtrArray &variables)
{
    StateVariable *lastChange = FindStateVariable("LastChange");
    if (!lastChange)
        return UPNP_E_GENERAL;
    // The index of LastChange in the queue, or -1. It serves both the removal and the check that
    // keeps a second update from queueing the variable twice.
    int32_t queued = -1;
    for (int32_t i = 0; i < eventQueue.GetSize(); ++i) {
        if (eventQueue.GetAt(i) == lastChange)
            queued = i;
    }
    if (variables.GetSize() == 0) {
        if (queued >= 0)
            eventQueue.RemoveAt(queued, 1);
        return 0;
    }

    int32_t rc = 0;
    UXmlElementNode *event = UXmlElementNode::NewNs(nullptr, "Event");
    UXmlElementNode *instance = UXmlElementNode::NewNs(nullptr, "InstanceID");
    if (!event || !instance || instance->SetAttribute("val", "0") != 0 || event->AppendChild(instance) != 0) {
        // Until AppendChild succeeds the instance element has no parent to free it, so it is freed
        // here. The event element is freed at the common exit further down, on failure as well as
        // success.
        delete instance;
        rc = UPNP_E_GENERAL;
    }
    for (int32_t i = 0; rc == 0 && i < variables.GetSize(); ++i) {
        auto *variable = static_cast<const StateVariable *>(variables.GetAt(i));
        if (!variable || !variable->IsEvented(1))
            continue;
        UXmlElementNode *e = UXmlElementNode::NewNs(nullptr, TextOf(variable->GetName()));
        if (!e || e->SetAttribute("val", TextOf(variable->GetValue())) != 0 ||
            instance->AppendChild(e) != 0) {
            delete e;
            rc = UPNP_E_GENERAL;
        }
    }
    UString text;
    if (rc == 0 && UXmlHelper::Serialize(event, text) != 0)
        rc = UPNP_E_GENERAL;
    // LastChange is a plain string variable: SetValue takes any text.
    if (rc == 0 && lastChange->SetValue(TextOf(text)) != 0)
        rc = UPNP_E_GENERAL;
    if (rc == 0 && queued < 0 && eventQueue.Add(lastChange) != 0)
        rc = UPNP_E_GENERAL;
    delete event;
    if (rc != 0)
        UPNP_LOG_DEBUG("general error");
    return rc;
}

// Moves the due variables out of eventQueue and sends them together, so each subscriber gets one
// Notify call for the batch. Variables not yet due stay queued for a later run of the task.
int32_t Service::SendPendingEvents()
{
    UPtrArray due;
    for (int32_t i = 0; i < eventQueue.GetSize();) {
        auto *variable = static_cast<StateVariable *>(eventQueue.GetAt(i));
        if (variable->IsEventDue() == 1) {
            due.Add(variable);
            // The index is not advanced after a removal, because the next entry has just moved
            // into this place.
            eventQueue.RemoveAt(i, 1);
        } else {
            ++i;
        }
    }
    if (due.GetSize() == 0)
        return 0;
    const uint64_t now = UpnpNowMs();
    for (int32_t i = 0; i < subscribers.GetSize();) {
        EventSubscriber *s = SubscriberAt(subscribers, i);
        // The expiry test comes first, so an expired subscriber is deleted without being notified.
        // One failed Notify is enough to drop a subscriber, which keeps the others from waiting on
        // it again with the next batch.
        if (s->IsExpired(now) || s->Notify(due) != 0)
            DeleteSubscriberAt(subscribers, i);
        else
            ++i;
    }
    return 0;
}

int32_t Service::DropExpiredSubscribers(uint64_t nowMs)
{
    // Walking backwards lets entries be deleted on the way: only those already checked shift.
    for (int32_t i = subscribers.GetSize() - 1; i >= 0; --i) {
        if (SubscriberAt(subscribers, i)->IsExpired(nowMs))
            DeleteSubscriberAt(subscribers, i);
    }
    return 0;
}
