// Drives the timer thread deterministically: work is set up from inside a
// timer callback, between two passes, and a pass clock ticking first in
// every pass numbers the passes. Tests then assert on pass numbers, which do
// not depend on how fast the machine is.
#ifndef VELTO_TESTS_TIMER_TIMER_HARNESS_H
#define VELTO_TESTS_TIMER_TIMER_HARNESS_H

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "timer/mtimer.h"

namespace timertest
{

// Waits (polling) until the predicate holds; false after 30 s.
inline bool WaitUntil(const std::function<bool()> &done)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Runs fn once on the timer thread and returns when it has run.
inline bool RunOnTimerThread(std::function<void()> fn)
{
    struct Once {
        std::function<void()> fn;
        MTimerHandle handle = nullptr;
        std::atomic<bool> done{false};
    } once;
    once.fn = std::move(fn);
    if (MTimerCreate(&once.handle) != 0)
        return false;
    MTimerSet(
        once.handle, 10, 1,
        [](void *context) {
            auto *self = static_cast<Once *>(context);
            if (self->done)
                return;
            self->fn();
            MTimerKill(self->handle);
            MTimerFree(self->handle);
            self->done = true;
        },
        &once);
    return WaitUntil([&] { return once.done.load(); });
}

// Numbers the passes of the timer thread. Start it last inside the setup
// callback: it then sits at the head of the list and ticks first in every
// pass, so everything ticked in pass N sees Pass() == N.
class PassClock
{
public:
    ~PassClock() { Stop(); }

    void StartOnTimerThread()
    {
        MTimerCreate(&handle_);
        MTimerSet(handle_, 10, 1, &PassClock::OnTick, this);
    }
    void Stop()
    {
        if (handle_ != nullptr) {
            MTimerKill(handle_);
            MTimerFree(handle_);
            handle_ = nullptr;
        }
    }
    int Pass() const { return pass_.load(); }
    bool WaitFor(int pass) const
    {
        return WaitUntil([&] { return pass_.load() >= pass; });
    }
    // Runs on the timer thread at the start of each pass, before the other
    // timers of that pass tick.
    void SetHook(std::function<void(int)> hook) { hook_ = std::move(hook); }

private:
    static void OnTick(void *context)
    {
        auto *self = static_cast<PassClock *>(context);
        const int pass = self->pass_.fetch_add(1) + 1;
        if (self->hook_)
            self->hook_(pass);
    }

    MTimerHandle handle_ = nullptr;
    std::atomic<int> pass_{0};
    std::function<void(int)> hook_;
};

// Collects (name, pass) firings from timer callbacks.
class Recorder
{
public:
    void Add(const std::string &name, int pass)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        fires_[name].push_back(pass);
    }
    // The passes at which name fired, up to and including lastPass.
    std::vector<int> Passes(const std::string &name, int lastPass)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        std::vector<int> out;
        for (int p : fires_[name])
            if (p <= lastPass)
                out.push_back(p);
        return out;
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::vector<int>> fires_;
};

} // namespace timertest

#endif // VELTO_TESTS_TIMER_TIMER_HARNESS_H
