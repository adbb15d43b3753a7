/*
 * Turns a connection's growing receive buffer into one parsed request. Feed first searches for the
 * end of the head and parses it once; the head's fields choose how the body is delimited, and
 * later calls go straight to checking whether that body has arrived. Progress is kept as offsets
 * from the buffer's start, not as pointers, so the buffer may move between calls. Once a request
 * is complete, Feed looks at no further bytes until Reset clears the state.
 */
#include "upnp/httpserver/httprequestassembler.h"

#include <cstring>
#include <new>

#include "baseutility/httphelper.h"
#include "baseutility/logprinter.h"
#include "baseutility/uhttpmessage.h"
#include "baseutility/umemorystream.h"

HttpRequestAssembler::~HttpRequestAssembler()
{
    delete request;
}

void HttpRequestAssembler::Reset()
{
    delete request;
    request = nullptr;
    headScanFrom = 0;
    headLength = 0;
    body = Body::kUnknown;
    contentLength = 0;
    consumed = 0;
    bodyOffset = 0;
    complete = false;
    framer = HttpChunkFramer(static_cast<uint64_t>(kMaxBodyBytes));
}

UHttpRequest *HttpRequestAssembler::TakeRequest()
{
    // A parsed head alone already fills request, so this flag keeps one whose body is still
    // missing from being handed out. A second call after the handover returns nullptr.
    if (!complete)
        return nullptr;
    UHttpRequest *r = request;
    request = nullptr;
    return r;
}

int32_t HttpRequestAssembler::FindHeadEnd(const uint8_t *bytes, int32_t size)
{
    // Only the bytes not yet searched are looked at, plus the three before
    // them in case the blank line straddles two reads.
    int32_t from = headScanFrom > 3 ? headScanFrom - 3 : 0;
    // If the first 10 bytes ended in CR LF CR, the next search starts at 7, matches when byte 10
    // is LF and returns 11, the head's length with its blank line.
    for (int32_t i = from; i + 3 < size; ++i) {
        if (bytes[i] == '\r' && bytes[i + 1] == '\n' && bytes[i + 2] == '\r' && bytes[i + 3] == '\n')
            return i + 4;
    }
    headScanFrom = size;
    return 0;
}

int32_t HttpRequestAssembler::ParseHead(const uint8_t *bytes)
{
    UMemoryStream head;
    int32_t written = 0;
    if (head.Write(bytes, headLength, &written) != 0 || written != headLength)
        return kNoMemory;
    // Without a local address a request without Host gets host "localhost".
    int rc = UHttpRequest::CreateFromStream(&head, nullptr, &request);
    if (rc != 0) {
        UPNP_LOG_DEBUG("failed to parse request head %d", rc);
        // A head that cannot be read never becomes a request; the connection
        // waits for the idle limit, its bytes bounded by the caps.
        body = Body::kNever;
        return kIncomplete;
    }
    const UHttpHeaders &headers = request->GetHeaders();
    if (UString *length = headers.GetValue("Content-Length")) {
        uint64_t value = 0;
        int parsed = HttpHelper::StrToUInt64(length->c_str(), &value);
        // Exactly 4194304 bytes still pass, 4194305 are refused. The cap also keeps the cast of
        // contentLength to int32_t in FinishLength within range.
        if (parsed == 1 || (parsed == 0 && value > static_cast<uint64_t>(kMaxBodyBytes)))
            return kBodyTooLarge;
        if (parsed != 0) {
            body = Body::kNever;
            return kIncomplete;
        }
        body = Body::kLength;
        contentLength = value;
        return kIncomplete;
    }
    if (UString *transfer = headers.GetValue("Transfer-Encoding")) {
        const char *text = transfer->c_str() ? transfer->c_str() : "";
        if (std::strcmp(text, "chunked") != 0) {
            body = Body::kNever;
            return kIncomplete;
        }
        UPNP_LOG_DEBUG("it is chunked transfer-encoding");
        body = Body::kChunked;
        return kIncomplete;
    }
    body = Body::kNone;
    return kIncomplete;
}

