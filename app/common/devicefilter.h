#pragma once
// Decides which renderers reported by the stack the program lists.

#include "baseinterface.h"

struct YRGUPNP_MediaRenderDesc;

class DeviceFilter : public BaseInterface
{
public:
    virtual bool accept(YRGUPNP_MediaRenderDesc *renderer) = 0;
};
