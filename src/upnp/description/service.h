// A UPnP service: type, id and URLs from the device description, and the
// actions and state table of its SCPD. The eventing side (subscribers, event
// queue and task) comes with the GENA issue.
#ifndef UPNP_DESCRIPTION_SERVICE_H
#define UPNP_DESCRIPTION_SERVICE_H

#include <cstdint>

#include "baseutility/upnpbase.h"
#include "baseutility/uptrarray.h"
#include "baseutility/ustring.h"
#include "upnp/description/eventsubscriber.h"

class Action;
class DeviceData;
class StateVariable;
class UHttpResponse;
class UMemoryStream;
class UTaskManager;
class UXmlElementNode;

class Service : public EventSubscriberKeeper, public virtual CUPnpBase
{
public:
    enum : uint32_t { kScpdNone = 0, kScpdFetching = 1, kScpdRead = 2 };

    static Service *New(DeviceData *device, const char *serviceType, const char *serviceId);
    Service() = default;
    ~Service() override;
    Service(const Service &) = delete;
    Service &operator=(const Service &) = delete;
    int32_t Construct(DeviceData *device, const char *serviceType, const char *serviceId);

    int32_t InitURLs(const char *name, const char *deviceUdn);
    int32_t SetSCPDXML(UMemoryStream *stream);
    int32_t GetSCPDXML(UString &out) const;
    int32_t GetDescription(UXmlElementNode *parent, UXmlElementNode **element) const;
    Action *FindAction(const char *name) const;
    StateVariable *FindStateVariable(const char *name) const;
    int32_t SetStateVariableValue(const char *name, const char *value);
    int32_t SetStateVariableModeration(const char *name, uint64_t ms);
    int32_t IsInited() const { return actions.GetSize() > 0 ? 1 : 0; }
    int32_t HasLastChangeVariables() const;
    void Clear();

    const UString &GetServiceType() const { return serviceType; }
    const UString &GetServiceId() const { return serviceId; }
    const UString &GetSCPDURL() const { return scpdUrl; }
    const UString &GetControlURL() const { return controlUrl; }
    const UString &GetEventSubURL() const { return eventSubUrl; }
    DeviceData *GetDevice() const { return device; }
    uint32_t GetScpdState() const { return scpdState; }
    void SetScpdState(uint32_t state) { scpdState = state; }
    const UPtrArray &GetActions() const { return actions; }
    const UPtrArray &GetStateVariables() const { return stateVariables; }

    // Filled from a device description by DeviceData.
    int32_t SetURLs(const char *scpd, const char *control, const char *eventSub);

    // --- GENA, hosted side (bodies in servicegena.cpp) ---
    class ServiceEventTask;
    // A service takes at most this many subscribers; more would let one
    // peer make us send unbounded NOTIFY traffic.
    static constexpr int32_t kMaxSubscribers = 100;
    // And one callback host at most this many, so that one peer cannot take
    // every place (with half-hour timeouts) and leave the others a 500.
    static constexpr int32_t kMaxSubscribersPerHost = 10;
    // CALLBACK values longer than this are refused before they are read.
    static constexpr int32_t kMaxCallbackLength = 1024;

    // localAddress: our address the SUBSCRIBE arrived on; callback URLs must
    // lie in its subnet (IsAcceptableCallbackUrl).
    int32_t ProcessNewSubscription(UTaskManager *taskManager, const char *callbackHeader,
                                   int32_t timeoutSeconds, UHttpResponse *response, const char *localAddress);
    int32_t RenewSubscription(const char *sid, int32_t timeoutSeconds, UHttpResponse *response);
    int32_t ProcessCancelSubscription(const char *sid, UHttpResponse *response);
    int32_t UpdateLastChange(const UPtrArray &variables);
    int32_t SendPendingEvents();
    // Deletes the subscribers whose subscription has lapsed at nowMs.
    int32_t DropExpiredSubscribers(uint64_t nowMs);
    const UPtrArray &GetEventQueue() const { return eventQueue; }
    ServiceEventTask *GetEventTask() const { return eventTask; }
    // --- end of GENA block ---

private:
    // Whether the subscriber's callback host holds fewer than
    // kMaxSubscribersPerHost subscriptions besides this one.
    bool CallbackHostHasRoom(const EventSubscriber &subscriber) const;

    int32_t SetStateaTable(const UPtrArray &elements);
    int32_t SetActions(const UPtrArray &elements);
    StateVariable *FindStateVariableByPrefix(const char *name) const;

    uint32_t scpdState = kScpdNone;
    DeviceData *device = nullptr;
    UString serviceType;
    UString serviceId;
    UString scpdUrl;
    UString controlUrl;
    UString eventSubUrl;
    UPtrArray actions;
    UPtrArray stateVariables;

    // GENA, hosted side.
    void ClearEventing();
    void DropEventTask();
    ServiceEventTask *eventTask = nullptr;
    UPtrArray eventQueue; // StateVariable pointers, not owned
};

#endif
