// The HTTP server's response side: the queue of answers, and the sender that
// writes them out step by step (on a timer task or a thread of its own).
#include "upnp/httpserver/httpeventlistenertask.h"

#include <cstring>
#include <new>
#include <string>

#include "baseutility/httphelper.h"
#include "baseutility/logprinter.h"
#include "baseutility/socketpoll.h"
#include "baseutility/upnpresult.h"
#include "platform_dependence/posix/mos.h"

HttpEventListenerTask::ResponseSenderTimer::~ResponseSenderTimer()
{
    Stop();
}

int32_t HttpEventListenerTask::ResponseSenderTimer::StartSender(uint32_t period)
{
    return Start(nullptr, nullptr, period);
}

int32_t HttpEventListenerTask::ResponseSenderTimer::StopSender()
{
    return Stop();
}

int32_t HttpEventListenerTask::ResponseSenderTimer::Send()
{
    return owner->SendResponse(nullptr);
}

int32_t HttpEventListenerTask::ResponseSenderTimer::DoRun()
{
    Send();
    return 0;
}

HttpEventListenerTask::ResponseSenderThread::~ResponseSenderThread()
{
    Stop();
    if (work)
        MEventClose(work);
}

int32_t HttpEventListenerTask::ResponseSenderThread::StartSender(uint32_t period)
{
    if (!work)
        work = MEventCreate(M_EVENT_AUTO_RESET);
    return Start(nullptr, nullptr, period);
}

void HttpEventListenerTask::ResponseSenderThread::Wake()
{
    if (work)
        MEventSet(work);
}

int32_t HttpEventListenerTask::ResponseSenderThread::StopSender()
{
    return Stop();
}

int32_t HttpEventListenerTask::ResponseSenderThread::Send()
{
    return owner->SendResponse(nullptr);
}

int32_t HttpEventListenerTask::ResponseSenderThread::DoRun()
{
    // A fixed pause between passes would cap one stream at five steps per
    // 25 ms. While some response is under way the next pass starts as soon as
    // a socket can take bytes; the wait happens outside the listener's lock so
    // the read pass on the timer thread always gets its turn. With nothing
    // under way the thread waits for a queued response, at most its period,
    // so that a new response starts at once rather than up to a period later;
    // a stop is still seen within the period.
    while (IsRunning()) {
        int32_t pending = 0;
        owner->SendResponse(&pending);
        // A lock handed straight back to this thread would keep the read
        // pass and the accept waiting for seconds while downloads run: step
        // aside until they have it (a couple of milliseconds at most).
        for (int32_t turn = 0; turn < 200 && owner->lockWaiters.load() > 0; ++turn)
            MSleep(0, 0);
        if (pending)
            owner->WaitWritable(static_cast<int32_t>(kSenderPeriodMs));
        else if (!work)
            break;
        else
            MEventWait(work, static_cast<int32_t>(kSenderPeriodMs));
    }
    return 0;
}

int32_t HttpEventListenerTask::QueueResponse(SocketConcurser *c)
{
    c->sending = 1;
    c->headPending = 1;
    c->bodyDone = 0;
    c->bodyKnown = 0;
    c->bodyDirect = 0;
    c->unsent.SetSize(0);
    c->unsent.Rewind();
    if (responseSender)
        responseSender->Wake();
    return 0;
}

