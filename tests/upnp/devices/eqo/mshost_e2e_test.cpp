// The media-server host binding against minidlna in the test LAN: the
// stack's control point on host 1, minidlna on host 2 with this test's
// configuration (the vendor UUID, 45 generated photos, its database in a
// scratch folder, in the foreground). Everything is read back from the C
// callback table the host gave the binding: the server appearing, pages of
// a browse, a search, the single requests, events, a cancel, the server
// leaving.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "discoverytesthelpers.h"
#include "minidlnapeer.h"
#include "stacktesthost.h"
#include "upnp/devices/eqo/eqoservercontroller.h"
#include "upnp/description/eventsubscriber.h"
#include "upnpserverrecords.h"

using namespace discoverytest;
using velto::test::LanProcess;
using velto::test::TestLanAddress;

namespace
{

// Set during static initialization, so the process has joined the test LAN before main runs and
// before the suite starts a thread or opens a socket.
const bool kInLan = velto::test::EnterTestLan(2);

// The names run from photo00 to photo44. Two digits are enough up to 100, and the search test
// needs at least 20 photos because it expects photo10 to photo19.
constexpr int kPhotos = 45;

std::string T(const char *s)
{
    // A std::string must not be built from a null pointer. The marker also keeps null apart from
    // an empty text in the comparisons.
    return s ? s : "<null>";
}

std::string RunCommand(const std::string &command, int *status)
{
    std::string out;
    // Error output is merged into the text returned, so a failed tool's own message can end up in
    // setupError.
    FILE *pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return out;
    char piece[4096];
    size_t n;
    while ((n = std::fread(piece, 1, sizeof piece, pipe)) > 0)
        out.append(piece, n);
    // The output was read to its end first, so the command is not cut off while writing. A command
    // ended by a signal has no exit code and yields -1.
    const int rc = ::pclose(pipe);
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

std::string ReadAll(const std::filesystem::path &path)
{
    // A file that cannot be opened gives an empty text; the callers just append it to an error
    // message.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One object as the host saw it.
struct Seen {
    std::string id, title, uri, protocolInfo;
    uintptr_t flags = 0;
    // Stays 0 when the item came without details.
    uintptr_t kind = 0;
};

// What reached the host, copied during the calls (timer thread).
struct Host {
    // Everything received for one request. starts gets an entry for each successful page, objects
    // collects the items of those pages in order of arrival, and total and objectId are those of
    // the latest page.
    struct Request {
        std::vector<uintptr_t> starts;
        std::vector<Seen> objects;
        std::vector<intptr_t> failures;
        uintptr_t total = 0;
        std::string objectId;
    };
    std::mutex mutex;
    std::vector<std::string> added, removed, subscribed;
    std::vector<std::string> events; // "name=value"
    std::map<uintptr_t, Request> requests;
    // A later answer of the same kind replaces the earlier one, so the size of this map says how
    // many kinds have answered.
    std::map<std::string, std::pair<int32_t, std::string>> texts; // by kind

    // Runs f under the lock. The plain auto return type drops references, so a caller gets a copy
    // that stays valid after the lock is released. The mutex is not recursive: f must not call
    // With again.
    template <class F> auto With(F f)
    {
        std::lock_guard<std::mutex> guard(mutex);
        return f(*this);
    }
};

// Shared by the callbacks and the tests of the suite. Entries stay from one test to the next, so a
// test that waits for something new has to know what is already there.
Host g_host;

int32_t OnAdded(YRGUPNP_MediaServerDesc *d, void *)
{
    g_host.With(
        [&](Host &h) { h.added.push_back(T(d->szUDN) + " " + T(d->szFriendlyName) + " " + T(d->szIpAddr)); });
    return 0;
}
int32_t OnRemoved(YRGUPNP_MediaServerDesc *d, void *)
{
    g_host.With([&](Host &h) { h.removed.push_back(T(d->szUDN)); });
    return 0;
}
int32_t OnSubscribed(YRGUPNP_MediaServerDesc *d, int32_t cms, int32_t cds, YRGUPNP_UpdateId id, void *)
{
    g_host.With([&](Host &h) {
        // Both results are written as digits without a space: 1 and 1 with id 5 give "<udn> 11 5",
        // the form the subscription tests compare with.
        h.subscribed.push_back(T(d->szUDN) + " " + std::to_string(cms) + std::to_string(cds) + " " +
                               std::to_string(id));
    });
    return 0;
}
int32_t OnEvent(UpnpEventRecord *e, YRGUPNP_UpdateId, void *)
{
    g_host.With([&](Host &h) {
        // One record can carry several changed variables; each becomes an entry of its own.
        for (uintptr_t i = 0; i < e->nCount; ++i)
            h.events.push_back(T(e->ppPairs[i]->szName) + "=" + T(e->ppPairs[i]->szValue));
    });
    return 0;
}
int32_t OnPage(ServerBrowseResult *r, const char *, const char *objectId, void *)
{
    g_host.With([&](Host &h) {
        // Indexing creates the entry with the first page; later pages of the same request add to
        // it.
        Host::Request &q = h.requests[r->nRequestId];
        // A failed page leaves just its result code. Its items and totals are not read, so starts
        // and objects hold successful pages alone.
        if (r->nResult != 0) {
            q.failures.push_back(r->nResult);
            return;
        }
        q.starts.push_back(r->nStartIndex);
        q.total = r->nTotalMatches;
        q.objectId = T(objectId);
        for (PresentItem *item = r->pItems; item; item = item->pNext) {
            Seen s{T(item->szObjectId), T(item->szTitle), "", "", item->nFlags, 0};
            // Details and resources are both optional. An item without them keeps kind 0 and empty
            // texts instead of being dropped, so the object count still matches the page.
            if (item->pDetails) {
                s.kind = item->pDetails->nKind;
                if (item->pDetails->nResCount > 0) {
                    s.uri = T(item->pDetails->ppRes[0]->szUri);
                    s.protocolInfo = T(item->pDetails->ppRes[0]->szProtocolInfo);
                }
            }
            q.objects.push_back(s);
        }
    });
    return 0;
}
// The arguments do not say which question is being answered, so each kind gets its own function:
// the template number picks the name under which the answer is stored.
template <int Which> int32_t OnText(int32_t result, const char *text, int32_t, const char *)
{
    static const char *names[] = {"sort", "search"};
    g_host.With([&](Host &h) { h.texts[names[Which]] = {result, T(text)}; });
    return 0;
}
int32_t OnProtocol(int32_t result, ServerProtocolInfoList *list, int32_t, const char *)
{
    std::string all;
    // The list may be null, in which case the text stays empty and the result code alone is
    // stored. Entries are joined one to a line so that a test can search them as one text.
    for (uintptr_t i = 0; list && i < list->nSourceCount; ++i)
        all += std::string(list->ppSource[i]) + "\n";
    g_host.With([&](Host &h) { h.texts["protocol"] = {result, all}; });
    return 0;
}

template <class Fn> YRGUPNP_HostCallback Word(Fn fn)
{
    // The cast drops the signature, so the compiler cannot check that a callback fits its slot. A
    // changed parameter list in one of the functions above has to be compared with the slot by
    // hand.
    return reinterpret_cast<YRGUPNP_HostCallback>(fn);
}

ServerCallbackTable HostTable()
{
    // The braces set the slots that are not filled below to null.
    ServerCallbackTable table{};
    table.OnServerAdded = Word(&OnAdded);
    table.OnServerRemoved = Word(&OnRemoved);
    table.OnSyncBrowseDirectory = Word(&OnPage);
    table.OnGetSortCapabilities = Word(&OnText<0>);
    table.OnGetSearchCapabilities = Word(&OnText<1>);
    table.OnServerGetProtocolInfo = Word(&OnProtocol);
    table.OnServerSubscribed = Word(&OnSubscribed);
    table.OnLastChange = Word(&OnEvent);
    return table;
}

// One server, control point and controller serve the whole suite, and the tests build on each
// other in the order they are written: the server is still there for the first four, leaves in the
// fifth and is started again in the last.
class MsHostMinidlna : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // A failure here is not asserted but noted: SetUp checks kInLan and setupError before each
        // test and fails it with the reason.
        if (!kInLan)
            return;
        for (const char *tool : {"/usr/sbin/minidlnad", "/usr/bin/ffmpeg"}) {
            if (::access(tool, X_OK) != 0) {
                setupError = std::string(tool) + " is not installed";
                return;
            }
        }
        dir = new std::filesystem::path(ScratchDir("mshost-minidlna"));
        const auto media = *dir / "media";
        std::filesystem::create_directories(media / "photos");
        std::filesystem::create_directories(*dir / "db");
        int status = 0;
        // One generated picture is enough: its copies differ in name alone, and the tests tell the
        // photos apart by titles taken from the file names.
        std::string out =
            RunCommand("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=320x240 -frames:v 1 " +
                           (*dir / "one.jpg").string(),
                       &status);
        if (status != 0) {
            setupError = "ffmpeg failed: " + out;
            return;
        }
        // The photos are in place before the server starts, so its first scan can find them.
        for (int i = 0; i < kPhotos; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "photo%02d.jpg", i);
            std::filesystem::copy_file(*dir / "one.jpg", media / "photos" / name);
        }
        udn = new std::string(VendorUuid(311));
        velto::test::MinidlnaPeer::Config config;
        config.mediaDir = media.string();
        config.friendlyName = "velto-mshost";
        config.uuid = *udn;
        // The server announces itself again every 30 seconds.
        config.extra = "notify_interval=30\n";
        server = new velto::test::MinidlnaPeer();
        if (!server->Start(2, *dir, config, (*dir / "minidlna.log").string())) {
            setupError = "minidlnad could not be started";
            return;
        }
        ServerCallbackTable table = HostTable();
        cp = new StartedCtrlPoint();
        controller = EqoServerController::Create(&table);
        // Listener id and control point are both set before the wait below, since the controller
        // learns of the server through the control point.
        controller->SetListenerId(29);
        controller->SetCtrlPoint(cp->cp);
        // The callback may come at any time on the other thread, so the wait polls g_host. On a
        // timeout the server's log goes into the message.
        if (!WaitFor([] { return g_host.With([](Host &h) { return !h.added.empty(); }); }, 30000)) {
            setupError = "minidlna was not reported: " + ReadAll(*dir / "minidlna.log");
            return;
        }
        // The scan runs in the background: wait until the photo folder
        // (under the folder view "64") lists every photo.
        const bool scanned = WaitFor(
            [] {
                for (const Seen &f : BrowseAll("64", 0)) {
                    // A folder listed before the scan has finished holds fewer photos, so the
                    // title alone is not enough. The id is stored once all 45 are there, and the
                    // following tests use it.
                    if (f.title == "photos" && BrowseAll(f.id, 0).size() == kPhotos) {
                        photosId = new std::string(f.id);
                        return true;
                    }
                }
                return false;
            },
            30000);
        if (!scanned)
            setupError = "minidlna did not list the photos: " + ReadAll(*dir / "minidlna.log");
    }

