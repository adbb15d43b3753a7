// Which working addresses the hosted device's NOTIFY sets go through. The
// addresses of one card share its link: a peer there hears whatever goes out
// through any of them, so a set per address told it the same device once per
// alias, in bursts that overflowed its socket, and handed it the card's
// self-assigned address as well, which it has no route to.
#ifndef UPNP_DEVICE_NOTIFYSETADDRESSES_H
#define UPNP_DEVICE_NOTIFYSETADDRESSES_H

#include <string>
#include <vector>

#include "netif/localsubnet.h"

// A working address with the network and card the system holds it on.
struct CardAddress {
    std::string text;
    LocalSubnet subnet;
};

// Of each card, the first address of each network (address and mask) it
// holds, in the order given; the other addresses of a network share its set.
// A self-assigned address (169.254/16) carries a set only on a card that has
// no other address: next to another network it would reach no peer that the
// other one does not, and name an address those peers cannot open.
std::vector<CardAddress> ChooseNotifySetAddresses(const std::vector<CardAddress> &addresses);

// True when both are of one network of one card.
bool SameCardNetwork(const CardAddress &a, const CardAddress &b);

// The addresses, each with its network and card as the system holds them
// now, in the order given; one that no card carries (gone already) is left
// out, since nothing can be sent through it.
std::vector<CardAddress> CardAddressesOf(const std::vector<std::string> &addresses);

#endif
