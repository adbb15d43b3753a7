/*
 * Finds devices by SSDP, fetches their descriptions, tells listeners when a device is complete or
 * gone, and hands actions, subscriptions and events to control. An announcement passes through
 * ProcessSsdpMessage to InspectDevice, which lists the device and starts a fetch; the
 * description's answer starts the SCPD fetches, and the last of those brings OnDeviceAdded. Listed
 * devices leave through RemoveDevice, reached by byebye, housekeeping or stop. The lists hold bare
 * pointers guarded by the control-point lock; whoever also needs the global stack lock takes that
 * one first.
 */
#include "upnp/controlpoint/controlpoint.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "baseutility/logprinter.h"
#include "baseutility/uhttpmessage.h"
#include "baseutility/umemorystream.h"
#include "baseutility/upnpresult.h"
#include "baseutility/uxml.h"
#include "netif/localsubnet.h"
#include "netif/workingipaddrmanager.h"
#include "platform_dependence/posix/mos.h"
#include "platform_dependence/posix/msocket.h"
#include "timer/threadtimer.h"
#include "upnp/controlpoint/ctrlpointgetdescriptiontask2.h"
#include "upnp/controlpoint/ctrlpointgetscpdtask2.h"
#include "upnp/controlpoint/ctrlpointprobetask.h"
#include "upnp/controlpoint/devicepeercheck.h"
#include "upnp/controlpoint/housekeepingtask.h"
#include "upnp/controlpoint/mctrlpointlistener.h"
#include "upnp/description/device.h"
#include "upnp/description/service.h"
#include "upnp/ssdp/ssdpconstants.h"
#include "upnp/ssdp/ssdplistentask.h"
#include "upnp/ssdp/ssdpsearchtask.h"
#include "upnp/ssdp/upnpmessagehelper.h"

namespace
{

int64_t NowMs()
{
    return MGetTime() * 1000;
}

// Compares addresses only and never reads the item, so it may be asked about a pointer whose
// object is already gone.
bool Listed(const UPtrArray &list, const void *item)
{
    for (int32_t i = 0; i < list.GetSize(); ++i) {
        if (list.GetAt(i) == item)
            return true;
    }
    return false;
}

// Lowercases copies of both texts. A copy that cannot be made counts as a mismatch, so under
// memory shortage a lookup misses rather than returning the wrong device.
bool EqualNoCase(const char *a, const char *b)
{
    UString x, y;
    if (x.Construct(a) != 0 || y.Construct(b) != 0 || x.ToLowercase() != 0 || y.ToLowercase() != 0)
        return false;
    return std::strcmp(TextOf(x), TextOf(y)) == 0;
}

// The control-point lock, taken for a scope.
class CpLock
{
public:
    // Scopes nest: Stop holds this lock while RemoveDevice and the list helpers take it again, so
    // it must be re-entrant for the thread that owns it.
    explicit CpLock(UseKernelObject *lock) : held(lock), guard(&held) {}

private:
    // Must stay above guard: members are initialised in declaration order, and guard receives the
    // address of this pointer.
    UseKernelObject *held;
    DlanAutoMutex guard;
};

// The version number is left off, so that the text fits version 1 and version 2 of a service
// alike. FetchAvServiceDescriptions counts failures against a literal 4, which has to change with
// this table.
const char *const kAvServicePrefixes[] = {
    "urn:schemas-upnp-org:service:ContentDirectory:",
    "urn:schemas-upnp-org:service:AVTransport:",
    "urn:schemas-upnp-org:service:ConnectionManager:",
    "urn:schemas-upnp-org:service:RenderingControl:",
};

// Prefix tests without a version; MediaRender also covers the standard MediaRenderer types. Case
// counts here, unlike in the UDN and URL comparisons of FindDevice.
bool IsAvDeviceType(const UString &type)
{
    return type.StartsWithAt("urn:schemas-upnp-org:device:MediaServer", false, 0) == 1 ||
           type.StartsWithAt("urn:schemas-upnp-org:device:MediaRender", false, 0) == 1;
}

// Searches the device's services and then each embedded device in turn. One service still fetching
// anywhere in the tree is enough to hold back OnDeviceAdded for the root.
bool AnyScpdPending(const DeviceData &device)
{
    const UPtrArray &services = device.GetServices();
    for (int32_t i = 0; i < services.GetSize(); ++i) {
        if (static_cast<const Service *>(services.GetAt(i))->GetScpdState() == Service::kScpdFetching)
            return true;
    }
    const UPtrArray &embedded = device.GetEmbeddedDevices();
    for (int32_t i = 0; i < embedded.GetSize(); ++i) {
        if (AnyScpdPending(*static_cast<const DeviceData *>(embedded.GetAt(i))))
            return true;
    }
    return false;
}

// A copy of the list, so that a listener which adds or removes listeners inside its callback does
// not disturb the loop that is calling it.
std::vector<MCtrlPointListener *> Snapshot(const UPtrArray &listeners)
{
    std::vector<MCtrlPointListener *> out;
    for (int32_t i = 0; i < listeners.GetSize(); ++i)
        out.push_back(static_cast<MCtrlPointListener *>(listeners.GetAt(i)));
    return out;
}

} // namespace

CtrlPoint::CtrlPoint() : control(taskManager, this, listeners, nullptr, this) {}

CtrlPoint::~CtrlPoint()
{
    {
        DlanAutoMutex global(&g_pStackLock);
        CpLock lock(this);
        StopLocked();
        // Actions that Stop took back and has not answered yet go unheard:
        // the listeners let go of the control point before it is deleted.
        taskManager.DeleteAll();
        control.DropDiscardedActions();
    }
    for (int32_t i = seen.GetSize() - 1; i >= 0; --i)
        delete static_cast<StringPair *>(seen.GetAt(i));
    for (int32_t i = workingAddresses.GetSize() - 1; i >= 0; --i)
        delete static_cast<UString *>(workingAddresses.GetAt(i));
}

// ------------------------------------------------------------ life

