// The pool allocator and the memory-context dispatch.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "runtime/mmemory.h"

namespace
{

// A 4096 + 16 byte pool (128 units) on a 16-byte boundary.
struct Pool {
    // A copied or moved Pool would still point at the old object's buffer, because context holds
    // an address inside this array. Each test therefore builds its own Pool in place.
    alignas(64) unsigned char buffer[4096 + 16 + 64];
    MemoryContext context;
    explicit Pool(size_t size = 4096 + 16) { context = MPoolInit(buffer, size); }
    MPoolHeader *header() const { return static_cast<MPoolHeader *>(context); }
    // The first payload lies 32 bytes into the pool: 16 for the pool header and 16 for the block's
    // own header. A pointer at offset 96 gives (96 - 32) / 32 = unit 2. The division truncates, so
    // a pointer inside a block is not detected here.
    uint32_t IndexOf(void *p) const
    {
        return static_cast<uint32_t>(
            (static_cast<unsigned char *>(p) - reinterpret_cast<unsigned char *>(header()) - 32) / 32);
    }
    MPoolBlockHeader *BlockAt(uint32_t index) const
    {
        // Block headers start right after the 16-byte pool header, one possible position per
        // 32-byte unit, so index 2 sits at offset 80. The index is not range checked.
        return reinterpret_cast<MPoolBlockHeader *>(reinterpret_cast<unsigned char *>(header()) + 16 +
                                                    32 * index);
    }
    // The free list as {index, units} pairs, highest first.
    std::vector<std::pair<uint32_t, uint32_t>> FreeList() const
    {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        uint32_t index = header()->firstFreeIndex;
        uint32_t units = header()->firstFreeUnits;
        // Zero units ends the list. The index cannot serve as the end mark because 0 is a valid
        // block. The cap of 1000, far above what 128 units can hold, stops a damaged list that
        // loops back on itself.
        while (units != 0 && out.size() < 1000) {
            out.emplace_back(index, units);
            const MPoolBlockHeader *block = BlockAt(index);
            // Each link stores the next block's index and size, and that block stores them again
            // in its own header. Both copies must agree, or a split or merge updated only one of
            // them.
            EXPECT_EQ(block->index, index);
            EXPECT_EQ(block->units, units);
            index = block->nextFreeIndex;
            units = block->nextFreeUnits;
        }
        return out;
    }
    // Descending, never touching each other or the bump mark.
    void ExpectInvariant() const
    {
        const auto list = FreeList();
        for (size_t i = 0; i < list.size(); ++i) {
            // Strictly less, because a free block ending exactly at top belongs to the bump area.
            // With top at 2, a free block {1, 1} would fail.
            EXPECT_LT(list[i].first + list[i].second, header()->top) << "free block touches the mark";
            if (i + 1 < list.size()) {
                // Equality would mean two adjacent free blocks that were never merged. {3, 1}
                // followed by {1, 1} passes since 2 < 3, while {3, 1} followed by {2, 1} fails
                // since 3 < 3.
                EXPECT_LT(list[i + 1].first + list[i + 1].second, list[i].first)
                    << "free blocks out of order or touching";
            }
        }
    }
};

using FreeList = std::vector<std::pair<uint32_t, uint32_t>>;

TEST(PoolInit, LaysTheHeaderAndCountsUnits)
{
    Pool pool;
    ASSERT_NE(pool.context, nullptr);
    EXPECT_EQ(pool.context, static_cast<void *>(pool.buffer));
    EXPECT_EQ(pool.header()->top, 0u);
    EXPECT_EQ(pool.header()->untouched, 128u);
    EXPECT_EQ(pool.header()->firstFreeUnits, 0u);

    alignas(64) unsigned char small[64];
    EXPECT_EQ(MPoolInit(nullptr, 4096), nullptr);
    // 16 bytes hold just the pool header, which is refused. The 40 bytes below leave 24 after the
    // header, which is accepted although it is short of one 32-byte unit.
    EXPECT_EQ(MPoolInit(small, 16), nullptr);
    // 17..47 bytes give a header but no unit: every request fails.
    MemoryContext empty = MPoolInit(small, 40);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(static_cast<MPoolHeader *>(empty)->untouched, 0u);
    EXPECT_EQ(MPoolAlloc(empty, 1), nullptr);
}

TEST(PoolInit, MisalignedBufferIsAlignedForTheCaller)
{
    alignas(64) unsigned char buffer[1024];
    MemoryContext pool = MPoolInit(buffer + 3, 1000);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pool) % 16, 0u);
    // The pool starts at the next 16-byte boundary, so offset 3 moves up to 16. The caller must
    // keep the returned pointer, as it differs from the address passed in.
    EXPECT_EQ(static_cast<unsigned char *>(pool), buffer + 16);
    // 1000 - 13 skipped = 987 -> 984 -> minus the header 968 -> 30 units.
    EXPECT_EQ(static_cast<MPoolHeader *>(pool)->untouched, 30u);
    void *p = MPoolAlloc(pool, 24);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
}

