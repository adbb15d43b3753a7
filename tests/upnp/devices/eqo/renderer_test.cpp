// The renderer control point without a network: renderers built from
// description and SCPD texts, a controller whose calls into the control
// point are captured instead of sent, and a host table that records every
// callback. Requests are checked by what they would send, answers by what
// the host hears.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "baseutility/umemorystream.h"
#include "timer/threadtimer.h"
#include "upnp/description/action.h"
#include "upnp/description/argument.h"
#include "upnp/controlpoint/controlpoint.h"
#include "upnp/description/device.h"
#include "upnp/devices/eqo/eqorendercontroller.h"
#include "upnp/mediaitem.h"
#include "upnp/description/service.h"
#include "upnp/description/statevariable.h"
#include "renderertesthost.h"

using namespace renderertest;

namespace
{

// A string that was never set has a null c_str(), from which std::string must not be built. Null
// becomes "" here, so a comparison made through S cannot tell an unset string from an empty one.
std::string S(const UString &s)
{
    return s.c_str() ? s.c_str() : "";
}

// The vendor prefix at the very start is what gets a renderer reported to the host;
// DevicesThatAreNotReported shows the opposite cases. The description text puts "uuid:" in front
// of this value, while the host and the request calls use it without.
const std::string kUdn = std::string(CtrlPoint::kVendorUuidPrefix) + "-000000000001";

// ------------------------------------------------------------- renderers

// Actions in a short form: "Name(in1,in2|out1,out2)".
std::string Scpd(const std::vector<std::string> &actions)
{
    // Builds the SCPD in one pass over the short forms. Argument names are gathered in vars on the
    // way, because the state table that must declare their variables comes after the action list
    // in the document.
    std::ostringstream out;
    std::vector<std::string> vars;
    out << R"(<?xml version="1.0"?><scpd xmlns="urn:schemas-upnp-org:service-1-0"><specVersion><major>1</major>)"
        << "<minor>0</minor></specVersion><actionList>";
    for (const std::string &a : actions) {
        size_t open = a.find('(');
        out << "<action><name>" << a.substr(0, open) << "</name><argumentList>";
        // Cuts out the text between the parentheses. "Stop(InstanceID)" has 16 characters and its
        // '(' at 4, so 16 - 4 - 2 = 10 characters from position 5 give "InstanceID".
        std::string list = a.substr(open + 1, a.size() - open - 2);
        std::string dir = "in";
        std::string name;
        // Closes the argument read so far. An empty name writes nothing, which is what allows one
        // side of the '|' to be left out: "(|Source,Sink)" yields two out-arguments and no
        // nameless in-argument before them.
        auto flush = [&] {
            if (name.empty())
                return;
            out << "<argument><name>" << name << "</name><direction>" << dir
                << "</direction><relatedStateVariable>V_" << name << "</relatedStateVariable></argument>";
            vars.push_back("V_" + name);
            name.clear();
        };
        for (char c : list) {
            if (c == ',' || c == '|') {
                // The flush has to come before the change of direction. In "(InstanceID|Actions)"
                // the '|' ends InstanceID, which must still be written as "in".
                flush();
                if (c == '|')
                    dir = "out";
            } else {
                name += c;
            }
        }
        // No separator follows the last name, so it is still pending when the loop ends; without
        // this flush each action would lose its final argument.
        flush();
        out << "</argumentList></action>";
    }
    // These three evented variables go into the SCPD of whatever service is built, so the event
    // tests can look them up by name without naming them in an action.
    out << R"(</actionList><serviceStateTable><stateVariable sendEvents="yes"><name>LastChange</name>)"
        << "<dataType>string</dataType></stateVariable>";
    out << R"(<stateVariable sendEvents="yes"><name>SourceProtocolInfo</name><dataType>string</dataType></stateVariable>)";
    out << R"(<stateVariable sendEvents="yes"><name>SinkProtocolInfo</name><dataType>string</dataType></stateVariable>)";
    for (const std::string &v : vars)
        out << R"(<stateVariable sendEvents="no"><name>)" << v
            << "</name><dataType>string</dataType></stateVariable>";
    out << "</serviceStateTable></scpd>";
    return out.str();
}

// The tests look actions and arguments up by these names. Answer finds its model action through
// FindAction and fails the test if the name is not declared here, so a new row in a test table may
// need an entry in this list first.
const std::vector<std::string> kAvtActions = {
    "GetTransportInfo(InstanceID|CurrentTransportState,CurrentTransportStatus,CurrentSpeed)",
    "GetTransportSettings(InstanceID|PlayMode,RecQualityMode)",
    "GetMediaInfo(InstanceID|NrTracks,MediaDuration,CurrentURI,CurrentURIMetaData,NextURI,NextURIMetaData,"
    "PlayMedium,RecordMedium,WriteStatus)",
    "GetPositionInfo(InstanceID|Track,TrackDuration,TrackMetaData,TrackURI,RelTime,AbsTime,RelCount,"
    "AbsCount)",
    "GetCurrentTransportActions(InstanceID|Actions)",
    "SetAVTransportURI(InstanceID,CurrentURI,CurrentURIMetaData)",
    "Play(InstanceID,Speed)",
    "Pause(InstanceID)",
    "Stop(InstanceID)",
    "Seek(InstanceID,Unit,Target)",
    "Next(InstanceID)",
    "Previous(InstanceID)",
};
const std::vector<std::string> kRcsActions = {
    "GetVolume(InstanceID,Channel|CurrentVolume)",
    "SetVolume(InstanceID,Channel,DesiredVolume)",
    "GetMute(InstanceID,Channel|CurrentMute)",
    "SetMute(InstanceID,Channel,DesiredMute)",
};

// The defaults describe a renderer that is listed, reported and subscribed. A test changes the one
// field it is about and leaves the rest, so a different outcome can be put down to that field.
struct RendererText {
    std::string udn = kUdn;
    std::string deviceType = "urn:schemas-upnp-org:device:MediaRenderer:1";
    bool withRcs = true;
    std::string vro = "X_VroCommand(CommandParam|CommandResult)"; // empty: none
    std::string address = "10.77.0.9";
};

// The caller owns the stream. MakeRenderer passes temporaries such as d.str(), which are gone once
// the statement ends, so the stream has to hold bytes of its own; hence NewCopy.
std::unique_ptr<UMemoryStream> Stream(const std::string &text)
{
    return std::unique_ptr<UMemoryStream>(
        UMemoryStream::NewCopy(text.data(), static_cast<int32_t>(text.size())));
}

// Builds a complete device in two steps: the description creates the services, then each service
// is given its SCPD. The order is fixed, as there is no service to fill before the description is
// parsed. The checks are EXPECT and not ASSERT because ASSERT can only be used in functions
// returning void. The caller owns the device and must keep it alive while a controller lists it.
std::unique_ptr<DeviceData> MakeRenderer(const RendererText &r = {})
{
    std::ostringstream d;
    // The two icons differ on purpose: one has a path that must be completed from URLBase, the
    // other a full URL whose scheme is in capitals and which must be left as it is. The result is
    // checked in RendererAppearsWithItsRecordAndIsSubscribed.
    d << R"(<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0"><specVersion><major>1</major>)"
      << "<minor>0</minor></specVersion><URLBase>http://" << r.address
      << ":8080/</URLBase><device><deviceType>" << r.deviceType
      << "</deviceType><friendlyName>Wall</friendlyName><manufacturer>Maker</manufacturer>"
      << "<manufacturerURL>http://maker/</manufacturerURL><modelName>P1</modelName><modelNumber>7</"
         "modelNumber>"
      << "<modelDescription>ignored</modelDescription><UDN>uuid:" << r.udn
      << "</UDN><iconList><icon><mimetype>image/png</mimetype><width>48</width><height>48</height><depth>24</"
         "depth>"
      << "<url>/icon.png</url></icon><icon><mimetype>image/jpeg</mimetype><width>120</width><height>120</"
         "height>"
      << "<depth>24</depth><url>HTTP://elsewhere/i.jpg</url></icon></iconList><serviceList>";
    // The short id is used for the service id and for the SCPD, control and event paths alike, so
    // these stay distinct between the services of one renderer.
    auto service = [&](const char *type, const char *id) {
        d << "<service><serviceType>urn:schemas-upnp-org:service:" << type << ":1</serviceType>"
          << "<serviceId>urn:upnp-org:serviceId:" << id << "</serviceId><SCPDURL>/" << id << ".xml</SCPDURL>"
          << "<controlURL>/" << id << "/control</controlURL><eventSubURL>/" << id
          << "/event</eventSubURL></service>";
    };
    service("ConnectionManager", "CM");
    service("AVTransport", "AVT");
    if (r.withRcs)
        service("RenderingControl", "RC");
    d << "</serviceList></device></root>";

