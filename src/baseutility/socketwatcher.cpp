#include "baseutility/socketwatcher.h"

#include <mutex>
#include <new>
#include <vector>

#include "baseutility/logprinter.h"
#include "baseutility/utask.h"
#include "runtime/mplatform.h"

namespace
{

// The thread looks at its list again at least this often, and ends after
// this many quiet looks in a row with nothing to watch.
const MSocketTimeout kWaitLimit = {0, 500 * 1000};
constexpr int32_t kIdleLooksBeforeExit = 6;

struct Watch {
    UTask *task;
    int handle;
    int32_t direction;
    // Cleared when the watch fires; the task's next run sets it again.
    bool armed;
};

class Watcher
{
public:
    void Set(UTask *task, int handle, int32_t direction)
    {
        bool wake = false;
        {
            std::lock_guard<std::mutex> guard(mutex);
            Watch *found = Find(task);
            if (!found) {
                watches.push_back({task, handle, direction, true});
                wake = true;
            } else if (found->handle != handle || found->direction != direction || !found->armed) {
                *found = {task, handle, direction, true};
                wake = true;
            }
            if (!running && !StartThread())
                return;
        }
        if (wake)
            Wake();
    }

    void Remove(UTask *task)
    {
        std::lock_guard<std::mutex> guard(mutex);
        for (size_t i = 0; i < watches.size(); ++i) {
            if (watches[i].task == task) {
                watches[i] = watches.back();
                watches.pop_back();
                return;
            }
        }
    }

private:
    Watch *Find(UTask *task)
    {
        for (Watch &w : watches) {
            if (w.task == task)
                return &w;
        }
        return nullptr;
    }

    // Under the mutex.
    bool StartThread()
    {
        if (!wakeRead && MBSocketPair(&wakeRead, &wakeWrite) != MSOCKET_OK) {
            wakeRead = wakeWrite = nullptr;
            UPNP_LOG_DEBUG("no socket watcher: tasks wait for their passes");
            return false;
        }
        // The thread before has ended (it cleared `running` as it left); a
        // handle closed before its thread has started would keep it from
        // ever running, so each is closed only here, when the next comes.
        if (thread)
            MThreadClose(thread);
        thread = MThreadCreate(&Watcher::Entry, this);
        if (!thread) {
            UPNP_LOG_DEBUG("no socket watcher thread: tasks wait for their passes");
            return false;
        }
        MThreadResume(thread);
        running = true;
        return true;
    }

    static uint32_t Entry(void *argument)
    {
        static_cast<Watcher *>(argument)->Loop();
        return 0;
    }

    void Wake()
    {
        // One byte wakes the wait; a full pair already does.
        const uint8_t byte = 1;
        int32_t n = 1;
        MBSocketSend(wakeWrite, &byte, &n);
    }

    void Drain()
    {
        uint8_t drain[64];
        int32_t got = sizeof drain;
        while (MBSocketRecv(wakeRead, drain, &got) == MSOCKET_OK && got == static_cast<int32_t>(sizeof drain))
            got = sizeof drain;
    }

    void Loop()
    {
        // Copies of the handles: a task may close its socket while this
        // thread waits on it. A handle reused meanwhile costs one needless
        // run of a task, nothing more.
        MSocket readable[kMaxFdSetSockets];
        MSocket writable[kMaxFdSetSockets];
        int32_t idleLooks = 0;
        for (;;) {
            int32_t nRead = 0;
            int32_t nWrite = 0;
            readable[nRead++].handle = wakeRead->handle;
            {
                std::lock_guard<std::mutex> guard(mutex);
                if (watches.empty()) {
                    if (++idleLooks > kIdleLooksBeforeExit) {
                        running = false;
                        return;
                    }
                } else {
                    idleLooks = 0;
                }
                // Past the set's size, tasks keep their passes.
                for (const Watch &w : watches) {
                    if (!w.armed)
                        continue;
                    if (w.direction == SocketWatcher::kReadable && nRead < kMaxFdSetSockets)
                        readable[nRead++].handle = w.handle;
                    else if (w.direction == SocketWatcher::kWritable && nWrite < kMaxFdSetSockets)
                        writable[nWrite++].handle = w.handle;
                }
            }
            MFdSetRecord readSet;
            MFdSetRecord writeSet;
            MFdZero(&readSet);
            MFdZero(&writeSet);
            for (int32_t i = 0; i < nRead; ++i)
                MFdSet(&readable[i], &readSet);
            for (int32_t i = 0; i < nWrite; ++i)
                MFdSet(&writable[i], &writeSet);
            int32_t ready = 0;
            if (MBSocketSelect(&readSet, nWrite > 0 ? &writeSet : nullptr, nullptr, &kWaitLimit, &ready) !=
                MSOCKET_OK) {
                MSleep(0, kTimerTickMs);
                continue;
            }
            if (ready <= 0)
                continue;
            if (MFdIsSet(&readable[0], &readSet))
                Drain();
            std::lock_guard<std::mutex> guard(mutex);
            for (Watch &w : watches) {
                if (!w.armed)
                    continue;
                bool hit = false;
                if (w.direction == SocketWatcher::kReadable) {
                    for (int32_t i = 1; i < nRead && !hit; ++i)
                        hit = readable[i].handle == w.handle && MFdIsSet(&readable[i], &readSet);
                } else {
                    for (int32_t i = 0; i < nWrite && !hit; ++i)
                        hit = writable[i].handle == w.handle && MFdIsSet(&writable[i], &writeSet);
                }
                if (!hit)
                    continue;
                w.armed = false;
                // Under the mutex: the task leaves the list before its timer
                // stops, so the timer is still there.
                w.task->RunSoon();
            }
        }
    }

    std::mutex mutex;
    std::vector<Watch> watches;
    MSocket *wakeRead = nullptr;
    MSocket *wakeWrite = nullptr;
    MThread *thread = nullptr;
    bool running = false;
};

// Never destroyed: its thread may still be looking at it while the process
// ends.
Watcher &TheWatcher()
{
    static Watcher *watcher = new Watcher();
    return *watcher;
}

} // namespace

void SocketWatcher::Watch(UTask *task, MSocket *socket, int32_t direction)
{
    if (!task)
        return;
    if (!socket || socket->handle < 0 || (direction != kReadable && direction != kWritable)) {
        Unwatch(task);
        return;
    }
    TheWatcher().Set(task, socket->handle, direction);
}

void SocketWatcher::Unwatch(UTask *task)
{
    if (task)
        TheWatcher().Remove(task);
}
