// The hosted device: its NOTIFY sets and search answers as exact texts, the
// announce cadence, which searches are answered and when, and its HTTP
// surface (description, SCPD, icons, SOAP control, subscriptions, the Host
// check) driven over real connections. Runs as host 1 of a small test LAN,
// so that the device has an address with a subnet.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hostedtestdevice.h"
#include "netns.h"
#include "tempfolder.h"
#include "waitfor.h"
#include "baseutility/uhttpmessage.h"
#include "baseutility/umemorystream.h"
#include "netif/workingipaddrmanager.h"
#include "upnp/ssdp/mssdppacketlistener.h"
#include "upnp/device/ssdpdevicesearchresponsetask.h"
#include "upnp/ssdp/ssdplistentask.h"

using namespace hostedtest;
using velto::test::WaitFor;

namespace
{

const bool kInLan = velto::test::EnterTestLan(2);
constexpr char kLocal[] = "10.77.0.1";
constexpr char kPeer[] = "10.77.0.2";

uint32_t Ip(const char *text)
{
    in_addr a = {};
    inet_pton(AF_INET, text, &a);
    return ntohl(a.s_addr);
}

// Parses the text as if it had arrived on kLocal, port 1900. The parser's return code is dropped:
// the pointer starts out null, so callers recognise a text that gave no request by the empty
// result and must assert it before use.
std::unique_ptr<UHttpRequest> ParseRequest(const std::string &text)
{
    std::unique_ptr<UMemoryStream> in(UMemoryStream::NewCopy(text.data(), static_cast<int32_t>(text.size())));
    UNetAddr local;
    local.Construct(kLocal, 1900);
    UHttpRequest *request = nullptr;
    UHttpRequest::CreateFromStream(in.get(), &local, &request);
    return std::unique_ptr<UHttpRequest>(request);
}

// --------------------------------------------------------------- SSDP texts

// A prepared device (services, address, port) whose announce sender keeps
// the datagrams; no task runs.
struct Announcing {
    TestDevice device;
    std::unique_ptr<RecordingAnnounce> sender;

    // The interval is in milliseconds. The default of 899 seconds is just under half the max-age
    // of 1800 seconds in the alive texts, and far longer than a test runs, so a periodic alive set
    // cannot slip in among the sets a test provokes. The cadence test passes 1000 to see the
    // repeat.
    explicit Announcing(uint32_t interval = 899000)
    {
        device.Prepare(kLocal, 8564);
        sender = std::make_unique<RecordingAnnounce>(&device, interval);
        device.UseSender(sender.get());
    }
    ~Announcing()
    {
        DlanAutoMutex guard(&g_pStackLock);
        // The device is given a null sender before the old one is freed, both under the stack
        // lock, so that it does not hold a pointer to a dead sender while its own destruction,
        // which comes after this body, runs.
        device.UseSender(nullptr);
        sender.reset();
    }
};

// Must stay above kSet: namespace-scope objects of one source file are initialised from top to
// bottom, and kSet is built from this string.
const std::string kU = std::string("uuid:") + kUdn;

// USN and NT of the five messages of one set, in order.
const std::vector<std::pair<std::string, std::string>> kSet = {
    {kU + "::upnp:rootdevice", "upnp:rootdevice"},
    {kU + "::" + kDeviceType, kDeviceType},
    {kU + "::" + kDirectoryType, kDirectoryType},
    {kU + "::" + kRenderingType, kRenderingType},
    {kU, kU},
};

std::string NotifyText(bool alive, const std::string &usn, const std::string &nt)
{
    std::string t = "NOTIFY * HTTP/1.1\r\nHost: 239.255.255.250:1900\r\n";
    t += alive ? "NTS: ssdp:alive\r\nCACHE-CONTROL: max-age=1800\r\nServer: Nerith Http Server 1.0\r\n"
               : "NTS: ssdp:byebye\r\n";
    t += "LOCATION: http://10.77.0.1:8564/desc.xml\r\nUSN: " + usn + "\r\nNT: " + nt +
         "\r\nContent-Length: 0\r\nConnection: close\r\nUser-Agent: Nerith UPnP 1.0, DLNADOC/1.50\r\n\r\n";
    return t;
}

void ExpectSet(const std::vector<RecordingAnnounce::Datagram> &sent, bool alive)
{
    // A set is sent as a whole and then repeated, not message by message: ten datagrams in which
    // number 5 is the rootdevice message again, hence the index modulo five below. A wrong count
    // ends just this helper, not the test that called it, but it also keeps the loop from
    // comparing a set that is out of step.
    ASSERT_EQ(sent.size(), 2 * kSet.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        const auto &expected = kSet[i % kSet.size()];
        EXPECT_EQ(sent[i].text, NotifyText(alive, expected.first, expected.second)) << i;
        EXPECT_EQ(sent[i].host, "239.255.255.250");
        EXPECT_EQ(sent[i].port, 1900);
    }
}

TEST(HostedLan, RunsInTheTestLan)
{
    ASSERT_TRUE(kInLan && velto::test::InTestLan());
}

TEST(HostedSsdp, AliveAndByebyeSetsAreExactTexts)
{
    Announcing a;
    DlanAutoMutex guard(&g_pStackLock);
    // The first argument picks the kind: 0 sends the alive set, 1 the byebye set.
    ASSERT_EQ(a.sender->SendNotifySet(0, 1900), 0);
    ExpectSet(a.sender->Take(), true);
    ASSERT_EQ(a.sender->SendNotifySet(1, 1900), 0);
    ExpectSet(a.sender->Take(), false);
}

TEST(HostedSsdp, CadenceIsByebyeThenAliveThenRestAndByebyeOnCancel)
{
    // The smallest interval the device ever uses: an alive set at most
    // every second of calendar time.
    Announcing a(1000);
    DlanAutoMutex guard(&g_pStackLock);
    ASSERT_EQ(a.sender->DoInit(), 0);
    // The test calls DoRun by hand in place of a timer, so each call is one step of the cadence:
    // byebye first, which clears what peers may still hold from an earlier run of the device, then
    // alive, then nothing until the interval is over.
    a.sender->DoRun();
    ExpectSet(a.sender->Take(), false);
    a.sender->DoRun();
    ExpectSet(a.sender->Take(), true);
    a.sender->DoRun();
    EXPECT_TRUE(a.sender->Take().empty());
    // Once a second has passed on the calendar clock the next set goes out.
    int runs = 0;
    std::vector<RecordingAnnounce::Datagram> later;
    // Sixty tries with 50 ms of sleep give at least three seconds, three times the interval,
    // before the test gives up. If nothing came, `later` is still empty and ExpectSet fails on its
    // size.
    while (later.empty() && runs < 60) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        a.sender->DoRun();
        later = a.sender->Take();
        ++runs;
    }
    ExpectSet(later, true);
    // Cancel sends the byebye set itself, without a further DoRun, since a cancelled task gets no
    // later run to do it in.
    a.sender->Cancel();
    ExpectSet(a.sender->Take(), false);
}

TEST(HostedSsdp, NoAnnounceSenderSendsNothing)
{
    TestDevice device;
    device.Prepare(kLocal, 8564);
    std::unique_ptr<UUrl> url(UUrl::NewFromParts("239.255.255.250", 1900, "*", nullptr, nullptr));
    std::unique_ptr<UHttpRequest> request(UHttpRequest::New(*url, "NOTIFY", "HTTP/1.1"));
    std::unique_ptr<UHttpResponse> response(UHttpResponse::New(200, "OK", "HTTP/1.1"));
    DlanAutoMutex guard(&g_pStackLock);
    // With no sender set, both ways out of the device return -10200 and do not reach for the
    // missing object. StopEndsAnnouncementsAndHandlers expects the same code once a device has
    // been stopped.
    EXPECT_EQ(device.SendNotify(request.get(), 0), -10200);
    EXPECT_EQ(device.AnswerSearch(kPeer, 5000, response.get(), "ssdp:all"), -10200);
}

