// The client exchange against the stack's own listener and against an
// independent peer.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <memory>
#include <utility>

#include "../httpserver/httptesthelpers.h"
#include "upnp/httpclient/chttpclient.h"

using namespace httptest;

namespace
{

// One entry per finished exchange. ProcessResponse fills status, body and keptConnection and
// leaves error at -1; OnError fills only error and leaves status at -1, so the two endings can be
// told apart.
struct Outcome {
    int32_t status = -1;
    std::string body;
    bool keptConnection = false;
    int32_t error = -1; // OnError kind, -1 for none
};

struct Order {
    Order() = default;
    // Not explicit, so a braced URL such as {first.Url("/a")} in a RunOrders list becomes a GET
    // without body and without a Connection header.
    Order(std::string u, std::string m = "GET", std::string b = "", std::string c = "")
        : url(std::move(u)), method(std::move(m)), body(std::move(b)), connection(std::move(c))
    {
    }
    std::string url;
    std::string method = "GET";
    std::string body;
    std::string connection;
};

// Sends its orders one after another from OnIdle, as the control point's
// tasks do, and records how each ended.
class RecordingClient : public CHttpClient
{
public:
    void Add(const Order &order)
    {
        // SetUp starts the client before a test has any orders, so the queue is filled while
        // OnIdle may be reading it.
        std::lock_guard<std::mutex> guard(mutex);
        orders.push_back(order);
    }

    std::vector<Outcome> Outcomes()
    {
        // Hands out a copy taken under the lock, so a test can poll and index the results while
        // the client goes on appending.
        std::lock_guard<std::mutex> guard(mutex);
        return outcomes;
    }

    int32_t OnIdle() override
    {
        // The order is moved out of the queue in a short locked block and the mutex is free again
        // before Connect. The callbacks below take the same non-recursive mutex, so it must not be
        // held across the exchange.
        Order order;
        {
            std::lock_guard<std::mutex> guard(mutex);
            // With an empty queue the client stays alive and is asked again later, which lets a
            // test call RunOrders more than once on one client.
            if (orders.empty())
                return 0;
            order = orders.front();
            orders.pop_front();
        }
        std::unique_ptr<UUrl> url(UUrl::NewFromString(order.url.c_str(), 1, 80));
        UHttpRequest *r = UHttpRequest::New(*url, order.method.c_str(), "HTTP/1.1");
        std::string host = url->GetHost().c_str() + std::string(":") + std::to_string(url->GetPort());
        r->GetHeaders().SetHeader("Host", host.c_str(), 1);
        // Without an explicit value no Connection header is set here, and HTTP/1.1 then means the
        // connection may be kept.
        if (!order.connection.empty())
            r->GetHeaders().SetHeader("Connection", order.connection.c_str(), 1);
        // Body and Content-Length go together; an order without a body sets neither.
        if (!order.body.empty()) {
            HttpHelper::SetBody(*r, order.body.data(), static_cast<int32_t>(order.body.size()));
            HttpHelper::SetContentLength(*r, order.body.size());
        }
        // The request must be in place before Connect. It is not deleted here, while the parsed
        // URL lives until this method returns.
        SetRequest(r);
        return Connect();
    }

    int32_t ProcessResponse(int32_t, UHttpRequest *, UHttpResponse *response) override
    {
        Outcome o;
        // A missing response is recorded as -1, so a test that expects 200 fails instead of
        // dereferencing null.
        o.status = response ? response->GetStatus() : -1;
        o.body = BodyOf(response);
        // Read inside the callback, while this exchange is still the current one; the next order
        // may already open or close a connection.
        o.keptConnection = HasConnection();
        std::lock_guard<std::mutex> guard(mutex);
        outcomes.push_back(o);
        return 0;
    }

