// The media-server host binding against a scripted answer feed: a port in
// place of the control point keeps every action, the test answers it as a
// media server of N numbered items would (or fails it), and what reaches
// the host is read back from the C callback table the binding was given.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "serverfeed.h"
#include "waitfor.h"
#include "baseutility/usekernelobject.h"
#include "baseutility/utaskmanager.h"
#include "upnp/description/action.h"
#include "upnp/description/device.h"
#include "upnp/devices/eqo/eqoservercontroller.h"
#include "upnp/serverctrlport.h"
#include "timer/threadtimer.h"
#include "upnp/didl.h"
#include "upnp/mediaitem.h"
#include "upnp/description/service.h"
#include "upnp/description/statevariable.h"
#include "upnpserverrecords.h"

using namespace serverfeed;
using velto::test::WaitFor;

namespace
{

constexpr char kUdn[] = "7a3c91e2-5b4d-4f86-a1c3-000000000001";

// Record strings may be null, and building a std::string from a null pointer is undefined. The
// marker also keeps null apart from an empty string in expectations.
std::string T(const char *s)
{
    return s ? s : "<null>";
}

// ------------------------------------------------------------- the host side

// What the host was told, copied during each call (the records are the
// stack's and go after it).
struct Host {
    // One HostPage call. titles gets an entry per item but uris only for items with a resource, so
    // the two line up by index only when their sizes match. userData is compared as an address and
    // never dereferenced.
    struct Page {
        intptr_t result;
        uintptr_t requestId;
        uintptr_t total;
        uintptr_t start;
        uintptr_t returned;
        std::vector<std::string> titles;
        std::vector<std::string> uris;
        std::string udn;
        std::string objectId;
        void *userData;
    };
    // One reply to a request that has a single answer; what names the callback that wrote it. The
    // create and destroy callbacks receive no udn, so theirs is stored as "", and the text and
    // protocol ones receive no handle, so theirs is stored as 0.
    struct Answer {
        std::string what;
        int32_t result;
        std::vector<std::string> texts;
        int32_t cookie;
        uint32_t handle;
        std::string udn;
    };

    // Returns a copy taken under the lock, so a test can poll it inside WaitFor while HostPage may
    // still be appending.
    std::vector<Page> Pages()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return pages;
    }

    // Guards pages only. The other lists are written and read without it, and the tests read those
    // straight after the call that fills them, with no wait.
    std::mutex mutex;
    std::vector<Page> pages;
    std::vector<std::string> devices; // "added udn ip", "removed udn", "subscribed udn cms cds id"
    std::vector<std::string> events;  // "type udn id: name=value ..."
    std::vector<Answer> answers;
};

// Slots 3 to 8 carry no context word: the one host of the running test.
Host *g_host = nullptr;

