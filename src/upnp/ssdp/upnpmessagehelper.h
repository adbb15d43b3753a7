// Reading and writing the SSDP and GENA headers whose values have a format
// of their own (CACHE-CONTROL, LOCATION, Server, SID, TIMEOUT), and making
// UUID texts.
#ifndef UPNP_SSDP_UPNPMESSAGEHELPER_H
#define UPNP_SSDP_UPNPMESSAGEHELPER_H

#include <cstdint>

#include "baseutility/upnpbase.h"
#include "baseutility/ustring.h"

class UHttpMessage;

class UPnPMessageHelper : public CUPnpBase
{
public:
    // The max-age directive of a CACHE-CONTROL value, in seconds. The value
    // may hold several comma-separated directives ("no-cache, max-age=1800");
    // -10200 when none is a readable max-age.
    static int32_t ParseMaxAge(const char *text, uint32_t &seconds);
    static int32_t SetLocation(UHttpMessage &message, const char *url);
    static int32_t SetServer(UHttpMessage &message, const char *text, int32_t replace);
    static int32_t SetSid(UHttpMessage &message, const char *uuid);
    static int32_t SetCacheControl(UHttpMessage &message, int64_t seconds);
    static int32_t GetTimeout(const UHttpMessage &request, uint32_t &seconds);
    static int32_t SetTimeout(UHttpMessage &message, uint32_t seconds);
    static int32_t ParseTimeout(const char *text, uint32_t &seconds);
    // A random lower-case UUID text in 8-4-4-4-12 form. The bytes come from
    // the kernel's cryptographic source: UDNs and SIDs must be neither
    // guessable nor equal when two are made within one second.
    static void MakeUuid(UString &text);
};

#endif