int32_t HttpEventListenerTask::SendResponse(int32_t *pending)
{
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    int32_t underWay = 0;
    for (int32_t i = connections.GetSize() - 1; i >= 0; --i) {
        auto *c = static_cast<SocketConcurser *>(connections.GetAt(i));
        if (!c->sending)
            continue;
        int32_t keepAlive = c->request && !c->closeAfterSend ? HttpHelper::IsKeepAlive(*c->request) : 0;
        int32_t done = 0;
        int32_t result = 0;
        c->tookLastStep = 0;
        for (int32_t step = 0; step < stepsPerPass && !done; ++step) {
            if (c->headPending && c->response) {
                UHttpHeaders &headers = c->response->GetHeaders();
                if (keepAlive && c->request && std::string(TextOf(c->request->GetVersion())) == "HTTP/1.1")
                    headers.SetHeader("Connection", "keep-alive", 1);
                else if (!keepAlive)
                    headers.SetHeader("Connection", "close", 1);
                result = SendResponseByStep(c, 1, &done);
            } else {
                result = SendResponseByStep(c, 0, &done);
            }
            if (result == 0)
                c->lastActivity = MGetTime();
            else if (!done)
                break; // not writable: the pass moves on
        }
        if (!done) {
            underWay = 1;
            continue;
        }
        // A cut error body leaves the announced length unmet: the connection
        // cannot carry another response.
        if (keepAlive && !c->closeAfterSend && result == 0) {
            c->sending = 0;
            c->headPending = 0;
            // A request that came in behind this one has its time from now.
            c->requestStart = MGetTickCount();
            delete c->response;
            c->response = nullptr;
            if (readWatcher)
                readWatcher->Changed();
            continue;
        }
        UPNP_LOG_DEBUG("SendResponse, finish, bKeepAlive = %s, retSendBystep = %d",
                       keepAlive ? "MTrue" : "MFalse", result);
        UPNP_LOG_DEBUG("SendResponse, finish, close socket = %x", c->socket ? c->socket->handle : -1);
        CloseConnection(i, c);
    }
    if (pending)
        *pending = underWay;
    return 0;
}

