// Told of every SSDP request (NOTIFY or M-SEARCH) the listen task receives.
#ifndef UPNP_SSDP_MSSDPPACKETLISTENER_H
#define UPNP_SSDP_MSSDPPACKETLISTENER_H

#include <cstdint>

class UHttpRequest;
class UHttpRequestContext;

class MSsdpPacketListener
{
public:
    virtual ~MSsdpPacketListener() = default;
    virtual int32_t ProcessSsdpPacket(UHttpRequest *request, UHttpRequestContext *peer) = 0;
};

#endif
