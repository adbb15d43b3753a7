// The embedded media server's device: its three services, its icons, the
// answers to their actions, and the host's approval of remote browses. Also
// the DIDL-Lite objects of local media files, which the answers and the host
// (the document of a file it sends to a renderer) share.
//
// Lock order: the global stack lock, then the HTTP server's lock, then the
// server's own lock. Every request reaches the server under the first two;
// the server's lock guards the pending approvals. A waiting connection is
// woken (which takes the HTTP server's lock) only after the server's lock
// has been left.
#ifndef UPNP_SERVERDELEGATE_H
#define UPNP_SERVERDELEGATE_H

#include <cstdint>

#include "baseutility/uptrarray.h"
#include "baseutility/usekernelobject.h"
#include "baseutility/ustring.h"
#include "baseutility/utaskmanager.h"
#include "platform_dependence/posix/mediamanagerhelper_posix.h"
#include "upnp/device/deviceinst.h"
#include "upnp/mediaitem.h"
#include "upnp/device/servermaster.h"

class Action;
class HttpMediaServer;
class MasterBrowseRequestTask;

class ServerDelegate : public DeviceInst, public UseKernelObject
{
public:
    static constexpr char kDescriptionPath[] = "/DeviceDescription.xml";
    static constexpr char kDeviceType[] = "urn:schemas-upnp-org:device:MediaServer:1";

    ServerDelegate(const char *friendlyName, const char *udn, uint16_t port, int32_t flag);
    ~ServerDelegate() override;

    // A new container or item (the caller deletes it), or null. With a file
    // server the item gets one resource with the file's URL (the path
    // becomes shared) and the thumbnail URL as album art; the URL names
    // host when one is given, else the file server's address.
    static MediaObject *BuildMediaObject(const MediaRecord *record, HttpMediaServer *fileServer,
                                         const char *host = nullptr);
    // A new string with the DIDL-Lite document of the file, or null for a
    // path of no media class or on any failure.
    static UString *GetDidl(const UString &path, HttpMediaServer *fileServer);

    // kind 0 BrowseMetadata, 1 BrowseDirectChildren (the flag begins with
    // either, case ignored); -10200 otherwise.
    static int32_t GetBrowseFlag(const char *text, int32_t &kind);

    int32_t SetupServices(DeviceData *device) override;
    int32_t OnAction(Action *action, UHttpRequestContext *peer, Bundle *holder) override;
    int32_t SetupIcons() override;
    // The base serves the SCPDs of the listed services only; the registrar,
    // listed for consoles alone, needs its own.
    int32_t SetupDevice() override;

    virtual int32_t OnGetCurrentConnectionIDs(Action *action, UHttpRequestContext *peer);
    virtual int32_t OnGetProtocolInfo(Action *action, UHttpRequestContext *peer);
    virtual int32_t OnGetCurrentConnectionInfo(Action *action, UHttpRequestContext *peer);
    virtual int32_t OnGetSortCapabilities(Action *action, UHttpRequestContext *peer);
    virtual int32_t OnGetSearchCapabilities(Action *action, UHttpRequestContext *peer);
    virtual int32_t OnGetSystemUpdateID(Action *action, UHttpRequestContext *peer);
    virtual int32_t OnBrowse(Action *action, UHttpRequestContext *peer, Bundle *holder);
    // The answer of a Search.
    virtual int32_t OnSearch(Action *action, const UString &containerId, const UString &criteria,
                             const UString &sortCriteria, UHttpRequestContext *peer);
    // The entry of a Search.
    virtual int32_t OnSearch(Action *action, UHttpRequestContext *peer, Bundle *holder);
    virtual int32_t OnBrowseMetadata(Action *action, const UString &objectId, UHttpRequestContext *peer);
    virtual int32_t OnBrowseDirectChildren(Action *action, const UString &objectId,
                                           UHttpRequestContext *peer);

    int32_t ValidateBrowse(Action *action, UHttpRequestContext *peer, int32_t verdict);
    int32_t ValidateSearch(Action *action, UHttpRequestContext *peer, int32_t verdict);
    // kind 0 Browse, 1 Search. The validation's result, or -10903 while the
    // host has not decided.
    int32_t TryMasterBrowseRequest(int32_t kind, const UString &objectId, Action *action,
                                   UHttpRequestContext *peer, Bundle *holder);
    // The host's verdict for the waiting request with that handle; an
    // unknown handle is ignored, and so is the verdict 0 (no decision: the
    // request keeps waiting and the time-out still applies). 0. The caller
    // holds the global stack lock and not the server's lock.
    int32_t AnswerBrowseRequest(uint32_t handle, int32_t verdict);

    // Who is served: only hosts in the subnet of one of the server's working
    // addresses (the one it was started on and the stack's working list).
    // Anything else on the network never reaches the actions, the
    // description or the event subscriptions.
    bool IsServedPeer(const char *peerAddress) const;
    int32_t ProcessHttpRequest(UHttpRequest *request, UHttpRequestContext *context, UHttpResponse **response,
                               Bundle *resumeList) override;

    // The file server builds the items' URLs. Its three media folders and
    // the icon files become prefix rules of its share list while the server
    // runs; Stop takes exactly those rules away again.
    void SetFileServer(HttpMediaServer *server) { fileServer = server; }
    HttpMediaServer *GetFileServer() const { return fileServer; }
    int32_t AddShareRules();
    void RemoveShareRules();

    // Ends the waiting connections before their tasks: a connection that
    // goes lets its task go, which must still exist then.
    int32_t Stop() override;

protected:
    // Null when remote browses need no approval.
    void SetMaster(ServerMaster *m) { master = m; }

private:
    friend class MasterBrowseRequestTask;

    // Reads Filter, StartingIndex and RequestedCount and checks them; the
    // first steps of the three answers.
    int32_t ReadPaging(Action *action, const char *logPrefix, UString &filter, uint32_t &start,
                       int32_t &count);
    // Writes Result from the first `written` records, and the four
    // out-arguments (NumberReturned is `count`).
    // The resources' URLs name host, the address the request arrived on.
    int32_t AnswerRecords(Action *action, const UString &filter, const char *browsedId, bool forWmc,
                          MediaRecord *records, int32_t written, int32_t count, int32_t total,
                          const char *host);
    int32_t Validate(int32_t kind, Action *action, UHttpRequestContext *peer, int32_t verdict);

    HttpMediaServer *fileServer = nullptr;
    ServerMaster *master = nullptr;
    UPtrArray pending;
    uint32_t updateId = 0;
    uint32_t nextHandle = 0;
    UTaskManager browseTasks;
    UPtrArray shareRules;
    UseKernelObject *lock = this;
};

#endif
