/*
 * Hands local files and host-made thumbnails to renderers over HTTP, and turns local paths into
 * URLs and back. A server comes from Create; Start then makes the listener and takes over the port
 * it bound, which URLs, the Host check and UrlToLocalPath all use. Each request goes through
 * ProcessHttpRequest: peer, Host and method are checked first, then the target is mapped to a
 * shared path, a stream is opened, the DLNA headers and the byte range are settled, and a GET's
 * stream is attached to the response. Renderers can only fetch what the share manager admits, so
 * making a URL for a path is also what opens it to them.
 */
#include "upnp/httpmediaserver.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "baseutility/httphelper.h"
#include "baseutility/logprinter.h"
#include "baseutility/ufilestream.h"
#include "baseutility/umemorystream.h"
#include "baseutility/upnpresult.h"
#include "platform_dependence/posix/mediamanagerhelper_posix.h"
#include "platform_dependence/posix/mfile.h"
#include "runtime/mmemory.h"
#include "timer/threadtimer.h"
#include "netif/localsubnet.h"
#include "upnp/mediaitem.h"
#include "upnp/protocolinfo.h"
#include "upnp/peer/peerpolicy.h"

namespace
{

constexpr MemoryContext kHeap = M_DEFAULT_MEMORY_CONTEXT;

// DLNA request headers that a file of the kind refuses, tried in this order
// (the first that the request carries answers): real-time information and
// play speed only make sense for audio and video, and no file offers time
// seeking.
struct DlnaRefusal {
    const char *header;
    bool ofAudioVideo; // refused for an audio or video file
    bool ofOther;      // refused for any other file
    int32_t status;
    const char *reason;
};

const DlnaRefusal kDlnaRefusals[] = {
    {"realTimeInfo.dlna.org", false, true, 400, "Bad Request"},
    {"TimeSeekRange.dlna.org", true, true, 406, "Not Acceptable"},
    {"PlaySpeed.dlna.org", false, true, 400, "Bad Request"},
};

// The transfer modes a request may ask for, and for which files; a mode not
// listed gets no transferMode header back, a mode the file does not allow
// a 406. Without the header the file's own mode answers.
struct TransferModeRule {
    const char *mode;
    bool forAudioVideo;
    bool forOther;
};

// Modes are matched by exact, case-sensitive comparison. "Streaming" asked for a JPEG ends in 406,
// while "Background" passes for either kind.
const TransferModeRule kTransferModes[] = {
    {"Streaming", true, false},
    {"Interactive", false, true},
    {"Background", true, true},
};

// Returns 0 even for an error status: the refusal travels in the response, and the return code
// only says that there is a response to send.
int32_t Answer(UHttpResponse *response, int32_t status, const char *reason)
{
    response->SetStatus(status, reason, "HTTP/1.1");
    return 0;
}

const UString *HeaderValue(UHttpRequest *request, const char *name)
{
    return request->GetHeaders().GetValue(name);
}

// An absent header (null) or a string without text is no match, so callers need no null test of
// their own.
bool HeaderIs(const UString *value, const char *text)
{
    return value && value->c_str() && std::strcmp(value->c_str(), text) == 0;
}

} // namespace

// Each failure after the allocation deletes the server, so the destructor releases whatever was
// set up by then.
HttpMediaServer *HttpMediaServer::Create(const char *addressText, const FileServerCallbackTable *table,
                                         uint32_t portValue)
{
    if (!addressText)
        return nullptr;
    auto *server = new (std::nothrow) HttpMediaServer();
    if (!server)
        return nullptr;
    server->port = portValue;
    size_t length = std::strlen(addressText);
    // The server keeps its own copy, terminator included, so the caller's text need not outlive
    // this call.
    server->address = static_cast<char *>(MMemAlloc(kHeap, length + 1));
    if (!server->address) {
        delete server;
        return nullptr;
    }
    std::memcpy(server->address, addressText, length + 1);
    UString *first = UString::New(addressText);
    // The array owns the string only once Add has returned 0; until then it must be deleted here.
    if (!first || server->served.Add(first) != 0) {
        delete first;
        delete server;
        return nullptr;
    }
    if (table) {
        // The callbacks are copied one by one into a table of the server's own. A field added to
        // the struct needs its own assignment here, or it stays unset. Without a table, thumbnail
        // requests are answered 500.
        server->hostTable =
            static_cast<FileServerCallbackTable *>(MMemAlloc(kHeap, sizeof(FileServerCallbackTable)));
        if (!server->hostTable) {
            delete server;
            return nullptr;
        }
        server->hostTable->OnGetThumbnail = table->OnGetThumbnail;
    }
    return server;
}

