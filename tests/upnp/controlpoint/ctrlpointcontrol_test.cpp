// The control point's actions, subscriptions and event receipt: GENA request
// texts, subscription answers, the NOTIFY checks (including the sender and
// Host checks), and actions invoked against a loopback peer and delivered
// to the listener that made them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "waitfor.h"
#include "baseutility/httphelper.h"
#include "baseutility/uhttpmessage.h"
#include "baseutility/umemorystream.h"
#include "baseutility/uri.h"
#include "baseutility/usekernelobject.h"
#include "baseutility/utaskmanager.h"
#include "timer/threadtimer.h"
#include "upnp/description/action.h"
#include "upnp/description/argument.h"
#include "upnp/controlpoint/mctrlpointlistener.h"
#include "upnp/controlpoint/msubscriberhost.h"
#include "upnp/controlpoint/ctrlpointcontrol.h"
#include "upnp/description/device.h"
#include "upnp/description/service.h"
#include "upnp/description/statevariable.h"

namespace
{

// Turns a null string, or one with a null buffer, into "" so that results compare as std::string
// and a null never reaches the std::string constructor. A missing value and an empty one therefore
// look the same to the tests.
std::string S(const UString *s)
{
    return s && s->c_str() ? s->c_str() : "";
}
std::string S(const UString &s)
{
    return S(&s);
}

using velto::test::WaitFor;

constexpr char kAvt[] = "urn:schemas-upnp-org:service:AVTransport:1";
// Also the last part of the event path. The tests build "/" + kUdn + "/" + kAvtId, which must
// match the CALLBACK path that RequestTexts expects, or their events count as sent to some other
// path.
constexpr char kAvtId[] = "urn:upnp-org:serviceId:AVTransport";
constexpr char kUdn[] = "7a3c91e2-5b4d-4f86-a1c3-000000000002";

// Only LastChange is marked as evented, yet the tests send TransportState in events and expect it
// to be delivered, so the attribute does not decide that. A variable has to be declared here,
// though: "Bogus" is not, and its event is ignored.
constexpr char kScpd[] = R"(<?xml version="1.0"?>
<scpd xmlns="urn:schemas-upnp-org:service-1-0">
  <actionList><action><name>GetTransportInfo</name><argumentList>
    <argument><name>InstanceID</name><direction>in</direction><relatedStateVariable>A_ARG_TYPE_InstanceID</relatedStateVariable></argument>
    <argument><name>CurrentTransportState</name><direction>out</direction><relatedStateVariable>TransportState</relatedStateVariable></argument>
  </argumentList></action></actionList>
  <serviceStateTable>
    <stateVariable sendEvents="yes"><name>LastChange</name><dataType>string</dataType></stateVariable>
    <stateVariable sendEvents="no"><name>TransportState</name><dataType>string</dataType></stateVariable>
    <stateVariable sendEvents="no"><name>A_ARG_TYPE_InstanceID</name><dataType>ui4</dataType></stateVariable>
  </serviceStateTable>
</scpd>)";

// A remote device at host:port with one AVTransport service.
struct Remote {
    std::unique_ptr<DeviceData> device;
    // Not owned here: it is handed to the device in the constructor and nothing deletes it
    // afterwards. Treat it as gone once device has been reset.
    Service *service = nullptr;

    explicit Remote(const std::string &host = "10.77.0.2", int port = 49152, const char *control = "/ctl")
    {
        std::unique_ptr<UUrl> url(UUrl::NewFromString(
            ("http://" + host + ":" + std::to_string(port) + "/desc.xml").c_str(), 1, 80));
        device.reset(
            DeviceData::New(url.get(), kUdn, 1800000, "urn:schemas-upnp-org:device:MediaRenderer:1", "R"));
        service = Service::New(device.get(), kAvt, kAvtId);
        service->SetURLs("/scpd.xml", control, "/evt");
        // The length leaves out the literal's closing null, so the parser sees the XML text and
        // nothing after it.
        std::unique_ptr<UMemoryStream> in(
            UMemoryStream::NewCopy(kScpd, static_cast<int32_t>(sizeof kScpd - 1)));
        EXPECT_EQ(service->SetSCPDXML(in.get()), 0);
        EXPECT_EQ(device->AddService(service), 0);
        device->SetLocalIPAddr("10.77.0.1");
    }
};

// Keeps what the control point reports, without owning it. A recorded subscriber may since have
// been dropped, so after a cancel or a failed answer use the vectors for their counts and not for
// what they point to.
class Host : public MSubscriberHost
{
public:
    void OnSubscribed(EventSubscriber *s) override { subscribed.push_back(s); }
    void OnSubscribeFailed(Service *s) override { failed.push_back(s); }
    std::vector<EventSubscriber *> subscribed;
    std::vector<Service *> failed;
};

// Action answers come in while the test thread is waiting, hence the mutex around both vectors.
// Events are delivered inside the call that feeds them in, so the tests read and clear that vector
// directly.
class Listener : public MCtrlPointListener
{
public:
    int32_t OnActionResponse(int32_t result, Action *action, int32_t, uint32_t) override
    {
        // The value is copied out as text during the callback, so nothing of the action is kept
        // after it returns.
        UString state;
        action->GetArgumentValue("CurrentTransportState", state);
        std::lock_guard<std::mutex> lock(mutex);
        answers.emplace_back(result, S(state));
        return 0;
    }
    int32_t OnEventNotify(Service *, UPtrArray *variables) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // One notification may carry several variables. Each becomes its own "name=value" entry,
        // so comparing the vector checks names, values and order together.
        for (int i = 0; i < variables->GetSize(); ++i) {
            auto *v = static_cast<StateVariable *>(variables->GetAt(i));
            events.push_back(S(v->GetName()) + "=" + S(v->GetValue()));
        }
        return 0;
    }
    // Returns a copy made under the mutex, which lets WaitFor poll it while another thread is
    // still adding answers.
    std::vector<std::pair<int32_t, std::string>> Answers()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return answers;
    }
    std::mutex mutex;
    std::vector<std::pair<int32_t, std::string>> answers;
    std::vector<std::string> events;
};

