/*
 * Controls media renderers for a host. OnDeviceAdded lists a renderer; a request then finds it by
 * UDN, copies the service's action, fills in the arguments and hands the copy to the control
 * point. The answer comes back through OnActionResponse, events through OnEventNotify. A
 * subscription is kept as a holder object that collects the answers. The global stack lock keeps
 * devices and holders in place across a request, the delegate lock guards the lists, and where
 * both are needed the global one is taken first. Without a control point from SetCtrlPoint,
 * sending fails.
 */
#include "upnp/rendercontrollerdelegate.h"

#include <cstring>
#include <new>

#include "baseutility/logprinter.h"
#include "baseutility/upnpresult.h"
#include "upnp/didl.h"
#include "timer/threadtimer.h"
#include "upnp/description/action.h"
#include "upnp/controlpoint/controlpoint.h"
#include "upnp/description/device.h"
#include "upnp/description/eventsubscriber.h"
#include "upnp/mediaitem.h"
#include "upnp/description/service.h"

// The prefixes stop before the version number, so "AVTransport:1" and "AVTransport:2" both match
// the same one.
const char kRendererDevicePrefix[] = "urn:schemas-upnp-org:device:MediaRender";
const char kAvTransportPrefix[] = "urn:schemas-upnp-org:service:AVTransport:";
const char kRenderingControlPrefix[] = "urn:schemas-upnp-org:service:RenderingControl:";
const char kConnectionManagerPrefix[] = "urn:schemas-upnp-org:service:ConnectionManager:";

namespace
{

// The delegate lock as a scoped guard.
class DelegateLock
{
public:
    explicit DelegateLock(UseKernelObject *lock) : held(lock), guard(&held) {}

private:
    // Must stay declared before guard: members are initialised in the order of declaration, and
    // guard is given the address of held.
    UseKernelObject *held;
    DlanAutoMutex guard;
};

// A text whose c_str() is null matches no prefix, so an absent device or service type is simply
// not ours.
bool StartsWith(const UString &text, const char *prefix, bool ignoreCase)
{
    return text.c_str() && text.StartsWithAt(prefix, ignoreCase, 0) == 1;
}

// The command name of a vendor command (its first field): the arguments
// may carry a password, so nothing behind the first ';' is ever logged.
UString *CommandName(const char *command)
{
    // "Login;user;word" gives "Login"; a command without ';' is taken whole. The result is a new
    // string that the caller deletes.
    const char *end = std::strchr(command, ';');
    return end ? UString::NewN(command, static_cast<int32_t>(end - command)) : UString::New(command);
}

// Compares pointers, not UDNs: two device objects that announce the same UDN count as different
// entries.
bool Contains(const UPtrArray &list, const void *item)
{
    for (int32_t i = 0; i < list.GetSize(); ++i) {
        if (list.GetAt(i) == item)
            return true;
    }
    return false;
}

} // namespace

// ------------------------------------------------------------- holder

CSubscribedRender::CSubscribedRender(RenderControllerDelegate *owner, DeviceData *device, uint32_t updateId)
    : m_pDevice(device), m_pOwner(owner), m_UpdateId(updateId)
{
}

// A keeper that is not a Service turns into null in the cast, and Answer ignores null.
void CSubscribedRender::OnSubscribed(EventSubscriber *subscriber)
{
    Answer(subscriber ? dynamic_cast<Service *>(subscriber->GetKeeper()) : nullptr, kSubscribed);
}

void CSubscribedRender::OnSubscribeFailed(Service *service)
{
    Answer(service, kFailed);
}

// Files the answer under the type of its service. A ConnectionManager answer leaves early and is
// passed on only when it is a failure; the combined report at the end waits for both AVTransport
// and RenderingControl.
void CSubscribedRender::Answer(Service *service, int32_t state)
{
    if (!service)
        return;
    const UString &type = service->GetServiceType();
    if (StartsWith(type, kAvTransportPrefix, false)) {
        m_AvtState = state;
    } else if (StartsWith(type, kRenderingControlPrefix, false)) {
        m_RcsState = state;
    } else if (StartsWith(type, kConnectionManagerPrefix, true)) {
        // The only service subscribed: its failure is kept so that a later
        // Subscribe may replace this holder, and the host hears of it.
        m_CmsState = state;
        if (state == kFailed) {
            // The host may subscribe again from its report; this holder must
            // outlive the call (its keeper owns the task that is calling).
            m_Reporting = true;
            m_pOwner->OnHolderAnswer(this, service, state);
            m_Reporting = false;
        }
        return;
    }
    // Any answer counts, good or bad: AVTransport subscribed and RenderingControl failed reports
    // avt 1 and rcs 0. The cms flag is 1 only when a ConnectionManager success was filed before.
    if (m_AvtState != kNoAnswer && m_RcsState != kNoAnswer) {
        int32_t cms = m_CmsState == kSubscribed;
        int32_t avt = m_AvtState == kSubscribed;
        int32_t rcs = m_RcsState == kSubscribed;
        // The flags are taken first, then the states are reset, and only then the host is called,
        // so an answer that comes in during the report starts a new round instead of being wiped.
        m_CmsState = m_AvtState = m_RcsState = kNoAnswer;
        m_Reporting = true;
        m_pOwner->OnRenderSubscribed(m_pDevice, cms, avt, rcs, m_UpdateId);
        m_Reporting = false;
    }
}

// ------------------------------------------------------------- delegate

RenderControllerDelegate::~RenderControllerDelegate()
{
    // Any derived part is already destroyed here, so a virtual call made from Shutdown reaches
    // this class's own version. After an earlier Shutdown the lists are empty and the control
    // point is null, and nothing is left to do.
    Shutdown();
}

bool RenderControllerDelegate::IsRenderer(DeviceData *device)
{
    return device && StartsWith(device->GetDeviceType(), kRendererDevicePrefix, false);
}

// A null on either side equals nothing, so two devices without a UDN are not taken for the same
// one. Letter case is ignored.
bool RenderControllerDelegate::SameUdn(const UString &a, const char *b)
{
    return a.c_str() && b && strcasecmp(a.c_str(), b) == 0;
}

