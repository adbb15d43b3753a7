// Runs the control point's housekeeping and stream sweep every 2000 ms.
#ifndef UPNP_CONTROLPOINT_HOUSEKEEPINGTASK_H
#define UPNP_CONTROLPOINT_HOUSEKEEPINGTASK_H

#include "baseutility/utask.h"

class CtrlPoint;

class HouseKeepingTask : public UTask
{
public:
    explicit HouseKeepingTask(CtrlPoint *controlPoint) : controlPoint(controlPoint) {}
    ~HouseKeepingTask() override;
    int32_t DoRun() override;

private:
    CtrlPoint *controlPoint;
};

#endif
