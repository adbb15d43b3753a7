// The host's approval of remote browses, through the approval callback and
// slot 49, over real connections in the test LAN: a decision at once, a late
// one, a refusal, no decision (the time-out), the reuse of a late decision
// on a kept-alive connection, and the server going away while a request
// waits.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dmstesthost.h"
#include "netns.h"
#include "waitfor.h"

using namespace dmstest;
using velto::test::WaitFor;

namespace
{

const bool kInLan = velto::test::EnterTestLan(2);

// What the host's callback saw, and how it answers.
struct Seen {
    uintptr_t handle;
    intptr_t timeoutMs;
    std::string address;
    std::string objectId;
    bool reservedNull;
    std::string pincode;
};

struct HostSide {
    std::mutex mutex;
    int answer = 0; // verdict put in the answer block; 0: no block
    std::vector<Seen> seen;
};
HostSide g_host;

int OnBrowseRequest(DmsBrowseRequestInfo *info, void **answer, void *userData)
{
    EXPECT_EQ(userData, &g_host);
    std::lock_guard<std::mutex> guard(g_host.mutex);
    g_host.seen.push_back({info->nHandle, info->nTimeoutMs, info->szRemoteAddr, info->szObjectId,
                           info->szReserved == nullptr, info->szPincode});
    if (g_host.answer != 0) {
        auto *block = static_cast<int32_t *>(std::malloc(16));
        block[0] = g_host.answer;
        *answer = block;
    }
    return 0;
}

class DmsApproval : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kInLan);
        {
            std::lock_guard<std::mutex> guard(g_host.mutex);
            g_host.answer = 0;
            g_host.seen.clear();
        }
        folders = std::make_unique<MediaFolders>("approval");
        folders->AddFiles(kImage, 2, "photo", "jpg");
        DmsCallbackTable table{reinterpret_cast<YRGUPNP_HostCallback>(OnBrowseRequest), nullptr, nullptr,
                               &g_host};
        stack = std::make_unique<Stack>(&table);
        DmsSettings none{};
        ASSERT_EQ(stack->Enable(&none), 0);
        directory = ControlPath(Description(), kDirectory);
        ASSERT_FALSE(directory.empty());
    }
    void TearDown() override
    {
        stack.reset();
        folders.reset();
    }

    void Answer(int verdict)
    {
        std::lock_guard<std::mutex> guard(g_host.mutex);
        g_host.answer = verdict;
    }
    std::vector<Seen> SeenSoFar()
    {
        std::lock_guard<std::mutex> guard(g_host.mutex);
        return g_host.seen;
    }
    std::string Browse(const std::string &extra = "", bool keepAlive = false)
    {
        return Soap(HostHeader(), directory, kDirectory, "Browse", BrowseArgs("0", "BrowseDirectChildren"),
                    extra, keepAlive);
    }
    // Sends a Browse on the connection and waits until the host was asked.
    uint32_t AskAndWait(Connection &c, size_t asked, const std::string &extra = "", bool keepAlive = false)
    {
        EXPECT_TRUE(c.Send(Browse(extra, keepAlive)));
        EXPECT_TRUE(WaitFor([&] { return SeenSoFar().size() == asked; }, 3000));
        auto seen = SeenSoFar();
        return seen.empty() ? 0 : static_cast<uint32_t>(seen.back().handle);
    }

    std::unique_ptr<MediaFolders> folders;
    std::unique_ptr<Stack> stack;
    std::string directory;
};

TEST(DmsLan, RunsInTheTestLan)
{
    ASSERT_TRUE(kInLan && velto::test::InTestLan());
}

// A decision through the answer pointer is the answer at once; it makes no
// waiting request, so the host is asked again for every request.
TEST_F(DmsApproval, DecisionThroughTheAnswerPointer)
{
    const struct {
        int verdict;
        int status;
        std::string error;
        std::string description;
    } cases[] = {
        {1, 200, "<none>", ""},
        {2, 500, "801", "Server denied"},
        {7, 500, "549", "Server unknow error"},
    };
    size_t asked = 0;
    for (const auto &c : cases) {
        Answer(c.verdict);
        Connection conn(kLocal, kDmsPort);
        ASSERT_TRUE(conn.Send(Browse("Access-Pincode: 4711\r\n", true)));
        Reply r = conn.Read(3000);
        EXPECT_EQ(r.status, c.status) << c.verdict;
        EXPECT_EQ(r.ErrorCode(), c.error) << c.verdict;
        if (c.status == 200)
            EXPECT_EQ(r.Field("TotalMatches"), "3");
        else
            EXPECT_EQ(r.Field("errorDescription"), c.description);
        ASSERT_EQ(SeenSoFar().size(), ++asked);
        // The same connection again: asked again.
        ASSERT_TRUE(conn.Send(Browse("", true)));
        EXPECT_EQ(conn.Read(3000).status, c.status);
        ASSERT_EQ(SeenSoFar().size(), ++asked);
    }
    const Seen first = SeenSoFar().front();
    EXPECT_EQ(first.timeoutMs, 10000);
    EXPECT_EQ(first.address, kLocal);
    EXPECT_EQ(first.objectId, "0");
    EXPECT_TRUE(first.reservedNull);
    EXPECT_EQ(first.pincode, "4711");
    EXPECT_EQ(SeenSoFar()[1].pincode, "");
    EXPECT_NE(first.handle, 0u);
}

