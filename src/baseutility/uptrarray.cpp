/*
 * Keeps a list of pointers in one contiguous slot array that grows by steps. Add, SetAtGrow and
 * Append all go through SetSize, which alone allocates and replaces the slots, and then they fill
 * the slots it opened. RemoveAt closes gaps in place and keeps the capacity, whereas SetSize(0)
 * and RemoveAll give the slot array back. Any call that grows the array may move it, so a pointer
 * from GetData does not outlast such a call.
 */
#include "baseutility/uptrarray.h"

#include <climits>
#include <cstddef>

#include "baseutility/upnpresult.h"
#include "runtime/mmemory.h"
#include "runtime/mplatform.h"

namespace
{

// Largest slot count whose byte size still fits a size_t and an int32_t.
constexpr int32_t kMaxSlots = INT32_MAX;

void **AllocSlots(int32_t n)
{
    // Guards the multiplication below; it matters where size_t is 32 bits wide and a large int32_t
    // count times the pointer size would wrap.
    if (n <= 0 || static_cast<size_t>(n) > SIZE_MAX / sizeof(void *))
        return nullptr;
    return static_cast<void **>(MMemAlloc(M_DEFAULT_MEMORY_CONTEXT, static_cast<size_t>(n) * sizeof(void *)));
}

void FreeSlots(void **slots)
{
    if (slots != nullptr)
        MMemFree(M_DEFAULT_MEMORY_CONTEXT, slots);
}

} // namespace

UPtrArray::UPtrArray() : data_(nullptr), size_(0), capacity_(0), growBy_(0) {}

UPtrArray::~UPtrArray()
{
    FreeSlots(data_);
    data_ = nullptr;
}

void *UPtrArray::GetAt(int32_t index) const
{
    if (index < 0 || index >= size_)
        return nullptr;
    return data_[index];
}

int32_t UPtrArray::Add(void *p)
{
    return SetAtGrow(size_, p);
}

int32_t UPtrArray::SetAtGrow(int32_t index, void *p)
{
    // The largest index is refused because index + 1 would overflow. An index past the end leaves
    // null slots between: with size 2, index 5 gives size 6 and nulls in slots 2 to 4.
    if (index < size_ || index < 0 || index == kMaxSlots)
        return UPNP_E_GENERAL;
    const int32_t result = SetSize(index + 1);
    if (result != UPNP_OK)
        return result;
    data_[index] = p;
    return UPNP_OK;
}

int32_t UPtrArray::SetSize(int32_t n, int32_t growBy)
{
    if (n < 0)
        return UPNP_E_GENERAL;
    if (n == 0) {
        FreeSlots(data_);
        data_ = nullptr;
        size_ = 0;
        capacity_ = 0;
    } else if (data_ == nullptr) {
        // The first allocation is exact, without spare slots: one Add to an empty array gives
        // capacity 1, and the second Add grows it by the minimum step to 5.
        void **slots = AllocSlots(n);
        if (slots == nullptr)
            return UPNP_E_GENERAL;
        MMemSet(slots, 0, static_cast<size_t>(n) * sizeof(void *));
        data_ = slots;
        size_ = n;
        capacity_ = n;
    } else if (n <= capacity_) {
        // Slots past size_ may still hold pointers from before a shrink or RemoveAt, so they are
        // cleared before they become visible again.
        if (n > size_)
            MMemSet(data_ + size_, 0, static_cast<size_t>(n - size_) * sizeof(void *));
        size_ = n;
    } else {
        int32_t step = growBy != -1 ? growBy : growBy_;
        if (step <= 0) {
            // With size and capacity 100 the step is 12, giving capacity 112; with 8 the quotient
            // 1 is raised to 4.
            step = size_ / 8;
            if (step < 4)
                step = 4;
            if (step > 1024)
                step = 1024;
        }
        // Compares by subtraction so that capacity_ + step cannot overflow; near the limit the
        // capacity is capped instead.
        int32_t newCapacity = capacity_ > kMaxSlots - step ? kMaxSlots : capacity_ + step;
        if (newCapacity < n)
            newCapacity = n;
        // The old slots stay in place until the new ones are filled, so a failed allocation leaves
        // the array unchanged.
        void **slots = AllocSlots(newCapacity);
        if (slots == nullptr)
            return UPNP_E_GENERAL;
        if (size_ > 0)
            MMemCpy(slots, data_, static_cast<size_t>(size_) * sizeof(void *));
        MMemSet(slots + size_, 0, static_cast<size_t>(newCapacity - size_) * sizeof(void *));
        FreeSlots(data_);
        data_ = slots;
        capacity_ = newCapacity;
        size_ = n;
    }
    // The new step is stored only after the resize has succeeded.
    if (growBy != -1)
        growBy_ = growBy;
    return UPNP_OK;
}

int32_t UPtrArray::Append(const UPtrArray &other)
{
    // The general path would fail here, since SetSize also changes other.size_ and the copy would
    // then take twice the elements. With size 3 the array grows to 6 and slots 0 to 2 are copied
    // to 3 to 5.
    if (&other == this) {
        // Appending an array to itself: copy from the grown buffer afterwards.
        const int32_t oldSize = size_;
        if (oldSize > kMaxSlots - oldSize)
            return UPNP_E_GENERAL;
        const int32_t result = SetSize(oldSize * 2);
        if (result != UPNP_OK)
            return result;
        if (oldSize > 0)
            MMemCpy(data_ + oldSize, data_, static_cast<size_t>(oldSize) * sizeof(void *));
        return UPNP_OK;
    }
    const int32_t oldSize = size_;
    if (other.size_ > kMaxSlots - oldSize)
        return UPNP_E_GENERAL;
    if (other.size_ == 0)
        return UPNP_OK;
    const int32_t result = SetSize(oldSize + other.size_);
    if (result != UPNP_OK)
        return result;
    MMemCpy(data_ + oldSize, other.data_, static_cast<size_t>(other.size_) * sizeof(void *));
    return UPNP_OK;
}

int32_t UPtrArray::RemoveAt(int32_t index, int32_t count)
{
    // Testing count against size_ - index avoids the overflow that index + count could cause.
    // Removing zero elements at index == size_ is valid.
    if (index < 0 || count < 0 || index > size_ || count > size_ - index)
        return UPNP_E_GENERAL;
    const int32_t tail = size_ - index - count;
    // Source and target can overlap, hence a move and not a copy: RemoveAt(1, 2) on five elements
    // shifts slots 3 and 4 to 1 and 2.
    if (tail > 0)
        MMemMove(data_ + index, data_ + index + count, static_cast<size_t>(tail) * sizeof(void *));
    size_ -= count;
    return UPNP_OK;
}

void UPtrArray::RemoveAll()
{
    SetSize(0);
}