// The manager, lock and listener array are handed to the control by reference or address. They are
// declared before it so that they are destroyed after it.
struct ControlFixture : ::testing::Test {
    UTaskManager manager;
    UseKernelObject cpLock;
    UPtrArray listeners;
    std::unique_ptr<CtrlPointControl> control;

    void SetUp() override
    {
        control = std::make_unique<CtrlPointControl>(manager, &cpLock, listeners);
        // The port that appears in the CALLBACK URL and in the URLs of the NOTIFY requests the
        // tests build.
        control->SetEventPort(25555);
    }
    void TearDown() override
    {
        // Runs after the locals of the test body are destroyed. The stack lock is held throughout
        // because the timer thread runs tasks under it, so none can run while the control and then
        // the remaining tasks are deleted.
        DlanAutoMutex guard(&g_pStackLock);
        control.reset();
        manager.DeleteAll();
    }
    // A null sid or timeout leaves that header out altogether, which is a case of its own: no SID
    // is an error, no TIMEOUT means infinite. The callers pass the result's get() straight into a
    // call, so the response lives only until that statement ends.
    std::unique_ptr<UHttpResponse> Answer(int status, const char *sid, const char *timeout)
    {
        std::unique_ptr<UHttpResponse> r(UHttpResponse::New(status, "OK", "HTTP/1.1"));
        if (sid)
            r->GetHeaders().SetHeader("SID", sid, 1);
        if (timeout)
            r->GetHeaders().SetHeader("TIMEOUT", timeout, 1);
        return r;
    }
};

// Writes the request into memory and reads back exactly the number of bytes written. Comparing the
// whole text pins the order and the letter case of the headers as well as their values.
std::string Text(UHttpRequest &request)
{
    UMemoryStream out;
    request.Write(&out, 0);
    uint64_t n = 0;
    out.GetRemaining(&n);
    std::string text(n, '\0');
    int32_t got = 0;
    out.Read(text.data(), static_cast<int32_t>(n), &got);
    return text;
}

// ------------------------------------------------------ GENA requests

using Subscriptions = ControlFixture;

TEST_F(Subscriptions, RequestTexts)
{
    Remote remote;
    control->SetUuid("dmc-9");
    std::unique_ptr<UUrl> target(UUrl::NewFromString("http://10.77.0.2:49152/evt", 1, 80));
    UHttpRequest *request = nullptr;
    DlanAutoMutex guard(&g_pStackLock);
    // With no subscriber and a last argument of 0 this is a first subscription, so the text
    // carries NT and CALLBACK and no SID.
    ASSERT_EQ(
        control->CreateSubscribeHeader(&request, *target, nullptr, remote.device.get(), remote.service, 0),
        0);
    EXPECT_EQ(Text(*request),
              std::string("SUBSCRIBE /evt HTTP/1.1\r\nhost: 10.77.0.2:49152\r\nNT: upnp:event\r\n"
                          "CALLBACK: <http://10.77.0.1:25555/") +
                  kUdn + "/" + kAvtId + ">\r\nDMCUUID: dmc-9\r\nTIMEOUT: Second-1800\r\n\r\n");
    // The control hands out a new request on each call and the caller has to delete it. The
    // pointer is then used again for the next one.
    delete request;

    // An existing subscription: its SID takes the place of NT and CALLBACK. The timeout asked for
    // is 30 seconds less than the one it was made with, 1800 - 30 = 1770.
    std::unique_ptr<EventSubscriber> s(EventSubscriber::New(nullptr, nullptr, "uuid:dev-sid", 1800, nullptr));
    ASSERT_EQ(
        control->CreateSubscribeHeader(&request, *target, s.get(), remote.device.get(), remote.service, 1),
        0);
    EXPECT_EQ(Text(*request), "SUBSCRIBE /evt HTTP/1.1\r\nhost: 10.77.0.2:49152\r\nSID: uuid:dev-sid\r\n"
                              "TIMEOUT: Second-1770\r\nDMCUUID: dmc-9\r\n\r\n");
    delete request;

    // Static, so it has no control object to take a uuid from: the text has the SID but no
    // DMCUUID, and its version is HTTP/1.0.
    ASSERT_EQ(CtrlPointControl::CreateUnSubscribeHeader(&request, *target, "uuid:dev-sid"), 0);
    EXPECT_EQ(Text(*request),
              "UNSUBSCRIBE /evt HTTP/1.0\r\nhost: 10.77.0.2:49152\r\nSID: uuid:dev-sid\r\n\r\n");
    delete request;

    EXPECT_EQ(control->SetUuid(nullptr), -10200);
}

