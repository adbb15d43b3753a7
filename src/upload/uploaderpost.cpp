/*
 * Sends a local file as the body of one POST, in steps that the client task calls. OnIdle prepares
 * the request and connects, DoStremingToServer_Header sends the head, and IsOneTripStreamingDone
 * reads both answers: the interim 100, after which SendRequestBody sends the file, and then the
 * final status. m_bWaitContinue tells the two waits apart, and m_nLastActivity times the silence
 * in both. The file stream starts in m_pFileStream and moves to the request once the 100 is in.
 * Failures handled here go through Fail to ProcessResponse, which stops the task before it passes
 * the result on.
 */
#include "upload/uploaderpost.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "baseutility/logprinter.h"
#include "baseutility/socketpoll.h"
#include "baseutility/ufilestream.h"
#include "baseutility/upnpresult.h"
#include "baseutility/uptrarray.h"
#include "baseutility/uri.h"
#include "platform_dependence/posix/mfile.h"
#include "platform_dependence/posix/mos.h"
#include "upload/uploaderbase.h"
#include "upnp/servercontrollerdelegate.h"

namespace
{

// Whether the bytes hold the blank line that ends a head.
bool HeadIsIn(const uint8_t *data, int32_t size)
{
    // Writing the bound as i + 3 < size keeps data[i + 3] inside the buffer and makes a buffer of
    // fewer than four bytes simply not ready.
    for (int32_t i = 0; i + 3 < size; ++i) {
        if (data[i] == '\r' && data[i + 1] == '\n' && data[i + 2] == '\r' && data[i + 3] == '\n')
            return true;
    }
    return false;
}

} // namespace

CUploaderPost *CUploaderPost::New(const char *url, const char *filePath, const char *protocolInfo,
                                  CUploaderBase *uploader)
{
    auto *post = new (std::nothrow) CUploaderPost(uploader);
    if (!post)
        return nullptr;
    // A post with a missing text is never handed out, so the later steps need not check the three
    // strings.
    if (post->m_strUploadUrl.Construct(url) != 0 || post->m_strUploadPath.Construct(filePath) != 0 ||
        post->m_strUploadPinfo.Construct(protocolInfo) != 0) {
        delete post;
        return nullptr;
    }
    return post;
}

CUploaderPost::CUploaderPost(CUploaderBase *uploader) : CUploaderPostBase(uploader)
{
    SetCountNotWritable(1);
}

CUploaderPost::~CUploaderPost()
{
    // Stop comes first because the reset deletes the request and, with it, a file already handed
    // over. What m_pFileStream still holds was never handed over, so deleting it here cannot free
    // the same stream twice.
    Stop();
    delete m_pFileStream;
    m_pFileStream = nullptr;
}

int32_t CUploaderPost::Stop()
{
    UTask::Stop();
    Reset();
    // Progress falls back to 0 bytes sent, while m_nFileSize keeps the last total.
    m_nSent = 0;
    m_bWaitContinue = 0;
    return 0;
}

void CUploaderPost::NoteActivity()
{
    m_nLastActivity = MGetTickCount();
}

bool CUploaderPost::AnswerOverdue() const
{
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to
    // 0x00000100 it gives 512 ms. Silence of exactly the limit is not yet overdue.
    return static_cast<uint32_t>(MGetTickCount() - m_nLastActivity) > m_nAnswerLimitMs;
}

// By the time this returns, the client has been stopped and reset, so callers return at once and
// touch neither request nor streams again.
int32_t CUploaderPost::Fail()
{
    return ProcessResponse(UPNP_E_GENERAL, request, nullptr);
}

