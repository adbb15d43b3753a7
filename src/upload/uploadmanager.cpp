/*
 * Creates uploaders, finds them by id and ends them, holding the running ones in m_Uploaders and
 * those whose action answer is still due in m_Awaiting. GetUploader adds to the first list;
 * RemoveUploader takes an entry out and leaves its destruction to the uploader, which can be
 * parked through KeepUntilAnswered and struck off through Forget. When the control-point delegate
 * goes, OnServerControllerGone cuts the ties to it, and DestroyAll frees whatever remains in both
 * lists.
 */
#include "upload/uploadmanager.h"

#include <cstring>
#include <new>

#include "baseutility/logprinter.h"
#include "baseutility/upnpresult.h"
#include "runtime/mmemory.h"
#include "timer/threadtimer.h"
#include "upload/uploader.h"
#include "upload/uploaderbase.h"

// ----------------------------------------------------------- CUploadManager

CUploadManager::CUploadManager(ServerControllerDelegate *mscp, CUploadListener *listener)
    : m_pMscp(mscp), m_pListener(listener)
{
    if (m_pMscp)
        m_pMscp->SetWatcher(this);
}

CUploadManager::~CUploadManager()
{
    // The uploaders go while the delegate is still set, because DestroyAll needs it to redirect
    // answers; only then does the registry stop watching it.
    DestroyAll();
    if (m_pMscp)
        m_pMscp->SetWatcher(nullptr);
}

void CUploadManager::DestroyAll()
{
    DlanAutoMutex global(&g_pStackLock);
    for (int32_t i = m_Uploaders.GetSize() - 1; i >= 0; --i) {
        auto *uploader = static_cast<CUploaderBase *>(m_Uploaders.GetAt(i));
        // Taken off the list before the delete, so nothing run by the cancel or the destructor can
        // find it by id.
        m_Uploaders.RemoveAt(i, 1);
        // A cancel that has to wait for an answer cannot wait here: the
        // answer is pointed elsewhere and the uploader goes now.
        if (uploader->UploadCancel() == UPNP_E_CONTINUE && m_pMscp)
            m_pMscp->ForgetListener(uploader);
        delete uploader;
    }
    for (int32_t i = m_Awaiting.GetSize() - 1; i >= 0; --i) {
        auto *uploader = static_cast<CUploaderBase *>(m_Awaiting.GetAt(i));
        m_Awaiting.RemoveAt(i, 1);
        if (m_pMscp)
            m_pMscp->ForgetListener(uploader);
        delete uploader;
    }
}

CUploaderBase *CUploadManager::GetUploader(uint32_t type)
{
    if (!m_pMscp)
        return nullptr;
    CUploaderBase *uploader = nullptr;
    if (type == UPLOADER_TYPE_NORMAL) {
        UPNP_LOG_INFO("ENTER CUploadManager::GetUploader   UPLOADER_TYPE_NORMAL");
        uploader = new (std::nothrow) CUploader();
    }
    if (!uploader)
        return nullptr;
    uploader->m_pUploadManager = this;
    uploader->m_pListener = m_pListener;
    uploader->m_nType = type;
    uploader->m_nId = m_nNextId;
    // The id is used up only when the uploader is listed: a failed Add frees the uploader and the
    // next one gets the same number.
    if (m_Uploaders.Add(uploader) != 0) {
        delete uploader;
        return nullptr;
    }
    ++m_nNextId;
    return uploader;
}

CUploaderBase *CUploadManager::GetUploaderById(uint32_t id, int32_t *index)
{
    for (int32_t i = 0; i < m_Uploaders.GetSize(); ++i) {
        auto *uploader = static_cast<CUploaderBase *>(m_Uploaders.GetAt(i));
        if (uploader && uploader->m_nId == id) {
            if (index)
                *index = i;
            return uploader;
        }
    }
    return nullptr;
}

int32_t CUploadManager::RemoveUploader(uint32_t id)
{
    int32_t index = -1;
    CUploaderBase *uploader = GetUploaderById(id, &index);
    if (!uploader)
        return UPNP_E_GENERAL;
    // Off the list first: from here GetUploaderById and a second RemoveUploader no longer find it.
    m_Uploaders.RemoveAt(index, 1);
    uploader->UploadCancel();
    uploader->Delete();
    return 0;
}

int32_t CUploadManager::GetUploadProgress(uint32_t id, uint64_t *total, uint64_t *sent)
{
    CUploaderBase *uploader = GetUploaderById(id, nullptr);
    if (!uploader)
        return UPNP_E_GENERAL;
    return uploader->GetProgress(total, sent);
}

int32_t CUploadManager::IsSupportUploader(const char *serverUdn)
{
    if (!m_pMscp)
        return 0;
    return m_pMscp->IsSupportCreateObject(serverUdn);
}

void CUploadManager::KeepUntilAnswered(CUploaderBase *uploader)
{
    if (uploader)
        m_Awaiting.Add(uploader);
}

void CUploadManager::Forget(CUploaderBase *uploader)
{
    // Walks backwards so that a removal shifts only entries already checked; an uploader not
    // listed is no error.
    for (int32_t i = m_Awaiting.GetSize() - 1; i >= 0; --i) {
        if (m_Awaiting.GetAt(i) == uploader)
            m_Awaiting.RemoveAt(i, 1);
    }
}

void CUploadManager::OnServerControllerGone(ServerControllerDelegate *delegate)
{
    if (delegate != m_pMscp)
        return;
    for (int32_t i = 0; i < m_Uploaders.GetSize(); ++i) {
        auto *uploader = static_cast<CUploaderBase *>(m_Uploaders.GetAt(i));
        delegate->ForgetListener(uploader);
        // The uploader stays listed and owned here; only its wait for the answer is ended.
        uploader->FailAwaitedAnswer();
    }
    for (int32_t i = m_Awaiting.GetSize() - 1; i >= 0; --i) {
        auto *uploader = static_cast<CUploaderBase *>(m_Awaiting.GetAt(i));
        m_Awaiting.RemoveAt(i, 1);
        delegate->ForgetListener(uploader);
        delete uploader;
    }
    // With this cleared, GetUploader hands out nothing more and the destructor leaves the delegate
    // alone.
    m_pMscp = nullptr;
}
