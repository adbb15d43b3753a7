// Test tools of the upload suites: a described media server with the upload
// capabilities it claims, the scripted control point of the media-server
// suites in place of the real one (the test answers each action the uploader
// invokes), and a small POST server on loopback that plays the server's side
// of the file transfer.
#ifndef VELTO_TESTS_UPLOAD_UPLOADTESTSUPPORT_H
#define VELTO_TESTS_UPLOAD_UPLOADTESTSUPPORT_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "serverfeed.h"
#include "upnp/description/action.h"

namespace uploadtest
{

using serverfeed::Arg;
using serverfeed::Fault;
using serverfeed::S;
using serverfeed::Source;
using TestServer = serverfeed::FeedServer;

// The scripted control point; the uploaders subscribe to nothing, so every
// subscription fails.
class FeedPort : public serverfeed::FeedPort
{
public:
    FeedPort() { refuseAllSubscribes = true; }
};

// A media server as the control point keeps it after reading its
// descriptions: ConnectionManager with GetProtocolInfo, ContentDirectory with
// Browse and CreateObject (unless left out), the given X_DLNACAP text,
// described from the given address.
std::unique_ptr<TestServer> MakeServer(const char *udn, const char *host, const char *caps,
                                       bool withCreateObject = true);

// Fills a CreateObject answer with these items (id, importUri, and an
// importIfoFileURI when not empty) and this ObjectID.
struct CreatedItem {
    std::string id;
    std::string importUri;
    std::string ifoImportUri;
};
std::function<int32_t(Action &)> Created(const std::vector<CreatedItem> &items, const std::string &objectId);

// One scripted answer of the POST server per connection (the last script
// serves every further connection).
struct Reply {
    enum Kind {
        kContinueThen, // 100 Continue, read Content-Length bytes, then status
        kImmediate,    // status at once after the head; then listen a while
        kSilent,       // never answer; note when the client closes
    };
    Kind kind;
    int status;
};

// One exchange as the server saw it.
struct Exchange {
    std::string head;
    std::string body;
    bool closedByClient = false;
};

class PostServer
{
public:
    explicit PostServer(std::vector<Reply> replies);
    ~PostServer();
    PostServer(const PostServer &) = delete;
    PostServer &operator=(const PostServer &) = delete;

    uint16_t Port() const { return port; }
    std::string Url(const std::string &path) const;
    std::vector<Exchange> Exchanges();
    // Waits until the n-th exchange (from 1) has been closed by the client.
    bool WaitClosed(size_t n, int ms);

private:
    void Loop();
    void Serve(int fd, const Reply &reply);

    std::vector<Reply> replies;
    int listenFd = -1;
    uint16_t port = 0;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::vector<Exchange> exchanges;
    std::thread thread;
};

// A file of the given bytes in a private folder removed with the object.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    std::string Write(const std::string &name, const std::string &bytes);
    // A sparse file of `size` bytes; no block is written.
    std::string Sparse(const std::string &name, uint64_t size);
    const std::string &Path() const { return path; }

private:
    std::string path;
};

// Bytes of a picture, sound or video: only their extension matters to the
// uploader; the content is arbitrary.
std::string Pattern(size_t size);

} // namespace uploadtest

#endif
