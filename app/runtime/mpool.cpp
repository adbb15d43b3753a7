// The pool allocator: 32-byte units over a caller-owned buffer, a bump area
// that serves requests first, and a free list kept in strictly descending
// unit order (highest block first) that coalesces on every free. Block and
// pool headers are read and written as plain 32-bit words; the headers sit
// on 16-byte boundaries so the caller's memory is aligned like malloc's.
#include <cstdint>
#include <cstring>

#include "runtime/mmemory.h"

namespace
{

static_assert(sizeof(MPoolHeader) == M_POOL_HEADER_SIZE, "pool header is four 32-bit words");
static_assert(sizeof(MPoolBlockHeader) == M_POOL_HEADER_SIZE, "block header is four 32-bit words");

MPoolHeader *Header(MemoryContext pool)
{
    return static_cast<MPoolHeader *>(pool);
}

unsigned char *UnitArea(MPoolHeader *header)
{
    return reinterpret_cast<unsigned char *>(header) + M_POOL_HEADER_SIZE;
}

MPoolBlockHeader *BlockAt(MPoolHeader *header, uint32_t index)
{
    return reinterpret_cast<MPoolBlockHeader *>(UnitArea(header) +
                                                static_cast<size_t>(index) * M_POOL_UNIT_SIZE);
}

void *UserPointer(MPoolBlockHeader *block)
{
    return reinterpret_cast<unsigned char *>(block) + M_POOL_HEADER_SIZE;
}

// Units for a request: the 16-byte block header plus the request, rounded up
// to whole units. Checked: a request whose count does not fit a 32-bit unit
// word (or whose sum overflows) cannot be served by any pool.
bool UnitsFor(size_t size, uint32_t *units)
{
    const size_t extra = M_POOL_HEADER_SIZE + M_POOL_UNIT_SIZE - 1; // 47
    if (size > SIZE_MAX - extra) {
        return false;
    }
    const size_t n = (size + extra) / M_POOL_UNIT_SIZE;
    if (n > UINT32_MAX) {
        return false;
    }
    *units = static_cast<uint32_t>(n);
    return true;
}

void ClearBlock(MPoolBlockHeader *block)
{
    std::memset(block, 0, sizeof(*block));
}

// A {index, units} pair of the free list: the pool header's first pair or a
// free block's next pair.
struct FreeLink {
    uint32_t *index;
    uint32_t *units;
    bool AtEnd() const { return *units == 0; }
    void Set(uint32_t i, uint32_t u) const
    {
        *index = i;
        *units = u;
    }
};

FreeLink HeadLink(MPoolHeader *header)
{
    return FreeLink{&header->firstFreeIndex, &header->firstFreeUnits};
}

FreeLink NextLink(MPoolBlockHeader *block)
{
    return FreeLink{&block->nextFreeIndex, &block->nextFreeUnits};
}

// A pointer handed back must sit where its own header says it sits and lie
// below the bump mark; anything else did not come from this pool and is
// ignored rather than allowed to corrupt the free list.
MPoolBlockHeader *BlockOf(MPoolHeader *header, void *pointer)
{
    auto *bytes = static_cast<unsigned char *>(pointer);
    unsigned char *area = UnitArea(header);
    if (bytes < area + M_POOL_HEADER_SIZE) {
        return nullptr;
    }
    const size_t offset = static_cast<size_t>(bytes - area) - M_POOL_HEADER_SIZE;
    if (offset % M_POOL_UNIT_SIZE != 0) {
        return nullptr;
    }
    auto *block = reinterpret_cast<MPoolBlockHeader *>(bytes - M_POOL_HEADER_SIZE);
    if (block->index != offset / M_POOL_UNIT_SIZE || block->units == 0 ||
        static_cast<uint64_t>(block->index) + block->units > header->top) {
        return nullptr;
    }
    return block;
}

} // namespace

