// The party that asked the control point for an event subscription. The
// control point lists each subscription it makes for a host with the host
// (its EventSubscriberKeeper part), and a subscription renews through its
// host: deleting the host cancels those subscriptions, so no renewal timer
// is left calling a party that is gone.
#ifndef UPNP_CONTROLPOINT_MSUBSCRIBERHOST_H
#define UPNP_CONTROLPOINT_MSUBSCRIBERHOST_H

#include "upnp/description/eventsubscriber.h"

class CTaskKeeper;
class Service;

class MSubscriberHost : public EventSubscriberKeeper
{
public:
    MSubscriberHost() = default;
    // Deletes the subscriptions still made for this host, without
    // UNSUBSCRIBE (whoever wants one sent cancels them first).
    ~MSubscriberHost() override;
    virtual void OnSubscribed(EventSubscriber * /*subscriber*/) {}
    virtual void OnSubscribeFailed(Service * /*service*/) {}
    virtual CTaskKeeper *GetTaskKeeper() { return nullptr; }
};

#endif
