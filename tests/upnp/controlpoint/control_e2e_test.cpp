// Control and eventing against a real renderer: the control point on host 1
// discovers gmediarender on host 2, sets a URI that host 3 serves, plays it,
// reads the transport state and the volume, meets a SOAP fault, and receives
// LastChange events of its subscriptions with rising SEQ, all through the
// control point's own interface and event receiver.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>

#include "discoverytesthelpers.h"
#include "gmediarenderpeer.h"
#include "tricklewavserver.h"
#include "upnp/description/action.h"
#include "upnp/description/argument.h"
#include "upnp/controlpoint/msubscriberhost.h"
#include "upnp/description/eventsubscriber.h"
#include "upnp/description/statevariable.h"

using namespace discoverytest;
using velto::test::LanProcess;
using velto::test::TestLanAddress;

namespace
{

// A namespace-scope initializer, so the call is made before the test body starts a thread or opens
// a socket. The test asserts the result before it does anything else.
const bool kInLan = velto::test::EnterTestLan(3);

// Both types end at the colon, without a version number. The event check compares them as
// prefixes, so it holds whatever version the service reports.
constexpr char kAvt[] = "urn:schemas-upnp-org:service:AVTransport:";
constexpr char kRc[] = "urn:schemas-upnp-org:service:RenderingControl:";
// Set on the listener and also on each action that invoke builds, so both carry the same id.
constexpr int32_t kListenerId = 7;

// Discovery, answers and events in one listener.
class Listener : public MCtrlPointListener
{
public:
    // Keeps the bare pointer, and a later device replaces an earlier one. A non-null value is what
    // the test waits for after starting the control point.
    int32_t OnDeviceAdded(DeviceData *device) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        this->device = device;
        return 0;
    }
    // Copies names and values into strings, so a stored answer does not depend on the action after
    // the callback returns. Arguments are not filtered by direction, so the map can hold inputs
    // beside outputs.
    int32_t OnActionResponse(int32_t result, Action *action, int32_t caller, uint32_t handle) override
    {
        std::map<std::string, std::string> out;
        for (int i = 0; i < action->GetArguments().GetSize(); ++i) {
            auto *arg = static_cast<Argument *>(action->GetArguments().GetAt(i));
            out[S(arg->GetName())] = S(arg->GetValue());
        }
        std::lock_guard<std::mutex> lock(mutex);
        answers.push_back({S(action->GetName()), result, out, caller, handle});
        return 0;
    }
    // Flattens each variable to "type name=value", for example a RenderingControl type, a space,
    // then "LastChange=" and its text. The seen check further down relies on this layout, with the
    // type at the very start.
    int32_t OnEventNotify(Service *service, UPtrArray *variables) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (int i = 0; i < variables->GetSize(); ++i) {
            auto *v = static_cast<StateVariable *>(variables->GetAt(i));
            events.push_back(S(service->GetServiceType()) + " " + S(v->GetName()) + "=" + S(v->GetValue()));
        }
        return 0;
    }
    // The defaults let invoke build a stand-alone result from a name, a code and an empty map,
    // leaving caller and handle at 0.
    struct Answer {
        std::string action;
        int32_t result;
        std::map<std::string, std::string> out;
        int32_t caller = 0;
        uint32_t handle = 0;
    };
    DeviceData *Device()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return device;
    }
    // Returns a copy, so the test can index it while callbacks append. Answers are never removed,
    // so an index taken earlier stays valid.
    std::vector<Answer> Answers()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return answers;
    }
    std::vector<std::string> Events()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return events;
    }

private:
    std::mutex mutex;
    DeviceData *device = nullptr;
    std::vector<Answer> answers;
    std::vector<std::string> events;
};

// The lists have no mutex of their own. The test reads them only while holding g_pStackLock.
class Host : public MSubscriberHost
{
public:
    void OnSubscribed(EventSubscriber *s) override { subscribed.push_back(s); }
    void OnSubscribeFailed(Service *s) override { failed.push_back(s); }
    std::vector<EventSubscriber *> subscribed;
    std::vector<Service *> failed;
};

