// The file server's host callback table lives with the other host records.
#ifndef UPNP_FILESERVER_FILESERVERCALLBACKS_H
#define UPNP_FILESERVER_FILESERVERCALLBACKS_H

#include "upnphostrecords.h"

#endif
