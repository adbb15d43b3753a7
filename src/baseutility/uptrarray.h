// UPtrArray: a growable array of untyped pointers, the base of every list in
// the stack. It never owns its elements: removing one or destroying the array
// frees nothing but the slot array. Not locked: the owner's lock guards it.
//
// Slots hold full pointers; size, capacity and growth step are signed 32-bit
// counts and every size computation is checked, so a request that would
// overflow fails with -10200 instead of wrapping.
#ifndef BASEUTILITY_UPTRARRAY_H
#define BASEUTILITY_UPTRARRAY_H

#include <cstdint>

class UPtrArray
{
public:
    UPtrArray();
    ~UPtrArray();

    UPtrArray(const UPtrArray &) = delete;
    UPtrArray &operator=(const UPtrArray &) = delete;

    void **GetData() const { return data_; }
    int32_t GetSize() const { return size_; }
    int32_t GetCapacity() const { return capacity_; }

    // The element, or null when index < 0 or index >= size.
    void *GetAt(int32_t index) const;

    // SetAtGrow(size, p); 0 or -10200.
    int32_t Add(void *p);
    // For index >= size: SetSize(index+1) and stores p at index. An index inside
    // the array gives -10200 and stores nothing.
    int32_t SetAtGrow(int32_t index, void *p);
    // Resizes to n elements; new slots are null. growBy -1 keeps the stored
    // step; 0 means automatic (size/8 clamped to 4..1024). 0 or -10200.
    int32_t SetSize(int32_t n, int32_t growBy = -1);
    // Appends the other's elements behind this array's own.
    int32_t Append(const UPtrArray &other);
    // Removes count elements at index, moving the rest down. -10200 (and no
    // change) when the range does not lie inside the array.
    int32_t RemoveAt(int32_t index, int32_t count = 1);
    // SetSize(0).
    void RemoveAll();

private:
    void **data_;
    int32_t size_;
    int32_t capacity_;
    int32_t growBy_;
};

#endif // BASEUTILITY_UPTRARRAY_H
