/*
 * Tracks the media servers a control point announces, subscribes to their events, and sends them
 * content-directory and connection-manager requests whose answers come back as callbacks. Browse
 * and search run as tasks: each is registered under a task handle and a request id, sends one page
 * at a time, and collects objects in its context until the paging rule says stop. Other requests
 * go out once, some with a stored record that links the answer to a listener and the host's own
 * cookie. The global stack lock is taken before the object's own lock, and the own lock is
 * released before calls into the port. Setting a port first shuts down whatever ran on the
 * previous one.
 */
#include "upnp/servercontrollerdelegate.h"

#include <cstring>
#include <new>
#include <vector>

#include "baseutility/logprinter.h"
#include "baseutility/upnpresult.h"
#include "baseutility/uri.h"
#include "timer/threadtimer.h"
#include "upnp/description/action.h"
#include "upnp/controlpoint/controlpoint.h"
#include "upnp/description/device.h"
#include "upnp/browsetask.h"
#include "upnp/serverctrlport.h"
#include "upnp/didl.h"
#include "upnp/description/eventsubscriber.h"
#include "upnp/mediaitem.h"
#include "upnp/description/service.h"

namespace
{

bool StartsWith(const UString &text, const char *prefix, bool ignoreCase)
{
    // StartsWithAt is compared with 1 rather than tested for non-zero, so any other return value
    // counts as no match.
    return text.StartsWithAt(prefix, ignoreCase, 0) == 1;
}

// The type is matched as a prefix, so a device type that continues after the constant is still
// accepted. A null device is simply not a media server, which lets the callers pass on what they
// got without a check of their own.
bool IsMediaServer(const DeviceData *device)
{
    return device && StartsWith(device->GetDeviceType(), ServerControllerDelegate::kMediaServerType, false);
}

// UDNs compare ignoring case; a copy that cannot be lower-cased is logged
// and compared as it is.
bool SameUdn(const UString &a, const UString &b, const char *failureText)
{
    UString la;
    UString lb;
    // Both sides are lower-cased in copies because ToLowercase changes the string in place and the
    // inputs are const. The chain stops at the first failure, and the comparison then falls back
    // to the untouched originals, which is case-sensitive.
    if (la.Assign(a) != 0 || lb.Assign(b) != 0 || la.ToLowercase() != 0 || lb.ToLowercase() != 0) {
        UPNP_LOG_ERROR("%s", failureText);
        return std::strcmp(TextOf(a), TextOf(b)) == 0;
    }
    return std::strcmp(TextOf(la), TextOf(lb)) == 0;
}

// Map keys are 64 bits wide and are built by sign extension: 5 stays 5, while 0xFFFFFFFF becomes
// 0xFFFFFFFFFFFFFFFF. Each lookup and removal has to build its key here too, since a plain
// widening of a value with the top bit set would give a different key and miss the entry.
uint64_t Key(uint32_t value)
{
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value)));
}

// The maps hold void pointers, so a 32-bit number is carried in the pointer's own bits. Such a
// value must never be dereferenced or deleted; FromWord turns it back into the number.
void *Word(uint32_t value)
{
    return reinterpret_cast<void *>(static_cast<uintptr_t>(value));
}

uint32_t FromWord(void *value)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
}

// An unsigned 32-bit decimal argument, present and not empty.
bool ReadCount(const Action &action, const char *name, uint32_t &out)
{
    // The empty check comes before the conversion, so an argument that is present but blank is
    // reported as unreadable instead of being left to ToUInt32.
    UString text;
    return action.GetArgumentValue(name, text) == 0 && text.GetSize() > 0 && text.ToUInt32(out, false) == 0;
}

// Action arguments are text, so the number is written in decimal first. A failed conversion gives
// UPNP_E_GENERAL, while a refused argument gives whatever SetArgumentValue returned.
int32_t SetCount(Action &action, const char *name, uint32_t value)
{
    UString text;
    if (text.AppendUInt64(value) != 0) {
        UPNP_LOG_DEBUG("failed to frominteger");
        return UPNP_E_GENERAL;
    }
    return action.SetArgumentValue(name, TextOf(text));
}

// Exact and case-sensitive, unlike the prefix match KindOf uses for the actions other than Browse
// and Search.
bool NameIs(const Action &action, const char *name)
{
    return std::strcmp(TextOf(action.GetName()), name) == 0;
}

} // namespace

// ------------------------------------------------------------ BrowseContext

BrowseContext::~BrowseContext()
{
    // The context owns the objects gathered over all pages. The array stores bare pointers, so
    // each has to be cast back to MediaObject for its destructor to run.
    for (int32_t i = m_Objects.GetSize() - 1; i >= 0; --i)
        delete static_cast<MediaObject *>(m_Objects.GetAt(i));
    m_Objects.RemoveAll();
}

// -------------------------------------------------------- CSubscribedServer

CSubscribedServer::CSubscribedServer(ServerControllerDelegate *owner, DeviceData *device)
    : m_pDevice(device), m_pOwner(owner)
{
}

// The dynamic_cast yields null when the keeper is not a Service. Answer then records nothing, but
// still checks whether both states are already known.
void CSubscribedServer::OnSubscribed(EventSubscriber *subscriber)
{
    // A control-point subscription is kept by the service it is for.
    Answer(subscriber ? dynamic_cast<Service *>(subscriber->GetKeeper()) : nullptr, 1);
}

// State 2 marks a failed subscription, state 1 a granted one, and 0 means the answer is still
// open.
void CSubscribedServer::OnSubscribeFailed(Service *service)
{
    Answer(service, 2);
}

// Collects the separate answers of the two services into one report. The service type decides
// which state is set, and a service of some other type changes neither.
void CSubscribedServer::Answer(Service *service, int32_t state)
{
    if (service) {
        if (StartsWith(service->GetServiceType(), ServerControllerDelegate::kConnectionManagerType, false))
            m_CmsState = state;
        else if (StartsWith(service->GetServiceType(), ServerControllerDelegate::kContentDirectoryType,
                            false))
            m_CdsState = state;
    }
    // Reports only when neither state is 0. With ConnectionManager granted (1) and
    // ContentDirectory failed (2), the owner gets cms 1 and cds 0. Both states are cleared before
    // the call, so two fresh answers are needed before this holder reports again.
    if (m_CmsState != 0 && m_CdsState != 0) {
        const int32_t cms = m_CmsState == 1 ? 1 : 0;
        const int32_t cds = m_CdsState == 1 ? 1 : 0;
        m_CmsState = 0;
        m_CdsState = 0;
        m_pOwner->OnServerSubscribed(m_pDevice, cms, cds, m_pOwner->UpdateIdOf(m_pDevice));
    }
}

// ------------------------------------------------- ServerControllerDelegate

ServerControllerDelegate::ServerControllerDelegate() : m_TaskToRequest(10), m_RequestToTask(10) {}

// Tears down under the global lock in a fixed order: watcher, tasks, subscription holders, then
// the port. Any derived part of the object is already destroyed at this point, which is why the
// tasks are ended without reporting.
ServerControllerDelegate::~ServerControllerDelegate()
{
    {
        DlanAutoMutex global(&g_pStackLock);
        if (MServerControllerWatcher *watcher = m_pWatcher) {
            // Cleared before the call, so nothing the watcher does in response can find itself
            // still registered here.
            m_pWatcher = nullptr;
            watcher->OnServerControllerGone(this);
        }
        EndTasks(nullptr, false);
        for (int32_t i = m_SubscribedList.GetSize() - 1; i >= 0; --i)
            delete static_cast<CSubscribedServer *>(m_SubscribedList.GetAt(i));
        m_SubscribedList.RemoveAll();
        if (m_pPort) {
            // The listener is taken off before the port is deleted, so the port holds no pointer
            // to this object while it goes down.
            m_pPort->RemoveListener(this);
            delete m_pPort;
            m_pPort = nullptr;
        }
    }
    // Records still in the map belong to requests whose answer never arrived. Shutdown leaves them
    // alone, so this is where they are finally freed.
    UPtrMap::Position at = m_Cookies.GetStartPosition();
    while (at != 0) {
        uint64_t key = 0;
        void *value = nullptr;
        m_Cookies.GetNextAssoc(at, key, value);
        delete static_cast<ListenerCookie *>(value);
    }
    m_Cookies.RemoveAll();
}

