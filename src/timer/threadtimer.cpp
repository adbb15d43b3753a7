// The timer library, the timer thread and the library's static objects.
// They live in one file because their start and stop order matters: the
// timer thread must be gone before the stack lock it runs task steps under.
#include "timer/threadtimer.h"

#include <chrono>
#include <new>

#include "baseutility/logprinter.h"
#include "runtime/mmemory.h"
#include "timer/mtimer.h"

#define TIMER_LOG_DEBUG(...) UPNP_LOG_WITH_BANNER(kUpnpTimerLogBanner, LOG_LOG_DEBUG, __VA_ARGS__)

// Record states.
enum : int32_t {
    kTimerCreated = 0,
    kTimerArmed = 1,
    kTimerDisarmed = 3,
    kTimerToFree = 4,
};

// One timer. Every field is read and written under the timer-list lock; the
// counter only by the thread that ticks.
struct MTimerRecord {
    void *context;
    MTimerCallback callback;
    uint32_t period;
    int32_t periodic;
    int32_t state;
    uint32_t counter;
    // A run asked for with MTimerRunSoon and not yet made.
    int32_t runSoon;
    MTimerRecord *next;
};

namespace
{

// Head of the timer list; new records go to the head. Only the ticking
// thread takes records out, so a walk may keep pointers between lock holds.
MTimerRecord *g_timerList = nullptr;
// Made by ThreadTimer::Wake, destroyed by ThreadTimer::Kill.
UseKernelObject *g_pTimerListLock = nullptr;
// The record whose callback runs on this thread, for MTimerCurrentIsArmed.
thread_local MTimerRecord *t_currentRecord = nullptr;

void FreeRecord(MTimerRecord *record)
{
    MMemFree(M_DEFAULT_MEMORY_CONTEXT, record);
}

// One 50 ms step of an armed record: count, and call the callback when due.
// The callback runs outside the list lock so it may create, arm, disarm or
// free timers, its own included.
void TickRecord(MTimerRecord *record)
{
    MTimerCallback callback = nullptr;
    void *context = nullptr;
    {
        DlanAutoMutex guard(&g_pTimerListLock);
        if (record->state != kTimerArmed || record->period == 0)
            return;
        record->counter += kTimerTickMs;
        if (record->counter > 0x7FFFFFFFu)
            record->counter -= 0x7FFFFFFFu;
        if (record->counter % record->period < kTimerTickMs) {
            callback = record->callback;
            context = record->context;
        }
    }
    if (callback == nullptr)
        return;
    MTimerRecord *outer = t_currentRecord;
    t_currentRecord = record;
    callback(context);
    t_currentRecord = outer;
}

// The runs asked for with MTimerRunSoon: each flagged armed record's callback
// once, its counter untouched. Records leave the list only on this thread,
// so the walk may keep pointers between lock holds, as a pass does.
void RunSoonRecords()
{
    MTimerRecord *record = nullptr;
    {
        DlanAutoMutex guard(&g_pTimerListLock);
        record = g_timerList;
    }
    while (record != nullptr) {
        MTimerCallback callback = nullptr;
        void *context = nullptr;
        {
            DlanAutoMutex guard(&g_pTimerListLock);
            if (record->runSoon != 0 && record->state == kTimerArmed) {
                callback = record->callback;
                context = record->context;
            }
            record->runSoon = 0;
        }
        if (callback != nullptr) {
            MTimerRecord *outer = t_currentRecord;
            t_currentRecord = record;
            callback(context);
            t_currentRecord = outer;
        }
        DlanAutoMutex guard(&g_pTimerListLock);
        record = record->next;
    }
}

} // namespace

// ---- static objects, in start order ----

ThreadTimer g_threadTimer;

UseKernelObject *g_pStackLock = nullptr;

namespace
{

// Publishes the stack lock while it exists, so a guard taken before it is
// made or after it is gone does nothing instead of touching a dead lock.
struct StackLockHolder {
    StackLockHolder() { g_pStackLock = &lock; }
    ~StackLockHolder() { g_pStackLock = nullptr; }
    UseKernelObject lock;
};

StackLockHolder g_stackLockHolder;

} // namespace