// The answers an answer task sends for a search target: USN and ST of each.
std::vector<std::pair<std::string, std::string>> AnswersFor(Announcing &a, const std::string &st,
                                                            std::string *first = nullptr)
{
    // A delay of 0 makes the first DoRun send the answers. It then returns -10211, the code for a
    // finished task; a task that is still waiting returns 0, as AnswerTaskWaitsOutItsDelay shows.
    SsdpDeviceSearchResponseTask task(&a.device, st.c_str(), kPeer, 50000, 0);
    DlanAutoMutex guard(&g_pStackLock);
    EXPECT_EQ(task.DoRun(), -10211);
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto &d : a.sender->Take()) {
        EXPECT_EQ(d.host, kPeer);
        EXPECT_EQ(d.port, 50000);
        // Finds a header by the line break before its name, so that "ST" cannot match the tail of
        // a longer name. The 4 added to the name's length skips that line break and the ": ". For
        // "\r\nST: x\r\n" the match is at 0, the value starts at 6 and the search for the line's
        // end starts at 2, past the first break.
        auto header = [&](const std::string &name) {
            size_t at = d.text.find("\r\n" + name + ": ");
            return at == std::string::npos ? std::string("<none>")
                                           : d.text.substr(at + name.size() + 4, d.text.find("\r\n", at + 2) -
                                                                                     at - name.size() - 4);
        };
        out.emplace_back(header("USN"), header("ST"));
        // Keeps the first answer alone: once the string is filled, later answers leave it as it
        // is. The caller has to pass in an empty string.
        if (first && first->empty())
            *first = d.text;
    }
    return out;
}

