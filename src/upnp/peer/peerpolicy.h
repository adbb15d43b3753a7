// Whom the stack answers and whom it lets aim its requests: the one place for
// the peer checks of every side. Any host on the LAN can forge a source
// address, name a third host in a URL or rebind a name to one of our
// addresses, so the servers (file server, media server, hosted device, event
// receiver) answer only peers of the subnets they serve, requests that name
// our own address in Host, and send events only to callbacks on the
// subscriber's own link. The control point's description checks
// (DevicePeerCheck) use the same subnet test.
#ifndef UPNP_PEER_PEERPOLICY_H
#define UPNP_PEER_PEERPOLICY_H

#include <cstdint>

#include "netif/localsubnet.h"

class UPtrArray;
class UUrl;

// The subnet test, written once: an address (host byte order) lies in a
// subnet when the subnet has a mask and both agree under it. A subnet
// without a mask (unknown) holds nobody.
bool IsInSubnet(uint32_t address, const LocalSubnet &subnet);

// Served peer: whether a peer (dotted text) lies in the subnet of ownAddress
// (may be null) or of one of the working addresses: the peers the stack's
// servers answer.
bool IsPeerInServedSubnets(const char *peerAddress, const char *ownAddress);
// The same for a server on several addresses of ours (UString texts): a peer
// in the subnet of any of them, or of a working address.
bool IsPeerInServedSubnets(const char *peerAddress, const UPtrArray &ownAddresses);

// Whom a hosted device answers. The answer is unicast to the search's
// source address, which anyone can forge: answering every source would let
// a host aim our answers at a third party (a reflection flood). So a search
// is answered only when its source lies in the subnet of our address on
// which it arrived. Addresses in host byte order.
bool IsSearchSourceInArrivalSubnet(uint32_t source, uint32_t arrival, uint32_t mask);
// The same for dotted texts; the subnet is read from the interface that
// carries the arrival address. False when no interface carries it (the
// arrival address is unknown, "0.0.0.0").
bool IsSearchSourceInArrivalSubnet(const char *source, const char *arrival);

// Host check: whether a Host header names one of our own addresses, with or
// without a port. A request without Host (HTTP/1.0) passes: rebinding a name
// to us needs a browser, and browsers always send Host.
bool IsOwnHostHeader(const char *hostHeader, const UPtrArray &ownAddresses);

// Callback check, the hosted side's CALLBACK policy. A subscriber may name
// any URL, and we would then send NOTIFY requests wherever it says (to hosts
// behind the firewall, to our own loopback services, at a victim's port):
// so only a plain http URL whose host is a literal IPv4 address inside the
// subnet of the local address the SUBSCRIBE arrived on is accepted, never a
// loopback, unspecified, multicast or broadcast address, and never a host
// name.
bool IsAcceptableCallbackUrl(const UUrl &url, uint32_t localAddress, uint32_t mask);
// The same for the local address as dotted text; its subnet is read from
// the interface that carries it. False when no interface carries it.
bool IsAcceptableCallbackUrl(const UUrl &url, const char *localAddress);

#endif