// Wraps the control point in a port adapter, which SetCtrlPort then owns. Passing null creates no
// adapter and so only shuts the delegate down.
int32_t ServerControllerDelegate::SetCtrlPoint(CtrlPoint *ctrlPoint)
{
    int32_t rc = SetCtrlPort(ctrlPoint ? new (std::nothrow) CtrlPointServerPort(ctrlPoint) : nullptr);
    // Stored after SetCtrlPort because that call runs Shutdown, which resets m_pCtrlPoint to null.
    if (ctrlPoint && rc == 0)
        m_pCtrlPoint = ctrlPoint;
    return rc;
}

// Takes ownership of the port: Shutdown or the destructor deletes it. The previous port, its
// tasks, subscriptions and server list are gone before the new one is installed, and a null port
// leaves the delegate detached with result 0.
int32_t ServerControllerDelegate::SetCtrlPort(MServerCtrlPort *port)
{
    Shutdown();
    if (!port)
        return 0;
    DlanAutoMutex global(&g_pStackLock);
    {
        // DlanAutoMutex takes the address of a lock pointer, hence the local variable. The own
        // lock must be re-entrant, because Subscribe calls FindDevice and UpdateIdOf while holding
        // it and both take it again.
        UseKernelObject *lock = this;
        DlanAutoMutex guard(&lock);
        m_pPort = port;
    }
    // Called once the own guard has closed, because the port may take its own lock here. The port
    // is already stored by then, so a device announced during the call finds the delegate
    // complete.
    port->AddListener(this);
    return 0;
}

bool ServerControllerDelegate::HasCtrlPort()
{
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    return m_pPort != nullptr;
}

// Detaches from the port and forgets everything learned through it. Tasks end first, while the
// devices and the port they use still exist. A second call finds empty lists and no port and does
// nothing more. Cookie records are kept until their answer or the destructor.
int32_t ServerControllerDelegate::Shutdown()
{
    DlanAutoMutex global(&g_pStackLock);
    // Browse tasks run on the control point's task manager; left behind they
    // would outlive the delegate. Each that has not ended reports its one
    // failure as it goes.
    EndTasks(nullptr, true);
    MServerCtrlPort *port = nullptr;
    {
        UseKernelObject *lock = this;
        DlanAutoMutex guard(&lock);
        for (int32_t i = m_SubscribedList.GetSize() - 1; i >= 0; --i)
            delete static_cast<CSubscribedServer *>(m_SubscribedList.GetAt(i));
        m_SubscribedList.RemoveAll();
        // The port is moved to a local under the own lock, so other threads see no port from here
        // on, while the detaching and deleting happen after the lock is released.
        port = m_pPort;
        m_pPort = nullptr;
        m_pCtrlPoint = nullptr;
        m_ServerList.RemoveAll();
        m_UpdateIds.RemoveAll();
    }
    // The control point's calls take its lock: never from inside ours.
    if (port) {
        port->RemoveListener(this);
        delete port;
    }
    return 0;
}

// Works in three ways. With a device, its tasks report the failure but are not deleted, and the
// report flag plays no part. Without a device, all tasks are deleted: with report set they are
// deleted as they stand, and without it they are first unregistered and orphaned so that they
// leave silently.
void ServerControllerDelegate::EndTasks(DeviceData *device, bool report)
{
    // The matching tasks are copied out first because ending one can remove entries from m_Tasks,
    // as UnregisterTask does, and that would disturb a walk over the map. It also lets the tasks
    // be ended after this block's guard has closed.
    std::vector<BrowseTask *> tasks;
    {
        UseKernelObject *lock = this;
        DlanAutoMutex guard(&lock);
        UPtrMap::Position at = m_Tasks.GetStartPosition();
        while (at != 0) {
            uint64_t key = 0;
            void *value = nullptr;
            m_Tasks.GetNextAssoc(at, key, value);
            auto *task = static_cast<BrowseTask *>(value);
            if (!device || task->GetDevice() == device)
                tasks.push_back(task);
        }
    }
    for (BrowseTask *task : tasks) {
        if (device) {
            // The server's task keeper deletes the task after this; the
            // failure goes out now, while the device is still whole.
            task->ReportGone();
            continue;
        }
        // The handle is unregistered before Orphan and the delete, so no lookup through TaskOf can
        // return a task that is about to go.
        if (!report) {
            UnregisterTask(task->GetHandle());
            task->Orphan();
        }
        delete task;
    }
}

// Returns the first listed server whose UDN matches without regard to case. The pointer is
// borrowed from the list and the own lock is released on return, so the request methods hold the
// global lock for as long as they use it. On failure the output is left untouched.
int32_t ServerControllerDelegate::FindDevice(const char *udn, DeviceData **device)
{
    if (!udn || !device)
        return UPNP_E_GENERAL;
    UString wanted;
    if (wanted.Construct(udn) != 0)
        return UPNP_E_GENERAL;
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    for (int32_t i = 0; i < m_ServerList.GetSize(); ++i) {
        auto *d = static_cast<DeviceData *>(m_ServerList.GetAt(i));
        if (SameUdn(wanted, d->GetUDN(), "failed to convert sting")) {
            *device = d;
            return 0;
        }
    }
    return UPNP_E_GENERAL;
}

// Compares UDNs, not pointers, so another device object with the same UDN as a listed server also
// counts as listed. Null gives false, which lets OnActionResponse pass a device it could not
// determine.
bool ServerControllerDelegate::IsListed(DeviceData *device)
{
    if (!device)
        return false;
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    for (int32_t i = 0; i < m_ServerList.GetSize(); ++i) {
        if (SameUdn(device->GetUDN(), static_cast<DeviceData *>(m_ServerList.GetAt(i))->GetUDN(),
                    "general error"))
            return true;
    }
    return false;
}

// Gives 1 or 0, and an error only for a null UDN. An unknown server or one without a
// ContentDirectory service also gives 0, so 0 does not prove that the server is listed.
int32_t ServerControllerDelegate::IsSupportCreateObject(const char *udn)
{
    if (!udn)
        return UPNP_E_GENERAL;
    DeviceData *device = nullptr;
    Service *cds = nullptr;
    if (FindDevice(udn, &device) != 0 || device->FindServiceByType(kContentDirectoryType, &cds) != 0)
        return 0;
    return cds->FindAction("CreateObject") ? 1 : 0;
}

// Returns 0 when the device is null or has no id yet. Subscribe relies on that and hands out ids
// that skip 0 on wrap-around.
uint32_t ServerControllerDelegate::UpdateIdOf(DeviceData *device)
{
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    void *value = nullptr;
    if (!device || m_UpdateIds.Lookup(reinterpret_cast<uintptr_t>(device), value) != 1)
        return 0;
    return FromWord(value);
}

// Counts registered tasks. A cancelled request is still included until its task is unregistered,
// because cancelling removes only the request id.
int32_t ServerControllerDelegate::GetPendingCount()
{
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    return m_Tasks.GetCount();
}

