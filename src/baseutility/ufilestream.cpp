/*
 * Reads, seeks and measures a local file through one MFile handle, which the stream owns from Open
 * until Close or destruction. Once it is closed, calls that need the handle return 5. GetRemaining
 * is built on GetSize and GetPosition and passes their errors on.
 */
#include "baseutility/ufilestream.h"

#include <cstring>
#include <new>
#include <vector>

#include "baseutility/upnpresult.h"
#include "platform_dependence/posix/mfile.h"
#include "platform_dependence/posix/msocket.h"
#include "runtime/mplatform.h"

UFileStream *UFileStream::Open(const char *path, uint32_t mode)
{
    if (!path)
        return nullptr;
    int needed = MMultiByteToWide(0, path, -1, nullptr, 0);
    if (needed <= 0)
        return nullptr;
    // The first conversion call only asks for the length; the second fills a buffer of that size.
    std::vector<MWChar> wide(static_cast<size_t>(needed));
    if (MMultiByteToWide(0, path, -1, wide.data(), needed) <= 0)
        return nullptr;
    MFile *f = MFileOpenW(wide.data(), mode);
    if (!f)
        return nullptr;
    auto *stream = new (std::nothrow) UFileStream();
    if (!stream) {
        // No stream exists yet to own the handle, so it is closed here.
        MFileClose(f);
        return nullptr;
    }
    stream->file = f;
    return stream;
}

UFileStream::~UFileStream()
{
    if (file)
        MFileClose(file);
    file = nullptr;
}

int UFileStream::Read(void *buffer, int32_t n, int32_t *got)
{
    if (got)
        *got = 0;
    if (!buffer || n <= 0)
        return 2;
    if (!file)
        return 5;
    int32_t r = MFileRead(file, buffer, n);
    if (got)
        *got = r;
    // A count of zero or below is reported as the end of the stream.
    return r > 0 ? 0 : UPNP_E_END_OF_STREAM;
}

int UFileStream::GetSize(uint64_t *size)
{
    if (!file)
        return 5;
    if (!size)
        return 2;
    *size = MFileGetSize64(file);
    return 0;
}

int UFileStream::GetPosition(uint64_t *position)
{
    if (!file)
        return 5;
    if (!position)
        return 2;
    int64_t at = MFileTell64(file);
    if (at < 0)
        return UPNP_E_GENERAL;
    *position = static_cast<uint64_t>(at);
    return 0;
}

// A position past the end gives 0 instead of a wrapped unsigned difference: with size 100,
// position 120 leaves 0 and position 30 leaves 70.
int UFileStream::GetRemaining(uint64_t *n)
{
    if (!n)
        return 2;
    uint64_t size = 0;
    uint64_t at = 0;
    int rc = GetSize(&size);
    if (rc == 0)
        rc = GetPosition(&at);
    if (rc != 0)
        return rc;
    *n = size > at ? size - at : 0;
    return 0;
}

int UFileStream::Seek64(uint64_t position)
{
    if (!file)
        return 5;
    // A larger value would turn negative in the signed cast below.
    if (position > static_cast<uint64_t>(INT64_MAX))
        return UPNP_E_GENERAL;
    return MFileSeek64(file, MFILE_SEEK_BEGIN, static_cast<int64_t>(position)) == 0 ? 0 : UPNP_E_GENERAL;
}

int UFileStream::Close()
{
    if (!file)
        return 5;
    int32_t closed = MFileClose(file);
    // Cleared even when closing failed, so the destructor does not close the handle a second time.
    file = nullptr;
    return closed ? 0 : UPNP_E_GENERAL;
}

int UFileStream::SendTo(MSocket *socket, int32_t n, int32_t *sent)
{
    if (sent)
        *sent = 0;
    if (!socket || !sent || n < 0)
        return 2;
    if (!file)
        return 5;
    // Goes in as the number of bytes wanted and comes back as the number moved; *sent stays 0
    // unless the transfer returns MSOCKET_OK.
    int32_t moved = n;
    int32_t rc = MFileSendToSocket(file, socket, &moved);
    if (rc == MFILE_SEND_END)
        return UPNP_E_END_OF_STREAM;
    if (rc == MSOCKET_E_ARGUMENT)
        return UPNP_E_NOT_SUPPORTED;
    if (rc != MSOCKET_OK)
        return rc;
    *sent = moved;
    return 0;
}
