// Local path -> URL path -> back, and peer-sent URL paths into the
// translation and the thumbnail marks.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "baseutility/uri.h"
#include "platform_dependence/posix/mediamanagerhelper_posix.h"
#include "upnp/sharefilemanager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    std::string bytes(reinterpret_cast<const char *>(data), size);
    // The path a peer sends: any bytes; the translation must refuse them
    // all (nothing is shared) without touching the file system.
    {
        ShareFileManager manager;
        UString urlPath, local;
        urlPath.ConstructN(bytes.data(), static_cast<int32_t>(bytes.size()));
        MM_helper_GetThumbnail_Class_Ex(urlPath);
        if (manager.GetLocalPath(urlPath, local) == 0)
            std::abort();
    }
    // A local path minted into a URL must decode again: the parser's
    // unescaping of the tail and the codec's digits give the path back.
    if (bytes.find('\0') == std::string::npos) {
        ShareFileManager manager;
        UString local, urlPath;
        local.ConstructN(bytes.data(), static_cast<int32_t>(bytes.size()));
        if (manager.GetUrlPath(local, urlPath) != 0)
            return 0;
        UString *unescaped = UUri::Unescape(urlPath.c_str());
        if (!unescaped)
            return 0;
        UString back;
        int32_t rc = manager.GetLocalPath(*unescaped, back);
        delete unescaped;
        // Minted and decodable: refused only because no such file exists.
        if (rc != 0 && rc != ShareFileManager::kNotShared)
            std::abort();
    }
    return 0;
}
