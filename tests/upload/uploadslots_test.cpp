// Uploads through the function table: the stack made by its factory, the
// media-server control point switched on and then fed by a scripted answer
// port in place of the network, one described server, and the file posted to
// a small server on loopback. Runs in a network namespace of its own (the
// control point binds the SSDP port).
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "baseutility/usekernelobject.h"
#include "netns.h"
#include "stacktesthost.h"
#include "timer/threadtimer.h"
#include "upnp/devices/eqo/eqouploadcontroller.h"
#include "upnp/devices/eqo/eqoservercontroller.h"
#include "uploadtestsupport.h"
#include "waitfor.h"

using namespace uploadtest;
using velto::test::WaitFor;

namespace
{

const bool kPrivate = velto::test::EnterPrivateNetwork();

constexpr char kUdn[] = "7a3c91e2-5b4d-4f86-a1c3-0000000000b2";
constexpr char kAny[] = "DLNA.ORG_AnyContainer";
constexpr char kAllCaps[] = "audio-upload,image-upload,av-upload";

struct Result {
    uint32_t id;
    uint32_t state;
    void *user;
};
std::mutex resultsMutex;
std::vector<Result> results;

void OnResult(uint32_t id, uint32_t state, void *user)
{
    std::lock_guard<std::mutex> guard(resultsMutex);
    results.push_back({id, state, user});
}

std::vector<Result> Results()
{
    std::lock_guard<std::mutex> guard(resultsMutex);
    return results;
}

void *User(uintptr_t v)
{
    return reinterpret_cast<void *>(v);
}

class Slots : public ::testing::Test
{
public:
    void SetUp() override
    {
        {
            std::lock_guard<std::mutex> guard(resultsMutex);
            results.clear();
        }
        StackInitParams p = stacktest::Params(0, "127.0.0.1");
        p.uploadCallbacks.OnUploadResult = reinterpret_cast<YRGUPNP_HostCallback>(&OnResult);
        ASSERT_EQ(f().DOZUZA_InitStack(c(), &p), 0);
    }

    // Media-server control point on, fed by the script, with one server.
    void WithServer(const char *caps = kAllCaps, const char *host = "127.0.0.1")
    {
        ASSERT_EQ(f().DOZUZA_EnableMSCP(c(), 1), 0);
        auto *controller = static_cast<EqoServerController *>(c()->pServerController);
        port = new FeedPort();
        ASSERT_EQ(controller->SetCtrlPort(port), 0);
        server = MakeServer(kUdn, host, caps);
        DlanAutoMutex global(&g_pStackLock);
        ASSERT_EQ(controller->OnDeviceAdded(server.get()), 0);
    }
    void TearDown() override
    {
        if (host.C())
            host.Destroy();
    }

    const UpnpFuncTable &f() const { return host.F(); }
    UpnpComponent *c() const { return host.C(); }
    EqoUploadController *Uploads() const
    {
        return static_cast<EqoUploadController *>(c()->pUploadController);
    }

    uint32_t Start(const std::string &path, uintptr_t user, const char *parent = kAny, int32_t want = 0)
    {
        uint32_t id = 0;
        EXPECT_EQ(f().DOZUZA_UploadFile(c(), kUdn, parent, "Title", path.c_str(), User(user), &id), want);
        return id;
    }
    bool ResultFor(uint32_t id, int ms)
    {
        return WaitFor(
            [&] {
                for (const Result &r : Results())
                    if (r.id == id)
                        return true;
                return false;
            },
            ms);
    }
    Result Only()
    {
        const std::vector<Result> all = Results();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? Result{0, 99, nullptr} : all[0];
    }

    stacktest::Host host;
    FeedPort *port = nullptr; // the controller's
    std::unique_ptr<TestServer> server;
    TempFolder folder;
};

} // namespace

