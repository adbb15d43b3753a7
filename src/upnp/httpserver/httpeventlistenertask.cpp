#include "upnp/httpserver/httpeventlistenertask.h"

#include <cstring>
#include <new>
#include <string>

#include "baseutility/httphelper.h"
#include "baseutility/logprinter.h"
#include "baseutility/socketpoll.h"
#include "baseutility/upnpresult.h"
#include "platform_dependence/posix/mos.h"

namespace {

const MSocketTimeout kPoll = {0, 3};
constexpr int32_t kReceivePiece = 8192;
constexpr int32_t kListenBacklog = 5;
constexpr int32_t kBindAttempts = 5;
constexpr uint32_t kAcceptPeriodMs = 50;
constexpr uint32_t kSenderPeriodMs = 25;
// The watcher looks at the set of connections again at least this often.
constexpr int32_t kWatchMs = 50;
const MSocketTimeout kWatchWait = {0, kWatchMs * 1000};


const char *ReasonOf(int32_t status)
{
    return status == 431 ? "Request Header Fields Too Large" : "Payload Too Large";
}

} // namespace

// ---------------------------------------------------------------- connection

HttpEventListenerTask::SocketConcurser *HttpEventListenerTask::SocketConcurser::New(HttpEventListenerTask *owner)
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

// ---------------------------------------------------------------- inner tasks

HttpEventListenerTask::AcceptClient::~AcceptClient() { Stop(); }

int32_t HttpEventListenerTask::AcceptClient::DoRun()
{
    if (owner) {
        owner->WaitForNewClient();
        if (owner->readWatcher)
            owner->readWatcher->Ran();
    }
    return 0;
}

HttpEventListenerTask::ReadWatcher::~ReadWatcher()
{
    Stop();
    MBSocketClose(wakeRead);
    MBSocketClose(wakeWrite);
    if (ran)
        MEventClose(ran);
}

int32_t HttpEventListenerTask::ReadWatcher::StartWatching()
{
    if (!wakeRead && MBSocketPair(&wakeRead, &wakeWrite) != MSOCKET_OK)
        return UPNP_E_GENERAL;
    if (!ran)
        ran = MEventCreate(M_EVENT_AUTO_RESET);
    if (!ran)
        return UPNP_E_GENERAL;
    stopping.store(0);
    return Start(nullptr, nullptr, 0) == 0 ? 0 : UPNP_E_GENERAL;
}

int32_t HttpEventListenerTask::ReadWatcher::Stop()
{
    stopping.store(1);
    Changed();
    return UThreadTask::Stop();
}

void HttpEventListenerTask::ReadWatcher::Changed()
{
    if (!wakeWrite)
        return;
    // One byte is enough to wake the select; a full pipe already will.
    const uint8_t byte = 1;
    int32_t n = 1;
    MBSocketSend(wakeWrite, &byte, &n);
}

void HttpEventListenerTask::ReadWatcher::Ran()
{
    if (ran)
        MEventSet(ran);
}

