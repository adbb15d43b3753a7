// The timer thread, the static object that starts and stops it, and the
// global stack lock.
//
// The library's static objects start in this order: the ThreadTimer record,
// the global stack lock, AutoInitTimerLib (which starts the thread); at unload
// the timer library is freed first and the stack lock last.
#ifndef TIMER_THREADTIMER_H
#define TIMER_THREADTIMER_H

#include <atomic>
#include <cstdint>

#include "baseutility/usekernelobject.h"
#include "runtime/mplatform.h"

class ThreadTimer
{
public:
    ThreadTimer();
    ~ThreadTimer();

    ThreadTimer(const ThreadTimer &) = delete;
    ThreadTimer &operator=(const ThreadTimer &) = delete;

    // Starts the thread once; a second call only logs.
    void Wake();
    // Stops the thread and waits for it to end, then releases the event and
    // the timer-list lock. Safe to call when no thread runs.
    void Kill();
    // The thread's loop: wait out the 50 ms tick, making the runs asked for
    // meanwhile, then tick every armed record; repeat.
    void ThreadProc();
    // Wakes the thread for the runs asked for with MTimerRunSoon.
    void Kick();

    bool IsRunning() const { return thread_ != nullptr; }

private:
    static uint32_t ThreadEntry(void *argument);

    MEvent *event_;
    MThread *thread_;
    std::atomic<int32_t> loop_;
    std::atomic<int32_t> kicked_;
};

// Starts the timer library when the library loads and frees it at unload.
class AutoInitTimerLib
{
public:
    AutoInitTimerLib();
    virtual ~AutoInitTimerLib();
};

// The global stack lock: every UTask run step happens inside it, and the
// stack's teardown holds it. Take it with DlanAutoMutex(&g_pStackLock). The
// pointer is null before the lock is made and after it is destroyed, which
// makes a guard a no-op then.
extern UseKernelObject *g_pStackLock;

#endif // TIMER_THREADTIMER_H
