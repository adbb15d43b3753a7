// HTTP/1.x messages of the stack: headers, bodies, requests and responses,
// read from input streams and written to output streams.
#ifndef BASEUTILITY_UHTTPMESSAGE_H
#define BASEUTILITY_UHTTPMESSAGE_H

#include <cstdint>

#include "baseutility/upnpbase.h"
#include "baseutility/uptrarray.h"
#include "baseutility/uri.h"
#include "baseutility/ustring.h"

class UInputStream;
class UOutputStream;

// One name and value pair. Both texts are empty until Construct or New sets them, and the value
// can be changed in place through the non-const GetValue.
class UHttpHeader : public virtual CUPnpBase
{
public:
    // The caller owns the result until a list takes it over.
    static UHttpHeader *New(const char *name, const char *value);
    int Construct(const char *name, const char *value);

    UString &GetName() { return name; }
    UString &GetValue() { return value; }
    const UString &GetName() const { return name; }
    const UString &GetValue() const { return value; }
    int SetValue(const char *text);
    int Write(UOutputStream *out) const;

private:
    UString name;
    UString value;
};

// Owns its headers and keeps them in the order they were added, which is also the order Write
// uses. Copying is deleted because two lists would delete the same headers.
class UHttpHeaders : public virtual CUPnpBase
{
public:
    UHttpHeaders() = default;
    ~UHttpHeaders() override;
    UHttpHeaders(const UHttpHeaders &) = delete;
    UHttpHeaders &operator=(const UHttpHeaders &) = delete;

    // Names compare ignoring the case of A-Z; values as written.
    UHttpHeader *Find(const char *name) const;
    // Null when there is no such header; otherwise a pointer into the list, not a copy to be
    // deleted.
    UString *GetValue(const char *name) const;
    int AddHeader(const char *name, const char *value);
    int SetHeader(const char *name, const char *value, int replace);
    int Parse(UInputStream *in);
    int Write(UOutputStream *out) const;

    int GetCount() const { return headers.GetSize(); }
    // The cast is sound because AddHeader alone puts pointers into the array, and they are
    // UHttpHeader objects. Pass an index from 0 to GetCount() - 1.
    UHttpHeader *GetAt(int i) const { return static_cast<UHttpHeader *>(headers.GetAt(i)); }

private:
    UPtrArray headers;
};

// Describes a message body: its stream, length, type, encodings and an optional byte range. The
// setters here do not update the headers of the message, so whoever sends it has to keep the two
// in step.
class UHttpEntity : public virtual CUPnpBase
{
public:
    UHttpEntity() = default;
    ~UHttpEntity() override;
    UHttpEntity(const UHttpEntity &) = delete;
    UHttpEntity &operator=(const UHttpEntity &) = delete;

    int Construct(const UHttpHeaders &headers);
    // The entity deletes the stream when it is replaced or when the entity itself goes.
    int SetContentStream(UInputStream *stream);
    int GetContentStream(UInputStream **stream) const;
    UInputStream *GetContentStream() const { return contentStream; }
    int SetContentType(const char *text);
    int SetContentLength(uint64_t length);
    uint64_t GetContentLength() const { return contentLength; }
    bool HasLength() const { return hasLength != 0; }
    const UString &GetContentType() const { return contentType; }
    const UString &GetContentEncoding() const { return contentEncoding; }
    const UString &GetTransferEncoding() const { return transferEncoding; }
    int SetRange(uint64_t start, uint64_t end, uint64_t total);
    int GetRange(uint64_t *start, uint64_t *end, uint64_t *total) const;

private:
    UInputStream *contentStream = nullptr;
    uint64_t contentLength = 0;
    UString contentType;
    UString contentEncoding;
    UString transferEncoding;
    // Tells a known length of 0 from an unknown one, as contentLength is 0 in both cases.
    int32_t hasLength = 0;
    // Start above end marks that no range is set; GetRange then returns 5.
    uint64_t rangeStart = 1;
    uint64_t rangeEnd = 0;
    uint64_t rangeTotal = 0;
};

