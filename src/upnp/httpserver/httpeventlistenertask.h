// The stack's HTTP server: a listening socket, the connections accepted on
// it, requests assembled in memory and handed to one event listener, and the
// responses sent back in steps of at most 32768 bytes. A body that lies in a
// file goes from the file to the socket without passing through the send
// buffer, and on the threaded sender in larger steps (kFileStepBytes).
//
// Three periodic tasks share the listener's lock: the listener itself reads
// and dispatches requests, an inner task accepts connections and a second
// inner task (on the timer thread, or on a thread of its own for the file
// server) sends responses.
#ifndef UPNP_HTTPSERVER_HTTPEVENTLISTENERTASK_H
#define UPNP_HTTPSERVER_HTTPEVENTLISTENERTASK_H

#include <atomic>
#include <cstdint>

#include "baseutility/bundle.h"
#include "baseutility/uhttpmessage.h"
#include "baseutility/umemorystream.h"
#include "baseutility/uptrarray.h"
#include "baseutility/usekernelobject.h"
#include "baseutility/utask.h"
#include "platform_dependence/posix/msocket.h"
#include "runtime/mplatform.h"
#include "upnp/httpserver/httprequestassembler.h"

class MHttpEventListener
{
public:
    virtual ~MHttpEventListener() = default;
    // Handles one complete request. The handler stores a new response in
    // *response (the connection owns it afterwards). -10903 defers the
    // answer: the connection waits, outside the listener's list, until its
    // entry in the resume list is released.
    virtual int32_t ProcessHttpRequest(UHttpRequest *request, UHttpRequestContext *context,
                                       UHttpResponse **response, Bundle *resumeList) = 0;
};

class HttpEventListenerTask : public UTask, public UseKernelObject
{
public:
    // How often the response sender writes the next pieces of the answers.
    static constexpr uint32_t kSenderPeriodMs = 25;

    static constexpr int32_t kStepBytes = 32768;
    static constexpr int32_t kStepsPerPass = 5;
    // One step of the threaded sender for a body that lies in a file. At 32 KB
    // a step, the sender thread's per-call and per-segment costs held four
    // concurrent downloads of a large file to about half the rate that
    // zero-copy sends reach on the same machine. These bytes never pass
    // through our memory, so a larger step costs nothing but its share of the
    // pass, and the socket still takes only what fits.
    static constexpr int32_t kFileStepBytes = 1024 * 1024;
    static constexpr int64_t kIdleLimitMs = 120000;
    // One peer on the LAN must not hold every descriptor of the process:
    // past these caps a new connection is closed as soon as it is accepted.
    static constexpr int32_t kMaxConnections = 256;
    static constexpr int32_t kMaxConnectionsPerPeer = 32;
    // A request that trickles in holds its connection no longer than this,
    // counted from the accept (or, on a kept connection, its first byte).
    static constexpr uint32_t kRequestLimitMs = 15000;
    static constexpr int32_t kControlPointPort = 25555;

    class SocketConcurser;

    class AcceptClient : public UTask
    {
    public:
        explicit AcceptClient(HttpEventListenerTask *owner) : owner(owner) {}
        ~AcceptClient() override;
        int32_t DoRun() override;

    private:
        HttpEventListenerTask *owner;
    };

    class ResponseSender
    {
    public:
        explicit ResponseSender(HttpEventListenerTask *owner) : owner(owner) {}
        virtual ~ResponseSender() = default;
        virtual int32_t StartSender(uint32_t period) = 0;
        virtual int32_t StopSender() = 0;
        virtual int32_t Send() = 0;
        // A response was queued: a sender that waits on its own may start
        // its pass now.
        virtual void Wake() {}

    protected:
        HttpEventListenerTask *owner;
    };