// Status answers of the upload slots before and after the uploader is on.
TEST_F(Slots, StatusTable)
{
    uint32_t id = 77;
    uint64_t total = 0, sent = 0;
    const struct {
        const char *name;
        std::function<int32_t()> call;
        int32_t want;
    } off[] = {
        {"53 not enabled",
         [&] { return f().DOZUZA_UploadFile(c(), kUdn, kAny, "t", "/m/a.mp3", nullptr, &id); }, 3},
        {"54 not enabled", [&] { return f().DOZUZA_UploadCancel(c(), 1); }, 3},
        {"55 not enabled", [&] { return f().DOZUZA_GetUploadProgress(c(), 1, &total, &sent); }, 3},
        {"57 not enabled", [&] { return f().DOZUZA_IsSupportUploader(c(), kUdn); }, 0},
        {"56 disable while off", [&] { return f().DOZUZA_EnableUploader(c(), 0); }, 0},
        {"56 null block", [&] { return f().DOZUZA_EnableUploader(nullptr, 1); }, 1},
    };
    for (const auto &row : off) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.call(), row.want);
    }
    EXPECT_EQ(id, 77u) << "no id without an uploader";

    // On without the media-server control point: the registry makes no
    // uploader and knows no server.
    ASSERT_EQ(f().DOZUZA_EnableUploader(c(), 1), 0);
    EXPECT_EQ(f().DOZUZA_UploadFile(c(), kUdn, kAny, "t", "/m/a.mp3", nullptr, &id), 1);
    EXPECT_EQ(f().DOZUZA_IsSupportUploader(c(), nullptr), 0);
    ASSERT_EQ(f().DOZUZA_EnableUploader(c(), 0), 0);

    WithServer();
    void *made = nullptr;
    const struct {
        const char *name;
        std::function<int32_t()> call;
        int32_t want;
    } on[] = {
        {"56 enable", [&] { return f().DOZUZA_EnableUploader(c(), 1); }, 0},
        {"56 enable again keeps it",
         [&] {
             made = c()->pUploadController;
             return f().DOZUZA_EnableUploader(c(), 1);
         },
         0},
        {"57 server with CreateObject", [&] { return f().DOZUZA_IsSupportUploader(c(), kUdn); }, 1},
        {"57 unknown server", [&] { return f().DOZUZA_IsSupportUploader(c(), "7a3c91e2-0000"); }, 0},
        {"57 null udn", [&] { return f().DOZUZA_IsSupportUploader(c(), nullptr); }, -10200},
        {"54 unknown id", [&] { return f().DOZUZA_UploadCancel(c(), 99); }, 1},
        {"55 unknown id", [&] { return f().DOZUZA_GetUploadProgress(c(), 99, &total, &sent); }, 1},
        {"53 null path: refused, id given",
         [&] { return f().DOZUZA_UploadFile(c(), kUdn, kAny, "t", nullptr, nullptr, &id); }, 1},
        {"55 before any transfer", [&] { return f().DOZUZA_GetUploadProgress(c(), id, &total, &sent); }, 1},
        {"54 the refused one, still registered", [&] { return f().DOZUZA_UploadCancel(c(), id); }, 0},
        {"54 the same id again", [&] { return f().DOZUZA_UploadCancel(c(), id); }, 1},
    };
    for (const auto &row : on) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.call(), row.want);
    }
    EXPECT_EQ(c()->pUploadController, made);
    EXPECT_EQ(id, 1u);
    EXPECT_TRUE(Results().empty());
}

// Ids count from 1 and are never used again; an upload to a server the
// control point does not know is taken, then fails at its first run and
// leaves the registry.
TEST_F(Slots, IdsAreNeverReusedAndAnUnknownServerFailsAtTheFirstRun)
{
    WithServer();
    ASSERT_EQ(f().DOZUZA_EnableUploader(c(), 1), 0);
    const std::string song = folder.Write("a.mp3", "abc");
    uint32_t id = 0;
    ASSERT_EQ(f().DOZUZA_UploadFile(c(), "7a3c91e2-5b4d-4f86-a1c3-0000000000ff", kAny, "t", song.c_str(),
                                    User(5), &id),
              0);
    EXPECT_EQ(id, 1u);
    ASSERT_TRUE(ResultFor(1, 3000));
    const Result r = Only();
    EXPECT_EQ(r.state, UPLOAD_RESULT_FAILED);
    EXPECT_EQ(r.user, User(5));
    EXPECT_EQ(f().DOZUZA_UploadCancel(c(), 1), 1) << "gone after its result";
    EXPECT_EQ(Start(song, 6), 2u);
    EXPECT_EQ(f().DOZUZA_UploadCancel(c(), 2), 0);
    EXPECT_EQ(f().DOZUZA_UploadCancel(c(), 2), 1);
    EXPECT_EQ(Start(song, 7), 3u);
}

