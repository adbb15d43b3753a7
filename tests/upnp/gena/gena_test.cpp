// GENA: subscription records and their keepers, the renewal timer, the
// CALLBACK policy, and a hosted service taking SUBSCRIBE, renewal and
// UNSUBSCRIBE and sending its NOTIFY requests, received here as host 1 of
// the test LAN.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "waitfor.h"
#include "baseutility/uhttpmessage.h"
#include "baseutility/umemorystream.h"
#include "baseutility/uri.h"
#include "baseutility/utaskmanager.h"
#include "netns.h"
#include "timer/threadtimer.h"
#include "upnp/description/eventsubscriber.h"
#include "upnp/description/service.h"
#include "upnp/gena/serviceeventtask.h"
#include "upnp/description/statevariable.h"

namespace
{

// Tests event subscriptions from both ends. Hosted builds a service from SCPD text and hands it
// SUBSCRIBE callbacks that point at NotifyReceiver, whose thread accepts the NOTIFY connections
// and stores the raw text for the tests to take apart with Header and Body. Sending happens in the
// background, so the tests wait on the receiver's count before they look at a message, and they do
// so without the stack lock, which the timer thread needs. This constant enters the test LAN
// during static initialisation, before a test runs, and the hosted tests assert it first.
const bool kInLan = velto::test::EnterTestLan(2);
constexpr char kLocal[] = "10.77.0.1";

// A null pointer and an empty string both give "", so a header that is missing from a response
// compares equal to "".
std::string S(const UString *s)
{
    return s && s->c_str() ? s->c_str() : "";
}
std::string S(const UString &s)
{
    return S(&s);
}

using velto::test::WaitFor;

uint32_t Ip(const char *text)
{
    in_addr a = {};
    inet_pton(AF_INET, text, &a);
    return ntohl(a.s_addr);
}

// ------------------------------------------------ records and keepers

TEST(EventSubscriber, KeepersStayInStepWhicheverGoesFirst)
{
    auto keeperA = std::make_unique<EventSubscriberKeeper>();
    auto keeperB = std::make_unique<EventSubscriberKeeper>();
    // Passing a keeper to New already registers the subscriber there, which is why the count below
    // is 1 without a call to AddSubscriber.
    EventSubscriber *s = EventSubscriber::New(nullptr, keeperA.get(), "sid-1", 300, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(keeperA->GetSubscriberCount(), 1);
    EXPECT_EQ(keeperB->AddSubscriber(s), 0);
    // Adding the same subscriber again succeeds but makes no second entry, so the count stays at
    // 1.
    EXPECT_EQ(keeperB->AddSubscriber(s), 0);
    EXPECT_EQ(keeperB->GetSubscriberCount(), 1);
    keeperB.reset(); // the subscriber forgets it
    delete s;        // and leaves the other
    EXPECT_EQ(keeperA->GetSubscriberCount(), 0);
    EXPECT_EQ(keeperA->AddSubscriber(nullptr), -10200);
}

TEST(EventSubscriber, TimeoutArithmetic)
{
    struct Case {
        int64_t seconds;
        int64_t timeoutSeconds;
        bool never;
    };
    // The stored timeout is the granted time less a 30 second margin: 1800 gives 1770 and 300
    // gives 270. The infinite grant of -1 goes through the same subtraction to -31, and it is the
    // expire time of 0 that marks it as never lapsing.
    for (const Case &c : std::vector<Case>{{1800, 1770, false}, {300, 270, false}, {-1, -31, true}}) {
        std::unique_ptr<EventSubscriber> s(EventSubscriber::New(nullptr, nullptr, "x", c.seconds, nullptr));
        EXPECT_EQ(s->GetTimeoutSeconds(), c.timeoutSeconds) << c.seconds;
        EXPECT_EQ(s->GetExpireTime() == 0, c.never) << c.seconds;
        if (!c.never) {
            // The clock is read after the subscriber was made, so its expire time lies no later
            // than now plus the timeout. One extra second in the second check puts that moment
            // surely past it.
            uint64_t now = UpnpNowMs();
            EXPECT_FALSE(s->IsExpired(now));
            EXPECT_TRUE(s->IsExpired(now + static_cast<uint64_t>(c.timeoutSeconds + 1) * 1000));
        }
        // No control point: no renewal timer.
        EXPECT_FALSE(s->HasTimer());
    }
    // 30 s or less lapses at once.
    std::unique_ptr<EventSubscriber> s(EventSubscriber::New(nullptr, nullptr, "x", 30, nullptr));
    // 30 less the margin of 30 leaves nothing, so expiry falls on the moment of creation and a
    // clock reading within the same millisecond has to count as expired.
    EXPECT_TRUE(s->IsExpired(UpnpNowMs()));
}

// Records renewal calls, which arrive on the timer thread while the test polls from its own. The
// counter is atomic and goes up last, so a test that has seen a call finds the two plain fields
// filled in.
class CountingRenewer : public MSubscriptionRenewer
{
public:
    int32_t Subscribe(Service *service, int32_t unsubscribe, MSubscriberHost *, int32_t) override
    {
        lastService = service;
        lastUnsubscribe = unsubscribe;
        ++calls;
        return 0;
    }
    std::atomic<int> calls{0};
    Service *lastService = nullptr;
    int32_t lastUnsubscribe = -1;
};

TEST(EventSubscriber, RenewsAtHalfIntervalAndNeverAfterDeletion)
{
    // Declared before the service and the subscriber so that it outlives both; the subscriber's
    // timer calls into it.
    CountingRenewer renewer;
    std::unique_ptr<Service> service(Service::New(nullptr, "urn:x:service:Y:1", "urn:x:serviceId:Y"));
    EventSubscriber *s = EventSubscriber::New(nullptr, service.get(), "uuid:abc", -1, &renewer);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->HasTimer()); // infinite: nothing to renew
    {
        DlanAutoMutex guard(&g_pStackLock);
        // 31 less the 30 second margin leaves 1 second, and half of that is the timer period. This
        // is also the step that starts the timer, since the infinite subscription had none.
        s->SetTimeout(31); // interval 1000 ms: renewal every 500 ms
    }
    EXPECT_TRUE(s->HasTimer());
    // Two calls are needed to show that the timer repeats; one would also come from a timer that
    // fires once. At 500 ms apart they fit well inside the 3 seconds.
    EXPECT_TRUE(WaitFor([&] { return renewer.calls.load() >= 2; }, 3000));
    EXPECT_EQ(renewer.lastService, service.get());
    EXPECT_EQ(renewer.lastUnsubscribe, 0);
    {
        // Deleting under the stack lock keeps the timer thread from being in the middle of a
        // renewal for this subscriber.
        DlanAutoMutex guard(&g_pStackLock);
        delete s;
    }
    int after = renewer.calls.load();
    // 1200 ms spans more than two periods of 500 ms, so a timer that survived the deletion would
    // raise the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(renewer.calls.load(), after);
    EXPECT_EQ(service->GetSubscriberCount(), 0);
}

// ------------------------------------------------------- hosted service

// Accepts connections on 10.77.0.1 and keeps every request it reads whole.
class NotifyReceiver
{
public:
    // Binds to port 0 so that the system picks a free port, then reads the choice back with
    // getsockname for Url to use. The socket listens before the thread starts, so a connection
    // made at once waits in the backlog. Starting the thread in the body means that the mutex and
    // the list, declared after it, already exist.
    NotifyReceiver()
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(Ip(kLocal));
        bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
        listen(fd, 16);
        thread = std::thread([this] { Loop(); });
    }
    ~NotifyReceiver()
    {
        // The order matters: the flag ends Loop, join waits for it, and the socket is closed once
        // nobody polls it. An idle loop notices the flag within 50 ms; one still waiting for the
        // rest of a request can take about 5 seconds.
        stop = true;
        thread.join();
        close(fd);
    }
    std::string Url(const char *path = "/cb") const
    {
        return "http://" + std::string(kLocal) + ":" + std::to_string(port) + path;
    }
    // Returns a copy made under the mutex, so the caller can keep reading it while the thread
    // appends more.
    std::vector<std::string> Requests()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return requests;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return requests.size();
    }

    int port = 0;

