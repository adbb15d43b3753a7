// Virtual memory blocks and the memory status query over mmap/mprotect and
// sysinfo. A block is never writable and executable at the same time: it is
// committed read+execute and switched to read+write only between
// MVirtualBlockBeginWrite and MVirtualBlockEndWrite.
#include <sys/mman.h>
#include <sys/sysinfo.h>

#include <cstdlib>

#include "runtime/mmemory.h"

extern "C" {

// Maps page-backed memory that can hold code and lets a caller fill it in steps. The usual order
// is create, begin write, copy the bytes, end write, run, destroy. The malloc'ed record owns the
// mapping and keeps the size that munmap and the range checks need. The memory status query stands
// apart and shares no state with the blocks.
MVirtualBlock *MVirtualBlockCreate(size_t size)
{
    if (size == 0) {
        return nullptr;
    }
    auto *block = static_cast<MVirtualBlock *>(std::malloc(sizeof(MVirtualBlock)));
    if (block == nullptr) {
        return nullptr;
    }
    void *base = mmap(nullptr, size, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) {
        std::free(block);
        return nullptr;
    }
    block->base = base;
    block->size = size;
    return block;
}

void MVirtualBlockDestroy(MVirtualBlock *block)
{
    if (block == nullptr) {
        return;
    }
    if (block->base != nullptr) {
        munmap(block->base, block->size);
    }
    std::free(block);
}

void *MVirtualBlockBeginWrite(MVirtualBlock *block, size_t length)
{
    if (block == nullptr || block->base == nullptr || length > block->size) {
        return nullptr;
    }
    // Protection changes by whole pages from the base, so a length of 100 affects the entire first
    // page. Code in those pages cannot run until the write ends. Length 0 skips the call and still
    // returns the base.
    if (length != 0 && mprotect(block->base, length, PROT_READ | PROT_WRITE) != 0) {
        return nullptr;
    }
    return block->base;
}

void MVirtualBlockEndWrite(MVirtualBlock *block, size_t length)
{
    if (block == nullptr || block->base == nullptr || length == 0 || length > block->size) {
        return;
    }
    // Pass the same length as at the start of the write, or pages beyond it stay writable and not
    // executable.
    mprotect(block->base, length, PROT_READ | PROT_EXEC);
}

MResult MGetMemoryStatus(MMemoryStatus *status)
{
    if (status == nullptr) {
        return 1;
    }
    struct sysinfo info {
    };
    if (sysinfo(&info) == 0) {
        // The sysinfo amounts are counted in mem_unit bytes; a unit of 0 is taken as 1 so that the
        // totals are not wiped out.
        const uint64_t unit = info.mem_unit != 0 ? info.mem_unit : 1;
        const uint64_t total = (static_cast<uint64_t>(info.totalram) + info.totalswap) * unit;
        const uint64_t available = (static_cast<uint64_t>(info.freeram) + info.freeswap) * unit;
        status->free = available;
        // RAM and swap are summed on both sides, and the comparison keeps the unsigned subtraction
        // from wrapping.
        status->used = total > available ? total - available : 0;
    } else {
        status->free = 0;
        status->used = 0;
    }
    return 1;
}

} // extern "C"