// Replaces the control point; null only detaches the old one. Shutdown comes first because holders
// and listed devices belong to the old control point. The reference taken here is given back by
// the next Shutdown. Shutdown takes the global lock again, so that lock has to be recursive.
int32_t RenderControllerDelegate::SetCtrlPoint(CtrlPoint *ctrlPoint)
{
    DlanAutoMutex global(&g_pStackLock);
    Shutdown();
    if (ctrlPoint) {
        ctrlPoint->AddRef();
        ctrlPoint->AddListener(this);
    }
    DelegateLock lock(this);
    m_pCtrlPoint = ctrlPoint;
    return 0;
}

// The caller holds the delegate lock. Holders in the middle of a report move to the retired list
// and the others are deleted; the sweep at the end then frees retired ones whose report is over.
void RenderControllerDelegate::DropHolders()
{
    for (int32_t i = m_SubscribedList.GetSize() - 1; i >= 0; --i)
        DisposeHolder(static_cast<CSubscribedRender *>(m_SubscribedList.GetAt(i)));
    m_SubscribedList.RemoveAll();
    SweepRetired();
}

// Leaves m_SubscribedList alone: the caller takes the holder off that list, or the list would keep
// a dangling pointer.
void RenderControllerDelegate::DisposeHolder(CSubscribedRender *holder)
{
    // A holder that is reporting to the host is inside a call of the task
    // that its keeper owns: deleting it would delete the running task. It
    // waits in the retired list until that call is over.
    if (holder->IsReporting() && m_RetiredList.Add(holder) >= 0)
        return;
    delete holder;
}

// Runs under the delegate lock at the next Subscribe, UnSubscribe or Shutdown, so a retired holder
// can outlast its report for a while. The loop goes backwards because RemoveAt moves later entries
// down.
void RenderControllerDelegate::SweepRetired()
{
    for (int32_t i = m_RetiredList.GetSize() - 1; i >= 0; --i) {
        auto *h = static_cast<CSubscribedRender *>(m_RetiredList.GetAt(i));
        if (!h->IsReporting()) {
            m_RetiredList.RemoveAt(i);
            delete h;
        }
    }
}

// Works in three stages: collect the services under the delegate lock, cancel their subscriptions
// without it, then empty the lists under it again. The global lock spans all three, so no
// Subscribe can add a holder in between.
int32_t RenderControllerDelegate::Shutdown()
{
    DlanAutoMutex global(&g_pStackLock);
    UPtrArray services;
    {
        DelegateLock lock(this);
        for (int32_t i = 0; i < m_SubscribedList.GetSize(); ++i) {
            Service *cms = nullptr;
            auto *h = static_cast<CSubscribedRender *>(m_SubscribedList.GetAt(i));
            if (h->GetDevice()->FindServiceByType(kConnectionManagerPrefix, &cms) == 0 && cms)
                services.Add(cms);
        }
    }
    // A standing subscription would be renewed by the control point for its
    // holder, which is about to go: it is cancelled first (an UNSUBSCRIBE
    // goes out only where a subscription stands).
    for (int32_t i = 0; i < services.GetSize(); ++i)
        SendSubscribe(static_cast<Service *>(services.GetAt(i)), 1, nullptr);
    // The control point is taken out of the member only now, because SendSubscribe above still
    // needs it. Clearing the member under the lock also means that a second call finds null and
    // the reference is released once.
    CtrlPoint *leaving = nullptr;
    {
        DelegateLock lock(this);
        DropHolders();
        leaving = m_pCtrlPoint;
        m_pCtrlPoint = nullptr;
        // The devices are borrowed, not owned: both lists are emptied without deleting an entry.
        m_RenderList.RemoveAll();
        m_WaitingList.RemoveAll();
    }
    // Outside the delegate lock: RemoveListener takes the control point's.
    if (leaving) {
        leaving->RemoveListener(this);
        leaving->Release();
    }
    return 0;
}

// The delegate lock ends with this call. A caller that goes on using the device must hold the
// global lock or otherwise know that the device stays, as Subscribe and Request do by taking the
// global lock first.
int32_t RenderControllerDelegate::FindDevice(const char *udn, DeviceData **device)
{
    if (!udn || !device)
        return UPNP_E_GENERAL;
    DelegateLock lock(this);
    for (int32_t i = 0; i < m_RenderList.GetSize(); ++i) {
        auto *d = static_cast<DeviceData *>(m_RenderList.GetAt(i));
        if (SameUdn(d->GetUDN(), udn)) {
            *device = d;
            return 0;
        }
    }
    return UPNP_E_GENERAL;
}

// Takes no lock itself, so the caller holds the delegate lock. Only listed holders are searched; a
// retired one no longer blocks a new subscription.
CSubscribedRender *RenderControllerDelegate::FindHolder(const char *udn)
{
    for (int32_t i = 0; i < m_SubscribedList.GetSize(); ++i) {
        auto *h = static_cast<CSubscribedRender *>(m_SubscribedList.GetAt(i));
        if (SameUdn(h->GetDevice()->GetUDN(), udn))
            return h;
    }
    return nullptr;
}

int32_t RenderControllerDelegate::GetRenderCount()
{
    DelegateLock lock(this);
    return m_RenderList.GetSize();
}

// Counts holders, not confirmed subscriptions: one that still waits for its answer or has failed
// is included, a retired one is not.
int32_t RenderControllerDelegate::GetSubscribedCount()
{
    DelegateLock lock(this);
    return m_SubscribedList.GetSize();
}

