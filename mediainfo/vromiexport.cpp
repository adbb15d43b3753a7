// The module's one export; everything else is reached through the table.
#include "cvromiproxy.h"

extern "C" __attribute__((visibility("default"))) MIResult CreateVroMI(IVroMediaInfo **out)
{
    return vroMICreate(out);
}