int32_t HttpEventListenerTask::ReadWatcher::DoRun()
{
    // Copies of the handles: a connection may be closed and its socket
    // freed on the timer thread while this thread waits on the handle. A
    // handle reused meanwhile costs one needless read pass, nothing more.
    MSocket watched[kMaxFdSetSockets];
    while (IsRunning() && stopping.load() == 0) {
        int32_t n = 0;
        watched[n++].handle = wakeRead->handle;
        int32_t listenAt = -1;
        {
            UseKernelObject *lock = owner;
            DlanAutoMutex guard(&lock);
            if (owner->listenSocket) {
                listenAt = n;
                watched[n++].handle = owner->listenSocket->handle;
            }
            // Connections with a response under way are not read before it
            // is out; watching them would only wake passes that skip them.
            for (int32_t i = 0; i < owner->connections.GetSize() && n < kMaxFdSetSockets; ++i) {
                auto *c = static_cast<SocketConcurser *>(owner->connections.GetAt(i));
                if (c->socket && !c->sending && !c->closeAfterSend && !c->closing)
                    watched[n++].handle = c->socket->handle;
            }
        }
        MFdSetRecord set;
        MFdZero(&set);
        for (int32_t i = 0; i < n; ++i)
            MFdSet(&watched[i], &set);
        int32_t ready = 0;
        if (MBSocketSelect(&set, nullptr, nullptr, &kWatchWait, &ready) != MSOCKET_OK) {
            MEventWait(ran, kWatchMs);
            continue;
        }
        if (ready <= 0)
            continue;
        if (MFdIsSet(&watched[0], &set)) {
            uint8_t drain[64];
            int32_t got = sizeof drain;
            while (MBSocketRecv(wakeRead, drain, &got) == MSOCKET_OK && got == static_cast<int32_t>(sizeof drain))
                got = sizeof drain;
        }
        const bool accept = listenAt >= 0 && MFdIsSet(&watched[listenAt], &set);
        bool read = false;
        for (int32_t i = listenAt >= 0 ? listenAt + 1 : 1; i < n && !read; ++i)
            read = MFdIsSet(&watched[i], &set) != 0;
        if (!accept && !read)
            continue;
        if (accept && owner->acceptTask)
            owner->acceptTask->RunSoon();
        if (read)
            owner->RunSoon();
        ++owner->wakeCount;
        // One wake per run: bytes a pass leaves unread (a connection past
        // the pass's limit) must not make this thread spin.
        MEventWait(ran, kWatchMs);
    }
    return 0;
}

HttpEventListenerTask::ResponseSenderTimer::~ResponseSenderTimer() { Stop(); }

int32_t HttpEventListenerTask::ResponseSenderTimer::StartSender(uint32_t period)
{
    return Start(nullptr, nullptr, period);
}

int32_t HttpEventListenerTask::ResponseSenderTimer::StopSender() { return Stop(); }

int32_t HttpEventListenerTask::ResponseSenderTimer::Send() { return owner->SendResponse(nullptr); }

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

int32_t HttpEventListenerTask::ResponseSenderThread::StopSender() { return Stop(); }

int32_t HttpEventListenerTask::ResponseSenderThread::Send() { return owner->SendResponse(nullptr); }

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

// ---------------------------------------------------------------- listener

HttpEventListenerTask::HttpEventListenerTask(MHttpEventListener *listener, int32_t port)
    : port(port), eventListener(listener)
{
}

HttpEventListenerTask::~HttpEventListenerTask()
{
    HttpEventListenerTask::Cancel();
    delete readWatcher;
    readWatcher = nullptr;
    delete acceptTask;
    acceptTask = nullptr;
    delete responseSender;
    responseSender = nullptr;
    delete sendBuffer;
    sendBuffer = nullptr;
    {
        UseKernelObject *lock = this;
        DlanAutoMutex guard(&lock);
        for (int32_t i = connections.GetSize() - 1; i >= 0; --i)
            delete static_cast<SocketConcurser *>(connections.GetAt(i));
        connections.RemoveAll();
        // Deferred connections that were never resumed are ours as well.
        for (int32_t i = deferred.GetSize() - 1; i >= 0; --i)
            delete static_cast<SocketConcurser *>(deferred.GetAt(i));
        deferred.RemoveAll();
    }
    if (listenSocket) {
        MBSocketClose(listenSocket);
        listenSocket = nullptr;
    }
}

int32_t HttpEventListenerTask::Cancel()
{
    // First: the watcher wakes the tasks stopped below.
    if (readWatcher)
        readWatcher->Stop();
    if (acceptTask)
        acceptTask->Cancel();
    if (responseSender)
        responseSender->StopSender();
    StopTimer();
    return 0;
}

int32_t HttpEventListenerTask::GetPort() { return port; }

int32_t HttpEventListenerTask::GetStepCount()
{
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    return stepCount;
}

int32_t HttpEventListenerTask::GetBlockedCount()
{
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    return blockedCount;
}