TEST_F(Subscriptions, AnswersMakeRenewAndDropTheSubscription)
{
    Remote remote;
    Host host;
    DlanAutoMutex guard(&g_pStackLock);
    // A good answer with a SID not seen before makes a subscription, enters it in the lists of
    // both the control and the service, and reports it to the host.
    EXPECT_EQ(control->ProcessSubscribeResponse(0, Answer(200, "uuid:x", "Second-1800").get(), remote.service,
                                                &host, 0),
              0);
    ASSERT_EQ(host.subscribed.size(), 1u);
    EventSubscriber *s = host.subscribed[0];
    EXPECT_EQ(control->GetSubscriberCount(), 1);
    EXPECT_EQ(remote.service->GetSubscriberCount(), 1);
    // The 30 seconds taken off the granted 1800 leave time to act before the device lets the
    // subscription lapse.
    EXPECT_EQ(s->GetTimeoutSeconds(), 1770);
    EXPECT_TRUE(s->HasTimer());

    // A renewal answer only sets the new timeout.
    EXPECT_EQ(control->ProcessSubscribeResponse(0, Answer(200, "uuid:x", "second-infinite").get(),
                                                remote.service, &host, 0),
              0);
    // The SID was already known, so no second subscription is made and the host is not told again.
    // The lower-case "second-infinite" is understood too, and an expire time of 0 stands for
    // infinite.
    EXPECT_EQ(host.subscribed.size(), 1u);
    EXPECT_EQ(s->GetExpireTime(), 0u);

    // An unusable answer drops the subscription from both lists.
    EXPECT_EQ(control->ProcessSubscribeResponse(0, Answer(200, "uuid:x", "Minute-5").get(), remote.service,
                                                &host, 0),
              -10200);
    // The host learns of the loss through OnSubscribeFailed. The subscriber s pointed to has been
    // dropped by now and must not be used below.
    EXPECT_EQ(host.failed.size(), 1u);
    EXPECT_EQ(control->GetSubscriberCount(), 0);
    EXPECT_EQ(remote.service->GetSubscriberCount(), 0);

    struct Case {
        const char *name;
        int32_t result;
        int status;
        const char *sid;
        const char *timeout;
    };
    // Every one of these must fail and leave no subscription behind. The first has status 200, a
    // SID and no TIMEOUT, which would pass with a result of 0, so it shows that a transport error
    // alone is enough to refuse an answer.
    for (const Case &c : std::vector<Case>{{"transport_failure", -10200, 200, "uuid:y", nullptr},
                                           {"status", 0, 412, "uuid:y", nullptr},
                                           {"no_sid", 0, 200, nullptr, "Second-300"},
                                           {"short_timeout", 0, 200, "uuid:y", "Second"},
                                           {"timeout_not_number", 0, 200, "uuid:y", "Second-abc"}}) {
        std::unique_ptr<UHttpResponse> r = Answer(c.status, c.sid, c.timeout);
        EXPECT_EQ(control->ProcessSubscribeResponse(c.result, r.get(), remote.service, &host, 0), -10200)
            << c.name;
    }
    // Still the one from the start of the test: none of the five cases reported a new
    // subscription.
    EXPECT_EQ(host.subscribed.size(), 1u);
    // No TIMEOUT at all means infinite.
    EXPECT_EQ(
        control->ProcessSubscribeResponse(0, Answer(200, "uuid:z", nullptr).get(), remote.service, &host, 0),
        0);
    EXPECT_EQ(host.subscribed.back()->GetExpireTime(), 0u);
    EXPECT_EQ(control->CancelSubscriptions(), 0);
    EXPECT_EQ(remote.service->GetSubscriberCount(), 0);
}

// A subscription renews through its host: when the host goes, so do the
// subscriptions made for it (and their timers), and only those.
TEST_F(Subscriptions, AHostThatGoesTakesItsSubscriptionsAlong)
{
    Remote remote;
    Host stays;
    // On the heap so that the test can destroy this host while the control, the service and the
    // other host live on.
    auto leaves = std::make_unique<Host>();
    DlanAutoMutex guard(&g_pStackLock);
    ASSERT_EQ(control->ProcessSubscribeResponse(0, Answer(200, "uuid:a", "Second-1800").get(), remote.service,
                                                leaves.get(), 0),
              0);
    ASSERT_EQ(control->ProcessSubscribeResponse(0, Answer(200, "uuid:b", "Second-1800").get(), remote.service,
                                                &stays, 0),
              0);
    ASSERT_EQ(control->GetSubscriberCount(), 2);
    // Takes uuid:a out of the control's list and the service's list, so both go from 2 entries to
    // 1. The lock is held because those lists are changed.
    leaves.reset();
    ASSERT_EQ(control->GetSubscriberCount(), 1);
    EXPECT_EQ(remote.service->GetSubscriberCount(), 1);
    // With uuid:a gone the remaining subscription has moved to index 0. Its SID, host and timer
    // show that the right one was kept and left untouched.
    auto *left = static_cast<EventSubscriber *>(control->GetSubscribers().GetAt(0));
    EXPECT_EQ(S(left->GetSid()), "uuid:b");
    EXPECT_EQ(left->GetHost(), &stays);
    EXPECT_TRUE(left->HasTimer());

    // A subscription the control point drops leaves its host's list too:
    // the host going afterwards touches nothing.
    EXPECT_EQ(control->CancelSubscriptions(), 0);
}

// --------------------------------------------------------- event receipt

struct NotifyCase {
    const char *name;
    // The sender's address, which has to be the subscribed device's own. A different one is
    // answered with 200 but its event is not applied.
    std::string from;
    std::string path;
    std::string sid;
    std::string seq;
    std::string body;
    // Null sends no Host header, which is accepted. The control's own address passes with or
    // without the port, and a foreign name gives 400.
    const char *hostHeader;
    int status;
    // Tells apart what the status cannot: an applied event is answered with HTTP/1.1, an ignored
    // or refused one with HTTP/1.0. Many ignored events still get status 200.
    const char *version;
    std::vector<std::string> events;
};

// Name and value go in as they are, so a value holding markup has to be escaped by the caller.
// "&lt;Event/&gt;" reaches the listener as "<Event/>".
std::string PropertySet(const std::string &name, const std::string &value)
{
    return "<e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\"><e:property><" + name + ">" + value +
           "</" + name + "></e:property></e:propertyset>";
}

