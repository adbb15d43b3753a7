/*
 * Turns HTTP start lines and header blocks into request and response objects and writes them back
 * out. Each CreateFromStream reads the start line, splits it at its blanks, then lets
 * UHttpHeaders::Parse consume lines up to the blank one; the body is left in the stream and no
 * entity is created. Writing runs through WriteHead, which likewise emits the head alone. Header
 * lists own their headers, messages own their entity and an entity owns its content stream, so
 * pointers handed to the setters must not be deleted by the caller.
 */
#include "baseutility/uhttpmessage.h"

#include <cstring>
#include <strings.h>
#include <new>
#include <string>

#include "baseutility/httphelper.h"
#include "baseutility/logprinter.h"
#include "baseutility/upnpresult.h"
#include "baseutility/ustream.h"

namespace
{

// A null text counts as empty. Both names must end together: "Host" against "Hostname" leaves
// "name" over and is no match.
bool SameNameIgnoringCase(const UString &a, const char *b)
{
    const char *x = a.c_str() ? a.c_str() : "";
    for (; *x && *b; ++x, ++b) {
        if (CharToLower(*x) != CharToLower(*b))
            return false;
    }
    return *x == 0 && *b == 0;
}

// Size hint handed to ReadLine: 300 bytes remaining give 300, a megabyte gives 8192, and a stream
// that cannot tell gives 0. The cap keeps a large body behind the head from inflating the hint.
int32_t StartingSize(UInputStream *in)
{
    uint64_t remaining = 0;
    if (in->GetRemaining(&remaining) != 0)
        return 0;
    return remaining < 8192 ? static_cast<int32_t>(remaining) : 8192;
}

// Reads the first line of a message (request or status line).
int ReadStartLine(UInputStream *in, UString &line)
{
    if (!in)
        return UPNP_E_GENERAL;
    int32_t length = 0;
    return HttpHelper::ReadLine(in, line, StartingSize(in), &length) == 0 ? 0 : UPNP_E_GENERAL;
}

// Writes "<first> <second> <third>", the headers and the blank line that
// ends the head.
int WriteHead(UOutputStream *out, const char *first, const char *second, const char *third,
              const UHttpHeaders &headers)
{
    out->WriteString(first);
    out->WriteString(" ");
    out->WriteString(second);
    out->WriteString(" ");
    out->WriteString(third);
    out->WriteString("\r\n");
    int rc = headers.Write(out);
    if (rc != 0)
        return rc;
    out->WriteString("\r\n");
    return 0;
}

} // namespace

// ---------------------------------------------------------------- headers

UHttpHeader *UHttpHeader::New(const char *name, const char *value)
{
    // A header whose texts could not be stored is deleted, so the caller gets a complete header,
    // which it then owns, or null.
    auto *h = new (std::nothrow) UHttpHeader();
    if (h && h->Construct(name, value) != 0) {
        delete h;
        return nullptr;
    }
    return h;
}

int UHttpHeader::Construct(const char *n, const char *v)
{
    // Null texts are stored as empty ones, so a header without a value is still written as its
    // name, a colon and a blank.
    if (name.Construct(n ? n : "") != 0 || value.Construct(v ? v : "") != 0)
        return UPNP_E_GENERAL;
    return 0;
}

int UHttpHeader::SetValue(const char *text)
{
    return value.Construct(text ? text : "") == 0 ? 0 : UPNP_E_GENERAL;
}

int UHttpHeader::Write(UOutputStream *out) const
{
    if (!out)
        return UPNP_E_HTTP_HEADER_WRITE;
    if (out->WriteString(TextOf(name)) != 0 || out->WriteString(": ") != 0 ||
        out->WriteString(TextOf(value)) != 0 || out->WriteString("\r\n") != 0)
        return UPNP_E_HTTP_HEADER_WRITE;
    return 0;
}

UHttpHeaders::~UHttpHeaders()
{
    // The array holds plain pointers, so the headers are deleted one by one before it is emptied.
    for (int i = headers.GetSize() - 1; i >= 0; --i)
        delete GetAt(i);
    headers.RemoveAll();
}

// Returns the first match in list order; later headers of the same name are reached only through
// GetAt.
UHttpHeader *UHttpHeaders::Find(const char *name) const
{
    if (!name)
        return nullptr;
    for (int i = 0; i < headers.GetSize(); ++i) {
        UHttpHeader *h = GetAt(i);
        if (SameNameIgnoringCase(h->GetName(), name))
            return h;
    }
    return nullptr;
}

// The result points into the stored header, so writing to it changes the message, and it is valid
// only while that header exists. Null means that the header is absent, as opposed to present with
// an empty value.
UString *UHttpHeaders::GetValue(const char *name) const
{
    UHttpHeader *h = Find(name);
    return h ? &h->GetValue() : nullptr;
}

