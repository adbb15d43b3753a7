// The hosted-device suites' own device: a root device with two services
// made from SCPD text (a content directory and a rendering control), one
// service shown only to Windows Media Connect clients, icon files, and
// actions that answer, fail, or answer later through the resume list. An
// announce task that keeps its datagrams instead of sending them lets the
// suites read the exact SSDP texts, and cards of the suite's own making let
// them choose the networks its addresses are in; the working addresses a
// suite gives the stack go with the object that gave them.
#ifndef VELTO_TESTS_UPNP_HOSTEDTESTDEVICE_H
#define VELTO_TESTS_UPNP_HOSTEDTESTDEVICE_H

#include <arpa/inet.h>

#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "baseutility/bundle.h"
#include "baseutility/umemorystream.h"
#include "netif/workingipaddrmanager.h"
#include "timer/threadtimer.h"
#include "upnp/description/action.h"
#include "upnp/device/deviceinst.h"
#include "upnp/description/service.h"
#include "upnp/device/ssdpdeviceannouncetask.h"
#include "upnp/description/statevariable.h"

namespace hostedtest
{

// Gives the suites a device whose parts they control from SCPD text to datagrams. Starting the
// device, or Prepare without its tasks, runs SetupServices, which builds the services through
// MakeService; control requests then arrive in OnAction, which answers from state variables and
// leaves traces in public fields. RecordingAnnounce overrides the two points where announcing
// meets the system, the lookup of cards and the sending, and Take hands over what it kept. Device
// state is guarded by the global stack lock, the kept datagrams by a mutex of their own. Both
// derived classes stop their work in their destructors, while their overrides and fields still
// exist.
inline std::string S(const UString &s)
{
    return s.c_str() ? s.c_str() : "";
}
inline std::string S(const UString *s)
{
    return s ? S(*s) : "<none>";
}

// Held without a "uuid:" prefix; the same text goes to the device and into the URLs of its
// services.
constexpr char kUdn[] = "5e1f0b7a-2c3d-4e5f-8a9b-0c1d2e3f4a5b";
constexpr char kDeviceType[] = "urn:schemas-upnp-org:device:MediaServer:1";
constexpr char kDirectoryType[] = "urn:schemas-upnp-org:service:ContentDirectory:1";
constexpr char kRenderingType[] = "urn:schemas-upnp-org:service:RenderingControl:1";
constexpr char kRegistrarType[] = "urn:microsoft.com:service:X_MS_MediaReceiverRegistrar:1";

constexpr char kDirectoryScpd[] = R"(<?xml version="1.0"?>
<scpd xmlns="urn:schemas-upnp-org:service-1-0">
  <specVersion><major>1</major><minor>0</minor></specVersion>
  <actionList>
    <action><name>Browse</name><argumentList>
      <argument><name>ObjectID</name><direction>in</direction><relatedStateVariable>A_ARG_TYPE_ObjectID</relatedStateVariable></argument>
      <argument><name>BrowseFlag</name><direction>in</direction><relatedStateVariable>A_ARG_TYPE_BrowseFlag</relatedStateVariable></argument>
      <argument><name>Result</name><direction>out</direction><relatedStateVariable>A_ARG_TYPE_Result</relatedStateVariable></argument>
    </argumentList></action>
    <action><name>Slow</name><argumentList>
      <argument><name>Result</name><direction>out</direction><relatedStateVariable>A_ARG_TYPE_Result</relatedStateVariable></argument>
    </argumentList></action>
  </actionList>
  <serviceStateTable>
    <stateVariable sendEvents="yes"><name>SystemUpdateID</name><dataType>ui4</dataType></stateVariable>
    <stateVariable sendEvents="no"><name>A_ARG_TYPE_ObjectID</name><dataType>string</dataType></stateVariable>
    <stateVariable sendEvents="no"><name>A_ARG_TYPE_BrowseFlag</name><dataType>string</dataType></stateVariable>
    <stateVariable sendEvents="no"><name>A_ARG_TYPE_Result</name><dataType>string</dataType></stateVariable>
  </serviceStateTable>
</scpd>)";

// Volume is not evented itself, so a change to it reaches subscribers through LastChange. The two
// Fail actions have no arguments, and OnAction tells them apart by name.
constexpr char kRenderingScpd[] = R"(<?xml version="1.0"?>
<scpd xmlns="urn:schemas-upnp-org:service-1-0">
  <specVersion><major>1</major><minor>0</minor></specVersion>
  <actionList>
    <action><name>GetVolume</name><argumentList>
      <argument><name>CurrentVolume</name><direction>out</direction><relatedStateVariable>Volume</relatedStateVariable></argument>
    </argumentList></action>
    <action><name>SetVolume</name><argumentList>
      <argument><name>DesiredVolume</name><direction>in</direction><relatedStateVariable>Volume</relatedStateVariable></argument>
    </argumentList></action>
    <action><name>Fail</name></action>
    <action><name>FailOwn</name></action>
  </actionList>
  <serviceStateTable>
    <stateVariable sendEvents="yes"><name>LastChange</name><dataType>string</dataType></stateVariable>
    <stateVariable sendEvents="no"><name>Volume</name><dataType>ui2</dataType></stateVariable>
  </serviceStateTable>
