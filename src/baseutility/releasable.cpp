/*
 * Deletes the object inside Release, so after a 0 result the caller's pointer dangles.
 */
#include "baseutility/releasable.h"

Releasable::~Releasable() = default;

int32_t Releasable::AddRef()
{
    return ++refCount_;
}

int32_t Releasable::Release()
{
    const int32_t count = --refCount_;
    if (count < 1) {
        delete this;
        return 0;
    }
    return count;
}
