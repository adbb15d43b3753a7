/*
 * Sends SOAP actions to a device one at a time as HTTP POSTs and reports their outcomes to the
 * owner. New takes the first action and AddAction queues more; OnIdle writes the request for the
 * current one, and ProcessResponse reports it, deletes it and moves the next one up. Entries
 * pushed out of a full queue wait in dropped until DoRun reports them as failed. Once the task is
 * built, the current action and both lists change only under its lock.
 */
#include "upnp/controlpoint/ctrlpointinvokeactiontask.h"

#include <cstring>
#include <new>
#include <string>

#include "baseutility/httphelper.h"
#include "baseutility/logprinter.h"
#include "baseutility/umemorystream.h"
#include "baseutility/upnpresult.h"
#include "baseutility/utaskmanager.h"
#include "platform_dependence/posix/mos.h"
#include "upnp/description/action.h"
#include "upnp/controlpoint/mctrlpointtaskowner.h"
#include "upnp/description/device.h"
#include "upnp/description/service.h"

namespace
{

const char kUserAgent[] = "Nerith UPnP 1.0, DLNADOC/1.50";
const char kContentType[] = "text/xml; charset=\"utf-8\"";

} // namespace

// On success the task owns the action; on null it is still the caller's.
CtrlPointInvokeActionTask *CtrlPointInvokeActionTask::New(const UUrl &controlUrl, MCtrlPointTaskOwner *owner,
                                                          Action *action, int32_t tag, CTaskKeeper *keeper,
                                                          UTaskBase **taskOut)
{
    auto *task = new (std::nothrow) CtrlPointInvokeActionTask(owner);
    if (task && task->Construct(controlUrl, action, tag, keeper, taskOut) != 0) {
        // The caller keeps the action when no task could take it.
        task->currentAction = nullptr;
        // The destructor calls the owner's RemoveInvokeTask even when Construct failed before
        // AddInvokeTask, so the owner must bear a task it was never given.
        delete task;
        return nullptr;
    }
    return task;
}

int32_t CtrlPointInvokeActionTask::Construct(const UUrl &controlUrl, Action *action, int32_t tag,
                                             CTaskKeeper *keeper, UTaskBase **taskOut)
{
    if (!action)
        return UPNP_E_GENERAL;
    currentUrl = UUrl::NewCopy(controlUrl);
    if (!currentUrl)
        return UPNP_E_GENERAL;
    // What can fail lies above, so neither the owner nor a keeper hears of a task that was not
    // completed.
    currentAction = action;
    currentTag = tag;
    if (owner)
        owner->AddInvokeTask(this);
    Service *service = action->GetService();
    if (service && service->GetDevice())
        service->GetDevice()->AddTask(this);
    if (keeper)
        keeper->AddTask(this);
    if (taskOut)
        *taskOut = this;
    return 0;
}

// Deletes the actions still held without reporting them; whoever wants them answered calls
// TakeUnanswered first.
CtrlPointInvokeActionTask::~CtrlPointInvokeActionTask()
{
    Stop();
    if (owner)
        owner->RemoveInvokeTask(this);
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    DropCurrent();
    if (pending.GetSize() > 0)
        UPNP_LOG_ERROR("===============unreasonable quit task with %d new actions", pending.GetSize());
    for (UPtrArray *list : {&pending, &dropped}) {
        for (int32_t i = list->GetSize() - 1; i >= 0; --i) {
            auto *entry = static_cast<PendingAction *>(list->GetAt(i));
            delete entry->action;
            delete entry->url;
            delete entry;
        }
        list->RemoveAll();
    }
}

// Closes the task to new actions: AddAction refuses from here on, while those already queued still
// go out.
int32_t CtrlPointInvokeActionTask::AddKeeper(CTaskKeeper *keeper)
{
    closed = 1;
    return UTaskBase::AddKeeper(keeper);
}

