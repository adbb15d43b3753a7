/*
 * Carries one request at a time over a kept TCP connection in short steps. Connect takes the
 * stored request from idle to sending, and each DoRun then performs one Step: the head, a piece of
 * the body, or a read. Received bytes gather in receiveStream, where headLength marks the start of
 * the body, until its end is known from the length, the chunk framing or the peer's close. The
 * body then moves to bodyStream and into the response for ProcessResponse; failures go to OnError.
 * Both paths end in Reset, which frees the exchange and returns to idle.
 */
#include "upnp/httpclient/chttpclient.h"

#include <cstring>
#include <new>

#include "baseutility/httphelper.h"
#include "baseutility/logprinter.h"
#include "baseutility/socketwatcher.h"
#include "baseutility/upnpresult.h"
#include "platform_dependence/posix/mos.h"

namespace
{

// A Content-Length, even one that does not read as a number, overrides a
// chunked Transfer-Encoding.
bool ChunkedWithoutLength(const UHttpHeaders &headers)
{
    if (headers.GetValue("Content-Length"))
        return false;
    const UString *transfer = headers.GetValue("Transfer-Encoding");
    return transfer && std::strcmp(TextOf(*transfer), "chunked") == 0;
}

// Counts failed tries in a row to send the head; the 2001st gives up.
constexpr int32_t kMaxHeadFailures = 2000;
// Counts steps in a row in which the socket took no body bytes, and only when countNotWritable is
// set; the 1001st gives up.
constexpr int32_t kMaxNotWritable = 1000;

// Whether the bytes from `from` on hold the blank line that ends a head.
bool FindBlankLine(const uint8_t *data, int32_t size, int32_t from)
{
    // Fewer than four bytes can never match, and a negative start is read as 0.
    for (int32_t i = from < 0 ? 0 : from; i + 3 < size; ++i) {
        if (data[i] == '\r' && data[i + 1] == '\n' && data[i + 2] == '\r' && data[i + 3] == '\n')
            return true;
    }
    return false;
}

} // namespace

CHttpClient::CHttpClient() : lastActivity(MGetTickCount()) {}

CHttpClient::~CHttpClient()
{
    // The watch and the task are ended before anything is freed, so that no step runs on members
    // that are going away. Reset takes the same lock again, which therefore has to allow a second
    // entry by its holder.
    SocketWatcher::Unwatch(this);
    Stop();
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    Reset();
    CloseConnection();
}

// Step frees the request and the response through Reset as soon as this returns, so an override
// must not keep either pointer. The returned value is not used.
int32_t CHttpClient::ProcessResponse(int32_t, UHttpRequest *, UHttpResponse *)
{
    return UPNP_E_NOT_SUPPORTED;
}
// Called before Reset, so the failed request can still be read from an override.
int32_t CHttpClient::OnError(int32_t)
{
    return UPNP_E_NOT_SUPPORTED;
}
// Runs on each idle step. Returning UPNP_E_TASK_FINISHED ends the task; an override may instead
// store a request and call Connect, which leaves idle and cancels the ending.
int32_t CHttpClient::OnIdle()
{
    return UPNP_E_NOT_SUPPORTED;
}

void CHttpClient::SetRequest(UHttpRequest *r)
{
    // Storing the same request again must not delete it, since it would then be kept as a dangling
    // pointer.
    if (r == request)
        return;
    delete request;
    request = r;
}

int32_t CHttpClient::DoInit()
{
    SetStatus(kStateIdle);
    return 0;
}