// Creates one holder per server and subscribes it to both services. Returns -2 when the server
// already has a holder, 0 when at least one of the two subscriptions was sent, and UPNP_E_GENERAL
// otherwise. The outcome itself arrives later through the holder's Answer.
int32_t ServerControllerDelegate::Subscribe(const char *udn, uint32_t *pUpdateID)
{
    if (!udn)
        return UPNP_E_GENERAL;
    // Held throughout: the holder's answers come on the timer thread, and
    // it must be listed before the first can arrive; concurrent calls for
    // the same server are serialised by it too.
    DlanAutoMutex global(&g_pStackLock);
    DeviceData *device = nullptr;
    Service *cms = nullptr;
    Service *cds = nullptr;
    CSubscribedServer *holder = nullptr;
    {
        UseKernelObject *lock = this;
        DlanAutoMutex guard(&lock);
        // UDNs are matched as FindDevice matches them, without case: a
        // second holder for one device under another spelling would outlive
        // the device.
        if (FindDevice(udn, &device) != 0)
            return UPNP_E_GENERAL;
        for (int32_t i = 0; i < m_SubscribedList.GetSize(); ++i) {
            auto *listed = static_cast<CSubscribedServer *>(m_SubscribedList.GetAt(i));
            // The pointer test settles the usual case cheaply; the UDN test catches a holder made
            // for a different device object of the same server.
            if (listed->m_pDevice == device ||
                SameUdn(listed->m_pDevice->GetUDN(), device->GetUDN(), "general error"))
                return -2;
        }
        // Checked after the duplicate search, so a caller that passes null for an already
        // subscribed server gets -2 and not the general error.
        if (!pUpdateID) {
            UPNP_LOG_ERROR("pUpdateID is null");
            return UPNP_E_GENERAL;
        }
        // An id stays with the device across Unsubscribe, so subscribing again yields the same
        // number. It is dropped only when the device is removed or the delegate shuts down.
        uint32_t updateId = UpdateIdOf(device);
        if (updateId == 0) {
            // After 0xFFFFFFFF has been handed out the counter wraps to 0 and is moved on to 1,
            // because 0 means that no id was assigned.
            updateId = m_NextUpdateId++;
            if (m_NextUpdateId == 0)
                m_NextUpdateId = 1;
            if (m_UpdateIds.SetAt(reinterpret_cast<uintptr_t>(device), Word(updateId)) != 0)
                return UPNP_E_GENERAL;
        }
        *pUpdateID = updateId;
        // Both services are resolved before the holder is created, so a server lacking either one
        // fails here with nothing to undo except the id, which is kept for the next attempt.
        if (device->FindServiceByType(kConnectionManagerType, &cms) != 0 ||
            device->FindServiceByType(kContentDirectoryType, &cds) != 0)
            return UPNP_E_GENERAL;
        holder = new (std::nothrow) CSubscribedServer(this, device);
        if (!holder) {
            UPNP_LOG_ERROR("new subscribe server fail");
            return UPNP_E_GENERAL;
        }
    }
    // The control point's calls take its lock: never from inside ours.
    MServerCtrlPort *port = m_pPort;
    // The second argument is 0 to subscribe; Unsubscribe passes 1. Without a port both calls count
    // as failed, and the holder is deleted below.
    const int32_t cmsRc = port ? port->Subscribe(cms, 0, holder, 0) : UPNP_E_GENERAL;
    const int32_t cdsRc = port ? port->Subscribe(cds, 0, holder, 0) : UPNP_E_GENERAL;
    if (cmsRc != 0 && cdsRc != 0) {
        delete holder;
        UPNP_LOG_ERROR("subscribe Service fail");
        return UPNP_E_GENERAL;
    }
    // A service whose request could not be sent will give no answer, so its state is set to failed
    // here. If only ConnectionManager fails, its state is 2 and the later ContentDirectory answer
    // completes the pair, reporting cms 0 and cds 1. Without this the holder would wait for ever.
    if (cmsRc != 0) {
        UPNP_LOG_ERROR("subscribe ConnectionManager service fail");
        holder->m_CmsState = 2;
    }
    if (cdsRc != 0) {
        UPNP_LOG_ERROR("subscribe ContentDirectory service fail");
        holder->m_CdsState = 2;
    }
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    if (m_SubscribedList.Add(holder) != 0) {
        delete holder;
        return UPNP_E_GENERAL;
    }
    return 0;
}

// Ends the subscriptions of one server. Having no holder for the UDN is a success, so the call can
// be repeated. If a service can no longer be found the result is an error, but the holder is
// removed all the same.
int32_t ServerControllerDelegate::Unsubscribe(const char *udn)
{
    if (!udn)
        return UPNP_E_GENERAL;
    // Held throughout, so the holder found here is still listed when it goes.
    DlanAutoMutex global(&g_pStackLock);
    CSubscribedServer *found = nullptr;
    {
        UseKernelObject *lock = this;
        DlanAutoMutex guard(&lock);
        UString wanted;
        if (wanted.Construct(udn) != 0)
            return UPNP_E_GENERAL;
        // Holders are searched directly instead of going through FindDevice, so the result depends
        // on the subscription alone and not on the server list.
        for (int32_t i = m_SubscribedList.GetSize() - 1; i >= 0 && !found; --i) {
            auto *holder = static_cast<CSubscribedServer *>(m_SubscribedList.GetAt(i));
            if (SameUdn(holder->m_pDevice->GetUDN(), wanted, "failed to convert sting"))
                found = holder;
        }
    }
    if (!found)
        return 0;
    Service *cms = nullptr;
    Service *cds = nullptr;
    int32_t rc = 0;
    if (found->m_pDevice->FindServiceByType(kConnectionManagerType, &cms) != 0 ||
        found->m_pDevice->FindServiceByType(kContentDirectoryType, &cds) != 0) {
        rc = UPNP_E_GENERAL;
    } else if (m_pPort) {
        // Sent while the holder still stands: deleting it cancels its
        // subscriptions without a word to the server.
        m_pPort->Subscribe(cms, 1, nullptr, 0);
        m_pPort->Subscribe(cds, 1, nullptr, 0);
    }
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    // The own lock was released for the port calls, so the position found earlier is not reused.
    // Matching the pointer again ensures that the holder is deleted only if the list still
    // contains it.
    for (int32_t i = m_SubscribedList.GetSize() - 1; i >= 0; --i) {
        if (m_SubscribedList.GetAt(i) == found) {
            m_SubscribedList.RemoveAt(i);
            delete found;
            break;
        }
    }
    return rc;
}

// Lists a media server once its services are usable. Devices of other types and servers whose UDN
// is already listed are passed over with 0, so the first device object announced for a UDN stays
// the listed one.
int32_t ServerControllerDelegate::OnDeviceAdded(DeviceData *device)
{
    if (!IsMediaServer(device))
        return 0;
    UPNP_LOG_DEBUG("MediaBrowser::OnDeviceAdded device pointer is %p", static_cast<void *>(device));
    UPNP_LOG_DEBUG("media server [%s] udn [%s]", TextOf(device->GetFriendlyName()), TextOf(device->GetUDN()));
    DeviceData *listed = nullptr;
    if (FindDevice(TextOf(device->GetUDN()), &listed) == 0) {
        UPNP_LOG_ERROR("already in server list");
        return 0;
    }
    Service *cms = nullptr;
    if (device->FindServiceByType(kConnectionManagerType, &cms) != 0) {
        UPNP_LOG_ERROR("failed to find ConnectionManager service");
        return UPNP_E_GENERAL;
    }
    // An uninitialised ConnectionManager is only logged, since browsing can do without it. The
    // ContentDirectory check below is stricter and keeps the server out of the list.
    if (cms->IsInited() != 1)
        UPNP_LOG_ERROR("pServiceConnectionManager is not inited");
    Service *cds = nullptr;
    if (device->FindServiceByType(kContentDirectoryType, &cds) != 0) {
        UPNP_LOG_ERROR("failed to find contentdirectory service");
        return UPNP_E_GENERAL;
    }
    if (cds->IsInited() != 1) {
        UPNP_LOG_ERROR("pServiceCDS is not inited");
        return UPNP_E_GENERAL;
    }
    {
        UseKernelObject *lock = this;
        DlanAutoMutex guard(&lock);
        if (m_ServerList.Add(device) != 0)
            return UPNP_E_GENERAL;
    }
    // Called after the server is listed and the guard has closed, so the callback can already find
    // the server by its UDN and can send requests to it.
    OnServerAdded(device);
    return 0;
}

// Undoes what was built up for this device: tasks first, while the device can still be reported
// on, then its holder, its list entry and its update id. The own lock is held throughout, so
// OnServerRemoved runs inside it, unlike OnServerAdded.
int32_t ServerControllerDelegate::OnDeviceRemoved(DeviceData *device)
{
    if (!IsMediaServer(device))
        return 0;
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    EndTasks(device, true);
    // The holder of this device object goes with it, and only that one:
    // another host may announce a listed server's UDN from its own address,
    // and that device's going must not take the server's subscriptions.
    // Deleting the holder cancels them.
    for (int32_t i = m_SubscribedList.GetSize() - 1; i >= 0; --i) {
        auto *holder = static_cast<CSubscribedServer *>(m_SubscribedList.GetAt(i));
        if (holder->m_pDevice == device) {
            m_SubscribedList.RemoveAt(i);
            delete holder;
        }
    }
    // Matched by pointer, so a device that was turned away because its UDN was already listed
    // leaves the listed server in place and causes no OnServerRemoved.
    for (int32_t i = m_ServerList.GetSize() - 1; i >= 0; --i) {
        if (m_ServerList.GetAt(i) == device) {
            m_ServerList.RemoveAt(i);
            OnServerRemoved(device);
            break;
        }
    }
    // The key is the device's address. Left behind, the entry would give its id to a later device
    // that happened to be allocated at the same address.
    m_UpdateIds.RemoveKey(reinterpret_cast<uintptr_t>(device));
    return 0;
}