HttpMediaServer::~HttpMediaServer()
{
    // The listener goes first because its tasks call back into this object and read the address,
    // the list and the table freed below.
    if (listener) {
        // The timer thread runs the listener's tasks under the stack lock.
        DlanAutoMutex guard(&g_pStackLock);
        delete listener;
        listener = nullptr;
    }
    MMemFree(kHeap, address);
    // The array holds bare pointers, so the strings are deleted one by one before RemoveAll drops
    // the entries.
    for (int32_t i = served.GetSize() - 1; i >= 0; --i)
        delete static_cast<UString *>(served.GetAt(i));
    served.RemoveAll();
    MMemFree(kHeap, hostTable);
}

// A listener survives a failed start as well as Stop, so a later call starts the same one again
// instead of making another.
int32_t HttpMediaServer::Start()
{
    // No start-time share rule: what is shared is what the stack hands out.
    if (!listener) {
        listener = new (std::nothrow) HttpEventListenerTask(this, static_cast<int32_t>(port));
        if (!listener)
            return 4;
        listener->SetThreadedSender(1);
    }
    int32_t result = listener->Start(nullptr, nullptr, 10);
    if (result != 0)
        return result;
    // The port is read back because the Host check and UrlToLocalPath compare against this field:
    // it has to be the port clients really connect to.
    port = static_cast<uint32_t>(listener->GetPort());
    return 0;
}

// Stops the listener but keeps the object, so GetListener still returns it. Without a listener
// this is a success.
int32_t HttpMediaServer::Stop()
{
    if (!listener)
        return 0;
    UPNP_LOG_DEBUG("stop m_pHttpEventListener");
    listener->Stop();
    return 0;
}

// Both allocations come before any lasting change, so running out of memory leaves the old address
// in force. Given A, then B, then A again, the list holds A and B once each and the URLs name A.
int32_t HttpMediaServer::ServeAddress(const char *addressText)
{
    if (!addressText)
        return 2;
    if (std::strcmp(address, addressText) == 0)
        return 0;
    size_t length = std::strlen(addressText);
    auto *moved = static_cast<char *>(MMemAlloc(kHeap, length + 1));
    if (!moved)
        return 4;
    std::memcpy(moved, addressText, length + 1);
    if (!IsServedAddress(addressText)) {
        UString *copy = UString::New(addressText);
        if (!copy || served.Add(copy) != 0) {
            delete copy;
            MMemFree(kHeap, moved);
            return 4;
        }
    }
    // Nothing can fail from here on. This frees the text GetAddress returned earlier, so that
    // pointer must not be kept across a call.
    MMemFree(kHeap, address);
    address = moved;
    UPNP_LOG_DEBUG("file server URLs now name %s", address);
    return 0;
}

// Compares the text, not the numeric address: two spellings of one address count as different.
bool HttpMediaServer::IsServedAddress(const char *text) const
{
    for (int32_t i = 0; i < served.GetSize(); ++i) {
        if (std::strcmp(TextOf(static_cast<const UString *>(served.GetAt(i))), text) == 0)
            return true;
    }
    return false;
}

int32_t HttpMediaServer::LocalPathToUrl(const UString &localPath, UString &url, int32_t withHost)
{
    return UrlOn(address, localPath, url, withHost);
}

// The URL is built in a local string and assigned last, so a path the share manager turns down
// leaves the caller's url as it was.
int32_t HttpMediaServer::UrlOn(const char *host, const UString &localPath, UString &url, int32_t withHost)
{
    UString urlPath;
    int32_t result = shareManager.GetUrlPath(localPath, urlPath);
    if (result != 0)
        return result;
    UString out;
    out.Construct("");
    if (withHost) {
        out.Append("http://");
        out.Append(host);
        out.Append(":");
        out.AppendUInt64(port);
    }
    if (out.AppendString(urlPath) != 0 || url.Assign(out) != 0)
        return UPNP_E_GENERAL;
    return 0;
}