// A whole upload: GetProtocolInfo, CreateObject with the revised protocol
// info, the POST, the result with the host's value; the file arrives byte for
// byte.
TEST_F(Slots, UploadsAFileEndToEnd)
{
    WithServer();
    ASSERT_EQ(f().DOZUZA_EnableUploader(c(), 1), 0);
    const std::string bytes = Pattern(1000 * 1000 + 3);
    const std::string song = folder.Write("song.mp3", bytes);
    PostServer post({{Reply::kContinueThen, 201}});
    const uint32_t id = Start(song, 0x5eed);
    ASSERT_EQ(port->WaitPending(3000), "GetProtocolInfo");
    // Asked before the post, a live upload says it has no transfer yet,
    // not that its id names nothing (1).
    uint64_t total = 0, sent = 0;
    EXPECT_EQ(f().DOZUZA_GetUploadProgress(c(), id, &total, &sent),
              static_cast<int32_t>(UPNP_STATUS_WRONG_STATE))
        << "no transfer yet";
    ASSERT_TRUE(port->Answered(Source("http-get:*:image/jpeg:*,http-get:*:audio/mpeg:*")));
    ASSERT_EQ(port->WaitPending(3000), "CreateObject");
    EXPECT_EQ(port->PendingArg("ContainerID"), kAny);
    const std::string elements = port->PendingArg("Elements");
    EXPECT_NE(elements.find("<res protocolInfo=\"*:*:audio/mpeg:*\"></res>"), std::string::npos) << elements;
    ASSERT_TRUE(port->Answered(Created({{"n1", post.Url("/upload/n1"), ""}}, "n1")));
    ASSERT_TRUE(ResultFor(id, 10000));
    const Result r = Only();
    EXPECT_EQ(r.state, UPLOAD_RESULT_OK);
    EXPECT_EQ(r.user, User(0x5eed));
    const std::vector<Exchange> seen = post.Exchanges();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].head.rfind("POST /upload/n1 HTTP/1.1\r\n", 0), 0u);
    EXPECT_TRUE(seen[0].body == bytes);
    EXPECT_EQ(f().DOZUZA_UploadCancel(c(), id), 1);
}

// Uploads the server does not take, or takes to the wrong place: the result
// state and how far the upload went.
TEST_F(Slots, RefusalTable)
{
    const std::string song = folder.Write("a.mp3", "abc");
    const std::string photo = folder.Write("a.jpg", "jpg");
    const std::string odd = folder.Write("a.xyz", "xyz");
    const struct {
        const char *name;
        const char *caps;
        const std::string *path;
        const char *parent;
        std::function<int32_t(Action &)> protocolAnswer;
        uint32_t state;
        size_t invoked; // 1: GetProtocolInfo only
    } rows[] = {
        {"other container", kAllCaps, &song, "0", Source("http-get:*:audio/mpeg:*"), UPLOAD_RESULT_FAILED, 1},
        {"container in other case", kAllCaps, &song, "dlna.org_anycontainer",
         Source("http-get:*:audio/mpeg:*"), UPLOAD_RESULT_FAILED, 1},
        {"unknown kind", kAllCaps, &odd, kAny, Source("http-get:*:audio/mpeg:*"), UPLOAD_RESULT_REFUSED, 1},
        {"image to a server of av uploads", "av-upload", &photo, kAny, Source("http-get:*:image/jpeg:*"),
         UPLOAD_RESULT_FAILED, 1},
        {"other JPEG profile", "image-upload", &photo, kAny,
         Source("http-get:*:image/jpeg:DLNA.ORG_PN=JPEG_LRG"), UPLOAD_RESULT_REFUSED, 1},
        {"protocol request fails", kAllCaps, &song, kAny, Fault(501), UPLOAD_RESULT_FAILED, 1},
        {"empty Source list", kAllCaps, &song, kAny, [](Action &) { return 0; }, UPLOAD_RESULT_REFUSED, 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(f().DOZUZA_EnableUploader(c(), 0), 0);
        ASSERT_EQ(f().DOZUZA_EnableMSCP(c(), 0), 0);
        {
            std::lock_guard<std::mutex> guard(resultsMutex);
            results.clear();
        }
        WithServer(row.caps);
        ASSERT_EQ(f().DOZUZA_EnableUploader(c(), 1), 0);
        const uint32_t id = Start(*row.path, 1, row.parent);
        ASSERT_EQ(port->WaitPending(3000), "GetProtocolInfo");
        ASSERT_TRUE(port->Answered(row.protocolAnswer));
        ASSERT_TRUE(ResultFor(id, 3000));
        EXPECT_EQ(Only().state, row.state);
        EXPECT_EQ(port->Invoked().size(), row.invoked);
    }
}

// What the CreateObject answer must hold for the file to be posted: exactly
// one item, with the id asked for, with an import URI on the server's own
// host. Anything else fails the upload before a connection is made.
TEST_F(Slots, CreateObjectAnswerTable)
{
    const std::string song = folder.Write("a.mp3", "abc");
    PostServer post({{Reply::kContinueThen, 201}});
    const std::string here = post.Url("/upload/n1");
    const std::string elsewhere = "http://127.0.0.2:" + std::to_string(post.Port()) + "/upload/n1";
    const struct {
        const char *name;
        std::function<int32_t(Action &)> answer;
        uint32_t state;
    } rows[] = {
        {"fault", Fault(720), UPLOAD_RESULT_FAILED},
        {"no item", Created({}, "n1"), UPLOAD_RESULT_FAILED},
        {"two items", Created({{"n1", here, ""}, {"n2", here, ""}}, "n1"), UPLOAD_RESULT_FAILED},
        {"other id", Created({{"n2", here, ""}}, "n1"), UPLOAD_RESULT_FAILED},
        {"no import uri", Created({{"n1", "", ""}}, "n1"), UPLOAD_RESULT_FAILED},
        {"import uri on another host", Created({{"n1", elsewhere, ""}}, "n1"), UPLOAD_RESULT_FAILED},
        {"ifo import uri on another host", Created({{"n1", here, elsewhere}}, "n1"), UPLOAD_RESULT_FAILED},
        {"accepted", Created({{"n1", here, ""}}, "n1"), UPLOAD_RESULT_OK},
    };
    WithServer();
    ASSERT_EQ(f().DOZUZA_EnableUploader(c(), 1), 0);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        {
            std::lock_guard<std::mutex> guard(resultsMutex);
            results.clear();
        }
        const uint32_t id = Start(song, 2);
        ASSERT_EQ(port->WaitPending(3000), "GetProtocolInfo");
        ASSERT_TRUE(port->Answered(Source("http-get:*:audio/mpeg:*")));
        ASSERT_EQ(port->WaitPending(3000), "CreateObject");
        ASSERT_TRUE(port->Answered(row.answer));
        ASSERT_TRUE(ResultFor(id, 5000));
        EXPECT_EQ(Only().state, row.state);
    }
    EXPECT_EQ(post.Exchanges().size(), 1u) << "only the accepted answer led to a connection";
}

