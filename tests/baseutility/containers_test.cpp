/*
 * Pins down four containers and counters: an array and a map of raw pointers, a bundle that
 * releases the objects it holds, and a reference count that deletes at zero. The array and map
 * tests store small integers turned into pointers and compare them on the way out, so nothing is
 * allocated for the elements. The bundle and reference-count tests use real heap objects that
 * report their own release or deletion into variables outliving them. Each test builds its own
 * containers, so the tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "baseutility/bundle.h"
#include "baseutility/releasable.h"
#include "baseutility/uptrarray.h"
#include "baseutility/uptrmap.h"

namespace
{

// The result is a value to compare and must not be dereferenced. P(0) gives the null pointer on
// the usual platforms.
void *P(intptr_t v)
{
    return reinterpret_cast<void *>(v);
}

TEST(UPtrArray, GrowthSteps)
{
    UPtrArray a;
    ASSERT_EQ(a.Add(P(1)), 0);
    EXPECT_EQ(a.GetCapacity(), 1);
    ASSERT_EQ(a.Add(P(2)), 0);
    EXPECT_EQ(a.GetCapacity(), 5); // step 4 (size/8 below the floor)

    // The default step is an eighth of the size, held between 4 and 1024: 80 / 8 gives 10 and 40 /
    // 8 gives 5, while 16000 / 8 = 2000 and 9000 / 8 = 1125 are both cut to 1024.
    struct Row {
        int32_t size;
        int32_t step;
    } rows[] = {{80, 10}, {16000, 1024}, {9000, 1024}, {40, 5}};
    for (const Row &row : rows) {
        UPtrArray b;
        // Sizing an empty array allocates exactly that many slots, so the next Add has no room
        // left and must grow by one step.
        ASSERT_EQ(b.SetSize(row.size), 0);
        ASSERT_EQ(b.GetCapacity(), row.size);
        ASSERT_EQ(b.Add(P(7)), 0);
        EXPECT_EQ(b.GetCapacity(), row.size + row.step) << row.size;
        EXPECT_EQ(b.GetAt(row.size), P(7));
        EXPECT_EQ(b.GetAt(row.size - 1), nullptr);
    }

    UPtrArray fixed;
    ASSERT_EQ(fixed.SetSize(2, 100), 0); // an explicit step is kept
    ASSERT_EQ(fixed.Add(P(1)), 0);
    EXPECT_EQ(fixed.GetCapacity(), 102);
}

TEST(UPtrArray, AccessAndBounds)
{
    UPtrArray a;
    ASSERT_EQ(a.SetSize(5), 0);
    EXPECT_EQ(a.GetSize(), 5);
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(a.GetAt(i), nullptr);
    EXPECT_EQ(a.GetAt(-1), nullptr);
    EXPECT_EQ(a.GetAt(5), nullptr);

    UPtrArray b;
    for (intptr_t i = 1; i <= 3; ++i)
        b.Add(P(i));
    // Index 0 is already in use, and SetAtGrow refuses to overwrite it; the old value stays.
    EXPECT_EQ(b.SetAtGrow(0, P(99)), UPNP_E_GENERAL);
    EXPECT_EQ(b.GetAt(0), P(1));
    // Index 5 lies past the size of 3, so the size becomes 6 and the skipped slots 3 and 4 read as
    // null.
    ASSERT_EQ(b.SetAtGrow(5, P(6)), 0);
    EXPECT_EQ(b.GetSize(), 6);
    EXPECT_EQ(b.GetAt(3), nullptr);
    EXPECT_EQ(b.GetAt(5), P(6));
    EXPECT_EQ(b.SetSize(-1), UPNP_E_GENERAL);
    EXPECT_EQ(b.SetAtGrow(-1, P(1)), UPNP_E_GENERAL);
}

TEST(UPtrArray, ShrinkThenGrowShowsNoStalePointers)
{
    UPtrArray a;
    for (intptr_t i = 1; i <= 8; ++i)
        a.Add(P(i));
    ASSERT_EQ(a.SetSize(2), 0);
    const int32_t capacity = a.GetCapacity();
    // Growing back within the kept capacity reuses the slots that held P(3) to P(6), so SetSize
    // has to clear them or the old pointers would show again.
    ASSERT_EQ(a.SetSize(6), 0);
    EXPECT_EQ(a.GetCapacity(), capacity);
    EXPECT_EQ(a.GetAt(1), P(2));
    for (int32_t i = 2; i < 6; ++i)
        EXPECT_EQ(a.GetAt(i), nullptr) << i;
    a.RemoveAll();
    EXPECT_EQ(a.GetData(), nullptr);
    EXPECT_EQ(a.GetSize(), 0);
}

TEST(UPtrArray, RemoveAtAndAppend)
{
    UPtrArray a;
    for (intptr_t i = 0; i < 6; ++i)
        a.Add(P(i));
    ASSERT_EQ(a.RemoveAt(1, 2), 0);
    std::vector<void *> got(a.GetData(), a.GetData() + a.GetSize());
    EXPECT_EQ(got, (std::vector<void *>{P(0), P(3), P(4), P(5)}));
    // Index 3 plus count 1 equals the size of 4, the last range still allowed. The 2 + 2 below
    // passes the size of 3 and is refused without removing anything.
    ASSERT_EQ(a.RemoveAt(3, 1), 0);
    EXPECT_EQ(a.GetSize(), 3);
    EXPECT_EQ(a.RemoveAt(2, 2), UPNP_E_GENERAL);
    EXPECT_EQ(a.RemoveAt(-1, 1), UPNP_E_GENERAL);
    EXPECT_EQ(a.GetSize(), 3);

    UPtrArray b;
    b.Add(P(10));
    b.Add(P(11));
    ASSERT_EQ(a.Append(b), 0);
    got.assign(a.GetData(), a.GetData() + a.GetSize());
    EXPECT_EQ(got, (std::vector<void *>{P(0), P(3), P(4), P(10), P(11)}));
    // Source and target are the same array, and growing may move its storage. The two original
    // elements must be copied once, not read from freed memory or copied on and on.
    ASSERT_EQ(b.Append(b), 0);
    got.assign(b.GetData(), b.GetData() + b.GetSize());
    EXPECT_EQ(got, (std::vector<void *>{P(10), P(11), P(10), P(11)}));
}

// Lists the keys as the map iterates over them. GetNextAssoc takes the position by reference and
// advances it, and position 0 marks the end, which is also what an empty map gives at the start.
std::vector<uint64_t> KeysInOrder(const UPtrMap &map)
{
    std::vector<uint64_t> keys;
    UPtrMap::Position pos = map.GetStartPosition();
    while (pos != 0) {
        uint64_t key = 0;
        void *value = nullptr;
        map.GetNextAssoc(pos, key, value);
        keys.push_back(key);
    }
    return keys;
}

TEST(UPtrMap, InsertLookupAndKeepFirstValue)
{
    UPtrMap map(4);
    EXPECT_EQ(map.GetStartPosition(), 0);
    void *value = nullptr;
    EXPECT_EQ(map.Lookup(5, value), 0);
    EXPECT_EQ(map.RemoveKey(5), 0);

    ASSERT_EQ(map.SetAt(5, P(50)), 0);
    // Setting an existing key again reports success but keeps the first value, P(50), and adds no
    // entry.
    ASSERT_EQ(map.SetAt(5, P(51)), 0);
    EXPECT_EQ(map.GetCount(), 1);
    ASSERT_EQ(map.Lookup(5, value), 1);
    EXPECT_EQ(value, P(50));

    // Only the low word is hashed: these share a bucket and must stay apart.
    const uint64_t low = 0x00000010;
    // Its low 32 bits equal those of the key above; the two differ in the high word alone, so a
    // comparison cut to 32 bits would mix them up.
    const uint64_t high = 0x0000000700000010ULL;
    ASSERT_EQ(map.SetAt(low, P(1)), 0);
    ASSERT_EQ(map.SetAt(high, P(2)), 0);
    EXPECT_EQ(map.GetCount(), 3);
    ASSERT_EQ(map.Lookup(low, value), 1);
    EXPECT_EQ(value, P(1));
    ASSERT_EQ(map.Lookup(high, value), 1);
    EXPECT_EQ(value, P(2));
    // Unlinking one entry of a shared bucket must leave its neighbour reachable.
    EXPECT_EQ(map.RemoveKey(low), 1);
    EXPECT_EQ(map.Lookup(low, value), 0);
    EXPECT_EQ(map.Lookup(high, value), 1);
}

TEST(UPtrMap, IterationOrderFollowsBuckets)
{
    for (bool reversed : {false, true}) {
        UPtrMap map;
        if (reversed) {
            map.SetAt(16, P(1));
            map.SetAt(33, P(2));
        } else {
            map.SetAt(33, P(2));
            map.SetAt(16, P(1));
        }
        EXPECT_EQ(KeysInOrder(map), (std::vector<uint64_t>{16, 33}));
    }
    // Within one bucket the newest key comes first.
    UPtrMap chain;
    chain.SetAt(16, P(1));
    // The key is 16 + 272 = 288. The distance of 17 * 16 puts it in the same bucket as 16 in the
    // default table.
    chain.SetAt(16 + 17 * 16, P(2));
    EXPECT_EQ(KeysInOrder(chain), (std::vector<uint64_t>{16 + 17 * 16, 16}));
}

TEST(UPtrMap, ManyKeysAcrossBlocksAndEmptyingResets)
{
    UPtrMap map(3);
    std::set<uint64_t> expected;
    for (uint64_t k = 0; k < 200; ++k) {
        // Spreads k over the low and high words, so k = 3 gives 0x30000030003. The value stored is
        // k + 1, which keeps it from being null.
        const uint64_t key = k * 0x10001ULL + (k << 40);
        ASSERT_EQ(map.SetAt(key, P(static_cast<intptr_t>(k + 1))), 0);
        expected.insert(key);
    }
    // Removes k = 0, 3, up to 198, which is 67 keys, and leaves 133 in chains with gaps.
    for (uint64_t k = 0; k < 200; k += 3) {
        const uint64_t key = k * 0x10001ULL + (k << 40);
        ASSERT_EQ(map.RemoveKey(key), 1);
        expected.erase(key);
    }
    std::vector<uint64_t> keys = KeysInOrder(map);
    EXPECT_EQ(std::set<uint64_t>(keys.begin(), keys.end()), expected);
    // Comparing sets would hide a key visited twice, so the number of visited keys is checked as
    // well.
    EXPECT_EQ(keys.size(), expected.size());
    EXPECT_EQ(map.GetCount(), static_cast<int32_t>(expected.size()));

    for (uint64_t key : expected)
        ASSERT_EQ(map.RemoveKey(key), 1);
    EXPECT_EQ(map.GetCount(), 0);
    EXPECT_EQ(map.GetStartPosition(), 0);
    // A fresh table is made on the next insertion.
    ASSERT_EQ(map.SetAt(42, P(4)), 0);
    void *value = nullptr;
    EXPECT_EQ(map.Lookup(42, value), 1);
    EXPECT_EQ(KeysInOrder(map), (std::vector<uint64_t>{42}));
}

TEST(UPtrMap, InitHashTable)
{
    UPtrMap map;
    ASSERT_EQ(map.InitHashTable(101), 0);
    EXPECT_EQ(map.GetBucketCount(), 101u);
    map.SetAt(1, P(1));
    EXPECT_EQ(map.InitHashTable(7), 2); // refused while entries exist
    EXPECT_EQ(map.GetBucketCount(), 101u);
    void *value = nullptr;
    EXPECT_EQ(map.Lookup(1, value), 1);
    EXPECT_EQ(map.InitHashTable(0), 2);
}

// An item logs its id and then destroys itself, so it has to be created with new and must not be
// touched after Release. The log vector must outlive it.
struct Item : ExtraData {
    Item(int id, std::vector<int> *released) : id(id), released(released) {}
    void Release() override
    {
        // Logging comes first because id and released are members and are gone after the delete.
        released->push_back(id);
        delete this;
    }
    int id;
    std::vector<int> *released;
};

TEST(Bundle, ReleaseExceptAndDestructor)
{
    std::vector<int> released;
    {
        Bundle bundle;
        for (int i = 1; i <= 3; ++i)
            ASSERT_EQ(bundle.Add(new Item(i, &released)), 0);
        EXPECT_EQ(bundle.Add(nullptr), UPNP_E_GENERAL);
        EXPECT_EQ(bundle.ReleaseExcept(nullptr), 0); // flag 0: ignored
        EXPECT_TRUE(released.empty());
        EXPECT_EQ(bundle.GetCount(), 3);
    }
    // The destructor releases whatever is left, last added first, even though the flag was never
    // set.
    EXPECT_EQ(released, (std::vector<int>{3, 2, 1}));

    released.clear();
    {
        Bundle bundle;
        Item *keep = new Item(2, &released);
        bundle.Add(new Item(1, &released));
        bundle.Add(keep);
        bundle.Add(new Item(3, &released));
        bundle.SetAutoRelease(1);
        // With the flag set, the others are released from the back, 3 before 1, and the kept item
        // stays in the bundle until the destructor releases it as well.
        ASSERT_EQ(bundle.ReleaseExcept(keep), 0);
        EXPECT_EQ(released, (std::vector<int>{3, 1}));
        ASSERT_EQ(bundle.GetCount(), 1);
        EXPECT_EQ(bundle.GetAt(0), keep);
    }
    EXPECT_EQ(released, (std::vector<int>{3, 1, 2}));
}

// The destructor reports through a flag outside the object, since the object itself can't be read
// once it is deleted.
struct Counted : Releasable {
    explicit Counted(bool *deleted) : deleted(deleted) {}
    ~Counted() override { *deleted = true; }
    bool *deleted;
};

TEST(Releasable, CountsAndDeletesAtZero)
{
    bool deleted = false;
    Counted *fresh = new Counted(&deleted);
    // A new object starts with a count of one, so a single Release without AddRef deletes it.
    EXPECT_EQ(fresh->Release(), 0);
    EXPECT_TRUE(deleted);

    deleted = false;
    Counted *shared = new Counted(&deleted);
    EXPECT_EQ(shared->AddRef(), 2);
    EXPECT_EQ(shared->Release(), 1);
    EXPECT_FALSE(deleted);
    EXPECT_EQ(shared->Release(), 0);
    EXPECT_TRUE(deleted);
}

} // namespace