int32_t CtrlPoint::Start(uint16_t port)
{
    DlanAutoMutex global(&g_pStackLock);
    CpLock lock(this);
    ssdpPort = port;
    // The receiver comes first because it binds the event port, and control must know the bound
    // port before any subscription is made.
    auto *receiver = new (std::nothrow) HttpEventListenerTask(this, HttpEventListenerTask::kControlPointPort);
    if (receiver) {
        taskManager.Visit(receiver, nullptr, kEventReceiverPeriodMs);
        eventPort = static_cast<uint16_t>(receiver->GetPort());
    }
    // Subscriptions name the port actually bound (the preferred one may be
    // taken).
    control.SetEventPort(eventPort);
    lastHouseKeeping = static_cast<uint64_t>(NowMs());
    if (auto *housekeeping = new (std::nothrow) HouseKeepingTask(this))
        taskManager.Visit(housekeeping, nullptr, kHouseKeepingPeriodMs);
    WorkingIpAddrManager &manager = WorkingIpAddrManager::Instance();
    // Listening starts before the present addresses are read, so one that appears in between is
    // not missed; if it then shows up twice, OnIfIpAdded ignores the repeat.
    manager.AddListener(this);
    std::vector<std::string> addresses;
    for (int32_t i = 0; i < manager.GetIpAddrList().GetSize(); ++i)
        addresses.emplace_back(TextOf(static_cast<const UString *>(manager.GetIpAddrList().GetAt(i))));
    for (const std::string &a : addresses)
        OnIfIpAdded(a.c_str());
    return 0;
}

int32_t CtrlPoint::Stop()
{
    // The tasks are deleted here, so no run of theirs may be under way: the
    // global stack lock first, then the control-point lock (the stack's one
    // lock order).
    DlanAutoMutex global(&g_pStackLock);
    CpLock lock(this);
    return StopLocked();
}

// Both locks must be held by the caller. Tasks go before the devices, because fetches and probes
// carry device pointers and could otherwise run against freed ones. The lists end up empty, so a
// second call finds nothing to free.
int32_t CtrlPoint::StopLocked()
{
    // The invoke tasks would delete the actions they still hold unanswered:
    // taken back first, answered once the tasks are gone.
    control.DiscardActions();
    taskManager.DeleteAll();
    firstSteps.RemoveAll();
    probed.RemoveAll();
    lastProbes.clear();
    // A subscription's timer renews through this object: none may outlive
    // the stop.
    control.CancelSubscriptions();
    ssdpListenTask = nullptr;
    ssdpSearchTask = nullptr;
    for (int32_t i = seen.GetSize() - 1; i >= 0; --i)
        delete static_cast<StringPair *>(seen.GetAt(i));
    seen.RemoveAll();
    for (int32_t i = devices.GetSize() - 1; i >= 0; --i) {
        // RemoveDevice can take embedded devices off the list as well, leaving i past the end.
        // With i at 3 and two entries left, i becomes 2 and the loop's own step brings it to 1,
        // the last entry.
        if (i >= devices.GetSize()) {
            i = devices.GetSize();
            continue;
        }
        auto *d = static_cast<DeviceData *>(devices.GetAt(i));
        RemoveDevice(&d);
    }
    devices.RemoveAll();
    toBeDeleted.RemoveAll();
    control.DeleteCancelledTasks();
    for (int32_t i = workingAddresses.GetSize() - 1; i >= 0; --i)
        delete static_cast<UString *>(workingAddresses.GetAt(i));
    workingAddresses.RemoveAll();
    WorkingIpAddrManager::Instance().RemoveListener(this);
    control.StartDiscardedReport();
    return 0;
}

int32_t CtrlPoint::AddListener(MCtrlPointListener *listener)
{
    if (!listener)
        return UPNP_E_GENERAL;
    CpLock lock(this);
    // A second add of the same listener succeeds without a second entry, so each event reaches it
    // once and one RemoveListener is enough.
    for (int32_t i = 0; i < listeners.GetSize(); ++i) {
        if (listeners.GetAt(i) == listener)
            return 0;
    }
    return listeners.Add(listener) == 0 ? 0 : UPNP_E_GENERAL;
}

int32_t CtrlPoint::RemoveListener(MCtrlPointListener *listener)
{
    CpLock lock(this);
    for (int32_t i = 0; i < listeners.GetSize(); ++i) {
        if (listeners.GetAt(i) == listener) {
            listeners.RemoveAt(i);
            return 0;
        }
    }
    return UPNP_E_GENERAL;
}

SsdpListenTask *CtrlPoint::GetSsdpListenTask()
{
    // A task can have ended and been deleted without this pointer being cleared. Contains is asked
    // before the pointer is handed out, so a caller gets a task that is still managed, or null.
    return ssdpListenTask && taskManager.Contains(ssdpListenTask) ? ssdpListenTask : nullptr;
}

SsdpSearchTask *CtrlPoint::GetSsdpSearchTask()
{
    return ssdpSearchTask && taskManager.Contains(ssdpSearchTask) ? ssdpSearchTask : nullptr;
}

// ------------------------------------------------------------ addresses

int32_t CtrlPoint::OnIfIpAdded(const char *address)
{
    if (!address)
        return UPNP_E_MISSING_ARGUMENT;
    CpLock lock(this);
    for (int32_t i = 0; i < workingAddresses.GetSize(); ++i) {
        if (std::strcmp(TextOf(static_cast<UString *>(workingAddresses.GetAt(i))), address) == 0)
            return 0;
    }
    UString *copy = UString::New(address);
    if (!copy || workingAddresses.Add(copy) != 0) {
        delete copy;
        return UPNP_E_GENERAL;
    }
    // One listen task serves all addresses: the first address creates it, later ones only add a
    // multicast membership.
    if (!GetSsdpListenTask()) {
        auto *task = new (std::nothrow) SsdpListenTask(ssdpPort);
        if (!task)
            return UPNP_E_GENERAL;
        task->AddListener(this);
        if (taskManager.Visit(task, nullptr, kSsdpListenPeriodMs) != 0) {
            delete task;
            return UPNP_E_GENERAL;
        }
        ssdpListenTask = task;
    }
    ssdpListenTask->AddMultcaseMembership(address);
    // A running search is restarted, so the new network is asked too without a second search task
    // beside the first.
    if (SsdpSearchTask *search = GetSsdpSearchTask()) {
        search->Restart();
        return 0;
    }
    UUrl group;
    if (group.Construct(kSsdpGroup, ssdpPort, "*", "", "") != 0) {
        UPNP_LOG_ERROR("failed to construct url");
        return UPNP_E_GENERAL;
    }
    return Discover(&group, "upnp:rootdevice", 4) == 0 ? 0 : UPNP_E_GENERAL;
}

int32_t CtrlPoint::OnIfIpRemoved(const char *address)
{
    if (!address)
        return UPNP_E_MISSING_ARGUMENT;
    CpLock lock(this);
    bool removed = false;
    for (int32_t i = 0; i < workingAddresses.GetSize(); ++i) {
        auto *s = static_cast<UString *>(workingAddresses.GetAt(i));
        if (std::strcmp(TextOf(s), address) == 0) {
            workingAddresses.RemoveAt(i);
            delete s;
            removed = true;
            break;
        }
    }
    if (!removed)
        return 0;
    // Other addresses still work, so the shared listen task stays and only gives up this
    // membership.
    if (workingAddresses.GetSize() > 0) {
        if (SsdpListenTask *listen = GetSsdpListenTask())
            listen->DropMultcaseMembership(address);
        return 0;
    }
    // That was the last address, so both SSDP tasks go, taken from the manager before the delete.
    // Devices already listed are left to their leases, and the next OnIfIpAdded creates both tasks
    // anew.
    if (SsdpSearchTask *search = GetSsdpSearchTask()) {
        taskManager.RemoveTask(search);
        delete search;
    }
    ssdpSearchTask = nullptr;
    if (SsdpListenTask *listen = GetSsdpListenTask()) {
        taskManager.RemoveTask(listen);
        delete listen;
    }
    ssdpListenTask = nullptr;
    return 0;
}

