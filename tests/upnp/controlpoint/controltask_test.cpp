// The control point's invoke and subscribe tasks against a small HTTP peer
// on loopback: the POST they send, the answers they report, the pending-action
// rules, and the time limits that end a silent exchange.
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
#include "baseutility/uhttpmessage.h"
#include "baseutility/umemorystream.h"
#include "baseutility/uri.h"
#include "baseutility/utaskmanager.h"
#include "platform_dependence/posix/mos.h"
#include "timer/threadtimer.h"
#include "upnp/description/action.h"
#include "upnp/description/argument.h"
#include "upnp/controlpoint/ctrlpointinvokeactiontask.h"
#include "upnp/controlpoint/ctrlpointsubscribeeventtask.h"
#include "upnp/controlpoint/mctrlpointtaskowner.h"
#include "upnp/description/service.h"
#include "upnp/soap/soapreader.h"

namespace
{

// Turns a null string object or a null buffer into "", since building a std::string from a null
// pointer is undefined.
std::string S(const UString *s)
{
    return s && s->c_str() ? s->c_str() : "";
}
std::string S(const UString &s)
{
    return S(&s);
}

using velto::test::WaitFor;

// An HTTP peer on 127.0.0.1: answers every request with the given text, or
// reads it and never answers.
class Peer
{
public:
    // Listening starts before the thread does, and the port is read back before the constructor
    // returns, so Url() can be used at once. The thread is started in the body, not in the
    // initializer list, because mutex, requests and held are declared after it and must exist
    // before Loop() touches them.
    explicit Peer(std::string answer, bool silent = false) : answer(std::move(answer)), silent(silent)
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in the address is still zero here, which lets the system pick a free one;
        // getsockname() then tells which it was. Fixed ports could collide between test runs.
        bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
        listen(fd, 16);
        thread = std::thread([this] { Loop(); });
    }
    // The order matters: Loop() uses fd and held without a lock, so both may be touched here only
    // after join().
    ~Peer()
    {
        stop = true;
        thread.join();
        for (int c : held)
            close(c);
        close(fd);
    }
    // Returns a copy taken under the lock, as Loop() may append while a test is still looking at
    // the result.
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
    std::string Url(const char *path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

    uint16_t port = 0;

private:
    // Serves one connection at a time and takes one request from it. Both polls use short
    // timeouts, so a set stop flag is noticed soon even if nobody connects.
    void Loop()
    {
        while (!stop) {
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            int c = accept(fd, nullptr, nullptr);
            if (c < 0)
                continue;
            std::string data;
            char buffer[4096];
            // At most 100 rounds of 20 ms, so a client that sends nothing more holds the loop for
            // about two seconds. Whatever has arrived by then is recorded, complete or not.
            for (int rounds = 0; rounds < 100 && !Complete(data); ++rounds) {
                pollfd q = {c, POLLIN, 0};
                if (poll(&q, 1, 20) <= 0)
                    continue;
                ssize_t n = read(c, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                data.append(buffer, static_cast<size_t>(n));
            }
            {
                // Recorded before the answer is written, so a test that has seen the report of an
                // answered exchange can rely on the request being in the list.
                std::lock_guard<std::mutex> lock(mutex);
                requests.push_back(data);
            }
            if (silent) {
                // The socket stays open on purpose: closing it would show the client an end of
                // stream, and the exchange would end through that instead of through its time
                // limit.
                held.push_back(c);
                continue;
            }
            (void)!write(c, answer.data(), answer.size());
            close(c);
        }
    }
    // Tells whether the header block and the announced body have arrived. If the blank line starts
    // at offset 100 and the header says "Content-Length: 20", 100 + 4 + 20 = 124 bytes are needed.
    // Without that header the body counts as empty. The search is case-sensitive.
    static bool Complete(const std::string &data)
    {
        size_t end = data.find("\r\n\r\n");
        if (end == std::string::npos)
            return false;
        size_t at = data.find("Content-Length: ");
        // A match beyond the blank line belongs to the body and is ignored. 16 is the length of
        // "Content-Length: ", and stoul() stops at the carriage return after the digits.
        size_t length = at == std::string::npos || at > end ? 0 : std::stoul(data.substr(at + 16));
        return data.size() >= end + 4 + length;
    }

    std::string answer;
    bool silent;
    int fd = -1;
    // Atomic because the destructor sets it on the test's thread while Loop() reads it on its own.
    std::atomic<bool> stop{false};
    std::thread thread;
    std::mutex mutex;
    // Guarded by mutex.
    std::vector<std::string> requests;
    // Connections left unanswered by a silent peer. Loop() fills it without the lock, and the
    // destructor reads it after the join.
    std::vector<int> held;
};

// extra holds whole header lines, each with its own "\r\n", because Content-Length is appended
// directly behind it. A missing line end would merge the two headers into one.
std::string HttpAnswer(int status, const std::string &reason, const std::string &body,
                       const std::string &extra = "")
{
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: text/xml\r\n" + extra +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

constexpr char kRc[] = "urn:schemas-upnp-org:service:RenderingControl:1";

// The volume goes into the XML as it stands, without escaping, so pass plain text such as "33".
// The element name matches the out argument that NewAction() creates and Owner reads back.
std::string VolumeAnswer(const char *volume)
{
    return std::string(
               "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
               "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
               "<u:GetVolumeResponse xmlns:u=\"") +
           kRc + "\"><CurrentVolume>" + volume +
           "</CurrentVolume></u:GetVolumeResponse></s:Body></s:Envelope>";
}

// Used for both kinds of answer. For a subscription, errorCode carries the HTTP status, volume the
// SID header, tag the caller value, and action stays empty.
struct Report {
    int32_t result;
    uint32_t errorCode;
    std::string action;
    std::string volume; // read from the body by the SOAP reader
    int32_t tag;
    uint64_t thread;
};

// Stands in for the control point: keeps every report, reads the body the
// way the control point does.
class Owner : public MCtrlPointTaskOwner
{
public:
    int32_t ProcessActionResponse(int32_t result, UInputStream *body, Action *action, int32_t tag,
                                  UTaskBase *) override
    {
        // A separate variable, because the reader can replace the transport result with what it
        // finds in the body: a fault with errorCode 402 ends up as result 402 in the report.
        int32_t heard = result;
        SoapReader::ReadActionResponse(*action, body, heard);
        UString volume;
        action->GetArgumentValue("CurrentVolume", volume);
        std::lock_guard<std::mutex> lock(mutex);
        reports.push_back(
            {heard, action->GetErrorCode(), S(action->GetName()), S(volume), tag, MGetCurrentThreadId()});
        return 0;
    }
    // A failed exchange may come without a response; it is then stored with status 0 and an empty
    // SID.
    int32_t ProcessSubscribeResponse(int32_t result, UHttpResponse *response, Service *, MSubscriberHost *,
                                     int32_t caller) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        subscribeReports.push_back({result, response ? static_cast<uint32_t>(response->GetStatus()) : 0u, "",
                                    response ? S(response->GetHeaders().GetValue("SID")) : "", caller,
                                    MGetCurrentThreadId()});
        return 0;
    }
    // The tasks list is not covered by mutex; the test that reads it holds g_pStackLock.
    int32_t AddInvokeTask(UTaskBase *task) override
    {
        tasks.push_back(task);
        return 0;
    }
    int32_t RemoveInvokeTask(UTaskBase *task) override
    {
        // Walks from the newest entry down. The test i-- > 0 compares before it decrements, so
        // index 0 is still visited and the unsigned counter does not wrap inside the body. One
        // entry is removed, and an unknown task still gives 0.
        for (size_t i = tasks.size(); i-- > 0;) {
            if (tasks[i] == task) {
                tasks.erase(tasks.begin() + static_cast<long>(i));
                break;
            }
        }
        return 0;
    }
    const UString &GetUuid() const override { return uuid; }

    std::vector<Report> Reports()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return reports;
    }
    std::vector<Report> SubscribeReports()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return subscribeReports;
    }

