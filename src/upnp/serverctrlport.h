// What the media-server control point needs of the stack's control point:
// its listener list, the invoking of actions, subscriptions and the task
// manager on which browse tasks run. ServerControllerDelegate reaches the
// control point only through this, so that the paging and failure tests can
// put a scripted answer feed in its place.
#ifndef UPNP_SERVERCTRLPORT_H
#define UPNP_SERVERCTRLPORT_H

#include <cstdint>

class Action;
class CTaskKeeper;
class CtrlPoint;
class MCtrlPointListener;
class MSubscriberHost;
class Service;
class UTaskManager;

class MServerCtrlPort
{
public:
    virtual ~MServerCtrlPort() = default;
    virtual int32_t AddListener(MCtrlPointListener *listener) = 0;
    virtual int32_t RemoveListener(MCtrlPointListener *listener) = 0;
    // As CtrlPoint::InvokeAction: the action is the port's from 0 on, and
    // its answer (or failure) comes back once through the listener whose id
    // the action carries, with caller as given.
    virtual int32_t InvokeAction(Action *action, int32_t caller, CTaskKeeper *keeper, uint32_t *handle) = 0;
    virtual int32_t Subscribe(Service *service, int32_t unsubscribe, MSubscriberHost *host,
                              int32_t caller) = 0;
    virtual UTaskManager *GetTaskManager() = 0;
};

// The port over the stack's control point. Holds one reference on it for
// its whole life.
class CtrlPointServerPort : public MServerCtrlPort
{
public:
    explicit CtrlPointServerPort(CtrlPoint *ctrlPoint);
    ~CtrlPointServerPort() override;
    CtrlPointServerPort(const CtrlPointServerPort &) = delete;
    CtrlPointServerPort &operator=(const CtrlPointServerPort &) = delete;

    int32_t AddListener(MCtrlPointListener *listener) override;
    int32_t RemoveListener(MCtrlPointListener *listener) override;
    int32_t InvokeAction(Action *action, int32_t caller, CTaskKeeper *keeper, uint32_t *handle) override;
    int32_t Subscribe(Service *service, int32_t unsubscribe, MSubscriberHost *host, int32_t caller) override;
    UTaskManager *GetTaskManager() override;

    CtrlPoint *GetCtrlPoint() const { return ctrlPoint; }

private:
    CtrlPoint *ctrlPoint;
};

#endif