</scpd>)";

// With no evented variable in its table, this service refuses subscriptions.
constexpr char kRegistrarScpd[] = R"(<?xml version="1.0"?>
<scpd xmlns="urn:schemas-upnp-org:service-1-0">
  <specVersion><major>1</major><minor>0</minor></specVersion>
  <actionList><action><name>IsAuthorized</name></action></actionList>
  <serviceStateTable>
    <stateVariable sendEvents="no"><name>A_ARG_TYPE_DeviceID</name><dataType>string</dataType></stateVariable>
  </serviceStateTable>
</scpd>)";

// Returns a service the caller owns, or null if making it, setting its URLs or reading its SCPD
// fails. The stream is needed only during SetSCPDXML and is deleted on both paths. The checks run
// left to right, so a null service is not called, and deleting it does nothing.
inline Service *MakeService(DeviceData *device, const char *type, const char *id, const char *name,
                            const char *scpd)
{
    Service *s = Service::New(device, type, id);
    UMemoryStream *in = UMemoryStream::NewCopy(scpd, static_cast<int32_t>(std::strlen(scpd)));
    if (!s || s->InitURLs(name, kUdn) != 0 || s->SetSCPDXML(in) != 0) {
        delete in;
        delete s;
        return nullptr;
    }
    delete in;
    return s;
}

// Everything the timer thread also touches is read under the global stack
// lock: actions run there.
class TestDevice : public DeviceInst
{
public:
    struct IconFile {
        std::string path;
        std::string mime;
    };

    explicit TestDevice(const char *friendlyName = "Living Room")
        : DeviceInst("/desc.xml", kUdn, kDeviceType, friendlyName, 0, 1)
    {
        manufacturer.Construct("Velto tests");
        modelName.Construct("Test Server");
    }
    // Stopping here, and not leaving it to the base destructor, matters because a call to a
    // virtual method such as OnAction would by then no longer reach this class, and the fields
    // below would be gone.
    ~TestDevice() override { Stop(); }

    void AddIconFile(const std::string &path, const std::string &mime)
    {
        // The icon and its MIME type are kept in two lists that SetupIcons pairs by index, so an
        // icon added without this method would shift the pairing.
        AddIcon(path.c_str(), 48, 48, 24);
        iconMimes.push_back(mime);
    }

    // Services and description URL as Start makes them, without any task.
    void Prepare(const char *address, uint16_t port)
    {
        SetupServices(this);
        descriptionUrl.SetHost(address);
        descriptionUrl.SetPort(port);
    }
    void UseSender(SsdpSender *sender) { SetAnnounceSender(sender); }

    int32_t SetupServices(DeviceData *device) override
    {
        Service *directory = MakeService(device, kDirectoryType, "urn:upnp-org:serviceId:ContentDirectory",
                                         "ContentDirectory", kDirectoryScpd);
        Service *rendering = MakeService(device, kRenderingType, "urn:upnp-org:serviceId:RenderingControl",
                                         "RenderingControl", kRenderingScpd);
        Service *registrar =
            MakeService(device, kRegistrarType, "urn:microsoft.com:serviceId:X_MS_MediaReceiverRegistrar",
                        "X_MS_MediaReceiverRegistrar", kRegistrarScpd);
        // Nothing is added until all three services exist. The registrar goes into wmcServices and
        // not through AddService, which keeps it apart from the services that other clients see.
        if (!directory || !rendering || !registrar || AddService(directory) != 0 ||
            AddService(rendering) != 0 || wmcServices.Add(registrar) != 0)
            return -10200;
        directory->SetStateVariableValue("SystemUpdateID", "7");
        rendering->SetStateVariableValue("Volume", "42");
        return 0;
    }

    int32_t SetupIcons() override
    {
        for (int32_t i = 0; i < GetIconFiles().GetSize(); ++i)
            PublishIcon(*static_cast<Icon *>(GetIconFiles().GetAt(i)),
                        iconMimes[static_cast<size_t>(i)].c_str());
        return 0;
    }

    // Returning 0 means the out arguments are set, -10903 puts the answer off, and -10200 is a
    // failure. Fail, IsAuthorized and names not handled here run through to the last line.
    int32_t OnAction(Action *action, UHttpRequestContext *, Bundle *resumeList) override
    {
        const std::string name = S(action->GetName());
        // Counts calls and not requests: a Slow that is put off and then resumed adds 2.
        ++actionCalls;
        if (name == "Browse") {
            UString id;
            action->GetArgumentValue("ObjectID", id);
            lastObjectId = S(id);
            return action->SetArgumentValue("Result", "<DIDL-Lite/>");
        }
        if (name == "Slow") {
            // On the first call the resume list is kept for the test and the answer is put off.
            // Once the test has set released, the next call for the same action skips this block
            // and sets "late".
            if (!released) {
                deferred = resumeList;
                return -10903;
            }
            return action->SetArgumentValue("Result", "late");
        }
        Service *rendering = action->GetService();
        if (name == "GetVolume")
            return action->SetArgumentValue("CurrentVolume",
                                            S(rendering->FindStateVariable("Volume")->GetValue()).c_str());
        if (name == "SetVolume") {
            UString value;
            action->GetArgumentValue("DesiredVolume", value);
            return ChangeVolume(rendering, S(value).c_str());
        }
        // Only the error differs from Fail: code 718 and its text are set, then the same -10200 is
        // returned.
        if (name == "FailOwn")
            action->SetError(718, "Own failure");
        return -10200;
    }

