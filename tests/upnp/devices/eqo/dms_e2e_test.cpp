// The embedded media server against real peers in the test LAN. The stack
// runs on host 1, made and driven through its function table as a host
// program drives it (file server, then slot 45 with an identity record);
// the media folders of a scratch home hold pictures, songs and clips made
// here. Its peers: the stack's own media-server control point (slots 4 to
// 7 and the server callback table), and on host 2 gssdp-discover, curl with
// SOAP written by hand, and gupnp-event-dumper. The host's approval of
// remote browses runs with curl as the client and slot 49 as the host's
// late answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dmspeerhelpers.h"
#include "gssdplog.h"
#include "netns.h"
#include "stacktesthost.h"
#include "upnpserverrecords.h"
#include "waitfor.h"

using namespace dmspeer;
using gssdplog::Reported;
using velto::test::LanProcess;
using velto::test::TestLanAddress;
using velto::test::WaitFor;

namespace
{

// Runs every test on a freshly made stack: the fixture fills the folders, starts the file server
// and then the media server, and reads the device description, from which the later control URLs
// are taken. Requests leave either through the function table, with results handed to callbacks
// that store them in g_servers, or through processes on the other hosts, whose output is parsed.
// Questions about approval are stored in g_approval. The tests poll these stores and log files
// until a deadline. Both globals are locked on access and emptied at each start, so two fixtures
// must not be alive together in one process.
const bool kInLan = velto::test::EnterTestLan(3);

// The tests repeat this number as literals: "45" in the SOAP rows, 44 as the last index, 40 as the
// start of the last window and 35 as the end of a slice. Changing it means changing those too.
constexpr int kPictures = 45;
// Three songs let a search page that starts at 1 and asks for 5 end early: it returns 2 of 3.
constexpr int kSongs = 3;
constexpr int kClips = 2;
const char kCds[] = "urn:schemas-upnp-org:service:ContentDirectory:1";
const char kCms[] = "urn:schemas-upnp-org:service:ConnectionManager:1";
const char kFriendlyName[] = "Velto peers";

// A 1x1 PNG, the host's own icon.
const unsigned char kPng[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d,
                              0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
                              0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
                              0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0,
                              0x1f, 0x00, 0x05, 0x00, 0x01, 0xff, 0x89, 0x99, 0x3d, 0x1d, 0x00, 0x00,
                              0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// Building a std::string from a null pointer is undefined, so null becomes a visible text. It also
// stays distinct from an empty string in the comparisons.
std::string T(const char *s)
{
    return s ? s : "<null>";
}

// The bare identifier, without "uuid:". The identity record and the control point's list use it
// like this; tests that compare with the description or with SSDP names put the prefix in front.
std::string Udn()
{
    return std::string(VELTO_DEVICE_UDN_FRAGMENT) + "-0000000d0545";
}

std::string Own()
{
    return TestLanAddress(1);
}

// The cast switches off the compiler's check of the signature. A callback passed through here must
// have exactly the parameters and return type with which the stack calls that table entry, or the
// call is undefined.
template <class Fn> YRGUPNP_HostCallback Word(Fn fn)
{
    return reinterpret_cast<YRGUPNP_HostCallback>(fn);
}

// --- what reached the host's server callback table (timer thread) ----------

struct Seen {
    // The texts are copies, so a test can read them after the callback has returned.
    std::string id, parentId, title, uri, protocolInfo;
    // Stays 0 for an object that came without details.
    uintptr_t kind = 0;
};

// Everything received under one request id, gathered over as many pages as arrive. A good page
// appends its objects and its start index and overwrites the total; a failed one adds only its
// result code.
struct Request {
    std::vector<Seen> objects;
    std::vector<uintptr_t> starts;
    std::vector<intptr_t> failures;
    uintptr_t total = 0;
};

struct ServerHost {
    std::mutex mutex;
    // Entries are made by whoever touches the id first, OnPage or a polling test, so pages that
    // arrive before the test knows its id are not lost.
    std::map<uintptr_t, Request> requests;

    // Returns by value, so whatever f gives back is copied out while the lock is still held. The
    // mutex is not recursive: f must not call With on the same object again.
    template <class F> auto With(F f)
    {
        std::lock_guard<std::mutex> guard(mutex);
        return f(*this);
    }
};

ServerHost g_servers;

// Files one page of a browse or search under its request id. The whole page is stored under a
// single lock, so a waiting test sees all of its objects or none of them.
int32_t OnPage(ServerBrowseResult *r, const char *, const char *, void *)
{
    g_servers.With([&](ServerHost &h) {
        Request &q = h.requests[r->nRequestId];
        // A failed page is recorded by its code alone; its items and totals are not read.
        if (r->nResult != 0) {
            q.failures.push_back(r->nResult);
            return;
        }
        q.starts.push_back(r->nStartIndex);
        q.total = r->nTotalMatches;
        for (PresentItem *item = r->pItems; item; item = item->pNext) {
            Seen s{T(item->szObjectId), T(item->szParentId), T(item->szTitle), "", "", 0};
            if (item->pDetails) {
                s.kind = item->pDetails->nKind;
                // Only the first resource is kept. An object with no resources leaves uri and
                // protocolInfo empty instead of reading past an empty array.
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

// --- what reached the host's approval callback -----------------------------

struct Asked {
    // Names the waiting request; the late verdict has to be given with this value.
    uintptr_t handle = 0;
    intptr_t timeoutMs = 0;
    std::string remote, objectId, pincode;
    bool reservedNull = false;
};

struct ApprovalHost {
    std::mutex mutex;
    std::vector<Asked> asked;
    int32_t verdictAtOnce = 0; // 0: the host answers later, through slot 49

    template <class F> auto With(F f)
    {
        std::lock_guard<std::mutex> guard(mutex);
        return f(*this);
    }
};

ApprovalHost g_approval;

// Stores the question and picks up the verdict under one lock, so a test that sees the question
// knows which verdict was used for it. With verdict 0 the answer pointer is left as it came, and
// the decision follows in a separate call.
int OnBrowseRequest(DmsBrowseRequestInfo *info, void **answer, void *)
{
    Asked a{info->nHandle,       info->nTimeoutMs,   T(info->szRemoteAddr),
            T(info->szObjectId), T(info->szPincode), info->szReserved == nullptr};
    const int32_t verdict = g_approval.With([&](ApprovalHost &h) {
        h.asked.push_back(a);
        return h.verdictAtOnce;
    });
    if (verdict != 0) {
        // The verdict has to outlive this call, so it lives on the heap and not in a local
        // variable. Nothing on this side frees the block.
        auto *block = static_cast<int32_t *>(std::malloc(sizeof(int32_t)));
        *block = verdict;
        *answer = block;
    }
    return 0;
}

// --- the stack with its media server on, as a host program switches it on --

class DmsE2E : public ::testing::Test
{
protected:
    void SetUp() override { Start(false); }
    // Runs even when Start failed halfway, hence the check for a host that was never made. The
    // stack goes first, while its media folders still exist. Leaving it to the destructor would be
    // too late for the identity record, because udn, icon and settings are declared after host and
    // would be destroyed before it.
    void TearDown() override
    {
        if (host) {
            EXPECT_EQ(host->Destroy(), 0);
        }
        host.reset();
        home.reset();
    }

    // Brings the stack up to a running media server. The ASSERT macros only leave this function,
    // so a derived SetUp that goes on afterwards has to ask HasFatalFailure first. The approval
    // callback is set only on request, and before the stack is initialised with these parameters.
    void Start(bool approval)
    {
        // kInLan was set during static initialisation, where no test can fail, so a missing test
        // LAN is reported here, by each test.
        ASSERT_TRUE(kInLan);
        // The globals outlive the fixture. Pages left from an earlier test would be counted again
        // if a request id came up a second time.
        g_servers.With([](ServerHost &h) { h.requests.clear(); });
        g_approval.With([](ApprovalHost &h) {
            h.asked.clear();
            h.verdictAtOnce = 0;
        });
        // Named after the running test, which keeps the scratch folders of different tests apart.
        home = std::make_unique<MediaHome>(::testing::UnitTest::GetInstance()->current_test_info()->name());
        home->Fill("pictures", kPictures, "photo", "jpg");
        home->Fill("music", kSongs, "song", "mp3");
        home->Fill("videos", kClips, "clip", "mp4");
        icon = (home->root / "icon.png").string();
        WriteFile(icon, std::string(reinterpret_cast<const char *>(kPng), sizeof kPng));

        host = std::make_unique<stacktest::Host>();
        // A named string and not a temporary, because p is built from its pointer and used only
        // some lines later.
        const std::string own = Own();
        StackInitParams p = stacktest::Params(0, own.c_str());
        p.serverCallbacks.OnSyncBrowseDirectory = Word(&OnPage);
        if (approval)
            p.dmsCallbacks.OnBrowseRequest = Word(&OnBrowseRequest);
        ASSERT_EQ(F().DOZUZA_InitStack(C(), &p), 0);
        ASSERT_EQ(F().DOZUZA_AddWorkingIpAddr(C(), Own().c_str()), 0);
        // The server needs the file server: slot 45 says so first.
        ASSERT_EQ(F().DOZUZA_EnableDMS(C(), 1, Settings()), 5);
        ASSERT_EQ(F().DOZUZA_EnableFileServer(C(), Own().c_str(), 1), 0);
        // The same call with the same record now has to succeed, so the refusal above must not
        // have left anything that blocks a second attempt.
        ASSERT_EQ(F().DOZUZA_EnableDMS(C(), 1, Settings()), 0);
        // Fetched from host 2, as a peer would do it, and kept for Control, which looks up the
        // control URLs in it. Finding our own identifier shows that the answer comes from this
        // server.
        description = Curl(2, {Base() + "/DeviceDescription.xml"}).body;
        ASSERT_NE(description.find(Udn()), std::string::npos) << description;
    }

    UpnpComponent *C() const { return host->C(); }
    const UpnpFuncTable &F() const { return host->F(); }

    // The identity record the host hands to slot 45; its texts and icon
    // live as long as the fixture.
    const DmsSettings *Settings()
    {
        // The record is rebuilt on each call, so fields not set below are zero. It holds plain
        // pointers into members of the fixture, and icon must already be filled, which is why
        // Start writes the icon file before it first calls this.
        udn = Udn();
        iconRecord = YRGUPNP_DeviceIcon{const_cast<char *>("image/png"), 32, 32, 24, icon.data()};
        iconList[0] = &iconRecord;
        settings = DmsSettings{};
        settings.szUDN = udn.data();
        settings.szFriendlyName = const_cast<char *>(kFriendlyName);
        settings.nIconCount = 1;
        settings.ppIcons = iconList;
        return &settings;
    }

    // The port of the media server itself. Media resources come from the file server instead, on
    // port 25554.
    std::string Base() const { return "http://" + Own() + ":8565"; }

    // Accepts the forms in which a description may give a URL: an absolute one is returned
    // unchanged, "/a/b" gets the base in front, and "a/b" gets the base and a slash. The call
    // rfind(x, 0) == 0 looks at position 0 only, so it tests for a prefix.
    std::string UrlOf(const std::string &path) const
    {
        return path.rfind("http://", 0) == 0 ? path : Base() + (path.rfind('/', 0) == 0 ? "" : "/") + path;
    }

    std::string Control(const std::string &service) const
    {
        return UrlOf(ControlUrlOf(description, service));
    }

    // Sends one action from host 2 and waits for the answer. Any type other than kCds is sent to
    // ConnectionManager, so a third service cannot be reached this way; the registrar is called
    // through its own control URL instead.
    HttpAnswer Soap(const std::string &serviceType, const std::string &action, const Args &args,
                    const std::vector<std::string> &headers = {})
    {
        const std::string service = serviceType == kCds ? "ContentDirectory" : "ConnectionManager";
        return Curl(2, SoapCurlArgs(Control(service), serviceType, action, args, headers));
    }

    // The numbers are passed as text so that a test can also send values that are not valid
    // counts, such as "-1" or "ten". A count of "0" asks for everything from the start index on.
    static Args BrowseArgs(const std::string &id, const std::string &flag, const std::string &start,
                           const std::string &count, const std::string &filter = "*")
    {
        return {{"ObjectID", id},         {"BrowseFlag", flag},      {"Filter", filter},
                {"StartingIndex", start}, {"RequestedCount", count}, {"SortCriteria", ""}};
    }

    static Args SearchArgs(const std::string &container, const std::string &criteria,
                           const std::string &start = "0", const std::string &count = "0")
    {
        return {{"ContainerID", container}, {"SearchCriteria", criteria}, {"Filter", "*"},
                {"StartingIndex", start},   {"RequestedCount", count},    {"SortCriteria", ""}};
    }

    // The pictures as the server lists them, by index.
    std::vector<std::string> Pictures() const { return home->Listing("pictures"); }

    std::unique_ptr<MediaHome> home;
    std::unique_ptr<stacktest::Host> host;
    std::string description;
    std::string icon;
    std::string udn;
    YRGUPNP_DeviceIcon iconRecord{};
    YRGUPNP_DeviceIcon *iconList[1] = {nullptr};
    DmsSettings settings{};
};

// The folder's id is formed with '0'. A picture in it is formed with '1' and its index in the
// listing, so the last one is IdOf('1', "301/44").
const std::string kPicturesId = IdOf('0', "301");

// --- our own control point -----------------------------------------------------

class DmsE2EControlPoint : public DmsE2E
{
protected:
    // Switches on the control point and waits until it has found the server through discovery. The
    // browses below name the server only by its identifier, so they can begin only after it is
    // listed.
    void SetUp() override
    {
        DmsE2E::SetUp();
        // A fatal failure in the base only ends the base's SetUp. Going on would use a host that
        // may not exist.
        if (HasFatalFailure())
            return;
        ASSERT_EQ(F().DOZUZA_EnableMSCP(C(), 1), 0);
        std::string listed;
        ASSERT_TRUE(WaitFor(
            [&] {
                // Starts as null, so an empty list simply ends the loop and the next poll tries
                // again.
                YRGUPNP_MediaServerDesc *first = nullptr;
                if (F().DOZUZA_MscpGetMediaServers(C(), &first) != 0)
                    return false;
                // The call hands out a pointer to a description, while the link to the next entry
                // is in the node around it. The cast relies on the description being the node's
                // first member.
                for (auto *n = reinterpret_cast<YRGUPNP_MediaServerNode *>(first); n; n = n->pNext) {
                    if (T(n->desc.szUDN) == Udn())
                        listed = T(n->desc.szFriendlyName) + " " + T(n->desc.szIpAddr);
                }
                // Each poll gets its own list and has to give it back. The texts needed later were
                // copied into listed before this.
                EXPECT_EQ(F().DOZUZA_MscpFreeMediaServers(C(), first), 0);
                return !listed.empty();
            },
            20000))
            << "our control point did not list the embedded server";
        EXPECT_EQ(listed, std::string(kFriendlyName) + " " + Own());
    }

    // A browse (or search) to the end of what it asked for; what the host
    // was handed.
    Request Wait(uint32_t rid, size_t expected)
    {
        // The result of WaitFor is not looked at: after a timeout the caller gets whatever
        // arrived, and its own comparisons fail. A failure ends the wait early, since the expected
        // objects may then never come.
        WaitFor(
            [&] {
                return g_servers.With([&](ServerHost &h) {
                    const Request &r = h.requests[rid];
                    return r.objects.size() >= expected || !r.failures.empty();
                });
            },
            15000);
        // Nothing more may follow.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // A copy taken under the lock, so a page that arrives even later cannot change what the
        // test is examining.
        return g_servers.With([&](ServerHost &h) { return h.requests[rid]; });
    }

    // With metadata 0 the children of id are listed, with 1 the object itself. The parameter
    // expected is not sent to the server; it only tells Wait when enough objects have arrived.
    Request Browse(const std::string &id, uint32_t start, uint32_t count, int32_t metadata, size_t expected)
    {
        uint32_t rid = 0;
        EXPECT_EQ(F().DOZUZA_MscpBrowseDirectory(C(), Udn().c_str(), id.c_str(), "*", start, count, "", "",
                                                 metadata, nullptr, &rid),
                  0);
        return Wait(rid, expected);
    }

    // Asks from index 0 with count 0, so all matches are wanted. As in Browse, expected only ends
    // the wait.
    Request Search(const std::string &container, const std::string &criteria, size_t expected)
    {
        uint32_t rid = 0;
        EXPECT_EQ(F().DOZUZA_MscpSearch(C(), Udn().c_str(), container.c_str(), criteria.c_str(), "*", 0, 0,
                                        "", "", nullptr, &rid),
                  0);
        return Wait(rid, expected);
    }

    static std::vector<std::string> Titles(const Request &r)
    {
        std::vector<std::string> out;
        for (const Seen &s : r.objects)
            out.push_back(s.title);
        return out;
    }
};

TEST_F(DmsE2EControlPoint, BrowsesTheRootAndPagesThroughAFolder)
{
    Request root = Browse("0", 0, 0, 0, 3);
    EXPECT_TRUE(root.failures.empty());
    EXPECT_EQ(Titles(root), (std::vector<std::string>{"Music", "Videos", "Pictures"}));
    ASSERT_EQ(root.objects.size(), 3u);
    // The ids are fixed and follow the order of the list: 031 is Music, 032 Videos and 033
    // Pictures.
    EXPECT_EQ(root.objects[0].id, "031");
    EXPECT_EQ(root.objects[2].id, "033");
    EXPECT_EQ(root.total, 3u);

    // The whole folder, in the server's pages of at most 20: every picture
    // once, in the order of the folder, each with its index in its id and a
    // resource on our file server.
    const std::vector<std::string> pictures = Pictures();
    ASSERT_EQ(pictures.size(), static_cast<size_t>(kPictures));
    Request all = Browse(kPicturesId, 0, 0, 0, kPictures);
    EXPECT_TRUE(all.failures.empty());
    EXPECT_EQ(all.total, static_cast<uintptr_t>(kPictures));
    EXPECT_EQ(Titles(all), pictures);
    EXPECT_GE(all.starts.size(), 1u);
    // Pins the order of the pages but not their number. Starts of 0, 20, 40 pass, and so does a
    // single page at 0, but 20, 0, 40 would not.
    EXPECT_TRUE(std::is_sorted(all.starts.begin(), all.starts.end()));
    for (size_t i = 0; i < all.objects.size(); ++i) {
        const Seen &s = all.objects[i];
        EXPECT_EQ(s.id, IdOf('1', "301/" + std::to_string(i))) << s.title;
        EXPECT_EQ(s.parentId, kPicturesId) << s.title;
        EXPECT_EQ(s.kind, PRESENT_KIND_IMAGE) << s.title;
        EXPECT_EQ(s.uri.rfind("http://" + Own() + ":25554/", 0), 0u) << s.uri;
        EXPECT_EQ(s.protocolInfo.rfind("http-get:*:image/jpeg:", 0), 0u) << s.protocolInfo;
    }
    // A resource is what the folder holds under that title, for a peer too.
    ASSERT_FALSE(all.objects.empty());
    const Seen &last = all.objects.back();
    // The last picture has index 44, so the check covers the far end of the folder. Comparing the
    // bytes shows that the title and the resource belong to the same file.
    HttpAnswer fetched = Curl(2, {last.uri});
    EXPECT_EQ(fetched.status, 200) << last.uri;
    EXPECT_EQ(fetched.body, ReadFile(home->Folder("pictures") / last.title));

    // A window in the middle, and the last item by its id alone.
    Request window = Browse(kPicturesId, 10, 25, 0, 25);
    // Start 10 and count 25 cover the indexes 10 to 34; the end of the slice, 35, is exclusive.
    EXPECT_EQ(Titles(window), std::vector<std::string>(pictures.begin() + 10, pictures.begin() + 35));
    Request one = Browse(IdOf('1', "301/44"), 0, 0, 1, 1);
    EXPECT_EQ(Titles(one), std::vector<std::string>{pictures[44]});
}

TEST_F(DmsE2EControlPoint, SearchesByClass)
{
    // Takes a copy and sorts it, because this test does not fix the order of search results.
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    // The rows cover derivation and equality, the latter joined with a condition on @refId in
    // parentheses. The music row names the parent class audioItem, while the SOAP test finds the
    // same songs as musicTrack, so it needs derivation and not just equal names.
    const struct {
        const char *criteria;
        const char *folder;
        uintptr_t kind;
    } rows[] = {
        {"upnp:class derivedfrom \"object.item.imageItem\"", "pictures", PRESENT_KIND_IMAGE},
        {"upnp:class derivedfrom \"object.item.audioItem\"", "music", PRESENT_KIND_AUDIO},
        {"(upnp:class = \"object.item.videoItem\" and @refId exists false)", "videos", PRESENT_KIND_VIDEO},
    };
    for (const auto &row : rows) {
        const std::vector<std::string> files = home->Listing(row.folder);
        Request r = Search("0", row.criteria, files.size());
        EXPECT_TRUE(r.failures.empty()) << row.criteria;
        EXPECT_EQ(sorted(Titles(r)), sorted(files)) << row.criteria;
        for (const Seen &s : r.objects)
            EXPECT_EQ(s.kind, row.kind) << row.criteria << " " << s.title;
    }
    // Criteria outside what the server parses: the host hears of a failure.
    Request refused = Search("0", "dc:title contains \"photo\"", 1);
    // The expected count of 1 is there to keep Wait polling until the failure arrives; with 0 the
    // wait would be over at once.
    EXPECT_TRUE(refused.objects.empty());
    EXPECT_FALSE(refused.failures.empty());
}

// --- SSDP: gssdp-discover ------------------------------------------------------

TEST_F(DmsE2E, GssdpDiscoverSeesAliveOnEnableAndByebyeOnDisable)
{
    const std::string u = "uuid:" + Udn();
    const std::vector<std::string> usns = {u + "::upnp:rootdevice", u,
                                           u + "::urn:schemas-upnp-org:device:MediaServer:1", u + "::" + kCds,
                                           u + "::" + kCms};
    // Exactly these: the registrar, listed only for consoles, is not
    // announced.
    auto reportsAll = [&](const std::string &log, const std::string &kind) {
        // Compared as sets, because SSDP messages are commonly repeated and a name may be reported
        // more than once. A missing name and an additional one both fail the comparison.
        std::vector<std::string> seen = Reported(log, kind);
        return std::set<std::string>(seen.begin(), seen.end()) ==
               std::set<std::string>(usns.begin(), usns.end());
    };
    // Off before the watcher starts, so that what it sees comes from slot 45.
    ASSERT_EQ(F().DOZUZA_EnableDMS(C(), 0, nullptr), 0);
    const fs::path log = home->root / "gssdp.log";
    LanProcess watcher;
    // The watcher is told to end after 30 seconds, which is longer than the waits below together:
    // 5, 8 and 5 seconds and a short pause.
    ASSERT_TRUE(watcher.Start(2, {"gssdp-discover", "-i", "eth0", "-m", "all", "-n", "30"}, log.string()));
    // Announcements sent before the watcher listens would be lost, so the server is switched on
    // only after this line of output. The pause then gives a server that was still on time to
    // answer the watcher's search, which the empty report rules out.
    ASSERT_TRUE(WaitFor([&] { return ReadFile(log).find("Scanning") != std::string::npos; }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(Reported(ReadFile(log), "available").empty()) << ReadFile(log);

    ASSERT_EQ(F().DOZUZA_EnableDMS(C(), 1, Settings()), 0);
    EXPECT_TRUE(WaitFor([&] { return reportsAll(ReadFile(log), "available"); }, 8000)) << ReadFile(log);
    EXPECT_NE(ReadFile(log).find("Location: " + Base() + "/DeviceDescription.xml"), std::string::npos)
        << ReadFile(log);

    ASSERT_EQ(F().DOZUZA_EnableDMS(C(), 0, nullptr), 0);
    EXPECT_TRUE(WaitFor([&] { return reportsAll(ReadFile(log), "unavailable"); }, 5000)) << ReadFile(log);
    // Gone for good: its port no longer answers.
    EXPECT_EQ(Curl(2, {Base() + "/DeviceDescription.xml"}).status, 0);
}

// --- the description, the Windows Media Connect form and the icons ----------

// One host flooding the media server with connections far past its share
// leaves it answering another host's Browse within a second.
TEST_F(DmsE2E, BrowseIsAnsweredWhileAnotherHostFloods)
{
    LanProcess flooder;
    const std::string status = (home->root / "flood.status").string();
    const int count = 128;
    ASSERT_TRUE(
        flooder.Start(3, {"python3", std::string(VELTO_SOURCE_DIR) + "/tests/upnp/httpserver/flood.py", Own(),
                          "8565", std::to_string(count), "idle", status}));
    // "opened N closed M", N -1 until every connection was tried.
    auto flood = [&] {
        // A file that is missing or ends too early leaves the remaining numbers at -1.
        std::ifstream in(status);
        std::string opened, closedWord;
        int n = -1, m = -1;
        in >> opened >> n >> closedWord >> m;
        return std::make_pair(n, m);
    };
    // All but the peer's share are closed as soon as they are taken.
    ASSERT_TRUE(WaitFor([&] { return flood().first > 32 && flood().second >= flood().first - 32; }, 60000))
        << flood().first << " " << flood().second;
    std::vector<std::string> args = SoapCurlArgs(Control("ContentDirectory"), kCds, "Browse",
                                                 BrowseArgs("0", "BrowseDirectChildren", "0", "0"));
    // Makes curl append its own time measurement after the body, on a separate line.
    args.insert(args.end(), {"-w", "\nTOTAL-SECONDS %{time_total}"});
    const HttpAnswer browse = Curl(2, args);
    EXPECT_EQ(browse.status, 200) << browse.raw;
    EXPECT_NE(Element(browse.body, "TotalMatches"), "") << browse.raw;
    // Searched from the end, since curl writes this line last. The 14 added below is the length of
    // "TOTAL-SECONDS " with its space, so the conversion starts at the number.
    const size_t at = browse.raw.rfind("TOTAL-SECONDS ");
    ASSERT_NE(at, std::string::npos) << browse.raw;
    EXPECT_LT(std::atof(browse.raw.c_str() + at + 14), 1.0) << browse.raw.substr(at);
    // Stopped only now, so that the flooder is still there while the Browse is being measured.
    flooder.Stop();
}

TEST_F(DmsE2E, DescriptionByUserAgentAndIconsFromTheDevicePort)
{
    HttpAnswer plain = Curl(2, {Base() + "/DeviceDescription.xml"});
    ASSERT_EQ(plain.status, 200);
    EXPECT_EQ(Element(plain.body, "UDN"), "uuid:" + Udn());
    EXPECT_EQ(Element(plain.body, "friendlyName"), kFriendlyName);
    EXPECT_EQ(Element(plain.body, "deviceType"), "urn:schemas-upnp-org:device:MediaServer:1");
    EXPECT_NE(plain.body.find(">DMS-1.50<"), std::string::npos) << plain.body;
    EXPECT_EQ(plain.body.find("X_MS_MediaReceiverRegistrar"), std::string::npos) << plain.body;
    EXPECT_NE(ControlUrlOf(plain.body, kCds), "");
    EXPECT_NE(ControlUrlOf(plain.body, kCms), "");

    // The three agents have the word in different places and in different case, so a match on one
    // exact spelling or only at the start would miss some of them.
    for (const char *agent : {"Xbox/2.0.4548.0 UPnP/1.0 Xbox/2.0.4548.0",
                              "Mozilla/4.0 (compatible; UPnP/1.0) XBOX 360", "xbox"}) {
        HttpAnswer wmc = Curl(2, {"-A", agent, Base() + "/DeviceDescription.xml"});
        ASSERT_EQ(wmc.status, 200) << agent;
        EXPECT_EQ(Element(wmc.body, "friendlyName"), std::string(kFriendlyName) + ":Windows Media Connect")
            << agent;
        EXPECT_EQ(Element(wmc.body, "modelName"), "Windows Media Connect") << agent;
        const DescribedService registrar = ServiceOf(wmc.body, "X_MS_MediaReceiverRegistrar");
        ASSERT_NE(registrar.control, "") << agent << "\n" << wmc.body;
        // The registrar is listed after ContentDirectory and ConnectionManager.
        EXPECT_GT(wmc.body.find("X_MS_MediaReceiverRegistrar"), wmc.body.find(kCms)) << agent;
        // The console's first question, answered through that listing.
        HttpAnswer authorized =
            Curl(2, SoapCurlArgs(UrlOf(registrar.control), registrar.type, "IsAuthorized", {{"DeviceID", ""}},
                                 {"User-Agent: " + std::string(agent)}));
        // Sent to the registrar's own control URL, because the description kept by the fixture was
        // fetched with curl's default agent and does not list this service.
        EXPECT_EQ(authorized.status, 200) << authorized.raw;
        EXPECT_EQ(Element(authorized.body, "Result"), "1") << authorized.raw;
    }

    // Such a client browses the console's well-known containers: "B" is All
    // Pictures, whose pictures it gets as photos.
    HttpAnswer photos = Curl(2, SoapCurlArgs(Control("ContentDirectory"), kCds, "Browse",
                                             BrowseArgs("B", "BrowseDirectChildren", "0", "0"),
                                             {"User-Agent: Xbox/2.0.4548.0 UPnP/1.0 Xbox/2.0.4548.0"}));
    EXPECT_EQ(Element(photos.body, "TotalMatches"), std::to_string(kPictures)) << photos.raw;
    // The Result argument carries a whole XML document as escaped text, so it must be unescaped
    // before it can be read as DIDL-Lite.
    std::vector<DidlObject> asPhotos = ReadDidl(Unescape(Element(photos.body, "Result")));
    EXPECT_EQ(asPhotos.size(), static_cast<size_t>(kPictures));
    for (const DidlObject &o : asPhotos)
        EXPECT_EQ(o.upnpClass, "object.item.imageItem.photo") << o.title;

    // Every icon comes from the device's own port: the four built in and the
    // host's own, which is the file the host named.
    const std::vector<DescribedIcon> icons = IconsOf(plain.body);
    EXPECT_EQ(icons.size(), 5u) << plain.body;
    int own = 0;
    for (const DescribedIcon &i : icons) {
        const std::string url = UrlOf(i.url);
        // UrlOf leaves absolute URLs alone, so an icon that pointed to the file server's port
        // would fail here.
        EXPECT_EQ(url.rfind(Base() + "/", 0), 0u) << i.url;
        HttpAnswer image = Curl(2, {url});
        EXPECT_EQ(image.status, 200) << url;
        // Only the beginning is compared, which allows parameters after the media type.
        EXPECT_EQ(image.Header("Content-Type").rfind(i.mimetype, 0), 0u) << url << "\n" << image.head;
        EXPECT_FALSE(image.body.empty()) << url;
        // The host's icon is recognised by the width in its identity record, although the PNG is
        // 1x1. The description passes on what the record says and not the size of the picture.
        if (i.width == "32") {
            ++own;
            EXPECT_EQ(i.mimetype, "image/png");
            EXPECT_EQ(image.body, ReadFile(icon));
        }
    }
    EXPECT_EQ(own, 1) << plain.body;
}

// --- SOAP written by hand ------------------------------------------------------

TEST_F(DmsE2E, HandWrittenSoapAnswersAndErrors)
{
    // Each row is one request with its expected outcome; an errorCode of 0 stands for an answer
    // without a SOAP fault. TotalMatches counts the whole result and NumberReturned only the page:
    // start 40 and count 10 in a folder of 45 give 5 and 45, and start 1 and count 5 among 3 songs
    // give 2 and 3.
    const struct {
        const char *name;
        const char *service;
        const char *action;
        Args args;
        int status;
        int errorCode;
        std::vector<std::pair<std::string, std::string>> out; // out-argument, value
    } rows[] = {
        {"root's children",
         kCds,
         "Browse",
         BrowseArgs("0", "BrowseDirectChildren", "0", "0"),
         200,
         0,
         {{"NumberReturned", "3"}, {"TotalMatches", "3"}, {"UpdateID", "0"}}},
        {"a page at the end of a folder",
         kCds,
         "Browse",
         BrowseArgs(kPicturesId, "BrowseDirectChildren", "40", "10"),
         200,
         0,
         {{"NumberReturned", "5"}, {"TotalMatches", "45"}, {"UpdateID", "0"}}},
        {"metadata of the root",
         kCds,
         "Browse",
         BrowseArgs("0", "BrowseMetadata", "0", "0", ""),
         200,
         0,
         {{"NumberReturned", "1"}, {"TotalMatches", "1"}}},
        {"metadata of no object",
         kCds,
         "Browse",
         BrowseArgs(IdOf('0', "999"), "BrowseMetadata", "0", "0"),
         500,
         701,
         {}},
        {"unknown BrowseFlag", kCds, "Browse", BrowseArgs("0", "BrowseAll", "0", "0"), 500, 402, {}},
        {"negative RequestedCount",
         kCds,
         "Browse",
         BrowseArgs("0", "BrowseDirectChildren", "0", "-1"),
         500,
         402,
         {}},
        {"RequestedCount not a number",
         kCds,
         "Browse",
         BrowseArgs("0", "BrowseDirectChildren", "0", "ten"),
         500,
         402,
         {}},
        {"search for pictures",
         kCds,
         "Search",
         SearchArgs("0", "upnp:class derivedfrom \"object.item.imageItem\""),
         200,
         0,
         {{"NumberReturned", "45"}, {"TotalMatches", "45"}, {"UpdateID", "0"}}},
        {"search page for songs",
         kCds,
         "Search",
         SearchArgs("0", "upnp:class = \"object.item.audioItem.musicTrack\"", "1", "5"),
         200,
         0,
         {{"NumberReturned", "2"}, {"TotalMatches", "3"}}},
        {"criteria the server does not parse",
         kCds,
         "Search",
         SearchArgs("0", "dc:title = \"x\""),
         500,
         800,
         {}},
        {"criteria with an unclosed value",
         kCds,
         "Search",
         SearchArgs("0", "upnp:class = \"object.item"),
         500,
         800,
         {}},
        {"system update id", kCds, "GetSystemUpdateID", {}, 200, 0, {{"Id", "0"}}},
        {"search capabilities",
         kCds,
         "GetSearchCapabilities",
         {},
         200,
         0,
         {{"SearchCaps", "upnp:class,@refId"}}},
        {"sort capabilities", kCds, "GetSortCapabilities", {}, 200, 0, {{"SortCaps", ""}}},
        {"connection ids", kCms, "GetCurrentConnectionIDs", {}, 200, 0, {{"ConnectionIDs", "0"}}},
        {"no such connection", kCms, "GetCurrentConnectionInfo", {{"ConnectionID", "1"}}, 500, 706, {}},
    };
    // EXPECT and not ASSERT inside the loop, so one failing row does not hide the others. The
    // row's name is used only in the messages.
    for (const auto &row : rows) {
        HttpAnswer a = Soap(row.service, row.action, row.args);
        EXPECT_EQ(a.status, row.status) << row.name << "\n" << a.raw;
        EXPECT_EQ(ErrorCode(a.body), row.errorCode) << row.name << "\n" << a.body;
        for (const auto &[name, value] : row.out)
            EXPECT_EQ(Element(a.body, name), value) << row.name << " " << name;
    }

    // The DIDL-Lite of the answers: the root's children, the window at the
    // end of the folder, and the last picture found by its id alone, whose
    // resource a peer fetches from the file server.
    const std::vector<std::string> pictures = Pictures();
    auto didlOf = [](const HttpAnswer &a) { return ReadDidl(Unescape(Element(a.body, "Result"))); };
    std::vector<DidlObject> root =
        didlOf(Soap(kCds, "Browse", BrowseArgs("0", "BrowseDirectChildren", "0", "0")));
    ASSERT_EQ(root.size(), 3u);
    EXPECT_EQ(root[1].id, "032");
    EXPECT_EQ(root[1].parentId, "0");
    EXPECT_EQ(root[1].title, "Videos");
    EXPECT_TRUE(root[1].container);

    std::vector<DidlObject> window =
        didlOf(Soap(kCds, "Browse", BrowseArgs(kPicturesId, "BrowseDirectChildren", "40", "10")));
    ASSERT_EQ(window.size(), 5u);
    // The window starts at 40, so entry 0 is picture 40 with the id "301/40", and entry 4 is
    // picture 44.
    for (size_t i = 0; i < window.size(); ++i) {
        EXPECT_EQ(window[i].title, pictures[40 + i]);
        EXPECT_EQ(window[i].id, IdOf('1', "301/" + std::to_string(40 + i)));
        EXPECT_EQ(window[i].upnpClass, "object.item.imageItem");
    }

    HttpAnswer metadata = Soap(kCds, "Browse", BrowseArgs(IdOf('1', "301/44"), "BrowseMetadata", "0", "0"));
    std::vector<DidlObject> last = didlOf(metadata);
    ASSERT_EQ(last.size(), 1u) << metadata.raw;
    EXPECT_EQ(last[0].title, pictures[44]);
    EXPECT_EQ(last[0].parentId, kPicturesId);
    HttpAnswer file = Curl(2, {last[0].res});
    EXPECT_EQ(file.status, 200) << last[0].res;
    EXPECT_EQ(file.body, ReadFile(home->Folder("pictures") / pictures[44]));

    // GetProtocolInfo: the 23 formats of the Source list, no Sink.
    HttpAnswer protocol = Soap(kCms, "GetProtocolInfo", {});
    ASSERT_EQ(protocol.status, 200) << protocol.raw;
    const std::string source = Element(protocol.body, "Source");
    // Entries are separated by commas, so 22 commas mean 23 formats. This holds as long as no
    // entry contains a comma itself.
    EXPECT_EQ(std::count(source.begin(), source.end(), ',') + 1, 23) << source;
    EXPECT_EQ(source.rfind("http-get:*:image/gif:", 0), 0u) << source;
    // The leading comma makes sure that the text begins an entry and is not found in the middle of
    // another one.
    EXPECT_NE(source.find(",http-get:*:image/jpeg:DLNA.ORG_PN=JPEG_SM;"), std::string::npos) << source;
    EXPECT_EQ(Element(protocol.body, "Sink"), "");
}

// --- GENA: gupnp-event-dumper --------------------------------------------------

TEST_F(DmsE2E, GupnpEventDumperGetsTheInitialEvents)
{
    const fs::path log = home->root / "dumper.log";
    LanProcess dumper;
    // The dumper is given no address, so it has to discover the server and subscribe by itself.
    ASSERT_TRUE(dumper.Start(2, {"gupnp-event-dumper"}, log.string()));
    // A trailing newline pins the complete value: "0\n" does not match a value that goes on after
    // the 0, and "|\n" requires an empty one. The long source list is checked only by its
    // beginning. The whole log is searched each time, so the order of the events does not matter.
    for (const char *event : {"|SystemUpdateID|0\n", "|ContainerUpdateIDs|0\n", "|CurrentConnectionIDs|0\n",
                              "|SourceProtocolInfo|http-get:*:image/gif:", "|SinkProtocolInfo|\n"}) {
        EXPECT_TRUE(WaitFor([&] { return ReadFile(log).find(event) != std::string::npos; }, 15000))
            << event << "\n"
            << ReadFile(log);
    }
    dumper.Stop(2000);
}

// --- the host approves remote browses ------------------------------------------

class DmsE2EApproval : public DmsE2E
{
protected:
    // Replaces the base version instead of calling it, since that would start the stack without
    // the approval callback.
    void SetUp() override { Start(true); }
};

TEST_F(DmsE2EApproval, HostDecidesAtOnceOrLaterThroughSlot49)
{
    // In each row exactly one of the two verdicts is set. Verdict 1 lets the request through and 2
    // turns it into a SOAP fault with code 801, whichever way it was given.
    const struct {
        const char *name;
        const char *action;
        int32_t atOnce; // the verdict through the answer pointer, 0 for none
        int32_t later;  // the verdict through slot 49
        int status;
        int errorCode;
        const char *numberReturned;
    } rows[] = {
        {"allowed at once", "Browse", 1, 0, 200, 0, "3"},
        {"denied at once", "Browse", 2, 0, 500, 801, nullptr},
        {"allowed later", "Browse", 0, 1, 200, 0, "3"},
        {"denied later", "Browse", 0, 2, 500, 801, nullptr},
        {"search allowed later", "Search", 0, 1, 200, 0, "45"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        g_approval.With([&](ApprovalHost &h) {
            h.asked.clear();
            h.verdictAtOnce = row.atOnce;
        });
        const bool search = std::strcmp(row.action, "Search") == 0;
        const Args args = search ? SearchArgs("0", "upnp:class derivedfrom \"object.item.imageItem\"")
                                 : BrowseArgs("0", "BrowseDirectChildren", "0", "0");
        const fs::path out = home->root / "approval.out";
        // The rows share one output file. Removing it first means that what is read below was
        // written by this row's client.
        fs::remove(out);
        LanProcess client;
        // Runs as a process of its own, because the test has to give the late verdict while the
        // client is still waiting for its answer.
        ASSERT_TRUE(client.Start(2,
                                 CurlArgs(SoapCurlArgs(Control("ContentDirectory"), kCds, row.action, args,
                                                       {"Access-Pincode: 4711"}),
                                          9),
                                 out.string()));
        ASSERT_TRUE(
            WaitFor([] { return g_approval.With([](ApprovalHost &h) { return !h.asked.empty(); }); }, 5000));
        const Asked asked = g_approval.With([](ApprovalHost &h) { return h.asked[0]; });
        EXPECT_EQ(asked.remote, TestLanAddress(2));
        // For a search this is the container that is searched, so both actions report "0" here.
        EXPECT_EQ(asked.objectId, "0");
        EXPECT_EQ(asked.pincode, "4711");
        // The time limit the host is told, in milliseconds. The pause of one second before a late
        // verdict stays well inside it.
        EXPECT_EQ(asked.timeoutMs, 10000);
        EXPECT_TRUE(asked.reservedNull);
        if (row.later) {
            // The client waits without an answer until the host speaks.
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            EXPECT_TRUE(client.Running());
            EXPECT_EQ(ReadFile(out), "");
            // The handle from the question ties the verdict to the request that is waiting.
            EXPECT_EQ(F().DOZUZA_ValidateBrowseReq(C(), static_cast<uint32_t>(asked.handle), row.later), 0);
        }
        // The output is parsed only after the client has ended, when the file is complete.
        ASSERT_TRUE(WaitFor([&] { return !client.Running(); }, 5000));
        HttpAnswer a = ParseCurl(ReadFile(out));
        EXPECT_EQ(a.status, row.status) << a.raw;
        EXPECT_EQ(ErrorCode(a.body), row.errorCode) << a.raw;
        // Denied rows have no count, and their null pointer must not reach the comparison.
        if (row.numberReturned) {
            EXPECT_EQ(Element(a.body, "NumberReturned"), row.numberReturned) << a.raw;
        }
        // One question per request.
        EXPECT_EQ(g_approval.With([](ApprovalHost &h) { return h.asked.size(); }), 1u);
    }
    // Without the server, slot 49 has nothing to answer.
    ASSERT_EQ(F().DOZUZA_EnableDMS(C(), 0, nullptr), 0);
    // The same code that slot 45 gives while the file server it needs is still off.
    EXPECT_EQ(F().DOZUZA_ValidateBrowseReq(C(), 1, 1), 5);
}

} // namespace
