// The datagram steps that the SSDP tasks share: a poll that does not wait,
// one receive into an 8192-byte stream, one serialised send.
#ifndef UPNP_SSDP_SSDPDATAGRAM_H
#define UPNP_SSDP_SSDPDATAGRAM_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform_dependence/posix/msocket.h"

class UHttpRequest;
class UMemoryStream;
class UNetAddr;

class SsdpDatagram
{
public:
    // 0 with a new stream holding one datagram and its sender; -10200 when
    // nothing waits, the receive fails or the datagram is empty or too big.
    // Logs under the given texts so that each task keeps its own lines.
    static int32_t Receive(MSocket *socket, UMemoryStream **stream, UNetAddr &sender,
                           const char *streamFailureText);
    // The same, also giving our address on which the datagram arrived (the
    // address of the receiving interface; "0.0.0.0" when the system does not
    // tell). Needs EnableArrivalAddress on the socket.
    static int32_t ReceiveWithArrival(MSocket *socket, UMemoryStream **stream, UNetAddr &sender,
                                      const char *streamFailureText, char arrival[16]);
    // Asks the system to report each datagram's arrival address. The socket
    // layer has neither that option nor a receive that reports it, so these
    // two reach the socket directly; they are the one place in the stack
    // that does.
    static int32_t EnableArrivalAddress(MSocket *socket);
    // Adds Host when absent (host, and ":" port unless the port is 80).
    static int32_t FillHost(UHttpRequest &request);
    // The request's head (and a known body) as bytes.
    static int32_t Serialize(UHttpRequest &request, UMemoryStream &out);
    static int32_t SendTo(MSocket *socket, const UMemoryStream &bytes, const char *host, uint16_t port);
    // The same through the interface of a local address: the outgoing
    // multicast interface is set to it first. Left to its routes, the system
    // sends every multicast into the one network of its route for the group,
    // and into none on a machine without one (a link-local-only one with no
    // default route). When the interface cannot be set (the address has
    // gone) nothing is sent, since the datagram would leave by another
    // network than the one it was meant for.
    static int32_t SendThrough(MSocket *socket, const UMemoryStream &bytes, const char *localAddress,
                               const char *host, uint16_t port);
    // The local addresses that the stack multicasts through, one network
    // each: the working addresses in list order, copied, so that the list
    // may change while the caller sends. With no working address, the
    // fallback alone (when given and not empty).
    static std::vector<std::string> MulticastAddresses(const char *fallback);
    static int32_t SetMulticastInterface(MSocket *socket, const char *localAddress);
    // Sets an IP option that takes the SSDP group and a local interface
    // address (interface choice, joining, leaving).
    static int32_t SetGroupOption(MSocket *socket, int32_t option, const char *localAddress);
};

#endif