// Starts the exchange for the stored request; it needs the idle state, which DoInit and Reset set.
// On failure the state stays idle and the request stays stored, so the caller may try again or
// replace it.
int32_t CHttpClient::Connect()
{
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    if (!request || GetStatus() != kStateIdle)
        return UPNP_E_GENERAL;
    const UUrl &url = request->GetUrl();
    const char *wantHost = TextOf(url.GetHost());
    // A kept connection serves only the same host and port. The wanted host points into the
    // request and not into the host member, so it survives CloseConnection clearing that member.
    if (connection && (std::strcmp(wantHost, TextOf(host)) != 0 || url.GetPort() != port))
        CloseConnection();
    if (!connection || !ProbeConnection()) {
        CloseConnection();
        connection = new (std::nothrow) CTCPEventModeClientSocket();
        if (!connection)
            return UPNP_E_GENERAL;
        if (connection->Connect(wantHost, url.GetPort()) != 0) {
            CloseConnection();
            return UPNP_E_GENERAL;
        }
        // Noted only after a successful connect, so the comparison at the next call is made
        // against the peer really connected.
        host.Construct(wantHost);
        port = url.GetPort();
    }
    // Each exchange begins with an empty stream; left-over bytes would be taken for the start of
    // the new answer.
    delete receiveStream;
    receiveStream = UMemoryStream::New(8192);
    if (!receiveStream)
        return UPNP_E_GENERAL;
    SetStatus(kStateSendHead);
    lastActivity = MGetTickCount();
    failureCount = 0;
    notWritableCount = 0;
    bytesSent = 0;
    return 0;
}

// Frees what belongs to one exchange but leaves the connection open, which is what lets the next
// Connect reuse it.
int32_t CHttpClient::Reset()
{
    UseKernelObject *lock = this;
    DlanAutoMutex guard(&lock);
    delete request;
    request = nullptr;
    delete response;
    response = nullptr;
    delete receiveStream;
    receiveStream = nullptr;
    delete chunkFramer;
    chunkFramer = nullptr;
    delete bodyStream;
    bodyStream = nullptr;
    failureCount = 0;
    notWritableCount = 0;
    headLength = 0;
    bytesSent = 0;
    lastActivity = MGetTickCount();
    SetStatus(kStateIdle);
    return 0;
}

// The watch refers to the connection's socket and so ends before the socket is deleted. The state
// is left alone: a response completed by the close is still handed over in the same step.
int32_t CHttpClient::CloseConnection()
{
    SocketWatcher::Unwatch(this);
    delete connection;
    connection = nullptr;
    host.Clear();
    port = 0;
    return 0;
}

// Finds out whether the peer has closed by trying a read. No answer is due between exchanges, so
// bytes that do arrive go to a scratch stream and are discarded. A result other than a connection
// error, such as nothing to read, counts as alive.
int32_t CHttpClient::ProbeConnection()
{
    if (!connection)
        return 0;
    UMemoryStream scratch;
    int32_t received = 0;
    int rc = connection->ReadTo(&scratch, &received, kReadMax);
    if (IsConnectionError(rc)) {
        CloseConnection();
        return 0;
    }
    return 1;
}

int32_t CHttpClient::StopTimer()
{
    SocketWatcher::Unwatch(this);
    return UTask::StopTimer();
}

int32_t CHttpClient::DoRun()
{
    // Once the task is finished it is not watched again, as no further step would follow.
    const int32_t rc = Step();
    if (rc != UPNP_E_TASK_FINISHED)
        WatchConnection();
    return rc;
}

void CHttpClient::WatchConnection()
{
    MSocket *socket = connection && HasTimer() ? connection->GetSocket() : nullptr;
    switch (GetStatus()) {
    case kStateSendHead:
    case kStateSendBody:
        SocketWatcher::Watch(this, socket, SocketWatcher::kWritable);
        break;
    case kStateReceive:
        SocketWatcher::Watch(this, socket, SocketWatcher::kReadable);
        break;
    default:
        SocketWatcher::Unwatch(this);
        break;
    }
}