int32_t HttpEventListenerTask::GetConnectionCount()
{
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    return connections.GetSize();
}

int32_t HttpEventListenerTask::DoInit()
{
    // The socket is made ready before the accept task and the sender start:
    // they run on other threads and read it without waiting for this one.
    if (!listenSocket) {
        if (!sendBuffer)
            sendBuffer = UMemoryStream::New(kStepBytes);
        if (!sendBuffer) {
            UPNP_LOG_ERROR("general error");
            return UPNP_E_GENERAL;
        }
        listenSocket = MBSocketOpen(MSOCKET_FAMILY_IPV4, MSOCKET_STREAM, 0);
        if (!listenSocket) {
            UPNP_LOG_ERROR("failed to open listen socket");
            return UPNP_E_GENERAL;
        }
        if (BindListenSocket() != 0)
            return UPNP_E_GENERAL;
        int32_t on = 1;
        if (MBSocketSetNonBlocking(listenSocket, 0, &on) != MSOCKET_OK) {
            UPNP_LOG_ERROR("failed to set non bio for listen socket");
            MBSocketClose(listenSocket);
            listenSocket = nullptr;
            return UPNP_E_GENERAL;
        }
        if (MBSocketListen(listenSocket, kListenBacklog) != MSOCKET_OK) {
            UPNP_LOG_ERROR("failed to listen on the socket");
            MBSocketClose(listenSocket);
            listenSocket = nullptr;
            return UPNP_E_GENERAL;
        }
    }
    if (!acceptTask) {
        acceptTask = new (std::nothrow) AcceptClient(this);
        if (!acceptTask) {
            UPNP_LOG_ERROR("general error");
            return UPNP_E_GENERAL;
        }
    }
    acceptTask->Start(nullptr, nullptr, kAcceptPeriodMs);
    if (!responseSender) {
        if (threadedSender)
            responseSender = new (std::nothrow) ResponseSenderThread(this);
        else
            responseSender = new (std::nothrow) ResponseSenderTimer(this);
        if (!responseSender) {
            UPNP_LOG_ERROR("general error");
            return UPNP_E_GENERAL;
        }
    }
    responseSender->StartSender(kSenderPeriodMs);
    // Started by the first run: it wakes this task through its timer, which
    // exists only once the start is over.
    if (!readWatcher)
        readWatcher = new (std::nothrow) ReadWatcher(this);
    watcherTried = 0;
    SetStatus(201);
    return 0;
}

int32_t HttpEventListenerTask::BindListenSocket()
{
    MSocketAddress address = {};
    address.family = MSOCKET_FAMILY_IPV4;
    address.address = 0;
    // Every listener takes the reuse option: connections of the program's
    // last run that still linger would otherwise keep its port, and a quick
    // restart would move the event receiver to another one.
    int32_t on = 1;
    if (MBSocketSetSockOpt(listenSocket, MSOCKET_LEVEL_SOCKET, MSOCKET_OPT_REUSE_ADDR, &on, 4) != MSOCKET_OK)
        UPNP_LOG_DEBUG("failed to set reuseaddress for listen socket");
    if (port == kControlPointPort) {
        // The event receiver may live elsewhere when another program holds
        // its port: the control point reads the bound port for its callbacks.
        int32_t candidate = port;
        for (int32_t attempt = 0; attempt < kBindAttempts; ++attempt) {
            address.port = static_cast<uint16_t>(candidate);
            if (MBSocketBind(listenSocket, &address) == MSOCKET_OK) {
                port = candidate;
                UPNP_LOG_INFO("xxxxxxxxxxxxxxxxx====port [%d] is binded ok", port);
                return 0;
            }
            UPNP_LOG_ERROR("xxxxxxxxxxxxxxxxx====port [%d] is already used by another application, retry other port",
                           candidate);
            candidate = MRand() % 1000 + 5000;
        }
        MBSocketClose(listenSocket);
        listenSocket = nullptr;
        UPNP_LOG_ERROR("failed to bind socket");
        return UPNP_E_GENERAL;
    }
    address.port = static_cast<uint16_t>(port);
    if (MBSocketBind(listenSocket, &address) != MSOCKET_OK) {
        MBSocketClose(listenSocket);
        listenSocket = nullptr;
        UPNP_LOG_ERROR("failed to bind socket");
        return UPNP_E_GENERAL;
    }
    if (port == 0) {
        // Port 0 asks the system for a free one; the owner reads it back.
        MSocketAddress bound = {};
        if (MBSocketGetSockName(listenSocket, &bound) == MSOCKET_OK)
            port = bound.port;
    }
    return 0;
}

