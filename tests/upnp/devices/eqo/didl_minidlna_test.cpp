// DIDL-Lite from a real media server: minidlna, started by this program in
// a network namespace of its own over media files made here with ffmpeg,
// browsed with curl; its answers are read into objects and checked against
// the files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "minidlnapeer.h"
#include "netns.h"
#include "runtime/mmemory.h"
#include "upnp/devices/eqo/eqoservercontroller.h"
#include "upnp/didl.h"
#include "upnp/mediaitem.h"

namespace
{

// minidlna announces itself by multicast: it may only ever run in a
// namespace of our own.
const bool kPrivateNetwork = velto::test::EnterPrivateNetwork();

// An array and not a pointer, because RelativeResourcesResolveAgainstBase takes the length from
// sizeof.
const char kServer[] = "http://127.0.0.1:8200";

// c_str() can be null for a string that was never set, and building a std::string from null is
// undefined. Null and empty therefore look the same to the checks that use this.
std::string Text(const UString &s)
{
    return s.c_str() ? s.c_str() : "";
}

// Standard error is joined to the output, so a failing tool's own message can be shown in
// setupError. The redirect is added at the end of the line and so binds to the last command of a
// chain such as "cd ... && ffmpeg ...".
std::string RunCommand(const std::string &command, int *status = nullptr)
{
    std::string out;
    FILE *pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return out;
    char piece[4096];
    size_t n;
    while ((n = std::fread(piece, 1, sizeof piece, pipe)) > 0)
        out.append(piece, n);
    int rc = ::pclose(pipe);
    // The exit code means something only if the shell ended normally; an end by signal is reported
    // as -1, which callers see as a failure like other nonzero values.
    if (status)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

bool HaveTool(const char *path)
{
    return ::access(path, X_OK) == 0;
}

// Looks for the named child at one level, then steps into the first element child and looks again,
// at most eight levels deep. In a Browse answer the children of Envelope and Body do not match,
// and Result is found in the third round, under BrowseResponse. Local names are compared, so the
// server's namespace prefixes do not matter. A missing child and a child without text both give
// "".
std::string TextOfChild(const UXmlElementNode *element, const char *name)
{
    for (int depth = 0; element && depth < 8; ++depth) {
        for (int i = 0; i < element->GetChildren().GetSize(); ++i) {
            const UXmlElementNode *child = element->GetChildAt(i)->ToElement();
            // Children that are not elements, such as text between tags, have no name to compare.
            if (!child)
                continue;
            if (Text(child->GetLocalName()) == name) {
                const UString *text = child->GetTextAt(0);
                return text ? Text(*text) : "";
            }
        }
        // Envelope -> Body -> BrowseResponse: one element deeper each time.
        const UXmlElementNode *next = nullptr;
        for (int i = 0; i < element->GetChildren().GetSize() && !next; ++i)
            next = element->GetChildAt(i)->ToElement();
        element = next;
    }
    return "";
}

// One server and one media folder serve the whole suite, since making the files and scanning them
// is slow. The suite setup can't skip or fail the single tests itself, so it leaves its outcome in
// skipReason or setupError, and SetUp acts on that before each test.
class MinidlnaBrowse : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!velto::test::InPrivateNetwork()) {
            skipReason = "no private network namespace available";
            return;
        }
        for (const char *tool : {"/usr/sbin/minidlnad", "/usr/bin/ffmpeg", "/usr/bin/curl"}) {
            if (!HaveTool(tool)) {
                skipReason = std::string(tool) + " is not installed";
                return;
            }
        }
        // mkdtemp writes the final name over the X's, so the pattern has to be a writable array.
        // dir is set only once the folder exists; while it is empty, TearDownTestSuite removes
        // nothing.
        char pattern[] = "/tmp/velto-minidlna-XXXXXX";
        if (!::mkdtemp(pattern)) {
            skipReason = "no temporary folder";
            return;
        }
        dir = pattern;
        for (const char *sub : {"/media", "/db", "/log"})
            std::filesystem::create_directory(dir + sub);
        const std::string media = dir + "/media/";
        // FolderItemsCarryTheirFacts expects exactly these tags, lengths and picture sizes, so
        // change both together. The single quotes keep the shell from taking the & in the title as
        // an operator; the & itself tests that escaping survives the way through XML.
        const char *makers[] = {
            "-f lavfi -i sine=frequency=440:duration=3 -metadata 'title=Tone & Co' -metadata artist=Tester "
            "-metadata 'album=Album A' -metadata genre=Test -metadata track=4 tone.mp3",
            "-f lavfi -i testsrc=duration=2:size=320x240:rate=10 -c:v mpeg4 clip.mp4",
            "-f lavfi -i testsrc=size=640x480 -frames:v 1 photo.jpg",
        };
        for (const char *maker : makers) {
            int status = 0;
            // With -nostdin ffmpeg does not read from the terminal of the test run, and with the
            // log level at error the output holds only what is worth putting into setupError.
            std::string out =
                RunCommand("cd " + media + " && ffmpeg -nostdin -loglevel error -y " + maker, &status);
            if (status != 0) {
                setupError = "ffmpeg failed: " + out;
                return;
            }
        }
        velto::test::MinidlnaPeer::Config config;
        config.interface = "lo";
        config.mediaDir = dir + "/media";
        config.friendlyName = "velto-test";
        config.logDir = dir + "/log";
        // Stored before Start is tried, so that TearDownTestSuite also deletes a peer that failed
        // to start.
        server = new velto::test::MinidlnaPeer();
        if (!server->Start(1, dir, config, dir + "/log/stdout.txt")) {
            setupError = "minidlnad could not be started";
            return;
        }
        // The scan runs in the background: wait until the folder view holds
        // all three files (bounded).
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The time is checked between queries only, and one curl may take up to 5 seconds, so the
        // wait can run somewhat past 30 seconds.
        while (std::chrono::steady_clock::now() < end) {
            std::string result = Browse("64");
            if (result.find("tone") != std::string::npos || result.find("Tone") != std::string::npos) {
                // "<item" matches opening tags only, as a closing tag has a slash after the
                // bracket. A listing with fewer than three items means that the scan is still
                // running, so the loop asks again.
                if (Count(result, "<item") == 3)
                    return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        setupError = "minidlna did not list the media: " + RunCommand("cat " + dir + "/log/*");
    }

    static void TearDownTestSuite()
    {
        // Deleting null does nothing, which covers a suite that was skipped before the server was
        // made. The server goes first because its log folder lies in the directory removed below.
        delete server; // stops it
        server = nullptr;
        if (!dir.empty()) {
            // With an error code passed in, remove_all reports a failure there instead of throwing
            // out of the teardown.
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
    }

    // A tool or namespace the machine lacks skips the tests; something that was there but did not
    // work fails them. Either way gtest does not run the test body after this.
    void SetUp() override
    {
        if (!skipReason.empty())
            GTEST_SKIP() << skipReason;
        ASSERT_EQ(setupError, "");
    }

    static size_t Count(const std::string &text, const std::string &what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    // The DIDL-Lite "Result" of a Browse, as the server sent it.
    static std::string Browse(const std::string &objectId, const char *flag = "BrowseDirectChildren")
    {
        // The object id is pasted in as it stands, so it must not hold characters special to XML.
        // Up to 100 entries are asked for from index 0, so small folders arrive in one answer.
        std::string body =
            std::string("<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/"
                        "envelope/\" s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
                        "<s:Body><u:Browse xmlns:u=\"urn:schemas-upnp-org:service:ContentDirectory:1\">"
                        "<ObjectID>") +
            objectId + "</ObjectID><BrowseFlag>" + flag +
            "</BrowseFlag><Filter>*</Filter><StartingIndex>0</StartingIndex><RequestedCount>100"
            "</RequestedCount><SortCriteria></SortCriteria></u:Browse></s:Body></s:Envelope>";
        // The body goes to curl through a file, so neither the quotes in the XML nor the $ of an
        // id such as "64$2" ever meets the shell.
        std::string file = dir + "/browse.xml";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before curl reads it.
        std::ofstream(file) << body;
        std::string envelope =
            RunCommand(std::string("curl -s --max-time 5 -X POST -H 'Content-Type: text/xml; "
                                   "charset=\"utf-8\"' -H 'SOAPAction: \"urn:schemas-upnp-org:service:"
                                   "ContentDirectory:1#Browse\"' --data-binary @") +
                       file + " " + kServer + "/ctl/ContentDir");
        UXmlParser parser;
        UXmlElementNode *root = nullptr;
        // While the server is not answering yet, curl's output is no XML document. The empty
        // result then tells the loop in SetUpTestSuite to try again.
        if (parser.Parse(envelope.c_str(), &root) != 0 || !root)
            return "";
        // Result carries the DIDL-Lite as escaped text; parsing the envelope removes that one
        // layer, so the string returned is XML of its own.
        std::string result = TextOfChild(root, "Result");
        delete root;
        return result;
    }

    // Objects of a Browse result by title; the test owns them.
    struct Objects {
        // The list owns the objects and the destructor deletes them; byTitle only points into it,
        // so no pointer taken from either may outlive this struct.
        UPtrArray list;
        std::map<std::string, MediaObject *> byTitle;
        ~Objects()
        {
            for (int i = 0; i < list.GetSize(); ++i)
                delete static_cast<MediaObject *>(list.GetAt(i));
        }
        // Returns FromDidl's code, 0 for success. If two objects share a title, both stay in the
        // list, but byTitle keeps the later one.
        int Read(const std::string &didl, const char *base)
        {
            int rc = Didl::FromDidl(didl.c_str(), list, base);
            for (int i = 0; i < list.GetSize(); ++i) {
                auto *object = static_cast<MediaObject *>(list.GetAt(i));
                byTitle[Text(object->m_strTitle)] = object;
            }
            return rc;
        }
    };

    static uint64_t FileSize(const char *name) { return std::filesystem::file_size(dir + "/media/" + name); }

    // An empty skipReason together with an empty setupError means that the suite is ready.
    static inline std::string dir;
    static inline std::string skipReason;
    static inline std::string setupError;
    static inline velto::test::MinidlnaPeer *server = nullptr;
};

TEST_F(MinidlnaBrowse, FolderItemsCarryTheirFacts)
{
    std::string didl = Browse("64");
    Objects objects;
    ASSERT_EQ(objects.Read(didl, nullptr), 0) << didl;
    ASSERT_EQ(objects.list.GetSize(), 3) << didl;

    // operator[] adds a null entry for an unknown title, so a missing song shows up as null in the
    // next check.
    MediaObject *song = objects.byTitle["Tone & Co"];
    ASSERT_NE(song, nullptr) << didl;
    ASSERT_NE(song->AsItem(), nullptr);
    EXPECT_EQ(Text(song->m_strClass), "object.item.audioItem.musicTrack");
    EXPECT_EQ(Text(song->m_strParentID), "64");
    EXPECT_EQ(Text(song->m_strCreator), "Tester");
    EXPECT_EQ(Text(song->m_strSummaryArtist), "Tester");
    EXPECT_EQ(Text(song->m_strSummaryAlbum), "Album A");
    EXPECT_EQ(Text(song->m_strSummaryGenre), "Test");
    EXPECT_EQ(song->m_OriginalTrackNumber, 4u);
    EXPECT_EQ(song->m_Restricted, 1);
    ASSERT_GE(song->m_Resources.GetSize(), 1);
    MediaItemResource *res = song->GetResource(0);
    EXPECT_EQ(res->m_Size, FileSize("tone.mp3"));
    EXPECT_EQ(res->m_Duration, 3); // "0:00:03.0xx"
    // rfind with position 0 tests for a prefix. Only the first three fields are fixed here; what
    // the server puts into the fourth is left open.
    EXPECT_EQ(Text(res->m_ProtocolInfo).rfind("http-get:*:audio/mpeg:", 0), 0u);
    EXPECT_EQ(Text(res->m_Uri).rfind(std::string(kServer) + "/MediaItems/", 0), 0u) << Text(res->m_Uri);

    MediaObject *clip = objects.byTitle["clip"];
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(Text(clip->m_strClass), "object.item.videoItem");
    res = clip->GetResource(0);
    EXPECT_EQ(res->m_Size, FileSize("clip.mp4"));
    EXPECT_EQ(res->m_Duration, 2);
    EXPECT_EQ(Text(res->m_Resolution), "320x240");

    MediaObject *photo = objects.byTitle["photo"];
    ASSERT_NE(photo, nullptr);
    EXPECT_EQ(Text(photo->m_strClass).rfind("object.item.imageItem", 0), 0u);
    ASSERT_GE(photo->m_Resources.GetSize(), 1);
    res = photo->GetResource(0);
    EXPECT_EQ(res->m_Size, FileSize("photo.jpg"));
    // A photo has no duration, and -1 is the value for an absent one; 0 would be a real length.
    EXPECT_EQ(res->m_Duration, -1);
    EXPECT_EQ(Text(res->m_Resolution), "640x480");
}

TEST_F(MinidlnaBrowse, RootContainers)
{
    std::string didl = Browse("0");
    Objects objects;
    ASSERT_EQ(objects.Read(didl, nullptr), 0) << didl;
    ASSERT_GE(objects.list.GetSize(), 4) << didl;
    int withChildren = 0;
    for (int i = 0; i < objects.list.GetSize(); ++i) {
        auto *object = static_cast<MediaObject *>(objects.list.GetAt(i));
        ASSERT_NE(object->AsContainer(), nullptr) << Text(object->m_strTitle);
        EXPECT_EQ(Text(object->m_strParentID), "0");
        EXPECT_EQ(Text(object->m_strClass).rfind("object.container", 0), 0u);
        EXPECT_GE(object->AsContainer()->GetChildCount(), 0);
        // A count that was never read could pass the check for >= 0, so at least one container
        // must report more than zero children.
        if (object->AsContainer()->GetChildCount() > 0)
            ++withChildren;
    }
    EXPECT_GE(withChildren, 1);
}

// A server that answers with paths instead of URLs: the same answer with
// the server's address cut off, read with the address as base, gives URLs
// that fetch the very files.
TEST_F(MinidlnaBrowse, RelativeResourcesResolveAgainstBase)
{
    std::string didl = Browse("64");
    std::string relative = didl;
    // After erase the following text has moved to this position, so the search goes on from the
    // same place. sizeof also counts the closing NUL: 22 - 1 = 21 characters are cut, and a
    // resource address then starts with "/MediaItems/".
    for (size_t at = relative.find(kServer); at != std::string::npos; at = relative.find(kServer, at))
        relative.erase(at, sizeof kServer - 1);
    ASSERT_EQ(relative.find(kServer), std::string::npos);

    // With and without the final slash the joined address must be the same: the slash may be
    // neither doubled nor lost.
    for (const char *base : {"http://127.0.0.1:8200", "http://127.0.0.1:8200/"}) {
        Objects absolute;
        Objects joined;
        ASSERT_EQ(absolute.Read(didl, nullptr), 0);
        ASSERT_EQ(joined.Read(relative, base), 0);
        ASSERT_EQ(joined.list.GetSize(), absolute.list.GetSize());
        for (int i = 0; i < joined.list.GetSize(); ++i) {
            auto *a = static_cast<MediaObject *>(absolute.list.GetAt(i));
            auto *j = static_cast<MediaObject *>(joined.list.GetAt(i));
            ASSERT_EQ(j->m_Resources.GetSize(), a->m_Resources.GetSize());
            for (int r = 0; r < j->m_Resources.GetSize(); ++r)
                EXPECT_EQ(Text(j->GetResource(r)->m_Uri), Text(a->GetResource(r)->m_Uri));
        }
    }

    Objects joined;
    ASSERT_EQ(joined.Read(relative, "http://127.0.0.1:8200/"), 0);
    MediaObject *song = joined.byTitle["Tone & Co"];
    ASSERT_NE(song, nullptr);
    MediaItemResource *res = song->GetResource(0);
    // curl drops the body and prints only the number of bytes received, which must equal the size
    // the DIDL-Lite stated. A wrongly joined address would fetch something else or nothing.
    std::string size =
        RunCommand("curl -s --max-time 5 -o /dev/null -w '%{size_download}' '" + Text(res->m_Uri) + "'");
    EXPECT_EQ(size, std::to_string(res->m_Size));
}

// The main road of a file sent to a renderer: the item of a DIDL-Lite text
// into the host's flat record and back into DIDL-Lite.
TEST_F(MinidlnaBrowse, ItemThroughTheFlatRecord)
{
    // BrowseMetadata asks for the object itself, not for its children, so the answer holds a
    // single item.
    std::string didl = Browse("64$2", "BrowseMetadata");
    if (didl.find("Tone") == std::string::npos) {
        // Object ids follow the scan order; find the song by its folder view.
        Objects objects;
        ASSERT_EQ(objects.Read(Browse("64"), nullptr), 0);
        ASSERT_NE(objects.byTitle["Tone & Co"], nullptr);
        didl = Browse(Text(objects.byTitle["Tone & Co"]->m_strObjectID), "BrowseMetadata");
    }
    MediaItem *item = nullptr;
    ASSERT_EQ(ExtractMediaObj::ExtractMediaItem(didl.c_str(), &item), 0) << didl;
    PresentItem record{};
    ASSERT_EQ(copyMediaObjectToRemoteItemNode(item, &record), 0);
    // The item is gone before the record is read, so the record has to hold its own copies of the
    // texts.
    delete item;
    ASSERT_NE(record.pDetails, nullptr);
    EXPECT_EQ(record.pDetails->nKind, PRESENT_KIND_AUDIO);
    EXPECT_STREQ(record.pDetails->szArtist, "Tester");
    ASSERT_GE(record.pDetails->nResCount, 1u);
    EXPECT_EQ(record.pDetails->ppRes[0]->nDuration, 3);
    EXPECT_EQ(record.pDetails->ppRes[0]->nSize, FileSize("tone.mp3"));

    char *back = EqoServerController::GetMediaItemDidl(&record);
    ASSERT_NE(back, nullptr);
    std::string text = back;
    // The text comes from the runtime's allocator and must go back through MMemFree, not through
    // free or delete.
    MMemFree(M_DEFAULT_MEMORY_CONTEXT, back);
    EXPECT_NE(text.find("<dc:title>Tone &amp; Co</dc:title>"), std::string::npos) << text;
    // The record keeps whole seconds, so the server's "0:00:03.0xx" became 3 and is written as
    // 00:00:03.000; the fraction is lost.
    EXPECT_NE(text.find(" duration=\"00:00:03.000\" size=\"" + std::to_string(FileSize("tone.mp3")) + "\""),
              std::string::npos)
        << text;
    // The record stores only the kind, so "musicTrack" is cut off and the general audio class
    // comes back.
    EXPECT_NE(text.find("<upnp:class>object.item.audioItem</upnp:class>"), std::string::npos) << text;
    // This record lies on the stack, so its details and its four texts are freed one by one;
    // freePresentItem is for records that were allocated themselves.
    freePresentItemDetails(record.pDetails);
    for (char *s : {record.szObjectId, record.szParentId, record.szRefId, record.szTitle})
        MMemFree(M_DEFAULT_MEMORY_CONTEXT, s);
}

} // namespace