TEST(ControlE2E, GmediarenderActionsFaultsAndEvents)
{
    ASSERT_TRUE(kInLan);
    auto dir = ScratchDir("control");
    velto::test::TrickleWavServer server;
    ASSERT_TRUE(server.Start(3, TestLanAddress(3), 8080, dir));
    const std::string uuid = VendorUuid(42);
    velto::test::GmediarenderPeer renderer;
    ASSERT_TRUE(renderer.Start(2, uuid, "Renderer", (dir / "gmediarender.log").string(), 30000));

    Listener listener;
    listener.SetListenerId(kListenerId);
    CtrlPoint *cp = new CtrlPoint();
    // Registered before Start, so that the first device found is not missed.
    cp->AddListener(&listener);
    {
        DlanAutoMutex guard(&g_pStackLock);
        WorkingIpAddrManager::Instance().Add(TestLanAddress(1).c_str());
    }
    cp->Start(1900);
    ASSERT_TRUE(WaitFor([&] { return listener.Device() != nullptr; }, 30000));
    DeviceData *device = listener.Device();

    Host host;
    Service *avt = nullptr;
    Service *rc = nullptr;
    EXPECT_EQ(cp->SetUuid("dmc-e2e"), 0);
    {
        DlanAutoMutex guard(&g_pStackLock);
        ASSERT_EQ(device->FindServiceByType(kAvt, &avt), 0);
        ASSERT_EQ(device->FindServiceByType(kRc, &rc), 0);
    }
    // From this (a host) thread, without the stack lock, as the stack's
    // interface calls it.
    ASSERT_EQ(cp->Subscribe(avt, 0, &host, 0), 0);
    ASSERT_EQ(cp->Subscribe(rc, 0, &host, 0), 0);
    ASSERT_TRUE(WaitFor(
        [&] {
            DlanAutoMutex guard(&g_pStackLock);
            return host.subscribed.size() == 2;
        },
        10000));

    // bare: only the given arguments, whatever the SCPD lists.
    int32_t caller = 100;
    auto invoke = [&](Service *service, const char *name,
                      const std::vector<std::pair<const char *, std::string>> &args, bool bare = false) {
        // Taken before sending, because an answer may arrive before InvokeAction returns. With two
        // answers stored, before is 2, the wait ends at size 3 and the new answer is at index 2.
        size_t before = listener.Answers().size();
        Action *action = nullptr;
        {
            DlanAutoMutex guard(&g_pStackLock);
            Action *model = bare ? nullptr : service->FindAction(name);
            // A name the service does not list, such as NoSuchAction, has no model to copy, so the
            // action is built from the name alone and can still be sent.
            action = model ? Action::NewCopy(*model, kListenerId) : Action::New(name, service, kListenerId);
            for (const auto &a : args) {
                // A bare action starts without the model's arguments, so each one must be added
                // before its value can be set.
                if (bare)
                    action->AddArgument(Argument::New(a.first, "in", nullptr, 0));
                action->SetArgumentValue(a.first, a.second.c_str());
            }
        }
        uint32_t handle = 0;
        // A fresh value per call, the first being 101, so an answer belonging to an earlier call
        // fails the comparison below.
        ++caller;
        EXPECT_EQ(cp->InvokeAction(action, caller, nullptr, &handle), 0) << name;
        EXPECT_NE(handle, 0u) << name;
        EXPECT_TRUE(WaitFor([&] { return listener.Answers().size() > before; }, 10000)) << name;
        std::vector<Listener::Answer> answers = listener.Answers();
        // After a timeout there is nothing at index before. The substitute result 1 fails the
        // checks for success (0) as well as those for a fault (400 or more).
        if (answers.size() <= before)
            return Listener::Answer{name, 1, {}};
        // The answer names the caller value and the handle it was sent under.
        EXPECT_EQ(answers[before].caller, caller) << name;
        EXPECT_EQ(answers[before].handle, handle) << name;
        return answers[before];
    };

    const std::string uri = "http://" + TestLanAddress(3) + ":8080/tone.wav";
    EXPECT_EQ(invoke(avt, "SetAVTransportURI",
                     {{"InstanceID", "0"}, {"CurrentURI", uri}, {"CurrentURIMetaData", ""}})
                  .result,
              0);
    EXPECT_EQ(invoke(avt, "Play", {{"InstanceID", "0"}, {"Speed", "1"}}).result, 0);
    std::string state;
    EXPECT_TRUE(WaitFor(
        [&] {
            // Every poll is a complete exchange with its own caller value and handle, so the
            // checks inside invoke apply to each one.
            state = invoke(avt, "GetTransportInfo", {{"InstanceID", "0"}}).out["CurrentTransportState"];
            return state == "PLAYING";
        },
        15000))
        << state;

    EXPECT_EQ(
        invoke(rc, "SetVolume", {{"InstanceID", "0"}, {"Channel", "Master"}, {"DesiredVolume", "37"}}).result,
        0);
    Listener::Answer volume = invoke(rc, "GetVolume", {{"InstanceID", "0"}, {"Channel", "Master"}});
    EXPECT_EQ(volume.result, 0);
    EXPECT_EQ(volume.out["CurrentVolume"], "37");

    // Faults come back as the renderer's UPnP error code.
    Listener::Answer unknown = invoke(avt, "NoSuchAction", {});
    EXPECT_GE(unknown.result, 400) << unknown.result;
    // Bare, because a copy of the model would bring CurrentURI along and the argument would not be
    // missing.
    Listener::Answer bad = invoke(avt, "SetAVTransportURI", {{"InstanceID", "0"}}, true); // no CurrentURI
    EXPECT_GE(bad.result, 400) << bad.result;

    // LastChange events of both services, SEQ rising.
    EventSubscriber *rcSubscription = nullptr;
    uint32_t seqBefore = 0;
    {
        DlanAutoMutex guard(&g_pStackLock);
        for (EventSubscriber *s : host.subscribed) {
            if (s->GetKeeper() == rc)
                rcSubscription = s;
        }
        ASSERT_NE(rcSubscription, nullptr);
        // Read before the volume changes, to give the later comparison its starting point.
        seqBefore = rcSubscription->GetSeq();
    }
    EXPECT_EQ(
        invoke(rc, "SetVolume", {{"InstanceID", "0"}, {"Channel", "Master"}, {"DesiredVolume", "12"}}).result,
        0);
    // The renderer moderates its events: the one carrying 12 may come after
    // a late one for the earlier volume, so the wait is for that event.
    auto seen = [&](const char *type, const char *text) {
        for (const std::string &e : listener.Events()) {
            // rfind with position 0 matches only at the start of the string, which makes it a
            // prefix test on the service type.
            if (e.rfind(type, 0) == 0 && e.find("LastChange=") != std::string::npos &&
                e.find(text) != std::string::npos)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(WaitFor([&] { return seen(kRc, "12"); }, 10000));
    EXPECT_TRUE(seen(kAvt, ""));
    {
        DlanAutoMutex guard(&g_pStackLock);
        // Greater, not exactly one more, since several events may arrive between the two readings.
        EXPECT_GT(rcSubscription->GetSeq(), seqBefore);
    }

    // The argument 1 with no host ends this subscription, which leaves one of the two.
    EXPECT_EQ(cp->Subscribe(avt, 1, nullptr, 0), 0);
    {
        DlanAutoMutex guard(&g_pStackLock);
        EXPECT_EQ(cp->GetControl().GetSubscriberCount(), 1);
    }
    cp->Stop();
    // The RenderingControl subscription was not ended by the test, so Stop has to drop it. The
    // count is read before Release, while the test still holds its reference.
    EXPECT_EQ(cp->GetControl().GetSubscriberCount(), 0);
    cp->Release();
    DlanAutoMutex guard(&g_pStackLock);
    // The address list is shared through a singleton, so it is emptied here and not left to later
    // users in the process.
    WorkingIpAddrManager::Instance().Clear();
}

} // namespace
