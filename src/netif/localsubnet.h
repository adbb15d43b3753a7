// The IPv4 subnet of a local address and the interface (card) that carries
// it, as that interface says. The control point accepts devices only from
// the subnets of its working addresses (upnp/peer/peerpolicy.h); the hosted
// device announces once per network of each card
// (upnp/device/notifysetaddresses.h).
#ifndef NETIF_LOCALSUBNET_H
#define NETIF_LOCALSUBNET_H

#include <cstdint>

struct LocalSubnet {
    uint32_t address = 0; // host byte order
    uint32_t mask = 0;    // host byte order
    uint32_t card = 0;    // index of the interface
};

// 0 with out filled when an interface that is up carries the address;
// -10200 otherwise.
int32_t LookupLocalSubnet(const char *address, LocalSubnet &out);

#endif
