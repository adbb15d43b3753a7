/*
 * Finds the end of a chunked HTTP body while its bytes are still arriving, and decodes the body.
 * Feed walks the received bytes and LineEnded moves the state at each newline: size line, data,
 * end of data, and back, until a size of 0 leads through the trailer to done. Decode runs the
 * bytes through HttpChunkedInputStream, so Feed has to read lines the way that decoder does.
 */
#include "upnp/httpserver/httpchunkframer.h"

#include "baseutility/httphelper.h"
#include "baseutility/logprinter.h"
#include "baseutility/umemorystream.h"
#include "baseutility/upnpresult.h"

namespace
{

// The decoder reads a chunk-size line without a limit of its own; a line
// this long is no chunk size any peer sends.
constexpr size_t kMaxLine = 4096;
// The decoder passes over up to ten empty lines before a chunk size.
constexpr int32_t kEmptyLinesSkipped = 10;
constexpr int32_t kDecodePiece = 4096;

} // namespace

// Runs at each newline outside chunk data, with the line already free of its line ending. Anything
// but kIncomplete ends Feed.
int32_t HttpChunkFramer::LineEnded()
{
    switch (state) {
    case State::kSizeLine: {
        if (line.empty() && emptyLines < kEmptyLinesSkipped) {
            ++emptyLines;
            return kIncomplete;
        }
        emptyLines = 0;
        std::string text = line;
        // Cuts off a chunk extension: "1a;x=y" is read as hexadecimal 1a, 26 bytes. A line that
        // starts with the semicolon is left whole for the parser to judge.
        size_t semicolon = text.find(';');
        if (semicolon != std::string::npos && semicolon != 0)
            text.resize(semicolon);
        uint64_t size = 0;
        // A maxDecoded of 0 means no limit. With a limit of 100 and 80 bytes counted, a size line
        // of "1e" (30) is refused.
        int rc = HttpChunkedInputStream::ParseChunkSize(text.c_str(), &size);
        // One chunk past the limit is refused as soon as its size is read.
        if (maxDecoded != 0 &&
            (rc == UPNP_E_STR_OUT_OF_RANGE || (rc == 0 && decodedBytes + size > maxDecoded)))
            return kTooLarge;
        if (rc != 0 || size > HttpChunkedInputStream::kMaxChunkSize) {
            state = State::kBroken;
            return kBroken;
        }
        if (size == 0) {
            state = State::kTrailer;
            return kIncomplete;
        }
        decodedBytes += size;
        if (maxDecoded != 0 && decodedBytes > maxDecoded)
            return kTooLarge;
        chunkLeft = size;
        state = State::kData;
        return kIncomplete;
    }
    // This newline only closes the chunk data; without a state of its own it would count as an
    // empty line before the next size.
    case State::kDataEnd:
        state = State::kSizeLine;
        return kIncomplete;
    case State::kTrailer:
        if (line.empty()) {
            state = State::kDone;
            return kComplete;
        }
        return kIncomplete;
    default:
        return kIncomplete;
    }
}

// The buffer must start at the first body byte on each call, because scanned is an offset into it:
// after 10 bytes, a call with 25 goes on at index 10.
int32_t HttpChunkFramer::Feed(const uint8_t *wire, int32_t size)
{
    if (state == State::kDone)
        return kComplete;
    if (state == State::kBroken)
        return kBroken;
    while (scanned < size) {
        if (state == State::kData) {
            uint64_t available = static_cast<uint64_t>(size - scanned);
            // Chunk data is skipped in one step, up to its end or the end of what has arrived.
            uint64_t take = chunkLeft < available ? chunkLeft : available;
            scanned += static_cast<int32_t>(take);
            chunkLeft -= take;
            if (chunkLeft == 0) {
                state = State::kDataEnd;
                line.clear();
            }
            continue;
        }
        uint8_t c = wire[scanned++];
        if (c == '\n') {
            int32_t rc = LineEnded();
            line.clear();
            if (rc != kIncomplete)
                return rc;
            continue;
        }
        // The decoder drops every carriage return of a line.
        if (c == '\r')
            continue;
        if (line.size() >= kMaxLine) {
            state = State::kBroken;
            return kBroken;
        }
        line.push_back(static_cast<char>(c));
    }
    return kIncomplete;
}

int32_t HttpChunkFramer::Decode(const uint8_t *wire, int32_t size, UMemoryStream **out)
{
    if (!out)
        return UPNP_E_GENERAL;
    *out = nullptr;
    UMemoryStream *source = UMemoryStream::NewCopy(wire, size);
    UMemoryStream *decoded = UMemoryStream::New(kDecodePiece);
    if (!source || !decoded) {
        delete source;
        delete decoded;
        return UPNP_E_NO_MEMORY;
    }
    int rc = 0;
    {
        // The inner block destroys the decoder before the source it reads from is deleted.
        HttpChunkedInputStream decoder(source);
        char piece[kDecodePiece];
        for (;;) {
            int32_t got = 0;
            rc = decoder.Read(piece, sizeof piece, &got);
            if (rc != 0)
                break;
            int32_t written = 0;
            if (decoded->Write(piece, got, &written) != 0 || written != got) {
                rc = UPNP_E_NO_MEMORY;
                break;
            }
        }
    }
    delete source;
    // Only a clean end of stream is success; on any other result the partial output is dropped and
    // out stays null.
    if (rc != UPNP_E_END_OF_STREAM) {
        UPNP_LOG_DEBUG("failed to validata chunked");
        delete decoded;
        return rc == 0 ? UPNP_E_GENERAL : rc;
    }
    UPNP_LOG_DEBUG("complete validata chunked");
    // The caller reads from the first decoded byte.
    decoded->SeekRead(0);
    *out = decoded;
    return 0;
}
