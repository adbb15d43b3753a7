// Re-reads the machine's IPv4 addresses every run and tells its listeners
// which ones went away and which came, loopback and 0.0.0.0 left out.
#ifndef NETIF_NETIFMONITOR_H
#define NETIF_NETIFMONITOR_H

#include <cstdint>

#include "baseutility/uptrarray.h"
#include "baseutility/utask.h"
#include "platform_dependence/posix/mos.h"

class NetIfMonitorTask : public UTask
{
public:
    NetIfMonitorTask();
    ~NetIfMonitorTask() override;
    NetIfMonitorTask(const NetIfMonitorTask &) = delete;
    NetIfMonitorTask &operator=(const NetIfMonitorTask &) = delete;

    int32_t DoInit() override;
    int32_t DoRun() override;
    // MNetIfListener pointers, filled by the owner; not owned.
    UPtrArray &GetListeners() { return listeners; }

private:
    MLocalIpAddr *last = nullptr;
    int32_t lastCount = 0;
    UPtrArray listeners;
};

#endif
