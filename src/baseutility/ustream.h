// The stack's byte stream interfaces. HTTP bodies, SOAP envelopes,
// descriptions and served files all move through these; positions and sizes
// are 64-bit so that files beyond 4 GiB can be served.
#ifndef BASEUTILITY_USTREAM_H
#define BASEUTILITY_USTREAM_H

#include <cstdint>

#include "baseutility/upnpbase.h"

struct MSocket;

class UInputStream : public virtual CUPnpBase
{
public:
    virtual int Read(void *buffer, int32_t n, int32_t *got) = 0;
    // A short read counts as success; only an empty one fails.
    virtual int ReadBytes(void *buffer, int32_t n);
    virtual int Seek(uint64_t position) { return Seek64(position); }
    virtual int Skip(int32_t n);
    virtual int Tell(uint64_t *position) { return GetPosition(position); }
    virtual int GetSize(uint64_t *size) = 0;
    virtual int GetRemaining(uint64_t *n) = 0;
    virtual int Close() { return 0; }
    virtual int Seek64(uint64_t position) = 0;
    virtual int GetPosition(uint64_t *position) = 0;
    // Hands up to n bytes from the position straight to a connected socket
    // and moves the position past what the socket took (*sent, 0 when it is
    // full). A stream over a file does this without copying the bytes
    // through the caller's buffers; the others answer -10205 and are read
    // instead. n = 0 moves nothing and only tells which kind this is.
    virtual int SendTo(MSocket *socket, int32_t n, int32_t *sent);
};

class UOutputStream : public virtual CUPnpBase
{
public:
    virtual int Write(const void *data, int32_t n, int32_t *written) = 0;
    virtual int WriteBytes(const void *data, int32_t n);
    virtual int WriteString(const char *text);
    virtual int WriteLine(const char *text);
    // The output side seeks with a signed 32-bit position.
    virtual int Seek(int32_t position)
    {
        return Seek64(static_cast<uint64_t>(static_cast<int64_t>(position)));
    }
    virtual int Tell(uint64_t *position) { return GetPosition(position); }
    virtual int Close() { return 0; }
    virtual int Seek64(uint64_t position) = 0;
    virtual int GetPosition(uint64_t *position) = 0;
};

#endif
