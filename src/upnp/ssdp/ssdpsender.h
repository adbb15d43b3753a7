// How a hosted device hands its SSDP messages to the task that sends them:
// an answer to one searcher, or a NOTIFY to the group.
#ifndef UPNP_SSDP_SSDPSENDER_H
#define UPNP_SSDP_SSDPSENDER_H

#include <cstdint>

class UHttpMessage;
class UHttpRequest;

class SsdpSender
{
public:
    virtual ~SsdpSender() = default;
    // Sets the SSDP headers on the message, then sends it unicast.
    virtual int32_t SendSsdp(const char *address, uint16_t port, UHttpMessage *message, const char *usn,
                             const char *st, int32_t notify) = 0;
    // Sets the SSDP headers on the request, then sends it to the host and
    // port of its own URL, through the interface of the local address
    // `through` (null: wherever the system's routes take it).
    virtual int32_t SendSsdp(UHttpRequest *message, const char *usn, const char *nt, int32_t notify,
                             const char *through) = 0;
    // USN, then NT (notify 1) or ST (notify 0), then Content-Length "0",
    // each replacing what the message holds.
    virtual int32_t SetSsdpHeaders(UHttpMessage *message, const char *usn, const char *ntOrSt,
                                   int32_t notify) = 0;
};

#endif
