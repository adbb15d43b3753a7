// The record of one received SSDP datagram: the bytes, the parsed request and
// where it came from.
#ifndef UPNP_SSDP_SSDPNETCONNECTOR_H
#define UPNP_SSDP_SSDPNETCONNECTOR_H

#include <cstdint>

#include "baseutility/upnpbase.h"
#include "baseutility/upnpresult.h"

class UHttpRequest;
class UHttpRequestContext;
class UMemoryStream;

class SsdpNetConnector : public CUPnpBase
{
public:
    SsdpNetConnector() = default;
    ~SsdpNetConnector() override;
    SsdpNetConnector(const SsdpNetConnector &) = delete;
    SsdpNetConnector &operator=(const SsdpNetConnector &) = delete;

    UHttpRequest *request = nullptr;
    CUPnpBase *auxiliary = nullptr;
    UMemoryStream *stream = nullptr;
    UHttpRequestContext *context = nullptr;
    int32_t result = UPNP_E_GENERAL;
};

#endif
