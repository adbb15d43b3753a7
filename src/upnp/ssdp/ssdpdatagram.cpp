/*
 * Moves one datagram at a time between a socket and a memory stream, and sets the multicast
 * options needed for that. A receive polls without waiting and hands the caller a new stream to
 * delete, along with the sender. For sending, FillHost must come before Serialize, because Host is
 * part of the head that gets written; the bytes then go out through SendTo, or through SendThrough
 * when the network matters. No state is kept here, but the chosen multicast interface stays set on
 * the socket, so a later plain SendTo to the group still uses it.
 */
#include "upnp/ssdp/ssdpdatagram.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "baseutility/logprinter.h"
#include "baseutility/socketpoll.h"
#include "baseutility/uhttpmessage.h"
#include "baseutility/umemorystream.h"
#include "baseutility/upnpresult.h"
#include "baseutility/ustring.h"
#include "netif/workingipaddrmanager.h"
#include "upnp/ssdp/ssdpconstants.h"

int32_t SsdpDatagram::Receive(MSocket *socket, UMemoryStream **stream, UNetAddr &sender,
                              const char *streamFailureText)
{
    // The arrival address is dropped here, so this variant does not need EnableArrivalAddress.
    char arrival[16];
    return ReceiveWithArrival(socket, stream, sender, streamFailureText, arrival);
}

int32_t SsdpDatagram::EnableArrivalAddress(MSocket *socket)
{
    int one = 1;
    if (!socket || ::setsockopt(socket->handle, IPPROTO_IP, IP_PKTINFO, &one, sizeof one) != 0)
        return UPNP_E_GENERAL;
    return 0;
}

int32_t SsdpDatagram::ReceiveWithArrival(MSocket *socket, UMemoryStream **stream, UNetAddr &sender,
                                         const char *streamFailureText, char arrival[16])
{
    *stream = nullptr;
    // Preset because the control message that carries the address may be absent. The 16 bytes hold
    // the longest dotted IPv4 address, 15 characters, and its terminator.
    std::strcpy(arrival, "0.0.0.0");
    int ready = PollSocket(socket, false);
    if (ready < 0) {
        UPNP_LOG_DEBUG("failed select");
        return UPNP_E_GENERAL;
    }
    // Nothing waiting is the normal case for a poll, so it is not logged.
    if (ready == 0)
        return UPNP_E_GENERAL;
    UMemoryStream *s = UMemoryStream::New(kSsdpDatagramMax);
    if (!s) {
        UPNP_LOG_DEBUG("%s", streamFailureText);
        return UPNP_E_GENERAL;
    }
    // The stream is opened to its full size because recvmsg writes straight into its buffer; the
    // size is corrected once the real length is known.
    s->SetSize(kSsdpDatagramMax);
    uint8_t *data = const_cast<uint8_t *>(s->GetBuffer().GetData());
    sockaddr_in from = {};
    iovec part = {data, static_cast<size_t>(kSsdpDatagramMax)};
    // The CMSG macros read headers in place, so the bytes need the alignment of cmsghdr. There is
    // room for one in_pktinfo.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr message = {};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n;
    // A signal can interrupt the call before any data arrives; that is no receive failure, so the
    // call is repeated.
    do {
        n = ::recvmsg(socket->handle, &message, 0);
    } while (n < 0 && errno == EINTR);
    // A datagram larger than the buffer has lost its tail: dropped, as a
    // receive failure.
    if (n <= 0 || (message.msg_flags & MSG_TRUNC) != 0) {
        UPNP_LOG_DEBUG("failed to recv");
        delete s;
        return UPNP_E_GENERAL;
    }
    for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            // Copied out because CMSG_DATA is not guaranteed to be aligned for the structure. The
            // field ipi_spec_dst is the local address; ipi_addr would give the packet's
            // destination, which for multicast is the group.
            in_pktinfo info;
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            ::inet_ntop(AF_INET, &info.ipi_spec_dst, arrival, 16);
        }
    }
    // Cuts the stream from 8192 bytes to the datagram's length, say 300, so that a parser does not
    // run on into unused buffer.
    s->SetSize(static_cast<int32_t>(n));
    s->SeekRead(0);
    char ip[16] = {0};
    ::inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
    // The socket layer gives the port in network byte order.
    sender.Construct(ip, ntohs(from.sin_port));
    *stream = s;
    return 0;
}

