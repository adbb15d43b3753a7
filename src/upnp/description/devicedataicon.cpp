/*
 * Builds icon records in two steps: New allocates without throwing, then Construct fills in the
 * two strings and the sizes, and the caller gets either a complete icon or null.
 */
#include "upnp/description/devicedataicon.h"

#include <new>

#include "baseutility/logprinter.h"
#include "baseutility/upnpresult.h"

DeviceDataIcon *DeviceDataIcon::New(const char *mimeType, int32_t width, int32_t height, int32_t depth,
                                    const char *url)
{
    auto *icon = new (std::nothrow) DeviceDataIcon();
    if (icon && icon->Construct(mimeType, width, height, depth, url) != 0) {
        delete icon;
        return nullptr;
    }
    return icon;
}

int32_t DeviceDataIcon::Construct(const char *mimeTypeText, int32_t w, int32_t h, int32_t d,
                                  const char *urlText)
{
    // The strings come first because only they can fail; the sizes are then left untouched.
    if (mimeType.Construct(mimeTypeText) != 0 || url.Construct(urlText) != 0) {
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    width = w;
    height = h;
    depth = d;
    return 0;
}
