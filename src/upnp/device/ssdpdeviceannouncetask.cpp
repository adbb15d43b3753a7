#include "upnp/device/ssdpdeviceannouncetask.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "baseutility/logprinter.h"
#include "baseutility/uhttpmessage.h"
#include "baseutility/umemorystream.h"
#include "baseutility/upnpresult.h"
#include "baseutility/uri.h"
#include "platform_dependence/posix/mos.h"
#include "upnp/device/deviceinst.h"
#include "upnp/ssdp/ssdpconstants.h"
#include "upnp/ssdp/ssdpdatagram.h"

namespace
{

constexpr char kConnection[] = "close";
constexpr char kUserAgent[] = "Nerith UPnP 1.0, DLNADOC/1.50";

uint64_t NowMs()
{
    return static_cast<uint64_t>(MGetTime()) * 1000;
}

// The headers every message of ours carries, each only when absent, and
// the length of a body (SSDP messages have none).
void CompleteHeaders(UHttpMessage &message)
{
    UHttpHeaders &h = message.GetHeaders();
    h.SetHeader("Connection", kConnection, 0);
    h.SetHeader("User-Agent", kUserAgent, 0);
    UHttpEntity *entity = message.GetEntity();
    if (entity && entity->GetContentStream()) {
        std::string length = std::to_string(entity->GetContentLength());
        h.SetHeader("Content-Length", length.c_str(), 1);
        if (entity->GetContentType().GetSize() > 0)
            h.SetHeader("Content-Type", TextOf(entity->GetContentType()), 1);
        if (entity->GetContentEncoding().GetSize() > 0)
            h.SetHeader("Content-Encoding", TextOf(entity->GetContentEncoding()), 1);
    } else {
        h.SetHeader("Content-Length", "0", 1);
    }
}

} // namespace

SsdpDeviceAnnounceTask::SsdpDeviceAnnounceTask(DeviceInst *owner, uint32_t intervalMs, uint16_t ssdpPort)
    : device(owner), interval(intervalMs), port(ssdpPort)
{
    MBSocketInit();
}

SsdpDeviceAnnounceTask::~SsdpDeviceAnnounceTask()
{
    Stop();
    if (socket) {
        SendNotifySet(1, port);
        MBSocketClose(socket);
        socket = nullptr;
    }
    MBSocketUninit();
}

int32_t SsdpDeviceAnnounceTask::DoInit()
{
    if (!socket)
        socket = MBSocketOpen(MSOCKET_FAMILY_IPV4, MSOCKET_DATAGRAM, 0);
    if (!socket) {
        UPNP_LOG_ERROR("failed to open socket");
        return UPNP_E_GENERAL;
    }
    int32_t one = 1;
    MBSocketSetSockOpt(socket, MSOCKET_LEVEL_SOCKET, MSOCKET_OPT_REUSE_ADDR, &one, sizeof one);
    int32_t ttl = kSsdpMulticastTtl;
    MBSocketSetSockOpt(socket, MSOCKET_LEVEL_IP, MSOCKET_OPT_MULTICAST_TTL, &ttl, sizeof ttl);
    elapsed = interval;
    return 0;
}

int32_t SsdpDeviceAnnounceTask::DoRun()
{
    if (firstRun) {
        QueueNotifySets(1);
        firstRun = 0;
    } else if (pending.empty()) {
        // The elapsed time is the one measured at the previous run; with the
        // interval at least 1000 ms the subtraction cannot wrap.
        if (elapsed > static_cast<uint64_t>(interval) - 1000) {
            QueueNotifySets(0);
            elapsed = 0;
            sentAt = NowMs();
        } else {
            elapsed = NowMs() - sentAt;
        }
    }
    // One set a run; see the header.
    if (!pending.empty()) {
        const PendingSet next = pending.front();
        pending.pop_front();
        SendNotifySetThrough(next.through.empty() ? nullptr : next.through.c_str(), next.byebye, port);
    }
    return 0;
}

int32_t SsdpDeviceAnnounceTask::Cancel()
{
    // Whatever still waits is overtaken by the byebye.
    pending.clear();
    SendNotifySet(1, port);
    return UTask::Cancel();
}

int32_t SsdpDeviceAnnounceTask::SetSsdpHeaders(UHttpMessage *message, const char *usn, const char *ntOrSt,
                                               int32_t notify)
{
    if (!message)
        return UPNP_E_GENERAL;
    UHttpHeaders &h = message->GetHeaders();
    if (h.SetHeader("USN", usn ? usn : "", 1) != 0 ||
        h.SetHeader(notify == 1 ? "NT" : "ST", ntOrSt ? ntOrSt : "", 1) != 0 ||
        h.SetHeader("Content-Length", "0", 1) != 0)
        return UPNP_E_GENERAL;
    return 0;
}

