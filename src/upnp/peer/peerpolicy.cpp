/*
 * Answers whether a peer, a search source, a Host header or a callback URL belongs to our own
 * networks. Dotted text becomes a number in host byte order, our own address becomes a subnet
 * through the interface that carries it, and both meet in one masked comparison. Text that does
 * not parse and a subnet that cannot be found end in false. No state is kept here: the served-peer
 * checks read the working addresses anew on each call.
 */
#include "upnp/peer/peerpolicy.h"

#include <arpa/inet.h>

#include <string>

#include "baseutility/uptrarray.h"
#include "baseutility/uri.h"
#include "baseutility/ustring.h"
#include "netif/workingipaddrmanager.h"

namespace
{

bool ParseIpv4(const char *text, uint32_t &out)
{
    in_addr a = {};
    if (!text || ::inet_pton(AF_INET, text, &a) != 1)
        return false;
    out = ntohl(a.s_addr);
    return true;
}

// A null or empty own address, or one whose look-up fails, matches nobody, so a list may hold
// blank entries.
bool InSubnetOf(uint32_t address, const char *own)
{
    LocalSubnet subnet;
    return own && *own && LookupLocalSubnet(own, subnet) == 0 && IsInSubnet(address, subnet);
}

bool InSubnetOfAny(uint32_t address, const UPtrArray &own)
{
    for (int32_t i = 0; i < own.GetSize(); ++i) {
        if (InSubnetOf(address, TextOf(static_cast<const UString *>(own.GetAt(i)))))
            return true;
    }
    return false;
}

} // namespace

// ------------------------------------------------------------------ subnet

bool IsInSubnet(uint32_t address, const LocalSubnet &subnet)
{
    return subnet.mask != 0 && (address & subnet.mask) == (subnet.address & subnet.mask);
}

// ------------------------------------------------------------- served peer

bool IsPeerInServedSubnets(const char *peerAddress, const char *ownAddress)
{
    uint32_t address = 0;
    if (!ParseIpv4(peerAddress, address))
        return false;
    return InSubnetOf(address, ownAddress) ||
           InSubnetOfAny(address, WorkingIpAddrManager::Instance().GetIpAddrList());
}

bool IsPeerInServedSubnets(const char *peerAddress, const UPtrArray &ownAddresses)
{
    uint32_t address = 0;
    if (!ParseIpv4(peerAddress, address))
        return false;
    return InSubnetOfAny(address, ownAddresses) ||
           InSubnetOfAny(address, WorkingIpAddrManager::Instance().GetIpAddrList());
}

// ----------------------------------------------------------- search source

bool IsSearchSourceInArrivalSubnet(uint32_t source, uint32_t arrival, uint32_t mask)
{
    if (arrival == 0 || source == 0)
        return false;
    return IsInSubnet(source, LocalSubnet{arrival, mask});
}

bool IsSearchSourceInArrivalSubnet(const char *source, const char *arrival)
{
    uint32_t from = 0;
    LocalSubnet subnet;
    if (!ParseIpv4(source, from) || LookupLocalSubnet(arrival, subnet) != 0)
        return false;
    return IsSearchSourceInArrivalSubnet(from, subnet.address, subnet.mask);
}

// -------------------------------------------------------------------- Host

bool IsOwnHostHeader(const char *hostHeader, const UPtrArray &ownAddresses)
{
    if (!hostHeader)
        return true;
    std::string host = hostHeader;
    size_t colon = host.rfind(':');
    if (colon != std::string::npos) {
        std::string port = host.substr(colon + 1);
        if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos)
            return false;
        host.resize(colon);
    }
    for (int32_t i = 0; i < ownAddresses.GetSize(); ++i) {
        if (host == TextOf(static_cast<const UString *>(ownAddresses.GetAt(i))))
            return true;
    }
    return false;
}

// ---------------------------------------------------------------- callback

bool IsAcceptableCallbackUrl(const UUrl &url, uint32_t localAddress, uint32_t mask)
{
    if (!url.IsHttp() || !url.IsValid())
        return false;
    // inet_pton takes only the four-part dotted form: no host names, no
    // "0x7f.1" or single-number spellings that would slip past the subnet test.
    uint32_t host = 0;
    if (!ParseIpv4(TextOf(url.GetHost()), host))
        return false;
    uint8_t first = static_cast<uint8_t>(host >> 24);
    if (first == 0 || first == 127 || first >= 224)
        return false;
    if (!IsInSubnet(host, LocalSubnet{localAddress, mask}))
        return false;
    // The subnet's broadcast address reaches every host on it.
    if (mask != 0xffffffffu && (host & ~mask) == (~mask))
        return false;
    return true;
}

bool IsAcceptableCallbackUrl(const UUrl &url, const char *localAddress)
{
    LocalSubnet subnet;
    if (!localAddress || LookupLocalSubnet(localAddress, subnet) != 0)
        return false;
    return IsAcceptableCallbackUrl(url, subnet.address, subnet.mask);
}
