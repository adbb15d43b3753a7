/*
 * Builds the default helpers on Read and Write and, through Seek and Tell, on Seek64 and
 * GetPosition, which a concrete stream provides.
 */
#include "baseutility/ustream.h"
#include "baseutility/upnpresult.h"

#include <cstring>

int UInputStream::ReadBytes(void *buffer, int32_t n)
{
    // A request for nothing returns here, or the empty-read test below would report it as a
    // failure.
    if (n == 0)
        return 0;
    int32_t got = 0;
    int rc = Read(buffer, n, &got);
    if (rc != 0)
        return rc;
    return got == 0 ? UPNP_E_GENERAL : 0;
}

int UInputStream::Skip(int32_t n)
{
    uint64_t p = 0;
    if (Tell(&p) != 0)
        return UPNP_E_GENERAL;
    // Sign extension lets a negative n step back by unsigned wraparound: from 10 with n = -3 the
    // sum is 7.
    return Seek(p + static_cast<uint64_t>(static_cast<int64_t>(n)));
}

int UInputStream::SendTo(MSocket *, int32_t, int32_t *sent)
{
    if (sent)
        *sent = 0;
    return UPNP_E_NOT_SUPPORTED;
}

int UOutputStream::WriteBytes(const void *data, int32_t n)
{
    if (n == 0)
        return 0;
    int32_t written = 0;
    int rc = Write(data, n, &written);
    if (rc != 0)
        return rc;
    return written == 0 ? UPNP_E_GENERAL : 0;
}

int UOutputStream::WriteString(const char *text)
{
    if (!text || !*text)
        return 0;
    return WriteBytes(text, static_cast<int32_t>(std::strlen(text)));
}

int UOutputStream::WriteLine(const char *text)
{
    if (WriteString(text) != 0 || WriteBytes("\r\n", 2) != 0)
        return UPNP_E_GENERAL;
    return 0;
}