int32_t CUploaderPost::SetRequstStream()
{
    // OnIdle already holds this lock when it calls here, so the lock has to allow the same thread
    // to take it again.
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    // An import URI without a port means HTTP's own.
    std::unique_ptr<UUrl> url(UUrl::NewFromString(TextOf(m_strUploadUrl), 0, 80));
    if (!url) {
        UPNP_LOG_DEBUG("New UUrl failed\n");
        return UPNP_E_GENERAL;
    }
    UHttpRequest *made = UHttpRequest::New(*url, "POST", "HTTP/1.1");
    if (!made) {
        UPNP_LOG_DEBUG("New UHttpRequest failed\n");
        return UPNP_E_GENERAL;
    }
    // The client holds the request from here on, so the failures below close the file but leave
    // the request to the reset that Fail brings about.
    SetRequest(made);
    delete m_pFileStream;
    m_pFileStream = UFileStream::Open(TextOf(m_strUploadPath), MFILE_MODE_READ);
    if (!m_pFileStream) {
        UPNP_LOG_DEBUG("New UFileStream failed\n");
        return UPNP_E_GENERAL;
    }
    uint64_t size = 0;
    if (m_pFileStream->GetSize(&size) != 0) {
        delete m_pFileStream;
        m_pFileStream = nullptr;
        return UPNP_E_GENERAL;
    }
    // The size is fixed once, here. Content-Length, the end of the body and the total in
    // GetProgress all use this number, even if the file changes later.
    m_nFileSize = size;
    auto giveUp = [this](int32_t rc) {
        delete m_pFileStream;
        m_pFileStream = nullptr;
        return rc;
    };
    UHttpHeaders &headers = made->GetHeaders();
    if (!headers.Find("Host")) {
        UString host;
        if (host.Assign(made->GetUrl().GetHost()) != 0) {
            UPNP_LOG_DEBUG("failed to construct strHost");
            return giveUp(UPNP_E_GENERAL);
        }
        if (host.Append(":") != 0 || host.AppendUInt64(made->GetUrl().GetPort()) != 0) {
            UPNP_LOG_DEBUG("error string");
            return giveUp(UPNP_E_GENERAL);
        }
        headers.SetHeader("Host", TextOf(host), 1);
    }
    UPtrArray pieces;
    ServerControllerDelegate::SplitString(TextOf(m_strUploadPinfo), ':', pieces);
    auto dropPieces = [&pieces] {
        for (int32_t i = pieces.GetSize() - 1; i >= 0; --i)
            delete static_cast<UString *>(pieces.GetAt(i));
        pieces.RemoveAll();
    };
    // The split's result is not looked at; the count decides. In
    // "http-get:*:audio/mpeg:DLNA.ORG_PN=MP3" piece 2 becomes the Content-Type and piece 3 the
    // contentFeatures header.
    if (pieces.GetSize() < 4) {
        UPNP_LOG_ERROR("preparepinfo:  pinfo not have  four segments");
        dropPieces();
        return giveUp(UPNP_E_GENERAL);
    }
    UString length;
    length.AppendUInt64(m_nFileSize);
    // The table holds pointers into pieces and length, not copies, so the pieces may be dropped
    // only after the loop has set the headers.
    const char *order[][2] = {
        {"User-Agent", kUserAgent},
        {"Content-Type", TextOf(static_cast<UString *>(pieces.GetAt(2)))},
        {"contentFeatures.dlna.org", TextOf(static_cast<UString *>(pieces.GetAt(3)))},
        {"Content-Length", TextOf(length)},
        {"transferMode.dlna.org", "Background"},
        {"EXPECT", "100-continue"},
    };
    for (const auto &header : order) {
        const int32_t rc = headers.SetHeader(header[0], header[1], 1);
        if (rc != 0) {
            UPNP_LOG_DEBUG("refHeaders.SetHeader error");
            dropPieces();
            return giveUp(rc);
        }
    }
    dropPieces();
    return 0;
}

