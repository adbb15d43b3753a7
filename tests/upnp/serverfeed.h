// A scripted media-server feed for the suites of the media-server control
// point, its host binding and the uploaders: a described server as the
// control point keeps it after reading its descriptions, a port in place of
// the control point that keeps every invoked action until the test answers
// it, and makers of the answers a server gives.
#ifndef VELTO_TESTS_UPNP_SERVERFEED_H
#define VELTO_TESTS_UPNP_SERVERFEED_H

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "upnp/description/action.h"
#include "upnp/description/device.h"
#include "upnp/serverctrlport.h"

namespace serverfeed
{

inline std::string S(const UString &s)
{
    return s.c_str() ? s.c_str() : "";
}

// An argument of the action, "<none>" when it has none of that name.
inline std::string Arg(const Action &a, const char *name)
{
    UString v;
    return a.GetArgumentValue(name, v) == 0 ? S(v) : "<none>";
}

// Actions with their arguments; an argument written ">Name" is an output.
using ActionDecl = std::pair<std::string, std::vector<std::string>>;
using ActionList = std::vector<ActionDecl>;

// An SCPD of the actions, each argument tied to a string state variable
// "A_ARG_TYPE_<name>".
std::string ScpdOf(const ActionList &actions);

extern const ActionDecl kBrowse;
extern const ActionDecl kSearch;
extern const ActionDecl kCreateObject;
extern const ActionDecl kDestroyObject;
extern const ActionDecl kGetSortCapabilities;
extern const ActionDecl kGetSearchCapabilities;
extern const ActionDecl kGetProtocolInfo;
// Every ContentDirectory and ConnectionManager action the control point
// invokes.
extern const ActionList kCdsActions;
extern const ActionList kCmsActions;

// The capability list a server states in its description is the device's
// own; the uploaders read it from there.
class FeedServer : public DeviceData
{
public:
    void SetCaps(const char *caps) { dlnaCapabilities.Construct(caps); }
};

struct ServerSpec {
    const char *udn = nullptr;
    const char *type = "urn:schemas-upnp-org:device:MediaServer:1";
    // Where its description was read from (port 8200).
    const char *host = "10.77.0.2";
    // The X_DLNACAP text; none when null.
    const char *caps = nullptr;
    // false leaves the service out; an empty action list leaves it
    // undescribed.
    bool cms = true;
    bool cds = true;
    ActionList cdsActions = kCdsActions;
    ActionList cmsActions = kCmsActions;
};

std::unique_ptr<FeedServer> MakeServer(const ServerSpec &spec);

// In place of the control point: every invoked action waits until the test
// answers it. Answers go to the listener as the control point delivers them,
// on the calling thread under the global stack lock, and an answer the
// listener wants the next page of goes out again, as the control point sends
// it. The lists are the test thread's while no other thread invokes; the
// methods take the stack lock.
class FeedPort : public MServerCtrlPort
{
public:
    struct Sent {
        Action *action;
        int32_t caller;
        uint32_t handle;
    };
    struct Sub {
        Service *service;
        int32_t unsubscribe;
        MSubscriberHost *host;
    };

    ~FeedPort() override;
    int32_t AddListener(MCtrlPointListener *l) override;
    int32_t RemoveListener(MCtrlPointListener *) override;
    int32_t InvokeAction(Action *action, int32_t caller, CTaskKeeper *, uint32_t *handle) override;
    int32_t Subscribe(Service *service, int32_t unsubscribe, MSubscriberHost *host, int32_t) override;
    UTaskManager *GetTaskManager() override { return manager; }

    // Answers the oldest pending action: fill sets its out-arguments (or its
    // error) and gives the result the control point reports. The listener's
    // code (-10200 without a listener), 1 when nothing was pending.
    int32_t Answer(const std::function<int32_t(Action &)> &fill);
    // The same, true when an action was pending.
    bool Answered(const std::function<int32_t(Action &)> &fill);
    // Answers until nothing is pending (at most 1000 answers).
    void AnswerAll(const std::function<int32_t(Action &)> &fill);

    // The names of the actions invoked so far, in order (not the pages
    // sent again).
    std::vector<std::string> Invoked();
    // Waits until an action is pending; its name, or "" after ms.
    std::string WaitPending(int ms);
    // An argument of the oldest pending action.
    std::string PendingArg(const char *name);

    MCtrlPointListener *listener = nullptr;
    UTaskManager *manager = nullptr;
    bool refuseInvoke = false;
    // Service types whose subscriptions fail; refuseAllSubscribes fails
    // every one.
    std::set<std::string> refuseSubscribe;
    bool refuseAllSubscribes = false;
    std::deque<Sent> pending;
    // StartingIndex and RequestedCount of every Browse and Search sent,
    // pages sent again included.
    std::vector<std::pair<unsigned long, unsigned long>> requests;
    std::vector<Sub> subscribes;
    std::vector<std::string> invoked;
    uint32_t nextHandle = 1;

private:
    void Log(const Action &a);
};

// A server of `total` numbered photos for Browse and Search: honours
// StartingIndex and RequestedCount, and answers 20 at most (also for 0).
std::function<int32_t(Action &)> Items(uint32_t total);
// The titles Items gives from `from` on.
std::vector<std::string> Numbered(uint32_t from, uint32_t n);
// A SOAP fault with this UPnP error code.
std::function<int32_t(Action &)> Fault(uint32_t code);
// The exchange failed: no answer at all.
std::function<int32_t(Action &)> Transport();
// A GetProtocolInfo answer with this Source list.
std::function<int32_t(Action &)> Source(const std::string &list);

} // namespace serverfeed

#endif
