/*
 * Parses a dotted IPv4 address and asks the system which interface carries it, filling out with
 * address, mask and card once all checks have passed.
 */
#include "netif/localsubnet.h"

#include <arpa/inet.h>

#include "baseutility/upnpresult.h"
#include "platform_dependence/posix/mos.h"

int32_t LookupLocalSubnet(const char *address, LocalSubnet &out)
{
    in_addr wanted;
    uint32_t mask = 0, card = 0;
    if (!address || ::inet_pton(AF_INET, address, &wanted) != 1 ||
        MGetLocalIpv4Interface(address, &card, &mask) != 0)
        return UPNP_E_GENERAL;
    // inet_pton gives network byte order.
    out.address = ntohl(wanted.s_addr);
    out.mask = mask;
    out.card = card;
    return 0;
}
