// Sends one GENA SUBSCRIBE or UNSUBSCRIBE that the control point built and
// reports the answer, a failure or the time-out once.
#ifndef UPNP_CONTROLPOINT_CTRLPOINTSUBSCRIBEEVENTTASK_H
#define UPNP_CONTROLPOINT_CTRLPOINTSUBSCRIBEEVENTTASK_H

#include <cstdint>

#include "upnp/httpclient/chttpclient.h"

class MCtrlPointTaskOwner;
class MSubscriberHost;
class Service;

class CtrlPointSubscribeEventTask : public CHttpClient
{
public:
    // Upper bound on the state steps in one DoRun; a pass ends sooner on a non-zero result or an
    // unchanged state.
    static constexpr int32_t kStatesPerPass = 6;

    // Takes the request.
    static CtrlPointSubscribeEventTask *New(UHttpRequest *request, MCtrlPointTaskOwner *owner,
                                            Service *service, MSubscriberHost *host, int32_t caller);
    ~CtrlPointSubscribeEventTask() override;

    int32_t DoRun() override;
    int32_t ProcessResponse(int32_t error, UHttpRequest *request, UHttpResponse *response) override;
    int32_t OnError(int32_t kind) override;
    // Starts the exchange while a request is still unanswered, and ends the task once an answer
    // was reported or no request is left.
    int32_t OnIdle() override;

    bool IsReported() const { return reported != 0; }

private:
    CtrlPointSubscribeEventTask(MCtrlPointTaskOwner *owner, Service *service, MSubscriberHost *host,
                                int32_t caller)
        : owner(owner), service(service), host(host), caller(caller)
    {
    }
    int32_t Report(int32_t error, UHttpResponse *response);

    // May be null: Report then returns 0 and the outcome reaches nobody.
    MCtrlPointTaskOwner *owner;
    Service *service;
    MSubscriberHost *host;
    int32_t caller;
    // Goes from 0 to 1 once and is not cleared, so a task cannot be reused for a second request.
    int32_t reported = 0;
    // Tick count taken just before Connect, so time spent connecting counts towards the limit too.
    uint32_t exchangeStart = 0;
};

#endif