int32_t CHttpClient::Step()
{
    int32_t state = GetStatus();
    switch (state) {
    case kStateIdle: {
        ProbeConnection();
        int32_t rc = OnIdle();
        // The state is read again because OnIdle may have started an exchange. The unsigned
        // difference stays right when the tick counter wraps: from 4294967000 to 704 it gives 1000
        // ms.
        if (GetStatus() == kStateIdle &&
            (rc == UPNP_E_TASK_FINISHED ||
             static_cast<uint32_t>(MGetTickCount() - lastActivity) > kIdleLimitMs)) {
            SetStatus(kStateEnded);
            return UPNP_E_TASK_FINISHED;
        }
        return 0;
    }
    case kStateSendHead: {
        int32_t rc = SendRequest();
        lastActivity = MGetTickCount();
        if (rc == 0) {
            failureCount = 0;
            return 0;
        }
        ++failureCount;
        // Other results, such as a socket not yet writable, leave the state as it is, and the next
        // step tries the head again.
        if (rc == UPNP_E_GENERAL || IsConnectionError(rc) || failureCount > kMaxHeadFailures) {
            OnError(kErrorNotSent);
            Reset();
        }
        return 0;
    }
    case kStateSendBody: {
        int32_t rc = SendRequestBody();
        // Without countNotWritable a busy socket is simply tried again with no limit on the tries.
        // Any other result starts the count afresh.
        if (countNotWritable && rc == UTCP_E_NOT_WRITABLE) {
            if (++notWritableCount > kMaxNotWritable) {
                UPNP_LOG_ERROR("socket select timeout arrived max retry times !!");
                OnError(kErrorNotWritable);
                Reset();
                return 0;
            }
        } else {
            notWritableCount = 0;
        }
        lastActivity = MGetTickCount();
        if (IsConnectionError(rc)) {
            OnError(kErrorNotSent);
            Reset();
        }
        return 0;
    }
    case kStateReceive: {
        int32_t received = 0;
        // A connection that is already gone reads as closed by the peer, so both cases take the
        // same path.
        int rc = connection ? connection->ReadTo(receiveStream, &received, kReadMax) : UTCP_E_READ_CLOSED;
        lastActivity = MGetTickCount();
        if (IsConnectionError(rc)) {
            // A body without length or chunking ends where the peer closes:
            // the close completes it rather than failing it.
            if (FinishAtClose() == 1) {
                CloseConnection();
            } else {
                OnError(kErrorReceive);
                Reset();
                return 0;
            }
        } else if (IsOneTripStreamingDone() != 1) {
            if (OverResponseLimit()) {
                UPNP_LOG_ERROR("response larger than %llu bytes",
                               static_cast<unsigned long long>(responseLimit));
                OnError(kErrorReceive);
                Reset();
                CloseConnection();
            }
            return 0;
        }
        // When parsing the head gave the response no entity, one is made here, with the length
        // taken from the bytes left behind the head. The member is cleared after the hand-over so
        // that Reset does not free the stream a second time.
        if (response && !response->GetEntity() && bodyStream) {
            auto *entity = new (std::nothrow) UHttpEntity();
            if (entity) {
                uint64_t remaining = 0;
                bodyStream->GetRemaining(&remaining);
                entity->SetContentLength(remaining);
                entity->SetContentStream(bodyStream);
                bodyStream = nullptr;
                response->SetEntity(entity);
            }
        } else if (response && response->GetEntity() && bodyStream) {
            response->GetEntity()->SetContentStream(bodyStream);
            bodyStream = nullptr;
        }
        ProcessResponse(0, request, response);
        Reset();
        return 0;
    }
    default:
        return 0;
    }
}

// Writes the head in one go. A partial write counts as a failure, because the head is built anew
// for each try and no offset is kept. The state moves to the body even when there is none;
// SendRequestBody notices that and moves on to receiving.
int32_t CHttpClient::SendRequest()
{
    if (!connection || !request)
        return UPNP_E_GENERAL;
    UMemoryStream head;
    request->Write(&head, 0);
    uint64_t size = 0;
    head.GetSize(&size);
    int32_t sent = 0;
    int rc = connection->WriteFrom(&head, &sent, static_cast<int32_t>(size));
    if (rc != 0)
        return rc;
    if (static_cast<uint64_t>(sent) < size)
        return UPNP_E_GENERAL;
    SetStatus(kStateSendBody);
    return 0;
}

