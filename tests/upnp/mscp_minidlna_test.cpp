// The media-server control point against minidlna: the stack's control
// point runs on host 1 of a test LAN, minidlna on host 2 with a
// configuration of this test (the vendor UUID, a media folder filled here
// with 45 photos and a song, its database in a scratch folder, in the
// foreground). The server appears, is browsed in pages, searched, asked for
// its capabilities, subscribed to, and leaves.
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
#include "upnp/servercontrollerdelegate.h"
#include "upnp/description/eventsubscriber.h"
#include "upnp/mediaitem.h"
#include "upnp/description/statevariable.h"

using namespace discoverytest;
using velto::test::LanProcess;
using velto::test::TestLanAddress;

namespace
{

// Drives the control point against a live minidlna and checks what comes back through the
// delegate. The suite setup fills the media folder, starts the server and then the control point,
// and waits until the scan is complete; the tests share all of this through static pointers.
// Requests return at once and their answers arrive later in HostSide, which stores copies under
// its mutex, so a test sends, polls with WaitFor and then reads a copy. The last test stops the
// server for good, so the tests rely on running in the order they are written. The LAN is entered
// here, during static initialisation, before main runs a test.
const bool kInLan = velto::test::EnterTestLan(2);

constexpr int32_t kListenerId = 23;
// Not a multiple of 20, so the last page of a browse is a short one: 20, 20 and 5. The names have
// two digits, which holds up to 100 photos.
constexpr int kPhotos = 45;

// Runs the command through the shell with stderr folded into the returned text, so a failed tool's
// message can go into setupError.
std::string RunCommand(const std::string &command, int *status = nullptr)
{
    std::string out;
    FILE *pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return out;
    char piece[4096];
    size_t n;
    // Reads to the end of the output before pclose waits for the child; a child with much to print
    // would otherwise block on a full pipe.
    while ((n = std::fread(piece, 1, sizeof piece, pipe)) > 0)
        out.append(piece, n);
    int rc = ::pclose(pipe);
    // An exit code is passed on as it is; a child ended by a signal has none and gives -1, which
    // callers see as a failure too.
    if (status)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// Gives the content at this moment. A file that cannot be opened yields an empty string, so
// polling a log before it exists does no harm.
std::string ReadAll(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One object as the host side saw it.
struct Seen {
    std::string id, title, cls, uri, protocolInfo;
    // Stays 0 for an object without a resource.
    uint64_t size = 0;
    // -1 marks an object that is no container, which keeps it apart from an empty folder with 0
    // children.
    int32_t childCount = -1;
};

// What the delegate handed up, kept by request id.
class HostSide : public ServerControllerDelegate
{
public:
    // One browse or search gathered over its deliveries: each successful one adds its start index
    // and appends its objects, each failed one adds its result code. A request can therefore hold
    // both objects and failures.
    struct Request {
        std::vector<uint32_t> starts;
        std::vector<Seen> objects;
        std::vector<int32_t> failures;
        bool search = false;
    };
    // Only the UDN is copied out; the device pointer is not kept beyond the call.
    int32_t OnServerAdded(DeviceData *d) override
    {
        std::lock_guard<std::mutex> g(mutex);
        added.push_back(S(d->GetUDN()));
        return 0;
    }
    int32_t OnServerRemoved(DeviceData *d) override
    {
        std::lock_guard<std::mutex> g(mutex);
        removed.push_back(S(d->GetUDN()));
        return 0;
    }
    int32_t OnSyncBrowseDirectory(BrowseContext *c, DeviceData *, uint32_t id, uint32_t start,
                                  UPtrArray *objects, void *) override
    {
        return Take(c, id, start, objects, false);
    }
    int32_t OnSyncSearch(BrowseContext *c, DeviceData *, uint32_t id, uint32_t start, UPtrArray *objects,
                         void *) override
    {
        return Take(c, id, start, objects, true);
    }
    // Common end of browse and search. It copies each object into a Seen and then disposes of it,
    // so nothing owned by the stack is needed after the call. The entry for the id is created by
    // the first delivery.
    int32_t Take(BrowseContext *c, uint32_t id, uint32_t start, UPtrArray *objects, bool search)
    {
        std::lock_guard<std::mutex> g(mutex);
        Request &r = requests[id];
        // A request counts as a search as soon as one of its deliveries came through OnSyncSearch.
        r.search |= search;
        // A null array reports a failure. Without a context the code is recorded as 0, but the
        // entry alone makes failures non-empty, which is what BrowseAll looks at.
        if (!objects) {
            r.failures.push_back(c ? c->m_nResult : 0);
            return 0;
        }
        r.starts.push_back(start);
        for (int i = 0; i < objects->GetSize(); ++i) {
            auto *o = static_cast<MediaObject *>(objects->GetAt(i));
            Seen s{S(o->m_strObjectID), S(o->m_strTitle), S(o->m_strClass), "", "", 0, -1};
            // Only the first resource is looked at; further ones, such as scaled versions of a
            // photo, are ignored.
            if (o->m_Resources.GetSize() > 0) {
                s.uri = S(o->GetResource(0)->m_Uri);
                s.protocolInfo = S(o->GetResource(0)->m_ProtocolInfo);
                s.size = o->GetResource(0)->m_Size;
            }
            if (o->AsContainer())
                s.childCount = o->AsContainer()->GetChildCount();
            r.objects.push_back(s);
            // The objects are this delegate's to free. The array itself stays with the caller, so
            // it is emptied after the loop to leave no pointers to deleted objects in it.
            delete o;
        }
        objects->RemoveAll();
        return 0;
    }
    int32_t OnGetSortCapabilities(int32_t r, Action *, const char *t, uint32_t, int32_t c) override
    {
        return Text("sort", r, t, c);
    }
    int32_t OnGetSearchCapabilities(int32_t r, Action *, const char *t, uint32_t, int32_t c) override
    {
        return Text("search", r, t, c);
    }
    int32_t OnServerGetProtocolInfo(int32_t r, Action *, const char *t, uint32_t, int32_t c) override
    {
        return Text("protocol", r, t, c);
    }
    // Files the three kinds of text answer under a short key; a later answer of the same kind
    // replaces the earlier one.
    int32_t Text(const std::string &what, int32_t r, const char *t, int32_t cookie)
    {
        std::lock_guard<std::mutex> g(mutex);
        // The marker keeps a null text apart from an empty one and avoids building a std::string
        // from null.
        texts[what] = {r, t ? t : "<null>", cookie};
        return 0;
    }
    int32_t OnServerSubscribed(DeviceData *, int32_t cms, int32_t cds, uint32_t updateId) override
    {
        std::lock_guard<std::mutex> g(mutex);
        // The id is cast so that all three values fit one vector; the test casts its own copy the
        // same way before comparing.
        subscribed.push_back({cms, cds, static_cast<int32_t>(updateId)});
        return 0;
    }
    int32_t OnLastChange(Service *service, UPtrArray *variables) override
    {
        std::lock_guard<std::mutex> g(mutex);
        for (int i = 0; i < variables->GetSize(); ++i) {
            // Unlike the objects in Take, the variables are only read here and not deleted.
            auto *v = static_cast<StateVariable *>(variables->GetAt(i));
            // The key is service type, a space and the variable name, so equal names in two
            // services stay apart. Only the latest value is kept.
            events[S(service->GetServiceType()) + " " + S(v->GetName())] = S(v->GetValue());
        }
        return 0;
    }

    // Returns a copy made under the lock, so a test can walk through it while callbacks go on
    // changing the original.
    template <class T> T Get(T HostSide::*member)
    {
        std::lock_guard<std::mutex> g(mutex);
        return this->*member;
    }
    // An id with no delivery yet gives an empty Request, so a test can ask about a cancelled
    // request without checking for it first.
    Request RequestOf(uint32_t id)
    {
        std::lock_guard<std::mutex> g(mutex);
        return requests[id];
    }

    struct TextAnswer {
        int32_t result;
        std::string text;
        int32_t cookie;
    };
    std::vector<std::string> added, removed;
    std::map<uint32_t, Request> requests;
    std::map<std::string, TextAnswer> texts;
    std::vector<std::vector<int32_t>> subscribed;
    std::map<std::string, std::string> events;

private:
    // Not recursive: Take, Text, Get and RequestOf lock it themselves and must not be called with
    // it held. The containers above are public, but tests go through Get or RequestOf while
    // callbacks can run.
    std::mutex mutex;
};

// One server and one control point serve the whole suite, because starting and scanning are slow.
// A problem in the setup is stored in setupError, and SetUp then fails each test with that reason.
class MinidlnaServer : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Nothing is started without the test LAN; SetUp reports that case through kInLan.
        if (!kInLan)
            return;
        // Checked first, so that a missing tool is named instead of showing up later as a failed
        // command.
        for (const char *tool : {"/usr/sbin/minidlnad", "/usr/bin/ffmpeg"}) {
            if (::access(tool, X_OK) != 0) {
                setupError = std::string(tool) + " is not installed";
                return;
            }
        }
        dir = new std::filesystem::path(ScratchDir("mscp-minidlna"));
        const auto media = *dir / "media";
        std::filesystem::create_directories(media / "photos");
        std::filesystem::create_directories(media / "music");
        std::filesystem::create_directories(*dir / "db");
        int status = 0;
        // One ffmpeg call makes both a single-frame picture and a two-second tone. The picture is
        // written beside the media folder, not in it, so that it is not served as a 46th photo.
        std::string out =
            RunCommand("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=320x240 -frames:v 1 " +
                           (*dir / "one.jpg").string() +
                           " -f lavfi -i sine=frequency=440:duration=2 -metadata title=Tone " +
                           (media / "music" / "tone.mp3").string(),
                       &status);
        if (status != 0) {
            setupError = "ffmpeg failed: " + out;
            return;
        }
        // The names run from photo00 to photo44. The leading zero makes text order equal to number
        // order, and it keeps photo01 out of a search for "photo1".
        for (int i = 0; i < kPhotos; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "photo%02d.jpg", i);
            std::filesystem::copy_file(*dir / "one.jpg", media / "photos" / name);
        }
        // All photos are copies of one file, so this one size is right for each of them.
        photoSize = std::filesystem::file_size(*dir / "one.jpg");
        udn = new std::string(VendorUuid(310));
        // http=debug makes minidlna log each Browse with its StartingIndex
        // and RequestedCount: the test reads the pages that went out there.
        velto::test::MinidlnaPeer::Config config;
        config.mediaDir = media.string();
        config.friendlyName = "velto-mscp";
        config.uuid = *udn;
        config.extra = "notify_interval=30\nlog_level=general,artwork,database,inotify,scanner,metadata,ssdp,"
                       "tivo=warn,http=debug\n";
        server = new velto::test::MinidlnaPeer();
        if (!server->Start(2, *dir, config, (*dir / "minidlna.log").string())) {
            setupError = "minidlnad could not be started";
            return;
        }
        // The control point comes up after the server, and the delegate is attached to it before
        // the wait, since the wait reads what OnServerAdded recorded.
        cp = new StartedCtrlPoint();
        host = new HostSide();
        host->SetListenerId(kListenerId);
        host->SetCtrlPoint(cp->cp);
        if (!WaitFor([] { return !host->Get(&HostSide::added).empty(); }, 30000)) {
            setupError = "minidlna was not reported: " + ReadAll(*dir / "minidlna.log");
            return;
        }
        // The scan runs in the background: wait until the photo folder holds
        // all the photos (bounded).
        const bool scanned = WaitFor(
            [] {
                // Each poll is a complete browse, which works only because the server has been
                // reported by now. While the scan runs the folder may be listed with, say, 12
                // children; only a count of 45 ends the wait.
                std::vector<Seen> folders = BrowseAll("64", 0);
                for (const Seen &f : folders) {
                    if (f.title == "photos" && f.childCount == kPhotos) {
                        // Reached once, as returning true ends the polling. The id is assigned by
                        // the server, so the tests take it from here.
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
        // The host goes first because it holds a pointer to the control point, then the control
        // point, then the server, and the folder with the server's database and log last. After an
        // early return from the setup the later pointers are still null, which delete accepts.
        if (host) {
            host->Shutdown();
            delete host;
            host = nullptr;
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
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // shared pointers without checking them.
        ASSERT_TRUE(kInLan);
        ASSERT_EQ(setupError, "");
    }

    // Browses to the end and answers what came up (empty on failure).
    static std::vector<Seen> BrowseAll(const std::string &id, uint32_t count, uint32_t *requestId = nullptr,
                                       int32_t metadata = 0)
    {
        uint32_t rid = 0;
        // A non-zero result means the request was not accepted, so no answer will come and there
        // is nothing to wait for.
        if (host->SyncBrowseDirectory(udn->c_str(), id.c_str(), 0, count, "*", "", "", nullptr, &rid,
                                      metadata, nullptr) != 0)
            return {};
        if (requestId)
            *requestId = rid;
        // Waits for all of the host's requests, not just this one, so it suits tests that have a
        // single request open. If the time runs out, the objects received so far are returned, and
        // callers check the number.
        WaitFor([] { return host->GetPendingCount() == 0; }, 10000);
        HostSide::Request r = host->RequestOf(rid);
        // One failed page discards the whole result, so a partial list is not mistaken for a
        // complete one.
        return r.failures.empty() ? r.objects : std::vector<Seen>{};
    }

    static std::string EventList()
    {
        std::string all;
        for (const auto &[name, value] : host->Get(&HostSide::events))
            all += name + "=" + value + "\n";
        return all;
    }

    // Read afresh on each call, because the server keeps appending to it.
    static std::string MinidlnaLog() { return ReadAll(*dir / "minidlna.log"); }

    static inline std::string setupError;
    static inline std::filesystem::path *dir = nullptr;
    static inline std::string *udn = nullptr;
    static inline std::string *photosId = nullptr;
    static inline uint64_t photoSize = 0;
    static inline velto::test::MinidlnaPeer *server = nullptr;
    // Must outlive host, which is given its inner control point.
    static inline StartedCtrlPoint *cp = nullptr;
    static inline HostSide *host = nullptr;
};

// The Browse requests minidlna logged for an object id, as (start, count).
std::vector<std::pair<int, int>> LoggedBrowses(const std::string &log, const std::string &objectId)
{
    std::vector<std::pair<int, int>> found;
    // The newline ends the id, so a search for an id such as 64$1 does not also find 64$10.
    const std::string mark = " * ObjectID: " + objectId + "\n";
    for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
        // Both values are looked for after the ObjectID line, so they have to follow it in the log
        // entry.
        size_t count = log.find(" * Count: ", at);
        size_t start = log.find(" * StartingIndex: ", at);
        // The log is read while the server writes it. An entry cut off at the end is left out, and
        // a later poll sees it whole.
        if (count == std::string::npos || start == std::string::npos)
            break;
        // 18 and 10 are the lengths of the two labels searched for above, so atoi starts at the
        // number and stops at the line end.
        found.push_back({std::atoi(log.c_str() + start + 18), std::atoi(log.c_str() + count + 10)});
    }
    return found;
}

TEST_F(MinidlnaServer, BrowseOf45GoesOutInPagesOf20)
{
    // The caller asks for 45 objects once; the control point splits that into pages, and the
    // request id stays the same for all of them.
    uint32_t rid = 0;
    std::vector<Seen> photos = BrowseAll(*photosId, kPhotos, &rid);
    ASSERT_EQ(photos.size(), static_cast<size_t>(kPhotos));
    std::set<std::string> titles;
    for (const Seen &p : photos) {
        titles.insert(p.title);
        EXPECT_EQ(p.cls, "object.item.imageItem.photo") << p.title;
        // rfind with position 0 can match only at the start, so this tests for a prefix; the rest
        // of the address is the server's choice.
        EXPECT_EQ(p.uri.rfind("http://" + TestLanAddress(2) + ":8200/MediaItems/", 0), 0u) << p.uri;
        EXPECT_EQ(p.protocolInfo.rfind("http-get:*:image/jpeg:", 0), 0u) << p.protocolInfo;
        EXPECT_EQ(p.size, photoSize);
    }
    // The set drops repeats, so 45 titles from 45 objects show that no photo came twice and none
    // was skipped where two pages meet.
    EXPECT_EQ(titles.size(), static_cast<size_t>(kPhotos));
    EXPECT_EQ(*titles.begin(), "photo00");
    EXPECT_EQ(*titles.rbegin(), "photo44");

    // Pages start where the previous one ended (answers that arrive
    // together may come up as one page).
    HostSide::Request r = host->RequestOf(rid);
    ASSERT_FALSE(r.starts.empty());
    EXPECT_EQ(r.starts[0], 0u);
    EXPECT_TRUE(std::is_sorted(r.starts.begin(), r.starts.end()));
    std::vector<std::pair<int, int>> wanted = {{0, 20}, {20, 20}, {40, 5}};
    // The log is polled because an answer can arrive here before its entry can be read from the
    // file.
    ASSERT_TRUE(WaitFor([&] { return LoggedBrowses(MinidlnaLog(), *photosId).size() >= 3; }, 3000));
    std::vector<std::pair<int, int>> sent = LoggedBrowses(MinidlnaLog(), *photosId);
    ASSERT_GE(sent.size(), 3u);
    // Only the last three entries count, as the log may hold earlier browses of the same folder.
    sent.erase(sent.begin(), sent.end() - 3);
    EXPECT_EQ(sent, wanted);
}

TEST_F(MinidlnaServer, MetadataAndSearch)
{
    // With metadata set to 1 the answer describes the folder itself, not its children: one object
    // whose id is the one asked for.
    std::vector<Seen> one = BrowseAll(*photosId, 0, nullptr, 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].id, *photosId);
    EXPECT_EQ(one[0].title, "photos");
    EXPECT_EQ(one[0].childCount, kPhotos);

    uint32_t rid = 0;
    // The search starts at the root container and covers what lies below it, so the photo folder's
    // id is not needed.
    ASSERT_EQ(host->SyncSearch(udn->c_str(), "0", 0, 0, "dc:title contains \"photo1\"", "*", "", "", nullptr,
                               &rid, 0, nullptr),
              0);
    ASSERT_TRUE(WaitFor([] { return host->GetPendingCount() == 0; }, 10000));
    HostSide::Request r = host->RequestOf(rid);
    EXPECT_TRUE(r.failures.empty());
    EXPECT_TRUE(r.search);
    // Titles are compared as a set, so neither the order nor an object listed more than once
    // matters.
    std::set<std::string> titles;
    for (const Seen &s : r.objects)
        titles.insert(s.title);
    std::set<std::string> expected;
    // Ten titles fit, photo10 to photo19. photo01 does not, since it has a 0 after "photo".
    for (int i = 10; i < 20; ++i)
        expected.insert("photo" + std::to_string(i));
    EXPECT_EQ(titles, expected);
}

TEST_F(MinidlnaServer, CapabilitiesAndProtocolInfo)
{
    uint32_t handles[3] = {};
    // The three requests are open together and may be answered in any order; the callback that
    // receives an answer decides its key in texts.
    ASSERT_EQ(host->GetSortCapabilities(udn->c_str(), 1, &handles[0]), 0);
    ASSERT_EQ(host->GetSearchCapabilities(udn->c_str(), 2, &handles[1]), 0);
    ASSERT_EQ(host->GetProtocolInfo(udn->c_str(), 3, &handles[2], nullptr), 0);
    ASSERT_TRUE(WaitFor([] { return host->Get(&HostSide::texts).size() == 3; }, 10000));
    // A private copy, so the [] lookups below cannot add entries to the host's map.
    auto texts = host->Get(&HostSide::texts);
    EXPECT_EQ(texts["sort"].result, 0);
    EXPECT_NE(texts["sort"].text.find("dc:title"), std::string::npos) << texts["sort"].text;
    EXPECT_EQ(texts["search"].result, 0);
    EXPECT_NE(texts["search"].text.find("dc:title"), std::string::npos) << texts["search"].text;
    EXPECT_EQ(texts["protocol"].result, 0);
    EXPECT_EQ(texts["protocol"].cookie, 3);
    // SplitString fills the array with heap strings that the loop has to delete, one for each
    // comma-separated entry.
    UPtrArray sources;
    ServerControllerDelegate::SplitString(texts["protocol"].text.c_str(), ',', sources);
    bool jpeg = false;
    for (int i = 0; i < sources.GetSize(); ++i) {
        auto *s = static_cast<UString *>(sources.GetAt(i));
        // One matching entry is enough; |= keeps the hit while the loop goes on to free the rest.
        jpeg |= S(*s).rfind("http-get:*:image/jpeg:", 0) == 0;
        delete s;
    }
    EXPECT_TRUE(jpeg) << texts["protocol"].text;
    // minidlna takes no uploads.
    EXPECT_EQ(host->IsSupportCreateObject(udn->c_str()), 0);
}

TEST_F(MinidlnaServer, CancelWhileInFlight)
{
    uint32_t rid = 0;
    {
        // No answer can be handled before the cancel: the timer thread waits.
        DlanAutoMutex global(&g_pStackLock);
        ASSERT_EQ(host->SyncBrowseDirectory(udn->c_str(), photosId->c_str(), 0, kPhotos, "*", "", "", nullptr,
                                            &rid, 0, nullptr),
                  0);
        // Done inside the same locked block as the browse, so the request is certain to be still
        // open when it is cancelled.
        EXPECT_EQ(host->CancelBrowseOrSearch(rid), 0);
    }
    // Waiting starts after the block has released the lock; inside it the timer thread could not
    // go on.
    EXPECT_TRUE(WaitFor([] { return host->GetPendingCount() == 0; }, 5000));
    // Gives a late answer time to reach the delegate, as the checks below are about nothing
    // arriving.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    HostSide::Request r = host->RequestOf(rid);
    EXPECT_TRUE(r.starts.empty());
    EXPECT_TRUE(r.failures.empty());
    // The id is forgotten after the first cancel, so a second one is refused.
    EXPECT_EQ(host->CancelBrowseOrSearch(rid), -10200);
}

TEST_F(MinidlnaServer, EventsReachTheDelegate)
{
    uint32_t updateId = 0;
    ASSERT_EQ(host->Subscribe(udn->c_str(), &updateId), 0);
    EXPECT_NE(updateId, 0u);
    // A second subscription to the same server is refused with -2. The report below is compared
    // with updateId, so the refused call has to leave the first id in it.
    EXPECT_EQ(host->Subscribe(udn->c_str(), &updateId), -2);
    ASSERT_TRUE(WaitFor([] { return !host->Get(&HostSide::subscribed).empty(); }, 10000));
    // The report carries one value for each of the two services, then the id that Subscribe gave
    // out.
    const std::vector<int32_t> report = {1, 1, static_cast<int32_t>(updateId)};
    EXPECT_EQ(host->Get(&HostSide::subscribed)[0], report);
    // Debian's minidlna 1.3.0 accepts the subscriptions but never sends an
    // event: its select loop leaves the event connection out of its sets.
    // So the event it owes (the initial one, SEQ 0) is sent here from its
    // host, on its subscription, as it would send it.
    for (const char *service : {"ContentDirectory", "ConnectionManager"}) {
        const std::string type = std::string("urn:schemas-upnp-org:service:") + service + ":1";
        const char *variable =
            std::string(service) == "ContentDirectory" ? "SystemUpdateID" : "SourceProtocolInfo";
        std::string sid;
        {
            // The lock is held while the stack's own device, service and subscriber are looked up
            // and used. Only the copied SID leaves the block, and the lock is free again before
            // curl waits for the stack's reply.
            DlanAutoMutex global(&g_pStackLock);
            DeviceData *device = nullptr;
            Service *evented = nullptr;
            EventSubscriber *subscription = nullptr;
            ASSERT_EQ(host->FindDevice(udn->c_str(), &device), 0);
            ASSERT_EQ(device->FindServiceByType(type.c_str(), &evented), 0);
            cp->cp->GetControl().FindSubscriberByDeviceIdandService(&subscription, udn->c_str(), evented,
                                                                    nullptr);
            ASSERT_NE(subscription, nullptr) << service;
            sid = S(subscription->GetSid());
        }
        // For ContentDirectory the property becomes <SystemUpdateID>7</SystemUpdateID>. Both
        // services send 7, which is enough to see the value pass through.
        const std::string body =
            std::string("<?xml version=\"1.0\"?><e:propertyset xmlns:e=\"urn:schemas-upnp-org:"
                        "event-1-0\"><e:property><") +
            variable + ">7</" + variable + "></e:property></e:propertyset>";
        std::string out;
        // Sent from host 2, so it comes from the server's address. The body is thrown away and
        // only the status code is printed, which makes out exactly "200" on success.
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
    // The 200 only confirms that the message was accepted; the values are polled for until both
    // have reached OnLastChange.
    ASSERT_TRUE(WaitFor(
        [] {
            auto events = host->Get(&HostSide::events);
            return events["urn:schemas-upnp-org:service:ContentDirectory:1 SystemUpdateID"] == "7" &&
                   events["urn:schemas-upnp-org:service:ConnectionManager:1 SourceProtocolInfo"] == "7";
        },
        5000));
    EXPECT_EQ(host->Unsubscribe(udn->c_str()), 0);
}

// Last: the server goes.
TEST_F(MinidlnaServer, ServerLeaves)
{
    // Ends the server for the whole suite; a test placed after this one would find no device.
    server->Stop();
    ASSERT_TRUE(WaitFor([] { return !host->Get(&HostSide::removed).empty(); }, 15000));
    EXPECT_EQ(host->Get(&HostSide::removed)[0], *udn);
    // The device must also be gone from the host's own list, not just be reported as removed.
    EXPECT_EQ(host->GetServerList()->GetSize(), 0);
    uint32_t rid = 7;
    // A browse for a server that has left is refused at the call itself, with the code that an
    // unknown request id gets from a cancel.
    EXPECT_EQ(host->SyncBrowseDirectory(udn->c_str(), "0", 0, 1, "*", "", "", nullptr, &rid, 0, nullptr),
              -10200);
}

} // namespace