// Does not look for an existing header of that name, so a repeated call adds a second one.
int UHttpHeaders::AddHeader(const char *name, const char *value)
{
    UHttpHeader *h = UHttpHeader::New(name, value);
    if (!h)
        return UPNP_E_GENERAL;
    if (headers.Add(h) != 0) {
        // The list did not take the header over, so it is still ours to delete.
        delete h;
        return UPNP_E_GENERAL;
    }
    return 0;
}

int UHttpHeaders::SetHeader(const char *name, const char *value, int replace)
{
    UHttpHeader *h = Find(name);
    if (!h)
        return AddHeader(name, value);
    // With replace at 0 an existing value is kept and the call still succeeds, which lets a caller
    // supply a default.
    if (replace)
        return h->SetValue(value);
    return 0;
}

// Adds to whatever the list already holds. A header is held back as pending until the next line
// shows whether it is continued, and only then added. An empty line ends the block, and so does a
// failed read, which is not reported as an error.
int UHttpHeaders::Parse(UInputStream *in)
{
    if (!in)
        return UPNP_E_GENERAL;
    std::string pendingName;
    std::string pendingValue;
    bool pending = false;
    UString line;
    for (;;) {
        int32_t length = 0;
        if (HttpHelper::ReadLine(in, line, StartingSize(in), &length) != 0 || length == 0)
            break;
        const char *text = line.c_str();
        if (text[0] == ' ' || text[0] == '\t') {
            // A folded line continues the header before it.
            if (pending)
                pendingValue.append(text + 1, static_cast<size_t>(length - 1));
            continue;
        }
        // This line starts a new header, so the one before it is complete.
        if (pending && AddHeader(pendingName.c_str(), pendingValue.c_str()) != 0)
            return UPNP_E_GENERAL;
        pending = false;
        // A line with no colon, or with nothing before it, is skipped. As pending is already
        // false, folded lines after it are dropped too instead of being joined to an earlier
        // header.
        const char *colon = static_cast<const char *>(std::memchr(text, ':', static_cast<size_t>(length)));
        if (!colon || colon == text)
            continue;
        pendingName.assign(text, static_cast<size_t>(colon - text));
        const char *v = colon + 1;
        const char *end = text + length;
        // Only blanks in front of the value are removed: "Host:  media" gives the name "Host" and
        // the value "media".
        while (v < end && (*v == ' ' || *v == '\t'))
            ++v;
        pendingValue.assign(v, static_cast<size_t>(end - v));
        pending = true;
    }
    // The last header has no following line to trigger its adding.
    if (pending && AddHeader(pendingName.c_str(), pendingValue.c_str()) != 0)
        return UPNP_E_GENERAL;
    return 0;
}

int UHttpHeaders::Write(UOutputStream *out) const
{
    for (int i = 0; i < headers.GetSize(); ++i) {
        int rc = GetAt(i)->Write(out);
        if (rc != 0)
            return rc;
    }
    return 0;
}

// ---------------------------------------------------------------- entity

UHttpEntity::~UHttpEntity()
{
    delete contentStream;
}

