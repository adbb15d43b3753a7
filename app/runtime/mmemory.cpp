// Memory-context dispatch: context 0 is the C heap, anything else a pool.
#include "runtime/mmemory.h"

#include <cstdlib>

extern "C" {

MemoryContext MGetDefaultMemoryContext(void)
{
    return M_DEFAULT_MEMORY_CONTEXT;
}

// A size of 0 gives null from a pool, while malloc may return a pointer.
void *MMemAlloc(MemoryContext context, size_t size)
{
    if (context == nullptr) {
        return std::malloc(size);
    }
    return MPoolAlloc(context, size);
}

// With a null pointer the heap path allocates like malloc, but a pool returns null.
void *MMemRealloc(MemoryContext context, void *pointer, size_t size)
{
    if (context == nullptr) {
        return std::realloc(pointer, size);
    }
    return MPoolRealloc(context, pointer, size);
}

void MMemFree(MemoryContext context, void *pointer)
{
    if (context == nullptr) {
        std::free(pointer);
        return;
    }
    MPoolFree(context, pointer);
}

// Release this memory with MCrtFree or under context 0; MMemFree with a pool context would hand it
// to the wrong allocator.
void *MCrtAlloc(MemoryContext /*context*/, size_t size)
{
    return std::malloc(size);
}

void *MCrtRealloc(MemoryContext /*context*/, void *pointer, size_t size)
{
    return std::realloc(pointer, size);
}

void MCrtFree(MemoryContext /*context*/, void *pointer)
{
    std::free(pointer);
}

} // extern "C"
