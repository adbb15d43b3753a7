// Test tools of the upload suites: a described media server with the upload
// capabilities it claims, a scripted control point in place of the real one
// (the test answers each action the uploader invokes), and a small POST
// server on loopback that plays the server's side of the file transfer.
#ifndef VELTO_TESTS_UPLOAD_UPLOADTESTSUPPORT_H
#define VELTO_TESTS_UPLOAD_UPLOADTESTSUPPORT_H

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "baseutility/usekernelobject.h"
#include "timer/threadtimer.h"
#include "upnp/action.h"
#include "upnp/device.h"
#include "upnp/devices/eqo/serverctrlport.h"

namespace uploadtest {

inline std::string S(const UString &s) { return s.c_str() ? s.c_str() : ""; }

inline std::string Arg(const Action &a, const char *name)
{
    UString v;
    return a.GetArgumentValue(name, v) == 0 ? S(v) : "<none>";
}

// A media server as the control point keeps it after reading its
// descriptions: ConnectionManager with GetProtocolInfo, ContentDirectory with
// CreateObject (unless left out), the given X_DLNACAP text, described from
// the given address.
class TestServer : public DeviceData {
public:
    void SetCaps(const char *caps) { dlnaCapabilities.Construct(caps); }
};
std::unique_ptr<TestServer> MakeServer(const char *udn, const char *host, const char *caps,
                                       bool withCreateObject = true);

// In place of the control point: every invoked action waits until the test
// answers it. Answers go to the delegate as the control point delivers them,
// on the calling thread under the global stack lock.
class FeedPort : public MServerCtrlPort {
public:
    struct Sent {
        Action *action;
        int32_t caller;
        uint32_t handle;
    };
    ~FeedPort() override;
    int32_t AddListener(MCtrlPointListener *l) override;
    int32_t RemoveListener(MCtrlPointListener *) override;
    int32_t InvokeAction(Action *action, int32_t caller, CTaskKeeper *, uint32_t *handle) override;
    int32_t Subscribe(Service *, int32_t, MSubscriberHost *, int32_t) override { return -10200; }
    UTaskManager *GetTaskManager() override { return nullptr; }

    // The names of the actions invoked so far, in order.
    std::vector<std::string> Invoked();
    // Waits until an action is pending; its name, or "" after ms.
    std::string WaitPending(int ms);
    // Answers the oldest pending action; fill sets its out-arguments and
    // gives the result. false when none was pending.
    bool Answer(const std::function<int32_t(Action &)> &fill);
    // The DIDL-Lite "Elements" of the oldest pending CreateObject.
    std::string PendingArg(const char *name);

private:
    MCtrlPointListener *listener = nullptr;
    std::deque<Sent> pending;
    std::vector<std::string> invoked;
    uint32_t nextHandle = 1;
};

// Fills a GetProtocolInfo answer.
std::function<int32_t(Action &)> Source(const std::string &list);
// Fills a CreateObject answer with these items (id, importUri, and an
// importIfoFileURI when not empty) and this ObjectID.
struct CreatedItem {
    std::string id;
    std::string importUri;
    std::string ifoImportUri;
};
std::function<int32_t(Action &)> Created(const std::vector<CreatedItem> &items, const std::string &objectId);
std::function<int32_t(Action &)> Failed(uint32_t upnpError);

// One scripted answer of the POST server per connection (the last script
// serves every further connection).
struct Reply {
    enum Kind {
        kContinueThen,  // 100 Continue, read Content-Length bytes, then status
        kImmediate,     // status at once after the head; then listen a while
        kSilent,        // never answer; note when the client closes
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

class PostServer {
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
class TempFolder {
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

}  // namespace uploadtest

#endif