// Passes events on only for listed servers. Events from other device types, or with no service,
// are ignored with 0, while an unlisted media server is an error.
int32_t ServerControllerDelegate::OnEventNotify(Service *service, UPtrArray *variables)
{
    DeviceData *device = service ? service->GetDevice() : nullptr;
    if (!IsMediaServer(device))
        return 0;
    if (!IsListed(device)) {
        UPNP_LOG_ERROR("failed to match device");
        return UPNP_E_GENERAL;
    }
    OnLastChange(service, variables);
    return 0;
}

// ------------------------------------------------------------ the requests

int32_t ServerControllerDelegate::RegisterTask(BrowseTask *task, uint32_t *handle, uint32_t *requestId)
{
    // Gives the task two numbers: the handle, which travels with the action and leads the answer
    // back to the task, and the request id, which the host uses for cancelling. m_Tasks maps
    // handle to task, and the other two maps link handle and id in both directions.
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    // Handle 0 is skipped when the counter wraps, so 0xFFFFFFFF is followed by 1.
    const uint32_t h = m_NextTaskHandle++;
    if (m_NextTaskHandle == 0)
        m_NextTaskHandle = 1;
    // The remainder keeps 0xFFFFFFFF from ever being an id: a counter of 5 gives 5, and 0xFFFFFFFF
    // gives 0.
    const uint32_t id = m_NextRequestId % 0xFFFFFFFFu;
    m_NextRequestId++;
    if (m_Tasks.SetAt(Key(h), task) != 0 || m_TaskToRequest.SetAt(Key(h), Word(id)) != 0 ||
        m_RequestToTask.SetAt(Key(id), Word(h)) != 0) {
        // Undoes a partly made registration. The request entry is set last, so if that step fails
        // there are only the first two maps to clear.
        m_Tasks.RemoveKey(Key(h));
        m_TaskToRequest.RemoveKey(Key(h));
        return UPNP_E_NO_MEMORY;
    }
    *handle = h;
    *requestId = id;
    return 0;
}

// Removes the task from all three maps but does not delete it; that stays with the caller.
void ServerControllerDelegate::UnregisterTask(uint32_t handle)
{
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    void *value = nullptr;
    if (m_TaskToRequest.Lookup(Key(handle), value) == 1) {
        const uint32_t id = FromWord(value);
        void *owner = nullptr;
        // The entry is removed only if it still points to this handle. Counter values 0 and
        // 0xFFFFFFFF both give id 0, so a newer task may have taken over the id, and its entry
        // must survive the older one's end.
        if (m_RequestToTask.Lookup(Key(id), owner) == 1 && FromWord(owner) == handle)
            m_RequestToTask.RemoveKey(Key(id));
        m_TaskToRequest.RemoveKey(Key(handle));
    }
    m_Tasks.RemoveKey(Key(handle));
}

// The handle was sent as the signed caller value of the action, so it is cast back before the key
// is built. Null means the task has already been unregistered, and an answer for it has nowhere to
// go.
BrowseTask *ServerControllerDelegate::TaskOf(int32_t caller)
{
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    void *value = nullptr;
    if (m_Tasks.Lookup(Key(static_cast<uint32_t>(caller)), value) != 1)
        return nullptr;
    return static_cast<BrowseTask *>(value);
}

// Stores the listener and the host's cookie and returns a key that goes out as the caller value in
// place of the cookie. A result of 0 means that nothing was stored, and callers give up on it.
int32_t ServerControllerDelegate::NewCookie(CActionResponseListener *listener, int32_t cookie)
{
    auto *record = new (std::nothrow) ListenerCookie{listener, cookie};
    if (!record)
        return 0;
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    int32_t key = m_NextCookie++;
    if (m_NextCookie <= 0)
        m_NextCookie = 1;
    if (m_Cookies.SetAt(Key(static_cast<uint32_t>(key)), record) != 0) {
        delete record;
        return 0;
    }
    return key;
}

// Removes the record and hands its ownership to the caller. A repeated answer with the same key
// gets null, so a request is reported once. Deleting the result directly is fine as well, since
// deleting null does nothing.
ListenerCookie *ServerControllerDelegate::TakeCookie(int32_t key)
{
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    void *value = nullptr;
    if (m_Cookies.Lookup(Key(static_cast<uint32_t>(key)), value) != 1)
        return nullptr;
    m_Cookies.RemoveKey(Key(static_cast<uint32_t>(key)));
    return static_cast<ListenerCookie *>(value);
}

// Resolves server, service and action in that order. The device is written as soon as the server
// is found, even when a later step fails, so it may be used only after a result of 0. With a null
// missingText an absent action is not logged.
int32_t ServerControllerDelegate::CheckServerAction(const char *udn, const char *serviceType,
                                                    const char *actionName, const char *missingText,
                                                    DeviceData **device)
{
    if (FindDevice(udn, device) != 0) {
        UPNP_LOG_ERROR("can't find working dms by uuid [%s]", udn ? udn : "");
        return UPNP_E_GENERAL;
    }
    Service *service = nullptr;
    if ((*device)->FindServiceByType(serviceType, &service) != 0) {
        UPNP_LOG_ERROR("failed to find contentdirectory service");
        return UPNP_E_GENERAL;
    }
    if (!service->FindAction(actionName)) {
        if (missingText)
            UPNP_LOG_ERROR("%s", missingText);
        return UPNP_E_GENERAL;
    }
    return 0;
}

// Takes over the task: the manager has it on success, and it is deleted here on failure. The
// caller's request id is written only on success and otherwise keeps the 0 set at the start.
int32_t ServerControllerDelegate::StartTask(BrowseTask *task, uint32_t *requestId)
{
    // The task manager belongs to the port, so without a port no task can start and the check
    // below deletes it.
    UTaskManager *manager = m_pPort ? m_pPort->GetTaskManager() : nullptr;
    // The first request goes out from DoInit, here on the caller's thread.
    // When it cannot, the caller hears it from the result and nothing stays
    // behind: no task, no request id that would never be answered.
    if (!manager || manager->Visit(task, nullptr, 10) != 0 || task->GetStatus() != BrowseTask::kRunning) {
        delete task;
        return UPNP_E_GENERAL;
    }
    *requestId = task->GetRequestId();
    return 0;
}

// Starts a browse and returns once the first request has been sent; it does not wait for the
// pages. A browseFlag other than 0 asks for the object's metadata instead of its children.
int32_t ServerControllerDelegate::SyncBrowseDirectory(const char *udn, const char *objectId,
                                                      uint32_t startingIndex, uint32_t requestedCount,
                                                      const char *filter, const char *sortCriteria,
                                                      const char *pincode, void *userData,
                                                      uint32_t *requestId, int32_t browseFlag,
                                                      CTaskKeeper *keeper)
{
    // Cleared before any check, so on each failure path the caller sees 0 and not a stale id.
    if (requestId)
        *requestId = 0;
    if (!requestId)
        return UPNP_E_GENERAL;
    // Held throughout so that the server cannot be deleted under the request
    // and no answer is handled before the task is complete.
    DlanAutoMutex global(&g_pStackLock);
    DeviceData *device = nullptr;
    int32_t rc =
        CheckServerAction(udn, kContentDirectoryType, "Browse", "failed to find browse action", &device);
    if (rc != 0)
        return rc;
    // Only receives the id from New. The caller gets its id from StartTask once the task is known
    // to be running, so an id is not handed out for a request that failed to start.
    uint32_t id = 0;
    BrowseTask *task = BrowseTask::New(this, device, objectId, startingIndex, requestedCount, filter,
                                       sortCriteria, pincode, userData, &id, browseFlag, nullptr, keeper);
    if (!task) {
        UPNP_LOG_ERROR("failed to browse T");
        return UPNP_E_GENERAL;
    }
    return StartTask(task, requestId);
}

