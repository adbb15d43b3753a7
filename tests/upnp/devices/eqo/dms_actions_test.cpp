// The embedded media server's actions over real HTTP SOAP in the test LAN:
// Browse and Search over media folders filled at test time, their argument
// checks and UPnP error codes, the connection manager, the capabilities and
// the registrar. The server has no approval callback here, so every request
// is answered at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dmstesthost.h"
#include "netns.h"

using namespace dmstest;

namespace
{

// Runs during static initialisation, before any test body, so the fixture already finds the LAN in
// place. The result is kept instead of checked here because an ASSERT only works inside a test;
// each test that depends on the LAN asserts it first.
const bool kInLan = velto::test::EnterTestLan(2);

using Args = std::vector<std::pair<std::string, std::string>>;

// One server is shared by the whole suite, because no test here changes what it serves. The
// numbers expected below follow from the files that the set-up makes: 3 images, 2 audio files and
// 1 video. Change those counts and the tables change with them.
class DmsActions : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The folders are filled before the server is enabled, so the first request already sees
        // the media.
        folders = new MediaFolders("actions");
        folders->AddFiles(kImage, 3, "photo", "jpg");
        folders->AddFiles(kAudio, 2, "song", "mp3");
        folders->AddFiles(kVideo, 1, "clip", "mp4");
        stack = new Stack();
        DmsSettings none{};
        // A failed start returns from here and leaves the three paths empty, which the tests check
        // with ASSERT_FALSE(...empty()) before they use them.
        ASSERT_EQ(stack->Enable(&none), 0);
        const std::string plain = Description();
        directory = ControlPath(plain, kDirectory);
        connections = ControlPath(plain, kConnections);
        // The registrar is described only to clients whose User-Agent names an Xbox, so its path
        // needs a second description fetched with that header. The plain one would yield no path.
        registrar = ControlPath(Description("User-Agent: Xbox\r\n"), kRegistrar);
    }
    static void TearDownTestSuite()
    {
        // Taken down in the reverse of the set-up order: the server goes first, while the folders
        // it shares still exist.
        delete stack;
        stack = nullptr;
        delete folders;
        folders = nullptr;
    }

    // Sends one action to a service's control path and returns the parsed reply. The extra text is
    // raw header lines and must end in CRLF. Argument values that contain reserved XML characters
    // are passed already escaped, as the search criteria below show with &quot;.
    static Reply Call(const std::string &path, const char *type, const std::string &action, const Args &args,
                      const std::string &extra = "")
    {
        return Exchange(kLocal, kDmsPort, Soap(HostHeader(), path, type, action, args, extra));
    }

    static MediaFolders *folders;
    static Stack *stack;
    // Read from the descriptions instead of written down here, so the tests follow the control
    // URLs that the server announces.
    static std::string directory, connections, registrar;
};

MediaFolders *DmsActions::folders = nullptr;
Stack *DmsActions::stack = nullptr;
std::string DmsActions::directory, DmsActions::connections, DmsActions::registrar;

// The container whose children are the three photos. With only images in it, both its child count
// and its empty-criteria search total are 3.
const std::string kAllPictures = "0333031";
const std::string kRoot = "0";
// A complete DIDL-Lite document ends with this tag whether or not it has entries; that there are
// none is shown by the two zero counts that stand beside it in the table.
const std::string kEmptyDidl = "</DIDL-Lite>";

// Reports a LAN that could not be entered as a failure of its own, apart from the server's
// behaviour.
TEST(DmsLan, RunsInTheTestLan)
{
    ASSERT_TRUE(kInLan && velto::test::InTestLan());
}

