/*
 * Drives one upload as a chain of states: DoRun starts a step and leaves a waiting state behind,
 * and the step's answer sets the next state and asks for another run. Action answers arrive
 * through the OnListen methods, the end of a transfer through ProcessResponse. A pending IFO file
 * takes the post step through the chain once more. A cancel takes effect at once unless an action
 * answer is still due; that action was given this object as its listener, so the object must
 * outlive it.
 */
#include "upload/uploader.h"

#include <cstring>
#include <new>

#include "baseutility/logprinter.h"
#include "baseutility/upnpresult.h"
#include "upload/importuricheck.h"
#include "upload/uploaderpost.h"
#include "upload/uploadmanager.h"
#include "upnp/description/action.h"
#include "upnp/description/device.h"
#include "upnp/didl.h"
#include "upnp/mediaitem.h"

namespace
{

// In DoRun a refusal can come only as the code of a call that starts a step; a failed answer is
// passed on as UPNP_E_GENERAL and so ends up as UPLOAD_RESULT_FAILED.
uint32_t ResultStateOf(int32_t code)
{
    if (code == 0)
        return UPLOAD_RESULT_OK;
    return code == UPNP_E_PEER_CAPABILITY ? UPLOAD_RESULT_REFUSED : UPLOAD_RESULT_FAILED;
}

} // namespace

CUploader::~CUploader()
{
    // Stopped in this body, while DoRun is still this class's and the members it uses still exist.
    UTask::Stop();
}

int32_t CUploader::UploadFile(const char *serverUdn, const char *parentId, const char *filePath,
                              const char *title)
{
    const int32_t rc = CUploaderBase::UploadFile(serverUdn, parentId, filePath, title);
    if (rc != 0)
        return rc;
    // Set before the task starts, so that its first run finds a step to do.
    SetState(UP_FSM_STATE_0);
    UTask::Start(nullptr, nullptr, 50);
    // Each step goes on as soon as the one before it is over, not at the
    // next pass (the answers and the post ask for the run).
    RunSoon();
    return 0;
}

int32_t CUploader::DoRun()
{
    switch (GetState()) {
    case UPLOADER_STATE_FINISH:
        UPNP_LOG_INFO("CUploader::DoRun  UPLOADER_STATE_FINISH");
        // With an IFO file the states go CREATEOBJECT_END, POST, FINISH, then CREATEOBJECT_END
        // again with the flag cleared, so the second post takes the file itself and only the
        // second FINISH is reported.
        if (m_bIfoPending) {
            SetState(UP_FSM_STATE_CREATEOBJECT_END);
            m_bIfoPending = 0;
            RunSoon();
            return 0;
        }
        NotifyResult(0);
        return 0;
    case UPLOADER_STATE_FAIL:
        UPNP_LOG_INFO("CUploader::DoRun  UPLOADER_STATE_FAIL");
        if (m_bIfoPending) {
            // A failed IFO post is passed over: the file itself goes next.
            SetState(UP_FSM_STATE_CREATEOBJECT_END);
            m_bIfoPending = 0;
            RunSoon();
            return 0;
        }
        NotifyResult(UPNP_E_GENERAL);
        return 0;
    case UP_FSM_STATE_0: {
        UPNP_LOG_INFO("CUploader::DoRun  UP_FSM_STATE_0");
        // The waiting state is set before the call, so a state set by an answer arriving during
        // the call would not be overwritten.
        SetState(UP_FSM_STATE_GETPINFO);
        const int32_t rc = UpGetProtocolInfo(TextOf(m_strDmsId), static_cast<int32_t>(m_nId), this);
        if (rc != 0) {
            // Put back before the report, because the listener may destroy this object.
            SetState(UP_FSM_STATE_0);
            NotifyResult(rc);
        }
        return 0;
    }
    case UP_FSM_STATE_GETPINFO_END: {
        UPNP_LOG_INFO("CUploader::DoRun  UP_FSM_STATE_GETPINFO_END");
        SetState(UP_FSM_STATE_CREATEOBJECT);
        const int32_t rc = UpCreateObject(TextOf(m_strDmsId), TextOf(m_strParentId), TextOf(m_strTitle),
                                          TextOf(m_strFilePath), static_cast<int32_t>(m_nId), this);
        if (rc != 0) {
            SetState(UP_FSM_STATE_GETPINFO_END);
            NotifyResult(rc);
        }
        return 0;
    }
    case UP_FSM_STATE_CREATEOBJECT_END: {
        UPNP_LOG_INFO("CUploader::DoRun  UP_FSM_STATE_CREATEOBJECT_END");
        SetState(UP_FSM_STATE_POST);
        const int32_t rc = m_bIfoPending ? StartPost(m_strIfoImportUri, m_strIfoFilePath)
                                         : StartPost(m_strImportUri, m_strFilePath);
        if (rc != 0)
            NotifyResult(rc);
        return 0;
    }
    // Runs that come while an answer or a transfer is awaited do nothing; the callbacks move the
    // state on.
    default:
        return 0;
    }
}

