// A stream over one growable buffer that can be read and written; the read
// and write sides keep their own positions.
#ifndef BASEUTILITY_UMEMORYSTREAM_H
#define BASEUTILITY_UMEMORYSTREAM_H

#include "baseutility/ubuffer.h"
#include "baseutility/ustream.h"

// The two interfaces share operation names; these adapters give each side of
// the memory stream its own seek and position.
class UMemoryInputSide : public UInputStream
{
public:
    int Seek64(uint64_t position) final { return SeekRead(position); }
    int GetPosition(uint64_t *position) final { return GetReadPosition(position); }
    int Close() final { return 0; }
    virtual int SeekRead(uint64_t position) = 0;
    virtual int GetReadPosition(uint64_t *position) = 0;
};

class UMemoryOutputSide : public UOutputStream
{
public:
    int Seek64(uint64_t position) final { return SeekWrite(position); }
    int GetPosition(uint64_t *position) final { return GetWritePosition(position); }
    int Close() final { return 0; }
    virtual int SeekWrite(uint64_t position) = 0;
    virtual int GetWritePosition(uint64_t *position) = 0;
};

class UMemoryStream : public UMemoryInputSide, public UMemoryOutputSide
{
public:
    static UMemoryStream *New(int32_t capacity);
    static UMemoryStream *NewCopy(const void *bytes, int32_t n);

    UMemoryStream() = default;

    int Read(void *buffer, int32_t n, int32_t *got) override;
    int GetSize(uint64_t *size) override;
    int GetRemaining(uint64_t *n) override;
    int SeekRead(uint64_t position) override;
    int GetReadPosition(uint64_t *position) override;

    int Write(const void *data, int32_t n, int32_t *written) override;
    int SeekWrite(uint64_t position) override;
    int GetWritePosition(uint64_t *position) override;

    int SetSize(int32_t n);
    void Rewind() { readPosition = writePosition = 0; }

    UBuffer &GetBuffer() { return buffer; }
    const UBuffer &GetBuffer() const { return buffer; }

private:
    UBuffer buffer;
    uint64_t readPosition = 0;
    uint64_t writePosition = 0;
};

#endif