int32_t CHttpClient::SendRequestBody()
{
    if (!connection)
        return UPNP_E_GENERAL;
    UHttpEntity *entity = request ? request->GetEntity() : nullptr;
    UInputStream *body = entity ? entity->GetContentStream() : nullptr;
    uint64_t remaining = 0;
    // A missing, unreadable or used-up body means there is nothing to send, and the exchange goes
    // on to the answer.
    if (!body || body->GetRemaining(&remaining) != 0 || remaining == 0) {
        SetStatus(kStateReceive);
        return 0;
    }
    int32_t sent = 0;
    // Sends at most kReadMax bytes per step, with progress kept in the body stream's own read
    // position. A body of 200000 bytes needs at least two steps: 163840, then the remaining 36160,
    // at which point sent reaches remaining and receiving begins.
    int rc = connection->WriteFrom(body, &sent, kReadMax);
    if (IsConnectionError(rc) || rc == UTCP_E_NOT_WRITABLE)
        return rc;
    if (sent <= 0)
        return UPNP_E_GENERAL;
    bytesSent += sent;
    if (static_cast<uint64_t>(sent) >= remaining)
        SetStatus(kStateReceive);
    return 0;
}

int32_t CHttpClient::ParseHead()
{
    if (response)
        return 1;
    // Parsing begins at the first byte each time, so a try that found too little can be repeated
    // after the next read.
    receiveStream->SeekRead(0);
    if (UHttpResponse::CreateFromStream(receiveStream, &response) != 0)
        return 0;
    if (response->GetStatus() == 100) {
        // One interim answer is passed over; a second is taken as the answer.
        // The answer behind it is parsed only once its own blank line is in:
        // a head cut short parses as a shorter one (a Content-Length still on
        // its way is missed) and would never be parsed again.
        uint64_t interimEnd = 0;
        receiveStream->GetReadPosition(&interimEnd);
        const UBuffer &raw = receiveStream->GetBuffer();
        if (!FindBlankLine(raw.GetData(), raw.GetSize(), static_cast<int32_t>(interimEnd))) {
            delete response;
            response = nullptr;
            return 0;
        }
        if (UHttpResponse::CreateFromStream(receiveStream, &response) != 0) {
            UPNP_LOG_DEBUG("failed to paser");
            return 0;
        }
    }
    uint64_t position = 0;
    receiveStream->GetReadPosition(&position);
    // Measured from the start of the stream, so an interim answer that was passed over is
    // included: 25 bytes of interim head and 120 of the real one give 145.
    headLength = static_cast<int32_t>(position);
    return 1;
}

// Called once the body is complete, so closing here loses nothing. Either side's Connection header
// is enough, in any letter case.
void CHttpClient::ApplyConnectionRule()
{
    for (UHttpMessage *m : {static_cast<UHttpMessage *>(response), static_cast<UHttpMessage *>(request)}) {
        if (!m)
            continue;
        const UString *value = m->GetHeaders().GetValue("Connection");
        if (!value)
            continue;
        UString lower;
        value->ToLowercase(lower);
        if (std::strcmp(TextOf(lower), "close") == 0) {
            CloseConnection();
            return;
        }
    }
}

bool CHttpClient::OverResponseLimit() const
{
    if (!receiveStream)
        return false;
    const int32_t size = receiveStream->GetBuffer().GetSize();
    // Until the head is parsed the whole buffer is counted, which also bounds a head that never
    // ends.
    const int32_t body = response ? size - headLength : size;
    if (body > 0 && static_cast<uint64_t>(body) > responseLimit)
        return true;
    // An announced length past the limit fails before its bytes come in.
    const UString *lengthText = response ? response->GetHeaders().GetValue("Content-Length") : nullptr;
    uint64_t length = 0;
    return lengthText && HttpHelper::StrToUInt64(TextOf(*lengthText), &length) == 0 && length > responseLimit;
}