void CUploader::NotifyResult(int32_t code)
{
    if (m_pListener)
        m_pListener->OnUploadResult(m_nId, ResultStateOf(code), m_nUserData);
}

int32_t CUploader::StartPost(const UString &url, const UString &filePath)
{
    // A previous transfer, such as the IFO file's, is still held here and must go before its
    // pointer is replaced.
    delete m_pUploaderPost;
    m_pUploaderPost = CUploaderPost::New(TextOf(url), TextOf(filePath), TextOf(m_strPinfo), this);
    if (!m_pUploaderPost)
        return UPNP_E_NO_MEMORY;
    if (m_pUploadManager)
        m_pUploaderPost->SetAnswerLimit(m_pUploadManager->GetPostAnswerLimit());
    if (m_pUploaderPost->Start(nullptr, nullptr, 20) != 0) {
        UPNP_LOG_DEBUG("construct file path failed\n");
        delete m_pUploaderPost;
        // Cleared so that GetProgress and DoCancel do not use the deleted transfer.
        m_pUploaderPost = nullptr;
        return UPNP_E_GENERAL;
    }
    // The connection opens now rather than at the post's first pass.
    m_pUploaderPost->RunSoon();
    return 0;
}

int32_t CUploader::ProcessResponse(int32_t result, UHttpRequest *, UHttpResponse *, CUploaderBase *)
{
    // Records the outcome only. The transfer is not deleted inside this call, and DoRun decides by
    // m_bIfoPending whether the file follows or the result is reported.
    SetState(result == 0 ? UPLOADER_STATE_FINISH : UPLOADER_STATE_FAIL);
    RunSoon();
    return 0;
}

int32_t CUploader::UploadCancel()
{
    switch (GetState()) {
    case UPLOADER_STATE_IDLE:
    case UPLOADER_STATE_FINISH:
    case UPLOADER_STATE_FAIL:
        return 0;
    default:
        break;
    }
    // A repeated cancel changes nothing; the first one is still waiting for its answer.
    if (m_bCancelPending)
        return UPNP_E_CONTINUE;
    if (GetState() == UP_FSM_STATE_GETPINFO || GetState() == UP_FSM_STATE_CREATEOBJECT) {
        m_bCancelPending = 1;
        return UPNP_E_CONTINUE;
    }
    DoCancel();
    return 0;
}

void CUploader::DoCancel()
{
    UTask::Stop();
    if (m_pUploaderPost) {
        m_pUploaderPost->Stop();
        delete m_pUploaderPost;
        m_pUploaderPost = nullptr;
    }
    SetState(UPLOADER_STATE_IDLE);
    // The object may be gone after this, so a caller must return without touching a member.
    if (m_bDeletePending) {
        if (m_pUploadManager)
            m_pUploadManager->Forget(this);
        delete this;
    }
}

void CUploader::Delete()
{
    UploadCancel();
    if (IsBusy()) {
        // Set only after UploadCancel: had it been set before, a cancel done at once would delete
        // the object in DoCancel and this method would go on using it.
        m_bDeletePending = 1;
        if (m_pUploadManager)
            m_pUploadManager->KeepUntilAnswered(this);
        return;
    }
    delete this;
}

int32_t CUploader::GetProgress(uint64_t *total, uint64_t *sent)
{
    if (!m_pUploaderPost) {
        // An upload under way that has not reached its post yet has no
        // progress to give, but it is there: answering as for an unknown id
        // would tell the host that it is gone.
        if (IsBusy())
            return UPNP_E_CONTINUE;
        UPNP_LOG_DEBUG("no uploader post");
        return UPNP_E_GENERAL;
    }
    // The figures are those of the transfer held now, so they start afresh when the file follows
    // its IFO file.
    return m_pUploaderPost->GetProgress(total, sent);
}

