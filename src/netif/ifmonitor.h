// The interface monitor of one stack component: every address that the
// 2000 ms poll sees appear or vanish goes into or out of the process-wide
// working-address list. Used under the global stack lock.
#ifndef NETIF_IFMONITOR_H
#define NETIF_IFMONITOR_H

#include <cstdint>

#include "baseutility/upnpbase.h"
#include "baseutility/utaskmanager.h"
#include "netif/mnetiflistener.h"

class NetIfMonitorTask;

class YRGUPNPIfMonitor : public MNetIfListener, public virtual CUPnpBase
{
public:
    static constexpr uint32_t kPollPeriodMs = 2000;

    YRGUPNPIfMonitor() = default;
    // The task manager deletes every poll task.
    ~YRGUPNPIfMonitor() override;
    YRGUPNPIfMonitor(const YRGUPNPIfMonitor &) = delete;
    YRGUPNPIfMonitor &operator=(const YRGUPNPIfMonitor &) = delete;

    int32_t OnIfIpAdded(const char *address) override;
    int32_t OnIfIpRemoved(const char *address) override;

    // A new poll task, listened to by this monitor; the task of an earlier
    // start stays with the task manager. 0, or -10200 when it cannot start.
    int32_t StartPoll();
    // Cancels the current poll task, if any.
    int32_t CancelPoll();
    NetIfMonitorTask *GetPollTask() const { return pollTask; }

private:
    NetIfMonitorTask *pollTask = nullptr;
    UTaskManager taskManager;
};

// Adds every present local address except "127.0.0.1" and "0.0.0.0" to the
// working-address list, in the order read. 0, or 1 when the addresses
// cannot be read.
int32_t AddPresentWorkingAddresses();

#endif