// Takes the same path as a browse, but passes searchCriteria, where SyncBrowseDirectory passes
// null. A server without a Search action is refused without a log line, since missingText is null.
int32_t ServerControllerDelegate::SyncSearch(const char *udn, const char *containerId, uint32_t startingIndex,
                                             uint32_t requestedCount, const char *searchCriteria,
                                             const char *filter, const char *sortCriteria,
                                             const char *pincode, void *userData, uint32_t *requestId,
                                             int32_t browseFlag, CTaskKeeper *keeper)
{
    if (requestId)
        *requestId = 0;
    if (!requestId)
        return UPNP_E_GENERAL;
    DlanAutoMutex global(&g_pStackLock);
    DeviceData *device = nullptr;
    int32_t rc = CheckServerAction(udn, kContentDirectoryType, "Search", nullptr, &device);
    if (rc != 0)
        return rc;
    uint32_t id = 0;
    BrowseTask *task =
        BrowseTask::New(this, device, containerId, startingIndex, requestedCount, filter, sortCriteria,
                        pincode, userData, &id, browseFlag, searchCriteria, keeper);
    if (!task) {
        UPNP_LOG_ERROR("failed to browse T");
        return UPNP_E_GENERAL;
    }
    return StartTask(task, requestId);
}

// Drops the request id at once and marks the task, which stays in m_Tasks until it is
// unregistered. OnActionResponse then discards a late successful answer. A second cancel, or one
// for an ended request, finds no id and returns an error.
int32_t ServerControllerDelegate::CancelBrowseOrSearch(uint32_t requestId)
{
    // With the global stack lock no run or deletion of the task is under
    // way: a cancelled request stays silent.
    DlanAutoMutex global(&g_pStackLock);
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    void *value = nullptr;
    if (m_RequestToTask.Lookup(Key(requestId), value) != 1) {
        UPNP_LOG_ERROR("======***Task allready been released,**failed cancel task[%u]******======",
                       requestId);
        return UPNP_E_GENERAL;
    }
    m_RequestToTask.RemoveKey(Key(requestId));
    void *task = nullptr;
    if (m_Tasks.Lookup(Key(FromWord(value)), task) != 1)
        return UPNP_E_GENERAL;
    static_cast<BrowseTask *>(task)->MarkCancelled();
    return 0;
}

// Sends one page request for a task. The handle goes out as the action's caller value, and TaskOf
// uses it to find the task again when the answer arrives.
int32_t ServerControllerDelegate::Browse(DeviceData *device, const char *objectId, uint32_t startingIndex,
                                         uint32_t count, int32_t browseFlag, const char *filter,
                                         const char *sortCriteria, const char *pincode, uint32_t taskHandle,
                                         CTaskKeeper *keeper)
{
    Service *service = nullptr;
    if (!device || device->FindServiceByType(kContentDirectoryType, &service) != 0) {
        UPNP_LOG_ERROR("failed to find contentdirectory service");
        return UPNP_E_GENERAL;
    }
    Action *model = service->FindAction("Browse");
    if (!model) {
        UPNP_LOG_ERROR("failed to find browse action");
        return UPNP_E_GENERAL;
    }
    // The action found in the service is a template shared by all requests, so the arguments are
    // set on a copy. The listener id ties the answer to this delegate.
    Action *action = Action::NewCopy(*model, GetListenerId());
    if (!action) {
        UPNP_LOG_ERROR("general error");
        return UPNP_E_GENERAL;
    }
    // Names the first step that failed and stops the chain there; null means the request went out.
    // InvokeAction comes last, so nothing is sent with an incomplete argument list.
    const char *failed = nullptr;
    if (action->SetAccessPincode(pincode ? pincode : "") != 0)
        failed = "general error";
    else if (action->SetArgumentValue("ObjectID", objectId ? objectId : "") != 0)
        failed = "failed to set objid";
    else if (action->SetArgumentValue("BrowseFlag", browseFlag ? "BrowseMetadata" : "BrowseDirectChildren") !=
             0)
        failed = "failed to set BrowseFlag";
    else if (action->SetArgumentValue("Filter", filter ? filter : "") != 0)
        failed = "failed to set Filter";
    else if (SetCount(*action, "StartingIndex", startingIndex) != 0)
        failed = "failed to set StartingIndex";
    else if (SetCount(*action, "RequestedCount", count) != 0)
        failed = "failed to set RequestedCount";
    else if (action->SetArgumentValue("SortCriteria", sortCriteria ? sortCriteria : "") != 0)
        failed = "failed to set SortCriteria";
    else if (!m_pPort ||
             m_pPort->InvokeAction(action, static_cast<int32_t>(taskHandle), keeper, nullptr) != 0)
        failed = "failed to set InvokeAction";
    // The copy is deleted only when the request did not go out. After a successful InvokeAction it
    // must not be touched here again.
    if (failed) {
        UPNP_LOG_ERROR("%s", failed);
        delete action;
        return UPNP_E_GENERAL;
    }
    return 0;
}

// The counterpart of Browse for searches. The container goes into ContainerID, which
// RouteBrowseAnswer reads back for a Search, and there is no BrowseFlag.
int32_t ServerControllerDelegate::Search(DeviceData *device, const char *containerId, uint32_t startingIndex,
                                         uint32_t count, const char *searchCriteria, const char *filter,
                                         const char *sortCriteria, const char *pincode, uint32_t taskHandle,
                                         CTaskKeeper *keeper)
{
    Service *service = nullptr;
    if (!device || device->FindServiceByType(kContentDirectoryType, &service) != 0) {
        UPNP_LOG_ERROR("failed to find contentdirectory service");
        return UPNP_E_GENERAL;
    }
    Action *model = service->FindAction("Search");
    if (!model)
        return UPNP_E_GENERAL;
    Action *action = Action::NewCopy(*model, GetListenerId());
    if (!action) {
        UPNP_LOG_ERROR("general error");
        return UPNP_E_GENERAL;
    }
    // Follows the same rule as in Browse: the first failing step is named, and the copy is deleted
    // unless InvokeAction accepted it.
    const char *failed = nullptr;
    if (action->SetAccessPincode(pincode ? pincode : "") != 0)
        failed = "general error";
    else if (action->SetArgumentValue("ContainerID", containerId ? containerId : "") != 0)
        failed = "failed to set objid";
    else if (action->SetArgumentValue("SearchCriteria", searchCriteria ? searchCriteria : "") != 0)
        failed = "failed to set SearchCriteria";
    else if (action->SetArgumentValue("Filter", filter ? filter : "") != 0)
        failed = "failed to set Filter";
    else if (SetCount(*action, "StartingIndex", startingIndex) != 0)
        failed = "failed to set StartingIndex";
    else if (SetCount(*action, "RequestedCount", count) != 0)
        failed = "failed to set RequestedCount";
    else if (action->SetArgumentValue("SortCriteria", sortCriteria ? sortCriteria : "") != 0)
        failed = "failed to set SortCriteria";
    else if (!m_pPort ||
             m_pPort->InvokeAction(action, static_cast<int32_t>(taskHandle), keeper, nullptr) != 0)
        failed = "failed to set InvokeAction";
    if (failed) {
        UPNP_LOG_ERROR("%s", failed);
        delete action;
        return UPNP_E_GENERAL;
    }
    return 0;
}