    std::unique_ptr<UUrl> url(UUrl::NewFromString("http://10.77.0.9:8080/description.xml", 1, 80));
    std::unique_ptr<DeviceData> device(DeviceData::New(url.get(), "x", 1800000, "", ""));
    auto text = Stream(d.str());
    EXPECT_EQ(device->SetDescription(text.get()), 0);
    // The vendor action is declared by ConnectionManager, next to GetProtocolInfo. With an empty
    // vro the service is still there but lacks the action, which is the case XVroCommand has to
    // refuse.
    std::vector<std::string> cm = {"GetProtocolInfo(|Source,Sink)"};
    if (!r.vro.empty())
        cm.push_back(r.vro);
    for (int i = 0; i < device->GetServices().GetSize(); ++i) {
        auto *s = static_cast<Service *>(device->GetServices().GetAt(i));
        std::string type = S(s->GetServiceType());
        // The service type picks the action list. Whatever is neither AVTransport nor
        // RenderingControl gets the ConnectionManager list, so a further kind of service added
        // above would need its own branch here.
        auto scpd = Stream(Scpd(type.find("AVTransport") != std::string::npos        ? kAvtActions
                                : type.find("RenderingControl") != std::string::npos ? kRcsActions
                                                                                     : cm));
        EXPECT_EQ(s->SetSCPDXML(scpd.get()), 0) << type;
    }
    // Shows up as the last field of the record the host receives, after the icons.
    device->SetLocalIPAddr("10.77.0.1");
    return device;
}

// Yields null when the device has no such service, since s is only set by a match. The service
// belongs to the device and must not be used after it. The prefix leaves out the version at the
// end of the service type.
Service *FindService(DeviceData *device, const char *prefix)
{
    Service *s = nullptr;
    device->FindServiceByType(prefix, &s);
    return s;
}

// ------------------------------------------------------------- capturing controller

struct Sent {
    // Plain copies of what the action held. SendAction deletes the action before the test gets to
    // look, so nothing in here may point into it.
    std::string service;
    std::string action;
    std::map<std::string, std::string> in; // every in-argument the action carries
    int32_t cookie;
    // Tells whether the caller passed a place for the handle, not whether a handle was given out.
    bool handleGiven;
};

struct SubscribeCall {
    std::string service;
    // The value of SendSubscribe's unsubscribe argument: 0 for a SUBSCRIBE, 1 for cancelling one.
    int32_t mode;
    // The holder the controller made for this subscription. Tests call it to play the control
    // point's part when a SUBSCRIBE succeeds or fails. It is not owned here and dangles once the
    // controller has dropped the holder.
    MSubscriberHost *host;
};

// Overrides just the three functions that would hand work to the control point. Finding the
// renderer, checking parameters, filling in arguments and keeping the subscription holders all run
// in the real controller, so the captured calls show its true output.
class CapturingController : public EqoRenderController
{
public:
    std::vector<Sent> sent;
    std::vector<SubscribeCall> subscribes;
    std::vector<std::string> uuids;
    // What the next SendSubscribe calls return. A test sets it to -10200 to act out a SUBSCRIBE
    // that cannot even be started.
    int32_t subscribeResult = 0;
    // Starts above zero so that a test which presets its handle to 0 can see that one was written.
    uint32_t nextHandle = 500;

protected:
    // Takes ownership of the action, so everything of interest is copied out before the delete and
    // the controller must not touch the action afterwards. The result is always 0; failures to
    // send an action are not acted out here.
    int32_t SendAction(Action *action, int32_t cookie, uint32_t *handle) override
    {
        Sent s{
            S(action->GetService()->GetServiceType()), S(action->GetName()), {}, cookie, handle != nullptr};
        for (int i = 0; i < action->GetArguments().GetSize(); ++i) {
            auto *a = static_cast<Argument *>(action->GetArguments().GetAt(i));
            // Out-arguments are skipped, because the request tests compare the whole map and would
            // otherwise have to list the empty answer fields too.
            if (S(a->GetDirection()) == "in")
                s.in[S(a->GetName())] = S(a->GetValue());
        }
        sent.push_back(s);
        if (handle)
            *handle = nextHandle++;
        delete action; // taken, as the control point takes it
        return 0;
    }
    int32_t SendSubscribe(Service *service, int32_t unsubscribe, MSubscriberHost *host) override
    {
        // Recorded before the result is returned, so an attempt that fails still adds to
        // subscribes. Tests that count entries have to include it.
        subscribes.push_back({S(service->GetServiceType()), unsubscribe, host});
        return subscribeResult;
    }
    int32_t SendUuid(const char *uuid) override
    {
        // uuid must not be null, as a std::string is built from it. SetDmcUuid turns null away
        // before it gets here, which SetDmcUuidHandsTheTextOn checks.
        uuids.emplace_back(uuid);
        return 0;
    }
};

// Holds one controller with one renderer that is built but not yet listed; a test lists it with
// Add when it needs to. Devices created inside a test body die before TearDown runs, so such a
// test must report them removed, or shut the controller down, before the body ends.
class RendererTest : public ::testing::Test
{
protected:
    // Also called by hand inside loops to begin a row with no recorded calls, a fresh host table
    // and a new controller. It replaces device as well, so the old controller must have let go of
    // the old device by then; those loops call Shutdown at the end of a row.
    void SetUp() override
    {
        ClearCalls();
        table = HostTable();
        controller.reset(new CapturingController());
        // Being fatal, a failure here keeps the test body from running against a controller that
        // is not set up.
        ASSERT_EQ(controller->Construct(&table), 0);
        // The same number is given to the actions that Answer builds.
        controller->SetListenerId(11);
        device = MakeRenderer();
    }
    void TearDown() override
    {
        // Shutdown comes first, while the listed device is still alive; device is only released
        // with the fixture afterwards. Some tests have already called Shutdown themselves, so a
        // second call has to do no harm.
        controller->Shutdown();
        controller.reset();
    }
    // Lists the renderer as the control point would (it also subscribes).
    void Add(DeviceData *d)
    {
        // The control point calls its listeners with the stack lock held, and the test stands in
        // for it. The lock is given up on return, so the request calls a test makes next do not
        // run under it.
        DlanAutoMutex global(&g_pStackLock);
        controller->OnDeviceAdded(d);
    }
    // An answered action as the control point hands it back.
    Action *Answer(DeviceData *d, const char *prefix, const char *name,
                   const std::vector<std::pair<const char *, const char *>> &out)
    {
        // Copies the action declared in the SCPD, so the answer has its full argument list.
        // Arguments not named in out stay without a value, which is how the tables below express
        // an empty answer. The caller owns the result and normally passes it to Respond, which
        // deletes it.
        Service *s = FindService(d, prefix);
        Action *model = s ? s->FindAction(name) : nullptr;
        EXPECT_NE(model, nullptr) << name;
        Action *a = model ? Action::NewCopy(*model, 11) : nullptr;
        for (const auto &o : out)
            EXPECT_EQ(a->SetArgumentValue(o.first, o.second), 0) << o.first;
        return a;
    }
    // The action stays the caller's during OnActionResponse, unlike in SendAction, and is deleted
    // here afterwards. The host's recorded calls must therefore not refer to it. The default
    // cookie and handle serve tests that do not check them.
    int32_t Respond(int32_t result, Action *a, int32_t cookie = 5, uint32_t handle = 9)
    {
        DlanAutoMutex global(&g_pStackLock);
        int32_t rc = controller->OnActionResponse(result, a, cookie, handle);
        delete a;
        return rc;
    }
    // Lives in the fixture because Construct is given its address. A test that changes a slot does
    // so before constructing another controller, so that the new one starts out with the change.
    RenderCallbackTable table{};
    std::unique_ptr<CapturingController> controller;
    std::unique_ptr<DeviceData> device;
};

// ------------------------------------------------------------- requests

