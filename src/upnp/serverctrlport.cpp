/*
 * Passes every port call unchanged to the stack's control point and keeps that object alive with
 * one counted reference. Construction and destruction tolerate a null control point, but the
 * forwarding calls go straight through the pointer and so need a real one.
 */
#include "upnp/serverctrlport.h"

#include "upnp/controlpoint/controlpoint.h"

CtrlPointServerPort::CtrlPointServerPort(CtrlPoint *cp) : ctrlPoint(cp)
{
    if (ctrlPoint)
        ctrlPoint->AddRef();
}

CtrlPointServerPort::~CtrlPointServerPort()
{
    if (ctrlPoint)
        ctrlPoint->Release();
}

int32_t CtrlPointServerPort::AddListener(MCtrlPointListener *listener)
{
    return ctrlPoint->AddListener(listener);
}

int32_t CtrlPointServerPort::RemoveListener(MCtrlPointListener *listener)
{
    return ctrlPoint->RemoveListener(listener);
}

int32_t CtrlPointServerPort::InvokeAction(Action *action, int32_t caller, CTaskKeeper *keeper,
                                          uint32_t *handle)
{
    return ctrlPoint->InvokeAction(action, caller, keeper, handle);
}

int32_t CtrlPointServerPort::Subscribe(Service *service, int32_t unsubscribe, MSubscriberHost *host,
                                       int32_t caller)
{
    return ctrlPoint->Subscribe(service, unsubscribe, host, caller);
}

UTaskManager *CtrlPointServerPort::GetTaskManager()
{
    // The control point hands out a reference, so the pointer returned here is never null.
    return &ctrlPoint->GetTaskManager();
}
