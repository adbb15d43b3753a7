/*
 * Sends HTTP requests one after another, each over a socket of its own, and stores the first bytes
 * of the reply without interpreting them. SendRequest either starts an exchange or queues the
 * request, and DoRun moves the current exchange by one state per run: connecting, which includes
 * sending, then reading, closing and finished. Failures and timeouts also lead to closing, where
 * the exchange is freed and the next queued request begins, so one dead receiver does not hold up
 * the queue. An Exchange owns its request, outgoing bytes and socket, and is itself the stream for
 * the reply.
 */
#include "upnp/httpclienttask/httpclienttask.h"

#include <new>
#include <string>

#include "baseutility/logprinter.h"
#include "baseutility/socketpoll.h"
#include "baseutility/upnpresult.h"
#include "platform_dependence/posix/mos.h"

namespace
{

constexpr int32_t kReceivePiece = 8192;
const char *const kUserAgent = "Nerith UPnP 1.0, DLNADOC/1.50";
const char *const kContentType = "text/xml; charset=\"utf-8\"";

int64_t NowMs()
{
    return MGetTime() * 1000;
}

} // namespace

// Deleting the exchange is how a request ends, whatever state it reached. The socket is still null
// if opening failed or was never tried.
HttpClientTask::Exchange::~Exchange()
{
    delete request;
    delete outgoing;
    if (socket)
        MBSocketClose(socket);
}

// The task takes over the request. If allocation fails the constructor never runs, so the request
// then still belongs to the caller.
HttpClientTask *HttpClientTask::New(UHttpRequest *request)
{
    return new (std::nothrow) HttpClientTask(request);
}

HttpClientTask::HttpClientTask(UHttpRequest *request)
{
    if (request)
        SendRequest(request);
}

HttpClientTask::~HttpClientTask()
{
    // The task is stopped before the exchange and queue it works on are freed. Queued requests are
    // cast back to their type first, because the array holds plain pointers and would not delete
    // them itself.
    Stop();
    delete exchange;
    for (int32_t i = queue.GetSize() - 1; i >= 0; --i)
        delete static_cast<UHttpRequest *>(queue.GetAt(i));
    queue.RemoveAll();
}

// Takes over the request even when it fails to queue it. While an earlier request is still
// connecting or being sent, or others wait, the new one joins the queue. Once the earlier one is
// fully written, a new request replaces it at once, and the rest of that reply is given up.
int32_t HttpClientTask::SendRequest(UHttpRequest *request)
{
    if (!request)
        return UPNP_E_GENERAL;
    bool unwritten = exchange && exchange->request && state == kStateConnecting;
    if (unwritten || queue.GetSize() > 0) {
        // Event notifications must arrive, and in order: one that has not
        // gone out yet is not dropped for the next.
        if (queue.Add(request) != 0) {
            delete request;
            return UPNP_E_GENERAL;
        }
        return 0;
    }
    // Noted before BeginExchange changes the state. A finished task has cancelled itself in DoRun,
    // so its timer must be started again or the new exchange would never advance.
    bool stopped = state == kStateFinished;
    if (BeginExchange(request) && stopped && !HasTimer() && GetPeriod() != 0)
        StartTimer();
    return 0;
}

int32_t HttpClientTask::StartNext()
{
    if (queue.GetSize() == 0)
        return 0;
    auto *next = static_cast<UHttpRequest *>(queue.GetAt(0));
    // Taken off the queue first, because BeginExchange owns the request from then on and deletes
    // it if it runs out of memory.
    queue.RemoveAt(0, 1);
    BeginExchange(next);
    return 1;
}

// Replaces the last exchange with one for request and opens it; false (the
// request dropped, no connection) when out of memory.
bool HttpClientTask::BeginExchange(UHttpRequest *request)
{
    delete exchange;
    exchange = new (std::nothrow) Exchange();
    if (!exchange) {
        delete request;
        state = kStateNoConnection;
        return false;
    }
    exchange->request = request;
    // The result can be ignored: a failed open leaves kStateNoConnection, which DoRun carries on
    // to closing.
    OpenNewRequest();
    return true;
}

