// Feeds arbitrary bytes to the HTTP message readers: a request or response
// head, then the rest as a chunked body read in pieces of varying size.
#include <cstddef>
#include <cstdint>
#include <string>

#include "baseutility/httphelper.h"
#include "baseutility/uhttpmessage.h"
#include "baseutility/umemorystream.h"

namespace
{

// Expects a message whose head was already read from the same stream, so that the chunked reader
// starts at what follows it. The message is written out only after the body reads end.
void Inspect(UHttpMessage &message, UMemoryStream *in, uint8_t seed)
{
    HttpHelper::IsKeepAlive(message);
    int64_t start = 0, end = 0;
    HttpHelper::GetBytesRange(message, &start, &end);
    UHttpEntity entity;
    entity.Construct(message.GetHeaders());

    HttpChunkedInputStream chunked(in);
    char buffer[512];
    // The first read asks for 1 to 97 bytes, later ones for 1 to 509, so the 512-byte buffer is
    // enough. Seed 200 gives 7; if 7 bytes arrive, the next size is 225.
    int32_t want = 1 + seed % 97;
    // The cap ends the loop even if Read keeps answering 0.
    for (int i = 0; i < 100000; ++i) {
        int32_t got = 0;
        if (chunked.Read(buffer, want, &got) != 0)
            break;
        want = 1 + (want * 31 + got) % 509;
    }
    UMemoryStream *out = UMemoryStream::New(0);
    if (out) {
        message.Write(out);
        delete out;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // Bit 0 picks a response; otherwise bit 1 decides whether a request gets a local address. The
    // whole byte also seeds the read sizes.
    uint8_t mode = data[0];
    UMemoryStream *in = UMemoryStream::NewCopy(data + 1, static_cast<int32_t>(size - 1));
    if (!in)
        return 0;
    if (mode & 1) {
        UHttpResponse *response = nullptr;
        if (UHttpResponse::CreateFromStream(in, &response) == 0)
            Inspect(*response, in, mode);
        delete response;
    } else {
        UNetAddr local;
        local.Construct("192.168.1.10", 25554);
        UHttpRequest *request = nullptr;
        if (UHttpRequest::CreateFromStream(in, (mode & 2) ? &local : nullptr, &request) == 0)
            Inspect(*request, in, mode);
        delete request;
    }
    delete in;
    return 0;
}