int32_t SsdpDatagram::FillHost(UHttpRequest &request)
{
    if (request.GetHeaders().Find("Host"))
        return 0;
    const UUrl &url = request.GetUrl();
    std::string host = TextOf(url.GetHost());
    if (url.GetPort() != 80)
        host += ":" + std::to_string(url.GetPort());
    if (request.GetHeaders().SetHeader("Host", host.c_str(), 0) != 0) {
        UPNP_LOG_DEBUG("failed to construct strHost");
        return UPNP_E_GENERAL;
    }
    return 0;
}

int32_t SsdpDatagram::Serialize(UHttpRequest &request, UMemoryStream &out)
{
    request.Write(&out, 0);
    UHttpEntity *entity = request.GetEntity();
    UInputStream *body = entity ? entity->GetContentStream() : nullptr;
    // A body is written only when its length is known and above 0; otherwise the datagram is the
    // head alone.
    if (body && entity->GetContentLength() > 0) {
        char piece[1024];
        int32_t got = 0;
        while (body->Read(piece, sizeof piece, &got) == 0 && got > 0) {
            if (out.WriteBytes(piece, got) != 0) {
                UPNP_LOG_DEBUG("failed to write buffer");
                break;
            }
        }
    }
    return 0;
}

int32_t SsdpDatagram::SendTo(MSocket *socket, const UMemoryStream &bytes, const char *host, uint16_t port)
{
    MSocketAddress to = {};
    if (MInetAddr(host, MSOCKET_FAMILY_IPV4, &to) != MSOCKET_OK) {
        UPNP_LOG_DEBUG("failed to send request");
        return UPNP_E_GENERAL;
    }
    // Set after MInetAddr, which is handed the whole structure to fill.
    to.port = port;
    int32_t n = bytes.GetBuffer().GetSize();
    if (MBSocketSendTo(socket, bytes.GetBuffer().GetData(), &n, 0, &to) != MSOCKET_OK) {
        UPNP_LOG_DEBUG("failed to send request");
        return UPNP_E_GENERAL;
    }
    return 0;
}

int32_t SsdpDatagram::SendThrough(MSocket *socket, const UMemoryStream &bytes, const char *localAddress,
                                  const char *host, uint16_t port)
{
    if (!localAddress || SetMulticastInterface(socket, localAddress) != 0) {
        UPNP_LOG_DEBUG("failed to send through %s", localAddress ? localAddress : "");
        return UPNP_E_GENERAL;
    }
    return SendTo(socket, bytes, host, port);
}

std::vector<std::string> SsdpDatagram::MulticastAddresses(const char *fallback)
{
    std::vector<std::string> out;
    // The array holds untyped pointers, so the cast relies on each entry being a UString.
    const UPtrArray &working = WorkingIpAddrManager::Instance().GetIpAddrList();
    for (int32_t i = 0; i < working.GetSize(); ++i)
        out.emplace_back(TextOf(*static_cast<const UString *>(working.GetAt(i))));
    if (out.empty() && fallback && *fallback)
        out.emplace_back(fallback);
    return out;
}

int32_t SsdpDatagram::SetGroupOption(MSocket *socket, int32_t option, const char *localAddress)
{
    MSocketAddress group = {}, local = {};
    if (MInetAddr(kSsdpGroup, MSOCKET_FAMILY_IPV4, &group) != MSOCKET_OK ||
        MInetAddr(localAddress, MSOCKET_FAMILY_IPV4, &local) != MSOCKET_OK)
        return UPNP_E_GENERAL;
    // The option wants both addresses in network byte order, while MInetAddr leaves them in host
    // order.
    MMulticastRequest req = {MHtonl(group.address), MHtonl(local.address)};
    return MBSocketSetSockOpt(socket, MSOCKET_LEVEL_IP, option, &req, sizeof req) == MSOCKET_OK
               ? 0
               : UPNP_E_GENERAL;
}

int32_t SsdpDatagram::SetMulticastInterface(MSocket *socket, const char *localAddress)
{
    // Choosing the interface takes the same pair of addresses as joining or leaving a group, so
    // the helper is shared.
    return SetGroupOption(socket, MSOCKET_OPT_MULTICAST_IF, localAddress);
}
