/*
 * Sends one search request repeatedly and passes each answer that parses to the listener. DoInit
 * has to open the socket before DoRun does any sending or reading. Each run either calls Write or
 * loops over Read and ProcessSearchResponse; runCounter picks the branch and cycleCounter the
 * period. The response and peer members hold one answer at a time.
 */
#include "upnp/ssdp/ssdpsearchtask.h"

#include "baseutility/logprinter.h"
#include "baseutility/umemorystream.h"
#include "baseutility/upnpresult.h"
#include "baseutility/ustring.h"
#include "upnp/ssdp/mssdpsearchresponselistener.h"
#include "upnp/ssdp/ssdpconstants.h"
#include "upnp/ssdp/ssdpdatagram.h"

SsdpSearchTask::SsdpSearchTask(MSsdpSearchResponseListener *responseListener, UHttpRequest *searchRequest)
    : listener(responseListener), request(searchRequest)
{
    MBSocketInit();
}

// Stop comes before the release of the socket and messages that runs use. The task owns the
// request it was given, while the listener is only borrowed.
SsdpSearchTask::~SsdpSearchTask()
{
    Stop();
    if (socket)
        MBSocketClose(socket);
    socket = nullptr;
    MBSocketUninit();
    delete request;
    delete response;
    UPNP_LOG_DEBUG("stoped ssdp search task");
}

int32_t SsdpSearchTask::DoInit()
{
    if (!socket)
        socket = MBSocketOpen(MSOCKET_FAMILY_IPV4, MSOCKET_DATAGRAM, 0);
    if (!socket) {
        UPNP_LOG_ERROR("failed to open socket");
        // With this status a later DoRun cancels and detaches the task instead of searching.
        SetStatus(kSsdpTaskFailed);
        return UPNP_E_GENERAL;
    }
    int32_t one = 1;
    MBSocketSetSockOpt(socket, MSOCKET_LEVEL_SOCKET, MSOCKET_OPT_REUSE_ADDR, &one, sizeof one);
    int32_t ttl = kSsdpMulticastTtl;
    MBSocketSetSockOpt(socket, MSOCKET_LEVEL_IP, MSOCKET_OPT_MULTICAST_TTL, &ttl, sizeof ttl);
    SetStatus(kSsdpTaskRunning);
    UPNP_LOG_DEBUG("succeed to start ssdp search task");
    return 0;
}

// Makes the next run a sending one, since 0 % 40 is 0. The period and cycleCounter stay as they
// are.
int32_t SsdpSearchTask::Restart()
{
    runCounter = 0;
    return 0;
}

int32_t SsdpSearchTask::DoRun()
{
    if (GetStatus() != kSsdpTaskRunning) {
        Cancel();
        DetachManager();
        return UPNP_E_TASK_FINISHED;
    }
    if (runCounter % kRunsPerSearch == 0) {
        Write(request, 0);
    } else {
        // The cap of ten keeps a burst of answers from prolonging one run.
        for (int32_t i = 0; i < kAnswersPerRun; ++i) {
            if (Read() != 0)
                break;
            ProcessSearchResponse();
            // The response lives only for the listener's call, so a listener must copy whatever it
            // wants to keep.
            delete response;
            response = nullptr;
        }
    }
    ++runCounter;
    if (runCounter % kRunsPerSearch == 0)
        ++cycleCounter;
    // The test for 0 matters: 0 % 3 is 0, so without it the task would rest right after its first
    // run. At runCounter 120 cycleCounter reaches 3, the period becomes 30000 and the count
    // restarts; the next run sends and returns to 100 ms.
    if (cycleCounter != 0 && cycleCounter % kSearchesPerCycle == 0) {
        nextPeriod = kRestPeriodMs;
        cycleCounter = 0;
    } else {
        nextPeriod = kSearchPeriodMs;
    }
    if (nextPeriod != GetPeriod())
        SetPeriod(nextPeriod);
    return 0;
}

int32_t SsdpSearchTask::Write(UHttpRequest *searchRequest, int32_t twice)
{
    if (!searchRequest || !socket)
        return UPNP_E_GENERAL;
    // The host must be filled in before Serialize, because the same bytes go out through each
    // address.
    if (SsdpDatagram::FillHost(*searchRequest) != 0)
        return UPNP_E_GENERAL;
    UMemoryStream bytes;
    SsdpDatagram::Serialize(*searchRequest, bytes);
    const UUrl &url = searchRequest->GetUrl();
    for (const std::string &local : SsdpDatagram::MulticastAddresses(nullptr)) {
        UPNP_LOG_DEBUG("SsdpSearchTask::Write, local ip addr: %s", local.c_str());
        // An address gone since the list was read has no interface to leave
        // by: the search would go into another network twice. The others
        // are still searched.
        if (SsdpDatagram::SetMulticastInterface(socket, local.c_str()) != 0)
            continue;
        for (int k = 0; k < (twice == 1 ? 2 : 1); ++k) {
            if (SsdpDatagram::SendTo(socket, bytes, TextOf(url.GetHost()), url.GetPort()) != 0)
                return UPNP_E_GENERAL;
        }
    }
    return 0;
}

int32_t SsdpSearchTask::Read()
{
    if (!socket)
        return UPNP_E_GENERAL;
    UMemoryStream *stream = nullptr;
    UNetAddr sender;
    if (SsdpDatagram::Receive(socket, &stream, sender, "failed to create input stream") != 0)
        return UPNP_E_GENERAL;
    delete response;
    response = nullptr;
    int32_t rc = UHttpResponse::CreateFromStream(stream, &response);
    delete stream;
    if (rc != 0 || !response) {
        UPNP_LOG_DEBUG("failed to paser");
        delete response;
        response = nullptr;
        return UPNP_E_GENERAL;
    }
    // Set only once the answer has parsed, so the listener sees the sender that belongs to this
    // response.
    peer.SetRemoteAddr(sender);
    return 0;
}

int32_t SsdpSearchTask::ProcessSearchResponse()
{
    if (!listener)
        return UPNP_E_GENERAL;
    return listener->ProcessSsdpSearchResponse(0, &peer, response);
}
