// The HTTP server's request side: a connection's state, reading requests off
// the ready connections and handing them to the listener, refusals and the
// resumption of deferred answers.
#include "upnp/httpserver/httpeventlistenertask.h"

#include <cstring>
#include <new>
#include <string>

#include "baseutility/httphelper.h"
#include "baseutility/logprinter.h"
#include "baseutility/socketpoll.h"
#include "baseutility/upnpresult.h"
#include "platform_dependence/posix/mos.h"

namespace
{

// The second field is in microseconds, as WaitWritable's conversion from milliseconds shows. The
// select runs with the listener's lock held, so it must hardly wait: a longer limit would hold up
// the sender.
const MSocketTimeout kPoll = {0, 3};
// Also the most one connection is read per pass, so a request of 20000 bytes needs at least three
// passes.
constexpr int32_t kReceivePiece = 8192;

const char *ReasonOf(int32_t status)
{
    return status == 431 ? "Request Header Fields Too Large" : "Payload Too Large";
}

} // namespace

// ---------------------------------------------------------------- connection

HttpEventListenerTask::SocketConcurser *
HttpEventListenerTask::SocketConcurser::New(HttpEventListenerTask *owner)
{
    auto *c = new (std::nothrow) SocketConcurser();
    if (!c)
        return nullptr;
    c->owner = owner;
    // The resume list holds the connection's own entry from the start:
    // releasing it is what resumes a deferred request.
    if (c->resumeList.Add(c) != 0) {
        delete c;
        return nullptr;
    }
    return c;
}

HttpEventListenerTask::SocketConcurser::~SocketConcurser()
{
    // The resume list releases its entries as it goes; our own entry must
    // not resume a connection that is being deleted.
    dying = 1;
    // Members are destroyed after this body has run, so the resume list still finds dying set when
    // it releases its entries.
    delete request;
    delete response;
    delete receiveBuffer;
    if (socket)
        MBSocketClose(socket);
}

void HttpEventListenerTask::SocketConcurser::Release()
{
    if (dying || !owner)
        return;
    owner->Resume(this);
}

// Returns 0 while bytes are missing, 1 when request has been replaced by the new one, or the
// assembler's refusal or memory code. The body offset is copied here because the assembler is
// reset soon after, while Resume may need it much later.
int32_t HttpEventListenerTask::SocketConcurser::ValidateRequest()
{
    if (!receiveBuffer)
        return 0;
    int32_t rc = assembler.Feed(receiveBuffer->GetBuffer().GetData(), received);
    if (rc != HttpRequestAssembler::kComplete)
        return rc;
    delete request;
    request = assembler.TakeRequest();
    bodyOffset = assembler.GetBodyOffset();
    return 1;
}

int32_t HttpEventListenerTask::RefuseRequest(SocketConcurser *c, int32_t status)
{
    UPNP_LOG_DEBUG("request refused with %d", status);
    delete c->receiveBuffer;
    c->receiveBuffer = nullptr;
    c->received = 0;
    c->assembler.Reset();
    delete c->response;
    // If no response can be allocated, the sender finds none at its first step and closes the
    // connection.
    c->response = UHttpResponse::New(status, ReasonOf(status), "HTTP/1.1");
    // Whatever else the peer sends belongs to the refused request.
    c->closeAfterSend = 1;
    return QueueResponse(c);
}

// One read pass under the lock: it closes late and idle connections, polls the others and reads
// one piece from each ready one. Listener calls run inside the pass, so a slow one delays sending
// too.
int32_t HttpEventListenerTask::RecvAndProcessRequest()
{
    // The sender thread steps aside between its passes while this count is above zero; it drops
    // again as soon as the lock is held.
    ++lockWaiters;
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    --lockWaiters;
    int32_t count = connections.GetSize();
    if (count == 0)
        return 0;
    // The cursor outlives the pass, so connections beyond the set's limit get their turn next
    // time. With 100 connections and a limit of 64, one pass looks at 99 to 36, the next at 35 to
    // 0, and then it starts over at the top.
    if (readCursor < 0 || readCursor >= count)
        readCursor = count - 1;
    MFdSetRecord set;
    MFdZero(&set);
    SocketConcurser *examined[kMaxFdSetSockets];
    int32_t examinedCount = 0;
    int64_t now = MGetTime();
    const uint32_t tick = MGetTickCount();
    while (readCursor >= 0 && examinedCount < kMaxFdSetSockets) {
        auto *c = static_cast<SocketConcurser *>(connections.GetAt(readCursor));
        // Unsigned subtraction survives the tick counter's wrap: a start of 0xFFFFFFF0 and a tick
        // of 0x10 give 32 ms. A kept connection with no request begun is not late; only the idle
        // limit applies to it.
        const bool late =
            c->requestOpen && !c->sending && static_cast<uint32_t>(tick - c->requestStart) > requestLimitMs;
        if (late)
            ++timedOutCount;
        if (c->closing || late || (now - c->lastActivity) * 1000 > kIdleLimitMs) {
            UPNP_LOG_DEBUG("socket timeout====================**************======close socket = %x",
                           c->socket ? c->socket->handle : -1);
            CloseConnection(readCursor, c);
            --readCursor;
            continue;
        }
        // A connection whose response is still going out is not read: a
        // request completed meanwhile would replace that response halfway.
        if (!c->sending && !c->closeAfterSend) {
            MFdSet(c->socket, &set);
            // Pointers rather than indexes, because a deferral in the loop below removes an entry
            // from connections and shifts those behind it.
            examined[examinedCount++] = c;
        }
        --readCursor;
    }
    if (examinedCount == 0)
        return 0;
    int32_t ready = 0;
    if (MBSocketSelect(&set, nullptr, nullptr, &kPoll, &ready) != MSOCKET_OK) {
        UPNP_LOG_ERROR("can not select socket");
        return UPNP_E_GENERAL;
    }
    if (ready <= 0)
        return 0;
    for (int32_t k = 0; k < examinedCount; ++k) {
        SocketConcurser *c = examined[k];
        if (!MFdIsSet(c->socket, &set))
            continue;
        int32_t rc = ReceiveRequest(c);
        // ReceiveRequest's code for a failed receive or a peer that has closed. The connection is
        // only marked, and a later pass closes it. UPNP_E_GENERAL, meaning more bytes are needed,
        // matches no branch and leaves the connection as it is.
        if (rc == -11100) {
            c->closing = 1;
        } else if (rc == HttpRequestAssembler::kHeadTooLarge || rc == HttpRequestAssembler::kBodyTooLarge) {
            RefuseRequest(c, rc);
        } else if (rc == 0) {
            delete c->response;
            c->response = nullptr;
            int32_t result = eventListener ? eventListener->ProcessHttpRequest(c->request, &c->context,
                                                                               &c->response, &c->resumeList)
                                           : UPNP_E_GENERAL;
            // Off the connections list, a deferred connection is neither read, timed out nor sent
            // to until Resume puts it back.
            if (result == UPNP_E_DEFERRED) {
                for (int32_t i = connections.GetSize() - 1; i >= 0; --i) {
                    if (connections.GetAt(i) == c) {
                        connections.RemoveAt(i, 1);
                        break;
                    }
                }
                deferred.Add(c);
            } else {
                UPNP_LOG_DEBUG("Prepare socket %x last state: head %d response %d\n", c->socket->handle,
                               c->headPending, c->sending);
                UString url;
                c->request->GetUrl().ToString(url, 0);
                UPNP_LOG_DEBUG("GET url %s\n", TextOf(url));
                QueueResponse(c);
            }
        } else if (rc == UPNP_E_NO_MEMORY) {
            c->closing = 1;
        }
    }
    return 0;
}