// Here user is the table's pUserData, which FullTable sets to the Host; the page callback's
// pointer is a different one.
int32_t HostAdded(YRGUPNP_MediaServerDesc *d, void *user)
{
    static_cast<Host *>(user)->devices.push_back("added " + T(d->szUDN) + " " + T(d->szIpAddr) + " " +
                                                 T(d->szModelDescription));
    return 0;
}
int32_t HostRemoved(YRGUPNP_MediaServerDesc *d, void *user)
{
    static_cast<Host *>(user)->devices.push_back("removed " + T(d->szUDN));
    return 0;
}
// The two results are joined without a space, cms first, so "00" in an expected string means that
// both were 0.
int32_t HostSubscribed(YRGUPNP_MediaServerDesc *d, int32_t cms, int32_t cds, YRGUPNP_UpdateId id, void *user)
{
    static_cast<Host *>(user)->devices.push_back("subscribed " + T(d->szUDN) + " " + std::to_string(cms) +
                                                 std::to_string(cds) + " " + std::to_string(id));
    return 0;
}
int32_t HostEvent(UpnpEventRecord *e, YRGUPNP_UpdateId id, void *user)
{
    // Builds "type udn updateId instanceId:" and then one " name=value" per pair. The attribute
    // name follows the value with nothing between them, so a pair with value 7 and no attribute
    // reads "=7<null>".
    std::string s = T(e->szServiceType) + " " + T(e->szUdn) + " " + std::to_string(id) + " " +
                    std::to_string(e->nInstanceId) + ":";
    for (uintptr_t i = 0; i < e->nCount; ++i)
        s += " " + T(e->ppPairs[i]->szName) + "=" + T(e->ppPairs[i]->szValue) + T(e->ppPairs[i]->szAttrName);
    static_cast<Host *>(user)->events.push_back(s);
    return 0;
}
// userData is the pointer handed over with the browse or search call, not the Host, so the page is
// stored through g_host. The copy is built first and the lock held only for the append.
int32_t HostPage(ServerBrowseResult *r, const char *udn, const char *objectId, void *userData)
{
    Host::Page p{r->nResult, r->nRequestId, r->nTotalMatches, r->nStartIndex, r->nNumberReturned, {},
                 {},         T(udn),        T(objectId),      userData};
    // A failure arrives through this same callback; with no items in the chain the loop leaves
    // titles and uris empty, which is what the failure checks expect.
    for (PresentItem *item = r->pItems; item; item = item->pNext) {
        p.titles.push_back(T(item->szTitle));
        // Only the first resource's address is kept. The count is tested before ppRes[0] is read,
        // since an item may come without details or without resources.
        if (item->pDetails && item->pDetails->nResCount > 0)
            p.uris.push_back(T(item->pDetails->ppRes[0]->szUri));
    }
    std::lock_guard<std::mutex> guard(g_host->mutex);
    g_host->pages.push_back(p);
    return 0;
}
// With a null chain texts stays empty, which is how a refused creation is recognised.
int32_t HostCreated(int32_t result, PresentItem *items, int32_t cookie, uint32_t handle)
{
    std::vector<std::string> texts;
    for (PresentItem *item = items; item; item = item->pNext)
        texts.push_back(T(item->szObjectId) + "/" + T(item->szTitle));
    g_host->answers.push_back({"create", result, texts, cookie, handle, ""});
    return 0;
}
int32_t HostDestroyed(int32_t result, int32_t cookie, uint32_t handle)
{
    g_host->answers.push_back({"destroy", result, {}, cookie, handle, ""});
    return 0;
}
// Three slots share this signature, so the template argument picks the recorded name: 0 is "sort",
// 1 "searchcaps", 2 "upload". A null text is kept as one "<null>" entry, not as an empty list.
template <int Which> int32_t HostText(int32_t result, const char *text, int32_t cookie, const char *udn)
{
    static const char *names[] = {"sort", "searchcaps", "upload"};
    g_host->answers.push_back({names[Which], result, {T(text)}, cookie, 0, T(udn)});
    return 0;
}
int32_t HostProtocol(int32_t result, ServerProtocolInfoList *list, int32_t cookie, const char *udn)
{
    std::vector<std::string> texts;
    // A missing list is recorded as a single "<null>" entry, so that it differs from a list with
    // no source entries. The sink is checked here because the list itself is not kept after the
    // call.
    if (list) {
        for (uintptr_t i = 0; i < list->nSourceCount; ++i)
            texts.push_back(list->ppSource[i]);
        EXPECT_EQ(list->nSinkCount, 0u);
        EXPECT_EQ(list->ppSink, nullptr);
    } else {
        texts.push_back("<null>");
    }
    g_host->answers.push_back({"protocol", result, texts, cookie, 0, T(udn)});
    return 0;
}

// The cast drops the signature, so the compiler no longer checks that a function fits its slot.
// Each one must have exactly the type its slot is called with, because a call through another
// function type is undefined.
template <class Fn> YRGUPNP_HostCallback Word(Fn fn)
{
    return reinterpret_cast<YRGUPNP_HostCallback>(fn);
}