    static void TearDownTestSuite()
    {
        // The last test may already have deleted controller and control point and set them to
        // null, and an early return in the setup leaves later ones null. The controller goes
        // before the control point it was given, and the scratch folder after the server that
        // works in it.
        if (controller) {
            controller->Shutdown();
            delete controller;
            controller = nullptr;
        }
        delete cp;
        cp = nullptr;
        delete server;
        server = nullptr;
        if (dir)
            std::filesystem::remove_all(*dir);
        delete dir;
        delete udn;
        delete photosId;
        dir = nullptr;
        udn = nullptr;
        photosId = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(kInLan);
        // A missing tool or a server that did not start fails the test with its reason; it does
        // not skip it.
        ASSERT_EQ(setupError, "");
    }

    static Host::Request RequestOf(uint32_t rid)
    {
        // An unknown id creates an empty entry, so a caller can poll for a request whose first
        // page has not arrived yet.
        return g_host.With([rid](Host &h) { return h.requests[rid]; });
    }

    // Browses to the end; what reached the host (empty on failure).
    static std::vector<Seen> BrowseAll(const std::string &id, uint32_t count, uint32_t *requestId = nullptr,
                                       int32_t metadata = 0)
    {
        uint32_t rid = 0;
        if (controller->SyncBrowseDirectory(udn->c_str(), id.c_str(), 0, count, "*", "", "", nullptr, &rid,
                                            metadata, nullptr) != 0)
            return {};
        if (requestId)
            *requestId = rid;
        // The count covers the controller's requests together, so this fits one browse at a time.
        // A timeout is not reported: what has arrived by then is returned, and the callers check
        // the number of objects.
        WaitFor([] { return controller->GetPendingCount() == 0; }, 10000);
        Host::Request r = RequestOf(rid);
        return r.failures.empty() ? r.objects : std::vector<Seen>{};
    }

