/*
 * Keeps a block of bytes that is either allocated here or borrowed from the caller, and tracks how
 * much room it has and how much is in use. Reserve, Assign and Attach drop the old block through
 * Replace and install a new one, while SetSize and SetData go through Fit, which grows an owned
 * block with Realloc. A borrowed block is neither grown nor freed.
 */
#include "baseutility/ubuffer.h"

#include <cstring>
#include <limits>

#include "baseutility/upnpresult.h"
#include "runtime/mmemory.h"

namespace
{

uint8_t *AllocBytes(int32_t n)
{
    return static_cast<uint8_t *>(MMemAlloc(0, static_cast<size_t>(n)));
}
void FreeBytes(uint8_t *p)
{
    if (p)
        MMemFree(0, p);
}

} // namespace

UBuffer::~UBuffer()
{
    Free();
}

void UBuffer::Replace(uint8_t *bytes, int owns, int32_t newCapacity, int32_t newSize)
{
    Free();
    owning = owns;
    data = bytes;
    capacity = newCapacity;
    size = newSize;
}

// Makes room for n bytes; borrowed bytes cannot grow.
int UBuffer::Fit(int32_t n)
{
    if (n < 0)
        return UPNP_E_GENERAL;
    // Grows to exactly n; the doubling is done only in EnsureCapacity.
    if (n > capacity && (!owning || Realloc(n) != 0))
        return UPNP_E_GENERAL;
    return 0;
}

void UBuffer::Free()
{
    if (owning)
        FreeBytes(data);
    data = nullptr;
    capacity = 0;
    size = 0;
}

int UBuffer::Reserve(int32_t n)
{
    if (n < 0)
        return UPNP_E_GENERAL;
    uint8_t *bytes = nullptr;
    if (n > 0) {
        bytes = AllocBytes(n);
        if (!bytes)
            return UPNP_E_GENERAL;
        std::memset(bytes, 0, static_cast<size_t>(n));
    }
    // Reached only after the allocation succeeded, so a failed Reserve keeps the old contents.
    Replace(bytes, 1, n, 0);
    return 0;
}

int UBuffer::Assign(const void *bytes, int32_t n, int copy)
{
    if (n < 0 || (n > 0 && !bytes))
        return UPNP_E_GENERAL;
    if (!copy) {
        Replace(static_cast<uint8_t *>(const_cast<void *>(bytes)), 0, n, n);
        return 0;
    }
    uint8_t *fresh = nullptr;
    if (n > 0) {
        fresh = AllocBytes(n);
        if (!fresh)
            return UPNP_E_GENERAL;
        std::memcpy(fresh, bytes, static_cast<size_t>(n));
    }
    // The copy is complete before the old block is freed, so the source may lie inside this
    // buffer.
    Replace(fresh, 1, n, n);
    return 0;
}

int UBuffer::Attach(void *bytes, int32_t n)
{
    // Bytes that were only borrowed are never freed here.
    Replace(static_cast<uint8_t *>(bytes), 0, n, 0);
    return 0;
}

int UBuffer::Realloc(int32_t n)
{
    // Shrinking is allowed down to the bytes in use, not below them.
    if (!owning || n < size)
        return UPNP_E_GENERAL;
    uint8_t *fresh = nullptr;
    if (n > 0) {
        fresh = AllocBytes(n);
        if (!fresh)
            return UPNP_E_GENERAL;
        if (size > 0)
            std::memcpy(fresh, data, static_cast<size_t>(size));
    }
    FreeBytes(data);
    data = fresh;
    capacity = n;
    return 0;
}

int UBuffer::EnsureCapacity(int32_t n)
{
    if (n <= capacity)
        return 0;
    // Doubled in 64 bits so that it cannot overflow: capacity 100 grows to 200 for n = 120 and to
    // 500 for n = 500, and capacity 1500000000 is capped at 2147483647.
    int64_t doubled = 2 * static_cast<int64_t>(capacity);
    int64_t want = n > doubled ? n : doubled;
    if (want > std::numeric_limits<int32_t>::max())
        want = std::numeric_limits<int32_t>::max();
    return Realloc(static_cast<int32_t>(want));
}

int UBuffer::SetSize(int32_t n)
{
    if (Fit(n) != 0)
        return UPNP_E_GENERAL;
    size = n;
    return 0;
}

int UBuffer::SetData(const void *bytes, int32_t n)
{
    if (Fit(n) != 0)
        return UPNP_E_GENERAL;
    if (bytes && n > 0)
        std::memmove(data, bytes, static_cast<size_t>(n));
    size = n;
    return 0;
}