    class ResponseSenderTimer : public UTask, public ResponseSender
    {
    public:
        explicit ResponseSenderTimer(HttpEventListenerTask *owner) : ResponseSender(owner) {}
        ~ResponseSenderTimer() override;
        int32_t StartSender(uint32_t period) override;
        int32_t StopSender() override;
        int32_t Send() override;
        // A response queued outside a pass goes out now, not a pass later.
        void Wake() override { RunSoon(); }
        int32_t DoInit() override { return 0; }
        int32_t DoRun() override;
    };

    class ResponseSenderThread : public UThreadTask, public ResponseSender
    {
    public:
        explicit ResponseSenderThread(HttpEventListenerTask *owner) : ResponseSender(owner) {}
        ~ResponseSenderThread() override;
        int32_t StartSender(uint32_t period) override;
        int32_t StopSender() override;
        int32_t Send() override;
        void Wake() override;
        int32_t DoInit() override { return 0; }
        int32_t DoRun() override;

    private:
        // Set when a response is queued, so that an idle sender does not
        // sleep out its period first (auto-reset; null when it could not be
        // made, and the sender then keeps its period).
        MEvent *work = nullptr;
    };

    // Watches, on a thread of its own, the listening socket and the idle
    // connections, and has the accept task or the read pass run at once when
    // one turns readable instead of at the timer's next 50 ms pass. Accepting
    // and reading still happen on the timer thread under their locks; this
    // thread only looks at socket handles.
    class ReadWatcher : public UThreadTask
    {
    public:
        explicit ReadWatcher(HttpEventListenerTask *owner) : owner(owner) {}
        ~ReadWatcher() override;
        // 0, or non-zero when it cannot watch (the passes still serve).
        int32_t StartWatching();
        int32_t Stop() override;
        // The connections to watch changed (one joined, or one is idle again).
        void Changed();
        // The accept task or the read pass has run.
        void Ran();
        int32_t DoInit() override { return 0; }
        int32_t DoRun() override;

    private:
        HttpEventListenerTask *owner;
        MSocket *wakeRead = nullptr;
        MSocket *wakeWrite = nullptr;
        MEvent *ran = nullptr;
        std::atomic<int32_t> stopping{0};
    };

    class SocketConcurser : public CUPnpBase, public ExtraData
    {
    public:
        static SocketConcurser *New(HttpEventListenerTask *owner);
        ~SocketConcurser() override;
        SocketConcurser(const SocketConcurser &) = delete;
        SocketConcurser &operator=(const SocketConcurser &) = delete;

        // Releasing the connection's own entry of the resume list resumes a
        // deferred request.
        void Release() override;

        // 1 when the receive buffer holds a complete request; 0 not yet;
        // 413 / 431 when a cap was passed; -10208 out of memory.
        int32_t ValidateRequest();

        MSocket *socket = nullptr;
        int64_t lastActivity = 0;
        // A request is on its way (since the accept or its first byte) and
        // must be complete by requestStart + the request limit.
        int32_t requestOpen = 0;
        uint32_t requestStart = 0;
        UHttpRequestContext context;
        UHttpRequest *request = nullptr;
        UHttpResponse *response = nullptr;
        UMemoryStream *receiveBuffer = nullptr;
        int32_t sending = 0;
        int32_t headPending = 0;
        int32_t received = 0;
        // Connection to be closed by the next read pass (peer closed).
        int32_t closing = 0;
        // Close once the response is out (a refused request, a cut body).
        int32_t closeAfterSend = 0;
        // The body has been read out to its last byte.
        int32_t bodyDone = 0;
        // Where the body stands and its last byte, read from the stream at
        // the first body step and carried along after that: asking a file
        // for them again at every step costs two system calls per 32 KB.
        int32_t bodyKnown = 0;
        uint64_t bodyPosition = 0;
        uint64_t bodyLast = 0;
        // The body stream hands its bytes to the socket itself (a file).
        int32_t bodyDirect = 0;
        // Bytes of the last step the socket did not take; they go out first.
        UMemoryStream unsent;
        // The socket took the whole of the step before, in this pass: it is
        // not polled again before the next step (a send that finds it full
        // takes nothing and the bytes wait in `unsent`).
        int32_t tookLastStep = 0;
        HttpRequestAssembler assembler;
        uint64_t bodyOffset = 0;
        int32_t dying = 0;
        Bundle resumeList;
        HttpEventListenerTask *owner = nullptr;