ServerCallbackTable FullTable(Host *host)
{
    // Value initialisation leaves each slot not assigned below null.
    ServerCallbackTable t{};
    t.OnServerAdded = Word(&HostAdded);
    t.OnServerRemoved = Word(&HostRemoved);
    t.OnSyncBrowseDirectory = Word(&HostPage);
    t.OnCreateObject = Word(&HostCreated);
    t.OnDestroyObject = Word(&HostDestroyed);
    t.OnGetSortCapabilities = Word(&HostText<0>);
    t.OnGetSearchCapabilities = Word(&HostText<1>);
    t.OnServerGetProtocolInfo = Word(&HostProtocol);
    t.OnXGetDLNAUploadProfiles = Word(&HostText<2>);
    t.OnServerSubscribed = Word(&HostSubscribed);
    t.OnLastChange = Word(&HostEvent);
    t.pUserData = host;
    return t;
}

// Gives each test a controller with one known server and a port that holds the actions until the
// test answers them. Start may be called again within a test to get a fresh controller, port and
// server; host keeps what it has recorded across such restarts.
class MsHostFeed : public ::testing::Test
{
public:
    void SetUp() override
    {
        g_host = &host;
        Start(FullTable(&host));
    }
    void Start(const ServerCallbackTable &table)
    {
        // The old controller has to go before server is reassigned below, because it was given a
        // raw pointer to the old device.
        Stop();
        controller.reset(EqoServerController::Create(&table));
        ASSERT_NE(controller, nullptr);
        port = new FeedPort();
        port->manager = &manager;
        controller->SetListenerId(11);
        ASSERT_EQ(controller->SetCtrlPort(port), 0);
        server = MakeServer({.udn = kUdn});
        // This is what makes the controller call HostAdded, so a test begins with one entry in
        // host.devices.
        ASSERT_EQ(controller->OnDeviceAdded(server.get()), 0);
    }
    // Can be run repeatedly: the null check covers a test that has already deleted the controller.
    // The port pointer is cleared because the port belongs to the controller, and leftover tasks
    // are deleted last, under the stack lock.
    void Stop()
    {
        if (controller)
            controller->Shutdown();
        controller.reset();
        port = nullptr;
        DlanAutoMutex global(&g_pStackLock);
        manager.DeleteAll();
    }
    void TearDown() override
    {
        // Stopping comes first because the controller still refers to the device, and because a
        // shutdown can report failures to HostPage, which needs g_host.
        Stop();
        server.reset();
        g_host = nullptr;
    }
    void AnswerAll(const std::function<int32_t(Action &)> &fill)
    {
        // Does nothing once the controller and its port are gone, so a test may call it whichever
        // way the request ended.
        if (port)
            port->AnswerAll(fill);
    }
    // Waits until no request is pending. It needs a live controller, so a test that deletes the
    // controller has to skip it.
    bool Ended()
    {
        return WaitFor([&] { return controller->GetPendingCount() == 0; }, 5000);
    }
    void RemoveServer()
    {
        // The test takes the stack lock itself around the removal. The device object stays alive
        // afterwards; the fixture frees it on the next Start or in TearDown.
        DlanAutoMutex global(&g_pStackLock);
        controller->OnDeviceRemoved(server.get());
    }

    Host host;
    // Members are destroyed in reverse order, so the controller goes before the manager and the
    // host it was given.
    UTaskManager manager;
    FeedPort *port = nullptr; // the controller's
    std::unique_ptr<EqoServerController> controller;
    std::unique_ptr<DeviceData> server;
};

// ------------------------------------------------------------- tests

TEST(MsHostConstruct, TableIsRequiredAndCopied)
{
    EXPECT_EQ(EqoServerController::Create(nullptr), nullptr);
    Host host;
    ServerCallbackTable table = FullTable(&host);
    std::unique_ptr<EqoServerController> controller(EqoServerController::Create(&table));
    ASSERT_NE(controller, nullptr);
    // The host may reuse its table once the controller has its copy.
    table = ServerCallbackTable{};
    EXPECT_EQ(controller->GetTable()->pUserData, &host);
    EXPECT_EQ(controller->GetTable()->OnServerAdded, Word(&HostAdded));
}