private:
    // Serves one connection at a time and takes one request from each, so the stored order is the
    // order of acceptance. The 50 ms poll is there to look at the stop flag again when nobody
    // connects.
    void Loop()
    {
        while (!stop) {
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            int c = accept(fd, nullptr, nullptr);
            if (c < 0)
                continue;
            std::string data;
            char buffer[4096];
            // A request may arrive in several pieces, so reading goes on until Complete is
            // satisfied. The limit of 100 rounds of up to 50 ms bounds the wait for a silent peer
            // at about 5 seconds.
            for (int rounds = 0; rounds < 100 && !Complete(data); ++rounds) {
                pollfd q = {c, POLLIN, 0};
                if (poll(&q, 1, 50) <= 0)
                    continue;
                ssize_t n = read(c, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                data.append(buffer, static_cast<size_t>(n));
            }
            const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
            (void)!write(c, answer, sizeof answer - 1);
            close(c);
            // The request is stored after the answer is written and the connection closed. One
            // that broke off early is stored too, so a test fails on its content and not on a
            // timeout.
            std::lock_guard<std::mutex> lock(mutex);
            requests.push_back(data);
        }
    }
    // Whole means the header block, its 4-byte blank line and the announced body: with the blank
    // line at offset 200 and a length of 300, that is 504 bytes. Without a Content-Length the body
    // counts as empty. The name is matched with exact case and one space, 16 characters in all.
    static bool Complete(const std::string &data)
    {
        size_t end = data.find("\r\n\r\n");
        if (end == std::string::npos)
            return false;
        size_t at = data.find("Content-Length: ");
        size_t length = at == std::string::npos ? 0 : std::stoul(data.substr(at + 16));
        return data.size() >= end + 4 + length;
    }

    int fd = -1;
    std::atomic<bool> stop{false};
    std::thread thread;
    std::mutex mutex;
    std::vector<std::string> requests;
};

