// The file server against curl and raw connections, in a network namespace
// of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "httpserver/httptesthelpers.h"
#include "upnp/httpmediaserver.h"
#include "timer/threadtimer.h"
#include "upnp/protocolinfo.h"

using namespace httptest;
namespace fs = std::filesystem;

namespace
{

// What the host's thumbnail callback does next, and what it was asked.
struct ThumbnailScript {
    // Guards all fields below: the test thread sets and reads them while the callback runs on
    // behalf of the server.
    std::mutex mutex;
    int answer = 0;
    size_t bytes = 0; // 0: a null block
    // One entry for each question put to the host, with the class number and the local path.
    std::vector<std::pair<int, std::string>> calls;
};
// Global because the callback gets no context argument through which a test could pass its own
// script.
ThumbnailScript g_thumbs;

// Plays the host's part as the script says. A nonzero return means failure; a zero return with a
// null block is a separate case, which the server answers with 404 instead of 500.
int OnGetThumbnail(int thumbnailClass, const char *path, void **data, size_t *length)
{
    std::lock_guard<std::mutex> guard(g_thumbs.mutex);
    // Recorded before the script is looked at, so that a question which ends in a failure is
    // counted too.
    g_thumbs.calls.emplace_back(thumbnailClass, path);
    if (g_thumbs.answer != 0)
        return g_thumbs.answer;
    if (g_thumbs.bytes == 0) {
        *data = nullptr;
        *length = 0;
        return 0;
    }
    // The block comes from malloc and no pointer to it is kept here, so releasing it is up to the
    // server, also when it refuses the size.
    void *block = std::malloc(g_thumbs.bytes);
    std::memset(block, 'T', g_thumbs.bytes);
    *data = block;
    *length = g_thumbs.bytes;
    return 0;
}

// Servers get a pointer to this table, so it has static storage and outlasts each of them.
const FileServerCallbackTable kHostTable = {OnGetThumbnail};

class FileServerTest : public ::testing::Test
{
protected:
    // The last byte has offset 999, which is where "0-999/1000" in the expected headers comes
    // from.
    static constexpr size_t kSize = 1000;

