// Follows the framing of a chunked body as its bytes arrive, looking at each
// byte once, and decodes the body in one go through the stack's chunked
// decoder once the last chunk and its trailer are in. Its reading of sizes,
// extensions and empty lines is the decoder's own, so that what it calls
// complete the decoder reads to its end.
#ifndef UPNP_HTTPSERVER_HTTPCHUNKFRAMER_H
#define UPNP_HTTPSERVER_HTTPCHUNKFRAMER_H

#include <cstdint>
#include <string>

#include "baseutility/upnpbase.h"

class UMemoryStream;

class HttpChunkFramer : public CUPnpBase
{
public:
    enum : int32_t {
        kIncomplete = 0,
        kComplete = 1,
        kBroken = 2,     // never decodable; more bytes change nothing
        kTooLarge = 413, // the decoded body would pass the limit
    };

    // maxDecoded: limit of the decoded body in bytes (0: none).
    explicit HttpChunkFramer(uint64_t maxDecoded = 0) : maxDecoded(maxDecoded) {}

    // wire: every body byte received so far (the same bytes again on each
    // call, with new ones behind). Only the new bytes are looked at.
    int32_t Feed(const uint8_t *wire, int32_t size);
    // Wire bytes of the body up to the end of its trailer, once complete.
    int32_t GetScanned() const { return scanned; }
    uint64_t GetDecodedBytes() const { return decodedBytes; }

    // Decodes a complete chunked body; 0 with *out (read position 0), or a
    // failure code.
    static int32_t Decode(const uint8_t *wire, int32_t size, UMemoryStream **out);

private:
    enum class State { kSizeLine, kData, kDataEnd, kTrailer, kDone, kBroken };
    int32_t LineEnded();

    uint64_t maxDecoded;
    State state = State::kSizeLine;
    int32_t scanned = 0;
    std::string line;
    int32_t emptyLines = 0;
    uint64_t chunkLeft = 0;
    uint64_t decodedBytes = 0;
};

#endif
