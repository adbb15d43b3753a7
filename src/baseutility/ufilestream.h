// An input stream over a local file of the file layer; served media files
// are read through it, so sizes and positions are 64-bit.
#ifndef BASEUTILITY_UFILESTREAM_H
#define BASEUTILITY_UFILESTREAM_H

#include "baseutility/ustream.h"

struct MFile;

class UFileStream : public UInputStream
{
public:
    // Opens a UTF-8 path in a file-layer mode; null when it cannot be opened.
    static UFileStream *Open(const char *path, uint32_t mode);

    UFileStream() = default;
    ~UFileStream() override;
    UFileStream(const UFileStream &) = delete;
    UFileStream &operator=(const UFileStream &) = delete;

    int Read(void *buffer, int32_t n, int32_t *got) override;
    int GetSize(uint64_t *size) override;
    int GetRemaining(uint64_t *n) override;
    int Close() override;
    int Seek64(uint64_t position) override;
    int GetPosition(uint64_t *position) override;
    // The file layer moves the bytes from the file to the socket itself.
    int SendTo(MSocket *socket, int32_t n, int32_t *sent) override;

private:
    MFile *file = nullptr;
};

#endif
