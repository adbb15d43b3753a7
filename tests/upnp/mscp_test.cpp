// The media-server control point against a scripted answer feed: a port in
// place of the control point keeps every action it is given, and the test
// answers them as a media server of N numbered items would (or fails them),
// then hands each answer to the delegate as the control point does, sending
// the action again when the delegate asks for the next page.
#include <gtest/gtest.h>

#include <cstdint>
#include <cctype>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "serverfeed.h"
#include "waitfor.h"
#include "baseutility/usekernelobject.h"
#include "baseutility/utaskmanager.h"
#include "timer/threadtimer.h"
#include "upnp/description/action.h"
#include "upnp/description/argument.h"
#include "upnp/description/device.h"
#include "upnp/browsetask.h"
#include "upnp/serverctrlport.h"
#include "upnp/servercontrollerdelegate.h"
#include "upnp/didl.h"
#include "upnp/description/eventsubscriber.h"
#include "upnp/mediaitem.h"
#include "upnp/description/service.h"
#include "upnp/description/statevariable.h"

using namespace serverfeed;
using velto::test::WaitFor;

namespace
{

constexpr int32_t kListenerId = 11;
// The hex letters in this value matter. Two tests raise it to upper case and need a text that
// differs from it, so that a UDN comparison which heeds case would show up as a failure.
constexpr char kUdn[] = "7a3c91e2-5b4d-4f86-a1c3-000000000001";

// What reached the host side.
class Recorder : public ServerControllerDelegate
{
public:
    struct Page {
        uint32_t requestId;
        uint32_t start;
        std::vector<std::string> titles;
        bool search;
    };
    struct Failure {
        uint32_t requestId;
        int32_t result;
    };
    int32_t OnSyncBrowseDirectory(BrowseContext *context, DeviceData *, uint32_t requestId, uint32_t start,
                                  UPtrArray *objects, void *) override
    {
        return Take(context, requestId, start, objects, false);
    }
    int32_t OnSyncSearch(BrowseContext *context, DeviceData *, uint32_t requestId, uint32_t start,
                         UPtrArray *objects, void *) override
    {
        return Take(context, requestId, start, objects, true);
    }
    // Browse and search pages share one list in order of arrival, with the flag telling them
    // apart. The return value goes back to the paging: 0 lets it go on, -10208 refuses further
    // pages.
    int32_t Take(BrowseContext *context, uint32_t requestId, uint32_t start, UPtrArray *objects, bool search)
    {
        std::lock_guard<std::mutex> guard(mutex);
        // A null list means failure, while an empty list is a page without titles. The code of the
        // failure is in the context and not in an argument. Without a context 0 is stored, which
        // no row of FailureTable expects.
        if (!objects) {
            failures.push_back({requestId, context ? context->m_nResult : 0});
            return 0;
        }
        Page page{requestId, start, {}, search};
        // The titles are copied out and the objects deleted here, so the list must be emptied
        // before returning. Whatever is still in it belongs to the task again, as the hook in
        // ObjectsOfAPageAreReadWhole relies on, and that would be pointers to freed objects.
        for (int i = 0; i < objects->GetSize(); ++i) {
            auto *o = static_cast<MediaObject *>(objects->GetAt(i));
            page.titles.push_back(S(o->m_strTitle));
            delete o;
        }
        objects->RemoveAll();
        pages.push_back(page);
        // The page is stored before the limit is checked, so the refused page still counts. With
        // stopAfterPages at 1 the first page makes the size 1, the hook returns -10208, and
        // Pages() holds that one page. A limit of 0 never refuses.
        return stopAfterPages != 0 && static_cast<int>(pages.size()) >= stopAfterPages ? -10208 : 0;
    }
    int32_t OnServerAdded(DeviceData *d) override
    {
        events.push_back("added " + S(d->GetUDN()));
        return 0;
    }
    int32_t OnServerRemoved(DeviceData *d) override
    {
        events.push_back("removed " + S(d->GetUDN()));
        return 0;
    }
    int32_t OnServerSubscribed(DeviceData *, int32_t cms, int32_t cds, uint32_t updateId) override
    {
        // The two service results are joined without a gap, ConnectionManager first. Results 0 and
        // 0 with update id 1 read "subscribed 00 1".
        events.push_back("subscribed " + std::to_string(cms) + std::to_string(cds) + " " +
                         std::to_string(updateId));
        return 0;
    }
    int32_t OnLastChange(Service *service, UPtrArray *variables) override
    {
        // The variables are counted but not kept or freed here, so the list stays the caller's. An
        // empty list gives "event <type> 0".
        events.push_back("event " + S(service->GetServiceType()) + " " +
                         std::to_string(variables->GetSize()));
        return 0;
    }
    int32_t OnCreateObject(int32_t result, MediaObject *object, uint32_t handle, int32_t cookie) override
    {
        // A failed create comes with a null object, which is written as "<null>" so that it cannot
        // be taken for an object with an empty id.
        answers.push_back({"create", result, object ? S(object->m_strObjectID) : "<null>", handle, cookie});
        return 0;
    }
    int32_t OnDestroyObject(int32_t result, uint32_t handle, int32_t cookie) override
    {
        answers.push_back({"destroy", result, "", handle, cookie});
        return 0;
    }
    int32_t OnGetSortCapabilities(int32_t r, Action *, const char *text, uint32_t h, int32_t c) override
    {
        // Null and empty text are kept apart: "<null>" stands for no answer text, "" for a list
        // the server sent empty. SingleRequestAnswers and AnswerOfAServerThatLeft each depend on
        // one side of this.
        answers.push_back({"sort", r, text ? text : "<null>", h, c});
        return 0;
    }
    int32_t OnGetSearchCapabilities(int32_t r, Action *, const char *text, uint32_t h, int32_t c) override
    {
        answers.push_back({"searchcaps", r, text ? text : "<null>", h, c});
        return 0;
    }
    int32_t OnServerGetProtocolInfo(int32_t r, Action *, const char *text, uint32_t h, int32_t c) override
    {
        answers.push_back({"protocol", r, text ? text : "<null>", h, c});
        return 0;
    }
    // The handle is the one the delegate gave out for the request, the cookie the one the caller
    // passed in. Both are kept so that a test can match an answer to its request.
    struct Answer {
        std::string what;
        int32_t result;
        std::string text;
        uint32_t handle;
        int32_t cookie;
    };
    // Returns a copy made under the lock, so a test can walk it while further pages are still
    // coming in. Two calls in a row may therefore see different sizes.
    std::vector<Page> Pages()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return pages;
    }
    std::vector<Failure> Failures()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return failures;
    }
    std::vector<std::string> Titles()
    {
        std::vector<std::string> all;
        for (const Page &p : Pages())
            all.insert(all.end(), p.titles.begin(), p.titles.end());
        return all;
    }

    // Needed where one delegate serves several runs, as in FailureTable, whose counts would
    // otherwise include earlier rows. The limit in stopAfterPages is a setting and not a record,
    // so it stays.
    void Clear()
    {
        std::lock_guard<std::mutex> guard(mutex);
        pages.clear();
        failures.clear();
        events.clear();
        answers.clear();
    }

    int stopAfterPages = 0;
    std::vector<std::string> events;
    std::vector<Answer> answers;

