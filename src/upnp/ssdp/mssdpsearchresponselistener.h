// Told of every unicast answer to the control point's M-SEARCH.
#ifndef UPNP_SSDP_MSSDPSEARCHRESPONSELISTENER_H
#define UPNP_SSDP_MSSDPSEARCHRESPONSELISTENER_H

#include <cstdint>

class UHttpResponse;
class UHttpRequestContext;

class MSsdpSearchResponseListener
{
public:
    virtual ~MSsdpSearchResponseListener() = default;
    virtual int32_t ProcessSsdpSearchResponse(int32_t result, UHttpRequestContext *peer,
                                              UHttpResponse *response) = 0;
};

#endif
