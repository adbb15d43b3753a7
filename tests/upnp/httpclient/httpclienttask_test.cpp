// The notification sender against the stack's listener and an independent
// peer.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "../httpserver/httptesthelpers.h"
#include "upnp/httpclienttask/httpclienttask.h"

using namespace httptest;

namespace {

// Sets only the URL, the method and, if there is one, the body. The Host, User-Agent and
// Content-Type that the server sees are therefore the task's work.
UHttpRequest *Notify(const std::string &urlText, const std::string &body)
{
    std::unique_ptr<UUrl> url(UUrl::NewFromString(urlText.c_str(), 1, 80));
    UHttpRequest *r = UHttpRequest::New(*url, "NOTIFY", "HTTP/1.1");
    if (!body.empty())
        HttpHelper::SetBody(*r, body.data(), static_cast<int32_t>(body.size()));
    return r;
}

// Locks for a single read, so polling through WaitFor leaves the lock free between two looks and
// the task can go on stepping.
int32_t StateOf(HttpClientTask *task)
{
    DlanAutoMutex guard(&g_pStackLock);
    return task->GetState();
}

// Deletes the task on every way out of a test, including the early return of a failed ASSERT, and
// does so under the lock its steps run under.
struct TaskHolder {
    ~TaskHolder()
    {
        DlanAutoMutex guard(&g_pStackLock);
        delete task;
    }
    HttpClientTask *task = HttpClientTask::New(nullptr);
};

TEST(HttpClientTaskTest, NotificationsHandedOverQuicklyAllArriveInOrder)
{
    TestServer server;
    ASSERT_TRUE(server.Start(0));
    TaskHolder holder;
    ASSERT_EQ(holder.task->Start(nullptr, nullptr, 50), 0);
    {
        // The lock is held over all three calls, so the timer thread cannot run a step in between
        // and the requests have to queue in the task.
        DlanAutoMutex guard(&g_pStackLock);
        for (int i = 1; i <= 3; ++i)
            holder.task->SendRequest(Notify(server.Url("/n" + std::to_string(i)), "<e>" + std::to_string(i) + "</e>"));
    }
    ASSERT_TRUE(WaitFor([&] { return server.handler.Requests().size() == 3; }, 5000));
    auto seen = server.handler.Requests();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(seen[i].method, "NOTIFY");
        EXPECT_EQ(seen[i].path, "/n" + std::to_string(i + 1));
        EXPECT_EQ(seen[i].body, "<e>" + std::to_string(i + 1) + "</e>");
        EXPECT_EQ(seen[i].contentType, "text/xml; charset=\"utf-8\"");
        EXPECT_EQ(seen[i].userAgent, "Nerith UPnP 1.0, DLNADOC/1.50");
        EXPECT_EQ(seen[i].host, "127.0.0.1:" + std::to_string(server.task->GetPort()));
    }
    // Also the precondition for the next part: the fourth request must meet a task that has
    // already stopped.
    EXPECT_TRUE(WaitFor([&] { return StateOf(holder.task) == HttpClientTask::kStateFinished; }, 3000));
    // A request handed over after the task stopped is sent as well.
    {
        DlanAutoMutex guard(&g_pStackLock);
        holder.task->SendRequest(Notify(server.Url("/n4"), ""));
    }
    EXPECT_TRUE(WaitFor([&] { return server.handler.Requests().size() == 4; }, 3000));
}

TEST(HttpClientTaskTest, UnreachableAndSilentPeersEndTheExchange)
{
    PythonPeer peer;
    ASSERT_GT(peer.port, 0);
    // A port nobody listens on: taken and released again.
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, which lets the system choose a free one; getsockname then reads back which
    // it was.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(probe, reinterpret_cast<sockaddr *>(&a), &len);
    ::close(probe);
    struct Row {
        std::string url;
        int32_t failureState;
        int ms;
    } rows[] = {
        {"http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/x", HttpClientTask::kStateNoConnection, 3000},
        {peer.Url("/silent"), HttpClientTask::kStateReadTimeout, 20000},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.url);
        TaskHolder holder;
        // Handed over before Start, so the first step already finds a request to send.
        holder.task->SendRequest(Notify(row.url, "<e/>"));
        ASSERT_EQ(holder.task->Start(nullptr, nullptr, 50), 0);
        std::set<int32_t> states;
        WaitFor(
            [&] {
                // Each polled state is noted, because the failure state is only passed through on
                // the way to kStateFinished and is gone when the wait ends.
                int32_t s = StateOf(holder.task);
                states.insert(s);
                return s == HttpClientTask::kStateFinished;
            },
            row.ms);
        EXPECT_TRUE(states.count(row.failureState)) << row.failureState;
        EXPECT_TRUE(states.count(HttpClientTask::kStateFinished));
    }
}

} // namespace