// Opens the socket and begins the connect without waiting for it. Each failure sets
// kStateNoConnection and leaves the half-built exchange for DoRun to free.
int32_t HttpClientTask::OpenNewRequest()
{
    if (!exchange || !exchange->request) {
        state = kStateNoConnection;
        return UPNP_E_GENERAL;
    }
    if (exchange->SetSize(0) != 0 || exchange->GetBuffer().EnsureCapacity(kReceivePiece) != 0) {
        UPNP_LOG_ERROR("failed to size stream");
        state = kStateNoConnection;
        return UPNP_E_GENERAL;
    }
    exchange->socket = MBSocketOpen(MSOCKET_FAMILY_IPV4, MSOCKET_STREAM, 0);
    if (!exchange->socket) {
        UPNP_LOG_ERROR("failed to open socket");
        state = kStateNoConnection;
        return UPNP_E_GENERAL;
    }
    int32_t on = 1;
    MSocketAddress address = {};
    const UUrl &url = exchange->request->GetUrl();
    // Non-blocking mode is set before the connect, so that an unreachable host does not stall the
    // thread that runs the task. Whether the connect succeeded is found out later, in Write.
    if (MBSocketSetNonBlocking(exchange->socket, 0, &on) != MSOCKET_OK ||
        MInetAddr(TextOf(url.GetHost()), MSOCKET_FAMILY_IPV4, &address) != MSOCKET_OK) {
        UPNP_LOG_ERROR("failed to connect");
        state = kStateNoConnection;
        return UPNP_E_GENERAL;
    }
    address.port = url.GetPort();
    if (MBSocketConnect(exchange->socket, &address) != MSOCKET_OK) {
        UPNP_LOG_ERROR("failed to connect");
        state = kStateNoConnection;
        return UPNP_E_GENERAL;
    }
    connectStart = NowMs();
    state = kStateConnecting;
    return 0;
}

int32_t HttpClientTask::DoRun()
{
    switch (state) {
    case kStateConnecting:
        // The start time is not renewed while bytes go out, so this limit covers connecting and
        // sending together.
        if (NowMs() - connectStart > kConnectLimitMs) {
            state = kStateConnectTimeout;
        } else if (!exchange || !exchange->request) {
            // nothing to do
        } else if (!exchange->socket) {
            state = kStateNoConnection;
        } else if (Write() == 0) {
            state = kStateReading;
        }
        break;
    case kStateReading:
        if (NowMs() - writeDone > kReadLimitMs)
            state = kStateReadTimeout;
        else if (Read() == 0)
            state = kStateClosing;
        break;
    case kStateConnectTimeout:
    case kStateNoConnection:
    case kStateReadTimeout:
        state = kStateClosing;
        break;
    case kStateClosing:
        delete exchange;
        exchange = nullptr;
        // Set before StartNext, which overwrites it when a request was waiting. With an empty
        // queue it stays, and the next run cancels the task.
        state = kStateFinished;
        // Requests that waited behind this one go out next.
        StartNext();
        break;
    case kStateFinished:
        Cancel();
        break;
    default:
        break;
    }
    return 0;
}

// Puts the head and the whole body into one buffer, so that Write can resume a partial send from a
// single byte offset.
int32_t HttpClientTask::BuildOutgoing()
{
    UHttpRequest *request = exchange->request;
    UHttpHeaders &headers = request->GetHeaders();
    const UUrl &url = request->GetUrl();
    if (!headers.Find("Host")) {
        std::string host = std::string(TextOf(url.GetHost())) + ":" + std::to_string(url.GetPort());
        int rc = headers.SetHeader("Host", host.c_str(), 1);
        if (rc != 0) {
            UPNP_LOG_DEBUG("failed to construct strHost");
            return rc;
        }
    }
    // The default type goes in first; an entity that names its own type sets the header again
    // below.
    headers.SetHeader("Content-Type", kContentType, 1);
    if (!headers.Find("User-Agent"))
        headers.SetHeader("User-Agent", kUserAgent, 1);
    UHttpEntity *entity = request->GetEntity();
    UInputStream *body = entity ? entity->GetContentStream() : nullptr;
    if (body) {
        int rc = headers.SetHeader("Content-Length", std::to_string(entity->GetContentLength()).c_str(), 1);
        if (rc != 0) {
            UPNP_LOG_DEBUG("failed to from integer");
            return rc;
        }
        if (entity->GetContentType().GetSize() > 0)
            headers.SetHeader("Content-Type", TextOf(entity->GetContentType()), 1);
        if (entity->GetContentEncoding().GetSize() > 0)
            headers.SetHeader("Content-Encoding", TextOf(entity->GetContentEncoding()), 1);
    } else {
        headers.SetHeader("Content-Length", "0", 1);
    }
    UMemoryStream *out = UMemoryStream::New(1024);
    if (!out) {
        UPNP_LOG_DEBUG("error string");
        return UPNP_E_NO_MEMORY;
    }
    request->Write(out, 0);
    if (body) {
        uint64_t size = 0;
        // The body is copied from its beginning, wherever its read position stood before.
        body->GetSize(&size);
        body->Seek64(0);
        char piece[4096];
        uint64_t copied = 0;
        while (copied < size) {
            int32_t got = 0;
            if (body->Read(piece, sizeof piece, &got) != 0 || got <= 0)
                break;
            int32_t written = 0;
            if (out->Write(piece, got, &written) != 0 || written != got) {
                UPNP_LOG_ERROR("failed to write buffer");
                break;
            }
            copied += static_cast<uint64_t>(got);
        }
    }
    // Stored only when complete. After an earlier failure it is still null, and the next Write
    // builds the bytes again.
    exchange->outgoing = out;
    exchange->sentBytes = 0;
    return 0;
}

