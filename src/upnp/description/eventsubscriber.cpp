/*
 * Keeps event subscriptions linked to the lists that hold them, times their renewal and sends
 * event messages. Keepers and subscribers point at each other, and whichever side is destroyed
 * first removes itself from the other. With a renewer set, SetTimeout arms a timer whose callback
 * takes the global stack lock and asks the renewer to subscribe again. For delivery, Notify turns
 * evented state variables into a NOTIFY request and passes it to an HTTP task, which it reuses
 * while the task manager still holds it. ReadCallbackHeader supplies the delivery URLs, dropping
 * those the peer policy refuses.
 */
#include "upnp/description/eventsubscriber.h"

#include <arpa/inet.h>

#include <cstring>
#include <new>

#include "baseutility/httphelper.h"
#include "baseutility/logprinter.h"
#include "baseutility/uhttpmessage.h"
#include "baseutility/upnpresult.h"
#include "baseutility/uri.h"
#include "baseutility/usekernelobject.h"
#include "baseutility/utaskmanager.h"
#include "baseutility/uxml.h"
#include "baseutility/uxmlhelper.h"
#include "netif/localsubnet.h"
#include "platform_dependence/posix/mos.h"
#include "timer/threadtimer.h"
#include "upnp/httpclienttask/httpclienttask.h"
#include "upnp/description/service.h"
#include "upnp/description/statevariable.h"
#include "upnp/peer/peerpolicy.h"

namespace
{

constexpr char kEventNs[] = "urn:schemas-upnp-org:event-1-0";

} // namespace

uint64_t UpnpNowMs()
{
    // Widened before the multiplication, so the product is formed in 64 bits. The result moves in
    // steps of 1000 ms.
    return static_cast<uint64_t>(MGetTime()) * 1000;
}

// ------------------------------------------------------------------ keeper

EventSubscriberKeeper::~EventSubscriberKeeper()
{
    // RemoveKeeper edits only the subscriber's own data and does not call back into this list, so
    // the index stays valid during the walk.
    for (int32_t i = subscribers.GetSize() - 1; i >= 0; --i)
        static_cast<EventSubscriber *>(subscribers.GetAt(i))->RemoveKeeper(this);
    subscribers.RemoveAll();
}

int32_t EventSubscriberKeeper::AddSubscriber(EventSubscriber *subscriber)
{
    if (!subscriber)
        return UPNP_E_GENERAL;
    for (int32_t i = 0; i < subscribers.GetSize(); ++i) {
        if (subscribers.GetAt(i) == subscriber)
            return subscriber->AddKeeper(this);
    }
    if (subscribers.Add(subscriber) != 0)
        return UPNP_E_GENERAL;
    // Both sides or neither: a subscriber that does not know this list would
    // leave its entry dangling when deleted.
    if (subscriber->AddKeeper(this) != 0) {
        subscribers.RemoveAt(subscribers.GetSize() - 1, 1);
        return UPNP_E_GENERAL;
    }
    return 0;
}

// Drops the list entry only; RemoveFromKeepers, which calls this, empties the subscriber's side
// itself. A subscriber that is not listed still gives 0.
int32_t EventSubscriberKeeper::RemoveSubscriber(EventSubscriber *subscriber)
{
    if (!subscriber)
        return UPNP_E_GENERAL;
    for (int32_t i = subscribers.GetSize() - 1; i >= 0; --i) {
        if (subscribers.GetAt(i) == subscriber) {
            subscribers.RemoveAt(i, 1);
            break;
        }
    }
    return 0;
}

// -------------------------------------------------------------- subscriber

EventSubscriber *EventSubscriber::New(UTaskManager *manager, EventSubscriberKeeper *owner,
                                      const char *sidText, int64_t timeoutSeconds,
                                      MSubscriptionRenewer *renewer)
{
    auto *s = new (std::nothrow) EventSubscriber();
    if (s && s->Construct(manager, owner, sidText, timeoutSeconds, renewer) != 0) {
        delete s;
        return nullptr;
    }
    return s;
}

