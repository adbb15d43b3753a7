// One icon of a device description (iconList/icon).
#ifndef UPNP_DESCRIPTION_DEVICEDATAICON_H
#define UPNP_DESCRIPTION_DEVICEDATAICON_H

#include <cstdint>

#include "baseutility/upnpbase.h"
#include "baseutility/ustring.h"

// Plain value holder. A default-constructed icon has sizes of 0 and no texts until Construct
// succeeds; the sizes are stored as given, without a range check.
class DeviceDataIcon : public virtual CUPnpBase
{
public:
    // Returns null if allocation or a string fails; otherwise the caller owns the icon and must
    // delete it.
    static DeviceDataIcon *New(const char *mimeType, int32_t width, int32_t height, int32_t depth,
                               const char *url);
    DeviceDataIcon() = default;
    int32_t Construct(const char *mimeType, int32_t width, int32_t height, int32_t depth, const char *url);

    const UString &GetMimeType() const { return mimeType; }
    int32_t GetWidth() const { return width; }
    int32_t GetHeight() const { return height; }
    int32_t GetDepth() const { return depth; }
    const UString &GetUrl() const { return url; }

private:
    UString mimeType;
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;
    UString url;
};

#endif