// A cancel while CreateObject is awaited answers at once and the id is gone;
// the uploader itself waits for the answer, which then reports nothing.
// A cancel during the POST closes the connection at once.
TEST_F(Slots, CancelWhileAnAnswerIsAwaitedAndDuringThePost)
{
    WithServer();
    ASSERT_EQ(f().DOZUZA_EnableUploader(c(), 1), 0);
    const std::string song = folder.Write("a.mp3", Pattern(4096));
    PostServer post({{Reply::kSilent, 0}});

    const uint32_t first = Start(song, 1);
    ASSERT_EQ(port->WaitPending(3000), "GetProtocolInfo");
    ASSERT_TRUE(port->Answered(Source("http-get:*:audio/mpeg:*")));
    ASSERT_EQ(port->WaitPending(3000), "CreateObject");
    EXPECT_EQ(f().DOZUZA_UploadCancel(c(), first), 0);
    EXPECT_EQ(f().DOZUZA_UploadCancel(c(), first), 1);
    EXPECT_EQ(Uploads()->GetAwaitingCount(), 1);
    ASSERT_TRUE(port->Answered(Created({{"n1", post.Url("/u"), ""}}, "n1")));
    EXPECT_EQ(Uploads()->GetAwaitingCount(), 0) << "destroyed once the answer came";

    const uint32_t second = Start(song, 2);
    ASSERT_EQ(port->WaitPending(3000), "GetProtocolInfo");
    ASSERT_TRUE(port->Answered(Source("http-get:*:audio/mpeg:*")));
    ASSERT_EQ(port->WaitPending(3000), "CreateObject");
    ASSERT_TRUE(port->Answered(Created({{"n1", post.Url("/u"), ""}}, "n1")));
    ASSERT_TRUE(
        WaitFor([&] { return !post.Exchanges().empty() && !post.Exchanges()[0].head.empty(); }, 5000));
    uint64_t total = 0, sent = 1;
    EXPECT_EQ(f().DOZUZA_GetUploadProgress(c(), second, &total, &sent), 0);
    EXPECT_EQ(total, 4096u);
    EXPECT_EQ(sent, 0u) << "nothing before the server's 100";
    EXPECT_EQ(f().DOZUZA_UploadCancel(c(), second), 0);
    EXPECT_TRUE(post.WaitClosed(1, 3000));
    EXPECT_EQ(f().DOZUZA_UploadCancel(c(), second), 1);
    EXPECT_FALSE(ResultFor(first, 300));
    EXPECT_TRUE(Results().empty());
}

