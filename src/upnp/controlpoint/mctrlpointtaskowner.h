// What the control point's invoke and subscribe tasks need of the control
// point: where they report, the list of running invoke tasks, and the
// controller UUID sent with every action.
#ifndef UPNP_CONTROLPOINT_MCTRLPOINTTASKOWNER_H
#define UPNP_CONTROLPOINT_MCTRLPOINTTASKOWNER_H

#include <cstdint>

class Action;
class MSubscriberHost;
class Service;
class UInputStream;
class UHttpResponse;
class UString;
class UTaskBase;

class MCtrlPointTaskOwner
{
public:
    virtual ~MCtrlPointTaskOwner() = default;
    // One answer (or failure) of an invoked action; the result of the last
    // listener called. -10207 keeps the action for another attempt.
    virtual int32_t ProcessActionResponse(int32_t result, UInputStream *body, Action *action, int32_t tag,
                                          UTaskBase *task) = 0;
    virtual int32_t ProcessSubscribeResponse(int32_t result, UHttpResponse *response, Service *service,
                                             MSubscriberHost *host, int32_t caller) = 0;
    virtual int32_t AddInvokeTask(UTaskBase *task) = 0;
    virtual int32_t RemoveInvokeTask(UTaskBase *task) = 0;
    virtual const UString &GetUuid() const = 0;
};

// The longest a peer may keep an action or a subscription request waiting:
// the HTTP exchange has no limit of its own, and the DLNA layer relies on
// hearing of every action exactly once. The build may set other values
// (VELTO_CP_ACTION_LIMIT_MS, VELTO_CP_SUBSCRIBE_LIMIT_MS); tests shorten
// them with Set so that a silent peer does not hold a test for minutes.
class CtrlPointTimeLimits
{
public:
    static uint32_t ActionMs();
    static uint32_t SubscribeMs();
    static void Set(uint32_t actionMs, uint32_t subscribeMs);
    static void Restore();
};

#endif