TEST(HostedSsdp, SearchAnswersByTarget)
{
    Announcing a;
    std::string first;
    auto all = AnswersFor(a, "ssdp:all", &first);
    // The order is part of what is tested, and it is not the order of the NOTIFY set: the bare
    // uuid comes second here and last there.
    const std::vector<std::pair<std::string, std::string>> expectedAll = {
        {kU + "::upnp:rootdevice", "upnp:rootdevice"}, {kU, kU},
        {kU + "::" + kDeviceType, kDeviceType},        {kU + "::" + kDirectoryType, kDirectoryType},
        {kU + "::" + kRenderingType, kRenderingType},
    };
    EXPECT_EQ(all, expectedAll);
    EXPECT_EQ(first,
              "HTTP/1.1 200 OK\r\nLOCATION: http://10.77.0.1:8564/desc.xml\r\nCACHE-CONTROL: max-age=1800\r\n"
              "Server: Nerith DLNA Server\r\nEXT: \r\nUSN: " +
                  kU + "::upnp:rootdevice\r\nST: upnp:rootdevice\r\nContent-Length: 0\r\n\r\n");

    // A search for one target gets the very row that ssdp:all gives for it, with the same USN and
    // ST, and a target the device does not hold gets no datagram at all, not an error answer.
    const struct {
        std::string st;
        std::vector<std::pair<std::string, std::string>> answers;
    } cases[] = {
        {"upnp:rootdevice", {expectedAll[0]}},
        {kU, {expectedAll[1]}},
        {kDeviceType, {expectedAll[2]}},
        {kRenderingType, {expectedAll[4]}},
        // Targets compare exactly; the WMC-only service is never announced.
        {"UPNP:rootdevice", {}},
        {kRegistrarType, {}},
        {"urn:schemas-upnp-org:service:AVTransport:1", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AnswersFor(a, c.st), c.answers) << c.st;
}

TEST(HostedSsdp, AnswerNamesTheAddressTheSearchArrivedOn)
{
    Announcing a;
    const struct {
        const char *arrival;
        std::string location;
    } cases[] = {
        {"10.78.0.1", "http://10.78.0.1:8564/desc.xml"},
        {kLocal, "http://10.77.0.1:8564/desc.xml"},
        // The system did not tell: the address the device was started on.
        {"0.0.0.0", "http://10.77.0.1:8564/desc.xml"},
        {nullptr, "http://10.77.0.1:8564/desc.xml"},
    };
    for (const auto &c : cases) {
        SsdpDeviceSearchResponseTask task(&a.device, "upnp:rootdevice", kPeer, 50000, 0, c.arrival);
        DlanAutoMutex guard(&g_pStackLock);
        EXPECT_EQ(task.DoRun(), -10211);
        const auto sent = a.sender->Take();
        ASSERT_EQ(sent.size(), 1u) << (c.arrival ? c.arrival : "null");
        // The line breaks on both sides make this a match of the whole header line, so a LOCATION
        // with anything added before or after the expected URL fails.
        EXPECT_NE(sent[0].text.find("\r\nLOCATION: " + c.location + "\r\n"), std::string::npos)
            << sent[0].text;
        EXPECT_EQ(sent[0].through, ""); // unicast: the route to the searcher decides
    }
}

// Cards of the suite's making: the first holds a /24 address, an alias in
// it and a self-assigned address, the second one address, the third a
// self-assigned address and, when a row gives it, a /24 one.
const std::map<std::string, RecordingAnnounce::Card> kCards = {
    {kLocal, {1, 24}},      {"10.77.0.9", {1, 24}},   {"169.254.5.1", {1, 16}},
    {"10.78.0.1", {2, 24}}, {"169.254.6.1", {3, 16}}, {"10.79.0.1", {3, 24}},
};

// The whole sets among the datagrams, each as "alive A" or "byebye A" for
// the address A it went through, joined by ", "; every message of a set is
// the exact text of its place, its LOCATION naming A.
std::string SetsOf(const std::vector<RecordingAnnounce::Datagram> &sent)
{
    std::string out;
    for (size_t i = 0; i < sent.size(); i += 2 * kSet.size()) {
        const std::string through = sent[i].through;
        const bool alive = sent[i].text.find("\r\nNTS: ssdp:alive\r\n") != std::string::npos;
        for (size_t k = i; k < i + 2 * kSet.size(); ++k) {
            // A last group with fewer than ten messages is reported and left, so that `sent` is
            // not read past its end. The set still appears in the result, which makes the failing
            // comparison easier to read.
            if (k >= sent.size()) {
                ADD_FAILURE() << "a set cut short after " << k - i << " messages";
                break;
            }
            const auto &expected = kSet[(k - i) % kSet.size()];
            std::string text = NotifyText(alive, expected.first, expected.second);
            text.replace(text.find("10.77.0.1:8564"), 9, through);
            EXPECT_EQ(sent[k].text, text) << k;
            EXPECT_EQ(sent[k].through, through) << k;
            EXPECT_EQ(sent[k].host, "239.255.255.250");
        }
        out += (out.empty() ? "" : ", ") + std::string(alive ? "alive " : "byebye ") + through;
    }
    return out;
}

// Runs the task `runs` times; what each run sent.
std::vector<std::string> Runs(RecordingAnnounce &sender, int runs)
{
    std::vector<std::string> out;
    DlanAutoMutex guard(&g_pStackLock);
    // Gives one entry per run, including an empty one for a run that sent nothing, so the result
    // shows in which run a set went out as well as which sets there were.
    for (int i = 0; i < runs; ++i) {
        sender.DoRun();
        out.push_back(SetsOf(sender.Take()));
    }
    return out;
}

TEST(HostedSsdp, NotifySetsGoThroughTheFirstAddressOfEachNetworkOfEachCard)
{
    Announcing a;
    a.sender->cards = kCards;
    WorkingAddresses working({kLocal, "10.77.0.9", "169.254.5.1", "10.78.0.1", "169.254.6.1", "203.0.113.7"});
    DlanAutoMutex guard(&g_pStackLock);
    // The alias and the self-assigned address beside it share the first
    // card's set; an address on no card has none.
    ASSERT_EQ(a.sender->SendNotifySet(0, 1900), 0);
    EXPECT_EQ(SetsOf(a.sender->Take()), "alive 10.77.0.1, alive 10.78.0.1, alive 169.254.6.1");
    ASSERT_EQ(a.sender->SendNotifySet(1, 1900), 0);
    EXPECT_EQ(SetsOf(a.sender->Take()), "byebye 10.77.0.1, byebye 10.78.0.1, byebye 169.254.6.1");
    ASSERT_EQ(a.sender->SendNotifySetThrough("10.78.0.1", 1, 1900), 0);
    EXPECT_EQ(SetsOf(a.sender->Take()), "byebye 10.78.0.1");
}

TEST(HostedSsdp, TheSetsOfAPassGoOutOneARunAndAllAtOnceAtTheEnd)
{
    Announcing a;
    a.sender->cards = kCards;
    WorkingAddresses working({kLocal, "10.78.0.1"});
    {
        DlanAutoMutex guard(&g_pStackLock);
        ASSERT_EQ(a.sender->DoInit(), 0);
        // Before the first run the first passes are still to come: an
        // address that comes now is in them, not announced ahead of their
        // byebye.
        WorkingIpAddrManager::Instance().Add("169.254.6.1");
        a.sender->FollowAddressChange(nullptr);
        EXPECT_EQ(SetsOf(a.sender->Take()), "");
    }
    // Three networks need three runs for the byebye pass and three for the alive pass. The last
    // two runs show that the device then rests. Byebye for all networks is finished before the
    // first alive goes out.
    EXPECT_EQ(Runs(*a.sender, 8), (std::vector<std::string>{
                                      "byebye 10.77.0.1",
                                      "byebye 10.78.0.1",
                                      "byebye 169.254.6.1",
                                      "alive 10.77.0.1",
                                      "alive 10.78.0.1",
                                      "alive 169.254.6.1",
                                      "",
                                      "",
                                  }));
    // A change's set waits for the next run too.
    {
        DlanAutoMutex guard(&g_pStackLock);
        WorkingIpAddrManager::Instance().Add("10.79.0.1");
        WorkingIpAddrManager::Instance().Remove("10.78.0.1");
        // One call covers both changes: the argument names the address that went, while the one
        // that came is found without being named. The removal has to be made in the manager first,
        // since the sender compares against the addresses that are left.
        a.sender->FollowAddressChange("10.78.0.1");
        EXPECT_EQ(SetsOf(a.sender->Take()), "");
    }
    EXPECT_EQ(Runs(*a.sender, 3), (std::vector<std::string>{"byebye 10.78.0.1", "alive 10.79.0.1", ""}));
    // The end cannot wait for later runs: every byebye set goes at once,
    // and what still waited goes with them.
    {
        DlanAutoMutex guard(&g_pStackLock);
        WorkingIpAddrManager::Instance().Add("10.78.0.1");
        a.sender->FollowAddressChange(nullptr);
        a.sender->Cancel();
        EXPECT_EQ(SetsOf(a.sender->Take()), "byebye 10.77.0.1, byebye 10.79.0.1, byebye 10.78.0.1");
    }
}

TEST(HostedSsdp, AnAddressThatComesOrGoesChangesOnlyTheSetOfItsNetwork)
{
    const struct {
        const char *name;
        std::vector<std::string> working;
        // "+A": A comes; "-A": A goes.
        std::string change;
        std::vector<std::string> sets;
    } cases[] = {
        {"an alias of an announced network", {kLocal}, "+10.77.0.9", {}},
        {"a self-assigned address beside another", {kLocal}, "+169.254.5.1", {}},
        {"a second card", {kLocal}, "+10.78.0.1", {"alive 10.78.0.1"}},
        // The self-assigned address's peers are left to the lease: a byebye
        // through it would reach the new network's peers on the same link.
        {"a first address beside a self-assigned one", {"169.254.6.1"}, "+10.79.0.1", {"alive 10.79.0.1"}},
        {"an alias goes", {kLocal, "10.77.0.9"}, "-10.77.0.9", {}},
        // The device is still on that network: the alias takes the set over
        // and tells the new LOCATION.
        {"the first of a network goes, an alias stays",
         {kLocal, "10.77.0.9"},
         "-10.77.0.1",
         {"alive 10.77.0.9"}},
        {"the last of a network goes", {kLocal, "10.78.0.1"}, "-10.78.0.1", {"byebye 10.78.0.1"}},
        {"the last but a self-assigned one goes",
         {kLocal, "169.254.5.1"},
         "-10.77.0.1",
         {"byebye 10.77.0.1", "alive 169.254.5.1"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Announcing a;
        a.sender->cards = kCards;
        WorkingAddresses working(c.working);
        {
            DlanAutoMutex guard(&g_pStackLock);
            ASSERT_EQ(a.sender->DoInit(), 0);
        }
        // Uses up the passes of the start, so that what follows comes from the change alone. n
        // working addresses make at most n byebye and n alive sets, one per run, and one more run
        // is added: five runs for two addresses. Aliases need fewer runs, and the spare ones send
        // nothing.
        Runs(*a.sender, 2 * static_cast<int>(c.working.size()) + 1);
        {
            DlanAutoMutex guard(&g_pStackLock);
            const std::string address = c.change.substr(1);
            if (c.change[0] == '+') {
                WorkingIpAddrManager::Instance().Add(address.c_str());
                a.sender->FollowAddressChange(nullptr);
            } else {
                // The address is taken out of the manager before the sender is told, so that the
                // sender sees what is left on that network: another address to take the set over,
                // or none, which calls for a byebye.
                WorkingIpAddrManager::Instance().Remove(address.c_str());
                a.sender->FollowAddressChange(address.c_str());
            }
        }
        // The longest expected answer to a change is two sets, a byebye and an alive. The third
        // run is there to catch a set too many.
        std::vector<std::string> sets = Runs(*a.sender, 3);
        // Drops the runs that sent nothing, as this test is about which sets go out and in what
        // order, not about the run they fall in.
        sets.erase(std::remove(sets.begin(), sets.end(), ""), sets.end());
        EXPECT_EQ(sets, c.sets);
    }
}

TEST(HostedSsdp, EmbeddedDeviceSpeaksWithItsOwnUdn)
{
    Announcing a;
    const char *inner = "0d0e0f10-1112-4314-9516-171819202122";
    const char *innerType = "urn:schemas-upnp-org:device:InnerThing:1";
    // The embedded device is made with the root's description URL, so its messages carry the same
    // LOCATION and differ from the root's in USN and NT alone.
    DeviceData *embedded =
        DeviceData::New(&a.device.GetDescriptionUrlObject(), inner, DeviceInst::kLeaseMs, innerType, "Inner");
    ASSERT_NE(embedded, nullptr);
    ASSERT_EQ(a.device.AddDevice(embedded), 0);
    const std::string ui = std::string("uuid:") + inner;
    {
        DlanAutoMutex guard(&g_pStackLock);
        ASSERT_EQ(a.sender->SendNotifySet(0, 1900), 0);
    }
    std::vector<RecordingAnnounce::Datagram> sent = a.sender->Take();
    // Per pass: the root's five, then the embedded device's type and uuid
    // (no rootdevice message for it).
    ASSERT_EQ(sent.size(), 14u);
    EXPECT_EQ(sent[5].text, NotifyText(true, ui + "::" + innerType, innerType));
    EXPECT_EQ(sent[6].text, NotifyText(true, ui, ui));
    EXPECT_EQ(sent[13].text, sent[6].text);

    const std::vector<std::pair<std::string, std::string>> all = AnswersFor(a, "ssdp:all");
    ASSERT_EQ(all.size(), 7u);
    // In search answers the embedded device's uuid comes before its type, the reverse of its
    // NOTIFY messages. The root's answers also put the uuid ahead of the type.
    EXPECT_EQ(all[5], std::make_pair(ui, ui));
    EXPECT_EQ(all[6], std::make_pair(ui + "::" + innerType, std::string(innerType)));
    EXPECT_EQ(AnswersFor(a, "upnp:rootdevice").size(), 1u);
    EXPECT_EQ(AnswersFor(a, innerType), (std::vector<std::pair<std::string, std::string>>{all[6]}));
}

TEST(HostedSsdp, SearchRequestsThatGetAnAnswerTask)
{
    Announcing a;
    const std::string good = "M-SEARCH * HTTP/1.1\r\nHost: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\n"
                             "MX: 3\r\nST: ssdp:all\r\n\r\n";
    const struct {
        const char *name;
        std::string text;
        const char *source;
        const char *arrival;
        bool answered;
    } cases[] = {
        {"well formed", good, kPeer, kLocal, true},
        {"MAN in capitals", "M-SEARCH * HTTP/1.1\r\nMAN: \"SSDP:DISCOVER\"\r\nMX: 1\r\nST: ssdp:all\r\n\r\n",
         kPeer, kLocal, true},
        {"MX not a number",
         "M-SEARCH * HTTP/1.1\r\nMAN: \"ssdp:discover\"\r\nMX: soon\r\nST: ssdp:all\r\n\r\n", kPeer, kLocal,
         true},
        {"MAN without quotes", "M-SEARCH * HTTP/1.1\r\nMAN: ssdp:discover\r\nMX: 1\r\nST: ssdp:all\r\n\r\n",
         kPeer, kLocal, false},
        {"target not *", "M-SEARCH / HTTP/1.1\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\nST: ssdp:all\r\n\r\n",
         kPeer, kLocal, false},
        {"version 1.0", "M-SEARCH * HTTP/1.0\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\nST: ssdp:all\r\n\r\n",
         kPeer, kLocal, false},
        {"no ST", "M-SEARCH * HTTP/1.1\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\n\r\n", kPeer, kLocal, false},
        {"no MX", "M-SEARCH * HTTP/1.1\r\nMAN: \"ssdp:discover\"\r\nST: ssdp:all\r\n\r\n", kPeer, kLocal,
         false},
        {"another device's NOTIFY",
         "NOTIFY * HTTP/1.1\r\nNTS: ssdp:alive\r\nNT: upnp:rootdevice\r\nUSN: "
         "uuid:x::upnp:rootdevice\r\n\r\n",
         kPeer, kLocal, false},
        // Answers are unicast to a source anyone can forge.
        {"source in another subnet", good, "10.88.0.2", kLocal, false},
        {"arrival address unknown", good, kPeer, "0.0.0.0", false},
    };
    for (const auto &c : cases) {
        std::unique_ptr<UHttpRequest> request = ParseRequest(c.text);
        ASSERT_TRUE(request) << c.name;
        UHttpRequestContext peer;
        UNetAddr remote, local;
        remote.Construct(c.source, 50000);
        local.Construct(c.arrival, 1900);
        peer.SetRemoteAddr(remote);
        peer.SetLocalAddr(local);
        DlanAutoMutex guard(&g_pStackLock);
        int32_t before = a.device.GetTaskManager().GetCount();
        // An accepted search is not answered on the spot. It returns 0 and leaves one more task in
        // the task manager; a refused one returns -10200 and adds none. Both are checked, so a
        // search that is refused but still queued would fail.
        EXPECT_EQ(a.device.ProcessSsdpPacket(request.get(), &peer), c.answered ? 0 : -10200) << c.name;
        EXPECT_EQ(a.device.GetTaskManager().GetCount() - before, c.answered ? 1 : 0) << c.name;
        // Throws away the waiting answer, so that the next row starts without it and the rows do
        // not add up towards the limit on pending answers.
        a.device.GetTaskManager().DeleteAll();
    }
}

// A flood of searches from the subnet makes no more waiting answers than the
// bound; once they have gone out, searches are answered again.
TEST(HostedSsdp, WaitingSearchAnswersAreBounded)
{
    Announcing a;
    std::unique_ptr<UHttpRequest> request =
        ParseRequest("M-SEARCH * HTTP/1.1\r\nMAN: \"ssdp:discover\"\r\nMX: 5\r\nST: ssdp:all\r\n\r\n");
    ASSERT_TRUE(request);
    UHttpRequestContext peer;
    UNetAddr remote, local;
    remote.Construct(kPeer, 50000);
    local.Construct(kLocal, 1900);
    peer.SetRemoteAddr(remote);
    peer.SetLocalAddr(local);
    DlanAutoMutex guard(&g_pStackLock);
    const int32_t before = a.device.GetTaskManager().GetCount();
    // Asks for three times as many answers as may wait. The results of the calls are ignored,
    // because the searches beyond the limit are expected to be turned down; what counts is the
    // number of tasks afterwards.
    for (int i = 0; i < 3 * DeviceInst::kMaxPendingSearchAnswers; ++i)
        a.device.ProcessSsdpPacket(request.get(), &peer);
    EXPECT_EQ(a.device.GetTaskManager().GetCount() - before, DeviceInst::kMaxPendingSearchAnswers);
    EXPECT_EQ(a.device.GetPendingSearchAnswers(), DeviceInst::kMaxPendingSearchAnswers);
    a.device.GetTaskManager().DeleteAll();
    // Deleting the tasks must give their places back. If the counter stayed at its limit, the
    // device would not answer another search, which the accepted request below rules out.
    EXPECT_EQ(a.device.GetPendingSearchAnswers(), 0);
    const int32_t after = a.device.GetTaskManager().GetCount();
    EXPECT_EQ(a.device.ProcessSsdpPacket(request.get(), &peer), 0);
    EXPECT_EQ(a.device.GetTaskManager().GetCount() - after, 1);
    a.device.GetTaskManager().DeleteAll();
}

TEST(HostedSsdp, AnswerDelay)
{
    // The rows fit a whole number of seconds equal to random modulo MX, with MX capped at 10. For
    // MX 3 and random 5 the rest is 2, giving 2000 ms. For MX 120 the divisor is 10, so 9 gives
    // 9000, 10 gives 0 and 2147483647 gives 7000. An MX of 0 must give 0 without a division by
    // zero.
    const struct {
        uint32_t mx;
        int32_t random;
        uint32_t delay;
    } delays[] = {
        {0, 12345, 0},           {3, 0, 0}, {3, 1, 1000}, {3, 5, 2000}, {120, 9, 9000}, {120, 10, 0},
        {120, 2147483647, 7000},
    };
    for (const auto &d : delays)
        EXPECT_EQ(SearchAnswerDelayMs(d.mx, d.random), d.delay) << d.mx << " " << d.random;
    // Steps of 37 share no factor with 10, so the loop meets all ten possible remainders and with
    // them the longest delay, 9000 ms.
    for (int32_t r = 0; r < 1000; r += 37)
        EXPECT_LE(SearchAnswerDelayMs(120, r), 9000u);
}

TEST(HostedSsdp, AnswerTaskWaitsOutItsDelay)
{
    Announcing a;
    SsdpDeviceSearchResponseTask task(&a.device, "upnp:rootdevice", kPeer, 50000, 1000);
    auto start = std::chrono::steady_clock::now();
    {
        DlanAutoMutex guard(&g_pStackLock);
        ASSERT_EQ(task.DoInit(), 0);
        // Returning 0 means the task wants to be run again. With a delay of 1000 ms the first run
        // comes too early, and nothing may have been sent yet.
        EXPECT_EQ(task.DoRun(), 0);
    }
    EXPECT_TRUE(a.sender->Take().empty());
    int32_t rc = 0;
    while (rc == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The lock is taken after the sleep and released at the end of each round, so it is not
        // held while the test waits.
        DlanAutoMutex guard(&g_pStackLock);
        rc = task.DoRun();
    }
    EXPECT_EQ(rc, -10211);
    // Allows 50 ms less than the delay asked for, so that a small difference between this clock
    // and the task's own timing does not fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(950));
    EXPECT_EQ(a.sender->Take().size(), 1u);
}

// What the listen task hands its listeners: the sender and our address the
// datagram arrived on.
class ArrivalRecorder : public MSsdpPacketListener
{
public:
    int32_t ProcessSsdpPacket(UHttpRequest *request, UHttpRequestContext *peer) override
    {
        // Keeps its own strings, because the request and the peer belong to the caller and the
        // test looks at them after DoRun has returned.
        seen.push_back(
            {S(request->GetMethod()), S(peer->GetRemoteAddr().GetIp()), S(peer->GetLocalAddr().GetIp())});
        return 0;
    }
    struct Seen {
        std::string method, remote, local;
    };
    std::vector<Seen> seen;
};

TEST(SsdpListenTask, RecordsTheAddressEachDatagramArrivedOn)
{
    ASSERT_TRUE(kInLan);
    constexpr uint16_t kPort = 1901; // beside any device's 1900
    ArrivalRecorder recorder;
    SsdpListenTask task(kPort);
    task.AddListener(&recorder);
    {
        DlanAutoMutex guard(&g_pStackLock);
        ASSERT_EQ(task.DoInit(), 0);
        ASSERT_EQ(task.AddMultcaseMembership(kLocal), 0);
    }
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    in_addr interface = {};
    inet_pton(AF_INET, kLocal, &interface);
    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &interface, sizeof interface);
    const struct {
        const char *to;
        std::string text;
    } datagrams[] = {
        {"239.255.255.250", "M-SEARCH * HTTP/1.1\r\nMAN: \"ssdp:discover\"\r\nMX: 1\r\nST: ssdp:all\r\n\r\n"},
        {kLocal, "NOTIFY * HTTP/1.1\r\nNTS: ssdp:alive\r\n\r\n"},
    };
    for (const auto &d : datagrams) {
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons(kPort);
        inet_pton(AF_INET, d.to, &a.sin_addr);
        sendto(fd, d.text.data(), d.text.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof a);
    }
    close(fd);
    // The test itself runs the task, again and again, until both datagrams have been handed on:
    // one run need not find both, and delivery can take a moment.
    ASSERT_TRUE(WaitFor(
        [&] {
            DlanAutoMutex guard(&g_pStackLock);
            task.DoRun();
            return recorder.seen.size() >= 2;
        },
        2000));
    ASSERT_EQ(recorder.seen.size(), 2u);
    for (const auto &seen : recorder.seen) {
        EXPECT_EQ(seen.remote, kLocal) << seen.method; // sent from ourselves
        EXPECT_EQ(seen.local, kLocal) << seen.method;
    }
    EXPECT_EQ(recorder.seen[0].method, "M-SEARCH");
    DlanAutoMutex guard(&g_pStackLock);
    task.Stop();
}

// --------------------------------------------------------------- HTTP

struct Reply {
    // Stays 0 when the connection failed or no full header block came in time, so a test that
    // expects a real status fails on it.
    int status = 0;
    std::string statusLine;
    std::map<std::string, std::string> headers;
    std::string body;
    // True when the body is at least as long as Content-Length states. With an answer cut off by
    // the time limit or an early close, the status and headers are still filled in and this is
    // false.
    bool complete = false;
};

// Sends raw bytes and reads one answer (by its Content-Length), waiting up
// to waitMs.
Reply Exchange(uint16_t port, const std::string &bytes, int waitMs = 3000)
{
    Reply r;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(Ip(kLocal));
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return r;
    }
    (void)!write(fd, bytes.data(), bytes.size());
    std::string data;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    size_t headEnd = std::string::npos;
    size_t length = 0;
    // Polls in slices of 20 ms so that the deadline is noticed while nothing arrives. The loop
    // ends at the deadline, when the peer closes, or when the answer is complete, whichever comes
    // first.
    while (std::chrono::steady_clock::now() < end) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0)
            continue;
        char buffer[65536];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        data.append(buffer, static_cast<size_t>(n));
        if (headEnd == std::string::npos && (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
            size_t at = data.find("Content-Length: ");
            // Read once, when the blank line has arrived. The comparison with headEnd keeps the
            // same words in a body from being taken for the header, and 16 is the length of
            // "Content-Length: ". Without the header the length is 0, so the answer counts as
            // complete at the blank line.
            length = at != std::string::npos && at < headEnd ? std::stoul(data.substr(at + 16)) : 0;
        }
        // The 4 is the blank line's own "\r\n\r\n". With headEnd at 120 and a length of 50, the
        // answer is whole at 174 bytes.
        if (headEnd != std::string::npos && data.size() >= headEnd + 4 + length)
            break;
    }
    close(fd);
    if (headEnd == std::string::npos)
        return r;
    r.complete = data.size() >= headEnd + 4 + length;
    r.statusLine = data.substr(0, data.find("\r\n"));
    // In "HTTP/1.1 200 OK" the version takes eight characters and a space follows, so the code is
    // the three characters from index 9.
    r.status = std::stoi(r.statusLine.substr(9, 3));
    size_t at = data.find("\r\n") + 2;
    while (at < headEnd) {
        size_t eol = data.find("\r\n", at);
        std::string line = data.substr(at, eol - at);
        size_t colon = line.find(':');
        // Drops the colon and at most one space after it; a header with nothing after the colon
        // gives an empty value. Names are kept as they were sent, so lookups depend on their case,
        // and a repeated header keeps its last value.
        r.headers[line.substr(0, colon)] =
            line.substr(colon + 1 + (line.size() > colon + 1 && line[colon + 1] == ' '));
        at = eol + 2;
    }
    r.body = data.substr(headEnd + 4);
    return r;
}