TEST_F(MsHostFeed, ServersSubscriptionsAndEvents)
{
    ASSERT_EQ(host.devices.size(), 1u);
    EXPECT_EQ(host.devices[0], "added " + std::string(kUdn) + " 10.77.0.2 <null>");

    uint32_t updateId = 0;
    ASSERT_EQ(controller->Subscribe(kUdn, &updateId), 0);
    // One Subscribe call sends two subscriptions, one for each service.
    ASSERT_EQ(port->subscribes.size(), 2u);
    {
        DlanAutoMutex global(&g_pStackLock);
        auto *holder = static_cast<CSubscribedServer *>(port->subscribes[0].host);
        // The two failures come back in the opposite order to the requests. The host must hear
        // once for the pair, so devices grows from one entry to two, not three.
        holder->OnSubscribeFailed(port->subscribes[1].service);
        holder->OnSubscribeFailed(port->subscribes[0].service);
    }
    ASSERT_EQ(host.devices.size(), 2u);
    EXPECT_EQ(host.devices[1], "subscribed " + std::string(kUdn) + " 00 " + std::to_string(updateId));

    // Raw variables in the order received, null entries skipped, the update
    // id of the subscribe call with them.
    Service *cds = nullptr;
    server->FindServiceByType(ServerControllerDelegate::kContentDirectoryType, &cds);
    StateVariable *sort = cds->FindStateVariable("A_ARG_TYPE_SortCaps");
    StateVariable *search = cds->FindStateVariable("A_ARG_TYPE_SearchCaps");
    ASSERT_TRUE(sort && search);
    sort->SetValue("7");
    search->SetValue("<LastChange/>");
    UPtrArray variables;
    variables.Add(sort);
    variables.Add(nullptr);
    variables.Add(search);
    {
        DlanAutoMutex global(&g_pStackLock);
        EXPECT_EQ(controller->OnEventNotify(cds, &variables), 0);
        UPtrArray none;
        // An empty variable list is refused and must not reach the host, which is why a single
        // event is expected below.
        EXPECT_EQ(controller->OnLastChange(cds, &none), -10208);
    }
    ASSERT_EQ(host.events.size(), 1u);
    EXPECT_EQ(host.events[0],
              "urn:schemas-upnp-org:service:ContentDirectory:1 " + std::string(kUdn) + " " +
                  std::to_string(updateId) +
                  " 0: A_ARG_TYPE_SortCaps=7<null> A_ARG_TYPE_SearchCaps=<LastChange/><null>");

    RemoveServer();
    EXPECT_EQ(host.devices.back(), "removed " + std::string(kUdn));
}

TEST_F(MsHostFeed, BrowseAndSearchPagesReachTheHost)
{
    struct Row {
        const char *name;
        bool search;
        uint32_t start;
        uint32_t count;
        uint32_t total;
        std::vector<uint32_t> starts;
    };
    // starts lists the index at which each page must begin. Pages advance in steps of 20: 45 items
    // from 0 need pages at 0, 20 and 40, 15 items from 10 fit in one page, and 30 of 100 stop
    // after the page at 20.
    const Row rows[] = {
        {"browse 45 of 45", false, 0, 45, 45, {0, 20, 40}},
        {"browse 15 from 10", false, 10, 15, 45, {10}},
        {"search 30 of 100", true, 0, 30, 100, {0, 20}},
    };
    // Only the addresses matter: each row passes its own, so a page carrying another request's
    // pointer would be noticed.
    int tags[3] = {};
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        host.pages.clear();
        uint32_t id = 999;
        void *user = &tags[n++];
        const int32_t rc = row.search
                               ? controller->SyncSearch(kUdn, "c", row.start, row.count, "upnp:class = \"x\"",
                                                        "*", "", "", user, &id, 0, nullptr)
                               : controller->SyncBrowseDirectory(kUdn, "c", row.start, row.count, "*", "", "",
                                                                 user, &id, 0, nullptr);
        ASSERT_EQ(rc, 0);
        // One answer at a time, so that each reaches the host as its own page.
        for (size_t pages = 1; port->Answer(Items(row.total)) != 1; ++pages)
            ASSERT_TRUE(WaitFor([&] { return host.Pages().size() >= pages; }, 5000));
        ASSERT_TRUE(Ended());
        std::vector<Host::Page> pages = host.Pages();
        ASSERT_EQ(pages.size(), row.starts.size());
        // Index at which the next page must begin. It grows by the number of titles received, so a
        // gap or an overlap between pages fails even if the page count is right: 0, then 20, then
        // 40 for the first row.
        uint32_t next = row.start;
        for (size_t i = 0; i < pages.size(); ++i) {
            const Host::Page &p = pages[i];
            EXPECT_EQ(p.result, 0);
            EXPECT_EQ(p.requestId, id);
            EXPECT_EQ(p.start, row.starts[i]);
            EXPECT_EQ(p.start, next);
            EXPECT_EQ(p.total, row.total);
            EXPECT_EQ(p.returned, p.titles.size());
            EXPECT_EQ(p.titles, Numbered(next, static_cast<uint32_t>(p.titles.size())));
            ASSERT_EQ(p.uris.size(), p.titles.size());
            EXPECT_EQ(p.uris.front(), "http://10.77.0.2:8200/" + std::to_string(next) + ".jpg");
            EXPECT_EQ(p.udn, kUdn);
            EXPECT_EQ(p.objectId, "c");
            EXPECT_EQ(p.userData, user);
            next += static_cast<uint32_t>(p.titles.size());
        }
    }
}

