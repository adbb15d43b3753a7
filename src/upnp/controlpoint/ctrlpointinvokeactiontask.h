// Sends the control point's SOAP actions to one device, one after the
// other, and reports each answer, failure or time-out exactly once.
#ifndef UPNP_CONTROLPOINT_CTRLPOINTINVOKEACTIONTASK_H
#define UPNP_CONTROLPOINT_CTRLPOINTINVOKEACTIONTASK_H

#include <cstdint>
#include <vector>

#include "baseutility/uptrarray.h"
#include "baseutility/uri.h"
#include "upnp/httpclient/chttpclient.h"

class Action;
class CTaskKeeper;
class MCtrlPointTaskOwner;

class CtrlPointInvokeActionTask : public CHttpClient
{
public:
    static constexpr int32_t kMaxPending = 50;
    // As the fetch tasks: several client states per timer pass.
    static constexpr int32_t kStatesPerPass = 6;
    // Behind an exchange that the peer has held this long an action would
    // wait out the peer's silence, up to the whole action limit; it is
    // refused instead, so that the caller gives it a connection of its own.
    static constexpr uint32_t kQueueBehindMs = 2000;

    static CtrlPointInvokeActionTask *New(const UUrl &controlUrl, MCtrlPointTaskOwner *owner, Action *action,
                                          int32_t tag, CTaskKeeper *keeper, UTaskBase **taskOut);
    ~CtrlPointInvokeActionTask() override;

    int32_t AddKeeper(CTaskKeeper *keeper) override;
    // Takes the action and URL when this task may carry them (0); -10200
    // otherwise, and the caller keeps them.
    int32_t AddAction(Action *action, UUrl *controlUrl, int32_t tag);
    int32_t SetRequstStream();
    int32_t DoRun() override;
    int32_t ProcessResponse(int32_t error, UHttpRequest *request, UHttpResponse *response) override;
    int32_t OnError(int32_t kind) override;
    int32_t OnIdle() override;

    // An action the task holds and has not answered, with its tag.
    struct Unanswered {
        Action *action;
        int32_t tag;
    };
    // Hands over every action not yet answered (the current one, those
    // pushed out at the pending limit and not yet reported, the pending
    // ones), oldest first; the task keeps none and sends nothing more.
    int32_t TakeUnanswered(std::vector<Unanswered> &out);

    Action *GetCurrentAction() const { return currentAction; }
    int32_t GetPendingCount() const { return pending.GetSize(); }
    bool IsClosed() const { return closed != 0; }

private:
    struct PendingAction {
        Action *action;
        UUrl *url;
        int32_t tag;
    };

    CtrlPointInvokeActionTask(MCtrlPointTaskOwner *owner) : owner(owner) {}
    int32_t Construct(const UUrl &controlUrl, Action *action, int32_t tag, CTaskKeeper *keeper,
                      UTaskBase **taskOut);
    int32_t TakeNextAction();
    void DropCurrent();
    void ReportDropped();
    bool ExchangeRunning() const;

    MCtrlPointTaskOwner *owner;
    Action *currentAction = nullptr;
    int32_t currentTag = 0;
    UUrl *currentUrl = nullptr;
    UPtrArray pending;
    // Entries pushed out at the pending limit, reported at the next run so
    // that their listeners hear of them on the timer thread.
    UPtrArray dropped;
    int32_t closed = 0;
    uint32_t exchangeStart = 0;
};

#endif
