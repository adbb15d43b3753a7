/*
 * Waits out a delay, then answers one M-SEARCH and ends. Construction and destruction raise and
 * lower the device's count of search answers, and DoInit starts the clock. The first DoRun past
 * the delay builds a 200 response, hands it to the device's AnswerSearch and finishes.
 */
#include "upnp/device/ssdpdevicesearchresponsetask.h"

#include <arpa/inet.h>

#include <cstring>
#include <memory>

#include "baseutility/logprinter.h"
#include "baseutility/uhttpmessage.h"
#include "baseutility/upnpresult.h"
#include "netif/localsubnet.h"
#include "platform_dependence/posix/mos.h"
#include "upnp/device/deviceinst.h"
#include "upnp/ssdp/upnpmessagehelper.h"
#include "upnp/peer/peerpolicy.h"

SsdpDeviceSearchResponseTask::SsdpDeviceSearchResponseTask(DeviceInst *owner, const char *target,
                                                           const char *searcher, int32_t searcherPort,
                                                           uint32_t delayMs, const char *arrivedOn)
    : device(owner), port(searcherPort), delay(delayMs), startedAt(MGetTickCount())
{
    searchTarget.Construct(target);
    address.Construct(searcher);
    if (arrivedOn && std::strcmp(arrivedOn, "0.0.0.0") != 0)
        arrival.Construct(arrivedOn);
    if (device)
        device->CountSearchAnswer(1);
}

SsdpDeviceSearchResponseTask::~SsdpDeviceSearchResponseTask()
{
    Stop();
    if (device)
        device->CountSearchAnswer(-1);
}

int32_t SsdpDeviceSearchResponseTask::DoInit()
{
    // Set again here so that the delay counts from the start of the task, not from its
    // construction.
    startedAt = MGetTickCount();
    return 0;
}

int32_t SsdpDeviceSearchResponseTask::DoRun()
{
    if (MGetTickCount() - startedAt < delay)
        return 0;
    if (device) {
        std::unique_ptr<UHttpResponse> response(UHttpResponse::New(200, "OK", "HTTP/1.1"));
        UString location;
        // If the device gives no description URL nothing is sent, yet the task still finishes
        // below instead of trying again.
        if (response && device->GetDescriptionUrl(location, TextOf(arrival)) == 0) {
            UPnPMessageHelper::SetLocation(*response, TextOf(location));
            UPnPMessageHelper::SetCacheControl(*response, device->GetLease() / 1000);
            UPnPMessageHelper::SetServer(*response, "Nerith DLNA Server", 0);
            response->GetHeaders().SetHeader("EXT", "", 1);
            device->AnswerSearch(TextOf(address), port, response.get(), TextOf(searchTarget));
        }
    }
    Cancel();
    DetachManager();
    return UPNP_E_TASK_FINISHED;
}

uint32_t SearchAnswerDelayMs(uint32_t mx, int32_t random)
{
    if (mx == 0)
        return 0;
    uint32_t spread = mx < 10 ? mx : 10;
    // -(random + 1) keeps the smallest int32_t from overflowing, as plain negation would. With mx
    // 3, random -5 becomes 4, 4 % 3 is 1, and the delay is 1000 ms.
    return static_cast<uint32_t>(random < 0 ? -(random + 1) : random) % spread * 1000;
}