// Returns 0 only when the last byte has been handed to the socket. Until then each run checks that
// the socket is writable and has no pending error, builds the bytes once, and sends what fits.
int32_t HttpClientTask::Write()
{
    int ready = PollSocket(exchange->socket, true);
    if (ready < 0) {
        int32_t error = 0;
        int32_t length = 4;
        if (MBSocketGetSockOpt(exchange->socket, MSOCKET_LEVEL_SOCKET, MSOCKET_OPT_ERROR, &error, &length) !=
            MSOCKET_OK)
            UPNP_LOG_ERROR("failed to establish connect for invoke action");
        return UPNP_E_GENERAL;
    }
    if (ready == 0) {
        UPNP_LOG_DEBUG("read discription time out");
        return UPNP_E_GENERAL;
    }
    // A refused connection also polls writable; its pending error tells.
    int32_t error = 0;
    int32_t length = 4;
    if (MBSocketGetSockOpt(exchange->socket, MSOCKET_LEVEL_SOCKET, MSOCKET_OPT_ERROR, &error, &length) ==
            MSOCKET_OK &&
        error != 0) {
        UPNP_LOG_ERROR("failed to send request");
        state = kStateNoConnection;
        return UPNP_E_GENERAL;
    }
    if (!exchange->outgoing) {
        int rc = BuildOutgoing();
        if (rc != 0)
            return rc;
    }
    uint64_t total = 0;
    exchange->outgoing->GetSize(&total);
    // With 3000 bytes in all and 1200 sent, 1800 are offered from offset 1200. The call changes n
    // to the number accepted, which is then added to sentBytes.
    int32_t n = static_cast<int32_t>(total) - exchange->sentBytes;
    int32_t rc =
        MBSocketSend(exchange->socket, exchange->outgoing->GetBuffer().GetData() + exchange->sentBytes, &n);
    if (rc != MSOCKET_OK) {
        UPNP_LOG_ERROR("failed to send request");
        return UPNP_E_GENERAL;
    }
    exchange->sentBytes += n;
    if (exchange->sentBytes < static_cast<int32_t>(total))
        return UPNP_E_GENERAL;
    // The read limit in DoRun counts from this moment, not from the start of the connect.
    writeDone = NowMs();
    return 0;
}

// Collects what has arrived by now and returns 0 as soon as there is at least one byte, which ends
// the exchange. With nothing received, DoRun tries again until its read limit.
int32_t HttpClientTask::Read()
{
    int ready = PollSocket(exchange->socket, false);
    if (ready < 0) {
        UPNP_LOG_ERROR("failed select");
        return UPNP_E_GENERAL;
    }
    if (ready == 0)
        return UPNP_E_GENERAL;
    UBuffer &buffer = exchange->GetBuffer();
    if (buffer.EnsureCapacity(kReceivePiece) != 0) {
        UPNP_LOG_ERROR("failed to create input stream");
        return UPNP_E_GENERAL;
    }
    int32_t total = 0;
    for (;;) {
        // Room for a full piece is made before each receive, behind the bytes already held. Pieces
        // of 8192, 8192 and 100 bytes give 16484, and the short third one ends the loop.
        if (buffer.EnsureCapacity(total + kReceivePiece) != 0)
            break;
        int32_t n = kReceivePiece;
        if (MBSocketRecv(exchange->socket, buffer.GetData() + total, &n) != MSOCKET_OK || n <= 0)
            break;
        total += n;
        if (n < kReceivePiece)
            break;
    }
    if (total == 0)
        return UPNP_E_GENERAL;
    // Reserving capacity does not set the size, so the number of bytes received is recorded here.
    buffer.SetSize(total);
    return 0;
}
