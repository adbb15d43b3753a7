// Threads over pthreads. A thread is created suspended: it waits on its own
// gate until MThreadResume lets the routine run. The record is shared by the
// handle and the running thread and freed by whichever lets go last, so
// closing a handle never waits and never leaves the thread with a dangling
// record. A wait that sees the routine finished also joins the thread, so the
// thread's own exit (the destructors of its thread-local data, Qt's among
// them) is over when the wait returns; a thread nobody waited for is detached
// when its handle closes.
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "runtime/mplatform.h"

struct MThread {
    std::mutex mutex;
    std::condition_variable changed;
    MThreadRoutine routine = nullptr;
    void *argument = nullptr;
    int suspendCount = 1;
    bool started = false;
    bool finished = false;
    bool abandoned = false; // handle closed before the routine ever ran
    bool hasLevel = false;
    int level = 0;
    pid_t kernelId = 0;
    pthread_t id{};
    enum class Fate { kJoinable, kJoining, kDone } fate = Fate::kJoinable;
    std::atomic<int> references{2};
};

namespace
{

// Windows-style levels as nice values; raising may be refused without
// privileges, which leaves the thread at its current priority.
int NiceFor(int level)
{
    return -5 * level;
}

void ApplyLevel(MThread *thread)
{
    if (thread->hasLevel && thread->kernelId != 0) {
        setpriority(PRIO_PROCESS, static_cast<id_t>(thread->kernelId), NiceFor(thread->level));
    }
}

void Release(MThread *thread)
{
    if (thread->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete thread;
    }
}

void *ThreadMain(void *argument)
{
    auto *thread = static_cast<MThread *>(argument);
    bool run = false;
    {
        std::unique_lock<std::mutex> lock(thread->mutex);
        thread->changed.wait(lock, [thread] { return thread->suspendCount == 0 || thread->abandoned; });
        if (!thread->abandoned) {
            run = true;
            thread->started = true;
            thread->kernelId = gettid();
            ApplyLevel(thread);
        }
    }
    if (run) {
        thread->routine(thread->argument);
        {
            std::lock_guard<std::mutex> lock(thread->mutex);
            thread->finished = true;
        }
        thread->changed.notify_all();
    }
    Release(thread);
    return nullptr;
}

} // namespace

extern "C" {

MThread *MThreadCreate(MThreadRoutine routine, void *argument)
{
    if (routine == nullptr) {
        return nullptr;
    }
    auto *thread = new (std::nothrow) MThread();
    if (thread == nullptr) {
        return nullptr;
    }
    thread->routine = routine;
    thread->argument = argument;
    // The record's mutex guards the id: the thread cannot look at it before
    // it has been stored.
    int created = 0;
    {
        std::lock_guard<std::mutex> lock(thread->mutex);
        created = pthread_create(&thread->id, nullptr, ThreadMain, thread);
    }
    if (created != 0) {
        delete thread;
        return nullptr;
    }
    return thread;
}

MResult MThreadClose(MThread *thread)
{
    if (thread == nullptr) {
        return M_BAD_ARGUMENT;
    }
    bool detach = false;
    {
        std::lock_guard<std::mutex> lock(thread->mutex);
        if (!thread->started) {
            thread->abandoned = true;
        }
        if (thread->fate == MThread::Fate::kJoinable) {
            thread->fate = MThread::Fate::kDone;
            detach = true;
        }
    }
    thread->changed.notify_all();
    if (detach) {
        pthread_detach(thread->id);
    }
    Release(thread);
    return M_OK;
}

MResult MThreadResume(MThread *thread)
{
    if (thread == nullptr) {
        return M_BAD_ARGUMENT;
    }
    {
        std::lock_guard<std::mutex> lock(thread->mutex);
        if (thread->suspendCount > 0) {
            --thread->suspendCount;
        }
    }
    thread->changed.notify_all();
    return M_OK;
}

MResult MThreadSuspend(MThread *thread)
{
    if (thread == nullptr) {
        return M_BAD_ARGUMENT;
    }
    std::lock_guard<std::mutex> lock(thread->mutex);
    if (thread->started) {
        return M_FAILED;
    }
    ++thread->suspendCount;
    return M_OK;
}

MResult MThreadSetPriority(MThread *thread, int level)
{
    if (thread == nullptr || level < -2 || level > 2) {
        return M_BAD_ARGUMENT;
    }
    std::lock_guard<std::mutex> lock(thread->mutex);
    thread->hasLevel = true;
    thread->level = level;
    if (thread->started && !thread->finished) {
        ApplyLevel(thread);
    }
    return M_OK;
}

MResult MThreadWait(MThread *thread, int32_t milliseconds)
{
    if (thread == nullptr) {
        return M_BAD_ARGUMENT;
    }
    std::unique_lock<std::mutex> lock(thread->mutex);
    auto done = [thread] { return thread->finished; };
    if (milliseconds < 0) {
        thread->changed.wait(lock, done);
    } else if (!thread->changed.wait_until(
                   lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds), done)) {
        return M_FAILED;
    }
    // The routine is over; what is left of the thread is its exit. Only the
    // first waiter joins; others return once the routine is over.
    if (thread->fate != MThread::Fate::kJoinable || pthread_equal(thread->id, pthread_self())) {
        return M_OK;
    }
    thread->fate = MThread::Fate::kJoining;
    lock.unlock();
    pthread_join(thread->id, nullptr);
    lock.lock();
    thread->fate = MThread::Fate::kDone;
    return M_OK;
}

} // extern "C"