    // Empty means that the setup went through.
    static inline std::string setupError;
    // These are pointers so that the teardown decides when and in which order they go, instead of
    // leaving it to the end of the program.
    static inline std::filesystem::path *dir = nullptr;
    static inline std::string *udn = nullptr;
    static inline std::string *photosId = nullptr;
    static inline velto::test::MinidlnaPeer *server = nullptr;
    static inline StartedCtrlPoint *cp = nullptr;
    static inline EqoServerController *controller = nullptr;
};

TEST_F(MsHostMinidlna, ServerRecordReachesTheHost)
{
    auto added = g_host.With([](Host &h) { return h.added; });
    // The server must have been reported once, however often it has announced itself since.
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0], *udn + " velto-mshost " + TestLanAddress(2));
}

TEST_F(MsHostMinidlna, BrowseOf45AsItemRecords)
{
    uint32_t rid = 0;
    std::vector<Seen> photos = BrowseAll(*photosId, kPhotos, &rid);
    ASSERT_EQ(photos.size(), static_cast<size_t>(kPhotos));
    std::set<std::string> titles;
    for (const Seen &p : photos) {
        titles.insert(p.title);
        // The flags are masked because the item may carry others besides this one.
        EXPECT_EQ(p.flags & PRESENT_ITEM_FLAG_ITEM, PRESENT_ITEM_FLAG_ITEM) << p.title;
        EXPECT_EQ(p.kind, PRESENT_KIND_IMAGE) << p.title;
        // rfind with position 0 tests for a prefix: the rest of the address is chosen by the
        // server and is not compared.
        EXPECT_EQ(p.uri.rfind("http://" + TestLanAddress(2) + ":8200/MediaItems/", 0), 0u) << p.uri;
        EXPECT_EQ(p.protocolInfo.rfind("http-get:*:image/jpeg:", 0), 0u) << p.protocolInfo;
    }
    // The set drops repeated titles, so 45 here together with 45 objects above means that no photo
    // came twice.
    EXPECT_EQ(titles.size(), static_cast<size_t>(kPhotos));
    Host::Request r = RequestOf(rid);
    EXPECT_EQ(r.total, static_cast<uintptr_t>(kPhotos));
    EXPECT_EQ(r.objectId, *photosId);
    // Pages that arrive together may come up as one; they start in order.
    ASSERT_FALSE(r.starts.empty());
    EXPECT_EQ(r.starts[0], 0u);
    // Starts of {0} and of {0, 20, 40} both pass; {0, 40, 20} does not.
    EXPECT_TRUE(std::is_sorted(r.starts.begin(), r.starts.end()));

    // With the metadata argument at 1 the answer describes the folder itself and not its children,
    // hence one record flagged as a container.
    std::vector<Seen> one = BrowseAll(*photosId, 0, nullptr, 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].title, "photos");
    EXPECT_EQ(one[0].flags & PRESENT_ITEM_FLAG_CONTAINER, PRESENT_ITEM_FLAG_CONTAINER);
}