// 0 says that the request is under way, not that the renderer agreed; a refusal arrives later
// through the holder and OnHolderAnswer. -2 means that a holder which has not failed exists for
// this UDN. The other errors are UPNP_E_GENERAL.
int32_t RenderControllerDelegate::Subscribe(const char *udn, uint32_t *pUpdateID)
{
    UPNP_FUNC_TRACER();
    if (!udn)
        return UPNP_E_GENERAL;
    // The global lock is held throughout: no answer, event or removal can
    // run between the bookkeeping and the request. The delegate lock is not
    // held across the call into the control point.
    DlanAutoMutex global(&g_pStackLock);
    Service *cms = nullptr;
    CSubscribedRender *holder = nullptr;
    {
        DelegateLock lock(this);
        SweepRetired();
        // One holder per renderer, whatever the letter case of the UDN: two
        // holders of one device could not both be dropped with it.
        if (CSubscribedRender *old = FindHolder(udn)) {
            if (old->GetCmsState() != CSubscribedRender::kFailed)
                return -2;
            // A failed holder is replaced. Its answer has come and the
            // global lock keeps the timer thread out, so none of its tasks
            // is running.
            RemoveHolder(old);
            // From here on the failed holder is gone, even when a later step ends this call with
            // an error.
            DisposeHolder(old);
        }
        DeviceData *device = nullptr;
        // FindDevice takes the delegate lock that is already held here, so this lock has to be
        // recursive as well.
        if (FindDevice(udn, &device) != 0)
            return UPNP_E_GENERAL;
        if (!pUpdateID) {
            UPNP_LOG_ERROR("pUpdateID is null");
            return UPNP_E_GENERAL;
        }
        // The update id names the subscription for the host, which only
        // compares it; a counter fits the host's 32 bits where an address
        // would not.
        uint32_t updateId = m_NextUpdateId++;
        if (m_NextUpdateId == 0)
            m_NextUpdateId = 1;
        *pUpdateID = updateId;
        UString local;
        if (device->GetLocalIPAddr(local) == 0)
            UPNP_LOG_DEBUG("renderer reached through %s", TextOf(local));
        if (device->FindServiceByType(kConnectionManagerPrefix, &cms) != 0 || !cms) {
            UPNP_LOG_ERROR("failed to find ConnectionManager service");
            return UPNP_E_GENERAL;
        }
        holder = new (std::nothrow) CSubscribedRender(this, device, updateId);
        if (!holder) {
            UPNP_LOG_ERROR("new subscribe render fail");
            return UPNP_E_GENERAL;
        }
        // Listed before the request starts: a failure reported at once
        // finds its holder.
        if (m_SubscribedList.Add(holder) < 0) {
            delete holder;
            return UPNP_E_GENERAL;
        }
    }
    // The delegate lock ended with the block above. When the request is refused, the holder must
    // be taken back here, or the next Subscribe for this UDN would meet it and answer -2. The
    // number already stored in *pUpdateID then names no subscription.
    if (SendSubscribe(cms, 0, holder) != 0) {
        DelegateLock lock(this);
        RemoveHolder(holder);
        delete holder;
        UPNP_LOG_ERROR("subscribe render fail");
        return UPNP_E_GENERAL;
    }
    return 0;
}

// Only takes the holder off the list; deleting or retiring it is left to the caller, who also
// holds the delegate lock.
void RenderControllerDelegate::RemoveHolder(CSubscribedRender *holder)
{
    for (int32_t i = m_SubscribedList.GetSize() - 1; i >= 0; --i) {
        if (m_SubscribedList.GetAt(i) == holder)
            m_SubscribedList.RemoveAt(i);
    }
}

int32_t RenderControllerDelegate::UnSubscribe(const char *udn)
{
    if (!udn)
        return UPNP_E_GENERAL;
    // Held throughout, so the holder found here is still listed when it goes.
    DlanAutoMutex global(&g_pStackLock);
    CSubscribedRender *holder = nullptr;
    {
        DelegateLock lock(this);
        SweepRetired();
        holder = FindHolder(udn);
    }
    // A renderer without a subscription counts as done, so a repeated call answers 0.
    if (!holder)
        return 0;
    DeviceData *device = holder->GetDevice();
    Service *cms = nullptr;
    Service *avt = nullptr;
    Service *rcs = nullptr;
    // rc only records a missing service. The UNSUBSCRIBE requests go out when all three services
    // are found; the holder is dropped at the end in either case. A renderer without
    // RenderingControl thus gives UPNP_E_GENERAL, gets no request, and its holder is gone all the
    // same.
    int32_t rc = 0;
    if (device->FindServiceByType(kConnectionManagerPrefix, &cms) != 0) {
        UPNP_LOG_ERROR("failed to find ConnectionManager service");
        rc = UPNP_E_GENERAL;
    } else if (device->FindServiceByType(kAvTransportPrefix, &avt) != 0) {
        UPNP_LOG_ERROR("failed to find AVTransportType service");
        rc = UPNP_E_GENERAL;
    } else if (device->FindServiceByType(kRenderingControlPrefix, &rcs) != 0) {
        UPNP_LOG_ERROR("failed to find RenderControl service");
        rc = UPNP_E_GENERAL;
    } else {
        // Sent while the holder still stands: deleting it cancels its
        // subscriptions without a word to the renderer. Only a subscribed
        // service sends UNSUBSCRIBE; the others answer -10200.
        SendSubscribe(cms, 1, nullptr);
        SendSubscribe(avt, 1, nullptr);
        SendSubscribe(rcs, 1, nullptr);
    }
    DelegateLock lock(this);
    // Unlisted first, then disposed of: when the host calls from within a report of this holder,
    // DisposeHolder parks it instead of deleting it.
    RemoveHolder(holder);
    DisposeHolder(holder);
    return rc;
}

void RenderControllerDelegate::OnHolderAnswer(CSubscribedRender *holder, Service *service, int32_t state)
{
    (void)service;
    // Only a failure is passed on to the host. The caller has marked the holder as reporting, so
    // the host may unsubscribe or subscribe again from inside the report.
    if (state != CSubscribedRender::kFailed)
        return;
    UPNP_LOG_ERROR("ConnectionManager subscription of %s failed", TextOf(holder->GetDevice()->GetUDN()));
    // The host's subscription report carries the ConnectionManager flag 0.
    OnRenderSubscribed(holder->GetDevice(), 0, 0, 0, holder->GetUpdateId());
}

// Compares the device object, not its UDN: a service of another device with the same UDN gets 0
// although a holder exists for that UDN. A null service or one without a device gets 0 too.
uint32_t RenderControllerDelegate::GetUpdateId(Service *service)
{
    if (!service || !service->GetDevice())
        return 0;
    DelegateLock lock(this);
    for (int32_t i = 0; i < m_SubscribedList.GetSize(); ++i) {
        auto *h = static_cast<CSubscribedRender *>(m_SubscribedList.GetAt(i));
        if (h->GetDevice() == service->GetDevice())
            return h->GetUpdateId();
    }
    return 0;
}