TEST_F(Subscriptions, NotifyChecks)
{
    Remote remote;
    Listener listener;
    listeners.Add(&listener);
    // The control point's own addresses, against which ProcessEventRequest checks the Host header.
    UPtrArray own;
    UString ownAddress;
    ownAddress.Construct("10.77.0.1");
    own.Add(&ownAddress);
    {
        DlanAutoMutex guard(&g_pStackLock);
        // A null host is allowed: the subscription still receives events. The lock is released
        // after this block, and the loop below takes it again for each request.
        ASSERT_EQ(control->ProcessSubscribeResponse(0, Answer(200, "uuid:s1", "Second-1800").get(),
                                                    remote.service, nullptr, 0),
                  0);
    }
    const std::string path = "/" + std::string(kUdn) + "/" + kAvtId;
    const std::string lc = PropertySet("LastChange", "&lt;Event/&gt;");
    // The first event's count is the base, whatever it is; each later one
    // follows it without a gap (a gap would subscribe anew).
    const std::vector<NotifyCase> cases = {
        {"applied",
         "10.77.0.2",
         path,
         "uuid:s1",
         "4",
         lc,
         "10.77.0.1:25555",
         200,
         "HTTP/1.1",
         {"LastChange=<Event/>"}},
        {"forged_from_other_host",
         "10.77.0.3",
         path,
         "uuid:s1",
         "1",
         PropertySet("LastChange", "forged"),
         "10.77.0.1:25555",
         200,
         "HTTP/1.0",
         {}},
        {"unknown_sid", "10.77.0.2", path, "uuid:other", "1", lc, "10.77.0.1", 412, "HTTP/1.0", {}},
        {"path_case_ignored",
         "10.77.0.2",
         "/" + std::string(kUdn) + "/URN:UPNP-ORG:SERVICEID:AVTRANSPORT",
         "uuid:s1",
         "5",
         PropertySet("TransportState", "PLAYING"),
         nullptr,
         200,
         "HTTP/1.1",
         {"TransportState=PLAYING"}},
        {"other_path", "10.77.0.2", "/other", "uuid:s1", "6", lc, nullptr, 200, "HTTP/1.0", {}},
        {"repeated_seq", "10.77.0.2", path, "uuid:s1", "5", lc, nullptr, 200, "HTTP/1.0", {}},
        {"older_seq", "10.77.0.2", path, "uuid:s1", "4", lc, nullptr, 200, "HTTP/1.0", {}},
        {"unknown_variable",
         "10.77.0.2",
         path,
         "uuid:s1",
         "6",
         PropertySet("Bogus", "1"),
         nullptr,
         200,
         "HTTP/1.0",
         {}},
        {"not_a_property_set", "10.77.0.2", path, "uuid:s1", "6", "<x/>", nullptr, 200, "HTTP/1.0", {}},
        {"foreign_host_header",
         "10.77.0.2",
         path,
         "uuid:s1",
         "6",
         lc,
         "evil.example:25555",
         400,
         "HTTP/1.0",
         {}},
        {"next_seq",
         "10.77.0.2",
         path,
         "uuid:s1",
         "6",
         PropertySet("TransportState", "STOPPED"),
         "10.77.0.1",
         200,
         "HTTP/1.1",
         {"TransportState=STOPPED"}},
    };
    // The cases share one subscription and depend on their order. Counts 4 and 5 are applied, then
    // several bad requests carry 6 and are not applied. The last case uses 6 again and succeeds,
    // which proves that a rejected event does not use up its count.
    for (const NotifyCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<UUrl> url(UUrl::NewFromParts("10.77.0.1", 25555, c.path.c_str(), nullptr, nullptr));
        std::unique_ptr<UHttpRequest> request(UHttpRequest::New(*url, "NOTIFY", "HTTP/1.1"));
        UHttpHeaders &h = request->GetHeaders();
        if (c.hostHeader)
            h.SetHeader("Host", c.hostHeader, 1);
        h.SetHeader("NT", "upnp:event", 1);
        h.SetHeader("NTS", "upnp:propchange", 1);
        h.SetHeader("SID", c.sid.c_str(), 1);
        h.SetHeader("SEQ", c.seq.c_str(), 1);
        UString body;
        body.Construct(c.body.c_str());
        HttpHelper::SetBodyString(*request, body);
        UHttpRequestContext context;
        // The sender as the control sees it. The cases vary only the address, and the port stays
        // at 40000.
        UNetAddr remoteAddr;
        remoteAddr.Construct(c.from.c_str(), 40000);
        context.SetRemoteAddr(remoteAddr);
        UHttpResponse *response = nullptr;
        // Emptied for every case, so the comparison below sees only what this request delivered.
        listener.events.clear();
        {
            DlanAutoMutex guard(&g_pStackLock);
            // Returns 0 even when the event is refused. The verdict is in the response, which the
            // caller then has to delete.
            EXPECT_EQ(control->ProcessEventRequest(request.get(), &context, &response, own), 0);
        }
        ASSERT_NE(response, nullptr);
        EXPECT_EQ(response->GetStatus(), c.status);
        EXPECT_EQ(S(response->GetStatusVersion()), c.version);
        EXPECT_EQ(listener.events, c.events);
        delete response;
    }
    // The forged event changed nothing.
    EXPECT_EQ(S(remote.service->FindStateVariable("LastChange")->GetValue()), "<Event/>");

    // Any other method is 412.
    std::unique_ptr<UUrl> url(UUrl::NewFromParts("10.77.0.1", 25555, path.c_str(), nullptr, nullptr));
    // The path is the valid one, so only the method can be the reason for the 412.
    std::unique_ptr<UHttpRequest> get(UHttpRequest::New(*url, "GET", "HTTP/1.1"));
    UHttpResponse *response = nullptr;
    UHttpRequestContext context;
    DlanAutoMutex guard(&g_pStackLock);
    EXPECT_EQ(control->ProcessEventRequest(get.get(), &context, &response, own), 0);
    EXPECT_EQ(response->GetStatus(), 412);
    delete response;
}