TEST_F(DmsActions, BrowseAnswersAndErrors)
{
    ASSERT_TRUE(kInLan);
    ASSERT_FALSE(directory.empty());
    // Well formed but naming nothing. BrowseMetadata on it is error 701, whereas
    // BrowseDirectChildren answers with an empty list; the table holds both, so the difference is
    // intended to stay.
    const std::string unknown = Id('0', "999");
    const std::string xbox = "User-Agent: Xbox/2.0 UPnP/1.0\r\n";
    const struct {
        const char *name;
        std::string action;
        Args args;
        std::string extra;
        // A UPnP error travels as HTTP 500 with a SOAP fault, so each 500 row also names the
        // errorCode inside the fault.
        int status;
        std::string error; // errorCode, or "" for an answer
        // Entries in this reply after paging. Start 1 and count 1 over the three photos give 1
        // here and 3 in total; a requested count of 0 sets no limit.
        std::string returned;
        // Matches before paging, with one exception: a start past the end, such as 9 with three
        // photos, reports a total of 0 and not 3.
        std::string total;
        std::string inResult;
    } cases[] = {
        {"root metadata", "Browse", BrowseArgs(kRoot, "BrowseMetadata"), "", 200, "", "1", "1", "id=\"0\""},
        {"root children", "Browse", BrowseArgs(kRoot, "BrowseDirectChildren"), "", 200, "", "3", "3",
         "Pictures"},
        {"lower-case action name", "browse", BrowseArgs(kRoot, "BrowseDirectChildren"), "", 200, "", "3", "3",
         ""},
        {"folder children", "Browse", BrowseArgs(kAllPictures, "BrowseDirectChildren"), "", 200, "", "3", "3",
         "photo00002"},
        {"paging", "Browse", BrowseArgs(kAllPictures, "BrowseDirectChildren", "1", "1"), "", 200, "", "1",
         "3", ""},
        {"past the end", "Browse", BrowseArgs(kAllPictures, "BrowseDirectChildren", "9", "5"), "", 200, "",
         "0", "0", kEmptyDidl},
        {"flag with a tail counts", "Browse", BrowseArgs(kRoot, "BrowseMetadataX"), "", 200, "", "1", "1",
         ""},
        {"unknown object", "Browse", BrowseArgs(unknown, "BrowseMetadata"), "", 500, "701", "", "", ""},
        {"malformed id", "Browse", BrowseArgs("0zz", "BrowseMetadata"), "", 500, "701", "", "", ""},
        {"unknown container is empty", "Browse", BrowseArgs(unknown, "BrowseDirectChildren"), "", 200, "",
         "0", "0", kEmptyDidl},
        {"unknown flag", "Browse", BrowseArgs(kRoot, "BrowseAll"), "", 500, "402", "", "", ""},
        {"count -1", "Browse", BrowseArgs(kRoot, "BrowseDirectChildren", "0", "-1"), "", 500, "402", "", "",
         ""},
        {"count not a number", "Browse", BrowseArgs(kRoot, "BrowseDirectChildren", "0", "ten"), "", 500,
         "402", "", "", ""},
        {"count with a tail", "Browse", BrowseArgs(kRoot, "BrowseDirectChildren", "0", "5x"), "", 500, "402",
         "", "", ""},
        {"start not a number", "Browse", BrowseArgs(kRoot, "BrowseDirectChildren", "-2", "0"), "", 500, "402",
         "", "", ""},
        {"console tree", "Browse", BrowseArgs("B", "BrowseDirectChildren"), xbox, 200, "", "3", "3",
         "photo00000"},
        {"console id elsewhere", "Browse", BrowseArgs("B", "BrowseDirectChildren"), "", 200, "", "0", "0",
         ""},
    };
    for (const auto &c : cases) {
        Reply r = Call(directory, kDirectory, c.action, c.args, c.extra);
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.body;
        // An error reply has none of the answer fields, so the row ends after its code.
        if (!c.error.empty()) {
            EXPECT_EQ(r.ErrorCode(), c.error) << c.name;
            continue;
        }
        EXPECT_EQ(r.Field("NumberReturned"), c.returned) << c.name;
        EXPECT_EQ(r.Field("TotalMatches"), c.total) << c.name;
        EXPECT_EQ(r.Field("UpdateID"), "0") << c.name;
        // With a start position of 0, rfind can match only at the beginning, which makes this a
        // prefix test. The same idiom is used for the protocol entries further down.
        EXPECT_EQ(r.Field("Result").rfind("<DIDL-Lite", 0), 0u) << c.name;
        EXPECT_NE(r.Field("Result").find(c.inResult), std::string::npos) << c.name << "\n"
                                                                         << r.Field("Result");
    }
}