// Returns 1 once the whole answer is in and its body has moved to bodyStream, otherwise 0 to go on
// reading. A readable Content-Length decides first, then chunked framing, and last the peer's
// close.
int32_t CHttpClient::IsOneTripStreamingDone()
{
    if (!receiveStream)
        return 0;
    // The head is looked for only once the blank line is in: a head cut in
    // two reads must not parse as a shorter one.
    const UBuffer &raw = receiveStream->GetBuffer();
    if (!response) {
        if (!FindBlankLine(raw.GetData(), raw.GetSize(), 0) || ParseHead() != 1) {
            delete response;
            response = nullptr;
            return 0;
        }
    }
    int32_t received = raw.GetSize() - headLength;
    if (response->GetStatus() == -1)
        return 0;
    const UString *lengthText = response->GetHeaders().GetValue("Content-Length");
    uint64_t length = 0;
    if (lengthText && HttpHelper::StrToUInt64(TextOf(*lengthText), &length) == 0) {
        // With a length of 10, 7 bytes wait for more, 10 complete the answer, and 12 are cut back
        // to 10. A length of 0 completes as soon as the head is in.
        if (static_cast<uint64_t>(received) < length)
            return 0;
        if (static_cast<uint64_t>(received) > length) {
            // Bytes beyond the announced length belong to no response of
            // ours: the body is what was announced and the connection, whose
            // framing is lost, is not kept.
            UPNP_LOG_DEBUG("response carries more than its Content-Length");
            receiveStream->SetSize(headLength + static_cast<int32_t>(length));
            CloseConnection();
        } else {
            ApplyConnectionRule();
        }
        return TakeReceivedBody();
    }
    if (ChunkedWithoutLength(response->GetHeaders()))
        return FinishChunked(received);
    if (received > 0) {
        UPNP_LOG_DEBUG("no lenth and not chunk");
        // The rest of the body is read into the response, not thrown away:
        // the end is known only once the peer has closed.
        int32_t more = 0;
        int rc = connection ? connection->ReadTo(receiveStream, &more, kReadMax) : UTCP_E_READ_CLOSED;
        if (!IsConnectionError(rc))
            return 0;
        return FinishAtClose();
    }
    return 0;
}

// Feeds the body from its first byte each time, with received growing between calls, while the
// framer is kept in a member and so remembers how far it has scanned. Decoding waits until the
// framer reports the end, and covers only the scanned bytes. Bytes behind the last chunk belong to
// no request, so the connection is then closed instead of kept.
int32_t CHttpClient::FinishChunked(int32_t received)
{
    if (!chunkFramer) {
        UPNP_LOG_DEBUG("it is chunked transfer-encoding");
        chunkFramer = new (std::nothrow) HttpChunkFramer();
        if (!chunkFramer)
            return 0;
    }
    const uint8_t *body = receiveStream->GetBuffer().GetData() + headLength;
    int32_t rc = chunkFramer->Feed(body, received);
    if (rc != HttpChunkFramer::kComplete)
        return 0;
    UMemoryStream *decoded = nullptr;
    if (HttpChunkFramer::Decode(body, chunkFramer->GetScanned(), &decoded) != 0)
        return 0;
    if (received > chunkFramer->GetScanned())
        CloseConnection();
    else
        ApplyConnectionRule();
    delete bodyStream;
    bodyStream = decoded;
    return 1;
}

// The body is the received bytes behind the head; the receive stream itself
// becomes the body stream.
int32_t CHttpClient::TakeReceivedBody()
{
    receiveStream->SeekRead(static_cast<uint64_t>(headLength));
    delete bodyStream;
    bodyStream = receiveStream;
    // Ownership has moved to bodyStream, so clearing this pointer keeps Reset from freeing the
    // stream twice. Callers must not touch receiveStream after this.
    receiveStream = nullptr;
    return 1;
}

// Decides whether a close by the peer completes the answer. With a readable Content-Length or
// chunked framing the close came too early, and 0 makes Step report a receive error. Otherwise
// what has arrived behind the head is the body, even if it is empty.
int32_t CHttpClient::FinishAtClose()
{
    if (!response || !receiveStream)
        return 0;
    const UString *lengthText = response->GetHeaders().GetValue("Content-Length");
    uint64_t length = 0;
    if (lengthText && HttpHelper::StrToUInt64(TextOf(*lengthText), &length) == 0)
        return 0;
    if (ChunkedWithoutLength(response->GetHeaders()))
        return 0;
    CloseConnection();
    return TakeReceivedBody();
}