// ------------------------------------------------------------ SSDP

int32_t CtrlPoint::Discover(const UUrl *multicastUrl, const char *searchTarget, int32_t mx)
{
    if (mx < 1)
        mx = 1;
    UUrl group;
    if (!multicastUrl) {
        int32_t rc = group.Construct(kSsdpGroup, ssdpPort, "*", "", "");
        if (rc != 0) {
            UPNP_LOG_DEBUG("general error");
            return rc;
        }
        multicastUrl = &group;
    }
    UHttpRequest *request = UHttpRequest::New(*multicastUrl, "M-SEARCH", "HTTP/1.1");
    if (!request) {
        UPNP_LOG_DEBUG("failed to create http request\n");
        return UPNP_E_GENERAL;
    }
    std::string host = std::string(kSsdpGroup) + ":" + std::to_string(ssdpPort);
    UHttpHeaders &h = request->GetHeaders();
    h.SetHeader("Host", host.c_str(), 1);
    h.SetHeader("MAN", "\"ssdp:discover\"", 1);
    h.SetHeader("MX", std::to_string(mx).c_str(), 1);
    h.SetHeader("ST", searchTarget ? searchTarget : "", 1);
    UPNP_LOG_DEBUG("create ssdp search task and HTTP_HEAD_ST is %s", searchTarget ? searchTarget : "");
    auto *task = new (std::nothrow) SsdpSearchTask(this, request);
    if (!task) {
        delete request;
        return UPNP_E_GENERAL;
    }
    // The task owns the request by now, so a failed Visit frees only the task.
    if (taskManager.Visit(task, nullptr, kSsdpSearchPeriodMs) != 0) {
        delete task;
        return UPNP_E_GENERAL;
    }
    ssdpSearchTask = task;
    return 0;
}

// Takes the id out of a USN and checks that its tail agrees with nt. From
// "uuid:abc::upnp:rootdevice" with nt "upnp:rootdevice" it skips the five characters of "uuid:",
// collects "abc", steps over "::" and compares the rest. When the USN equals nt, or nt is null,
// everything after the fifth character is the id. Text shorter than five characters is refused.
int32_t CtrlPoint::ParseUsn(const char *usn, const char *nt, UString &uuid)
{
    if (!usn)
        return UPNP_E_GENERAL;
    size_t length = std::strlen(usn);
    if (length < 5)
        return UPNP_E_GENERAL;
    if (nt && std::strcmp(usn, nt) != 0) {
        std::string id;
        size_t at = 5;
        // Reading one past at stays within the text, since the last character is followed by the
        // terminator. An id longer than 200 characters stops the loop short of "::", and the USN
        // is then refused below.
        while (at < length && id.size() < 200 && !(usn[at] == ':' && usn[at + 1] == ':'))
            id.push_back(usn[at++]);
        // Two characters of "::" are skipped; a USN without them ends here.
        if (at + 2 > length || usn[at] != ':' || usn[at + 1] != ':')
            return UPNP_E_GENERAL;
        at += 2;
        std::string rest(usn + at, std::min<size_t>(length - at, 200));
        if (rest != nt)
            return UPNP_E_GENERAL;
        return uuid.Construct(id.c_str()) == 0 ? 0 : UPNP_E_GENERAL;
    }
    return uuid.Construct(usn + 5) == 0 ? 0 : UPNP_E_GENERAL;
}

// Compared without regard to case; a null id, or one that cannot be copied, is no match. Both SSDP
// paths drop devices that fail this test before inspecting them.
bool CtrlPoint::HasVendorPrefix(const char *uuid)
{
    UString id;
    return uuid && id.Construct(uuid) == 0 && id.StartsWithAt(kVendorUuidPrefix, true, 0) == 1;
}

int32_t CtrlPoint::ProcessSsdpPacket(UHttpRequest *request, UHttpRequestContext *peer)
{
    return ProcessSsdpNotify(request, peer);
}

// Tests run from the request line to the headers, and an announcement has to pass them all before
// the device list is touched. A byebye removes a device here; any other NTS value is treated as an
// announcement and goes on to ProcessSsdpMessage.
int32_t CtrlPoint::ProcessSsdpNotify(UHttpRequest *request, UHttpRequestContext *peer)
{
    if (!request)
        return UPNP_E_GENERAL;
    UString method;
    if (request->GetMethod().ToUppercase(method) != 0 || std::strcmp(TextOf(method), "NOTIFY") != 0)
        return UPNP_E_GENERAL;
    UString version;
    version.Assign(request->GetVersion());
    version.Trim(" \t");
    version.ToLowercase();
    if (std::strcmp(TextOf(request->GetUrl().GetPath()), "*") != 0 ||
        std::strcmp(TextOf(version), "http/1.1") != 0) {
        UPNP_LOG_DEBUG("uri or protocol not match, uri and sheme are:");
        return UPNP_E_GENERAL;
    }
    const UHttpHeaders &h = request->GetHeaders();
    const UString *nts = h.GetValue("NTS");
    const UString *usn = h.GetValue("USN");
    const UString *nt = h.GetValue("NT");
    // A device announces itself under several NT values; taking only upnp:rootdevice means one
    // inspection for the set instead of one for each service.
    if (!nts || !usn || !nt || std::strcmp(TextOf(nt), "upnp:rootdevice") != 0)
        return UPNP_E_GENERAL;
    UString uuid;
    if (ParseUsn(TextOf(usn), TextOf(nt), uuid) != 0) {
        UPNP_LOG_DEBUG("failed to scanfuuid_nt");
        return UPNP_E_GENERAL;
    }
    if (!HasVendorPrefix(TextOf(uuid))) {
        UPNP_LOG_DEBUG("ProcessSsdpSearchResponse::no the tamsen dmr, ignor it");
        return UPNP_E_GENERAL;
    }
    UString kind;
    if (kind.Assign(*nts) != 0 || kind.ToLowercase() != 0) {
        UPNP_LOG_DEBUG("failed to lowercase nts");
        return UPNP_E_GENERAL;
    }
    if (std::strcmp(TextOf(kind), "ssdp:byebye") != 0)
        return ProcessSsdpMessage(request, peer, TextOf(uuid));
    UPNP_LOG_DEBUG("recv a byebye notify");
    CpLock lock(this);
    // Only the device's own host may say it leaves: a byebye from anyone else
    // would let any host drop our devices. Two hosts may announce one UDN,
    // each listed with its own description URL, so the device of that UDN
    // whose host sent the byebye is the one that goes.
    const char *sender = peer ? TextOf(peer->GetRemoteAddr().GetIp()) : "";
    bool otherHost = false;
    for (int32_t i = 0; i < devices.GetSize(); ++i) {
        auto *d = static_cast<DeviceData *>(devices.GetAt(i));
        if (!EqualNoCase(TextOf(d->GetUDN()), TextOf(uuid)))
            continue;
        // Plain text comparison with the host in the description URL. Without a peer the sender is
        // empty and matches no device that has a host.
        if (std::strcmp(sender, TextOf(d->GetDescriptionUrlObject().GetHost())) != 0) {
            otherHost = true;
            continue;
        }
        UPNP_LOG_DEBUG("remove the device by ssdp byebye");
        // RemoveDevice may have taken out embedded entries too and freed d, so the loop must not
        // go on from here.
        RemoveDevice(&d);
        return 0;
    }
    if (otherHost) {
        UPNP_LOG_DEBUG("byebye from another host than the device's, ignored");
        return UPNP_E_GENERAL;
    }
    return 0;
}