extern "C" {

MemoryContext MPoolInit(void *buffer, size_t size)
{
    if (buffer == nullptr) {
        return nullptr;
    }
    const uintptr_t start = reinterpret_cast<uintptr_t>(buffer);
    const uintptr_t aligned =
        (start + (M_POOL_ALIGNMENT - 1)) & ~static_cast<uintptr_t>(M_POOL_ALIGNMENT - 1);
    const size_t skipped = aligned - start;
    if (skipped >= size) {
        return nullptr;
    }
    size = (size - skipped) & ~static_cast<size_t>(3);
    if (size <= M_POOL_HEADER_SIZE) {
        return nullptr;
    }
    size -= M_POOL_HEADER_SIZE;
    size_t units = size / M_POOL_UNIT_SIZE;
    if (units > UINT32_MAX) {
        units = UINT32_MAX;
    }
    auto *header = reinterpret_cast<MPoolHeader *>(aligned);
    header->top = 0;
    header->untouched = static_cast<uint32_t>(units);
    header->firstFreeIndex = 0;
    header->firstFreeUnits = 0;
    return header;
}

void *MPoolAlloc(MemoryContext pool, size_t size)
{
    if (pool == nullptr || size == 0) {
        return nullptr;
    }
    uint32_t n = 0;
    if (!UnitsFor(size, &n)) {
        return nullptr;
    }
    MPoolHeader *header = Header(pool);

    // Bump area first: freed blocks are reused only once it runs dry.
    if (header->untouched >= n) {
        MPoolBlockHeader *block = BlockAt(header, header->top);
        block->index = header->top;
        block->units = n;
        block->nextFreeIndex = 0;
        block->nextFreeUnits = 0;
        header->top += n;
        header->untouched -= n;
        return UserPointer(block);
    }

    // First fit from the highest free block down.
    FreeLink link = HeadLink(header); // names the current block
    while (!link.AtEnd()) {
        MPoolBlockHeader *block = BlockAt(header, *link.index);
        if (block->units >= n) {
            if (block->units == n) {
                link.Set(block->nextFreeIndex, block->nextFreeUnits);
            } else {
                // The caller gets the lower part; the remainder stays in the list.
                MPoolBlockHeader *rest = BlockAt(header, block->index + n);
                rest->index = block->index + n;
                rest->units = block->units - n;
                rest->nextFreeIndex = block->nextFreeIndex;
                rest->nextFreeUnits = block->nextFreeUnits;
                link.Set(rest->index, rest->units);
                block->units = n;
            }
            block->nextFreeIndex = 0;
            block->nextFreeUnits = 0;
            return UserPointer(block);
        }
        link = NextLink(block);
    }
    return nullptr;
}

void MPoolFree(MemoryContext pool, void *pointer)
{
    if (pool == nullptr || pointer == nullptr) {
        return;
    }
    MPoolHeader *header = Header(pool);
    MPoolBlockHeader *block = BlockOf(header, pointer);
    if (block == nullptr) {
        return;
    }

    if (block->index + block->units == header->top) {
        // Right under the bump mark: give it back to the bump area, and with it
        // the highest free block when that one now touches the mark.
        header->top -= block->units;
        header->untouched += block->units;
        if (block->index != 0 && header->firstFreeUnits != 0 &&
            header->firstFreeIndex + header->firstFreeUnits == block->index) {
            MPoolBlockHeader *below = BlockAt(header, header->firstFreeIndex);
            header->firstFreeIndex = below->nextFreeIndex;
            header->firstFreeUnits = below->nextFreeUnits;
            header->top -= below->units;
            header->untouched += below->units;
            ClearBlock(below);
        }
        ClearBlock(block);
        return;
    }

    // Find the free blocks directly above and below the freed one.
    FreeLink aboveLink{}; // the link that names the block above
    MPoolBlockHeader *above = nullptr;
    FreeLink link = HeadLink(header);
    while (!link.AtEnd() && *link.index > block->index) {
        aboveLink = link;
        above = BlockAt(header, *link.index);
        link = NextLink(above);
    }

    MPoolBlockHeader *target = nullptr;
    if (!link.AtEnd() && *link.index + *link.units == block->index) {
        // Merge into the free block below; it keeps its index.
        target = BlockAt(header, *link.index);
        target->units += block->units;
        *link.units = target->units;
        ClearBlock(block);
    } else {
        block->nextFreeIndex = link.AtEnd() ? 0 : *link.index;
        block->nextFreeUnits = *link.units;
        link.Set(block->index, block->units);
        target = block;
    }

    if (above != nullptr && target->index + target->units == above->index) {
        // The block above is absorbed: its predecessor now names the merged block.
        target->units += above->units;
        aboveLink.Set(target->index, target->units);
        ClearBlock(above);
    }
}

void *MPoolRealloc(MemoryContext pool, void *pointer, size_t size)
{
    if (pool == nullptr || pointer == nullptr || size == 0) {
        return nullptr;
    }
    MPoolHeader *header = Header(pool);
    MPoolBlockHeader *block = BlockOf(header, pointer);
    uint32_t n = 0;
    if (block == nullptr || !UnitsFor(size, &n)) {
        return nullptr;
    }
    if (n == block->units) {
        return pointer;
    }
    if (n > block->units) {
        void *moved = MPoolAlloc(pool, size);
        if (moved == nullptr) {
            return nullptr;
        }
        std::memcpy(moved, pointer,
                    static_cast<size_t>(block->units) * M_POOL_UNIT_SIZE - M_POOL_HEADER_SIZE);
        MPoolFree(pool, pointer);
        return moved;
    }
    // Shrink in place; the tail is freed like any block so that it coalesces
    // or returns to the bump area.
    MPoolBlockHeader *tail = BlockAt(header, block->index + n);
    tail->index = block->index + n;
    tail->units = block->units - n;
    tail->nextFreeIndex = 0;
    tail->nextFreeUnits = 0;
    block->units = n;
    MPoolFree(pool, UserPointer(tail));
    return pointer;
}

} // extern "C"
