// The POST of one file against a small scripted server on loopback: what goes
// on the wire, which answers count as success, and that neither a silent
// server nor a huge file can hold the transfer or corrupt its figures.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "baseutility/usekernelobject.h"
#include "timer/threadtimer.h"
#include "upload/uploaderbase.h"
#include "upload/uploaderpost.h"
#include "uploadtestsupport.h"
#include "waitfor.h"

using namespace uploadtest;
using velto::test::WaitFor;

namespace
{

constexpr char kMp3Pinfo[] = "*:*:audio/mpeg:DLNA.ORG_PN=MP3";
constexpr int kNoResult = 1;

// The uploader side of a transfer: keeps the one result it is told.
class Owner : public CUploaderBase
{
public:
    int32_t ProcessResponse(int32_t result, UHttpRequest *, UHttpResponse *, CUploaderBase *owner) override
    {
        if (owner == this)
            ++answers;
        heard = result;
        return 0;
    }
    std::atomic<int32_t> heard{kNoResult};
    std::atomic<int> answers{0};
};

// One running transfer, deleted under the stack lock as an uploader does.
struct Transfer {
    Transfer(const std::string &url, const std::string &path, uint32_t answerLimitMs = 30000)
    {
        post = CUploaderPost::New(url.c_str(), path.c_str(), kMp3Pinfo, &owner);
        post->SetAnswerLimit(answerLimitMs);
        EXPECT_EQ(post->Start(nullptr, nullptr, 20), 0);
    }
    ~Transfer() { Drop(); }
    void Drop()
    {
        DlanAutoMutex global(&g_pStackLock);
        delete post;
        post = nullptr;
    }
    bool Ended(int ms)
    {
        return WaitFor([&] { return owner.heard != kNoResult; }, ms);
    }

    Owner owner;
    CUploaderPost *post = nullptr;
};

std::string HeadOf(const std::string &target, uint16_t port, uint64_t length)
{
    return "POST " + target +
           " HTTP/1.1\r\n"
           "Host: 127.0.0.1:" +
           std::to_string(port) +
           "\r\n"
           "User-Agent: Nerith UPnP 1.0, DLNADOC/1.50\r\n"
           "Content-Type: audio/mpeg\r\n"
           "contentFeatures.dlna.org: DLNA.ORG_PN=MP3\r\n"
           "Content-Length: " +
           std::to_string(length) +
           "\r\n"
           "transferMode.dlna.org: Background\r\n"
           "EXPECT: 100-continue\r\n\r\n";
}

} // namespace