private:
    std::mutex mutex;
    std::vector<Page> pages;
    std::vector<Failure> failures;
};

// Each test starts with one delegate, one scripted port and one listed server. A test calls the
// delegate, answers through the port what the delegate sent, waits with Ended() until nothing is
// pending, and then reads the Recorder.
class MscpFeed : public ::testing::Test
{
public:
    void SetUp() override
    {
        // The port needs its task manager before the delegate gets it, because the delegate may
        // send through it from then on. Listing the server leaves one "added" event in the
        // Recorder, so tests that count events clear them first.
        port = new FeedPort();
        port->manager = &manager;
        delegate.SetListenerId(kListenerId);
        ASSERT_EQ(delegate.SetCtrlPort(port), 0);
        server = MakeServer({.udn = kUdn});
        ASSERT_EQ(delegate.OnDeviceAdded(server.get()), 0);
    }
    void TearDown() override
    {
        // The order matters: the delegate stops first, while the port, the tasks and the server
        // still exist, then the tasks go under the stack lock, and the device goes last.
        // FailureTable also calls this between rows, so it has to cope with a delegate already
        // shut down and a server already reset.
        delegate.Shutdown();
        DlanAutoMutex global(&g_pStackLock);
        manager.DeleteAll();
        server.reset();
    }
    void AnswerAll(const std::function<int32_t(Action &)> &fill)
    {
        // The port is null once a test has shut the delegate down, because it went with it.
        // Answering is then a no-op, which lets FailureTable run the same closing steps for that
        // row.
        if (port)
            port->AnswerAll(fill);
    }
    bool Ended()
    {
        // The pending count falls to 0 for a finished, failed, cancelled or refused request alike,
        // so this tells that a request is over but not how. It returns false when the wait runs
        // out, hence the asserts around it.
        return WaitFor([&] { return delegate.GetPendingCount() == 0; }, 5000);
    }

    // Members are destroyed in reverse order, so the manager declared first outlives the delegate
    // and the server.
    UTaskManager manager;
    FeedPort *port = nullptr; // the delegate's
    Recorder delegate;
    std::unique_ptr<DeviceData> server;
};

