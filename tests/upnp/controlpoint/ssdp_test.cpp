// SSDP texts without the network: the header helpers, USN parsing, the
// vendor filter and the peer checks of the control point.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "baseutility/uri.h"
#include "baseutility/umemorystream.h"
#include "upnp/controlpoint/controlpoint.h"
#include "upnp/controlpoint/devicepeercheck.h"
#include "upnp/description/device.h"
#include "upnp/ssdp/upnpmessagehelper.h"

namespace
{

// Building a std::string from a null pointer is undefined, so a null c_str() becomes "" and the
// comparisons below can treat null and empty text alike.
std::string S(const UString &s)
{
    return s.c_str() ? s.c_str() : "";
}

// The name matches in either case and may have spaces around it, and a blank can stand in for the
// equals sign. It must match whole, though: "max-agex=5" fails like a missing directive, with
// -10200.
TEST(UPnPMessageHelper, ParseMaxAge)
{
    const struct {
        const char *text;
        int32_t result;
        uint32_t seconds;
    } cases[] = {
        {"max-age=1800", 0, 1800},
        {"  Max-Age = 1800  ", 0, 1800},
        {"MAX-AGE 1800", 0, 1800},
        {"max-age=1800, no-cache", 0, 1800},
        // Several directives: the max-age among them counts.
        {"no-cache, max-age=1800", 0, 1800},
        {"no-cache,max-age=60", 0, 60},
        {"max-age=", -10200, 0},
        {"max-age=abc", -10200, 0},
        {"no-cache", -10200, 0},
        {"max-agex=5", -10200, 0},
        {"", -10200, 0},
    };
    for (const auto &c : cases) {
        // 77 is a value no row expects, so the rows with 0 prove that a failed parse sets the
        // output to zero instead of leaving it as it was.
        uint32_t seconds = 77;
        EXPECT_EQ(UPnPMessageHelper::ParseMaxAge(c.text, seconds), c.result) << c.text;
        EXPECT_EQ(seconds, c.seconds) << c.text;
    }
}

// The "Second-" prefix is required, in either case, so a bare "1800" fails. "Second-infinite"
// succeeds with 4294967295, the largest uint32_t; adding anything to that value wraps around.
TEST(UPnPMessageHelper, ParseTimeout)
{
    const struct {
        const char *text;
        int32_t result;
        uint32_t seconds;
    } cases[] = {
        {"Second-1800", 0, 1800}, {"second-1800", 0, 1800},  {"Second-infinite", 0, 4294967295u},
        {"1800", -10200, 0},      {"Second-abc", -10200, 0},
    };
    for (const auto &c : cases) {
        uint32_t seconds = 77;
        EXPECT_EQ(UPnPMessageHelper::ParseTimeout(c.text, seconds), c.result) << c.text;
        EXPECT_EQ(seconds, c.seconds) << c.text;
    }
}

TEST(UPnPMessageHelper, HeaderWritersUseTheWireForms)
{
    // The request is only built in memory to hold the headers; nothing is sent to this address.
    std::unique_ptr<UUrl> url(UUrl::NewFromString("http://10.77.0.2:80/x", 1, 80));
    std::unique_ptr<UHttpRequest> r(UHttpRequest::New(*url, "NOTIFY", "HTTP/1.1"));
    UPnPMessageHelper::SetCacheControl(*r, 1800);
    UPnPMessageHelper::SetLocation(*r, "http://10.77.0.1:8564/desc.xml");
    // The caller passes the bare id and the setter puts "uuid:" in front; passing "uuid:abc" is
    // not the form used here.
    UPnPMessageHelper::SetSid(*r, "abc");
    UPnPMessageHelper::SetTimeout(*r, 300);
    UPnPMessageHelper::SetServer(*r, "first", 1);
    // With 0 as the last argument a Server header already present stays, which is why "first" is
    // expected below.
    UPnPMessageHelper::SetServer(*r, "second", 0);
    const UHttpHeaders &h = r->GetHeaders();
    EXPECT_EQ(S(*h.GetValue("CACHE-CONTROL")), "max-age=1800");
    EXPECT_EQ(S(*h.GetValue("LOCATION")), "http://10.77.0.1:8564/desc.xml");
    EXPECT_EQ(S(*h.GetValue("SID")), "uuid:abc");
    EXPECT_EQ(S(*h.GetValue("TIMEOUT")), "Second-300");
    EXPECT_EQ(S(*h.GetValue("Server")), "first");
    uint32_t seconds = 0;
    // Reads back what SetTimeout wrote, so writer and reader must agree on the "Second-300" form.
    EXPECT_EQ(UPnPMessageHelper::GetTimeout(*r, seconds), 0);
    EXPECT_EQ(seconds, 300u);
}

// Two UUIDs made within one second differ, and none repeats: the source is
// the kernel's random generator, not a generator seeded with the time.
TEST(UPnPMessageHelper, MakeUuidIsRandomAndWellFormed)
{
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        UString u;
        UPnPMessageHelper::MakeUuid(u);
        std::string text = S(u);
        // 32 hex digits in groups of 8, 4, 4, 4 and 12 plus four hyphens make 36. The test stops
        // here on another length, because the fixed positions read next would be out of range.
        ASSERT_EQ(text.size(), 36u);
        EXPECT_EQ(text[8], '-');
        EXPECT_EQ(text[13], '-');
        EXPECT_EQ(text[18], '-');
        EXPECT_EQ(text[23], '-');
        EXPECT_EQ(text.find_first_not_of("0123456789abcdef-"), std::string::npos) << text;
        // insert() reports false in second when the set already holds the text, so a repeat among
        // the 200 fails here.
        EXPECT_TRUE(seen.insert(text).second) << text;
    }
}

