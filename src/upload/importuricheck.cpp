/*
 * Compares the two hosts as text; an empty, unparsable or hostless URI, or a server without a
 * host, gives false.
 */
#include "upload/importuricheck.h"

#include <memory>
#include <strings.h>

#include "baseutility/uri.h"
#include "upnp/description/device.h"

bool ImportUriNamesServer(const char *importUri, const DeviceData &server)
{
    if (!importUri || !*importUri)
        return false;
    const UString &serverHost = server.GetDescriptionUrlObject().GetHost();
    if (serverHost.GetSize() == 0)
        return false;
    // The parsed URL is owned here and freed on return.
    std::unique_ptr<UUrl> url(UUrl::NewFromString(importUri, 0, 80));
    if (!url || url->GetHost().GetSize() == 0)
        return false;
    return ::strcasecmp(TextOf(url->GetHost()), TextOf(serverHost)) == 0;
}
