#include "facingaddress.h"

#include <arpa/inet.h>

#include <cstdint>

namespace
{

// A dotted quad and nothing else, in host byte order: "10.77.0" or a name
// is no address.
bool ipv4(const QString &text, uint32_t &out)
{
    in_addr a{};
    if (::inet_pton(AF_INET, text.toLatin1().constData(), &a) != 1)
        return false;
    out = ntohl(a.s_addr);
    return true;
}

} // namespace

QString facingAddress(const QString &reached, const QString &projectorAddress,
                      const QList<LocalIPv4Network> &locals)
{
    // The stack took it from the route to the projector, which knows of
    // gateways and of several addresses on one link; an address gone since
    // (renewed, moved) is no answer.
    if (!reached.isEmpty()) {
        for (const LocalIPv4Network &n : locals)
            if (n.address == reached)
                return reached;
    }
    uint32_t projector = 0;
    if (!ipv4(projectorAddress, projector))
        return QString();
    // The most specific network wins, as the kernel routes by the longest
    // prefix: a VPN's wide network listed before the LAN it overlaps would
    // hand the projector an address it cannot reach. Equal prefixes keep the
    // order the interfaces are listed in.
    QString best;
    int bestPrefix = -1;
    for (const LocalIPv4Network &n : locals) {
        uint32_t local = 0;
        if (!ipv4(n.address, local) || n.prefixLength < 0 || n.prefixLength > 32)
            continue;
        const uint32_t mask = n.prefixLength == 0 ? 0 : ~uint32_t(0) << (32 - n.prefixLength);
        if ((local & mask) == (projector & mask) && n.prefixLength > bestPrefix) {
            best = n.address;
            bestPrefix = n.prefixLength;
        }
    }
    return best;
}
