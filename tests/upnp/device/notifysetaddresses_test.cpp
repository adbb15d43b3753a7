// Which working addresses carry a notify set of the hosted device: rows of
// (card, address, prefix) in the system's order, and the addresses chosen.
#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "upnp/device/notifysetaddresses.h"

namespace
{

// Turns rows of card, dotted address and prefix length into CardAddress values and checks which of
// them ChooseNotifySetAddresses picks. Each case passes through Cards, then through the chooser,
// and the texts of the result are compared as a list, so the order counts as much as the choice.
struct Row {
    uint32_t card;
    std::string address;
    int prefix;
};

std::vector<CardAddress> Cards(const std::vector<Row> &rows)
{
    std::vector<CardAddress> out;
    for (const Row &r : rows) {
        in_addr ip = {};
        EXPECT_EQ(inet_pton(AF_INET, r.address.c_str(), &ip), 1) << r.address;
        // Shifting a 32-bit value by 32 is undefined, so prefix 0 is handled apart. Prefix 24
        // shifts by 8 and gives 0xFFFFFF00, prefix 23 shifts by 9 and gives 0xFFFFFE00.
        const uint32_t mask = r.prefix == 0 ? 0 : ~0u << (32 - r.prefix);
        // inet_pton leaves the address in network byte order; ntohl brings it into the same host
        // order as the mask, so that the two can be combined.
        out.push_back({r.address, {ntohl(ip.s_addr), mask, r.card}});
    }
    return out;
}

TEST(NotifySetAddresses, OnePerNetworkOfEachCardAndSelfAssignedOnlyAlone)
{
    std::vector<Row> manyAliases = {{1, "10.77.0.1", 24}, {1, "169.254.5.1", 16}};
    for (int k = 101; k <= 120; ++k)
        manyAliases.push_back({1, "10.77.0." + std::to_string(k), 24});
    const struct {
        const char *name;
        std::vector<Row> rows;
        std::vector<std::string> chosen;
    } cases[] = {
        {"no address", {}, {}},
        {"one address", {{1, "10.77.0.1", 24}}, {"10.77.0.1"}},
        {"a /24, a self-assigned address and 20 aliases on one card", manyAliases, {"10.77.0.1"}},
        {"the first of a network in the order given",
         {{1, "10.77.0.9", 24}, {1, "10.77.0.1", 24}},
         {"10.77.0.9"}},
        {"two networks of one card",
         {{1, "10.77.0.1", 24}, {1, "10.79.0.1", 24}},
         {"10.77.0.1", "10.79.0.1"}},
        // The same addresses under another prefix are another network.
        {"one range under two prefixes",
         {{1, "10.77.0.1", 24}, {1, "10.77.0.9", 23}},
         {"10.77.0.1", "10.77.0.9"}},
        // Two cards on one LAN (cable and wireless): each its own link.
        {"one network on two cards",
         {{1, "10.77.0.1", 24}, {2, "10.77.0.2", 24}},
         {"10.77.0.1", "10.77.0.2"}},
        {"a self-assigned address first", {{1, "169.254.5.1", 16}, {1, "10.77.0.1", 24}}, {"10.77.0.1"}},
        {"a card with self-assigned addresses only",
         {{1, "169.254.5.1", 16}, {1, "169.254.9.9", 16}},
         {"169.254.5.1"}},
        {"self-assigned alone on its card, beside another card",
         {{1, "10.77.0.1", 24}, {2, "169.254.5.1", 16}},
         {"10.77.0.1", "169.254.5.1"}},
        // Only 169.254/16 is self-assigned: 169.253 and 169.255 are not.
        {"the edges of 169.254/16",
         {{1, "10.77.0.1", 24}, {1, "169.253.255.255", 16}, {1, "169.255.0.1", 16}},
         {"10.77.0.1", "169.253.255.255", "169.255.0.1"}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> chosen;
        for (const CardAddress &a : ChooseNotifySetAddresses(Cards(c.rows)))
            chosen.push_back(a.text);
        EXPECT_EQ(chosen, c.chosen) << c.name;
    }
}

} // namespace
