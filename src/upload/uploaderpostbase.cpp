/*
 * Passes the end of an HTTP exchange, answer or error, to the uploader under the client lock.
 */
#include "upload/uploaderpostbase.h"

#include "baseutility/upnpresult.h"
#include "upload/uploaderbase.h"

int32_t CUploaderPostBase::DoInit()
{
    SetStatus(kStateIdle);
    return 0;
}

int32_t CUploaderPostBase::ProcessResponse(int32_t result, UHttpRequest *request, UHttpResponse *response)
{
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    return m_pUploader ? m_pUploader->ProcessResponse(result, request, response, m_pUploader) : 0;
}

int32_t CUploaderPostBase::OnError(int32_t)
{
    UseKernelObject *lock = this;
    // ProcessResponse takes this lock again, so it has to be re-entrant.
    DlanAutoMutex guard(&lock);
    return ProcessResponse(UPNP_E_GENERAL, request, nullptr);
}