// All three services must be present before a renderer is listed. Only their presence counts here;
// each request looks its service up again.
bool RenderControllerDelegate::HasRendererServices(DeviceData *device)
{
    Service *service = nullptr;
    if (device->FindServiceByType(kConnectionManagerPrefix, &service) != 0) {
        UPNP_LOG_ERROR("failed to find ConnectionManager service");
        return false;
    }
    if (device->FindServiceByType(kAvTransportPrefix, &service) != 0) {
        UPNP_LOG_ERROR("failed to find AVTransportType service");
        return false;
    }
    if (device->FindServiceByType(kRenderingControlPrefix, &service) != 0) {
        UPNP_LOG_ERROR("failed to find RenderControl service");
        return false;
    }
    return true;
}

int32_t RenderControllerDelegate::OnRenderMoved(DeviceData *)
{
    // An error says that the move was not followed, and OnDeviceRemoved then reports the old
    // renderer as gone and the new one as added. A 0 would suppress both reports.
    return UPNP_E_GENERAL;
}

// Answers 0 for a device that is no renderer and for one whose UDN is already listed. An error
// means that one of the three services is missing or the list could not grow, and the host then
// hears nothing of the device.
int32_t RenderControllerDelegate::OnDeviceAdded(DeviceData *device)
{
    if (!IsRenderer(device))
        return 0;
    UPNP_LOG_DEBUG("renderer %s [%s]", TextOf(device->GetFriendlyName()), TextOf(device->GetUDN()));
    DeviceData *listed = nullptr;
    if (FindDevice(TextOf(device->GetUDN()), &listed) == 0) {
        UPNP_LOG_ERROR("renderer [%s] is listed already", TextOf(device->GetUDN()));
        // The listed entry stays while it lives, so a twin cannot take a
        // renderer that still answers; this one waits for that entry to go.
        DelegateLock lock(this);
        // The same object announced again is neither listed nor queued twice; only a different
        // object with this UDN joins the waiting list.
        if (listed != device && !Contains(m_WaitingList, device))
            m_WaitingList.Add(device);
        return 0;
    }
    if (!HasRendererServices(device))
        return UPNP_E_GENERAL;
    {
        DelegateLock lock(this);
        if (m_RenderList.Add(device) < 0)
            return UPNP_E_GENERAL;
    }
    // Called after the delegate lock is released and with the device already listed, so a request
    // made from the report finds it.
    OnRenderAdded(device);
    return 0;
}

// Takes the device off each list that may point to it, then looks for a waiting device with the
// same UDN to put in its place. Reports to the host come last, outside the delegate lock. A failed
// look-up of a replacement is no error; the result is 0 throughout.
int32_t RenderControllerDelegate::OnDeviceRemoved(DeviceData *device)
{
    if (!IsRenderer(device))
        return 0;
    bool removed = false;
    DeviceData *next = nullptr;
    {
        DelegateLock lock(this);
        // The holder of this device object goes with it, and only that one:
        // another host may announce a listed renderer's UDN from its own
        // address, and that device's going must not take the renderer's
        // subscription. Deleting the holder cancels its subscriptions.
        for (int32_t i = m_SubscribedList.GetSize() - 1; i >= 0; --i) {
            auto *h = static_cast<CSubscribedRender *>(m_SubscribedList.GetAt(i));
            if (h->GetDevice() == device) {
                m_SubscribedList.RemoveAt(i);
                delete h;
            }
        }
        // Retired holders of the device go with it (none of them can be
        // reporting: the device goes on the timer thread, not from a report).
        for (int32_t i = m_RetiredList.GetSize() - 1; i >= 0; --i) {
            auto *h = static_cast<CSubscribedRender *>(m_RetiredList.GetAt(i));
            if (h->GetDevice() == device && !h->IsReporting()) {
                m_RetiredList.RemoveAt(i);
                delete h;
            }
        }
        for (int32_t i = m_WaitingList.GetSize() - 1; i >= 0; --i) {
            if (m_WaitingList.GetAt(i) == device)
                m_WaitingList.RemoveAt(i);
        }
        for (int32_t i = m_RenderList.GetSize() - 1; i >= 0; --i) {
            if (m_RenderList.GetAt(i) == device) {
                m_RenderList.RemoveAt(i);
                // Set only for a listed device. When a waiting twin leaves, the search for a
                // successor is skipped and the host hears nothing.
                removed = true;
                break;
            }
        }
        // The same UDN announced from another address all along (the
        // renderer moved there, or the lapsed entry was the twin): offered
        // now instead of never.
        for (int32_t i = 0; removed && i < m_WaitingList.GetSize(); ++i) {
            auto *d = static_cast<DeviceData *>(m_WaitingList.GetAt(i));
            if (SameUdn(d->GetUDN(), TextOf(device->GetUDN()))) {
                next = d;
                m_WaitingList.RemoveAt(i);
                break;
            }
        }
    }
    // Example: A is listed and B waits with the same UDN. When A goes, B is listed and offered to
    // OnRenderMoved. If that answers 0, the exchange is complete. If not, B is unlisted, A is
    // reported as removed, and OnDeviceAdded lists and reports B as a new renderer.
    if (removed && next && HasRendererServices(next)) {
        // The renderer moved (or the twin that held its UDN went): the new
        // device takes the entry's place at once, so that the host's
        // requests by UDN reach the new address, and a binding that follows
        // moves keeps its renderer bound.
        {
            DelegateLock lock(this);
            if (m_RenderList.Add(next) < 0)
                next = nullptr;
        }
        if (next && OnRenderMoved(next) == 0)
            return 0;
        // The move was refused, so next has to leave the list again: OnDeviceAdded below would
        // otherwise find its UDN listed and return without reporting it.
        if (next) {
            DelegateLock lock(this);
            for (int32_t i = m_RenderList.GetSize() - 1; i >= 0; --i) {
                if (m_RenderList.GetAt(i) == next)
                    m_RenderList.RemoveAt(i);
            }
        }
    }
    if (removed)
        OnRenderRemoved(device);
    // Comes after the removal report, so the host sees the UDN go before it comes back. A next
    // without the three services also arrives here and is turned down by OnDeviceAdded.
    if (next)
        OnDeviceAdded(next);
    return 0;
}

