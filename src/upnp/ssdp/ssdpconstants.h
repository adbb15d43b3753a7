// The SSDP group, the datagram limit and the multicast time-to-live.
#ifndef UPNP_SSDP_SSDPCONSTANTS_H
#define UPNP_SSDP_SSDPCONSTANTS_H

#include <cstdint>

constexpr char kSsdpGroup[] = "239.255.255.250";
constexpr uint16_t kSsdpPort = 1900;
constexpr int32_t kSsdpDatagramMax = 8192;
// Announcements and searches are for the local network: a small hop limit
// keeps them from being routed further should a router forward multicast.
constexpr int32_t kSsdpMulticastTtl = 2;
constexpr int32_t kSsdpTaskRunning = 201;
constexpr int32_t kSsdpTaskFailed = 202;

#endif
