// The four icons every embedded media server lists before the host's own:
// JPEG and PNG at 48 and 120 pixels, held in the library and served by the
// device on its own port.
#ifndef UPNP_DEVICE_BUILTINICONS_H
#define UPNP_DEVICE_BUILTINICONS_H

#include <cstddef>
#include <cstdint>

struct BuiltinIcon {
    const char *mimeType;
    int32_t width;
    int32_t height;
    int32_t depth;
    // The path the device serves it under.
    const char *path;
    const unsigned char *bytes;
    size_t size;
};

constexpr int32_t kBuiltinIconCount = 4;
extern const BuiltinIcon kBuiltinIcons[kBuiltinIconCount];

#endif