// ST plays the part that NT has in a NOTIFY. EXT only has to be present, its value is not read.
// From there an answer to a search takes the same path as an announcement.
int32_t CtrlPoint::ProcessSsdpSearchResponse(int32_t result, UHttpRequestContext *peer,
                                             UHttpResponse *response)
{
    if (result != 0) {
        UPNP_LOG_DEBUG("invalidate result code");
        return result;
    }
    if (!response) {
        UPNP_LOG_DEBUG("invalid pResponse");
        return UPNP_E_GENERAL;
    }
    if (response->GetStatus() != 200)
        return UPNP_E_GENERAL;
    const UHttpHeaders &h = response->GetHeaders();
    const UString *st = h.GetValue("ST");
    const UString *usn = h.GetValue("USN");
    if (!st || !usn || !h.Find("EXT") || std::strcmp(TextOf(st), "upnp:rootdevice") != 0)
        return UPNP_E_GENERAL;
    UString uuid;
    if (ParseUsn(TextOf(usn), TextOf(st), uuid) != 0) {
        UPNP_LOG_DEBUG("failed to scanfuuid_nt");
        return UPNP_E_GENERAL;
    }
    if (!HasVendorPrefix(TextOf(uuid))) {
        UPNP_LOG_DEBUG("ProcessSsdpSearchResponse::no the tamsen dmr, ignor it");
        return UPNP_E_GENERAL;
    }
    return ProcessSsdpMessage(response, peer, TextOf(uuid));
}

int32_t CtrlPoint::ProcessSsdpMessage(UHttpMessage *message, UHttpRequestContext *peer, const char *uuid)
{
    if (!message) {
        UPNP_LOG_DEBUG("para pMessage is null");
        return UPNP_E_GENERAL;
    }
    const UString *location = message->GetHeaders().GetValue("LOCATION");
    if (!location) {
        UPNP_LOG_DEBUG("pstrLocation is null");
        return UPNP_E_GENERAL;
    }
    uint64_t lease = kDefaultLeaseMs;
    if (const UString *cache = message->GetHeaders().GetValue("CACHE-CONTROL")) {
        // Seconds become milliseconds in 64 bits before the cut. A max-age of 1800 gives
        // 1,800,000; one of 3,000,000 would give 3,000,000,000 and is cut to INT32_MAX,
        // 2,147,483,647, which is a little under 25 days.
        uint32_t seconds = 0;
        // Leases are kept in 32-bit milliseconds downstream: a longer one
        // would wrap negative and the device would be dropped and found
        // again at every housekeeping run.
        if (UPnPMessageHelper::ParseMaxAge(TextOf(cache), seconds) == 0)
            lease = std::min<uint64_t>(static_cast<uint64_t>(seconds) * 1000, INT32_MAX);
        else
            // An unreadable max-age keeps the default lease: a lease of 0
            // would drop the device at the next housekeeping run.
            UPNP_LOG_DEBUG("faild to get max age from ssdp message");
    }
    std::unique_ptr<UUrl> url(UUrl::NewFromString(TextOf(location), 1, 80));
    const char *sender = peer ? TextOf(peer->GetRemoteAddr().GetIp()) : "";
    if (!url || !url->IsValid()) {
        UPNP_LOG_DEBUG("exit inspect device since invalid url");
        return UPNP_E_GENERAL;
    }
    // Asked before InspectDevice, so that an unacceptable LOCATION is neither listed nor
    // contacted.
    if (!IsAcceptablePeer(sender, *url)) {
        UPNP_LOG_DEBUG("ssdp sender %s outside the working subnets or not the LOCATION host", sender);
        return UPNP_E_GENERAL;
    }
    return InspectDevice(TextOf(location), uuid, lease);
}

// Collects the subnets of the working addresses under the lock and makes the decision without it.
// An address whose subnet lookup fails is left out, so it cannot vouch for a sender.
bool CtrlPoint::IsAcceptablePeer(const char *sender, const UUrl &location)
{
    std::vector<LocalSubnet> subnets;
    {
        CpLock lock(this);
        for (int32_t i = 0; i < workingAddresses.GetSize(); ++i) {
            LocalSubnet s;
            if (LookupLocalSubnet(TextOf(static_cast<UString *>(workingAddresses.GetAt(i))), s) == 0)
                subnets.push_back(s);
        }
    }
    return DevicePeerCheck::IsAcceptableAnnouncement(sender, location, subnets.data(),
                                                     static_cast<int32_t>(subnets.size()));
}