TEST(PoolAlloc, UnitsPerRequestSize)
{
    // A request costs its size plus a 16-byte block header, rounded up to 32-byte units. 48 + 16 =
    // 64 is exactly 2 units, and 49 + 16 = 65 needs 3. 4080 is the largest request that the 128
    // units can serve.
    const struct {
        size_t size;
        uint32_t units;
    } cases[] = {{1, 1}, {16, 1}, {17, 2}, {48, 2}, {49, 3}, {80, 3}, {81, 4}, {4080, 128}};
    for (const auto &c : cases) {
        // A fresh pool for each case puts the block at index 0, so top equals the size of that
        // single block.
        Pool pool;
        void *p = MPoolAlloc(pool.context, c.size);
        ASSERT_NE(p, nullptr) << c.size;
        EXPECT_EQ(pool.header()->top, c.units) << c.size;
        EXPECT_EQ(pool.BlockAt(0)->units, c.units) << c.size;
        std::memset(p, 0xAB, c.size); // ASan: the whole request is usable
    }
}

TEST(PoolAlloc, ExhaustionAndAlignment)
{
    Pool pool;
    std::vector<unsigned char *> blocks;
    for (int i = 0; i < 128; ++i) {
        auto *p = static_cast<unsigned char *>(MPoolAlloc(pool.context, 16));
        ASSERT_NE(p, nullptr) << i;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        // Each block gets its own fill value, so a later block header or payload written over an
        // earlier one shows up in the check after the loop.
        std::memset(p, i, 16);
        blocks.push_back(p);
    }
    EXPECT_EQ(MPoolAlloc(pool.context, 16), nullptr);
    for (int i = 0; i < 128; ++i) {
        for (int b = 0; b < 16; ++b) {
            ASSERT_EQ(blocks[i][b], static_cast<unsigned char>(i)) << "block " << i << " overwritten";
        }
    }
    // Sizes that cannot be counted in units fail instead of wrapping.
    EXPECT_EQ(MPoolAlloc(pool.context, SIZE_MAX), nullptr);
    // Adding 16 for the header and 31 for rounding up makes 47, so this is the smallest size whose
    // sum wraps around to 0.
    EXPECT_EQ(MPoolAlloc(pool.context, SIZE_MAX - 46), nullptr);
    // This comes to 2^35 + 1 units, which would read as 1 if the count were cut to 32 bits.
    EXPECT_EQ(MPoolAlloc(pool.context, size_t{1} << 40), nullptr);
    EXPECT_EQ(MPoolAlloc(pool.context, 0), nullptr);
    EXPECT_EQ(MPoolAlloc(nullptr, 16), nullptr);
}

TEST(PoolFree, NeighboursMergeAndReturnToTheBumpArea)
{
    Pool pool;
    void *a = MPoolAlloc(pool.context, 16);
    void *b = MPoolAlloc(pool.context, 16);
    void *c = MPoolAlloc(pool.context, 16);
    MPoolFree(pool.context, b);
    EXPECT_EQ(pool.FreeList(), (FreeList{{1, 1}}));
    // Unit 0 joins the free unit 1 above it, giving one block {0, 2}. It stays in the list because
    // c still separates it from the mark.
    MPoolFree(pool.context, a);
    EXPECT_EQ(pool.FreeList(), (FreeList{{0, 2}}));
    // c ends at the mark, so top drops from 3 to 2. The free block {0, 2} now touches the mark and
    // is taken in too, which brings top to 0.
    MPoolFree(pool.context, c);
    EXPECT_EQ(pool.FreeList(), FreeList{});
    EXPECT_EQ(pool.header()->top, 0u);
    EXPECT_EQ(pool.header()->untouched, 128u);
}