AutoInitTimerLib::AutoInitTimerLib()
{
    TIMER_LOG_DEBUG("AutoInitTimerLib start!!!!!!!!!!!");
    MInitTimerLib();
}

AutoInitTimerLib::~AutoInitTimerLib()
{
    MFreeTimerLib();
}

namespace
{
AutoInitTimerLib g_autoInitTimerLib;
} // namespace

// ---- ThreadTimer ----

ThreadTimer::ThreadTimer() : event_(nullptr), thread_(nullptr), loop_(1), kicked_(0) {}

ThreadTimer::~ThreadTimer()
{
    Kill();
}

void ThreadTimer::Wake()
{
    TIMER_LOG_DEBUG(" ThreadTimer::Wake() 111111111");
    if (thread_ != nullptr) {
        TIMER_LOG_DEBUG(" ThreadTimer::Wake() 222222222");
        return;
    }
    loop_.store(1);
    if (g_pTimerListLock == nullptr)
        g_pTimerListLock = new (std::nothrow) UseKernelObject();
    if (event_ == nullptr)
        event_ = MEventCreate(M_EVENT_MANUAL_RESET);
    if (event_ != nullptr)
        thread_ = MThreadCreate(&ThreadTimer::ThreadEntry, this);
    if (thread_ == nullptr) {
        // Timers can still be made and armed; they just never fire.
        TIMER_LOG_DEBUG("ThreadTimer::Wake() ,the m_hThread is 0000000000000");
        return;
    }
    TIMER_LOG_DEBUG("ThreadTimer::Wake() ,the m_hThread is %ld",
                    static_cast<long>(reinterpret_cast<intptr_t>(thread_)));
    MThreadResume(thread_);
}

void ThreadTimer::Kill()
{
    TIMER_LOG_DEBUG(" ThreadTimer::Kill start !!!!!!!!");
    loop_.store(0);
    if (thread_ != nullptr) {
        MEventSet(event_);
        // The thread still walks the list and uses the event and the list lock
        // until it sees the flag: wait for it before releasing them.
        MThreadWait(thread_, M_WAIT_INFINITE);
        MThreadClose(thread_);
        thread_ = nullptr;
    }
    if (event_ != nullptr) {
        MEventClose(event_);
        event_ = nullptr;
    }
    UseKernelObject *lock = g_pTimerListLock;
    g_pTimerListLock = nullptr;
    delete lock;
}

uint32_t ThreadTimer::ThreadEntry(void *argument)
{
    static_cast<ThreadTimer *>(argument)->ThreadProc();
    return 1;
}

void ThreadTimer::Kick()
{
    kicked_.store(1);
    if (event_ != nullptr)
        MEventSet(event_);
}

void ThreadTimer::ThreadProc()
{
    TIMER_LOG_DEBUG("ThreadTimer::ThreadProc() start ,and m_bLoop is %ld", static_cast<long>(loop_.load()));
    using Clock = std::chrono::steady_clock;
    for (;;) {
        // The tick is waited out in full; a kick only makes the runs asked for
        // in the meantime, so the passes keep their 50 ms.
        const Clock::time_point tickEnd = Clock::now() + std::chrono::milliseconds(kTimerTickMs);
        for (;;) {
            const int64_t leftUs =
                std::chrono::duration_cast<std::chrono::microseconds>(tickEnd - Clock::now()).count();
            if (leftUs <= 0 || loop_.load() == 0)
                break;
            MEventWait(event_, static_cast<int32_t>((leftUs + 999) / 1000));
            // Reset before the flag is taken: a kick after the reset sets the
            // event again, one before it left its flag to be seen here.
            MEventReset(event_);
            if (loop_.load() == 0)
                break;
            if (kicked_.exchange(0) != 0)
                RunSoonRecords();
        }
        if (loop_.load() == 0)
            break;

        MTimerRecord *previous = nullptr;
        MTimerRecord *record = nullptr;
        {
            DlanAutoMutex guard(&g_pTimerListLock);
            record = g_timerList;
        }
        while (record != nullptr) {
            int32_t state = 0;
            MTimerRecord *next = nullptr;
            {
                DlanAutoMutex guard(&g_pTimerListLock);
                state = record->state;
                next = record->next;
                if (state == kTimerToFree) {
                    if (previous != nullptr) {
                        previous->next = next;
                    } else {
                        // Records created since the walk began sit in front of this one.
                        MTimerRecord **link = &g_timerList;
                        while (*link != nullptr && *link != record)
                            link = &(*link)->next;
                        if (*link == record)
                            *link = next;
                    }
                    FreeRecord(record);
                    record = next;
                    continue;
                }
            }
            if (state == kTimerArmed)
                TickRecord(record);
            previous = record;
            {
                DlanAutoMutex guard(&g_pTimerListLock);
                record = record->next;
            }
        }
    }
    TIMER_LOG_DEBUG("!!!!!!!ThreadTimer::ThreadProc() exit ,and m_bLoop is %ld",
                    static_cast<long>(loop_.load()));
}