std::string Header(const std::string &message, const std::string &name)
{
    size_t at = message.find("\r\n" + name + ": ");
    if (at == std::string::npos)
        return "<none>";
    at += name.size() + 4;
    return message.substr(at, message.find("\r\n", at) - at);
}

std::string Body(const std::string &message)
{
    size_t at = message.find("\r\n\r\n");
    return at == std::string::npos ? "" : message.substr(at + 4);
}

// Two variables are evented and two are not. Volume stands for those that reach subscribers inside
// LastChange, and the A_ARG_TYPE_ one for those left out of events altogether.
constexpr char kScpd[] = R"(<?xml version="1.0"?>
<scpd xmlns="urn:schemas-upnp-org:service-1-0">
  <specVersion><major>1</major><minor>0</minor></specVersion>
  <actionList><action><name>GetVolume</name><argumentList>
    <argument><name>CurrentVolume</name><direction>out</direction><relatedStateVariable>Volume</relatedStateVariable></argument>
  </argumentList></action></actionList>
  <serviceStateTable>
    <stateVariable sendEvents="yes"><name>LastChange</name><dataType>string</dataType></stateVariable>
    <stateVariable sendEvents="yes"><name>SystemUpdateID</name><dataType>ui4</dataType></stateVariable>
    <stateVariable sendEvents="no"><name>Volume</name><dataType>ui2</dataType></stateVariable>
    <stateVariable sendEvents="no"><name>A_ARG_TYPE_InstanceID</name><dataType>ui4</dataType></stateVariable>
  </serviceStateTable>
</scpd>)";

// A hosted service with its own task manager; everything the timer thread
// also touches is used under the global stack lock.
struct Hosted {
    UTaskManager manager;
    std::unique_ptr<Service> service;