TEST(PoolFree, BlockUnderTheMarkTakesTheFreeBlockBelowAlong)
{
    Pool pool;
    void *a = MPoolAlloc(pool.context, 16);
    void *b = MPoolAlloc(pool.context, 40); // 2 units
    void *c = MPoolAlloc(pool.context, 16);
    ASSERT_NE(a, nullptr);
    MPoolFree(pool.context, b);
    // b holds units 1 and 2, c holds unit 3, and top is 4. Freeing c lowers top to 3, where the
    // free block {1, 2} ends, so top goes on down to 1 and only a remains.
    MPoolFree(pool.context, c);
    EXPECT_EQ(pool.header()->top, 1u);
    EXPECT_EQ(pool.header()->untouched, 127u);
    EXPECT_EQ(pool.FreeList(), FreeList{});
}

// Five one-unit blocks and a guard at the end; free some in a given order
// and check the free list after each step.
TEST(PoolFree, CoalescingCases)
{
    // With one unit per block, the numbers in order are also unit indexes. The expected list
    // describes the state after the last free, highest block first.
    const struct {
        const char *name;
        std::vector<int> order;
        FreeList expected;
    } cases[] = {
        {"single", {2}, {{2, 1}}},
        {"chain above highest", {1, 3}, {{3, 1}, {1, 1}}},
        {"merge above highest", {2, 3}, {{2, 2}}},
        {"below lowest, chained", {3, 1}, {{3, 1}, {1, 1}}},
        {"below lowest, merged", {3, 2}, {{2, 2}}},
        {"between, chained", {4, 0, 2}, {{4, 1}, {2, 1}, {0, 1}}},
        {"between, merge below", {4, 1, 2}, {{4, 1}, {1, 2}}},
        {"between, merge above", {4, 1, 3}, {{3, 2}, {1, 1}}},
        {"between, merge both", {4, 2, 3}, {{2, 3}}},
        {"merge three ways", {0, 2, 4, 1, 3}, {{0, 5}}},
    };
    for (const auto &c : cases) {
        Pool pool;
        void *blocks[5];
        for (auto &b : blocks) {
            b = MPoolAlloc(pool.context, 16);
        }
        // The guard holds unit 5 and stays allocated. Without it, freeing block 4 would lower the
        // mark instead of adding to the free list, and the cases would not reach the list code.
        void *guard = MPoolAlloc(pool.context, 16);
        ASSERT_NE(guard, nullptr);
        for (int i : c.order) {
            MPoolFree(pool.context, blocks[i]);
            pool.ExpectInvariant();
        }
        EXPECT_EQ(pool.FreeList(), c.expected) << c.name;
        EXPECT_EQ(pool.header()->top, 6u) << c.name;
    }
}

TEST(PoolAlloc, FirstFitReusesOnlyWhenTheBumpAreaIsDry)
{
    Pool pool;
    void *a = MPoolAlloc(pool.context, 16);
    void *b = MPoolAlloc(pool.context, 100); // 4 units
    void *c = MPoolAlloc(pool.context, 16);
    ASSERT_NE(c, nullptr);
    MPoolFree(pool.context, b);
    // The bump area still serves.
    void *d = MPoolAlloc(pool.context, 16);
    // a, b and c cover units 0 to 5, so the new block starts at 6 although the free block {1, 4}
    // would have been large enough.
    EXPECT_EQ(pool.IndexOf(d), 6u);
    // Use up the bump area; the next request splits the free block: the caller
    // gets its lower part, the rest stays free.
    ASSERT_NE(MPoolAlloc(pool.context, 32 * 121 - 16), nullptr);
    EXPECT_EQ(pool.header()->untouched, 0u);
    void *e = MPoolAlloc(pool.context, 16);
    EXPECT_EQ(e, b);
    EXPECT_EQ(pool.FreeList(), (FreeList{{2, 3}}));
    // Exact fit takes the block out of the list.
    void *f = MPoolAlloc(pool.context, 80);
    EXPECT_EQ(pool.IndexOf(f), 2u);
    EXPECT_EQ(pool.FreeList(), FreeList{});
    EXPECT_EQ(MPoolAlloc(pool.context, 16), nullptr);
    EXPECT_NE(a, nullptr);
}

