// Sends one HTTP request and waits for the first bytes of the answer without
// reading them: the sender of the hosted device's event notifications. A
// small state machine with fixed limits: 5000 ms to connect and write, 15000
// ms to receive.
#ifndef UPNP_HTTPCLIENTTASK_HTTPCLIENTTASK_H
#define UPNP_HTTPCLIENTTASK_HTTPCLIENTTASK_H

#include <cstdint>

#include "baseutility/uhttpmessage.h"
#include "baseutility/umemorystream.h"
#include "baseutility/uptrarray.h"
#include "baseutility/utask.h"
#include "platform_dependence/posix/msocket.h"

class HttpClientTask : public UTask
{
public:
    enum : int32_t {
        kStateConnecting = 201,
        kStateConnectTimeout = 202,
        kStateNoConnection = 203,
        kStateReading = 205,
        kStateReadTimeout = 206,
        kStateClosing = 207,
        kStateFinished = 208,
    };
    static constexpr int64_t kConnectLimitMs = 5000;
    static constexpr int64_t kReadLimitMs = 15000;

    // The exchange under way: the receive buffer, the request and its
    // connection. Destroying it deletes the request and closes the socket.
    class Exchange : public UMemoryStream
    {
    public:
        ~Exchange() override;
        UHttpRequest *request = nullptr;
        MSocket *socket = nullptr;
        // The request's bytes, built at the first write; what the socket
        // did not take goes out at the following runs.
        UMemoryStream *outgoing = nullptr;
        int32_t sentBytes = 0;
    };

    // With a request, SendRequest runs at once.
    static HttpClientTask *New(UHttpRequest *request);
    explicit HttpClientTask(UHttpRequest *request);
    ~HttpClientTask() override;
    HttpClientTask(const HttpClientTask &) = delete;
    HttpClientTask &operator=(const HttpClientTask &) = delete;

    // Takes the request. A request handed over while the one before has not
    // been written yet waits behind it; otherwise it replaces the exchange.
    int32_t SendRequest(UHttpRequest *request);
    int32_t OpenNewRequest();

    int32_t DoInit() override { return 0; }
    int32_t DoRun() override;

    int32_t GetState() const { return state; }
    int32_t GetQueuedCount() const { return queue.GetSize(); }

private:
    int32_t Write();
    int32_t Read();
    int32_t BuildOutgoing();
    int32_t StartNext();
    bool BeginExchange(UHttpRequest *request);

    Exchange *exchange = nullptr;
    int64_t connectStart = 0;
    int64_t writeDone = 0;
    int32_t state = kStateConnecting;
    // Requests waiting for the exchange before them to be written, in order.
    UPtrArray queue;
};

#endif
