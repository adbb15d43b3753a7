// The description model: device descriptions and SCPDs captured from real
// peers, write / re-read round trips, and the reader's refusals.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "baseutility/umemorystream.h"
#include "upnp/description/action.h"
#include "upnp/description/argument.h"
#include "upnp/description/device.h"
#include "upnp/description/devicedataicon.h"
#include "upnp/description/service.h"
#include "upnp/description/statevariable.h"

namespace
{

// Opened in binary so the captured bytes reach the reader unchanged. A file that cannot be opened
// is not reported here: the result is then an empty string, and the test fails at its first
// assertion on the parsed document.
std::string ReadData(const std::string &name)
{
    std::ifstream in(std::string(VELTO_SOURCE_DIR) + "/tests/upnp/data/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::unique_ptr<UMemoryStream> Stream(const std::string &text)
{
    // Some callers pass a temporary string, for example Stream(S(written)), which is gone once the
    // statement ends, so the stream must hold its own bytes. The caller keeps the returned pointer
    // in a local for as long as the reader uses it.
    return std::unique_ptr<UMemoryStream>(
        UMemoryStream::NewCopy(text.data(), static_cast<int32_t>(text.size())));
}

size_t Count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    // The search resumes one character after the start of the last match, not after its end, so
    // overlapping matches count too: "aa" is found twice in "aaa". The tag names counted in these
    // tests cannot overlap themselves.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

std::string S(const UString &s)
{
    // A UString may hand out a null c_str(), from which a std::string must not be built. Null
    // becomes "" here, so the comparisons in these tests do not tell an unset string from an empty
    // one.
    return s.c_str() ? s.c_str() : "";
}

std::unique_ptr<DeviceData> NewDevice(const char *location = "http://10.77.0.2:49494/description.xml")
{
    // The parsed URL is freed when this helper returns, so the device may not keep the pointer it
    // is given. The UDN "u" is a placeholder that a successful SetDescription replaces.
    std::unique_ptr<UUrl> url(UUrl::NewFromString(location, 1, 80));
    return std::unique_ptr<DeviceData>(DeviceData::New(url.get(), "u", 1800000, "", ""));
}

Service *ServiceOf(const DeviceData &d, int i)
{
    // The cast is unchecked and the index goes straight to GetAt, so most tests assert the size of
    // the list before they come here.
    return static_cast<Service *>(d.GetServices().GetAt(i));
}

// A device description around the given device element body.
std::string Description(const std::string &body,
                        const std::string &rootNs = "urn:schemas-upnp-org:device-1-0")
{
    // The namespace is declared as the default one on the root, so the unprefixed elements in the
    // body belong to it too. Changing rootNs therefore moves the whole document into another
    // namespace.
    return "<?xml version=\"1.0\"?><root xmlns=\"" + rootNs +
           "\"><specVersion><major>1</major><minor>0</minor>"
           "</specVersion>" +
           body + "</root>";
}

// The controlURL has no leading slash while the other two URLs have one. The path lookup test
// relies on this: the relative URL is joined to the directory of the description, the absolute
// ones are matched as they stand.
const std::string kMinimalService =
    "<service><serviceType>urn:schemas-upnp-org:service:AVTransport:1</serviceType>"
    "<serviceId>urn:upnp-org:serviceId:AVTransport</serviceId><SCPDURL>/avt.xml</SCPDURL>"
    "<controlURL>AVT/control</controlURL><eventSubURL>/avt/event</eventSubURL></service>";

// --------------------------------------------------------------- captured

TEST(DeviceDescription, ReadsTheRendererDescriptionItServes)
{
    auto d = NewDevice();
    auto s = Stream(ReadData("gmediarender/description.xml"));
    ASSERT_EQ(d->SetDescription(s.get()), 0);
    EXPECT_EQ(S(d->GetDeviceType()), "urn:schemas-upnp-org:device:MediaRenderer:1");
    // The UDN is kept without its "uuid:" prefix. The writer puts the prefix back, as the round
    // trip test below checks.
    EXPECT_EQ(S(d->GetUDN()), "7a3c91e2-5b4d-4f86-a1c3-0000000000a1");
    EXPECT_EQ(S(d->GetFriendlyName()), "Test Renderer");
    EXPECT_EQ(S(d->GetModelName()), "gmediarender");
    // Asserted rather than expected, because the next line takes the element at index 1.
    ASSERT_EQ(d->GetIcons().GetSize(), 2);
    auto *icon = static_cast<DeviceDataIcon *>(d->GetIcons().GetAt(1));
    EXPECT_EQ(icon->GetWidth(), 128);
    EXPECT_EQ(S(icon->GetUrl()), "/upnp/grender-128x128.png");
    ASSERT_EQ(d->GetServices().GetSize(), 3);
    // Each prefix stops after the colon before the version number, so the lookup does not depend
    // on the version that the peer announces.
    for (const char *prefix :
         {"urn:schemas-upnp-org:service:AVTransport:", "urn:schemas-upnp-org:service:ConnectionManager:",
          "urn:schemas-upnp-org:service:RenderingControl:"}) {
        Service *service = nullptr;
        EXPECT_EQ(d->FindServiceByType(prefix, &service), 0) << prefix;
    }
    EXPECT_EQ(S(ServiceOf(*d, 0)->GetControlURL()), "/upnp/control/rendertransport1");
    // This compares pointers: a service read from a description refers back to the very device
    // object that holds it.
    EXPECT_EQ(ServiceOf(*d, 0)->GetDevice(), d.get());
}

TEST(DeviceDescription, ReadsTheMediaServerDescriptionItServes)
{
    auto d = NewDevice("http://10.77.0.2:8200/rootDesc.xml");
    auto s = Stream(ReadData("minidlna/description.xml"));
    ASSERT_EQ(d->SetDescription(s.get()), 0);
    EXPECT_EQ(S(d->GetDeviceType()), "urn:schemas-upnp-org:device:MediaServer:1");
    EXPECT_EQ(S(d->GetUDN()), "7a3c91e2-5b4d-4f86-a1c3-0000000000b2");
    EXPECT_EQ(S(d->GetSerialNumber()), "00000000");
    EXPECT_EQ(d->GetIcons().GetSize(), 4);
    ASSERT_EQ(d->GetServices().GetSize(), 3);
    // Services keep the order of the document, so the third one can be taken by index. A service
    // type outside the schemas-upnp-org domain is kept like the others.
    EXPECT_EQ(S(ServiceOf(*d, 2)->GetServiceType()),
              "urn:microsoft.com:service:X_MS_MediaReceiverRegistrar:1");
    // The base path is the description path up to and including its last slash, so "/rootDesc.xml"
    // leaves "/".
    EXPECT_EQ(S(d->GetURLBasePath()), "/");
}

// Every SCPD the two peers serve reads completely, and what we write of it
// reads back to the same actions, arguments and state table.
TEST(ScpdDocument, CapturedDocumentsReadAndSurviveARoundTrip)
{
    for (const char *name : {"gmediarender/avtransport-scpd.xml", "gmediarender/connectionmanager-scpd.xml",
                             "gmediarender/renderingcontrol-scpd.xml", "minidlna/ContentDir.xml",
                             "minidlna/ConnectionMgr.xml", "minidlna/X_MS_MediaReceiverRegistrar.xml"}) {
        SCOPED_TRACE(name);
        std::string text = ReadData(name);
        // An SCPD can be read without a device; the null parent and the short type and id play no
        // part in the comparisons below.
        std::unique_ptr<Service> first(Service::New(nullptr, "t", "i"));
        auto s = Stream(text);
        ASSERT_EQ(first->SetSCPDXML(s.get()), 0);
        EXPECT_EQ(first->GetScpdState(), Service::kScpdRead);
        // The expected numbers are counted in the raw text, independently of the parser, so an
        // element it drops without an error still shows. "<action>" is searched with its closing
        // bracket to leave out "<actionList>"; "<stateVariable" is left open because the tag may
        // carry a sendEvents attribute.
        EXPECT_EQ(static_cast<size_t>(first->GetActions().GetSize()), Count(text, "<action>"));
        EXPECT_EQ(static_cast<size_t>(first->GetStateVariables().GetSize()), Count(text, "<stateVariable"));

        UString written;
        ASSERT_EQ(first->GetSCPDXML(written), 0);
        // The second service starts empty, so whatever it holds after the read can only have come
        // from the written text.
        std::unique_ptr<Service> second(Service::New(nullptr, "t", "i"));
        auto again = Stream(S(written));
        ASSERT_EQ(second->SetSCPDXML(again.get()), 0);
        // The loop below uses the first list's size to index both lists, so a difference in length
        // has to stop the test here. The argument lists are guarded in the same way.
        ASSERT_EQ(second->GetActions().GetSize(), first->GetActions().GetSize());
        for (int i = 0; i < first->GetActions().GetSize(); ++i) {
            auto *a = static_cast<Action *>(first->GetActions().GetAt(i));
            auto *b = static_cast<Action *>(second->GetActions().GetAt(i));
            EXPECT_EQ(S(a->GetName()), S(b->GetName()));
            ASSERT_EQ(a->GetArguments().GetSize(), b->GetArguments().GetSize());
            for (int k = 0; k < a->GetArguments().GetSize(); ++k) {
                auto *x = static_cast<Argument *>(a->GetArguments().GetAt(k));
                auto *y = static_cast<Argument *>(b->GetArguments().GetAt(k));
                EXPECT_EQ(S(x->GetName()), S(y->GetName()));
                EXPECT_EQ(S(x->GetDirection()), S(y->GetDirection()));
                // The names are compared, not the pointers, since each service has state variables
                // of its own. The pointers can be followed without a check because the reader
                // refuses an argument whose related variable is not in the table.
                EXPECT_EQ(S(x->GetRelatedStateVariable()->GetName()),
                          S(y->GetRelatedStateVariable()->GetName()));
            }
        }
        for (int i = 0; i < first->GetStateVariables().GetSize(); ++i) {
            auto *x = static_cast<StateVariable *>(first->GetStateVariables().GetAt(i));
            auto *y = static_cast<StateVariable *>(second->GetStateVariables().GetAt(i));
            EXPECT_EQ(S(x->GetName()), S(y->GetName()));
            EXPECT_EQ(S(x->GetDataType()), S(y->GetDataType()));
            EXPECT_EQ(x->GetSendEvents(), y->GetSendEvents());
            EXPECT_EQ(x->GetAllowedValues().GetSize(), y->GetAllowedValues().GetSize());
            // Only the presence of a range is compared here. How its limits are read is checked in
            // FlagsRangesAndRetvalAreReadAsWritten.
            EXPECT_EQ(x->GetAllowedRange() != nullptr, y->GetAllowedRange() != nullptr);
        }
    }
}

// ------------------------------------------------------------ round trip

TEST(DeviceDescription, WrittenDescriptionReadsBackToTheSameDevice)
{
    auto d = NewDevice();
    auto s = Stream(ReadData("gmediarender/description.xml"));
    ASSERT_EQ(d->SetDescription(s.get()), 0);
    UString text;
    ASSERT_EQ(d->GetDescription(text), 0);
    std::string written = S(text);
    EXPECT_NE(written.find("<UDN>uuid:7a3c91e2-5b4d-4f86-a1c3-0000000000a1</UDN>"), std::string::npos);
    // The element and the declaration of its prefix are checked together: without the xmlns:dlna
    // declaration the prefix would be unbound and the text would not be namespace-valid XML.
    EXPECT_NE(written.find("<dlna:X_DLNADOC>DMS-1.50</dlna:X_DLNADOC>"), std::string::npos);
    EXPECT_NE(written.find("xmlns:dlna=\"urn:schemas-dlna-org:device-1-0\""), std::string::npos);
    // With no URLBase in the text, the base has to come from the URL the description was fetched
    // from, which is how UrlBaseComesFromTheDocumentOrTheDescriptionUrl sees it resolved.
    EXPECT_EQ(written.find("URLBase"), std::string::npos);

    // The second device starts with the placeholder UDN "u", so equal values below show that they
    // travelled through the written text.
    auto copy = NewDevice();
    auto again = Stream(written);
    ASSERT_EQ(copy->SetDescription(again.get()), 0);
    EXPECT_EQ(S(copy->GetUDN()), S(d->GetUDN()));
    EXPECT_EQ(S(copy->GetFriendlyName()), S(d->GetFriendlyName()));
    EXPECT_EQ(S(copy->GetManufacturer()), S(d->GetManufacturer()));
    EXPECT_EQ(copy->GetIcons().GetSize(), d->GetIcons().GetSize());
    ASSERT_EQ(copy->GetServices().GetSize(), d->GetServices().GetSize());
    for (int i = 0; i < d->GetServices().GetSize(); ++i) {
        EXPECT_EQ(S(ServiceOf(*copy, i)->GetServiceType()), S(ServiceOf(*d, i)->GetServiceType()));
        EXPECT_EQ(S(ServiceOf(*copy, i)->GetSCPDURL()), S(ServiceOf(*d, i)->GetSCPDURL()));
        EXPECT_EQ(S(ServiceOf(*copy, i)->GetEventSubURL()), S(ServiceOf(*d, i)->GetEventSubURL()));
    }
}

TEST(DeviceDescription, MadeUpUdnIsARandomLowerCaseUuid)
{
    // A null UDN and an empty one both ask for a made-up value. The first device also has no URL,
    // which is why its base path is expected to be "/" at the end.
    std::unique_ptr<DeviceData> a(DeviceData::New(nullptr, nullptr, 1000, "t", "n"));
    std::unique_ptr<DeviceData> b(DeviceData::New(nullptr, "", 1000, "t", "n"));
    ASSERT_TRUE(a && b);
    std::string u = S(a->GetUDN());
    ASSERT_EQ(u.size(), 36u);
    for (size_t i = 0; i < u.size(); ++i) {
        // The text has groups of 8, 4, 4, 4 and 12 digits. The hyphens therefore stand at 8, 8+1+4
        // = 13, 18 and 23, and 32 digits plus 4 hyphens give the 36 characters asserted above.
        if (i == 8 || i == 13 || i == 18 || i == 23)
            EXPECT_EQ(u[i], '-');
        else
            EXPECT_TRUE((u[i] >= '0' && u[i] <= '9') || (u[i] >= 'a' && u[i] <= 'f')) << u;
    }
    // Two devices made one after the other must differ, which rules out a fixed value.
    EXPECT_NE(u, S(b->GetUDN()));
    UString text;
    ASSERT_EQ(a->GetDescription(text), 0);
    EXPECT_NE(S(text).find("<UDN>uuid:" + u + "</UDN>"), std::string::npos);
    EXPECT_EQ(S(a->GetURLBasePath()), "/");
}

// ------------------------------------------------------------ refusals

struct DescriptionCase {
    const char *name;
    std::string text;
    // The exact code expected from SetDescription, except that -10698 accepts any nonzero code, as
    // the loop below decides.
    int32_t result;
    int services; // services kept after the read
};

TEST(DeviceDescription, ReaderRefusesWhatItCannotUse)
{
    // The device element is left open on purpose: each case appends its own lists and the closing
    // tag.
    const std::string device = "<device><deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType>"
                               "<UDN>uuid:abc</UDN>";
    // A missing controlURL fails the read with -10201, yet the valid service before it stays in
    // the list, hence one service. A missing eventSubURL is accepted. An icon without a depth
    // refuses the description. The last case shows that elements are matched by the namespace they
    // are bound to, not by prefix.
    const DescriptionCase cases[] = {
        {"other root namespace", Description(device + "</device>", "urn:example:other"), -10200, 0},
        {"no device", Description(""), -10200, 0},
        {"no deviceType", Description("<device><UDN>uuid:abc</UDN></device>"), -10200, 0},
        {"no UDN", Description("<device><deviceType>x</deviceType></device>"), -10200, 0},
        {"not XML", "<root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>", -10698, 0},
        {"service without controlURL",
         Description(device + "<serviceList>" + kMinimalService +
                     "<service><serviceType>t</serviceType><serviceId>i</serviceId><SCPDURL>/s</SCPDURL>"
                     "<eventSubURL>/e</eventSubURL></service></serviceList></device>"),
         -10201, 1},
        {"service without eventSubURL",
         Description(device +
                     "<serviceList><service><serviceType>t</serviceType><serviceId>i</serviceId>"
                     "<SCPDURL>/s</SCPDURL><controlURL>/c</controlURL></service></serviceList></device>"),
         0, 1},
        {"icon without depth",
         Description(device +
                     "<iconList><icon><mimetype>image/png</mimetype><width>48</width><height>48</height>"
                     "<url>/i.png</url></icon></iconList></device>"),
         -10200, 0},
        {"prefixed root bound to the device namespace",
         "<u:root xmlns:u=\"urn:schemas-upnp-org:device-1-0\"><u:device><u:deviceType>x</u:deviceType>"
         "<u:UDN>uuid:abc</u:UDN></u:device></u:root>",
         0, 0},
    };
    for (const DescriptionCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new device for each case, so services kept by one failed read cannot be counted in the
        // next.
        auto d = NewDevice();
        auto s = Stream(c.text);
        int32_t rc = d->SetDescription(s.get());
        // For malformed XML only the failure itself is checked, not which code reports it.
        if (c.result == -10698)
            EXPECT_NE(rc, 0);
        else
            EXPECT_EQ(rc, c.result);
        // The count is checked after failed reads as well, because a refusal does not have to
        // leave the list empty.
        EXPECT_EQ(d->GetServices().GetSize(), c.services);
    }
}

TEST(DeviceDescription, IconNumbersAreReadLeniently)
{
    auto d = NewDevice();
    // The width has blanks around its digits and the height has a unit behind them. Both must
    // yield the bare numbers, " 48 " giving 48 and "32px" giving 32. The depth is present because
    // an icon without one is refused.
    auto s = Stream(Description("<device><deviceType>x</deviceType><UDN>uuid:abc</UDN><iconList><icon>"
                                "<mimetype>image/png</mimetype><width> 48 </width><height>32px</height>"
                                "<depth>24</depth><url>/i.png</url></icon></iconList></device>"));
    ASSERT_EQ(d->SetDescription(s.get()), 0);
    auto *icon = static_cast<DeviceDataIcon *>(d->GetIcons().GetAt(0));
    EXPECT_EQ(icon->GetWidth(), 48);
    EXPECT_EQ(icon->GetHeight(), 32);
}

TEST(DeviceDescription, EmbeddedDevicesAreReadOnceWithTheirParent)
{
    auto d = NewDevice();
    std::string inner = "<device><deviceType>inner</deviceType><UDN>uuid:c</UDN></device>";
    // The devices are nested three deep, a holding b holding c, so that a direct child can be told
    // from a deeper descendant.
    std::string middle = "<device><deviceType>middle</deviceType><UDN>uuid:b</UDN><deviceList>" + inner +
                         "</deviceList></device>";
    auto s = Stream(Description("<device><deviceType>root</deviceType><UDN>uuid:a</UDN><deviceList>" +
                                middle + "</deviceList></device>"));
    ASSERT_EQ(d->SetDescription(s.get()), 0);
    // The root lists only its direct child. A size of 2 would mean that c had been added to the
    // root as well as to b.
    ASSERT_EQ(d->GetEmbeddedDevices().GetSize(), 1);
    auto *b = static_cast<DeviceData *>(d->GetEmbeddedDevices().GetAt(0));
    EXPECT_EQ(S(b->GetParentUDN()), "a");
    EXPECT_EQ(b->IsEmbedded(), 1);
    ASSERT_EQ(b->GetEmbeddedDevices().GetSize(), 1);
    EXPECT_EQ(S(static_cast<DeviceData *>(b->GetEmbeddedDevices().GetAt(0))->GetParentUDN()), "b");
    // The search goes down through all three levels and returns the same object that b holds, not
    // a copy. Embedded devices are owned below the root, so the pointer is valid only while the
    // root device lives.
    EXPECT_EQ(d->FindEmbeddedDevice("c"), b->GetEmbeddedDevices().GetAt(0));
    // The device being asked is not part of its own search, so its own UDN gives null.
    EXPECT_EQ(d->FindEmbeddedDevice("a"), nullptr);
}

// ------------------------------------------------------------ lookups

TEST(DeviceDescription, ServicesAreFoundByRequestPathAndTypePrefix)
{
    auto d = NewDevice("http://10.77.0.2:49494/upnp/desc.xml");
    // The embedded device brings the only RenderingControl service, so the lookups below can tell
    // a search of this device alone from one that goes into embedded devices.
    auto s = Stream(Description("<device><deviceType>x</deviceType><UDN>uuid:abc</UDN><serviceList>" +
                                kMinimalService +
                                "</serviceList><deviceList><device><deviceType>y</deviceType>"
                                "<UDN>uuid:e</UDN><serviceList><service><serviceType>"
                                "urn:schemas-upnp-org:service:RenderingControl:1</serviceType><serviceId>r"
                                "</serviceId><SCPDURL>/r.xml</SCPDURL><controlURL>/rc</controlURL></service>"
                                "</serviceList></device></deviceList></device>"));
    ASSERT_EQ(d->SetDescription(s.get()), 0);
    EXPECT_EQ(S(d->GetURLBasePath()), "/upnp/");
    Service *found = nullptr;
    // The relative "AVT/control" joined to the base path "/upnp/" gives "/upnp/AVT/control", and
    // the request path is compared with it without regard to case.
    EXPECT_EQ(d->FindServiceByControlURI("/UPNP/avt/control", &found), 0);
    EXPECT_EQ(found, ServiceOf(*d, 0));
    EXPECT_EQ(d->FindServiceByEventSubURI("/avt/event", &found), 0);
    // The control URL is not matched without its base path, so the same text with only a leading
    // slash finds nothing.
    EXPECT_NE(d->FindServiceByControlURI("/avt/control", &found), 0);
    EXPECT_EQ(d->FindServiceByControlURI("/rc", &found), 0); // embedded devices are searched by path
    EXPECT_EQ(d->FindServiceByType("URN:schemas-upnp-org:service:AVTransport:", &found), 0);
    // A lookup by type stays within the device's own services. The embedded RenderingControl that
    // was just found by path is therefore not found here.
    EXPECT_NE(d->FindServiceByType("urn:schemas-upnp-org:service:RenderingControl:", &found), 0);
}

TEST(DeviceDescription, LocalAddressesAreKeptOnceInOrder)
{
    auto d = NewDevice();
    UString text;
    // Until an address has been set there is nothing to return, and the call fails instead of
    // giving an empty text.
    EXPECT_EQ(d->GetLocalIPAddr(text), -10200);
    EXPECT_EQ(d->SetLocalIPAddr("10.77.0.1"), 0);
    // Setting an address again succeeds but adds nothing, so three calls leave two entries and the
    // first address stays the one that is returned.
    EXPECT_EQ(d->SetLocalIPAddr("10.77.0.1"), 0);
    EXPECT_EQ(d->SetLocalIPAddr("10.78.0.1"), 0);
    EXPECT_EQ(d->GetLocalAddresses().GetSize(), 2);
    ASSERT_EQ(d->GetLocalIPAddr(text), 0);
    EXPECT_EQ(S(text), "10.77.0.1");
}

TEST(DeviceDescription, UrlBaseComesFromTheDocumentOrTheDescriptionUrl)
{
    auto d = NewDevice("http://10.77.0.2:49494/desc/device.xml");
    UUrl base;
    ASSERT_EQ(d->GetURLBase(base), 0);
    EXPECT_EQ(S(base.GetHost()), "10.77.0.2");
    EXPECT_EQ(base.GetPort(), 49494);
    // The file name is cut off: "/desc/device.xml" becomes "/desc/", ready to have a relative URL
    // appended.
    EXPECT_EQ(S(base.GetPath()), "/desc/");
    // An explicit base text takes precedence over the description URL, including its port. The
    // same base object is filled again, so the values from the first call have to be overwritten.
    d->SetURLBaseText("http://10.77.0.2:8080/base/");
    ASSERT_EQ(d->GetURLBase(base), 0);
    EXPECT_EQ(base.GetPort(), 8080);
    EXPECT_EQ(S(base.GetPath()), "/base/");
}

// ------------------------------------------------------------ SCPD

std::string Scpd(const std::string &table, const std::string &actions, const std::string &root = "scpd")
{
    // Only the name of the root varies; the namespace stays the same, so the root cases in the
    // table below test the name alone. Both lists are written even when their content is empty.
    return "<?xml version=\"1.0\"?><" + root + " xmlns=\"urn:schemas-upnp-org:service-1-0\">" +
           "<serviceStateTable>" + table + "</serviceStateTable><actionList>" + actions + "</actionList></" +
           root + ">";
}

const std::string kVolume = "<stateVariable sendEvents=\"no\"><name>Volume</name><dataType>ui2</dataType>"
                            "<allowedValueRange><minimum>0</minimum><maximum>100</maximum><step>1</step>"
                            "</allowedValueRange></stateVariable>";
const std::string kArgType = "<stateVariable><name>A_ARG_TYPE_InstanceID</name><dataType>ui4</dataType>"
                             "</stateVariable>";

std::string ActionXml(const std::string &name, const std::string &args)
{
    return "<action><name>" + name + "</name><argumentList>" + args + "</argumentList></action>";
}

std::string Arg(const std::string &name, const std::string &dir, const std::string &var,
                const std::string &extra = "")
{
    // The extra text goes after the related variable and is used to add a retval flag in one of
    // its two spellings.
    return "<argument><name>" + name + "</name><direction>" + dir + "</direction><relatedStateVariable>" +
           var + "</relatedStateVariable>" + extra + "</argument>";
}

TEST(ScpdDocument, ReaderAcceptsAndRefuses)
{
    // This action refers to both InstanceID and Volume, so it is valid only with a table that
    // holds kArgType as well as kVolume.
    const std::string ok = ActionXml("GetVolume", Arg("InstanceID", "in", "A_ARG_TYPE_InstanceID") +
                                                      Arg("CurrentVolume", "out", "Volume"));
    // The root name is compared without regard to case but in full, so "SCPD" passes and "scpdx"
    // does not. An action may mark one return value at most, and the spellings retval and retVal
    // count together towards that limit.
    const struct {
        const char *name;
        std::string text;
        int32_t result;
    } cases[] = {
        {"plain", Scpd(kVolume + kArgType, ok), 0},
        {"root in upper case", Scpd(kVolume + kArgType, ok, "SCPD"), 0},
        {"root scpdx", Scpd(kVolume + kArgType, ok, "scpdx"), -10200},
        {"empty state table", Scpd("", ok), -10200},
        {"no action list",
         "<scpd xmlns=\"urn:schemas-upnp-org:service-1-0\"><serviceStateTable>" + kVolume +
             "</serviceStateTable></scpd>",
         -10200},
        {"unknown related variable", Scpd(kVolume, ActionXml("A", Arg("X", "in", "Missing"))), -10200},
        {"two retVal",
         Scpd(kVolume, ActionXml("A", Arg("X", "out", "Volume", "<retVal/>") +
                                          Arg("Y", "out", "Volume", "<retVal/>"))),
         -10200},
        {"retval and retVal",
         Scpd(kVolume, ActionXml("A", Arg("X", "out", "Volume", "<retval/>") +
                                          Arg("Y", "out", "Volume", "<retVal/>"))),
         -10200},
        {"variable without dataType", Scpd("<stateVariable><name>V</name></stateVariable>", ok), -10200},
        {"action without name", Scpd(kVolume + kArgType, "<action><argumentList/></action>"), -10200},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Service> s(Service::New(nullptr, "t", "i"));
        auto stream = Stream(c.text);
        EXPECT_EQ(s->SetSCPDXML(stream.get()), c.result);
        // Comparing the two conditions checks both directions: a successful read must reach
        // kScpdRead, and a refused one must not.
        EXPECT_EQ(s->GetScpdState() == Service::kScpdRead, c.result == 0);
    }
}

TEST(ScpdDocument, FlagsRangesAndRetvalAreReadAsWritten)
{
    std::string table =
        kVolume + kArgType +
        "<stateVariable sendEvents=\"YES\"><name>LastChange</name><dataType>string</dataType></stateVariable>"
        "<stateVariable sendEvents=\"True\"><name>Mute</name><dataType>boolean</dataType></stateVariable>"
        "<stateVariable><name>Loud</name><dataType>i4</dataType><allowedValueRange><minimum>-5</minimum>"
        "<maximum></maximum></allowedValueRange></stateVariable>"
        "<stateVariable><name>PlayMode</name><dataType>string</dataType><defaultValue>NORMAL</defaultValue>"
        "<allowedValueList><allowedValue>A</allowedValue><allowedValue>B</allowedValue></allowedValueList>"
        "</stateVariable>";
    std::string actions = ActionXml("GetVolume", Arg("CurrentVolume", "out", "Volume", "<retVal/>")) +
                          ActionXml("GetMute", Arg("CurrentMute", "out", "Mute", "<retval/>")) +
                          ActionXml("GetLoud", Arg("CurrentLoud", "out", "Loud"));
    std::unique_ptr<Service> s(Service::New(nullptr, "t", "i"));
    auto stream = Stream(Scpd(table, actions));
    ASSERT_EQ(s->SetSCPDXML(stream.get()), 0);
    // State variables are found without regard to case, here "Volume" by "volume".
    EXPECT_EQ(s->FindStateVariable("volume")->GetSendEvents(), 0);
    EXPECT_EQ(s->FindStateVariable("lastchange")->GetSendEvents(), 1);
    // "YES" and "True" both count as evented, so neither the word nor its case has to match the
    // "yes" that the writer uses.
    EXPECT_EQ(s->FindStateVariable("Mute")->GetSendEvents(), 1);
    const AllowedValueRange *loud = s->FindStateVariable("Loud")->GetAllowedRange();
    ASSERT_NE(loud, nullptr);
    EXPECT_EQ(loud->minimum, -5);
    // The maximum element is there but empty and reads as 0. The step element is absent and reads
    // as -1, which lets a caller tell a missing step from a written one, such as Volume's 1.
    EXPECT_EQ(loud->maximum, 0);
    EXPECT_EQ(loud->step, -1);
    EXPECT_EQ(s->FindStateVariable("Volume")->GetAllowedRange()->step, 1);
    EXPECT_EQ(S(s->FindStateVariable("PlayMode")->GetDefaultValue()), "NORMAL");
    // Both spellings of the flag mark the argument.
    auto *retVal = static_cast<Argument *>(s->FindAction("getvolume")->GetArguments().GetAt(0));
    auto *retval = static_cast<Argument *>(s->FindAction("GetMute")->GetArguments().GetAt(0));
    auto *notRetval = static_cast<Argument *>(s->FindAction("GetLoud")->GetArguments().GetAt(0));
    EXPECT_EQ(retVal->IsRetval(), 1);
    EXPECT_EQ(retval->IsRetval(), 1);
    EXPECT_EQ(notRetval->IsRetval(), 0);
    EXPECT_EQ(s->HasLastChangeVariables(), 1);

    UString written;
    ASSERT_EQ(s->GetSCPDXML(written), 0);
    // Giving rfind the position 0 allows a match only at the very start, so this checks that the
    // text begins with the declaration followed at once by the root.
    EXPECT_EQ(S(written).rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<scpd", 0), 0u);
    EXPECT_NE(S(written).find("<retval/>"), std::string::npos);
    // The input spells the flag "YES" and "True", so finding lower-case "yes" shows that the
    // writer puts out one normal form and does not repeat what was read.
    EXPECT_NE(S(written).find("<stateVariable sendEvents=\"yes\">"), std::string::npos);
}

TEST(ScpdDocument, LookupsValuesAndValidation)
{
    // VolumeDB is placed ahead of Volume on purpose; the value test further down depends on this
    // order.
    std::string table =
        kArgType + "<stateVariable><name>VolumeDB</name><dataType>i2</dataType></stateVariable>" + kVolume +
        "<stateVariable><name>PlayMode</name><dataType>string</dataType><allowedValueList>"
        "<allowedValue>A</allowedValue><allowedValue>B</allowedValue></allowedValueList>"
        "</stateVariable>";
    std::string actions = ActionXml("Browse", Arg("ObjectID", "in", "A_ARG_TYPE_InstanceID")) +
                          "<action><name>Stop</name></action>";
    std::unique_ptr<Service> s(Service::New(nullptr, "t", "i"));
    auto stream = Stream(Scpd(table, actions));
    ASSERT_EQ(s->SetSCPDXML(stream.get()), 0);

    Action *browse = s->FindAction("browse");
    ASSERT_NE(browse, nullptr);
    // Setting an argument needs the exact case of its name, while reading it back with
    // GetArgumentValue does not.
    EXPECT_EQ(browse->SetArgumentValue("objectid", "0"), -10200);
    EXPECT_EQ(browse->SetArgumentValue("ObjectID", "64"), 0);
    UString value;
    EXPECT_EQ(browse->GetArgumentValue("objectid", value), 0);
    EXPECT_EQ(S(value), "64");
    // The copy takes the arguments and the new tag but not the values: ObjectID was set to "64" in
    // the original and is empty in the copy.
    std::unique_ptr<Action> copy(Action::NewCopy(*browse, 7));
    EXPECT_EQ(copy->GetTag(), 7);
    EXPECT_EQ(copy->GetArguments().GetSize(), 1);
    EXPECT_EQ(S(static_cast<Argument *>(copy->GetArguments().GetAt(0))->GetValue()), "");

    EXPECT_EQ(s->SetStateVariableValue("Volume", "-3"), 0);
    // The value set under the name "Volume" is expected in VolumeDB, the earlier entry, whose name
    // begins with the given one. FindStateVariable still tells the two apart, and Volume itself
    // stays empty.
    EXPECT_EQ(S(s->FindStateVariable("VolumeDB")->GetValue()), "-3");
    EXPECT_EQ(S(s->FindStateVariable("Volume")->GetValue()), "");

    StateVariable *mode = s->FindStateVariable("PlayMode");
    EXPECT_EQ(mode->SetValue("A"), 0);
    // Allowed values are compared with case, so "a" is refused although "A" is listed. The refusal
    // leaves the earlier value in place, and setting that same value once more still succeeds.
    EXPECT_EQ(mode->SetValue("a"), -10200);
    EXPECT_EQ(S(mode->GetValue()), "A");
    EXPECT_EQ(mode->SetValue("A"), 0);

    UString written;
    ASSERT_EQ(s->GetSCPDXML(written), 0);
    // The action Stop was read without an argumentList, yet it is written with an empty one. The
    // line break and the indentation are part of the expected text.
    EXPECT_NE(S(written).find("<name>Stop</name>\n      <argumentList/>"), std::string::npos) << S(written);
    std::unique_ptr<Service> empty(Service::New(nullptr, "t", "i"));
    // A service that has not read an SCPD has nothing to write and reports an error.
    EXPECT_EQ(empty->GetSCPDXML(written), -10200);
}

TEST(ScpdDocument, HostedServiceUrlsAndEventModeration)
{
    std::unique_ptr<Service> s(Service::New(nullptr, "t", "i"));
    ASSERT_EQ(s->InitURLs("ConnectionManager", "uuid:1"), 0);
    // The three URLs are relative, with no leading slash, and are built from the given name and
    // UDN followed by a fixed file name.
    EXPECT_EQ(S(s->GetSCPDURL()), "ConnectionManager/uuid:1/scpd.xml");
    EXPECT_EQ(S(s->GetControlURL()), "ConnectionManager/uuid:1/control.xml");
    EXPECT_EQ(S(s->GetEventSubURL()), "ConnectionManager/uuid:1/event.xml");

    // Both variables refer to the service and are declared after it, so they are destroyed before
    // it.
    StateVariable evented(s.get());
    StateVariable quiet(s.get());
    evented.SetSendEvents(1);
    // Moderation is accepted only for a variable that sends events, so SetSendEvents has to come
    // first.
    EXPECT_EQ(quiet.SetModeration(2000), -10200);
    EXPECT_EQ(evented.SetModeration(2000), 0);
    EXPECT_EQ(evented.IsEventDue(), 1);
    // The check changes state: the first call answers 1 and starts the interval, and the second
    // falls inside it and answers 0. The variable without moderation answers 1 both times.
    EXPECT_EQ(evented.IsEventDue(), 0);
    EXPECT_EQ(quiet.IsEventDue(), 1);
    EXPECT_EQ(quiet.IsEventDue(), 1);
}

} // namespace