// Sends a request with at most one argument and no task. The caller value is passed through
// unchanged: DestroyObject and the capability requests put the host's cookie there, while
// GetProtocolInfo and XGetDLNAUploadProfiles put a key from NewCookie. A null argument name means
// the action takes no input.
int32_t ServerControllerDelegate::SendSingle(const char *udn, const char *serviceType,
                                             const char *serviceMissing, const char *actionName,
                                             const char *actionMissing, const char *argument,
                                             const char *value, int32_t caller, uint32_t *handle)
{
    DlanAutoMutex global(&g_pStackLock);
    DeviceData *device = nullptr;
    if (FindDevice(udn, &device) != 0) {
        UPNP_LOG_ERROR("can't find working dms by uuid [%s]", udn ? udn : "");
        return UPNP_E_GENERAL;
    }
    Service *service = nullptr;
    if (device->FindServiceByType(serviceType, &service) != 0) {
        UPNP_LOG_ERROR("%s", serviceMissing);
        return UPNP_E_GENERAL;
    }
    Action *model = service->FindAction(actionName);
    if (!model) {
        UPNP_LOG_ERROR("%s", actionMissing);
        return UPNP_E_GENERAL;
    }
    Action *action = Action::NewCopy(*model, GetListenerId());
    if (!action) {
        UPNP_LOG_ERROR("general error");
        return UPNP_E_GENERAL;
    }
    if (argument && action->SetArgumentValue(argument, value ? value : "") != 0) {
        UPNP_LOG_ERROR(std::strcmp(argument, "Elements") == 0 ? "failed to set Elements"
                                                              : "failed to set objid");
        delete action;
        return UPNP_E_GENERAL;
    }
    // The handle pointer goes straight to InvokeAction, and its callers have already set it to 0
    // where it is not null.
    if (!m_pPort || m_pPort->InvokeAction(action, caller, nullptr, handle) != 0) {
        UPNP_LOG_ERROR("failed to set InvokeAction");
        delete action;
        return UPNP_E_GENERAL;
    }
    return 0;
}

// Describes the item as DIDL-Lite text and asks the server to create it in the container. The
// answer returns through the stored record, either to the listener or, without one, to
// OnCreateObject.
int32_t ServerControllerDelegate::CreateObject(const char *udn, const char *containerId, MediaObject *item,
                                               int32_t cookie, uint32_t *handle,
                                               CActionResponseListener *listener)
{
    if (handle)
        *handle = 0;
    if (!udn || !item)
        return UPNP_E_GENERAL;
    UString elements;
    UString body;
    // The text is built before the global lock is taken, since it needs neither server nor port. A
    // failure here returns ToDidl's own code and not the general error.
    int32_t rc = item->ToDidl(0x10000, body);
    if (rc != 0) {
        UPNP_LOG_DEBUG("failed to didl");
        return rc;
    }
    // The body alone is not a complete document, so it is placed between the DIDL-Lite header and
    // trailer.
    if (elements.Construct(kDidlLiteHeader) != 0 || elements.AppendString(body) != 0 ||
        elements.Append(kDidlLiteTrailer) != 0)
        return UPNP_E_GENERAL;
    DlanAutoMutex global(&g_pStackLock);
    DeviceData *device = nullptr;
    if (CheckServerAction(udn, kContentDirectoryType, "CreateObject", "failed to find createoject action",
                          &device) != 0)
        return UPNP_E_GENERAL;
    // The results are used unchecked here because CheckServerAction has just found both the
    // service and the action, and the global lock has been held since.
    Service *service = nullptr;
    device->FindServiceByType(kContentDirectoryType, &service);
    Action *action = Action::NewCopy(*service->FindAction("CreateObject"), GetListenerId());
    if (!action) {
        UPNP_LOG_ERROR("general error");
        return UPNP_E_GENERAL;
    }
    const char *failed = nullptr;
    // The record is made only after both arguments are set, so a failure before that leaves the
    // key at 0 and nothing to take back.
    int32_t key = 0;
    if (action->SetArgumentValue("ContainerID", containerId ? containerId : "") != 0)
        failed = "failed to set objid";
    else if (action->SetArgumentValue("Elements", TextOf(elements)) != 0)
        failed = "failed to set Elements";
    else if ((key = NewCookie(listener, cookie)) == 0)
        failed = "general error";
    else if (!m_pPort || m_pPort->InvokeAction(action, key, nullptr, handle) != 0)
        failed = "failed to set InvokeAction";
    if (failed) {
        UPNP_LOG_ERROR("%s", failed);
        delete action;
        // No answer will come for a request that was not sent, so its record is removed here;
        // otherwise it would stay in the map until the destructor.
        if (key != 0)
            delete TakeCookie(key);
        return UPNP_E_GENERAL;
    }
    return 0;
}

// There is no listener for this request, so the host's cookie is itself the caller value and comes
// back unchanged in OnDestroyObject.
int32_t ServerControllerDelegate::DestroyObject(const char *udn, const char *objectId, int32_t cookie,
                                                uint32_t *handle)
{
    if (handle)
        *handle = 0;
    return SendSingle(udn, kContentDirectoryType, "failed to find contentdirectory service", "DestroyObject",
                      "failed to find ACTION_DestroyObject action", "ObjectID", objectId, cookie, handle);
}

// The host's cookie goes out as the caller value, with no record, and the answer ends in
// OnGetSortCapabilities.
int32_t ServerControllerDelegate::GetSortCapabilities(const char *udn, int32_t cookie, uint32_t *handle)
{
    if (handle)
        *handle = 0;
    return SendSingle(udn, kContentDirectoryType, "failed to find contentdirectory service",
                      "GetSortCapabilities", "failed to find ACTION_GetSortCapabilities action", nullptr,
                      nullptr, cookie, handle);
}

int32_t ServerControllerDelegate::GetSearchCapabilities(const char *udn, int32_t cookie, uint32_t *handle)
{
    if (handle)
        *handle = 0;
    return SendSingle(udn, kContentDirectoryType, "failed to find contentdirectory service",
                      "GetSearchCapabilities", "failed to find ACTION_GetSearchCapabilities action", nullptr,
                      nullptr, cookie, handle);
}

// The only request here that goes to ConnectionManager and not to ContentDirectory. The caller
// value is the record's key, which OnActionResponse trades for the listener and the cookie.
int32_t ServerControllerDelegate::GetProtocolInfo(const char *udn, int32_t cookie, uint32_t *handle,
                                                  CActionResponseListener *listener)
{
    if (handle)
        *handle = 0;
    const int32_t key = NewCookie(listener, cookie);
    if (key == 0)
        return UPNP_E_GENERAL;
    int32_t rc =
        SendSingle(udn, kConnectionManagerType, "failed to find connectionmanager service", "GetProtocolInfo",
                   "failed to find ACTION_GetProtocolInfo action", nullptr, nullptr, key, handle);
    // SendSingle failed, so no answer will claim the record and it is freed at once.
    if (rc != 0)
        delete TakeCookie(key);
    return rc;
}

// Uses a record in the same way as GetProtocolInfo, but asks the ContentDirectory service.
int32_t ServerControllerDelegate::XGetDLNAUploadProfiles(const char *udn, int32_t cookie, uint32_t *handle,
                                                         CActionResponseListener *listener)
{
    if (handle)
        *handle = 0;
    const int32_t key = NewCookie(listener, cookie);
    if (key == 0)
        return UPNP_E_GENERAL;
    int32_t rc = SendSingle(udn, kContentDirectoryType, "failed to find contentdirectory service",
                            "X_GetDLNAUploadProfiles", "failed to find ACTION_XGetDLNAUploadProfiles action",
                            nullptr, nullptr, key, handle);
    if (rc != 0)
        delete TakeCookie(key);
    return rc;
}

// ------------------------------------------------------------- the answers

namespace
{

enum class Kind { kNone, kBrowse, kCreate, kDestroy, kSort, kSearchCaps, kProtocol, kUpload };

// Browse and Search must match exactly, while the others match as a prefix ignoring case:
// "createobject" gives kCreate, but "browse" gives kNone. No prefix in the table begins another
// one, so the order of the entries does not matter.
Kind KindOf(const Action &action)
{
    if (NameIs(action, "Browse") || NameIs(action, "Search"))
        return Kind::kBrowse;
    static const struct {
        const char *prefix;
        Kind kind;
    } kinds[] = {
        {"CreateObject", Kind::kCreate},      {"DestroyObject", Kind::kDestroy},
        {"GetSortCapabilities", Kind::kSort}, {"GetSearchCapabilities", Kind::kSearchCaps},
        {"GetProtocolInfo", Kind::kProtocol}, {"X_GetDLNAUploadProfiles", Kind::kUpload},
    };
    for (const auto &k : kinds) {
        if (StartsWith(action.GetName(), k.prefix, true))
            return k.kind;
    }
    return Kind::kNone;
}

} // namespace

