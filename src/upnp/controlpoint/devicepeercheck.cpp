/*
 * Compares hosts as exact text to decide whether an announcement or a description may be followed.
 * The announcement check ties the sender both to the LOCATION host and to a local subnet. The
 * description check walks the device tree and puts the URLs it finds through UrlNamesHost. Names
 * are not resolved, so a host name in an absolute URL does not match a dotted address.
 */
#include "upnp/controlpoint/devicepeercheck.h"

#include <arpa/inet.h>

#include <cstring>
#include <memory>

#include "baseutility/uri.h"
#include "upnp/description/device.h"
#include "upnp/description/service.h"
#include "upnp/peer/peerpolicy.h"

namespace
{

bool ParseIpv4(const char *text, uint32_t &out)
{
    in_addr a;
    if (!text || ::inet_pton(AF_INET, text, &a) != 1)
        return false;
    out = ntohl(a.s_addr);
    return true;
}

} // namespace

bool DevicePeerCheck::IsAcceptableAnnouncement(const char *sender, const UUrl &location,
                                               const LocalSubnet *subnets, int32_t subnetCount)
{
    uint32_t peer = 0;
    if (!ParseIpv4(sender, peer))
        return false;
    if (std::strcmp(TextOf(location.GetHost()), sender) != 0)
        return false;
    // With no subnets given the loop is skipped and the announcement is refused.
    for (int32_t i = 0; i < subnetCount; ++i) {
        if (IsInSubnet(peer, subnets[i]))
            return true;
    }
    return false;
}

bool DevicePeerCheck::UrlNamesHost(const char *urlText, const char *host)
{
    if (!urlText || !host)
        return false;
    // A scheme followed by "//" makes the text absolute, whatever the
    // scheme; such a text that does not parse is refused rather than guessed
    // at. Everything else is a path on the description's own host.
    const char *marker = std::strstr(urlText, "://");
    const char *slash = std::strchr(urlText, '/');
    if (!marker || (slash && slash < marker))
        return true;
    std::unique_ptr<UUrl> url(UUrl::NewFromString(urlText, 0, 0));
    return url && std::strcmp(TextOf(url->GetHost()), host) == 0;
}

bool DevicePeerCheck::DescriptionNamesOnlyHost(const DeviceData &device, const char *host)
{
    // An empty URLBase is allowed, as is an empty event URL below.
    if (device.GetURLBaseText().GetSize() > 0 && !UrlNamesHost(TextOf(device.GetURLBaseText()), host))
        return false;
    const UPtrArray &services = device.GetServices();
    for (int32_t i = 0; i < services.GetSize(); ++i) {
        const auto *s = static_cast<const Service *>(services.GetAt(i));
        if (!UrlNamesHost(TextOf(s->GetSCPDURL()), host) || !UrlNamesHost(TextOf(s->GetControlURL()), host) ||
            (s->GetEventSubURL().GetSize() > 0 && !UrlNamesHost(TextOf(s->GetEventSubURL()), host)))
            return false;
    }
    const UPtrArray &embedded = device.GetEmbeddedDevices();
    for (int32_t i = 0; i < embedded.GetSize(); ++i) {
        // Recurses, so one foreign URL at any depth refuses the whole description.
        if (!DescriptionNamesOnlyHost(*static_cast<const DeviceData *>(embedded.GetAt(i)), host))
            return false;
    }
    return true;
}