// Either renews a known device or lists a new one and starts its description fetch. A device
// object is built in both cases, because FindDevice needs the URL in the spelling that DeviceData
// gives; for a known device the new object is thrown away.
int32_t CtrlPoint::InspectDevice(const char *descriptionUrl, const char *uuid, uint64_t leaseMs)
{
    std::unique_ptr<UUrl> url(UUrl::NewFromString(descriptionUrl, 1, 80));
    if (!url || !url->IsValid()) {
        UPNP_LOG_DEBUG("exit inspect device since invalid url");
        return UPNP_E_GENERAL;
    }
    CpLock lock(this);
    if (!IsSeenDevice(descriptionUrl, uuid))
        AddSeenDevice(descriptionUrl, uuid, leaseMs);
    DeviceData *device = DeviceData::New(url.get(), uuid, static_cast<int64_t>(leaseMs), "", "");
    if (!device) {
        UPNP_LOG_DEBUG("failed to create pDevice");
        return UPNP_E_GENERAL;
    }
    UString text;
    device->GetDescriptionUrl(text, nullptr);
    DeviceData *found = nullptr;
    // An announcement of a listed device only sets its lease; the description is not fetched
    // again. The probe check follows here too, since another entry may carry the same UDN.
    if (FindDevice(uuid, TextOf(text), &found) == 0) {
        found->SetLease(static_cast<int64_t>(leaseMs));
        delete device;
        ProbeOtherEntries(found);
        return 0;
    }
    // Listed before the fetch starts: ProcessGetDescriptionResponse refuses an answer whose device
    // it cannot find in this list.
    if (devices.Add(device) != 0) {
        delete device;
        return UPNP_E_GENERAL;
    }
    UPNP_LOG_DEBUG("add device to controlpoint device list, its id:");
    UPNP_LOG_DEBUG("uuid is %s", uuid ? uuid : "");
    CtrlPointGetDescriptionTask2 *task = CtrlPointGetDescriptionTask2::New(*url, this, device);
    if (StartFetch(task) == 0) {
        UPNP_LOG_DEBUG("start client to inspect device from location");
        UPNP_LOG_DEBUG("strUrl is %s", descriptionUrl);
    }
    RunFirstSteps();
    return 0;
}

// ------------------------------------------------------------ lists

int32_t CtrlPoint::FindDevice(const char *uuid, const char *descriptionUrl, DeviceData **device)
{
    // UDN and description URL must both match, ignoring case. One UDN announced from two URLs is
    // therefore two entries, which ProbeOtherEntries later looks into. device may be null when
    // only the existence matters, and its target is left alone on a miss.
    CpLock lock(this);
    for (int32_t i = 0; i < devices.GetSize(); ++i) {
        auto *d = static_cast<DeviceData *>(devices.GetAt(i));
        UString url;
        d->GetDescriptionUrl(url, nullptr);
        if (EqualNoCase(TextOf(d->GetUDN()), uuid) && EqualNoCase(TextOf(url), descriptionUrl)) {
            if (device)
                *device = d;
            return 0;
        }
    }
    return UPNP_E_GENERAL;
}

int32_t CtrlPoint::FindRootDeviceByLocation(const char *descriptionUrl, DeviceData **device)
{
    CpLock lock(this);
    for (int32_t i = 0; i < devices.GetSize(); ++i) {
        auto *d = static_cast<DeviceData *>(devices.GetAt(i));
        // Embedded devices share the root's description URL, so entries with a parent are passed
        // over; otherwise the result could be a child.
        if (d->GetParentUDN().GetSize() != 0)
            continue;
        UString url;
        d->GetDescriptionUrl(url, nullptr);
        if (EqualNoCase(TextOf(url), descriptionUrl)) {
            if (device)
                *device = d;
            return 0;
        }
    }
    return UPNP_E_GENERAL;
}

// Marks the device for the next housekeeping run instead of removing it now, because the callers
// are inside the answer to a fetch or probe of that device. A second mark is ignored:
// RemoveToBeDeletedDevice takes out one entry, and a duplicate would then outlive the freed
// device.
int32_t CtrlPoint::AddToBeDeletedDevice(DeviceData *device)
{
    if (!device)
        return UPNP_E_GENERAL;
    CpLock lock(this);
    if (IsToBeDeletedDevice(device))
        return 0;
    toBeDeleted.Add(device);
    UPNP_LOG_INFO("CtrlPoint::AddToBeDeletedDevice, uuid: %s", TextOf(device->GetUDN()));
    return 0;
}

int32_t CtrlPoint::RemoveToBeDeletedDevice(DeviceData *device)
{
    CpLock lock(this);
    for (int32_t i = 0; i < toBeDeleted.GetSize(); ++i) {
        if (toBeDeleted.GetAt(i) == device) {
            toBeDeleted.RemoveAt(i);
            UPNP_LOG_DEBUG("CtrlPoint::RemoveIgnoreDevice, uuid: %s", device ? TextOf(device->GetUDN()) : "");
            break;
        }
    }
    return 0;
}

int32_t CtrlPoint::IsToBeDeletedDevice(DeviceData *device)
{
    CpLock lock(this);
    for (int32_t i = 0; i < toBeDeleted.GetSize(); ++i) {
        if (toBeDeleted.GetAt(i) == device)
            return 1;
    }
    return 0;
}

int32_t CtrlPoint::IsSeenDevice(const char *url, const char *uuid)
{
    CpLock lock(this);
    return ListedSeen(url, uuid) ? 1 : 0;
}

// Exact comparison, unlike FindDevice, with null read as an empty text. It takes no lock itself;
// its callers hold it.
bool CtrlPoint::ListedSeen(const char *url, const char *uuid)
{
    for (int32_t i = 0; i < seen.GetSize(); ++i) {
        auto *p = static_cast<StringPair *>(seen.GetAt(i));
        if (std::strcmp(TextOf(p->first), url ? url : "") == 0 &&
            std::strcmp(TextOf(p->second), uuid ? uuid : "") == 0)
            return true;
    }
    return false;
}

int32_t CtrlPoint::AddSeenDevice(const char *url, const char *uuid, uint64_t leaseMs)
{
    CpLock lock(this);
    auto *pair = StringPair::New(url, uuid);
    if (!pair || seen.Add(pair) != 0) {
        delete pair;
        return UPNP_E_GENERAL;
    }
    DeviceData *found = nullptr;
    if (FindDevice(uuid, url, &found) == 0) {
        UString text;
        found->GetDescriptionUrl(text, nullptr);
        DeviceData *target = std::strcmp(TextOf(text), url ? url : "") == 0 &&
                                     std::strcmp(TextOf(found->GetUDN()), uuid ? uuid : "") == 0
                                 ? found
                                 : found->FindEmbeddedDevice(uuid);
        if (target)
            target->SetLease(static_cast<int64_t>(leaseMs));
    }
    return 0;
}

int32_t CtrlPoint::RemoveSeenDevice(const char *url, const char *uuid)
{
    CpLock lock(this);
    for (int32_t i = 0; i < seen.GetSize(); ++i) {
        auto *p = static_cast<StringPair *>(seen.GetAt(i));
        if (std::strcmp(TextOf(p->first), url ? url : "") == 0 &&
            std::strcmp(TextOf(p->second), uuid ? uuid : "") == 0) {
            seen.RemoveAt(i);
            delete p;
            break;
        }
    }
    return 0;
}

