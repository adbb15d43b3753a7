/*
 * Builds a file's protocol-info text and, for JPEG, fits the profile to the picture's real size.
 * GetProtInfo joins the parts in a local UString, lets AdjustJpegProfile edit it in place, and
 * returns a heap copy that outlives it. Without usable metadata the text stays as it was.
 */
#include "upnp/fileprotocolinfo.h"

#include <cstring>

#include "platform_dependence/posix/mediamanagerhelper_posix.h"
#include "runtime/mmemory.h"
#include "upnp/mediaitem.h"
#include "upnp/protocolinfo.h"

// Both sides must be below a limit: 700 x 300 fails the first test by its width and gets JPEG_MED.
const char *JpegProfileForSize(int32_t width, int32_t height)
{
    if (width < 640 && height < 480)
        return "DLNA.ORG_PN=JPEG_SM";
    if (width < 1024 && height < 768)
        return "DLNA.ORG_PN=JPEG_MED";
    if (width < 4096 && height < 4096)
        return "DLNA.ORG_PN=JPEG_LRG";
    return "*";
}

void AdjustJpegProfile(const char *path, UString &protocolInfo)
{
    void *metadata = nullptr;
    int32_t type = 0;
    if (MM_helper_GetMetaData(path, &metadata, &type) != 0)
        return;
    const char *replacement = nullptr;
    if (metadata && type == MEDIA_TYPE_IMAGE) {
        auto *image = static_cast<ImageMetaData *>(metadata);
        if (image->nWidth != 0 && image->nHeight != 0)
            replacement = JpegProfileForSize(image->nWidth, image->nHeight);
    }
    if (replacement) {
        static const char *const kProfiles[] = {"DLNA.ORG_PN=JPEG_SM", "DLNA.ORG_PN=JPEG_MED",
                                                "DLNA.ORG_PN=JPEG_LRG"};
        for (const char *profile : kProfiles) {
            // A match at 0 need not count, since the transport prefix comes first in the text
            // GetProtInfo passes.
            if (protocolInfo.Find(profile, 0, false) > 0) {
                protocolInfo.Replace(profile, replacement);
                break;
            }
        }
    }
    // Reached with or without a replacement, so metadata once obtained is released.
    MM_helper_FreeMetaData(metadata, type);
}

char *GetProtInfo(const char *path, int transportFlag)
{
    const char *mime = MediaItem::GetMimeType(path);
    UString text;
    if (text.Construct(transportFlag == 1 ? "http-get:*:" : "*:*:") != 0 || text.Append(mime) != 0 ||
        text.Append(":") != 0 || text.Append(GetDlnaFieldsFromMime(mime)) != 0)
        return nullptr;
    if (text.Find("image/jpeg", 0, false) > 0)
        AdjustJpegProfile(path, text);
    size_t length = static_cast<size_t>(text.GetSize());
    // One byte more than the length, for the terminator copied below.
    auto *copy = static_cast<char *>(MMemAlloc(M_DEFAULT_MEMORY_CONTEXT, length + 1));
    if (!copy)
        return nullptr;
    std::memcpy(copy, text.c_str(), length + 1);
    return copy;
}