TEST_F(MsHostFeed, BrowseWithoutPageSlotIsDiscarded)
{
    ServerCallbackTable table = FullTable(&host);
    // Without a page callback the request must still run to its end and leave the pending count,
    // with its results dropped.
    table.OnSyncBrowseDirectory = nullptr;
    Start(table);
    uint32_t id = 0;
    ASSERT_EQ(controller->SyncBrowseDirectory(kUdn, "c", 0, 45, "*", "", "", nullptr, &id, 0, nullptr), 0);
    AnswerAll(Items(45));
    ASSERT_TRUE(Ended());
    EXPECT_TRUE(host.Pages().empty());
}

// Every way a request can die gives the host exactly one failure, after the
// pages it already had; a cancel gives nothing.
TEST_F(MsHostFeed, OneFailurePerDeadRequest)
{
    // One way for a request to end. run gets the fixture because it has to act on the port, the
    // controller or the server; pagesBefore is the number of good pages the host must already have
    // by then.
    struct Row {
        const char *name;
        std::function<void(MsHostFeed &)> run;
        size_t pagesBefore;
        intptr_t result; // 0: no failure expected
    };
    // A server fault reaches the host under its own code, 701 or 720, while an end on the local
    // side is reported as -10200. Cancelling succeeds silently, hence result 0.
    const Row rows[] = {
        {"first answer is a fault", [](MsHostFeed &f) { f.port->Answer(Fault(701)); }, 0, 701},
        {"middle page fails",
         [](MsHostFeed &f) {
             f.port->Answer(Items(45));
             // Waiting for the first page fixes the moment of the failure: 45 items need more than
             // one page, so the request is still unfinished when the next step hits it.
             ASSERT_TRUE(WaitFor([&] { return f.host.Pages().size() == 1; }, 5000));
             f.port->Answer(Fault(720));
         },
         1, 720},
        {"server leaves mid-browse",
         [](MsHostFeed &f) {
             f.port->Answer(Items(45));
             ASSERT_TRUE(WaitFor([&] { return f.host.Pages().size() == 1; }, 5000));
             f.RemoveServer();
         },
         1, -10200},
        {"control point stops",
         [](MsHostFeed &f) {
             f.port->Answer(Items(45));
             ASSERT_TRUE(WaitFor([&] { return f.host.Pages().size() == 1; }, 5000));
             f.controller->Shutdown();
             // Shutdown leaves the controller in place, so the pending count is still checked
             // later; clearing the port turns the later AnswerAll into a no-op.
             f.port = nullptr;
         },
         1, -10200},
        {"controller deleted",
         [](MsHostFeed &f) {
             f.port->Answer(Items(45));
             ASSERT_TRUE(WaitFor([&] { return f.host.Pages().size() == 1; }, 5000));
             f.controller.reset();
             // The port went with the controller, so the pointer must not be used again. With
             // controller null, the wait for the pending count is skipped as well.
             f.port = nullptr;
         },
         1, -10200},
        {"host cancels",
         [](MsHostFeed &f) {
             f.port->Answer(Items(45));
             ASSERT_TRUE(WaitFor([&] { return f.host.Pages().size() == 1; }, 5000));
             // The id is taken from the page just delivered, as a host would do that knows the
             // request only from its callback.
             EXPECT_EQ(f.controller->CancelBrowseOrSearch(f.host.Pages()[0].requestId), 0);
         },
         1, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A previous row may have removed the server, shut the controller down or deleted it, so
        // each row starts afresh. Pages are cleared after the restart, so none delivered while the
        // old controller stopped is counted.
        Start(FullTable(&host));
        host.pages.clear();
        uint32_t id = 0;
        int tag = 0;
        ASSERT_EQ(controller->SyncBrowseDirectory(kUdn, "c", 0, 45, "*", "", "", &tag, &id, 0, nullptr), 0);
        row.run(*this);
        // Answers whatever is still queued after the request has died, to show that a late answer
        // brings no further page.
        AnswerAll(Items(45));
        if (controller) {
            ASSERT_TRUE(Ended());
        }
        std::vector<Host::Page> pages = host.Pages();
        // For example, a failing middle page gives 1 + 1 = 2 calls, a fault on the first answer 0
        // + 1 = 1, and a cancel 1 + 0 = 1.
        ASSERT_EQ(pages.size(), row.pagesBefore + (row.result != 0 ? 1 : 0));
        for (size_t i = 0; i < row.pagesBefore; ++i)
            EXPECT_EQ(pages[i].result, 0);
        if (row.result != 0) {
            const Host::Page &f = pages.back();
            EXPECT_EQ(f.result, row.result);
            EXPECT_EQ(f.requestId, id);
            EXPECT_TRUE(f.titles.empty());
            // A failure page carries no counts; the sum checks total, start and returned in one
            // go.
            EXPECT_EQ(f.total + f.start + f.returned, 0u);
            EXPECT_EQ(f.userData, &tag);
            EXPECT_EQ(f.udn, kUdn);
        }
    }
}

TEST_F(MsHostFeed, FirstRequestNotSendableLeavesNothing)
{
    port->refuseInvoke = true;
    uint32_t id = 5;
    // The caller learns of the refusal from the return value, so the host must not be told of it a
    // second time through the callback.
    EXPECT_EQ(controller->SyncBrowseDirectory(kUdn, "c", 0, 45, "*", "", "", nullptr, &id, 0, nullptr),
              -10200);
    EXPECT_EQ(controller->GetPendingCount(), 0);
    // Shutdown reports a failure for each browse still running, so an empty page list after it
    // shows that the refused request was not kept.
    Stop();
    EXPECT_TRUE(host.Pages().empty());
}

TEST_F(MsHostFeed, CreateObjectForALocalFile)
{
    struct Row {
        const char *path;
        const char *objectClass;
        const char *mime;
    };
    // The file extension alone decides class and MIME type; an unknown one falls back to the plain
    // object.item and application/unknown.
    const Row rows[] = {
        {"/media/a.jpg", "object.item.imageItem", "image/jpeg"},
        {"/media/b.mp3", "object.item.audioItem", "audio/mpeg"},
        {"/media/c.mp4", "object.item.videoItem", "video/mp4"},
        {"/media/d.unknownext", "object.item", "application/unknown"},
    };
    int32_t cookie = 40;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path);
        uint32_t handle = 0;
        ASSERT_EQ(controller->CreateObject(kUdn, "c7", "My title", row.path, ++cookie, &handle), 0);
        ASSERT_EQ(port->pending.size(), 1u);
        // Refers to the action waiting in the port, so it is read before port->Answer below
        // completes that action.
        const Action &sent = *port->pending.front().action;
        EXPECT_EQ(Arg(sent, "ContainerID"), "c7");
        UPtrArray objects;
        ASSERT_EQ(Didl::FromDidl(Arg(sent, "Elements").c_str(), objects, nullptr), 0);
        ASSERT_EQ(objects.GetSize(), 1);
        auto *item = static_cast<MediaObject *>(objects.GetAt(0));
        EXPECT_EQ(S(item->m_strClass), row.objectClass);
        EXPECT_EQ(S(item->m_strTitle), "My title");
        EXPECT_EQ(S(item->m_strParentID), "c7");
        EXPECT_EQ(item->m_Restricted, 0);
        ASSERT_EQ(item->m_Resources.GetSize(), 1);
        // rfind with position 0 can match only at the start, so this tests for a prefix such as
        // "*:*:image/jpeg:" and leaves the fourth field open.
        EXPECT_EQ(S(item->GetResource(0)->m_ProtocolInfo).rfind(std::string("*:*:") + row.mime + ":", 0), 0u)
            << S(item->GetResource(0)->m_ProtocolInfo);
        // The description sent to the server must not contain the local path.
        EXPECT_EQ(S(item->GetResource(0)->m_Uri), "");
        // The parsed objects are left to the caller, so the test deletes this one.
        delete item;
        port->Answer([](Action &a) {
            a.SetArgumentValue("ObjectID", "n1");
            a.SetArgumentValue("Result",
                               (std::string(kDidlLiteHeader) +
                                "<item id=\"n1\" parentID=\"c7\" restricted=\"0\"><dc:title>My title"
                                "</dc:title><upnp:class>object.item</upnp:class></item>" +
                                kDidlLiteTrailer)
                                   .c_str());
            return 0;
        });
        // No wait is needed: the callback has run by the time port->Answer returns, unlike browse
        // pages, which are waited for.
        ASSERT_FALSE(host.answers.empty());
        const Host::Answer &a = host.answers.back();
        EXPECT_EQ(a.what, "create");
        EXPECT_EQ(a.result, 0);
        // Both parts come from the item in the Result text of the answer, not from the title given
        // to CreateObject.
        EXPECT_EQ(a.texts, std::vector<std::string>{"n1/My title"});
        EXPECT_EQ(a.cookie, cookie);
        EXPECT_EQ(a.handle, handle);
    }

    // A refused creation: the fault code and no object.
    uint32_t handle = 0;
    ASSERT_EQ(controller->CreateObject(kUdn, "c7", "t", "/media/a.jpg", 3, &handle), 0);
    port->Answer(Fault(712));
    EXPECT_EQ(host.answers.back().result, 712);
    EXPECT_TRUE(host.answers.back().texts.empty());

    // Each row leaves out one of the four arguments. All are refused before anything is sent, as
    // the empty port confirms.
    const char *missing[][4] = {{nullptr, "c", "t", "/a.jpg"},
                                {kUdn, nullptr, "t", "/a.jpg"},
                                {kUdn, "c", nullptr, "/a.jpg"},
                                {kUdn, "c", "t", nullptr}};
    for (const auto &m : missing)
        EXPECT_EQ(controller->CreateObject(m[0], m[1], m[2], m[3], 1, &handle), -10200);
    EXPECT_TRUE(port->pending.empty());
}

