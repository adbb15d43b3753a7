// Counting semaphores local to the process. Nothing here shares a semaphore
// with another process, so a given name is accepted and not used.
#include <condition_variable>
#include <mutex>
#include <new>

#include "runtime/mplatform.h"

// Holds back callers until a unit is available, then takes one unit for each caller let through.
// MSemaphoreWait and MSemaphoreRelease change count only under mutex, and a release signals
// released so that a blocked waiter can go on. Creation fills in both numbers before the pointer
// is handed out, so it takes no lock. Closing deletes the object, so no thread may still be
// waiting on it or using it.
struct MSemaphore {
    std::mutex mutex;
    std::condition_variable released;
    int32_t count = 0;
    int32_t maximum = 0;
};

extern "C" {

MSemaphore *MSemaphoreCreate(const char * /*name*/, int32_t initial, int32_t maximum)
{
    if (initial < 0 || maximum <= 0 || initial > maximum) {
        return nullptr;
    }
    auto *semaphore = new (std::nothrow) MSemaphore();
    if (semaphore != nullptr) {
        semaphore->count = initial;
        semaphore->maximum = maximum;
    }
    return semaphore;
}

MResult MSemaphoreWait(MSemaphore *semaphore)
{
    if (semaphore == nullptr) {
        return M_BAD_ARGUMENT;
    }
    std::unique_lock<std::mutex> lock(semaphore->mutex);
    // The condition is tested again after each wake-up, so a spurious wake-up, or a unit that
    // another thread took first, cannot drive count below zero.
    semaphore->released.wait(lock, [semaphore] { return semaphore->count > 0; });
    --semaphore->count;
    return M_OK;
}

MResult MSemaphoreRelease(MSemaphore *semaphore)
{
    if (semaphore == nullptr) {
        return M_BAD_ARGUMENT;
    }
    {
        std::lock_guard<std::mutex> lock(semaphore->mutex);
        // A release at the cap changes nothing and wakes nobody: with count 2 and maximum 2 it
        // fails and count stays 2.
        if (semaphore->count >= semaphore->maximum) {
            return M_FAILED;
        }
        ++semaphore->count;
    }
    // Notifying after the lock is dropped lets the woken waiter take the mutex without blocking on
    // this thread.
    semaphore->released.notify_one();
    return M_OK;
}

MResult MSemaphoreClose(MSemaphore *semaphore)
{
    if (semaphore == nullptr) {
        return M_BAD_ARGUMENT;
    }
    delete semaphore;
    return M_OK;
}

} // extern "C"