// Clears the records kept of the device before anyone is told: seen pair, deletion mark, probe and
// probe time, then the embedded devices by recursion, then the list entry. Listeners hear of each
// embedded device before its parent and still get a whole object. Callers that loop over a list
// must expect it to have shrunk by more than one entry.
int32_t CtrlPoint::RemoveDevice(DeviceData **pointer)
{
    CpLock lock(this);
    DeviceData *device = pointer ? *pointer : nullptr;
    if (!device) {
        UPNP_LOG_DEBUG("null prefdevice whice remove device");
        return UPNP_E_GENERAL;
    }
    UString url;
    device->GetDescriptionUrl(url, nullptr);
    RemoveSeenDevice(TextOf(url), TextOf(device->GetUDN()));
    RemoveToBeDeletedDevice(device);
    RemoveProbed(device);
    // A later device may be allocated at the same address and would otherwise inherit this one's
    // probe time.
    lastProbes.erase(
        std::remove_if(lastProbes.begin(), lastProbes.end(),
                       [device](const std::pair<DeviceData *, int64_t> &p) { return p.first == device; }),
        lastProbes.end());
    UPNP_LOG_DEBUG("removing device [%s] from list", TextOf(device->GetFriendlyName()));
    const UPtrArray &embedded = device->GetEmbeddedDevices();
    for (int32_t i = embedded.GetSize() - 1; i >= 0; --i) {
        auto *e = static_cast<DeviceData *>(embedded.GetAt(i));
        RemoveToBeDeletedDevice(e);
        RemoveDevice(&e);
    }
    for (int32_t i = devices.GetSize() - 1; i >= 0; --i) {
        if (devices.GetAt(i) == device) {
            devices.RemoveAt(i);
            break;
        }
    }
    // Called after the device has left the list, so a search for it from a listener fails, but
    // before the delete, so the listener can still read it.
    for (MCtrlPointListener *l : Snapshot(listeners))
        l->OnDeviceRemoved(device);
    // Only a root is freed here and its pointer cleared. An embedded device belongs to its parent
    // and must survive this call.
    if (device->GetParentUDN().GetSize() == 0) {
        delete device;
        *pointer = nullptr;
    }
    return 0;
}

// ------------------------------------------------------------ answers

int32_t CtrlPoint::BadDescription(DeviceData *device, bool found)
{
    // found tells whether device is on our list. If not, nothing is marked for housekeeping. If
    // so, removal is still left to housekeeping, because the fetch task that reports the bad
    // answer is working for this device.
    UPNP_LOG_DEBUG("Bad Description response for device");
    UPNP_LOG_DEBUG("Remove device to controlpoint device list because to bad response, its id:");
    if (!found)
        return UPNP_E_GENERAL;
    AddToBeDeletedDevice(device);
    return UPNP_E_BAD_DESCRIPTION;
}

int32_t CtrlPoint::ProcessGetDescriptionResponse(int32_t result, UHttpRequestContext *, UMemoryStream *body,
                                                 DeviceData *device)
{
    UPNP_LOG_DEBUG("recv device description");
    CpLock lock(this);
    DeviceData *listed = nullptr;
    // The device is looked up again by UDN and URL, and all further work uses the listed entry, so
    // an answer for a device no longer listed is dropped.
    if (device) {
        UString url;
        device->GetDescriptionUrl(url, nullptr);
        FindDevice(TextOf(device->GetUDN()), TextOf(url), &listed);
    }
    if (!listed) {
        UPNP_LOG_DEBUG("we have not seen the device before");
        return BadDescription(device, false);
    }
    if (result != 0) {
        UPNP_LOG_DEBUG("getdesc task failed");
        return BadDescription(listed, true);
    }
    // A description naming another UDN than the announcement's is a bad one.
    const std::string announced = TextOf(listed->GetUDN());
    // announced is a copy, because SetDescription works on the same object and may replace its UDN
    // while comparing.
    if (listed->SetDescription(body, announced.c_str()) != 0) {
        UPNP_LOG_DEBUG("failed to set root device desc");
        return BadDescription(listed, true);
    }
    // Checked before any SCPD is requested, so that a description cannot send our fetches to
    // another host.
    if (!DevicePeerCheck::DescriptionNamesOnlyHost(*listed,
                                                   TextOf(listed->GetDescriptionUrlObject().GetHost()))) {
        UPNP_LOG_DEBUG("description names another host than its own, dropped");
        return BadDescription(listed, true);
    }
    // OnDeviceAdded comes from the SCPD answers alone. A tree without an AV device starts none of
    // them, so it stays listed until its lease ends but is not reported.
    if (IsAvDeviceType(listed->GetDeviceType()))
        FetchAvServiceDescriptions(listed);
    FetchEmbeddedServiceDescriptions(listed);
    RunFirstSteps();
    return 0;
}

// TryFindService counts a missing service as success, so a failure means a service was described
// but its fetch did not start. Only when all four fail is the result an error.
int32_t CtrlPoint::FetchAvServiceDescriptions(DeviceData *device)
{
    int32_t failures = 0;
    for (const char *prefix : kAvServicePrefixes) {
        if (TryFindService(device, prefix) != 0)
            ++failures;
    }
    return failures == 4 ? UPNP_E_GENERAL : 0;
}

int32_t CtrlPoint::FetchEmbeddedServiceDescriptions(DeviceData *device)
{
    const UPtrArray &embedded = device->GetEmbeddedDevices();
    for (int32_t i = 0; i < embedded.GetSize(); ++i) {
        auto *e = static_cast<DeviceData *>(embedded.GetAt(i));
        if (IsAvDeviceType(e->GetDeviceType()))
            FetchAvServiceDescriptions(e);
        FetchEmbeddedServiceDescriptions(e);
    }
    return 0;
}

