// How the control point reports to the DLNA control points. Every call comes
// on the timer thread inside the global stack lock; OnDeviceAdded also while
// the control-point lock is held. The objects handed over stay the control
// point's.
//
// OnActionResponse comes once for every action that InvokeAction took, to
// the listeners whose id equals the action's tag: with the answer, with
// -10200 for a failure, the time limit, the pending limit or a Stop of the
// control point. Only a cancelled task, or one deleted with its device, ends
// its actions unheard. caller is the value given to InvokeAction, handle
// the counter it wrote.
#ifndef UPNP_CONTROLPOINT_MCTRLPOINTLISTENER_H
#define UPNP_CONTROLPOINT_MCTRLPOINTLISTENER_H

#include <cstdint>

#include "baseutility/uptrarray.h"

class Action;
class DeviceData;
class Service;

class MCtrlPointListener
{
public:
    virtual ~MCtrlPointListener() = default;
    virtual int32_t OnDeviceAdded(DeviceData * /*device*/) { return 0; }
    virtual int32_t OnDeviceRemoved(DeviceData * /*device*/) { return 0; }
    virtual int32_t OnActionResponse(int32_t /*result*/, Action * /*action*/, int32_t /*caller*/,
                                     uint32_t /*handle*/)
    {
        return 0;
    }
    virtual int32_t OnEventNotify(Service * /*service*/, UPtrArray * /*variables*/) { return 0; }
    virtual int32_t GetListenerId() const { return listenerId; }
    virtual void SetListenerId(int32_t id) { listenerId = id; }

private:
    int32_t listenerId = 0;
};

#endif
