// The party that asked the control point for an event subscription.
#ifndef UPNP_CONTROLPOINT_MSUBSCRIBERHOST_H
#define UPNP_CONTROLPOINT_MSUBSCRIBERHOST_H

class CTaskKeeper;
class EventSubscriber;
class Service;

class MSubscriberHost
{
public:
    virtual ~MSubscriberHost() = default;
    virtual void OnSubscribed(EventSubscriber * /*subscriber*/) {}
    virtual void OnSubscribeFailed(Service * /*service*/) {}
    virtual CTaskKeeper *GetTaskKeeper() { return nullptr; }
};

#endif