// Finds the service and builds the address of its SCPD. An absolute URL is taken as it is;
// "/scpd/av.xml" replaces the path of the base; "av.xml" is appended, so a base path of "/dev/"
// gives "/dev/av.xml". Host and port come from the base in the last two cases. A device without
// the service returns 0, as no service type is required.
int32_t CtrlPoint::TryFindService(DeviceData *device, const char *typePrefix)
{
    Service *service = nullptr;
    if (!device || device->FindServiceByType(typePrefix, &service) != 0) {
        UPNP_LOG_ERROR("failed to find service [%s]", typePrefix ? typePrefix : "");
        return 0;
    }
    const UString &scpd = service->GetSCPDURL();
    std::unique_ptr<UUrl> url;
    if (scpd.StartsWithAt("http:", false, 0) == 1) {
        url.reset(UUrl::NewFromString(TextOf(scpd), 0, 80));
    } else {
        UUrl base;
        if (device->GetURLBase(base) != 0) {
            UPNP_LOG_DEBUG("general error");
            return UPNP_E_GENERAL;
        }
        UString path;
        if (scpd.StartsWithAt("/", false, 0) == 1) {
            path.Assign(scpd);
        } else {
            if (path.Assign(base.GetPath()) != 0 || (scpd.GetSize() > 0 && path.AppendString(scpd) != 0)) {
                UPNP_LOG_DEBUG("failed to construct string");
                return UPNP_E_GENERAL;
            }
        }
        url.reset(UUrl::NewFromParts(TextOf(base.GetHost()), base.GetPort(), TextOf(path), "", ""));
    }
    if (!url) {
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    // Set before the fetch starts. AnyScpdPending reads this state, so the device cannot pass for
    // complete while this SCPD is on its way.
    service->SetScpdState(Service::kScpdFetching);
    CtrlPointGetSCPDTask2 *task = CtrlPointGetSCPDTask2::New(*url, this, device, typePrefix);
    return StartFetch(task) == 0 ? 0 : UPNP_E_GENERAL;
}

// Takes over the task, including a null one from a failed New, and frees it when Visit fails;
// callers never delete it. The first step is only queued here and needs a later RunFirstSteps.
int32_t CtrlPoint::StartFetch(CtrlPointFetchTask *task)
{
    if (!task || taskManager.Visit(task, nullptr, kFetchPeriodMs) != 0) {
        delete task;
        return UPNP_E_GENERAL;
    }
    return firstSteps.Add(task) == 0 ? 0 : UPNP_E_GENERAL;
}

void CtrlPoint::RunFirstSteps()
{
    // The first step (connecting) of the fetches just started runs now
    // rather than at the next timer pass: on the timer thread, inside the
    // global stack lock, as every run of a task. It runs only once every
    // fetch of the device is marked under way, since an answer may already
    // complete in it and the device must not look complete before its last
    // SCPD is back. A fetch that ends at once (no connection) is deleted here
    // as its run would have been; one deleted meanwhile (its device went) is
    // no longer with the task manager and is passed over.
    while (firstSteps.GetSize() > 0) {
        auto *task = static_cast<CtrlPointFetchTask *>(firstSteps.GetAt(0));
        // Taken off before the run: an answer handled inside DoRun can queue new fetches and call
        // RunFirstSteps again, and the inner call must not meet this task. Reading entry 0 each
        // time allows for that.
        firstSteps.RemoveAt(0);
        if (taskManager.Contains(task) && task->DoRun() == UPNP_E_TASK_FINISHED)
            delete task;
    }
}

// Applies one SCPD to its service and reports the root when it was the last one due. For a
// renderer with three services, the first two answers return at AnyScpdPending and the third sets
// the local address and calls OnDeviceAdded.
int32_t CtrlPoint::ProcessGetSCPDResponse(int32_t result, UHttpRequest *, UMemoryStream *body,
                                          DeviceData *device, const char *serviceType)
{
    CpLock lock(this);
    if (!device)
        return UPNP_E_GENERAL;
    UString url;
    device->GetDescriptionUrl(url, nullptr);
    DeviceData *root = nullptr;
    if (FindRootDeviceByLocation(TextOf(url), &root) != 0) {
        UPNP_LOG_DEBUG("we have not seen the device before");
        return UPNP_E_GENERAL;
    }
    // The answer is applied to the service of the device it was fetched
    // for, embedded or root; the root is reported once no service in its
    // whole tree still waits for its SCPD.
    Service *service = nullptr;
    const char *why = nullptr;
    // The order of the tests matters: the body is checked before SetSCPDXML uses it, and service
    // is filled in by the test just before that call.
    if (result != 0)
        why = "getdesc task failed";
    else if (!body)
        why = "getdesc task failed";
    else if (device->FindServiceByType(serviceType, &service) != 0)
        why = "failed to find service by desc uri";
    else if (service->SetSCPDXML(body) != 0)
        why = "failed to set scpd for service";
    if (why) {
        UPNP_LOG_DEBUG("%s", why);
        UPNP_LOG_ERROR("Bad scpd response for device pointer %p, name = %s", static_cast<void *>(root),
                       TextOf(root->GetFriendlyName()));
        // One bad SCPD condemns the whole tree, so the root is marked and not the embedded device.
        AddToBeDeletedDevice(root);
        return UPNP_E_BAD_DESCRIPTION;
    }
    UPNP_LOG_DEBUG("dname = %s, stype = %s, s inited = %d", TextOf(device->GetFriendlyName()),
                   serviceType ? serviceType : "", service->IsInited());
    if (!ListedSeen(TextOf(url), TextOf(root->GetUDN())))
        return 0;
    if (AnyScpdPending(*root))
        return 0;
    SetDeviceLocalIpAddr(root);
    ProbeOtherEntries(root);
    for (MCtrlPointListener *l : Snapshot(listeners))
        l->OnDeviceAdded(root);
    return 0;
}

void CtrlPoint::ProbeOtherEntries(DeviceData *root)
{
    // The same UDN listed at another address: either the device moved here
    // without a byebye, and its old address has gone quiet, or one of the
    // two is a twin. Its own announcements would keep the old entry alive
    // for ever, so the old address is asked; the entry goes only when it
    // does not answer, and a live device keeps its entry.
    UString here;
    root->GetDescriptionUrl(here, nullptr);
    for (int32_t i = 0; i < devices.GetSize(); ++i) {
        auto *d = static_cast<DeviceData *>(devices.GetAt(i));
        if (d == root || d->GetParentUDN().GetSize() != 0 ||
            !EqualNoCase(TextOf(d->GetUDN()), TextOf(root->GetUDN())))
            continue;
        UString there;
        d->GetDescriptionUrl(there, nullptr);
        if (EqualNoCase(TextOf(there), TextOf(here)) || Listed(probed, d) || IsToBeDeletedDevice(d))
            continue;
        // Each announcement of the other address may ask again, but not more
        // often than this: a twin's announcements must not make us flood a
        // live device.
        const int64_t now = NowMs();
        auto last = std::find_if(lastProbes.begin(), lastProbes.end(),
                                 [d](const std::pair<DeviceData *, int64_t> &p) { return p.first == d; });
        if (last != lastProbes.end() && now - last->second < kProbeSpacingMs)
            continue;
        // The time is noted before the probe is made, so a probe that cannot be created or started
        // also uses up its turn.
        if (last != lastProbes.end())
            last->second = now;
        else
            lastProbes.emplace_back(d, now);
        CtrlPointProbeTask *task = CtrlPointProbeTask::New(d->GetDescriptionUrlObject(), this, d);
        if (!task)
            continue;
        // ProcessProbeResponse accepts an answer only for a device on this list, so the entry has
        // to be there before the task runs.
        if (probed.Add(d) != 0) {
            delete task;
            continue;
        }
        UPNP_LOG_DEBUG("the UDN is listed at another address; asking whether it still answers");
        if (StartFetch(task) != 0)
            RemoveProbed(d);
    }
    // Run after the loop, so that no first step acts while the device list is being walked.
    RunFirstSteps();
}

void CtrlPoint::RemoveProbed(DeviceData *device)
{
    // lastProbes is left alone, so the spacing still holds after a probe has ended.
    for (int32_t i = probed.GetSize() - 1; i >= 0; --i) {
        if (probed.GetAt(i) == device)
            probed.RemoveAt(i);
    }
}

int32_t CtrlPoint::ProcessProbeResponse(int32_t result, DeviceData *device)
{
    CpLock lock(this);
    if (!device || !Listed(probed, device))
        return UPNP_E_GENERAL;
    RemoveProbed(device);
    if (result == 0) {
        UPNP_LOG_DEBUG("the listed entry still answers; it stays");
        return 0;
    }
    // The probe runs as a task of this device, so the device is not removed
    // here: housekeeping removes it, and the listeners hear of it then.
    UPNP_LOG_DEBUG("the listed entry no longer answers; it goes");
    return AddToBeDeletedDevice(device);
}

void CtrlPoint::SetDeviceLocalIpAddr(DeviceData *device)
{
    UPNP_FUNC_TRACER();
    const UUrl &url = device->GetDescriptionUrlObject();
    MSocketAddress peer = {};
    if (!url.IsValid() || MInetAddr(TextOf(url.GetHost()), MSOCKET_FAMILY_IPV4, &peer) != MSOCKET_OK) {
        UPNP_LOG_DEBUG("exit iSetDeviceLocalIpAddr, since invalid url");
        return;
    }
    peer.port = url.GetPort();
    // A connected UDP socket makes the kernel choose the route and the local
    // address without sending anything; a TCP connect to a silent device
    // would hold the timer thread for the system's connect time-out.
    MSocket *s = MBSocketOpen(MSOCKET_FAMILY_IPV4, MSOCKET_DATAGRAM, 0);
    if (!s) {
        UPNP_LOG_DEBUG("failed to open socket");
        return;
    }
    MSocketAddress local = {};
    if (MBSocketConnect(s, &peer) != MSOCKET_OK) {
        UPNP_LOG_DEBUG("failed to connect");
        MBSocketClose(s);
        return;
    }
    if (MBSocketGetSockName(s, &local) != MSOCKET_OK) {
        UPNP_LOG_DEBUG("MBSocketGetSockName failed");
        MBSocketClose(s);
        return;
    }
    MBSocketClose(s);
    char text[16] = {0};
    MInetNtoa(&local, text);
    UPNP_LOG_DEBUG("loc addr = %s, loc port = %d", text, local.port);
    CpLock lock(this);
    // The address is stored only if it is one of the working addresses; otherwise the device keeps
    // what it had.
    for (int32_t i = 0; i < workingAddresses.GetSize(); ++i) {
        if (std::strcmp(TextOf(static_cast<UString *>(workingAddresses.GetAt(i))), text) == 0) {
            UPNP_LOG_DEBUG("SetLocalIPAddr: %s", text);
            device->SetLocalIPAddr(text);
            return;
        }
    }
}

// ------------------------------------------------------------ housekeeping

int32_t CtrlPoint::DoHouseKeeping()
{
    CpLock lock(this);
    int64_t now = NowMs();
    for (int32_t i = toBeDeleted.GetSize() - 1; i >= 0; --i) {
        // Removing a root also drops the marks of its embedded devices, so the list can shrink by
        // several entries; positions past the new end are skipped.
        if (i >= toBeDeleted.GetSize())
            continue;
        auto *d = static_cast<DeviceData *>(toBeDeleted.GetAt(i));
        toBeDeleted.RemoveAt(i);
        RemoveDevice(&d);
    }
    for (int32_t i = devices.GetSize() - 1; i >= 0; --i) {
        // As in StopLocked, the walk restarts at the new last entry when a removal has shortened
        // the list below i.
        if (i >= devices.GetSize()) {
            i = devices.GetSize();
            continue;
        }
        auto *d = static_cast<DeviceData *>(devices.GetAt(i));
        int64_t start = d->GetLeaseStart();
        int64_t lease = static_cast<int32_t>(d->GetLease());
        // The shorter of the two limits counts. With a lease of 1,800,000 and a start of
        // 10,000,000 the device goes once now exceeds 11,800,000, unless kMaxSilenceMs is smaller
        // and ends it earlier. At exactly the limit it stays.
        if (now > start + kMaxSilenceMs || now > start + lease) {
            UPNP_LOG_DEBUG("house keep remove device, %s update lease time %lld, now is %lld",
                           TextOf(d->GetFriendlyName()), static_cast<long long>(start),
                           static_cast<long long>(now));
            RemoveDevice(&d);
        }
    }
    lastHouseKeeping = static_cast<uint64_t>(now);
    control.DeleteCancelledTasks();
    return 0;
}

// ------------------------------------------------------------ event receiver

int32_t CtrlPoint::ProcessHttpRequest(UHttpRequest *request, UHttpRequestContext *context,
                                      UHttpResponse **response, Bundle *)
{
    // The working addresses are what a Host header may name.
    CpLock lock(this);
    return control.ProcessEventRequest(request, context, response, workingAddresses);
}

// ------------------------------------------------------------ control

int32_t CtrlPoint::InvokeAction(Action *action, int32_t caller, CTaskKeeper *keeper, uint32_t *handle)
{
    // Host threads call in without any stack lock while the timer thread
    // runs the same tasks: both stack locks, in the stack's order.
    DlanAutoMutex global(&g_pStackLock);
    return control.InvokeAction(action, caller, keeper, handle);
}

int32_t CtrlPoint::CancelTask(uint32_t handle)
{
    DlanAutoMutex global(&g_pStackLock);
    return control.CancelTask(handle);
}

int32_t CtrlPoint::IsTaskCancelled(uint32_t handle)
{
    // Only asks, so it does not wait here for a timer pass that holds the global stack lock.
    return control.IsTaskCancelled(handle);
}

int32_t CtrlPoint::Subscribe(Service *service, int32_t unsubscribe, MSubscriberHost *host, int32_t caller)
{
    // Subscriptions are renewed from a timer, so a change to them must not overlap a run on the
    // timer thread.
    DlanAutoMutex global(&g_pStackLock);
    return control.Subscribe(service, unsubscribe, host, caller);
}

int32_t CtrlPoint::SetUuid(const char *uuid)
{
    DlanAutoMutex global(&g_pStackLock);
    CpLock lock(this);
    return control.SetUuid(uuid);
}
