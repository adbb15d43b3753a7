// The notification sender against the stack's listener and against loopback
// peers that refuse, never accept or never answer.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <memory>

#include "../httpserver/httptesthelpers.h"
#include "upnp/httpclienttask/httpclienttask.h"

using namespace httptest;

namespace
{

// Host, User-Agent and Content-Type are left unset. The header test adds its own values to the
// returned request before handing it over.
UHttpRequest *Notify(const std::string &urlText, const std::string &body)
{
    std::unique_ptr<UUrl> url(UUrl::NewFromString(urlText.c_str(), 1, 80));
    UHttpRequest *r = UHttpRequest::New(*url, "NOTIFY", "HTTP/1.1");
    if (!body.empty())
        HttpHelper::SetBody(*r, body.data(), static_cast<int32_t>(body.size()));
    return r;
}

int32_t StateOf(HttpClientTask *task)
{
    DlanAutoMutex guard(&g_pStackLock);
    return task->GetState();
}

// Declared after the server in the tests, so it is destroyed first and the task is gone before its
// peer.
struct TaskHolder {
    ~TaskHolder()
    {
        DlanAutoMutex guard(&g_pStackLock);
        delete task;
    }
    HttpClientTask *task = HttpClientTask::New(nullptr);
};

// A loopback listening socket; `backlog` < 0 binds without listening, so
// that connections to the port are refused.
struct LoopbackPort {
    // Binds to port 0 so that the system picks a free port, then reads the number back. A backlog
    // of 0 still listens, with the shortest queue; only a negative one leaves the port refusing.
    explicit LoopbackPort(int backlog)
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
        if (backlog >= 0)
            ::listen(fd, backlog);
    }
    ~LoopbackPort()
    {
        // The fillers stay open until here, since they are what keeps the accept queue occupied.
        for (int f : fillers)
            ::close(f);
        ::close(fd);
    }
    // Fills the accept queue, so that the next connection attempt is left
    // unanswered by the system (its SYN is dropped).
    void FillAcceptQueue()
    {
        // Linux lets one connection more than the backlog wait, so with a backlog of 0 the first
        // socket takes the only place and the second already finds the queue full.
        for (int i = 0; i < 2; ++i) {
            // Non-blocking, because the second connect gets no answer and would otherwise hold up
            // the test.
            int f = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::connect(f, reinterpret_cast<sockaddr *>(&a), sizeof a);
            fillers.push_back(f);
        }
        // Leaves time for the first handshake to complete, so the queue is full before the task
        // under test connects.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port) + "/evt"; }

    int fd = -1;
    int port = 0;
    std::vector<int> fillers;
};

// Runs the task's state machine by hand, one step every 10 ms under the
// stack lock as the timer thread would, and returns the states it went
// through (repeats folded), up to 208 or the time limit.
std::vector<int32_t> Drive(HttpClientTask *task, int ms)
{
    // The task must not have been started, so that this loop is the only one that steps it. State
    // and step share one lock, and no transition can slip in between them.
    std::vector<int32_t> path;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        {
            DlanAutoMutex guard(&g_pStackLock);
            int32_t state = task->GetState();
            // A state that lasts for hundreds of steps, such as waiting for an answer, is entered
            // once, which lets the caller check the path by position from its end.
            if (path.empty() || path.back() != state)
                path.push_back(state);
            // Checked before the step, so kStateFinished is recorded and the finished task is not
            // run again. When time runs out the path ends in some other state, and the caller's
            // check of the last entry fails.
            if (state == HttpClientTask::kStateFinished || std::chrono::steady_clock::now() > end)
                return path;
            task->DoRun();
        }
        // Sleeps with the lock released, so other users of the stack lock get their turn.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string PathText(const std::vector<int32_t> &path)
{
    std::string text;
    for (int32_t s : path)
        text += std::to_string(s) + " ";
    return text;
}

// The three requests are handed over in one go, before the task can send the first, so both loss
// and reordering would show in the list the server keeps.
TEST(HttpClientTaskTest, NotificationsHandedOverQuicklyAllArriveInOrder)
{
    TestServer server;
    ASSERT_TRUE(server.Start(0));
    TaskHolder holder;
    ASSERT_EQ(holder.task->Start(nullptr, nullptr, 50), 0);
    {
        DlanAutoMutex guard(&g_pStackLock);
        for (int i = 1; i <= 3; ++i)
            holder.task->SendRequest(
                Notify(server.Url("/n" + std::to_string(i)), "<e>" + std::to_string(i) + "</e>"));
    }
    ASSERT_TRUE(WaitFor([&] { return server.handler.Requests().size() == 3; }, 5000));
    auto seen = server.handler.Requests();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(seen[i].method, "NOTIFY");
        EXPECT_EQ(seen[i].path, "/n" + std::to_string(i + 1));
        EXPECT_EQ(seen[i].body, "<e>" + std::to_string(i + 1) + "</e>");
    }
    EXPECT_TRUE(WaitFor([&] { return StateOf(holder.task) == HttpClientTask::kStateFinished; }, 3000));
    // A request handed over after the task stopped is sent as well.
    {
        DlanAutoMutex guard(&g_pStackLock);
        holder.task->SendRequest(Notify(server.Url("/n4"), ""));
    }
    EXPECT_TRUE(WaitFor([&] { return server.handler.Requests().size() == 4; }, 3000));
}

// Host and User-Agent are filled in only where the request has none, Content-Type is replaced in
// any case, and Content-Length follows the body: "<e>1</e>" is 8 bytes, and no body gives "0".
TEST(HttpClientTaskTest, OutgoingHeadersAreCompletedButOwnOnesKept)
{
    TestServer server;
    ASSERT_TRUE(server.Start(0));
    const std::string ownHost = "127.0.0.1:" + std::to_string(server.task->GetPort());
    struct Row {
        const char *name;
        const char *host;      // preset, or null
        const char *userAgent; // preset, or null
        std::string body;
        std::string expectedHost;
        const char *expectedAgent;
        const char *expectedLength;
    } rows[] = {
        {"bare, no body", nullptr, nullptr, "", ownHost, "Nerith UPnP 1.0, DLNADOC/1.50", "0"},
        {"own host and agent, body", "events.example:81", "Agent/2", "<e>1</e>", "events.example:81",
         "Agent/2", "8"},
    };
    // The server is shared by the rows and its list keeps growing, so each row waits for one
    // request more than the last and looks at the newest.
    size_t sent = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        UHttpRequest *r = Notify(server.Url("/evt"), row.body);
        // Preset to a wrong type on purpose, to show that this header is overwritten while a
        // preset Host is kept.
        r->GetHeaders().SetHeader("Content-Type", "application/json", 1);
        // Null leaves the header out altogether, which is the case the task has to complete.
        if (row.host)
            r->GetHeaders().SetHeader("Host", row.host, 1);
        if (row.userAgent)
            r->GetHeaders().SetHeader("User-Agent", row.userAgent, 1);
        TaskHolder holder;
        {
            // The request is complete before it is handed over; no header is touched once the task
            // has it.
            DlanAutoMutex guard(&g_pStackLock);
            holder.task->SendRequest(r);
        }
        ASSERT_EQ(holder.task->Start(nullptr, nullptr, 50), 0);
        ++sent;
        ASSERT_TRUE(WaitFor([&] { return server.handler.Requests().size() == sent; }, 3000));
        Seen seen = server.handler.Requests().back();
        EXPECT_EQ(seen.host, row.expectedHost);
        EXPECT_EQ(seen.userAgent, row.expectedAgent);
        EXPECT_EQ(seen.contentLength, row.expectedLength);
        // The event body is XML whatever the request said before.
        EXPECT_EQ(seen.contentType, "text/xml; charset=\"utf-8\"");
        EXPECT_EQ(seen.body, row.body);
    }
}