// Entry point for each answer. The caller value means different things by action: a task handle
// for Browse and Search, a record key for CreateObject, GetProtocolInfo and
// X_GetDLNAUploadProfiles, and the host's own cookie for the rest. It must therefore be
// interpreted only after KindOf has decided.
int32_t ServerControllerDelegate::OnActionResponse(int32_t result, Action *action, int32_t caller,
                                                   uint32_t handle)
{
    if (!action)
        return UPNP_E_GENERAL;
    if (result != 0)
        return FailAnswer(result, action, caller, handle);
    DeviceData *device = action->GetService() ? action->GetService()->GetDevice() : nullptr;
    // An answer from a server no longer listed is turned into a failure instead of being dropped,
    // so the host still hears about its request and any record is freed.
    if (!IsListed(device)) {
        UPNP_LOG_ERROR("failed to match device");
        return FailAnswer(UPNP_E_GENERAL, action, caller, handle);
    }
    switch (KindOf(*action)) {
    case Kind::kBrowse: {
        BrowseTask *task = TaskOf(caller);
        // A cancelled or ended request: the answer is dropped and the
        // paging stops.
        if (!task || task->IsCancelled() || !task->GetContext())
            return UPNP_E_GENERAL;
        // The result is kept until the task has been woken. UPNP_E_CONTINUE means the action has
        // been given the arguments for the next page.
        const int32_t rc = RouteBrowseAnswer(action, task);
        // The task hands the page up now, not at its next pass.
        task->RunSoon();
        return rc;
    }
    case Kind::kCreate:
        // TakeCookie gives null for an unknown key, and the result methods that take a record
        // treat that as nothing to report.
        return OnCreateObjectResult(0, action, TakeCookie(caller), handle);
    case Kind::kDestroy:
        return OnDestroyObjectResult(0, action, caller, handle);
    case Kind::kSort:
        return OnGetSortCapabilitiesResult(0, action, caller, handle);
    case Kind::kSearchCaps:
        return OnGetSearchCapabilitiesResult(0, action, caller, handle);
    case Kind::kProtocol:
        return OnGetProtocolInfoResult(0, action, TakeCookie(caller), handle);
    case Kind::kUpload:
        return OnXGetDLNAUploadProfilesResult(0, action, TakeCookie(caller), handle);
    case Kind::kNone:
        break;
    }
    return UPNP_E_GENERAL;
}

// Brings a failure to the same handler that a success would reach, so tasks are woken and records
// are freed either way. It returns UPNP_E_GENERAL in each case, so no caller takes the answer for
// a page to continue.
int32_t ServerControllerDelegate::FailAnswer(int32_t result, Action *action, int32_t caller, uint32_t handle)
{
    (void)result;
    // The code comes from the action, not from the result passed in: an action error code of 701
    // is reported as 701, and 0 becomes UPNP_E_GENERAL.
    const int32_t code =
        action->GetErrorCode() != 0 ? static_cast<int32_t>(action->GetErrorCode()) : UPNP_E_GENERAL;
    switch (KindOf(*action)) {
    case Kind::kBrowse: {
        BrowseTask *task = TaskOf(caller);
        if (task && task->GetContext()) {
            // Only records the code in the context; RunSoon then lets the task deliver it.
            OnBrowseResult(code, task->GetDevice(), task->GetContext());
            task->RunSoon();
        }
        break;
    }
    case Kind::kCreate:
        OnCreateObjectResult(code, action, TakeCookie(caller), handle);
        break;
    case Kind::kDestroy:
        OnDestroyObjectResult(code, action, caller, handle);
        break;
    case Kind::kSort:
        OnGetSortCapabilitiesResult(code, action, caller, handle);
        break;
    case Kind::kSearchCaps:
        OnGetSearchCapabilitiesResult(code, action, caller, handle);
        break;
    case Kind::kProtocol:
        OnGetProtocolInfoResult(code, action, TakeCookie(caller), handle);
        break;
    case Kind::kUpload:
        OnXGetDLNAUploadProfilesResult(code, action, TakeCookie(caller), handle);
        break;
    case Kind::kNone:
        break;
    }
    return UPNP_E_GENERAL;
}

// Adds one page to the task's context and decides about the next. Returns UPNP_E_CONTINUE with the
// action's arguments moved on, 0 when the paging is over, or UPNP_E_GENERAL when the page could
// not be read.
int32_t ServerControllerDelegate::RouteBrowseAnswer(Action *action, BrowseTask *task)
{
    UPNP_LOG_DEBUG("browse action response");
    BrowseContext *context = task->GetContext();
    DeviceData *device = task->GetDevice();
    const bool search = NameIs(*action, "Search");
    UString result;
    // The action still carries the request's own arguments, so the id is read back from it. The
    // chain stops at the first missing value, and the string is used first for the id and then for
    // the DIDL text. An empty Result counts as unreadable even if the counts are present.
    bool readable = action->GetArgumentValue(search ? "ContainerID" : "ObjectID", result) == 0 &&
                    context->m_strBrowseID.Assign(result) == 0 &&
                    ReadCount(*action, "UpdateID", context->m_nUpdateID) &&
                    ReadCount(*action, "NumberReturned", context->m_nNumberReturned) &&
                    ReadCount(*action, "TotalMatches", context->m_nTotalMatches) &&
                    action->GetArgumentValue("Result", result) == 0 && result.GetSize() > 0;
    if (readable) {
        // FromDidl appends to the objects of earlier pages, so this page's share is the growth of
        // the array: 30 before and 50 after adds 20. The total thus follows the objects actually
        // parsed, not the server's NumberReturned.
        const int32_t before = context->m_Objects.GetSize();
        UUrl base;
        UString baseText;
        // When the device gives no base URL the text stays empty, and FromDidl is told so with a
        // null pointer.
        if (device->GetURLBase(base) == 0)
            base.ToString(baseText, 0);
        readable = Didl::FromDidl(TextOf(result), context->m_Objects,
                                  baseText.GetSize() > 0 ? TextOf(baseText) : nullptr) == 0;
        context->m_nReceived += static_cast<uint32_t>(context->m_Objects.GetSize() - before);
    }
    if (!readable) {
        const int32_t code =
            action->GetErrorCode() != 0 ? static_cast<int32_t>(action->GetErrorCode()) : UPNP_E_GENERAL;
        OnBrowseResult(code, device, context);
        return UPNP_E_GENERAL;
    }
    int32_t code = OnBrowseResult(0, device, context);
    // Prepares the next page. With a start of 10, 500 requested and 200 received, the next
    // StartingIndex is 210 and 300 remain, of which at most kPageSize are asked for. Once the
    // requested number has arrived the paging ends, even if the server holds more.
    if (code == UPNP_E_CONTINUE) {
        const uint32_t remaining = context->m_nRequested - context->m_nReceived;
        if (remaining == 0) {
            code = 0;
        } else if (SetCount(*action, "StartingIndex", context->m_nReceived + context->m_nStartingIndex) !=
                       0 ||
                   SetCount(*action, "RequestedCount", remaining > kPageSize ? kPageSize : remaining) != 0) {
            code = 0;
        }
    }
    return code;
}

// Stores the outcome in the context and applies the paging rule; it does not look at the device.
// The result it returns is meant for RouteBrowseAnswer, while FailAnswer ignores it.
int32_t ServerControllerDelegate::OnBrowseResult(int32_t result, DeviceData * /*device*/,
                                                 BrowseContext *context)
{
    if (!context) {
        UPNP_LOG_ERROR("user data is null");
        return UPNP_E_GENERAL;
    }
    context->m_nResult = result;
    context->m_nResponses += 1;
    // Continues while fewer objects have arrived than the server's total. The total ignores the
    // starting index: from index 100 of 120, the 20 objects received are still below 120, so one
    // more page is asked for. The check on NumberReturned ends the paging there, and also for a
    // server that announces more than it delivers.
    if (context->m_nReceived < context->m_nTotalMatches && context->m_nNumberReturned > 0 && result == 0) {
        if (context->m_nResponses < 0) {
            UPNP_LOG_DEBUG("no memory for browse action task");
            return UPNP_E_NO_MEMORY;
        }
        return UPNP_E_CONTINUE;
    }
    return 0;
}