int32_t HttpEventListenerTask::SendResponseByStep(SocketConcurser *c, int32_t withHead, int32_t *done)
{
    ++stepCount;
    // A poll per 32 KB step costs as much as a sixth of the sender's time;
    // within a pass, a socket that just took a whole step is sent to directly.
    if (!c->tookLastStep && PollSocket(c->socket, true) != 1) {
        ++blockedCount;
        return UPNP_E_GENERAL;
    }
    c->tookLastStep = 0;
    *done = 0;
    // Bytes the socket did not take last time go out before anything else.
    uint64_t waiting = 0;
    c->unsent.GetRemaining(&waiting);
    if (waiting > 0) {
        uint64_t from = 0;
        c->unsent.GetReadPosition(&from);
        int32_t n = static_cast<int32_t>(waiting);
        int32_t rc = MBSocketSend(c->socket, c->unsent.GetBuffer().GetData() + from, &n);
        UPNP_LOG_DEBUG("SendResponseByStep, MBSocketSend, ret=%d, length=%d", rc, n);
        if (rc != MSOCKET_OK) {
            UPNP_LOG_ERROR("SendResponseByStep, MBSocketSend, ERROR");
            *done = 1;
            return rc;
        }
        c->unsent.SeekRead(from + static_cast<uint64_t>(n));
        if (static_cast<uint64_t>(n) == waiting) {
            c->unsent.SetSize(0);
            c->unsent.Rewind();
            c->tookLastStep = 1;
            if (c->bodyDone)
                *done = 1;
        }
        return 0;
    }

    UHttpResponse *response = c->response;
    if (!response) {
        *done = 1;
        return UPNP_E_GENERAL;
    }
    sendBuffer->SetSize(0);
    sendBuffer->Rewind();
    UHttpEntity *entity = response->GetEntity();
    if (withHead) {
        UHttpHeaders &headers = response->GetHeaders();
        if (!entity) {
            headers.SetHeader("Content-Length", "0", 1);
        } else {
            if (entity->GetContentType().GetSize() > 0)
                headers.SetHeader("Content-Type", TextOf(entity->GetContentType()), 1);
            if (entity->GetContentEncoding().GetSize() > 0)
                headers.SetHeader("Content-Encoding", TextOf(entity->GetContentEncoding()), 1);
            uint64_t start = 0, end = 0, total = 0;
            if (entity->GetRange(&start, &end, &total) == 0)
                response->SetContentRange(start, end, total);
            if (entity->HasLength())
                headers.SetHeader("Content-Length", std::to_string(entity->GetContentLength()).c_str(), 1);
        }
        response->Write(sendBuffer);
        c->headPending = 0;
    }
    uint64_t headBytes = 0;
    sendBuffer->GetSize(&headBytes);
    UInputStream *body = entity ? entity->GetContentStream() : nullptr;
    int32_t bodyBytes = 0;
    int32_t status = response->GetStatus();
    // Error answers go out in one step through the send buffer.
    bool errorStatus = status > 400 || status < 0;
    if (!body) {
        c->bodyDone = 1;
    } else {
        if (!c->bodyKnown) {
            uint64_t size = 0;
            uint64_t rangeStart = 0, rangeEnd = 0, rangeTotal = 0;
            if (body->GetPosition(&c->bodyPosition) != 0) {
                c->bodyDone = 1;
            } else if (entity->GetRange(&rangeStart, &rangeEnd, &rangeTotal) == 0) {
                c->bodyLast = rangeEnd;
                c->bodyKnown = 1;
            } else if (body->GetSize(&size) == 0 && size > 0) {
                c->bodyLast = size - 1;
                c->bodyKnown = 1;
            } else {
                c->bodyDone = 1;
            }
            int32_t probe = 0;
            c->bodyDirect = c->bodyKnown && !errorStatus && body->SendTo(c->socket, 0, &probe) == 0 ? 1 : 0;
        }
        if (c->bodyKnown && !c->bodyDone && c->bodyPosition > c->bodyLast)
            c->bodyDone = 1;
        if (c->bodyDirect && !c->bodyDone)
            return SendDirectStep(c, body, static_cast<int32_t>(headBytes), done);
        if (c->bodyKnown && !c->bodyDone) {
            uint64_t room = headBytes < static_cast<uint64_t>(kStepBytes) ? kStepBytes - headBytes : 0;
            uint64_t want = c->bodyLast - c->bodyPosition + 1;
            if (want > room)
                want = room;
            if (want > 0) {
                UBuffer &buffer = sendBuffer->GetBuffer();
                if (buffer.EnsureCapacity(static_cast<int32_t>(headBytes + want)) != 0) {
                    *done = 1;
                    return UPNP_E_NO_MEMORY;
                }
                int rc = body->Read(buffer.GetData() + headBytes, static_cast<int32_t>(want), &bodyBytes);
                if (rc != 0) {
                    *done = 1;
                    return rc;
                }
                buffer.SetSize(static_cast<int32_t>(headBytes) + bodyBytes);
            }
            c->bodyPosition += static_cast<uint64_t>(bodyBytes);
            if (c->bodyPosition > c->bodyLast)
                c->bodyDone = 1;
        }
    }
    if (errorStatus) {
        // Error answers go out in one step; when that cuts the body short of
        // its announced length, the connection is closed after it.
        if (!c->bodyDone)
            c->closeAfterSend = 1;
        c->bodyDone = 1;
    }
    int32_t total = static_cast<int32_t>(headBytes) + bodyBytes;
    int32_t n = total;
    int32_t rc = total > 0 ? MBSocketSend(c->socket, sendBuffer->GetBuffer().GetData(), &n) : MSOCKET_OK;
    UPNP_LOG_DEBUG("SendResponseByStep, MBSocketSend, ret=%d, length=%d", rc, n);
    if (rc != MSOCKET_OK) {
        UPNP_LOG_ERROR("SendResponseByStep, MBSocketSend, ERROR");
        *done = 1;
        return rc;
    }
    if (n < total) {
        int32_t written = 0;
        c->unsent.SetSize(0);
        c->unsent.Rewind();
        if (c->unsent.Write(sendBuffer->GetBuffer().GetData() + n, total - n, &written) != 0) {
            *done = 1;
            return UPNP_E_NO_MEMORY;
        }
        return 0;
    }
    c->tookLastStep = 1;
    if (c->bodyDone)
        *done = 1;
    return 0;
}

