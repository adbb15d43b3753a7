/*
 * Builds a described media server and plays the part of the network between it and the code under
 * test. MakeServer makes the device and gives its services SCPD texts that ScpdOf writes from
 * plain action lists. FeedPort queues each action it accepts; Answer takes the oldest, lets a
 * filler such as the one from Items or Fault write into it, and hands it to the listener. When the
 * listener returns -10207 the same action goes back to the front, which is how paging continues.
 * The queue is guarded by g_pStackLock, which Answered holds while it calls Answer, so the lock
 * has to allow nesting.
 */
#include "serverfeed.h"

#include <gtest/gtest.h>

#include "baseutility/umemorystream.h"
#include "baseutility/uri.h"
#include "baseutility/usekernelobject.h"
#include "timer/threadtimer.h"
#include "upnp/controlpoint/mctrlpointlistener.h"
#include "upnp/didl.h"
#include "upnp/description/service.h"
#include "waitfor.h"

namespace serverfeed
{

// Names are put into the XML as they are, so they must not hold characters that need escaping.
std::string ScpdOf(const ActionList &actions)
{
    std::string s = "<?xml version=\"1.0\"?><scpd xmlns=\"urn:schemas-upnp-org:service-1-0\"><actionList>";
    for (const auto &[name, args] : actions) {
        s += "<action><name>" + name + "</name><argumentList>";
        for (const std::string &a : args) {
            // The marker is cut off the name: >Result becomes Result with direction out, while
            // ObjectID stays whole with direction in.
            const bool out = a[0] == '>';
            const std::string n = out ? a.substr(1) : a;
            s += "<argument><name>" + n + "</name><direction>" + (out ? "out" : "in") +
                 "</direction><relatedStateVariable>A_ARG_TYPE_" + n + "</relatedStateVariable></argument>";
        }
        s += "</argumentList></action>";
    }
    s += "</actionList><serviceStateTable>";
    // Actions share argument names, as Browse and Search share Filter and Result, and each state
    // variable may be declared just once. insert tells through its second member whether the name
    // is new.
    std::set<std::string> seen;
    for (const auto &[name, args] : actions) {
        for (const std::string &a : args) {
            const std::string n = a[0] == '>' ? a.substr(1) : a;
            if (seen.insert(n).second)
                s += "<stateVariable sendEvents=\"no\"><name>A_ARG_TYPE_" + n +
                     "</name><dataType>string</dataType></stateVariable>";
        }
    }
    return s + "</serviceStateTable></scpd>";
}

const ActionDecl kBrowse = {"Browse",
                            {"ObjectID", "BrowseFlag", "Filter", "StartingIndex", "RequestedCount",
                             "SortCriteria", ">Result", ">NumberReturned", ">TotalMatches", ">UpdateID"}};
const ActionDecl kSearch = {"Search",
                            {"ContainerID", "SearchCriteria", "Filter", "StartingIndex", "RequestedCount",
                             "SortCriteria", ">Result", ">NumberReturned", ">TotalMatches", ">UpdateID"}};
const ActionDecl kCreateObject = {"CreateObject", {"ContainerID", "Elements", ">ObjectID", ">Result"}};
const ActionDecl kDestroyObject = {"DestroyObject", {"ObjectID"}};
const ActionDecl kGetSortCapabilities = {"GetSortCapabilities", {">SortCaps"}};
const ActionDecl kGetSearchCapabilities = {"GetSearchCapabilities", {">SearchCaps"}};
const ActionDecl kGetProtocolInfo = {"GetProtocolInfo", {">Source", ">Sink"}};
// Copies the declarations above, so it has to stay below them: objects of one source file are
// initialised in the order they are defined. ServerSpec takes its default lists from here, so it
// should be built inside a test and not as a global of another file.
const ActionList kCdsActions = {
    kBrowse, kSearch, kCreateObject, kDestroyObject, kGetSortCapabilities, kGetSearchCapabilities};
const ActionList kCmsActions = {kGetProtocolInfo};

// The checks are EXPECTs, so a failing step is reported in the running test and the device is
// still returned.
std::unique_ptr<FeedServer> MakeServer(const ServerSpec &spec)
{
    const std::string location = std::string("http://") + spec.host + ":8200/rootDesc.xml";
    std::unique_ptr<UUrl> url(UUrl::NewFromString(location.c_str(), 1, 80));
    auto device = std::make_unique<FeedServer>();
    EXPECT_EQ(device->Construct(url.get(), spec.udn, 1800000, spec.type, "Server"), 0);
    if (spec.caps)
        device->SetCaps(spec.caps);
    // The control and event paths are made from the service id, which keeps them distinct between
    // the two services, while both name the same /scpd.xml. The description comes from the action
    // list and is not fetched from there.
    auto add = [&](const char *serviceType, const char *id, const ActionList &actions) {
        Service *service = Service::New(device.get(), serviceType, id);
        service->SetURLs("/scpd.xml", (std::string("/ctl/") + id).c_str(),
                         (std::string("/evt/") + id).c_str());
        if (!actions.empty()) {
            const std::string scpd = ScpdOf(actions);
            std::unique_ptr<UMemoryStream> in(
                UMemoryStream::NewCopy(scpd.data(), static_cast<int32_t>(scpd.size())));
            EXPECT_EQ(service->SetSCPDXML(in.get()), 0);
        }
        EXPECT_EQ(device->AddService(service), 0);
    };
    if (spec.cms)
        add("urn:schemas-upnp-org:service:ConnectionManager:1", "urn:upnp-org:serviceId:ConnectionManager",
            spec.cmsActions);
    if (spec.cds)
        add("urn:schemas-upnp-org:service:ContentDirectory:1", "urn:upnp-org:serviceId:ContentDirectory",
            spec.cdsActions);
    return device;
}

// ------------------------------------------------------------------ FeedPort

FeedPort::~FeedPort()
{
    // The port owns an action from InvokeAction until its last answer, so those a test left
    // unanswered are freed here.
    for (Sent &s : pending)
        delete s.action;
}

int32_t FeedPort::AddListener(MCtrlPointListener *l)
{
    // There is room for one listener; a later one replaces the earlier.
    listener = l;
    return 0;
}

int32_t FeedPort::RemoveListener(MCtrlPointListener *)
{
    listener = nullptr;
    return 0;
}

int32_t FeedPort::InvokeAction(Action *action, int32_t caller, CTaskKeeper *, uint32_t *handle)
{
    // Uploaders invoke from the stack's threads while the test reads the
    // lists: the stack lock, as the control point takes it.
    DlanAutoMutex global(&g_pStackLock);
    // Refuses before a handle is given or anything is recorded, and the port does not take the
    // action over.
    if (refuseInvoke)
        return -10200;
    const uint32_t h = nextHandle++;
    if (handle)
        *handle = h;
    pending.push_back({action, caller, h});
    // Keeps the name as text of its own, since the action is deleted once answered.
    invoked.push_back(S(action->GetName()));
    Log(*action);
    return 0;
}

int32_t FeedPort::Subscribe(Service *service, int32_t unsubscribe, MSubscriberHost *host, int32_t)
{
    // Recorded before the refusal is decided, so refused attempts are listed too.
    subscribes.push_back({service, unsubscribe, host});
    return refuseAllSubscribes || refuseSubscribe.count(S(service->GetServiceType())) ? -10200 : 0;
}

void FeedPort::Log(const Action &a)
{
    const std::string name = S(a.GetName());
    if (name == "Browse" || name == "Search")
        requests.push_back({std::stoul(Arg(a, "StartingIndex")), std::stoul(Arg(a, "RequestedCount"))});
}

int32_t FeedPort::Answer(const std::function<int32_t(Action &)> &fill)
{
    // Held through the filler and the listener, so a listener that invokes another action from its
    // callback enters the lock again on this thread.
    DlanAutoMutex global(&g_pStackLock);
    if (pending.empty())
        return 1;
    // Taken out of the queue before the callback, so an action invoked from within it lands behind
    // the remaining ones and cannot be mistaken for this one.
    Sent s = pending.front();
    pending.pop_front();
    const int32_t result = fill(*s.action);
    const int32_t rc = listener ? listener->OnActionResponse(result, s.action, s.caller, s.handle) : -10200;
    // The same action waits again with its old handle, ahead of the others. Log reads its
    // arguments as they are now, so requests gains the new page while invoked does not grow.
    if (rc == -10207) {
        pending.push_front(s);
        Log(*s.action);
    } else {
        // Freed after the listener has returned, so the listener must not keep the pointer.
        delete s.action;
    }
    return rc;
}

bool FeedPort::Answered(const std::function<int32_t(Action &)> &fill)
{
    // The outer lock makes the look at the queue and the answer one step, so no other thread can
    // empty the queue between them.
    DlanAutoMutex global(&g_pStackLock);
    if (pending.empty())
        return false;
    Answer(fill);
    return true;
}

void FeedPort::AnswerAll(const std::function<int32_t(Action &)> &fill)
{
    // The bound ends the loop even when a listener asks for another page every time. The lock is
    // taken anew for each answer, so other threads can invoke in between.
    for (int guard = 0; guard < 1000 && Answer(fill) != 1; ++guard) {
    }
}

std::vector<std::string> FeedPort::Invoked()
{
    DlanAutoMutex global(&g_pStackLock);
    return invoked;
}

std::string FeedPort::WaitPending(int ms)
{
    std::string name;
    // Each try takes the lock and lets it go again, so the thread that is to invoke is not shut
    // out during the wait.
    velto::test::WaitFor(
        [&] {
            DlanAutoMutex global(&g_pStackLock);
            if (pending.empty())
                return false;
            name = S(pending.front().action->GetName());
            return true;
        },
        ms);
    return name;
}

std::string FeedPort::PendingArg(const char *name)
{
    DlanAutoMutex global(&g_pStackLock);
    return pending.empty() ? "<none pending>" : Arg(*pending.front().action, name);
}

// ------------------------------------------------------------------ answers

std::function<int32_t(Action &)> Items(uint32_t total)
{
    // With a total of 45, a start of 40 and a requested count of 0, count becomes 20 and items 40
    // to 44 are written, so NumberReturned is 5 and TotalMatches 45. A start at or past the total
    // gives an empty list and still succeeds.
    return [total](Action &a) {
        const uint32_t start = std::stoul(Arg(a, "StartingIndex"));
        uint32_t count = std::stoul(Arg(a, "RequestedCount"));
        if (count == 0 || count > 20)
            count = 20;
        std::string didl = kDidlLiteHeader;
        uint32_t n = 0;
        for (uint32_t i = start; i < total && n < count; ++i, ++n)
            didl += "<item id=\"i" + std::to_string(i) +
                    "\" parentID=\"c\" restricted=\"1\"><dc:title>item " + std::to_string(i) +
                    "</dc:title><upnp:class>object.item.imageItem.photo</upnp:class>"
                    "<res protocolInfo=\"http-get:*:image/jpeg:*\">http://10.77.0.2:8200/" +
                    std::to_string(i) + ".jpg</res></item>";
        didl += kDidlLiteTrailer;
        a.SetArgumentValue("Result", didl.c_str());
        a.SetArgumentValue("NumberReturned", std::to_string(n).c_str());
        a.SetArgumentValue("TotalMatches", std::to_string(total).c_str());
        a.SetArgumentValue("UpdateID", "3");
        return 0;
    };
}

std::vector<std::string> Numbered(uint32_t from, uint32_t n)
{
    std::vector<std::string> v;
    for (uint32_t i = from; i < from + n; ++i)
        v.push_back("item " + std::to_string(i));
    return v;
}

std::function<int32_t(Action &)> Fault(uint32_t code)
{
    // The code goes both into the action and back as the result, so it must not be 0, which would
    // pass for success.
    return [code](Action &a) {
        a.SetError(code, "Fault");
        return static_cast<int32_t>(code);
    };
}

std::function<int32_t(Action &)> Transport()
{
    return [](Action &) { return -10200; };
}

std::function<int32_t(Action &)> Source(const std::string &list)
{
    // Captures a copy of the list, so the filler can outlive the caller's string.
    return [list](Action &a) {
        a.SetArgumentValue("Source", list.c_str());
        return 0;
    };
}

} // namespace serverfeed
