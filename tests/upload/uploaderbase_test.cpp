// The shared logic of an uploader: the protocol info a file is offered
// under, its matching against a server's Source list, the server and
// container checks, the item sent with CreateObject, and the rule on which
// hosts an import URI may name.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "baseutility/usekernelobject.h"
#include "timer/threadtimer.h"
#include "upload/importuricheck.h"
#include "upload/uploaderbase.h"
#include "upload/uploadmanager.h"
#include "upnp/description/action.h"
#include "upnp/didl.h"
#include "upnp/mediaitem.h"
#include "uploadtestsupport.h"

using namespace uploadtest;

namespace
{

// The scripted server and the requests made to it share this id, so the lookup finds the server.
// The one row of DeviceCapabilityCheckByKind that ends in ff instead misses it.
constexpr char kUdn[] = "7a3c91e2-5b4d-4f86-a1c3-0000000000a1";

// An uploader bound to a registry over a scripted control point that knows
// one server with the given capabilities.
class Bench
{
public:
    explicit Bench(const char *caps = "")
    {
        port = new FeedPort();
        delegate.SetCtrlPort(port);
        server = MakeServer(kUdn, "10.77.0.2", caps);
        // The guard lives to the end of the constructor, so both adding the server to the delegate
        // and building the manager over that delegate happen under the stack lock.
        DlanAutoMutex global(&g_pStackLock);
        delegate.OnDeviceAdded(server.get());
        manager = std::make_unique<CUploadManager>(&delegate, nullptr);
        // The uploader gets a plain pointer; the manager stays owned by the unique_ptr. Without
        // this line the uploader has no registry to look a server up in, which is the orphan case
        // of DeviceCapabilityCheckByKind.
        uploader.m_pUploadManager = manager.get();
    }
    ~Bench()
    {
        // The manager was built over the delegate's address, so it goes first, while the delegate
        // is still in working order; only then is the delegate shut down.
        manager.reset();
        delegate.Shutdown();
    }

    // Members are destroyed in reverse order, so the delegate, declared first, outlives the server
    // it was handed by raw pointer and the uploader. Keep it at the top.
    ServerControllerDelegate delegate;
    FeedPort *port = nullptr;
    std::unique_ptr<TestServer> server;
    std::unique_ptr<CUploadManager> manager;
    CUploaderBase uploader;
};

} // namespace

TEST(UploaderBase, PreparePinfoKeepsOnlyProfileAndConversion)
{
    // No file is created for these paths, so the expected text follows from the name alone. A type
    // without a profile gets "*" as its fourth field, and an unknown extension still succeeds, as
    // application/unknown.
    const struct {
        const char *path;
        const char *pinfo;
    } rows[] = {
        {"/m/song.mp3", "*:*:audio/mpeg:DLNA.ORG_PN=MP3"},
        {"/m/clip.ts", "*:*:video/vnd.dlna.mpeg-tts:DLNA.ORG_PN=AVC_TS_JP_AAC_T;DLNA.ORG_CI=0"},
        {"/m/clip.asf", "*:*:video/x-ms-asf:*"},
        {"/m/movie.mpg", "*:*:video/mpeg:DLNA.ORG_PN=MPEG_PS_NTSC"},
        {"/m/notes.xyz", "*:*:application/unknown:*"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.path);
        CUploaderBase u;
        ASSERT_EQ(u.PreparePinfo(row.path), 0);
        EXPECT_EQ(S(u.m_strPinfo), row.pinfo);
    }
}