TEST_F(MsHostMinidlna, SearchAndSingleRequests)
{
    uint32_t rid = 0;
    ASSERT_EQ(controller->SyncSearch(udn->c_str(), "0", 0, 0, "dc:title contains \"photo1\"", "*", "", "",
                                     nullptr, &rid, 0, nullptr),
              0);
    ASSERT_TRUE(WaitFor([] { return controller->GetPendingCount() == 0; }, 10000));
    // Compared as a set, so the order in which the server returns the matches does not matter.
    std::set<std::string> titles;
    for (const Seen &s : RequestOf(rid).objects)
        titles.insert(s.title);
    std::set<std::string> expected;
    // "photo1" is part of photo10 to photo19 and of no other name between photo00 and photo44,
    // which makes ten matches.
    for (int i = 10; i < 20; ++i)
        expected.insert("photo" + std::to_string(i));
    EXPECT_EQ(titles, expected);

    uint32_t handle = 0;
    ASSERT_EQ(controller->GetSortCapabilities(udn->c_str(), 1, &handle), 0);
    ASSERT_EQ(controller->GetSearchCapabilities(udn->c_str(), 2, &handle), 0);
    ASSERT_EQ(controller->GetProtocolInfo(udn->c_str(), 3, &handle, nullptr), 0);
    // Each answer is stored under its own kind, so three entries mean that all three requests have
    // been answered, in whatever order.
    ASSERT_TRUE(WaitFor([] { return g_host.With([](Host &h) { return h.texts.size() == 3; }); }, 10000));
    auto texts = g_host.With([](Host &h) { return h.texts; });
    EXPECT_EQ(texts["sort"].first, 0);
    EXPECT_NE(texts["sort"].second.find("dc:title"), std::string::npos) << texts["sort"].second;
    EXPECT_EQ(texts["search"].first, 0);
    EXPECT_NE(texts["search"].second.find("dc:title"), std::string::npos) << texts["search"].second;
    EXPECT_EQ(texts["protocol"].first, 0);
    EXPECT_NE(texts["protocol"].second.find("http-get:*:image/jpeg:"), std::string::npos);
}

