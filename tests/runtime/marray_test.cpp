// MArray: operations as a table of cases over a small array of 4-byte items.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/marray.h"

namespace
{

using Items = std::vector<int32_t>;

// The caller owns the returned array and must pass it to MArrayDestroy. The checks are EXPECT and
// not ASSERT because a fatal assertion can only be used in a function that returns void.
MArray *MakeArray(const Items &items, MemoryContext context = nullptr)
{
    MArray *array = nullptr;
    EXPECT_EQ(MArrayCreate(sizeof(int32_t), context, &array), M_OK);
    for (int32_t item : items) {
        EXPECT_EQ(MArrayAppend(array, &item, nullptr), M_OK);
    }
    return array;
}

// Copies the items out one by one, so the result stays usable after the array grows, changes or is
// destroyed.
Items Contents(MArray *array)
{
    Items out;
    int32_t count = 0;
    MArrayGetCount(array, &count);
    for (int32_t i = 0; i < count; ++i) {
        // MArrayGetAt gives the address of the slot, not the item, hence the cast and the
        // dereference when the value is copied.
        void *item = nullptr;
        MArrayGetAt(array, i, &item);
        out.push_back(*static_cast<int32_t *>(item));
    }
    return out;
}

// One row of the table: an array is built from start, operation runs on it once, and then its
// return code, the items left and, where given, the capacity are compared.
struct ArrayCase {
    const char *name;
    Items start;
    std::function<MResult(MArray *)> operation;
    MResult result;
    Items expected;
    int32_t capacity; // -1: not checked
};

// It has static storage, so the lambdas in the table can take its address without a capture.
int32_t X = 99;

// Refused operations leave the items as they were. MArrayMove takes the final position: moving 0
// to 2 in {1, 2, 3, 4} gives {2, 3, 1, 4}. MArraySetAt with a bad index returns M_OK and changes
// nothing, so its result does not show that the item was stored. MArrayReserve counts room beyond
// the present items: with 2 items, 30 more fit into 32, while 31 more make 33 and grow the storage
// to 64. A set capacity of 3 and a compacted count of 3 both end at 8.
const ArrayCase kCases[] = {
    {"insert at front", {1, 2}, [](MArray *a) { return MArrayInsertAt(a, 0, &X); }, M_OK, {99, 1, 2}, 32},
    {"insert in the middle",
     {1, 2, 3},
     [](MArray *a) { return MArrayInsertAt(a, 2, &X); },
     M_OK,
     {1, 2, 99, 3},
     -1},
    {"insert at the end appends",
     {1, 2},
     [](MArray *a) { return MArrayInsertAt(a, 2, &X); },
     M_OK,
     {1, 2, 99},
     -1},
    {"insert past the end",
     {1, 2},
     [](MArray *a) { return MArrayInsertAt(a, 3, &X); },
     M_BAD_ARGUMENT,
     {1, 2},
     -1},
    {"insert at -1", {1}, [](MArray *a) { return MArrayInsertAt(a, -1, &X); }, M_BAD_ARGUMENT, {1}, -1},
    {"remove the middle",
     {1, 2, 3, 4, 5},
     [](MArray *a) { return MArrayRemoveRange(a, 1, 2); },
     M_OK,
     {1, 4, 5},
     -1},
    {"remove all", {1, 2, 3}, [](MArray *a) { return MArrayRemoveRange(a, 0, 3); }, M_OK, {}, 32},
    {"remove the tail", {1, 2, 3}, [](MArray *a) { return MArrayRemoveRange(a, 2, 1); }, M_OK, {1, 2}, -1},
    {"remove past the end",
     {1, 2, 3},
     [](MArray *a) { return MArrayRemoveRange(a, 2, 2); },
     M_BAD_ARGUMENT,
     {1, 2, 3},
     -1},
    {"remove none", {1, 2}, [](MArray *a) { return MArrayRemoveRange(a, 0, 0); }, M_BAD_ARGUMENT, {1, 2}, -1},
    {"remove from empty", {}, [](MArray *a) { return MArrayRemoveRange(a, 0, 1); }, M_BAD_ARGUMENT, {}, -1},
    {"move forward",
     {1, 2, 3, 4},
     [](MArray *a) { return MArrayMove(a, 0, 2, nullptr); },
     M_OK,
     {2, 3, 1, 4},
     -1},
    {"move backward",
     {1, 2, 3, 4},
     [](MArray *a) { return MArrayMove(a, 3, 1, nullptr); },
     M_OK,
     {1, 4, 2, 3},
     -1},
    {"move onto itself",
     {1, 2},
     [](MArray *a) { return MArrayMove(a, 1, 1, nullptr); },
     M_BAD_ARGUMENT,
     {1, 2},
     -1},
    {"move out of range",
     {1, 2},
     [](MArray *a) { return MArrayMove(a, 0, 2, nullptr); },
     M_BAD_ARGUMENT,
     {1, 2},
     -1},
    {"swap", {1, 2, 3}, [](MArray *a) { return MArraySwap(a, 0, 2, nullptr); }, M_OK, {3, 2, 1}, -1},
    {"swap out of range",
     {1, 2, 3},
     [](MArray *a) { return MArraySwap(a, -1, 2, nullptr); },
     M_BAD_ARGUMENT,
     {1, 2, 3},
     -1},
    {"set at", {1, 2}, [](MArray *a) { return MArraySetAt(a, 1, &X); }, M_OK, {1, 99}, -1},
    {"set at an invalid index", {1, 2}, [](MArray *a) { return MArraySetAt(a, 2, &X); }, M_OK, {1, 2}, -1},
    {"clear keeps the storage", {1, 2}, [](MArray *a) { return MArrayClear(a); }, M_OK, {}, 32},
    {"capacity 3 on empty", {}, [](MArray *a) { return MArraySetCapacity(a, 3); }, M_OK, {}, 8},
    {"capacity 0 on empty frees",
     {1},
     [](MArray *a) {
         // The clear has to come first, because capacity 0 is refused while the array still holds
         // items, as the next row shows.
         MArrayClear(a);
         return MArraySetCapacity(a, 0);
     },
     M_OK,
     {},
     0},
    {"capacity 0 on non-empty",
     {1},
     [](MArray *a) { return MArraySetCapacity(a, 0); },
     M_BAD_ARGUMENT,
     {1},
     32},
    {"capacity below the count",
     {1, 2, 3},
     [](MArray *a) { return MArraySetCapacity(a, 2); },
     M_BAD_ARGUMENT,
     {1, 2, 3},
     32},
    {"compact", {1, 2, 3}, [](MArray *a) { return MArrayCompact(a); }, M_OK, {1, 2, 3}, 8},
    {"reserve fits", {1, 2}, [](MArray *a) { return MArrayReserve(a, 30); }, M_OK, {1, 2}, 32},
    {"reserve grows", {1, 2}, [](MArray *a) { return MArrayReserve(a, 31); }, M_OK, {1, 2}, 64},
    {"reserve 0", {1}, [](MArray *a) { return MArrayReserve(a, 0); }, M_BAD_ARGUMENT, {1}, 32},
};

TEST(MArrayCases, Table)
{
    for (const ArrayCase &c : kCases) {
        // Each row gets an array of its own, so no row depends on the one before. The checks carry
        // the row's name because the loop goes on after a failure.
        MArray *array = MakeArray(c.start);
        EXPECT_EQ(c.operation(array), c.result) << c.name;
        EXPECT_EQ(Contents(array), c.expected) << c.name;
        if (c.capacity >= 0) {
            EXPECT_EQ(array->capacity, c.capacity) << c.name;
        }
        MArrayDestroy(array);
    }
}

TEST(MArrayGrowth, AppendStepsFollowTheCapacity)
{
    MArray *array = MakeArray({});
    std::vector<int32_t> capacities;
    for (int32_t i = 0; i < 2000; ++i) {
        // -2 is neither a valid index nor the -1 that a failed append reports, so a call that
        // leaves the index unwritten is noticed.
        int32_t index = -2;
        ASSERT_EQ(MArrayAppend(array, &i, &index), M_OK);
        ASSERT_EQ(index, i);
        // The capacity is noted only when it differs from the last one, which leaves one entry for
        // each growth. Item 65 takes it from 64 to 96, item 97 adds 320 to give 416, and item 1057
        // adds 1024 to give 2080, enough for all 2000.
        if (capacities.empty() || capacities.back() != array->capacity) {
            capacities.push_back(array->capacity);
        }
    }
    // 32-steps up to 64, then 320-steps up to 1024, then 1024.
    EXPECT_EQ(capacities, (std::vector<int32_t>{32, 64, 96, 416, 736, 1056, 2080}));
    // Reading everything back after the last growth shows that no move of the storage lost or
    // shifted an item.
    for (int32_t i = 0; i < 2000; ++i) {
        void *item = nullptr;
        MArrayGetAt(array, i, &item);
        ASSERT_EQ(*static_cast<int32_t *>(item), i);
    }
    MArrayDestroy(array);
}

TEST(MArrayCreate, RefusesBadItemSizes)
{
    // Starts as null so that the check after the three refusals can tell that none of them stored
    // an array here.
    MArray *array = nullptr;
    EXPECT_EQ(MArrayCreate(6, nullptr, &array), M_BAD_ARGUMENT);
    EXPECT_EQ(MArrayCreate(0, nullptr, &array), M_BAD_ARGUMENT);
    EXPECT_EQ(MArrayCreate(4, nullptr, nullptr), M_BAD_ARGUMENT);
    EXPECT_EQ(array, nullptr);
    // Pointer-sized items (the plug-in module list) are fine.
    ASSERT_EQ(MArrayCreate(sizeof(void *), nullptr, &array), M_OK);
    // The append is given the address of this variable, so the stored item is the pointer itself
    // and not what it points to. Reading it back therefore goes through a void **.
    void *pointer = &array;
    ASSERT_EQ(MArrayAppend(array, &pointer, nullptr), M_OK);
    void *slot = nullptr;
    MArrayGetAt(array, 0, &slot);
    EXPECT_EQ(*static_cast<void **>(slot), pointer);
    MArrayDestroy(array);
}

TEST(MArrayAccess, IndexQueriesAndFind)
{
    MArray *array = MakeArray({5, 7, 5, 9});
    // Pointing the variable at itself makes it non-null, so the null seen after the call must have
    // been written by the call. An index outside the array is not an error for MArrayGetAt: it
    // returns M_OK with a null item, and a caller has to test the pointer.
    void *item = &item;
    EXPECT_EQ(MArrayGetAt(array, 4, &item), M_OK);
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(MArrayGetAt(array, -1, &item), M_OK);
    EXPECT_EQ(item, nullptr);

    int32_t value = 0;
    EXPECT_EQ(MArrayGetLastIndex(array, &value), M_OK);
    EXPECT_EQ(value, 3);
    // The return code only says that the question could be answered; the answer, 1 or 0, comes
    // back in value.
    EXPECT_EQ(MArrayIsValidIndex(array, 3, &value), M_OK);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(MArrayIsValidIndex(array, 4, &value), M_OK);
    EXPECT_EQ(value, 0);

    // The value 5 stands at indexes 0 and 2 and the find must give 2, so the last match wins. A
    // value that is not there still returns M_OK, with index -1.
    const struct {
        int32_t item;
        int32_t index;
    } finds[] = {{5, 2}, {7, 1}, {9, 3}, {6, -1}};
    for (const auto &f : finds) {
        int32_t index = -5;
        EXPECT_EQ(MArrayFind(array, &f.item, &index), M_OK);
        EXPECT_EQ(index, f.index) << f.item;
    }
    // The last argument reports whether anything moved. It is written on the refused call too: the
    // second move sets it back from 1 to 0.
    int32_t moved = 0;
    EXPECT_EQ(MArrayMove(array, 0, 3, &moved), M_OK);
    EXPECT_EQ(moved, 1);
    EXPECT_EQ(MArrayMove(array, 0, 0, &moved), M_BAD_ARGUMENT);
    EXPECT_EQ(moved, 0);

    EXPECT_EQ(MArrayGetCount(nullptr, &value), M_BAD_ARGUMENT);
    EXPECT_EQ(MArrayAppend(array, nullptr, nullptr), M_BAD_ARGUMENT);
    EXPECT_EQ(MArrayGetData(array, nullptr), M_BAD_ARGUMENT);
    MArrayDestroy(array);
}

// An item handed in from the array itself must survive the growth that
// moves the storage.
TEST(MArrayAppend, ItemFromTheSameArray)
{
    MArray *array = MakeArray({});
    // 32 items fill the first allocation exactly, so the next append is the one that has to grow.
    for (int32_t i = 0; i < 32; ++i) {
        MArrayAppend(array, &i, nullptr);
    }
    // This points into the array's own storage. Once the append has grown the array it may refer
    // to memory that is no longer in use, so the result is read through Contents and not through
    // this pointer.
    void *first = nullptr;
    MArrayGetAt(array, 3, &first);
    ASSERT_EQ(MArrayAppend(array, first, nullptr), M_OK);
    EXPECT_EQ(Contents(array).back(), 3);
    MArrayDestroy(array);
}

// On a pool the storage is first allocated, then reallocated.
TEST(MArrayPool, GrowsAndShrinksInsideAPool)
{
    // Being static keeps the 16 KB off the stack.
    alignas(16) static unsigned char buffer[16 * 1024];
    MemoryContext pool = MPoolInit(buffer, sizeof(buffer));
    // The pool handle is the address of its header, which lets the test read top at the end.
    auto *header = static_cast<MPoolHeader *>(pool);
    MArray *array = MakeArray({}, pool);
    for (int32_t i = 0; i < 100; ++i) {
        ASSERT_EQ(MArrayAppend(array, &i, nullptr), M_OK);
    }
    EXPECT_EQ(Contents(array).size(), 100u);
    // Removing 90 of the 100 items leaves 10, and compacting rounds that up to the next multiple
    // of 8, which is 16.
    EXPECT_EQ(MArrayRemoveRange(array, 10, 90), M_OK);
    EXPECT_EQ(MArrayCompact(array), M_OK);
    EXPECT_EQ(array->capacity, 16);
    MArrayDestroy(array);
    // A top of 0 after the destroy means that the array gave both its record and its item storage
    // back to the pool.
    EXPECT_EQ(header->top, 0u);
}

// When the storage cannot grow, the append fails with 4 and index -1 and the
// items stay as they were.
TEST(MArrayPool, FailedGrowthKeepsTheItems)
{
    // Behind the first 16 bytes there are 256 left. Growing from 32 to 64 items of 4 bytes needs
    // 256 for the items alone, which cannot fit beside the array's record, so the 33rd append must
    // fail.
    alignas(16) static unsigned char buffer[16 + 32 * 8];
    MemoryContext pool = MPoolInit(buffer, sizeof(buffer));
    MArray *array = MakeArray({}, pool); // the record takes 2 units
    // Declared outside the loop because its final value, 32, is the item that the two failing
    // calls try to add.
    int32_t i = 0;
    for (; i < 32; ++i) {
        ASSERT_EQ(MArrayAppend(array, &i, nullptr), M_OK); // 32 items: 5 units
    }
    int32_t index = 0;
    EXPECT_EQ(MArrayAppend(array, &i, &index), M_OUT_OF_MEMORY);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(array->capacity, 32);
    const Items items = Contents(array);
    ASSERT_EQ(items.size(), 32u);
    EXPECT_EQ(items[31], 31);
    // The insert needs the same growth. It must fail before any item is shifted to make room, or
    // the comparison with the saved copy would differ.
    EXPECT_EQ(MArrayInsertAt(array, 0, &i), M_OUT_OF_MEMORY);
    EXPECT_EQ(Contents(array), items);
    MArrayDestroy(array);
}

} // namespace