// A device that takes the connection and never answers: our SUBSCRIBE to it
// stays in flight for as long as the test needs.
class SilentDevice
{
public:
    SilentDevice()
    {
        // The port is left at 0, so the system picks a free one and getsockname reads it back.
        // Nothing calls accept: the kernel completes the connection from the listen queue, so the
        // peer connects and then gets no answer.
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(fd, 4);
        socklen_t length = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length);
        port = ntohs(a.sin_port);
    }
    ~SilentDevice() { ::close(fd); }
    int fd = -1;
    int port = 0;
};

// A renderer may send its first event before its answer to our SUBSCRIBE has
// been read. The event waits for the answer that names its SID and then is
// delivered once, in SEQ order; a SID no answer names is never delivered.
TEST_F(Subscriptions, EventsBeforeTheSubscribeAnswerWaitForIt)
{
    SilentDevice device;
    Remote remote("127.0.0.1", device.port);
    Listener listener;
    listeners.Add(&listener);
    Host host;
    UPtrArray own;
    UString ownAddress;
    ownAddress.Construct("127.0.0.1");
    own.Add(&ownAddress);
    const std::string path = "/" + std::string(kUdn) + "/" + kAvtId;
    // Sends one NOTIFY and returns a copy of the events delivered during that call. An empty
    // result means the event was either held back or dropped, and the status tells which: 200
    // while a SUBSCRIBE is in flight, 412 when none is.
    auto notify = [&](const char *sid, const char *seq, const char *state, int status = 200) {
        std::unique_ptr<UUrl> url(UUrl::NewFromParts("127.0.0.1", 25555, path.c_str(), nullptr, nullptr));
        std::unique_ptr<UHttpRequest> request(UHttpRequest::New(*url, "NOTIFY", "HTTP/1.1"));
        UHttpHeaders &h = request->GetHeaders();
        h.SetHeader("NT", "upnp:event", 1);
        h.SetHeader("NTS", "upnp:propchange", 1);
        h.SetHeader("SID", sid, 1);
        h.SetHeader("SEQ", seq, 1);
        UString body;
        body.Construct(PropertySet("TransportState", state).c_str());
        HttpHelper::SetBodyString(*request, body);
        UHttpRequestContext context;
        UNetAddr from;
        from.Construct("127.0.0.1", 40000);
        context.SetRemoteAddr(from);
        UHttpResponse *response = nullptr;
        listener.events.clear();
        EXPECT_EQ(control->ProcessEventRequest(request.get(), &context, &response, own), 0);
        EXPECT_NE(response, nullptr);
        if (response) {
            EXPECT_EQ(response->GetStatus(), status);
        }
        delete response;
        return listener.events;
    };
    using Events = std::vector<std::string>;
    // Held to the end of the test, which is why notify does not take it. It also keeps the timer
    // thread from running the SUBSCRIBE task, so the answer comes only when the test feeds it in.
    DlanAutoMutex guard(&g_pStackLock);
    // Unknown SID with no SUBSCRIBE in flight: refused, dropped.
    EXPECT_EQ(notify("uuid:early", "0", "LOST", 412), Events{});
    // From here on a SUBSCRIBE is in flight, so an unknown SID is answered with 200 and its event
    // held, where the same SID got 412 just before.
    ASSERT_EQ(control->Subscribe(remote.service, 0, &host, 0), 0);
    EXPECT_EQ(notify("uuid:early", "1", "PLAYING"), Events{});
    EXPECT_EQ(notify("uuid:early", "0", "STOPPED"), Events{});
    EXPECT_EQ(notify("uuid:stranger", "0", "FORGED"), Events{});

    // The held events are delivered from inside ProcessSubscribeResponse, so the list has to be
    // empty before that call.
    listener.events.clear();
    ASSERT_EQ(control->ProcessSubscribeResponse(0, Answer(200, "uuid:early", "Second-1800").get(),
                                                remote.service, &host, 0),
              0);
    // Count 1 (PLAYING) arrived before count 0 (STOPPED), but they are delivered as 0 and then 1.
    // PLAYING is therefore the value that stays, and 1 the last count taken.
    EXPECT_EQ(listener.events, (Events{"TransportState=STOPPED", "TransportState=PLAYING"}));
    ASSERT_EQ(host.subscribed.size(), 1u);
    EXPECT_EQ(host.subscribed[0]->GetSeq(), 1u);
    EXPECT_EQ(S(remote.service->FindStateVariable("TransportState")->GetValue()), "PLAYING");
    // Delivered once: the same event again is stale, the next one is taken.
    EXPECT_EQ(notify("uuid:early", "1", "PLAYING"), Events{});
    EXPECT_EQ(notify("uuid:early", "2", "PAUSED"), Events{"TransportState=PAUSED"});
    // The stranger's event stays undelivered, also for a later answer.
    listener.events.clear();
    // A second answer for the same SID is a renewal. It must neither deliver the earlier events
    // again nor let out the one held under uuid:stranger.
    ASSERT_EQ(control->ProcessSubscribeResponse(0, Answer(200, "uuid:early", "Second-1800").get(),
                                                remote.service, &host, 0),
              0);
    EXPECT_EQ(listener.events, Events{});
    EXPECT_EQ(control->CancelSubscriptions(), 0);
    // The device goes with its SUBSCRIBE task still waiting, so under the
    // stack lock: the timer thread runs that task under it.
    remote.device.reset();
}

