// One pending answer of a hosted device to an M-SEARCH: it waits out the
// delay drawn from the search's MX, sends the matching answers through the
// device and ends itself.
#ifndef UPNP_DEVICE_SSDPDEVICESEARCHRESPONSETASK_H
#define UPNP_DEVICE_SSDPDEVICESEARCHRESPONSETASK_H

#include <cstdint>

#include "baseutility/ustring.h"
#include "baseutility/utask.h"

class DeviceInst;

class SsdpDeviceSearchResponseTask : public UTask
{
public:
    // delayMs: how long after its start the task answers. arrival: our
    // address the search arrived on, which the answer's LOCATION names: the
    // searcher reaches us there, and perhaps nowhere else. Without it (or
    // with "0.0.0.0") the description URL is given as it is.
    SsdpDeviceSearchResponseTask(DeviceInst *device, const char *searchTarget, const char *address,
                                 int32_t port, uint32_t delayMs, const char *arrival = nullptr);
    ~SsdpDeviceSearchResponseTask() override;
    SsdpDeviceSearchResponseTask(const SsdpDeviceSearchResponseTask &) = delete;
    SsdpDeviceSearchResponseTask &operator=(const SsdpDeviceSearchResponseTask &) = delete;

    int32_t DoInit() override;
    // 0 while waiting; -10211 once it has answered.
    int32_t DoRun() override;

    uint32_t GetDelay() const { return delay; }
    const UString &GetSearchTarget() const { return searchTarget; }
    const UString &GetAddress() const { return address; }
    const UString &GetArrival() const { return arrival; }
    int32_t GetPort() const { return port; }

private:
    DeviceInst *device;
    UString searchTarget;
    UString address;
    UString arrival;
    int32_t port;
    uint32_t delay;
    uint32_t startedAt;
};

// The answer delay of an M-SEARCH: 0 for MX 0 (and for an MX that is not a
// number), otherwise whole seconds drawn from 0 to min(MX, 10) - 1, so that
// many devices answering one search do not all answer at once.
uint32_t SearchAnswerDelayMs(uint32_t mx, int32_t random);

#endif
