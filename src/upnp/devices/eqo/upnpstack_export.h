// The stack library's one export and its function table: the host creates
// the stack as a component of its runtime and drives it only through the
// 65 slots of the table inside the component block (upnphostrecords.h).
#ifndef UPNP_DEVICES_EQO_UPNPSTACK_EXPORT_H
#define UPNP_DEVICES_EQO_UPNPSTACK_EXPORT_H

#include "upnphostrecords.h"

#define UPNPSTACK_EXPORT __attribute__((visibility("default")))

// Version written by DOZUZA_StackGetVersionInfo.
#define UPNPSTACK_VERSION_MAJOR 1u
#define UPNPSTACK_VERSION_MINOR 0u
#define UPNPSTACK_VERSION_BUILD 1u

extern "C" UPNPSTACK_EXPORT uint32_t YRGUPNP_CreateUpnpComponent(struct ComponentContext *context,
                                                                 void **component);

#endif