// The port must match in each case; the host is compared only when the URL has one. The host is a
// reference into the parsed URL, which is therefore deleted last.
int32_t HttpMediaServer::UrlToLocalPath(const UString &url, UString &localPath)
{
    UUrl *parsed = url.c_str() ? UUrl::NewFromString(url.c_str(), 0, 0) : nullptr;
    if (!parsed)
        return 4;
    int32_t result = 0;
    const UString &host = parsed->GetHost();
    if (parsed->GetPort() != port || (host.c_str() && !IsServedAddress(host.c_str())))
        result = 2;
    else
        result = shareManager.GetLocalPath(parsed->GetPath(), localPath);
    delete parsed;
    return result;
}

int32_t HttpMediaServer::AddSharePath(const char *path)
{
    if (!path)
        return 2;
    PathRule *rule = PathRule::New(path);
    if (!rule)
        return 4;
    // The share manager owns the rule only when AddRule returns 0.
    int32_t result = shareManager.AddRule(rule);
    if (result != 0)
        delete rule;
    return result;
}

// Expects a target that is not empty. For "a&&b&&c" the cuts are 7, 4 and 1, so "a&&b&&c", "a&&b"
// and "a" are looked up in that order. Stopping at index 1 keeps an empty candidate from being
// tried. When none is admitted, the result is that of the shortest cut.
int32_t HttpMediaServer::TranslateTarget(const UString &target, UString &localPath, int32_t *thumbnailClass)
{
    // The host appends its renderer fields after "&&". A file name may hold
    // "&&" as well (its URL carries it escaped, but the request parser has
    // undone that), so each cut is tried from the longest target down, and
    // only what the allowlist admits is ever taken.
    std::vector<int32_t> cuts{target.GetSize()};
    for (int32_t i = target.GetSize() - 2; i >= 1; --i) {
        if (target.c_str()[i] == '&' && target.c_str()[i + 1] == '&')
            cuts.push_back(i);
    }
    int32_t result = ShareFileManager::kNotShared;
    for (int32_t cut : cuts) {
        UString candidate;
        candidate.ConstructN(target.c_str(), cut);
        int32_t mediaClass = MM_helper_GetThumbnail_Class_Ex(candidate);
        UPNP_LOG_DEBUG("after call MM_helper_GetThumbnail_Class_Ex, url is %s", TextOf(candidate));
        result = shareManager.GetLocalPath(candidate, localPath);
        // The thumbnail class reaches the caller only together with an admitted path, so a
        // rejected cut cannot leave its class behind.
        if (result == 0) {
            *thumbnailClass = mediaClass;
            UPNP_LOG_DEBUG("file path = %s", TextOf(localPath));
            return 0;
        }
    }
    return result;
}

// On 0 the caller owns the stream. On -1 the response already carries its error status and the
// caller has only to return.
int32_t HttpMediaServer::MakeThumbnailStream(int32_t thumbnailClass, const UString &localPath,
                                             UInputStream **stream, UHttpResponse *response)
{
    if (!hostTable || !hostTable->OnGetThumbnail) {
        Answer(response, 500, "server error");
        return -1;
    }
    void *data = nullptr;
    size_t length = 0;
    // The host must allocate the buffer with malloc, since it is released with free here. After a
    // nonzero result the buffer is not touched, so the host must not leave one behind.
    if (hostTable->OnGetThumbnail(thumbnailClass, TextOf(localPath), &data, &length) != 0) {
        Answer(response, 500, "server error");
        return -1;
    }
    if (!data || length == 0) {
        std::free(data);
        Answer(response, 404, "Not Found");
        return -1;
    }
    // The limit also keeps the length within int32_t for the cast below. Exactly 4194304 bytes
    // still pass; one more is refused.
    if (length > kMaxThumbnailBytes) {
        UPNP_LOG_ERROR("thumbnail of %zu bytes refused", length);
        std::free(data);
        Answer(response, 500, "server error");
        return -1;
    }
    *stream = UMemoryStream::NewCopy(data, static_cast<int32_t>(length));
    // The stream has its own copy, so the host's buffer goes whether or not the copy succeeded.
    std::free(data);
    if (!*stream) {
        Answer(response, 500, "File not found");
        return -1;
    }
    return 0;
}

