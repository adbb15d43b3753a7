/*
 * Keeps raw ExtraData pointers in a list and lets go of them through Release. Each item leaves the
 * list before its Release runs.
 */
#include "baseutility/bundle.h"

ExtraData::~ExtraData() = default;

Bundle::Bundle() : mode_(0) {}

Bundle::~Bundle()
{
    for (int32_t i = items_.GetSize() - 1; i >= 0; --i) {
        ExtraData *item = static_cast<ExtraData *>(items_.GetAt(i));
        items_.RemoveAt(i, 1);
        if (item != nullptr)
            item->Release();
    }
}

int32_t Bundle::Add(ExtraData *item)
{
    if (item == nullptr)
        return UPNP_E_GENERAL;
    return items_.Add(item);
}

int32_t Bundle::ReleaseExcept(ExtraData *keep)
{
    if (mode_ != 1)
        return UPNP_OK;
    // Going from the end means a removal does not move the items still to be visited.
    for (int32_t i = items_.GetSize() - 1; i >= 0; --i) {
        ExtraData *item = static_cast<ExtraData *>(items_.GetAt(i));
        if (item == keep)
            continue;
        items_.RemoveAt(i, 1);
        if (item != nullptr)
            item->Release();
    }
    return UPNP_OK;
}

int32_t Bundle::SetAutoRelease(int32_t flag)
{
    mode_ = flag;
    return UPNP_OK;
}