// Takes ownership of the record and frees it on each path. A listener gets the action as it is,
// with its own cookie restored; without a listener the answer is parsed and passed to
// OnCreateObject.
int32_t ServerControllerDelegate::OnCreateObjectResult(int32_t result, Action *action, ListenerCookie *record,
                                                       uint32_t handle)
{
    if (!record)
        return 0;
    if (record->m_pListener) {
        record->m_pListener->OnActionResponse(result, action, record->m_Cookie, handle);
        delete record;
        return 0;
    }
    // Copied out because the record is deleted before the callbacks below need the cookie.
    const int32_t cookie = record->m_Cookie;
    delete record;
    if (result != 0) {
        OnCreateObject(result, nullptr, handle, cookie);
        return 0;
    }
    UString objectId;
    UString didl;
    UPtrArray objects;
    MediaObject *created = nullptr;
    // Success needs exactly one object in the returned DIDL. None, several, or an id that
    // contradicts the ObjectID argument leaves created null, and that is reported as
    // UPNP_E_GENERAL even though the server accepted the request.
    if (action->GetArgumentValue("ObjectID", objectId) == 0 &&
        action->GetArgumentValue("Result", didl) == 0 && didl.GetSize() > 0 &&
        Didl::FromDidl(TextOf(didl), objects, nullptr) == 0) {
        if (objects.GetSize() == 0) {
            UPNP_LOG_ERROR("failed to extract item");
        } else if (objects.GetSize() > 1) {
            UPNP_LOG_ERROR("more than one extracted item");
        } else {
            auto *object = static_cast<MediaObject *>(objects.GetAt(0));
            // Two ids differ only when both are set.
            if (object->m_strObjectID.GetSize() == 0 || objectId.GetSize() == 0 ||
                std::strcmp(TextOf(object->m_strObjectID), TextOf(objectId)) == 0)
                created = object;
        }
    }
    // The object is lent for the duration of the callback only: the loop below deletes it with any
    // others, so the host has to copy what it wants to keep.
    OnCreateObject(created ? 0 : UPNP_E_GENERAL, created, handle, cookie);
    for (int32_t i = objects.GetSize() - 1; i >= 0; --i)
        delete static_cast<MediaObject *>(objects.GetAt(i));
    return 0;
}

int32_t ServerControllerDelegate::OnDestroyObjectResult(int32_t result, Action * /*action*/, int32_t cookie,
                                                        uint32_t handle)
{
    OnDestroyObject(result, handle, cookie);
    return 0;
}

namespace
{

// The text answer of a capability or protocol request: the argument when
// the request succeeded and the answer carries it.
int32_t ReadAnswerText(int32_t result, Action *action, const char *name, UString &text)
{
    // A failed request keeps its own code and the answer is not read. The text is therefore
    // meaningful only when the result is 0.
    if (result != 0)
        return result;
    if (action->GetArgumentValue(name, text) != 0) {
        UPNP_LOG_ERROR("refAction.GetArgumentValue failed");
        return UPNP_E_GENERAL;
    }
    return 0;
}

} // namespace

// The host gets the text only on success and null otherwise. The pointer refers to a local string,
// so it is valid only during the callback.
int32_t ServerControllerDelegate::OnGetSortCapabilitiesResult(int32_t result, Action *action, int32_t cookie,
                                                              uint32_t handle)
{
    UString text;
    const int32_t rc = ReadAnswerText(result, action, "SortCaps", text);
    OnGetSortCapabilities(rc, action, rc == 0 ? TextOf(text) : nullptr, handle, cookie);
    return 0;
}

int32_t ServerControllerDelegate::OnGetSearchCapabilitiesResult(int32_t result, Action *action,
                                                                int32_t cookie, uint32_t handle)
{
    UString text;
    const int32_t rc = ReadAnswerText(result, action, "SearchCaps", text);
    OnGetSearchCapabilities(rc, action, rc == 0 ? TextOf(text) : nullptr, handle, cookie);
    return 0;
}

// Consumes the record. A listener receives the untouched action and reads it itself; otherwise the
// Source argument is extracted and passed to the host's callback.
int32_t ServerControllerDelegate::OnGetProtocolInfoResult(int32_t result, Action *action,
                                                          ListenerCookie *record, uint32_t handle)
{
    if (!record)
        return 0;
    if (record->m_pListener) {
        record->m_pListener->OnActionResponse(result, action, record->m_Cookie, handle);
        delete record;
        return 0;
    }
    UString text;
    const int32_t rc = ReadAnswerText(result, action, "Source", text);
    OnServerGetProtocolInfo(rc, action, rc == 0 ? TextOf(text) : nullptr, handle, record->m_Cookie);
    // Deleted after the callback because its cookie is read for the call. It has already left the
    // map, so no other lookup can reach it.
    delete record;
    return 0;
}

// Follows the same pattern as OnGetProtocolInfoResult, with the SupportedUploadProfiles argument
// as the text.
int32_t ServerControllerDelegate::OnXGetDLNAUploadProfilesResult(int32_t result, Action *action,
                                                                 ListenerCookie *record, uint32_t handle)
{
    if (!record)
        return 0;
    if (record->m_pListener) {
        record->m_pListener->OnActionResponse(result, action, record->m_Cookie, handle);
        delete record;
        return 0;
    }
    UString text;
    const int32_t rc = ReadAnswerText(result, action, "SupportedUploadProfiles", text);
    OnXGetDLNAUploadProfiles(rc, action, rc == 0 ? TextOf(text) : nullptr, handle, record->m_Cookie);
    delete record;
    return 0;
}

// To be called before a listener is destroyed while requests of its own are still open. The
// records stay in the map, so their answers are still matched and the memory is freed in the usual
// way.
void ServerControllerDelegate::ForgetListener(CActionResponseListener *listener)
{
    // Without this check a null argument would match each record that has no listener and send
    // answers meant for the host's callbacks to the sink.
    if (!listener)
        return;
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    UPtrMap::Position at = m_Cookies.GetStartPosition();
    while (at != 0) {
        uint64_t key = 0;
        void *value = nullptr;
        m_Cookies.GetNextAssoc(at, key, value);
        auto *record = static_cast<ListenerCookie *>(value);
        // Not cleared: a record without listener would hand the answer to
        // the host's callback, which never asked for it.
        if (record->m_pListener == listener)
            record->m_pListener = CActionResponseListener::Sink();
    }
}

void ServerControllerDelegate::SetWatcher(MServerControllerWatcher *watcher)
{
    // The destructor notifies the watcher under the same lock, so a watcher can be set or cleared
    // here without the notification running at the same time. The delegate does not own it.
    DlanAutoMutex global(&g_pStackLock);
    m_pWatcher = watcher;
}

// Splits at the separator, trims spaces from each piece and adds new strings that the caller must
// delete. Empty pieces inside the text are kept and an empty last one is dropped: "a, ,b," with a
// comma gives "a", "" and "b". Null or empty text adds nothing and returns 0.
int32_t ServerControllerDelegate::SplitString(const char *text, char separator, UPtrArray &list)
{
    if (!text)
        return 0;
    // Returns false only when memory runs out. Pieces added before that stay in the list, so the
    // caller has to free them after an error too.
    auto piece = [&list](const char *from, const char *to, bool last) {
        // Both ends are moved inwards without passing each other, so a piece of nothing but spaces
        // becomes empty. Only the space character is trimmed, not tabs.
        while (from < to && *from == ' ')
            ++from;
        while (to > from && to[-1] == ' ')
            --to;
        if (last && from == to)
            return true;
        UString *s = UString::NewN(from, static_cast<int32_t>(to - from));
        if (!s)
            return false;
        if (list.Add(s) != 0) {
            delete s;
            return false;
        }
        return true;
    };
    const char *start = text;
    for (const char *p = text; *p; ++p) {
        if (*p == separator) {
            if (!piece(start, p, false))
                return UPNP_E_NO_MEMORY;
            start = p + 1;
        }
    }
    // The text after the last separator has no separator to end it, so it is added here. This is
    // also the whole text when the separator does not occur.
    return piece(start, start + std::strlen(start), true) ? 0 : UPNP_E_NO_MEMORY;
}
