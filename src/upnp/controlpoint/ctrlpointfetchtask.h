// The common part of the control point's two GET tasks (description and
// SCPD): one request to one URL, the body gathered into a buffer, one report
// to the control point, then the task ends at its next idle run.
#ifndef UPNP_CONTROLPOINT_CTRLPOINTFETCHTASK_H
#define UPNP_CONTROLPOINT_CTRLPOINTFETCHTASK_H

#include <cstdint>

#include "baseutility/umemorystream.h"
#include "baseutility/uri.h"
#include "baseutility/uxml.h"
#include "upnp/httpclient/chttpclient.h"

class CtrlPoint;
class DeviceData;

class CtrlPointFetchTask : public CHttpClient
{
public:
    // How many client states one timer pass may go through: a fetch then
    // connects, sends and (when the answer is already there) reports within
    // one or two passes instead of one state per 50 ms pass.
    static constexpr int32_t kStatesPerPass = 6;
    // A peer that answers slowly, or never finishes, must not hold the
    // device's discovery (and the task) for ever.
    static constexpr uint32_t kTimeLimitMs = 30000;

    ~CtrlPointFetchTask() override;

    int32_t DoRun() override;
    int32_t ProcessResponse(int32_t error, UHttpRequest *request, UHttpResponse *response) override;
    int32_t OnError(int32_t kind) override;
    int32_t OnIdle() override;
    virtual int32_t SetRequstStream();

    const UUrl *GetUrl() const { return url; }
    bool IsDone() const { return done != 0; }
    void SetTimeLimit(uint32_t ms) { timeLimitMs = ms; }

protected:
    CtrlPointFetchTask(CtrlPoint *controlPoint, DeviceData *keeper);
    int32_t ConstructFetch(const UUrl &target);
    // Hands the outcome to the control point.
    virtual int32_t Complete(int32_t result, UHttpRequest *request, UMemoryStream *body) = 0;
    virtual bool LogsRequest() const { return false; }

    CtrlPoint *controlPoint;
    DeviceData *keeper;
    UMemoryStream *bodyBuffer = nullptr;
    UUrl *url = nullptr;
    int32_t done = 0;
    uint32_t timeLimitMs = kTimeLimitMs;
    // When the request went out (0: not yet).
    uint32_t startTick = 0;
    bool started = false;
};

#endif