int32_t HttpEventListenerTask::DoRun()
{
    if (readWatcher && !watcherTried) {
        watcherTried = 1;
        if (readWatcher->StartWatching() != 0)
            UPNP_LOG_DEBUG("no read watcher: requests wait for the next pass");
    }
    if (GetStatus() == 201)
        RecvAndProcessRequest();
    if (readWatcher)
        readWatcher->Ran();
    return 0;
}

int32_t HttpEventListenerTask::WaitForNewClient()
{
    if (!listenSocket)
        return 0;
    int ready = PollSocket(listenSocket, false);
    if (ready < 0) {
        UPNP_LOG_ERROR("socket creat fail");
        return 0;
    }
    if (ready == 0)
        return 0;
    SocketConcurser *c = SocketConcurser::New(this);
    if (!c) {
        UPNP_LOG_ERROR("alloc SocketConcurser fail.");
        return 0;
    }
    MSocketAddress peer = {};
    c->socket = MBSocketAccept(listenSocket, &peer);
    if (!c->socket) {
        UPNP_LOG_DEBUG("failed to accept socket");
        delete c;
        return 0;
    }
    // An answer's last short write would otherwise wait for the peer's
    // delayed acknowledgement of the one before it.
    int32_t noDelay = 1;
    MBSocketSetSockOpt(c->socket, MSOCKET_LEVEL_TCP, MSOCKET_OPT_NODELAY, &noDelay, sizeof noDelay);
    char text[16] = {0};
    MInetNtoa(&peer, text);
    UNetAddr remote;
    remote.Construct(text, peer.port);
    c->context.SetRemoteAddr(remote);
    // The address the peer reached us on: callbacks and Host headers are
    // checked against it.
    MSocketAddress local = {};
    if (MBSocketGetSockName(c->socket, &local) == MSOCKET_OK) {
        char localText[16] = {0};
        MInetNtoa(&local, localText);
        UNetAddr localAddr;
        localAddr.Construct(localText, local.port);
        c->context.SetLocalAddr(localAddr);
    }
    UPNP_LOG_DEBUG("====XXXXXXXXXXXXXXXXXXXX=accept sock = %x, addr = %s, port = %d", c->socket->handle, text,
                   static_cast<int>(peer.port));
    c->lastActivity = MGetTime();
    c->requestOpen = 1;
    c->requestStart = MGetTickCount();
    ++lockWaiters;
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    --lockWaiters;
    if (!HasRoomFor(remote.GetIp())) {
        UPNP_LOG_DEBUG("connection from %s past the caps, closed", text);
        ++refusedCount;
        delete c;
    } else if (connections.Add(c) != 0) {
        UPNP_LOG_ERROR("socket can not join to m_hSockets");
        delete c;
    } else if (readWatcher) {
        readWatcher->Changed();
    }
    return 0;
}

void HttpEventListenerTask::SetConnectionCaps(int32_t total, int32_t perPeer)
{
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    maxConnections = total;
    maxConnectionsPerPeer = perPeer;
}

