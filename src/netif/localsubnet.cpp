#include "netif/localsubnet.h"

#include <arpa/inet.h>

#include "baseutility/ustring.h"
#include "netif/workingipaddrmanager.h"
#include "platform_dependence/posix/mos.h"

int32_t LookupLocalSubnet(const char *address, LocalSubnet &out)
{
    in_addr wanted;
    uint32_t mask = 0;
    if (!address || ::inet_pton(AF_INET, address, &wanted) != 1 || MGetLocalIpv4Netmask(address, &mask) != 0)
        return -10200;
    out.address = ntohl(wanted.s_addr);
    out.mask = mask;
    return 0;
}

bool IsPeerInServedSubnets(const char *peerAddress, const char *ownAddress)
{
    in_addr peer = {};
    if (!peerAddress || ::inet_pton(AF_INET, peerAddress, &peer) != 1)
        return false;
    const uint32_t address = ntohl(peer.s_addr);
    auto inSubnetOf = [address](const char *own) {
        LocalSubnet subnet;
        return own && *own && LookupLocalSubnet(own, subnet) == 0 &&
               (address & subnet.mask) == (subnet.address & subnet.mask);
    };
    if (inSubnetOf(ownAddress))
        return true;
    const UPtrArray &working = WorkingIpAddrManager::Instance().GetIpAddrList();
    for (int32_t i = 0; i < working.GetSize(); ++i) {
        if (inSubnetOf(static_cast<UString *>(working.GetAt(i))->c_str()))
            return true;
    }
    return false;
}
