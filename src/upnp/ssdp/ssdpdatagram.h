// The datagram steps that the SSDP tasks share: a poll that does not wait,
// one receive into an 8192-byte stream, one serialised send.
#ifndef UPNP_SSDP_SSDPDATAGRAM_H
#define UPNP_SSDP_SSDPDATAGRAM_H

#include <cstdint>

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
    static int32_t SetMulticastInterface(MSocket *socket, const char *localAddress);
    // Sets an IP option that takes the SSDP group and a local interface
    // address (interface choice, joining, leaving).
    static int32_t SetGroupOption(MSocket *socket, int32_t option, const char *localAddress);
};

#endif
