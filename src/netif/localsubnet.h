// The IPv4 subnet of a local address, read from the interface that carries
// it. The control point accepts devices only from the subnets of its
// working addresses (upnp/peer/peerpolicy.h).
#ifndef NETIF_LOCALSUBNET_H
#define NETIF_LOCALSUBNET_H

#include <cstdint>

struct LocalSubnet {
    uint32_t address = 0; // host byte order
    uint32_t mask = 0;    // host byte order
};

// 0 with out filled when an interface that is up carries the address;
// -10200 otherwise.
int32_t LookupLocalSubnet(const char *address, LocalSubnet &out);

#endif