// Reads one piece and returns 0 once a whole request is in c->request, UPNP_E_GENERAL while it is
// incomplete, or else the code that makes the caller close or refuse.
int32_t HttpEventListenerTask::ReceiveRequest(SocketConcurser *c)
{
    if (!c->receiveBuffer) {
        c->receiveBuffer = UMemoryStream::New(kReceivePiece);
        c->received = 0;
        if (!c->receiveBuffer)
            return UPNP_E_NO_MEMORY;
    }
    UBuffer &buffer = c->receiveBuffer->GetBuffer();
    // Growing may move the bytes, so the data pointer is taken only after this call.
    if (buffer.EnsureCapacity(c->received + kReceivePiece) != 0)
        return UPNP_E_NO_MEMORY;
    int32_t n = kReceivePiece;
    if (MBSocketRecv(c->socket, buffer.GetData() + c->received, &n) != MSOCKET_OK || n <= 0)
        return -11100;
    if (!c->requestOpen) {
        // The first byte of the next request on a kept connection.
        c->requestOpen = 1;
        c->requestStart = MGetTickCount();
    }
    c->received += n;
    // The socket wrote straight into the storage, so the buffer has to be told its new size.
    buffer.SetSize(c->received);
    int32_t valid = c->ValidateRequest();
    if (valid == 0)
        return UPNP_E_GENERAL;
    if (valid != 1)
        return valid;
    // Bytes behind the request are the start of the next one.
    int32_t used = c->assembler.GetConsumed();
    int32_t left = c->received - used;
    // With 500 bytes received and 420 used, the last 80 are copied into a buffer of their own
    // before the old one is deleted.
    UMemoryStream *rest = left > 0 ? UMemoryStream::NewCopy(buffer.GetData() + used, left) : nullptr;
    delete c->receiveBuffer;
    c->receiveBuffer = rest;
    c->received = rest ? left : 0;
    // The assembler's offsets count from the start of the old buffer and would be wrong for the
    // new one. It may forget them only now that GetConsumed has been read.
    c->assembler.Reset();
    // Bytes already behind it start the next request's time.
    c->requestOpen = rest ? 1 : 0;
    c->requestStart = MGetTickCount();
    return 0;
}

// Offers a deferred request to the listener again, reached through Release when the resume list
// lets go of the connection's entry.
int32_t HttpEventListenerTask::Resume(SocketConcurser *c)
{
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    if (!c->request)
        return 0;
    UHttpEntity *entity = c->request->GetEntity();
    UInputStream *body = entity ? entity->GetContentStream() : nullptr;
    if (!body) {
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    // The first attempt may have read the body. The offset is the head's length for a body with
    // Content-Length and 0 for a decoded chunked one.
    body->Seek64(c->bodyOffset);
    delete c->response;
    c->response = nullptr;
    int32_t result = eventListener ? eventListener->ProcessHttpRequest(c->request, &c->context, &c->response,
                                                                       &c->resumeList)
                                   : UPNP_E_GENERAL;
    // After a further deferral the connection stays on the deferred list with its request, ready
    // for another release.
    if (result != 0)
        return result;
    QueueResponse(c);
    ForgetDeferred(c);
    if (connections.Add(c) != 0) {
        delete c;
        return UPNP_E_GENERAL;
    }
    return 0;
}

// Takes the connection off the list without deleting it, and does nothing if it is not there. The
// caller holds the lock.
void HttpEventListenerTask::ForgetDeferred(SocketConcurser *c)
{
    for (int32_t i = deferred.GetSize() - 1; i >= 0; --i) {
        if (deferred.GetAt(i) == c) {
            deferred.RemoveAt(i, 1);
            return;
        }
    }
}