int32_t EventSubscriber::Construct(UTaskManager *manager, EventSubscriberKeeper *owner, const char *sidText,
                                   int64_t timeoutSeconds, MSubscriptionRenewer *renewer)
{
    keeper = owner;
    // Linked before the sid is built: if that fails, New deletes the object and the destructor
    // takes it out of the owner's list again.
    if (owner)
        owner->AddSubscriber(this);
    seq = 0;
    int32_t rc = sid.Construct(sidText);
    if (rc != 0) {
        UPNP_LOG_DEBUG("general error");
        return rc;
    }
    SetTimeout(timeoutSeconds);
    // Set after the timeout so that construction never arms the timer.
    controlPoint = renewer;
    taskManager = manager;
    return 0;
}

// Leaves the lists first so that no keeper holds a dead pointer, then kills the timer whose
// context is this object. Where a timer may be armed, delete the subscriber under g_pStackLock,
// because TimerCallback relies on that.
EventSubscriber::~EventSubscriber()
{
    RemoveFromKeepers();
    StopTimer();
    for (int32_t i = callbackUrls.GetSize() - 1; i >= 0; --i)
        delete static_cast<UString *>(callbackUrls.GetAt(i));
    callbackUrls.RemoveAll();
    keepers.RemoveAll();
}

// Takes 30 seconds off the grant: 1800 gives an interval of 1770000 ms, an expiry that far ahead
// and a timer at half of it, 885000 ms. For -1 the interval is -31000, which arms nothing, and
// expireTime is 0, which IsExpired reads as never.
int32_t EventSubscriber::SetTimeout(int64_t seconds)
{
    UPNP_LOG_DEBUG("subscribe set SetTimeout :%d", static_cast<int>(seconds));
    interval = (seconds - 30) * 1000;
    expireTime = seconds == -1 ? 0 : UpnpNowMs() + static_cast<uint64_t>(interval);
    // Without a renewer there is no timer. An old timer is stopped first because StartTimer
    // overwrites the handle.
    if (interval > 500 && controlPoint) {
        StopTimer();
        StartTimer();
    }
    return 0;
}

int32_t EventSubscriber::StartTimer()
{
    if (MTimerCreate(&timer) != 0 || !timer) {
        // Kept null after a failure, so that HasTimer and StopTimer see no timer.
        timer = nullptr;
        UPNP_LOG_ERROR("failed to create timer");
        return UPNP_E_GENERAL;
    }
    UPNP_LOG_DEBUG("subscribe set StartTimer :%d", static_cast<int>(interval / 2));
    if (MTimerSet(timer, static_cast<uint32_t>(interval / 2), 0, &EventSubscriber::TimerCallback, this) !=
        0) {
        UPNP_LOG_ERROR("failed to Start timer");
        MTimerFree(timer);
        timer = nullptr;
        return UPNP_E_GENERAL;
    }
    return 0;
}

int32_t EventSubscriber::StopTimer()
{
    if (!timer)
        return UPNP_E_GENERAL;
    MTimerKill(timer);
    int32_t rc = MTimerFree(timer);
    timer = nullptr;
    return rc;
}

void EventSubscriber::TimerCallback(void *context)
{
    // The timer thread calls us without the global stack lock, while host
    // threads and tasks may be deleting the subscriber (or the control point
    // behind it) under that lock. Take it, then make sure our timer was not
    // killed meanwhile: a deleted subscriber kills its timer first, so an
    // armed timer means the context is still alive.
    DlanAutoMutex guard(&g_pStackLock);
    if (!MTimerCurrentIsArmed())
        return;
    static_cast<EventSubscriber *>(context)->OnTimerExpired();
}

