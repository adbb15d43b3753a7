// The HTTP server's watcher: a thread that waits until a connection becomes
// readable and wakes the listener's task.
#include "upnp/httpserver/httpeventlistenertask.h"

#include <cstring>
#include <new>
#include <string>

#include "baseutility/httphelper.h"
#include "baseutility/logprinter.h"
#include "baseutility/socketpoll.h"
#include "baseutility/upnpresult.h"
#include "platform_dependence/posix/mos.h"

namespace
{

// The watcher looks at the set of connections again at least this often.
constexpr int32_t kWatchMs = 50;
const MSocketTimeout kWatchWait = {0, kWatchMs * 1000};

} // namespace

HttpEventListenerTask::ReadWatcher::~ReadWatcher()
{
    Stop();
    MBSocketClose(wakeRead);
    MBSocketClose(wakeWrite);
    if (ran)
        MEventClose(ran);
}

int32_t HttpEventListenerTask::ReadWatcher::StartWatching()
{
    if (!wakeRead && MBSocketPair(&wakeRead, &wakeWrite) != MSOCKET_OK)
        return UPNP_E_GENERAL;
    if (!ran)
        ran = MEventCreate(M_EVENT_AUTO_RESET);
    if (!ran)
        return UPNP_E_GENERAL;
    stopping.store(0);
    return Start(nullptr, nullptr, 0) == 0 ? 0 : UPNP_E_GENERAL;
}

int32_t HttpEventListenerTask::ReadWatcher::Stop()
{
    stopping.store(1);
    Changed();
    return UThreadTask::Stop();
}

void HttpEventListenerTask::ReadWatcher::Changed()
{
    if (!wakeWrite)
        return;
    // One byte is enough to wake the select; a full pipe already will.
    const uint8_t byte = 1;
    int32_t n = 1;
    MBSocketSend(wakeWrite, &byte, &n);
}

void HttpEventListenerTask::ReadWatcher::Ran()
{
    if (ran)
        MEventSet(ran);
}

int32_t HttpEventListenerTask::ReadWatcher::DoRun()
{
    // Copies of the handles: a connection may be closed and its socket
    // freed on the timer thread while this thread waits on the handle. A
    // handle reused meanwhile costs one needless read pass, nothing more.
    MSocket watched[kMaxFdSetSockets];
    while (IsRunning() && stopping.load() == 0) {
        int32_t n = 0;
        watched[n++].handle = wakeRead->handle;
        int32_t listenAt = -1;
        {
            UseKernelObject *lock = owner;
            DlanAutoMutex guard(&lock);
            if (owner->listenSocket) {
                listenAt = n;
                watched[n++].handle = owner->listenSocket->handle;
            }
            // Connections with a response under way are not read before it
            // is out; watching them would only wake passes that skip them.
            for (int32_t i = 0; i < owner->connections.GetSize() && n < kMaxFdSetSockets; ++i) {
                auto *c = static_cast<SocketConcurser *>(owner->connections.GetAt(i));
                if (c->socket && !c->sending && !c->closeAfterSend && !c->closing)
                    watched[n++].handle = c->socket->handle;
            }
        }
        MFdSetRecord set;
        MFdZero(&set);
        for (int32_t i = 0; i < n; ++i)
            MFdSet(&watched[i], &set);
        int32_t ready = 0;
        if (MBSocketSelect(&set, nullptr, nullptr, &kWatchWait, &ready) != MSOCKET_OK) {
            MEventWait(ran, kWatchMs);
            continue;
        }
        if (ready <= 0)
            continue;
        if (MFdIsSet(&watched[0], &set)) {
            uint8_t drain[64];
            int32_t got = sizeof drain;
            while (MBSocketRecv(wakeRead, drain, &got) == MSOCKET_OK &&
                   got == static_cast<int32_t>(sizeof drain))
                got = sizeof drain;
        }
        const bool accept = listenAt >= 0 && MFdIsSet(&watched[listenAt], &set);
        bool read = false;
        for (int32_t i = listenAt >= 0 ? listenAt + 1 : 1; i < n && !read; ++i)
            read = MFdIsSet(&watched[i], &set) != 0;
        if (!accept && !read)
            continue;
        if (accept && owner->acceptTask)
            owner->acceptTask->RunSoon();
        if (read)
            owner->RunSoon();
        ++owner->wakeCount;
        // One wake per run: bytes a pass leaves unread (a connection past
        // the pass's limit) must not make this thread spin.
        MEventWait(ran, kWatchMs);
    }
    return 0;
}