std::string ScratchDir(const std::string &name)
{
    // The folder is created on the first call and shared by all tests of this program, so each
    // Started object writes its icon files over those of the one before.
    static const TempFolder root("velto-hosted");
    auto dir = std::filesystem::path(root.path()) / name;
    std::filesystem::create_directories(dir);
    return dir.string();
}

// A device started on host 1 (tasks running on the timer thread).
struct Started {
    TestDevice device;
    // Declared ahead of the three icon paths, which are built from it: members are initialised in
    // the order of their declaration.
    std::string iconDir = ScratchDir("icons");
    std::string bigIcon = iconDir + "/big.png";
    std::string emptyIcon = iconDir + "/empty.jpg";
    std::string goneIcon = iconDir + "/gone.png";
    std::string bigBytes;
    uint16_t port = 0;

    Started()
    {
        // Larger than anything a fixed icon buffer would hold.
        for (size_t i = 0; i < 100000; ++i)
            bigBytes.push_back(static_cast<char>(i * 31 % 251));
        // The stream is a temporary that is closed at the end of the statement, so the file is
        // complete before the device can read it. The bytes repeat every 251, which does not
        // divide a block size such as 4096, so blocks lost or swapped in the transfer change the
        // content.
        std::ofstream(bigIcon, std::ios::binary) << bigBytes;
        std::ofstream(emptyIcon, std::ios::binary);
        std::ofstream(goneIcon, std::ios::binary) << "x";
        device.AddIconFile(bigIcon, "image/png");
        device.AddIconFile(emptyIcon, "image/jpeg");
        device.AddIconFile(goneIcon, "image/png");
        DlanAutoMutex guard(&g_pStackLock);
        // Asks for HTTP port 0 and reads the real port back afterwards, so the tests do not depend
        // on a fixed port being free. This is an EXPECT because ASSERT macros return from the
        // function and cannot be used in a constructor.
        EXPECT_EQ(device.Start(kLocal, 0, 1, 1900), 0);
        port = device.GetHttpPort();
    }
    ~Started()
    {
        DlanAutoMutex guard(&g_pStackLock);
        device.Stop();
    }
    // The URL path of an icon is its file path run through the codec. The description test finds
    // the same text inside a <url> element, which ties this helper to what the device really
    // publishes.
    std::string IconPath(const std::string &file)
    {
        SampleCodec codec;
        UString in, out;
        in.Construct(file.c_str());
        codec.Encode(in, out);
        return S(out);
    }
    // `extra` has to consist of whole header lines, each with its own line break, because the
    // blank line that ends the head follows directly. The same holds for `headers` in Request.
    Reply Get(const std::string &path, const std::string &extra = "")
    {
        return Exchange(port, "GET " + path + " HTTP/1.1\r\nHost: 10.77.0.1:" + std::to_string(port) +
                                  "\r\nConnection: close\r\n" + extra + "\r\n");
    }
    Reply Request(const std::string &method, const std::string &path, const std::string &headers,
                  const std::string &body = "")
    {
        std::string text = method + " " + path + " HTTP/1.1\r\nHost: 10.77.0.1:" + std::to_string(port) +
                           "\r\nConnection: close\r\n" + headers;
        // An empty body sends no Content-Length at all, not a zero. The "no body" row of the SOAP
        // test depends on that.
        if (!body.empty())
            text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        return Exchange(port, text + "\r\n" + body);
    }
};