int32_t EventSubscriber::OnTimerExpired()
{
    if (!controlPoint)
        return 0;
    // The cast yields null when the keeper is gone or is not a Service, so the renewer can be
    // handed a null service.
    return controlPoint->Subscribe(dynamic_cast<Service *>(keeper), 0, host, 0);
}

int32_t EventSubscriber::AddKeeper(EventSubscriberKeeper *k)
{
    if (!k)
        return UPNP_E_GENERAL;
    for (int32_t i = 0; i < keepers.GetSize(); ++i) {
        if (keepers.GetAt(i) == k)
            return 0;
    }
    return keepers.Add(k) == 0 ? 0 : UPNP_E_GENERAL;
}

int32_t EventSubscriber::RemoveKeeper(EventSubscriberKeeper *k)
{
    if (!k)
        return UPNP_E_GENERAL;
    for (int32_t i = keepers.GetSize() - 1; i >= 0; --i) {
        if (keepers.GetAt(i) == k) {
            keepers.RemoveAt(i, 1);
            break;
        }
    }
    // keeper is the list given at construction, which OnTimerExpired uses as the service; clearing
    // it keeps a later renewal from touching a destroyed one.
    if (keeper == k)
        keeper = nullptr;
    return 0;
}

int32_t EventSubscriber::RemoveFromKeepers()
{
    // RemoveSubscriber touches only the keeper's list, so keepers does not shrink under this loop
    // and is emptied in one go afterwards.
    for (int32_t i = keepers.GetSize() - 1; i >= 0; --i)
        static_cast<EventSubscriberKeeper *>(keepers.GetAt(i))->RemoveSubscriber(this);
    keepers.RemoveAll();
    return 0;
}

int32_t EventSubscriber::AddCallbackUrl(const char *text)
{
    UString *copy = UString::New(text);
    if (!copy || callbackUrls.Add(copy) != 0) {
        delete copy;
        return UPNP_E_GENERAL;
    }
    return 0;
}

