// Header and body operations over HTTP messages, the chunked body decoder,
// the byte-range reader of the file server and the media class of a path.
#ifndef BASEUTILITY_HTTPHELPER_H
#define BASEUTILITY_HTTPHELPER_H

#include <cstdint>
#include <string>

#include "baseutility/uhttpmessage.h"
#include "baseutility/upnpresult.h"
#include "baseutility/ustream.h"

class UXmlElementNode;

class HttpHelper : public virtual CUPnpBase
{
public:
    // Reads one line (LF ends it, CR is dropped) into line.
    static int ReadLine(UInputStream *in, UString &line, int32_t startingSize, int32_t *length);

    static int IsKeepAlive(const UHttpMessage &message);
    static int SetContentType(UHttpMessage &message, const char *text);
    static int SetContentLanguage(UHttpMessage &message, const char *text);
    static int SetHost(UHttpMessage &message, const char *text);
    static int SetContentLength(UHttpMessage &message, uint64_t length);
    static int SetBody(UHttpMessage &message, const void *bytes, int32_t count);
    static int SetBodyString(UHttpMessage &message, const UString &text);
    static int SetEntity(UHttpMessage &message, UInputStream *stream, uint64_t length);
    static int ReadBody(UHttpMessage &message, UString &out);
    static int GetBodyXml(UHttpMessage &message, UXmlElementNode **out);
    static int GetBytesRange(const UHttpMessage &message, int64_t *start, int64_t *end);
    static int IsAudioMime(const char *mime);
    static int IsVideoMime(const char *mime);
    static int IsImageMime(const char *mime);
    static int StrToUInt64(const char *text, uint64_t *value);
};

// Reads a body in chunked transfer coding from an inner stream (not owned).
class HttpChunkedInputStream : public UInputStream
{
public:
    // The HTTP server refuses bodies above 4 MiB; a single chunk announcing
    // more is refused the same way rather than trusted.
    static constexpr uint64_t kMaxChunkSize = 4u * 1024 * 1024;

    explicit HttpChunkedInputStream(UInputStream *inner) : inner(inner) {}

    int Read(void *buffer, int32_t wanted, int32_t *got) override;
    int Seek(uint64_t) override { return UPNP_E_NOT_SUPPORTED; }
    int Tell(uint64_t *) override { return UPNP_E_NOT_SUPPORTED; }
    int GetSize(uint64_t *size) override { return inner ? inner->GetSize(size) : UPNP_E_GENERAL; }
    int GetRemaining(uint64_t *n) override { return inner ? inner->GetRemaining(n) : UPNP_E_GENERAL; }
    int Close() override { return 0; }
    int Seek64(uint64_t) override { return UPNP_E_NOT_SUPPORTED; }
    int GetPosition(uint64_t *) override { return UPNP_E_NOT_SUPPORTED; }

    static int ParseChunkSize(const char *line, uint64_t *size);

private:
    int OpenChunk();

    UInputStream *inner;
    bool chunkOpen = false;
    bool ended = false;
    uint64_t chunkLeft = 0;
};

// The MIME type and media class of a local file, found from its extension
// on first use.
class UMediaTypeInfo : public virtual CUPnpBase
{
public:
    explicit UMediaTypeInfo(const char *path);
    ~UMediaTypeInfo() override = default;

    const char *GetMimeType();
    // 3 image, 2 audio, 1 video, -1 other.
    int32_t GetMediaClass();

private:
    UString path;
    const char *mimeType = nullptr;
    bool mimeFound = false;
    int32_t mediaClass = -1;
    bool classFound = false;
};

#endif