    explicit Hosted(const char *scpd = kScpd)
        : service(Service::New(nullptr, "urn:schemas-upnp-org:service:RenderingControl:1",
                               "urn:upnp-org:serviceId:RenderingControl"))
    {
        std::unique_ptr<UMemoryStream> in(
            UMemoryStream::NewCopy(scpd, static_cast<int32_t>(std::strlen(scpd))));
        EXPECT_EQ(service->SetSCPDXML(in.get()), 0);
        // Values are set before anyone subscribes, so the initial event has known content to
        // compare with.
        service->SetStateVariableValue("Volume", "42");
        service->SetStateVariableValue("SystemUpdateID", "7");
        service->SetStateVariableValue("A_ARG_TYPE_InstanceID", "0");
    }
    ~Hosted()
    {
        // The service goes before the tasks of the manager it was given, and one hold of the lock
        // covers both, so the timer thread cannot run between the two steps.
        DlanAutoMutex guard(&g_pStackLock);
        service.reset();
        manager.DeleteAll();
    }
    // The status and headers of a SUBSCRIBE answer.
    struct Answer {
        int32_t rc;
        int32_t status;
        std::string sid;
        std::string timeout;
    };
    Answer Subscribe(const std::string &callback, int32_t seconds = 300)
    {
        std::unique_ptr<UHttpResponse> response(UHttpResponse::New(200, "OK", "HTTP/1.1"));
        DlanAutoMutex guard(&g_pStackLock);
        Answer a;
        a.rc = service->ProcessNewSubscription(&manager, callback.c_str(), seconds, response.get(), kLocal);
        a.status = response->GetStatus();
        a.sid = S(response->GetHeaders().GetValue("SID"));
        a.timeout = S(response->GetHeaders().GetValue("TIMEOUT"));
        return a;
    }
    // Index 0 is the oldest subscription still held. The pointer stays the service's, so callers
    // hold the stack lock while they use it.
    EventSubscriber *Subscriber(int i)
    {
        return static_cast<EventSubscriber *>(service->GetSubscribers().GetAt(i));
    }
};

TEST(HostedSubscription, InitialNotifyCarriesEventedVariablesAndLastChange)
{
    ASSERT_TRUE(kInLan);
    NotifyReceiver receiver;
    Hosted hosted;
    Hosted::Answer a = hosted.Subscribe("<" + receiver.Url("/dev/cb") + ">");
    ASSERT_EQ(a.rc, 0);
    EXPECT_EQ(a.status, 200);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The size check below adds the 36 characters of a UUID to the 5 of "uuid:".
    EXPECT_EQ(a.sid.rfind("uuid:", 0), 0u);
    EXPECT_EQ(a.sid.size(), 5u + 36u);
    EXPECT_EQ(a.timeout, "Second-300");
    ASSERT_TRUE(WaitFor([&] { return receiver.Count() >= 1; }, 5000));

    std::string notify = receiver.Requests()[0];
    EXPECT_EQ(notify.rfind("NOTIFY /dev/cb HTTP/1.1\r\n", 0), 0u) << notify;
    EXPECT_EQ(Header(notify, "NT"), "upnp:event");
    EXPECT_EQ(Header(notify, "NTS"), "upnp:propchange");
    EXPECT_EQ(Header(notify, "SID"), a.sid);
    EXPECT_EQ(Header(notify, "SEQ"), "0");
    // The client task completes it with the charset.
    EXPECT_EQ(Header(notify, "Content-Type").rfind("text/xml", 0), 0u);
    // Only evented variables are properties; LastChange carries the others
    // but not the A_ARG_TYPE_ ones, as escaped XML.
    EXPECT_EQ(Body(notify),
              "<e:propertyset xmlns:e=\"urn:schemas-upnp-org:event-1-0\">\n"
              "  <e:property>\n"
              "    <LastChange>&lt;Event&gt;&#xA;  &lt;InstanceID val=&quot;0&quot;&gt;&#xA;"
              "    &lt;Volume val=&quot;42&quot;/&gt;&#xA;  &lt;/InstanceID&gt;&#xA;&lt;/Event&gt;"
              "</LastChange>\n"
              "  </e:property>\n"
              "  <e:property>\n"
              "    <SystemUpdateID>7</SystemUpdateID>\n"
              "  </e:property>\n"
              "</e:propertyset>");
    {
        DlanAutoMutex guard(&g_pStackLock);
        // The number kept is the one for the next event: 0 went out with the initial NOTIFY, so 1
        // is waiting.
        EXPECT_EQ(hosted.Subscriber(0)->GetSeq(), 1u);
        // The initial event does not stay queued for everyone else.
        EXPECT_EQ(hosted.service->GetEventQueue().GetSize(), 0);
        EXPECT_NE(hosted.service->GetEventTask(), nullptr);
    }
}