    int32_t OnError(int32_t kind) override
    {
        Outcome o;
        o.error = kind;
        std::lock_guard<std::mutex> guard(mutex);
        outcomes.push_back(o);
        return 0;
    }

private:
    std::mutex mutex;
    std::deque<Order> orders;
    std::vector<Outcome> outcomes;
};

// Gives each test its own running client, so connections kept by one test cannot be reused in the
// next.
class ClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        client = new RecordingClient();
        ASSERT_EQ(client->Start(nullptr, nullptr, 10), 0);
    }
    void TearDown() override
    {
        // Tasks run their steps under the stack lock, so holding it here keeps the client from
        // being deleted in the middle of a step.
        DlanAutoMutex guard(&g_pStackLock);
        delete client;
    }
    // Returns the outcomes of the client's whole life, not only those of this call. The wait may
    // run out without a word, so callers check the size before they index.
    std::vector<Outcome> RunOrders(const std::vector<Order> &orders, int ms = 5000)
    {
        // Must be computed before the first Add. An order that finished in between would be
        // counted in both terms, and the wait could then never be met.
        size_t expected = client->Outcomes().size() + orders.size();
        for (const Order &o : orders)
            client->Add(o);
        WaitFor([&] { return client->Outcomes().size() >= expected; }, ms);
        return client->Outcomes();
    }

    RecordingClient *client = nullptr;
};

// The client keeps one connection at a time. Of the four orders /a, /b and /d go to the first
// server, and /c in between goes to the second.
TEST_F(ClientTest, KeepAliveConnectionIsReusedUntilHostOrPortChanges)
{
    TestServer first, second;
    ASSERT_TRUE(first.Start(0));
    ASSERT_TRUE(second.Start(0));
    auto outcomes = RunOrders({{first.Url("/a")}, {first.Url("/b")}, {second.Url("/c")}, {first.Url("/d")}});
    ASSERT_EQ(outcomes.size(), 4u);
    for (const Outcome &o : outcomes) {
        EXPECT_EQ(o.status, 200);
        EXPECT_TRUE(o.keptConnection);
    }
    EXPECT_EQ(outcomes[1].body, "/b");
    auto seenFirst = first.handler.Requests();
    ASSERT_EQ(seenFirst.size(), 3u);
    // The remote port is the client's end of the connection, so equal ports show that /a and /b
    // shared one connection.
    EXPECT_EQ(seenFirst[0].remotePort, seenFirst[1].remotePort);
    // Going to the other port closed the kept connection.
    EXPECT_NE(seenFirst[1].remotePort, seenFirst[2].remotePort);
    EXPECT_EQ(second.handler.Requests().size(), 1u);
}

TEST_F(ClientTest, ConnectionCloseEndsTheKeptConnection)
{
    TestServer server;
    ASSERT_TRUE(server.Start(0));
    // Only the first order asks for the close; the second carries no Connection header and has to
    // arrive over a new connection.
    Order closing(server.Url("/a"), "GET", "", "Close");
    auto outcomes = RunOrders({closing, {server.Url("/b")}});
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_FALSE(outcomes[0].keptConnection);
    auto seen = server.handler.Requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[0].remotePort, seen[1].remotePort);
}

TEST_F(ClientTest, PostBodyReachesServerAndComesBack)
{
    TestServer server;
    ASSERT_TRUE(server.Start(0));
    // 400000 bytes cannot fit in one TCP segment, so the body has to be put together from several
    // pieces in both directions.
    Order post(server.Url("/echo"), "POST", Pattern(400000));
    auto outcomes = RunOrders({post}, 15000);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].status, 200);
    // Compared with == inside EXPECT_TRUE so that a mismatch prints the received size and not two
    // bodies of 400000 bytes.
    EXPECT_TRUE(outcomes[0].body == post.body) << outcomes[0].body.size();
}

