// Receives the multicast SSDP requests (NOTIFY, M-SEARCH) on the SSDP port
// and hands each to the registered listeners. Runs on the timer thread under
// the global stack lock; never waits on its socket. The peer context of each
// datagram carries the sender as its remote address and our address on which
// the datagram arrived as its local one.
#ifndef UPNP_SSDP_SSDPLISTENTASK_H
#define UPNP_SSDP_SSDPLISTENTASK_H

#include <cstdint>

#include "baseutility/uptrarray.h"
#include "baseutility/utask.h"
#include "platform_dependence/posix/msocket.h"

class MSsdpPacketListener;
class SsdpNetConnector;
class UHttpRequest;
class UHttpRequestContext;
class CUPnpBase;

class SsdpListenTask : public UTask
{
public:
    explicit SsdpListenTask(uint16_t port);
    ~SsdpListenTask() override;
    SsdpListenTask(const SsdpListenTask &) = delete;
    SsdpListenTask &operator=(const SsdpListenTask &) = delete;

    int32_t AddListener(MSsdpPacketListener *listener);
    int32_t DoInit() override;
    // Reads what has arrived, then has the socket watched so that the next
    // datagram is read when it comes rather than at the next pass.
    int32_t DoRun() override;
    int32_t StopTimer() override;
    int32_t AddMultcaseMembership(const char *localAddress);
    int32_t DropMultcaseMembership(const char *localAddress);
    int32_t Read(SsdpNetConnector **record);
    int32_t Dispatch(UHttpRequest *request, UHttpRequestContext *peer, CUPnpBase **auxiliary);

private:
    int32_t Membership(const char *localAddress, int32_t option);

    uint16_t port;
    MSocket *socket = nullptr;
    UPtrArray listeners;
    SsdpNetConnector *current = nullptr;
};

#endif