TEST_F(MsHostFeed, SingleRequestAnswers)
{
    uint32_t handle = 0;
    ASSERT_EQ(controller->DestroyObject(kUdn, "n1", 7, &handle), 0);
    port->Answer([](Action &) { return 0; });
    // Kept aside because handle is overwritten by the requests that follow.
    const uint32_t destroyHandle = handle;
    ASSERT_EQ(controller->DestroyObject(kUdn, "n2", 8, &handle), 0);
    port->Answer(Fault(701));
    ASSERT_EQ(controller->GetSortCapabilities(kUdn, 9, &handle), 0);
    port->Answer([](Action &a) {
        a.SetArgumentValue("SortCaps", "dc:title");
        return 0;
    });
    ASSERT_EQ(controller->GetSearchCapabilities(kUdn, 10, &handle), 0);
    port->Answer(Fault(720));
    ASSERT_EQ(controller->GetProtocolInfo(kUdn, 11, &handle, nullptr), 0);
    // The blank after the first comma and the comma at the end must vanish: two entries are
    // expected, with no leading space and no empty third one.
    port->Answer(Source("http-get:*:image/jpeg:*, http-get:*:audio/mpeg:*,"));
    ASSERT_EQ(controller->GetProtocolInfo(kUdn, 12, &handle, nullptr), 0);
    port->Answer(Fault(501));

    ASSERT_EQ(host.answers.size(), 6u);
    const std::string udn = kUdn;
    struct Want {
        std::string what;
        int32_t result;
        std::vector<std::string> texts;
        int32_t cookie;
        std::string udn;
    };
    // In the order the requests were made, since each is answered before the next is sent. Destroy
    // and search capabilities pass the fault code through, but protocol info turns fault 501 into
    // 4 and hands over a null list.
    const Want want[] = {
        {"destroy", 0, {}, 7, ""},
        {"destroy", 701, {}, 8, ""},
        {"sort", 0, {"dc:title"}, 9, udn},
        {"searchcaps", 720, {"<null>"}, 10, udn},
        {"protocol", 0, {"http-get:*:image/jpeg:*", "http-get:*:audio/mpeg:*"}, 11, udn},
        {"protocol", 4, {"<null>"}, 12, udn},
    };
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(host.answers[i].what, want[i].what);
        EXPECT_EQ(host.answers[i].result, want[i].result);
        EXPECT_EQ(host.answers[i].texts, want[i].texts);
        EXPECT_EQ(host.answers[i].cookie, want[i].cookie);
        EXPECT_EQ(host.answers[i].udn, want[i].udn);
    }
    EXPECT_EQ(host.answers[0].handle, destroyHandle);
}

