// Answers, on the timer thread, the actions that a stopping control point
// took back from its invoke tasks: the listeners hear of every action they
// handed over, and on the thread they always hear on.
#ifndef UPNP_CONTROLPOINT_DISCARDEDACTIONTASK_H
#define UPNP_CONTROLPOINT_DISCARDEDACTIONTASK_H

#include <cstdint>

#include "baseutility/utask.h"

class CtrlPointControl;

class DiscardedActionTask : public UTask
{
public:
    explicit DiscardedActionTask(CtrlPointControl *control) : control(control) {}
    ~DiscardedActionTask() override;
    // One run: reports them all, then the task ends.
    int32_t DoRun() override;

private:
    CtrlPointControl *control;
};

#endif