    private:
        SocketConcurser() = default;
    };

    HttpEventListenerTask(MHttpEventListener *listener, int32_t port);
    ~HttpEventListenerTask() override;
    HttpEventListenerTask(const HttpEventListenerTask &) = delete;
    HttpEventListenerTask &operator=(const HttpEventListenerTask &) = delete;

    int32_t DoInit() override;
    int32_t DoRun() override;
    int32_t Cancel() override;
    virtual int32_t GetPort();

    void SetThreadedSender(int32_t flag) { threadedSender = flag; }

    // One accept (the accept task's run).
    int32_t WaitForNewClient();
    // One read pass (the listener's run).
    int32_t RecvAndProcessRequest();
    // One sending pass; *pending (may be null) is set to 1 when some
    // connection still has a response under way.
    int32_t SendResponse(int32_t *pending);
    int32_t ReceiveRequest(SocketConcurser *c);
    int32_t SendResponseByStep(SocketConcurser *c, int32_t withHead, int32_t *done);
    // The rest of a step whose body goes from its file straight to the
    // socket: the head bytes in the send buffer first, then the body.
    int32_t SendDirectStep(SocketConcurser *c, UInputStream *body, int32_t headBytes, int32_t *done);

    // Waits, outside the lock, up to timeoutMs for a connection with a
    // response under way to become writable; 1 when one is.
    int32_t WaitWritable(int32_t timeoutMs);

    // Read under the listener's lock: the threaded sender counts them.
    int32_t GetStepCount();
    int32_t GetBlockedCount();
    int32_t GetConnectionCount();
    // Times the read watcher woke the accept task or the read pass: what a
    // flood costs the listener, whatever the machine's speed.
    int32_t GetWakeCount() const { return wakeCount.load(); }
    // Connections closed at once for a cap, or for a request not complete
    // in time.
    int32_t GetRefusedCount() const { return refusedCount.load(); }
    int32_t GetTimedOutCount() const { return timedOutCount.load(); }
    // Other caps than the defaults above, for connections accepted from now.
    void SetConnectionCaps(int32_t total, int32_t perPeer);

private:
    friend class SocketConcurser;

    int32_t BindListenSocket();
    void CloseConnection(int32_t index, SocketConcurser *c);
    int32_t QueueResponse(SocketConcurser *c);
    int32_t RefuseRequest(SocketConcurser *c, int32_t status);
    int32_t Resume(SocketConcurser *c);
    void ForgetDeferred(SocketConcurser *c);

    UPtrArray connections;
    UPtrArray deferred;
    MSocket *listenSocket = nullptr;
    int32_t port;
    int32_t threadedSender = 0;
    MHttpEventListener *eventListener;
    AcceptClient *acceptTask = nullptr;
    ResponseSender *responseSender = nullptr;
    ReadWatcher *readWatcher = nullptr;
    int32_t watcherTried = 0;
    // Timer-thread passes waiting for the lock; the threaded sender lets
    // them in before it takes the lock again.
    std::atomic<int32_t> lockWaiters{0};
    UMemoryStream *sendBuffer = nullptr;
    int32_t stepCount = 0;
    int32_t blockedCount = 0;
    int32_t stepsPerPass = kStepsPerPass;
    int32_t readCursor = -1;
    int32_t maxConnections = kMaxConnections;
    int32_t maxConnectionsPerPeer = kMaxConnectionsPerPeer;
    uint32_t requestLimitMs = kRequestLimitMs;
    std::atomic<int32_t> wakeCount{0};
    std::atomic<int32_t> refusedCount{0};
    std::atomic<int32_t> timedOutCount{0};

    // Whether one more connection from the peer stays within the caps.
    bool HasRoomFor(const UString &peer) const;
};

#endif