int32_t HttpEventListenerTask::SendDirectStep(SocketConcurser *c, UInputStream *body, int32_t headBytes,
                                              int32_t *done)
{
    if (headBytes > 0) {
        int32_t n = headBytes;
        int32_t rc = MBSocketSend(c->socket, sendBuffer->GetBuffer().GetData(), &n);
        UPNP_LOG_DEBUG("SendResponseByStep, MBSocketSend, ret=%d, length=%d", rc, n);
        if (rc != MSOCKET_OK) {
            UPNP_LOG_ERROR("SendResponseByStep, MBSocketSend, ERROR");
            *done = 1;
            return rc;
        }
        if (n < headBytes) {
            // The rest of the head goes out first at the next step; the body
            // has not been touched.
            int32_t written = 0;
            c->unsent.SetSize(0);
            c->unsent.Rewind();
            if (c->unsent.Write(sendBuffer->GetBuffer().GetData() + n, headBytes - n, &written) != 0) {
                *done = 1;
                return UPNP_E_NO_MEMORY;
            }
            return 0;
        }
    }
    uint64_t want = c->bodyLast - c->bodyPosition + 1;
    // The timer-driven sender runs on the timer thread under the stack lock:
    // its steps keep their size.
    uint64_t limit = static_cast<uint64_t>(threadedSender ? kFileStepBytes : kStepBytes);
    if (want > limit)
        want = limit;
    int32_t sent = 0;
    int32_t rc = body->SendTo(c->socket, static_cast<int32_t>(want), &sent);
    UPNP_LOG_DEBUG("SendResponseByStep, MBSocketSend, ret=%d, length=%d", rc, sent);
    if (rc == UPNP_E_NOT_SUPPORTED) {
        // The file cannot hand its bytes over after all: it is read from the
        // next step on.
        c->bodyDirect = 0;
        return 0;
    }
    if (rc != 0) {
        // Also a file that ends before its announced last byte: the length
        // sent in the head cannot be kept, so the connection goes.
        UPNP_LOG_ERROR("SendResponseByStep, MBSocketSend, ERROR");
        *done = 1;
        return rc;
    }
    c->bodyPosition += static_cast<uint64_t>(sent);
    if (c->bodyPosition > c->bodyLast)
        c->bodyDone = 1;
    // A socket that took the whole step is sent to again without a poll.
    if (static_cast<uint64_t>(sent) == want)
        c->tookLastStep = 1;
    if (c->bodyDone)
        *done = 1;
    return 0;
}

int32_t HttpEventListenerTask::WaitWritable(int32_t timeoutMs)
{
    // Handles are copied under the lock; polling a handle whose connection
    // went away meanwhile only wakes the sender early.
    MSocket handles[kMaxFdSetSockets];
    MFdSetRecord set;
    MFdZero(&set);
    {
        UseKernelObject *lock = this;
        DlanAutoMutex guard(&lock);
        for (int32_t i = connections.GetSize() - 1;
             i >= 0 && static_cast<int32_t>(set.count) < kMaxFdSetSockets; --i) {
            auto *c = static_cast<SocketConcurser *>(connections.GetAt(i));
            if (!c->sending || !c->socket)
                continue;
            handles[set.count].handle = c->socket->handle;
            MFdSet(&handles[set.count], &set);
        }
    }
    if (set.count == 0)
        return 0;
    MSocketTimeout limit = {0, timeoutMs * 1000};
    int32_t ready = 0;
    if (MBSocketSelect(nullptr, &set, nullptr, &limit, &ready) != MSOCKET_OK)
        return 0;
    return ready > 0 ? 1 : 0;
}
