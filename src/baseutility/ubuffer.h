// A growable byte buffer that either owns its bytes or points at a caller's.
#ifndef BASEUTILITY_UBUFFER_H
#define BASEUTILITY_UBUFFER_H

#include <cstdint>

#include "baseutility/upnpbase.h"

// Copying is deleted because two buffers holding the same owned block would both free it.
class UBuffer : public virtual CUPnpBase
{
public:
    UBuffer() = default;
    ~UBuffer() override;
    UBuffer(const UBuffer &) = delete;
    UBuffer &operator=(const UBuffer &) = delete;

    int Reserve(int32_t n);
    int Assign(const void *bytes, int32_t n, int copy);

    // The bytes stay the caller's and must outlive their use here. The size starts at 0, with the
    // given capacity as room to fill.
    virtual int Attach(void *bytes, int32_t capacity);
    virtual int Realloc(int32_t n);
    virtual int32_t GetCapacity() const { return capacity; }
    virtual int EnsureCapacity(int32_t n);
    virtual void Free();
    virtual uint8_t *GetData() { return data; }
    virtual const uint8_t *GetData() const { return data; }
    virtual int32_t GetSize() const { return size; }
    virtual int SetSize(int32_t n);
    virtual int SetData(const void *bytes, int32_t n);

    bool IsOwning() const { return owning != 0; }

private:
    void Replace(uint8_t *bytes, int owns, int32_t newCapacity, int32_t newSize);
    int Fit(int32_t n);

    // Starts at 1 so that an empty buffer can grow through Realloc; 0 marks borrowed bytes, which
    // Realloc refuses.
    int owning = 1;
    uint8_t *data = nullptr;
    int32_t capacity = 0;
    int32_t size = 0;
};

#endif
