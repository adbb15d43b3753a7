// The peer policy: one table per check, over the addresses of the test LAN
// (10.77.0.1/24 here, tests/support/testlan.sh) where a check reads the
// subnet from the interface.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "baseutility/uptrarray.h"
#include "baseutility/uri.h"
#include "baseutility/ustring.h"
#include "netns.h"
#include "upnp/peer/peerpolicy.h"

namespace
{

// Runs once during static initialisation, before any test. Tests that look up a subnet on an
// interface assert it first, so a missing test LAN shows as such and not as a wrong policy. Tables
// that pass the mask themselves do not need it.
const bool kInLan = velto::test::EnterTestLan(2);
constexpr char kLocal[] = "10.77.0.1";
constexpr char kPeer[] = "10.77.0.2";

// Gives the address in host byte order, so that masks written as 0xffffff00 line up with it. Text
// that does not parse leaves the zeroed structure as it was and gives 0.
uint32_t Ip(const char *text)
{
    in_addr a = {};
    inet_pton(AF_INET, text, &a);
    return ntohl(a.s_addr);
}

} // namespace

// ------------------------------------------------------------------ subnet

TEST(SubnetTest, MaskedAddressesAgree)
{
    // Both addresses are masked and compared. A third byte of 1 against 0 differs under 0xffffff00
    // but vanishes under 0xffff0000. A mask of 0 would make any two addresses equal, so it needs a
    // rule of its own, and even the subnet's own address is then outside.
    const struct {
        const char *address;
        const char *subnet;
        uint32_t mask;
        bool inside;
    } cases[] = {
        {"10.77.0.2", "10.77.0.1", 0xffffff00u, true},
        {"10.77.0.1", "10.77.0.1", 0xffffff00u, true},   // ourselves
        {"10.77.0.255", "10.77.0.1", 0xffffff00u, true}, // broadcast is the callback check's concern
        {"10.77.1.2", "10.77.0.1", 0xffffff00u, false},
        {"10.77.1.2", "10.77.0.1", 0xffff0000u, true},
        {"10.77.0.1", "10.77.0.1", 0xffffffffu, true},
        {"10.77.0.2", "10.77.0.1", 0xffffffffu, false},
        {"192.168.1.5", "10.77.0.1", 0xffffff00u, false},
        {"192.168.1.5", "10.77.0.1", 0, false}, // a subnet without a mask holds nobody
        {"10.77.0.1", "10.77.0.1", 0, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsInSubnet(Ip(c.address), LocalSubnet{Ip(c.subnet), c.mask}), c.inside)
            << c.address << " in " << c.subnet << "/" << std::hex << c.mask;
}

// ------------------------------------------------------------- served peer

TEST(ServedPeer, PeersOfTheSubnetOfOurAddress)
{
    ASSERT_TRUE(kInLan);
    // Both arguments may be null, and the peer may be empty, cut short or a host name. Each of
    // these has to end in a refusal and not in a default. The own address also has to be found on
    // an interface, because the mask is read from there.
    const struct {
        const char *peer;
        const char *own;
        bool served;
    } cases[] = {
        {kPeer, kLocal, true},           {"10.77.0.254", kLocal, true},
        {"10.77.1.2", kLocal, false},    {"192.168.1.5", kLocal, false},
        {kPeer, "10.99.0.1", false}, // no interface carries the address
        {"192.168.1.5", nullptr, false}, {"10.77.0", kLocal, false},
        {"peer.example", kLocal, false}, {"", kLocal, false},
        {nullptr, kLocal, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsPeerInServedSubnets(c.peer, c.own), c.served)
            << (c.peer ? c.peer : "(none)") << " via " << (c.own ? c.own : "(none)");
}

// A server on several of our addresses serves the subnet of each; one that
// no interface carries (any longer) serves nobody.
TEST(ServedPeer, PeersOfTheSubnetOfAnyOfOurAddresses)
{
    ASSERT_TRUE(kInLan);
    const struct {
        const char *peer;
        std::vector<const char *> own;
        bool served;
    } cases[] = {
        {kPeer, {"10.99.0.1", kLocal}, true},
        {kPeer, {kLocal, "10.99.0.1"}, true},
        {kPeer, {"10.99.0.1"}, false},
        {kPeer, {}, false},
        {"192.168.1.5", {"10.99.0.1", kLocal}, false},
        {"10.99.0.2", {"10.99.0.1", kLocal}, false},
        {nullptr, {kLocal}, false},
    };
    for (const auto &c : cases) {
        // The strings are created at full size before pointers to them go into the list. Growing
        // the vector afterwards would move them and leave the list pointing at freed memory.
        std::vector<UString> texts(c.own.size());
        UPtrArray own;
        for (size_t i = 0; i < c.own.size(); ++i) {
            texts[i].Construct(c.own[i]);
            own.Add(&texts[i]);
        }
        EXPECT_EQ(IsPeerInServedSubnets(c.peer, own), c.served)
            << (c.peer ? c.peer : "(none)") << " via " << c.own.size() << " addresses";
        own.RemoveAll();
    }
}

// ----------------------------------------------------------- search source

TEST(SearchSourcePolicy, OnlySourcesOfTheArrivalSubnet)
{
    ASSERT_TRUE(kInLan);
    // The mask is given with each row, so these cases hold without an interface. An arrival
    // address of 0 with mask 0 stands for an unknown interface and must not let the source
    // through.
    const struct {
        const char *source;
        const char *arrival;
        uint32_t mask;
        bool answered;
    } sources[] = {
        {"10.77.0.2", "10.77.0.1", 0xffffff00u, true},
        {"10.77.0.254", "10.77.0.1", 0xffffff00u, true},
        {"10.77.1.2", "10.77.0.1", 0xffffff00u, false},
        {"10.77.1.2", "10.77.0.1", 0xffff0000u, true},
        {"192.168.1.5", "10.77.0.1", 0xffffff00u, false},
        {"0.0.0.0", "10.77.0.1", 0xffffff00u, false},
        {"10.77.0.2", "0.0.0.0", 0, false},
    };
    for (const auto &s : sources)
        EXPECT_EQ(IsSearchSourceInArrivalSubnet(Ip(s.source), Ip(s.arrival), s.mask), s.answered) << s.source;
    // The subnet is the one of the interface carrying the arrival address.
    EXPECT_TRUE(IsSearchSourceInArrivalSubnet(kPeer, kLocal));
    EXPECT_FALSE(IsSearchSourceInArrivalSubnet("10.77.1.2", kLocal));
    EXPECT_FALSE(IsSearchSourceInArrivalSubnet(kPeer, "10.99.0.1"));
}

// -------------------------------------------------------------------- Host

TEST(HostHeaderCheck, OwnAddressesWithOrWithoutPort)
{
    UString a;
    a.Construct("10.77.0.1");
    UPtrArray own;
    own.Add(&a);
    // A missing header passes but an empty one does not. The port is optional and its number is
    // not compared, since the check is given addresses alone, but after a colon there must be
    // digits and nothing else. The address ending in .10 guards against a match by prefix.
    const std::vector<std::pair<const char *, bool>> cases = {
        {nullptr, true},
        {"10.77.0.1", true},
        {"10.77.0.1:25555", true},
        {"10.77.0.2:25555", false},
        {"attacker.example", false},
        {"10.77.0.1:", false},
        {"10.77.0.1:80x", false},
        {"10.77.0.10", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsOwnHostHeader(c.first, own), c.second) << (c.first ? c.first : "(none)");
}

// ---------------------------------------------------------------- callback

TEST(CallbackPolicy, OnlyLiteralAddressesInTheArrivalSubnet)
{
    struct Case {
        const char *url;
        bool accepted;
    };
    // The host must be four decimal numbers. The hexadecimal and the three-part form would mean
    // the same host as the first row to inet_aton, yet both are refused. An address inside the
    // subnet is not enough either: the subnet's broadcast, a missing port and https are turned
    // down too.
    const std::vector<Case> cases = {
        {"http://10.77.0.5:8080/cb", true},
        {"http://10.77.0.1:49152/", true},   // ourselves: still on the link
        {"http://10.78.0.5:8080/cb", false}, // another subnet
        {"http://127.0.0.1:8080/cb", false},
        {"http://0.0.0.0:8080/cb", false},
        {"http://10.77.0.255:8080/cb", false}, // the subnet's broadcast
        {"http://239.255.255.250:1900/", false},
        {"http://localhost:8080/cb", false},
        {"http://host.example:8080/cb", false},
        {"http://0x0a.77.0.5:8080/cb", false},
        {"http://10.77.5:8080/cb", false}, // short dotted form
        {"http://10.77.0.5/cb", false},    // no port
        {"https://10.77.0.5:8443/cb", false},
    };
    // Address and mask are passed in here, so the table tests the rules for the URL apart from the
    // interface lookup.
    for (const Case &c : cases) {
        UUrl url;
        url.Construct(c.url, 0, 0);
        EXPECT_EQ(IsAcceptableCallbackUrl(url, Ip(kLocal), 0xffffff00u), c.accepted) << c.url;
    }
    // The subnet comes from the interface that carries the local address.
    ASSERT_TRUE(kInLan);
    UUrl url;
    url.Construct("http://10.77.0.5:8080/cb", 1, 0);
    EXPECT_TRUE(IsAcceptableCallbackUrl(url, kLocal));
    // The same URL that just passed is refused when the local address is on no interface or is
    // null, so the outcome hangs on the lookup and not on the URL.
    EXPECT_FALSE(IsAcceptableCallbackUrl(url, "10.99.0.1"));
    EXPECT_FALSE(IsAcceptableCallbackUrl(url, nullptr));
}
