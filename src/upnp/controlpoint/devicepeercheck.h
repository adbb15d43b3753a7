// Which hosts the control point lets aim its fetches, SOAP calls and
// subscriptions. Without these checks any host on the network could announce
// a LOCATION, URLBase or service URL naming a third host and turn the control
// point's requests on it.
#ifndef UPNP_CONTROLPOINT_DEVICEPEERCHECK_H
#define UPNP_CONTROLPOINT_DEVICEPEERCHECK_H

#include <cstdint>

#include "netif/localsubnet.h"

class DeviceData;
class UUrl;

class DevicePeerCheck
{
public:
    // An SSDP announcement or search answer is acceptable when its sender
    // lies in the subnet of one of the working addresses and its LOCATION
    // names that sender (as a dotted IPv4 address, exactly).
    static bool IsAcceptableAnnouncement(const char *sender, const UUrl &location, const LocalSubnet *subnets,
                                         int32_t subnetCount);
    // A fetched description is acceptable when its URLBase and every absolute
    // SCPD, control and event URL of its services (embedded devices included)
    // name the host. Relative URLs resolve against the description's host and
    // always pass.
    static bool DescriptionNamesOnlyHost(const DeviceData &device, const char *host);
    // One URL text of a description: relative, or absolute with that host.
    static bool UrlNamesHost(const char *urlText, const char *host);
};

#endif