    UString uuid;
    std::vector<UTaskBase *> tasks;

private:
    std::mutex mutex;
    std::vector<Report> reports;
    std::vector<Report> subscribeReports;
};

// Tasks receive pointers to owner and service, so they have to be gone before these members are
// destroyed. TearDown() sees to that, as it runs before the fixture's destructor.
struct Fixture : ::testing::Test {
    UTaskManager manager;
    Owner owner;
    std::unique_ptr<Service> service{Service::New(nullptr, kRc, "urn:upnp-org:serviceId:RenderingControl")};

    // Milliseconds, the first for an action exchange and the second for a subscription. Kept short
    // so that tests with a silent peer end quickly; the sleeps of 500 and 600 ms in the tests are
    // chosen to outlast them.
    void SetUp() override { CtrlPointTimeLimits::Set(400, 400); }
    void TearDown() override
    {
        {
            // Tasks are deleted under the stack lock. A test that takes this lock in its outermost
            // scope has released it by now, since its body has ended.
            DlanAutoMutex guard(&g_pStackLock);
            manager.DeleteAll();
        }
        CtrlPointTimeLimits::Restore();
    }
    // Builds one of two shapes: with a volume, a request carrying DesiredVolume as an in argument;
    // without one, a query with CurrentVolume as an out argument. The caller owns the result until
    // a task accepts it.
    Action *NewAction(const char *name, const char *volume = nullptr)
    {
        Action *a = Action::New(name, service.get(), 3);
        a->AddArgument(Argument::New("InstanceID", "in", nullptr, 0));
        a->AddArgument(Argument::New("Channel", "in", nullptr, 0));
        a->AddArgument(
            Argument::New(volume ? "DesiredVolume" : "CurrentVolume", volume ? "in" : "out", nullptr, 0));
        a->SetArgumentValue("InstanceID", "0");
        a->SetArgumentValue("Channel", "Master");
        if (volume)
            a->SetArgumentValue("DesiredVolume", volume);
        return a;
    }
    // Starts a task for the action, which belongs to the task from then on. The parsed URL is
    // freed on return, so the task cannot depend on that object. The returned pointer is not owned
    // by the caller and is good only while the task lives; tests that go on using it keep the
    // exchange open with a silent peer.
    CtrlPointInvokeActionTask *Invoke(const std::string &url, Action *action, int32_t tag,
                                      CTaskKeeper *keeper = nullptr)
    {
        std::unique_ptr<UUrl> u(UUrl::NewFromString(url.c_str(), 1, 80));
        DlanAutoMutex guard(&g_pStackLock);
        CtrlPointInvokeActionTask *task =
            CtrlPointInvokeActionTask::New(*u, &owner, action, tag, keeper, nullptr);
        EXPECT_NE(task, nullptr);
        EXPECT_EQ(manager.Visit(task, nullptr, 10), 0);
        return task;
    }
};