TEST(HostedHttp, GetRoutesByPathAndMethod)
{
    ASSERT_TRUE(kInLan);
    Started s;
    ASSERT_NE(s.port, 0);
    // Deleted after the device has started, so the icon's handler is registered and the failure
    // comes when the file is read: 500, where a path without a handler gives 405.
    std::filesystem::remove(s.goneIcon);
    const struct {
        const char *name;
        std::string method;
        std::string path;
        int status;
        std::string version;
        std::string contentType;
    } cases[] = {
        {"description", "GET", "/desc.xml", 200, "HTTP/1.1", "text/xml"},
        {"directory SCPD", "GET", std::string("/ContentDirectory/") + kUdn + "/scpd.xml", 200, "HTTP/1.1",
         "text/xml"},
        {"rendering SCPD", "GET", std::string("/RenderingControl/") + kUdn + "/scpd.xml", 200, "HTTP/1.1",
         "text/xml"},
        {"large icon", "GET", s.IconPath(s.bigIcon), 200, "HTTP/1.1", "image/png"},
        {"empty icon", "GET", s.IconPath(s.emptyIcon), 200, "HTTP/1.1", "image/jpeg"},
        {"icon file gone", "GET", s.IconPath(s.goneIcon), 500, "HTTP/1.0", ""},
        {"WMC-only SCPD has no handler", "GET",
         std::string("/X_MS_MediaReceiverRegistrar/") + kUdn + "/scpd.xml", 405, "HTTP/1.0", ""},
        {"unknown path", "GET", "/nothing", 405, "HTTP/1.0", ""},
        {"path differs in case", "GET", "/DESC.xml", 405, "HTTP/1.0", ""},
        {"HEAD", "HEAD", "/desc.xml", 405, "HTTP/1.0", ""},
        {"PUT", "PUT", "/desc.xml", 405, "HTTP/1.0", ""},
    };
    for (const auto &c : cases) {
        Reply r = s.Request(c.method, c.path, "");
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.statusLine.substr(0, 8), c.version) << c.name;
        // The Server header is expected on error answers as well as on good ones, whichever HTTP
        // version the status line names.
        EXPECT_EQ(r.headers["Server"], "Nerith Http Server 1.0") << c.name;
        if (!c.contentType.empty()) {
            EXPECT_EQ(r.headers["Content-Type"], c.contentType) << c.name;
        }
    }
    Reply big = s.Get(s.IconPath(s.bigIcon));
    // The icon has 100000 bytes, more than the 65536 Exchange reads at a time, so this covers an
    // answer that arrives in several pieces. `complete` tells a short body apart from one with
    // wrong content.
    EXPECT_TRUE(big.complete);
    EXPECT_EQ(big.body, s.bigBytes);
    Reply empty = s.Get(s.IconPath(s.emptyIcon));
    EXPECT_EQ(empty.headers["Content-Length"], "0");
    EXPECT_TRUE(empty.body.empty());
    Reply scpd = s.Get(std::string("/RenderingControl/") + kUdn + "/scpd.xml");
    EXPECT_NE(scpd.body.find("<name>SetVolume</name>"), std::string::npos);
}