// Text after "::" must equal the NT, and a USN without that part passes only when the NT is the
// same whole string. The last row shows that success can still come with an empty uuid.
TEST(CtrlPointSsdp, ParseUsn)
{
    const char *prefix = CtrlPoint::kVendorUuidPrefix;
    std::string u = std::string(prefix) + "-000000000001";
    const struct {
        std::string usn;
        // nullptr means the NT equals the row's USN; the loop substitutes it.
        const char *nt;
        int32_t result;
        std::string uuid;
    } cases[] = {
        {"uuid:" + u + "::upnp:rootdevice", "upnp:rootdevice", 0, u},
        {"uuid:" + u, "upnp:rootdevice", -10200, ""},
        {"uuid:" + u, nullptr, 0, u},
        {"uuid:" + u + "::urn:schemas-upnp-org:device:MediaRenderer:1", "upnp:rootdevice", -10200, ""},
        {"uuid", "upnp:rootdevice", -10200, ""},
        {"uuid:", "uuid:", 0, ""},
    };
    for (const auto &c : cases) {
        UString uuid;
        EXPECT_EQ(CtrlPoint::ParseUsn(c.usn.c_str(), c.nt ? c.nt : c.usn.c_str(), uuid), c.result) << c.usn;
        // The output is compared only on success; this test sets no rule for it after a failure.
        if (c.result == 0) {
            EXPECT_EQ(S(uuid), c.uuid);
        }
    }
}

