// The upload registry and the object the component keeps while the uploader
// is enabled.
//
// CUploadManager hands out uploaders with ids 1, 2, ... that are never reused
// and owns them until they leave through RemoveUploader. An uploader removed
// while an action answer is still due stays alive until that answer arrives;
// the registry keeps such uploaders aside so that nothing outlives it.
//
// Threads: the registry has no lock of its own. Its callers hold the global
// stack lock: the timer thread always does, and the function-table slots take
// it around every call.
#ifndef UPLOAD_UPLOADMANAGER_H
#define UPLOAD_UPLOADMANAGER_H

#include <cstdint>

#include "baseutility/upnpbase.h"
#include "baseutility/uptrarray.h"
#include "upnp/servercontrollerdelegate.h"

class CUploaderBase;

enum : uint32_t { UPLOADER_TYPE_NORMAL = 1 };

// Result states handed to the host.
enum : uint32_t {
    UPLOAD_RESULT_OK = 0,
    UPLOAD_RESULT_FAILED = 1,
    UPLOAD_RESULT_REFUSED = 2,
};

class CUploadListener
{
public:
    virtual ~CUploadListener() = default;
    virtual int32_t OnUploadResult(uint32_t uploaderId, uint32_t resultState, uintptr_t userData) = 0;
};

class CUploadManager : public virtual CUPnpBase, public MServerControllerWatcher
{
public:
    // How long a POST may wait in silence for the server's interim and final
    // answers: a server that accepts the connection and never answers would
    // otherwise hold the upload (and its open file) for ever.
    static constexpr uint32_t kDefaultPostAnswerLimitMs = 30000;

    CUploadManager(ServerControllerDelegate *mscp, CUploadListener *listener);
    // Cancels and destroys every uploader it still has, those whose last
    // answer is awaited included: their listener goes with the registry.
    ~CUploadManager() override;
    CUploadManager(const CUploadManager &) = delete;
    CUploadManager &operator=(const CUploadManager &) = delete;

    CUploaderBase *GetUploader(uint32_t type);
    int32_t RemoveUploader(uint32_t id);
    CUploaderBase *GetUploaderById(uint32_t id, int32_t *index);
    int32_t GetUploadProgress(uint32_t id, uint64_t *total, uint64_t *sent);
    int32_t IsSupportUploader(const char *serverUdn);
    ServerControllerDelegate *GetMscp() const { return m_pMscp; }
    int32_t GetCount() const { return m_Uploaders.GetSize(); }

    void SetPostAnswerLimit(uint32_t ms) { m_nPostAnswerLimitMs = ms; }
    uint32_t GetPostAnswerLimit() const { return m_nPostAnswerLimitMs; }

    // An uploader deleted while an answer is awaited; it leaves with Forget
    // when it is finally destroyed.
    void KeepUntilAnswered(CUploaderBase *uploader);
    void Forget(CUploaderBase *uploader);
    int32_t GetAwaitingCount() const { return m_Awaiting.GetSize(); }

    // The media-server control point is going: answers still due will not
    // come. Uploads waiting for one fail at their next run; the others go on
    // as far as they can without it.
    void OnServerControllerGone(ServerControllerDelegate *delegate) override;

protected:
    void DestroyAll();

    ServerControllerDelegate *m_pMscp;
    CUploadListener *m_pListener;
    UPtrArray m_Uploaders;
    uint32_t m_nNextId = 1;
    UPtrArray m_Awaiting;
    uint32_t m_nPostAnswerLimitMs = kDefaultPostAnswerLimitMs;
};

#endif