TEST(PoolRealloc, SameGrowAndShrink)
{
    Pool pool;
    auto *p = static_cast<unsigned char *>(MPoolAlloc(pool.context, 100)); // 4 units
    // The guard sits directly above p, so the tail cut off by the shrink goes to the free list
    // rather than back to the bump area.
    void *guard = MPoolAlloc(pool.context, 16);
    for (int i = 0; i < 100; ++i) {
        p[i] = static_cast<unsigned char>(i);
    }
    // Same unit count: same pointer.
    EXPECT_EQ(MPoolRealloc(pool.context, p, 112), p);

    // Shrink to 1 unit: the 3-unit tail is free.
    EXPECT_EQ(MPoolRealloc(pool.context, p, 10), p);
    EXPECT_EQ(pool.FreeList(), (FreeList{{1, 3}}));
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(p[i], i);
    }

    // Grow: moves (the free tail is too small), keeps the bytes, frees the old.
    auto *q = static_cast<unsigned char *>(MPoolRealloc(pool.context, p, 200));
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, p);
    // Only 10 bytes are compared because the shrink before it gave up everything beyond them.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(q[i], i);
    }
    EXPECT_EQ(pool.FreeList(), (FreeList{{0, 4}}));

    // Shrinking the last block returns the tail to the bump area.
    const uint32_t top = pool.header()->top;
    EXPECT_EQ(MPoolRealloc(pool.context, q, 16), q);
    // q goes from 7 units to 1, and nothing lies above it, so the other 6 return to the bump area.
    EXPECT_EQ(pool.header()->top, top - 6);

    // A failing growth leaves the block as it was.
    EXPECT_EQ(MPoolRealloc(pool.context, q, 1 << 20), nullptr);
    EXPECT_EQ(q[5], 5);
    EXPECT_EQ(MPoolRealloc(pool.context, q, 0), nullptr);
    // Unlike the C realloc, a null pointer does not turn the call into an allocation.
    EXPECT_EQ(MPoolRealloc(pool.context, nullptr, 16), nullptr);
    EXPECT_EQ(MPoolRealloc(nullptr, q, 16), nullptr);
    EXPECT_NE(guard, nullptr);
}

TEST(PoolFree, IgnoresPointersThatDidNotComeFromThePool)
{
    Pool pool;
    auto *p = static_cast<unsigned char *>(MPoolAlloc(pool.context, 64));
    void *guard = MPoolAlloc(pool.context, 16);
    MPoolFree(pool.context, p + 8); // inside a block
    MPoolFree(pool.context, nullptr);
    MPoolFree(nullptr, p);
    EXPECT_EQ(pool.FreeList(), FreeList{});
    // p takes 3 units and the guard 1. An unchanged top with an empty free list shows that none of
    // the three calls released anything.
    EXPECT_EQ(pool.header()->top, 4u);
    MPoolFree(pool.context, p);
    MPoolFree(pool.context, guard);
    EXPECT_EQ(pool.header()->top, 0u);
}

