// Our address towards a projector, over the networks of schools and offices:
// prefixes other than /24, a PC on several networks or with two addresses on
// one, networks that overlap, and the address the stack reached the projector
// from.
#include "facingaddress.h"

#include <gtest/gtest.h>

namespace
{

// Runs facingAddress over a table of networks and compares each answer with the expected local
// address. The rows expect the address the stack used to win whenever it is still one of ours,
// even if its prefix does not hold the projector. Otherwise the longest prefix holding the
// projector wins, with the earlier entry taken on a tie, and no match gives an empty text.
TEST(FacingAddress, TheAddressThatReallyFacesTheProjector)
{
    const QList<LocalIPv4Network> twoCards = {{"10.77.0.1", 24}, {"10.78.0.1", 24}};
    const QList<LocalIPv4Network> wide = {{"192.168.1.5", 24}, {"10.234.0.1", 16}};
    const QList<LocalIPv4Network> across = {{"10.77.0.1", 23}};
    const QList<LocalIPv4Network> twoOnOneLink = {{"10.77.0.1", 16}, {"10.77.100.1", 16}};
    // A VPN's wide network listed before the LAN it overlaps.
    const QList<LocalIPv4Network> vpnFirst = {{"10.77.200.2", 16}, {"10.77.3.5", 24}};
    // The same two networks in the other order must give the same answer, which shows that prefix
    // length decides and not the place in the list.
    const QList<LocalIPv4Network> lanFirst = {{"10.77.3.5", 24}, {"10.77.200.2", 16}};
    // An empty reached means the stack gave no address, and an empty expected means no local
    // address fits.
    const struct {
        const char *name;
        const char *reached;
        const char *projector;
        QList<LocalIPv4Network> locals;
        const char *expected;
    } rows[] = {
        {"/24, the second card", "", "10.78.0.4", twoCards, "10.78.0.1"},
        {"/16, another third number", "", "10.234.7.2", wide, "10.234.0.1"},
        {"/20, its last /24", "", "10.234.15.2", {{"10.234.0.1", 20}}, "10.234.0.1"},
        {"/20, just outside it", "", "10.234.16.2", {{"10.234.0.1", 20}}, ""},
        {"/23 across its boundary", "", "10.77.1.2", across, "10.77.0.1"},
        {"/23, just outside it", "", "10.77.2.2", across, ""},
        {"two addresses of one /16: the first", "", "10.77.7.2", twoOnOneLink, "10.77.0.1"},
        {"a /16 listed before the /24 that holds it", "", "10.77.3.40", vpnFirst, "10.77.3.5"},
        {"a /24 listed before the /16 that overlaps it", "", "10.77.3.40", lanFirst, "10.77.3.5"},
        {"the /16 alone holds it", "", "10.77.9.40", vpnFirst, "10.77.200.2"},
        {"the stack's address on the wider network", "10.77.200.2", "10.77.3.40", vpnFirst, "10.77.200.2"},
        {"two addresses of one /16: the one the stack took", "10.77.100.1", "10.77.7.2", twoOnOneLink,
         "10.77.100.1"},
        {"the stack's address before the prefix", "10.78.0.1", "10.77.0.2", twoCards, "10.78.0.1"},
        {"the stack's address gone since", "10.79.0.1", "10.78.0.4", twoCards, "10.78.0.1"},
        {"/25: the same three numbers, another network", "", "10.77.0.200", {{"10.77.0.1", 25}}, ""},
        {"no network of ours", "", "172.16.0.2", twoCards, ""},
        {"an address that is no address", "", "10.77.0", twoCards, ""},
        {"a name", "", "projector.local", twoCards, ""},
        {"no local address", "10.77.0.1", "10.77.0.2", {}, ""},
    };
    // EXPECT_EQ lets the loop go on after a failure, and the row's name tells which case failed.
    for (const auto &row : rows)
        EXPECT_EQ(
            facingAddress(QString::fromLatin1(row.reached), QString::fromLatin1(row.projector), row.locals),
            QString::fromLatin1(row.expected))
            << row.name;
}

} // namespace
