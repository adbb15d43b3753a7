/*
 * Runs one HTTP GET and hands the gathered body, or a failure, to the subclass's Complete. After
 * ConstructFetch, OnIdle writes the request and connects, and the base client carries the exchange
 * on. Answers, errors and the time limit all meet in ProcessResponse, which sets done so that a
 * later OnIdle ends the task. OnIdle and DoRun call other locking methods while holding the task's
 * lock, so it must be re-enterable by its own thread.
 */
#include "upnp/controlpoint/ctrlpointfetchtask.h"

#include <string>

#include "baseutility/logprinter.h"
#include "baseutility/upnpresult.h"
#include "platform_dependence/posix/mos.h"
#include "upnp/description/device.h"

namespace
{
const char kUserAgent[] = "Nerith UPnP 1.0, DLNADOC/1.50";
} // namespace

CtrlPointFetchTask::CtrlPointFetchTask(CtrlPoint *cp, DeviceData *owner) : controlPoint(cp), keeper(owner) {}

CtrlPointFetchTask::~CtrlPointFetchTask()
{
    // Comes before the deletes because the client's callbacks read url and write to bodyBuffer.
    Stop();
    delete bodyBuffer;
    delete url;
}

int32_t CtrlPointFetchTask::ConstructFetch(const UUrl &target)
{
    url = UUrl::NewCopy(target);
    bodyBuffer = UMemoryStream::New(0);
    if (!url || !bodyBuffer)
        return UPNP_E_GENERAL;
    // Descriptions and SCPDs are read whole by the XML parser, which takes
    // no more than this: a larger answer fails as soon as it is seen.
    SetResponseLimit(static_cast<uint64_t>(UXmlParser::kDefaultMaxDocumentSize));
    // Registered last, so a failed construction leaves no keeper holding the task.
    if (keeper)
        keeper->AddTask(this);
    return 0;
}

int32_t CtrlPointFetchTask::DoRun()
{
    int32_t rc = 0;
    {
        UseKernelObject *lock = this;
        DlanAutoMutex guard(&lock);
        // The unsigned difference survives a wrap of the tick count: from 0xFFFFFF00 to 0x00000100
        // is 512 ms.
        if (!done && started && static_cast<uint32_t>(MGetTickCount() - startTick) > timeLimitMs) {
            UPNP_LOG_ERROR("no whole answer within %u ms", timeLimitMs);
            // Reported before Reset, while the request is still at hand; done then keeps the limit
            // from firing again.
            ProcessResponse(UPNP_E_GENERAL, GetRequest(), nullptr);
            Reset();
            CloseConnection();
        }
    }
    for (int32_t i = 0; i < kStatesPerPass; ++i) {
        int32_t before = GetState();
        rc = CHttpClient::DoRun();
        // A state that did not move is waiting for the peer, so the rest is left to the next pass.
        if (rc != 0 || GetState() == before)
            break;
    }
    return rc;
}

int32_t CtrlPointFetchTask::SetRequstStream()
{
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    if (!url) {
        UPNP_LOG_DEBUG("SetRequstStream fail out");
        return UPNP_E_GENERAL;
    }
    // Cleared first, so every failure below leaves no request, which is what OnIdle tests before
    // it connects.
    SetRequest(nullptr);
    if (LogsRequest())
        UPNP_LOG_DEBUG("call UHttpRequest::New, path is %s", TextOf(url->GetPath()));
    UHttpRequest *r = UHttpRequest::New(*url, "GET", "HTTP/1.1");
    if (!r)
        return UPNP_E_GENERAL;
    if (LogsRequest())
        UPNP_LOG_DEBUG("call UHttpRequest::New success");
    std::string host = std::string(TextOf(url->GetHost())) + ":" + std::to_string(url->GetPort());
    UHttpHeaders &h = r->GetHeaders();
    if (h.SetHeader("Host", host.c_str(), 0) != 0) {
        UPNP_LOG_DEBUG("failed to construct strHost");
        delete r;
        return UPNP_E_GENERAL;
    }
    h.SetHeader("User-Agent", kUserAgent, 0);
    h.SetHeader("Content-Length", "0", 1);
    h.SetHeader("Connection", "close", 1);
    SetRequest(r);
    return 0;
}

int32_t CtrlPointFetchTask::ProcessResponse(int32_t error, UHttpRequest *req, UHttpResponse *resp)
{
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    if (error != 0) {
        Complete(UPNP_E_GENERAL, req, nullptr);
        done = 1;
        return 0;
    }
    UHttpEntity *entity = resp ? resp->GetEntity() : nullptr;
    UInputStream *content = entity ? entity->GetContentStream() : nullptr;
    if (content) {
        // With 1200 bytes remaining and a Content-Length of 1000, the first 200 are skipped.
        uint64_t remaining = 0;
        content->GetRemaining(&remaining);
        // A stream holding more than the announced length carries the body
        // at its end.
        if (entity->HasLength() && remaining > entity->GetContentLength())
            content->Skip(static_cast<int32_t>(remaining - entity->GetContentLength()));
        char piece[4096];
        int32_t got = 0;
        while (content->Read(piece, sizeof piece, &got) == 0 && got > 0)
            bodyBuffer->WriteBytes(piece, got);
    }
    bodyBuffer->SeekRead(0);
    // Status 299 still succeeds and 300 fails, so a redirect is reported as a failure, though with
    // its body. Complete runs under the task's lock.
    Complete(resp && resp->GetStatus() < 300 ? 0 : UPNP_E_GENERAL, req, bodyBuffer);
    done = 1;
    return 0;
}

int32_t CtrlPointFetchTask::OnError(int32_t)
{
    return ProcessResponse(UPNP_E_GENERAL, GetRequest(), nullptr);
}

int32_t CtrlPointFetchTask::OnIdle()
{
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    if (done)
        return UPNP_E_TASK_FINISHED;
    SetRequstStream();
    if (GetRequest() && Connect() != 0) {
        ProcessResponse(UPNP_E_GENERAL, GetRequest(), nullptr);
        return UPNP_E_TASK_FINISHED;
    }
    // The clock starts once, after the first successful Connect; the separate flag is needed
    // because 0 is a valid tick.
    if (GetRequest() && !started) {
        started = true;
        startTick = MGetTickCount();
    }
    return 0;
}