TEST(HostedHttp, DescriptionPlainAndForMediaConnectClients)
{
    ASSERT_TRUE(kInLan);
    Started s;
    Reply plain = s.Get("/desc.xml", "Accept-Language: de\r\n");
    ASSERT_EQ(plain.status, 200);
    EXPECT_EQ(plain.body.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root", 0), 0u) << plain.body;
    // Asked for "de", the device still states "en", the language it has. A request without
    // Accept-Language gets no Content-Language, as checked further down.
    EXPECT_EQ(plain.headers["Content-Language"], "en");
    EXPECT_NE(plain.body.find("<friendlyName>Living Room</friendlyName>"), std::string::npos);
    EXPECT_NE(plain.body.find("<modelName>Test Server</modelName>"), std::string::npos);
    EXPECT_EQ(plain.body.find(kRegistrarType), std::string::npos);
    EXPECT_NE(plain.body.find("<mimetype>image/png</mimetype>"), std::string::npos);
    EXPECT_NE(plain.body.find("<url>" + s.IconPath(s.bigIcon) + "</url>"), std::string::npos);
    EXPECT_EQ(s.Get("/desc.xml").headers.count("Content-Language"), 0u);

    Reply xbox = s.Get("/desc.xml", "User-Agent: Xbox/2.0.4552.0 UPnP/1.0 Xbox/2.0.4552.0\r\n");
    ASSERT_EQ(xbox.status, 200);
    EXPECT_NE(xbox.body.find("<friendlyName>Living Room:Windows Media Connect</friendlyName>"),
              std::string::npos);
    EXPECT_NE(xbox.body.find("<modelName>Windows Media Connect</modelName>"), std::string::npos);
    size_t rendering = xbox.body.find(kRenderingType);
    size_t registrar = xbox.body.find(kRegistrarType);
    // Has to be an ASSERT before the comparison: a missing registrar would be npos, the largest
    // size_t, and any position found for the rendering service would pass as smaller.
    ASSERT_NE(registrar, std::string::npos);
    EXPECT_LT(rendering, registrar); // after the own services

    // A name that already holds a colon is written unchanged.
    TestDevice named("PC:Media");
    // This device is prepared but not started. The text is taken straight from GetDescription_WMC,
    // so no HTTP request or User-Agent is involved.
    named.Prepare(kLocal, 8564);
    UString text;
    DlanAutoMutex guard(&g_pStackLock);
    ASSERT_EQ(named.GetDescription_WMC(text), 0);
    EXPECT_NE(S(text).find("<friendlyName>PC:Media</friendlyName>"), std::string::npos);
}

// Puts the arguments in as they are, so `args` must already be valid XML. `type` becomes the
// namespace of the action element, which the device compares with the SOAPAction header: the row
// "action element of another service" differs in nothing else and gets 400.
std::string Envelope(const std::string &action, const std::string &type, const std::string &args)
{
    return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:" +
           action + " xmlns:u=\"" + type + "\">" + args + "</u:" + action + "></s:Body></s:Envelope>";
}

TEST(HostedHttp, SoapControlAnswersFaultsAndRefusals)
{
    ASSERT_TRUE(kInLan);
    Started s;
    const std::string rc = std::string("/RenderingControl/") + kUdn + "/control.xml";
    const std::string cd = std::string("/ContentDirectory/") + kUdn + "/control.xml";
    auto action = [](const std::string &type, const std::string &name) {
        return "SOAPAction: \"" + type + "#" + name + "\"\r\n";
    };
    // Two kinds of refusal are kept apart. A request that cannot be matched to a service and a
    // well-formed action gets a plain 400. One that names a service properly but fails there gets
    // 500 with a SOAP fault: 401 for an unknown action, 402 for an unknown argument, 501 for a
    // failing action, or the action's own code, here 718.
    const struct {
        const char *name;
        std::string path;
        std::string headers;
        std::string body;
        int status;
        std::string inBody;
        std::string alsoInBody = "";
    } cases[] = {
        {"answer", rc, action(kRenderingType, "GetVolume"), Envelope("GetVolume", kRenderingType, ""), 200,
         "<CurrentVolume>42</CurrentVolume>"},
        {"SOAPAction without quotes", rc, std::string("SOAPAction: ") + kRenderingType + "#GetVolume\r\n",
         Envelope("GetVolume", kRenderingType, ""), 200, "GetVolumeResponse"},
        {"no SOAPAction", rc, "", Envelope("GetVolume", kRenderingType, ""), 400, ""},
        {"SOAPAction without #", rc, "SOAPAction: \"urn:x\"\r\n", Envelope("GetVolume", kRenderingType, ""),
         400, ""},
        {"body not XML", rc, action(kRenderingType, "GetVolume"), "this is not xml", 400, ""},
        {"no body", rc, action(kRenderingType, "GetVolume"), "", 400, ""},
        {"no encodingStyle", rc, action(kRenderingType, "GetVolume"),
         "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><u:GetVolume xmlns:u=\"" +
             std::string(kRenderingType) + "\"/></s:Body></s:Envelope>",
         400, ""},
        {"action element of another service", rc, action(kRenderingType, "GetVolume"),
         Envelope("GetVolume", kDirectoryType, ""), 400, ""},
        {"control URL of no service", "/nothing/control.xml", action(kRenderingType, "GetVolume"),
         Envelope("GetVolume", kRenderingType, ""), 400, ""},
        {"unknown action", rc, action(kRenderingType, "Jump"), Envelope("Jump", kRenderingType, ""), 500,
         "<errorCode>401</errorCode>", "<errorDescription>Invalid Action</errorDescription>"},
        {"unknown argument", rc, action(kRenderingType, "SetVolume"),
         Envelope("SetVolume", kRenderingType, "<Loudness>3</Loudness>"), 500, "<errorCode>402</errorCode>"},
        {"failing action", rc, action(kRenderingType, "Fail"), Envelope("Fail", kRenderingType, ""), 500,
         "<errorCode>501</errorCode>", "<errorDescription>Action Failed</errorDescription>"},
        {"action with its own error", rc, action(kRenderingType, "FailOwn"),
         Envelope("FailOwn", kRenderingType, ""), 500, "<errorCode>718</errorCode>"},
        {"Browse by ContainerID", cd, action(kDirectoryType, "Browse"),
         Envelope("Browse", kDirectoryType,
                  "<ContainerID>64</ContainerID><BrowseFlag>BrowseDirectChildren</BrowseFlag>"),
         200, "<Result>&lt;DIDL-Lite/&gt;</Result>"},
    };
    for (const auto &c : cases) {
        Reply r =
            s.Request("POST", c.path, c.headers + "Content-Type: text/xml; charset=\"utf-8\"\r\n", c.body);
        EXPECT_EQ(r.status, c.status) << c.name;
        if (c.status != 200) {
            EXPECT_EQ(r.statusLine.substr(0, 8), "HTTP/1.0") << c.name;
        }
        // Good answers and SOAP faults both carry the XML content type and an Ext header. The 400
        // answers are left out because they are not SOAP messages.
        if (c.status != 400) {
            EXPECT_EQ(r.headers["Content-Type"], "text/xml; charset=\"utf-8\"") << c.name;
            EXPECT_EQ(r.headers.count("Ext"), 1u) << c.name;
        }
        EXPECT_NE(r.body.find(c.inBody), std::string::npos) << c.name << "\n" << r.body;
        EXPECT_NE(r.body.find(c.alsoInBody), std::string::npos) << c.name << "\n" << r.body;
    }
    DlanAutoMutex guard(&g_pStackLock);
    // The Browse row sent its id as ContainerID, where the ContentDirectory service defines
    // ObjectID. The action still received 64, so the older name is mapped to the object id.
    EXPECT_EQ(s.device.lastObjectId, "64");
}

TEST(HostedHttp, DeferredActionIsAnsweredWhenReleased)
{
    ASSERT_TRUE(kInLan);
    Started s;
    const std::string path = std::string("/ContentDirectory/") + kUdn + "/control.xml";
    std::string body = Envelope("Slow", kDirectoryType, "");
    std::string text = "POST " + path + " HTTP/1.1\r\nHost: 10.77.0.1:" + std::to_string(s.port) +
                       "\r\nConnection: close\r\nSOAPAction: \"" + kDirectoryType +
                       "#Slow\"\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    Reply reply;
    // The request needs a thread of its own because Exchange blocks until the answer comes, and
    // the answer depends on what this thread does next. Its limit of 8000 ms is longer than the
    // 3000 ms and 300 ms this thread may wait before the release.
    std::thread client([&] { reply = Exchange(s.port, text, 8000); });
    ASSERT_TRUE(WaitFor(
        [&] {
            DlanAutoMutex guard(&g_pStackLock);
            return s.device.deferred != nullptr;
        },
        3000));
    // Leaves time for a wrong early answer or a repeated call to happen; after it the action must
    // still have been called just once.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    {
        DlanAutoMutex guard(&g_pStackLock);
        EXPECT_EQ(s.device.actionCalls, 1); // held, not answered
        // Set before Release and under the same lock, so that the action, when it is called again,
        // finds the flag and answers instead of deferring once more.
        s.device.released = true;
        ASSERT_GE(s.device.deferred->GetCount(), 1);
        s.device.deferred->GetAt(0)->Release();
    }
    // `reply` is written by the client thread and may be read only after the join.
    client.join();
    EXPECT_EQ(reply.status, 200);
    EXPECT_NE(reply.body.find("<Result>late</Result>"), std::string::npos) << reply.body;
    DlanAutoMutex guard(&g_pStackLock);
    // A deferred action is run a second time from the start to produce its answer, so an action
    // that defers has to cope with being called twice for one request.
    EXPECT_EQ(s.device.actionCalls, 2);
}

