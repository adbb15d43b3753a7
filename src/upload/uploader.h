// CUploader: the uploader of type UPLOADER_TYPE_NORMAL. A timer task that
// walks one upload through its steps, one step per run: GetProtocolInfo, the
// checks and CreateObject, the POST of the IFO companion file when there is
// one, the POST of the file, the report. The host can cancel it in any step;
// a cancelled upload reports nothing.
//
// Everything here runs under the global stack lock: the task's runs and the
// action answers on the timer thread, the host's cancel and progress calls
// from the function-table slots, which take the lock.
#ifndef UPLOAD_UPLOADER_H
#define UPLOAD_UPLOADER_H

#include <cstdint>

#include "baseutility/utask.h"
#include "upload/uploaderbase.h"

class CUploader : public UTask, public CUploaderBase
{
public:
    CUploader() = default;
    // Ends the task's timer; the base then deletes the transfer.
    ~CUploader() override;

    // The base's UploadFile, then state 3 and the task started; 0 or the
    // base's code.
    int32_t UploadFile(const char *serverUdn, const char *parentId, const char *filePath,
                       const char *title) override;
    // 0 (cancelled, or nothing to cancel), or -10207 while an action answer is
    // awaited: the answer performs the cancel when it comes.
    int32_t UploadCancel() override;
    // Cancels; destroys the object now, or once the awaited answer has come.
    void Delete() override;
    int32_t GetProgress(uint64_t *total, uint64_t *sent) override;
    int32_t ProcessResponse(int32_t result, UHttpRequest *request, UHttpResponse *response,
                            CUploaderBase *owner) override;
    int32_t OnListenGetProtocolInfo(int32_t result, Action *action, uint32_t value, uint32_t cookie) override;
    int32_t OnListenCreateObject(int32_t result, Action *action, uint32_t value, uint32_t cookie) override;

    int32_t DoInit() override { return 0; }
    int32_t DoRun() override;

    // Tells the listener: 0 → result 0, -10213 → 2, anything else → 1. The
    // listener may destroy the uploader: nothing touches it afterwards.
    void NotifyResult(int32_t code);
    int32_t StartPost(const UString &url, const UString &filePath);
    void DoCancel();
    int32_t IsBusy() const { return GetState() >= UP_FSM_STATE_0 ? 1 : 0; }

    uint32_t m_bCancelPending = 0;
    uint32_t m_bDeletePending = 0;

private:
    int32_t TakeCreatedItem(int32_t result, Action *action);
};

#endif