using InvokeTask = Fixture;

TEST_F(InvokeTask, PostsSoapRequestAndReportsAnswer)
{
    Peer peer(HttpAnswer(200, "OK", VolumeAnswer("33")));
    owner.uuid.Construct("dmc-1234");
    Action *action = NewAction("GetVolume");
    action->SetAccessPincode("4711");
    UMemoryStream *expected = nullptr;
    // The expected body is formatted before Invoke(), because afterwards the action belongs to the
    // task and may be in use on another thread.
    ASSERT_EQ(action->FormatSoapRequest(&expected), 0);
    std::unique_ptr<UMemoryStream> expectedOwner(expected);
    uint64_t size = 0;
    expected->GetSize(&size);
    std::string expectedBody(size, '\0');
    int32_t got = 0;
    expected->Read(expectedBody.data(), static_cast<int32_t>(size), &got);

    Invoke(peer.Url("/upnp/control/rc"), action, 17);
    ASSERT_TRUE(WaitFor([&] { return owner.Reports().size() == 1; }, 3000));
    Report r = owner.Reports()[0];
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.volume, "33");
    EXPECT_EQ(r.tag, 17);
    // The report must come from a thread other than the one that started the task.
    EXPECT_NE(r.thread, MGetCurrentThreadId());

    std::string request = peer.Requests().at(0);
    // The blank line is kept in head so that the last header, too, is followed by "\r\n" and the
    // rest of the request is exactly the body.
    const std::string head = request.substr(0, request.find("\r\n\r\n") + 4);
    EXPECT_EQ(head.rfind("POST /upnp/control/rc HTTP/1.1\r\n", 0), 0u) << head;
    // Searching with "\r\n" on both sides demands a whole header line: a longer value or a name
    // with a prefix would not match. The order of the headers is left open.
    for (const std::string &line :
         {"Host: 127.0.0.1:" + std::to_string(peer.port),
          std::string("SOAPAction: \"") + kRc + "#GetVolume\"",
          std::string("Content-Type: text/xml; charset=\"utf-8\""), std::string("DMC_UUID: dmc-1234"),
          std::string("Access-Pincode: 4711"), "Content-Length: " + std::to_string(size)})
        EXPECT_NE(head.find("\r\n" + line + "\r\n"), std::string::npos) << line << "\n" << head;
    EXPECT_EQ(request.substr(head.size()), expectedBody);
}