TEST(SeqOrder, NewerAcrossTheWrapAndAfterARestart)
{
    // The expected results fit a distance counted around the 32-bit circle. From 4294967290 to 3
    // is 9 steps forward, so newer; from 1 to 4294967295 is 2 steps back, so not. Zero stands
    // apart on both sides: as last it accepts anything, and as seq it is taken as a restart.
    const struct {
        uint32_t last;
        uint32_t seq;
        bool newer;
    } cases[] = {
        {0, 0, true},
        {0, 7, true}, // nothing taken yet
        {5, 6, true},
        {5, 5, false},
        {5, 4, false},
        {2147483647, 2147483648u, true},
        {4294967295u, 1, true},  // the sender's wrap: 0 is skipped
        {4294967290u, 3, true},  // a few events lost across the wrap
        {1, 4294967295u, false}, // a late event from before the wrap
        {9, 0, true},            // the sender's count started again
    };
    for (const auto &c : cases)
        EXPECT_EQ(CtrlPointControl::IsNewerSeq(c.last, c.seq), c.newer) << c.last << " then " << c.seq;
}

// A subscription that has lived through 4294967295 events keeps taking them.
TEST_F(Subscriptions, EventsAfterTheSeqWrapAreApplied)
{
    Remote remote;
    Listener listener;
    listeners.Add(&listener);
    UPtrArray own;
    UString ownAddress;
    ownAddress.Construct("10.77.0.1");
    own.Add(&ownAddress);
    DlanAutoMutex guard(&g_pStackLock);
    ASSERT_EQ(control->ProcessSubscribeResponse(0, Answer(200, "uuid:w", "Second-1800").get(), remote.service,
                                                nullptr, 0),
              0);
    EventSubscriber *s = nullptr;
    // The subscription was made with no host to report it, so it is looked up by its SID. The
    // control still owns it.
    ASSERT_EQ(control->FindSubscriberBySID(&s, "uuid:w", nullptr), 0);
    ASSERT_NE(s, nullptr);
    // Puts the count just before the wrap, so that the next event is the highest 32-bit value.
    s->SetSeq(4294967294u);
    const std::string path = "/" + std::string(kUdn) + "/" + kAvtId;
    // The last count taken runs 4294967295, 1, 2, 0, 1. The step from the highest value to 1 is no
    // gap because 0 is skipped at the wrap. The second 4294967295 arrives after 1 and is stale, so
    // "late" must not be applied.
    const struct {
        const char *seq;
        const char *state;
        bool applied;
    } steps[] = {
        {"4294967295", "A", true}, {"1", "B", true}, {"4294967295", "late", false},
        {"2", "C", true},          {"0", "D", true}, {"1", "E", true},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.seq);
        std::unique_ptr<UUrl> url(UUrl::NewFromParts("10.77.0.1", 25555, path.c_str(), nullptr, nullptr));
        std::unique_ptr<UHttpRequest> request(UHttpRequest::New(*url, "NOTIFY", "HTTP/1.1"));
        UHttpHeaders &h = request->GetHeaders();
        h.SetHeader("NT", "upnp:event", 1);
        h.SetHeader("NTS", "upnp:propchange", 1);
        h.SetHeader("SID", "uuid:w", 1);
        h.SetHeader("SEQ", step.seq, 1);
        UString body;
        body.Construct(PropertySet("TransportState", step.state).c_str());
        HttpHelper::SetBodyString(*request, body);
        UHttpRequestContext context;
        UNetAddr from;
        from.Construct("10.77.0.2", 40000);
        context.SetRemoteAddr(from);
        UHttpResponse *response = nullptr;
        listener.events.clear();
        EXPECT_EQ(control->ProcessEventRequest(request.get(), &context, &response, own), 0);
        ASSERT_NE(response, nullptr);
        EXPECT_EQ(S(response->GetStatusVersion()), step.applied ? "HTTP/1.1" : "HTTP/1.0");
        EXPECT_EQ(listener.events.size(), step.applied ? 1u : 0u);
        delete response;
    }
    // The final step left count 1 and state "E". The stale event changed neither of them.
    EXPECT_EQ(s->GetSeq(), 1u);
    EXPECT_EQ(S(remote.service->FindStateVariable("TransportState")->GetValue()), "E");
}

// Stands in for the control point the subscriptions renew through: records
// each request and passes it on.
class RecordingRenewer : public MSubscriptionRenewer
{
public:
    struct Call {
        int32_t unsubscribe;
        MSubscriberHost *host;
        int32_t caller;
    };
    int32_t Subscribe(Service *service, int32_t unsubscribe, MSubscriberHost *host, int32_t caller) override
    {
        calls.push_back({unsubscribe, host, caller});
        // With no control set the call is recorded and reported as done. The test relies on this
        // by clearing the pointer before it destroys the control.
        return control ? control->Subscribe(service, unsubscribe, host, caller) : 0;
    }
    CtrlPointControl *control = nullptr;
    std::vector<Call> calls;
};