// Returning 0 means queued, not sent, and the task then owns both action and URL. On an error both
// stay with the caller, who may use another task.
int32_t CtrlPointInvokeActionTask::AddAction(Action *action, UUrl *controlUrl, int32_t tag)
{
    if (!action || !controlUrl || GetState() == kStateEnded || closed)
        return UPNP_E_GENERAL;
    const char *name = TextOf(action->GetName());
    // These two join only an idle task; other names may queue behind a running exchange.
    if ((std::strcmp(name, "Browse") == 0 || std::strcmp(name, "Search") == 0) && GetState() != kStateIdle)
        return UPNP_E_GENERAL;
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    // Passes while no host and port are known. Hosts are compared as text, so one device under a
    // name and under its number counts as two.
    if (port != 0 && host.GetSize() > 0 &&
        (std::strcmp(TextOf(controlUrl->GetHost()), TextOf(host)) != 0 || controlUrl->GetPort() != port)) {
        UPNP_LOG_DEBUG("not the same remote ip and port");
        return UPNP_E_GENERAL;
    }
    // With SetVolume current, another SetVolume may queue but SetMute is refused.
    if (currentAction && std::strcmp(TextOf(currentAction->GetName()), name) != 0)
        return UPNP_E_GENERAL;
    // An exchange that has already run this long may never be answered, so nothing more is queued
    // behind it.
    if (currentAction && ExchangeRunning() &&
        static_cast<uint32_t>(MGetTickCount() - exchangeStart) > kQueueBehindMs)
        return UPNP_E_GENERAL;
    if (pending.GetSize() >= kMaxPending) {
        UPNP_LOG_FATAL("[not fatal] can't add more adtion name = [%s]",
                       currentAction ? TextOf(currentAction->GetName()) : "");
        // A full queue gives up its oldest entry for the new one. The oldest is only moved here;
        // the next DoRun tells the owner.
        void *oldest = pending.GetAt(0);
        pending.RemoveAt(0, 1);
        if (dropped.Add(oldest) != 0) {
            auto *entry = static_cast<PendingAction *>(oldest);
            delete entry->action;
            delete entry->url;
            delete entry;
        }
    }
    auto *entry = new (std::nothrow) PendingAction{action, controlUrl, tag};
    if (!entry || pending.Add(entry) != 0) {
        // Frees the wrapper alone, as action and URL go back to the caller.
        delete entry;
        return UPNP_E_GENERAL;
    }
    return 0;
}

// The caller holds the lock. Both pointers are cleared, so a second call does nothing.
void CtrlPointInvokeActionTask::DropCurrent()
{
    delete currentAction;
    currentAction = nullptr;
    delete currentUrl;
    currentUrl = nullptr;
}

int32_t CtrlPointInvokeActionTask::TakeNextAction()
{
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    // A request still set was written from the current action, which DropCurrent would delete.
    if (request || pending.GetSize() == 0)
        return UPNP_E_GENERAL;
    DropCurrent();
    auto *entry = static_cast<PendingAction *>(pending.GetAt(0));
    pending.RemoveAt(0, 1);
    currentAction = entry->action;
    currentUrl = entry->url;
    currentTag = entry->tag;
    // Only the wrapper goes; its action and URL now belong to the task as the current ones.
    delete entry;
    return 0;
}

// Writes the POST for the current action, taking the oldest queued one when there is none. It also
// fails when there is nothing to send; OnIdle tells that case by currentAction being null.
int32_t CtrlPointInvokeActionTask::SetRequstStream()
{
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    if ((!currentAction || !currentUrl) && TakeNextAction() != 0)
        return UPNP_E_GENERAL;
    if (!currentAction || !currentUrl)
        return UPNP_E_GENERAL;
    SetRequest(nullptr);
    UHttpRequest *r = UHttpRequest::New(*currentUrl, "POST", "HTTP/1.1");
    if (!r)
        return UPNP_E_GENERAL;
    UMemoryStream *body = nullptr;
    uint64_t size = 0;
    if (currentAction->FormatSoapRequest(&body) != 0 || !body || body->GetSize(&size) != 0 || size == 0) {
        delete body;
        delete r;
        return UPNP_E_GENERAL;
    }
    // The body is read from its start when sent.
    body->SeekRead(0);
    if (HttpHelper::SetEntity(*r, body, size) != 0) {
        delete r;
        return UPNP_E_GENERAL;
    }
    // The value is quoted, as in "urn:schemas-upnp-org:service:RenderingControl:1#SetVolume";
    // without a service it is "#SetVolume".
    std::string soapAction = "\"";
    if (Service *service = currentAction->GetService())
        soapAction += TextOf(service->GetServiceType());
    else
        UPNP_LOG_DEBUG("action without service");
    soapAction += "#";
    soapAction += TextOf(currentAction->GetName());
    soapAction += "\"";
    UHttpHeaders &h = r->GetHeaders();
    std::string hostValue =
        std::string(TextOf(currentUrl->GetHost())) + ":" + std::to_string(currentUrl->GetPort());
    if (h.SetHeader("Host", hostValue.c_str(), 0) != 0) {
        UPNP_LOG_DEBUG("failed to construct strHost");
        delete r;
        return UPNP_E_GENERAL;
    }
    h.SetHeader("SOAPAction", soapAction.c_str(), 0);
    h.SetHeader("Content-Type", kContentType, 0);
    h.SetHeader("Connection", "close", 0);
    h.SetHeader("User-Agent", kUserAgent, 0);
    if (owner && owner->GetUuid().GetSize() > 0) {
        UPNP_LOG_DEBUG("current dmc uuid is %s", TextOf(owner->GetUuid()));
        h.SetHeader("DMC_UUID", TextOf(owner->GetUuid()), 1);
    }
    if (currentAction->GetAccessPincode().GetSize() > 0)
        h.SetHeader("Access-Pincode", TextOf(currentAction->GetAccessPincode()), 0);
    h.SetHeader("Content-Length", std::to_string(size).c_str(), 1);
    SetRequest(r);
    return 0;
}