int32_t HttpRequestAssembler::Feed(const uint8_t *bytes, int32_t size)
{
    if (complete)
        return kComplete;
    if (!bytes || size < 0)
        return kIncomplete;
    if (headLength == 0) {
        int32_t end = FindHeadEnd(bytes, size);
        if (end == 0) {
            if (size > kMaxHeadBytes)
                return kHeadTooLarge;
            UPNP_LOG_DEBUG("Validate Request: incomplete headers \n");
            return kIncomplete;
        }
        // The end can lie past the cap although the search found it: 16000 bytes without one are
        // kept, and the next piece may put it at 17000.
        if (end > kMaxHeadBytes)
            return kHeadTooLarge;
        headLength = end;
        int32_t rc = ParseHead(bytes);
        // From ParseHead, kIncomplete means the head is dealt with and the body comes next, so the
        // same call goes on and a request that arrived whole finishes in one Feed.
        if (rc != kIncomplete)
            return rc;
    }
    int32_t wire = size - headLength;
    switch (body) {
    case Body::kNone:
        return FinishLength(bytes);
    case Body::kLength:
        // With a head of 200 bytes and a length of 100, size 299 waits and size 300 finishes; at
        // 350 the last 50 bytes stay outside consumed.
        if (static_cast<uint64_t>(wire) < contentLength)
            return kIncomplete;
        return FinishLength(bytes);
    case Body::kChunked: {
        int32_t rc = framer.Feed(bytes + headLength, wire);
        if (rc == HttpChunkFramer::kComplete)
            return FinishChunked(bytes);
        if (rc == HttpChunkFramer::kTooLarge || wire > kMaxChunkedWireBytes)
            return kBodyTooLarge;
        return kIncomplete;
    }
    default:
        // A body that can never be framed is kept only up to the body cap.
        return wire > kMaxBodyBytes ? kBodyTooLarge : kIncomplete;
    }
}

int32_t HttpRequestAssembler::FinishLength(const uint8_t *bytes)
{
    if (body == Body::kNone) {
        consumed = headLength;
        complete = true;
        return kComplete;
    }
    // The entity's stream holds the head and the body, positioned at the
    // first body byte, so that a deferred request can be read again.
    int32_t end = headLength + static_cast<int32_t>(contentLength);
    UMemoryStream *stream = UMemoryStream::NewCopy(bytes, end);
    auto *entity = new (std::nothrow) UHttpEntity();
    // The stream has not been given to the entity yet, nor the entity to the request, so a failure
    // deletes both here; either may be null.
    if (!stream || !entity || entity->Construct(request->GetHeaders()) != 0) {
        delete stream;
        delete entity;
        return kNoMemory;
    }
    stream->SeekRead(static_cast<uint64_t>(headLength));
    entity->SetContentStream(stream);
    request->SetEntity(entity);
    bodyOffset = static_cast<uint64_t>(headLength);
    consumed = end;
    complete = true;
    return kComplete;
}

int32_t HttpRequestAssembler::FinishChunked(const uint8_t *bytes)
{
    int32_t wire = framer.GetScanned();
    UMemoryStream *decoded = nullptr;
    int32_t rc = HttpChunkFramer::Decode(bytes + headLength, wire, &decoded);
    if (rc == kNoMemory)
        return kNoMemory;
    auto *entity = rc == 0 ? new (std::nothrow) UHttpEntity() : nullptr;
    if (rc != 0 || !entity || entity->Construct(request->GetHeaders()) != 0) {
        delete decoded;
        if (rc == 0) {
            delete entity;
            return kNoMemory;
        }
        // Framed but not decodable: like any body that never frames.
        body = Body::kNever;
        return kIncomplete;
    }
    entity->SetContentStream(decoded);
    request->SetEntity(entity);
    // The decoded stream holds the body alone, without the head in front that FinishLength keeps.
    bodyOffset = 0;
    // Counts bytes on the wire, not decoded ones: a 5-byte body sent as one chunk plus the last
    // chunk takes 15, so a head of 100 gives 115.
    consumed = headLength + wire;
    complete = true;
    return kComplete;
}