// A SEQ that skips counts means events were lost: the event is taken, the
// subscription is cancelled and made anew, and the old SID is refused from
// then on. The answer to that UNSUBSCRIBE, whatever it is, leaves the new
// subscription standing.
TEST(SeqGaps, LostEventsSubscribeAnew)
{
    // In one_lost, 3 follows 1, so 2 is missing. Starting at 7 is no gap, since the first count is
    // the base. After a 0 has been taken, 2147483647 is a gap, so "last count is 0" must not be
    // mistaken for "nothing taken yet".
    const struct {
        const char *name;
        std::vector<uint32_t> seqs;
        bool anew;
    } cases[] = {
        {"counting_on", {0, 1, 2, 3}, false},
        {"count_restarted", {0, 1, 0, 1}, false},
        {"far_ahead", {0, 1, 2147483648u}, true},
        {"half_the_circle_ahead_after_the_first", {0, 2147483647u}, true},
        {"one_lost", {0, 1, 3}, true},
        {"first_event_not_zero", {7, 8}, false},
    };
    SilentDevice device; // loopback: the new SUBSCRIBE goes nowhere else
    // Each case builds its own manager, control, remote and listener, so no subscription, held
    // event or task carries over. Only the silent device is shared.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        UTaskManager manager;
        UseKernelObject cpLock;
        UPtrArray listeners;
        Listener listener;
        listeners.Add(&listener);
        RecordingRenewer renewer;
        Host host;
        Remote remote("127.0.0.1", device.port);
        UPtrArray own;
        UString ownAddress;
        ownAddress.Construct("127.0.0.1");
        own.Add(&ownAddress);
        DlanAutoMutex guard(&g_pStackLock);
        auto control = std::make_unique<CtrlPointControl>(manager, &cpLock, listeners, nullptr, &renewer);
        control->SetEventPort(25555);
        // Set after construction because the two need each other: the control is given the
        // renewer's address, and the renewer passes requests back to the control.
        renewer.control = control.get();
        auto answer = [](int status, const char *sid) {
            std::unique_ptr<UHttpResponse> r(UHttpResponse::New(status, "OK", "HTTP/1.1"));
            if (sid)
                r->GetHeaders().SetHeader("SID", sid, 1);
            r->GetHeaders().SetHeader("TIMEOUT", "Second-1800", 1);
            return r;
        };
        ASSERT_EQ(control->ProcessSubscribeResponse(0, answer(200, "uuid:g").get(), remote.service, &host, 0),
                  0);
        const std::string path = "/" + std::string(kUdn) + "/" + kAvtId;
        // Returns the response's status, or 0 if there was no response. The state sent is "S" plus
        // the count, so the service's value shows which event was applied last.
        auto notify = [&](const char *sid, uint32_t seq) {
            std::unique_ptr<UUrl> url(UUrl::NewFromParts("127.0.0.1", 25555, path.c_str(), nullptr, nullptr));
            std::unique_ptr<UHttpRequest> request(UHttpRequest::New(*url, "NOTIFY", "HTTP/1.1"));
            UHttpHeaders &h = request->GetHeaders();
            h.SetHeader("NT", "upnp:event", 1);
            h.SetHeader("NTS", "upnp:propchange", 1);
            h.SetHeader("SID", sid, 1);
            h.SetHeader("SEQ", std::to_string(seq).c_str(), 1);
            UString body;
            body.Construct(PropertySet("TransportState", "S" + std::to_string(seq)).c_str());
            HttpHelper::SetBodyString(*request, body);
            UHttpRequestContext context;
            UNetAddr from;
            from.Construct("127.0.0.1", 40000);
            context.SetRemoteAddr(from);
            UHttpResponse *response = nullptr;
            EXPECT_EQ(control->ProcessEventRequest(request.get(), &context, &response, own), 0);
            const int status = response ? response->GetStatus() : 0;
            delete response;
            return status;
        };
        for (uint32_t seq : c.seqs)
            EXPECT_EQ(notify("uuid:g", seq), 200) << seq;
        // Every event was taken, the last one too.
        EXPECT_EQ(listener.events.size(), c.seqs.size());
        EXPECT_EQ(S(remote.service->FindStateVariable("TransportState")->GetValue()),
                  "S" + std::to_string(c.seqs.back()));
        EventSubscriber *old = nullptr;
        const bool oldStands = control->FindSubscriberBySID(&old, "uuid:g", nullptr) == 0 && old;
        if (!c.anew) {
            EXPECT_TRUE(renewer.calls.empty());
            EXPECT_TRUE(oldStands);
        } else {
            // Exactly two requests, in this order: an unsubscribe marked with kResyncCaller, then
            // a subscribe for the host of the old subscription. The mark is what lets the later
            // answer to the unsubscribe be told apart from an answer to the subscribe.
            ASSERT_EQ(renewer.calls.size(), 2u);
            EXPECT_EQ(renewer.calls[0].unsubscribe, 1);
            EXPECT_EQ(renewer.calls[0].caller, CtrlPointControl::kResyncCaller);
            EXPECT_EQ(renewer.calls[1].unsubscribe, 0);
            EXPECT_EQ(renewer.calls[1].host, &host);
            EXPECT_FALSE(oldStands);
            // The old count goes on: not taken while the new subscription's
            // answer is awaited, refused once it has come.
            listener.events.clear();
            // The old SID is already unknown, but the new SUBSCRIBE is in flight, so the event is
            // held and answered with 200. Once the answer names uuid:n nothing is awaited any
            // more, and the same SID gets 412.
            EXPECT_EQ(notify("uuid:g", c.seqs.back() + 1), 200);
            ASSERT_EQ(
                control->ProcessSubscribeResponse(0, answer(200, "uuid:n").get(), remote.service, &host, 0),
                0);
            EXPECT_EQ(notify("uuid:g", c.seqs.back() + 2), 412);
            EXPECT_TRUE(listener.events.empty());
            // The device's refusal of the UNSUBSCRIBE leaves the new
            // subscription standing, and it takes its first event.
            EXPECT_EQ(control->ProcessSubscribeResponse(0, answer(412, nullptr).get(), remote.service,
                                                        nullptr, CtrlPointControl::kResyncCaller),
                      0);
            EventSubscriber *fresh = nullptr;
            EXPECT_EQ(control->FindSubscriberBySID(&fresh, "uuid:n", nullptr), 0);
            EXPECT_EQ(notify("uuid:n", 0), 200);
            // The list was cleared before the two late events on the old SID, so this single entry
            // is the new subscription's event with count 0.
            EXPECT_EQ(listener.events.size(), 1u);
        }
        // The order matters: subscriptions go while the control still exists, the renewer lets go
        // of the control before it is destroyed, and the device goes last with any task it still
        // holds. All of it happens under the stack lock, which keeps the timer thread from running
        // a task meanwhile.
        EXPECT_EQ(control->CancelSubscriptions(), 0);
        renewer.control = nullptr;
        control.reset();
        manager.DeleteAll();
        remote.device.reset();
    }
}