TEST_F(MscpFeed, PagingTable)
{
    // The requests are pairs of start index and count as they went out, and delivered is the
    // number of titles that must arrive. A count of 0 asks for the whole container.
    struct Row {
        const char *name;
        uint32_t total, start, count;
        std::vector<std::pair<unsigned long, unsigned long>> requests;
        uint32_t delivered;
    };
    // A request asks for at most 20 items, or for what is still missing. For 50 of 120 that gives
    // 20, 20 and 10. Asking for everything sends 0 first and 20 afterwards, since no remainder is
    // set by the caller. Past the end, 45 items from index 30 bring 15, the next request at 45
    // still asks for 20, and its empty answer ends the browse.
    const Row rows[] = {
        {"45 of 45", 45, 0, 45, {{0, 20}, {20, 20}, {40, 5}}, 45},
        {"50 of 120", 120, 0, 50, {{0, 20}, {20, 20}, {40, 10}}, 50},
        {"all of 45", 45, 0, 0, {{0, 0}, {20, 20}, {40, 20}}, 45},
        {"15 from 10", 45, 10, 15, {{10, 15}}, 15},
        {"past the end", 45, 30, 45, {{30, 20}, {45, 20}}, 15},
        {"empty container", 0, 0, 10, {{0, 10}}, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        port->requests.clear();
        Recorder &d = delegate;
        // The delegate is not renewed between rows, so its pages pile up. Remembering the count
        // lets the loop below look at this row's pages alone.
        const size_t pagesBefore = d.Pages().size();
        uint32_t id = 99;
        ASSERT_EQ(
            d.SyncBrowseDirectory(kUdn, "c", row.start, row.count, "*", "", "", nullptr, &id, 0, nullptr), 0);
        AnswerAll(Items(row.total));
        ASSERT_TRUE(Ended());
        EXPECT_EQ(port->requests, row.requests);
        std::vector<std::string> titles;
        // Each page must begin where the one before it ended. For 45 of 45 the starts are 0, 20
        // and 40, so a gap, an overlap or a swapped page fails here even if the number of titles
        // is right.
        uint32_t next = row.start;
        auto pages = d.Pages();
        for (size_t i = pagesBefore; i < pages.size(); ++i) {
            EXPECT_EQ(pages[i].requestId, id);
            EXPECT_EQ(pages[i].start, next);
            next += static_cast<uint32_t>(pages[i].titles.size());
            titles.insert(titles.end(), pages[i].titles.begin(), pages[i].titles.end());
        }
        EXPECT_EQ(titles, Numbered(row.start, row.delivered));
        EXPECT_TRUE(d.Failures().empty());
    }
}

// The pieces of one answer come up in order, with their classes and
// resources resolved.
TEST_F(MscpFeed, ObjectsOfAPageAreReadWhole)
{
    // Overriding the browse hook bypasses Take, so nothing is recorded or deleted and the objects
    // can be looked at as the task built them. Only the first object is described, as text,
    // because the object itself does not outlast the hook.
    struct Keep : Recorder {
        int32_t OnSyncBrowseDirectory(BrowseContext *, DeviceData *, uint32_t, uint32_t, UPtrArray *objects,
                                      void *) override
        {
            // The size is checked before GetAt(0) because the hook may be called with a null list
            // for a failure or with an empty page.
            if (objects && objects->GetSize() > 0) {
                auto *o = static_cast<MediaObject *>(objects->GetAt(0));
                first = S(o->m_strClass) + " " + S(o->GetResource(0)->m_Uri) + " " +
                        S(o->GetResource(0)->m_ProtocolInfo);
            }
            return 0; // leaves the objects to the task
        }
        std::string first;
    };
    Keep keep;
    // This delegate gets a port of its own but shares the fixture's manager and server. The port
    // is not deleted here, as it goes with the delegate it is set on.
    auto *feed = new FeedPort();
    feed->manager = &manager;
    keep.SetListenerId(kListenerId);
    keep.SetCtrlPort(feed);
    ASSERT_EQ(keep.OnDeviceAdded(server.get()), 0);
    uint32_t id = 0;
    ASSERT_EQ(keep.SyncBrowseDirectory(kUdn, "c", 0, 3, "*", "", "", nullptr, &id, 0, nullptr), 0);
    // Answers until the feed returns 1, but ten times at most, so that a delegate which keeps
    // asking for pages fails the wait below and does not hang the test.
    for (int i = 0; i < 10 && feed->Answer(Items(3)) != 1; ++i) {
    }
    ASSERT_TRUE(WaitFor([&] { return keep.GetPendingCount() == 0; }, 5000));
    EXPECT_EQ(keep.first, "object.item.imageItem.photo http://10.77.0.2:8200/0.jpg http-get:*:image/jpeg:*");
    // Must happen inside the test: keep is a local and is destroyed before the fixture's TearDown
    // deletes the tasks in the shared manager.
    keep.Shutdown();
}

TEST_F(MscpFeed, FailureTable)
{
    // A row lets okPages pages through, then runs fail while the next request is out. The result
    // is what the single failure report must carry: the server's own code for a fault, such as
    // 501, and -10200 for the other ways of failing.
    struct Row {
        const char *name;
        int okPages; // answered well before the failing one
        std::function<void(MscpFeed &)> fail;
        int32_t result;
        uint32_t count = 45;
    };
    const Row rows[] = {
        // Asking for everything: received and requested are both 0 when
        // the failure comes, which must not pass for a complete browse.
        {"first answer fails, everything asked for", 0, [](MscpFeed &f) { f.port->Answer(Fault(720)); }, 720,
         0},
        {"first answer is a transport failure", 0, [](MscpFeed &f) { f.port->Answer(Transport()); }, -10200},
        {"first answer is a SOAP fault", 0, [](MscpFeed &f) { f.port->Answer(Fault(720)); }, 720},
        {"middle page fails", 1, [](MscpFeed &f) { f.port->Answer(Fault(501)); }, 501},
        {"answer lacks TotalMatches", 1,
         [](MscpFeed &f) {
             // The answer is filled in as usual and then loses its total, so the items are valid
             // and the missing number alone must make the page fail.
             f.port->Answer([](Action &a) {
                 Items(45)(a);
                 a.SetArgumentValue("TotalMatches", "");
                 return 0;
             });
         },
         -10200},
        {"server leaves mid-browse", 1,
         [](MscpFeed &f) {
             // The delegate hears of the removal before the device is destroyed, under the stack
             // lock. The actions still pending are deleted and dropped from the feed, or the
             // AnswerAll that follows would fill in freed actions.
             DlanAutoMutex global(&g_pStackLock);
             f.delegate.OnDeviceRemoved(f.server.get());
             f.server.reset();
             // The control point's invoke tasks die with their device.
             for (auto &sent : f.port->pending)
                 delete sent.action;
             f.port->pending.clear();
         },
         -10200},
        {"control point stops mid-browse", 1,
         [](MscpFeed &f) {
             DlanAutoMutex global(&g_pStackLock);
             f.manager.DeleteAll();
         },
         -10200},
        {"delegate shuts down mid-browse", 1,
         [](MscpFeed &f) {
             f.delegate.Shutdown();
             f.port = nullptr; // went with the delegate's control point
         },
         -10200},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // gtest has already run SetUp once, so a row first takes that fixture down and builds a
        // new one. What the row before destroyed, such as the server or the port, is there again.
        // The TearDown after the last row is left to gtest.
        TearDown();
        SetUp();
        delegate.Clear();
        uint32_t id = 0;
        ASSERT_EQ(
            delegate.SyncBrowseDirectory(kUdn, "c", 0, row.count, "*", "", "", nullptr, &id, 0, nullptr), 0);
        for (int i = 0; i < row.okPages; ++i) {
            // The value -10207 means the delegate wants the action sent again for the next page.
            // Waiting for the page to arrive before going on fixes the order, so the failure
            // cannot overtake a page that was already answered.
            ASSERT_EQ(port->Answer(Items(45)), -10207);
            ASSERT_TRUE(WaitFor([&] { return static_cast<int>(delegate.Pages().size()) == i + 1; }, 5000));
        }
        row.fail(*this);
        ASSERT_TRUE(Ended());
        // Answers that come late must neither add pages nor produce a second report. The checks
        // below therefore ask for exactly one failure and for no more than the pages let through
        // before it.
        AnswerAll(Items(45)); // whatever is still out changes nothing
        ASSERT_EQ(delegate.Failures().size(), 1u);
        EXPECT_EQ(delegate.Failures()[0].requestId, id);
        EXPECT_EQ(delegate.Failures()[0].result, row.result);
        EXPECT_EQ(static_cast<int>(delegate.Pages().size()), row.okPages);
    }
}

// The first request cannot go out: the call says so, and nothing stays
// pending that could report later.
TEST_F(MscpFeed, FirstRequestNotSendable)
{
    port->refuseInvoke = true;
    uint32_t id = 77;
    EXPECT_EQ(delegate.SyncBrowseDirectory(kUdn, "c", 0, 45, "*", "", "", nullptr, &id, 0, nullptr), -10200);
    // The id starts at 77 to show that a refused call overwrites it. Note that 0 is also the first
    // valid id, as CancelStaysSilent shows, so a caller has to go by the return value and not by
    // the id.
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(delegate.SyncSearch(kUdn, "0", 0, 45, "dc:title contains \"a\"", "*", "", "", nullptr, &id, 0,
                                  nullptr),
              -10200);
    // Both lists must be empty: the delegate's pending requests and the manager's tasks. A task
    // left behind could still report a failure that the caller already has as a return value.
    EXPECT_EQ(delegate.GetPendingCount(), 0);
    EXPECT_EQ(manager.GetCount(), 0);
    EXPECT_EQ(delegate.CancelBrowseOrSearch(0), -10200);
    // There is no event to wait for when nothing is meant to happen, so a fixed pause gives a
    // stray report the time to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_TRUE(delegate.Failures().empty());
    EXPECT_TRUE(delegate.Pages().empty());
}

TEST_F(MscpFeed, RequestsThatCannotStart)
{
    uint32_t id = 5;
    EXPECT_EQ(
        delegate.SyncBrowseDirectory("no-such-server", "c", 0, 1, "*", "", "", nullptr, &id, 0, nullptr),
        -10200);
    EXPECT_EQ(id, 0u);
    // This server is listed but describes Search alone, so the browse is refused for the missing
    // action and not for an unknown UDN.
    auto noBrowse = MakeServer({.udn = "7a3c91e2-5b4d-4f86-a1c3-000000000002", .cdsActions = {kSearch}});
    ASSERT_EQ(delegate.OnDeviceAdded(noBrowse.get()), 0);
    EXPECT_EQ(delegate.SyncBrowseDirectory("7a3c91e2-5b4d-4f86-a1c3-000000000002", "c", 0, 1, "*", "", "",
                                           nullptr, &id, 0, nullptr),
              -10200);
    EXPECT_TRUE(port->pending.empty());
    DlanAutoMutex global(&g_pStackLock);
    // The device is local to the test and dies at its end, while the delegate lives on until after
    // TearDown, so it must be taken off the list here.
    delegate.OnDeviceRemoved(noBrowse.get());
}

TEST_F(MscpFeed, CancelStaysSilent)
{
    uint32_t first = 9;
    uint32_t second = 9;
    // Two equal browses run side by side and differ in their ids alone, which count up from 0. The
    // starting value of 9 shows that both were written.
    ASSERT_EQ(delegate.SyncBrowseDirectory(kUdn, "c", 0, 45, "*", "", "", nullptr, &first, 0, nullptr), 0);
    ASSERT_EQ(delegate.SyncBrowseDirectory(kUdn, "c", 0, 45, "*", "", "", nullptr, &second, 0, nullptr), 0);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(second, 1u);
    ASSERT_EQ(port->Answer(Items(45)), -10207);
    // The first page has to be delivered before the cancel. Without the wait the cancel might come
    // first, and the 20 titles expected below would not be certain.
    ASSERT_TRUE(WaitFor([&] { return delegate.Pages().size() == 1; }, 5000));
    EXPECT_EQ(delegate.CancelBrowseOrSearch(first), 0);
    // The first cancel removed the request, so the same id is now unknown. Success is reported
    // once per request.
    EXPECT_EQ(delegate.CancelBrowseOrSearch(first), -10200);
    // The answer still out for the cancelled request ends its paging.
    EXPECT_EQ(port->Answer(Items(45)), -10200);
    AnswerAll(Items(45));
    ASSERT_TRUE(Ended());
    EXPECT_TRUE(delegate.Failures().empty());
    std::vector<std::string> firstTitles;
    int secondCount = 0;
    // The cancelled browse keeps the 20 titles it had before the cancel, while the other must
    // still reach its full 45. This shows that cancelling one id leaves the paging of its
    // neighbour alone.
    for (const auto &p : delegate.Pages()) {
        if (p.requestId == first)
            firstTitles.insert(firstTitles.end(), p.titles.begin(), p.titles.end());
        else
            secondCount += static_cast<int>(p.titles.size());
    }
    EXPECT_EQ(firstTitles, Numbered(0, 20));
    EXPECT_EQ(secondCount, 45);
}

TEST_F(MscpFeed, ReceiverStopsThePaging)
{
    delegate.stopAfterPages = 1;
    uint32_t id = 0;
    ASSERT_EQ(delegate.SyncBrowseDirectory(kUdn, "c", 0, 45, "*", "", "", nullptr, &id, 0, nullptr), 0);
    // The answer is handled before the receiver has judged the page, so this still returns -10207
    // and the second request goes out. The refusal then ends the browse, and the answer to that
    // second request is what meets it. Stopping this way is no failure, so no report may come.
    ASSERT_EQ(port->Answer(Items(45)), -10207);
    ASSERT_TRUE(Ended());
    // The page was refused: the next answer stops the paging.
    EXPECT_EQ(port->Answer(Items(45)), -10200);
    EXPECT_EQ(delegate.Pages().size(), 1u);
    EXPECT_TRUE(delegate.Failures().empty());
}

TEST_F(MscpFeed, MetadataAndSearch)
{
    uint32_t id = 0;
    // The 1 near the end of the call asks for the object's own metadata. The count of 45 is then
    // not sent on: the request must carry 0. The text "1234" must turn up as the action's access
    // pincode and not among its arguments.
    ASSERT_EQ(delegate.SyncBrowseDirectory(kUdn, "i4", 0, 45, "*", "", "1234", nullptr, &id, 1, nullptr), 0);
    ASSERT_EQ(port->pending.size(), 1u);
    // The pointer is good until the action is answered, so its arguments are read before Answer is
    // called.
    Action *sent = port->pending.front().action;
    EXPECT_EQ(Arg(*sent, "BrowseFlag"), "BrowseMetadata");
    EXPECT_EQ(Arg(*sent, "RequestedCount"), "0");
    EXPECT_EQ(Arg(*sent, "ObjectID"), "i4");
    EXPECT_EQ(S(sent->GetAccessPincode()), "1234");
    port->Answer([](Action &a) {
        Items(1)(a);
        return 0;
    });
    ASSERT_TRUE(Ended());
    ASSERT_EQ(delegate.Pages().size(), 1u);
    EXPECT_FALSE(delegate.Pages()[0].search);

    ASSERT_EQ(delegate.SyncSearch(kUdn, "0", 0, 25, "upnp:class derivedfrom \"object.item\"", "*", "", "",
                                  nullptr, &id, 0, nullptr),
              0);
    sent = port->pending.front().action;
    EXPECT_EQ(S(sent->GetName()), "Search");
    EXPECT_EQ(Arg(*sent, "ContainerID"), "0");
    EXPECT_EQ(Arg(*sent, "SearchCriteria"), "upnp:class derivedfrom \"object.item\"");
    // The server has 30 matches and 25 were asked for, so the paging must stop at 25 and not run
    // to the server's total.
    AnswerAll(Items(30));
    ASSERT_TRUE(Ended());
    int searched = 0;
    // The metadata page of the browse above is still in the list, so pages without the search flag
    // count as 0.
    for (const auto &p : delegate.Pages())
        searched += p.search ? static_cast<int>(p.titles.size()) : 0;
    EXPECT_EQ(searched, 25);

    // A failed search reports through the browse hook.
    ASSERT_EQ(
        delegate.SyncSearch(kUdn, "0", 0, 25, "dc:title = \"x\"", "*", "", "", nullptr, &id, 0, nullptr), 0);
    port->Answer(Fault(708));
    ASSERT_TRUE(Ended());
    ASSERT_EQ(delegate.Failures().size(), 1u);
    EXPECT_EQ(delegate.Failures()[0].result, 708);
}

TEST_F(MscpFeed, ServersAndSubscriptions)
{
    // The return code and the listing are separate outcomes. A device that is no media server
    // gives 0 without being listed, since it is merely of no interest. A media server without a
    // needed service gives -10200.
    struct Row {
        const char *name;
        std::function<std::unique_ptr<DeviceData>()> make;
        int32_t rc;
        bool listed;
    };
    const char *other = "7a3c91e2-5b4d-4f86-a1c3-0000000000aa";
    // ContentDirectory must describe its actions, ConnectionManager need not, though it has to
    // exist. Version 2 of the device type is accepted. The type is compared with regard to case,
    // unlike the UDN further down.
    const Row rows[] = {
        {"no ConnectionManager", [&] { return MakeServer({.udn = other, .cms = false}); }, -10200, false},
        {"ContentDirectory not described", [&] { return MakeServer({.udn = other, .cdsActions = {}}); },
         -10200, false},
        {"ConnectionManager not described",
         [&] {
             return MakeServer(
                 {.udn = other, .type = "urn:schemas-upnp-org:device:MediaServer:2", .cmsActions = {}});
         },
         0, true},
        {"type in other case",
         [&] { return MakeServer({.udn = other, .type = "urn:schemas-upnp-org:device:mediaserver:1"}); }, 0,
         false},
        {"renderer",
         [&] { return MakeServer({.udn = other, .type = "urn:schemas-upnp-org:device:MediaRenderer:1"}); }, 0,
         false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        delegate.events.clear();
        auto device = row.make();
        EXPECT_EQ(delegate.OnDeviceAdded(device.get()), row.rc);
        DeviceData *found = nullptr;
        EXPECT_EQ(delegate.FindDevice(other, &found) == 0, row.listed);
        EXPECT_EQ(delegate.events.size(), row.listed ? 1u : 0u);
        DlanAutoMutex global(&g_pStackLock);
        // The device dies with this pass of the loop, so it is removed for the unlisted rows too.
        // The lock is taken after the calls above and lasts until the pass ends.
        delegate.OnDeviceRemoved(device.get());
    }

    // The listed server again, its UDN in capitals: nothing changes.
    delegate.events.clear();
    std::string upper = kUdn;
    for (char &c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto twin = MakeServer({.udn = upper.c_str()});
    EXPECT_EQ(delegate.OnDeviceAdded(twin.get()), 0);
    EXPECT_TRUE(delegate.events.empty());
    EXPECT_EQ(delegate.GetServerList()->GetSize(), 1);

    // Subscribe: update ids are counters, a second holder is refused, the
    // report comes once both services answered.
    uint32_t updateId = 0;
    EXPECT_EQ(delegate.Subscribe(kUdn, nullptr), -10200);
    ASSERT_EQ(delegate.Subscribe(kUdn, &updateId), 0);
    EXPECT_EQ(updateId, 1u);
    EXPECT_EQ(delegate.Subscribe(kUdn, &updateId), -2);
    ASSERT_EQ(port->subscribes.size(), 2u);
    // The feed keeps the host given with a subscription, which is the delegate's holder for this
    // server. Entry 0 is ConnectionManager and entry 1 ContentDirectory.
    auto *holder = static_cast<CSubscribedServer *>(port->subscribes[0].host);
    {
        DlanAutoMutex global(&g_pStackLock);
        // The answers come in the opposite order of the requests, and the first one must not bring
        // a report. The second completes the pair, and both results are then 0 because both
        // subscriptions failed.
        holder->OnSubscribeFailed(port->subscribes[1].service); // ContentDirectory
        EXPECT_TRUE(delegate.events.empty());
        holder->OnSubscribeFailed(port->subscribes[0].service);
    }
    ASSERT_EQ(delegate.events.size(), 1u);
    EXPECT_EQ(delegate.events[0], "subscribed 00 1");

    // Events of the listed server reach the hook, others do not.
    UPtrArray variables;
    Service *cds = nullptr;
    server->FindServiceByType(ServerControllerDelegate::kContentDirectoryType, &cds);
    EXPECT_EQ(delegate.OnEventNotify(cds, &variables), 0);
    auto stranger = MakeServer({.udn = "7a3c91e2-5b4d-4f86-a1c3-0000000000bb"});
    Service *strangerCds = nullptr;
    stranger->FindServiceByType(ServerControllerDelegate::kContentDirectoryType, &strangerCds);
    EXPECT_EQ(delegate.OnEventNotify(strangerCds, &variables), -10200);
    ASSERT_EQ(delegate.events.size(), 2u);
    EXPECT_EQ(delegate.events[1], "event urn:schemas-upnp-org:service:ContentDirectory:1 0");

    // Unsubscribe sends one UNSUBSCRIBE per service; a second finds no holder.
    EXPECT_EQ(delegate.Unsubscribe(kUdn), 0);
    ASSERT_EQ(port->subscribes.size(), 4u);
    EXPECT_EQ(port->subscribes[2].unsubscribe, 1);
    // The second call returns 0 as well, so the return value does not tell whether a holder
    // existed. The unchanged number of 4 entries does.
    EXPECT_EQ(delegate.Unsubscribe(kUdn), 0);
    EXPECT_EQ(port->subscribes.size(), 4u);

    // One request refused: the report comes with the other's answer alone.
    port->refuseSubscribe.insert("urn:schemas-upnp-org:service:ConnectionManager:1");
    ASSERT_EQ(delegate.Subscribe(kUdn, &updateId), 0);
    // The update id is 1 again and not 2: the earlier holder is gone, and a new one starts its
    // count afresh.
    EXPECT_EQ(updateId, 1u);
    {
        DlanAutoMutex global(&g_pStackLock);
        static_cast<CSubscribedServer *>(port->subscribes.back().host)->OnSubscribeFailed(cds);
    }
    EXPECT_EQ(delegate.events.back(), "subscribed 00 1");

    // The server leaves: its holder goes without UNSUBSCRIBE.
    const size_t sent = port->subscribes.size();
    {
        DlanAutoMutex global(&g_pStackLock);
        delegate.OnDeviceRemoved(server.get());
    }
    // The list of sent requests must keep its size, as the services that would receive an
    // UNSUBSCRIBE have left with the server.
    EXPECT_EQ(delegate.events.back(), "removed " + std::string(kUdn));
    EXPECT_EQ(port->subscribes.size(), sent);
    EXPECT_EQ(delegate.Subscribe(kUdn, &updateId), -10200);
}

// A UDN in another case names the same server: one holder, and none is
// left holding the device once it is gone.
TEST_F(MscpFeed, SubscribingUnderAnotherCaseFindsTheOneHolder)
{
    std::string upper = kUdn;
    for (char &c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    uint32_t updateId = 0;
    ASSERT_EQ(delegate.Subscribe(kUdn, &updateId), 0);
    EXPECT_EQ(delegate.Subscribe(upper.c_str(), &updateId), -2);
    EXPECT_EQ(port->subscribes.size(), 2u);
    {
        DlanAutoMutex global(&g_pStackLock);
        delegate.OnDeviceRemoved(server.get());
    }
    // No holder is left to send an UNSUBSCRIBE with the device it kept.
    EXPECT_EQ(delegate.Unsubscribe(upper.c_str()), 0);
    EXPECT_EQ(delegate.Unsubscribe(kUdn), 0);
    EXPECT_EQ(port->subscribes.size(), 2u);
}

// Another device announcing the server's UDN (from another address) is not
// listed; when it goes, the server and its holder stay.
TEST_F(MscpFeed, TwinLeavingTakesNothingOfTheServer)
{
    delegate.events.clear();
    uint32_t updateId = 0;
    ASSERT_EQ(delegate.Subscribe(kUdn, &updateId), 0);
    auto twin = MakeServer({.udn = kUdn});
    EXPECT_EQ(delegate.OnDeviceAdded(twin.get()), 0);
    EXPECT_EQ(delegate.GetServerList()->GetSize(), 1);
    {
        DlanAutoMutex global(&g_pStackLock);
        // Removal has to go by the device and not by its UDN, which is the same for both. A match
        // by UDN would take the listed server away and leave its holder behind.
        delegate.OnDeviceRemoved(twin.get());
    }
    EXPECT_TRUE(delegate.events.empty());
    EXPECT_EQ(delegate.GetServerList()->GetSize(), 1);
    EXPECT_EQ(delegate.Subscribe(kUdn, &updateId), -2);
    // The holder is still there to cancel both subscriptions.
    EXPECT_EQ(delegate.Unsubscribe(kUdn), 0);
    ASSERT_EQ(port->subscribes.size(), 4u);
    EXPECT_EQ(port->subscribes[2].unsubscribe, 1);
    EXPECT_EQ(port->subscribes[3].unsubscribe, 1);
}

TEST_F(MscpFeed, SingleRequestAnswers)
{
    // Builds an answer whose ObjectID and DIDL-Lite text can disagree. The pointers are captured
    // as they are, which works because the rows pass string literals or pointers to them.
    auto created = [](const char *didl, const char *id) {
        return [didl, id](Action &a) {
            a.SetArgumentValue("ObjectID", id);
            a.SetArgumentValue("Result", (std::string(kDidlLiteHeader) + didl + kDidlLiteTrailer).c_str());
            return 0;
        };
    };
    const char *one = "<item id=\"n1\" parentID=\"c\" restricted=\"0\"><dc:title>t</dc:title>"
                      "<upnp:class>object.item</upnp:class></item>";
    const char *two =
        "<item id=\"n1\" parentID=\"c\" restricted=\"0\"><dc:title>t</dc:title>"
        "<upnp:class>object.item</upnp:class></item><item id=\"n2\" parentID=\"c\" restricted=\"0\">"
        "<dc:title>u</dc:title><upnp:class>object.item</upnp:class></item>";
    struct Row {
        const char *name;
        std::function<int32_t(Action &)> answer;
        int32_t result;
        std::string id;
    };
    // A create succeeds when the result holds exactly one object and its id equals the ObjectID
    // argument. With "n9" against "n1", with two objects or with none the answer becomes -10200
    // without an object, while a fault keeps its own code.
    const Row rows[] = {
        {"one object", created(one, "n1"), 0, "n1"},
        {"another id", created(one, "n9"), -10200, "<null>"},
        {"two objects", created(two, "n1"), -10200, "<null>"},
        {"no object", created("", "n1"), -10200, "<null>"},
        {"fault", Fault(712), 712, "<null>"},
    };
    MediaItem item;
    item.m_strTitle.Construct("t");
    item.m_strClass.Construct("object.item");
    int32_t cookie = 100;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        uint32_t handle = 0;
        // The cookie rises before each call, from 101 to 105 over the five rows, so an answer left
        // over from an earlier row cannot pass for this one.
        ASSERT_EQ(delegate.CreateObject(kUdn, "c", &item, ++cookie, &handle, nullptr), 0);
        ASSERT_EQ(port->pending.size(), 1u);
        EXPECT_EQ(Arg(*port->pending.front().action, "ContainerID"), "c");
        // A search backwards from position 0 can match at the start alone, so this checks that the
        // text begins with the header.
        EXPECT_EQ(Arg(*port->pending.front().action, "Elements").rfind(kDidlLiteHeader, 0), 0u);
        port->Answer(row.answer);
        ASSERT_FALSE(delegate.answers.empty());
        const Recorder::Answer &a = delegate.answers.back();
        EXPECT_EQ(a.result, row.result);
        EXPECT_EQ(a.text, row.id);
        EXPECT_EQ(a.cookie, cookie);
        EXPECT_EQ(a.handle, handle);
        EXPECT_NE(handle, 0u);
    }

    delegate.answers.clear();
    uint32_t handle = 0;
    ASSERT_EQ(delegate.DestroyObject(kUdn, "n1", 7, &handle), 0);
    EXPECT_EQ(Arg(*port->pending.front().action, "ObjectID"), "n1");
    port->Answer(Fault(701));
    ASSERT_EQ(delegate.GetSortCapabilities(kUdn, 8, &handle), 0);
    port->Answer([](Action &) { return 0; }); // an empty list: the server sorts by nothing
    ASSERT_EQ(delegate.GetSearchCapabilities(kUdn, 9, &handle), 0);
    port->Answer([](Action &a) {
        a.SetArgumentValue("SearchCaps", "dc:title,upnp:class");
        return 0;
    });
    ASSERT_EQ(delegate.GetProtocolInfo(kUdn, 10, &handle, nullptr), 0);
    port->Answer(Source("http-get:*:image/jpeg:*, http-get:*:audio/mpeg:*"));
    ASSERT_EQ(delegate.answers.size(), 4u);
    EXPECT_EQ(delegate.answers[0].what + std::to_string(delegate.answers[0].result), "destroy701");
    // The text is appended to tell an empty list from a missing one: a null text would read
    // "sort0<null>".
    EXPECT_EQ(delegate.answers[1].what + std::to_string(delegate.answers[1].result) +
                  delegate.answers[1].text,
              "sort0");
    EXPECT_EQ(delegate.answers[2].text, "dc:title,upnp:class");
    EXPECT_EQ(delegate.answers[3].text, "http-get:*:image/jpeg:*, http-get:*:audio/mpeg:*");
    EXPECT_EQ(delegate.answers[3].cookie, 10);

    // The uploader's listener takes the answer instead of the hook.
    struct Upload : CActionResponseListener {
        int32_t OnActionResponse(int32_t r, Action *, int32_t c, uint32_t) override
        {
            heard = std::to_string(r) + "/" + std::to_string(c);
            return 0;
        }
        std::string heard;
    } upload;
    ASSERT_EQ(delegate.GetProtocolInfo(kUdn, 12, &handle, &upload), 0);
    port->Answer(Transport());
    EXPECT_EQ(upload.heard, "-10200/12");
    // The count is still 4, so the answer went to the listener and not to the hook as well.
    EXPECT_EQ(delegate.answers.size(), 4u);

    // Refused by the control point: nothing stays registered.
    port->refuseInvoke = true;
    // The handle still holds the value of the request before, so the 0 checked after the next call
    // shows that a refused request resets it.
    EXPECT_EQ(delegate.CreateObject(kUdn, "c", &item, 1, &handle, nullptr), -10200);
    EXPECT_EQ(delegate.GetProtocolInfo(kUdn, 1, &handle, nullptr), -10200);
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(delegate.DestroyObject("unknown", "n1", 1, &handle), -10200);
}

// An answer whose server is no longer listed goes up as a failure.
TEST_F(MscpFeed, AnswerOfAServerThatLeft)
{
    uint32_t handle = 0;
    ASSERT_EQ(delegate.GetSortCapabilities(kUdn, 3, &handle), 0);
    {
        DlanAutoMutex global(&g_pStackLock);
        // The device is taken off the list but not destroyed, so the action can still be answered.
        // The answer itself is good and returns 0. The missing server alone must turn it into
        // -10200 without text.
        delegate.OnDeviceRemoved(server.get());
    }
    port->Answer([](Action &a) {
        a.SetArgumentValue("SortCaps", "dc:title");
        return 0;
    });
    ASSERT_EQ(delegate.answers.size(), 1u);
    EXPECT_EQ(delegate.answers[0].result, -10200);
    EXPECT_EQ(delegate.answers[0].text, "<null>");
}

TEST(MscpSplitString, Table)
{
    struct Row {
        const char *text;
        std::vector<std::string> pieces;
    };
    // Pieces are trimmed, and an empty one in the middle is kept while an empty one at the end is
    // dropped: "a,,b" gives three pieces, "a," gives one. For the same reason " , " gives a single
    // empty piece, and an empty text gives none.
    const Row rows[] = {
        {"a:1, b:2", {"a:1", "b:2"}},
        {"a,,b", {"a", "", "b"}},
        {"a,", {"a"}},
        {"", {}},
        {"  x  ", {"x"}},
        {" , ", {""}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        UPtrArray list;
        EXPECT_EQ(ServerControllerDelegate::SplitString(row.text, ',', list), 0);
        std::vector<std::string> got;
        for (int i = 0; i < list.GetSize(); ++i) {
            got.push_back(S(*static_cast<UString *>(list.GetAt(i))));
            // The list holds plain pointers and the pieces are the caller's, so they are deleted
            // here after copying, through their real type.
            delete static_cast<UString *>(list.GetAt(i));
        }
        EXPECT_EQ(got, row.pieces);
    }
}

} // namespace