TEST(MsHostChain, BuildStopsAtTheFirstBadObject)
{
    MediaItem a;
    a.m_strTitle.Construct("a");
    a.m_strClass.Construct("object.item.imageItem");
    MediaItem b;
    b.m_strTitle.Construct("b");
    b.m_strClass.Construct("object.item.audioItem");
    UPtrArray list;
    list.Add(&a);
    list.Add(nullptr);
    list.Add(&b);
    PresentItem *chain = nullptr;
    // Starts at a wrong value, so the checks show that the count is set even when the build fails.
    uint32_t count = 9;
    // The null entry stops the build, but what was built before it is handed over: the chain holds
    // only "a" and the count is 1. The caller has to free that partial chain too, and without the
    // null entry both items come through.
    EXPECT_EQ(EqoServerController::BuildPresentItemChain(&list, &chain, &count), -10208);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(T(chain->szTitle), "a");
    EXPECT_EQ(chain->pNext, nullptr);
    freePresentItemChain(chain);
    list.RemoveAt(1);
    EXPECT_EQ(EqoServerController::BuildPresentItemChain(&list, &chain, &count), 0);
    EXPECT_EQ(count, 2u);
    freePresentItemChain(chain);
    list.RemoveAll();
}

} // namespace

// C linkage is needed because the function is compiled as C, and a mangled C++ name would not link
// to it.
extern "C" size_t ServerRecordsSizeFromC(int which);

// The number selects what the C side measures, with 3 landing in its default case. The offset is
// compared as well because equal total sizes alone would not show that a member sits in the same
// place.
TEST(MsHostRecords, CAndCppAgreeOnTheLayout)
{
    EXPECT_EQ(ServerRecordsSizeFromC(0), sizeof(ServerBrowseResult));
    EXPECT_EQ(ServerRecordsSizeFromC(1), offsetof(ServerBrowseResult, nNumberReturned));
    EXPECT_EQ(ServerRecordsSizeFromC(2), sizeof(ServerProtocolInfoList));
    EXPECT_EQ(ServerRecordsSizeFromC(3), sizeof(ServerCallbackTable));
}
