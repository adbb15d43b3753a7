// Told when a local IPv4 address (dotted text) comes or goes.
#ifndef NETIF_MNETIFLISTENER_H
#define NETIF_MNETIFLISTENER_H

#include <cstdint>

class MNetIfListener
{
public:
    virtual ~MNetIfListener() = default;
    virtual int32_t OnIfIpAdded(const char *address) = 0;
    virtual int32_t OnIfIpRemoved(const char *address) = 0;
};

#endif
