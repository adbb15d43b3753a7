/*
 * Receives SSDP requests on one bound UDP socket and passes each to the registered listeners.
 * DoInit opens the socket and sets the running status, without which Membership refuses to join or
 * leave and DoRun ends the task; groups are therefore joined after the start. Each run drains
 * waiting datagrams through Read and Dispatch, then asks SocketWatcher to watch for more. The
 * record in `current` holds the latest datagram's stream, context and request, and lasts until the
 * next read or the destructor.
 */
#include "upnp/ssdp/ssdplistentask.h"

#include <new>

#include "baseutility/logprinter.h"
#include "baseutility/socketwatcher.h"
#include "baseutility/uhttpmessage.h"
#include "baseutility/umemorystream.h"
#include "baseutility/upnpresult.h"
#include "baseutility/utaskmanager.h"
#include "upnp/ssdp/mssdppacketlistener.h"
#include "upnp/ssdp/ssdpconstants.h"
#include "upnp/ssdp/ssdpdatagram.h"
#include "upnp/ssdp/ssdpnetconnector.h"

SsdpListenTask::SsdpListenTask(uint16_t listenPort) : port(listenPort)
{
    MBSocketInit();
}

SsdpListenTask::~SsdpListenTask()
{
    // The watch ends first, so that the watcher holds neither this task nor its socket while they
    // are taken down.
    SocketWatcher::Unwatch(this);
    Stop();
    if (socket) {
        MMulticastRequest req = {0, 0};
        MSocketAddress group = {};
        MInetAddr(kSsdpGroup, MSOCKET_FAMILY_IPV4, &group);
        req.group = MHtonl(group.address);
        if (MBSocketSetSockOpt(socket, MSOCKET_LEVEL_IP, MSOCKET_OPT_DROP_MEMBERSHIP, &req, sizeof req) ==
            MSOCKET_OK)
            UPNP_LOG_DEBUG("successfully leave group");
        else
            UPNP_LOG_DEBUG("failed to leave group\n");
        MBSocketClose(socket);
        socket = nullptr;
    }
    // Balances the MBSocketInit of the constructor, after the socket has been closed.
    MBSocketUninit();
    delete current;
    current = nullptr;
    UPNP_LOG_DEBUG("stoped ssdp listen task");
}

int32_t SsdpListenTask::AddListener(MSsdpPacketListener *listener)
{
    if (!listener)
        return UPNP_E_GENERAL;
    // The pointer itself is stored and used for each later datagram, so the listener must stay
    // valid for as long as this task can run.
    return listeners.Add(listener);
}

int32_t SsdpListenTask::DoInit()
{
    if (socket) {
        // Started again: the bound socket and its memberships stay.
        SetStatus(kSsdpTaskRunning);
        return 0;
    }
    socket = MBSocketOpen(MSOCKET_FAMILY_IPV4, MSOCKET_DATAGRAM, 0);
    if (!socket) {
        UPNP_LOG_ERROR("failed to open socket");
        SetStatus(kSsdpTaskFailed);
        return UPNP_E_GENERAL;
    }
    // Address reuse must be set before the bind to have an effect. It lets other SSDP programs on
    // the machine share the port; if the port still cannot be had, the bind reports it.
    int32_t one = 1;
    MBSocketSetSockOpt(socket, MSOCKET_LEVEL_SOCKET, MSOCKET_OPT_REUSE_ADDR, &one, sizeof one);
    // The address stays zero, meaning any interface, so one socket serves all networks whose group
    // is joined.
    MSocketAddress any = {};
    any.family = MSOCKET_FAMILY_IPV4;
    any.port = port;
    if (MBSocketBind(socket, &any) != MSOCKET_OK) {
        UPNP_LOG_ERROR("failed to bind socket");
        // Closed and cleared so that a later start opens a new socket instead of taking the early
        // return for one that is already bound.
        MBSocketClose(socket);
        socket = nullptr;
        SetStatus(kSsdpTaskFailed);
        return UPNP_E_GENERAL;
    }
    int32_t ttl = kSsdpMulticastTtl;
    MBSocketSetSockOpt(socket, MSOCKET_LEVEL_IP, MSOCKET_OPT_MULTICAST_TTL, &ttl, sizeof ttl);
    // A hosted device answers a search only from the subnet it arrived on,
    // so each datagram's arrival address is asked for.
    if (SsdpDatagram::EnableArrivalAddress(socket) != 0)
        UPNP_LOG_DEBUG("no arrival address for ssdp datagrams");
    SetStatus(kSsdpTaskRunning);
    UPNP_LOG_DEBUG("succeed to start ssdp listen task");
    return 0;
}

