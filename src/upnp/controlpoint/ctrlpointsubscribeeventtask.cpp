/*
 * Carries one subscription request from connect to answer. OnIdle connects, DoRun steps the
 * exchange and watches the time limit, and ProcessResponse or OnError delivers the outcome. These
 * outcomes pass through Report, whose flag lets only the first reach the owner. Once something has
 * been reported, the next OnIdle ends the task.
 */
#include "upnp/controlpoint/ctrlpointsubscribeeventtask.h"

#include <new>

#include "baseutility/logprinter.h"
#include "baseutility/upnpresult.h"
#include "platform_dependence/posix/mos.h"
#include "upnp/controlpoint/mctrlpointtaskowner.h"
#include "upnp/description/device.h"
#include "upnp/description/service.h"

CtrlPointSubscribeEventTask *CtrlPointSubscribeEventTask::New(UHttpRequest *request,
                                                              MCtrlPointTaskOwner *owner, Service *service,
                                                              MSubscriberHost *host, int32_t caller)
{
    auto *task = new (std::nothrow) CtrlPointSubscribeEventTask(owner, service, host, caller);
    if (!task) {
        // The request was handed over with the call, so it is freed even when no task could be
        // made.
        delete request;
        return nullptr;
    }
    task->SetRequest(request);
    if (service && service->GetDevice())
        service->GetDevice()->AddTask(task);
    return task;
}

CtrlPointSubscribeEventTask::~CtrlPointSubscribeEventTask()
{
    Stop();
}

int32_t CtrlPointSubscribeEventTask::Report(int32_t error, UHttpResponse *response)
{
    if (reported)
        return 0;
    // Set before the owner is called, so a nested or later report returns 0 without a second
    // answer.
    reported = 1;
    return owner ? owner->ProcessSubscribeResponse(error, response, service, host, caller) : 0;
}

int32_t CtrlPointSubscribeEventTask::DoRun()
{
    bool running =
        GetState() == kStateSendHead || GetState() == kStateSendBody || GetState() == kStateReceive;
    // Unsigned subtraction keeps the elapsed time right when the tick counter wraps: start
    // 0xFFFFFF00 and now 0x100 give 512 ms.
    if (running &&
        static_cast<uint32_t>(MGetTickCount() - exchangeStart) > CtrlPointTimeLimits::SubscribeMs()) {
        UPNP_LOG_ERROR("subscription request timed out");
        CloseConnection();
        Report(UPNP_E_GENERAL, nullptr);
        Reset();
        SetRequest(nullptr);
        return 0;
    }
    int32_t rc = 0;
    for (int32_t i = 0; i < kStatesPerPass; ++i) {
        int32_t before = GetState();
        rc = CHttpClient::DoRun();
        // An unchanged state means this step made no progress, so the rest waits for the next run.
        if (rc != 0 || GetState() == before)
            break;
    }
    return rc;
}

int32_t CtrlPointSubscribeEventTask::ProcessResponse(int32_t error, UHttpRequest *, UHttpResponse *response)
{
    return Report(error, response);
}

int32_t CtrlPointSubscribeEventTask::OnError(int32_t)
{
    return Report(UPNP_E_GENERAL, nullptr);
}

int32_t CtrlPointSubscribeEventTask::OnIdle()
{
    // After the exchange the client holds no request: the task ends.
    if (reported || !request)
        return UPNP_E_TASK_FINISHED;
    exchangeStart = MGetTickCount();
    if (Connect() != 0) {
        // A subscription that cannot even be sent is still answered, so the
        // party that asked does not wait for good.
        Report(UPNP_E_GENERAL, nullptr);
        return UPNP_E_TASK_FINISHED;
    }
    return 0;
}
