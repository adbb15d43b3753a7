// Has a task's run step made as soon as its socket turns readable or
// writable, instead of at the timer's next 50 ms pass: the client side of
// what the HTTP server's read watcher does for its connections.
//
// One thread, started when the first socket is watched and gone after a few
// idle seconds, waits on every watched socket at once and asks for a run
// with UTask::RunSoon. The run itself still happens on the timer thread,
// inside the global stack lock, in its usual order: this thread reads and
// writes nothing. A task that is not woken keeps its passes as before.
//
// A watch fires once. The task's next run watches again (or not), so a
// socket whose bytes a run leaves where they are cannot make the thread
// spin, and a task hears of its socket at most once per run.
#ifndef BASEUTILITY_SOCKETWATCHER_H
#define BASEUTILITY_SOCKETWATCHER_H

#include <cstdint>

#include "platform_dependence/posix/msocket.h"

class UTask;

class SocketWatcher
{
public:
    enum : int32_t { kNone = 0, kReadable = 1, kWritable = 2 };

    // From the task's run step: watch `socket` for `direction` on behalf of
    // `task` (one watch per task; a new call replaces it). A null socket or
    // kNone ends the watch. The task must have an armed timer, and must end
    // the watch (Unwatch) before its timer stops or its socket closes.
    static void Watch(UTask *task, MSocket *socket, int32_t direction);
    // No run is asked for the task once this returns. Any thread.
    static void Unwatch(UTask *task);
};

#endif