int32_t SsdpDeviceAnnounceTask::SendSsdp(const char *address, uint16_t toPort, UHttpMessage *message,
                                         const char *usn, const char *st, int32_t notify)
{
    if (SetSsdpHeaders(message, usn, st, notify) != 0) {
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    return Write(address, toPort, message);
}

int32_t SsdpDeviceAnnounceTask::SendSsdp(UHttpRequest *message, const char *usn, const char *nt,
                                         int32_t notify, const char *through)
{
    if (SetSsdpHeaders(message, usn, nt, notify) != 0) {
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    return Write(message, through);
}

int32_t SsdpDeviceAnnounceTask::SendNotifySet(int32_t byebye, uint16_t toPort)
{
    if (!device)
        return UPNP_E_GENERAL;
    for (const std::string &local : ChooseAddresses())
        SendNotifySetThrough(local.empty() ? nullptr : local.c_str(), byebye, toPort);
    return 0;
}

void SsdpDeviceAnnounceTask::QueueNotifySets(int32_t byebye)
{
    if (!device)
        return;
    for (const std::string &local : ChooseAddresses())
        pending.push_back({local, byebye});
}

int32_t SsdpDeviceAnnounceTask::FollowAddressChange(const char *removed)
{
    // Until the first run the first passes are still to come, and they read
    // the addresses as they are then.
    if (!device || firstRun)
        return 0;
    const std::vector<CardAddress> before = chosen;
    ChooseAddresses();
    const auto gone = std::find_if(before.begin(), before.end(),
                                   [&](const CardAddress &b) { return removed && b.text == removed; });
    // When another address of its network takes the set over, the device is
    // still there: no byebye, and the alive set below names the new address.
    if (gone != before.end() && std::none_of(chosen.begin(), chosen.end(), [&](const CardAddress &c) {
            return SameCardNetwork(*gone, c);
        })) {
        // This goes out only while the address is still on its card, as when
        // the host takes it off the working addresses. Once the system has
        // removed it nothing can leave through it any more (and through
        // another address it would reach other networks, or tell this one a
        // LOCATION it cannot reach): the network's peers keep the device
        // until its lease runs out.
        pending.push_back({gone->text, 1});
    }
    for (const CardAddress &now : chosen) {
        if (std::none_of(before.begin(), before.end(),
                         [&](const CardAddress &b) { return b.text == now.text; }))
            pending.push_back({now.text, 0});
    }
    return 0;
}

std::vector<std::string> SsdpDeviceAnnounceTask::ChooseAddresses()
{
    const std::vector<std::string> working =
        SsdpDatagram::MulticastAddresses(TextOf(device->GetLocalAddress()));
    if (working.empty()) {
        chosen.clear();
        return {std::string()};
    }
    chosen = ChooseNotifySetAddresses(CardsOf(working));
    std::vector<std::string> out;
    for (const CardAddress &a : chosen)
        out.push_back(a.text);
    return out;
}

std::vector<CardAddress> SsdpDeviceAnnounceTask::CardsOf(const std::vector<std::string> &addresses)
{
    return CardAddressesOf(addresses);
}

int32_t SsdpDeviceAnnounceTask::SendNotifySetThrough(const char *localAddress, int32_t byebye,
                                                     uint16_t toPort)
{
    if (!device)
        return UPNP_E_GENERAL;
    std::unique_ptr<UUrl> url(UUrl::NewFromParts(kSsdpGroup, toPort, "*", nullptr, nullptr));
    std::unique_ptr<UHttpRequest> request(url ? UHttpRequest::New(*url, "NOTIFY", "HTTP/1.1") : nullptr);
    if (!request)
        return UPNP_E_GENERAL;
    std::string host = std::string(kSsdpGroup) + ":" + std::to_string(toPort);
    request->GetHeaders().SetHeader("Host", host.c_str(), 1);
    for (int i = 0; i < 2; ++i)
        device->SendNotify(request.get(), byebye, localAddress);
    return 0;
}

int32_t SsdpDeviceAnnounceTask::Write(UHttpRequest *request, const char *through)
{
    if (!request)
        return UPNP_E_GENERAL;
    CompleteHeaders(*request);
    if (SsdpDatagram::FillHost(*request) != 0)
        return UPNP_E_GENERAL;
    UMemoryStream bytes;
    SsdpDatagram::Serialize(*request, bytes);
    const UUrl &url = request->GetUrl();
    return SendBytes(bytes, TextOf(url.GetHost()), url.GetPort(), through);
}

int32_t SsdpDeviceAnnounceTask::Write(const char *address, uint16_t toPort, UHttpMessage *message)
{
    if (!address || !message)
        return UPNP_E_GENERAL;
    UMemoryStream bytes;
    message->Write(&bytes);
    return SendBytes(bytes, address, toPort, nullptr);
}

int32_t SsdpDeviceAnnounceTask::SendBytes(const UMemoryStream &bytes, const char *host, uint16_t toPort,
                                          const char *through)
{
    if (!socket) {
        UPNP_LOG_DEBUG("failed to send request");
        return UPNP_E_GENERAL;
    }
    if (through)
        return SsdpDatagram::SendThrough(socket, bytes, through, host, toPort);
    return SsdpDatagram::SendTo(socket, bytes, host, toPort);
}