TEST(HttpClientTaskTest, FailedExchangesEndThroughTheirOwnStates)
{
    // All three ports stay open for the whole test, as closing one would turn its row into a
    // refused connection.
    LoopbackPort refusing(-1);
    LoopbackPort full(0);
    full.FillAcceptQueue();
    // Nobody calls accept, but the system completes the handshake for a queued connection, so the
    // request can be written and only the answer is missing.
    LoopbackPort silent(4);
    struct Row {
        const char *name;
        std::string url;
        int32_t failure;
        // Upper limit for Drive, not an expected duration: the loop returns as soon as the task
        // has finished.
        int ms;
    } rows[] = {
        {"refused", refusing.Url(), HttpClientTask::kStateNoConnection, 3000},
        {"never accepted", full.Url(), HttpClientTask::kStateConnectTimeout, 9000},
        {"never answered", silent.Url(), HttpClientTask::kStateReadTimeout, 20000},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TaskHolder holder;
        {
            DlanAutoMutex guard(&g_pStackLock);
            holder.task->SendRequest(Notify(row.url, "<e/>"));
        }
        std::vector<int32_t> path = Drive(holder.task, row.ms);
        // Guards the unsigned index below: with only two states n - 3 would wrap around to a huge
        // number.
        ASSERT_GE(path.size(), 3u) << PathText(path);
        const size_t n = path.size();
        // Each failure has its own state, after which all of them take the same way through
        // closing to finished.
        EXPECT_EQ(path[n - 3], row.failure) << PathText(path);
        EXPECT_EQ(path[n - 2], HttpClientTask::kStateClosing) << PathText(path);
        EXPECT_EQ(path[n - 1], HttpClientTask::kStateFinished) << PathText(path);
        // Only the silent peer got the request.
        bool written = std::find(path.begin(), path.end(), HttpClientTask::kStateReading) != path.end();
        // Checked in both directions: kStateReading must occur for the silent peer and must be
        // absent for the refused and the never accepted connection.
        EXPECT_EQ(written, row.failure == HttpClientTask::kStateReadTimeout) << PathText(path);
    }
}

} // namespace
