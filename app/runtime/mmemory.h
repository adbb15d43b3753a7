// Memory contexts: every allocation of the runtime (and every plain
// allocation of the stack library) names a memory context. Context 0 is the
// C heap; any other value is a pool laid over a caller-owned buffer by
// MPoolInit. Pools are not locked: one thread at a time, or under the
// caller's lock.
#ifndef VELTO_RUNTIME_MMEMORY_H
#define VELTO_RUNTIME_MMEMORY_H

#include "runtime/mtypes.h"

M_EXTERN_C_BEGIN

// Pointer-sized handle; 0 (null) selects the C heap.
typedef void *MemoryContext;

// The context used where no other is named: the C heap.
#define M_DEFAULT_MEMORY_CONTEXT ((MemoryContext)0)
MemoryContext MGetDefaultMemoryContext(void);

// Dispatch on the context: 0 goes to malloc/realloc/free, a pool to the
// MPool functions. A pointer goes back to the context it came from.
void *MMemAlloc(MemoryContext context, size_t size);
void *MMemRealloc(MemoryContext context, void *pointer, size_t size);
void MMemFree(MemoryContext context, void *pointer);

// Always the C heap; the context is ignored.
void *MCrtAlloc(MemoryContext context, size_t size);
void *MCrtRealloc(MemoryContext context, void *pointer, size_t size);
void MCrtFree(MemoryContext context, void *pointer);

// Pool allocator: first fit over 32-byte units with a bump area and an
// address-ordered free list that coalesces at once. Every block starts with
// a 16-byte header; the caller's memory behind it is aligned to 16 bytes
// (the pool header is placed on a 16-byte boundary of the buffer).
MemoryContext MPoolInit(void *buffer, size_t size);
void *MPoolAlloc(MemoryContext pool, size_t size);
void *MPoolRealloc(MemoryContext pool, void *pointer, size_t size);
void MPoolFree(MemoryContext pool, void *pointer);

// Pool header, as laid at the start of the pool (four 32-bit words). Exposed
// for diagnostics and tests; the unit area follows it directly.
typedef struct MPoolHeader {
    uint32_t top;            // index of the first never-used unit (bump mark)
    uint32_t untouched;      // units from top to the end of the area
    uint32_t firstFreeIndex; // unit index of the first (highest) free block
    uint32_t firstFreeUnits; // its size in units; 0: the free list is empty
} MPoolHeader;

// Header of every pool block (four 32-bit words, 16 bytes).
typedef struct MPoolBlockHeader {
    uint32_t index;         // unit index of the block itself
    uint32_t units;         // size of the block in units
    uint32_t nextFreeIndex; // free block: index of the next free block
    uint32_t nextFreeUnits; // free block: size of the next one, 0 at the end
} MPoolBlockHeader;

enum { M_POOL_UNIT_SIZE = 32, M_POOL_HEADER_SIZE = 16, M_POOL_ALIGNMENT = 16 };

// Virtual memory blocks: committed execute-read, made writable (never
// writable and executable at once) between BeginWrite and EndWrite.
typedef struct MVirtualBlock {
    void *base;
    size_t size;
} MVirtualBlock;

MVirtualBlock *MVirtualBlockCreate(size_t size);
void MVirtualBlockDestroy(MVirtualBlock *block);
void *MVirtualBlockBeginWrite(MVirtualBlock *block, size_t length);
void MVirtualBlockEndWrite(MVirtualBlock *block, size_t length);

// Memory status in bytes: free = available physical + available swap;
// used = total physical + total swap - free.
typedef struct MMemoryStatus {
    uint64_t used;
    uint64_t free;
} MMemoryStatus;

// Returns 1 (as it always has); a null record is left alone.
MResult MGetMemoryStatus(MMemoryStatus *status);

M_EXTERN_C_END

#endif // VELTO_RUNTIME_MMEMORY_H
