// Multicasts the control point's M-SEARCH from every working address on a
// fixed cadence and hands every unicast answer to the response listener.
//
// Cadence: the search goes out at the first run and then every 40 runs at a
// 100 ms period (4 s) three times; then the task rests 30 s and the cycle
// begins again. The runs between sends read answers.
#ifndef UPNP_SSDP_SSDPSEARCHTASK_H
#define UPNP_SSDP_SSDPSEARCHTASK_H

#include <cstdint>

#include "baseutility/uhttpmessage.h"
#include "baseutility/utask.h"
#include "platform_dependence/posix/msocket.h"

class MSsdpSearchResponseListener;

class SsdpSearchTask : public UTask
{
public:
    static constexpr uint32_t kRunsPerSearch = 40;
    static constexpr uint32_t kSearchesPerCycle = 3;
    static constexpr uint32_t kSearchPeriodMs = 100;
    static constexpr uint32_t kRestPeriodMs = 30000;
    static constexpr int32_t kAnswersPerRun = 10;

    SsdpSearchTask(MSsdpSearchResponseListener *listener, UHttpRequest *request);
    ~SsdpSearchTask() override;
    SsdpSearchTask(const SsdpSearchTask &) = delete;
    SsdpSearchTask &operator=(const SsdpSearchTask &) = delete;

    int32_t DoInit() override;
    int32_t DoRun() override;
    int32_t Restart();
    int32_t Write(UHttpRequest *request, int32_t twice);
    int32_t Read();
    virtual int32_t ProcessSearchResponse();

    uint64_t GetRunCounter() const { return runCounter; }
    uint64_t GetCycleCounter() const { return cycleCounter; }
    // The period chosen for the next run; SetPeriod applies it to the timer.
    uint32_t GetNextPeriod() const { return nextPeriod; }

private:
    MSocket *socket = nullptr;
    MSsdpSearchResponseListener *listener;
    UHttpRequest *request;
    UHttpResponse *response = nullptr;
    UHttpRequestContext peer;
    uint64_t runCounter = 0;
    uint64_t cycleCounter = 0;
    uint32_t nextPeriod = kSearchPeriodMs;
};

#endif