bool HttpEventListenerTask::HasRoomFor(const UString &peer) const
{
    if (connections.GetSize() + deferred.GetSize() >= maxConnections)
        return false;
    int32_t held = 0;
    for (const UPtrArray *list : {&connections, &deferred}) {
        for (int32_t i = 0; i < list->GetSize(); ++i) {
            const auto *other = static_cast<const SocketConcurser *>(list->GetAt(i));
            if (std::strcmp(TextOf(other->context.GetRemoteAddr().GetIp()), TextOf(peer)) == 0)
                ++held;
        }
    }
    return held < maxConnectionsPerPeer;
}

void HttpEventListenerTask::CloseConnection(int32_t index, SocketConcurser *c)
{
    connections.RemoveAt(index, 1);
    delete c;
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

int32_t HttpEventListenerTask::RefuseRequest(SocketConcurser *c, int32_t status)
{
    UPNP_LOG_DEBUG("request refused with %d", status);
    delete c->receiveBuffer;
    c->receiveBuffer = nullptr;
    c->received = 0;
    c->assembler.Reset();
    delete c->response;
    c->response = UHttpResponse::New(status, ReasonOf(status), "HTTP/1.1");
    // Whatever else the peer sends belongs to the refused request.
    c->closeAfterSend = 1;
    return QueueResponse(c);
}

int32_t HttpEventListenerTask::RecvAndProcessRequest()
{
    ++lockWaiters;
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    --lockWaiters;
    int32_t count = connections.GetSize();
    if (count == 0)
        return 0;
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
        const bool late = c->requestOpen && !c->sending && static_cast<uint32_t>(tick - c->requestStart) > requestLimitMs;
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
        if (rc == -11100) {
            c->closing = 1;
        } else if (rc == HttpRequestAssembler::kHeadTooLarge || rc == HttpRequestAssembler::kBodyTooLarge) {
            RefuseRequest(c, rc);
        } else if (rc == 0) {
            delete c->response;
            c->response = nullptr;
            int32_t result =
                eventListener ? eventListener->ProcessHttpRequest(c->request, &c->context, &c->response, &c->resumeList)
                              : UPNP_E_GENERAL;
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

int32_t HttpEventListenerTask::ReceiveRequest(SocketConcurser *c)
{
    if (!c->receiveBuffer) {
        c->receiveBuffer = UMemoryStream::New(kReceivePiece);
        c->received = 0;
        if (!c->receiveBuffer)
            return UPNP_E_NO_MEMORY;
    }
    UBuffer &buffer = c->receiveBuffer->GetBuffer();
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
    buffer.SetSize(c->received);
    int32_t valid = c->ValidateRequest();
    if (valid == 0)
        return UPNP_E_GENERAL;
    if (valid != 1)
        return valid;
    // Bytes behind the request are the start of the next one.
    int32_t used = c->assembler.GetConsumed();
    int32_t left = c->received - used;
    UMemoryStream *rest = left > 0 ? UMemoryStream::NewCopy(buffer.GetData() + used, left) : nullptr;
    delete c->receiveBuffer;
    c->receiveBuffer = rest;
    c->received = rest ? left : 0;
    c->assembler.Reset();
    // Bytes already behind it start the next request's time.
    c->requestOpen = rest ? 1 : 0;
    c->requestStart = MGetTickCount();
    return 0;
}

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
    body->Seek64(c->bodyOffset);
    delete c->response;
    c->response = nullptr;
    int32_t result = eventListener ? eventListener->ProcessHttpRequest(c->request, &c->context, &c->response,
                                                                       &c->resumeList)
                                   : UPNP_E_GENERAL;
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

void HttpEventListenerTask::ForgetDeferred(SocketConcurser *c)
{
    for (int32_t i = deferred.GetSize() - 1; i >= 0; --i) {
        if (deferred.GetAt(i) == c) {
            deferred.RemoveAt(i, 1);
            return;
        }
    }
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
        UPNP_LOG_DEBUG("SendResponse, finish, bKeepAlive = %s, retSendBystep = %d", keepAlive ? "MTrue" : "MFalse",
                       result);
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
        for (int32_t i = connections.GetSize() - 1; i >= 0 && static_cast<int32_t>(set.count) < kMaxFdSetSockets;
             --i) {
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