// Writes a propertyset with one property per evented variable, the name as tag and the value as
// text. Null and non-evented entries are skipped; if none remains the call fails, so Notify sends
// no empty event.
int32_t EventSubscriber::BuildNotifyBody(const UPtrArray &variables, UString &body) const
{
    UXmlElementNode *set = UXmlElementNode::NewNs("e", "propertyset");
    if (!set || set->SetNamespace("e", kEventNs) != 0) {
        delete set;
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    int32_t evented = 0;
    int32_t rc = 0;
    for (int32_t i = 0; rc == 0 && i < variables.GetSize(); ++i) {
        auto *variable = static_cast<const StateVariable *>(variables.GetAt(i));
        if (!variable || !variable->IsEvented(0))
            continue;
        UXmlElementNode *property = UXmlElementNode::NewNs("e", "property");
        if (!property || UXmlHelper::AddTextElement(property, TextOf(variable->GetName()),
                                                    TextOf(variable->GetValue()), nullptr) != 0) {
            delete property;
            rc = UPNP_E_GENERAL;
        } else if (set->AppendChild(property) != 0) {
            delete property;
            rc = UPNP_E_GENERAL;
        } else {
            ++evented;
        }
    }
    if (rc == 0 && evented == 0)
        rc = UPNP_E_GENERAL;
    if (rc == 0 && UXmlHelper::Serialize(set, body) != 0)
        rc = UPNP_E_GENERAL;
    delete set;
    return rc;
}

int32_t EventSubscriber::Notify(const UPtrArray &variables)
{
    // The body is built before a request exists, so a list without evented variables uses up no
    // sequence number.
    UString body;
    if (BuildNotifyBody(variables, body) != 0)
        return UPNP_E_GENERAL;
    if (callbackUrls.GetSize() == 0)
        return UPNP_E_GENERAL;
    UUrl target;
    if (target.Construct(TextOf(*static_cast<UString *>(callbackUrls.GetAt(0))), 1, 0) != 0 ||
        !target.IsValid())
        return UPNP_E_GENERAL;
    UHttpRequest *request = UHttpRequest::New(target, "NOTIFY", "HTTP/1.1");
    if (!request)
        return UPNP_E_GENERAL;
    UString sidHeader;
    UString seqText;
    UHttpHeaders &h = request->GetHeaders();
    // The "uuid:" prefix is added here, so sid must be stored without it on the sending side. SEQ
    // carries the value before the increment below, so the first event has 0. If a step fails, the
    // request is still ours to delete.
    if (sidHeader.Construct("uuid:") != 0 || sidHeader.AppendString(sid) != 0 ||
        UInt64ToString(seq, seqText) != 0 || h.SetHeader("Connection", "keep-alive", 1) != 0 ||
        h.SetHeader("Content-Type", "text/xml", 1) != 0 || h.SetHeader("NT", "upnp:event", 1) != 0 ||
        h.SetHeader("NTS", "upnp:propchange", 1) != 0 || h.SetHeader("SID", TextOf(sidHeader), 1) != 0 ||
        h.SetHeader("SEQ", TextOf(seqText), 1) != 0 || HttpHelper::SetBodyString(*request, body) != 0) {
        delete request;
        return UPNP_E_GENERAL;
    }
    // SEQ runs 0, 1, ... 4294967295 and then wraps to 1: 0 means "initial".
    if (++seq == 0)
        seq = 1;

    // The task belongs to the manager; it may have been deleted with the
    // manager's other tasks since the last event.
    if (notifyTask && taskManager && taskManager->Contains(notifyTask))
        return notifyTask->SendRequest(request) == 0 ? 0 : UPNP_E_GENERAL;
    // Forgotten before a new task is made, so that a failure below leaves null and not a stale
    // pointer.
    notifyTask = nullptr;
    HttpClientTask *task = HttpClientTask::New(request);
    if (!task) {
        UPNP_LOG_DEBUG("failed to new httpclienttask");
        return UPNP_E_GENERAL;
    }
    // Until Visit accepts the task it is ours to delete; afterwards the manager owns it and
    // notifyTask only refers to it.
    if (!taskManager || taskManager->Visit(task, nullptr, 50) != 0) {
        delete task;
        return UPNP_E_GENERAL;
    }
    notifyTask = task;
    return 0;
}

// ---------------------------------------------------------- callback check

int32_t ReadCallbackHeader(const char *header, uint32_t localAddress, uint32_t mask,
                           EventSubscriber &subscriber)
{
    if (!header || header[0] != '<')
        return 0;
    const int32_t length = static_cast<int32_t>(std::strlen(header));
    int32_t kept = 0;
    // For "<ab><cd>", length 8: open is 0 and ">" is at 3, so the text is the 2 characters from 1,
    // "ab". open becomes 4, the next ">" is at 7 and gives "cd", then open is 8 and the loop ends.
    // A last URL without ">" is dropped.
    for (int32_t open = 0; open < length;) {
        const char *close = std::strchr(header + open + 1, '>');
        if (!close)
            break;
        int32_t end = static_cast<int32_t>(close - header);
        UString text;
        UUrl url;
        if (text.ConstructN(header + open + 1, end - open - 1) == 0 && text.GetSize() > 0 &&
            url.Construct(TextOf(text), 1, 0) == 0 && IsAcceptableCallbackUrl(url, localAddress, mask) &&
            subscriber.AddCallbackUrl(TextOf(text)) == 0)
            ++kept;
        open = end + 1;
    }
    return kept;
}

int32_t ReadCallbackHeader(const char *header, const char *localAddress, EventSubscriber &subscriber)
{
    LocalSubnet subnet;
    // Without a known subnet there is nothing to judge the URLs by, so none is kept.
    if (!localAddress || LookupLocalSubnet(localAddress, subnet) != 0)
        return 0;
    return ReadCallbackHeader(header, subnet.address, subnet.mask, subscriber);
}
