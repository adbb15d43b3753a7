// MArray: items stored by value in one block from the array's memory
// context. Capacities are kept in multiples of 8; appends grow by a step
// that depends on the current capacity. Byte counts are checked before
// every allocation so that a large capacity cannot wrap the size.
#include "runtime/marray.h"

#include <cstring>

namespace
{

// Keeps items packed from index 0 to lastIndex and works out their addresses by byte arithmetic,
// since the item type is unknown here. An append asks MArrayReserve for room, which goes through
// GrowBy to MArraySetCapacity, where the storage block is allocated, resized or released until
// MArrayDestroy; an insertion is an append followed by a move. A capacity change can relocate the
// block, so item pointers handed out earlier may go stale. A bad index is an error when moving,
// swapping, inserting or removing, but gives 0 when reading or setting an item.
unsigned char *ItemAddress(const MArray *array, int32_t index)
{
    return static_cast<unsigned char *>(array->items) + array->itemSize * static_cast<size_t>(index);
}

int32_t Count(const MArray *array)
{
    return array->lastIndex + 1;
}

bool IsValid(const MArray *array, int32_t index)
{
    return index >= 0 && index <= array->lastIndex;
}

// Growth step of an append that finds the array full.
int32_t AppendStep(int32_t capacity)
{
    // The steps are multiples of 8, so rounding leaves them intact. Repeated appends from empty
    // give capacities 32, 64, 96, 416, 736, 1056 and 2080; beyond 5120 the steps get smaller, so
    // large arrays reallocate more often but leave less unused.
    if (capacity <= 64)
        return 32;
    if (capacity <= 1024)
        return 320;
    if (capacity <= 5120)
        return 1024;
    if (capacity <= 20480)
        return 512;
    if (capacity <= 204800)
        return 128;
    return 32;
}

// Adds the step to the capacity, not to the item count, so the result may exceed what was asked
// for. The sum is made in 64 bits because it could overflow int32_t near the upper limit.
MResult GrowBy(MArray *array, int64_t step)
{
    const int64_t wanted = static_cast<int64_t>(array->capacity) + step;
    if (wanted > INT32_MAX) {
        return M_OUT_OF_MEMORY;
    }
    return MArraySetCapacity(array, static_cast<int32_t>(wanted));
}

} // namespace

