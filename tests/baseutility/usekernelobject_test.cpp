/*
 * Exercises a scoped lock that takes the address of a pointer to a lock object and holds that
 * object until the block ends. While held, the lock records the calling thread's id as its owner,
 * and 0 once free. The cases cover null holders, re-entry, exclusion between threads and a holder
 * changed while locked.
 */
#include "baseutility/usekernelobject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform_dependence/posix/mos.h"

namespace
{

TEST(DlanAutoMutex, NullHolderTakesNoLock)
{
    UseKernelObject *none = nullptr;
    {
        DlanAutoMutex guard(&none);
    }
    {
        DlanAutoMutex guard(nullptr);
    }
    SUCCEED();
}

TEST(DlanAutoMutex, RecordsOwnerAndIsReentrant)
{
    UseKernelObject lock;
    UseKernelObject *holder = &lock;
    EXPECT_EQ(lock.GetOwner(), 0u);
    {
        DlanAutoMutex outer(&holder);
        EXPECT_EQ(lock.GetOwner(), MGetCurrentThreadId());
        DlanAutoMutex inner(&holder); // same thread again: must not deadlock
    }
    EXPECT_EQ(lock.GetOwner(), 0u);
}

TEST(DlanAutoMutex, ExcludesOtherThreadsUntilReleased)
{
    UseKernelObject lock;
    UseKernelObject *holder = &lock;
    std::atomic<bool> released{false};
    std::atomic<bool> acquiredBeforeRelease{false};
    std::atomic<bool> started{false};
    // Declared outside the block so that join runs after the guard is gone; joining inside would
    // deadlock.
    std::thread other;
    {
        DlanAutoMutex guard(&holder);
        other = std::thread([&] {
            started = true;
            DlanAutoMutex theirs(&holder);
            if (!released)
                acquiredBeforeRelease = true;
        });
        while (!started)
            std::this_thread::yield();
        // Gives the other thread time to attempt the lock. The flag is set before the guard
        // releases.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        released = true;
    }
    other.join();
    EXPECT_FALSE(acquiredBeforeRelease);
}

TEST(DlanAutoMutex, LeavesTheLockItEnteredWhenTheHolderChanges)
{
    UseKernelObject first;
    UseKernelObject second;
    UseKernelObject *holder = &first;
    {
        DlanAutoMutex guard(&holder);
        // The guard must leave the object it entered; rereading the holder would keep first locked
        // and hang the join below.
        holder = &second;
    }
    // first must be free again: another thread can take it.
    holder = &first;
    std::thread other([&] { DlanAutoMutex theirs(&holder); });
    other.join();
    EXPECT_EQ(first.GetOwner(), 0u);
}

} // namespace