TEST(HostedHttp, SubscriptionRequests)
{
    ASSERT_TRUE(kInLan);
    Started s;
    const std::string events = std::string("/RenderingControl/") + kUdn + "/event.xml";
    // Nothing needs to listen at the callback for the answers here.
    const std::string callback = "CALLBACK: <http://10.77.0.2:49999/cb>\r\n";
    Reply first = s.Request("SUBSCRIBE", events, "NT: upnp:event\r\n" + callback);
    ASSERT_EQ(first.status, 200);
    // The lease given when the request names no TIMEOUT. The renewal row without that header gets
    // the same 300 seconds.
    EXPECT_EQ(first.headers["TIMEOUT"], "Second-300");
    const std::string sid = first.headers["SID"];
    ASSERT_EQ(sid.rfind("uuid:", 0), 0u);

    // The rows run in order on one device and build on each other: the renewals need the first
    // subscription alive, and "UNSUBSCRIBE again" fails because the row before it ended it. A SID
    // together with NT or CALLBACK is contradictory and gets 400. Missing headers, unknown SIDs
    // and callbacks that are not an address in the device's subnet get 412.
    const struct {
        const char *name;
        std::string method;
        std::string path;
        std::string headers;
        int status;
        std::string timeout;
    } cases[] = {
        {"with TIMEOUT", "SUBSCRIBE", events, "NT: upnp:event\r\nTIMEOUT: Second-1800\r\n" + callback, 200,
         "Second-1800"},
        {"no NT", "SUBSCRIBE", events, callback, 412, ""},
        {"NT of another kind", "SUBSCRIBE", events, "NT: upnp:propchange\r\n" + callback, 412, ""},
        {"no CALLBACK", "SUBSCRIBE", events, "NT: upnp:event\r\n", 412, ""},
        {"SID and CALLBACK", "SUBSCRIBE", events, "SID: " + sid + "\r\n" + callback, 400, ""},
        {"event URL of no service", "SUBSCRIBE", "/nothing/event.xml", "NT: upnp:event\r\n" + callback, 400,
         ""},
        {"loopback callback", "SUBSCRIBE", events,
         "NT: upnp:event\r\nCALLBACK: <http://127.0.0.1:49999/>\r\n", 412, ""},
        {"callback in another subnet", "SUBSCRIBE", events,
         "NT: upnp:event\r\nCALLBACK: <http://10.88.0.2:49999/>\r\n", 412, ""},
        {"callback by host name", "SUBSCRIBE", events,
         "NT: upnp:event\r\nCALLBACK: <http://peer.lan:49999/>\r\n", 412, ""},
        {"renewal", "SUBSCRIBE", events, "SID: " + sid + "\r\nTIMEOUT: Second-600\r\n", 200, "Second-600"},
        {"renewal without uuid prefix", "SUBSCRIBE", events, "SID: " + sid.substr(5) + "\r\n", 200,
         "Second-300"},
        {"renewal of an unknown SID", "SUBSCRIBE", events,
         "SID: uuid:00000000-0000-0000-0000-000000000000\r\n", 412, ""},
        {"UNSUBSCRIBE with NT", "UNSUBSCRIBE", events, "SID: " + sid + "\r\nNT: upnp:event\r\n", 400, ""},
        {"UNSUBSCRIBE", "UNSUBSCRIBE", events, "SID: " + sid + "\r\n", 200, ""},
        {"UNSUBSCRIBE again", "UNSUBSCRIBE", events, "SID: " + sid + "\r\n", 412, ""},
    };
    for (const auto &c : cases) {
        Reply r = s.Request(c.method, c.path, c.headers);
        EXPECT_EQ(r.status, c.status) << c.name;
        if (c.status != 200) {
            EXPECT_EQ(r.statusLine.substr(0, 8), "HTTP/1.0") << c.name;
        }
        if (!c.timeout.empty()) {
            EXPECT_EQ(r.headers["TIMEOUT"], c.timeout) << c.name;
        }
    }
    DlanAutoMutex guard(&g_pStackLock);
    // ServiceAt(1) is the rendering service, whose event URL the rows used. Two subscriptions were
    // made and the first was ended, and none of the refused requests may have left one behind.
    EXPECT_EQ(s.device.ServiceAt(1)->GetSubscriberCount(), 1); // "with TIMEOUT" is left
}

