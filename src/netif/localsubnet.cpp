#include "netif/localsubnet.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

int32_t LookupLocalSubnet(const char *address, LocalSubnet &out)
{
    in_addr wanted;
    if (!address || ::inet_pton(AF_INET, address, &wanted) != 1)
        return -10200;
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return -10200;
    int32_t rc = -10200;
    for (ifaddrs *i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !i->ifa_netmask || !(i->ifa_flags & IFF_UP))
            continue;
        const auto *a = reinterpret_cast<const sockaddr_in *>(i->ifa_addr);
        if (a->sin_addr.s_addr != wanted.s_addr)
            continue;
        out.address = ntohl(a->sin_addr.s_addr);
        out.mask = ntohl(reinterpret_cast<const sockaddr_in *>(i->ifa_netmask)->sin_addr.s_addr);
        rc = 0;
        break;
    }
    ::freeifaddrs(list);
    return rc;
}
