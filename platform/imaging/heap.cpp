// Platform heap, memory routines and the plug-ins' size-first record copy.
//
// A handle is the address of a small header in front of the block.  The
// blocks never move, so lock only hands out the address; keeping the header
// lets any copy of this layer (each plug-in module links its own) free a
// block that another copy made.
#include "imaging.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

struct KelHeapBlock {
    size_t size;
    int32_t locks;
    int32_t reserved;
};

namespace
{

// Header rounded up so that block data keep the alignment of malloc.
constexpr size_t kHeaderSize = 16;
static_assert(sizeof(KelHeapBlock) <= kHeaderSize);

// No single block may exceed 1 GiB: sizes come from files, and a damaged
// header must make the heap fail cleanly rather than exhaust memory.
constexpr size_t kMaxBlock = size_t(1) << 30;

// The plug-in routines keep the handle in front of the address they return;
// 16 bytes keep that address aligned for any type.
constexpr size_t kPlugPrefix = 16;

unsigned char *dataOf(KelHandle handle)
{
    return reinterpret_cast<unsigned char *>(handle) + kHeaderSize;
}

} // namespace

KelHandle kelHeapAlloc(int32_t, size_t size, int32_t)
{
    if (size > kMaxBlock)
        return nullptr;
    void *raw = std::calloc(1, kHeaderSize + size);
    if (!raw)
        return nullptr;
    auto *block = static_cast<KelHeapBlock *>(raw);
    block->size = size;
    return block;
}

void *kelHeapLock(int32_t, KelHandle handle, int32_t)
{
    if (!handle)
        return nullptr;
    ++handle->locks;
    return dataOf(handle);
}

void kelHeapUnlock(int32_t, KelHandle handle, int32_t)
{
    if (handle && handle->locks > 0)
        --handle->locks;
}

void kelHeapFree(void *, KelHandle handle)
{
    std::free(handle);
}

size_t kelHeapSize(KelHandle handle)
{
    return handle ? handle->size : 0;
}

void kelMemCopy(void *dst, const void *src, size_t n)
{
    if (n)
        std::memmove(dst, src, n);
}

void kelMemSet(void *dst, int byte, size_t n)
{
    if (n)
        std::memset(dst, byte, n);
}

void kelMemZero(void *dst, size_t n)
{
    if (n)
        std::memset(dst, 0, n);
}

void *PlugHeapAlloc(size_t size)
{
    if (size > kMaxBlock)
        return nullptr;
    KelHandle handle = kelHeapAlloc(0, size + kPlugPrefix, 0);
    if (!handle)
        return nullptr;
    auto *base = static_cast<unsigned char *>(kelHeapLock(0, handle, 0));
    std::memcpy(base, &handle, sizeof handle);
    return base + kPlugPrefix;
}

void *PlugHeapAllocZero(size_t size)
{
    // kelHeapAlloc already clears its blocks; kept apart so that callers say
    // what they rely on.
    return PlugHeapAlloc(size);
}

void PlugHeapFree(void *address)
{
    if (!address)
        return;
    KelHandle handle;
    std::memcpy(&handle, static_cast<unsigned char *>(address) - kPlugPrefix, sizeof handle);
    kelHeapUnlock(0, handle, 1);
    kelHeapFree(nullptr, handle);
}

size_t PlugCopyRecord(void *dst, const void *src, size_t ownSize)
{
    if (!dst || !src)
        return 0;
    int32_t callerSize;
    std::memcpy(&callerSize, dst, sizeof callerSize);
    if (callerSize <= 0)
        return 0;
    size_t n = std::min(static_cast<size_t>(callerSize), ownSize);
    std::memcpy(dst, src, n);
    // The size field then tells the caller how many bytes are valid: its
    // own size when the filler knows more, the filler's when it knows less.
    if (n >= sizeof callerSize) {
        int32_t valid = int32_t(n);
        std::memcpy(dst, &valid, sizeof valid);
    }
    return n;
}
