// The control point in the test LAN (host 1 = this program, 10.77.0.1): how
// it takes SSDP messages, fetches descriptions and SCPDs from a peer on host
// 2, reports and drops devices, what its SSDP tasks put on the wire, and its
// actions, subscriptions and event receiver as the DLNA control points use
// them (handles, Stop).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "discoverytesthelpers.h"
#include "platform_dependence/posix/mos.h"
#include "upnp/description/action.h"
#include "baseutility/uxml.h"
#include "upnp/controlpoint/ctrlpointfetchtask.h"
#include "upnp/httpserver/httpeventlistenertask.h"
#include "upnp/controlpoint/msubscriberhost.h"
#include "upnp/description/eventsubscriber.h"
#include "upnp/ssdp/ssdplistentask.h"
#include "upnp/ssdp/ssdpsearchtask.h"
#include "upnp/ssdp/mssdppacketlistener.h"

using namespace discoverytest;
using velto::test::LanProcess;
using velto::test::TestLanAddress;

namespace
{

// Drives a real control point and its separate tasks from outside and checks what they report,
// list and send. Many tests follow one path: a message text is parsed, handed to a started control
// point under g_pStackLock, and the outcome is read from its device list or from a recording
// listener. Fetches and answers come later on other threads, so the tests wait for them by
// polling. This constant is set during static initialisation, ahead of the test bodies, so the LAN
// exists before they open a socket; the first test asserts the result.
const bool kInLan = velto::test::EnterTestLan(4);

// Parses a message text as if it had arrived on the SSDP port. The return code is not looked at: r
// starts as null, so a failed parse comes back as an empty pointer, which the caller has to check.
std::unique_ptr<UHttpRequest> RequestOf(const std::string &text)
{
    std::unique_ptr<UMemoryStream> s(UMemoryStream::NewCopy(text.data(), static_cast<int32_t>(text.size())));
    UNetAddr local;
    // The parser takes a local address, but this text came over no socket, so the wildcard address
    // with the SSDP port stands in.
    local.Construct("0.0.0.0", 1900);
    UHttpRequest *r = nullptr;
    UHttpRequest::CreateFromStream(s.get(), &local, &r);
    return std::unique_ptr<UHttpRequest>(r);
}

// The counterpart of RequestOf for search answers. A text that does not parse gives an empty
// pointer here too, and the caller owns the result.
std::unique_ptr<UHttpResponse> ResponseOf(const std::string &text)
{
    std::unique_ptr<UMemoryStream> s(UMemoryStream::NewCopy(text.data(), static_cast<int32_t>(text.size())));
    UHttpResponse *r = nullptr;
    UHttpResponse::CreateFromStream(s.get(), &r);
    return std::unique_ptr<UHttpResponse>(r);
}

// Builds the context that tells the control point who sent a message. Since the sender comes from
// here and not from a socket, a test can claim another host of the LAN or one outside its subnets.
std::unique_ptr<UHttpRequestContext> From(const std::string &ip)
{
    auto c = std::make_unique<UHttpRequestContext>();
    UNetAddr remote;
    remote.Construct(ip.c_str(), 1900);
    c->SetRemoteAddr(remote);
    return c;
}

// Delivers one message to the control point as if the sender had multicast it. A text that does
// not parse yields -1, so to a caller it counts as a refusal, like a nonzero result of
// ProcessSsdpPacket.
int32_t Notify(CtrlPoint *cp, const std::string &text, const std::string &sender)
{
    auto request = RequestOf(text);
    if (!request)
        return -1;
    auto peer = From(sender);
    // Callers may already hold this lock: the test with two devices of one UDN keeps it
    // throughout. The helpers therefore depend on the lock being re-entrant within one thread.
    DlanAutoMutex guard(&g_pStackLock);
    return cp->ProcessSsdpPacket(request.get(), peer.get());
}

// Looks up the lease, in milliseconds, of the first listed device with this UDN. -1 means no such
// device, the same marker the NOTIFY table uses for a dropped message, so the two can be compared
// directly.
int64_t LeaseOf(StartedCtrlPoint &lan, const std::string &udn)
{
    // Housekeeping may take devices off the list from another thread, so the walk and the read
    // through the raw pointer both happen under the lock.
    DlanAutoMutex guard(&g_pStackLock);
    for (int i = 0; i < lan.cp->GetDeviceList().GetSize(); ++i) {
        auto *d = static_cast<DeviceData *>(lan.cp->GetDeviceList().GetAt(i));
        if (S(d->GetUDN()) == udn)
            return d->GetLease();
    }
    return -1;
}

// Turns a failed LAN setup into one named failure, next to which the failures of the network tests
// below are easy to explain.
TEST(ControlPointLan, RunsInTheTestLan)
{
    ASSERT_TRUE(kInLan && velto::test::InTestLan());
}

// ------------------------------------------------------------ NOTIFY table

TEST(ControlPointNotify, AcceptsOnlyRootAnnouncementsFromTheLocationHost)
{
    StartedCtrlPoint lan;
    // Nothing listens at these locations: the fetch fails later, which is
    // not looked at here.
    const std::string peer = TestLanAddress(2);
    const std::string location = "http://" + peer + ":49999/description.xml";
    // Numbers the rows, so that each gets its own UUID in the loop below.
    int n = 0;
    const struct {
        const char *name;
        // A function and not a finished string, because the row's UUID is made in the loop and
        // must be part of the text.
        std::function<std::string(const std::string &)> text;
        std::string sender;
        // Milliseconds, while max-age is in seconds: 900 becomes 900000. Without a usable max-age
        // the lease is 120000, two minutes. 4294967 s would be 4294967000 ms, more than a signed
        // 32-bit value holds, so 2147483647 is expected.
        int64_t lease; // -1: dropped
    } cases[] = {
        {"alive with max-age", [&](const std::string &u) { return NotifyText(location, u); }, peer, 1800000},
        {"no CACHE-CONTROL", [&](const std::string &u) { return NotifyText(location, u, "ssdp:alive", ""); },
         peer, 120000},
        {"several cache directives",
         [&](const std::string &u) { return NotifyText(location, u, "ssdp:alive", "no-cache, max-age=900"); },
         peer, 900000},
        // Leases are read as 32-bit milliseconds: a longer one would wrap
        // negative and the device would be dropped at every housekeeping run.
        {"max-age past 2^31 ms is clamped",
         [&](const std::string &u) { return NotifyText(location, u, "ssdp:alive", "max-age=4294967"); }, peer,
         2147483647},
        {"unreadable max-age keeps the default lease",
         [&](const std::string &u) { return NotifyText(location, u, "ssdp:alive", "max-age=soon"); }, peer,
         120000},
        {"UUID outside the vendor prefix",
         [&](const std::string &) { return NotifyText(location, "00000000-1111-2222-3333-444444444444"); },
         peer, -1},
        {"not the root announcement",
         [&](const std::string &u) {
             std::string t = NotifyText(location, u);
             // 19 is the length of the NT line without its line end. If NotifyText stopped writing
             // that line, find would return npos and replace would throw, so the row cannot
             // quietly test an unchanged message.
             t.replace(t.find("NT: upnp:rootdevice"), 19, "NT: uuid:" + u);
             return t;
         },
         peer, -1},
        {"HTTP/1.0",
         [&](const std::string &u) {
             std::string t = NotifyText(location, u);
             // The first match is the one in the request line, and the replacement has the same
             // length, so the rest of the message stays as it was.
             t.replace(t.find("HTTP/1.1"), 8, "HTTP/1.0");
             return t;
         },
         peer, -1},
        {"M-SEARCH",
         [&](const std::string &) {
             // A complete and well-formed search, so the method is what sets this row apart. Such
             // requests reach the same multicast port as announcements do.
             return std::string(
                 "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\n"
                 "MX: 2\r\nST: upnp:rootdevice\r\n\r\n");
         },
         peer, -1},
        {"no USN",
         [&](const std::string &u) {
             std::string t = NotifyText(location, u);
             // Cuts the whole header line including its line end. With the line starting at 50 and
             // its line end at 56, 56 + 2 - 50 = 8 characters go. Leaving the line end behind
             // would make an empty line, which ends the headers early.
             t.erase(t.find("USN:"), t.find("\r\n", t.find("USN:")) + 2 - t.find("USN:"));
             return t;
         },
         peer, -1},
        {"no LOCATION",
         [&](const std::string &u) {
             std::string t = NotifyText(location, u);
             // The same cut as for USN. Everything else stays valid, so the missing LOCATION is
             // the reason for the refusal.
             t.erase(t.find("LOCATION:"), t.find("\r\n", t.find("LOCATION:")) + 2 - t.find("LOCATION:"));
             return t;
         },
         peer, -1},
        {"LOCATION not a URL", [&](const std::string &u) { return NotifyText("description.xml", u); }, peer,
         -1},
        {"forged: LOCATION names another host", [&](const std::string &u) { return NotifyText(location, u); },
         TestLanAddress(3), -1},
        {"sender outside the working subnets",
         [&](const std::string &u) { return NotifyText("http://10.99.0.2:49999/d.xml", u); }, "10.99.0.2",
         -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one control point and accepted devices stay listed. A repeated UUID would
        // count as a refresh of an earlier row's device, and LeaseOf could then find that row's
        // lease.
        std::string uuid = VendorUuid(100 + n++);
        int32_t rc = Notify(lan.cp, c.text(uuid), c.sender);
        EXPECT_EQ(LeaseOf(lan, uuid), c.lease);
        // Acceptance shows in both the return code and the list. In the rows whose text does not
        // carry this UUID, the search and the foreign prefix, the lookup finds nothing in either
        // case, so there the return code decides.
        EXPECT_EQ(rc == 0, c.lease >= 0);
    }
}

// The second announcement carries a shorter max-age. The lease ends at 60000 and not at the larger
// first value, so the latest announcement replaces the lease instead of extending it.
TEST(ControlPointNotify, RepeatedAnnouncementOnlyRefreshesTheLease)
{
    StartedCtrlPoint lan;
    std::string uuid = VendorUuid(1);
    std::string location = "http://" + TestLanAddress(2) + ":49999/description.xml";
    ASSERT_EQ(Notify(lan.cp, NotifyText(location, uuid), TestLanAddress(2)), 0);
    ASSERT_EQ(Notify(lan.cp, NotifyText(location, uuid, "ssdp:alive", "max-age=60"), TestLanAddress(2)), 0);
    // One hold covers both checks, so no housekeeping run can drop the device between reading the
    // size and reading the lease.
    DlanAutoMutex guard(&g_pStackLock);
    EXPECT_EQ(lan.cp->GetDeviceList().GetSize(), 1);
    EXPECT_EQ(LeaseOf(lan, uuid), 60000);
}

// The refused byebye comes first, while the device is still there to be lost. The removal is
// reported before Notify returns, so no wait is needed. A byebye for a UDN that is not listed
// returns 0, whereas one from the wrong host for a listed UDN is refused.
TEST(ControlPointNotify, ByebyeFromTheDeviceHostRemovesIt)
{
    StartedCtrlPoint lan;
    std::string uuid = VendorUuid(2);
    std::string location = "http://" + TestLanAddress(2) + ":49999/description.xml";
    ASSERT_EQ(Notify(lan.cp, NotifyText(location, uuid), TestLanAddress(2)), 0);
    // A byebye from another host is not believed.
    EXPECT_NE(Notify(lan.cp, NotifyText(location, uuid, "ssdp:byebye"), TestLanAddress(3)), 0);
    EXPECT_TRUE(lan.Lists(uuid));
    EXPECT_EQ(Notify(lan.cp, NotifyText(location, uuid, "ssdp:byebye"), TestLanAddress(2)), 0);
    EXPECT_FALSE(lan.Lists(uuid));
    EXPECT_EQ(lan.listener.RemoveCount(uuid), 1);
    // Unknown devices leave quietly.
    EXPECT_EQ(Notify(lan.cp, NotifyText(location, VendorUuid(3), "ssdp:byebye"), TestLanAddress(2)), 0);
}

// Two devices may carry one UDN from two hosts (both are listed): a byebye
// removes the one whose host sent it, whichever of them is listed first.
TEST(ControlPointNotify, ByebyeRemovesOnlyTheSendersDeviceOfTwo)
{
    StartedCtrlPoint lan;
    // Held throughout: no housekeeping run drops the devices (their
    // description fetches fail) between the steps.
    DlanAutoMutex global(&g_pStackLock);
    const std::string uuid = VendorUuid(4);
    // Gives the hosts of the devices with this UDN in list order, taken from their description
    // URLs. Comparing against a vector thus checks which devices are left as well as their order.
    auto hosts = [&] {
        std::vector<std::string> out;
        for (int i = 0; i < lan.cp->GetDeviceList().GetSize(); ++i) {
            auto *d = static_cast<DeviceData *>(lan.cp->GetDeviceList().GetAt(i));
            if (S(d->GetUDN()) == uuid)
                out.push_back(S(d->GetDescriptionUrlObject().GetHost()));
        }
        return out;
    };
    auto location = [](int host) { return "http://" + TestLanAddress(host) + ":49999/description.xml"; };
    ASSERT_EQ(Notify(lan.cp, NotifyText(location(2), uuid), TestLanAddress(2)), 0);
    ASSERT_EQ(Notify(lan.cp, NotifyText(location(3), uuid), TestLanAddress(3)), 0);
    // Host 2 is listed first, so the byebye from host 3 that follows has to pass over a device
    // with the same UDN. Removing the first match would take the wrong one.
    ASSERT_EQ(hosts(), (std::vector<std::string>{TestLanAddress(2), TestLanAddress(3)}));

    EXPECT_EQ(Notify(lan.cp, NotifyText(location(3), uuid, "ssdp:byebye"), TestLanAddress(3)), 0);
    EXPECT_EQ(hosts(), std::vector<std::string>{TestLanAddress(2)});
    // A host without a device of that UDN removes nothing.
    EXPECT_NE(Notify(lan.cp, NotifyText(location(3), uuid, "ssdp:byebye"), TestLanAddress(3)), 0);
    EXPECT_EQ(hosts(), std::vector<std::string>{TestLanAddress(2)});
    EXPECT_EQ(Notify(lan.cp, NotifyText(location(2), uuid, "ssdp:byebye"), TestLanAddress(2)), 0);
    EXPECT_TRUE(hosts().empty());
    // Both devices had the same UDN, so the count for that one name covers two removals.
    EXPECT_EQ(lan.listener.RemoveCount(uuid), 2);
}

// Each refused row differs from the accepted one in a single field: the status, the search target
// or the EXT header. The refusal can therefore be put down to that field.
TEST(ControlPointSearch, AnswersNeedStatusStAndExt)
{
    StartedCtrlPoint lan;
    std::string location = "http://" + TestLanAddress(2) + ":49999/description.xml";
    int n = 0;
    const struct {
        const char *name;
        std::string status;
        std::string st;
        bool ext;
        bool accepted;
    } cases[] = {
        {"answer", "200 OK", "upnp:rootdevice", true, true},
        {"no EXT", "200 OK", "upnp:rootdevice", false, false},
        {"status 404", "404 Not Found", "upnp:rootdevice", true, false},
        {"other target", "200 OK", "ssdp:all", true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string uuid = VendorUuid(200 + n++);
        // EXT has no value; its presence is what counts. The USN ends in the same target as ST, so
        // the row with another target is still consistent in itself.
        std::string text = "HTTP/1.1 " + c.status + "\r\nCACHE-CONTROL: max-age=1800\r\n" +
                           (c.ext ? "EXT:\r\n" : "") + "LOCATION: " + location + "\r\nST: " + c.st +
                           "\r\nUSN: uuid:" + uuid + "::" + c.st + "\r\n\r\n";
        auto response = ResponseOf(text);
        // Stops the test on a parse failure, which would otherwise look like a refusal by the
        // control point.
        ASSERT_TRUE(response);
        auto peer = From(TestLanAddress(2));
        int32_t rc;
        {
            DlanAutoMutex guard(&g_pStackLock);
            rc = lan.cp->ProcessSsdpSearchResponse(0, peer.get(), response.get());
        }
        EXPECT_EQ(rc == 0, c.accepted);
        EXPECT_EQ(lan.Lists(uuid), c.accepted);
    }
}

// ------------------------------------------------------------ fetching

// Serves a copy of the renderer's documents from host 2, edited per test.
class FetchTest : public ::testing::Test
{
protected:
    // Writes the edited description and the SCPDs to a scratch directory, starts a web server for
    // them on host 2 and returns once it accepts connections. The edit runs before anything is
    // written. A failed ASSERT in here leaves this function but not the calling test, which then
    // fails in its own checks.
    void Serve(const std::function<void(std::string &description)> &edit = {},
               const std::vector<std::string> &withoutFiles = {})
    {
        dir = ScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::string description = ReadData("gmediarender/description.xml");
        if (edit)
            edit(description);
        WriteFile(dir / "description.xml", description);
        // The first name is the path under which the description refers to the SCPD, the second
        // the data file it is copied from. Tests that leave a document out name it by the first.
        const std::pair<const char *, const char *> scpds[] = {
            {"upnp/rendertransportSCPD.xml", "gmediarender/avtransport-scpd.xml"},
            {"upnp/renderconnmgrSCPD.xml", "gmediarender/connectionmanager-scpd.xml"},
            {"upnp/rendercontrolSCPD.xml", "gmediarender/renderingcontrol-scpd.xml"},
        };
        for (const auto &s : scpds) {
            if (std::find(withoutFiles.begin(), withoutFiles.end(), s.first) == withoutFiles.end())
                WriteFile(dir / s.first, ReadData(s.second));
        }
        ASSERT_TRUE(server.Start(2,
                                 {"python3", PeerScript(), "serve", TestLanAddress(2), "8080", dir.string()},
                                 (dir / "server.log").string()));
        ASSERT_TRUE(WaitFor(
            [&] { return std::filesystem::exists(dir / "server.log") && ReadLog().find("") == 0 && Ready(); },
            10000));
    }
    // A started process is not yet a listening one, so this tries a connection from host 1. A
    // refused connection raises an exception in the script and gives a nonzero exit code. The
    // probe sends no request, so the requests in the server's log are those of the control point.
    bool Ready()
    {
        std::string out;
        return velto::test::RunOnHost(
                   1,
                   {"python3", "-c",
                    "import socket;socket.create_connection(('" + TestLanAddress(2) + "',8080),1).close()"},
                   &out) == 0;
    }
    // Reads the log anew at each call, because the server keeps writing to it. A file that is not
    // there yet reads as an empty string.
    std::string ReadLog()
    {
        std::ifstream in(dir / "server.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The port has to match the one Serve passes to the server.
    std::string Location() { return "http://" + TestLanAddress(2) + ":8080/description.xml"; }

    std::filesystem::path dir;
    LanProcess server;
};

TEST_F(FetchTest, DeviceIsReportedOnceAllItsScpdsAreRead)
{
    Serve([](std::string &d) {
        // 41 is the five characters of the uuid: prefix plus the 36 of a UUID. The served UDN must
        // become the announced one, since a description that names another device is dropped.
        d.replace(d.find("uuid:7a3c91e2-5b4d-4f86-a1c3-0000000000a1"), 41, "uuid:" + VendorUuid(10));
    });
    StartedCtrlPoint lan;
    std::string uuid = VendorUuid(10);
    ASSERT_EQ(Notify(lan.cp, NotifyText(Location(), uuid), TestLanAddress(2)), 0);
    // Notify has returned before the documents are fetched, so the report has to be waited for.
    // The server log is printed on failure to show how far the fetch came.
    ASSERT_TRUE(WaitFor([&] { return lan.listener.AddCount(uuid) > 0; }, 10000)) << ReadLog();
    std::vector<Added> adds = lan.listener.Adds();
    ASSERT_EQ(adds.size(), 1u);
    // The count was recorded by the listener when the report came. Three therefore means that the
    // SCPDs had been read by then, and not merely some time later.
    EXPECT_EQ(adds[0].servicesRead, 3);
    EXPECT_EQ(adds[0].localAddress, TestLanAddress(1));
    std::string log = ReadLog();
    EXPECT_NE(log.find("GET /description.xml"), std::string::npos);
    EXPECT_NE(log.find("GET /upnp/rendercontrolSCPD.xml"), std::string::npos);
    // Announcing itself again does not report it again.
    ASSERT_EQ(Notify(lan.cp, NotifyText(Location(), uuid), TestLanAddress(2)), 0);
    // That something does not happen cannot be waited for, so a short pause gives a wrong second
    // report the time to arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(lan.listener.AddCount(uuid), 1);
}

// A renderer inside a root of another kind: its SCPDs are read into its own
// services, and the root is reported once, after the last of them.
TEST_F(FetchTest, EmbeddedRendererIsReportedWithItsRootOnce)
{
    std::string uuid = VendorUuid(11);
    // Wraps the renderer in a new root device. The first opening and the last closing tag enclose
    // the whole original device; 9 is the length of the closing tag. The announced UUID goes to
    // the new root, while the renderer inside keeps its own UDN.
    Serve([&](std::string &d) {
        size_t open = d.find("<device>");
        size_t close = d.rfind("</device>");
        std::string inner = d.substr(open, close + 9 - open);
        d = d.substr(0, open) +
            "<device><deviceType>urn:schemas-upnp-org:device:Basic:1</deviceType>"
            "<friendlyName>Box</friendlyName><UDN>uuid:" +
            uuid + "</UDN><deviceList>" + inner + "</deviceList></device>" + d.substr(close + 9);
    });
    StartedCtrlPoint lan;
    ASSERT_EQ(Notify(lan.cp, NotifyText(Location(), uuid), TestLanAddress(2)), 0);
    ASSERT_TRUE(WaitFor([&] { return lan.listener.AddCount(uuid) > 0; }, 10000)) << ReadLog();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<Added> adds = lan.listener.Adds();
    ASSERT_EQ(adds.size(), 1u);
    // The root has no services of its own, so its own count is 0 and the three are found only when
    // the whole tree is counted. Had the SCPDs been attached to the root, the first number would
    // differ.
    EXPECT_EQ(adds[0].servicesRead, 0);
    EXPECT_EQ(adds[0].treeServicesRead, 3);
}

TEST_F(FetchTest, DescriptionNamingAnotherHostIsDropped)
{
    const struct {
        const char *name;
        std::function<void(std::string &)> edit;
    } cases[] = {
        {"URLBase",
         [](std::string &d) {
             // The 8 characters replaced are the opening device tag, which is put back after the
             // URLBase. The base thus stands before the device, where it applies to the relative
             // URLs in the document.
             d.replace(d.find("<device>"), 8,
                       "<URLBase>http://" + TestLanAddress(3) + ":8080/</URLBase><device>");
         }},
        {"absolute control URL",
         [](std::string &d) {
             // 30 is the length of the path. Only this one control URL changes, so a single
             // foreign URL is enough to lose the whole device.
             d.replace(d.find("/upnp/control/rendertransport1"), 30,
                       "http://" + TestLanAddress(3) + ":8080/upnp/control/rendertransport1");
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Frees the port for the server that Serve starts next. On the first pass no server is
        // running yet.
        server.Stop();
        std::string uuid = VendorUuid(20);
        Serve([&](std::string &d) {
            c.edit(d);
            // The UDN is still set to the announced one, so the foreign host is the one reason
            // left to drop the device.
            d.replace(d.find("uuid:7a3c91e2-5b4d-4f86-a1c3-0000000000a1"), 41, "uuid:" + uuid);
        });
        StartedCtrlPoint lan;
        ASSERT_EQ(Notify(lan.cp, NotifyText(Location(), uuid), TestLanAddress(2)), 0);
        // Housekeeping (every 2 s) drops it; nothing is fetched beyond the
        // description.
        ASSERT_TRUE(WaitFor([&] { return lan.listener.RemoveCount(uuid) > 0; }, 8000));
        EXPECT_EQ(lan.listener.AddCount(uuid), 0);
        // The served SCPD paths contain these letters, so a request for one of them would show up
        // in the log.
        EXPECT_EQ(ReadLog().find("SCPD"), std::string::npos);
    }
}

TEST_F(FetchTest, MissingDocumentsDropTheDevice)
{
    // The rows break the fetch at different points: the description is not found, one of three
    // SCPDs is not found, or nothing listens on the port. In the second row the other two SCPDs
    // are served, and the device is still not reported as added.
    const struct {
        const char *name;
        // Empty means the location of the served description.
        std::string location;
        std::vector<std::string> missing;
    } cases[] = {
        {"description 404", "http://" + TestLanAddress(2) + ":8080/missing.xml", {}},
        {"SCPD 404", "", {"upnp/renderconnmgrSCPD.xml"}},
        {"connection refused", "http://" + TestLanAddress(2) + ":8081/description.xml", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.Stop();
        std::string uuid = VendorUuid(30);
        Serve(
            [&](std::string &d) {
                d.replace(d.find("uuid:7a3c91e2-5b4d-4f86-a1c3-0000000000a1"), 41, "uuid:" + uuid);
            },
            c.missing);
        StartedCtrlPoint lan;
        ASSERT_EQ(
            Notify(lan.cp, NotifyText(c.location.empty() ? Location() : c.location, uuid), TestLanAddress(2)),
            0);
        // The listener hears of the removal although it was never told of the device. The limit
        // leaves room for several housekeeping runs at 2 s each.
        ASSERT_TRUE(WaitFor([&] { return lan.listener.RemoveCount(uuid) > 0; }, 8000));
        EXPECT_EQ(lan.listener.AddCount(uuid), 0);
        EXPECT_FALSE(lan.Lists(uuid));
    }
}

// The served description carries the announced UUID (a document naming
// another UDN is a bad description and would be dropped before Stop).
TEST_F(FetchTest, StopRemovesEveryDeviceAndEmptiesTheLists)
{
    const std::string served = VendorUuid(40), failing = VendorUuid(41);
    Serve([&](std::string &d) {
        d.replace(d.find("uuid:7a3c91e2-5b4d-4f86-a1c3-0000000000a1"), 41, "uuid:" + served);
    });
    // Stop comes while the fetches may still be under way, and again once
    // the served device has been reported.
    for (bool afterReport : {false, true}) {
        SCOPED_TRACE(afterReport ? "after report" : "during fetch");
        // A new control point for each pass, while the server keeps running. The devices of the
        // first pass are therefore unknown again in the second.
        StartedCtrlPoint lan;
        ASSERT_EQ(Notify(lan.cp, NotifyText(Location(), served), TestLanAddress(2)), 0);
        ASSERT_EQ(Notify(lan.cp, NotifyText("http://" + TestLanAddress(2) + ":8080/other.xml", failing),
                         TestLanAddress(2)),
                  0);
        if (afterReport) {
            ASSERT_TRUE(WaitFor([&] { return lan.listener.AddCount(served) == 1; }, 10000)) << ReadLog();
        }
        lan.cp->Stop();
        EXPECT_EQ(lan.listener.RemoveCount(served), 1);
        // This device's document does not exist, so housekeeping may drop it before Stop does. The
        // count has to be one whichever of them came first.
        EXPECT_EQ(lan.listener.RemoveCount(failing), 1);
        // Counts removals of whatever device, so a second report for one of the two would show
        // here as well.
        EXPECT_EQ(lan.listener.Removes().size(), 2u);
        EXPECT_EQ(lan.cp->GetDeviceList().GetSize(), 0);
        EXPECT_EQ(lan.cp->GetToBeDeletedCount(), 0);
        EXPECT_EQ(lan.cp->GetSeenCount(), 0);
        EXPECT_EQ(lan.cp->GetWorkingAddresses().GetSize(), 0);
        EXPECT_EQ(lan.cp->GetSsdpListenTask(), nullptr);
    }
}

// A description of another device than the one announced at its location is
// a bad description: the announced device is dropped, the other one is never
// listed, and no SCPD is fetched.
TEST_F(FetchTest, DescriptionOfAnotherDeviceIsABadDescription)
{
    const std::string announced = VendorUuid(70), described = VendorUuid(71);
    Serve([&](std::string &d) {
        d.replace(d.find("uuid:7a3c91e2-5b4d-4f86-a1c3-0000000000a1"), 41, "uuid:" + described);
    });
    StartedCtrlPoint lan;
    ASSERT_EQ(Notify(lan.cp, NotifyText(Location(), announced), TestLanAddress(2)), 0);
    // The drop is awaited before the negative checks, because the fetch has come to its end by
    // then. Checked right after Notify, they would hold without proving anything.
    ASSERT_TRUE(WaitFor([&] { return lan.listener.RemoveCount(announced) > 0; }, 8000)) << ReadLog();
    EXPECT_FALSE(lan.Lists(announced));
    EXPECT_FALSE(lan.Lists(described));
    EXPECT_EQ(lan.listener.RemoveCount(described), 0);
    EXPECT_TRUE(lan.listener.Adds().empty());
    EXPECT_EQ(ReadLog().find("SCPD"), std::string::npos);
    // The same document for the UUID it names is a good one.
    ASSERT_EQ(Notify(lan.cp, NotifyText(Location(), described), TestLanAddress(2)), 0);
    EXPECT_TRUE(WaitFor([&] { return lan.listener.AddCount(described) == 1; }, 10000)) << ReadLog();
}

TEST(ControlPointHousekeeping, DeviceWhoseLeaseRanOutIsRemoved)
{
    StartedCtrlPoint lan;
    std::string uuid = VendorUuid(50);
    ASSERT_EQ(
        Notify(lan.cp, NotifyText("http://" + TestLanAddress(2) + ":49999/d.xml", uuid), TestLanAddress(2)),
        0);
    {
        // One hold covers setting the lease and the run, so the periodic housekeeping cannot get
        // in between and the removal is the work of the call below.
        DlanAutoMutex guard(&g_pStackLock);
        auto *d = static_cast<DeviceData *>(lan.cp->GetDeviceList().GetAt(0));
        d->SetLease(-2000); // last announced as if its lease had ended 2 s ago
        lan.cp->DoHouseKeeping();
    }
    EXPECT_FALSE(lan.Lists(uuid));
    EXPECT_EQ(lan.listener.RemoveCount(uuid), 1);
}

// Finding the local address towards a device never waits on the device: a
// host that does not exist answers nothing, and the address is known at once.
TEST(ControlPointLocalAddress, LookupDoesNotWaitForTheDevice)
{
    StartedCtrlPoint lan;
    std::unique_ptr<UUrl> url(UUrl::NewFromString("http://10.77.0.200:49494/d.xml", 1, 80));
    // This device is never put on the control point's list; the test owns it and hands it directly
    // to the lookup.
    std::unique_ptr<DeviceData> d(DeviceData::New(url.get(), VendorUuid(60).c_str(), 1000, "", ""));
    auto start = std::chrono::steady_clock::now();
    lan.cp->SetDeviceLocalIpAddr(d.get());
    auto took = std::chrono::steady_clock::now() - start;
    // The bound leaves room for a slow machine and is still shorter than the time a connection
    // attempt to a silent host commonly takes to give up.
    EXPECT_LT(took, std::chrono::seconds(2));
    UString local;
    ASSERT_EQ(d->GetLocalIPAddr(local), 0);
    EXPECT_EQ(S(local), TestLanAddress(1));
}

// ------------------------------------------------------------ control

// An HTTP peer on loopback: answers every request with the given text, or
// reads it and never answers.
class LoopbackPeer
{
public:
    // Port 0 in the address lets the kernel pick a free one, which getsockname then reads back for
    // the tests. The socket listens before the constructor returns, so a client can connect at
    // once, even if the thread has not reached accept yet.
    explicit LoopbackPeer(std::string answer, bool silent = false) : answer(std::move(answer)), silent(silent)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
        ::listen(fd, 16);
        // Started in the constructor body, when the members exist, including the mutex and the
        // vectors declared after the thread.
        thread = std::thread([this] { Loop(); });
    }
    // The thread is joined first, so the held connections can be closed without a lock. A silent
    // peer's clients therefore see their connection stay open until here.
    ~LoopbackPeer()
    {
        stop = true;
        thread.join();
        for (int c : held)
            ::close(c);
        ::close(fd);
    }
    std::vector<std::string> Requests()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return requests;
    }
    size_t Count() { return Requests().size(); }

    uint16_t port = 0;

private:
    // Takes one connection at a time and reads one request from each. The short poll limits how
    // long a set stop flag goes unnoticed while no client comes.
    void Loop()
    {
        while (!stop) {
            pollfd p = {fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            int c = ::accept(fd, nullptr, nullptr);
            if (c < 0)
                continue;
            std::string data;
            char buffer[4096];
            // At most 100 rounds of 20 ms each, so a client that sends nothing holds the loop for
            // about 2 s. What has arrived by then is recorded even if it is incomplete.
            for (int rounds = 0; rounds < 100 && !Complete(data); ++rounds) {
                pollfd q = {c, POLLIN, 0};
                if (::poll(&q, 1, 20) <= 0)
                    continue;
                ssize_t n = ::read(c, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                data.append(buffer, static_cast<size_t>(n));
            }
            {
                // Recorded before the answer is written, so a test that has seen the answer also
                // finds the request counted.
                std::lock_guard<std::mutex> lock(mutex);
                requests.push_back(data);
            }
            if (silent) {
                // Kept open and not closed: a close would be an outcome for the client, while the
                // tests need an action that goes on waiting.
                held.push_back(c);
                continue;
            }
            (void)!::write(c, answer.data(), answer.size());
            ::close(c);
        }
    }
    // Tells whether the head and the announced body have arrived. With the empty line found at 100
    // and a length of 20, 124 bytes are needed. No length in the head means no body, and one found
    // behind the head belongs to the body and is ignored. 16 is the length of the header name with
    // its colon and space.
    static bool Complete(const std::string &data)
    {
        size_t end = data.find("\r\n\r\n");
        if (end == std::string::npos)
            return false;
        size_t at = data.find("Content-Length: ");
        size_t length = at == std::string::npos || at > end ? 0 : std::stoul(data.substr(at + 16));
        return data.size() >= end + 4 + length;
    }

    std::string answer;
    bool silent;
    int fd = -1;
    std::atomic<bool> stop{false};
    std::thread thread;
    std::mutex mutex;
    std::vector<std::string> requests;
    std::vector<int> held;
};

// Used for the service as well as for the namespace of the canned answer, so the two agree.
constexpr char kAvt[] = "urn:schemas-upnp-org:service:AVTransport:1";
constexpr char kAvtId[] = "urn:upnp-org:serviceId:AVTransport";

// A renderer on the loopback peer's port with one AVTransport service.
struct LoopbackRenderer {
    std::unique_ptr<DeviceData> device;
    // Given to the device by AddService and not deleted here; it may be used as long as the device
    // lives.
    Service *service = nullptr;

    // Builds by hand what a fetch would otherwise deliver, so the action and subscription tests
    // need no discovery. The checks are EXPECTs because an ASSERT cannot return from a
    // constructor.
    explicit LoopbackRenderer(uint16_t port)
    {
        std::unique_ptr<UUrl> url(
            UUrl::NewFromString(("http://127.0.0.1:" + std::to_string(port) + "/d.xml").c_str(), 1, 80));
        device.reset(DeviceData::New(url.get(), VendorUuid(80).c_str(), 1800000,
                                     "urn:schemas-upnp-org:device:MediaRenderer:1", "R"));
        service = Service::New(device.get(), kAvt, kAvtId);
        service->SetURLs("/scpd.xml", "/ctl", "/evt");
        std::string scpd = ReadData("gmediarender/avtransport-scpd.xml");
        std::unique_ptr<UMemoryStream> in(
            UMemoryStream::NewCopy(scpd.data(), static_cast<int32_t>(scpd.size())));
        // The actions come from this document: without it, NewAction would have nothing to look up
        // and copy.
        EXPECT_EQ(service->SetSCPDXML(in.get()), 0);
        EXPECT_EQ(device->AddService(service), 0);
        // The callback URL of a subscription contains this address, as the subscription test reads
        // back from the wire.
        device->SetLocalIPAddr("127.0.0.1");
    }
    ~LoopbackRenderer()
    {
        // Deletes the tasks the device still holds, as a removal does.
        DlanAutoMutex guard(&g_pStackLock);
        // Reset here and not left to the member's own destruction, which would run after the guard
        // had let go of the lock.
        device.reset();
    }
    // Makes a fresh copy per call, to be handed to InvokeAction. The listener id decides which
    // registered listener gets the answer. The name must exist in the SCPD, because the result of
    // FindAction is dereferenced unchecked.
    Action *NewAction(const char *name, int32_t listenerId)
    {
        DlanAutoMutex guard(&g_pStackLock);
        Action *a = Action::NewCopy(*service->FindAction(name), listenerId);
        a->SetArgumentValue("InstanceID", "0");
        return a;
    }
};

struct Heard {
    int32_t result;
    int32_t caller;
    uint32_t handle;
    // The thread the callback ran on, kept so that a test can tell it from its own.
    uint64_t thread;
};

// Records answers that arrive on another thread, hence its own mutex and the copy that Answers
// returns.
class AnswerListener : public MCtrlPointListener
{
public:
    // Has to be the id that is given to NewAction, or the answers will not reach this listener.
    explicit AnswerListener(int32_t id) { SetListenerId(id); }
    int32_t OnActionResponse(int32_t result, Action *, int32_t caller, uint32_t handle) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        heard.push_back({result, caller, handle, MGetCurrentThreadId()});
        return 0;
    }
    std::vector<Heard> Answers()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return heard;
    }

private:
    std::mutex mutex;
    std::vector<Heard> heard;
};

std::string TransportInfoAnswer()
{
    const std::string body =
        std::string("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                    "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
                    "<u:GetTransportInfoResponse xmlns:u=\"") +
        kAvt +
        "\"><CurrentTransportState>STOPPED</CurrentTransportState><CurrentTransportStatus>OK"
        "</CurrentTransportStatus><CurrentSpeed>1</CurrentSpeed></u:GetTransportInfoResponse>"
        "</s:Body></s:Envelope>";
    // The length is taken from the finished body, so the text above can be changed without
    // adjusting a number.
    return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

// Actions still waiting for their answer when the control point stops are
// answered with -10200, on the timer thread, to listeners still registered.
TEST(ControlPointActions, StopAnswersWaitingActionsOnTheTimerThread)
{
    StartedCtrlPoint lan;
    LoopbackPeer silent("", true);
    LoopbackRenderer renderer(silent.port);
    AnswerListener mine(21);
    AnswerListener gone(22);
    lan.cp->AddListener(&mine);
    lan.cp->AddListener(&gone);
    uint32_t handles[3] = {};
    ASSERT_EQ(lan.cp->InvokeAction(renderer.NewAction("GetTransportInfo", 21), 11, nullptr, &handles[0]), 0);
    ASSERT_EQ(lan.cp->InvokeAction(renderer.NewAction("GetTransportInfo", 21), 12, nullptr, &handles[1]), 0);
    ASSERT_EQ(lan.cp->InvokeAction(renderer.NewAction("GetTransportInfo", 22), 13, nullptr, &handles[2]), 0);
    // Once the peer has read all three requests, the actions are truly waiting for answers and no
    // longer connecting. Only then does Stop meet the situation this test is about.
    ASSERT_TRUE(WaitFor([&] { return silent.Count() == 3; }, 3000));
    // Leaves one action whose listener is gone. Its answer must reach nobody, which the empty list
    // at the end confirms.
    lan.cp->RemoveListener(&gone);
    lan.cp->Stop();
    // The answers are delivered on another thread and may still be on their way when Stop returns.
    ASSERT_TRUE(WaitFor([&] { return mine.Answers().size() == 2; }, 3000));
    std::vector<Heard> answers = mine.Answers();
    // The order of delivery is not fixed. Sorted by caller number, 11 and 12 come to stand at 0
    // and 1 and so line up with their handles.
    std::sort(answers.begin(), answers.end(),
              [](const Heard &a, const Heard &b) { return a.caller < b.caller; });
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(answers[i].result, -10200);
        EXPECT_EQ(answers[i].caller, 11 + i);
        EXPECT_EQ(answers[i].handle, handles[i]);
        EXPECT_NE(answers[i].thread, MGetCurrentThreadId());
    }
    // Leaves time for a second answer or one to the removed listener, either of which would be
    // wrong.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(mine.Answers().size(), 2u);
    EXPECT_TRUE(gone.Answers().empty());
    EXPECT_EQ(lan.cp->GetControl().GetDiscardedCount(), 0);
}

// Handles are counters: one whose task is gone never reaches another task,
// even one that now lives at the same address.
TEST(ControlPointActions, HandlesAreNeverReused)
{
    StartedCtrlPoint lan;
    LoopbackPeer peer(TransportInfoAnswer());
    LoopbackRenderer renderer(peer.port);
    AnswerListener mine(21);
    lan.cp->AddListener(&mine);
    std::vector<uint32_t> handles;
    for (int i = 0; i < 4; ++i) {
        uint32_t h = 0;
        ASSERT_EQ(lan.cp->InvokeAction(renderer.NewAction("GetTransportInfo", 21), i, nullptr, &h), 0);
        // The handle is stored at the end of the round, so in round i the vector has i entries and
        // i + 1 answers are due.
        ASSERT_TRUE(WaitFor([&] { return mine.Answers().size() == handles.size() + 1; }, 3000));
        EXPECT_EQ(mine.Answers().back().result, 0);
        EXPECT_EQ(mine.Answers().back().handle, h);
        // The answered task idles until the client's idle limit: cancelled
        // and left to housekeeping, as a DLNA control point gives one up.
        EXPECT_EQ(lan.cp->CancelTask(h), 0);
        EXPECT_EQ(lan.cp->IsTaskCancelled(h), 1);
        {
            DlanAutoMutex guard(&g_pStackLock);
            lan.cp->DoHouseKeeping();
        }
        // The cancelled state is gone together with the task. 0 therefore means either not
        // cancelled or no such task; the -10200 from CancelTask in the next check tells the two
        // apart.
        EXPECT_EQ(lan.cp->IsTaskCancelled(h), 0);
        EXPECT_EQ(lan.cp->CancelTask(h), -10200);
        if (!handles.empty()) {
            // Strictly rising values show that a new task gets a new number, even after the
            // previous one has been deleted.
            EXPECT_GT(h, handles.back());
        }
        handles.push_back(h);
    }
    LoopbackPeer silent("", true);
    LoopbackRenderer waiting(silent.port);
    uint32_t running = 0;
    // A task that stays alive because its peer does not answer. The old handles are tried while it
    // exists, so one that reached the wrong task would leave it cancelled.
    ASSERT_EQ(lan.cp->InvokeAction(waiting.NewAction("GetTransportInfo", 21), 9, nullptr, &running), 0);
    for (uint32_t old : handles)
        EXPECT_EQ(lan.cp->CancelTask(old), -10200) << old;
    EXPECT_EQ(lan.cp->IsTaskCancelled(running), 0);
    EXPECT_EQ(lan.cp->CancelTask(running), 0);
    EXPECT_EQ(lan.cp->IsTaskCancelled(running), 1);
}

// A granted subscription renews itself through the control point until the
// control point stops; then it is gone, and no renewal follows.
TEST(ControlPointSubscriptions, StopCancelsThemAndNoRenewalFollows)
{
    // Counts the callbacks. The counters are atomic because the control point may call from
    // another thread than the one that reads them.
    class Host : public MSubscriberHost
    {
    public:
        void OnSubscribed(EventSubscriber *) override { ++subscribed; }
        void OnSubscribeFailed(Service *) override { ++failed; }
        std::atomic<int> subscribed{0};
        std::atomic<int> failed{0};
    } host;
    StartedCtrlPoint lan;
    // 31 s granted: renewals every half of the 1 s interval.
    LoopbackPeer device("HTTP/1.1 200 OK\r\nSID: uuid:s1\r\nTIMEOUT: Second-31\r\nContent-Length: 0\r\n\r\n");
    LoopbackRenderer renderer(device.port);
    // Set before subscribing, because the request carries it in its DMCUUID header.
    ASSERT_EQ(lan.cp->SetUuid("dmc-7"), 0);
    ASSERT_EQ(lan.cp->Subscribe(renderer.service, 0, &host, 0), 0);
    // One subscription and two renewals. At half a second each this takes about 1 s, and the limit
    // leaves ample room.
    ASSERT_TRUE(WaitFor([&] { return device.Count() >= 3; }, 5000));
    std::vector<std::string> requests = device.Requests();
    // The path of the callback names the device and the service, and the port is that of the
    // control point's event receiver. An event can thus be matched to its subscription by where it
    // arrives.
    EXPECT_NE(requests[0].find("CALLBACK: <http://127.0.0.1:" + std::to_string(lan.cp->GetEventPort()) + "/" +
                               VendorUuid(80) + "/" + kAvtId + ">\r\n"),
              std::string::npos)
        << requests[0];
    EXPECT_NE(requests[0].find("DMCUUID: dmc-7\r\n"), std::string::npos) << requests[0];
    // A renewal names the subscription by its SID and asks for the 1 s interval, not for the 31 s
    // that were granted.
    EXPECT_NE(requests[1].find("SID: uuid:s1\r\nTIMEOUT: Second-1\r\n"), std::string::npos) << requests[1];
    // Still one after several requests: a renewal is not reported as a new subscription.
    EXPECT_EQ(host.subscribed.load(), 1);
    EXPECT_EQ(host.failed.load(), 0);

    lan.cp->Stop();
    const size_t sent = device.Count();
    // Three times the half-second renewal period, so a renewal that had survived Stop would have
    // reached the peer.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(device.Count(), sent);
    DlanAutoMutex guard(&g_pStackLock);
    // The subscription has to be gone from both places that count it, the control point and the
    // service.
    EXPECT_EQ(lan.cp->GetControl().GetSubscriberCount(), 0);
    EXPECT_EQ(renderer.service->GetSubscriberCount(), 0);
}

// The event receiver on the wire, as another host reaches it: its requests
// go through the NOTIFY checks.
TEST(ControlPointEventReceiver, AnswersAnotherHostThroughTheEventChecks)
{
    StartedCtrlPoint lan;
    const std::string url = "http://" + TestLanAddress(1) + ":" + std::to_string(lan.cp->GetEventPort()) +
                            "/" + VendorUuid(1) + "/x";
    // Sends a request from host 2 with curl and returns the status and protocol version, such as
    // 412 1, where curl's 1 stands for HTTP/1.0. The exit code is not looked at: a failed transfer
    // yields another text and fails the comparison.
    auto status = [&](std::vector<std::string> extra) {
        std::vector<std::string> argv = {
            "curl", "-s", "-o", "/dev/null", "-w", "%{http_code} %{http_version}", "--max-time", "5"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(url);
        std::string out;
        velto::test::RunOnHost(2, argv, &out);
        return out;
    };
    // A complete event message except that its SID belongs to no subscription, so the header
    // checks pass and the lookup is what refuses it.
    const std::vector<std::string> notify = {
        "-X",     "NOTIFY",
        "-H",     "NT: upnp:event",
        "-H",     "NTS: upnp:propchange",
        "-H",     "SID: uuid:unknown",
        "-H",     "SEQ: 0",
        "-H",     "Content-Type: text/xml",
        "--data", "<e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\"/>"};
    // Without extra arguments curl sends a plain GET, which has none of the event headers.
    EXPECT_EQ(status({}), "412 1");
    EXPECT_EQ(status(notify), "412 1"); // no such subscription: the sender should end it
    // The same message with a Host header that names a foreign host. The answer changes from 412
    // to 400, so the Host is judged before the subscription is looked up.
    std::vector<std::string> rebound = notify;
    rebound.insert(rebound.end(), {"-H", "Host: attacker.example"});
    EXPECT_EQ(status(rebound), "400 1");
}

// A restart right after an exchange on the event port keeps the port: the
// connection the receiver closed lingers, and must not push the next run to
// another port (where the devices' callbacks would not find it).
TEST(ControlPointEventReceiver, RestartKeepsThePort)
{
    uint16_t first = 0;
    {
        StartedCtrlPoint lan;
        first = lan.cp->GetEventPort();
        // Checks the starting point: if the usual port were already taken here, the comparison at
        // the end would say nothing about a restart.
        ASSERT_EQ(first, HttpEventListenerTask::kControlPointPort);
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(first);
        ::inet_pton(AF_INET, TestLanAddress(1).c_str(), &a.sin_addr);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        // Connection: close has the receiver close first. The side that closes first is the one
        // that keeps the lingering connection, and here that must be the event port.
        const std::string request = "GET /x HTTP/1.1\r\nHost: " + TestLanAddress(1) + ":" +
                                    std::to_string(first) + "\r\nConnection: close\r\n\r\n";
        ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
        // Read until the receiver closes: its side of the connection then
        // waits out the close on the event port.
        char piece[512];
        // A poll without waiting, repeated by WaitFor. Answer bytes are read and thrown away; recv
        // returning 0 is the receiver's close.
        bool closed = velto::test::WaitFor(
            [&] {
                pollfd p{fd, POLLIN, 0};
                return ::poll(&p, 1, 0) > 0 && ::recv(fd, piece, sizeof piece, 0) <= 0;
            },
            10000);
        ::close(fd);
        ASSERT_TRUE(closed);
    }
    // Starts after the first control point was destroyed at the end of the block above, while its
    // closed connection may still linger on the port.
    StartedCtrlPoint again;
    EXPECT_EQ(again.cp->GetEventPort(), first);
}

// ------------------------------------------------------------ fetch task

// The outcome a GET task hands to the control point, without a connection.
class OutcomeTask : public CtrlPointFetchTask
{
public:
    explicit OutcomeTask(const std::string &target = "http://10.77.0.2:8080/d.xml")
        : CtrlPointFetchTask(nullptr, nullptr)
    {
        std::unique_ptr<UUrl> url(UUrl::NewFromString(target.c_str(), 1, 80));
        ConstructFetch(*url);
    }
    // Called by the base class at the end of a fetch. The body is copied, because the test looks
    // at it after the call, when the stream may be gone.
    int32_t Complete(int32_t r, UHttpRequest *, UMemoryStream *body) override
    {
        result = r;
        hadBody = body != nullptr;
        if (body) {
            const UBuffer &b = body->GetBuffer();
            text.assign(reinterpret_cast<const char *>(b.GetData()), static_cast<size_t>(b.GetSize()));
        }
        return 0;
    }
    // Starts at 1, a result that no case expects, so a Complete that was not called shows up as a
    // failure.
    int32_t result = 1;
    bool hadBody = false;
    std::string text;
};

TEST(CtrlPointFetchTask, ReportsStatusAndTheAnnouncedBody)
{
    const struct {
        const char *name;
        int32_t error;
        int32_t status;
        std::string stream;
        // When the stream holds more than this, the last bytes of that length are the body: of 200
        // h and 1000 b with a length of 1000, the b remain. Without a length the whole stream
        // counts.
        int64_t length; // -1: no Content-Length
        int32_t result;
        bool body;
        std::string text;
    } cases[] = {
        {"200", 0, 200, "<root/>", 7, 0, true, "<root/>"},
        {"stream longer than its length", 0, 200, std::string(200, 'h') + std::string(1000, 'b'), 1000, 0,
         true, std::string(1000, 'b')},
        {"no length", 0, 200, "abc", -1, 0, true, "abc"},
        {"404 keeps its body", 0, 404, "nope", 4, -10200, true, "nope"},
        {"transport failure", -10200, 0, "", -1, -10200, false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OutcomeTask task;
        std::unique_ptr<UHttpResponse> response;
        // Status 0 marks a fetch that got no answer. The response then stays null and the error
        // code alone tells what happened.
        if (c.status) {
            response.reset(UHttpResponse::New(c.status, "X", "HTTP/1.1"));
            auto *entity = new UHttpEntity();
            entity->SetContentStream(
                UMemoryStream::NewCopy(c.stream.data(), static_cast<int32_t>(c.stream.size())));
            if (c.length >= 0)
                entity->SetContentLength(static_cast<uint64_t>(c.length));
            response->SetEntity(entity);
        }
        // Called directly with a hand-made response, which is what lets these cases run without a
        // connection.
        task.ProcessResponse(c.error, nullptr, response.get());
        EXPECT_EQ(task.result, c.result);
        EXPECT_EQ(task.hadBody, c.body);
        EXPECT_EQ(task.text, c.text);
        EXPECT_TRUE(task.IsDone());
    }
}

// A peer that answers one GET in a given way: a whole answer, an answer
// without end, or one that stops halfway. It sends until the client closes.
class OneAnswerPeer
{
public:
    enum Kind { kWhole, kEndlessBody, kHugeLength, kEndlessHead, kStalls };

    explicit OneAnswerPeer(Kind kind) : kind(kind)
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        ::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(listener, 4);
        socklen_t length = sizeof a;
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&a), &length);
        port = ntohs(a.sin_port);
        thread = std::thread([this] { Serve(); });
    }
    ~OneAnswerPeer()
    {
        stop = true;
        thread.join();
        ::close(listener);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port) + "/d.xml"; }
    uint64_t Sent() const { return sent; }

private:
    // Sends everything and returns true, or returns false once the client has closed or the peer
    // is being stopped; the endless answers use that as their loop condition. The limited poll
    // lets stop be noticed while the client is not reading.
    bool Send(int fd, const std::string &bytes)
    {
        size_t at = 0;
        while (at < bytes.size() && !stop) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            // Without MSG_NOSIGNAL, writing to a connection the client has closed would raise
            // SIGPIPE and end the whole test program.
            ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            at += static_cast<size_t>(n);
            // Counts what the kernel has accepted, which may be more than the client has read.
            sent += static_cast<uint64_t>(n);
        }
        return !stop;
    }
    // Serves a single connection: waits for it, reads the request up to the empty line, answers
    // according to the kind and then holds the connection. Each wait is limited to 50 ms so the
    // destructor is not kept waiting for a client.
    void Serve()
    {
        pollfd p{listener, POLLIN, 0};
        while (!stop && ::poll(&p, 1, 50) <= 0) {
        }
        if (stop)
            return;
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        std::string head;
        char piece[1024];
        while (!stop && head.find("\r\n\r\n") == std::string::npos) {
            pollfd r{fd, POLLIN, 0};
            if (::poll(&r, 1, 50) <= 0)
                continue;
            ssize_t n = ::recv(fd, piece, sizeof piece, 0);
            if (n <= 0)
                break;
            head.append(piece, static_cast<size_t>(n));
        }
        const std::string block(64 * 1024, 'x');
        switch (kind) {
        case kWhole:
            Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\n<root/>");
            break;
        case kEndlessBody:
            // There is no Content-Length, so the body lasts until the connection closes, which
            // this peer does not do by itself.
            if (Send(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"))
                while (Send(fd, block)) {
                }
            break;
        case kHugeLength:
            // The number does not fit a signed 32-bit length. Only 6 bytes of body follow, so the
            // fetch has to fail on the announcement and not on the amount received.
            Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 3000000000\r\n\r\n<root>");
            break;
        case kEndlessHead:
            // The empty line that would end the head is not sent; each further header line adds
            // 1009 bytes.
            if (Send(fd, "HTTP/1.1 200 OK\r\n"))
                while (Send(fd, "X-Pad: " + std::string(1000, 'p') + "\r\n")) {
                }
            break;
        case kStalls:
            // 100 bytes are announced and 6 sent, so the client waits for 94 that do not come.
            Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<root>");
            break;
        }
        // Holds the connection until the client lets go of it.
        while (!stop) {
            pollfd r{fd, POLLIN, 0};
            if (::poll(&r, 1, 50) > 0 && ::recv(fd, piece, sizeof piece, 0) <= 0)
                break;
        }
        ::close(fd);
    }

    Kind kind;
    int listener = -1;
    uint16_t port = 0;
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> sent{0};
    std::thread thread;
};

// An answer past the XML parser's cap, or one that never ends, fails the
// fetch at once instead of filling memory; a stalled one fails at the time
// limit, not never.
TEST(CtrlPointFetchTask, OversizedOrEndlessAnswersFailTheFetch)
{
    const uint64_t cap = static_cast<uint64_t>(UXmlParser::kDefaultMaxDocumentSize);
    const struct {
        const char *name;
        OneAnswerPeer::Kind kind;
        // 60 s is more than the 20 s the loop below waits. In those rows a fetch that ended only
        // by its time limit would fail the test, so the refusal must have come earlier. The
        // stalled row gets 300 ms because nothing but the limit can end it.
        uint32_t timeLimitMs;
        int32_t result;
    } cases[] = {
        {"whole answer", OneAnswerPeer::kWhole, 60000, 0},
        {"body without end", OneAnswerPeer::kEndlessBody, 60000, -10200},
        {"announced length past the cap", OneAnswerPeer::kHugeLength, 60000, -10200},
        {"head without end", OneAnswerPeer::kEndlessHead, 60000, -10200},
        {"stalls halfway", OneAnswerPeer::kStalls, 300, -10200},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OneAnswerPeer peer(c.kind);
        OutcomeTask task(peer.Url());
        task.SetTimeLimit(c.timeLimitMs);
        task.DoInit();
        // No thread pool is involved: the test itself calls DoRun until the task says it is done.
        ASSERT_TRUE(velto::test::WaitFor(
            [&] {
                task.DoRun();
                return task.IsDone();
            },
            20000));
        EXPECT_EQ(task.result, c.result);
        // Read no more than the cap and one read's worth behind it (plus
        // what the kernel buffers hold).
        EXPECT_LT(peer.Sent(), cap + 16u * 1024 * 1024);
        task.DoRun(); // lets go of the connection
    }
}

// ------------------------------------------------------------ on the wire

// What an independent listener on host 2 receives of our M-SEARCH.
TEST(ControlPointWire, MSearchAsAnotherHostSeesIt)
{
    LanProcess listener;
    auto dir = ScratchDir("msearch");
    ASSERT_TRUE(listener.Start(2, {"python3", PeerScript(), "listen", TestLanAddress(2), "10", "1"},
                               (dir / "listen.log").string()));
    // The control point searches as soon as it starts, so the listener must have joined the group
    // by then or the message would be missed.
    ASSERT_TRUE(WaitFor(
        [&] {
            std::ifstream in(dir / "listen.log");
            std::string line;
            return std::getline(in, line) && line == "ready";
        },
        15000));
    StartedCtrlPoint lan;
    // The listener process ends by itself, and its log is read only after that, when it is
    // complete.
    ASSERT_TRUE(WaitFor([&] { return !listener.Running(); }, 10000));
    std::ifstream in(dir / "listen.log");
    std::string ready, got;
    std::getline(in, ready);
    std::getline(in, got);
    // The line holds the sender and the datagram as Python prints bytes, which is why the line
    // ends appear as escaped text. The comparison fixes the order, spelling and values of the
    // headers.
    EXPECT_EQ(got,
              TestLanAddress(1) +
                  " b'M-SEARCH * HTTP/1.1\\r\\nHost: 239.255.255.250:1900\\r\\nMAN: \"ssdp:discover\"\\r\\n"
                  "MX: 4\\r\\nST: upnp:rootdevice\\r\\n\\r\\n'");
}

// A socket on host 1 that sees the group's datagrams (our own included).
class GroupSocket
{
public:
    // SO_REUSEADDR has to be set before bind, so that the port can be shared with other sockets on
    // it. Multicast loopback is on by default, which is how a host gets to see its own datagrams
    // after joining.
    GroupSocket()
    {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(1900);
        ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ip_mreq m{};
        m.imr_multiaddr.s_addr = inet_addr("239.255.255.250");
        m.imr_interface.s_addr = inet_addr(TestLanAddress(1).c_str());
        ::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m);
    }
    ~GroupSocket() { ::close(fd); }
    // Counts the datagrams that have arrived and returns after 20 ms without a new one, so nothing
    // is left over for the next count.
    int Drain()
    {
        int n = 0;
        char buffer[9000];
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, 20) == 1 && ::recv(fd, buffer, sizeof buffer, 0) >= 0)
            ++n;
        return n;
    }
    int fd;
};

TEST(SsdpSearchTaskCadence, SearchesThreeTimesFourSecondsApartThenRests)
{
    {
        DlanAutoMutex guard(&g_pStackLock);
        // The search goes out on the working addresses; without one nothing is sent, as the end of
        // this test shows.
        WorkingIpAddrManager::Instance().Add(TestLanAddress(1).c_str());
    }
    GroupSocket group;
    std::unique_ptr<UUrl> url(UUrl::NewFromParts("239.255.255.250", 1900, "*", "", ""));
    auto *request = UHttpRequest::New(*url, "M-SEARCH", "HTTP/1.1");
    request->GetHeaders().SetHeader("ST", "upnp:rootdevice", 1);
    SsdpSearchTask task(nullptr, request);
    ASSERT_EQ(task.DoInit(), 0);
    std::vector<int> sentAt;
    std::vector<int> restAfter;
    // The runs follow each other directly, without waiting the period the task asks for. The
    // cadence is therefore measured in runs, and the test takes seconds instead of the real cycle
    // time.
    for (int run = 0; run < 125; ++run) {
        task.DoRun();
        if (group.Drain() > 0)
            sentAt.push_back(run);
        if (task.GetNextPeriod() == SsdpSearchTask::kRestPeriodMs)
            restAfter.push_back(run);
        else
            EXPECT_EQ(task.GetNextPeriod(), SsdpSearchTask::kSearchPeriodMs) << run;
    }
    // Three searches at runs 0, 40 and 80 make one cycle. Run 119 ends it by asking for the long
    // rest, and run 120 opens the next cycle with a search of its own.
    EXPECT_EQ(sentAt, (std::vector<int>{0, 40, 80, 120}));
    EXPECT_EQ(restAfter, (std::vector<int>{119}));
    // A new working address restarts the cycle: the next run searches.
    task.Restart();
    // Run 124 was only four runs into the new cycle, so without the restart this run would send
    // nothing.
    task.DoRun();
    EXPECT_EQ(group.Drain(), 1);
    {
        DlanAutoMutex guard(&g_pStackLock);
        // The manager is shared by the whole program, so this also keeps the address from reaching
        // later tests.
        WorkingIpAddrManager::Instance().Clear();
    }
    task.DoRun();
    task.Restart();
    task.DoRun();
    EXPECT_EQ(group.Drain(), 0); // no working address: nothing is sent
}

// Records what the listen task passes on. It has no lock of its own, because in this test DoRun is
// called by the same thread that reads the vectors.
class PacketRecorder : public MSsdpPacketListener
{
public:
    int32_t ProcessSsdpPacket(UHttpRequest *request, UHttpRequestContext *peer) override
    {
        methods.push_back(S(request->GetMethod()));
        senders.push_back(S(peer->GetRemoteAddr().GetIp()));
        return 0;
    }
    std::vector<std::string> methods;
    std::vector<std::string> senders;
};

TEST(SsdpListenTaskReceive, DispatchesRequestsAndDropsOversizedDatagrams)
{
    SsdpListenTask task(1900);
    PacketRecorder recorder;
    task.AddListener(&recorder);
    ASSERT_EQ(task.DoInit(), 0);
    ASSERT_EQ(task.AddMultcaseMembership(TestLanAddress(1).c_str()), 0);
    EXPECT_NE(task.AddMultcaseMembership("not an address"), 0);
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(1900);
    to.sin_addr.s_addr = inet_addr("239.255.255.250");
    // Makes the datagrams leave through the LAN interface on which the task has joined the group.
    in_addr local{};
    local.s_addr = inet_addr(TestLanAddress(1).c_str());
    ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &local, sizeof local);
    // A valid announcement with 9000 bytes behind it, so its size is what makes it unacceptable.
    std::string big = NotifyText("http://10.77.0.2/d.xml", VendorUuid(1)) + std::string(9000, 'x');
    std::string notify = NotifyText("http://10.77.0.2/d.xml", VendorUuid(1));
    std::string garbage = "garbage\r\n\r\n";
    // The bad datagrams stand in front of good ones, which shows that dropping one does not keep
    // the task from reading those behind it.
    for (const std::string *m : {&big, &notify, &garbage, &notify})
        ::sendto(fd, m->data(), m->size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    ::close(fd);
    ASSERT_TRUE(WaitFor(
        [&] {
            // This test runs the task by hand, so it takes the stack lock itself around each run.
            DlanAutoMutex guard(&g_pStackLock);
            task.DoRun();
            return recorder.methods.size() >= 2;
        },
        3000));
    EXPECT_EQ(recorder.methods, (std::vector<std::string>{"NOTIFY", "NOTIFY"}));
    EXPECT_EQ(recorder.senders[0], TestLanAddress(1));
}

} // namespace