TEST_F(InvokeTask, StatusAndFaultReachTheOwner)
{
    const std::string fault =
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><s:Fault><faultcode>s:Client"
        "</faultcode><faultstring>UPnPError</faultstring><detail><UPnPError "
        "xmlns=\"urn:schemas-upnp-org:control-1-0\">"
        "<errorCode>402</errorCode></UPnPError></detail></s:Fault></s:Body></s:Envelope>";
    Peer faulting(HttpAnswer(500, "Internal Server Error", fault));
    Peer empty(HttpAnswer(200, "OK", ""));
    // Both exchanges run side by side and may finish in either order, so the loop below tells them
    // apart by tag, not by position.
    Invoke(faulting.Url("/c"), NewAction("SetVolume", "200"), 1);
    Invoke(empty.Url("/c"), NewAction("GetVolume"), 2);
    ASSERT_TRUE(WaitFor([&] { return owner.Reports().size() == 2; }, 3000));
    for (const Report &r : owner.Reports()) {
        if (r.tag == 1) {
            // The code from the fault, not the HTTP status 500, is what reaches the owner.
            EXPECT_EQ(r.result, 402);
            EXPECT_EQ(r.errorCode, 402u);
        } else {
            // 200 without a body is no answer.
            EXPECT_EQ(r.result, -10200);
        }
    }
}

TEST_F(InvokeTask, SilentPeerAndRefusedConnectionEachGiveOneFailure)
{
    Peer silent("", true);
    // Nothing listens on loopback port 9: the connection is refused.
    auto start = std::chrono::steady_clock::now();
    Invoke(silent.Url("/c"), NewAction("GetVolume"), 1);
    Invoke("http://127.0.0.1:9/c", NewAction("GetVolume"), 2);
    ASSERT_TRUE(WaitFor([&] { return owner.Reports().size() == 2; }, 3000));
    auto took = std::chrono::steady_clock::now() - start;
    // The silent exchange must have run its full limit; a failure reported earlier would mean that
    // something else ended it.
    EXPECT_GE(took, std::chrono::milliseconds(400));
    // Longer than the 400 ms limit, so a second report for the same action would have time to show
    // up before the count is checked again.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    std::vector<Report> reports = owner.Reports();
    ASSERT_EQ(reports.size(), 2u);
    for (const Report &r : reports)
        EXPECT_EQ(r.result, -10200) << r.tag;
}