// Code 402 comes with two different texts: one for a bad flag, one for bad numbers. The flag
// "Browse" is refused although "BrowseMetadataX" is accepted, so a flag may be longer than the
// known word but not shorter. The third row shows that the count is checked for metadata too,
// where paging has no use.
TEST_F(DmsActions, ErrorTextsOfBrowse)
{
    ASSERT_TRUE(kInLan);
    const struct {
        Args args;
        const char *description;
    } cases[] = {
        {BrowseArgs(Id('0', "999"), "BrowseMetadata"), "No such object"},
        {BrowseArgs(kRoot, "Browse"), "Invalid BrowseFlag arg."},
        {BrowseArgs(kRoot, "BrowseMetadata", "0", "-1"), "Invalid args"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Call(directory, kDirectory, "Browse", c.args).Field("errorDescription"), c.description);
}

TEST_F(DmsActions, EmptyFilterWritesEverything)
{
    ASSERT_TRUE(kInLan);
    Reply star = Call(directory, kDirectory, "Browse", BrowseArgs(kAllPictures, "BrowseDirectChildren"));
    Reply empty =
        Call(directory, kDirectory, "Browse", BrowseArgs(kAllPictures, "BrowseDirectChildren", "0", "0", ""));
    Reply narrow = Call(directory, kDirectory, "Browse",
                        BrowseArgs(kAllPictures, "BrowseDirectChildren", "0", "0", "dc:title"));
    // Without this, two failed replies could compare equal below and pass as matching results.
    ASSERT_EQ(star.status, 200);
    EXPECT_EQ(empty.Field("Result"), star.Field("Result"));
    // Shows that the filter has an effect at all; if it were ignored, the equality above would
    // hold for the wrong reason.
    EXPECT_NE(star.Field("Result"), narrow.Field("Result"));
    // Items carry their file-server resource.
    EXPECT_NE(star.Field("Result").find(":25554/"), std::string::npos) << star.Field("Result");
}

TEST_F(DmsActions, SearchAnswersAndErrors)
{
    ASSERT_TRUE(kInLan);
    // Only the container and the criteria vary between the searches; start 0 and count 0 ask for
    // all matches. The "count -1" row spells its arguments out because it needs another count.
    auto search = [](const std::string &container, const std::string &criteria) {
        return Args{{"ContainerID", container}, {"SearchCriteria", criteria}, {"Filter", "*"},
                    {"StartingIndex", "0"},     {"RequestedCount", "0"},      {"SortCriteria", ""}};
    };
    const struct {
        const char *name;
        Args args;
        int status;
        std::string error;
        // Matches anywhere below the container, not only direct children: the root has three child
        // folders, yet the audio search from it counts the 2 songs.
        std::string total;
    } cases[] = {
        {"images below the root", search(kRoot, "upnp:class derivedfrom &quot;object.item.imageItem&quot;"),
         200, "", "3"},
        {"audio in parentheses", search(kRoot, "(upnp:class derivedfrom &quot;object.item.audioItem&quot;)"),
         200, "", "2"},
        {"two classes but not all",
         search(kRoot, "upnp:class = &quot;object.item.audioItem&quot; or upnp:class = "
                       "&quot;object.item.videoItem&quot;"),
         500, "800", ""},
        {"empty criteria lists the children", search(kAllPictures, ""), 200, "", "3"},
        {"operator twice", search(kRoot, "upnp:class = &quot;object.item.audioItem&quot; and and"), 500,
         "800", ""},
        {"unbalanced parentheses", search(kRoot, "((upnp:class = &quot;x&quot;"), 500, "800", ""},
        {"garbage", search(kRoot, "and or ) ( exists &lt;&gt; @"), 500, "800", ""},
        {"count -1",
         Args{{"ContainerID", kRoot},
              {"SearchCriteria", ""},
              {"Filter", "*"},
              {"StartingIndex", "0"},
              {"RequestedCount", "-1"},
              {"SortCriteria", ""}},
         500, "402", ""},
    };
    // Criteria that cannot be parsed and criteria that parse but are not supported, like audio or
    // video together, end in the same code 800. Empty criteria are no error and list the
    // container's children.
    for (const auto &c : cases) {
        Reply r = Call(directory, kDirectory, "Search", c.args);
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.body;
        if (!c.error.empty()) {
            EXPECT_EQ(r.ErrorCode(), c.error) << c.name;
            continue;
        }
        EXPECT_EQ(r.Field("TotalMatches"), c.total) << c.name;
        EXPECT_EQ(r.Field("UpdateID"), "0") << c.name;
    }
    // A lone asterisk, which the ContentDirectory standard defines as matching everything, is
    // answered with an error here.
    EXPECT_EQ(Call(directory, kDirectory, "Search", search(kRoot, "*")).Field("errorDescription"),
              "Internal error");
}

TEST_F(DmsActions, ConnectionManagerCapabilitiesAndRegistrar)
{
    ASSERT_TRUE(kInLan);
    ASSERT_FALSE(connections.empty());
    ASSERT_FALSE(registrar.empty());
    Reply ids = Call(directory, kDirectory, "GetSystemUpdateID", {});
    EXPECT_EQ(ids.Field("Id"), "0");
    EXPECT_EQ(Call(directory, kDirectory, "GetSearchCapabilities", {}).Field("SearchCaps"),
              "upnp:class,@refId");
    Reply sort = Call(directory, kDirectory, "GetSortCapabilities", {});
    EXPECT_EQ(sort.status, 200);
    // An empty value may be written as an open and close pair or as a self-closing tag, so either
    // form passes. The Sink check below does the same.
    EXPECT_TRUE(sort.Field("SortCaps") == "" || sort.body.find("<SortCaps/>") != std::string::npos)
        << sort.body;

    Reply protocols = Call(connections, kConnections, "GetProtocolInfo", {});
    ASSERT_EQ(protocols.status, 200);
    const std::string source = protocols.Field("Source");
    std::vector<std::string> entries;
    // Splits the list at its commas. For "a,b" the first round takes "a" and moves to 2; the
    // second finds no comma, and substr cuts the oversized length at the end of the string, giving
    // "b". The entry is stored before the exit test, or the last one would be lost.
    for (size_t from = 0;;) {
        size_t comma = source.find(',', from);
        entries.push_back(source.substr(from, comma - from));
        if (comma == std::string::npos)
            break;
        from = comma + 1;
    }
    // Has to stop the test on a mismatch, since entries[22] is read below.
    ASSERT_EQ(entries.size(), 23u) << source;
    EXPECT_EQ(entries[0].rfind("http-get:*:image/gif:", 0), 0u);
    EXPECT_EQ(entries[1].rfind("http-get:*:image/jpeg:DLNA.ORG_PN=JPEG_SM;DLNA.ORG_OP=01;DLNA.ORG_FLAGS="
                               "00d00000000000000000000000000000;",
                               0),
              0u)
        << entries[1];
    EXPECT_EQ(entries[22].rfind("http-get:*:video/x-m4v:", 0), 0u);
    EXPECT_TRUE(protocols.Field("Sink").empty() || protocols.body.find("<Sink/>") != std::string::npos);
    // The one connection is number 0. That ID gets the fixed values below, and any other, here 1,
    // gets error 706.
    EXPECT_EQ(Call(connections, kConnections, "GetCurrentConnectionIDs", {}).Field("ConnectionIDs"), "0");

    Reply info = Call(connections, kConnections, "GetCurrentConnectionInfo", {{"ConnectionID", "0"}});
    ASSERT_EQ(info.status, 200) << info.body;
    const std::pair<const char *, const char *> fixed[] = {
        {"RcsID", "-1"},         {"AVTransportID", "-1"}, {"PeerConnectionID", "-1"},
        {"Direction", "Output"}, {"Status", "Unknown"},
    };
    for (const auto &f : fixed)
        EXPECT_EQ(info.Field(f.first), f.second) << f.first;
    Reply none = Call(connections, kConnections, "GetCurrentConnectionInfo", {{"ConnectionID", "1"}});
    EXPECT_EQ(none.status, 500);
    EXPECT_EQ(none.ErrorCode(), "706");
    EXPECT_EQ(none.Field("errorDescription"), "No Such Connection.");

    // Both questions are answered with 1 whether the device names itself or not, so access does
    // not depend on the DeviceID.
    for (const char *action : {"IsAuthorized", "IsValidated"}) {
        for (const char *device : {"", "uuid:console-1"}) {
            Reply r = Call(registrar, kRegistrar, action, {{"DeviceID", device}});
            EXPECT_EQ(r.status, 200) << action;
            EXPECT_EQ(r.Field("Result"), "1") << action;
        }
    }
    // The registrar's service description lists this action, but calling it is answered as an
    // unknown one, with 401.
    Reply reg = Call(registrar, kRegistrar, "RegisterDevice", {{"RegistrationReqMsg", "AAAA"}});
    EXPECT_EQ(reg.status, 500);
    EXPECT_EQ(reg.ErrorCode(), "401");
    EXPECT_EQ(reg.Field("errorDescription"), "No Such Action.");
}

} // namespace