// Random allocations, reallocations and frees against a model of who owns
// which bytes: no two live blocks overlap, contents survive, the free list
// keeps its order, and freeing everything gives the whole pool back.
TEST(PoolStress, RandomSequenceKeepsBlocksApartAndReturnsEverything)
{
    Pool pool;
    // The fixed seed repeats the same sequence on every run, so a step number in a failure message
    // can be reproduced.
    std::mt19937 random(12345);
    // The map is ordered by address, which the overlap check at the end of each step relies on.
    std::map<unsigned char *, std::pair<size_t, unsigned char>> live; // size, fill
    for (int step = 0; step < 5000; ++step) {
        const int action = static_cast<int>(random() % 3);
        if (action == 0 || live.empty()) {
            const size_t size = 1 + random() % 300;
            auto *p = static_cast<unsigned char *>(MPoolAlloc(pool.context, size));
            // A null result is no failure here: the pool may be full or too fragmented, and the
            // model simply stays as it was.
            if (p != nullptr) {
                const auto fill = static_cast<unsigned char>(random());
                std::memset(p, fill, size);
                live[p] = {size, fill};
            }
        } else {
            auto it = live.begin();
            std::advance(it, static_cast<long>(random() % live.size()));
            for (size_t i = 0; i < it->second.first; ++i) {
                ASSERT_EQ(it->first[i], it->second.second) << "step " << step;
            }
            if (action == 1) {
                MPoolFree(pool.context, it->first);
                live.erase(it);
            } else {
                const size_t size = 1 + random() % 300;
                auto *q = static_cast<unsigned char *>(MPoolRealloc(pool.context, it->first, size));
                // On failure the old block must stay valid, so its entry is kept and its contents
                // are checked again whenever it is picked later.
                if (q != nullptr) {
                    // The entry is copied first because erase invalidates the iterator. The erase
                    // must also come before the insert: q may equal the old pointer, and erasing
                    // afterwards would drop the new entry.
                    const auto entry = it->second;
                    live.erase(it);
                    const size_t kept = entry.first < size ? entry.first : size;
                    for (size_t i = 0; i < kept; ++i) {
                        ASSERT_EQ(q[i], entry.second);
                    }
                    // Growth leaves bytes past the kept part undefined, so the whole block is
                    // refilled for later checks that read its full size.
                    std::memset(q, entry.second, size);
                    live[q] = {size, entry.second};
                }
            }
        }
        // Live blocks never overlap (sorted by address).
        unsigned char *end = nullptr;
        for (const auto &block : live) {
            // In address order, comparing each block with the end of the one before it is enough
            // to rule out an overlap between any two.
            ASSERT_GE(block.first, end) << "step " << step;
            end = block.first + block.second.first;
        }
        pool.ExpectInvariant();
    }
    for (const auto &block : live) {
        MPoolFree(pool.context, block.first);
    }
    // top can reach 0 only if every freed block was merged and handed back, so this also proves
    // that no unit was lost along the way.
    EXPECT_EQ(pool.header()->top, 0u);
    EXPECT_EQ(pool.header()->untouched, 128u);
    EXPECT_EQ(pool.FreeList(), FreeList{});
}

TEST(MemoryContext, ZeroIsTheCHeapAndAPoolIsThePool)
{
    EXPECT_EQ(MGetDefaultMemoryContext(), nullptr);
    auto *p = static_cast<char *>(MMemAlloc(nullptr, 100));
    ASSERT_NE(p, nullptr);
    std::memset(p, 'x', 100);
    p = static_cast<char *>(MMemRealloc(nullptr, p, 10000));
    ASSERT_NE(p, nullptr);
    // Byte 99 is the last one written before the growth, so it shows that the old contents were
    // carried over.
    EXPECT_EQ(p[99], 'x');
    MMemFree(nullptr, p);
    MMemFree(nullptr, nullptr);

    Pool pool;
    void *q = MMemAlloc(pool.context, 40);
    EXPECT_EQ(pool.header()->top, 2u);
    q = MMemRealloc(pool.context, q, 10);
    // Shrinking from 2 units to 1 at the mark lowers top, which shows that the call reached the
    // pool and not the C heap.
    EXPECT_EQ(pool.header()->top, 1u);
    MMemFree(pool.context, q);
    EXPECT_EQ(pool.header()->top, 0u);

    // The C-heap wrappers ignore the context.
    void *r = MCrtAlloc(pool.context, 64);
    r = MCrtRealloc(pool.context, r, 128);
    MCrtFree(pool.context, r);
    EXPECT_EQ(pool.header()->top, 0u);
}

TEST(VirtualBlock, WritableOnlyBetweenBeginAndEnd)
{
    EXPECT_EQ(MVirtualBlockCreate(0), nullptr);
    MVirtualBlock *block = MVirtualBlockCreate(8192);
    ASSERT_NE(block, nullptr);
    // One byte more than the block's size is refused with null.
    EXPECT_EQ(MVirtualBlockBeginWrite(block, 8193), nullptr);
    // Writing must be opened before the store below. A range shorter than the block is allowed,
    // and the matching end call gets the same size.
    auto *base = static_cast<unsigned char *>(MVirtualBlockBeginWrite(block, 4096));
    ASSERT_EQ(base, block->base);
    base[0] = 0xC3;
    MVirtualBlockEndWrite(block, 4096);
    EXPECT_EQ(base[0], 0xC3); // still readable
    MVirtualBlockDestroy(block);

    MMemoryStatus status{};
    EXPECT_EQ(MGetMemoryStatus(&status), 1u);
    EXPECT_GT(status.used + status.free, 0u);
}

} // namespace