// Looks up with find rather than the index operator, so asking about a path never adds an entry.
// An uncounted path reads as 0.
uint32_t HttpMediaServer::GetFetchCount(const UString &localPath) const
{
    if (!localPath.c_str())
        return 0;
    const auto found =
        fetchCounts.find(std::string(localPath.c_str(), static_cast<size_t>(localPath.GetSize())));
    return found == fetchCounts.end() ? 0 : found->second;
}

// Without a colon only the name is checked. With one, the number after the last colon must equal
// the port: with port 25554, "name:25554" can pass and "name:80" cannot.
bool HttpMediaServer::IsOwnHost(const char *hostHeader, const char *arrival) const
{
    if (!hostHeader)
        return true;
    UString there;
    UPtrArray ownAddresses;
    ownAddresses.Append(served);
    if (arrival && *arrival) {
        // The arrival address may be one the server was never given, so it joins the list for this
        // one check.
        there.Construct(arrival);
        ownAddresses.Add(&there);
    }
    bool ok = IsOwnHostHeader(hostHeader, ownAddresses);
    // These pointers are borrowed: the strings belong to the served list and to this stack frame.
    ownAddresses.RemoveAll();
    const char *colon = std::strrchr(hostHeader, ':');
    return ok && (!colon || std::strtoul(colon + 1, nullptr, 10) == port);
}

bool HttpMediaServer::IsServedPeer(const char *peer) const
{
    return IsPeerInServedSubnets(peer, served);
}