    // A state change that goes out as a LastChange event.
    static int32_t ChangeVolume(Service *rendering, const char *value)
    {
        if (rendering->SetStateVariableValue("Volume", value) != 0)
            return -10200;
        // The value has to be stored before this point, because the event text is made from the
        // variables in this list as they stand.
        UPtrArray changed;
        changed.Add(rendering->FindStateVariable("Volume"));
        int32_t rc = rendering->UpdateLastChange(changed);
        changed.RemoveAll();
        return rc;
    }

    // Index 0 is the content directory and 1 the rendering control, in the order SetupServices
    // adds them; the registrar is not reachable this way.
    Service *ServiceAt(int i) const { return static_cast<Service *>(GetServices().GetAt(i)); }

    std::vector<std::string> iconMimes;
    int actionCalls = 0;
    std::string lastObjectId;
    bool released = false;
    // Null until Slow has been put off once. The device just remembers the list and does not
    // delete it.
    Bundle *deferred = nullptr;
};

// The working addresses the stack is given, in order, as its interface
// monitor gives them; gone with the object.
struct WorkingAddresses {
    explicit WorkingAddresses(const std::vector<std::string> &addresses)
    {
        DlanAutoMutex guard(&g_pStackLock);
        for (const std::string &a : addresses)
            WorkingIpAddrManager::Instance().Add(a.c_str());
    }
    ~WorkingAddresses()
    {
        // Clear empties the whole list and not just what this object added, so with two of these
        // alive the first to go takes the other's addresses too.
        DlanAutoMutex guard(&g_pStackLock);
        WorkingIpAddrManager::Instance().Clear();
    }
};

// An announce task that keeps every datagram it would send.
class RecordingAnnounce : public SsdpDeviceAnnounceTask
{
public:
    struct Datagram {
        std::string text;
        std::string host;
        uint16_t port;
        std::string through; // the local address whose interface it leaves by; empty: none chosen
    };
    RecordingAnnounce(DeviceInst *device, uint32_t interval) : SsdpDeviceAnnounceTask(device, interval, 1900)
    {
    }
    // SendBytes uses the mutex and the list of this class, so the task has to be stopped before
    // they are destroyed.
    ~RecordingAnnounce() override { Stop(); }

    // Swapping under the mutex empties the list, so a datagram is handed out once and a second
    // call gives just what was sent since.
    std::vector<Datagram> Take()
    {
        std::lock_guard<std::mutex> guard(mutex);
        std::vector<Datagram> out;
        out.swap(sent);
        return out;
    }

    // The card and prefix length of each address, in place of the system's
    // interfaces; an address left out is on no card.
    struct Card {
        // Addresses with the same number are on the same card. The prefix is a bit count from 0 to
        // 32.
        uint32_t card;
        int prefix;
    };
    // Unset and empty differ: unset asks the base class about the real interfaces, while an empty
    // map puts each address on no card.
    std::optional<std::map<std::string, Card>> cards;

protected:
    std::vector<CardAddress> CardsOf(const std::vector<std::string> &addresses) override
    {
        if (!cards)
            return SsdpDeviceAnnounceTask::CardsOf(addresses);
        std::vector<CardAddress> out;
        for (const std::string &a : addresses) {
            const auto found = cards->find(a);
            in_addr ip = {};
            // Addresses missing from the map, or that are not IPv4 text, are left out of the
            // result, which can therefore be shorter than the input but keeps its order.
            if (found == cards->end() || inet_pton(AF_INET, a.c_str(), &ip) != 1)
                continue;
            // A prefix of 24 shifts by 8 and gives 0xFFFFFF00. 0 is handled apart because shifting
            // a 32-bit value by 32 is undefined. The address is stored in host order so that it
            // lines up with this mask.
            const uint32_t mask = found->second.prefix == 0 ? 0 : ~0u << (32 - found->second.prefix);
            out.push_back({a, {ntohl(ip.s_addr), mask, found->second.card}});
        }
        return out;
    }

    int32_t SendBytes(const UMemoryStream &bytes, const char *host, uint16_t port,
                      const char *through) override
    {
        // The task sends while the test may be in Take, so both use the mutex. The bytes are
        // copied by length, which keeps them past the life of the stream, and a null interface
        // address becomes "". The 0 returned reports success to the task.
        std::lock_guard<std::mutex> guard(mutex);
        const UBuffer &b = bytes.GetBuffer();
        sent.push_back(
            {std::string(reinterpret_cast<const char *>(b.GetData()), static_cast<size_t>(b.GetSize())), host,
             port, through ? through : ""});
        return 0;
    }

private:
    std::mutex mutex;
    std::vector<Datagram> sent;
};

} // namespace hostedtest

#endif
