// Polling for a condition that another thread or process brings about.
#ifndef VELTO_TESTS_SUPPORT_WAITFOR_H
#define VELTO_TESTS_SUPPORT_WAITFOR_H

#include <chrono>
#include <functional>
#include <thread>

namespace velto::test
{

// Polls every 10 ms until the condition holds or `ms` milliseconds are up;
// the last answer counts.
inline bool WaitFor(const std::function<bool()> &condition, int ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

} // namespace velto::test

#endif