// Fills the description of the body from the message's headers; a header that is absent leaves its
// field as it was. The content stream is not touched and has to be set separately.
int UHttpEntity::Construct(const UHttpHeaders &headers)
{
    if (UString *length = headers.GetValue("Content-Length")) {
        // Set by the presence of the header, so that "Content-Length: 0" can be told from no
        // length at all.
        hasLength = 1;
        uint64_t value = 0;
        int rc = HttpHelper::StrToUInt64(length->c_str(), &value);
        if (rc == 1) {
            // A length past 64 bits cannot be honoured; the message is refused
            // rather than read with a wrapped length.
            UPNP_LOG_DEBUG("Content-Length out of range");
            return UPNP_E_GENERAL;
        }
        contentLength = rc == 0 ? value : 0;
    }
    UString *type = headers.GetValue("Content-Type");
    UString *encoding = headers.GetValue("Content-Encoding");
    UString *transfer = headers.GetValue("Transfer-Encoding");
    if ((type && contentType.Assign(*type) != 0) || (encoding && contentEncoding.Assign(*encoding) != 0) ||
        (transfer && transferEncoding.Assign(*transfer) != 0)) {
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    return 0;
}

// Takes ownership of the stream and deletes the previous one; null just drops it.
int UHttpEntity::SetContentStream(UInputStream *stream)
{
    // Without this test, setting the same stream again would delete it and keep a dangling
    // pointer.
    if (stream == contentStream)
        return 0;
    delete contentStream;
    contentStream = stream;
    return 0;
}

// Lends the stream, which the entity still owns. Success is returned even when there is none, so
// check the pointer.
int UHttpEntity::GetContentStream(UInputStream **stream) const
{
    if (stream)
        *stream = contentStream;
    return 0;
}

int UHttpEntity::SetContentType(const char *text)
{
    return contentType.Construct(text) == 0 ? 0 : UPNP_E_GENERAL;
}

int UHttpEntity::SetContentLength(uint64_t length)
{
    contentLength = length;
    hasLength = 1;
    return 0;
}

// Both ends are inclusive: 0 to 499 is 500 bytes and fits a total of 500, while 0 to 500 is 501
// and is refused with 2.
int UHttpEntity::SetRange(uint64_t start, uint64_t end, uint64_t total)
{
    // The last test catches the one wrap: from 0 to the largest 64-bit value the length comes out
    // as 0, which would pass the comparison with total.
    if (start > end || end - start + 1 > total || end - start + 1 == 0)
        return 2;
    rangeStart = start;
    rangeEnd = end;
    rangeTotal = total;
    return 0;
}

int UHttpEntity::GetRange(uint64_t *start, uint64_t *end, uint64_t *total) const
{
    // The fields start as 1 and 0, which SetRange would refuse, so start above end can only mean
    // that no range was set.
    if (rangeStart > rangeEnd)
        return 5;
    if (start)
        *start = rangeStart;
    if (end)
        *end = rangeEnd;
    if (total)
        *total = rangeTotal;
    return 0;
}

// ---------------------------------------------------------------- message

UHttpMessage::~UHttpMessage()
{
    delete entity;
}

int UHttpMessage::ReadHeaders(UInputStream *in)
{
    return headers.Parse(in);
}

void UHttpMessage::SetEntity(UHttpEntity *e)
{
    // Setting the entity already held must not delete it.
    if (e == entity)
        return;
    delete entity;
    entity = e;
}

int UHttpMessage::SetVersion(const char *text)
{
    return version.Construct(text) == 0 ? 0 : UPNP_E_GENERAL;
}

// ---------------------------------------------------------------- addresses

int UNetAddr::Construct(const char *ipText, int32_t portValue)
{
    if (ip.Construct(ipText) != 0)
        return UPNP_E_GENERAL;
    // The port changes only once the address text is stored, so a failure does not pair the old
    // address with a new port.
    port = portValue;
    return 0;
}

int UNetAddr::Assign(const UNetAddr &other)
{
    if (&other == this)
        return 0;
    if (ip.Assign(other.ip) != 0)
        return UPNP_E_GENERAL;
    port = other.port;
    return 0;
}

// ---------------------------------------------------------------- request

UHttpRequest *UHttpRequest::New(const UUrl &url, const char *method, const char *version)
{
    auto *r = new (std::nothrow) UHttpRequest();
    if (!r)
        return nullptr;
    if (r->url.Construct(url) != 0 || r->version.Construct(version) != 0 ||
        r->method.Construct(method) != 0) {
        delete r;
        return nullptr;
    }
    return r;
}

int UHttpRequest::Construct(const char *urlText, const char *methodText, const char *versionText)
{
    // CreateFromStream passes a null URL text for a target that is only a path, and fills in the
    // URL itself after the headers are read.
    url.Construct(urlText, 0, 0);
    if (version.Construct(versionText) != 0 || method.Construct(methodText) != 0) {
        UPNP_LOG_DEBUG("general error");
        return UPNP_E_GENERAL;
    }
    return 0;
}

// Reads "GET /desc.xml HTTP/1.1" as method "GET", target "/desc.xml" and version "HTTP/1.1". A
// target that is not absolute is completed into a full URL, for which the Host header is needed,
// so this happens after ReadHeaders.
int UHttpRequest::CreateFromStream(UInputStream *in, const UNetAddr *local, UHttpRequest **out)
{
    if (!out)
        return UPNP_E_GENERAL;
    // On entry *out must be null or a request made with new, not an uninitialised pointer.
    delete *out;
    *out = nullptr;
    UString line;
    if (ReadStartLine(in, line) != 0)
        return UPNP_E_GENERAL;
    const char *text = TextOf(line);
    const char *first = std::strchr(text, ' ');
    const char *second = first ? std::strchr(first + 1, ' ') : nullptr;
    if (!second)
        return UPNP_E_HTTP_REQUEST_LINE;
    std::string methodText(text, static_cast<size_t>(first - text));
    std::string urlText(first + 1, static_cast<size_t>(second - first - 1));
    // Points into line, which therefore has to stay unchanged until Construct has run. Anything
    // after the second blank belongs to the version.
    const char *versionText = second + 1;

    auto *request = new (std::nothrow) UHttpRequest();
    if (!request)
        return UPNP_E_GENERAL;
    bool absolute = urlText.size() >= 7 && strncasecmp(urlText.c_str(), "http://", 7) == 0;
    int rc = absolute ? request->Construct(urlText.c_str(), methodText.c_str(), versionText)
                      : request->Construct(nullptr, methodText.c_str(), versionText);
    if (rc != 0) {
        delete request;
        return UPNP_E_GENERAL;
    }
    rc = request->ReadHeaders(in);
    if (rc != 0) {
        delete request;
        return rc;
    }
    if (!absolute) {
        UUrl &url = request->url;
        url.SetScheme("http");
        url.SetPathPlus(urlText.c_str());
        // The default port goes in before the host, because the text given to SetHost can carry a
        // port of its own, as in "media:8080". Keep this order.
        url.SetPort(80);
        if (UString *host = request->headers.GetValue("Host")) {
            url.SetHost(TextOf(*host));
        } else if (!local) {
            // Used as the last resort, when there is neither a Host header nor a local address.
            url.SetHost("localhost");
        } else {
            std::string hostText =
                std::string(TextOf(local->GetIp())) + ":" + std::to_string(local->GetPort());
            url.SetHost(hostText.c_str());
        }
    }
    *out = request;
    return 0;
}

// A nonzero absolute writes the whole URL as the target, the form HTTP proxies expect; 0 writes
// the request form used towards the server itself.
int UHttpRequest::Write(UOutputStream *out, int absolute)
{
    if (!out)
        return UPNP_E_GENERAL;
    UString target;
    if (absolute)
        url.ToString(target, 1);
    else
        url.ToRequestString(target, 0);
    return WriteHead(out, TextOf(method), TextOf(target), TextOf(version), headers);
}

// ---------------------------------------------------------------- response

UHttpResponse *UHttpResponse::New(int32_t status, const char *reason, const char *version)
{
    // A failed allocation falls through the test and is returned as null.
    auto *r = new (std::nothrow) UHttpResponse();
    if (r && r->Construct(status, reason, version) != 0) {
        delete r;
        return nullptr;
    }
    return r;
}

int UHttpResponse::Construct(int32_t statusValue, const char *reasonText, const char *versionText)
{
    status = statusValue;
    if (reason.Construct(reasonText) != 0 || statusVersion.Construct(versionText) != 0)
        return UPNP_E_GENERAL;
    return 0;
}

int UHttpResponse::SetStatus(int32_t statusValue, const char *reasonText, const char *versionText)
{
    int rc = Construct(statusValue, reasonText, versionText);
    if (rc != 0)
        UPNP_LOG_DEBUG("general error");
    return rc;
}

// Takes "HTTP/1.1 200 OK" apart at fixed places after the first blank: the code is the next three
// characters, then one blank, then the reason.
int UHttpResponse::CreateFromStream(UInputStream *in, UHttpResponse **out)
{
    if (!out)
        return UPNP_E_GENERAL;
    delete *out;
    *out = nullptr;
    UString line;
    if (ReadStartLine(in, line) != 0)
        return UPNP_E_GENERAL;
    const char *text = TextOf(line);
    const char *first = std::strchr(text, ' ');
    // The length test comes first so that first[4] lies inside the text. "HTTP/1.1 200" is refused
    // because the blank after the code is required, while an empty reason behind that blank is
    // accepted.
    if (!first || std::strlen(first) < 5 || first[4] != ' ')
        return UPNP_E_HTTP_STATUS_LINE;
    std::string versionText(text, static_cast<size_t>(first - text));
    std::string code(first + 1, 3);
    uint32_t value = 0;
    // A code that does not convert gives status 0; the response is still created.
    int32_t statusValue =
        StrToUInt32(code.c_str(), value, true, nullptr) == 0 ? static_cast<int32_t>(value) : 0;
    auto *response = new (std::nothrow) UHttpResponse();
    if (!response)
        return UPNP_E_GENERAL;
    if (response->Construct(statusValue, first + 5, versionText.c_str()) != 0 ||
        response->ReadHeaders(in) != 0) {
        delete response;
        return UPNP_E_GENERAL;
    }
    *out = response;
    return 0;
}

int UHttpResponse::Write(UOutputStream *out)
{
    if (!out)
        return UPNP_E_GENERAL;
    // The temporary status text lives until the end of this full expression, so its pointer stays
    // valid throughout WriteHead.
    return WriteHead(out, TextOf(statusVersion), std::to_string(status).c_str(), TextOf(reason), headers);
}

// Sets only the header, for example "bytes 0-499/1234", replacing an earlier one; the entity's own
// range is kept separately by UHttpEntity::SetRange.
int UHttpResponse::SetContentRange(uint64_t start, uint64_t end, uint64_t total)
{
    std::string value =
        "bytes " + std::to_string(start) + "-" + std::to_string(end) + "/" + std::to_string(total);
    return headers.SetHeader("Content-Range", value.c_str(), 1);
}