// ---- timer library ----

int32_t MInitTimerLib()
{
    g_threadTimer.Wake();
    return 0;
}

int32_t MFreeTimerLib()
{
    TIMER_LOG_DEBUG("MFreeTimerLib 11111111111");
    // The timer thread is stopped first: it may be in the middle of a walk,
    // and the records are about to be freed under it.
    g_threadTimer.Kill();
    // All last ticks come before any record is freed: a callback may still
    // disarm or free another timer of the list (a task deleting another one).
    // Timers that the callbacks create are handled in a further round.
    while (g_timerList != nullptr) {
        MTimerRecord *head = g_timerList;
        g_timerList = nullptr;
        for (MTimerRecord *record = head; record != nullptr; record = record->next) {
            if (record->state == kTimerArmed)
                TickRecord(record);
        }
        while (head != nullptr) {
            MTimerRecord *next = head->next;
            FreeRecord(head);
            head = next;
        }
    }
    return 0;
}

int32_t MTimerCreate(MTimerHandle *handle)
{
    if (handle == nullptr)
        return 2;
    *handle = nullptr;
    auto *record = static_cast<MTimerRecord *>(MMemAlloc(M_DEFAULT_MEMORY_CONTEXT, sizeof(MTimerRecord)));
    if (record == nullptr)
        return 3;
    record->context = nullptr;
    record->callback = nullptr;
    record->period = 0;
    record->periodic = 0;
    record->state = kTimerCreated;
    record->counter = 0;
    record->runSoon = 0;
    {
        DlanAutoMutex guard(&g_pTimerListLock);
        record->next = g_timerList;
        g_timerList = record;
    }
    *handle = record;
    return 0;
}

int32_t MTimerSet(MTimerHandle handle, uint32_t period, int32_t periodic, MTimerCallback callback,
                  void *context)
{
    // A period of 0 would divide by zero on the next tick.
    if (handle == nullptr || callback == nullptr || period == 0)
        return 2;
    DlanAutoMutex guard(&g_pTimerListLock);
    if (handle->state == kTimerToFree)
        return 2;
    handle->period = period;
    handle->periodic = periodic;
    handle->callback = callback;
    handle->context = context;
    handle->state = kTimerArmed;
    return 0;
}

int32_t MTimerKill(MTimerHandle handle)
{
    if (handle == nullptr)
        return 2;
    DlanAutoMutex guard(&g_pTimerListLock);
    if (handle->state != kTimerToFree)
        handle->state = kTimerDisarmed;
    return 0;
}

int32_t MTimerFree(MTimerHandle handle)
{
    if (handle == nullptr)
        return 2;
    DlanAutoMutex guard(&g_pTimerListLock);
    handle->state = kTimerToFree;
    return 0;
}

int32_t MTimerRunSoon(MTimerHandle handle)
{
    if (handle == nullptr)
        return 2;
    {
        DlanAutoMutex guard(&g_pTimerListLock);
        if (handle->state != kTimerArmed)
            return 2;
        handle->runSoon = 1;
    }
    g_threadTimer.Kick();
    return 0;
}

int32_t MTimerCurrentIsArmed()
{
    MTimerRecord *record = t_currentRecord;
    if (record == nullptr)
        return 0;
    DlanAutoMutex guard(&g_pTimerListLock);
    return record->state == kTimerArmed ? 1 : 0;
}