TEST(UploaderBase, MatchAndReviseProtocolTable)
{
    constexpr char kMp3[] = "*:*:audio/mpeg:DLNA.ORG_PN=MP3";
    constexpr char kJpegSm[] = "*:*:image/jpeg:DLNA.ORG_PN=JPEG_SM";
    // The rows pin one rule. With a profile on both sides, the profiles alone decide, even when
    // the mime types differ. With none on the server, the mime types decide, and a match drops the
    // file's own profile. A profile on the server only is no match. A null entry, or fewer than
    // four fields on either side, is no match either. A failed match leaves m_strPinfo as it was.
    const struct {
        const char *name;
        const char *entry;
        const char *own;
        int32_t match;
        const char *pinfoAfter; // m_strPinfo after the call (it starts as own)
    } rows[] = {
        {"mime only on the server: profile dropped", "http-get:*:audio/mpeg:*", kMp3, 1, "*:*:audio/mpeg:*"},
        {"same profile, more parameters", "http-get:*:audio/mpeg:DLNA.ORG_PN=MP3;DLNA.ORG_OP=01", kMp3, 1,
         kMp3},
        {"other profile", "http-get:*:image/jpeg:DLNA.ORG_PN=JPEG_LRG", kJpegSm, 0, kJpegSm},
        {"profiles decide, not mime", "http-get:*:image/png:DLNA.ORG_PN=JPEG_SM", kJpegSm, 1, kJpegSm},
        {"profile only on the server", "http-get:*:video/x-ms-asf:DLNA.ORG_PN=X", "*:*:video/x-ms-asf:*", 0,
         "*:*:video/x-ms-asf:*"},
        {"no profiles, same mime", "http-get:*:video/x-ms-asf:*", "*:*:video/x-ms-asf:*", 1,
         "*:*:video/x-ms-asf:*"},
        {"no profiles, other mime", "http-get:*:video/mpeg:*", "*:*:video/x-ms-asf:*", 0,
         "*:*:video/x-ms-asf:*"},
        {"profile only on the file, other mime", "http-get:*:audio/mp4:*", kMp3, 0, kMp3},
        {"server entry of three fields", "http-get:*:audio/mpeg", kMp3, 0, kMp3},
        {"own info of three fields", "http-get:*:audio/mpeg:*", "*:*:audio/mpeg", 0, "*:*:audio/mpeg"},
        {"null entry", nullptr, kMp3, 0, kMp3},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        CUploaderBase u;
        // The own info goes in twice, as the member and as the argument below. Setting the member
        // first lets the check after the call tell a revised text from an untouched one.
        u.m_strPinfo.Construct(row.own);
        EXPECT_EQ(u.MatchAndReviseProtocol(row.entry, row.own), row.match);
        EXPECT_EQ(S(u.m_strPinfo), row.pinfoAfter);
    }

    CUploaderBase u;
    // Nothing was set on this uploader before, so the member's new text is built from the
    // argument: what follows the last colon, here DLNA.ORG_PN=MP3, gives way to "*".
    EXPECT_EQ(u.ReviseProtocol(kMp3), 0);
    EXPECT_EQ(S(u.m_strPinfo), "*:*:audio/mpeg:*");
    EXPECT_EQ(u.ReviseProtocol("no colon"), -10200);
    // A colon at index 0 has nothing before it to keep, so it is refused just like a text without
    // one.
    EXPECT_EQ(u.ReviseProtocol(":only at the start"), -10200);
}

// The walk over a Source list stops at the first entry that matches, and the
// revision that entry made is what the item and the POST carry.
TEST(UploaderBase, ProtocolInfoCheckTakesTheFirstMatch)
{
    CUploaderBase u;
    ASSERT_EQ(u.PreparePinfo("/m/song.mp3"), 0);
    // The jpeg entry fails on its mime type. The second entry matches in spite of the blank before
    // it and, having no profile, turns the file's fourth field into "*". The third entry would
    // have kept DLNA.ORG_PN=MP3, so the text checked next shows that the walk never got that far.
    EXPECT_EQ(
        u.ProtocolInfoCapabilityCheck(
            "http-get:*:image/jpeg:*, http-get:*:audio/mpeg:*,http-get:*:audio/mpeg:DLNA.ORG_PN=MP3", ""),
        0);
    EXPECT_EQ(S(u.m_strPinfo), "*:*:audio/mpeg:*");
    // The uploader still holds the audio/mpeg info revised above, and neither entry here is audio.
    // An empty list, in the next check, ends the same way.
    EXPECT_EQ(u.ProtocolInfoCapabilityCheck("http-get:*:image/jpeg:*,http-get:*:video/mpeg:*", ""), -10200);
    EXPECT_EQ(u.ProtocolInfoCapabilityCheck("", ""), -10200);
}

