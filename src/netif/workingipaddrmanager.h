// The process-wide list of the stack's working IPv4 addresses and the
// listeners told of its changes. No lock of its own: it is used under the
// global stack lock (see timer/threadtimer.h).
#ifndef NETIF_WORKINGIPADDRMANAGER_H
#define NETIF_WORKINGIPADDRMANAGER_H

#include <cstdint>

#include "baseutility/uptrarray.h"

class MNetIfListener;

class WorkingIpAddrManager
{
public:
    static WorkingIpAddrManager &Instance();
    WorkingIpAddrManager() = default;
    ~WorkingIpAddrManager();
    WorkingIpAddrManager(const WorkingIpAddrManager &) = delete;
    WorkingIpAddrManager &operator=(const WorkingIpAddrManager &) = delete;

    int32_t Add(const char *address);
    int32_t Remove(const char *address);
    int32_t Clear();
    // UString elements, dotted IPv4 text, in the order added.
    const UPtrArray &GetIpAddrList() const { return addresses; }
    int32_t AddListener(MNetIfListener *listener);
    int32_t RemoveListener(MNetIfListener *listener);
    int32_t ClearListeners();

private:
    UPtrArray addresses;
    UPtrArray listeners;
};

#endif
