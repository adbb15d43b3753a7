// MArray: a growable array that stores fixed-size items by value,
// contiguously, in index order. Not locked: its owner serialises access.
#ifndef VELTO_RUNTIME_MARRAY_H
#define VELTO_RUNTIME_MARRAY_H

#include "runtime/mmemory.h"
#include "runtime/mtypes.h"

M_EXTERN_C_BEGIN

typedef struct MArray {
    void *items;                 // storage, null while the capacity is 0
    int32_t capacity;            // in items
    int32_t lastIndex;           // index of the last item, -1 when empty
    size_t itemSize;             // bytes per item, a non-zero multiple of 4
    MemoryContext memoryContext; // where the record and the storage come from
} MArray;

// Every operation takes the array first: 2 for a null array or a null
// required pointer.
MResult MArrayCreate(size_t itemSize, MemoryContext context, MArray **array);
MResult MArrayDestroy(MArray *array);
MResult MArrayClear(MArray *array);
MResult MArraySetCapacity(MArray *array, int32_t capacity);
// n > 0: room for n more items; -1: room for one more, grown by a step chosen
// from the current capacity. 0 and other negative values give 2.
MResult MArrayReserve(MArray *array, int32_t count);
MResult MArrayCompact(MArray *array);
MResult MArrayAppend(MArray *array, const void *item, int32_t *index);
MResult MArrayInsertAt(MArray *array, int32_t index, const void *item);
MResult MArrayRemoveRange(MArray *array, int32_t index, int32_t count);
MResult MArrayMove(MArray *array, int32_t from, int32_t to, int32_t *moved);
MResult MArraySwap(MArray *array, int32_t i, int32_t j, int32_t *swapped);
MResult MArrayIsValidIndex(MArray *array, int32_t index, int32_t *valid);
MResult MArrayGetCount(MArray *array, int32_t *count);
MResult MArrayGetLastIndex(MArray *array, int32_t *lastIndex);
MResult MArrayGetData(MArray *array, void **data);
// The pointer is null for an invalid index; 0 in both cases.
MResult MArrayGetAt(MArray *array, int32_t index, void **item);
MResult MArraySetAt(MArray *array, int32_t index, const void *item);
// Highest index whose bytes equal the item's, or -1; 0.
MResult MArrayFind(MArray *array, const void *item, int32_t *index);

M_EXTERN_C_END

#endif // VELTO_RUNTIME_MARRAY_H