TEST(HostedSubscription, QueuedEventGoesToEverySubscriberWithRisingSeq)
{
    ASSERT_TRUE(kInLan);
    NotifyReceiver receiver;
    Hosted hosted;
    ASSERT_EQ(hosted.Subscribe("<" + receiver.Url("/one") + "><" + receiver.Url("/two") + ">").rc, 0);
    // Waiting for the initial event first fixes the order in the receiver: entry 0 is that event
    // and entry 1 the one queued below.
    ASSERT_TRUE(WaitFor([&] { return receiver.Count() >= 1; }, 5000));
    {
        DlanAutoMutex guard(&g_pStackLock);
        EXPECT_EQ(hosted.Subscriber(0)->GetCallbackUrls().GetSize(), 2);
        // The event task sends what UpdateLastChange queues.
        hosted.service->SetStateVariableValue("Volume", "10");
        UPtrArray changed;
        changed.Add(hosted.service->FindStateVariable("Volume"));
        EXPECT_EQ(hosted.service->UpdateLastChange(changed), 0);
        // The lock has been held since the event was queued, so the event task cannot have taken
        // it out yet.
        EXPECT_EQ(hosted.service->GetEventQueue().GetSize(), 1);
    }
    ASSERT_TRUE(WaitFor([&] { return receiver.Count() >= 2; }, 5000));
    std::vector<std::string> r = receiver.Requests();
    // Both events went to the first callback only.
    EXPECT_EQ(r[1].rfind("NOTIFY /one HTTP/1.1", 0), 0u);
    EXPECT_EQ(Header(r[1], "SEQ"), "1");
    EXPECT_NE(Body(r[1]).find("&lt;Volume val=&quot;10&quot;/&gt;"), std::string::npos);
    // A queued event carries what changed and not the full set of evented variables, so
    // SystemUpdateID, part of the initial event, is absent here.
    EXPECT_EQ(Body(r[1]).find("SystemUpdateID"), std::string::npos);
}

TEST(HostedSubscription, RefusedCallbacks)
{
    ASSERT_TRUE(kInLan);
    Hosted hosted;
    const std::string tooLong = "<http://10.77.0.5:8080/" + std::string(1100, 'a') + ">";
    const std::vector<std::string> refused = {
        "http://10.77.0.5:8080/cb",   // no angle brackets
        "<http://10.77.0.5/cb>",      // no port
        "<http://10.78.0.5:8080/cb>", // off the arrival subnet
        "<http://127.0.0.1:8080/cb>", // our loopback services
        "<http://localhost:8080/cb>", // a name we would have to resolve
        "<https://10.77.0.5:8443/cb>", "<>", tooLong,
    };
    for (const std::string &callback : refused) {
        Hosted::Answer a = hosted.Subscribe(callback);
        EXPECT_EQ(a.rc, -10200) << callback.substr(0, 60);
        EXPECT_EQ(a.status, 412) << callback.substr(0, 60);
        EXPECT_EQ(a.sid, "") << callback.substr(0, 60);
    }
    EXPECT_EQ(hosted.service->GetSubscriberCount(), 0);
    // A refused URL beside an acceptable one is just left out.
    NotifyReceiver receiver;
    // Subscribing succeeds as long as one URL in the list is acceptable; the loopback one is
    // dropped and the count below is 1, not 2.
    ASSERT_EQ(hosted.Subscribe("<http://127.0.0.1:9/><" + receiver.Url() + ">").rc, 0);
    DlanAutoMutex guard(&g_pStackLock);
    ASSERT_EQ(hosted.Subscriber(0)->GetCallbackUrls().GetSize(), 1);
}