// The server's X_DLNACAP must name the upload of the file's kind (exactly,
// anywhere in the text); a kind the uploader does not know, or no matching
// protocol, is the server not taking the file (-10213).
TEST(UploaderBase, DeviceCapabilityCheckByKind)
{
    // This list has a plain mime entry for each known kind used in the rows, so the protocol match
    // cannot fail there and the capability text or the id decides the result.
    constexpr char kAll[] = "http-get:*:audio/mpeg:*,http-get:*:image/jpeg:*,http-get:*:video/mpeg:*";
    // A missing, differently cased or wrong upload capability gives -10200, as does an id the
    // registry does not know. The .xyz row names all three uploads and still gets -10213, since no
    // kind can be told from the path. The row with only jpeg in its list passes the capability
    // step and gets -10213 from the protocol match.
    const struct {
        const char *caps;
        const char *path;
        const char *source;
        const char *udn;
        int32_t rc;
    } rows[] = {
        {"audio-upload", "/m/a.mp3", kAll, kUdn, 0},
        {"image-upload,av-upload", "/m/a.mp3", kAll, kUdn, -10200},
        {"Audio-Upload", "/m/a.mp3", kAll, kUdn, -10200},
        {"", "/m/a.mp3", kAll, kUdn, -10200},
        {"av-upload,image-upload", "/m/a.jpg", kAll, kUdn, 0},
        {"av-upload", "/m/a.jpg", kAll, kUdn, -10200},
        {"x,av-upload,y", "/m/a.mpg", kAll, kUdn, 0},
        {"audio-upload,av-upload,image-upload", "/m/a.xyz", kAll, kUdn, -10213},
        {"audio-upload", "/m/a.mp3", "http-get:*:image/jpeg:*", kUdn, -10213},
        {"audio-upload", "/m/a.mp3", kAll, "7a3c91e2-5b4d-4f86-a1c3-0000000000ff", -10200},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(row.caps) + " " + row.path);
        Bench bench(row.caps);
        // The check compares m_strPinfo with m_strServerPinfo, so both must be filled before it
        // runs. The second is written directly, in place of an answer from the server.
        ASSERT_EQ(bench.uploader.PreparePinfo(row.path), 0);
        bench.uploader.m_strServerPinfo.Construct(row.source);
        // Declared after the bench, this guard is released before the bench is torn down at the
        // end of each round.
        DlanAutoMutex global(&g_pStackLock);
        EXPECT_EQ(bench.uploader.DeviceCapabilityCheck(row.udn, row.path), row.rc);
    }
    CUploaderBase orphan;
    EXPECT_EQ(orphan.DeviceCapabilityCheck(kUdn, "/m/a.mp3"), -10200) << "no registry, no control point";
}

TEST(UploaderBase, OnlyTheAnyContainerTakesUploads)
{
    CUploaderBase u;
    EXPECT_EQ(u.ObjectCapabilityCheck("DLNA.ORG_AnyContainer", "/m/a.mp3"), 0);
    // The id is compared with case. The next line shows that "0", the root container of a
    // ContentDirectory, is refused as well.
    EXPECT_EQ(u.ObjectCapabilityCheck("dlna.org_anycontainer", "/m/a.mp3"), -10205);
    EXPECT_EQ(u.ObjectCapabilityCheck("0", "/m/a.mp3"), -10205);
    EXPECT_EQ(u.ObjectCapabilityCheck("", "/m/a.mp3"), -10205);
}