// The answers a POST can meet, each on its own server: the whole exchange as
// the server saw it, and the result the uploader heard.
TEST(UploaderPost, AnswerTable)
{
    TempFolder folder;
    const std::string bytes = Pattern(700 * 1024 + 13); // several body pieces
    const std::string file = folder.Write("song.mp3", bytes);
    const std::string empty = folder.Write("empty.mp3", "");
    struct Row {
        const char *name;
        Reply reply;
        const std::string *path;
        const char *target;
        int32_t result;
        bool bodySent;
    };
    const Row rows[] = {
        {"100 then 201", {Reply::kContinueThen, 201}, &file, "/upload/1", 0, true},
        {"100 then 404", {Reply::kContinueThen, 404}, &file, "/upload/1", -10200, true},
        {"200 without 100", {Reply::kImmediate, 200}, &file, "/upload/1", -10200, false},
        {"417", {Reply::kImmediate, 417}, &file, "/upload/1", -10200, false},
        {"empty file", {Reply::kContinueThen, 200}, &empty, "/upload/1", 0, false},
        {"query kept", {Reply::kContinueThen, 201}, &file, "/up?id=4&kind=a%20b", 0, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        PostServer server({row.reply});
        Transfer t(server.Url(row.target), *row.path);
        ASSERT_TRUE(t.Ended(10000));
        EXPECT_EQ(t.owner.heard, row.result);
        EXPECT_EQ(t.owner.answers, 1);
        t.Drop();
        ASSERT_TRUE(server.WaitClosed(1, 3000));
        const std::vector<Exchange> seen = server.Exchanges();
        ASSERT_EQ(seen.size(), 1u);
        const uint64_t size = row.path == &empty ? 0 : bytes.size();
        EXPECT_EQ(seen[0].head, HeadOf(row.target, server.Port(), size));
        if (row.bodySent)
            EXPECT_TRUE(seen[0].body == bytes) << "body of " << seen[0].body.size() << " bytes";
        else
            EXPECT_EQ(seen[0].body.size(), 0u);
    }
}

// A server that takes the connection and never answers: the transfer waits,
// showing the file's size and nothing sent, until it is cancelled (the
// connection closes and no result comes) or its answer limit passes (the
// POST fails).
TEST(UploaderPost, SilentServerEndsByCancelOrByTheAnswerLimit)
{
    TempFolder folder;
    const std::string file = folder.Write("song.mp3", Pattern(5000));
    {
        PostServer server({{Reply::kSilent, 0}});
        Transfer t(server.Url("/u"), file);
        ASSERT_TRUE(WaitFor(
            [&] { return !server.Exchanges().empty() && !server.Exchanges()[0].head.empty(); }, 5000));
        EXPECT_FALSE(t.Ended(300));
        uint64_t total = 0, sent = 1;
        EXPECT_EQ(t.post->GetProgress(&total, &sent), 0);
        EXPECT_EQ(total, 5000u);
        EXPECT_EQ(sent, 0u);
        t.Drop();
        EXPECT_TRUE(server.WaitClosed(1, 3000)) << "cancel closes the connection";
        EXPECT_EQ(t.owner.answers, 0);
    }
    {
        PostServer server({{Reply::kSilent, 0}});
        Transfer t(server.Url("/u"), file, 400);
        ASSERT_TRUE(t.Ended(5000));
        EXPECT_EQ(t.owner.heard, -10200);
        EXPECT_EQ(t.owner.answers, 1);
    }
}

// A file beyond 4 GiB (sparse: no block of it exists or is sent): the head
// announces its full size and the progress total is that size, not its low
// 32 bits. The server refuses it with 417 before a byte of it moves.
TEST(UploaderPost, FileBeyondFourGiBKeepsItsFullSize)
{
    TempFolder folder;
    const uint64_t size = (5ull << 30) + 7;
    const std::string file = folder.Sparse("big.mp3", size);
    PostServer server({{Reply::kImmediate, 417}});
    Transfer t(server.Url("/big"), file);
    ASSERT_TRUE(
        WaitFor([&] { return !server.Exchanges().empty() && !server.Exchanges()[0].head.empty(); }, 5000));
    ASSERT_TRUE(t.Ended(5000));
    EXPECT_EQ(t.owner.heard, -10200);
    uint64_t total = 0, sent = 1;
    EXPECT_EQ(t.post->GetProgress(&total, &sent), 0);
    EXPECT_EQ(total, size);
    EXPECT_NE(server.Exchanges()[0].head.find("\r\nContent-Length: " + std::to_string(size) + "\r\n"),
              std::string::npos);
    EXPECT_EQ(server.Exchanges()[0].body.size(), 0u);
}

// Before any connection: the request a transfer prepares from its URL. A URL
// without a port goes to HTTP's port 80; a text that is no URL, a missing
// file and a protocol info of fewer than four fields fail the preparation.
TEST(UploaderPost, PreparedRequestTable)
{
    TempFolder folder;
    const std::string file = folder.Write("a.mp3", "abc");
    struct Row {
        const char *name;
        std::string url;
        std::string path;
        const char *pinfo;
        int32_t rc;
        const char *host;
        uint16_t port;
    };
    const Row rows[] = {
        {"no port", "http://10.77.0.9/import/3", file, kMp3Pinfo, 0, "10.77.0.9:80", 80},
        {"port", "http://10.77.0.9:49152/import/3", file, kMp3Pinfo, 0, "10.77.0.9:49152", 49152},
        {"no url", "", file, kMp3Pinfo, -10200, nullptr, 0},
        {"no file", "http://10.77.0.9:1/i", folder.Path() + "/gone.mp3", kMp3Pinfo, -10200, nullptr, 0},
        {"three fields", "http://10.77.0.9:1/i", file, "*:*:audio/mpeg", -10200, nullptr, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Owner owner;
        std::unique_ptr<CUploaderPost> post(
            CUploaderPost::New(row.url.c_str(), row.path.c_str(), row.pinfo, &owner));
        ASSERT_TRUE(post);
        ASSERT_EQ(post->SetRequstStream() != 0, row.rc != 0);
        if (row.rc != 0) {
            EXPECT_EQ(post->m_pFileStream, nullptr) << "the file is closed again";
            continue;
        }
        const UString *host = post->GetRequest()->GetHeaders().GetValue("Host");
        ASSERT_NE(host, nullptr);
        EXPECT_EQ(S(*host), row.host);
        EXPECT_EQ(post->GetRequest()->GetUrl().GetPort(), row.port);
        EXPECT_EQ(post->m_nFileSize, 3u);
    }
}
