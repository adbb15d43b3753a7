// OS object wrappers: events, semaphores, critical sections and threads.
#include <gtest/gtest.h>

#include <atomic>

#include "runtime/mplatform.h"

namespace
{

TEST(MEvent, AutoResetReleasesOneWaitManualStaysSet)
{
    MEvent *automatic = MEventCreate(M_EVENT_AUTO_RESET);
    MEvent *manual = MEventCreate(M_EVENT_MANUAL_RESET);
    ASSERT_NE(automatic, nullptr);
    ASSERT_NE(manual, nullptr);
    // A timeout of 0 only asks for the state, and a wait that runs out reports M_FAILED.
    EXPECT_EQ(MEventWait(automatic, 0), M_FAILED); // created unsignalled
    EXPECT_EQ(MEventSet(automatic), M_OK);
    EXPECT_EQ(MEventWait(automatic, 0), M_OK);
    EXPECT_EQ(MEventWait(automatic, 5), M_FAILED); // the signal was consumed

    EXPECT_EQ(MEventSet(manual), M_OK);
    EXPECT_EQ(MEventWait(manual, 0), M_OK);
    // An infinite wait returns here only because the wait before it left the manual event set. If
    // that wait had used up the signal, the test would hang.
    EXPECT_EQ(MEventWait(manual, M_WAIT_INFINITE), M_OK);
    EXPECT_EQ(MEventReset(manual), M_OK);
    EXPECT_EQ(MEventWait(manual, 1), M_FAILED);

    EXPECT_EQ(MEventClose(automatic), M_OK);
    EXPECT_EQ(MEventClose(manual), M_OK);
}

TEST(OsObjects, NullHandlesGiveBadArgument)
{
    // The null handle has to be refused before any waiting starts, even with an infinite timeout.
    EXPECT_EQ(MEventWait(nullptr, M_WAIT_INFINITE), M_BAD_ARGUMENT);
    EXPECT_EQ(MEventSet(nullptr), M_BAD_ARGUMENT);
    EXPECT_EQ(MEventClose(nullptr), M_BAD_ARGUMENT);
    EXPECT_EQ(MCriticalSectionEnter(nullptr), M_BAD_ARGUMENT);
    // Destroying a null critical section is accepted, unlike closing a null event.
    EXPECT_EQ(MCriticalSectionDestroy(nullptr), M_OK);
    EXPECT_EQ(MSemaphoreWait(nullptr), M_BAD_ARGUMENT);
    EXPECT_EQ(MThreadResume(nullptr), M_BAD_ARGUMENT);
    EXPECT_EQ(MThreadCreate(nullptr, nullptr), nullptr);
}

TEST(MCriticalSection, IsReentrant)
{
    MCriticalSection *section = MCriticalSectionCreate();
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(MCriticalSectionEnter(section), M_OK);
    // The same thread enters a second time, which would block forever on a lock that is not
    // reentrant. Each enter is paired with a leave of its own.
    EXPECT_EQ(MCriticalSectionEnter(section), M_OK);
    EXPECT_EQ(MCriticalSectionLeave(section), M_OK);
    EXPECT_EQ(MCriticalSectionLeave(section), M_OK);
    EXPECT_EQ(MCriticalSectionDestroy(section), M_OK);
}

TEST(MSemaphore, CountsUpToItsMaximum)
{
    // The numbers are the starting count and the maximum. Refused are a start above the maximum, a
    // negative start and a maximum of 0.
    EXPECT_EQ(MSemaphoreCreate(nullptr, 2, 1), nullptr);
    EXPECT_EQ(MSemaphoreCreate(nullptr, -1, 1), nullptr);
    EXPECT_EQ(MSemaphoreCreate(nullptr, 0, 0), nullptr);
    MSemaphore *semaphore = MSemaphoreCreate("named", 1, 2);
    ASSERT_NE(semaphore, nullptr);
    // The count goes from 1 to 0 here, and the two releases take it to 2, its maximum. This wait
    // has no timeout, so it relies on the starting count being above 0.
    EXPECT_EQ(MSemaphoreWait(semaphore), M_OK);
    EXPECT_EQ(MSemaphoreRelease(semaphore), M_OK);
    EXPECT_EQ(MSemaphoreRelease(semaphore), M_OK);
    EXPECT_EQ(MSemaphoreRelease(semaphore), M_FAILED); // already at 2
    EXPECT_EQ(MSemaphoreClose(semaphore), M_OK);
}

// Shared by a test and its thread. It lives on the test's stack, so the thread must be over, or
// never have started, before the test returns.
struct ThreadProbe {
    std::atomic<int> runs{0};
    MEvent *ran = nullptr;
};

uint32_t CountRun(void *argument)
{
    auto *probe = static_cast<ThreadProbe *>(argument);
    // The count goes up before the event is set, so whoever has seen the event also sees the run
    // counted.
    probe->runs.fetch_add(1);
    MEventSet(probe->ran);
    return 1;
}

TEST(MThread, StartsSuspendedAndRunsOnResume)
{
    ThreadProbe probe;
    probe.ran = MEventCreate(M_EVENT_MANUAL_RESET);
    MThread *thread = MThreadCreate(CountRun, &probe);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(MThreadSetPriority(thread, 3), M_BAD_ARGUMENT);
    EXPECT_EQ(MThreadSetPriority(thread, -1), M_OK);
    // A new thread starts with a suspend count of 1. This call makes it 2, the first resume brings
    // it back to 1, and only the second one, reaching 0, lets the thread run.
    EXPECT_EQ(MThreadSuspend(thread), M_OK); // count 2
    EXPECT_EQ(MThreadResume(thread), M_OK);
    // The bounded wait gives a thread that was started too early time to show itself before the
    // count is read.
    EXPECT_EQ(MEventWait(probe.ran, 50), M_FAILED);
    EXPECT_EQ(probe.runs.load(), 0);
    EXPECT_EQ(MThreadResume(thread), M_OK);
    EXPECT_EQ(MEventWait(probe.ran, M_WAIT_INFINITE), M_OK);
    // The event shows that the function ran, not that the thread is finished with the probe. The
    // event may be closed only after this wait.
    EXPECT_EQ(MThreadWait(thread, M_WAIT_INFINITE), M_OK);
    EXPECT_EQ(probe.runs.load(), 1);
    EXPECT_EQ(MThreadSuspend(thread), M_FAILED); // a started thread cannot be stopped
    EXPECT_EQ(MThreadClose(thread), M_OK);
    MEventClose(probe.ran);
}

TEST(MThread, ClosedWhileSuspendedNeverRuns)
{
    ThreadProbe probe;
    probe.ran = MEventCreate(M_EVENT_MANUAL_RESET);
    MThread *thread = MThreadCreate(CountRun, &probe);
    ASSERT_NE(thread, nullptr);
    // The thread was never resumed, so closing it must discard it without calling CountRun.
    EXPECT_EQ(MThreadClose(thread), M_OK);
    EXPECT_EQ(MEventWait(probe.ran, 50), M_FAILED);
    EXPECT_EQ(probe.runs.load(), 0);
    MEventClose(probe.ran);
}

// What a thread leaves behind it (Qt's per-thread data, say) goes with its
// thread-local destructors; a wait that returns before them lets a process
// end with that data still held, which leak checkers report.
std::atomic<bool> g_threadLocalGone{false};

struct SlowThreadLocal {
    // The sleep comes before the flag is set, so a thread wait that returned too early would find
    // the flag still false.
    ~SlowThreadLocal()
    {
        MSleep(0, 50);
        g_threadLocalGone = true;
    }
};

unsigned int TouchThreadLocal(void *)
{
    // The object is built when the thread reaches this line and destroyed as the thread exits,
    // after the function has returned.
    thread_local SlowThreadLocal local;
    (void)&local;
    return 0;
}

TEST(MThread, WaitReturnsOnceTheThreadHasExited)
{
    // The flag is global, so it is cleared here in case the test is run again in the same process.
    g_threadLocalGone = false;
    MThread *thread = MThreadCreate(TouchThreadLocal, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(MThreadResume(thread), M_OK);
    EXPECT_EQ(MThreadWait(thread, M_WAIT_INFINITE), M_OK);
    EXPECT_TRUE(g_threadLocalGone.load());
    EXPECT_EQ(MThreadWait(thread, 0), M_OK); // a second wait finds it over
    EXPECT_EQ(MThreadClose(thread), M_OK);
}

TEST(Clock, SleepAndPerfTimeAdvance)
{
    const uint32_t before = MGetPerfTime();
    EXPECT_EQ(MSleep(0, 20), M_OK);
    // Unsigned subtraction stays right when the counter wraps: from 4294967290 to 194 it gives
    // 200.
    const uint32_t elapsed = MGetPerfTime() - before;
    // 20 ms are 200 of these units. There is no upper limit, because a sleep may last longer than
    // asked.
    EXPECT_GE(elapsed, 200u); // 0.1 ms units
}

} // namespace
