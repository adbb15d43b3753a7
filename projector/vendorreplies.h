#pragma once
// The vendor protocol's two receivers on the stack thread: the reply handler
// of X_VroCommand (renderer table slot 18) and the LastChange handler, whose
// X_ARG_TYPE_CommonInfo variable carries the projector's notices.

#include "upnphostrecords.h"

int32_t OnXVroCommandEx(int32_t result, const char *text, int32_t cookie, const char *udn, uint32_t handle);

namespace MRCPCallBack
{
int32_t OnLastChange(UpnpEventRecord *event, YRGUPNP_UpdateId updateId, void *userData);
}
