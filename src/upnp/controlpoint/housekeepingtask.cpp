/*
 * Calls the control point's housekeeping, then its sweep, on each run; without one it does
 * nothing.
 */
#include "upnp/controlpoint/housekeepingtask.h"

#include "upnp/controlpoint/controlpoint.h"

HouseKeepingTask::~HouseKeepingTask()
{
    Cancel();
}

int32_t HouseKeepingTask::DoRun()
{
    if (controlPoint) {
        controlPoint->DoHouseKeeping();
        controlPoint->Sweep(0);
    }
    return 0;
}
