/*
 * Narrows address texts to those that carry a NOTIFY set: CardAddressesOf attaches card and
 * network to each, then ChooseNotifySetAddresses filters that list in one pass, with
 * SameCardNetwork as its test for duplicates.
 */
#include "upnp/device/notifysetaddresses.h"

#include <algorithm>

namespace
{

// Host byte order, so the looked-up address must be in it too.
constexpr uint32_t kLinkLocalNetwork = 0xa9fe0000; // 169.254.0.0
constexpr uint32_t kLinkLocalMask = 0xffff0000;

bool IsLinkLocal(const CardAddress &a)
{
    return (a.subnet.address & kLinkLocalMask) == kLinkLocalNetwork;
}

} // namespace

bool SameCardNetwork(const CardAddress &a, const CardAddress &b)
{
    return a.subnet.card == b.subnet.card && a.subnet.mask == b.subnet.mask &&
           (a.subnet.address & a.subnet.mask) == (b.subnet.address & b.subnet.mask);
}

std::vector<CardAddress> ChooseNotifySetAddresses(const std::vector<CardAddress> &addresses)
{
    std::vector<CardAddress> chosen;
    for (const CardAddress &a : addresses) {
        // Searches the whole input, not just chosen, so a later ordinary address still rules out
        // an earlier self-assigned one.
        const bool besideAnother =
            IsLinkLocal(a) && std::any_of(addresses.begin(), addresses.end(), [&](const CardAddress &b) {
                return b.subnet.card == a.subnet.card && !IsLinkLocal(b);
            });
        const bool networkHasSet = std::any_of(chosen.begin(), chosen.end(),
                                               [&](const CardAddress &c) { return SameCardNetwork(a, c); });
        if (!besideAnother && !networkHasSet)
            chosen.push_back(a);
    }
    return chosen;
}

std::vector<CardAddress> CardAddressesOf(const std::vector<std::string> &addresses)
{
    std::vector<CardAddress> out;
    for (const std::string &text : addresses) {
        CardAddress a{text, {}};
        // Skipped entries make the result shorter, so indexes need not match the input's.
        if (LookupLocalSubnet(text.c_str(), a.subnet) == 0)
            out.push_back(a);
    }
    return out;
}