TEST(HostedSubscription, ServiceWithoutEventedVariablesRefuses)
{
    ASSERT_TRUE(kInLan);
    std::string scpd = kScpd;
    // Each pass turns one 16-character match into text that no longer matches, so the loop ends
    // after the two evented variables.
    for (size_t at; (at = scpd.find("sendEvents=\"yes\"")) != std::string::npos;)
        scpd.replace(at, 16, "sendEvents=\"no\"");
    Hosted hosted(scpd.c_str());
    NotifyReceiver receiver;
    Hosted::Answer a = hosted.Subscribe("<" + receiver.Url() + ">");
    EXPECT_EQ(a.rc, -10200);
    // The callback itself is acceptable here, so the 412 comes from the service having nothing to
    // send.
    EXPECT_EQ(a.status, 412);
    EXPECT_EQ(hosted.service->GetSubscriberCount(), 0);
}

TEST(HostedSubscription, AtMostOneHundredSubscribers)
{
    ASSERT_TRUE(kInLan);
    Hosted hosted;
    // Nobody listens on port 9 of host 2 (and the other addresses hold no
    // host): the NOTIFYs fail in the background. Each callback host takes
    // its share, so the hundred come from several.
    auto callback = [](int i) {
        const int host = i / Service::kMaxSubscribersPerHost;
        return "<http://10.77.0." + std::to_string(host == 0 ? 2 : 100 + host) + ":9/cb>";
    };
    for (int i = 0; i < Service::kMaxSubscribers; ++i)
        ASSERT_EQ(hosted.Subscribe(callback(i)).rc, 0) << i;
    // Host .99 is not used by the loop, so its own share is untouched and the refusal can come
    // only from the total. A full service answers 500, where an unacceptable callback gets 412.
    Hosted::Answer a = hosted.Subscribe("<http://10.77.0.99:9/cb>");
    EXPECT_EQ(a.rc, -10200);
    EXPECT_EQ(a.status, 500);
    EXPECT_EQ(hosted.service->GetSubscriberCount(), Service::kMaxSubscribers);
}

// One callback host cannot take every place: past its share it gets 500,
// and another host still gets in.
TEST(HostedSubscription, EachCallbackHostHasItsShare)
{
    ASSERT_TRUE(kInLan);
    Hosted hosted;
    // The port differs each time while the host stays the same, so the share is seen to count by
    // address and not by whole URL.
    for (int i = 0; i < Service::kMaxSubscribersPerHost; ++i)
        ASSERT_EQ(hosted.Subscribe("<http://10.77.0.2:" + std::to_string(9 + i) + "/cb>").rc, 0) << i;
    // Other ports and paths of the same host count for it.
    for (const char *callback : {"<http://10.77.0.2:9/cb>", "<http://10.77.0.2:80/other>"}) {
        Hosted::Answer a = hosted.Subscribe(callback);
        EXPECT_EQ(a.rc, -10200) << callback;
        EXPECT_EQ(a.status, 500) << callback;
        EXPECT_EQ(a.sid, "") << callback;
    }
    EXPECT_EQ(hosted.Subscribe("<http://10.77.0.3:9/cb>").rc, 0);
    EXPECT_EQ(hosted.service->GetSubscriberCount(), Service::kMaxSubscribersPerHost + 1);
    // A cancelled subscription frees its place.
    {
        DlanAutoMutex guard(&g_pStackLock);
        // The subscriber keeps its SID without the "uuid:" prefix, and cancelling expects that
        // bare form. The enclosing block releases the lock before Subscribe takes it again.
        const std::string sid = S(hosted.Subscriber(0)->GetSid());
        std::unique_ptr<UHttpResponse> response(UHttpResponse::New(200, "OK", "HTTP/1.1"));
        ASSERT_EQ(hosted.service->ProcessCancelSubscription(sid.c_str(), response.get()), 0);
    }
    EXPECT_EQ(hosted.Subscribe("<http://10.77.0.2:9/cb>").rc, 0);
}

