// The SSDP group, the datagram limit and the multicast time-to-live.
#ifndef UPNP_SSDP_SSDPCONSTANTS_H
#define UPNP_SSDP_SSDPCONSTANTS_H

#include <cstdint>

constexpr char kSsdpGroup[] = "239.255.255.250";
constexpr uint16_t kSsdpPort = 1900;
constexpr int32_t kSsdpDatagramMax = 8192;
constexpr int32_t kSsdpMulticastTtl = 128;
constexpr int32_t kSsdpTaskRunning = 201;
constexpr int32_t kSsdpTaskFailed = 202;

#endif