// Lets an event through only while a renderer with the same UDN is listed; one that arrives after
// the renderer has gone ends in an error. OnLastChange runs with the delegate lock held, so it
// should not wait for a thread that needs this lock.
int32_t RenderControllerDelegate::OnEventNotify(Service *service, UPtrArray *variables)
{
    DelegateLock lock(this);
    if (!service || !IsRenderer(service->GetDevice()))
        return 0;
    const UString &udn = service->GetDevice()->GetUDN();
    for (int32_t i = 0; i < m_RenderList.GetSize(); ++i) {
        auto *d = static_cast<DeviceData *>(m_RenderList.GetAt(i));
        if (SameUdn(d->GetUDN(), udn.c_str())) {
            OnLastChange(service, variables);
            return 0;
        }
    }
    UPNP_LOG_ERROR("failed to match device");
    return UPNP_E_GENERAL;
}

// ------------------------------------------------------------- control point

int32_t RenderControllerDelegate::SendAction(Action *action, int32_t cookie, uint32_t *handle)
{
    // Fails before SetCtrlPoint and after Shutdown. After 0 the action is no longer the caller's,
    // after another result it still is. Request holds the global lock here, which SetCtrlPoint and
    // Shutdown take as well, so the pointer cannot change between test and call.
    return m_pCtrlPoint ? m_pCtrlPoint->InvokeAction(action, cookie, nullptr, handle) : UPNP_E_GENERAL;
}

int32_t RenderControllerDelegate::SendSubscribe(Service *service, int32_t unsubscribe, MSubscriberHost *host)
{
    // unsubscribe is 0 to subscribe and 1 to cancel. host is the holder that receives the answers;
    // a cancellation passes null, since its holder is about to go.
    return m_pCtrlPoint ? m_pCtrlPoint->Subscribe(service, unsubscribe, host, 0) : UPNP_E_GENERAL;
}

int32_t RenderControllerDelegate::SendUuid(const char *uuid)
{
    return m_pCtrlPoint ? m_pCtrlPoint->SetUuid(uuid) : UPNP_E_GENERAL;
}

int32_t RenderControllerDelegate::SetDmcUuid(const char *szDmcUuid)
{
    UPNP_FUNC_TRACER();
    if (!szDmcUuid) {
        UPNP_LOG_ERROR("szDmcUuid is null");
        return UPNP_E_GENERAL;
    }
    // Keeps Shutdown from taking the control point away between the test and the call in SendUuid.
    DlanAutoMutex global(&g_pStackLock);
    return SendUuid(szDmcUuid);
}

// ------------------------------------------------------------- requests

Action *RenderControllerDelegate::CreateAction(DeviceData *device, const char *servicePrefix,
                                               const char *actionName)
{
    Service *service = nullptr;
    if (!device || device->FindServiceByType(servicePrefix, &service) != 0 || !service) {
        UPNP_LOG_ERROR("failed to find service:%s", servicePrefix);
        return nullptr;
    }
    // The service's own action serves only as a model. Each request fills a copy, so the arguments
    // of two requests cannot mix. The copy carries this delegate's listener id, and the caller
    // owns it.
    Action *model = service->FindAction(actionName);
    if (!model) {
        UPNP_LOG_ERROR("failed to find action:%s", actionName);
        return nullptr;
    }
    Action *action = Action::NewCopy(*model, GetListenerId());
    if (!action)
        UPNP_LOG_ERROR("general error");
    return action;
}