TEST_F(InvokeTask, PendingActionsGoOutInOrderAndOverflowIsReported)
{
    Peer silent("", true);
    CtrlPointInvokeActionTask *task = Invoke(silent.Url("/c"), NewAction("SetVolume", "0"), 0);
    ASSERT_TRUE(WaitFor([&] { return silent.Count() == 1; }, 3000));
    std::vector<std::unique_ptr<UUrl>> urls;
    {
        DlanAutoMutex guard(&g_pStackLock);
        // One more than fits. With a limit of 4, tags 1 to 5 would be added and the fifth would
        // push out tag 1, leaving 2 to 5, so the count stays at the limit. Tag 0 is in flight and
        // not counted.
        for (int i = 1; i <= CtrlPointInvokeActionTask::kMaxPending + 1; ++i) {
            Action *a = NewAction("SetVolume", std::to_string(i).c_str());
            // Once AddAction() accepts them, the action and this URL belong to the task, hence the
            // raw pointers. The refused ones further down stay in unique_ptrs.
            UUrl *u = UUrl::NewFromString(silent.Url("/c").c_str(), 1, 80);
            ASSERT_EQ(task->AddAction(a, u, i), 0) << i;
        }
        EXPECT_EQ(task->GetPendingCount(), CtrlPointInvokeActionTask::kMaxPending);
        // Refusals leave the action with the caller.
        std::unique_ptr<Action> other(NewAction("GetVolume"));
        std::unique_ptr<UUrl> u(UUrl::NewFromString(silent.Url("/c").c_str(), 1, 80));
        EXPECT_EQ(task->AddAction(other.get(), u.get(), 99), -10200); // another action name
        std::unique_ptr<Action> same(NewAction("SetVolume", "1"));
        std::unique_ptr<UUrl> elsewhere(UUrl::NewFromString("http://127.0.0.1:9/c", 1, 80));
        EXPECT_EQ(task->AddAction(same.get(), elsewhere.get(), 99), -10200); // another peer
        std::unique_ptr<Action> browse(Action::New("Browse", service.get(), 3));
        EXPECT_EQ(task->AddAction(browse.get(), u.get(), 99), -10200); // busy
    }
    // The oldest pending one (tag 1) was pushed out: reported on the timer thread.
    ASSERT_TRUE(WaitFor([&] { return !owner.Reports().empty(); }, 2000));
    Report first = owner.Reports()[0];
    // Tag 0 is older but still waits for the silent peer, so the action pushed out is reported
    // ahead of it.
    EXPECT_EQ(first.tag, 1);
    EXPECT_EQ(first.result, -10200);
    EXPECT_NE(first.thread, MGetCurrentThreadId());
    // Then the silent exchange times out and the next pending action (tag 2)
    // goes out.
    ASSERT_TRUE(WaitFor([&] { return silent.Count() >= 2; }, 3000));
    // Volume and tag were given the same number, so the body shows which pending action was sent.
    EXPECT_NE(silent.Requests()[1].find("<DesiredVolume>2</DesiredVolume>"), std::string::npos);
    // No further wait is needed: the failed exchange is expected to be reported before the next
    // pending action is sent, and that one has already arrived.
    EXPECT_EQ(owner.Reports()[1].tag, 0);
}

