#pragma once
// One call through the stack component's function table. Without a component
// (the stack is down) nothing is called and the answer is 2, the stack's own
// code for a missing argument.

#include "upnphostrecords.h"

#include <cstdint>

template <typename Slot, typename... Args>
int32_t callStack(UpnpComponent *component, Slot UpnpFuncTable::*slot, Args... args)
{
    if (!component || !component->pFuncTable || !(component->pFuncTable->*slot))
        return UPNP_STATUS_BAD_ARGUMENT;
    return (component->pFuncTable->*slot)(component, args...);
}
