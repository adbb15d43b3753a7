// The HTTP server's listener: its socket, accepting connections within the
// connection caps, and its task's life. Requests: httprequestreading.cpp;
// answers: httpresponsesending.cpp; the watcher: httpreadwatcher.cpp.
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

constexpr int32_t kListenBacklog = 5;
constexpr int32_t kBindAttempts = 5;
constexpr uint32_t kAcceptPeriodMs = 50;

} // namespace

// ------------------------------------------------------------------- accept

HttpEventListenerTask::AcceptClient::~AcceptClient()
{
    Stop();
}

int32_t HttpEventListenerTask::AcceptClient::DoRun()
{
    if (owner) {
        owner->WaitForNewClient();
        if (owner->readWatcher)
            owner->readWatcher->Ran();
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

int32_t HttpEventListenerTask::GetPort()
{
    return port;
}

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
            UPNP_LOG_ERROR(
                "xxxxxxxxxxxxxxxxx====port [%d] is already used by another application, retry other port",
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
