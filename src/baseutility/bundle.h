// Bundle: an owning list of ExtraData items that are let go of together.
// ExtraData is the item interface: the bundle calls Release to let go of one.
#ifndef BASEUTILITY_BUNDLE_H
#define BASEUTILITY_BUNDLE_H

#include "baseutility/upnpbase.h"
#include "baseutility/uptrarray.h"

class ExtraData
{
public:
    virtual ~ExtraData();
    virtual void Release() = 0;
};

class Bundle : public CUPnpBase
{
public:
    Bundle();
    // Releases every item, last to first, whatever the mode flag.
    ~Bundle() override;

    Bundle(const Bundle &) = delete;
    Bundle &operator=(const Bundle &) = delete;

    // Appends an item; 0, or -10200 for null or when the list cannot grow.
    int32_t Add(ExtraData *item);
    // With mode flag 1 only: removes and releases every item but keep, last to
    // first. 0.
    virtual int32_t ReleaseExcept(ExtraData *keep);
    virtual int32_t SetAutoRelease(int32_t flag);

    int32_t GetCount() const { return items_.GetSize(); }
    ExtraData *GetAt(int32_t index) const { return static_cast<ExtraData *>(items_.GetAt(index)); }

private:
    UPtrArray items_;
    int32_t mode_;
};

#endif // BASEUTILITY_BUNDLE_H