int32_t SsdpListenTask::Membership(const char *localAddress, int32_t option)
{
    // The socket exists only after DoInit, so joining or leaving before a successful start fails
    // here.
    if (GetStatus() != kSsdpTaskRunning || !socket || !localAddress)
        return UPNP_E_GENERAL;
    return SsdpDatagram::SetGroupOption(socket, option, localAddress);
}

int32_t SsdpListenTask::AddMultcaseMembership(const char *localAddress)
{
    if (Membership(localAddress, MSOCKET_OPT_ADD_MEMBERSHIP) != 0) {
        UPNP_LOG_DEBUG("failed to join group\n");
        return UPNP_E_GENERAL;
    }
    UPNP_LOG_DEBUG("successfully join group");
    return 0;
}

int32_t SsdpListenTask::DropMultcaseMembership(const char *localAddress)
{
    if (Membership(localAddress, MSOCKET_OPT_DROP_MEMBERSHIP) != 0) {
        UPNP_LOG_DEBUG("failed to leave group\n");
        return UPNP_E_GENERAL;
    }
    UPNP_LOG_DEBUG("successfully leave group");
    return 0;
}

int32_t SsdpListenTask::DoRun()
{
    // Reached for instance when DoInit failed: the task takes itself off its manager instead of
    // being run again without a socket.
    if (GetStatus() != kSsdpTaskRunning) {
        Cancel();
        DetachManager();
        return UPNP_E_TASK_FINISHED;
    }
    // The limit keeps a flood of datagrams from holding the thread: with 250 waiting, a run takes
    // 100 and leaves the rest in the socket. Usually the loop ends sooner, when Read finds
    // nothing.
    for (int i = 0; i < 100; ++i) {
        // The previous record is freed only now, so its request and context stay valid throughout
        // the listeners' calls.
        delete current;
        current = nullptr;
        if (Read(&current) != 0 || !current || !current->request)
            break;
        if (Dispatch(current->request, current->context, &current->auxiliary) != 0) {
            UPNP_LOG_DEBUG("failed to process request");
            break;
        }
    }
    // Set again after draining, and with the socket only while the task still has a timer.
    SocketWatcher::Watch(this, HasTimer() ? socket : nullptr, SocketWatcher::kReadable);
    return 0;
}

int32_t SsdpListenTask::StopTimer()
{
    // The watch goes before the timer, so that a readable socket does not wake a task whose timer
    // has stopped.
    SocketWatcher::Unwatch(this);
    return UTask::StopTimer();
}

int32_t SsdpListenTask::Read(SsdpNetConnector **record)
{
    *record = nullptr;
    if (!socket)
        return UPNP_E_GENERAL;
    UMemoryStream *stream = nullptr;
    UNetAddr sender;
    char arrival[16];
    if (SsdpDatagram::ReceiveWithArrival(socket, &stream, sender, "failed to create recv stream", arrival) !=
        0)
        return UPNP_E_GENERAL;
    auto *r = new (std::nothrow) SsdpNetConnector();
    UHttpRequestContext *context = r ? new (std::nothrow) UHttpRequestContext() : nullptr;
    // The stream does not belong to a record yet, so all three are freed separately; deleting null
    // does nothing.
    if (!r || !context) {
        UPNP_LOG_DEBUG("failed to create ssdpnetconnector");
        delete r;
        delete context;
        delete stream;
        return UPNP_E_GENERAL;
    }
    r->stream = stream;
    r->context = context;
    UNetAddr local;
    local.Construct(arrival, port);
    context->SetRemoteAddr(sender);
    context->SetLocalAddr(local);
    *record = r;
    // The record has already been handed to the caller, so a datagram that does not parse is not
    // freed here; DoRun deletes it before the next read, or the destructor does.
    if (UHttpRequest::CreateFromStream(stream, &local, &r->request) != 0 || !r->request)
        return UPNP_E_GENERAL;
    r->result = 0;
    return 0;
}

int32_t SsdpListenTask::Dispatch(UHttpRequest *request, UHttpRequestContext *peer, CUPnpBase **auxiliary)
{
    // Listeners are called in list order and their return values are not used, so one that fails
    // does not keep the datagram from the others.
    for (int32_t i = 0; i < listeners.GetSize(); ++i)
        static_cast<MSsdpPacketListener *>(listeners.GetAt(i))->ProcessSsdpPacket(request, peer);
    // Freed only after the last listener has returned, and the slot is cleared so that the record
    // keeps no pointer to a deleted object.
    if (auxiliary) {
        delete *auxiliary;
        *auxiliary = nullptr;
    }
    return 0;
}