TEST_F(MsHostMinidlna, CancelWhileInFlightIsSilent)
{
    uint32_t rid = 0;
    {
        // No answer can be handled before the cancel: the timer thread waits.
        DlanAutoMutex global(&g_pStackLock);
        ASSERT_EQ(controller->SyncBrowseDirectory(udn->c_str(), photosId->c_str(), 0, kPhotos, "*", "", "",
                                                  nullptr, &rid, 0, nullptr),
                  0);
        EXPECT_EQ(controller->CancelBrowseOrSearch(rid), 0);
    }
    // A cancelled request must also leave the pending count, although nothing is reported for it.
    EXPECT_TRUE(WaitFor([] { return controller->GetPendingCount() == 0; }, 5000));
    // The test claims that nothing arrives, so it gives a late answer time to show up before
    // looking.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Host::Request r = RequestOf(rid);
    EXPECT_TRUE(r.starts.empty());
    EXPECT_TRUE(r.failures.empty());
}

TEST_F(MsHostMinidlna, SubscriptionAndEvents)
{
    uint32_t updateId = 0;
    ASSERT_EQ(controller->Subscribe(udn->c_str(), &updateId), 0);
    ASSERT_TRUE(WaitFor([] { return g_host.With([](Host &h) { return !h.subscribed.empty(); }); }, 10000));
    // "11" stands for the two service results, 1 and 1, followed by the id that Subscribe handed
    // out.
    EXPECT_EQ(g_host.With([](Host &h) { return h.subscribed[0]; }), *udn + " 11 " + std::to_string(updateId));
    // minidlna accepts the subscriptions but sends no event (its select loop
    // leaves the event connection out); the initial event it owes is sent
    // from its host, on its subscription, as it would send it.
    for (const char *service : {"ContentDirectory", "ConnectionManager"}) {
        const std::string type = std::string("urn:schemas-upnp-org:service:") + service + ":1";
        const char *variable =
            std::string(service) == "ContentDirectory" ? "SystemUpdateID" : "SourceProtocolInfo";
        std::string sid;
        {
            // The lock is held while the device, its service and the subscription are looked up,
            // and the pointers are not used after it. The SID is copied out as text, and the block
            // ends before curl runs so that the timer thread can handle the event.
            DlanAutoMutex global(&g_pStackLock);
            DeviceData *device = nullptr;
            Service *evented = nullptr;
            EventSubscriber *subscription = nullptr;
            ASSERT_EQ(controller->FindDevice(udn->c_str(), &device), 0);
            ASSERT_EQ(device->FindServiceByType(type.c_str(), &evented), 0);
            cp->cp->GetControl().FindSubscriberByDeviceIdandService(&subscription, udn->c_str(), evented,
                                                                    nullptr);
            ASSERT_NE(subscription, nullptr) << service;
            sid = subscription->GetSid().c_str() ? subscription->GetSid().c_str() : "";
        }
        // The value 7 is arbitrary; the wait at the end of the test looks for it under both
        // variable names.
        const std::string body =
            std::string("<?xml version=\"1.0\"?><e:propertyset xmlns:e=\"urn:schemas-upnp-org:"
                        "event-1-0\"><e:property><") +
            variable + ">7</" + variable + "></e:property></e:propertyset>";
        std::string out;
        // The return value is curl's exit code, while -w puts the HTTP status into out, so a
        // failed transfer and a refused event show up separately. SEQ 0 marks the first event of a
        // subscription.
        EXPECT_EQ(velto::test::RunOnHost(2,
                                         {"curl",
                                          "-s",
                                          "--max-time",
                                          "5",
                                          "-o",
                                          "/dev/null",
                                          "-w",
                                          "%{http_code}",
                                          "-X",
                                          "NOTIFY",
                                          "-H",
                                          "Content-Type: text/xml; charset=\"utf-8\"",
                                          "-H",
                                          "NT: upnp:event",
                                          "-H",
                                          "NTS: upnp:propchange",
                                          "-H",
                                          "SID: " + sid,
                                          "-H",
                                          "SEQ: 0",
                                          "--data-binary",
                                          body,
                                          "http://" + TestLanAddress(1) + ":25555/" + *udn +
                                              "/urn:upnp-org:serviceId:" + service},
                                         &out),
                  0);
        EXPECT_EQ(out, "200");
    }
    ASSERT_TRUE(WaitFor(
        [] {
            return g_host.With([](Host &h) {
                // Other events may have come in between, so both pairs are searched for and not
                // expected at fixed places.
                std::set<std::string> seen(h.events.begin(), h.events.end());
                return seen.count("SystemUpdateID=7") == 1 && seen.count("SourceProtocolInfo=7") == 1;
            });
        },
        5000));
    EXPECT_EQ(controller->Unsubscribe(udn->c_str()), 0);
}