// Without an answer the request waits; the host's later decision through
// slot 49 answers it, and holds for the next requests on that connection.
TEST_F(DmsApproval, LateDecisionAnswersAndIsReusedOnTheConnection)
{
    Connection conn(kLocal, kDmsPort);
    const uint32_t handle = AskAndWait(conn, 1, "", true);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(conn.Read(1000).status, 0); // still waiting
    // No decision keeps it waiting; an unknown handle changes nothing.
    EXPECT_EQ(stack->Validate(handle, 0), 0);
    EXPECT_EQ(stack->Validate(handle + 1000, 2), 0);
    EXPECT_EQ(conn.Read(500).status, 0);
    EXPECT_EQ(stack->Validate(handle, 1), 0);
    Reply r = conn.Read(3000);
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.Field("TotalMatches"), "3");
    // Further requests on the same connection: no new question.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(conn.Send(Browse("", true)));
        EXPECT_EQ(conn.Read(3000).status, 200);
    }
    ASSERT_TRUE(conn.Send(Soap(HostHeader(), directory, kDirectory, "Search",
                               {{"ContainerID", "0"},
                                {"SearchCriteria", ""},
                                {"Filter", "*"},
                                {"StartingIndex", "0"},
                                {"RequestedCount", "0"},
                                {"SortCriteria", ""}},
                               "", true)));
    EXPECT_EQ(conn.Read(3000).status, 200);
    EXPECT_EQ(SeenSoFar().size(), 1u);
    // A new connection is a new question.
    Connection other(kLocal, kDmsPort);
    const uint32_t second = AskAndWait(other, 2);
    EXPECT_NE(second, handle);
    EXPECT_EQ(stack->Validate(second, 2), 0);
    Reply refused = other.Read(3000);
    EXPECT_EQ(refused.status, 500);
    EXPECT_EQ(refused.ErrorCode(), "801");
}

// A Search waits the same way, with its container as the object.
TEST_F(DmsApproval, SearchWaitsForTheHostToo)
{
    Connection conn(kLocal, kDmsPort);
    ASSERT_TRUE(conn.Send(Soap(HostHeader(), directory, kDirectory, "Search",
                               {{"ContainerID", "0333031"},
                                {"SearchCriteria", ""},
                                {"Filter", "*"},
                                {"StartingIndex", "0"},
                                {"RequestedCount", "0"},
                                {"SortCriteria", ""}})));
    ASSERT_TRUE(WaitFor([&] { return SeenSoFar().size() == 1; }, 3000));
    EXPECT_EQ(SeenSoFar()[0].objectId, "0333031");
    EXPECT_EQ(stack->Validate(static_cast<uint32_t>(SeenSoFar()[0].handle), 1), 0);
    Reply r = conn.Read(3000);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.Field("TotalMatches"), "2");
}

// No decision: denied 10 to 11 seconds after the request came, and so is
// the next request on the connection, without asking again.
TEST_F(DmsApproval, NoDecisionIsDeniedAfterTheTimeOut)
{
    Connection conn(kLocal, kDmsPort);
    auto asked = std::chrono::steady_clock::now();
    AskAndWait(conn, 1, "", true);
    Reply r = conn.Read(13000);
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked)
            .count();
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.ErrorCode(), "801");
    EXPECT_GE(waited, 9900);
    EXPECT_LE(waited, 12000);
    ASSERT_TRUE(conn.Send(Browse("", true)));
    Reply again = conn.Read(3000);
    EXPECT_EQ(again.ErrorCode(), "801");
    EXPECT_EQ(SeenSoFar().size(), 1u);
}

// The server goes (switched off, or with the stack) while requests wait:
// the waiting connections end first, then their tasks; nothing is answered
// and nothing is touched after it is gone.
TEST_F(DmsApproval, StoppingWithWaitingRequests)
{
    for (bool wholeStack : {false, true}) {
        Connection a(kLocal, kDmsPort), b(kLocal, kDmsPort);
        const size_t before = SeenSoFar().size();
        const uint32_t ha = AskAndWait(a, before + 1, "", true);
        AskAndWait(b, before + 2);
        if (wholeStack) {
            EXPECT_EQ(stack->host.Destroy(), 0);
        } else {
            EXPECT_EQ(stack->Disable(), 0);
            EXPECT_EQ(stack->Validate(ha, 1), 5);
        }
        EXPECT_TRUE(a.ClosedWithin(2000));
        EXPECT_TRUE(b.ClosedWithin(2000));
        if (!wholeStack) {
            DmsSettings none{};
            ASSERT_EQ(stack->Enable(&none), 0);
        }
    }
}

} // namespace
