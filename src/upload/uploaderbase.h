// CUploaderBase: what every uploader shares. It takes the request, works out
// the protocol info under which the file is offered to the server, checks the
// server against the file (upload capability of the file's kind, a matching
// protocol, the target container), builds the item for CreateObject and sends
// the two requests of an upload through the media-server control point.
//
// Every text is UTF-8. Results: 0, or -10200 general failure, -10201 missing
// argument, -10205 the container is not the server's any-container (and the
// bodies that a concrete uploader replaces), -10213 the server does not take
// this file.
#ifndef UPLOAD_UPLOADERBASE_H
#define UPLOAD_UPLOADERBASE_H

#include <cstdint>

#include "baseutility/upnpbase.h"
#include "baseutility/upnpresult.h"
#include "baseutility/ustring.h"
#include "upnp/actionresponselistener.h"

class CUploadListener;
class CUploadManager;
class CUploaderPost;
class MediaItem;
class UHttpRequest;
class UHttpResponse;

// States of an uploader (m_nState).
enum : uint32_t {
    UPLOADER_STATE_IDLE = 0,
    UPLOADER_STATE_FINISH = 1,
    UPLOADER_STATE_FAIL = 2,
    UP_FSM_STATE_0 = 3,
    UP_FSM_STATE_GETPINFO = 4,
    UP_FSM_STATE_GETPINFO_END = 5,
    UP_FSM_STATE_CREATEOBJECT = 6,
    UP_FSM_STATE_CREATEOBJECT_END = 7,
    UP_FSM_STATE_POST = 8,
};

class CUploaderBase : public CActionResponseListener, public virtual CUPnpBase
{
public:
    static constexpr char kAnyContainer[] = "DLNA.ORG_AnyContainer";

    CUploaderBase() = default;
    // Deletes the transfer when there is one.
    ~CUploaderBase() override;
    CUploaderBase(const CUploaderBase &) = delete;
    CUploaderBase &operator=(const CUploaderBase &) = delete;

    virtual int32_t UploadFile(const char *serverUdn, const char *parentId, const char *filePath,
                               const char *title);
    virtual int32_t UploadCancel() { return UPNP_E_NOT_SUPPORTED; }
    virtual int32_t ProcessResponse(int32_t /*result*/, UHttpRequest * /*request*/,
                                    UHttpResponse * /*response*/, CUploaderBase * /*owner*/)
    {
        return 0;
    }
    virtual int32_t GetProgress(uint64_t * /*total*/, uint64_t * /*sent*/) { return UPNP_E_NOT_SUPPORTED; }
    virtual uint32_t GetState() const { return m_nState; }
    virtual void SetState(uint32_t state) { m_nState = state; }
    virtual int32_t PreparePinfo(const char *filePath);
    // 1 when the server's protocol entry takes the file's protocol info (which
    // may then be revised into m_strPinfo), else 0.
    virtual int32_t MatchAndReviseProtocol(const char *serverEntry, const char *ownPinfo);
    virtual int32_t ProtocolInfoCapabilityCheck(const char *serverList, const char *filePath);
    virtual int32_t DeviceCapabilityCheck(const char *serverUdn, const char *filePath);
    virtual int32_t ObjectCapabilityCheck(const char *parentId, const char *filePath);
    virtual int32_t UpCapabilityCheck(const char *serverUdn, const char *parentId, const char *filePath);
    // A new item that the caller deletes, or null.
    virtual MediaItem *PrepareCreateObjectParam(const char *serverUdn, const char *parentId,
                                                const char *title, const char *filePath);
    virtual int32_t UpCreateObject(const char *serverUdn, const char *parentId, const char *title,
                                   const char *filePath, int32_t cookie, CActionResponseListener *listener);
    virtual int32_t UpGetProtocolInfo(const char *serverUdn, int32_t cookie,
                                      CActionResponseListener *listener);
    virtual void Delete() { delete this; }

    // m_strPinfo becomes the text up to its last ':' followed by "*".
    int32_t ReviseProtocol(const char *protocolInfo);
    // The awaited answer will not come (the control point went): the upload
    // fails at its next run instead of waiting for ever.
    void FailAwaitedAnswer();

    CUploadManager *m_pUploadManager = nullptr;
    CUploadListener *m_pListener = nullptr;
    CUploaderPost *m_pUploaderPost = nullptr;
    uint32_t m_nState = UPLOADER_STATE_IDLE;
    uint32_t m_nId = 0;
    // The host's value is a pointer-sized word here and goes back whole.
    uintptr_t m_nUserData = 0;
    uint32_t m_nType = 0;
    UString m_strFilePath;
    UString m_strTitle;
    UString m_strParentId;
    UString m_strDmsId;
    UString m_strServerPinfo;
    UString m_strImportUri;
    UString m_strPinfo;
    UString m_strIfoFilePath;
    UString m_strIfoImportUri;
    uint32_t m_bIfoPending = 0;
};

#endif