int32_t CUploaderPost::SetRequstStreamBody()
{
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    // A second call for the same request fails here, because the first has handed the file over
    // and left m_pFileStream null.
    if (!request || !m_pFileStream)
        return UPNP_E_GENERAL;
    UHttpEntity *entity = request->GetEntity();
    if (!entity) {
        entity = new (std::nothrow) UHttpEntity();
        if (!entity) {
            UPNP_LOG_DEBUG("New UHttpEntity failed\n");
            delete m_pFileStream;
            m_pFileStream = nullptr;
            return UPNP_E_GENERAL;
        }
        request->SetEntity(entity);
    }
    if (entity->GetContentStream() != m_pFileStream)
        entity->SetContentStream(m_pFileStream);
    entity->SetContentLength(m_nFileSize);
    // The request owns the file from here on.
    m_pFileStream = nullptr;
    return 0;
}

int32_t CUploaderPost::GetProgress(uint64_t *total, uint64_t *sent)
{
    if (!total || !sent) {
        UPNP_LOG_ERROR("parameter is illegal!!");
        return UPNP_E_GENERAL;
    }
    *total = m_nFileSize;
    *sent = m_nSent;
    return 0;
}

int32_t CUploaderPost::OnIdle()
{
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    if (SetRequstStream() != 0 || Connect() != 0) {
        // Fail has already reported the result, so 0 is returned to keep the same failure from
        // being reported again as an error of this step.
        Fail();
        return 0;
    }
    m_nSent = 0;
    return 0;
}

int32_t CUploaderPost::DoStremingToServer_Header()
{
    // No body has been attached to the request yet; that happens when the 100 arrives. A result
    // other than 0 goes back unchanged, and the wait is not started.
    const int32_t rc = CHttpClient::SendRequest();
    if (rc != 0)
        return rc;
    // Not one byte of the body before the server's interim 100.
    m_bWaitContinue = 1;
    m_nSeenBytes = 0;
    NoteActivity();
    SetStatus(kStateReceive);
    return 0;
}

int32_t CUploaderPost::SendRequestBody()
{
    if (!connection || !request)
        return UPNP_E_GENERAL;
    UHttpEntity *entity = request->GetEntity();
    UInputStream *body = entity ? entity->GetContentStream() : nullptr;
    // What is left of the announced length, not of the file as it is now: a
    // file that grew meanwhile must not overrun Content-Length.
    uint64_t remaining = m_nFileSize > m_nSent ? m_nFileSize - m_nSent : 0;
    // An empty file ends up here at once: there is nothing to send, and the final answer is
    // awaited with a fresh time limit.
    if (!body || remaining == 0) {
        SetStatus(kStateReceive);
        NoteActivity();
        return 0;
    }
    MSocket *socket = connection->GetSocket();
    const int ready = socket ? PollSocket(socket, true) : -1;
    if (ready < 0)
        return UTCP_E_WRITE_FAILED;
    if (ready == 0)
        return UTCP_E_NOT_WRITABLE;
    const uint32_t start = MGetTickCount();
    for (;;) {
        // The last piece is cut to what is left. The comparison is made in 64 bits, so the
        // narrowing cast sees only values below kReadMax.
        const int32_t piece =
            remaining < static_cast<uint64_t>(kReadMax) ? static_cast<int32_t>(remaining) : kReadMax;
        int32_t sent = 0;
        int rc = body->SendTo(socket, piece, &sent);
        if (rc == UPNP_E_NOT_SUPPORTED) {
            // Not a plain file: its bytes are read and written instead.
            rc = connection->WriteFrom(body, &sent, piece);
            if (rc == UTCP_E_NOT_WRITABLE)
                break;
        } else if (rc == UPNP_E_END_OF_STREAM) {
            // The file ended before its announced length: the length already
            // sent cannot be kept.
            UPNP_LOG_ERROR("file shorter than its Content-Length");
            return UTCP_E_WRITE_FAILED;
        }
        // Codes from -11103 to -11100 pass through unchanged; anything else becomes a plain write
        // failure, so the caller sees no codes from the file side.
        if (rc != 0)
            return rc < -11103 || rc > -11100 ? UTCP_E_WRITE_FAILED : rc;
        m_nSent += static_cast<uint64_t>(sent);
        remaining -= static_cast<uint64_t>(sent);
        if (sent > 0)
            NoteActivity();
        if (remaining == 0) {
            SetStatus(kStateReceive);
            break;
        }
        // A piece taken only in part: the connection is full for now.
        if (sent < piece || static_cast<uint32_t>(MGetTickCount() - start) >= m_nRunBudgetMs)
            break;
    }
    return 0;
}