TEST(CtrlPointSsdp, VendorPrefixIsOneBuildValueComparedWithoutCase)
{
    std::string prefix = CtrlPoint::kVendorUuidPrefix;
    EXPECT_EQ(prefix, VELTO_DEVICE_UDN_FRAGMENT);
    // 23 characters are the first four groups of a UUID, 8+4+4+4 digits and three hyphens. The
    // "-000000000001" added below is 13 more, giving a full 36.
    ASSERT_EQ(prefix.size(), 23u);
    EXPECT_EQ(prefix.find_first_not_of("0123456789abcdef-"), std::string::npos);
    std::string upper = prefix;
    for (char &c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(CtrlPoint::HasVendorPrefix((prefix + "-000000000001").c_str()));
    EXPECT_TRUE(CtrlPoint::HasVendorPrefix((upper + "-000000000001").c_str()));
    EXPECT_FALSE(CtrlPoint::HasVendorPrefix("00000000-0000-0000-0000-000000000001"));
    // The match is anchored at the start: one extra character in front defeats it.
    EXPECT_FALSE(CtrlPoint::HasVendorPrefix(("x" + prefix).c_str()));
    // Text shorter than the prefix is refused, even though all ten of its characters agree.
    EXPECT_FALSE(CtrlPoint::HasVendorPrefix(prefix.substr(0, 10).c_str()));
}

TEST(DevicePeerCheck, AnnouncementComesFromTheLocationHostInAWorkingSubnet)
{
    const LocalSubnet subnets[] = {{0x0A4D0001u, 0xFFFFFF00u},
                                   {0xC0A80101u, 0xFFFF0000u}}; // 10.77.0.1/24, 192.168.1.1/16
    const struct {
        const char *sender;
        const char *location;
        bool accepted;
    } cases[] = {
        {"10.77.0.2", "http://10.77.0.2:49494/description.xml", true},
        {"192.168.7.9", "http://192.168.7.9/d.xml", true},
        {"10.77.0.1", "http://10.77.0.1:8564/d.xml", true},
        {"10.77.0.3", "http://10.77.0.2:49494/description.xml", false}, // forged: LOCATION names another host
        {"10.77.1.2", "http://10.77.1.2:49494/description.xml", false}, // outside every working subnet
        {"10.77.0.2", "http://renderer.local:49494/description.xml", false},
        {"", "http://10.77.0.2:49494/description.xml", false},
    };
    for (const auto &c : cases) {
        std::unique_ptr<UUrl> url(UUrl::NewFromString(c.location, 1, 80));
        ASSERT_TRUE(url) << c.location;
        EXPECT_EQ(DevicePeerCheck::IsAcceptableAnnouncement(c.sender, *url, subnets, 2), c.accepted)
            << c.sender << " " << c.location;
    }
    std::unique_ptr<UUrl> url(UUrl::NewFromString("http://10.77.0.2:1/d.xml", 1, 80));
    // Sender and LOCATION agree here, yet with no working subnet there is nothing to accept the
    // announcement on.
    EXPECT_FALSE(DevicePeerCheck::IsAcceptableAnnouncement("10.77.0.2", *url, nullptr, 0));
}

TEST(DevicePeerCheck, DescriptionMayNameOnlyItsOwnHost)
{
    const struct {
        const char *name;
        // An empty string leaves the URLBase element out altogether.
        const char *urlBase;
        const char *control;
        bool accepted;
    } cases[] = {
        {"relative paths", "", "/upnp/control/rendertransport1", true},
        {"path without slash", "", "AVT/control", true},
        {"URLBase on the same host", "http://10.77.0.2:49494/", "/c", true},
        {"absolute control URL on the same host", "", "http://10.77.0.2:49494/c", true},
        {"URLBase naming another host", "http://10.77.0.9:49494/", "/c", false},
        {"absolute control URL to another host", "", "http://10.77.0.9:80/c", false},
        {"other scheme to another host", "", "ftp://10.77.0.9/c", false},
        {"absolute URL that does not parse", "", "http://10.77.0.2:99999/c", false},
    };
    for (const auto &c : cases) {
        std::string text = std::string("<root xmlns=\"urn:schemas-upnp-org:device-1-0\">") +
                           (*c.urlBase ? std::string("<URLBase>") + c.urlBase + "</URLBase>" : "") +
                           "<device><deviceType>t</deviceType><UDN>uuid:x</UDN><serviceList><service>"
                           "<serviceType>s</serviceType><serviceId>i</serviceId><SCPDURL>/s.xml</SCPDURL>"
                           "<controlURL>" +
                           c.control + "</controlURL></service></serviceList></device></root>";
        // Declared before the device data that is given its raw pointer, so it is destroyed after
        // it.
        std::unique_ptr<UUrl> url(UUrl::NewFromString("http://10.77.0.2:49494/d.xml", 1, 80));
        std::unique_ptr<DeviceData> d(DeviceData::New(url.get(), "x", 1000, "", ""));
        std::unique_ptr<UMemoryStream> s(
            UMemoryStream::NewCopy(text.data(), static_cast<int32_t>(text.size())));
        // Every description must load, even the one with port 99999, so a refusal below comes from
        // the host check and not from reading the XML.
        ASSERT_EQ(d->SetDescription(s.get()), 0) << c.name;
        EXPECT_EQ(DevicePeerCheck::DescriptionNamesOnlyHost(*d, "10.77.0.2"), c.accepted) << c.name;
    }
}

} // namespace