// A renderer that holds a Play or SetAVTransportURI unanswered must not hold
// the next one of the same name for the whole action limit: once the exchange
// has run a while, the task takes no more actions and the caller opens another.
TEST_F(InvokeTask, NoActionQueuesBehindAnExchangeHeldTooLong)
{
    // A minute for actions keeps the first exchange open throughout the test, so the refusal below
    // comes from its age and not from its end.
    CtrlPointTimeLimits::Set(60000, 400);
    Peer silent("", true);
    CtrlPointInvokeActionTask *task = Invoke(silent.Url("/c"), NewAction("SetVolume", "0"), 0);
    ASSERT_TRUE(WaitFor([&] { return silent.Count() == 1; }, 3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(CtrlPointInvokeActionTask::kQueueBehindMs + 300));
    // Declared before the unique_ptrs, so these are destroyed while the lock is still held.
    DlanAutoMutex guard(&g_pStackLock);
    std::unique_ptr<Action> same(NewAction("SetVolume", "1"));
    std::unique_ptr<UUrl> u(UUrl::NewFromString(silent.Url("/c").c_str(), 1, 80));
    EXPECT_EQ(task->AddAction(same.get(), u.get(), 1), -10200);
    EXPECT_EQ(task->GetPendingCount(), 0);
}

// What a stopping control point takes back: every action the task holds and
// has not answered, none reported by the task afterwards.
TEST_F(InvokeTask, UnansweredActionsAreHandedOverOldestFirst)
{
    Peer silent("", true);
    CtrlPointInvokeActionTask *task = Invoke(silent.Url("/c"), NewAction("SetVolume", "0"), 0);
    ASSERT_TRUE(WaitFor([&] { return silent.Count() == 1; }, 3000));
    std::vector<CtrlPointInvokeActionTask::Unanswered> taken;
    {
        DlanAutoMutex guard(&g_pStackLock);
        for (int i = 1; i <= CtrlPointInvokeActionTask::kMaxPending + 1; ++i) {
            UUrl *u = UUrl::NewFromString(silent.Url("/c").c_str(), 1, 80);
            ASSERT_EQ(task->AddAction(NewAction("SetVolume", std::to_string(i).c_str()), u, i), 0) << i;
        }
        // The one pushed out at the limit (tag 1) is not reported yet.
        ASSERT_TRUE(owner.Reports().empty());
        // Called under the same lock as the additions, before the action pushed out at the limit
        // has been reported; it therefore has to be handed over as well.
        ASSERT_EQ(task->TakeUnanswered(taken), 0);
        EXPECT_EQ(task->GetCurrentAction(), nullptr);
        EXPECT_EQ(task->GetPendingCount(), 0);
        // Nothing more is taken, whatever name it carries.
        std::unique_ptr<Action> late(NewAction("SetVolume", "9"));
        std::unique_ptr<UUrl> u(UUrl::NewFromString(silent.Url("/c").c_str(), 1, 80));
        EXPECT_EQ(task->AddAction(late.get(), u.get(), 99), -10200);
    }
    // The action in flight, the one pushed out and a full pending list: with a limit of 4 that
    // makes 1 + 1 + 4 = 6, tags 0 to 5.
    ASSERT_EQ(taken.size(), static_cast<size_t>(CtrlPointInvokeActionTask::kMaxPending) + 2);
    for (size_t i = 0; i < taken.size(); ++i) {
        // Tags were given in the order of adding, so tag equal to index proves the oldest comes
        // first.
        EXPECT_EQ(taken[i].tag, static_cast<int32_t>(i)) << i;
        // The taken actions belong to the caller now and have to be freed here.
        delete taken[i].action;
    }
    // The time limit passes; the task has nothing left to answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_TRUE(owner.Reports().empty());
}

TEST_F(InvokeTask, TaskHeldByKeeperTakesNoFurtherAction)
{
    // Silent, so the answer text is not sent and the exchange is still open during the checks.
    Peer peer(HttpAnswer(200, "OK", VolumeAnswer("1")), true);
    CTaskKeeper keeper;
    CtrlPointInvokeActionTask *task = Invoke(peer.Url("/c"), NewAction("GetVolume"), 0, &keeper);
    DlanAutoMutex guard(&g_pStackLock);
    EXPECT_TRUE(task->IsClosed());
    std::unique_ptr<Action> a(NewAction("GetVolume"));
    std::unique_ptr<UUrl> u(UUrl::NewFromString(peer.Url("/c").c_str(), 1, 80));
    // Name and address equal those of the running exchange, so neither can be the cause of the
    // refusal; the keeper is what sets this task apart.
    EXPECT_EQ(task->AddAction(a.get(), u.get(), 1), -10200);
    // Being closed to further actions does not keep the task off the owner's list.
    EXPECT_EQ(owner.tasks.size(), 1u);
}

// A task handed work runs at once instead of waiting for its period (here
// far beyond the test) or the next timer pass; its periodic runs stay as
// they were.
class CountingTask : public UTask
{
public:
    // Stops the task while the derived part still exists; a run after this destructor would find
    // DoRun() and the counters gone.
    ~CountingTask() override { Stop(); }
    int32_t DoRun() override
    {
        ++runs;
        thread = MGetCurrentThreadId();
        return 0;
    }
    std::atomic<int> runs{0};
    std::atomic<uint64_t> thread{0};
};

TEST(TaskRunSoon, RunsOnceOnTheTimerThreadWithoutWaitingForItsPeriod)
{
    UTaskManager manager;
    auto *task = new CountingTask();
    EXPECT_EQ(task->RunSoon(), -10200); // not started: no timer
    {
        DlanAutoMutex guard(&g_pStackLock);
        // The period is one hour in milliseconds, so runs seen within the next seconds stem from
        // RunSoon().
        ASSERT_EQ(manager.Visit(task, nullptr, 3600000), 0);
    }
    ASSERT_EQ(task->RunSoon(), 0);
    ASSERT_TRUE(WaitFor([&] { return task->runs.load() == 1; }, 2000));
    EXPECT_NE(task->thread.load(), MGetCurrentThreadId());
    ASSERT_EQ(task->RunSoon(), 0);
    ASSERT_EQ(task->RunSoon(), 0); // asked twice before it ran: may run once or twice
    ASSERT_TRUE(WaitFor([&] { return task->runs.load() >= 2; }, 2000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // One run from the first request plus at most two from the pair gives 3. The pause before lets
    // a surplus run show up.
    EXPECT_LE(task->runs.load(), 3);
    {
        DlanAutoMutex guard(&g_pStackLock);
        // The lock is released again before RunSoon() is called below, as in the calls above.
        task->Cancel();
    }
    EXPECT_EQ(task->RunSoon(), -10200); // a stopped task is not run
    DlanAutoMutex guard(&g_pStackLock);
    manager.DeleteAll();
}

using SubscribeTask = Fixture;

TEST_F(SubscribeTask, ReportsAnswerOnceAndTimeOut)
{
    Peer peer(HttpAnswer(200, "OK", "", "SID: uuid:abc\r\nTIMEOUT: Second-1800\r\n"));
    Peer silent("", true);
    // One subscription is answered and one is not. The lock is taken anew in each pass and
    // released at its end, so a started task is not held up while the next is built.
    for (Peer *p : {&peer, &silent}) {
        std::unique_ptr<UUrl> url(UUrl::NewFromString(p->Url("/event").c_str(), 1, 80));
        UHttpRequest *request = UHttpRequest::New(*url, "SUBSCRIBE", "HTTP/1.1");
        request->GetHeaders().SetHeader("NT", "upnp:event", 1);
        DlanAutoMutex guard(&g_pStackLock);
        // The last argument, 1 for the answering peer and 2 for the silent one, returns as caller
        // and is stored as the report's tag.
        CtrlPointSubscribeEventTask *task =
            CtrlPointSubscribeEventTask::New(request, &owner, service.get(), nullptr, p == &peer ? 1 : 2);
        ASSERT_NE(task, nullptr);
        ASSERT_EQ(manager.Visit(task, nullptr, 25), 0);
    }
    ASSERT_TRUE(WaitFor([&] { return owner.SubscribeReports().size() == 2; }, 3000));
    // Outlasts the 400 ms limit, so a time-out wrongly reported for the answered subscription, or
    // a second one for the silent peer, would raise the count above 2.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<Report> reports = owner.SubscribeReports();
    ASSERT_EQ(reports.size(), 2u);
    for (const Report &r : reports) {
        if (r.tag == 1) {
            EXPECT_EQ(r.result, 0);
            // Here errorCode holds the HTTP status and volume the SID, as filled in by
            // ProcessSubscribeResponse().
            EXPECT_EQ(r.errorCode, 200u);
            EXPECT_EQ(r.volume, "uuid:abc");
        } else {
            EXPECT_EQ(r.result, -10200);
        }
    }
    // Both tasks end once reported.
    EXPECT_TRUE(WaitFor([&] { return manager.GetCount() == 0; }, 2000));
}

} // namespace