// Returns 1 only when a final success is stored in response. 0 means either keep waiting or that
// the failure has already been reported through Fail.
int32_t CUploaderPost::IsOneTripStreamingDone()
{
    if (!receiveStream)
        return 0;
    UBuffer &raw = receiveStream->GetBuffer();
    // Any change in the number of buffered bytes counts as a sign of life, so a head that trickles
    // in restarts the limit each time.
    if (raw.GetSize() != m_nSeenBytes) {
        m_nSeenBytes = raw.GetSize();
        NoteActivity();
    }
    if (!HeadIsIn(raw.GetData(), raw.GetSize())) {
        if (AnswerOverdue()) {
            UPNP_LOG_ERROR("no answer to the POST within %u ms", m_nAnswerLimitMs);
            Fail();
        }
        return 0;
    }
    // The head may have come in over several passes, so parsing starts from the first byte again.
    receiveStream->SeekRead(0);
    UHttpResponse *answer = nullptr;
    if (UHttpResponse::CreateFromStream(receiveStream, &answer) != 0 || !answer) {
        delete answer;
        UPNP_LOG_ERROR("IsOneTripStreamingDone ERROR CODE: %d", -1);
        Fail();
        return 0;
    }
    const int32_t status = answer->GetStatus();
    if (status == 100) {
        // The interim answer goes; whatever the server sent behind it stays
        // to be read as the next answer.
        uint64_t end = 0;
        receiveStream->GetReadPosition(&end);
        // Copied out before the stream is emptied, since raw is that stream's own buffer. With a
        // 25-byte "HTTP/1.1 100 Continue" head and 40 bytes behind it, end is 25 and the 40 bytes
        // are written back.
        std::string rest(reinterpret_cast<const char *>(raw.GetData()) + end,
                         static_cast<size_t>(raw.GetSize() - static_cast<int32_t>(end)));
        delete answer;
        receiveStream->SetSize(0);
        receiveStream->Rewind();
        int32_t written = 0;
        if (!rest.empty())
            receiveStream->Write(rest.data(), static_cast<int32_t>(rest.size()), &written);
        // The bytes put back are counted as seen, so the next pass does not take them for new
        // activity.
        m_nSeenBytes = static_cast<int32_t>(rest.size());
        NoteActivity();
        // The body is started by the first 100 alone; a further one is dropped and the wait goes
        // on.
        if (m_bWaitContinue) {
            m_bWaitContinue = 0;
            SetStatus(kStateSendBody);
            if (SetRequstStreamBody() != 0) {
                Fail();
                return 0;
            }
            UPNP_LOG_DEBUG("IsOneTripStreamingDone: m_pResponse statuscode = 100");
        }
        return 0;
    }
    if (status >= 200 && status <= 299 && !m_bWaitContinue) {
        // The client keeps the answer in response from here on, so it is not deleted as on the
        // other paths; an older one is freed first.
        delete response;
        response = answer;
        return 1;
    }
    // An error, or a success before the server has seen one byte of the
    // file.
    UPNP_LOG_ERROR("IsOneTripStreamingDone ERROR CODE: %d", status);
    delete answer;
    Fail();
    return 0;
}

int32_t CUploaderPost::ProcessResponse(int32_t result, UHttpRequest *, UHttpResponse *)
{
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    // The reset deletes the request, and with its body the file.
    Stop();
    // Nulls are passed because the reset has deleted the request, and the pointers the caller gave
    // may no longer be valid. The result is the one thing that survives.
    return CUploaderPostBase::ProcessResponse(result, nullptr, nullptr);
}

int32_t CUploaderPost::OnError(int32_t)
{
    // The kind of error is dropped: whatever went wrong, the upload ends with the general failure.
    return Fail();
}
