/*
 * Serves reads and writes from one in-memory byte buffer. Read copies out from readPosition and
 * Write copies in at writePosition, each advancing its own position, so bytes just written can be
 * read back without a seek. Write raises the buffer's size when it passes the end, while the seeks
 * refuse positions beyond that size. SetSize pulls both positions back when the buffer shrinks
 * below them.
 */
#include "baseutility/umemorystream.h"
#include "baseutility/upnpresult.h"

#include <cstring>
#include <limits>
#include <new>

UMemoryStream *UMemoryStream::New(int32_t capacity)
{
    auto *s = new (std::nothrow) UMemoryStream();
    if (!s)
        return nullptr;
    // A stream whose buffer cannot be set up is deleted again, so the caller gets a usable stream
    // or null.
    if (s->buffer.Reserve(capacity) != 0) {
        delete s;
        return nullptr;
    }
    return s;
}

UMemoryStream *UMemoryStream::NewCopy(const void *bytes, int32_t n)
{
    auto *s = new (std::nothrow) UMemoryStream();
    if (!s)
        return nullptr;
    if (s->buffer.Assign(bytes, n, 1) != 0) {
        delete s;
        return nullptr;
    }
    return s;
}

int UMemoryStream::Read(void *out, int32_t n, int32_t *got)
{
    if (got)
        *got = 0;
    // A read of zero bytes succeeds even at the end of the data, so this test has to come before
    // the one for remaining bytes.
    if (n <= 0)
        return n == 0 ? 0 : UPNP_E_GENERAL;
    uint64_t size = static_cast<uint64_t>(buffer.GetSize());
    // GetBuffer hands out the buffer itself, so its size can drop below readPosition; the
    // comparison keeps the unsigned subtraction from wrapping.
    uint64_t left = size > readPosition ? size - readPosition : 0;
    if (left == 0 || !out)
        return UPNP_E_GENERAL;
    // A short read counts as success: with size 10, readPosition 7 and n 5, take is 3. The next
    // read finds nothing left and fails with got at 0.
    int32_t take = static_cast<uint64_t>(n) < left ? n : static_cast<int32_t>(left);
    std::memcpy(out, buffer.GetData() + readPosition, static_cast<size_t>(take));
    readPosition += static_cast<uint64_t>(take);
    if (got)
        *got = take;
    return 0;
}

int UMemoryStream::GetSize(uint64_t *size)
{
    if (!size)
        return UPNP_E_GENERAL;
    *size = static_cast<uint64_t>(buffer.GetSize());
    return 0;
}

int UMemoryStream::GetRemaining(uint64_t *n)
{
    if (!n)
        return UPNP_E_GENERAL;
    uint64_t size = static_cast<uint64_t>(buffer.GetSize());
    *n = size > readPosition ? size - readPosition : 0;
    return 0;
}

int UMemoryStream::SeekRead(uint64_t position)
{
    // The position equal to the size is allowed: it is where the next written byte will appear.
    if (position > static_cast<uint64_t>(buffer.GetSize()))
        return UPNP_E_GENERAL;
    readPosition = position;
    return 0;
}

int UMemoryStream::GetReadPosition(uint64_t *position)
{
    if (!position)
        return UPNP_E_GENERAL;
    *position = readPosition;
    return 0;
}

int UMemoryStream::Write(const void *data, int32_t n, int32_t *written)
{
    if (written)
        *written = 0;
    if (n < 0 || (n > 0 && !data))
        return UPNP_E_GENERAL;
    if (n == 0)
        return 0;
    // The buffer is 32-bit sized: a write that would pass that is refused
    // rather than wrapped.
    uint64_t end = writePosition + static_cast<uint64_t>(n);
    if (end > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        return UPNP_E_GENERAL;
    if (buffer.EnsureCapacity(static_cast<int32_t>(end)) != 0)
        return UPNP_E_GENERAL;
    std::memcpy(buffer.GetData() + writePosition, data, static_cast<size_t>(n));
    writePosition = end;
    // Overwriting inside the data must not cut it short: with size 10, four bytes at 2 leave the
    // size at 10, four bytes at 8 raise it to 12.
    if (static_cast<uint64_t>(buffer.GetSize()) < writePosition)
        buffer.SetSize(static_cast<int32_t>(writePosition));
    if (written)
        *written = n;
    return 0;
}

int UMemoryStream::SeekWrite(uint64_t position)
{
    if (position > static_cast<uint64_t>(buffer.GetSize()))
        return UPNP_E_GENERAL;
    writePosition = position;
    return 0;
}

int UMemoryStream::GetWritePosition(uint64_t *position)
{
    if (!position)
        return UPNP_E_GENERAL;
    *position = writePosition;
    return 0;
}

int UMemoryStream::SetSize(int32_t n)
{
    int rc = buffer.SetSize(n);
    if (rc != 0)
        return rc;
    uint64_t size = static_cast<uint64_t>(n);
    // Keeps both positions within the new size; a failed resize has returned above with them
    // untouched.
    if (readPosition > size)
        readPosition = size;
    if (writePosition > size)
        writePosition = size;
    return 0;
}