// The item as CreateObject writes it: empty id, the container, restricted 0,
// the title, one resource with only the protocol info (an empty
// dlna:ifoFileURI before it when an MPEG-PS file has its IFO file beside it),
// the class of the file's kind.
TEST(UploaderBase, CreateObjectItemText)
{
    TempFolder folder;
    // The IFO file is recognised by sharing folder and base name with the film: movie.mpg has
    // movie.ifo beside it, while other.mpg has none. These files must exist on disk, unlike the
    // made-up /m/ paths of the other rows.
    const std::string withIfo = folder.Write("movie.mpg", "x");
    folder.Write("movie.ifo", "i");
    const std::string withoutIfo = folder.Write("other.mpg", "x");
    // The "&" in the first title must come out as "&amp;", since the item is XML text. The unknown
    // kind still yields an item, with the bare class object.item.
    const struct {
        const char *name;
        std::string path;
        const char *title;
        std::string didl;
        uint32_t ifoPending;
    } rows[] = {
        {"audio", "/m/song.mp3", "Song & Co",
         "<item id=\"\" parentID=\"DLNA.ORG_AnyContainer\" restricted=\"0\"><dc:title>Song &amp; "
         "Co</dc:title>"
         "<res "
         "protocolInfo=\"*:*:audio/mpeg:DLNA.ORG_PN=MP3\"></res><upnp:class>object.item.audioItem</"
         "upnp:class>"
         "</item>",
         0},
        {"image", "/m/a.jpg", "A",
         "<item id=\"\" parentID=\"DLNA.ORG_AnyContainer\" restricted=\"0\"><dc:title>A</dc:title>"
         "<res protocolInfo=\"*:*:image/jpeg:DLNA.ORG_PN=JPEG_SM\"></res>"
         "<upnp:class>object.item.imageItem</upnp:class></item>",
         0},
        {"unknown kind", "/m/a.xyz", "X",
         "<item id=\"\" parentID=\"DLNA.ORG_AnyContainer\" restricted=\"0\"><dc:title>X</dc:title>"
         "<res protocolInfo=\"*:*:application/unknown:*\"></res><upnp:class>object.item</upnp:class></item>",
         0},
        {"mpeg-ps with its ifo", withIfo, "M",
         "<item id=\"\" parentID=\"DLNA.ORG_AnyContainer\" restricted=\"0\"><dc:title>M</dc:title>"
         "<res dlna:ifoFileURI=\"\" protocolInfo=\"*:*:video/mpeg:DLNA.ORG_PN=MPEG_PS_NTSC\"></res>"
         "<upnp:class>object.item.videoItem</upnp:class></item>",
         1},
        {"mpeg-ps without ifo", withoutIfo, "M",
         "<item id=\"\" parentID=\"DLNA.ORG_AnyContainer\" restricted=\"0\"><dc:title>M</dc:title>"
         "<res protocolInfo=\"*:*:video/mpeg:DLNA.ORG_PN=MPEG_PS_NTSC\"></res>"
         "<upnp:class>object.item.videoItem</upnp:class></item>",
         0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        CUploaderBase u;
        // This test never calls PreparePinfo itself, so the protocolInfo expected in the item has
        // to be prepared within this call or the next one. Keep the two in this order, as a
        // request is accepted before its item is built.
        ASSERT_EQ(u.UploadFile(kUdn, "DLNA.ORG_AnyContainer", row.path.c_str(), row.title), 0);
        // The caller owns the returned item, hence the unique_ptr; a null return means that no
        // item could be made.
        std::unique_ptr<MediaItem> item(
            u.PrepareCreateObjectParam(kUdn, "DLNA.ORG_AnyContainer", row.title, row.path.c_str()));
        ASSERT_TRUE(item);
        UString text;
        ASSERT_EQ(item->ToDidl(DIDL_PROP_RES, text), 0);
        EXPECT_EQ(S(text), row.didl);
        EXPECT_EQ(u.m_bIfoPending, row.ifoPending);
        // The IFO path is checked only where one is pending; it is the film's path with the
        // extension exchanged.
        if (row.ifoPending) {
            EXPECT_EQ(S(u.m_strIfoFilePath), folder.Path() + "/movie.ifo");
        }
    }
    CUploaderBase u;
    ASSERT_EQ(u.UploadFile(kUdn, "", "/m/a.mp3", "t"), 0) << "an empty container passes the request";
    EXPECT_EQ(u.PrepareCreateObjectParam(kUdn, "", "t", "/m/a.mp3"), nullptr) << "and fails the item";
}

TEST(UploaderBase, UploadFileTakesOnlyAnIdleUploaderAndAllTexts)
{
    CUploaderBase u;
    EXPECT_EQ(u.UploadFile(kUdn, "DLNA.ORG_AnyContainer", nullptr, "t"), -10201);
    EXPECT_EQ(u.UploadFile(nullptr, "DLNA.ORG_AnyContainer", "/m/a.mp3", "t"), -10201);
    // The two refused calls above leave the uploader idle, so the same object still accepts a
    // complete request.
    EXPECT_EQ(u.UploadFile(kUdn, "DLNA.ORG_AnyContainer", "/m/a.mp3", "t"), 0);
    EXPECT_EQ(S(u.m_strDmsId) + "|" + S(u.m_strParentId) + "|" + S(u.m_strFilePath) + "|" + S(u.m_strTitle),
              std::string(kUdn) + "|DLNA.ORG_AnyContainer|/m/a.mp3|t");
    // Despite the 0 in its name, this state counts as busy: the very arguments accepted above are
    // now refused with -10200, not with the -10201 of a null text.
    u.SetState(UP_FSM_STATE_0);
    EXPECT_EQ(u.UploadFile(kUdn, "DLNA.ORG_AnyContainer", "/m/a.mp3", "t"), -10200) << "busy";
}

// An import URI must name the host the server was described from; any port
// of it passes.
TEST(ImportUriCheck, OnlyTheServersOwnHost)
{
    auto server = MakeServer(kUdn, "10.77.0.2", "");
    // Two of the refused hosts merely begin with the server's address, one going on as a domain
    // name and one with a further digit, so a comparison by prefix would wrongly accept them. A
    // relative path, an empty text and null name no host and are refused too.
    const struct {
        const char *uri;
        bool ok;
    } rows[] = {
        {"http://10.77.0.2:49152/upload/5", true},
        {"http://10.77.0.2/upload/5", true},
        {"http://10.77.0.2:8200/up?x=1", true},
        {"http://10.77.0.3:49152/upload/5", false},
        {"http://127.0.0.1:49152/upload/5", false},
        {"http://10.77.0.2.example.org/upload", false},
        {"http://10.77.0.22/upload", false},
        {"/upload/5", false},
        {"", false},
        {nullptr, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.uri ? row.uri : "(null)");
        EXPECT_EQ(ImportUriNamesServer(row.uri, *server), row.ok);
    }
}

// An answer reaches the slot its action's name begins with (case ignored),
// with the two trailing values in the slot's order; any other action reaches
// none.
TEST(ActionResponseListener, RoutesByActionName)
{
    struct Heard : CActionResponseListener {
        int32_t OnListenCreateObject(int32_t r, Action *, uint32_t value, uint32_t cookie) override
        {
            return Note("create", r, value, cookie);
        }
        int32_t OnListenGetProtocolInfo(int32_t r, Action *, uint32_t value, uint32_t cookie) override
        {
            return Note("protocol", r, value, cookie);
        }
        int32_t OnListenXGetDLNAUploadProfiles(int32_t r, Action *, uint32_t value, uint32_t cookie) override
        {
            return Note("profiles", r, value, cookie);
        }
        int32_t Note(const char *slot, int32_t r, uint32_t value, uint32_t cookie)
        {
            heard = std::string(slot) + " " + std::to_string(r) + " " + std::to_string(value) + " " +
                    std::to_string(cookie);
            // The value 5 differs from the 0 and -10200 used elsewhere in this test, so seeing it
            // come back from OnActionResponse proves that the slot's own answer is passed on.
            return 5;
        }
        std::string heard;
    };
    // Each call below passes 4 and then 9, and the slot hears value 9 and cookie 4, hence "0 9 4".
    // "GetProtocol" is shorter than the slot's name and so does not reach it.
    const struct {
        const char *name;
        int32_t answer;
        const char *heard;
    } rows[] = {
        {"CreateObject", 5, "create 0 9 4"},
        {"createobject", 5, "create 0 9 4"},
        {"GetProtocolInfo", 5, "protocol 0 9 4"},
        {"X_GetDLNAUploadProfiles", 5, "profiles 0 9 4"},
        {"Browse", -10200, ""},
        {"GetProtocol", -10200, ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<Action> action(Action::New(row.name, nullptr, 0));
        ASSERT_TRUE(action);
        // A new listener for each row keeps heard empty at the start, so the rows expecting ""
        // really show that no slot was called.
        Heard listener;
        EXPECT_EQ(listener.OnActionResponse(0, action.get(), 4, 9), row.answer);
        EXPECT_EQ(listener.heard, row.heard);
    }
    Heard listener;
    EXPECT_EQ(listener.OnActionResponse(0, nullptr, 4, 9), -10200);
    std::unique_ptr<Action> late(Action::New("CreateObject", nullptr, 0));
    EXPECT_EQ(CActionResponseListener::Sink()->OnActionResponse(0, late.get(), 1, 1), 0)
        << "the sink swallows";
}