extern "C" {

MResult MArrayCreate(size_t itemSize, MemoryContext context, MArray **array)
{
    if (array == nullptr || itemSize == 0 || itemSize % 4 != 0) {
        return M_BAD_ARGUMENT;
    }
    auto *created = static_cast<MArray *>(MMemAlloc(context, sizeof(MArray)));
    if (created == nullptr) {
        return M_OUT_OF_MEMORY;
    }
    // No storage is allocated yet; the first append or reservation does that. A lastIndex of -1
    // makes the count come out as 0.
    created->items = nullptr;
    created->capacity = 0;
    created->lastIndex = -1;
    created->itemSize = itemSize;
    created->memoryContext = context;
    *array = created;
    return M_OK;
}

// Frees only the array's own memory. Anything the items point to, such as a property's data
// buffer, must be released by the owner first.
MResult MArrayDestroy(MArray *array)
{
    if (array == nullptr) {
        return M_BAD_ARGUMENT;
    }
    MArrayClear(array);
    // The storage goes before the record, because the record holds both the pointer to it and the
    // context needed to free it.
    MMemFree(array->memoryContext, array->items);
    MMemFree(array->memoryContext, array);
    return M_OK;
}

// Forgets the items but keeps the block and its capacity, so refilling the array needs no new
// allocation up to that size.
MResult MArrayClear(MArray *array)
{
    if (array == nullptr) {
        return M_BAD_ARGUMENT;
    }
    array->lastIndex = -1;
    return M_OK;
}

MResult MArraySetCapacity(MArray *array, int32_t capacity)
{
    if (array == nullptr) {
        return M_BAD_ARGUMENT;
    }
    // Capacity 0 is accepted only for an empty array and releases the block; with items present it
    // falls through to the check below and gives 2.
    if (Count(array) == 0 && capacity == 0) {
        MMemFree(array->memoryContext, array->items);
        array->items = nullptr;
        array->capacity = 0;
        return M_OK;
    }
    if (capacity < 1 || capacity <= array->lastIndex) {
        return M_BAD_ARGUMENT;
    }
    // Adding 7 for the rounding below would overflow int32_t above this limit.
    if (capacity > INT32_MAX - 7) {
        return M_OUT_OF_MEMORY;
    }
    // Rounds up to the next multiple of 8: 10 becomes 17 & ~7 = 16, while 16 becomes 23 & ~7 = 16.
    const int32_t rounded = (capacity + 7) & ~7;
    if (rounded <= Count(array) || rounded == array->capacity) {
        return M_OK;
    }
    if (array->itemSize > SIZE_MAX / static_cast<size_t>(rounded)) {
        return M_OUT_OF_MEMORY;
    }
    const size_t bytes = array->itemSize * static_cast<size_t>(rounded);
    // A first block is allocated, not reallocated: a pool does not accept a
    // null pointer for reallocation.
    void *items = array->items == nullptr ? MMemAlloc(array->memoryContext, bytes)
                                          : MMemRealloc(array->memoryContext, array->items, bytes);
    if (items == nullptr) {
        return M_OUT_OF_MEMORY;
    }
    // The record changes only after the allocation succeeded, so on failure it still holds the old
    // pointer and capacity.
    array->items = items;
    array->capacity = rounded;
    return M_OK;
}

MResult MArrayReserve(MArray *array, int32_t count)
{
    if (array == nullptr) {
        return M_BAD_ARGUMENT;
    }
    if (count > 0) {
        // With 10 items (lastIndex 9) and capacity 16, a count of 6 gives 15 < 16 and fits; a
        // count of 7 gives 16 and grows the capacity to 23, rounded to 24. The 64-bit sum keeps a
        // huge count from overflowing.
        if (static_cast<int64_t>(array->lastIndex) + count < array->capacity) {
            return M_OK;
        }
        return GrowBy(array, count);
    }
    if (count == -1) {
        if (array->lastIndex + 1 < array->capacity) {
            return M_OK;
        }
        return GrowBy(array, AppendStep(array->capacity));
    }
    return M_BAD_ARGUMENT;
}

MResult MArrayCompact(MArray *array)
{
    if (array == nullptr) {
        return M_BAD_ARGUMENT;
    }
    return MArraySetCapacity(array, Count(array));
}

MResult MArrayAppend(MArray *array, const void *item, int32_t *index)
{
    if (index != nullptr) {
        *index = -1;
    }
    if (array == nullptr || item == nullptr) {
        return M_BAD_ARGUMENT;
    }
    // An item taken from this very array would move with the storage.
    const auto *source = static_cast<const unsigned char *>(item);
    const auto *start = static_cast<const unsigned char *>(array->items);
    // The test spans the whole capacity, and the position is kept as an offset because the old
    // address may be invalid once MArrayReserve has grown the block.
    const bool inside = start != nullptr && source >= start &&
                        source < start + array->itemSize * static_cast<size_t>(array->capacity);
    const size_t offset = inside ? static_cast<size_t>(source - start) : 0;

    const MResult reserved = MArrayReserve(array, -1);
    if (reserved != M_OK) {
        return reserved;
    }
    if (inside) {
        source = static_cast<const unsigned char *>(array->items) + offset;
    }
    std::memcpy(ItemAddress(array, array->lastIndex + 1), source, array->itemSize);
    // The index advances only after the copy, so a failed reservation leaves the count unchanged
    // and the caller's index at -1.
    ++array->lastIndex;
    if (index != nullptr) {
        *index = array->lastIndex;
    }
    return M_OK;
}

MResult MArrayInsertAt(MArray *array, int32_t index, const void *item)
{
    if (array == nullptr || item == nullptr) {
        return M_BAD_ARGUMENT;
    }
    const int32_t oldCount = Count(array);
    if (index < 0 || index > oldCount) {
        return M_BAD_ARGUMENT;
    }
    // Appending first also copies an item that lies inside this array before the move shifts
    // anything. When index equals the old count the item is already in place, and MArrayMove would
    // reject equal positions.
    const MResult appended = MArrayAppend(array, item, nullptr);
    if (appended != M_OK || index == oldCount) {
        return appended;
    }
    const MResult moved = MArrayMove(array, oldCount, index, nullptr);
    if (moved != M_OK) {
        // Leave the array as it was rather than with the item at the wrong place.
        --array->lastIndex;
    }
    return moved;
}

MResult MArrayRemoveRange(MArray *array, int32_t index, int32_t count)
{
    if (array == nullptr) {
        return M_BAD_ARGUMENT;
    }
    if (index < 0 || index > array->lastIndex || count < 1 ||
        static_cast<int64_t>(index) + count > Count(array)) {
        return M_BAD_ARGUMENT;
    }
    // Removing 2 items at index 1 from 5 leaves a tail of 2: items 3 and 4 slide to 1 and 2, and
    // lastIndex drops from 4 to 2. The capacity stays as it is.
    const int32_t tail = Count(array) - index - count;
    if (tail > 0) {
        std::memmove(ItemAddress(array, index), ItemAddress(array, index + count),
                     array->itemSize * static_cast<size_t>(tail));
    }
    array->lastIndex -= count;
    return M_OK;
}

MResult MArrayMove(MArray *array, int32_t from, int32_t to, int32_t *moved)
{
    if (moved != nullptr) {
        *moved = 0;
    }
    if (array == nullptr || from == to || !IsValid(array, from) || !IsValid(array, to)) {
        return M_BAD_ARGUMENT;
    }
    void *temporary = MMemAlloc(array->memoryContext, array->itemSize);
    if (temporary == nullptr) {
        return M_OUT_OF_MEMORY;
    }
    // The item is saved before the shift overwrites its slot. In A B C D, moving 0 to 2 gives B C
    // A D, and moving 3 to 1 gives A D B C. The shifted ranges can overlap, hence memmove.
    std::memcpy(temporary, ItemAddress(array, from), array->itemSize);
    if (from < to) {
        std::memmove(ItemAddress(array, from), ItemAddress(array, from + 1),
                     array->itemSize * static_cast<size_t>(to - from));
    } else {
        std::memmove(ItemAddress(array, to + 1), ItemAddress(array, to),
                     array->itemSize * static_cast<size_t>(from - to));
    }
    std::memcpy(ItemAddress(array, to), temporary, array->itemSize);
    MMemFree(array->memoryContext, temporary);
    if (moved != nullptr) {
        *moved = 1;
    }
    return M_OK;
}

MResult MArraySwap(MArray *array, int32_t i, int32_t j, int32_t *swapped)
{
    if (swapped != nullptr) {
        *swapped = 0;
    }
    if (array == nullptr || i == j || !IsValid(array, i) || !IsValid(array, j)) {
        return M_BAD_ARGUMENT;
    }
    void *temporary = MMemAlloc(array->memoryContext, array->itemSize);
    if (temporary == nullptr) {
        return M_OUT_OF_MEMORY;
    }
    std::memcpy(temporary, ItemAddress(array, i), array->itemSize);
    std::memcpy(ItemAddress(array, i), ItemAddress(array, j), array->itemSize);
    std::memcpy(ItemAddress(array, j), temporary, array->itemSize);
    MMemFree(array->memoryContext, temporary);
    if (swapped != nullptr) {
        *swapped = 1;
    }
    return M_OK;
}

MResult MArrayIsValidIndex(MArray *array, int32_t index, int32_t *valid)
{
    if (array == nullptr || valid == nullptr) {
        return M_BAD_ARGUMENT;
    }
    *valid = IsValid(array, index) ? 1 : 0;
    return M_OK;
}

MResult MArrayGetCount(MArray *array, int32_t *count)
{
    if (array == nullptr || count == nullptr) {
        return M_BAD_ARGUMENT;
    }
    *count = Count(array);
    return M_OK;
}

MResult MArrayGetLastIndex(MArray *array, int32_t *lastIndex)
{
    if (array == nullptr || lastIndex == nullptr) {
        return M_BAD_ARGUMENT;
    }
    *lastIndex = array->lastIndex;
    return M_OK;
}

// Hands out the array's own block, not a copy; it is null before the first allocation.
MResult MArrayGetData(MArray *array, void **data)
{
    if (array == nullptr || data == nullptr) {
        return M_BAD_ARGUMENT;
    }
    *data = array->items;
    return M_OK;
}

MResult MArrayGetAt(MArray *array, int32_t index, void **item)
{
    if (array == nullptr || item == nullptr) {
        return M_BAD_ARGUMENT;
    }
    *item = nullptr;
    if (IsValid(array, index)) {
        *item = ItemAddress(array, index);
    }
    return M_OK;
}

MResult MArraySetAt(MArray *array, int32_t index, const void *item)
{
    if (array == nullptr || item == nullptr) {
        return M_BAD_ARGUMENT;
    }
    if (IsValid(array, index)) {
        // memmove, because the source may be the very slot being written, for example a pointer
        // obtained from MArrayGetAt.
        std::memmove(ItemAddress(array, index), item, array->itemSize);
    }
    return M_OK;
}

MResult MArrayFind(MArray *array, const void *item, int32_t *index)
{
    if (index != nullptr) {
        *index = -1;
    }
    if (array == nullptr || item == nullptr) {
        return M_BAD_ARGUMENT;
    }
    // Scanning from the end makes the first hit the highest index. The comparison covers raw
    // bytes, so padding inside an item counts too; callers should zero an item before filling it
    // if they want to find it again.
    for (int32_t i = array->lastIndex; i >= 0; --i) {
        if (std::memcmp(ItemAddress(array, i), item, array->itemSize) == 0) {
            if (index != nullptr) {
                *index = i;
            }
            break;
        }
    }
    return M_OK;
}

} // extern "C"