// Last: the server goes.
TEST_F(MsHostMinidlna, ServerLeaves)
{
    server->Stop();
    // Nothing has been removed before this test, so the first entry is the result of the stop.
    ASSERT_TRUE(WaitFor([] { return g_host.With([](Host &h) { return !h.removed.empty(); }); }, 15000));
    EXPECT_EQ(g_host.With([](Host &h) { return h.removed[0]; }), *udn);
}

// After the server left: the same server again, now reached only through
// the stack component's function table, as the program reaches it.
TEST_F(MsHostMinidlna, ThroughTheFunctionTable)
{
    // The suite's control point makes room: the stack's takes the same ports.
    controller->Shutdown();
    delete controller;
    controller = nullptr;
    delete cp;
    cp = nullptr;
    // Old entries would satisfy the waits below at once, and request ids of the new stack could
    // fall on those of the old controller.
    g_host.With([](Host &h) {
        h.added.clear();
        h.removed.clear();
        h.subscribed.clear();
        h.requests.clear();
        h.texts.clear();
    });
    // Run alone, the server has not left yet. Without a rescan the object
    // ids stay those the suite found.
    server->Stop();
    // The same scratch folder is used again, so the server finds its database there and photosId
    // still names the folder.
    ASSERT_TRUE(server->Restart((*dir / "minidlna-again.log").string()));

    stacktest::Host host;
    UpnpComponent *c = host.C();
    const UpnpFuncTable &f = host.F();
    const std::string own = TestLanAddress(1);
    StackInitParams params = stacktest::Params(0, own.c_str());
    params.serverCallbacks = HostTable();
    ASSERT_EQ(f.DOZUZA_InitStack(c, &params), 0);
    // The working address is added after the stack is set up and before the control point is
    // switched on.
    ASSERT_EQ(f.DOZUZA_AddWorkingIpAddr(c, own.c_str()), 0);
    ASSERT_EQ(f.DOZUZA_EnableMSCP(c, 1), 0);
    ASSERT_TRUE(WaitFor([] { return g_host.With([](Host &h) { return !h.added.empty(); }); }, 30000));

    // Slots 4 and 5: the list as a chain through the fourteenth word.
    YRGUPNP_MediaServerDesc *first = nullptr;
    ASSERT_EQ(f.DOZUZA_MscpGetMediaServers(c, &first), 0);
    std::vector<std::string> listed;
    // The cast relies on the description being the first part of a node, so a pointer to one is a
    // pointer to the other. The texts are copied here because the list is freed right after.
    for (auto *n = reinterpret_cast<YRGUPNP_MediaServerNode *>(first); n; n = n->pNext)
        listed.push_back(T(n->desc.szUDN) + " " + T(n->desc.szFriendlyName));
    EXPECT_EQ(listed, std::vector<std::string>{*udn + " velto-mshost"});
    EXPECT_EQ(f.DOZUZA_MscpFreeMediaServers(c, first), 0);

    // Slot 6: the filter comes before the index in the slot's arguments.
    int marker = 0;
    uint32_t rid = 0;
    ASSERT_EQ(f.DOZUZA_MscpBrowseDirectory(c, udn->c_str(), photosId->c_str(), "*", 0, kPhotos, "", "", 0,
                                           &marker, &rid),
              0);
    // The table is not asked for a pending count here, so the wait looks at the objects that
    // reached the host. The entry starts empty and grows page by page.
    ASSERT_TRUE(
        WaitFor([rid] { return RequestOf(rid).objects.size() == static_cast<size_t>(kPhotos); }, 10000));
    Host::Request r = RequestOf(rid);
    EXPECT_EQ(r.total, static_cast<uintptr_t>(kPhotos));
    EXPECT_EQ(r.objectId, *photosId);
    EXPECT_TRUE(r.failures.empty());
    uint32_t meta = 0;
    ASSERT_EQ(f.DOZUZA_MscpBrowseDirectory(c, udn->c_str(), photosId->c_str(), "*", 0, 0, "", "", 1, nullptr,
                                           &meta),
              0);
    // One object is enough: the 1 after the sort texts asks for the folder's metadata, as in the
    // browse test.
    ASSERT_TRUE(WaitFor([meta] { return RequestOf(meta).objects.size() == 1; }, 10000));
    EXPECT_EQ(RequestOf(meta).objects[0].title, "photos");

    // Slot 7: the criteria and the filter come before the index.
    uint32_t sid = 0;
    ASSERT_EQ(f.DOZUZA_MscpSearch(c, udn->c_str(), "0", "dc:title contains \"photo1\"", "*", 0, 0, "", "",
                                  nullptr, &sid),
              0);
    // Objects are counted here and not distinct titles, so each of the ten matches has to come
    // exactly once.
    ASSERT_TRUE(WaitFor([sid] { return RequestOf(sid).objects.size() == 10; }, 10000));

    // Slot 8: a request that has ended can no longer be cancelled. (A cancel
    // in flight is shown above on the controller itself: the stack behind
    // the table keeps its lock to itself.)
    EXPECT_EQ(f.DOZUZA_MscpCancelBrowseorSearch(c, rid), 1);

    // Slots 11, 12 and 14 answer through the table; minidlna offers no
    // object creation, removal or upload profiles, so 9, 10 and 13 are
    // refused at once.
    uint32_t handle = 0;
    EXPECT_EQ(f.DOZUZA_MscpGetSortCapabilities(c, udn->c_str(), 1, &handle), 0);
    EXPECT_EQ(f.DOZUZA_MscpGetSearchCapabilities(c, udn->c_str(), 2, &handle), 0);
    EXPECT_EQ(f.DOZUZA_MscpGetProtocolInfo(c, udn->c_str(), 3, &handle), 0);
    // A return of 1 means refused at once, so these three add nothing to texts and the wait below
    // still counts to three.
    EXPECT_EQ(f.DOZUZA_MscpCreateObject(c, udn->c_str(), "0", "new", (*dir / "one.jpg").c_str(), 4, &handle),
              1);
    EXPECT_EQ(f.DOZUZA_MscpDestroyObject(c, udn->c_str(), "1", 5, &handle), 1);
    EXPECT_EQ(f.DOZUZA_MscpXGetDLNAUploadProfiles(c, udn->c_str(), 6, &handle), 1);
    ASSERT_TRUE(WaitFor([] { return g_host.With([](Host &h) { return h.texts.size() == 3; }); }, 10000));
    auto texts = g_host.With([](Host &h) { return h.texts; });
    EXPECT_EQ(texts["sort"].first, 0);
    EXPECT_EQ(texts["search"].first, 0);
    EXPECT_EQ(texts["protocol"].first, 0);

    // Slots 15 and 16.
    YRGUPNP_UpdateId update = 0;
    ASSERT_EQ(f.DOZUZA_MscpSubscribe(c, udn->c_str(), &update), 0);
    ASSERT_TRUE(WaitFor([] { return g_host.With([](Host &h) { return !h.subscribed.empty(); }); }, 10000));
    EXPECT_EQ(g_host.With([](Host &h) { return h.subscribed[0]; }), *udn + " 11 " + std::to_string(update));
    YRGUPNP_UpdateId again = 0;
    // The first subscription is still in place, so a second one for the same server is turned down
    // with -2.
    EXPECT_EQ(f.DOZUZA_MscpSubscribe(c, udn->c_str(), &again), -2);
    EXPECT_EQ(f.DOZUZA_MscpUnsubscribe(c, udn->c_str()), 0);

    // Slot 48 off: the list slot answers "not enabled".
    EXPECT_EQ(f.DOZUZA_EnableMSCP(c, 0), 0);
    // The result 4 shows that switching off took effect: the same call returned 0 above.
    EXPECT_EQ(f.DOZUZA_MscpGetMediaServers(c, &first), 4);
    // The stack is taken down while the server is still running, and its result is checked, so a
    // failed shutdown fails the test.
    EXPECT_EQ(host.Destroy(), 0);
    server->Stop();
}

} // namespace