// An error code comes back only when no response could be made. Each refusal returns 0 with its
// status set in the response, which is stored before the first check so that it is there on all
// those paths.
int32_t HttpMediaServer::ProcessHttpRequest(UHttpRequest *request, UHttpRequestContext *context,
                                            UHttpResponse **response, Bundle *)
{
    if (!request || !response)
        return UPNP_E_GENERAL;
    UHttpResponse *r = UHttpResponse::New(200, "OK", "HTTP/1.1");
    if (!r)
        return UPNP_E_GENERAL;
    *response = r;
    // Without a context both stay null; the Host header can then only match a served address.
    const char *peer = context ? TextOf(context->GetRemoteAddr().GetIp()) : nullptr;
    const char *arrival = context ? TextOf(context->GetLocalAddr().GetIp()) : nullptr;
    if (!IsServedPeer(peer)) {
        UPNP_LOG_DEBUG("request from %s outside the served subnets, refused", peer ? peer : "");
        return Answer(r, 403, "Forbidden");
    }
    // A page of another site that had its name rebound to this address
    // must not read the shared files: the Host names us or the request goes.
    const UString *host = HeaderValue(request, "HOST");
    if (!IsOwnHost(host ? TextOf(*host) : nullptr, arrival)) {
        UPNP_LOG_DEBUG("request for a host that is not ours, refused");
        return Answer(r, 400, "Bad Request");
    }

    UString method;
    // Uppercased first, so "get" is accepted like "GET".
    request->GetMethod().ToUppercase(method);
    bool isGet = HeaderIs(&method, "GET");
    if (!isGet && !HeaderIs(&method, "HEAD"))
        return Answer(r, 412, "Precondition Failed");

    UString target;
    const UUrl &url = request->GetUrl();
    target.Construct(TextOf(url.GetPath()));
    // The URL parser split the target at the question mark, but the lookup needs it whole: path
    // "/x" and query "b=1" become "/x?b=1" again.
    if (url.HasQuery()) {
        target.Append("?");
        target.AppendString(url.GetQuery());
    }
    if (target.GetSize() == 0)
        return Answer(r, 400, "Bad Request");

    UString localPath;
    // Only a class above 0 asks for a thumbnail; 0 and below serve the file itself.
    int32_t thumbnailClass = -1;
    if (TranslateTarget(target, localPath, &thumbnailClass) != 0)
        return Answer(r, 404, "Not Found");

    UInputStream *stream = nullptr;
    const char *mime = nullptr;
    if (thumbnailClass > 0) {
        if (MakeThumbnailStream(thumbnailClass, localPath, &stream, r) != 0)
            return 0;
        // The host's bytes are a JPEG, whatever the media file is.
        mime = "image/jpeg";
    } else {
        UPNP_LOG_ERROR("The profile of the input file is already progressive downloading!");
        stream = UFileStream::Open(TextOf(localPath), 1);
        if (!stream)
            return Answer(r, 500, "File not found");
        mime = MediaItem::GetMimeType(TextOf(localPath));
    }
    // From here the stream is either attached or deleted.
    struct StreamOwner {
        // A reference to the local pointer, not a copy: each early return below deletes the
        // stream, and setting the local to null once it is attached disarms this.
        UInputStream *&stream;
        ~StreamOwner() { delete stream; }
    } owner{stream};

    UHttpHeaders &headers = r->GetHeaders();
    const UString *pragma = HeaderValue(request, "PRAGMA");
    int32_t dot = localPath.ReverseFindChar('.', 0, false);
    // Keeps the name up to and including the last dot and adds the new ending: "movie.vob" becomes
    // "movie.ifo".
    if (HeaderIs(pragma, "getIfoFileURI.dlna.org") && dot >= 0) {
        UString ifoPath;
        ifoPath.ConstructN(localPath.c_str(), dot + 1);
        ifoPath.Append("ifo");
        UString ifoUrl;
        // The address the request reached, which faces the peer; never
        // the Host header, which names whatever the client chose to write.
        const char *on = arrival && *arrival ? arrival : address;
        // Existence is tested first because UrlOn makes its path shared; a file that is not there
        // is neither announced nor shared.
        if (MFileExists(ifoPath.c_str()) && UrlOn(on, ifoPath, ifoUrl, 1) == 0) {
            UString value;
            value.Construct("ifoFileURI.dlna.org=\"");
            value.AppendString(ifoUrl);
            value.Append("\"");
            headers.SetHeader("PRAGMA", value.c_str(), 1);
        }
    }

    auto *entity = new (std::nothrow) UHttpEntity();
    if (!entity || entity->Construct(headers) != 0) {
        delete entity;
        return Answer(r, 500, "Internal Server Error");
    }
    struct EntityOwner {
        UHttpEntity *entity;
        ~EntityOwner() { delete entity; }
    } entityOwner{entity};
    entity->SetContentType(mime);

    const UString *features = HeaderValue(request, "getcontentFeatures.dlna.org");
    if (features) {
        if (!HeaderIs(features, "1"))
            return Answer(r, 400, "Bad Request");
        headers.SetHeader("contentFeatures.dlna.org", GetDlnaFieldsFromMime(mime), 1);
    }
    // Follows the type of what is sent, not of the file: the thumbnail of a video is image/jpeg,
    // so it takes the rules for other files and "Interactive" by default.
    bool audioVideo = HttpHelper::IsAudioMime(mime) || HttpHelper::IsVideoMime(mime);
    for (const DlnaRefusal &rule : kDlnaRefusals) {
        // A play speed header passes for a video but gives a JPEG 400; a time seek range gives
        // either one 406.
        if ((audioVideo ? rule.ofAudioVideo : rule.ofOther) && HeaderValue(request, rule.header))
            return Answer(r, rule.status, rule.reason);
    }

    const UString *mode = HeaderValue(request, "transferMode.dlna.org");
    const char *modeOut = nullptr;
    if (!mode) {
        modeOut = audioVideo ? "Streaming" : "Interactive";
    } else {
        for (const TransferModeRule &rule : kTransferModes) {
            if (!HeaderIs(mode, rule.mode))
                continue;
            if (!(audioVideo ? rule.forAudioVideo : rule.forOther))
                return Answer(r, 406, "Not Acceptable");
            modeOut = rule.mode;
            break;
        }
    }
    if (modeOut)
        headers.SetHeader("transferMode.dlna.org", modeOut, 1);
    if (HttpHelper::IsAudioMime(mime))
        headers.SetHeader("scmsFlag.dlna.org", "10", 1);

    uint64_t unsignedSize = 0;
    stream->GetSize(&unsignedSize);
    // Signed, because the range steps below use negative values for a bound that was not given.
    auto size = static_cast<int64_t>(unsignedSize);

    const UString *seekRange = HeaderValue(request, "getAvailableSeekRange.dlna.org");
    if (seekRange) {
        if (!HeaderIs(seekRange, "1"))
            return Answer(r, 400, "Bad Request");
        // An empty file has no byte to seek to: the header is left out.
        if (size > 0) {
            UString value;
            value.Construct("1 bytes=0-");
            // The last position is inclusive: 1000 bytes give "1 bytes=0-999".
            value.AppendInt64(size - 1);
            headers.SetHeader("availableSeekRange.dlna.org", value.c_str(), 1);
        }
    }

    bool http11 = request->GetVersion().Find("HTTP/1.1", 0, false) >= 0;
    int64_t start = -1;
    int64_t end = -1;
    // A nonzero result means there is no range to apply, and the whole file is answered with
    // status 200.
    if (HttpHelper::GetBytesRange(*request, &start, &end) != 0) {
        // An empty file has no last byte: size - 1 would turn into a huge unsigned number.
        if (isGet && size > 0)
            entity->SetRange(0, static_cast<uint64_t>(size - 1), static_cast<uint64_t>(size));
        if (http11)
            entity->SetContentLength(static_cast<uint64_t>(size));
    } else {
        UPNP_LOG_FATAL("seek start = %llu", static_cast<unsigned long long>(start));
        UPNP_LOG_FATAL("seek end = %llu", static_cast<unsigned long long>(end));
        UPNP_LOG_FATAL("file size = %llu", static_cast<unsigned long long>(size));
        // For 1000 bytes, 200-5000 is cut to 200-999, while a start of 1000 gets 416. With the end
        // cut first, the later start > end test only catches reversed ranges such as 9-3. An empty
        // file gets 416 for a start of 0.
        if (end >= size)
            end = size - 1;
        if (start >= size)
            return Answer(r, 416, "Requested Range Not Satisfiable");
        if (start < 0)
            return Answer(r, 400, "Bad Request");
        if (end >= 0 && start > end)
            return Answer(r, 400, "Bad Request");
        // A range that spells out the whole file, 0-999 of 1000, stays a 200 and needs no seek.
        // With the end left open, even a start of 0 becomes a 206.
        if (!(start == 0 && end == size - 1)) {
            r->SetStatus(206, "Partial Content", "HTTP/1.1");
            if (stream->Seek64(static_cast<uint64_t>(start)) != 0)
                return Answer(r, 500, "Internal Server Error");
        }
        // An open end is filled in only after the status was chosen, so 500 onwards in 1000 bytes
        // becomes 500-999.
        if (end < 0)
            end = size - 1;
        entity->SetRange(static_cast<uint64_t>(start), static_cast<uint64_t>(end),
                         static_cast<uint64_t>(size));
        // Both ends are inclusive, hence the 1: 200-999 is 800 bytes.
        if (http11)
            entity->SetContentLength(static_cast<uint64_t>(end - start + 1));
    }

    // A HEAD has the same headers but no body; its stream is deleted by the owner on return.
    if (isGet) {
        entity->SetContentStream(stream);
        // The entity now has the stream. Nothing between here and SetEntity may return early.
        stream = nullptr;
        // Counts requests, not complete downloads: a renderer that reads one file in three ranges
        // adds three.
        if (thumbnailClass <= 0 && shareManager.WasHandedOut(localPath) != 0) {
            try {
                uint32_t &count =
                    fetchCounts[std::string(localPath.c_str(), static_cast<size_t>(localPath.GetSize()))];
                // Stops at the maximum instead of wrapping to 0, which would read as never
                // fetched.
                if (count != UINT32_MAX)
                    ++count;
            } catch (const std::bad_alloc &) {
                // An uncounted fetch only makes the host push once more.
            }
        }
    }
    r->SetEntity(entity);
    // The response has the entity now, so the guard must let go of it.
    entityOwner.entity = nullptr;
    headers.SetHeader("Accept-Ranges", "bytes", 1);
    return 0;
}