    void SetUp() override
    {
        // The skip leaves SetUp before a server exists, which is why TearDown has to cope with a
        // null one.
        if (RunCommand("curl --version").find("curl") == std::string::npos)
            GTEST_SKIP() << "curl is not installed";
        // Process id and test name together give each test its own folder, so no test finds the
        // files of another.
        root = fs::path(VELTO_BINARY_DIR) / ("fileserver-http-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
        content = Pattern(kSize);
        // Port 0 lets the system pick a free port, so the real number is known only after Start
        // and is read back with GetPort.
        server = HttpMediaServer::Create("127.0.0.1", &kHostTable, 0);
        ASSERT_NE(server, nullptr);
        ASSERT_EQ(server->Start(), 0);
        ASSERT_GT(server->GetPort(), 0u);
        // The script is global and keeps what the last test left in it, so it is reset before each
        // test.
        std::lock_guard<std::mutex> guard(g_thumbs.mutex);
        g_thumbs.answer = 0;
        g_thumbs.bytes = 0;
        g_thumbs.calls.clear();
    }

    void TearDown() override
    {
        // Stopped first, so that no request is still being served when the object is deleted and
        // the files are removed.
        if (server)
            server->Stop();
        delete server;
        fs::remove_all(root);
    }

    // A file of the test's folder with the pattern content, and its URL.
    std::string Serve(const std::string &name, const std::string &bytes = std::string())
    {
        fs::path path = root / name;
        // Empty bytes stand for the pattern content, so this helper cannot make an empty file;
        // EmptyFile writes its own.
        WriteFile(path.string(), bytes.empty() ? content : bytes);
        return UrlOf(path.string());
    }

    // Asking for a URL also shares the path with clients. A test that wants a file to stay
    // unshared must write it with WriteFile and not ask for its URL here.
    std::string UrlOf(const std::string &path)
    {
        UString local, url;
        local.Construct(path.c_str());
        EXPECT_EQ(server->LocalPathToUrl(local, url, 1), 0);
        return url.c_str();
    }

    // The head block curl saw and the body it wrote.
    struct Reply {
        std::string head;
        std::string body;
        // The code starts after the nine characters of "HTTP/1.1 ". A head too short to hold one
        // counts as status 0, which no row expects.
        int Status() const { return head.size() > 12 ? std::atoi(head.c_str() + 9) : 0; }
        // The line end is part of the search, so "Content-Length: 1000" does not match a longer
        // number such as 10000. Upper and lower case count.
        bool Has(const std::string &line) const { return head.find(line + "\r\n") != std::string::npos; }
        // The line break in front ties the name to the start of a header line, so a name inside
        // another header's value does not match.
        bool Names(const std::string &header) const
        {
            return head.find("\r\n" + header + ":") != std::string::npos;
        }
    };

    // Head and body take separate ways: curl prints the head to standard output and writes the
    // body to a file, so binary content cannot mix with the headers. The arguments go to the shell
    // as they are, which lets one string hold several options.
    Reply Curl(const std::string &args, const std::string &url)
    {
        std::string bodyFile = (root / "curl.body").string();
        // Without this, a reply that has no body would seem to carry the body of the request
        // before it.
        std::remove(bodyFile.c_str());
        Reply reply;
        // The quotes around the URL matter: the "&&" of the renderer fields would otherwise end
        // the shell command.
        reply.head = RunCommand("curl -sS -D - -o '" + bodyFile + "' " + args + " '" + url + "'");
        reply.body = ReadFile(bodyFile);
        return reply;
    }

    // For requests that curl would not send as written, such as a lower-case method or a missing
    // Host. The requests ask for the connection to be closed, so that the answer has a clear end.
    std::string Raw(const std::string &request)
    {
        RawClient client(static_cast<int>(server->GetPort()));
        EXPECT_TRUE(client.Ok());
        client.Send(request);
        return client.ReadAll(1000);
    }

    fs::path root;
    std::string content;
    HttpMediaServer *server = nullptr;
};

TEST_F(FileServerTest, GetAndHeadOfAFile)
{
    std::string url = Serve("clip.mp4");
    Reply get = Curl("", url);
    EXPECT_EQ(get.Status(), 200) << get.head;
    EXPECT_TRUE(get.body == content);
    EXPECT_TRUE(get.Has("Content-Type: video/mp4")) << get.head;
    // The range is stated even though none was asked for and the status is 200; the HEAD answer
    // below leaves it out.
    EXPECT_TRUE(get.Has("Content-Range: bytes 0-999/1000")) << get.head;
    EXPECT_TRUE(get.Has("Content-Length: 1000")) << get.head;
    EXPECT_TRUE(get.Has("Accept-Ranges: bytes")) << get.head;

    Reply head = Curl("-I", url);
    EXPECT_EQ(head.Status(), 200) << head.head;
    EXPECT_TRUE(head.Has("Content-Length: 1000")) << head.head;
    EXPECT_FALSE(head.Names("Content-Range")) << head.head;
    // Nothing follows the head of a HEAD answer.
    std::string raw = Raw("HEAD " + url.substr(url.find('/', 7)) +
                          " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    // The four bytes are the blank line that ends the head. The check needs a raw connection,
    // because curl does not read a body after HEAD.
    EXPECT_EQ(raw.size(), raw.find("\r\n\r\n") + 4) << raw;
}

TEST_F(FileServerTest, ByteRanges)
{
    std::string url = Serve("clip.mp4");
    // The status depends on how the range is written and not just on the bytes it covers. With
    // 1000 bytes, "0-999" and "0-5000", which is cut to 999, name the whole file and get 200,
    // while the open "0-" returns the same bytes with 206. Of several ranges only the first is
    // served: 100 to 200 is 101 bytes.
    struct Row {
        const char *range;
        int status;
        // Null also marks the refused rows. A start at 1000 is one past the last byte and gets
        // 416; a suffix range and a reversed one get 400.
        const char *contentRange; // null: none expected
        size_t first;
        size_t length;
    } rows[] = {
        {"bytes=100-", 206, "bytes 100-999/1000", 100, 900},
        {"bytes=0-999", 200, "bytes 0-999/1000", 0, 1000},
        {"bytes=0-5000", 200, "bytes 0-999/1000", 0, 1000},
        {"bytes=0-", 206, "bytes 0-999/1000", 0, 1000},
        {"bytes=10-19", 206, "bytes 10-19/1000", 10, 10},
        {"bytes=100-200,300-400", 206, "bytes 100-200/1000", 100, 101},
        {"bytes=1000-", 416, nullptr, 0, 0},
        {"bytes=-500", 400, nullptr, 0, 0},
        {"bytes=600-500", 400, nullptr, 0, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.range);
        Reply r = Curl(std::string("-H 'Range: ") + row.range + "'", url);
        EXPECT_EQ(r.Status(), row.status) << r.head;
        if (row.contentRange) {
            EXPECT_TRUE(r.Has(std::string("Content-Range: ") + row.contentRange)) << r.head;
            EXPECT_TRUE(r.Has("Content-Length: " + std::to_string(row.length))) << r.head;
            // Compared as a bool so that a failure prints the size and not the binary content.
            EXPECT_TRUE(r.body == content.substr(row.first, row.length)) << r.body.size();
        } else {
            EXPECT_FALSE(r.Names("Content-Range")) << r.head;
            EXPECT_FALSE(r.Names("Accept-Ranges")) << r.head;
            EXPECT_TRUE(r.body.empty());
        }
    }
    // HEAD with a range answers the same status and range, without a body.
    Reply head = Curl("-I -H 'Range: bytes=100-'", url);
    EXPECT_EQ(head.Status(), 206) << head.head;
    EXPECT_TRUE(head.Has("Content-Range: bytes 100-999/1000")) << head.head;
}

TEST_F(FileServerTest, DlnaHeaders)
{
    std::string jpg = Serve("photo.jpg");
    std::string mp3 = Serve("song.mp3");
    std::string mp4 = Serve("clip.mp4");
    // Without a requested mode, an image is sent as Interactive and audio or video as Streaming.
    // Asking for the mode of the other kind is refused with 406, while an unknown mode is served
    // without the header. Only the audio file carries the scmsFlag.
    struct Row {
        std::string url;
        std::string headers;
        int status;
        // Whole header lines including the value, checked with Has.
        std::vector<std::string> present;
        // Header names without the colon, checked with Names, so that a header with any value
        // fails the row.
        std::vector<std::string> absent;
    } rows[] = {
        {jpg, "", 200, {"transferMode.dlna.org: Interactive"}, {"scmsFlag.dlna.org"}},
        {mp3, "", 200, {"transferMode.dlna.org: Streaming", "scmsFlag.dlna.org: 10"}, {}},
        {mp4, "", 200, {"transferMode.dlna.org: Streaming"}, {"scmsFlag.dlna.org"}},
        {mp4, "-H 'transferMode.dlna.org: Background'", 200, {"transferMode.dlna.org: Background"}, {}},
        {mp4, "-H 'transferMode.dlna.org: Other'", 200, {}, {"transferMode.dlna.org"}},
        {jpg, "-H 'transferMode.dlna.org: Streaming'", 406, {}, {"transferMode.dlna.org"}},
        {mp4, "-H 'transferMode.dlna.org: Interactive'", 406, {}, {}},
        {mp3, "-H 'TimeSeekRange.dlna.org: npt=0-'", 406, {}, {}},
        {jpg, "-H 'TimeSeekRange.dlna.org: npt=0-'", 406, {}, {}},
        {jpg, "-H 'realTimeInfo.dlna.org: DLNA.ORG_TLAG=*'", 400, {}, {}},
        {jpg, "-H 'PlaySpeed.dlna.org: speed=1'", 400, {}, {}},
        {mp3,
         "-H 'getcontentFeatures.dlna.org: 1'",
         200,
         {std::string("contentFeatures.dlna.org: ") + GetDlnaFieldsFromMime("audio/mpeg")},
         {}},
        {mp3, "-H 'getcontentFeatures.dlna.org: 0'", 400, {}, {"contentFeatures.dlna.org"}},
        {mp4,
         "-H 'getAvailableSeekRange.dlna.org: 1'",
         200,
         {"availableSeekRange.dlna.org: 1 bytes=0-999"},
         {}},
        {mp4, "-H 'getAvailableSeekRange.dlna.org: yes'", 400, {}, {}},
        {jpg, "-X POST", 412, {}, {"Accept-Ranges"}},
    };
    // The request headers of a row decide the outcome together with the file type. Requests for
    // content features or the seek range accept only the value 1: "0" and "yes" make the whole
    // request fail with 400, and the file is not sent.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.url + " " + row.headers);
        Reply r = Curl(row.headers, row.url);
        EXPECT_EQ(r.Status(), row.status) << r.head;
        for (const std::string &line : row.present)
            EXPECT_TRUE(r.Has(line)) << r.head;
        for (const std::string &name : row.absent)
            EXPECT_FALSE(r.Names(name)) << r.head;
    }
}

TEST_F(FileServerTest, RequestLineAndHostChecks)
{
    std::string url = Serve("photo.jpg");
    std::string path = url.substr(url.find('/', 7));
    // A lower-case method is served like GET.
    std::string reply = Raw("get " + path + " HTTP/1.1\r\nhost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    // The fifteen characters are exactly "HTTP/1.1 200 OK". The header name is in lower case too,
    // so both the method and the Host field are matched without regard to case.
    EXPECT_EQ(reply.compare(0, 15, "HTTP/1.1 200 OK"), 0) << reply;
    EXPECT_NE(reply.find(content), std::string::npos);
    // The Host names this server or is left out; any other name (a page
    // whose own name was rebound to our address) gets nothing.
    const std::string port = std::to_string(server->GetPort());
    // The port may be left out, but once given it has to be a number and the server's own: the
    // right address with port 1 is refused like a foreign name.
    const struct {
        const char *name;
        std::string hostLine;
        int status;
    } rows[] = {
        {"address and port", "Host: 127.0.0.1:" + port + "\r\n", 200},
        {"address alone", "Host: 127.0.0.1\r\n", 200},
        {"no Host", "", 200},
        {"foreign name", "Host: x\r\n", 400},
        {"rebound name with our port", "Host: attacker.example:" + port + "\r\n", 400},
        {"our address, another port", "Host: 127.0.0.1:1\r\n", 400},
        {"port not a number", "Host: 127.0.0.1:x\r\n", 400},
    };
    for (const auto &row : rows) {
        reply = Raw("GET " + path + " HTTP/1.1\r\n" + row.hostLine + "Connection: close\r\n\r\n");
        EXPECT_EQ(std::atoi(reply.c_str() + 9), row.status) << row.name << "\n" << reply.substr(0, 200);
        // One comparison covers both directions: the content has to be there with 200 and must not
        // leak into any other answer.
        EXPECT_EQ(reply.find(content) != std::string::npos, row.status == 200) << row.name;
    }
}

TEST_F(FileServerTest, HostFieldsAfterTheUrlAreCutOff)
{
    std::string url = Serve("photo.jpg");
    // What follows the "&&" is meant for the renderer and is no part of the path; left in, it
    // would name a file that was never shared.
    Reply r = Curl("", url + "&&screenMode=0&presenterMode=1");
    EXPECT_EQ(r.Status(), 200) << r.head;
    EXPECT_TRUE(r.body == content);
}

// A dot in a folder name leaves the file name in the URL's readable tail:
// spaces, "#", "&&" and UTF-8 travel escaped and still find the file.
TEST_F(FileServerTest, FileNamesInTheUrlTail)
{
    // The URL path is coded up to the last dot only. In "album.2024/my song #1" that dot belongs
    // to the folder, so ".2024/" and the whole file name stay in the readable part.
    fs::create_directories(root / "album.2024");
    for (const std::string name : {"my song #1", "a&&b", "caf\xC3\xA9"}) {
        SCOPED_TRACE(name);
        // Each file holds its own name, so the body proves which file was found.
        std::string bytes = "file " + name;
        std::string url = Serve("album.2024/" + name, bytes);
        EXPECT_EQ(url.find(' '), std::string::npos) << url;
        Reply r = Curl("", url);
        EXPECT_EQ(r.Status(), 200) << r.head;
        EXPECT_EQ(r.body, bytes);
        // For "a&&b" this shows that the cut is made at the appended "&&" and not at the one in
        // the name, which travels escaped.
        Reply withFields = Curl("", url + "&&screenMode=2&presenterMode=0");
        EXPECT_EQ(withFields.body, bytes);
    }
}

TEST_F(FileServerTest, OnlySharedFilesAreServed)
{
    std::string shared = Serve("shared.jpg");
    // Lies next to a shared file, but no URL is asked for, so sharing one file must not open its
    // folder.
    WriteFile((root / "neighbour.jpg").string(), "secret");
    fs::create_directories(root / "media");
    // The link sits inside the folder that is shared below while its target lies outside, so the
    // name alone would pass the share rule.
    fs::create_symlink("/etc/passwd", root / "media" / "out.jpg");
    WriteFile((root / "media" / "in.jpg").string(), content);
    // Shares what lies under the folder by rule, so that "in.jpg" is served although no URL was
    // ever asked for it.
    ASSERT_EQ(server->AddSharePath((root / "media").c_str()), 0);

    std::string base = "http://127.0.0.1:" + std::to_string(server->GetPort());
    auto urlOf = [&](const std::string &path) {
        // Coded the way the server codes, without registering the path.
        static const char kDigits[] = "0123456789abcdef";
        std::string hex = "/";
        // Only the part before the last dot is coded and the extension stays readable: "/m/in.jpg"
        // becomes "/2f6d2f696e.jpg".
        size_t dot = path.rfind('.');
        std::string head = dot == std::string::npos || dot == 0 ? path : path.substr(0, dot);
        for (unsigned char c : head) {
            hex.push_back(kDigits[c >> 4]);
            hex.push_back(kDigits[c & 15]);
        }
        // A path without a dot, or with its only dot in front, is coded whole, so nothing is left
        // to append.
        return base + hex + (head.size() < path.size() ? path.substr(head.size()) : "");
    };
    // Every refusal is a plain 404, whether the path is not shared, leaves the share through "..",
    // names the folder itself or cannot be decoded, as the three digits of "443" cannot. The
    // client cannot tell from the status whether a file exists.
    struct Row {
        std::string url;
        int status;
    } rows[] = {
        {shared, 200},
        {urlOf((root / "neighbour.jpg").string()), 404},
        {urlOf((root / "media" / "in.jpg").string()), 200},
        {urlOf((root / "media" / "out.jpg").string()), 404},
        {urlOf("/etc/passwd"), 404},
        {urlOf((root / "media" / ".." / "neighbour.jpg").string()), 404},
        {urlOf((root / "media").string()), 404},
        {base + "/443.jpg", 404},
        {base + "/", 404},
    };
    for (const Row &row : rows) {
        Reply r = Curl("", row.url);
        EXPECT_EQ(r.Status(), row.status) << row.url << "\n" << r.head;
        if (row.status != 200) {
            EXPECT_TRUE(r.body.empty()) << row.url;
        }
    }
    // A shared file that went away.
    fs::remove(root / "shared.jpg");
    // The path is still shared at this point; the file is looked up anew for the request, so its
    // absence gives 404.
    EXPECT_EQ(Curl("", shared).Status(), 404);
}

// The host learns from the count whether a renderer ever took a pushed
// file: only GETs that are answered with the file itself count, under the
// renderer fields the host appends or not, and only for files the server
// handed out a URL for.
TEST_F(FileServerTest, FetchesOfHandedOutFilesAreCounted)
{
    const std::string url = Serve("photo.jpg");
    const std::string untouchedUrl = Serve("other.jpg");
    fs::create_directories(root / "media");
    WriteFile((root / "media" / "in.jpg").string(), content);
    ASSERT_EQ(server->AddSharePath((root / "media").c_str()), 0);
    // The count is kept by local path. The stack lock is taken for this one call and released
    // before the next request goes out.
    auto fetches = [&](const fs::path &path) {
        UString local;
        local.Construct(path.string().c_str());
        DlanAutoMutex global(&g_pStackLock);
        return server->GetFetchCount(local);
    };
    {
        std::lock_guard<std::mutex> guard(g_thumbs.mutex);
        // With the 0 bytes that SetUp leaves, the thumbnail row would get a null block and 404
        // instead of 200.
        g_thumbs.bytes = 3000;
    }
    struct Row {
        const char *what;
        std::string args;
        std::string url;
        int status;
        // The total after the row and not its own share: the rows run in this order against one
        // file, so moving one changes the numbers that follow.
        uint32_t after;
    } rows[] = {
        {"a HEAD takes nothing", "-I", url, 200, 0},
        {"a GET", "", url, 200, 1},
        {"a GET with the renderer fields", "", url + "&&screenMode=0&presenterMode=1", 200, 2},
        {"a range of it", "-r 10-20", url, 206, 3},
        {"its thumbnail is not the file", "", url + "?class=image", 200, 3},
        {"a GET the server refuses", "-H 'getcontentFeatures.dlna.org: 2'", url, 400, 3},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const Reply r = Curl(row.args, row.url);
        EXPECT_EQ(r.Status(), row.status) << r.head;
        // Read as soon as curl has returned, so the server must have counted the fetch by the time
        // the client holds the complete answer.
        EXPECT_EQ(fetches(root / "photo.jpg"), row.after);
    }
    // This file was handed out but never fetched, so the fetches of the other one must not show up
    // here.
    EXPECT_EQ(fetches(root / "other.jpg"), 0u) << untouchedUrl;
    // Served under a share rule but never handed out: not counted, so what
    // peers ask for cannot grow the count table.
    static const char kDigits[] = "0123456789abcdef";
    // Taken without the extension, since only this part is coded. The URL is built by hand because
    // asking the server for it would hand the file out and make it count.
    const std::string inMedia = (root / "media" / "in").string();
    std::string hex = "http://127.0.0.1:" + std::to_string(server->GetPort()) + "/";
    for (unsigned char c : inMedia) {
        hex.push_back(kDigits[c >> 4]);
        hex.push_back(kDigits[c & 15]);
    }
    EXPECT_EQ(Curl("", hex + ".jpg").Status(), 200);
    EXPECT_EQ(fetches(root / "media" / "in.jpg"), 0u);
    // A path that the server has never heard of reads as 0 and not as an error.
    EXPECT_EQ(fetches(root / "nowhere.jpg"), 0u);
}

TEST_F(FileServerTest, Thumbnails)
{
    std::string url = Serve("clip.mp4");
    // The size limit is inclusive: a block of exactly kMaxThumbnailBytes is sent and one byte more
    // gives 500.
    struct Row {
        int answer;
        size_t bytes;
        int status;
    } rows[] = {
        {0, 3000, 200},
        {1, 0, 500},                                       // the host has none
        {0, 0, 404},                                       // a null block
        {0, HttpMediaServer::kMaxThumbnailBytes + 1, 500}, // refused and freed
        {0, HttpMediaServer::kMaxThumbnailBytes, 200},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.bytes);
        {
            // The lock has to be gone before the request is made: the callback takes the same
            // mutex, and the reply would wait for it.
            std::lock_guard<std::mutex> guard(g_thumbs.mutex);
            g_thumbs.answer = row.answer;
            g_thumbs.bytes = row.bytes;
            // Emptied for every row, so that a size of 1 below means that this request asked the
            // host exactly once.
            g_thumbs.calls.clear();
        }
        Reply r = Curl("", url + "?class=video");
        EXPECT_EQ(r.Status(), row.status) << r.head;
        {
            std::lock_guard<std::mutex> guard(g_thumbs.mutex);
            ASSERT_EQ(g_thumbs.calls.size(), 1u);
            EXPECT_EQ(g_thumbs.calls[0].first, 1);
            // The host gets the plain local path, without the coding of the URL or its class
            // query.
            EXPECT_EQ(g_thumbs.calls[0].second, (root / "clip.mp4").string());
        }
        if (row.status == 200) {
            EXPECT_EQ(r.body, std::string(row.bytes, 'T'));
            // These headers describe the thumbnail and not the file behind it: an MP4 is sent as
            // Streaming video, its thumbnail as an Interactive JPEG.
            EXPECT_TRUE(r.Has("Content-Type: image/jpeg")) << r.head;
            EXPECT_TRUE(r.Has("transferMode.dlna.org: Interactive")) << r.head;
        } else {
            EXPECT_TRUE(r.body.empty());
        }
    }
}

// The thumbnail route answers only for shared paths; the host is not asked
// for others.
TEST_F(FileServerTest, ThumbnailOfUnsharedPathIsRefused)
{
    Reply r = Curl("", "http://127.0.0.1:" + std::to_string(server->GetPort()) +
                           "/2f6574632f706173737764.jpg?class=image");
    EXPECT_EQ(r.Status(), 404) << r.head;
    std::lock_guard<std::mutex> guard(g_thumbs.mutex);
    // SetUp cleared the list, so an entry here could only come from this request.
    EXPECT_TRUE(g_thumbs.calls.empty());
}

TEST_F(FileServerTest, ThumbnailWithoutHostTable)
{
    // Runs beside the fixture's server, and port 0 keeps the two from claiming the same port.
    // Without a table there is no callback to ask.
    HttpMediaServer *bare = HttpMediaServer::Create("127.0.0.1", nullptr, 0);
    ASSERT_NE(bare, nullptr);
    ASSERT_EQ(bare->Start(), 0);
    WriteFile((root / "clip.mp4").string(), content);
    UString local, url;
    local.Construct((root / "clip.mp4").c_str());
    // Asked of this server and not through the fixture's helper, which would share the file with
    // the other one only.
    ASSERT_EQ(bare->LocalPathToUrl(local, url, 1), 0);
    Reply r = Curl("", std::string(url.c_str()) + "?class=video");
    // The same status as for a host that reports failure, so a client cannot tell the two cases
    // apart.
    EXPECT_EQ(r.Status(), 500) << r.head;
    EXPECT_NE(r.head.find("server error"), std::string::npos) << r.head;
    bare->Stop();
    delete bare;
}

// The ifo file's URL names the server itself with its port, however the
// client wrote the Host.
TEST_F(FileServerTest, IfoPragmaNamesTheServer)
{
    std::string url = Serve("movie.mpg");
    // Found by its name: the same folder and stem as the movie, with the other extension.
    WriteFile((root / "movie.ifo").string(), "ifo");
    Reply r = Curl("-H 'Host: 127.0.0.1' -H 'PRAGMA: getIfoFileURI.dlna.org'", url);
    EXPECT_EQ(r.Status(), 200) << r.head;
    // Asked for only after the reply, so the server had to find the ifo file and form its URL
    // without help from the test.
    std::string ifoUrl = UrlOf((root / "movie.ifo").string());
    EXPECT_TRUE(r.Has("PRAGMA: ifoFileURI.dlna.org=\"" + ifoUrl + "\"")) << r.head;
    // The ifo URL it handed out is served.
    EXPECT_EQ(Curl("", ifoUrl).body, "ifo");
    // Without an ifo file, no PRAGMA.
    std::string plain = Serve("other.mpg");
    EXPECT_FALSE(Curl("-H 'PRAGMA: getIfoFileURI.dlna.org'", plain).Names("PRAGMA"));
}

TEST_F(FileServerTest, EmptyFile)
{
    // Written directly, because Serve would take the empty text as a request for the pattern
    // content.
    WriteFile((root / "empty.mp3").string(), "");
    std::string url = UrlOf((root / "empty.mp3").string());
    Reply r = Curl("-H 'getAvailableSeekRange.dlna.org: 1'", url);
    EXPECT_EQ(r.Status(), 200) << r.head;
    EXPECT_TRUE(r.Has("Content-Length: 0")) << r.head;
    // With 0 bytes there is no last offset to name, so both range headers are left out even though
    // the seek range was asked for.
    EXPECT_FALSE(r.Names("Content-Range")) << r.head;
    EXPECT_FALSE(r.Names("availableSeekRange.dlna.org")) << r.head;
    // The start 0 is already at the end of the file, the same case as 1000 in a file of 1000
    // bytes.
    EXPECT_EQ(Curl("-H 'Range: bytes=0-'", url).Status(), 416);
}

// A file larger than any buffer is streamed whole (a sparse file: no disk).
TEST_F(FileServerTest, LargeFileIsStreamed)
{
    fs::path path = root / "large.mp4";
    WriteFile(path.string(), "head");
    // That is 67108864 bytes.
    const uint64_t size = 64ull << 20;
    // Growing the file fills it with zero bytes after the four of "head", which is why the tail
    // below is expected to be all zeros.
    fs::resize_file(path, size);
    std::string url = UrlOf(path.string());
    // The body is thrown away and curl reports only the status and the number of bytes received,
    // so the test never holds the content itself.
    std::string out = RunCommand("curl -sS -o /dev/null -w '%{http_code} %{size_download}' '" + url + "'");
    EXPECT_EQ(out, "200 " + std::to_string(size));
    // An open range from ten bytes before the end, 67108854, checks that large offsets are reached
    // as well.
    Reply tail = Curl("-H 'Range: bytes=" + std::to_string(size - 10) + "-'", url);
    EXPECT_EQ(tail.Status(), 206);
    EXPECT_EQ(tail.body, std::string(10, '\0'));
}

} // namespace