// Adds the instance id as decimal text, 0 becoming "0", and sends the action. It does not delete
// the action on failure; the caller does.
int32_t RenderControllerDelegate::CallAction(Action *action, uint32_t instanceId, int32_t cookie,
                                             uint32_t *handle)
{
    UString text;
    if (UInt64ToString(instanceId, text) != 0) {
        UPNP_LOG_DEBUG("failed to from integer");
        return UPNP_E_GENERAL;
    }
    if (!action || action->SetArgumentValue("InstanceID", text.c_str()) != 0) {
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    return SendAction(action, cookie, handle);
}

// For actions that carry no InstanceID, such as those of the ConnectionManager. Ownership on
// failure is the same as in CallAction.
int32_t RenderControllerDelegate::InvokeAction(Action *action, int32_t cookie, uint32_t *handle)
{
    if (!action)
        return UPNP_E_GENERAL;
    return SendAction(action, cookie, handle);
}

// The common path of the plain requests below: find the renderer, copy the action, set the
// arguments, add InstanceID if asked, send. SetVolume with "Master" and 30 sets Channel and
// DesiredVolume here, and CallAction adds InstanceID. A result of 0 only says that the action was
// handed over.
int32_t RenderControllerDelegate::Request(const char *udn, const char *servicePrefix, const char *actionName,
                                          const ArgumentValue *args, int32_t argCount, bool withInstance,
                                          uint32_t instanceId, int32_t cookie, uint32_t *handle)
{
    // The global lock keeps the renderer's device alive from the look-up to
    // the hand-over; the delegate lock is held only for the look-up.
    DlanAutoMutex global(&g_pStackLock);
    DeviceData *device = nullptr;
    if (FindDevice(udn, &device) != 0) {
        UPNP_LOG_ERROR("can't find working dmr by uuid [%s]", udn ? udn : "");
        return UPNP_E_GENERAL;
    }
    Action *action = CreateAction(device, servicePrefix, actionName);
    if (!action) {
        UPNP_LOG_DEBUG("no action %s for [%s]", actionName, udn);
        return UPNP_E_GENERAL;
    }
    for (int32_t i = 0; i < argCount; ++i) {
        // A null value ends the request before anything is sent, which is how a Play without a
        // speed or a Seek without a target is refused. An empty string is not null and goes on to
        // SetArgumentValue.
        if (!args[i].value || action->SetArgumentValue(args[i].name, args[i].value) != 0) {
            UPNP_LOG_DEBUG("general error");
            delete action;
            return UPNP_E_GENERAL;
        }
    }
    int32_t rc =
        withInstance ? CallAction(action, instanceId, cookie, handle) : InvokeAction(action, cookie, handle);
    // Still ours after a refusal. After 0 the action must not be touched here any more.
    if (rc != 0)
        delete action;
    return rc;
}

// Like the other queries, this returns before the values are known; they arrive through
// OnActionResponse, which sends them to the handler of this action name.
int32_t RenderControllerDelegate::GetTransportInfo(const char *udn, uint32_t instanceId, int32_t cookie,
                                                   uint32_t *handle)
{
    return Request(udn, kAvTransportPrefix, "GetTransportInfo", nullptr, 0, true, instanceId, cookie, handle);
}

int32_t RenderControllerDelegate::GetTransportSettings(const char *udn, uint32_t instanceId, int32_t cookie,
                                                       uint32_t *handle)
{
    return Request(udn, kAvTransportPrefix, "GetTransportSettings", nullptr, 0, true, instanceId, cookie,
                   handle);
}

int32_t RenderControllerDelegate::GetMediaInfo(const char *udn, uint32_t instanceId, int32_t cookie,
                                               uint32_t *handle)
{
    return Request(udn, kAvTransportPrefix, "GetMediaInfo", nullptr, 0, true, instanceId, cookie, handle);
}

int32_t RenderControllerDelegate::GetPositionInfo(const char *udn, uint32_t instanceId, int32_t cookie,
                                                  uint32_t *handle)
{
    return Request(udn, kAvTransportPrefix, "GetPositionInfo", nullptr, 0, true, instanceId, cookie, handle);
}

int32_t RenderControllerDelegate::GetCurrentTransportActions(const char *udn, uint32_t instanceId,
                                                             int32_t cookie, uint32_t *handle)
{
    return Request(udn, kAvTransportPrefix, "GetCurrentTransportActions", nullptr, 0, true, instanceId,
                   cookie, handle);
}

int32_t RenderControllerDelegate::SetAVTransportURI(const char *udn, uint32_t instanceId, const char *uri,
                                                    const char *metaData, int32_t cookie, uint32_t *handle)
{
    // A null uri or null metaData makes Request fail, so a caller without metadata has to pass a
    // text of its own.
    const ArgumentValue args[] = {{"CurrentURI", uri}, {"CurrentURIMetaData", metaData}};
    if (metaData)
        UPNP_LOG_DEBUG("SetAVTransportURI metadata of %zu bytes", std::strlen(metaData));
    return Request(udn, kAvTransportPrefix, "SetAVTransportURI", args, 2, true, instanceId, cookie, handle);
}

// Writes the metadata from the item instead of taking it as text. The caller's item is changed on
// the way: resources with another URL are deleted, and ValidateDIDL may extend the protocol info
// of those that stay. The global lock is held to the end, as in Request, to keep the device.
int32_t RenderControllerDelegate::SetAVTransportURIWithItem(const char *udn, uint32_t instanceId,
                                                            const char *uri, MediaItem *item, int32_t cookie,
                                                            uint32_t *handle)
{
    UPNP_FUNC_TRACER();
    DlanAutoMutex global(&g_pStackLock);
    DeviceData *device = nullptr;
    if (FindDevice(udn, &device) != 0) {
        UPNP_LOG_ERROR("can't find working dmr by uuid [%s]", udn ? udn : "");
        return UPNP_E_GENERAL;
    }
    Action *action = CreateAction(device, kAvTransportPrefix, "SetAVTransportURI");
    if (!action) {
        UPNP_LOG_DEBUG("no action SetAVTransportURI for [%s]", udn);
        return UPNP_E_GENERAL;
    }
    if (!uri || action->SetArgumentValue("CurrentURI", uri) != 0) {
        UPNP_LOG_DEBUG("general error");
        delete action;
        return UPNP_E_GENERAL;
    }
    // Tested only after the action exists, hence the delete. From CreateAction on, each early
    // return has to free the action.
    if (!item) {
        delete action;
        return UPNP_E_GENERAL;
    }
    // The metadata describes only what is sent: resources of other URLs go
    // (from the caller's item too).
    for (int32_t i = item->m_Resources.GetSize() - 1; i >= 0; --i) {
        // A resource without a URI stays, since only a URI that differs is removed. The loop runs
        // backwards so that RemoveAt does not shift entries still to be visited.
        MediaItemResource *res = item->GetResource(i);
        if (res->m_Uri.c_str() && std::strcmp(res->m_Uri.c_str(), uri) != 0) {
            UPNP_LOG_DEBUG("pRes->m_Uri != szUri and release it");
            delete res;
            item->m_Resources.RemoveAt(i);
        }
    }
    UString metaData;
    ValidateDIDL(uri, item, metaData);
    if (action->SetArgumentValue("CurrentURIMetaData", TextOf(metaData)) != 0) {
        UPNP_LOG_DEBUG("general error");
        delete action;
        return UPNP_E_GENERAL;
    }
    UPNP_LOG_DEBUG("###### SetAVTransportURI strMetaData of %d bytes", metaData.GetSize());
    // The order matters: CurrentURI and the metadata are set before this call, because it adds
    // InstanceID and sends at once.
    int32_t rc = CallAction(action, instanceId, cookie, handle);
    if (rc != 0)
        delete action;
    return rc;
}

int32_t RenderControllerDelegate::Play(const char *udn, uint32_t instanceId, const char *speed,
                                       int32_t cookie, uint32_t *handle)
{
    const ArgumentValue args[] = {{"Speed", speed}};
    return Request(udn, kAvTransportPrefix, "Play", args, 1, true, instanceId, cookie, handle);
}

int32_t RenderControllerDelegate::Pause(const char *udn, uint32_t instanceId, int32_t cookie,
                                        uint32_t *handle)
{
    return Request(udn, kAvTransportPrefix, "Pause", nullptr, 0, true, instanceId, cookie, handle);
}

int32_t RenderControllerDelegate::Stop(const char *udn, uint32_t instanceId, int32_t cookie, uint32_t *handle)
{
    return Request(udn, kAvTransportPrefix, "Stop", nullptr, 0, true, instanceId, cookie, handle);
}

int32_t RenderControllerDelegate::Seek(const char *udn, uint32_t instanceId, const char *unit,
                                       const char *target, int32_t cookie, uint32_t *handle)
{
    // The two texts belong together: the unit "REL_TIME" takes a time such as "0:01:30",
    // "TRACK_NR" a track number. They are passed on as given.
    const ArgumentValue args[] = {{"Unit", unit}, {"Target", target}};
    return Request(udn, kAvTransportPrefix, "Seek", args, 2, true, instanceId, cookie, handle);
}

int32_t RenderControllerDelegate::Next(const char *udn, uint32_t instanceId, int32_t cookie, uint32_t *handle)
{
    return Request(udn, kAvTransportPrefix, "Next", nullptr, 0, true, instanceId, cookie, handle);
}

int32_t RenderControllerDelegate::Previous(const char *udn, uint32_t instanceId, int32_t cookie,
                                           uint32_t *handle)
{
    return Request(udn, kAvTransportPrefix, "Previous", nullptr, 0, true, instanceId, cookie, handle);
}

int32_t RenderControllerDelegate::GetVolume(const char *udn, uint32_t instanceId, const char *channel,
                                            int32_t cookie, uint32_t *handle)
{
    const ArgumentValue args[] = {{"Channel", channel}};
    return Request(udn, kRenderingControlPrefix, "GetVolume", args, 1, true, instanceId, cookie, handle);
}

int32_t RenderControllerDelegate::SetVolume(const char *udn, uint32_t instanceId, const char *channel,
                                            uint32_t volume, int32_t cookie, uint32_t *handle)
{
    // Must outlive the call to Request, because args holds only a pointer into this text. A volume
    // of 30 goes out as "30", without being fitted to the renderer's range.
    UString text;
    if (UInt64ToString(volume, text) != 0)
        return UPNP_E_GENERAL;
    const ArgumentValue args[] = {{"Channel", channel}, {"DesiredVolume", text.c_str()}};
    return Request(udn, kRenderingControlPrefix, "SetVolume", args, 2, true, instanceId, cookie, handle);
}

int32_t RenderControllerDelegate::GetMute(const char *udn, uint32_t instanceId, const char *channel,
                                          int32_t cookie, uint32_t *handle)
{
    const ArgumentValue args[] = {{"Channel", channel}};
    return Request(udn, kRenderingControlPrefix, "GetMute", args, 1, true, instanceId, cookie, handle);
}

int32_t RenderControllerDelegate::SetMute(const char *udn, uint32_t instanceId, const char *channel,
                                          int32_t mute, int32_t cookie, uint32_t *handle)
{
    // Any non-zero mute becomes "1", so -1 and 5 mute just as 1 does.
    const ArgumentValue args[] = {{"Channel", channel}, {"DesiredMute", mute != 0 ? "1" : "0"}};
    return Request(udn, kRenderingControlPrefix, "SetMute", args, 2, true, instanceId, cookie, handle);
}

int32_t RenderControllerDelegate::GetProtocolInfo(const char *udn, int32_t cookie, uint32_t *handle)
{
    // withInstance is false because this action takes no InstanceID; the 0 behind it is not used.
    return Request(udn, kConnectionManagerPrefix, "GetProtocolInfo", nullptr, 0, false, 0, cookie, handle);
}

int32_t RenderControllerDelegate::XVroCommand(const char *udn, const char *command, int32_t cookie,
                                              uint32_t *handle)
{
    if (!command)
        return UPNP_E_GENERAL;
    // The name is made for the log only. If it cannot be made, the line is skipped and the command
    // still goes out.
    if (UString *name = CommandName(command)) {
        UPNP_LOG_DEBUG("Command is %s", TextOf(name));
        delete name;
    }
    UPNP_LOG_DEBUG("dmr uuid is %s", udn ? udn : "");
    // The whole command is sent, including what follows the first ';' and is kept out of the log.
    const ArgumentValue args[] = {{"CommandParam", command}};
    return Request(udn, kConnectionManagerPrefix, "X_VroCommand", args, 1, false, 0, cookie, handle);
}

// Works in two steps: it completes the protocol info of the resources whose URI equals uri, in the
// item itself, and then appends the item to out as a whole DIDL-Lite document. A null uri skips
// the first step.
int32_t RenderControllerDelegate::ValidateDIDL(const char *uri, MediaItem *item, UString &out)
{
    if (!item)
        return UPNP_E_GENERAL;
    struct FlagGroup {
        const char *names[8];
        const char *text;
    };
    // The first group with a hit wins, so the order counts: "MPEG4_P2_MP4_SP_AAC" is found in the
    // second group before the shorter "MP4" of the third could match it, while
    // "AVC_MP4_BL_CIF15_AAC_520" gets through to the third. Unused name slots are null and are
    // skipped by the loop.
    static const FlagGroup kGroups[] = {
        {{"JPEG_SM", "JPEG_LRG", "PNG_LRG", "BMP_LRG", "TIFF_LRG"},
         ";DLNA.ORG_CI=0;DLNA.ORG_FLAGS=00d00000000000000000000000000000"},
        {{"MP3", "AAC_ISO_320", "WMABASE", "WAV", "AVI", "MPEG4_P2_MP4_SP_AAC", "MPEG_PS_PAL", "WMVMED_FULL"},
         ";DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01500000000000000000000000000000"},
        {{"MP4"}, ";DLNA.ORG_CI=0;DLNA.ORG_FLAGS=00d00000000000000000000000000000"},
        {{"AVC_TS_HD_50_AC3"}, ";DLNA.ORG_CI=0;DLNA.ORG_FLAGS=8d700000000000000000000000000000"},
    };
    for (int32_t i = 0; uri && i < item->m_Resources.GetSize(); ++i) {
        MediaItemResource *res = item->GetResource(i);
        if (!res->m_Uri.c_str() || std::strcmp(res->m_Uri.c_str(), uri) != 0)
            continue;
        UString &info = res->m_ProtocolInfo;
        // Text that has flags already is left alone, so a second call adds nothing.
        // "http-get:*:audio/mpeg:DLNA.ORG_PN=MP3" has none, hits "MP3" and gets the text of the
        // second group. Text without a known profile name stays as it is.
        if (info.c_str() && info.Find("DLNA.ORG_FLAGS", 0, false) < 0) {
            const char *append = nullptr;
            for (const FlagGroup &group : kGroups) {
                for (const char *name : group.names) {
                    // A name at the very start is no profile of the fourth field.
                    if (name && info.Find(name, 0, false) > 0) {
                        append = group.text;
                        break;
                    }
                }
                if (append)
                    break;
            }
            if (append && info.Append(append) != 0)
                return UPNP_E_GENERAL;
        }
        UPNP_LOG_DEBUG("###### AFTER = %s", TextOf(info));
        UPNP_LOG_DEBUG("###### m_Duration = %d", res->m_Duration);
    }
    // The body is built apart, so a failing ToDidl leaves out untouched; header, body and trailer
    // then follow in this order.
    UString body;
    if (item->ToDidl(DIDL_PROP_ALL, body) != 0 || out.Append(kDidlLiteHeader) != 0 ||
        out.AppendString(body) != 0 || out.Append(kDidlLiteTrailer) != 0) {
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    return 0;
}

// Cuts at commas and trims blanks: "a, b,,c" gives "a", "b", an empty piece and "c". The new
// strings belong to whoever owns the list. A null text adds nothing.
void RenderControllerDelegate::SplitString(const char *text, UPtrArray &list)
{
    if (!text)
        return;
    const char *start = text;
    const char *p = text;
    for (; *p; ++p) {
        if (*p != ',')
            continue;
        UString *piece = UString::NewN(start, static_cast<int32_t>(p - start));
        if (!piece)
            break;
        piece->Trim(" ");
        if (list.Add(piece) < 0) {
            delete piece;
            return;
        }
        start = p + 1;
    }
    // The final piece: the rest of the text after the last cut.
    UString *last = UString::New(start);
    if (!last)
        return;
    last->Trim(" ");
    // Unlike an empty piece in the middle, an empty last one is dropped: "a," gives only "a", and
    // an empty text gives nothing.
    if (last->GetSize() == 0 || list.Add(last) < 0)
        delete last;
}

// ------------------------------------------------------------- answers

int32_t RenderControllerDelegate::OnActionResponse(int32_t result, Action *action, int32_t cookie,
                                                   uint32_t handle)
{
    if (result != 0)
        UPNP_LOG_DEBUG("res is %ld", static_cast<long>(result));
    // The renderer is recognised through the action's service and device, so an answer that lacks
    // either cannot be matched. The action is not deleted here.
    if (!action || !action->GetService() || !action->GetService()->GetDevice())
        return UPNP_E_GENERAL;
    // Held until the return, so the handler called below runs under the delegate lock.
    DelegateLock lock(this);
    const UString &udn = action->GetService()->GetDevice()->GetUDN();
    // The renderer may have gone since the request was sent; its late answer is then dropped with
    // an error and reaches no handler.
    bool listed = false;
    for (int32_t i = 0; i < m_RenderList.GetSize() && !listed; ++i)
        listed = SameUdn(static_cast<DeviceData *>(m_RenderList.GetAt(i))->GetUDN(), udn.c_str());
    if (!listed) {
        UPNP_LOG_ERROR("failed to match device");
        return UPNP_E_GENERAL;
    }
    // An error code in the action takes precedence over the transport result: result 0 with error
    // code 701 reaches the handler as 701.
    if (action->GetErrorCode() != 0)
        result = static_cast<int32_t>(action->GetErrorCode());
    using Response = int32_t (RenderControllerDelegate::*)(int32_t, Action *, int32_t, uint32_t);
    // Pairs the start of an action name with its handler. All handlers share one signature, so a
    // new action needs just one more row.
    struct Route {
        const char *pattern;
        Response operation;
    };
    static const Route kRoutes[] = {
        {"GetCurrentTransportActions", &RenderControllerDelegate::OnGetCurrentTransportActionsResponse},
        {"GetTransportInfo", &RenderControllerDelegate::OnGetTransportInfoResponse},
        {"GetTransportSettings", &RenderControllerDelegate::OnGetTransportSettingsResponse},
        {"GetMediaInfo", &RenderControllerDelegate::OnGetMediaInfoResponse},
        {"GetPositionInfo", &RenderControllerDelegate::OnGetPositionInfoResponse},
        {"SetAVTransportURI", &RenderControllerDelegate::OnSetAVTransportURIResponse},
        {"Play", &RenderControllerDelegate::OnPlayResponse},
        {"Pause", &RenderControllerDelegate::OnPauseResponse},
        {"Stop", &RenderControllerDelegate::OnStopResponse},
        {"SetVolume", &RenderControllerDelegate::OnSetVolumeResponse},
        {"GetVolume", &RenderControllerDelegate::OnGetVolumeResponse},
        {"Seek", &RenderControllerDelegate::OnSeekResponse},
        {"Next", &RenderControllerDelegate::OnNextResponse},
        {"Previous", &RenderControllerDelegate::OnPreviousResponse},
        {"GetMute", &RenderControllerDelegate::OnGetMuteResponse},
        {"SetMute", &RenderControllerDelegate::OnSetMuteResponse},
        {"GetProtocolInfo", &RenderControllerDelegate::OnGetProtocolInfoResponse},
        {"X_VroCommand", &RenderControllerDelegate::OnXVroCommandResponse},
    };
    const UString &name = action->GetName();
    // The names are compared as prefixes, ignoring case, and the first hit wins. If one pattern is
    // ever the start of another, the longer one has to stand first.
    for (const Route &route : kRoutes) {
        if (!StartsWith(name, route.pattern, true))
            continue;
        if ((this->*route.operation)(result, action, cookie, handle) != 0) {
            UPNP_LOG_DEBUG("general error");
            return UPNP_E_GENERAL;
        }
        return 0;
    }
    // An answer without a route is ignored and is not an error.
    return 0;
}