// Shared part of requests and responses. Each derived class supplies its own start line in Write,
// while the headers and the owned entity are handled here.
class UHttpMessage : public virtual CUPnpBase
{
public:
    UHttpMessage() = default;
    ~UHttpMessage() override;
    UHttpMessage(const UHttpMessage &) = delete;
    UHttpMessage &operator=(const UHttpMessage &) = delete;

    virtual int ReadHeaders(UInputStream *in);
    virtual int Write(UOutputStream *out) = 0;

    UHttpHeaders &GetHeaders() { return headers; }
    const UHttpHeaders &GetHeaders() const { return headers; }
    UHttpEntity *GetEntity() const { return entity; }
    // Takes ownership and deletes the entity held before.
    void SetEntity(UHttpEntity *e);
    int SetVersion(const char *text);
    const UString &GetVersion() const { return version; }

protected:
    // Written at the end of a request line. Responses write statusVersion instead.
    UString version;
    UHttpHeaders headers;
    UHttpEntity *entity = nullptr;
};

class UNetAddr : public virtual CUPnpBase
{
public:
    int Construct(const char *ipText, int32_t portValue);
    int Assign(const UNetAddr &other);
    const UString &GetIp() const { return ip; }
    int32_t GetPort() const { return port; }

private:
    UString ip;
    int32_t port = 0;
};

// Keeps the addresses of both ends of a connection. The setters copy through UNetAddr::Assign, so
// the caller's object need not live on, and their result tells whether the copy worked.
class UHttpRequestContext : public virtual CUPnpBase
{
public:
    int SetLocalAddr(const UNetAddr &address) { return local.Assign(address); }
    int SetRemoteAddr(const UNetAddr &address) { return remote.Assign(address); }
    const UNetAddr &GetLocalAddr() const { return local; }
    const UNetAddr &GetRemoteAddr() const { return remote; }

private:
    UNetAddr local;
    UNetAddr remote;
};

class UHttpRequest : public UHttpMessage
{
public:
    static UHttpRequest *New(const UUrl &url, const char *method, const char *version);
    // Reads a request line and headers; out is deleted first and null on
    // failure (-10600 for a request line without its two blanks).
    static int CreateFromStream(UInputStream *in, const UNetAddr *local, UHttpRequest **out);

    int Construct(const char *urlText, const char *method, const char *version);
    // Writes the target in its request form; use the overload below with a nonzero flag for the
    // full URL.
    int Write(UOutputStream *out) override { return Write(out, 0); }
    int Write(UOutputStream *out, int absolute);

    UUrl &GetUrl() { return url; }
    const UUrl &GetUrl() const { return url; }
    const UString &GetMethod() const { return method; }

private:
    UUrl url;
    UString method;
};

// A status line of version, code and reason on top of the common headers and entity.
class UHttpResponse : public UHttpMessage
{
public:
    static UHttpResponse *New(int32_t status, const char *reason, const char *version);
    // Reads a status line and headers; -10599 for a malformed status line.
    static int CreateFromStream(UInputStream *in, UHttpResponse **out);

    int Construct(int32_t status, const char *reason, const char *version);
    // Replaces the whole status line at once and leaves the headers alone.
    int SetStatus(int32_t status, const char *reason, const char *version);
    int Write(UOutputStream *out) override;
    int SetContentRange(uint64_t start, uint64_t end, uint64_t total);

    int32_t GetStatus() const { return status; }
    const UString &GetReason() const { return reason; }
    const UString &GetStatusVersion() const { return statusVersion; }

private:
    // Stays -1 until Construct or SetStatus runs; a response read with an unreadable code holds 0.
    int32_t status = -1;
    UString reason;
    // The version that Write puts first in the status line; the inherited SetVersion does not
    // change it.
    UString statusVersion;
};

#endif