// An MPEG-PS file with its IFO file: the item asks for an IFO import URI, the
// IFO file is posted first on its own connection; its refusal is passed over
// and the result is that of the file.
TEST_F(Slots, IfoFileGoesFirstAndItsFailureIsPassedOver)
{
    WithServer("av-upload");
    ASSERT_EQ(f().DOZUZA_EnableUploader(c(), 1), 0);
    const std::string bytes = Pattern(300000);
    const std::string movie = folder.Write("movie.mpg", bytes);
    folder.Write("movie.ifo", "ifo bytes");
    PostServer post({{Reply::kImmediate, 417}, {Reply::kContinueThen, 201}});
    const uint32_t id = Start(movie, 3);
    ASSERT_EQ(port->WaitPending(3000), "GetProtocolInfo");
    ASSERT_TRUE(port->Answered(Source("http-get:*:video/mpeg:DLNA.ORG_PN=MPEG_PS_NTSC")));
    ASSERT_EQ(port->WaitPending(3000), "CreateObject");
    EXPECT_NE(port->PendingArg("Elements").find("dlna:ifoFileURI=\"\""), std::string::npos);
    ASSERT_TRUE(port->Answered(Created({{"n1", post.Url("/file"), post.Url("/ifo")}}, "n1")));
    ASSERT_TRUE(ResultFor(id, 10000));
    EXPECT_EQ(Only().state, UPLOAD_RESULT_OK);
    const std::vector<Exchange> seen = post.Exchanges();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].head.rfind("POST /ifo ", 0), 0u);
    EXPECT_NE(seen[0].head.find("Content-Length: 9\r\n"), std::string::npos);
    EXPECT_EQ(seen[1].head.rfind("POST /file ", 0), 0u);
    EXPECT_TRUE(seen[1].body == bytes);
}

// Switching the uploader off with uploads under way (one awaiting an answer,
// one posting) ends them before their listener goes: nothing is reported, the
// connection closes, and the answer that comes later reaches nobody.
TEST_F(Slots, DisablingTheUploaderEndsLiveUploads)
{
    WithServer();
    ASSERT_EQ(f().DOZUZA_EnableUploader(c(), 1), 0);
    const std::string song = folder.Write("a.mp3", Pattern(2048));
    PostServer post({{Reply::kSilent, 0}});
    Start(song, 1);
    ASSERT_EQ(port->WaitPending(3000), "GetProtocolInfo");
    ASSERT_TRUE(port->Answered(Source("http-get:*:audio/mpeg:*")));
    ASSERT_EQ(port->WaitPending(3000), "CreateObject");
    ASSERT_TRUE(port->Answered(Created({{"n1", post.Url("/u"), ""}}, "n1")));
    ASSERT_TRUE(WaitFor([&] { return !post.Exchanges().empty(); }, 5000));
    Start(song, 2);
    ASSERT_EQ(port->WaitPending(3000), "GetProtocolInfo");

    ASSERT_EQ(f().DOZUZA_EnableUploader(c(), 0), 0);
    EXPECT_EQ(c()->pUploadController, nullptr);
    EXPECT_TRUE(post.WaitClosed(1, 3000));
    ASSERT_TRUE(port->Answered(Source("http-get:*:audio/mpeg:*")));
    EXPECT_FALSE(ResultFor(2, 300));
    EXPECT_TRUE(Results().empty());

    // The same through the stack's tear-down.
    ASSERT_EQ(f().DOZUZA_EnableUploader(c(), 1), 0);
    Start(song, 3);
    ASSERT_EQ(port->WaitPending(3000), "GetProtocolInfo");
    EXPECT_EQ(host.Destroy(), 0);
    EXPECT_TRUE(Results().empty());
}

// The media-server control point switched off under an upload that awaits
// its answer: the answer will not come, so the upload fails at its next run
// instead of waiting for ever; later uploads are refused.
TEST_F(Slots, ControlPointSwitchedOffUnderAnUpload)
{
    WithServer();
    ASSERT_EQ(f().DOZUZA_EnableUploader(c(), 1), 0);
    const std::string song = folder.Write("a.mp3", "abc");
    const uint32_t id = Start(song, 4);
    ASSERT_EQ(port->WaitPending(3000), "GetProtocolInfo");
    ASSERT_EQ(f().DOZUZA_EnableMSCP(c(), 0), 0);
    port = nullptr;
    ASSERT_TRUE(ResultFor(id, 3000));
    EXPECT_EQ(Only().state, UPLOAD_RESULT_FAILED);
    uint32_t next = 0;
    EXPECT_EQ(f().DOZUZA_UploadFile(c(), kUdn, kAny, "t", song.c_str(), nullptr, &next), 1);
    EXPECT_EQ(f().DOZUZA_IsSupportUploader(c(), kUdn), 0);
}
