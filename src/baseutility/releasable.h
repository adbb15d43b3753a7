// Reference-counted mix-in. The count starts at 1 (the creator's reference);
// the object deletes itself through its virtual destructor when the count
// falls below 1. The count is a plain integer: an object is used by one
// thread at a time or under its owner's lock.
#ifndef BASEUTILITY_RELEASABLE_H
#define BASEUTILITY_RELEASABLE_H

#include <cstdint>

class Releasable
{
public:
    Releasable() = default;
    virtual ~Releasable();

    Releasable(const Releasable &) = delete;
    Releasable &operator=(const Releasable &) = delete;

    // Adds one reference; returns the new count.
    int32_t AddRef();
    // Drops one reference; deletes the object and returns 0 when the count
    // falls below 1, else returns the new count.
    int32_t Release();

    int32_t GetRefCount() const { return refCount_; }

private:
    int32_t refCount_ = 1;
};

#endif // BASEUTILITY_RELEASABLE_H