// --------------------------------------------------------------- actions

// Answers GetTransportInfo on loopback.
class SoapPeer
{
public:
    // Binds to a free loopback port and listens before the thread starts. A client that connects
    // right after construction is queued and not refused.
    SoapPeer()
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
        listen(fd, 16);
        thread = std::thread([this] {
            const std::string body =
                std::string("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                            "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
                            "<u:GetTransportInfoResponse xmlns:u=\"") +
                kAvt +
                "\"><CurrentTransportState>PLAYING</CurrentTransportState></u:GetTransportInfoResponse>"
                "</s:Body></s:Envelope>";
            const std::string answer =
                "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
            // The poll gives up after 20 ms so that stop is noticed soon even when nobody
            // connects.
            while (!stop) {
                pollfd p = {fd, POLLIN, 0};
                if (poll(&p, 1, 20) <= 0)
                    continue;
                int c = accept(fd, nullptr, nullptr);
                std::string data;
                char buffer[4096];
                // Finds the end of the request by its closing envelope tag and does not parse the
                // headers, so it depends on the client using the prefix "s". A silence of 1000 ms
                // or a closed connection ends the wait as well, and the answer is sent regardless.
                while (data.find("</s:Envelope>") == std::string::npos) {
                    pollfd q = {c, POLLIN, 0};
                    if (poll(&q, 1, 1000) <= 0)
                        break;
                    ssize_t n = read(c, buffer, sizeof buffer);
                    if (n <= 0)
                        break;
                    data.append(buffer, static_cast<size_t>(n));
                }
                (void)!write(c, answer.data(), answer.size());
                // One request per connection: each action has to connect anew.
                close(c);
            }
        });
    }
    ~SoapPeer()
    {
        // The thread uses fd until it ends, so the socket is closed only after the join. The
        // atomic flag is what makes the loop end.
        stop = true;
        thread.join();
        close(fd);
    }
    int port = 0;

private:
    int fd = -1;
    std::atomic<bool> stop{false};
    std::thread thread;
};

using Actions = ControlFixture;

TEST_F(Actions, AnswerGoesToTheListenerThatMadeTheAction)
{
    SoapPeer peer;
    Remote remote("127.0.0.1", peer.port);
    Listener mine;
    Listener other;
    // The actions below are made with id 5, so their answers belong to this listener and none to
    // the one with id 6.
    mine.SetListenerId(5);
    other.SetListenerId(6);
    listeners.Add(&mine);
    listeners.Add(&other);
    uint32_t first = 0;
    uint32_t second = 0;
    {
        // Released before the wait below. The tasks run under this lock, so holding it while
        // waiting would keep the answers from ever arriving.
        DlanAutoMutex guard(&g_pStackLock);
        for (uint32_t *handle : {&first, &second}) {
            // A raw pointer because a successful InvokeAction takes the action over. Only when the
            // call fails does it stay with the caller, as in the last part of this test.
            Action *a = Action::NewCopy(*remote.service->FindAction("GetTransportInfo"), 5);
            a->SetArgumentValue("InstanceID", "0");
            ASSERT_EQ(control->InvokeAction(a, 1, nullptr, handle), 0);
        }
    }
    // The device holds each task, so each action has a task of its own.
    EXPECT_NE(first, 0u);
    EXPECT_NE(second, 0u);
    EXPECT_NE(first, second);
    ASSERT_TRUE(WaitFor([&] { return mine.Answers().size() == 2; }, 5000));
    for (const auto &answer : mine.Answers()) {
        EXPECT_EQ(answer.first, 0);
        EXPECT_EQ(answer.second, "PLAYING");
    }
    EXPECT_TRUE(other.Answers().empty());

    // A service without device cannot be invoked; the caller keeps the action.
    std::unique_ptr<Service> loose(Service::New(nullptr, kAvt, kAvtId));
    // Held by a unique_ptr because the call is expected to fail, which leaves the action for the
    // test to free.
    std::unique_ptr<Action> a(Action::New("Play", loose.get(), 5));
    EXPECT_EQ(control->InvokeAction(a.get(), 1, nullptr, nullptr), -10200);
    DlanAutoMutex guard(&g_pStackLock);
    remote.device.reset(); // with the tasks it holds
}

TEST_F(Actions, CancelByHandle)
{
    Remote remote("127.0.0.1", 9); // nothing listens: the task fails at once or is cancelled first
    uint32_t handle = 0;
    // Held for the whole sequence so that the timer thread cannot run the task between the steps
    // and change what the checks see.
    DlanAutoMutex guard(&g_pStackLock);
    Action *a = Action::NewCopy(*remote.service->FindAction("GetTransportInfo"), 5);
    ASSERT_EQ(control->InvokeAction(a, 1, nullptr, &handle), 0);
    EXPECT_EQ(control->IsTaskCancelled(handle), 0);
    EXPECT_EQ(control->CancelTask(handle), 0);
    EXPECT_EQ(control->IsTaskCancelled(handle), 1);
    EXPECT_EQ(control->CancelTask(handle + 1000), -10200); // a handle never given out
    // Cancelling only marks the task, and this call removes it. Afterwards IsTaskCancelled returns
    // 0 again, so a 0 means either a task that is not cancelled or a handle no longer known.
    // CancelTask tells the two apart by failing with -10200.
    EXPECT_EQ(control->DeleteCancelledTasks(), 0);
    EXPECT_EQ(control->IsTaskCancelled(handle), 0);
    EXPECT_EQ(control->CancelTask(handle), -10200); // gone now
    // The cancelled task was the only one, so the manager must be empty and hold nothing that
    // belongs to the device reset next.
    EXPECT_EQ(manager.GetCount(), 0);
    remote.device.reset();
}

} // namespace
