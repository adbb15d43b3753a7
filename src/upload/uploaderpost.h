// CUploaderPost: one HTTP POST of a local file to an import URI. The request
// asks for "100-continue"; the body goes out only after the server's interim
// 100, straight from the file in pieces, and the exchange ends with the
// server's final status (2xx: success, anything else: failure).
//
// A run of the task sends body pieces of at most kReadMax bytes for as long as
// the connection takes each piece whole, within a small time budget, so the
// transfer is not held to one piece per 50 ms pass of the timer thread.
// Silence while an answer is awaited is limited: after the limit the POST
// fails.
//
// Runs on the timer thread under the global stack lock; the exchange's own
// steps also take the client lock. Progress is read without a lock.
#ifndef UPLOAD_UPLOADERPOST_H
#define UPLOAD_UPLOADERPOST_H

#include <cstdint>

#include "baseutility/ustring.h"
#include "upload/uploaderpostbase.h"

class UFileStream;

class CUploaderPost : public CUploaderPostBase
{
public:
    static constexpr char kUserAgent[] = "Nerith UPnP 1.0, DLNADOC/1.50";
    // The share of a run the body may take: the timer thread serves every
    // other task of the stack under the same lock.
    static constexpr uint32_t kRunBudgetMs = 20;

    // null when a text cannot be copied.
    static CUploaderPost *New(const char *url, const char *filePath, const char *protocolInfo,
                              CUploaderBase *uploader);
    explicit CUploaderPost(CUploaderBase *uploader);
    ~CUploaderPost() override;

    int32_t SetRequstStream();
    int32_t SetRequstStreamBody();
    // The file's size and the body bytes sent in this exchange (0 again once
    // it has ended). 0, or -10200 for a null pointer.
    int32_t GetProgress(uint64_t *total, uint64_t *sent);
    // Ends the task's timer and resets the client; the connection stays.
    int32_t Stop() override;
    void SetAnswerLimit(uint32_t ms) { m_nAnswerLimitMs = ms; }
    // 0 sends one piece a run (what the benchmark compares against).
    void SetRunBudget(uint32_t ms) { m_nRunBudgetMs = ms; }

    int32_t OnIdle() override;
    int32_t SendRequest() override { return DoStremingToServer_Header(); }
    int32_t DoStremingToServer_Header();
    int32_t SendRequestBody() override;
    int32_t IsOneTripStreamingDone() override;
    int32_t ProcessResponse(int32_t result, UHttpRequest *request, UHttpResponse *response) override;
    int32_t OnError(int32_t kind) override;

    uint64_t m_nFileSize = 0;
    UString m_strUploadPath;
    UString m_strUploadUrl;
    UString m_strUploadPinfo;
    // Owned until the request's body takes it; null from then on.
    UFileStream *m_pFileStream = nullptr;
    uint32_t m_bWaitContinue = 0;

private:
    void NoteActivity();
    bool AnswerOverdue() const;
    int32_t Fail();

    uint64_t m_nSent = 0;
    uint32_t m_nAnswerLimitMs = 30000;
    uint32_t m_nRunBudgetMs = kRunBudgetMs;
    uint32_t m_nLastActivity = 0;
    int32_t m_nSeenBytes = 0;
};

#endif
