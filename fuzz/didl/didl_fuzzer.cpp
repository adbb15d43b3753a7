// The DIDL-Lite reader on arbitrary documents, and everything that is done
// with what it reads: writing, cloning and the host's flat record.
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/mmemory.h"
#include "upnp/devices/eqo/eqoservercontroller.h"
#include "upnp/didl.h"
#include "upnp/mediaitem.h"

// Parses the input as DIDL-Lite text and takes each object found through writing, cloning and a
// round trip by way of PresentItem. The same text then goes to the two single-item parsers and to
// the duration and filter readers. No output is compared, so a run fails only by crashing or
// hanging.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);

    UPtrArray objects;
    // The parity of size picks the base URL: 101 bytes parse with one, 100 without. The text ends
    // at its first zero byte.
    Didl::FromDidl(text.c_str(), objects, (size & 1) ? "http://192.0.2.1:80/base/" : nullptr);
    for (int i = 0; i < objects.GetSize(); ++i) {
        auto *object = static_cast<MediaObject *>(objects.GetAt(i));
        UString out;
        Didl::ObjectToDidl(object, i % 2 ? "dc:date,res@size,upnp:album" : "*", out);
        MediaObject *copy = nullptr;
        if (object->Clone(&copy) == 0)
            delete copy;
        PresentItem record{};
        if (copyMediaObjectToRemoteItemNode(object, &record) == 0) {
            MediaItem *back = nullptr;
            if (EqoServerController::copyPresentItemToMediaItem(&record, &back) == 0)
                delete back;
            MMemFree(M_DEFAULT_MEMORY_CONTEXT, EqoServerController::GetMediaItemDidl(&record));
            // The details and the four strings are freed one by one, whether or not the copy back
            // to a MediaItem succeeded.
            freePresentItemDetails(record.pDetails);
            for (char *s : {record.szObjectId, record.szParentId, record.szRefId, record.szTitle})
                MMemFree(M_DEFAULT_MEMORY_CONTEXT, s);
        }
        delete object;
    }

    MediaItem *item = nullptr;
    if (ExtractMediaObj::ExtractMediaItem(text.c_str(), &item) == 0) {
        UString tree;
        item->ToDidlTree(tree);
        delete item;
    }
    if (MediaItem().ParseDidlString(&item, text.c_str()) == 0)
        delete item;

    int32_t seconds = 0;
    Didl::StringToDuration(text.c_str(), seconds);
    Didl::FilterToMask(text.c_str());
    return 0;
}