// Hands every action over to the caller, oldest first: with A current, B dropped and C and D
// pending, out gets A, B, C, D. Emptying the lists keeps the destructor from deleting what the
// caller now owns.
int32_t CtrlPointInvokeActionTask::TakeUnanswered(std::vector<Unanswered> &out)
{
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    if (currentAction)
        out.push_back({currentAction, currentTag});
    // An answer that still comes in finds no current action, and ProcessResponse returns without a
    // report.
    currentAction = nullptr;
    delete currentUrl;
    currentUrl = nullptr;
    for (UPtrArray *list : {&dropped, &pending}) {
        for (int32_t i = 0; i < list->GetSize(); ++i) {
            auto *entry = static_cast<PendingAction *>(list->GetAt(i));
            out.push_back({entry->action, entry->tag});
            delete entry->url;
            delete entry;
        }
        list->RemoveAll();
    }
    SetRequest(nullptr);
    closed = 1;
    return 0;
}

// While this is false, neither the time limit in DoRun nor the queueing limit in AddAction
// applies.
bool CtrlPointInvokeActionTask::ExchangeRunning() const
{
    int32_t state = GetState();
    return state == kStateSendHead || state == kStateSendBody || state == kStateReceive;
}

void CtrlPointInvokeActionTask::ReportDropped()
{
    // Entries are moved out under the lock and reported without it, so AddAction is not held up
    // while the owner runs. The owner must not keep the action, which is deleted right after.
    UPtrArray taken;
    {
        UseKernelObject *lock = this;
        DlanAutoMutex guard(&lock);
        taken.Append(dropped);
        dropped.RemoveAll();
    }
    for (int32_t i = 0; i < taken.GetSize(); ++i) {
        auto *entry = static_cast<PendingAction *>(taken.GetAt(i));
        if (owner)
            owner->ProcessActionResponse(UPNP_E_GENERAL, nullptr, entry->action, entry->tag, this);
        delete entry->action;
        delete entry->url;
        delete entry;
    }
}

int32_t CtrlPointInvokeActionTask::DoRun()
{
    // Done first, so displaced actions are answered even while the current exchange is stuck.
    ReportDropped();
    // A peer that takes the request and never answers would hold the action
    // (and every action behind it) for good.
    if (ExchangeRunning() &&
        static_cast<uint32_t>(MGetTickCount() - exchangeStart) > CtrlPointTimeLimits::ActionMs()) {
        UPNP_LOG_ERROR("action timed out");
        CloseConnection();
        // Fails this action only; the task lives on and the queue moves up. The Reset below also
        // covers UPNP_E_CONTINUE, after which ProcessResponse does not reset the client.
        ProcessResponse(UPNP_E_GENERAL, request, nullptr);
        Reset();
        return 0;
    }
    int32_t rc = 0;
    for (int32_t i = 0; i < kStatesPerPass; ++i) {
        int32_t before = GetState();
        rc = CHttpClient::DoRun();
        if (rc != 0 || GetState() == before)
            break;
    }
    return rc;
}

int32_t CtrlPointInvokeActionTask::ProcessResponse(int32_t error, UHttpRequest *, UHttpResponse *response)
{
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    if (!currentAction)
        return UPNP_E_GENERAL;
    UInputStream *body = nullptr;
    if (error == 0 && response) {
        // A SOAP fault comes with status 500: the action gets that code and reason, but error
        // stays 0 and the body is still passed on for the owner to read.
        if (response->GetStatus() >= 300)
            currentAction->SetError(static_cast<uint32_t>(response->GetStatus()),
                                    TextOf(response->GetReason()));
        UHttpEntity *entity = response->GetEntity();
        body = entity ? entity->GetContentStream() : nullptr;
    }
    int32_t r = owner ? owner->ProcessActionResponse(error, body, currentAction, currentTag, this) : 0;
    // UPNP_E_CONTINUE keeps the action and its URL, so a later OnIdle writes its request anew. Any
    // other result, including the 0 used without an owner, ends the action.
    if (r != UPNP_E_CONTINUE) {
        DropCurrent();
        Reset();
        TakeNextAction();
    }
    return r;
}

// The kind of error is not told apart; the current action is answered as failed.
int32_t CtrlPointInvokeActionTask::OnError(int32_t)
{
    UPNP_LOG_ERROR("client http err");
    return ProcessResponse(UPNP_E_GENERAL, request, nullptr);
}

int32_t CtrlPointInvokeActionTask::OnIdle()
{
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    // A failure without a current action just means the queue is empty.
    if (SetRequstStream() != 0 && currentAction) {
        // An action whose request cannot be written is still answered.
        ProcessResponse(UPNP_E_GENERAL, request, nullptr);
        return 0;
    }
    if (request) {
        // Taken before Connect, so the time spent connecting counts towards the limit once sending
        // begins.
        exchangeStart = MGetTickCount();
        if (Connect() != 0)
            ProcessResponse(UPNP_E_GENERAL, request, nullptr);
    }
    return 0;
}