TEST(HostedSubscription, RenewCancelAndExpiry)
{
    ASSERT_TRUE(kInLan);
    NotifyReceiver receiver;
    Hosted hosted;
    Hosted::Answer first = hosted.Subscribe("<" + receiver.Url() + ">", 300);
    Hosted::Answer forever = hosted.Subscribe("<" + receiver.Url() + ">", -1);
    ASSERT_EQ(first.rc, 0);
    ASSERT_EQ(forever.rc, 0);
    EXPECT_NE(first.sid, forever.sid);
    // An infinite grant is written as -1 read as an unsigned 32-bit number.
    EXPECT_EQ(forever.timeout, "Second-4294967295");
    // Answers carry "uuid:" before the SID, but renewing and cancelling take it without, so the
    // first 5 characters are cut off.
    const std::string sid = first.sid.substr(5);

    DlanAutoMutex guard(&g_pStackLock);
    std::unique_ptr<UHttpResponse> response(UHttpResponse::New(200, "OK", "HTTP/1.1"));
    EXPECT_EQ(hosted.service->RenewSubscription(sid.c_str(), 1800, response.get()), 0);
    EXPECT_EQ(S(response->GetHeaders().GetValue("SID")), first.sid);
    EXPECT_EQ(S(response->GetHeaders().GetValue("TIMEOUT")), "Second-1800");
    // Renewal restarts the time with the new grant, less the same 30 seconds: 1800 gives 1770.
    EXPECT_EQ(hosted.Subscriber(0)->GetTimeoutSeconds(), 1770);

    // SIDs compare with case; an unknown one is 412.
    std::string upper = sid;
    for (char &c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The three calls run in order while the list is built, before the loop body, and they share
    // one response.
    for (int32_t rc : {hosted.service->RenewSubscription(upper.c_str(), 300, response.get()),
                       hosted.service->ProcessCancelSubscription(upper.c_str(), response.get()),
                       hosted.service->ProcessCancelSubscription(nullptr, response.get())}) {
        EXPECT_EQ(rc, -10200);
        EXPECT_EQ(response->GetStatus(), 412);
    }
    EXPECT_EQ(hosted.service->GetSubscriberCount(), 2);

    // Lapsed subscriptions go; an infinite one stays.
    EXPECT_EQ(hosted.service->DropExpiredSubscribers(UpnpNowMs() + 1771 * 1000), 0);
    // The first subscription has 1770 seconds left, so a clock set 1771 seconds ahead is just past
    // it. The other has no expire time to pass.
    ASSERT_EQ(hosted.service->GetSubscriberCount(), 1);
    EXPECT_EQ("uuid:" + S(hosted.Subscriber(0)->GetSid()), forever.sid);
    EXPECT_EQ(hosted.service->ProcessCancelSubscription(forever.sid.substr(5).c_str(), response.get()), 0);
    EXPECT_EQ(hosted.service->GetSubscriberCount(), 0);
}

TEST(HostedSubscription, SeqWrapsToOne)
{
    ASSERT_TRUE(kInLan);
    NotifyReceiver receiver;
    Hosted hosted;
    ASSERT_EQ(hosted.Subscribe("<" + receiver.Url() + ">").rc, 0);
    ASSERT_TRUE(WaitFor([&] { return receiver.Count() >= 1; }, 5000));
    // The first pair crosses the signed 32-bit limit and shows that the number is unsigned. The
    // second is the largest value, after which comes 1: 0 is kept for the initial event.
    const std::vector<std::pair<uint32_t, uint32_t>> steps = {{2147483647u, 2147483648u}, {4294967295u, 1u}};
    size_t expected = 1;
    for (const auto &step : steps) {
        {
            // The lock covers just the change and the send, and is released before the wait so
            // that delivery can go on.
            DlanAutoMutex guard(&g_pStackLock);
            EventSubscriber *s = hosted.Subscriber(0);
            s->SetSeq(step.first);
            ASSERT_EQ(s->Notify(hosted.service->GetStateVariables()), 0);
            EXPECT_EQ(s->GetSeq(), step.second);
        }
        ++expected;
        ASSERT_TRUE(WaitFor([&] { return receiver.Count() >= expected; }, 5000));
        // The message carries the number as it was before Notify moved it on. Waiting in each step
        // makes the last entry the one just sent.
        EXPECT_EQ(Header(receiver.Requests().back(), "SEQ"), std::to_string(step.first));
    }
}

} // namespace