int32_t CUploader::OnListenGetProtocolInfo(int32_t result, Action *action, uint32_t, uint32_t)
{
    // Checked before the result, since a cancelled upload must not move on whatever the answer
    // says.
    if (m_bCancelPending) {
        DoCancel();
        return 0;
    }
    if (result != 0 || !action) {
        SetState(UPLOADER_STATE_FAIL);
    } else if (action->GetArgumentValue("Source", m_strServerPinfo) != 0) {
        UPNP_LOG_ERROR("refAction.GetArgumentValue failed");
        SetState(UPLOADER_STATE_FAIL);
    } else {
        SetState(UP_FSM_STATE_GETPINFO_END);
    }
    RunSoon();
    return 0;
}

int32_t CUploader::OnListenCreateObject(int32_t result, Action *action, uint32_t, uint32_t)
{
    if (m_bCancelPending) {
        DoCancel();
        return 0;
    }
    if (TakeCreatedItem(result, action) != 0) {
        SetState(UPLOADER_STATE_FAIL);
        RunSoon();
        return UPNP_E_GENERAL;
    }
    SetState(UP_FSM_STATE_CREATEOBJECT_END);
    RunSoon();
    return 0;
}

int32_t CUploader::TakeCreatedItem(int32_t result, Action *action)
{
    if (result != 0 || !action)
        return UPNP_E_GENERAL;
    UString objectId;
    UString didl;
    if (action->GetArgumentValue("ObjectID", objectId) != 0 ||
        action->GetArgumentValue("Result", didl) != 0 || didl.GetSize() == 0)
        return UPNP_E_GENERAL;
    UPtrArray objects;
    // From here on errors are kept in rc instead of returned, so that the parsed objects are
    // deleted below on every path.
    int32_t rc = Didl::FromDidl(TextOf(didl), objects, nullptr) == 0 ? 0 : UPNP_E_GENERAL;
    if (rc == 0 && objects.GetSize() == 0) {
        UPNP_LOG_ERROR("failed to extract item");
        rc = UPNP_E_GENERAL;
    } else if (rc == 0 && objects.GetSize() > 1) {
        UPNP_LOG_ERROR("more than one extracted item");
        rc = UPNP_E_GENERAL;
    }
    MediaObject *object = rc == 0 ? static_cast<MediaObject *>(objects.GetAt(0)) : nullptr;
    // Two ids differ only when both are set.
    if (object && object->m_strObjectID.GetSize() > 0 && objectId.GetSize() > 0 &&
        std::strcmp(TextOf(object->m_strObjectID), TextOf(objectId)) != 0)
        rc = UPNP_E_GENERAL;
    MediaItemResource *resource = rc == 0 ? object->GetResource(0) : nullptr;
    if (rc == 0 && !resource)
        rc = UPNP_E_GENERAL;
    // Copied into members now, because the resource is reached through an object that is deleted
    // below.
    if (rc == 0 && (m_strImportUri.Assign(resource->m_ImportUri) != 0 ||
                    (resource->m_strImportIfoFileUri.GetSize() > 0 &&
                     m_strIfoImportUri.Assign(resource->m_strImportIfoFileUri) != 0)))
        rc = UPNP_E_GENERAL;
    for (int32_t i = objects.GetSize() - 1; i >= 0; --i)
        delete static_cast<MediaObject *>(objects.GetAt(i));
    if (rc != 0)
        return rc;
    // The file goes only to the server itself. An absent URI is left to fail
    // at the post, as an absent IFO URI must (the file is posted after it).
    ServerControllerDelegate *mscp = m_pUploadManager ? m_pUploadManager->GetMscp() : nullptr;
    DeviceData *server = nullptr;
    // The server is looked up again by its id; if it can't be found, there is no host to compare
    // with and the answer counts as failed.
    if (!mscp || mscp->FindDevice(TextOf(m_strDmsId), &server) != 0 || !server)
        return UPNP_E_GENERAL;
    for (const UString *uri : {&m_strImportUri, &m_strIfoImportUri}) {
        if (uri->GetSize() > 0 && !ImportUriNamesServer(TextOf(uri), *server)) {
            UPNP_LOG_ERROR("import uri [%s] does not name the server's host", TextOf(uri));
            return UPNP_E_GENERAL;
        }
    }
    return 0;
}
