// The base of every HTTP exchange in which the stack is the client and needs
// the answer. One TCP connection is kept and reused for the next request to
// the same host and port; one request-response exchange runs at a time
// through a five-state machine, and the whole response (by Content-Length,
// chunked, or until the peer closes) goes to the derived class.
#ifndef UPNP_HTTPCLIENT_CHTTPCLIENT_H
#define UPNP_HTTPCLIENT_CHTTPCLIENT_H

#include <cstdint>

#include "baseutility/ctcpeventmodesocket.h"
#include "baseutility/uhttpmessage.h"
#include "baseutility/umemorystream.h"
#include "baseutility/usekernelobject.h"
#include "baseutility/ustring.h"
#include "baseutility/utask.h"
#include "upnp/httpserver/httpchunkframer.h"

class CHttpClient : public UTask, public UseKernelObject
{
public:
    enum : int32_t {
        kStateIdle = 201,
        kStateSendHead = 202,
        kStateSendBody = 203,
        kStateReceive = 204,
        kStateEnded = 205,
    };
    // OnError kinds.
    enum : int32_t { kErrorNotSent = 0, kErrorReceive = 1, kErrorNotWritable = 2 };

    static constexpr int32_t kReadMax = 163840;
    static constexpr uint32_t kIdleLimitMs = 55000;
    // No answer the stack reads is larger: a peer that keeps sending must
    // not grow the receive buffer towards 2 GiB.
    static constexpr uint64_t kMaxResponseBytes = 64ull * 1024 * 1024;

    CHttpClient();
    ~CHttpClient() override;
    CHttpClient(const CHttpClient &) = delete;
    CHttpClient &operator=(const CHttpClient &) = delete;

    virtual int32_t ProcessResponse(int32_t error, UHttpRequest *request, UHttpResponse *response);
    virtual int32_t OnError(int32_t kind);
    virtual int32_t OnIdle();
    virtual int32_t SendRequest();
    virtual int32_t SendRequestBody();
    virtual int32_t IsOneTripStreamingDone();

    int32_t DoInit() override;
    // One step of the exchange, after which the connection is watched for
    // what the next step waits on (see SocketWatcher): the step then runs
    // as soon as the socket is ready, not at the next pass.
    int32_t DoRun() override;
    // Ends the socket watch before the timer goes.
    int32_t StopTimer() override;

    int32_t Connect();
    int32_t Reset();
    int32_t CloseConnection();
    int32_t ProbeConnection();
    void SetCountNotWritable(int32_t flag) { countNotWritable = flag; }
    // The largest body (and, before the blank line, head) an answer may
    // have; past it the exchange fails at once and the connection closes.
    void SetResponseLimit(uint64_t bytes) { responseLimit = bytes; }

    // The derived class stores its request before Connect; the client owns it.
    void SetRequest(UHttpRequest *r);
    UHttpRequest *GetRequest() const { return request; }
    int32_t GetState() const { return GetStatus(); }
    bool HasConnection() const { return connection != nullptr; }

protected:
    uint32_t lastActivity;
    UHttpRequest *request = nullptr;
    UMemoryStream *receiveStream = nullptr;
    // Frames a chunked body as it arrives; decoded once it is complete.
    HttpChunkFramer *chunkFramer = nullptr;
    int32_t headLength = 0;
    UHttpResponse *response = nullptr;
    UMemoryStream *bodyStream = nullptr;
    CTCPEventModeClientSocket *connection = nullptr;
    UString host;
    uint16_t port = 0;
    int32_t bytesSent = 0;
    int32_t failureCount = 0;
    int32_t notWritableCount = 0;
    int32_t countNotWritable = 0;
    uint64_t responseLimit = kMaxResponseBytes;

private:
    int32_t Step();
    void WatchConnection();
    int32_t ParseHead();
    int32_t FinishChunked(int32_t received);
    int32_t FinishAtClose();
    int32_t TakeReceivedBody();
    void ApplyConnectionRule();
    bool OverResponseLimit() const;
    static bool IsConnectionError(int32_t rc) { return rc <= -11100 && rc >= -11103; }
};

#endif