TEST_F(ClientTest, ResponsesOfEveryFramingFromIndependentPeer)
{
    PythonPeer peer;
    ASSERT_GT(peer.port, 0);
    // The rows run in this order over one client, so each row also depends on the state in which
    // the one before it left the connection.
    struct Row {
        const char *path;
        int32_t status;
        const char *body;
        bool kept;
    } rows[] = {
        {"/length", 200, "hello world", true},
        {"/split", 200, "0123456789", true},
        {"/chunked", 200, "hello world", true},
        {"/continue", 200, "done", true},
        // The final head arrives in two pieces: the first piece alone must not
        // be taken for a head without Content-Length.
        {"/continue-split", 200, "done", true},
        {"/close", 200, "until the end", false},
        // Five bytes announced, ten sent: the body is the five, and the
        // connection whose framing is lost is not kept.
        {"/extra", 200, "hello", false},
        {"/length", 200, "hello world", true},
    };
    std::vector<Order> orders;
    for (const Row &row : rows)
        orders.push_back({peer.Url(row.path)});
    auto outcomes = RunOrders(orders, 10000);
    // Orders are sent one at a time, so outcome i belongs to row i once the counts agree.
    ASSERT_EQ(outcomes.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].path);
        EXPECT_EQ(outcomes[i].error, -1);
        EXPECT_EQ(outcomes[i].status, rows[i].status);
        EXPECT_EQ(outcomes[i].body, rows[i].body);
        EXPECT_EQ(outcomes[i].keptConnection, rows[i].kept);
    }
    // Kept connections were reused: /length to /continue-split on one, then one
    // each after the two that closed.
    auto count = RunOrders({{peer.Url("/connections")}});
    // The list still holds the eight rows, so the answer to /connections is the ninth entry and is
    // read with back(). The count is 3 because /close still goes out on the first connection,
    // /extra uses the second, and the last /length shares the third with /connections.
    ASSERT_EQ(count.size(), std::size(rows) + 1);
    EXPECT_EQ(count.back().body, "3");
}

// A connection that ends without any answer has to surface through OnError and not as a response
// with an empty body.
TEST_F(ClientTest, PeerClosingBeforeAnswerReportsReceiveError)
{
    PythonPeer peer;
    ASSERT_GT(peer.port, 0);
    auto outcomes = RunOrders({{peer.Url("/reset")}});
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].error, CHttpClient::kErrorReceive);
}

// A client with nothing to send, as the control point leaves one behind; it
// tells when it is deleted.
class IdleClient : public CHttpClient
{
public:
    // The flag belongs to the test and is written by the destructor, so it must outlive the
    // client.
    IdleClient(int32_t idleAnswer, std::atomic<bool> *deleted) : idleAnswer(idleAnswer), deleted(deleted) {}
    ~IdleClient() override { deleted->store(true); }
    int32_t OnIdle() override { return idleAnswer; }

private:
    int32_t idleAnswer;
    std::atomic<bool> *deleted;
};

TEST(ClientLifetimeTest, IdleClientEndsAndIsDeleted)
{
    struct Row {
        const char *name;
        int32_t idleAnswer;
        int keptAtLeastMs; // still alive after this long
        int goneWithinMs;  // deleted by then (counted from the start)
    } rows[] = {
        {"OnIdle answers -10211", -10211, 0, 1000},
        // The idle limit is 55000 ms from construction.
        {"nothing to do for 55 s", 0, 50000, 60000},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Declared inside the loop, so each row has its own flag, and declared before the client,
        // which is gone by the end of the loop body at the latest.
        std::atomic<bool> deleted{false};
        auto *client = new IdleClient(row.idleAnswer, &deleted);
        ASSERT_EQ(client->Start(nullptr, nullptr, 10), 0);
        auto start = std::chrono::steady_clock::now();
        // Skipped for the first row, which may be deleted at once. The second row must still be
        // alive after 50 s, so a limit that is far too short is noticed as well.
        if (row.keptAtLeastMs > 0) {
            EXPECT_FALSE(WaitFor([&] { return deleted.load(); }, row.keptAtLeastMs));
        }
        // The deadline counts from the start, so time already waited is taken off: after the 50000
        // ms of the second row about 10000 of its 60000 ms are left, while the first row still has
        // nearly its full 1000 ms.
        int left = row.goneWithinMs - static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                           std::chrono::steady_clock::now() - start)
                                                           .count());
        EXPECT_TRUE(WaitFor([&] { return deleted.load(); }, left > 0 ? left : 0));
        // The task deletes itself under the stack lock; one that did not is
        // deleted here.
        DlanAutoMutex guard(&g_pStackLock);
        // The flag is read under the same lock as the deletion; otherwise the task could delete
        // itself between the check and the delete.
        if (!deleted.load())
            delete client;
    }
}

} // namespace
