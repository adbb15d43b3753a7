// Events: a flag with a condition variable. Auto-reset events release one
// waiter and clear themselves; manual-reset events stay set until reset.
// Time-outs run on the monotonic clock so that a change of the wall clock
// neither shortens nor stretches a wait.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "runtime/mplatform.h"

struct MEvent {
    std::mutex mutex;
    std::condition_variable changed;
    bool signalled = false;
    bool autoReset = false;
};

extern "C" {

MEvent *MEventCreate(int kind)
{
    auto *event = new (std::nothrow) MEvent();
    if (event != nullptr) {
        event->autoReset = kind == M_EVENT_AUTO_RESET;
    }
    return event;
}

MResult MEventClose(MEvent *event)
{
    if (event == nullptr) {
        return M_BAD_ARGUMENT;
    }
    delete event;
    return M_OK;
}

MResult MEventSet(MEvent *event)
{
    if (event == nullptr) {
        return M_BAD_ARGUMENT;
    }
    {
        std::lock_guard<std::mutex> lock(event->mutex);
        event->signalled = true;
    }
    if (event->autoReset) {
        event->changed.notify_one();
    } else {
        event->changed.notify_all();
    }
    return M_OK;
}

MResult MEventReset(MEvent *event)
{
    if (event == nullptr) {
        return M_BAD_ARGUMENT;
    }
    std::lock_guard<std::mutex> lock(event->mutex);
    event->signalled = false;
    return M_OK;
}

MResult MEventWait(MEvent *event, int32_t milliseconds)
{
    if (event == nullptr) {
        return M_BAD_ARGUMENT;
    }
    std::unique_lock<std::mutex> lock(event->mutex);
    auto isSet = [event] { return event->signalled; };
    if (milliseconds < 0) {
        event->changed.wait(lock, isSet);
    } else if (!event->changed.wait_until(
                   lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds), isSet)) {
        return M_FAILED;
    }
    if (event->autoReset) {
        event->signalled = false;
    }
    return M_OK;
}

} // extern "C"