TEST_F(RendererTest, RequestArgumentTable)
{
    Add(device.get());
    const char *avt = kAvTransportPrefix;
    const char *rcs = kRenderingControlPrefix;
    const char *cms = kConnectionManagerPrefix;
    using Args = std::map<std::string, std::string>;
    struct Row {
        const char *name;
        // Both lambda parameters are auto, so the rows stay short while std::function fixes their
        // types. Each call passes cookie 5, which the loop checks for all rows together.
        std::function<int32_t(CapturingController &, uint32_t *)> call;
        const char *service;
        const char *action;
        Args in;
    };
    const char *u = kUdn.c_str();
    // Rows worth a second look: instance 4294967295 is the largest 32-bit unsigned value and must
    // be written as such, not as -1. A mute value of 2 goes out as "1" while 0 stays "0". The two
    // ConnectionManager actions carry no InstanceID, so for GetProtocolInfo the map must be empty.
    const std::vector<Row> rows = {
        {"transport info", [&](auto &c, auto h) { return c.GetTransportInfo(u, 0, 5, h); }, avt,
         "GetTransportInfo", Args{{"InstanceID", "0"}}},
        {"largest instance", [&](auto &c, auto h) { return c.GetPositionInfo(u, 4294967295u, 5, h); }, avt,
         "GetPositionInfo", Args{{"InstanceID", "4294967295"}}},
        {"settings", [&](auto &c, auto h) { return c.GetTransportSettings(u, 3, 5, h); }, avt,
         "GetTransportSettings", Args{{"InstanceID", "3"}}},
        {"media info", [&](auto &c, auto h) { return c.GetMediaInfo(u, 1, 5, h); }, avt, "GetMediaInfo",
         Args{{"InstanceID", "1"}}},
        {"actions", [&](auto &c, auto h) { return c.GetCurrentTransportActions(u, 2, 5, h); }, avt,
         "GetCurrentTransportActions", Args{{"InstanceID", "2"}}},
        {"set uri",
         [&](auto &c, auto h) { return c.SetAVTransportURI(u, 2, "http://a/b.png", "<DIDL/>", 5, h); }, avt,
         "SetAVTransportURI",
         Args{{"InstanceID", "2"}, {"CurrentURI", "http://a/b.png"}, {"CurrentURIMetaData", "<DIDL/>"}}},
        {"play", [&](auto &c, auto h) { return c.Play(u, 0, "1", 5, h); }, avt, "Play",
         Args{{"InstanceID", "0"}, {"Speed", "1"}}},
        {"pause", [&](auto &c, auto h) { return c.Pause(u, 0, 5, h); }, avt, "Pause",
         Args{{"InstanceID", "0"}}},
        {"stop", [&](auto &c, auto h) { return c.Stop(u, 0, 5, h); }, avt, "Stop", Args{{"InstanceID", "0"}}},
        {"seek", [&](auto &c, auto h) { return c.Seek(u, 0, "REL_TIME", "00:01:02", 5, h); }, avt, "Seek",
         Args{{"InstanceID", "0"}, {"Unit", "REL_TIME"}, {"Target", "00:01:02"}}},
        {"next", [&](auto &c, auto h) { return c.Next(u, 0, 5, h); }, avt, "Next", Args{{"InstanceID", "0"}}},
        {"previous", [&](auto &c, auto h) { return c.Previous(u, 0, 5, h); }, avt, "Previous",
         Args{{"InstanceID", "0"}}},
        {"get volume", [&](auto &c, auto h) { return c.GetVolume(u, 0, "Master", 5, h); }, rcs, "GetVolume",
         Args{{"InstanceID", "0"}, {"Channel", "Master"}}},
        {"set volume", [&](auto &c, auto h) { return c.SetVolume(u, 0, "Master", 100, 5, h); }, rcs,
         "SetVolume", Args{{"InstanceID", "0"}, {"Channel", "Master"}, {"DesiredVolume", "100"}}},
        {"get mute", [&](auto &c, auto h) { return c.GetMute(u, 0, "Master", 5, h); }, rcs, "GetMute",
         Args{{"InstanceID", "0"}, {"Channel", "Master"}}},
        {"mute 2 is on", [&](auto &c, auto h) { return c.SetMute(u, 0, "Master", 2, 5, h); }, rcs, "SetMute",
         Args{{"InstanceID", "0"}, {"Channel", "Master"}, {"DesiredMute", "1"}}},
        {"mute 0 is off", [&](auto &c, auto h) { return c.SetMute(u, 0, "Master", 0, 5, h); }, rcs, "SetMute",
         Args{{"InstanceID", "0"}, {"Channel", "Master"}, {"DesiredMute", "0"}}},
        {"protocol info: no instance", [&](auto &c, auto h) { return c.GetProtocolInfo(u, 5, h); }, cms,
         "GetProtocolInfo", Args{}},
        {"vendor command: no instance",
         [&](auto &c, auto h) { return c.XVroCommand(u, "VRO_SET_MODERATOR;1;id;secret", 5, h); }, cms,
         "X_VroCommand", Args{{"CommandParam", "VRO_SET_MODERATOR;1;id;secret"}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Emptied for each row, so that a size of 1 proves that this call sent exactly one action
        // and sent[0] is that one.
        controller->sent.clear();
        uint32_t handle = 0;
        ASSERT_EQ(row.call(*controller, &handle), 0);
        ASSERT_EQ(controller->sent.size(), 1u);
        const Sent &s = controller->sent[0];
        // rfind with position 0 can only match at the start, so this asks whether the full service
        // type begins with the expected prefix, whatever version follows.
        EXPECT_EQ(s.service.rfind(row.service, 0), 0u) << s.service;
        EXPECT_EQ(s.action, row.action);
        // The whole map is compared: an argument too many or one without its value fails just as a
        // missing one does.
        EXPECT_EQ(s.in, row.in);
        EXPECT_EQ(s.cookie, 5);
        EXPECT_NE(handle, 0u);
    }
}

TEST_F(RendererTest, RequestsThatSendNothing)
{
    // UDN in other letter case finds the renderer; a null handle pointer is fine.
    Add(device.get());
    std::string upper = kUdn;
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char may hold.
    for (char &c : upper)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(controller->Stop(upper.c_str(), 0, 1, nullptr), 0);
    ASSERT_EQ(controller->sent.size(), 1u);
    EXPECT_FALSE(controller->sent[0].handleGiven);
    controller->sent.clear();

    // Four ways to be refused: a UDN that is not listed, and a null speed, item or command text.
    // They share the result -10200, and the check after them makes sure that none got as far as
    // SendAction.
    EXPECT_EQ(controller->Play("not-listed", 0, "1", 1, nullptr), -10200);
    EXPECT_EQ(controller->Play(kUdn.c_str(), 0, nullptr, 1, nullptr), -10200); // no speed text
    EXPECT_EQ(controller->SetAVTransportURIWithItem(kUdn.c_str(), 0, "http://a/x", nullptr, 1, nullptr),
              -10200);
    EXPECT_EQ(controller->XVroCommand(kUdn.c_str(), nullptr, 1, nullptr), -10200);
    EXPECT_TRUE(controller->sent.empty());

    // A renderer whose ConnectionManager does not declare the vendor action.
    RendererText plain;
    // A UDN of its own, so that this renderer is listed beside the first one and does not count as
    // a second object of the same renderer.
    plain.udn = std::string(CtrlPoint::kVendorUuidPrefix) + "-000000000002";
    plain.vro.clear();
    auto other = MakeRenderer(plain);
    Add(other.get());
    EXPECT_EQ(controller->XVroCommand(plain.udn.c_str(), "VRO_GET_DMR_NAME", 1, nullptr), -10200);
    EXPECT_TRUE(controller->sent.empty());
    // Declared after other, so the lock is released before other is destroyed. The removal itself
    // cannot be left to TearDown, because other no longer exists by then.
    DlanAutoMutex global(&g_pStackLock);
    controller->OnDeviceRemoved(other.get()); // as the control point does before a device goes
}

TEST_F(RendererTest, SetDmcUuidHandsTheTextOn)
{
    EXPECT_EQ(controller->SetDmcUuid(nullptr), -10200);
    EXPECT_EQ(controller->SetDmcUuid("controller-1"), 0);
    EXPECT_EQ(controller->uuids, std::vector<std::string>{"controller-1"});
}

// ------------------------------------------------------------- DLNA flags

TEST(RendererDidl, FlagsByProfile)
{
    // The suffixes expected for the three groups of profile names. ValidateDIDL adds one of them
    // to the end of the protocol info or leaves the text as it was.
    const std::string jpegFlags = ";DLNA.ORG_CI=0;DLNA.ORG_FLAGS=00d00000000000000000000000000000";
    const std::string avFlags = ";DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01500000000000000000000000000000";
    const std::string hdFlags = ";DLNA.ORG_CI=0;DLNA.ORG_FLAGS=8d700000000000000000000000000000";
    // The profile name decides, not the MIME type: AVC_MP4_BL_CIF15_AAC_520 is a video and still
    // gets the suffix of JPEG_LRG. MPEG4_P2_MP4_SP_AAC contains "MP4" too but gets avFlags, so the
    // order in which the groups are tried matters. A protocol info that already has DLNA.ORG_FLAGS
    // gets nothing added.
    struct Row {
        std::string info;
        std::string appended;
    } rows[] = {
        {"http-get:*:image/jpeg:DLNA.ORG_PN=JPEG_LRG", jpegFlags},
        {"http-get:*:image/png:DLNA.ORG_PN=PNG_LRG", jpegFlags},
        {"http-get:*:image/jpeg:DLNA.ORG_PN=JPEG_MED", ""},
        {"http-get:*:image/jpeg:DLNA.ORG_PN=JPEG_TN", ""},
        {"http-get:*:audio/mpeg:DLNA.ORG_PN=MP3", avFlags},
        {"http-get:*:video/mp4:DLNA.ORG_PN=MPEG4_P2_MP4_SP_AAC", avFlags},
        {"http-get:*:video/mp4:DLNA.ORG_PN=AVC_MP4_BL_CIF15_AAC_520", jpegFlags}, // "MP4", the third group
        {"http-get:*:video/x-ms-wmv:DLNA.ORG_PN=WMVHIGH_FULL", ""},
        {"http-get:*:video/vnd.dlna.mpeg-tts:DLNA.ORG_PN=AVC_TS_HD_50_AC3", hdFlags},
        {"MP3", ""}, // at position 0 a name does not count
        {"http-get:*:image/jpeg:DLNA.ORG_PN=JPEG_LRG;DLNA.ORG_FLAGS=00f00000000000000000000000000000", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.info);
        MediaItem item;
        item.m_strObjectID.Construct("1");
        item.m_strParentID.Construct("0");
        item.m_strTitle.Construct("t");
        item.m_strClass.Construct("object.item.imageItem.photo");
        auto *res = new MediaItemResource();
        // Equal to the URL handed to ValidateDIDL below, which makes this the resource being sent.
        // SetAVTransportURIWithItemKeepsOnlyTheSentResource covers resources with other URIs.
        res->m_Uri.Construct("http://10.77.0.1:25554/a");
        res->m_ProtocolInfo.Construct(row.info.c_str());
        item.m_Resources.Add(res);
        UString out;
        ASSERT_EQ(RenderControllerDelegate::ValidateDIDL("http://10.77.0.1:25554/a", &item, out), 0);
        EXPECT_EQ(S(res->m_ProtocolInfo), row.info + row.appended);
        // The flags must be added before the DIDL text is written: the item's own resource and the
        // text in out have to show the same protocol info.
        EXPECT_NE(S(out).find(S(res->m_ProtocolInfo)), std::string::npos);
    }
}

TEST_F(RendererTest, SetAVTransportURIWithItemKeepsOnlyTheSentResource)
{
    Add(device.get());
    MediaItem item;
    item.m_strObjectID.Construct("7");
    item.m_strParentID.Construct("0");
    item.m_strTitle.Construct("Slide");
    item.m_strClass.Construct("object.item.imageItem.photo");
    // The wanted resource is neither first nor last, and one has no URI at all. This catches a
    // removal that skips the neighbour of a deleted entry or that compares against a null URI.
    const char *uris[] = {"http://10.77.0.1:25554/other", "http://10.77.0.1:25554/sent", nullptr,
                          "http://10.77.0.1:25554/third"};
    for (const char *uri : uris) {
        auto *res = new MediaItemResource();
        if (uri)
            res->m_Uri.Construct(uri);
        res->m_ProtocolInfo.Construct("http-get:*:image/png:DLNA.ORG_PN=PNG_LRG");
        item.m_Resources.Add(res);
    }
    ASSERT_EQ(controller->SetAVTransportURIWithItem(kUdn.c_str(), 1, "http://10.77.0.1:25554/sent", &item, 3,
                                                    nullptr),
              0);
    // The sent resource and the one without URI stay in the caller's item.
    ASSERT_EQ(item.m_Resources.GetSize(), 2);
    EXPECT_EQ(S(item.GetResource(0)->m_Uri), "http://10.77.0.1:25554/sent");
    EXPECT_EQ(S(item.GetResource(0)->m_ProtocolInfo),
              "http-get:*:image/"
              "png:DLNA.ORG_PN=PNG_LRG;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=00d00000000000000000000000000000");
    // Left in the item but not given flags, although its profile is the same PNG_LRG: only the
    // resource whose URI matches gets the suffix.
    EXPECT_EQ(S(item.GetResource(1)->m_ProtocolInfo), "http-get:*:image/png:DLNA.ORG_PN=PNG_LRG");

    ASSERT_EQ(controller->sent.size(), 1u);
    const Sent &s = controller->sent[0];
    EXPECT_EQ(s.action, "SetAVTransportURI");
    EXPECT_EQ(s.in.at("InstanceID"), "1");
    EXPECT_EQ(s.in.at("CurrentURI"), "http://10.77.0.1:25554/sent");
    const std::string &meta = s.in.at("CurrentURIMetaData");
    EXPECT_EQ(meta.rfind("<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
                         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                         "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
                         "xmlns:dlna=\"urn:schemas-dlna-org:metadata-1-0/\"><item ",
                         0),
              0u)
        << meta;
    EXPECT_EQ(meta.find("/other"), std::string::npos);
    EXPECT_EQ(meta.find("/third"), std::string::npos);
    EXPECT_NE(meta.find("/sent"), std::string::npos);
    // 12 is the length of "</DIDL-Lite>", so nothing may follow the closing tag, not even a line
    // break.
    EXPECT_EQ(meta.substr(meta.size() - 12), "</DIDL-Lite>");
}

TEST(RendererSplit, ProtocolInfoLists)
{
    // A comma closes a piece, even an empty one, and the text after the last comma counts only if
    // there is some. So "," gives one empty piece, "a, b," gives two and "" gives none. Blanks
    // around a piece are dropped.
    struct Row {
        const char *text;
        std::vector<std::string> pieces;
    } rows[] = {
        {"a, b,", {"a", "b"}},
        {"", {}},
        {" a ,,b", {"a", "", "b"}},
        {"http-get:*:image/png:*", {"http-get:*:image/png:*"}},
        {",", {""}},
    };
    for (const Row &row : rows) {
        UPtrArray list;
        RenderControllerDelegate::SplitString(row.text, list);
        std::vector<std::string> got;
        for (int i = 0; i < list.GetSize(); ++i) {
            // SplitString leaves the pieces to its caller, and the list holds bare pointers, so
            // each string is copied and then deleted here.
            got.push_back(S(*static_cast<UString *>(list.GetAt(i))));
            delete static_cast<UString *>(list.GetAt(i));
        }
        EXPECT_EQ(got, row.pieces) << row.text;
    }
}

// ------------------------------------------------------------- answers

TEST_F(RendererTest, PlainAnswersReachTheirSlotWithCookieAndHandle)
{
    Add(device.get());
    // Actions whose answers have no out-arguments. The host hears only the result, the cookie, the
    // handle and the renderer, so one loop can check all of them.
    struct Row {
        const char *prefix;
        const char *action;
        const char *slot;
    } rows[] = {
        {kAvTransportPrefix, "SetAVTransportURI", "OnSetAVTransportURI"},
        {kAvTransportPrefix, "Play", "OnPlay"},
        {kAvTransportPrefix, "Pause", "OnPause"},
        {kAvTransportPrefix, "Stop", "OnStop"},
        {kAvTransportPrefix, "Seek", "OnSeek"},
        {kAvTransportPrefix, "Next", "OnNext"},
        {kAvTransportPrefix, "Previous", "OnPrevious"},
        {kRenderingControlPrefix, "SetVolume", "OnSetVolume"},
        {kRenderingControlPrefix, "SetMute", "OnSetMute"},
    };
    for (const Row &row : rows) {
        ClearCalls();
        // 41 and 77 differ from each other and from Respond's defaults, so swapped or forgotten
        // values would show.
        EXPECT_EQ(Respond(0, Answer(device.get(), row.prefix, row.action, {}), 41, 77), 0) << row.action;
        ASSERT_EQ(Calls().size(), 1u) << row.action;
        EXPECT_EQ(Calls()[0].slot, row.slot);
        EXPECT_EQ(Calls()[0].result, 0);
        EXPECT_EQ(Calls()[0].cookie, 41);
        EXPECT_EQ(Calls()[0].handle, 77u);
        EXPECT_EQ(Calls()[0].udn, kUdn);
    }
}

TEST_F(RendererTest, ValueAndRecordAnswers)
{
    Add(device.get());
    using Out = std::vector<std::pair<const char *, const char *>>;
    struct Row {
        const char *name;
        const char *prefix;
        const char *action;
        // The result the control point hands in; hostResult is what the host must hear in the end.
        // They differ where a value cannot be read or a fault is replaced.
        int32_t result;
        Out out;
        const char *slot;
        int32_t hostResult;
        std::string text;
    };
    const char *avt = kAvTransportPrefix;
    const char *rcs = kRenderingControlPrefix;
    const char *cms = kConnectionManagerPrefix;
    // An answer that arrives with result 0 but cannot be used is reported as 4: "loud" as a
    // volume, "x" as a counter, -1 as a number of tracks. RelCount may be negative, so -3 passes.
    // Faults such as 718 and 800 go through unchanged, except for GetProtocolInfo, where 501
    // becomes 4. Mute knows no unreadable value: "TRUE" and "yes" are 1, while "on" is 0 with
    // result 0.
    const std::vector<Row> rows = {
        {"volume", rcs, "GetVolume", 0, {{"CurrentVolume", "37"}}, "OnGetVolume", 0, "37"},
        {"volume not a number", rcs, "GetVolume", 0, {{"CurrentVolume", "loud"}}, "OnGetVolume", 4, "0"},
        {"volume empty", rcs, "GetVolume", 0, {}, "OnGetVolume", 4, "0"},
        {"mute TRUE", rcs, "GetMute", 0, {{"CurrentMute", "TRUE"}}, "OnGetMute", 0, "1"},
        {"mute yes", rcs, "GetMute", 0, {{"CurrentMute", "yes"}}, "OnGetMute", 0, "1"},
        {"mute 0", rcs, "GetMute", 0, {{"CurrentMute", "0"}}, "OnGetMute", 0, "0"},
        {"mute on", rcs, "GetMute", 0, {{"CurrentMute", "on"}}, "OnGetMute", 0, "0"},
        {"transport actions",
         avt,
         "GetCurrentTransportActions",
         0,
         {{"Actions", "Play,Stop"}},
         "OnGetCurrentTransportActions",
         0,
         "Play,Stop"},
        {"transport actions empty",
         avt,
         "GetCurrentTransportActions",
         0,
         {},
         "OnGetCurrentTransportActions",
         4,
         ""},
        {"transport info",
         avt,
         "GetTransportInfo",
         0,
         {{"CurrentTransportState", "PLAYING"}, {"CurrentTransportStatus", "OK"}, {"CurrentSpeed", "1"}},
         "OnGetTransportInfo",
         0,
         "PLAYING|OK|1"},
        // The fault is handed on: the host tells a renderer that answered
        // from one that did not.
        {"transport info fault", avt, "GetTransportInfo", 718, {}, "OnGetTransportInfo", 718, "null"},
        {"position fault", avt, "GetPositionInfo", 718, {}, "OnGetPositionInfo", 718, "null"},
        {"settings",
         avt,
         "GetTransportSettings",
         0,
         {{"PlayMode", "NORMAL"}, {"RecQualityMode", "NA"}},
         "OnGetTransportSettings",
         0,
         "NORMAL|NA"},
        {"media info",
         avt,
         "GetMediaInfo",
         0,
         {{"NrTracks", "1"}, {"CurrentURI", "http://x/y"}, {"WriteStatus", "NOT_IMPLEMENTED"}},
         "OnGetMediaInfo",
         0,
         "1|http://x/y|NOT_IMPLEMENTED"},
        {"media info bad count", avt, "GetMediaInfo", 0, {{"NrTracks", "-1"}}, "OnGetMediaInfo", 4, "null"},
        {"position",
         avt,
         "GetPositionInfo",
         0,
         {{"Track", "2"}, {"RelTime", "00:00:05"}, {"RelCount", "-3"}, {"AbsCount", "2147483647"}},
         "OnGetPositionInfo",
         0,
         "2|00:00:05|-3|2147483647"},
        {"position bad counter",
         avt,
         "GetPositionInfo",
         0,
         {{"Track", "2"}, {"RelCount", "x"}, {"AbsCount", "1"}},
         "OnGetPositionInfo",
         4,
         "null"},
        {"protocol info",
         cms,
         "GetProtocolInfo",
         0,
         {{"Source", "a, b,"}, {"Sink", ""}},
         "OnGetProtocolInfo",
         0,
         "2:[a][b]|0:null"},
        {"protocol info fault", cms, "GetProtocolInfo", 501, {}, "OnGetProtocolInfo", 4, "null"},
        {"vendor",
         cms,
         "X_VroCommand",
         0,
         {{"CommandResult", "VRO_GET_DMR_NAME;Wall"}},
         "OnXVroCommand",
         0,
         "VRO_GET_DMR_NAME;Wall"},
        {"vendor fault", cms, "X_VroCommand", 800, {}, "OnXVroCommand", 800, ""},
        {"vendor time-out", cms, "X_VroCommand", -10200, {}, "OnXVroCommand", -10200, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ClearCalls();
        // The return value is not looked at, as these rows are only about what reaches the host.
        // That is one call per answer, faults and time-outs included, so a host waiting on its
        // cookie gets an end to its request.
        Respond(row.result, Answer(device.get(), row.prefix, row.action, row.out), 8, 3);
        ASSERT_EQ(Calls().size(), 1u);
        EXPECT_EQ(Calls()[0].slot, row.slot);
        EXPECT_EQ(Calls()[0].result, row.hostResult);
        EXPECT_EQ(Calls()[0].text, row.text);
        EXPECT_EQ(Calls()[0].cookie, 8);
        EXPECT_EQ(Calls()[0].handle, 3u);
    }
}

TEST_F(RendererTest, AnswerRouting)
{
    Add(device.get());
    // A UPnP error code replaces the result.
    Action *play = Answer(device.get(), kAvTransportPrefix, "Play", {});
    // The error sits in the action while Respond passes result 0. The host must hear 701, so the
    // code in the action has to win over a result that claims success.
    play->SetError(701, "Transition not available");
    Respond(0, play);
    ASSERT_EQ(CallsOf("OnPlay").size(), 1u);
    EXPECT_EQ(CallsOf("OnPlay")[0].result, 701);

    // The name is matched ignoring case.
    ClearCalls();
    Service *avt = FindService(device.get(), kAvTransportPrefix);
    // Built directly, not through Answer, because the SCPD declares the name in mixed case only.
    // Just the choice of slot is checked here, not the result the host is given.
    Action *lower = Action::New("getmediainfo", avt, 11);
    Respond(0, lower);
    EXPECT_EQ(CallsOf("OnGetMediaInfo").size(), 1u);

    // An answer of a renderer that is not listed reaches nobody.
    ClearCalls();
    RendererText text;
    text.udn = std::string(CtrlPoint::kVendorUuidPrefix) + "-000000000003";
    // Never passed to Add, so the controller keeps no reference and the device may die with the
    // test body without being reported as removed.
    auto stranger = MakeRenderer(text);
    EXPECT_EQ(Respond(0, Answer(stranger.get(), kAvTransportPrefix, "Stop", {})), -10200);
    EXPECT_TRUE(Calls().empty());
}

TEST_F(RendererTest, VendorAnswerWithoutCommandResultStillReachesTheHost)
{
    RendererText text;
    // Nothing follows the '|', so the action is declared without any out-argument. That is a
    // different case from a CommandResult that is declared but empty.
    text.vro = "X_VroCommand(CommandParam|)";
    // Replacing the fixture's device is only allowed because it has not been listed yet.
    device = MakeRenderer(text);
    Add(device.get());
    ClearCalls();
    // The controller returns an error to the control point and still calls the host, with a result
    // other than 0, so that the request with cookie 6 does not stay open.
    EXPECT_EQ(Respond(0, Answer(device.get(), kConnectionManagerPrefix, "X_VroCommand", {}), 6, 2), -10200);
    ASSERT_EQ(CallsOf("OnXVroCommand").size(), 1u);
    Call c = CallsOf("OnXVroCommand")[0];
    EXPECT_NE(c.result, 0);
    EXPECT_EQ(c.text, "");
    EXPECT_EQ(c.cookie, 6);
    EXPECT_EQ(c.handle, 2u);
}

// ------------------------------------------------------------- events

class RendererEventTest : public RendererTest
{
protected:
    // Sends the variables as one NOTIFY of the service.
    int32_t Notify(const char *prefix, const std::vector<std::pair<const char *, std::string>> &vars)
    {
        // Puts the values into the service's own variables and lists those very objects, as the
        // controller gets them from a NOTIFY. A value stays in the variable afterwards, so a test
        // that notifies twice should set each variable it lists.
        Service *s = FindService(device.get(), prefix);
        UPtrArray list;
        for (const auto &v : vars) {
            StateVariable *sv = s->FindStateVariable(v.first);
            EXPECT_NE(sv, nullptr) << v.first;
            sv->SetValue(v.second.c_str());
            list.Add(sv);
        }
        DlanAutoMutex global(&g_pStackLock);
        return controller->OnEventNotify(s, &list);
    }
    // The texts of the OnLastChange calls in the order they came in. Comparing the whole vector
    // also fails on an event too many.
    std::vector<std::string> Events()
    {
        std::vector<std::string> out;
        for (const Call &c : CallsOf("OnLastChange"))
            out.push_back(c.text);
        return out;
    }
};

TEST_F(RendererEventTest, LastChangeInstanceByInstance)
{
    Add(device.get());
    // Add has subscribed the renderer, so there is already an update id. Each event must carry it
    // as its handle, which lets the host match an event to its subscription.
    uint32_t updateId = controller->GetUpdateId(FindService(device.get(), kConnectionManagerPrefix));
    ASSERT_NE(updateId, 0u);
    // One event is expected per InstanceID that has children, written as id:(name,val,other
    // attribute,its value). Instance 2 is empty and yields none, "x" as an id is read as 0, and an
    // element without val has an empty value. In the last row the second InstanceID lacks its val:
    // reading ends there, but instance 4, already complete, is still reported.
    struct Row {
        const char *name;
        std::string doc;
        std::vector<std::string> events;
    } rows[] = {
        {"two instances around an empty one",
         R"(<Event xmlns="urn:schemas-upnp-org:metadata-1-0/AVT/"><InstanceID val="1">)"
         R"(<X_ARG_TYPE_CommonInfo val="VRO_DISPLAY_CHANGED;4"/></InstanceID><InstanceID val="2"></InstanceID>)"
         R"(<InstanceID val="3"><X_ARG_TYPE_CommonInfo val="VRO_DMC_LIST_CHANGED"/></InstanceID></Event>)",
         {"1:(X_ARG_TYPE_CommonInfo,VRO_DISPLAY_CHANGED;4,(null),(null))",
          "3:(X_ARG_TYPE_CommonInfo,VRO_DMC_LIST_CHANGED,(null),(null))"}},
        {"attributes besides val",
         R"(<Event><InstanceID val="0"><Volume channel="Master" val="20"/><TransportState val="PLAYING"/>)"
         R"(<NoVal/></InstanceID></Event>)",
         {"0:(Volume,20,channel,Master)(TransportState,PLAYING,(null),(null))(NoVal,,(null),(null))"}},
        {"instance id that is no number",
         R"(<Event><InstanceID val="x"><A val="1"/></InstanceID></Event>)",
         {"0:(A,1,(null),(null))"}},
        {"other root", R"(<Other><InstanceID val="1"><A val="1"/></InstanceID></Other>)", {}},
        {"broken document", "<Event><InstanceID", {}},
        {"instance without val stops there",
         R"(<Event><InstanceID val="4"><A val="1"/></InstanceID><InstanceID><B val="2"/></InstanceID></Event>)",
         {"4:(A,1,(null),(null))"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ClearCalls();
        Notify(kConnectionManagerPrefix, {{"LastChange", row.doc}});
        EXPECT_EQ(Events(), row.events);
        for (const Call &c : CallsOf("OnLastChange")) {
            EXPECT_EQ(c.udn, kUdn);
            EXPECT_EQ(c.handle, updateId);
        }
    }
}

TEST_F(RendererEventTest, PlainVariablesAndStrangers)
{
    Add(device.get());
    // Variables other than LastChange hold plain values and no document. They are gathered into a
    // single event for instance 0, in the order of the NOTIFY.
    Notify(kConnectionManagerPrefix, {{"SourceProtocolInfo", "a"}, {"SinkProtocolInfo", "b"}});
    EXPECT_EQ(Events(), std::vector<std::string>{
                            "0:(SourceProtocolInfo,a,(null),(null))(SinkProtocolInfo,b,(null),(null))"});

    // An unlisted renderer's event is not forwarded.
    ClearCalls();
    RendererText text;
    text.udn = std::string(CtrlPoint::kVendorUuidPrefix) + "-000000000004";
    auto stranger = MakeRenderer(text);
    Service *s = FindService(stranger.get(), kConnectionManagerPrefix);
    UPtrArray list;
    list.Add(s->FindStateVariable("LastChange"));
    DlanAutoMutex global(&g_pStackLock);
    // The service belongs to a device that was never added, so the controller finds no renderer
    // for it and must stop before it looks at the variables.
    EXPECT_EQ(controller->OnEventNotify(s, &list), -10200);
    EXPECT_TRUE(Calls().empty());
}

// ------------------------------------------------------------- devices and subscriptions

TEST_F(RendererTest, RendererAppearsWithItsRecordAndIsSubscribed)
{
    Add(device.get());
    ASSERT_EQ(CallsOf("OnRenderAdded").size(), 1u);
    Call added = CallsOf("OnRenderAdded")[0];
    EXPECT_EQ(added.text, kUdn + "|Wall|Maker|http://maker/|P1|(null)|7|||10.77.0.9|2"
                                 "|image/png http://10.77.0.9:8080/icon.png 0"
                                 "|image/jpeg HTTP://elsewhere/i.jpg 0|10.77.0.1");
    EXPECT_EQ(added.cookie, 99); // the context word
    ASSERT_EQ(controller->subscribes.size(), 1u);
    EXPECT_EQ(controller->subscribes[0].service.rfind(kConnectionManagerPrefix, 0), 0u);
    EXPECT_EQ(controller->subscribes[0].mode, 0);
    EXPECT_EQ(controller->GetSubscribedCount(), 1);

    // The same renderer again, its UDN in other case: nothing happens.
    RendererText upper;
    // Same renderer as far as the controller is concerned, because UDNs are compared without
    // regard to letter case, but a separate DeviceData object. It is not listed, yet it is kept in
    // mind as the later steps show.
    upper.udn = kUdn;
    for (char &c : upper.udn)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    auto again = MakeRenderer(upper);
    Add(again.get());
    EXPECT_EQ(CallsOf("OnRenderAdded").size(), 1u);
    EXPECT_EQ(controller->GetRenderCount(), 1);

    // Leaving: reported, holder gone, no UNSUBSCRIBE. The other object of
    // the same UDN waited meanwhile and is offered in its place.
    {
        DlanAutoMutex global(&g_pStackLock);
        controller->OnDeviceRemoved(device.get());
    }
    EXPECT_EQ(CallsOf("OnRenderRemoved").size(), 1u);
    // The first call came from the initial Add, the second from the waiting object taking over
    // within the same OnDeviceRemoved. The list therefore goes from one entry to one entry, and
    // subscribes grows from 1 to 2 without an unsubscribe in between.
    EXPECT_EQ(CallsOf("OnRenderAdded").size(), 2u);
    EXPECT_EQ(controller->GetRenderCount(), 1);
    EXPECT_EQ(controller->subscribes.size(), 2u);
    // When that one leaves too, nothing is left.
    {
        DlanAutoMutex global(&g_pStackLock);
        // again is local to this test, so it has to be taken off the list before the body ends.
        controller->OnDeviceRemoved(again.get());
    }
    EXPECT_EQ(CallsOf("OnRenderRemoved").size(), 2u);
    EXPECT_EQ(controller->GetSubscribedCount(), 0);
    EXPECT_EQ(controller->GetRenderCount(), 0);
    EXPECT_EQ(controller->subscribes.size(), 2u);
}

// Another device announcing the renderer's UDN (from another address) is
// not listed; when it goes, the renderer and its holder stay.
TEST_F(RendererTest, TwinLeavingTakesNothingOfTheRenderer)
{
    Add(device.get());
    ASSERT_EQ(controller->GetSubscribedCount(), 1);
    // Has the same text as the listed device, so only the object itself tells the two apart. A
    // removal that went by UDN would take the wrong one off the list.
    auto twin = MakeRenderer();
    Add(twin.get());
    EXPECT_EQ(controller->GetRenderCount(), 1);
    {
        DlanAutoMutex global(&g_pStackLock);
        controller->OnDeviceRemoved(twin.get());
    }
    EXPECT_TRUE(CallsOf("OnRenderRemoved").empty());
    EXPECT_EQ(controller->GetRenderCount(), 1);
    EXPECT_EQ(controller->GetSubscribedCount(), 1);
    uint32_t id = 0;
    // -2 means that a working holder exists already, so the twin's departure has not touched the
    // subscription.
    EXPECT_EQ(controller->Subscribe(kUdn.c_str(), &id), -2);

    // The renderer itself takes its holder along.
    {
        DlanAutoMutex global(&g_pStackLock);
        controller->OnDeviceRemoved(device.get());
    }
    EXPECT_EQ(CallsOf("OnRenderRemoved").size(), 1u);
    EXPECT_EQ(controller->GetSubscribedCount(), 0);
}

// The listed renderer goes while its UDN answers at another address: a
// host that follows moves hears that it moved, keeps it, and the new
// address is subscribed and takes the requests; any other host hears it
// leave and come back.
TEST_F(RendererTest, ARendererThatMovesIsFollowedToItsNewAddress)
{
    const bool follows[] = {true, false};
    for (const bool hostFollows : follows) {
        SCOPED_TRACE(hostFollows ? "host follows moves" : "host does not");
        // The fixture has run SetUp once already, but each round needs its own controller, so that
        // the number of subscribes starts at zero.
        SetUp();
        if (hostFollows) {
            // Whether this slot is filled decides which way the controller goes. The lambda
            // captures nothing, as it has to convert to a plain function pointer, and so it
            // records through Push. The controller made by SetUp was constructed before the slot
            // was set, hence the new one below.
            table.OnRenderMoved = [](YRGUPNP_MediaRenderDesc *r, void *) {
                Push({"OnRenderMoved", 0, T(r->szUDN) + "@" + T(r->szIpAddr), 0, "", 0});
                return 0;
            };
            controller.reset(new CapturingController());
            ASSERT_EQ(controller->Construct(&table), 0);
        }
        Add(device.get());
        RendererText there;
        there.address = "10.77.0.20";
        auto moved = MakeRenderer(there);
        Add(moved.get());
        // Still 1: the object at the new address is known but only waits while the first one is
        // listed.
        ASSERT_EQ(controller->subscribes.size(), 1u);
        {
            DlanAutoMutex global(&g_pStackLock);
            controller->OnDeviceRemoved(device.get());
        }
        if (hostFollows) {
            ASSERT_EQ(CallsOf("OnRenderMoved").size(), 1u);
            EXPECT_EQ(CallsOf("OnRenderMoved")[0].text, kUdn + "@10.77.0.20");
            EXPECT_TRUE(CallsOf("OnRenderRemoved").empty());
            EXPECT_EQ(CallsOf("OnRenderAdded").size(), 1u);
        } else {
            EXPECT_TRUE(CallsOf("OnRenderMoved").empty());
            EXPECT_EQ(CallsOf("OnRenderRemoved").size(), 1u);
            EXPECT_EQ(CallsOf("OnRenderAdded").size(), 2u);
        }
        // Either way the new address is the renderer now, subscribed anew.
        DeviceData *listed = nullptr;
        // The counts would look the same if the old object had stayed, so the pointer is compared.
        // Requests made with this UDN must from now on go to the new address.
        ASSERT_EQ(controller->FindDevice(kUdn.c_str(), &listed), 0);
        EXPECT_EQ(listed, moved.get());
        EXPECT_EQ(controller->GetRenderCount(), 1);
        EXPECT_EQ(controller->GetSubscribedCount(), 1);
        ASSERT_EQ(controller->subscribes.size(), 2u);
        EXPECT_EQ(controller->subscribes[1].service.rfind(kConnectionManagerPrefix, 0), 0u);
        // moved dies at the end of this round and the next SetUp replaces device, so the
        // controller has to release both now.
        controller->Shutdown();
        ClearCalls();
    }
}

TEST_F(RendererTest, DevicesThatAreNotReported)
{
    struct Row {
        const char *name;
        RendererText text;
        // How many renderers the controller lists, which is not the same as reporting them. Being
        // listed takes the exact MediaRenderer type and a RenderingControl service; being reported
        // and subscribed also takes a UDN that starts with the vendor prefix.
        int listed;
    };
    RendererText noRcs;
    noRcs.withRcs = false;
    RendererText caseType;
    caseType.deviceType = "urn:schemas-upnp-org:device:mediarenderer:1";
    RendererText server;
    server.deviceType = "urn:schemas-upnp-org:device:MediaServer:1";
    RendererText foreign;
    foreign.udn = "00000000-0000-0000-0000-000000000001";
    RendererText later;
    // Contains the complete prefix, but from position 1 on, so a search anywhere in the text would
    // wrongly accept it.
    later.udn = "x" + kUdn;
    const Row rows[] = {
        {"without RenderingControl", noRcs, 0},
        {"type in other case", caseType, 0},
        {"media server", server, 0},
        {"foreign UDN: listed, not reported", foreign, 1},
        {"prefix not at the start", later, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        auto d = MakeRenderer(row.text);
        Add(d.get());
        EXPECT_TRUE(CallsOf("OnRenderAdded").empty());
        EXPECT_TRUE(controller->subscribes.empty());
        EXPECT_EQ(controller->GetRenderCount(), row.listed);
        controller->Shutdown();
    }

    // Without the host's slot a renderer is neither reported nor subscribed.
    SetUp();
    table.OnRenderAdded = nullptr;
    controller.reset(new CapturingController());
    ASSERT_EQ(controller->Construct(&table), 0);
    Add(device.get());
    EXPECT_EQ(controller->GetRenderCount(), 1);
    EXPECT_TRUE(controller->subscribes.empty());
}

TEST_F(RendererTest, SubscribeRules)
{
    table.OnRenderAdded = nullptr; // subscribe by hand
    controller.reset(new CapturingController());
    ASSERT_EQ(controller->Construct(&table), 0);
    Add(device.get());
    uint32_t id = 0;
    EXPECT_EQ(controller->Subscribe(kUdn.c_str(), nullptr), -10200);
    EXPECT_EQ(controller->Subscribe("unknown", &id), -10200);
    // With nothing subscribed this counts as success and sends nothing.
    EXPECT_EQ(controller->UnSubscribe(kUdn.c_str()), 0);
    EXPECT_TRUE(controller->subscribes.empty());

    ASSERT_EQ(controller->Subscribe(kUdn.c_str(), &id), 0);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(controller->Subscribe(kUdn.c_str(), &id), -2);
    EXPECT_EQ(controller->GetSubscribedCount(), 1);

    // A request that cannot start leaves no holder.
    controller->UnSubscribe(kUdn.c_str());
    // The second Subscribe returned -2 before sending, so it adds no entry. Cancelling sends three
    // requests, although only one SUBSCRIBE went out before.
    ASSERT_EQ(controller->subscribes.size(), 4u); // SUBSCRIBE, then three unsubscribes
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(controller->subscribes[i].mode, 1);
    controller->subscribeResult = -10200;
    EXPECT_EQ(controller->Subscribe(kUdn.c_str(), &id), -10200);
    EXPECT_EQ(controller->GetSubscribedCount(), 0);

    // Shutdown cancels the standing subscription before its holder goes (the
    // control point would renew it for a deleted holder); nothing is listed
    // after it.
    controller->subscribeResult = 0;
    ASSERT_EQ(controller->Subscribe(kUdn.c_str(), &id), 0);
    // Six entries by now: the four above, the SUBSCRIBE that failed to start and the one that
    // worked. Shutdown may add exactly one, the cancelling of ConnectionManager.
    size_t before = controller->subscribes.size();
    controller->Shutdown();
    EXPECT_EQ(controller->GetSubscribedCount(), 0);
    ASSERT_EQ(controller->subscribes.size(), before + 1);
    EXPECT_EQ(controller->subscribes.back().service.rfind(kConnectionManagerPrefix, 0), 0u);
    EXPECT_EQ(controller->subscribes.back().mode, 1);
    EXPECT_TRUE(CallsOf("OnRenderRemoved").empty());
    EXPECT_EQ(controller->Subscribe(kUdn.c_str(), &id), -10200);
}

TEST_F(RendererTest, FailedConnectionManagerSubscriptionIsReportedAndReplaced)
{
    Add(device.get());
    ASSERT_EQ(controller->subscribes.size(), 1u);
    Service *cms = FindService(device.get(), kConnectionManagerPrefix);
    uint32_t firstId = controller->GetUpdateId(cms);
    // The host passed along with the SUBSCRIBE is the holder itself, so calling it has the same
    // effect as the control point reporting the outcome.
    MSubscriberHost *holder = controller->subscribes[0].host;
    {
        DlanAutoMutex global(&g_pStackLock);
        holder->OnSubscribeFailed(cms); // the holder stays alive in its own callback
    }
    auto reports = CallsOf("OnRenderSubscribed");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].text, "000");
    EXPECT_EQ(reports[0].udn, kUdn);
    EXPECT_EQ(reports[0].handle, firstId);
    // The failed holder still counts and is not removed by its own report. It goes when the next
    // Subscribe puts a new one in its place.
    EXPECT_EQ(controller->GetSubscribedCount(), 1);

    uint32_t id = 0;
    // Returns 0 and not -2, since a holder whose ConnectionManager subscription failed does not
    // block a new attempt. The count stays at 1, so the new holder takes the old one's place, and
    // it has an update id of its own.
    ASSERT_EQ(controller->Subscribe(kUdn.c_str(), &id), 0);
    EXPECT_NE(id, firstId);
    EXPECT_EQ(controller->GetSubscribedCount(), 1);
    EXPECT_EQ(controller->subscribes.size(), 2u);
    EXPECT_EQ(controller->GetUpdateId(cms), id);
    // A working holder is not replaced.
    EXPECT_EQ(controller->Subscribe(kUdn.c_str(), &id), -2);
}

// The host may subscribe again from the report of the failure itself: the
// failed holder is inside its own callback then and must survive it.
CapturingController *g_resubscriber = nullptr;

TEST_F(RendererTest, ResubscribeFromInsideTheFailureReport)
{
    // A plain function pointer again, so the controller is reached through the global
    // g_resubscriber. Subscribe is called here while the failed holder's OnSubscribeFailed is
    // still on the stack and the test thread already holds the stack lock.
    table.OnRenderSubscribed = [](YRGUPNP_MediaRenderDesc *r, int32_t, int32_t, int32_t, uint32_t, void *) {
        uint32_t id = 0;
        // The elements of a braced list are evaluated from left to right, so Subscribe has filled
        // in id before the last element reads it. As ordinary function arguments they would have
        // no such order.
        Push({"resubscribe", g_resubscriber->Subscribe(r->szUDN, &id), "", 0, T(r->szUDN), id});
        return 0;
    };
    controller.reset(new CapturingController());
    ASSERT_EQ(controller->Construct(&table), 0);
    // Must point at the controller just built, not at the one from SetUp, which the reset above
    // has destroyed.
    g_resubscriber = controller.get();
    Add(device.get());
    ASSERT_EQ(controller->subscribes.size(), 1u);
    Service *cms = FindService(device.get(), kConnectionManagerPrefix);
    {
        DlanAutoMutex global(&g_pStackLock);
        controller->subscribes[0].host->OnSubscribeFailed(cms);
    }
    auto again = CallsOf("resubscribe");
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].result, 0);
    EXPECT_EQ(controller->subscribes.size(), 2u);
    // Only the new holder counts, although the failed one cannot be deleted before its callback
    // has returned.
    EXPECT_EQ(controller->GetSubscribedCount(), 1);
    EXPECT_EQ(controller->GetUpdateId(cms), again[0].handle);
    // The retired holder goes with the next change of the lists.
    EXPECT_EQ(controller->UnSubscribe(kUdn.c_str()), 0);
    EXPECT_EQ(controller->GetSubscribedCount(), 0);
    // The controller goes away in TearDown, and the global must not keep pointing at it.
    g_resubscriber = nullptr;
}

TEST_F(RendererTest, AcceptedSubscriptionIsNotReported)
{
    Add(device.get());
    Service *cms = FindService(device.get(), kConnectionManagerPrefix);
    {
        DlanAutoMutex global(&g_pStackLock);
        // The cast relies on the controller passing a CSubscribedRender as the subscriber host. It
        // is needed because GetCmsState is asked for below.
        auto *holder = static_cast<CSubscribedRender *>(controller->subscribes[0].host);
        UTaskManager manager;
        // Made by hand, as no SUBSCRIBE is ever answered here. It is given the local manager and
        // is therefore deleted while that still exists. The holder's state is read only
        // afterwards, so it must not depend on the subscriber.
        EventSubscriber *subscriber = EventSubscriber::New(&manager, cms, "uuid:s", 1800, nullptr);
        ASSERT_NE(subscriber, nullptr);
        holder->OnSubscribed(subscriber);
        delete subscriber;
        manager.DeleteAll();
        EXPECT_EQ(holder->GetCmsState(), CSubscribedRender::kSubscribed);
    }
    // Success changes the holder's state without a word to the host. The slot is used for
    // failures, as FailedConnectionManagerSubscriptionIsReportedAndReplaced shows.
    EXPECT_TRUE(CallsOf("OnRenderSubscribed").empty());
}

TEST(RendererRecords, CopyAndFreeDeviceRecords)
{
    auto device = MakeRenderer();
    YRGUPNP_MediaRenderDesc record;
    // A null parameter gives -10201 here, not the -10200 with which the request calls refuse
    // theirs.
    EXPECT_EQ(EqoRenderController::copyDeviceToRenderDesc(nullptr, &record), -10201);
    EXPECT_EQ(EqoRenderController::copyDeviceToRenderDesc(device.get(), nullptr), -10201);
    ASSERT_EQ(EqoRenderController::copyDeviceToRenderDesc(device.get(), &record), 0);
    EXPECT_STREQ(record.szSerialNumber, ""); // absent: empty, never null
    // Unlike the serial number, this may be null, so a reader of the record has to check it before
    // use.
    EXPECT_EQ(record.szModelDescription, nullptr);
    EXPECT_STREQ(record.szIpAddr, "10.77.0.9");
    // The record holds memory of its own after a successful copy and has to be given back through
    // this call.
    EqoRenderController::freeRenderDesc(&record);

    const std::string prefix = CtrlPoint::kVendorUuidPrefix;
    std::string upper = prefix;
    for (char &ch : upper)
        ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(EqoRenderController::HasVendorPrefix((upper + "-000000000001").c_str()));
    EXPECT_FALSE(EqoRenderController::HasVendorPrefix(("0" + prefix).c_str()));
    // The prefix is longer than 22 characters, so this text is cut short and must not match,
    // although it agrees in every character it has.
    EXPECT_FALSE(EqoRenderController::HasVendorPrefix(prefix.substr(0, 22).c_str()));
    EXPECT_FALSE(EqoRenderController::HasVendorPrefix(nullptr));

    // The same rule that reads CurrentMute in an answer: letter case does not matter, and null
    // counts as false.
    EXPECT_EQ(EqoRenderController::StringToBool("True"), 1);
    EXPECT_EQ(EqoRenderController::StringToBool("no"), 0);
    EXPECT_EQ(EqoRenderController::StringToBool(nullptr), 0);
    EXPECT_EQ(EqoRenderController::Create(nullptr), nullptr);
}

} // namespace

// Defined in C, so it reports the sizes as a C compiler lays the structures out. The number
// selects the value, and its meaning has to stay the same on both sides.
extern "C" size_t RendererRecordsSizeFromC(int which);

TEST(RendererRecords, CAndCppAgreeOnTheLayout)
{
    EXPECT_EQ(RendererRecordsSizeFromC(0), sizeof(RenderCallbackTable));
    EXPECT_EQ(RendererRecordsSizeFromC(1), sizeof(YRGUPNP_MediaRenderDesc));
    // The offset of a member behind the slots is checked as well as the size: a slot missing on
    // one side could be hidden in the total by padding or by another member.
    EXPECT_EQ(RendererRecordsSizeFromC(2), offsetof(RenderCallbackTable, pUserData));
    EXPECT_EQ(RendererRecordsSizeFromC(3), sizeof(UpnpEventRecord));
    EXPECT_EQ(RendererRecordsSizeFromC(4), sizeof(PresentItem));
}