TEST(HostedHttp, OnlyRequestsForOurOwnHostAreServed)
{
    ASSERT_TRUE(kInLan);
    Started s;
    const std::string port = std::to_string(s.port);
    const struct {
        const char *host; // null: no Host header (HTTP/1.0)
        int status;
    } cases[] = {
        {nullptr, 200},        {"10.77.0.1", 200},       {"10.77.0.1:8564", 200}, // the port is not compared
        {"evil.example", 400}, {"evil.example:80", 400}, {"10.77.0.2", 400},
        {"127.0.0.1", 400},    {"10.77.0.1:", 400},      {"10.77.0.1:x", 400},
    };
    for (const auto &c : cases) {
        // The row without a Host header uses HTTP/1.0, where the header is not required; HTTP/1.1
        // demands it.
        std::string text =
            c.host
                ? "GET /desc.xml HTTP/1.1\r\nConnection: close\r\nHost: " + std::string(c.host) + "\r\n\r\n"
                : "GET /desc.xml HTTP/1.0\r\n\r\n";
        Reply r = Exchange(s.port, text);
        EXPECT_EQ(r.status, c.status) << (c.host ? c.host : "(none)");
    }
    // Every method is checked before it is routed.
    Reply post = Exchange(s.port, "SUBSCRIBE /RenderingControl/" + std::string(kUdn) +
                                      "/event.xml HTTP/1.1\r\nHost: evil.example\r\nConnection: close\r\nNT: "
                                      "upnp:event\r\nCALLBACK: <http://10.77.0.2:49999/>\r\n\r\n");
    // Apart from its Host this is a valid subscription, so the 400 comes from the Host check, and
    // the count of 0 shows that the request did not reach the service.
    EXPECT_EQ(post.status, 400);
    DlanAutoMutex guard(&g_pStackLock);
    EXPECT_EQ(s.device.ServiceAt(1)->GetSubscriberCount(), 0);
}

TEST(HostedDevice, StopEndsAnnouncementsAndHandlers)
{
    ASSERT_TRUE(kInLan);
    Started s;
    std::unique_ptr<UUrl> url(UUrl::NewFromParts("239.255.255.250", 1900, "*", nullptr, nullptr));
    std::unique_ptr<UHttpRequest> request(UHttpRequest::New(*url, "NOTIFY", "HTTP/1.1"));
    // Held to the end of the test, as the device's tasks run on the timer thread and share this
    // state. It is declared after `s` and so released before the destructor of `s`, which takes
    // the lock itself.
    DlanAutoMutex guard(&g_pStackLock);
    EXPECT_NE(s.device.GetAnnounceSender(), nullptr);
    EXPECT_EQ(s.device.GetRequestHandlers().GetSize(), 5); // two SCPDs, three icons
    // The destructor of Started calls Stop again, so stopping a device that is already stopped has
    // to work.
    EXPECT_EQ(s.device.Stop(), 0);
    EXPECT_EQ(s.device.SendNotify(request.get(), 0), -10200);
    EXPECT_EQ(s.device.GetRequestHandlers().GetSize(), 0);
    // No announce, listen or answer task may be left behind. The services, in contrast, belong to
    // the device's description and outlast Stop.
    EXPECT_EQ(s.device.GetTaskManager().GetCount(), 0);
    EXPECT_EQ(s.device.GetServices().GetSize(), 2); // services stay
}

// --------------------------------------------------------------- streams

// Counts the reads it is asked for.
class CountingStream : public UMemoryStream
{
public:
    int Read(void *buffer, int32_t n, int32_t *got) override
    {
        // Records the size that was asked for, not the number of bytes delivered, so a read that
        // finds the end of the stream is counted too.
        sizes.push_back(n);
        return UMemoryStream::Read(buffer, n, got);
    }
    std::vector<int32_t> sizes;
};

TEST(CopyStreamRange, CopiesTheRangeInPiecesOfAtMost4096)
{
    std::string bytes(20000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i % 253);
    // A length of 0 means everything from the offset on. From 15000 there are 5000 bytes left, but
    // the copier does not work that out: it asks for full pieces, gets 4096 and then 904, and
    // needs a third read to learn that the stream is over. With a given length the last piece is
    // cut to fit, 10000 - 2 * 4096 = 1808.
    const struct {
        uint64_t offset;
        uint64_t length;
        std::vector<int32_t> reads;
        std::string copied;
    } cases[] = {
        {0, 10000, {4096, 4096, 1808}, bytes.substr(0, 10000)},
        {15000, 0, {4096, 4096, 4096}, bytes.substr(15000)}, // everything left; the last read finds nothing
        {19999, 1, {1}, bytes.substr(19999)},
    };
    for (const auto &c : cases) {
        CountingStream in;
        in.WriteBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
        UMemoryStream out;
        EXPECT_EQ(CopyStreamRange(&in, &out, c.offset, c.length), 0);
        EXPECT_EQ(in.sizes, c.reads) << c.offset;
        const UBuffer &b = out.GetBuffer();
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(b.GetData()), static_cast<size_t>(b.GetSize())),
                  c.copied)
            << c.offset;
    }
    CountingStream in;
    UMemoryStream out;
    // The stream is empty, so offset 10 lies past its end. That is an error, even with a length of
    // 0, and not a copy of nothing.
    EXPECT_EQ(CopyStreamRange(&in, &out, 10, 0), -10200); // offset beyond the end
}

} // namespace
