// Assembles one HTTP request from the bytes a connection has received so
// far. It looks at each byte once: the end of the head is searched from where
// the last look stopped, and a chunked body is framed as it arrives and
// decoded once, when its last chunk is in. Heads and bodies are held in
// memory, so both are capped: a peer cannot make the server buffer without
// bound.
#ifndef UPNP_HTTPSERVER_HTTPREQUESTASSEMBLER_H
#define UPNP_HTTPSERVER_HTTPREQUESTASSEMBLER_H

#include <cstdint>

#include "baseutility/upnpbase.h"
#include "baseutility/upnpresult.h"
#include "upnp/httpserver/httpchunkframer.h"

class UHttpRequest;

class HttpRequestAssembler : public CUPnpBase
{
public:
    static constexpr int32_t kMaxHeadBytes = 16 * 1024;
    static constexpr int32_t kMaxBodyBytes = 4 * 1024 * 1024;
    // Chunk framing costs a few bytes per chunk; a body of many tiny chunks
    // may carry twice its decoded size on the wire, never more.
    static constexpr int32_t kMaxChunkedWireBytes = 2 * kMaxBodyBytes;

    // Outcomes of Feed.
    enum : int32_t {
        kIncomplete = 0,
        kComplete = 1,
        kBodyTooLarge = 413,
        kHeadTooLarge = 431,
        kNoMemory = UPNP_E_NO_MEMORY,
    };

    HttpRequestAssembler() = default;
    ~HttpRequestAssembler() override;
    HttpRequestAssembler(const HttpRequestAssembler &) = delete;
    HttpRequestAssembler &operator=(const HttpRequestAssembler &) = delete;

    // bytes: everything received for this request so far; a later call must
    // pass the same bytes again with new ones behind them. Once kComplete, the
    // request is ready (TakeRequest) and GetConsumed tells where it ended.
    int32_t Feed(const uint8_t *bytes, int32_t size);

    // The complete request; the caller owns it. Its body, if any, is the
    // entity's stream, positioned at GetBodyOffset (the first body byte).
    UHttpRequest *TakeRequest();
    int32_t GetConsumed() const { return consumed; }
    uint64_t GetBodyOffset() const { return bodyOffset; }
    int32_t GetHeadLength() const { return headLength; }

    // Forgets everything, for the next request on the connection.
    void Reset();

private:
    enum class Body { kUnknown, kNone, kLength, kChunked, kNever };

    int32_t FindHeadEnd(const uint8_t *bytes, int32_t size);
    int32_t ParseHead(const uint8_t *bytes);
    int32_t FinishLength(const uint8_t *bytes);
    int32_t FinishChunked(const uint8_t *bytes);

    UHttpRequest *request = nullptr;
    int32_t headScanFrom = 0;
    int32_t headLength = 0;
    Body body = Body::kUnknown;
    uint64_t contentLength = 0;
    int32_t consumed = 0;
    uint64_t bodyOffset = 0;
    bool complete = false;

    HttpChunkFramer framer{static_cast<uint64_t>(kMaxBodyBytes)};
};

#endif
