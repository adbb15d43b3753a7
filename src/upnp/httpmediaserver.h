// The file server: the HTTP server from which renderers fetch the files the
// host shows on them, with the DLNA streaming headers, byte ranges and
// thumbnails made by the host. It is the request handler of one listener
// task, which owns the sockets and streams each body from the file while it
// is sent, so memory stays flat whatever the file size.
//
// Only what the share allowlist admits (ShareFileManager::IsShared) is ever
// opened; everything else is answered 404.
//
// A PC may reach its renderers through several of its addresses, one per
// subnet. The listener takes connections on all of them, and the server
// serves each address it was given: its URLs name the address given last
// (the one facing the renderer the host shows on), while URLs handed out
// for an earlier one keep working.
#ifndef UPNP_HTTPMEDIASERVER_H
#define UPNP_HTTPMEDIASERVER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "baseutility/uptrarray.h"
#include "baseutility/ustring.h"
#include "upnp/fileserver/fileservercallbacks.h"
#include "upnp/httpserver/httpeventlistenertask.h"
#include "upnp/sharefilemanager.h"

class HttpMediaServer : public MHttpEventListener
{
public:
    static constexpr uint32_t kDefaultPort = 25554;
    // A thumbnail is held in memory while it is sent; a bigger one is no
    // thumbnail and is refused rather than copied.
    static constexpr size_t kMaxThumbnailBytes = 4u * 1024 * 1024;

    // Null for a null address or when memory runs out.
    static HttpMediaServer *Create(const char *address, const FileServerCallbackTable *hostTable,
                                   uint32_t port);
    ~HttpMediaServer() override;
    HttpMediaServer(const HttpMediaServer &) = delete;
    HttpMediaServer &operator=(const HttpMediaServer &) = delete;

    // Creates and starts the listener; the port becomes the bound one. 4 when
    // the listener cannot be made, else the listener's start code.
    int32_t Start();
    int32_t Stop();
    // Serves address too and names it in the URLs made from now on; 2 for
    // null, 4 out of memory (nothing changes then). Under the stack lock.
    int32_t ServeAddress(const char *address);

    int32_t ProcessHttpRequest(UHttpRequest *request, UHttpRequestContext *context, UHttpResponse **response,
                               Bundle *resumeList) override;

    // The URL of a local file ("http://address:port/hex.tail" with
    // withHost, else the path alone). The path becomes shared.
    int32_t LocalPathToUrl(const UString &localPath, UString &url, int32_t withHost);
    // The same URL on the given address of ours: the one a client's request
    // arrived on, which that client can reach.
    int32_t UrlOn(const char *host, const UString &localPath, UString &url, int32_t withHost);
    // The local path a URL of this server names: 4 when it is no URL, 2 when
    // it names another host (none of the served addresses) or port, else
    // ShareFileManager::GetLocalPath.
    int32_t UrlToLocalPath(const UString &url, UString &localPath);
    // A prefix rule for the path; 2 for null, 4 out of memory.
    int32_t AddSharePath(const char *path);

    // The address the URLs name.
    const char *GetAddress() const { return address; }
    uint32_t GetPort() const { return port; }
    ShareFileManager &GetShareFileManager() { return shareManager; }
    // Null before Start.
    HttpEventListenerTask *GetListener() const { return listener; }

    // GETs answered with the body of a file the stack handed out a URL for,
    // counted per local path (thumbnails and HEADs are no fetch). Called
    // under the stack lock, as requests are served.
    uint32_t GetFetchCount(const UString &localPath) const;

    // The Host check: none, or one of our addresses (one the server serves,
    // or the one the request arrived on) with no port or ours.
    bool IsOwnHost(const char *hostHeader, const char *arrival) const;
    // The peers served, as the media server serves them: those in the
    // subnet of an address the server serves or of a working address.
    bool IsServedPeer(const char *peer) const;

private:
    HttpMediaServer() = default;

    bool IsServedAddress(const char *text) const;

    int32_t TranslateTarget(const UString &target, UString &localPath, int32_t *thumbnailClass);
    int32_t MakeThumbnailStream(int32_t thumbnailClass, const UString &localPath, UInputStream **stream,
                                UHttpResponse *response);

    char *address = nullptr;
    // Every address given, in order, each once (owned UStrings).
    UPtrArray served;
    uint32_t port = 0;
    HttpEventListenerTask *listener = nullptr;
    ShareFileManager shareManager;
    // Only paths of handed-out URLs are counted, so the map grows no larger
    // than what the host pushed, whatever peers request.
    std::unordered_map<std::string, uint32_t> fetchCounts;
    FileServerCallbackTable *hostTable = nullptr;
};

#endif
