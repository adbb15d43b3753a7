// GENA subscriptions. On a hosted service an EventSubscriber is one
// subscriber with its delivery URLs and event sequence; on the control-point
// side it is our subscription to a remote service, renewed by its timer.
// Every list that holds a subscriber is an EventSubscriberKeeper, and the
// subscriber knows all of them so that deleting it leaves no list dangling.
#ifndef UPNP_DESCRIPTION_EVENTSUBSCRIBER_H
#define UPNP_DESCRIPTION_EVENTSUBSCRIBER_H

#include <cstdint>

#include "baseutility/upnpbase.h"
#include "baseutility/uptrarray.h"
#include "baseutility/ustring.h"
#include "timer/mtimer.h"

class EventSubscriber;
class HttpClientTask;
class MSubscriberHost;
class Service;
class UTaskManager;
class UUrl;

class EventSubscriberKeeper
{
public:
    EventSubscriberKeeper() = default;
    // Frees the list; subscribers still listed forget this keeper.
    virtual ~EventSubscriberKeeper();
    EventSubscriberKeeper(const EventSubscriberKeeper &) = delete;
    EventSubscriberKeeper &operator=(const EventSubscriberKeeper &) = delete;

    int32_t AddSubscriber(EventSubscriber *subscriber);
    int32_t RemoveSubscriber(EventSubscriber *subscriber);
    const UPtrArray &GetSubscribers() const { return subscribers; }
    int32_t GetSubscriberCount() const { return subscribers.GetSize(); }

protected:
    UPtrArray subscribers;
};

// Who renews a control-point subscription when its timer fires: the control
// point, through its Subscribe operation (service, unsubscribe flag, host,
// caller value).
class MSubscriptionRenewer
{
public:
    virtual ~MSubscriptionRenewer() = default;
    virtual int32_t Subscribe(Service *service, int32_t unsubscribe, MSubscriberHost *host,
                              int32_t caller) = 0;
};

class EventSubscriber : public virtual CUPnpBase
{
public:
    static EventSubscriber *New(UTaskManager *taskManager, EventSubscriberKeeper *keeper, const char *sid,
                                int64_t timeoutSeconds, MSubscriptionRenewer *controlPoint);
    EventSubscriber() = default;
    ~EventSubscriber() override;
    EventSubscriber(const EventSubscriber &) = delete;
    EventSubscriber &operator=(const EventSubscriber &) = delete;
    int32_t Construct(UTaskManager *taskManager, EventSubscriberKeeper *keeper, const char *sid,
                      int64_t timeoutSeconds, MSubscriptionRenewer *controlPoint);

    virtual int32_t StartTimer();
    virtual int32_t StopTimer();
    virtual int32_t OnTimerExpired();
    virtual int32_t AddKeeper(EventSubscriberKeeper *k);
    virtual int32_t RemoveKeeper(EventSubscriberKeeper *k);
    virtual int32_t RemoveFromKeepers();

    // seconds: the granted duration, -1 for infinite.
    int32_t SetTimeout(int64_t seconds);
    int32_t AddCallbackUrl(const char *text);
    // One NOTIFY with the evented variables of the list (StateVariable
    // pointers) to the first callback URL.
    int32_t Notify(const UPtrArray &variables);

    static void TimerCallback(void *context);

    const UString &GetSid() const { return sid; }
    EventSubscriberKeeper *GetKeeper() const { return keeper; }
    uint64_t GetExpireTime() const { return expireTime; }
    int64_t GetTimeoutSeconds() const { return interval / 1000; }
    int64_t GetInterval() const { return interval; }
    uint32_t GetSeq() const { return seq; }
    void SetSeq(uint32_t value)
    {
        seq = value;
        seqTaken = true;
    }
    // Control-point side: whether an event has been taken, so that a last
    // SEQ of 0 is a count and not the lack of one.
    bool HasSeq() const { return seqTaken; }
    MSubscriberHost *GetHost() const { return host; }
    void SetHost(MSubscriberHost *h) { host = h; }
    const UPtrArray &GetCallbackUrls() const { return callbackUrls; }
    bool HasTimer() const { return timer != nullptr; }
    HttpClientTask *GetNotifyTask() const { return notifyTask; }
    // Whether the subscription has lapsed at the given time (ms).
    bool IsExpired(uint64_t nowMs) const { return expireTime != 0 && expireTime <= nowMs; }

private:
    int32_t BuildNotifyBody(const UPtrArray &variables, UString &body) const;

    MTimerHandle timer = nullptr;
    EventSubscriberKeeper *keeper = nullptr;
    uint32_t seq = 0;
    bool seqTaken = false;
    UString sid;
    uint64_t expireTime = 0;
    int64_t interval = 0;
    MSubscriptionRenewer *controlPoint = nullptr;
    UPtrArray callbackUrls;
    UTaskManager *taskManager = nullptr;
    HttpClientTask *notifyTask = nullptr;
    UPtrArray keepers;
    MSubscriberHost *host = nullptr;
};

// Time of the UPnP layer: calendar seconds times 1000.
uint64_t UpnpNowMs();

// Reads a CALLBACK header value ("<url1><url2>...") into the subscriber's
// delivery URLs, keeping only the acceptable ones; the number kept. After
// each ">" the next character stands for the next "<", as peers write the
// URLs back to back.
int32_t ReadCallbackHeader(const char *header, uint32_t localAddress, uint32_t mask,
                           EventSubscriber &subscriber);
int32_t ReadCallbackHeader(const char *header, const char *localAddress, EventSubscriber &subscriber);

#endif
